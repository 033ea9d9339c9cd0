// The graphics settings and their hand-over to the renderer.
#pragma once

#include <string>

#include "kravel/config/config.h"
#include "osemu/renderer/graphics_config.h"

namespace kravelui::config {

kravel::config::Config& create_graphics_tab(const std::string& name);
// All below throw std::runtime_error before create_graphics_tab.
kravel::config::Config& get_graphics_config();
// The pending value for Temporary, the committed value otherwise.
kravel::config::ConfigValueVariant get_graphics_config_value(const std::string& id,
                                                             kravel::config::OptionChangeContext context);
// The committed values as the renderer receives them.
osemu::renderer::GraphicsConfig build_graphics_config();
// Hands the committed values to the OS emulation for the renderer.
void apply_graphics_config();
void update_msaa_availability(bool sample_positions_supported);
void update_framerate_descriptions(int refresh_rate);
// F11 and Alt+Enter: flips and commits the window mode, then applies. Does
// nothing before the graphics tab exists (it runs in the SDL event handler).
void toggle_fullscreen();

// The description of the two frame-rate options for a display refresh rate.
std::string framerate_description(int refresh_rate);

} // namespace kravelui::config
