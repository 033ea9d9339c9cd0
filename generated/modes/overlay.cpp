// The overlay of each race viewport: the pause dimming and menu in the paused player's view,
// otherwise the HUD or the attract run's blinking message; then the viewport's fades.
#include "modes/drawing.h"
#include "modes/local_head.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::modes::local::Drawer;
using namespace kravel::modes::overlay;
namespace views = kravel::modes::views;

namespace {

constexpr std::uint32_t fill_rect = 0x80020EFC, hud_pass = 0x80019630, pause_text = 0x8001BE50, print = 0x8001F790,
                        set_cursor = 0x8001F6B4, set_colour = 0x8001F75C;
constexpr std::uint32_t scale_s = 0x8008C900, scale_t = 0x8008C908;

// The whole view in palette colour 0 with `alpha`.
void cover(std::uint8_t* rdram, kravel_context* ctx, const Drawer& d, std::uint32_t alpha) {
    // The slot, the two zero corners and 319 use up the four register arguments, so 239, the
    // colour and the alpha travel in the outgoing stack words from 0x10 on and must be stored
    // before the call.
    d.frame.set_stack_arg(rdram, 0x10, 239);
    d.frame.set_stack_arg(rdram, 0x14, 0);
    d.frame.set_stack_arg(rdram, 0x18, alpha);
    call_at(rdram, ctx, fill_rect, d.head.slot, 0, 0, 319);
}

} // namespace

KRAVEL_FUNC(func_80018EA0) {
    const std::uint32_t entry = arg(ctx, 1);
    Drawer d(rdram, ctx, 0x30);
    // Entries lie 56 bytes apart, so first_entry + 56 gives index 1.
    const std::int32_t index = std::int32_t(entry - first_entry) / 56;
    const std::int32_t type = std::int8_t(mem_b(rdram, views::game_type));
    // A paused race dims the view whose index equals pause_owner; another view fails this test and
    // goes on to the HUD check.
    if (std::int32_t(mem_w(rdram, views::race_state)) == 4 && index == std::int16_t(mem_h(rdram, pause_owner))) {
        cover(rdram, ctx, d, 150);
        // The menu multiplies the row by 16: its base y is 64, or in type 5 it is 16 for view 0
        // and 128 for view 1.
        const std::uint32_t row = type != 5 ? 4 : index == 0 ? 1 : 8;
        call_at(rdram, ctx, pause_text, d.head.slot, row);
    } else if ((mem_h(rdram, views::race + 4) & 0x1000) == 0) {
        call_at(rdram, ctx, hud_pass, d.head.slot);
    } else if (type == 6 && mem_w(rdram, views::race) % 20 >= 10) {
        // The message shows for counts 10 to 19 of each 20, which makes it blink.
        call_at(rdram, ctx, set_cursor, 32, 32);
        call_at(rdram, ctx, set_colour, 255, 255, 255, 255);
        call_at(rdram, ctx, print, d.head.slot, attract_text, message_font);
    }
    const std::int32_t in = std::int8_t(mem_b(rdram, entry + 0x30));
    // A negative count means no fade. 30 gives alpha 255, 15 gives 127 and 0 gives 0, where the
    // count stays.
    if (in >= 0) {
        cover(rdram, ctx, d, std::uint32_t(kravel::trunc_w(float(in) * 255.0f / 30.0f)) & 0xFF);
        if (in > 0) mem_b(rdram, entry + 0x30) = std::uint8_t(in - 1);
    }
    const std::int32_t out = std::int8_t(mem_b(rdram, entry + 0x31));
    // This fade runs the other way: 30 gives alpha 0, 15 gives 127 and 0 gives 255. The count
    // stops at 0, so the view stays covered until other code changes the byte.
    if (out >= 0) {
        cover(rdram, ctx, d, std::uint32_t(kravel::trunc_w((1.0f - float(out) / 30.0f) * 255.0f)) & 0xFF);
        if (out > 0) mem_b(rdram, entry + 0x31) = std::uint8_t(out - 1);
    }
}

KRAVEL_FUNC(func_8001BE50) {
    Drawer d(rdram, ctx, 0x28);
    const std::int32_t y0 = arg_s(ctx, 1) * 16;
    const std::int32_t cursor = std::int16_t(mem_h(rdram, pause_cursor));
    const auto colour = [&](std::uint32_t c) {
        call_at(rdram, ctx, set_colour, c >> 24, c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
    };
    const auto line_colour = [&](std::int32_t line) {
        // The first four bytes are the colour of the selected line, the next four that of the
        // others.
        const std::uint32_t e = menu_colours + 4 * (cursor != line ? 1 : 0);
        std::uint32_t c = 0;
        for (std::uint32_t i = 0; i < 4; i++) c = c << 8 | mem_b(rdram, e + i);
        colour(c);
    };
    const auto text = [&](std::int32_t x, std::int32_t y, std::uint32_t s) {
        call_at(rdram, ctx, set_cursor, std::uint32_t(x), std::uint32_t(y));
        call_at(rdram, ctx, print, d.head.slot, s, menu_font);
    };
    colour(0xFFFFFFFF);
    store_double(rdram, scale_s, 1.0);
    store_double(rdram, scale_t, 1.0);
    text(134, y0 + 16, menu_title);
    line_colour(0);
    text(119, y0 + 32, menu_continue);
    std::int32_t y = y0 + 48;
    // Without the restart line the retire line moves up 16 pixels but keeps number 2, so the
    // cursor must skip 1 in those game types.
    if (std::int8_t(mem_b(rdram, views::game_type)) == 0) {
        line_colour(1);
        text(134, y, menu_restart);
        y += 16;
    }
    line_colour(2);
    text(129, y, menu_retire);
}
