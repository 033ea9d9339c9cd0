// The credits roll: the start, START's fast mode, the trail on A and B, the lines leaving the
// top, the fade and the leave, the draw's commands, lines and trail image; a line height of 0;
// the scroll against MIPS reference C.
#include <gtest/gtest.h>

#include <algorithm>

#include "kravel_test/gbi.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/printer_log.h"
#include "modes/modes.h"
#include "modes/screens.h"
#include "screens_reference_program.h"
#include "support/game_fixture.h"

namespace credits_test {
namespace {

using kravel_test::Args;
using kravel_test::Words;
using kravel_test::printer::Printed;
namespace gbi = kravel_test::gbi;
namespace addr = kravel::modes::addr;
using namespace kravel::modes::screens;

constexpr std::uint32_t music_fade = 0x800048B0, trail_image = 0x80023930;
constexpr std::uint32_t font = 0x80310000, font_metrics = 0x80310020, texts = 0x80311000;
constexpr std::uint32_t head = 0x8016C508, list = 0x80300000;
constexpr std::uint16_t start = 0x1000, button_a = 0x8000, button_b = 0x4000;

// The fixture lays out twenty lines of 16 units and puts recorders in place of the printer, the
// trail image and the music fade. The first update() of a test also starts the roll, which
// overwrites the scroll and the first line, so a test that needs its own position sets them after
// that update.
class Credits : public game_test::Game {
protected:
    Credits() {
        kravel_test::printer::record(table, rdram, log);
        table.record(trail_image);
        // While this answers 0 the roll stays up and keeps scrolling; a test sets fade_answer to 1
        // to let the roll leave.
        table.record(music_fade, [this](std::uint8_t*, kravel_context* ctx) { kravel::translated::ret(ctx, fade_answer); });
        rdram.w(credits_font) = font;
        rdram.w(font + 4) = font_metrics;
        height(16);
        rdram.w(credits_line_count) = 20;
        for (std::uint32_t k = 0; k < 20; k++) {
            rdram.put_string(texts + 16 * k, "LINE " + std::to_string(k));
            rdram.w(credits_lines + 4 * k) = texts + 16 * k;
        }
        rdram.w(sequence_bank) = 0x807C0000;
        // The start picks sequence 2, so this count must be at least 3 for the music to begin.
        rdram.h(0x807C0002) = 3;
        rdram.w(framebuffer_index) = 1;
    }
    void height(std::int16_t l) { rdram.h(font_metrics + 0xA) = std::uint16_t(l); }
    // Both pad fields are written on each call, so a button lasts one frame unless the test passes
    // it again.
    void update(std::uint16_t held = 0, std::uint16_t pressed = 0) {
        rdram.h(held_p1) = held;
        rdram.h(pressed_p1) = pressed;
        caller.call(func_8000FCF0);
    }
    std::vector<gbi::Command> draw() {
        // Dropping the old prints and calls makes the counts after a draw() concern that draw
        // alone. Recorded music_fade calls are dropped too, so they must be checked before
        // drawing.
        log.clear();
        table.forget_calls();
        rdram.w(head) = list;
        caller.call(func_8000FF38, Args().w(0x8016C518).w(head).w(0).w(0));
        // A command takes 8 bytes, so the distance the head moved gives the number written.
        return gbi::read_commands(rdram, list, (rdram.w(head) - list) / 8);
    }
    float scroll() const { return rdram.f(credits_scroll); }
    std::vector<Printed> log;
    std::int32_t fade_answer = 0;
};

TEST_F(Credits, FirstUpdateStartsTheRollAndTheMusic) {
    // Leftovers of an earlier roll, which the start has to clear.
    rdram.w(credits_fast) = 1;
    rdram.w(credits_first_line) = 5;
    update();
    EXPECT_EQ(rdram.h(music_channel + 0x14), 28180u);
    EXPECT_EQ(rdram.b(music_channel), 2);
    EXPECT_EQ(rdram.w(music_channel + 4), 2u);
    EXPECT_EQ(rdram.w(credits_fast), 0u);
    EXPECT_EQ(rdram.w(credits_first_line), 0u);
    // The start sets 232 and the same update already takes its first step of 0.5.
    EXPECT_EQ(scroll(), 231.5f);
    EXPECT_EQ(rdram.w(credits_visible), 15u);
    EXPECT_EQ(rdram.b(credits_trail), 100);
    EXPECT_EQ(rdram.w(credits_started), 1u);
    // Only two sequences: no music is started.
    rdram.w(credits_started) = 0;
    // Clearing what the first start left here lets the zero below prove that the second start
    // wrote no sequence.
    rdram.b(music_channel) = 0;
    rdram.w(music_channel + 4) = 0;
    rdram.h(0x807C0002) = 2;
    update();
    EXPECT_EQ(rdram.w(music_channel + 4), 0u);
}

TEST_F(Credits, TrailFollowsAAndBAndFastModeIgnoresThem) {
    // A held from the start: 101 on the first frame, 120 from the 20th, and no further.
    std::vector<int> trail_by_frame;
    for (int i = 0; i < 30; i++) {
        update(button_a);
        trail_by_frame.push_back(rdram.b(credits_trail));
    }
    // The start sets 100 and the same update adds one for A, so frame i gives 101 + i until the
    // limit of 120.
    EXPECT_EQ(trail_by_frame[0], 101);
    EXPECT_EQ(trail_by_frame[18], 119);
    EXPECT_EQ(trail_by_frame[19], 120);
    EXPECT_EQ(trail_by_frame[29], 120);
    for (int i = 0; i < 3; i++) update(button_b);
    EXPECT_EQ(rdram.b(credits_trail), 117);
    // A with B: one up, one down (at 120 only B acts).
    for (int i = 0; i < 5; i++) update(button_a | button_b);
    EXPECT_EQ(rdram.b(credits_trail), 117);
    update(0, start);
    EXPECT_EQ(rdram.w(credits_fast), 1u);
    // Taken after the update that switched fast mode on, so the next difference is one whole fast
    // step of 10.
    const float before = scroll();
    update(button_b);
    EXPECT_EQ(rdram.b(credits_trail), 117);
    EXPECT_EQ(scroll(), before - 10.0f);
    draw();
    EXPECT_EQ(table.count(trail_image), 0u) << "no trail in fast mode";
    // The switch back acts before the scroll moves: this frame already takes the slow step, giving
    // 10 + 0.5 in total.
    update(start, start);
    EXPECT_EQ(rdram.w(credits_fast), 0u);
    EXPECT_EQ(scroll(), before - 10.5f);
    draw();
    const auto trail = table.calls(trail_image);
    ASSERT_EQ(trail.size(), 1u);
    EXPECT_EQ(trail[0].a[1], 0x80200000u + 153600u);
    EXPECT_EQ(trail[0].a[2], 117u);
}

TEST_F(Credits, LinesLeaveTheTopEveryThirtyTwoFramesOrOnFiveOfEightInFastMode) {
    update();
    // Set after the starting update, which would have put 232 here. Frame i ends at -0.5 * (i +
    // 1): frame 31 reaches exactly -16 and keeps the line, frame 32 reaches -16.5 and drops it.
    // Adding 16 leaves -0.5, so the next line goes 32 frames later, at 64.
    rdram.set_f(credits_scroll, 0.0f);
    std::string left;
    for (int i = 0; i < 96; i++) {
        const std::uint32_t before = rdram.w(credits_first_line);
        update();
        left += rdram.w(credits_first_line) == before ? '.' : '#';
    }
    EXPECT_EQ(std::count(left.begin(), left.end(), '#'), 2) << left;
    EXPECT_EQ(left.find('#'), 32u);
    EXPECT_EQ(left.rfind('#'), 64u);
    update(0, start);
    left.clear();
    // Eight fast frames move 80 units, which is five lines of 16, so the pattern repeats every
    // eight frames. A step of 10 is shorter than a line, hence at most one line leaves per frame.
    for (int i = 0; i < 16; i++) {
        const std::uint32_t before = rdram.w(credits_first_line);
        update();
        const std::uint32_t moved = rdram.w(credits_first_line) - before;
        ASSERT_LE(moved, 1u);
        left += moved ? '#' : '.';
    }
    EXPECT_EQ(std::count(left.begin(), left.begin() + 8, '#'), 5) << left;
    EXPECT_EQ(std::count(left.begin() + 8, left.end(), '#'), 5) << left;
}

TEST_F(Credits, DrawPrintsTheVisibleLinesThenTheTrail) {
    update();
    rdram.w(credits_first_line) = 3;
    rdram.set_f(credits_scroll, 200.5f);
    const auto c = draw();
    ASSERT_EQ(c.size(), 4u);
    // The scissor's corners are in quarter pixels: 0x040 / 4 = 16 and 0x020 / 4 = 8, to 0x4BC / 4
    // = 303 and 0x39C / 4 = 231.
    EXPECT_EQ(c[0].w0, 0xED040020u);
    EXPECT_EQ(c[0].w1, 0x004BC39Cu);
    EXPECT_EQ(c[3].w1, 0x0C084000u);
    EXPECT_EQ(rdram.d(0x8008C900), 1.0);
    EXPECT_EQ(rdram.d(0x8008C908), 1.0);
    // (238 - 200.5) / 16 = 2.34: two lines, at 200 and 216.
    EXPECT_EQ(log, (std::vector<Printed>{{19, 200, 0xFFE6E6FF, font, "LINE 3"}, {19, 216, 0xFFE6E6FF, font, "LINE 4"}}));
    ASSERT_EQ(table.count(trail_image), 1u);
    // Sequence numbers order calls across different functions, so this shows the trail coming
    // after the second and last print.
    EXPECT_GT(table.calls(trail_image)[0].sequence, table.calls(kravel_test::printer::print_string)[1].sequence);
    // The last lines: no index beyond the count.
    rdram.w(credits_first_line) = 19;
    rdram.set_f(credits_scroll, -10.0f);
    draw();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "LINE 19");
    EXPECT_EQ(log[0].y, -10);
    // At the start only 6 units show: nothing with a line height above 6.
    rdram.w(credits_first_line) = 0;
    rdram.set_f(credits_scroll, 232.0f);
    draw();
    EXPECT_TRUE(log.empty());
}

TEST_F(Credits, TheLastLineStartsTheFadeAndTheRollLeaves) {
    update();
    rdram.w(credits_first_line) = 19;
    rdram.set_f(credits_scroll, -15.75f);
    update();
    EXPECT_EQ(rdram.w(credits_first_line), 20u);
    EXPECT_EQ(table.count(music_fade), 1u);
    const auto fade = table.calls(music_fade)[0];
    EXPECT_EQ(fade.a[3], 28180u);
    const float moving = scroll();
    update();
    EXPECT_EQ(scroll(), moving - 0.5f) << "the scroll keeps moving during the fade";
    draw();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(table.count(trail_image), 1u);
    fade_answer = 1;
    // A value other than 0, so that the 0 expected below must have been written by the leave.
    rdram.w(addr::next_game_mode) = 0xEE;
    update();
    EXPECT_EQ(rdram.w(credits_started), 0u);
    EXPECT_EQ(rdram.w(requested_submode), 1u);
    EXPECT_EQ(rdram.w(addr::next_game_mode), 0u);
    EXPECT_EQ(rdram.b(front_end_return), 1);
}

TEST_F(Credits, LineHeightZeroNeitherDividesNorStopsTheRoll) {
    height(0);
    update();
    EXPECT_EQ(rdram.w(credits_visible), 1u);
    for (int i = 0; i < 4; i++) update();
    // Five updates of 0.5 from 232, the starting one included.
    EXPECT_EQ(scroll(), 229.5f);
    EXPECT_EQ(rdram.w(credits_first_line), 0u);
    draw();
    EXPECT_TRUE(log.empty());
    rdram.set_f(credits_scroll, -0.25f);
    update();
    EXPECT_EQ(rdram.w(credits_first_line), 1u) << "a scroll below 0 passes -L";
}

TEST_F(Credits, ScrollMatchesTheProcessor) {
    kravel_test::MipsReference ref(SCREENS_REFERENCE_PROGRAM);
    struct Case {
        std::int16_t l;
        float from;
        bool fast;
    };
    for (const Case k : {Case{16, 232.0f, false}, Case{16, 232.0f, true}, Case{13, 7.3f, false}, Case{37, -1.1f, true},
                         Case{9, 100.25f, false}}) {
        // The reference returns three words per frame: the scroll's bits, the lines that left and
        // the number of visible lines.
        const auto want = ref.run_one({7, std::uint32_t(std::int32_t(k.l)), kravel_test::bits(k.from), k.fast ? 1u : 0u, 80});
        // On the first case this starts the roll; otherwise the first compared update would reset
        // the values set below.
        update();
        height(k.l);
        rdram.w(credits_fast) = k.fast ? 1 : 0;
        rdram.w(credits_line_count) = 1000;
        rdram.w(credits_first_line) = 0;
        rdram.set_f(credits_scroll, k.from);
        for (std::uint32_t i = 0; i < 80; i++) {
            const std::uint32_t before = rdram.w(credits_first_line);
            update();
            // Read as a word, so the floats must agree bit for bit.
            ASSERT_EQ(rdram.w(credits_scroll), want[3 * i]) << k.l << " frame " << i;
            ASSERT_EQ(rdram.w(credits_first_line) - before, want[3 * i + 1]) << k.l << " frame " << i;
            rdram.w(credits_first_line) = 0;
            draw();
            // A count of zero or below means no prints; converted unclamped, a negative one would
            // become a huge size.
            const std::int32_t n = std::int32_t(want[3 * i + 2]);
            ASSERT_EQ(log.size(), std::size_t(n > 0 ? n : 0)) << k.l << " frame " << i;
        }
    }
}

} // namespace
} // namespace credits_test
