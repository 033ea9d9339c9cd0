// The text printer over the kit's two-glyph font: the text render state, each glyph's load and
// rectangle, the pen's advance, the formats' loads, the wrap masks and the texture steps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

constexpr std::uint32_t pen_x = 0x8008C8DC, pen_y = 0x8008C8E0, advance = 0x8008C910;
constexpr std::uint32_t step_s = 0x8008C900, step_t = 0x8008C908;
constexpr pictures::Font font{0x80304000, 0x80304010, 0x80304020, 0x80304040, 0x80305000};
constexpr std::uint32_t text = 0x80306000;

const ListWords text_state = {{0xE7000000, 0},          {0xBA001402, 0}, {0xBB000001, 0x08000800},
                          {0xBA000E02, 0},          {0xBA001301, 0}, {0xB900031D, 0x00504240},
                          {0xFC119623, 0xFF2FFFFF}, {0xB9000002, 0}, {0xBA000402, 0x00000030}};

class Printer : public scene_test::ListTest {
protected:
    Printer() {
        pictures::place_two_glyph_font(rdram, font);
        rdram.set_d(step_s, 1.0);
        rdram.set_d(step_t, 1.0);
        caller.call(func_8001F75C, Args().w(255).w(255).w(0).w(0x1FF));
        caller.call(func_8001F6B4, Args().w(100).w(120));
        caller.call(func_8001F6F4, Args().w(std::uint32_t(-1)));
    }
    ListWords print(const std::string& s) {
        restart();
        rdram.put_string(text, s);
        caller.call(gfx_print_string, Args().w(head).w(text).w(font.descriptor));
        return words();
    }
    // One glyph drawn at (x, y) through func_8001F998; v0.
    std::uint32_t glyph(char c, std::int32_t x = 100, std::int32_t y = 120) {
        restart();
        return std::uint32_t(caller.call(func_8001F998, Args().w(head).w(std::uint32_t(x)).w(std::uint32_t(y))
                                                            .w(std::uint8_t(c)).w(font.descriptor)));
    }
};

TEST_F(Printer, AnEmptyStringAppendsTheTextStateOnly) {
    EXPECT_EQ(print(""), text_state);
    EXPECT_EQ(rdram.w(pen_x), 100u);
}

TEST_F(Printer, EachGlyphIsLoadedAndDrawnAtThePen) {
    const ListWords w = print("AB");
    ASSERT_EQ(w.size(), 9u + 2 * 12);
    EXPECT_EQ(slice(w, 0, 9), text_state);
    EXPECT_EQ(slice(w, 9, 12),
              (ListWords{{0xFA000000, 0xFFFF00FF}, {0xFD10001F, font.texels}, {0xF5100800, 0x07080200}, {0xE6000000, 0},
                     {0xF4000000, 0x0703C03C}, {0xE7000000, 0}, {0xF5100800, 0x00080200}, {0xF2000000, 0x0003C03C},
                     {0xE41D0220, 0x001901E0}, {0xB4000000, 0}, {0xB3000000, 0x04000400}, {0xE7000000, 0}}));
    // B: texels 16..31 from the pen moved by A's width.
    EXPECT_EQ(w[9 + 12 + 4], std::make_pair(0xF4040000u, 0x0707C03Cu));
    EXPECT_EQ(w[9 + 12 + 9], std::make_pair(0xB4000000u, 16u << 21));
    const gbi::Command b = commands()[9 + 12 + 8];
    ASSERT_EQ(b.name, "G_TEXRECT");
    EXPECT_EQ(b["ulx"], 116u * 4);
    EXPECT_EQ(b["lrx"], 132u * 4);
    EXPECT_EQ(rdram.w(pen_x), 132u);
    EXPECT_EQ(rdram.w(pen_y), 120u) << "the pen moves across only";
}

TEST_F(Printer, AdvanceAndMissingCharacters) {
    // By each glyph's width; a character the font lacks draws nothing and keeps the pen.
    EXPECT_EQ(print("A?B\xC1").size(), 9u + 2 * 12);
    EXPECT_EQ(rdram.w(pen_x), 132u);
    EXPECT_EQ(glyph('?'), 0u);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(glyph('B'), font.glyphs + 12);
    // A fixed advance of 8.
    caller.call(func_8001F6B4, Args().w(100).w(120));
    caller.call(func_8001F6F4, Args().w(8));
    print("AB");
    EXPECT_EQ(rdram.w(pen_x), 116u);
    caller.call(func_8001F6C8, Args().w(std::uint32_t(-6)).w(4));
    EXPECT_EQ(rdram.w(pen_x), 110u);
    EXPECT_EQ(rdram.w(pen_y), 124u);
    // An empty character string: nothing for any character.
    rdram.b(font.chars) = 0;
    EXPECT_EQ(glyph('A'), 0u);
    EXPECT_EQ(count(), 0u);
}

TEST_F(Printer, LoadsByFormat) {
    // A glyph at (3, 5), 6 x 7, of a 2-byte format with size code 2: line 2, load (12, 20)-(32, 44).
    rdram.h(font.glyphs + 4) = 3;
    rdram.h(font.glyphs + 6) = 5;
    rdram.h(font.glyphs + 8) = 6;
    rdram.h(font.glyphs + 10) = 7;
    glyph('A');
    std::vector<gbi::Command> c = commands();
    ASSERT_EQ(c.size(), 12u);
    EXPECT_EQ(c[2]["line"], 2u);
    EXPECT_EQ(c[2]["size"], 2u);
    EXPECT_EQ((std::vector<std::uint32_t>{c[4]["uls"], c[4]["ult"], c[4]["lrs"], c[4]["lrt"]}),
              (std::vector<std::uint32_t>{12, 20, 32, 44}));

    // Format 4 (4-bit, loaded as bytes of half the width): width field 15, s halved.
    rdram.w(font.texture + 4) = 4;
    glyph('A');
    c = commands();
    EXPECT_EQ(c[1].w0 & 0xFFF, 15u);
    EXPECT_EQ(c[1]["size"], gbi::G_IM_SIZ_8b);
    EXPECT_EQ(c[1]["format"], gbi::G_IM_FMT_IA);
    EXPECT_EQ((std::vector<std::uint32_t>{c[4]["uls"], c[4]["lrs"]}), (std::vector<std::uint32_t>{6, 16}));
    EXPECT_EQ(c[2]["line"], 1u);
    EXPECT_EQ(c[6]["size"], gbi::G_IM_SIZ_4b) << "the render tile keeps the format's own size";

    // Format 10 and above: no load.
    rdram.w(font.texture + 4) = 10;
    glyph('A');
    EXPECT_EQ(gbi::names(commands()),
              (std::vector<std::string>{"G_SETPRIMCOLOR", "G_RDPPIPESYNC", "G_SETTILE", "G_SETTILESIZE", "G_TEXRECT",
                                        "G_RDPHALF_1", "G_RDPHALF_2", "G_RDPPIPESYNC"}));
}

TEST_F(Printer, WrapModesOtherThanClampGetMasksFromTheSize) {
    rdram.b(font.texture + 20) = 0;   // wrap in s: mask from the width 16
    rdram.b(font.texture + 21) = 1;   // mirror in t: mask from the height 16
    glyph('A');
    for (std::size_t i : {2u, 6u}) {
        const gbi::Command tile = commands()[i];
        EXPECT_EQ(tile["masks"], 4u);
        EXPECT_EQ(tile["maskt"], 4u);
        EXPECT_EQ(tile["cms"], 0u);
        EXPECT_EQ(tile["cmt"], 1u);
    }
    rdram.h(font.glyphs + 8) = 12;   // not a power of two: mask 0
    glyph('A');
    EXPECT_EQ(commands()[2]["masks"], 0u);
}

TEST_F(Printer, TextureStepsAndTheirConversion) {
    const auto steps = [&]() { return commands()[10].w1; };
    glyph('A');
    EXPECT_EQ(steps(), 0x04000400u);
    // Scales above 1.0 set their step to 1 / scale; others leave it.
    caller.setup();
    caller.ctx().f12.d = 2.0;
    caller.ctx().f14.d = 0.5;
    caller.invoke(func_8001F700);
    EXPECT_EQ(rdram.d(step_s), 0.5);
    EXPECT_EQ(rdram.d(step_t), 1.0);
    glyph('A');
    EXPECT_EQ(steps(), 0x02000400u);
    // The unsigned conversion: NaN, a negative truncation and 2^31 or more give all ones.
    struct Case {
        double step;
        std::uint32_t half;
    };
    const Case cases[] = {
        {3.0, 0x0C00},   {0.0009765625, 0x0001}, {-0.0001, 0x0000},   {-1.0, 0xFFFF},
        {std::numeric_limits<double>::quiet_NaN(), 0xFFFF}, {2097152.0, 0xFFFF}, {2097151.999, 0xFFFE},
        {4194304.0, 0xFFFF},
    };
    for (const Case& k : cases) {
        rdram.set_d(step_s, k.step);
        glyph('A');
        EXPECT_EQ(steps() >> 16, k.half) << k.step;
    }
}

} // namespace
