// The matrix helpers: the three-angle builders, the axis rotation and the product bit for bit
// against the same formulas compiled for MIPS and run under qemu-mips (fed the game's own sines
// and cosines), the raw copy, and the fixed-point twins against guMtxF2L of their builder.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kravel_test/mips_reference.h"
#include "scene/scene.h"
#include "scene_reference_program.h"
#include "sdk/sdk.h"
#include "support/sdk_data.h"
#include "support/game_fixture.h"

namespace matrix_test {
namespace {

using kravel_test::Args;
using kravel_test::bits;
using kravel_test::float_from;
using kravel_test::MipsReference;
using kravel_test::Words;

// Checks the game's matrix routines in two stages: float results against a MIPS reference, then
// fixed-point results against the float ones converted by guMtxF2L. The reference is given sines
// and cosines that the game's own routines produced, so a mismatch points at the matrix formulas
// and not at the trigonometry. A routine reads its degrees-to-radians factor from RDRAM, which
// means the factors must be written before any build. Most comparisons are on raw words, with
// output areas filled beforehand so that an unwritten word shows up.
enum : std::uint32_t { op_euler = 40, op_axis = 41, op_mul = 42 };

constexpr float degrees = 0.017453292f;
// One factor per routine: entries 0 to 5 belong to the builders in table order and entry 6 to the
// axis rotation.
constexpr std::uint32_t scales[7] = {0x8008CDD0, 0x8008CDE0, 0x8008CDF0, 0x8008CE00, 0x8008CE10, 0x8008CE20, 0x8008CE30};

struct Builder {
    kravel_func build, twin;
    const char* name;
};
// The position in this table is also the builder number sent to the reference and the index of its
// factor in `scales`, so reordering the rows breaks both.
const Builder builders[6] = {{func_80024840, func_80024988, "xyz"}, {func_800249D0, func_80024B18, "xzy"},
                             {func_80024B60, func_80024C9C, "yxz"}, {func_80024CE0, func_80024E14, "yzx"},
                             {func_80024E60, func_80024F94, "zxy"}, {func_80024FE0, func_80025120, "zyx"}};

// Supplies the memory layout and the comparison helpers. The constants placed here have to be in
// RDRAM before the sine, cosine or conversion routines run.
class Matrices : public game_test::Game {
protected:
    Matrices() {
        sdk_test::place_trig_constants(rdram);
        sdk_test::place_matrix_constants(rdram);
    }
    // The float matrices are 64 bytes each and directly adjacent, as are the two fixed-point ones.
    static constexpr std::uint32_t m = 0x80300000, n = 0x80300040, fixed_a = 0x80300100, fixed_b = 0x80300140;

    // Only the factor of builder `own` is degrees-to-radians; the others would spoil the angles.
    void scale_only(int own) {
        for (int i = 0; i < 7; i++) rdram.set_f(scales[i], i == own ? degrees : 1000.0f);
    }
    float sin(float x) { return caller.call_f(n64::sinf, x); }
    float cos(float x) { return caller.call_f(n64::cosf, x); }
    // Reads the matrix as words, because float comparison would treat -0 and 0 as equal and a NaN
    // as different from itself.
    Words matrix(std::uint32_t at) const {
        Words w;
        for (std::uint32_t i = 0; i < 16; i++) w.push_back(rdram.w(at + 4 * i));
        return w;
    }
    // Checks that rows, 16 bytes apart, have length 1 and are perpendicular to one another. The
    // tolerance is 2^-20, about 0.00000095. Sums are taken in double so that the check adds next
    // to no rounding of its own.
    void expect_orthonormal(std::uint32_t at) const {
        for (std::uint32_t i = 0; i < 3; i++) {
            for (std::uint32_t j = 0; j < 3; j++) {
                double dot = 0;
                for (std::uint32_t k = 0; k < 3; k++) dot += double(rdram.f(at + 16 * i + 4 * k)) * rdram.f(at + 16 * j + 4 * k);
                EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, std::ldexp(1.0, -20)) << i << ", " << j;
            }
        }
    }
};

const Words identity = {bits(1.0f), 0, 0, 0, 0, bits(1.0f), 0, 0, 0, 0, bits(1.0f), 0, 0, 0, 0, bits(1.0f)};

TEST_F(Matrices, EulerBuildersMatchTheMipsReference) {
    const std::vector<std::vector<float>> angles = {{0, 0, 0},     {30, 0, 0},       {0, 45, 0},    {0, 0, 60},
                                                    {10, 20, 30},  {-75, 135, -200}, {90, 90, 90},  {359.5f, -0.25f, 1e-3f},
                                                    {180, -90, 7}, {12345, 0.5f, -33}};
    std::vector<Words> requests;
    for (int b = 0; b < 6; b++) {
        for (const auto& a : angles) {
            // The angle is turned to radians by a single float multiplication with the factor that
            // scale_only writes for the builder. Any other way of converting could change the last
            // bit and with it the sine.
            const float x = a[0] * degrees, y = a[1] * degrees, z = a[2] * degrees;
            requests.push_back({op_euler, std::uint32_t(b), bits(sin(x)), bits(cos(x)), bits(sin(y)), bits(cos(y)),
                                bits(sin(z)), bits(cos(z))});
        }
    }
    const std::vector<Words> answers = MipsReference(SCENE_REFERENCE_PROGRAM).run(requests);
    std::size_t r = 0;
    for (int b = 0; b < 6; b++) {
        // From here a builder that reads another one's factor gets an angle multiplied by 1000 and
        // cannot match.
        scale_only(b);
        for (const auto& a : angles) {
            SCOPED_TRACE(std::string(builders[b].name) + " " + std::to_string(a[0]) + ", " + std::to_string(a[1]) + ", " +
                         std::to_string(a[2]));
            rdram.fill(m, 64, 0xA5);
            caller.call(builders[b].build, Args().w(m).f(a[0]).f(a[1]).f(a[2]));
            Words want = identity;
            // The reference returns only the nine rotation words, which are spread over a
            // four-word row: answer 5 lands in word 4 * 1 + 2 = 6. The last row and column keep
            // their identity values.
            for (int i = 0; i < 9; i++) want[4 * (i / 3) + i % 3] = answers[r][i];
            r++;
            EXPECT_EQ(matrix(m), want);
            expect_orthonormal(m);
            if (a[0] == 0 && a[1] == 0 && a[2] == 0) {
                // Compared as floats, since a product with a zero sine may leave -0, which equals
                // 0 here.
                EXPECT_EQ(rdram.floats(m, 16), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
            }
        }
    }
    // A pure rotation about x from the x, z, y builder.
    scale_only(1);
    caller.call(func_800249D0, Args().w(m).f(30).f(0).f(0));
    const float s = sin(30 * degrees), c = cos(30 * degrees);
    // Fixes the sign convention without the reference: the positive sine stands above the
    // diagonal, as it does for the axis rotation about z.
    EXPECT_EQ(rdram.floats(m, 16), (std::vector<float>{1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}));
}

TEST_F(Matrices, AxisRotationMatchesTheMipsReference) {
    // Two axes, (0, 0, 2) and (1, 2, 3), are not of unit length, so the handling of an axis's
    // length is compared too.
    const std::vector<std::vector<float>> cases = {
        {30, 0, 0, 1}, {0, 1, 0, 0}, {-120, 0.6f, 0.8f, 0}, {75, 0.26726124f, 0.5345225f, 0.8017837f}, {45, 0, 0, 2}, {200, 1, 2, 3}};
    std::vector<Words> requests;
    for (const auto& k : cases) {
        const float t = k[0] * degrees;
        requests.push_back({op_axis, bits(sin(t)), bits(cos(t)), bits(k[1]), bits(k[2]), bits(k[3])});
    }
    const std::vector<Words> answers = MipsReference(SCENE_REFERENCE_PROGRAM).run(requests);
    scale_only(6);
    for (std::size_t i = 0; i < cases.size(); i++) {
        rdram.fill(m, 64, 0xA5);
        caller.call(mtxf_rotate_axis, Args().w(m).f(cases[i][0]).f(cases[i][1]).f(cases[i][2]).f(cases[i][3]));
        // Unlike the three-angle answers, these hold all sixteen words and are compared whole.
        EXPECT_EQ(matrix(m), answers[i]) << i;
    }
    // About z: rows (c, s, 0), (-s, c, 0), (0, 0, 1).
    const float s = sin(30 * degrees), c = cos(30 * degrees);
    caller.call(mtxf_rotate_axis, Args().w(m).f(30).f(0).f(0).f(1));
    EXPECT_EQ(rdram.floats(m, 16), (std::vector<float>{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST_F(Matrices, ProductMatchesTheReferenceAndMayWriteOverItsInputs) {
    // The values mix 1e7 with fractions such as 0.1 that floats cannot hold exactly, so adding the
    // products in another order can change the result's last bits.
    const std::vector<float> a = {1.5f, -2, 0.1f, 3, 0.25f, 7, -1, 0.5f, 2, 0.3f, 9, -4, 1e7f, -3, 0.7f, 1};
    const std::vector<float> b = {0.2f, 5, -1.25f, 0, 3, 0.1f, 8, 1, -6, 2.5f, 0.33f, 0, 11, -0.5f, 4, 1};
    Words request{op_mul};
    for (float v : a) request.push_back(bits(v));
    for (float v : b) request.push_back(bits(v));
    const Words want = MipsReference(SCENE_REFERENCE_PROGRAM).run_one(request);
    constexpr std::uint32_t out = 0x80300080;
    // Both inputs are written afresh before each product, because the aliased calls destroy one of
    // them.
    const auto place = [&] {
        rdram.put_floats(m, a);
        rdram.put_floats(n, b);
    };
    place();
    caller.call(mtxf_mul, Args().w(m).w(n).w(out));
    EXPECT_EQ(matrix(out), want);
    place();
    // Writing the output straight into an input while later elements still need it would spoil
    // them. Equality with the separate-output result rules that out.
    caller.call(mtxf_mul, Args().w(m).w(n).w(m));
    EXPECT_EQ(matrix(m), want) << "over A";
    place();
    caller.call(mtxf_mul, Args().w(m).w(n).w(n));
    EXPECT_EQ(matrix(n), want) << "over B";
}

TEST_F(Matrices, CopyKeepsTheRawWords) {
    // Includes NaNs with payloads, subnormals and a negative zero. Copying through float
    // arithmetic could alter such patterns, whereas a word copy cannot.
    const Words source = {0x7FC12345, 0xFF800001, 0x80000000, 0x00000001, 0x7F800000, 0x3F800000, 0xDEADBEEF, 0,
                          0xFFFFFFFF, 0x7FBFFFFF, 0x12345678, 0x80000001, 0xBF800000, 0x00800000, 0x7F7FFFFF, 0x40490FDB};
    for (std::uint32_t i = 0; i < 16; i++) rdram.w(m + 4 * i) = source[i];
    // Fills one word more than a matrix, and that word must survive the copy.
    rdram.fill(n, 68, 0x5A);
    caller.call(mtxf_copy, Args().w(m).w(n));
    EXPECT_EQ(matrix(n), source);
    EXPECT_EQ(rdram.w(n + 64), 0x5A5A5A5Au);
}

TEST_F(Matrices, TwinsAreTheFixedPointFormOfTheirBuilder) {
    // The factors are all different, so a twin that used another builder's factor would turn by
    // other angles: 20 becomes 20 degrees for the first builder and 120 for the sixth.
    for (int i = 0; i < 7; i++) rdram.set_f(scales[i], degrees * float(i + 1));
    for (const Builder& b : builders) {
        SCOPED_TRACE(b.name);
        caller.call(b.build, Args().w(m).f(20).f(-35).f(110));
        caller.call(guMtxF2L, Args().w(m).w(fixed_a));
        rdram.fill(fixed_b, 64, 0xA5);
        caller.call(b.twin, Args().w(fixed_b).f(20).f(-35).f(110));
        EXPECT_EQ(matrix(fixed_b), matrix(fixed_a));
    }
    caller.call(mtxf_rotate_axis, Args().w(m).f(50).f(0.6f).f(0).f(0.8f));
    caller.call(guMtxF2L, Args().w(m).w(fixed_a));
    rdram.fill(fixed_b, 64, 0xA5);
    // This is the axis rotation's fixed-point twin. Both use the seventh factor, which makes 50
    // stand for 350 degrees.
    caller.call(func_800252D0, Args().w(fixed_b).f(50).f(0.6f).f(0).f(0.8f));
    EXPECT_EQ(matrix(fixed_b), matrix(fixed_a));
}

} // namespace
} // namespace matrix_test
