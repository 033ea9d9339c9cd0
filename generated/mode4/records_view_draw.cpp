// The records view's drawers: the fixed panels, the row markers and dimming, the two rows with
// their slides, the edge-clipped 4-bit image drawer, the emblems and the five-entry list.
#include <algorithm>

#include "mode4/mode4.h"
#include "mode4/records_view.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
using namespace kravel::mode4;
using namespace kravel::mode4::records_view;

namespace {

constexpr std::uint32_t intensity_opa = 0x800557F4, intensity_xlu = 0x800558FC, print_string = 0x8001F790,
                        sprintf_at = 0x8006BA04;
// The printer takes its position and colour from globals, not arguments: print writes x and y just
// before each call, and func_8004D8C8 writes the four colour channels as single bytes four
// addresses apart.
constexpr std::uint32_t printer_x = 0x8008C8DC, printer_y = 0x8008C8E0, printer_colour = 0x8008C8E4;

// Rectangle, tile and load coordinates are 12-bit fields in quarter units. A negative value wraps
// instead of clamping: q(-4) is 0xFFC, or 1023 pixels.
std::uint32_t q(std::int32_t v) { return std::uint32_t(v) & 0xFFF; }

// The Gfx** argument copied into a local of the frame, written back at the end.
struct Local {
    // Members initialise in declaration order, so argument 0 is read into word before Frame is
    // built on ctx.
    Local(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t size = 0x20)
        : rdram(rdram), word(arg(ctx, 0)), frame(ctx, size) {
        mem_w(rdram, g()) = mem_w(rdram, word);
    }
    // The destructor body runs before the frame member is destroyed, so the local head is still
    // readable here. A DisplayList opened on g() must have been stored by then, or the caller's
    // head misses its commands.
    ~Local() { mem_w(rdram, word) = mem_w(rdram, g()); }
    std::uint32_t g() const { return frame.local(0); }
    std::uint8_t* rdram;
    std::uint32_t word;
    Frame frame;
};

// A texture rectangle of tile 0 from texel (s, t), steps 1.0.
void rect(DisplayList& dl, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t s = 0,
          std::int32_t t = 0) {
    // Corners are in quarter pixels, lower right first. For (40, 114)-(106, 219) the words are
    // 0xE41A836C and 0x000A01C8. The lower right edge is exclusive, so that rectangle is 66 pixels
    // wide.
    dl.put(0xE4000000 | q(4 * x1) << 12 | q(4 * y1), q(4 * x0) << 12 | q(4 * y0));
    // Texture coordinates have five fraction bits, hence 32 per texel; s = 80 gives 0x0A00.
    dl.put(0xB4000000, (std::uint32_t(32 * s) & 0xFFFF) << 16 | (std::uint32_t(32 * t) & 0xFFFF));
    dl.put(0xB3000000, 0x04000400);
}

// Load of texels (s0, t0)..(s1, t1) of an 8-bit image `width` texels wide into tile 0, clamped;
// `format` the format and size bits (0x880000 I 8-bit, 0x680000 IA 8-bit).
void load8(DisplayList& dl, std::uint32_t format, std::uint32_t pixels, std::int32_t width, std::int32_t s0,
           std::int32_t t0, std::int32_t s1, std::int32_t t1) {
    // The row length in 64-bit words, rounded up, at bit 9: 80 texels of one byte make 10 words,
    // 0x1400.
    const std::uint32_t line = std::uint32_t((width + 7) / 8) << 9;
    dl.put(0xFD000000 | format | q(width - 1), pixels);
    // Tile 7 is used for the load alone; tile 0 is set up over the same texture memory afterwards
    // and is the one drawn from.
    dl.put(0xF5000000 | format | line, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000 | q(4 * s0) << 12 | q(4 * t0), 0x07000000 | q(4 * s1) << 12 | q(4 * t1));
    dl.put(0xE7000000, 0);
    dl.put(0xF5000000 | format | line, 0x00080200);
    // Tile 0 keeps the image's own coordinates, so a part loaded from s0 must be drawn with s
    // starting at s0, not at 0. func_8004D284 relies on this for its right half.
    dl.put(0xF2000000 | q(4 * s0) << 12 | q(4 * t0), q(4 * s1) << 12 | q(4 * t1));
}

void pipe_sync(DisplayList& dl) { dl.put(0xE7000000, 0); }
void full_scissor(DisplayList& dl) { dl.put(0xED000020, 0x004FC39C); }

// The four texture states after the cycle, mode and colour of a marker or emblem.
void texture_states(DisplayList& dl) {
    // Perspective correction goes off for flat rectangles, filtering is bilinear, and the last
    // word turns palette lookup off. That one matters because func_8004CE98 turns lookup on and
    // leaves it on.
    dl.put(0xBA001301, 0);
    dl.put(0xBA001001, 0);
    dl.put(0xBA000C02, 0x2000);
    dl.put(0xBA000903, 0xC00);
    dl.put(0xBA000E02, 0);
}

// The callee appends its mode and colour through the local head, so the DisplayList is opened
// after it. Sixteen texel rows are loaded; a taller rectangle, such as 114 to 219, repeats row 15
// below them because the tile clamps.
void intensity_panel(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t colour, std::int32_t y0, std::int32_t y1) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_opa, l.g(), colour);
    DisplayList dl(rdram, l.g());
    load8(dl, 0x880000, 0x80352FC0, 80, 0, 0, 79, 15);
    rect(dl, 40, y0, 106, y1);
    pipe_sync(dl);
    dl.store();
}

// The row under the cursor takes the pulsing colour word; the other row is drawn in opaque white.
std::uint32_t pulse_word(std::uint8_t* rdram, bool on) { return on ? mem_w(rdram, pulse) : 0xFFFFFFFFu; }
std::int32_t cursor_at(std::uint8_t* rdram) { return std::int32_t(mem_w(rdram, cursor)); }
// Signed: 1 and -1 slide row 0, 2 and -2 slide row 1, and 0 means that nothing slides.
std::int8_t direction(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, slide_dir)); }

} // namespace

KRAVEL_FUNC(func_8004AB6C) { intensity_panel(rdram, ctx, 0x8008F164, 114, 219); }
KRAVEL_FUNC(func_8004ACF0) { intensity_panel(rdram, ctx, 0x8008F168, 98, 114); }

KRAVEL_FUNC(func_8004AE74) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_xlu, l.g(), 0x8008F16C);
    DisplayList dl(rdram, l.g());
    // The 64-texel-wide image is drawn as two strips of 32 texels and 101 rows, side by side from
    // x = 64.
    for (std::int32_t v : {0, 32}) {
        dl.put(0xFD68001F, 0x803534C8);
        dl.put(0xF5680400, 0x07080200);
        dl.put(0xE6000000, 0);
        // The 4-bit texels are loaded as 8-bit ones, two to a byte, so the s bounds are halved:
        // strip 32 begins at 2 * 32 = 64 quarter units, byte 16. The tile size below is back in
        // whole texels.
        dl.put(0xF4000000 | q(2 * v) << 12, 0x07000000 | q(2 * (v + 31)) << 12 | 0x190);
        dl.put(0xE7000000, 0);
        dl.put(0xF5600400, 0x00080200);
        dl.put(0xF2000000 | q(4 * v) << 12, q(4 * (v + 31)) << 12 | 0x190);
        rect(dl, 64 + v, 104, 96 + v, 205, v, 0);
    }
    pipe_sync(dl);
    dl.store();
}

KRAVEL_FUNC(func_8004B0D4) {
    const std::uint32_t gfx = arg(ctx, 0);
    DisplayList dl(rdram, gfx);
    const std::int32_t at = cursor_at(rdram);
    // Row 0: I 4-bit end piece, opaque.
    pipe_sync(dl);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x0F0A4000);
    // Colour is texel times primitive colour, and alpha is the primitive's. Row 1's combiner takes
    // alpha from the texel instead, so there the pulse word changes colour but not opacity.
    dl.put(0xFC11FE23, 0xFFFFF7FB);
    dl.put(0xFA000000, pulse_word(rdram, at == 0));
    texture_states(dl);
    dl.put(0xFD880007, 0x803526F8);
    dl.put(0xF5880200, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x0701E048);
    dl.put(0xE7000000, 0);
    dl.put(0xF5800200, 0x00080200);
    dl.put(0xF2000000, 0x0003C048);
    // Rectangle (26, 61)-(278, 80) from texel 0 at step 1.0. The image is 16 texels wide, so after
    // the end piece the clamped texel 15 fills the rest of the bar.
    dl.put(0xE4458140, 0x000680F4);
    dl.put(0xB4000000, 0);
    dl.put(0xB3000000, 0x04000400);
    // The right end, x 278 to 294, reuses the same piece mirrored: s starts at 0x01E0 / 32 = 15
    // and steps by 0xFC00, which is -1.0.
    dl.put(0xE4498140, 0x004580F4);
    dl.put(0xB4000000, 0x01E00000);
    dl.put(0xB3000000, 0xFC000400);
    pipe_sync(dl);
    // Row 1: IA 8-bit end piece, translucent.
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x00504240);
    dl.put(0xFC11FE23, 0xFFFFF3F9);
    dl.put(0xFA000000, pulse_word(rdram, at == 1));
    texture_states(dl);
    load8(dl, 0x680000, 0x803555B8, 16, 0, 0, 15, 34);
    // The same bar construction for row 1, from y = 83 to 118, the 35 rows loaded above.
    dl.put(0xE44581D8, 0x0006814C);
    dl.put(0xB4000000, 0);
    dl.put(0xB3000000, 0x04000400);
    dl.put(0xE44981D8, 0x0045814C);
    dl.put(0xB4000000, 0x01E00000);
    dl.put(0xB3000000, 0xFC000400);
    pipe_sync(dl);
    dl.store();
}

KRAVEL_FUNC(func_8004B5E8) {
    const std::uint32_t gfx = arg(ctx, 0);
    const std::int32_t at = cursor_at(rdram);
    // With the cursor on either row the shade is steady; on position 2 it flashes, drawn while
    // blink is 15 to 29.
    const bool shade = at == 0 || at == 1 || (at == 2 && mem_b(rdram, blink) >= 15 && mem_b(rdram, blink) < 30);
    if (shade) call_at(rdram, ctx, neighbour::fill_rect, gfx, shade_colour, shade_rect);
    // The dimmed area is what the cursor is not on: row 1 for cursor 0, row 0 for cursor 1, both
    // for cursor 2. For another cursor value dim_rect keeps its last contents and is still filled.
    if (at == 0) put_rect(rdram, dim_rect, 25, 82, 295, 119);
    if (at == 1) put_rect(rdram, dim_rect, 25, 60, 295, 81);
    if (at == 2) put_rect(rdram, dim_rect, 25, 60, 295, 119);
    call_at(rdram, ctx, neighbour::fill_rect, gfx, 0x8008F170, dim_rect);
    DisplayList dl(rdram, gfx);
    pipe_sync(dl);
    dl.store();
}

KRAVEL_FUNC(func_8004B744) {
    Local l(rdram, ctx);
    const std::int8_t dir = direction(rdram);
    const bool sliding = dir == 2 || dir == -2;
    // Each draw moves both copies 3 * dir, so 6 pixels, until slide_timer reaches 20. The drawing
    // itself advances the slide, so drawing twice in a frame would double its speed.
    if (sliding && mem_b(rdram, slide_timer) < 20) {
        for (std::uint32_t at : {row1_in_x, row1_out_x}) mem_h(rdram, at) = std::uint16_t(mem_h(rdram, at) + 3 * dir);
    }
    const std::int32_t in_x = std::int16_t(mem_h(rdram, row1_in_x)), out_x = std::int16_t(mem_h(rdram, row1_out_x));
    {
        DisplayList dl(rdram, l.g());
        // Scissor (125, 86)-(245, 111), so that the sliding copies appear only inside the row's
        // window; full_scissor undoes it at the end. The list is stored before intensity_xlu,
        // which appends through the same head.
        dl.put(0xED1F4158, 0x003D41BC);
        dl.store();
    }
    call_at(rdram, ctx, intensity_xlu, l.g(), 0x8008F174);
    DisplayList dl(rdram, l.g());
    load8(dl, 0x680000, 0x80354170, 64, 0, 0, 63, 24);
    if (sliding) {
        rect(dl, in_x, 86, in_x + 63, 111);
        rect(dl, out_x, 86, out_x + 63, 111);
    } else {
        rect(dl, 127, 86, 191, 111);
    }
    pipe_sync(dl);
    struct Word {
        std::uint32_t pixels;
        std::int32_t width;
    };
    const Word words[2] = {{0x803547B8, 48}, {0x80354C70, 56}};
    // Any nonzero row1 counts as 1, which keeps the index inside words.
    const std::uint32_t shown = mem_b(rdram, row1) == 0 ? 0 : 1;
    auto word = [&](std::uint32_t w, std::int32_t x) {
        // Each word replaces the label in tile 0, so both label rectangles must be put before the
        // first word is loaded.
        load8(dl, 0x680000, words[w].pixels, words[w].width, 0, 0, words[w].width - 1, 24);
        rect(dl, x, 86, x + words[w].width, 111);
    };
    if (sliding) {
        // The word sits 59 pixels right of its label, matching the resting places 127 and 186.
        // With just two values, the outgoing word is simply the other one.
        word(shown, in_x + 59);
        word(shown ^ 1, out_x + 59);
    } else {
        word(shown, 186);
    }
    pipe_sync(dl);
    full_scissor(dl);
    dl.store();
}

KRAVEL_FUNC(func_8004C20C) {
    Local l(rdram, ctx, 0x38);
    const std::uint32_t desc = l.frame.local(8);
    const std::int8_t dir = direction(rdram);
    const bool row_slides = dir == 1 || dir == -1;
    if (row_slides && mem_b(rdram, slide_timer) < 20) {
        // Row 0 moves 12 pixels a draw, twice the speed of row 1, behind the 240-pixel scissor
        // window (39, 66)-(279, 75) set below.
        for (std::uint32_t at : {row0_in_x, row0_out_x}) mem_h(rdram, at) = std::uint16_t(mem_h(rdram, at) + 12 * dir);
    }
    {
        DisplayList dl(rdram, l.g());
        dl.put(0xED09C108, 0x0045C12C);
        dl.store();
    }
    // Pixel and palette addresses for row0 values 0 to 5, in segment 1.
    static constexpr std::uint32_t images[6][2] = {{0x01004E68, 0x010051D0}, {0x01005588, 0x010058F0},
                                                   {0x01005918, 0x01005C80}, {0x010051F8, 0x01005560},
                                                   {0x01005CA8, 0x01006010}, {0x01006038, 0x010063A0}};
    auto draw = [&](std::uint32_t value, std::int16_t x) {
        put_descriptor(rdram, desc, 192, 9, 192, 9, x, 66, images[value][0], images[value][1]);
        call(rdram, ctx, func_8004CE98, l.g(), desc);
    };
    const std::uint32_t value = mem_b(rdram, row0);
    // Guards the index into images. A larger value draws nothing, but the scissor is still
    // restored below.
    if (value <= 5) {
        // Value 2 takes its x from row0_in_x during a row 1 slide as well; the other values stay
        // at 64 then.
        const bool slides = value == 2 ? dir != 0 : row_slides;
        draw(value, slides ? std::int16_t(mem_h(rdram, row0_in_x)) : 64);
        if (row_slides) draw(*row0_neighbour(rdram, value, dir), std::int16_t(mem_h(rdram, row0_out_x)));
    }
    DisplayList dl(rdram, l.g());
    full_scissor(dl);
    pipe_sync(dl);
    dl.store();
}

// Draws a 4-bit palette image from the descriptor at d: width, tile width, tile height, x and y as
// halfwords at 0, 4, 6, 8 and 10, then the pixel address at 0x0C and the palette address at 0x10.
KRAVEL_FUNC(func_8004CE98) {
    const std::uint32_t gfx = arg(ctx, 0), d = arg(ctx, 1);
    call_at(rdram, ctx, neighbour::image_mode_xlu, gfx);
    const std::uint32_t w = mem_h(rdram, d), tw = mem_h(rdram, d + 4), th = mem_h(rdram, d + 6);
    const std::int16_t x = std::int16_t(mem_h(rdram, d + 8)), y = std::int16_t(mem_h(rdram, d + 10));
    DisplayList dl(rdram, gfx);
    dl.put(0xFD100000, mem_w(rdram, d + 0x10));
    dl.put(0xE8000000, 0);
    // The 16 palette entries go to the upper half of texture memory, where lookup reads them,
    // leaving the lower half for the pixels.
    dl.put(0xF5000100, 0x07000000);
    dl.put(0xE6000000, 0);
    dl.put(0xF0000000, 0x0703C000);
    dl.put(0xE7000000, 0);
    dl.put(0xBA000E02, 0x8000);
    const std::uint32_t line = (((tw / 2) + 7) / 8 & 0x1FF) << 9;
    dl.put(0xFD480000 | ((w / 2 - 1) & 0xFFF), mem_w(rdram, d + 0x0C));
    dl.put(0xF5480000 | line, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x07000000 | ((2 * (tw - 1)) & 0xFFE) << 12 | ((4 * (th - 1)) & 0xFFC));
    dl.put(0xE7000000, 0);
    dl.put(0xF5400000 | line, 0x00080200);
    dl.put(0xF2000000, ((4 * (tw - 1)) & 0xFFC) << 12 | ((4 * (th - 1)) & 0xFFC));
    // Corners left of or above the screen are clamped to 0, since a negative value masked to 12
    // bits would land far to the right or bottom.
    auto corner = [](std::int32_t v) {
        const std::int16_t p = std::int16_t(4 * std::int16_t(v));
        return std::uint32_t(std::max<std::int16_t>(p, 0)) & 0xFFF;
    };
    dl.put(0xE4000000 | corner(x + std::int32_t(tw)) << 12 | corner(y + std::int32_t(th)), corner(x) << 12 | corner(y));
    // The clipped part is skipped in the texture too. With x = -20 and a tile 192 wide, the
    // rectangle runs from 0 to 172 and s starts at 640, texel 20.
    const std::uint32_t s = x < 0 ? std::uint32_t(-32 * x) & 0xFFFF : 0, t = y < 0 ? std::uint32_t(-32 * y) & 0xFFFF : 0;
    dl.put(0xB4000000, s << 16 | t);
    dl.put(0xB3000000, 0x04000400);
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_8004D284) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_opa, l.g(), 0x8008F178);
    DisplayList dl(rdram, l.g());
    for (std::int32_t k = 0; k < 2; k++) {
        load8(dl, 0x880000, 0x80352798, 160, 80 * k, 0, 80 * k + 79, 12);
        rect(dl, 121 + 80 * k, 98, 201 + 80 * k, 111, 80 * k, 0);
    }
    pipe_sync(dl);
    dl.store();
}

KRAVEL_FUNC(func_8004D4B4) {
    const std::uint32_t gfx = arg(ctx, 0);
    DisplayList dl(rdram, gfx);
    pipe_sync(dl);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x00504240);
    dl.put(0xFC11FE23, 0xFFFFF3F9);
    // On cursor position 2 no colour is put, so the primitive colour already in force in the list
    // applies.
    if (cursor_at(rdram) != 2) dl.put(0xFA000000, mem_w(rdram, pulse));
    texture_states(dl);
    load8(dl, 0x680000, 0x803557F0, 32, 0, 0, 31, 30);
    rect(dl, 54, 91, 85, 122);
    pipe_sync(dl);
    dl.store();
}

KRAVEL_FUNC(func_8004D6D4) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_xlu, l.g(), 0x8008F17C);
    DisplayList dl(rdram, l.g());
    // One load serves all five rectangles. They use the position table of func_8004D8C8's emblems,
    // shifted 3 right and 4 down.
    load8(dl, 0x680000, 0x803551F0, 40, 0, 0, 39, 23);
    for (std::uint32_t i = 0; i < 5; i++) {
        const std::int32_t x = std::int16_t(mem_h(rdram, 0x8008F144 + 4 * i));
        const std::int32_t y = std::int16_t(mem_h(rdram, 0x8008F146 + 4 * i));
        rect(dl, x + 3, y + 4, x + 42, y + 28);
    }
    pipe_sync(dl);
    dl.store();
}

namespace {

// Half `half` of record `record` of the table.
std::uint32_t list_at(std::uint32_t record, std::uint32_t half) { return record_table + 96 * record + 0x30 * half; }

// Text columns are 8 pixels wide after a 12-pixel margin, so column 5 is x = 52. Fractional
// columns are allowed.
std::int32_t grid_x(float c) { return kravel::trunc_w(c * 8.0f + 12.0f); }
std::int32_t grid_y(float r) { return kravel::trunc_w((r + 1.0f) * 16.0f); }

void print(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g, std::uint32_t text, std::uint32_t font,
           std::int32_t x, std::int32_t y) {
    mem_w(rdram, printer_x) = std::uint32_t(x);
    mem_w(rdram, printer_y) = std::uint32_t(y);
    call_at(rdram, ctx, print_string, g, text, font);
}

} // namespace

KRAVEL_FUNC(func_8004D8C8) {
    Local l(rdram, ctx, 0x50);
    const std::uint32_t text = l.frame.local(4), desc = l.frame.local(0x14);
    const bool sliding = mem_b(rdram, slide_dir) != 0;
    const std::uint32_t timer = mem_b(rdram, slide_timer);
    // Emblems appear one by one in a slide: none before timer 9, one at 9 to 11, two from 12,
    // three from 15, four at 18 to 20, all five after that. The numbers are printed regardless.
    const std::uint32_t shown = timer < 9 ? 0 : timer <= 20 ? (timer - 6) / 3 : 5;
    const std::uint32_t list = list_at(mem_b(rdram, row0), mem_b(rdram, row1));
    for (std::uint32_t i = 0; i < 5; i++) {
        const bool pulsing = i == 0 && cursor_at(rdram) != 2;
        for (std::uint32_t k = 0; k < 4; k++) {
            mem_b(rdram, printer_colour + 4 * k) = pulsing ? mem_b(rdram, pulse + k) : 255;
        }
        call_at(rdram, ctx, sprintf_at, text, 0x80097820, i + 1);
        print(rdram, ctx, l.g(), text, 0x8008C6A0, grid_x(load_float(rdram, 0x8008F180 + 4 * i)),
              grid_y(load_float(rdram, 0x8008F194 + 4 * i)));
        // The emblem byte indexes two parallel tables, pixel addresses and palette addresses.
        const std::uint32_t c = mem_b(rdram, list + 0x14 + i);
        if (!sliding || i < shown) {
            put_descriptor(rdram, desc, 40, 25, 38, 25, std::int16_t(mem_h(rdram, 0x8008F144 + 4 * i)),
                           std::int16_t(mem_h(rdram, 0x8008F146 + 4 * i)), mem_w(rdram, 0x8008EEB0 + 4 * c),
                           mem_w(rdram, 0x8008EED8 + 4 * c));
            call_at(rdram, ctx, neighbour::ci8_icon, l.g(), desc);
        }
    }
    DisplayList dl(rdram, l.g());
    pipe_sync(dl);
    dl.store();
}

KRAVEL_FUNC(func_8004DC3C) {
    // Frame: the pointer, 32 bytes of time text, then the name's 5 bytes at the frame's end.
    Local l(rdram, ctx, 0x60);
    const std::uint32_t text = l.frame.local(8), name = l.frame.local(0x40);
    const std::int8_t dir = direction(rdram);
    if (dir != 0 && mem_b(rdram, slide_timer) < 20) {
        const double step = dir > 0 ? 1.0 : -1.0;
        // One column a draw, which grid_x turns into 8 pixels. The scissor window below is (124,
        // 121)-(284, 176).
        for (std::uint32_t at : {col_in, col_out}) store_float(rdram, at, float(double(load_float(rdram, at)) + step));
    }
    {
        DisplayList dl(rdram, l.g());
        dl.put(0xED1F01E4, 0x004702C0);
        dl.store();
    }
    const std::uint32_t r0 = mem_b(rdram, row0), r1 = mem_b(rdram, row1);
    const double distance = load_double(rdram, 0x80097870);
    // The outgoing list of a slide: the other half, or the record shown before the change.
    std::optional<std::uint32_t> in_list, out_list;
    if (r0 <= 5) in_list = list_at(r0, r1);
    if (dir != 0) {
        const std::int32_t at = cursor_at(rdram);
        // The cursor decides which row changed; on position 2 the slide direction does. A row 1
        // change brings the other half of the same record, a row 0 change the same half of a
        // neighbouring record.
        const bool row_1 = at == 1 || (at != 0 && (dir == 2 || dir == -2));
        if (row_1) {
            if (r0 <= 5) out_list = list_at(r0, r1 ^ 1);
        } else if (const std::optional<std::uint32_t> before = row0_neighbour(rdram, r0, dir < 0 ? -1 : 1)) {
            out_list = list_at(*before, r1);
        }
    }
    auto entry = [&](std::uint32_t list, std::uint32_t i, std::uint32_t format, std::int32_t time_x,
                     std::int32_t name_x, std::int32_t y) {
        const std::uint32_t t = mem_w(rdram, list + 4 * i);
        // Times are in microseconds, and the remainder below a millisecond is dropped: 83456789
        // gives 1 minute, 23 seconds and 456 milliseconds.
        const std::uint32_t m = t / 60000000u, rest = t - 60000000u * m, s = rest / 1000000u,
                            ms = (rest - 1000000u * s) / 1000u;
        // The first four arguments travel in registers, so the milliseconds, the fifth, go on the
        // stack at 0x10 and must be set before the call.
        l.frame.set_stack_arg(rdram, 0x10, ms);
        call_at(rdram, ctx, sprintf_at, text, format, m, s);
        print(rdram, ctx, l.g(), text, 0x8008C31C, time_x, y);
        std::uint32_t n = 0;
        // A name ends at a zero byte or after four characters, so the terminator lands at index 4
        // at most, the last of the five bytes reserved.
        for (; n < 4; n++) {
            const std::uint8_t b = mem_b(rdram, list + 0x19 + 4 * i + n);
            if (b == 0) break;
            mem_b(rdram, name + n) = b;
        }
        mem_b(rdram, name + n) = 0;
        print(rdram, ctx, l.g(), name, 0x8008C31C, name_x, y);
    };
    for (std::uint32_t i = 0; i < 5; i++) {
        const std::int32_t y = grid_y(load_float(rdram, 0x8008F1A8 + 4 * i));
        if (dir == 0) {
            if (in_list) entry(*in_list, i, 0x80097844, 133, 236, y);
            continue;
        }
        const float cin = load_float(rdram, col_in), cout = load_float(rdram, col_out);
        // The name follows its time at a constant distance in columns, added in double precision
        // before truncation.
        if (in_list) entry(*in_list, i, 0x80097824, grid_x(cin), kravel::trunc_w(12.0 + 8.0 * (distance + double(cin))), y);
        if (out_list) {
            entry(*out_list, i, 0x80097834, grid_x(cout), kravel::trunc_w(12.0 + 8.0 * (distance + double(cout))), y);
        }
    }
    DisplayList dl(rdram, l.g());
    // Restored after the last print, since the text has to be clipped to the slide window.
    full_scissor(dl);
    dl.store();
}
