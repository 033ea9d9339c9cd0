// The game's own float-matrix routines beside the SDK's: a raw copy, a product that may write over
// its inputs, the six three-angle rotation builders (one per axis order) and the rotation about an
// arbitrary axis, each with a twin that delivers the fixed-point matrix the display list loads.
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_w;

namespace {

namespace sdk {
// Addresses of SDK routines in the emulated program. They are called through the emulated
// registers, so the sines and cosines are those of that program, not of the host's maths library.
constexpr std::uint32_t sinf = 0x80066D50, cosf = 0x8006AC80, guMtxIdentF = 0x8006C330, guMtxF2L = 0x8006C230;
}

// The angle scale factors of the builders (game data, read at every call).
constexpr std::uint32_t scale_xyz = 0x8008CDD0, scale_xzy = 0x8008CDE0, scale_yxz = 0x8008CDF0,
                        scale_yzx = 0x8008CE00, scale_zxy = 0x8008CE10, scale_zyx = 0x8008CE20,
                        scale_axis = 0x8008CE30;

// The argument goes in through f12 and the result comes back in f0, so both registers change with
// each call.
float trig(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t f, float x) {
    set_f12(ctx, x);
    get_function(f)(rdram, ctx);
    return ctx->f0.fl;
}

struct Trig {
    float sx, cx, sy, cy, sz, cz;
};

using Block = float[9];

// The rotation blocks, each in its own single-precision order.
void block_xyz(const Trig& t, Block m) {
    // The nine values are the upper 3x3 block, row by row, for row vectors: x turns first, then y,
    // then z. A quarter turn about z alone gives rows (0, 1, 0) and (-1, 0, 0). The parentheses in
    // all six blocks fix the rounding order, so simplifying them changes low bits.
    const auto [sx, cx, sy, cy, sz, cz] = t;
    m[0] = cz * cy, m[1] = cy * sz, m[2] = -sy;
    m[3] = (sx * sy) * cz - cx * sz, m[4] = (sx * sy) * sz + cz * cx, m[5] = sx * cy;
    m[6] = sx * sz + (cx * sy) * cz, m[7] = (cx * sy) * sz - cz * sx, m[8] = cx * cy;
}
void block_xzy(const Trig& t, Block m) {
    // x turns first, then z, then y. The middle axis leaves its bare sine in one cell, here sz in
    // m[1], which is a quick check on the order of a block.
    const auto [sx, cx, sy, cy, sz, cz] = t;
    m[0] = cy * cz, m[1] = sz, m[2] = (-sy) * cz;
    m[3] = sx * sy + ((-cx) * cy) * sz, m[4] = cx * cz, m[5] = (cx * sy) * sz + sx * cy;
    m[6] = (sx * cy) * sz + cx * sy, m[7] = (-sx) * cz, m[8] = cx * cy + ((-sx) * sy) * sz;
}
void block_yxz(const Trig& t, Block m) {
    // y, then x, then z; the bare sine is sx in m[5].
    const auto [sx, cx, sy, cy, sz, cz] = t;
    m[0] = cz * cy - (sx * sz) * sy, m[1] = cy * sz + (cz * sx) * sy, m[2] = (-cx) * sy;
    m[3] = (-sz) * cx, m[4] = cx * cz, m[5] = sx;
    m[6] = cz * sy + (sx * sz) * cy, m[7] = sz * sy - (cz * sx) * cy, m[8] = cx * cy;
}
void block_yzx(const Trig& t, Block m) {
    // y, then z, then x; the bare sine is -sz in m[3].
    const auto [sx, cx, sy, cy, sz, cz] = t;
    m[0] = cy * cz, m[1] = sy * sx + (sz * cx) * cy, m[2] = (sx * sz) * cy - cx * sy;
    m[3] = -sz, m[4] = cx * cz, m[5] = cz * sx;
    m[6] = cz * sy, m[7] = (sz * cx) * sy - sx * cy, m[8] = (sx * sz) * sy + cx * cy;
}
void block_zxy(const Trig& t, Block m) {
    // z, then x, then y; the bare sine is -sx in m[7].
    const auto [sx, cx, sy, cy, sz, cz] = t;
    m[0] = cy * cz + sy * (sx * sz), m[1] = cx * sz, m[2] = (sx * sz) * cy - cz * sy;
    m[3] = (cz * sx) * sy - sz * cy, m[4] = cz * cx, m[5] = cy * (cz * sx) + sz * sy;
    m[6] = sy * cx, m[7] = -sx, m[8] = cx * cy;
}
void block_zyx(const Trig& t, Block m) {
    // z, then y, then x; the bare sine is sy in m[6].
    const auto [sx, cx, sy, cy, sz, cz] = t;
    m[0] = cz * cy, m[1] = (sx * sy) * cz + cx * sz, m[2] = sx * sz - (cx * sy) * cz;
    m[3] = (-cy) * sz, m[4] = cx * cz - (sx * sy) * sz, m[5] = sx * cz + (cx * sy) * sz;
    m[6] = sy, m[7] = (-sx) * cy, m[8] = cy * cx;
}

// a0 destination, a1..a3 the angles: scale, sines and cosines, identity, then the block.
void build_euler(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t scale, void (*block)(const Trig&, Block)) {
    Frame frame(ctx, 0x28);
    // The destination and angles are taken out of the registers before the calls below, which pass
    // their own arguments through the same context.
    const std::uint32_t dst = arg(ctx, 0);
    const float k = load_float(rdram, scale);
    const float x = arg_f(ctx, 1) * k, y = arg_f(ctx, 2) * k, z = arg_f(ctx, 3) * k;
    Trig t;
    t.sx = trig(rdram, ctx, sdk::sinf, x);
    t.cx = trig(rdram, ctx, sdk::cosf, x);
    t.sy = trig(rdram, ctx, sdk::sinf, y);
    t.cy = trig(rdram, ctx, sdk::cosf, y);
    t.sz = trig(rdram, ctx, sdk::sinf, z);
    t.cz = trig(rdram, ctx, sdk::cosf, z);
    // Must come before the block is stored, since it would overwrite it. It supplies the fourth
    // row and column, so a translation held in the destination is lost.
    call_at(rdram, ctx, sdk::guMtxIdentF, dst);
    Block m;
    block(t, m);
    for (std::uint32_t r = 0; r < 3; r++) {
        // Rows are 16 bytes apart and columns 4, so row 2, column 1 is at offset 36.
        for (std::uint32_t c = 0; c < 3; c++) store_float(rdram, dst + 16 * r + 4 * c, m[3 * r + c]);
    }
}

// A fixed-point twin: the float builder into a matrix of this frame, then guMtxF2L into a0.
void build_fixed(std::uint8_t* rdram, kravel_context* ctx, kravel_func builder, bool stacked_fifth) {
    const std::uint32_t dst = arg(ctx, 0), a1 = arg(ctx, 1), a2 = arg(ctx, 2), a3 = arg(ctx, 3);
    // Read before the frame is opened: the offset is relative to the caller's stack pointer, which
    // the new frame moves.
    const std::uint32_t fifth = stacked_fifth ? stack_arg(rdram, ctx, 0x10) : 0;
    Frame frame(ctx, 0x60);
    const std::uint32_t matrix = frame.local(0);
    // The builder looks for its fifth argument at the same offset from the stack pointer it is
    // called with, so the value has to be copied into this frame.
    if (stacked_fifth) frame.set_stack_arg(rdram, 0x10, fifth);
    // The float matrix goes to the local buffer, so the destination is written only by the
    // conversion that follows.
    call(rdram, ctx, builder, matrix, a1, a2, a3);
    call_at(rdram, ctx, sdk::guMtxF2L, matrix, dst);
}

} // namespace

// Takes the source first and the destination second. Words are moved without conversion, so any
// 64-byte matrix, float or fixed-point, arrives bit for bit.
KRAVEL_FUNC(mtxf_copy) {
    const std::uint32_t src = arg(ctx, 0), dst = arg(ctx, 1);
    for (std::uint32_t i = 0; i < 64; i += 4) mem_w(rdram, dst + i) = mem_w(rdram, src + i);
}

KRAVEL_FUNC(mtxf_mul) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1), dst = arg(ctx, 2);
    const auto A = [&](std::uint32_t i, std::uint32_t j) { return load_float(rdram, a + 16 * i + 4 * j); };
    const auto B = [&](std::uint32_t i, std::uint32_t j) { return load_float(rdram, b + 16 * i + 4 * j); };
    // The whole product is collected here before anything is stored, which is what lets dst be the
    // same matrix as a or b.
    float temp[16];
    for (std::uint32_t i = 0; i < 4; i++) {
        for (std::uint32_t j = 0; j < 4; j++) {
            // Row i of a times column j of b. With row vectors, the transform in a therefore
            // applies before the one in b.
            temp[4 * i + j] = ((A(i, 0) * B(0, j) + A(i, 1) * B(1, j)) + A(i, 2) * B(2, j)) + A(i, 3) * B(3, j);
        }
    }
    for (std::uint32_t i = 0; i < 16; i++) store_float(rdram, dst + 4 * i, temp[i]);
}

// In all six builders the angles arrive in the order x, y, z; only the order in which they are
// applied differs. Each scale address must stay paired with its own block.
KRAVEL_FUNC(func_80024840) { build_euler(rdram, ctx, scale_xyz, block_xyz); }
KRAVEL_FUNC(func_800249D0) { build_euler(rdram, ctx, scale_xzy, block_xzy); }
KRAVEL_FUNC(func_80024B60) { build_euler(rdram, ctx, scale_yxz, block_yxz); }
KRAVEL_FUNC(func_80024CE0) { build_euler(rdram, ctx, scale_yzx, block_yzx); }
KRAVEL_FUNC(func_80024E60) { build_euler(rdram, ctx, scale_zxy, block_zxy); }
KRAVEL_FUNC(func_80024FE0) { build_euler(rdram, ctx, scale_zyx, block_zyx); }

// The fixed-point twins take the same arguments as their float builders. The last parameter is
// false because destination and three angles fit in the four argument registers.
KRAVEL_FUNC(func_80024988) { build_fixed(rdram, ctx, func_80024840, false); }
KRAVEL_FUNC(func_80024B18) { build_fixed(rdram, ctx, func_800249D0, false); }
KRAVEL_FUNC(func_80024C9C) { build_fixed(rdram, ctx, func_80024B60, false); }
KRAVEL_FUNC(func_80024E14) { build_fixed(rdram, ctx, func_80024CE0, false); }
KRAVEL_FUNC(func_80024F94) { build_fixed(rdram, ctx, func_80024E60, false); }
KRAVEL_FUNC(func_80025120) { build_fixed(rdram, ctx, func_80024FE0, false); }

// Builds the whole matrix from the axis-angle formula. The axis is used as given, so the caller
// must pass one of unit length; otherwise the result also scales and skews. For axis (0, 0, 1) and
// a quarter turn the first two rows are (0, 1, 0) and (-1, 0, 0), as in block_xyz.
KRAVEL_FUNC(mtxf_rotate_axis) {
    const std::uint32_t dst = arg(ctx, 0);
    const float angle = arg_f(ctx, 1), x = arg_f(ctx, 2), y = arg_f(ctx, 3), z = stack_arg_f(rdram, ctx, 0x10);
    Frame frame(ctx, 0x28);
    const float theta = angle * load_float(rdram, scale_axis);
    const float s = trig(rdram, ctx, sdk::sinf, theta);
    const float c = trig(rdram, ctx, sdk::cosf, theta);
    const float t = 1.0f - c;
    const float m[16] = {
        (1.0f - x * x) * c + x * x, z * s + t * (x * y),        t * (z * x) - y * s,        0.0f,
        t * (x * y) - z * s,        (1.0f - y * y) * c + y * y, x * s + (z * y) * t,        0.0f,
        t * (z * x) + y * s,        (z * y) * t - x * s,        (1.0f - z * z) * c + z * z, 0.0f,
        0.0f,                       0.0f,                       0.0f,                       1.0f};
    // All 16 cells are stored, so unlike build_euler this needs no identity first.
    for (std::uint32_t i = 0; i < 16; i++) store_float(rdram, dst + 4 * i, m[i]);
}

// True because the axis z is the fifth argument and lies on the stack; without forwarding it the
// builder would read whatever this frame holds there.
KRAVEL_FUNC(func_800252D0) { build_fixed(rdram, ctx, mtxf_rotate_axis, true); }
