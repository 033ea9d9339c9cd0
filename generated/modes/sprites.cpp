// The sprite drawer: render state, the frame's texel load and render tile, and the textured
// rectangle (mirrored on request); the solid rectangle in the fill colour.
#include "modes/drawing.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
namespace sprites = kravel::modes::sprites;

namespace {

// A screen or texel coordinate in a 12-bit 10.2 field.
std::uint32_t fixed(std::uint32_t v) { return (v & 0x3FF) << 2; }

// These format indexes take the load path that treats two 4-bit texels as one 8-bit texel.
bool four_bit(std::uint32_t n) { return n == 4 || n == 7 || n == 9; }

} // namespace

// Draws one sprite frame in three steps: render state, texture load by func_8001B58C, then the
// textured rectangle. All of them append through the local head, which is copied back to the
// caller's at the end.
KRAVEL_FUNC(func_80019D0C) {
    const std::uint32_t head_word = arg(ctx, 0), frame_record = arg(ctx, 3);
    const std::uint32_t x = arg(ctx, 1) & 0xFFFF, y = arg(ctx, 2) & 0xFFFF;
    const std::uint32_t mirror = stack_arg(rdram, ctx, 0x10);
    Frame frame(ctx, 0x28);
    const std::uint32_t local = frame.at(0x24);
    mem_w(rdram, local) = mem_w(rdram, head_word);

    const std::int32_t s = std::int16_t(mem_h(rdram, frame_record + 4)), t = std::int16_t(mem_h(rdram, frame_record + 6));
    const std::int32_t width = std::int16_t(mem_h(rdram, frame_record + 8));
    const std::int32_t height = std::int16_t(mem_h(rdram, frame_record + 10));
    // The right and bottom edges wrap at 16 bits, like the position itself.
    const std::uint32_t xr = (x + std::uint32_t(width)) & 0xFFFF, yb = (y + std::uint32_t(height)) & 0xFFFF;
    {
        DisplayList dl(rdram, local);
        dl.put(0xE7000000, 0);
        dl.put(0xBA001402, 0);
        dl.put(0xB6000000, 0x001F3205);
        dl.put(0xB7000000, 0x00002000);
        dl.put(0xBB000001, 0x8000u << 16 | 0x8000u);   // texturing on, tile 0, S and T scale 0x8000
        dl.put(0xBA000E02, 0);
        dl.put(0xBA001301, 0);
        dl.put(0xFC119623, 0xFF2FFFFF);
        dl.put(0xB9000002, 0);
        dl.put(0xBA000402, 0x00000030);
        // The head has to be stored before the call so that the loader appends after this state. A
        // new DisplayList is then opened to continue from where the loader stopped.
        dl.store();
    }
    call(rdram, ctx, func_8001B58C, local, frame_record);
    DisplayList dl(rdram, local);
    // Texture coordinates have five fraction bits, hence the 32. A mirrored sprite starts at its
    // right edge: s = 16 and width 32 give 48 * 32 = 1536.
    const std::uint32_t s0 = std::uint32_t(mirror != 0 ? s + width : s) * 32, t0 = std::uint32_t(t) * 32;
    dl.put(0xE4000000 | fixed(xr) << 12 | fixed(yb), fixed(x) << 12 | fixed(y));
    dl.put(0xB4000000, (s0 & 0xFFFF) << 16 | (t0 & 0xFFFF));
    // The upper half is the S step, -1 texel per pixel when mirrored and +1 otherwise; T steps by
    // +1 in both cases.
    dl.put(0xB3000000, mirror != 0 ? 0xFC000400 : 0x04000400);
    dl.put(0xE7000000, 0);
    dl.store();
    mem_w(rdram, head_word) = mem_w(rdram, local);
}

// Loads the frame's part of the sheet through tile 7 and sets up tile 0 for drawing. The frame
// record gives the rectangle, and the info record it points to gives the image, format index,
// sheet width and wrap modes.
KRAVEL_FUNC(func_8001B58C) {
    const std::uint32_t head_word = arg(ctx, 0), frame_record = arg(ctx, 1);
    Frame frame(ctx, 0x20);
    const std::int32_t uls = std::int16_t(mem_h(rdram, frame_record + 4));
    const std::int32_t ult = std::int16_t(mem_h(rdram, frame_record + 6));
    const std::int32_t w = std::int16_t(mem_h(rdram, frame_record + 8));
    const std::int32_t h = std::int16_t(mem_h(rdram, frame_record + 10));
    // The lower right corner is inclusive: uls = 16 and w = 32 end at 47.
    const std::int32_t lrs = uls + w - 1, lrt = ult + h - 1;
    const std::uint32_t info = mem_w(rdram, frame_record);
    const std::uint32_t image = mem_w(rdram, info), n = mem_w(rdram, info + 4);
    const std::uint32_t line_width = mem_h(rdram, info + 8);
    const std::uint32_t cms = mem_b(rdram, info + 0x14), cmt = mem_b(rdram, info + 0x15);

    // Mode 2 clamps and needs no mask; otherwise the mask comes from the frame's size.
    const std::uint32_t masks = cms == 2 ? 0 : std::uint32_t(call(rdram, ctx, func_80025840, std::uint32_t(w)));
    const std::uint32_t maskt = cmt == 2 ? 0 : std::uint32_t(call(rdram, ctx, func_80025840, std::uint32_t(h)));
    // Wrap modes and masks in their tile command positions, shared by the load tile and the render
    // tile.
    const std::uint32_t modes = cmt << 18 | maskt << 14 | cms << 8 | masks << 4;

    // Past the table's ten entries nothing is loaded and the render tile has format, size and line 0.
    std::uint32_t fmt = 0, siz = 0, line = 0;
    const bool load = n < sprites::format_count;
    if (load) {
        const std::uint32_t entry = sprites::format_table + 12 * n;
        const float bytes = load_float(rdram, entry);
        fmt = mem_w(rdram, entry + 4);
        siz = mem_w(rdram, entry + 8);
        // Row bytes rounded up to 64-bit words: 30 texels at 2 bytes are 60 bytes, which gives a
        // line of 8.
        line = ((std::uint32_t(kravel::trunc_w(float(w) * bytes)) + 7) >> 3) & 0x1FF;
    }

    DisplayList dl(rdram, head_word);
    const std::uint32_t u0 = std::uint32_t(uls), t0 = std::uint32_t(ult), u1 = std::uint32_t(lrs), t1 = std::uint32_t(lrt);
    if (load && four_bit(n)) {
        const std::uint32_t line4 = (((std::uint32_t(w) >> 1) + 7) >> 3) & 0x1FF;
        // Loaded as 8-bit texels, so the sheet width is halved here and the S coordinates below
        // are doubled instead of multiplied by 4: texel 16 becomes 32, which is 8 in quarter
        // units.
        dl.put(0xFD080000 | fmt << 21 | (((line_width >> 1) - 1) & 0xFFF), image);
        dl.put(0xF5080000 | fmt << 21 | line4 << 9, 0x07000000 | modes);
        dl.put(0xE6000000, 0);
        dl.put(0xF4000000 | ((u0 << 1) & 0xFFE) << 12 | ((t0 << 2) & 0xFFC),
               0x07000000 | ((u1 << 1) & 0xFFE) << 12 | ((t1 << 2) & 0xFFC));
    } else if (load) {
        dl.put(0xFD000000 | fmt << 21 | siz << 19 | ((line_width - 1) & 0xFFF), image);
        dl.put(0xF5000000 | fmt << 21 | siz << 19 | line << 9, 0x07000000 | modes);
        dl.put(0xE6000000, 0);
        dl.put(0xF4000000 | fixed(u0) << 12 | fixed(t0), 0x07000000 | fixed(u1) << 12 | fixed(t1));
    }
    dl.put(0xE7000000, 0);
    // The render tile uses the table's real size and whole-texel coordinates, whichever load path
    // ran, so the rectangle can address the frame by its position in the sheet.
    dl.put(0xF5000000 | fmt << 21 | siz << 19 | line << 9, modes);
    dl.put(0xF2000000 | fixed(u0) << 12 | fixed(t0), fixed(u1) << 12 | fixed(t1));
    dl.store();
}

// Draws the solid rectangle as a textured rectangle with texturing off, taking its colour from the
// primitive colour register.
KRAVEL_FUNC(func_8001A9D4) {
    const std::uint32_t x = arg(ctx, 1), y = arg(ctx, 2), width = arg(ctx, 3);
    const std::uint32_t height = stack_arg(rdram, ctx, 0x10) & 0xFFFF;
    std::uint32_t colour = 0;
    // The components are bytes four apart, packed with the first one highest: 255, 128, 0, 255
    // becomes 0xFF8000FF.
    for (std::uint32_t i = 0; i < 4; i++) colour = colour << 8 | mem_b(rdram, sprites::fill_colour + 4 * i);
    DisplayList dl(rdram, arg(ctx, 0));
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xBB000000, 0x08000800);
    dl.put(0xBA000E02, 0);
    dl.put(0xBA001301, 0);
    dl.put(0xB900031D, 0x0F0A4000);
    dl.put(0xFCFFFFFF, 0xFFFDF6FB);
    dl.put(0xB9000002, 0);
    dl.put(0xBA000402, 0x00000030);
    dl.put(0xFA000000, colour);
    // Coordinates keep ten whole bits, so the corner sums are cut there and not at 16 bits.
    dl.put(0xE4000000 | fixed(x + width) << 12 | fixed(y + height), fixed(x) << 12 | fixed(y));
    dl.put(0xB4000000, 0);
    dl.put(0xB3000000, 0x04000400);
    dl.store();
}
