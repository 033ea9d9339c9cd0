// The descriptor sets of the built-in shader programs. Each class lays down its ranges in
// binding order and keeps, per binding, the descriptor index through which a resource is
// written into the created set. Constructed without a device a class only describes the set
// (for pipeline layouts); with a device it also creates the set.
#pragma once

#include <cstdint>

#include "rhi/render_builders.h"

namespace DLR {

class ShaderLibrary;
struct SamplerSet;

class BicubicDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    BicubicDescriptorSet(const ShaderLibrary &library, rhi::RenderDevice *device);
    uint32_t gInput;
    uint32_t gOutput;
    uint32_t gSampler;
};

class BoxFilterDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit BoxFilterDescriptorSet(rhi::RenderDevice *device);
    uint32_t gInput;
    uint32_t gOutput;
};

class ComposeDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    ComposeDescriptorSet(const ShaderLibrary &library, rhi::RenderDevice *device);
    uint32_t gSampler;
    uint32_t gUnused;
    uint32_t gDiffuse;
    uint32_t gDirectLight;
    uint32_t gIndirectLight;
    uint32_t gReflection;
    uint32_t gRefraction;
    uint32_t gTransparent;
};

class FbChangesClearDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit FbChangesClearDescriptorSet(rhi::RenderDevice *device);
    uint32_t gOutputCount;
};

class FbReadDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit FbReadDescriptorSet(rhi::RenderDevice *device);
    uint32_t gNewInput;
    uint32_t gCurInput;
    uint32_t gOutputCount;
};

class FbChangesDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit FbChangesDescriptorSet(rhi::RenderDevice *device);
    uint32_t gOutputChangeColor;
    uint32_t gOutputChangeDepth;
    uint32_t gOutputChangeBoolean;
};

class FbReinterpretDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit FbReinterpretDescriptorSet(rhi::RenderDevice *device);
    uint32_t gInputColor;
    uint32_t gInputTLUT;
    uint32_t gOutput;
};

class FbWriteBufferDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit FbWriteBufferDescriptorSet(rhi::RenderDevice *device);
    uint32_t gOutput;
};

class FbWriteTextureDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit FbWriteTextureDescriptorSet(rhi::RenderDevice *device);
    uint32_t gInput;
};

class GaussianFilterDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    GaussianFilterDescriptorSet(const ShaderLibrary &library, rhi::RenderDevice *device);
    uint32_t gInput;
    uint32_t gOutput;
    uint32_t gSampler;
};

class HistogramAverageDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit HistogramAverageDescriptorSet(rhi::RenderDevice *device);
    uint32_t LuminanceHistogram;
    uint32_t LuminanceOutput;
};

class HistogramClearDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit HistogramClearDescriptorSet(rhi::RenderDevice *device);
    uint32_t LuminanceHistogram;
};

class HistogramSetDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit HistogramSetDescriptorSet(rhi::RenderDevice *device);
    uint32_t LuminanceOutput;
};

class LuminanceHistogramDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit LuminanceHistogramDescriptorSet(rhi::RenderDevice *device);
    uint32_t HDRTexture;
    uint32_t LuminanceHistogram;
};

class RSPModifyDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit RSPModifyDescriptorSet(rhi::RenderDevice *device);
    uint32_t srcModifyPos;
    uint32_t screenPos;
};

class RSPProcessDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit RSPProcessDescriptorSet(rhi::RenderDevice *device);
    uint32_t srcPos;
    uint32_t srcVel;
    uint32_t srcTc;
    uint32_t srcTcVel;
    uint32_t srcCol;
    uint32_t srcNorm;
    uint32_t srcViewProjIndices;
    uint32_t srcWorldIndices;
    uint32_t srcFogIndices;
    uint32_t srcLightIndices;
    uint32_t srcLightCounts;
    uint32_t srcLookAtIndices;
    uint32_t rspViewportVector;
    uint32_t rspFogVector;
    uint32_t rspLightVector;
    uint32_t rspLookAtVector;
    uint32_t viewProjTransforms;
    uint32_t worldTransforms;
    uint32_t dstPos;
    uint32_t dstTc;
    uint32_t dstCol;
};

class RSPSmoothNormalDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit RSPSmoothNormalDescriptorSet(rhi::RenderDevice *device);
    uint32_t srcWorldPos;
    uint32_t srcCol;
    uint32_t srcFaceIndices;
    uint32_t dstWorldNorm;
};

class RSPWorldDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit RSPWorldDescriptorSet(rhi::RenderDevice *device);
    uint32_t srcPos;
    uint32_t srcVel;
    uint32_t srcNorm;
    uint32_t srcIndices;
    uint32_t worldMats;
    uint32_t invTWorldMats;
    uint32_t prevWorldMats;
    uint32_t dstPos;
    uint32_t dstNorm;
    uint32_t dstVel;
};

class RSPVertexTestZDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit RSPVertexTestZDescriptorSet(rhi::RenderDevice *device);
    uint32_t screenPos;
    uint32_t srcFaceIndices;
    uint32_t dstFaceIndices;
};

class TextureCopyDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit TextureCopyDescriptorSet(rhi::RenderDevice *device);
    uint32_t gInput;
};

class TextureDecodeDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit TextureDecodeDescriptorSet(rhi::RenderDevice *device);
    uint32_t TMEM;
    uint32_t RGBA32;
};

class VideoInterfaceDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    VideoInterfaceDescriptorSet(const rhi::RenderSampler *sampler, rhi::RenderDevice *device);
    uint32_t gInput;
    uint32_t gSampler;
};

class FbChangesDrawDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit FbChangesDrawDescriptorSet(rhi::RenderDevice *device);
    uint32_t gColor;
    uint32_t gDepth;
    uint32_t gBoolean;
};

class RenderTargetCopyDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    explicit RenderTargetCopyDescriptorSet(rhi::RenderDevice *device);
    uint32_t gInput;
};

class PostProcessDescriptorSet : public rhi::DescriptorSetBuilder {
public:
    PostProcessDescriptorSet(const ShaderLibrary &library, rhi::RenderDevice *device);
    uint32_t RtParams;
    uint32_t gInput;
    uint32_t gFlow;
    uint32_t gLumaAvg;
    uint32_t gSampler;
};

// Set 0 of the raster pipelines and of `debug`. The acceleration-structure binding 26 exists
// only with ray tracing; without it its index member is 0 and the later indices shift down.
class FramebufferRendererDescriptorCommonSet : public rhi::DescriptorSetBuilder {
public:
    FramebufferRendererDescriptorCommonSet(const ShaderLibrary &library, bool raytracing, rhi::RenderDevice *device);
    // The same set with the samplers of these two sets (the library's own, or equal ones).
    FramebufferRendererDescriptorCommonSet(const SamplerSet &linear, const SamplerSet &nearest, bool raytracing,
                                           rhi::RenderDevice *device);
    uint32_t FrParams;
    uint32_t instanceRDPParams;
    uint32_t RDPTiles;
    uint32_t GPUTiles;
    uint32_t instanceRenderIndices;
    uint32_t DynamicRenderParams;
    // Bindings 7 to 15 and 16 to 24: wrapWrap to clampClamp of the linear, then nearest set.
    uint32_t gLinearSamplers[9];
    uint32_t gNearestSamplers[9];
    uint32_t RtParams;
    uint32_t gSceneAS;
    uint32_t byteAddressBuffers[9];
    uint32_t structuredBuffers[5];
    uint32_t readWriteFormattedBuffers[4];
    // Bindings 45 to 66; the named ones below equal their entry of this array.
    uint32_t readWriteTextures[22];
    uint32_t gShadingPosition;
    uint32_t gShadingNormal;
    uint32_t gShadingSpecular;
    uint32_t gDiffuse;
    uint32_t gInstanceId;
    uint32_t gDirectLightAccum;
    uint32_t gIndirectLightAccum;
    uint32_t gReflection;
    uint32_t gRefraction;
    uint32_t gTransparent;
    uint32_t gFlow;
    uint32_t gReactiveMask;
    uint32_t gLockMask;
    uint32_t gDepth;
    uint32_t gFilteredDirectLight;
    uint32_t gFilteredIndirectLight;
    uint32_t gBlueNoise;
};

// Sets 1 and 2 of the raster pipelines: the texture array.
class FramebufferRendererDescriptorTextureSet : public rhi::DescriptorSetBuilder {
public:
    static constexpr uint32_t MaxTextureCount = 8192;

    // `rangeCount` is the number of textures the range declares: MaxTextureCount where the
    // device has descriptor indexing, else the count framebufferRendererTextureCount gives.
    FramebufferRendererDescriptorTextureSet(rhi::RenderDevice *device, uint32_t boundlessSize,
                                            uint32_t rangeCount = MaxTextureCount);
    uint32_t textureCount;
    uint32_t gTextures;
};

class FramebufferRendererDescriptorFramebufferSet : public rhi::DescriptorSetBuilder {
public:
    explicit FramebufferRendererDescriptorFramebufferSet(rhi::RenderDevice *device);
    uint32_t FbParams;
    uint32_t gBackgroundColor;
    uint32_t gBackgroundDepth;
};

// The number of textures the texture set declares on a device. With descriptor indexing the
// full unbounded array; without it, the largest count of which two sets fit beside the common
// and framebuffer sets in one pipeline layout under the per-stage and per-set limits.
uint32_t framebufferRendererTextureCount(const ShaderLibrary &library, const rhi::RenderDeviceCapabilities &capabilities);
// The same count: the samplers of the common set do not count against these limits.
uint32_t framebufferRendererTextureCount(const rhi::RenderDeviceCapabilities &capabilities);

} // namespace DLR
