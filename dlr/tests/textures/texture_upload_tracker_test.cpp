/*
 * Drives the texture upload tracker with a fake cache that records requests instead of uploading
 * them. Each test hashes parts of a patterned TMEM through the tracker, then compares the returned
 * hash with a direct hasher call and the recorded requests with what should have been queued.
 * Requests pile up in order within a test, so later checks depend on the calls before them. The
 * last two tests also set a dump folder and check which calls dump a texture.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dlr/gbi/state.h"
#include "dlr/gbi/texture_upload_tracker.h"
#include "dlr/textures/tmem_hasher.h"

namespace {

void noInterrupts() {}

// The requests the tracker hands to the cache.
class RecordingCache : public DLR::TextureUploadsInterface {
public:
    struct Request {
        uint64_t hash;
        uint64_t creationFrame;
        std::vector<uint8_t> bytes;
        uint32_t width, height, tlut;
        DLR::TileDescriptor tile;
        bool decode;
    };
    void waitForUploadQueue() override {}
    bool hasReplacement(uint64_t) const override { return false; }
    bool evictUnused(uint64_t, std::vector<uint64_t> &evicted) override {
        evicted.clear();
        return false;
    }
    void queueTMEMUpload(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, uint32_t byteCount,
                         uint32_t width, uint32_t height, uint32_t tlut, const DLR::TileDescriptor &tile,
                         bool decodeTMEM) override {
        // Copies the bytes during the call, since the pointer may refer to memory that changes
        // later. A byte count of 0 gives an empty vector.
        requests.push_back({hash, creationFrame, std::vector<uint8_t>(bytes, bytes + byteCount), width, height, tlut,
                            tile, decodeTMEM});
    }
    std::vector<Request> requests;
};

struct TrackerFixture : ::testing::Test {
    // Members are built in declaration order: the state takes the address of this buffer and of
    // the interrupt word, and the tracker is a reference into the state, so neither may move above
    // what it uses.
    std::vector<uint8_t> rdram = std::vector<uint8_t>(1u << 16);
    uint32_t interrupts = 0;
    DLR::State state{rdram.data(), uint32_t(rdram.size()), &interrupts, noInterrupts};
    RecordingCache cache;
    DLR::TextureUploadTracker &tracker = state.textureUploadTracker;

    void SetUp() override {
        for (uint32_t i = 0; i < 4096; i++) {
            // The pattern repeats every 256 bytes, so equal bytes do occur at different offsets.
            // Range hashes still differ there because the offset is hashed too.
            state.rdp->TMEM[i] = uint8_t(i * 7 + 3);
        }
    }
};

DLR::TileDescriptor rgba16Tile() {
    DLR::TileDescriptor tile;
    tile.fmt = 0;
    tile.siz = 2;
    // 4 words are a 32-byte stride, exactly one row of 16 texels at 2 bytes. A 16 x 8 tile thus
    // covers 256 bytes without gaps, from byte 128 (word 16) up to 384.
    tile.line = 4;
    tile.tmem = 16;
    return tile;
}

TEST_F(TrackerFixture, ATileHashIsQueuedOnceUntilForgotten) {
    const DLR::TileDescriptor tile = rgba16Tile();
    const uint64_t first = tracker.hashTile(state, tile, &cache, 7, 16, 8, 0);
    // Only the frame differs, and it is not part of the hash, so nothing new is queued and the
    // recorded frame stays 7.
    const uint64_t second = tracker.hashTile(state, tile, &cache, 8, 16, 8, 0);
    EXPECT_EQ(first, second);
    // The last argument is the hash version, which ties the tracker to version 5.
    EXPECT_EQ(first, DLR::TMEMHasher::hash(state.rdp->TMEM.data(), tile, 16, 8, 0, 5));
    ASSERT_EQ(cache.requests.size(), 1u);
    const RecordingCache::Request &r = cache.requests[0];
    EXPECT_EQ(r.hash, first);
    EXPECT_EQ(r.creationFrame, 7u);
    EXPECT_EQ(r.width, 16u);
    EXPECT_EQ(r.height, 8u);
    EXPECT_TRUE(r.decode);
    EXPECT_EQ(r.tile, tile);
    EXPECT_EQ(r.bytes, std::vector<uint8_t>(state.rdp->TMEM.begin(), state.rdp->TMEM.end()));

    // The TMEM may change right after the call: the request holds its own copy.
    state.rdp->TMEM[0] ^= 0xFF;
    EXPECT_NE(cache.requests[0].bytes[0], state.rdp->TMEM[0]);

    // Byte 0 lies outside the tile's bytes 128 to 383, so the flip above leaves the hash unchanged
    // and the next call queues again only because the hash was forgotten. The list also holds a
    // hash that was never queued.
    tracker.forgetHashes({first, 0x1234});
    tracker.hashTile(state, tile, &cache, 9, 16, 8, 0);
    ASSERT_EQ(cache.requests.size(), 2u);
    EXPECT_EQ(cache.requests[1].creationFrame, 9u);

    // A known hash of a tile record: queued without bytes once it is forgotten again.
    tracker.registerHash(state, &cache, 10, 16, 8, first);
    EXPECT_EQ(cache.requests.size(), 2u);
    tracker.forgetHashes({first});
    tracker.registerHash(state, &cache, 11, 16, 8, first);
    ASSERT_EQ(cache.requests.size(), 3u);
    EXPECT_TRUE(cache.requests[2].bytes.empty());
    EXPECT_FALSE(cache.requests[2].decode);
    EXPECT_EQ(cache.requests[2].tlut, 0u);
    EXPECT_EQ(cache.requests[2].tile, DLR::TileDescriptor());
}

TEST_F(TrackerFixture, RangeHashesCarryTheWholeTMEMAndAreNotDecoded) {
    DLR::TileDescriptor tile = rgba16Tile();
    // A palette hash: 0 x 0, the caller's TLUT and tile left out.
    const uint64_t palette = tracker.hashTMEMRange(state, tile, &cache, 3, 2048, 2048, 0, 0, 0xC000);
    EXPECT_EQ(palette, DLR::TMEMHasher::hashRange(state.rdp->TMEM.data(), 2048, 2048));
    ASSERT_EQ(cache.requests.size(), 1u);
    EXPECT_EQ(cache.requests[0].width, 0u);
    EXPECT_EQ(cache.requests[0].height, 0u);
    EXPECT_EQ(cache.requests[0].tlut, 0u);
    EXPECT_FALSE(cache.requests[0].decode);
    EXPECT_EQ(cache.requests[0].tile, DLR::TileDescriptor());
    // All 4096 bytes travel with the request although only 2048 were hashed.
    EXPECT_EQ(cache.requests[0].bytes.size(), 4096u);
    // Palette 15 of a 4-bit tile: the range past TMEM's end is clipped.
    const uint64_t last = tracker.hashTMEMRange(state, tile, &cache, 3, 2048 + 128 * 15, 256, 0, 0, 0);
    // The range starts at 3968, so 256 bytes would end at 4224; 128 remain up to 4096. The clipped
    // length is the one that enters the hash.
    EXPECT_EQ(last, DLR::TMEMHasher::hashRange(state.rdp->TMEM.data(), 2048 + 128 * 15, 128));
    EXPECT_EQ(cache.requests.size(), 2u);
}

// Palettes carry only their own bytes (the reinterpretation reads entry i at byte 8 i), once per
// hash; the 4-bit palette 15 is cut at TMEM's end; palettes are never dumped.
TEST_F(TrackerFixture, PalettesCarryTheirOwnBytesOnce) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("dlr_tracker_palettes_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    // The folder is removed and not created again, so finding it at the end would mean a palette
    // call had made it.
    state.textureDumpPath = folder;
    const uint64_t full = tracker.hashPalette(state, &cache, 4, 2048, 2048);
    EXPECT_EQ(full, DLR::TMEMHasher::hashRange(state.rdp->TMEM.data(), 2048, 2048));
    EXPECT_EQ(tracker.hashPalette(state, &cache, 5, 2048, 2048), full);
    const uint64_t last = tracker.hashPalette(state, &cache, 4, 2048 + 128 * 15, 256);
    EXPECT_EQ(last, DLR::TMEMHasher::hashRange(state.rdp->TMEM.data(), 2048 + 128 * 15, 128));
    ASSERT_EQ(cache.requests.size(), 2u);
    EXPECT_EQ(cache.requests[0].bytes, std::vector<uint8_t>(state.rdp->TMEM.begin() + 2048, state.rdp->TMEM.end()));
    EXPECT_EQ(cache.requests[0].creationFrame, 4u);
    EXPECT_FALSE(cache.requests[0].decode);
    EXPECT_EQ(cache.requests[1].bytes,
              std::vector<uint8_t>(state.rdp->TMEM.begin() + 2048 + 128 * 15, state.rdp->TMEM.end()));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(TrackerFixture, DumpsFollowTheSizeRulesOfEachCall) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("dlr_tracker_dumps_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    state.textureDumpPath = folder;
    const DLR::TileDescriptor tile = rgba16Tile();
    struct Case {
        const char *name;
        bool range;
        uint32_t width, height;
        bool dumps;
    } cases[] = {
        {"range 0 x 0", true, 0, 0, false},
        {"range 8 x 0", true, 8, 0, false},
        {"range 4097 x 1", true, 4097, 1, false},
        {"range 16 x 8", true, 16, 8, true},
        {"tile 16 x 8", false, 16, 8, true},
        {"tile 0 x 0", false, 0, 0, true},
        {"tile 5000 x 1", false, 5000, 1, true},
    };
    // A range hash ignores width and height, so the four range cases need different offsets (0,
    // 64, 128, 192) to get different hashes. Tile hashes already differ by size.
    uint16_t offset = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = tracker.dumped.size();
        uint64_t hash;
        if (c.range) {
            hash = tracker.hashTMEMRange(state, tile, &cache, 1, offset, 64, c.width, c.height, 0);
            offset += 64;
        }
        else {
            hash = tracker.hashTile(state, tile, &cache, 1, c.width, c.height, 0);
        }
        EXPECT_EQ(tracker.dumped.count(hash), c.dumps ? 1u : 0u);
        // The set grows across cases, so the size is compared with the one before the call; this
        // also catches an extra entry under another hash.
        EXPECT_EQ(tracker.dumped.size(), before + (c.dumps ? 1 : 0));
    }
    std::filesystem::remove_all(folder);
}

} // namespace
