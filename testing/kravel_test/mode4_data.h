// The game data game mode 4's entry selection and departing-models scene read, for synthetic
// RDRAM and ROM images: the flags' first values (restart, set-up request, active, first frame),
// the progress word (unlock set 62, count 5), the sub-state 0, the durations, the turn's wrap,
// the perspective scale, the move-off limit, the two viewports, the model positions and vectors,
// the strip's slot positions and icons, the arrows at rest, the strip's tint and the per-course
// words copied at the hand-over.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "kravel_test/rom_builder.h"

namespace kravel_test::mode4_data {

inline constexpr float ramp_seconds = 0.5f;          // f32 at 0x80097698
inline constexpr double turn_wrap = 360.0;           // f64 at 0x800976A0
inline constexpr float preview_scale = 1.0f;         // f32 at 0x800976A8
inline constexpr double move_off_limit = 300.0;      // f64 at 0x80097700
inline constexpr float music_fade_seconds = 0.6f;    // f32 at 0x80097708
inline constexpr std::uint32_t progress_word = 62u << 22 | 5u << 18;
inline constexpr std::int16_t slot_x[6] = {83, 127, 171, 215, 259, 303};
inline constexpr std::uint32_t preview_viewport = 0x8008EE60, departing_viewport = 0x8008EE70;
inline constexpr std::int16_t viewports[2][8] = {{440, 328, 511, 0, 840, 360, 511, 0}, {640, 480, 511, 0, 640, 480, 511, 0}};
inline constexpr float preview_position[3] = {0.0f, -4.0f, 0.0f}, preview_second[3] = {0.0f, -10.0f, 0.0f};
inline constexpr float model_vectors[2][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 180.0f, 0.0f}};
inline constexpr std::uint8_t tint[4] = {255, 90, 135, 255};
inline std::uint32_t icon_pixels(std::uint32_t e) { return 0x803A8000 + 0x400 * e; }
inline std::uint32_t icon_palette(std::uint32_t e) { return 0x803AC000 + 0x20 * e; }
inline std::uint32_t course_word(std::uint32_t c) { return 0x1000 + c; }           // at 0x80081F30 + 4c
inline std::uint32_t two_pad_course_word(std::uint32_t c) { return 0x2000 + c; }   // at 0x80081F48 + 4c

inline std::vector<RomDatum> values() {
    std::vector<RomDatum> d = {
        {0x8008EF00, 1, 1},   // restart flag
        {0x8008EF14, 1, 1},   // the entry selection's set-up request
        {0x8008EF08, 1, 1},   // ... active
        {0x8008EF58, 1, 1},   // the departing scene's first frame
        {0x8008F290, 0, 4},   // sub-state
        {0x8008B4A8, progress_word, 4},
        {0x80097698, std::bit_cast<std::uint32_t>(ramp_seconds), 4},
        {0x800976A0, std::uint32_t(std::bit_cast<std::uint64_t>(turn_wrap) >> 32), 4},
        {0x800976A4, std::uint32_t(std::bit_cast<std::uint64_t>(turn_wrap)), 4},
        {0x800976A8, std::bit_cast<std::uint32_t>(preview_scale), 4},
        {0x80097700, std::uint32_t(std::bit_cast<std::uint64_t>(move_off_limit) >> 32), 4},
        {0x80097704, std::uint32_t(std::bit_cast<std::uint64_t>(move_off_limit)), 4},
        {0x80097708, std::bit_cast<std::uint32_t>(music_fade_seconds), 4},
        {0x8008EF44, 189, 2}, {0x8008EF48, 221, 2}, {0x8008EF3C, 245, 2}, {0x8008EF40, 277, 2},
    };
    for (std::uint32_t v = 0; v < 2; v++) {
        for (std::uint32_t i = 0; i < 8; i++) {
            d.push_back({(v == 0 ? preview_viewport : departing_viewport) + 2 * i, std::uint16_t(viewports[v][i]), 2});
        }
    }
    for (std::uint32_t i = 0; i < 3; i++) {
        d.push_back({0x8008EF1C + 4 * i, std::bit_cast<std::uint32_t>(preview_position[i]), 4});
        d.push_back({0x8008EF28 + 4 * i, std::bit_cast<std::uint32_t>(preview_second[i]), 4});
        d.push_back({0x80097650 + 4 * i, std::bit_cast<std::uint32_t>(model_vectors[0][i]), 4});
        d.push_back({0x8009765C + 4 * i, std::bit_cast<std::uint32_t>(model_vectors[1][i]), 4});
    }
    for (std::uint32_t i = 0; i < 6; i++) d.push_back({0x8008EE90 + 2 * i, std::uint16_t(slot_x[i]), 2});
    for (std::uint32_t e = 0; e < 10; e++) {
        d.push_back({0x8008EEB0 + 4 * e, icon_pixels(e), 4});
        d.push_back({0x8008EED8 + 4 * e, icon_palette(e), 4});
    }
    for (std::uint32_t i = 0; i < 4; i++) d.push_back({0x8008EF38 + i, tint[i], 1});
    for (std::uint32_t c = 0; c < 6; c++) {
        d.push_back({0x80081F30 + 4 * c, course_word(c), 4});
        d.push_back({0x80081F48 + 4 * c, two_pad_course_word(c), 4});
    }
    return d;
}

// The hand-over words of the courses in `courses_left_out` (0 to 5) are left to the courses' data
// (course::place_race writes its node-sound table there).
inline void place(RomBuilder& rom, std::initializer_list<std::uint32_t> courses_left_out = {}) {
    for (const RomDatum& d : values()) {
        bool left_out = false;
        for (std::uint32_t c : courses_left_out) left_out = left_out || d.address == 0x80081F30 + 4 * c || d.address == 0x80081F48 + 4 * c;
        if (left_out) continue;
        if (d.width == 1) rom.byte(d.address, std::uint8_t(d.value));
        if (d.width == 2) rom.half(d.address, std::uint16_t(d.value));
        if (d.width == 4) rom.word(d.address, d.value);
    }
}

} // namespace kravel_test::mode4_data
