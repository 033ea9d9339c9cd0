// The game's frame driver and scene builder: two frame contexts, three framebuffers, the frame's
// display list (RCP set-up, screen clears, the draw function of the current game mode) sent to
// the scheduler as a graphics task, and the small display-list routines around it.
#pragma once

#include <cstdint>
#include <span>

#include "common/translated.h"
#include "kravel/kravel.h"

// Frame build and submit.
KRAVEL_FUNC(gfx_frame_build_and_submit);
KRAVEL_FUNC(game_process_sched_messages);   // a0 queue: waits for every outstanding task, then empties it
KRAVEL_FUNC(func_8001E870);                 // v0 = framebuffer of the next frame
KRAVEL_FUNC(func_8001E8A4);                 // v0 = framebuffer of the frame last built
KRAVEL_FUNC(gfx_submit_task);               // a0 frame context, a1 command count, a2 microcode 6 or 7

// Scene build and screen clears.
KRAVEL_FUNC(gfx_build_scene);               // a0 frame context; v0 = commands written
KRAVEL_FUNC(gfx_clear_zbuffer_and_screen);  // a0 frame context, a1 Gfx**, a2 fill word
KRAVEL_FUNC(func_8001EDBC);                 // a0 frame context, a1 Gfx**: z-buffer and three bands
KRAVEL_FUNC(func_8001F01C);                 // game mode 0's draw
KRAVEL_FUNC(func_8001F040);                 // a0 frame context: game mode 2's draw
KRAVEL_FUNC(func_8001F0B4);                 // game mode 3's draw
KRAVEL_FUNC(func_8001F0D8);                 // game mode 4's draw
KRAVEL_FUNC(func_8001F10C);                 // game mode 6's draw
KRAVEL_FUNC(func_8001F140);                 // empty (also at 0x8001F694)
KRAVEL_FUNC(func_8001F150);                 // a0 segment 1..15, a1 physical base
KRAVEL_FUNC(gfx_init_rcp);                  // a0 Gfx**
KRAVEL_FUNC(func_8001F2BC);                 // a0 Gfx**: full sync and end of list
KRAVEL_FUNC(func_8001F2E8);                 // a0 Gfx**, a1 clip ratio 1..6

namespace kravel::scene {

// Every function of this folder at its N64 address, for the function lookup.
std::span<const TranslatedFunction> scene_functions();

// Display-list commands appended at a head held in RDRAM (the Gfx** convention): the head is read
// once, commands go at it, and store() writes the advanced head back.
class DisplayList {
public:
    DisplayList(std::uint8_t* rdram, std::uint32_t head_word)
        : rdram_(rdram), head_word_(head_word), head_(mem_w(rdram, head_word)) {}
    void put(std::uint32_t w0, std::uint32_t w1) {
        mem_w(rdram_, head_) = w0;
        mem_w(rdram_, head_ + 4) = w1;
        head_ += 8;
    }
    void store() const { mem_w(rdram_, head_word_) = head_; }

private:
    std::uint8_t* rdram_;
    std::uint32_t head_word_;
    std::uint32_t head_;
};

// The frame contexts, buffers and words (N64 addresses), and the layout of a frame context.
namespace addr {
inline constexpr std::uint32_t frame_context_0 = 0x8016C518;
inline constexpr std::uint32_t frame_context_1 = 0x801850F8;
inline constexpr std::uint32_t frame_context_size = 0x18BE0;
inline constexpr std::uint32_t zbuffer = 0x801DA800;
inline constexpr std::uint32_t framebuffer_0 = 0x80200000;
inline constexpr std::uint32_t framebuffer_size = 0x25800;

inline constexpr std::uint32_t dl_head = 0x8016C508;
inline constexpr std::uint32_t light_pool = 0x8016C50C;
inline constexpr std::uint32_t matrix_pool = 0x8016C510;
inline constexpr std::uint32_t scene_matrix_pool = 0x8016C514;

inline constexpr std::uint32_t segment_1_source = 0x8008B840;
inline constexpr std::uint32_t segment_4_source = 0x8008B844;
inline constexpr std::uint32_t frame_calls = 0x8008B848;
inline constexpr std::uint32_t graphics_enabled = 0x8008B84C;
inline constexpr std::uint32_t tasks_outstanding = 0x8008B850;
inline constexpr std::uint32_t next_context = 0x8008B854;
inline constexpr std::uint32_t first_frame_done = 0x8008B858;
inline constexpr std::uint32_t next_framebuffer = 0x8008B85C;
inline constexpr std::uint32_t last_framebuffer = 0x8008B860;
inline constexpr std::uint32_t segment_table = 0x8008B870;
inline constexpr std::uint32_t extra_list_once = 0x8008B8B0;
inline constexpr std::uint32_t save_loaded = 0x80092D40;   // u8
inline constexpr std::uint32_t pak_record = 0x8019F008;

inline constexpr std::uint32_t sched_cmd_queue = 0x801AAAF0;
inline constexpr std::uint32_t main_queue = 0x801A8750;
inline constexpr std::uint32_t main_frame_count = 0x801AAB00;
inline constexpr std::uint32_t pad_read_pending = 0x80092E20;
inline constexpr std::uint32_t current_game_mode = 0x8013FF80;
inline constexpr std::uint32_t requested_game_mode = 0x8013FF84;

// Static display lists of the game's data, called by the RCP set-up.
inline constexpr std::uint32_t static_list_once = 0x80099020;
inline constexpr std::uint32_t static_list_1 = 0x80099160;
inline constexpr std::uint32_t static_list_2 = 0x80099108;
} // namespace addr

namespace context {
inline constexpr std::uint32_t task = 0;
inline constexpr std::uint32_t viewports = 88;
inline constexpr std::uint32_t light_pool = 152;
inline constexpr std::uint32_t scene_matrix_pool = 952;
inline constexpr std::uint32_t matrix_pool = 1976;
inline constexpr std::uint32_t display_list = 27576;
inline constexpr std::uint32_t max_commands = 9216;
inline constexpr std::uint32_t done_message = 101304;
inline constexpr std::uint32_t framebuffer = 101336;
} // namespace context

// The neighbours called through the function lookup.
namespace neighbour {
inline constexpr std::uint32_t first_frame_setup = 0x8001E4E0;
inline constexpr std::uint32_t read_controllers = 0x800092C4;
inline constexpr std::uint32_t submode_draw_dispatch = 0x8000CD5C;
inline constexpr std::uint32_t sc_add_client = 0x80064B3C;
inline constexpr std::uint32_t sc_remove_client = 0x80064B8C;
inline constexpr std::uint32_t sched = 0x801A8868;
inline constexpr std::uint32_t main_client = 0x801AAAF8;
inline constexpr std::uint32_t mode_0_draw = 0x80025A10;
inline constexpr std::uint32_t mode_3_draw = 0x800265D0;
inline constexpr std::uint32_t mode_4_draw = 0x8003ED00;
inline constexpr std::uint32_t mode_5_draw = 0x80022408;
inline constexpr std::uint32_t mode_6_draw = 0x80027870;
inline constexpr std::uint32_t pak_check = 0x80060C20;
inline constexpr std::uint32_t mode_8_draw = 0x8004EE50;
inline constexpr std::uint32_t save_check = 0x80062154;
inline constexpr std::uint32_t save_load_eeprom = 0x80061D00;
} // namespace neighbour

} // namespace kravel::scene
