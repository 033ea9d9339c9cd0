// The vehicle effects' set-up and per-frame passes, and the ground object laid where the
// vehicle's ground ray meets the course.
#include <cmath>

#include "modes/effect_steps.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::modes::effects;

namespace {

// Runs a vehicle's effects in two passes and keeps its ground object on the course. func_80013FA8
// calls the set-up functions, and func_80013F40 calls the per-frame ones, several of which are the
// sprite effects of effect_sprites.cpp. The ground object has its own pair: func_80011820 prepares
// it, then func_800118B4 derives its opacity, size, rotation and position from the vehicle's
// ground probe.
constexpr std::uint32_t fade_reference = 0x80096308, size_slope = 0x80096310, size_base = 0x80096318,
                        size_upper_test = 0x80096320, size_upper = 0x80096328, size_lower_test = 0x80096330,
                        size_lower = 0x80096338, yaw_factor = 0x80096340, roll_factor = 0x80096348,
                        pitch_factor = 0x80096350;

float call_atan2(std::uint8_t* rdram, kravel_context* ctx, float y, float x) {
    // Passes the two floats in f12 and f14 and takes the result from f0, the registers the
    // translated function works with.
    set_f12(ctx, y);
    set_f14(ctx, x);
    get_function(nb::atan2f)(rdram, ctx);
    return ctx->f0.fl;
}

} // namespace

KRAVEL_FUNC(func_80013FA8) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    for (std::uint32_t f : {0x80011B60u, 0x80011CCCu, 0x80012770u, 0x80012848u, 0x80014420u, 0x80013460u, 0x80013B20u}) {
        call_at(rdram, ctx, f, v);
    }
}

KRAVEL_FUNC(func_80013F40) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, 0x80011DCC, v);
    call_at(rdram, ctx, 0x800128BC, v);
    call_at(rdram, ctx, 0x80014534, v);
    // The ring and the trail draw with the same objects and items, so exactly one of them runs per
    // pass, chosen by the ring bit.
    call_at(rdram, ctx, (effect_word(rdram, v) & kravel::vehicle::effect::ring) != 0 ? 0x8001412Cu : 0x800135A0u, v);
    call_at(rdram, ctx, 0x80013C8C, v);
}

KRAVEL_FUNC(func_80011820) {
    const std::uint32_t o = arg(ctx, 0);
    const std::int32_t k = arg_s(ctx, 1);
    Frame frame(ctx, 0x20);
    mem_w(rdram, o + obj::object_model) = model::ground;
    mem_w(rdram, o + obj::object_next_root) = 0;
    call_at(rdram, ctx, nb::object_init, o);
    set_flags(rdram, o, 0x13);
    mem_h(rdram, o + obj::object_surface) = 2;
    colour(rdram, o, 255, 255, 255, 255);
    call_at(rdram, ctx, nb::mtxf_copy, start_matrix, o + obj::object_matrix);
    // The second argument picks a 4-byte entry of ground_lists.
    mem_w(rdram, o + obj::object_lists) = mem_w(rdram, ground_lists + 4 * std::uint32_t(k));
}

KRAVEL_FUNC(func_800118B4) {
    const std::uint32_t v = arg(ctx, 0), o = v + V::ground_object;
    Frame frame(ctx, 0x28);
    // A hidden object skips the rest, so its values go stale; this does no harm because a visible
    // pass recomputes them.
    if (effects_hidden(rdram, v)) {
        set_flags(rdram, o, hidden);
        return;
    }
    clear_flags(rdram, o, hidden);
    // At the reference distance rise is 1 and the opacity 200; one unit farther it is 0 and 100.
    // The limits 60 and 220 are met at 1.4 beyond and 0.2 before the reference, and keep the value
    // within a byte.
    const double rise = 1.0 - (double(vf(rdram, v + V::probe_distance)) - kd(rdram, fade_reference)) / 1.0;
    float a = float(100.0 + 100.0 * rise);
    if (a < 60.0f) {
        a = 60.0f;
    } else if (a > 220.0f) {
        a = 220.0f;
    }
    const std::uint8_t alpha = std::uint8_t(kravel::trunc_w(a));
    colour(rdram, o, 255, 255, 255, alpha);
    set_flags(rdram, o, 0x10);
    float s = float(kd(rdram, size_base) + kd(rdram, size_slope) * rise);
    // The test values are doubles and the replacements are floats, stored at separate addresses,
    // so a changed limit needs both.
    if (double(s) > kd(rdram, size_upper_test)) s = vf(rdram, size_upper);
    if (kd(rdram, size_lower_test) > double(s)) s = vf(rdram, size_lower);
    scale(rdram, o, vf(rdram, v + V::body_scale) * s, vf(rdram, v + V::body_scale + 4) * s,
          vf(rdram, v + V::body_scale + 8) * s);
    float c = vf(rdram, v + V::probe_normal_smoothed);
    if (c > 1.0f) c = 1.0f;
    const float yaw = call_atan2(rdram, ctx, vf(rdram, v + V::body_axes + 24), vf(rdram, v + V::body_axes + 32));
    store_float(rdram, o + obj::object_rotation + 4, float(kd(rdram, yaw_factor) * double(yaw)));
    // This is minus the arcsine of c, written with atanf: c = 0.6 gives -0.6 / 0.8 = -0.75. The
    // clamp above keeps a rounded value over 1 from making the square root's argument negative.
    const float roll = call_f(rdram, ctx, get_function(nb::atanf), -c / std::sqrt(1.0f - c * c));
    store_float(rdram, o + obj::object_rotation + 8, float(kd(rdram, roll_factor) * double(roll)));
    const float pitch = call_atan2(rdram, ctx, vf(rdram, v + V::probe_normal_smoothed + 8),
                                   vf(rdram, v + V::probe_normal_smoothed + 4));
    store_float(rdram, o + obj::object_rotation, float(kd(rdram, pitch_factor) * double(pitch)));
    for (std::uint32_t i = 0; i < 3; i++) {
        // Probe positions are scaled by 5 to reach object coordinates; the sprite effects use the
        // same factor.
        store_float(rdram, o + obj::object_position + 4 * i, float(double(vf(rdram, v + V::probe_hit + 4 * i)) * 5.0));
    }
    // Comes last because the matrix call needs the finished scale, rotation and position.
    call_at(rdram, ctx, nb::object_matrix, o);
}
