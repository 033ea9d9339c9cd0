// The course geometry: the plane table built from the course's triangle list at race set-up, the
// plane of one triangle, and the line, plane and edge questions of the vehicle step.
#include <cmath>

#include "common/translated.h"
#include "system/course_objects.h"

using namespace kravel::translated;
using kravel::mem_h;
using kravel::mem_w;

namespace {

// Turns course triangles into unit-normal planes and answers line, plane and edge queries.
// func_8000991C walks the triangle list and has func_80009B94 fill one 16-byte plane per triangle,
// so triangle and plane share an index. A plane is a normal n and an offset d with n . p + d = 0,
// the form intersect_line_plane reads.
constexpr std::uint32_t vertex_scale = 0x800952B0;
constexpr std::uint32_t plane_table = 0x8010CAD0;
constexpr std::int32_t plane_limit = 13000;

struct Vec {
    float x, y, z;
};

Vec vec(std::uint8_t* rdram, std::uint32_t a) {
    return {load_float(rdram, a), load_float(rdram, a + 4), load_float(rdram, a + 8)};
}
Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The grouping fixes the order of the float additions; regrouping them can change the last bits of
// the result.
float dot(Vec a, Vec b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
float length(Vec a) { return std::sqrt(dot(a, a)); }

// ((B - A) x W) . (Q - A), the normal made unit length first when asked and not zero.
float edge_plane(std::uint8_t* rdram, kravel_context* ctx, bool normalise) {
    const Vec a = vec(rdram, arg(ctx, 0)), b = vec(rdram, arg(ctx, 1)), w = vec(rdram, arg(ctx, 2));
    const Vec q = vec(rdram, arg(ctx, 3));
    Vec n = cross(sub(b, a), w);
    if (normalise) {
        const float len2 = dot(n, n);
        const float len = std::sqrt(len2);
        // With A equal to B, or W parallel to the edge, the normal is zero. Skipping the division
        // then makes the result 0 instead of NaN.
        if (len2 != 0.0f) {
            const float r = 1.0f / len;
            n = {n.x * r, n.y * r, n.z * r};
        }
    }
    return dot(sub(q, a), n);
}

Vec scaled_vertex(std::uint8_t* rdram, std::uint32_t at, double scale) {
    auto c = [&](std::uint32_t o) { return float(double(std::int16_t(mem_h(rdram, at + o))) * scale); };
    return {c(0), c(2), c(4)};
}

} // namespace

// The distance is never negative, even when the plane lies behind P. With plane y = 0, P = (0, 10,
// 0) and V = (0, -2, 0), t is 5, the hit is the origin and the result 10. A parallel line leaves
// the hit unwritten.
KRAVEL_FUNC(intersect_line_plane) {
    const std::uint32_t hit = arg(ctx, 0), plane = arg(ctx, 1), p_at = arg(ctx, 2);
    const Vec n = vec(rdram, plane), p = vec(rdram, p_at), v = vec(rdram, arg(ctx, 3));
    const float den = dot(n, v);
    if (den == 0.0f) {
        ret_f(ctx, -1.0f);
        return;
    }
    const float t = -(load_float(rdram, plane + 12) + dot(n, p)) / den;
    store_float(rdram, hit, p.x + t * v.x);
    store_float(rdram, hit + 4, p.y + t * v.y);
    store_float(rdram, hit + 8, p.z + t * v.z);
    // P is read again after the hit is stored, so the two must not share memory.
    ret_f(ctx, length(sub(vec(rdram, hit), vec(rdram, p_at))));
}

KRAVEL_FUNC(func_8000970C) { ret_f(ctx, edge_plane(rdram, ctx, true)); }

KRAVEL_FUNC(func_8000983C) { ret_f(ctx, edge_plane(rdram, ctx, false)); }

KRAVEL_FUNC(func_8000991C) {
    Frame frame(ctx, 0x40);
    const double scale = load_double(rdram, vertex_scale);
    std::uint32_t entry = arg(ctx, 0);
    // A triangle is nine signed halfwords, hence 18 bytes, and three zero vertices end the list.
    // Past plane_limit the walk goes on to that end but stores nothing more.
    for (std::int32_t i = 0;; i++, entry += 18) {
        const Vec v0 = scaled_vertex(rdram, entry, scale), v1 = scaled_vertex(rdram, entry + 6, scale),
                  v2 = scaled_vertex(rdram, entry + 12, scale);
        if (length(v0) == 0.0f && length(v1) == 0.0f && length(v2) == 0.0f) break;
        if (i < plane_limit) {
            const float rest[6] = {v1.x, v1.y, v1.z, v2.x, v2.y, v2.z};
            // The second and third vertices take stack slots 0x10 to 0x24, where func_80009B94
            // reads them.
            for (std::uint32_t k = 0; k < 6; k++) frame.set_stack_arg(rdram, 0x10 + 4 * k, bits_of(rest[k]));
            call(rdram, ctx, func_80009B94, plane_table + 16 * std::uint32_t(i), bits_of(v0.x), bits_of(v0.y),
                 bits_of(v0.z));
        }
        loop_poll(rdram, ctx);
    }
    ret(ctx, 0);
}

KRAVEL_FUNC(func_80009B94) {
    const std::uint32_t out = arg(ctx, 0);
    const Vec v0 = {arg_f(ctx, 1), arg_f(ctx, 2), arg_f(ctx, 3)};
    const Vec v1 = {stack_arg_f(rdram, ctx, 0x10), stack_arg_f(rdram, ctx, 0x14), stack_arg_f(rdram, ctx, 0x18)};
    const Vec v2 = {stack_arg_f(rdram, ctx, 0x1C), stack_arg_f(rdram, ctx, 0x20), stack_arg_f(rdram, ctx, 0x24)};
    // Vertex order decides which way the normal points: (0,5,0), (1,5,0), (0,5,1) give normal
    // (0,-1,0) and offset 5.
    Vec n = cross(sub(v1, v0), sub(v2, v1));
    const float len2 = dot(n, n);
    const float len = std::sqrt(len2);
    ret(ctx, 0);
    // A triangle without area leaves its table entry as it was.
    if (len2 == 0.0f) return;
    const float r = float(1.0 / double(len));
    n = {n.x * r, n.y * r, n.z * r};
    store_float(rdram, out, n.x);
    store_float(rdram, out + 4, n.y);
    store_float(rdram, out + 8, n.z);
    store_float(rdram, out + 12, -dot(v0, n));
}
