// One frame of draw-data filling through the RSP and RDP models: 4,000 vertices in batches of 32,
// 4,000 triangles and 300 state changes, then the full sync. Counters, in thread CPU time:
// "frame_share" (one frame as a share of a 60 Hz frame, target below 0.04), "ratio" (against a
// bare loop of the same vertex transforms and index appends) and "allocations" (per frame once
// every workload slot was filled, target 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench_support.h"
#include "dlr/gbi/gbi.h"
#include "dlr/gbi/state.h"
#include "dlr/render/workload_queue.h"
#include "support/render/frame_doubles.h"

namespace {

constexpr double FrameSeconds = 1.0 / 60.0;
// 125 batches of 32 vertices make 4,000. Triangles must stay a multiple of this, because frame()
// draws Triangles / Batches = 32 per batch and a remainder would be dropped.
constexpr uint32_t Batches = 125;
constexpr uint32_t BatchVertices = 32;
constexpr uint32_t Triangles = 4000;
constexpr uint32_t StateChanges = 300;
constexpr uint32_t VertexBase = 0x100000;

void noInterrupts() {}

// The XOR with 3 reverses the bytes within each 32-bit word. A halfword at 0x1002 has its high
// byte in 0x1001 and its low byte in 0x1000.
void putHalf(std::vector<uint8_t> &rdram, uint32_t address, uint16_t value) {
    rdram[address ^ 3] = uint8_t(value >> 8);
    rdram[(address + 1) ^ 3] = uint8_t(value);
}

// Writes 64 bytes: sixteen integer halves, then sixteen fractions. For example, 1.6 becomes
// 104857, or 0x19999, stored as 1 at the entry's place in the first half and 0x9999 32 bytes
// further on. The conversion truncates toward zero.
void putFixedMatrix(std::vector<uint8_t> &rdram, uint32_t address, const float (&m)[16]) {
    for (int k = 0; k < 16; k++) {
        const int32_t fixed = int32_t(m[k] * 65536.0f);
        putHalf(rdram, address + 2 * k, uint16_t(uint32_t(fixed) >> 16));
        putHalf(rdram, address + 32 + 2 * k, uint16_t(uint32_t(fixed)));
    }
}

// Calls the RSP and RDP models directly, so no command decoding is in the measured time. The
// memory, interrupt word and factory are declared before the state and queue that are constructed
// from them.
struct Scene {
    std::vector<uint8_t> rdram = std::vector<uint8_t>(8 * 1024 * 1024);
    uint32_t interrupts = 0;
    DLR::State state{rdram.data(), uint32_t(rdram.size()), &interrupts, noInterrupts};
    dlr_test::WorkloadFactory factory;
    DLR::WorkloadQueue queue{factory};
    DLR::EmulatorConfiguration emulator;
    DLR::EnhancementConfiguration enhancement;
    DLR::UserConfiguration user;
    DLR::GBI gbi;

    Scene() {
        DLR::StateSetup setup;
        setup.workloadQueue = &queue;
        setup.emulatorConfig = &emulator;
        setup.enhancementConfig = &enhancement;
        setup.userConfig = &user;
        state.setup(setup);
        // The identifier is set before the family constants are filled in, and the model gets the
        // table only once both are done. frame() then reads its matrix bits from the RSP.
        gbi.id = DLR::GBIF3D;
        DLR::setFamilyConstants(gbi);
        state.rsp->setGBI(gbi);
        const int16_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
        for (int i = 0; i < 8; i++) {
            putHalf(rdram, 0x1000 + 2 * i, uint16_t(viewport[i]));
        }
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float perspective[16] = {1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0, 0, -1.01f, -1, 0, 0, -20, 0};
        putFixedMatrix(rdram, 0x1100, identity);
        putFixedMatrix(rdram, 0x1200, perspective);
        for (uint32_t v = 0; v < Batches * BatchVertices; v++) {
            const uint32_t a = VertexBase + v * 16;
            putHalf(rdram, a + 0, uint16_t(int16_t(int32_t(v % 200) - 100)));
            putHalf(rdram, a + 2, uint16_t(int16_t(int32_t((v * 7) % 150) - 75)));
            putHalf(rdram, a + 4, uint16_t(int16_t(-300 - int32_t(v % 50))));
            // The coordinate wraps at 16 bits from vertex 2,048 on, where v * 32 reaches 65,536.
            // The other one, v * 16, peaks at 63,984 and does not wrap.
            putHalf(rdram, a + 8, uint16_t(v * 32));
            putHalf(rdram, a + 10, uint16_t(v * 16));
            rdram[(a + 12) ^ 3] = 0xFF;
        }
    }

    // Viewport and matrices are set before any vertices, since the vertices are transformed with
    // the matrices current at their load.
    void frame() {
        DLR::RSP &rsp = *state.rsp;
        DLR::RDP &rdp = *state.rdp;
        rdp.setColorImage(0, 2, 320, 0x200000);
        rdp.setDepthImage(0x300000);
        rdp.setScissor(0, 0, 0, 1280, 960);
        rsp.setViewportDefault(0x1000);
        rsp.matrix(0x1100, uint8_t(rsp.mtxLoadBit));
        rsp.matrix(0x1200, uint8_t(rsp.mtxLoadBit | rsp.mtxProjectionBit));
        uint32_t triangle = 0;
        uint32_t changes = 0;
        for (uint32_t b = 0; b < Batches; b++) {
            // Every batch reuses slots 0 to 31, so its triangles must be drawn before the next
            // load replaces them.
            rsp.loadVertices(VertexBase + b * BatchVertices * 16, BatchVertices, 0);
            for (uint32_t t = 0; t < Triangles / Batches; t++, triangle++) {
                // Change n comes at the first triangle where triangle * 300 / 4000 reaches n: 0,
                // 14, 27, 40 and so on. The last, 299, comes at triangle 3,987, so all 300 fit in
                // the frame.
                if (changes < StateChanges && triangle * StateChanges / Triangles >= changes) {
                    // Set before the triangle is drawn, so that triangle already uses the new
                    // color. The counter stays below 300 and makes each color different.
                    rdp.setEnvColor(0x10203000 | changes);
                    changes++;
                }
                // The indices wrap within the batch: t = 31 draws slots 31, 0 and 1.
                rsp.drawTriangleSlots(t, (t + 1) % BatchVertices, (t + 2) % BatchVertices);
            }
        }
        state.fullSync();
    }
};

// Read by BM_BareFrame for its ratio; it stays zero if the model benchmark did not run before it.
double modelSeconds = 0.0;

void BM_DrawDataFrame(benchmark::State &bench) {
    Scene scene;
    // The first frames fill each workload slot's vectors for the first time.
    for (int i = 0; i < 4; i++) {
        scene.frame();
    }
    uint64_t allocations = 0;
    uint64_t frames = 0;
    double seconds = 0.0;
    for (auto _ : bench) {
        // The allocation counter is read outside the two clock readings, so reading it does not
        // add to the frame's time.
        const uint64_t before = bench::allocations();
        const double start = bench::cpuSeconds();
        scene.frame();
        seconds += bench::cpuSeconds() - start;
        allocations += bench::allocations() - before;
        frames++;
    }
    modelSeconds = seconds / double(frames);
    bench.counters["frame_share"] = modelSeconds / FrameSeconds;
    bench.counters["allocations"] = double(allocations) / double(frames);
    // The time limit is about 667 microseconds. The allocation limit of zero applies to the mean,
    // so a single allocation in any timed frame is enough to miss it.
    bench::Targets()
        .atMost("frame_share", modelSeconds / FrameSeconds, 0.04)
        .atMost("allocations", double(allocations) / double(frames), 0.0)
        .report(bench);
}

// The same transforms and appends without the models.
void BM_BareFrame(benchmark::State &bench) {
    std::vector<float> positions, screen;
    std::vector<uint32_t> faces;
    // The reserved sizes are exactly one frame's 12,000 positions, 16,000 screen values and 12,000
    // indices. Clearing keeps the capacity, so the timed loop does not allocate.
    positions.reserve(Batches * BatchVertices * 3);
    screen.reserve(Batches * BatchVertices * 4);
    faces.reserve(Triangles * 3);
    const float m[16] = {1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0, 0, -1.01f, -1, 0, 0, -20, 0};
    uint64_t frames = 0;
    double seconds = 0.0;
    for (auto _ : bench) {
        const double start = bench::cpuSeconds();
        positions.clear();
        screen.clear();
        faces.clear();
        for (uint32_t v = 0; v < Batches * BatchVertices; v++) {
            // The remainders are made signed before the subtraction; in unsigned arithmetic 0 -
            // 100 would wrap to a huge value.
            const float x = float(int32_t(v % 200) - 100), y = float(int32_t((v * 7) % 150) - 75),
                        z = float(-300 - int32_t(v % 50));
            positions.insert(positions.end(), {x, y, z});
            // Multiplies a row vector by the matrix. Vertex 0, (-100, -75, -300), gives cx = -120,
            // cy = -120, cz = 283 and cw = 300, hence screen x = 96, y = 168 and depth of about
            // 0.97. As cw is -z, it is at least 300 and the divisions below cannot meet zero.
            const float cx = x * m[0] + y * m[4] + z * m[8] + m[12];
            const float cy = x * m[1] + y * m[5] + z * m[9] + m[13];
            const float cz = x * m[2] + y * m[6] + z * m[10] + m[14];
            const float cw = x * m[3] + y * m[7] + z * m[11] + m[15];
            screen.insert(screen.end(), {cx / cw * 160 + 160, cy / -cw * 120 + 120, cz / cw * 0.5f + 0.5f, 0.0f});
        }
        for (uint32_t t = 0; t < Triangles; t++) {
            // 4,000 is also the number of vertices, so the indices stay in range and the last
            // triangle wraps to 3999, 0, 1.
            faces.insert(faces.end(), {t % 4000, (t + 1) % 4000, (t + 2) % 4000});
        }
        // Makes the results count as used, so the compiler cannot drop the work that produced
        // them.
        benchmark::DoNotOptimize(screen.data());
        benchmark::DoNotOptimize(faces.data());
        seconds += bench::cpuSeconds() - start;
        frames++;
    }
    // Without a model time the ratio is left out rather than reported as zero.
    if (modelSeconds > 0.0) {
        bench.counters["ratio"] = modelSeconds / (seconds / double(frames));
        bench::Targets().figure("ratio", modelSeconds / (seconds / double(frames))).report(bench);
    }
}

} // namespace

// Must be registered before the bare frame, which needs its time.
BENCHMARK(BM_DrawDataFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
