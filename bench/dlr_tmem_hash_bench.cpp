// The TMEM tile hash against one-shot XXH3-64 over as many bytes as the hash feeds (counter
// "ratio", one-shot time / hash time, target at least 0.7) for tiles without a TLUT: 4 KB of
// contiguous 16-bit texels, narrow rows of a wide stride and an RGBA32 tile. CI8 and CI4 tiles
// with a TLUT, which mark every byte they hash, are reported beside them. Each timing covers a
// batch of calls, so that the clock's own cost does not weigh on the short tiles, and each side
// keeps its fastest batch, so that a batch the machine's other work interrupted does not count.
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
    uint32_t fedBytes;  // texel and palette bytes the hash feeds, with its 12-byte tail
};

const Tile Tiles[] = {
    // 64 rows of 64 bytes, stride 64: one contiguous 4096-byte feed.
    {"contiguous 16-bit", 0, 2, 8, 32, 64, 0, 4096 + 12},
    // 64 rows of 8 bytes, stride 128.
    {"narrow rows", 4, 1, 16, 8, 64, 0, 8 * 64 + 12},
    // 32 rows of 32 bytes, stride 64, in both halves.
    {"RGBA32", 0, 3, 8, 16, 32, 0, 2 * 32 * 32 + 12},
    // 1024 contiguous texel bytes and, random texels using every entry, the whole palette.
    {"CI8 with TLUT", 2, 1, 4, 32, 32, 0x8000, 1024 + 2048 + 12},
    // 256 contiguous texel bytes and the 16 entries of palette 0.
    {"CI4 with TLUT", 2, 0, 2, 16, 32, 0x8000, 256 + 128 + 12},
};

void BM_TileHash(benchmark::State &bench) {
    const Tile &t = Tiles[bench.range(0)];
    bench.SetLabel(t.name);
    std::mt19937 random(1);
    std::vector<uint8_t> tmem(4096);
    for (uint8_t &b : tmem) b = uint8_t(random());
    std::vector<uint8_t> fed(t.fedBytes);
    for (uint8_t &b : fed) b = uint8_t(random());
    DLR::TileDescriptor tile;
    tile.fmt = t.fmt;
    tile.siz = t.siz;
    tile.line = t.line;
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
    bench::Targets targets;
    if (t.tlut == 0) {
        targets.atLeast("ratio", ratio, 0.7);
    } else {
        targets.figure("ratio", ratio);   // a TLUT marks every byte it hashes: no target
    }
    targets.report(bench, std::string(t.name) + ": ");
}
// A second of batches per tile, so that the fastest batch is one the machine left alone.
BENCHMARK(BM_TileHash)->DenseRange(0, 4)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
