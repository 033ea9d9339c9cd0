// The creation seam of the render floor's objects: the queues and the interpreter make them
// through the frame factory in use. The application's SubsystemFactory extends it, and the one
// installed for the renderer is also the frame factory.
#pragma once

#include <cstdint>
#include <memory>

#include "dlr/render/render_interfaces.h"
#include "dlr/shaders/multisampling.h"
#include "rhi/render_interface.h"

namespace DLR {

class RenderWorker;

class FrameFactory {
public:
    virtual ~FrameFactory() = default;

    virtual std::unique_ptr<BufferUploaderInterface> createBufferUploader(rhi::RenderDevice *device);
    virtual std::unique_ptr<Workload> createWorkload();
    virtual std::unique_ptr<FrameMatcher> createFrameMatcher();
    virtual std::unique_ptr<InterpolationStageInterface> createInterpolationStage(InterpolationStage stage);
    virtual std::unique_ptr<VertexProcessorInterface> createVertexProcessor(rhi::RenderDevice *device);
    virtual std::unique_ptr<VertexProcessorInterface> createInterpolatedVertexProcessor(rhi::RenderDevice *device);
    virtual std::unique_ptr<FramebufferRendererInterface> createFramebufferRenderer(RenderWorker *worker, uint32_t graphicsAPI,
                                                                                    ShaderLibrary *shaderLibrary);
    virtual std::unique_ptr<RenderFramebufferManagerInterface> createRenderFramebufferManager(rhi::RenderDevice *device);
    virtual std::unique_ptr<FramebufferChangePoolInterface> createFramebufferChangePool();
    virtual std::unique_ptr<RenderTargetInterface> createRenderTarget(uint32_t address, uint32_t usage,
                                                                      const Multisampling &multisampling, bool usesHDR);
    virtual std::unique_ptr<FramebufferManagerInterface> createFramebufferManager();
    virtual std::unique_ptr<RenderTargetManagerInterface> createRenderTargetManager();
    virtual std::unique_ptr<FramebufferInterface> createFramebuffer();
    virtual std::unique_ptr<FramebufferOperationListInterface> createFramebufferOperationList();
    virtual std::unique_ptr<VIRendererInterface> createVIRenderer();
};

// The frame factory the renderer uses: the one installed, else the build's own.
FrameFactory &frameFactory();
// Null restores the build's own. Not for use while a renderer runs.
void setFrameFactory(FrameFactory *factory);

} // namespace DLR
