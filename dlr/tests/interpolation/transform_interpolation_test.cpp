// The interpolation state of one matched matrix: teleport test, rotation, scale and skew
// modes, the decomposition path with its mirrored case, and both ends of the blend.
#include <gtest/gtest.h>

#include <cmath>

#include "dlr/render/transform_interpolation.h"

namespace {

using DLR::Matrix4x4;

Matrix4x4 at(float x, float y = 0.0f, float z = 0.0f) {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

Matrix4x4 rotationZ(float angle, float scale = 1.0f) {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[0][0] = std::cos(angle) * scale;
    m.m[0][1] = std::sin(angle) * scale;
    m.m[1][0] = -std::sin(angle) * scale;
    m.m[1][1] = std::cos(angle) * scale;
    m.m[2][2] = scale;
    return m;
}

float distance(const Matrix4x4 &a, const Matrix4x4 &b) { return DLR::matrixDistance(a, b); }

TEST(TransformInterpolation, TeleportTest) {
    // (previous move, this move, interpolated)
    const struct {
        float before, after;
        bool blends;
    } cases[] = {
        {0.0f, 0.0f, true},     // standing
        {0.1f, 3.0f, true},     // ratio 3 < 5
        {1.0f, 100.0f, false},  // ratio 100, 100 / 1 = 100
        {20.0f, 100.0f, true},  // 100 / 20 = 5 < 10
        {5.0f, -5.0f, false},   // reversing: cosine at or below 0
    };
    for (const auto &c : cases) {
        DLR::TransformInterpolation s;
        s.checkTranslation(at(0.0f), at(c.before), 2);
        s.checkTranslation(at(c.before), at(c.before + c.after), 2);
        EXPECT_EQ(s.translationOn, c.blends ? 1 : 0) << c.before << " then " << c.after;
        EXPECT_EQ(s.velocity.x, c.after);
    }
    DLR::TransformInterpolation plain;
    plain.checkTranslation(at(0), at(1000), 1);
    EXPECT_EQ(plain.translationOn, 1);
    EXPECT_EQ(plain.velocity.x, 0.0f);
    plain.checkTranslation(at(0), at(1), 0);
    EXPECT_EQ(plain.translationOn, 0);
}

TEST(TransformInterpolation, ScaleAndSkewModeTwoNeedRotationModeTwo) {
    const struct {
        uint8_t rotation, scale, skew;
        uint8_t rotationOn, scaleOn, skewOn;
    } cases[] = {
        {1, 2, 2, 1, 0, 0}, {2, 2, 2, 1, 1, 1}, {1, 1, 0, 1, 1, 0}, {2, 1, 1, 1, 0, 0}, {0, 1, 2, 0, 1, 0},
    };
    for (const auto &c : cases) {
        DLR::TransformInterpolation s;
        s.checkRotation(Matrix4x4::identity(), Matrix4x4::identity(), c.rotation, c.scale, c.skew);
        EXPECT_EQ(s.rotationOn, c.rotationOn) << int(c.rotation) << int(c.scale) << int(c.skew);
        EXPECT_EQ(s.scaleOn, c.scaleOn) << int(c.rotation) << int(c.scale) << int(c.skew);
        EXPECT_EQ(s.skewOn, c.skewOn) << int(c.rotation) << int(c.scale) << int(c.skew);
    }
    // Rotation mode 1 with scale mode 2 on the decomposition path: the rotation blends, the
    // scale is the current one.
    DLR::TransformInterpolation s;
    const Matrix4x4 prev = rotationZ(0.0f, 1.0f), cur = rotationZ(1.0f, 3.0f);
    s.pushDecomposition(prev, 1);
    s.checkRotation(prev, cur, 1, 2, 2);
    s.pushDecomposition(cur, 1);
    const DLR::DecomposedTransform half(s.interpolate(0.5f, prev, cur));
    EXPECT_NEAR(half.scale.x, 3.0f, 1e-5f);
    // Half way round (the fast spherical weights land within a few hundredths of a radian).
    EXPECT_NEAR(std::atan2(half.rotation.z, half.rotation.w) * 2.0f, 0.5f, 0.03f);
}

TEST(TransformInterpolation, BothPathsEndAtTheirInputs) {
    const Matrix4x4 prev = at(1, 2, 3) * Matrix4x4::identity();
    Matrix4x4 cur = rotationZ(0.8f, 2.0f);
    cur.m[3][0] = 10.0f;
    cur.m[3][1] = -4.0f;
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        DLR::TransformInterpolation s;
        s.pushDecomposition(prev, mode);
        s.checkTranslation(prev, cur, 1);
        s.checkRotation(prev, cur, 2, 2, 2);
        s.setPerspective(1);
        s.pushDecomposition(cur, mode);
        EXPECT_LT(distance(s.interpolate(1.0f, prev, cur), cur), 1e-4f) << int(mode);
        EXPECT_LT(distance(s.interpolate(0.0f, prev, cur), prev), 1e-4f) << int(mode);
        const Matrix4x4 mid = s.interpolate(0.5f, prev, cur);
        EXPECT_NEAR(mid.m[3][0], 5.5f, 1e-4f) << int(mode);
    }
    // The first matched frame has one valid slot: the element path, so row 0 is a plain lerp.
    DLR::TransformInterpolation first;
    first.checkRotation(prev, cur, 1, 1, 1);
    first.pushDecomposition(cur, 1);
    EXPECT_FLOAT_EQ(first.interpolate(0.5f, prev, cur).m[0][0], (1.0f + cur.m[0][0]) * 0.5f);
}

TEST(TransformInterpolation, MirroredPreviousMatrixDoesNotSpin) {
    // The previous frame drew the object mirrored on x; the current one is a slight turn
    // about z of the unmirrored object.
    Matrix4x4 prev = Matrix4x4::identity();
    prev.m[0][0] = -1.0f;
    const Matrix4x4 cur = rotationZ(0.1f);
    DLR::TransformInterpolation s;
    s.pushDecomposition(prev, 1);
    s.checkTranslation(prev, cur, 1);
    s.checkRotation(prev, cur, 2, 2, 2);
    s.pushDecomposition(cur, 1);
    ASSERT_TRUE(s.slots[0].flipped != s.slots[1].flipped);
    // Every blend stays near both ends: the y axis (row 1) never turns over.
    for (float w : {0.25f, 0.5f, 0.75f}) {
        const Matrix4x4 m = s.interpolate(w, prev, cur);
        EXPECT_GT(m.m[1][1], 0.9f) << w;
        EXPECT_GT(m.m[2][2], 0.9f) << w;
    }
    EXPECT_LT(distance(s.interpolate(1.0f, prev, cur), cur), 1e-4f);
}

TEST(TransformInterpolation, DefaultState) {
    const DLR::TransformInterpolation s;
    EXPECT_FALSE(s.slots[0].valid || s.slots[1].valid);
    EXPECT_EQ(s.decomposeMode, 1);
    EXPECT_EQ(s.matched, 0);
    // Nothing blends: the current matrix comes back.
    EXPECT_EQ(distance(s.interpolate(0.3f, at(0), at(5)), at(5)), 0.0f);
}

} // namespace
