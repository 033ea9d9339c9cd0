// The trigonometry routines: bit for bit against the same steps on the console's processor over
// every branch of the exponent key, within a few ulps of the host's sinf and cosf with the
// coefficients the test fits, and the fixed-point sine at its table indices.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "sdk/sdk.h"
#include "sdk_reference_program.h"
#include "support/sdk_data.h"

namespace sdk_test {
namespace {

using kravel_test::Args;
using kravel_test::bits;
using kravel_test::float_from;
using kravel_test::Words;

constexpr std::uint32_t sine_table = 0x80092E70;

// Fixture for the float routines. Its helpers return bit patterns, so tests can tell -0 from +0
// and compare NaNs exactly. The n64 qualifier separates the routines from the host's functions of
// the same name.
class Trig : public Sdk {
protected:
    Trig() { place_trig_constants(rdram); }
    std::uint32_t sine_bits(float x) { return bits(caller.call_f(n64::sinf, x)); }
    std::uint32_t cosine_bits(float x) { return bits(caller.call_f(n64::cosf, x)); }
};

// Arguments on both sides of every bound of the exponent key (2^-12, 1.5, 2^28), the special
// values, and a spread of random patterns.
std::vector<float> sweep() {
    std::vector<float> x = {0.0f, -0.0f, float_from(1), float_from(0x007FFFFF), FLT_MIN, 0x1p-13f,
                            std::nextafter(0x1p-12f, 0.0f), 0x1p-12f, 1e-3f, 0.5f, 1.0f,
                            std::nextafter(1.5f, 0.0f), 1.5f, 2.0f, 3.14159265f, 10.0f, 100.0f, 1e4f, 1e6f,
                            16777217.0f, std::nextafter(0x1p28f, 0.0f), 0x1p28f, 1e10f, FLT_MAX, INFINITY,
                            std::nanf(""), float_from(0xFFC00001)};
    // The count is taken before the loop because each push_back makes x longer; a loop bounded by
    // x.size() would never end.
    const std::size_t specials = x.size();
    for (std::size_t i = 0; i < specials; i++) x.push_back(-x[i]);
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; i++) {
        const std::uint32_t exponent = 100 + rng() % 70;   // 2^-27 .. 2^42
        // The mask keeps the sign and the 23 fraction bits and clears the exponent field for the
        // drawn one. Fields from 100 to 169 are neither 0 nor 255, so these values are normal and
        // finite.
        x.push_back(float_from((rng() & 0x807FFFFF) | exponent << 23));
    }
    return x;
}

TEST_F(Trig, SineAndCosineMatchTheHardwareOnEveryBranch) {
    const std::vector<float> x = sweep();
    std::vector<Words> requests = {trig_constants_request()};
    for (float v : x) {
        requests.push_back({op::sinf, bits(v)});
        requests.push_back({op::cosf, bits(v)});
    }
    const std::vector<Words> answers = kravel_test::MipsReference(SDK_REFERENCE_PROGRAM).run(requests);
    int mismatches = 0;
    // Stops after ten mismatches, so that one wrong constant doesn't print thousands of lines.
    for (std::size_t i = 0; i < x.size() && mismatches < 10; i++) {
        const std::uint32_t s = sine_bits(x[i]), c = cosine_bits(x[i]);
        // Answer 0 belongs to the constants request. Each argument then has two answers, the sine
        // at 1 + 2i and the cosine at 2 + 2i.
        if (s != answers[1 + 2 * i][0] || c != answers[2 + 2 * i][0]) {
            ADD_FAILURE() << std::hexfloat << x[i] << std::hex << ": sin " << s << " vs " << answers[1 + 2 * i][0]
                          << ", cos " << c << " vs " << answers[2 + 2 * i][0];
            mismatches++;
        }
    }
}

TEST_F(Trig, SpecialArgumentsFollowTheTable) {
    const TrigConstants& k = trig_constants();
    // Below 2^-12 the sine is the argument itself, so even the sign of -0.0 and the smallest
    // denormal have to come back unchanged.
    for (float tiny : {0x1p-13f, -0x1p-20f, float_from(1), -0.0f, 0.0f}) EXPECT_EQ(sine_bits(tiny), bits(tiny));
    EXPECT_EQ(sine_bits(INFINITY), bits(k.sin_large));
    // The same constant as for +infinity: the sign of a large argument is not carried over.
    EXPECT_EQ(sine_bits(-1e30f), bits(k.sin_large));
    EXPECT_EQ(cosine_bits(-INFINITY), bits(k.cos_large));
    EXPECT_EQ(cosine_bits(0x1p28f), bits(k.cos_large));
    EXPECT_EQ(sine_bits(std::nanf("")), 0x7FBFFFFFu);
    EXPECT_EQ(cosine_bits(-std::nanf("")), 0x7FBFFFFFu);
    EXPECT_EQ(bits(caller.call_f(n64::cosf, 0.0f)), bits(1.0f));
    // The argument passes through the caller's a0 home slot.
    caller.call_f(n64::sinf, 0.75f);
    EXPECT_EQ(rdram.w(caller.sp()), bits(0.75f));
}

TEST_F(Trig, SineAndCosineStayWithinAFewUlpsOfTheHostLibrary) {
    const auto ulps = [](float a, float b) {
        const std::int32_t ia = std::int32_t(bits(a)), ib = std::int32_t(bits(b));
        // Maps the bit patterns to integers in the order of the floats, so a difference counts the
        // steps between them. Both zeros map to 0, and the smallest denormals of either sign to 1
        // and -1, two steps apart. The 64-bit type keeps the subtraction from overflowing.
        const std::int64_t ma = ia < 0 ? std::int64_t(INT32_MIN) - ia : ia;
        const std::int64_t mb = ib < 0 ? std::int64_t(INT32_MIN) - ib : ib;
        return std::int64_t(std::llabs(ma - mb));
    };
    std::int64_t worst_sin = 0, worst_cos = 0;
    for (int i = -10000; i <= 10000; i++) {
        // Computed from i each time, so that rounding errors don't add up over the range from -100
        // to 100.
        const float x = float(i) * 0.01f;
        worst_sin = std::max(worst_sin, ulps(caller.call_f(n64::sinf, x), ::sinf(x)));
        worst_cos = std::max(worst_cos, ulps(caller.call_f(n64::cosf, x), ::cosf(x)));
    }
    EXPECT_LE(worst_sin, 4);
    EXPECT_LE(worst_cos, 4);
}

// Against the processor's sqrt.s: zeros, denormals, exact squares, halfway-looking values, the
// largest float, infinity and a spread of random patterns.
TEST_F(Trig, SquareRootMatchesTheHardware) {
    std::vector<float> x = {0.0f, -0.0f, 2.0f, 0.1f, 1e-40f, float_from(1), float_from(0x007FFFFF), FLT_MIN,
                            3e38f, FLT_MAX, 12345.678f, 16.0f, 0.25f, 1.0f, std::nextafter(1.0f, 2.0f),
                            std::nextafter(4.0f, 0.0f), INFINITY};
    std::mt19937 rng(11);
    // The mask clears the sign and the lowest exponent bit, so the exponent field never reaches
    // 255 and no negative, infinite or NaN pattern is drawn.
    for (int i = 0; i < 500; i++) x.push_back(float_from(rng() & 0x7F7FFFFF));
    std::vector<Words> requests;
    for (float v : x) requests.push_back({op::sqrtf, bits(v)});
    const std::vector<Words> answers = kravel_test::MipsReference(SDK_REFERENCE_PROGRAM).run(requests);
    for (std::size_t i = 0; i < x.size(); i++) {
        EXPECT_EQ(bits(caller.call_f(n64::sqrtf, x[i])), answers[i][0]) << std::hexfloat << x[i];
    }
    // Only the kind of result is checked, not its bits, so this argument stays out of the batch.
    EXPECT_TRUE(std::isnan(caller.call_f(n64::sqrtf, -1.0f)));
}

// A quarter wave of 1024 entries, sampled at the middle of each step.
class FixedPointSine : public Sdk {
protected:
    FixedPointSine() {
        for (std::uint32_t i = 0; i < 1024; i++) {
            // Half a step is added to each index, so entry 0 is 32767 * sin(2 * pi * 0.5 / 4096),
            // rounded to 25, and not 0.
            entries[i] = std::int16_t(std::lround(32767.0 * std::sin(2 * M_PI * (i + 0.5) / 4096.0)));
            rdram.h(sine_table + 2 * i) = std::uint16_t(entries[i]);
        }
    }
    // The leading colons are needed: a plain sins would name this method itself.
    std::int32_t sins(std::uint32_t a) { return caller.call(::sins, Args().w(a)); }
    std::int16_t entries[1024];
};

TEST_F(FixedPointSine, TableIndicesOfTheQuadrants) {
    EXPECT_EQ(sins(0x0000), entries[0]);
    EXPECT_EQ(sins(0x0010), entries[1]);
    EXPECT_EQ(sins(0x000F), entries[0]);
    EXPECT_EQ(sins(0x4000), entries[0x3FF]);
    EXPECT_EQ(sins(0x4010), entries[0x3FE]);
    EXPECT_EQ(sins(0x8000), -entries[0]);
    // 0xFFFF >> 4, cut to ten bits, is index 0x3FF. Bit 0x4000 mirrors it to 0 and bit 0x8000
    // negates the entry.
    EXPECT_EQ(sins(0xFFFF), -entries[0]);
    const std::int32_t low = sins(0x2345);
    EXPECT_EQ(sins(0x12345), low) << "only the low 16 bits count";
    // This has to follow the 0x12345 call directly, since another call would put its own argument
    // in the slot.
    EXPECT_EQ(rdram.w(caller.sp()), 0x12345u) << "the unmasked a0 goes to the home slot";
    // The cosine is the sine a quarter turn on: 0xC000 + 0x4000 = 0x10000, whose low 16 bits are
    // 0.
    EXPECT_EQ(caller.call(coss, Args().w(0xC000)), sins(0x0000));
    EXPECT_EQ(caller.call(coss, Args().w(0x1000)), sins(0x5000));

    // Angle 0x8070 selects entry 7 with the sign flipped. Negating -32768 gives 32768, which wraps
    // back to -32768 in 16 bits.
    rdram.h(sine_table + 2 * 7) = 0x8000;
    EXPECT_EQ(sins(0x8070), -32768) << "the negation stays in 16 bits";
}

TEST_F(FixedPointSine, FollowsTheSineAtEveryAngle) {
    for (std::uint32_t a = 0; a < 0x10000; a++) {
        const double expected = 32767.0 * std::sin(2 * M_PI * a / 65536.0);
        // Near zero a table step changes the sine by 32767 * 2 * pi / 4096, about 50, so two steps
        // are about 101. ASSERT ends the test at the first bad angle.
        ASSERT_NEAR(sins(a), expected, 110.0) << std::hex << a;   // two table steps
    }
}

} // namespace
} // namespace sdk_test
