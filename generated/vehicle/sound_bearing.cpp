// A world position as a vehicle hears it: its distance, the angle between the vehicle's up axis
// and the direction to it, and its bearing about the up axis from the forward axis. Sound
// positions are in ten times the vehicle's units.
#include "vehicle/helpers.h"

using namespace kravel::vehicle;
using namespace kravel::vehicle::detail;
using kravel::mem_w;

namespace {

// Game data (f64): the two terms of the angle from the up axis, the bearing's unit.
constexpr std::uint32_t up_angle_offset = 0x80097CD0, up_angle_factor = 0x80097CD8, bearing_factor = 0x80097CE0;

void store_if(std::uint8_t* rdram, std::uint32_t address, float v) {
    if (address != 0) set_f32(rdram, address, v);
}

} // namespace

KRAVEL_FUNC(func_8005C4C0) {
    const std::uint32_t v = arg(ctx, 0), p = arg(ctx, 1), angle_out = arg(ctx, 2), bearing_out = arg(ctx, 3);
    const std::uint32_t distance_out = stack_arg(rdram, ctx, 0x10);
    Frame frame(ctx, 0x28);
    const Vec3 pos = vec_at(rdram, p), own = vec_at(rdram, v + Vehicle::position);
    const Vec3 d = {float(double(pos.x) - 10.0 * double(own.x)), float(double(pos.y) - 10.0 * double(own.y)),
                    float(double(pos.z) - 10.0 * double(own.z))};
    const float l = std::sqrt((d.y * d.y + d.x * d.x) + d.z * d.z);
    if (l == 0.0f) {
        store_if(rdram, angle_out, 0.0f);
        store_if(rdram, bearing_out, 0.0f);
        store_if(rdram, distance_out, 0.0f);
        return;
    }
    const Vec3 r = vec_at(rdram, v + Vehicle::body_axes), u = vec_at(rdram, v + Vehicle::body_axes + 12),
               a = vec_at(rdram, v + Vehicle::body_axes + 24);
    float s = ((u.y * d.y + u.x * d.x) + u.z * d.z) / l;
    if (s > 1.0f) s = 1.0f;
    if (s < -1.0f) s = -1.0f;
    const float theta = arc_sine(rdram, ctx, s);
    // The difference is rounded to f32 before the product.
    const float e = float(f64_at(rdram, up_angle_factor) * double(float(f64_at(rdram, up_angle_offset) - double(theta))));
    set_f12(ctx, (r.y * d.y + r.x * d.x) + r.z * d.z);
    set_f14(ctx, (a.x * d.x + a.y * d.y) + a.z * d.z);
    get_function(fn::atan2f_approx)(rdram, ctx);
    const float phi = ctx->f0.fl;
    float b = float(f64_at(rdram, bearing_factor) * double(phi));
    if (b > 180.0f) b = b - 360.0f;
    store_if(rdram, angle_out, e);
    store_if(rdram, bearing_out, b);
    store_if(rdram, distance_out, l);
}
