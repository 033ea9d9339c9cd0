// The race-times screen and the two-player times screen through the display-list decoder: the
// picture's and the overlay's image blocks, the place strip's words, the lap rows' pens (rows
// against the same expression under qemu-mips), bars, totals, the award of a special total, the
// colour cycles, the panels' colours and plates.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "front_end/front_end.h"
#include "front_end_reference_program.h"
#include "kravel_test/gbi.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/race_times_data.h"
#include "support/game_fixture.h"

namespace race_times_screen_test {

namespace data = kravel_test::race_times_data;
namespace gbi = kravel_test::gbi;
using kravel_test::Args;
using kravel_test::MipsReference;
using Words = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Each drawing routine gets the address of head, and the word stored there points at the next free
// command. Tests set that word to list beforehand, so after a call the commands lie between list
// and the word at head, 8 bytes apiece.
constexpr std::uint32_t head = 0x80300000, list = 0x80310000;
constexpr std::uint32_t race = 0x8016C2B0, flags = 0x8019E350, progress = 0x8008B4A8, exit_flags = 0x8019E0F4;
constexpr std::uint32_t bar_image = 0x8035BB50;

// A glyph's rectangle: its top-left and texels.
struct Glyph {
    std::uint32_t x, y, texels;
    bool operator==(const Glyph&) const = default;
};
// Called by gtest when a comparison fails. The stream keeps hex once it is set, so dec is restored
// for whatever is printed next.
std::ostream& operator<<(std::ostream& os, const Glyph& g) {
    return os << "(" << g.x << ", " << g.y << ") " << std::hex << g.texels << std::dec;
}

class Screen : public game_test::Game {
protected:
    Screen() {
        // The width picks a byte, halfword or word store. A datum with another width would be
        // skipped without notice, and the screen would then be tested with that value unset.
        for (const kravel_test::RomDatum& d : data::values()) {
            if (d.width == 1) rdram.b(d.address) = std::uint8_t(d.value);
            if (d.width == 2) rdram.h(d.address) = std::uint16_t(d.value);
            if (d.width == 4) rdram.w(d.address) = d.value;
        }
        rdram.w(0x80109C20) = 0x80320040;
        rdram.h(0x80320040 + 14) = 0x30;
        rdram.b(0x8013FF99) = 3;   // place
        rdram.b(0x8013FF9B) = 3;   // race index
        reset();
    }
    // Only the pointer goes back. Old commands stay in memory, but words() and commands() stop at
    // the pointer, so they don't see them. A test that draws twice without this call reads both
    // drawings as one list.
    void reset() const { rdram.w(head) = list; }
    Words words() const {
        Words out;
        for (std::uint32_t a = list; a < rdram.w(head); a += 8) out.emplace_back(rdram.w(a), rdram.w(a + 4));
        return out;
    }
    std::vector<gbi::Command> commands() const { return gbi::read_commands(rdram, list, (rdram.w(head) - list) / 8); }
    // The first glyph of each printed text.
    std::vector<Glyph> texts() const {
        // A glyph's texels come from the last image command before its rectangle, so the walk
        // carries them forward. Rectangles whose image is not a font glyph are passed over and do
        // not move the remembered pen.
        std::vector<Glyph> out;
        std::uint32_t texels = 0, last_x = 0, last_y = 0;
        for (const gbi::Command& c : commands()) {
            if (c.opcode == gbi::G_SETTIMG) texels = c.w1;
            if (c.opcode == gbi::G_TEXRECT && data::glyph_texels_of_font(texels)) {
                // Rectangle corners are in quarter pixels, x in bits 12 to 23 and y in bits 0 to
                // 11. For example 0x000A02F8 gives 0xA0 / 4 = 40 and 0x2F8 / 4 = 190.
                const std::uint32_t x = (c.w1 >> 12 & 0xFFF) / 4, y = (c.w1 & 0xFFF) / 4;
                // A new text where the pen did not stay or advance by a glyph.
                if (out.empty() || y != last_y || (x != last_x && x != last_x + 8)) out.push_back({x, y, texels});
                // The pen is remembered for continuing glyphs too, so a text of any length stays
                // one entry: glyphs at x 178, 186 and 194 on one row give just 178. Two texts on a
                // row that start exactly 8 pixels apart would merge.
                last_x = x;
                last_y = y;
            }
        }
        return out;
    }
    // The top of every rectangle drawn from `image`.
    std::vector<std::uint32_t> rect_tops(std::uint32_t image) const {
        // Tops come in drawing order with repeats kept, so the result also serves to count
        // rectangles.
        std::vector<std::uint32_t> out;
        std::uint32_t texels = 0;
        for (const gbi::Command& c : commands()) {
            if (c.opcode == gbi::G_SETTIMG) texels = c.w1;
            if (c.opcode == gbi::G_TEXRECT && texels == image) out.push_back((c.w1 & 0xFFF) / 4);
        }
        return out;
    }
    // All five lap times are written whatever the lap count, so a bar or a dash in a row comes
    // from laps and n and not from a zero time. Times are in microseconds: k = 1 gives 62234000,
    // shown as 1'02"234. A finished race has n = laps + 1.
    void set_race(std::uint8_t laps, std::uint8_t n, std::uint32_t total) const {
        rdram.b(race) = laps;
        rdram.b(race + 1) = n;
        for (std::uint32_t k = 1; k <= 5; k++) rdram.w(race + 4 + 4 * k) = 61000000 + 1234000 * k;
        rdram.w(race + 0x3C) = total;
    }
    // The leading 1 selects the lap-row expression of the reference program. Its arguments are
    // 32-bit words, so the start value goes in as one word and the three doubles as a high and a
    // low word, high first.
    std::vector<std::uint32_t> reference_rows() const {
        const auto d = [](double v) { return kravel_test::bits(v); };
        return MipsReference(FRONT_END_REFERENCE_PROGRAM)
            .run_one({1, kravel_test::bits(data::row_start_value), kravel_test::hi(d(data::row_middle_value)),
                      kravel_test::lo(d(data::row_middle_value)), kravel_test::hi(d(data::row_step_value)),
                      kravel_test::lo(d(data::row_step_value)), kravel_test::hi(d(data::row_outer_value)),
                      kravel_test::lo(d(data::row_outer_value))});
    }
};

TEST_F(Screen, PictureStripsAndOverlayBlocks) {
    caller.call(func_80037280, Args().w(head));
    // The render state that precedes the strips. Its fifth command, index 4, is the primitive
    // colour, which the new-record check below reads by that index.
    const Words state = {{0xE7000000, 0}, {0xBA001402, 0}, {0xB900031D, 0x00504240}, {0xFC11FE23, 0xFFFFF3F9},
                         {0xFA000000, 0xB4B4B4FF}, {0xBA001301, 0}, {0xBA001001, 0}, {0xBA000C02, 0x00002000},
                         {0xBA000903, 0x00000C00}, {0xBA000E02, 0}};
    // One strip is ten commands: image, load, tile and rectangle. The rectangle runs from (0x60 /
    // 4, 0x78 / 4) = (24, 30) to (0x160 / 4, 0x244 / 4) = (88, 145). The picture is 4 bits a texel
    // but loaded as 8-bit, so the load's columns are halved. 64 x 115 texels take 3680 bytes,
    // which fits the 4096 bytes of texture memory; all 128 columns at once would not.
    const Words strip_0 = {{0xFD88003F, 0x803891D8}, {0xF5880800, 0x07080200}, {0xE6000000, 0},
                           {0xF4000000, 0x0707E1C8}, {0xE7000000, 0}, {0xF5800800, 0x00080200},
                           {0xF2000000, 0x000FC1C8}, {0xE4160244, 0x00060078}, {0xB4000000, 0}, {0xB3000000, 0x04000400}};
    // The second strip differs in four words: the load and the tile start at column 64, the
    // rectangle spans x 88 to 152 so it meets the first without a gap, and the texture coordinate
    // 0x0800 is 64 in units of 1/32 texel.
    Words strip_1 = strip_0;
    strip_1[3] = {0xF4080000, 0x070FE1C8};
    strip_1[6] = {0xF2100000, 0x001FC1C8};
    strip_1[7] = {0xE4260244, 0x00160078};
    strip_1[8] = {0xB4000000, 0x08000000};
    Words expected = state;
    expected.insert(expected.end(), strip_0.begin(), strip_0.end());
    expected.insert(expected.end(), strip_1.begin(), strip_1.end());
    EXPECT_EQ(words(), expected);
    // With a new record the primitive colour is cycle colour a.
    reset();
    rdram.b(flags) = 2;
    rdram.w(0x8008EDC4) = 0x11223344;
    caller.call(func_80037280, Args().w(head));
    EXPECT_EQ(words()[4], (std::pair<std::uint32_t, std::uint32_t>{0xFA000000, 0x11223344}));

    // The overlay: five blocks of the 88 x 31 image, rows 30 + 31k, the last from 154 to 145.
    reset();
    caller.call(func_800375E8, Args().w(head));
    const Words w = words();
    // The index below is taken back from the end, so a shorter list must stop the test here; the
    // unsigned subtraction would wrap otherwise.
    ASSERT_GE(w.size(), 51u);
    EXPECT_EQ(w.back(), (std::pair<std::uint32_t, std::uint32_t>{0xE7000000, 0}));
    // Five blocks of ten commands plus the closing sync make 51. Counting from the end leaves the
    // state commands in front out of the check.
    const std::size_t first = w.size() - 51;
    for (std::uint32_t k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        const std::size_t b = first + 10 * k;
        EXPECT_EQ(w[b], (std::pair<std::uint32_t, std::uint32_t>{0xFD880057, 0x803B73C8}));
        EXPECT_EQ(w[b + 1], (std::pair<std::uint32_t, std::uint32_t>{0xF5881600, 0x07080200}));
        EXPECT_EQ(w[b + 3], (std::pair<std::uint32_t, std::uint32_t>{0xF4000000, 0x0715C078}));
        EXPECT_EQ(w[b + 5], (std::pair<std::uint32_t, std::uint32_t>{0xF5881600, 0x00080200}));
        EXPECT_EQ(w[b + 6], (std::pair<std::uint32_t, std::uint32_t>{0xF2000000, 0x0015C078}));
        const std::uint32_t top = 30 + 31 * k, bottom = k < 4 ? 61 + 31 * k : 145;
        // Word 0 holds the lower right corner and word 1 the upper left, both in quarter pixels: x
        // runs from 96 / 4 = 24 to 440 / 4 = 110. Block 1 covers y 61 to 92, starting where block
        // 0 ends.
        EXPECT_EQ(w[b + 7], (std::pair<std::uint32_t, std::uint32_t>{0xE4000000 | 440 << 12 | 4 * bottom, 96 << 12 | 4 * top}));
        // The texture row is in 1/32 texel, so k << 5 starts block k at texel row k; block 2 has
        // 64, which is row 2.
        EXPECT_EQ(w[b + 8].second, k << 5);
    }
}

TEST_F(Screen, StripColumnsAndThePlaceFrame) {
    constexpr std::uint32_t colour = 0x80330000, rect = 0x80330010;
    // The rectangle is four signed halfwords: left, top, right, bottom. The last two arguments of
    // the call are the first column and the column after the last, so 48 and 72 load columns 48 to
    // 71, seen as 0x0C0 / 4 and 0x11C / 4 in the tile size.
    const std::int16_t r[4] = {10, 20, 110, 40};
    for (std::uint32_t i = 0; i < 4; i++) rdram.h(rect + 2 * i) = std::uint16_t(r[i]);
    caller.call(func_80037DA0, Args().w(head).w(colour).w(rect).w(48).w(72));
    const Words expected = {{0xFD68005F, 0x8035A030}, {0xF5680400, 0x07080200}, {0xE6000000, 0},
                            {0xF4060000, 0x0708E074}, {0xE7000000, 0},          {0xF5600400, 0x00080200},
                            {0xF20C0000, 0x0011C074}, {0xE41B80A0, 0x00028050}, {0xB4000000, 0x06000000},
                            {0xB3000000, 0x04000400}, {0xE7000000, 0}};
    Words w = words();
    ASSERT_GE(w.size(), 11u);
    EXPECT_EQ(Words(w.end() - 11, w.end()), expected);
    // The place frame: frame n of the strip, columns 24n - 24 to 24n - 1, in the place rectangle.
    reset();
    rdram.b(0x8013FF99) = 3;
    caller.call(func_80037D30, Args().w(head));
    w = words();
    // Place 3 gives 24 * 3 - 24 = 48 to 71, the same load word as in the direct call above. With
    // eleven commands at the end, size - 8 is the load and size - 4 the rectangle, here (40, 190)
    // to (64, 220).
    EXPECT_EQ(w[w.size() - 8], (std::pair<std::uint32_t, std::uint32_t>{0xF4060000, 0x0708E074}));
    EXPECT_EQ(w[w.size() - 4], (std::pair<std::uint32_t, std::uint32_t>{0xE4000000 | 256 << 12 | 880, 160 << 12 | 760}));
}

TEST_F(Screen, LapRowsOfAThreeLapRaceBarsAndTheFinalLapMark) {
    set_race(3, 4, 200000000);
    caller.call(func_800390B0, Args().w(head));
    const std::vector<std::uint32_t> rows = reference_rows();
    const std::vector<Glyph> t = texts();
    // Three laps and the total. The two rows without a lap are bars, which texts() leaves out
    // because their image is no glyph.
    ASSERT_EQ(t.size(), 4u);
    for (std::uint32_t k = 0; k < 3; k++) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(t[k].x, 178u);
        EXPECT_EQ(t[k].y, rows[k]);
        EXPECT_EQ(t[k].texels, data::glyph_of('1'));   // "1'02\"..."
    }
    EXPECT_EQ(t[3], (Glyph{178, 198, data::glyph_of('3')})) << "the total, 3'20\"000";
    // Rows 4 and 5 lie beyond the lap count and get a bar in place of a time.
    EXPECT_EQ(rect_tops(bar_image), (std::vector<std::uint32_t>{171, 185}));

    // The final-lap mark by lap count; 4 laps leave image 6 as it was.
    constexpr std::uint32_t image_6 = 0x8019E358 + 6 * 20;
    // The marks follow the rows 14 pixels apart, y = 115 + 14 * laps for 2, 3 and 5 laps: 143, 157
    // and 185. A y of -1 stands for no write, which shows as the 999 seeded before the call.
    const std::pair<std::uint8_t, std::int32_t> marks[] = {{2, 143}, {3, 157}, {5, 185}, {4, -1}, {1, -1}};
    for (const auto& [laps, y] : marks) {
        rdram.h(image_6 + 10) = 999;
        rdram.b(race) = laps;
        caller.call(func_80039D9C);
        EXPECT_EQ(std::int16_t(rdram.h(image_6 + 10)), y < 0 ? 999 : y) << int(laps);
    }
}

TEST_F(Screen, TotalsByGameTypeAndRaceEnd) {
    struct Case {
        const char* what;
        std::int8_t type;
        std::uint8_t flag_7e0, n;
        std::uint32_t total;
        std::vector<Glyph> total_text;   // at y 198
        std::vector<std::uint32_t> bars;
    };
    // 599999999 is 9'59"999 and starts at x 178; one microsecond more needs a second minute digit
    // and starts 15 pixels further left. With n = 3 of 3 laps the race is unfinished and dashes
    // replace the total. Types 2 and 4, and type 0 with the flag, draw a third bar at y 203 and no
    // text.
    const Case cases[] = {
        {"below ten minutes", 1, 0, 4, 599999999, {{178, 198, data::glyph_of('9')}}, {171, 185}},
        {"ten minutes", 1, 0, 4, 600000000, {{163, 198, data::glyph_of('1')}}, {171, 185}},
        {"unfinished", 1, 0, 3, 1000, {{162, 198, data::glyph_of('-')}}, {171, 185}},
        {"game type 2", 2, 0, 4, 1000, {}, {171, 185, 203}},
        {"game type 4", 4, 0, 4, 1000, {}, {171, 185, 203}},
        {"game type 0 with the flag", 0, 1, 4, 1000, {}, {171, 185, 203}},
        {"game type 0", 0, 0, 4, 1000, {{178, 198, data::glyph_of('0')}}, {171, 185}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        reset();
        rdram.b(0x8013FF90) = std::uint8_t(k.type);
        rdram.b(0x8019E7E0) = k.flag_7e0;
        set_race(3, k.n, k.total);
        caller.call(func_800390B0, Args().w(head));
        std::vector<Glyph> totals;
        // The lap rows print in these cases too, so the total is picked out by its row, y 198.
        for (const Glyph& g : texts()) {
            if (g.y == 198) totals.push_back(g);
        }
        EXPECT_EQ(totals, k.total_text);
        EXPECT_EQ(rect_tops(bar_image), k.bars);
    }
}

TEST_F(Screen, ASpecialTotalSetsTheAwardOnce) {
    rdram.b(0x8013FF90) = 1;
    // 123064000 / 1000 = 123064, whose last two digits are 64.
    set_race(3, 4, 123064000);   // (t / 1000) mod 100 = 64
    rdram.w(progress) = 0x000C0001;   // count 3, another bit
    rdram.b(exit_flags + 2) = 0;
    caller.call(func_800390B0, Args().w(head));
    // The count sits from bit 18 up: 3 << 18 = 0x000C0000 becomes 4 << 18 = 0x00100000, and bit
    // 22, 0x00400000, marks the award as given. Bit 0 has to survive the update.
    EXPECT_EQ(rdram.w(progress), 0x00500001u);
    EXPECT_EQ(rdram.b(exit_flags + 2), 1u);
    reset();
    // The screen is drawn frame after frame with the same total, so bit 22 must keep a second
    // drawing from raising the count again. The exit byte stays at 1 and is not cleared either.
    caller.call(func_800390B0, Args().w(head));
    EXPECT_EQ(rdram.w(progress), 0x00500001u) << "the bit is set: nothing more";
    EXPECT_EQ(rdram.b(exit_flags + 2), 1u);
    // (t / 1000) mod 100 = 65: nothing.
    rdram.w(progress) = 0;
    set_race(3, 4, 1165000);
    caller.call(func_800390B0, Args().w(head));
    EXPECT_EQ(rdram.w(progress), 0u);
}

TEST_F(Screen, ColourCycleOfThirtyFramesAndACounterAbove) {
    rdram.b(0x8013FF90) = 0;
    set_race(3, 4, 200000000);
    const auto frame = [&] {
        reset();
        caller.call(func_80036F40, Args().w(head));
    };
    // The three colour words and the frame counter that follows them are seeded by hand, so the
    // expected values do not depend on the data table.
    rdram.w(0x8008EDC4) = 0xB4B4B4FF;
    rdram.w(0x8008EDC8) = 0x6464C8FF;
    rdram.w(0x8008EDCC) = 0xFFC8A0FF;
    rdram.b(0x8008EDD0) = 0;
    for (int f = 1; f <= 30; f++) {
        SCOPED_TRACE(f);
        frame();
        // Steps taken away from the start colour and steps taken back. At f = 20 they are 15 and
        // 5, so the red byte at 0x8008EDC8 is 100 + 45 - 15 = 130 and the green byte 100 - 165 +
        // 55 = -10, which is 246 modulo 256.
        const int out = std::min(f, 15), back = std::max(0, f - 15);
        EXPECT_EQ(rdram.b(0x8008EDC8), std::uint8_t(0x64 + 3 * out - 3 * back));
        EXPECT_EQ(rdram.b(0x8008EDC9), std::uint8_t(0x64 - 11 * out + 11 * back));
        EXPECT_EQ(rdram.b(0x8008EDCE), std::uint8_t(0xA0 + 11 * out - 11 * back));
        // The first colour does not turn round: its red falls by 6 a frame to 6 at frame 29, and
        // frame 30 puts it back to 180 instead of letting it reach 0.
        EXPECT_EQ(rdram.b(0x8008EDC4), f == 30 ? 180u : std::uint32_t(180 - 6 * f));
        EXPECT_EQ(rdram.b(0x8008EDD0), std::uint32_t(f % 30));
    }
    // Fifteen steps out and fifteen back cancel even where a byte wrapped, so these two words
    // return exactly to their start.
    EXPECT_EQ(rdram.w(0x8008EDC8), 0x6464C8FFu);
    EXPECT_EQ(rdram.w(0x8008EDCC), 0xFFC8A0FFu);
    // From 30 the counter counts through 255 to 0 without a step, then the cycle resumes.
    rdram.b(0x8008EDD0) = 30;
    rdram.w(0x8008EDC4) = 0x10203040;
    // 226 frames take the byte counter from 30 to 256, which wraps to 0. The start value is
    // outside the cycle, so the colours must hold still all that way.
    for (int f = 31; f <= 256; f++) frame();
    EXPECT_EQ(rdram.b(0x8008EDD0), 0u);
    EXPECT_EQ(rdram.w(0x8008EDC4), 0x10203040u);
    EXPECT_EQ(rdram.w(0x8008EDC8), 0x6464C8FFu);
    // With the counter at 0 the step applies to whatever colour is stored: red goes from 0x10 to
    // 10, not to 174.
    frame();
    EXPECT_EQ(rdram.b(0x8008EDC4), 0x10u - 6);
}

// ---- the two-player screen -------------------------------------------------------------------

class TwoPlayer : public Screen {
protected:
    // Player 2's lap times start at offset 0x24 and the total at 0x40, beside player 1's at 0x08
    // and 0x3C. Both players' laps print a leading 1, as 1'01"001 and 1'11"001, so rows are told
    // apart by their y.
    void set_two(std::uint8_t laps, std::uint8_t n1, std::uint8_t n2, std::uint32_t t1, std::uint32_t t2,
                 std::uint8_t highlight) const {
        rdram.b(race) = laps;
        rdram.b(race + 1) = n1;
        rdram.b(race + 2) = n2;
        rdram.b(race + 3) = highlight;
        for (std::uint32_t k = 1; k <= 5; k++) {
            rdram.w(race + 4 + 4 * k) = 61000000 + 1000 * k;
            rdram.w(race + 0x20 + 4 * k) = 71000000 + 1000 * k;
        }
        rdram.w(race + 0x3C) = t1;
        rdram.w(race + 0x40) = t2;
    }
    // The primitive colours set before the two panels' rectangles.
    std::vector<std::uint32_t> panel_colours() const {
        std::vector<std::uint32_t> out;
        std::uint32_t colour = 0;
        for (const gbi::Command& c : commands()) {
            if (c.opcode == gbi::G_SETPRIMCOLOR) colour = c.w1;
            // The two panels are known by their lower right corners, (134, 101) and (134, 197);
            // the lower panel is the upper one moved down by 96.
            if (c.opcode == gbi::G_TEXRECT && (c.w0 == 0xE4218194 || c.w0 == 0xE4218314)) out.push_back(colour);
        }
        return out;
    }
    // The rectangle word 0 of each plate image.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> plates() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        std::uint32_t texels = 0;
        for (const gbi::Command& c : commands()) {
            if (c.opcode == gbi::G_SETTIMG) texels = c.w1;
            if (c.opcode == gbi::G_TEXRECT && (texels == 0x8035CE20 || texels == 0x8035C570)) out.emplace_back(texels, c.w0);
        }
        return out;
    }
};

TEST_F(TwoPlayer, TheHighlightLightsAPanelAndPlacesThePlates) {
    struct Case {
        std::uint8_t highlight;
        std::vector<std::uint32_t> colours;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> plates;
    };
    // Highlight 1 lights the upper panel; 2 and 3 both light the lower one. Image 0x8035CE20 goes
    // with the lit panel and 0x8035C570 with the dark one, their rectangles ending at y 55 above
    // and y 151 below. With 0 both panels share a middle grey and there are no plates.
    const Case cases[] = {
        {0, {0x969696FF, 0x969696FF}, {}},
        {1, {0xFFC800FF, 0x646464FF}, {{0x8035CE20, 0xE41500DC}, {0x8035C570, 0xE415C25C}}},
        {2, {0x646464FF, 0xFFC800FF}, {{0x8035CE20, 0xE415C25C}, {0x8035C570, 0xE41500DC}}},
        {3, {0x646464FF, 0xFFC800FF}, {{0x8035CE20, 0xE415C25C}, {0x8035C570, 0xE41500DC}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.highlight));
        reset();
        set_two(3, 4, 4, 200000000, 210000000, k.highlight);
        caller.call(func_8003A190, Args().w(head));
        EXPECT_EQ(panel_colours(), k.colours);
        EXPECT_EQ(plates(), k.plates);
        EXPECT_EQ(rect_tops(0x80364138).size(), 8u) << "the eight marks";
    }
}

TEST_F(TwoPlayer, RowsTotalsAndTheTextsOfAShortRace) {
    // Two runs of the second expression; the first result, for 1.25, gives player 1's rows.
    const std::vector<std::uint32_t> rows =
        MipsReference(FRONT_END_REFERENCE_PROGRAM).run({{2, kravel_test::bits(1.25f)}, {2, kravel_test::bits(7.25f)}})
            .front();
    EXPECT_EQ(rows, (std::vector<std::uint32_t>{36, 48, 60, 72, 84}));
    // Player 1 finished 5 laps in over ten minutes; player 2 timed two laps only.
    set_two(5, 6, 3, 600000000, 1000, 1);
    caller.call(func_8003ADA8, Args().w(head));
    const std::vector<Glyph> expected = {
        {180, 36, data::glyph_of('1')},  {180, 48, data::glyph_of('1')},  {180, 60, data::glyph_of('1')},
        {180, 72, data::glyph_of('1')},  {180, 84, data::glyph_of('1')},  {164, 102, data::glyph_of('1')},
        {180, 132, data::glyph_of('1')}, {180, 144, data::glyph_of('1')}, {180, 156, data::glyph_of('-')},
        {180, 168, data::glyph_of('-')}, {180, 180, data::glyph_of('-')}, {164, 198, data::glyph_of('-')},
    };
    EXPECT_EQ(texts(), expected);
    // Laps of the race that were not driven show dashes; bars are for rows beyond the lap count,
    // and five laps leave none.
    EXPECT_TRUE(rect_tops(bar_image).empty());
    // A 3-lap race: rows 4 and 5 of both panels are bars; a total below ten minutes at x 180.
    reset();
    set_two(3, 4, 4, 200000000, 210000000, 1);
    caller.call(func_8003ADA8, Args().w(head));
    // A bar lies 5 pixels below the top of its row's text: rows 72 and 84 give 77 and 89, and the
    // lower panel adds 96.
    EXPECT_EQ(rect_tops(bar_image), (std::vector<std::uint32_t>{77, 89, 173, 185}));
    std::vector<Glyph> totals;
    for (const Glyph& g : texts()) {
        if (g.y == 102 || g.y == 198) totals.push_back(g);
    }
    EXPECT_EQ(totals, (std::vector<Glyph>{{180, 102, data::glyph_of('3')}, {180, 198, data::glyph_of('3')}}));
}

TEST_F(TwoPlayer, FinalLapMarksAndThePromptsColourStep) {
    constexpr std::uint32_t mark_1 = 0x8019E48C, mark_2 = 0x8019E478;
    // Here the marks are 12 pixels a lap, y = 29 + 12 * laps, and the lower panel's is 96 further
    // down: 3 laps give 65 and 161.
    const std::pair<std::uint8_t, std::pair<std::int32_t, std::int32_t>> marks[] = {
        {2, {53, 149}}, {3, {65, 161}}, {5, {89, 185}}, {4, {-1, -1}}};
    for (const auto& [laps, ys] : marks) {
        rdram.h(mark_1 + 10) = 999;
        rdram.h(mark_2 + 10) = 999;
        rdram.b(race) = laps;
        caller.call(func_8003B9A8);
        EXPECT_EQ(std::int16_t(rdram.h(mark_1 + 10)), ys.first < 0 ? 999 : ys.first) << int(laps);
        EXPECT_EQ(std::int16_t(rdram.h(mark_2 + 10)), ys.second < 0 ? 999 : ys.second) << int(laps);
    }
    rdram.b(0x8008EE38) = 0;
    rdram.w(0x8008EE3C) = 0x80FF40FF;
    for (int f = 1; f <= 30; f++) {
        reset();
        caller.call(func_8003B398, Args().w(head));
        // The same fifteen steps out and back as the record screen's colours: red peaks at 0x80 +
        // 45 = 0xAD while green falls to 0xFF - 165 = 0x5A.
        const int out = std::min(f, 15), back = std::max(0, f - 15);
        EXPECT_EQ(rdram.b(0x8008EE3C), std::uint8_t(0x80 + 3 * out - 3 * back)) << f;
        EXPECT_EQ(rdram.b(0x8008EE3D), std::uint8_t(0xFF - 11 * out + 11 * back)) << f;
    }
    EXPECT_EQ(rdram.b(0x8008EE38), 0u);
    const Words w = words();
    // The list is reset before each frame, so this is the last frame's prompt: a rectangle from
    // (103, 117) to (217, 127).
    EXPECT_EQ(w[w.size() - 4], (std::pair<std::uint32_t, std::uint32_t>{0xE43641FC, 0x0019C1D4}));
    EXPECT_EQ(w[w.size() - 8], (std::pair<std::uint32_t, std::uint32_t>{0xF4000000, 0x070FE024}));
}

// The banner at x -5: the first rectangle's words carry x as 12-bit two's complement.
TEST_F(Screen, BannerRectangleAtANegativeX) {
    rdram.b(0x8019E351) = 0;
    rdram.h(0x8019E354) = std::uint16_t(-5);
    rdram.h(0x8019E356) = 288;
    caller.call(func_80038BF4, Args().w(head));
    const Words w = words();
    // Nine state commands, two before the first rectangle, its ten, one colour, the second
    // rectangle's ten and two to close. The indexes below rest on this layout: blocks start at 11
    // and 22, and the rectangle is the eighth command of a block.
    ASSERT_EQ(w.size(), 9u + 2 + 10 + 1 + 10 + 2);
    // The scissor keeps drawing inside x 55 to 277 and y 54 to 71, so the two halves come into
    // view from its sides as they slide.
    EXPECT_EQ(w[9], (std::pair<std::uint32_t, std::uint32_t>{0xED0DC0D8, 0x0045411C}));
    // x -5 is -20 in quarter pixels, and 0x1000 - 20 = 0xFEC. The value must be masked to 12 bits,
    // or the sign would spill into the bits above the coordinate.
    EXPECT_EQ(w[11 + 7], (std::pair<std::uint32_t, std::uint32_t>{0xE40E011C, 0x00FEC0D8}));
    EXPECT_EQ(w[21], (std::pair<std::uint32_t, std::uint32_t>{0xFA000000, 0xFF6308FF}));
    EXPECT_EQ(w[22 + 7].second, std::uint32_t(288 * 4) << 12 | 216);
    EXPECT_EQ(w.back(), (std::pair<std::uint32_t, std::uint32_t>{0xE7000000, 0}));
}

} // namespace race_times_screen_test

namespace race_times_screen_test {

// A row placement outside the 32-bit range puts the pen at 0x80000000 (row 5, an outer row, is
// the last printed when the total is a bar).
TEST_F(Screen, ARowOutOfRangeGivesTheLowestWord) {
    rdram.b(0x8013FF90) = 2;
    // All five laps are done, so row 5 prints a time and its pen position is the last one written
    // before the check.
    set_race(5, 6, 1000);
    rdram.set_d(0x800975B8, 1e12);
    caller.call(func_800390B0, Args().w(head));
    EXPECT_EQ(rdram.w(0x8008C8E0), 0x80000000u);
    reset();
    // The negative overflow must give the same word as the positive one. A plain C++ cast of an
    // out-of-range double is undefined, so the conversion has to handle both ends itself.
    rdram.set_d(0x800975B8, -1e12);
    caller.call(func_800390B0, Args().w(head));
    EXPECT_EQ(rdram.w(0x8008C8E0), 0x80000000u);
}

} // namespace race_times_screen_test
