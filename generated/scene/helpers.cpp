// The helpers every game module calls: the continued-fraction arc tangents, vector normalising
// and distances, the approach steps, the 16-bit power-of-two logarithm, the pseudo-random numbers,
// the quicksort over words and three byte-string routines.
#include <cmath>

#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_w;

namespace {

// The arc tangents' constants in the game's read-only data.
constexpr std::uint32_t atan_k1 = 0x80097220, atan_k2 = 0x80097228;   // doubles
// Used by atan2f_approx when x is zero: the first for positive y, the second for negative y.
constexpr std::uint32_t atan_f1 = 0x80097230, atan_f2 = 0x80097234;   // floats
// Added to the arc tangent by atan2f_approx: the first when x is negative, the second when x is
// positive and y negative.
constexpr std::uint32_t atan_d1 = 0x80097238, atan_d2 = 0x80097240;   // doubles
constexpr std::uint32_t random_seed = 0x8019E040;

// Passes x and takes the result through the emulated float registers, so f12 and f0 are
// overwritten in the caller's context.
float atan_of(std::uint8_t* rdram, kravel_context* ctx, float x) {
    set_f12(ctx, x);
    atanf_approx(rdram, ctx);
    return ctx->f0.fl;
}

// One component of a float approach; true when it has arrived.
bool approach_component(std::uint8_t* rdram, std::uint32_t current, float target, bool snap, float steps) {
    if (snap) {
        store_float(rdram, current, target);
        return true;
    }
    // The step is a share of the distance still left, so the motion slows down: from 0 towards 8
    // with 4 steps the value goes to 2, 3.5 and 4.625.
    const float step = (target - load_float(rdram, current)) / steps;
    // Without this limit the value would creep on with ever smaller steps. It counts as arrived
    // but is not set to the target: with 4 steps it may rest up to 4/65536 away.
    if (double(std::fabs(step)) < 1.0 / 65536.0) return true;
    store_float(rdram, current, load_float(rdram, current) + step);
    return false;
}

// Bit i of the result is set when component i has arrived, so 7 means that the whole vector has.
// The components arrive independently.
std::uint32_t approach_vector(std::uint8_t* rdram, std::uint32_t current, std::uint32_t target, bool snap, float steps) {
    std::uint32_t arrived = 0;
    for (std::uint32_t i = 0; i < 3; i++) {
        if (approach_component(rdram, current + 4 * i, load_float(rdram, target + 4 * i), snap, steps)) arrived |= 1u << i;
    }
    return arrived;
}

// The integer approaches' step rule; the new value, or none when arrived.
bool approach_integer(std::int32_t current, std::int32_t target, std::int32_t steps, std::int32_t& out) {
    // Jumps straight to the target, which also keeps zero and negative counts away from the
    // division below.
    if (steps < 2) {
        out = target;
        return true;
    }
    // Subtracting as unsigned makes extreme values wrap, where a signed overflow would be
    // undefined.
    const std::int32_t diff = std::int32_t(std::uint32_t(target) - std::uint32_t(current));
    if (diff == 0) {
        out = current;
        return true;
    }
    std::int32_t step;
    // Within `steps` of the target the quotient would mostly be 0 and the value would stall, so it
    // moves by 1. From 0 to 10 with 4 steps it goes 2, 4, 5, 6, 7, 8, 9, 10.
    if (diff > 0 && diff <= steps) {
        step = 1;
    } else if (diff < 0 && diff >= -steps) {
        step = -1;
    } else {
        step = kravel::div32(diff, steps).quot;
    }
    out = std::int32_t(std::uint32_t(current) + std::uint32_t(step));
    // False even when this step lands on the target; the next call sees a difference of 0 and
    // reports the arrival.
    return false;
}

void exchange_words(std::uint8_t* rdram, std::uint32_t array, std::int32_t i, std::int32_t j) {
    const std::uint32_t a = array + 4 * std::uint32_t(i), b = array + 4 * std::uint32_t(j);
    const std::uint32_t word = mem_w(rdram, a);
    mem_w(rdram, a) = mem_w(rdram, b);
    mem_w(rdram, b) = word;
}

} // namespace

// Takes t in f12 and returns the angle in radians. Beyond 1 in magnitude it works on 1/t, since
// atan(t) and atan(1/t) add up to a quarter turn with the sign of t, and the continued fraction is
// at its best for small values.
KRAVEL_FUNC(atanf_approx) {
    float t = f12(ctx);
    int fold = 0;
    if (t > 1.0f) {
        t = 1.0f / t;
        fold = 1;
    } else if (t < -1.0f) {
        t = 1.0f / t;
        fold = -1;
    }
    // The products are rounded in single precision and only then widened. Regrouping them or
    // multiplying as doubles would change the low bits of the result.
    const double t25 = double((25.0f * t) * t), t16 = double((16.0f * t) * t), t9 = double((9.0f * t) * t);
    const double t4 = double((4.0f * t) * t), t1 = double(t * t);
    // The fraction is evaluated from the innermost term outwards. For t = 1 the terms are 2.2727,
    // 1.4194, 1.0690, 0.6591 and 0.2733, giving 1 / 1.2733 = 0.78537, against 0.78540 for the
    // exact angle.
    const double r5 = t25 / 11.0;
    const double r4 = t16 / (r5 + 9.0);
    const double r3 = t9 / (r4 + 7.0);
    const double r2 = t4 / (r3 + 5.0);
    const double r1 = t1 / (r2 + 3.0);
    const double a = double(t) / (1.0 + r1);
    if (fold == 0) {
        ret_f(ctx, float(a));
    } else {
        ret_f(ctx, float(load_double(rdram, fold > 0 ? atan_k1 : atan_k2) - a));
    }
}

KRAVEL_FUNC(atan2f_approx) {
    const float y = f12(ctx), x = f14(ctx);
    Frame frame(ctx, 0x18);
    // Tested first so that y / x below never divides by zero. With y zero as well, control falls
    // through to the final 0.
    if (x == 0.0f) {
        if (y > 0.0f) {
            ret_f(ctx, load_float(rdram, atan_f1));
            return;
        }
        if (y < 0.0f) {
            ret_f(ctx, load_float(rdram, atan_f2));
            return;
        }
    } else if (x < 0.0f) {
        const float a = atan_of(rdram, ctx, y / x);
        ret_f(ctx, float(load_double(rdram, atan_d1) + double(a)));
        return;
    } else if (x > 0.0f) {
        const float a = atan_of(rdram, ctx, y / x);
        ret_f(ctx, y >= 0.0f ? a : float(load_double(rdram, atan_d2) + double(a)));
        return;
    }
    ret_f(ctx, 0.0f);
}

// Sorts the words from left to right, both ends included. The emulated compare function receives
// the two words themselves, not their addresses, and returns a negative number when the first
// belongs before the second.
KRAVEL_FUNC(func_80023F70) {
    const std::uint32_t array = arg(ctx, 0), compare = arg(ctx, 3);
    std::int32_t left = arg_s(ctx, 1);
    const std::int32_t right = arg_s(ctx, 2);
    Frame frame(ctx, 0x30);
    const auto word = [&](std::int32_t i) { return mem_w(rdram, array + 4 * std::uint32_t(i)); };
    while (left < right) {
        // Moves the middle word to the left end as the pivot, so input already in order splits
        // evenly.
        exchange_words(rdram, array, left, std::int32_t(std::uint32_t(left) + std::uint32_t(right)) / 2);
        std::int32_t last = left;
        for (std::int32_t i = left + 1; i <= right; i++) {
            // Words below the pivot gather at left + 1 up to last. For 5, 2, 9, 1 the pivot is 2:
            // the pass leaves 2, 1, 9, 5 and the exchange after it gives 1, 2, 9, 5, with the
            // pivot in its final place.
            if (call_at(rdram, ctx, compare, word(i), word(left)) < 0) exchange_words(rdram, array, ++last, i);
            loop_poll(rdram, ctx);
        }
        exchange_words(rdram, array, left, last);
        // Recurses into the left part and loops on over the right. When no word was below the
        // pivot, last - 1 is less than left and the call returns at once.
        call(rdram, ctx, func_80023F70, array, std::uint32_t(left), std::uint32_t(last - 1), compare);
        left = last + 1;
        loop_poll(rdram, ctx);
    }
}

KRAVEL_FUNC(func_80024094) { exchange_words(rdram, arg(ctx, 0), arg_s(ctx, 1), arg_s(ctx, 2)); }

// A linear congruential step modulo 2^32. The result is bits 16 to 30 of the new seed, so 0 to
// 32767: seed 1 becomes 1103527590 and returns 16838.
KRAVEL_FUNC(func_800240C0) {
    const std::uint32_t seed = mem_w(rdram, random_seed) * 1103515245u + 12345u;
    mem_w(rdram, random_seed) = seed;
    ret(ctx, std::int32_t((seed >> 16) & 0x7FFF));
}

// Setting the same seed again replays the same sequence.
KRAVEL_FUNC(func_800240F0) { mem_w(rdram, random_seed) = arg(ctx, 0); }

// Writes the unit vector along the midpoint of p and q: (1, 0, 0) and (0, 1, 0) give about (0.707,
// 0.707, 0). Both inputs are read before the output is written.
KRAVEL_FUNC(func_80024100) {
    const std::uint32_t out = arg(ctx, 0);
    const float p[3] = {arg_f(ctx, 1), arg_f(ctx, 2), arg_f(ctx, 3)};
    const float q[3] = {stack_arg_f(rdram, ctx, 0x10), stack_arg_f(rdram, ctx, 0x14), stack_arg_f(rdram, ctx, 0x18)};
    float m[3];
    for (int i = 0; i < 3; i++) m[i] = float(double(p[i] + q[i]) * 0.5);
    const float s = (m[0] * m[0] + m[1] * m[1]) + m[2] * m[2];
    const float inv = 1.0f / std::sqrt(s);
    for (std::uint32_t i = 0; i < 3; i++) store_float(rdram, out + 4 * i, m[i] * inv);
}

// Returns the length from before scaling: (3, 0, 4) becomes (0.6, 0, 0.8) and returns 5. A zero
// vector is left as it is and returns 0.
KRAVEL_FUNC(vec3f_normalize) {
    const std::uint32_t v = arg(ctx, 0);
    const float x = load_float(rdram, v), y = load_float(rdram, v + 4), z = load_float(rdram, v + 8);
    const float s = (x * x + y * y) + z * z;
    const float length = std::sqrt(s);
    if (s != 0.0f) {
        const float inv = 1.0f / length;
        for (std::uint32_t i = 0; i < 3; i++) store_float(rdram, v + 4 * i, load_float(rdram, v + 4 * i) * inv);
    }
    ret_f(ctx, length);
}

// Evaluates a plane given as a normal and an offset. With n = (0, 1, 0, -10) and p = (3, 12, 5)
// the result is 2; it is a true distance only if the normal has length 1.
KRAVEL_FUNC(func_800242E0) {
    const std::uint32_t n = arg(ctx, 0), p = arg(ctx, 1);
    const float d = load_float(rdram, n + 12);
    ret_f(ctx, ((d + load_float(rdram, n) * load_float(rdram, p)) + load_float(rdram, n + 4) * load_float(rdram, p + 4)) +
                   load_float(rdram, n + 8) * load_float(rdram, p + 8));
}

KRAVEL_FUNC(func_8002431C) {
    const std::uint32_t p = arg(ctx, 0), q = arg(ctx, 1);
    const float dx = load_float(rdram, q) - load_float(rdram, p);
    const float dy = load_float(rdram, q + 4) - load_float(rdram, p + 4);
    const float dz = load_float(rdram, q + 8) - load_float(rdram, p + 8);
    ret_f(ctx, std::sqrt((dx * dx + dy * dy) + dz * dz));
}

// Like vec3f_normalize, but each component has its own address and they need not be adjacent. The
// addresses must differ, because each one is reloaded when scaled and a repeated one would be
// scaled twice.
KRAVEL_FUNC(vec3f_normalize_xyz) {
    const std::uint32_t a[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    const float x = load_float(rdram, a[0]), y = load_float(rdram, a[1]), z = load_float(rdram, a[2]);
    const float s = (x * x + y * y) + z * z;
    const float length = std::sqrt(s);
    if (s != 0.0f) {
        const float inv = 1.0f / length;
        for (std::uint32_t address : a) store_float(rdram, address, load_float(rdram, address) * inv);
    }
    ret_f(ctx, length);
}

KRAVEL_FUNC(vec3f_approach) {
    const std::int32_t steps = arg_s(ctx, 2);
    ret_u(ctx, approach_vector(rdram, arg(ctx, 0), arg(ctx, 1), steps < 2, float(steps)));
}

// Takes a float step count, so 1.5 is valid and covers two thirds of the distance per call;
// vec3f_approach takes an integer.
KRAVEL_FUNC(func_80025458) {
    const float steps = arg_f(ctx, 2);
    ret_u(ctx, approach_vector(rdram, arg(ctx, 0), arg(ctx, 1), double(steps) <= 1.0, steps));
}

KRAVEL_FUNC(func_800254F0) {
    const std::int32_t steps = arg_s(ctx, 2);
    ret(ctx, approach_component(rdram, arg(ctx, 0), arg_f(ctx, 1), steps < 2, float(steps)) ? 1 : 0);
}

KRAVEL_FUNC(func_80025578) {
    const float steps = arg_f(ctx, 2);
    ret(ctx, approach_component(rdram, arg(ctx, 0), arg_f(ctx, 1), double(steps) <= 1.0, steps) ? 1 : 0);
}

KRAVEL_FUNC(func_80025610) {
    const std::uint32_t value = arg(ctx, 0);
    std::int32_t next = 0;
    const bool arrived = approach_integer(std::int32_t(mem_w(rdram, value)), arg_s(ctx, 1), arg_s(ctx, 2), next);
    // With 2 or more steps, arrival means the value already equals the target and needs no store.
    // The jump for fewer steps also reports arrival but has yet to be written. The two byte
    // versions follow the same rule.
    if (!arrived || arg_s(ctx, 2) < 2) mem_w(rdram, value) = std::uint32_t(next);
    ret(ctx, arrived ? 1 : 0);
}

KRAVEL_FUNC(u8_approach) {
    const std::uint32_t value = arg(ctx, 0);
    std::int32_t next = 0;
    // Both bytes are widened as unsigned, so the approach never goes round through 255: from 250
    // to 10 with 4 steps the value drops by 60 to 190.
    const bool arrived = approach_integer(mem_b(rdram, value), std::int32_t(arg(ctx, 1) & 0xFF), arg_s(ctx, 2), next);
    if (!arrived || arg_s(ctx, 2) < 2) mem_b(rdram, value) = std::uint8_t(next);
    ret(ctx, arrived ? 1 : 0);
}

KRAVEL_FUNC(s8_approach) {
    const std::uint32_t value = arg(ctx, 0);
    std::int32_t next = 0;
    // Both bytes are sign-extended, so 0xFE counts as -2: towards 2 with 4 steps it moves to -1
    // and is stored as 0xFF.
    const bool arrived = approach_integer(std::int8_t(mem_b(rdram, value)), std::int8_t(arg(ctx, 1)), arg_s(ctx, 2), next);
    if (!arrived || arg_s(ctx, 2) < 2) mem_b(rdram, value) = std::uint8_t(next);
    ret(ctx, arrived ? 1 : 0);
}

KRAVEL_FUNC(func_80025840) {
    (void)rdram;
    const std::uint32_t v = arg(ctx, 0) & 0xFFFF;
    std::int32_t n = 0;
    // v & (v - 1) clears the lowest set bit, so it is zero only for a power of two: 64 gives 6.
    // Zero and other values return 0, the same answer as for 1.
    if (v != 0 && (v & (v - 1)) == 0) {
        while ((v >> n) != 1) n++;
    }
    ret(ctx, n);
}

KRAVEL_FUNC(func_80025920) {
    const std::uint32_t dst = arg(ctx, 0), src = arg(ctx, 1);
    std::uint32_t i = 0;
    for (; mem_b(rdram, src + i) != 0; i++) {
        mem_b(rdram, dst + i) = mem_b(rdram, src + i);
        loop_poll(rdram, ctx);
    }
    // The loop stops before copying the zero byte, so it is written here; the destination needs
    // room for the string and this byte.
    mem_b(rdram, dst + i) = 0;
    ret(ctx, 0);
}

// Copies exactly n bytes without stopping at a zero byte, then adds one, so the destination needs
// n + 1 bytes.
KRAVEL_FUNC(str_copy_n) {
    const std::uint32_t dst = arg(ctx, 0), src = arg(ctx, 1), n = arg(ctx, 2);
    for (std::uint32_t i = 0; i < n; i++) {
        mem_b(rdram, dst + i) = mem_b(rdram, src + i);
        loop_poll(rdram, ctx);
    }
    mem_b(rdram, dst + n) = 0;
}

KRAVEL_FUNC(func_800259C0) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    for (std::uint32_t i = 0;; i++) {
        const std::uint8_t x = mem_b(rdram, a + i), y = mem_b(rdram, b + i);
        if (x != y) {
            // The bytes are compared as unsigned, and a string that ends first sorts first: "ab"
            // against "abc" returns 0 - 99 = -99.
            ret(ctx, std::int32_t(x) - std::int32_t(y));
            return;
        }
        if (x == 0) break;
        loop_poll(rdram, ctx);
    }
    ret(ctx, 0);
}
