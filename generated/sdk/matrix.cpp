// Matrix and vector utilities: 4x4 single-precision matrices (MtxF, row-major, row vectors
// multiplied from the left) and the console's fixed-point matrix (Mtx: 16 integer halves, then
// 16 fraction halves). Every step is rounded to single precision unless it says double.
#include <cmath>

#include "sdk/sdk.h"

using namespace kravel;
using namespace kravel::translated;

namespace {

constexpr std::uint32_t rotate_factor_rom = 0x80098D10;   // float: degrees to radians
constexpr std::uint32_t rotate_factor = 0x801AAC20;       // the copy guRotateF works with
constexpr std::uint32_t perspective_factor = 0x80098D20;  // double: degrees to radians

std::uint32_t element(std::uint32_t mf, int i, int j) { return mf + 4 * std::uint32_t(4 * i + j); }
float get(std::uint8_t* rdram, std::uint32_t mf, int i, int j) { return load_float(rdram, element(mf, i, j)); }
void put(std::uint8_t* rdram, std::uint32_t mf, int i, int j, float v) { store_float(rdram, element(mf, i, j), v); }

void identity(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t mf) { call(rdram, ctx, guMtxIdentF, mf); }

// The fixed-point versions: the float matrix in a frame temporary, then guMtxF2L into a0.
class FixedPointResult {
public:
    FixedPointResult(kravel_context* ctx, std::uint32_t frame_size, std::uint32_t temporary)
        : m_(arg(ctx, 0)), frame_(ctx, frame_size), temporary_(frame_.at(temporary)) {}
    std::uint32_t temporary() const { return temporary_; }
    const Frame& frame() const { return frame_; }
    void convert(std::uint8_t* rdram, kravel_context* ctx) const { call(rdram, ctx, guMtxF2L, temporary_, m_); }

private:
    std::uint32_t m_;
    Frame frame_;
    std::uint32_t temporary_;
};

} // namespace

// a0 mf.
KRAVEL_FUNC(guMtxIdentF) {
    const std::uint32_t mf = arg(ctx, 0);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) put(rdram, mf, i, j, i == j ? 1.0f : 0.0f);
    }
}

// a0 mf, a1-a3 x, y, z.
KRAVEL_FUNC(guScaleF) {
    const std::uint32_t mf = arg(ctx, 0);
    const float x = arg_f(ctx, 1), y = arg_f(ctx, 2), z = arg_f(ctx, 3);
    Frame frame(ctx, 24);
    identity(rdram, ctx, mf);
    put(rdram, mf, 0, 0, x);
    put(rdram, mf, 1, 1, y);
    put(rdram, mf, 2, 2, z);
}

// a0 mf, a1-a3 x, y, z.
KRAVEL_FUNC(guTranslateF) {
    const std::uint32_t mf = arg(ctx, 0);
    const float x = arg_f(ctx, 1), y = arg_f(ctx, 2), z = arg_f(ctx, 3);
    Frame frame(ctx, 24);
    identity(rdram, ctx, mf);
    put(rdram, mf, 3, 0, x);
    put(rdram, mf, 3, 1, y);
    put(rdram, mf, 3, 2, z);
}

// a0 mf, a1 angle (degrees), a2 x, a3 y, sp+0x10 z. The normalised axis is left in the caller's
// argument slots sp+0x8 to sp+0x10, the angle in radians in its a1 home slot.
KRAVEL_FUNC(guRotateF) {
    const std::uint32_t mf = arg(ctx, 0);
    const float angle = arg_f(ctx, 1);
    const std::uint32_t axis_x = home_slot(ctx, 2), axis_y = home_slot(ctx, 3), axis_z = sp(ctx) + 0x10;
    mem_w(rdram, axis_x) = arg(ctx, 2);
    mem_w(rdram, axis_y) = arg(ctx, 3);
    mem_w(rdram, rotate_factor) = mem_w(rdram, rotate_factor_rom);
    const float factor = load_float(rdram, rotate_factor);
    const std::uint32_t angle_slot = home_slot(ctx, 1);

    Frame frame(ctx, 48);
    call(rdram, ctx, guNormalize, axis_x, axis_y, axis_z);
    const float x = load_float(rdram, axis_x), y = load_float(rdram, axis_y), z = load_float(rdram, axis_z);
    const float t = factor * angle;
    store_float(rdram, angle_slot, t);
    const float s = call_f(rdram, ctx, n64::sinf, t);
    const float c = call_f(rdram, ctx, n64::cosf, t);

    const float k = 1.0f - c;
    const float xy = (x * y) * k;
    const float yz = (y * z) * k;
    const float zx = (z * x) * k;
    identity(rdram, ctx, mf);
    put(rdram, mf, 0, 0, c * (1.0f - x * x) + x * x);
    put(rdram, mf, 1, 1, c * (1.0f - y * y) + y * y);
    put(rdram, mf, 2, 2, c * (1.0f - z * z) + z * z);
    put(rdram, mf, 0, 1, xy + z * s);
    put(rdram, mf, 1, 0, xy - z * s);
    put(rdram, mf, 0, 2, zx - y * s);
    put(rdram, mf, 2, 0, zx + y * s);
    put(rdram, mf, 1, 2, yz + x * s);
    put(rdram, mf, 2, 1, yz - x * s);
}

// a0 mf, a1 address of the u16 normaliser (0: none), a2 fovy (degrees), a3 aspect,
// sp+0x10 near, sp+0x14 far, sp+0x18 scale.
KRAVEL_FUNC(guPerspectiveF) {
    const std::uint32_t mf = arg(ctx, 0);
    const std::uint32_t normaliser = arg(ctx, 1);
    const float fovy = arg_f(ctx, 2), aspect = arg_f(ctx, 3);
    const float near = stack_arg_f(rdram, ctx, 0x10), far = stack_arg_f(rdram, ctx, 0x14);
    const float scale = stack_arg_f(rdram, ctx, 0x18);

    Frame frame(ctx, 56);
    identity(rdram, ctx, mf);
    const float h = float(load_double(rdram, perspective_factor) * double(fovy)) / 2.0f;
    const float c = call_f(rdram, ctx, n64::cosf, h);
    const float s = call_f(rdram, ctx, n64::sinf, h);
    const float cot = c / s;
    put(rdram, mf, 0, 0, cot / aspect);
    put(rdram, mf, 1, 1, cot);
    put(rdram, mf, 2, 2, (near + far) / (near - far));
    put(rdram, mf, 2, 3, -1.0f);
    put(rdram, mf, 3, 2, ((2.0f * near) * far) / (near - far));
    put(rdram, mf, 3, 3, 0.0f);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) put(rdram, mf, i, j, get(rdram, mf, i, j) * scale);
    }

    if (normaliser != 0) {
        const double n = double(near + far);
        if (n <= 2.0) {
            mem_h(rdram, normaliser) = 0xFFFF;
        } else {
            const double q = 131072.0 / n;
            const std::uint32_t rounding = fcsr_read();
            fcsr_write(1);
            std::int32_t v = cvt_w(q);
            fcsr_write(rounding);
            if (v < 0) v = -1;   // negative, or invalid (NaN): 0x80000000
            mem_h(rdram, normaliser) = std::uint16_t(v);
            if (mem_h(rdram, normaliser) == 0) {
                mem_h(rdram, normaliser) = 0;
                mem_h(rdram, normaliser) = 1;
            }
        }
    }
}

// a0 mf, a1-a3 eye, sp+0x10 to sp+0x18 the point looked at, sp+0x1C to sp+0x24 up (the new up
// vector is written back there).
KRAVEL_FUNC(guLookAtF) {
    const std::uint32_t mf = arg(ctx, 0);
    const float ex = arg_f(ctx, 1), ey = arg_f(ctx, 2), ez = arg_f(ctx, 3);
    const float ax = stack_arg_f(rdram, ctx, 0x10), ay = stack_arg_f(rdram, ctx, 0x14), az = stack_arg_f(rdram, ctx, 0x18);
    const std::uint32_t up = sp(ctx) + 0x1C;
    const float ux = load_float(rdram, up), uy = load_float(rdram, up + 4), uz = load_float(rdram, up + 8);

    Frame frame(ctx, 24);
    identity(rdram, ctx, mf);

    float lx = ax - ex, ly = ay - ey, lz = az - ez;
    float f = float(-1.0 / double(std::sqrt((lx * lx + ly * ly) + lz * lz)));
    lx = lx * f;
    ly = ly * f;
    lz = lz * f;

    float rx = uy * lz - uz * ly, ry = uz * lx - ux * lz, rz = ux * ly - uy * lx;
    f = float(1.0 / double(std::sqrt((rx * rx + ry * ry) + rz * rz)));
    rx = rx * f;
    ry = ry * f;
    rz = rz * f;

    float vx = ly * rz - lz * ry, vy = lz * rx - lx * rz, vz = lx * ry - ly * rx;
    f = float(1.0 / double(std::sqrt((vx * vx + vy * vy) + vz * vz)));
    vx = vx * f;
    vy = vy * f;
    vz = vz * f;
    store_float(rdram, up, vx);
    store_float(rdram, up + 4, vy);
    store_float(rdram, up + 8, vz);

    put(rdram, mf, 0, 0, rx);
    put(rdram, mf, 1, 0, ry);
    put(rdram, mf, 2, 0, rz);
    put(rdram, mf, 3, 0, -((ex * rx + ey * ry) + ez * rz));
    put(rdram, mf, 0, 1, vx);
    put(rdram, mf, 1, 1, vy);
    put(rdram, mf, 2, 1, vz);
    put(rdram, mf, 3, 1, -((ex * vx + ey * vy) + ez * vz));
    put(rdram, mf, 0, 2, lx);
    put(rdram, mf, 1, 2, ly);
    put(rdram, mf, 2, 2, lz);
    put(rdram, mf, 3, 2, -((ex * lx + ey * ly) + ez * lz));
    put(rdram, mf, 0, 3, 0.0f);
    put(rdram, mf, 1, 3, 0.0f);
    put(rdram, mf, 2, 3, 0.0f);
    put(rdram, mf, 3, 3, 1.0f);
}

// a0 mf, a1 nf, a2 res = mf x nf; res may be mf or nf (the product is built in a temporary).
KRAVEL_FUNC(guMtxCatF) {
    const std::uint32_t mf = arg(ctx, 0), nf = arg(ctx, 1), res = arg(ctx, 2);
    Frame frame(ctx, 104);
    const std::uint32_t temporary = frame.at(28);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float t = 0.0f;
            for (int k = 0; k < 4; k++) t = t + get(rdram, mf, i, k) * get(rdram, nf, k, j);
            put(rdram, temporary, i, j, t);
        }
    }
    for (std::uint32_t k = 0; k < 16; k++) mem_w(rdram, res + 4 * k) = mem_w(rdram, temporary + 4 * k);
}

// a0 mf, a1-a3 x, y, z, sp+0x10 to sp+0x18 the addresses of the transformed x, y, z.
KRAVEL_FUNC(guMtxXfmF) {
    const std::uint32_t mf = arg(ctx, 0);
    const float x = arg_f(ctx, 1), y = arg_f(ctx, 2), z = arg_f(ctx, 3);
    for (int j = 0; j < 3; j++) {
        const float v = get(rdram, mf, 3, j) + ((x * get(rdram, mf, 0, j) + y * get(rdram, mf, 1, j)) + z * get(rdram, mf, 2, j));
        store_float(rdram, stack_arg(rdram, ctx, 0x10 + 4 * std::uint32_t(j)), v);
    }
}

// a0, a1, a2 the addresses of x, y, z: scaled to unit length in place (no guard against 0).
KRAVEL_FUNC(guNormalize) {
    const std::uint32_t px = arg(ctx, 0), py = arg(ctx, 1), pz = arg(ctx, 2);
    const float x = load_float(rdram, px), y = load_float(rdram, py), z = load_float(rdram, pz);
    const float r = 1.0f / std::sqrt((x * x + y * y) + z * z);
    store_float(rdram, px, x * r);
    store_float(rdram, py, y * r);
    store_float(rdram, pz, z * r);
}

// a0 mf (in), a1 m (out).
KRAVEL_FUNC(guMtxF2L) {
    const std::uint32_t mf = arg(ctx, 0), m = arg(ctx, 1);
    for (std::uint32_t k = 0; k < 8; k++) {
        const std::uint32_t a = std::uint32_t(trunc_w(load_float(rdram, mf + 8 * k) * 65536.0f));
        const std::uint32_t b = std::uint32_t(trunc_w(load_float(rdram, mf + 8 * k + 4) * 65536.0f));
        mem_w(rdram, m + 4 * k) = (a & 0xFFFF0000) | (b >> 16);
        mem_w(rdram, m + 32 + 4 * k) = (a << 16) | (b & 0xFFFF);
    }
}

// a0 mf (out), a1 m (in).
KRAVEL_FUNC(guMtxL2F) {
    const std::uint32_t mf = arg(ctx, 0), m = arg(ctx, 1);
    Frame frame(ctx, 16);
    for (std::uint32_t k = 0; k < 16; k++) {
        mem_w(rdram, frame.at(0)) = mem_h(rdram, m + 2 * k);
        mem_w(rdram, frame.at(4)) = mem_h(rdram, m + 32 + 2 * k);
        const std::int32_t q = std::int32_t(mem_w(rdram, frame.at(0)) << 16 | mem_w(rdram, frame.at(4)));
        store_float(rdram, mf + 4 * k, float(q) * float_of(0x37800000));
    }
}

// a0 m.
KRAVEL_FUNC(guMtxIdent) {
    const FixedPointResult result(ctx, 88, 24);
    call(rdram, ctx, guMtxIdentF, result.temporary());
    result.convert(rdram, ctx);
}

// a0 m, a1-a3 x, y, z.
KRAVEL_FUNC(guScale) {
    const std::uint32_t x = arg(ctx, 1), y = arg(ctx, 2), z = arg(ctx, 3);
    const FixedPointResult result(ctx, 88, 24);
    call(rdram, ctx, guScaleF, result.temporary(), x, y, z);
    result.convert(rdram, ctx);
}

// a0 m, a1-a3 x, y, z.
KRAVEL_FUNC(guTranslate) {
    const float x = arg_f(ctx, 1), y = arg_f(ctx, 2), z = arg_f(ctx, 3);
    const FixedPointResult result(ctx, 104, 40);
    const std::uint32_t mf = result.temporary();
    call(rdram, ctx, guMtxIdentF, mf);
    put(rdram, mf, 3, 0, x);
    put(rdram, mf, 3, 1, y);
    put(rdram, mf, 3, 2, z);
    put(rdram, mf, 3, 3, 1.0f);
    result.convert(rdram, ctx);
}

// a0 m, a1 angle, a2 x, a3 y, sp+0x10 z.
KRAVEL_FUNC(guRotate) {
    const std::uint32_t angle = arg(ctx, 1), x = arg(ctx, 2), y = arg(ctx, 3);
    const std::uint32_t z = stack_arg(rdram, ctx, 0x10);
    const FixedPointResult result(ctx, 96, 32);
    result.frame().set_stack_arg(rdram, 0x10, z);
    call(rdram, ctx, guRotateF, result.temporary(), angle, x, y);
    result.convert(rdram, ctx);
}

// a0 m, a1 normaliser address, a2 fovy, a3 aspect, sp+0x10 near, sp+0x14 far, sp+0x18 scale.
KRAVEL_FUNC(guPerspective) {
    const std::uint32_t normaliser = arg(ctx, 1), fovy = arg(ctx, 2), aspect = arg(ctx, 3);
    const std::uint32_t stacked[3] = {stack_arg(rdram, ctx, 0x10), stack_arg(rdram, ctx, 0x14),
                                      stack_arg(rdram, ctx, 0x18)};
    const FixedPointResult result(ctx, 104, 40);
    for (std::uint32_t i = 0; i < 3; i++) result.frame().set_stack_arg(rdram, 0x10 + 4 * i, stacked[i]);
    call(rdram, ctx, guPerspectiveF, result.temporary(), normaliser, fovy, aspect);
    result.convert(rdram, ctx);
}

// a0 m, a1-a3 eye, sp+0x10 to sp+0x24 the point looked at and up.
KRAVEL_FUNC(guLookAt) {
    const std::uint32_t ex = arg(ctx, 1), ey = arg(ctx, 2), ez = arg(ctx, 3);
    std::uint32_t stacked[6];
    for (std::uint32_t i = 0; i < 6; i++) stacked[i] = stack_arg(rdram, ctx, 0x10 + 4 * i);
    const FixedPointResult result(ctx, 112, 48);
    for (std::uint32_t i = 0; i < 6; i++) result.frame().set_stack_arg(rdram, 0x10 + 4 * i, stacked[i]);
    call(rdram, ctx, guLookAtF, result.temporary(), ex, ey, ez);
    result.convert(rdram, ctx);
}
