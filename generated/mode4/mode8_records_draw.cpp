// The records screen's images: the intensity images, the row boxes, the record tab with its
// blinking highlight, the record frame, the empty-record picture, the icons and time, and the
// record's lit model under its fixed camera.
#include "mode4/mode8_records.h"

#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
using namespace kravel::mode4;
using namespace kravel::mode4::mode8;

namespace {

constexpr std::uint32_t intensity_opa = 0x800557F4, intensity_xlu = 0x800558FC, print_string = 0x8001F790,
                        text_cursor = 0x8001F6B4, text_colour = 0x8001F75C, split_time = 0x80016238,
                        sprintf_at = 0x8006BA04;
constexpr std::uint32_t frame_colour = 0x8008ED60, time_format = 0x800978A0, font = 0x8008C31C;
constexpr std::uint32_t viewport = 0x8008ED50, model_vector_1 = 0x8008F208, model_vector_2 = 0x8008F214;

// The Gfx** argument copied into a local of the frame, written back at the end.
struct Local {
    // Members initialise in declaration order, so the argument is read before the frame is built.
    // g() is the address of the copied pointer, not the pointer itself, which lets helpers that
    // receive it advance the copy.
    Local(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t size = 0x20)
        : rdram(rdram), word(arg(ctx, 0)), frame(ctx, size) {
        mem_w(rdram, g()) = mem_w(rdram, word);
    }
    // The body runs before the frame member is destroyed, so the copy still exists when it is
    // written back to the caller's word.
    ~Local() { mem_w(rdram, word) = mem_w(rdram, g()); }
    std::uint32_t g() const { return frame.local(0); }
    std::uint8_t* rdram;
    std::uint32_t word;
    Frame frame;
};

void pipe_sync(DisplayList& dl) { dl.put(0xE7000000, 0); }

// Steps 1..7 of a W x H 4-bit intensity image at `pixels`: loaded as 8-bit, drawn as 4-bit.
void load_i4(DisplayList& dl, std::uint32_t pixels, std::uint32_t w, std::uint32_t h) {
    // Sixteen 4-bit texels fill a 64-bit word, so w has to be a multiple of 16: 160 gives 10
    // words, 48 gives 3.
    const std::uint32_t line = (w / 16) << 9;
    dl.put(0xFD880000 | (w / 2 - 1), pixels);
    dl.put(0xF5880000 | line, 0x07080200);
    dl.put(0xE6000000, 0);
    // Coordinates are in quarter texels. Two 4-bit texels make one loaded byte, so the last column
    // is doubled, not quadrupled: w 160 gives 318, or byte 79.5, while the drawing tile's size
    // below uses the full 636.
    dl.put(0xF4000000, 0x07000000 | (((w - 1) << 1) << 12) | ((h - 1) << 2));
    dl.put(0xE7000000, 0);
    dl.put(0xF5800000 | line, 0x00080200);
    dl.put(0xF2000000, ((w - 1) << 14) | ((h - 1) << 2));
}
// Step 8: a texture rectangle of tile 0 from texel (0, t), steps 1.0.
void rect(DisplayList& dl, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint32_t t = 0) {
    // Corners are in quarter pixels, lower right first. The 12-bit fields are not masked here, so
    // coordinates have to stay within 0..1023.
    dl.put(0xE4000000 | (x1 << 14) | (y1 << 2), (x0 << 14) | (y0 << 2));
    dl.put(0xB4000000, t << 5);
    dl.put(0xB3000000, 0x04000400);
}
void i4_image(DisplayList& dl, std::uint32_t pixels, std::uint32_t w, std::uint32_t h, std::uint32_t x0,
              std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    load_i4(dl, pixels, w, h);
    rect(dl, x0, y0, x1, y1);
}

} // namespace

KRAVEL_FUNC(func_8004F708) {
    Local l(rdram, ctx);
    // The mode call appends through l.g(), so the DisplayList is opened after it; one opened
    // earlier would hold an outdated pointer.
    call_at(rdram, ctx, intensity_opa, l.g(), image_colour);
    DisplayList dl(rdram, l.g());
    // The rectangle is 152 pixels wide at 1:1, so the last 8 of the 160 columns are not drawn.
    i4_image(dl, 0x803388E8, 160, 13, 29, 61, 181, 74);
    pipe_sync(dl);
    i4_image(dl, 0x80339118, 160, 13, 29, 76, 181, 89);
    pipe_sync(dl);
    dl.store();
}

KRAVEL_FUNC(func_8004FAFC) {
    const std::uint8_t active = std::uint8_t(arg(ctx, 1));
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_opa, l.g(), image_colour);
    DisplayList dl(rdram, l.g());
    i4_image(dl, 0x803384F0, 96, 26, 54, 93, 150, 114);
    const std::uint8_t c = mem_b(rdram, cursor), blink = mem_b(rdram, tab_blink);
    if (active != 0 && (c == 2 || c == 3)) {
        // Cursor 2 lights the tab's left half, 3 its right half. The texture is loaded in the dark
        // phase of the blink too; just the rectangle is left out.
        load_i4(dl, c == 2 ? 0x80333D08 : 0x80333ED8, 48, 19);
        if (blink < 8) {
            if (c == 2) rect(dl, 54, 94, 102, 113);
            else rect(dl, 102, 94, 150, 113);
        }
    }
    pipe_sync(dl);
    dl.store();
    // The counter advances whether or not the tab is active: 0..7 lit, 8..15 dark, then back to 0.
    mem_b(rdram, tab_blink) = blink + 1 == 16 ? 0 : std::uint8_t(blink + 1);
}

KRAVEL_FUNC(func_8004F9AC) {
    Local l(rdram, ctx);
    const std::uint8_t c = mem_b(rdram, cursor), blink = mem_b(rdram, box_blink);
    const auto box = [&](std::uint32_t n) { call_at(rdram, ctx, neighbour::fill_rect, l.g(), box_colour, box_rects + 8 * n); };
    // The selected row's box blinks while the other stays steady. On the record tab (2 or 3) box 0
    // alone is drawn, and other cursor values draw neither.
    if (c == 0) {
        if (blink < 8) box(0);
        box(1);
    } else if (c == 1) {
        box(0);
        if (blink < 8) box(1);
    } else if (c == 2 || c == 3) {
        box(0);
    }
    DisplayList dl(rdram, l.g());
    pipe_sync(dl);
    dl.store();
    mem_b(rdram, box_blink) = blink + 1 == 16 ? 0 : std::uint8_t(blink + 1);
}

KRAVEL_FUNC(func_8004FF24) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_opa, l.g(), frame_colour);
    DisplayList dl(rdram, l.g());
    // At 4 bits a texel this image takes 3888 bytes, close to the 4096 of texture memory, so a
    // larger one could not be loaded in one piece.
    i4_image(dl, 0x80339948, 144, 54, 31, 124, 175, 178);
    pipe_sync(dl);
    dl.store();
}

KRAVEL_FUNC(func_8005016C) {
    Local l(rdram, ctx, 0x30);
    const std::uint32_t side = l.frame.local(4), left = l.frame.local(8), right = l.frame.local(0x10);
    call_at(rdram, ctx, intensity_xlu, l.g(), frame_colour);
    {
        DisplayList dl(rdram, l.g());
        // The picture goes out in two bands of 25 rows. The second has v = 25: rows 25..49 at y
        // 151..176, with t also 25 because the tile keeps the image's own row numbers.
        for (std::uint32_t v : {0u, 25u}) {
            dl.put(0xFD68002F, 0x80335ED8);
            dl.put(0xF5680C00, 0x07080200);
            dl.put(0xE6000000, 0);
            dl.put(0xF4000000 | (v << 2), 0x070BC000 | ((v + 24) << 2));
            dl.put(0xE7000000, 0);
            dl.put(0xF5680C00, 0x00080200);
            dl.put(0xF2000000 | (v << 2), 0x000BC000 | ((v + 24) << 2));
            rect(dl, 81, 126 + v, 124, 151 + v, v);
        }
        dl.store();
    }
    mem_w(rdram, side) = mem_w(rdram, side_colour);
    put_rect(rdram, left, 32, 126, 80, 176);
    put_rect(rdram, right, 124, 126, 174, 176);
    // The fills flank the picture over the same rows, x 32..80 and 124..174. They append through
    // l.g(), so the first list is stored before them and a new one opened after.
    call_at(rdram, ctx, neighbour::fill_rect, l.g(), side, left);
    call_at(rdram, ctx, neighbour::fill_rect, l.g(), side, right);
    DisplayList dl(rdram, l.g());
    pipe_sync(dl);
    dl.store();
}

KRAVEL_FUNC(func_800500B0) {
    // Frame: the pointer, the three parts of the time, then the text.
    Local l(rdram, ctx, 0x50);
    const std::uint32_t minutes = l.frame.local(4), seconds = l.frame.local(8), thousandths = l.frame.local(0xC),
                        text = l.frame.local(0x10);
    call_at(rdram, ctx, neighbour::ci8_icon, l.g(), entry_icon);
    call_at(rdram, ctx, neighbour::ci8_icon, l.g(), model_icon);
    call_at(rdram, ctx, text_colour, 255, 255, 255, 255);
    // The three frame words are outputs, so they are read back only after this call.
    call_at(rdram, ctx, split_time, minutes, seconds, thousandths, mem_w(rdram, shown_time));
    // The first four arguments travel in registers; the thousandths are the fifth and go to the
    // stack slot at 0x10.
    l.frame.set_stack_arg(rdram, 0x10, mem_w(rdram, thousandths));
    call_at(rdram, ctx, sprintf_at, text, time_format, mem_w(rdram, minutes), mem_w(rdram, seconds));
    call_at(rdram, ctx, text_cursor, 73, 140);
    call_at(rdram, ctx, print_string, l.g(), text, font);
}

KRAVEL_FUNC(func_80050410) {
    const std::uint32_t words[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    Frame frame(ctx, 0x130);
    // The three pointer words and the matrices start at 0x30, clear of the outgoing stack
    // arguments, which reach 0x2C at most with the seven words passed to lit_model.
    const std::uint32_t g = frame.at(0x30), projection = frame.at(0x40), camera = frame.at(0x80),
                        product = frame.at(0xC0), normaliser = frame.at(0x100);
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, g + 4 * i) = mem_w(rdram, words[i]);
    {
        DisplayList dl(rdram, g);
        dl.put(0xE7000000, 0);
        dl.put(0xBA001402, 0);
        dl.put(0xBA001301, 0x00080000);
        dl.put(0x03800010, viewport);
        dl.put(0xED1D00C8, 0x004F434C);   // (116, 50)-(317, 211)
        frame.set_stack_arg(rdram, 0x10, bits_of(5.0f));
        frame.set_stack_arg(rdram, 0x14, bits_of(500.0f));
        frame.set_stack_arg(rdram, 0x18, bits_of(3.0f));
        // Field of view 55 degrees, aspect 4:3; near 5, far 500 and scale 3 are on the stack. The
        // look_at arguments reuse those slots, so this call has to come first.
        call_at(rdram, ctx, neighbour::perspective, projection, normaliser, bits_of(55.0f), 0x3FAAAAAB);
        const float rest[6] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
        for (std::uint32_t i = 0; i < 6; i++) frame.set_stack_arg(rdram, 0x10 + 4 * i, bits_of(rest[i]));
        call_at(rdram, ctx, neighbour::look_at, camera, bits_of(50.0f), bits_of(45.0f), bits_of(-65.0f));
        call_at(rdram, ctx, neighbour::mtx_cat, camera, projection, product);
        // The display list refers to the matrix by address, so it is converted into the pool and
        // not left in this frame. The pool pointer then moves on 64 bytes, so that lit_model takes
        // the next slot.
        const std::uint32_t pool = mem_w(rdram, g + 4);
        call_at(rdram, ctx, neighbour::mtx_f2l, product, pool);
        dl.put(0xBC00000E, mem_h(rdram, normaliser));
        dl.put(0x01030040, pool);
        mem_w(rdram, g + 4) = pool + 64;
        dl.store();
    }
    const std::uint32_t stack[7] = {model_vector_1, model_vector_2, 0, 2, 0, mem_b(rdram, shown_variant), 100};
    for (std::uint32_t i = 0; i < 7; i++) frame.set_stack_arg(rdram, 0x10 + 4 * i, stack[i]);
    call_at(rdram, ctx, neighbour::lit_model, g, g + 4, g + 8, mem_b(rdram, shown_model));
    DisplayList dl(rdram, g);
    // Widens the drawing area again; without this, what is drawn later would stay clipped to the
    // model's box.
    dl.put(0xED000020, 0x004FC39C);   // (0, 8)-(319, 231)
    dl.store();
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, words[i]) = mem_w(rdram, g + 4 * i);
}
