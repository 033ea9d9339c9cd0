// The race's whole-screen overlay: the scissor inside the border, the status text, the record
// pages or blinking message of attract runs, the race timer with the course map, the screen
// fades, and the result message at the end of the race.
#include "modes/drawing.h"
#include "modes/local_head.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::modes::local::Drawer;
using namespace kravel::modes::screen;
namespace views = kravel::modes::views;

namespace {

constexpr std::uint32_t fill_rect = 0x80020EFC, status_text = 0x8000D708, blinking_message = 0x8000F990,
                        record_pages = 0x8001C030, sprintf_at = 0x8006BA04, print = 0x8001F790,
                        set_cursor = 0x8001F6B4, move_cursor = 0x8001F6C8, set_colour = 0x8001F75C;

// Splits the colour from the top byte down: 0xB56014FF is passed as 0xB5, 0x60, 0x14, 0xFF.
void colour(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t c) {
    call_at(rdram, ctx, set_colour, c >> 24, c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
}

void sprite(std::uint8_t* rdram, kravel_context* ctx, const Drawer& d, std::uint32_t frame_record, std::uint32_t x,
            std::uint32_t y) {
    // The fifth argument goes on the stack and must be in place before the call. The coordinates
    // are cut to 16 bits, so an x of 50 - 63 is passed as 0xFFF3, the halfword form of -13.
    d.frame.set_stack_arg(rdram, 0x10, 0);
    call(rdram, ctx, func_80019D0C, d.head.slot, x & 0xFFFF, y & 0xFFFF, frame_record);
}

// (0, 8)-(319, 231) in palette colour 0 with `alpha`.
void cover(std::uint8_t* rdram, kravel_context* ctx, const Drawer& d, std::uint32_t alpha) {
    // The call takes seven arguments; the last three (bottom edge, colour, alpha) travel on the
    // stack and are stored first.
    d.frame.set_stack_arg(rdram, 0x10, 231);
    d.frame.set_stack_arg(rdram, 0x14, 0);
    d.frame.set_stack_arg(rdram, 0x18, alpha);
    call_at(rdram, ctx, fill_rect, d.head.slot, 0, 8, 319);
}

} // namespace

// The order of the calls is the order of layers: texts, timer and map come first, the fades cover
// them, and the end message is drawn over the fades.
KRAVEL_FUNC(func_800191FC) {
    const std::uint32_t vs = arg(ctx, 1);
    Drawer d(rdram, ctx, 0x30);
    d.head.put(0xED040020, 0x004BC39C);
    const std::int32_t type = std::int8_t(mem_b(rdram, views::game_type));
    const std::int32_t state = std::int32_t(mem_w(rdram, views::race_state));
    if ((type == 3 || type == 4) && (state == 0 || state == 2)) call_at(rdram, ctx, status_text, d.head.slot);
    const std::uint16_t flags = mem_h(rdram, views::race + 4);
    // Flag 0x1000 takes precedence: while it is set, timer and map stay hidden even if 0x0002 is
    // set too.
    if ((flags & 0x1000) != 0) {
        if (type == 9 || type == 10) {
            call_at(rdram, ctx, record_pages, d.head.slot);
        } else if (type == 7 && mem_b(rdram, player_count) == 0) {
            call_at(rdram, ctx, blinking_message, d.head.slot);
        }
    } else if ((flags & 0x0002) != 0) {
        call_at(rdram, ctx, 0x800199A0, d.head.slot);
        call_at(rdram, ctx, 0x80019B90, d.head.slot);
    }
    const std::int32_t in = std::int8_t(mem_b(rdram, vs + 0x244));
    // The counter runs down to -1, which switches the fade off. Alpha falls with it: 30 gives 255,
    // 15 gives 127 after truncation, and 0 gives 0.
    if (in >= 0) {
        cover(rdram, ctx, d, std::uint32_t(kravel::trunc_w(float(in) * 255.0f / 30.0f)) & 0xFF);
        mem_b(rdram, vs + 0x244) = std::uint8_t(in - 1);
    }
    const std::int32_t out = std::int8_t(mem_b(rdram, vs + 0x245));
    // The reverse ramp: 30 gives alpha 0, 15 gives 127 and 0 gives 255. After that frame the
    // counter is -1 and the cover is no longer drawn.
    if (out >= 0) {
        cover(rdram, ctx, d, std::uint32_t(kravel::trunc_w((1.0f - float(out) / 30.0f) * 255.0f)) & 0xFF);
        mem_b(rdram, vs + 0x245) = std::uint8_t(out - 1);
    }
    if (state == 6) call_at(rdram, ctx, 0x80019508, d.head.slot);
}

KRAVEL_FUNC(func_800199A0) {
    Drawer d(rdram, ctx, 0x38);
    // The two buffers lie back to back in the frame, 0x20 + 12 = 0x2C, so the first text may have
    // 11 characters and its terminator before it runs into the second.
    const std::uint32_t line = d.frame.at(0x20), millis = d.frame.at(0x2C);   // 12 and 8 bytes
    const std::uint32_t t = mem_w(rdram, race_clock);
    // The clock counts microseconds: 125,250,000 splits into 2 minutes, 5 seconds and 250
    // milliseconds.
    const std::uint32_t minutes = t / 60000000, seconds = (t % 60000000) / 1000000, ms = (t % 1000000) / 1000;
    colour(rdram, ctx, (mem_h(rdram, views::race + 4) & 0x0001) != 0 ? 0xB56014FF : 0xFFFFFFFF);
    d.head.put(0xE7000000, 0);
    d.head.prim(0xFFFFFFFF);
    d.head.mode(0x00504240);
    namespace badge = kravel::modes::hud_panel::badge;
    const std::uint32_t x = mem_h(rdram, timer + badge::x), y = mem_h(rdram, timer + badge::y);
    call_at(rdram, ctx, set_cursor, x, y);
    const std::uint8_t style = mem_b(rdram, timer + badge::style);
    // Style 0 prints the whole time in one string, with an optional image beside it. Style 1
    // prints the milliseconds separately in their own font. Any other style prints nothing.
    if (style == 0) {
        // sprintf's fifth argument, after buffer, format, minutes and seconds, hence the stack
        // slot.
        d.frame.set_stack_arg(rdram, 0x10, ms);
        call_at(rdram, ctx, sprintf_at, line, one_line_format, minutes, seconds);
        call_at(rdram, ctx, print, d.head.slot, line, timer_font);
        const std::uint32_t f = mem_w(rdram, timer + badge::image);
        // The image sits 63 to the left of the text position and 7 below it.
        if (f != 0) sprite(rdram, ctx, d, f, x - 63, y + 7);
    } else if (style == 1) {
        call_at(rdram, ctx, sprintf_at, line, minutes_format, minutes, seconds);
        call_at(rdram, ctx, print, d.head.slot, line, timer_font);
        call_at(rdram, ctx, move_cursor, 0, 8);
        call_at(rdram, ctx, sprintf_at, millis, millis_format, ms);
        call_at(rdram, ctx, print, d.head.slot, millis, millis_font);
    }
}

KRAVEL_FUNC(func_80019B90) {
    Drawer d(rdram, ctx, 0x28);
    d.head.put(0xE7000000, 0);
    d.head.mode(0x00404240);
    d.head.put(0xFC119623, 0xFF2FFFFF);
    d.head.prim(0xFFFFFFFF);
    // The map goes first so that the markers land on top of it.
    sprite(rdram, ctx, d, mem_w(rdram, map + 4), mem_h(rdram, map), mem_h(rdram, map + 2));
    // Counting down draws marker 0 last, above the others where they overlap. With a count of zero
    // the loop starts at -1 and does not run.
    for (std::int32_t i = std::int32_t(mem_b(rdram, views::race + 9)) - 1; i >= 0; i--) {
        const std::uint32_t m = markers + 12 * std::uint32_t(i);
        std::uint32_t rgba = 0;
        // Packs four separate bytes into one word, first byte on top: 1, 2, 3, 4 become
        // 0x01020304.
        for (std::uint32_t k = 0; k < 4; k++) rgba = rgba << 8 | mem_b(rdram, m + 4 + k);
        d.head.prim(rgba);
        sprite(rdram, ctx, d, mem_w(rdram, m + 8), mem_h(rdram, m), mem_h(rdram, m + 2));
    }
}

KRAVEL_FUNC(func_80019508) {
    Drawer d(rdram, ctx, 0x20);
    const std::uint32_t r1 = mem_w(rdram, result_1), r2 = mem_w(rdram, result_2);
    std::uint32_t text = 0, column = 0;
    if (std::int8_t(mem_b(rdram, views::game_type)) == 5) {
        // With two players the both-out text needs 4 in both result words; every other combination
        // shows the general two-player text.
        text = r1 == 4 && r2 == 4 ? result_both_out : result_two;
        column = 14;
    } else if (r1 == 2 || r1 == 3) {
        text = result_retired;
        column = 15;
    } else if (r1 == 4) {
        text = result_time_over;
        column = 15;
    }
    // Other one-player result words choose no string: nothing is printed.
    if (text == 0) return;
    colour(rdram, ctx, 0xC8C8C8FF);
    // The column counts steps of 8 from a margin of 12: column 15 starts at x = 132 and column 14
    // at 124.
    call_at(rdram, ctx, set_cursor, column * 8 + 12, 112);
    call_at(rdram, ctx, print, d.head.slot, text, result_font);
}
