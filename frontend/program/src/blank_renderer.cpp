// The renderer the program runs with until the display-list renderer is part of the build: it
// accepts every graphics task and screen update and draws nothing, so the console's services
// (task completion events, VI pacing) run as they will with a real renderer.
#include "kravel/window.h"

namespace kravel::window {

namespace {

class BlankRenderer final : public osemu::renderer::RendererContext {
public:
    BlankRenderer() { chosen_api_ = osemu::renderer::GraphicsApi::Auto; }
    bool valid() override { return true; }
    bool update_config(const osemu::renderer::GraphicsConfig& old_config,
                       const osemu::renderer::GraphicsConfig& new_config) override {
        return !(old_config == new_config);
    }
    void enable_present_early() override {}
    void send_dl(const osemu::OSTask*) override {}
    void send_dummy_workload(std::uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    std::uint32_t get_display_framerate() const override { return 60; }
    float get_resolution_scale() const override { return 1.0f; }
};

} // namespace

std::unique_ptr<osemu::renderer::RendererContext> create_blank_renderer() {
    return std::make_unique<BlankRenderer>();
}

} // namespace kravel::window
