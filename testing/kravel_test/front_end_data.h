// The game data the start-up screens and the title menu read, for synthetic RDRAM and ROM images:
// the boot values of their globals, the two sprite records, the notice strings (one letter each)
// and a font of those letters, the Controller Pak identifiers, the segment table, the two sound
// ramp durations and the segment-1 source; and the asset block that the segment loads copy to
// 0x80330800 (the title images of segment 1 and the title menu's images lie in it).
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "kravel_test/race_times_data.h"
#include "kravel_test/rom_builder.h"
#include "kravel_test/sprite_data.h"

namespace kravel_test::front_end_data {

inline constexpr std::uint32_t sprite_line_0 = 0x8008EA60, sprite_line_1 = 0x8008EA6C;
inline constexpr std::int16_t sprite_dx = 4, sprite_dy = 6;   // the records' width and height (+8, +10)
// The sprite lines' texture record (format 0, RGBA 5551, 64 texels a line) and its texels, in the
// asset block (the pak check's default segment load copies it to the asset area before the lines
// are drawn): diagonal stripes of eight opaque colours over the rows the records' 4 x 6 reads.
inline constexpr std::uint32_t sprite_texture = 0x8008EA40, sprite_texels = 0x80331000;
inline constexpr std::uint32_t sprite_row = 64, sprite_rows = 6;
inline constexpr std::uint16_t sprite_colours[8] = {0xF801, 0x07C1, 0x003F, 0xFFC1, 0xF83F, 0x07FF, 0xFFFF, 0x8421};
inline constexpr std::uint16_t sprite_texel(std::uint32_t s, std::uint32_t t) { return sprite_colours[(s + t) % 8]; }
inline constexpr std::uint32_t segment_index = 0x80082150, segment_table = 0x80082154;
inline constexpr std::uint32_t segment_index_value = 2, segment_number = 0x17;   // the word the title loads
// The ROM's asset block (kravel_test::doubles::asset_rom_offset, asset_size): the game's segment
// table names it as the default segment 7 and as the title's segment.
inline constexpr std::uint32_t rom_segments = 0x8008B220, asset_rom = 0x00110000, asset_rom_end = 0x00190000;
inline constexpr std::uint32_t idle_ramp = 0x80097310, confirm_ramp = 0x80097314;
inline constexpr float idle_ramp_seconds = 1.5f, confirm_ramp_seconds = 0.25f;
inline constexpr std::uint32_t font = 0x8008BC38;
inline constexpr std::uint32_t font_chars = 0x8008BD00, font_glyphs = 0x8008BD10, font_textures = 0x8008BE00;
// The letter of each notice string is drawn from its own texels: glyph_texels + 0x100 x letter index
// (in the asset block, which the default segment load copies to the asset area).
inline constexpr std::uint32_t glyph_texels = 0x8038F000;
inline constexpr std::uint32_t notice_strings[10] = {0x80097250, 0x80097254, 0x80097258, 0x8009725C, 0x80097264,
                                                     0x8009726C, 0x80097274, 0x8009727C, 0x80097288, 0x80097294};
inline constexpr std::uint8_t notice_counters[10] = {9, 10, 11, 41, 42, 43, 51, 52, 53, 54};

inline std::vector<RomDatum> values() {
    std::vector<RomDatum> d = {
        {0x8008EA7C, 3, 1},        // start-up phase: the Controller Pak check
        {0x8008EA88, 1, 1},        // the first title image's set-up pending
        {0x8008EAB4, 1, 1},        // the title menu's set-up pending
        {0x8008EABC, 1, 1},        // the title menu's input on
        {0x8008B840, 0x80330800, 4},   // segment 1: the asset area
        {sprite_line_0, sprite_texture, 4},
        {sprite_line_1, sprite_texture, 4},
        {sprite_texture, sprite_texels, 4},
        {sprite_texture + 8, sprite_row, 2},
        {sprite_line_0 + 8, std::uint32_t(std::uint16_t(sprite_dx)), 2},
        {sprite_line_0 + 10, std::uint32_t(std::uint16_t(sprite_dy)), 2},
        {sprite_line_1 + 8, std::uint32_t(std::uint16_t(sprite_dx)), 2},
        {sprite_line_1 + 10, std::uint32_t(std::uint16_t(sprite_dy)), 2},
        {segment_index, segment_index_value, 4},
        {segment_table + 4 * segment_index_value, segment_number, 4},
        {rom_segments + 8 * 7, asset_rom, 4},
        {rom_segments + 8 * 7 + 4, asset_rom_end, 4},
        {rom_segments + 8 * segment_number, asset_rom, 4},
        {rom_segments + 8 * segment_number + 4, asset_rom_end, 4},
        {0x8008FAE4, 0x4E424F45, 4},   // game code
        {0x8008FAE8, 0x3031, 2},       // company code
        {font, font_chars, 4},
        {font + 4, font_glyphs, 4},
    };
    d.push_back({font_chars + 10, 0, 1});   // the font's characters end
    const auto as_word = [](float f) {
        std::uint32_t u;
        static_assert(sizeof u == sizeof f);
        __builtin_memcpy(&u, &f, sizeof u);
        return u;
    };
    d.push_back({idle_ramp, as_word(idle_ramp_seconds), 4});
    d.push_back({confirm_ramp, as_word(confirm_ramp_seconds), 4});
    for (std::uint32_t i = 0; i < 10; i++) {
        d.push_back({notice_strings[i], std::uint32_t('A' + i), 1});   // "A", "B", ... with their NULs
        d.push_back({notice_strings[i] + 1, 0, 1});
        d.push_back({font_chars + i, std::uint32_t('A' + i), 1});
        const std::uint32_t glyph = font_glyphs + 12 * i, texture = font_textures + 24 * i;
        d.push_back({glyph, texture, 4});
        d.push_back({glyph + 8, 8, 2});    // 8 x 8
        d.push_back({glyph + 10, 8, 2});
        d.push_back({texture, glyph_texels + 0x100 * i, 4});
        d.push_back({texture + 8, 8, 2});
    }
    for (const RomDatum& x : race_times_data::values()) d.push_back(x);   // the screens after a race
    for (const RomDatum& x : sprite_data::values()) d.push_back(x);       // the sprite drawer's formats
    return d;
}

// The letter texels of notice string i.
inline std::uint32_t letter_texels(std::uint32_t i) { return glyph_texels + 0x100 * i; }

inline void place(RomBuilder& rom) {
    for (const RomDatum& d : values()) {
        if (d.width == 1) rom.byte(d.address, std::uint8_t(d.value));
        if (d.width == 2) rom.half(d.address, std::uint16_t(d.value));
        if (d.width == 4) rom.word(d.address, d.value);
    }
}

// What a run from the title menu through a race into game mode 6 reads besides: the save's
// signature, the base time of class 0's race 0 (60 s), a 0.1 s fade-out after page 0, the music
// ramp's offset 0.0 and race 0's records, which the race does not beat.
inline void place_after_race(RomBuilder& rom) {
    rom.word(0x80092D44, 0x80098850);
    rom.bytes(0x80098850, {'B', 'R', 'N', 'D', 'S', 'A', 'V', 'E'});
    rom.word(0x800973E0, 60000000);
    rom.word(0x800973C4, std::bit_cast<std::uint32_t>(0.1f));
    rom.word(0x80097398, 0);
    rom.word(0x8009739C, 0);
    for (std::uint32_t i = 0; i < 5; i++) {
        rom.word(0x8008B4B0 + 4 * i, 1000 + i);
        rom.word(0x8008B4B0 + 48 + 4 * i, 2000 + i);
    }
}

} // namespace kravel_test::front_end_data
