/*
 * Splits 4x4 matrices into rotation, scale, skew, translation and perspective, blends those parts
 * and multiplies them back together. Matrices follow the row-vector convention, with translation
 * in the fourth row and perspective in the fourth column. decomposeMatrix and composeMatrix mirror
 * each other, so the order of steps in one fixes the order in the other. Elementwise blending,
 * inverses, projection parameters, barycentric weights and a small random generator complete the
 * set and keep no state between calls.
 */
#include "dlr/render/transform_math.h"

#include <algorithm>
#include <cmath>

namespace DLR {

namespace {

// The float machine epsilon, used below as an absolute threshold and not scaled to the size of the
// matrix.
constexpr float Epsilon = 1.1920929e-7f;
constexpr float Pi = 3.14159265358979f;

// Relies on x, y, z and w lying next to each other as floats in that order; i must be 0 to 3.
float &at(float4 &v, int i) { return (&v.x)[i]; }
float at(const float4 &v, int i) { return (&v.x)[i]; }

struct Vec3 {
    float v[3] = {};
};

float dot3(const Vec3 &a, const Vec3 &b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }
float length3(const Vec3 &a) { return std::sqrt(dot3(a, a)); }
Vec3 cross3(const Vec3 &a, const Vec3 &b) {
    return {{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}
Vec3 scaled(const Vec3 &a, float s) { return {{a.v[0] * s, a.v[1] * s, a.v[2] * s}}; }
Vec3 minus(const Vec3 &a, const Vec3 &b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}}; }

// t is not clamped, so values outside 0 to 1 extrapolate. t = 0 gives a exactly, while t = 1 may
// miss b by rounding.
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The 4x4 inverse through cofactors; `det` receives the determinant.
Matrix4x4 inverse4(const Matrix4x4 &m, float &det) {
    // Flat row-major view: a[4 * i + j] is m[i][j]. The cofactors are written straight to their
    // transposed places, so inv needs only the division by the determinant.
    const float *a = &m.m[0][0];
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expansion along the first row, whose cofactors sit in the first column of inv.
    det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    Matrix4x4 r;
    // The matrix must not be singular; decomposeMatrix tests the determinant before it calls this.
    const float invDet = 1.0f / det;
    for (int k = 0; k < 16; k++) {
        r.m[k / 4][k % 4] = inv[k] * invDet;
    }
    return r;
}

// Needs a unit quaternion, as the result is a pure rotation only then. A quarter turn about z, (0,
// 0, 0.7071, 0.7071), gives m[0][0] = 0 and m[0][1] = 1, so the x axis maps to +y.
Matrix4x4 quaternionMatrix(const float4 &q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4x4 r = Matrix4x4::identity();
    r.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r.m[0][1] = 2.0f * (x * y + z * w);
    r.m[0][2] = 2.0f * (x * z - y * w);
    r.m[1][0] = 2.0f * (x * y - z * w);
    r.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r.m[1][2] = 2.0f * (y * z + x * w);
    r.m[2][0] = 2.0f * (x * z + y * w);
    r.m[2][1] = 2.0f * (y * z - x * w);
    r.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    return r;
}

} // namespace

DecomposedTransform::DecomposedTransform(const Matrix4x4 &matrix) {
    bool flip = false;
    // A failed decomposition returns before writing any output, so the members keep their defaults
    // and only valid tells the two cases apart.
    valid = decomposeMatrix(matrix, rotation, scale, skew, translation, perspective, flip) ? 1 : 0;
    flipped = flip ? 1 : 0;
}

float matrixDeterminant3(const Matrix4x4 &m) {
    return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
           m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
           m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

// Peels the parts off from the outside in: the homogeneous scale, then perspective and
// translation, then scale and skew by orthogonalizing the rows, and last the rotation. Returns
// false, with the outputs untouched, when m[3][3] or the determinant is close to zero.
bool decomposeMatrix(const Matrix4x4 &matrix, float4 &rotation, float4 &scale, float4 &skew, float4 &translation,
                     float4 &perspective, bool &flipped) {
    if (std::fabs(matrix.m[3][3]) < Epsilon) {
        return false;
    }
    Matrix4x4 local = matrix;
    const float w = matrix.m[3][3];
    // Dividing by m[3][3] makes that element 1. The factor is not kept, so composing the parts
    // again yields the normalized matrix: one with m[3][3] = 2 comes back with all elements
    // halved.
    for (auto &row : local.m) {
        for (float &e : row) {
            e /= w;
        }
    }
    Matrix4x4 persp = local;
    // With the fourth column set to (0, 0, 0, 1), the 3x3 determinant equals that of the whole
    // matrix, so the test below also guards the later inverse.
    persp.m[0][3] = persp.m[1][3] = persp.m[2][3] = 0.0f;
    persp.m[3][3] = 1.0f;
    // The threshold is absolute and so rejects small uniform scales: 0.004 gives 6.4e-8 and fails,
    // 0.005 gives 1.25e-7 and passes.
    if (std::fabs(matrixDeterminant3(persp)) < Epsilon) {
        return false;
    }

    // An affine matrix has an empty fourth column above m[3][3], so its perspective is known
    // without an inverse.
    if (std::fabs(local.m[0][3]) < Epsilon && std::fabs(local.m[1][3]) < Epsilon && std::fabs(local.m[2][3]) < Epsilon) {
        perspective = {0.0f, 0.0f, 0.0f, 1.0f};
    } else {
        float det = 0.0f;
        const Matrix4x4 inv = inverse4(persp, det);
        // Solves persp x p = fourth column for p. Putting p into the fourth column of an identity
        // and multiplying persp by it from the left gives local back, which is how composeMatrix
        // uses it.
        const float v[4] = {local.m[0][3], local.m[1][3], local.m[2][3], local.m[3][3]};
        for (int i = 0; i < 4; i++) {
            at(perspective, i) = inv.m[i][0] * v[0] + inv.m[i][1] * v[1] + inv.m[i][2] * v[2] + inv.m[i][3] * v[3];
        }
    }

    // Can be read directly, because the perspective factor changes nothing in the first three
    // columns.
    translation = {local.m[3][0], local.m[3][1], local.m[3][2], 0.0f};

    Vec3 row[3];
    for (int i = 0; i < 3; i++) {
        row[i] = {{local.m[i][0], local.m[i][1], local.m[i][2]}};
    }
    scale = {};
    skew = {};
    // Gram-Schmidt over the rows: each is stripped of its share along the earlier ones, and the
    // shares become the skews. Rows (2, 0, 0) and (3, 4, 0) give scale.x = 2, a share of 3 and
    // scale.y = 4. The determinant test has already turned away dependent rows, which would leave
    // a zero length to divide by.
    scale.x = length3(row[0]);
    row[0] = scaled(row[0], 1.0f / scale.x);
    skew.z = dot3(row[0], row[1]);
    row[1] = minus(row[1], scaled(row[0], skew.z));
    scale.y = length3(row[1]);
    row[1] = scaled(row[1], 1.0f / scale.y);
    // composeMatrix scales a row after skewing it, so the skew is stored relative to the scale: 3
    // / 4 = 0.75 in the example, and 4 * (0.75, 1, 0) restores (3, 4, 0).
    skew.z /= scale.y;
    skew.y = dot3(row[0], row[2]);
    row[2] = minus(row[2], scaled(row[0], skew.y));
    // Must use the row already freed of its row[0] share and the normalized row[1], or the three
    // axes would not end up perpendicular.
    skew.x = dot3(row[1], row[2]);
    row[2] = minus(row[2], scaled(row[1], skew.x));
    scale.z = length3(row[2]);
    row[2] = scaled(row[2], 1.0f / scale.z);
    skew.y /= scale.z;
    skew.x /= scale.z;

    // A negative triple product means the axes are mirrored, which no quaternion can express.
    // Negating all scales and all axes cancels out in the product and leaves a true rotation. For
    // diag(-1, 1, 1) the scale becomes (-1, -1, -1) and the axes diag(1, -1, -1), a half turn
    // about x.
    flipped = dot3(row[0], cross3(row[1], row[2])) < 0.0f;
    if (flipped) {
        scale.x = -scale.x;
        scale.y = -scale.y;
        scale.z = -scale.z;
        for (Vec3 &r : row) {
            r = scaled(r, -1.0f);
        }
    }

    const float trace = row[0].v[0] + row[1].v[1] + row[2].v[2];
    // For a rotation, trace + 1 equals 4 * w * w, so a positive trace means w is large enough to
    // divide by. The identity has trace 3, s = 2 and w = 1.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f);
        rotation.w = 0.5f * s;
        s = 0.5f / s;
        rotation.x = s * (row[1].v[2] - row[2].v[1]);
        rotation.y = s * (row[2].v[0] - row[0].v[2]);
        rotation.z = s * (row[0].v[1] - row[1].v[0]);
    } else {
        static constexpr int next[3] = {1, 2, 0};
        int i = 0;
        // With w possibly near zero, the largest diagonal element picks the component to solve
        // first, which keeps the divisor well away from zero. The half turn diag(1, -1, -1) has
        // trace -1, takes i = 0 and s = 2, and yields (1, 0, 0, 0).
        if (row[1].v[1] > row[0].v[0]) {
            i = 1;
        }
        if (row[2].v[2] > row[i].v[i]) {
            i = 2;
        }
        const int j = next[i];
        const int k = next[j];
        float s = std::sqrt(row[i].v[i] - row[j].v[j] - row[k].v[k] + 1.0f);
        float q[3];
        q[i] = 0.5f * s;
        s = 0.5f / s;
        q[j] = s * (row[i].v[j] + row[j].v[i]);
        q[k] = s * (row[i].v[k] + row[k].v[i]);
        // The order of this difference gives w a sign that fits the other three; swapping it would
        // reverse the rotation.
        rotation = {q[0], q[1], q[2], s * (row[j].v[k] - row[k].v[j])};
    }
    return true;
}

// Each factor is multiplied on from the left, so the code starts with perspective and works back
// to scale. The rotation has to be of unit length.
Matrix4x4 composeMatrix(const float4 &rotation, const float4 &scale, const float4 &skew, const float4 &translation,
                        const float4 &perspective) {
    // Built as S x skews x R x T x P in the row-vector order: scale first, perspective last.
    Matrix4x4 m = Matrix4x4::identity();
    m.m[0][3] = perspective.x;
    m.m[1][3] = perspective.y;
    m.m[2][3] = perspective.z;
    m.m[3][3] = perspective.w;
    Matrix4x4 t = Matrix4x4::identity();
    t.m[3][0] = translation.x;
    t.m[3][1] = translation.y;
    t.m[3][2] = translation.z;
    m = t * m;
    m = quaternionMatrix(rotation) * m;
    const float skews[3] = {skew.x, skew.y, skew.z};
    static constexpr int rows[3] = {2, 2, 1};
    static constexpr int cols[3] = {1, 0, 0};
    // The order x, y, z matters. Row 2 takes its share of row 1 while that row is still the plain
    // rotation axis; adding skew.z to row 1 first would leak it into row 2 and no longer match
    // decomposeMatrix.
    for (int s = 0; s < 3; s++) {
        if (skews[s] != 0.0f) {
            Matrix4x4 k = Matrix4x4::identity();
            k.m[rows[s]][cols[s]] = skews[s];
            m = k * m;
        }
    }
    // Same as multiplying a diagonal scale matrix from the left: whole rows are scaled, fourth
    // column included, and the translation row is left alone.
    for (int i = 0; i < 3; i++) {
        const float f = at(scale, i);
        for (float &e : m.m[i]) {
            e *= f;
        }
    }
    return m;
}

// Polynomial approximation for |x|, mirrored for negative x through acos(-x) = Pi - acos(x). x
// must lie within -1 to 1, or the square root yields NaN. The square root factor makes the result
// exactly 0 at x = 1.
float fastAcos(float x) {
    const float a = std::fabs(x);
    const float r =
        std::sqrt(1.0f - a) *
        (1.5707964f +
         a * (-0.21453293f + a * (0.08797309f + a * (-0.045130268f + a * (0.019467467f + a * -0.0043601324f)))));
    return (x >= 0.0f) ? r : Pi - r;
}

float fastSin(float a) {
    const float turns = a * 0.15915494f;
    const float whole = std::trunc(turns);
    const float frac = turns - whole;
    // Removes whole turns, and one more when over half a turn is left, which brings a into -Pi to
    // Pi. For a = 4 the fraction is 0.637, doubled and truncated to 1, so a becomes -2.283.
    a -= 6.2831855f * (whole + std::trunc(frac * 1.9999999f));
    // sin(a) = sin(Pi - a) folds the outer quarters inward, since the polynomial is only fitted
    // near zero. The -2.283 from above becomes -0.858, which has the same sine.
    if (a < -Pi * 0.5f) {
        a = -Pi - a;
    } else if (a > Pi * 0.5f) {
        a = Pi - a;
    }
    const float a2 = a * a;
    return a * (1.0f + a2 * (-0.16665578f + a2 * (0.008310938f + a2 * -0.00018447748f)));
}

// A part whose flag is off is taken from b whole, so it jumps to the newer value instead of
// blending. The validity of a and b is not looked at here; interpolate checks it before calling.
DecomposedTransform interpolateDecomposed(const DecomposedTransform &a, const DecomposedTransform &b, float t,
                                          bool lerpTranslation, bool lerpRotation, bool lerpScale, bool lerpSkew,
                                          bool lerpPerspective, bool sphericalRotation) {
    DecomposedTransform r;
    r.flipped = 0;
    const auto lerp3 = [t](const float4 &x, const float4 &y) {
        // Only x, y and z are blended; w is carried over from the first argument.
        return float4{lerp(x.x, y.x, t), lerp(x.y, y.y, t), lerp(x.z, y.z, t), x.w};
    };
    r.translation = lerpTranslation ? lerp3(a.translation, b.translation) : b.translation;
    if (!lerpRotation) {
        r.rotation = b.rotation;
    } else {
        float4 target = b.rotation;
        float d = a.rotation.x * target.x + a.rotation.y * target.y + a.rotation.z * target.z + a.rotation.w * target.w;
        // q and -q are the same rotation, so the target is negated when it lies on the far side,
        // and the blend takes the shorter way. A dot product of -0.8 becomes 0.8.
        if (d <= 0.0f) {
            target = {-target.x, -target.y, -target.z, -target.w};
            d = -d;
        }
        float f = t;
        if (sphericalRotation) {
            // Rounding can push the dot product of two unit quaternions just above 1, where
            // fastAcos would return NaN.
            const float theta = fastAcos(std::clamp(d, -1.0f, 1.0f));
            const float s = fastSin(theta);
            // Equal rotations give a zero angle and sine; the plain weight t then stands, which
            // avoids 0 / 0.
            if (s != 0.0f) {
                f = fastSin(t * theta) / s;
            }
        }
        float4 q{lerp(a.rotation.x, target.x, f), lerp(a.rotation.y, target.y, f), lerp(a.rotation.z, target.z, f),
                 lerp(a.rotation.w, target.w, f)};
        // A mix of unit quaternions is shorter than 1: two perpendicular ones at f = 0.5 give
        // 0.707. quaternionMatrix would turn that into a distorted matrix without this step.
        const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        if (len > 0.0f) {
            q = {q.x / len, q.y / len, q.z / len, q.w / len};
        }
        r.rotation = q;
    }
    r.scale = lerpScale ? lerp3(a.scale, b.scale) : b.scale;
    r.skew = lerpSkew ? lerp3(a.skew, b.skew) : b.skew;
    if (lerpPerspective) {
        // Perspective blends w as well, unlike the parts that go through lerp3.
        r.perspective = {lerp(a.perspective.x, b.perspective.x, t), lerp(a.perspective.y, b.perspective.y, t),
                         lerp(a.perspective.z, b.perspective.z, t), lerp(a.perspective.w, b.perspective.w, t)};
    } else {
        r.perspective = b.perspective;
    }
    r.valid = 1;
    return r;
}

// Elementwise fallback that needs no decomposition. Because r starts as a copy of b, elements
// whose flag is off keep the newer value. Rotations shrink on the way: halfway between 0 and 90
// degrees about z, the first row is (0.5, 0.5, 0), of length 0.707.
Matrix4x4 blendMatrices(const Matrix4x4 &a, const Matrix4x4 &b, bool lerpTranslation, bool lerpRotationScale,
                        bool lerpFourthColumn, float t) {
    Matrix4x4 r = b;
    for (int i = 0; i < 4; i++) {
        // Rows 0 to 2 hold rotation and scale, row 3 the translation; the fourth column has its
        // own flag in all four rows.
        const bool blend = (i < 3) ? lerpRotationScale : lerpTranslation;
        if (blend) {
            for (int j = 0; j < 3; j++) {
                r.m[i][j] = lerp(a.m[i][j], b.m[i][j], t);
            }
        }
        if (lerpFourthColumn) {
            r.m[i][3] = lerp(a.m[i][3], b.m[i][3], t);
        }
    }
    return r;
}

Matrix4x4 lerpMatrices(const Matrix4x4 &a, const Matrix4x4 &b, float t) {
    Matrix4x4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r.m[i][j] = lerp(a.m[i][j], b.m[i][j], t);
        }
    }
    return r;
}

// Sum of absolute element differences, 0 for equal matrices. Two that differ only by a translation
// of (3, -4, 0) are 7 apart.
float matrixDistance(const Matrix4x4 &a, const Matrix4x4 &b) {
    float sum = 0.0f;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            sum += std::fabs(a.m[i][j] - b.m[i][j]);
        }
    }
    return sum;
}

// The length covers x, y and z only, but w is divided by it too, so (3, 0, 4, 10) becomes (0.6, 0,
// 0.8, 2). Each row needs a nonzero xyz part. An output may alias its own input row but not a
// later one, which would be overwritten before it is read.
void normalizeMatrixRows(const float4 &r0, const float4 &r1, const float4 &r2, float4 &o0, float4 &o1, float4 &o2) {
    const auto norm = [](const float4 &r) {
        const float l = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        return float4{r.x / l, r.y / l, r.z / l, r.w / l};
    };
    o0 = norm(r0);
    o1 = norm(r1);
    o2 = norm(r2);
}

// For a pure rotation this is 1 + 2 * cos(angle), so it measures the turn without extracting an
// axis: 3 for none, 1 for a quarter turn.
float matrixTrace3(const Matrix4x4 &m) { return m.m[0][0] + m.m[1][1] + m.m[2][2]; }

// Leaves a pure rotation unchanged and turns a scale into its reciprocal. The matrix must be
// invertible.
Matrix4x4 inverseTranspose(const Matrix4x4 &m) {
    float det = 0.0f;
    const Matrix4x4 inv = inverse4(m, det);
    Matrix4x4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r.m[i][j] = inv.m[j][i];
        }
    }
    return r;
}

// Solves for the view depth where clip z = -w, with the camera looking down -z. For m[2][2] = -2,
// m[2][3] = -1, m[3][2] = -3 and m[3][3] = 0 this is -3 / -3 = 1. The lower bound keeps the result
// positive.
float projectionNear(const Matrix4x4 &p) {
    return std::max((p.m[3][2] + p.m[3][3]) / (p.m[2][2] + p.m[2][3]), 0.00001f);
}
// The same for clip z = +w; the numbers above give -3 / -1 = 3.
float projectionFar(const Matrix4x4 &p) {
    return std::max((p.m[3][2] - p.m[3][3]) / (p.m[2][2] - p.m[2][3]), 0.0001f);
}
// In radians. With m[2][3] = -1 and m[1][1] = 1 the half angle is atan(1), so the full angle is
// about 1.571, or 90 degrees.
float projectionFovY(const Matrix4x4 &p) { return std::max(2.0f * std::atan(-p.m[2][3] / p.m[1][1]), 0.01f); }

// Linear congruential step that relies on unsigned wraparound. The caller keeps the state, and
// equal states repeat the same sequence.
float nextRandom(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    // 24 bits fit a float exactly, so the result stays below 1 and is never rounded up to it.
    // State 0 gives about 0.433.
    return float(state & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

// Works in x and y only. u is the weight of p2 and v that of p3, which leaves 1 - u - v for p1.
// With p1 = (0, 0), p2 = (1, 0), p3 = (0, 1) and q = (0.25, 0.5) the result is u = 0.25 and v =
// 0.5.
float4 barycentricWeights(const float4 &q, const float4 &p1, const float4 &p2, const float4 &p3) {
    const float4 &a = p3, &b = p2, &c = p1, &d = q;
    // Twice the signed area of the triangle, so the corners must not lie on one line. Reversed
    // winding flips the sign here and in both numerators, leaving the weights the same.
    const float l = (a.x - b.x) * c.y - a.x * b.y + (b.y - a.y) * c.x + b.x * a.y;
    const float u = (a.x * c.y - a.y * c.x + (a.y - c.y) * d.x + (c.x - a.x) * d.y) / l;
    const float v = (b.y * c.x - b.x * c.y + (c.y - b.y) * d.x + (b.x - c.x) * d.y) / l;
    return {u, v, 0.0f, 0.0f};
}

// Uses the same cofactor layout as inverse4 but keeps the determinant to itself, so a caller has
// to know beforehand that the matrix is invertible.
Matrix4x4 invertMatrix(const Matrix4x4 &matrix) {
    const float *m = &matrix.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    Matrix4x4 result;
    float *r = &result.m[0][0];
    for (int i = 0; i < 16; i++) {
        // Divides each element instead of multiplying by a rounded reciprocal, so the last bits
        // can differ from what inverse4 returns.
        r[i] = inv[i] / det;
    }
    return result;
}

} // namespace DLR
