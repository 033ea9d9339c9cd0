// Doubles of the renderer's later subsystems with exactly the calls the application makes, over
// the queue doubles of the render floor; one subsystem factory hands them out.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dlr/app/application.h"
#include "dlr/app/subsystems.h"
#include "dlr/shaders/shader_library.h"
#include "queues/doubles.h"
#include "support/textures/texture_cache_double.h"

namespace dlr_test {

// Both references lead into the factory that made the inspector, so the factory must outlive it.
// Through them a test counts living inspectors and can switch input capture on after the inspector
// was created.
class InspectorDouble : public DLR::InspectorInterface {
public:
    InspectorDouble(std::atomic<int> &alive, bool &takesInput) : alive(alive), takesInput(takesInput) { alive++; }
    ~InspectorDouble() override { alive--; }
    void setIniPath(const std::filesystem::path &path) override { iniPath = path; }
    // Both input paths answer with the same flag; true means the inspector keeps the event, so a
    // hot key such as F1 goes to it instead of closing it.
    bool processWindowMessage(uint32_t, uint64_t, int64_t) override { return takesInput; }
    bool processSDLEvent(SDL_Event *) override { return takesInput; }
    void draw(rhi::RenderCommandList *) override {}
    void newFrame() override { frames++; }
    void endFrame() override {}

    std::atomic<int> &alive;
    int frames = 0;
    bool &takesInput;
    std::filesystem::path iniPath;
};

// A library that records its multisampling set-up and makes no pipelines.
class ShaderLibraryDouble : public DLR::ShaderLibrary {
public:
    // The flags go to the base and are also kept here, because the overridden getters answer from
    // these copies.
    ShaderLibraryDouble(bool hdr, bool hardwareResolve)
        : DLR::ShaderLibrary(hdr, hardwareResolve), hdr(hdr), hardwareResolve(hardwareResolve) {}
    bool usesHDR() const override { return hdr; }
    bool usesHardwareResolve() const override { return hardwareResolve; }
    // Ignored, so usesHardwareResolve keeps answering with the value given at construction.
    void setUsesHardwareResolve(bool) override {}
    void setup(rhi::RenderInterface *, rhi::RenderDevice *) override {}
    void setupMultisamplingPipelines(rhi::RenderInterface *, rhi::RenderDevice *,
                                     const DLR::Multisampling &multisampling) override {
        lastMultisampling = multisampling;
    }
    // No pipeline is ever made, so whoever asks for the idle one has to cope with null.
    const rhi::RenderPipeline *idlePipeline() const override { return nullptr; }
    const rhi::RenderPipelineLayout *idlePipelineLayout() const override { return nullptr; }

    bool hdr = false;
    bool hardwareResolve = false;
    DLR::Multisampling lastMultisampling;
};

// Keeps the two thread counts it was created with, for comparison with what the set-up derives
// from the available threads: 8 threads should give 4 and 6. Submitted shaders are dropped, and
// lookups find nothing.
class RasterShaderCacheDouble : public DLR::RasterShaderCacheInterface {
public:
    RasterShaderCacheDouble(uint32_t compileThreads, uint32_t uberThreads)
        : compileThreads(compileThreads), uberThreads(uberThreads) {}
    void setup(rhi::RenderDevice *, rhi::RenderShaderFormat, DLR::ShaderLibrary *,
               const DLR::Multisampling &) override {}
    void clearQueue() override {}
    void clearCompiledShaders() override {}
    // Returns at once, since no creation is ever started.
    void waitForUberPipelineCreation() override {}
    void submit(const DLR::ShaderDescription &) override {}
    const DLR::RasterShader *getGPUShader(const DLR::ShaderDescription &) override { return nullptr; }
    DLR::RasterShaderUber *getUber() override { return nullptr; }
    uint32_t shaderCount() override { return 0; }
    uint32_t compileThreads;
    uint32_t uberThreads;
};

class MadeTextureCache : public TextureCacheStub {
public:
    explicit MadeTextureCache(uint32_t threads) : threads(threads) {}
    // Stores the budget unchanged for comparison with textureMemoryBudget; 0 means that none was
    // set.
    void setMemoryBudget(uint64_t bytes) override { budget = bytes; }
    // Flips at each call, so a test sees whether F4 got through: the switch stays false without
    // developer mode and turns true with it.
    void toggleDeveloperSwitch() override { developerSwitch = !developerSwitch; }
    uint32_t threads;
    uint64_t budget = 0;
    bool developerSwitch = false;
};

// An inert state: it is never paused, asks for no configuration save and reports 0 for both ids.
// Only the call of setup leaves a trace.
class StateDouble : public DLR::StateInterface {
public:
    void setup(const DLR::StateSetup &) override { setUp = true; }
    void setRDPListDescription(const DLR::GBI *) override {}
    bool debuggerPaused() const override { return false; }
    bool configSaveRequested() const override { return false; }
    void clearConfigSaveRequest() override {}
    uint64_t lastWorkloadId() const override { return 0; }
    uint64_t lastPresentId() const override { return 0; }
    void beginProfiling() override {}
    void endProfiling() override {}
    void fullSync() override {}
    void updateScreen(const DLR::VI &, bool) override {}
    void updateMultisampling() override {}
    void dpInterrupt() override {}
    void spInterrupt() override {}
    void resetRSP() override {}
    void setColorImage(uint8_t, uint8_t, uint16_t, uint32_t) override {}
    void setOtherMode(uint32_t, uint32_t) override {}
    void setScissor(int32_t, int32_t, int32_t, int32_t) override {}
    // Tells a state that was merely created from one that was set up; a cancelled set-up may leave
    // the former but not the latter.
    bool setUp = false;
};

// A render interface whose device cannot be created.
class DevicelessInterface : public rhi::RenderInterface {
public:
    // The interface exists but yields no device, which must end in NoCompatibleDevice. Having no
    // interface at all is a separate case and ends in GraphicsAPIFailed.
    std::unique_ptr<rhi::RenderDevice> createDevice(const std::string &) override { return nullptr; }
    const std::vector<std::string> &getDeviceNames() const override { return names; }
    const rhi::RenderInterfaceCapabilities &getCapabilities() const override { return capabilities; }
    // Members rather than temporaries, because the getters return references to them.
    std::vector<std::string> names;
    rhi::RenderInterfaceCapabilities capabilities;
};

// Every double of the later subsystems: the queue doubles of the render floor and the objects of
// the other floors that the application makes.
class ApplicationDoubles : public QueueDoublesOf<DLR::SubsystemFactory> {
public:
    enum class InterfaceMode { Vulkan, None, NoDevice };

    // When false, the set-up has to stop before it requests any interface, so interfaceRequests
    // stays empty.
    bool loadDynamicLibraries() override { return librariesLoad; }
    std::unique_ptr<rhi::RenderInterface> createRenderInterface(DLR::UserConfiguration::GraphicsAPI api) override {
        // Recorded before the mode is looked at, so failed attempts count too: a D3D12 choice
        // without a device leaves exactly one entry, Vulkan.
        interfaceRequests.push_back(api);
        switch (interfaceMode) {
        case InterfaceMode::None:
            return nullptr;
        case InterfaceMode::NoDevice:
            return std::make_unique<DevicelessInterface>();
        default:
            // A test can supply its own maker, for example one with validation; with an empty
            // function the plain Vulkan interface is made.
            return makeInterface ? makeInterface() : rhi::createVulkanInterface();
        }
    }
    std::unique_ptr<DLR::GBIManager> createGBIManager() override { return nullptr; }
    std::unique_ptr<DLR::StateInterface> createState(uint8_t *, uint32_t *, void (*)()) override {
        auto created = std::make_unique<StateDouble>();
        // The caller gets ownership, while the factory keeps a plain pointer for the test to look
        // through. It is valid only as long as the application keeps the object, and a later
        // creation overwrites it. The other create methods that keep a pointer work the same way.
        state = created.get();
        return created;
    }
    std::unique_ptr<DLR::ShaderLibrary> createShaderLibrary(bool hdr, bool hardwareResolve) override {
        auto created = std::make_unique<ShaderLibraryDouble>(hdr, hardwareResolve);
        shaderLibrary = created.get();
        return created;
    }
    std::unique_ptr<DLR::RasterShaderCacheInterface> createRasterShaderCache(uint32_t compile, uint32_t uber) override {
        auto created = std::make_unique<RasterShaderCacheDouble>(compile, uber);
        rasterShaderCache = created.get();
        return created;
    }
    std::unique_ptr<DLR::TextureCacheInterface> createTextureCache(DLR::RenderWorker *, DLR::RenderWorker *,
                                                                   uint32_t threads,
                                                                   DLR::ShaderLibrary *) override {
        // Only the thread count is kept; the workers and the shader library are not used.
        auto created = std::make_unique<MadeTextureCache>(threads);
        textureCache = created.get();
        return created;
    }
    std::unique_ptr<DLR::InspectorInterface> createInspector(rhi::RenderDevice *, rhi::RenderSwapChain *, uint32_t,
                                                             SDL_Window *) override {
        // This count only grows, while inspectorsAlive falls when an inspector is destroyed.
        // Opening, closing and opening again gives 2 created and 1 alive.
        inspectorsCreated++;
        return std::make_unique<InspectorDouble>(inspectorsAlive, inspectorTakesInput);
    }

    // With the defaults a set-up can succeed; a test changes these values before calling setup to
    // inject a failure.
    bool librariesLoad = true;
    InterfaceMode interfaceMode = InterfaceMode::Vulkan;
    std::function<std::unique_ptr<rhi::RenderInterface>()> makeInterface;
    std::vector<DLR::UserConfiguration::GraphicsAPI> interfaceRequests;
    // These pointers own nothing and are null until the matching create method has run, so null
    // also shows that the set-up did not get that far.
    StateDouble *state = nullptr;
    ShaderLibraryDouble *shaderLibrary = nullptr;
    RasterShaderCacheDouble *rasterShaderCache = nullptr;
    MadeTextureCache *textureCache = nullptr;
    std::atomic<int> inspectorsCreated{0};
    std::atomic<int> inspectorsAlive{0};
    bool inspectorTakesInput = false;
};

// Installs a factory for the life of the object.
class FactoryInstallation {
public:
    // Only the address is registered, so the factory must outlive this object: declare it first,
    // and the application after the installation.
    explicit FactoryInstallation(DLR::SubsystemFactory &factory) { DLR::setSubsystemFactory(&factory); }
    // Leaves no factory installed instead of bringing back an earlier one, so installations should
    // not be nested.
    ~FactoryInstallation() { DLR::setSubsystemFactory(nullptr); }
};

} // namespace dlr_test
