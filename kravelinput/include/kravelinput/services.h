// What the input library needs of its neighbours: the configuration, the UI core,
// the menus and the runtime. Each is reached through one installed object; with
// none installed the library behaves as if that neighbour does not exist yet
// (no options, no UI capturing input, no menus, the runtime as the OS emulation sees it).
#pragma once

#include <SDL2/SDL_events.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kravelinput {

// The general and graphics options that scale or shape input.
class ConfigServices {
public:
    virtual ~ConfigServices() = default;
    // Flips the pending fullscreen option, commits it and applies the graphics settings.
    virtual void toggle_fullscreen() = 0;
    virtual bool has_mouse_sensitivity_option() = 0;
    virtual double get_mouse_sensitivity() = 0;   // percent
    virtual double get_gyro_sensitivity() = 0;    // percent
    virtual double get_joystick_deadzone() = 0;   // percent, 0..100
    virtual bool has_rumble_strength_option() = 0;
    virtual double get_rumble_strength() = 0;     // percent, 0..100
};

// The UI framework core.
class UiServices {
public:
    virtual ~UiServices() = default;
    // Copies the event into the UI's event queue, drained on its next frame.
    virtual void queue_event(const SDL_Event& event) = 0;
    // A shown UI context captures input: game input is withheld meanwhile.
    virtual bool is_context_capturing_input() = 0;
    virtual bool is_mouse_active() = 0;
    virtual void activate_mouse_mode() = 0;
};

// The menus.
class MenuServices {
public:
    virtual ~MenuServices() = default;
    virtual void open_quit_game_prompt() = 0;
    // Installs the dropped files as mods.
    virtual void drop_files(const std::vector<std::filesystem::path>& files) = 0;
    virtual void refresh_mod_menu_for_running_game() = 0;
    virtual void close_assign_players_modal() = 0;
    // Asks the controls page (when it exists) to rebuild its players and bindings.
    virtual void queue_controls_page_update() = 0;
};

// The runtime core and the OS emulation.
class RuntimeServices {
public:
    virtual ~RuntimeServices() = default;
    virtual bool is_game_started() = 0;   // without this service: the OS emulation's view
    virtual void quit() = 0;
    // Nanoseconds since the runtime started (without this service: the OS emulation's clock).
    virtual uint64_t time_since_start() = 0;
};

// Installs a neighbour (not owned; null uninstalls). Install before input is used
// from several threads.
void set_config_services(ConfigServices* services);
void set_ui_services(UiServices* services);
void set_menu_services(MenuServices* services);
void set_runtime_services(RuntimeServices* services);

// Values used while no configuration is installed.
inline constexpr double default_joystick_deadzone = 5.0;
inline constexpr double default_sensitivity = 100.0;

} // namespace kravelinput
