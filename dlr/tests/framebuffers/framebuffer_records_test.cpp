// The framebuffer records, snapshots and the manager's bookkeeping that needs no GPU: address
// ranges, heights, TMEM ranges, overlap search, tile-copy regions, tile-copy ids and matches,
// RAM hashing bounded by RDRAM's end, the byte swap, and the render targets' size arithmetic.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstring>
#include <random>

#include "dlr/render/framebuffer_change.h"
#include "dlr/render/framebuffer_manager.h"
#include "dlr/render/render_target.h"

namespace DLR {
namespace {

std::vector<std::pair<uint32_t, uint32_t>> rangesOf(const FramebufferManager &m) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TMEMFramebufferRange &r : m.tmemRanges) {
        out.emplace_back(r.start, r.end);
    }
    return out;
}

TEST(FramebufferRecordTest, RangesRowBytesAndDitherPattern) {
    Framebuffer f;
    f.addressStart = 0x1000;
    f.addressEnd = 0x2000;
    EXPECT_FALSE(f.overlaps(0x800, 0x1000));  // ends where the framebuffer starts
    EXPECT_TRUE(f.overlaps(0x800, 0x1001));
    EXPECT_FALSE(f.overlaps(0x2000, 0x2100));
    EXPECT_TRUE(f.contains(0x1800, 0x2000));  // ending exactly at the end
    EXPECT_FALSE(f.contains(0x1800, 0x2001));
    f.siz = 0;
    EXPECT_EQ(f.imageRowBytes(7), 3u);  // 4-bit rows round down to whole bytes
    f.siz = 2;
    EXPECT_EQ(f.imageRowBytes(320), 640u);
    f.siz = 3;
    EXPECT_EQ(f.imageRowBytes(320), 1280u);
    EXPECT_EQ(f.dominantDitherPattern(), 0u);
    const int32_t counts[4] = {2, 5, 5, 1};
    f.addDitherCounts(counts);
    EXPECT_EQ(f.dominantDitherPattern(), 1u);  // the first of a tie
}

TEST(FramebufferRecordTest, SnapshotsAreFoundByKeyAndAddress) {
    RDRAMSnapshotStore store;
    const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    store.store(3, 0x100, a, 4);
    store.store(5, 0x100, b, 4);
    store.store(4, 0x200, nullptr, 0);  // a zero-size snapshot is still indexed
    EXPECT_EQ(store.index.size(), 3u);
    EXPECT_EQ(store.usedBytes, 8u);
    EXPECT_EQ(store.bytes.size(), 12u);  // grown by half again
    ASSERT_NE(store.find(4, 0x100), nullptr);
    EXPECT_EQ(store.data(*store.find(4, 0x100))[0], 1);
    EXPECT_EQ(store.data(*store.find(5, 0x100))[0], 5);
    EXPECT_EQ(store.find(2, 0x100), nullptr);
    EXPECT_EQ(store.find(9, 0x104), nullptr);  // exact addresses only
    ASSERT_NE(store.find(4, 0x200), nullptr);
    store.clear();
    EXPECT_EQ(store.find(9, 0x100), nullptr);
    EXPECT_EQ(store.bytes.size(), 12u);
}

TEST(FramebufferRecordTest, ByteSwapMatchesWordByWordReversal) {
    std::mt19937 random(4);
    for (size_t words : {0u, 1u, 7u, 8u, 9u, 33u, 100u}) {
        std::vector<uint8_t> source(words * 4 + 64);
        for (uint8_t &b : source) {
            b = uint8_t(random());
        }
        std::vector<uint8_t> expected(source);
        for (size_t i = 0; i < words; i++) {
            for (size_t j = 0; j < 4; j++) {
                expected[i * 4 + j] = source[i * 4 + 3 - j];
            }
        }
        std::vector<uint8_t> out(source.size(), 0);
        byteSwapWords(out.data(), source.data(), words);
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + long(words * 4), out.begin())) << words;
        // In place, and with buffers overlapping within 32 bytes.
        std::vector<uint8_t> inPlace(source);
        byteSwapWords(inPlace.data(), inPlace.data(), words);
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + long(words * 4), inPlace.begin())) << words;
        std::vector<uint8_t> shifted(source.size() + 16, 0);
        std::memcpy(shifted.data() + 16, source.data(), source.size());
        byteSwapWords(shifted.data() + 4, shifted.data() + 16, words);
        std::vector<uint8_t> reference(source.size() + 16, 0);
        std::memcpy(reference.data() + 16, source.data(), source.size());
        for (size_t i = 0; i < words; i++) {  // word by word, front to back
            uint32_t w;
            std::memcpy(&w, reference.data() + 16 + i * 4, 4);
            w = __builtin_bswap32(w);
            std::memcpy(reference.data() + 4 + i * 4, &w, 4);
        }
        EXPECT_EQ(shifted, reference) << words;
    }
}

TEST(FramebufferManagerTest, HeightsGrowWithinAFrameAndResetOnNewWidthOrSize) {
    FramebufferManager m;
    Framebuffer *f = m.getOrCreate(0x100000, 2, 320, 100);
    EXPECT_TRUE(f->widthChanged);
    m.getOrCreate(0x100000, 2, 320, 80);
    EXPECT_FALSE(f->widthChanged);
    EXPECT_EQ(f->height, 100u);
    EXPECT_EQ(f->addressEnd, 0x100000u + 640 * 100);
    m.getOrCreate(0x100000, 2, 160, 80);
    EXPECT_TRUE(f->widthChanged);
    EXPECT_EQ(f->height, 80u);
    m.getOrCreate(0x100000, 3, 160, 40);
    EXPECT_TRUE(f->sizChanged);
    EXPECT_EQ(f->height, 40u);
    m.resetTracking();
    m.getOrCreate(0x100000, 3, 160, 20);
    EXPECT_EQ(f->height, 20u);  // the frame's maximum starts again
    EXPECT_EQ(m.find(0x100000), f);
    EXPECT_EQ(m.find(0x100002), nullptr);
    m.eraseFramebuffers({0x100000, 0x5000});
    EXPECT_EQ(m.find(0x100000), nullptr);
}

TEST(FramebufferManagerTest, TMEMRangesSplitAtTheMask) {
    struct Case {
        uint32_t start, size, mask;
        bool upper;
        std::vector<std::pair<uint32_t, uint32_t>> expected;
    };
    const Case cases[] = {
        {400, 300, 511, false, {{400, 512}, {0, 188}}},
        {200, 100, 255, false, {{200, 256}, {0, 44}}},
        {200, 100, 255, true, {{200, 256}, {0, 44}, {456, 512}, {256, 300}}},
        {10, 20, 511, false, {{10, 30}}},
        {10, 0, 511, false, {}},
    };
    for (const Case &c : cases) {
        FramebufferManager m;
        std::vector<TMEMFramebufferRange *> added;
        m.insertTMEMRange(0x2000, c.start, c.size, c.mask, c.upper, true, &added);
        EXPECT_EQ(rangesOf(m), c.expected) << c.start << " " << c.size;
        ASSERT_EQ(added.size(), c.expected.size());
        for (TMEMFramebufferRange *r : added) {
            EXPECT_EQ(r->region.address, 0x2000u);
            EXPECT_TRUE(r->pendingSync);
        }
    }
}

TEST(FramebufferManagerTest, ClearingTMEMCutsSplitsAndRemovesRanges) {
    FramebufferManager m;
    m.insertTMEMRange(0x2000, 0, 100, 511, false, false, nullptr);    // [0, 100)
    m.insertTMEMRange(0x3000, 200, 100, 511, false, false, nullptr);  // [200, 300)
    m.insertTMEMRange(0x4000, 400, 50, 511, false, false, nullptr);   // [400, 450)
    for (TMEMFramebufferRange &r : m.tmemRanges) {
        r.tileCopyId = r.start + 1;
        r.region.right = 8;
        r.region.bottom = 8;
    }
    m.clearTMEMRange(40, 20, 511);    // splits [0, 100) into [0, 40) and [60, 100)
    m.clearTMEMRange(250, 200, 511);  // cuts [200, 300) to [200, 250), removes [400, 450)
    EXPECT_EQ(rangesOf(m), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 40}, {200, 250}, {60, 100}}));
    for (const TMEMFramebufferRange &r : m.tmemRanges) {
        EXPECT_EQ(r.region.right, 0u);  // cut ranges lose their region
    }
    EXPECT_EQ(m.tmemRanges.back().tileCopyId, 1u);  // the split-off tail keeps the copy id
    m.clearTMEMRange(480, 100, 511);                // wraps: [480, 512) and [0, 68)
    EXPECT_EQ(rangesOf(m), (std::vector<std::pair<uint32_t, uint32_t>>{{200, 250}, {68, 100}}));
}

TEST(FramebufferManagerTest, OverlapSearchPrefersTheLaterWrite) {
    FramebufferManager m;
    Framebuffer *older = m.getOrCreate(0x1000, 2, 320, 240);
    Framebuffer *newer = m.getOrCreate(0x20000, 2, 32, 8);
    older->lastWriteTimestamp = m.nextWriteTimestamp();
    newer->lastWriteTimestamp = m.nextWriteTimestamp();
    EXPECT_EQ(older->lastWriteTimestamp, 1u);
    // The older one covers the whole range, the newer one only its end.
    EXPECT_EQ(m.findMostRecentOverlapping(0x1F000, 0x20010), newer);
    EXPECT_EQ(m.findMostRecentOverlapping(0x1000, 0x1002), older);
    EXPECT_EQ(m.findMostRecentOverlapping(0x0, 0x1000), nullptr);
    m.markOverlappingOverwritten(*newer, 0x20000, 0x20010);
    EXPECT_TRUE(older->overwritten);
    EXPECT_FALSE(newer->overwritten);
}

TEST(FramebufferManagerTest, TileCopyRegions) {
    FramebufferManager m;
    Framebuffer &f = *m.getOrCreate(0x10000, 2, 64, 32);  // 128-byte rows
    f.lastWriteFmt = 0;
    TileCopyRegion region;
    // Two rows starting mid-row: no region without a row count.
    EXPECT_FALSE(m.calculateTileCopyRegion(f, 0x10000 + 128 * 3 + 16, 0x10000 + 128 * 5 + 16, 0, 0, region));
    ASSERT_TRUE(m.calculateTileCopyRegion(f, 0x10000 + 128 * 3 + 16, 0x10000 + 128 * 5 + 16, 16, 2, region));
    EXPECT_EQ(region.left, 8u);
    EXPECT_EQ(region.top, 3u);
    EXPECT_EQ(region.right, 24u);
    EXPECT_EQ(region.bottom, 5u);
    EXPECT_EQ(region.lineWidth, 16u);
    // Whole rows from a start before the framebuffer move forward by rows.
    ASSERT_TRUE(m.calculateTileCopyRegion(f, 0x10000 - 128 * 2, 0x10000 + 128 * 4, 0, 0, region));
    EXPECT_EQ(region.top, 0u);
    EXPECT_EQ(region.bottom, 4u);
    EXPECT_EQ(region.right, 64u);
    // Odd byte offsets of 16-bit pixels, ranges past the end, and 4-bit framebuffers fail.
    EXPECT_FALSE(m.calculateTileCopyRegion(f, 0x10001, 0x10100, 0, 0, region));
    EXPECT_FALSE(m.calculateTileCopyRegion(f, f.addressEnd, f.addressEnd + 64, 0, 0, region));
    Framebuffer &nibbles = *m.getOrCreate(0x40000, 0, 64, 32);
    EXPECT_FALSE(m.calculateTileCopyRegion(nibbles, 0x40000, 0x40100, 0, 0, region));
}

TEST(FramebufferManagerTest, TileCopyIdsAreNotHandedOutTwiceInAFrame) {
    FramebufferManager m;
    const uint64_t a = m.findTileCopyId(64, 32);
    m.findTileCopy(a)->allocWidth = 64;  // as the operation's setup sizes it
    m.findTileCopy(a)->allocHeight = 32;
    const uint64_t b = m.findTileCopyId(60, 20);
    EXPECT_NE(a, b);
    m.resetFrame();
    EXPECT_EQ(m.findTileCopyId(50, 30), a);  // same 64 x 32 allocation
    EXPECT_EQ(m.findTileCopy(a)->width, 50u);
}

TEST(FramebufferManagerTest, TileMatchesAndReinterpretation) {
    FramebufferManager m;
    std::vector<TMEMFramebufferRange *> added;
    m.insertTMEMRange(0x10000, 0, 128, 511, false, false, &added);
    TileCopyRegion region;
    region.address = 0x10000;
    region.siz = 2;
    region.fmt = 0;
    region.right = 64;
    region.bottom = 16;
    region.lineWidth = 64;
    added[0]->region = region;
    added[0]->tileCopyId = 7;
    TileCopyMatch same = m.findTileCopyForTile(0, 128, 64, 2, 0, false, 0);
    EXPECT_EQ(same.tileCopyId, 7u);
    EXPECT_FALSE(same.reinterpret);
    EXPECT_EQ(same.width, 64u);
    EXPECT_EQ(same.height, 16u);
    // RGBA16 read as depth words is the same data; as IA16 it is reinterpreted.
    EXPECT_FALSE(m.findTileCopyForTile(0, 128, 64, 2, 5, false, 0).reinterpret);
    EXPECT_TRUE(m.findTileCopyForTile(0, 128, 64, 2, 3, false, 0).reinterpret);
    // The same bytes as 8-bit texels: twice the line width.
    TileCopyMatch asBytes = m.findTileCopyForTile(0, 128, 128, 1, 4, false, 0);
    EXPECT_EQ(asBytes.tileCopyId, 7u);
    EXPECT_TRUE(asBytes.reinterpret);
    EXPECT_EQ(asBytes.width, 128u);
    EXPECT_EQ(m.findTileCopyForTile(0, 128, 100, 1, 4, false, 0).tileCopyId, 0u);
    // An RGBA32 tile needs the upper half recorded too.
    EXPECT_EQ(m.findTileCopyForTile(0, 64, 32, 3, 0, false, 0).tileCopyId, 0u);
    // A pending sync range in the palette area is reported for a CI tile.
    m.insertTMEMRange(0x10000, 300, 16, 511, false, true, nullptr);
    EXPECT_TRUE(m.findTileCopyForTile(200, 210, 8, 1, 2, true, 0).syncRequired);
    EXPECT_FALSE(m.findTileCopyForTile(200, 210, 8, 1, 2, false, 0).syncRequired);
    m.clearPendingSync();
    EXPECT_FALSE(m.findTileCopyForTile(200, 210, 8, 1, 2, true, 0).syncRequired);
}

TEST(FramebufferManagerTest, RAMChecksSeeCPUWritesAndStopAtRDRAMsEnd) {
    std::vector<uint8_t> rdram(0x10000, 0x11);
    FramebufferManager m;
    Framebuffer &inside = *m.getOrCreate(0x1000, 2, 32, 8);
    inside.writtenBytes = 64 * 8;
    // A framebuffer running past the end of RDRAM: only its bytes inside are hashed.
    Framebuffer &edge = *m.getOrCreate(0xF000, 2, 320, 240);
    edge.writtenBytes = 640 * 240;
    Framebuffer &outside = *m.getOrCreate(0x20000, 2, 320, 240);
    outside.writtenBytes = 640 * 240;
    m.hashTracking(rdram.data(), uint32_t(rdram.size()));
    EXPECT_EQ(edge.ramHash, XXH3_64bits(rdram.data() + 0xF000, 0x1000));
    std::vector<Framebuffer *> changed;
    m.checkRAM(rdram.data(), uint32_t(rdram.size()), changed, true);
    EXPECT_TRUE(changed.empty());
    rdram[0x1000 + 100] = 0x22;
    rdram[0xFFFF] = 0x22;
    m.checkRAM(rdram.data(), uint32_t(rdram.size()), changed, true);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_TRUE((changed[0] == &inside && changed[1] == &edge) || (changed[0] == &edge && changed[1] == &inside));
    m.checkRAM(rdram.data(), uint32_t(rdram.size()), changed, false);
    EXPECT_TRUE(changed.empty());  // the hashes were updated
    RDRAMSnapshotStore snapshots;
    m.snapshotFramebuffers(snapshots, rdram.data(), uint32_t(rdram.size()), 2);
    ASSERT_NE(snapshots.find(2, 0xF000), nullptr);
    EXPECT_EQ(snapshots.find(2, 0xF000)->size, 0x1000u);
    EXPECT_EQ(snapshots.find(2, 0x20000)->size, 0u);
    EXPECT_EQ(snapshots.data(*snapshots.find(2, 0x1000))[100], 0x22);
}

TEST(RenderTargetSizeTest, ScaledSizesAndAdjustedScales) {
    struct Case {
        uint32_t width, height;
        float2 scale;
        uint32_t outWidth, outHeight;
        int32_t misalign;
    };
    const Case cases[] = {
        {320, 240, {2.5f, 2.0f}, 800, 480, 0},
        {100, 100, {3.5f, 3.0f}, 350, 300, 2},  // d = 25, g = 3
        {320, 240, {1.0f, 1.0f}, 320, 240, 0},
        {1, 1, {0.25f, 0.25f}, 1, 1, 0},
        {20000, 10, {1.0f, 1.0f}, 16384, 10, 0},
    };
    for (const Case &c : cases) {
        const RenderTarget::ScaledSize size = RenderTarget::computeScaledSize(c.width, c.height, c.scale);
        EXPECT_EQ(size.width, c.outWidth) << c.width;
        EXPECT_EQ(size.height, c.outHeight) << c.width;
        EXPECT_EQ(size.misalignX, c.misalign) << c.width;
    }
    EXPECT_EQ(RenderTarget::adjustResolutionScale(320, {1.5f, 2.0f}), (float2{1.5f, 2.0f}));
    const float2 adjusted = RenderTarget::adjustResolutionScale(320, {1.503f, 2.0f});
    EXPECT_FLOAT_EQ(adjusted.x, 482.0f / 320.0f);
    EXPECT_FLOAT_EQ(adjusted.y, 2.0f);
}

// The interpreter sizes targets without a render worker when it runs without a GPU: nothing is
// created or recorded, and the target keeps no size, so a later worker still sets it up.
TEST(RenderTargetSizeTest, SizingWithoutAWorkerCreatesNothing) {
    for (uint32_t usage : {1u, 2u}) {
        RenderTarget target(0x100000, usage, Multisampling(), false);
        EXPECT_FALSE(target.resize(nullptr, 320, 240)) << usage;
        target.setupDummy(nullptr);
        target.clearColor(nullptr);
        target.clearDepth(nullptr);
        EXPECT_TRUE(target.isEmpty());
        EXPECT_EQ(target.width, 0u);
        EXPECT_EQ(target.getFramebuffer(nullptr), nullptr);
    }
}

TEST(FramebufferChangePoolTest, SizesRoundUpToMultiplesOf32AndZeroIsNotEmpty) {
    // Worked by hand: the next multiple of 32 at or above the size; 0 still gets one block.
    const std::pair<uint32_t, uint32_t> sizes[] = {{0, 32},    {1, 32},    {31, 32},   {32, 32},   {33, 64},
                                                   {63, 64},   {64, 64},   {65, 96},   {240, 256}, {320, 320},
                                                   {321, 352}, {640, 640}, {4095, 4096}, {4097, 4128}};
    for (const auto &[size, rounded] : sizes) {
        EXPECT_EQ(FramebufferChangePool::roundSize(size), rounded) << size;
    }
}

TEST(RenderTargetKeyTest, EmptyKeysAndDistinctHashes) {
    EXPECT_TRUE((RenderTargetKey{0x100, 0, 2, 1}).isEmpty());
    EXPECT_TRUE((RenderTargetKey{0x100, 320, 2, 0}).isEmpty());
    EXPECT_FALSE((RenderTargetKey{0x100, 320, 2, 1}).isEmpty());
    const RenderTargetKey key{0x100, 320, 2, 1};
    // The key hash is XXH3-64 of the 16 key bytes in field order: xxhsum -H3 of
    // 00 01 00 00 40 01 00 00 02 00 00 00 01 00 00 00.
    EXPECT_EQ(hashRenderTargetKey(key), 0x2BA680752C86F544ull);
    RenderTargetManager manager;
    RenderTargetInterface *a = manager.get(key);
    EXPECT_EQ(manager.get(key), a);
    EXPECT_NE(manager.get({0x100, 160, 2, 1}), a);  // width is part of the key
    EXPECT_NE(manager.get({0x100, 320, 2, 2}), a);  // so is usage
    EXPECT_TRUE(a->isEmpty());
    RenderTarget other(0x200, 1, Multisampling(), false);
    manager.setOverride(key, &other);
    EXPECT_EQ(manager.get(key), &other);
    EXPECT_EQ(manager.get(key, true), a);
    manager.removeOverride(key);
    EXPECT_EQ(manager.get(key), a);
    Multisampling four;
    four.sampleCount = 4;
    manager.setOverride(key, &other);
    manager.destroyAll();
    manager.setMultisampling(four);
    EXPECT_EQ(manager.get(key), &other);  // overrides survive destroyAll
    RenderTarget *fresh = manager.getTarget(key);  // its own, past the override
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->isEmpty());
    EXPECT_EQ(fresh->multisampling.sampleCount, 4u);
}

} // namespace
} // namespace DLR
