// The RDP model: state setters, TMEM loads against a reference writer, rectangles and RDP
// triangles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "dlr/gbi/rdp.h"
#include "support/gbi/interpreter_fixture.h"

namespace {

using dlr_test::Interpreter;

TEST(RDPState, SettersStacksAndMasks) {
    Interpreter it;
    DLR::RDP &rdp = it.rdp();
    EXPECT_EQ(rdp.currentScissor(), DLR::FixedRect(0, 0, 8192, 8192));

    rdp.setColorImage(0, 2, 320, 0x100000);
    EXPECT_TRUE(rdp.colorImage.changed);
    rdp.checkFramebufferPair();
    rdp.setColorImage(0, 2, 320, 0x100000);
    EXPECT_FALSE(rdp.colorImage.changed);

    struct Mask {
        bool extended;
        uint32_t address;
        uint32_t masked;
    } masks[] = {{false, 0x80400000, 0x400000}, {true, 0x81000000, 0x1000000}, {true, 0xA0400000, 0x400000}};
    for (const Mask &m : masks) {
        it.state.setExtendedRDRAM(m.extended);
        EXPECT_EQ(rdp.maskAddress(m.address), m.masked) << std::hex << m.address;
    }
    it.state.setExtendedRDRAM(false);

    // Only images, other mode and combine compare before storing.
    it.state.drawStatus.clearAll();
    rdp.setOtherMode(rdp.otherMode.H, rdp.otherMode.L);
    rdp.setCombine(rdp.currentCombine());
    EXPECT_FALSE(it.state.drawStatus.isChangedAny());
    rdp.setEnvColor(0);
    EXPECT_TRUE(it.state.drawStatus.isChanged(DLR::DrawAttribute::EnvColor));

    for (int i = 0; i < 17; i++) {
        rdp.pushCombine();
    }
    EXPECT_EQ(rdp.combineStackSize, 16);
    it.state.drawStatus.clearAll();
    for (int i = 0; i < 20; i++) {
        rdp.popCombine();
    }
    EXPECT_EQ(rdp.combineStackSize, 1);
    it.state.drawStatus.clearAll();
    rdp.popCombine();
    EXPECT_FALSE(it.state.drawStatus.isChangedAny());

    rdp.setPrimColor(128, 16, 0xFF00FF80);
    EXPECT_EQ(rdp.primLODStack[0].x, 0.5f);
    EXPECT_EQ(rdp.primLODStack[0].y, 0.5f);
    EXPECT_EQ(rdp.primColorStack[0].w, 128.0f / 255.0f);
    rdp.pushPrimColor();
    rdp.setPrimColor(0, 0, 0);
    rdp.popPrimColor();
    EXPECT_EQ(rdp.primColorStack[0].x, 1.0f);

    for (uint16_t z : {uint16_t(0x7FFF), uint16_t(0xFFFF)}) {
        rdp.setPrimDepth(z, 0xFFFF);
        EXPECT_NEAR(rdp.primDepth.x, 1.0f, 1e-6f);
        EXPECT_NEAR(rdp.primDepth.y, 1.0f, 1e-6f);
    }
    rdp.setKeyR(255, 51, 4095);
    rdp.setKeyGB(102, 153, 7, 204, 255, 9);
    EXPECT_FLOAT_EQ(rdp.keyCenter[0], 1.0f);
    EXPECT_FLOAT_EQ(rdp.keyScale[1], 0.6f);
    EXPECT_FLOAT_EQ(rdp.keyCenter[2], 0.8f);

    // A left origin of 0x200 moves the scissor's left edge by half the width.
    DLR::RDP::ExtendedAlignment align;
    align.leftOrigin = 0x200;
    rdp.setScissorAlign(align);
    rdp.setScissor(0, 0, 0, 100, 100);
    EXPECT_EQ(rdp.currentScissor().ulx, 640);
    EXPECT_EQ(rdp.currentScissor().lrx, 100);
    EXPECT_EQ(rdp.scissorLeftOrigins[0], 0x200);
    rdp.pushScissor();
    it.state.fullSync();
    EXPECT_EQ(rdp.scissorStackSize, 2);  // the full sync does not pop the stack
    EXPECT_EQ(rdp.scissorAlignment.leftOrigin, 0x800);
    EXPECT_EQ(rdp.movedFromOrigin(10, 0x400), 10 + 320 * 4);
}

// TMEM as the public documentation lays it out: 512 64-bit words, row r of a load starting at
// word tmem + r x line, the 32-bit halves of each word exchanged in odd rows; 32-bit RGBA
// texels keep red and green in the low 2 KB and blue and alpha at the same offset in the high
// 2 KB. Rows are written in order, so later rows overwrite what wraps around.
struct ReferenceTMEM {
    std::array<uint8_t, 4096> bytes = {};

    static uint8_t source(const dlr_test::SyntheticRDRAM &rdram, uint32_t address) {
        return const_cast<dlr_test::SyntheticRDRAM &>(rdram).data()[address ^ 3];
    }
    void loadTile(const dlr_test::SyntheticRDRAM &rdram, uint32_t image, uint32_t imageWidth, uint32_t imageSiz,
                  uint32_t fmt, uint32_t siz, uint32_t tmem, uint32_t line, uint32_t s0, uint32_t t0, uint32_t s1,
                  uint32_t t1) {
        const uint32_t rowBytes = (imageWidth << imageSiz) >> 1;
        const bool rgba32 = fmt == 0 && siz == 3;
        const uint32_t texelBytes = (1u << siz) >> 1;
        const uint32_t texels = s1 - s0 + 1;
        for (uint32_t r = 0; r <= t1 - t0; r++) {
            const uint32_t src = image + (t0 + r) * rowBytes + ((s0 << imageSiz) >> 1);
            const uint32_t swap = (r & 1) ? 4 : 0;
            if (!rgba32) {
                for (uint32_t b = 0; b < (texels * (1u << siz)) / 2; b++) {
                    bytes[((tmem * 8 + r * line * 8 + b) & 0xFFF) ^ swap] = source(rdram, src + b);
                }
                continue;
            }
            for (uint32_t j = 0; j < texels; j++) {
                const uint32_t at = ((tmem * 8 + r * line * 8 + 2 * j) & 0x7FF) ^ swap;
                bytes[at] = source(rdram, src + 4 * j);
                bytes[at + 1] = source(rdram, src + 4 * j + 1);
                bytes[at | 0x800] = source(rdram, src + 4 * j + 2);
                bytes[(at + 1) | 0x800] = source(rdram, src + 4 * j + 3);
            }
            (void)texelBytes;
        }
    }
};

class RDPLoads : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t i = 0; i < 0x40000; i++) {
            it.rdram.putByte(0x100000 + i, uint8_t(i * 7 + (i >> 8) * 13));
        }
    }
    // Replays the last recorded load into the RDP's TMEM (cleared first).
    void replayLast() {
        it.rdp().TMEM.fill(0);
        ASSERT_FALSE(it.data().loadOperations.empty());
        it.rdp().replayLoadOperation(it.data().loadOperations.back());
    }
    Interpreter it;
};

TEST_F(RDPLoads, LoadTileMatchesTheReferenceLayout) {
    DLR::RDP &rdp = it.rdp();
    struct Case {
        uint8_t fmt, siz;
        uint16_t imageWidth, tmem, line;
        uint32_t s0, t0, s1, t1;
    } cases[] = {
        {0, 2, 64, 0, 8, 0, 0, 31, 63},     // 16-bit 32x64: exactly 4 KB
        {0, 2, 64, 0, 8, 0, 0, 31, 127},    // 128 rows: only the last 64 stay
        {0, 2, 64, 0, 8, 0, 0, 31, 126},    // 127 rows: an odd number skipped
        {0, 3, 32, 0, 8, 0, 0, 15, 15},     // RGBA32 halves
        {0, 3, 32, 16, 8, 4, 2, 19, 40},    // RGBA32, wrapping the half
        {2, 1, 128, 100, 4, 8, 3, 39, 20},  // 8-bit at an offset
        {2, 0, 256, 0, 8, 0, 0, 127, 9},    // 4-bit
        {0, 2, 64, 0, 0, 0, 0, 31, 20},     // line 0: every row on the same words
        {0, 2, 64, 8, 256, 0, 0, 31, 8},    // rows half of TMEM apart: two starts
        {0, 3, 32, 0, 256, 0, 0, 15, 6},    // RGBA32, rows a whole half apart
        {0, 2, 64, 0, 3, 0, 0, 31, 40},     // rows overlapping, a start cycle of 512
    };
    for (const Case &c : cases) {
        rdp.setTextureImage(c.fmt, c.siz, c.imageWidth, 0x100000);
        rdp.setTile(0, c.fmt, c.siz, c.line, c.tmem, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadTile(0, uint16_t(c.s0 << 2), uint16_t(c.t0 << 2), uint16_t(c.s1 << 2), uint16_t(c.t1 << 2));
        replayLast();
        ReferenceTMEM reference;
        reference.loadTile(it.rdram, 0x100000, c.imageWidth, c.siz, c.fmt, c.siz, c.tmem, c.line, c.s0, c.t0, c.s1,
                           c.t1);
        EXPECT_EQ(rdp.TMEM, reference.bytes) << "siz " << int(c.siz) << " rows " << c.t1 - c.t0 + 1;
    }
    // RGBA32: red/green and blue/alpha of texel 0 lie 0x800 apart.
    rdp.setTextureImage(0, 3, 32, 0x100000);
    rdp.setTile(0, 0, 3, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.loadTile(0, 0, 0, 15 << 2, 0);
    replayLast();
    EXPECT_EQ(rdp.TMEM[0], it.rdram.data()[0x100000 ^ 3]);
    EXPECT_EQ(rdp.TMEM[0x800], it.rdram.data()[0x100002 ^ 3]);
}

TEST_F(RDPLoads, LoadBlockDxtSwapsOddLines) {
    DLR::RDP &rdp = it.rdp();
    rdp.setTextureImage(0, 2, 64, 0x100000);
    rdp.setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (uint16_t dxt : {uint16_t(0x800), uint16_t(0)}) {
        rdp.loadBlock(7, 0, 0, 255, dxt);  // 256 texels: 64 words
        replayLast();
        for (uint32_t word = 0; word < 64; word++) {
            const uint32_t swap = (dxt == 0x800 && (word & 1)) ? 4 : 0;
            for (uint32_t j = 0; j < 8; j++) {
                ASSERT_EQ(rdp.TMEM[(word * 8 + j) ^ swap], it.rdram.data()[(0x100000 + word * 8 + j) ^ 3])
                    << "dxt " << dxt << " word " << word;
            }
        }
    }
    const size_t recorded = it.data().loadOperations.size();
    rdp.loadBlock(7, 0, 0, 2048, 0x800);
    EXPECT_EQ(it.data().loadOperations.size(), recorded);
    EXPECT_EQ(rdp.tiles[7].lrs, 2048);  // the coordinates are stored anyway
    rdp.loadBlock(7, 0, 0, 2047, 0x800);
    EXPECT_EQ(it.data().loadOperations.size(), recorded + 1);
    EXPECT_EQ(it.data().loadOperations.back().lrt, 0x800);
}

// Block loads against the counter rule written out per word: word k of the block goes to TMEM
// word tmem + k + line x floor(k dxt / 2048) (wrapping at 4 KB), its halves exchanged when that
// line number is odd.
TEST_F(RDPLoads, LoadBlockMatchesTheCounterRule) {
    DLR::RDP &rdp = it.rdp();
    struct Case {
        uint32_t tmem, line, uls, lrs, dxt;
    };
    const Case cases[] = {
        {0, 4, 0, 1023, 256},     // the usual block: dxt divides 2048
        {0, 3, 0, 1023, 0x155},   // a counter that does not come back to 0
        {480, 2, 0, 511, 512},    // the block wraps past TMEM's end
        {0, 2, 1, 400, 300},      // a source of half words: the byte-wise path
        {8, 1, 0, 2047, 0},       // no line steps at all
    };
    for (const Case &c : cases) {
        rdp.setTextureImage(0, 2, 64, 0x100000);
        rdp.setTile(7, 0, 2, c.line, c.tmem, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadBlock(7, uint16_t(c.uls), 0, uint16_t(c.lrs), uint16_t(c.dxt));
        replayLast();
        std::array<uint8_t, 4096> expected = {};
        const uint32_t words = ((c.lrs - c.uls) >> 2) + 1;
        const uint32_t source = 0x100000 + c.uls * 2;
        for (uint32_t k = 0; k < words; k++) {
            const uint32_t line = uint32_t((uint64_t(k) * c.dxt) / 2048);
            const uint32_t word = (c.tmem * 8 + k * 8 + line * c.line * 8) & 0xFFF;
            for (uint32_t j = 0; j < 8; j++) {
                expected[(word + j) ^ ((line & 1) ? 4 : 0)] = it.rdram.data()[(source + k * 8 + j) ^ 3];
            }
        }
        EXPECT_EQ(rdp.TMEM, expected) << "tmem " << c.tmem << " dxt " << c.dxt << " uls " << c.uls;
    }
}

TEST_F(RDPLoads, LoadTLUTAndInvertedLoads) {
    DLR::RDP &rdp = it.rdp();
    rdp.setTextureImage(0, 2, 16, 0x100000);
    rdp.setTile(7, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0);
    rdp.loadTLUT(7, 0, 0, 15 << 2, 0);
    replayLast();
    for (uint32_t entry = 0; entry < 16; entry++) {
        for (uint32_t j = 0; j < 8; j++) {
            ASSERT_EQ(rdp.TMEM[2048 + entry * 8 + j], it.rdram.data()[(0x100000 + entry * 2 + (j & 1)) ^ 3]);
        }
    }
    EXPECT_EQ(std::count(rdp.TMEM.begin(), rdp.TMEM.begin() + 2048, 0), 2048);

    // lrs below uls: a TLUT is recorded but writes nothing; a tile load records nothing.
    rdp.loadTLUT(7, 40 << 2, 0, 2 << 2, 0);
    replayLast();
    EXPECT_EQ(std::count(rdp.TMEM.begin(), rdp.TMEM.end(), 0), 4096);
    const size_t recorded = it.data().loadOperations.size();
    rdp.loadTile(7, 40, 0, 20, 0);
    EXPECT_EQ(it.data().loadOperations.size(), recorded);
    EXPECT_EQ(rdp.tiles[7].uls, 40);
    EXPECT_EQ(rdp.tiles[7].lrs, 20);
}

TEST_F(RDPLoads, SourcesOutsideRDRAMReadAsZero) {
    DLR::RDP &rdp = it.rdp();
    rdp.setTextureImage(0, 2, 1024, it.rdram.size() - 64);
    rdp.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.loadTile(0, 0, 0, 31 << 2, 3 << 2);
    rdp.TMEM.fill(0xEE);
    rdp.replayLoadOperation(it.data().loadOperations.back());
    EXPECT_EQ(rdp.TMEM[0], it.rdram.data()[(it.rdram.size() - 64) ^ 3]);
    EXPECT_EQ(rdp.TMEM[64 + 1], 0);  // row 1 lies past the end
    uint64_t hash = 0;
    EXPECT_FALSE(rdp.findBackgroundReplacement(0, 0, 0, 1023 << 2, 200 << 2, 2, 0, 0, 0, hash));
    EXPECT_NE(hash, 0u);
}

TEST_F(RDPLoads, LoadsFromTheDrawnImageCloseThePairAndMessagesNeedDeveloperMode) {
    DLR::RDP &rdp = it.rdp();
    it.openPair(0x100000, 320);
    it.pair().drawColorRect = DLR::FixedRect(0, 0, 320 * 4, 10 * 4);  // rows 0..9 drawn
    const uint32_t firstPair = it.workload().fbPairCount;

    rdp.setTextureImage(0, 2, 320, 0x100000 + 640 * 20);  // row 20: elsewhere
    rdp.setTile(0, 0, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0);       // siz mismatch
    rdp.loadTile(0, 0, 0, 31 << 2, 3 << 2);
    EXPECT_FALSE(rdp.colorImage.changed);
    EXPECT_EQ(it.workload().fbPairSubmittedCount, 0u);
    EXPECT_TRUE(it.workload().validationMessages.empty());

    it.user.developerMode = true;
    rdp.setTextureImage(0, 2, 320, 0x100000 + 640 * 5);
    rdp.loadTile(0, 0, 0, 31 << 2, 3 << 2);
    EXPECT_EQ(it.workload().fbPairSubmittedCount, 1u);
    EXPECT_EQ(it.workload().fbPairs[firstPair - 1].endReason, 1u);
    ASSERT_EQ(it.workload().validationMessages.size(), 1u);
    EXPECT_EQ(it.workload().validationMessages[0].text,
              "Load Operation #1: RDP::loadTile called with texture image siz 2 and tile descriptor #0 with siz 1. "
              "Pixel size mismatch might not work correctly.");
    rdp.setTextureImage(0, 1, 16, 0x100000 + 640 * 100);
    rdp.loadTLUT(0, 0, 0, 15 << 2, 0);
    EXPECT_EQ(it.workload().validationMessages.size(), 3u);  // both TLUT messages
}

TEST_F(RDPLoads, FramebufferLoadsMakeOneTileCopyPerRegion) {
    DLR::RDP &rdp = it.rdp();
    DLR::Framebuffer &f = *it.tracker.getOrCreate(0x100000, 2, 320, 240);
    f.lastWriteTimestamp = 3;
    it.tracker.regionValid = true;
    it.tracker.regionAnswer.address = 0x100000;
    it.tracker.regionAnswer.right = 32;
    it.tracker.regionAnswer.bottom = 4;
    it.tracker.calls.clear();
    rdp.setTextureImage(0, 2, 320, 0x100000);
    rdp.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.loadTile(0, 0, 0, 31 << 2, 3 << 2);
    rdp.loadTile(0, 0, 0, 31 << 2, 3 << 2);
    const std::vector<std::string> expected = {
        "clearTMEMRange",  "findMostRecentOverlapping", "calculateTileCopyRegion", "insertTMEMRange",
        "findTileCopyId",  "makeCreateTileCopyOperation",
        "clearTMEMRange",  "findMostRecentOverlapping", "calculateTileCopyRegion", "insertTMEMRange"};
    EXPECT_EQ(it.tracker.names(), expected);
    EXPECT_EQ(it.tracker.calls[0], "clearTMEMRange 0 32 511");
    EXPECT_EQ(it.state.pendingOperations.size(), 1u);
    EXPECT_EQ(it.tracker.ranges.back()->tileCopyId, 1u);
    EXPECT_EQ(it.tracker.ranges.back()->region.right, 32u);

    // Without "Copy with GPU" the range is not recorded.
    it.emulator.copyWithGPU = false;
    it.tracker.calls.clear();
    rdp.loadTile(0, 0, 0, 31 << 2, 3 << 2);
    EXPECT_EQ(it.tracker.names(), (std::vector<std::string>{"clearTMEMRange", "findMostRecentOverlapping"}));
}

class RDPRectangles : public ::testing::Test {
protected:
    void SetUp() override { it.openPair(0x200000, 320); }
    const DLR::DrawCall &lastCall() {
        it.state.flush();
        const DLR::Projection &p = it.pair().projections[it.pair().projectionCount - 1];
        return p.drawCalls[p.drawCallCount - 1];
    }
    // The twelve texture coordinates of the last rectangle.
    const float *texcoords() { return &it.data().rdpTexcoords[it.data().rdpTexcoords.size() - 12]; }
    Interpreter it;
};

TEST_F(RDPRectangles, FillRectanglesInFillMode) {
    DLR::RDP &rdp = it.rdp();
    rdp.setOtherMode(0x00300000, 0);
    rdp.fillRect(0, 0, 319 * 4, 239 * 4);
    const DLR::DrawCall &call = lastCall();
    EXPECT_EQ(call.rect, DLR::FixedRect(0, 0, 1279, 959));
    EXPECT_EQ(call.rect.width(true, true), 320);
    EXPECT_EQ(call.rect.height(true, true), 240);
    EXPECT_EQ(call.triangleCount, 2u);
    EXPECT_EQ(it.pair().projections[0].type, DLR::ProjectionType::Rectangle);

    const size_t positions = it.data().rdpPositions.size();
    rdp.fillRect(10, 10, 5, 20);  // inverted: nothing
    rdp.setOtherMode(0, 0);
    rdp.fillRect(10, 10, 10, 20);  // empty in one-cycle mode
    EXPECT_EQ(it.data().rdpPositions.size(), positions);
}

TEST_F(RDPRectangles, TextureRectangleSteps) {
    DLR::RDP &rdp = it.rdp();
    struct Case {
        uint32_t otherModeH;
        int32_t uly;
        int16_t expectedStep;
        float expectedT0;
    } cases[] = {
        {0x00200000, 8, 1024, 2.0f},   // copy: dsdx 4096 steps four pixels
        {0x00000000, 9, 4096, 2.0f + float(1024 >> 5) / 32.0f},  // one-cycle, uly 2.25 pixels
        {0x00000000, 8, 4096, 2.0f},
        {0x00200000, 9, 1024, 2.0f},   // copy: uly truncated first
    };
    for (const Case &c : cases) {
        rdp.setOtherMode(c.otherModeH, 0);
        rdp.texRect(0, c.uly, 64 * 4, 64 * 4, 0, 0, 64, 4096, 1024, false);
        const float t0 = texcoords()[1];
        EXPECT_EQ(lastCall().rectStep[0], c.expectedStep);
        EXPECT_FLOAT_EQ(t0, c.expectedT0) << c.uly;
    }
    // Flip: the upper-right corner samples (s0, t1) and the lower-left (s1, t0).
    rdp.setOtherMode(0, 0);
    rdp.texRect(0, 0, 16 * 4, 8 * 4, 0, 0, 0, 1024, 1024, true);
    const float *tc = texcoords();
    EXPECT_EQ(tc[2], 0.0f);   // upper-right s0
    EXPECT_EQ(tc[3], 16.0f);  // t1 spans the width
    EXPECT_EQ(tc[4], 8.0f);   // lower-left s1 spans the height
    EXPECT_EQ(tc[5], 0.0f);
}

TEST_F(RDPRectangles, LowerRightSnapsToTheScissorWithinFourUnits) {
    DLR::RDP &rdp = it.rdp();
    rdp.setScissor(0, 0, 0, 1280, 960);
    rdp.fillRect(0, 0, 1276, 100);
    EXPECT_EQ(lastCall().rect.lrx, 1280);
    rdp.fillRect(0, 0, 1275, 100);
    EXPECT_EQ(lastCall().rect.lrx, 1275);
    it.enhancement.fixLRWithScissor = false;
    rdp.fillRect(0, 0, 1276, 100);
    EXPECT_EQ(lastCall().rect.lrx, 1276);
}

TEST_F(RDPRectangles, TwoRectanglesTwoCallsInOneProjectionAndVisibleTileBounds) {
    DLR::RDP &rdp = it.rdp();
    // A combiner reading TEXEL0 in two-cycle mode gives the call a tile.
    rdp.setCombine((uint64_t(0x1 << 28) << 32) | 0xFC000000ull | (1u << 20));
    rdp.setOtherMode(0x00100000, 0);
    rdp.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setScissor(0, 0, 0, 1280, 960);
    rdp.texRect(0, 0, 64, 64, 0, 0, 0, 1024, 1024, false);  // 16x16 pixels, inside
    ASSERT_EQ(it.state.drawCall.textureTileCount, 1u);
    const DLR::CallTile &tile = it.data().callTiles[it.state.drawCall.textureTileIndex];
    EXPECT_EQ(tile.maxS, 16);
    EXPECT_EQ(tile.maxT, 16);
    // 40 pixels wide from pixel 300, 20 of them inside the scissor; the unchanged state keeps
    // the call's tile, widened by the visible part only.
    rdp.texRect(1200, 0, 1360, 96, 0, 0, 0, 1024, 1024, false);
    EXPECT_EQ(tile.minS, 0);
    EXPECT_EQ(tile.maxS, 20);
    EXPECT_EQ(tile.maxT, 24);
    it.state.flush();
    ASSERT_EQ(it.pair().projectionCount, 1u);
    EXPECT_EQ(it.pair().projections[0].drawCallCount, 2u);
    EXPECT_EQ(it.pair().projections[0].drawCalls[1].rect, DLR::FixedRect(1200, 0, 1360, 96));
}

TEST_F(RDPRectangles, RDPTrianglesOpenATriangleProjection) {
    DLR::RDP &rdp = it.rdp();
    rdp.fillRect(0, 0, 40, 40);
    const float positions[12] = {10, 10, 0, 1, 50, 10, 0, 1, 10, 30.5f, 0, 1};
    const float texcoords[6] = {};
    const float colors[12] = {};
    rdp.drawTris(1, positions, texcoords, colors, 0, 0);
    rdp.drawTris(1, positions, texcoords, colors, 0, 0);
    it.state.flush();
    ASSERT_EQ(it.pair().projectionCount, 2u);
    EXPECT_EQ(it.pair().projections[1].type, DLR::ProjectionType::Triangle);
    EXPECT_EQ(it.pair().projections[1].drawCallCount, 1u);
    EXPECT_EQ(it.pair().projections[1].drawCalls[0].triangleCount, 2u);
    EXPECT_EQ(it.pair().drawColorRect.lry, 31 * 4);

    // A NaN position grows nothing; infinite ones saturate.
    it.pair().drawColorRect.reset();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float bad[12] = {nan, nan, 0, 1, inf, -inf, 0, 1, nan, 3, 0, 1};
    rdp.drawTris(1, bad, texcoords, colors, 0, 0);
    EXPECT_TRUE(it.pair().drawColorRect.isNull());
}

} // namespace
