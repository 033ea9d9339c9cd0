// Trigonometry: single-precision sine, cosine and square root, and the fixed-point sine and
// cosine of a 16-bit angle. Polynomial coefficients, reduction constants and the quarter-wave
// table are the game's read-only data in RDRAM.
#include <cmath>

#include "sdk/sdk.h"

using namespace kravel;
using namespace kravel::translated;

namespace {

// Constants of sinf and cosf (each table base is followed by P1..P4, then RPI, PIHI, PILO).
constexpr std::uint32_t sinf_table = 0x80098960;
constexpr std::uint32_t sinf_large = 0x800989A0;
constexpr std::uint32_t cosf_table = 0x80098CC0;
constexpr std::uint32_t cosf_large = 0x80098D00;
constexpr std::uint32_t trig_nan = 0x80098D90;
constexpr std::uint32_t sins_table = 0x80092E70;

struct Reduction {
    double p1, p2, p3, p4, rpi, pihi, pilo;
};

Reduction constants(std::uint8_t* rdram, std::uint32_t table) {
    return {load_double(rdram, table + 0x08), load_double(rdram, table + 0x10), load_double(rdram, table + 0x18),
            load_double(rdram, table + 0x20), load_double(rdram, table + 0x28), load_double(rdram, table + 0x30),
            load_double(rdram, table + 0x38)};
}

// The exponent bits and the top mantissa bit, without the sign.
std::uint32_t exponent_key(std::uint32_t bits) { return (bits >> 22) & 0x1FF; }

double polynomial(const Reduction& k, double d) {
    const double xsq = d * d;
    const double poly = ((k.p4 * xsq + k.p3) * xsq + k.p2) * xsq + k.p1;
    return d + (xsq * d) * poly;
}

// Halves round away from zero.
std::int32_t round_away(double dn) { return dn >= 0.0 ? trunc_w(dn + 0.5) : trunc_w(dn - 0.5); }

// The argument as the functions see it: stored to the caller's a0 home slot and read back.
std::uint32_t argument_bits(std::uint8_t* rdram, kravel_context* ctx) {
    mem_w(rdram, home_slot(ctx, 0)) = ctx->f12.u32l;
    return mem_w(rdram, home_slot(ctx, 0));
}

std::int32_t sine_table_value(std::uint8_t* rdram, std::uint32_t angle) {
    const std::uint32_t i = (angle & 0xFFFF) >> 4;
    const std::uint32_t e = i & 0x3FF;
    std::int16_t v = std::int16_t(mem_h(rdram, sins_table + 2 * ((i & 0x400) ? 0x3FF - e : e)));
    if (i & 0x800) v = std::int16_t(-v);
    return v;
}

} // namespace

namespace n64 {

// f12 x; f0 sin x.
KRAVEL_FUNC_CXX(sinf) {
    const std::uint32_t xb = argument_bits(rdram, ctx);
    const float x = float_of(xb);
    const std::uint32_t m = exponent_key(xb);
    if (m < 230) {
        ctx->f0.u32l = xb;
        return;
    }
    const Reduction k = constants(rdram, sinf_table);
    if (m < 255) {
        ret_f(ctx, float(polynomial(k, double(x))));
        return;
    }
    if (m < 310) {
        double d = double(x);
        const std::int32_t n = round_away(d * k.rpi);
        const double dn = double(n);
        d = (d - dn * k.pihi) - dn * k.pilo;
        const float r = float(polynomial(k, d));
        ret_f(ctx, (n & 1) ? -r : r);
        return;
    }
    ctx->f0.u32l = mem_w(rdram, std::isnan(x) ? trig_nan : sinf_large);
}

// f12 x; f0 cos x.
KRAVEL_FUNC_CXX(cosf) {
    const std::uint32_t xb = argument_bits(rdram, ctx);
    const float x = float_of(xb);
    if (exponent_key(xb) >= 310) {
        ctx->f0.u32l = mem_w(rdram, std::isnan(x) ? trig_nan : cosf_large);
        return;
    }
    const Reduction k = constants(rdram, cosf_table);
    const float a = x > 0.0f ? x : -x;
    double d = double(a);
    const std::int32_t n = round_away(d * k.rpi + 0.5);
    const double dn = double(n) - 0.5;
    d = (d - dn * k.pihi) - dn * k.pilo;
    const float r = float(polynomial(k, d));
    ret_f(ctx, (n & 1) ? -r : r);
}

// f12 x; f0 the correctly rounded square root (NaN for negative x).
KRAVEL_FUNC_CXX(sqrtf) {
    (void)rdram;
    ret_f(ctx, std::sqrt(f12(ctx)));
}

} // namespace n64

// a0 angle (65536 units per turn); v0 sine x 32767.
KRAVEL_FUNC(sins) {
    mem_w(rdram, home_slot(ctx, 0)) = arg(ctx, 0);
    ret(ctx, sine_table_value(rdram, arg(ctx, 0)));
}

// a0 angle; v0 sins(angle + 0x4000).
KRAVEL_FUNC(coss) {
    Frame frame(ctx, 24);
    ret(ctx, call(rdram, ctx, sins, arg(ctx, 0) + 0x4000));
}
