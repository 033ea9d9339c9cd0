// The game-data writer: the manifest of a synthetic ROM refuses writes that meet, and the whole
// game's image holds the table's data where the game reads it (the boot's copy for game
// addresses, the segment table for loaded data, ROM offsets for the sound).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kravel_test/course_fixture.h"
#include "kravel_test/front_end_data.h"
#include "kravel_test/game_data/whole_game.h"
#include "kravel_test/race_times_data.h"
#include "kravel_test/sprite_data.h"

namespace game_data_test {

using kravel_test::RomBuilder;
using namespace kravel_test::game_data;

constexpr std::uint64_t crc_pair = 0x0123456789ABCDEFull;

std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST(GameDataManifest, RefusesRangesThatMeetOneEnteredBefore) {
    struct Case {
        std::uint32_t begin, end;
        bool refused;
    };
    // Against [0x2000, 0x2010).
    const Case cases[] = {
        {0x1FF0, 0x2000, false},   // just below
        {0x2010, 0x2020, false},   // just above
        {0x1FFF, 0x2001, true},    // over its first byte
        {0x200F, 0x2011, true},    // over its last byte
        {0x2004, 0x2008, true},    // inside
        {0x1000, 0x3000, true},    // around
        {0x2000, 0x2010, true},    // the same
    };
    for (const Case& c : cases) {
        Manifest m;
        m.enter(0x2000, 0x2010, "values", "first");
        m.enter(0x4000, 0x4004, "values", "far");
        const std::string message = refusal([&] { m.enter(c.begin, c.end, "image", "second"); });
        EXPECT_EQ(!message.empty(), c.refused) << std::hex << c.begin << "-" << c.end;
        EXPECT_EQ(m.entries().size(), c.refused ? 2u : 3u);
    }
    Manifest m;
    m.enter(0x2000, 0x2010, "values", "first");
    EXPECT_EQ(refusal([&] { m.enter(0x200C, 0x2014, "image", "second"); }),
              "ROM 0x0000200C-0x00002014 (N64 0x8000140C) (image: second) overlaps "
              "ROM 0x00002000-0x00002010 (N64 0x80001400) (values: first)");
    EXPECT_FALSE(refusal([&] { m.enter(0x3000, 0x3000, "image", "empty"); }).empty());
}

TEST(GameDataWriter, EntersEveryByteAStepWritesZerosIncludedAndRefusesAWriteOverAnother) {
    Writer w(crc_pair, 0x102000);
    // Zeros over a zeroed image are written bytes too.
    w.write("values", "zeros", [](RomBuilder& rom) { rom.word(0x80001000, 0).half(0x80001006, 0); });
    w.write("values", "formats", [](RomBuilder& rom) { kravel_test::sprite_data::place(rom); });
    const Manifest& m = w.manifest();
    ASSERT_NE(m.at(RomBuilder::offset_of(0x80001000)), nullptr);
    EXPECT_EQ(m.at(RomBuilder::offset_of(0x80001000))->end, RomBuilder::offset_of(0x80001004));
    EXPECT_EQ(m.at(RomBuilder::offset_of(0x80001004)), nullptr);
    EXPECT_EQ(m.at(RomBuilder::offset_of(0x80001006))->what, "zeros");
    const Entry* formats = m.at(RomBuilder::offset_of(kravel_test::sprite_data::format_table));
    ASSERT_NE(formats, nullptr);
    EXPECT_EQ(formats->end - formats->begin, 120u) << "ten 12-byte entries in one run";

    // The rest of a block: only the bytes no step wrote, entered under their own name.
    w.write_rest("values", "rest", RomBuilder::offset_of(0x80001000), RomBuilder::offset_of(0x80001008), 0x11);
    EXPECT_EQ(w.image()[RomBuilder::offset_of(0x80001003)], 0);
    EXPECT_EQ(w.image()[RomBuilder::offset_of(0x80001004)], 0x11);
    EXPECT_EQ(w.image()[RomBuilder::offset_of(0x80001005)], 0x11);
    EXPECT_EQ(w.image()[RomBuilder::offset_of(0x80001006)], 0);
    EXPECT_EQ(m.at(RomBuilder::offset_of(0x80001004))->what, "rest");
    EXPECT_EQ(m.at(RomBuilder::offset_of(0x80001007))->what, "zeros");

    // Two writers of the same table meet, even with the same bytes; the image keeps the first.
    const std::vector<std::uint8_t> before = w.image();
    const std::string message = refusal([&] {
        w.write("values", "race tables", [](RomBuilder& rom) { kravel_test::sprite_data::place(rom); });
    });
    EXPECT_NE(message.find("(values: race tables) overlaps"), std::string::npos) << message;
    EXPECT_NE(message.find("(values: formats)"), std::string::npos) << message;
    EXPECT_EQ(w.image(), before);
}

std::uint32_t word_at(const std::vector<std::uint8_t>& image, std::uint32_t offset) {
    return std::uint32_t(image.at(offset)) << 24 | std::uint32_t(image.at(offset + 1)) << 16 |
           std::uint32_t(image.at(offset + 2)) << 8 | image.at(offset + 3);
}
// A game address as the boot's copy of the code and data reads it.
std::uint32_t game_word(const std::vector<std::uint8_t>& image, std::uint32_t address) {
    return word_at(image, RomBuilder::offset_of(address));
}

TEST(WholeGameRom, HoldsTheTablesDataWhereTheGameReadsIt) {
    const WholeGame g = whole_game_rom(crc_pair);
    const std::vector<std::uint8_t>& rom = g.image;
    ASSERT_EQ(rom.size(), 0x800000u);
    EXPECT_EQ(word_at(rom, 0), 0x80371240u);
    EXPECT_EQ(word_at(rom, 0x10), 0x01234567u);

    // Boot: the save's signature and defaults, the frame loop's first values.
    EXPECT_EQ(game_word(rom, 0x80092D44), 0x80098900u);
    EXPECT_EQ(game_word(rom, 0x80098900), 0x42524E44u);   // "BRND"
    EXPECT_EQ(rom[RomBuilder::offset_of(0x80092E10)], 1);
    // Modes 0 and 9: the start-up phase, segment 1's base, segment 7 from the segment table.
    EXPECT_EQ(rom[RomBuilder::offset_of(0x8008EA7C)], 3);
    EXPECT_EQ(game_word(rom, 0x8008B840), 0x80330800u);
    EXPECT_EQ(game_word(rom, 0x8008B220 + 8 * 7), 0x00110000u);
    EXPECT_EQ(game_word(rom, 0x8008B220 + 8 * 7 + 4), 0x00190000u);
    // The title images through segment 1 (loaded from segment 7's ROM range to its base):
    // image 0's first texel index 1 (high nibble) and palette entry 1 red; image 1's last texel 4.
    const std::uint32_t segment_1 = game_word(rom, 0x8008B220 + 8 * 7);
    EXPECT_EQ(rom[segment_1 + 0xA288] >> 4, 1);
    EXPECT_EQ(word_at(rom, segment_1 + 0xC090) & 0xFFFF, 0xF801u);
    EXPECT_EQ(rom[segment_1 + 0xC0B8 + 248 * 72 - 1], 4);
    EXPECT_EQ(g.manifest.at(segment_1 + 0x10680 + 511)->what, "title image 1 (CI8) RGBA 5551");
    EXPECT_EQ(g.manifest.at(segment_1 + 0x10680 + 512), nullptr);
    // Mode 4: the departing scene's move-off limit, 300.0 as an f64; its top-right image through
    // segment 7 (texel index 1, palette entry 1 red) and the bar's end image, the highest of its
    // frame pictures, in the manifest.
    EXPECT_EQ(game_word(rom, 0x80097700), 0x4072C000u);
    EXPECT_EQ(rom[segment_1 + (0x8039AE10 - 0x80330800)], 1);
    EXPECT_EQ(word_at(rom, segment_1 + (0x8039BC18 - 0x80330800)) & 0xFFFF, 0xF801u);
    EXPECT_EQ(g.manifest.at(segment_1 + (0x803A7030 - 0x80330800))->what, "mode 4's bar end image (CI4)");
    // The race: course 0's descriptor names its nodes in the segment area; node 0, read through
    // the segment table's ROM range, links back to node 15 and on to node 1.
    const std::uint32_t course = 0;
    const std::uint32_t segment_rom = game_word(rom, 0x8008B220 + 8 * course);
    EXPECT_EQ(segment_rom, kravel_test::course::race_segment_rom);
    const std::uint32_t nodes = game_word(rom, 0x8008B308 + 20 * course + 4);
    ASSERT_GE(nodes, 0x80330800u);
    const std::uint32_t node0 = segment_rom + (nodes - 0x80330800);
    EXPECT_EQ(word_at(rom, node0 + 52), 0x000F0001u);
    // Its section tables, inside the segment where the race set-up looks: node 15 is section 15,
    // measured from node 15's forward plane (plane 1).
    EXPECT_EQ(rom[segment_rom + (0x803573C0 - 0x80330800) + 15], 15);
    EXPECT_EQ(word_at(rom, segment_rom + (0x80357284 - 0x80330800) + 4 * 15), 0x000F0100u);
    EXPECT_EQ(game_word(rom, 0x8008B220 + 8 * course + 4) - segment_rom, 0x803573D0u - 0x80330800u);
    // The start matrix on the ring: the identity.
    for (std::uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(game_word(rom, 0x80097130 + 4 * i), i % 5 == 0 ? 0x3F800000u : 0u) << i;
    }
    // The draw objects' part lists of both sets name the one list, which sets the combiner's
    // shade colour and ends after its triangle; the part scales are 1.0.
    for (std::uint32_t table : {0x8008F728u, 0x8008F7A4u}) {
        for (std::uint32_t r : {0u, 30u}) EXPECT_EQ(game_word(rom, table + 4 * r), 0x800BA000u) << std::hex << table << " " << r;
    }
    EXPECT_EQ(game_word(rom, 0x800BA000), 0xFCFFFFFFu);
    EXPECT_EQ(game_word(rom, 0x800BA004), 0xFFFE793Cu);
    EXPECT_EQ(game_word(rom, 0x800BA008), 0x04400050u);
    EXPECT_EQ(game_word(rom, 0x800BA00C), 0x800BA030u);
    EXPECT_EQ(game_word(rom, 0x800BA01C), 0x001E0A28u);       // the fin: vertices 3, 1, 4
    EXPECT_EQ(game_word(rom, 0x800BA028), 0xB8000000u);
    EXPECT_EQ(game_word(rom, 0x800BA030 + 16 * 1), 0x00000012u);       // vertex 1: (0, 18, 0)
    EXPECT_EQ(game_word(rom, 0x800BA030 + 16 * 1 + 12), 0x00007FFFu);  // its normal (0, 0, 127), alpha 255
    EXPECT_EQ(game_word(rom, 0x800BA030 + 16 * 4), 0x00000008u);       // vertex 4: (0, 8, 8)
    EXPECT_EQ(game_word(rom, 0x800BA030 + 16 * 4 + 4), 0x00080000u);
    // The cameras: 4:3 for the initialiser and the race's chase camera, course 0's far plane, the
    // chase camera's up (0, 1, 0).
    EXPECT_EQ(game_word(rom, 0x80097188), 0x3FAAAAABu);
    EXPECT_EQ(game_word(rom, 0x80096AC0), 0x3FAAAAABu);
    EXPECT_EQ(game_word(rom, 0x8008B47C), 0x45C80000u);
    EXPECT_EQ(game_word(rom, 0x80095204), 0x3F800000u);
    for (std::uint32_t s = 0x800971D0; s <= 0x800971DC; s += 4) EXPECT_EQ(game_word(rom, s), 0x3F800000u) << std::hex << s;
    // Sound: the music bank file's revision, at its ROM offset.
    EXPECT_EQ(word_at(rom, music_bank) >> 16, 0x4231u);

    // The manifest names them.
    ASSERT_NE(g.manifest.at(music_bank), nullptr);
    EXPECT_EQ(g.manifest.at(music_bank)->kind, "bank file");
    EXPECT_EQ(g.manifest.at(effect_bank)->what, "sound effects");
    EXPECT_EQ(g.manifest.at(RomBuilder::offset_of(0x80092D44))->what, "boot");
    EXPECT_EQ(g.manifest.at(RomBuilder::offset_of(0x80097700))->what, "entry selection");
    EXPECT_EQ(g.manifest.at(node0)->what, "course 0's geometry and section tables");
}

// Each of the six courses as the race set-up and the entry selection read it by course index:
// its segment's ROM range, its nodes (the count its ring closes with, checked by check_rom.py),
// the last node's section in the set-up's section tables of the course, the hand-over words (the
// descriptor's node-sound table), the course map's frame, the far plane, its laps, and the area
// table's one area whose list names the course's road, its vertices in the course's colour. The
// save's default option word B opens all six entries.
TEST(WholeGameRom, HoldsEachCourseWhereTheRaceSetUpReadsIt) {
    const WholeGame g = whole_game_rom(crc_pair);
    const std::vector<std::uint8_t>& rom = g.image;
    EXPECT_EQ(game_word(rom, 0x80092D4C) >> 23, 0x3Fu << 3 | 6u);
    struct Expected {
        std::uint32_t segment_rom, nodes, sections, node_sections, rgba;
    };
    const Expected expected[6] = {
        {0x190000, 16, 0x80357284, 0x803573C0, 0x0000FFFF}, {0x1C0000, 20, 0x8034EAF8, 0x8034EC8C, 0xFF8000FF},
        {0x1F0000, 12, 0x8033F8A4, 0x8033FA20, 0x00FF80FF}, {0x220000, 12, 0x8035E6A4, 0x8035E7F0, 0xFF0080FF},
        {0x250000, 16, 0x8033FB2C, 0x8033FD10, 0x8000FFFF}, {0x280000, 12, 0x8035E88C, 0x8035E8CC, 0xFFC000FF},
    };
    for (std::uint32_t c = 0; c < 6; c++) {
        SCOPED_TRACE("course " + std::to_string(c));
        const Expected& e = expected[c];
        const std::uint32_t segment_rom = game_word(rom, 0x8008B220 + 8 * c), segment_end = game_word(rom, 0x8008B220 + 8 * c + 4);
        EXPECT_EQ(segment_rom, e.segment_rom);
        // The segment reaches past the node-section table's last entry.
        EXPECT_EQ(segment_end - segment_rom, (e.node_sections + e.nodes - 0x80330800 + 15) / 16 * 16);
        const auto in_segment = [&](std::uint32_t address) { return segment_rom + (address - 0x80330800); };
        const std::uint32_t last = e.nodes - 1;
        EXPECT_EQ(rom[in_segment(e.node_sections) + last], last);
        EXPECT_EQ(word_at(rom, in_segment(e.sections) + 4 * last), last << 16 | 0x0100u);
        // The last node leads back to node 0.
        const std::uint32_t nodes = game_word(rom, 0x8008B308 + 20 * c + 4);
        EXPECT_EQ(word_at(rom, in_segment(nodes) + 140 * last + 52), (last - 1) << 16);
        const std::uint32_t sounds = game_word(rom, 0x8008B308 + 20 * c + 16);
        EXPECT_EQ(game_word(rom, 0x80081F30 + 4 * c), sounds);
        EXPECT_EQ(game_word(rom, 0x80081F48 + 4 * c), sounds);
        EXPECT_EQ(game_word(rom, 0x80082C38 + 12 * c), 0x800C5410u);
        EXPECT_EQ(game_word(rom, 0x8008B47C + 4 * c), 0x45C80000u);
        EXPECT_EQ(rom[RomBuilder::offset_of(0x8008B46C + c)], 2);   // its laps
        // Every node in cell 0, whose areas are area 0: the road's list, of the course's colour.
        const std::uint32_t area_table = 0x8008B290 + 20 * c;
        const std::uint32_t cells = game_word(rom, area_table), areas = game_word(rom, area_table + 4);
        EXPECT_EQ(rom[RomBuilder::offset_of(cells) + last], 0);
        EXPECT_EQ(rom[RomBuilder::offset_of(areas) + 2], 0);
        const std::uint32_t list = game_word(rom, game_word(rom, game_word(rom, area_table + 8)));
        EXPECT_EQ(game_word(rom, list), 0xE7000000u);
        const std::uint32_t vertices = game_word(rom, list + 28);   // its first G_VTX's
        EXPECT_EQ(game_word(rom, vertices + 12), e.rgba);
        EXPECT_EQ(g.manifest.at(segment_rom)->what, "course " + std::to_string(c) + "'s geometry and section tables");
    }
}

// The records view (the title menu's option 5) prints the save's records: the times through its
// formats into the font at 0x8008C31C, the names as the save holds them (its defaults' names,
// and a name entered after a race from the name entry's alphabet), the entry numbers in the race
// times' font. Each font it hands the printer names a character list (a zero one, which the
// printer reads at address 0, ended the program), and each character those texts can hold has a
// glyph there whose texels the kit wrote (8 x 8, lit, in the asset block). The screen starts
// with its set-up requested and its input on, and the sub-screen menu (option 4) the same.
TEST(WholeGameRom, HoldsAFontOfEveryCharacterTheRecordsViewPrints) {
    const WholeGame g = whole_game_rom(crc_pair);
    const std::vector<std::uint8_t>& rom = g.image;
    const auto byte = [&](std::uint32_t address) { return rom.at(RomBuilder::offset_of(address)); };
    const auto text = [&](std::uint32_t address) {
        std::string t;
        while (byte(address) != 0 && t.size() < 256) t += char(byte(address++));
        return t;
    };
    EXPECT_EQ(byte(0x8008F158), 1);   // set-up requested
    EXPECT_EQ(byte(0x8008F160), 1);   // input on
    EXPECT_EQ(byte(0x8008F15C), 0);   // fade-in to run
    EXPECT_EQ(byte(0x8008F254), 1);   // the sub-screen menu's set-up requested
    EXPECT_EQ(byte(0x8008F25C), 1);   // ... and its input on
    EXPECT_EQ(text(0x80097844), "%d'%02d\"%03d");

    // The literal characters of a format of %d conversions (with flags and widths).
    const auto literals = [](const std::string& format) {
        std::string out;
        for (std::size_t i = 0; i < format.size(); i++) {
            if (format[i] != '%') out += format[i];
            else while (i < format.size() && format[i] != 'd') i++;
        }
        return out;
    };
    // What the view prints in 0x8008C31C: times (digits and the formats' marks), the defaults'
    // names and the name entry's alphabet; in 0x8008C6A0 the entry numbers 1 to 5.
    std::string printed = "0123456789" + literals(text(0x80097844)) + literals(text(0x80097824)) + literals(text(0x80097834));
    for (std::uint32_t i = 0; i < 5; i++) printed += text(0x8009880C + 4 * i);
    for (std::uint32_t i = 0; i < 42; i++) printed += char(byte(kravel_test::race_times_data::alphabet + i));
    EXPECT_NE(printed.find("ZED"), std::string::npos) << printed;
    const std::uint32_t asset_block = kravel_test::front_end_data::asset_rom;
    for (const std::uint32_t font : {0x8008C31Cu, 0x8008C6A0u}) {
        SCOPED_TRACE(std::to_string(font));
        const std::uint32_t chars = game_word(rom, font), glyphs = game_word(rom, font + 4);
        ASSERT_NE(chars, 0u) << "no character list";
        const std::string in_font = text(chars);
        const std::string wanted = font == 0x8008C31Cu ? printed : "12345" + literals(text(0x80097820));
        for (const char c : wanted) {
            const std::size_t i = in_font.find(c);
            ASSERT_NE(i, std::string::npos) << "'" << c << "' of " << wanted << " not in " << in_font;
            const std::uint32_t glyph = glyphs + 12 * std::uint32_t(i), texture = game_word(rom, glyph);
            const std::uint32_t s = game_word(rom, glyph + 4) >> 16, size = game_word(rom, glyph + 8);
            EXPECT_EQ(size, 0x00080008u) << c;
            const std::uint32_t texels = game_word(rom, texture), row = game_word(rom, texture + 8) >> 16;
            ASSERT_GE(texels, asset_area);
            // The glyph's 8 x 8 RGBA 5551 texels in the asset block: written, and some lit.
            bool lit = false;
            for (std::uint32_t y = 0; y < 8; y++) {
                for (std::uint32_t x = 0; x < 8; x++) {
                    const std::uint32_t at = asset_block + (texels - asset_area) + 2 * (y * row + s + x);
                    ASSERT_NE(g.manifest.at(at), nullptr) << c << " " << x << "," << y;
                    lit = lit || (rom.at(at + 1) & 1) != 0;
                }
            }
            EXPECT_TRUE(lit) << c;
        }
    }
}

TEST(WholeGameRom, UnwrittenBytesTakeTheFillAndWrittenOnesKeepTheirValues) {
    const WholeGame plain = whole_game_rom(crc_pair), filled = whole_game_rom(crc_pair, 0xA5);
    ASSERT_EQ(filled.image.size(), plain.image.size());
    std::size_t unwritten = 0;
    for (std::uint32_t i = 0; i < plain.image.size(); i++) {
        if (i < RomBuilder::code_rom || plain.manifest.at(i)) {
            ASSERT_EQ(filled.image[i], plain.image[i]) << std::hex << i;
        } else {
            ASSERT_EQ(filled.image[i], 0xA5) << std::hex << i;
            unwritten++;
        }
    }
    EXPECT_GT(unwritten, 0x100000u);
    // A written zero stays zero: the VI manager's word.
    EXPECT_EQ(game_word(filled.image, 0x80093680), 0u);
}

} // namespace game_data_test
