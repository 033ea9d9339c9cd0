/*
 * Builds small pictures and a font in emulated RDRAM out of formulas, so a test can work out the
 * expected colour of a texel with the same functions that wrote it. The place_ functions write
 * descriptors that point at the texel, palette and glyph data, and write that data too. The caller
 * picks the addresses and must keep the parts apart, since nothing here checks for overlap. The
 * format table alone has a fixed address.
 */
#include "kravel_test/pictures.h"

#include <cstring>

#include "kravel/kravel.h"

namespace kravel_test::pictures {

namespace {

void put_float(std::uint8_t* rdram, std::uint32_t address, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    kravel::mem_w(rdram, address) = bits;
}

} // namespace

std::uint16_t palette_colour(std::uint32_t index) {
    switch (index) {
    case 1: return 0xF801;   // red
    case 2: return 0x07C1;   // green
    case 3: return 0x003F;   // blue
    case 4: return 0xFFC1;   // yellow
    // Bit 0 is the alpha bit of RGBA5551, so the entry is opaque. Index 5 gives 0x294A + 0x1000 =
    // 0x394A, then 0x394B.
    default: return std::uint16_t((index * 0x0842u + 0x1000u) | 1u);
    }
}

std::uint8_t quadrant_index(const Image& image, std::uint32_t s, std::uint32_t t) {
    // With an odd size the middle column or row falls in the right or bottom half: width 5 splits
    // at s = 2.
    const bool right = s >= image.width / 2u, bottom = t >= image.height / 2u;
    return std::uint8_t(1 + (right ? 1 : 0) + (bottom ? 2 : 0));
}

void place_quadrant_image(std::uint8_t* rdram, const Image& image) {
    using kravel::mem_b;
    using kravel::mem_h;
    const std::uint32_t d = image.descriptor;
    mem_h(rdram, d) = image.width;
    mem_h(rdram, d + 2) = image.height;
    mem_h(rdram, d + 4) = image.tile_width;
    mem_h(rdram, d + 6) = image.tile_height;
    mem_h(rdram, d + 8) = std::uint16_t(image.x);
    mem_h(rdram, d + 10) = std::uint16_t(image.y);
    kravel::mem_w(rdram, d + 12) = image.pixels;
    kravel::mem_w(rdram, d + 16) = image.palette;
    for (std::uint32_t t = 0; t < image.height; t++) {
        for (std::uint32_t s = 0; s < image.width; s++) {
            const std::uint8_t index = quadrant_index(image, s, t);
            if (image.bits == 8) {
                mem_b(rdram, image.pixels + t * image.width + s) = index;
            } else {
                // Texels are counted across the whole image with no padding between rows, so an
                // odd width starts every second row in a low nibble. At width 16, texel (3, 1) is
                // number 19: byte 9, low nibble. The other nibble of the byte is kept.
                const std::uint32_t at = image.pixels + (t * image.width + s) / 2;
                const std::uint32_t nibble = (t * image.width + s) % 2;
                mem_b(rdram, at) = std::uint8_t(nibble == 0 ? (mem_b(rdram, at) & 0x0F) | index << 4
                                                            : (mem_b(rdram, at) & 0xF0) | index);
            }
        }
    }
    const std::uint32_t colours = image.bits == 8 ? 256 : 16;
    for (std::uint32_t i = 0; i < colours; i++) mem_h(rdram, image.palette + 2 * i) = palette_colour(i);
}

void place_format_table(std::uint8_t* rdram) {
    for (std::uint32_t i = 0; i < 10; i++) {
        put_float(rdram, format_table + 12 * i, texel_formats[i].bytes);
        kravel::mem_w(rdram, format_table + 12 * i + 4) = texel_formats[i].format;
        kravel::mem_w(rdram, format_table + 12 * i + 8) = texel_formats[i].size;
    }
}

std::uint16_t font_texel(std::uint32_t s, std::uint32_t t) {
    (void)t;
    // The second glyph starts at s = 16, so its right half starts at 24.
    return s >= 24 ? 0x0000 : 0xFFFF;
}

void place_two_glyph_font(std::uint8_t* rdram, const Font& font) {
    using kravel::mem_b;
    using kravel::mem_h;
    using kravel::mem_w;
    // The texture record below names its format by index, which needs this table.
    place_format_table(rdram);
    mem_w(rdram, font.descriptor) = font.chars;
    mem_w(rdram, font.descriptor + 4) = font.glyphs;
    mem_b(rdram, font.chars) = 'A';
    mem_b(rdram, font.chars + 1) = 'B';
    mem_b(rdram, font.chars + 2) = 0;
    for (std::uint32_t g = 0; g < 2; g++) {
        const std::uint32_t at = font.glyphs + 12 * g;
        // Both glyphs share one texture record and differ in their s origin, 0 and 16.
        mem_w(rdram, at) = font.texture;
        mem_h(rdram, at + 4) = std::uint16_t(glyph_size * g);   // s
        mem_h(rdram, at + 6) = 0;                                // t
        mem_h(rdram, at + 8) = glyph_size;
        mem_h(rdram, at + 10) = glyph_size;
    }
    // Clears the fields that are not set below, whatever memory held before.
    for (std::uint32_t i = 0; i < 24; i++) mem_b(rdram, font.texture + i) = 0;
    mem_w(rdram, font.texture) = font.texels;
    mem_w(rdram, font.texture + 4) = 0;              // format 0: RGBA16
    mem_h(rdram, font.texture + 8) = 2 * glyph_size;   // texture width
    mem_b(rdram, font.texture + 20) = 2;              // clamp in s
    mem_b(rdram, font.texture + 21) = 2;              // clamp in t
    for (std::uint32_t t = 0; t < std::uint32_t(glyph_size); t++) {
        for (std::uint32_t s = 0; s < 2u * glyph_size; s++) {
            mem_h(rdram, font.texels + 2 * (t * 2 * glyph_size + s)) = font_texel(s, t);
        }
    }
}

} // namespace kravel_test::pictures
