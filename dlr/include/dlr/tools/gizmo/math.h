// The gizmo library's single-precision math: vectors, column-major 3x3 and 4x4 matrices (applied
// to column vectors, translation in the fourth column), builders, and the ray queries with which
// handles are picked.
#pragma once

#include <cmath>
#include <cstdint>

namespace DLR::gizmo {

inline constexpr float floatEpsilon = 1.1920929e-7f;

struct Vec2 {
    float x = 0.0f, y = 0.0f;
    Vec2() = default;
    Vec2(float x, float y) : x(x), y(y) {}
};

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    Vec3() = default;
    Vec3(float x, float y, float z) : x(x), y(y), z(z) {}
    Vec3(const Vec3 &) = default;
    Vec3 &operator=(const Vec3 &) = default;
};

struct Vec4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    Vec4() = default;
    Vec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    Vec4(const Vec3 &v, float w) : x(v.x), y(v.y), z(v.z), w(w) {}
    Vec3 xyz() const { return {x, y, z}; }
};

inline Vec3 operator+(const Vec3 &a, const Vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3 &a, const Vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3 &a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(const Vec3 &a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator/(const Vec3 &a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline float dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float dot(const Vec4 &a, const Vec4 &b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline Vec3 cross(const Vec3 &a, const Vec3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length2(const Vec3 &a) { return dot(a, a); }
inline float length(const Vec3 &a) { return std::sqrt(dot(a, a)); }
inline float length(const Vec4 &a) { return std::sqrt(dot(a, a)); }
// A zero vector stays zero instead of becoming NaN.
inline Vec3 normalize(const Vec3 &a) {
    const float l = length(a);
    return l > 0.0f ? a / l : Vec3();
}

struct Mat4;

struct Mat3 {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Mat3() = default;
    // Row by row.
    Mat3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22);
    Mat3(const Vec3 &c0, const Vec3 &c1, const Vec3 &c2);
    static Mat3 identity() { return Mat3(); }
    static Mat3 fromMat4(const Mat4 &m);
    static Mat3 diagonal(const Vec3 &v);
    float &operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    Vec3 column(int i) const { return {m[3 * i], m[3 * i + 1], m[3 * i + 2]}; }
    void setColumn(int i, const Vec3 &v);
    Vec3 row(int i) const { return {m[i], m[i + 3], m[i + 6]}; }
    void setRow(int i, const Vec3 &v);
    Vec3 getScale() const;
    void setScale(const Vec3 &s);
};

struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Mat4() = default;
    // Row by row.
    Mat4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20, float m21,
         float m22, float m23, float m30, float m31, float m32, float m33);
    explicit Mat4(const Mat3 &r);
    static Mat4 identity() { return Mat4(); }
    static Mat4 diagonal(const Vec4 &v);
    float &operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    Vec4 column(int i) const { return {m[4 * i], m[4 * i + 1], m[4 * i + 2], m[4 * i + 3]}; }
    void setColumn(int i, const Vec4 &v);
    Vec4 row(int i) const { return {m[i], m[i + 4], m[i + 8], m[i + 12]}; }
    void setRow(int i, const Vec4 &v);
};

Mat3 operator*(const Mat3 &a, const Mat3 &b);
Mat4 operator*(const Mat4 &a, const Mat4 &b);
Vec3 operator*(const Mat3 &a, const Vec3 &v);
Vec4 operator*(const Mat4 &a, const Vec4 &v);
// M x (p, 1), the fourth component dropped.
Vec3 transformPoint(const Mat4 &a, const Vec3 &p);
// The 3x3 block times v.
Vec3 transformDirection(const Mat4 &a, const Vec3 &v);

Mat4 translationMatrix(const Vec3 &t);
Mat3 rotationMatrix(const Vec3 &axis, float angle);
Mat3 rotationMatrix(const Vec3 &angles);
Mat3 scaleMatrix(const Vec3 &s);
Mat3 transpose(const Mat3 &a);
Mat4 transpose(const Mat4 &a);
Mat4 inverse(const Mat4 &a);
Mat4 alignZ(const Vec3 &axis, const Vec3 &up);
// The angles (x, y, z) of R = Rz(z) Ry(y) Rx(x).
Vec3 eulerAnglesXYZ(const Mat3 &r);

// On the current context's matrix-stack top, in place.
void multiplyMatrix(const Mat4 &m);
void translate(float x, float y, float z);
void translate(const Vec3 &t);
void rotate(const Vec3 &axis, float angle);
void rotate(const Mat3 &r);
void scale(float x, float y, float z);

struct Ray {
    Vec3 origin, direction;
    Ray() = default;
    Ray(const Vec3 &origin, const Vec3 &direction) : origin(origin), direction(direction) {}
};
struct Line {
    Vec3 origin, direction;
    Line() = default;
    Line(const Vec3 &origin, const Vec3 &direction) : origin(origin), direction(direction) {}
};
struct LineSegment {
    Vec3 start, end;
    LineSegment() = default;
    LineSegment(const Vec3 &start, const Vec3 &end) : start(start), end(end) {}
};
struct Sphere {
    Vec3 origin;
    float radius = 0.0f;
    Sphere() = default;
    Sphere(const Vec3 &origin, float radius) : origin(origin), radius(radius) {}
};
struct Capsule {
    Vec3 start, end;
    float radius = 0.0f;
    Capsule() = default;
    Capsule(const Vec3 &start, const Vec3 &end, float radius) : start(start), end(end), radius(radius) {}
};
struct Plane {
    Vec3 normal;
    float offset = 0.0f;
    Plane() = default;
    Plane(const Vec3 &normal, float offset) : normal(normal), offset(offset) {}
    Plane(const Vec3 &normal, const Vec3 &point) : normal(normal), offset(dot(normal, point)) {}
};

void nearestRayLine(const Ray &ray, const Line &line, float &tRay, float &tLine);
void nearestLineLine(const Line &a, const Line &b, float &tA, float &tB);
Vec3 nearestRaySegment(const Ray &ray, const LineSegment &segment, float &tRay);
float distanceSquaredRaySegment(const Ray &ray, const LineSegment &segment);
bool intersectsRayCapsule(const Ray &ray, const Capsule &capsule);
bool intersectRayCapsule(const Ray &ray, const Capsule &capsule, float &t0, float &t1);
bool intersectsRayPlane(const Ray &ray, const Plane &plane);
bool intersects(const Ray &ray, const Sphere &sphere);
bool intersect(const Ray &ray, const Sphere &sphere, float &t0, float &t1);
bool intersect(const Ray &ray, const Plane &plane, float &t);

// Transform utilities.
Vec3 getTranslation(const Mat4 &m);
void setTranslation(Mat4 &m, const Vec3 &t);
Mat3 getRotation(const Mat4 &m);
void setRotation(Mat4 &m, const Mat3 &r);
Vec3 getScale(const Mat4 &m);
void setScale(Mat4 &m, const Vec3 &s);
Mat4 composeTransform(const Vec3 &t, const Mat3 &r, const Vec3 &s);

} // namespace DLR::gizmo
