// The sound settings: the main volume.
#pragma once

#include <string>

#include "kravel/config/config.h"

namespace kravelui::config {

kravel::config::Config& create_sound_tab(const std::string& name);
// Both throw std::runtime_error before create_sound_tab.
kravel::config::Config& get_sound_config();
double get_main_volume(); // 0 to 100

} // namespace kravelui::config
