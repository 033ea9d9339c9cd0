#include "dlr/raster_shader_uber.h"

#include <algorithm>
#include <limits>

#include "dlr/subsystems.h"
#include "shader_programs/rasterPostBlendNoiseAddPS.h"
#include "shader_programs/rasterPostBlendNoiseNegativePS.h"
#include "shader_programs/rasterPostBlendNoiseSubtractPS.h"
#include "shader_programs/rasterUberPS.h"
#include "shader_programs/rasterUberPSMS.h"
#include "shader_programs/rasterUberVS.h"

namespace DLR {

using namespace rhi;

namespace {

constexpr uint32_t BoundlessTextureCount = 8192;

// Descriptors of the fixed sets that count against the sampled-image and resource limits.
struct FixedCounts {
    uint64_t sampledImages = 0;
    uint64_t resources = 0;
};

void countRanges(const RenderDescriptorSetDesc &desc, FixedCounts &counts) {
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        switch (range.type) {
        case RenderDescriptorRangeType::TEXTURE:
        case RenderDescriptorRangeType::FORMATTED_BUFFER:
            counts.sampledImages += range.count;
            counts.resources += range.count;
            break;
        case RenderDescriptorRangeType::SAMPLER:
        case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
        case RenderDescriptorRangeType::UNKNOWN:
            break;
        default:
            counts.resources += range.count;
            break;
        }
    }
}

std::unique_ptr<RenderShader> createEmbedded(RenderDevice *device, const uint32_t *words, size_t wordCount,
                                             const char *entry) {
    return device->createShader(words, wordCount * sizeof(uint32_t), entry, RenderShaderFormat::SPIRV);
}

} // namespace

RasterLayoutSets::RasterLayoutSets(const RenderSampler *const samplers[18], bool raytracing, uint32_t textureCount,
                                   bool boundless) {
    common.begin();
    common.addConstantBuffer(1);             // FrParams
    common.addStructuredBuffer(2);           // instanceRDPParams
    common.addStructuredBuffer(3);           // RDPTiles
    common.addStructuredBuffer(4);           // GPUTiles
    common.addStructuredBuffer(5);           // instanceRenderIndices
    common.addStructuredBuffer(6);           // DynamicRenderParams
    for (uint32_t i = 0; i < 18; i++) {      // gLinearWrapWrapSampler to gNearestClampClampSampler
        common.addImmutableSamplers(7 + i, &samplers[i]);
    }
    common.addConstantBuffer(25);            // RtParams
    if (raytracing) {
        common.addAccelerationStructure(26);
    }
    for (uint32_t b = 27; b <= 35; b++) {
        common.addByteAddressBuffer(b);
    }
    for (uint32_t b = 36; b <= 40; b++) {
        common.addStructuredBuffer(b);
    }
    for (uint32_t b = 41; b <= 44; b++) {
        common.addReadWriteFormattedBuffer(b);
    }
    for (uint32_t b = 45; b <= 66; b++) {
        common.addReadWriteTexture(b);
    }
    common.addTexture(67);
    common.end();

    texture.begin();
    texture.addTexture(0, textureCount);
    texture.end(boundless, 0);

    framebuffer.begin();
    framebuffer.addConstantBuffer(0);        // FbParams
    framebuffer.addTexture(1);
    framebuffer.addTexture(2);               // gBackgroundDepth
    framebuffer.end();
}

uint32_t rasterTextureSetCount(const RenderDeviceCapabilities &capabilities) {
    if (capabilities.descriptorIndexing) {
        return BoundlessTextureCount;
    }
    // The fixed sets' own counts (samplers do not matter here; any non-null pointers do).
    const RenderSampler *const noSamplers[18] = {};
    RasterLayoutSets sets(noSamplers, capabilities.raytracing, 1, false);
    FixedCounts fixed;
    countRanges(sets.common.descriptorSetDesc, fixed);
    countRanges(sets.framebuffer.descriptorSetDesc, fixed);

    uint64_t count = BoundlessTextureCount;
    const RenderDescriptorLimits &limits = capabilities.descriptorLimits;
    auto fitTwice = [&count](uint32_t limit, uint64_t used) {
        if (limit == 0) {
            return;  // not reported
        }
        count = std::min<uint64_t>(count, (limit > used) ? (limit - used) / 2 : 0);
    };
    fitTwice(limits.sampledImagesPerStage, fixed.sampledImages);
    fitTwice(limits.resourcesPerStage, fixed.resources);
    fitTwice(limits.sampledImagesPerSet, fixed.sampledImages);
    return uint32_t(count);
}

std::vector<std::vector<uint32_t>> RasterShaderUber::jobIndices(uint32_t threadCount) {
    const uint32_t lists = std::clamp(threadCount, 1u, MaxThreads);
    std::vector<std::vector<uint32_t>> result(lists);
    for (uint32_t i = 0; i < PipelineCount; i++) {
        result[i % lists].push_back(i);
    }
    return result;
}

RasterShaderUber::RasterShaderUber(RenderDevice *device, RenderShaderFormat shaderFormat,
                                   const Multisampling &multisampling, const ShaderLibraryInterface *shaderLibrary,
                                   uint32_t threadCount) {
    if (shaderFormat != RenderShaderFormat::SPIRV) {
        // Prebuilt DXIL shaders need the Windows shader tools; other formats have none.
        finished = true;
        return;
    }
    const bool usesHDR = (shaderLibrary != nullptr) && shaderLibrary->usesHDR();
    const bool multisampled = multisampling.sampleCount >= 2;
    vertexShader = createEmbedded(device, ShaderPrograms::rasterUberVS, ShaderPrograms::rasterUberVSWordCount, "VSMain");
    pixelShader = multisampled ? createEmbedded(device, ShaderPrograms::rasterUberPSMS,
                                                ShaderPrograms::rasterUberPSMSWordCount, "PSMain")
                               : createEmbedded(device, ShaderPrograms::rasterUberPS,
                                                ShaderPrograms::rasterUberPSWordCount, "PSMain");

    // The common set's eighteen samplers: linear then nearest, by first and second address mode.
    const RenderTextureAddressMode modes[3] = {RenderTextureAddressMode::WRAP, RenderTextureAddressMode::MIRROR,
                                               RenderTextureAddressMode::CLAMP};
    const RenderSampler *samplerPointers[18] = {};
    for (uint32_t f = 0; f < 2; f++) {
        for (uint32_t a = 0; a < 3; a++) {
            for (uint32_t b = 0; b < 3; b++) {
                RenderSamplerDesc desc;
                desc.minFilter = desc.magFilter = (f == 0) ? RenderFilter::LINEAR : RenderFilter::NEAREST;
                desc.mipmapMode = (f == 0) ? RenderMipmapMode::LINEAR : RenderMipmapMode::NEAREST;
                desc.addressU = modes[a];
                desc.addressV = modes[b];
                desc.addressW = RenderTextureAddressMode::CLAMP;
                desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
                desc.maxLOD = 16.0f;
                desc.shaderVisibility = RenderShaderVisibility::ALL;
                samplers.push_back(device->createSampler(desc));
                samplerPointers[9 * f + 3 * a + b] = samplers.back().get();
                layoutSamplers[9 * f + 3 * a + b] = samplers.back().get();
            }
        }
    }

    const RenderDeviceCapabilities &capabilities = device->getCapabilities();
    const RasterLayoutSets sets(samplerPointers, capabilities.raytracing, rasterTextureSetCount(capabilities),
                                capabilities.descriptorIndexing);
    PipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    layoutBuilder.addPushConstant(0, 0, 32, RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
    layoutBuilder.addDescriptorSet(sets.common.descriptorSetDesc);
    layoutBuilder.addDescriptorSet(sets.texture.descriptorSetDesc);   // gTextures
    layoutBuilder.addDescriptorSet(sets.texture.descriptorSetDesc);   // gTMEM
    layoutBuilder.addDescriptorSet(sets.framebuffer.descriptorSetDesc);
    layoutBuilder.end();
    pipelineLayout = layoutBuilder.create(device);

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
        options.depthTest = (i & 1) != 0;
        options.depthWrite = (i & 2) != 0;
        options.coverageAdd = (i & 4) != 0;
        options.highPrecisionColor = usesHDR;
        options.multisampling = multisampling;
        jobLists[i % lists].push_back(options);
    }
    // The creation threads start at the first need: a software rasteriser takes long over each
    // uber pipeline, and a destruction must wait for a pipeline being made.

    // The post-blend noise pipelines.
    const std::unique_ptr<RenderShader> noiseAdd = createEmbedded(
        device, ShaderPrograms::rasterPostBlendNoiseAddPS, ShaderPrograms::rasterPostBlendNoiseAddPSWordCount, "PSMain");
    const std::unique_ptr<RenderShader> noiseSubtract =
        createEmbedded(device, ShaderPrograms::rasterPostBlendNoiseSubtractPS,
                       ShaderPrograms::rasterPostBlendNoiseSubtractPSWordCount, "PSMain");
    const std::unique_ptr<RenderShader> noiseNegative =
        createEmbedded(device, ShaderPrograms::rasterPostBlendNoiseNegativePS,
                       ShaderPrograms::rasterPostBlendNoiseNegativePSWordCount, "PSMain");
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
    desc.renderTargetFormat[0] = usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetCount = 1;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.depthEnabled = false;
    desc.depthWriteEnabled = false;
    desc.depthFunction = RenderComparisonFunction::ALWAYS;
    desc.depthClipEnabled = false;
    desc.stencilEnabled = false;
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
    blend.blendOp = RenderBlendOperation::REV_SUBTRACT;
    postBlendNoiseSubtractPipeline = device->createGraphicsPipeline(desc);
    desc.pixelShader = noiseNegative.get();
    postBlendNoiseNegativePipeline = device->createGraphicsPipeline(desc);
}

RasterShaderUber::~RasterShaderUber() {
    // Nobody draws with pipelines still to be made: only those being made are waited for.
    {
        std::lock_guard<std::mutex> lock(firstPipelineMutex);
        abandoned = true;
    }
    firstPipelineCondition.notify_all();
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
    samplers.clear();
}

void RasterShaderUber::createPipelines(uint32_t threadIndex) {
    if (threadIndex != 0) {
        std::unique_lock<std::mutex> lock(firstPipelineMutex);
        firstPipelineCondition.wait(lock, [this] { return (pipelines[0] != nullptr) || abandoned; });
    }
    for (const RasterPipelineOptions &options : jobLists[threadIndex]) {
        if (abandoned) {
            break;
        }
        const uint32_t index = pipelineIndex(options.depthTest, options.depthWrite, options.coverageAdd);
        if (index == 0) {
            {
                std::lock_guard<std::mutex> lock(firstPipelineMutex);
                pipelines[0] = createRasterPipeline(options);
                creationRank[0] = nextRank++;
            }
            firstPipelineCondition.notify_all();
        }
        else {
            std::unique_lock<std::mutex> driverLock(driverMutex);
            if (abandoned) {
                break;
            }
            std::unique_ptr<RenderPipeline> pipeline = createRasterPipeline(options);
            driverLock.unlock();
            creationRank[index] = nextRank++;
            pipelines[index] = std::move(pipeline);
        }
    }
}

void RasterShaderUber::startPipelineCreation() {
    if (started || finished) {
        return;
    }
    started = true;
    for (uint32_t k = 0; k < uint32_t(jobLists.size()); k++) {
        threads.emplace_back(&RasterShaderUber::createPipelines, this, k);
    }
}

void RasterShaderUber::waitForPipelineCreation() {
    if (finished) {
        return;
    }
    if (!abandoned) {
        startPipelineCreation();
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    threads.clear();
    jobLists.clear();
    vertexShader.reset();
    pixelShader.reset();
    finished = true;
}

const RenderPipeline *RasterShaderUber::getPipeline(bool depthTest, bool depthWrite, bool coverageAdd) const {
    return pipelines[pipelineIndex(depthTest, depthWrite, coverageAdd)].get();
}

} // namespace DLR
