// The records view of game mode 4 (sub-state 5): six records and their two halves chosen with
// the stick, each change sliding the row's images and the five-entry list; B (or A/Z on the exit
// label) fades out to game mode 3.
#pragma once

#include <cstdint>
#include <optional>

#include "kravel/kravel.h"

KRAVEL_FUNC(func_8004A890);   // a0 Gfx**: one frame of the screen
KRAVEL_FUNC(func_8004ECEC);   // the screen's initialisation
KRAVEL_FUNC(func_8004E7C4);   // the stick: cursor, row values and slides
// Drawers: a0 Gfx**.
KRAVEL_FUNC(func_8004AB6C);   // tall intensity panel
KRAVEL_FUNC(func_8004ACF0);   // short intensity panel
KRAVEL_FUNC(func_8004AE74);   // 64x101 picture
KRAVEL_FUNC(func_8004B0D4);   // row markers
KRAVEL_FUNC(func_8004B5E8);   // exit shade and dimming box
KRAVEL_FUNC(func_8004B744);   // row 1
KRAVEL_FUNC(func_8004C20C);   // row 0
KRAVEL_FUNC(func_8004CE98);   // a1 ImageDescriptor: edge-clipped 4-bit colour-index image
KRAVEL_FUNC(func_8004D284);   // fixed strip
KRAVEL_FUNC(func_8004D4B4);   // emblem
KRAVEL_FUNC(func_8004D6D4);   // entry plates
KRAVEL_FUNC(func_8004D8C8);   // entry numbers and icons
KRAVEL_FUNC(func_8004DC3C);   // times and names

namespace kravel::mode4::records_view {

inline constexpr std::uint32_t blink = 0x8008F138, slide_timer = 0x8008F13C, pulse = 0x8008F140,
                               init_request = 0x8008F158, fade_in_done = 0x8008F15C, input_active = 0x8008F160;
inline constexpr std::uint32_t banner = 0x8019E920, exit_label = 0x8019E948, cursor = 0x8019E95C;
inline constexpr std::uint32_t axis_x_copy = 0x8019E960, axis_y_copy = 0x8019E964;
inline constexpr std::uint32_t col_in = 0x8019E968, col_out = 0x8019E96C;            // f32
inline constexpr std::uint32_t row0_in_x = 0x8019E970, row0_out_x = 0x8019E972,
                               row1_in_x = 0x8019E974, row1_out_x = 0x8019E976;      // s16
inline constexpr std::uint32_t x_code = 0x8019E978, y_code = 0x8019E979, slide_dir = 0x8019E97A;   // s8
inline constexpr std::uint32_t row0 = 0x8019E97B, row1 = 0x8019E97C;                 // u8
inline constexpr std::uint32_t prev_x_code = 0x8008F130, prev_y_code = 0x8008F134;   // s8
inline constexpr std::uint32_t dim_rect = 0x8019E980;
inline constexpr std::uint32_t shade_colour = 0x8019EDE4, shade_rect = 0x8019EDF8;
inline constexpr std::uint32_t unlock_bits = 0x8008B4AC, record_table = 0x8008B4B0;
inline constexpr std::uint32_t leave_seconds = 0x80097854;                           // f32

// Row-0 values: 0..3 always, 4 with the unlock-all byte or bit 30, 5 with it or bit 31.
bool row0_available(std::uint8_t* rdram, std::uint32_t value);
// The next (step 1) or previous (step -1) available value in the cyclic order 0..5; none for a
// value above 5.
std::optional<std::uint32_t> row0_neighbour(std::uint8_t* rdram, std::uint32_t value, int step);

} // namespace kravel::mode4::records_view
