// The synthetic ROM of the whole game's path (boot, start-up screens, title menu, the entry
// selection, a race, the race times and the name entry), composed from the kit's data writers,
// with the manifest of what lies where.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kravel_test/course_fixture.h"
#include "kravel_test/game_data/manifest.h"
#include "kravel_test/game_data/writer.h"
#include "kravel_test/race_times_data.h"
#include "kravel_test/uniform_pictures.h"

namespace kravel_test::game_data {

inline constexpr std::size_t whole_game_size = 0x800000;   // 8 MB

// Where the sound data lies (ROM offsets).
inline constexpr std::uint32_t music_bank = 0x49FAD0, music_samples = 0x4A30F0, sequence_bank = 0x57B330,
                               effect_bank = 0x5A0490, effect_samples = 0x5A2840;
// The effects the race's and the mode 4 screens' cues name (0 to 42).
inline constexpr int whole_game_effects = 43;

// The title images of game mode 0: segment 1 offsets of their texels and palettes.
inline constexpr std::uint32_t asset_area = 0x80330800;   // segment 1's base
struct TitleImage {
    std::uint32_t pixels, palette;
    std::uint16_t width, height, tile_height;
    int bits;
};
inline constexpr TitleImage title_images[2] = {{0xA288, 0xC090, 192, 80, 20, 4}, {0xC0B8, 0x10680, 248, 72, 8, 8}};

// The title menu's labels of options 0 to 5 (112 x 15, CI4; the selected option's is drawn at
// (54, 196)), each of one colour of its own (RGBA 5551), and its arrows' colour at rest (drawn at
// x 99, y 181 and 213).
struct Label {
    std::uint32_t pixels, palette;
    std::uint16_t colour;
};
inline constexpr Label title_menu_labels[6] = {
    {0x80385E80, 0x803861D0, 0xF801}, {0x80385B08, 0x80385E58, 0x003F}, {0x80385790, 0x80385AE0, 0xFFC1},
    {0x803861F8, 0x80386548, 0x07FF}, {0x80386570, 0x803868C0, 0xF83F}, {0x803868E8, 0x80386C38, 0x8421},
};
inline constexpr std::uint16_t title_menu_arrow = 0x003F;

// Course 0's road: its display list, vertices and area list (game data), and its colour, RGBA.
inline constexpr std::uint32_t road_list = 0x800BA100, road_vertices = 0x800BA300, road_area_list = 0x800BA900;
inline constexpr std::uint32_t road_rgba = 0x0000FFFF;

// The six courses the entry selection offers (0 to 5; the title menu starts it at course 0): each
// a ring of its own size (course::Variant's ring_side and ring_cell), as segment `course` from
// ROM `segment_rom` on, with a road of its own colour. Course 0's tables are the race tables'
// (course::race_tables); each other course has a block of game data of its own from
// course_block(c): its course points, control records' numbers, node cells, start set-ups, area
// table, and its road's area list, display list and vertices.
struct Course {
    course::Variant ring;   // area_list: its road's area list
    std::uint32_t segment_rom;
    course::RaceTables tables;
    std::uint32_t road_list, road_vertices, road_area_list, road_rgba;
};
inline constexpr course::Variant with_area_list(course::Variant v, std::uint32_t list) {
    v.area_list = list;
    return v;
}
inline constexpr std::uint32_t course_block(std::uint32_t c) { return 0x800BB000 + 0x1000 * (c - 1); }
inline constexpr Course course_of(std::uint32_t c, std::uint32_t side, float cell, std::uint32_t rgba) {
    const std::uint32_t b = course_block(c);
    return {{c, 4 * (side - 1), {}, b, b + 0x100, b + 0x140, 1000.0, 100.0f, false, side, cell,
             course::course_zero_model_list, b + 0x1C0},
            0x1C0000 + 0x30000 * (c - 1), {b + 0x180, b + 0x1A0, b + 0x1B0, b + 0x1B4}, b + 0x200, b + 0x500, b + 0x1C0, rgba};
}
inline constexpr Course courses[6] = {
    {with_area_list(course::course_zero, road_area_list), course::race_segment_rom, course::race_tables, road_list,
     road_vertices, road_area_list, road_rgba},
    course_of(1, 6, 30.0f, 0xFF8000FF),
    course_of(2, 4, 40.0f, 0x00FF80FF),
    course_of(3, 4, 30.0f, 0xFF0080FF),
    course_of(4, 5, 40.0f, 0x8000FFFF),
    course_of(5, 4, 35.0f, 0xFFC000FF),
};
// The race timer's one-line format (0x80096BE4), minutes'seconds"milliseconds; the records
// view's times at rest take it too.
inline constexpr char race_timer_format[] = "%d'%02d\"%03d";

// Mode 4's records view (sub-state 5): its banner (144 x 18 at (92, 37)) and exit label (80 x 12
// at (120, 180)), CI4, each of one colour; and the font of its times and names, the descriptor at
// 0x8008C31C with its characters (the race times' digits and marks, then A to Z), one glyph of
// 8 x 8 each (at s = 8 x its index) in one texture record of RGBA 5551 texels.
inline constexpr uniform_pictures::Picture records_banner = {0x80355BD8, 0x803560F0, 144, 18, 4, 1, uniform_pictures::yellow};
inline constexpr uniform_pictures::Picture records_exit_label = {0x8034CB58, 0x8034CD40, 80, 12, 4, 1, uniform_pictures::cyan};
inline constexpr std::uint32_t records_font = 0x8008C31C, records_font_characters = 0x8008C324,
                               records_font_glyphs = 0x8008C34C, records_font_texture = 0x8008C520,
                               records_font_texels = 0x80391000;
inline std::string records_font_chars() {
    std::string chars = race_times_data::glyphs;
    for (char c = 'A'; c <= 'Z'; c++) chars += c;
    return chars;
}

// The default option word B of the save (0x80092D4C): all six entries of the entry selection
// available (bits 26 to 31, their count 6 in bits 23 to 25).
inline constexpr std::uint32_t default_option_b = 0xFF000000;

struct WholeGame {
    std::vector<std::uint8_t> image;
    Manifest manifest;
};

// The image, with the header of `crc_pair`'s release; every byte from ROM 0x1000 on that no
// writer wrote is `unwritten`.
WholeGame whole_game_rom(std::uint64_t crc_pair, std::uint8_t unwritten = 0);

// The same image with another f64 at 0x80097700, the depth below which game mode 4's departing
// models keep moving off (the scene closes past 200.0, so at 200.0 or less it never does).
WholeGame whole_game_rom_with_move_off_limit(std::uint64_t crc_pair, double limit);

// The same image with the sequence bank's song count (s16 at +2) set to `count`: a music request
// of a song at or past it is not taken.
WholeGame whole_game_rom_with_song_count(std::uint64_t crc_pair, std::int16_t count);

} // namespace kravel_test::game_data
