// One instance of the display-list renderer: it owns every renderer object, creates them at
// set-up in a fixed order (the graphics API and device, the workers, the swap chain, the
// shader library and caches, the two queues and what they share) and runs the operations the
// renderer context calls on the graphics thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "dlr/app/subsystems.h"
#include "dlr/gbi/gbi_manager.h"
#include "dlr/render/application_window.h"
#include "dlr/render/vi.h"
#include "dlr/services/renderer_configurations.h"
#include "dlr/services/timer.h"
#include "dlr/services/user_configuration.h"
#include "dlr/services/user_paths.h"
#include "rhi/render_interface.h"

namespace DLR {

class PresentQueue;
class RenderWorker;
class WorkloadQueue;
struct SharedQueueResources;

// The console resources the renderer reads and writes; the caller owns the storage.
struct ApplicationCore {
    // The host's window (its SDL window here), or null to let the application create one.
    void *window = nullptr;
    uint8_t *HEADER = nullptr;
    uint8_t *RDRAM = nullptr;
    uint8_t *DMEM = nullptr;
    uint8_t *IMEM = nullptr;
    uint32_t *MI_INTR_REG = nullptr;
    uint32_t *DPC_START_REG = nullptr;
    uint32_t *DPC_END_REG = nullptr;
    uint32_t *DPC_CURRENT_REG = nullptr;
    uint32_t *DPC_STATUS_REG = nullptr;
    uint32_t *DPC_CLOCK_REG = nullptr;
    uint32_t *DPC_BUFBUSY_REG = nullptr;
    uint32_t *DPC_PIPEBUSY_REG = nullptr;
    uint32_t *DPC_TMEM_REG = nullptr;
    // Read only.
    const uint32_t *VI_STATUS_REG = nullptr;
    const uint32_t *VI_ORIGIN_REG = nullptr;
    const uint32_t *VI_WIDTH_REG = nullptr;
    const uint32_t *VI_INTR_REG = nullptr;
    const uint32_t *VI_V_CURRENT_LINE_REG = nullptr;
    const uint32_t *VI_TIMING_REG = nullptr;
    const uint32_t *VI_V_SYNC_REG = nullptr;
    const uint32_t *VI_H_SYNC_REG = nullptr;
    const uint32_t *VI_LEAP_REG = nullptr;
    const uint32_t *VI_H_START_REG = nullptr;
    const uint32_t *VI_V_START_REG = nullptr;
    const uint32_t *VI_V_BURST_REG = nullptr;
    const uint32_t *VI_X_SCALE_REG = nullptr;
    const uint32_t *VI_Y_SCALE_REG = nullptr;
    void (*checkInterrupts)() = nullptr;
};

struct ApplicationConfiguration {
    std::filesystem::path appId;
    std::filesystem::path userPath;
    // The user folder is the local application data folder followed by appId.
    bool detectDataPath = false;
    // Set-up loads "dlr.json" and the application saves it.
    bool useConfigurationFile = false;
};

// What the set-up makes first for its window, made ahead of it on a thread of the caller's (the
// program starts it beside its window): the render interface and device, the "Present
// Graphics" worker and the swap chain, with one cleared image presented on it. The window shows
// a frame of the program's own while the rest of the start runs; the set-up takes the objects
// over (`Application::preparedPresenter`). Members in order of creation.
struct PreparedPresenter {
    PreparedPresenter();
    ~PreparedPresenter();
    PreparedPresenter(const PreparedPresenter &) = delete;
    PreparedPresenter &operator=(const PreparedPresenter &) = delete;

    void *window = nullptr;
    // Asked of the swap chain (it may make more).
    uint32_t textureCount = 0;
    std::unique_ptr<rhi::RenderInterface> renderInterface;
    std::unique_ptr<rhi::RenderDevice> device;
    std::unique_ptr<RenderWorker> presentGraphicsWorker;
    std::unique_ptr<rhi::RenderSwapChain> swapChain;
    // The cleared image reached the window.
    bool presented = false;
};

// Makes them through the factory in use, on the Vulkan interface (the set-up's choice in this
// build): the interface and the device first, then, for the window `window()` gives (it may
// wait for it; null: none, the rest is not made), the worker and a swap chain of
// `textureCount` textures. What could not be made stays null, as it would in the set-up.
std::unique_ptr<PreparedPresenter> preparePresenter(const std::function<void *()> &window, uint32_t textureCount);

class Application : public ApplicationWindow::Listener, public InterpreterHost {
public:
    enum class SetupResult : uint32_t {
        Success = 0,
        DynamicLibrariesMissing = 1,
        UnsupportedGraphicsAPI = 2,
        GraphicsAPIFailed = 3,
        NoCompatibleDevice = 4,
        // `setupCancelled` answered true between two steps: the set-up ended early, with
        // nothing to report.
        Cancelled = 5,
        // The X11 window has no surface to present to (no present support, no usable format).
        SwapChainFailed = 6,
    };

    // Makes the objects through the factory in use when it is constructed.
    Application(const ApplicationCore &core, const ApplicationConfiguration &configuration);
    ~Application() override;
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    // Once, on the thread that calls the other operations; `threadId` owns the core's window.
    SetupResult setup(uint32_t threadId);
    // Asked between the set-up's steps and between the shader library's pipelines: true ends
    // the set-up with `Cancelled` (the program is quitting). Empty: never.
    std::function<bool()> setupCancelled;

    // Operations after a successful set-up, on the same thread.
    void processDisplayLists(uint8_t *rdram, uint32_t startAddress, uint32_t endAddress, bool isHLE);
    // presentUnchanged: present this update even when the screen did not change.
    void updateScreen(bool presentUnchanged = false);
    VI readVI() const;
    void updateUserConfig(bool discardFramebuffers);
    void updateEmulatorConfig();
    void updateEnhancementConfig();
    void updateMultisampling() override;
    void waitAndClearShaderCaches();
    void setFullScreen(bool fullScreen);
    // 0 opens or closes the inspector; 1 to 3 are developer switches.
    void toggleInspector(uint32_t action);
    bool loadConfiguration();
    bool saveConfiguration();
    // Stops both queues first (every wait released, every thread joined), then destroys the
    // renderer objects.
    void end();

    // ApplicationWindow::Listener, on the thread that pumps the window's events.
    bool usesWindowMessageFilter() override { return true; }
    bool sdlEventFilter(SDL_Event *event) override;
    bool windowMessageFilter(uint32_t message, uint64_t wParam, int64_t lParam) override;

    // Members, in order of creation; the destructor releases them in reverse.
    ApplicationCore core;
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    std::filesystem::path appId = "dlr";
    std::filesystem::path userPath;
    bool detectDataPath = true;
    bool useConfigurationFile = true;
    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    UserPaths userPaths;
    std::unique_ptr<GBIManager> gbiManager;
    std::unique_ptr<StateInterface> state;
    std::unique_ptr<ApplicationWindow> appWindow;
    std::unique_ptr<rhi::RenderDevice> device;
    std::unique_ptr<rhi::RenderSwapChain> swapChain;
    std::unique_ptr<RenderWorker> framebufferGraphicsWorker;
    std::array<std::unique_ptr<BufferUploaderInterface>, 6> bufferUploaders;
    std::unique_ptr<RenderWorker> textureDirectWorker;
    std::unique_ptr<RenderWorker> textureCopyWorker;
    std::unique_ptr<RenderWorker> workloadGraphicsWorker;
    std::unique_ptr<RenderWorker> presentGraphicsWorker;
    std::unique_ptr<RasterShaderCacheInterface> rasterShaderCache;
    std::unique_ptr<TextureCacheInterface> textureCache;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    std::unique_ptr<WorkloadQueue> workloadQueue;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<SharedQueueResources> sharedQueueResources;
    std::unique_ptr<rhi::RenderInterface> renderInterface;
    uint32_t threadsAvailable = 1;
    ProfilingTimer displayListTimer{120};
    ProfilingTimer screenUpdateTimer{120};
    // Set before the set-up: taken over by it when it is for the core's window and the chosen
    // API is Vulkan, destroyed otherwise. Its interface and device (or their absence) are the
    // first set-up's.
    std::unique_ptr<PreparedPresenter> preparedPresenter;

private:
    bool offerToInspector(SDL_Event *event, uint32_t message, uint64_t wParam, int64_t lParam, bool isSDL);
    SetupResult createInterfaceAndDevice(UserConfiguration::GraphicsAPI api);
    bool isSetupCancelled() const;

    SubsystemFactory &factory;
};

// The texture cache's budget: two thirds of the dedicated video memory, at least 512 MiB.
uint64_t textureMemoryBudget(uint64_t dedicatedVideoMemory);
// Compile threads, uber-pipeline threads and texture threads for n hardware threads.
uint32_t shaderCompileThreads(uint32_t n);
uint32_t uberPipelineThreads(uint32_t n);
uint32_t textureThreads(uint32_t n);

} // namespace DLR
