// The shader floor's subsystems as the floors above use them: the built-in pipelines and the
// cache of specialised raster shaders.
#pragma once

#include <cstdint>
#include <functional>

#include "dlr/shaders/multisampling.h"
#include "rhi/render_interface.h"

namespace DLR {

// The formats of the render targets' colour and depth images, which the built-in pipelines draw
// into.
inline rhi::RenderFormat renderTargetColorFormat(bool usesHDR) {
    return usesHDR ? rhi::RenderFormat::R16G16B16A16_UNORM : rhi::RenderFormat::R8G8B8A8_UNORM;
}
inline rhi::RenderFormat renderTargetDepthFormat() { return rhi::RenderFormat::D32_FLOAT; }

class RasterShader;
class ShaderLibrary;
class RasterShaderUber;
struct ShaderDescription;

// ---------------------------------------------------------------------------------------
// Shader generation and compilation

// DLR::ShaderLibrary: the built-in pipelines. The passes that record with its pipelines and
// samplers take a DLR::ShaderLibrary.
class ShaderLibraryInterface {
public:
    virtual ~ShaderLibraryInterface() = default;
    // The flags the library was created with.
    virtual bool usesHDR() const = 0;
    virtual bool usesHardwareResolve() const = 0;
    // The inspector's "Hardware Resolve" takes effect at once.
    virtual void setUsesHardwareResolve(bool value) = 0;
    virtual void setup(rhi::RenderInterface *renderInterface, rhi::RenderDevice *device) = 0;
    virtual void setupMultisamplingPipelines(rhi::RenderInterface *renderInterface, rhi::RenderDevice *device,
                                             const Multisampling &multisampling) = 0;
    // While `cancelled` answers true, the set-up calls make no further pipelines (a quit came
    // during the application's set-up, which then ends early). Empty: never cancelled.
    virtual void setSetupCancellation(std::function<bool()> cancelled) { (void)cancelled; }
    // The idle thread's 1x1x1 compute dispatch; null before setup.
    virtual const rhi::RenderPipeline *idlePipeline() const = 0;
    virtual const rhi::RenderPipelineLayout *idlePipelineLayout() const = 0;
};

// DLR::RasterShaderCache: specialised raster shaders, compiled on its "DLR Shader" threads.
class RasterShaderCacheInterface {
public:
    virtual ~RasterShaderCacheInterface() = default;
    virtual void setup(rhi::RenderDevice *device, rhi::RenderShaderFormat shaderFormat,
                       ShaderLibrary *shaderLibrary, const Multisampling &multisampling) = 0;
    virtual void clearQueue() = 0;
    virtual void clearCompiledShaders() = 0;
    // DLR::RasterShaderUber::waitForPipelineCreation on the cache's uber shader.
    virtual void waitForUberPipelineCreation() = 0;
    // Queues a description not seen since the last clearCompiledShaders.
    virtual void submit(const ShaderDescription &description) = 0;
    // The description's specialised shader once it is built, else null; owned by the cache.
    virtual const RasterShader *getGPUShader(const ShaderDescription &description) = 0;
    virtual RasterShaderUber *getUber() = 0;
    virtual uint32_t shaderCount() = 0;
    // Ends the compile threads' work at shutdown without waiting: nothing more is taken from the
    // queue and a build in progress finishes at normal priority. The destructor joins them.
    virtual void stopCompiling() {}
    // Returns once every description submitted so far is built (or dropped); the builds run at
    // normal priority while a caller waits. Returns at once after stopCompiling.
    virtual void waitForBuilds() {}
};


} // namespace DLR
