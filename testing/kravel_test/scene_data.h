// The game data that a 3D scene of game mode 5 reads, written into a synthetic ROM at its game
// addresses so that the boot copy places it in RDRAM: the sine and cosine constants (the sine's
// Taylor coefficients, 1/pi and pi split into a 26-bit head and its rest), the degree factor of
// the matrix routines, the camera's aspect and far plane, the roots' parent matrix (the identity)
// and the blender table, every entry an opaque surface in one cycle.
#pragma once

#include <bit>
#include <cstdint>

#include "kravel_test/rom_builder.h"

namespace kravel_test::scene_data {

inline constexpr float camera_aspect = 4.0f / 3.0f, camera_far = 6400.0f;
// The blender words of an opaque surface (force blend, the input colour over nothing).
inline constexpr std::uint32_t opaque_cycle_1 = 0x0C084000, opaque_cycle_2 = 0x03024000;

inline void f32(RomBuilder& rom, std::uint32_t address, float value) { rom.word(address, std::bit_cast<std::uint32_t>(value)); }
inline void f64(RomBuilder& rom, std::uint32_t address, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    rom.word(address, std::uint32_t(bits >> 32)).word(address + 4, std::uint32_t(bits));
}

inline void place(RomBuilder& rom) {
    constexpr double pi = 3.141592653589793;
    const double pihi = std::bit_cast<double>(std::bit_cast<std::uint64_t>(pi) & ~((std::uint64_t(1) << 27) - 1));
    for (std::uint32_t table : {0x80098960u, 0x80098CC0u}) {
        const double p[4] = {-1.0 / 6, 1.0 / 120, -1.0 / 5040, 1.0 / 362880};
        for (std::uint32_t i = 0; i < 4; i++) f64(rom, table + 8 + 8 * i, p[i]);
        f64(rom, table + 0x28, 1 / pi);
        f64(rom, table + 0x30, pihi);
        f64(rom, table + 0x38, pi - pihi);
    }
    f32(rom, 0x800989A0, 0.0f);   // sine and cosine of arguments too large to reduce
    f32(rom, 0x80098D00, 1.0f);
    rom.word(0x80098D90, 0x7FBFFFFF);
    f32(rom, 0x80098D10, float(pi / 180));
    f64(rom, 0x80098D20, pi / 180);
    f32(rom, 0x80097188, camera_aspect);
    f32(rom, 0x8009718C, camera_far);
    for (std::uint32_t i = 0; i < 4; i++) f32(rom, 0x80097130 + 20 * i, 1.0f);
    for (std::uint32_t entry = 0; entry < 72; entry++) {
        rom.word(0x8008C9AC + 12 * entry + 4, opaque_cycle_1).word(0x8008C9AC + 12 * entry + 8, opaque_cycle_2);
    }
}

} // namespace kravel_test::scene_data
