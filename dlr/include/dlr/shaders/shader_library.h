// The renderer's fixed pipelines: framebuffer conversions, TMEM decoding, the RSP vertex
// passes, histograms and the full-screen copy, resolve, compose, post-process and video
// passes, with their layouts and the two sets of static samplers.
#pragma once

#include <memory>

#include "dlr/shaders/multisampling.h"
#include "dlr/shaders/shader_interfaces.h"
#include "rhi/render_interface.h"

namespace DLR {

// The first word of a name is the U address mode, the second the V mode.
struct SamplerSet {
    std::unique_ptr<rhi::RenderSampler> wrapWrap;
    std::unique_ptr<rhi::RenderSampler> wrapMirror;
    std::unique_ptr<rhi::RenderSampler> wrapClamp;
    std::unique_ptr<rhi::RenderSampler> mirrorWrap;
    std::unique_ptr<rhi::RenderSampler> mirrorMirror;
    std::unique_ptr<rhi::RenderSampler> mirrorClamp;
    std::unique_ptr<rhi::RenderSampler> clampWrap;
    std::unique_ptr<rhi::RenderSampler> clampMirror;
    std::unique_ptr<rhi::RenderSampler> clampClamp;
    std::unique_ptr<rhi::RenderSampler> borderBorder;

    SamplerSet() = default;
    SamplerSet(const SamplerSet &) = delete;
    SamplerSet &operator=(const SamplerSet &) = delete;
    // Releases the samplers from borderBorder back to wrapWrap.
    ~SamplerSet();
};

// Creates the ten samplers of a set (linear or nearest filtering), as the library makes its own.
void createSamplerSet(SamplerSet &set, rhi::RenderDevice *device, bool linear);

struct ShaderRecord {
    std::unique_ptr<rhi::RenderPipeline> pipeline;
    std::unique_ptr<rhi::RenderPipelineLayout> pipelineLayout;

    ShaderRecord() = default;
    ShaderRecord(const ShaderRecord &) = delete;
    ShaderRecord &operator=(const ShaderRecord &) = delete;
    // The layout goes before the pipeline.
    ~ShaderRecord();
};

class ShaderLibrary : public ShaderLibraryInterface {
public:
    ShaderLibrary(bool usesHDR, bool usesHardwareResolve);
    ~ShaderLibrary() override;
    ShaderLibrary(const ShaderLibrary &) = delete;
    ShaderLibrary &operator=(const ShaderLibrary &) = delete;

    bool usesHDR() const override { return usesHDRFlag; }
    bool usesHardwareResolve() const override { return usesHardwareResolveFlag; }
    void setUsesHardwareResolve(bool value) override { usesHardwareResolveFlag = value; }
    void setup(rhi::RenderInterface *renderInterface, rhi::RenderDevice *device) override;
    void setupMultisamplingPipelines(rhi::RenderInterface *renderInterface, rhi::RenderDevice *device,
                                     const Multisampling &multisampling) override;
    void setSetupCancellation(std::function<bool()> cancelled) override { setupCancelled = std::move(cancelled); }
    const rhi::RenderPipeline *idlePipeline() const override { return idle.pipeline.get(); }
    const rhi::RenderPipelineLayout *idlePipelineLayout() const override { return idle.pipelineLayout.get(); }

    // The colour format of the library's graphics passes that follow the HDR switch.
    rhi::RenderFormat colorBufferFormat() const;
    // The set-up's cancellation answers true: no further pipelines are made.
    bool cancelled() const;

    SamplerSet linearSamplers;
    SamplerSet nearestSamplers;
    bool usesHDRFlag = false;
    bool usesHardwareResolveFlag = false;
    std::function<bool()> setupCancelled;
    ShaderRecord bicubic;
    ShaderRecord boxFilter;
    ShaderRecord compose;
    ShaderRecord debug;
    ShaderRecord fbChangesClear;
    ShaderRecord fbChangesDrawColor;
    ShaderRecord fbChangesDrawDepth;
    ShaderRecord fbReadChanges;
    ShaderRecord fbReadAll;
    ShaderRecord fbReinterpret;
    ShaderRecord fbWriteColor;
    ShaderRecord fbWriteDepth;
    ShaderRecord fbWriteDepthMS;
    ShaderRecord gaussianFilter;
    ShaderRecord histogramAverage;
    ShaderRecord histogramClear;
    ShaderRecord histogramSet;
    ShaderRecord idle;
    ShaderRecord luminanceHistogram;
    ShaderRecord postProcess;
    ShaderRecord rspModify;
    ShaderRecord rspProcess;
    ShaderRecord rspSmoothNormal;
    ShaderRecord rspVertexTestZ;
    ShaderRecord rspVertexTestZMS;
    ShaderRecord rspWorld;
    ShaderRecord rtCopyColorToDepth;
    ShaderRecord rtCopyDepthToColor;
    ShaderRecord rtCopyColorToDepthMS;
    ShaderRecord rtCopyDepthToColorMS;
    ShaderRecord textureDecode;
    ShaderRecord textureCopy;
    ShaderRecord textureResolve;
    ShaderRecord videoInterfaceLinear;
    ShaderRecord videoInterfaceNearest;
    ShaderRecord videoInterfaceSharp;
};

} // namespace DLR
