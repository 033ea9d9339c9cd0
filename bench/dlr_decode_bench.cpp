// A 10,000-command F3DEX frame from the test encoder (2,016 vertices, 3,000 triangles, 500 state
// changes, 200 texture loads, syncs) interpreted by the GBI manager. Counters, in thread CPU
// time: "frame_share" (a share of a 60 Hz frame, target at most 0.02) and "ratio" (against the
// walk of the same commands through no-op handlers). "BM_F3DEXFrameSubmitted" adds what the full
// sync does with a raster shader cache: the keys of the frame's calls composed and handed over,
// the material values written (target below 0.05 of a frame). A run whose workload lacks the
// frame's triangles and loads, or a no-op walk that did not reach every command, fails.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_support.h"
#include "dlr/gbi/gbi_manager.h"
#include "dlr/shaders/raster_shader_cache.h"
#include "dlr/shaders/shader_description.h"
#include "dlr/gbi/state.h"
#include "dlr/render/workload.h"
#include "dlr/render/workload_queue.h"
#include "support/gbi_encoder.h"
#include "support/render/frame_doubles.h"

namespace {

namespace enc = dlr_test::gbi;

constexpr double FrameSeconds = 1.0 / 60.0;
constexpr uint32_t ListAddress = 0x100000;
constexpr uint32_t VertexAddress = 0x400000;
// The total includes the closing full sync and end of list. The no-op benchmark checks its count
// against this number, so the built list must come out at exactly this length.
constexpr uint32_t Commands = 10000;

void noInterrupts() {}
// A global because the handlers are plain function pointers and can carry no state of their own.
// It outlives a benchmark call, so the no-op benchmark zeroes it before counting.
uint64_t noOpsHandled = 0;
void noOp(DLR::State *, DLR::DisplayList **) { noOpsHandled++; }
// Takes the next command pointer from the state's return stack instead of counting itself, which
// is why the expected count is one short of the list.
void endList(DLR::State *state, DLR::DisplayList **command) { *command = state->popReturnAddress(); }

// Stores a big-endian halfword in memory whose 32-bit words are kept byte-reversed, which is what
// the XOR with 3 does. Writing 640 (0x0280) at 0x1000 puts 0x02 in byte 0x1003 and 0x80 in byte
// 0x1002. Nothing checks the address against the size of the memory.
void putHalf(std::vector<uint8_t> &rdram, uint32_t address, uint16_t value) {
    rdram[address ^ 3] = uint8_t(value >> 8);
    rdram[(address + 1) ^ 3] = uint8_t(value);
}

// Takes the descriptions as the cache's queue would, without compiling them.
class ShaderCacheQueue : public DLR::RasterShaderCacheInterface {
public:
    void setup(rhi::RenderDevice *, rhi::RenderShaderFormat, DLR::ShaderLibrary *,
               const DLR::Multisampling &) override {}
    void clearQueue() override {}
    void clearCompiledShaders() override {}
    void waitForUberPipelineCreation() override {}
    // Equal descriptions collapse into one hash, so the set's size is the number of distinct
    // descriptions over all frames run, not per frame. The insertion is part of the timed work.
    void submit(const DLR::ShaderDescription &description) override { seen.insert(description.hash()); }
    const DLR::RasterShader *getGPUShader(const DLR::ShaderDescription &) override { return nullptr; }
    DLR::RasterShaderUber *getUber() override { return nullptr; }
    uint32_t shaderCount() override { return uint32_t(seen.size()); }
    std::unordered_set<uint64_t> seen;
};

// Member order matters: the state is constructed from the memory's pointer and the interrupt
// word's address, and the queue from the factory, so those must be declared first. The setup also
// hands out addresses of members, so a Frame must stay where it was built.
struct Frame {
    // Every address in the frame has to fall below 0x800000. The highest one used is the depth
    // image at 0x700000.
    std::vector<uint8_t> rdram = std::vector<uint8_t>(8 * 1024 * 1024);
    uint32_t interrupts = 0;
    DLR::State state{rdram.data(), uint32_t(rdram.size()), &interrupts, noInterrupts};
    dlr_test::WorkloadFactory factory;
    DLR::WorkloadQueue queue{factory};
    DLR::EmulatorConfiguration emulator;
    DLR::EnhancementConfiguration enhancement;
    DLR::UserConfiguration user;
    DLR::GBIManager manager;
    DLR::GBI noOps;
    ShaderCacheQueue shaderCache;

    explicit Frame(bool withShaderCache = false) {
        manager.setState(&state);
        DLR::StateSetup setup;
        setup.gbiManager = &manager;
        setup.workloadQueue = &queue;
        setup.emulatorConfig = &emulator;
        setup.enhancementConfig = &enhancement;
        setup.userConfig = &user;
        if (withShaderCache) {
            setup.rasterShaderCache = &shaderCache;
        }
        state.setup(setup);
        DLR::GBI &gbi = manager.gbis[DLR::GBIF3DEX];
        gbi.id = DLR::GBIF3DEX;
        DLR::gbiDecoders().installRDPCommands(gbi.map, 0xC0);
        DLR::setFamilyConstants(gbi);
        DLR::gbiDecoders().setupFamily[DLR::GBIF3DEX](gbi);
        manager.currentGBI = &gbi;
        state.rsp->setGBI(gbi);
        // The fill must come first, since it would otherwise overwrite the handler that ends the
        // walk.
        noOps.map.fill(noOp);
        noOps.map[0xB8] = endList;

        // Scale, then translation, in units of a quarter pixel: 640 / 4 = 160 and 480 / 4 = 120,
        // which gives a 320 x 240 viewport centred on (160, 120).
        const int16_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
        for (int i = 0; i < 8; i++) {
            putHalf(rdram, 0x1000 + 2 * i, uint16_t(viewport[i]));
        }
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float perspective[16] = {1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0, 0, -1.01f, -1, 0, 0, -20, 0};
        for (int k = 0; k < 16; k++) {
            // Matrices are 16.16 fixed point, with the sixteen integer halves first and the
            // sixteen fractions 32 bytes later. For example, -1.01 becomes -66191, or 0xFFFEFD71:
            // the integer half is 0xFFFE (-2) and the fraction 0xFD71 (about 0.99).
            const int32_t a = int32_t(identity[k] * 65536.0f), b = int32_t(perspective[k] * 65536.0f);
            putHalf(rdram, 0x1100 + 2 * k, uint16_t(uint32_t(a) >> 16));
            putHalf(rdram, 0x1120 + 2 * k, uint16_t(uint32_t(a)));
            putHalf(rdram, 0x1200 + 2 * k, uint16_t(uint32_t(b) >> 16));
            putHalf(rdram, 0x1220 + 2 * k, uint16_t(uint32_t(b)));
        }
        // The positions keep every vertex inside the view. The matrix makes w equal to -z, so at
        // least 300, and x stays within 100 of zero: vertex 0 at (-100, -75, -300) projects to x =
        // -120 / 300 = -0.4.
        for (uint32_t v = 0; v < 2016; v++) {
            const uint32_t a = VertexAddress + v * 16;
            putHalf(rdram, a + 0, uint16_t(int16_t(int32_t(v % 200) - 100)));
            putHalf(rdram, a + 2, uint16_t(int16_t(int32_t((v * 7) % 150) - 75)));
            putHalf(rdram, a + 4, uint16_t(int16_t(-300 - int32_t(v % 50))));
            putHalf(rdram, a + 8, uint16_t(v * 32));
            rdram[(a + 12) ^ 3] = 0xFF;
        }

        std::vector<enc::Cmd> list = {enc::rdp::setColorImage(0, 2, 320, 0x600000), enc::rdp::setDepthImage(0x700000),
                                      enc::rdp::setScissor(0, 0, 0, 1280, 960), enc::f3d::viewport(0x1000),
                                      enc::f3d::matrix(0x02, 0x1100), enc::f3d::matrix(0x03, 0x1200),
                                      enc::f3d::setGeometryMode(0x200)};
        uint32_t triangles = 0, changes = 0, loads = 0;
        // 63 batches of 32 give the 2,016 vertices. At 48 triangles each they would make 3,024
        // triangles, so the limit in the inner loop cuts the last batch to 24.
        for (uint32_t batch = 0; batch < 63; batch++) {
            list.push_back(enc::f3dex::vertex(32, 0, VertexAddress + batch * 32 * 16));
            for (uint32_t t = 0; t < 48 && triangles < 3000; t++, triangles++) {
                // The remainder keeps the indices within the 32 slots just loaded: t = 28 gives
                // 28, 29, 0. Slots 30 and 31 are loaded but not drawn from.
                list.push_back(enc::f3dex::triangle(t % 30, (t + 1) % 30, (t + 2) % 30));
                // Spreads the changes evenly: change n follows triangle 6n, so the last, 499,
                // comes after triangle 2,994. At most one is added per triangle, which is enough
                // because there are fewer changes than triangles.
                if (changes < 500 && triangles * 500 / 3000 >= changes) {
                    // The counter stays below 500 and fits in the low 12 bits, so each change sets
                    // a different color.
                    list.push_back(enc::rdp::setColor(0xFB, 0x10203000 | changes));
                    changes++;
                }
                // The same spacing puts load n after triangle 15n, ending with load 199 after
                // triangle 2,985.
                if (loads < 200 && triangles * 200 / 3000 >= loads) {
                    // Eight textures are used in turn. Each is 1,024 texels of 16 bits, or 0x800
                    // bytes, so the images lie side by side without overlapping.
                    list.push_back(enc::rdp::setTextureImage(0, 2, 1, 0x500000 + (loads % 8) * 0x800));
                    list.push_back(enc::rdp::setTile(0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0));
                    list.push_back(enc::rdp::loadBlock(7, 0, 0, 1023, 256));
                    // Tile 7 only serves the load; tile 0 describes the same texels for drawing,
                    // with 8 words of 64 bits per row (32 texels) and masks of 5 bits to wrap at
                    // 32.
                    list.push_back(enc::rdp::setTile(0, 2, 8, 0, 0, 0, 0, 5, 0, 0, 5, 0));
                    list.push_back(enc::rdp::setTileSize(0, 0, 0, 31 << 2, 31 << 2));
                    loads++;
                }
            }
        }
        // The commands so far number 7 + 63 + 3,000 + 500 + 1,000 = 4,570, so 5,428 syncs are
        // added, leaving room for the last two. A longer frame would get no padding and break the
        // fixed count.
        while (list.size() < Commands - 2) {
            list.push_back(enc::rdp::pipeSync());
        }
        list.push_back(enc::rdp::fullSync());
        list.push_back(enc::f3d::endDisplayList());
        for (size_t i = 0; i < list.size(); i++) {
            // Commands are copied as the encoder holds them, without the byte reordering of
            // putHalf.
            std::memcpy(rdram.data() + ListAddress + i * 8, &list[i], 8);
        }
    }

    void run() {
        manager.processDisplayList(ListAddress, rdram.data() + ListAddress);
    }

    // What the frame's workload (handed over by the full sync) lacks: nothing when the decoders
    // made its 3,000 triangles and 200 loads.
    std::string missingWork() const {
        // Looks only at the workload submitted last, so it must be called after a run. A null
        // workload counts as empty and is reported as missing everything.
        const DLR::Workload *w = queue.workloads[queue.lastWorkloadIndex()].get();
        const size_t faces = (w != nullptr) ? w->drawData.faceIndices.size() : 0;
        const size_t loads = (w != nullptr) ? w->drawData.loadOperations.size() : 0;
        if (faces == 3 * 3000 && loads == 200) {
            return {};
        }
        return "the frame's workload holds " + std::to_string(faces / 3) + " triangles and " + std::to_string(loads) +
               " loads, not 3000 and 200";
    }
};

// Carries the result to the no-op benchmark, which runs later. Zero means the full interpretation
// was not measured, for instance because a filter left it out.
double interpretSeconds = 0.0;
double bareSeconds = 0.0;

void BM_F3DEXFrame(benchmark::State &bench) {
    Frame frame;
    // Untimed frames first, so that first-time growth of the workload slots stays out of the
    // measurement.
    for (int i = 0; i < 4; i++) {
        frame.run();
    }
    uint64_t frames = 0;
    double seconds = 0.0;
    for (auto _ : bench) {
        const double start = bench::cpuSeconds();
        frame.run();
        seconds += bench::cpuSeconds() - start;
        frames++;
    }
    // Returning here leaves interpretSeconds unset, so a frame with missing work cannot feed the
    // ratio.
    if (const std::string missing = frame.missingWork(); !bench::require(bench, missing.empty(), missing)) {
        return;
    }
    interpretSeconds = seconds / double(frames);
    bench.counters["frame_share"] = interpretSeconds / FrameSeconds;
    // 0.02 of a frame is about 333 microseconds, or some 33 nanoseconds per command.
    bench::Targets().atMost("frame_share", interpretSeconds / FrameSeconds, 0.02).report(bench);
}

void BM_F3DEXFrameSubmitted(benchmark::State &bench) {
    Frame frame(true);
    for (int i = 0; i < 4; i++) {
        frame.run();
    }
    uint64_t frames = 0;
    double seconds = 0.0;
    for (auto _ : bench) {
        const double start = bench::cpuSeconds();
        frame.run();
        seconds += bench::cpuSeconds() - start;
        frames++;
    }
    if (const std::string missing = frame.missingWork(); !bench::require(bench, missing.empty(), missing)) {
        return;
    }
    bench.counters["frame_share"] = seconds / double(frames) / FrameSeconds;
    bench.counters["descriptions"] = double(frame.shaderCache.seen.size());
    bench::Targets().atMost("frame_share", seconds / double(frames) / FrameSeconds, 0.05).report(bench);
}

void BM_SameCommandsThroughNoOps(benchmark::State &bench) {
    Frame frame;
    // The constructor selected the F3DEX table; replacing it before the first run sends the same
    // list through the no-op handlers.
    frame.manager.currentGBI = &frame.noOps;
    uint64_t frames = 0;
    double seconds = 0.0;
    noOpsHandled = 0;
    for (auto _ : bench) {
        const double start = bench::cpuSeconds();
        frame.run();
        seconds += bench::cpuSeconds() - start;
        frames++;
    }
    // Every command but the last (the end of the list) went through a no-op.
    if (!bench::require(bench, noOpsHandled == frames * (Commands - 1),
                        "the walks handled " + std::to_string(noOpsHandled) + " commands, not " +
                            std::to_string(frames * (Commands - 1)))) {
        return;
    }
    bareSeconds = seconds / double(frames);
    if (interpretSeconds > 0.0) {
        bench.counters["ratio"] = interpretSeconds / bareSeconds;
        bench::Targets().figure("ratio", interpretSeconds / bareSeconds).report(bench);
    }
}

} // namespace

// Benchmarks run in the order of registration, so the interpreted frame has to stay ahead of the
// no-op walk that divides by its own time.
BENCHMARK(BM_F3DEXFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_F3DEXFrameSubmitted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SameCommandsThroughNoOps)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
