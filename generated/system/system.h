// The game's system code: entry and boot, its idle and main threads and main loop, the cartridge
// copy, the scheduler, controller reading, the sub-mode dispatch of game mode 2 and the routing
// of serial-interface completions.
#pragma once

#include <cstdint>
#include <span>

#include "common/translated.h"
#include "kravel/kravel.h"

// Entry, boot, threads and main loop.
KRAVEL_FUNC(func_80000400);   // entry: clears the BSS, sets sp, jumps to the boot
KRAVEL_FUNC(func_800653F0);   // boot: creates and starts the idle thread (a0 = its argument)
KRAVEL_FUNC(func_800654C0);   // boot argument parser (a0 = text or 0)
KRAVEL_FUNC(func_80065454);   // idle thread
KRAVEL_FUNC(func_80065740);   // creates the main thread (a0 = priority)
KRAVEL_FUNC(func_8006578C);   // starts the main thread
KRAVEL_FUNC(func_800657B0);   // main thread
KRAVEL_FUNC(func_80065884);   // system initialisation
KRAVEL_FUNC(func_800658FC);   // main loop
KRAVEL_FUNC(func_80065AD0);   // VI mode index from the TV type
KRAVEL_FUNC(func_80065630);   // one-time PI set-up
KRAVEL_FUNC(dma_read_rom);    // a0 cartridge offset, a1 RAM address, a2 size; waits for the copy
KRAVEL_FUNC(func_80065704);   // a0 RAM address, a1 {start, end} of cartridge offsets

// Scheduler.
KRAVEL_FUNC(func_80064A10);   // create: a0 OSSched, a1 stack top, a2 priority, a3 VI mode, [sp+0x10] retraces
KRAVEL_FUNC(osScAddClient);   // a0 OSSched, a1 OSScClient, a2 queue
KRAVEL_FUNC(osScRemoveClient);   // a0 OSSched, a1 OSScClient
KRAVEL_FUNC(func_80064C14);   // v0 = the command queue
KRAVEL_FUNC(func_80064C1C);   // scheduler thread
KRAVEL_FUNC(func_80064D40);   // retrace
KRAVEL_FUNC(func_80064E60);   // RSP done
KRAVEL_FUNC(func_80064F54);   // RDP done
KRAVEL_FUNC(func_80064FDC);   // task-ready test
KRAVEL_FUNC(func_8006502C);   // task done
KRAVEL_FUNC(func_800650D8);   // append
KRAVEL_FUNC(func_80065140);   // start: a1 RSP task, a2 RDP task
KRAVEL_FUNC(func_80065204);   // yield request
KRAVEL_FUNC(func_80065240);   // choose: a1 &sp, a2 &dp, a3 free units; v0 free units left

// Controllers.
KRAVEL_FUNC(func_80009150);   // start-up: a0 queue for SI afterwards; v0 = pak with START held
KRAVEL_FUNC(func_80009298);   // SI event to a0 with the type-5 message
KRAVEL_FUNC(read_controllers);
KRAVEL_FUNC(func_80009494);   // a0 player record, a1 pad record
KRAVEL_FUNC(func_800093DC);   // pad pattern
KRAVEL_FUNC(func_800093E8);   // stick x of player a0
KRAVEL_FUNC(func_80009410);   // stick y of player a0
KRAVEL_FUNC(func_80009438);   // held buttons of player a0
KRAVEL_FUNC(func_80009460);   // pressed buttons of player a0
KRAVEL_FUNC(func_80009488);   // player count
KRAVEL_FUNC(func_80009560);   // Controller Pak start on a private queue: a0 queue, a1 OSPfs, a2 channel

// Sub-mode dispatch of game mode 2.
KRAVEL_FUNC(submode_update_dispatch);
KRAVEL_FUNC(submode_draw_dispatch);   // a0..a3 handed on to the draw function
KRAVEL_FUNC(func_8000CDB0);
KRAVEL_FUNC(func_8000CDD0);
KRAVEL_FUNC(func_8000CDF8);   // a0 requested sub-mode
KRAVEL_FUNC(func_8000CE04);
KRAVEL_FUNC(func_8000CE14);   // v0 = current sub-mode is a0

// Serial-interface routing and the rumble test.
KRAVEL_FUNC(func_80060970);   // SI completions to the pak queue
KRAVEL_FUNC(route_si_to_main_queue);
KRAVEL_FUNC(func_80063930);   // a0 the motor's OSPfs

// EEPROM save.
KRAVEL_FUNC(save_load_eeprom);   // a0 display-list head pointer (for the error screen); v0 status
KRAVEL_FUNC(func_80061E8C);      // format; v0 status
KRAVEL_FUNC(func_80062018);      // a0 488-byte buffer: read and checksum check; v0 0, 31 or 34
KRAVEL_FUNC(func_80062114);      // read, check and unpack the save image; v0 status
KRAVEL_FUNC(func_80062154);      // save step of game mode 9
KRAVEL_FUNC(func_80062210);      // partial write of the dirty pieces; v0 0 or 32
KRAVEL_FUNC(save_write_eeprom);  // a0 source (0 defaults, other live data); v0 status
KRAVEL_FUNC(func_800625C0);      // the default image
KRAVEL_FUNC(func_800627E0);      // a0 image: packs the live data into it
KRAVEL_FUNC(func_8006299C);      // a0 image: unpacks it and checks the option words; v0 0 or 34

// Controller Pak.
KRAVEL_FUNC(func_80060A3C);      // a0 pak record: refreshes its counts and directory copy
KRAVEL_FUNC(func_80060B64);      // a0 queue, a1 pak record, a2 channel: initialises, sets the status
KRAVEL_FUNC(func_80060F20);      // a0 pak record, a1 channel: the pak screen's check; v0 ready
KRAVEL_FUNC(func_80063990);      // a0 channel, a1 &u8 flag: one step of the request machine; v0 0 or 1
KRAVEL_FUNC(func_80063B78);      // a0 channel: initialisation with one retry for a new pak
KRAVEL_FUNC(func_80063C54);      // a0 channel: initialisation with scheduler and SI handling
KRAVEL_FUNC(func_80063CFC);      // a0 channel: initialisation with SI handling only
KRAVEL_FUNC(pak_read_id);        // v0 __osGetId's result
KRAVEL_FUNC(func_80063DCC);      // finds the game's file and reads its header; v0 result code
KRAVEL_FUNC(func_80063F50);      // creates the game's file with the template header; v0 result code
KRAVEL_FUNC(func_8006410C);      // a1 kind (2 slot 0, 3 slot 1): saves a slot; v0 result code
KRAVEL_FUNC(func_800643E4);      // a0 channel, a1 kind (3 slot 0, 4 slot 1), a2 buffer: loads a slot
KRAVEL_FUNC(func_80064660);      // a0 slot: stamps the header for it
KRAVEL_FUNC(save_set_defaults);  // the header image from the template

// Controller Pak screen (game mode 7) and its drawing kit; a0 of the kit is the address of a
// display-list pointer, which each appends to and advances.
KRAVEL_FUNC(func_80060C20);      // a0 display-list head, a1 pak record, a2 channel: one frame of mode 7
KRAVEL_FUNC(func_80060FAC);      // as func_80060C20: one frame of the note list; v0 1 once faded out
KRAVEL_FUNC(func_80062E60);      // the 2D set-up
KRAVEL_FUNC(func_80062FA4);      // a1 alpha: white primitive colour
KRAVEL_FUNC(func_80062FD0);      // a1 x, a2 y, a3 glyph, sp+0x10 font, sp+0x14 palette
KRAVEL_FUNC(func_80063274);      // a1 x, a2 y, a3 advance, sp+0x10 palette, sp+0x14 glyph string (255 ends it)
KRAVEL_FUNC(func_8006336C);      // a1 x, a2 y, a3 advance, sp+0x10 palette, sp+0x14 note, sp+0x18 pak record
KRAVEL_FUNC(func_800634EC);      // a1 x, a2 y, a3 advance, sp+0x10 palette, sp+0x14 digits, sp+0x18 value
KRAVEL_FUNC(func_800636C8);      // a1 record of a moving glyph

namespace kravel::system {

// Every function of this folder at its N64 address, for the function lookup.
std::span<const TranslatedFunction> system_functions();

// The game's records and words that this code owns (N64 addresses).
namespace addr {
inline constexpr std::uint32_t bss_start = 0x800C7CD0;
inline constexpr std::uint32_t bss_size = 0xE81A0;
inline constexpr std::uint32_t boot_stack_top = 0x801A2090;

inline constexpr std::uint32_t idle_thread = 0x801A2090;
inline constexpr std::uint32_t idle_stack_top = 0x801A4240;
inline constexpr std::uint32_t main_thread = 0x801A45A0;
inline constexpr std::uint32_t main_stack_top = 0x801A8750;
inline constexpr std::uint32_t pi_command_queue = 0x801A4560;
inline constexpr std::uint32_t pi_message_buffer = 0x801A4240;
inline constexpr std::uint32_t dma_queue = 0x801A4580;
inline constexpr std::uint32_t dma_message = 0x801A4578;
inline constexpr std::uint32_t main_queue = 0x801A8750;
inline constexpr std::uint32_t main_messages = 0x801A8768;
inline constexpr std::uint32_t sched = 0x801A8868;
inline constexpr std::uint32_t sched_stack_top = 0x801AAAF0;
inline constexpr std::uint32_t sched_cmd_queue = 0x801AAAF0;   // u32: the command queue's address
inline constexpr std::uint32_t main_client = 0x801AAAF8;
inline constexpr std::uint32_t frame_count = 0x801AAB00;       // s32
inline constexpr std::uint32_t phase = 0x801AAB04;             // u8
inline constexpr std::uint32_t phase_count = 0x801AAB05;       // u8

inline constexpr std::uint32_t gfx_tasks_pending = 0x8008B850;
inline constexpr std::uint32_t pad_read_pending = 0x80092E20;
inline constexpr std::uint32_t vi_mode_index = 0x80092E3C;
inline constexpr std::uint32_t pi_setup_pending = 0x80092E10;   // u8
inline constexpr std::uint32_t option_v = 0x80092DF0, option_d = 0x80092DF4, option_s = 0x80092DF8,
                               option_l = 0x80092DFC, option_n = 0x80092E00, option_g = 0x80092E04;
inline constexpr std::uint32_t tv_type = 0x80000300;

inline constexpr std::uint32_t current_game_mode = 0x8013FF80;
inline constexpr std::uint32_t requested_game_mode = 0x8013FF84;
inline constexpr std::uint32_t game_state = 0x8013FF88;
inline constexpr std::uint32_t previous_game_state = 0x8013FF8C;
inline constexpr std::uint32_t graphics_enabled = 0x8008B84C;

// The scheduler record (offsets) and its words.
namespace sc {
inline constexpr std::uint32_t retrace_msg = 0x00, prenmi_msg = 0x20, interrupt_queue = 0x40, interrupt_buffer = 0x58,
                               cmd_queue = 0x78, cmd_buffer = 0x90, thread = 0xB0, client_list = 0x260,
                               audio_head = 0x264, gfx_head = 0x268, audio_tail = 0x26C, gfx_tail = 0x270,
                               cur_rsp_task = 0x274, cur_rdp_task = 0x278, retrace_count = 0x27C, audio_due = 0x280;
} // namespace sc
// SchedTask offsets.
namespace task {
inline constexpr std::uint32_t next = 0x00, state = 0x04, flags = 0x08, framebuffer = 0x0C, list = 0x10,
                               type = 0x10, output_buffer = 0x38, output_size = 0x3C, msg_queue = 0x50, msg = 0x54;
} // namespace task
inline constexpr std::uint32_t unblank_pending = 0x80092DE4;   // non-zero until the first swap
inline constexpr std::uint32_t rdp_only_started = 0x80092DDC;
inline constexpr std::uint32_t rdp_only_cleared = 0x80092DE0;
inline constexpr std::uint32_t vi_modes = 0x800936A0;          // 80-byte VI mode records
inline constexpr std::uint32_t vi_manager_contexts = 0x80094C50;   // two words of the SDK's VI manager

// Controllers.
inline constexpr std::uint32_t pad_pattern = 0x80081FD0;   // u8
inline constexpr std::uint32_t player_count = 0x80081FD4;  // u8
inline constexpr std::uint32_t si_message = 0x8010CA70;
inline constexpr std::uint32_t pad_status = 0x8010CA90;
inline constexpr std::uint32_t pads = 0x8010CA98;
inline constexpr std::uint32_t player_input = 0x8010CAB0;   // 8 bytes per player
inline constexpr std::uint32_t pak_start_held = 0x8019F002;   // s16

// Sub-modes.
inline constexpr std::uint32_t submode_state = 0x8013F7A0;
inline constexpr std::uint32_t submode_table = 0x800820D0;

// SI routing.
inline constexpr std::uint32_t pak_si_queue = 0x8019FB78;
inline constexpr std::uint32_t pak_si_messages = 0x8019FB90;

// EEPROM save.
namespace eeprom {
inline constexpr std::uint32_t save_image = 0x8019FC18, verify_image = 0x8019FE00;   // 488 bytes each
inline constexpr std::uint32_t partial_result = 0x8019FFE8;   // u8
inline constexpr std::uint32_t loaded = 0x80092D40;           // u8
inline constexpr std::uint32_t signature_ptr = 0x80092D44;    // u32: the 8-byte signature's address
inline constexpr std::uint32_t default_option_a = 0x80092D48, default_option_b = 0x80092D4C;
inline constexpr std::uint32_t status = 0x80092D50;           // u8
inline constexpr std::uint32_t save_phase = 0x80092D54;       // u8
inline constexpr std::uint32_t refresh_image = 0x80092D58;    // u8
inline constexpr std::uint32_t record_table_index = 0x8019FC10;   // u8
inline constexpr std::uint32_t list_a_dirty = 0x8019E0F4, list_b_dirty = 0x8019E0F5, options_dirty = 0x8019E0F6;
inline constexpr std::uint32_t save_return_mode = 0x8019E0F0;  // s32
inline constexpr std::uint32_t record_tables = 0x8008B4B0;     // six 96-byte records
inline constexpr std::uint32_t option_word_a = 0x8008B4A8, option_word_b = 0x8008B4AC;
inline constexpr std::uint32_t base_a = 0x800987BC, base_b = 0x800987D4;   // u32[6]
inline constexpr std::uint32_t default_ids = 0x800987EC;       // u8[6][5]
inline constexpr std::uint32_t default_names = 0x8009880C;     // 4-byte names, entry id - 1
inline constexpr std::uint32_t list_a_blocks = 0x80098820, list_b_blocks = 0x80098828;   // u8 per table
inline constexpr std::uint32_t list_a_words = 0x80098830, list_b_words = 0x80098838;     // u8 per table
} // namespace eeprom

// Controller Pak.
inline constexpr std::uint32_t pak_record = 0x8019F008;
namespace pak {
// pak_record offsets.
inline constexpr std::uint32_t pfs = 0x000, file_state = 0x068, blank_state = 0x268, file_result = 0x288,
                               status = 0x2C8, max_files = 0x2CC, files_used = 0x2D0, free_bytes = 0x2D4,
                               file_no = 0x2D8;
// pak_file_state offsets (also those of the game's file descriptor).
inline constexpr std::uint32_t desc_length = 0x0, desc_game_code = 0x4, desc_company = 0x8, desc_extension = 0xA,
                               desc_name = 0xE;
inline constexpr std::uint32_t file_desc = 0x8008FAE0;
inline constexpr std::uint32_t header_image = 0x8019FFF0, header_template = 0x80098840;   // 96 bytes each
inline constexpr std::uint32_t request = 0x8008F090;      // u8
inline constexpr std::uint32_t last_error = 0x8008F098;   // u16
inline constexpr std::uint32_t ready = 0x8019F000;        // u16
inline constexpr std::uint32_t file_ok = 0x80092DB0;      // u8
inline constexpr std::uint32_t slot_tags = 0x80092DB8;    // two (high, low) pairs
inline constexpr std::uint32_t slot_buffer_index = 0x8008B4A4;   // s32
inline constexpr std::uint32_t slot_buffers = 0x801AFE70;        // 11744 bytes each
// Where the initialisations receive their controller-read completion.
inline constexpr std::uint32_t request_message = 0x801A0058, init_message = 0x801A005C,
                               plain_init_message = 0x801A0060, load_message = 0x801A0064,
                               check_message = 0x8019FBE0;
} // namespace pak
} // namespace addr

// osPfsNumFiles has no address of its own: the pak code calls it through this seam, which
// tests point at a fake pak (null restores the runtime's shim).
kravel_func pak_num_files_routine();
void set_pak_num_files_routine(kravel_func routine);

// The neighbours these functions call through the function lookup.
namespace neighbour {
inline constexpr std::uint32_t game_mode_step = 0x80015C8C;
inline constexpr std::uint32_t game_state_start = 0x80015C40;
inline constexpr std::uint32_t gfx_frame_build_and_submit = 0x8001E540;
inline constexpr std::uint32_t gfx_clear_zbuffer_and_screen = 0x8001EC78;
inline constexpr std::uint32_t audio_setup = 0x80000450;
inline constexpr std::uint32_t music_setup = 0x80000638;
inline constexpr std::uint32_t sound_effect_setup = 0x8000144C;
inline constexpr std::uint32_t sound_effect_service = 0x800015C4;
inline constexpr std::uint32_t music_service = 0x80000978;
} // namespace neighbour

} // namespace kravel::system
