// The race's 2D drawing: the sprite drawer with its texture load, and the solid rectangle.
#pragma once

#include <cstdint>

#include "common/translated.h"
#include "modes/hud_panel.h"

// a0 Gfx**, a1 u16 x, a2 u16 y, a3 sprite frame, sp+0x10 mirror: one sprite frame at (x, y).
KRAVEL_FUNC(func_80019D0C);
// a0 Gfx**, a1 sprite frame: the frame's texel load (tile 7) and render tile 0.
KRAVEL_FUNC(func_8001B58C);
// a0 Gfx**, a1 x, a2 y, a3 width, sp+0x10 height (low 16 bits): a rectangle in the fill colour.
KRAVEL_FUNC(func_8001A9D4);

namespace kravel::modes::sprites {
inline constexpr std::uint32_t format_table = 0x8008B764;   // game data: {f32 bytes per texel, s32 fmt, s32 siz}
inline constexpr std::uint32_t format_count = 10;
inline constexpr std::uint32_t fill_colour = 0x8008B714;    // R, G, B, A: one byte at the start of each word
} // namespace kravel::modes::sprites

// Race views, camera objects and draw lists.
KRAVEL_FUNC(func_80018008);   // viewports and camera objects of the game type
KRAVEL_FUNC(func_80018380);   // a0 viewport, a1 slot, a2 game type; v0 the object
KRAVEL_FUNC(func_800187A8);   // a0 model object: its draw list
KRAVEL_FUNC(func_80018944);   // a0 camera-only object, a1 HUD record
KRAVEL_FUNC(func_80018968);   // a0, a1 new buttons of players 1 and 2: cameras and objects
KRAVEL_FUNC(func_80018274);   // a0 model object, a1 new buttons, a2 button configuration, a3 HUD record
KRAVEL_FUNC(func_80018A58);   // finish cameras
KRAVEL_FUNC(func_80018C40);   // HUD updates
KRAVEL_FUNC(func_80018C84);   // per-vehicle effects
KRAVEL_FUNC(func_80018CF0);   // a0 Gfx**: the HUD-sprite callback
KRAVEL_FUNC(func_80018D6C);   // a0 Gfx**, a1 HUD element, a2 HUD record: one HUD sprite
KRAVEL_FUNC(func_80018E90);   // the empty callback

namespace kravel::modes::views {
inline constexpr std::uint32_t objects = 0x801504B0, object_size = 844;
inline constexpr std::uint32_t object_words = 0x8013FC70;   // four object addresses
inline constexpr std::uint32_t model_blocks = 0x801511E0, model_block_size = 55396;
inline constexpr std::uint32_t view_settings = 0x8019DDF0;
inline constexpr std::uint32_t viewport_callback = 0x80018EA0;
inline constexpr std::uint32_t vehicles = 0x8013FFB0, vehicle_size = 8352;
inline constexpr std::uint32_t first_index = 0x8016C430, seventh_index = 0x8016C450;
inline constexpr std::uint32_t hud_1 = hud_panel::hud_panel_1, hud_2 = hud_panel::hud_panel_2;
inline constexpr std::uint32_t game_type = 0x8013FF90, course = 0x8013FF9B, race_state = 0x8013FF88;
inline constexpr std::uint32_t race = 0x8013FC88;   // RaceState: +0x04 u16 flags, +0x09 u8 vehicle count
} // namespace kravel::modes::views

// The lap-time panel: a0 Gfx**, a1 panel element, a2 lap record.
KRAVEL_FUNC(func_8001A020);

// The finish banner: its start values, and one step with its drawing (a0 Gfx**).
KRAVEL_FUNC(func_8001BAD4);
KRAVEL_FUNC(func_8001BB20);

namespace kravel::modes::banner {
// s16 values, each in the first half of its own word.
inline constexpr std::uint32_t sprite_alpha = 0x8008B7DC, panel_alpha = 0x8008B7E0, offset = 0x8008B7E4,
                               width = 0x8008B7E8, text_x = 0x8008B7EC;
inline constexpr std::uint32_t race_end_timer = 0x8008B20C, rank = 0x8013FCE0, hud_1_word = hud_panel::hud_panel_ptr_1;
inline constexpr std::uint32_t sprite = 0x80082B9C, format = 0x80096CC4, font = 0x8008BEBC;
} // namespace kravel::modes::banner

// The race HUD: the whole pass (a0 Gfx**) and its element drawers (a0 Gfx**, a1 element, a2
// HUD record or lap record).
KRAVEL_FUNC(func_80019630);
KRAVEL_FUNC(func_8001AB94);   // plain sprite
KRAVEL_FUNC(func_8001A750);   // speed number
KRAVEL_FUNC(func_8001A7FC);   // horizontal gauge
KRAVEL_FUNC(func_8001AC64);   // direction warning
KRAVEL_FUNC(func_8001ADC4);   // race position
KRAVEL_FUNC(func_8001B004);   // list panel
KRAVEL_FUNC(func_8001B35C);   // vertical gauge
KRAVEL_FUNC(func_8001AFFC);   // empty

namespace kravel::modes::hud {
inline constexpr std::uint32_t hud_1_word = hud_panel::hud_panel_ptr_1, hud_2_word = hud_panel::hud_panel_ptr_2;
inline constexpr std::uint32_t lap_1 = 0x8013FC98, lap_2 = 0x8013FCEC;
inline constexpr std::uint32_t result_1 = 0x8013FF3C, result_2 = 0x8013FF40, ghost_selection = 0x8013FFA9;
inline constexpr std::uint32_t box_1 = 0x8008B724, box_2 = 0x8008B744;
inline constexpr std::uint32_t speed_factor = 0x80096CD0, gauge_factor = 0x80096CD8;
inline constexpr std::uint32_t speed_format = 0x80096C94, position_format = 0x80096CA4, count_format = 0x80096CA8,
                               warning_text = 0x80096C98;
inline constexpr std::uint32_t speed_font = 0x8008C8CC, small_font = 0x8008C540;
} // namespace kravel::modes::hud

// The viewport overlay (a0 Gfx**, a1 viewport entry) and the pause menu's text (a0 Gfx**, a1 row).
KRAVEL_FUNC(func_80018EA0);
KRAVEL_FUNC(func_8001BE50);

namespace kravel::modes::overlay {
inline constexpr std::uint32_t first_entry = 0x8019DE08, pause_owner = 0x8008B210, pause_cursor = 0x8016C2A8;
inline constexpr std::uint32_t menu_colours = 0x8008B7F0;   // u8[2][4]: selected line, the others
inline constexpr std::uint32_t attract_text = 0x80096BA0, menu_title = 0x80096D10, menu_continue = 0x80096D18,
                               menu_restart = 0x80096D24, menu_retire = 0x80096D2C;
inline constexpr std::uint32_t message_font = 0x8008C31C, menu_font = 0x8008BEBC;
} // namespace kravel::modes::overlay

// The whole-screen overlay (a0 Gfx**, a1 view settings) and its parts (a0 Gfx**).
KRAVEL_FUNC(func_800191FC);
KRAVEL_FUNC(func_800199A0);   // race timer
KRAVEL_FUNC(func_80019B90);   // course map and racer markers
KRAVEL_FUNC(func_80019508);   // result message

namespace kravel::modes::screen {
inline constexpr std::uint32_t timer = hud_panel::hud_badge, map = 0x8013FBE8, markers = 0x8013FBF0;
inline constexpr std::uint32_t race_clock = 0x8013FC94, player_count = 0x80081FD4;
inline constexpr std::uint32_t result_1 = 0x8013FF3C, result_2 = 0x8013FF40;
inline constexpr std::uint32_t one_line_format = 0x80096BE4, minutes_format = 0x80096BF4, millis_format = 0x80096C00;
inline constexpr std::uint32_t result_both_out = 0x80096BA8, result_two = 0x80096BB4, result_retired = 0x80096BC0,
                               result_time_over = 0x80096BC8;
inline constexpr std::uint32_t timer_font = 0x8008C8CC, millis_font = 0x8008C8D4, result_font = 0x8008BEBC;
} // namespace kravel::modes::screen

// The record pages: the show (a0 Gfx**), its set-up, a record page and the summary (a0 Gfx**,
// a1 page, a2 alpha), and the colour-table text colour (a0 index).
KRAVEL_FUNC(func_8001C030);
KRAVEL_FUNC(func_8001C268);
KRAVEL_FUNC(func_8001C29C);
KRAVEL_FUNC(func_8001C758);
KRAVEL_FUNC(func_8001BFE4);

namespace kravel::modes::pages {
inline constexpr std::uint32_t page_count = 0x8016C420, current_page = 0x8016C424, page_phase = 0x8016C428;
inline constexpr std::uint32_t records = 0x8016C338, page_titles = 0x8008B800, rank_letters = 0x80097980;
} // namespace kravel::modes::pages
