// A vehicle's orientation: its attitude angles against a reference up vector and the course
// direction, the ground frame along the smoothed up vector, the frame's turn of the body and
// display matrices with the body's placement in the scene, and the velocity along the body axes.
#include "vehicle/helpers.h"

using namespace kravel::vehicle;
using namespace kravel::vehicle::detail;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace {

// Q1..Q11 (f64 game data), 8 bytes apart.
constexpr std::uint32_t attitude_factors = 0x80097A98;

// n counts from 1, so q(3) reads 16 bytes past the start of the table.
double q(std::uint8_t* rdram, int n) { return f64_at(rdram, attitude_factors + 8 * std::uint32_t(n - 1)); }

// The brackets fix the order of the additions. Float sums depend on that order, so regrouping them
// can change the last bits of a result.
float dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

// Rounding can push the dot product of two unit vectors slightly past 1, and arc_sine would then
// take the root of a negative number.
float clamp_unit(float x) {
    if (double(x) > 1.0) return 1.0f;
    if (double(x) < -1.0) return -1.0f;
    return x;
}

// The rotation by `angle` degrees (bits) about `axis` into `matrix`.
void rotation(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t matrix,
              std::uint32_t angle, const Vec3& axis) {
    frame.set_stack_arg(rdram, 0x10, bits_of(axis.z));
    call_at(rdram, ctx, fn::mtxf_rotate_axis, matrix, angle, bits_of(axis.x), bits_of(axis.y));
}

} // namespace

// Measures the body against an up vector u chosen by state: the smoothed ground normal when
// grounded, the course's third axis on a type 7 node, otherwise world up. The grounded test comes
// first and wins when both bits are set.
KRAVEL_FUNC(vehicle_attitude_angles) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x50);
    const std::uint32_t ub = frame.local(0);
    const std::uint32_t s = status_word(rdram, v);
    if (s & status::grounded) {
        for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, ub + 4 * i) = mem_w(rdram, v + Vehicle::up_smoothed + 4 * i);
    } else if (s & status::node_type_7) {
        for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, ub + 4 * i) = mem_w(rdram, v + Vehicle::course_third + 4 * i);
    } else {
        set_vec(rdram, ub, {0.0f, 1.0f, 0.0f});
    }
    // A zero-length vector has no direction, so world up takes its place before any product uses
    // it.
    if (call_at_f0(rdram, ctx, fn::vec3f_normalize, ub) == 0.0f) set_vec(rdram, ub, {0.0f, 1.0f, 0.0f});
    const Vec3 u = vec_at(rdram, ub);
    const Vec3 f = vec_at(rdram, v + Vehicle::body_axes + 24);
    const Vec3 a = vec_at(rdram, v + Vehicle::body_axes + 12);
    const Vec3 e = vec_at(rdram, v + Vehicle::course_direction);

    // d is the sine of the angle by which the body's forward axis rises out of the plane square to
    // u; it is 0 when the body is level.
    const float d = clamp_unit(dot(u, f));
    set_f32(rdram, v + Vehicle::attitude_side,
            float(-(q(rdram, 3) * ((q(rdram, 1) - double(arc_sine(rdram, ctx, d))) - q(rdram, 2)))));

    Vec3 w = {u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
    const float length = std::sqrt((w.x * w.x + w.y * w.y) + w.z * w.z);
    // The cross product vanishes when forward lies along u. Setting w to zero avoids the division
    // and also makes side 0 further down, so the heading becomes 0 too.
    if (length == 0.0f) {
        set_f32(rdram, v + Vehicle::attitude_forward, 0.0f);
        w = {0.0f, 0.0f, 0.0f};
    } else {
        w = {w.x / length, w.y / length, w.z / length};
        // dv is the up direction square to forward, so c2 compares it with the body's own up axis.
        // A lean to either side gives the same c2, and the sign of c1 tells the two apart.
        const Vec3 dv = {f.y * w.z - w.y * f.z, f.z * w.x - f.x * w.z, f.x * w.y - w.x * f.y};
        const float c1 = clamp_unit(dot(w, a));
        const float c2 = clamp_unit(dot(dv, a));
        if (c1 < 0.0f) {
            set_f32(rdram, v + Vehicle::attitude_forward,
                    float(-(q(rdram, 5) * (q(rdram, 4) - double(arc_sine(rdram, ctx, c2))))));
        } else {
            set_f32(rdram, v + Vehicle::attitude_forward, float(q(rdram, 7) * (q(rdram, 6) - double(arc_sine(rdram, ctx, c2)))));
        }
    }

    const Vec3 g = {u.y * e.z - u.z * e.y, u.z * e.x - u.x * e.z, u.x * e.y - u.y * e.x};
    const float c3 = clamp_unit(dot(w, g));
    // gu is the course direction flattened into the plane square to u. c3 gives the size of the
    // heading and the sign of side gives its direction.
    const Vec3 gu = {g.y * u.z - g.z * u.y, g.z * u.x - g.x * u.z, g.x * u.y - g.y * u.x};
    const float side = clamp_unit(dot(w, gu));
    if (side > 0.0f) {
        set_f32(rdram, v + Vehicle::heading, float(q(rdram, 9) * (q(rdram, 8) - double(arc_sine(rdram, ctx, c3)))));
    } else if (side < 0.0f) {
        set_f32(rdram, v + Vehicle::heading, float(-(q(rdram, 11) * (q(rdram, 10) - double(arc_sine(rdram, ctx, c3))))));
    } else {
        set_f32(rdram, v + Vehicle::heading, 0.0f);
    }
}

// Flattens the body's forward axis onto the ground. With up (0, 1, 0) and forward (0, 0, 1), side
// is (1, 0, 0) and the ground forward is (0, 0, 1).
KRAVEL_FUNC(vehicle_ground_frame) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x30);
    const std::uint32_t sb = frame.local(0);
    const Vec3 u = vec_at(rdram, v + Vehicle::up_smoothed);
    const Vec3 f = vec_at(rdram, v + Vehicle::body_axes + 24);
    set_vec(rdram, sb, {u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x});
    // When forward runs along the up vector there is no side direction, and the ground frame of
    // the previous call stays in place.
    if (double(call_at_f0(rdram, ctx, fn::vec3f_normalize, sb)) == 0.0) return;
    const Vec3 s = vec_at(rdram, sb);
    set_vec(rdram, v + Vehicle::ground_side, s);
    set_vec(rdram, v + Vehicle::ground_forward, {s.y * u.z - u.y * s.z, s.z * u.x - s.x * u.z, s.x * u.y - u.x * s.y});
    call_at(rdram, ctx, fn::vec3f_normalize, v + Vehicle::ground_forward);
}

KRAVEL_FUNC(vehicle_rotate_matrices) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0xE0);
    const std::uint32_t ma = frame.local(0), mb = frame.local(0x40), mt = frame.local(0x80);
    // The axes are copied before any matrix changes, so both sets of turns below use the axes from
    // the start of the frame.
    const Vec3 side = vec_at(rdram, v + Vehicle::body_axes);
    const Vec3 up = vec_at(rdram, v + Vehicle::body_axes + 12);
    const Vec3 forward = vec_at(rdram, v + Vehicle::body_axes + 24);
    // Combines the turns about forward, side and up, in that order, into mt. The second product
    // writes over its own input, as does the body matrix below, so mtxf_mul has to allow that.
    const auto turn = [&](std::uint32_t about_forward, std::uint32_t about_side, std::uint32_t about_up) {
        rotation(rdram, ctx, frame, ma, mem_w(rdram, v + about_forward), forward);
        rotation(rdram, ctx, frame, mb, mem_w(rdram, v + about_side), side);
        call_at(rdram, ctx, fn::mtxf_mul, ma, mb, mt);
        rotation(rdram, ctx, frame, ma, mem_w(rdram, v + about_up), up);
        call_at(rdram, ctx, fn::mtxf_mul, mt, ma, mt);
    };
    turn(Vehicle::turn_forward, Vehicle::turn_side, Vehicle::turn_up);
    call_at(rdram, ctx, fn::mtxf_mul, v + Vehicle::body_matrix, mt, v + Vehicle::body_matrix);
    // Bank, pitch and jitter go only into the display matrix, which is rebuilt from the body
    // matrix each time. They never build up in the body's real orientation.
    turn(Vehicle::bank, Vehicle::pitch, Vehicle::jitter);
    call_at(rdram, ctx, fn::mtxf_mul, v + Vehicle::body_matrix, mt, v + Vehicle::display_matrix);
    // The axes are refreshed last, so that later readers and the next call see the turned
    // matrices.
    call(rdram, ctx, mtxf_to_axes, v + Vehicle::body_axes, v + Vehicle::body_matrix);
    call(rdram, ctx, mtxf_to_axes, v + Vehicle::display_axes, v + Vehicle::display_matrix);
}

KRAVEL_FUNC(vehicle_body_transform) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    // The display matrix must be current before it is copied into the draw object below.
    call(rdram, ctx, vehicle_rotate_matrices, v);
    const std::uint32_t o = v + Vehicle::draw_object(0);
    for (std::uint32_t i = 0; i < 3; i++) {
        // The scene is five times the size of the vehicle's own coordinates: a position of 12 is
        // drawn at 60.
        set_f32(rdram, o + 56 + 4 * i, float(double(f32_at(rdram, v + Vehicle::position + 4 * i)) * 5.0));
    }
    for (std::uint32_t r = 0; r < 3; r++) {
        // Each row is scaled by its own factor, and the translation goes into the fourth row
        // unscaled.
        const float scale = f32_at(rdram, o + 80 + 4 * r);
        for (std::uint32_t c = 0; c < 3; c++) {
            set_f32(rdram, o + 92 + 16 * r + 4 * c, f32_at(rdram, v + Vehicle::display_matrix + 16 * r + 4 * c) * scale);
        }
        set_f32(rdram, o + 92 + 16 * r + 12, 0.0f);
    }
    for (std::uint32_t c = 0; c < 3; c++) mem_w(rdram, o + 92 + 48 + 4 * c) = mem_w(rdram, o + 56 + 4 * c);
    set_f32(rdram, o + 92 + 60, 1.0f);
    mem_h(rdram, o + 4) |= 0x0002;
}

// Projects the velocity onto side, up and forward. This gives true speeds only because
// mtxf_to_axes leaves the axes at unit length.
KRAVEL_FUNC(vehicle_body_velocity) {
    const std::uint32_t v = arg(ctx, 0);
    const Vec3 vel = vec_at(rdram, v + Vehicle::velocity);
    for (std::uint32_t k = 0; k < 3; k++) {
        const Vec3 axis = vec_at(rdram, v + Vehicle::body_axes + 12 * k);
        set_f32(rdram, v + Vehicle::body_velocity + 4 * k, (vel.y * axis.y + vel.x * axis.x) + vel.z * axis.z);
    }
    const float side = f32_at(rdram, v + Vehicle::body_velocity), forward = f32_at(rdram, v + Vehicle::body_velocity + 8);
    // The up component is left out: side 3 and forward 4 give 5, however fast the vehicle rises or
    // falls.
    set_f32(rdram, v + Vehicle::planar_speed, std::sqrt(forward * forward + side * side));
}
