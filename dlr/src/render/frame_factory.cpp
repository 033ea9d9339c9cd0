// The render floor's objects of this build.
#include "dlr/render/frame_factory.h"

#include <atomic>

#include "dlr/render/buffer_uploader.h"
#include "dlr/render/frame_matcher.h"
#include "dlr/render/framebuffer_change.h"
#include "dlr/render/framebuffer_manager.h"
#include "dlr/render/framebuffer_renderer.h"
#include "dlr/render/interpolated_vertex_processor.h"
#include "dlr/render/interpolation_stages.h"
#include "dlr/render/render_target.h"
#include "dlr/render/render_target_manager.h"
#include "dlr/render/vertex_processor.h"
#include "dlr/render/vi_renderer.h"
#include "dlr/render/workload.h"
#include "dlr/services/render_worker.h"
#include "dlr/shaders/shader_library.h"

namespace DLR {
namespace {

// Serves when no other factory is installed. It has static storage, so the reference from
// `frameFactory` stays usable while the program runs.
FrameFactory buildFactory;
// Not owned: whoever installs a factory keeps it alive for as long as `frameFactory` may hand it
// out or its references are still used.
std::atomic<FrameFactory *> installedFactory{nullptr};

} // namespace

std::unique_ptr<BufferUploaderInterface> FrameFactory::createBufferUploader(rhi::RenderDevice *device) {
    return std::make_unique<BufferUploader>(device);
}
std::unique_ptr<Workload> FrameFactory::createWorkload() { return std::make_unique<Workload>(); }
std::unique_ptr<FrameMatcher> FrameFactory::createFrameMatcher() { return std::make_unique<FrameMatcher>(); }
// The queue's names of the stages: "lights" is the tile stage, "rects" the projection stage.
std::unique_ptr<InterpolationStageInterface> FrameFactory::createInterpolationStage(InterpolationStage stage) {
    // There is no default case, so a value outside the enumerators falls through to the null
    // return below and the caller gets no stage.
    switch (stage) {
    case InterpolationStage::Lights: return std::make_unique<TilesInterpolator>();
    case InterpolationStage::LookAt: return std::make_unique<LookAtInterpolator>();
    case InterpolationStage::Transforms: return std::make_unique<TransformsInterpolator>();
    case InterpolationStage::Rects: return std::make_unique<ProjectionsInterpolator>();
    }
    return nullptr;
}
std::unique_ptr<VertexProcessorInterface> FrameFactory::createVertexProcessor(rhi::RenderDevice *device) {
    return std::make_unique<VertexProcessor>(device);
}
std::unique_ptr<VertexProcessorInterface> FrameFactory::createInterpolatedVertexProcessor(rhi::RenderDevice *device) {
    // Without a device the result is null rather than an object that cannot work, so callers have
    // to test it before use.
    if (device == nullptr) {
        return nullptr;
    }
    return std::make_unique<InterpolatedVertexProcessor>(device);
}
// The graphics API value has no use on the Vulkan path.
std::unique_ptr<FramebufferRendererInterface> FrameFactory::createFramebufferRenderer(RenderWorker *worker, uint32_t,
                                                                                          ShaderLibrary *library) {
    // Both the worker and its device are needed; the order of the tests matters, since the second
    // one reads through the worker.
    if ((worker == nullptr) || (worker->device == nullptr)) {
        return nullptr;
    }
    // The renderer is given the worker's device, not the worker. The library is passed on as it
    // came, without a null test.
    return std::make_unique<FramebufferRenderer>(worker->device, library);
}
std::unique_ptr<RenderFramebufferManagerInterface> FrameFactory::createRenderFramebufferManager(
    rhi::RenderDevice *device) {
    // The same rule as for the framebuffer renderer: no device, no manager, and a null result for
    // the caller to handle.
    if (device == nullptr) {
        return nullptr;
    }
    return std::make_unique<RenderFramebufferManager>(device);
}
std::unique_ptr<FramebufferChangePoolInterface> FrameFactory::createFramebufferChangePool() {
    return std::make_unique<FramebufferChangePool>();
}
std::unique_ptr<RenderTargetInterface> FrameFactory::createRenderTarget(uint32_t address, uint32_t usage,
                                                                            const Multisampling &multisampling,
                                                                            bool usesHDR) {
    // The arguments go straight to the constructor, so address, usage, multisampling and HDR use
    // are fixed per target when it is made.
    return std::make_unique<RenderTarget>(address, usage, multisampling, usesHDR);
}
std::unique_ptr<FramebufferManagerInterface> FrameFactory::createFramebufferManager() {
    return std::make_unique<FramebufferManager>();
}
std::unique_ptr<RenderTargetManagerInterface> FrameFactory::createRenderTargetManager() {
    return std::make_unique<RenderTargetManager>();
}
std::unique_ptr<FramebufferInterface> FrameFactory::createFramebuffer() { return std::make_unique<Framebuffer>(); }
std::unique_ptr<FramebufferOperationListInterface> FrameFactory::createFramebufferOperationList() {
    return std::make_unique<FramebufferOperationList>();
}
std::unique_ptr<VIRendererInterface> FrameFactory::createVIRenderer() { return std::make_unique<VIRenderer>(); }
FrameFactory &frameFactory() {
    // The acquire load pairs with the release store in `setFrameFactory`, so a thread that sees
    // the pointer also sees the factory's fully built contents.
    FrameFactory *factory = installedFactory.load(std::memory_order_acquire);
    return (factory != nullptr) ? *factory : buildFactory;
}

// Passing null brings the build's own factory back. Objects created earlier are unaffected, as the
// pointer is looked up anew on each `frameFactory` call.
void setFrameFactory(FrameFactory *factory) { installedFactory.store(factory, std::memory_order_release); }

} // namespace DLR
