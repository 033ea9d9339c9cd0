// Framebuffer bookkeeping against its bare equivalents, measured in the same run: staging a
// 640 x 480 32-bit framebuffer (the byte swap into the record's staging copy) against a memcpy of
// the same bytes (counter "ratio" = staging / memcpy, target at most 1.5), and checkRAM over eight
// such framebuffers against XXH3-64 of their bytes (ratio target at most 1.2).
#include <benchmark/benchmark.h>

#include <xxhash.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench_support.h"
#include "dlr/render/framebuffer_manager.h"

namespace {

// 1,228,800 bytes, or 307,200 words of four bytes.
constexpr uint32_t Width = 640, Height = 480, Bytes = Width * Height * 4;

// The fixed seed gives the same bytes in every run. The size must be a multiple of 4, because
// whole words are written: a size of 6 would write up to byte 7.
std::vector<uint8_t> randomBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(7);
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t word = uint32_t(random());
        std::memcpy(&bytes[i], &word, 4);
    }
    return bytes;
}

void BM_StageFramebuffer(benchmark::State &bench) {
    const std::vector<uint8_t> source = randomBytes(Bytes);
    std::vector<uint8_t> staged(Bytes), copied(Bytes);
    double stageSeconds = 0.0, copySeconds = 0.0;
    for (auto _ : bench) {
        const double t0 = bench::cpuSeconds();
        DLR::byteSwapWords(staged.data(), source.data(), Bytes / 4);
        // Makes the compiler treat the copied memory as observed, so the writes are not put off
        // past the next clock reading.
        benchmark::ClobberMemory();
        const double t1 = bench::cpuSeconds();
        std::memcpy(copied.data(), source.data(), Bytes);
        benchmark::ClobberMemory();
        const double t2 = bench::cpuSeconds();
        stageSeconds += t1 - t0;
        copySeconds += t2 - t1;
    }
    benchmark::DoNotOptimize(staged.data());
    benchmark::DoNotOptimize(copied.data());
    // The floor avoids a division by zero if the clock did not advance across the copies.
    bench.counters["ratio"] = stageSeconds / std::max(copySeconds, 1e-12);
    bench::Targets().atMost("ratio", stageSeconds / std::max(copySeconds, 1e-12), 1.5).report(bench);
}
BENCHMARK(BM_StageFramebuffer);

void BM_CheckRAM(benchmark::State &bench) {
    const uint32_t count = 8;
    const std::vector<uint8_t> rdram = randomBytes(size_t(Bytes) * count);
    DLR::FramebufferManager manager;
    for (uint32_t i = 0; i < count; i++) {
        // The framebuffers lie back to back without overlap and fill the memory exactly.
        DLR::Framebuffer &f = *manager.getOrCreate(i * Bytes, 3, Width, Height);
        // Nothing is drawn here, so the written extent is set by hand to cover the whole image.
        f.writtenBytes = Bytes;
    }
    // Must come before the loop, as it records the state checkRAM compares with. The memory is
    // const and never changes afterwards, so any framebuffer listed as changed is an error.
    manager.hashTracking(rdram.data(), uint32_t(rdram.size()));
    std::vector<DLR::Framebuffer *> changed;
    double checkSeconds = 0.0, hashSeconds = 0.0;
    uint64_t sink = 0;
    for (auto _ : bench) {
        const double t0 = bench::cpuSeconds();
        manager.checkRAM(rdram.data(), uint32_t(rdram.size()), changed, false);
        const double t1 = bench::cpuSeconds();
        for (uint32_t i = 0; i < count; i++) {
            // Hashes the same eight ranges. Combining the results in sink, which is consumed after
            // the loop, keeps the hashing from being optimized away.
            sink ^= XXH3_64bits(rdram.data() + size_t(i) * Bytes, Bytes);
        }
        const double t2 = bench::cpuSeconds();
        checkSeconds += t1 - t0;
        hashSeconds += t2 - t1;
        if (!changed.empty()) {
            bench.SkipWithError("checkRAM listed an unchanged framebuffer");
        }
    }
    benchmark::DoNotOptimize(sink);
    bench.counters["ratio"] = checkSeconds / std::max(hashSeconds, 1e-12);
    bench::Targets().atMost("ratio", checkSeconds / std::max(hashSeconds, 1e-12), 1.2).report(bench);
}
BENCHMARK(BM_CheckRAM);

} // namespace

BENCHMARK_MAIN();
