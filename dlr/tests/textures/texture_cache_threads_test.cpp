// The texture cache entered from three threads besides its upload thread, as the interpreter,
// the workload thread and the frame's end do: one queues tiles through the interpreter's
// tracker, one evicts, one holds the lock counter while it reads the textures it looks up. The
// test also runs in a program built with ThreadSanitizer (dlr_texture_threads_tsan_tests), where
// any report fails it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "dlr/gbi/state.h"
#include "support/textures/texture_cache_fixture.h"

namespace DLR::test {
namespace {

void noInterrupts() {}

class TextureCacheThreadsTest : public TextureCacheFixture {
protected:
    TextureCacheThreadsTest() : TextureCacheFixture(1) {}
};

TEST_F(TextureCacheThreadsTest, QueueEvictAndLockFromThreeThreads) {
    constexpr uint32_t Tiles = 128;
    std::atomic<uint64_t> frame{1};
    std::atomic<bool> producing{true};
    std::atomic<uint64_t> latestHash{0};
    // Set from just before a tile the reader is to look up is hashed until the reader has looked
    // it up: eviction waits meanwhile (frames still advance), so that each lookup finds its
    // texture however late the reader is scheduled; once it is found, eviction goes on under the
    // reader's hold.
    std::atomic<bool> lookupPending{false};
    // The evictor's passes with eviction on: after each lookup the interpreter lets two go by,
    // so that textures (the one just looked up among them, once old enough) are evicted while the
    // reader may still hold them.
    std::atomic<uint64_t> evictingPasses{0};

    // The interpreter: a new tile each round, each hashed twice (queued once), and after every
    // fourth a wait for the upload queue, as before a frame is handed on; the last tile waited
    // for is the one the reader looks up, and the interpreter goes on once it has.
    uint32_t queued = 0;
    std::thread producer([&] {
        std::vector<uint8_t> rdram(1u << 16);
        uint32_t interrupts = 0;
        State state(rdram.data(), uint32_t(rdram.size()), &interrupts, noInterrupts);
        std::mt19937 random(7);
        for (uint8_t &b : state.rdp->TMEM) {
            b = uint8_t(random());
        }
        TileDescriptor tile;
        tile.siz = 2;
        tile.line = 2;
        for (uint32_t i = 0; i < Tiles; i++) {
            const bool lookedUp = (i % 4) == 3;
            if (lookedUp) {
                lookupPending = true;
            }
            state.rdp->TMEM[i % 128] ^= uint8_t(1 + (i / 128));
            const uint64_t hash = state.textureUploadTracker.hashTile(state, tile, cache.get(), frame.load(), 8, 8, 0);
            state.textureUploadTracker.hashTile(state, tile, cache.get(), frame.load(), 8, 8, 0);
            queued++;
            if (lookedUp) {
                cache->waitForUploadQueue();
                latestHash = hash;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (lookupPending && (std::chrono::steady_clock::now() < deadline)) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
                const uint64_t passes = evictingPasses.load();
                while ((evictingPasses.load() < passes + 2) && (std::chrono::steady_clock::now() < deadline)) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
        }
        cache->waitForUploadQueue();
        producing = false;
    });

    // The end of each frame, under its own hold of the lock counter as the interpreter's: the
    // frame advances, unused textures are evicted, and the hold is released.
    uint64_t evictedCount = 0;
    std::thread evictor([&] {
        std::vector<uint64_t> evicted;
        while (producing) {
            cache->incrementLock();
            const uint64_t now = frame.fetch_add(1) + 1;
            if (!lookupPending) {
                if (cache->evictUnused(now, evicted)) {
                    evictedCount += evicted.size();
                }
                evictingPasses++;
            }
            cache->decrementLock();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    // The workload thread: under the lock counter it looks each newly waited-for tile up once,
    // copies the map's slots and reads the texture after the map's mutex is released, so late
    // (more than 8 frames) that the texture is evicted meanwhile and the evictor's hold ends.
    uint64_t reads = 0, intact = 0;
    std::thread reader([&] {
        TextureCacheSlots slots;
        uint64_t previous = 0;
        while (producing) {
            const uint64_t hash = latestHash.load();
            if (hash == previous) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                continue;
            }
            previous = hash;
            cache->incrementLock();
            uint32_t index = 0;
            const Texture *texture = nullptr;
            if (cache->useTexture(hash, frame.load(), index)) {
                texture = cache->getTexture(index);
            }
            lookupPending = false;
            cache->copySlots(slots);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (texture != nullptr) {
                reads++;
                intact += (texture->width == 8) && (texture->bytesTMEM.size() == 4096) && (texture->tmem != nullptr) &&
                          (texture->texture != nullptr);
            }
            cache->decrementLock();
        }
    });

    producer.join();
    evictor.join();
    reader.join();
    EXPECT_EQ(queued, Tiles);
    EXPECT_EQ(reads, uint64_t(Tiles / 4));
    EXPECT_EQ(intact, reads);
    EXPECT_GT(evictedCount, 0u);
    // With the counter back at 0 every evicted texture has been freed.
    cache->incrementLock();
    cache->decrementLock();
    size_t waiting = 1;
    cache->withTextureMap([&](const TextureMap &map) { waiting = map.evictedTextures.size(); });
    EXPECT_EQ(waiting, 0u);
}

} // namespace
} // namespace DLR::test
