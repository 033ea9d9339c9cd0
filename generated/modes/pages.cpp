// The record pages of the attract runs: a 300-frame cycle per page (fade in, hold, fade out), a
// button skipping to the fade-out, the course record pages and the summary page.
#include "modes/drawing.h"
#include "modes/local_head.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::modes::local::Drawer;
using namespace kravel::modes::pages;
namespace views = kravel::modes::views;

namespace {

constexpr std::uint32_t fill_rect = 0x80020EFC, sprintf_at = 0x8006BA04, print = 0x8001F790, set_cursor = 0x8001F6B4,
                        set_advance = 0x8001F6F4, set_scale = 0x8001F700, set_colour = 0x8001F75C,
                        split_time = 0x80016238, lookup_a = 0x8000FB10, lookup_b = 0x8000FB90;
constexpr std::uint32_t new_buttons_1 = 0x8010CAB4, attract_time = 0x8013FF92, class_byte = 0x8013FF94;
constexpr std::uint32_t small_font = 0x8008C540, page_font = 0x8008C31C;

// Maps 0 to 30 onto 0 to 255 in whole numbers, so 15 gives 127. A phase above 30 would leave the
// byte range, which is why the callers pass at most 30.
std::uint32_t fade(std::uint32_t phase) { return 255 * phase / 30; }

// The text state every page starts with.
void page_text(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t alpha) {
    call_at(rdram, ctx, set_colour, 255, 255, 255, alpha & 0xFF);
    // The two scales are doubles and go in the float registers f12 and f14, so both must be loaded
    // before the call, which has no integer arguments.
    set_f12_d(ctx, 1.0);
    ctx->f14.d = 1.0;
    call_at(rdram, ctx, set_scale);
}

// Holds what the print helpers share: a text buffer and three result words, all addresses in the
// calling page's stack frame. The Drawer is kept by reference, so a Page must not outlive it. The
// buffer is reused by each formatted print, so a text has to be printed before the next one is
// formatted.
struct Page {
    std::uint8_t* rdram;
    kravel_context* ctx;
    const Drawer& d;
    std::uint32_t buffer, minutes, seconds, millis;

    void at(std::int32_t x, std::int32_t y) const { call_at(rdram, ctx, set_cursor, std::uint32_t(x), std::uint32_t(y)); }
    void text(std::uint32_t s, std::uint32_t font) const { call_at(rdram, ctx, print, d.head.slot, s, font); }
    void number(std::uint32_t format, std::uint32_t v) const {
        call_at(rdram, ctx, sprintf_at, buffer, format, v);
        text(buffer, page_font);
    }
    // A time, or the no-time text when it is 0.
    void time(std::uint32_t t, std::uint32_t format, std::uint32_t none) const {
        if (t == 0) {
            call_at(rdram, ctx, sprintf_at, buffer, none);
        } else {
            // split_time receives the addresses of the three words and leaves its results there,
            // so they are read back only after the call.
            call_at(rdram, ctx, split_time, minutes, seconds, millis, t);
            // The buffer, format, minutes and seconds fill the register arguments of the next
            // call, which leaves the stack word for the milliseconds.
            d.frame.set_stack_arg(rdram, 0x10, mem_w(rdram, millis));
            call_at(rdram, ctx, sprintf_at, buffer, format, mem_w(rdram, minutes), mem_w(rdram, seconds));
        }
        text(buffer, page_font);
    }
    // A label printed with a fixed advance of 19, then back to proportional.
    void spaced(std::uint32_t s) const {
        call_at(rdram, ctx, set_advance, 19);
        text(s, page_font);
        call_at(rdram, ctx, set_advance, 0xFFFFFFFF);
    }
};

} // namespace

KRAVEL_FUNC(func_8001C268) {
    (void)ctx;
    // This is the number of course pages; the summary page comes after them and is not counted. A
    // non-zero class byte adds a fifth course.
    mem_w(rdram, page_count) = std::int8_t(mem_b(rdram, class_byte)) != 0 ? 5 : 4;
    mem_w(rdram, current_page) = 0;
}

KRAVEL_FUNC(func_8001C030) {
    Drawer d(rdram, ctx, 0x30);
    // The page count is set up when the counter reads 1, before it is read further down in the
    // same call.
    if (mem_w(rdram, views::race) == 1) call(rdram, ctx, func_8001C268);
    const std::uint32_t frames = mem_w(rdram, views::race);
    // Frame 725, for example, is page 2 at phase 125.
    const std::uint32_t page = frames / 300, phase = frames % 300;
    mem_w(rdram, current_page) = page;
    mem_w(rdram, page_phase) = phase;
    const std::uint32_t count = mem_w(rdram, page_count);
    const bool pressed = mem_h(rdram, new_buttons_1) != 0;
    std::uint32_t alpha;
    // With a count of 4 the summary is reached at frame 1500. It has no fade-out; a button clears
    // attract_time instead of moving the counter.
    if (page > count) {
        alpha = phase < 30 ? fade(phase) : 255;
        if (pressed) mem_h(rdram, attract_time) = 0;
    } else if (phase < 30) {
        alpha = fade(phase);
    } else if (phase < 210) {
        alpha = 255;
        // The counter jumps to phase 210 of the same page: at frame 700, page 2 and phase 100, it
        // becomes 810. The current frame is still drawn at full alpha. Presses during the fades
        // are ignored.
        if (pressed) mem_w(rdram, views::race) = frames + (210 - phase);
    } else if (phase < 240) {
        // Phase 210 gives 255 and phase 239 gives 8; from 240 to 299 the text has alpha 0.
        alpha = fade(240 - phase);
    } else {
        alpha = 0;
    }
    d.head.put(0xED040080, 0x004BC33C);
    // The backdrop spans (16, 8) to (304, 232) at a fixed alpha of 128, so it does not follow the
    // page's fade. Page 0 draws nothing else.
    d.frame.set_stack_arg(rdram, 0x10, 232);
    d.frame.set_stack_arg(rdram, 0x14, 7);
    d.frame.set_stack_arg(rdram, 0x18, 128);
    call_at(rdram, ctx, fill_rect, d.head.slot, 16, 8, 304);
    if (page >= 1 && page <= count) {
        call_at(rdram, ctx, 0x8001C29C, d.head.slot, page, alpha);
    } else if (page != 0) {
        call_at(rdram, ctx, 0x8001C758, d.head.slot, page, alpha);
    }
}

KRAVEL_FUNC(func_8001C29C) {
    const std::uint32_t page = arg(ctx, 1), alpha = arg(ctx, 2) & 0xFF;
    Drawer d(rdram, ctx, 0x60);
    const Page p{rdram, ctx, d, d.frame.at(0x30), d.frame.at(0x20), d.frame.at(0x24), d.frame.at(0x28)};
    // Pages count from 1. Page 0 wraps to a huge unsigned value and, like pages above 5, falls
    // back to entry 0.
    std::uint32_t index = page - 1;
    if (index > 4) index = 0;
    // Records are 44 bytes long, so page 3 reads from offset 88.
    const std::uint32_t e = records + 44 * index;
    page_text(rdram, ctx, alpha);
    p.at(28, 64);
    p.text(0x80096D84, small_font);
    p.at(91, 61);
    p.number(0x80096D8C, page);
    p.at(28, 72);
    p.text(mem_w(rdram, page_titles + 4 * index), page_font);
    p.at(28, 104);
    p.text(0x80096D90, page_font);
    p.at(140, 96);
    p.text(0x80096D98, small_font);
    p.at(140, 104);
    p.time(mem_w(rdram, e), 0x80096DA0, 0x80096DB0);
    p.at(252, 96);
    p.text(0x80096DBC, small_font);
    p.at(276, 104);
    // The byte is widened with its sign because the formatter takes a whole word.
    p.number(0x80096DC4, std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, e + 4)))));
    p.at(28, 118);
    p.spaced(0x80096DC8);
    p.at(140, 118);
    p.time(mem_w(rdram, e + 0x0C), 0x80096DD0, 0x80096DE0);
    p.at(140, 132);
    p.time(mem_w(rdram, e + 0x10), 0x80096DEC, 0x80096DFC);
    p.at(140, 146);
    p.time(mem_w(rdram, e + 0x14), 0x80096E08, 0x80096E18);
    p.at(28, 160);
    p.spaced(0x80096E24);
    p.at(140, 160);
    p.time(mem_w(rdram, e + 0x24), 0x80096E2C, 0x80096E3C);
    p.at(276, 160);
    p.number(0x80096E48, std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, e + 0x28)))));
}

KRAVEL_FUNC(func_8001C758) {
    const std::uint32_t alpha = arg(ctx, 2) & 0xFF;
    Drawer d(rdram, ctx, 0x50);
    // The three time words are 0 because this page never calls time(), which would write through
    // them.
    const Page p{rdram, ctx, d, d.frame.at(0x20), 0, 0, 0};
    page_text(rdram, ctx, alpha);
    p.at(52, 64);
    p.text(0x80096E4C, small_font);
    const std::int32_t count = std::int32_t(mem_w(rdram, page_count));
    for (std::int32_t i = 1; i <= count; i++) {
        // Rows are 14 pixels apart, so the third course is at y 100.
        p.at(88, 72 + 14 * (i - 1));
        const std::int32_t n = std::int8_t(mem_b(rdram, records + 44 * std::uint32_t(i - 1) + 0x28));
        // The value counts from 1, so 1 picks the first letter. The letter is the fifth argument
        // of the formatter and goes on the stack.
        d.frame.set_stack_arg(rdram, 0x10, mem_b(rdram, rank_letters + std::uint32_t(n - 1)));
        call_at(rdram, ctx, sprintf_at, p.buffer, 0x80096E60, std::uint32_t(i), std::uint32_t(n));
        p.text(p.buffer, page_font);
        loop_poll(rdram, ctx);
    }
    // The closing line takes the row after the last course: y 128 for four courses.
    p.at(32, count > 0 ? 72 + 14 * count : 72);
    // The first result is raised by one before printing, the second is printed as returned.
    const std::uint32_t a = std::uint32_t(call_at(rdram, ctx, lookup_a)) + 1;
    const std::uint32_t b = std::uint32_t(call_at(rdram, ctx, lookup_b));
    call_at(rdram, ctx, sprintf_at, p.buffer, 0x80096E74, a, b);
    p.text(p.buffer, page_font);
}

KRAVEL_FUNC(func_8001BFE4) {
    // Colours are four bytes each, passed on in stored order. Nothing bounds the index here, so
    // the caller must keep it inside the table.
    const std::uint32_t e = 0x8008B7F0 + 4 * arg(ctx, 0);
    call_at(rdram, ctx, set_colour, mem_b(rdram, e), mem_b(rdram, e + 1), mem_b(rdram, e + 2), mem_b(rdram, e + 3));
}
