// Draw-call creation: flushing, tile set-up, closing framebuffer pairs, call groups and light
// gathering.
#include <gtest/gtest.h>

#include <bit>

#include "support/gbi/interpreter_fixture.h"

namespace {

using dlr_test::Interpreter;

// The public SetCombine fields of one cycle: colour a, b, c, d and alpha a, b, c, d.
struct Cycle {
    // The defaults are all ones in each field's width (4, 4, 5 and 3 bits for colour, 3 for
    // alpha), which selects a zero input. A default cycle therefore reads no texel, and a test
    // sets only the field it is about.
    uint32_t a = 15, b = 15, c = 31, d = 7, aa = 7, ab = 7, ac = 7, ad = 7;
};
// Packs both cycles into the two SetCombine words, leaving the top byte of the first word clear
// for the command code that callers OR in. Values are shifted without masking, so one wider than
// its field would spill into its neighbour. For example, c0.a = 1 becomes 0x00100000 in out[0].
void encodeCombiner(const Cycle &c0, const Cycle &c1, uint32_t out[2]) {
    out[0] = (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c;
    out[1] = (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ac << 18) | (c0.d << 15) | (c0.ab << 12) |
             (c0.ad << 9) | (c1.d << 6) | (c1.ab << 3) | c1.ad;
}

// Each row pairs a combiner and cycle type with one texel index. One-cycle mode takes its inputs
// from the second cycle's fields, so readsT0 placed in c0 counts for nothing there. In two-cycle
// mode the second cycle sees the texels swapped: its TEXEL0 is texel 1 and its TEXEL1 is texel 0.
TEST(DrawCalls, CombinerTexelUse) {
    Cycle none;
    Cycle readsT0 = none;
    readsT0.a = 1;
    Cycle readsT1 = none;
    readsT1.b = 2;
    Cycle alphaOfT1 = none;
    // Input 9 of colour c is the alpha of TEXEL1, so a texel can be in use although no colour
    // input names it directly.
    alphaOfT1.c = 9;
    Cycle alphaT0 = none;
    alphaT0.ad = 1;
    struct Case {
        const char *name;
        Cycle c0, c1;
        uint32_t cycle;
        uint32_t texel;
        // Matters in the one-cycle rows: when false, a read of TEXEL1 is reported as texel 0,
        // since a single tile is sampled; when true, the texel is reported under the number the
        // combiner names.
        bool exact;
        bool used;
    } cases[] = {
        {"copy texel 0", none, none, 2, 0, false, true},
        {"copy texel 1", none, none, 2, 1, false, false},
        {"fill", readsT0, readsT0, 3, 0, false, false},
        {"one-cycle TEXEL1 as texel 0", none, readsT1, 0, 0, false, true},
        {"one-cycle never texel 1", none, readsT1, 0, 1, false, false},
        {"one-cycle exact TEXEL1", none, readsT1, 0, 1, true, true},
        {"one-cycle exact not TEXEL0", none, readsT1, 0, 0, true, false},
        {"one-cycle reads nothing", readsT0, none, 0, 0, false, false},
        {"two-cycle first reads TEXEL0", readsT0, none, 1, 0, false, true},
        {"two-cycle TEXEL1 alpha in c", alphaOfT1, none, 1, 1, false, true},
        {"two-cycle alpha TEXEL0", alphaT0, none, 1, 0, false, true},
        {"two-cycle second TEXEL0 is texel 1", none, readsT0, 1, 1, false, true},
        {"two-cycle second TEXEL1 is texel 0", none, readsT1, 1, 0, false, true},
        {"two-cycle second TEXEL0 not texel 0", none, readsT0, 1, 0, false, false},
        {"two-cycle second c 9 is texel 0", none, alphaOfT1, 1, 0, false, true},
    };
    for (const Case &c : cases) {
        uint32_t cc[2];
        encodeCombiner(c.c0, c.c1, cc);
        // The cycle type sits in bits 20 and 21 of the high mode word: 0 one-cycle, 1 two-cycle, 2
        // copy, 3 fill.
        const uint32_t om[2] = {0, c.cycle << 20};
        EXPECT_EQ(DLR::combinerUsesTexel(cc, om, c.texel, c.exact), c.used) << c.name;
    }
}

class DrawCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        it.openPair();
        it.setupScreen();
        it.putVertex(0x4000, -100, 100, 0);
        it.putVertex(0x4010, -100, -100, 0);
        it.putVertex(0x4020, 100, -100, 0);
        // The three vertices lie 16 bytes apart, so one load fills slots 0 to 2, the numbers
        // drawTriangleSlots takes. A test that changes state used while loading has to load them
        // again.
        it.rsp().loadVertices(0x4000, 3, 0);
    }
    uint32_t calls() { return it.pair().drawCallCount; }
    // Two-cycle, TEXEL0 in the first cycle: one tile.
    void textured() {
        Cycle t0;
        t0.a = 1;
        uint32_t cc[2];
        encodeCombiner(t0, Cycle(), cc);
        // setCombine takes the second command word in the upper half and the first, with its 0xFC
        // command byte, in the lower half.
        it.rdp().setCombine((uint64_t(cc[1]) << 32) | 0xFC000000u | cc[0]);
        // Bit 20 set gives cycle type 1, two-cycle, where the first cycle's TEXEL0 is texel 0.
        it.rdp().setOtherMode(0x00100000, 0);
    }
    Interpreter it;
};

TEST_F(DrawCallTest, StateChangesFlushOnceBeforeTheNextTriangle) {
    DLR::RSP &rsp = it.rsp();
    rsp.drawTriangleSlots(0, 1, 2);
    EXPECT_EQ(calls(), 0u);
    it.rdp().setEnvColor(0x10203040);
    it.rdp().setPrimColor(0, 0, 0xFF0000FF);
    // Changing state only marks it. The pending triangle stays uncounted until another triangle
    // arrives that needs the new state.
    EXPECT_EQ(calls(), 0u);
    rsp.drawTriangleSlots(0, 1, 2);
    // Two colours changed, but one call results: the first triangle is closed with the old colours
    // and the second starts a new call.
    EXPECT_EQ(calls(), 1u);
    rsp.drawTriangleSlots(0, 1, 2);
    EXPECT_EQ(calls(), 1u);
    it.state.flush();
    // The last two triangles share their state, so they stay in one pending call until this
    // explicit flush. Asserted because drawCalls[1] is read below.
    ASSERT_EQ(calls(), 2u);
    const DLR::Projection &p = it.pair().projections[it.pair().projectionCount - 1];
    EXPECT_EQ(p.drawCalls[1].triangleCount, 2u);
    // The colour is RGBA with red in the top byte: 0x10 is 16, hence 16/255.
    EXPECT_FLOAT_EQ(p.drawCalls[1].rdpParams.envColor.x, 16.0f / 255.0f);
    EXPECT_FLOAT_EQ(p.drawCalls[1].rdpParams.primColor.x, 1.0f);
    EXPECT_TRUE(p.drawCalls[1].changedAttributes.isChangedAny() == false);
    EXPECT_EQ(p.drawCalls[0].callIndex + 1, p.drawCalls[1].callIndex);
    // A change with no triangle since the last flush makes no call.
    it.rdp().setEnvColor(0);
    it.state.flush();
    EXPECT_EQ(calls(), 2u);
}

TEST_F(DrawCallTest, TileSetUpSamplersAndTMEMLimits) {
    DLR::RDP &rdp = it.rdp();
    textured();
    // The lower-right bounds are inclusive and in quarter texels, so 31 << 2 gives a 32-texel
    // tile. A non-zero mask limits the size to a power of two: in the third row masks is 4, so the
    // width is 16 although the bounds span 32, and the clamp on s gives way to sampler 0, as for
    // plain wrapping.
    struct Case {
        const char *name;
        uint8_t siz, cms, cmt, masks, maskt;
        uint16_t line, lrs, lrt;
        uint32_t sampler;
        uint8_t exceeds;
        uint16_t width, height;
    } cases[] = {
        {"wrap s mirror t", 2, 0, 1, 5, 5, 8, 31 << 2, 31 << 2, 2, 0, 32, 32},
        {"clamp both", 2, 2, 2, 0, 0, 8, 31 << 2, 31 << 2, 9, 0, 32, 32},
        {"clamped mask of another size", 2, 2, 0, 4, 5, 8, 31 << 2, 31 << 2, 0, 0, 16, 32},
        {"64x64 16-bit line 16", 2, 2, 2, 0, 0, 16, 63 << 2, 63 << 2, 9, 1, 64, 64},
    };
    for (const Case &c : cases) {
        // setTile takes the t settings before the s settings, the reverse of the order in Case.
        // Swapping them would go unnoticed in the rows where both axes are alike.
        rdp.setTile(0, 0, c.siz, c.line, 0, 0, c.cmt, c.cms, c.maskt, c.masks, 0, 0);
        rdp.setTileSize(0, 0, 0, c.lrs, c.lrt);
        it.rsp().setTexture(0, 0, 1, 0xFFFF, 0xFFFF);
        it.rsp().drawTriangleSlots(0, 1, 2);
        // This is the call still being built, so no flush is needed: its tiles are recorded as the
        // triangle is drawn. The same index addresses both callTiles and rdpTiles.
        const DLR::DrawCall &call = it.state.drawCall;
        ASSERT_EQ(call.textureTileCount, 1u) << c.name;
        const DLR::CallTile &tile = it.data().callTiles[call.textureTileIndex];
        const DLR::RDPTile &gpu = it.data().rdpTiles[call.textureTileIndex];
        EXPECT_EQ(tile.valid, 1) << c.name;
        EXPECT_EQ(gpu.nativeSampler, c.sampler) << c.name;
        // TMEM holds 4096 bytes. A line of 8 is 64 bytes, and 32 rows take 2048, which fits; a
        // line of 16 is 128 bytes, and 64 rows take 8192, which does not.
        EXPECT_EQ(tile.exceedsTMEM, c.exceeds) << c.name;
        EXPECT_EQ(tile.width, c.width) << c.name;
        EXPECT_EQ(tile.height, c.height) << c.name;
        // The line is counted in 64-bit words and the stride in bytes.
        EXPECT_EQ(gpu.stride, c.line * 8) << c.name;
        EXPECT_EQ(gpu.lrs, float(c.lrs >> 2)) << c.name << ": in texels";
        EXPECT_EQ(gpu.lrt, float(c.lrt >> 2)) << c.name;
    }
    // A tile that starts inside the loaded texels: its bounds in texels, fractions kept, so that the
    // raster shaders' tile-relative coordinate (texture coordinate minus the upper-left) is right.
    rdp.setTile(0, 0, 2, 8, 0, 0, 2, 2, 0, 0, 0, 0);
    // The low two bits are the fraction: (2 << 2) | 2 is 10 quarters, or 2.5, and (17 << 2) | 1 is
    // 69 quarters, or 17.25.
    rdp.setTileSize(0, 16 << 2, (2 << 2) | 2, 31 << 2, (17 << 2) | 1);
    it.rsp().drawTriangleSlots(0, 1, 2);
    {
        const DLR::RDPTile &gpu = it.data().rdpTiles[it.state.drawCall.textureTileIndex];
        EXPECT_EQ(gpu.uls, 16.0f);
        EXPECT_EQ(gpu.ult, 2.5f);
        EXPECT_EQ(gpu.lrs, 31.0f);
        EXPECT_EQ(gpu.lrt, 17.25f);
    }
    // A tile with line 0 stays invalid and its GPU record untouched.
    rdp.setTile(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    it.rsp().drawTriangleSlots(0, 1, 2);
    const DLR::CallTile &tile = it.data().callTiles[it.state.drawCall.textureTileIndex];
    EXPECT_EQ(tile.valid, 0);
    EXPECT_EQ(it.data().rdpTiles[it.state.drawCall.textureTileIndex].stride, 0);

    // A one-cycle combiner reading only TEXEL1 gives one tile, from the texture tile.
    Cycle t1;
    // Set in the cycle passed second below, because that is the one a one-cycle combiner reads.
    t1.b = 2;
    uint32_t cc[2];
    encodeCombiner(Cycle(), t1, cc);
    rdp.setCombine((uint64_t(cc[1]) << 32) | 0xFC000000u | cc[0]);
    rdp.setOtherMode(0, 0);
    rdp.setTile(3, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    it.rsp().setTexture(3, 0, 1, 0xFFFF, 0xFFFF);
    it.rsp().drawTriangleSlots(0, 1, 2);
    EXPECT_EQ(it.state.drawCall.textureTileCount, 1u);
    EXPECT_EQ(it.data().callTiles[it.state.drawCall.textureTileIndex].tile.line, 8);
}

TEST_F(DrawCallTest, TileCopiesAndLoadOperationRanges) {
    DLR::RDP &rdp = it.rdp();
    textured();
    rdp.setTextureImage(0, 2, 32, 0x100000);
    rdp.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.loadTile(0, 0, 0, 31 << 2, 31 << 2);
    rdp.loadTile(0, 0, 0, 31 << 2, 31 << 2);
    // The tracker hands this answer back when the draw looks for a tile copy, so it has to be
    // filled in before the triangle.
    it.tracker.matchAnswer.tileCopyId = 7;
    it.tracker.matchAnswer.width = 32;
    it.tracker.matchAnswer.height = 32;
    it.tracker.matchAnswer.syncRequired = true;
    rdp.setTileSize(0, 0, 0, 31 << 2, 31 << 2);
    it.rsp().drawTriangleSlots(0, 1, 2);
    const DLR::DrawCall &call = it.state.drawCall;
    EXPECT_EQ(call.loadOperationStart, 0u);
    // Both loads count, although they are identical: the range covers the operations issued since
    // the last call, not the distinct ones.
    EXPECT_EQ(call.loadOperationCount, 2u);
    const DLR::CallTile &tile = it.data().callTiles[call.textureTileIndex];
    EXPECT_EQ(tile.fromTileCopy, 1);
    // textureReference has two meanings, told apart by fromTileCopy: the tile copy's id here, and
    // the replacement hash further down, where no copy is used.
    EXPECT_EQ(tile.textureReference, 7u);
    EXPECT_EQ(tile.framebufferRangeStale, 1);
    EXPECT_EQ(it.data().rdpTiles[call.textureTileIndex].nativeSampler, 0u);
    EXPECT_EQ(it.tracker.calls.back(), "findTileCopyForTile 0 256 32 2 0 1 0");

    // Without "Copy with GPU" the tile keeps TMEM, takes the replacement hash, and a stale
    // range makes the pair wait for its sync.
    it.emulator.copyWithGPU = false;
    rdp.setTileReplacementHash(0, 0xABCD);
    it.rsp().drawTriangleSlots(0, 1, 2);
    const DLR::CallTile &again = it.data().callTiles[it.state.drawCall.textureTileIndex];
    EXPECT_EQ(again.fromTileCopy, 0);
    EXPECT_EQ(again.textureReference, 0xABCDu);
    EXPECT_TRUE(it.pair().syncRequired);
    // The two loads belong to the earlier call. Nothing was loaded since, so this call's range is
    // empty.
    EXPECT_EQ(it.state.drawCall.loadOperationCount, 0u);
}

TEST_F(DrawCallTest, ClosingPairsTalksToTheFramebufferManagerInOrder) {
    it.rdp().setOtherMode(0, 0x30);  // depth compare and update
    it.rsp().setOtherMode(0, 0x30);
    it.rsp().drawTriangleSlots(2, 1, 0);
    it.state.flush();
    // Drops what drawing and flushing recorded, so that the list below holds only the calls made
    // by closing the pair.
    it.tracker.calls.clear();
    it.state.submitFramebufferPair(3);
    // The colour framebuffer is fetched before the depth one, and both exist before the write
    // timestamp is taken and overlapping framebuffers are marked. The index checks below rely on
    // this order.
    ASSERT_EQ(it.tracker.names(),
              (std::vector<std::string>{"getOrCreate", "getOrCreate", "nextWriteTimestamp", "markOverlappingOverwritten",
                                        "markOverlappingOverwritten"}));
    EXPECT_EQ(it.tracker.calls[0], "getOrCreate 2097152 2 320 220");
    EXPECT_EQ(it.tracker.calls[1], "getOrCreate 3145728 2 320 220");
    EXPECT_EQ(it.workload().fbPairs[0].endReason, 3u);
    EXPECT_EQ(it.tracker.framebuffers[0]->lastWriteFmt, 0);
    EXPECT_EQ(it.tracker.framebuffers[1]->lastWriteFmt, 5);
    // 320 pixels of 2 bytes are 640 bytes a row, over the 220 rows requested.
    EXPECT_EQ(it.tracker.framebuffers[0]->writtenBytes, 640u * 220u);
    EXPECT_TRUE(it.rdp().colorImage.changed);
    it.tracker.calls.clear();
    // The pair is already closed, so a second submit must neither reach the tracker nor replace
    // the first end reason.
    it.state.submitFramebufferPair(4);
    EXPECT_TRUE(it.tracker.calls.empty());
    EXPECT_EQ(it.workload().fbPairs[0].endReason, 3u);

    // A framebuffer that changed size makes the next pair sync.
    it.rsp().drawTriangleSlots(2, 1, 0);
    it.state.flush();
    // Set after the flush but before the submit, since closing the pair is when the size change is
    // noticed.
    it.tracker.framebuffers[0]->widthChanged = true;
    it.tracker.calls.clear();
    it.state.submitFramebufferPair(3);
    EXPECT_TRUE(it.workload().fbPairs[1].syncRequired);
    EXPECT_EQ(it.tracker.calls.back(), "clearPendingSync");
}

TEST_F(DrawCallTest, APairDrawnAboveRowZeroCoversNoRows) {
    DLR::FramebufferPair &p = it.pair();
    // In quarter pixels, the lower edge -8 is row -2, which must become a height of 0 and not a
    // negative one; the right edge 100 is pixel 25.
    p.drawColorRect = DLR::FixedRect(-400, -400, 100, -8);
    it.tracker.calls.clear();
    it.state.submitFramebufferPair(3);
    ASSERT_FALSE(it.tracker.calls.empty());
    // No rows; one row or less also narrows the width to the rectangle's right edge.
    EXPECT_EQ(it.tracker.calls[0], "getOrCreate 2097152 2 25 0");
}

TEST_F(DrawCallTest, FullSyncClosesThePairAndHandsTheWorkloadOver) {
    it.rsp().drawTriangleSlots(2, 1, 0);
    // Taken before the sync, because afterwards it.workload() refers to a different workload.
    DLR::Workload &w = it.workload();
    it.state.fullSync();
    EXPECT_EQ(w.fbPairs[0].endReason, 5u);
    // The triangle was never flushed by the test, so the full sync has to flush it before closing
    // the pair.
    EXPECT_EQ(w.fbPairs[0].drawCallCount, 1);
    EXPECT_NE(&it.workload(), &w);
    // The next frame's first vertices send the projection and world transform again.
    it.openPair();
    it.rsp().loadVertices(0x4000, 3, 0);
    EXPECT_EQ(it.data().viewTransforms.size(), 2u);
    // Index 0 is the workload's own transform, so a size of 2 means exactly one was sent.
    EXPECT_EQ(it.data().worldTransforms.size(), 2u);
    EXPECT_EQ(it.pair().projectionCount, 1u);
}

TEST_F(DrawCallTest, CallGroupsCoverTheirCalls) {
    it.state.beginCallGroup(0x55);
    it.rdp().fillRect(0, 0, 40, 40);
    it.rdp().fillRect(0, 0, 80, 40);
    it.state.endCallGroup();
    // Nothing flushes between the rectangles or before the group ends, so closing the group has to
    // account for both calls itself.
    ASSERT_EQ(it.workload().callGroups.size(), 1u);
    const DLR::CallGroupRecord &g = it.workload().callGroups[0];
    EXPECT_EQ(g.callCount, 2u);
    EXPECT_EQ(g.textureHash, 0x55u);
    EXPECT_EQ(g.pairIndex, 0u);
    // The rectangles get a projection of their own, after the one at index 0; callIndex then
    // counts from 0 within it.
    EXPECT_EQ(g.projectionIndex, 1u);
    EXPECT_EQ(g.callIndex, 0u);
    it.state.beginCallGroup(0x66);
    it.state.endCallGroup();
    EXPECT_EQ(it.workload().callGroups.size(), 1u);  // a group without calls is not kept
}

void putLight(Interpreter &it, uint32_t address, uint8_t r, uint8_t g, uint8_t b, uint8_t kc, int8_t x, int8_t y,
              int8_t z) {
    // The colour is stored twice, with kc in the fourth byte, and the direction follows as signed
    // bytes: -127 is written as 0x81, and 127 stands for 1.0.
    const uint8_t bytes[16] = {r, g, b, kc, r, g, b, 0, uint8_t(x), uint8_t(y), uint8_t(z), 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 16; i++) {
        it.rdram.putByte(address + i, bytes[i]);
    }
}

TEST(LightGathering, MergesByDirectionAndPicksTheHeaviest) {
    Interpreter it;
    putLight(it, 0x7000, 255, 0, 0, 0, 127, 0, 0);
    putLight(it, 0x7010, 0, 0, 255, 0, 127, 0, 0);
    putLight(it, 0x7020, 0, 0, 0, 0, 0, 127, 0);
    putLight(it, 0x7030, 255, 255, 255, 5, 0, 0, 127);
    for (uint32_t i = 0; i < 4; i++) {
        it.rsp().setLight(i, 0x7000 + 16 * i);
    }
    DLR::LightGathering g;
    g.addDirectionalLight(&it.state, 0, false);
    g.addDirectionalLight(&it.state, 1, false);
    g.addDirectionalLight(&it.state, 2, false);
    g.addDirectionalLight(&it.state, 3, true);  // a point light: skipped
    g.addAmbientLight(&it.state, 0);
    // Red and blue share the direction +x and merge into one entry, black has its own, and the
    // point light adds none.
    ASSERT_EQ(g.directionalLights.size(), 2u);
    // Red and blue each weigh 1.0, and merging adds the weights. The black light is kept, but with
    // weight 0.
    EXPECT_EQ(g.directionalLights[0].weight, 2.0f);
    EXPECT_EQ(g.directionalLights[1].weight, 0.0f);
    EXPECT_EQ(g.ambientCount, 1);
    EXPECT_EQ(g.ambientSum.x, 1.0f);
    const DLR::SceneLight light = g.dominantLight(2.0f, 100.0f);
    EXPECT_FLOAT_EQ(light.diffuseColor.x, 1.0f);  // (red + blue) / 2 x 2
    EXPECT_FLOAT_EQ(light.diffuseColor.z, 1.0f);
    EXPECT_FLOAT_EQ(light.specularColor.x, 0.5f);
    // The position is the direction (1, 0, 0) times the distance 100 passed as the second
    // argument.
    EXPECT_FLOAT_EQ(light.position.x, 100.0f);
    EXPECT_FLOAT_EQ(light.pointRadius, 1.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(light.attenuationRadius), 0x51BA43B7u);
    EXPECT_EQ(light.groupBits, 1u);

    // Only a black light: the default light.
    DLR::LightGathering black;
    black.addDirectionalLight(&it.state, 2, false);
    const DLR::SceneLight fallback = black.dominantLight(1.0f, 10.0f);
    // The black light points along y only, so an x of 0.5 can come only from the default light.
    EXPECT_FLOAT_EQ(fallback.direction.x, 0.5f);
    EXPECT_FLOAT_EQ(fallback.direction.y, 1.0f);
    EXPECT_FLOAT_EQ(fallback.diffuseColor.y, 0.7f);

    // Equal weights: the first wins.
    DLR::LightGathering tie;
    tie.addDirectionalLight(&it.state, 2, false);
    tie.addDirectionalLight(&it.state, 0, false);
    tie.addDirectionalLight(&it.state, 3, false);
    putLight(it, 0x7040, 255, 0, 0, 0, 0, 0, -127);
    it.rsp().setLight(4, 0x7040);
    tie.addDirectionalLight(&it.state, 4, false);
    // A z of 1 identifies light 3, the white one: light 4 points to -z, and lights 0 and 2 have no
    // z part.
    EXPECT_FLOAT_EQ(tie.dominantLight(1.0f, 1.0f).direction.z, 1.0f);
}

TEST_F(DrawCallTest, FlushGathersTheLightsOfLitCalls) {
    putLight(it, 0x7000, 255, 255, 255, 0, 0, 127, 0);
    putLight(it, 0x7010, 64, 64, 64, 0, 0, 0, 0);
    it.rsp().setLight(0, 0x7000);
    it.rsp().setLight(1, 0x7010);
    // The count covers directional lights only; the ambient light is the one right after them,
    // here light 1.
    it.rsp().setLightCount(1);
    it.rsp().setGeometryMode(0x00020000);
    // The load in SetUp came before the lights and the lighting mode were set, so the vertices are
    // loaded again with both in place.
    it.rsp().loadVertices(0x4000, 3, 0);
    it.rsp().drawTriangleSlots(2, 1, 0);
    it.state.flush();
    const DLR::LightGathering &g = it.pair().projections[it.pair().projectionCount - 1].lightGathering;
    ASSERT_EQ(g.directionalLights.size(), 1u);
    EXPECT_EQ(g.directionalLights[0].direction.y, 1.0f);
    EXPECT_EQ(g.ambientCount, 1);
    EXPECT_FLOAT_EQ(g.ambientSum.x, 64.0f / 255.0f);
}

} // namespace
