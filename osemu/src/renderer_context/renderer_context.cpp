// The renderer-context callbacks, the graphics configuration and the recorded renderer values.
#include "osemu/renderer/renderer_context.h"

#include <atomic>
#include <mutex>

#include "../events/events_internal.h"
#include "osemu/error_handling.h"

namespace osemu::renderer {

namespace {
// Holds what the renderer layer is given at run time: callbacks, the graphics configuration and
// the display's rate and scale. Callbacks are looked up when a context or an API name is wanted.
// The configuration is copied in and out under a mutex, while the display values are separate
// atomics read without it.
callbacks_t renderer_callbacks;
std::mutex config_mutex;
GraphicsConfig current_config;
std::atomic<std::uint32_t> display_framerate{0};
std::atomic<float> resolution_scale{0.0f};
} // namespace

void set_callbacks(const callbacks_t& callbacks) { renderer_callbacks = callbacks; }

std::unique_ptr<RendererContext> create_render_context(std::uint8_t* rdram, kravel::WindowHandle window,
                                                       bool developer_mode) {
    // A missing creator is fatal, so set_callbacks has to run before the first context is
    // requested.
    if (!renderer_callbacks.create_render_context) {
        report_error("[Error] The mandatory render callback `create_render_context` was not registered");
        fatal_exit("osemu/src/renderer_context", 17, "create_render_context", 1);
    }
    return renderer_callbacks.create_render_context(rdram, window, developer_mode);
}

std::string get_graphics_api_name(GraphicsApi api) {
    if (renderer_callbacks.get_graphics_api_name) {
        return renderer_callbacks.get_graphics_api_name(static_cast<std::uint32_t>(api));
    }
    switch (api) {
    case GraphicsApi::Auto: return "Auto";
    case GraphicsApi::D3D12: return "D3D12";
    case GraphicsApi::Vulkan: return "Vulkan";
    case GraphicsApi::Metal: return "Metal";
    }
    return "[Unknown graphics API]";
}

void set_graphics_config(const GraphicsConfig& config) {
    std::lock_guard lock(config_mutex);
    current_config = config;
    // Queued after the store, so a handler that reads the configuration gets this one or a later
    // one. The mutex is still held and not recursive: queueing must not call get_graphics_config
    // on this thread.
    detail::queue_update_config_action();
}

GraphicsConfig get_graphics_config() {
    std::lock_guard lock(config_mutex);
    return current_config;
}

std::uint32_t get_target_framerate(std::uint32_t game_rate) {
    // One copy keeps the option and its manual value consistent. With display 144, manual 60 and
    // game 30, option 1 gives 144, option 2 gives 60 and others give 30. Option 1 gives 0 until
    // set_display_values has run.
    const GraphicsConfig config = get_graphics_config();
    switch (config.rr_option) {
    case 1: return display_framerate.load();
    case 2: return static_cast<std::uint32_t>(config.rr_manual_value);
    default: return game_rate;
    }
}

std::uint32_t get_display_framerate() { return display_framerate.load(); }
float get_resolution_scale() { return resolution_scale.load(); }

void set_display_values(std::uint32_t framerate, float scale) {
    display_framerate.store(framerate);
    resolution_scale.store(scale);
}

bool platform_defaults_flag() { return false; }

} // namespace osemu::renderer
