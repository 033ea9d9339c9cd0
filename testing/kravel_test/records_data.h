// The game data game mode 4's record selection reads, for synthetic RDRAM and ROM images: the
// module's first flags (re-initialise, closing fade idle), the image, cursor and dimming colours,
// the record number table (one ROM record for key 0 and course 3), ROM record 1 and its data
// block's ROM range (entry 8 of the ROM-range table), the details' pointer tables, the time's
// format and font (the front end's), the brightness factor and divisor, the model's viewport and vectors.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "kravel_test/front_end_data.h"
#include "kravel_test/rom_builder.h"

namespace kravel_test::records_data {

inline constexpr std::uint8_t image_colour[4] = {200, 180, 160, 255}, cursor_colour[4] = {100, 200, 50, 255},
                              dim_colour[4] = {0, 0, 0, 128};
inline constexpr std::uint32_t record_numbers = 0x800974F0;   // s8[6 x key + course]
inline constexpr std::uint32_t rom_records = 0x80096B50;
// ROM record 1: course 3, entry 4, variant 1, 1'23"456789, key 0.
inline constexpr std::uint8_t rom_course = 3, rom_entry = 4, rom_variant = 1;
inline constexpr std::uint32_t rom_time = 83456789;
inline constexpr std::uint32_t block_start = 0x00140000, block_size = 0x60;   // ROM offsets
inline std::uint8_t block_byte(std::uint32_t i) { return std::uint8_t(0x5A ^ (i * 7)); }
inline constexpr char time_format[] = "%d:%02d.%03d";
inline constexpr std::uint32_t format_at = 0x80097504, font = 0x8008C31C;
inline constexpr double phase_factor = 6.283185307179586, phase_divisor = 90.0;
inline constexpr std::uint32_t viewport = 0x8008ED50;
inline constexpr std::int16_t viewport_words[8] = {400, 320, 511, 0, 860, 520, 511, 0};
inline std::uint32_t course_name(std::uint32_t c) { return 0x803B0000 + 0x400 * c; }   // at 0x8008ED08 + 4c
inline std::uint32_t course_icon(std::uint32_t c) { return 0x803B4000 + 0x400 * c; }   // at 0x8008F09C + 4c
inline std::uint32_t course_palette(std::uint32_t c) { return 0x803B8000 + 0x200 * c; }   // at 0x8008F0B4 + 4c

// `cell` in the record number table's cell of key 0, course 3.
inline std::vector<RomDatum> values(std::int8_t cell = 1) {
    std::vector<RomDatum> d = {
        {0x8008ED64, 1, 1},   // re-initialise on the first entry
        {0x8008ED6C, 1, 1},   // no closing fade
        {record_numbers + 3, std::uint8_t(cell), 1},
        {rom_records + 0, std::uint32_t(rom_course) << 24 | std::uint32_t(rom_entry) << 16 | std::uint32_t(rom_variant) << 8, 4},
        {rom_records + 4, rom_time, 4},
        {rom_records + 8, 0, 4},
        {0x8008B260, block_start, 4},
        {0x8008B264, block_start + block_size, 4},
        {0x80097550, std::uint32_t(std::bit_cast<std::uint64_t>(phase_factor) >> 32), 4},
        {0x80097554, std::uint32_t(std::bit_cast<std::uint64_t>(phase_factor)), 4},
        {0x80097558, std::uint32_t(std::bit_cast<std::uint64_t>(phase_divisor) >> 32), 4},
        {0x8009755C, std::uint32_t(std::bit_cast<std::uint64_t>(phase_divisor)), 4},
        {font, front_end_data::font_chars, 4},   // the front end's letters
        {font + 4, front_end_data::font_glyphs, 4},
    };
    for (std::uint32_t i = 0; i < 4; i++) {
        d.push_back({0x8008ED60 + i, image_colour[i], 1});
        d.push_back({0x8008ED80 + i, cursor_colour[i], 1});
        d.push_back({0x8008ED84 + i, dim_colour[i], 1});
    }
    for (std::uint32_t i = 0; i < sizeof time_format; i++) d.push_back({format_at + i, std::uint8_t(time_format[i]), 1});
    for (std::uint32_t i = 0; i < 8; i++) d.push_back({viewport + 2 * i, std::uint16_t(viewport_words[i]), 2});
    const float vectors[6] = {0.0f, -2.0f, 0.0f, 0.0f, 200.0f, 0.0f};
    for (std::uint32_t i = 0; i < 6; i++) d.push_back({0x8008ED8C + 4 * i, std::bit_cast<std::uint32_t>(vectors[i]), 4});
    for (std::uint32_t c = 0; c < 6; c++) {
        d.push_back({0x8008ED08 + 4 * c, course_name(c), 4});
        d.push_back({0x8008F09C + 4 * c, course_icon(c), 4});
        d.push_back({0x8008F0B4 + 4 * c, course_palette(c), 4});
    }
    return d;
}

// The data at its game addresses and the data block at its ROM range.
inline void place(RomBuilder& rom, std::int8_t cell = 1) {
    for (const RomDatum& d : values(cell)) {
        if (d.width == 1) rom.byte(d.address, std::uint8_t(d.value));
        if (d.width == 2) rom.half(d.address, std::uint16_t(d.value));
        if (d.width == 4) rom.word(d.address, d.value);
    }
    std::vector<std::uint8_t> block(block_size);
    for (std::uint32_t i = 0; i < block_size; i++) block[i] = block_byte(i);
    rom.at_offset(block_start, block);
}

} // namespace kravel_test::records_data
