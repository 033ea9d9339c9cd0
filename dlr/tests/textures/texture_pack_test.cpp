// Texture packs at run time on lavapipe under the validation layer: folder packs and a ".dlz"
// written by python's zipfile replace decoded textures found by path, dlr and rice names; the
// replacement reads back equal to PIL's decode of the PNG and to the DDS file's texels; a pack of
// an older hash version beside a current one attaches; a path leaving the folder stays
// unresolved; damaged packs are refused. Streaming through a gated file system: placeholders,
// newest-first service, pinned preloads, the budget, and a clear while a file is read.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "dlr/textures/tmem_hasher.h"
#include "kravel_test/temp_folder.h"
#include "platform/shell.h"
#include "support/textures/texture_cache_fixture.h"

namespace DLR::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector instead of an error, because both iterators
// then compare equal. A caller that slices the result has to check its size first.
std::vector<uint8_t> readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sixteen lower-case digits padded with zeros, the form the packs' "dlr" keys and automatic file
// names take: 0x1234 becomes 0000000000001234. The seventeenth char holds the terminator, and the
// cast makes the argument match %llx whatever type uint64_t is on the platform.
std::string hex(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Holds what the pack tests share: random tile memory whose slices act as decoded textures, a
// descriptor for such a slice and a readback of the replacement a hash shows. The tests also reach
// into the cache's own maps and queues, and take the mutex that belongs to each before doing so.
class TexturePackTest : public TextureCacheFixture {
protected:
    // Two stream threads unless a subclass asks for another number; a test about the order of
    // requests needs one.
    explicit TexturePackTest(uint32_t streamThreads = 2) : TextureCacheFixture(streamThreads) {}

    // The base fixture has to run first, since it provides the cache used right after it. The seed
    // is fixed, so the tile memory and every hash taken from it are the same in each run.
    void SetUp() override {
        TextureCacheFixture::SetUp();
        // 512 MiB is far above what these small images take, so the budget evicts nothing until a
        // test lowers it to 0.
        cache->setMemoryBudget(512u << 20);
        std::mt19937 random(31);
        for (uint8_t &b : tmem) {
            b = uint8_t(random());
        }
    }

    // Descriptors made here differ in their tmem word alone. Two tiles of equal size therefore
    // start at different places in the random bytes, and that is what gives them different hashes.
    static TileDescriptor tile(uint16_t tmemWord) {
        TileDescriptor t;
        t.fmt = 0;
        t.siz = 2;
        t.line = 4;
        t.tmem = tmemWord;
        return t;
    }

    // The replacement texture of a hash, read back as 8-bit texels of `bytesPerTexel`.
    std::vector<uint8_t> readReplacement(uint64_t hash, uint32_t bytesPerTexel, float2 *scale = nullptr) {
        // The lookup goes in two steps: the hash gives an index, and the map's replacementTextures
        // gives the texture held at that index. The hash must already be cached as a texture, so
        // callers wait for the upload queue first.
        uint32_t index = 0;
        float2 s;
        float3 dimensions;
        bool replaced = false, mipmaps = false, shiftHalf = false;
        EXPECT_TRUE(cache->useTextureWithScale(hash, 1, index, s, dimensions, replaced, mipmaps, shiftHalf));
        EXPECT_TRUE(replaced);
        if (scale != nullptr) {
            *scale = s;
        }
        Texture *replacement = nullptr;
        // The pointer is used after the callback has returned, so no clear or eviction may run
        // while this helper reads the texture back.
        cache->withTextureMap([&](const TextureMap &map) { replacement = map.replacementTextures[index]; });
        // An index without a replacement holds a null pointer. Returning no bytes makes the
        // caller's comparison fail instead of ending the run on a null dereference.
        if ((replacement == nullptr) || !replaced) {
            return {};
        }
        // The product is formed as size_t from the first factor on. A 32 x 16 image of 4-byte
        // texels takes 2048 bytes, a 4 x 4 placeholder 64, so the size alone already tells the two
        // apart.
        const size_t size = size_t(replacement->width) * replacement->height * bytesPerTexel;
        auto readback = device()->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(size));
        runCommands([&](rhi::RenderCommandList *list) {
            recordReadback(list, replacement->texture.get(), readback.get(), replacement->format, replacement->width,
                           replacement->height);
            // Leaves the texture in the shader-read layout after the copy, because the cache goes
            // on showing it and a test may read the same texture again.
            list->barriers(rhi::RenderBarrierStage::GRAPHICS | rhi::RenderBarrierStage::COMPUTE,
                           rhi::RenderTextureBarrier(replacement->texture.get(), rhi::RenderTextureLayout::SHADER_READ));
        });
        return readBuffer<uint8_t>(readback.get(), size);
    }

    // The tests pass this whole block with each real tile; the descriptor picks the part that
    // counts.
    std::vector<uint8_t> tmem = std::vector<uint8_t>(4096);
};

// Three packs cover three ways to find a file: by the path in the database, by the hash as file
// name, and by a rice name. A fourth tile, known to its pack by an older hash version, shows that
// versions can be mixed.
TEST_F(TexturePackTest, FolderAndZipPacksReplaceDecodedTextures) {
    kravel_test::TempFolder root("dlr_packs_run");
    const fs::path folder = root.path() / "pack";
    fs::create_directories(folder / "tex");
    const TileDescriptor a = tile(0), b = tile(64), c = tile(128);
    // The last argument is the hash version. Textures are queued under their version 5 hash,
    // whatever version a pack was written for.
    const uint64_t hashA = TMEMHasher::hash(tmem.data(), a, 16, 8, 0, 5);
    // Rows of 12 bytes: odd rows end in part of a word, which versions from 4 on hash differently.
    const uint64_t hashB5 = TMEMHasher::hash(tmem.data(), b, 6, 8, 0, 5);
    const uint64_t hashB3 = TMEMHasher::hash(tmem.data(), b, 6, 8, 0, 3);
    const uint64_t hashC = TMEMHasher::hash(tmem.data(), c, 16, 8, 0, 5);
    // This hash appears in the database only and is never uploaded, so it tests how the path
    // resolves and nothing else.
    const uint64_t hashOutside = 0x1234;
    const TileDescriptor d = tile(192);
    const uint64_t hashD = TMEMHasher::hash(tmem.data(), d, 16, 8, 0, 5);
    // Were the two versions equal here, the zip's entry would match directly and the test would
    // say nothing about older hash versions.
    ASSERT_NE(hashB5, hashB3);
    // The folder: a PIL PNG found by its path (Stall), a "../" entry; the zip (version 3): an
    // ImageMagick DDS found by its dlr name, stored and deflated entries.
    const std::string database5 = "{\"configuration\":{\"hashVersion\":5,\"defaultOperation\":\"stall\"},"
                                  "\"textures\":[{\"hashes\":{\"dlr\":\"" + hex(hashA) + "\"},\"path\":\"tex/a.png\"},"
                                  "{\"hashes\":{\"dlr\":\"" + hex(hashOutside) + "\"},\"path\":\"../outside.png\"}]}";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything loads it.
    std::ofstream(folder / "dlr.json") << database5;
    const std::string database3 = "{\"configuration\":{\"hashVersion\":3,\"defaultOperation\":\"stall\"},"
                                  "\"textures\":[{\"hashes\":{\"dlr\":\"" + hex(hashB3) + "\"}},"
                                  "{\"hashes\":{\"dlr\":\"" + hex(hashC) + "\"},\"path\":\"c.png\"}]}";
    // Lies outside the pack folder under another name; the zip step below stores it as dlr.json.
    // Its first entry has no path, so the loader must find the file named after the hash.
    std::ofstream(root.path() / "dlr3.json") << database3;
    // A third pack names its PNG the rice way.
    fs::create_directories(root.path() / "rice");
    // The database writes the rice hash in lower case without a game name, while the file is
    // GAME#1A2B3C4D#0#2_all.png. The match thus has to ignore case and look past the name in front
    // and the suffix behind.
    std::ofstream(root.path() / "rice" / "dlr.json")
        << "{\"configuration\":{\"autoPath\":\"rice\",\"hashVersion\":5,\"defaultOperation\":\"stall\"},"
           "\"textures\":[{\"hashes\":{\"dlr\":\"" + hex(hashD) + "\",\"rice\":\"1a2b3c4d#0#2\"}}]}";
    // Random texels make a swapped channel or row show up in the comparison, which one flat colour
    // would hide. outside.png is really written, so the "../" entry stays unresolved because of
    // its path and not because the file is absent.
    ASSERT_EQ(platform::run_program({"/usr/bin/python3", "-c",
                                     "import sys, random\n"
                                     "from PIL import Image\n"
                                     "d = sys.argv[1]\n"
                                     "random.seed(5)\n"
                                     "im = Image.frombytes('RGBA', (32, 16), bytes(random.randrange(256) for _ in range(32*16*4)))\n"
                                     "im.save(d + '/pack/tex/a.png')\n"
                                     "im.save(d + '/outside.png')\n"
                                     "im.save(d + '/c.png')\n"
                                     "im.save(d + '/rice/GAME#1A2B3C4D#0#2_all.png')\n"
                                     "open(d + '/a.rgba', 'wb').write(Image.open(d + '/pack/tex/a.png').convert('RGBA').tobytes())\n",
                                     root.path().string()}),
              0);
    const std::string ddsName = hex(hashB3) + ".dds";
    // Without compression and mipmaps the texels follow the file's 128-byte header directly, so
    // the test can cut the expected bytes out of the file.
    ASSERT_EQ(platform::run_program({"convert", "-size", "64x32", "plasma:", "-alpha", "set", "-define",
                                     "dds:compression=none", "-define", "dds:mipmaps=0",
                                     (root.path() / "b.dds").string()}),
              0);
    // One entry is stored and the others are deflated, so both ways of reading from an archive are
    // used. The DDS gets its hash name only here, through the second argument.
    ASSERT_EQ(platform::run_program({"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "d = sys.argv[1]\n"
                                     "with zipfile.ZipFile(d + '/pack3.dlz', 'w') as z:\n"
                                     "    z.write(d + '/dlr3.json', 'dlr.json', compress_type=zipfile.ZIP_DEFLATED)\n"
                                     "    z.write(d + '/b.dds', sys.argv[2], compress_type=zipfile.ZIP_STORED)\n"
                                     "    z.write(d + '/c.png', 'c.png', compress_type=zipfile.ZIP_DEFLATED)\n",
                                     root.path().string(), ddsName}),
              0);

    ASSERT_TRUE(cache->loadReplacementSourcesResult({ReplacementSource(folder, ""),
                                                     ReplacementSource(root.path() / "pack3.dlz", ""),
                                                     ReplacementSource(root.path() / "rice", "")}));
    EXPECT_TRUE(cache->hasReplacement(hashA));
    EXPECT_TRUE(cache->hasReplacement(hashD));
    // The older hash also answers directly, as it is the key the zip's database lists.
    EXPECT_TRUE(cache->hasReplacement(hashB3));
    EXPECT_FALSE(cache->hasReplacement(hashOutside));  // "../" stays unresolved
    {
        // The upload thread works on the same map, so the test looks inside it under its mutex.
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        // Three sources give two versions: the two packs of version 5 share one element, and the
        // older version comes first.
        EXPECT_EQ(cache->textureMap.replacementMap.hashVersions, (std::vector<uint32_t>{3, 5}));
        // Several sources are loaded, so the map does not count as a single folder; the later load
        // of one folder alone sets the flag.
        EXPECT_FALSE(cache->textureMap.replacementMap.singleDirectory);
    }

    // Stall entries are in place when the pass that uploaded the tile ends.
    cache->queueTMEMUpload(hashA, 1, tmem.data(), 4096, 16, 8, 0, a, true);
    // The pack lists only the version 3 hash of this tile. The match depends on the bytes, size
    // and descriptor passed here, from which the older hash can be computed.
    cache->queueTMEMUpload(hashB5, 1, tmem.data(), 4096, 6, 8, 0, b, true);
    cache->queueTMEMUpload(hashD, 1, tmem.data(), 4096, 16, 8, 0, d, true);
    // Uploads run on another thread; before this returns, the replacements need not be in place.
    cache->waitForUploadQueue();
    float2 scale;
    EXPECT_EQ(readReplacement(hashA, 4, &scale), readFile(root.path() / "a.rgba"));
    EXPECT_EQ(readReplacement(hashD, 4), readFile(root.path() / "a.rgba"));
    // The value comes from the first of the two reads, as the second passes no pointer: 32 / 16
    // and 16 / 8 both give 2.
    EXPECT_EQ(scale, (float2{2.0f, 2.0f}));
    // The version-3 pack's entry reaches the texture known by its version-5 hash.
    const std::vector<uint8_t> dds = readFile(root.path() / "b.dds");
    // Must be fatal, since the next statement forms iterators up to byte 128 + 8192 = 8320 of this
    // vector.
    ASSERT_GE(dds.size(), 128u + 64 * 32 * 4);
    // The bytes are compared in the file's own channel order; the readback uses the replacement's
    // format and converts nothing.
    EXPECT_EQ(readReplacement(hashB5, 4), std::vector<uint8_t>(dds.begin() + 128, dds.begin() + 128 + 64 * 32 * 4));
    uint64_t used = 0, cached = 0, budget = 0;
    cache->getReplacementMemoryStats(used, cached, budget);
    EXPECT_EQ(budget, 512u << 20);
    // Each replacement loaded so far is shown by a texture, so none is cached without being in use
    // and the two sums agree.
    EXPECT_EQ(used, cached);
    EXPECT_GT(used, 0u);

    // A texture cached before the load is matched by the load's recheck.
    cache->clearReplacements();
    // A clear takes both sums down to 0 but leaves the decoded textures cached, which the recheck
    // after the next load relies on.
    cache->getReplacementMemoryStats(used, cached, budget);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(cached, 0u);
    ASSERT_TRUE(cache->loadReplacementSource(ReplacementSource(folder, "")));
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        EXPECT_TRUE(cache->textureMap.replacementMap.singleDirectory);
    }
    // The recheck's pending replacement is applied by the next pass: wake it with a request.
    cache->queueTMEMUpload(77, 1, nullptr, 0, 1, 1, 0, TileDescriptor(), false);
    cache->waitForUploadQueue();
    EXPECT_EQ(readReplacement(hashA, 4), readFile(root.path() / "a.rgba"));
}

// A list of sources is taken whole or not at all: one bad source must leave the map without file
// systems, versions or replacements.
TEST_F(TexturePackTest, DamagedAndMissingPacksAreRefusedWithAnEmptyMap) {
    kravel_test::TempFolder root("dlr_packs_bad");
    const fs::path good = root.path() / "good";
    fs::create_directories(good);
    // The entry's file exists, so hash 0xaa would resolve if this pack were attached. That makes
    // its absence below proof that the broken second source also kept the first one out.
    std::ofstream(good / "dlr.json") << "{\"textures\":[{\"hashes\":{\"dlr\":\"00000000000000aa\"},\"path\":\"a.png\"}]}";
    std::ofstream(good / "a.png") << "not a png";
    // Starts with the signature of a zip entry but has no archive directory behind it, so a look
    // at the first bytes alone would take it for a zip.
    std::ofstream(root.path() / "broken.dlz", std::ios::binary) << "PK\x03\x04 this is no archive";
    // An empty list counts as a success, unlike a bad source, yet it leaves the same empty map;
    // hence the checks in the loop are shared and only the result differs.
    struct Case {
        const char *name;
        std::vector<ReplacementSource> sources;
        bool result;
    } cases[] = {
        {"damaged zip second", {ReplacementSource(good, ""), ReplacementSource(root.path() / "broken.dlz", "")}, false},
        {"missing path", {ReplacementSource(root.path() / "none", "")}, false},
        {"empty list", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cache->loadReplacementSourcesResult(c.sources), c.result);
        EXPECT_FALSE(cache->hasReplacement(0xaa));
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        EXPECT_TRUE(cache->textureMap.replacementMap.fileSystems.empty());
        EXPECT_TRUE(cache->textureMap.replacementMap.hashVersions.empty());
    }
    // A pack whose image is not an image: the entry is dropped and the texture stays unreplaced.
    ASSERT_TRUE(cache->loadReplacementSourcesResult({ReplacementSource(good, "")}));
    // Loading resolves names and does not decode the image, so the entry exists until the upload
    // pass tries to read it.
    EXPECT_TRUE(cache->hasReplacement(0xaa));
    cache->queueTMEMUpload(0xaa, 1, tmem.data(), 4096, 8, 8, 0, tile(0), false);
    cache->waitForUploadQueue();
    uint32_t index = 0;
    float2 scale;
    float3 dimensions;
    // Starts as true, so that the expected false has to come from the call.
    bool replaced = true, mipmaps = false, shiftHalf = false;
    ASSERT_TRUE(cache->useTextureWithScale(0xaa, 2, index, scale, dimensions, replaced, mipmaps, shiftHalf));
    EXPECT_FALSE(replaced);
}

// A source's file system whose reads wait until the test opens the gate.
class GatedFileSystem : public FileSystem {
public:
    // Takes over the wrapped file system and forwards to it. Only load is held back: size,
    // existence and name queries pass at once, so finding a file never waits at the gate.
    explicit GatedFileSystem(std::unique_ptr<FileSystem> inner) : inner(std::move(inner)) {}
    FileSystemIterator begin() override { return inner->begin(); }
    FileSystemIterator end() override { return inner->end(); }
    // The read is counted and its path noted before the wait, so a test can tell that a reader has
    // arrived while it is still held. The wait gives up the mutex, and the real read runs outside
    // it, so several readers may wait or read together.
    bool load(const std::string &path, uint8_t *destination, size_t size) const override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            reads++;
            readPaths.push_back(path);
            changed.notify_all();
            // The predicate is tested before sleeping, so once the gate is open later reads pass
            // straight through.
            changed.wait(lock, [this] { return open; });
        }
        return inner->load(path, destination, size);
    }
    uint64_t getSize(const std::string &path) const override { return inner->getSize(path); }
    bool exists(const std::string &path) const override { return inner->exists(path); }
    std::string makeCanonical(const std::string &path) const override { return inner->makeCanonical(path); }
    // Opening is final and may be repeated without effect. All waiters are woken because readers
    // and the test share one condition variable.
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    // The count is never reset: this returns if a read has begun at any time since the gate was
    // made, not only while one is waiting.
    void waitForRead() const {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return reads > 0; });
    }
    // The paths of the reads begun, in their order.
    std::vector<std::string> paths() const {
        // Returns a copy made under the mutex, since stream threads may still be appending.
        std::lock_guard<std::mutex> lock(mutex);
        return readPaths;
    }

private:
    std::unique_ptr<FileSystem> inner;
    // Mutable, like the counters below, because load is const in the interface and still has to
    // lock and record.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable int reads = 0;
    mutable std::vector<std::string> readPaths;
    bool open = false;
};

// Puts a gate around the file system of source `index`; the gate opens when the test ends.
class SourceGate {
public:
    // Use it after the sources are loaded and before the first upload that should be held. The
    // swap is made under the map's mutex, and at() throws if there is no source with this index.
    SourceGate(TextureCache &cache, uint32_t index) {
        std::lock_guard<std::mutex> lock(cache.textureMapMutex);
        std::unique_ptr<FileSystem> &fileSystem = cache.textureMap.replacementMap.fileSystems.at(index);
        auto wrapped = std::make_unique<GatedFileSystem>(std::move(fileSystem));
        // The plain pointer is taken before the wrapper moves into the map, which owns it from
        // then on.
        gate = wrapped.get();
        fileSystem = std::move(wrapped);
    }
    ~SourceGate() { gate->release(); }
    GatedFileSystem *operator->() const { return gate; }

private:
    GatedFileSystem *gate = nullptr;
};

// Writes 32 x 16 PNGs of one colour each with PIL, named in `folder`.
void writePNGs(const fs::path &folder, const std::vector<std::string> &names) {
    // The names become argv[2:] and each gets its own colour by position: the third is (80, 175,
    // 7, 255). The images are 32 x 16, twice a 16 x 8 tile, so a width of 32 marks a full
    // replacement.
    std::vector<std::string> arguments = {"/usr/bin/python3", "-c",
                                          "import sys\nfrom PIL import Image\n"
                                          "for i, name in enumerate(sys.argv[2:]):\n"
                                          "    Image.new('RGBA', (32, 16), (40 * i, 255 - 40 * i, 7, 255)).save(sys.argv[1] + '/' + name)\n",
                                          folder.string()};
    arguments.insert(arguments.end(), names.begin(), names.end());
    // ASSERT needs a function that returns void, and a failure here leaves this helper, not the
    // calling test.
    ASSERT_EQ(platform::run_program(arguments), 0);
}

// Whether the hash's texture shows a replacement `width` texels wide.
bool replacedAtWidth(TextureCache &cache, uint64_t hash, uint64_t frame, float width) {
    uint32_t index = 0;
    float2 scale;
    float3 dimensions;
    bool replaced = false, mipmaps = false, shiftHalf = false;
    // The width separates the full image from its placeholder: both count as replaced, but the
    // placeholder is 4 texels wide. A hash that is not cached gives false as well.
    return cache.useTextureWithScale(hash, frame, index, scale, dimensions, replaced, mipmaps, shiftHalf) &&
           replaced && (dimensions.x == width);
}

// Polls until every hash shows a replacement `width` texels wide, for ten seconds at most.
bool waitForReplacements(TextureCache &cache, const std::vector<uint64_t> &hashes, uint64_t frame, float width) {
    // Streamed files arrive through other threads after the upload queue has drained, so waiting
    // for that queue is not enough. 2000 rounds of 5 ms make the ten seconds.
    for (int i = 0; i < 2000; i++) {
        bool all = true;
        for (uint64_t hash : hashes) {
            // The first hash that is not ready stops further lookups in this round. An empty list
            // succeeds at once.
            all = all && replacedAtWidth(cache, hash, frame, width);
        }
        if (all) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// One low-mip record: 4 x 4 RGBA8 (DXGI 28), one level, every byte `value`.
std::vector<uint8_t> lowMipFile(const std::string &path, uint8_t value) {
    std::vector<uint8_t> b;
    // Writes the low byte first, on any host: 28 becomes 1C 00 00 00.
    const auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; i++) {
            b.push_back(uint8_t(v >> (8 * i)));
        }
    };
    b.insert(b.end(), {'L', 'O', 'M', 'C'});
    for (uint32_t v : {3u, 4u, 4u, 28u, 1u, uint32_t(path.size()), 64u, 16u}) {
        u32(v);
    }
    b.insert(b.end(), path.begin(), path.end());
    // Pads the header to the next multiple of 512 with zeros. For "s.png" it is 4 + 8 * 4 + 5 = 41
    // bytes, and (41 + 511) / 512 * 512 gives 512; a length that is already a multiple stays as it
    // is. The 64 bytes of texels follow, 576 in all.
    b.resize((b.size() + 511) / 512 * 512, 0);
    b.insert(b.end(), 64, value);
    return b;
}

// Follows one file through its whole life: placeholder while the read is held, full image,
// eviction under a budget of 0, and a second stream.
TEST_F(TexturePackTest, StreamedFilesShowTheirPlaceholderUntilTheyArriveAndStreamAgainAfterEviction) {
    kravel_test::TempFolder root("dlr_packs_stream");
    const fs::path folder = root.path() / "pack";
    fs::create_directories(folder);
    const TileDescriptor a = tile(0), b = tile(64);
    const uint64_t hashA = TMEMHasher::hash(tmem.data(), a, 16, 8, 0, 5);
    const uint64_t hashB = TMEMHasher::hash(tmem.data(), b, 16, 8, 0, 5);
    std::ofstream(folder / "dlr.json") << "{\"configuration\":{\"defaultOperation\":\"stream\"},\"textures\":["
                                          "{\"hashes\":{\"dlr\":\"" + hex(hashA) + "\"},\"path\":\"s.png\"},"
                                          "{\"hashes\":{\"dlr\":\"" + hex(hashB) + "\"},\"path\":\"s.png\"}]}";
    // The record carries the same path as the database entries, which ties the placeholder to the
    // file. Its single byte value cannot be mistaken for the random full image.
    const std::vector<uint8_t> lowMip = lowMipFile("s.png", 0x11);
    std::ofstream(folder / "dlr-low-mip-cache.bin", std::ios::binary)
        .write(reinterpret_cast<const char *>(lowMip.data()), std::streamsize(lowMip.size()));
    ASSERT_EQ(platform::run_program({"/usr/bin/python3", "-c",
                                     "import sys, random\n"
                                     "from PIL import Image\n"
                                     "random.seed(9)\n"
                                     "im = Image.frombytes('RGBA', (32, 16), bytes(random.randrange(256) for _ in range(32*16*4)))\n"
                                     "im.save(sys.argv[1] + '/pack/s.png')\n"
                                     "open(sys.argv[1] + '/s.rgba', 'wb').write(im.tobytes())\n",
                                     root.path().string()}),
              0);
    const std::vector<uint8_t> full = readFile(root.path() / "s.rgba");
    ASSERT_TRUE(cache->loadReplacementSource(ReplacementSource(folder, "")));
    GatedFileSystem *gate = nullptr;
    uint64_t lowMipMemory = 0;
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        ReplacementMap &map = cache->textureMap.replacementMap;
        // The gate goes in after the load, so the low-mip file has already been read and only the
        // streamed image is held.
        auto wrapped = std::make_unique<GatedFileSystem>(std::move(map.fileSystems[0]));
        gate = wrapped.get();
        map.fileSystems[0] = std::move(wrapped);
        lowMipMemory = map.usedMemory;
        EXPECT_EQ(lowMipMemory, 64u);  // the level's bytes, pinned
    }
    // A failed ASSERT leaves the test early; without this the stream thread would stay blocked in
    // the gate. Releasing a second time on the normal way out does no harm.
    struct Opener {
        GatedFileSystem *&gate;
        ~Opener() {
            if (gate != nullptr) {
                gate->release();
            }
        }
    } opener{gate};

    // Two textures of one file: one request, two waiters, the placeholder attached uncounted.
    cache->queueTMEMUpload(hashA, 1, tmem.data(), 4096, 16, 8, 0, a, true);
    cache->queueTMEMUpload(hashB, 1, tmem.data(), 4096, 16, 8, 0, b, true);
    cache->waitForUploadQueue();
    gate->waitForRead();
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        ReplacementMap &map = cache->textureMap.replacementMap;
        // Index 0 is the only source. The waiters are kept per texture and so hold the path twice,
        // while the set of streamed paths holds it once, which prevents a second request.
        EXPECT_EQ(map.streamWaiters[0].count("s.png"), 2u);
        EXPECT_EQ(map.streamedPaths[0].count("s.png"), 1u);
        // A pinned texture has no entry here and so no reference count, even while two textures
        // show it.
        EXPECT_TRUE(map.entryOfTexture.empty());
        EXPECT_EQ(map.usedMemory, lowMipMemory);
        // Taken inside the map's lock, in the same order as in the test of a clear. Keep that
        // order where both are needed, as the reverse could deadlock.
        std::lock_guard<std::mutex> streamLock(cache->streamRequestsMutex);
        EXPECT_TRUE(cache->streamRequests.empty());  // the one request is being read
    }
    // 4 x 4 texels of 4 bytes make the 64 bytes expected.
    EXPECT_EQ(readReplacement(hashA, 4), std::vector<uint8_t>(64, 0x11));

    // Once the read goes through, a later pass shows the full image, counted once per index.
    gate->release();
    const auto fullyReplaced = [&](uint64_t hash) {
        uint32_t index = 0;
        float2 scale;
        float3 dimensions;
        bool replaced = false, mipmaps = false, shiftHalf = false;
        return cache->useTextureWithScale(hash, 2, index, scale, dimensions, replaced, mipmaps, shiftHalf) &&
               replaced && (dimensions.x == 32.0f);
    };
    // The loop may end by timing out, so the condition is asserted again after it.
    for (int i = 0; (i < 2000) && !(fullyReplaced(hashA) && fullyReplaced(hashB)); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fullyReplaced(hashA) && fullyReplaced(hashB));
    EXPECT_EQ(readReplacement(hashA, 4), full);
    Texture *streamed = nullptr;
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        ReplacementMap &map = cache->textureMap.replacementMap;
        streamed = map.findTexture(0, "s.png");
        ASSERT_NE(streamed, nullptr);
        ASSERT_EQ(map.entryOfTexture.count(streamed), 1u);
        // One reference for each of the two textures that show the file, while its memory below is
        // added once.
        EXPECT_EQ(map.entryOfTexture.at(streamed)->references, 2u);
        EXPECT_EQ(map.usedMemory, lowMipMemory + streamed->memorySize);
        EXPECT_EQ(map.cachedMemory, lowMipMemory + streamed->memorySize);
    }

    // A budget of 0: once no index holds it, the next pass evicts the streamed texture, and a
    // later use streams the file again.
    cache->setMemoryBudget(0);
    std::vector<uint64_t> evicted;
    // Both textures were last used in frame 2. Idle for 998 frames, they are past the longest age
    // of 128, and their eviction gives back both references.
    ASSERT_TRUE(cache->evictUnused(1000, evicted));
    cache->queueTMEMUpload(78, 1000, nullptr, 0, 1, 1, 0, TileDescriptor(), false);
    cache->waitForUploadQueue();
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        ReplacementMap &map = cache->textureMap.replacementMap;
        EXPECT_EQ(map.findTexture(0, "s.png"), nullptr);
        // The path must leave this set along with its texture, or a later use would take the file
        // for already requested.
        EXPECT_EQ(map.streamedPaths[0].count("s.png"), 0u);
        EXPECT_EQ(map.cachedMemory, lowMipMemory);  // the pinned placeholder stays
    }
    cache->queueTMEMUpload(hashA, 1001, tmem.data(), 4096, 16, 8, 0, a, true);
    cache->waitForUploadQueue();
    for (int i = 0; (i < 2000) && !fullyReplaced(hashA); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Holds with the budget still at 0, because the new reference protects the texture again.
    EXPECT_TRUE(fullyReplaced(hashA));
}

// With one stream thread held at the gate, further requests have to queue, and the order in which
// they are served becomes predictable.
class OneStreamThreadPackTest : public TexturePackTest {
protected:
    OneStreamThreadPackTest() : TexturePackTest(1) {}
};

// Five tiles name four files. The queue is inspected while the thread is held, and the gate's
// record then shows the order of the reads.
TEST_F(OneStreamThreadPackTest, StreamRequestsAreServedNewestFirstOncePerFile) {
    kravel_test::TempFolder root("dlr_packs_order");
    const fs::path folder = root.path() / "pack";
    fs::create_directories(folder);
    // x holds the only stream thread while a, b and c are queued; d shares a's file.
    const char *names[] = {"x", "a", "b", "c", "a"};
    std::vector<uint64_t> hashes;
    std::vector<TileDescriptor> tiles;
    std::string entries;
    for (uint16_t i = 0; i < 5; i++) {
        tiles.push_back(tile(uint16_t(i * 32)));
        hashes.push_back(TMEMHasher::hash(tmem.data(), tiles.back(), 16, 8, 0, 5));
        entries += std::string(i ? "," : "") + "{\"hashes\":{\"dlr\":\"" + hex(hashes.back()) + "\"},\"path\":\"" +
                   names[i] + ".png\"}";
    }
    // Two equal hashes would be one texture, and the counts below would then be wrong for a reason
    // unrelated to streaming.
    ASSERT_EQ(std::set<uint64_t>(hashes.begin(), hashes.end()).size(), 5u);
    std::ofstream(folder / "dlr.json") << "{\"configuration\":{\"defaultOperation\":\"stream\"},\"textures\":[" +
                                              entries + "]}";
    writePNGs(folder, {"x.png", "a.png", "b.png", "c.png"});
    ASSERT_TRUE(cache->loadReplacementSource(ReplacementSource(folder, "")));
    SourceGate gate(*cache, 0);

    cache->queueTMEMUpload(hashes[0], 1, tmem.data(), 4096, 16, 8, 0, tiles[0], true);
    cache->waitForUploadQueue();
    // The thread must be inside the first read before more is queued; otherwise it could pick up a
    // later file first.
    gate->waitForRead();
    for (size_t i = 1; i < 5; i++) {
        cache->queueTMEMUpload(hashes[i], 1, tmem.data(), 4096, 16, 8, 0, tiles[i], true);
        // Waiting after each upload gives each tile its turn, so the requests queue in the order
        // of the loop.
        cache->waitForUploadQueue();
    }
    {
        std::lock_guard<std::mutex> lock(cache->streamRequestsMutex);
        std::vector<std::string> queued;
        for (const StreamRequest &request : cache->streamRequests) {
            queued.push_back(request.relativePath);
            EXPECT_FALSE(request.preload);
        }
        // The fifth tile adds nothing, since its file is already requested. The queue keeps the
        // oldest first and the thread takes from its end, so c, b, a is the order expected below.
        EXPECT_EQ(queued, (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    }
    gate->release();
    ASSERT_TRUE(waitForReplacements(*cache, hashes, 2, 32.0f));
    EXPECT_EQ(gate->paths(), (std::vector<std::string>{"x.png", "c.png", "b.png", "a.png"}));
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    ReplacementMap &map = cache->textureMap.replacementMap;
    Texture *shared = map.findTexture(0, "a.png");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(map.entryOfTexture.at(shared)->references, 2u);
}

// A preloaded texture stays although the budget is 0 and no texture shows it.
TEST_F(TexturePackTest, PreloadedTexturesArePinnedUnderABudgetOfZero) {
    kravel_test::TempFolder root("dlr_packs_preload");
    const fs::path folder = root.path() / "pack";
    fs::create_directories(folder);
    const TileDescriptor a = tile(0);
    const uint64_t hashA = TMEMHasher::hash(tmem.data(), a, 16, 8, 0, 5);
    std::ofstream(folder / "dlr.json") << "{\"textures\":[{\"hashes\":{\"dlr\":\"" + hex(hashA) +
                                              "\"},\"path\":\"p.png\",\"operation\":\"preload\"}]}";
    writePNGs(folder, {"p.png"});
    ASSERT_TRUE(cache->loadReplacementSource(ReplacementSource(folder, "")));
    Texture *preloaded = nullptr;
    // Captures the pointer by reference, so it may be called only after the lookup below has set
    // it. It locks the map itself, so the caller must not hold that mutex.
    const auto expectPinned = [&] {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        ReplacementMap &map = cache->textureMap.replacementMap;
        EXPECT_EQ(map.findTexture(0, "p.png"), preloaded);
        // Without an entry there is no reference count, and the texture also never enters the
        // unreferenced list, the place where released ones go.
        EXPECT_EQ(map.entryOfTexture.count(preloaded), 0u);
        EXPECT_TRUE(map.unreferencedTextures.empty());
        EXPECT_EQ(map.usedMemory, preloaded->memorySize);
        EXPECT_EQ(map.cachedMemory, preloaded->memorySize);
    };
    // Read while the load waited; the upload thread takes it in by the end of its next pass.
    cache->queueTMEMUpload(79, 1, nullptr, 0, 1, 1, 0, TileDescriptor(), false);
    cache->waitForUploadQueue();
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        preloaded = cache->textureMap.replacementMap.findTexture(0, "p.png");
        ASSERT_NE(preloaded, nullptr);
        EXPECT_GT(preloaded->memorySize, 0u);
    }
    expectPinned();

    cache->setMemoryBudget(0);
    cache->queueTMEMUpload(hashA, 1, tmem.data(), 4096, 16, 8, 0, a, true);
    cache->waitForUploadQueue();
    EXPECT_TRUE(replacedAtWidth(*cache, hashA, 1, 32.0f));
    expectPinned();  // attached uncounted
    std::vector<uint64_t> evicted;
    // The tile was last used in frame 1 and is 999 frames idle. The assertion matters: if the tile
    // stayed, the following check would not show that the preload survives unused.
    ASSERT_TRUE(cache->evictUnused(1000, evicted));
    cache->queueTMEMUpload(80, 1000, nullptr, 0, 1, 1, 0, TileDescriptor(), false);
    cache->waitForUploadQueue();
    expectPinned();
    // A later use attaches the same texture without a read.
    cache->queueTMEMUpload(hashA, 1001, tmem.data(), 4096, 16, 8, 0, a, true);
    cache->waitForUploadQueue();
    EXPECT_TRUE(replacedAtWidth(*cache, hashA, 1001, 32.0f));
    std::lock_guard<std::mutex> lock(cache->streamRequestsMutex);
    // No wait or polling stands before the width check above, and no request is queued either: the
    // file was already in memory.
    EXPECT_TRUE(cache->streamRequests.empty());
}

// A link loop in a folder pack costs its own entry only: the pack's replacements, found by path
// and by automatic name, still load, and the message names the loop.
TEST_F(TexturePackTest, ALinkLoopInAFolderPackLeavesTheRestOfThePack) {
    kravel_test::TempFolder root("dlr_packs_loop");
    const fs::path folder = root.path() / "pack";
    fs::create_directories(folder / "sub");
    const TileDescriptor a = tile(0), b = tile(64);
    const uint64_t hashA = TMEMHasher::hash(tmem.data(), a, 16, 8, 0, 5);
    const uint64_t hashB = TMEMHasher::hash(tmem.data(), b, 16, 8, 0, 5);
    std::ofstream(folder / "dlr.json") << "{\"configuration\":{\"defaultOperation\":\"stall\"},"
                                          "\"textures\":[{\"hashes\":{\"dlr\":\"" + hex(hashA) +
                                              "\"},\"path\":\"a.png\"},{\"hashes\":{\"dlr\":\"" + hex(hashB) +
                                              "\"}},{\"hashes\":{\"dlr\":\"00000000000000aa\"},\"path\":\"sub/loop\"}]}";
    // The second file carries the hash as its name, since that entry has no path in the database.
    writePNGs(folder, {"a.png", hex(hashB) + ".png"});
    // The target is relative to the link's own folder, so sub/loop.png points at itself and every
    // attempt to follow it fails.
    fs::create_symlink("loop.png", folder / "sub" / "loop.png");
    // Capturing covers the load alone, because the whole text is compared and any other message
    // would break the equality.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(cache->loadReplacementSource(ReplacementSource(folder, "")));
    const std::string err = testing::internal::GetCapturedStderr();
    // The folder is made canonical since the temporary path may itself run through a link. The
    // text in brackets is the system's own wording for the error.
    EXPECT_EQ(err, "Texture pack " + fs::weakly_canonical(folder).string() +
                       ": passing over sub/loop.png, which cannot be read (Too many levels of symbolic links).\n");
    EXPECT_TRUE(cache->hasReplacement(hashA));
    EXPECT_TRUE(cache->hasReplacement(hashB));
    EXPECT_FALSE(cache->hasReplacement(0xaa));
    cache->queueTMEMUpload(hashA, 1, tmem.data(), 4096, 16, 8, 0, a, true);
    cache->queueTMEMUpload(hashB, 1, tmem.data(), 4096, 16, 8, 0, b, true);
    cache->waitForUploadQueue();
    EXPECT_TRUE(waitForReplacements(*cache, {hashA, hashB}, 1, 32.0f));
}

TEST_F(TexturePackTest, AClearDuringAStreamDeletesTheLateResult) {
    kravel_test::TempFolder root("dlr_packs_clear");
    const fs::path folder = root.path() / "pack";
    fs::create_directories(folder);
    const TileDescriptor a = tile(0);
    const uint64_t hashA = TMEMHasher::hash(tmem.data(), a, 16, 8, 0, 5);
    std::ofstream(folder / "dlr.json") << "{\"textures\":[{\"hashes\":{\"dlr\":\"" + hex(hashA) +
                                              "\"},\"path\":\"s.png\"}]}";
    writePNGs(folder, {"s.png"});
    ASSERT_TRUE(cache->loadReplacementSource(ReplacementSource(folder, "")));
    uint64_t generation = 0;
    {
        SourceGate gate(*cache, 0);
        cache->queueTMEMUpload(hashA, 1, tmem.data(), 4096, 16, 8, 0, a, true);
        cache->waitForUploadQueue();
        gate->waitForRead();
        {
            // The generation is read before the clear, under the mutex that guards it, so that the
            // late result below can carry the old number.
            std::lock_guard<std::mutex> lock(cache->uploadQueueMutex);
            generation = cache->replacementGeneration;
        }
        std::atomic<bool> cleared{false};
        // The clear needs its own thread: it waits for the read that is held, and only this thread
        // opens the gate.
        std::thread clearing([&] {
            cache->clearReplacements();
            cleared = true;
        });
        // The pause gives a clear that does not wait the time to finish and be noticed. A clear
        // that does wait passes however slow the machine is.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(cleared.load());  // it waits for the file being read
        // Has to come before the join, or the two threads would wait for each other.
        gate->release();
        clearing.join();
    }
    // The stream's texture reaching the upload thread only now, as a slow hand-over would.
    auto late = std::make_unique<Texture>();
    late->texture = device()->createTexture(rhi::RenderTextureDesc::Texture2D(32, 16, 1, rhi::RenderFormat::R8G8B8A8_UNORM));
    late->width = 32;
    late->height = 16;
    late->mipmaps = 1;
    // 32 * 16 texels of 4 bytes, 2048 in all; if the late texture were accepted, the memory sums
    // checked below would not be 0.
    late->memorySize = 32 * 16 * 4;
    {
        std::lock_guard<std::mutex> lock(cache->uploadQueueMutex);
        StreamResult result;
        result.texture = std::move(late);
        result.relativePath = "s.png";
        // Marks the result as belonging to the sources from before the clear, which is what lets
        // the upload thread tell it from a current one.
        result.generation = generation;
        cache->streamResults.push_back(std::move(result));
        // And an entry naming a source the clear dropped: no per-source array is read for it.
        ReplacementResolvedPath entry;
        entry.hash = hashA;
        entry.relativePath = "s.png";
        entry.operation = ReplacementOperation::Stream;
        cache->pendingReplacements.push_back(entry);
    }
    cache->uploadQueueChanged.notify_all();
    // Gives the queue something to wait for, so the pass that handles both planted items has ended
    // when the checks begin.
    cache->queueTMEMUpload(81, 2, nullptr, 0, 1, 1, 0, TileDescriptor(), false);
    cache->waitForUploadQueue();
    EXPECT_FALSE(replacedAtWidth(*cache, hashA, 2, 32.0f));
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        ReplacementMap &map = cache->textureMap.replacementMap;
        // The texture must be neither kept nor counted, and no waiter may remain that would attach
        // it later.
        EXPECT_TRUE(map.textureEntries.empty());
        EXPECT_TRUE(map.entryOfTexture.empty());
        EXPECT_EQ(map.usedMemory, 0u);
        EXPECT_EQ(map.cachedMemory, 0u);
        EXPECT_TRUE(map.streamWaiters.empty());
        std::lock_guard<std::mutex> streamLock(cache->streamRequestsMutex);
        EXPECT_TRUE(cache->streamRequests.empty());
    }
    // The pack loaded again streams the file as before.
    ASSERT_TRUE(cache->loadReplacementSource(ReplacementSource(folder, "")));
    // The tile is still cached from before the clear, so the load's recheck finds it; this request
    // starts the pass that applies the match.
    cache->queueTMEMUpload(82, 3, nullptr, 0, 1, 1, 0, TileDescriptor(), false);
    cache->waitForUploadQueue();
    EXPECT_TRUE(waitForReplacements(*cache, {hashA}, 3, 32.0f));
}

TEST_F(TexturePackTest, AnEditedFolderPackIsSavedAndReloadsTheSame) {
    kravel_test::TempFolder root("dlr_packs_edit");
    const fs::path folder = root.path() / "pack";
    fs::create_directories(folder / "ui");
    const TileDescriptor a = tile(0);
    const uint64_t hashA = TMEMHasher::hash(tmem.data(), a, 16, 8, 0, 5);
    // Two entries that resolve to nothing: one names a path without a file, the other has neither.
    // They show which kind the removal of unused entries drops.
    const std::string original = "{\"textures\":[{\"hashes\":{\"dlr\":\"00000000000000bb\"},\"path\":\"gone\"},"
                                 "{\"hashes\":{\"dlr\":\"00000000000000cc\"}}]}";
    std::ofstream(folder / "dlr.json") << original;
    ASSERT_EQ(platform::run_program({"/usr/bin/python3", "-c",
                                     "import sys\nfrom PIL import Image\n"
                                     "Image.new('RGBA', (32, 16), (10, 20, 30, 255)).save(sys.argv[1] + '/ui/new.png')\n",
                                     folder.string()}),
              0);
    // Queued before the pack is loaded, so there is a cached texture that the assignment can act
    // on.
    cache->queueTMEMUpload(hashA, 1, tmem.data(), 4096, 16, 8, 0, a, true);
    cache->waitForUploadQueue();
    ASSERT_TRUE(cache->loadReplacementSource(ReplacementSource(folder, "")));

    // Assigned with a "\" path: stored with '/', without its extension in the record.
    ASSERT_TRUE(cache->assignReplacement(hashA, "ui\\new.png", ReplacementShift::None));
    // A path without a file is refused and must add no entry; the count of two entries below would
    // reveal one.
    EXPECT_FALSE(cache->assignReplacement(hashA, "ui/missing.png", ReplacementShift::None));
    cache->queueTMEMUpload(79, 1, nullptr, 0, 1, 1, 0, TileDescriptor(), false);
    cache->waitForUploadQueue();
    const std::vector<uint8_t> got = readReplacement(hashA, 4);
    // Fatal, because the next lines index into the vector. They compare red with 10 and blue with
    // 30, so swapped channels would show.
    ASSERT_EQ(got.size(), 32u * 16 * 4);
    EXPECT_EQ(got[0], 10);
    EXPECT_EQ(got[2], 30);
    // The entry's own operation and shift are set to differ from the defaults chosen next, so a
    // save that mixed the two up would not reload the same.
    cache->setReplacementOperation(hashA, ReplacementOperation::Preload);
    cache->setReplacementShift(hashA, ReplacementShift::Half);
    cache->setReplacementDefaultOperation(ReplacementOperation::Stall);
    cache->setReplacementDefaultShift(ReplacementShift::None);
    cache->removeUnusedReplacementEntries();  // drops "cc" (no path, no file), keeps "gone"
    ReplacementDatabase edited;
    ReplacementResolvedPathMap resolved;
    {
        // Copies are taken under the lock, because the later load replaces the map's contents and
        // the comparison needs the state from before it.
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        edited = cache->textureMap.replacementMap.database;
        resolved = cache->textureMap.replacementMap.resolvedPathMaps[0];
    }
    // The two original entries and the assigned one make three, less the one removed.
    ASSERT_EQ(edited.textures.size(), 2u);
    EXPECT_EQ(edited.textures[0].path, "gone");
    EXPECT_EQ(edited.textures[1].path, "ui/new");
    EXPECT_EQ(edited.textures[1].operation, ReplacementOperation::Preload);
    EXPECT_EQ(edited.textures[1].shift, ReplacementShift::Half);
    // The resolved path keeps the extension of the file found, while the record above goes without
    // it.
    EXPECT_EQ(resolved.at(hashA).relativePath, "ui/new.png");
    EXPECT_EQ(resolved.at(hashA).operation, ReplacementOperation::Preload);

    ASSERT_TRUE(cache->saveReplacementDatabase());
    const std::vector<uint8_t> firstSave = readFile(folder / "dlr.json");
    const std::vector<uint8_t> old = readFile(folder / "dlr.json.old");
    // A save keeps the previous database as ".old", byte for byte, and leaves no ".new" file
    // behind.
    EXPECT_EQ(std::string(old.begin(), old.end()), original);
    EXPECT_FALSE(fs::exists(folder / "dlr.json.new"));
    ASSERT_TRUE(cache->saveReplacementDatabase());
    // One earlier state is kept: the second save puts the first one in place of the original.
    EXPECT_EQ(readFile(folder / "dlr.json.old"), firstSave);

    ASSERT_TRUE(cache->loadReplacementSource(ReplacementSource(folder, "")));
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    EXPECT_EQ(cache->textureMap.replacementMap.database.textures, edited.textures);
    EXPECT_EQ(cache->textureMap.replacementMap.database.configuration, edited.configuration);
    // The resolved paths are compared too, since a database that reads back equal could still lead
    // to other files.
    EXPECT_EQ(cache->textureMap.replacementMap.resolvedPathMaps[0], resolved);
}

// The upload pass records copies and barriers on the replacements it loads after it has let go
// of the map mutex; a clear then moves them to the evicted list, and a render thread's lock
// release must not free them while the pass still records or runs.
TEST_F(TexturePackTest, AClearDuringAnUploadPassFreesItsTexturesOnlyAfterThePass) {
    kravel_test::TempFolder root("dlr_packs_clear_pass");
    const fs::path folder = root.path() / "pack";
    fs::create_directories(folder);
    // Eight files with the stall operation make each pass load several images, which widens the
    // time in which a clear can fall into it.
    std::vector<TileDescriptor> tiles;
    std::vector<uint64_t> hashes;
    std::string entries;
    std::vector<std::string> names;
    for (uint16_t i = 0; i < 8; i++) {
        tiles.push_back(tile(uint16_t(i * 8)));
        hashes.push_back(TMEMHasher::hash(tmem.data(), tiles.back(), 16, 8, 0, 5));
        names.push_back("t" + std::to_string(i) + ".png");
        entries += std::string(entries.empty() ? "" : ",") + "{\"hashes\":{\"dlr\":\"" + hex(hashes.back()) +
                   "\"},\"path\":\"" + names.back() + "\",\"operation\":\"stall\"}";
    }
    std::ofstream(folder / "dlr.json") << "{\"textures\":[" + entries + "]}";
    writePNGs(folder, names);
    // The overlap is a matter of timing, so it is tried 40 times. Each round loads the pack again
    // because the clears have dropped it. That load is asserted before the thread starts, so a
    // failure cannot leave a thread unjoined.
    for (int round = 0; round < 40; round++) {
        ASSERT_TRUE(cache->loadReplacementSource(ReplacementSource(folder, "")));
        std::atomic<bool> stop{false};
        std::thread clearing([&] {
            // Clears and lock releases as a render thread would make them, while the pass runs.
            while (!stop) {
                // The clear moves textures to the evicted list, and letting go of the lock is the
                // moment they could be freed, so the two are repeated as a pair.
                cache->clearReplacements();
                cache->incrementLock();
                cache->decrementLock();
            }
        });
        for (size_t i = 0; i < tiles.size(); i++) {
            cache->queueTMEMUpload(hashes[i], uint64_t(round), tmem.data(), 4096, 16, 8, 0, tiles[i], true);
        }
        // The clears go on until the queue is empty and stop only then, so they overlap the passes
        // from start to end. No texels are compared: a texture freed too early would show as a
        // validation error or a crash.
        cache->waitForUploadQueue();
        stop = true;
        clearing.join();
        std::vector<uint64_t> evicted;
        // Idle for 1000 frames, the tiles are past the longest age and leave the cache, so the
        // next round uploads them anew.
        cache->evictUnused(uint64_t(round) + 1000, evicted);
    }
}

} // namespace
} // namespace DLR::test
