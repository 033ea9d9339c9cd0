/*
 * Supplies the matrix, rotation and ray-query arithmetic for the gizmos. Matrices are stored
 * column by column and multiply column vectors, so in a * b the right factor acts first. The
 * matrix stack functions edit the top matrix of currentContext in place by multiplying on the
 * right, which makes each call act in the local frame built so far; they need a current context
 * with a non-empty stack. The nearest-point and intersection functions give distances as
 * parameters along a direction, and most of their formulas hold only for unit directions.
 */
#include "dlr/tools/gizmo/math.h"

#include <algorithm>

#include "dlr/tools/gizmo/context.h"

namespace DLR::gizmo {

// Arguments are read row by row but stored by column: m01, row 0 and column 1, goes to m[3].
Mat3::Mat3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
    : m{m00, m10, m20, m01, m11, m21, m02, m12, m22} {}

Mat3::Mat3(const Vec3 &c0, const Vec3 &c1, const Vec3 &c2) : m{c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z} {}

Mat3 Mat3::fromMat4(const Mat4 &a) {
    return Mat3(a.column(0).xyz(), a.column(1).xyz(), a.column(2).xyz());
}

Mat3 Mat3::diagonal(const Vec3 &v) { return Mat3(v.x, 0, 0, 0, v.y, 0, 0, 0, v.z); }

void Mat3::setColumn(int i, const Vec3 &v) {
    m[3 * i] = v.x;
    m[3 * i + 1] = v.y;
    m[3 * i + 2] = v.z;
}

void Mat3::setRow(int i, const Vec3 &v) {
    m[i] = v.x;
    m[i + 3] = v.y;
    m[i + 6] = v.z;
}

// Column lengths are never negative, so a mirrored axis reports a positive scale.
Vec3 Mat3::getScale() const { return {length(column(0)), length(column(1)), length(column(2))}; }

void Mat3::setScale(const Vec3 &s) {
    const float f[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; i++) {
        // Normalising first replaces the old scale instead of multiplying it; each column must
        // have a non-zero length for that.
        setColumn(i, column(i) / length(column(i)) * f[i]);
    }
}

Mat4::Mat4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20, float m21,
           float m22, float m23, float m30, float m31, float m32, float m33)
    : m{m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33} {}

// Writes just the first three columns; the last one stays as the default constructor leaves it.
Mat4::Mat4(const Mat3 &r) {
    for (int c = 0; c < 3; c++) {
        setColumn(c, Vec4(r.column(c), 0.0f));
    }
}

Mat4 Mat4::diagonal(const Vec4 &v) {
    Mat4 r;
    r.m[0] = v.x;
    r.m[5] = v.y;
    r.m[10] = v.z;
    r.m[15] = v.w;
    return r;
}

void Mat4::setColumn(int i, const Vec4 &v) {
    m[4 * i] = v.x;
    m[4 * i + 1] = v.y;
    m[4 * i + 2] = v.z;
    m[4 * i + 3] = v.w;
}

void Mat4::setRow(int i, const Vec4 &v) {
    m[i] = v.x;
    m[i + 4] = v.y;
    m[i + 8] = v.z;
    m[i + 12] = v.w;
}

Mat3 operator*(const Mat3 &a, const Mat3 &b) {
    Mat3 r;
    for (int c = 0; c < 3; c++) {
        for (int row = 0; row < 3; row++) {
            r.m[c * 3 + row] = a.m[row] * b.m[c * 3] + a.m[3 + row] * b.m[c * 3 + 1] + a.m[6 + row] * b.m[c * 3 + 2];
        }
    }
    return r;
}

Mat4 operator*(const Mat4 &a, const Mat4 &b) {
    Mat4 r;
    for (int c = 0; c < 4; c++) {
        for (int row = 0; row < 4; row++) {
            r.m[c * 4 + row] = a.m[row] * b.m[c * 4] + a.m[4 + row] * b.m[c * 4 + 1] + a.m[8 + row] * b.m[c * 4 + 2] +
                               a.m[12 + row] * b.m[c * 4 + 3];
        }
    }
    return r;
}

Vec3 operator*(const Mat3 &a, const Vec3 &v) {
    return {a.m[0] * v.x + a.m[3] * v.y + a.m[6] * v.z, a.m[1] * v.x + a.m[4] * v.y + a.m[7] * v.z,
            a.m[2] * v.x + a.m[5] * v.y + a.m[8] * v.z};
}

Vec4 operator*(const Mat4 &a, const Vec4 &v) {
    return {a.m[0] * v.x + a.m[4] * v.y + a.m[8] * v.z + a.m[12] * v.w,
            a.m[1] * v.x + a.m[5] * v.y + a.m[9] * v.z + a.m[13] * v.w,
            a.m[2] * v.x + a.m[6] * v.y + a.m[10] * v.z + a.m[14] * v.w,
            a.m[3] * v.x + a.m[7] * v.y + a.m[11] * v.z + a.m[15] * v.w};
}

// Takes p as having w = 1 and does not compute or divide by the resulting w, so it suits affine
// matrices, not projections.
Vec3 transformPoint(const Mat4 &a, const Vec3 &p) {
    return {a.m[0] * p.x + a.m[4] * p.y + a.m[8] * p.z + a.m[12], a.m[1] * p.x + a.m[5] * p.y + a.m[9] * p.z + a.m[13],
            a.m[2] * p.x + a.m[6] * p.y + a.m[10] * p.z + a.m[14]};
}

// Leaves out the last column, so translation has no effect on a direction.
Vec3 transformDirection(const Mat4 &a, const Vec3 &v) {
    return {a.m[0] * v.x + a.m[4] * v.y + a.m[8] * v.z, a.m[1] * v.x + a.m[5] * v.y + a.m[9] * v.z,
            a.m[2] * v.x + a.m[6] * v.y + a.m[10] * v.z};
}

Mat4 translationMatrix(const Vec3 &t) {
    // Only the last column is written; the result is a pure translation because a default Mat4 is
    // relied on to be the identity.
    Mat4 r;
    r.setColumn(3, Vec4(t, 1.0f));
    return r;
}

// Axis-angle rotation; axis must have unit length or the result also scales and skews. Turning is
// right-handed: axis (0, 0, 1) with a quarter turn makes the first column (0, 1, 0), so x goes to
// y.
Mat3 rotationMatrix(const Vec3 &axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    return Mat3(Vec3(x * x * k + c, x * y * k + z * s, x * z * k - y * s),
                Vec3(x * y * k - z * s, y * y * k + c, y * z * k + x * s),
                Vec3(x * z * k + y * s, y * z * k - x * s, z * z * k + c));
}

// Equals Rz * Ry * Rx, so the x rotation is applied first and z last. eulerAnglesXYZ reads the
// angles back from these exact entries; change the two together.
Mat3 rotationMatrix(const Vec3 &angles) {
    const float cx = std::cos(angles.x), sx = std::sin(angles.x);
    const float cy = std::cos(angles.y), sy = std::sin(angles.y);
    const float cz = std::cos(angles.z), sz = std::sin(angles.z);
    return Mat3(Vec3(cy * cz, cy * sz, -sy), Vec3(sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy),
                Vec3(cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy));
}

Mat3 scaleMatrix(const Vec3 &s) { return Mat3::diagonal(s); }

Mat3 transpose(const Mat3 &a) {
    Mat3 r;
    for (int i = 0; i < 3; i++) {
        r.setRow(i, a.column(i));
    }
    return r;
}

Mat4 transpose(const Mat4 &a) {
    Mat4 r;
    for (int i = 0; i < 4; i++) {
        r.setRow(i, a.column(i));
    }
    return r;
}

Mat4 inverse(const Mat4 &a) {
    const float *m = a.m;
    // 2x2 sub-determinants of the upper two rows (s) and the lower two rows (c).
    const float s0 = m[0] * m[5] - m[4] * m[1];
    const float s1 = m[0] * m[9] - m[8] * m[1];
    const float s2 = m[0] * m[13] - m[12] * m[1];
    const float s3 = m[4] * m[9] - m[8] * m[5];
    const float s4 = m[4] * m[13] - m[12] * m[5];
    const float s5 = m[8] * m[13] - m[12] * m[9];
    const float c5 = m[10] * m[15] - m[14] * m[11];
    const float c4 = m[6] * m[15] - m[14] * m[7];
    const float c3 = m[6] * m[11] - m[10] * m[7];
    const float c2 = m[2] * m[15] - m[14] * m[3];
    const float c1 = m[2] * m[11] - m[10] * m[3];
    const float c0 = m[2] * m[7] - m[6] * m[3];
    // Determinant by expansion over pairs of rows: each upper 2x2 minor is paired with the lower
    // minor of the other two columns. The matrix must be invertible, as the result is scaled by 1
    // / det.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    const float inv = 1.0f / det;
    Mat4 r;
    float *o = r.m;
    o[0] = (m[5] * c5 - m[9] * c4 + m[13] * c3) * inv;
    o[4] = (-m[4] * c5 + m[8] * c4 - m[12] * c3) * inv;
    o[8] = (m[7] * s5 - m[11] * s4 + m[15] * s3) * inv;
    o[12] = (-m[6] * s5 + m[10] * s4 - m[14] * s3) * inv;
    o[1] = (-m[1] * c5 + m[9] * c2 - m[13] * c1) * inv;
    o[5] = (m[0] * c5 - m[8] * c2 + m[12] * c1) * inv;
    o[9] = (-m[3] * s5 + m[11] * s2 - m[15] * s1) * inv;
    o[13] = (m[2] * s5 - m[10] * s2 + m[14] * s1) * inv;
    o[2] = (m[1] * c4 - m[5] * c2 + m[13] * c0) * inv;
    o[6] = (-m[0] * c4 + m[4] * c2 - m[12] * c0) * inv;
    o[10] = (m[3] * s4 - m[7] * s2 + m[15] * s0) * inv;
    o[14] = (-m[2] * s4 + m[6] * s2 - m[14] * s0) * inv;
    o[3] = (-m[1] * c3 + m[5] * c1 - m[9] * c0) * inv;
    o[7] = (m[0] * c3 - m[4] * c1 + m[8] * c0) * inv;
    o[11] = (-m[3] * s3 + m[7] * s1 - m[11] * s0) * inv;
    o[15] = (m[2] * s3 - m[6] * s1 + m[10] * s0) * inv;
    return r;
}

// Builds a right-handed frame with z along axis and y as close to up as possible. The axis must be
// a unit vector, because the projections subtracted here assume it.
Mat4 alignZ(const Vec3 &axis, const Vec3 &up) {
    Vec3 y = up - axis * dot(up, axis);
    // When up is parallel to axis nothing remains to use as y, so x is tried, and then z in case
    // axis lies along x as well. With axis and up both (0, 1, 0), y becomes (1, 0, 0) and the
    // first column (0, 0, 1).
    if (length(y) < floatEpsilon) {
        const Vec3 x(1, 0, 0);
        y = x - axis * dot(x, axis);
        if (length(y) < floatEpsilon) {
            const Vec3 z(0, 0, 1);
            y = z - axis * dot(z, axis);
        }
    }
    y = y / length(y);
    Mat4 r;
    r.setColumn(0, Vec4(cross(y, axis), 0.0f));
    r.setColumn(1, Vec4(y, 0.0f));
    r.setColumn(2, Vec4(axis, 0.0f));
    r.setColumn(3, Vec4(0, 0, 0, 1));
    return r;
}

Vec3 eulerAnglesXYZ(const Mat3 &r) {
    const float *m = r.m;
    // Here m[2] is -sin(y). Inside this range cos(y) is positive, so dividing by it keeps the
    // quadrants that atan2 sees. The matrix must be free of scale.
    if (std::fabs(m[2]) < 1.0f) {
        const float y = -std::asin(m[2]);
        const float c = std::cos(y);
        return {std::atan2(m[5] / c, m[8] / c), y, std::atan2(m[1] / c, m[0] / c)};
    }
    // At y = -90 or 90 degrees the x and z turns share one axis and cannot be told apart, so z is
    // set to 0 and x carries the whole turn.
    if (m[2] >= 1.0f) {
        return {std::atan2(-m[3], -m[6]), -1.5707964f, 0.0f};
    }
    return {std::atan2(m[3], m[6]), 1.5707964f, 0.0f};
}

// The reference points into the stack's storage, so it should not be held across a push or pop.
static Mat4 &stackTop() { return currentContext->matrixStack.back(); }

void multiplyMatrix(const Mat4 &m) { stackTop() = stackTop() * m; }
void translate(float x, float y, float z) { translate(Vec3(x, y, z)); }
void translate(const Vec3 &t) {
    Mat4 &top = stackTop();
    const Vec4 c0 = top.column(0), c1 = top.column(1), c2 = top.column(2), c3 = top.column(3);
    // Same result as multiplying by translationMatrix(t), but only the last column changes, so the
    // others are left alone. The offset is measured along the current, possibly scaled and
    // rotated, axes.
    top.setColumn(3, Vec4(c0.x * t.x + c1.x * t.y + c2.x * t.z + c3.x, c0.y * t.x + c1.y * t.y + c2.y * t.z + c3.y,
                          c0.z * t.x + c1.z * t.y + c2.z * t.z + c3.z, c0.w * t.x + c1.w * t.y + c2.w * t.z + c3.w));
}
void rotate(const Vec3 &axis, float angle) { stackTop() = stackTop() * Mat4(rotationMatrix(axis, angle)); }
void rotate(const Mat3 &r) { stackTop() = stackTop() * Mat4(r); }
void scale(float x, float y, float z) {
    Mat4 &top = stackTop();
    const float f[3] = {x, y, z};
    for (int c = 0; c < 3; c++) {
        for (int row = 0; row < 4; row++) {
            // Multiplying whole columns equals a right multiplication by a diagonal matrix; the
            // last column, and so the origin, stays put.
            top.m[c * 4 + row] *= f[c];
        }
    }
}

void nearestRayLine(const Ray &ray, const Line &line, float &tRay, float &tLine) {
    nearestLineLine(Line(ray.origin, ray.direction), line, tRay, tLine);
    if (tRay < 0.0f) {
        tRay = 0.0f;
    }
}

// Closest approach of two infinite lines with unit directions. For a along x from the origin and b
// along y from (3, -2, 0), d = -3 and e = 2 give tA = 3 and tB = 2, both at (3, 0, 0).
void nearestLineLine(const Line &a, const Line &b, float &tA, float &tB) {
    const Vec3 w = a.origin - b.origin;
    const float bb = dot(a.direction, b.direction), d = dot(a.direction, w), e = dot(b.direction, w);
    const float den = 1.0f - bb * bb;
    // Parallel lines have no single closest pair; a's origin is chosen and projected onto b.
    if (den < floatEpsilon) {
        tA = 0.0f;
        tB = e;
    } else {
        tA = (bb * e - d) / den;
        tB = (e - bb * d) / den;
    }
}

// Solves for the closest pair on the unclamped lines, then clamps to the segment and to the ray
// start. S is not normalised, so sParam runs 0 to 1, while ray.direction must be a unit vector.
// With a ray from the origin along z and a segment from (1, 0, 5) to (3, 0, 5), sN = -2 clamps to
// 0 and tRay becomes 5.
static void raySegmentPoints(const Ray &ray, const LineSegment &segment, Vec3 &onSegment, Vec3 &onRay, float &tRay) {
    const Vec3 S = segment.end - segment.start, p = segment.start - ray.origin;
    const float m = dot(S, S), b = dot(S, ray.direction), u = dot(S, p), t = dot(p, ray.direction);
    const float det = m - b * b;
    float sN, sD, tN, tD;
    // Covers parallel lines and also zero-length segments, where m and b are both 0. The segment
    // start is used, which avoids dividing by det.
    if (det < floatEpsilon) {
        sN = 0.0f;
        sD = 1.0f;
        tN = t;
        tD = 1.0f;
    } else {
        sN = b * t - u;
        tN = m * t - b * u;
        sD = tD = det;
        // Once s is pinned to an end, the ray parameter must be solved again for that end: t for
        // the start, t + b for the end.
        if (sN < 0.0f) {
            sN = 0.0f;
            tN = t;
            tD = 1.0f;
        } else if (sN > sD) {
            sN = sD;
            tN = t + b;
            tD = 1.0f;
        }
    }
    float sParam;
    // The closest ray point would lie behind the origin, so the origin is used and projected onto
    // the segment afresh. The m test guards the division for a zero-length segment.
    if (tN < 0.0f) {
        tRay = 0.0f;
        sParam = m > 0.0f ? std::clamp(-u / m, 0.0f, 1.0f) : 0.0f;
    } else {
        sParam = sN / sD;
        tRay = tN / tD;
    }
    onSegment = segment.start + S * sParam;
    onRay = ray.origin + ray.direction * tRay;
}

Vec3 nearestRaySegment(const Ray &ray, const LineSegment &segment, float &tRay) {
    Vec3 onSegment, onRay;
    raySegmentPoints(ray, segment, onSegment, onRay, tRay);
    return onSegment;
}

float distanceSquaredRaySegment(const Ray &ray, const LineSegment &segment) {
    Vec3 onSegment, onRay;
    float tRay;
    raySegmentPoints(ray, segment, onSegment, onRay, tRay);
    return length2(onSegment - onRay);
}

bool intersectsRayCapsule(const Ray &ray, const Capsule &capsule) {
    // Compares squares to avoid a root. The test is strict, so a ray that just grazes the surface
    // misses.
    return distanceSquaredRaySegment(ray, LineSegment(capsule.start, capsule.end)) < capsule.radius * capsule.radius;
}

bool intersectRayCapsule(const Ray &ray, const Capsule &capsule, float &t0, float &t1) {
    t0 = t1 = 0.0f;
    return intersectsRayCapsule(ray, capsule);
}

bool intersectsRayPlane(const Ray &ray, const Plane &plane) { return dot(plane.normal, ray.direction) <= 0.0f; }

bool intersects(const Ray &ray, const Sphere &sphere) {
    const Vec3 w = sphere.origin - ray.origin;
    const float b = dot(w, ray.direction), r2 = sphere.radius * sphere.radius, w2 = length2(w);
    // A centre behind the origin rules out a hit only if the origin is outside the sphere.
    if (b < 0.0f && w2 > r2) {
        return false;
    }
    return r2 >= w2 - b * b;
}

bool intersect(const Ray &ray, const Sphere &sphere, float &t0, float &t1) {
    const Vec3 w = sphere.origin - ray.origin;
    const float b = dot(w, ray.direction), r2 = sphere.radius * sphere.radius, d2 = length2(w) - b * b;
    if (b < 0.0f || d2 > r2) {
        return false;
    }
    // Half the chord inside the sphere; the return above keeps the root's argument from going
    // negative. For a ray from the origin along z and a sphere at (3, 0, 10) with radius 5, d2 = 9
    // and q = 4, so t0 = 6 and t1 = 14.
    const float q = std::sqrt(r2 - d2);
    t0 = std::max(0.0f, b - q);
    t1 = b + q;
    return true;
}

bool intersect(const Ray &ray, const Plane &plane, float &t) {
    const Vec3 &n = plane.normal;
    // The plane passes through normal * offset. With normal (0, 1, 0), offset 2 and a ray from (0,
    // 5, 0) straight down, t = (2 - 5) / -1 = 3. It is written even when the function returns
    // false.
    t = (dot(n, n * plane.offset) - dot(n, ray.origin)) / dot(n, ray.direction);
    return t >= 0.0f;
}

Vec3 getTranslation(const Mat4 &m) { return m.column(3).xyz(); }

// Keeps the existing w of the last column.
void setTranslation(Mat4 &m, const Vec3 &t) { m.setColumn(3, Vec4(t, m.m[15])); }

Mat3 getRotation(const Mat4 &m) {
    Mat3 r;
    for (int i = 0; i < 3; i++) {
        const Vec3 c = m.column(i).xyz();
        r.setColumn(i, c / length(c));
    }
    return r;
}

void setRotation(Mat4 &m, const Mat3 &r) {
    for (int i = 0; i < 3; i++) {
        // The old column length is measured before the column is overwritten, so the scale
        // survives the new rotation. The bottom entries of these columns become 0.
        m.setColumn(i, Vec4(r.column(i) * length(m.column(i)), 0.0f));
    }
}

Vec3 getScale(const Mat4 &m) { return {length(m.column(0)), length(m.column(1)), length(m.column(2))}; }

void setScale(Mat4 &m, const Vec3 &s) {
    const float f[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; i++) {
        const float k = f[i] / length(m.column(i));
        const Vec4 c = m.column(i);
        m.setColumn(i, Vec4(c.x * k, c.y * k, c.z * k, c.w * k));
    }
}

// Equals translation * rotation * scale, so scaling happens first, along the rotated object's own
// axes.
Mat4 composeTransform(const Vec3 &t, const Mat3 &r, const Vec3 &s) {
    Mat4 m;
    m.setColumn(0, Vec4(r.column(0) * s.x, 0.0f));
    m.setColumn(1, Vec4(r.column(1) * s.y, 0.0f));
    m.setColumn(2, Vec4(r.column(2) * s.z, 0.0f));
    m.setColumn(3, Vec4(t, 1.0f));
    return m;
}

} // namespace DLR::gizmo
