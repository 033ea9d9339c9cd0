// The renderer as the N64 OS emulation sees it: one DLR::Application behind the renderer
// context the graphics thread drives, with the program's bridges: the graphics settings and
// the graphics ini mapped onto the renderer's user configuration, the texture-pack changes of
// the mod menu, and the calls up into the settings and the menu layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "dlr/app/application.h"
#include "osemu/renderer/renderer_context.h"
#include "osemu/window_handle.h"

namespace kravelui::renderer {

// The calls up into the layers above the renderer, installed by the program at start-up; a
// hook left null is not called.
struct ContextHooks {
    // kravelui::config::update_msaa_availability (sample positions supported).
    void (*updateMsaaAvailability)(bool samplePositionsSupported) = nullptr;
    // kravelui::config::update_framerate_descriptions (refresh rate).
    void (*updateFramerateDescriptions)(int refreshRate) = nullptr;
    // Installs the settings' view of the renderer (kravelui::config::set_config_services): the
    // maximum MSAA level below.
    void (*setConfigServices)() = nullptr;
    // kravelui::register_ui_callbacks: the menu layer fills the renderer's UI hook slots.
    void (*registerUiCallbacks)() = nullptr;
    // Whether the menu layer wants a frame (a menu on screen, input waiting for it), read at every
    // screen update without waiting: an unchanged screen is presented all the same then.
    bool (*uiWantsFrame)() = nullptr;
    // The inspector takes the keyboard (true) or lets it go (false): the game's keyboard input is
    // withheld meanwhile (kravelinput::set_keyboard_captured). On the renderer's thread.
    void (*inspectorKeyboardCapture)(bool captured) = nullptr;
};

void set_context_hooks(const ContextHooks &hooks);

class DLRContext final : public osemu::renderer::RendererContext {
public:
    DLRContext(uint8_t *rdram, kravel::WindowHandle window, uint32_t presentationMode, bool developerMode);
    ~DLRContext() override;

    bool valid() override;
    osemu::renderer::SetupResult get_setup_result() const override;
    osemu::renderer::GraphicsApi get_chosen_api() const override;
    bool update_config(const osemu::renderer::GraphicsConfig &old_config,
                       const osemu::renderer::GraphicsConfig &new_config) override;
    void enable_present_early() override;
    void send_dl(const osemu::OSTask *task) override;
    void send_dummy_workload(uint32_t framebuffer) override;
    void update_screen() override;
    void shutdown() override;
    uint32_t get_display_framerate() const override;
    float get_resolution_scale() const override;

    uint32_t setupResult = 0;
    uint32_t chosenApi = 0;
    std::unique_ptr<DLR::Application> app;
    std::unordered_set<std::string> enabledTexturePacks;
    std::unordered_set<std::string> secondaryDisabledTexturePacks;
    uint32_t lastDisplayRefreshRate = 0;
};

std::unique_ptr<DLRContext> create_dlr_context(uint8_t *rdram, kravel::WindowHandle window, uint32_t presentationMode,
                                               bool developerMode);

// Starts the renderer's presenter ahead of the context, on a thread of its own ("DLR
// Presenter"): the interface and the device at once, beside the window, then, once the window
// is given (set_window_presenter_window), the present worker and the swap chain, with one
// cleared image presented (DLR::preparePresenter). The next context made for that window takes
// them over.
void start_window_presenter();
// The window for the presenter's swap chain; null: none (the presenter ends with what it made).
void set_window_presenter_window(void *window);
// Destroys a presenter no context took over, after its thread ended (a start that ends before
// the renderer's). Before the window goes.
void discard_window_presenter();

// Maps the menu's graphics settings and then the graphics ini onto the user configuration.
void set_application_user_config(DLR::Application &application, const osemu::renderer::GraphicsConfig &config);

// Written once by a successful set-up.
int32_t get_max_msaa_level();
bool get_sample_positions_supported();
bool get_high_precision_framebuffer();

// The highest MSAA level (0 none, 1 2x, 2 4x, 3 8x) both sample-count masks offer.
int32_t max_msaa_level(bool samplePositionsSupported, rhi::RenderSampleCounts colorSamples,
                       rhi::RenderSampleCounts depthSamples);

// Steps 1 to 3 of update_screen: hands a changed display rate to the settings.
void check_display_refresh_rate(DLRContext &context);

// The API numbering between the runtime and the renderer. A renderer value of 4 or more is
// fatal (the process ends with status 1).
DLR::UserConfiguration::GraphicsAPI to_renderer_api(int apiOption);
osemu::renderer::GraphicsApi to_runtime_api(uint32_t rendererApi);
// Set-up results pass unchanged for 0 to 4; any other value is fatal.
osemu::renderer::SetupResult to_runtime_setup_result(uint32_t result);

} // namespace kravelui::renderer
