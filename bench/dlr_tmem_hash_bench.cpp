// The TMEM tile hash against one-shot XXH3-64 over the bytes the hash feeds, written out (counter
// "ratio", one-shot time / hash time): 4 KB of contiguous 16-bit texels and an RGBA32 tile
// (target at least 0.7), narrow rows of a wide stride (at least 0.9), CI8 and CI4 tiles with a
// TLUT, which mark every byte they hash (at least 0.5). A hash that is not the one-shot XXH3 of
// those bytes fails. Each timing covers a batch of calls, so that the clock's own cost does not
// weigh on the short tiles, and each side keeps its fastest batch, so that a batch the machine's
// other work interrupted does not count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include <xxhash.h>

#include "dlr/textures/tmem_hasher.h"
#include "bench_support.h"

namespace {

struct Tile {
    const char *name;
    uint8_t fmt, siz;
    uint16_t line, width, height;
    uint32_t tlut;
    double target;  // the ratio's goal
};

const Tile Tiles[] = {
    // 64 rows of 64 bytes, stride 64: one contiguous 4096-byte feed.
    {"contiguous 16-bit", 0, 2, 8, 32, 64, 0, 0.7},
    // 64 rows of 8 bytes, stride 128.
    {"narrow rows", 4, 1, 16, 8, 64, 0, 0.9},
    // 32 rows of 32 bytes, stride 64, in both halves.
    {"RGBA32", 0, 3, 8, 16, 32, 0, 0.7},
    // 1024 contiguous texel bytes and, random texels using most entries, most of the palette.
    {"CI8 with TLUT", 2, 1, 4, 32, 32, 0x8000, 0.5},
    // 32 rows of 8 bytes, stride 16, and the 16 entries of palette 0.
    {"CI4 with TLUT", 2, 0, 2, 16, 32, 0x8000, 0.5},
};

// The bytes the hash of these tiles feeds, written out: the rows of each pass (none of these
// tiles wraps within a row or has rows of a partial word), the palette entries the texels use,
// the parameter tail.
std::vector<uint8_t> fedStream(const std::vector<uint8_t> &tmem, const Tile &t) {
    const bool rgba32 = t.fmt == 0 && t.siz == 3;
    const uint32_t mask = (rgba32 || t.tlut != 0) ? 2047 : 4095;
    const uint32_t rowBytes = (uint32_t(t.width) << (rgba32 ? 2 : t.siz)) >> 1;
    const uint32_t stride = uint32_t(t.line) * 8;
    std::vector<uint8_t> stream;
    for (uint32_t base = 0; base <= (rgba32 ? 2048u : 0u); base += 2048) {
        if (stride <= rowBytes) {
            const uint32_t length = stride * (t.height - 1u) + rowBytes;
            stream.insert(stream.end(), tmem.begin() + base, tmem.begin() + base + length);
            continue;
        }
        for (uint32_t i = 0; i < t.height; i++) {
            const uint32_t offset = base + ((i * stride) & mask);
            stream.insert(stream.end(), tmem.begin() + offset, tmem.begin() + offset + rowBytes);
        }
    }
    if (t.tlut != 0) {
        bool used[256] = {};
        for (uint8_t b : stream) {
            if (t.siz == 0) {
                used[b & 15] = used[b >> 4] = true;
            } else {
                used[b] = true;
            }
        }
        for (uint32_t k = 0; k < ((t.siz == 0) ? 16u : 256u); k++) {
            if (used[k]) {
                stream.insert(stream.end(), tmem.begin() + 2048 + 8 * k, tmem.begin() + 2048 + 8 * k + 8);
            }
        }
    }
    const uint8_t tail[12] = {uint8_t(t.width),      uint8_t(t.width >> 8),  uint8_t(t.height), uint8_t(t.height >> 8),
                              uint8_t(t.tlut),       uint8_t(t.tlut >> 8),   uint8_t(t.tlut >> 16),
                              uint8_t(t.tlut >> 24), uint8_t(t.line),        uint8_t(t.line >> 8),
                              t.siz,                 t.fmt};
    stream.insert(stream.end(), tail, tail + sizeof(tail));
    return stream;
}

void BM_TileHash(benchmark::State &bench) {
    const Tile &t = Tiles[bench.range(0)];
    bench.SetLabel(t.name);
    std::mt19937 random(1);
    std::vector<uint8_t> tmem(4096);
    for (uint8_t &b : tmem) b = uint8_t(random());
    const std::vector<uint8_t> fed = fedStream(tmem, t);
    DLR::TileDescriptor tile;
    tile.fmt = t.fmt;
    tile.siz = t.siz;
    tile.line = t.line;
    // The hash must be the one of the bytes written out: else it did not hash the tile.
    const uint64_t value = DLR::TMEMHasher::hash(tmem.data(), tile, t.width, t.height, t.tlut,
                                                 DLR::TMEMHasher::CurrentHashVersion);
    if (!bench::require(bench, value == XXH3_64bits(fed.data(), fed.size()),
                        "the tile hash is not XXH3-64 of the tile's rows, palette entries and parameters")) {
        return;
    }
    constexpr int Batch = 64;
    double hashSeconds = 1e30, oneShotSeconds = 1e30;
    uint64_t sink = 0;
    for (auto _ : bench) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < Batch; i++) {
            sink += DLR::TMEMHasher::hash(tmem.data(), tile, t.width, t.height, t.tlut,
                                          DLR::TMEMHasher::CurrentHashVersion);
            benchmark::ClobberMemory();
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < Batch; i++) {
            sink += XXH3_64bits(fed.data(), fed.size());
            benchmark::ClobberMemory();
        }
        const auto t2 = std::chrono::steady_clock::now();
        hashSeconds = std::min(hashSeconds, std::chrono::duration<double>(t1 - t0).count());
        oneShotSeconds = std::min(oneShotSeconds, std::chrono::duration<double>(t2 - t1).count());
    }
    benchmark::DoNotOptimize(sink);
    bench.counters["ratio"] = oneShotSeconds / std::max(hashSeconds, 1e-12);
    bench.counters["hash_ns"] = hashSeconds * 1e9 / Batch;
    bench.counters["oneshot_ns"] = oneShotSeconds * 1e9 / Batch;
    const double ratio = oneShotSeconds / std::max(hashSeconds, 1e-12);
    bench.counters["fed_bytes"] = double(fed.size());
    bench::Targets().atLeast("ratio", ratio, t.target).report(bench, std::string(t.name) + ": ");
}
// A second of batches per tile, so that the fastest batch is one the machine left alone.
BENCHMARK(BM_TileHash)->DenseRange(0, 4)->MinTime(bench::minTime(1.0));

} // namespace

BENCHMARK_MAIN();
