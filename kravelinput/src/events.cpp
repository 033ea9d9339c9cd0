// The SDL event pump: routes keys, controller input, hot-plug, motion sensors,
// mouse motion, quit requests and dropped files.
#include "state.h"

#include "kravelinput/events.h"
#include "platform/cursor_lock.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kravelinput {

namespace {

// The mutex covers the file list only; the two flags are atomics, so they are read and written
// without taking it.
struct PumpState {
    std::mutex mutex;   // guards dropped_files
    std::vector<std::filesystem::path> dropped_files;
    std::atomic<bool> quit_requested{false};
    std::atomic<bool> game_start_seen{false};
};

PumpState& pump() {
    static PumpState p;
    return p;
}

// Events that meet a closed gate are dropped, not kept for later. The scan-ended flag holds until
// end_sdl_event_batch() clears it, so the events behind the one that ended a scan do not reach the
// UI in the same batch.
void forward_unless_gated(const SDL_Event& event) {
    if (is_input_capture_active() || has_binding_scan_ended()) {
        return;
    }
    if (UiServices* u = detail::ui()) {
        u->queue_event(event);
    }
}

void toggle_fullscreen() {
    if (ConfigServices* c = detail::config()) {
        c->toggle_fullscreen();
    }
}

// For these three inputs a scan takes no d-pad button and no axis; scan_button() and scan_axis()
// both ask here.
bool is_scan_menu_input(GameInput input) {
    return input == GameInput::TOGGLE_MENU || input == GameInput::ACCEPT_MENU || input == GameInput::APPLY_MENU;
}

// A button bound to TOGGLE_MENU in player 0's controller profile cancels a scan.
bool is_menu_toggle_button(int32_t button) {
    const int profile = get_player_input_profile(0, InputDevice::Controller);
    for (uint32_t slot = 0; slot < bindings_per_input; ++slot) {
        const InputField b = get_input_binding(profile, GameInput::TOGGLE_MENU, slot);
        if (b.input_type == InputType::ControllerButton && b.input_id == button) {
            return true;
        }
    }
    return false;
}

// Escape cancels whichever device the scan waits for, so it can never be bound through a scan.
// Other keys are ignored during a controller scan, which stays active.
void scan_key(const SDL_KeyboardEvent& key) {
    if (key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
        cancel_binding_scan();
    } else if (get_binding_scan_device() == InputDevice::Keyboard) {
        finish_binding_scan(key_binding(int32_t(key.keysym.scancode)));
    }
}

void scan_button(const SDL_ControllerButtonEvent& button) {
    const int32_t b = button.button;
    // This test comes before the binding is made, so a button already bound to TOGGLE_MENU cancels
    // the scan and is not assigned to the scanned input.
    if (is_menu_toggle_button(b)) {
        cancel_binding_scan();
        return;
    }
    // The range test relies on SDL numbering the four d-pad buttons consecutively, from UP to
    // RIGHT.
    if (is_scan_menu_input(get_binding_scan_input()) && b >= SDL_CONTROLLER_BUTTON_DPAD_UP &&
        b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
        return;
    }
    finish_binding_scan(button_binding(b));
}

void scan_axis(const SDL_ControllerAxisEvent& motion) {
    if (is_scan_menu_input(get_binding_scan_input())) {
        return;
    }
    // Maps the signed 16-bit value to -1.0 up to just under 1.0. A value of 16384 gives exactly
    // 0.5 and is still ignored; 16385 ends the scan.
    const float v = float(motion.value) / 32768.0f;
    if (v <= 0.5f && v >= -0.5f) {
        return;
    }
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    user.user.code = motion.axis;
    user.user.data1 = nullptr;
    user.user.data2 = nullptr;
    if (UiServices* u = detail::ui()) {
        // Queued directly, without the gate of forward_unless_gated(), and before the scan is
        // finished.
        u->queue_event(user);
    }
    // Values between the thresholds have already returned, so a false second argument means the
    // axis was pushed below -0.5.
    finish_binding_scan(axis_binding(int32_t(motion.axis), v > 0.5f));
}

} // namespace

// Takes a device index, which is not the instance ID that later events carry. Returns null both
// when the controller is already registered and when SDL cannot open it.
SDL_GameController* open_controller(int32_t device_index) {
    // The program's own device handling may have opened it on the joystick event already.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    // A negative ID is SDL's failure value; the lookup is skipped then and opening is still tried.
    if (id >= 0 && get_controller_from_instance_id(id) != nullptr) {
        return nullptr;
    }
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    std::printf("Controller added: %d\n", device_index);
    if (!controller) {
        return nullptr;
    }
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    const char* path = SDL_JoystickPath(joystick);
    std::printf("  Instance ID: %d\n", int(SDL_JoystickInstanceID(joystick)));
    std::printf("  Path: %s\n", path ? path : "");
    std::fflush(stdout);
    add_controller(controller);

    // Both sensors are required because the fusion in sensor_update() combines rotation with
    // acceleration.
    if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
        SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL)) {
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
    }

    const ControllerGUID guid = get_controller_guid(controller);
    // A controller whose GUID already has an entry keeps it; only an unknown one is parked or
    // given a profile below.
    if (find_controller_entry(guid) >= 0) {
        return controller;
    }
    if (is_single_player_mode()) {
        park_controller(guid);
    } else {
        set_controller_profile(guid, get_or_create_controller_profile(guid));
    }
    return controller;
}

namespace {

void sensor_update(const SDL_ControllerSensorEvent& sensor) {
    detail::Devices& d = detail::devices();
    if (sensor.sensor == SDL_SENSOR_ACCEL) {
        std::lock_guard lock(d.controller_mutex);
        ControllerState& state = d.states[sensor.which];
        // SDL reports metres per second squared; the division stores multiples of g. The value
        // waits here until the next gyro sample uses it.
        state.latest_accel = {sensor.data[0] / standard_gravity, sensor.data[1] / standard_gravity,
                              sensor.data[2] / standard_gravity};
        return;
    }
    if (sensor.sensor != SDL_SENSOR_GYRO) {
        return;
    }
    // The record is used only while controller_mutex is held.
    std::lock_guard lock(d.controller_mutex);
    ControllerState& state = d.states[sensor.which];
    if (!state.has_gyro_timestamp) {
        // Nothing to measure the first sample's time step against: it only starts the clock.
        state.has_gyro_timestamp = true;
        state.last_gyro_timestamp = sensor.timestamp;
        return;
    }
    // The subtraction is done in 32 unsigned bits, so it survives the millisecond counter
    // wrapping: from 0xFFFFFFF0 to 0x10 gives 32, or 0.032 seconds.
    float dt = float(uint32_t(sensor.timestamp - state.last_gyro_timestamp)) * 0.001f;
    // After a long gap between samples, the cap keeps one sample from being integrated over the
    // whole pause.
    dt = std::min(dt, max_gyro_step);
    state.last_gyro_timestamp = sensor.timestamp;

    const float gx = sensor.data[0] * radians_to_degrees;
    const float gy = sensor.data[1] * radians_to_degrees;
    const float gz = sensor.data[2] * radians_to_degrees;
    GyroFusion& fusion = state.fusion;
    update_gyro_fusion(fusion, gx, gy, gz, state.latest_accel.x, state.latest_accel.y, state.latest_accel.z, dt);

    const Vec3 c = fusion.gyro;
    const Vec3 g = fusion.motion.gravity;
    // Projects the rotation onto gravity in the y-z plane. The yaw size is the full y-z rotation,
    // limited to 1.41 times that projection, and its sign is opposite to u. With gravity (0, 1, 0)
    // and rotation y = 3, z = 4, u is 3, the length 5 is limited to 4.23, and yaw is -4.23.
    const float u = g.y * c.y + g.z * c.z;
    const float m = std::min(std::sqrt(c.y * c.y + c.z * c.z), std::fabs(u) * 1.41f);
    const float yaw = u > 0.0f ? -m : m;
    // Added, not assigned, so that several samples arriving before the delta is read all count.
    state.pending_gyro_delta[0] += c.x;
    state.pending_gyro_delta[1] += yaw;
}

} // namespace

// Returns true only for a quit request before the game has started. The event is not const because
// the drop cases free its string and clear the pointer.
bool handle_sdl_event(SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        // With a game running, closing the window only opens the prompt, and the pump goes on.
        if (detail::game_started()) {
            if (MenuServices* m = detail::menus()) {
                m->open_quit_game_prompt();
            }
            if (UiServices* u = detail::ui()) {
                u->activate_mouse_mode();
            }
        } else {
            if (RuntimeServices* r = detail::runtime()) {
                r->quit();
            }
            return true;
        }
        break;
    case SDL_KEYDOWN: {
        const SDL_KeyboardEvent& key = event.key;
        // Key repeats are of use only while input is withheld from the game; otherwise they stop
        // here.
        if (key.repeat && !is_game_input_withheld()) {
            break;
        }
        const int32_t sc = int32_t(key.keysym.scancode);
        // A repeat is not a new press, so it leaves the hold and key-down records alone.
        if (!key.repeat) {
            release_key_hold(sc);
            note_key_down(sc);
        }
        const bool alt_enter = is_alt_enter(sc, key.keysym.mod);
        if (sc == SDL_SCANCODE_F11 || alt_enter) {
            toggle_fullscreen();
        }
        if (is_binding_scan_active()) {
            // Alt+Enter still reaches an active scan; outside one it is kept from the UI, while
            // F11 is forwarded after toggling.
            scan_key(key);
        } else if (!alt_enter) {
            forward_unless_gated(event);
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
        // A press anywhere ends a scan: one waiting for a controller that is not there would
        // otherwise hold every input of the menus until Escape.
        if (is_binding_scan_active()) {
            cancel_binding_scan();
        } else {
            forward_unless_gated(event);
        }
        break;
    case SDL_MOUSEMOTION:
        if (!is_game_input_withheld()) {
            add_mouse_delta(float(event.motion.xrel), float(event.motion.yrel));
        }
        forward_unless_gated(event);
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (is_binding_scan_active() && binding_scan_accepts_controller(event.caxis.which)) {
            scan_axis(event.caxis);
        } else {
            forward_unless_gated(event);
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        if (is_binding_scan_active() && binding_scan_accepts_controller(event.cbutton.which)) {
            scan_button(event.cbutton);
        } else {
            forward_unless_gated(event);
        }
        break;
    case SDL_CONTROLLERBUTTONUP:
        // Releases skip the gate, so a button whose press was queued before the gate closed does
        // not appear stuck to the UI.
        if (UiServices* u = detail::ui()) {
            u->queue_event(event);
        }
        break;
    case SDL_CONTROLLERDEVICEADDED:
        open_controller(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        std::printf("Controller removed: %d\n", int(event.cdevice.which));
        std::fflush(stdout);
        // Here SDL passes the instance ID, whereas the added event above passes a device index.
        remove_controller(event.cdevice.which);
        break;
    case SDL_CONTROLLERSENSORUPDATE:
        sensor_update(event.csensor);
        break;
    case SDL_DROPBEGIN: {
        std::lock_guard lock(pump().mutex);
        pump().dropped_files.clear();
        break;
    }
    case SDL_DROPFILE:
        if (event.drop.file) {
            {
                std::lock_guard lock(pump().mutex);
                // SDL delivers UTF-8; going through char8_t makes the path decode it as such on
                // any platform.
                pump().dropped_files.emplace_back(std::u8string(reinterpret_cast<const char8_t*>(event.drop.file)));
            }
            SDL_free(event.drop.file);
            // handle_player_assignment_event() still receives this event, so it must not find a
            // freed pointer.
            event.drop.file = nullptr;
        }
        break;
    case SDL_DROPTEXT:
        // Dropped text is not used; SDL hands over the string.
        SDL_free(event.drop.file);
        event.drop.file = nullptr;
        forward_unless_gated(event);
        break;
    case SDL_DROPCOMPLETE: {
        std::vector<std::filesystem::path> files;
        {
            std::lock_guard lock(pump().mutex);
            // Copied so that the lock is released before drop_files() runs. The list itself stays
            // until the next drop begins or reset_events() is called.
            files = pump().dropped_files;
        }
        if (MenuServices* m = detail::menus()) {
            m->drop_files(files);
        }
        break;
    }
    default:
        forward_unless_gated(event);
        break;
    }
    handle_player_assignment_event(event);
    return false;
}

void update_mouse_mode() {
    bool relative = false;
    ConfigServices* c = detail::config();
    // A sensitivity of zero leaves the mouse unlocked even while the game runs.
    if (c && c->has_mouse_sensitivity_option() && c->get_mouse_sensitivity() != 0.0 && !is_game_input_withheld()) {
        relative = detail::game_started();
    }
    UiServices* u = detail::ui();
    const bool mouse_mode = u && u->is_mouse_active();
    std::lock_guard<std::mutex> lock(platform::cursor_mutex());
    // The cursor shows only when the mouse is not captured and the UI is in mouse mode.
    SDL_ShowCursor(!relative && mouse_mode ? SDL_ENABLE : SDL_DISABLE);
    SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
}

// Has to run after the last event of a batch: clearing the scan-ended flag earlier would reopen
// the gate for events that follow the scan.
void end_sdl_event_batch() {
    clear_binding_scan_ended();
    PumpState& p = pump();
    // Fires on the first batch that ends with the game started, and not again until
    // reset_events().
    if (!p.game_start_seen.load() && detail::game_started()) {
        p.game_start_seen.store(true);
        if (MenuServices* m = detail::menus()) {
            m->refresh_mod_menu_for_running_game();
        }
    }
}

void poll_sdl_events() {
    PumpState& p = pump();
    SDL_Event event;
    // The flag is tested first, so after a quit request no further event is taken from SDL's
    // queue, in this call or later ones, until reset_events().
    while (!p.quit_requested.load() && SDL_PollEvent(&event)) {
        p.quit_requested.store(handle_sdl_event(event));
        update_mouse_mode();
    }
    end_sdl_event_batch();
}

bool is_quit_requested() { return pump().quit_requested.load(); }

namespace detail {
void reset_events() {
    PumpState& p = pump();
    {
        std::lock_guard lock(p.mutex);
        p.dropped_files.clear();
    }
    p.quit_requested.store(false);
    p.game_start_seen.store(false);
}
} // namespace detail

} // namespace kravelinput
