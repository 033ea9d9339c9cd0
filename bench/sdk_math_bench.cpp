// One frame's matrix and trigonometry work through the translated SDK entries: 400 guMtxCatF
// plus guMtxF2L pairs (a frame's matrix pool) and 200 sinf and 200 cosf calls. Reported as the
// share of a 60 Hz frame (the target is under 1%) and against the same arithmetic in plain host
// code, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/translated.h"
#include "sdk/sdk.h"
#include "bench_support.h"

namespace {

using kravel::translated::call;
using kravel::translated::call_f;

constexpr double frame_seconds = 1.0 / 60.0;
constexpr int matrices = 400;
constexpr int trig_calls = 200;
constexpr std::uint32_t pool = 0x80200000;       // 400 float matrices, then 400 fixed-point ones
constexpr std::uint32_t fixed_pool = 0x80210000;
constexpr std::uint32_t stack_top = 0x80380000;

std::uint8_t* bench_rdram() {
    static std::vector<std::uint32_t> words(0x800000 / 4);
    return reinterpret_cast<std::uint8_t*>(words.data());
}

// The game's trigonometry constants: a Taylor polynomial is enough to time the routines.
void place_constants(std::uint8_t* rdram) {
    const double p[4] = {-1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0};
    for (std::uint32_t table : {0x80098960u, 0x80098CC0u}) {
        for (std::uint32_t i = 0; i < 4; i++) kravel::translated::store_double(rdram, table + 8 + 8 * i, p[i]);
        kravel::translated::store_double(rdram, table + 0x28, 1.0 / M_PI);
        kravel::translated::store_double(rdram, table + 0x30, 3.1415926218032837);
        kravel::translated::store_double(rdram, table + 0x38, M_PI - 3.1415926218032837);
    }
    for (std::uint32_t m = 0; m < matrices + 1; m++) {
        for (std::uint32_t k = 0; k < 16; k++) {
            kravel::translated::store_float(rdram, pool + 64 * m + 4 * k, float(0.01 * (m + 1) + 0.25 * k - 2.0));
        }
    }
}

// The frame's work; its trigonometry's sum.
float frame_work(std::uint8_t* rdram, kravel_context* ctx) {
    for (std::uint32_t m = 0; m < matrices; m++) {
        const std::uint32_t mf = pool + 64 * m;
        call(rdram, ctx, guMtxCatF, mf, mf + 64, mf);
        call(rdram, ctx, guMtxF2L, mf, fixed_pool + 64 * m);
    }
    float acc = 0.0f;
    for (int i = 0; i < trig_calls; i++) {
        acc += call_f(rdram, ctx, n64::sinf, float(i) * 0.37f);
        acc += call_f(rdram, ctx, n64::cosf, float(i) * 0.37f);
    }
    benchmark::DoNotOptimize(acc);
    return acc;
}

// The same arithmetic in host arrays with the host's sinf and cosf.
void native_work(std::vector<float>& floats, std::vector<std::int32_t>& fixed) {
    for (int m = 0; m < matrices; m++) {
        float* a = &floats[16 * m];
        const float* b = a + 16;
        float t[16];
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                float s = 0.0f;
                for (int k = 0; k < 4; k++) s = s + a[4 * i + k] * b[4 * k + j];
                t[4 * i + j] = s;
            }
        }
        std::memcpy(a, t, sizeof t);
        for (int k = 0; k < 16; k++) fixed[16 * m + k] = std::int32_t(std::trunc(std::fmin(std::fmax(a[k] * 65536.0f, -2e9f), 2e9f)));
    }
    float acc = 0.0f;
    for (int i = 0; i < trig_calls; i++) acc += std::sin(float(i) * 0.37f) + std::cos(float(i) * 0.37f);
    benchmark::DoNotOptimize(acc);
    benchmark::DoNotOptimize(fixed.data());
}

void BM_SdkFrameWork(benchmark::State& state) {
    std::uint8_t* rdram = bench_rdram();
    place_constants(rdram);
    kravel_context ctx;
    kravel::init_context(ctx);
    ctx.r29 = kravel::sext32(stack_top);
    double seconds = 0.0;
    float sum = 0.0f;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sum = frame_work(rdram, &ctx);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The translated calls ran: their sines and cosines sum as the host's do, and the first
    // fixed-point matrix is written.
    double expected = 0.0;
    for (int i = 0; i < trig_calls; i++) expected += std::sin(double(float(i) * 0.37f)) + std::cos(double(float(i) * 0.37f));
    bool fixed_written = false;
    for (std::uint32_t k = 0; k < 16; k++) fixed_written = fixed_written || kravel::mem_w(rdram, fixed_pool + 4 * k) != 0;
    if (!bench::require(state, std::fabs(double(sum) - expected) < 1e-3 && fixed_written,
                        "the SDK calls' sum " + std::to_string(sum) + " is not the host's " + std::to_string(expected) +
                            (fixed_written ? "" : ", and no fixed-point matrix was written"))) {
        return;
    }
    state.counters["frame_percent"] = 100.0 * seconds / double(state.iterations()) / frame_seconds;
    bench::Targets().atMost("frame_percent", 100.0 * seconds / double(state.iterations()) / frame_seconds, 1.0).report(state);
}
BENCHMARK(BM_SdkFrameWork)->Unit(benchmark::kMicrosecond);

void BM_NativeFrameWork(benchmark::State& state) {
    std::vector<float> floats(16 * (matrices + 1));
    for (std::size_t i = 0; i < floats.size(); i++) floats[i] = float(0.01 * double(i / 16 + 1) + 0.25 * double(i % 16) - 2.0);
    std::vector<std::int32_t> fixed(16 * matrices);
    for (auto _ : state) native_work(floats, fixed);
}
BENCHMARK(BM_NativeFrameWork)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
