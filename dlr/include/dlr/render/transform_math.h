// Numeric routines on 4x4 matrices (rows of four floats, row 3 the translation), quaternions
// and 2D points: decomposition into rotation, scale, skew, translation and perspective and
// back, blends of two matrices, projection planes and field of view, a small random generator
// and barycentric weights.
#pragma once

#include <cstdint>

#include "dlr/services/matrix.h"
#include "dlr/services/vector_types.h"

namespace DLR {

struct DecomposedTransform {
    float4 rotation;     // unit quaternion (x, y, z, w)
    float4 scale;        // x, y, z used; all negated when flipped
    float4 skew;         // x, y, z used
    float4 translation;  // row 3
    float4 perspective;  // (0, 0, 0, 1) for affine matrices
    uint8_t flipped = 0;
    uint8_t valid = 0;

    DecomposedTransform() = default;
    explicit DecomposedTransform(const Matrix4x4 &matrix);
};

bool decomposeMatrix(const Matrix4x4 &matrix, float4 &rotation, float4 &scale, float4 &skew, float4 &translation,
                     float4 &perspective, bool &flipped);
Matrix4x4 composeMatrix(const float4 &rotation, const float4 &scale, const float4 &skew, const float4 &translation,
                        const float4 &perspective);
inline Matrix4x4 composeMatrix(const DecomposedTransform &d) {
    return composeMatrix(d.rotation, d.scale, d.skew, d.translation, d.perspective);
}
DecomposedTransform interpolateDecomposed(const DecomposedTransform &a, const DecomposedTransform &b, float t,
                                          bool lerpTranslation, bool lerpRotation, bool lerpScale, bool lerpSkew,
                                          bool lerpPerspective, bool sphericalRotation);

// The polynomial approximations of the spherical blend.
float fastAcos(float x);
float fastSin(float a);

Matrix4x4 blendMatrices(const Matrix4x4 &a, const Matrix4x4 &b, bool lerpTranslation, bool lerpRotationScale,
                        bool lerpFourthColumn, float t);
Matrix4x4 lerpMatrices(const Matrix4x4 &a, const Matrix4x4 &b, float t);
// Sum of the absolute element differences.
float matrixDistance(const Matrix4x4 &a, const Matrix4x4 &b);
// Rows 0-2 (all four components) divided by the length of their first three components.
void normalizeMatrixRows(const float4 &r0, const float4 &r1, const float4 &r2, float4 &o0, float4 &o1, float4 &o2);
float matrixTrace3(const Matrix4x4 &m);
float matrixDeterminant3(const Matrix4x4 &m);
// General 4x4 inverse (a singular matrix gives non-finite elements).
Matrix4x4 invertMatrix(const Matrix4x4 &m);
// The transpose of the 4x4 inverse, from cofactors and one division by the determinant.
Matrix4x4 inverseTranspose(const Matrix4x4 &m);

float projectionNear(const Matrix4x4 &projection);
float projectionFar(const Matrix4x4 &projection);
float projectionFovY(const Matrix4x4 &projection);

// state = state * 1664525 + 1013904223; returns the low 24 bits / 2^24.
float nextRandom(uint32_t &state);
// (weight of p2, weight of p3, 0, 0) of q in the triangle; p1 weighs 1 - u - v.
float4 barycentricWeights(const float4 &q, const float4 &p1, const float4 &p2, const float4 &p3);

} // namespace DLR
