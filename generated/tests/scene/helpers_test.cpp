// The vector, angle and approach helpers: the arc tangents and float approaches bit for bit against
// the same steps compiled for MIPS and run under qemu-mips, the integer approaches, the logarithm,
// the random numbers, the quicksort through a comparison fake and the string routines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kravel_test/mips_reference.h"
#include "scene/scene.h"
#include "scene_reference_program.h"
#include "support/game_fixture.h"

namespace {

using kravel_test::Args;
using kravel_test::bits;
using kravel_test::float_from;
using kravel_test::MipsReference;
using kravel_test::Words;

// Compares the game's small numeric and string routines with two kinds of expected result: words
// returned by a MIPS reference program, and values worked out by hand. A request to the reference
// is a word list that starts with one of these codes, followed by operands as raw bits, and
// answers come back in request order. Tests therefore build their requests and walk the answers
// with matching loops. The routines take addresses into RDRAM, so a typical check places operands
// there, calls, and reads the words back.
enum : std::uint32_t { op_set_atan = 1, op_atan = 10, op_atan2 = 11, op_approach = 20, op_approach_f = 21, op_normalize = 22 };

// The arc tangents' constants (game data), seeded alike in RDRAM and in the reference.
constexpr double k1 = 1.5707963267948966, k2 = -1.5707963267948966, d1 = 3.141592653589793, d2 = 6.283185307179586;
// The float pair is what atan2 gives when x is 0: f1 for y = 1 and f2 for y = -1. These are
// separate words from the double pair, so they are seeded separately.
constexpr float f1 = 1.5707964f, f2 = -1.5707964f;

// Places the arc tangents' constants where the game code reads them. The constructor and seed()
// must agree on values, or the reference comparison would fail for reasons that have nothing to do
// with the arithmetic.
class Helpers : public game_test::Game {
protected:
    Helpers() {
        rdram.set_d(0x80097220, k1);
        rdram.set_d(0x80097228, k2);
        rdram.set_f(0x80097230, f1);
        rdram.set_f(0x80097234, f2);
        rdram.set_d(0x80097238, d1);
        rdram.set_d(0x80097240, d2);
    }
    // Builds the request that hands the reference the same constants, in the order they lie in
    // RDRAM: two doubles, two floats, two doubles. A double goes as its high word and then its low
    // word, so the request is 11 words long with its code.
    static Words seed() {
        const auto d = [](double v) {
            const std::uint64_t b = bits(v);
            return std::vector<std::uint32_t>{kravel_test::hi(b), kravel_test::lo(b)};
        };
        Words w{op_set_atan};
        for (auto x : {d(k1), d(k2)}) w.insert(w.end(), x.begin(), x.end());
        w.push_back(bits(f1));
        w.push_back(bits(f2));
        for (auto x : {d(d1), d(d2)}) w.insert(w.end(), x.begin(), x.end());
        return w;
    }
    // Takes y first, as the C function does. The two floats travel in registers f12 and f14, which
    // are filled after setup() has prepared the context and before the routine is invoked.
    float atan2(float y, float x) {
        caller.setup();
        caller.ctx().f12.fl = y;
        caller.ctx().f14.fl = x;
        caller.invoke(atan2f_approx);
        return caller.f0();
    }
};

TEST_F(Helpers, ArcTangentsMatchTheMipsReference) {
    // The inputs sit on both sides of 1 by the smallest float steps, and include both zeros, very
    // small and very large magnitudes and the infinities, where a changed branch or rounding is
    // most likely to show.
    const std::vector<float> xs = {0.0f, -0.0f, 0.5f, 1.0f, -1.0f, 2.0f, -2.0f, 0.1f, 1e-6f, 3.5f, -7.25f, 1000.0f,
                                   1e30f, -1e-30f, 0.99999994f, 1.0000001f,
                                   std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    // Pairs are (y, x). They cover the four quadrants, the half axes, the origin and a negative
    // zero y with a negative x.
    const std::vector<std::pair<float, float>> points = {
        {1, 1}, {-1, 1}, {1, -1}, {-1, -1}, {0, 0}, {1, 0}, {-1, 0}, {0, -3}, {0, 2}, {3, 0.5f}, {-0.25f, 4}, {-0.0f, -1}};
    // The seed has to be the first request, because the arc tangents that follow depend on the
    // constants it sets.
    std::vector<Words> requests{seed()};
    for (float x : xs) requests.push_back({op_atan, bits(x)});
    for (auto [y, x] : points) requests.push_back({op_atan2, bits(y), bits(x)});
    const std::vector<Words> answers = MipsReference(SCENE_REFERENCE_PROGRAM).run(requests);
    for (std::size_t i = 0; i < xs.size(); i++) {
        // The seed's answer occupies index 0, so the 18 single values start at answer 1 and the
        // pairs at answer 19. Comparing bits rather than floats also tells -0 from 0.
        EXPECT_EQ(bits(caller.call_f(atanf_approx, xs[i])), answers[1 + i][0]) << xs[i];
    }
    for (std::size_t i = 0; i < points.size(); i++) {
        EXPECT_EQ(bits(atan2(points[i].first, points[i].second)), answers[1 + xs.size() + i][0])
            << points[i].first << ", " << points[i].second;
    }
    // The fraction stops after its 25t^2/11 term.
    EXPECT_EQ(caller.call_f(atanf_approx, 0.5f), 0.46364757f);
    // True pi/4 is 0.78539816, so the shortened fraction is about 0.00003 low here. A more
    // accurate arc tangent would fail this line.
    EXPECT_EQ(caller.call_f(atanf_approx, 1.0f), 0.78536588f);
    // The quadrants' constants come from RDRAM at every call.
    EXPECT_EQ(atan2(1, 0), f1);
    EXPECT_EQ(atan2(-1, 0), f2);
    // Overwriting the constant must come after the reference comparisons, which rely on the
    // original values. A result of 0.25 shows that the word is loaded from memory and not built
    // into the code.
    rdram.set_f(0x80097230, 0.25f);
    EXPECT_EQ(atan2(1, 0), 0.25f);
    rdram.set_d(0x80097238, 10.0);
    // With y positive and x negative, the double at 0x80097238 is added to the arc tangent of y/x,
    // here -1. The sum is formed in double and rounded to float once, so the expected value has to
    // be computed in the same way.
    EXPECT_EQ(atan2(1, -1), float(10.0 + double(caller.call_f(atanf_approx, -1.0f))));
}

TEST_F(Helpers, FloatApproachesMatchTheMipsReference) {
    constexpr std::uint32_t current = 0x80300000, target = 0x80300010;
    struct Case {
        float from, to;
        std::int32_t steps;
    };
    // Besides ordinary moves, the cases hold a gap of only 1e-4, step counts of one, zero and
    // below zero, a difference between huge values, a count of 100000 and a start that is already
    // at its target.
    const std::vector<Case> cases = {{0, 10, 4},      {10, 0, 3},         {1.0f, 1.0f + 1e-4f, 8}, {1.0f, 1.0f + 1e-4f, 2},
                                     {5, -5, 1},      {5, -5, 0},         {5, -5, -3},             {-2.5f, 7.75f, 7},
                                     {1e30f, -1e30f, 2}, {0.1f, 0.3f, 100000}, {3, 3, 5}};
    // Divisors around the boundary at 1: exactly 1, the next float above it, one below it and a
    // negative one.
    const std::vector<float> float_steps = {4.0f, 1.0f, 1.0000001f, 0.5f, -2.0f, 2.5f};
    std::vector<Words> requests;
    // The 11 integer-step requests come first, then 11 times 6 float-step requests. The checking
    // loops below must nest in the same way, because the single index `a` is all that pairs a
    // check with its answer.
    for (const Case& k : cases) requests.push_back({op_approach, bits(k.from), bits(k.to), std::uint32_t(k.steps)});
    for (const Case& k : cases) {
        for (float s : float_steps) requests.push_back({op_approach_f, bits(k.from), bits(k.to), bits(s)});
    }
    const std::vector<Words> answers = MipsReference(SCENE_REFERENCE_PROGRAM).run(requests);
    std::size_t a = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.from) + " -> " + std::to_string(k.to) + " in " + std::to_string(k.steps));
        const Words& want = answers[a++];
        rdram.set_f(current, k.from);
        // An answer holds the new value's bits and then the arrival flag. The routine updates the
        // float in place and returns the flag.
        EXPECT_EQ(caller.call(func_800254F0, Args().w(current).f(k.to).w(std::uint32_t(k.steps))), std::int32_t(want[1]));
        EXPECT_EQ(rdram.w(current), want[0]);
        // The vector form, the same on each component: arrival bits 7 or 0.
        rdram.put_floats(current, {k.from, k.from, k.from});
        rdram.put_floats(target, {k.to, k.to, k.to});
        EXPECT_EQ(caller.call(vec3f_approach, Args().w(current).w(target).w(std::uint32_t(k.steps))),
                  want[1] != 0 ? 7 : 0);
        for (std::uint32_t i = 0; i < 3; i++) EXPECT_EQ(rdram.w(current + 4 * i), want[0]);
    }
    for (const Case& k : cases) {
        for (float s : float_steps) {
            SCOPED_TRACE(std::to_string(k.from) + " -> " + std::to_string(k.to) + " in " + std::to_string(s));
            const Words& want = answers[a++];
            rdram.set_f(current, k.from);
            EXPECT_EQ(caller.call(func_80025578, Args().w(current).f(k.to).f(s)), std::int32_t(want[1]));
            EXPECT_EQ(rdram.w(current), want[0]);
            // Only x starts on its target, so its arrival bit, 1, is set whatever the divisor. The
            // bits of y and z, 2 and 4, follow the scalar answer, which leaves 1 or 7 as the
            // possible results.
            rdram.put_floats(current, {k.to, k.from, k.from});
            rdram.put_floats(target, {k.to, k.to, k.to});
            const std::int32_t arrived = caller.call(func_80025458, Args().w(current).w(target).f(s));
            EXPECT_EQ(arrived, 1 | (want[1] != 0 ? 6 : 0)) << "x was there already";
            EXPECT_EQ(rdram.w(current + 8), want[0]);
        }
    }
}

TEST_F(Helpers, VectorsNormaliseAndMeasure) {
    constexpr std::uint32_t v = 0x80300000, p = 0x80300020;
    // The zero vector has no direction. The components near 1e-20 have squares below the normal
    // float range, and the square of 1e20 exceeds the largest float, so these cases pin down
    // underflow and overflow as well.
    const std::vector<std::vector<float>> vectors = {{3, 0, 4}, {0, 0, 0}, {1, 2, 3}, {-1e-20f, 5e-20f, 0}, {1e20f, 1e20f, 1}};
    std::vector<Words> requests;
    for (const auto& x : vectors) requests.push_back({op_normalize, bits(x[0]), bits(x[1]), bits(x[2])});
    const std::vector<Words> answers = MipsReference(SCENE_REFERENCE_PROGRAM).run(requests);
    for (std::size_t i = 0; i < vectors.size(); i++) {
        rdram.put_floats(v, vectors[i]);
        caller.call(vec3f_normalize, Args().w(v));
        // An answer is four words: the three scaled components and the length, which the routine
        // returns in f0.
        EXPECT_EQ((Words{rdram.w(v), rdram.w(v + 4), rdram.w(v + 8), bits(caller.f0())}), answers[i]) << i;
        // The first call normalised the vector in place, so it has to be written again before the
        // form that takes three separate addresses is tried.
        rdram.put_floats(v, vectors[i]);
        caller.call(vec3f_normalize_xyz, Args().w(v).w(v + 4).w(v + 8));
        EXPECT_EQ((Words{rdram.w(v), rdram.w(v + 4), rdram.w(v + 8), bits(caller.f0())}), answers[i]) << i;
    }
    rdram.put_floats(v, {3, 0, 4});
    caller.call(vec3f_normalize, Args().w(v));
    EXPECT_EQ(rdram.floats(v, 3), (std::vector<float>{0.6f, 0, 0.8f}));
    EXPECT_EQ(caller.f0(), 5.0f);
    // Aliased addresses scale the same float twice.
    rdram.put_floats(v, {3, 0, 4});
    caller.call(vec3f_normalize_xyz, Args().w(v).w(v).w(v + 8));
    const float inv = 1.0f / std::sqrt(34.0f);   // of (3, 3, 4)
    // The grouping matters: the shared float is rounded after each multiplication, and 3 * (inv *
    // inv) could differ in the last bit.
    EXPECT_EQ(rdram.f(v), (3.0f * inv) * inv);
    EXPECT_EQ(rdram.f(v + 8), 4.0f * inv);
    // Plane distance and point distance.
    rdram.put_floats(v, {0, 1, 0, -2});
    rdram.put_floats(p, {7, 5, -1});
    // The plane is stored as normal and offset: 0*7 + 1*5 + 0*(-1) - 2 = 3.
    caller.call(func_800242E0, Args().w(v).w(p));
    EXPECT_EQ(caller.f0(), 3.0f);
    rdram.put_floats(v, {1, 2, 3});
    rdram.put_floats(p, {4, 6, 3});
    // The difference is (3, 4, 0), whose length is 5.
    caller.call(func_8002431C, Args().w(v).w(p));
    EXPECT_EQ(caller.f0(), 5.0f);
    // The midpoint's direction: (1, 2, 2) / 3.
    caller.call(func_80024100, Args().w(v).f(0).f(4).f(1).f(2).f(0).f(3));
    // The points are (0, 4, 1) and (2, 0, 3), so their midpoint is (1, 2, 2) with length 3. The
    // expected values multiply by a rounded 1/3 instead of dividing by 3, since the two can round
    // differently.
    EXPECT_EQ(rdram.floats(v, 3), (std::vector<float>{1.0f * (1.0f / 3.0f), 2.0f * (1.0f / 3.0f), 2.0f * (1.0f / 3.0f)}));
}

TEST_F(Helpers, IntegerApproaches) {
    constexpr std::uint32_t value = 0x80300000;
    struct Case {
        kravel_func f;
        int width;   // 1 unsigned, -1 signed byte, 4 word
        std::int32_t from, to, steps;
        std::int32_t stored, result;
    };
    // A step is the difference divided by the step count, truncated toward zero: 250 to 0 in 8
    // moves by -31 to 219. When that gives 0 short of the target, the value still moves by one, so
    // 3 becomes 2. Byte forms cut the target to a byte first, making 0x1FF 255 and 0x180 -128. A
    // count of zero or less jumps straight to the target and reports arrival.
    const std::vector<Case> cases = {
        {u8_approach, 1, 250, 0, 8, 219, 0},   {u8_approach, 1, 3, 0, 8, 2, 0},     {u8_approach, 1, 0, 0, 8, 0, 1},
        {u8_approach, 1, 10, 0x1FF, 1, 255, 1}, {u8_approach, 1, 10, 200, 8, 33, 0}, {s8_approach, -1, -100, 100, 4, -50, 0},
        {s8_approach, -1, 5, -1, 8, 4, 0},     {s8_approach, -1, 5, 0x180, 0, -128, 1},
        {func_80025610, 4, 0, -3, 8, -1, 0},   {func_80025610, 4, 100, 0, 3, 67, 0}, {func_80025610, 4, 7, 7, 3, 7, 1},
        {func_80025610, 4, 7, 9, -5, 9, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.from) + " -> " + std::to_string(k.to) + " in " + std::to_string(k.steps));
        // Filling the whole word first leaves a known byte after the tested one, which is how the
        // byte forms are shown to store no more than one.
        rdram.w(value) = 0xA5A5A5A5;
        if (k.width == 4) rdram.w(value) = std::uint32_t(k.from);
        else rdram.b(value) = std::uint8_t(k.from);
        EXPECT_EQ(caller.call(k.f, Args().w(value).w(std::uint32_t(k.to)).w(std::uint32_t(k.steps))), k.result);
        if (k.width == 4) {
            EXPECT_EQ(std::int32_t(rdram.w(value)), k.stored);
        } else {
            // The same stored byte is read as unsigned or signed according to the routine: 0x80 is
            // 128 in one and -128 in the other.
            EXPECT_EQ(k.width == 1 ? std::int32_t(rdram.b(value)) : std::int32_t(std::int8_t(rdram.b(value))), k.stored);
            EXPECT_EQ(rdram.b(value + 1), 0xA5u) << "one byte written";
        }
    }
}

TEST_F(Helpers, LogarithmAndRandomNumbers) {
    const std::vector<std::pair<std::uint32_t, std::int32_t>> logs = {
        {0, 0}, {1, 0}, {2, 1}, {3, 0}, {0x0400, 10}, {0x8000, 15}, {0x10000, 0}, {0x10004, 2}};
    // Only the low 16 bits count: 0x10000 gives the answer for 0, and 0x10004 the answer for 4,
    // which is 2. Zero and 3 also give 0, so that result alone does not mean the input was 1.
    for (auto [v, n] : logs) EXPECT_EQ(caller.call(func_80025840, Args().w(v)), n) << v;

    caller.call(func_800240F0, Args().w(0));
    std::vector<std::int32_t> first;
    for (int i = 0; i < 5; i++) first.push_back(caller.call(func_800240C0));
    // The result is bits 16 to 30 of the updated seed. From seed 0 the first update gives 12345,
    // which is below 0x10000, so the first number is 0.
    EXPECT_EQ(first, (std::vector<std::int32_t>{0, 21468, 9988, 22117, 3498}));
    caller.call(func_800240F0, Args().w(0xFFFFFFFF));
    // -1103515245 + 12345 wraps to 3191464396 (0xBE39E1CC); 0xBE39 & 0x7FFF is 0x3E39, 15929;
    // the new seed is stored.
    EXPECT_EQ(caller.call(func_800240C0), 15929);
    EXPECT_EQ(rdram.w(0x8019E040), 3191464396u);
}

// The quicksort reaches its comparison through the lookup: a recording fake orders the words.
TEST_F(Helpers, QuicksortCallsItsComparisonByAddress) {
    constexpr std::uint32_t array = 0x80300000, compare = 0x80070000;
    // The comparison receives the words themselves, not their addresses, and has to compare them
    // as signed. It never answers 0, so the two fives also check that the sort ends properly
    // without a report of equality.
    table.record(compare, [](std::uint8_t*, kravel_context* ctx) {
        ctx->r2 = kravel::sext32(std::uint32_t(std::int32_t(ctx->r4) < std::int32_t(ctx->r5) ? -1 : 1));
    });
    const std::vector<std::int32_t> words = {5, -3, 9, 0, 5, 12, -8, 1};
    for (std::uint32_t i = 0; i < words.size(); i++) rdram.w(array + 4 * i) = std::uint32_t(words[i]);
    // Both bounds are inclusive: 0 and 7 cover the eight words.
    caller.call(func_80023F70, Args().w(array).w(0).w(7).w(compare));
    std::vector<std::int32_t> sorted;
    for (std::uint32_t i = 0; i < words.size(); i++) sorted.push_back(std::int32_t(rdram.w(array + 4 * i)));
    EXPECT_EQ(sorted, (std::vector<std::int32_t>{-8, -3, 0, 1, 5, 5, 9, 12}));
    // The first pass: word 3 (the middle) is the pivot, compared as a1 with each other word as a0.
    const std::vector<kravel_test::RecordedCall> calls = table.calls(compare);
    ASSERT_GE(calls.size(), 7u);
    for (std::size_t i = 0; i < 7; i++) EXPECT_EQ(calls[i].a[1], 0u) << i;
    // The first word compared is word 1, not the 5 at index 0. Seven calls are what eight words
    // need when the pivot is not compared with itself.
    EXPECT_EQ(calls[0].a[0], std::uint32_t(-3));

    // An empty or single range calls nothing.
    table.forget_calls();
    caller.call(func_80023F70, Args().w(array).w(3).w(3).w(compare));
    caller.call(func_80023F70, Args().w(array).w(5).w(2).w(compare));
    EXPECT_EQ(table.count(compare), 0u);
    // Exchanges the words at two indices: the sorted array's ends, -8 and 12, change places.
    caller.call(func_80024094, Args().w(array).w(0).w(7));
    EXPECT_EQ(std::int32_t(rdram.w(array)), 12);
    EXPECT_EQ(std::int32_t(rdram.w(array + 28)), -8);
}

TEST_F(Helpers, StringRoutines) {
    constexpr std::uint32_t a = 0x80300000, b = 0x80300100, dst = 0x80300200;
    rdram.put(a, {0x61, 0x62, 0x00, 0x78, 0x79});
    rdram.fill(dst, 16, 0xEE);
    // Copies exactly five bytes, going on past the zero in the middle, and then adds a terminator
    // of its own. The destination must therefore have room for the count plus one.
    caller.call(str_copy_n, Args().w(dst + 1).w(a).w(5));
    EXPECT_EQ(rdram.bytes(dst, 8), (std::vector<std::uint8_t>{0xEE, 0x61, 0x62, 0x00, 0x78, 0x79, 0x00, 0xEE}));
    // A count of zero still writes the terminator, here at dst + 10, and leaves the bytes on
    // either side alone.
    caller.call(str_copy_n, Args().w(dst + 10).w(a).w(0));
    EXPECT_EQ(rdram.bytes(dst + 9, 3), (std::vector<std::uint8_t>{0xEE, 0x00, 0xEE}));

    rdram.fill(dst, 16, 0xEE);
    rdram.put_string(a, "text");
    EXPECT_EQ(caller.call(func_80025920, Args().w(dst).w(a)), 0);
    // The sixth byte keeps its fill, so the copy stops right after the terminator.
    EXPECT_EQ(rdram.bytes(dst, 6), (std::vector<std::uint8_t>{'t', 'e', 'x', 't', 0, 0xEE}));

    const auto compare = [&](const std::string& x, const std::string& y) {
        rdram.put_string(a, x);
        rdram.put_string(b, y);
        return caller.call(func_800259C0, Args().w(a).w(b));
    };
    EXPECT_EQ(compare("abc", "abc"), 0);
    // The result is the difference of the first unequal bytes: the terminator of "ab" against 'c'
    // is 0 - 99.
    EXPECT_EQ(compare("ab", "abc"), -99);
    EXPECT_EQ(compare("abd", "abc"), 1);
    // Signed bytes would have given -1 - 1 = -2 and reversed the order.
    EXPECT_EQ(compare("\xFF", "\x01"), 254) << "unsigned bytes";
    EXPECT_EQ(compare("", ""), 0);
}

} // namespace
