// The fades of an alpha byte, call after call: the linear fade, the five-phase envelope, the rise
// to opaque, the blinking rectangle; their float arguments in the slots the MIPS compiler gives
// the same prototypes; and the sound ends of durations under one frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kravel_test/mips_reference.h"
#include "scene/list_fixture.h"
#include "scene/scene.h"
#include "scene_reference_program.h"

namespace {

using kravel_test::Args;
using kravel_test::bits;

constexpr std::uint32_t colour = 0x80301000, rect = 0x80301010;
constexpr std::uint32_t fade_counter = 0x8008F274, envelope_counter = 0x8008F298, marks = 0x8019EBFC;
constexpr std::uint32_t out_step = 0x8019EC10, in_step = 0x8019EC14, rise_flag = 0x8008F278, blink = 0x8008F27C;

class Fades : public scene_test::ListTest {
protected:
    std::uint8_t alpha() const { return rdram.b(colour + 3); }
    std::int32_t fade(float seconds, std::uint32_t direction) {
        return caller.call(fade_step, Args().w(colour).f(seconds).w(direction));
    }
    // (wait, hold at 0, hold at 255, fade-out, fade-in) in a1, a2, a3, sp+16, sp+20.
    std::int32_t envelope(float wait, float hold_0, float hold_255, float out, float in) {
        return caller.call(func_80052F84, Args().w(colour).f(wait).f(hold_0).f(hold_255).f(out).f(in));
    }
    // Calls the envelope until it returns 1 (at most `limit` calls); the number of calls.
    int run_envelope(float wait, float hold_0, float hold_255, float out, float in, int limit, std::vector<int>* track) {
        for (int n = 1; n <= limit; n++) {
            const std::int32_t r = envelope(wait, hold_0, hold_255, out, in);
            if (track) track->push_back(alpha());
            if (r == 1) return n;
            EXPECT_EQ(r, 0);
        }
        return -1;
    }
};

TEST_F(Fades, ArgumentSlotsAreTheMipsCompilersOfTheSamePrototypes) {
    const std::vector<kravel_test::Words> answers = kravel_test::MipsReference(SCENE_REFERENCE_PROGRAM)
        .run({{30, bits(0.1f), bits(0.2f), bits(0.3f), bits(0.4f), bits(0.5f)}, {31, bits(0.75f), 1}});
    // The envelope's five floats come in a1, a2, a3, sp+16 and sp+20 in prototype order, as the
    // fixture passes them; fade_step's float in a1 and its direction in a2.
    EXPECT_EQ(answers[0], (kravel_test::Words{bits(0.1f), bits(0.2f), bits(0.3f), bits(0.4f), bits(0.5f)}));
    EXPECT_EQ(answers[1], (kravel_test::Words{bits(0.75f), 1}));
    envelope(0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
    EXPECT_EQ(rdram.floats(marks, 5), (std::vector<float>{3, 15, 21, 36, 45}));
}

TEST_F(Fades, LinearFadeInOneFrameSteps) {
    std::vector<int> seen;
    std::vector<std::int32_t> results;
    for (int i = 0; i < 7; i++) {
        results.push_back(fade(0.2f, 1));
        seen.push_back(alpha());
    }
    EXPECT_EQ(seen, (std::vector<int>{255, 213, 171, 129, 87, 45, 0}));
    EXPECT_EQ(results, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(rdram.w(fade_counter), 0u);
    // One second rising: 31 calls, 0, 8, ..., 232, then 255.
    seen.clear();
    int calls = 0;
    for (std::int32_t r = 0; r == 0 && calls < 40; calls++) {
        r = fade(1.0f, 0);
        seen.push_back(alpha());
    }
    EXPECT_EQ(calls, 31);
    EXPECT_EQ(seen[1], 8);
    EXPECT_EQ(seen[29], 232);
    EXPECT_EQ(seen[30], 255);
    // The direction of the last call decides the end value.
    fade(0.2f, 0);
    for (int i = 0; i < 5; i++) fade(0.2f, 0);
    EXPECT_EQ(fade(0.2f, 1), 1);
    EXPECT_EQ(alpha(), 0);
}

// A duration under one frame: its second call ends the fade at the end value and goes idle.
TEST_F(Fades, AFadeUnderOneFrameEndsAtItsSecondCall) {
    EXPECT_EQ(fade(0.02f, 0), 0);
    EXPECT_EQ(alpha(), 0);
    EXPECT_EQ(fade(0.02f, 0), 1);
    EXPECT_EQ(alpha(), 255);
    EXPECT_EQ(rdram.w(fade_counter), 0u);
    EXPECT_EQ(fade(0.02f, 1), 0) << "idle: a new fade starts";
    EXPECT_EQ(alpha(), 255);
    EXPECT_EQ(fade(0.02f, 1), 1);
    EXPECT_EQ(alpha(), 0);
}

TEST_F(Fades, EnvelopeOfFivePhases) {
    rdram.b(colour + 3) = 255;
    std::vector<int> track;
    EXPECT_EQ(run_envelope(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 100, &track), 46);
    EXPECT_EQ(rdram.w(out_step), 21u);
    EXPECT_EQ(rdram.w(in_step), 17u);
    // Call k sees the counter k - 1: unchanged before 3, fading out from 3 to 14, 0 from 15 to
    // 20, fading in from 21 to 35, 255 to 44.
    EXPECT_EQ(track[0], 255);
    EXPECT_EQ(track[2], 255);
    EXPECT_EQ(track[3], 255 - 21);
    EXPECT_EQ(track[14], 255 - 12 * 21);
    EXPECT_EQ(track[15], 0);
    EXPECT_EQ(track[20], 0);
    EXPECT_EQ(track[21], 17);
    EXPECT_EQ(track[34], 14 * 17);
    EXPECT_EQ(track[36], 255);
    EXPECT_EQ(track[45], 255);
    EXPECT_EQ(rdram.f(envelope_counter), 0.0f);

    // The start-up screens' envelope: the 166th call.
    rdram.b(colour + 3) = 255;
    EXPECT_EQ(run_envelope(0.5f, 2.0f, 1.0f, 1.0f, 1.0f, 300, nullptr), 166);
    EXPECT_EQ(rdram.floats(marks, 5), (std::vector<float>{15, 45, 105, 135, 165}));

    // Both steps from the alpha at the start: 77 / 30 = 2; the fade-in reaches 60, then 255 at m3.
    rdram.b(colour + 3) = 77;
    track.clear();
    run_envelope(0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 200, &track);
    EXPECT_EQ(rdram.w(out_step), 2u);
    EXPECT_EQ(rdram.w(in_step), 2u);
    EXPECT_EQ(track[89], 60);
    EXPECT_EQ(track[90], 255);
}

// A fade time under one frame steps by the alpha (as a zero time does) and the program runs on;
// marks that are not whole frames complete on the first call at or past m4.
TEST_F(Fades, EnvelopeEdgesOfFrameCounts) {
    rdram.b(colour + 3) = 200;
    EXPECT_EQ(envelope(0.0f, 0.0f, 0.0f, 0.02f, 0.02f), 0);
    EXPECT_EQ(rdram.w(out_step), 200u);
    EXPECT_EQ(rdram.w(in_step), 200u);
    EXPECT_EQ(alpha(), 200);
    rdram.set_f(envelope_counter, 0.0f);

    rdram.b(colour + 3) = 255;
    std::vector<int> track;
    const int calls = run_envelope(0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 50, &track);
    const float m4 = rdram.f(marks + 16);
    EXPECT_NE(m4, float(int(m4))) << "marks of 0.05 s are not whole frames";
    EXPECT_EQ(calls, int(m4) + 2) << "the call whose counter is the first at or past m4";
    // Every mark zero: the call after the start completes.
    rdram.set_f(envelope_counter, 0.0f);
    EXPECT_EQ(run_envelope(0, 0, 0, 0, 0, 5, nullptr), 2);
}

TEST_F(Fades, RiseToOpaque) {
    rdram.b(colour + 3) = 100;
    std::vector<int> seen;
    std::vector<std::int32_t> results;
    for (int i = 0; i < 5; i++) {
        results.push_back(caller.call(func_80053238, Args().w(colour).f(0.2f)));
        seen.push_back(alpha());
    }
    EXPECT_EQ(seen, (std::vector<int>{100, 142, 184, 226, 255}));
    EXPECT_EQ(results, (std::vector<std::int32_t>{0, 0, 0, 0, 1}));
    EXPECT_EQ(rdram.w(rise_flag), 0u);
    // Under one frame: the step is the alpha now, and nothing ends the program.
    rdram.b(colour + 3) = 90;
    EXPECT_EQ(caller.call(func_80053238, Args().w(colour).f(0.02f)), 0);
    EXPECT_EQ(caller.call(func_80053238, Args().w(colour).f(0.02f)), 0);
    EXPECT_EQ(alpha(), 180);
    EXPECT_EQ(caller.call(func_80053238, Args().w(colour).f(0.02f)), 1);
    EXPECT_EQ(alpha(), 255);
}

TEST_F(Fades, BlinkingRectangleDrawsOnSomeFrames) {
    colour_at(colour, 0x10203080);
    for (std::uint32_t i = 0; i < 4; i++) rdram.h(rect + 2 * i) = std::uint16_t(10 * (i + 1));
    // Which of the calls draw (each draw is gfx_fill_rect's eight commands).
    const auto pattern = [&](int calls) {
        std::string out;
        for (int i = 0; i < calls; i++) {
            restart();
            caller.call(gfx_fill_rect_blink, Args().w(head).w(colour).w(rect));
            EXPECT_TRUE(count() == 0 || count() == 8) << count();
            out += count() == 8 ? '#' : '.';
        }
        return out;
    };
    EXPECT_EQ(pattern(31 + 30), std::string(15, '#') + std::string(16, '.') + std::string(14, '#') + std::string(16, '.'));
    rdram.w(blink) = std::uint32_t(-3);
    EXPECT_EQ(pattern(4), "...#");
    restart();
    rdram.w(blink) = 0;
    caller.call(gfx_fill_rect_blink, Args().w(head).w(colour).w(rect));
    EXPECT_EQ(commands()[5].w1, 0x10203080u);
}

} // namespace
