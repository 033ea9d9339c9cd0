// The course objects' callbacks: a0 the placed draw object, a1 its course-object entry, a2 the
// race state (word 0 the race frame t). Most build the object's matrix from a translation, angles
// and an optional scale (rotation order 4) and copy it to the object; some animate its colour,
// position, angles, texture parameters or scale with t.
#include <algorithm>

#include "common/convert.h"
#include "system/camera_common.h"
#include "system/course_objects.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::system::camera;

namespace {

constexpr std::uint32_t compose_srt = 0x80020D1C, mtxf_mul = 0x80024370, guMtxIdentF = 0x8006C330,
                        guRotateF = 0x8006B7F0;
constexpr std::uint32_t colour_table = 0x80081FE0, keyframes = 0x80081FEC, sine_table = 0x80092E70;

constexpr std::uint32_t o_flags = 0x04, o_render = 0x06, o_mode = 0x08, o_colour = 0x34, o_position = 0x38,
                        o_scale = 0x50, o_matrix = 0x5C;
constexpr std::uint32_t e_position = 0x08, e_rotation = 0x14, e_param = 0x24;

// Returns a reference into memory, so callers can or bits in. Here bit 2 goes with a matrix or
// position, 0x10 with a colour and 0x20 with the texture offsets from 0x24 on.
std::uint16_t& flags(std::uint8_t* rdram, std::uint32_t o) { return mem_h(rdram, o + o_flags); }
std::int32_t param(std::uint8_t* rdram, std::uint32_t e) { return std::int16_t(mem_h(rdram, e + e_param)); }

// The callback's frame: the matrix M and the copies of the translation and the angles.
class Callback {
public:
    // The three arguments are captured at once, because the nested calls pass their own arguments
    // through the same context. The members are initialised in declaration order, so the frame is
    // reserved first.
    explicit Callback(kravel_context* ctx) : frame_(ctx, 0x78), o(arg(ctx, 0)), e(arg(ctx, 1)), state(arg(ctx, 2)) {}
    std::uint32_t m() const { return frame_.local(0); }
    // The translation copy follows the 64-byte matrix, and the angles follow the translation 12
    // bytes on. func_8000BCB0 relies on this, writing six floats in a row from here.
    std::uint32_t t_copy() const { return frame_.local(0x40); }
    std::uint32_t r_copy() const { return frame_.local(0x4C); }
    std::uint32_t frame(std::uint8_t* rdram) const { return mem_w(rdram, state); }

    // The translation and angles, copied to the frame for a callback to change.
    std::uint32_t position_copy(std::uint8_t* rdram) const {
        copy3(rdram, t_copy(), e + e_position);
        return t_copy();
    }
    std::uint32_t rotation_copy(std::uint8_t* rdram) const {
        copy3(rdram, r_copy(), e + e_rotation);
        return r_copy();
    }

    // A zero s passes a null pointer, the case without a scale. The entry's own vectors are not
    // changed by the callbacks; those that animate pass the frame copies instead.
    void place(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t t, std::uint32_t r, std::uint32_t s = 0) const {
        // The rotation order is the fifth argument, which the calling convention takes from the
        // stack at 0x10, so it must be stored before the call.
        frame_.set_stack_arg(rdram, 0x10, 4);
        call_at(rdram, ctx, compose_srt, m(), t, r, s);
        flags(rdram, o) |= 2;
        // The matrix is built in the callback's frame, which is released on return, so the object
        // needs its own copy.
        call_at(rdram, ctx, fn::mtxf_copy, m(), o + o_matrix);
    }
    void place(std::uint8_t* rdram, kravel_context* ctx) const { place(rdram, ctx, e + e_position, e + e_rotation); }

    // Channels are cut to their low byte without clamping, so callers keep them within 0 to 255.
    void colour(std::uint8_t* rdram, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) const {
        mem_b(rdram, o + o_colour) = std::uint8_t(r);
        mem_b(rdram, o + o_colour + 1) = std::uint8_t(g);
        mem_b(rdram, o + o_colour + 2) = std::uint8_t(b);
        mem_b(rdram, o + o_colour + 3) = std::uint8_t(a);
        flags(rdram, o) |= 0x10;
    }

private:
    Frame frame_;

public:
    const std::uint32_t o, e, state;
};

// x rising 0..n-1 over 0..n-1 and falling n-1..0 over n..2n-1.
std::uint32_t fold(std::uint32_t x, std::uint32_t n) { return x < n ? x : x ^ (2 * n - 1); }

// Sixteen steps up to 255 from `base`, and sixteen down to 0.
std::int32_t up(std::uint32_t m, std::int32_t base) { return std::min(std::int32_t(16 * m) - base, 255); }
// The base makes each ramp start at its own first step. With base 272, m = 17 gives 255, and m =
// 33 gives 255 - 256 = -1, clamped to 0. The rising ramp likewise reaches 256 at its last step and
// is cut to 255.
std::int32_t down(std::uint32_t m, std::int32_t base) { return std::max(255 - (std::int32_t(16 * m) - base), 0); }

// Position only, with a draw mode.
void position_only(std::uint8_t* rdram, kravel_context* ctx, std::uint8_t mode) {
    // No matrix is built here: the position goes straight into the object, under the same flag bit
    // that the matrix uses.
    const std::uint32_t o = arg(ctx, 0), e = arg(ctx, 1);
    mem_b(rdram, o + o_mode) = mode;
    flags(rdram, o) |= 2;
    copy3(rdram, o + o_position, e + e_position);
}

void translucent_black(std::uint8_t* rdram, kravel_context* ctx) {
    Callback cb(ctx);
    cb.place(rdram, ctx);
    cb.colour(rdram, 0, 0, 0, 120);
}

// Pulses over 32 frames: the base colour plus c times the steps, c rising and falling 0..15.
void pulse(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t r, std::uint32_t g, std::uint32_t b,
           std::uint32_t k_r, std::uint32_t k_g, std::uint32_t k_b) {
    Callback cb(ctx);
    // Steps 15 and 16 both give 15, and steps 31 and 0 both give 0, so each turning point lasts
    // two frames.
    const std::uint32_t c = fold(cb.frame(rdram) & 31, 16);
    cb.colour(rdram, r + k_r * c, g + k_g * c, b + k_b * c, 255);
    cb.place(rdram, ctx);
}

// The x angle swings from the entry's value plus 5, where the cosine is 1, to that value minus 11,
// where it is -1. The product with -8 is rounded to float before the rest is added in double;
// regrouping the sum could change the low bits of the result.
void nod(std::uint8_t* rdram, kravel_context* ctx, std::int32_t a, double k) {
    Callback cb(ctx);
    const float c = call_float(rdram, ctx, fn::cosf, float(double(a) * k));
    const std::uint32_t r = cb.rotation_copy(rdram);
    const float rx = fget(rdram, r);
    fset(rdram, r, float((double(float(double(1.0f - c) * -8.0)) + 5.0) + double(rx)));
    cb.place(rdram, ctx, cb.e + e_position, r);
}

enum class Sway { minus_x, plus_z, plus_x };

// Moves the object up to 200 units either way along one axis, and along the other by the same
// distance times the sine of a fixed angle, so the path is a slanted straight line. k_at is the
// address of a double, the angle per step, and f_at that of a float, the slant.
void sway(std::uint8_t* rdram, kravel_context* ctx, Sway kind, std::uint32_t k_at, std::uint32_t f_at,
          const std::uint8_t* glow) {
    Callback cb(ctx);
    const std::uint32_t t = cb.frame(rdram);
    // The product 4t is taken as a signed word before it is widened, which fixes how a very large
    // frame count converts.
    const float c = call_float(rdram, ctx, fn::cosf, float(double(std::int32_t(4 * t)) * dget(rdram, k_at)));
    const float d = c * 200.0f;
    const float s = call_float(rdram, ctx, fn::sinf, fget(rdram, f_at));
    const std::uint32_t p = cb.position_copy(rdram);
    switch (kind) {
    case Sway::minus_x:
        fset(rdram, p, fget(rdram, p) - d);
        fset(rdram, p + 8, fget(rdram, p + 8) - d * s);
        break;
    case Sway::plus_z:
        fset(rdram, p + 8, fget(rdram, p + 8) + d);
        fset(rdram, p, fget(rdram, p) + s * d);
        break;
    case Sway::plus_x:
        fset(rdram, p, fget(rdram, p) + d);
        fset(rdram, p + 8, fget(rdram, p + 8) + d * s);
        break;
    }
    cb.place(rdram, ctx, p, cb.e + e_rotation);
    // Without a glow the object's colour and its flag bit are left alone.
    if (glow == nullptr) return;
    const std::uint32_t m = t % 33;
    // Alpha climbs 0, 16 and so on to 240, holds 255 at steps 16 and 17, then falls by 16 to 15 at
    // step 32, after which the 33-frame cycle starts again at 0.
    const std::uint32_t alpha = m < 16 ? 16 * m : m == 16 ? 255 : std::uint32_t(255 - (16 * std::int32_t(m) - 272));
    cb.colour(rdram, glow[0], glow[1], glow[2], alpha);
}

// Shifts x and z by the same amount, so the object travels along a diagonal and back. The shift
// reaches 100 where the cosine is -1, towards negative x and z if adds is set and towards positive
// otherwise.
void drift(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t offset, std::uint32_t k_at, bool adds) {
    Callback cb(ctx);
    // The subtraction wraps and is then read as signed: frame 0 with an offset of 40 gives -40,
    // not a huge phase.
    const std::int32_t phase = std::int32_t(cb.frame(rdram) - offset);
    const float c = call_float(rdram, ctx, fn::cosf, float(double(phase) * dget(rdram, k_at)));
    const float f = float(double(1.0f - c) * -50.0);
    const std::uint32_t p = cb.position_copy(rdram);
    fset(rdram, p, adds ? fget(rdram, p) + f : fget(rdram, p) - f);
    fset(rdram, p + 8, adds ? fget(rdram, p + 8) + f : fget(rdram, p + 8) - f);
    cb.place(rdram, ctx, p, cb.e + e_rotation);
    cb.colour(rdram, 0, 0, 0, 120);
}

// A placement whose angles are the entry's with component `axis` replaced.
void turn(std::uint8_t* rdram, kravel_context* ctx, const Callback& cb, std::uint32_t axis, float angle) {
    const std::uint32_t r = cb.rotation_copy(rdram);
    // The new angle replaces the entry's instead of being added to it; the other two components
    // keep the entry's values. Axis 0 is x, 1 is y and 2 is z.
    fset(rdram, r + 4 * axis, angle);
    cb.place(rdram, ctx, cb.e + e_position, r);
}

void white(std::uint8_t* rdram, const Callback& cb) { cb.colour(rdram, 255, 255, 255, 255); }

// The texture setup of one scrolling object. The mask must be one less than a power of two, since
// it wraps the second offset with a bitwise and.
struct Scroll {
    std::uint32_t texture, width, height, format, palette, wrap_s, wrap_t, mask, alpha;
};

void scroll(std::uint8_t* rdram, kravel_context* ctx, const Scroll& s) {
    Callback cb(ctx);
    // The offset moves one step every two frames, from 0 to 63, and starts again after 128 frames.
    const std::uint32_t k = (cb.frame(rdram) & 127) >> 1, o = cb.o;
    cb.place(rdram, ctx);
    mem_w(rdram, o + 0x0C) = s.texture;
    mem_h(rdram, o + 0x14) = std::uint16_t(s.width);
    mem_h(rdram, o + 0x16) = std::uint16_t(s.height);
    mem_h(rdram, o + o_render) |= 0x8040;
    mem_w(rdram, o + 0x10) = s.format;
    mem_w(rdram, o + 0x18) = s.palette;
    mem_w(rdram, o + 0x1C) = 1;
    mem_b(rdram, o + 0x20) = 0;
    mem_b(rdram, o + 0x21) = 0;
    mem_h(rdram, o + 0x30) = std::uint16_t(s.wrap_s);
    mem_h(rdram, o + 0x32) = std::uint16_t(s.wrap_t);
    for (std::uint32_t f : {0x24u, 0x26u, 0x2Au, 0x2Cu}) mem_h(rdram, o + f) = 0;
    mem_h(rdram, o + 0x28) = std::uint16_t(k);
    // The second offset runs about half a wrap ahead of the first. With mask 63, k = 0 gives 31
    // and k = 40 gives 71, wrapped to 7.
    mem_h(rdram, o + 0x2E) = std::uint16_t((k + s.mask / 2) & s.mask);
    flags(rdram, o) |= 0x70;
    cb.colour(rdram, 255, 255, 255, s.alpha);
}

std::uint32_t larger_byte(std::uint8_t* rdram, std::uint32_t state) {
    return std::max(mem_b(rdram, state + 0x10), mem_b(rdram, state + 0x64));
}

// A sine's brightness: 255 times it truncated, a negative result all ones.
std::uint32_t brightness(std::uint8_t* rdram, kravel_context* ctx, float s) {
    std::int32_t c = kravel::trunc_w(s * 255.0f);
    // A negative result becomes 255, so the light is at full strength through the sine's negative
    // half. Values just below zero still truncate to 0: -0.001 gives 0, while -0.01 gives -2 and
    // so 255.
    if (c < 0) {
        c = -1;
        loop_poll(rdram, ctx);
    }
    return std::uint32_t(c) & 0xFF;
}

void spinning_light(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t variant) {
    Callback cb(ctx);
    const std::uint32_t t = cb.frame(rdram);
    // The colour changes every 32 frames through red, green, blue and white, and the variant
    // shifts the cycle: at t = 40, variant 0 is green and variant 1 is blue.
    const std::uint32_t phase = (((t & 127) >> 5) + variant) & 3;
    double d0 = 0;
    float ry = 0;
    // Variant 0 turns with a rising angle that restarts every 128 frames. The other turns the
    // opposite way from a starting angle, at twice the factor, and restarts every 64. The chosen
    // d0 also feeds the brightness below.
    if (variant == 0) {
        d0 = dget(rdram, 0x800953E8);
        ry = float(double(t & 127) * d0 * 2.0);
    } else {
        d0 = dget(rdram, 0x800953D8);
        ry = float(dget(rdram, 0x800953E0) - double(t & 63) * d0 * 4.0);
    }
    const float s =
        call_float(rdram, ctx, fn::sinf, float(double((t & 127) >> 2) * d0 * 8.0 * dget(rdram, 0x800953F0)));
    const std::uint32_t b = brightness(rdram, ctx, s);
    turn(rdram, ctx, cb, 1, ry);
    switch (phase) {
    case 0: cb.colour(rdram, b, 0, 0, 255); break;
    case 1: cb.colour(rdram, 0, b, 0, 255); break;
    case 2: cb.colour(rdram, 0, 0, b, 255); break;
    default: cb.colour(rdram, b, b, b, 255); break;
    }
}

void flickering_light(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t variant) {
    Callback cb(ctx);
    const std::uint32_t m = cb.frame(rdram) % 360;
    // Since m is at most 359, the reversed angle runs from 359 down to 0 and cannot go negative.
    const float ry = float(std::int32_t(variant != 0 ? 359 - m : m));
    const float s =
        call_float(rdram, ctx, fn::sinf, float(double(std::int32_t(4 * (m & 0x5A))) * dget(rdram, 0x800953F8)));
    const std::uint32_t b = brightness(rdram, ctx, s);
    turn(rdram, ctx, cb, 1, ry);
    // One channel stays at 255 while the others follow b, so variant 0 flickers between blue and
    // white and the other between red and white.
    if (variant == 0) {
        cb.colour(rdram, b, b, 255, 255);
    } else {
        cb.colour(rdram, 255, b, b, 255);
    }
}

// Reserves a frame of its own and passes the three arguments on unchanged, so the callbacks that
// use it behave exactly like func_80009D10.
void call_placement(std::uint8_t* rdram, kravel_context* ctx) {
    Frame frame(ctx, 0x18);
    call(rdram, ctx, func_80009D10, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2));
}

} // namespace

// ---- Placement and colour --------------------------------------------------------------------

KRAVEL_FUNC(func_80009D10) {
    Callback cb(ctx);
    cb.place(rdram, ctx);
}

KRAVEL_FUNC(func_8000C000) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000C020) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000C040) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000C060) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000C080) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000C0A0) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000C0C0) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000C0E0) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000C100) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000C938) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000C958) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000C99C) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000CBB4) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000CBD4) { call_placement(rdram, ctx); }
KRAVEL_FUNC(func_8000CBF4) { call_placement(rdram, ctx); }

KRAVEL_FUNC(func_80009D70) { position_only(rdram, ctx, 4); }

KRAVEL_FUNC(func_80009DA4) { position_only(rdram, ctx, 1); }

KRAVEL_FUNC(func_80009DD8) { translucent_black(rdram, ctx); }

KRAVEL_FUNC(func_80009E5C) { translucent_black(rdram, ctx); }

KRAVEL_FUNC(func_8000A2C8) {
    Callback cb(ctx);
    cb.place(rdram, ctx);
    cb.colour(rdram, 255, 255, 255, 180);
}

KRAVEL_FUNC(func_8000BB3C) {
    Callback cb(ctx);
    cb.place(rdram, ctx);
    flags(rdram, cb.o) |= 0x10;
    // The entry's parameter picks a four-byte colour. The table ends where the keyframes begin, 12
    // bytes on, so it has three rows and the parameter must be 0 to 2.
    const std::uint32_t c = colour_table + 4 * std::uint32_t(param(rdram, cb.e));
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, cb.o + o_colour + i) = mem_b(rdram, c + i);
}

KRAVEL_FUNC(func_80009EE0) {
    Callback cb(ctx);
    cb.place(rdram, ctx);
    // Green and blue rise by 4 a frame to 252 and fall back, so the object fades from red to
    // nearly white and back over 128 frames.
    const std::uint32_t e = fold(cb.frame(rdram) & 127, 64);
    cb.colour(rdram, 255, 4 * e, 4 * e, 255);
}

// At the peak, step 15, this gives 124, 124, 248, and the variant below gives 190, 225, 230; both
// stay within a byte.
KRAVEL_FUNC(func_8000A5B0) { pulse(rdram, ctx, 64, 64, 128, 4, 4, 8); }

KRAVEL_FUNC(func_8000BC04) { pulse(rdram, ctx, 130, 165, 170, 4, 4, 4); }

KRAVEL_FUNC(func_8000A164) {
    Callback cb(ctx);
    cb.place(rdram, ctx);
    // Each step lasts four frames, and the parameter starts an object that many steps into the
    // 32-step cycle, so neighbours can run out of phase.
    const std::uint32_t k = (std::uint32_t(param(rdram, cb.e)) + (cb.frame(rdram) >> 2)) & 31;
    // The ramp restarts in each group of eight steps: k = 9 gives 32, so the colour is 223, 32, 0
    // on the way from red to green.
    const std::uint32_t w = (32 * k) & 255;
    switch (k >> 3) {
    case 0: cb.colour(rdram, w, 0, 0, 255); break;
    case 1: cb.colour(rdram, 255 - w, w, 0, 255); break;
    case 2: cb.colour(rdram, 0, 255 - w, w, 255); break;
    default: {
        // The last group goes from blue towards white in four steps, then through greys from 192
        // down to 0, which meets the black at the start of the red ramp.
        const std::uint32_t j = k & 7;
        if (j < 4) {
            cb.colour(rdram, 64 * j, 64 * j, 255, 255);
        } else {
            const std::uint32_t v = 448 - 64 * j;
            cb.colour(rdram, v, v, v, 255);
        }
    }
    }
}

KRAVEL_FUNC(func_8000A350) {
    Callback cb(ctx);
    cb.place(rdram, ctx);
    const std::uint32_t p = (16 * std::uint32_t(param(rdram, cb.e)) + cb.frame(rdram)) & 63;
    // Below 39 the object is black and white in turn for three frames each, starting with black;
    // from 39 to 63 it stays white. The parameter shifts the pattern by 16 frames, a quarter of
    // the cycle.
    const std::uint32_t v = (p >= 39 || ((p / 3) & 1) != 0) ? 255 : 0;
    cb.colour(rdram, v, v, v, 255);
}

KRAVEL_FUNC(func_8000A9FC) {
    Callback cb(ctx);
    cb.place(rdram, ctx);
    const std::uint32_t m = cb.frame(rdram) % 101;
    const std::uint32_t a = std::uint32_t(param(rdram, cb.e)) & 0xFF;
    std::int32_t r = 0, g = 0, b = 0;
    // The bases are 16 times the first frame of each segment, for example 544 = 16 * 34, so a
    // segment's limits and its base must change together. The last ramp has 16 frames, not 17, and
    // ends at 15 before the cycle returns to 0.
    if (m <= 16) r = up(m, 0);
    else if (m <= 33) r = down(m, 272);
    else if (m <= 50) g = up(m, 544);
    else if (m <= 67) g = down(m, 816);
    else if (m <= 84) b = up(m, 1088);
    else b = down(m, 1360);
    cb.colour(rdram, std::uint32_t(r), std::uint32_t(g), std::uint32_t(b), a);
}

// ---- Motion ----------------------------------------------------------------------------------

KRAVEL_FUNC(func_8000A0A8) {
    Callback cb(ctx);
    const std::uint32_t m = cb.frame(rdram) % 90;
    const float s = call_float(rdram, ctx, fn::sinf, float(double(std::int32_t(4 * m)) * dget(rdram, 0x800952C0)));
    mem_b(rdram, cb.o + o_mode) = 4;
    flags(rdram, cb.o) |= 2;
    const std::uint32_t p = cb.e + e_position;
    fset(rdram, cb.o + o_position, fget(rdram, p));
    // The height stays between 9 and 1 below the entry's y, as the sine is scaled by 4 and then
    // lowered by 5.
    fset(rdram, cb.o + o_position + 4, (fget(rdram, p + 4) + s * 4.0f) - 5.0f);
    fset(rdram, cb.o + o_position + 8, fget(rdram, p + 8));
    white(rdram, cb);
}

KRAVEL_FUNC(func_8000A65C) {
    Callback cb(ctx);
    const std::int32_t a = std::int32_t(cb.frame(rdram)) % 1800;
    const float c = call_float(rdram, ctx, fn::cosf, float(double(a) * dget(rdram, 0x800952C8)));
    const std::uint32_t r = cb.rotation_copy(rdram);
    // This offset is added to the entry's y angle. It starts at 0 and reaches twice the stored
    // factor where the cosine is -1.
    fset(rdram, r + 4, fget(rdram, r + 4) + float(double(1.0f - c) * dget(rdram, 0x800952D0)));
    cb.place(rdram, ctx, cb.e + e_position, r);
}

KRAVEL_FUNC(func_8000A808) {
    nod(rdram, ctx, std::int32_t(mem_w(rdram, arg(ctx, 2))) % 120, dget(rdram, 0x800952E8));
}

KRAVEL_FUNC(func_8000BA4C) {
    // The same nod, 60 frames behind. Early on the signed remainder is negative, -50 at t = 10,
    // which is harmless because a cosine is the same for both signs.
    nod(rdram, ctx, std::int32_t(mem_w(rdram, arg(ctx, 2)) - 60) % 120, dget(rdram, 0x80095388));
}

KRAVEL_FUNC(func_8000A8F4) {
    Callback cb(ctx);
    // The parameter is the number of frames in a cycle, and its sign is the direction. With -90,
    // frame 100 gives r = 10 and f of about -0.11. Zero is replaced by 360, which also keeps the
    // remainder and the division from having a zero divisor.
    std::int32_t c = param(rdram, cb.e);
    if (c == 0) c = 360;
    const std::uint32_t d = std::uint32_t(c < 0 ? -c : c);
    const std::uint32_t r = cb.frame(rdram) % d;
    const float f = float(r) / float(c);
    turn(rdram, ctx, cb, 1, float(double(f) * dget(rdram, 0x800952F0)));
    white(rdram, cb);
}

namespace {
constexpr std::uint8_t glow_red[3] = {255, 200, 200}, glow_green[3] = {200, 255, 200}, glow_yellow[3] = {255, 255, 200};
}

KRAVEL_FUNC(func_8000A728) { sway(rdram, ctx, Sway::minus_x, 0x800952D8, 0x800952E0, nullptr); }
KRAVEL_FUNC(func_8000ADB4) { sway(rdram, ctx, Sway::plus_z, 0x80095308, 0x80095310, nullptr); }
KRAVEL_FUNC(func_8000B024) { sway(rdram, ctx, Sway::plus_x, 0x80095328, 0x80095330, nullptr); }
KRAVEL_FUNC(func_8000AC24) { sway(rdram, ctx, Sway::minus_x, 0x800952F8, 0x80095300, glow_red); }
KRAVEL_FUNC(func_8000AE94) { sway(rdram, ctx, Sway::plus_z, 0x80095318, 0x80095320, glow_green); }
KRAVEL_FUNC(func_8000B104) { sway(rdram, ctx, Sway::plus_x, 0x80095338, 0x80095340, glow_yellow); }

// The offsets 0, 40, 80 and 120 stagger the same movement in time, and each is used once in either
// direction.
KRAVEL_FUNC(func_8000B294) { drift(rdram, ctx, 0, 0x80095348, true); }
KRAVEL_FUNC(func_8000B388) { drift(rdram, ctx, 40, 0x80095350, true); }
KRAVEL_FUNC(func_8000B480) { drift(rdram, ctx, 0, 0x80095358, false); }
KRAVEL_FUNC(func_8000B574) { drift(rdram, ctx, 40, 0x80095360, false); }
KRAVEL_FUNC(func_8000B66C) { drift(rdram, ctx, 80, 0x80095368, true); }
KRAVEL_FUNC(func_8000B764) { drift(rdram, ctx, 120, 0x80095370, true); }
KRAVEL_FUNC(func_8000B85C) { drift(rdram, ctx, 80, 0x80095378, false); }
KRAVEL_FUNC(func_8000B954) { drift(rdram, ctx, 120, 0x80095380, false); }

KRAVEL_FUNC(func_8000C120) {
    Callback cb(ctx);
    const std::uint32_t m = cb.frame(rdram) % 140;
    // The z angle grows evenly and drops back to 0 every 140 frames.
    turn(rdram, ctx, cb, 2, float((dget(rdram, 0x80095398) * double(m)) / dget(rdram, 0x800953A0)));
}

KRAVEL_FUNC(func_8000C3D0) {
    Callback cb(ctx);
    const std::uint32_t m = cb.frame(rdram) % 180;
    const float c = call_float(rdram, ctx, fn::cosf, float(dget(rdram, 0x800953D0) * double(std::int32_t(2 * m))));
    // The x angle stays within 10 either side of zero; the entry's own x angle is not used.
    turn(rdram, ctx, cb, 0, c * 10.0f);
    white(rdram, cb);
}

KRAVEL_FUNC(func_8000C4EC) {
    Callback cb(ctx);
    const std::uint32_t m = cb.frame(rdram) % 180;
    // Falls by 2 a frame from 359 to 1, then restarts at 359, so the step across the restart is
    // also 2 degrees.
    turn(rdram, ctx, cb, 1, float(359 - 2 * std::int32_t(m)));
    white(rdram, cb);
}

KRAVEL_FUNC(func_8000CC14) {
    Callback cb(ctx);
    const std::uint32_t m = cb.frame(rdram) % 360;
    turn(rdram, ctx, cb, 0, float(std::int32_t(m)));
    white(rdram, cb);
}

// ---- Texture, keyframe, pendulum and lights ----------------------------------------------------

KRAVEL_FUNC(func_80009F88) { scroll(rdram, ctx, {0x8009F268, 64, 64, 4, 0x8009FA70, 64, 64, 63, 136}); }

KRAVEL_FUNC(func_8000BEDC) { scroll(rdram, ctx, {0x80370E10, 32, 64, 3, 0x80377D18, 64, 32, 31, 255}); }

KRAVEL_FUNC(func_8000C5B4) {
    Callback cb(ctx);
    const std::uint32_t k = cb.frame(rdram) & 63, o = cb.o;
    cb.place(rdram, ctx);
    cb.colour(rdram, 0, 0, 0, 120);
    const std::uint32_t m = larger_byte(rdram, cb.state);
    // Selects one of three offsets, 0, 64 or 128, from the larger of the two state bytes; values
    // above 2 use the last.
    mem_h(rdram, o + 0x24) = std::uint16_t(m < 3 ? 64 * m : 128);
    mem_h(rdram, o + 0x26) = 0;
    flags(rdram, o) |= 0x20;
    mem_h(rdram, o + 0x32) = 32;
    mem_h(rdram, o + 0x30) = 64;
    mem_h(rdram, o + 0x2A) = 0;
    mem_h(rdram, o + 0x28) = std::uint16_t(k);
}

// Unlike the callbacks, this takes the race state as its first argument.
KRAVEL_FUNC(func_8000C978) { ret_u(ctx, larger_byte(rdram, arg(ctx, 0))); }

KRAVEL_FUNC(func_8000BCB0) {
    Callback cb(ctx);
    const std::uint32_t t = cb.frame(rdram), o = cb.o;
    const std::uint32_t scale = mem_w(rdram, 0x80095390);
    // The scale is copied as raw float bits. It must be in the object before place is called,
    // because that call is given its address there.
    mem_w(rdram, o + o_scale + 8) = scale;
    mem_w(rdram, o + o_scale + 4) = scale;
    mem_w(rdram, o + o_scale) = scale;
    // Eight segments of 16 frames make a 128-frame cycle: t = 40 gives segment 2 and n = 8,
    // halfway between keys 2 and 3. Segment 7 blends towards a ninth key, so the table needs nine
    // rows of 24 bytes.
    const std::uint32_t n = t & 15, i = (t & 127) >> 4;
    const std::uint32_t a = keyframes + 24 * i, b = a + 24, values = cb.t_copy();
    for (std::uint32_t j = 0; j < 24; j += 4) {
        const float aj = fget(rdram, a + j);
        float v = aj;
        // On a key frame the stored value is used as it is, with no arithmetic.
        if (n != 0) {
            const float dj = float(double(fget(rdram, b + j) - aj) * 0.0625);
            v = dj * float(n) + aj;
        }
        fset(rdram, values + j, v);
    }
    // The first three blended floats are the translation and the next three the angles.
    cb.place(rdram, ctx, values, values + 12, o + o_scale);
    cb.colour(rdram, 0, 0, 0, 120);
}

KRAVEL_FUNC(func_8000C1EC) {
    const std::uint32_t o = arg(ctx, 0), e = arg(ctx, 1), t = mem_w(rdram, arg(ctx, 2));
    Frame frame(ctx, 0xD8);
    // Three 64-byte matrices fill the frame: the translation, the rotation and their product.
    const std::uint32_t tm = frame.local(0), rm = frame.local(0x40), m = frame.local(0x80);
    const float angle = float((double(float(t % 400)) * dget(rdram, 0x800953A8)) / 400.0);
    const float u = float(double(float(t % 300)) / dget(rdram, 0x800953B0));
    const float x = fget(rdram, 0x800953B8) * u;
    std::int32_t i = kravel::trunc_w(x);
    if (i < 0) {
        i = -1;
        loop_poll(rdram, ctx);
    }
    // A table sine of a 16-bit angle: the upper 12 bits form the index, whose low ten bits select
    // an entry in a quarter wave.
    const std::uint32_t index = (std::uint32_t(i) & 0xFFFF) >> 4;
    // Bit 0x400 reads the quarter backwards and bit 0x800 negates the result: index 0xC05 reads
    // entry 0x3FA with its sign changed.
    const std::uint32_t at = (index & 0x400) ? 0x3FF - (index & 0x3FF) : (index & 0x3FF);
    std::int32_t s = std::int16_t(mem_h(rdram, sine_table + 2 * at));
    if (index & 0x800) s = -s;
    const float dz = float((dget(rdram, 0x800953C0) * double(s)) / dget(rdram, 0x800953C8));
    call_at(rdram, ctx, guMtxIdentF, tm);
    // The translation sits in the matrix's fourth row, from 0x30. The identity call writes the
    // whole matrix, so it has to come before these stores.
    fset(rdram, tm + 0x30, fget(rdram, e + e_position));
    fset(rdram, tm + 0x34, fget(rdram, e + e_position + 4));
    fset(rdram, tm + 0x38, fget(rdram, e + e_position + 8) + dz);
    // The z component of the axis is the fifth argument of guRotateF and goes on the stack. With x
    // and y zero the rotation is about z.
    frame.set_stack_arg(rdram, 0x10, bits_of(1.0f));
    call_at(rdram, ctx, guRotateF, rm, bits_of(angle), bits_of(0.0f), bits_of(0.0f));
    call_at(rdram, ctx, mtxf_mul, rm, tm, m);
    flags(rdram, o) |= 2;
    call_at(rdram, ctx, fn::mtxf_copy, m, o + o_matrix);
}

KRAVEL_FUNC(func_8000C6B4) { spinning_light(rdram, ctx, arg(ctx, 3)); }

KRAVEL_FUNC(func_8000C4AC) {
    Frame frame(ctx, 0x18);
    // Adds the fourth argument, the variant: 0 here, and 1 in func_8000C4CC, which turns the other
    // way and is one colour ahead.
    call(rdram, ctx, func_8000C6B4, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), 0);
}

KRAVEL_FUNC(func_8000C4CC) {
    Frame frame(ctx, 0x18);
    call(rdram, ctx, func_8000C6B4, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), 1);
}

KRAVEL_FUNC(func_8000C9DC) { flickering_light(rdram, ctx, arg(ctx, 3)); }

KRAVEL_FUNC(func_8000C9BC) {
    Frame frame(ctx, 0x18);
    // Variant 0 gives the rising angle and the blue light; func_8000CCD0 passes 1 for the falling
    // angle and the red one.
    call(rdram, ctx, func_8000C9DC, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), 0);
}

KRAVEL_FUNC(func_8000CCD0) {
    Frame frame(ctx, 0x18);
    call(rdram, ctx, func_8000C9DC, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), 1);
}
