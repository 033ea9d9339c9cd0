// Walking a display list of 100,000 commands through no-op handlers, as a share of a 60 Hz
// frame per 10,000 commands, as the decode benchmark's frame holds (counter "frame_share",
// target at most 0.002), and against a bare loop calling the same handlers through the same
// table (counter "ratio", walk time / bare time). Allocations during the walks are counted
// through operator new (counter "allocations", target 0). A walk that did not hand every command
// but the last to its no-op fails.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/state.h"

namespace {

constexpr uint32_t Commands = 100000;
constexpr uint32_t FrameCommands = 10000;  // the figure is per this many commands
constexpr uint32_t ListAddress = 0x100000;
constexpr double FrameSeconds = 1.0 / 60.0;

uint64_t handled = 0;
void noOp(DLR::State *, DLR::DisplayList **) { handled++; }
void endList(DLR::State *state, DLR::DisplayList **command) { *command = state->popReturnAddress(); }
void noInterrupts() {}

void BM_DisplayListWalk(benchmark::State &bench) {
    std::vector<uint8_t> rdram(8 * 1024 * 1024);
    uint32_t interrupts = 0;
    DLR::State state(rdram.data(), uint32_t(rdram.size()), &interrupts, noInterrupts);
    DLR::GBIManager manager;
    manager.setState(&state);
    DLR::StateSetup setup;
    setup.gbiManager = &manager;
    state.setup(setup);
    DLR::GBI &gbi = manager.gbis[DLR::GBIF3DEX2];
    gbi.id = DLR::GBIF3DEX2;
    gbi.map.fill(noOp);
    gbi.map[0xDF] = endList;
    manager.currentGBI = &gbi;
    auto *list = reinterpret_cast<DLR::DisplayList *>(rdram.data() + ListAddress);
    for (uint32_t i = 0; i < Commands; i++) {
        const uint32_t opcode = (i == Commands - 1) ? 0xDF : (0xD0 + i * 7) % 0xDF;
        list[i] = {opcode << 24, i};
    }

    double walkSeconds = 0.0, bareSeconds = 0.0;
    uint64_t walks = 0, allocations = 0;
    uint64_t walked = 0;
    for (auto _ : bench) {
        const uint64_t handledBefore = handled;
        const auto t0 = std::chrono::steady_clock::now();
        const uint64_t before = bench::allocations();
        manager.processDisplayList(ListAddress, list);
        allocations += bench::allocations() - before;
        const auto t1 = std::chrono::steady_clock::now();
        walked += handled - handledBefore;
        // The bare dispatch over the same commands.
        DLR::DisplayList *command = list;
        while (command != nullptr) {
            gbi.map[command->opcode()](&state, &command);
            if (command != nullptr) {
                command++;
            }
        }
        const auto t2 = std::chrono::steady_clock::now();
        walkSeconds += std::chrono::duration<double>(t1 - t0).count();
        bareSeconds += std::chrono::duration<double>(t2 - t1).count();
        walks++;
        benchmark::DoNotOptimize(handled);
    }
    if (!bench::require(bench, walked == walks * (Commands - 1),
                        "the walks handled " + std::to_string(walked) + " commands, not " +
                            std::to_string(walks * (Commands - 1)))) {
        return;
    }
    const double share = (walkSeconds / double(walks)) * (double(FrameCommands) / double(Commands)) / FrameSeconds;
    bench.counters["frame_share"] = share;
    bench.counters["ratio"] = walkSeconds / bareSeconds;
    bench.counters["allocations"] = double(allocations);
    bench::Targets()
        .atMost("frame_share", share, 0.002)
        .atMost("allocations", double(allocations), 0.0)
        .figure("ratio", walkSeconds / bareSeconds)
        .report(bench);
    bench.SetItemsProcessed(int64_t(walks) * Commands);
}
BENCHMARK(BM_DisplayListWalk)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
