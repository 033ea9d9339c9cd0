// The game's mode step and its race: the game-mode step with the ROM data segments, the race
// frame dispatcher and race states, race and vehicle set-up, the vehicle loop, the race clock and
// lap timing, final lap and finish, ranking, results and records, the pause menu and out screen,
// the sound and music cues and the graphics start-up settings.
#pragma once

#include <cstdint>
#include <span>

#include "common/translated.h"
#include "kravel/kravel.h"
#include "modes/drawing.h"

// Game-mode step and ROM data.
KRAVEL_FUNC(func_80015C40);              // game-state reset
KRAVEL_FUNC(game_mode_step);             // 0x80015C8C
KRAVEL_FUNC(load_default_rom_segment);   // 0x80015D70; v0 1 when it loaded
KRAVEL_FUNC(load_rom_segment);           // 0x80015E04; a0 segment; v0 1 when it loaded
KRAVEL_FUNC(func_80015EC0);              // the default game options
KRAVEL_FUNC(func_80015F2C);              // the shared data; v0 1 when it loaded

// Race frame dispatcher and race states.
KRAVEL_FUNC(func_80015FD0);   // dispatcher
KRAVEL_FUNC(func_800162C0);   // state entry
KRAVEL_FUNC(func_80016464);   // race update
KRAVEL_FUNC(func_80016890);   // countdown; v0 1 when the race starts
KRAVEL_FUNC(func_800169E0);   // race-end check
KRAVEL_FUNC(func_80016B58);   // pause toggle

// Race set-up.
KRAVEL_FUNC(func_80016B7C);
KRAVEL_FUNC(func_80016D44);   // race state record
KRAVEL_FUNC(func_8001728C);   // ghost buffers
KRAVEL_FUNC(func_80017EE0);   // lights and fog
KRAVEL_FUNC(func_80018BA0);   // HUD records

// Results and records.
KRAVEL_FUNC(func_800178F0);   // store the results
KRAVEL_FUNC(func_80017CA8);   // a0 rank, a1 own-time flag: the rival
KRAVEL_FUNC(func_80017DBC);   // course record
KRAVEL_FUNC(func_800177A0);   // clear RaceResult
KRAVEL_FUNC(func_8001787C);   // clear the course records
KRAVEL_FUNC(func_80016238);   // a0..a2 minutes, seconds, milliseconds out; a3 microseconds

// Pause menu and out screen.
KRAVEL_FUNC(func_8001745C);   // a0 pause owner
KRAVEL_FUNC(func_800176B4);   // a0 new buttons of player 1 (unused)

// Vehicle set-up and the vehicle loop.
KRAVEL_FUNC(func_8001C910);   // every vehicle of the race
KRAVEL_FUNC(func_8001D418);   // a0 index, a1 type, a2 position, a3 control; sp+16 entry, +20 variant, +24 computer
KRAVEL_FUNC(func_8001CE30);   // course section tables
KRAVEL_FUNC(func_8001D218);   // vehicle update loop

// Race clock and lap timing.
KRAVEL_FUNC(func_8001D7F0);   // frame time
KRAVEL_FUNC(func_8001D660);   // race clock
KRAVEL_FUNC(func_8001D8D0);   // a0 vehicle, a1 lap record
KRAVEL_FUNC(func_8001DD30);   // a0 lap time
KRAVEL_FUNC(func_8001DD80);   // a0 lap record, a1 last lap
KRAVEL_FUNC(func_8001E004);   // a0 lap record: total

// Final lap and finish.
KRAVEL_FUNC(func_8001DF74);   // a0 vehicle index
KRAVEL_FUNC(func_8001E06C);   // a0 vehicle
KRAVEL_FUNC(func_8001DF40);   // a0 vehicle

// Ranking.
KRAVEL_FUNC(func_8001CF48);
KRAVEL_FUNC(func_8001D598);   // a0 vehicle, a1 section; f0 distance

// Sound and music cues.
KRAVEL_FUNC(func_8001E1C0);   // silence all
KRAVEL_FUNC(func_8001E340);   // music of the game type
KRAVEL_FUNC(func_8001E4A4);   // silence, music 16
KRAVEL_FUNC(func_8001E46C);   // silence, music 18
KRAVEL_FUNC(func_8001E218);   // warning sounds

// Graphics start-up settings.
KRAVEL_FUNC(func_8001E4E0);

// Computer-driven vehicles: a0 = the vehicle unless noted.
KRAVEL_FUNC(func_80015160);   // control function: the simple follower drives
KRAVEL_FUNC(func_800151E0);   // control function: the autopilot drives
KRAVEL_FUNC(func_80015260);   // control function: the autopilot drives, player 1's HUD panel follows
KRAVEL_FUNC(func_80015594);   // state 0: start wait
KRAVEL_FUNC(func_8001568C);   // state 1: entry, then the autopilot
KRAVEL_FUNC(func_800156E4);   // state 1: entry, then the simple follower
KRAVEL_FUNC(func_8001573C);   // state 2: placement at the start record
KRAVEL_FUNC(func_8001583C);   // state 3: stop
KRAVEL_FUNC(func_800152FC);   // autopilot
KRAVEL_FUNC(func_80015898);   // simple follower
KRAVEL_FUNC(func_80015A2C);   // a1 course control record: its flag actions
KRAVEL_FUNC(func_80015A8C);   // control law: a0 byte, a1 e, a2 h, a3 b, sp+16 s, sp+20 d (floats); f0
// HUD panels (modes/hud_panel.h): a0 panel, a1 x, a2 y for each element setter.
KRAVEL_FUNC(func_8001024C);   // a0 layout 0..2; v0 the panel, 0 for other layouts
KRAVEL_FUNC(func_80010694);   // the race timer's badge
KRAVEL_FUNC(func_80010A68);   // element 1; a3 kind
KRAVEL_FUNC(func_80010B14);   // element 2; a3 x bias, sp+16 y bias, sp+20 kind
KRAVEL_FUNC(func_80010BBC);   // a0 the needle's draw object
KRAVEL_FUNC(func_80010C14);   // element 3
KRAVEL_FUNC(func_80010C4C);   // element 4
KRAVEL_FUNC(func_80010C88);   // element 5; a3, sp+16 the extra values
KRAVEL_FUNC(func_80010D08);   // element 6
KRAVEL_FUNC(func_80010D80);   // empty
KRAVEL_FUNC(func_80010D88);   // element 7, without its flag
KRAVEL_FUNC(func_80010DCC);   // element 8; a3, sp+16..sp+32 the six point offsets

namespace kravel::modes {

std::span<const TranslatedFunction> modes_functions();

namespace addr {
inline constexpr std::uint32_t game_mode = 0x8013FF80, next_game_mode = 0x8013FF84, race_state = 0x8013FF88,
                               next_race_state = 0x8013FF8C;
inline constexpr std::uint32_t options = 0x8013FF90;
inline constexpr std::uint32_t game_type = options + 0x00, attract_time = options + 0x02, class_ = options + 0x04,
                               p1_type = options + 0x05, p2_type = options + 0x06, p1_variant = options + 0x07,
                               p2_variant = options + 0x08, p1_position = options + 0x09, course = options + 0x0B,
                               lap_timer = options + 0x18, ghost_selection = options + 0x19;
inline constexpr std::uint32_t segment_table = 0x8008B220;
inline constexpr std::uint32_t segment_area = 0x80330800, shared_rom = 0xC88D0, shared_rom_end = 0x183B90,
                               shared_area = 0x80270800;
inline constexpr std::uint32_t default_segment_loaded = 0x8008B1F0, loaded_segment = 0x8008B1F4,
                               shared_data_loaded = 0x8008B1F8;
inline constexpr std::uint32_t frame_builder_flag = 0x8008B84C;
inline constexpr std::uint32_t scheduler = 0x801A8868, main_client = 0x801AAAF8, main_queue = 0x801A8750;

// Race words.
inline constexpr std::uint32_t new_buttons_p1 = 0x8013FF70, new_buttons_p2 = 0x8013FF72;
inline constexpr std::uint32_t pause_return_state = 0x8008B200, pause_delay = 0x8008B204, out_count = 0x8008B208,
                               race_end_timer = 0x8008B20C, pause_owner = 0x8008B210;
inline constexpr std::uint32_t pads = 0x8010CAB0;   // 8 bytes each: +1 stick y, +4 new buttons
inline constexpr std::uint32_t pause_cursor = 0x8016C2A8, stick_direction = 0x8013FF74;
inline constexpr std::uint32_t submode = 0x8013F7A0;

// RaceState.
inline constexpr std::uint32_t race = 0x8013FC88;
inline constexpr std::uint32_t frame_counter = race + 0x000, flags = race + 0x004, first_finisher = race + 0x006,
                               laps_per_race = race + 0x007, line_node = race + 0x008, vehicle_count = race + 0x009,
                               race_clock = race + 0x00C, lap_records = race + 0x010, countdown_stage = race + 0x2B0,
                               result_p1 = race + 0x2B4, result_p2 = race + 0x2B8, course_entry_word = race + 0x2BC,
                               start_mark = race + 0x2C0, time_limit = race + 0x2C4, best_laps = race + 0x2C8,
                               course_descriptor = race + 0x2E0;
inline constexpr std::uint32_t lap_record(std::uint32_t i) { return lap_records + 84 * i; }
namespace lap {
inline constexpr std::uint32_t counter = 0x00, record_mask = 0x01, timer_time = 0x04, total = 0x24, race_distance = 0x44,
                               rank = 0x48, previous_rank = 0x49, node = 0x4A, backward = 0x4B, message = 0x4C,
                               out_frames = 0x4E, indicator = 0x50, place = 0x20;
inline constexpr std::uint32_t slot(std::uint32_t k) { return 4 + 4 * k; }
inline constexpr std::uint32_t distance(std::uint32_t k) { return 0x28 + 4 * k; }
} // namespace lap
namespace flag {
inline constexpr std::uint16_t time_warning = 0x0001, hud = 0x0002, final_lap_music = 0x0010, warning_p1 = 0x0400,
                               warning_p2 = 0x0800, attract = 0x1000, silent = 0x2000, intro_skipped = 0x4000,
                               best_laps = 0x8000;
}

// Vehicles.
inline constexpr std::uint32_t vehicles = 0x8013FFB0, vehicle_size = 8352;
inline constexpr std::uint32_t vehicle(std::uint32_t i) { return vehicles + vehicle_size * i; }
namespace veh {
inline constexpr std::uint32_t flags = 0x00, race_state = 0x02, rank = 0x08, params = 0x20, node_array = 0x44,
                               node_index = 0x42, word_50 = 0x50, rate = 0x7C, x = 0x98, y = 0x9C, z = 0xA0;
}
inline constexpr std::uint32_t vehicle_setup_words = 0x8016C430;
inline constexpr std::uint32_t player_params = 0x80097CF0, computer_params = 0x80096510;
inline constexpr std::uint32_t grid_table = 0x8008B6F0, course_table = 0x8008FA30, course_entry = 0x8019EE60;
inline constexpr std::uint32_t section_table = 0x8016C470, node_sections = 0x8016C474, rank_entries = 0x8016C478;

// View settings and HUD.
inline constexpr std::uint32_t view_settings = 0x8019DDF0;
inline constexpr std::uint32_t view_frame_counter = view_settings + 0x04, vi_features = view_settings + 0x08,
                               fade_in = view_settings + 0x244, fade_out = view_settings + 0x245,
                               draw_list = view_settings + 0x240, screen_overlay = view_settings + 0x248,
                               viewport_fade_0 = view_settings + 0x49, viewport_fade_1 = view_settings + 0x81;
inline constexpr std::uint32_t hud_p1 = hud_panel::hud_panel_ptr_1, hud_p2 = hud_panel::hud_panel_ptr_2;
inline constexpr std::uint32_t random_state = 0x80082CB0;

// Frame time.
inline constexpr std::uint32_t frame_count_elapsed = 0x8016C4E0, frame_time = 0x8016C4E8, frame_stamp = 0x8016C4F0,
                               frame_time_divisor = 0x80096EE0;

// Results and ghosts.
inline constexpr std::uint32_t result = 0x8016C2B0, course_records = 0x8016C338, ghost = 0x8008ED2C,
                               record_index = 0x8008B4A0, replay_index = 0x8008B4A4, record_buffer = 0x8008FA04,
                               replay_buffer = 0x8008FA00, ghost_buffers = 0x801AFE70, ghost_buffer_size = 11744;

// Sound.
inline constexpr std::uint32_t music_channel_0 = 0x80109BC8, sound_slots = 0x80109C28;
inline constexpr std::uint32_t slot6 = sound_slots + 24 * 6;
inline constexpr std::uint32_t beep_counter = 0x8008B830, final_lap_sequences = 0x8008B820;

// Graphics contexts.
inline constexpr std::uint32_t frame_contexts = 0x8016C518, frame_context_size = 0x18BE0, completion_message = 0x18BB8;
} // namespace addr

// One step of the game's random number generator on its seed word, stored back: the draw, 0..32766.
inline std::uint32_t random_draw(std::uint8_t* rdram) {
    const std::uint32_t seed = kravel::mem_w(rdram, addr::random_state) * 1103515245u + 12345u;
    kravel::mem_w(rdram, addr::random_state) = seed;
    return (seed >> 16) % 32767u;
}

// The neighbours, called through the lookup.
namespace fn {
inline constexpr std::uint32_t submode_update_dispatch = 0x8000CCF0, stop_music = 0x80000610,
                               start_music = 0x800005C0, start_sound = 0x800013C0, stop_sound = 0x80001418,
                               music_fade = 0x800048B0, sound_update = 0x80002180;
inline constexpr std::uint32_t osScAddClient = 0x80064B3C, osScRemoveClient = 0x80064B8C, dma_read_rom = 0x80065690,
                               game_process_sched_messages = 0x8001E6FC;
inline constexpr std::uint32_t osGetTime = 0x8006C800, ull_div = 0x8006C5A8, ll_mul = 0x8006C6A8,
                               ull_to_d = 0x8006CA34, osViSetSpecialFeatures = 0x8006CAA0;
inline constexpr std::uint32_t vehicle_init = 0x80057B10, vehicle_init_draw_objects = 0x80057D94,
                               vehicle_update = 0x80058114;
inline constexpr std::uint32_t view_settings_init = 0x80020260, view_set_fog = 0x80020624,
                               draw_list_push = 0x80020684;
inline constexpr std::uint32_t bzero = 0x8006C4A0;
inline constexpr std::uint32_t course_planes = 0x8000991C;
inline constexpr std::uint32_t hud_create = 0x8001024C, hud_update = 0x80010548, func_80010160 = 0x80010160;
inline constexpr std::uint32_t race_views = 0x80018008, draw_list_setup = 0x800187A8, hud_objects = 0x80018944,
                               cameras_update = 0x80018968, vehicle_effects = 0x80018C84, finish_cameras = 0x80018A58,
                               finish_banner = 0x8001BAD4, screen_overlay = 0x800191FC;
inline constexpr std::uint32_t control_p1 = 0x8005C750, control_p2 = 0x8005C878, control_replay = 0x8005C95C,
                               computer_driver = 0x800151E0, computer_driver_b = 0x80015260;
inline constexpr std::uint32_t hud_copy_vehicle = 0x80010628;   // func_80010628: a0 panel, a1 vehicle
} // namespace fn

} // namespace kravel::modes
