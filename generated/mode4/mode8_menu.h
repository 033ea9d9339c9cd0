// Game mode 8's per-frame entry (the records screen or the mode 8 menu by `mode8_screen`) and the
// mode 8 menu: four items chosen with the stick; the confirmed item selects game mode 5, 4 or 3.
#pragma once

#include <cstdint>

#include "mode4/mode4.h"

KRAVEL_FUNC(func_8004EE50);   // a0 Gfx**, a1 matrix pool word, a2 light pool word: one frame of game mode 8
KRAVEL_FUNC(func_80050EE4);   // a0 Gfx**: one frame of the mode 8 menu
KRAVEL_FUNC(func_80051304);   // initialisation
KRAVEL_FUNC(func_80051220);   // input; v0 1 stay, 0 confirmed
KRAVEL_FUNC(func_80051438);   // item colours and the blink

namespace kravel::mode4::mode8 {
inline constexpr std::uint32_t screen = 0x8008F1C0;   // u8
inline constexpr std::uint32_t menu_init_request = 0x8008F224, menu_fade_in_done = 0x8008F228,
                               menu_input_active = 0x8008F22C, menu_music_done = 0x8008F230, menu_blink = 0x8008F234;
inline constexpr std::uint32_t menu_cursor = 0x8019E994;   // u8
inline constexpr std::uint32_t menu_colors = 0x8019E99C;   // RGBA[4]
inline constexpr std::uint32_t menu_items = 0x8019E9F8;    // ImageDescriptor[4], 24 bytes apart
inline constexpr std::uint32_t menu_ramp_seconds = 0x800978B0;   // f32
inline constexpr std::uint32_t records_screen = 0x8004EEC0;
} // namespace kravel::mode4::mode8
