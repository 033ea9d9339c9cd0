// The oscillators of the game's sequence player: tremolo and vibrato states taken from a free
// list, started, updated every 16000 microseconds (or every square half-cycle) and given back.
#include "system/sound.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace a = kravel::system::sound::addr;
namespace data = kravel::system::sound::data;
namespace fn = kravel::system::sound::fn;

namespace {

namespace osc {
// Runs tremolo (types 1 to 4) and vibrato (types 128 to 131) on small states shared through one
// free list. func_80000B4C takes a state, sets it up and writes a first value; func_80000E24 then
// steps it and writes the next; func_800013A0 puts it back. Both start and update return a delay
// for the caller to wait. Offsets 0x0C to 0x0E hold bytes for tremolo but are part of a word for
// vibrato, so the type must not change while a state is in use.
constexpr std::uint32_t next = 0x00, type = 0x04, phase = 0x05, period = 0x06, count = 0x08, d0 = 0x0C, d1 = 0x0D,
                        d2 = 0x0E, word0 = 0x0C, word1 = 0x10;
}
constexpr std::uint32_t step_usec = 16000;

float cents_to_ratio(std::uint8_t* rdram, kravel_context* ctx, std::int32_t cents) {
    call_at(rdram, ctx, fn::cents_to_ratio, std::uint32_t(cents));
    return ctx->f0.fl;
}

float sine(std::uint8_t* rdram, kravel_context* ctx, float x) {
    set_f12(ctx, x);
    get_function(fn::sinf)(rdram, ctx);
    return ctx->f0.fl;
}

std::uint16_t count_of(std::uint8_t* rdram, std::uint32_t s) { return mem_h(rdram, s + osc::count); }
std::uint16_t period_of(std::uint8_t* rdram, std::uint32_t s) { return mem_h(rdram, s + osc::period); }

// count + 1, back to 0 at the period (sine types) or past it (saw types); count / period.
float advance(std::uint8_t* rdram, std::uint32_t s, bool past) {
    std::uint16_t count = std::uint16_t(count_of(rdram, s) + 1);
    const std::uint16_t period = period_of(rdram, s);
    if (past ? count > period : count >= period) count = 0;
    mem_h(rdram, s + osc::count) = count;
    return float(count) / float(period);
}

} // namespace

// Raises depth_step to the power depth by repeated squaring. Depth 5, binary 101, multiplies in x
// and x^4, and depth 0 gives 1.0.
KRAVEL_FUNC(func_80000AFC) {
    std::uint32_t depth = arg(ctx, 0) & 0xFF;
    float result = 1.0f;
    float x = load_float(rdram, data::depth_step);
    while (depth != 0) {
        if (depth & 1) result *= x;
        x *= x;
        depth >>= 1;
        loop_poll(rdram, ctx);
    }
    ret_f(ctx, result);
}

// With no free state it returns 0 and leaves slot and value untouched. A delay of 0 also returns
// 0, so the result alone does not tell whether a state was taken.
KRAVEL_FUNC(func_80000B4C) {
    const std::uint32_t slot = arg(ctx, 0), value = arg(ctx, 1);
    const std::uint8_t type = std::uint8_t(arg(ctx, 2)), rate = std::uint8_t(arg(ctx, 3));
    const std::uint8_t depth = std::uint8_t(stack_arg(rdram, ctx, 0x10));
    const std::uint8_t delay = std::uint8_t(stack_arg(rdram, ctx, 0x14));
    const std::uint32_t s = mem_w(rdram, a::osc_free_list);
    if (s == 0) {
        ret(ctx, 0);
        return;
    }
    Frame frame(ctx, 0x28);
    // The head moves on to the next free state before this one is filled in.
    mem_w(rdram, a::osc_free_list) = mem_w(rdram, s + osc::next);
    mem_b(rdram, s + osc::type) = type;
    mem_w(rdram, slot) = s;
    // Delay counts in steps of 16384, so 10 gives 163840.
    const std::int32_t result = std::int32_t(delay) * 0x4000;
    const auto cents_of_depth = [&] {
        call(rdram, ctx, func_80000AFC, depth);
        return ctx->f0.fl;
    };
    // Setting the count to the period makes the first saw update of types 130 and 131 wrap to 0,
    // so they begin at the start of their ramp. The square types use only the period.
    const auto square_start = [&] {
        mem_h(rdram, s + osc::period) = std::uint16_t(256 - rate);
        mem_h(rdram, s + osc::count) = std::uint16_t(256 - rate);
    };
    switch (type) {
    case 1: {
        mem_h(rdram, s + osc::count) = 0;
        mem_h(rdram, s + osc::period) = std::uint16_t(259 - rate);
        // The value swings by half the depth around 127 - half, so it peaks at 127. Depth 40 gives
        // 107 plus or minus 20, from 87 to 127.
        const std::uint8_t half = depth >> 1;
        mem_b(rdram, s + osc::d0) = half;
        mem_b(rdram, s + osc::d1) = std::uint8_t(127 - half);
        store_float(rdram, value, float(127 - half));
        break;
    }
    case 2:
        square_start();
        mem_b(rdram, s + osc::phase) = 0;
        // The low level is kept in a byte, so depth must not exceed 127 or it wraps. Type 4 has
        // the same limit.
        mem_b(rdram, s + osc::d2) = std::uint8_t(127 - depth);
        mem_b(rdram, s + osc::d1) = 127;
        mem_b(rdram, s + osc::d0) = 127;
        store_float(rdram, value, 127.0f);
        break;
    case 3:
        mem_h(rdram, s + osc::period) = std::uint16_t(256 - rate);
        mem_h(rdram, s + osc::count) = 0;
        mem_b(rdram, s + osc::d0) = 127;
        mem_b(rdram, s + osc::d1) = depth;
        store_float(rdram, value, 127.0f);
        break;
    case 4:
        mem_h(rdram, s + osc::period) = std::uint16_t(256 - rate);
        mem_h(rdram, s + osc::count) = 0;
        mem_b(rdram, s + osc::d1) = depth;
        mem_b(rdram, s + osc::d0) = std::uint8_t(127 - depth);
        store_float(rdram, value, float(127 - depth));
        break;
    case 128:
        // The depth stays a float here and is cut to whole cents only after the sine has scaled
        // it.
        store_float(rdram, s + osc::word0, cents_of_depth());
        mem_h(rdram, s + osc::count) = 0;
        mem_h(rdram, s + osc::period) = std::uint16_t(259 - rate);
        store_float(rdram, value, 1.0f);
        break;
    case 129: {
        square_start();
        mem_b(rdram, s + osc::phase) = 0;
        const std::int32_t c = kravel::trunc_w(double(cents_of_depth()));
        // Both ratios are worked out once at the start, so square updates only switch between
        // them.
        store_float(rdram, s + osc::word0, cents_to_ratio(rdram, ctx, -c));
        const float high = cents_to_ratio(rdram, ctx, c);
        store_float(rdram, s + osc::word1, high);
        store_float(rdram, value, high);
        break;
    }
    case 130: {
        square_start();
        const std::int32_t c = kravel::trunc_w(double(cents_of_depth()));
        // A falling ramp keeps its top c and its range 2c. With c = 50 it goes from 50 through 0
        // at half way to -50.
        mem_w(rdram, s + osc::word1) = std::uint32_t(2 * c);
        mem_w(rdram, s + osc::word0) = std::uint32_t(c);
        store_float(rdram, value, cents_to_ratio(rdram, ctx, c));
        break;
    }
    case 131: {
        square_start();
        const std::int32_t c = kravel::trunc_w(double(cents_of_depth()));
        // The rising ramp keeps its bottom, -c, in word0, where type 130 keeps the top.
        mem_w(rdram, s + osc::word0) = std::uint32_t(-c);
        mem_w(rdram, s + osc::word1) = std::uint32_t(2 * c);
        store_float(rdram, value, cents_to_ratio(rdram, ctx, -c));
        break;
    }
    default: break;
    }
    ret(ctx, result);
}

// Writes the next value and returns the time until the next update, one step for all but the
// square types.
KRAVEL_FUNC(func_80000E24) {
    const std::uint32_t s = arg(ctx, 0), value = arg(ctx, 1);
    Frame frame(ctx, 0x28);
    std::int32_t result = std::int32_t(step_usec);
    switch (mem_b(rdram, s + osc::type)) {
    case 1: {
        const float f = advance(rdram, s, false);
        const float x = float(double(f) * load_double(rdram, data::tremolo_scale));
        const float sn = sine(rdram, ctx, x);
        store_float(rdram, value, float(mem_b(rdram, s + osc::d1)) + sn * float(mem_b(rdram, s + osc::d0)));
        break;
    }
    case 2:
    case 129: {
        const bool volume = mem_b(rdram, s + osc::type) == 2;
        // Starting wrote the high level with phase 0, so the first update goes to the low one and
        // the two then alternate.
        if (mem_b(rdram, s + osc::phase) != 0) {
            store_float(rdram, value, volume ? float(mem_b(rdram, s + osc::d1)) : load_float(rdram, s + osc::word1));
            mem_b(rdram, s + osc::phase) = 0;
        } else {
            store_float(rdram, value, volume ? float(mem_b(rdram, s + osc::d2)) : load_float(rdram, s + osc::word0));
            mem_b(rdram, s + osc::phase) = 1;
        }
        // A square holds each level for the whole period: rate 250 gives period 6 and 96000
        // microseconds.
        result = std::int32_t(step_usec * period_of(rdram, s));
        break;
    }
    case 3: {
        const float f = advance(rdram, s, true);
        // Falls from 127 to 127 - depth, then jumps back up.
        store_float(rdram, value, float(mem_b(rdram, s + osc::d0)) - f * float(mem_b(rdram, s + osc::d1)));
        break;
    }
    case 4: {
        const float f = advance(rdram, s, true);
        store_float(rdram, value, float(mem_b(rdram, s + osc::d0)) + f * float(mem_b(rdram, s + osc::d1)));
        break;
    }
    case 128: {
        const float f = advance(rdram, s, false);
        const float x = float(double(f) * load_double(rdram, data::vibrato_scale));
        const float sn = sine(rdram, ctx, x);
        const std::int32_t c = kravel::trunc_w(double(load_float(rdram, s + osc::word0) * sn));
        store_float(rdram, value, cents_to_ratio(rdram, ctx, c));
        break;
    }
    case 130: {
        const float f = advance(rdram, s, true);
        const float high = float(std::int32_t(mem_w(rdram, s + osc::word0)));
        const float range = float(std::int32_t(mem_w(rdram, s + osc::word1)));
        store_float(rdram, value, cents_to_ratio(rdram, ctx, kravel::trunc_w(double(high - range * f))));
        break;
    }
    case 131: {
        const float f = advance(rdram, s, true);
        const float low = float(std::int32_t(mem_w(rdram, s + osc::word0)));
        const float range = float(std::int32_t(mem_w(rdram, s + osc::word1)));
        store_float(rdram, value, cents_to_ratio(rdram, ctx, kravel::trunc_w(double(range * f + low))));
        break;
    }
    default: break;
    }
    ret(ctx, result);
}

// The state goes to the front of the list, so the next start reuses it first. Its owner must stop
// updating it and give it back only once; a second return would link it to itself and hand it out
// twice.
KRAVEL_FUNC(func_800013A0) {
    (void)ctx;
    const std::uint32_t s = arg(ctx, 0);
    // The old head has to be linked in before it is overwritten, or the rest of the list is lost.
    mem_w(rdram, s + osc::next) = mem_w(rdram, a::osc_free_list);
    mem_w(rdram, a::osc_free_list) = s;
}
