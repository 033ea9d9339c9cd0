// The game data game mode 4's two-pad selection screen reads, for synthetic RDRAM and ROM images
// (placed after mode4_data): the flags' first values (needs set-up, active), the background's
// tint, the back-out ramp's duration, the two motion rates, the per-entry model placements, the
// players' viewports, model angles and second-copy heights, the strip places' x positions, the
// markers at rest and the entry labels' images. sub_state() adds the sub-state 3 of the data
// image that makes game mode 3's menu confirm the two-pad flow.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "kravel_test/rom_builder.h"

namespace kravel_test::two_pad_data {

inline constexpr std::uint32_t tint = 0xC8A05AFF;        // u32 at 0x80097710
inline constexpr float ramp_seconds = 0.4f;              // f32 at 0x80097714
inline constexpr double rates[2] = {6.283185307179586, 2.5};   // f64 at 0x80097718, 0x80097720
// The f32 at 0x80097728 + 4i (i = 0..31): the per-entry placements.
inline float placement(std::uint32_t i) { return 0.5f + 0.25f * float(i); }
inline constexpr std::uint32_t viewports[2] = {0x8008EFE0, 0x8008EFF0};
inline constexpr std::int16_t viewport_values[2][8] = {{320, 240, 511, 0, 320, 480, 511, 0},
                                                       {320, 240, 511, 0, 960, 480, 511, 0}};
inline constexpr float angles[2][3] = {{0.0f, 30.0f, 0.0f}, {0.0f, -30.0f, 0.0f}};   // at 0x8008F034, 0x8008F040
inline constexpr float second_heights[2] = {-6.0f, -6.5f};   // at 0x8008F050, 0x8008F05C
inline constexpr std::int16_t place_x[2][5] = {{-21, 23, 67, 111, 155}, {126, 170, 214, 258, 302}};
inline std::uint32_t label_pixels(std::uint32_t e) { return 0x803AD000 + 0x200 * e; }
inline std::uint32_t label_palette(std::uint32_t e) { return 0x803AE400 + 0x20 * e; }

inline std::vector<RomDatum> values() {
    std::vector<RomDatum> d = {
        {0x8008F010, 1, 1},   // needs set-up
        {0x8008F004, 1, 1},   // active
        {0x80097710, tint, 4},
        {0x80097714, std::bit_cast<std::uint32_t>(ramp_seconds), 4},
        // Markers at rest: player 1's B and A, player 2's B and A (x0, x1).
        {0x8008F064, 97, 2}, {0x8008F068, 129, 2}, {0x8008F06C, 42, 2}, {0x8008F070, 74, 2},
        {0x8008F074, 244, 2}, {0x8008F078, 276, 2}, {0x8008F07C, 189, 2}, {0x8008F080, 221, 2},
    };
    for (std::uint32_t i = 0; i < 2; i++) {
        const std::uint64_t r = std::bit_cast<std::uint64_t>(rates[i]);
        d.push_back({0x80097718 + 8 * i, std::uint32_t(r >> 32), 4});
        d.push_back({0x8009771C + 8 * i, std::uint32_t(r), 4});
        for (std::uint32_t k = 0; k < 8; k++) d.push_back({viewports[i] + 2 * k, std::uint16_t(viewport_values[i][k]), 2});
        for (std::uint32_t k = 0; k < 3; k++) d.push_back({0x8008F034 + 12 * i + 4 * k, std::bit_cast<std::uint32_t>(angles[i][k]), 4});
        d.push_back({0x8008F050 + 12 * i, std::bit_cast<std::uint32_t>(second_heights[i]), 4});
        for (std::uint32_t k = 0; k < 5; k++) d.push_back({(i == 0 ? 0x8008EFC4 : 0x8008EFD0) + 2 * k, std::uint16_t(place_x[i][k]), 2});
    }
    for (std::uint32_t i = 0; i < 32; i++) d.push_back({0x80097728 + 4 * i, std::bit_cast<std::uint32_t>(placement(i)), 4});
    for (std::uint32_t e = 0; e < 10; e++) {
        d.push_back({0x8008EF60 + 4 * e, label_pixels(e), 4});
        d.push_back({0x8008EF88 + 4 * e, label_palette(e), 4});
    }
    return d;
}

inline RomDatum sub_state() { return {0x8008F290, 3, 4}; }

inline void place(RomBuilder& rom, bool with_sub_state = true) {
    std::vector<RomDatum> all = values();
    if (with_sub_state) all.push_back(sub_state());
    for (const RomDatum& d : all) {
        if (d.width == 1) rom.byte(d.address, std::uint8_t(d.value));
        if (d.width == 2) rom.half(d.address, std::uint16_t(d.value));
        if (d.width == 4) rom.word(d.address, d.value);
    }
}

} // namespace kravel_test::two_pad_data
