// The shader library's per-frame passes on the Vulkan device: one 320 x 240 RGBA16 frame read
// from RDRAM words (fbReadAll) and written back (fbWriteColor), plus rspProcess over 4096
// vertices, submitted and waited for. Counters: "frame_share", their time as a share of a
// 60 Hz frame (target at most 0.1), and "ratio", against an empty submission measured in the
// same run. BM_FbReadAll, BM_FbWriteColor and BM_RspProcess time each pass alone; "cpu_ms" is
// the CPU time of all the process's threads (the driver's workers included) per submission,
// which on a shared machine shows the work where the wall time also holds the waits for a core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <ctime>
#include <vector>

#include "dlr/shaders/shader_descriptor_sets.h"
#include "dlr/shaders/shader_library.h"
#include "bench_support.h"

namespace {

// The dispatches below divide these by 8 and 64 and drop any remainder, so Width and Height should
// stay multiples of 8 and Vertices a multiple of 64. Now that gives 40 x 30 groups for the frame
// and 64 groups for the vertices.
constexpr uint32_t Width = 320, Height = 240, Vertices = 4096;
// About 16.67 ms, so a share of 0.1 allows the three passes about 1.67 ms.
constexpr double FrameSeconds = 1.0 / 60.0;

// CPU seconds used so far by all threads of the process. Only the difference of two readings is of
// use, and with several busy threads it can exceed the wall time between them.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The device initialiser reads renderInterface, so the declaration order matters; it also makes
// the device go first on destruction. A missing interface gives a null device, so callers need to
// test just the device.
struct Gpu {
    std::unique_ptr<rhi::RenderInterface> renderInterface = rhi::createVulkanInterface();
    std::unique_ptr<rhi::RenderDevice> device =
        (renderInterface != nullptr) ? renderInterface->createDevice() : nullptr;
};

// Makes an upload buffer with each byte set to `value`. The fill works on bytes: 0x5A makes 16-bit
// words of 0x5A5A, and 0xFF makes 32-bit words of 0xFFFFFFFF. If the map fails, the buffer is
// returned unfilled.
std::unique_ptr<rhi::RenderBuffer> filledBuffer(rhi::RenderDevice *device, size_t size, rhi::RenderBufferFlags flags,
                                                uint8_t value) {
    auto buffer = device->createBuffer(rhi::RenderBufferDesc::UploadBuffer(size, flags));
    if (void *mapped = buffer->map()) {
        std::memset(mapped, value, size);
        buffer->unmap();
    }
    return buffer;
}

// Bits that can be combined: 1 | 2 | 4 = 7 selects all three passes, and 0 gives the empty
// submission used as the baseline.
enum Pass : uint32_t { ReadAll = 1, WriteColor = 2, Process = 4, AllPasses = 7 };

// Builds its own device, library and resources on each call, then times the selected passes and an
// empty submission in turn. The setup lies outside the timed loop. When all three passes ran,
// their output is checked before any counter is set, so a run that wrote too little reports no
// times.
void framePasses(benchmark::State &bench, uint32_t passes) {
    Gpu gpu;
    if (gpu.device == nullptr) {
        bench::fail(bench, "no Vulkan device");
        return;
    }
    rhi::RenderDevice *device = gpu.device.get();
    DLR::ShaderLibrary library(false, false);
    library.setup(gpu.renderInterface.get(), device);
    library.setupMultisamplingPipelines(gpu.renderInterface.get(), device, DLR::Multisampling());

    // Framebuffer conversion resources.
    namespace Flag = rhi::RenderBufferFlag;
    auto words = filledBuffer(device, Width * Height * 2, Flag::FORMATTED | Flag::STORAGE, 0x5A);
    auto wordView = words->createBufferFormattedView(rhi::RenderFormat::R16_UINT);
    // This texture links the two framebuffer passes: fbReadAll writes it and fbWriteColor reads
    // it. It is therefore bound twice, as GENERAL in changesSet and as SHADER_READ in
    // writeTextureSet, and the barriers in `run` must switch it before each use.
    auto colour = device->createTexture(rhi::RenderTextureDesc::Texture2D(
        Width, Height, 1, rhi::RenderFormat::R32G32B32A32_FLOAT, rhi::RenderTextureFlag::STORAGE));
    auto depth = device->createTexture(
        rhi::RenderTextureDesc::Texture2D(Width, Height, 1, rhi::RenderFormat::R32_FLOAT, rhi::RenderTextureFlag::STORAGE));
    auto flags = device->createTexture(
        rhi::RenderTextureDesc::Texture2D(Width, Height, 1, rhi::RenderFormat::R32_UINT, rhi::RenderTextureFlag::STORAGE));
    DLR::FbReadDescriptorSet readSet(device);
    readSet.descriptorSet->setBuffer(readSet.gNewInput, words.get(), Width * Height * 2, nullptr, wordView.get());
    DLR::FbChangesDescriptorSet changesSet(device);
    changesSet.descriptorSet->setTexture(changesSet.gOutputChangeColor, colour.get(), rhi::RenderTextureLayout::GENERAL);
    changesSet.descriptorSet->setTexture(changesSet.gOutputChangeDepth, depth.get(), rhi::RenderTextureLayout::GENERAL);
    changesSet.descriptorSet->setTexture(changesSet.gOutputChangeBoolean, flags.get(), rhi::RenderTextureLayout::GENERAL);
    // A default buffer rather than an upload one, so the check at the end copies it to a readback
    // buffer instead of mapping it.
    auto output = device->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(Width * Height * 2, Flag::FORMATTED | Flag::STORAGE));
    auto outputView = output->createBufferFormattedView(rhi::RenderFormat::R16_UINT);
    DLR::FbWriteBufferDescriptorSet writeBufferSet(device);
    writeBufferSet.descriptorSet->setBuffer(writeBufferSet.gOutput, output.get(), Width * Height * 2, nullptr, outputView.get());
    DLR::FbWriteTextureDescriptorSet writeTextureSet(device);
    writeTextureSet.descriptorSet->setTexture(writeTextureSet.gInput, colour.get(), rhi::RenderTextureLayout::SHADER_READ);
    // Both framebuffer passes are given these same nine words as push constants.
    const uint32_t fbConstants[9] = {0, 0, Width, Height, 0, 2, 1, 0, 0};

    // Vertex resources: every vertex lit by a directional light and the ambient one.
    DLR::RSPProcessDescriptorSet rspSet(device);
    // These two vectors keep the vertex resources alive while the descriptor set refers to them.
    // The views are declared second so that they are destroyed before their buffers.
    std::vector<std::unique_ptr<rhi::RenderBuffer>> buffers;
    std::vector<std::unique_ptr<rhi::RenderBufferFormattedView>> views;
    // Creates a zeroed buffer with a typed view and binds both at `index`. `elements` counts
    // components, not vertices: positions are 4096 * 3 = 12,288 floats, or 49,152 bytes.
    auto formatted = [&](uint32_t index, size_t elements, rhi::RenderFormat format, uint32_t elementSize) {
        buffers.push_back(filledBuffer(device, elements * elementSize, Flag::FORMATTED, 0));
        views.push_back(buffers.back()->createBufferFormattedView(format));
        rspSet.descriptorSet->setBuffer(index, buffers.back().get(), elements * elementSize, nullptr, views.back().get());
    };
    formatted(rspSet.srcPos, Vertices * 3, rhi::RenderFormat::R32_FLOAT, 4);
    formatted(rspSet.srcVel, Vertices * 3, rhi::RenderFormat::R32_FLOAT, 4);
    formatted(rspSet.srcTc, Vertices * 2, rhi::RenderFormat::R32_FLOAT, 4);
    formatted(rspSet.srcTcVel, Vertices * 2, rhi::RenderFormat::R32_FLOAT, 4);
    formatted(rspSet.srcCol, Vertices * 4, rhi::RenderFormat::R8_UINT, 1);
    formatted(rspSet.srcNorm, Vertices * 4, rhi::RenderFormat::R8_SINT, 1);
    // The index lists stay zero, so each vertex refers to entry 0. That is why one viewport, one
    // fog entry and one matrix of each kind are enough below.
    for (uint32_t index : {rspSet.srcViewProjIndices, rspSet.srcWorldIndices, rspSet.srcFogIndices,
                           rspSet.srcLightIndices, rspSet.srcLookAtIndices}) {
        formatted(index, Vertices, rhi::RenderFormat::R32_UINT, 4);
    }
    // Built by hand because the value is a 32-bit 2; a byte fill of 2 would give 0x02020202 lights
    // per vertex.
    buffers.push_back(filledBuffer(device, Vertices * 4, Flag::FORMATTED, 0));
    if (auto *counts = static_cast<uint32_t *>(buffers.back()->map())) {
        for (uint32_t i = 0; i < Vertices; i++) {
            counts[i] = 2;
        }
        buffers.back()->unmap();
    }
    views.push_back(buffers.back()->createBufferFormattedView(rhi::RenderFormat::R32_UINT));
    rspSet.descriptorSet->setBuffer(rspSet.srcLightCounts, buffers.back().get(), Vertices * 4, nullptr, views.back().get());
    // Outputs start as all one bits, which no output of rspProcess is (a NaN of that pattern).
    auto structured = [&](uint32_t index, size_t size, uint32_t stride, uint8_t fill = 0) {
        buffers.push_back(filledBuffer(device, size, Flag::STORAGE, fill));
        const rhi::RenderBufferStructuredView view = {stride, 0};
        rspSet.descriptorSet->setBuffer(index, buffers.back().get(), 0, &view);
        return buffers.back().get();
    };
    structured(rspSet.rspViewportVector, 24, 24);
    structured(rspSet.rspFogVector, 8, 8);
    // Two entries of 48 bytes, matching the light count of 2 given to each vertex.
    structured(rspSet.rspLightVector, 96, 48);
    structured(rspSet.rspLookAtVector, 24, 24);
    structured(rspSet.viewProjTransforms, 64, 64);
    structured(rspSet.worldTransforms, 64, 64);
    // The pointer is kept because the check maps this buffer after the passes. It is the one
    // output filled with 0xFF, so that a vertex the pass never reached can be told from one it
    // wrote.
    rhi::RenderBuffer *positions = structured(rspSet.dstPos, Vertices * 16, 16, 0xFF);
    structured(rspSet.dstTc, Vertices * 8, 8);
    structured(rspSet.dstCol, Vertices * 16, 16);
    const struct {
        uint32_t vertexStart, vertexCount;
        float prevFrameWeight, curFrameWeight;
    } rspConstants = {0, Vertices, 0.0f, 1.0f};

    auto queue = device->createCommandQueue(rhi::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    // Records the selected passes into the shared list, submits it and waits. The wait lets the
    // next call reuse the list and fence. With 0 the list is begun and ended with nothing in it,
    // which measures the cost of a submission alone.
    auto run = [&](uint32_t passes) {
        list->begin();
        if ((passes & ReadAll) != 0) {
            // Needed on each run, not just the first, because fbWriteColor leaves the colour
            // texture in SHADER_READ.
            list->barriers(rhi::RenderBarrierStage::COMPUTE, {},
                           {rhi::RenderTextureBarrier(colour.get(), rhi::RenderTextureLayout::GENERAL),
                            rhi::RenderTextureBarrier(depth.get(), rhi::RenderTextureLayout::GENERAL),
                            rhi::RenderTextureBarrier(flags.get(), rhi::RenderTextureLayout::GENERAL)});
            list->setPipeline(library.fbReadAll.pipeline.get());
            list->setComputePipelineLayout(library.fbReadAll.pipelineLayout.get());
            list->setComputeDescriptorSet(readSet.descriptorSet.get(), 0);
            list->setComputeDescriptorSet(changesSet.descriptorSet.get(), 1);
            list->setComputePushConstants(0, fbConstants, 0, sizeof(fbConstants));
            list->dispatch(Width / 8, Height / 8, 1);
        }
        if ((passes & WriteColor) != 0) {
            // When both passes are in the list, the change of the colour texture to SHADER_READ
            // also makes this dispatch wait for fbReadAll's writes to it.
            list->barriers(rhi::RenderBarrierStage::COMPUTE,
                           {rhi::RenderBufferBarrier(output.get(), rhi::RenderBarrierAccess::WRITE)},
                           {rhi::RenderTextureBarrier(colour.get(), rhi::RenderTextureLayout::SHADER_READ)});
            list->setPipeline(library.fbWriteColor.pipeline.get());
            list->setComputePipelineLayout(library.fbWriteColor.pipelineLayout.get());
            list->setComputeDescriptorSet(writeBufferSet.descriptorSet.get(), 0);
            list->setComputeDescriptorSet(writeTextureSet.descriptorSet.get(), 1);
            list->setComputePushConstants(0, fbConstants, 0, sizeof(fbConstants));
            list->dispatch(Width / 8, Height / 8, 1);
        }
        // No barrier is needed here, as this pass shares no buffer or texture with the two before
        // it.
        if ((passes & Process) != 0) {
            list->setPipeline(library.rspProcess.pipeline.get());
            list->setComputePipelineLayout(library.rspProcess.pipelineLayout.get());
            list->setComputeDescriptorSet(rspSet.descriptorSet.get(), 0);
            list->setComputePushConstants(0, &rspConstants, 0, sizeof(rspConstants));
            list->dispatch(Vertices / 64, 1, 1);
        }
        list->end();
        queue->executeCommandLists(list.get(), fence.get());
        queue->waitForCommandFence(fence.get());
    };

    double passSeconds = 0.0, emptySeconds = 0.0, passCpuSeconds = 0.0;
    uint64_t runs = 0;
    for (auto _ : bench) {
        const double c0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        run(passes);
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = processCpuSeconds();
        // The empty submission follows directly, so both sums are gathered under the same load.
        // The library's own time for an iteration covers both submissions, which is why the
        // counters are computed from these separate sums.
        run(0);
        const auto t2 = std::chrono::steady_clock::now();
        passSeconds += std::chrono::duration<double>(t1 - t0).count();
        emptySeconds += std::chrono::duration<double>(t2 - t1).count();
        passCpuSeconds += c1 - c0;
        runs++;
    }
    // The passes' work: every vertex position written, every pixel written back as a word (the
    // frame's words, 0x5A5A, are colours of no zero channel). Only the three passes together
    // make the written-back words.
    if (passes == AllPasses && runs > 0) {
        auto readback = device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(Width * Height * 2));
        list->begin();
        // Makes the words written by the last compute dispatch visible to the copy.
        list->barriers(rhi::RenderBarrierStage::COPY, {rhi::RenderBufferBarrier(output.get(), rhi::RenderBarrierAccess::READ)}, {});
        list->copyBufferRegion(rhi::RenderBufferReference(readback.get()), rhi::RenderBufferReference(output.get()),
                               Width * Height * 2);
        list->end();
        queue->executeCommandLists(list.get(), fence.get());
        queue->waitForCommandFence(fence.get());
        uint32_t written = 0, placed = 0;
        // If a map fails the count stays 0, and the check below then reports a failure.
        if (const auto *words = static_cast<const uint16_t *>(readback->map())) {
            for (uint32_t i = 0; i < Width * Height; i++) written += words[i] != 0;
            readback->unmap();
        }
        if (const auto *p = static_cast<const uint32_t *>(positions->map())) {
            // A position is four 32-bit words, so 4 * v is its first component and 4 * v + 3 its
            // last. The vertex counts as written once either differs from the fill; the values
            // themselves are not checked.
            for (uint32_t v = 0; v < Vertices; v++) placed += p[4 * v] != 0xFFFFFFFFu || p[4 * v + 3] != 0xFFFFFFFFu;
            positions->unmap();
        }
        if (!bench::require(bench, written == Width * Height && placed == Vertices,
                            "the passes wrote " + std::to_string(written) + " of " + std::to_string(Width * Height) +
                                " framebuffer words and " + std::to_string(placed) + " of " +
                                std::to_string(Vertices) + " vertex positions")) {
            return;
        }
    }
    if (runs > 0) {
        // The mean time of a submission over the length of a frame. For example, 60 runs totalling
        // 0.05 s average 0.833 ms, a share of 0.05.
        bench.counters["frame_share"] = passSeconds / double(runs) / FrameSeconds;
        // Both sums cover the same number of runs, so their quotient equals the ratio of the
        // means. The lower bound keeps the divisor from being zero.
        bench.counters["ratio"] = passSeconds / std::max(emptySeconds, 1e-9);
        // CPU time of every thread (the driver's workers included) per submission: on a shared
        // machine it shows the work itself where the wall time also holds the waits for a core.
        bench.counters["cpu_ms"] = passCpuSeconds / double(runs) * 1e3;
        bench::Targets targets;
        if (passes == AllPasses) {
            // The limit applies to the three passes together; a single pass is recorded as a plain
            // figure, since a tenth of a frame is the budget for all of them.
            targets.atMost("frame_share", passSeconds / double(runs) / FrameSeconds, 0.1);
        } else {
            targets.figure("frame_share", passSeconds / double(runs) / FrameSeconds);   // one pass alone
        }
        targets.figure("ratio", passSeconds / std::max(emptySeconds, 1e-9)).report(bench);
    }
}
// The target: all three passes in one submission.
void BM_FramePasses(benchmark::State &bench) { framePasses(bench, AllPasses); }
// With UseRealTime the library picks the iteration count from wall time. The calling thread spends
// much of each run waiting on the fence, so its CPU time would be a poor guide.
BENCHMARK(BM_FramePasses)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each pass alone in its submission, to see which one costs what.
void BM_FbReadAll(benchmark::State &bench) { framePasses(bench, ReadAll); }
// A pass run alone skips the output check in framePasses, so its figures say how long it took and
// not that it wrote its results.
void BM_FbWriteColor(benchmark::State &bench) { framePasses(bench, WriteColor); }
void BM_RspProcess(benchmark::State &bench) { framePasses(bench, Process); }
BENCHMARK(BM_FbReadAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FbWriteColor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RspProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
