// Texture identification over decoded lists: each draw is hashed and handed to the texture cache
// with TMEM as its own loads left it, whatever the draws after it load.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dlr/gbi/gbi_manager.h"
#include "support/gbi/interpreter_fixture.h"
#include "support/gbi_encoder.h"

namespace {

using dlr_test::gbi::Cmd;

struct Lists : dlr_test::Interpreter {
    DLR::GBIManager manager;
    uint32_t next = 0x8000;

    Lists() {
        useManagerWithF3D(manager);
        openPair();
    }
    void run(std::vector<Cmd> list) {
        list.push_back({0xB8000000, 0});
        for (size_t i = 0; i < list.size(); i++) {
            rdram.putCommand(next + uint32_t(i) * 8, list[i].w0, list[i].w1);
        }
        manager.processDisplayList(next, rdram.data() + next);
        next += uint32_t(list.size()) * 8;
    }
};

// A colour-index picture of one index throughout, its palette holding `colour` there and 0
// elsewhere, drawn as the game's 2D drawers draw it: the one-cycle copy-like render state, the
// palette load into the upper half of TMEM, then the picture in tiles of tw x th, each loaded as
// 8-bit texels at TMEM 0 and drawn by a texture rectangle.
struct Picture {
    int bits;   // 4 or 8
    uint32_t pixels, palette;
    uint32_t width, height, tw, th;
    int32_t x, y;
    uint8_t index;
    uint16_t colour;

    uint8_t texel() const { return bits == 4 ? uint8_t(index << 4 | index) : index; }

    void place(dlr_test::SyntheticRDRAM &rdram) const {
        const uint32_t bytes = bits == 4 ? width * height / 2 : width * height;
        for (uint32_t i = 0; i < bytes; i++) rdram.putByte(pixels + i, texel());
        const uint32_t entries = bits == 4 ? 16 : 256;
        for (uint32_t k = 0; k < entries; k++) rdram.putHalf(palette + 2 * k, k == index ? colour : 0);
    }

    std::vector<Cmd> list() const {
        std::vector<Cmd> l = {
            {0xE7000000, 0},          {0xBA001402, 0},          {0xB900031D, 0x0F0A4000},
            {0xFCFFFFFF, 0xFFFCF87C}, {0xBA001301, 0},          {0xBA001001, 0},
            {0xBA000C02, 0x00002000}, {0xBA000903, 0x00000C00}, {0xFD100000, palette},
            {0xE8000000, 0},          {0xF5000100, 0x07000000}, {0xE6000000, 0},
            {0xF0000000, 0x07000000 | ((bits == 4 ? 15u : 255u) << 14)},
            {0xE7000000, 0},          {0xBA000E02, 0x00008000},
        };
        const bool four = bits == 4;
        const uint32_t row = four ? width / 2 - 1 : width - 1;
        const uint32_t line = (four ? (tw / 2 + 7) >> 3 : (tw + 7) >> 3) & 0x1FF;
        for (uint32_t s = 0; s < width; s += tw) {
            for (uint32_t t = 0; t < height; t += th) {
                const uint32_t s1 = s + tw - 1, t1 = t + th - 1;
                const uint32_t ls0 = four ? s * 2 : s * 4, ls1 = four ? s1 * 2 : s1 * 4;
                const uint32_t px = uint32_t(x) + s, py = uint32_t(y) + t;
                l.push_back({0xFD480000 | row, pixels});
                l.push_back({0xF5480000 | line << 9, 0x07080200});
                l.push_back({0xE6000000, 0});
                l.push_back({0xF4000000 | ls0 << 12 | t * 4, 0x07000000 | ls1 << 12 | t1 * 4});
                l.push_back({0xE7000000, 0});
                l.push_back({(four ? 0xF5400000 : 0xF5480000) | line << 9, 0x00080200});
                l.push_back({0xF2000000 | s * 4 << 12 | t * 4, s1 * 4 << 12 | t1 * 4});
                l.push_back({0xE4000000 | (px + tw) << 14 | (py + th) << 2, px << 14 | py << 2});
                l.push_back({0xB4000000, s << 21 | t << 5});
                l.push_back({0xB3000000, 0x04000400});
            }
        }
        l.push_back({0xE7000000, 0});
        return l;
    }
};

// Three pictures in one frame, as the title menu draws its background (8-bit, four tiles), its
// option panel and an arrow (4-bit, one tile), drawn twice: in both frames every tile reaches the
// cache with its own texels and its own palette entry. The second frame's first calls are fills
// whose call still holds the first frame's last tile index; taking that index as theirs hashed
// the frame's tiles over the TMEM the first frame left (the arrow's), before their loads.
TEST(TextureIdentification, EachDrawIsHashedWithTheTMEMItsOwnLoadsLeft) {
    Lists it;
    const Picture pictures[] = {
        {8, 0x100000, 0x110000, 128, 64, 64, 32, 0, 8, 1, 0xF801},
        {4, 0x120000, 0x130000, 208, 16, 208, 16, 56, 173, 1, 0x07C1},
        {4, 0x140000, 0x150000, 16, 8, 16, 8, 99, 181, 0, 0x003F},
    };
    // The frame as the game builds it: the z-buffer and the screen cleared in fill mode, the
    // pictures with a translucent fill between them, a fade cover at the end.
    const std::vector<Cmd> clear = {
        {0xED000000, 0x005003C0}, {0xE7000000, 0}, {0xBA001402, 0x00300000}, {0xB900031D, 0}, {0xE7000000, 0},
        {0xFF10013F, 0x300000},   {0xF7000000, 0xFFFCFFFC}, {0xF64FC3BC, 0},   {0xE7000000, 0},
        {0xFF10013F, 0x200000},   {0xF7000000, 0x00010001}, {0xF64FC3BC, 0},
    };
    const auto fill = [](uint32_t colour, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        return std::vector<Cmd>{{0xE7000000, 0},        {0xBA001402, 0},
                                {0xB900031D, 0x005041C8}, {0xFCFFFFFF, 0xFFFDF6FB},
                                {0xE7000000, 0},        {0xFA000000, colour},
                                {0xF6000000 | x1 << 14 | y1 << 2, x0 << 14 | y0 << 2}, {0xE7000000, 0}};
    };
    std::vector<Cmd> frame = clear;
    for (const Picture &p : pictures) {
        p.place(it.rdram);
        const std::vector<Cmd> l = p.list();
        frame.insert(frame.end(), l.begin(), l.end());
        const std::vector<Cmd> f = fill(0xFF000046, 70, 201, 163, 211);
        frame.insert(frame.end(), f.begin(), f.end());
    }
    const std::vector<Cmd> fade = fill(0x00000000, 0, 0, 319, 239);
    frame.insert(frame.end(), fade.begin(), fade.end());
    for (int n = 0; n < 2; n++) {
        DLR::Workload &w = it.workload();
        it.run(frame);
        it.state.fullSync();
        // The draws in order: four tiles of the first picture, one of each other.
        const int owners[] = {0, 0, 0, 0, 1, 2};
        std::vector<const DLR::CallTile *> drawn;
        for (uint32_t p = 0; p < w.fbPairCount; p++) {
            const DLR::FramebufferPair &pair = w.fbPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount; j++) {
                for (uint32_t k = 0; k < pair.projections[j].drawCallCount; k++) {
                    const DLR::DrawCall &call = pair.projections[j].drawCalls[k];
                    if (call.textureTileCount != 0) drawn.push_back(&w.drawData.callTiles[call.textureTileIndex]);
                }
            }
        }
        ASSERT_EQ(drawn.size(), std::size(owners)) << "frame " << n;
        for (size_t i = 0; i < drawn.size(); i++) {
            const Picture &p = pictures[owners[i]];
            const auto found = it.textureCache.uploadedBytes.find(drawn[i]->textureReference);
            ASSERT_NE(found, it.textureCache.uploadedBytes.end()) << "frame " << n << " draw " << i;
            const std::vector<uint8_t> &tmem = found->second;
            ASSERT_EQ(tmem.size(), 4096u);
            EXPECT_EQ(tmem[0], p.texel()) << "frame " << n << " draw " << i << ": its texels";
            // Palette entries lie quadrupled in the upper half of TMEM, 8 bytes each.
            const uint32_t entry = 2048 + 8 * p.index;
            EXPECT_EQ(tmem[entry] << 8 | tmem[entry + 1], p.colour) << "frame " << n << " draw " << i << ": its palette entry";
        }
    }
}

} // namespace
