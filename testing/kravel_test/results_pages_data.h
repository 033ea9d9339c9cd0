// The game data the results pages after a race draw from, for a synthetic ROM: every
// colour-index picture of page 1 of screens 3 and 4, of page 2 of screen 3 and of the title menu
// uniform in a palette colour of its own (kravel_test::uniform_pictures), one car picture and one
// car-name picture per car and a place label per place through the game's tables, the grey
// race-number pictures (uniform intensities, race cell 0 brighter than the other cells), the
// place marker's rows, the time and points formats in the times' font and its second descriptor,
// the row steps, the car view's viewport, and a one-part car model per car (an F3D list of one
// lit triangle, also its second pass) with its palette and scale.
#pragma once

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "kravel_test/race_times_data.h"
#include "kravel_test/rom_builder.h"
#include "kravel_test/uniform_pictures.h"

namespace kravel_test::results_pages_data {

using uniform_pictures::Picture;

// Colour n (1 to 63) in RGBA 5551: each channel one of the 5-bit levels 0, 10, 20 and 31, so
// that every two colours differ by at least 10 levels in a channel.
inline constexpr std::uint16_t colour(int n) {
    constexpr std::uint16_t levels[4] = {0, 10, 20, 31};
    return std::uint16_t(levels[(n >> 4) & 3] << 11 | levels[(n >> 2) & 3] << 6 | levels[n & 3] << 1 | 1);
}

// 4-bit pictures of the pages at the game's addresses; the numbers are their colours.
inline constexpr Picture ci4(std::uint32_t pixels, std::uint32_t palette, std::uint16_t w, std::uint16_t h, int n) {
    return {pixels, palette, w, h, 4, 1, colour(n)};
}
inline constexpr Picture background = ci4(0x80363DC8, 0x80363E50, 16, 16, 1);
inline constexpr Picture heading = ci4(0x80360AB8, 0x80360D28, 112, 11, 2);
inline constexpr Picture grid_box = ci4(0x80361AC8, 0x80361D28, 48, 25, 3);
inline constexpr Picture place_marker = ci4(0x80361858, 0x80361900, 32, 10, 4);
inline constexpr Picture lower_left = ci4(0x80365ED0, 0x80366688, 96, 41, 5);     // record 1
inline constexpr Picture lower_middle = ci4(0x803666B0, 0x80366728, 16, 14, 6);   // record 2
inline constexpr Picture series_title = ci4(0x80360FF8, 0x80361230, 160, 7, 7);   // record 3, game types 3 and 4
inline constexpr Picture screen_4_title = ci4(0x80364628, 0x803649A0, 160, 11, 8);   // record 0
inline constexpr Picture screen_4_options = ci4(0x803624C8, 0x80362B10, 160, 20, 9);   // record 5
inline constexpr Picture screen_3_title = ci4(0x80364DC8, 0x803651F8, 112, 19, 10);
inline constexpr Picture screen_3_label = ci4(0x80367040, 0x80367138, 80, 6, 11);     // record 4
inline constexpr Picture screen_3_options = ci4(0x80360358, 0x803609A0, 160, 20, 12);
inline constexpr Picture screen_3_header = ci4(0x80365610, 0x80365BB8, 160, 18, 13);   // record 6
inline constexpr Picture screen_3_sub_header = ci4(0x80365220, 0x803655E8, 96, 20, 14);   // record 7
inline constexpr Picture screen_3_mark = ci4(0x80360F28, 0x80360FD0, 64, 5, 15);      // record 8
inline constexpr Picture time_panel = ci4(0x80366750, 0x80367018, 112, 40, 16);
inline constexpr Picture standings_title = ci4(0x803631A8, 0x80363648, 112, 21, 17);   // record 0
inline constexpr Picture standings_label = ci4(0x80367160, 0x80367258, 80, 6, 18);     // record 4
inline constexpr Picture standings_options = ci4(0x80362B38, 0x80363180, 160, 20, 19);   // record 5
inline constexpr Picture entry_note = ci4(0x80360E20, 0x80360F00, 48, 9, 20);          // record 10
inline constexpr Picture first_standing = ci4(0x80361258, 0x803612F0, 32, 9, 21);
inline constexpr Picture arrow_none = ci4(0x803619F8, 0x80361AA0, 32, 10, 22);
inline constexpr Picture arrow_up = ci4(0x80361D40, 0x80361DE8, 32, 10, 23);
inline constexpr Picture arrow_down = ci4(0x80361928, 0x803619D0, 32, 10, 24);
inline constexpr Picture points_header = ci4(0x8035FF68, 0x80360240, 144, 10, 25);
inline constexpr Picture names_header = ci4(0x8035FCB8, 0x8035FF40, 128, 10, 26);
inline constexpr Picture points_row = ci4(0x80360D50, 0x80360DF8, 32, 10, 27);
inline constexpr Picture points_separator = ci4(0x80364C28, 0x80364C80, 32, 5, 28);
inline constexpr Picture player_bar = ci4(0x80365BE0, 0x80365EA8, 128, 11, 29);
// The title menu's (as the front end's title-menu tests place them).
inline constexpr Picture title_background{0x80373408, 0x80384C10, 320, 224, 8, 1, colour(30)};
inline constexpr Picture title_list_panel = ci4(0x80386C60, 0x803872E8, 208, 16, 31);
inline constexpr Picture title_list_frame = ci4(0x80384E18, 0x80385648, 144, 29, 32);
// Per car (0 to 9) and per place (0 to 7), in the free end of the asset area: the car pictures
// (8-bit, 40 x 25), the car names (4-bit, 128 x 8) and the place labels (4-bit, 32 x 9).
inline constexpr Picture car_picture(std::uint32_t m) {
    return {0x80387400 + 0x600 * m, 0x80387400 + 0x600 * m + 0x400, 40, 25, 8, 1, colour(33 + int(m))};
}
inline constexpr Picture car_name(std::uint32_t m) {
    return ci4(0x8038B000 + 0x240 * m, 0x8038B000 + 0x240 * m + 0x200, 128, 8, 43 + int(m));
}
inline constexpr Picture place_label(std::uint32_t i) {
    return ci4(0x8038C700 + 0xC0 * i, 0x8038C700 + 0xC0 * i + 0xA0, 32, 9, 53 + int(i));
}

// The grey picture (intensity 4-bit, 144 x 112) and the race-number strip (192 x 31, cells of
// 37 columns): uniform intensities, race cell 0 at its own.
inline constexpr std::uint32_t grey_picture = 0x80356AD8, race_numbers = 0x80358A60;
inline constexpr std::uint8_t grey_intensity = 15, race_cell_0_intensity = 8, other_cells_intensity = 4;

// Table entries.
inline constexpr std::uint32_t place_label_pixels = 0x8008EAF0, place_label_palettes = 0x8008EB10;
inline constexpr std::uint32_t car_pixels = 0x8008EEB0, car_palettes = 0x8008EED8;
inline constexpr std::uint32_t name_pixels = 0x8008EF60, name_palettes = 0x8008EF88;
inline constexpr std::uint32_t marker_rows = 0x8008EB58;
inline constexpr std::uint16_t marker_row(std::uint32_t place) { return std::uint16_t(40 + 19 * (place - 1)); }

// The car view: its viewport (a 170-pixel square centred at (215, 115)), the model tables and
// each car's list, vertices and the models' palette, at the end of the asset area.
inline constexpr std::uint32_t viewport = 0x8008EAE0;
inline constexpr std::uint32_t model_parts = 0x80098618, model_palettes = 0x8008F820, part_lists = 0x8008F728,
                               second_pass_lists = 0x8008F700;
inline constexpr std::uint32_t model_scales[4] = {0x800971D0, 0x800971D4, 0x800971D8, 0x800971DC};
inline constexpr std::uint32_t model_palette = 0x8038D000;
inline constexpr std::uint32_t model_list(std::uint32_t m) { return 0x8038D200 + 0x80 * m; }
inline constexpr std::uint32_t model_vertices(std::uint32_t m) { return model_list(m) + 0x20; }

// Every picture above.
inline std::vector<Picture> pictures() {
    std::vector<Picture> all = {background, heading, grid_box, place_marker, lower_left, lower_middle, series_title,
                                screen_4_title, screen_4_options, screen_3_title, screen_3_label, screen_3_options,
                                screen_3_header, screen_3_sub_header, screen_3_mark, time_panel, standings_title,
                                standings_label, standings_options, entry_note, first_standing, arrow_none, arrow_up,
                                arrow_down, points_header, names_header, points_row, points_separator, player_bar,
                                title_background, title_list_panel, title_list_frame};
    for (std::uint32_t m = 0; m < 10; m++) all.push_back(car_picture(m));
    for (std::uint32_t m = 0; m < 10; m++) all.push_back(car_name(m));
    for (std::uint32_t i = 0; i < 8; i++) all.push_back(place_label(i));
    return all;
}

inline std::uint32_t texel_bytes(const Picture& p) {
    return p.bits == 4 ? (std::uint32_t(p.width) * p.height + 1) / 2 : std::uint32_t(p.width) * p.height;
}

// Throws when two pictures' texels or the palette entries they show overlap, or two pictures share
// a colour. (Some of the game's 16-colour palettes run into the next picture's texels.)
inline void check_apart(const std::vector<Picture>& all) {
    struct Span {
        std::uint32_t from, to;
    };
    std::vector<Span> spans;
    for (const Picture& p : all) {
        spans.push_back({p.pixels, p.pixels + texel_bytes(p)});
        spans.push_back({p.palette + 2u * p.index, p.palette + 2u * p.index + 2});
    }
    for (std::size_t i = 0; i < spans.size(); i++) {
        for (std::size_t j = i + 1; j < spans.size(); j++) {
            if (spans[i].from < spans[j].to && spans[j].from < spans[i].to) {
                throw std::logic_error("results_pages_data: pictures overlap at " + std::to_string(spans[j].from));
            }
        }
    }
    for (std::size_t i = 0; i < all.size(); i++) {
        for (std::size_t j = i + 1; j < all.size(); j++) {
            if (all[i].colour == all[j].colour) throw std::logic_error("results_pages_data: two pictures of one colour");
        }
    }
}

// The pictures: every palette cleared, then the texels, then each palette's entry.
inline void place_pictures(RomBuilder& rom, const std::vector<Picture>& all) {
    check_apart(all);
    for (const Picture& p : all) {
        const std::uint32_t size = p.bits == 4 ? 32 : 512;
        rom.at_offset(uniform_pictures::asset_offset(p.palette, size), std::vector<std::uint8_t>(size, 0));
    }
    for (const Picture& p : all) {
        const std::uint8_t texel = p.bits == 4 ? std::uint8_t(p.index << 4 | p.index) : p.index;
        rom.at_offset(uniform_pictures::asset_offset(p.pixels, texel_bytes(p)), std::vector<std::uint8_t>(texel_bytes(p), texel));
    }
    for (const Picture& p : all) {
        rom.at_offset(uniform_pictures::asset_offset(p.palette + 2u * p.index, 2),
                      {std::uint8_t(p.colour >> 8), std::uint8_t(p.colour)});
    }
}

inline void place(RomBuilder& rom) {
    place_pictures(rom, pictures());
    for (std::uint32_t m = 0; m < 10; m++) {
        rom.word(car_pixels + 4 * m, car_picture(m).pixels).word(car_palettes + 4 * m, car_picture(m).palette);
        rom.word(name_pixels + 4 * m, car_name(m).pixels).word(name_palettes + 4 * m, car_name(m).palette);
    }
    for (std::uint32_t i = 0; i < 8; i++) {
        rom.word(place_label_pixels + 4 * i, place_label(i).pixels).word(place_label_palettes + 4 * i, place_label(i).palette);
        rom.half(marker_rows + 2 * i, marker_row(i + 1));
    }
    // The grey pictures, two texels a byte.
    const auto intensity = [&](std::uint32_t address, std::uint32_t width, std::uint32_t height, auto level_of_column) {
        std::vector<std::uint8_t> texels(width * height / 2);
        for (std::uint32_t y = 0; y < height; y++) {
            for (std::uint32_t x = 0; x < width; x += 2) {
                texels[(y * width + x) / 2] = std::uint8_t(level_of_column(x) << 4 | level_of_column(x + 1));
            }
        }
        rom.at_offset(uniform_pictures::asset_offset(address, std::uint32_t(texels.size())), texels);
    };
    intensity(grey_picture, 144, 112, [](std::uint32_t) { return grey_intensity; });
    intensity(race_numbers, 192, 31, [](std::uint32_t x) { return x < 37 ? race_cell_0_intensity : other_cells_intensity; });

    // Text: the race time's font as the times' font, the formats in its glyphs, the row steps.
    rom.word(0x8008C5F0, race_times_data::font_chars).word(0x8008C5F4, race_times_data::font_glyphs);
    const auto text = [&](std::uint32_t at, const std::string& s) {
        std::vector<std::uint8_t> bytes(s.begin(), s.end());
        bytes.push_back(0);
        rom.bytes(at, bytes);
    };
    const std::string time = "%d'%02d\"%03d", none = "-'--\"---";
    text(0x80097330, none);
    text(0x8009733C, time);
    text(0x8009734C, time);
    text(0x8009735C, none);
    text(0x80097368, time);
    text(0x80097384, "%d");
    text(0x8009738C, "%d");
    const auto dbl = [&](std::uint32_t at, double v) {
        const std::uint64_t b = std::bit_cast<std::uint64_t>(v);
        rom.word(at, std::uint32_t(b >> 32)).word(at + 4, std::uint32_t(b));
    };
    dbl(0x800973A0, 1.1875);   // a row of 19 pixels
    dbl(0x800973A8, 0.125);
    dbl(0x800973B0, 1.1875);
    dbl(0x800973B8, 0.125);

    // The car view.
    const std::int16_t vp[8] = {85 * 4, 85 * 4, 0x1FF, 0, 215 * 4, 115 * 4, 0x1FF, 0};
    for (std::uint32_t i = 0; i < 8; i++) rom.half(viewport + 2 * i, std::uint16_t(vp[i]));
    for (std::uint32_t s : model_scales) rom.word(s, std::bit_cast<std::uint32_t>(1.0f));
    std::vector<std::uint8_t> palette(512, 0xFF);
    rom.at_offset(uniform_pictures::asset_offset(model_palette, 512), palette);
    for (std::uint32_t m = 0; m < 10; m++) {
        rom.byte(model_parts + 2 * m, std::uint8_t(m)).byte(model_parts + 2 * m + 1, 1);   // part m alone
        for (std::uint32_t v = 0; v < 6; v++) rom.word(model_palettes + 24 * m + 4 * v, model_palette);
        rom.word(part_lists + 4 * m, model_list(m)).word(second_pass_lists + 4 * m, model_list(m));
        // A small triangle above the model's origin, lit from its normal (0, 127, 0), in the
        // shade colour (F3D: G_SETCOMBINE shade in both cycles, G_VTX of 3 vertices, G_TRI1 of
        // vertices 0, 1, 2, G_ENDDL).
        const std::uint32_t vertices = model_vertices(m);
        const std::uint32_t list[8] = {0xFCFFFFFF, 0xFFFE793C, 0x04200030, vertices, 0xBF000000, 0x00000A14, 0xB8000000, 0};
        std::vector<std::uint8_t> bytes(0x20, 0);
        for (std::uint32_t w = 0; w < 8; w++) {
            for (std::uint32_t i = 0; i < 4; i++) bytes[4 * w + i] = std::uint8_t(list[w] >> (24 - 8 * i));
        }
        rom.at_offset(uniform_pictures::asset_offset(model_list(m), 0x20), bytes);
        const std::int16_t corners[3][3] = {{-6, 8, 0}, {6, 8, 0}, {0, 18, 0}};
        std::vector<std::uint8_t> vtx(48, 0);
        for (std::uint32_t v = 0; v < 3; v++) {
            for (std::uint32_t c = 0; c < 3; c++) {
                vtx[16 * v + 2 * c] = std::uint8_t(std::uint16_t(corners[v][c]) >> 8);
                vtx[16 * v + 2 * c + 1] = std::uint8_t(corners[v][c]);
            }
            vtx[16 * v + 13] = 127;   // the normal (0, 127, 0)
            vtx[16 * v + 15] = 255;
        }
        rom.at_offset(uniform_pictures::asset_offset(vertices, 48), vtx);
    }
}

} // namespace kravel_test::results_pages_data
