// TMEM texture hashes against xxhsum: a byte-by-byte reference of the fed stream (texel
// rows with their wrap and odd-row rules, palettes, the parameter tail) is written to a file
// and xxhsum's XXH3-64 digest of it must equal the hasher's, over a table of tiles and versions.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dlr/textures/tmem_hasher.h"

namespace DLR {
namespace {

// xxhsum's XXH3-64 digests of the streams, in order, from one run over one file per stream.
std::vector<uint64_t> xxhsum(const std::vector<std::vector<uint8_t>> &streams) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tmem_hash_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string command = "cd '" + folder.string() + "' && xxhsum -H3";
    for (size_t i = 0; i < streams.size(); i++) {
        const std::string name = std::to_string(i) + ".bin";
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(streams[i].data()), std::streamsize(streams[i].size()));
        command += " " + name;
    }
    command += " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<uint64_t> digests;
    char line[256];
    while (pipe && fgets(line, sizeof(line), pipe.get())) {
        // "XXH3 (name) = digest"
        const std::string text = line;
        const size_t at = text.rfind("= ");
        if (at != std::string::npos) {
            digests.push_back(std::stoull(text.substr(at + 2, 16), nullptr, 16));
        }
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(digests.size(), streams.size()) << "xxhsum gave too few digests";
    digests.resize(streams.size());
    return digests;
}

uint64_t xxhsum(const std::vector<uint8_t> &bytes) { return xxhsum(std::vector<std::vector<uint8_t>>{bytes})[0]; }

// The stream the hash is defined over, built one byte at a time.
struct Reference {
    const std::vector<uint8_t> &tmem;
    const TileDescriptor &tile;
    uint32_t width, height, tlut, version;
    std::vector<uint8_t> stream;
    std::bitset<256> used;
    uint32_t wrap = 4096;

    void byteAt(uint32_t base, uint32_t offset) {
        const uint8_t b = tmem[base + (offset % wrap)];
        stream.push_back(b);
        if (version >= 5 && tlut != 0) {
            if (tile.siz == 0) {
                used.set(b & 15);
                used.set(b >> 4);
            }
            else {
                used.set(b);
            }
        }
    }

    void feed(uint64_t f, uint32_t base, uint64_t l, bool odd) {
        if (f + l > wrap) {
            for (uint64_t i = f; i < wrap; i++) {
                byteAt(base, uint32_t(i));
            }
            l = std::min<uint64_t>(l - (wrap - f), f);
            f = 0;
        }
        if (version >= 4 && odd) {
            const uint64_t whole = l / 8 * 8;
            for (uint64_t i = 0; i < whole; i++) {
                byteAt(base, uint32_t(f + i));
            }
            f += whole;
            const uint32_t k = uint32_t(l % 8);
            // The partial last word of an odd row: its halves lie swapped.
            if (k > 4) {
                for (uint32_t i = 0; i < k - 4; i++) byteAt(base, uint32_t(f + i));
                for (uint32_t i = 0; i < 4; i++) byteAt(base, uint32_t(f + 4 + i));
            }
            else {
                for (uint32_t i = 0; i < k; i++) byteAt(base, uint32_t(f + 4 + i));
            }
            return;
        }
        for (uint64_t i = 0; i < l; i++) {
            byteAt(base, uint32_t(f + i));
        }
    }

    std::vector<uint8_t> build() {
        const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
        wrap = (rgba32 || (version >= 3 && tlut != 0)) ? 2048 : 4096;
        uint32_t rowBytes = (width << (rgba32 ? 2 : tile.siz)) >> 1;
        rowBytes = std::max(rowBytes, 1u);
        const uint32_t stride = tile.line * 8u, start = (tile.tmem * 8u) % wrap;
        for (uint32_t base : {0u, 2048u}) {
            if (base == 2048 && !rgba32) break;
            if (version < 2 || stride <= rowBytes) {
                feed(start, base, uint32_t(stride * (height - 1) + rowBytes), false);
            }
            else {
                for (uint32_t i = 0; i < height; i++) {
                    feed((start + i * stride) % wrap, base, rowBytes, i % 2 == 1);
                }
            }
        }
        if (tlut != 0) {
            const uint32_t p = (tile.siz == 0) ? 2048 + 128 * tile.palette : 2048;
            if (version < 5) {
                stream.insert(stream.end(), tmem.begin() + p, tmem.begin() + p + ((tile.siz == 0) ? 128 : 2048));
            }
            else {
                for (uint32_t k = 0; k < ((tile.siz == 0) ? 16u : 256u); k++) {
                    if (used.test(k)) {
                        stream.insert(stream.end(), tmem.begin() + p + 8 * k, tmem.begin() + p + 8 * k + 8);
                    }
                }
            }
        }
        const uint8_t tail[12] = {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
                                  uint8_t(tlut), uint8_t(tlut >> 8), uint8_t(tlut >> 16), uint8_t(tlut >> 24),
                                  uint8_t(tile.line), uint8_t(tile.line >> 8), tile.siz, tile.fmt};
        stream.insert(stream.end(), tail, tail + 12);
        return stream;
    }
};

struct Case {
    const char *name;
    uint8_t fmt, siz;
    uint16_t line, tmemWords;
    uint8_t palette;
    uint16_t width, height;
    uint32_t tlut;
};

TileDescriptor tileOf(const Case &c) {
    TileDescriptor tile;
    tile.fmt = c.fmt;
    tile.siz = c.siz;
    tile.line = c.line;
    tile.tmem = c.tmemWords;
    tile.palette = c.palette;
    return tile;
}

std::vector<uint8_t> randomTMEM(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> tmem(4096);
    for (uint8_t &b : tmem) b = uint8_t(random());
    return tmem;
}

TEST(TMEMHasherTest, EveryVersionEqualsXxhsumOverTheFedStream) {
    std::vector<uint8_t> tmem = randomTMEM(1);
    // A CI4 tile whose texels use only entries 2 and 9.
    std::vector<uint8_t> sparse = tmem;
    for (uint32_t i = 0; i < 64; i++) sparse[0x200 + i] = (i & 1) ? 0x29 : 0x92;
    const Case cases[] = {
        {"RGBA16 contiguous", 0, 2, 4, 0, 0, 16, 8, 0},
        {"RGBA16 rows with a gap", 0, 2, 6, 10, 0, 16, 8, 0},
        {"IA8 odd rows k=1", 3, 1, 2, 3, 0, 1, 5, 0},
        {"I8 odd rows k=3", 4, 1, 2, 3, 0, 3, 5, 0},
        {"I8 odd rows k=4", 4, 1, 2, 3, 0, 4, 5, 0},
        {"I8 odd rows k=5", 4, 1, 2, 3, 0, 5, 5, 0},
        {"I8 odd rows k=7", 4, 1, 2, 3, 0, 7, 5, 0},
        {"IA4 odd rows k=2", 3, 0, 1, 7, 0, 4, 6, 0},
        {"I8 odd rows k=6", 4, 1, 2, 3, 0, 14, 5, 0},
        {"RGBA16 wrap at 4096", 0, 2, 8, 500, 0, 32, 4, 0},
        {"RGBA32 both halves", 0, 3, 4, 30, 0, 8, 4, 0},
        {"RGBA32 wrap in the upper half", 0, 3, 4, 250, 0, 8, 6, 0},
        {"CI4 with RGBA16 TLUT", 2, 0, 1, 64, 5, 16, 8, 0x8000},
        {"CI4 palette 15", 2, 0, 1, 64, 15, 16, 8, 0xC000},
        {"CI8 with TLUT wraps in the lower half", 2, 1, 4, 250, 0, 32, 6, 0x8000},
        {"width 0", 0, 2, 2, 4, 0, 0, 3, 0},
        {"height 0 contiguous", 0, 2, 4, 4, 0, 16, 0, 0},
        {"height 0 with a gap", 0, 2, 6, 4, 0, 16, 0, 0},
        // One-word rows, gathered in runs between passes over the region's end.
        {"I8 one-word rows wrapping", 4, 1, 16, 10, 0, 8, 70, 0},
        {"I8 one-word rows of a wide stride", 4, 1, 100, 3, 0, 8, 9, 0},
        {"RGBA32 one-word rows", 0, 3, 3, 200, 0, 4, 30, 0},
        {"I8 one-word rows, more than are gathered at once", 4, 1, 2, 5, 0, 8, 1100, 0},
        {"CI8 one-word rows with TLUT", 2, 1, 3, 9, 0, 8, 20, 0x8000},
        {"CI4 one-word rows with TLUT wrapping in the lower half", 2, 0, 2, 250, 7, 16, 12, 0x8000},
        // One-word rows read where they lie, eight to a 64-byte stripe, in streams longer than
        // 240 bytes: the shortest, one ending a 1024-byte block, several blocks, stripes that
        // cross the region's end or whose rows are all far apart, a 4-bit tile's palette words.
        {"I8 one-word rows, 236 bytes", 4, 1, 16, 10, 0, 8, 28, 0},
        {"I8 one-word rows, 244 bytes", 4, 1, 16, 10, 0, 8, 29, 0},
        {"I8 one-word rows, one block and the last stripe", 4, 1, 2, 0, 0, 8, 127, 0},
        {"IA8 one-word rows over several blocks", 3, 1, 3, 7, 0, 8, 300, 0},
        {"I8 one-word rows of a wide stride, long", 4, 1, 100, 3, 0, 8, 40, 0},
        {"CI4 one-word rows with TLUT, long, wrapping in the lower half", 2, 0, 2, 250, 7, 16, 60, 0x8000},
        // Texels of 8 bits or more with a TLUT in one contiguous block of the lower half, read as
        // words with the runs of palette entries they use: ending at the half's end, 27 rows of
        // one word (not a whole number of 32-byte pieces), 16-bit texels.
        {"CI8 with TLUT, one contiguous block", 2, 1, 4, 0, 0, 32, 32, 0x8000},
        {"CI8 with TLUT, a block ending at the lower half's end", 2, 1, 2, 192, 0, 16, 32, 0xC000},
        {"CI8 with TLUT, 216 bytes in one block", 2, 1, 1, 3, 0, 8, 27, 0x8000},
        {"RGBA16 with TLUT, one contiguous block", 0, 2, 4, 0, 0, 16, 20, 0x8000},
        // Without a TLUT: rows of 2, 4 or 8 words read a row to a load (some crossing the
        // region's end, a second pass that does not start a stripe), contiguous blocks.
        {"RGBA32 rows of 4 words in both halves, long", 0, 3, 8, 0, 0, 16, 32, 0},
        {"IA8 rows of 8 words crossing the end", 3, 1, 10, 440, 0, 64, 12, 0},
        {"RGBA16 rows of 2 words, 37 rows", 0, 2, 3, 1, 0, 8, 37, 0},
        {"RGBA32 rows of 2 words, 9 rows in both halves", 0, 3, 3, 5, 0, 8, 9, 0},
        {"IA16 one contiguous block", 3, 2, 4, 16, 0, 16, 30, 0},
        {"RGBA32 one contiguous block in both halves", 0, 3, 2, 8, 0, 8, 20, 0},
        // Rows of fixed and other lengths that run past the region's end.
        {"RGBA16 16-byte rows crossing the end", 0, 2, 3, 511, 0, 8, 5, 0},
        {"RGBA16 64-byte rows crossing the end", 0, 2, 9, 505, 0, 32, 4, 0},
        {"I8 24-byte rows crossing the end", 4, 1, 4, 510, 0, 24, 6, 0},
        // More bytes than are gathered at once; rows as long as a direct feed.
        {"IA16 many rows", 3, 2, 3, 0, 0, 8, 700, 0},
        {"CI8 many rows with TLUT", 2, 1, 3, 7, 0, 16, 700, 0xC000},
        {"RGBA16 1024-byte rows crossing the end", 0, 2, 129, 300, 0, 512, 3, 0},
    };
    std::vector<std::vector<uint8_t>> streams;
    std::vector<uint64_t> hashes;
    for (const Case &c : cases) {
        for (uint32_t version = 0; version <= 5; version++) {
            const TileDescriptor tile = tileOf(c);
            Reference reference{tmem, tile, c.width, c.height, c.tlut, version, {}, {}, 4096};
            streams.push_back(reference.build());
            hashes.push_back(TMEMHasher::hash(tmem.data(), tile, c.width, c.height, c.tlut, version));
        }
    }
    const std::vector<uint64_t> digests = xxhsum(streams);
    for (size_t i = 0; i < hashes.size(); i++) {
        EXPECT_EQ(hashes[i], digests[i]) << cases[i / 6].name << ", version " << (i % 6);
    }
    // The sparse CI4 tile feeds two palette entries in version 5.
    const Case ci4 = {"sparse", 2, 0, 2, 64, 3, 16, 4, 0x8000};
    const TileDescriptor tile = tileOf(ci4);
    Reference reference{sparse, tile, ci4.width, ci4.height, ci4.tlut, 5, {}, {}, 4096};
    const std::vector<uint8_t> stream = reference.build();
    EXPECT_EQ(reference.used.count(), 2u);
    EXPECT_EQ(TMEMHasher::hash(sparse.data(), tile, ci4.width, ci4.height, ci4.tlut, 5), xxhsum(stream));

    // A long CI4 tile of one-word rows using entries 2 and 9, and 5 and 10 only in its last row
    // (of 31: past the rows that are marked four at a time).
    std::vector<uint8_t> sparseRows = tmem;
    for (uint32_t i = 0; i < 31; i++) {
        for (uint32_t k = 0; k < 8; k++) sparseRows[0x200 + 16 * i + k] = ((i + k) & 1) ? 0x29 : 0x92;
    }
    sparseRows[0x200 + 16 * 30 + 7] = 0x5A;
    const Case ci4Rows = {"sparse rows", 2, 0, 2, 64, 3, 16, 31, 0x8000};
    const TileDescriptor tileRows = tileOf(ci4Rows);
    Reference referenceRows{sparseRows, tileRows, ci4Rows.width, ci4Rows.height, ci4Rows.tlut, 5, {}, {}, 4096};
    const std::vector<uint8_t> streamRows = referenceRows.build();
    EXPECT_EQ(referenceRows.used.count(), 4u);
    EXPECT_EQ(streamRows.size(), 31u * 8 + 4 * 8 + 12);
    EXPECT_EQ(TMEMHasher::hash(sparseRows.data(), tileRows, ci4Rows.width, ci4Rows.height, ci4Rows.tlut, 5),
              xxhsum(streamRows));

    // A CI8 tile whose only texel of index 0x77 is read in its first 8 KB of texels (rows 0, 199,
    // 256, 455 and 512 of 700): the entry is fed although later rows never read it.
    std::vector<uint8_t> early = tmem;
    std::fill(early.begin(), early.begin() + 2048, 0);
    early[56] = 0x77;
    const Case ci8 = {"early index", 2, 1, 9, 7, 0, 16, 700, 0xC000};
    const TileDescriptor tile8 = tileOf(ci8);
    Reference reference8{early, tile8, ci8.width, ci8.height, ci8.tlut, 5, {}, {}, 4096};
    const std::vector<uint8_t> stream8 = reference8.build();
    EXPECT_TRUE(reference8.used.test(0x77));
    EXPECT_EQ(reference8.used.count(), 2u);
    EXPECT_EQ(TMEMHasher::hash(early.data(), tile8, ci8.width, ci8.height, ci8.tlut, 5), xxhsum(stream8));
    // The same texels as one contiguous block of 1024: entries 0 and 0x77, two runs of one.
    const Case block = {"early index, one block", 2, 1, 4, 0, 0, 32, 32, 0x8000};
    const TileDescriptor tileBlock = tileOf(block);
    Reference referenceBlock{early, tileBlock, block.width, block.height, block.tlut, 5, {}, {}, 4096};
    const std::vector<uint8_t> streamBlock = referenceBlock.build();
    EXPECT_EQ(streamBlock.size(), 1024u + 2 * 8 + 12);
    EXPECT_EQ(TMEMHasher::hash(early.data(), tileBlock, block.width, block.height, block.tlut, 5),
              xxhsum(streamBlock));
}

TEST(TMEMHasherTest, VersionEdgeCases) {
    const std::vector<uint8_t> tmem = randomTMEM(2);
    TileDescriptor tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.line = 6;  // 48-byte stride over 32-byte rows
    tile.tmem = 0;
    for (uint32_t version = 0; version <= 5; version++) {
        EXPECT_EQ(TMEMHasher::hash(tmem.data(), tile, 16, 4, 0, 0), TMEMHasher::hash(tmem.data(), tile, 16, 4, 0, 1));
    }
    // Bytes between rows count in versions 0 and 1 only.
    std::vector<uint8_t> gap = tmem;
    gap[40] ^= 0xFF;
    for (uint32_t version = 0; version <= 5; version++) {
        const bool differs = TMEMHasher::hash(tmem.data(), tile, 16, 4, 0, version) !=
                             TMEMHasher::hash(gap.data(), tile, 16, 4, 0, version);
        EXPECT_EQ(differs, version < 2) << "version " << version;
    }
    // A palette entry no texel uses: version 4 sees it, version 5 does not.
    std::vector<uint8_t> ci = tmem;
    for (uint32_t i = 0; i < 32; i++) ci[i] = 0x11;  // texels of index 1 only
    TileDescriptor ci4;
    ci4.fmt = 2;
    ci4.siz = 0;
    ci4.line = 1;
    ci4.tmem = 0;
    ci4.palette = 2;
    std::vector<uint8_t> changed = ci;
    changed[2048 + 128 * 2 + 8 * 7] ^= 0x55;
    EXPECT_NE(TMEMHasher::hash(ci.data(), ci4, 16, 4, 0x8000, 4), TMEMHasher::hash(changed.data(), ci4, 16, 4, 0x8000, 4));
    EXPECT_EQ(TMEMHasher::hash(ci.data(), ci4, 16, 4, 0x8000, 5), TMEMHasher::hash(changed.data(), ci4, 16, 4, 0x8000, 5));
    changed[2048 + 128 * 2 + 8 * 1] ^= 0x55;
    EXPECT_NE(TMEMHasher::hash(ci.data(), ci4, 16, 4, 0x8000, 5), TMEMHasher::hash(changed.data(), ci4, 16, 4, 0x8000, 5));
}

TEST(TMEMHasherTest, RangeHashFeedsOffsetAndLengthAndClipsAtTheEnd) {
    const std::vector<uint8_t> tmem = randomTMEM(3);
    auto expected = [&](uint32_t offset, uint32_t length) {
        std::vector<uint8_t> stream(tmem.begin() + offset, tmem.begin() + offset + length);
        for (uint32_t v : {offset, length}) {
            stream.push_back(uint8_t(v));
            stream.push_back(uint8_t(v >> 8));
        }
        return xxhsum(stream);
    };
    EXPECT_EQ(TMEMHasher::hashRange(tmem.data(), 0, 4096), expected(0, 4096));
    EXPECT_EQ(TMEMHasher::hashRange(tmem.data(), 2048 + 128 * 3, 128), expected(2048 + 128 * 3, 128));
    // The same bytes elsewhere hash differently.
    std::vector<uint8_t> copy = tmem;
    std::copy(tmem.begin() + 2048, tmem.begin() + 2048 + 64, copy.begin() + 2048 + 512);
    EXPECT_NE(TMEMHasher::hashRange(copy.data(), 2048, 64), TMEMHasher::hashRange(copy.data(), 2048 + 512, 64));
    // Palette 15's range of a 4-bit tile taken as 256 bytes ends at TMEM's end.
    EXPECT_EQ(TMEMHasher::hashRange(tmem.data(), 2048 + 128 * 15, 256), expected(2048 + 128 * 15, 128));
}

} // namespace
} // namespace DLR
