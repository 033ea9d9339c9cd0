// The sound settings screen's drawers: its images and names, the hand-built texture rectangles
// (frames, play and stop icons, slider knobs, output-mode markers), the row dimming and the exit
// blink; and the four-column tiles that the choice screen and subsystem 17 draw too.
#include "mode4/choice.h"

#include "mode4/screen_frame.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
using namespace kravel::mode4;
using namespace kravel::mode4::screens;
using namespace kravel::mode4::screens::sound;

namespace {

// Both are frame counters: the first runs from 0 to 14 and the second from 0 to 29, and each
// drawer uses the current value before advancing it.
constexpr std::uint32_t animation = 0x8008EE58, exit_blink = 0x8008EE5C;   // u8
// Entries are 12 bytes and the tables touch: 0x8008F3D8 - 0x8008F2A0 is 312 bytes, or 26 entries,
// which matches the range 0 to 25 that the music row gives its number.
constexpr std::uint32_t music_names = 0x8008F2A0, effect_names = 0x8008F3D8;
constexpr std::uint32_t columns = 0x8009798C;

// k is an index into the nine descriptors that func_8003BC40 writes, so that set-up has to run
// before any of them is drawn.
std::uint32_t descriptor(std::uint32_t k) { return descriptors + 20 * k; }

struct Rect {
    std::int32_t x0, y0, x1, y1;
};

// One texture of a texture-rectangle drawer: its load and its rectangles.
void textured(DisplayList& dl, std::uint32_t palette, std::uint32_t texels, std::uint32_t rows, std::uint32_t tiling,
              std::initializer_list<Rect> rects) {
    // One load serves the whole list, since each rectangle samples the texture loaded last.
    load_ci4(dl, palette, texels, 16, rows, tiling);
    for (const Rect& r : rects) texture_rect(dl, r.x0, r.y0, r.x1, r.y1);
}

// The image mode and the RGBA16 palette lookup that every texture-rectangle drawer starts with.
DisplayList start(std::uint8_t* rdram, kravel_context* ctx, const ScreenFrame& l, std::uint32_t mode) {
    // The callee is handed the list head itself, so it runs before the DisplayList is built on
    // that head; the caller must finish with store().
    call_at(rdram, ctx, mode, l.head());
    DisplayList dl(rdram, l.head());
    dl.put(0xBA000E02, 0x00008000);
    return dl;
}

// A name from its table: the width raised to a multiple of 16.
void name(std::uint8_t* rdram, kravel_context* ctx, const ScreenFrame& l, std::uint32_t table, std::int16_t number,
          std::uint16_t height, std::int16_t y) {
    // An entry holds the width, the signed x, then the pixel and palette addresses. The height and
    // y come from the caller, and the number is not range-checked here.
    const std::uint32_t e = table + 12 * std::uint32_t(std::int32_t(number));
    // A width of 50 becomes 65 & ~15 = 64, while 48 gives 63 & ~15 and stays 48.
    const std::uint16_t padded = std::uint16_t((mem_h(rdram, e) + 15) & ~15);
    put_descriptor(rdram, l.descriptor(0), padded, height, padded, height, std::int16_t(mem_h(rdram, e + 2)), y,
                   mem_w(rdram, e + 4), mem_w(rdram, e + 8));
    call_at(rdram, ctx, neighbour::ci4_image_opa, l.head(), l.descriptor(0));
}

} // namespace

// The order is the layering. Images 1, 3 and 5 lie inside the strips that func_8003CEC0 draws
// (image 1 at 48,73 is within 48,71 to 272,95), so they have to follow it.
KRAVEL_FUNC(func_8003CDC4) {
    ScreenFrame l(rdram, ctx);
    const auto draw = [&](std::uint32_t drawer, std::uint32_t k) { call_at(rdram, ctx, drawer, l.head(), descriptor(k)); };
    draw(neighbour::ci4_image_opa, 0);
    draw(neighbour::ci4_image_opa, 4);
    call(rdram, ctx, func_8003CEC0, l.head());
    for (std::uint32_t k : {1u, 2u, 3u}) draw(neighbour::ci4_image_opa, k);
    draw(neighbour::ci4_image_xlu, 5);
    for (std::uint32_t k : {6u, 7u, 8u}) draw(neighbour::ci4_image_opa, k);
    // With the cursor on 5 the frame driver calls func_8003EC6C, which shades the same rectangle
    // on a blink instead.
    if (mem_w(rdram, cursor) != 5) call_at(rdram, ctx, neighbour::fill_rect, l.head(), exit_colour, exit_rect);
}

KRAVEL_FUNC(func_8003DC0C) {
    ScreenFrame l(rdram, ctx);
    const std::uint8_t k = mem_b(rdram, animation);
    std::uint32_t pixels = 0x803695F8, palette = 0x80369860;
    // Three pictures share the 15 counts, five each: 0 to 4, 5 to 9, and 10 to 14 for the pair set
    // above.
    if (k < 5) {
        pixels = 0x80369098;
        palette = 0x80369300;
    } else if (k < 10) {
        pixels = 0x80369348;
        palette = 0x803695B0;
    }
    put_descriptor(rdram, l.descriptor(0), 32, 19, 30, 19, 239, 73, pixels, palette);
    call_at(rdram, ctx, neighbour::ci8_sprite_opa, l.head(), l.descriptor(0));
    DisplayList dl(rdram, l.head());
    // A pipe sync, so that state changes made by later drawers wait for the primitives already
    // queued.
    dl.put(0xE7000000, 0);
    dl.store();
    const std::uint8_t next = std::uint8_t(k + 1);
    // While no music test runs the counter is held at 0, which freezes the first picture;
    // otherwise 14 is followed by 0.
    mem_b(rdram, animation) = mem_w(rdram, music_idle) == 1 || next == 15 ? 0 : next;
}

KRAVEL_FUNC(func_8003DDC0) {
    ScreenFrame l(rdram, ctx);
    put_descriptor(rdram, l.descriptor(0), 16, 7, 16, 7, std::int16_t(mem_h(rdram, frame_x)), std::int16_t(mem_h(rdram, frame_y)),
                   0x803680E8, 0x80368128);
    call_at(rdram, ctx, neighbour::ci4_image_xlu, l.head(), l.descriptor(0));
}

KRAVEL_FUNC(func_8003DE4C) {
    ScreenFrame l(rdram, ctx);
    const std::int16_t n = std::int16_t(mem_h(rdram, music_number));
    // These numbers get an extra image at x 48 beside the name; the other numbers show the name
    // alone. It is drawn first because name() refills the same scratch descriptor.
    if (n == 5 || n == 7 || n == 9 || n == 11 || n == 13 || n == 15) {
        put_descriptor(rdram, l.descriptor(0), 48, 11, 48, 11, 48, 96, 0x803698A8, 0x803699B8);
        call_at(rdram, ctx, neighbour::ci4_image_opa, l.head(), l.descriptor(0));
    } else if (n >= 21 && n <= 25) {
        put_descriptor(rdram, l.descriptor(0), 48, 13, 48, 13, 48, 95, 0x80367610, 0x80367750);
        call_at(rdram, ctx, neighbour::ci4_image_opa, l.head(), l.descriptor(0));
    }
    name(rdram, ctx, l, music_names, n, 11, 96);
}

KRAVEL_FUNC(func_8003E02C) {
    ScreenFrame l(rdram, ctx);
    name(rdram, ctx, l, effect_names, std::int16_t(mem_h(rdram, effect_number)), 16, 111);
}

KRAVEL_FUNC(func_8003CEC0) {
    ScreenFrame l(rdram, ctx);
    DisplayList dl = start(rdram, ctx, l, neighbour::image_mode_opa);
    // The texture is 16 texels wide and wraps sideways, so the first strip, 272 - 48 = 224 pixels,
    // takes 14 repeats. The second texture then covers the lower strip from x 160 onwards.
    textured(dl, 0x803675F8, 0x80367530, 24, wrap_s_16, {{48, 71, 272, 95}, {48, 131, 264, 155}});
    textured(dl, 0x80369AA8, 0x803699E0, 24, wrap_s_16, {{160, 131, 272, 155}});
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_8003D5F4) {
    ScreenFrame l(rdram, ctx);
    DisplayList dl = start(rdram, ctx, l, neighbour::image_mode_opa);
    // Music has one icon for idle (1) and another for playing (0); the effect row has an icon only
    // while its test plays.
    const std::uint32_t music = mem_w(rdram, music_idle);
    if (music == 1) textured(dl, 0x80368EE8, 0x80368EA0, 8, clamp_both, {{91, 85, 101, 93}});
    if (music == 0) textured(dl, 0x80368198, 0x80368140, 10, clamp_both, {{88, 84, 104, 94}});
    if (mem_w(rdram, effect_idle) == 0) textured(dl, 0x80368198, 0x80368140, 10, clamp_both, {{141, 114, 157, 122}});
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_8003E0FC) {
    ScreenFrame l(rdram, ctx);
    DisplayList dl = start(rdram, ctx, l, neighbour::image_mode_opa);
    // The stored knob value is the screen x of the knob's left edge, so 164 to 264 is the travel
    // of both sliders.
    const std::int32_t m = mem_h(rdram, music_knob), e = mem_h(rdram, effect_knob);
    textured(dl, 0x80369B18, 0x80369AC0, 10, clamp_both, {{m, 132, m + 5, 142}, {e, 144, e + 5, 154}});
    dl.store();
}

KRAVEL_FUNC(func_8003E3C4) {
    ScreenFrame l(rdram, ctx);
    DisplayList dl = start(rdram, ctx, l, neighbour::image_mode_xlu);
    const std::uint8_t mode = mem_b(rdram, output_mode);
    // Each texture is one side of a pair that brackets the selected mode: x 111 and 148 for mode
    // 0, and both 112 pixels further right for mode 1. Any other mode draws no marker.
    load_ci4(dl, 0x803685D8, 0x80368570, 16, 12, clamp_both);
    if (mode == 0) texture_rect(dl, 111, 161, 120, 173);
    if (mode == 1) texture_rect(dl, 223, 161, 232, 173);
    load_ci4(dl, 0x80368658, 0x803685F0, 16, 12, clamp_both);
    if (mode == 0) texture_rect(dl, 148, 161, 157, 173);
    if (mode == 1) texture_rect(dl, 260, 161, 269, 173);
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_8003E8A0) {
    ScreenFrame l(rdram, ctx);
    const std::uint32_t c = mem_w(rdram, cursor);
    for (std::uint32_t r = 0; r < 6; r++, loop_poll(rdram, ctx)) {
        // Rows 0 to 4 match cursor values, while row 5 is the area left of the two sliders and
        // stays lit for either. Cursor 3 therefore dims 0, 1, 2 and 4, and cursor 5 dims all six.
        const bool dim = c == 5 || (r < 5 ? r != c : c != 2 && c != 3);
        if (dim) call_at(rdram, ctx, neighbour::fill_rect, l.head(), row_colour, rows + 8 * r);
    }
}

KRAVEL_FUNC(func_8003EC6C) {
    ScreenFrame l(rdram, ctx);
    const std::uint8_t k = mem_b(rdram, exit_blink);
    // The rectangle is left clear for 15 calls and shaded for the next 15.
    if (k >= 15 && k <= 29) call_at(rdram, ctx, neighbour::fill_rect, l.head(), exit_colour, exit_rect);
    const std::uint8_t next = std::uint8_t(k + 1);
    mem_b(rdram, exit_blink) = next == 30 ? 0 : next;
}

KRAVEL_FUNC(func_8003D300) {
    ScreenFrame l(rdram, ctx);
    call_at(rdram, ctx, tile_pattern, l.head());
    DisplayList dl(rdram, l.head());
    for (std::uint32_t j = 0; j < 4; j++, loop_poll(rdram, ctx)) {
        // A column entry is 6 bytes: signed x, signed y and a byte counting 8-pixel steps of
        // height.
        const std::uint32_t e = columns + 6 * j;
        const std::uint32_t x = std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, e)))),
                            y = std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, e + 2)))), n = mem_b(rdram, e + 4);
        // Texture rectangle corners are in quarter pixels, lower right first. For x 100, y 80, n 3
        // the right edge is 464 / 4 = 116 and the bottom 416 / 4 = 104: 16 wide, 8 * n high. The
        // masks keep each value inside its 12-bit field.
        dl.put(0xE4000000 | ((4 * x + 64) & 0xFFC) << 12 | ((4 * y + 32 * n) & 0xFFC), ((4 * x) & 0xFFC) << 12 | ((4 * y) & 0xFFC));
        // These two words belong to the rectangle command and must follow it directly: the texture
        // start at 0,0, then steps of 0x0400, one texel per pixel.
        dl.put(0xB4000000, 0);
        dl.put(0xB3000000, 0x04000400);
    }
    dl.put(0xE7000000, 0);
    dl.store();
}
