// The TMEM tile hash against one-shot XXH3-64 over the same fed bytes (counter "ratio", one-shot
// time / hash time, target at least 0.7) for tiles without a TLUT: 4 KB of contiguous 16-bit
// texels, narrow rows of a wide stride and an RGBA32 tile. A CI8 tile with a TLUT, which marks
// every byte it hashes, is reported beside them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include <xxhash.h>

#include "dlr/tmem_hasher.h"

namespace {

struct Tile {
    uint8_t fmt, siz;
    uint16_t line, width, height;
    uint32_t tlut;
    uint32_t fedBytes;  // texel and palette bytes the hash feeds, before its 12-byte tail
};

const Tile Tiles[] = {
    {0, 2, 8, 32, 64, 0, 4096},        // contiguous 16-bit, 4 KB
    {4, 1, 16, 8, 64, 0, 8 * 64},      // 8-byte rows of a 128-byte stride
    {0, 3, 8, 16, 32, 0, 2048 * 2},    // RGBA32: both halves
    {2, 1, 4, 32, 32, 0x8000, 1024 + 2048},
};

void BM_TileHash(benchmark::State &bench) {
    const Tile &t = Tiles[bench.range(0)];
    std::vector<uint8_t> tmem(4096);
    std::mt19937 random(1);
    for (uint8_t &b : tmem) b = uint8_t(random());
    DLR::TileDescriptor tile;
    tile.fmt = t.fmt;
    tile.siz = t.siz;
    tile.line = t.line;
    double hashSeconds = 0.0, oneShotSeconds = 0.0;
    uint64_t sink = 0;
    for (auto _ : bench) {
        const auto t0 = std::chrono::steady_clock::now();
        sink ^= DLR::TMEMHasher::hash(tmem.data(), tile, t.width, t.height, t.tlut, DLR::TMEMHasher::CurrentHashVersion);
        const auto t1 = std::chrono::steady_clock::now();
        sink ^= XXH3_64bits(tmem.data(), std::min<size_t>(t.fedBytes, tmem.size()) + 12);
        const auto t2 = std::chrono::steady_clock::now();
        hashSeconds += std::chrono::duration<double>(t1 - t0).count();
        oneShotSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(sink);
    bench.counters["ratio"] = oneShotSeconds / std::max(hashSeconds, 1e-12);
}
BENCHMARK(BM_TileHash)->DenseRange(0, 3);

} // namespace

BENCHMARK_MAIN();
