// The uber raster pipelines: they draw any shader description, reading its five words per
// draw from DynamicRenderParams. Eight of them (depth test, depth write, coverage add) are made
// in parallel on up to eight threads; the object also owns the raster pipeline layout every
// raster pipeline uses and the three post-blend noise pipelines.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dlr/shaders/multisampling.h"
#include "dlr/shaders/raster_pipeline.h"
#include "dlr/shaders/shader_library.h"
#include "rhi/render_builders.h"
#include "rhi/render_interface.h"

namespace DLR {

class ShaderLibrary;

class RasterShaderUber {
public:
    static constexpr uint32_t PipelineCount = 8;
    static constexpr uint32_t MaxThreads = 8;

    RasterShaderUber(rhi::RenderDevice *device, rhi::RenderShaderFormat shaderFormat, const Multisampling &multisampling,
                     const ShaderLibrary *shaderLibrary, uint32_t threadCount);
    ~RasterShaderUber();
    RasterShaderUber(const RasterShaderUber &) = delete;
    RasterShaderUber &operator=(const RasterShaderUber &) = delete;

    // Starts the creation threads if they have not started, and blocks until all eight
    // pipelines exist; later calls return at once.
    void waitForPipelineCreation();
    // Starts the creation threads (once); the constructor leaves them to the first need.
    void startPipelineCreation();
    // Entry depthTest + 2 * depthWrite + 4 * coverageAdd. Read after waitForPipelineCreation.
    const rhi::RenderPipeline *getPipeline(bool depthTest, bool depthWrite, bool coverageAdd) const;

    static uint32_t pipelineIndex(bool depthTest, bool depthWrite, bool coverageAdd) {
        return uint32_t(depthTest) + 2 * uint32_t(depthWrite) + 4 * uint32_t(coverageAdd);
    }
    // The pipeline indices of each creation thread's job list, in job order.
    static std::vector<std::vector<uint32_t>> jobIndices(uint32_t threadCount);

    uint32_t creationThreadCount() const { return threadTotal; }
    bool creationFinished() const { return finished; }

    std::array<std::unique_ptr<rhi::RenderPipeline>, PipelineCount> pipelines;
    std::unique_ptr<rhi::RenderPipeline> postBlendNoiseAddPipeline;
    std::unique_ptr<rhi::RenderPipeline> postBlendNoiseSubtractPipeline;
    std::unique_ptr<rhi::RenderPipeline> postBlendNoiseNegativePipeline;
    std::unique_ptr<rhi::RenderPipelineLayout> pipelineLayout;
    // The samplers of the common set (the shader library's, or the uber's own without a
    // library), for sets made to match the layout; and the size of the two texture sets.
    const SamplerSet *linearSamplers = nullptr;
    const SamplerSet *nearestSamplers = nullptr;
    uint32_t textureCount = 1;
    // The order in which the pipelines were stored (0 for the first), by index.
    std::array<uint32_t, PipelineCount> creationRank = {};

private:
    void createPipelines(uint32_t threadIndex);

    std::mutex firstPipelineMutex;
    std::condition_variable firstPipelineCondition;
    bool finished = false;
    bool started = false;
    uint32_t threadTotal = 0;
    // Set by the destructor: the creation threads skip the jobs they have not begun.
    std::atomic<bool> abandoned = false;
    // Held around each driver call after pipeline 0: drivers that compile one pipeline at a
    // time (lavapipe) would otherwise keep every thread inside a call that a destruction must
    // wait for; with it, a destruction waits for one pipeline at most.
    std::mutex driverMutex;
    std::atomic<uint32_t> nextRank = 0;
    std::vector<std::vector<RasterPipelineOptions>> jobLists;
    std::vector<std::thread> threads;
    std::unique_ptr<rhi::RenderShader> vertexShader;
    std::unique_ptr<rhi::RenderShader> pixelShader;
    SamplerSet ownLinearSamplers;
    SamplerSet ownNearestSamplers;
};

} // namespace DLR
