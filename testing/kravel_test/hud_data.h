// The game data the race HUD's panels name, for synthetic RDRAM and ROM images: the needle's
// matrix at 0x80097130 (sixteen words with a NaN pattern and -0.0 among them, which a copy must
// keep bit for bit) and the image addresses of the panels and the badge.
#pragma once

#include <cstdint>

#include "kravel_test/rdram.h"
#include "kravel_test/rom_builder.h"

namespace kravel_test::hud_data {

inline constexpr std::uint32_t needle_matrix = 0x80097130;
inline constexpr std::uint32_t needle_matrix_words[16] = {
    0x3F800000, 0x80000000, 0x7FBFFFFF, 0x00000001,   // 1.0, -0.0, a signalling NaN, a denormal
    0xBF000000, 0x3F800000, 0xFFC00001, 0x41200000,   // -0.5, 1.0, a negative quiet NaN, 10.0
    0x00000000, 0x3E800000, 0x3F800000, 0x7F800000,   // 0.0, 0.25, 1.0, infinity
    0xC2C80000, 0x43200000, 0x80000000, 0x3F800000,   // -100.0, 160.0, -0.0, 1.0
};

inline void place_needle_matrix(const Rdram& rdram) {
    for (std::uint32_t i = 0; i < 16; i++) rdram.w(needle_matrix + 4 * i) = needle_matrix_words[i];
}
inline void place_needle_matrix(RomBuilder& rom) {
    for (std::uint32_t i = 0; i < 16; i++) rom.word(needle_matrix + 4 * i, needle_matrix_words[i]);
}

} // namespace kravel_test::hud_data
