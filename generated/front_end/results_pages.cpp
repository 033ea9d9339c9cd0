// The results pages' fixed pictures: the image records each page fills before drawing, the two
// choice boxes behind its options, and the large intensity pictures with their own texture loads
// (the mask pictures, the grey picture and the race-number cell).
#include "front_end/front_end.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;

namespace kravel::front_end {
namespace {

// The page routines of results_panels.cpp read the same array through record(). Each page refills
// it before drawing, because the pages reuse the same record numbers for different pictures.
constexpr std::uint32_t page_images = 0x8019E100;   // ImageDescriptor[11], 20 bytes apart

std::int8_t game_type(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, addr::game_type)); }

// Two sizes are stored because rows may be padded: record 4 has 80 and 71, and 80 texels of 4 bits
// fill five whole 64-bit words, which 71 would not.
void image(std::uint8_t* rdram, std::uint32_t record, std::uint16_t w, std::uint16_t h, std::uint16_t tw,
           std::uint16_t th, std::int16_t x, std::int16_t y, std::uint32_t pixels, std::uint32_t palette) {
    put_image_descriptor(rdram, page_images + 20 * record, w, h, tw, th, x, y, pixels, palette);
}

// Stores left, top, right and bottom as four halfwords, the layout the box drawers are given by
// address.
void put_rect(std::uint8_t* rdram, std::uint32_t at, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    mem_h(rdram, at + 0) = std::uint16_t(x0);
    mem_h(rdram, at + 2) = std::uint16_t(y0);
    mem_h(rdram, at + 4) = std::uint16_t(x1);
    mem_h(rdram, at + 6) = std::uint16_t(y1);
}

// One strip of an intensity picture: its load through tile 7, its render tile 0 and its texture
// rectangle. Texel rectangles and screen rectangles are in 10.2 fixed point already.
struct Strip {
    // A strip must fit the 4096 bytes of texture memory, which is why the taller pictures are cut
    // in two: 32 columns by 116 rows take 3712 bytes, while all 64 columns would need 7424.
    std::uint32_t image;
    std::uint32_t load_width;             // texels of 8 bits per row
    bool four_bit;                        // rendered as 4-bit texels
    std::uint32_t line;                   // 64-bit words
    std::uint32_t tile_modes;             // the set-tile word's mask and clamp fields
    std::uint32_t load_s0, load_t0, load_s1, load_t1;
    std::uint32_t s0, t0, s1, t1;         // render tile
    std::int32_t x0, y0, x1, y1;          // pixels
    std::int32_t s, t;                    // texels
};
// Clamping in both directions with no wrap mask, so coordinates past the tile repeat its last
// column or row.
constexpr std::uint32_t clamp_s_t = 0x00080200;

// Appends ten commands in an order the hardware depends on: image and load tile, load sync, load,
// pipe sync, render tile and its size, then the rectangle with its two following words. Blend mode
// and colour must be set by the caller beforehand.
void put_strip(DisplayList& dl, const Strip& p) {
    constexpr std::uint32_t intensity = 4u << 21, eight_bit = 1u << 19;
    const std::uint32_t render_size = p.four_bit ? 0 : eight_bit;
    // Screen coordinates are cut to the 12 bits of their field, so a negative value would spill
    // into no neighbouring field but land elsewhere on the screen.
    const auto q = [](std::int32_t v) { return std::uint32_t(v) & 0xFFF; };
    // Loads go through 8-bit texels even for a 4-bit picture, so `load_width` counts bytes and the
    // load columns of such a picture are half its render columns.
    dl.put(0xFD000000u | intensity | eight_bit | (p.load_width - 1), p.image);
    dl.put(0xF5000000u | intensity | eight_bit | p.line << 9, 0x07000000u | p.tile_modes);
    dl.put(0xE6000000u, 0);
    dl.put(0xF4000000u | p.load_s0 << 12 | p.load_t0, 0x07000000u | p.load_s1 << 12 | p.load_t1);
    dl.put(0xE7000000u, 0);
    dl.put(0xF5000000u | intensity | render_size | p.line << 9, p.tile_modes);
    dl.put(0xF2000000u | p.s0 << 12 | p.t0, p.s1 << 12 | p.t1);
    // The lower right corner comes first in the command, the upper left second.
    dl.put(0xE4000000u | q(4 * p.x1) << 12 | q(4 * p.y1), q(4 * p.x0) << 12 | q(4 * p.y0));
    // Texture coordinates carry five fraction bits. They are measured in the whole picture, not
    // from the strip's edge, because the render tile's own origin is subtracted from them.
    dl.put(0xB4000000u, std::uint32_t(p.s) << 21 | ((std::uint32_t(p.t) << 5) & 0xFFFF));
    // A step of 0x0400 is one texel per pixel in both directions.
    dl.put(0xB3000000u, 0x04000400);
}

// An 8-bit picture's strip of whole texels (columns s0..s1, rows t0..t1).
Strip i8_strip(std::uint32_t image, std::uint32_t width, std::uint32_t line, std::uint32_t s0, std::uint32_t t0,
               std::uint32_t s1, std::uint32_t t1, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    // Load and render rectangles are the same here because texels are loaded and drawn at 8 bits;
    // the factor 4 gives the two fraction bits.
    return {image, width, false, line, clamp_s_t, 4 * s0, 4 * t0, 4 * s1, 4 * t1, 4 * s0, 4 * t0, 4 * s1, 4 * t1,
            x0, y0, x1, y1, std::int32_t(s0), std::int32_t(t0)};
}

} // namespace
} // namespace kravel::front_end

using namespace kravel::front_end;

// Fills the records for func_80028298, which draws 0, 1, 2, 3 and 5. Record 3 depends on the game
// type and is written only for types 2 and 4.
KRAVEL_FUNC(func_8002CBD4) {
    image(rdram, 0, 160, 11, 160, 11, 28, 22, 0x80364628, 0x803649A0);
    image(rdram, 1, 96, 41, 96, 41, 26, 175, 0x80365ED0, 0x80366688);
    image(rdram, 2, 16, 14, 16, 14, 122, 202, 0x803666B0, 0x80366728);
    const std::int8_t type = game_type(rdram);
    if (type == 2) image(rdram, 3, 160, 7, 160, 7, 142, 188, 0x80362268, 0x803624A0);
    if (type == 4) image(rdram, 3, 160, 7, 160, 7, 142, 188, 0x80360FF8, 0x80361230);
    image(rdram, 5, 160, 20, 160, 20, 140, 196, 0x803624C8, 0x80362B10);
    Frame frame(ctx, 0x18);
    call(rdram, ctx, func_8002D2A8);
}

// Fills the records for func_800283D4. Record 10 is written for type 1 alone, and the page draws
// it under the same condition; the two tests must stay matched.
KRAVEL_FUNC(func_8002CD88) {
    const std::int8_t type = game_type(rdram);
    image(rdram, 0, 112, 19, 112, 19, 28, 27, 0x80364DC8, 0x803651F8);
    image(rdram, 1, 96, 41, 96, 41, 26, 175, 0x80365ED0, 0x80366688);
    image(rdram, 2, 16, 14, 16, 14, 122, 202, 0x803666B0, 0x80366728);
    if (type == 1) image(rdram, 3, 160, 7, 160, 7, 142, 188, 0x80362268, 0x803624A0);
    if (type == 3) image(rdram, 3, 160, 7, 160, 7, 142, 188, 0x80360FF8, 0x80361230);
    image(rdram, 4, 80, 6, 71, 6, 62, 206, 0x80367040, 0x80367138);
    image(rdram, 5, 160, 20, 160, 20, 140, 196, 0x80360358, 0x803609A0);
    image(rdram, 6, 160, 18, 160, 18, 141, 28, 0x80365610, 0x80365BB8);
    image(rdram, 7, 96, 20, 84, 20, 141, 47, 0x80365220, 0x803655E8);
    image(rdram, 8, 64, 5, 53, 5, 238, 112, 0x80360F28, 0x80360FD0);
    image(rdram, 9, 120, 46, 40, 46, 179, 135, 0x8035E5C8, 0x8035FB60);
    if (type == 1) image(rdram, 10, 48, 9, 48, 9, 243, 198, 0x80360E20, 0x80360F00);
    Frame frame(ctx, 0x18);
    call(rdram, ctx, func_8002D2A8);
}

// Fills the records for func_800285B0. Records 6 to 9 are left as they were, since that page does
// not draw them.
KRAVEL_FUNC(func_8002D0C4) {
    image(rdram, 0, 112, 21, 112, 21, 28, 22, 0x803631A8, 0x80363648);
    image(rdram, 1, 96, 41, 96, 41, 26, 175, 0x80365ED0, 0x80366688);
    image(rdram, 2, 16, 14, 16, 14, 122, 202, 0x803666B0, 0x80366728);
    image(rdram, 3, 160, 7, 160, 7, 142, 188, 0x80360FF8, 0x80361230);
    image(rdram, 4, 80, 6, 71, 6, 61, 206, 0x80367160, 0x80367258);
    image(rdram, 5, 160, 20, 160, 20, 140, 196, 0x80362B38, 0x80363180);
    image(rdram, 10, 48, 9, 48, 9, 243, 198, 0x80360E20, 0x80360F00);
    Frame frame(ctx, 0x18);
    call(rdram, ctx, func_8002D2A8);
}

// Exchanges two rectangles instead of two colours: the blinking box goes to the chosen option and
// the dim one to the other. Choice 0 puts the blinking box at rows 198 to 207, choice 1 at 208 to
// 215.
KRAVEL_FUNC(func_8002D2A8) {
    (void)ctx;
    const bool second = mem_b(rdram, addr::frontend_choice) == 1;
    put_rect(rdram, second ? addr::choice_dim_rect : addr::choice_box_rect, 243, 198, 292, 207);
    put_rect(rdram, second ? addr::choice_box_rect : addr::choice_dim_rect, 243, 208, 292, 215);
}

// Draws a 64-column mask as two halves side by side. Each covers 189 screen rows from 116 texel
// rows, so the clamp stretches the last row down over the remaining 73.
KRAVEL_FUNC(func_8002BC28) {
    LocalList list(rdram, ctx, 0x20);
    call(rdram, ctx, gfx_set_mask_mode_xlu, list.g());
    // Opened after the mode call, which appends to the same list; the commands below must follow
    // that mode setting.
    DisplayList dl(rdram, list.g());
    put_strip(dl, i8_strip(0x803B98E8, 64, 4, 0, 0, 31, 115, 24, 8, 56, 197));
    put_strip(dl, i8_strip(0x803B98E8, 64, 4, 32, 0, 63, 115, 56, 8, 88, 197));
    dl.put(0xE7000000, 0);
    dl.store();
}

// The 88-column picture is cut into an upper and a lower half of 31 rows; the second starts at
// texel row 31 and screen row 148, exactly where the first ends.
KRAVEL_FUNC(func_8002BE5C) {
    LocalList list(rdram, ctx, 0x20);
    call(rdram, ctx, gfx_set_mask_mode_xlu, list.g());
    DisplayList dl(rdram, list.g());
    put_strip(dl, i8_strip(0x803B73C8, 88, 11, 0, 0, 87, 30, 137, 117, 223, 148));
    put_strip(dl, i8_strip(0x803B73C8, 88, 11, 0, 31, 87, 61, 137, 148, 223, 179));
    dl.put(0xE7000000, 0);
    dl.store();
}

// One block of 16 rows fills 40 screen rows by repeating, so rows 0 to 15 appear twice and then 0
// to 7 once more.
KRAVEL_FUNC(func_8002C080) {
    LocalList list(rdram, ctx, 0x20);
    call(rdram, ctx, gfx_set_mask_mode_xlu, list.g());
    DisplayList dl(rdram, list.g());
    Strip strip = i8_strip(0x803BB5F0, 128, 16, 0, 0, 127, 15, 169, 27, 293, 67);
    // A mask of 4 bits makes t wrap at 16; with the clamp value from i8_strip the last row would
    // be smeared downward instead.
    strip.tile_modes = 4u << 14 | 2u << 8;   // t wraps every 16 rows, s clamps
    put_strip(dl, strip);
    dl.store();
}

// Draws the grey picture and, on top of it, the cell for the current race. It writes its own
// render state instead of calling gfx_set_mask_mode_xlu, so it does not depend on what was drawn
// before.
KRAVEL_FUNC(func_8002A8F0) {
    LocalList list(rdram, ctx, 0x20);
    DisplayList dl(rdram, list.g());
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x0F0A4000);
    dl.put(0xFC11FE23, 0xFFFFF7FB);
    dl.put(0xFA000000, 0xB4B4B4FF);
    dl.put(0xBA001301, 0);
    dl.put(0xBA001001, 0);
    dl.put(0xBA000C02, 0x00002000);
    dl.put(0xBA000903, 0x00000C00);
    dl.put(0xBA000E02, 0);
    // The grey picture: 144 four-bit texels a row, loaded as 72 bytes, in two strips of 56 rows.
    for (std::uint32_t k = 0; k < 2; k++) {
        // Each strip takes 72 bytes by 56 rows, 4032 of the 4096 bytes of texture memory, so more
        // rows would not fit.
        const std::uint32_t t0 = 56 * k, t1 = 56 * k + 55;
        put_strip(dl, {0x80356AD8, 72, true, 9, clamp_s_t, 0, 4 * t0, 2 * 143, 4 * t1, 0, 4 * t0, 4 * 143, 4 * t1, 153,
                       std::int32_t(60 + 56 * k), 285, std::int32_t(116 + 56 * k), 0, std::int32_t(t0)});
    }
    // The race-number cell: 37 x 31 texels at column 37 x race index.
    const std::int32_t r = std::int8_t(mem_b(rdram, addr::game_options + 11));
    // Race 2 starts at texel 74, which gives 148 as the load column and 296 as the render column
    // in 10.2 units. A row of 96 bytes is 192 texels, room for five cells, so the race index has
    // to stay within 0 to 4.
    const std::uint32_t s0 = std::uint32_t(37 * r);
    put_strip(dl, {0x80358A60, 96, true, 3, clamp_s_t, (2 * s0) & 0xFFF, 0, (2 * (s0 + 36)) & 0xFFF, 4 * 30,
                   (4 * s0) & 0xFFF, 0, (4 * (s0 + 36)) & 0xFFF, 4 * 30, 200, 120, 237, 151, std::int32_t(s0), 0});
    dl.put(0xE7000000, 0);
    dl.store();
}
