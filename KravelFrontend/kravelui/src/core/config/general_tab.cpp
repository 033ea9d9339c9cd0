/*
 * Creates the "general" configuration with its input and debugging options and gives typed access
 * to their values. create_general_tab must run first: it stores the pointer that every getter goes
 * through, and a getter called earlier throws. Rumble, gyro and mouse options exist only if the
 * caller asked for them, so the has_ functions tell whether the matching getter has something to
 * read.
 */
#include "kravelui/config/general_tab.h"

#include <atomic>
#include <stdexcept>

#include "core/config/tab_state.h"
#include "kravelui/config/config_registry.h"
#include "osemu/renderer/renderer_context.h"

namespace kravelui::config {

using kravel::config::Config;

namespace {

// Points into the config registry, which owns the object; null before creation and after a reset.
std::atomic<Config*> general_config{nullptr};

Config& general() {
    Config* config = general_config.load();
    if (config == nullptr) {
        throw std::runtime_error("General config has not been created yet. Call create_general_tab() first.");
    }
    return *config;
}

// std::get throws std::bad_variant_access unless the option holds a double, so this suits the
// percent options but not the bool or enum ones.
double number_value(const char* id) { return std::get<double>(general().get_option_value(id)); }

} // namespace

Config& create_general_tab(const GeneralTabOptions& options, const std::string& name) {
    // The false means no confirmation: changes need no Apply, and the tab's close handler writes
    // them to the file if a value differs.
    Config& config = create_config_tab(name, "general", false);
    general_config.store(&config);

    config.add_bool_option("debug_mode", "Debug Mode", "Enables debugging features.", false, true);
    if (options.rumble) {
        config.add_percent_option("rumble_strength", "Rumble Strength",
                                  "Controls the strength of rumble when using a controller that supports it. "
                                  "<b>Setting this to zero will disable rumble.</b>",
                                  25);
    }
    if (options.gyro) {
        config.add_percent_option(
            "gyro_sensitivity", "Gyro Sensitivity",
            "Controls the sensitivity of gyro aiming when using items in first person for controllers that support "
            "it.<b>Setting this to zero will disable gyro.</b><br /><br /><b>Note: To recalibrate controller gyro, "
            "set the controller down on a still, flat surface for 5 seconds.</b>",
            25);
    }
    if (options.mouse) {
        ConfigServices* services = get_config_services();
        // The services decide if they are set, otherwise the renderer's platform flag does. The
        // choice is made once, here, so services set later do not change the default.
        bool device_defaults =
            services != nullptr ? services->use_device_defaults() : osemu::renderer::platform_defaults_flag();
        config.add_percent_option(
            "mouse_sensitivity", "Mouse Sensitivity",
            "Controls the sensitivity of mouse aiming when using items in first person. <b>Setting this to zero "
            "will disable mouse aiming.</b><br /><br /><b>Note: This option does not allow mouse buttons to "
            "activate items. Mouse aiming is intended to be used with inputs that are mapped to mouse movement, "
            "such as gyro on Steam Deck.</b>",
            device_defaults ? 50 : 0);
    }
    config.add_percent_option("joystick_deadzone", "Joystick Deadzone", "Applies a deadzone to joystick inputs.", 5);
    config.add_enum_option("background_input_mode", "Background Input Mode",
                           "Allows the game to read controller input when out of focus.<br/><b>This setting does "
                           "not affect keyboard input.</b>",
                           {{0, "Off"}, {1, "On"}}, 1);
    return config;
}

Config& get_general_config() { return general(); }

// Valid for bool options only, such as "debug_mode"; an id of another type makes std::get throw.
bool get_general_bool_option(const std::string& id) { return std::get<bool>(general().get_option_value(id)); }

bool has_rumble_strength_option() { return general().has_option("rumble_strength"); }
bool has_gyro_sensitivity_option() { return general().has_option("gyro_sensitivity"); }
bool has_mouse_sensitivity_option() { return general().has_option("mouse_sensitivity"); }

double get_rumble_strength() { return number_value("rumble_strength"); }
double get_gyro_sensitivity() { return number_value("gyro_sensitivity"); }
double get_mouse_sensitivity() { return number_value("mouse_sensitivity"); }
double get_joystick_deadzone() { return number_value("joystick_deadzone"); }

bool get_background_input_mode() {
    // The option is an enum with the items 0 "Off" and 1 "On", so it is read as uint32_t and
    // compared instead of being read as a bool.
    return std::get<uint32_t>(general().get_option_value("background_input_mode")) == 1;
}

bool get_debug_mode() { return std::get<bool>(general().get_option_value("debug_mode")); }

namespace detail {
// Clears the pointer alone; the object itself is destroyed by the registry, which calls this
// first.
void reset_general_tab() { general_config.store(nullptr); }
} // namespace detail

} // namespace kravelui::config
