// The vehicles' exhaust flames (four behind the vehicle, two turning boost flames) and the green
// pulse effect (three growing pulses and a glow).
#include "common/convert.h"
#include "modes/effect_steps.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::modes::effects;

namespace {

namespace eff = kravel::vehicle::effect;

// Poses, colours and hides the flame and pulse objects embedded in one vehicle's record. Set-up
// routines give each object its model, surface and display list and link neighbours as siblings.
// Each frame func_80011DCC chooses, separately for the exhaust and boost flames, between a routine
// that poses them and one that hides them, and func_800128BC does the same for the pulses and
// their glow. The posing routines clear the hidden flag last, once the object's fields are
// written. Animation is timed by the shared race_frame counter, while the flame colours carry
// their progress in the objects themselves.
constexpr std::uint32_t boost_threshold = 0x80096370, flicker_threshold = 0x80096378, flicker_step = 0x80096380,
                        outer_length = 0x80096388, inner_length = 0x80096390, outer_width = 0x80096398,
                        dash_length = 0x800963A0, pulse_n1 = 0x800963A8, pulse_d1 = 0x800963B0,
                        pulse_n2 = 0x800963B8, pulse_d2 = 0x800963C0, pulse_b2 = 0x800963C8;
// Like the group above, these are addresses of doubles in game memory, not the tuning values; each
// must be read through kd.
constexpr std::uint32_t growth = 0x800963E0, glow_frequency = 0x800963E8, glow_alpha = 0x800963F0,
                        glow_width = 0x800963F8, glow_depth = 0x80096400;

float flame_ratio(std::uint8_t* rdram, std::uint32_t v) {
    // The divisor is reached through the params pointer in the vehicle record, so that pointer
    // must be valid before this is called.
    return vf(rdram, v + V::speed) / vf(rdram, mem_w(rdram, v + V::params) + kravel::vehicle::VehicleParams::speed_start);
}

// The offset vector of pair p for the vehicle's type.
std::uint32_t flame_offset(std::uint8_t* rdram, std::uint32_t v, std::uint32_t p) {
    // The type is sign-extended before the multiplication. Type 2, pair 1 gives 24 * 2 + 12 = 60
    // bytes into the table.
    return flame_offsets + 24 * std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, v + V::type)))) + 12 * p;
}

// One step of each channel towards its target, a channel at its target left alone.
void colour_step(std::uint8_t* rdram, std::uint32_t o, const int* target, const int* step, int channels) {
    for (int c = 0; c < channels; c++) {
        std::uint8_t& b = mem_b(rdram, o + obj::object_colour + std::uint32_t(c));
        // The test is for equality, not for passing the target, so a channel must start a whole
        // number of steps away. Otherwise it would run past and wrap around in eight bits.
        if (b != target[c]) b = std::uint8_t(b + step[c]);
    }
}

// Each warm and cool channel differs by exactly 20 steps: 140 / 7, 140 / 7, 220 / 11 and 100 / 5.
// A full change therefore takes 20 calls, with all channels arriving together. Changing a colour
// means keeping these multiples.
constexpr int warm[4] = {240, 100, 30, 110}, warm_step[4] = {7, -7, -11, -5};
constexpr int cool[4] = {100, 240, 250, 210}, cool_step[4] = {-7, 7, 11, 5};

void hide(std::uint8_t* rdram, std::uint32_t first, std::uint32_t n) {
    // Relies on the n objects lying back to back, object_size apart. Other flag bits are left as
    // they are.
    for (std::uint32_t i = 0; i < n; i++) set_flags(rdram, first + obj::object_size * i, hidden);
}

void matrix_put(std::uint8_t* rdram, std::uint32_t m, std::uint32_t row, std::uint32_t column, float x) {
    store_float(rdram, m + 16 * row + 4 * column, x);
}
float matrix_at(std::uint8_t* rdram, std::uint32_t m, std::uint32_t row, std::uint32_t column) {
    return load_float(rdram, m + 16 * row + 4 * column);
}

} // namespace

// Flames.

KRAVEL_FUNC(func_80011B60) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    call(rdram, ctx, func_800114A0, v + V::flame_record);
    for (std::uint32_t i = 0; i < 4; i++) {
        const std::uint32_t o = V::effect_object(V::flames, i);
        call_at(rdram, ctx, nb::object_with_model, v + o, model::flame);
        const std::uint32_t d = v + o;
        set_flags(rdram, d, 0x02);
        call_at(rdram, ctx, nb::mtxf_copy, start_matrix, d + obj::object_matrix);
        mem_b(rdram, d + obj::object_matrix_type) = 1;
        mem_h(rdram, d + obj::object_surface) = 386;
        // Flames start hidden a few lines below and stay so until func_80011EC4 has given them a
        // scale and position.
        set_flags(rdram, d, 0x01 | 0x10);
        // Even objects are the coloured outer flames and odd ones the white inner flames. The
        // outer colour equals the warm target, so later steps begin on the grid colour_step needs.
        if (i & 1) {
            colour(rdram, d, 255, 255, 255, 255);
            mem_w(rdram, d + obj::object_lists) = list::inner_flame;
        } else {
            colour(rdram, d, 240, 100, 30, 110);
            mem_w(rdram, d + obj::object_lists) = list::outer_flame;
        }
        set_flags(rdram, d, hidden);
        // Links the four into a chain; the last object's sibling field is not written here.
        if (i < 3) mem_w(rdram, d + obj::object_sibling) = d + obj::object_size;
    }
}

KRAVEL_FUNC(func_80011CCC) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    for (std::uint32_t j = 0; j < 2; j++) {
        const std::uint32_t d = v + V::effect_object(V::boost_flames, j);
        object_setup(rdram, ctx, d, model::boost_flame);
        mem_h(rdram, d + obj::object_surface) = 386;
        mem_w(rdram, d + obj::object_lists) = list::boost_flame;
        set_flags(rdram, d, 0x10);
        // Alpha is 100, not the 110 of the warm target. func_800122C4 steps only three channels,
        // so this value is kept.
        colour(rdram, d, 240, 100, 30, 100);
        if (j == 0) mem_w(rdram, d + obj::object_sibling) = d + obj::object_size;
    }
}

// Chooses what the flames do this frame. Exactly one routine runs for each group, so an object is
// either posed afresh or hidden, never left showing an old pose.
KRAVEL_FUNC(func_80011DCC) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    float r = 0.0f;
    std::uint32_t b = 0;
    // When effects are hidden or the type is 0, r and b stay zero, which sends both groups to
    // their hiding routines and skips the read through params.
    if (!effects_hidden(rdram, v) && mem_b(rdram, v + V::type) != 0) {
        r = flame_ratio(rdram, v);
        b = effect_word(rdram, v) & eff::boost_flames;
    }
    call(rdram, ctx, double(r) > 0.0 ? func_80011EC4 : func_8001270C, v);
    // Boost flames need both the status bit and a ratio above the threshold; the exhaust flames
    // need only a ratio above zero.
    call(rdram, ctx, b != 0 && double(r) > kd(rdram, boost_threshold) ? func_800122C4 : func_80012744, v);
}

// Turns the speed ratio into two flame lengths, then places four objects as two outer and inner
// pairs. It writes scale and position fields, whereas the boost flames get a complete matrix.
KRAVEL_FUNC(func_80011EC4) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    float r = flame_ratio(rdram, v);
    if (double(r) > kd(rdram, flicker_threshold)) {
        // Above the threshold the ratio is replaced by one of six random levels, k = 0..5,
        // starting at 0.5. One draw serves all four flames, so they flicker together.
        const std::int32_t k = call(rdram, ctx, func_800113A0) % 6;
        r = float(kd(rdram, flicker_step) * double(k) + 0.5);
    }
    if (0.0 > double(r)) r = 0.0f;
    const float lo = float(kd(rdram, outer_length) * double(r)), li = float(kd(rdram, inner_length) * double(r));
    const std::uint32_t word = effect_word(rdram, v);
    for (std::uint32_t i = 0; i < 4; i++) {
        // Objects 0 and 1 share offset pair 0, and objects 2 and 3 share pair 1.
        const std::uint32_t d = v + V::effect_object(V::flames, i), off = flame_offset(rdram, v, i / 2);
        float l = li;
        if ((i & 1) == 0) {
            l = lo;
            // Only odd values of dash_frames change the outer length; the inner flame ignores
            // them.
            if (mem_b(rdram, v + V::dash_frames) & 1) l = float(double(lo) * kd(rdram, dash_length));
            if (word & eff::flame_colour) {
                colour_step(rdram, d, warm, warm_step, 4);
                // Warm outer flames get a width separate from their length, while cool ones are
                // scaled equally on all axes.
                const float w = float(double(l) * kd(rdram, outer_width));
                scale(rdram, d, w, w, l);
            } else {
                colour_step(rdram, d, cool, cool_step, 4);
                scale(rdram, d, l, l, l);
            }
        } else {
            scale(rdram, d, l, l, l);
        }
        float t[3];
        for (std::uint32_t c = 0; c < 3; c++) t[c] = vf(rdram, v + V::body_position + 4 * c);
        // The position is the body position plus half the offset, resolved along the three display
        // axes in turn.
        float f = float(double(vf(rdram, off)) * 0.5);
        for (std::uint32_t c = 0; c < 3; c++) t[c] = t[c] + vf(rdram, v + V::display_axes + 4 * c) * f;
        f = float(double(vf(rdram, off + 4)) * 0.5);
        for (std::uint32_t c = 0; c < 3; c++) t[c] = t[c] + vf(rdram, v + V::display_axes + 12 + 4 * c) * f;
        // The third axis is subtracted, and 50 * l moves the object further along it as the flame
        // grows. With an offset of 80 and l = 0.6 the distance is 40 + 30 = 70.
        f = float(double(vf(rdram, off + 8)) * 0.5 + double(50.0f * l));
        for (std::uint32_t c = 0; c < 3; c++) t[c] = t[c] - vf(rdram, v + V::display_axes + 24 + 4 * c) * f;
        for (std::uint32_t c = 0; c < 3; c++) store_float(rdram, d + obj::object_position + 4 * c, t[c]);
        clear_flags(rdram, d, hidden);
    }
}

// Builds one rotation about z, stretched along its length, and reuses it for both boost flames
// with a different offset for each.
KRAVEL_FUNC(func_800122C4) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0xA8);
    const std::uint32_t rot = frame.at(0x20), m = frame.at(0x60);
    const std::uint32_t n = mem_w(rdram, race_frame);
    // The angle advances one degree per race frame and returns to 0 after 89.
    const float angle = float(n % 90);
    const std::uint32_t k = n % 3;
    const std::uint32_t word = effect_word(rdram, v);
    // k runs 0, 1, 2, so the length pulses over three frames. At k = 0 the warm flame has length
    // factor 1 and the cool one the value at pulse_b2.
    float s = (word & eff::flame_colour) != 0
                  ? float(1.0 + kd(rdram, pulse_n1) * double(k) / kd(rdram, pulse_d1))
                  : float(kd(rdram, pulse_b2) + kd(rdram, pulse_n2) * double(k) / kd(rdram, pulse_d2));
    if (mem_b(rdram, v + V::dash_frames) != 0) s = s * 3.0f;
    // The fifth argument goes on the stack and must be there before the call; it is the z
    // component of the rotation axis (0, 0, 1).
    frame.set_stack_arg(rdram, 0x10, bits_of(1.0f));
    call_at(rdram, ctx, nb::gu_rotate, rot, bits_of(angle), bits_of(0.0f), bits_of(0.0f));
    // Scaling row 2 alone stretches the model along its own z axis and leaves its width unchanged.
    for (std::uint32_t c = 0; c < 4; c++) matrix_put(rdram, rot, 2, c, matrix_at(rdram, rot, 2, c) * s);
    for (std::uint32_t j = 0; j < 2; j++) {
        const std::uint32_t d = v + V::effect_object(V::boost_flames, j), off = flame_offset(rdram, v, j);
        // A new copy for each flame keeps the first one's offset out of the second one's matrix.
        call_at(rdram, ctx, nb::mtxf_copy, rot, m);
        const float t[3] = {100.0f * vf(rdram, off), 100.0f * vf(rdram, off + 4), 600.0f - 100.0f * vf(rdram, off + 8)};
        for (std::uint32_t row = 0; row < 4; row++) {
            for (std::uint32_t c = 0; c < 3; c++) {
                // Multiplies by a translation in place. Column 3 is 0 in the first three rows of a
                // rotation and 1 in the last, so only row 3 receives t.
                matrix_put(rdram, m, row, c, matrix_at(rdram, m, row, c) + matrix_at(rdram, m, row, 3) * t[c]);
            }
        }
        call_at(rdram, ctx, nb::mtxf_mul, m, v + V::body_object_matrix, d + obj::object_matrix);
        if (word & eff::flame_colour) {
            colour_step(rdram, d, warm, warm_step, 3);
        } else {
            colour_step(rdram, d, cool, cool_step, 3);
        }
        clear_flags(rdram, d, hidden);
    }
}

KRAVEL_FUNC(func_8001270C) { hide(rdram, arg(ctx, 0) + V::flames, 4); }
KRAVEL_FUNC(func_80012744) { hide(rdram, arg(ctx, 0) + V::boost_flames, 2); }

// Pulse effect.

KRAVEL_FUNC(func_80012770) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    for (std::uint32_t i = 0; i < 3; i++) {
        const std::uint32_t d = v + V::effect_object(V::pulses, i);
        object_setup(rdram, ctx, d, model::pulse);
        mem_h(rdram, d + obj::object_surface) = 391;
        mem_w(rdram, d + obj::object_lists) = list::pulse;
        if (i < 2) mem_w(rdram, d + obj::object_sibling) = d + obj::object_size;
    }
}

KRAVEL_FUNC(func_80012848) {
    const std::uint32_t d = arg(ctx, 0) + V::pulse_glow;
    Frame frame(ctx, 0x18);
    object_setup(rdram, ctx, d, model::pulse_glow);
    mem_h(rdram, d + obj::object_surface) = 391;
    mem_w(rdram, d + obj::object_lists) = list::pulse_glow;
}

// Tests the halfword at status, while effect_word reads a full word from the same address, so bit
// numbers cannot be carried from one to the other.
KRAVEL_FUNC(func_800128BC) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    if (mem_h(rdram, v + V::status) & 1) {
        call(rdram, ctx, func_80012904, v);
        call(rdram, ctx, func_80012B78, v);
    } else {
        call(rdram, ctx, func_80012D5C, v);
    }
}

// Each pulse grows from size zero, fades and moves along z over 30 frames, then starts again.
// Sizes and offsets are divided by body_scale, which must not be zero, before the body matrix is
// applied.
KRAVEL_FUNC(func_80012904) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0xE0);
    const std::uint32_t ms = frame.at(0x18), mt = frame.at(0x58), mu = frame.at(0x98);
    const double s = double(vf(rdram, v + V::body_scale));
    const std::uint32_t n = mem_w(rdram, race_frame);
    for (std::uint32_t i = 0; i < 3; i++) {
        const std::uint32_t d = v + V::effect_object(V::pulses, i);
        // The phases are staggered by ten frames: at n = 25 they are 25, 15 and 5. The arithmetic
        // is unsigned, so f stays within 0..29 even when n is smaller than 10 * i.
        const float f = float((n - 10 * i) % 30);
        const float g = float(double(f) * kd(rdram, growth) / s);
        call_at(rdram, ctx, nb::gu_scale, ms, bits_of(g), bits_of(g), bits_of(g));
        call_at(rdram, ctx, nb::gu_ident, mt);
        matrix_put(rdram, mt, 3, 0, 0.0f);
        matrix_put(rdram, mt, 3, 1, 0.0f);
        // The z offset runs from 30 / s at f = 0 through zero at f = 20 to -13.5 / s at f = 29.
        matrix_put(rdram, mt, 3, 2, float((30.0 - 1.5 * double(f)) / s));
        call_at(rdram, ctx, nb::mtxf_mul, ms, mt, mu);
        call_at(rdram, ctx, nb::mtxf_mul, mu, v + V::body_object_matrix, d + obj::object_matrix);
        set_flags(rdram, d, 0x10);
        // Alpha falls from 255 at f = 0 to 255 - 174 = 81 at f = 29, so the subtraction cannot go
        // below zero.
        colour(rdram, d, 10, 240, 30, std::uint8_t(255u - trunc_u(f * 6.0f)));
        clear_flags(rdram, d, hidden);
    }
}

KRAVEL_FUNC(func_80012B78) {
    const std::uint32_t v = arg(ctx, 0), d = v + V::pulse_glow;
    Frame frame(ctx, 0xE0);
    const std::uint32_t ms = frame.at(0x18), mt = frame.at(0x58), mu = frame.at(0x98);
    const std::int32_t n = std::int32_t(mem_w(rdram, race_frame));
    const float c = call_f(rdram, ctx, get_function(nb::cosf), float(double(n) * kd(rdram, glow_frequency)));
    set_flags(rdram, d, 0x10);
    // Maps the cosine to a fade: c = 1 gives 0, c = 0 half of the value at glow_alpha, and c = -1
    // all of it. That value must fit in a byte.
    const std::uint8_t alpha = std::uint8_t(trunc_u(float(kd(rdram, glow_alpha) * double(1.0f - c) * 0.5)));
    colour(rdram, d, 10, 240, 30, alpha);
    const double s = double(vf(rdram, v + V::body_scale));
    call_at(rdram, ctx, nb::gu_ident, mt);
    matrix_put(rdram, mt, 3, 0, 1.0f);
    matrix_put(rdram, mt, 3, 1, float(-4.0 / s));
    matrix_put(rdram, mt, 3, 2, float(-1.0 / s));
    // Width and depth have separate factors, so the glow can be flattened or stretched along z.
    const float w = float(kd(rdram, glow_width) / s), z = float(kd(rdram, glow_depth) / s);
    call_at(rdram, ctx, nb::gu_scale, ms, bits_of(w), bits_of(w), bits_of(z));
    call_at(rdram, ctx, nb::mtxf_mul, ms, mt, mu);
    call_at(rdram, ctx, nb::mtxf_mul, mu, v + V::body_object_matrix, d + obj::object_matrix);
    clear_flags(rdram, d, hidden);
}

// Counterpart of the two posing routines: it covers the same three pulses and the glow, whose
// hidden flags they clear when the effect runs again.
KRAVEL_FUNC(func_80012D5C) {
    const std::uint32_t v = arg(ctx, 0);
    hide(rdram, v + V::pulses, 3);
    set_flags(rdram, v + V::pulse_glow, hidden);
}
