// The renderer as the OS emulation sees it. The graphics thread is its only user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "osemu/callbacks.h"
#include "osemu/os_task.h"
#include "osemu/renderer/graphics_config.h"

namespace osemu::renderer {

enum class SetupResult : std::uint32_t {
    Success = 0,
    DynamicLibrariesNotFound = 1,
    InvalidGraphicsAPI = 2,
    GraphicsAPIFailure = 3,
    GraphicsDeviceNotFound = 4,
    // A quit arrived during the set-up, which ended early: nothing to report.
    Cancelled = 5,
    SwapChainFailure = 6,
};

enum class GraphicsApi : std::uint32_t { Auto = 0, D3D12 = 1, Vulkan = 2, Metal = 3 };

class RendererContext {
public:
    virtual ~RendererContext() = default;
    virtual bool valid() = 0;
    virtual SetupResult get_setup_result() const { return setup_result_; }
    virtual GraphicsApi get_chosen_api() const { return chosen_api_; }
    // True when `new_config` differs from `old_config` and is now applied.
    virtual bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) = 0;
    virtual void enable_present_early() = 0;
    virtual void send_dl(const OSTask* task) = 0;
    virtual void send_dummy_workload(std::uint32_t framebuffer) = 0;
    virtual void update_screen() = 0;
    virtual void shutdown() = 0;
    virtual std::uint32_t get_display_framerate() const = 0;
    virtual float get_resolution_scale() const = 0;

protected:
    SetupResult setup_result_ = SetupResult::Success;
    GraphicsApi chosen_api_ = GraphicsApi::Auto;
};

void set_callbacks(const callbacks_t& callbacks);

// Through the registered callback; without one the process ends (status 1) after an error report.
std::unique_ptr<RendererContext> create_render_context(std::uint8_t* rdram, kravel::WindowHandle window,
                                                       bool developer_mode);
std::string get_graphics_api_name(GraphicsApi api);

// The current graphics configuration: set by the settings code, applied on the graphics thread.
void set_graphics_config(const GraphicsConfig& config);
GraphicsConfig get_graphics_config();

std::uint32_t get_target_framerate(std::uint32_t game_rate);
std::uint32_t get_display_framerate();
float get_resolution_scale();
// Recorded by the graphics thread after each screen update.
void set_display_values(std::uint32_t framerate, float resolution_scale);

// False on this platform: the settings start windowed, without mouse aiming.
bool platform_defaults_flag();

} // namespace osemu::renderer
