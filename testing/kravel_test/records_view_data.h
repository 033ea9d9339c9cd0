// The game data game mode 4's records view (sub-state 5) reads, for synthetic RDRAM and ROM
// images: the sub-state and the screen's first flags (initialisation requested, input on, no
// fade-in yet), the leaving ramp's seconds, the start columns of right moves, the name distance,
// the pulse and panel colours, the entry positions and text grid, the icon tables, the four
// format strings, the two fonts (the front end's letters A..J) and a record table of six records,
// whose names begin with a letter of the font. screen_values() is the screen's own part of it
// (the flags, floats, colours, places, grid and formats), which the whole game's ROM takes beside
// the entry selection's icon tables, its own fonts and the save's records.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "kravel_test/front_end_data.h"
#include "kravel_test/rom_builder.h"

namespace kravel_test::records_view_data {

inline constexpr float leave_seconds = 0.5f;        // f32 at 0x80097854
inline constexpr float right_column = 35.125f;      // f32 at 0x80097890 and 0x80097894
inline constexpr double name_distance = 12.875;     // f64 at 0x80097870: names at x 236 from column 15.125
inline constexpr std::uint8_t pulse[4] = {40, 200, 60, 255};
inline constexpr std::uint32_t number_format = 0x80097820, in_format = 0x80097824, out_format = 0x80097834,
                               rest_format = 0x80097844;
inline constexpr char number_text[] = "%d", in_text[] = "%d'%02d\"%03d", out_text[] = "%d:%02d.%03d",
                      rest_text[] = "J%2d'%02d\"%03d";   // the kit font's J first
inline constexpr std::uint32_t number_font = 0x8008C6A0, text_font = 0x8008C31C, table = 0x8008B4B0;
inline constexpr float number_column = 9.0f;        // x 84
inline float row(std::uint32_t i) { return 6.625f + 0.75f * float(i); }   // y 122 + 12 i
inline std::int16_t icon_x(std::uint32_t) { return 90; }
inline std::int16_t icon_y(std::uint32_t i) { return std::int16_t(124 + 11 * i); }
inline std::uint32_t icon_pixels(std::uint32_t c) { return 0x803C0000 + 0x400 * c; }
inline std::uint32_t icon_palette(std::uint32_t c) { return 0x803C8000 + 0x200 * c; }

// Entry i of half h of record r.
inline std::uint32_t entry_time(std::uint32_t r, std::uint32_t h, std::uint32_t i) {
    return 60000000u * r + 1000000u * (10 * h + i) + 1000u * (100 + i) + 7;
}
inline std::uint8_t entry_icon(std::uint32_t r, std::uint32_t h, std::uint32_t i) { return std::uint8_t((r + h + i) % 8); }
inline std::string entry_name(std::uint32_t r, std::uint32_t h, std::uint32_t i) {
    return {char('A' + r), char('a' + h), char('0' + i)};
}
inline std::uint32_t half_at(std::uint32_t r, std::uint32_t h) { return table + 96 * r + 0x30 * h; }

// With `in`, `out` and `rest` the formats of the times of an incoming list, an outgoing one and
// a list at rest.
inline std::vector<RomDatum> screen_values(const char* in = in_text, const char* out = out_text, const char* rest = rest_text);
inline std::vector<RomDatum> values(std::uint32_t unlock_bits = 0);
// The data in a ROM's data image.
inline void place(RomBuilder& rom, std::uint32_t unlock_bits = 0) {
    for (const RomDatum& d : values(unlock_bits)) {
        if (d.width == 1) rom.byte(d.address, std::uint8_t(d.value));
        if (d.width == 2) rom.half(d.address, std::uint16_t(d.value));
        if (d.width == 4) rom.word(d.address, d.value);
    }
}

inline std::vector<RomDatum> screen_values(const char* in, const char* out, const char* rest) {
    std::vector<RomDatum> d = {
        {0x8008F158, 1, 1},   // initialisation requested
        {0x8008F160, 1, 1},   // input on
        {0x8008F15C, 0, 1},   // no fade-in yet
        {0x80097854, std::bit_cast<std::uint32_t>(leave_seconds), 4},
        {0x80097890, std::bit_cast<std::uint32_t>(right_column), 4},
        {0x80097894, std::bit_cast<std::uint32_t>(right_column), 4},
        {0x80097870, std::uint32_t(std::bit_cast<std::uint64_t>(name_distance) >> 32), 4},
        {0x80097874, std::uint32_t(std::bit_cast<std::uint64_t>(name_distance)), 4},
    };
    const std::uint8_t colours[7][4] = {{200, 180, 160, 255}, {150, 140, 130, 255}, {90, 100, 110, 200},
                                        {0, 0, 0, 128},       {210, 220, 230, 255}, {60, 70, 80, 255},
                                        {120, 130, 140, 180}};
    for (std::uint32_t k = 0; k < 4; k++) {
        d.push_back({0x8008F140 + k, pulse[k], 1});
        for (std::uint32_t c = 0; c < 7; c++) d.push_back({0x8008F164 + 4 * c + k, colours[c][k], 1});
    }
    for (std::uint32_t i = 0; i < 5; i++) {
        d.push_back({0x8008F144 + 4 * i, std::uint16_t(icon_x(i)), 2});
        d.push_back({0x8008F146 + 4 * i, std::uint16_t(icon_y(i)), 2});
        d.push_back({0x8008F180 + 4 * i, std::bit_cast<std::uint32_t>(number_column), 4});
        d.push_back({0x8008F194 + 4 * i, std::bit_cast<std::uint32_t>(row(i)), 4});
        d.push_back({0x8008F1A8 + 4 * i, std::bit_cast<std::uint32_t>(row(i)), 4});
    }
    const auto text = [&](std::uint32_t at, const char* s) {
        for (std::uint32_t i = 0;; i++) {
            d.push_back({at + i, std::uint8_t(s[i]), 1});
            if (s[i] == 0) break;
        }
    };
    text(number_format, number_text);
    text(in_format, in);
    text(out_format, out);
    text(rest_format, rest);
    return d;
}

inline std::vector<RomDatum> values(std::uint32_t unlock_bits) {
    std::vector<RomDatum> d = {
        {0x8008F290, 5, 4},   // sub-state 5
        {0x8008B4AC, unlock_bits, 4},
        {number_font, front_end_data::font_chars, 4},
        {number_font + 4, front_end_data::font_glyphs, 4},
        {text_font, front_end_data::font_chars, 4},
        {text_font + 4, front_end_data::font_glyphs, 4},
    };
    for (const RomDatum& x : screen_values()) d.push_back(x);
    for (std::uint32_t c = 0; c < 8; c++) {
        d.push_back({0x8008EEB0 + 4 * c, icon_pixels(c), 4});
        d.push_back({0x8008EED8 + 4 * c, icon_palette(c), 4});
    }
    for (std::uint32_t r = 0; r < 6; r++) {
        for (std::uint32_t h = 0; h < 2; h++) {
            const std::uint32_t half = half_at(r, h);
            for (std::uint32_t i = 0; i < 5; i++) {
                d.push_back({half + 4 * i, entry_time(r, h, i), 4});
                d.push_back({half + 0x14 + i, entry_icon(r, h, i), 1});
                const std::string name = entry_name(r, h, i);
                for (std::uint32_t k = 0; k < 4; k++) {
                    d.push_back({half + 0x19 + 4 * i + k, k < name.size() ? std::uint8_t(name[k]) : 0u, 1});
                }
            }
        }
    }
    return d;
}

} // namespace kravel_test::records_view_data
