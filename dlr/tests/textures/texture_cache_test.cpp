// The texture cache on lavapipe under the validation layer: tiles queued through the
// interpreter's tracker, decoded by the upload thread and read back, against a reader of the
// RDP's TMEM layout written from the public N64 documentation; the upload thread's batching;
// the lock counter and eviction; the names its GPU textures get.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>
#include <volk.h>

#include "dlr/gbi/state.h"
#include "support/textures/texture_cache_fixture.h"

namespace DLR::test {
namespace {

void noInterrupts() {}

// TMEM as the RDP documentation describes it: texels big-endian, tile rows `line` 64-bit
// words apart from `tmem`, odd rows with the two 32-bit halves of each 64-bit word exchanged;
// 32-bit RGBA keeps red and green in the low half and blue and alpha at the same address in
// the high half; palettes in the high half, one 16-bit entry per 64-bit word (the entry is
// quadrupled by the TLUT load).
struct ReferenceDecoder {
    const uint8_t *tmem;
    DLR::TileDescriptor tile;
    uint32_t tlut;

    uint8_t byteAt(uint32_t rowByte, uint32_t y, uint32_t mask, uint32_t half = 0) const {
        const uint32_t inRow = (y & 1) ? (rowByte ^ 4) : rowByte;
        return tmem[(((tile.tmem * 8u + y * tile.line * 8u + inRow) & mask) | half) & 4095];
    }
    static uint8_t widen5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
    static void rgba5551(uint16_t c, uint8_t out[4]) {
        out[0] = widen5((c >> 11) & 31);
        out[1] = widen5((c >> 6) & 31);
        out[2] = widen5((c >> 1) & 31);
        out[3] = (c & 1) ? 255 : 0;
    }
    void texel(uint32_t x, uint32_t y, uint8_t out[4]) const {
        const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
        const uint32_t mask = (rgba32 || tlut != 0) ? 2047 : 4095;
        const auto set = [&](uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
            out[0] = r, out[1] = g, out[2] = b, out[3] = a;
        };
        uint32_t index = 0;
        if (tile.siz == 0) {
            const uint8_t b = byteAt(x / 2, y, mask);
            index = (x & 1) ? (b & 15) : (b >> 4);
        }
        else {
            index = byteAt((x << (rgba32 ? 2 : tile.siz)) >> 1, y, mask);
        }
        if (tlut != 0) {
            const uint32_t entry = (tile.siz == 0) ? (tile.palette * 16 + index) : index;
            const uint16_t c = uint16_t((tmem[2048 + entry * 8] << 8) | tmem[2048 + entry * 8 + 1]);
            if (tlut == 0x8000) {
                rgba5551(c, out);
            }
            else {
                set(uint8_t(c >> 8), uint8_t(c >> 8), uint8_t(c >> 8), uint8_t(c));
            }
            return;
        }
        const uint32_t at = (x << (rgba32 ? 2 : tile.siz)) >> 1;
        switch (tile.fmt * 4 + tile.siz) {
        case 0 * 4 + 2: rgba5551(uint16_t((byteAt(at, y, mask) << 8) | byteAt(at + 1, y, mask)), out); break;
        case 0 * 4 + 3:
            set(byteAt(at, y, mask), byteAt(at + 1, y, mask), byteAt(at, y, mask, 2048), byteAt(at + 1, y, mask, 2048));
            break;
        case 3 * 4 + 0: {  // IA4: 3-bit intensity, 1-bit alpha
            const uint32_t i = index >> 1;
            const uint8_t v = uint8_t((i << 5) | (i << 2) | (i >> 1));
            set(v, v, v, (index & 1) ? 255 : 0);
            break;
        }
        case 3 * 4 + 1: set(uint8_t((index >> 4) * 17), uint8_t((index >> 4) * 17), uint8_t((index >> 4) * 17),
                            uint8_t((index & 15) * 17)); break;
        case 3 * 4 + 2: {
            const uint8_t i = byteAt(at, y, mask), a = byteAt(at + 1, y, mask);
            set(i, i, i, a);
            break;
        }
        case 4 * 4 + 0: set(uint8_t(index * 17), uint8_t(index * 17), uint8_t(index * 17), uint8_t(index * 17)); break;
        case 4 * 4 + 1: set(uint8_t(index), uint8_t(index), uint8_t(index), uint8_t(index)); break;
        case 2 * 4 + 0: {  // CI4 without a TLUT mode: the palette's index
            const uint8_t v = uint8_t((tile.palette << 4) | index);
            set(v, v, v, v);
            break;
        }
        case 2 * 4 + 1: set(uint8_t(index), uint8_t(index), uint8_t(index), uint8_t(index)); break;
        default: set(0, 0, 0, 255); break;  // YUV is not decoded
        }
    }
};

class TextureCacheTest : public TextureCacheFixture {
protected:
    TextureCacheTest() : TextureCacheFixture(1) {}

    std::vector<uint8_t> readRGBA(uint64_t hash, uint32_t width, uint32_t height) {
        uint32_t index = 0;
        EXPECT_TRUE(cache->useTexture(hash, 1, index));
        Texture *texture = cache->getTexture(index);
        EXPECT_NE(texture, nullptr);
        if ((texture == nullptr) || (texture->texture == nullptr)) {
            return {};
        }
        auto readback = device()->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(size_t(width) * height * 4));
        runCommands([&](rhi::RenderCommandList *list) {
            recordReadback(list, texture->texture.get(), readback.get(), rhi::RenderFormat::R8G8B8A8_UNORM, width,
                           height);
        });
        auto values = readBuffer<uint8_t>(readback.get(), size_t(width) * height * 4);
        // Back to the layout the cache leaves it in.
        runCommands([&](rhi::RenderCommandList *list) {
            list->barriers(rhi::RenderBarrierStage::COMPUTE,
                           rhi::RenderTextureBarrier(texture->texture.get(), rhi::RenderTextureLayout::SHADER_READ));
        });
        return values;
    }
};

TEST_F(TextureCacheTest, QueuedTilesDecodeToTheTexelsTheTMEMLayoutGives) {
    std::vector<uint8_t> rdram(1u << 16);
    uint32_t interrupts = 0;
    State state(rdram.data(), uint32_t(rdram.size()), &interrupts, noInterrupts);
    std::mt19937 random(24);
    for (uint8_t &b : state.rdp->TMEM) {
        b = uint8_t(random());
    }
    struct Case {
        const char *name;
        uint8_t fmt, siz;
        uint16_t line, tmem;
        uint8_t palette;
        uint32_t width, height, tlut;
    } cases[] = {
        {"RGBA16", 0, 2, 4, 0, 0, 16, 8, 0},
        {"RGBA16 33x7", 0, 2, 9, 16, 0, 33, 7, 0},
        {"RGBA32 split", 0, 3, 4, 8, 0, 8, 6, 0},
        {"RGBA32 wrapping at 2048", 0, 3, 8, 240, 0, 16, 8, 0},
        {"IA4", 3, 0, 2, 64, 0, 32, 5, 0},
        {"IA8", 3, 1, 2, 100, 0, 16, 9, 0},
        {"IA16", 3, 2, 2, 30, 0, 8, 4, 0},
        {"I4", 4, 0, 1, 200, 0, 16, 6, 0},
        {"I8", 4, 1, 3, 300, 0, 24, 7, 0},
        {"I8 wrapping at 4096", 4, 1, 2, 500, 0, 16, 12, 0},
        {"CI4 RGBA16 TLUT", 2, 0, 1, 16, 3, 16, 8, 0x8000},
        {"CI4 IA16 TLUT", 2, 0, 2, 40, 15, 32, 4, 0xC000},
        {"CI8 RGBA16 TLUT", 2, 1, 2, 8, 0, 16, 6, 0x8000},
        {"CI8 IA16 TLUT", 2, 1, 1, 250, 0, 8, 9, 0xC000},
        {"CI4 without TLUT", 2, 0, 1, 60, 7, 16, 3, 0},
        {"CI8 without TLUT", 2, 1, 1, 70, 0, 8, 3, 0},
        {"YUV black", 1, 2, 2, 0, 0, 8, 2, 0},
    };
    std::vector<uint64_t> hashes;
    for (const Case &c : cases) {
        TileDescriptor tile;
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.line = c.line;
        tile.tmem = c.tmem;
        tile.palette = c.palette;
        hashes.push_back(state.textureUploadTracker.hashTile(state, tile, cache.get(), 5, c.width, c.height, c.tlut));
    }
    cache->waitForUploadQueue();
    {
        std::lock_guard<std::mutex> lock(cache->uploadQueueMutex);
        EXPECT_TRUE(cache->uploadQueue.empty());
    }
    for (size_t k = 0; k < std::size(cases); k++) {
        const Case &c = cases[k];
        SCOPED_TRACE(c.name);
        TileDescriptor tile;
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.line = c.line;
        tile.tmem = c.tmem;
        tile.palette = c.palette;
        const ReferenceDecoder reference{state.rdp->TMEM.data(), tile, c.tlut};
        const std::vector<uint8_t> got = readRGBA(hashes[k], c.width, c.height);
        ASSERT_EQ(got.size(), size_t(c.width) * c.height * 4);
        for (uint32_t y = 0; y < c.height; y++) {
            for (uint32_t x = 0; x < c.width; x++) {
                uint8_t expected[4];
                reference.texel(x, y, expected);
                for (uint32_t i = 0; i < 4; i++) {
                    ASSERT_EQ(got[(y * c.width + x) * 4 + i], expected[i]) << x << ", " << y << " channel " << i;
                }
            }
        }
        // The record keeps the request.
        uint32_t index = 0;
        ASSERT_TRUE(cache->useTexture(hashes[k], 1, index));
        const Texture *texture = cache->getTexture(index);
        EXPECT_EQ(texture->width, c.width);
        EXPECT_EQ(texture->tlut, c.tlut);
        EXPECT_EQ(texture->tile, tile);
        EXPECT_EQ(texture->creationFrame, 5u);
        EXPECT_EQ(texture->format, rhi::RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(texture->bytesTMEM.size(), 4096u);
    }
}

TEST_F(TextureCacheTest, UndecodedAndEmptyRequestsAreRegisteredWithoutADecodedTexture) {
    std::vector<uint8_t> tmem(4096, 0x5A);
    TileDescriptor tile;
    tile.siz = 2;
    cache->queueTMEMUpload(1, 3, tmem.data(), 4096, 0, 0, 0, TileDescriptor(), false);
    cache->queueTMEMUpload(2, 3, nullptr, 0, 16, 16, 0, TileDescriptor(), false);
    // A decoded tile of size 0 gets a one-texel texture; the record keeps the sizes.
    cache->queueTMEMUpload(3, 3, tmem.data(), 4096, 0, 4, 0, tile, true);
    cache->waitForUploadQueue();
    uint32_t index = 0;
    ASSERT_TRUE(cache->useTexture(1, 4, index));
    const Texture *palette = cache->getTexture(index);
    EXPECT_EQ(palette->texture, nullptr);
    EXPECT_EQ(palette->format, rhi::RenderFormat::R8_UINT);
    ASSERT_NE(palette->tmem, nullptr);
    ASSERT_TRUE(cache->useTexture(2, 4, index));
    EXPECT_TRUE(cache->getTexture(index)->bytesTMEM.empty());
    EXPECT_NE(cache->getTexture(index)->tmem, nullptr);
    ASSERT_TRUE(cache->useTexture(3, 4, index));
    const Texture *empty = cache->getTexture(index);
    EXPECT_NE(empty->texture, nullptr);
    EXPECT_EQ(empty->width, 0u);
    EXPECT_EQ(empty->height, 4u);
    EXPECT_FALSE(cache->useTexture(4, 4, index));
}

// On a CPU device (lavapipe here) a TMEM image of 40 bytes is a 64-byte texture whose tail
// reads as zeros, and a 33 x 7 tile decodes into the corner of a 64 x 8 texture.
TEST_F(TextureCacheTest, OnACPUDeviceTexturesHavePowerOfTwoSizes) {
    if (device()->getDescription().type != rhi::RenderDeviceType::CPU) {
        GTEST_SKIP() << "sizes are padded on CPU devices only";
    }
    ASSERT_TRUE(cache->powerOfTwoSizes);
    EXPECT_EQ(cache->allocatedExtent(1), 1u);
    EXPECT_EQ(cache->allocatedExtent(33), 64u);
    EXPECT_EQ(cache->allocatedExtent(4096), 4096u);
    // A whole TMEM image first, so that the upload buffer the next batch reuses is not blank.
    std::vector<uint8_t> full(4096, 0x5A);
    cache->queueTMEMUpload(6, 1, full.data(), uint32_t(full.size()), 0, 0, 0, TileDescriptor(), false);
    cache->waitForUploadQueue();
    std::vector<uint8_t> tmem(40);
    for (size_t i = 0; i < tmem.size(); i++) {
        tmem[i] = uint8_t(0xC0 + i);
    }
    cache->queueTMEMUpload(7, 1, tmem.data(), uint32_t(tmem.size()), 0, 0, 0, TileDescriptor(), false);
    cache->waitForUploadQueue();
    uint32_t index = 0;
    ASSERT_TRUE(cache->useTexture(7, 2, index));
    Texture *texture = cache->getTexture(index);
    ASSERT_NE(texture->tmem, nullptr);
    auto readback = device()->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(64));
    runCommands([&](rhi::RenderCommandList *list) {
        recordReadback(list, texture->tmem.get(), readback.get(), rhi::RenderFormat::R8_UINT, 64, 1);
    });
    std::vector<uint8_t> expected = tmem;
    expected.resize(64, 0);
    EXPECT_EQ(readBuffer<uint8_t>(readback.get(), 64), expected);
}

TEST_F(TextureCacheTest, BatchesReuseTheirBuffersAndSetsByPosition) {
    std::vector<uint8_t> tmem(4096, 1);
    TileDescriptor tile;
    tile.siz = 1;
    tile.fmt = 4;
    tile.line = 1;
    uint64_t nextHash = 100;
    // Requests put in the queue together are one pass.
    const auto queueBatch = [&](uint32_t count) {
        {
            std::lock_guard<std::mutex> lock(cache->uploadQueueMutex);
            for (uint32_t i = 0; i < count; i++) {
                TextureUpload upload;
                upload.hash = nextHash++;
                upload.width = 8;
                upload.height = 8;
                upload.tile = tile;
                upload.bytesTMEM = tmem;
                upload.decodeTMEM = true;
                cache->uploadQueue.push_back(upload);
            }
        }
        cache->uploadQueueChanged.notify_all();
        cache->waitForUploadQueue();
    };
    const uint64_t passes = cache->uploadPassCount;
    queueBatch(3);
    EXPECT_EQ(cache->tmemUploadBuffers.size(), 3u);
    EXPECT_EQ(cache->textureDecodeDescriptorSets.size(), 3u);
    const rhi::RenderBuffer *first = cache->tmemUploadBuffers[0].get();
    queueBatch(5);
    EXPECT_EQ(cache->tmemUploadBuffers.size(), 5u);
    EXPECT_EQ(cache->textureDecodeDescriptorSets.size(), 5u);
    queueBatch(1);
    EXPECT_EQ(cache->tmemUploadBuffers.size(), 5u);
    EXPECT_EQ(cache->tmemUploadBuffers[0].get(), first);
    EXPECT_EQ(cache->uploadPassCount, passes + 3);
    uint32_t index = 0;
    for (uint64_t hash = 100; hash < nextHash; hash++) {
        EXPECT_TRUE(cache->useTexture(hash, 1, index)) << hash;
    }
}

TEST_F(TextureCacheTest, AnEmptyWakeUpSubmitsNothingAndALateRequestWaitsForTheNextPass) {
    const uint64_t passes = cache->uploadPassCount;
    cache->uploadQueueChanged.notify_all();
    cache->waitForUploadQueue();  // empty: returns at once
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(cache->uploadPassCount, passes);

    // The map mutex holds the first pass before it publishes; a request queued meanwhile is
    // left for the pass after.
    std::vector<uint8_t> tmem(4096, 2);
    {
        std::unique_lock<std::mutex> mapLock(cache->textureMapMutex);
        cache->queueTMEMUpload(1, 0, tmem.data(), 4096, 0, 0, 0, TileDescriptor(), false);
        while (cache->uploadPassesBegun == 0) {
            std::this_thread::yield();
        }
        cache->queueTMEMUpload(2, 0, tmem.data(), 4096, 0, 0, 0, TileDescriptor(), false);
    }
    cache->waitForUploadQueue();
    EXPECT_EQ(cache->uploadPassCount, passes + 2);
    uint32_t index = 0;
    EXPECT_TRUE(cache->useTexture(1, 0, index));
    EXPECT_TRUE(cache->useTexture(2, 0, index));
}

TEST_F(TextureCacheTest, EvictedTexturesLiveUntilTheLockCounterReturnsToZero) {
    std::vector<uint8_t> tmem(4096, 3);
    for (uint64_t hash = 1; hash <= 3; hash++) {
        cache->queueTMEMUpload(hash, 0, tmem.data(), 4096, 0, 0, 0, TileDescriptor(), false);
    }
    cache->waitForUploadQueue();
    cache->incrementLock();
    cache->incrementLock();
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(cache->evictUnused(100, evicted));
    EXPECT_EQ(evicted.size(), 3u);
    uint32_t index = 0;
    EXPECT_FALSE(cache->useTexture(1, 100, index));
    cache->decrementLock();  // at 2: nothing is freed
    EXPECT_EQ(cache->textureMap.evictedTextures.size(), 3u);
    cache->decrementLock();  // at 1: all three are freed
    EXPECT_TRUE(cache->textureMap.evictedTextures.empty());
}

// The image names the driver receives, through the loader's entry the render interface calls.
struct ImageNames {
    static ImageNames &get() {
        static ImageNames names;
        return names;
    }
    static VKAPI_ATTR VkResult VKAPI_CALL record(VkDevice device, const VkDebugUtilsObjectNameInfoEXT *info) {
        ImageNames &self = get();
        if ((info->objectType == VK_OBJECT_TYPE_IMAGE) && (info->pObjectName != nullptr)) {
            std::lock_guard<std::mutex> lock(self.mutex);
            self.names.emplace_back(info->pObjectName);
        }
        return self.original(device, info);
    }
    std::vector<std::string> withPrefix(const std::string &prefix) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> kept;
        for (const std::string &name : names) {
            if (name.rfind(prefix, 0) == 0) {
                kept.push_back(name);
            }
        }
        return kept;
    }

    std::mutex mutex;
    std::vector<std::string> names;
    PFN_vkSetDebugUtilsObjectNameEXT original = nullptr;
};

// Run by TheFirstTextureNamesEndInZero in a process of its own: the name counters belong to the
// process.
TEST_F(TextureCacheTest, DISABLED_NamesOfAFreshProcess) {
    ImageNames &names = ImageNames::get();
    names.original = vkSetDebugUtilsObjectNameEXT;
    ASSERT_NE(names.original, nullptr) << "no debug names on this device";
    vkSetDebugUtilsObjectNameEXT = ImageNames::record;
    std::vector<uint8_t> tmem(4096, 6);
    TileDescriptor tile;
    tile.fmt = 4;
    tile.siz = 1;
    tile.line = 1;
    cache->queueTMEMUpload(1, 0, tmem.data(), 4096, 8, 8, 0, tile, true);
    cache->queueTMEMUpload(2, 0, tmem.data(), 4096, 0, 0, 0, TileDescriptor(), false);
    cache->queueTMEMUpload(3, 0, tmem.data(), 4096, 8, 8, 0, tile, true);
    cache->waitForUploadQueue();
    vkSetDebugUtilsObjectNameEXT = names.original;
    EXPECT_EQ(names.withPrefix("Texture Cache TMEM #"),
              (std::vector<std::string>{"Texture Cache TMEM #0", "Texture Cache TMEM #1", "Texture Cache TMEM #2"}));
    EXPECT_EQ(names.withPrefix("Texture Cache RGBA32 #"),
              (std::vector<std::string>{"Texture Cache RGBA32 #0", "Texture Cache RGBA32 #1"}));
}

TEST(TextureCacheNamesTest, TheFirstTextureNamesEndInZero) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    const std::string command = std::string("'") + self +
                                "' --gtest_also_run_disabled_tests"
                                " --gtest_filter=TextureCacheTest.DISABLED_NamesOfAFreshProcess 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        output += buffer;
    }
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

TEST_F(TextureCacheTest, AverageStreamTimeIsTheMeanOfTheLoads) {
    EXPECT_EQ(cache->getAverageStreamTime(), 0u);
    cache->addStreamLoadTime(3000);
    cache->addStreamLoadTime(5000);
    EXPECT_EQ(cache->getAverageStreamTime(), 4000u);
}

// The threads of a texture cache made after the thread `newest`: those of higher ids (the
// kernel counts thread ids up) that run under its names, "DLR Texture" (upload) and "DLR
// Stream" (stream). A thread names itself once it runs, so they are read until both have
// appeared; threads that the driver starts later from these inherit their names, so only the
// first two are followed.
long newestThread() {
    long newest = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        newest = std::max(newest, std::stol(entry.path().filename().string()));
    }
    return newest;
}
std::set<std::string> cacheThreadsAfter(long newest) {
    std::set<std::string> ids;
    // A thread names itself once it runs: on a loaded machine that can take seconds.
    for (int i = 0; i < 1000 && ids.size() < 2; i++) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ids.clear();
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(entry.path() / "comm");
            std::string name;
            std::getline(comm, name);
            const std::string id = entry.path().filename().string();
            if (std::stol(id) > newest && (name == "DLR Texture" || name == "DLR Stream")) ids.insert(id);
        }
    }
    return ids;
}
// Which of `ids` still run, after at most ten seconds (a joined thread leaves the list a moment
// after its join returns, longer on a loaded machine).
std::set<std::string> stillRunning(const std::set<std::string> &ids) {
    std::set<std::string> left = ids;
    for (int i = 0; i < 1000 && !left.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (auto it = left.begin(); it != left.end();) {
            it = std::filesystem::exists("/proc/self/task/" + *it) ? std::next(it) : left.erase(it);
        }
    }
    return left;
}

// Its upload thread and its stream thread end with the cache, also when it is destroyed right
// after construction and when work was queued.
TEST_F(TextureCacheTest, ACacheDestroyedRightAfterConstructionStops) {
    std::set<std::string> started;
    for (int i = 0; i < 4; i++) {
        const long newest = newestThread();
        TextureCache quick(direct.get(), copy.get(), 1, library().get());
        if (i == 0) {
            started = cacheThreadsAfter(newest);
            EXPECT_EQ(started.size(), 2u);
        }
    }
    EXPECT_EQ(stillRunning(started), std::set<std::string>());
    {
        const long newest = newestThread();
        TextureCache withWork(direct.get(), copy.get(), 1, library().get());
        started = cacheThreadsAfter(newest);
        EXPECT_EQ(started.size(), 2u);
        std::vector<uint8_t> tmem(4096, 4);
        withWork.queueTMEMUpload(9, 0, tmem.data(), 4096, 0, 0, 0, TileDescriptor(), false);
    }
    EXPECT_EQ(stillRunning(started), std::set<std::string>());
}

} // namespace
} // namespace DLR::test
