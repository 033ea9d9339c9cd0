// Course one's light animation: three light sets of the view settings rewritten every frame, one
// from the course's light table and two whose directions swing and turn with the race frame.
#include "common/convert.h"
#include "system/camera_common.h"
#include "system/course_objects.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_w;
using namespace kravel::system::camera;

namespace {

constexpr std::uint32_t light_sets = 0x8019DF00, course_light_table = 0x8008B3C8, sins_at = 0x8006B6E0;
// Five byte triples: in the two animated sets those at 0, 3 and 9 are constant colours, and those
// at 6 and 12 are signed direction components.
constexpr std::uint32_t light_size = 15;

// Keeps the low byte of the truncated value, so a negative component survives as two's complement:
// -63.5 gives -63, stored as 0xC1.
std::uint8_t low(double v) { return std::uint8_t(kravel::trunc_w(v)); }

// The fixed-point cosine of a 16-bit angle.
std::int32_t cosine(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t angle) {
    // Adding a quarter turn, 0x4000, makes the sine a cosine; the mask wraps an angle of 0xF000
    // round to 0x3000.
    return call_at(rdram, ctx, sins_at, (angle + 0x4000) & 0xFFFF);
}

// A swing between two values: 0.5 (1 + cos) of the way from `far` to `near`.
float swing(std::uint8_t* rdram, kravel_context* ctx, float scale, float fraction, float near, float far) {
    const std::uint32_t a = trunc_u(double(scale * fraction));
    const std::int32_t c = cosine(rdram, ctx, a & 0xFFFF);
    // The weight is 1 when c equals the divisor and 0 when c is its negative. With near 20 and far
    // 80 the results are 20 and 80, and c = 0 gives 50.
    const float l = float((double(c) / dget(rdram, 0x80095130) + 1.0) * 0.5);
    return l * near + (1.0f - l) * far;
}

void store_set(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t local, std::uint32_t pass) {
    // The pass number goes through light_set_map to find the destination set. The whole record is
    // copied, so the caller can refill the same local bytes for the next pass.
    const std::uint32_t to = light_sets + light_size * mem_w(rdram, addr::light_set_map + 4 * pass);
    for (std::uint32_t i = 0; i < light_size; i++) {
        mem_b(rdram, to + i) = mem_b(rdram, local + i);
        loop_poll(rdram, ctx);
    }
}

void put(std::uint8_t* rdram, std::uint32_t at, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    mem_b(rdram, at) = a;
    mem_b(rdram, at + 1) = b;
    mem_b(rdram, at + 2) = c;
}

} // namespace

KRAVEL_FUNC(func_80006888) {
    Frame frame(ctx, 0x40);
    const std::uint32_t rec = frame.local(0);
    const std::uint32_t t = mem_w(rdram, addr::race_state);
    // Two phases that climb from 0 to just below 1: t = 100 gives 0.25 and about 0.667. Together
    // they repeat after 240 frames.
    const float f80 = float(double(t % 80) / 80.0), f60 = float(double(t % 60) / 60.0);

    const std::uint32_t table = course_light_table + 28 * std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, addr::course))));
    for (std::uint32_t i = 0; i < 9; i++) {
        mem_b(rdram, rec + i) = mem_b(rdram, table + i);
        loop_poll(rdram, ctx);
    }
    // The table row supplies the first nine bytes; clearing the other six leaves the second light
    // black.
    for (std::uint32_t i = 9; i < light_size; i++) mem_b(rdram, rec + i) = 0;
    store_set(rdram, ctx, rec, 0);

    const float w = swing(rdram, ctx, fget(rdram, 0x80095140), f80, 20.0f, 80.0f);
    const float ang = float(dget(rdram, 0x80095148) * double(w));
    const float s = call_float(rdram, ctx, fn::sinf, ang);
    const float c = call_float(rdram, ctx, fn::cosf, ang);
    const float p = 127.0f * c, q = 127.0f * s;
    const float j = swing(rdram, ctx, fget(rdram, 0x80095158), f60, 300.0f, 360.0f);
    const float ang2 = float(dget(rdram, 0x80095160) * double(j));
    const float s2 = call_float(rdram, ctx, fn::sinf, ang2);
    const float c2 = call_float(rdram, ctx, fn::cosf, ang2);
    put(rdram, rec, 150, 150, 150);
    put(rdram, rec + 3, 50, 178, 255);
    put(rdram, rec + 6, low(-0.5f * p), low(q), low(dget(rdram, 0x80095150) * double(p)));
    put(rdram, rec + 9, 13, 66, 84);
    // A zero y keeps this direction in the xz plane, while the first light's direction also moves
    // in y through q.
    put(rdram, rec + 12, low(dget(rdram, 0x80095168) * double(s2)), 0, low(dget(rdram, 0x80095170) * double(c2)));
    store_set(rdram, ctx, rec, 1);

    const float ang_a = float(dget(rdram, 0x80095178) * double(f60));
    const float ang_b = float(dget(rdram, 0x80095180) * double(f80));
    const double k = dget(rdram, 0x80095138);
    const float sa = call_float(rdram, ctx, fn::sinf, ang_a);
    const float ca = call_float(rdram, ctx, fn::cosf, ang_a);
    const float sb = call_float(rdram, ctx, fn::sinf, ang_b);
    const float cb = call_float(rdram, ctx, fn::cosf, ang_b);
    put(rdram, rec, 100, 100, 100);
    put(rdram, rec + 3, 50, 178, 255);
    // With y fixed at 63, sine and cosine carry the two directions round the y axis, this one on
    // the 60-frame phase and the other on the 80-frame one.
    put(rdram, rec + 6, low(k * double(sa)), 63, low(k * double(ca)));
    put(rdram, rec + 9, 50, 178, 255);
    put(rdram, rec + 12, low(k * double(sb)), 63, low(k * double(cb)));
    store_set(rdram, ctx, rec, 2);
}
