// Synthetic pictures and fonts of the game's 2D drawers, placed in RDRAM for tests and the test
// program: a colour-index image (4 or 8 bits per texel) of four quadrants with its RGBA5551
// palette and image descriptor, and a two-glyph font ("AB", 16 x 16 texels each, RGBA16) with its
// descriptor, glyph table, texture record, texels and the texel format table it indexes.
#pragma once

#include <cstdint>

namespace kravel_test::pictures {

// A colour-index image: the descriptor's fields and where its parts go.
struct Image {
    std::uint32_t descriptor, pixels, palette;
    std::uint16_t width, height, tile_width, tile_height;
    std::int16_t x, y;
    int bits;   // 4 or 8
};

// Palette entry `index` (16-bit RGBA 5551): 1 to 4 are the quadrants' red, green, blue and
// yellow, every other entry a colour of its own.
std::uint16_t palette_colour(std::uint32_t index);
// The palette index of texel (s, t): 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right.
std::uint8_t quadrant_index(const Image& image, std::uint32_t s, std::uint32_t t);
// Writes the 20-byte descriptor, the texels (rows of `width` texels, 4-bit texels high nibble
// first) and the palette (16 or 256 entries).
void place_quadrant_image(std::uint8_t* rdram, const Image& image);

// The texel format table the printer reads (ten 12-byte entries: bytes per texel, colour format,
// texel size): 0 RGBA16, 1 RGBA32, 2 IA16, 3 IA8, 4 IA4, 5 I8, 6 CI8, 7 I4, 8 YUV16, 9 CI4.
inline constexpr std::uint32_t format_table = 0x8008C914;
struct TexelFormat {
    float bytes;
    std::uint32_t format, size;
};
inline constexpr TexelFormat texel_formats[10] = {
    {2.0f, 0, 2}, {4.0f, 0, 3}, {2.0f, 3, 2}, {1.0f, 3, 1}, {0.5f, 3, 0},
    {1.0f, 4, 1}, {1.0f, 2, 1}, {0.5f, 4, 0}, {2.0f, 1, 2}, {0.5f, 2, 0},
};
void place_format_table(std::uint8_t* rdram);

// A font of two 16 x 16 glyphs in one 32 x 16 RGBA16 texture, clamped in s and t: 'A' opaque
// white, 'B' opaque white in its left half (texels 0-7) and transparent black in its right half.
struct Font {
    std::uint32_t descriptor;   // character string address, glyph table address
    std::uint32_t chars;        // "AB"
    std::uint32_t glyphs;       // two 12-byte glyphs
    std::uint32_t texture;      // 24-byte texture record
    std::uint32_t texels;       // 32 x 16 x 2 bytes
};
inline constexpr std::int32_t glyph_size = 16;
// The RGBA5551 texel (s, t) of the font's texture.
std::uint16_t font_texel(std::uint32_t s, std::uint32_t t);
// Places the font and the format table.
void place_two_glyph_font(std::uint8_t* rdram, const Font& font);

} // namespace kravel_test::pictures
