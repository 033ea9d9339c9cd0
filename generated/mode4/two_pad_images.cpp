// The two-pad selection screen's 2D drawing: the tinted background, the mirrored panels, the
// badges and labels of the chosen entries, the overlay, the blinking confirmation images and the
// fade frame; each player's entry strip at rest and while it slides, and the markers that bounce
// beside it after a move.
#include <cstdint>

#include "mode4/two_pad.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
using namespace kravel::mode4;
using namespace kravel::mode4::two_pad;

namespace {

// Builds the selection screen's 2D display list piece by piece: a drawer copies the caller's head
// word into its own stack frame, appends commands there itself or through called drawers, and
// hands the advanced head back on return. The strip at rest also records up to five entries per
// player in game memory, and the sliding strip draws from that record, so a rest pass has to come
// before a slide. The slide counter and direction are shared: the sliding strip turns them into an
// offset, while the marker step advances the counter and clears the direction after four steps.
constexpr std::uint32_t tint = 0x80097710;                          // u32 R, G, B, A
constexpr std::uint32_t label_pixels = 0x8008EF60, label_palettes = 0x8008EF88;     // u32[10]
constexpr std::uint32_t picture_pixels = 0x8008EEB0, picture_palettes = 0x8008EED8; // u32[10]
constexpr std::uint32_t blink = 0x8008F084;                         // u8
constexpr std::uint32_t frame_rects = 0x8019E6B0;                   // s16[5][4]
constexpr std::uint32_t ci4_sprite_xlu = 0x80054DC8;

// A drawer's own copy of the head word and a descriptor in its frame, written back at the end.
class Local {
public:
    // The argument register is read before a nested call can reuse it; the frame then keeps the
    // head copy at 0 and the descriptor from 4.
    Local(std::uint8_t* rdram, kravel_context* ctx) : rdram_(rdram), word_(arg(ctx, 0)), frame_(ctx, 0x40) {
        mem_w(rdram, g()) = mem_w(rdram, word_);
    }
    // The destructor body runs while frame_ still exists, so the local head is readable; a
    // DisplayList on that word must have been stored by then.
    ~Local() { mem_w(rdram_, word_) = mem_w(rdram_, g()); }
    // A copy would write the head back a second time from the same frame.
    Local(const Local&) = delete;
    Local& operator=(const Local&) = delete;
    std::uint32_t g() const { return frame_.local(0); }
    std::uint32_t descriptor() const { return frame_.local(4); }

private:
    std::uint8_t* rdram_;
    std::uint32_t word_;
    Frame frame_;
};

void draw(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t drawer, const Local& l, std::uint16_t width,
          std::uint16_t height, std::uint16_t tile_width, std::uint16_t tile_height, std::int16_t x, std::int16_t y,
          std::uint32_t pixels, std::uint32_t palette) {
    // The one descriptor in the frame is refilled per image, so nothing carries over from the
    // previous draw.
    put_descriptor(rdram, l.descriptor(), width, height, tile_width, tile_height, x, y, pixels, palette);
    call_at(rdram, ctx, drawer, l.g(), l.descriptor());
}

// The 16-colour palette load of the panels and the markers.
void palette_16(DisplayList& dl, std::uint32_t palette) {
    dl.put(0xFD100000, palette);
    dl.put(0xE8000000, 0);
    dl.put(0xF5000100, 0x07000000);
    dl.put(0xE6000000, 0);
    dl.put(0xF0000000, 0x0703C000);
    dl.put(0xE7000000, 0);
    dl.put(0xBA000E02, 0x00008000);
}

std::int32_t s8(std::uint8_t* rdram, std::uint32_t at) { return std::int8_t(mem_b(rdram, at)); }
std::int32_t s16(std::uint8_t* rdram, std::uint32_t at) { return std::int16_t(mem_h(rdram, at)); }

// One player's strip and markers.
struct Strip {
    // These are addresses in game memory, not values: places holds five s8 entries, place_x five
    // s16 positions and counter a u8.
    std::uint32_t confirmed, cursor, direction, places, place_x, counter;
    std::uint32_t a_x0, a_x1, b_x0, b_x1;
    // Where the markers stand when idle, as left and right x; both are 32 wide, like their image.
    std::int16_t a_rest[2], b_rest[2];
    std::uint32_t scissor_w0, scissor_w1;
};
// Row 0 is player 1 and row 1 player 2; the second row's screen positions are the first's plus
// 147, for example 42 and 189.
constexpr Strip strips[2] = {
    {confirmed_1, cursor_1, direction_1, strip_1, 0x8008EFC4, 0x8008EFBC, 0x8008F06C, 0x8008F070, 0x8008F064,
     0x8008F068, {42, 74}, {97, 129}, 0xED05C288, 0x002542EC},   // (23, 162)-(149, 187)
    {confirmed_2, cursor_2, direction_2, strip_2, 0x8008EFD0, 0x8008EFC0, 0x8008F07C, 0x8008F080, 0x8008F074,
     0x8008F078, {189, 221}, {244, 276}, 0xED2A8288, 0x004A02EC},   // (170, 162)-(296, 187)
};

void picture(std::uint8_t* rdram, kravel_context* ctx, const Local& l, std::int32_t e, std::int32_t x) {
    // The tables hold ten words, so e must be 0 to 9; entry 3 reads at byte offset 12.
    const std::uint32_t i = std::uint32_t(e) * 4;
    draw(rdram, ctx, neighbour::ci8_icon, l, 40, 25, 38, 25, std::int16_t(x), 162, mem_w(rdram, picture_pixels + i),
         mem_w(rdram, picture_palettes + i));
}

// Fills the places with available entries around the cursor: 1 and 0 before it, 2 onwards from it.
// With everything available, cursor 5 records 3, 4, 5, 6, 7 and cursor 0 records 8, 9, 0, 1, 2.
// The outermost places are recorded without being drawn, ready for strip_sliding.
void strip_at_rest(std::uint8_t* rdram, kravel_context* ctx, const Strip& s) {
    const Local l(rdram, ctx);
    const std::int32_t c = s8(rdram, s.cursor);
    const bool confirmed = mem_b(rdram, s.confirmed) != 0;
    // After confirmation the backward scan is skipped and n is 4, so place 2 alone is drawn and
    // place 3 is recorded.
    const std::int32_t n = confirmed ? 4 : 5;
    // Only a flag of exactly 1 counts as available.
    const auto available = [&](std::int32_t e) { return mem_b(rdram, addr::unlock_flags + std::uint32_t(e)) == 1; };
    const auto place_x = [&](std::int32_t place) { return s16(rdram, s.place_x + 2 * std::uint32_t(place)); };
    if (!confirmed) {
        // Places 1 and 0 backwards from the entry before the cursor, wrapping once past 0.
        const std::int32_t start = c == 0 ? 9 : c - 1;
        // Starting at 9 already counts as the wrap, so with cursor 0 the scan makes a single pass
        // from 9 down to 0.
        bool wrapped = start == 9;
        std::int32_t place = 1;
        for (std::int32_t e = start; place >= 0;) {
            if (e < 0) {
                // The second run past 0 ends the scan even if places are left, which bounds the
                // loop when few entries are available; unfilled places keep their earlier bytes.
                if (wrapped) break;
                wrapped = true;
                e = 9;
            }
            if (available(e)) {
                mem_b(rdram, s.places + std::uint32_t(place)) = std::uint8_t(e);
                if (place == 1) picture(rdram, ctx, l, e, place_x(1));
                place--;
            }
            e--;
            loop_poll(rdram, ctx);
        }
    }
    // Places 2 to n - 1 forwards from the cursor, wrapping once past 9; the last only recorded.
    bool wrapped = false;
    std::int32_t place = 2;
    // The scan begins on the cursor itself, so an available entry under it takes place 2.
    for (std::int32_t e = c; place < n;) {
        if (e > 9) {
            if (wrapped) break;
            wrapped = true;
            e = 0;
        }
        if (available(e)) {
            mem_b(rdram, s.places + std::uint32_t(place)) = std::uint8_t(e);
            if (place != n - 1) picture(rdram, ctx, l, e, place_x(place));
            place++;
        }
        e++;
        loop_poll(rdram, ctx);
    }
}

// Draws the five recorded places shifted by the slide offset, without looking at availability or
// the cursor again.
void strip_sliding(std::uint8_t* rdram, kravel_context* ctx, const Strip& s) {
    const Local l(rdram, ctx);
    const std::int32_t d = s8(rdram, s.direction), k = mem_b(rdram, s.counter);
    // The shift is 11 pixels per step: counts 0 to 3 give 11, 22, 33 and 44, to the right for
    // direction 1 and to the left for -1.
    const std::int32_t o = d == 1 ? 11 * (k + 1) : d == -1 ? -11 * (k + 1) : 0;
    {
        // The scissor must be stored in the head word before the picture drawers append through
        // it, hence the inner scope and a fresh DisplayList after the loop.
        DisplayList dl(rdram, l.g());
        dl.put(s.scissor_w0, s.scissor_w1);
        dl.store();
    }
    // Places 0 and 4 are drawn here too, and the scissor cuts off whatever lies outside the strip.
    for (std::uint32_t i = 0; i < 5; i++) {
        picture(rdram, ctx, l, s8(rdram, s.places + i), s16(rdram, s.place_x + 2 * i) + o);
        loop_poll(rdram, ctx);
    }
    DisplayList dl(rdram, l.g());
    dl.put(0xED000020, 0x004FC39C);   // (0, 8)-(319, 231)
    dl.store();
}

// Keeps the low 16 bits, so a negative value survives and s16 reads it back with its sign.
void put_s16(std::uint8_t* rdram, std::uint32_t at, std::int32_t v) { mem_h(rdram, at) = std::uint16_t(v); }

// Bounces the marker on the side of the move two pixels outwards and back in four calls: from 42
// the left one goes 41, 40, 41, 42, and from 97 the right one goes 98, 99, 98, 97.
void marker_step(std::uint8_t* rdram, const Strip& s) {
    // Once the player has confirmed, the counter and direction stay as they are.
    if (mem_b(rdram, s.confirmed) != 0) return;
    const std::int32_t d = s8(rdram, s.direction);
    if (d != 1 && d != -1) return;
    const std::uint32_t k = mem_b(rdram, s.counter);
    const std::uint32_t x0 = d == 1 ? s.a_x0 : s.b_x0, x1 = d == 1 ? s.a_x1 : s.b_x1;
    const std::int16_t* moved_rest = d == 1 ? s.a_rest : s.b_rest;
    if (k < 4) {
        // The sign of d makes the two markers mirror each other: the first two steps lead away
        // from the strip's centre, the last two return.
        const std::int32_t by = (k < 2 ? -1 : 1) * d;
        put_s16(rdram, x0, s16(rdram, x0) + by);
        put_s16(rdram, x1, s16(rdram, x1) + by);
    }
    // The opposite marker is put back to rest, since a change of direction could otherwise leave
    // it stopped halfway through its own bounce.
    if (d == 1) {
        put_s16(rdram, s.b_x0, s.b_rest[0]);
        put_s16(rdram, s.b_x1, s.b_rest[1]);
    } else {
        put_s16(rdram, s.a_x0, s.a_rest[0]);
        put_s16(rdram, s.a_x1, s.a_rest[1]);
    }
    mem_b(rdram, s.counter) = std::uint8_t(k + 1);
    // The fourth step ends the move: the exact rest position is restored, and direction and
    // counter are cleared together so that the next move starts from count 0.
    if (mem_b(rdram, s.counter) == 4) {
        put_s16(rdram, x0, moved_rest[0]);
        put_s16(rdram, x1, moved_rest[1]);
        mem_b(rdram, s.direction) = 0;
        mem_b(rdram, s.counter) = 0;
    }
}

// A marker from (x0, 163) to (x1, 186), s from `s` by +1 or, mirrored, by -1.
void marker(DisplayList& dl, std::int32_t x0, std::int32_t x1, std::uint32_t s, bool mirrored) {
    // Coordinates are packed in quarter pixels, 12 bits each: y 163 becomes 0x28C and 186 becomes
    // 0x2E8. Both x values must lie in 0 to 1023, or they spill into neighbouring bits.
    dl.put(0xE4000000 | std::uint32_t(4 * x1) << 12 | 0x2E8, std::uint32_t(4 * x0) << 12 | 0x28C);
    // The start column has five fraction bits in the upper half: 31 gives 0x03E0. A mirrored
    // marker starts at that last column and steps by -1, 0xFC00, down to column 0.
    dl.put(0xB4000000, s << 21);
    dl.put(0xB3000000, mirrored ? 0xFC000400 : 0x04000400);
}

// The entry badge's images, by entry.
struct Badge {
    std::uint32_t pixels, palette;
};
constexpr Badge badges[5] = {
    {0x803A2218, 0x803A2460}, {0x803A1D38, 0x803A1F80}, {0x803A1FA8, 0x803A21F0},
    {0x803A2488, 0x803A26D0}, {0x803A26F8, 0x803A2940},
};
// Ten entries share five images, two entries to an image; entries 5 and 6, for example, both show
// badge 4.
constexpr std::uint8_t badge_of[10] = {0, 1, 2, 0, 3, 4, 4, 2, 1, 3};

} // namespace

KRAVEL_FUNC(func_8004378C) {
    const Local l(rdram, ctx);
    DisplayList dl(rdram, l.g());
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x00504240);
    dl.put(0xFC11FE23, 0xFFFFF3F9);
    // The tint is read from game memory on each call, so a changed colour shows the next time the
    // background is drawn.
    dl.put(0xFA000000, mem_w(rdram, tint));
    dl.put(0xBA001301, 0);
    dl.put(0xBA001001, 0);
    dl.put(0xBA000C02, 0x00002000);
    dl.put(0xBA000903, 0x00000C00);
    dl.put(0xBA000E02, 0);
    // A 128 x 115 image of 4-bit intensities, loaded as 8-bit texels in two strips of 64.
    for (std::uint32_t k = 0; k < 2; k++) {
        // The whole image takes 7360 bytes, more than the 4096 of texture memory, so it goes in as
        // two halves of 3680.
        dl.put(0xFD88003F, 0x803891D8);
        dl.put(0xF5880800, 0x07080200);
        dl.put(0xE6000000, 0);
        // Load coordinates count 8-bit texels in quarters: 0x80 is 32 of them, which is 64 of the
        // 4-bit texels that are drawn.
        dl.put(0xF4000000 + 0x80000 * k, 0x0707E1C8 + 0x80000 * k);
        dl.put(0xE7000000, 0);
        dl.put(0xF5800800, 0x00080200);
        dl.put(0xF2000000 + 0x100000 * k, 0x000FC1C8 + 0x100000 * k);
        // In quarter pixels 0x198 is 102 and 0x298 is 166; adding 0x100 moves the second rectangle
        // 64 pixels right, flush with the first.
        dl.put(0xE4298288 + 0x100000 * k, 0x001980BC + 0x100000 * k);   // x 102 + 64k .. 166 + 64k, y 47..162
        // The second half starts at texel 64, because its tile keeps the column numbers of the
        // full image.
        dl.put(0xB4000000, 0x08000000 * k);
        dl.put(0xB3000000, 0x04000400);
    }
    dl.store();
}

KRAVEL_FUNC(func_80043AC8) {
    const Local l(rdram, ctx);
    // The mode call appends through the local head, so it has to finish before the DisplayList
    // picks that head up.
    call_at(rdram, ctx, neighbour::image_mode_xlu, l.g());
    DisplayList dl(rdram, l.g());
    palette_16(dl, 0x803A08E8);
    // Texel columns 64k .. 64k + 63 of a 128 x 50 image: mirrored on the left, plain on the right.
    struct Rects {
        // Mirrored rectangles start at the last column of the strip, 63 or 127, and step
        // backwards; plain ones start at 0 or 64.
        std::uint32_t mirrored[2], mirrored_s, plain[2], plain_s;
    };
    constexpr Rects rects[2] = {
        {{0xE423C30C, 0x0013C244}, 0x07E00000, {0xE43BC30C, 0x002BC244}, 0},            // x 79..143, 175..239
        {{0xE413C30C, 0x0003C244}, 0x0FE00000, {0xE44BC30C, 0x003BC244}, 0x08000000},   // x 15..79, 239..303
    };
    // Colour-indexed texels have just the lower 2048 bytes of texture memory, as the palette
    // occupies the upper half. A strip takes 1600 bytes, while the full image would need 3200. The
    // four rectangles are symmetric about x 159.
    for (std::uint32_t k = 0; k < 2; k++) {
        dl.put(0xFD48003F, 0x8039FC60);
        dl.put(0xF5480800, 0x07080200);
        dl.put(0xE6000000, 0);
        dl.put(0xF4000000 + 0x80000 * k, 0x0707E0C4 + 0x80000 * k);
        dl.put(0xE7000000, 0);
        dl.put(0xF5400800, 0x00080200);
        dl.put(0xF2000000 + 0x100000 * k, 0x000FC0C4 + 0x100000 * k);
        dl.put(rects[k].mirrored[0], rects[k].mirrored[1]);
        dl.put(0xB4000000, rects[k].mirrored_s);
        dl.put(0xB3000000, 0xFC000400);
        dl.put(rects[k].plain[0], rects[k].plain[1]);
        dl.put(0xB4000000, rects[k].plain_s);
        dl.put(0xB3000000, 0x04000400);
    }
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_80043E6C) {
    const Local l(rdram, ctx);
    const std::uint32_t d = l.descriptor();
    for (std::uint32_t p = 0; p < 2; p++) {
        const std::int16_t dx = p == 0 ? 0 : 143;
        const std::int32_t e = s8(rdram, p == 0 ? cursor_1 : cursor_2);
        // The badge: its images only for entries 0..9 (another entry keeps what the local held).
        mem_h(rdram, d + 0) = 32;
        // The descriptor is filled by hand so that the two image words at 12 and 16 can stay
        // untouched when the entry is out of range.
        mem_h(rdram, d + 2) = 36;
        mem_h(rdram, d + 4) = 32;
        mem_h(rdram, d + 6) = 36;
        mem_h(rdram, d + 8) = std::uint16_t(73 + dx);
        mem_h(rdram, d + 10) = 43;
        if (e >= 0 && e <= 9) {
            // The range test above admits just the listed cases, so the default is not reached.
            switch (e) {
                case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
                    mem_w(rdram, d + 12) = badges[badge_of[e]].pixels;
                    mem_w(rdram, d + 16) = badges[badge_of[e]].palette;
                    break;
                // The game's range test comes first; the table's own address is not known here.
                default: switch_error("func_80043E6C", 0x80043E6C, 0);
            }
        }
        call_at(rdram, ctx, neighbour::ci4_image_xlu, l.g(), d);
        // Both 48 x 9 images overlap the badge, which spans y 43 to 79, so they are drawn after it
        // to lie on top.
        draw(rdram, ctx, neighbour::ci4_image_xlu, l, 48, 9, 48, 9, std::int16_t(71 + dx), 37, 0x803A3838, 0x803A3918);
        draw(rdram, ctx, neighbour::ci4_image_xlu, l, 48, 9, 48, 9, std::int16_t(71 + dx), 75, 0x803A3930, 0x803A3A10);
    }
}

KRAVEL_FUNC(func_80045014) {
    const Local l(rdram, ctx);
    for (std::uint32_t p = 0; p < 2; p++) {
        // The cursor is used without a range test and must be 0 to 9, the extent of both label
        // tables.
        const std::uint32_t i = std::uint32_t(s8(rdram, p == 0 ? cursor_1 : cursor_2)) * 4;
        draw(rdram, ctx, ci4_sprite_xlu, l, 128, 8, 127, 8, p == 0 ? 26 : 166, 204, mem_w(rdram, label_pixels + i),
             mem_w(rdram, label_palettes + i));
    }
}

KRAVEL_FUNC(func_80045884) {
    const Local l(rdram, ctx);
    call_at(rdram, ctx, neighbour::mask_mode_xlu, l.g());
    // A 128 x 16 image of 8-bit intensities, clamped in s and repeated in t, over x 97..221, y 45..214.
    DisplayList dl(rdram, l.g());
    // At 2048 bytes the image fits in one load, so no strips are needed here.
    dl.put(0xFD88007F, 0x803BB5F0);
    dl.put(0xF5882000, 0x07010200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x071FC03C);
    dl.put(0xE7000000, 0);
    dl.put(0xF5882000, 0x00010200);
    dl.put(0xF2000000, 0x001FC03C);
    // The rectangle is 124 pixels wide, so the last four columns of the image are not shown, and
    // its 169 rows repeat the 16 image rows more than ten times.
    dl.put(0xE4374358, 0x001840B4);
    dl.put(0xB4000000, 0);
    dl.put(0xB3000000, 0x04000400);
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_80045A00) {
    const Local l(rdram, ctx);
    // The counter runs 0 to 13: the images show for seven calls and are hidden for the next seven.
    if (mem_b(rdram, blink) < 7) {
        if (mem_b(rdram, confirmed_1) != 0) {
            draw(rdram, ctx, neighbour::ci4_sprite_opa, l, 48, 25, 41, 25, 20, 162, 0x80394E10, 0x80395070);
            draw(rdram, ctx, neighbour::ci4_sprite_opa, l, 48, 25, 34, 25, 111, 162, 0x80395098, 0x803952F8);
        }
        if (mem_b(rdram, confirmed_2) != 0) {
            draw(rdram, ctx, neighbour::ci4_sprite_opa, l, 48, 25, 35, 25, 173, 162, 0x80395320, 0x80395580);
            draw(rdram, ctx, neighbour::ci4_sprite_opa, l, 48, 25, 41, 25, 258, 162, 0x803955A8, 0x80395808);
        }
    }
    // Counting goes on whether or not anyone has confirmed, so both players' images blink in step.
    mem_b(rdram, blink) = std::uint8_t(mem_b(rdram, blink) + 1);
    if (mem_b(rdram, blink) == 14) mem_b(rdram, blink) = 0;
}

KRAVEL_FUNC(func_80045D54) {
    const Local l(rdram, ctx);
    // Neighbouring rectangles share their edges, such as x 198 and 250 or y 58 and 196, so moving
    // one edge means moving its partner.
    constexpr std::int16_t rects[5][4] = {
        {70, 30, 198, 58}, {198, 33, 250, 58}, {250, 46, 319, 58}, {0, 58, 319, 196}, {146, 196, 172, 202}};
    for (std::uint32_t i = 0; i < 5; i++) {
        // A rectangle is four s16, so the five lie 8 bytes apart, each in its own slot; all take
        // the same fade colour by address.
        const std::uint32_t at = frame_rects + 8 * i;
        put_rect(rdram, at, rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
        call_at(rdram, ctx, neighbour::fill_rect, l.g(), addr::fade_colour, at);
    }
}

KRAVEL_FUNC(func_800441C4) { strip_at_rest(rdram, ctx, strips[0]); }
KRAVEL_FUNC(func_80044724) { strip_at_rest(rdram, ctx, strips[1]); }
KRAVEL_FUNC(func_80044C84) { strip_sliding(rdram, ctx, strips[0]); }
KRAVEL_FUNC(func_80044E4C) { strip_sliding(rdram, ctx, strips[1]); }

KRAVEL_FUNC(func_80045114) {
    const Local l(rdram, ctx);
    // Both steps run before any drawing, so the markers appear at the positions of this call.
    marker_step(rdram, strips[0]);
    marker_step(rdram, strips[1]);
    call_at(rdram, ctx, neighbour::image_mode_xlu, l.g());
    DisplayList dl(rdram, l.g());
    // Palette and image are loaded once and serve up to four markers.
    palette_16(dl, 0x8039F908);
    // A 32 x 23 image of 4-bit colour indices.
    dl.put(0xFD48000F, 0x8039F790);
    dl.put(0xF5480400, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x0703E058);
    dl.put(0xE7000000, 0);
    dl.put(0xF5400400, 0x00080200);
    dl.put(0xF2000000, 0x0007C058);
    for (const Strip& s : strips) {
        // A confirmed player can no longer move, and both of that player's markers disappear.
        if (mem_b(rdram, s.confirmed) != 0) continue;
        marker(dl, s16(rdram, s.a_x0), s16(rdram, s.a_x1), 0, false);
        marker(dl, s16(rdram, s.b_x0), s16(rdram, s.b_x1), 31, true);
    }
    dl.store();
}
