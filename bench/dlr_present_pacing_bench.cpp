// The present thread pacing interpolated frames: a producer at the game's 30 Hz hands one
// present entry per game frame whose batch holds the frame and one interpolated frame; the
// present thread shows both on a real swap chain, paced to 60 Hz. Reported as ratios of the
// display frame budget 1/T: the mean interval from a game frame's present to its interpolated
// present and the 99th percentile of that interval (targets: within 2% and 10% of 1/T). Needs
// an X display (Xvfb).
//
// The window is the N64 image's own 320 x 240, not the program's 1280 x 720: the target is the
// pacing, and lavapipe copies every presented swap-chain image to the X server on the CPU, which
// at 1280 x 720 alone takes longer than a 60 Hz frame on a busy machine ("copy_ms" shows that
// copy at the chosen size: the mean time of a present call).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <SDL.h>

#include "dlr/render/application_window.h"
#include "dlr/services/thread.h"
#include "dlr/services/timer.h"
#include "queues/doubles.h"
#include "bench_support.h"

namespace {

constexpr uint32_t GameRate = 30;
constexpr uint32_t TargetRate = 60;
constexpr uint32_t Image = 0x100000;
constexpr uint32_t GameFrames = 300;
constexpr int WindowWidth = 320, WindowHeight = 240;

DLR::VI visibleVI() {
    DLR::VI vi;
    vi.status = 0x3002;
    vi.origin = Image + 640;
    vi.width = 320;
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

void BM_InterpolatedPresentInterval(benchmark::State &state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display: DISPLAY is not set");
        return;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("SDL video did not start");
        return;
    }
    std::unique_ptr<rhi::RenderInterface> renderInterface = rhi::createVulkanInterface();
    std::unique_ptr<rhi::RenderDevice> device = renderInterface ? renderInterface->createDevice("") : nullptr;
    if (device == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }

    std::vector<double> intervals;
    double presentCallNanoseconds = 0.0;
    uint64_t presentCalls = 0;
    for (auto _ : state) {
        dlr_test::QueueDoubles doubles;
        doubles.device = device.get();
        DLR::ApplicationWindow window;
        window.setup("present pacing", nullptr);
        if (window.sdlWindow != nullptr) {
            SDL_SetWindowSize(window.sdlWindow, WindowWidth, WindowHeight);
        }
        DLR::SharedQueueResources shared(doubles);
        DLR::WorkloadQueue workloadQueue(doubles);
        DLR::RenderWorker worker(device.get(), "Present Graphics", rhi::RenderCommandListType::DIRECT);
        rhi::RenderSwapChainDesc desc;
        desc.window = static_cast<rhi::RenderWindow>(window.windowHandle);
        desc.format = rhi::RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 3;
        if (device->getCapabilities().presentWait) {
            desc.presentWait = true;
            desc.maxFrameLatency = 2;
        }
        std::unique_ptr<rhi::RenderSwapChain> swapChain = worker.commandQueue->createSwapChain(desc);

        doubles.framebufferManager->getOrCreate(Image, 2, 320, 240);
        doubles.renderTargetManager->get({Image, 320, 2, 1}, true)->resize(&worker, 320, 240);
        auto interpolated = std::make_unique<dlr_test::RenderTargetDouble>(device.get());
        interpolated->resize(&worker, 320, 240);
        shared.interpolationTargets.push_back(std::move(interpolated));
        shared.displayedImages = {Image};
        shared.gameFrameRate = GameRate;
        shared.targetRate = TargetRate;

        std::vector<uint64_t> presents;
        presents.reserve(2 * GameFrames + 4);
        {
            DLR::PresentQueue queue(doubles);
            queue.presentObserver = [&](uint64_t time) {
                presents.push_back(time);
                presentCallNanoseconds += double(DLR::steadyClockNanoseconds() - time);
                presentCalls++;
            };
            DLR::PresentQueue::Ext ext;
            ext.appWindow = &window;
            ext.device = device.get();
            ext.swapChain = swapChain.get();
            ext.presentGraphicsWorker = &worker;
            ext.workloadQueue = &workloadQueue;
            ext.sharedQueueResources = &shared;
            queue.start(ext);

            const uint64_t start = DLR::steadyClockNanoseconds();
            for (uint64_t id = 1; id <= GameFrames; id++) {
                DLR::preciseSleepUntil(start + (id - 1) * 1000000000ull / GameRate);
                {
                    std::lock_guard<std::mutex> lock(shared.batchMutex);
                    shared.presentBatches[shared.batchIndex] = {0, 1, 2, false};
                }
                DLR::PresentEntry &entry = queue.entries[queue.ring.writeIndex()];
                entry.vi = visibleVI();
                entry.presentId = id;
                entry.workloadId = 0;
                queue.advanceToNextPresent();
                queue.waitForPresentId(id);
                queue.waitForIdle();
            }
        }
        swapChain.reset();
        // Each game frame gives two presents: its own frame, then the interpolated one, paced
        // 1/T after it. The first game frames fill the swap chain's queue; they are left out.
        for (size_t i = 9; i < presents.size(); i += 2) {
            intervals.push_back(double(presents[i] - presents[i - 1]));
        }
    }

    if (intervals.empty()) {
        state.SkipWithError("nothing was presented");
        return;
    }
    const double budget = 1e9 / TargetRate;
    double sum = 0.0;
    for (double interval : intervals) {
        sum += interval;
    }
    std::sort(intervals.begin(), intervals.end());
    const double p99 = intervals[std::min(intervals.size() - 1, size_t(0.99 * double(intervals.size())))];
    state.counters["mean_interval_per_budget"] = (sum / double(intervals.size())) / budget;
    state.counters["p99_interval_per_budget"] = p99 / budget;
    state.counters["presents"] = double(intervals.size());
    state.counters["copy_ms"] = presentCallNanoseconds / double(std::max<uint64_t>(presentCalls, 1)) / 1e6;
    bench::Targets()
        .between("mean_interval_per_budget", (sum / double(intervals.size())) / budget, 0.98, 1.02)
        .atMost("p99_interval_per_budget", p99 / budget, 1.10)
        .report(state);
}

BENCHMARK(BM_InterpolatedPresentInterval)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
