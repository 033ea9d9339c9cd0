/*
 * Creates the raster pipelines that share one general shader pair, plus three pipelines that blend
 * noise over the finished colour. The constructor makes the shaders, the pipeline layout and the
 * noise pipelines at once, but only queues the raster pipelines as job lists.
 * startPipelineCreation() runs one thread per list, and waitForPipelineCreation() joins them and
 * drops what only creation needed. Threads other than the first hold back until pipeline 0 exists,
 * and a flag set by the destructor makes them all stop early.
 */
#include "dlr/shaders/raster_shader_uber.h"

#include <algorithm>
#include <limits>

#include "dlr/shaders/raster_shader.h"
#include "dlr/shaders/shader_descriptor_sets.h"
#include "dlr/shaders/shader_interfaces.h"
#include "shader_programs/rasterPostBlendNoiseAddPS.h"
#include "shader_programs/rasterPostBlendNoiseNegativePS.h"
#include "shader_programs/rasterPostBlendNoiseSubtractPS.h"
#include "shader_programs/rasterUberPS.h"
#include "shader_programs/rasterUberPSMS.h"
#include "shader_programs/rasterUberVS.h"

namespace DLR {

using namespace rhi;

namespace {

std::unique_ptr<RenderShader> createRasterShaderPlain(RenderDevice *device, const uint32_t *words, size_t wordCount,
                                                      const char *entry) {
    return device->createShader(words, wordCount * sizeof(uint32_t), entry, RenderShaderFormat::SPIRV);
}

// A raster module with texture arrays of the layout's size.
std::unique_ptr<RenderShader> createRasterShader(RenderDevice *device, const uint32_t *words, size_t wordCount,
                                                 const char *entry, uint32_t textureCount) {
    // The array size in the module and the size of the texture range in the layout have to agree,
    // so both come from textureCount. The patched copy lives until createShader() has returned.
    const std::vector<uint32_t> patched = rasterModuleWords(words, wordCount, textureCount);
    return device->createShader(patched.data(), patched.size() * sizeof(uint32_t), entry, RenderShaderFormat::SPIRV);
}

} // namespace

// Deals the pipeline indices out in turn, so list lengths differ by one at most. With three lists,
// index 4 goes to list 1 and index 5 to list 2. Index 0 lands in list 0 whatever the count, which
// createPipelines() relies on. A count of 0 still gives one list.
std::vector<std::vector<uint32_t>> RasterShaderUber::jobIndices(uint32_t threadCount) {
    const uint32_t lists = std::clamp(threadCount, 1u, MaxThreads);
    std::vector<std::vector<uint32_t>> result(lists);
    for (uint32_t i = 0; i < PipelineCount; i++) {
        result[i % lists].push_back(i);
    }
    return result;
}

RasterShaderUber::RasterShaderUber(RenderDevice *device, RenderShaderFormat shaderFormat,
                                   const Multisampling &multisampling, const ShaderLibrary *shaderLibrary,
                                   uint32_t threadCount) {
    // For any other format the object stays empty: with finished set no thread is ever started,
    // getPipeline() returns null and the destructor has nothing to join.
    if (shaderFormat != RenderShaderFormat::SPIRV) {
        // Prebuilt DXIL shaders need the Windows shader tools; other formats have none.
        finished = true;
        return;
    }
    const bool usesHDR = (shaderLibrary != nullptr) && shaderLibrary->usesHDR();
    const bool multisampled = multisampling.sampleCount >= 2;
    const RenderDeviceCapabilities &capabilities = device->getCapabilities();
    // An array needs one element at least; a device with no room for textures beside the
    // fixed sets fails the layout, not the shaders.
    textureCount = std::max(framebufferRendererTextureCount(capabilities), 1u);
    vertexShader = createRasterShader(device, ShaderPrograms::rasterUberVS, ShaderPrograms::rasterUberVSWordCount,
                                      "VSMain", textureCount);
    pixelShader = multisampled ? createRasterShader(device, ShaderPrograms::rasterUberPSMS,
                                                    ShaderPrograms::rasterUberPSMSWordCount, "PSMain", textureCount)
                               : createRasterShader(device, ShaderPrograms::rasterUberPS,
                                                    ShaderPrograms::rasterUberPSWordCount, "PSMain", textureCount);

    // The common set takes the library's samplers; without the library, equal ones of its own.
    const ShaderLibrary *library = shaderLibrary;
    // One sampler stands for the whole set here: if wrapWrap exists, the library's samplers are
    // taken as created. A library that has not made them yet is treated like no library.
    if ((library != nullptr) && (library->linearSamplers.wrapWrap != nullptr)) {
        linearSamplers = &library->linearSamplers;
        nearestSamplers = &library->nearestSamplers;
    }
    else {
        createSamplerSet(ownLinearSamplers, device, true);
        createSamplerSet(ownNearestSamplers, device, false);
        linearSamplers = &ownLinearSamplers;
        nearestSamplers = &ownNearestSamplers;
    }

    // A null device makes these sets mere descriptions for the layout; no descriptor set is
    // allocated.
    const FramebufferRendererDescriptorCommonSet commonSet(*linearSamplers, *nearestSamplers, capabilities.raytracing,
                                                           nullptr);
    const FramebufferRendererDescriptorTextureSet textureSet(nullptr, 0, textureCount);
    const FramebufferRendererDescriptorFramebufferSet framebufferSet(nullptr);
    PipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    layoutBuilder.addPushConstant(0, 0, 32, RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
    // The order of these calls has to follow the set numbers the shaders use. The texture set is
    // added twice, which is why framebufferRendererTextureCount() halves the descriptors that are
    // left.
    layoutBuilder.addDescriptorSet(commonSet.descriptorSetDesc);
    layoutBuilder.addDescriptorSet(textureSet.descriptorSetDesc);   // gTextures
    layoutBuilder.addDescriptorSet(textureSet.descriptorSetDesc);   // gTMEM
    layoutBuilder.addDescriptorSet(framebufferSet.descriptorSetDesc);
    layoutBuilder.end();
    pipelineLayout = layoutBuilder.create(device);

    // The same clamp and the same modulo below as in jobIndices(), so that function tells which
    // pipelines each thread makes.
    const uint32_t lists = std::min(std::max(threadCount, 1u), MaxThreads);
    jobLists.resize(lists);
    threadTotal = lists;
    for (uint32_t i = 0; i < PipelineCount; i++) {
        RasterPipelineOptions options;
        options.device = device;
        options.pipelineLayout = pipelineLayout.get();
        options.vertexShader = vertexShader.get();
        options.pixelShader = pixelShader.get();
        options.dualSourceBlend = true;
        options.cullFront = false;
        options.depthClamp = true;
        // The three low bits of i choose the variant: i = 5 (binary 101) tests depth and adds
        // coverage but does not write depth.
        options.depthTest = (i & 1) != 0;
        options.depthWrite = (i & 2) != 0;
        options.coverageAdd = (i & 4) != 0;
        options.highPrecisionColor = usesHDR;
        options.multisampling = multisampling;
        // The options hold raw pointers to the shaders and the layout, so these have to outlive
        // the last job.
        jobLists[i % lists].push_back(options);
    }
    // The creation threads start at the first need: a software rasteriser takes long over each
    // uber pipeline, and a destruction must wait for a pipeline being made.

    // The post-blend noise pipelines.
    const std::unique_ptr<RenderShader> noiseAdd = createRasterShaderPlain(
        device, ShaderPrograms::rasterPostBlendNoiseAddPS, ShaderPrograms::rasterPostBlendNoiseAddPSWordCount, "PSMain");
    const std::unique_ptr<RenderShader> noiseSubtract =
        createRasterShaderPlain(device, ShaderPrograms::rasterPostBlendNoiseSubtractPS,
                       ShaderPrograms::rasterPostBlendNoiseSubtractPSWordCount, "PSMain");
    const std::unique_ptr<RenderShader> noiseNegative =
        createRasterShaderPlain(device, ShaderPrograms::rasterPostBlendNoiseNegativePS,
                       ShaderPrograms::rasterPostBlendNoiseNegativePSWordCount, "PSMain");
    // One description serves all three noise pipelines; only the pixel shader and the blend
    // operation change between the calls. The noise shaders are locals and are released when the
    // constructor ends, after the pipelines are made.
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = pipelineLayout.get();
    desc.vertexShader = vertexShader.get();
    desc.inputSlots = rasterInputSlots;
    desc.inputSlotsCount = 3;
    desc.inputElements = rasterInputElements;
    desc.inputElementsCount = 3;
    desc.multisampling = toRenderMultisampling(multisampling);
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = RenderCullMode::NONE;
    desc.frontFace = RenderFrontFace::CLOCKWISE;
    // Has to agree with highPrecisionColor above, as both kinds of pipeline depend on usesHDR for
    // the colour format.
    desc.renderTargetFormat[0] = usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetCount = 1;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.depthEnabled = false;
    desc.depthWriteEnabled = false;
    desc.depthFunction = RenderComparisonFunction::ALWAYS;
    desc.depthClipEnabled = false;
    desc.stencilEnabled = false;
    // A reference into desc, so a later change to blend shows in the next pipeline. Colour is
    // target plus or minus noise at full weight, while the ZERO and ONE alpha factors leave the
    // target's alpha as it was.
    RenderBlendDesc &blend = desc.renderTargetBlend[0];
    blend.blendEnabled = 1;
    blend.srcBlend = RenderBlend::ONE;
    blend.dstBlend = RenderBlend::ONE;
    blend.srcBlendAlpha = RenderBlend::ZERO;
    blend.dstBlendAlpha = RenderBlend::ONE;
    blend.blendOpAlpha = RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = RenderColorWriteEnable::ALL;

    desc.pixelShader = noiseAdd.get();
    blend.blendOp = RenderBlendOperation::ADD;
    postBlendNoiseAddPipeline = device->createGraphicsPipeline(desc);
    desc.pixelShader = noiseSubtract.get();
    // Reverse subtraction takes the source from the target: a target of 0.5 and noise of 0.1 give
    // 0.4.
    blend.blendOp = RenderBlendOperation::REV_SUBTRACT;
    postBlendNoiseSubtractPipeline = device->createGraphicsPipeline(desc);
    // The blend operation is still REV_SUBTRACT from the pipeline before, so the order of these
    // blocks matters.
    desc.pixelShader = noiseNegative.get();
    postBlendNoiseNegativePipeline = device->createGraphicsPipeline(desc);
}

RasterShaderUber::~RasterShaderUber() {
    // Nobody draws with pipelines still to be made: only those being made are waited for.
    {
        // Setting the flag under the mutex means a thread cannot miss it between testing the wait
        // condition and going to sleep. If pipeline 0 is being made, the lock is not granted until
        // it is done.
        std::lock_guard<std::mutex> lock(firstPipelineMutex);
        abandoned = true;
    }
    firstPipelineCondition.notify_all();
    // Has to come before the resets: running threads still use the shaders, the layout and the
    // pipeline array.
    waitForPipelineCreation();
    vertexShader.reset();
    pixelShader.reset();
    pipelineLayout.reset();
    postBlendNoiseAddPipeline.reset();
    postBlendNoiseSubtractPipeline.reset();
    postBlendNoiseNegativePipeline.reset();
    for (std::unique_ptr<RenderPipeline> &pipeline : pipelines) {
        pipeline.reset();
    }
}

void RasterShaderUber::createPipelines(uint32_t threadIndex) {
    // Thread 0 must not wait, because its list holds the job for pipeline 0 that the others wait
    // for.
    if (threadIndex != 0) {
        std::unique_lock<std::mutex> lock(firstPipelineMutex);
        // Abandonment also ends the wait; the check at the top of the loop then leaves before any
        // pipeline is made.
        firstPipelineCondition.wait(lock, [this] { return (pipelines[0] != nullptr) || abandoned; });
    }
    for (const RasterPipelineOptions &options : jobLists[threadIndex]) {
        if (abandoned) {
            break;
        }
        const uint32_t index = pipelineIndex(options.depthTest, options.depthWrite, options.coverageAdd);
        if (index == 0) {
            {
                // Held during the whole creation, so waiting threads see the pipeline only once it
                // is complete and ranked.
                std::lock_guard<std::mutex> lock(firstPipelineMutex);
                pipelines[0] = createRasterPipeline(options);
                creationRank[0] = nextRank++;
            }
            firstPipelineCondition.notify_all();
        }
        else {
            // Lets one thread at a time create a pipeline here, whatever the number of threads.
            std::unique_lock<std::mutex> driverLock(driverMutex);
            // Tested again because the wait for the mutex can last as long as another pipeline's
            // creation, and the destructor may have begun meanwhile.
            if (abandoned) {
                break;
            }
            std::unique_ptr<RenderPipeline> pipeline = createRasterPipeline(options);
            driverLock.unlock();
            // The rank records the order in which pipelines were finished and is stored before the
            // pipeline itself.
            creationRank[index] = nextRank++;
            pipelines[index] = std::move(pipeline);
        }
    }
}

// Only the first call has an effect; calls after it, or after creation has finished, return at
// once.
void RasterShaderUber::startPipelineCreation() {
    if (started || finished) {
        return;
    }
    started = true;
    // The threads read jobLists without a lock, so it must not change until they have been joined.
    for (uint32_t k = 0; k < uint32_t(jobLists.size()); k++) {
        threads.emplace_back(&RasterShaderUber::createPipelines, this, k);
    }
}

void RasterShaderUber::waitForPipelineCreation() {
    if (finished) {
        return;
    }
    // An ordinary caller gets every pipeline even if creation was never started. The destructor
    // sets abandoned first, so it does not start work just to wait for it.
    if (!abandoned) {
        startPipelineCreation();
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    threads.clear();
    jobLists.clear();
    // With the threads joined and the jobs gone, no pipeline remains to be built from these
    // shaders. The layout stays.
    vertexShader.reset();
    pixelShader.reset();
    finished = true;
}

// Returns null for a pipeline not made yet, so callers have to check or call
// waitForPipelineCreation() first. The object keeps ownership.
const RenderPipeline *RasterShaderUber::getPipeline(bool depthTest, bool depthWrite, bool coverageAdd) const {
    return pipelines[pipelineIndex(depthTest, depthWrite, coverageAdd)].get();
}

} // namespace DLR
