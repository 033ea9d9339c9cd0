// The race's 2D drawing: the sprite drawer with its texture load, and the solid rectangle.
#pragma once

#include <cstdint>

#include "common/translated.h"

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
