// The process-wide list of configurations, the settings tabs built from it, and
// the services of other layers that the settings call.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kravel/config/config.h"
#include "kravelui/core/ui_handles.h"

namespace kravelinput {
class ConfigServices;
}

namespace kravelui::config {

struct TabRegistration {
    std::string name;
    std::string id;
    std::function<void(ContextId, Element*)> build_page;
    std::function<bool(TabCloseContext)> can_close;
    std::function<void(TabCloseContext)> on_closed;
    bool disabled = false;
};

// Creates a configuration and its settings tab. The configuration lives until
// the process ends (or reset_config_registry): the reference stays valid.
kravel::config::Config& create_config_tab(const std::string& name, const std::string& id,
                                          bool requires_confirmation);
// The first configuration created with exactly this id; throws std::runtime_error otherwise.
kravel::config::Config& get_config(const std::string& id);
void register_config_tab(const std::string& name, const std::string& id,
                         std::function<void(ContextId, Element*)> build_page,
                         std::function<bool(TabCloseContext)> can_close,
                         std::function<void(TabCloseContext)> on_closed);
void set_config_tab_enabled(const std::string& id, bool enabled);
// A copy of the tab list, in registration order (read by the settings modal).
std::vector<TabRegistration> get_tab_registrations();
// Loads every configuration, then "controls.json"; throws when called twice.
void finalize();
bool is_finalized();

// What the settings call of the menus: the settings modal, its options page and
// the confirmation prompt. Installed by the menu layer when it builds the modal.
class ConfigMenu {
public:
    virtual ~ConfigMenu() = default;
    // Builds a kravelui::ConfigPageOptionsMenu for `config` under `parent` in `context`.
    virtual void build_options_page(ContextId context, Element* parent, kravel::config::Config& config) = 0;
    // kravelui::open_confirm_prompt (confirm styled Success, cancel Danger, cancel focused); a
    // prompt that replaces the question runs neither action, so the changes stay pending.
    virtual void open_confirm_prompt(const std::string& header, const std::string& content,
                                     const std::string& confirm_label, const std::string& cancel_label,
                                     std::function<void()> confirm_action, std::function<void()> cancel_action) = 0;
    // kravelui::open_alert_prompt with one "OK" button that only hides it.
    virtual void open_alert_prompt(const std::string& header, const std::string& content) {
        (void)header;
        (void)content;
    }
    // The settings modal's close.
    virtual void close_config_modal() = 0;
    // Whether the settings modal has been built (kravelui::config::init_modal).
    virtual bool has_config_modal() = 0;
    // kravelui::TabbedModal::set_tab_enabled of the settings modal.
    virtual void set_tab_enabled(const std::string& id, bool enabled) = 0;
};
void set_config_menu(ConfigMenu* menu);

// Saves the configuration (kravel::config::Config::save_config); when its file cannot be
// replaced, tells the user why in the menus' prompt. The configuration then holds the values
// its file keeps. Answers whether it was saved.
bool save_config_or_report(kravel::config::Config& config);

// What the settings ask of the renderer, installed by the renderer context when
// it is created (the graphics hand-over itself goes to the OS emulation).
class ConfigServices {
public:
    virtual ~ConfigServices() = default;
    // Whether the device asks for device-specific defaults (full screen, mouse
    // aiming at 50); without services the OS emulation's answer is used.
    virtual bool use_device_defaults() = 0;
    // kravelui::renderer::get_max_msaa_level: 0 none, 1 2x, 2 4x, 3 8x.
    virtual int get_max_msaa_level() = 0;
};
void set_config_services(ConfigServices* services);
ConfigServices* get_config_services();

// Installs the settings as the input layer's configuration (kravelinput::set_config_services):
// full-screen toggle, aiming sensitivities, dead zone and rumble strength. Before
// the general tab exists the input layer sees no options and the default dead zone.
void connect_input_layer();
// The object connect_input_layer installs.
kravelinput::ConfigServices& get_input_config_services();

// Forgets every configuration, tab, flag and the program identity; references
// handed out before become invalid. For tests, and a restart of the settings layer.
void reset_config_registry();

} // namespace kravelui::config
