// The creation seam of the application: the SubsystemFactory makes every object of the renderer,
// extending the render floor's FrameFactory with the objects of the other floors (the render
// interface, the interpreter, the shader library and raster shader cache, the texture cache and
// the inspector). Each floor's interface is declared on its own floor; tests install a factory of
// doubles.
#pragma once

#include <memory>

#include "dlr/gbi/interpreter_interfaces.h"
#include "dlr/render/frame_factory.h"
#include "dlr/render/render_interfaces.h"
#include "dlr/services/user_configuration.h"
#include "dlr/shaders/shader_interfaces.h"
#include "dlr/shaders/shader_library.h"
#include "dlr/textures/texture_cache_interface.h"
#include "rhi/render_interface.h"

struct SDL_Window;

namespace DLR {

// ---------------------------------------------------------------------------------------
// The creation seam

// The render floor's objects come from FrameFactory's methods, the others from these. A
// factory method answers null where its object cannot be made (no back end for the API, a
// missing worker or library, no SDL window for the inspector).
class SubsystemFactory : public FrameFactory {
public:

    // Services of the application's set-up: the libraries loaded at run time and the render
    // interface of an API (null when it has no back end or cannot be created).
    virtual bool loadDynamicLibraries();
    virtual std::unique_ptr<rhi::RenderInterface> createRenderInterface(UserConfiguration::GraphicsAPI api);

    virtual std::unique_ptr<GBIManager> createGBIManager();
    virtual std::unique_ptr<StateInterface> createState(uint8_t *rdram, uint32_t *miInterrupt,
                                                        void (*checkInterrupts)());

    virtual std::unique_ptr<ShaderLibrary> createShaderLibrary(bool usesHDR, bool usesHardwareResolve);
    virtual std::unique_ptr<RasterShaderCacheInterface> createRasterShaderCache(uint32_t compileThreads,
                                                                                uint32_t uberThreads);
    virtual std::unique_ptr<TextureCacheInterface> createTextureCache(RenderWorker *directWorker, RenderWorker *copyWorker,
                                                                      uint32_t threadCount,
                                                                      ShaderLibrary *shaderLibrary);

    virtual std::unique_ptr<InspectorInterface> createInspector(rhi::RenderDevice *device, rhi::RenderSwapChain *swapChain,
                                                                uint32_t graphicsAPI, SDL_Window *window);
};

// The factory the renderer uses: the one installed, else the build's own.
SubsystemFactory &subsystemFactory();
// Tests install theirs; null restores the build's own. Not for use while a renderer runs.
// The factory installed is also the frame factory (setFrameFactory).
void setSubsystemFactory(SubsystemFactory *factory);

} // namespace DLR
