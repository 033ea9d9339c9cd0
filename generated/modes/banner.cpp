// The finish banner of game type 3: two sprites converging on player 1's HUD anchor, a growing
// panel, player 1's position sliding in from the right, and the fade at the end of the race.
#include <algorithm>

#include "modes/drawing.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::modes::banner;

namespace {

// Plays the finish banner as a chain of stages kept in game halfwords: the sprites close in, the
// panel widens, the position text slides in, and near the end everything fades. One function
// resets that state and has to run first; the other advances at most one stage per call and then
// draws the panel, the text and the sprites in that order.
constexpr std::uint32_t textured_panel = 0x8000DBC0, sprintf_at = 0x8006BA04, print = 0x8001F790,
                        set_cursor = 0x8001F6B4, set_colour = 0x8001F75C;

std::int32_t get(std::uint8_t* rdram, std::uint32_t a) { return std::int16_t(mem_h(rdram, a)); }
void set(std::uint8_t* rdram, std::uint32_t a, std::int32_t v) { mem_h(rdram, a) = std::uint16_t(v); }
// Player 1's countdown element.
std::uint32_t anchor(std::uint8_t* rdram) { return mem_w(rdram, hud_1_word) + kravel::modes::hud_panel::element3::at; }

} // namespace

// The offset is chosen so that anchor x plus offset is 321, which starts one sprite at the right
// edge and the other equally far to the left of the anchor.
KRAVEL_FUNC(func_8001BAD4) {
    (void)ctx;
    set(rdram, sprite_alpha, 127);
    set(rdram, panel_alpha, 255);
    set(rdram, offset, 321 - std::int32_t(mem_h(rdram, anchor(rdram))));
    set(rdram, width, 0);
    set(rdram, text_x, 320);
}

KRAVEL_FUNC(func_8001BB20) {
    const std::uint32_t head_word = arg(ctx, 0);
    Frame frame(ctx, 0x48);
    const std::uint32_t local = frame.at(0x44), buffer = frame.at(0x20);   // the text buffer: 28 bytes

    std::int32_t c = get(rdram, offset), w = get(rdram, width), tx = get(rdram, text_x);
    std::int32_t sa = get(rdram, sprite_alpha), pa = get(rdram, panel_alpha);
    // A stage starts when the one before has finished: the panel takes six calls of 48 to reach
    // 288, the text goes 320, 256, 192, 128, 64, 32, and the fade waits for the end timer to drop
    // below 50. From 200 and 255, both alphas reach 0 on the tenth fading call.
    if (c > 0) {
        // Removes a third, rounded up, so the offset really reaches 0: 300 becomes 200, and 1
        // becomes 0.
        c -= (c + 2) / 3;
        set(rdram, offset, c);
        // The sprites brighten from 127 to 200 when they meet.
        if (c == 0) set(rdram, sprite_alpha, sa = 200);
    } else if (w < 288) {
        set(rdram, width, w = std::min(w + 48, 288));
    } else if (tx >= 33) {
        set(rdram, text_x, tx = std::max(tx - 64, 32));
    } else if (std::int32_t(mem_w(rdram, race_end_timer)) < 50 && sa > 0) {
        set(rdram, sprite_alpha, sa = std::max(sa - 21, 0));
        set(rdram, panel_alpha, pa = std::max(pa - 26, 0));
    }

    std::uint32_t head = mem_w(rdram, head_word);
    const auto put = [&](std::uint32_t w0, std::uint32_t w1) {
        mem_w(rdram, head) = w0;
        mem_w(rdram, head + 4) = w1;
        head += 8;
    };
    put(0xE7000000, 0);
    put(0xB900031D, 0x0F0A4000);
    // The called drawers append through this word, so the head is stored before them and read
    // again afterwards.
    mem_w(rdram, local) = head;
    frame.set_stack_arg(rdram, 0x10, std::uint32_t(w));
    frame.set_stack_arg(rdram, 0x14, 23);
    call_at(rdram, ctx, textured_panel, local, std::uint32_t(pa), 16, 190);

    call_at(rdram, ctx, set_cursor, std::uint32_t(tx), 195);
    call_at(rdram, ctx, set_colour, 255, 255, 255, std::uint32_t(pa) & 0xFF);
    call_at(rdram, ctx, sprintf_at, buffer, format, mem_b(rdram, rank));
    call_at(rdram, ctx, print, local, buffer, font);

    head = mem_w(rdram, local);
    put(0xE7000000, 0);
    put(0xB900031D, 0x00504240);
    put(0xFC119623, 0xFF2FFFFF);
    // White, with the sprite alpha in the low byte.
    put(0xFA000000, 0xFFFFFF00 | (std::uint32_t(sa) & 0xFF));
    mem_w(rdram, local) = head;
    const std::uint32_t ax = mem_h(rdram, anchor(rdram)), ay = mem_h(rdram, anchor(rdram) + 2);
    frame.set_stack_arg(rdram, 0x10, 0);
    // The same offset is added here and subtracted below, so at 0 the two sprites coincide; the
    // mask keeps both coordinates to 16 bits.
    call(rdram, ctx, func_80019D0C, local, (ax + std::uint32_t(c)) & 0xFFFF, (ay - 20) & 0xFFFF, sprite);
    frame.set_stack_arg(rdram, 0x10, 0);
    call(rdram, ctx, func_80019D0C, local, (ax - std::uint32_t(c)) & 0xFFFF, (ay - 20) & 0xFFFF, sprite);
    mem_w(rdram, head_word) = mem_w(rdram, local);
}
