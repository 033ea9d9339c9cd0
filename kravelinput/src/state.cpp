/*
 * Owns the library's shared state and the pointers to its neighbour services, and can return that
 * state to its starting values. Tables and devices are created on first use and live until the
 * process ends, with access ordered by their mutexes and atomics. Service pointers are read afresh
 * on each query, so one may be installed or removed at run time, and queries fall back to a
 * default or to osemu while it is null. A reset leaves the installed services in place.
 */
#include "state.h"

#include "kravelinput/kravelinput.h"

#include "osemu/callbacks.h"
#include "osemu/time.h"

#include <stdexcept>

namespace kravelinput {

namespace detail {

namespace {
std::atomic<ConfigServices*> g_config{nullptr};
std::atomic<UiServices*> g_ui{nullptr};
std::atomic<MenuServices*> g_menus{nullptr};
std::atomic<RuntimeServices*> g_runtime{nullptr};
} // namespace

std::mutex& tables_mutex() {
    static std::mutex m;
    return m;
}

Tables& tables() {
    static Tables t;
    return t;
}

Devices& devices() {
    static Devices d;
    return d;
}

ConfigServices* config() { return g_config.load(std::memory_order_acquire); }
UiServices* ui() { return g_ui.load(std::memory_order_acquire); }
MenuServices* menus() { return g_menus.load(std::memory_order_acquire); }
RuntimeServices* runtime() { return g_runtime.load(std::memory_order_acquire); }

uint64_t now_ns() {
    // The pointer is loaded once and then reused, so a concurrent change to null can't slip in
    // between the test and the call.
    if (RuntimeServices* r = runtime()) {
        return r->time_since_start();
    }
    return uint64_t(osemu::time_since_start());
}

double joystick_deadzone_percent() {
    ConfigServices* c = config();
    return c ? c->get_joystick_deadzone() : default_joystick_deadzone;
}

double gyro_sensitivity_percent() {
    ConfigServices* c = config();
    return c ? c->get_gyro_sensitivity() : default_sensitivity;
}

double mouse_sensitivity_percent() {
    ConfigServices* c = config();
    // The configured value counts only if the service also offers the option; otherwise the
    // default applies.
    return c && c->has_mouse_sensitivity_option() ? c->get_mouse_sensitivity() : default_sensitivity;
}

bool game_started() {
    RuntimeServices* r = runtime();
    return r ? r->is_game_started() : osemu::game_started();
}

} // namespace detail

void check_game_input(uint32_t input) {
    if (input >= game_input_count) {
        throw std::out_of_range("invalid array<T, N> subscript");
    }
}

uint16_t n64_button_mask(GameInput input) {
    // Indexed by GameInput value, so the rows must keep the enum's order: index 4 gives 0x8000 for
    // A. Stick and menu inputs have no button bit and give 0, as does an out-of-range input, which
    // doesn't throw here.
    static constexpr uint16_t masks[game_input_count] = {
        0, 0, 0, 0,                     // stick
        0x8000, 0x4000, 0x2000,         // A B Z
        0x0020, 0x0010, 0x1000,         // L R START
        0x0008, 0x0004, 0x0002, 0x0001, // C up down left right
        0x0800, 0x0400, 0x0200, 0x0100, // D-pad up down left right
        0, 0, 0, 0, 0, 0,               // menu inputs
    };
    uint32_t i = uint32_t(input);
    return i < game_input_count ? masks[i] : 0;
}

// The release store pairs with the acquire load in the getter, so a thread that sees the pointer
// also sees the object as it was set up before installation.
void set_config_services(ConfigServices* services) { detail::g_config.store(services, std::memory_order_release); }
void set_ui_services(UiServices* services) { detail::g_ui.store(services, std::memory_order_release); }
void set_menu_services(MenuServices* services) { detail::g_menus.store(services, std::memory_order_release); }
void set_runtime_services(RuntimeServices* services) { detail::g_runtime.store(services, std::memory_order_release); }

void reset_input_state() {
    // Comes before the tables are replaced, since that drops the profiles and the config path.
    flush_input_config();
    remove_all_controllers();
    {
        std::lock_guard lock(detail::tables_mutex());
        // Invalidates every profile index and every pointer into the old table.
        detail::tables() = detail::Tables{};
    }
    detail::Devices& d = detail::devices();
    {
        std::lock_guard lock(d.controller_mutex);
        d.states.clear();
        d.controllers.clear();
    }
    {
        std::lock_guard lock(d.delta_mutex);
        d.mouse_delta[0] = d.mouse_delta[1] = 0.0f;
        d.pending_mouse_delta[0] = d.pending_mouse_delta[1] = 0.0f;
    }
    d.keyboard_captured.store(false);
    for (auto& held : d.keys_held_back) {
        held.store(false);
    }
    for (auto& pressed : d.keys_pressed_since_read) {
        pressed.store(false);
    }
    for (auto& pressed : d.keys_pressed_for_read) {
        pressed.store(false);
    }
    for (auto& held : d.keys_held_by_system) {
        held.store(false);
    }
    d.keyboard_state.store(nullptr);
    d.keyboard_key_count.store(0);
    d.keyboard_modifiers.store(0);
    {
        // rumble_mutex precedes the table and controller locks in the lock order, so those scopes
        // must have closed by now.
        std::lock_guard lock(d.rumble_mutex);
        d.rumble_levels.fill(0.0f);
        for (auto& a : d.rumble_active) {
            a.store(false);
        }
    }
    d.right_stick_suppressed.store(false);
    detail::reset_mappings();
    detail::reset_names();
    detail::reset_events();
}

} // namespace kravelinput
