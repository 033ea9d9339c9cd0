// The general settings: rumble, aiming sensitivities, dead zone, background input.
#pragma once

#include <string>

#include "kravel/config/config.h"

namespace kravelui::config {

struct GeneralTabOptions {
    bool rumble = false; // add "rumble_strength"
    bool gyro = false;   // add "gyro_sensitivity"
    bool mouse = false;  // add "mouse_sensitivity"
};

kravel::config::Config& create_general_tab(const GeneralTabOptions& options, const std::string& name);
// These throw std::runtime_error before create_general_tab, and
// std::bad_variant_access for an option the tab lacks or a value of another kind.
kravel::config::Config& get_general_config();
bool get_general_bool_option(const std::string& id);
bool has_rumble_strength_option();
bool has_gyro_sensitivity_option();
bool has_mouse_sensitivity_option();
double get_rumble_strength();
double get_gyro_sensitivity();
double get_mouse_sensitivity();
double get_joystick_deadzone();
bool get_background_input_mode();
bool get_debug_mode();

} // namespace kravelui::config
