/*
 * Creates the renderer's subsystems behind one replaceable factory. subsystemFactory returns the
 * installed factory, or the built-in one when none is installed, and its create methods return
 * objects that the caller owns. A null result means that the part is not available for the given
 * arguments, so callers have to test for it.
 */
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

// The DLR:: qualifier is needed: without it the name would find this method and call itself
// without end.
bool SubsystemFactory::loadDynamicLibraries() { return DLR::loadDynamicLibraries(); }

// Vulkan is the one API built here. Automatic yields null like the others, so the caller has to
// settle on an API before asking.
std::unique_ptr<rhi::RenderInterface> SubsystemFactory::createRenderInterface(UserConfiguration::GraphicsAPI api) {
    if (api == UserConfiguration::GraphicsAPI::Vulkan) {
        return rhi::createVulkanInterface();
    }
    return nullptr;
}

std::unique_ptr<GBIManager> SubsystemFactory::createGBIManager() { return std::make_unique<GBIManager>(); }
// The interpreter reads the runtime's whole RDRAM view.
std::unique_ptr<StateInterface> SubsystemFactory::createState(uint8_t *rdram, uint32_t *miInterrupt,
                                                              void (*checkInterrupts)()) {
    // The state also receives this factory, so the factory has to outlive the states it creates if
    // they keep using it.
    return std::make_unique<State>(rdram, uint32_t(kravel::rdram_backed_size), miInterrupt, checkInterrupts, *this);
}
std::unique_ptr<ShaderLibrary> SubsystemFactory::createShaderLibrary(bool usesHDR, bool usesHardwareResolve) {
    return std::make_unique<ShaderLibrary>(usesHDR, usesHardwareResolve);
}
std::unique_ptr<RasterShaderCacheInterface> SubsystemFactory::createRasterShaderCache(uint32_t compileThreads,
                                                                                      uint32_t uberThreads) {
    return std::make_unique<RasterShaderCache>(compileThreads, uberThreads);
}
std::unique_ptr<TextureCacheInterface> SubsystemFactory::createTextureCache(RenderWorker *directWorker,
                                                                            RenderWorker *copyWorker,
                                                                            uint32_t threadCount,
                                                                            ShaderLibrary *shaderLibrary) {
    // Both workers and the shader library are required; with one of them missing there is no
    // cache. DLRContext accordingly tests textureCache before using it.
    if ((directWorker == nullptr) || (copyWorker == nullptr) || (shaderLibrary == nullptr)) {
        return nullptr;
    }
    return std::make_unique<TextureCache>(directWorker, copyWorker, threadCount, shaderLibrary);
}
std::unique_ptr<InspectorInterface> SubsystemFactory::createInspector(rhi::RenderDevice *device,
                                                                      rhi::RenderSwapChain *swapChain,
                                                                      uint32_t graphicsAPI, SDL_Window *window) {
    // Vulkan on an SDL window only: there is no Win32 or D3D12 back end.
    if (graphicsAPI != uint32_t(UserConfiguration::GraphicsAPI::Vulkan) || window == nullptr) {
        return nullptr;
    }
    return std::make_unique<ImGuiLayer>(device, swapChain, graphicsAPI, window);
}

// The acquire load pairs with the release store in setSubsystemFactory, so a thread that sees the
// new pointer also sees the factory fully set up.
SubsystemFactory &subsystemFactory() {
    SubsystemFactory *factory = installedFactory.load(std::memory_order_acquire);
    return (factory != nullptr) ? *factory : buildFactory;
}

// The pointer is not owned: the factory must stay alive for as long as it is installed. Passing
// null brings the built-in factory back. The frame factory is set in a second step, so the two do
// not change as one; a switch belongs at a time when no other thread is creating subsystems.
void setSubsystemFactory(SubsystemFactory *factory) {
    installedFactory.store(factory, std::memory_order_release);
    setFrameFactory(factory);
}

} // namespace DLR
