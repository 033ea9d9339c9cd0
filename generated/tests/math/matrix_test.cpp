// The matrix routines against the same steps computed by the console's processor (a MIPS
// reference under qemu-mips), against the published projection and view matrices, and at the
// edge cases of the fixed-point format and the perspective normaliser.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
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

// Each buffer is 0x40 bytes from the next, exactly sixteen 4-byte words, so a full float matrix
// written to one address ends where the following one begins. Anything longer would run into its
// neighbour.
constexpr std::uint32_t mf = 0x80100000, nf = 0x80100040, res = 0x80100080, m = 0x801000C0;
constexpr std::uint32_t out = 0x80100100;

// Equal bit patterns, or both NaN (the hardware's NaN differs from the host's).
::testing::AssertionResult same_floats(const Words& host, const Words& reference) {
    // The loop below indexes both vectors by the host's size, so a shorter reference answer has to
    // be rejected here, before it could be read past its end.
    if (host.size() != reference.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (std::size_t i = 0; i < host.size(); i++) {
        const bool both_nan = std::isnan(float_from(host[i])) && std::isnan(float_from(reference[i]));
        // Words are compared instead of floats so that 0x00000000 and 0x80000000 count as
        // different, although +0 and -0 are equal as floats.
        if (host[i] != reference[i] && !both_nan) {
            return ::testing::AssertionFailure() << "word " << i << ": " << std::hex << host[i] << " ("
                                                 << float_from(host[i]) << ") vs " << reference[i] << " ("
                                                 << float_from(reference[i]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Fixture for the matrix routines. A test sends all or some of its cases to the reference through
// reference(), runs the routine on rdram through caller, and compares the words it reads back.
// Googletest builds a new fixture for each test, so the constants are placed again before each
// one.
class Matrices : public Sdk {
protected:
    Matrices() {
        place_trig_constants(rdram);
        place_matrix_constants(rdram);
    }

    // Answers of the reference, with the game's constants handed over first.
    static std::vector<Words> reference(const std::vector<Words>& requests) {
        // The two constant requests have to lead the batch, because the reference computes the
        // later requests with them.
        std::vector<Words> all = {trig_constants_request(), matrix_constants_request()};
        all.insert(all.end(), requests.begin(), requests.end());
        std::vector<Words> answers = kravel_test::MipsReference(SDK_REFERENCE_PROGRAM).run(all);
        // Dropping the answers to the two constant requests makes answers[i] belong to
        // requests[i]. The count here must change together with the list of leading requests.
        answers.erase(answers.begin(), answers.begin() + 2);
        return answers;
    }

    Words words(std::uint32_t address, std::size_t n) const {
        Words w(n);
        for (std::size_t i = 0; i < n; i++) w[i] = rdram.w(address + 4 * std::uint32_t(i));
        return w;
    }
    void put_words(std::uint32_t address, const Words& w) const {
        for (std::size_t i = 0; i < w.size(); i++) rdram.w(address + 4 * std::uint32_t(i)) = w[i];
    }
    // Converts by bit pattern and not by value: 1.0f becomes 0x3F800000, so the reference receives
    // exactly the float that is written to rdram.
    static Words float_words(const std::vector<float>& f) {
        Words w;
        for (float v : f) w.push_back(bits(v));
        return w;
    }
    // Elements stay between -8 and 8, so an element of a product of two such matrices is at most 4
    // * 8 * 8 = 256 in size and cannot overflow.
    static std::vector<float> random_matrix(std::mt19937& rng) {
        std::uniform_real_distribution<float> value(-8.0f, 8.0f);
        std::vector<float> f(16);
        for (float& v : f) v = value(rng);
        return f;
    }
};

TEST_F(Matrices, RotationsMatchTheHardware) {
    // The rows hold an angle in degrees and then an axis. The axes are mostly not of unit length,
    // and the angles include negative ones, one close to zero and two beyond a full turn.
    std::vector<std::vector<float>> cases = {
        {30.0f, 1, 0, 0}, {-45.0f, 0, 0, 1}, {90.0f, 1, 2, 3}, {123.4f, -0.5f, 0.25f, 4},
        {720.5f, 0, 1, 0}, {0.001f, 3, 4, 0}, {-370.0f, 1, 1, 1}, {179.9f, -2, 0.5f, -7},
    };
    // The fixed seed repeats the same draws on each run with the same library, so the index
    // printed by a failure leads back to its case.
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> angle(-400.0f, 400.0f), axis(-5.0f, 5.0f);
    // A braced list evaluates its elements from left to right, so the angle is always drawn before
    // the three axis components. In ordinary call arguments that order would be unspecified.
    for (int i = 0; i < 40; i++) cases.push_back({angle(rng), axis(rng), axis(rng), axis(rng)});
    std::vector<Words> requests;
    for (const auto& c : cases) requests.push_back(Words{op::rotate, bits(c[0]), bits(c[1]), bits(c[2]), bits(c[3])});
    const std::vector<Words> expected = reference(requests);
    for (std::size_t i = 0; i < cases.size(); i++) {
        const auto& c = cases[i];
        // Cleared before each call. Otherwise the value left by the first case would satisfy the
        // last check of the loop for the later cases, even if they copied nothing.
        rdram.w(0x801AAC20) = 0;
        caller.call(guRotateF, Args().w(mf).f(c[0]).f(c[1]).f(c[2]).f(c[3]));
        // An answer to op::rotate has twenty words: 0 to 15 are the matrix, 16 to 18 the
        // normalised axis and 19 the angle in radians.
        EXPECT_TRUE(same_floats(words(mf, 16), Words(expected[i].begin(), expected[i].begin() + 16))) << i;
        // The normalised axis stays in the caller's argument slots, the angle in radians in a1's.
        const std::uint32_t sp = caller.sp();
        // Argument slot k lies at sp + 4k. The matrix address takes slot 0 and the angle slot 1,
        // which puts the axis in slots 2 to 4, at sp + 8, sp + 12 and sp + 16.
        EXPECT_TRUE(same_floats({rdram.w(sp + 8), rdram.w(sp + 12), rdram.w(sp + 16)},
                                Words(expected[i].begin() + 16, expected[i].begin() + 19))) << i;
        EXPECT_EQ(rdram.w(sp + 4), expected[i][19]) << i;
        EXPECT_EQ(rdram.w(0x801AAC20), rdram.w(0x80098D10)) << "the factor is copied on every call";
    }
}

TEST_F(Matrices, PerspectivesMatchTheHardware) {
    std::vector<std::vector<float>> cases = {
        {45.0f, 4.0f / 3.0f, 10.0f, 1000.0f, 1.0f}, {60.0f, 16.0f / 9.0f, 0.5f, 5000.0f, 0.5f},
        {30.0f, 1.0f, 1.0f, 1.0f, 2.0f},              // near + far = 2: 0xFFFF, near - far = 0
        {90.0f, 1.25f, 100.0f, 131000.0f, 1.0f},      // above 131072: 1
        {10.0f, 0.75f, 3.0f, 7.0f, -1.0f},            {120.0f, 2.0f, 0.1f, 1.5f, 3.0f},
    };
    std::mt19937 rng(17);
    // near stays below 50 and far starts at 60, so near - far is never close to zero in the random
    // cases. The row above with equal planes covers that division on purpose.
    std::uniform_real_distribution<float> fovy(5.0f, 150.0f), aspect(0.5f, 3.0f), near(0.1f, 50.0f), far(60.0f, 9000.0f);
    for (int i = 0; i < 20; i++) cases.push_back({fovy(rng), aspect(rng), near(rng), far(rng), 1.0f});
    std::vector<Words> requests;
    for (const auto& c : cases) requests.push_back(Words{op::perspective, bits(c[0]), bits(c[1]), bits(c[2]), bits(c[3]), bits(c[4])});
    const std::vector<Words> expected = reference(requests);
    for (std::size_t i = 0; i < cases.size(); i++) {
        const auto& c = cases[i];
        // A marker that no case expects, so a call that stores no normaliser fails instead of
        // passing on the value of the case before it.
        rdram.h(out) = 0x5555;
        caller.call(guPerspectiveF, Args().w(mf).w(out).f(c[0]).f(c[1]).f(c[2]).f(c[3]).f(c[4]));
        EXPECT_TRUE(same_floats(words(mf, 16), Words(expected[i].begin(), expected[i].begin() + 16))) << i;
        // The 16-bit value is compared with the whole reference word, so the upper half of that
        // word has to be zero as well.
        EXPECT_EQ(rdram.h(out), expected[i][16]) << i;
    }
    // These two checks pin the reference itself to the two limits. They pick rows 2 and 3 of the
    // table by index, so new rows belong after those.
    EXPECT_EQ(expected[2][16], 0xFFFFu);
    EXPECT_EQ(expected[3][16], 1u);
}

TEST_F(Matrices, LookAtsMatchTheHardwareAndLeaveTheNewUp) {
    std::vector<std::vector<float>> cases = {
        {0, 0, 10, 0, 0, 0, 0, 1, 0},      {5, 3, -2, 1, 1, 1, 0, 0, 1},
        {-100, 40, 7, 12, -3, 0.5f, 0.2f, 1, 0.1f}, {1, 2, 3, 4, 5, 6, -1, 0, 0},
    };
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f), up(-1.0f, 1.0f);
    for (int i = 0; i < 20; i++) {
        cases.push_back({coordinate(rng), coordinate(rng), coordinate(rng), coordinate(rng), coordinate(rng),
                         coordinate(rng), up(rng), up(rng), up(rng)});
    }
    std::vector<Words> requests;
    for (const auto& c : cases) {
        // A request is the opcode followed by nine floats: eye, centre and up. The answer is the
        // sixteen matrix words followed by the three words of the new up vector.
        Words r = {op::look_at};
        for (float v : c) r.push_back(bits(v));
        requests.push_back(r);
    }
    const std::vector<Words> expected = reference(requests);
    for (std::size_t i = 0; i < cases.size(); i++) {
        Args args;
        args.w(mf);
        for (float v : cases[i]) args.f(v);
        caller.call(guLookAtF, args);
        EXPECT_TRUE(same_floats(words(mf, 16), Words(expected[i].begin(), expected[i].begin() + 16))) << i;
        // The matrix address fills slot 0, and eye and centre fill slots 1 to 6. The up vector
        // therefore starts in slot 7, at 7 * 4 = 0x1C, where the routine leaves its new value.
        EXPECT_TRUE(same_floats(words(caller.sp() + 0x1C, 3), Words(expected[i].begin() + 16, expected[i].end()))) << i;
    }
}

TEST_F(Matrices, ProductsMatchTheHardwareWhereverTheResultGoes) {
    std::mt19937 rng(7);
    for (int round = 0; round < 4; round++) {
        const std::vector<float> a = random_matrix(rng), b = random_matrix(rng);
        // The request is 33 words long: the opcode, the sixteen words of a, then those of b. The
        // order matters, since a matrix product changes when its factors are swapped.
        Words request = {op::cat};
        for (std::uint32_t w : float_words(a)) request.push_back(w);
        for (std::uint32_t w : float_words(b)) request.push_back(w);
        const Words expected = reference({request})[0];

        // One reference answer serves all three targets. When the result goes over an input, a
        // routine that stored elements while still reading that input would multiply with values
        // it had already replaced.
        const struct {
            const char* name;
            std::uint32_t target;
        } places[] = {{"apart", res}, {"res = mf", mf}, {"res = nf", nf}};
        for (const auto& place : places) {
            // Both inputs are written again for each target, because the call with the result in
            // mf has overwritten a, and the one with the result in nf overwrites b.
            rdram.put_floats(mf, a);
            rdram.put_floats(nf, b);
            caller.call(guMtxCatF, Args().w(mf).w(nf).w(place.target));
            EXPECT_TRUE(same_floats(words(place.target, 16), expected)) << place.name << " round " << round;
        }
    }
}

TEST_F(Matrices, PointTransformsAndNormalisationsMatchTheHardware) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    std::vector<Words> requests;
    std::vector<std::vector<float>> matrices, points;
    // Each round adds two requests, a transform and then a normalisation of the same point, so
    // round i finds its answers at 2 * i and 2 * i + 1.
    for (int i = 0; i < 6; i++) {
        matrices.push_back(random_matrix(rng));
        points.push_back({value(rng), value(rng), value(rng)});
        Words r = {op::xfm};
        for (std::uint32_t w : float_words(matrices.back())) r.push_back(w);
        for (float v : points.back()) r.push_back(bits(v));
        requests.push_back(r);
        requests.push_back(Words{op::normalize, bits(points.back()[0]), bits(points.back()[1]), bits(points.back()[2])});
    }
    requests.push_back(Words{op::normalize, 0, 0, 0});   // a zero vector: NaN, no guard
    const std::vector<Words> expected = reference(requests);
    for (std::size_t i = 0; i < matrices.size(); i++) {
        rdram.put_floats(mf, matrices[i]);
        const auto& p = points[i];
        caller.call(guMtxXfmF, Args().w(mf).f(p[0]).f(p[1]).f(p[2]).w(out).w(out + 4).w(out + 8));
        EXPECT_TRUE(same_floats(words(out, 3), expected[2 * i])) << i;
        // The transform has just stored its result at out, so the original point is put back
        // there. guNormalize takes addresses and replaces the three components in place.
        rdram.put_floats(out, p);
        caller.call(guNormalize, Args().w(out).w(out + 4).w(out + 8));
        EXPECT_TRUE(same_floats(words(out, 3), expected[2 * i + 1])) << i;
    }
    rdram.put_floats(out, {0, 0, 0});
    caller.call(guNormalize, Args().w(out).w(out + 4).w(out + 8));
    // same_floats would also accept equal ordinary numbers, so the NaN is demanded separately
    // here.
    for (float v : rdram.floats(out, 3)) EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(same_floats(words(out, 3), expected.back()));
}

// Element (i, j) of a fixed-point matrix as the data model lays it out: the integer half at
// byte 2(4i + j), the fraction half at byte 32 + 2(4i + j).
std::int32_t fixed_element(const kravel_test::Rdram& rdram, std::uint32_t mtx, int k) {
    // Both halves are widened to unsigned 32 bits before the shift, so a set top bit moves into
    // the sign position without signed overflow. For -1.5 the halves are 0xFFFE and 0x8000, which
    // join to 0xFFFE8000, or -98304 = -1.5 * 65536.
    const std::uint32_t high = rdram.h(mtx + 2 * std::uint32_t(k));
    const std::uint32_t low = rdram.h(mtx + 32 + 2 * std::uint32_t(k));
    return std::int32_t(high << 16 | low);
}

TEST_F(Matrices, FixedPointConversionsMatchTheHardwareAndTheLayout) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> large(-32000.0f, 32000.0f), small(-4.0f, 4.0f);
    std::vector<float> f(16);
    // Values below 4 carry bits finer than 1/65536, which the conversion drops. From 128 upwards a
    // float has none, so those elements test the integer half. The limit of 32000 keeps f * 65536
    // at or below 2097152000, inside a signed 32-bit integer, as the cast further down requires.
    for (std::size_t k = 0; k < f.size(); k++) f[k] = k < 8 ? small(rng) : large(rng);   // fractions truncate
    f[0] = 1.5f;
    f[1] = -1.5f;
    f[2] = 0.0f;
    f[3] = -0.0000152587890625f;   // -1/65536
    Words fixed_words = {op::f2l};
    for (std::uint32_t w : float_words(f)) fixed_words.push_back(w);
    Words back = {op::l2f};
    // Any 32-bit pattern is a valid pair of halves, so raw random words do as input. They don't
    // come from f, which keeps the way back independent of the first conversion.
    for (int k = 0; k < 16; k++) back.push_back(std::uint32_t(rng()));
    const std::vector<Words> expected = reference({fixed_words, back});

    rdram.put_floats(mf, f);
    caller.call(guMtxF2L, Args().w(mf).w(m));
    // Plain equality is right here because the words are integers. same_floats could let two
    // different words pass if both happened to look like NaN.
    EXPECT_EQ(words(m, 16), expected[0]);
    // Multiplying by 65536 only changes the exponent and is exact, and the cast cuts toward zero.
    // Element 3 becomes -1, so both of its halves are 0xFFFF.
    for (int k = 0; k < 16; k++) EXPECT_EQ(fixed_element(rdram, m, k), std::int32_t(f[k] * 65536.0f)) << k;

    // The first word of back is the opcode for the reference and not part of the matrix, so it is
    // left out.
    put_words(m, Words(back.begin() + 1, back.end()));
    caller.call(guMtxL2F, Args().w(mf).w(m));
    EXPECT_EQ(words(mf, 16), expected[1]);
}

TEST_F(Matrices, FloatToFixedFollowsTheConversionRuleOutOfRange) {
    // 32768 * 65536 is 2^31, one more than a signed word holds, and gives 0x80000000, as do larger
    // values, values too far below zero and NaN. -32768 gives the same word as its correct result,
    // and 32767.5 still fits as 0x7FFF8000.
    const struct {
        float value;
        std::uint16_t integer, fraction;
    } cases[] = {
        {1.5f, 0x0001, 0x8000}, {-1.5f, 0xFFFE, 0x8000}, {32768.0f, 0x8000, 0x0000},
        {1e9f, 0x8000, 0x0000}, {-40000.0f, 0x8000, 0x0000}, {std::nanf(""), 0x8000, 0x0000},
        {-32768.0f, 0x8000, 0x0000}, {32767.5f, 0x7FFF, 0x8000},
    };
    std::vector<float> f(16, 0.0f);
    for (std::size_t k = 0; k < std::size(cases); k++) f[k] = cases[k].value;
    rdram.put_floats(mf, f);
    caller.call(guMtxF2L, Args().w(mf).w(m));
    for (std::size_t k = 0; k < std::size(cases); k++) {
        EXPECT_EQ(rdram.h(m + 2 * std::uint32_t(k)), cases[k].integer) << cases[k].value;
        EXPECT_EQ(rdram.h(m + 32 + 2 * std::uint32_t(k)), cases[k].fraction) << cases[k].value;
    }

    // The identity made by guMtxIdent comes back exactly.
    caller.call(guMtxIdent, Args().w(m));
    caller.call(guMtxL2F, Args().w(mf).w(m));
    // In a 4 by 4 matrix stored as sixteen elements the diagonal is at 0, 5, 10 and 15, the
    // multiples of 5.
    for (int k = 0; k < 16; k++) EXPECT_EQ(rdram.f(mf + 4 * std::uint32_t(k)), k % 5 == 0 ? 1.0f : 0.0f) << k;
}

TEST_F(Matrices, PerspectiveNormaliserAndScale) {
    const auto perspective = [&](float near, float far, float scale, std::uint32_t normaliser) {
        caller.call(guPerspectiveF, Args().w(mf).w(normaliser).f(45.0f).f(1.0f).f(near).f(far).f(scale));
    };
    // near + far is 2 here, and 131072 / 2 = 65536 is one more than 16 bits can hold, so the
    // largest value is stored.
    perspective(0.5f, 1.5f, 1.0f, out);
    EXPECT_EQ(rdram.h(out), 0xFFFF);
    perspective(1000.0f, 131072.0f, 1.0f, out);
    EXPECT_EQ(rdram.h(out), 1);   // 131072 / 132072 truncates to 0, stored as 1
    perspective(10.0f, 1000.0f, 1.0f, out);
    EXPECT_EQ(rdram.h(out), 129);   // 131072 / 1010
    // Element 11 is row 2, column 3, since 4 * 2 + 3 = 11. It is -1 times the scale, so the scale
    // of -2.5 below turns it into 2.5.
    EXPECT_EQ(rdram.f(mf + 4 * 11), -1.0f);
    perspective(10.0f, 1000.0f, -2.5f, out);
    EXPECT_EQ(rdram.f(mf + 4 * 11), 2.5f) << "(2,3) is scaled too";
    // Address 0 stores nothing (N64 0 is not mapped here: a store would fault).
    perspective(10.0f, 1000.0f, 1.0f, 0);
}

// The published gluPerspective and gluLookAt matrices (column-major, column vectors), in
// double; the routines give their transpose.
TEST_F(Matrices, AgreeWithThePublishedProjectionAndViewMatrices) {
    const auto near_enough = [](const std::vector<float>& got, const double ref[4][4]) {
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                // The -1 in ref[3][2] is thus compared with got[4 * 2 + 3], element 11 of the
                // routine's matrix.
                const double r = ref[j][i];   // transposed
                // The tolerance is relative for entries above 1 and absolute below: an entry of
                // 100 may be off by 0.001, while an entry of 0 may be off by 0.00001.
                EXPECT_NEAR(got[4 * i + j], r, 1e-5 * std::max(1.0, std::fabs(r))) << i << "," << j;
            }
        }
    };
    const struct {
        double fovy, aspect, near, far;
    } perspectives[] = {{45, 4.0 / 3.0, 10, 1000}, {70, 16.0 / 9.0, 0.25, 800}, {20, 1, 50, 60}};
    for (const auto& p : perspectives) {
        caller.call(guPerspectiveF, Args().w(mf).w(0).f(float(p.fovy)).f(float(p.aspect)).f(float(p.near))
                                        .f(float(p.far)).f(1.0f));
        // The cotangent of half the field of view, about 2.414 for 45 degrees.
        const double f = 1.0 / std::tan(p.fovy * M_PI / 180.0 / 2.0);
        const double ref[4][4] = {{f / p.aspect, 0, 0, 0},
                                  {0, f, 0, 0},
                                  {0, 0, (p.far + p.near) / (p.near - p.far), 2 * p.far * p.near / (p.near - p.far)},
                                  {0, 0, -1, 0}};
        near_enough(rdram.floats(mf, 16), ref);
    }

    const struct {
        double eye[3], center[3], up[3];
    } views[] = {{{0, 0, 10}, {0, 0, 0}, {0, 1, 0}}, {{5, 3, -2}, {1, 1, 1}, {0, 0, 1}}, {{-100, 40, 7}, {12, -3, 0.5}, {0.2, 1, 0.1}}};
    for (const auto& v : views) {
        Args args;
        args.w(mf);
        for (const double* vec : {v.eye, v.center, v.up}) {
            for (int k = 0; k < 3; k++) args.f(float(vec[k]));
        }
        caller.call(guLookAtF, args);
        const auto normalized = [](std::array<double, 3> a) {
            const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            return std::array<double, 3>{a[0] / n, a[1] / n, a[2] / n};
        };
        const auto cross = [](std::array<double, 3> a, std::array<double, 3> b) {
            return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        };
        const auto dot = [](std::array<double, 3> a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        const auto f = normalized({v.center[0] - v.eye[0], v.center[1] - v.eye[1], v.center[2] - v.eye[2]});
        // The cross product is shorter than 1 unless the view direction and up are perpendicular;
        // in the second view its length is about 0.83. It is therefore normalised before it is
        // used for u and as the first row.
        const auto s = cross(f, normalized({v.up[0], v.up[1], v.up[2]}));
        const auto u = cross(normalized(s), f);
        const auto sn = normalized(s);
        // The last column moves the eye to the origin. In the first view f is (0, 0, -1), s is (1,
        // 0, 0) and u is (0, 1, 0), which leaves a translation of (0, 0, -10).
        const double ref[4][4] = {{sn[0], sn[1], sn[2], -dot(sn, v.eye)},
                                  {u[0], u[1], u[2], -dot(u, v.eye)},
                                  {-f[0], -f[1], -f[2], dot(f, v.eye)},
                                  {0, 0, 0, 1}};
        near_enough(rdram.floats(mf, 16), ref);
    }
}

// Each fixed-point version gives guMtxF2L of its float version's matrix.
TEST_F(Matrices, FixedPointVersionsConvertTheirFloatMatrix) {
    const struct {
        const char* name;
        kravel_func fixed;
        kravel_func floating;
        Args args;   // after the matrix address
    } cases[] = {
        {"guMtxIdent", guMtxIdent, guMtxIdentF, Args()},
        {"guScale", guScale, guScaleF, Args().f(2.0f).f(-0.5f).f(3.25f)},
        {"guTranslate", guTranslate, guTranslateF, Args().f(10.0f).f(-20.5f).f(300.75f)},
        {"guRotate", guRotate, guRotateF, Args().f(33.0f).f(1.0f).f(2.0f).f(-3.0f)},
        {"guPerspective", guPerspective, guPerspectiveF, Args().w(out).f(50.0f).f(1.5f).f(5.0f).f(500.0f).f(1.0f)},
        {"guLookAt", guLookAt, guLookAtF, Args().f(1).f(2).f(3).f(-4).f(5).f(-6).f(0).f(1).f(0)},
    };
    // The loop below only compares the fixed versions with the float ones, so an error common to
    // both would go unseen. These literal matrices pin two float versions, and the offsets in
    // elements 12 to 14 show that translation sits in the last row.
    caller.call(guScaleF, Args().w(mf).f(2.0f).f(-0.5f).f(3.25f));
    EXPECT_EQ(rdram.floats(mf, 16), (std::vector<float>{2, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 3.25f, 0, 0, 0, 0, 1}));
    caller.call(guTranslateF, Args().w(mf).f(10.0f).f(-20.5f).f(300.75f));
    EXPECT_EQ(rdram.floats(mf, 16), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, -20.5f, 300.75f, 1}));
    for (const auto& c : cases) {
        Args floating;
        floating.w(mf);
        // The slots are copied as raw words, so floats and the normaliser address pass through
        // unchanged behind the matrix address.
        for (std::uint32_t w : c.args.slots()) floating.w(w);
        caller.call(c.floating, floating);
        // The expected words go to res, because m is kept for the fixed version's own output.
        caller.call(guMtxF2L, Args().w(mf).w(res));
        const Words expected = words(res, 16);

        Args fixed;
        fixed.w(m);
        for (std::uint32_t w : c.args.slots()) fixed.w(w);
        // Fills all 64 bytes of the target, so words left over from the case before cannot stand
        // in for output that the fixed version failed to write.
        rdram.fill(m, 64, 0xEE);
        caller.call(c.fixed, fixed);
        EXPECT_EQ(words(m, 16), expected) << c.name;
    }
}

} // namespace
} // namespace sdk_test
