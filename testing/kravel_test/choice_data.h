// The game data that game mode 4's choice screen and sound settings screen read, for synthetic
// RDRAM and ROM images: the screens' flags' first values, the choice table, the label positions,
// the bar and column tables, the preview's vectors, viewport and marker, the knobs and output
// mode, the music and effect lengths, the two fade-out lengths and the name tables.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "kravel_test/rom_builder.h"

namespace kravel_test::choice_data {

inline constexpr std::uint32_t choice_table = 0x800979B0;
// ChoiceEntry n: u8 +0, u16 +2, +4, +6, +8 (byte +1 unread, set to 0xEE).
inline std::uint8_t entry_byte(std::uint32_t n) { return std::uint8_t(0x10 + n); }
inline std::uint16_t entry_half(std::uint32_t n, std::uint32_t i) { return std::uint16_t(0x1000 * (n + 1) + 0x11 * (i + 1)); }

inline constexpr std::uint16_t bars[4][3] = {{30, 100, 2}, {50, 110, 0}, {70, 90, 3}, {250, 120, 1}};   // x, y, n
// The columns' records 2 and 3 are the bars' entries 0 and 1 (the tables overlap).
inline constexpr std::int16_t columns[4][3] = {{-4, 60, 3}, {290, 1030, 2}, {30, 100, 2}, {50, 110, 0}};
inline constexpr std::int16_t viewport[8] = {252, 278, 511, 0, 250, 556, 511, 0};
inline constexpr float model_position[3] = {0.0f, -2.0f, 4.0f}, confirm_rotation[3] = {10.0f, 20.0f, 0.0f},
                       second_copy[3] = {0.0f, 0.0f, 0.0f};
inline constexpr std::uint8_t marker_start = 100;
inline constexpr std::uint16_t knob_start = 250;
inline constexpr float closing_seconds = 0.5f, test_seconds = 1.0f;   // f32 at 0x80097648, 0x8009764C
inline constexpr std::uint8_t listed_music[5] = {3, 8, 12, 17, 22};
inline constexpr std::uint16_t listed_music_frames[5] = {40, 90, 75, 120, 60};
inline constexpr std::uint8_t listed_effect(std::uint32_t i) { return std::uint8_t(4 + i); }   // 4..26
inline constexpr std::uint8_t listed_effect_frames(std::uint32_t i) { return std::uint8_t(10 + i); }
// Name table entries: width, x, pixels, palette.
inline std::uint16_t music_name_width(std::uint32_t n) { return std::uint16_t(20 + n); }
inline std::uint16_t effect_name_width(std::uint32_t n) { return std::uint16_t(16 + 3 * n); }
inline std::uint32_t name_pixels(std::uint32_t table, std::uint32_t n) { return 0x80370000 + table * 0x8000 + 0x200 * n; }

// Label position of label i of entry n in table t (0 one player, 1 and 2 the two players).
inline std::int16_t label_x(std::uint32_t t, std::uint32_t n, std::uint32_t i) { return std::int16_t(10 * t + 20 * i + n); }
inline std::int16_t label_y(std::uint32_t t, std::uint32_t n, std::uint32_t i) { return std::int16_t(100 + 7 * n + i + t); }

inline std::vector<RomDatum> values() {
    std::vector<RomDatum> d = {
        {0x8008ECB8, 1, 1}, {0x8008ECC0, 1, 1}, {0x8008ECD0, 1, 1}, {0x8008ECD8, 1, 1},   // choice flags
        {0x8008EE44, 1, 1}, {0x8008EE4C, 1, 1}, {0x8008EE50, 1, 1},                       // sound screen flags
        {0x8008ECDC, marker_start, 1},
        {0x8008EE40, knob_start, 2}, {0x8008EE42, knob_start, 2},
        {0x80097648, std::bit_cast<std::uint32_t>(closing_seconds), 4},
        {0x8009764C, std::bit_cast<std::uint32_t>(test_seconds), 4},
    };
    for (std::uint32_t n = 0; n < 6; n++) {
        const std::uint32_t e = choice_table + 10 * n;
        d.push_back({e, entry_byte(n), 1});
        d.push_back({e + 1, 0xEE, 1});
        for (std::uint32_t i = 0; i < 4; i++) d.push_back({e + 2 + 2 * i, entry_half(n, i), 2});
        for (std::uint32_t t = 0; t < 3; t++) {
            const std::uint32_t base = (t == 0 ? 0x8008EBD0 : t == 1 ? 0x8008EC18 : 0x8008EC60) + 12 * n;
            for (std::uint32_t i = 0; i < 3; i++) {
                d.push_back({base + 4 * i, std::uint16_t(label_x(t, n, i)), 2});
                d.push_back({base + 4 * i + 2, std::uint16_t(label_y(t, n, i)), 2});
            }
        }
    }
    for (std::uint32_t i = 0; i < 4; i++) {
        d.push_back({0x80097998 + 6 * i, bars[i][0], 2});
        d.push_back({0x80097998 + 6 * i + 2, bars[i][1], 2});
        d.push_back({0x80097998 + 6 * i + 4, bars[i][2], 1});
        if (i >= 2) continue;
        d.push_back({0x8009798C + 6 * i, std::uint16_t(columns[i][0]), 2});
        d.push_back({0x8009798C + 6 * i + 2, std::uint16_t(columns[i][1]), 2});
        d.push_back({0x8009798C + 6 * i + 4, std::uint8_t(columns[i][2]), 1});
    }
    for (std::uint32_t i = 0; i < 8; i++) d.push_back({0x8008ECA8 + 2 * i, std::uint16_t(viewport[i]), 2});
    for (std::uint32_t i = 0; i < 3; i++) {
        d.push_back({0x80097440 + 4 * i, std::bit_cast<std::uint32_t>(model_position[i]), 4});
        d.push_back({0x8009744C + 4 * i, std::bit_cast<std::uint32_t>(confirm_rotation[i]), 4});
        d.push_back({0x8008ECEC + 4 * i, std::bit_cast<std::uint32_t>(second_copy[i]), 4});
    }
    for (std::uint32_t i = 0; i < 5; i++) {
        d.push_back({0x8008F5DC + i, listed_music[i], 1});
        d.push_back({0x8008F5E4 + 2 * i, listed_music_frames[i], 2});
    }
    for (std::uint32_t i = 0; i < 23; i++) {
        d.push_back({0x8008F5F0 + i, listed_effect(i), 1});
        d.push_back({0x8008F608 + i, listed_effect_frames(i), 1});
    }
    for (std::uint32_t n = 0; n < 26; n++) {
        const std::uint32_t e = 0x8008F2A0 + 12 * n;
        d.push_back({e, music_name_width(n), 2});
        d.push_back({e + 2, std::uint16_t(150 + n), 2});
        d.push_back({e + 4, name_pixels(0, n), 4});
        d.push_back({e + 8, name_pixels(0, n) + 0x100, 4});
    }
    for (std::uint32_t n = 0; n < 43; n++) {
        const std::uint32_t e = 0x8008F3D8 + 12 * n;
        d.push_back({e, effect_name_width(n), 2});
        d.push_back({e + 2, std::uint16_t(160 + n), 2});
        d.push_back({e + 4, name_pixels(1, n), 4});
        d.push_back({e + 8, name_pixels(1, n) + 0x100, 4});
    }
    return d;
}

inline void place(RomBuilder& rom) {
    for (const RomDatum& d : values()) {
        if (d.width == 1) rom.byte(d.address, std::uint8_t(d.value));
        if (d.width == 2) rom.half(d.address, std::uint16_t(d.value));
        if (d.width == 4) rom.word(d.address, d.value);
    }
}

} // namespace kravel_test::choice_data
