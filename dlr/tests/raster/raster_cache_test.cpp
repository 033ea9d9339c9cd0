// The raster shader cache on the Vulkan device: marks, queue order, the compiled map, clearing,
// and its "DLR Shader" threads at idle priority, which a stop lifts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sched.h>

#include "dlr/shaders/raster_shader_cache.h"
#include "support/vulkan_test_device.h"

namespace {

using namespace std::chrono_literals;

DLR::ShaderDescription description(uint32_t n) {
    // Distinct combiners, one cycle, no dither, smooth shading.
    return {n & 15, 0x00FFFFFFu, 0, (3u << 6), DLR::RenderFlag::SmoothShading};
}

// Waits (without a time limit worth asserting on) until the predicate holds.
template <typename Predicate>
bool eventually(Predicate &&predicate) {
    for (int i = 0; i < 60000; i++) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return predicate();
}

// Threads of this process by name, with their scheduling policies.
std::vector<std::pair<std::string, int>> threadsNamed(const std::string &name) {
    std::vector<std::pair<std::string, int>> found;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name) {
            const int tid = std::stoi(task.path().filename().string());
            found.emplace_back(comm, sched_getscheduler(pid_t(tid)));
        }
    }
    return found;
}

class RasterCache : public rhi::test::VulkanTest {};

// Pins the calling thread (and the threads it starts) to its first allowed processor while it
// lives.
struct OneProcessor {
    cpu_set_t saved;
    bool ok = false;
    OneProcessor() {
        if (sched_getaffinity(0, sizeof saved, &saved) != 0) {
            return;
        }
        int cpu = 0;
        while (!CPU_ISSET(cpu, &saved)) {
            cpu++;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ok = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessor() {
        if (ok) {
            sched_setaffinity(0, sizeof saved, &saved);
        }
    }
};

TEST_F(RasterCache, DescriptionsAreQueuedOnceUntilTheCompiledShadersAreCleared) {
    DLR::RasterShaderCache cache(1, 2);
    cache.setup(device(), rhi::RenderShaderFormat::SPIRV, nullptr, DLR::Multisampling());
    cache.waitForUberPipelineCreation();

    const DLR::ShaderDescription first = description(1);
    EXPECT_EQ(cache.getGPUShader(first), nullptr);
    cache.submit(first);
    cache.submit(first);
    ASSERT_TRUE(eventually([&] { return cache.getGPUShader(first) != nullptr; }));
    const DLR::RasterShader *shader = cache.getGPUShader(first);
    EXPECT_EQ(shader->description.hash(), first.hash());
    EXPECT_NE(shader->pipeline, nullptr);
    EXPECT_EQ(cache.shaderCount(), 1u);

    // One thread takes the descriptions in submission order.
    for (uint32_t n = 2; n <= 5; n++) {
        cache.submit(description(n));
    }
    ASSERT_TRUE(eventually([&] { return cache.shaderCount() == 5; }));
    std::vector<uint64_t> expected;
    for (uint32_t n = 1; n <= 5; n++) {
        expected.push_back(description(n).hash());
    }
    EXPECT_EQ(cache.takenDescriptions(), expected);

    cache.clearQueue();
    cache.clearCompiledShaders();
    EXPECT_EQ(cache.shaderCount(), 0u);
    EXPECT_EQ(cache.getGPUShader(first), nullptr);
    cache.submit(first);
    ASSERT_TRUE(eventually([&] { return cache.getGPUShader(first) != nullptr; }));
    EXPECT_EQ(cache.takenDescriptions().size(), 6u);
}

TEST_F(RasterCache, ClearQueueDropsPendingDescriptionsAndWaitsForEveryThread) {
    DLR::RasterShaderCache cache(2, 1);
    // Threads that have just started count as working until they wait.
    cache.clearQueue();
    cache.setup(device(), rhi::RenderShaderFormat::SPIRV, nullptr, DLR::Multisampling());
    cache.waitForUberPipelineCreation();
    for (uint32_t n = 0; n < 12; n++) {
        cache.submit(description(n));
    }
    cache.clearQueue();
    // Every thread waits: what was taken is built, nothing more is.
    const size_t taken = cache.takenDescriptions().size();
    EXPECT_LT(taken, 12u);
    EXPECT_EQ(cache.shaderCount(), taken);
    std::vector<uint32_t> dropped;
    for (uint32_t n = 0; n < 12; n++) {
        if (cache.getGPUShader(description(n)) == nullptr) {
            dropped.push_back(n);
        }
    }
    ASSERT_FALSE(dropped.empty());
    // A dropped description stays marked until the compiled shaders are cleared.
    cache.submit(description(dropped[0]));
    cache.clearQueue();
    EXPECT_EQ(cache.takenDescriptions().size(), taken);
    cache.clearCompiledShaders();
    cache.submit(description(dropped[0]));
    EXPECT_TRUE(eventually([&] { return cache.getGPUShader(description(dropped[0])) != nullptr; }));
}

// With the counts of an 8-thread machine: four "DLR Shader" threads at idle priority (the
// platform's idle policy) and an uber
// shader made on six threads.
TEST_F(RasterCache, RunsNamedIdleThreads) {
    // A joined thread can stay listed in /proc for a moment after its join returns, so the
    // counts are waited for; the caches of earlier tests are gone by now.
    ASSERT_TRUE(eventually([] { return threadsNamed("DLR Shader").empty(); }));
    {
        DLR::RasterShaderCache cache(8 / 2, 8 - 2);
        EXPECT_EQ(cache.compileThreadCount(), 4u);
        cache.setup(device(), rhi::RenderShaderFormat::SPIRV, nullptr, DLR::Multisampling());
        ASSERT_NE(cache.getUber(), nullptr);
        EXPECT_EQ(cache.getUber()->creationThreadCount(), 6u);
        cache.clearQueue();  // every compile thread has named itself and waits
        EXPECT_TRUE(eventually([] { return threadsNamed("DLR Shader").size() == 4; }))
            << threadsNamed("DLR Shader").size() << " compile threads";
        // Builds run at idle priority: seen while the threads build a batch of descriptions.
        cache.waitForUberPipelineCreation();
        for (uint32_t n = 0; n < 16; n++) {
            cache.submit(description(n));
        }
        bool idleSeen = false;
        eventually([&] {
            for (const auto &thread : threadsNamed("DLR Shader")) {
                idleSeen = idleSeen || (thread.second == SCHED_IDLE);
            }
            return idleSeen || (cache.shaderCount() == 16);
        });
        EXPECT_TRUE(idleSeen) << "no compile thread was seen building at idle priority";
        cache.clearQueue();
    }
    EXPECT_TRUE(eventually([] { return threadsNamed("DLR Shader").empty(); }))
        << threadsNamed("DLR Shader").size() << " compile threads left after the cache";
}

// A description the specialiser cannot build (no modules parsed: a cache set up for another
// format) gets no shader and keeps drawing with the uber pipelines.
TEST_F(RasterCache, UnbuildableDescriptionGetsNoShader) {
    DLR::RasterShaderCache cache(1, 1);
    cache.setup(device(), rhi::RenderShaderFormat::DXIL, nullptr, DLR::Multisampling());
    cache.submit(description(3));
    ASSERT_TRUE(eventually([&] { return cache.takenDescriptions().size() == 1; }));
    cache.clearQueue();
    EXPECT_EQ(cache.getGPUShader(description(3)), nullptr);
    EXPECT_EQ(cache.shaderCount(), 0u);
}

// Stopping the cache while a thread builds at idle priority, with a thread at normal priority
// busy on the one processor they share: the build finishes at normal priority and nothing more
// is taken from the queue, so that the stop takes about what is left of a build (some 30 ms
// here), not until the processor is spare (2.6 to 3.8 s here when the build stayed idle).
TEST_F(RasterCache, AStopLiftsABuildInProgressOffTheIdlePriority) {
    // The threads started from here on (the cache's, the busy one) share this processor.
    const OneProcessor pinned;
    ASSERT_TRUE(pinned.ok);
    auto cache = std::make_unique<DLR::RasterShaderCache>(1, 1);
    cache->setup(device(), rhi::RenderShaderFormat::SPIRV, nullptr, DLR::Multisampling());
    cache->waitForUberPipelineCreation();
    for (uint32_t n = 0; n < 16; n++) {
        cache->submit(description(n));
    }
    const bool building = eventually([] {
        const auto threads = threadsNamed("DLR Shader");
        return !threads.empty() && threads[0].second == SCHED_IDLE;
    });
    std::atomic<bool> done = false;
    std::thread busy([&] {
        const auto end = std::chrono::steady_clock::now() + 40s;
        while (!done && std::chrono::steady_clock::now() < end) {
        }
    });
    std::this_thread::sleep_for(50ms);  // the busy thread runs
    const auto start = std::chrono::steady_clock::now();
    cache.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    busy.join();
    ASSERT_TRUE(building) << "no build was seen at idle priority";
    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// A wait for the builds, on one processor beside a busy thread at normal priority: it returns
// with every submitted description built, and while it waits the compile threads build at normal
// priority (sampled every millisecond; at idle priority a build here takes ten times as long
// beside the busy thread). After a stop it returns at once, with descriptions still queued.
TEST_F(RasterCache, AWaitForTheBuildsReturnsWithEverySubmittedDescriptionBuilt) {
    // The threads started from here on (the cache's, the busy one) share this processor.
    const OneProcessor pinned;
    ASSERT_TRUE(pinned.ok);
    auto cache = std::make_unique<DLR::RasterShaderCache>(2, 1);
    cache->setup(device(), rhi::RenderShaderFormat::SPIRV, nullptr, DLR::Multisampling());
    cache->waitForUberPipelineCreation();
    std::atomic<bool> done = false;
    std::thread busy([&] {
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (!done && std::chrono::steady_clock::now() < end) {
        }
    });
    // Samples the compile threads' policies while the wait lasts (at normal priority itself, it
    // shares the processor with the busy thread).
    std::atomic<bool> waiting = true;
    int samples = 0, idleSamples = 0;
    std::thread monitor([&] {
        while (waiting) {
            for (const auto &thread : threadsNamed("DLR Shader")) {
                samples++;
                idleSamples += thread.second == SCHED_IDLE;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    constexpr uint32_t count = 12;
    for (uint32_t n = 0; n < count; n++) {
        cache->submit(description(n));
    }
    cache->waitForBuilds();
    waiting = false;
    monitor.join();
    uint32_t built = 0;
    for (uint32_t n = 0; n < count; n++) {
        built += cache->getGPUShader(description(n)) != nullptr;
    }
    // Stopped with more queued than the threads can have taken.
    for (uint32_t n = 16; n < 40; n++) {
        cache->submit(DLR::ShaderDescription{n, 0x00FFFFFFu, 0, (3u << 6), DLR::RenderFlag::SmoothShading});
    }
    cache->stopCompiling();
    cache->waitForBuilds();
    done = true;
    busy.join();
    cache.reset();
    EXPECT_EQ(built, count);
    ASSERT_GT(samples, 0);
    EXPECT_LT(idleSamples * 4, samples) << idleSamples << " of " << samples << " samples at idle priority";
}

} // namespace
