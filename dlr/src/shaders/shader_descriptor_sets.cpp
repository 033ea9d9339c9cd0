/*
 * Declares the descriptor sets of the shaders and works out how many textures the framebuffer
 * renderer can bind on a device. Each constructor opens its description, adds its bindings, keeps
 * the returned indices in its fields and closes the description, creating a real set only when
 * given a device. The binding numbers have to match the shaders' registers. The texture count
 * builds two of these sets without a device, adds up their descriptors and divides what the device
 * limits leave.
 */
#include "dlr/shaders/shader_descriptor_sets.h"

#include <algorithm>

#include "dlr/shaders/shader_library.h"

namespace DLR {
namespace {

// Ends the description and, with a device, creates the set.
void finish(rhi::DescriptorSetBuilder &builder, rhi::RenderDevice *device, bool boundless = false,
            uint32_t boundlessSize = 0) {
    builder.end(boundless, boundlessSize);
    // Without a device only the description is filled in, which is enough to build a pipeline
    // layout or to count descriptors.
    if (device != nullptr) {
        builder.create(device);
    }
}

// An immutable sampler becomes part of the set layout and is not written later, so it has to exist
// before the set is built and stay alive as long as the set is used.
uint32_t addSampler(rhi::DescriptorSetBuilder &builder, uint32_t binding, const rhi::RenderSampler *sampler) {
    return builder.addImmutableSamplers(binding, &sampler, 1);
}

} // namespace

// Takes its sampler from the library, which therefore must have created its samplers first.
// Nearest sampling with clamping gives the shader unfiltered texels and repeats the border beyond
// the edge.
BicubicDescriptorSet::BicubicDescriptorSet(const ShaderLibrary &library, rhi::RenderDevice *device) {
    begin();
    gInput = addTexture(1);
    gOutput = addReadWriteTexture(2);
    gSampler = addSampler(*this, 3, library.nearestSamplers.clampClamp.get());
    finish(*this, device);
}

BoxFilterDescriptorSet::BoxFilterDescriptorSet(rhi::RenderDevice *device) {
    begin();
    gInput = addTexture(1);
    gOutput = addReadWriteTexture(2);
    finish(*this, device);
}

ComposeDescriptorSet::ComposeDescriptorSet(const ShaderLibrary &library, rhi::RenderDevice *device) {
    begin();
    gSampler = addSampler(*this, 0, library.linearSamplers.clampClamp.get());
    // Keeps binding 1 in the layout although its name marks it as unused; the textures after it
    // run on from 2 to 7.
    gUnused = addTexture(1);
    gDiffuse = addTexture(2);
    gDirectLight = addTexture(3);
    gIndirectLight = addTexture(4);
    gReflection = addTexture(5);
    gRefraction = addTexture(6);
    gTransparent = addTexture(7);
    finish(*this, device);
}

FbChangesClearDescriptorSet::FbChangesClearDescriptorSet(rhi::RenderDevice *device) {
    begin();
    gOutputCount = addReadWriteStructuredBuffer(0);
    finish(*this, device);
}

// Compares a new and a current input through read-only formatted buffers; the count goes to a
// structured buffer at binding 3, while FbChangesClearDescriptorSet has its gOutputCount at
// binding 0.
FbReadDescriptorSet::FbReadDescriptorSet(rhi::RenderDevice *device) {
    begin();
    gNewInput = addFormattedBuffer(1);
    gCurInput = addFormattedBuffer(2);
    gOutputCount = addReadWriteStructuredBuffer(3);
    finish(*this, device);
}

// Written as storage images at bindings 0 to 2. FbChangesDrawDescriptorSet has sampled colour,
// depth and boolean textures at 1 to 3, so indices of one set must not be used with the other.
FbChangesDescriptorSet::FbChangesDescriptorSet(rhi::RenderDevice *device) {
    begin();
    gOutputChangeColor = addReadWriteTexture(0);
    gOutputChangeDepth = addReadWriteTexture(1);
    gOutputChangeBoolean = addReadWriteTexture(2);
    finish(*this, device);
}

FbReinterpretDescriptorSet::FbReinterpretDescriptorSet(rhi::RenderDevice *device) {
    begin();
    gInputColor = addTexture(1);
    gInputTLUT = addTexture(2);
    gOutput = addReadWriteTexture(3);
    finish(*this, device);
}

FbWriteBufferDescriptorSet::FbWriteBufferDescriptorSet(rhi::RenderDevice *device) {
    begin();
    gOutput = addReadWriteFormattedBuffer(1);
    finish(*this, device);
}

FbWriteTextureDescriptorSet::FbWriteTextureDescriptorSet(rhi::RenderDevice *device) {
    begin();
    gInput = addTexture(0);
    finish(*this, device);
}

GaussianFilterDescriptorSet::GaussianFilterDescriptorSet(const ShaderLibrary &library, rhi::RenderDevice *device) {
    begin();
    gInput = addTexture(1);
    gOutput = addReadWriteTexture(2);
    gSampler = addSampler(*this, 3, library.nearestSamplers.clampClamp.get());
    finish(*this, device);
}

// The histogram is read-only here at binding 1, but writable at binding 0 in the clearing set and
// at binding 2 in LuminanceHistogramDescriptorSet.
HistogramAverageDescriptorSet::HistogramAverageDescriptorSet(rhi::RenderDevice *device) {
    begin();
    LuminanceHistogram = addByteAddressBuffer(1);
    LuminanceOutput = addReadWriteTexture(2);
    finish(*this, device);
}

HistogramClearDescriptorSet::HistogramClearDescriptorSet(rhi::RenderDevice *device) {
    begin();
    LuminanceHistogram = addReadWriteByteAddressBuffer(0);
    finish(*this, device);
}

HistogramSetDescriptorSet::HistogramSetDescriptorSet(rhi::RenderDevice *device) {
    begin();
    LuminanceOutput = addReadWriteTexture(1);
    finish(*this, device);
}

LuminanceHistogramDescriptorSet::LuminanceHistogramDescriptorSet(rhi::RenderDevice *device) {
    begin();
    HDRTexture = addTexture(1);
    LuminanceHistogram = addReadWriteByteAddressBuffer(2);
    finish(*this, device);
}

// The positions are bound writable, so the shader can change them in place according to the
// formatted source buffer.
RSPModifyDescriptorSet::RSPModifyDescriptorSet(rhi::RenderDevice *device) {
    begin();
    srcModifyPos = addFormattedBuffer(1);
    screenPos = addReadWriteStructuredBuffer(2);
    finish(*this, device);
}

// The bindings fall into three runs: formatted vertex inputs and indices at 1 to 12, structured
// vectors and transforms at 13 to 18, and writable results at 19 to 21. A new input in the middle
// would shift all later numbers in the shader too.
RSPProcessDescriptorSet::RSPProcessDescriptorSet(rhi::RenderDevice *device) {
    begin();
    srcPos = addFormattedBuffer(1);
    srcVel = addFormattedBuffer(2);
    srcTc = addFormattedBuffer(3);
    srcTcVel = addFormattedBuffer(4);
    srcCol = addFormattedBuffer(5);
    srcNorm = addFormattedBuffer(6);
    srcViewProjIndices = addFormattedBuffer(7);
    srcWorldIndices = addFormattedBuffer(8);
    srcFogIndices = addFormattedBuffer(9);
    srcLightIndices = addFormattedBuffer(10);
    srcLightCounts = addFormattedBuffer(11);
    srcLookAtIndices = addFormattedBuffer(12);
    rspViewportVector = addStructuredBuffer(13);
    rspFogVector = addStructuredBuffer(14);
    rspLightVector = addStructuredBuffer(15);
    rspLookAtVector = addStructuredBuffer(16);
    viewProjTransforms = addStructuredBuffer(17);
    worldTransforms = addStructuredBuffer(18);
    dstPos = addReadWriteStructuredBuffer(19);
    dstTc = addReadWriteStructuredBuffer(20);
    dstCol = addReadWriteStructuredBuffer(21);
    finish(*this, device);
}

RSPSmoothNormalDescriptorSet::RSPSmoothNormalDescriptorSet(rhi::RenderDevice *device) {
    begin();
    srcWorldPos = addStructuredBuffer(1);
    srcCol = addStructuredBuffer(2);
    srcFaceIndices = addStructuredBuffer(3);
    dstWorldNorm = addReadWriteStructuredBuffer(4);
    finish(*this, device);
}

// Formatted vertex inputs take 1 to 4, the matrices 5 to 7 and the writable results 8 to 10. Here
// srcNorm is at 3, not at 6 as in RSPProcessDescriptorSet.
RSPWorldDescriptorSet::RSPWorldDescriptorSet(rhi::RenderDevice *device) {
    begin();
    srcPos = addFormattedBuffer(1);
    srcVel = addFormattedBuffer(2);
    srcNorm = addFormattedBuffer(3);
    srcIndices = addFormattedBuffer(4);
    worldMats = addStructuredBuffer(5);
    invTWorldMats = addStructuredBuffer(6);
    prevWorldMats = addStructuredBuffer(7);
    dstPos = addReadWriteStructuredBuffer(8);
    dstNorm = addReadWriteStructuredBuffer(9);
    dstVel = addReadWriteStructuredBuffer(10);
    finish(*this, device);
}

// Reads one list of face indices and writes another, so the source indices stay intact.
RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(rhi::RenderDevice *device) {
    begin();
    screenPos = addStructuredBuffer(1);
    srcFaceIndices = addStructuredBuffer(2);
    dstFaceIndices = addReadWriteStructuredBuffer(3);
    finish(*this, device);
}

TextureCopyDescriptorSet::TextureCopyDescriptorSet(rhi::RenderDevice *device) {
    begin();
    gInput = addTexture(1);
    finish(*this, device);
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(rhi::RenderDevice *device) {
    begin();
    TMEM = addTexture(1);
    RGBA32 = addReadWriteTexture(2);
    finish(*this, device);
}

// The caller picks the sampler, so the filter can differ from one set to another; as it is
// immutable, another filter needs another set.
VideoInterfaceDescriptorSet::VideoInterfaceDescriptorSet(const rhi::RenderSampler *sampler,
                                                         rhi::RenderDevice *device) {
    begin();
    gInput = addTexture(1);
    gSampler = addSampler(*this, 2, sampler);
    finish(*this, device);
}

FbChangesDrawDescriptorSet::FbChangesDrawDescriptorSet(rhi::RenderDevice *device) {
    begin();
    gColor = addTexture(1);
    gDepth = addTexture(2);
    gBoolean = addTexture(3);
    finish(*this, device);
}

RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(rhi::RenderDevice *device) {
    begin();
    gInput = addTexture(1);
    finish(*this, device);
}

// Uses the linear clamping sampler, unlike the bicubic and Gaussian sets, which take the nearest
// one.
PostProcessDescriptorSet::PostProcessDescriptorSet(const ShaderLibrary &library, rhi::RenderDevice *device) {
    begin();
    RtParams = addConstantBuffer(0);
    gInput = addTexture(1);
    gFlow = addTexture(2);
    gLumaAvg = addTexture(3);
    gSampler = addSampler(*this, 4, library.linearSamplers.clampClamp.get());
    finish(*this, device);
}

FramebufferRendererDescriptorCommonSet::FramebufferRendererDescriptorCommonSet(const ShaderLibrary &library,
                                                                               bool raytracing,
                                                                               rhi::RenderDevice *device)
    : FramebufferRendererDescriptorCommonSet(library.linearSamplers, library.nearestSamplers, raytracing, device) {}

// The set shared by the framebuffer renderer's draws, with bindings 1 to 67. It takes bare sampler
// sets so that it can be described without a shader library, as RasterShaderUber and
// framebufferRendererTextureCount() do.
FramebufferRendererDescriptorCommonSet::FramebufferRendererDescriptorCommonSet(const SamplerSet &linear,
                                                                               const SamplerSet &nearest,
                                                                               bool raytracing,
                                                                               rhi::RenderDevice *device) {
    begin();
    FrParams = addConstantBuffer(1);
    instanceRDPParams = addStructuredBuffer(2);
    RDPTiles = addStructuredBuffer(3);
    GPUTiles = addStructuredBuffer(4);
    instanceRenderIndices = addStructuredBuffer(5);
    DynamicRenderParams = addStructuredBuffer(6);
    const SamplerSet *sets[2] = {&linear, &nearest};
    uint32_t *indices[2] = {gLinearSamplers, gNearestSamplers};
    // Counts on through both passes: the linear samplers take 7 to 15 and the nearest ones 16 to
    // 24. For example, the nearest wrapWrap has s = 1 and i = 0 and gets 7 + 9 = 16.
    uint32_t binding = 7;
    for (uint32_t s = 0; s < 2; s++) {
        // The shader's sampler registers follow this order, with the first addressing mode
        // changing slowest. Swapping two entries would give textures the wrong wrapping without
        // any error.
        const std::unique_ptr<rhi::RenderSampler> *samplers[9] = {
            &sets[s]->wrapWrap,   &sets[s]->wrapMirror,   &sets[s]->wrapClamp,
            &sets[s]->mirrorWrap, &sets[s]->mirrorMirror, &sets[s]->mirrorClamp,
            &sets[s]->clampWrap,  &sets[s]->clampMirror,  &sets[s]->clampClamp,
        };
        for (uint32_t i = 0; i < 9; i++) {
            indices[s][i] = addSampler(*this, binding++, samplers[i]->get());
        }
    }
    RtParams = addConstantBuffer(25);
    // Without ray tracing, binding 26 is left out of the layout and the 0 stored here is no valid
    // index for a scene, so the flag has to be checked before use. The layout and the set bound to
    // it need the same flag.
    gSceneAS = raytracing ? addAccelerationStructure(26) : 0;
    // From here on the ranges follow each other without gaps: 27 to 35, 36 to 40, 41 to 44, then
    // 45 to 66. Changing a loop count means moving every range after it.
    for (uint32_t i = 0; i < 9; i++) {
        byteAddressBuffers[i] = addByteAddressBuffer(27 + i);
    }
    for (uint32_t i = 0; i < 5; i++) {
        structuredBuffers[i] = addStructuredBuffer(36 + i);
    }
    for (uint32_t i = 0; i < 4; i++) {
        readWriteFormattedBuffers[i] = addReadWriteFormattedBuffer(41 + i);
    }
    for (uint32_t i = 0; i < 22; i++) {
        readWriteTextures[i] = addReadWriteTexture(45 + i);
    }
    // Names for entries of the array above, written as binding minus the first binding: 46 - 45 is
    // element 1. Bindings 45, 59 and 61 to 64 get no name here and are reached through the array
    // alone.
    gShadingPosition = readWriteTextures[46 - 45];
    gShadingNormal = readWriteTextures[47 - 45];
    gShadingSpecular = readWriteTextures[48 - 45];
    gDiffuse = readWriteTextures[49 - 45];
    gInstanceId = readWriteTextures[50 - 45];
    gDirectLightAccum = readWriteTextures[51 - 45];
    gIndirectLightAccum = readWriteTextures[52 - 45];
    gReflection = readWriteTextures[53 - 45];
    gRefraction = readWriteTextures[54 - 45];
    gTransparent = readWriteTextures[55 - 45];
    gFlow = readWriteTextures[56 - 45];
    gReactiveMask = readWriteTextures[57 - 45];
    gLockMask = readWriteTextures[58 - 45];
    gDepth = readWriteTextures[60 - 45];
    gFilteredDirectLight = readWriteTextures[65 - 45];
    gFilteredIndirectLight = readWriteTextures[66 - 45];
    gBlueNoise = addTexture(67);
    finish(*this, device);
}

// The range size goes into the layout, while boundlessSize is the number of textures in an actual
// set. The field textureCount holds the latter, so it is 0 in a set made only to describe a
// layout.
FramebufferRendererDescriptorTextureSet::FramebufferRendererDescriptorTextureSet(rhi::RenderDevice *device,
                                                                                 uint32_t boundlessSize,
                                                                                 uint32_t rangeCount)
    : textureCount(boundlessSize) {
    begin();
    gTextures = addTexture(0, rangeCount);
    // The texture range is the only one in its set, as a range of variable size has to be the
    // last.
    finish(*this, device, true, boundlessSize);
}

FramebufferRendererDescriptorFramebufferSet::FramebufferRendererDescriptorFramebufferSet(rhi::RenderDevice *device) {
    begin();
    FbParams = addConstantBuffer(0);
    gBackgroundColor = addTexture(1);
    gBackgroundDepth = addTexture(2);
    finish(*this, device);
}

namespace {

// Descriptors of a description by the kinds the per-stage limits count.
struct StageCounts {
    // Sums are 64 bits wide, so adding up 32-bit range counts does not overflow.
    uint64_t samplers = 0;
    uint64_t constantBuffers = 0;
    uint64_t storageBuffers = 0;
    uint64_t sampledImages = 0;
    uint64_t storageImages = 0;

    // Adds to the totals, so several sets of one layout can be counted in turn with the same
    // object.
    void add(const rhi::RenderDescriptorSetDesc &desc) {
        for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
            const rhi::RenderDescriptorRange &range = desc.descriptorRanges[i];
            switch (range.type) {
            case rhi::RenderDescriptorRangeType::SAMPLER:
                samplers += range.count;
                break;
            case rhi::RenderDescriptorRangeType::CONSTANT_BUFFER:
                constantBuffers += range.count;
                break;
            // Formatted buffers are texel buffers in Vulkan, and the limits count those with the
            // images: read-only ones as sampled, writable ones as storage images.
            case rhi::RenderDescriptorRangeType::FORMATTED_BUFFER:
            case rhi::RenderDescriptorRangeType::TEXTURE:
                sampledImages += range.count;
                break;
            case rhi::RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
            case rhi::RenderDescriptorRangeType::READ_WRITE_TEXTURE:
                storageImages += range.count;
                break;
            // Structured and byte address buffers are all storage buffers in Vulkan, whether
            // writable or not.
            case rhi::RenderDescriptorRangeType::STRUCTURED_BUFFER:
            case rhi::RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
            case rhi::RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
            case rhi::RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
                storageBuffers += range.count;
                break;
            // Other kinds, such as acceleration structures, are not counted.
            default:
                break;
            }
        }
    }

    // Samplers are left out because the Vulkan limit on resources per stage does not include them.
    uint64_t resources() const { return constantBuffers + storageBuffers + sampledImages + storageImages; }
};

// How many of `each` fit `times` over beside `used` under `limit` (0 when none).
uint64_t fitting(uint64_t limit, uint64_t used, uint64_t times) { return (limit > used) ? (limit - used) / times : 0; }

} // namespace

// The library has no influence on the result; this overload only forwards to the one below.
uint32_t framebufferRendererTextureCount(const ShaderLibrary &, const rhi::RenderDeviceCapabilities &capabilities) {
    return framebufferRendererTextureCount(capabilities);
}

// Returns how many textures each of the two texture arrays may have. The result can be 0 when the
// other sets use up a limit, so a caller that needs an array has to raise it to 1, as
// RasterShaderUber does.
uint32_t framebufferRendererTextureCount(const rhi::RenderDeviceCapabilities &capabilities) {
    // With descriptor indexing the full count is used and the limits below are not looked at.
    if (capabilities.descriptorIndexing) {
        return FramebufferRendererDescriptorTextureSet::MaxTextureCount;
    }
    // Null samplers are enough, since only the types and sizes of the ranges are read and no set
    // is created.
    const SamplerSet noSamplers;
    const FramebufferRendererDescriptorCommonSet common(noSamplers, noSamplers, capabilities.raytracing, nullptr);
    const FramebufferRendererDescriptorFramebufferSet framebuffer(nullptr);
    StageCounts used;
    // Both fixed sets count, as they share the pipeline layout with the texture arrays. Together
    // they have 3 sampled images: the blue noise and the two background textures.
    used.add(common.descriptorSetDesc);
    used.add(framebuffer.descriptorSetDesc);
    const rhi::RenderDescriptorLimits &limits = capabilities.descriptorLimits;
    uint64_t count = FramebufferRendererDescriptorTextureSet::MaxTextureCount;
    // The divisor is 2 because the layout holds the texture set twice. A limit of 128 sampled
    // images leaves (128 - 3) / 2 = 62 per array, rounded down.
    count = std::min(count, fitting(limits.sampledImagesPerStage, used.sampledImages, 2));
    // Counts every kind of resource: 3 constant buffers, 19 storage buffers, 3 sampled and 26
    // storage images make 51, so a limit of 128 leaves 38 per array.
    count = std::min(count, fitting(limits.resourcesPerStage, used.resources(), 2));
    // The per-set limits bound the sum over all sets of a pipeline layout.
    count = std::min(count, fitting(limits.sampledImagesPerSet, used.sampledImages, 2));
    // The count starts at MaxTextureCount and can only shrink, so the narrowing loses nothing.
    return uint32_t(count);
}

} // namespace DLR
