// The choice screen's entry column (background, group boxes, headers, highlight strips and
// pointers), its hand-built lines, bars and hold frames, and the swaying preview model in its
// window.
#include "mode4/choice.h"

#include "mode4/screen_frame.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
using namespace kravel::mode4;
using namespace kravel::mode4::screens;
using namespace kravel::mode4::screens::choice;

namespace {

// None of these tables is read here; switch_error is handed the address, along with the function's
// name and address, when a cursor holds a value above 6.
constexpr std::uint32_t header_table_1p = 0x800974A0, header_table_2p = 0x800974B8, header_table_2p_b = 0x800974D0,
                        pointer_table = 0x800974E8;
// Two strips belong to each group, 7 and 15 below its header: header 1 stands at 96 + 26 = 122, so
// entries 2 and 3 sit at 129 and 137.
constexpr std::int16_t strip_y[6] = {103, 111, 129, 137, 155, 163};
// One above the strip of the same entry, except for entry 2, which shares 129 with it, so these
// cannot be computed from strip_y.
constexpr std::int16_t pointer_y[6] = {102, 110, 129, 136, 154, 162};
struct Image {
    std::uint32_t pixels, palette;
};
// Indexed by group, then 0 for plain and 1 for lit. Pixels come before the palette here, while
// load_ci4 takes the palette first.
constexpr Image headers[3][2] = {{{0x80351D10, 0x80351DA8}, {0x80351DC0, 0x80351E58}},
                                 {{0x80351E70, 0x80351F08}, {0x80351F20, 0x80351FB8}},
                                 {{0x80351FD0, 0x80352068}, {0x80352080, 0x80352118}}};
constexpr Image strips[2] = {{0x80351738, 0x80351800}, {0x80351458, 0x80351520}};

// Rewrites the whole descriptor, so a second call on the same d turns a plain header into a lit
// one in place. The group must be 0 to 2, since nothing checks the index.
void put_header(std::uint8_t* rdram, std::uint32_t d, std::uint32_t group, bool lit, std::int16_t x) {
    const Image& i = headers[group][lit ? 1 : 0];
    put_descriptor(rdram, d, 48, 6, 41, 6, x, std::int16_t(96 + 26 * group), i.pixels, i.palette);
}
void put_strip(std::uint8_t* rdram, std::uint32_t d, std::uint32_t entry, std::int16_t x) {
    // An even entry is the upper one of its group and an odd entry the lower one, and each has its
    // own image.
    const Image& i = strips[entry % 2];
    put_descriptor(rdram, d, 48, 8, 47, 8, x, strip_y[entry], i.pixels, i.palette);
}

} // namespace

KRAVEL_FUNC(func_8002F3EC) {
    ScreenFrame l(rdram, ctx);
    call_at(rdram, ctx, neighbour::image_mode_opa, l.head());
    const std::int32_t count = std::int32_t(mem_w(rdram, players));
    {
        DisplayList dl(rdram, l.head());
        dl.put(0xBA000E02, 0x00008000);
        load_ci4(dl, 0x80351078, 0x80350EF0, 48, 16, wrap_t_16);
        // The rectangle is 83 rows high and the texture 16, so it repeats five times and shows
        // three rows more. A count other than 1 or 2 draws no background, though the boxes below
        // still appear at 136.
        if (count == 1) texture_rect(dl, 225, 94, 273, 177);
        if (count == 2) texture_rect(dl, 136, 94, 184, 177);
        dl.store();
    }
    const std::int16_t x = count == 1 ? 225 : 136;
    for (std::int16_t y : {103, 129, 155}) {
        // One descriptor serves all three boxes, so each must be drawn before the next pass
        // rewrites it.
        put_descriptor(rdram, l.descriptor(0), 48, 16, 47, 16, x, y, 0x803512B8, 0x80351440);
        call_at(rdram, ctx, neighbour::ci4_sprite_opa, l.head(), l.descriptor(0));
        loop_poll(rdram, ctx);
    }
}

KRAVEL_FUNC(func_800302E8) {
    ScreenFrame l(rdram, ctx);
    for (std::uint32_t g = 0; g < 3; g++) put_header(rdram, l.descriptor(g), g, false, 225);
    const std::uint8_t c = mem_b(rdram, cursor_a);
    std::uint32_t drawn = 3;
    // A cursor of 6 stands on none of the six entries: the three plain headers are drawn and no
    // strip.
    if (c != 6) {
        switch (c) {
            case 0: case 1: case 2: case 3: case 4: case 5:
                // The lit header replaces the plain one in its own descriptor, and the strip takes
                // the fourth. Cursor 3, for example, lights header 1 and puts the odd strip at y
                // 137.
                put_header(rdram, l.descriptor(c / 2u), c / 2u, true, 225);
                put_strip(rdram, l.descriptor(3), c, 225);
                break;
            default: switch_error("func_800302E8", 0x800302E8, header_table_1p);
        }
        drawn = 4;
    }
    for (std::uint32_t k = 0; k < drawn; k++, loop_poll(rdram, ctx)) {
        call_at(rdram, ctx, neighbour::ci4_sprite_opa, l.head(), l.descriptor(k));
    }
}

KRAVEL_FUNC(func_800306E0) {
    ScreenFrame l(rdram, ctx);
    const std::uint8_t c1 = mem_b(rdram, cursor_a), c2 = mem_b(rdram, cursor_b);
    for (std::uint32_t g = 0; g < 3; g++) put_header(rdram, l.descriptor(g), g, false, 136);
    for (std::uint32_t e = 0; e < 6; e++, loop_poll(rdram, ctx)) {
        // Comparing against 0 to 5 keeps a cursor of 6 or more from indexing the headers. Two
        // cursors in one group simply write the same lit header twice.
        if (c1 == e || c2 == e) put_header(rdram, l.descriptor(e / 2), e / 2, true, 136);
    }
    std::uint32_t drawn = 3;
    if (c1 != 6) {
        switch (c1) {
            case 0: case 1: case 2: case 3: case 4: case 5: put_strip(rdram, l.descriptor(3), c1, 136); break;
            default: switch_error("func_800306E0", 0x800306E0, header_table_2p);
        }
        drawn++;
    }
    if (c2 != 6) {
        // The drawing loop takes descriptors 0 to drawn - 1, so the strips may leave no gap. With
        // c1 at 6 and c2 at 4 the strip goes to slot 3 and drawn is 4; with both on entries, slots
        // 3 and 4 are filled and drawn is 5.
        const std::uint32_t slot = c1 == 6 ? 3 : 4;
        switch (c2) {
            case 0: case 1: case 2: case 3: case 4: case 5: put_strip(rdram, l.descriptor(slot), c2, 136); break;
            default: switch_error("func_800306E0", 0x800306E0, header_table_2p_b);
        }
        drawn++;
    }
    for (std::uint32_t k = 0; k < drawn; k++, loop_poll(rdram, ctx)) {
        call_at(rdram, ctx, neighbour::ci4_sprite_opa, l.head(), l.descriptor(k));
    }
}

namespace {

// Callers must leave out cursor 6, which would end in switch_error here. The name and address are
// parameters so that an error is reported under the calling function.
void pointer(std::uint8_t* rdram, kravel_context* ctx, const ScreenFrame& l, std::uint8_t c, std::int16_t x,
             std::uint32_t pixels, std::uint32_t palette, const char* name, std::uint32_t vram) {
    std::int16_t y = 0;
    switch (c) {
        case 0: case 1: case 2: case 3: case 4: case 5: y = pointer_y[c]; break;
        default: switch_error(name, vram, pointer_table);
    }
    put_descriptor(rdram, l.descriptor(0), 16, 9, 16, 9, x, y, pixels, palette);
    call_at(rdram, ctx, neighbour::ci4_image_xlu, l.head(), l.descriptor(0));
}

} // namespace

KRAVEL_FUNC(func_80030D44) {
    ScreenFrame l(rdram, ctx);
    const std::uint8_t c = mem_b(rdram, cursor_a);
    if (c != 6) pointer(rdram, ctx, l, c, 214, 0x80351158, 0x803511A8, "func_80030D44", 0x80030D44);
}

KRAVEL_FUNC(func_80030F70) {
    ScreenFrame l(rdram, ctx);
    const std::uint8_t c1 = mem_b(rdram, cursor_a), c2 = mem_b(rdram, cursor_b);
    if (c1 != 6) pointer(rdram, ctx, l, c1, 125, 0x80351158, 0x803511A8, "func_80030F70", 0x80030F70);
    // The pointers stand on either side of the column, which runs from 136 to 184, so both stay
    // visible when the cursors share an entry. Descriptor 0 is free again because the first
    // pointer has been drawn by now.
    if (c2 != 6) pointer(rdram, ctx, l, c2, 186, 0x803511C0, 0x80351210, "func_80030F70", 0x80030F70);
}

KRAVEL_FUNC(func_8002F994) {
    ScreenFrame l(rdram, ctx);
    call_at(rdram, ctx, neighbour::image_mode_xlu, l.head());
    DisplayList dl(rdram, l.head());
    struct Rect {
        std::int32_t x0, y0, x1, y1;
    };
    struct Load {
        std::uint32_t palette, texels, w, h, tiling;
        // An initializer_list only refers to its array, which lives as long as the local loads
        // does; a Load copied out of this function would be left with a dangling list.
        std::initializer_list<Rect> rects;
    };
    const Load loads[] = {
        {0x803510A0, 0x80351090, 16, 1, wrap_s_16,
         {{63, 64, 111, 65}, {110, 81, 179, 82}, {63, 85, 172, 86}, {41, 107, 151, 108}, {63, 159, 155, 160}}},
        {0x80351140, 0x803510B8, 16, 16, wrap_t_16, {{110, 64, 111, 82}, {171, 85, 172, 94}, {178, 81, 179, 100}}},
        {0x80351BF0, 0x80351BD8, 16, 2, wrap_s_16, {{24, 150, 112, 152}}},
        {0x80351CF8, 0x80351C08, 16, 29, clamp_both, {{24, 121, 26, 150}, {111, 121, 113, 150}}},
    };
    // Each texture is loaded once and then used for all its rectangles. The end coordinates are
    // exclusive: 63, 64 to 111, 65 is a line one pixel high, and 121 to 150 uses the 29 rows of
    // the last texture exactly once.
    for (const Load& k : loads) {
        dl.put(0xBA000E02, 0x00008000);
        load_ci4(dl, k.palette, k.texels, k.w, k.h, k.tiling);
        for (const Rect& r : k.rects) texture_rect(dl, r.x0, r.y0, r.x1, r.y1);
    }
    dl.store();
}

KRAVEL_FUNC(func_80031B40) {
    ScreenFrame l(rdram, ctx);
    call_at(rdram, ctx, screens::tile_pattern, l.head());
    DisplayList dl(rdram, l.head());
    for (std::uint32_t i = 0; i < 4; i++, loop_poll(rdram, ctx)) {
        // Records are 6 bytes apart: x at +0, y at +2 and a count of 8-pixel rows at +4. A count
        // of 5 gives a rectangle 16 wide and 40 high; a count of 0 gives one without height.
        const std::uint32_t e = 0x80097998 + 6 * i;
        const std::int32_t x = mem_h(rdram, e), y = mem_h(rdram, e + 2), n = mem_b(rdram, e + 4);
        texture_rect(dl, x, y, x + 16, y + 8 * n);
    }
    dl.put(0xE7000000, 0);
    dl.store();
}

namespace {

void hold_frame(std::uint8_t* rdram, kravel_context* ctx, std::int32_t dx) {
    ScreenFrame l(rdram, ctx);
    call_at(rdram, ctx, neighbour::image_mode_xlu, l.head());
    DisplayList dl(rdram, l.head());
    dl.put(0xBA000E02, 0x00008000);
    load_ci4(dl, 0x803515C0, 0x80351538, 16, 16, clamp_both);
    // One corner texture makes all four corners. Starting at texel 15, in 32nds, and stepping by
    // -1 instead of +1 mirrors it: the lower left is flipped in t, the upper right in s and the
    // lower right in both.
    constexpr std::uint32_t start = 15 << 5, back = 0xFC00, ahead = 0x0400;
    texture_rect(dl, 45 + dx, 72, 61 + dx, 88);
    texture_rect(dl, 45 + dx, 128, 61 + dx, 144, 0, start, ahead, back);
    texture_rect(dl, 109 + dx, 72, 125 + dx, 88, start, 0, back, ahead);
    texture_rect(dl, 109 + dx, 128, 125 + dx, 144, start, start, back, back, true);
    dl.store();
}

} // namespace

KRAVEL_FUNC(func_80032418) { hold_frame(rdram, ctx, 0); }
KRAVEL_FUNC(func_80032754) { hold_frame(rdram, ctx, 150); }

namespace {

constexpr std::uint32_t sway_counter = 0x8008EBC8, sway = 0x8008ECE0, marker_y = 0x8008ECDC, second_copy = 0x8008ECEC,
                        viewport = 0x8008ECA8, position = 0x80097440, confirm_rotation = 0x8009744C;

} // namespace

KRAVEL_FUNC(func_80031E34) {
    // Outgoing arguments to +0x2C, then the three words, P, V, R, the normaliser, two vectors and
    // the marker's descriptor.
    Frame f(ctx, 0x160);
    // The matrices take 64 bytes each. The widest call writes stack arguments up to +0x28, so the
    // words at +0x30 lie just beyond its reach.
    const std::uint32_t words = f.at(0x30), p = f.at(0x40), v = f.at(0x80), r = f.at(0xC0), norm = f.at(0x100),
                        pos = f.at(0x108), rot = f.at(0x114), marker = f.at(0x120);
    const std::uint32_t out[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    // The calls below work on these copies; the caller's three words change only in the last loop,
    // which must therefore stay at the end.
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, words + 4 * i) = mem_w(rdram, out[i]);
    copy_bytes(rdram, pos, position, 12);
    copy_bytes(rdram, rot, confirm_rotation, 12);
    const std::uint8_t cursor = mem_b(rdram, cursor_a);
    // The marker is drawn before marker_y is stepped further down, so a step shows on the next
    // frame. With the cursor at 6 it stands still at 107.
    put_descriptor(rdram, marker, 16, 12, 16, 12, 155, cursor == 6 ? 107 : std::int16_t(mem_b(rdram, marker_y)),
                   0x80351228, 0x80351290);
    call_at(rdram, ctx, neighbour::ci4_image_xlu, words, marker);
    {
        DisplayList dl(rdram, words);
        dl.put(0xE7000000, 0);
        dl.put(0xBA001402, 0);
        dl.put(0xBA001301, 0x00080000);
        dl.put(0x03800010, viewport);
        // Limits drawing to the preview window, 19, 120 to 106, 159, packed in quarter pixels.
        dl.put(0xED000000 | (19 * 4) << 12 | 120 * 4, (106 * 4) << 12 | 159 * 4);
        dl.store();
    }
    f.set_stack_arg(rdram, 0x10, bits_of(5.0f));
    f.set_stack_arg(rdram, 0x14, bits_of(500.0f));
    f.set_stack_arg(rdram, 0x18, bits_of(3.0f));
    call_at(rdram, ctx, neighbour::perspective, p, norm, bits_of(55.0f), 0x3FD55555);
    const float rest[6] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    // The first four arguments go in registers and the rest on the stack from +0x10. These six are
    // the target at the origin and the up vector 0, 1, 0; the eye is at z -30.
    for (std::uint32_t i = 0; i < 6; i++) f.set_stack_arg(rdram, 0x10 + 4 * i, bits_of(rest[i]));
    call_at(rdram, ctx, neighbour::look_at, v, bits_of(0.0f), bits_of(0.0f), bits_of(-30.0f));
    call_at(rdram, ctx, neighbour::mtx_cat, v, p, r);
    const std::uint32_t pool = mem_w(rdram, words + 4);
    call_at(rdram, ctx, neighbour::mtx_f2l, r, pool);
    {
        DisplayList dl(rdram, words);
        // The normaliser can be read only now, since perspective was given its address to fill in.
        dl.put(0xBC00000E, mem_h(rdram, norm));
        dl.put(0x01030040, pool);
        dl.store();
    }
    // The display list still refers to the matrix just written, so the pool moves past its 64
    // bytes before anything else takes space from it.
    mem_w(rdram, words + 4) = pool + 64;

    const std::uint8_t c = mem_b(rdram, sway_counter);
    const double angle = double(load_float(rdram, sway));
    const bool first_half = c < 30;
    if (cursor < 6) {
        // Down in the first half for an even entry, up for an odd one; the other way after.
        const bool down = (cursor % 2 == 0) == first_half;
        // The angle moves one degree-step a frame and stops at 15 either way. A half lasts 30
        // frames, just enough to go from -15 to 15. Moving the cursor to an entry of the other
        // parity reverses the swing at once.
        if (down && angle > -15.0) store_float(rdram, sway, float(angle - 1.0));
        if (!down && angle < 15.0) store_float(rdram, sway, float(angle + 1.0));
    }
    // Each half holds 15 even counts, so the marker goes 15 down and 15 back up and ends where it
    // began. This runs even with the cursor at 6, which keeps the byte in step with the counter.
    if (c % 2 == 0) mem_b(rdram, marker_y) = std::uint8_t(mem_b(rdram, marker_y) + (first_half ? 1 : -1));

    const std::uint32_t stack[7] = {pos, cursor != 6 ? sway : rot, second_copy, 0, 0, 0, 150};
    for (std::uint32_t i = 0; i < 7; i++) f.set_stack_arg(rdram, 0x10 + 4 * i, stack[i]);
    call_at(rdram, ctx, neighbour::lit_model, words, words + 4, words + 8, 2);

    const std::uint8_t next = std::uint8_t(c + 1);
    mem_b(rdram, sway_counter) = next == 60 ? 0 : next;
    {
        DisplayList dl(rdram, words);
        // Widens the drawing limits again to 0, 8 to 319, 231 in the same packing; later drawing
        // would otherwise stay clipped to the preview window.
        dl.put(0xED000020, 0x004FC39C);
        dl.store();
    }
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, out[i]) = mem_w(rdram, words + 4 * i);
}
