// The 2D render modes, the solid rectangle, the image drawers, the palette-colour rectangle, the
// animated frame and the full-screen image, read back through the kit's decoder of the F3D
// command formats and compared with the exact words of their command tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kravel_test/pictures.h"
#include "scene/list_fixture.h"
#include "scene/scene.h"

namespace {

namespace gbi = kravel_test::gbi;
namespace pictures = kravel_test::pictures;
using kravel_test::Args;
using scene_test::slice;
using scene_test::ListWords;

// Common ground for the drawing tests: a colour, a rectangle and an image descriptor at fixed
// addresses, and helpers that fill them. A test places its data first, calls a drawer, then reads
// the list either as raw words or as decoded commands.
class Drawing : public scene_test::ListTest {
protected:
    static constexpr std::uint32_t colour = 0x80301000, rect = 0x80301010, descriptor = 0x80302000;
    // The rectangle is four signed halfwords in the order left, top, right, bottom. The casts keep
    // the two's complement bits, so -5 is stored as 0xFFFB.
    void set_rect(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
        rdram.h(rect) = std::uint16_t(x0);
        rdram.h(rect + 2) = std::uint16_t(y0);
        rdram.h(rect + 4) = std::uint16_t(x1);
        rdram.h(rect + 6) = std::uint16_t(y1);
    }
    // The 100 x 50 image with 32 x 16 tiles at (10, 20), texels at 0x80400000, palette 0x80410000.
    pictures::Image image(int bits, std::uint16_t width = 100, std::uint16_t tile_width = 32,
                          std::uint16_t tile_height = 16) {
        // The descriptor is written anew on each call, so a test that changes a single field of it
        // has to do so after calling this helper.
        pictures::Image i{descriptor, 0x80400000, 0x80410000, width, 50, tile_width, tile_height, 10, 20, bits};
        pictures::place_quadrant_image(rdram, i);
        return i;
    }
    // Restarting the list first means the returned words belong to this drawer alone, and
    // commands() called afterwards decodes the same list. a2 carries the colour's address for the
    // drawers that take one.
    ListWords draw(kravel_func drawer, std::uint32_t a2 = 0) {
        restart();
        caller.call(drawer, Args().w(head).w(descriptor).w(a2));
        return words();
    }
};

TEST_F(Drawing, FillRectAppendsItsEightCommands) {
    colour_at(colour, 0x11223344);
    set_rect(10, 20, 300, 230);
    caller.call(gfx_fill_rect, Args().w(head).w(colour).w(rect));
    // Rectangle corners are packed as 12-bit fields in quarter pixels: 300 * 4 = 0x4B0 and 230 * 4
    // = 0x398 in the first word, 10 * 4 = 0x028 and 20 * 4 = 0x050 in the second.
    EXPECT_EQ(words(), (ListWords{{0xE7000000, 0}, {0xBA001402, 0}, {0xB900031D, 0x005041C8}, {0xFCFFFFFF, 0xFFFDF6FB},
                              {0xE7000000, 0}, {0xFA000000, 0x11223344}, {0xF64B0398, 0x00028050}, {0xE7000000, 0}}));
    const gbi::Command fill = commands()[6];
    ASSERT_EQ(fill.name, "G_FILLRECT");
    EXPECT_EQ(fill["lrx"], 300u * 4);
    EXPECT_EQ(fill["lry"], 230u * 4);

    // Coordinates are taken modulo 1024, never clipped; alpha 0 still draws all eight commands.
    restart();
    colour_at(colour, 0xFFFFFF00);
    // Keeping the low ten bits turns -5 into 1019, 1030 into 6 and -1 into 1023, so the right edge
    // ends up with a smaller value than the left one.
    set_rect(-5, 20, 1030, -1);
    caller.call(gfx_fill_rect, Args().w(head).w(colour).w(rect));
    const std::vector<gbi::Command> c = commands();
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[6]["ulx"], 1019u * 4);
    EXPECT_EQ(c[6]["lrx"], 6u * 4);
    EXPECT_EQ(c[6]["lry"], 1023u * 4);
    EXPECT_EQ(c[5]["a"], 0u);
}

// Each setter's sequence, and six setters in a row: every one appends its full sequence.
TEST_F(Drawing, TheSixSettersAppendTheirSequences) {
    // Builds the sequence the setters share. Without a primitive colour it has 8 commands; with
    // one it has 10, because the colour goes in at index 4 and a command turning the texture
    // look-up table off is added at the end.
    const auto texture_state = [](std::uint32_t render_mode, std::uint32_t c0, std::uint32_t c1, bool primitive,
                                  std::uint32_t prim) {
        ListWords w{{0xE7000000, 0}, {0xBA001402, 0}, {0xB900031D, render_mode}, {c0, c1}};
        if (primitive) w.push_back({0xFA000000, prim});
        for (auto p : ListWords{{0xBA001301, 0}, {0xBA001001, 0}, {0xBA000C02, 0x2000}, {0xBA000903, 0xC00}}) w.push_back(p);
        if (primitive) w.push_back({0xBA000E02, 0});
        return w;
    };
    struct Case {
        kravel_func setter;
        ListWords expected;
    };
    colour_at(colour, 0x8090A0B0);
    const std::vector<Case> cases = {
        {gfx_set_image_mode_opa, texture_state(0x0F0A4000, 0xFCFFFFFF, 0xFFFCF87C, false, 0)},
        {gfx_set_image_mode_xlu, texture_state(0x00504240, 0xFCFFFFFF, 0xFFFCF279, false, 0)},
        {gfx_set_image_mode_tinted, texture_state(0x00504240, 0xFC119623, 0xFF2FFFFF, false, 0)},
        {gfx_set_intensity_mode_opa, texture_state(0x0F0A4000, 0xFC11FE23, 0xFFFFF7FB, true, 0x8090A0B0)},
        {gfx_set_intensity_mode_xlu, texture_state(0x00504240, 0xFC11FE23, 0xFFFFF3F9, true, 0x8090A0B0)},
        {gfx_set_mask_mode_xlu, texture_state(0x00504240, 0xFCFFFFFF, 0xFFFDF2F9, true, 0x000000FF)},
    };
    ListWords all;
    // The list is not restarted between setters, so each must continue where the one before it
    // stopped. All get the same colour address, but the mask mode is expected to send its constant
    // 0x000000FF instead of that colour.
    for (const Case& k : cases) {
        caller.call(k.setter, Args().w(head).w(colour));
        all.insert(all.end(), k.expected.begin(), k.expected.end());
    }
    EXPECT_EQ(words(), all);
    // Decoded: the intensity modes' primitive colour, the mask mode's opaque black.
    const std::vector<gbi::Command> c = commands();
    // Three setters of 8 commands put the first intensity mode at 24, and two of 10 after it put
    // the mask mode at 44. Offset 4 in each is the primitive colour.
    EXPECT_EQ(c[24 + 4].name, "G_SETPRIMCOLOR");
    EXPECT_EQ(c[24 + 4]["r"], 0x80u);
    EXPECT_EQ(c[44 + 4]["a"], 0xFFu);
    EXPECT_EQ(c[44 + 4]["r"], 0u);
    EXPECT_EQ(c[2]["shift"], gbi::G_MDSFT_RENDERMODE);
}

TEST_F(Drawing, Ci4SpriteAppendsItsTwentySixCommands) {
    image(4);
    // The 4-bit texels are loaded as bytes: 100 texels make a 50-byte row, sent as 0x31 (50 - 1),
    // and the row takes 7 words of 8 bytes in texture memory. The render tile then describes the
    // same data as 4-bit. The load covers the whole 100 x 50 image, while the rectangle has the
    // tile's 32 x 16 size.
    EXPECT_EQ(draw(gfx_draw_ci4_sprite_opa),
              (ListWords{{0xE7000000, 0x00000000}, {0xBA001402, 0x00000000}, {0xB900031D, 0x0F0A4000},
                     {0xFCFFFFFF, 0xFFFCF87C}, {0xBA001301, 0x00000000}, {0xBA001001, 0x00000000},
                     {0xBA000C02, 0x00002000}, {0xBA000903, 0x00000C00}, {0xFD100000, 0x80410000},
                     {0xE8000000, 0x00000000}, {0xF5000100, 0x07000000}, {0xE6000000, 0x00000000},
                     {0xF0000000, 0x0703C000}, {0xE7000000, 0x00000000}, {0xBA000E02, 0x00008000},
                     {0xFD480031, 0x80400000}, {0xF5480E00, 0x07080200}, {0xE6000000, 0x00000000},
                     {0xF4000000, 0x070C60C4}, {0xE7000000, 0x00000000}, {0xF5400E00, 0x00080200},
                     {0xF2000000, 0x0018C0C4}, {0xE40A8090, 0x00028050}, {0xB4000000, 0x00000000},
                     {0xB3000000, 0x04000400}, {0xE7000000, 0x00000000}}));
    const std::vector<gbi::Command> c = commands();
    EXPECT_EQ(c[12].name, "G_LOADTLUT");
    // The field holds the last index in quarter units, 0x3C, so the shift gives 15 for colours 0
    // to 15.
    EXPECT_EQ(c[12]["lrs"] >> 2, 15u) << "16 colours";
    EXPECT_EQ(c[22].name, "G_TEXRECT");
    EXPECT_EQ(c[22]["lrx"], 42u * 4) << "the tile's width, whatever the image's";
}

TEST_F(Drawing, TiledCi8ImageWalksItsTilesColumnMajor) {
    image(8);
    const ListWords w = draw(gfx_draw_ci8_image_opa);
    // 15 commands of mode and palette, 10 for each of the 16 tiles and a closing sync make 176.
    // The tile counts round up: 100 / 32 gives 4 columns and 50 / 16 gives 4 rows.
    ASSERT_EQ(w.size(), 176u);
    EXPECT_EQ(slice(w, 15, 10),
              (ListWords{{0xFD480063, 0x80400000}, {0xF5480800, 0x07080200}, {0xE6000000, 0}, {0xF4000000, 0x0707C03C},
                     {0xE7000000, 0}, {0xF5480800, 0x00080200}, {0xF2000000, 0x0007C03C}, {0xE40A8090, 0x00028050},
                     {0xB4000000, 0x00000000}, {0xB3000000, 0x04000400}}));
    // The second tile is the one below the first. Its top texel row 16 appears as 0x40 in the
    // load, in quarter texels, and as 0x200 in the rectangle's texture coordinate, which has five
    // fraction bits (16 * 32).
    EXPECT_EQ(slice(w, 25, 10),
              (ListWords{{0xFD480063, 0x80400000}, {0xF5480800, 0x07080200}, {0xE6000000, 0}, {0xF4000040, 0x0707C07C},
                     {0xE7000000, 0}, {0xF5480800, 0x00080200}, {0xF2000040, 0x0007C07C}, {0xE40A80D0, 0x00028090},
                     {0xB4000000, 0x00000200}, {0xB3000000, 0x04000400}}));
    EXPECT_EQ(slice(w, 8, 1), (ListWords{{0xFD100000, 0x80410000}}));
    EXPECT_EQ(slice(w, 12, 1), (ListWords{{0xF0000000, 0x073FC000}})) << "256 colours";
    EXPECT_EQ(w.back(), std::make_pair(0xE7000000u, 0u));
    // Tiles (s, t) in order: 4 columns of 4 rows; the last column loads texels 96..127, full width.
    const std::vector<gbi::Command> c = commands();
    // Tile k is in column k / 4 and row k % 4, and its load and rectangle are commands 3 and 7 of
    // its group of ten. For k = 5 that is column 1, row 1: uls 128, ult 64, ulx (10 + 32) * 4 =
    // 168 and lry (20 + 16 + 16) * 4 = 208.
    for (std::uint32_t k = 0; k < 16; k++) {
        const gbi::Command& load = c[15 + 10 * k + 3];
        const gbi::Command& rectangle = c[15 + 10 * k + 7];
        ASSERT_EQ(load.name, "G_LOADTILE");
        EXPECT_EQ(load["uls"], 32u * (k / 4) * 4) << k;
        EXPECT_EQ(load["ult"], 16u * (k % 4) * 4) << k;
        EXPECT_EQ(rectangle["ulx"], (10 + 32u * (k / 4)) * 4) << k;
        EXPECT_EQ(rectangle["lry"], (20 + 16u * (k % 4) + 16) * 4) << k;
    }
    // Tile 12 starts the last column. The image is 100 wide, yet neither the load nor the
    // rectangle is shortened to the 4 texels left.
    EXPECT_EQ(c[15 + 10 * 12 + 3]["lrs"], 127u * 4);
    EXPECT_EQ(c[15 + 10 * 12 + 7]["lrx"] - c[15 + 10 * 12 + 7]["ulx"], 32u * 4);
}

// The counts follow from the parts. A colour-index sprite is 15 + 10 + 1 = 26; the ia4 sprite
// needs no palette, so its 10 setter commands, 10 drawing commands and sync make 21; the i4 sprite
// has one command more.
TEST_F(Drawing, DrawersOfEachFormatAndStrategy) {
    struct Case {
        const char* name;
        kravel_func drawer;
        int bits;
        std::size_t count;
        std::uint32_t render_mode;   // of the setter
        std::uint32_t image_w0;      // set-texture-image of the first tile
    };
    // 16 + 10 x 16 tiles for the tiled colour-index drawers (100 x 50 in 32 x 16 tiles).
    const std::vector<Case> cases = {
        {"ci8 xlu", gfx_draw_ci8_image_xlu, 8, 176, 0x00504240, 0xFD480063},
        {"ci8 sprite", gfx_draw_ci8_sprite_opa, 8, 26, 0x0F0A4000, 0xFD480063},
        {"ci4 opa", gfx_draw_ci4_image_opa, 4, 176, 0x0F0A4000, 0xFD480031},
        {"ci4 xlu", gfx_draw_ci4_image_xlu, 4, 176, 0x00504240, 0xFD480031},
        {"ci4 tinted", gfx_draw_ci4_image_tinted, 4, 176, 0x00504240, 0xFD480031},
        {"ci4 sprite xlu", gfx_draw_ci4_sprite_xlu, 4, 26, 0x00504240, 0xFD480031},
        {"ia4 sprite", gfx_draw_ia4_sprite_xlu, 4, 21, 0x00504240, 0xFD680031},
        {"i4 sprite", gfx_draw_i4_sprite_opa, 4, 22, 0x0F0A4000, 0xFD880031},
    };
    colour_at(colour, 0x10203040);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        image(k.bits);
        const ListWords w = draw(k.drawer, colour);
        ASSERT_EQ(w.size(), k.count);
        // The render mode is the third command of every setter these drawers use, so one index
        // serves all the cases.
        EXPECT_EQ(w[2].second, k.render_mode);
        const std::vector<gbi::Command> c = commands();
        // A palette is also set as a texture image, but with 16-bit size (2). Skipping that size
        // finds the texel image, which is loaded as bytes even for the 4-bit formats.
        std::size_t first_image = 0;
        while (first_image < c.size() && !(c[first_image].name == "G_SETTIMG" && c[first_image]["size"] != 2)) first_image++;
        // Checked before the indexing below, because the search stops at the end of the list if no
        // texel image is found.
        ASSERT_LT(first_image, c.size());
        EXPECT_EQ(c[first_image].w0, k.image_w0);
        EXPECT_EQ(c[first_image].w1, 0x80400000u);
        EXPECT_EQ(w.back(), std::make_pair(0xE7000000u, 0u));
    }
    // The intensity sprites: their colour as the primitive colour, the i4 sprite's extra
    // look-up-table-off command before the pixel load; 4-bit render tiles.
    image(4);
    const ListWords ia4 = draw(gfx_draw_ia4_sprite_xlu, colour);
    EXPECT_EQ(ia4[4], std::make_pair(0xFA000000u, 0x10203040u));
    EXPECT_EQ(ia4[10 + 5], std::make_pair(0xF5600E00u, 0x00080200u));
    const ListWords i4 = draw(gfx_draw_i4_sprite_opa, colour);
    // The setter's last command, at index 9, already turns the look-up table off; the drawer sends
    // the same command again at 10. That moves its ten drawing commands to index 11, where the ia4
    // sprite's start at 10.
    EXPECT_EQ(i4[9], std::make_pair(0xBA000E02u, 0u));
    EXPECT_EQ(i4[10], std::make_pair(0xBA000E02u, 0u));
    EXPECT_EQ(i4[11 + 1], std::make_pair(0xF5880E00u, 0x07080200u));
    EXPECT_EQ(i4[11 + 5], std::make_pair(0xF5800E00u, 0x00080200u));
    // The tinted drawer leaves the primitive colour to its caller.
    image(4);
    draw(gfx_draw_ci4_image_tinted);
    for (const gbi::Command& c : commands()) EXPECT_NE(c.name, "G_SETPRIMCOLOR");
}

TEST_F(Drawing, ImageEdgesOfWidthAndPosition) {
    // An odd 4-bit width loads half of it, rounded down, as bytes.
    image(4, 37);
    draw(gfx_draw_ci4_sprite_opa);
    // Index 15 is the texel image command of a colour-index sprite, after 8 mode commands and 7
    // for the palette.
    EXPECT_EQ(commands()[15]["width"], 18u);
    // x -5 puts the left edge at 1019.
    image(8);
    // The halfword at offset 8 of the descriptor is the x position. It is changed after image(),
    // which would otherwise put 10 back.
    rdram.h(descriptor + 8) = std::uint16_t(-5);
    draw(gfx_draw_ci8_sprite_opa);
    EXPECT_EQ(commands()[22]["ulx"], 1019u * 4);
}

TEST_F(Drawing, TheSecondCopyOfTheCi8SpriteDrawsTheSame) {
    image(8);
    const ListWords first = draw(gfx_draw_ci8_sprite_opa);
    // The first result is held by value, so restarting the list for the second drawer does not
    // disturb it.
    EXPECT_EQ(draw(func_8004A584), first);
    EXPECT_EQ(first.size(), 26u);
    // Equal output is not enough here: the two functions must also keep distinct addresses, which
    // a linker that folds identical functions would break.
    EXPECT_NE(reinterpret_cast<void*>(func_8004A584), reinterpret_cast<void*>(gfx_draw_ci8_sprite_opa))
        << "its own entry, patchable alone";
}

// A tiled drawer with a tile size of 0 and a non-empty image draws no tile (it would loop for ever).
TEST_F(Drawing, ATileSizeOfZeroDrawsNoTile) {
    for (kravel_func drawer : {gfx_draw_ci8_image_opa, gfx_draw_ci8_image_xlu, gfx_draw_ci4_image_opa,
                               gfx_draw_ci4_image_xlu, gfx_draw_ci4_image_tinted}) {
        for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{0, 16}, {32, 0}, {0, 0}}) {
            image(8, 100, w, h);
            // The 16 commands are the 15 of mode and palette and the closing sync, so the list is
            // still properly ended without any tile.
            EXPECT_EQ(draw(drawer).size(), 16u) << w << "x" << h;
        }
    }
    // An empty image: no tile either.
    image(8, 0);
    EXPECT_EQ(draw(gfx_draw_ci8_image_opa).size(), 16u);
}

TEST_F(Drawing, FixedPatternOfTileZero) {
    // The list is the sole argument; the palette and texel addresses are constants of the
    // function. It loads 16 x 8 texels of 4 bits, 8 bytes to a row, and ends by setting the size
    // of tile 0. No rectangle is appended, so the tile is left ready for a later draw.
    caller.call(func_8004A3B4, Args().w(head));
    const ListWords w = words();
    ASSERT_EQ(w.size(), 22u);
    EXPECT_EQ(slice(w, 8, 14),
              (ListWords{{0xBA000E02, 0x00008000}, {0xFD100000, 0x803891C0}, {0xE8000000, 0}, {0xF5000100, 0x07000000},
                     {0xE6000000, 0}, {0xF0000000, 0x0703C000}, {0xE7000000, 0}, {0xFD480007, 0x80389178},
                     {0xF5480200, 0x0700C200}, {0xE6000000, 0}, {0xF4000000, 0x0701E01C}, {0xE7000000, 0},
                     {0xF5400200, 0x0000C200}, {0xF2000000, 0x0003C01C}}));
    EXPECT_EQ(w[2].second, 0x0F0A4000u);
}

// ---- Rectangles and boxes.

TEST_F(Drawing, PaletteColourRectangle) {
    // The palette has three bytes per entry, so entry 5 starts at offset 15. It holds no alpha,
    // which comes from the last argument.
    for (std::uint32_t i = 0; i < 3; i++) rdram.b(0x80097110 + 3 * 5 + i) = std::uint8_t(0xA1 + i);
    // Just the low byte of the alpha 0x180 is used, giving 0x80 after the palette's A1 A2 A3. The
    // corner 110, 120 becomes 0x1B8, 0x1E0 in quarter pixels.
    caller.call(gfx_fill_rect_palette_color, Args().w(head).w(10).w(20).w(110).w(120).w(5).w(0x180));
    EXPECT_EQ(words(), (ListWords{{0xE7000000, 0}, {0xBA001402, 0}, {0xB900031D, 0x00504340}, {0xBA000402, 0x30},
                              {0xFCFFFFFF, 0xFFFDF6FB}, {0xFA000000, 0xA1A2A380}, {0xE41B81E0, 0x00028050},
                              {0xB4000000, 0}, {0xB3000000, 0x04000400}, {0xE7000000, 0}}));

    colour_at(0x80301100, 0x01020304);
    colour_at(0x80301104, 0x01020304);
    EXPECT_EQ(caller.call(func_80020EA8, Args().w(0x80301100).w(0x80301104)), 1);
    // This is the fourth byte of the second colour, so the result drops from 1 to 0 on alpha
    // alone.
    rdram.b(0x80301107) = 5;
    EXPECT_EQ(caller.call(func_80020EA8, Args().w(0x80301100).w(0x80301104)), 0) << "only the alpha differs";
}

TEST_F(Drawing, AnimatedFrameStepsBetweenItsRectangles) {
    // Layout as the test fills it: the start rectangle at 0, the end rectangle at 8, the strip
    // thickness in the byte at 16, the colour unaligned at 17, the total steps at 24 and the
    // current step at 28.
    constexpr std::uint32_t f = 0x80303000;
    const std::int16_t start[4] = {10, 20, 110, 120}, end[4] = {50, 60, 250, 200};
    for (std::uint32_t i = 0; i < 4; i++) {
        rdram.h(f + 2 * i) = std::uint16_t(start[i]);
        rdram.h(f + 8 + 2 * i) = std::uint16_t(end[i]);
    }
    rdram.b(f + 16) = 3;
    colour_at(f + 17, 0x11223344);
    rdram.w(f + 24) = 4;
    rdram.w(f + 28) = 1;
    // The step is advanced before it is used: 1 becomes 2, and 2 of 4 gives t = 0.5. The left edge
    // is then 10 + (50 - 10) / 2 = 30.
    EXPECT_EQ(caller.call(func_80021078, Args().w(head).w(f)), 0);
    EXPECT_EQ(rdram.w(f + 28), 2u);
    const std::vector<gbi::Command> c = commands();
    // Six commands of state, three for each of the four strips and a closing sync make 19.
    ASSERT_EQ(c.size(), 19u);
    EXPECT_EQ(c[2].w1, 0x00404240u);
    EXPECT_EQ(c[4].w1, 0x11223344u);
    // At t = 0.5 the rectangle (30, 40, 180, 160): top, bottom, left and right strips.
    const std::uint32_t strips[4][4] = {{30, 40, 180, 43}, {30, 157, 180, 160}, {30, 40, 33, 160}, {177, 40, 180, 160}};
    for (std::size_t k = 0; k < 4; k++) {
        const gbi::Command& r = c[6 + 3 * k];
        ASSERT_EQ(r.name, "G_TEXRECT");
        EXPECT_EQ((std::vector<std::uint32_t>{r["ulx"], r["uly"], r["lrx"], r["lry"]}),
                  (std::vector<std::uint32_t>{4 * strips[k][0], 4 * strips[k][1], 4 * strips[k][2], 4 * strips[k][3]}))
            << k;
        EXPECT_EQ(c[7 + 3 * k].w1, 0u);
        EXPECT_EQ(c[8 + 3 * k].w1, 0x04000400u);
    }
    EXPECT_EQ(c[18].name, "G_RDPPIPESYNC");

    // Done: nothing appended, 1.
    rdram.w(f + 28) = 4;
    restart();
    EXPECT_EQ(caller.call(func_80021078, Args().w(head).w(f)), 1);
    EXPECT_EQ(count(), 0u);

    // A negative coordinate is sent as its 12-bit two's complement.
    rdram.h(f + 8) = std::uint16_t(-10);
    rdram.w(f + 24) = 1;
    // With one step in total, the single call goes straight to t = 1 and the left edge is the end
    // value: -10 * 4 = -40, or 0xFD8 in 12 bits. The list is still empty from the finished call,
    // so index 6 is again the first strip.
    rdram.w(f + 28) = 0;
    caller.call(func_80021078, Args().w(head).w(f));
    EXPECT_EQ(commands()[6]["ulx"], 0xFD8u);
}

TEST_F(Drawing, FullScreenImageInThirtyFiveBlocks) {
    caller.call(func_80023930, Args().w(head).w(0x80400000).w(0x180));
    const ListWords w = words();
    // 8 commands of state and 10 for each of 35 blocks make 358, with no closing sync. Blocks of
    // 64 x 32 give 5 columns across 320 pixels and 7 rows over the 224 lines drawn. At 16 bits a
    // texel, one block takes 4096 bytes, all of the texture memory.
    ASSERT_EQ(w.size(), 358u);
    EXPECT_EQ(slice(w, 0, 8), (ListWords{{0xE7000000, 0}, {0xBA001402, 0}, {0xBB000001, 0x08000800}, {0xBA000E02, 0},
                                     {0xBA001301, 0}, {0xB900031D, 0x00504340}, {0xFCFFFFFF, 0xFFFCF67B},
                                     {0xFA000000, 0xFFFFFF80}}));
    EXPECT_EQ(slice(w, 8, 10), (ListWords{{0xFD10013F, 0x80400000}, {0xF5102000, 0x07080200}, {0xE6000000, 0},
                                      {0xF4000020, 0x070FC09C}, {0xE7000000, 0}, {0xF5102000, 0x00080200},
                                      {0xF2000020, 0x000FC09C}, {0xE41000A0, 0x00000020}, {0xB4000000, 0x00000100},
                                      {0xB3000000, 0x04000400}}));
    const std::vector<gbi::Command> c = commands();
    // The last block, number 34, starts at 8 + 34 * 10 = 348.
    const gbi::Command& load = c[348 + 3];
    const gbi::Command& rectangle = c[348 + 7];
    // The load names its last texel, 319 and 231, while the rectangle's lower right corner is one
    // past it, 320 and 232.
    EXPECT_EQ((std::vector<std::uint32_t>{load["uls"], load["ult"], load["lrs"], load["lrt"]}),
              (std::vector<std::uint32_t>{256 * 4, 200 * 4, 319 * 4, 231 * 4}));
    EXPECT_EQ((std::vector<std::uint32_t>{rectangle["ulx"], rectangle["uly"], rectangle["lrx"], rectangle["lry"]}),
              (std::vector<std::uint32_t>{256 * 4, 200 * 4, 320 * 4, 232 * 4}));
    // Rows 0-7 and 232-239 are never loaded.
    for (const gbi::Command& k : c) {
        if (k.name != "G_LOADTILE") continue;
        EXPECT_GE(k["ult"], 8u * 4);
        EXPECT_LE(k["lrt"], 231u * 4);
    }
}

} // namespace
