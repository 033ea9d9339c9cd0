// A jointed 3D model lit by two white lights with a 256-colour palette: the light record, the
// surface and palette commands, each part with its matrix from the frame's pool, and an optional
// translucent second pass.
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;

namespace {

namespace sdk {
constexpr std::uint32_t guMtxIdentF = 0x8006C330, guScaleF = 0x8006ABB0, guMtxCatF = 0x8006C0C0, guMtxF2L = 0x8006C230;
}

// The call's working copies of the three cursors.
constexpr std::uint32_t head_copy = 0x8019DCE0, matrix_copy = 0x8019DCE4, light_copy = 0x8019DCE8;
// Game data: the models' parts, palettes and scales.
constexpr std::uint32_t model_parts = 0x80098618, model_palettes = 0x8008F820, part_lists = 0x8008F728,
                        part_records = 0x80098330, second_lists = 0x8008F700;
// Model 0 has its own scale for each pass; the other models share one pair.
constexpr std::uint32_t scale_parts_0 = 0x800971D0, scale_parts = 0x800971D4, scale_second = 0x800971D8,
                        scale_second_0 = 0x800971DC;

// The cursor is stored after each command, so head_copy is current whenever another routine is
// called in between.
void put(std::uint8_t* rdram, std::uint32_t w0, std::uint32_t w1) {
    DisplayList dl(rdram, head_copy);
    dl.put(w0, w1);
    dl.store();
}

// W = translation by three floats (given as their words).
void translation(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t w, const std::uint32_t xyz[3]) {
    // Byte 48 is the start of the fourth row (3 rows of 16 bytes), where a row-vector matrix keeps
    // its translation. The floats are copied as raw words, without conversion.
    call_at(rdram, ctx, sdk::guMtxIdentF, w);
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, w + 48 + 4 * i) = xyz[i];
}

// M = rotation (z, x, y) by the angles at `angles` · translation to `position` · then scaled by k first.
void place(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t m, std::uint32_t w, std::uint32_t angles,
           std::uint32_t position, std::uint32_t k) {
    call(rdram, ctx, func_80024E60, m, mem_w(rdram, angles), mem_w(rdram, angles + 4), mem_w(rdram, angles + 8));
    const std::uint32_t xyz[3] = {mem_w(rdram, position), mem_w(rdram, position + 4), mem_w(rdram, position + 8)};
    translation(rdram, ctx, w, xyz);
    // guMtxCatF builds its product in a temporary, so the destination may also be a source. The
    // scale is multiplied in from the left below, so it acts on the vertices before rotation and
    // translation and leaves the position unscaled.
    call_at(rdram, ctx, sdk::guMtxCatF, m, w, m);
    call_at(rdram, ctx, sdk::guScaleF, w, k, k, k);
    call_at(rdram, ctx, sdk::guMtxCatF, w, m, m);
}

// Hands out the next 64-byte fixed-point matrix. The pool must have room for one per part and one
// more for the second pass: 5 parts with a second pass take 6 x 64 = 384 bytes.
std::uint32_t take_matrix(std::uint8_t* rdram) {
    const std::uint32_t at = mem_w(rdram, matrix_copy);
    mem_w(rdram, matrix_copy) = at + 64;
    return at;
}

} // namespace

// Works on copies of the three cursors and writes them back at the end, so the caller's display
// list, matrix pool and light pool all move on together. The matrices and lights must stay
// untouched until the RCP has run the list, since the commands hold just their addresses.
KRAVEL_FUNC(func_80021B38) {
    const std::uint32_t head = arg(ctx, 0), matrices = arg(ctx, 1), lights = arg(ctx, 2), model = arg(ctx, 3);
    const std::uint32_t position = stack_arg(rdram, ctx, 0x10), angles = stack_arg(rdram, ctx, 0x14);
    const std::uint32_t second_position = stack_arg(rdram, ctx, 0x18);
    const std::uint32_t flags = stack_arg(rdram, ctx, 0x1C) & 0xFFFF, second = stack_arg(rdram, ctx, 0x20) & 0xFF;
    const std::uint32_t variant = stack_arg(rdram, ctx, 0x24) & 0xFF, alpha = stack_arg(rdram, ctx, 0x28) & 0xFF;
    Frame frame(ctx, 0xC0);
    // The twelve stack arguments below fill 0x10 to 0x3F, then come these two 64-byte matrices at
    // 0x40 and 0x80, which end exactly at the frame size 0xC0.
    const std::uint32_t m = frame.at(0x40), w = frame.at(0x80);

    const std::uint32_t first = mem_b(rdram, model_parts + 2 * model), count = mem_b(rdram, model_parts + 2 * model + 1);
    mem_w(rdram, head_copy) = mem_w(rdram, head);
    mem_w(rdram, matrix_copy) = mem_w(rdram, matrices);
    mem_w(rdram, light_copy) = mem_w(rdram, lights);

    const std::uint32_t light = mem_w(rdram, light_copy);
    // Two groups of colour and direction. The last byte, 169, is -87 as a signed byte, so the
    // second light mirrors the first in z. The three zeros passed in registers make the ambient
    // colour black.
    const std::uint32_t description[12] = {255, 255, 255, 23, 88, 87, 255, 255, 255, 23, 88, 169};
    for (std::uint32_t i = 0; i < 12; i++) frame.set_stack_arg(rdram, 0x10 + 4 * i, description[i]);
    call(rdram, ctx, func_80020190, light, 0, 0, 0);

    put(rdram, 0xE7000000, 0);
    put(rdram, 0xBC000002, 0x80000060);
    // The 40-byte record holds the ambient light in its first 8 bytes and the two directional
    // lights at 8 and 24. With two lights the microcode takes the ambient one as the third, hence
    // its place last.
    put(rdram, 0x03860010, light + 8);
    put(rdram, 0x03880010, light + 24);
    put(rdram, 0x038A0010, light);
    mem_w(rdram, light_copy) = light + 40;
    put(rdram, 0xB6000000, 0x001F3205);
    put(rdram, 0xB7000000, 0x00022205);
    // Flag 2 selects a translucent mode that still writes depth, with `alpha` carried in the
    // environment colour.
    if (flags & 0x0002) {
        put(rdram, 0xB900031D, 0x00504A70);
        put(rdram, 0xFB000000, 0xFFFFFF00 | alpha);
    } else {
        put(rdram, 0xB900031D, 0x00552078);
    }
    put(rdram, 0xB9000002, 0);
    // A model owns 24 bytes, which is six palette addresses, so `variant` must be 0 to 5. The
    // commands after it load 256 colours into the upper half of texture memory.
    put(rdram, 0xFD100000, mem_w(rdram, model_palettes + 24 * model + 4 * variant));
    put(rdram, 0xE8000000, 0);
    put(rdram, 0xF5000100, 0x07000000);
    put(rdram, 0xE6000000, 0);
    put(rdram, 0xF0000000, 0x073FC000);
    put(rdram, 0xE7000000, 0);

    // `i` counts through the parts of all models, so it indexes the lists and records directly.
    for (std::uint32_t i = first; i < first + count; i++) {
        if (i == first) {
            place(rdram, ctx, m, w, angles, position, mem_w(rdram, model == 0 ? scale_parts_0 : scale_parts));
        } else {
            // A record is six signed halfwords: the offset at 0, 2 and 4, the angles at 6, 8 and
            // 10.
            const std::uint32_t r = part_records + 12 * i;
            const auto value = [&](std::uint32_t at) { return bits_of(float(std::int16_t(mem_h(rdram, r + at)))); };
            call(rdram, ctx, func_80024CE0, m, value(6), value(8), value(10));
            const std::uint32_t offset[3] = {value(0), value(2), value(4)};
            translation(rdram, ctx, w, offset);
            call_at(rdram, ctx, sdk::guMtxCatF, m, w, m);
        }
        const std::uint32_t fixed = take_matrix(rdram);
        call_at(rdram, ctx, sdk::guMtxF2L, m, fixed);
        // The first part loads its matrix; each later one is pushed and multiplied onto it, then
        // popped after drawing. All later parts therefore hang from the first, not from one
        // another, and inherit its scale.
        put(rdram, 0x01000040 | (i == first ? 2u : 4u) << 16, fixed);
        put(rdram, 0x06000000, mem_w(rdram, part_lists + 4 * i));
        if (i != first) put(rdram, 0xBD000000, 0);
        loop_poll(rdram, ctx);
    }

    if (second == 1) {
        put(rdram, 0xE7000000, 0);
        // The second pass turns lighting off and tests depth without writing it, at about half
        // alpha (0x7F). Its matrix is loaded, not multiplied, so it does not depend on the first
        // part's.
        put(rdram, 0xB6000000, 0x001F3205);
        put(rdram, 0xB7000000, 0x00002001);
        put(rdram, 0xB900031D, 0x00504B50);
        put(rdram, 0xFB000000, 0xFFFFFF7F);
        place(rdram, ctx, m, w, angles, second_position, mem_w(rdram, model == 0 ? scale_second_0 : scale_second));
        const std::uint32_t fixed = take_matrix(rdram);
        call_at(rdram, ctx, sdk::guMtxF2L, m, fixed);
        put(rdram, 0x01020040, fixed);
        put(rdram, 0x06000000, mem_w(rdram, second_lists + 4 * model));
    }

    mem_w(rdram, head) = mem_w(rdram, head_copy);
    mem_w(rdram, matrices) = mem_w(rdram, matrix_copy);
    mem_w(rdram, lights) = mem_w(rdram, light_copy);
}
