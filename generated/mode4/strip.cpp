// The entry selection's icon strip between its two arrows: the unlocked neighbours of the
// selected entry at rest, the old strip sliding by one place over four frames after a move, and
// the arrow on the side of the move nudging out and back.
#include "mode4/mode4.h"

#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
using namespace kravel::mode4;

namespace {

// Filled by func_80040138 and read by func_80040698. Slots 0 to 2 lead up to the selection from
// the left, slot 3 starts at the selection itself and slots 4 and 5 follow it.
constexpr std::uint32_t slot_entries = 0x8019E6F0;   // u8[6]
constexpr std::uint32_t slot_x = 0x8008EE90;         // u16[6]
constexpr std::uint32_t icon_pixels = 0x8008EEB0, icon_palettes = 0x8008EED8;   // u32[10]
// Stored values stay within 0 to 3: func_80040DEC adds one per frame of a move and puts 0 back
// when the sum reaches 4.
constexpr std::uint32_t counter = 0x8008EE8C;        // u8
// The arrows' edges live in memory because nudge changes them relative to their last value, so
// they must hold the rest positions before the first move.
constexpr std::uint32_t left_x0 = 0x8008EF44, left_x1 = 0x8008EF48, right_x0 = 0x8008EF3C, right_x1 = 0x8008EF40;
constexpr std::uint32_t arrow_pixels = 0x8039F790, arrow_palette = 0x8039F908;

// A function's own copy of the head word and a descriptor in its frame.
struct Local {
    Local(std::uint8_t* rdram, kravel_context* ctx) : rdram(rdram), word(arg(ctx, 0)), frame(ctx, 0x38) {
        // Everything drawn while a Local lives goes through the frame copy at g(), so the caller's
        // word is stale until the destructor runs.
        mem_w(rdram, g()) = mem_w(rdram, word);
    }
    // Hands the advanced head back to the caller. The body runs before the frame member is
    // destroyed, so the copy can still be read here.
    ~Local() { mem_w(rdram, word) = mem_w(rdram, g()); }
    std::uint32_t g() const { return frame.local(0); }
    std::uint32_t descriptor() const { return frame.local(4); }
    std::uint8_t* rdram;
    std::uint32_t word;
    Frame frame;
};

// The tables behind e hold ten words each and the index is not checked, so e must be 0 to 9. The
// image is 40 wide, with a tile of 38.
void draw_icon(std::uint8_t* rdram, kravel_context* ctx, const Local& l, std::uint32_t e, std::int32_t x) {
    put_descriptor(rdram, l.descriptor(), 40, 25, 38, 25, std::int16_t(x), 145, mem_w(rdram, icon_pixels + 4 * e),
                   mem_w(rdram, icon_palettes + 4 * e));
    call_at(rdram, ctx, neighbour::ci8_icon, l.g(), l.descriptor());
}

std::int32_t x_of(std::uint8_t* rdram, std::uint32_t slot) { return std::int16_t(mem_h(rdram, slot_x + 2 * slot)); }

void put_u16(std::uint8_t* rdram, std::uint32_t at, std::int32_t v) { mem_h(rdram, at) = std::uint16_t(v); }
// Both edges move by the same amount, which keeps the arrow 32 pixels wide and its texture
// unstretched.
void nudge(std::uint8_t* rdram, std::uint32_t x0, std::uint32_t x1, std::int32_t by) {
    put_u16(rdram, x0, mem_h(rdram, x0) + by);
    put_u16(rdram, x1, mem_h(rdram, x1) + by);
}
void left_at_rest(std::uint8_t* rdram) {
    put_u16(rdram, left_x0, 189);
    put_u16(rdram, left_x1, 221);
}
void right_at_rest(std::uint8_t* rdram) {
    put_u16(rdram, right_x0, 245);
    put_u16(rdram, right_x1, 277);
}

// An arrow's texture rectangle from (x0, 146) to (x1, 169), s from `s` by `dsdx` (+1 or -1).
void arrow_rect(DisplayList& dl, std::uint32_t x0, std::uint32_t x1, std::uint32_t s, bool mirrored) {
    // Corners are in quarter pixels, 12 bits each, with the lower right corner in the first word:
    // x0 = 189 is sent as 756. The two words that follow belong to this rectangle, so nothing may
    // come between the three puts.
    dl.put(0xE4000000 | ((4 * x1) & 0xFFF) << 12 | 4 * 169, ((4 * x0) & 0xFFF) << 12 | 4 * 146);
    // s has five fraction bits and sits in the upper half of the word, hence the shift by 5 + 16.
    // Texel 31 becomes 992 there, and t starts at 0.
    dl.put(0xB4000000, s << 21);
    // Steps have ten fraction bits, so 0x0400 is +1 and 0xFC00 is -1. Starting at texel 31 and
    // stepping by -1 walks the 32 texels backwards, which lets one texture serve both arrows.
    dl.put(0xB3000000, mirrored ? 0xFC000400 : 0x04000400);
}

} // namespace

KRAVEL_FUNC(func_80040138) {
    Local l(rdram, ctx);
    const std::int32_t selected = std::int8_t(mem_b(rdram, addr::game_options + 5));
    const auto unlocked = [&](std::int32_t e) { return mem_b(rdram, addr::unlock_flags + std::uint32_t(e)) == 1; };
    const bool panel = mem_b(rdram, addr::panel_copy) != 0;
    // Each side's search wraps once; when it would wrap again the side's remaining slots stay.
    if (!panel) {
        // Starting at 9 for entry 0 already uses up the single wrap. With entry 0 alone unlocked,
        // slot 2 gets 0 and the search then stops, leaving slots 1 and 0 as they were.
        bool wrapped = selected == 0;
        std::int32_t e = selected == 0 ? 9 : selected - 1;
        // Fills from the slot next to the selection outwards. With entries 0, 1 and 9 unlocked and
        // 1 selected, slot 2 gets 0, slot 1 gets 9 after the wrap, and slot 0 gets 1, the
        // selection again.
        for (std::int32_t slot = 2; slot >= 0; slot--) {
            bool found = false;
            while (!found) {
                if (e < 0) {
                    if (wrapped) break;
                    wrapped = true;
                    e = 9;
                }
                if (unlocked(e)) {
                    found = true;
                } else {
                    e--;
                }
                loop_poll(rdram, ctx);
            }
            if (!found) break;
            mem_b(rdram, slot_entries + std::uint32_t(slot)) = std::uint8_t(e);
            // Slot 0 is recorded but not drawn at rest; func_80040698 needs its entry when the
            // strip slides.
            if (slot != 0) draw_icon(rdram, ctx, l, std::uint32_t(e), x_of(rdram, std::uint32_t(slot)));
            e--;
        }
    }
    // With the panel up only slot 3 is drawn: slot 4 is then the last one, which is stored but not
    // shown, and slots 0 to 2 and 5 keep their old entries.
    const std::int32_t last = panel ? 4 : 5;
    bool wrapped = false;
    // Unlike the left side, this search begins at the selection, so an unlocked selection lands in
    // slot 3. With 0 and 8 unlocked and 8 selected, slots 3, 4 and 5 get 8, 0 and 8.
    std::int32_t e = selected;
    for (std::int32_t slot = 3; slot <= last; slot++) {
        bool found = false;
        while (!found) {
            if (e > 9) {
                if (wrapped) break;
                wrapped = true;
                e = 0;
            }
            if (unlocked(e)) {
                found = true;
            } else {
                e++;
            }
            loop_poll(rdram, ctx);
        }
        if (!found) break;
        mem_b(rdram, slot_entries + std::uint32_t(slot)) = std::uint8_t(e);
        if (slot != last) draw_icon(rdram, ctx, l, std::uint32_t(e), x_of(rdram, std::uint32_t(slot)));
        e++;
    }
}

KRAVEL_FUNC(func_80040698) {
    Local l(rdram, ctx);
    const std::int32_t direction = std::int8_t(mem_b(rdram, addr::move_direction));
    const std::int32_t k = mem_b(rdram, counter);
    // The stored counter gives offsets of 11, 22, 33 and 44 pixels, to the right for direction 1
    // and to the left for -1. The slot entries are not refilled here, so it is the strip from
    // before the move that slides.
    const std::int32_t offset = direction == 1 ? 11 * (k + 1) : direction == -1 ? -11 * (k + 1) : 0;
    {
        // The scissor is stored to the head before draw_icon is called, since the icon drawer
        // appends at that same head. Without the scissor, the outer slots 0 and 5 would show
        // beyond the strip while it moves.
        DisplayList dl(rdram, l.g());
        dl.put(0xED1FC244, 0x004A42A8);   // (127, 145)-(297, 170)
        dl.store();
    }
    for (std::uint32_t slot = 0; slot < 6; slot++) {
        draw_icon(rdram, ctx, l, mem_b(rdram, slot_entries + slot), x_of(rdram, slot) + offset);
    }
    DisplayList dl(rdram, l.g());
    // Puts the scissor back to (0, 8)-(319, 231), so that what is drawn next is not cut to the
    // strip.
    dl.put(0xED000020, 0x004FC39C);
    dl.store();
}

// Advances the counter and ends the move, so func_80040698 must run earlier in the same frame:
// after the fourth step the direction is 0 and the 44-pixel offset would be lost.
KRAVEL_FUNC(func_80040DEC) {
    Local l(rdram, ctx);
    const std::int32_t direction = std::int8_t(mem_b(rdram, addr::move_direction));
    if (direction == 1 || direction == -1) {
        const std::uint32_t k = mem_b(rdram, counter);
        const std::uint32_t x0 = direction == 1 ? left_x0 : right_x0, x1 = direction == 1 ? left_x1 : right_x1;
        const std::int32_t out = direction == 1 ? -1 : 1;
        // The arrow on the other side is put at rest on each frame of a move, in case a change of
        // direction caught it halfway out.
        if (direction == 1) {
            right_at_rest(rdram);
        } else {
            left_at_rest(rdram);
        }
        // For direction 1 the left arrow's x0 goes 189, 188, 187, 188, 189 over the four frames.
        if (k <= 1) nudge(rdram, x0, x1, out);
        else if (k <= 3) nudge(rdram, x0, x1, -out);
        mem_b(rdram, counter) = std::uint8_t(k + 1);
        // Sets the rest position outright instead of relying on the steps to cancel. An arrow that
        // took over with the counter at 2 has had only the two inward steps and would end two
        // pixels off.
        if (k + 1 == 4) {
            if (direction == 1) {
                left_at_rest(rdram);
            } else {
                right_at_rest(rdram);
            }
            mem_b(rdram, addr::move_direction) = 0;
            mem_b(rdram, counter) = 0;
        }
    }
    call_at(rdram, ctx, neighbour::image_mode_xlu, l.g());
    DisplayList dl(rdram, l.g());
    // Loads the 16 palette colours into the upper half of texture memory, leaving the lower half
    // for the texels.
    dl.put(0xFD100000, arrow_palette);
    dl.put(0xE8000000, 0);
    dl.put(0xF5000100, 0x07000000);
    dl.put(0xE6000000, 0);
    dl.put(0xF0000000, 0x0703C000);
    dl.put(0xE7000000, 0);
    dl.put(0xBA000E02, 0x00008000);
    // The 4-bit texels are loaded as 8-bit ones at half the width, 16 for 32, and the tile is then
    // described again as 4-bit, 32 x 23, which matches the rectangles drawn below.
    dl.put(0xFD48000F, arrow_pixels);
    dl.put(0xF5480400, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x0703E058);
    dl.put(0xE7000000, 0);
    dl.put(0xF5400400, 0x00080200);
    dl.put(0xF2000000, 0x0007C058);
    arrow_rect(dl, mem_h(rdram, left_x0), mem_h(rdram, left_x1), 0, false);
    arrow_rect(dl, mem_h(rdram, right_x0), mem_h(rdram, right_x1), 31, true);
    dl.store();
}
