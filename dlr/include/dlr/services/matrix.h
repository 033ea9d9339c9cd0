// 4x4 single-precision matrices stored row by row, applied to row vectors (p' = p x M).
#pragma once

#include <cstring>

namespace DLR {

struct Matrix4x4 {
    float m[4][4] = {};

    static Matrix4x4 identity() {
        Matrix4x4 r;
        for (int i = 0; i < 4; i++) {
            r.m[i][i] = 1.0f;
        }
        return r;
    }

    float *operator[](int row) { return m[row]; }
    const float *operator[](int row) const { return m[row]; }

    // Bitwise equality (so that NaN elements compare too).
    bool sameBits(const Matrix4x4 &other) const { return std::memcmp(m, other.m, sizeof(m)) == 0; }
};
static_assert(sizeof(Matrix4x4) == 64);

// a x b: applies a first.
inline Matrix4x4 operator*(const Matrix4x4 &a, const Matrix4x4 &b) {
    Matrix4x4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) {
                sum += a.m[i][k] * b.m[k][j];
            }
            r.m[i][j] = sum;
        }
    }
    return r;
}

} // namespace DLR
