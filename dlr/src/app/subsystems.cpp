// The subsystems this build has. An object whose subsystem is not part of the build yet is
// null, and the application runs without it.
#include "dlr/app/subsystems.h"
#include "dlr/tools/imgui_layer.h"

#include <atomic>

#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/state.h"
#include "dlr/render/application_window.h"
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
#include "dlr/shaders/raster_shader_cache.h"
#include "dlr/shaders/shader_library.h"
#include "dlr/textures/texture_cache.h"
#include "kravel/address_space.h"

namespace DLR {
namespace {

SubsystemFactory buildFactory;
std::atomic<SubsystemFactory *> installedFactory{nullptr};

} // namespace

bool SubsystemFactory::loadDynamicLibraries() { return DLR::loadDynamicLibraries(); }

std::unique_ptr<rhi::RenderInterface> SubsystemFactory::createRenderInterface(UserConfiguration::GraphicsAPI api) {
    if (api == UserConfiguration::GraphicsAPI::Vulkan) {
        return rhi::createVulkanInterface();
    }
    return nullptr;
}

std::unique_ptr<GBIManagerInterface> SubsystemFactory::createGBIManager() { return std::make_unique<GBIManager>(); }
// The interpreter reads the runtime's whole RDRAM view.
std::unique_ptr<StateInterface> SubsystemFactory::createState(uint8_t *rdram, uint32_t *miInterrupt,
                                                              void (*checkInterrupts)()) {
    return std::make_unique<State>(rdram, uint32_t(kravel::rdram_backed_size), miInterrupt, checkInterrupts);
}
std::unique_ptr<ShaderLibraryInterface> SubsystemFactory::createShaderLibrary(bool usesHDR, bool usesHardwareResolve) {
    return std::make_unique<ShaderLibrary>(usesHDR, usesHardwareResolve);
}
std::unique_ptr<RasterShaderCacheInterface> SubsystemFactory::createRasterShaderCache(uint32_t compileThreads,
                                                                                      uint32_t uberThreads) {
    return std::make_unique<RasterShaderCache>(compileThreads, uberThreads);
}
std::unique_ptr<TextureCacheInterface> SubsystemFactory::createTextureCache(RenderWorker *directWorker,
                                                                            RenderWorker *copyWorker,
                                                                            uint32_t threadCount,
                                                                            ShaderLibraryInterface *shaderLibrary) {
    const auto *library = dynamic_cast<const ShaderLibrary *>(shaderLibrary);
    if ((directWorker == nullptr) || (copyWorker == nullptr) || (library == nullptr)) {
        return nullptr;
    }
    return std::make_unique<TextureCache>(directWorker, copyWorker, threadCount, library);
}
std::unique_ptr<BufferUploaderInterface> SubsystemFactory::createBufferUploader(rhi::RenderDevice *device) {
    return std::make_unique<BufferUploader>(device);
}
std::unique_ptr<WorkloadInterface> SubsystemFactory::createWorkload() { return std::make_unique<Workload>(); }
std::unique_ptr<FrameMatcherInterface> SubsystemFactory::createFrameMatcher() { return std::make_unique<FrameMatcher>(); }
// The queue's names of the stages: "lights" is the tile stage, "rects" the projection stage.
std::unique_ptr<InterpolationStageInterface> SubsystemFactory::createInterpolationStage(InterpolationStage stage) {
    switch (stage) {
    case InterpolationStage::Lights: return std::make_unique<TilesInterpolator>();
    case InterpolationStage::LookAt: return std::make_unique<LookAtInterpolator>();
    case InterpolationStage::Transforms: return std::make_unique<TransformsInterpolator>();
    case InterpolationStage::Rects: return std::make_unique<ProjectionsInterpolator>();
    }
    return nullptr;
}
std::unique_ptr<VertexProcessorInterface> SubsystemFactory::createVertexProcessor(rhi::RenderDevice *device) {
    return std::make_unique<VertexProcessor>(device);
}
std::unique_ptr<VertexProcessorInterface> SubsystemFactory::createInterpolatedVertexProcessor(rhi::RenderDevice *device) {
    if (device == nullptr) {
        return nullptr;
    }
    return std::make_unique<InterpolatedVertexProcessor>(device);
}
// The graphics API value has no use on the Vulkan path.
std::unique_ptr<FramebufferRendererInterface> SubsystemFactory::createFramebufferRenderer(RenderWorker *worker, uint32_t,
                                                                                          ShaderLibraryInterface *library) {
    if ((worker == nullptr) || (worker->device == nullptr)) {
        return nullptr;
    }
    return std::make_unique<FramebufferRenderer>(worker->device, dynamic_cast<ShaderLibrary *>(library));
}
std::unique_ptr<RenderFramebufferManagerInterface> SubsystemFactory::createRenderFramebufferManager(
    rhi::RenderDevice *device) {
    if (device == nullptr) {
        return nullptr;
    }
    return std::make_unique<RenderFramebufferManager>(device);
}
std::unique_ptr<FramebufferChangePoolInterface> SubsystemFactory::createFramebufferChangePool() {
    return std::make_unique<FramebufferChangePool>();
}
std::unique_ptr<RenderTargetInterface> SubsystemFactory::createRenderTarget(uint32_t address, uint32_t usage,
                                                                            const Multisampling &multisampling,
                                                                            bool usesHDR) {
    return std::make_unique<RenderTarget>(address, usage, multisampling, usesHDR);
}
std::unique_ptr<FramebufferManagerInterface> SubsystemFactory::createFramebufferManager() {
    return std::make_unique<FramebufferManager>();
}
std::unique_ptr<RenderTargetManagerInterface> SubsystemFactory::createRenderTargetManager() {
    return std::make_unique<RenderTargetManager>();
}
std::unique_ptr<FramebufferInterface> SubsystemFactory::createFramebuffer() { return std::make_unique<Framebuffer>(); }
std::unique_ptr<FramebufferOperationListInterface> SubsystemFactory::createFramebufferOperationList() {
    return std::make_unique<FramebufferOperationList>();
}
std::unique_ptr<VIRendererInterface> SubsystemFactory::createVIRenderer() { return std::make_unique<VIRenderer>(); }
std::unique_ptr<InspectorInterface> SubsystemFactory::createInspector(rhi::RenderDevice *device,
                                                                      rhi::RenderSwapChain *swapChain,
                                                                      uint32_t graphicsAPI, SDL_Window *window) {
    // Vulkan on an SDL window only: there is no Win32 or D3D12 back end.
    if (graphicsAPI != uint32_t(UserConfiguration::GraphicsAPI::Vulkan) || window == nullptr) {
        return nullptr;
    }
    return std::make_unique<ImGuiLayer>(device, swapChain, graphicsAPI, window);
}

SubsystemFactory &subsystemFactory() {
    SubsystemFactory *factory = installedFactory.load(std::memory_order_acquire);
    return (factory != nullptr) ? *factory : buildFactory;
}

void setSubsystemFactory(SubsystemFactory *factory) { installedFactory.store(factory, std::memory_order_release); }

} // namespace DLR
