// An object's texture tile: the load, render tile and palette commands decoded against the
// microcode's words, with a format table placed in RDRAM.
#include <gtest/gtest.h>

#include <limits>

#include "list_fixture.h"
#include "scene/scene.h"

namespace texture_test {
namespace {

using kravel_test::Args;
using scene_test::ListWords;

constexpr std::uint32_t dl_head = 0x8016C508, formats = 0x8008CD50, obj = 0x80320000, image = 0x80400000,
                        palette = 0x80410000;

class Texture : public scene_test::ListTest {
protected:
    Texture() {
        // Number: bytes per texel, format, size (RGBA16, RGBA32, CI8, CI8, CI4, IA16, IA8, I4, I8, IA4, -, -).
        const float bytes[12] = {2.0f, 4.0f, 1.0f, 1.0f, 0.5f, 2.0f, 1.0f, 0.5f, 1.0f, 0.5f, 2.0f, 2.0f};
        const std::uint32_t fmt[12] = {0, 0, 2, 2, 2, 3, 3, 4, 4, 3, 0, 0}, siz[12] = {2, 3, 1, 1, 0, 2, 1, 0, 1, 0, 2, 2};
        for (std::uint32_t i = 0; i < 12; i++) {
            rdram.set_f(formats + 12 * i, bytes[i]);
            rdram.w(formats + 12 * i + 4) = 0xFFFFFFF8 | fmt[i];
            rdram.w(formats + 12 * i + 8) = 0xFFFFFFFC | siz[i];
        }
        rdram.fill(obj, 184, 0);
        describe(0, 320, 32, 16, 64, 8);
    }
    void describe(std::uint32_t number, std::uint32_t width, std::uint32_t s, std::uint32_t t, std::uint32_t w,
                  std::uint32_t h) {
        rdram.w(obj + 12) = image;
        rdram.w(obj + 16) = number;
        rdram.h(obj + 20) = std::uint16_t(width);
        rdram.h(obj + 36) = std::uint16_t(s);
        rdram.h(obj + 38) = std::uint16_t(t);
        rdram.h(obj + 48) = std::uint16_t(w);
        rdram.h(obj + 50) = std::uint16_t(h);
    }
    ListWords load() {
        rdram.w(dl_head) = list;
        caller.call(func_800230C8, Args().w(obj));
        ListWords out;
        for (std::uint32_t at = list; at < rdram.w(dl_head); at += 8) out.emplace_back(rdram.w(at), rdram.w(at + 4));
        return out;
    }
};

TEST_F(Texture, DirectFormatLoadsItsRectangle) {
    EXPECT_EQ(load(), (ListWords{{0xFD10013F, image},
                                 {0xF5102000, 0x0700C060},
                                 {0xE6000000, 0},
                                 {0xF4080040, 0x0717C05C},
                                 {0xE7000000, 0},
                                 {0xF5102000, 0x0000C060},
                                 {0xF2000000, 0x000FC01C},
                                 {0xBA000E02, 0}}));
    // A second tile, a scrolled, clamped tile of 10 texels: line 3, masks 0, offset -2 as 0xFF8.
    rdram.h(obj + 4) = 0x0040;
    rdram.b(obj + 32) = 2;
    rdram.b(obj + 33) = 2;
    rdram.h(obj + 40) = 0xFFFE;
    rdram.h(obj + 42) = 3;
    rdram.h(obj + 48) = 10;
    const ListWords w = load();
    ASSERT_EQ(w.size(), 10u);
    EXPECT_EQ(w[1], (std::pair<std::uint32_t, std::uint32_t>{0xF5100600, 0x07080200}));
    EXPECT_EQ(scene_test::slice(w, 5, 4), (ListWords{{0xF5100600, 0x00080200},
                                                     {0xF2FF800C, 0x0001C028},
                                                     {0xF5100600, 0x01080200},
                                                     {0xF2FF800C, 0x0101C028}}));
}

// A format table entry whose bytes per texel are not a number or too large gives line 0 (the
// conversion's invalid result), not an undefined cast.
TEST_F(Texture, BytesPerTexelOutOfRangeGiveLineZero) {
    for (const float bytes : {std::numeric_limits<float>::quiet_NaN(), 1e10f, -1e10f}) {
        SCOPED_TRACE(bytes);
        rdram.set_f(formats, bytes);
        const ListWords w = load();
        ASSERT_GE(w.size(), 2u);
        EXPECT_EQ(w[1].first, 0xF5100000u);
    }
}

TEST_F(Texture, FourBitFormatLoadsHalfWidthBytes) {
    describe(4, 320, 32, 16, 64, 8);
    const ListWords w = load();
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(scene_test::slice(w, 0, 4), (ListWords{{0xFD48009F, image},
                                                     {0xF5480800, 0x0700C060},
                                                     {0xE6000000, 0},
                                                     {0xF4040040, 0x070BE05C}}));
    EXPECT_EQ(w[5], (std::pair<std::uint32_t, std::uint32_t>{0xF5400800, 0x0000C060})) << "rendered at 4 bits";
}

TEST_F(Texture, PalettesAndTheirModes) {
    struct Case {
        std::uint32_t number, type;
        ListWords tail;
    };
    const ListWords load256 = {{0xFD100000, palette}, {0xE8000000, 0}, {0xF5000100, 0x07000000},
                               {0xE6000000, 0},       {0xF0000000, 0x073FC000}, {0xE7000000, 0}};
    ListWords load16 = load256;
    load16[4].second = 0x0703C000;
    const auto with = [](ListWords w, std::uint32_t mode) {
        w.emplace_back(0xBA000E02, mode);
        return w;
    };
    const Case cases[] = {{3, 1, with(load256, 0x8000)}, {4, 2, with(load16, 0xC000)}, {3, 5, with(load256, 0)},
                          {0, 2, with({}, 0xC000)},      {0, 1, with({}, 0x8000)}};
    rdram.w(obj + 24) = palette;
    for (const Case& c : cases) {
        rdram.w(obj + 12) = 0;   // no texels: the palette alone
        rdram.w(obj + 16) = c.number;
        rdram.w(obj + 28) = c.type;
        EXPECT_EQ(load(), c.tail) << c.number << " " << c.type;
    }
    // No image and no palette: the palette mode is cleared.
    rdram.w(obj + 24) = 0;
    EXPECT_EQ(load(), (ListWords{{0xBA000E02, 0}}));
    // Numbers 10 and above load no texels but describe the render tile.
    describe(10, 320, 32, 16, 64, 8);
    const ListWords w = load();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0], (std::pair<std::uint32_t, std::uint32_t>{0xE7000000, 0}));
    EXPECT_EQ(w[1].first, 0xF5102000u);
}

} // namespace
} // namespace texture_test
