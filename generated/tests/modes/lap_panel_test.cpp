// The lap-time panel through the printer's log: labels, lap times with record laps and the blink,
// the laps-to-go message and its timer, the running time, and the lap-timer variant's rows and
// result lines; times split into minutes, seconds and milliseconds by the game's sprintf.
#include <gtest/gtest.h>

#include "kravel_test/gbi.h"
#include "kravel_test/lap_panel_data.h"
#include "kravel_test/printer_log.h"
#include "kravel_test/sprite_data.h"
#include "modes/drawing.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace lap_panel_test {
namespace {

using kravel_test::Args;
using kravel_test::printer::Printed;
namespace gbi = kravel_test::gbi;
using namespace kravel::modes::views;

// head is the word that holds the display list's write pointer, and list is where the commands go.
constexpr std::uint32_t head = 0x80300000, list = 0x80310000, element = 0x80320200, lap = 0x8013FC98;
constexpr std::uint32_t label_font = 0x80082B40, time_font = 0x8008C8D4, message_font = 0x8008C31C,
                        small_font = 0x8008C540;
constexpr std::uint32_t white = 0xFFFFFFFF, orange = 0xDC8219FF, blue = 0x0000FFFF, green = 0x00C800FF;
constexpr std::uint32_t lap_timer_flag = 0x8013FFA8;
constexpr std::uint32_t t_1_23_456 = 83456789;   // 1:23.456789

// The printer is replaced by a log, so a test compares position, colour, font and text of each
// print in order. The drawing function also appends to a display list, which a few tests read
// directly.
class LapPanel : public game_test::Game {
protected:
    LapPanel() {
        sdk_test::place_print_tables(rdram);
        kravel_test::lap_panel_data::place(rdram);
        kravel_test::printer::record(table, rdram, log);
        rdram.w(kravel_test::printer::advance) = 0xFFFFFFFF;   // proportional: 8 a character in the fake
        // Labels start at the first position, 2 lower and 8 apart, and the message at the second.
        rdram.h(element) = 200;
        rdram.h(element + 2) = 40;
        rdram.h(element + 12) = 100;
        rdram.h(element + 14) = 120;
        // Game type 2 with three laps gives three labels; the lap-timer test switches to the
        // variant with five.
        rdram.b(game_type) = 2;
        rdram.b(race + 7) = 3;
    }
    // n is the lap count, bit i of bits marks lap i as a record, and timer is a signed byte
    // because the message timer may go below zero.
    void laps(std::uint8_t n, std::uint8_t bits, std::int8_t timer) {
        rdram.b(lap) = n;
        rdram.b(lap + 1) = bits;
        rdram.b(lap + 76) = std::uint8_t(timer);
    }
    // The log and the write pointer are both reset, so each draw stands alone and its commands
    // start at list again.
    std::vector<Printed> draw() {
        log.clear();
        rdram.w(head) = list;
        caller.call(func_8001A020, Args().w(head).w(element).w(lap));
        return log;
    }
    // The prints after the labels.
    std::vector<Printed> after_labels(std::size_t labels) {
        // The log must hold at least that many prints, so the caller passes the number of labels
        // of the current mode: 3 or 5.
        const auto all = draw();
        return std::vector<Printed>(all.begin() + std::ptrdiff_t(labels), all.end());
    }
    std::vector<Printed> log;
};

// 0xFFFFFFFF microseconds are 4294.967295 s, or 71 minutes and 34.967 s, which shows that the time
// is split as an unsigned number. Bit 2 turns both the label and the time of lap 2 orange.
TEST_F(LapPanel, ThreeLapRaceWithARecordSecondLap) {
    laps(2, 0b100, 31);
    rdram.w(lap + 8) = t_1_23_456;
    rdram.w(lap + 12) = 0xFFFFFFFF;
    rdram.w(race) = 10;
    // The message parts follow from the fake's width: four characters take 32 and the gap is 4, so
    // x goes 100, 136, 172.
    const std::vector<Printed> expected = {
        {200, 42, white, label_font, "LAP1"},
        {200, 50, orange, label_font, "LAP2"},
        {200, 58, white, label_font, "LAP3"},
        {221, 42, white, time_font, "L1:23.456"},
        {221, 50, orange, time_font, "L71:34.967"},
        {100, 120, green, message_font, "LAP2"},   // r = 2: label 1, then the two trailing parts
        {136, 123, green, small_font, "LAPS"},
        {172, 123, green, small_font, "TO GO"},
    };
    EXPECT_EQ(draw(), expected);
    EXPECT_EQ(gbi::read_commands(rdram, list, 3).size(), 3u);
    EXPECT_EQ(rdram.w(list + 8), 0xFA000000u);
    EXPECT_EQ(rdram.w(list + 12), 0xFFFFFFFFu);
    EXPECT_EQ(rdram.w(list + 20), 0x00504240u);
    // Three commands of 8 bytes and nothing after them, since the element has no sprite pointer
    // yet.
    EXPECT_EQ(rdram.w(head), list + 24) << "no panel sprite";
}

TEST_F(LapPanel, TheLapBeforeTheCurrentOneBlinksWhileTheMessageIsFresh) {
    laps(2, 0b110, 25);
    // The frame's parity drives the blink: the record colour gives way to white on odd frames.
    for (std::uint32_t frame : {7u, 8u}) {
        SCOPED_TRACE(frame);
        rdram.w(race) = frame;
        const auto p = after_labels(3);
        ASSERT_GE(p.size(), 2u);
        EXPECT_EQ(p[0].rgba, frame % 2 == 1 ? white : orange) << "lap 1: i + 1 = n";
        EXPECT_EQ(p[1].rgba, orange) << "lap 2 does not blink";
    }
    // Frame 7 is odd and would blink, so the orange result comes from the timer alone.
    laps(2, 0b110, 20);
    rdram.w(race) = 7;
    EXPECT_EQ(after_labels(3)[0].rgba, orange) << "timer below 21";
}

TEST_F(LapPanel, MessageTimerAndLapsToGo) {
    struct Case {
        std::uint8_t n;
        std::int8_t timer;
        std::vector<std::string> message;
    };
    // The message shows in part of a 20-frame cycle: a remainder of 11 prints it and 10 does not.
    // The laps to go are r = 4 - n in a race of three.
    const Case cases[] = {
        {1, 31, {"LAP3", "LAPS", "TO GO"}},   // 31 mod 20 = 11: r = 3
        {1, 30, {}},
        {1, 40, {}},
        {1, 0, {}},
        {1, -9, {}},
        {3, 11, {"FINAL"}},                   // r = 1
        {4, 31, {}},                          // r = 0: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << int(c.n) << " timer " << int(c.timer));
        laps(c.n, 0, c.timer);
        const auto p = after_labels(3);
        // With n = 4 there are still three time rows, one for each label.
        const std::size_t rows = std::min<std::size_t>(c.n, 3);
        // The count is asserted first because the loop below indexes up to it.
        ASSERT_EQ(p.size(), rows + c.message.size()) << "laps past the label count are not printed";
        for (std::size_t i = 0; i < c.message.size(); i++) {
            EXPECT_EQ(p[rows + i].text, c.message[i]);
            EXPECT_EQ(p[rows + i].rgba, green);
        }
        if (!c.message.empty()) {
            EXPECT_EQ(p[rows].font, message_font);
        }
    }
}

// Before the first crossing the running time comes from the slot of lap 1. 61001999 prints as
// 1:01.001, so the part below a millisecond is dropped, not rounded.
TEST_F(LapPanel, RunningTimeBeforeTheFirstLapAndThePanelSprite) {
    laps(0, 0, 0);
    rdram.w(lap + 8) = 61001999;
    const auto p = after_labels(3);
    EXPECT_EQ(p, (std::vector<Printed>{{221, 42, white, time_font, "R1:01.001"}}));

    kravel_test::sprite_data::place(rdram);
    kravel_test::sprite_data::place(rdram, 0x80320000, kravel_test::sprite_data::Texture{});
    kravel_test::sprite_data::place(rdram, 0x80320100, kravel_test::sprite_data::Sprite{0x80320000, 0, 0, 16, 16});
    rdram.w(element + 16) = 0x80320100;
    draw();
    // The sprite adds 21 commands after the three that are there without it.
    ASSERT_EQ(rdram.w(head), list + 24 + 21 * 8);
    const auto rect = gbi::decode(rdram.w(list + 24 + 17 * 8), rdram.w(list + 24 + 17 * 8 + 4));
    ASSERT_EQ(rect.name, "G_TEXRECT");
    // Texture rectangle corners are in quarter pixels: (200 - 57) * 4 = 572.
    EXPECT_EQ(rect["ulx"], (200u - 57) * 4);
    EXPECT_EQ(rect["uly"], 40u * 4);
}

// In this mode the word at lap + 4 is the last lap's time, shown as two result lines, and the rows
// list the kept laps. The byte at lap + 32 is the row that the newest lap took.
TEST_F(LapPanel, LapTimerVariantRowsAndResultLines) {
    rdram.b(game_type) = 0;
    rdram.b(lap_timer_flag) = 1;
    rdram.w(lap + 4) = t_1_23_456;
    laps(1, 0, 31);
    EXPECT_EQ(after_labels(5), (std::vector<Printed>{{68, 120, green, message_font, "0/1/23/456"},
                                                     {100, 136, green, message_font, "S1:23.456"}}))
        << "n = 1: no rows, k = 0 with the generic format";

    // n = 3: two rows, the newest (place 2) blue while the timer is odd; k = 2.
    laps(3, 0b010, 31);
    rdram.b(lap + 32) = 2;
    rdram.w(lap + 8) = 1000;
    rdram.w(lap + 12) = 2000000;
    auto p = after_labels(5);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0], (Printed{221, 42, orange, time_font, "T0:00.001"}));
    EXPECT_EQ(p[1], (Printed{221, 50, blue, time_font, "T0:02.000"}));
    EXPECT_EQ(p[2].text, "B123456");
    // -3 is odd, but its remainder by 2 is -1 in C++, so a test for a remainder of 1 would miss
    // the blue here.
    laps(3, 0b010, -3);
    p = after_labels(5);
    ASSERT_EQ(p.size(), 2u) << "no message for a negative timer";
    EXPECT_EQ(p[1].rgba, blue) << "odd and negative";
    laps(3, 0b010, 30);
    EXPECT_EQ(after_labels(5)[1].rgba, white);
    // Labels: five, the record bits choosing orange.
    const auto all = draw();
    ASSERT_GE(all.size(), 5u);
    for (std::uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(all[i].text, kravel_test::lap_panel_data::label(i));
        EXPECT_EQ(all[i].rgba, i == 0 ? orange : white) << i;
    }
}

} // namespace
} // namespace lap_panel_test
