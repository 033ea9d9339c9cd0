// The text printer: a fixed text render state, then one texture rectangle per character of a
// font at the pen, with the printer's colour, advance and texture steps (globals of the game).
#include "common/convert.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;

namespace {

namespace pen {
// The pen is in whole pixels and persists between strings, so a second string continues where the
// first ended.
constexpr std::uint32_t x = 0x8008C8DC, y = 0x8008C8E0;
constexpr std::uint32_t red = 0x8008C8E4, green = 0x8008C8E8, blue = 0x8008C8EC, alpha = 0x8008C8F0;
constexpr std::uint32_t pair = 0x8008C8F4;
// Texels stepped per screen pixel: 1.0 draws at natural size, 0.5 doubles the texels.
constexpr std::uint32_t step_s = 0x8008C900, step_t = 0x8008C908;   // doubles
// Zero or more is a fixed advance in pixels; a negative value selects the width of each glyph.
constexpr std::uint32_t advance = 0x8008C910;
// An entry holds the bytes per texel as a float, then the texel format and the texel size as
// words.
constexpr std::uint32_t formats = 0x8008C914;                       // 12-byte entries
} // namespace pen

// The glyph of `c` in the font, or 0.
std::uint32_t find_glyph(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t font, std::uint8_t c) {
    // The font starts with the address of a zero-terminated character list, followed by the
    // address of its 12-byte glyph records in the same order. The character at position 3 thus has
    // its record at byte 36. If a character is listed twice, the first one wins.
    const std::uint32_t chars = mem_w(rdram, font);
    for (std::uint32_t i = 0;; i++) {
        const std::uint8_t b = mem_b(rdram, chars + i);
        // The end test comes first, so looking up character 0 gives no glyph.
        if (b == 0) return 0;
        if (b == c) return mem_w(rdram, font + 4) + 12 * i;
        loop_poll(rdram, ctx);
    }
}

// The low word of a set-tile command; palette and shifts stay 0.
std::uint32_t tile_word(std::uint32_t tile, std::uint32_t cmt, std::uint32_t mask_t, std::uint32_t cms,
                        std::uint32_t mask_s) {
    return tile << 24 | (cmt & 3) << 18 | (mask_t & 0xF) << 14 | (cms & 3) << 8 | (mask_s & 0xF) << 4;
}

} // namespace

// Writes the render state once, then lets func_8001F998 draw each character at the pen and moves
// the pen by the result. A character missing from the font draws nothing and takes no space. Empty
// text still writes the state.
KRAVEL_FUNC(gfx_print_string) {
    const std::uint32_t head = arg(ctx, 0), text = arg(ctx, 1), font = arg(ctx, 2);
    Frame frame(ctx, 0x28);
    {
        // The block stores the cursor before func_8001F998 opens its own list on the same head.
        DisplayList dl(rdram, head);
        dl.put(0xE7000000, 0);
        dl.put(0xBA001402, 0);            // one-cycle
        dl.put(0xBB000001, 0x08000800);   // texturing on, tile 0
        dl.put(0xBA000E02, 0);            // no look-up table
        dl.put(0xBA001301, 0);            // no perspective correction
        dl.put(0xB900031D, 0x00504240);   // translucent surface
        dl.put(0xFC119623, 0xFF2FFFFF);   // texel x primitive
        dl.put(0xB9000002, 0);            // no alpha compare
        dl.put(0xBA000402, 0x00000030);   // no alpha dither
        dl.store();
    }
    for (std::uint32_t i = 0;; i++) {
        const std::uint8_t c = mem_b(rdram, text + i);
        if (c == 0) break;
        frame.set_stack_arg(rdram, 0x10, font);
        const std::uint32_t glyph =
            std::uint32_t(call(rdram, ctx, func_8001F998, head, mem_w(rdram, pen::x), mem_w(rdram, pen::y), c));
        if (glyph != 0) {
            const std::int32_t advance = std::int32_t(mem_w(rdram, pen::advance));
            // An advance of 0 is a fixed advance too, and keeps every character at the same x.
            const std::int32_t by = advance >= 0 ? advance : std::int16_t(mem_h(rdram, glyph + 8));
            mem_w(rdram, pen::x) += std::uint32_t(by);
        }
        loop_poll(rdram, ctx);
    }
}

// Draws one glyph without moving the pen and returns its record, which the caller needs for the
// width. An unknown character returns 0 before any command is written.
KRAVEL_FUNC(func_8001F998) {
    const std::uint32_t head = arg(ctx, 0);
    const std::int32_t x = arg_s(ctx, 1), y = arg_s(ctx, 2);
    const std::uint8_t c = std::uint8_t(arg(ctx, 3));
    const std::uint32_t font = stack_arg(rdram, ctx, 0x10);
    Frame frame(ctx, 0x30);
    const std::uint32_t glyph = find_glyph(rdram, ctx, font, c);
    if (glyph == 0) {
        ret(ctx, 0);
        return;
    }
    const std::uint32_t tex = mem_w(rdram, glyph);
    // The glyph's place and size within the font's texture, in texels.
    const std::int32_t s = std::int16_t(mem_h(rdram, glyph + 4)), t = std::int16_t(mem_h(rdram, glyph + 6));
    const std::int32_t w = std::int16_t(mem_h(rdram, glyph + 8)), h = std::int16_t(mem_h(rdram, glyph + 10));
    const std::uint32_t format_index = mem_w(rdram, tex + 4);
    const std::uint32_t entry = pen::formats + 12 * format_index;
    const std::int32_t texture_width = std::int16_t(mem_h(rdram, tex + 8));
    const std::uint32_t cms = mem_b(rdram, tex + 20), cmt = mem_b(rdram, tex + 21);
    // Mode 2 clamps and needs no mask. Otherwise the mask is the power of two of the size, for
    // example 4 for a width of 16.
    const std::uint32_t mask_s = cms == 2 ? 0 : std::uint32_t(call(rdram, ctx, func_80025840, std::uint32_t(w)));
    const std::uint32_t mask_t = cmt == 2 ? 0 : std::uint32_t(call(rdram, ctx, func_80025840, std::uint32_t(h)));

    DisplayList dl(rdram, head);
    dl.put(0xFA000000, std::uint32_t(mem_b(rdram, pen::red)) << 24 | std::uint32_t(mem_b(rdram, pen::green)) << 16 |
                           std::uint32_t(mem_b(rdram, pen::blue)) << 8 | mem_b(rdram, pen::alpha));
    const std::uint32_t fmt = mem_w(rdram, entry + 4) & 7, size = mem_w(rdram, entry + 8) & 3;
    const float bytes_per_texel = load_float(rdram, entry);
    // Texture memory rows are counted in 8-byte words, rounded up: 13 texels of 2 bytes give 26
    // bytes, and (26 + 7) >> 3 = 4 words.
    const std::uint32_t line = ((std::uint32_t(kravel::trunc_w(double(float(w) * bytes_per_texel))) + 7) >> 3) & 0x1FF;
    const std::uint32_t tile_a = 0xF5000000 | fmt << 21 | size << 19 | line << 9;
    const std::uint32_t s0 = std::uint32_t(s), t0 = std::uint32_t(t);
    // Tile corners are inclusive: s 16 with width 8 ends at texel 23.
    const std::uint32_t s1 = std::uint32_t(s + w - 1), t1 = std::uint32_t(t + h - 1);
    const std::uint32_t texels = mem_w(rdram, tex);
    if (format_index == 4 || format_index == 7 || format_index == 9) {
        // Four-bit texels, loaded as bytes of half the width.
        const std::uint32_t half_line = ((std::uint32_t(w >> 1) + 7) >> 3) & 0x1FF;
        dl.put(0xFD080000 | fmt << 21 | (std::uint32_t((texture_width >> 1) - 1) & 0xFFF), texels);
        dl.put(0xF5080000 | fmt << 21 | half_line << 9, tile_word(7, cmt, mask_t, cms, mask_s));
        dl.put(0xE6000000, 0);
        // Tile coordinates have two fraction bits, so a texel is normally 4 units. Here two texels
        // share a byte, which makes it 2: texel 16 becomes 32, that is byte 8.
        dl.put(0xF4000000 | (2 * s0 & 0xFFE) << 12 | (4 * t0 & 0xFFF),
               0x07000000 | (2 * s1 & 0xFFE) << 12 | (4 * t1 & 0xFFC));
    } else if (format_index < 10) {
        dl.put(0xFD000000 | fmt << 21 | size << 19 | (std::uint32_t(texture_width - 1) & 0xFFF), texels);
        dl.put(tile_a, tile_word(7, cmt, mask_t, cms, mask_s));
        dl.put(0xE6000000, 0);
        dl.put(0xF4000000 | (4 * s0 & 0xFFF) << 12 | (4 * t0 & 0xFFF),
               0x07000000 | (4 * s1 & 0xFFF) << 12 | (4 * t1 & 0xFFC));
    }
    dl.put(0xE7000000, 0);
    // Tile 7 was used for loading; tile 0 describes the same texels in their real size for
    // drawing. The sync before it keeps the tile from changing under primitives still in the pipe.
    dl.put(tile_a, tile_word(0, cmt, mask_t, cms, mask_s));
    dl.put(0xF2000000 | (4 * s0 & 0xFFF) << 12 | (4 * t0 & 0xFFF), (4 * s1 & 0xFFF) << 12 | (4 * t1 & 0xFFF));
    const std::uint32_t ux = std::uint32_t(x), uy = std::uint32_t(y);
    // The lower right corner is exclusive in one-cycle mode, so no 1 is subtracted: x 100 and
    // width 8 give 432 and 400 in quarter pixels.
    dl.put(0xE4000000 | (4 * (ux + std::uint32_t(w)) & 0xFFC) << 12 | (4 * (uy + std::uint32_t(h)) & 0xFFC),
           (4 * ux & 0xFFC) << 12 | (4 * uy & 0xFFC));
    // The start texel has five fraction bits; s sits in the upper half, so its shift is 5 + 16 =
    // 21.
    dl.put(0xB4000000, s0 << 21 | (t0 << 5 & 0xFFFF));
    // Steps have ten fraction bits: 1.0 becomes 1024 and 0.5 becomes 512.
    const std::uint32_t dsdx = trunc_u(1024.0 * load_double(rdram, pen::step_s));
    const std::uint32_t dtdy = trunc_u(1024.0 * load_double(rdram, pen::step_t));
    dl.put(0xB3000000, dsdx << 16 | (dtdy & 0xFFFF));
    dl.put(0xE7000000, 0);
    dl.store();
    ret_u(ctx, glyph);
}

KRAVEL_FUNC(func_8001F6A0) {
    mem_w(rdram, pen::pair) = arg(ctx, 0);
    mem_w(rdram, pen::pair + 4) = arg(ctx, 1);
}

KRAVEL_FUNC(func_8001F6B4) {
    mem_w(rdram, pen::x) = arg(ctx, 0);
    mem_w(rdram, pen::y) = arg(ctx, 1);
}

// The sum wraps as unsigned, so negative distances work: 100 plus 0xFFFFFFF8 gives 92.
KRAVEL_FUNC(func_8001F6C8) {
    mem_w(rdram, pen::x) += arg(ctx, 0);
    mem_w(rdram, pen::y) += arg(ctx, 1);
}

KRAVEL_FUNC(func_8001F6F4) { mem_w(rdram, pen::advance) = arg(ctx, 0); }

// Stores the reciprocal of each scale above 1.0, so 2.0 gives a step of 0.5. Other values leave
// that axis as it is, which also keeps zero out of the division.
KRAVEL_FUNC(func_8001F700) {
    const double h = f12_d(ctx), v = f14_d(ctx);
    if (h > 1.0) store_double(rdram, pen::step_s, 1.0 / h);
    if (v > 1.0) store_double(rdram, pen::step_t, 1.0 / v);
}

// Takes effect from the next glyph, since func_8001F998 sends the colour with every character.
// Only the low byte of each argument is kept.
KRAVEL_FUNC(func_8001F75C) {
    mem_b(rdram, pen::red) = std::uint8_t(arg(ctx, 0));
    mem_b(rdram, pen::green) = std::uint8_t(arg(ctx, 1));
    mem_b(rdram, pen::blue) = std::uint8_t(arg(ctx, 2));
    mem_b(rdram, pen::alpha) = std::uint8_t(arg(ctx, 3));
}
