// The game's random numbers, the colour-table copy, the masked conversions, the item-record clear
// and the tuning routines that change colours and floats from a controller's buttons.
#include "modes/effects.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::modes::effects;

namespace {

// These are guest addresses, not the numbers themselves: the divisors are read as floats, the
// steps as doubles, and each preset is three consecutive words.
constexpr std::uint32_t divisor_10 = 0x800962D0, divisor_11 = 0x800962D4;
constexpr std::uint32_t step_up = 0x800962D8, step_down = 0x800962E0;
constexpr std::uint32_t preset_a = 0x800962E8, preset_b = 0x800962F4;

std::uint32_t buttons(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t accessor, std::uint32_t pad) {
    return std::uint32_t(call_at(rdram, ctx, accessor, pad)) & 0xFFFF;
}

void put_floats(std::uint8_t* rdram, std::uint32_t at, float a, float b, float c) {
    store_float(rdram, at, a);
    store_float(rdram, at + 4, b);
    store_float(rdram, at + 8, c);
}

} // namespace

KRAVEL_FUNC(func_800113A0) { ret_u(ctx, kravel::modes::random_draw(rdram)); }

// The first draw picks the sign and the second gives the magnitude, so their order matters: draws
// of 0x3FFF then 100 return 100, while 0x4000 then 100 return -100.
KRAVEL_FUNC(func_800113DC) {
    Frame frame(ctx, 0x20);
    const std::int32_t d1 = call(rdram, ctx, func_800113A0);
    const std::int32_t d2 = call(rdram, ctx, func_800113A0);
    const std::int32_t r = d1 < 0x4000 ? d2 : -d2;
    ret(ctx, r);
    // Must follow ret, because it copies the finished result from r2 so that both registers leave
    // with the same value.
    ctx->r3 = ctx->r2;
}

KRAVEL_FUNC(func_80011428) {
    Frame frame(ctx, 0x18);
    const std::int32_t r = call(rdram, ctx, func_800113A0) < 0x4000 ? 1 : -1;
    ret(ctx, r);
    ctx->r3 = ctx->r2;
}

KRAVEL_FUNC(func_8001145C) { mem_w(rdram, kravel::modes::addr::random_state) = arg(ctx, 0); }

// Copies one four-byte table entry and returns the address of that entry, not of the destination.
// Index 3 reads the bytes at offsets 12 to 15; the index is not range-checked here.
KRAVEL_FUNC(func_8001136C) {
    const std::uint32_t dst = arg(ctx, 0), entry = colour_table + 4 * arg(ctx, 1);
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, dst + i) = mem_b(rdram, entry + i);
    ret_u(ctx, entry);
}

// The mask keeps the dividend in 0 to 1023 even for a negative argument: 0x0405 becomes 5 and -1
// becomes 1023 before the division.
KRAVEL_FUNC(func_80011468) {
    ret_f(ctx, float(std::int32_t(arg(ctx, 0) & 0x3FF)) / load_float(rdram, divisor_10));
}

// Same scheme with one more bit, so the dividend runs from 0 to 2047.
KRAVEL_FUNC(func_80011484) {
    ret_f(ctx, float(std::int32_t(arg(ctx, 0) & 0x7FF)) / load_float(rdram, divisor_11));
}

KRAVEL_FUNC(func_800114A0) {
    const std::uint32_t r = arg(ctx, 0);
    for (std::uint32_t i = 0; i < 3; i++) mem_h(rdram, r + 2 * i) = 0;
    for (std::uint32_t i = 0; i < 3; i++) store_float(rdram, r + kravel::vehicle::EffectItem::vector + 4 * i, 0.0f);
}

// The held word is fetched but its result is dropped; the pressed word alone decides the changes.
// Each pair of bits lowers or raises one of the four bytes at c, and both bits of a pair together
// cancel out.
KRAVEL_FUNC(func_800114C0) {
    const std::uint32_t c = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    buttons(rdram, ctx, nb::held, 3);
    const std::uint32_t b = buttons(rdram, ctx, nb::pressed, 3);
    // The cast back to a byte makes the value wrap: 255 plus 1 gives 0, and 0 minus 1 gives 255.
    const auto add = [&](std::uint32_t i, int d) { mem_b(rdram, c + i) = std::uint8_t(mem_b(rdram, c + i) + d); };
    if (b & 0x0400) add(0, -1);
    if (b & 0x0800) add(0, 1);
    if (b & 0x0100) add(1, 1);
    if (b & 0x0200) add(1, -1);
    if (b & 0x0004) add(2, -1);
    if (b & 0x0008) add(2, 1);
    if (b & 0x0001) add(3, 1);
    if (b & 0x0002) add(3, -1);
}

// Changes the float 8 bytes past the argument, the third of a triple. It tests the held word, so
// the step repeats on every call for as long as the bit stays set.
KRAVEL_FUNC(func_8001159C) {
    const std::uint32_t v = arg(ctx, 0) + 8;
    Frame frame(ctx, 0x20);
    const std::uint32_t b = buttons(rdram, ctx, nb::held, 2);
    if (b & 0x0100) store_float(rdram, v, float(double(load_float(rdram, v)) + 1.0));
    if (b & 0x0200) store_float(rdram, v, float(double(load_float(rdram, v)) - 1.0));
}

KRAVEL_FUNC(func_80011624) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t p = buttons(rdram, ctx, nb::pressed, 0);
    buttons(rdram, ctx, nb::held, 0);
    if (p & 0x4000) store_float(rdram, v, float(double(load_float(rdram, v)) + load_double(rdram, step_up)));
    if (p & 0x2000) store_float(rdram, v, float(double(load_float(rdram, v)) - load_double(rdram, step_down)));
}

// Six floats are written as two triples, at v and v + 12. The bits are tested in sequence and
// later ones overwrite earlier ones: with 0x0003 the second triple first receives preset_a and
// then ends as zeros.
KRAVEL_FUNC(func_800116AC) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t p = buttons(rdram, ctx, nb::pressed, 2);
    buttons(rdram, ctx, nb::held, 2);
    const auto preset = [&](std::uint32_t from) {
        for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, v + 12 + 4 * i) = mem_w(rdram, from + 4 * i);
    };
    if (p & 0x0002) {
        put_floats(rdram, v, 1.0f, 0.5f, 2.25f);
        preset(preset_a);
    }
    if (p & 0x0008) {
        put_floats(rdram, v, 0.0f, 0.0f, 0.0f);
        preset(preset_b);
    }
    if (p & 0x0001) {
        put_floats(rdram, v + 12, 0.0f, 0.0f, 0.0f);
        put_floats(rdram, v, 1.0f, 0.5f, 2.25f);
    }
}

// The caller supplies the step, so a negative one swaps the effect of the two bits.
KRAVEL_FUNC(func_800117B0) {
    const std::uint32_t v = arg(ctx, 0);
    const float step = arg_f(ctx, 1);
    Frame frame(ctx, 0x20);
    const std::uint32_t b = buttons(rdram, ctx, nb::held, 1);
    if (b & 0x0002) store_float(rdram, v, load_float(rdram, v) + step);
    if (b & 0x0001) store_float(rdram, v, load_float(rdram, v) - step);
}
