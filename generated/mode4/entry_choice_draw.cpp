// The entry-selection screen's drawers: the pulsing glow, the shading bands and the shadow, the
// icon strip at rest and sliding, the arrows with their nudge, and the two choice panels.
#include "mode4/entry_choice.h"
#include "mode4/mode4.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
namespace ec = kravel::mode4::entry_choice;
namespace ea = kravel::mode4::entry_choice::addr;
namespace nb = kravel::mode4::neighbour;

namespace {

// A drawer's copy of the head word and a descriptor in its frame.
struct Local {
    // Members are initialised in the order they are declared, so the argument is read before the
    // frame is set up. The drawers then work on the copy at g(), and the caller's word is updated
    // on the way out.
    Local(std::uint8_t* rdram, kravel_context* ctx) : rdram(rdram), word(arg(ctx, 0)), frame(ctx, 0x40) {
        mem_w(rdram, g()) = mem_w(rdram, word);
    }
    // The body of a destructor runs before the members are destroyed, so the frame that holds the
    // copy is still there. Pass a Local by reference only: a copy would write the word back a
    // second time.
    ~Local() { mem_w(rdram, word) = mem_w(rdram, g()); }
    std::uint32_t g() const { return frame.local(0); }
    std::uint32_t descriptor() const { return frame.local(4); }
    std::uint8_t* rdram;
    std::uint32_t word;
    Frame frame;
};

// Quarter pixels in 12 bits: 295 becomes 1180. Only 0 to 1023 fits; -1 would wrap round to 0xFFC,
// at the far right or bottom.
constexpr std::uint32_t fx(std::int32_t v) { return std::uint32_t(4 * v) & 0xFFF; }

// A texture rectangle on tile 0 from (x0, y0) to (x1, y1), texel (s, t), steps in 5.10.
void rect(DisplayList& dl, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t s,
          std::int32_t t, std::uint32_t steps = 0x04000400) {
    dl.put(0xE4000000 | fx(x1) << 12 | fx(y1), fx(x0) << 12 | fx(y0));
    // The texel start is in 32nds, so texel 31 is sent as 992. A negative t would spill into the s
    // half of the word.
    dl.put(0xB4000000, std::uint32_t(32 * s) << 16 | std::uint32_t(32 * t));
    dl.put(0xB3000000, steps);
}

// The entry indexes two tables of six words without a check, so it must be 0 to 5.
void icon(std::uint8_t* rdram, kravel_context* ctx, const Local& l, std::uint32_t e, std::int32_t x) {
    kravel::mode4::put_descriptor(rdram, l.descriptor(), 40, 25, 38, 25, std::int16_t(x), 161,
                                  mem_w(rdram, ea::entry_pixels + 4 * e), mem_w(rdram, ea::entry_palettes + 4 * e));
    call_at(rdram, ctx, nb::ci8_icon, l.g(), l.descriptor());
}

std::int32_t slot_x(std::uint8_t* rdram, std::uint32_t slot) { return std::int16_t(mem_h(rdram, ea::slot_x + 2 * slot)); }

std::int8_t s8(std::uint8_t* rdram, std::uint32_t at) { return std::int8_t(mem_b(rdram, at)); }

// The move direction of the strip and arrows: +1 wins over -1.
std::int32_t move_direction(std::uint8_t* rdram) {
    const std::int8_t p1 = s8(rdram, ea::move_p1), p2 = s8(rdram, ea::move_p2);
    if (p1 == 1 || p2 == 1) return 1;
    if (p1 == -1 || p2 == -1) return -1;
    return 0;
}

// Each arrow is kept as a left and a right edge 32 apart, and nudge moves both so that the width
// stays the same.
void arrows_at_rest(std::uint8_t* rdram, bool left, bool right) {
    if (left) {
        mem_h(rdram, ea::left_arrow_x) = 86;
        mem_h(rdram, ea::left_arrow_x + 2) = 118;
    }
    if (right) {
        mem_h(rdram, ea::right_arrow_x) = 141;
        mem_h(rdram, ea::right_arrow_x + 2) = 173;
    }
}

void nudge(std::uint8_t* rdram, std::uint32_t at, std::int32_t by) {
    mem_h(rdram, at) = std::uint16_t(mem_h(rdram, at) + by);
    mem_h(rdram, at + 2) = std::uint16_t(mem_h(rdram, at + 2) + by);
}

// Every image goes through the one descriptor in the Local's frame, so it is drawn at once, before
// the next call can overwrite it.
void stack_image(std::uint8_t* rdram, kravel_context* ctx, const Local& l, std::uint32_t drawer, std::uint16_t w,
                 std::uint16_t h, std::int16_t x, std::int16_t y, std::uint32_t pixels, std::uint32_t palette) {
    kravel::mode4::put_descriptor(rdram, l.descriptor(), w, h, w, h, x, y, pixels, palette);
    call_at(rdram, ctx, drawer, l.g(), l.descriptor());
}

} // namespace

KRAVEL_FUNC(func_80047148) {
    Local l(rdram, ctx);
    const std::uint32_t g = ea::glow_colour + 1, b = ea::glow_colour + 2;
    std::uint8_t counter = mem_b(rdram, ea::glow_counter);
    if (counter % 2 == 0) {
        // Over the even counts 0 to 28 this happens 15 times, and 15 * 6 = 90 and 15 * 9 = 135, so
        // both bytes reach exactly 0 before the reset. The glow fades step by step and then jumps
        // back to full. Changing the step, the length or the start values alone would make a byte
        // wrap below zero or stop short.
        mem_b(rdram, g) = std::uint8_t(mem_b(rdram, g) - 6);
        mem_b(rdram, b) = std::uint8_t(mem_b(rdram, b) - 9);
    }
    counter = std::uint8_t(counter + 1);
    if (counter == 30) {
        mem_b(rdram, g) = 90;
        mem_b(rdram, b) = 135;
        counter = 0;
    }
    mem_b(rdram, ea::glow_counter) = counter;
    DisplayList dl(rdram, l.g());
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x00504240);
    dl.put(0xFC11FE23, 0xFFFFF3F9);
    dl.put(0xFA000000, mem_w(rdram, ea::glow_colour));
    dl.put(0xBA001301, 0);
    dl.put(0xBA001001, 0);
    dl.put(0xBA000C02, 0x00002000);
    dl.put(0xBA000903, 0x00000C00);
    dl.put(0xBA000E02, 0);
    // The image is drawn in two halves of 64 texels that meet at x 243. At 4 bits a texel, 128 by
    // 115 needs 7360 bytes, more than the 4096 of texture memory, while a half needs 3680.
    for (std::int32_t h = 0; h < 2; h++) {
        dl.put(0xFD88003F, 0x803891D8);
        dl.put(0xF5880800, 0x07080200);
        dl.put(0xE6000000, 0);
        // The load counts in bytes of two texels each, so the second half starts at 32; the tile
        // size below gives the same place in texels, 64.
        dl.put(0xF4000000 | fx(32 * h) << 12, 0x07000000 | std::uint32_t(126 + 128 * h) << 12 | fx(114));
        dl.put(0xE7000000, 0);
        dl.put(0xF5800800, 0x00080200);
        dl.put(0xF2000000 | fx(64 * h) << 12, fx(64 * h + 63) << 12 | fx(114));
        rect(dl, 179 + 64 * h, 45, 243 + 64 * h, 147, 64 * h, 0);
    }
    dl.store();
}

KRAVEL_FUNC(func_800484DC) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, nb::mask_mode_xlu, l.g());
    DisplayList dl(rdram, l.g());
    dl.put(0xFD88000F, 0x803BBDF8);
    dl.put(0xF5880400, 0x07080040);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x07000000 | fx(15) << 12 | fx(47));
    dl.put(0xE7000000, 0);
    dl.put(0xF5880400, 0x00080040);
    dl.put(0xF2000000, fx(15) << 12 | fx(47));
    rect(dl, 178, 45, 295, 93, 0, 0);
    // Starts at row 47 and steps back one row a pixel, so the lower band is the upper one turned
    // upside down, mirrored about y 100. Both are 117 wide and rely on the 16-texel tile
    // repeating.
    rect(dl, 178, 107, 295, 155, 0, 47, 0x0400FC00);
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_800486B0) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, nb::mask_mode_xlu, l.g());
    DisplayList dl(rdram, l.g());
    dl.put(0xFD88005F, 0x803B8920);
    dl.put(0xF5881800, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x07000000 | fx(95) << 12 | fx(41));
    dl.put(0xE7000000, 0);
    dl.put(0xF5881800, 0x00080200);
    dl.put(0xF2000000, fx(95) << 12 | fx(41));
    // The rectangle is 96 by 42, the size of the loaded tile, so the shadow is drawn once without
    // repeating.
    rect(dl, 23, 144, 119, 186, 0, 0);
    dl.put(0xE7000000, 0);
    dl.store();
}

// Fills the slots and draws the middle ones. Slot 3 takes the selected entry if it is available,
// slots 2 to 0 the ones before it and slots 4 and 5 the ones after. With all six available and
// entry 4 selected, slots 0 to 5 hold 1, 2, 3, 4, 5, 0. The slots stay in memory for
// func_80047A78.
KRAVEL_FUNC(func_80047518) {
    Local l(rdram, ctx);
    const std::int32_t selected = mem_b(rdram, ea::entry);
    const auto available = [&](std::int32_t e) { return mem_b(rdram, ea::available + std::uint32_t(e)) == 1; };
    const bool locked = mem_b(rdram, ea::stick_locked) != 0;
    const auto fill = [&](std::uint32_t slot, std::int32_t e) { mem_b(rdram, ea::slots + slot) = std::uint8_t(e); };
    // Backward: selected-1 down to 0, then 5 down to 0 only when the selected entry is 0.
    std::int32_t drawn_back[2] = {-1, -1};   // slots 2 and 1
    if (!locked) {
        std::uint32_t slot = 2;
        bool done = false;
        const auto take = [&](std::int32_t e) {
            if (done || !available(e)) return;
            fill(slot, e);
            // Slot 0 is filled but not drawn: it lies ready for the slide.
            if (slot >= 1) drawn_back[2 - slot] = e;
            // The slot is unsigned, so stepping down from 0 would wrap; done ends the search
            // instead.
            if (slot == 0) done = true;
            else slot--;
        };
        for (std::int32_t e = selected - 1; e >= 0 && !done; e--) take(e);
        if (selected == 0) {
            for (std::int32_t e = 5; e >= 0 && !done; e--) take(e);
        }
    }
    // Forward: selected up to 5, then 0 up to 5.
    const std::uint32_t last = locked ? 4 : 5, last_drawn = locked ? 3 : 4;
    std::int32_t drawn_fore[2] = {-1, -1};   // slots 3 and 4
    {
        std::uint32_t slot = 3;
        bool done = false;
        const auto take = [&](std::int32_t e) {
            if (done || !available(e)) return;
            fill(slot, e);
            if (slot <= last_drawn) drawn_fore[slot - 3] = e;
            if (slot == last) done = true;
            else slot++;
        };
        for (std::int32_t e = selected; e <= 5 && !done; e++) take(e);
        for (std::int32_t e = 0; e <= 5 && !done; e++) take(e);
    }
    // A value of -1 marks a slot that this call did not fill; it is left out even if the slot byte
    // still holds an older entry.
    if (drawn_back[0] >= 0) icon(rdram, ctx, l, std::uint32_t(drawn_back[0]), slot_x(rdram, 2));
    if (drawn_back[1] >= 0) icon(rdram, ctx, l, std::uint32_t(drawn_back[1]), slot_x(rdram, 1));
    if (drawn_fore[0] >= 0) icon(rdram, ctx, l, std::uint32_t(drawn_fore[0]), slot_x(rdram, 3));
    if (drawn_fore[1] >= 0) icon(rdram, ctx, l, std::uint32_t(drawn_fore[1]), slot_x(rdram, 4));
}

KRAVEL_FUNC(func_80047A78) {
    Local l(rdram, ctx);
    const std::int32_t direction = move_direction(rdram);
    // Counts 0 to 3 shift the icons by 11, 22, 33 and 44 pixels, to the right for direction 1. The
    // counter is advanced in func_80048014, so calling that first in a frame would skip the first
    // step and lose the last.
    const std::int32_t d = direction * 11 * (mem_b(rdram, ea::anim_counter) + 1);
    // All six slots are drawn here, because the outer ones may come into view during the slide.
    for (std::uint32_t slot = 0; slot < 6; slot++) {
        icon(rdram, ctx, l, mem_b(rdram, ea::slots + slot), slot_x(rdram, slot) + d);
    }
}

KRAVEL_FUNC(func_80048014) {
    Local l(rdram, ctx);
    const std::int32_t direction = move_direction(rdram);
    if (mem_w(rdram, kravel::mode4::addr::module) == 1 && direction != 0) {
        const std::uint8_t k = mem_b(rdram, ea::anim_counter);
        // Two steps out and two back: for direction 1 the left arrow's edge goes 85, 84, 85, 86
        // and so ends at rest, while the other arrow is held still.
        const std::int32_t by = k <= 1 ? 1 : -1;
        if (direction == 1) {
            arrows_at_rest(rdram, false, true);
            if (k <= 3) nudge(rdram, ea::left_arrow_x, -by);
        } else {
            arrows_at_rest(rdram, true, false);
            if (k <= 3) nudge(rdram, ea::right_arrow_x, by);
        }
        mem_b(rdram, ea::anim_counter) = std::uint8_t(k + 1);
        // The fourth step ends the move. Clearing both directions also stops the slide, which
        // reads the same bytes.
        if (std::uint8_t(k + 1) == 4) {
            arrows_at_rest(rdram, true, true);
            mem_b(rdram, ea::anim_counter) = 0;
            mem_b(rdram, ea::move_p1) = 0;
            mem_b(rdram, ea::move_p2) = 0;
        }
    }
    call_at(rdram, ctx, nb::image_mode_xlu, l.g());
    DisplayList dl(rdram, l.g());
    dl.put(0xFD100000, 0x8039F908);
    dl.put(0xE8000000, 0);
    dl.put(0xF5000100, 0x07000000);
    dl.put(0xE6000000, 0);
    dl.put(0xF0000000, 0x0703C000);
    dl.put(0xE7000000, 0);
    dl.put(0xBA000E02, 0x00008000);
    dl.put(0xFD48000F, 0x8039F790);
    dl.put(0xF5480400, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x0703E058);
    dl.put(0xE7000000, 0);
    dl.put(0xF5400400, 0x00080200);
    dl.put(0xF2000000, 0x0007C058);
    rect(dl, mem_h(rdram, ea::left_arrow_x), 162, mem_h(rdram, ea::left_arrow_x + 2), 185, 0, 0);
    // The same image serves as the right arrow, read from texel 31 backwards.
    rect(dl, mem_h(rdram, ea::right_arrow_x), 162, mem_h(rdram, ea::right_arrow_x + 2), 185, 31, 0, 0xFC000400);
    dl.store();
}

KRAVEL_FUNC(func_80047C54) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, nb::ci4_image_opa, l.g(), ea::images + 20 * 7);
    if (mem_w(rdram, kravel::mode4::addr::module) == 2) {
        const std::uint8_t blink = mem_b(rdram, ea::choice_blink);
        // For the first 30 frames the chosen half is shown for two frames and hidden for two;
        // after that the counter stays at 30 and the image is steady.
        if (blink >= 30 || blink % 4 <= 1) {
            if (mem_b(rdram, ea::choice) == 0) {
                stack_image(rdram, ctx, l, nb::ci4_image_opa, 32, 21, 219, 158, 0x80398A88, 0x80398BE0);
            } else {
                stack_image(rdram, ctx, l, nb::ci4_image_opa, 32, 21, 263, 158, 0x80398C08, 0x80398D60);
            }
        }
        if (blink < 30) mem_b(rdram, ea::choice_blink) = std::uint8_t(blink + 1);
    }
    call_at(rdram, ctx, nb::ci4_image_xlu, l.g(), ea::images + 20 * 8);
    // The shade covers the half that was not chosen, with the same 32 by 21 area as its image. It
    // is drawn last so that it also darkens whatever record 8 has put there.
    if (mem_b(rdram, ea::choice) == 0) {
        kravel::mode4::put_rect(rdram, ea::shade_rect, 263, 158, 295, 179);
    } else {
        kravel::mode4::put_rect(rdram, ea::shade_rect, 219, 158, 251, 179);
    }
    call_at(rdram, ctx, nb::fill_rect, l.g(), ea::shade_colour, ea::shade_rect);
}

// Here a single 80 by 21 image takes the place of the two halves, so nothing blinks and nothing is
// shaded. Records 7 and 8 must already have been filled in by func_80048F78.
KRAVEL_FUNC(func_80047F70) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, nb::ci4_image_opa, l.g(), ea::images + 20 * 7);
    stack_image(rdram, ctx, l, nb::ci4_image_opa, 80, 21, 217, 158, 0x80398D88, 0x803990D8);
    call_at(rdram, ctx, nb::ci4_image_xlu, l.g(), ea::images + 20 * 8);
}
