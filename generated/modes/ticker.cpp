// The race-start ticker over its translucent banner strip (the course line and, in play mode 3,
// the bonus line), the bonus, the blinking message, and the two lookups by player 1's vehicle.
#include "common/convert.h"
#include "modes/local_head.h"
#include "modes/modes.h"
#include "modes/screens.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::modes::local::Drawer;
using namespace kravel::modes::screens;
namespace addr = kravel::modes::addr;

namespace {

constexpr std::uint32_t sprintf_at = 0x8006BA04, print = 0x8001F790;
constexpr std::uint32_t cursor_x = 0x8008C8DC, cursor_y = 0x8008C8E0, text_colour = 0x8008C8E4;

std::int32_t play_mode(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, addr::game_type)); }
std::int32_t course(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, addr::course)); }

void cursor(std::uint8_t* rdram, std::int32_t x, std::int32_t y) {
    mem_w(rdram, cursor_x) = std::uint32_t(x);
    mem_w(rdram, cursor_y) = std::uint32_t(y);
}
// The components sit four bytes apart, not packed, as with the fill colour of the solid rectangle.
void colour(std::uint8_t* rdram, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    mem_b(rdram, text_colour) = std::uint8_t(r);
    mem_b(rdram, text_colour + 4) = std::uint8_t(g);
    mem_b(rdram, text_colour + 8) = std::uint8_t(b);
    mem_b(rdram, text_colour + 12) = std::uint8_t(a);
}

// The strip: its render state, the palette and colour-index loads, the rectangle.
void strip(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t head_word, std::uint32_t alpha, std::int32_t x,
           std::int32_t y, std::int32_t w, std::int32_t h) {
    // This stores its commands through head_word, so it has to finish before the list is opened
    // below.
    call(rdram, ctx, func_8000DEDC, head_word, alpha);
    kravel::scene::DisplayList dl(rdram, head_word);
    dl.put(0xFD100000, strip_palette);
    dl.put(0xE8000000, 0);
    dl.put(0xF5000100, 0x07000000);
    dl.put(0xE6000000, 0);
    dl.put(0xF0000000, 0x0703C000);
    dl.put(0xE7000000, 0);
    dl.put(0xBA000E02, 0x00008000);
    dl.put(0xFD480007, strip_pixels);
    dl.put(0xF5480200, 0x07080040);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x0701E058);
    dl.put(0xE7000000, 0);
    // By the same field layout as in func_8001B58C, S wraps with a mask of 4, so the 16-texel
    // image repeats across the strip, while T is clamped.
    dl.put(0xF5400200, 0x00080040);
    dl.put(0xF2000000, 0x0003C058);
    const auto xy = [](std::int32_t a, std::int32_t b) {
        return (std::uint32_t(a * 4) & 0xFFF) << 12 | (std::uint32_t(b * 4) & 0xFFF);
    };
    // The corner is taken one pixel in: the banner at 16, 180 with size 288 by 24 ends at 303,
    // 203.
    dl.put(0xE4000000 | xy(x + w - 1, y + h - 1), xy(x, y));
    dl.put(0xB4000000, 0);
    dl.put(0xB3000000, 0x04000400);
    dl.put(0xE7000000, 0);
    dl.store();
}

} // namespace

// Compares the course's rating with the vehicle's. The result is 0 when the course is past the
// limit or not rated above the vehicle, a table byte for a lead of 1 to 10, and -1 for 11 or more.
// Ratings of 9 and 4 read entry 5.
KRAVEL_FUNC(func_8000D670) {
    const std::int32_t limit = mem_b(rdram, addr::class_) != 0 ? 4 : 3;
    const std::int32_t c = course(rdram);
    std::int32_t result = 0;
    if (c < limit) {
        const std::int32_t x = mem_b(rdram, course_ratings + std::uint32_t(c));
        const std::int32_t y = mem_b(rdram, vehicle_ratings + std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, addr::p1_type)))));
        if (x > y) {
            const std::int32_t d = x - y;
            result = d < 11 ? mem_b(rdram, bonus_table + std::uint32_t(d)) : -1;
        }
    }
    ret(ctx, result);
}

// Runs the ticker from two clocks: n, the frame counter, drives the scroll and cues, and e, the
// frames since race_start_frame, decides when drawing ends.
KRAVEL_FUNC(func_8000D708) {
    Drawer d(rdram, ctx, 0x28);
    const std::int32_t n = std::int32_t(mem_w(rdram, addr::frame_counter));
    const std::int32_t e = n - std::int16_t(mem_h(rdram, race_start_frame));
    std::int32_t x = 230 - 3 * n;
    const std::int32_t mode = play_mode(rdram);
    const bool skipped = (mem_h(rdram, addr::flags) & 0x4000) != 0;
    // Alpha and bonus are set on this one frame and kept in memory, so later frames depend on
    // frame 2 having run.
    if (n == 2) {
        mem_w(rdram, ticker_alpha) = 255;
        mem_w(rdram, ticker_bonus) = mode == 3 ? std::uint32_t(call(rdram, ctx, func_8000D670)) : 0;
    }
    if (mode == 3) {
        if (n == 150) mem_b(rdram, cue_a) = 30;
        if (n == 180 && !skipped) mem_b(rdram, cue_b) = 30;
    }
    // In mode 3 without the flag the fade starts at frame 171; otherwise it starts 96 frames after
    // the race start.
    const bool fading = mode == 3 && !skipped ? std::uint32_t(n) >= 171 : e >= 96;
    if (fading) {
        // Eleven steps of 25 bring 255 to 0. With the fade starting at e = 96, the last drawn
        // frame, e = 105, has alpha 5.
        const std::int32_t a = std::int32_t(mem_w(rdram, ticker_alpha)) - 25;
        mem_w(rdram, ticker_alpha) = std::uint32_t(a <= 0 ? 0 : a);
    }
    // The text moves 3 pixels a frame and is held at -500 from frame 244.
    if (x < -500) x = -500;
    cursor(rdram, x, 185);
    const std::uint32_t alpha = mem_w(rdram, ticker_alpha);
    colour(rdram, 206, 206, 206, alpha & 0xFF);
    if (e < 106) {
        // The strip goes into the list before the text, so the text lies on top.
        call(rdram, ctx, func_8000D97C, d.head.slot, alpha);
        if (mode == 3) {
            call(rdram, ctx, func_8000DE54, d.head.slot, std::uint32_t(course(rdram)), name_mode_3);
            // Changed after the course line, so this colour applies to the bonus text. The cursor
            // is not set again, so the bonus starts wherever the first print leaves it.
            colour(rdram, 181, 96, 20, mem_w(rdram, ticker_alpha) & 0xFF);
            const std::int32_t bonus = std::int32_t(mem_w(rdram, ticker_bonus));
            // Results of 0 and -1 both choose the no-bonus format.
            call_at(rdram, ctx, sprintf_at, ticker_text, bonus > 0 ? bonus_format : no_bonus_format, std::uint32_t(bonus));
            call_at(rdram, ctx, print, d.head.slot, ticker_text, ticker_font);
        } else if (mode == 4) {
            call(rdram, ctx, func_8000DE54, d.head.slot, std::uint32_t(course(rdram)), name_mode_4);
        }
    }
}

// Formats and prints the course line at the current cursor and in the current colour, which the
// caller sets first. The name goes to sprintf as its fifth argument, on the stack, and the
// zero-based course is shown counting from 1.
KRAVEL_FUNC(func_8000DE54) {
    const std::uint32_t head_word = arg(ctx, 0), name = arg(ctx, 2);
    const std::int32_t c = arg_s(ctx, 1);
    Frame frame(ctx, 0x20);
    frame.set_stack_arg(rdram, 0x10, name);
    call_at(rdram, ctx, sprintf_at, course_line_text, course_format, std::uint32_t(c + 1),
            mem_w(rdram, course_values + 4 * std::uint32_t(c)));
    call_at(rdram, ctx, print, head_word, course_line_text, ticker_font);
}

KRAVEL_FUNC(func_8000DEDC) {
    const std::uint32_t alpha = arg(ctx, 1);
    kravel::scene::DisplayList dl(rdram, arg(ctx, 0));
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x00504240);
    // White with the given alpha. The upper bits are already ones, so an alpha above 255 would
    // count by its low byte and leave the colour alone.
    dl.put(0xFB000000, 0xFFFFFF00 | alpha);
    dl.put(0xFCFFFFFF, 0xFFFCFA7D);
    dl.put(0xBA001301, 0);
    dl.put(0xBA001001, 0);
    dl.put(0xBA000C02, 0x00002000);
    dl.put(0xBA000903, 0x00000C00);
    dl.store();
}

KRAVEL_FUNC(func_8000DBC0) {
    const std::uint32_t head_word = arg(ctx, 0), alpha = arg(ctx, 1);
    const std::int32_t x = arg_s(ctx, 2), y = arg_s(ctx, 3);
    const std::int32_t w = std::int32_t(stack_arg(rdram, ctx, 0x10)), h = std::int32_t(stack_arg(rdram, ctx, 0x14));
    Frame frame(ctx, 0x18);
    strip(rdram, ctx, head_word, alpha, x, y, w, h);
}

KRAVEL_FUNC(func_8000D97C) {
    const std::uint32_t head_word = arg(ctx, 0), alpha = arg(ctx, 1);
    Frame frame(ctx, 0x18);
    strip(rdram, ctx, head_word, alpha, 16, 180, 288, 24);
}

// Shows the message for 30 calls and hides it for 30. The counter is tested before it advances and
// runs from 0 to 59.
KRAVEL_FUNC(func_8000F990) {
    const std::uint32_t head_word = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    if (mem_b(rdram, blink_counter) < 30) {
        colour(rdram, 255, 0, 0, 255);
        cursor(rdram, 32, 112);
        call_at(rdram, ctx, print, head_word, blink_text, message_font);
    }
    const std::uint8_t c = std::uint8_t(mem_b(rdram, blink_counter) + 1);
    mem_b(rdram, blink_counter) = c == 60 ? 0 : c;
}

namespace {

// Finds the vehicle among eight keys and returns the byte at the same index in values; the first
// match wins. Results are 0 to 255, so -1 clearly means no match. The type is signed and the keys
// are not, so a negative type matches nothing.
std::int32_t lookup(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t values) {
    const std::int32_t k = std::int8_t(mem_b(rdram, addr::p1_type));
    for (std::uint32_t j = 0; j < 8; j++) {
        if (std::int32_t(mem_b(rdram, lookup_keys + j)) == k) return mem_b(rdram, values + j);
        loop_poll(rdram, ctx);
    }
    return -1;
}

} // namespace

// Both lookups share one key table, so the two value tables must keep the same order as the keys.
KRAVEL_FUNC(func_8000FB10) { ret(ctx, lookup(rdram, ctx, lookup_first)); }
KRAVEL_FUNC(func_8000FB90) { ret(ctx, lookup(rdram, ctx, lookup_second)); }
