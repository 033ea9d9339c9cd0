// The surface render state from a flags word, decoded against the microcode's command words and a
// blender table placed in RDRAM whose every entry is distinct.
#include <gtest/gtest.h>

#include <string>

#include "list_fixture.h"
#include "scene/scene.h"

namespace surface_test {
namespace {

using kravel_test::Args;
using scene_test::ListWords;

constexpr std::uint32_t dl_head = 0x8016C508, blender = 0x8008C9AC;

class Surface : public scene_test::ListTest {
protected:
    Surface() {
        // Entry i: cycle byte 2 for odd i, words 0x0100i000 and 0x000000i0 + 1.
        for (std::uint32_t i = 0; i < 72; i++) {
            rdram.w(blender + 12 * i) = i % 2 == 1 ? 0x02A5A5A5 : 0x01A5A5A5;
            rdram.w(blender + 12 * i + 4) = 0x01000000 | (i << 12);
            rdram.w(blender + 12 * i + 8) = (i << 4) | 1;
        }
    }
    ListWords state(std::uint32_t flags) {
        rdram.w(dl_head) = list;
        caller.call(func_80021674, Args().w(flags));
        return scene_test::slice(words_from_head(), 0, (rdram.w(dl_head) - list) / 8);
    }
    ListWords words_from_head() {
        ListWords out;
        for (std::uint32_t at = list; at < rdram.w(dl_head); at += 8) out.emplace_back(rdram.w(at), rdram.w(at + 4));
        return out;
    }
    static std::uint32_t entry_mode(std::uint32_t i) { return 0x01000000 | (i << 12) | (i << 4) | 1; }
};

TEST_F(Surface, FlagsZeroGiveTheBaseState) {
    EXPECT_EQ(state(0), (ListWords{{0xE7000000, 0},
                                   {0xBA001301, 0x00080000},
                                   {0xB6000000, 0x001F3205},
                                   {0xB7000000, 0x00002000},
                                   {0xBA001402, 0},
                                   {0xB900031D, entry_mode(0)},
                                   {0xBA000402, 0x20},
                                   {0xB9000002, 0}}));
}

TEST_F(Surface, GeometryBits) {
    struct Case {
        std::uint32_t flags, bits;
    };
    for (Case c : {Case{0x0300, 0x3000}, Case{0x0100, 0}, Case{0x0200, 0x1000}, Case{0x0080, 0x2001},
                   Case{0x0040, 0x12000}, Case{0x0400, 0x2004}, Case{0x0800, 0x22004}, Case{0x1400, 0x2204},
                   Case{0x1800, 0x22204}, Case{0x0C00, 0x2000}, Case{0x1000, 0x2000}, Case{0x1C00, 0x2000},
                   Case{0x19C0, 0x30205}}) {
        EXPECT_EQ(state(c.flags)[3], (std::pair<std::uint32_t, std::uint32_t>{0xB7000000, c.bits})) << std::hex << c.flags;
    }
}

TEST_F(Surface, RenderModes) {
    struct Case {
        std::uint32_t flags, cycle, mode, dither, compare;
    };
    const Case cases[] = {
        {0x0001, 0x00100000, entry_mode(1), 0x20, 0},                 // the entry's cycle byte 2
        {0x0004, 0, entry_mode(4), 0x30, 1},                          // threshold
        {0x0005, 0x00100000, entry_mode(5), 0x30, 1},
        {0x00C3, 0x00100000, entry_mode(36 + 6 + 3), 0x20, 0},        // fog half, depth half
        {0x0012, 0, entry_mode(12 + 2), 0x20, 0},                     // group 1
        {0x00A0, 0, entry_mode(24 + 6), 0x20, 0},                     // group 2 with depth
        {0x0030, 0, entry_mode(0), 0x20, 0},                          // 0x30 is group 0
        {0x0006, 0, 0x0F0A4203, 0x20, 3},
        {0x0007, 0, 0x00504340, 0x20, 0},
        {0x0087, 0, 0x00504B50, 0x20, 0},
        {0x0008, 0, 0x00504A70, 0x20, 0},
        {0x000C, 0, entry_mode(0), 0x20, 0},                          // no setting of its own: mode 0
        {0x8000, 0x00100000, 0x0C080000 | 1, 0x20, 0},
        {0x8040, 0x00100000, 0xC8000000 | (36 << 4) | 1, 0x20, 0},
        {0x8002, 0x00100000, 0x0C080000 | (2 << 4) | 1, 0x20, 0},
        {0x8003, 0x00100000, entry_mode(3), 0x20, 0},                 // other modes keep cycle 1
        {0x8007, 0x00100000, 0x00504340, 0x20, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scene_test::slice(state(c.flags), 4, 4),
                  (ListWords{{0xBA001402, c.cycle}, {0xB900031D, c.mode}, {0xBA000402, c.dither}, {0xB9000002, c.compare}}))
            << std::hex << c.flags;
    }
    // 0x0007 and 0x0087 differ only in the render mode (and the depth bit).
    ListWords a = state(0x0007), b = state(0x0087);
    EXPECT_EQ(a.size(), 8u);
    a[5] = b[5];
    a[3] = b[3];
    EXPECT_EQ(a, b);
}

} // namespace
} // namespace surface_test
