// The viewport overlay: the pause dimming and menu in the paused player's view, the HUD or the
// attract message elsewhere, and the two fade counters with their alphas frame by frame.
#include <gtest/gtest.h>

#include "kravel_test/printer_log.h"
#include "modes/drawing.h"
#include "support/game_fixture.h"

namespace overlay_test {
namespace {

using kravel_test::Args;
using kravel_test::printer::Printed;
namespace views = kravel::modes::views;
using namespace kravel::modes::overlay;

// Draws one viewport's overlay at a time and checks which parts appear: the dimming fill, pause
// menu, HUD, attract message and fades. The fixture records the fill and HUD functions and logs
// printed text, and starts with both views' fade counters off, so a fill comes from what the test
// sets up. Tests write the race state and counters to memory, call draw, and compare the returned
// alphas and the log. Since draw clears earlier records, counts refer to the latest call, while
// the fade counters live on in memory between calls.
constexpr std::uint32_t head = 0x80300000, list = 0x80310000;
constexpr std::uint32_t fill_rect = 0x80020EFC, hud_pass = 0x80019630, pause_text = 0x8001BE50;

// View entries are 56 bytes apart; the fade-in counter is at 0x30 within an entry and the fade-out
// counter at 0x31.
std::uint32_t entry(std::uint32_t v) { return first_entry + 56 * v; }

class Overlay : public game_test::Game {
protected:
    Overlay() {
        kravel_test::printer::record(table, rdram, log);
        table.record(fill_rect);
        table.record(hud_pass);
        for (std::uint32_t v = 0; v < 2; v++) {
            rdram.b(entry(v) + 0x30) = 0xFF;
            rdram.b(entry(v) + 0x31) = 0xFF;
        }
        rdram.b(views::game_type) = 1;
        rdram.w(views::race_state) = 3;
    }
    // One overlay call: the fill alphas in order.
    std::vector<std::uint32_t> draw(std::uint32_t v) {
        log.clear();
        table.forget_calls();
        rdram.w(head) = list;
        caller.call(func_80018EA0, Args().w(head).w(entry(v)));
        std::vector<std::uint32_t> alphas;
        for (const auto& c : table.calls(fill_rect)) {
            // Whatever its purpose, a fill must cover the full 320 by 240 screen, given as
            // inclusive corners 0, 0 and 319, 239.
            EXPECT_EQ(c.a[1], 0u);
            EXPECT_EQ(c.a[2], 0u);
            EXPECT_EQ(c.a[3], 319u);
            EXPECT_EQ(c.stack[0], 239u);
            EXPECT_EQ(c.stack[1], 0u) << "palette colour 0";
            alphas.push_back(c.stack[2]);
        }
        return alphas;
    }
    std::vector<Printed> log;
};

TEST_F(Overlay, PausedViewDimsAndShowsTheMenuTheOtherShowsItsHud) {
    rdram.b(views::game_type) = 5;
    rdram.w(views::race_state) = 4;
    rdram.h(pause_owner) = 1;
    table.record(pause_text);
    // View 1 owns the pause, so it gets the dimming fill and the menu at row 8 in place of its
    // HUD.
    EXPECT_EQ(draw(1), (std::vector<std::uint32_t>{150}));
    ASSERT_EQ(table.count(pause_text), 1u);
    EXPECT_EQ(table.calls(pause_text)[0].a[1], 8u);
    EXPECT_EQ(table.count(hud_pass), 0u);
    EXPECT_EQ(draw(0), (std::vector<std::uint32_t>{}));
    EXPECT_EQ(table.count(hud_pass), 1u);
    EXPECT_NE(table.calls(hud_pass)[0].a[0], head) << "through the overlay's local head";
    EXPECT_EQ(table.count(pause_text), 0u);
    rdram.h(pause_owner) = 0;
    draw(0);
    EXPECT_EQ(table.calls(pause_text)[0].a[1], 1u);
    rdram.b(views::game_type) = 2;
    draw(0);
    // The menu row depends on game type and view: type 5 uses row 1 for view 0 and row 8 for view
    // 1, while type 2 uses row 4.
    EXPECT_EQ(table.calls(pause_text)[0].a[1], 4u);
}

TEST_F(Overlay, PauseMenuRows) {
    rdram.put_string(menu_title, "PAUSE");
    rdram.put_string(menu_continue, "CONTINUE");
    rdram.put_string(menu_restart, "RESTART");
    rdram.put_string(menu_retire, "RETIRE");
    for (std::uint32_t i = 0; i < 4; i++) {
        // Two RGBA colours lie back to back, the selected row's first and then the other rows'.
        // Distinct bytes reveal any mix-up in order.
        rdram.b(menu_colours + i) = std::uint8_t(0xA0 + i);
        rdram.b(menu_colours + 4 + i) = std::uint8_t(0xB0 + i);
    }
    constexpr std::uint32_t on = 0xA0A1A2A3, off = 0xB0B1B2B3, font = menu_font;
    const auto menu = [&](std::int8_t type, std::int16_t cursor, std::uint32_t row) {
        rdram.b(views::game_type) = std::uint8_t(type);
        rdram.h(pause_cursor) = std::uint16_t(cursor);
        log.clear();
        rdram.w(head) = list;
        caller.call(func_8001BE50, Args().w(head).w(row));
        return log;
    };
    // The title's y is 16 x row + 16, so row 8 gives 144, and items follow 16 pixels apart. Type 5
    // has no RESTART row, yet cursor 2 still means RETIRE: the cursor numbers the full menu, not
    // the rows drawn.
    EXPECT_EQ(menu(5, 2, 8), (std::vector<Printed>{{134, 144, 0xFFFFFFFF, font, "PAUSE"},
                                                   {119, 160, off, font, "CONTINUE"},
                                                   {129, 176, on, font, "RETIRE"}}));
    EXPECT_EQ(menu(0, 1, 4), (std::vector<Printed>{{134, 80, 0xFFFFFFFF, font, "PAUSE"},
                                                   {119, 96, off, font, "CONTINUE"},
                                                   {134, 112, on, font, "RESTART"},
                                                   {129, 128, off, font, "RETIRE"}}));
    EXPECT_EQ(rdram.w(0x8008C900), 0x3FF00000u);
    EXPECT_EQ(rdram.w(0x8008C908), 0x3FF00000u);
}

TEST_F(Overlay, FadeCountersFrameByFrame) {
    struct Case {
        std::int8_t in, out;
        std::vector<std::vector<std::uint32_t>> frames;
    };
    // The fade-in alpha is counter / 30 x 255, cut to an integer and then to a byte: 29 gives 246,
    // and 127 gives 1079, which leaves 55. The fade-out uses 1 - counter / 30. The alpha is taken
    // before the counter drops by one. A counter at 0 still draws a fill, -1 draws none, and with
    // both active the fade-in fill comes first.
    const Case cases[] = {
        {30, -1, {{255}, {246}, {238}}},
        {15, -1, {{127}, {119}}},
        {1, -1, {{8}, {0}, {0}}},
        {0, -1, {{0}, {0}}},
        {127, -1, {{55}}},
        {-1, 15, {{127}, {135}}},   // single precision: (1 - 14/30) x 255 = 135.99998
        {-1, 0, {{255}, {255}}},
        {-1, -1, {{}, {}}},
        {30, 0, {{255, 255}, {246, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "in " << int(c.in) << " out " << int(c.out));
        rdram.b(entry(0) + 0x30) = std::uint8_t(c.in);
        rdram.b(entry(0) + 0x31) = std::uint8_t(c.out);
        // The counters are loaded once per case, so each draw here continues from the value the
        // previous one left.
        for (const auto& expected : c.frames) EXPECT_EQ(draw(0), expected);
    }
    rdram.b(entry(0) + 0x30) = 0;
    draw(0);
    EXPECT_EQ(rdram.b(entry(0) + 0x30), 0u) << "stays at 0";
    rdram.b(entry(0) + 0x30) = std::uint8_t(-5);
    draw(0);
    EXPECT_EQ(rdram.b(entry(0) + 0x30), 0xFBu) << "negative: off and unchanged";
}

TEST_F(Overlay, AttractRunShowsTheMessageInTheSecondHalfOfEachPeriod) {
    rdram.put_string(attract_text, "DEMO");
    // With this halfword set, neither game type draws the HUD, and type 6 alone prints the
    // message.
    rdram.h(views::race + 4) = 0x1000;
    for (std::int8_t type : {6, 1}) {
        rdram.b(views::game_type) = std::uint8_t(type);
        for (std::uint32_t f = 0; f < 40; f++) {
            rdram.w(views::race) = f;
            draw(0);
            EXPECT_EQ(table.count(hud_pass), 0u);
            // A period is 20 frames: 0 to 9 are blank and 10 to 19 show the text. Forty frames
            // cover two periods.
            if (type == 6 && f % 20 >= 10) {
                EXPECT_EQ(log, (std::vector<Printed>{{32, 32, 0xFFFFFFFF, message_font, "DEMO"}})) << f;
            } else {
                EXPECT_TRUE(log.empty()) << int(type) << " " << f;
            }
        }
    }
}

} // namespace
} // namespace overlay_test
