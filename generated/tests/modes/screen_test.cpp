// The whole-screen overlay: the scissor, the routing by game type, state and flags, the screen
// fades running on to -1, the race timer's two styles, the map's markers from the last to the
// first, and the result message.
#include <gtest/gtest.h>

#include <algorithm>

#include "kravel_test/gbi.h"
#include "kravel_test/printer_log.h"
#include "kravel_test/sprite_data.h"
#include "modes/drawing.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace screen_test {
namespace {

using kravel_test::Args;
using kravel_test::printer::Printed;
namespace gbi = kravel_test::gbi;
namespace views = kravel::modes::views;
using namespace kravel::modes::screen;

// head is a word holding the write position, and list is where the commands go. Drawing routines
// take the address of head and advance the word in it.
constexpr std::uint32_t head = 0x80300000, list = 0x80310000, vs = views::view_settings;
// The first four are replaced by recorders in the fixture. The timer, map and result routines are
// replaced just in the routing test, because the others call their translated code directly.
constexpr std::uint32_t fill_rect = 0x80020EFC, status_text = 0x8000D708, blinking_message = 0x8000F990,
                        record_pages = 0x8001C030, timer_fn = 0x800199A0, map_fn = 0x80019B90, result_fn = 0x80019508;
constexpr std::uint32_t texture = 0x80320000, frame = 0x80320100;

// Tests go in through one of two helpers: overlay() runs the whole overlay and returns the alphas
// of its fades, and run() calls a single drawing routine and returns its commands. Printed text is
// collected in log, which both clear first.
class Screen : public game_test::Game {
protected:
    Screen() {
        sdk_test::place_print_tables(rdram);
        kravel_test::printer::record(table, rdram, log);
        kravel_test::sprite_data::place(rdram);
        kravel_test::sprite_data::place(rdram, texture, kravel_test::sprite_data::Texture{});
        kravel_test::sprite_data::place(rdram, frame, kravel_test::sprite_data::Sprite{texture, 0, 0, 8, 8});
        table.record(fill_rect);
        for (std::uint32_t vram : {status_text, blinking_message, record_pages}) table.record(vram);
        // 0xFF is -1 as a signed byte, the resting value of a fade. With both at rest, and with
        // game type 1 in state 3 without flags, the overlay calls none of the recorded routines.
        rdram.b(vs + 0x244) = 0xFF;
        rdram.b(vs + 0x245) = 0xFF;
        rdram.b(views::game_type) = 1;
        rdram.w(views::race_state) = 3;
    }
    std::vector<std::uint32_t> overlay() {
        log.clear();
        table.forget_calls();
        rdram.w(head) = list;
        caller.call(func_800191FC, Args().w(head).w(vs));
        // The scissor must be the first command. Its corners are in quarter pixels: 0x040 and
        // 0x020 are 16 and 8, and 0x4BC and 0x39C are 303 and 231.
        EXPECT_EQ(rdram.w(list), 0xED040020u);
        EXPECT_EQ(rdram.w(list + 4), 0x004BC39Cu);
        std::vector<std::uint32_t> alphas;
        // Fades are rectangles from (0, 8) to (319, 231). The first four arguments come in
        // registers and the rest on the stack, the alpha as the third stack word. One alpha is
        // collected per fade drawn, so an empty result means that none is running.
        for (const auto& c : table.calls(fill_rect)) {
            EXPECT_EQ(c.a[1], 0u);
            EXPECT_EQ(c.a[2], 8u);
            EXPECT_EQ(c.a[3], 319u);
            EXPECT_EQ(c.stack[0], 231u);
            EXPECT_EQ(c.stack[1], 0u);
            alphas.push_back(c.stack[2]);
        }
        return alphas;
    }
    std::vector<gbi::Command> run(kravel_func f) {
        log.clear();
        rdram.w(head) = list;
        caller.call(f, Args().w(head));
        // Commands are 8 bytes long, so the distance head has moved gives their number.
        return gbi::read_commands(rdram, list, (rdram.w(head) - list) / 8);
    }
    std::vector<Printed> log;
};

TEST_F(Screen, FadesRunOnToMinusOneThenStop) {
    rdram.b(vs + 0x244) = 30;
    std::vector<std::uint32_t> in;
    // The alpha is count * 255 / 30, cut to a whole number: 30 gives 255, 29 gives 246, 15 gives
    // 127 and 0 gives 0. The count 0 is still drawn, which makes 31 frames, and then the counter
    // rests at -1.
    for (int i = 0; i < 31; i++) {
        const auto a = overlay();
        ASSERT_EQ(a.size(), 1u) << i;
        in.push_back(a[0]);
    }
    EXPECT_EQ(in[0], 255u);
    EXPECT_EQ(in[1], 246u);
    EXPECT_EQ(in[15], 127u);
    EXPECT_EQ(in[30], 0u);
    // Sorted when read backwards, so the alpha does not rise from one frame to the next.
    EXPECT_TRUE(std::is_sorted(in.rbegin(), in.rend()));
    EXPECT_EQ(std::int8_t(rdram.b(vs + 0x244)), -1);
    EXPECT_TRUE(overlay().empty());
    rdram.b(vs + 0x245) = 30;
    std::vector<std::uint32_t> out;
    // The fade-out uses the same count with the alpha reversed, from 0 to 255. The 32nd call finds
    // -1 and adds nothing, so 31 values are expected.
    for (int i = 0; i < 32; i++) {
        for (std::uint32_t a : overlay()) out.push_back(a);
    }
    ASSERT_EQ(out.size(), 31u);
    EXPECT_EQ(out.front(), 0u);
    EXPECT_EQ(out[15], 127u);
    EXPECT_EQ(out.back(), 255u);
}

TEST_F(Screen, RoutingByGameTypeStateAndFlags) {
    struct Case {
        std::int8_t type;
        std::int32_t state;
        std::uint16_t flags;
        std::uint8_t players;
        std::vector<std::uint32_t> calls;
    };
    // Recorders stand in for the three drawing routines, so the test sees which are called and in
    // what order without their commands.
    table.record(timer_fn);
    table.record(map_fn);
    table.record(result_fn);
    // Flag 0x0002 brings the timer and map for types 3 and 4, but not for type 6. With 0x1000,
    // types 9 and 10 show the record pages, and type 7 shows the blinking message while the player
    // count is 0.
    const Case cases[] = {
        {3, 0, 0, 0, {status_text}},
        {4, 2, 0x0002, 0, {status_text, timer_fn, map_fn}},
        {3, 3, 0x0002, 0, {timer_fn, map_fn}},
        {1, 3, 0x0000, 0, {}},
        {9, 3, 0x1002, 0, {record_pages}},
        {10, 3, 0x1000, 0, {record_pages}},
        {7, 3, 0x1000, 0, {blinking_message}},
        {7, 3, 0x1000, 1, {}},
        {6, 3, 0x1002, 0, {}},
        {1, 6, 0x0000, 0, {result_fn}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " state " << c.state << " flags " << c.flags);
        rdram.b(views::game_type) = std::uint8_t(c.type);
        rdram.w(views::race_state) = std::uint32_t(c.state);
        rdram.h(views::race + 4) = c.flags;
        rdram.b(player_count) = c.players;
        overlay();
        std::vector<std::uint32_t> got;
        for (const auto& call : table.calls()) {
            if (call.vram != fill_rect) got.push_back(call.vram);
            // The overlay works on its own copy of the write position, so the caller's head
            // address must not reach the routines it calls.
            EXPECT_NE(call.a[0], head) << "through the overlay's local head";
        }
        EXPECT_EQ(got, c.calls);
    }
}

TEST_F(Screen, RaceTimerStyles) {
    rdram.put_string(one_line_format, "%d'%02d\"%03d");
    rdram.put_string(minutes_format, "%d:%02d");
    rdram.put_string(millis_format, ".%03d");
    rdram.w(kravel_test::printer::advance) = 0xFFFFFFFF;
    // 83456789 microseconds is 83456 whole milliseconds: 1 minute, 23 seconds and 456.
    rdram.w(race_clock) = 83456789;
    rdram.h(timer + 2) = 240;
    rdram.h(timer + 4) = 20;
    rdram.b(timer) = 1;
    auto c = run(func_800199A0);
    // Style 1 prints in two parts, the milliseconds 32 pixels right of the rest and 8 below, in
    // their own font.
    EXPECT_EQ(log, (std::vector<Printed>{{240, 20, 0xFFFFFFFF, timer_font, "1:23"}, {272, 28, 0xFFFFFFFF, millis_font, ".456"}}));
    ASSERT_EQ(c.size(), 3u) << "no sprite in style 1";
    EXPECT_EQ(c[2].w1, 0x00504240u);
    rdram.b(timer) = 0;
    rdram.w(timer + 8) = frame;
    rdram.h(views::race + 4) = 0x0001;
    c = run(func_800199A0);
    EXPECT_EQ(log, (std::vector<Printed>{{240, 20, 0xB56014FF, timer_font, "1'23\"456"}}));
    // Style 0 prints one line and adds a sprite: 21 commands after the 3 of the set-up. Command 17
    // of the sprite holds its corner in quarter pixels, hence the factor 4.
    ASSERT_EQ(c.size(), 3u + 21u);
    EXPECT_EQ(c[3 + 17]["ulx"], 177u * 4);
    EXPECT_EQ(c[3 + 17]["uly"], 27u * 4);
    // Style 2 prints no text and draws no sprite, which leaves the 3 set-up commands.
    rdram.b(timer) = 2;
    c = run(func_800199A0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(c.size(), 3u);
}

TEST_F(Screen, MapMarkersFromTheLastToTheFirst) {
    rdram.h(map) = 20;
    rdram.h(map + 2) = 70;
    rdram.w(map + 4) = frame;
    // A marker is 12 bytes: x, y, four colour bytes and a sprite pointer. The values depend on i,
    // so markers drawn in the wrong order are noticed.
    for (std::uint32_t i = 0; i < 8; i++) {
        const std::uint32_t m = markers + 12 * i;
        rdram.h(m) = std::uint16_t(30 + i);
        rdram.h(m + 2) = std::uint16_t(80 + i);
        for (std::uint32_t k = 0; k < 4; k++) rdram.b(m + 4 + k) = std::uint8_t(0x10 * i + k);
        rdram.w(m + 8) = frame;
    }
    for (std::uint32_t n : {0u, 8u}) {
        rdram.b(views::race + 9) = std::uint8_t(n);
        const auto c = run(func_80019B90);
        // Four set-up commands and the map's 21 come first, then 22 per marker: one for the colour
        // and 21 for the sprite. With a count of 0 the map is still drawn.
        ASSERT_EQ(c.size(), 4u + 21u + 22u * n);
        EXPECT_EQ(c[4 + 17]["ulx"], 20u * 4);
        for (std::uint32_t k = 0; k < n; k++) {
            // The k-th marker drawn is n - 1 - k. With 8 markers the first is number 7, at command
            // 25, with colour 0x70717273 and x 37 * 4 = 148. Marker 0 comes last and so lies on
            // top.
            const std::uint32_t i = n - 1 - k, at = 25 + 22 * k;
            EXPECT_EQ(c[at].w1, (0x10 * i) << 24 | (0x10 * i + 1) << 16 | (0x10 * i + 2) << 8 | (0x10 * i + 3));
            EXPECT_EQ(c[at + 1 + 17]["ulx"], (30 + i) * 4);
        }
    }
}

TEST_F(Screen, ResultMessage) {
    for (auto [a, s] : {std::pair{result_both_out, "OUT"}, {result_two, "TWO"}, {result_retired, "RET"}, {result_time_over, "TIME"}}) {
        rdram.put_string(a, s);
    }
    struct Case {
        std::int8_t type;
        std::uint32_t r1, r2;
        std::vector<Printed> printed;
    };
    // In game type 5 two results of 4 give OUT, and the other pairs tried give TWO, even 0 and 0.
    // In type 1 the first result decides: 2 and 3 print RET, 4 prints TIME, and 1 and 5 print
    // nothing.
    const Case cases[] = {
        {5, 4, 2, {{124, 112, 0xC8C8C8FF, result_font, "TWO"}}},
        {5, 4, 4, {{124, 112, 0xC8C8C8FF, result_font, "OUT"}}},
        {5, 0, 0, {{124, 112, 0xC8C8C8FF, result_font, "TWO"}}},
        {1, 2, 0, {{132, 112, 0xC8C8C8FF, result_font, "RET"}}},
        {1, 3, 0, {{132, 112, 0xC8C8C8FF, result_font, "RET"}}},
        {1, 4, 0, {{132, 112, 0xC8C8C8FF, result_font, "TIME"}}},
        {1, 5, 0, {}},
        {1, 1, 0, {}},
    };
    for (const Case& c : cases) {
        rdram.b(views::game_type) = std::uint8_t(c.type);
        rdram.w(result_1) = c.r1;
        rdram.w(result_2) = c.r2;
        run(func_80019508);
        EXPECT_EQ(log, c.printed) << int(c.type) << " " << c.r1 << " " << c.r2;
    }
}

} // namespace
} // namespace screen_test
