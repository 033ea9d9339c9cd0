// The settings as the input layer reads them.
#include <stdexcept>

#include "kravelinput/services.h"
#include "kravelui/config/config_registry.h"
#include "kravelui/config/general_tab.h"
#include "kravelui/config/graphics_tab.h"

namespace kravelui::config {

namespace {

// The input layer polls from its own threads, also before the tabs exist and
// while a stored value may be of an unexpected kind: it gets neutral answers
// rather than exceptions.
class InputConfigBridge final : public kravelinput::ConfigServices {
public:
    void toggle_fullscreen() override { kravelui::config::toggle_fullscreen(); }
    bool has_mouse_sensitivity_option() override { return guarded([] { return kravelui::config::has_mouse_sensitivity_option(); }, false); }
    double get_mouse_sensitivity() override { return guarded([] { return kravelui::config::get_mouse_sensitivity(); }, 0.0); }
    double get_gyro_sensitivity() override { return guarded([] { return kravelui::config::get_gyro_sensitivity(); }, 0.0); }
    double get_joystick_deadzone() override {
        return guarded([] { return kravelui::config::get_joystick_deadzone(); }, kravelinput::default_joystick_deadzone);
    }
    bool has_rumble_strength_option() override { return guarded([] { return kravelui::config::has_rumble_strength_option(); }, false); }
    double get_rumble_strength() override { return guarded([] { return kravelui::config::get_rumble_strength(); }, 0.0); }

private:
    template <typename F, typename T>
    static T guarded(F&& read, T fallback) {
        try {
            return read();
        } catch (const std::runtime_error&) {
            return fallback;
        } catch (const std::bad_variant_access&) {
            return fallback;
        }
    }
};

InputConfigBridge input_bridge;

} // namespace

void connect_input_layer() { kravelinput::set_config_services(&input_bridge); }

kravelinput::ConfigServices& get_input_config_services() { return input_bridge; }

} // namespace kravelui::config
