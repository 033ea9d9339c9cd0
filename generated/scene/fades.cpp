// Fades of an RGBA colour's alpha byte, one step per call (linear fades, the five-phase
// envelope, the rise to opaque) and the blinking rectangle.
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_w;

namespace {

namespace fade {
// The linear fade keeps its state at fixed emulated addresses, not per colour, so two colours
// faded through fade_step at once would advance the same counter and share one step.
constexpr std::uint32_t counter = 0x8008F274, frames_f = 0x8019EBF0, step = 0x8019EBF4, frames = 0x8019EBF8;
// The five marks take 20 bytes, up to where out_step begins at 0x8019EC10, so a sixth mark would
// overwrite it.
constexpr std::uint32_t envelope_counter = 0x8008F298, marks = 0x8019EBFC;   // m0 to m4, floats
constexpr std::uint32_t out_step = 0x8019EC10, in_step = 0x8019EC14;
constexpr std::uint32_t rise_started = 0x8008F278, rise_step = 0x8019EC18;
constexpr std::uint32_t blink_counter = 0x8008F27C;
} // namespace fade

// Returns a reference into emulated memory, so assigning to the result changes the colour itself.
// Alpha is the last of the four bytes.
std::uint8_t& alpha_of(std::uint8_t* rdram, std::uint32_t colour) { return mem_b(rdram, colour + 3); }

// The per-call step of a fade of `seconds` from `alpha`: alpha / frames; a duration that gives no
// whole frame (zero or under 1/30 s) steps by the whole alpha.
std::int32_t step_over(std::int32_t alpha, float seconds) {
    if (seconds == 0.0f) return alpha;
    const std::int32_t frames = kravel::trunc_w(double(seconds * 30.0f));
    if (frames == 0) return alpha;
    // The quotient drops the remainder: alpha 200 over 0.5 s is 200 / 15 = 13, and fifteen such
    // steps take off 195. The hold phases of the envelope write 0 and 255 outright to absorb what
    // is left.
    return kravel::div32(alpha, frames).quot;
}

} // namespace

// Returns 0 while the fade runs and 1 on the call that ends it. A one-second rise has 30 frames
// and step 8: the first call writes 0, the next 29 climb to 232, and call 31 writes 255 and
// returns 1.
KRAVEL_FUNC(fade_step) {
    const std::uint32_t colour = arg(ctx, 0);
    const float seconds = arg_f(ctx, 1);
    const bool falling = arg(ctx, 2) != 0;
    const std::int32_t counter = std::int32_t(mem_w(rdram, fade::counter));
    // Zero means no fade is running. The duration counts only on this first call, but the
    // direction is read again at the end, so the caller must pass the same one throughout.
    if (counter == 0) {
        const float f = seconds * 30.0f;
        store_float(rdram, fade::frames_f, f);
        const std::int32_t frames = kravel::trunc_w(double(f));
        mem_w(rdram, fade::frames) = std::uint32_t(frames);
        // The zero test keeps the division from failing. Above 255 frames the quotient is 0, so
        // the alpha holds its start value until the last call.
        const std::int32_t magnitude = frames == 0 ? 255 : kravel::div32(255, frames).quot;
        alpha_of(rdram, colour) = falling ? 255 : 0;
        mem_w(rdram, fade::step) = std::uint32_t(falling ? -magnitude : magnitude);
        mem_w(rdram, fade::counter) = 1;
        ret(ctx, 0);
        return;
    }
    // A fade of no whole frame ends at its second call.
    if (counter >= std::int32_t(mem_w(rdram, fade::frames))) {
        // The end value is written directly because the truncated steps stop short: a one-second
        // fall has reached 255 - 232 = 23 by now.
        alpha_of(rdram, colour) = falling ? 0 : 255;
        mem_w(rdram, fade::counter) = 0;
        ret(ctx, 1);
        return;
    }
    // A falling step is stored as a two's complement word. The unsigned sum wraps and the cast
    // keeps the low byte, so 255 plus the word for -8 gives 247.
    alpha_of(rdram, colour) = std::uint8_t(alpha_of(rdram, colour) + mem_w(rdram, fade::step));
    mem_w(rdram, fade::counter) = std::uint32_t(counter + 1);
    ret(ctx, 0);
}

// Runs wait, fade to 0, hold at 0, fade back in and hold at 255, returning 1 on the call that
// finds the counter at or past the last mark. The durations take effect only on the set-up call,
// which leaves the alpha alone.
KRAVEL_FUNC(func_80052F84) {
    const std::uint32_t colour = arg(ctx, 0);
    const float wait = arg_f(ctx, 1), hold_0 = arg_f(ctx, 2), hold_255 = arg_f(ctx, 3);
    const float fade_out = stack_arg_f(rdram, ctx, 0x10), fade_in = stack_arg_f(rdram, ctx, 0x14);
    const float c = load_float(rdram, fade::envelope_counter);
    const auto mark = [&](int i) { return load_float(rdram, fade::marks + 4 * std::uint32_t(i)); };
    if (c == 0.0f) {
        // The marks are running totals in frames. Durations of 1, 0.5, 1, 0.5 and 2 seconds, in
        // phase order, give 30, 45, 75, 90 and 150.
        float m = wait * 30.0f;
        store_float(rdram, fade::marks, m);
        m = m + fade_out * 30.0f;
        store_float(rdram, fade::marks + 4, m);
        m = m + hold_0 * 30.0f;
        store_float(rdram, fade::marks + 8, m);
        m = m + fade_in * 30.0f;
        store_float(rdram, fade::marks + 12, m);
        m = m + hold_255 * 30.0f;
        store_float(rdram, fade::marks + 16, m);
        // Both steps come from the alpha at set-up, so the fade in climbs back to about that level
        // and the last hold then lifts it to 255.
        const std::int32_t a = alpha_of(rdram, colour);
        mem_w(rdram, fade::out_step) = std::uint32_t(step_over(a, fade_out));
        mem_w(rdram, fade::in_step) = std::uint32_t(step_over(a, fade_in));
        store_float(rdram, fade::envelope_counter, 1.0f);
        ret(ctx, 0);
        return;
    }
    std::uint8_t& alpha = alpha_of(rdram, colour);
    // Each phase includes its first mark and excludes its last, so a phase of zero length is
    // skipped. Below the first mark no branch matches and only the counter moves, which is the
    // wait.
    if (mark(0) <= c && c < mark(1)) {
        alpha = std::uint8_t(alpha - mem_w(rdram, fade::out_step));
    } else if (mark(1) <= c && c < mark(2)) {
        alpha = 0;
    } else if (mark(2) <= c && c < mark(3)) {
        alpha = std::uint8_t(alpha + mem_w(rdram, fade::in_step));
    } else if (mark(3) <= c && c < mark(4)) {
        alpha = 255;
    } else if (c >= mark(4)) {
        // At m4, or past it when the marks are not whole frames.
        store_float(rdram, fade::envelope_counter, 0.0f);
        // Leaving here skips the increment below, so the counter stays 0 and the next call sets up
        // a new envelope.
        ret(ctx, 1);
        return;
    }
    store_float(rdram, fade::envelope_counter, c + 1.0f);
    ret(ctx, 0);
}

// The first call only stores the step. Later calls add it until the sum passes 255; a sum of
// exactly 255 is stored and still returns 0. Over 0.5 s from alpha 0 the step is 17: fifteen
// additions reach 255 and the sixteenth returns 1.
KRAVEL_FUNC(func_80053238) {
    const std::uint32_t colour = arg(ctx, 0);
    std::uint8_t& alpha = alpha_of(rdram, colour);
    if (mem_w(rdram, fade::rise_started) == 0) {
        // 255 / frames; a zero duration, or one under a frame, steps by the alpha now.
        const float seconds = arg_f(ctx, 1);
        const std::int32_t frames = seconds == 0.0f ? 0 : kravel::trunc_w(double(seconds * 30.0f));
        mem_w(rdram, fade::rise_step) = std::uint32_t(frames == 0 ? alpha : kravel::div32(255, frames).quot);
        mem_w(rdram, fade::rise_started) = 1;
        ret(ctx, 0);
        return;
    }
    // The sum is made in 32 bits so that passing 255 can be seen before the value is narrowed to a
    // byte.
    const std::int32_t s = std::int32_t(alpha) + std::int32_t(mem_w(rdram, fade::rise_step));
    if (s > 255) {
        alpha = 255;
        mem_w(rdram, fade::rise_started) = 0;
        ret(ctx, 1);
        return;
    }
    alpha = std::uint8_t(s);
    ret(ctx, 0);
}

// After the first round the counter runs from 1 to 30: the rectangle is drawn for 14 calls (1 to
// 14) and left out for 16 (15 to 30). Every caller advances the same counter, whichever rectangle
// it passes.
KRAVEL_FUNC(gfx_fill_rect_blink) {
    const std::int32_t n = std::int32_t(mem_w(rdram, fade::blink_counter));
    Frame frame(ctx, 0x18);
    std::int32_t next = n;
    if (n >= 0 && n <= 14) {
        call(rdram, ctx, gfx_fill_rect, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2));
    } else if (n == 30) {
        next = 0;
    }
    mem_w(rdram, fade::blink_counter) = std::uint32_t(next + 1);
}
