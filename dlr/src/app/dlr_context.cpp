/*
 * Wraps the renderer application in a context that the runtime sets up, feeds with display lists
 * and asks for screens. A presenter can be started ahead on its own thread; the constructor joins
 * that thread, hands its result to the application, fills in the settings and runs the set-up.
 * After a failed set-up the application is gone, while the setup result and the chosen API can
 * still be read. Device capabilities are published through file-level atomics, so their getters
 * need no context. Hooks are copied out under a mutex before they are called.
 */
#include "dlr/app/dlr_context.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "dlr/app/texture_pack_actions.h"
#include "dlr/tools/imgui_layer.h"
#include "dlr/gbi/gbi_manager.h"
#include "dlr/render/queue_resources.h"
#include "dlr/services/thread.h"
#include "dlr/services/graphics_ini.h"
#include "osemu/events.h"

namespace kravelui::renderer {

using DLR::UserConfiguration;

namespace {

std::mutex hooksMutex;
ContextHooks contextHooks;

// Returns a copy so that the lock is released before a hook runs; a hook can then call
// set_context_hooks without blocking on hooksMutex.
ContextHooks hooks() {
    std::lock_guard<std::mutex> lock(hooksMutex);
    return contextHooks;
}

// Written by the constructor after a successful set-up and not reset when a context is destroyed;
// before the first success they read as 0 and false.
std::atomic<int32_t> maxMsaaLevel{0};
std::atomic<bool> samplePositionsSupported{false};
std::atomic<bool> highPrecisionFramebuffer{false};

// The console resources only the renderer reads and writes.
uint8_t headerStorage[64];
// The application gets raw pointers into this storage, so it has static lifetime and outlasts a
// context; two contexts would share it.
uint8_t dmemStorage[4096];
uint8_t imemStorage[4096];
uint32_t miInterruptStorage;
uint32_t dpcStorage[8];

// The renderer's SP and DP interrupts only accumulate in the MI word.
void checkInterrupts() {}

// _Exit runs neither destructors nor atexit handlers and need not flush streams, hence the
// explicit flush of all of them. Because this never returns, to_runtime_api needs no value after
// its default case.
[[noreturn]] void fatal(const char *message) {
    std::fputs(message, stderr);
    std::fflush(nullptr);
    std::_Exit(1);
}

// The texture cache as the texture-pack glue calls it.
struct TextureCacheTarget {
    DLR::TexturePacksInterface &cache;
    void clearReplacements() { cache.clearReplacements(); }
    void loadReplacementSources(const std::vector<DLR::ReplacementSource> &sources) {
        cache.loadReplacementSources(sources);
    }
};

// The ini's MSAA is what the renderer uses; a device that cannot draw it leaves it off, which the
// user is told once.
void reportUnavailableMsaa(bool positionsSupported, int32_t maxLevel) {
    static std::atomic<bool> reported{false};
    const int requested = load_graphics_ini()->msaa;
    // The level is compared first, so a request that can be met does not use up the one report;
    // exchange lets just one thread print when several get here.
    if ((requested <= maxLevel) || reported.exchange(true)) {
        return;
    }
    // The setting is a power of two: msaa=3 gives 1u << 3, which is 8 samples.
    const unsigned samples = 1u << requested;
    if (!positionsSupported) {
        std::printf("MSAA %ux (msaa=%d in zorva_graphics.ini) is off: this graphics device cannot set sample "
                    "locations.\n",
                    samples, requested);
    } else if (maxLevel == 0) {
        std::printf("MSAA %ux (msaa=%d in zorva_graphics.ini) is off: this graphics device has no MSAA.\n", samples,
                    requested);
    } else {
        std::printf("MSAA %ux (msaa=%d in zorva_graphics.ini) is off: this graphics device draws at most %ux.\n",
                    samples, requested, 1u << maxLevel);
    }
    std::fflush(stdout);
}

// The presenter started ahead of the context, until a context takes it. Never destroyed: a
// start that ends the process before joining its thread must not end in std::terminate.
std::mutex presenterMutex;
std::thread &presenterThread = *new std::thread;
std::unique_ptr<DLR::PreparedPresenter> &preparedPresenter = *new std::unique_ptr<DLR::PreparedPresenter>;
// The window handed to the presenter's thread.
std::mutex windowMutex;
std::condition_variable windowGiven;
// Kept apart from the pointer because null is a valid answer, meaning that there is no window.
bool windowSet = false;
void *presenterWindow = nullptr;

// The first call wins; later ones are ignored until start_window_presenter clears the flag. That
// makes the null given in takeWindowPresenter harmless when a real window has already arrived.
void giveWindow(void *window) {
    {
        std::lock_guard<std::mutex> lock(windowMutex);
        if (windowSet) {
            return;
        }
        windowSet = true;
        presenterWindow = window;
    }
    windowGiven.notify_all();
}

// What the presenter's thread made (joined first); null when none was started.
std::unique_ptr<DLR::PreparedPresenter> takeWindowPresenter() {
    // The lock is held across the join, so the presenter's thread must not take presenterMutex
    // itself, or both would wait forever.
    std::lock_guard<std::mutex> lock(presenterMutex);
    if (presenterThread.joinable()) {
        // A presenter still waiting for its window gets none.
        giveWindow(nullptr);
        // The join makes the thread's write to preparedPresenter visible here, which is why that
        // write takes no lock.
        presenterThread.join();
    }
    // The move leaves the shared pointer null, so a second call without a new start returns null.
    return std::move(preparedPresenter);
}

} // namespace

// The context's swap chain has three textures (triple buffering).
constexpr uint32_t presenterTextureCount = 3;

// An earlier presenter is discarded first, because assigning to a std::thread that is still
// joinable ends the process. The window state is cleared before the thread starts, so the window
// has to be given after this call; one given earlier is forgotten.
void start_window_presenter() {
    discard_window_presenter();
    std::lock_guard<std::mutex> lock(presenterMutex);
    {
        std::lock_guard<std::mutex> windowLock(windowMutex);
        windowSet = false;
        presenterWindow = nullptr;
    }
    presenterThread = std::thread([] {
        DLR::setCurrentThreadName("DLR Presenter");
        std::unique_ptr<DLR::PreparedPresenter> made = DLR::preparePresenter(
            [] {
                std::unique_lock<std::mutex> lock(windowMutex);
                // The predicate covers spurious wake-ups and a window that was given before the
                // wait began.
                windowGiven.wait(lock, [] { return windowSet; });
                return presenterWindow;
            },
            presenterTextureCount);
        // Read once the thread is joined.
        preparedPresenter = std::move(made);
    });
}

void set_window_presenter_window(void *window) { giveWindow(window); }

// Blocks until the presenter's thread has finished, then destroys what it made. Does nothing when
// no presenter was started.
void discard_window_presenter() { takeWindowPresenter().reset(); }

void set_context_hooks(const ContextHooks &newHooks) {
    std::lock_guard<std::mutex> lock(hooksMutex);
    contextHooks = newHooks;
    // Called under the lock, so that with two threads setting hooks the stored set and the
    // keyboard hook come from the same one.
    DLR::setKeyboardCaptureHook(newHooks.inspectorKeyboardCapture);
}

int32_t get_max_msaa_level() { return maxMsaaLevel.load(); }
bool get_sample_positions_supported() { return samplePositionsSupported.load(); }
bool get_high_precision_framebuffer() { return highPrecisionFramebuffer.load(); }

// Returns the MSAA level as a power of two, from 0 (off) to 3 (8 samples), that colour and depth
// both support. With colour at 2, 4 and 8 samples and depth at 2 and 4, the common mask lacks
// COUNT_8 and the result is 2, so 4 samples. Levels are tested upwards and the first gap ends the
// search: a mask without COUNT_2 gives 0 even if it holds higher counts.
int32_t max_msaa_level(bool positionsSupported, rhi::RenderSampleCounts colorSamples,
                       rhi::RenderSampleCounts depthSamples) {
    if (!positionsSupported) {
        return 0;
    }
    const rhi::RenderSampleCounts mask = colorSamples & depthSamples;
    using namespace rhi::RenderSampleCount;
    if ((mask & COUNT_2) == 0) {
        return 0;
    }
    if ((mask & COUNT_4) == 0) {
        return 1;
    }
    return ((mask & COUNT_8) == 0) ? 2 : 3;
}

// Option values outside 1 to 3, 0 included, select Automatic.
UserConfiguration::GraphicsAPI to_renderer_api(int apiOption) {
    switch (apiOption) {
    case 1:
        return UserConfiguration::GraphicsAPI::D3D12;
    case 2:
        return UserConfiguration::GraphicsAPI::Vulkan;
    case 3:
        return UserConfiguration::GraphicsAPI::Metal;
    default:
        return UserConfiguration::GraphicsAPI::Automatic;
    }
}

osemu::renderer::GraphicsApi to_runtime_api(uint32_t rendererApi) {
    switch (UserConfiguration::GraphicsAPI(rendererApi)) {
    case UserConfiguration::GraphicsAPI::D3D12:
        return osemu::renderer::GraphicsApi::D3D12;
    case UserConfiguration::GraphicsAPI::Vulkan:
        return osemu::renderer::GraphicsApi::Vulkan;
    case UserConfiguration::GraphicsAPI::Metal:
        return osemu::renderer::GraphicsApi::Metal;
    case UserConfiguration::GraphicsAPI::Automatic:
        return osemu::renderer::GraphicsApi::Auto;
    // Reached when the number matches none of the enumerators above; the process ends rather than
    // run with an unknown API.
    default:
        fatal("Unhandled `DLR::UserConfiguration::GraphicsAPI` ?\n");
    }
}

// Converts by number, so both SetupResult enums have to give the same outcome the same value.
// SwapChainFailed serves as the upper bound: a result added after it ends the process here until
// the bound is raised.
osemu::renderer::SetupResult to_runtime_setup_result(uint32_t result) {
    if (result > uint32_t(DLR::Application::SetupResult::SwapChainFailed)) {
        fatal("Unhandled `DLR::Application::SetupResult` ?\n");
    }
    return osemu::renderer::SetupResult(result);
}

void set_application_user_config(DLR::Application &application, const osemu::renderer::GraphicsConfig &config) {
    UserConfiguration &user = application.userConfig;
    // Options below 2 all give a factor of 1, so neither multiplier can become 0.
    const uint32_t d = (config.ds_option >= 2) ? uint32_t(config.ds_option) : 1;
    switch (config.res_option) {
    case 0:
        user.resolution = UserConfiguration::Resolution::Manual;
        user.resolutionMultiplier = d;
        user.downsampleMultiplier = d;
        break;
    case 1:
        user.resolution = UserConfiguration::Resolution::Manual;
        // With ds_option 2, d is 2: the resolution multiplier becomes 4.0 and the downsampling 2,
        // a net factor of 2.
        user.resolutionMultiplier = 2.0 * d;
        user.downsampleMultiplier = d;
        break;
    default:
        // resolutionMultiplier keeps its old value here; in this mode get_resolution_scale ignores
        // it and works from the swap chain height.
        user.resolution = UserConfiguration::Resolution::WindowIntegerScale;
        user.downsampleMultiplier = 1;
        break;
    }
    switch (config.hr_option) {
    case 1:
        user.extAspectRatio = UserConfiguration::AspectRatio::Manual;
        user.extAspectTarget = 16.0 / 9.0;
        break;
    case 2:
        user.extAspectRatio = UserConfiguration::AspectRatio::Expand;
        break;
    default:
        user.extAspectRatio = UserConfiguration::AspectRatio::Original;
        break;
    }
    // These options are cast by number, so the runtime's values must match the renderer's
    // enumerators.
    user.aspectRatio = UserConfiguration::AspectRatio(config.ar_option);
    user.antialiasing = UserConfiguration::Antialiasing(config.msaa_option);
    user.refreshRate = UserConfiguration::RefreshRate(config.rr_option);
    user.refreshRateTarget = uint32_t(config.rr_manual_value);
    switch (config.hpfb_option) {
    case 1:
        user.internalColorFormat = UserConfiguration::InternalColorFormat::High;
        break;
    case 2:
        user.internalColorFormat = UserConfiguration::InternalColorFormat::Standard;
        break;
    default:
        user.internalColorFormat = UserConfiguration::InternalColorFormat::Automatic;
        break;
    }
    user.displayBuffering = 1;

    // The graphics ini (or its defaults) has the last word on these.
    apply_graphics_ini(*load_graphics_ini(), user);
}

// Runs the whole set-up. A failed set-up is recorded in setupResult and leaves app null, so
// valid() has to be true before calling methods that use app directly, such as update_config,
// send_dl and update_screen. The memory behind rdram stays the caller's and must outlive the
// context.
DLRContext::DLRContext(uint8_t *rdram, kravel::WindowHandle window, uint32_t presentationMode, bool developerMode) {
    const ContextHooks calls = hooks();
    // Setting ZORVA_NO_UI to any value skips this hook alone; the hooks called after the set-up
    // still run.
    if ((std::getenv("ZORVA_NO_UI") == nullptr) && (calls.registerUiCallbacks != nullptr)) {
        calls.registerUiCallbacks();
    }

    DLR::ApplicationCore core;
    core.window = window.window;
    core.HEADER = headerStorage;
    core.RDRAM = rdram;
    core.DMEM = dmemStorage;
    core.IMEM = imemStorage;
    core.MI_INTR_REG = &miInterruptStorage;
    core.DPC_START_REG = &dpcStorage[0];
    core.DPC_END_REG = &dpcStorage[1];
    core.DPC_CURRENT_REG = &dpcStorage[2];
    core.DPC_STATUS_REG = &dpcStorage[3];
    core.DPC_CLOCK_REG = &dpcStorage[4];
    core.DPC_BUFBUSY_REG = &dpcStorage[5];
    core.DPC_PIPEBUSY_REG = &dpcStorage[6];
    core.DPC_TMEM_REG = &dpcStorage[7];
    // The indices follow the console's own VI register order, so get_vi_regs has to return at
    // least fourteen words laid out that way.
    const uint32_t *vi = osemu::get_vi_regs();
    core.VI_STATUS_REG = &vi[0];
    core.VI_ORIGIN_REG = &vi[1];
    core.VI_WIDTH_REG = &vi[2];
    core.VI_INTR_REG = &vi[3];
    core.VI_V_CURRENT_LINE_REG = &vi[4];
    core.VI_TIMING_REG = &vi[5];
    core.VI_V_SYNC_REG = &vi[6];
    core.VI_H_SYNC_REG = &vi[7];
    core.VI_LEAP_REG = &vi[8];
    core.VI_H_START_REG = &vi[9];
    core.VI_V_START_REG = &vi[10];
    core.VI_V_BURST_REG = &vi[11];
    core.VI_X_SCALE_REG = &vi[12];
    core.VI_Y_SCALE_REG = &vi[13];
    core.checkInterrupts = checkInterrupts;

    DLR::ApplicationConfiguration configuration;
    configuration.appId = "dlr";
    configuration.detectDataPath = true;
    // The renderer's settings come from the graphics settings and the ini: "dlr.json" is neither
    // read nor written.
    configuration.useConfigurationFile = false;
    app = std::make_unique<DLR::Application>(core, configuration);
    // Waits for the presenter's thread to end. This comes before setup so that the application
    // already holds the presenter when the set-up runs.
    app->preparedPresenter = takeWindowPresenter();

    const osemu::renderer::GraphicsConfig graphics = osemu::renderer::get_graphics_config();
    set_application_user_config(*app, graphics);
    app->userConfig.developerMode = developerMode;
    app->enhancementConfig.forceBranch = true;
    app->enhancementConfig.scaleLOD = true;
    app->enhancementConfig.presentationMode = presentationMode;
    // Assigned after set_application_user_config, so api_option decides the API whatever that call
    // left in the field.
    app->userConfig.graphicsAPI = to_renderer_api(graphics.api_option);

    // A quit during the set-up (closing the window while the game boots) ends it early.
    app->setupCancelled = [] { return osemu::exit_requested(); };
    const uint32_t result = uint32_t(app->setup(window.thread_id));
    app->setupCancelled = nullptr;
    // Called for its range check alone: an unknown result ends the process before it is stored.
    to_runtime_setup_result(result);
    setupResult = result;
    // Read before app can be reset below, so get_chosen_api also answers after a failed set-up.
    chosenApi = uint32_t(to_runtime_api(uint32_t(app->chosenGraphicsAPI)));
    if (result != 0) {
        app.reset();
        return;
    }

    app->setFullScreen(graphics.wm_option == 1);
    const rhi::RenderDeviceCapabilities &capabilities = app->device->getCapabilities();
    const bool positions = capabilities.sampleLocations;
    // Stored before the two hooks below run, so a hook that calls the MSAA getters sees this
    // device's values. highPrecisionFramebuffer is stored only after them.
    samplePositionsSupported = positions;
    maxMsaaLevel = max_msaa_level(positions, app->device->getSampleCountsSupported(rhi::RenderFormat::R8G8B8A8_UNORM),
                                  app->device->getSampleCountsSupported(rhi::RenderFormat::D32_FLOAT));
    reportUnavailableMsaa(positions, maxMsaaLevel.load());
    if (calls.setConfigServices != nullptr) {
        calls.setConfigServices();
    }
    if (calls.updateMsaaAvailability != nullptr) {
        calls.updateMsaaAvailability(positions);
    }
    highPrecisionFramebuffer = (app->shaderLibrary != nullptr) && app->shaderLibrary->usesHDR();
    // Only the ini's packs are loaded here; packs that come from mods join in send_dl, once their
    // queued actions are taken.
    if (app->textureCache != nullptr) {
        const std::vector<DLR::ReplacementSource> sources = ini_texture_pack_sources();
        if (sources.empty()) {
            app->textureCache->clearReplacements();
        } else {
            app->textureCache->loadReplacementSources(sources);
        }
    }
}

DLRContext::~DLRContext() {
    secondaryDisabledTexturePacks.clear();
    enabledTexturePacks.clear();
    app.reset();
}

bool DLRContext::valid() { return app != nullptr; }

osemu::renderer::SetupResult DLRContext::get_setup_result() const { return osemu::renderer::SetupResult(setupResult); }

osemu::renderer::GraphicsApi DLRContext::get_chosen_api() const { return osemu::renderer::GraphicsApi(chosenApi); }

// Returns false, with nothing touched, when the two configurations are equal, and true once the
// changes are applied.
bool DLRContext::update_config(const osemu::renderer::GraphicsConfig &old_config,
                               const osemu::renderer::GraphicsConfig &new_config) {
    if (old_config == new_config) {
        return false;
    }
    if (old_config.wm_option != new_config.wm_option) {
        app->setFullScreen(new_config.wm_option == 1);
    }
    set_application_user_config(*app, new_config);
    // A change of MSAA counts as a resolution change too, and additionally needs
    // updateMultisampling, which runs after updateUserConfig has taken the new settings.
    const bool resolutionChanged = (old_config.res_option != new_config.res_option) ||
                                   (old_config.ar_option != new_config.ar_option) ||
                                   (old_config.ds_option != new_config.ds_option) ||
                                   (old_config.msaa_option != new_config.msaa_option);
    app->updateUserConfig(resolutionChanged);
    if (old_config.msaa_option != new_config.msaa_option) {
        app->updateMultisampling();
    }
    return true;
}

// Replaces the presentation mode that was passed to the constructor.
void DLRContext::enable_present_early() {
    app->enhancementConfig.presentationMode = uint32_t(DLR::EnhancementConfiguration::Presentation::PresentEarly);
    app->updateEnhancementConfig();
}

void DLRContext::send_dl(const osemu::OSTask *task) {
    TexturePackSets sets;
    // The sets are swapped into a local and back again rather than copied, as this runs for each
    // display list. Pack changes are thus settled before the list is drawn.
    sets.enabledTexturePacks.swap(enabledTexturePacks);
    sets.secondaryDisabledTexturePacks.swap(secondaryDisabledTexturePacks);
    if (app->textureCache != nullptr) {
        TextureCacheTarget target{*app->textureCache};
        apply_texture_pack_actions(sets, target);
    } else {
        // Without a texture cache the queue is still emptied and the sets stay current; the
        // returned source list is dropped.
        take_texture_pack_actions(sets);
    }
    enabledTexturePacks.swap(sets.enabledTexturePacks);
    secondaryDisabledTexturePacks.swap(sets.secondaryDisabledTexturePacks);

    if (app->state != nullptr) {
        app->state->resetRSP();
    }
    if (app->gbiManager != nullptr) {
        // The mask keeps the low 26 bits, which turns an address with segment bits into an RDRAM
        // offset: 0x80123450 becomes 0x00123450. The microcode has to be chosen before the list
        // that relies on it is processed.
        app->gbiManager->updateMicrocode(task->ucode & 0x3FFFFFF, task->ucode_data & 0x3FFFFFF, true);
    }
    app->processDisplayLists(app->core.RDRAM, task->data_ptr & 0x3FFFFFF, 0, true);
}

// Drives the state directly with a fixed sequence, with no display list behind it, and closes it
// with fullSync inside one profiling span. Does nothing when there is no state.
void DLRContext::send_dummy_workload(uint32_t framebuffer) {
    DLR::StateInterface *state = app->state.get();
    if (state == nullptr) {
        return;
    }
    state->beginProfiling();
    state->setColorImage(0, 2, 320, framebuffer);
    state->setOtherMode(0x00382C30, 0);
    state->setScissor(0, 0, 1280, 960);
    state->fullSync();
    state->endProfiling();
}

// Tells the UI about a new display rate, treating 0 as unknown. The 0 is remembered all the same,
// so a sequence of 60, 0, 60 calls the hook for both 60s.
void check_display_refresh_rate(DLRContext &context) {
    const uint32_t rate = context.get_display_framerate();
    if ((rate != context.lastDisplayRefreshRate) && (rate != 0)) {
        const ContextHooks calls = hooks();
        if (calls.updateFramerateDescriptions != nullptr) {
            calls.updateFramerateDescriptions(int(rate));
        }
    }
    context.lastDisplayRefreshRate = rate;
}

void DLRContext::update_screen() {
    check_display_refresh_rate(*this);
    const ContextHooks calls = hooks();
    // A missing uiWantsFrame hook counts as false.
    app->updateScreen(calls.uiWantsFrame != nullptr && calls.uiWantsFrame());
}

void DLRContext::shutdown() {
    if (app != nullptr) {
        app->end();
    }
}

uint32_t DLRContext::get_display_framerate() const {
    if ((app == nullptr) || (app->sharedQueueResources == nullptr)) {
        return 0;
    }
    return app->sharedQueueResources->displayRefreshRate.load();
}

float DLRContext::get_resolution_scale() const {
    if (app == nullptr) {
        return 1.0f;
    }
    const UserConfiguration &user = app->userConfig;
    switch (user.resolution) {
    case UserConfiguration::Resolution::Manual:
        return float(user.resolutionMultiplier);
    case UserConfiguration::Resolution::WindowIntegerScale: {
        uint32_t height = 0;
        if (app->sharedQueueResources != nullptr) {
            // The swap chain height is shared with other users of these resources, so it is read
            // under configMutex.
            std::lock_guard<std::mutex> lock(app->sharedQueueResources->configMutex);
            height = app->sharedQueueResources->swapChainHeight;
        }
        if (height == 0) {
            return 1.0f;
        }
        // Rounds up to whole multiples of 240 lines: a height of 720 gives 959 / 240 = 3, while
        // 721 gives 960 / 240 = 4.
        return std::max(1.0f, float((height + 239) / 240));
    }
    default:
        return 1.0f;
    }
}

std::unique_ptr<DLRContext> create_dlr_context(uint8_t *rdram, kravel::WindowHandle window, uint32_t presentationMode,
                                               bool developerMode) {
    return std::make_unique<DLRContext>(rdram, window, presentationMode, developerMode);
}

} // namespace kravelui::renderer
