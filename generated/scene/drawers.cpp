// The image drawers (colour-index and intensity pictures described by an image descriptor, tiled
// or in one load), the fixed pattern of tile 0, the palette-colour rectangle, the animated frame
// and the full-screen RGBA16 image.
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
namespace image = kravel::scene::image;

namespace kravel::scene::image {

// Appends ten commands that load one region of an image into texture memory and draw it as a
// rectangle. Tile 7 does the load and tile 0 the drawing, both from the start of texture memory.
// The palette and render mode must already be set.
void load_and_draw(DisplayList& dl, const Tile& k) {
    const bool four_bit = k.texels != Texels::ci8;
    // The load's format (8-bit texels: colour index, intensity-alpha or intensity) and the render tile's.
    std::uint32_t format = 0x00480000, render_format = 0xF5480000;
    switch (k.texels) {
    case Texels::ci8: break;
    case Texels::ci4: render_format = 0xF5400000; break;
    case Texels::ia4: format = 0x00680000; render_format = 0xF5600000; break;
    case Texels::i4: format = 0x00880000; render_format = 0xF5800000; break;
    }
    const std::uint32_t image_format = 0xFD000000 | format, load_format = 0xF5000000 | format;
    // A 4-bit load isn't possible tile by tile, so 4-bit images are loaded as 8-bit texels of half
    // the width: 64 texels give 32 bytes, stored as 31.
    const std::uint32_t row = four_bit ? (k.image_width >> 1) - 1 : k.image_width - 1;
    // Row length in 64-bit words, rounded up. A width of 20 takes 3 words at 8 bits a texel and 2
    // words at 4 bits.
    const std::uint32_t line = (four_bit ? ((std::uint32_t(k.w) >> 1) + 7) >> 3 : (std::uint32_t(k.w) + 7) >> 3) & 0x1FF;
    const std::uint32_t s0 = std::uint32_t(k.s), t0 = std::uint32_t(k.t);
    const std::uint32_t s1 = std::uint32_t(k.s + k.w - 1), t1 = std::uint32_t(k.t + k.h - 1);
    // Load coordinates are quarter texels of the 8-bit view. In a 4-bit image s = 32 is byte 16,
    // which gives 64, the same as s * 2.
    const std::uint32_t load_s0 = four_bit ? s0 * 2 : s0 * 4, load_s1 = four_bit ? s1 * 2 : s1 * 4;
    dl.put(image_format | (row & 0xFFF), k.pixels);
    dl.put(load_format | line << 9, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000 | (load_s0 & 0xFFF) << 12 | (t0 * 4 & 0xFFF), 0x07000000 | (load_s1 & 0xFFF) << 12 | (t1 * 4 & 0xFFF));
    // The load has to finish before the same texture memory is described again for drawing.
    dl.put(0xE7000000, 0);
    dl.put(render_format | line << 9, 0x00080200);
    // The tile keeps the region's position within the whole image, so the rectangle's texture
    // origin below is s0, t0 and not 0, 0.
    dl.put(0xF2000000 | (s0 * 4 & 0xFFF) << 12 | (t0 * 4 & 0xFFF), (s1 * 4 & 0xFFF) << 12 | (t1 * 4 & 0xFFF));
    const std::uint32_t x = std::uint32_t(k.x), y = std::uint32_t(k.y);
    const std::uint32_t x1 = std::uint32_t(k.x + k.rect_w), y1 = std::uint32_t(k.y + k.rect_h);
    // The far corner comes first and is not itself drawn, so it is x + rect_w with no minus one.
    // Ten bits are kept, so screen positions have to lie in 0 to 1023.
    dl.put(0xE4000000 | (x1 & 0x3FF) << 14 | (y1 & 0x3FF) << 2, (x & 0x3FF) << 14 | (y & 0x3FF) << 2);
    // Texture coordinates have 5 fraction bits: s0 = 64 is written as 0x800. The step word that
    // follows, 0x0400 each way, is one texel per pixel.
    dl.put(0xB4000000, ((s0 & 0x7FF) << 5) << 16 | (t0 & 0x7FF) << 5);
    dl.put(0xB3000000, 0x04000400);
}

} // namespace kravel::scene::image

namespace {

// The fields of an image descriptor.
struct Descriptor {
    std::uint32_t width, height, tile_width, tile_height;
    std::int32_t x, y;
    std::uint32_t pixels, palette;
};

// The record is six halfwords followed by two words, 20 bytes in all. The position is signed and
// the sizes are unsigned.
Descriptor descriptor_at(std::uint8_t* rdram, std::uint32_t d) {
    return {mem_h(rdram, d), mem_h(rdram, d + 2), mem_h(rdram, d + 4), mem_h(rdram, d + 6),
            std::int16_t(mem_h(rdram, d + 8)), std::int16_t(mem_h(rdram, d + 10)), mem_w(rdram, d + 12),
            mem_w(rdram, d + 16)};
}

// The standard look-up-table load of `count` RGBA16 colours into the upper half of TMEM.
void load_palette(DisplayList& dl, std::uint32_t palette, std::uint32_t count) {
    dl.put(0xFD100000, palette);
    dl.put(0xE8000000, 0);
    dl.put(0xF5000100, 0x07000000);
    dl.put(0xE6000000, 0);
    // The count is stored less one, from bit 14 up: 16 colours give 0x3C000.
    dl.put(0xF0000000, 0x07000000 | (count - 1) << 14);
    dl.put(0xE7000000, 0);
}

enum class Layout { tiled, sprite };

// One drawer: the render mode (a setter called at the cursor, with a colour for the intensity
// modes), the palette of colour-index images, the tiles or the one load, a closing pipe sync.
void draw_image(std::uint8_t* rdram, kravel_context* ctx, kravel_func mode, image::Texels texels, Layout layout,
                bool extra_lut_off = false) {
    const std::uint32_t head = arg(ctx, 0), d_address = arg(ctx, 1), colour = arg(ctx, 2);
    Frame frame(ctx, 0x28);
    // The mode setter appends at the same cursor, so it must run before the DisplayList below
    // picks the cursor up.
    call(rdram, ctx, mode, head, colour);
    const Descriptor d = descriptor_at(rdram, d_address);
    DisplayList dl(rdram, head);
    if (extra_lut_off) dl.put(0xBA000E02, 0);
    if (texels == image::Texels::ci8 || texels == image::Texels::ci4) {
        // The palette is loaded before the texels are drawn. For 4-bit images 16 colours are
        // enough, since the render tile selects palette 0.
        load_palette(dl, d.palette, texels == image::Texels::ci8 ? 256 : 16);
        dl.put(0xBA000E02, 0x00008000);   // look-up table RGBA16
    }
    // The last two values are the rectangle's size on screen, which both layouts take from the
    // tile size. In the sprite layout the load covers the whole image, but the drawn area is still
    // tile_width by tile_height.
    image::Tile tile{texels, d.pixels, d.width, 0, 0, 0, 0, 0, 0, std::int32_t(d.tile_width), std::int32_t(d.tile_height)};
    if (layout == Layout::sprite) {
        tile.w = std::int32_t(d.width);
        tile.h = std::int32_t(d.height);
        tile.x = d.x;
        tile.y = d.y;
        image::load_and_draw(dl, tile);
    } else if (d.tile_width != 0 && d.tile_height != 0) {
        // Column after column of whole tiles; a tile size of 0 would never advance and draws nothing.
        tile.w = std::int32_t(d.tile_width);
        tile.h = std::int32_t(d.tile_height);
        // Tiles are not cut at the image's edge. Width 64 with 32-wide tiles gives s = 0 and 32,
        // while width 70 adds a third whole tile at 64.
        for (std::uint32_t s = 0; s < d.width; s += d.tile_width) {
            for (std::uint32_t t = 0; t < d.height; t += d.tile_height) {
                tile.s = std::int32_t(s);
                tile.t = std::int32_t(t);
                // The offset in the image is also the offset on screen, so the tiles join without
                // scaling.
                tile.x = d.x + std::int32_t(s);
                tile.y = d.y + std::int32_t(t);
                image::load_and_draw(dl, tile);
                loop_poll(rdram, ctx);
            }
            loop_poll(rdram, ctx);
        }
    }
    dl.put(0xE7000000, 0);
    dl.store();
}

void draw_ci8_sprite(std::uint8_t* rdram, kravel_context* ctx) {
    draw_image(rdram, ctx, gfx_set_image_mode_opa, image::Texels::ci8, Layout::sprite);
}

} // namespace

KRAVEL_FUNC(gfx_draw_ci8_image_opa) {
    draw_image(rdram, ctx, gfx_set_image_mode_opa, image::Texels::ci8, Layout::tiled);
}
KRAVEL_FUNC(gfx_draw_ci8_image_xlu) {
    draw_image(rdram, ctx, gfx_set_image_mode_xlu, image::Texels::ci8, Layout::tiled);
}
KRAVEL_FUNC(gfx_draw_ci8_sprite_opa) { draw_ci8_sprite(rdram, ctx); }
KRAVEL_FUNC(func_8004A584) { draw_ci8_sprite(rdram, ctx); }
KRAVEL_FUNC(gfx_draw_ci4_image_opa) {
    draw_image(rdram, ctx, gfx_set_image_mode_opa, image::Texels::ci4, Layout::tiled);
}
KRAVEL_FUNC(gfx_draw_ci4_image_xlu) {
    draw_image(rdram, ctx, gfx_set_image_mode_xlu, image::Texels::ci4, Layout::tiled);
}
// Here the mode setter uses the third argument, the colour that draw_image hands to it.
KRAVEL_FUNC(gfx_draw_ci4_image_tinted) {
    draw_image(rdram, ctx, gfx_set_image_mode_tinted, image::Texels::ci4, Layout::tiled);
}
KRAVEL_FUNC(gfx_draw_ci4_sprite_opa) {
    draw_image(rdram, ctx, gfx_set_image_mode_opa, image::Texels::ci4, Layout::sprite);
}
KRAVEL_FUNC(gfx_draw_ci4_sprite_xlu) {
    draw_image(rdram, ctx, gfx_set_image_mode_xlu, image::Texels::ci4, Layout::sprite);
}
KRAVEL_FUNC(gfx_draw_ia4_sprite_xlu) {
    draw_image(rdram, ctx, gfx_set_intensity_mode_xlu, image::Texels::ia4, Layout::sprite);
}
// The colour-index drawers leave the look-up table switched on, so it is turned off here to have
// the texels read as intensity.
KRAVEL_FUNC(gfx_draw_i4_sprite_opa) {
    draw_image(rdram, ctx, gfx_set_intensity_mode_opa, image::Texels::i4, Layout::sprite, true);
}

// Sets tile 0 to a fixed 16 by 8 pattern of 4-bit texels with 16 colours. It draws nothing itself:
// a later rectangle that samples tile 0 shows the pattern.
KRAVEL_FUNC(func_8004A3B4) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    call(rdram, ctx, gfx_set_image_mode_opa, head);
    DisplayList dl(rdram, head);
    dl.put(0xBA000E02, 0x00008000);
    load_palette(dl, 0x803891C0, 16);
    dl.put(0xFD480007, 0x80389178);
    dl.put(0xF5480200, 0x0700C200);
    // The load takes 8 bytes by 8 rows. The tile clamps across and repeats every 8 rows downwards,
    // so a taller rectangle stacks the pattern.
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x0701E01C);
    dl.put(0xE7000000, 0);
    dl.put(0xF5400200, 0x0000C200);
    dl.put(0xF2000000, 0x0003C01C);
    dl.store();
}

// ---- Rectangles and boxes.

namespace {

constexpr std::uint32_t colour_palette = 0x80097110;

// A texture rectangle of tile 0 from (x0, y0) to (x1, y1) with its texture words (origin 0, steps 1).
void box_rect(DisplayList& dl, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    // Positions are in quarter pixels and cut to 12 bits, so they need to lie in 0 to 1023. Column
    // x1 and row y1 are not drawn.
    dl.put(0xE4000000 | (std::uint32_t(4 * x1) & 0xFFF) << 12 | (std::uint32_t(4 * y1) & 0xFFF),
           (std::uint32_t(4 * x0) & 0xFFF) << 12 | (std::uint32_t(4 * y0) & 0xFFF));
    dl.put(0xB4000000, 0);
    dl.put(0xB3000000, 0x04000400);
}

} // namespace

// Compares four bytes one at a time, so neither address needs word alignment. Returns 1 when they
// match and 0 otherwise.
KRAVEL_FUNC(func_80020EA8) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    bool same = true;
    for (std::uint32_t i = 0; i < 4; i++) same = same && mem_b(rdram, a + i) == mem_b(rdram, b + i);
    ret(ctx, same ? 1 : 0);
}

KRAVEL_FUNC(gfx_fill_rect_palette_color) {
    const std::int32_t x0 = arg_s(ctx, 1), y0 = arg_s(ctx, 2), x1 = arg_s(ctx, 3);
    const std::int32_t y1 = std::int32_t(stack_arg(rdram, ctx, 0x10));
    // Palette entries are 3 bytes of red, green and blue: entry 5 starts at 0x8009711F. The index
    // isn't range-checked, so the caller must pass a valid one. Alpha comes separately, from the
    // last argument.
    const std::uint32_t entry = colour_palette + 3 * stack_arg(rdram, ctx, 0x14);
    const std::uint32_t alpha = stack_arg(rdram, ctx, 0x18) & 0xFF;
    DisplayList dl(rdram, arg(ctx, 0));
    dl.put(0xE7000000, 0);
    // Back to one-cycle mode, because the screen clears leave the RDP in fill mode, which can't
    // blend.
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x00504340);
    dl.put(0xBA000402, 0x00000030);   // no alpha dither
    // The combiner passes the primitive colour alone, so what tile 0 holds doesn't matter,
    // although box_rect draws a texture rectangle.
    dl.put(0xFCFFFFFF, 0xFFFDF6FB);
    dl.put(0xFA000000, std::uint32_t(mem_b(rdram, entry)) << 24 | std::uint32_t(mem_b(rdram, entry + 1)) << 16 |
                           std::uint32_t(mem_b(rdram, entry + 2)) << 8 | alpha);
    box_rect(dl, x0, y0, x1, y1);
    dl.put(0xE7000000, 0);
    dl.store();
}

// Draws one step of a frame that moves from a start box to an end box. It returns 0 after drawing
// and 1, with nothing drawn, once all steps are done. With 4 steps t is 0.25, 0.5, 0.75 and 1, and
// the fifth call returns 1.
KRAVEL_FUNC(func_80021078) {
    const std::uint32_t f = arg(ctx, 1);
    const std::int32_t steps = std::int32_t(mem_w(rdram, f + 24));
    std::int32_t done = std::int32_t(mem_w(rdram, f + 28));
    // This test also guards the division below: a record with 0 steps and 0 done returns here.
    if (done == steps) {
        ret(ctx, 1);
        return;
    }
    done += 1;
    mem_w(rdram, f + 28) = std::uint32_t(done);
    const float t = float(done) / float(steps);
    std::int32_t c[4];
    for (std::uint32_t i = 0; i < 4; i++) {
        const float start = float(mem_h(rdram, f + 2 * i)), end = float(std::int16_t(mem_h(rdram, f + 8 + 2 * i)));
        // Each edge is interpolated separately and truncated. From 100 to 20 at t = 0.25 it is 75
        // + 5 = 80.
        c[i] = kravel::trunc_w(start * (1.0f - t) + end * t);
    }
    const std::int32_t w = mem_b(rdram, f + 16);
    DisplayList dl(rdram, arg(ctx, 0));
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x00404240);
    dl.put(0xFCFFFFFF, 0xFFFDF6FB);
    dl.put(0xFA000000, std::uint32_t(mem_b(rdram, f + 17)) << 24 | std::uint32_t(mem_b(rdram, f + 18)) << 16 |
                           std::uint32_t(mem_b(rdram, f + 19)) << 8 | mem_b(rdram, f + 20));
    dl.put(0xBA000402, 0x00000030);
    // The four bars lie inside the box. The bottom and right ones start w pixels before the far
    // edge, which the rectangles leave out.
    box_rect(dl, c[0], c[1], c[2], c[1] + w);   // top
    box_rect(dl, c[0], c[3] - w, c[2], c[3]);   // bottom
    box_rect(dl, c[0], c[1], c[0] + w, c[3]);   // left
    box_rect(dl, c[2] - w, c[1], c[2], c[3]);   // right
    dl.put(0xE7000000, 0);
    dl.store();
    ret(ctx, 0);
}

KRAVEL_FUNC(func_80021A70) {
    (void)rdram;
    (void)ctx;
}

// ---- The full-screen image: 35 blocks of 64 x 32 texels over rows 8 to 231.
KRAVEL_FUNC(func_80023930) {
    const std::uint32_t picture = arg(ctx, 1), alpha = arg(ctx, 2) & 0xFF;
    DisplayList dl(rdram, arg(ctx, 0));
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xBB000001, 0x08000800);
    // The texels are direct RGBA16 colours, so a look-up table left on by a colour-index drawer
    // must be off.
    dl.put(0xBA000E02, 0);
    dl.put(0xBA001301, 0);
    dl.put(0xB900031D, 0x00504340);
    dl.put(0xFCFFFFFF, 0xFFFCF67B);   // texel colour, primitive alpha
    dl.put(0xFA000000, 0xFFFFFF00 | alpha);
    for (std::uint32_t y = 8; y < 232; y += 32) {
        // A block of 64 by 32 texels at 2 bytes each is 4096 bytes, the whole of texture memory,
        // so each block is loaded and drawn before the next one replaces it.
        for (std::uint32_t x = 0; x < 320; x += 64) {
            // Each block names the whole 320-wide picture, and the load coordinates choose the
            // part. These are also the screen position, so picture row 8 lands on screen row 8 and
            // the rows above it are not read.
            dl.put(0xFD10013F, picture);
            dl.put(0xF5102000, 0x07080200);
            dl.put(0xE6000000, 0);
            dl.put(0xF4000000 + ((4 * x) << 12) + 4 * y, 0x07000000 + ((4 * (x + 63)) << 12) + 4 * (y + 31));
            dl.put(0xE7000000, 0);
            dl.put(0xF5102000, 0x00080200);
            dl.put(0xF2000000 + ((4 * x) << 12) + 4 * y, ((4 * (x + 63)) << 12) + 4 * (y + 31));
            // The load ends at x + 63 inclusive, but the rectangle ends at x + 64, as its far edge
            // is left out. Neighbouring blocks therefore meet exactly.
            dl.put(0xE4000000 + ((4 * (x + 64)) << 12) + 4 * (y + 32), ((4 * x) << 12) + 4 * y);
            dl.put(0xB4000000, ((32 * x) << 16) + 32 * y);
            dl.put(0xB3000000, 0x04000400);
            loop_poll(rdram, ctx);
        }
        loop_poll(rdram, ctx);
    }
    dl.store();
}
