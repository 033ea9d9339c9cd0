// The game data the screens after a race read, for synthetic RDRAM and ROM images: a font of
// digits and time marks (both the times' font and the name entry's), the name alphabet and the
// default name, the time formats, the row-placement constants, label tables, colours, marks, the
// cycling colours' start values, the set-up flag of the front-end mode and the record tables of
// race 3 (the default options' race index).
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "kravel_test/rom_builder.h"

namespace kravel_test::race_times_data {

inline constexpr std::uint32_t times_font = 0x8008C6A0, name_font = 0x8008C0EC;
inline constexpr std::uint32_t font_chars = 0x8008BEF0, font_glyphs = 0x8008BF00, font_textures = 0x8008BFA0;
inline constexpr char glyphs[] = "0123456789'\"-";
inline constexpr std::uint32_t glyph_count = sizeof glyphs - 1;
// The texels of glyph i (the glyph's texture image address, in the asset block after the notice
// font's).
inline constexpr std::uint32_t glyph_texels(std::uint32_t i) { return 0x8038FA00 + 0x100 * i; }
// Whether a texture image address is one of the glyphs' texels.
inline constexpr bool glyph_texels_of_font(std::uint32_t address) {
    return address >= glyph_texels(0) && address < glyph_texels(glyph_count);
}
inline constexpr std::uint32_t glyph_of(char c) {
    for (std::uint32_t i = 0; i < glyph_count; i++) {
        if (glyphs[i] == c) return glyph_texels(i);
    }
    return 0;
}

inline constexpr std::uint32_t alphabet = 0x80097028;
// Entry i of the alphabet: the digits and the apostrophe in turn; entry 41, the end mark, '-'.
inline constexpr char letter(std::uint32_t i) { return i == 41 ? '-' : glyphs[i % 11]; }
inline constexpr std::uint32_t default_name_ptr = 0x8008EDDC, default_name = 0x80097630;
inline constexpr const char* default_name_text = "\"\"\"";

inline constexpr std::uint32_t row_start = 0x800975A0, row_middle = 0x800975A8, row_step = 0x800975B0,
                               row_outer = 0x800975B8;
inline constexpr float row_start_value = 6.8f;
inline constexpr double row_middle_value = -0.02, row_step_value = 0.87, row_outer_value = 0.03;

// Race 3's lap table 61 s to 65 s and race table 4 min to 8 min, cars 1 to 5, names "0" to "4".
inline constexpr std::uint32_t lap_table = 0x8008B4B0 + 96 * 3, race_table = lap_table + 48;
inline constexpr std::uint32_t lap_seed(std::uint32_t i) { return 61000000 + 1000000 * i; }
inline constexpr std::uint32_t race_seed(std::uint32_t i) { return 240000000 + 60000000 * i; }

inline std::vector<RomDatum> values() {
    std::vector<RomDatum> d;
    const auto text = [&](std::uint32_t at, const std::string& s) {
        for (std::size_t i = 0; i <= s.size(); i++) d.push_back({at + std::uint32_t(i), i < s.size() ? std::uint32_t(std::uint8_t(s[i])) : 0u, 1});
    };
    for (std::uint32_t font : {times_font, name_font}) {
        d.push_back({font, font_chars, 4});
        d.push_back({font + 4, font_glyphs, 4});
    }
    text(font_chars, glyphs);
    for (std::uint32_t i = 0; i < glyph_count; i++) {
        const std::uint32_t glyph = font_glyphs + 12 * i, texture = font_textures + 24 * i;
        d.push_back({glyph, texture, 4});
        d.push_back({glyph + 8, 8, 2});
        d.push_back({glyph + 10, 8, 2});
        d.push_back({texture, glyph_texels(i), 4});
        d.push_back({texture + 8, 8, 2});
    }
    for (std::uint32_t i = 0; i < 42; i++) d.push_back({alphabet + i, std::uint8_t(letter(i)), 1});
    d.push_back({default_name_ptr, default_name, 4});
    text(default_name, default_name_text);
    // Formats: the race number, laps, a lap without a time, the total, the total without a time;
    // then player 1's and player 2's.
    const std::string time = "%d'%02d\"%03d", none = "-'--\"---";
    text(0x80097564, "%d");
    text(0x80097568, time);
    text(0x80097578, none);
    text(0x80097584, time);
    text(0x80097594, none);
    text(0x800975C0, time);
    text(0x800975D0, none);
    text(0x800975DC, time);
    text(0x800975EC, none);
    text(0x800975F8, time);
    text(0x80097608, none);
    text(0x80097614, time);
    text(0x80097624, none);
    d.push_back({row_start, std::bit_cast<std::uint32_t>(row_start_value), 4});
    const auto dbl = [&](std::uint32_t at, double v) {
        const std::uint64_t b = std::bit_cast<std::uint64_t>(v);
        d.push_back({at, std::uint32_t(b >> 32), 4});
        d.push_back({at + 4, std::uint32_t(b), 4});
    };
    dbl(row_middle, row_middle_value);
    dbl(row_step, row_step_value);
    dbl(row_outer, row_outer_value);
    // Label tables (the first and the second), label, place, bar and two-player colours.
    for (std::uint32_t k = 0; k < 5; k++) {
        d.push_back({0x8008EDB0 + 4 * k, 0x8035D000 + 0x200 * k, 4});
        d.push_back({0x8008EDE0 + 4 * k, 0x8035E000 + 0x200 * k, 4});
    }
    d.push_back({0x8008EE14, 0xC8C8C8FF, 4});
    d.push_back({0x8008EE18, 0xFFFF00FF, 4});
    const std::uint32_t place_rect[4] = {40, 190, 64, 220};
    for (std::uint32_t i = 0; i < 4; i++) d.push_back({0x8008EE1C + 2 * i, place_rect[i], 2});
    d.push_back({0x8008EE2C, 0x5050A0FF, 4});
    d.push_back({0x8008EE30, 0xB4B4B4FF, 4});
    d.push_back({0x8008EE34, 0x3232FFFF, 4});
    for (std::uint32_t k = 0; k < 8; k++) {
        d.push_back({0x8008EDF4 + 4 * k, 20 + 36 * k, 2});
        d.push_back({0x8008EDF6 + 4 * k, 228, 2});
    }
    // The cycling colours and their counters.
    d.push_back({0x8008EDC4, 0xB4B4B4FF, 4});
    d.push_back({0x8008EDC8, 0x6464C8FF, 4});
    d.push_back({0x8008EDCC, 0xFFC8A0FF, 4});
    d.push_back({0x8008EDD0, 0, 1});
    d.push_back({0x8008EE38, 0, 1});
    d.push_back({0x8008EE3C, 0x80FF40FF, 4});
    d.push_back({0x8008EB30, 1, 1});   // the front-end mode's set-up pending
    d.push_back({0x8008EB3C, 1, 1});   // and its input on
    // The SDK's tables that integer formats read: qualifiers, flags, padding and digits.
    text(0x80098E70, "hlL");
    text(0x80098E74, " +-#0");
    for (std::uint32_t i = 0; i < 5; i++) d.push_back({0x80098E7C + 4 * i, 1u << i, 4});
    text(0x80094B90, std::string(32, ' '));
    text(0x80094BB4, std::string(32, '0'));
    text(0x80094C70, "0123456789abcdef");
    text(0x80094C84, "0123456789ABCDEF");
    for (std::uint32_t i = 0; i < 5; i++) {
        d.push_back({lap_table + 4 * i, lap_seed(i), 4});
        d.push_back({race_table + 4 * i, race_seed(i), 4});
        d.push_back({lap_table + 20 + i, i + 1, 1});
        d.push_back({race_table + 20 + i, i + 1, 1});
        d.push_back({lap_table + 25 + 4 * i, std::uint32_t('0' + i), 1});
        d.push_back({race_table + 25 + 4 * i, std::uint32_t('0' + i), 1});
    }
    return d;
}

} // namespace kravel_test::race_times_data
