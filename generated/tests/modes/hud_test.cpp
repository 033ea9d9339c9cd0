// The race HUD: the pass over each player's elements per game type and flag, and the element
// drawers' commands and prints (gauge bars, highlight colours, direction warning, race position).
#include <gtest/gtest.h>

#include "kravel_test/gbi.h"
#include "kravel_test/printer_log.h"
#include "kravel_test/sprite_data.h"
#include "modes/drawing.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace hud_test {
namespace {

using kravel_test::Args;
using kravel_test::printer::Printed;
namespace gbi = kravel_test::gbi;
namespace views = kravel::modes::views;
using namespace kravel::modes::hud;

// head holds the address of the next free display-list command and list is where those commands
// go; the drawers receive the address of head and move it on.
constexpr std::uint32_t head = 0x80300000, list = 0x80310000, texture = 0x80320000, frame = 0x80320100;
constexpr std::uint32_t p1 = 0x8013F8A0, p2 = 0x8013FA3C;
// Recorded by address so that the pass can be checked as a plain list of calls and elements
// without running the drawers.
constexpr std::uint32_t plain = 0x8001AB94, speed = 0x8001A750, gauge = 0x8001A7FC, warning = 0x8001AC64,
                        position = 0x8001ADC4, list_panel = 0x8001B004, vertical = 0x8001B35C, lap_panel = 0x8001A020,
                        banner_step = 0x8001BB20, box = 0x80021078;

// Shared set-up for two kinds of test: one replaces the drawers and checks which calls the pass
// makes, the others run a single drawer and inspect its commands and the printed text.
class Hud : public game_test::Game {
protected:
    Hud() {
        sdk_test::place_print_tables(rdram);
        kravel_test::printer::record(table, rdram, log);
        kravel_test::sprite_data::place(rdram);
        kravel_test::sprite_data::place(rdram, texture, kravel_test::sprite_data::Texture{});
        kravel_test::sprite_data::place(rdram, frame, kravel_test::sprite_data::Sprite{texture, 0, 0, 16, 8});
        // The pass finds each player's panel through these two pointer words, so they must be set
        // before it is called.
        rdram.w(hud_1_word) = p1;
        rdram.w(hud_2_word) = p2;
        // Type 1 keeps the race position visible; types 2 and 4 would hide it, as would type 0
        // without a ghost.
        rdram.b(views::game_type) = 1;
    }
    // Starts each drawer with an empty log and list. A command takes 8 bytes, so if head has moved
    // on by 192 bytes, 24 commands are read back. The third argument is the panel or the lap data,
    // for drawers that need it.
    std::vector<gbi::Command> draw(kravel_func f, std::uint32_t e, std::uint32_t third = 0) {
        log.clear();
        rdram.w(head) = list;
        caller.call(f, Args().w(head).w(e).w(third));
        return gbi::read_commands(rdram, list, (rdram.w(head) - list) / 8);
    }
    static std::vector<gbi::Command> of(const std::vector<gbi::Command>& c, std::uint8_t opcode) {
        std::vector<gbi::Command> out;
        for (const auto& k : c) {
            if (k.opcode == opcode) out.push_back(k);
        }
        return out;
    }
    std::vector<Printed> log;
};

TEST_F(Hud, PassPerGameTypeAndFlags) {
    for (std::uint32_t vram : {plain, speed, gauge, warning, position, list_panel, vertical, lap_panel, banner_step, box}) {
        table.record(vram);
    }
    struct Case {
        std::int8_t type;
        std::int32_t state;
        std::uint16_t flags;
        // Direction byte of player 1's warning element, at 272 + 12 in the panel. The warning is
        // drawn only if this is nonzero and the player's result is 0.
        std::uint8_t direction_1;
        std::uint32_t result_1;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;   // address, a1
    };
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> boxes = {{box, box_1}, {box, box_2}};
    const auto with_boxes = [&](std::vector<std::pair<std::uint32_t, std::uint32_t>> c) {
        c.insert(c.end(), boxes.begin(), boxes.end());
        return c;
    };
    // The expected order for one player. The offsets are the panel's elements in decimal: 292 is
    // 0x124, 4 and 36 are the gauge and dial, 272 is 0x110 and 380 is 0x17C.
    const auto player = [](std::uint32_t p, bool list, bool arrow) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> c = {{lap_panel, p + 292}, {gauge, p + 4}, {speed, p + 36}};
        if (arrow) c.push_back({warning, p + 272});
        c.push_back({position, p + 312});
        if (list) c.push_back({list_panel, p + 356});
        c.push_back({vertical, p + 380});
        return c;
    };
    auto one = player(p1, true, true);
    one.insert(one.begin(), {plain, p1 + 252});
    auto one_no_arrow = player(p1, true, false);
    one_no_arrow.insert(one_no_arrow.begin(), {plain, p1 + 252});
    auto two = player(p1, false, true);
    // Player 2's direction byte is set to 1 below, but result_2 is 4, so no warning is expected
    // for that player.
    const auto second = player(p2, false, false);
    two.insert(two.end(), second.begin(), second.end());
    // Inserted at the front last, because the plain elements of both players are drawn before
    // anything else of player 1.
    two.insert(two.begin(), {{plain, p1 + 252}, {plain, p2 + 252}});
    // Flag 0x0002 brings in the full set of elements; without it only the plain element and the
    // boxes remain. The banner step is added for type 3 in states 0 and 5, but not in state 3 and
    // not for type 1.
    const Case cases[] = {
        {1, 3, 0x0002, 1, 0, with_boxes(one)},
        {1, 3, 0x0002, 1, 3, with_boxes(one_no_arrow)},   // out of the race: no warning
        {1, 3, 0x0002, 0, 0, with_boxes(one_no_arrow)},
        {5, 3, 0x0002, 1, 0, with_boxes(two)},            // no list panel for two players
        {3, 0, 0, 0, 0, with_boxes({{plain, p1 + 252}, {banner_step, 0}})},
        {3, 5, 0, 0, 0, with_boxes({{plain, p1 + 252}, {banner_step, 0}})},
        {3, 3, 0, 0, 0, with_boxes({{plain, p1 + 252}})},
        {1, 5, 0, 0, 0, with_boxes({{plain, p1 + 252}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " state " << c.state << " flags " << c.flags);
        rdram.b(views::game_type) = std::uint8_t(c.type);
        rdram.w(views::race_state) = std::uint32_t(c.state);
        // Bit 0x0020 asks for the box reset and is added to every case: 0x0002 goes in as 0x0022
        // and must come back as 0x0002, with both box words changed from 9 to 0.
        rdram.h(views::race + 4) = c.flags | 0x0020;
        rdram.b(p1 + 284) = c.direction_1;
        rdram.b(p2 + 284) = 1;
        rdram.w(result_1) = c.result_1;
        rdram.w(result_2) = 4;
        rdram.w(box_1 + 28) = 9;
        rdram.w(box_2 + 28) = 9;
        table.forget_calls();
        rdram.w(head) = list;
        caller.call(func_80019630, Args().w(head));
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
        for (const auto& call : table.calls()) {
            if (call.vram == kravel_test::printer::print_string) continue;
            // The banner step's second argument is replaced by 0 so that it is not compared; for
            // the others it must be the element's address.
            got.push_back({call.vram, call.vram == banner_step ? 0 : call.a[1]});
            EXPECT_NE(call.a[0], head) << "through the pass's local head";
        }
        EXPECT_EQ(got, c.calls);
        EXPECT_EQ(rdram.h(views::race + 4), c.flags) << "the box reset is cleared";
        EXPECT_EQ(rdram.w(box_1 + 28), 0u);
        EXPECT_EQ(rdram.w(box_2 + 28), 0u);
        EXPECT_EQ(rdram.f(0x8008C900 + 4), 0.0f);   // low word of the f64 1.0
        // An f64 is stored high word first, so 1.0 reads as 0x3FF00000 followed by a zero word.
        EXPECT_EQ(rdram.w(0x8008C900), 0x3FF00000u);
        EXPECT_EQ(rdram.w(0x8008C908), 0x3FF00000u);
    }
}

TEST_F(Hud, HorizontalGaugeBarWidthAndColours) {
    const std::uint32_t e = p1 + 4;
    rdram.h(e) = 40;
    rdram.h(e + 2) = 20;
    // The offset of the bar and its background: 40 + 4 = 44 and 20 - 2 = 18.
    rdram.h(e + 12) = 4;
    rdram.h(e + 14) = std::uint16_t(-2);
    for (std::uint32_t i = 0; i < 4; i++) rdram.b(e + 20 + i) = std::uint8_t(0x50 + i);
    rdram.w(e + 24) = frame;
    rdram.w(e + 28) = frame;
    for (std::uint32_t i = 0; i < 4; i++) rdram.b(p1 + i) = std::uint8_t(0x90 + i);
    // The width is 112 for a value of 100 and is cut to whole pixels: 50 gives 56, while 1 gives
    // 1.12 and is drawn as 1.
    for (auto [value, width] : {std::pair{100, 112}, {50, 56}, {1, 1}, {0, 0}}) {
        SCOPED_TRACE(value);
        rdram.h(e + 18) = std::uint16_t(value);
        const auto c = draw(func_8001A7FC, e, p1);
        // Set-up, background sprite, bar, set-up and overlay sprite. The bar therefore starts at
        // index 24 and the overlay at 40. A value of 0 still yields all 61 commands, with a bar of
        // no width.
        ASSERT_EQ(c.size(), 3u + 21u + 13u + 3u + 21u);
        EXPECT_EQ(c[1].w1, 0x0C084000u);
        // Rectangle corners are in quarter pixels, hence the factor 4 here and in the tests below.
        EXPECT_EQ(c[3 + 17]["ulx"], 44u * 4);   // background at (x + dx, y + dy)
        EXPECT_EQ(c[3 + 17]["uly"], 18u * 4);
        const auto& bar = c[24 + 10];
        ASSERT_EQ(bar.name, "G_TEXRECT");
        EXPECT_EQ(bar["ulx"], 44u * 4);
        EXPECT_EQ(bar["lrx"] - bar["ulx"], std::uint32_t(width) * 4);
        EXPECT_EQ(bar["lry"] - bar["uly"], 6u * 4);
        EXPECT_EQ(c[24 + 9].w1, 0x50515253u) << "the bar colour becomes the fill colour";
        EXPECT_EQ(c[38].w1, 0x00504340u);
        EXPECT_EQ(c[39].w1, 0x90919293u) << "the overlay in the player colour";
        // The overlay is drawn at the element's own x of 40, without the offset of 4 that moves
        // the bar.
        EXPECT_EQ(c[40 + 17]["ulx"], 40u * 4);
    }
}

TEST_F(Hud, ListPanelHighlightColourByFrame) {
    const std::uint32_t e = p1 + 356;
    rdram.h(e) = 250;
    rdram.h(e + 2) = 60;
    rdram.b(e + 12) = 2;
    rdram.w(e + 16) = frame;
    rdram.w(e + 20) = frame;
    const std::uint32_t colours[4] = {0x0000FFFF, 0x5555FFFF, 0xAAAAFFFF, 0xFFFFFFFF};
    // Starts at 4 to show that only the low two bits of the frame counter choose the colour: 4
    // gives the first and 7 the last.
    for (std::uint32_t f = 4; f < 8; f++) {
        rdram.w(views::race) = f;
        const auto prims = of(draw(func_8001B004, e), gbi::G_SETPRIMCOLOR);
        ASSERT_EQ(prims.size(), 3u);
        EXPECT_EQ(prims[1].w1, colours[f & 3]) << f;
    }
    const auto rects = of(draw(func_8001B004, e), gbi::G_TEXRECT);
    ASSERT_EQ(rects.size(), 3u);
    // The highlight is the middle one of three rectangles. It starts at 250 + 3 = 253 and 60 + 3 +
    // 14 = 77, and is 29 pixels wide and 5 high.
    EXPECT_EQ(rects[1]["ulx"], 253u * 4);
    EXPECT_EQ(rects[1]["uly"], (63u + 14) * 4);
    EXPECT_EQ(rects[1]["lrx"], 282u * 4);
    EXPECT_EQ(rects[1]["lry"], (68u + 14) * 4);
}

TEST_F(Hud, DirectionWarningBlinkAndArrow) {
    const std::uint32_t e = p1 + 272;
    rdram.put_string(warning_text, "WRONG");
    rdram.h(e) = 150;
    rdram.h(e + 2) = 90;
    rdram.w(e + 16) = frame;
    rdram.b(e + 12) = 1;
    // The text turns half transparent, alpha 0x7F, when the counter is a multiple of 64, negative
    // multiples and 0 included; 63 and -1 give full alpha.
    for (std::int16_t counter : {0, 64, -64, 128, 1, 63, -1}) {
        rdram.h(e + 8) = std::uint16_t(counter);
        draw(func_8001AC64, e);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], (Printed{106, 90, counter % 64 == 0 ? 0xFFFF007Fu : 0xFFFF00FFu, small_font, "WRONG"}))
            << counter;
    }
    // Only directions 1 and 2 draw the arrow, with the same sprite mirrored for 2. For 0 and 3
    // just the three set-up commands are left.
    for (auto [direction, sprites, mirrored] : {std::tuple{1, 1u, false}, {2, 1u, true}, {3, 0u, false}, {0, 0u, false}}) {
        SCOPED_TRACE(direction);
        rdram.b(e + 12) = std::uint8_t(direction);
        const auto c = draw(func_8001AC64, e);
        EXPECT_EQ(log.size(), 1u) << "the text in every case";
        ASSERT_EQ(c.size(), 3u + 21u * sprites);
        EXPECT_EQ(c[1].w1, 0xFFFF0096u);
        if (sprites == 1) {
            // The upper half of the word is the texture step across the rectangle: 0x0400 is one
            // texel forward per pixel, 0xFC00 one texel backward.
            EXPECT_EQ(c[3 + 19].w1, mirrored ? 0xFC000400u : 0x04000400u);
        }
    }
}

TEST_F(Hud, RacePositionColoursAndVisibility) {
    const std::uint32_t e = p1 + 312, lap = lap_1;
    rdram.put_string(position_format, "%d");
    rdram.put_string(count_format, "/%d");
    rdram.h(e) = 250;
    rdram.h(e + 2) = 30;
    rdram.w(e + 12) = 0x80330100;
    rdram.w(e + 16) = 0x80330200;
    rdram.w(e + 20) = frame;
    rdram.b(lap + 72) = 2;
    rdram.b(views::race + 9) = 6;
    // Exactly -3 and 3 have their own colours; 2, -2 and 0 give white. The byte is stored
    // unsigned, so -3 is 0xFD and the drawer has to read it as signed.
    for (auto [b, rgba] : {std::pair{-3, 0xB56014FFu}, {3, 0x0015AEFFu}, {2, 0xFFFFFFFFu}, {-2, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}}) {
        rdram.b(lap + 80) = std::uint8_t(b);
        const auto c = draw(func_8001ADC4, e, lap);
        // The count is printed 42 right of and 16 below the position number, (292, 46) against
        // (250, 30), and stays white whatever the value.
        EXPECT_EQ(log, (std::vector<Printed>{{250, 30, rgba, 0x80330100, "2"}, {292, 46, 0xFFFFFFFF, 0x80330200, "/6"}}))
            << b;
        ASSERT_EQ(c.size(), 3u + 21u);
        EXPECT_EQ(c[3 + 17]["ulx"], 280u * 4);
    }
    // This image pointer was zero in the loop above and no sprite was drawn for it; setting it
    // adds one more sprite of 21 commands.
    rdram.w(e + 24) = frame;
    EXPECT_EQ(draw(func_8001ADC4, e, lap).size(), 3u + 42u) << "the optional sprite";
    // Type 0 is hidden only when no ghost is selected, while types 2 and 4 are hidden even with
    // one.
    for (auto [type, ghost, shown] : {std::tuple{2, 1, false}, {4, 1, false}, {0, 0, false}, {0, 1, true}, {5, 0, true}}) {
        rdram.b(views::game_type) = std::uint8_t(type);
        rdram.b(ghost_selection) = std::uint8_t(ghost);
        draw(func_8001ADC4, e, lap);
        // A hidden element must not emit even the set-up commands, so head still equals list.
        EXPECT_EQ(rdram.w(head) != list, shown) << type << " " << ghost;
        EXPECT_EQ(!log.empty(), shown);
    }
}

TEST_F(Hud, SpeedNumberAndVerticalGauge) {
    rdram.put_string(speed_format, "%d");
    // The factors are doubles, written as bit patterns.
    rdram.set_dw(speed_factor, 0x400E000000000000ull);   // 3.75
    rdram.set_dw(gauge_factor, 0x4049000000000000ull);   // 50.0
    const std::uint32_t s = p1 + 36;
    // The position starts at +2 here, because the first byte of this element holds the dial kind.
    rdram.h(s + 2) = 200;
    rdram.h(s + 4) = 100;
    rdram.set_f(s + 16, 33.5f);   // 125.625
    draw(func_8001A750, s, p1);
    // 33.5 * 3.75 = 125.625 is cut to 125, not rounded to 126.
    EXPECT_EQ(log, (std::vector<Printed>{{140, 119, 0xB56014FF, speed_font, "125"}}));

    const std::uint32_t v = p1 + 380;
    // These are +0x188 and +0x18A of the panel, the second point that the layouts store.
    rdram.h(v + 12) = 20;
    rdram.h(v + 14) = 100;
    rdram.set_f(v + 16, 60.0f);   // h = 30
    for (std::uint32_t off : {20u, 24u, 28u}) rdram.w(v + off) = frame;
    const auto c = draw(func_8001B35C, v, p1);
    // Three sprites of 21 commands, with the 13 of the bar after the first, so the bar starts at
    // index 25.
    ASSERT_EQ(c.size(), 4u + 21u + 13u + 3u + 21u + 3u + 21u);
    const auto& fill = c[25 + 10];
    ASSERT_EQ(fill.name, "G_TEXRECT");
    // The bar grows upwards: its bottom edge stays at 143 and its top is 143 - 30 = 113.
    EXPECT_EQ(fill["uly"], (100u - 30 + 43) * 4);
    EXPECT_EQ(fill["lry"] - fill["uly"], 30u * 4);
    EXPECT_EQ(fill["lrx"] - fill["ulx"], 6u * 4);
}

} // namespace
} // namespace hud_test
