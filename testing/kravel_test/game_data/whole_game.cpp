#include "kravel_test/game_data/whole_game.h"

#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "kravel_test/audio.h"
#include "kravel_test/course_fixture.h"
#include "kravel_test/dejavu_glyphs.h"
#include "kravel_test/drawing_data.h"
#include "kravel_test/front_end_data.h"
#include "kravel_test/game_doubles.h"
#include "kravel_test/mode4_data.h"
#include "kravel_test/pictures.h"
#include "kravel_test/race_course.h"
#include "kravel_test/race_data.h"
#include "kravel_test/race_times_data.h"
#include "kravel_test/rdram.h"
#include "kravel_test/records_view_data.h"
#include "kravel_test/scene_data.h"
#include "kravel_test/subscreen_data.h"
#include "kravel_test/uniform_pictures.h"

namespace kravel_test::game_data {

// Segment 7's block ends where the race segment's ROM begins: the segment loads copy it whole.
static_assert(front_end_data::asset_rom_end == doubles::asset_rom_offset + doubles::asset_size);
static_assert(front_end_data::asset_rom_end <= course::race_segment_rom);

WholeGame whole_game_rom(std::uint64_t crc_pair, std::uint8_t unwritten) {
    Writer w(crc_pair, whole_game_size);
    // Boot: the values the boot and the frame loop read first (the save's default option word B
    // with every entry of the entry selection open), and the game's sound data.
    w.write("values", "boot", [](RomBuilder& rom) { rom.with_boot_data().word(0x80092D4C, default_option_b); });
    w.write_image("values", "audio library tables",
                  [](std::vector<std::uint8_t>& image) { audio::game_sound::place(image, whole_game_effects); },
                  {
                      {music_bank, music_samples, "bank file", "music instruments"},
                      {music_samples, sequence_bank, "samples", "music instruments"},
                      {sequence_bank, effect_bank, "sequence bank", "music"},
                      {effect_bank, effect_samples, "bank file", "sound effects"},
                      {effect_samples, std::uint32_t(whole_game_size), "samples", "sound effects"},
                  });
    // What the renderer needs: microcode 7 at the addresses the frame driver's tasks name (its
    // rows are the test build's, kravel_test::drawing_data), the NTSC VI mode the boot picks and
    // the RCP set-up's static lists.
    {
        namespace drawing = drawing_data;
        w.write("microcode", "microcode 7 text and data", [](RomBuilder& rom) {
            for (std::uint32_t i = 0; i < drawing::microcode_text_size / 4; i++) {
                rom.word(drawing::microcode_text + 4 * i, drawing::microcode_word(0, i));
            }
            for (std::uint32_t i = 0; i < drawing::microcode_data_size / 4; i++) {
                rom.word(drawing::microcode_data + 4 * i, drawing::microcode_word(1, i));
            }
        });
        w.write("VI mode", "NTSC low resolution (LAN1)", [](RomBuilder& rom) {
            for (std::uint32_t i = 0; i < 20; i++) rom.word(drawing::vi_mode + 4 * i, drawing::ntsc_lan1[i]);
        });
        w.write("display lists", "RCP set-up's static lists", [](RomBuilder& rom) {
            for (std::uint32_t list : drawing::static_lists) rom.word(list, 0xB8000000).word(list + 4, 0);
        });
    }
    // Modes 0 and 9: the start-up screens and the title menu, with the sprite drawer's formats
    // and the race times' screens.
    w.write("values", "start-up screens and title menu", [](RomBuilder& rom) { front_end_data::place(rom); });
    // The two title images in segment 1 (the asset block the segment loads copy to the asset
    // area), written by the kit's picture writer in the area and copied from there.
    {
        Rdram area;
        for (const TitleImage& t : title_images) {
            const std::uint32_t pixels = asset_area + t.pixels, palette = asset_area + t.palette;
            const pictures::Image image{0x80700000, pixels, palette, t.width, t.height, t.width, t.tile_height, 0, 0, t.bits};
            pictures::place_quadrant_image(area, image);
            // A band of palette entries 5 to 8 in the last tile, so that each image shows eight
            // colours of its own however its tile seams are filtered.
            for (std::uint32_t y = t.height - 16u; y < t.height - 8u; y++) {
                for (std::uint32_t x = 0; x < t.width; x++) {
                    const std::uint8_t index = std::uint8_t(5 + 4 * x / t.width);
                    const std::uint32_t at = y * t.width + x;
                    if (t.bits == 8) {
                        area.b(pixels + at) = index;
                    } else {
                        std::uint8_t& pair = area.b(pixels + at / 2);
                        pair = (at & 1) ? std::uint8_t((pair & 0xF0) | index) : std::uint8_t((pair & 0x0F) | (index << 4));
                    }
                }
            }
            const std::uint32_t pixel_bytes = std::uint32_t(t.width) * t.height * std::uint32_t(t.bits) / 8;
            const std::uint32_t palette_bytes = 2u << t.bits;
            const std::string name = t.bits == 4 ? "title image 0 (CI4)" : "title image 1 (CI8)";
            w.write("image", name + " texels", [&](RomBuilder& rom) {
                rom.at_offset(front_end_data::asset_rom + t.pixels, area.bytes(pixels, pixel_bytes));
            });
            w.write("palette", name + " RGBA 5551", [&](RomBuilder& rom) {
                rom.at_offset(front_end_data::asset_rom + t.palette, area.bytes(palette, palette_bytes));
            });
        }
    }
    // The text printer's texel formats, and the texels of the notice font's letters and the race
    // times' font's digits and marks in the asset block: 8 x 8 RGBA 5551 glyphs rasterised from
    // DejaVu Sans Mono, opaque white on transparent black.
    w.write("values", "text printer's texel formats", [](RomBuilder& rom) {
        for (std::uint32_t i = 0; i < 10; i++) {
            rom.word(pictures::format_table + 12 * i, std::bit_cast<std::uint32_t>(pictures::texel_formats[i].bytes))
                .word(pictures::format_table + 12 * i + 4, pictures::texel_formats[i].format)
                .word(pictures::format_table + 12 * i + 8, pictures::texel_formats[i].size);
        }
    });
    // The printer's advance: each glyph's width (the game's texts set none of their own).
    w.write("values", "text printer's advance", [](RomBuilder& rom) { rom.word(0x8008C910, 0xFFFFFFFF); });
    {
        const auto glyphs = [&](const std::string& what, std::uint32_t count, auto character, auto texels) {
            for (std::uint32_t g = 0; g < count; g++) {
                const char c = character(g);
                w.write("image", what + " glyph '" + std::string(1, c) + "' (RGBA 5551)", [&](RomBuilder& rom) {
                    const dejavu::Cell cell = dejavu::glyph(c);
                    std::vector<std::uint8_t> bytes;
                    for (std::uint32_t y = 0; y < 8; y++) {
                        for (std::uint32_t x = 0; x < 8; x++) {
                            const bool on = cell[y] & (0x80 >> x);
                            bytes.push_back(on ? 0xFF : 0x00);
                            bytes.push_back(on ? 0xFF : 0x00);
                        }
                    }
                    rom.at_offset(front_end_data::asset_rom + (texels(g) - asset_area), bytes);
                });
            }
        };
        glyphs("notice font", 10, [](std::uint32_t g) { return char('A' + g); }, front_end_data::letter_texels);
        glyphs("race times' font", race_times_data::glyph_count, [](std::uint32_t g) { return race_times_data::glyphs[g]; },
               race_times_data::glyph_texels);
    }
    // The start-up screens' sprite lines' texels: the rows the two records read, in the asset block.
    w.write("image", "start-up sprite lines' texels (RGBA 5551)", [](RomBuilder& rom) {
        namespace data = front_end_data;
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t t = 0; t < data::sprite_rows; t++) {
            for (std::uint32_t s = 0; s < data::sprite_row; s++) {
                bytes.push_back(std::uint8_t(data::sprite_texel(s, t) >> 8));
                bytes.push_back(std::uint8_t(data::sprite_texel(s, t)));
            }
        }
        rom.at_offset(data::asset_rom + (data::sprite_texels - asset_area), bytes);
    });
    // The title menu's pictures: its background, magenta in its upper half and in six bands of
    // other colours below (the screen then shows eight colours or more), the list's frame and its
    // panel, each of one colour.
    {
        namespace uniform = uniform_pictures;
        w.write("image", "title menu's background (CI8)", [](RomBuilder& rom) {
            uniform::place_bands(rom, {0x80373408, 0x80384C10, 320, 224, 8, 1, uniform::magenta},
                                 {{0, 1, uniform::magenta}, {112, 2, uniform::red}, {131, 3, uniform::green},
                                  {150, 4, uniform::blue}, {169, 5, uniform::yellow}, {188, 6, uniform::cyan},
                                  {207, 7, uniform::white}});
        });
        const std::pair<const char*, uniform::Picture> pictures[] = {
            {"title menu's list frame (CI4)", {0x80384E18, 0x80385648, 144, 29, 4, 1, uniform::green}},
            {"title menu's list panel (CI4)", {0x80386C60, 0x803872E8, 208, 16, 4, 1, uniform::white}},
        };
        for (const auto& picture : pictures) {
            w.write("image", picture.first, [&](RomBuilder& rom) { uniform::place(rom, picture.second); });
        }
        // The labels of the six options (the selected one is drawn inside the frame) and the
        // arrows, at rest and in their two animation frames, each of a colour of its own. The
        // arrows' palettes end where the next image begins: one entry written.
        for (std::uint32_t option = 0; option < 6; option++) {
            const Label& l = title_menu_labels[option];
            w.write("image", "title menu's label of option " + std::to_string(option) + " (CI4)",
                    [&](RomBuilder& rom) { uniform::place(rom, {l.pixels, l.palette, 112, 15, 4, 1, l.colour}); });
        }
        const std::pair<const char*, uniform::Picture> arrows[] = {
            {"title menu's arrow at rest (CI4)", {0x80385670, 0x803856B8, 16, 8, 4, 1, title_menu_arrow}},
            {"title menu's arrow, first frame (CI4)", {0x803856D0, 0x80385718, 16, 8, 4, 1, uniform::cyan}},
            {"title menu's arrow, second frame (CI4)", {0x80385730, 0x80385778, 16, 8, 4, 1, uniform::cyan}},
        };
        for (const auto& arrow : arrows) {
            w.write("image", arrow.first,
                    [&](RomBuilder& rom) { uniform::place_bands(rom, arrow.second, {{0, 1, arrow.second.colour}}); });
        }
    }
    // Mode 4: the entry selection and the departing models (course 0's hand-over words come with
    // the course).
    w.write("values", "entry selection", [](RomBuilder& rom) { mode4_data::place(rom, {0, 1, 2, 3, 4, 5}); });
    // The course selection's first flags (modules 1, 2 and 5 of sub-states 1 to 3): its set-up
    // requested (which opens the entries the save's option word B names), the pak step's first
    // frame and its phase 1.
    w.write("values", "course selection's first flags",
            [](RomBuilder& rom) { rom.byte(0x8008F0F4, 1).byte(0x8008F100, 1).byte(0x8008F090, 1); });
    // The pictures the mode draws under every screen of its first flow: the top-right image, the
    // bar along the bottom (its 16 x 23 texture in segment 1) with its end image, and sub-state
    // 0's two titles, each in two bands of its own colours (the departing scene then shows eight
    // colours or more before its fade); and the entry selection's.
    {
        namespace uniform = uniform_pictures;
        const std::pair<const char*, std::pair<uniform::Picture, std::vector<uniform::Band>>> pictures[] = {
            {"mode 4's top-right image (CI8)",
             {{0x8039AE10, 0x8039BC18, 128, 28, 8, 1, 0}, {{0, 1, uniform::red}, {14, 2, uniform::green}}}},
            {"mode 4's bar end image (CI4)",
             {{0x803A7030, 0x803A7650, 80, 39, 4, 1, 0}, {{0, 1, uniform::blue}, {20, 2, uniform::yellow}}}},
            {"mode 4's bar texture (CI4)",
             {{asset_area + 0xA1A8, asset_area + 0xA268, 16, 23, 4, 1, 0}, {{0, 1, uniform::white}}}},
            {"mode 4's first title (CI8)",
             {{0x80396240, 0x80396BB0, 56, 43, 8, 1, 0}, {{0, 1, uniform::cyan}, {22, 2, uniform::white}}}},
            {"mode 4's second title (CI8)",
             {{0x80396C18, 0x80396FE0, 96, 10, 8, 1, 0}, {{0, 1, uniform::magenta}, {5, 2, uniform::yellow}}}},
        };
        for (const auto& picture : pictures) {
            const uniform::Picture& shape = picture.second.first;
            const std::vector<uniform::Band>& bands = picture.second.second;
            w.write("image", picture.first, [&](RomBuilder& rom) { uniform::place_bands(rom, shape, bands); });
        }
        // The entry selection's ten images (its set-up's descriptors), each of one colour.
        const uniform::Picture selection[10] = {
            {0x803993F0, 0x80399F98, 96, 31, 8, 1, uniform::white},  {0x8039A010, 0x8039A7F8, 144, 14, 8, 1, uniform::cyan},
            {0x803A2968, 0x803A3810, 96, 78, 4, 1, uniform::blue},   {0x8039E688, 0x8039E7A8, 80, 7, 4, 1, uniform::yellow},
            {0x8039E7D0, 0x8039E810, 16, 7, 4, 1, uniform::red},     {0x80395F10, 0x803960A8, 80, 10, 4, 1, uniform::green},
            {0x803A0900, 0x803A0AA8, 64, 13, 4, 1, uniform::magenta}, {0x8039FC60, 0x803A08E8, 128, 50, 4, 1, uniform::green},
            {0x80395CA0, 0x80395EE8, 96, 12, 4, 1, uniform::yellow}, {0x80399310, 0x803993D8, 64, 4, 4, 1, uniform::red},
        };
        for (std::uint32_t n = 0; n < 10; n++) {
            w.write("image", "mode 4's entry selection image " + std::to_string(n), [&](RomBuilder& rom) {
                uniform::place_bands(rom, selection[n], {{0, selection[n].index, selection[n].colour}});
            });
        }
        // The strip's icons of the ten entries (40 x 25, CI8 of a 16-entry palette), where the
        // entry selection's values point.
        const std::uint16_t icon_colours[7] = {uniform::red,    uniform::green,   uniform::blue, uniform::yellow,
                                               uniform::cyan,   uniform::magenta, uniform::white};
        for (std::uint32_t e = 0; e < 10; e++) {
            w.write("image", "mode 4's strip icon " + std::to_string(e) + " (CI8)", [&](RomBuilder& rom) {
                uniform::place_bands(rom, {mode4_data::icon_pixels(e), mode4_data::icon_palette(e), 40, 25, 8, 1, 0},
                                     {{0, 1, icon_colours[e % 7]}});
            });
        }
    }
    // Mode 4's records view (the title menu's option 5, sub-state 5): the screen's own data (its
    // first flags, floats, colours, the entry list's places and formats, its times in the race
    // timer's format); its icon tables are the entry selection's, its records the save's.
    // Its banner and exit label (the exit label is the sub-screen menu's exit line too), each of
    // one colour.
    w.write("values", "records view", [](RomBuilder& rom) {
        for (const RomDatum& d : records_view_data::screen_values(race_timer_format, race_timer_format, race_timer_format)) {
            if (d.width == 1) rom.byte(d.address, std::uint8_t(d.value));
            if (d.width == 2) rom.half(d.address, std::uint16_t(d.value));
            if (d.width == 4) rom.word(d.address, d.value);
        }
    });
    w.write("image", "records view's banner (CI4)",
            [](RomBuilder& rom) { uniform_pictures::place(rom, records_banner); });
    w.write("image", "records view's exit label (CI4)",
            [](RomBuilder& rom) { uniform_pictures::place(rom, records_exit_label); });
    // The font of its times and names (0x8008C31C): the race times' digits and marks and the
    // letters A to Z, 8 x 8 glyphs side by side in one RGBA 5551 texture in the asset block
    // (rasterised from DejaVu Sans Mono, opaque white on transparent black), each glyph wrapping
    // within its own 8 x 8 texels as the race times' do.
    w.write("values", "records view's font (characters, glyphs, texture record)", [](RomBuilder& rom) {
        const std::string chars = records_font_chars();
        rom.word(records_font, records_font_characters).word(records_font + 4, records_font_glyphs);
        for (std::uint32_t i = 0; i <= chars.size(); i++) {
            rom.byte(records_font_characters + i, i < chars.size() ? std::uint8_t(chars[i]) : 0);
        }
        for (std::uint32_t i = 0; i < chars.size(); i++) {
            const std::uint32_t glyph = records_font_glyphs + 12 * i;
            rom.word(glyph, records_font_texture).half(glyph + 4, std::uint16_t(8 * i)).half(glyph + 6, 0);
            rom.half(glyph + 8, 8).half(glyph + 10, 8);
        }
        rom.word(records_font_texture, records_font_texels).word(records_font_texture + 4, 0);
        rom.half(records_font_texture + 8, std::uint16_t(8 * chars.size())).half(records_font_texture + 10, 8);
        rom.fill(records_font_texture + 12, 8, [](std::uint32_t) { return 0; });
        rom.fill(records_font_texture + 20, 4, [](std::uint32_t) { return 0; });
    });
    w.write("image", "records view's font texture (RGBA 5551)", [](RomBuilder& rom) {
        const std::string chars = records_font_chars();
        const std::uint32_t width = 8 * std::uint32_t(chars.size());
        std::vector<std::uint8_t> bytes(2 * width * 8, 0);
        for (std::uint32_t i = 0; i < chars.size(); i++) {
            const dejavu::Cell cell = dejavu::glyph(chars[i]);
            for (std::uint32_t y = 0; y < 8; y++) {
                for (std::uint32_t x = 0; x < 8; x++) {
                    if (!(cell[y] & (0x80 >> x))) continue;
                    bytes[2 * (y * width + 8 * i + x)] = 0xFF;
                    bytes[2 * (y * width + 8 * i + x) + 1] = 0xFF;
                }
            }
        }
        rom.at_offset(front_end_data::asset_rom + (records_font_texels - asset_area), bytes);
    });
    // The gameplay sub-screen menu (the title menu's option 4, sub-state 4): its first flags and
    // the fade-out's music ramp.
    w.write("values", "sub-screen menu", [](RomBuilder& rom) { subscreen_data::place(rom); });
    // The race: course 0, the ring the title menu's entry selection starts at, as its segment
    // (its geometry and section tables), the race's tables, the HUD's sprites and the 3D scenes'
    // constants (0x80097130 holds the fixture's start matrix); then courses 1 to 5, each its own
    // ring as its own segment with its own race tables and the course map's frame.
    const auto geometry = [](const Course& c) {
        return Region{c.segment_rom, c.segment_rom + course::segment_bytes(c.ring), "course",
                      "course " + std::to_string(c.ring.course) + "'s geometry and section tables"};
    };
    w.write("values", "race tables", [&](RomBuilder& rom) { race_data::place_tables(rom, courses[0].ring); }, {geometry(courses[0])});
    for (std::uint32_t n = 1; n < 6; n++) {
        const Course& c = courses[n];
        w.write("values", "course " + std::to_string(n) + "'s race tables", [&](RomBuilder& rom) {
            // Its best laps are the save's (the race times' tables and the EEPROM's).
            course::place_race_course(rom, c.ring, c.segment_rom, c.tables, false);
            const std::uint32_t frame = race_data::map_frame(n);
            rom.word(frame, race_data::sprite_texture).half(frame + 8, 16).half(frame + 10, 16);
        }, {geometry(c)});
    }
    // The laps of each course's races whose game type takes the course's count (the time trial
    // of the title menu's third option among them): two.
    w.write("values", "courses' laps", [](RomBuilder& rom) {
        for (std::uint32_t c = 0; c < 6; c++) rom.byte(0x8008B46C + c, 2);
    });
    // Each course's road: the ring's faces, read back from its geometry as the race loads it, in
    // a display list of the course's colour (vertex colours through the combiner's shade, as the
    // vehicles' list combines, with the lighting that their surface word turns on cleared for the
    // faces and set again after them; the primitive and environment colours, which later draws
    // take as they find them, are left as they were), listed as an area entry of kind 0 in the
    // area that every node's cell names (the scenery's group A, whose head's 0.5 scale takes
    // course units to camera units). The course-object rebuild takes the same list as 40-byte
    // entries: the entry's first 40 bytes past its model word are zero (no callback) and the word
    // after them ends the list.
    for (const Course& c : courses) {
        const course::Layout layout = course::layout_of(c.ring, course::race_segment_area);
        const std::uint32_t faces = 2 * c.ring.count;
        const std::vector<std::uint8_t>& image = w.image();
        const std::size_t vertices = c.segment_rom + (layout.vertices() - course::race_segment_area);
        const std::string name = "course " + std::to_string(c.ring.course) + "'s ";
        w.write("display list", name + "road (F3D)", [&](RomBuilder& rom) {
            std::uint32_t at = c.road_list;
            const auto put = [&](std::uint32_t w0, std::uint32_t w1) {
                rom.word(at, w0).word(at + 4, w1);
                at += 8;
            };
            put(0xE7000000, 0);
            put(0xB6000000, 0x00020000);   // G_LIGHTING off
            put(0xFCFFFFFF, 0xFFFE793C);   // G_CC_SHADE, both cycles
            for (std::uint32_t f = 0; f < faces; f += 2) {
                put(0x04000000 | 5u << 20 | 6 * 16, c.road_vertices + 16 * 3 * f);
                put(0xBF000000, 0x00000A14);
                put(0xBF000000, 0x001E2832);
            }
            put(0xB7000000, 0x00020000);   // G_LIGHTING on
            put(0xB8000000, 0);
            for (std::uint32_t v = 0; v < 3 * faces; v++) {
                std::vector<std::uint8_t> vertex(16, 0);
                for (std::size_t i = 0; i < 6; i++) vertex[i] = image[vertices + 6 * v + i];
                for (std::size_t i = 0; i < 4; i++) vertex[12 + i] = std::uint8_t(c.road_rgba >> (24 - 8 * i));
                rom.bytes(c.road_vertices + 16 * v, vertex);
            }
        });
        w.write("values", name + "area list: the road", [&](RomBuilder& rom) {
            rom.word(c.road_area_list, c.road_list);
            rom.fill(c.road_area_list + 4, 40, [](std::uint32_t) { return 0; });
        });
    }
    // The 3D cameras' parameters: the aspect and far plane that each camera's initialiser copies,
    // and those the race's views give their cameras (the scale, the chase camera's aspect, course
    // 0's far plane and the second camera's aspect, each for one player and for two). Left zero,
    // the race's projection was one of NaNs and none of its models showed.
    w.write("values", "3D cameras' aspect, scale and far planes", [](RomBuilder& rom) {
        scene_data::f32(rom, 0x80097188, scene_data::camera_aspect);
        scene_data::f32(rom, 0x8009718C, scene_data::camera_far);
        scene_data::f32(rom, 0x80096AB0, 1.0f);
        scene_data::f32(rom, 0x80096AB4, 1.5f);
        scene_data::f32(rom, 0x80096AB8, -5.5f);
        for (std::uint32_t at : {0x80096ABCu, 0x80096AC0u, 0x80096AC4u, 0x80096AC8u, 0x80096ACCu}) {
            scene_data::f32(rom, at, scene_data::camera_aspect);
        }
        for (std::uint32_t c = 0; c < 6; c++) scene_data::f32(rom, 0x8008B47C + 4 * c, scene_data::camera_far);
    });
    // The camera rigs' constants (the kit's camera set: ids, the chase camera's up and steps, the
    // behaviours' factors), but for what the race data and the constants above write already:
    // the SDK's trigonometry, the start matrix, the backdrop's lists, the cull distance, the
    // aspect and far plane. Left zero, the chase camera's up was (0, 0, 0) and its view NaNs.
    w.write("values", "camera rigs' constants", [](RomBuilder& rom) {
        const auto written = [](std::uint32_t a) {
            return (a >= 0x80098960 && a < 0x800989A4) || (a >= 0x80098CC0 && a < 0x80098D28) || a == 0x80098D90 ||
                   (a >= 0x80097130 && a < 0x80097170) || (a >= 0x80081F80 && a < 0x80081FA0) || a == 0x800951B4 ||
                   a == 0x80097188 || a == 0x8009718C;
        };
        for (const race_course::Word& k : race_course::camera_constants()) {
            if (!written(k.address)) rom.word(k.address, k.value);
        }
    });
    // The save's defaults: the record tables' base times (list A, the lap tables, from 60 s; list
    // B, the race tables, from 4 min; 5 s more each rank), ids 1 to 5 with their names, and where
    // each list lies in the EEPROM (list A of table t from block 3 + 10 t, list B five blocks on)
    // and in the image.
    w.write("values", "save defaults", [](RomBuilder& rom) {
        static constexpr const char* names[5] = {"ZED", "KAI", "MOE", "ROX", "VIC"};
        for (std::uint32_t t = 0; t < 6; t++) {
            rom.word(0x800987BC + 4 * t, 60000000 + 1000000 * t);
            rom.word(0x800987D4 + 4 * t, 240000000 + 1000000 * t);
            for (std::uint32_t k = 0; k < 5; k++) rom.byte(0x800987EC + 5 * t + k, std::uint8_t(1 + k));
            rom.byte(0x80098820 + t, std::uint8_t(3 + 10 * t));
            rom.byte(0x80098828 + t, std::uint8_t(8 + 10 * t));
            rom.byte(0x80098830 + t, std::uint8_t(20 * t));
            rom.byte(0x80098838 + t, std::uint8_t(20 * t + 10));
        }
        for (std::uint32_t i = 0; i < 5; i++) {
            for (std::uint32_t c = 0; c < 4; c++) rom.byte(0x8009880C + 4 * i + c, c < 3 ? std::uint8_t(names[i][c]) : 0);
        }
    });
    // The music fades of the race's end (after the finish, and the attract runs' ends): 1 s.
    w.write("values", "race end's music fades", [](RomBuilder& rom) {
        for (std::uint32_t i = 0; i < 4; i++) rom.word(0x80096A2C + 4 * i, std::bit_cast<std::uint32_t>(1.0f));
    });
    // Mode 6: the fade-outs of the race times' pages (0.1 s), the music ramp's offset 0.0.
    w.write("values", "race times' fades and music ramp", [](RomBuilder& rom) {
        for (std::uint32_t i = 0; i < 5; i++) rom.word(0x800973C0 + 4 * i, std::bit_cast<std::uint32_t>(0.1f));
        rom.word(0x80097398, 0).word(0x8009739C, 0);
    });
    // The race timer's font (the race times' glyphs) and its one-line format, minutes'seconds"
    // milliseconds; the HUD's other texts stay empty.
    w.write("values", "race timer's font and format", [](RomBuilder& rom) {
        rom.word(0x8008C8CC, race_times_data::font_chars).word(0x8008C8D0, race_times_data::font_glyphs);
        const std::string format = race_timer_format;
        for (std::uint32_t i = 0; i <= format.size(); i++) rom.byte(0x80096BE4 + i, i < format.size() ? std::uint8_t(format[i]) : 0);
    });
    // The rest of the globals whose first values come with the data image: zero.
    const auto rest = [&](const char* what, std::uint32_t from, std::uint32_t to) {
        w.write_rest("values", what, RomBuilder::offset_of(from), RomBuilder::offset_of(to), 0);
    };
    rest("audio manager's counters", 0x8007F550, 0x8007F564);
    // The front end's fonts and sprite records whole (glyphs of 12 bytes, texture records of 24).
    rest("notice font's glyphs and texture records", front_end_data::font_glyphs, front_end_data::font_textures + 24 * 10);
    rest("race times' font glyphs and texture records", race_times_data::font_glyphs,
         race_times_data::font_textures + 24 * race_times_data::glyph_count);
    rest("start-up sprite lines and their texture record", front_end_data::sprite_texture, front_end_data::sprite_line_1 + 12);
    rest("segment bases and frame driver's words", 0x8008B840, 0x8008B860);
    rest("start-up screens' globals", 0x8008EA78, 0x8008EAA0);
    rest("boot options, VI and PI set-up, audio globals pointer", 0x80092DE0, 0x80092E48);
    rest("fade and envelope counters, title menu's selection", 0x8008F274, 0x8008F2A0);
    rest("title menu's globals", 0x8008EAA0, 0x8008EAC8);
    rest("entry selection's flags", 0x8008EF04, 0x8008EF1C);
    rest("records view's globals", 0x8008F130, 0x8008F1BC);
    rest("sub-screen menu's globals", 0x8008F240, 0x8008F264);
    rest("save's globals", 0x80092D40, 0x80092D58);
    // The name entry's letters, length and choice (none entered, the first letter chosen) and
    // the front end's entry flags.
    rest("name entry's state", 0x8008EDD4, 0x8008EDDC);
    rest("name entry's choice", 0x8008EE24, 0x8008EE2C);
    rest("front end's entry flags", 0x8008EAD0, 0x8008EADC);
    rest("front end's screen flags and frame counter", 0x8008EB30, 0x8008EB48);
    rest("race's end timer", 0x8008B20C, 0x8008B210);
    // The race HUD's texts, formats and factors (empty strings: the HUD prints no text) and the
    // fonts it names (no glyphs).
    rest("race HUD's texts, formats and factors", 0x80096BA0, 0x80096E80);
    rest("race ticker's texts and formats", 0x80095500, 0x800955A0);
    rest("race ticker's course values", 0x80082120, 0x8008214C);
    for (std::uint32_t font : {0x80082B40u, 0x8008BEBCu, 0x8008C540u, 0x8008C5F0u, 0x8008C8CCu, 0x8008C8D4u}) {
        rest("race HUD's fonts", font, font + 8);
    }
    // The segment below the default one that no course takes: empty.
    w.write("values", "empty segment 6", [](RomBuilder& rom) { rom.word(0x8008B220 + 8 * 6, 0).word(0x8008B220 + 8 * 6 + 4, 0); });
    if (unwritten != 0) w.fill_unwritten(unwritten);
    return {w.image(), w.manifest()};
}

WholeGame whole_game_rom_with_move_off_limit(std::uint64_t crc_pair, double limit) {
    WholeGame game = whole_game_rom(crc_pair);
    const std::uint32_t at = RomBuilder::offset_of(0x80097700);
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(limit);
    for (int i = 0; i < 8; i++) game.image[at + i] = std::uint8_t(bits >> (56 - 8 * i));
    return game;
}

WholeGame whole_game_rom_with_song_count(std::uint64_t crc_pair, std::int16_t count) {
    WholeGame game = whole_game_rom(crc_pair);
    game.image[sequence_bank + 2] = std::uint8_t(std::uint16_t(count) >> 8);
    game.image[sequence_bank + 3] = std::uint8_t(count);
    return game;
}

} // namespace kravel_test::game_data
