// The sprite drawer and the solid rectangle through the kit's display-list decoder: the command
// sequence of each load path, masks, lines, mirroring, 10-bit screen coordinates and the fill.
#include <gtest/gtest.h>

#include "kravel_test/sprite_data.h"
#include "modes/drawing.h"
#include "scene/list_fixture.h"

namespace sprites_test {
namespace {

using kravel_test::Args;
using scene_test::ListWords;
namespace gbi = kravel_test::gbi;
namespace data = kravel_test::sprite_data;

// Three separate places: the frame descriptor points to the texture descriptor, which points to
// the image.
constexpr std::uint32_t texture = 0x80320000, frame = 0x80320100, image = 0x80400000;

// Builds a texture and a frame descriptor in game memory, runs the drawer on them and hands back
// the decoded commands. A test calls texture_of and frame_of before draw, which reads both through
// the frame's address.
class Sprite : public scene_test::ListTest {
protected:
    Sprite() { data::place(rdram); }
    // The defaults are wrap in both directions and an image 64 texels wide, which the load path
    // sees as the width of the whole image, not of the frame.
    void texture_of(std::uint32_t format, std::uint8_t s_mode = 0, std::uint8_t t_mode = 0,
                    std::uint16_t line_width = 64) {
        data::place(rdram, texture, data::Texture{image, format, line_width, s_mode, t_mode});
    }
    void frame_of(std::int16_t s, std::int16_t t, std::int16_t w, std::int16_t h) {
        data::place(rdram, frame, data::Sprite{texture, s, t, w, h});
    }
    std::vector<gbi::Command> draw(std::uint32_t x, std::uint32_t y, std::uint32_t mirror = 0) {
        // Starting the list again keeps the command indexes the same for repeated draws in one
        // test.
        restart();
        caller.call(func_80019D0C, Args().w(head).w(x).w(y).w(frame).w(mirror));
        return commands();
    }
};

// The ten commands that open each sprite. They are compared as one block, so the load commands
// start at index 10.
const ListWords render_state = {
    {0xE7000000, 0},          {0xBA001402, 0}, {0xB6000000, 0x001F3205}, {0xB7000000, 0x00002000},
    {0xBB000001, 0x80008000}, {0xBA000E02, 0}, {0xBA001301, 0},          {0xFC119623, 0xFF2FFFFF},
    {0xB9000002, 0},          {0xBA000402, 0x00000030},
};

// Tile corners are in quarter texels with the last texel included: S runs from 8 * 4 = 0x20 to (8
// + 16 - 1) * 4 = 0x5C, T from 0x10 to 0x2C. Rectangle corners exclude the last pixel, so the
// right edge is 100 + 16 = 116. Texture starts have five fraction bits and steps ten, which makes
// 0x0400 one texel per pixel.
TEST_F(Sprite, GeneralPathIsStateLoadTileAndRectangle) {
    texture_of(0);   // RGBA16
    frame_of(8, 4, 16, 8);
    const auto c = draw(100, 50);
    ASSERT_EQ(c.size(), 21u);
    EXPECT_EQ(scene_test::slice(words(), 0, 10), render_state);
    // masks 4 (width 16), maskt 3 (height 8); line (16 x 2 + 7) >> 3 = 4.
    EXPECT_EQ(scene_test::slice(words(), 10, 11),
              (ListWords{{0xFD10003F, image},
                         {0xF5100800, 0x0700C040},
                         {0xE6000000, 0},
                         {0xF4020010, 0x0705C02C},
                         {0xE7000000, 0},
                         {0xF5100800, 0x0000C040},
                         {0xF2020010, 0x0005C02C},
                         {0xE4000000 | (116 * 4) << 12 | 58 * 4, (100 * 4) << 12 | 50 * 4},
                         {0xB4000000, (8 * 32) << 16 | 4 * 32},
                         {0xB3000000, 0x04000400},
                         {0xE7000000, 0}}));
    EXPECT_EQ(c[17]["lrx"], 116u * 4);
    EXPECT_EQ(c[17]["ulx"], 100u * 4);
    EXPECT_EQ(rdram.w(head), list + 21 * 8);
}

// A mask is the base-2 logarithm of the size, and 0 when the size is no power of two or the mode
// is clamp. The line is the row's bytes rounded up to eight-byte words: 24 texels of 2 bytes give
// (48 + 7) >> 3 = 6.
TEST_F(Sprite, MasksAndLinesFollowModeWidthAndFormat) {
    struct Case {
        std::uint32_t format;
        std::uint8_t s_mode;
        std::int16_t width;
        std::uint32_t masks, line, size;
    };
    const Case cases[] = {
        {0, 0, 16, 4, 4, 2},   // power of two, wrap
        {0, 0, 24, 0, 6, 2},   // not a power of two
        {0, 2, 16, 0, 4, 2},   // clamp
        {0, 1, 32, 5, 8, 2},   // mirror
        {1, 0, 16, 4, 8, 3},   // 4 bytes a texel
        {2, 0, 24, 0, 3, 1},   // 1 byte a texel
        {5, 0, 20, 0, 5, 2},   // (40 + 7) >> 3
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "format " << k.format << " mode " << int(k.s_mode) << " width " << k.width);
        texture_of(k.format, k.s_mode, 2);
        // A height of 16 would give a mask of 4, so the expected 0 for T comes from the clamp mode
        // alone.
        frame_of(0, 0, k.width, 16);
        const auto c = draw(10, 10);
        ASSERT_EQ(c.size(), 21u);
        // Command 11 sets up tile 7 for loading and command 15 tile 0 for drawing; outside the
        // 4-bit formats both carry the same size, line and masks.
        for (std::size_t i : {std::size_t(11), std::size_t(15)}) {
            ASSERT_EQ(c[i].name, "G_SETTILE");
            EXPECT_EQ(c[i]["masks"], k.masks);
            EXPECT_EQ(c[i]["cms"], k.s_mode);
            EXPECT_EQ(c[i]["maskt"], 0u) << "T clamped";
            EXPECT_EQ(c[i]["cmt"], 2u);
            EXPECT_EQ(c[i]["line"], k.line);
            EXPECT_EQ(c[i]["size"], k.size);
            EXPECT_EQ(c[i]["format"], data::formats[k.format]);
        }
        EXPECT_EQ(c[11]["tile"], 7u);
        EXPECT_EQ(c[15]["tile"], 0u);
    }
}

// Mirroring changes S only. It starts at (8 + 16) * 32 = 768, and its step 0xFC00 is -1024 as a
// signed halfword, one texel back per pixel. T keeps its start and step.
TEST_F(Sprite, MirrorStartsAtTheRightEdgeAndStepsBack) {
    texture_of(0);
    frame_of(8, 4, 16, 8);
    auto c = draw(100, 50, 1);
    EXPECT_EQ(c[18].w1, std::uint32_t((8 + 16) * 32) << 16 | 4 * 32);
    EXPECT_EQ(c[19].w1, 0xFC000400u);
    c = draw(100, 50, 0);
    EXPECT_EQ(c[18].w1, std::uint32_t(8 * 32) << 16 | 4 * 32);
    EXPECT_EQ(c[19].w1, 0x04000400u);
}

TEST_F(Sprite, ScreenCoordinatesKeepTenBits) {
    texture_of(0);
    frame_of(0, 0, 30, 8);
    // The right edge 1000 + 30 = 1030 wraps to 6 and so ends up left of the left edge, which still
    // fits in ten bits.
    const auto c = draw(1000, 0x10000 + 20);   // y is a u16: 20
    ASSERT_EQ(c[17].name, "G_TEXRECT");
    EXPECT_EQ(c[17]["lrx"], 6u * 4) << "1030 & 0x3FF";
    EXPECT_EQ(c[17]["ulx"], (1000u & 0x3FF) * 4);
    EXPECT_EQ(c[17]["uly"], 20u * 4);
    EXPECT_EQ(c[17]["lry"], 28u * 4);
}

// Two 4-bit texels share a byte, so the image width of 64 becomes 32 and S is shifted by 1 where T
// is shifted by 2. The last column is 3 + 17 - 1 = 19, giving 38 in the load and 76 in the drawn
// tile. Width 17 has no mask; height 4 has mask 2.
TEST_F(Sprite, FourBitFramesLoadAsEightBitWithHalvedS) {
    for (std::uint32_t format : {4u, 7u, 9u}) {
        SCOPED_TRACE(format);
        texture_of(format, 0, 0, 64);
        frame_of(3, 2, 17, 4);
        const auto c = draw(0, 0);
        ASSERT_EQ(c.size(), 21u);
        ASSERT_EQ(c[10].name, "G_SETTIMG");
        EXPECT_EQ(c[10]["size"], gbi::G_IM_SIZ_8b);
        EXPECT_EQ(c[10]["width"], 32u);
        EXPECT_EQ(c[10]["format"], data::formats[format]);
        EXPECT_EQ(c[11]["size"], gbi::G_IM_SIZ_8b);
        EXPECT_EQ(c[11]["line"], 1u) << "((17 >> 1) + 7) >> 3";
        EXPECT_EQ(c[11]["masks"], 0u);
        EXPECT_EQ(c[11]["maskt"], 2u);
        ASSERT_EQ(c[13].name, "G_LOADTILE");
        EXPECT_EQ(c[13]["uls"], 3u << 1);
        EXPECT_EQ(c[13]["lrs"], 19u << 1);
        EXPECT_EQ(c[13]["ult"], 2u << 2);
        EXPECT_EQ(c[13]["lrt"], 5u << 2);
        // The render tile keeps the table's own size and the bytes-per-texel line.
        EXPECT_EQ(c[15]["size"], gbi::G_IM_SIZ_4b);
        EXPECT_EQ(c[15]["line"], 1u);
        EXPECT_EQ(c[16]["uls"], 3u << 2);
        EXPECT_EQ(c[16]["lrs"], 19u << 2);
    }
}

TEST_F(Sprite, FormatPastTheTableLoadsNothing) {
    texture_of(10);
    frame_of(8, 4, 16, 8);
    const auto c = draw(100, 50);
    ASSERT_EQ(c.size(), 17u);
    EXPECT_EQ(scene_test::slice(words(), 10, 3),
              (ListWords{{0xE7000000, 0}, {0xF5000000, 0x0000C040}, {0xF2020010, 0x0005C02C}}));
    EXPECT_EQ(gbi::names(c).back(), "G_RDPPIPESYNC");
}

TEST_F(Sprite, SolidRectangleIsThirteenCommandsInTheFillColour) {
    // Each colour channel is a word of which only the top byte counts. The lower bytes are filled
    // with FF so that reading the wrong one would show in the expected 0x11223344.
    for (std::uint32_t i = 0; i < 4; i++) rdram.w(kravel::modes::sprites::fill_colour + 4 * i) = (0x11 * (i + 1)) << 24 | 0x00FFFFFF;
    // The height 0x10005 has a bit above the low halfword, so the bottom edge is 30 + 5 = 35; the
    // right edge is 20 + 40 = 60.
    caller.call(func_8001A9D4, Args().w(head).w(20).w(30).w(40).w(0x10005));
    // Thirteen commands of eight bytes make 104.
    ASSERT_EQ(rdram.w(head), list + 104);
    const auto c = gbi::read_commands(rdram, list, 13);
    const ListWords expected = {
        {0xE7000000, 0},          {0xBA001402, 0},          {0xBB000000, 0x08000800},
        {0xBA000E02, 0},          {0xBA001301, 0},          {0xB900031D, 0x0F0A4000},
        {0xFCFFFFFF, 0xFFFDF6FB}, {0xB9000002, 0},          {0xBA000402, 0x00000030},
        {0xFA000000, 0x11223344}, {0xE4000000 | (60 * 4) << 12 | 35 * 4, (20 * 4) << 12 | 30 * 4},
        {0xB4000000, 0},          {0xB3000000, 0x04000400},
    };
    ListWords got;
    for (const auto& k : c) got.emplace_back(k.w0, k.w1);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(c[10]["lry"] - c[10]["uly"], 5u * 4) << "only the low 16 bits of the height";
}

} // namespace
} // namespace sprites_test
