// The entry selection's further images: the tiled panel pattern, three intensity shadows, the
// strip whose tint pulses once a second, the entry's portrait and name banner, and the blinking
// confirmation prompt.
#include "mode4/mode4.h"

#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
using namespace kravel::mode4;

namespace {

constexpr std::uint32_t strip_counter = 0x8008EF34;    // u8 0..29
constexpr std::uint32_t strip_tint = 0x8008EF38;       // u8[4]
constexpr std::uint32_t prompt_counter = 0x8008EF4C;   // u8 0..13
constexpr std::uint32_t portrait_table = 0x800976AC, banner_table = 0x800976D4;

struct Local {
    Local(std::uint8_t* rdram, kravel_context* ctx) : rdram(rdram), word(arg(ctx, 0)), frame(ctx, 0x38) {
        mem_w(rdram, g()) = mem_w(rdram, word);
    }
    // Also runs on the early returns of the portrait and banner functions, where it writes back an
    // unchanged pointer.
    ~Local() { mem_w(rdram, word) = mem_w(rdram, g()); }
    std::uint32_t g() const { return frame.local(0); }
    // One descriptor slot per frame: a function that draws two images has to draw the first before
    // filling in the second.
    std::uint32_t descriptor() const { return frame.local(4); }
    std::uint8_t* rdram;
    std::uint32_t word;
    Frame frame;
};

// Keeps a coordinate inside its 12-bit field, so a negative one cannot spill into its neighbours:
// -4 becomes 0xFFC.
std::uint32_t q(std::int32_t v) { return std::uint32_t(v) & 0xFFF; }

// A textured rectangle mapping the texture 1:1 from texel (s, t).
void rect(DisplayList& dl, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t s,
          std::int32_t t) {
    dl.put(0xE4000000 | q(4 * x1) << 12 | q(4 * y1), q(4 * x0) << 12 | q(4 * y0));
    // Both values carry five fraction bits, s in the upper half-word. The mask on t keeps its high
    // bits out of s.
    dl.put(0xB4000000, std::uint32_t(s) << 21 | (std::uint32_t(t) << 5 & 0xFFFF));
    dl.put(0xB3000000, 0x04000400);
}

// Texels (s0..s1, t0..t1) of an 8-bit intensity image `width` texels wide, loaded as one block
// into render tile 0, clamped.
void load_intensity(DisplayList& dl, std::uint32_t image, std::int32_t width, std::int32_t s0, std::int32_t t0,
                    std::int32_t s1, std::int32_t t1) {
    // Bytes per row rounded up to 8-byte words, with s1 inclusive: 0..87 is 88 texels, and 95 / 8
    // gives 11 words.
    const std::uint32_t line = std::uint32_t((s1 - s0 + 8) / 8);
    dl.put(0xFD880000 | std::uint32_t(width - 1), image);
    dl.put(0xF5880000 | line << 9, 0x07080200);
    dl.put(0xE6000000, 0);
    // The tile keeps the image's own texel coordinates, so the rectangle that follows can start at
    // (s0, t0) without rebasing.
    dl.put(0xF4000000 | q(4 * s0) << 12 | q(4 * t0), 0x07000000 | q(4 * s1) << 12 | q(4 * t1));
    dl.put(0xE7000000, 0);
    dl.put(0xF5880000 | line << 9, 0x00080200);
    dl.put(0xF2000000 | q(4 * s0) << 12 | q(4 * t0), q(4 * s1) << 12 | q(4 * t1));
}

struct ShadowPart {
    // Texel ends are inclusive while rectangle ends are one past the last pixel: t 0..30 is 31
    // rows, drawn at y 51..82.
    std::int32_t s0, t0, s1, t1;   // texels
    std::int32_t x0, y0, x1, y1;   // rectangle
};
void shadow(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t image, std::int32_t width,
            std::initializer_list<ShadowPart> parts) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, neighbour::mask_mode_xlu, l.g());
    DisplayList dl(rdram, l.g());
    for (const ShadowPart& p : parts) {
        // Each part is drawn before the next is loaded, since both loads use the same texture
        // memory.
        load_intensity(dl, image, width, p.s0, p.t0, p.s1, p.t1);
        rect(dl, p.x0, p.y0, p.x1, p.y1, p.s0, p.t0);
    }
    dl.put(0xE7000000, 0);
    dl.store();
}

struct ImagePair {
    std::uint32_t pixels, palette;
};

} // namespace

KRAVEL_FUNC(func_80040BBC) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, neighbour::image_mode_opa, l.g());
    DisplayList dl(rdram, l.g());
    dl.put(0xBA000E02, 0x00008000);
    dl.put(0xFD100000, 0x803992F8);
    dl.put(0xE8000000, 0);
    dl.put(0xF5000100, 0x07000000);
    dl.put(0xE6000000, 0);
    // The last index is 15, so sixteen palette entries are loaded, one for each 4-bit texel value.
    dl.put(0xF0000000, 0x0703C000);
    dl.put(0xE7000000, 0);
    // 16 x 62 four-bit texels, loaded as 8-bit ones of half the width; s wraps every 16 texels.
    dl.put(0xFD480007, 0x80399100);
    dl.put(0xF5480200, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x07000000 | q(2 * 15) << 12 | q(4 * 61));
    dl.put(0xE7000000, 0);
    dl.put(0xF5400200, 0x00080040);
    dl.put(0xF2000000, q(4 * 15) << 12 | q(4 * 61));
    // The width of 182 pixels shows the 16-texel pattern eleven times and then 6 more columns; the
    // 62 rows fit exactly.
    rect(dl, 115, 51, 297, 113, 0, 0);
    dl.store();
}

KRAVEL_FUNC(func_80041278) {
    // At one byte a texel, 88 x 62 is 5456 bytes and exceeds the 4096 of texture memory, so the
    // image is split into two parts of 31 rows.
    shadow(rdram, ctx, 0x803B73C8, 88, {{0, 0, 87, 30, 115, 51, 201, 82}, {0, 31, 87, 61, 115, 82, 201, 113}});
}

// 96 x 42 is 4032 bytes, which still fits in a single load.
KRAVEL_FUNC(func_8004149C) { shadow(rdram, ctx, 0x803B8920, 96, {{0, 0, 95, 41, 127, 129, 223, 171}}); }

KRAVEL_FUNC(func_80041618) {
    // Split by columns: each half is 32 x 116, or 3712 bytes. The rectangles show the first 104
    // rows.
    shadow(rdram, ctx, 0x803B98E8, 64, {{0, 0, 31, 115, 9, 91, 41, 195}, {32, 0, 63, 115, 41, 91, 73, 195}});
}

KRAVEL_FUNC(func_8003FC40) {
    Local l(rdram, ctx);
    std::uint32_t k = mem_b(rdram, strip_counter);
    // Fifteen even counts take 6 and 9 off the two bytes, so 90 and 135 reach exactly 0 at count
    // 28. A counter above 29 changes no tint and runs on until it wraps to 0.
    if (k <= 29 && k % 2 == 0) {
        mem_b(rdram, strip_tint + 1) = std::uint8_t(mem_b(rdram, strip_tint + 1) - 6);
        mem_b(rdram, strip_tint + 2) = std::uint8_t(mem_b(rdram, strip_tint + 2) - 9);
    }
    k = (k + 1) & 0xFF;
    if (k == 30) {
        mem_b(rdram, strip_tint + 1) = 90;
        mem_b(rdram, strip_tint + 2) = 135;
        k = 0;
    }
    mem_b(rdram, strip_counter) = std::uint8_t(k);
    // Packed after the reset, so the frame that ends the cycle already shows the full tint of 90
    // and 135.
    const std::uint32_t tint = std::uint32_t(mem_b(rdram, strip_tint)) << 24 | std::uint32_t(mem_b(rdram, strip_tint + 1)) << 16 |
                               std::uint32_t(mem_b(rdram, strip_tint + 2)) << 8 | mem_b(rdram, strip_tint + 3);
    DisplayList dl(rdram, l.g());
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x00504240);
    dl.put(0xFC11FE23, 0xFFFFF3F9);
    dl.put(0xFA000000, tint);
    dl.put(0xBA001301, 0);
    dl.put(0xBA001001, 0);
    dl.put(0xBA000C02, 0x00002000);
    dl.put(0xBA000903, 0x00000C00);
    dl.put(0xBA000E02, 0);
    // 128 x 115 four-bit intensity texels in two strips of 64, loaded as 8-bit ones.
    for (std::uint32_t half = 0; half < 2; half++) {
        dl.put(0xFD88003F, 0x803891D8);
        dl.put(0xF5880800, 0x07080200);
        dl.put(0xE6000000, 0);
        // The second half begins at texel 64, which is byte 32, or 0x80 in quarter units. The
        // drawing tile below counts 4-bit texels, so its offset is twice that, 0x100.
        dl.put(0xF4000000 + 0x80000 * half, 0x0707E1C8 + 0x80000 * half);
        dl.put(0xE7000000, 0);
        dl.put(0xF5800800, 0x00080200);
        dl.put(0xF2000000 + 0x100000 * half, 0x000FC1C8 + 0x100000 * half);
        const std::int32_t x0 = 9 + 64 * std::int32_t(half);
        rect(dl, x0, 91, x0 + 64, 195, 64 * std::int32_t(half), 0);
    }
    dl.store();
}

KRAVEL_FUNC(func_80040010) {
    Local l(rdram, ctx);
    // A negative byte is sign-extended and becomes a huge unsigned value, so the one comparison
    // with 10 rejects it as well.
    const std::uint32_t e = std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, addr::game_options + 5))));
    if (e >= 10) return;
    constexpr ImagePair images[5] = {{0x803A4478, 0x803A4978},
                                     {0x803A3A28, 0x803A3F28},
                                     {0x803A3F50, 0x803A4450},
                                     {0x803A49A0, 0x803A4EA0},
                                     {0x803A4EC8, 0x803A53C8}};
    // Ten entries share five portraits, two entries to each. The range check above keeps the
    // default branch from being reached.
    ImagePair pick{};
    switch (e) {
        case 0: case 3: pick = images[0]; break;
        case 1: case 8: pick = images[1]; break;
        case 2: case 7: pick = images[2]; break;
        case 4: case 9: pick = images[3]; break;
        case 5: case 6: pick = images[4]; break;
        default: switch_error("func_80040010", 0x80040010, portrait_table);
    }
    put_descriptor(rdram, l.descriptor(), 48, 53, 48, 53, 43, 122, pick.pixels, pick.palette);
    call_at(rdram, ctx, neighbour::ci4_image_xlu, l.g(), l.descriptor());
}

KRAVEL_FUNC(func_80040860) {
    Local l(rdram, ctx);
    const std::uint32_t e = std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, addr::game_options + 5))));
    if (e >= 10) return;
    std::uint32_t pixels = 0;
    switch (e) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
            // Blocks are 0x630 bytes apart with the palette 0x608 into each: entry 3 has its
            // pixels at 0x01007658 and its palette at 0x01007C60.
            pixels = 0x010063C8 + 0x630 * e;
            break;
        default: switch_error("func_80040860", 0x80040860, banner_table);
    }
    put_descriptor(rdram, l.descriptor(), 192, 16, 192, 16, 39, 200, pixels, pixels + 0x608);
    call_at(rdram, ctx, neighbour::ci4_image_xlu, l.g(), l.descriptor());
}

KRAVEL_FUNC(func_8004184C) {
    Local l(rdram, ctx);
    const std::int8_t k = std::int8_t(mem_b(rdram, prompt_counter));
    // Shown for counts 0..6 and hidden for 7..13. The second image starts at y 178, directly below
    // the 34 rows that begin at 144.
    if (k >= 0 && k <= 6) {
        put_descriptor(rdram, l.descriptor(), 80, 34, 80, 34, 129, 144, 0x80394518, 0x80394A70);
        call_at(rdram, ctx, neighbour::ci4_image_opa, l.g(), l.descriptor());
        put_descriptor(rdram, l.descriptor(), 112, 15, 105, 15, 129, 178, 0x80394A98, 0x80394DE8);
        call_at(rdram, ctx, neighbour::ci4_sprite_opa, l.g(), l.descriptor());
    }
    const std::uint8_t next = std::uint8_t(k + 1);
    mem_b(rdram, prompt_counter) = next == 14 ? 0 : next;
}
