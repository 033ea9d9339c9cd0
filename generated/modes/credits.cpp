// The credits roll: text lines scrolling up over a half-transparent copy of the last frame, with
// a fast scroll on START, the trail's strength on A and B, and the fade out after the last line.
#include "modes/modes.h"
#include "modes/screens.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::modes::screens;
namespace addr = kravel::modes::addr;
namespace fn = kravel::modes::fn;

namespace {

// Two functions share scroll state kept in game memory: func_8000FCF0 advances it and
// func_8000FF38 turns it into display-list commands. The step lowers the offset of the first shown
// line and, once that line has left the top, trades one line height for the next line index.
// Drawing can therefore start at credits_first_line, and it leaves the scroll state unchanged.
// When the index reaches the line count, the step calls the music fade until it reports 1, then
// requests the next mode.
constexpr std::uint32_t print = 0x8001F790, trail_image = 0x80023930;
constexpr std::uint32_t cursor_x = 0x8008C8DC, cursor_y = 0x8008C8E0, text_colour = 0x8008C8E4,
                        scale_x = 0x8008C900, scale_y = 0x8008C908;
constexpr std::uint16_t button_start = 0x1000, button_a = 0x8000, button_b = 0x4000;

// The line height of the credits font.
std::int32_t line_height(std::uint8_t* rdram) {
    // Follows two pointers: the font word leads to a structure whose word at +4 leads to the
    // record with the height at +0xA. The cast keeps the halfword's sign.
    return std::int16_t(mem_h(rdram, mem_w(rdram, mem_w(rdram, credits_font) + 4) + 0xA));
}
std::int32_t word(std::uint8_t* rdram, std::uint32_t a) { return std::int32_t(mem_w(rdram, a)); }

} // namespace

KRAVEL_FUNC(func_8000FCF0) {
    Frame frame(ctx, 0x20);
    const std::uint16_t pressed = mem_h(rdram, pressed_p1), held = mem_h(rdram, held_p1);
    const std::int32_t l = line_height(rdram);
    // credits_started makes this block run once per showing; the end of the fade clears it, so the
    // next showing starts afresh.
    if (word(rdram, credits_started) == 0) {
        mem_h(rdram, music_channel + 0x14) = 28180;
        if (2 < std::int16_t(mem_h(rdram, mem_w(rdram, sequence_bank) + 2))) {
            mem_b(rdram, music_channel) = 2;
            mem_w(rdram, music_channel + 4) = 2;
        }
        mem_w(rdram, credits_fast) = 0;
        mem_w(rdram, credits_first_line) = 0;
        store_float(rdram, credits_scroll, 232.0f);
        // A line height of 0 (font data) would divide by zero: nothing reads the count.
        mem_w(rdram, credits_visible) = l == 0 ? 1 : std::uint32_t(224 / l + 1);
        mem_b(rdram, credits_trail) = 100;
        mem_w(rdram, credits_started) = 1;
    }
    // Uses newly pressed buttons, so holding START does not flip the speed on successive calls; A
    // and B below use the held state and repeat.
    if ((pressed & button_start) != 0) mem_w(rdram, credits_fast) ^= 1;
    float scroll = load_float(rdram, credits_scroll);
    if (word(rdram, credits_fast) != 0) {
        scroll = float(double(scroll) - 10.0);
    } else {
        if ((held & button_a) != 0 && mem_b(rdram, credits_trail) < 120) mem_b(rdram, credits_trail) += 1;
        if ((held & button_b) != 0 && mem_b(rdram, credits_trail) > 0) mem_b(rdram, credits_trail) -= 1;
        scroll = float(double(scroll) - 0.5);
    }
    store_float(rdram, credits_scroll, scroll);
    // Moving index and offset together avoids a jump. With a height of 16, an offset of -16.5
    // becomes -0.5, which is where the second line already stood. One call drops at most one line.
    if (float(-l) > scroll) {
        mem_w(rdram, credits_first_line) += 1;
        store_float(rdram, credits_scroll, scroll + float(l));
    }
    if (word(rdram, credits_first_line) >= word(rdram, credits_line_count)) {
        set_f12(ctx, 2.0f);
        set_arg(ctx, 1, 0);
        set_arg(ctx, 2, 0);
        set_arg(ctx, 3, 28180);
        get_function(fn::music_fade)(rdram, ctx);
        // Until the fade returns 1 nothing is reset, so the next call comes back here with the
        // index still past the end.
        if (v0(ctx) == 1) {
            mem_w(rdram, credits_started) = 0;
            mem_w(rdram, requested_submode) = 1;
            mem_w(rdram, addr::next_game_mode) = 0;
            mem_b(rdram, front_end_return) = 1;
        }
    }
}

KRAVEL_FUNC(func_8000FF38) {
    const std::uint32_t head_word = arg(ctx, 1);
    Frame frame(ctx, 0x28);
    const std::uint32_t dl = frame.at(0x24);
    // The callees work on a copy of the list head in this frame; the last statement writes it back
    // so the caller continues after the new commands.
    mem_w(rdram, dl) = mem_w(rdram, head_word);
    {
        kravel::scene::DisplayList list(rdram, dl);
        list.put(0xED040020, 0x004BC39C);
        list.put(0xE7000000, 0);
        list.put(0xBA001402, 0);
        list.put(0xB900031D, 0x0C084000);
        list.store();
    }
    const std::uint8_t rgba[4] = {255, 230, 230, 255};
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, text_colour + 4 * i) = rgba[i];
    store_double(rdram, scale_x, 1.0);
    store_double(rdram, scale_y, 1.0);
    const std::int32_t l = line_height(rdram);
    const float scroll = load_float(rdram, credits_scroll);
    // Counts the lines that fit above y = 238. With a height of 16, an offset of 232 gives 0 lines
    // and -0.5 gives 14, the last at 207.5.
    const std::int32_t n = kravel::trunc_w((238.0f - scroll) / float(l));
    const std::int32_t first = word(rdram, credits_first_line), count = word(rdram, credits_line_count);
    if (n > 0 && first < count) {
        for (std::int32_t i = 0; i < n && first + i < count; i++) {
            mem_w(rdram, cursor_x) = 19;
            mem_w(rdram, cursor_y) = std::uint32_t(kravel::trunc_w(load_float(rdram, credits_scroll) + float(l * i)));
            call_at(rdram, ctx, print, dl, mem_w(rdram, credits_lines + 4 * std::uint32_t(first + i)),
                    mem_w(rdram, credits_font));
            loop_poll(rdram, ctx);
        }
    }
    if (word(rdram, credits_fast) == 0) {
        // The buffers lie 153600 bytes apart, so index 1 gives 0x80225800.
        call_at(rdram, ctx, trail_image, dl, 0x80200000 + 153600 * mem_w(rdram, framebuffer_index),
                mem_b(rdram, credits_trail));
    }
    mem_w(rdram, head_word) = mem_w(rdram, dl);
}
