// The race-start ticker frame by frame (strip, course and bonus lines, cues, fade, scroll), the
// bonus table, the banner strip's commands, the blinking message and the two lookups.
#include <gtest/gtest.h>

#include <cstdio>

#include "kravel_test/gbi.h"
#include "kravel_test/printer_log.h"
#include "modes/modes.h"
#include "modes/screens.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace ticker_test {
namespace {

using kravel_test::Args;
using kravel_test::printer::Printed;
namespace gbi = kravel_test::gbi;
namespace addr = kravel::modes::addr;
using namespace kravel::modes::screens;

// head is the address of the word holding the display list's write pointer, and list is where that
// pointer starts. The functions under test get the address of head and move the pointer on as they
// write.
constexpr std::uint32_t head = 0x80300000, list = 0x80310000;
constexpr const char* course_format_text = "C%d %d %s ";
constexpr const char* bonus_text = "+%d";
constexpr const char* no_bonus_text = "(%d)";

std::string format(const char* f, int a) {
    char b[64];
    std::snprintf(b, sizeof b, f, a);
    return b;
}
// c is the number shown, one above the course index: index 1 in mode 3 gives "C2 1007 TRIAL ", 14
// characters with the trailing space. That length decides where the bonus text starts.
std::string course_line(int c, int value, const char* name) {
    char b[64];
    std::snprintf(b, sizeof b, course_format_text, c, value, name);
    return b;
}

class Ticker : public game_test::Game {
protected:
    // Sets up RAM so that a result shows which entry it came from. Course c has the value 1000 +
    // 7c and bonus entry d holds 100 + d, so a bonus of 101 can only be entry 1. The print
    // recorder moves the cursor 8 units per character.
    Ticker() {
        sdk_test::place_print_tables(rdram);
        kravel_test::printer::record(table, rdram, log);
        rdram.w(kravel_test::printer::advance) = 8;
        rdram.put_string(bonus_format, bonus_text);
        rdram.put_string(no_bonus_format, no_bonus_text);
        rdram.put_string(course_format, course_format_text);
        rdram.put_string(name_mode_3, "TRIAL");
        rdram.put_string(name_mode_4, "SPRINT");
        rdram.put_string(blink_text, "DEMO");
        for (std::uint32_t c = 0; c < 6; c++) rdram.w(course_values + 4 * c) = 1000 + 7 * c;
        const std::uint8_t ratings[6] = {20, 30, 9, 40, 50, 60};
        for (std::uint32_t c = 0; c < 6; c++) rdram.b(course_ratings + c) = ratings[c];
        // Twelve entries are filled although 10 is the last usable difference. A lookup that went
        // one too far would return 111 instead of -1.
        for (std::uint32_t d = 0; d < 12; d++) rdram.b(bonus_table + d) = std::uint8_t(100 + d);
        // Index 2 matches the vehicle type written to p1_type below, so 19 is the rating
        // subtracted from the course's.
        rdram.b(vehicle_ratings + 2) = 19;
        rdram.b(addr::p1_type) = 2;
        rdram.b(addr::course) = 1;
        // The end of the ticker is counted from this frame: the late fade starts at 60 + 96 = 156
        // and drawing stops at 60 + 106 = 166.
        rdram.h(race_start_frame) = 60;
    }
    // Calls f with an empty print log and a rewound write pointer, then decodes what was written:
    // the pointer's advance divided by 8, the size of a command. The rest of RAM is kept, so
    // alpha, bonus and counters carry over from one call to the next.
    std::vector<gbi::Command> run(kravel_func f, Args args = Args().w(head)) {
        log.clear();
        rdram.w(head) = list;
        caller.call(f, args);
        return gbi::read_commands(rdram, list, (rdram.w(head) - list) / 8);
    }
    // Makes one call at frame n, not a run up to n. The fade therefore takes one step per call:
    // frame(171) followed by frame(180) lowers alpha twice, whatever lies between.
    std::vector<gbi::Command> frame(std::int32_t n) {
        rdram.w(addr::frame_counter) = std::uint32_t(n);
        return run(func_8000D708);
    }
    // The 9 state and 18 strip commands with the rectangle of (x, y, w, h) and the alpha.
    static void expect_strip(const std::vector<gbi::Command>& c, std::size_t at, std::uint32_t alpha, std::int32_t x,
                             std::int32_t y, std::int32_t w, std::int32_t h) {
        // Guards the indexing below. A failed ASSERT leaves this helper but not the test that
        // called it.
        ASSERT_GE(c.size(), at + 27);
        const std::vector<std::string> names = {
            "G_RDPPIPESYNC", "G_SETOTHERMODE_H", "G_SETOTHERMODE_L", "G_SETENVCOLOR", "G_SETCOMBINE",
            "G_SETOTHERMODE_H", "G_SETOTHERMODE_H", "G_SETOTHERMODE_H", "G_SETOTHERMODE_H", "G_SETTIMG",
            "G_RDPTILESYNC", "G_SETTILE", "G_RDPLOADSYNC", "G_LOADTLUT", "G_RDPPIPESYNC", "G_SETOTHERMODE_H",
            "G_SETTIMG", "G_SETTILE", "G_RDPLOADSYNC", "G_LOADTILE", "G_RDPPIPESYNC", "G_SETTILE", "G_SETTILESIZE",
            "G_TEXRECT", "G_RDPHALF_1", "G_RDPHALF_2", "G_RDPPIPESYNC"};
        for (std::size_t i = 0; i < names.size(); i++) EXPECT_EQ(c[at + i].name, names[i]) << i;
        // The environment colour is white, with alpha in the low byte.
        EXPECT_EQ(c[at + 3].w1, 0xFFFFFF00u | alpha);
        EXPECT_EQ(c[at + 9].w1, strip_palette);
        EXPECT_EQ(c[at + 16].w1, strip_pixels);
        const gbi::Command& r = c[at + 23];
        // Rectangle coordinates are in quarter pixels and the lower right corner is inclusive,
        // hence the factor 4 and the - 1.
        EXPECT_EQ(r["ulx"], std::uint32_t(x * 4));
        EXPECT_EQ(r["uly"], std::uint32_t(y * 4));
        EXPECT_EQ(r["lrx"], std::uint32_t((x + w - 1) * 4));
        EXPECT_EQ(r["lry"], std::uint32_t((y + h - 1) * 4));
        // Both texture steps are 0x0400, which is 1.0 with ten fraction bits: one texel per pixel.
        EXPECT_EQ(c[at + 25].w1, 0x04000400u);
    }
    // Filled by the recorder installed in the constructor, one entry per printed text.
    std::vector<Printed> log;
};

TEST_F(Ticker, PlayModeThreeShowsTheCourseAndBonusLinesThenFades) {
    rdram.b(addr::game_type) = 3;
    // 7 is a marker: frame 1 must leave it alone, because alpha is first set at frame 2.
    rdram.w(ticker_alpha) = 7;
    frame(1);
    EXPECT_EQ(rdram.w(ticker_alpha), 7u) << "set at frame 2";
    // Frame 2: alpha 255 and the bonus of course 1 (rating 30 over 19: table entry 11 is out, -1).
    auto c = frame(2);
    EXPECT_EQ(rdram.w(ticker_alpha), 255u);
    EXPECT_EQ(std::int32_t(rdram.w(ticker_bonus)), -1);
    ASSERT_EQ(c.size(), 27u);
    expect_strip(c, 0, 255, 16, 180, 288, 24);
    // The same rectangle as raw words. Right is (16 + 288 - 1) * 4 = 0x4BC and bottom (180 + 24 -
    // 1) * 4 = 0x32C; left is 16 * 4 = 0x040 and top 180 * 4 = 0x2D0.
    EXPECT_EQ(c[23].w0, 0xE44BC32Cu);
    EXPECT_EQ(c[23].w1, 0x000402D0u);
    const std::string line = course_line(2, 1007, "TRIAL");
    // The bonus text follows the course line directly: 14 characters of 8 units put it at 224 +
    // 112 = 336.
    EXPECT_EQ(log, (std::vector<Printed>{{224, 185, 0xCECECEFF, ticker_font, line},
                                         {224 + 8 * std::int32_t(line.size()), 185, 0xB56014FF, ticker_font,
                                          format(no_bonus_text, -1)}}));
    // A positive bonus takes the first format.
    rdram.b(addr::course) = 0;
    // Course 0 has rating 20, so the difference to 19 is 1 and table entry 1 gives 101.
    frame(2);
    EXPECT_EQ(rdram.w(ticker_bonus), 101u);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].text, format(bonus_text, 101));
    // The cues, and the fade from frame 171 while the intro runs.
    rdram.b(cue_a) = 0;
    rdram.b(cue_b) = 0;
    frame(150);
    EXPECT_EQ(rdram.b(cue_a), 30);
    EXPECT_EQ(rdram.w(ticker_alpha), 255u);
    frame(170);
    EXPECT_EQ(rdram.w(ticker_alpha), 255u);
    frame(171);
    EXPECT_EQ(rdram.w(ticker_alpha), 230u);
    frame(180);
    EXPECT_EQ(rdram.b(cue_b), 30);
    EXPECT_EQ(rdram.w(ticker_alpha), 205u);
    // Skipped intro: no second cue, and the fade waits for 96 frames after the start.
    rdram.b(cue_b) = 0;
    // With this flag set, frame 171 no longer starts the fade. Alpha still holds 205 from above,
    // so frame 155 must leave it and 156 takes the next step of 25.
    rdram.h(addr::flags) = 0x4000;
    frame(155);
    EXPECT_EQ(rdram.w(ticker_alpha), 205u);
    frame(156);
    EXPECT_EQ(rdram.w(ticker_alpha), 180u);
    // Frame 180 is past the end of drawing at 166, yet alpha still falls, from 180 to 155.
    frame(180);
    EXPECT_EQ(rdram.b(cue_b), 0);
    EXPECT_EQ(rdram.w(ticker_alpha), 155u);
    // An alpha of 20 fades to 0, not below; the text keeps the low byte.
    rdram.w(ticker_alpha) = 20;
    c = frame(160);
    EXPECT_EQ(rdram.w(ticker_alpha), 0u);
    EXPECT_EQ(c[3].w1, 0xFFFFFF00u);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].rgba, 0xCECECE00u);
    // From 106 frames after the start nothing is drawn.
    c = frame(166);
    EXPECT_TRUE(c.empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(Ticker, OtherPlayModesAndTheScrollLimit) {
    struct Case {
        std::int8_t mode;
        std::int32_t n;
        std::int32_t x;
        std::size_t prints;
        std::uint32_t alpha;
    };
    // Outside play mode 3 the fade starts 96 frames after the start (frame 156).
    for (const Case k : {Case{4, 2, 224, 1, 255}, Case{0, 2, 224, 0, 255}, Case{4, 100, -70, 1, 255},
                         Case{4, 165, -265, 1, 230}}) {
        rdram.b(addr::game_type) = std::uint8_t(k.mode);
        rdram.w(ticker_bonus) = 77;
        rdram.w(ticker_alpha) = 255;
        const auto c = frame(k.n);
        if (k.n == 2) {
            // The 77 seeded above must be cleared at frame 2, as these modes have no bonus.
            EXPECT_EQ(rdram.w(ticker_bonus), 0u) << int(k.mode);
        }
        EXPECT_EQ(c.size(), 27u);
        EXPECT_EQ(std::int32_t(rdram.w(kravel_test::printer::cursor_y)), 185);
        ASSERT_EQ(log.size(), k.prints) << int(k.mode);
        if (k.prints == 1) {
            EXPECT_EQ(log[0], (Printed{k.x, 185, 0xCECECE00 | k.alpha, ticker_font, course_line(2, 1007, "SPRINT")}));
        }
    }
    rdram.b(addr::game_type) = 0;
    // A start at 200 moves the end of drawing to 306, so frame 300 still runs. Frame 244 would
    // give 230 - 732 = -502, which is held at -500. Mode 0 prints nothing, so x is read from the
    // cursor.
    rdram.h(race_start_frame) = 200;
    for (const auto& [n, x] : {std::pair{243, -499}, std::pair{244, -500}, std::pair{300, -500}}) {
        frame(n);
        EXPECT_EQ(std::int32_t(rdram.w(kravel_test::printer::cursor_x)), x) << n;
    }
}

// The bonus is the table entry at course rating minus vehicle rating: 0 if that is not positive,
// -1 if it is above 10. Courses at or past the limit of 3, or 4 with the class byte, give 0
// whatever the ratings.
TEST_F(Ticker, BonusOfTheCourseAndVehicleRatings) {
    struct Case {
        std::int8_t course;
        std::uint8_t class_byte;
        std::uint8_t vehicle_rating;
        std::int32_t bonus;
    };
    const Case cases[] = {
        {0, 0, 19, 101},    // 20 - 19
        {0, 0, 10, 110},    // difference 10: the last entry
        {0, 0, 9, -1},      // difference 11
        {0, 0, 20, 0},      // equal ratings
        {0, 0, 25, 0},      // the vehicle's higher
        {2, 0, 0, 109},     // course 2 still below the limit 3
        {3, 0, 39, 0},      // course 3 at the limit
        {3, 1, 39, 101},    // limit 4 with the class byte
        {4, 1, 49, 0},
        {-1, 0, 0, 0},      // a negative course reads the rating before the table
    };
    // Course -1 reads this byte; 0 minus the vehicle's 0 gives the expected 0.
    rdram.b(course_ratings - 1) = 0;
    for (const Case& k : cases) {
        rdram.b(addr::course) = std::uint8_t(k.course);
        rdram.b(addr::class_) = k.class_byte;
        rdram.b(vehicle_ratings + 2) = k.vehicle_rating;
        EXPECT_EQ(caller.call(func_8000D670), k.bonus) << int(k.course) << " " << int(k.vehicle_rating);
    }
}

TEST_F(Ticker, StripAtAnyRectangle) {
    rdram.w(list - 8) = 0;
    // After head come alpha, x, y, width and height. Right is (40 + 50 - 1) * 4 = 0x164 and bottom
    // (100 + 10 - 1) * 4 = 0x1B4.
    const auto c = run(func_8000DBC0, Args().w(head).w(0x80).w(40).w(100).w(50).w(10));
    ASSERT_EQ(c.size(), 27u);
    expect_strip(c, 0, 0x80, 40, 100, 50, 10);
    EXPECT_EQ(c[23].w0, 0xE41641B4u);
    EXPECT_EQ(c[23].w1, 0x000A0190u);
    const auto state = run(func_8000DEDC, Args().w(head).w(0x33));
    ASSERT_EQ(state.size(), 9u);
    EXPECT_EQ(state[4].w0, 0xFCFFFFFFu);
    EXPECT_EQ(state[4].w1, 0xFFFCFA7Du);
    EXPECT_EQ(state[8].w1, 0x00000C00u);
}

TEST_F(Ticker, BlinkingMessageShowsThirtyFramesOfSixty) {
    rdram.b(blink_counter) = 0;
    std::string shown;
    // The message keeps its own counter and advances it per call. 120 calls are two full cycles,
    // so the final 0 shows that it wraps at 60 and not at the byte's limit.
    for (int i = 0; i < 120; i++) {
        run(func_8000F990);
        shown += log.empty() ? '.' : '#';
        if (!log.empty()) {
            EXPECT_EQ(log[0], (Printed{32, 112, 0xFF0000FF, message_font, "DEMO"}));
        }
    }
    const std::string cycle = std::string(30, '#') + std::string(30, '.');
    EXPECT_EQ(shown, cycle + cycle);
    EXPECT_EQ(rdram.b(blink_counter), 0);
}

TEST_F(Ticker, LookupsGiveTheFirstMatchOrMinusOne) {
    // 3 occurs at indices 1 and 3, so the first match must win, and 0 stands last, so the search
    // has to reach index 7. Key -1 must not match the stored 0xFF: the key is taken as signed and
    // the table as unsigned.
    const std::uint8_t keys[8] = {5, 3, 9, 3, 0xFF, 1, 2, 0};
    for (std::uint32_t j = 0; j < 8; j++) {
        rdram.b(lookup_keys + j) = keys[j];
        rdram.b(lookup_first + j) = std::uint8_t(10 + j);
        rdram.b(lookup_second + j) = std::uint8_t(20 + j);
    }
    struct Case {
        std::int8_t key;
        std::int32_t first, second;
    };
    for (const Case k : {Case{3, 11, 21}, Case{5, 10, 20}, Case{0, 17, 27}, Case{7, -1, -1}, Case{-1, -1, -1}}) {
        rdram.b(addr::p1_type) = std::uint8_t(k.key);
        EXPECT_EQ(caller.call(func_8000FB10), k.first) << int(k.key);
        EXPECT_EQ(caller.call(func_8000FB90), k.second) << int(k.key);
    }
}

} // namespace
} // namespace ticker_test
