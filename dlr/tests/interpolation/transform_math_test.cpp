// The matrix, quaternion and sampling routines against libm and worked examples.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dlr/render/transform_math.h"

namespace {

using DLR::Matrix4x4;

// Row-vector rotation about an axis by an angle, in double precision.
Matrix4x4 rotation(double ax, double ay, double az, double angle) {
    // The axis may have any length other than zero, since it is divided by its own length first:
    // (1, 2, 3) is as good as a unit vector, while (0, 0, 0) would fill the matrix with NaN.
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= len;
    ay /= len;
    az /= len;
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    // Column-vector matrix R; the row-vector form is its transpose.
    const double r[3][3] = {{t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay},
                            {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax},
                            {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c}};
    Matrix4x4 m = Matrix4x4::identity();
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            // Swapping the indices transposes R. For a turn about z, m[0][1] becomes r[1][0] =
            // +sin, so the row vector (1, 0, 0) goes to (cos, sin, 0).
            m.m[i][j] = float(r[j][i]);
        }
    }
    return m;
}

Matrix4x4 diag(float x, float y, float z) {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

// Overwrites the translation row instead of multiplying by a translation, so the upper 3x3 part
// stays as it was and any earlier translation is lost. The matrix comes in by value, and the
// caller's copy is not touched.
Matrix4x4 translated(Matrix4x4 m, float x, float y, float z) {
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// The tolerance is absolute, which suits matrices whose elements are near 1; the round trip test
// below scales its own tolerance because its translations are larger.
void expectMatrixNear(const Matrix4x4 &a, const Matrix4x4 &b, float tolerance, const std::string &what) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << what << " [" << i << "][" << j << "]";
        }
    }
}

// Splits each matrix into its components and puts it together again. Only the product is compared,
// so a different but equivalent split, such as the quaternion with the opposite sign, passes too.
TEST(TransformMath, DecomposeThenComposeReproducesAffineMatrices) {
    Matrix4x4 skewY = Matrix4x4::identity();
    skewY.m[1][0] = 0.4f;  // y picks up x
    Matrix4x4 skewZ = Matrix4x4::identity();
    skewZ.m[2][0] = -0.3f;
    skewZ.m[2][1] = 0.25f;
    const struct {
        const char *name;
        Matrix4x4 m;
    } cases[] = {
        {"identity", Matrix4x4::identity()},
        {"rotation", rotation(1, 2, 3, 0.7)},
        {"half turn", rotation(0, 1, 0, 3.14159265358979)},
        {"non-uniform scale", diag(2.0f, 0.5f, 3.0f)},
        {"scaled rotation", diag(1.5f, 2.5f, 0.75f) * rotation(-1, 0.5, 2, 2.1)},
        {"skew", skewY * skewZ * diag(1.2f, 0.8f, 1.1f)},
        {"everything", translated(skewZ * diag(0.6f, 1.7f, 2.2f) * rotation(0.3, -1, 0.2, -1.2), 12.5f, -4.0f, 100.0f)},
        {"translation", translated(Matrix4x4::identity(), 3, -7, 0.5f)},
    };
    for (const auto &c : cases) {
        const DLR::DecomposedTransform d(c.m);
        // A failed ASSERT returns from the whole test, so the cases after it are not run; the
        // EXPECT checks let the loop go on.
        ASSERT_TRUE(d.valid) << c.name;
        // Each case is a product of rotations, positive scales and skews of determinant 1, so the
        // determinant is positive and no mirror may be reported.
        EXPECT_FALSE(d.flipped) << c.name;
        const float length = std::sqrt(d.rotation.x * d.rotation.x + d.rotation.y * d.rotation.y +
                                       d.rotation.z * d.rotation.z + d.rotation.w * d.rotation.w);
        EXPECT_NEAR(length, 1.0f, 1e-5f) << c.name;
        const Matrix4x4 back = DLR::composeMatrix(d);
        // Translations reach 100: relative to the element.
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                // An element of 100 may be off by 1e-3. The lower bound of 1 keeps the tolerance
                // at 1e-5 for small elements; without it a zero element would have to come back
                // exactly.
                EXPECT_NEAR(back.m[i][j], c.m.m[i][j], 1e-5f * std::max(1.0f, std::fabs(c.m.m[i][j])))
                    << c.name << " [" << i << "][" << j << "]";
            }
        }
    }
}

TEST(TransformMath, DecompositionEdgeCases) {
    // A mirror: flipped, the scale negated and a half turn about x.
    const DLR::DecomposedTransform mirror(diag(-1, 1, 1));
    ASSERT_TRUE(mirror.valid);
    EXPECT_TRUE(mirror.flipped);
    // The three negated scales and the half turn give the mirror together: the turn about x is
    // diag(1, -1, -1), and times diag(-1, -1, -1) that is diag(-1, 1, 1).
    EXPECT_EQ(mirror.scale.x, -1.0f);
    EXPECT_EQ(mirror.scale.y, -1.0f);
    EXPECT_EQ(mirror.scale.z, -1.0f);
    EXPECT_EQ(mirror.rotation, (DLR::float4{1, 0, 0, 0}));
    // The flip is undone by the negated scale: composing gives the mirror back.
    expectMatrixNear(DLR::composeMatrix(mirror), diag(-1, 1, 1), 1e-6f, "mirror");

    // With m[3][3] at zero there is nothing to divide the matrix by, so the result must be marked
    // invalid.
    Matrix4x4 noW = Matrix4x4::identity();
    noW.m[3][3] = 0.0f;
    EXPECT_FALSE(DLR::DecomposedTransform(noW).valid);
    // Rows 1 and 2 both end up as (1, 1, 0), which makes the determinant zero although no row is
    // zero or has a zero length.
    Matrix4x4 singular = Matrix4x4::identity();
    singular.m[2][0] = 1.0f;
    singular.m[2][1] = 1.0f;
    singular.m[2][2] = 0.0f;
    singular.m[1][0] = 1.0f;
    singular.m[1][1] = 1.0f;
    EXPECT_FALSE(DLR::DecomposedTransform(singular).valid);

    // A homogeneous scale of the whole matrix is divided out.
    Matrix4x4 scaledW = translated(diag(2, 2, 2), 4, 6, 8);
    // The factor also reaches m[3][3], which becomes 2. The scale elements are then 4 and the z
    // translation 16; divided by 2 they give back the 2 and 8 expected below.
    for (auto &row : scaledW.m) {
        for (float &e : row) {
            e *= 2.0f;
        }
    }
    const DLR::DecomposedTransform w(scaledW);
    ASSERT_TRUE(w.valid);
    EXPECT_FLOAT_EQ(w.scale.x, 2.0f);
    EXPECT_FLOAT_EQ(w.translation.z, 8.0f);
    EXPECT_EQ(w.perspective, (DLR::float4{0, 0, 0, 1}));
}

TEST(TransformMath, InterpolatedRotationEndsAtBothInputs) {
    const DLR::DecomposedTransform a(rotation(0, 0, 1, 0.3));
    const DLR::DecomposedTransform b(rotation(1, 1, 0, 2.0));
    // The same rotation as b with the opposite sign: the two quaternions point apart.
    DLR::DecomposedTransform negated = b;
    // q and -q describe the same rotation, so a blend towards either one has to end at the same
    // orientation.
    negated.rotation = {-b.rotation.x, -b.rotation.y, -b.rotation.z, -b.rotation.w};
    for (bool spherical : {false, true}) {
        const auto at = [&](const DLR::DecomposedTransform &to, float t) {
            // Only the last flag varies, so the linear and the spherical blend have to meet the
            // same end conditions.
            return DLR::interpolateDecomposed(a, to, t, true, true, true, true, true, spherical).rotation;
        };
        const DLR::float4 start = at(b, 0.0f);
        EXPECT_NEAR(start.x, a.rotation.x, 1e-6f);
        EXPECT_NEAR(start.w, a.rotation.w, 1e-6f);
        const DLR::float4 end = at(b, 1.0f);
        EXPECT_NEAR(end.y, b.rotation.y, 2e-4f) << spherical;
        EXPECT_NEAR(end.w, b.rotation.w, 2e-4f) << spherical;
        // Pointing apart: the blend takes the shorter arc and ends at -q.
        const float d = a.rotation.x * negated.rotation.x + a.rotation.y * negated.rotation.y +
                        a.rotation.z * negated.rotation.z + a.rotation.w * negated.rotation.w;
        // Checks the premise of the next lines. a turns about z and b about an axis in the xy
        // plane, so only the w terms count: the magnitude is cos(0.15) x cos(1) = 0.53. If d were
        // positive, the blend would end at +q and the negated values would be wrong.
        ASSERT_LT(d, 0.0f);
        const DLR::float4 flippedEnd = at(negated, 1.0f);
        EXPECT_NEAR(flippedEnd.y, -negated.rotation.y, 2e-4f) << spherical;
        EXPECT_NEAR(flippedEnd.w, -negated.rotation.w, 2e-4f) << spherical;
    }
    // Components whose flag is off take B's value; translation blends linearly.
    DLR::DecomposedTransform ta(translated(Matrix4x4::identity(), 0, 0, 0));
    DLR::DecomposedTransform tb(translated(diag(3, 3, 3), 10, 20, 30));
    // Only translation is switched on. At weight 0.25 y goes from 0 to 20 x 0.25 = 5, while the
    // scale is B's 3 and not the blended 1.5.
    const DLR::DecomposedTransform half = DLR::interpolateDecomposed(ta, tb, 0.25f, true, false, false, false, false, true);
    EXPECT_FLOAT_EQ(half.translation.y, 5.0f);
    EXPECT_FLOAT_EQ(half.scale.x, 3.0f);
    EXPECT_TRUE(half.valid);
}

TEST(TransformMath, FastApproximationsStayCloseToLibm) {
    float worstAcos = 0.0f;
    // Counting in integers reaches -1 and 1 exactly. The slope of acos is infinite there, which
    // makes the ends the hardest part of the range to approximate.
    for (int i = -10000; i <= 10000; i++) {
        const float x = float(i) / 10000.0f;
        worstAcos = std::max(worstAcos, std::fabs(DLR::fastAcos(x) - std::acos(x)));
    }
    EXPECT_LT(worstAcos, 1e-4f);
    float worstSin = 0.0f;
    for (int i = -20000; i <= 20000; i++) {
        const float a = float(i) / 1000.0f;  // [-20, 20] radians: several turns both ways
        worstSin = std::max(worstSin, std::fabs(DLR::fastSin(a) - std::sin(a)));
    }
    EXPECT_LT(worstSin, 1e-4f);
}

TEST(TransformMath, MatrixBlends) {
    Matrix4x4 a, b;
    // Element k is k in a and 100 + 2k in b, so each element differs by its own amount, 100 + k,
    // and a mixed up index shows in the result.
    for (int k = 0; k < 16; k++) {
        a.m[k / 4][k % 4] = float(k);
        b.m[k / 4][k % 4] = float(100 + 2 * k);
    }
    const Matrix4x4 lerped = DLR::lerpMatrices(a, b, 0.5f);
    EXPECT_FLOAT_EQ(lerped.m[2][1], (9.0f + 118.0f) / 2.0f);
    // The distance is the sum of the absolute differences: 16 x 100 plus 0 + 1 + ... + 15 = 120.
    EXPECT_FLOAT_EQ(DLR::matrixDistance(a, b), 16 * 100.0f + 120.0f);

    // The flags stand for translation, rotation and the fourth column, in that order, as the
    // checks below show. A part that is off is B's, not A's.
    const Matrix4x4 rotationOnly = DLR::blendMatrices(a, b, false, true, false, 0.5f);
    EXPECT_FLOAT_EQ(rotationOnly.m[1][2], (6.0f + 112.0f) / 2.0f);
    EXPECT_EQ(rotationOnly.m[1][3], b.m[1][3]);  // fourth column from B
    EXPECT_EQ(rotationOnly.m[3][0], b.m[3][0]);  // translation off
    const Matrix4x4 translationAndW = DLR::blendMatrices(a, b, true, false, true, 0.25f);
    // Element 13 is 13 in a and 126 in b, so a quarter of the way is 13 + 28.25 = 41.25.
    EXPECT_FLOAT_EQ(translationAndW.m[3][1], 13.0f + (126.0f - 13.0f) * 0.25f);
    EXPECT_EQ(translationAndW.m[0][0], b.m[0][0]);
    EXPECT_FLOAT_EQ(translationAndW.m[0][3], 3.0f + (106.0f - 3.0f) * 0.25f);

    // The inverse transpose: M x inverse(M) is the identity.
    const Matrix4x4 m = translated(diag(2, 3, 4) * rotation(1, 1, 1, 0.5), 5, 6, 7);
    const Matrix4x4 it = DLR::inverseTranspose(m);
    Matrix4x4 inverse;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            // Transposing once more leaves the plain inverse. The product below also covers the
            // translation row, so the inverse is that of the full 4x4 matrix and not just of its
            // 3x3 part.
            inverse.m[i][j] = it.m[j][i];
        }
    }
    expectMatrixNear(m * inverse, Matrix4x4::identity(), 1e-5f, "inverse");
    EXPECT_FLOAT_EQ(DLR::matrixTrace3(diag(2, 3, 4)), 9.0f);
    DLR::float4 r0, r1, r2;
    // The length is taken from x, y and z alone but divides all four elements: (3, 4, 0) has
    // length 5, so the fourth element 10 becomes 2.
    DLR::normalizeMatrixRows({3, 4, 0, 10}, {0, 0, 2, 1}, {1, 0, 0, 0}, r0, r1, r2);
    EXPECT_EQ(r0, (DLR::float4{0.6f, 0.8f, 0.0f, 2.0f}));
    EXPECT_EQ(r1, (DLR::float4{0.0f, 0.0f, 1.0f, 0.5f}));
}

// Worked by hand: 0 x 1664525 + 1013904223 = 0x3C6EF35F, whose low 24 bits 0x6EF35F = 7271263
// give 7271263 / 2^24; the next step gives 1196435762 (0x47502932); from 0xFFFFFFFF,
// 1013904223 - 1664525 = 1012239698 (0x3C558D52); 0x80000000 times an odd factor stays 0x80000000, plus the increment 0xBC6EF35F.
TEST(TransformMath, RandomNumbers) {
    const struct {
        uint32_t before, after, low24;
    } steps[] = {
        {0u, 0x3C6EF35Fu, 0x6EF35Fu},
        {0x3C6EF35Fu, 0x47502932u, 0x502932u},
        {0xFFFFFFFFu, 0x3C558D52u, 0x558D52u},
        {0x80000000u, 0xBC6EF35Fu, 0x6EF35Fu},
    };
    for (const auto &step : steps) {
        // nextRandom advances its argument in place, so it gets a copy of the table's constant.
        uint32_t state = step.before;
        const float value = DLR::nextRandom(state);
        EXPECT_EQ(state, step.after) << step.before;
        // Exact equality is right: 24 bits fit a float's significand, and scaling by a power of
        // two does not round. The first and last steps differ only in the top bit of the state and
        // give the same value, since the upper 8 bits play no part in it.
        EXPECT_EQ(value, std::ldexp(float(step.low24), -24)) << step.before;
    }
}

TEST(TransformMath, BarycentricWeightsAndProjectionFloors) {
    const DLR::float4 p1{0, 0, 0, 0}, p2{4, 0, 0, 0}, p3{0, 2, 0, 0};
    // The result holds the weight of p2 in x and of p3 in y. The weight of p1 is not stored and is
    // what remains, 1 - x - y.
    EXPECT_EQ(DLR::barycentricWeights(p2, p1, p2, p3), (DLR::float4{1, 0, 0, 0}));
    EXPECT_EQ(DLR::barycentricWeights(p3, p1, p2, p3), (DLR::float4{0, 1, 0, 0}));
    const DLR::float4 centre = DLR::barycentricWeights({4.0f / 3, 2.0f / 3, 0, 0}, p1, p2, p3);
    EXPECT_NEAR(centre.x, 1.0f / 3, 1e-6f);
    EXPECT_NEAR(centre.y, 1.0f / 3, 1e-6f);
    // A degenerate triangle divides by zero.
    const DLR::float4 degenerate = DLR::barycentricWeights({1, 1, 0, 0}, p1, p2, {8, 0, 0, 0});
    EXPECT_FALSE(std::isfinite(degenerate.x));

    // A perspective projection with near 1, far 100 and a 90 degree field of view (row-vector form).
    const float n = 1.0f, f = 100.0f;
    Matrix4x4 p;
    p.m[0][0] = 1.0f;
    p.m[1][1] = 1.0f;
    // For these planes m[2][2] is -101/99 and m[3][2] is -200/99. Solved for the planes, m[3][2] /
    // (m[2][2] - 1) = 1 and m[3][2] / (m[2][2] + 1) = 100.
    p.m[2][2] = -(f + n) / (f - n);
    p.m[2][3] = -1.0f;
    p.m[3][2] = -2.0f * f * n / (f - n);
    EXPECT_NEAR(DLR::projectionNear(p), n, 1e-4f);
    // The wider tolerance is needed because m[2][2] + 1 is only -2/99, a small difference of
    // nearly equal numbers that magnifies the rounding of m[2][2].
    EXPECT_NEAR(DLR::projectionFar(p), f, 1e-2f);
    EXPECT_NEAR(DLR::projectionFovY(p), std::atan(1.0f) * 2.0f, 1e-6f);
    // The floors.
    Matrix4x4 flat = Matrix4x4::identity();
    // With m[2][2] at 1 the near plane's equation divides -5 by zero, so no usable distance exists
    // and the floor comes back.
    flat.m[3][2] = -5.0f;
    EXPECT_EQ(DLR::projectionNear(flat), 0.00001f);
    EXPECT_EQ(DLR::projectionFar(Matrix4x4::identity()), 0.0001f);
    // The identity has the same m[1][1] as the projection above, which gave 90 degrees, so the
    // angle does not depend on that element alone.
    EXPECT_EQ(DLR::projectionFovY(Matrix4x4::identity()), 0.01f);
}

} // namespace
