// The sub-screens of game mode 4's sub-state 4 and the menu of sub-screen 0: six lines and an
// exit line, two line values, a save dialog and a default-sound-levels dialog, and the exit to
// sub-screen 1 or 2 or to game mode 3.
#pragma once

#include <cstdint>

#include "mode4/mode4.h"

KRAVEL_FUNC(func_80051720);   // a0 Gfx** (passed on): dispatch on the sub-screen word
KRAVEL_FUNC(func_80051788);   // a0 Gfx**: one frame of the menu
KRAVEL_FUNC(func_800525A4);   // initialisation
KRAVEL_FUNC(func_80052A58);   // the records that follow the state
KRAVEL_FUNC(func_80051CCC);   // a0 Gfx**: drawing, advances the blink counter
KRAVEL_FUNC(func_80051F2C);   // menu input; v0 1 stay, 0 leave
KRAVEL_FUNC(func_80052294);   // dialog input; v0 the new dialog

namespace kravel::mode4::screens::menu {
inline constexpr std::uint32_t cursor = 0x8008F244;        // s32
inline constexpr std::uint32_t line2_value = 0x8008F248, line3_value = 0x8008F24C, resume = 0x8008F250;   // s8
inline constexpr std::uint32_t init_request = 0x8008F254, fade_in_done = 0x8008F258, input_active = 0x8008F25C,
                               blink = 0x8008F260;          // u8
inline constexpr std::uint32_t dialog = 0x8019EBEC, dialog_choice = 0x8019EBED, save_step = 0x8019EBEE;
inline constexpr std::uint32_t images = 0x8019EA68;         // ImageDescriptor[17], 20 bytes apart
inline constexpr std::uint32_t panel_colour = 0x8019EBBC, notice_colour = 0x8019EBC0;
inline constexpr std::uint32_t panel_rect = 0x8019EBC8, line2_row = 0x8019EBD0, line3_row = 0x8019EBD8;
inline constexpr std::uint32_t shade_colour = 0x8019EDE4, shade_rect = 0x8019EDF8;
inline constexpr std::uint32_t axis_x = 0x8019EBE0, axis_y = 0x8019EBE4;   // s32 copies
inline constexpr std::uint32_t x_code = 0x8019EBE8, y_code = 0x8019EBE9, prev_x = 0x8019EBEA, prev_y = 0x8019EBEB;
inline constexpr std::uint32_t line2_option = 0x8013FF94, line3_option = 0x8013FFAA;
inline constexpr std::uint32_t sound_settings = 0x8008EE40;   // s16[2]
inline constexpr std::uint32_t sound_levels = 0x8019E4A0;     // s16: +2 music, +4 + 2c effect c
inline constexpr std::uint32_t ramp_seconds = 0x800978C0;     // f32
inline constexpr std::uint32_t notice_texture = 0x01012580;
} // namespace kravel::mode4::screens::menu
