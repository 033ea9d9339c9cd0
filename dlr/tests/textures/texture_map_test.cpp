// The texture map: age-based eviction, index reuse with running versions, replacement scales
// and reference counts with the replacement map's memory accounting.
#include <gtest/gtest.h>

#include "dlr/textures/texture_map.h"

namespace DLR {
namespace {

std::unique_ptr<Texture> texture(uint32_t width, uint32_t height, uint32_t mipmaps = 1, uint64_t memory = 0) {
    auto t = std::make_unique<Texture>();
    t->width = width;
    t->height = height;
    t->mipmaps = mipmaps;
    t->memorySize = memory;
    return t;
}

// Frame of the first evict that removes a texture created at `created` and last used at
// `used`, found by evicting frame after frame.
uint64_t evictionFrame(uint64_t created, uint64_t used) {
    TextureMap map;
    map.add(7, created, texture(8, 8));
    TextureMap::Use use;
    if (used != created) {
        EXPECT_TRUE(map.useTexture(7, used, use));
    }
    std::vector<uint64_t> hashes;
    for (uint64_t frame = used; frame < used + 1000; frame++) {
        if (map.evict(frame, hashes)) {
            EXPECT_EQ(hashes, std::vector<uint64_t>{7});
            EXPECT_EQ(map.evictedTextures.size(), 1u);
            return frame;
        }
    }
    return 0;
}

TEST(TextureMapTest, IdleTexturesAreEvictedAfterTheirAgeClampedTo8To128Frames) {
    EXPECT_EQ(evictionFrame(50, 50), 58u);
    EXPECT_EQ(evictionFrame(0, 100), 200u);
    EXPECT_EQ(evictionFrame(0, 300), 428u);
    EXPECT_EQ(evictionFrame(0, 3), 11u);

    TextureMap empty;
    std::vector<uint64_t> hashes = {1, 2};
    EXPECT_FALSE(empty.evict(100, hashes));
    EXPECT_TRUE(hashes.empty());
}

// Entries used in the current frame stop the walk: an older idle entry more recent than them
// stays.
TEST(TextureMapTest, EvictionStopsAtTheFirstEntryUsedThisFrame) {
    TextureMap map;
    map.add(1, 0, texture(4, 4));
    map.add(2, 0, texture(4, 4));
    map.add(3, 0, texture(4, 4));
    TextureMap::Use use;
    ASSERT_TRUE(map.useTexture(2, 20, use));  // list: 2 (20), 3 (0), 1 (0)
    ASSERT_TRUE(map.useTexture(1, 20, use));  // list: 1 (20), 2 (20), 3 (0)
    std::vector<uint64_t> hashes;
    EXPECT_TRUE(map.evict(20, hashes));
    EXPECT_EQ(hashes, std::vector<uint64_t>{3});
    EXPECT_EQ(map.accessList.size(), 2u);
    EXPECT_FALSE(map.evict(20, hashes));
}

TEST(TextureMapTest, TheLastFreedIndexIsReusedAndItsVersionKeepsCounting) {
    TextureMap map;
    map.add(10, 0, texture(4, 4));
    map.add(11, 0, texture(4, 4));
    map.add(12, 0, texture(4, 4));
    TextureMap::Use use;
    ASSERT_TRUE(map.useTexture(12, 5, use));
    EXPECT_EQ(use.index, 2u);
    ASSERT_TRUE(map.useTexture(10, 9, use));
    std::vector<uint64_t> hashes;
    uint32_t globalBefore = map.globalVersion;
    ASSERT_TRUE(map.evict(13, hashes));  // 11 (idle 13) and 12 (idle 8) go, 10 (idle 4) stays
    EXPECT_EQ(hashes, (std::vector<uint64_t>{11, 12}));
    EXPECT_EQ(map.freeSpaces, (std::vector<uint32_t>{1, 2}));
    // An evicted slot's version moves on, so that no descriptor keeps the freed texture.
    EXPECT_EQ(map.versions, (std::vector<uint32_t>{1, 2, 2}));
    EXPECT_EQ(map.globalVersion, globalBefore + 2);
    globalBefore = map.globalVersion;
    map.add(20, 14, texture(4, 4));
    ASSERT_TRUE(map.useTexture(20, 14, use));
    EXPECT_EQ(use.index, 2u);
    EXPECT_EQ(map.versions[2], 3u);
    EXPECT_EQ(map.globalVersion, globalBefore + 1);
    EXPECT_EQ(map.getMaxIndex(), 3u);
    EXPECT_FALSE(map.useTexture(11, 14, use));
    EXPECT_EQ(use.index, 0u);
}

TEST(TextureMapTest, ReplacementsScaleTheTextureAndHoldReferences) {
    TextureMap map;
    map.add(5, 0, texture(64, 64));
    Texture *big = map.replacementMap.addTexture(texture(512, 512, 10, 1000), 0, "t1.png", true, map.evictedTextures);
    Texture *other = map.replacementMap.addTexture(texture(128, 64, 1, 300), 0, "t2.png", true, map.evictedTextures);
    TextureMap::Use use;
    ASSERT_TRUE(map.useTexture(5, 1, use));
    EXPECT_FALSE(use.replaced);
    EXPECT_EQ(use.scale, (float2{1.0f, 1.0f}));
    EXPECT_EQ(use.dimensions, (float3{64, 64, 1}));

    map.replace(5, big, false, true);
    EXPECT_EQ(map.replacementMap.usedMemory, 1000u);
    EXPECT_EQ(map.replacementMap.unreferencedTextures.size(), 1u);
    ASSERT_TRUE(map.useTexture(5, 2, use));
    EXPECT_TRUE(use.replaced);
    EXPECT_EQ(use.scale, (float2{8.0f, 8.0f}));
    EXPECT_EQ(use.dimensions, (float3{512, 512, 10}));
    EXPECT_TRUE(use.hasMipmaps);

    // The same replacement again only changes the shift bit.
    const uint32_t version = map.versions[0], global = map.globalVersion;
    map.replace(5, big, true, false);
    EXPECT_EQ(map.versions[0], version);
    EXPECT_EQ(map.globalVersion, global);
    ASSERT_TRUE(map.useTexture(5, 3, use));
    EXPECT_TRUE(use.shiftHalf);
    EXPECT_EQ(map.replacementMap.entryOfTexture.at(big)->references, 1u);

    // Another replacement releases the first: it goes to the front of the unreferenced list.
    map.replace(5, other, false, true);
    EXPECT_EQ(map.replacementMap.usedMemory, 300u);
    EXPECT_EQ(map.replacementMap.unreferencedTextures.front(), big);
    ASSERT_TRUE(map.useTexture(5, 4, use));
    EXPECT_EQ(use.scale, (float2{2.0f, 1.0f}));

    // Eviction releases exactly one reference.
    std::vector<uint64_t> hashes;
    ASSERT_TRUE(map.evict(100, hashes));
    EXPECT_EQ(map.replacementMap.entryOfTexture.at(other)->references, 0u);
    EXPECT_EQ(map.replacementMap.usedMemory, 0u);
    EXPECT_EQ(map.replacementTextures[0], nullptr);
}

// A second texture for the same pack file takes the first one's place: the first goes to the
// evicted list with its counts, and the indices that showed it show the newcomer.
TEST(TextureMapTest, ANewTextureForAPathDisplacesTheOneHeld) {
    TextureMap map;
    map.add(5, 0, texture(64, 64));
    map.add(6, 0, texture(16, 16));
    ReplacementMap &replacements = map.replacementMap;
    Texture *first = map.addReplacement(texture(128, 128, 1, 100), 0, "a.png", true);
    map.replace(5, first, false, true);
    Texture *pinned = map.addReplacement(texture(32, 32, 1, 50), 0, "p.png", false);
    replacements.usedMemory += 50;  // the loader's accounting of a pinned texture
    replacements.cachedMemory += 50;
    map.replace(6, pinned, false, false);
    ASSERT_EQ(replacements.usedMemory, 150u);
    ASSERT_EQ(replacements.cachedMemory, 150u);
    const uint32_t version = map.versions[0], global = map.globalVersion;

    Texture *second = map.addReplacement(texture(256, 128, 1, 400), 0, "a.png", true);
    EXPECT_EQ(replacements.findTexture(0, "a.png"), second);
    ASSERT_EQ(map.evictedTextures.size(), 1u);
    EXPECT_EQ(map.evictedTextures[0].get(), first);
    EXPECT_EQ(replacements.entryOfTexture.count(first), 0u);
    EXPECT_EQ(replacements.entryOfTexture.at(second)->references, 1u);
    EXPECT_TRUE(replacements.unreferencedTextures.empty());
    EXPECT_EQ(replacements.usedMemory, 450u);
    EXPECT_EQ(replacements.cachedMemory, 450u);
    EXPECT_EQ(map.versions[0], version + 1);
    EXPECT_EQ(map.globalVersion, global + 1);
    TextureMap::Use use;
    ASSERT_TRUE(map.useTexture(5, 1, use));
    EXPECT_EQ(use.scale, (float2{4.0f, 2.0f}));
    EXPECT_EQ(use.dimensions, (float3{256, 128, 1}));

    // A pinned texture gives way the same way, with what its loader counted.
    Texture *streamed = map.addReplacement(texture(64, 64, 1, 30), 0, "p.png", true);
    ASSERT_EQ(map.evictedTextures.size(), 2u);
    EXPECT_EQ(map.evictedTextures[1].get(), pinned);
    EXPECT_EQ(replacements.usedMemory, 430u);
    EXPECT_EQ(replacements.cachedMemory, 430u);
    ASSERT_TRUE(map.useTexture(6, 2, use));
    EXPECT_EQ(use.scale, (float2{4.0f, 4.0f}));
    EXPECT_EQ(replacements.entryOfTexture.at(streamed)->references, 1u);

    // Released, the newcomers are evictable as usual; the displaced ones are gone from the map.
    std::vector<uint64_t> hashes;
    ASSERT_TRUE(map.evict(200, hashes));
    EXPECT_EQ(replacements.usedMemory, 0u);
    replacements.evict(map.evictedTextures);
    EXPECT_EQ(replacements.cachedMemory, 0u);
    EXPECT_TRUE(replacements.textureEntries.empty());
    EXPECT_EQ(map.evictedTextures.size(), 6u);  // with the two cached textures
}

TEST(TextureMapTest, UnreferencedReplacementsAreNotReleasedAndClearingBumpsVersions) {
    TextureMap map;
    map.add(5, 0, texture(16, 16));
    map.add(6, 0, texture(16, 16));
    Texture *low = map.replacementMap.addTexture(texture(32, 32, 1, 50), 0, "t3.png", true, map.evictedTextures);
    Texture *kept = map.replacementMap.addTexture(texture(32, 32, 1, 70), 0, "t4.png", true, map.evictedTextures);
    map.replace(6, kept, false, true);
    map.replace(5, low, false, false);
    EXPECT_EQ(map.replacementMap.usedMemory, 70u);
    std::vector<uint64_t> hashes;
    TextureMap::Use use;
    ASSERT_TRUE(map.useTexture(6, 50, use));
    ASSERT_TRUE(map.evict(50, hashes));
    EXPECT_EQ(hashes, std::vector<uint64_t>{5});
    EXPECT_EQ(map.replacementMap.entryOfTexture.at(kept)->references, 1u);
    EXPECT_EQ(map.replacementMap.usedMemory, 70u);

    const uint32_t version = map.versions[1], global = map.globalVersion;
    map.clearReplacements();
    EXPECT_EQ(map.versions[1], version + 1);
    EXPECT_EQ(map.globalVersion, global + 1);
    EXPECT_EQ(map.replacementTextures[1], nullptr);
    ASSERT_TRUE(map.useTexture(6, 51, use));
    EXPECT_FALSE(use.replaced);
}

} // namespace
} // namespace DLR
