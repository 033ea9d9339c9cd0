// Connected controllers, keyboard snapshot, aim deltas, rumble and the N64
// controller state built from the players' profiles.
#include "state.h"

#include <SDL2/SDL_joystick.h>
#include <SDL2/SDL_keyboard.h>

#include <algorithm>
#include <cmath>

namespace kravelinput {

using detail::Devices;
using detail::Tables;

namespace {

// Collects SDL input and turns it into N64 buttons and a stick position. Event handlers add key
// taps and aim movement to pending values, poll_devices moves these into the values of one read,
// and get_n64_input evaluates the player's bindings against them. In single-player mode all
// connected controllers act for the player; otherwise the player's committed slot names one.
// Controller records and SDL handles are guarded by controller_mutex, and tables_mutex is released
// before that lock is taken.
constexpr uint32_t alt_modifiers = KMOD_LALT | KMOD_RALT;   // 0x0300
constexpr int32_t return_scancode = SDL_SCANCODE_RETURN;

// A controller is usable while it is registered (with controller_mutex held).
bool is_registered_locked(const Devices& d, SDL_GameController* controller) {
    if (!controller) {
        return false;
    }
    // Compares pointers without using the handle, so a slot's pointer may be passed in even after
    // its controller was closed.
    for (const auto& [id, state] : d.states) {
        if (state.controller == controller) {
            return true;
        }
    }
    return false;
}

int32_t instance_id_of(SDL_GameController* controller) {
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    return joystick ? SDL_JoystickInstanceID(joystick) : -1;
}

// A copy taken under tables_mutex, so that callers can drop that lock before taking
// controller_mutex. In single-player mode the pointer stays null and callers go through the
// controller list instead.
struct PlayerView {
    bool single_player = false;
    SDL_GameController* controller = nullptr;   // the committed slot's controller
};

PlayerView view_player(int player) {
    std::lock_guard lock(detail::tables_mutex());
    const Tables& t = detail::tables();
    PlayerView v;
    v.single_player = t.single_player_mode;
    if (!v.single_player) {
        v.controller = detail::slot_locked(t, player, false).controller;
    }
    return v;
}

// Down now (in SDL's state or held by the window system), or pressed since the read before this
// one: a tap released before the read is not lost.
bool key_down_or_tapped(const Devices& d, const uint8_t* keys, int32_t scancode) {
    // The caller must have checked scancode against SDL's key count, as this array is indexed
    // without a test.
    if (keys[scancode]) {
        return true;
    }
    if (size_t(scancode) >= d.keys_pressed_for_read.size()) {
        return false;
    }
    return d.keys_held_by_system[size_t(scancode)].load(std::memory_order_relaxed) ||
           d.keys_pressed_for_read[size_t(scancode)].load(std::memory_order_relaxed);
}

bool key_pressed(int32_t scancode) {
    Devices& d = detail::devices();
    // Pairs with the release store in poll_devices: once the pointer is seen, the key count and
    // modifiers stored before it are visible too. It is null before the first poll, and then every
    // key reads as up.
    const uint8_t* keys = d.keyboard_state.load(std::memory_order_acquire);
    if (!keys || scancode < 0 || scancode >= d.keyboard_key_count.load(std::memory_order_relaxed)) {
        return false;
    }
    // A key also stays blocked after a capture ends, until release_key_hold is called for it, so a
    // key pressed for the capture does not reach the game.
    if (d.keyboard_captured.load() ||
        (size_t(scancode) < d.keys_held_back.size() && d.keys_held_back[size_t(scancode)].load())) {
        return false;
    }
    if (!key_down_or_tapped(d, keys, scancode)) {
        return false;
    }
    // Return together with either Alt key is kept from the game, the same combination that
    // is_alt_enter recognises.
    return !(scancode == return_scancode && (d.keyboard_modifiers.load(std::memory_order_relaxed) & alt_modifiers));
}

// The id holds axis + 1 with the direction as its sign, so -2 means axis 1 in the negative
// direction. A raw value of -16384 becomes -0.5, is flipped to 0.5 and returned, while id 2 would
// give 0 for the same position. The caller holds controller_mutex and passes a nonzero id.
float axis_value(SDL_GameController* controller, int32_t id, bool honour_suppression) {
    const int32_t a = id < 0 ? -id : id;
    const int axis = a - 1;
    float v = float(SDL_GameControllerGetAxis(controller, SDL_GameControllerAxis(axis))) / 32768.0f;
    if (id < 0) {
        v = -v;
    }
    // Suppression zeroes only the two right stick axes, and only for callers that ask for it.
    if (honour_suppression && detail::devices().right_stick_suppressed.load() &&
        (axis == SDL_CONTROLLER_AXIS_RIGHTX || axis == SDL_CONTROLLER_AXIS_RIGHTY)) {
        v = 0.0f;
    }
    return std::clamp(v, 0.0f, 1.0f);
}

// Each direction yields 0 to 1, so the difference lies in -1 to 1, and two opposite directions
// held fully cancel to 0.
float stick_difference(int player, const ProfileBindings& bindings, GameInput positive, GameInput negative) {
    const auto& p = bindings[size_t(positive)];
    const auto& n = bindings[size_t(negative)];
    return get_bindings_analog(player, p.data(), p.size()) - get_bindings_analog(player, n.data(), n.size());
}

} // namespace

void poll_devices() {
    Devices& d = detail::devices();
    int count = 0;
    // SDL owns this array and keeps updating it, so only the pointer is stored and it must not be
    // freed.
    const uint8_t* keys = SDL_GetKeyboardState(&count);
    d.keyboard_key_count.store(count, std::memory_order_relaxed);
    d.keyboard_modifiers.store(uint32_t(SDL_GetModState()), std::memory_order_relaxed);
    // Stored last with release order, so that a reader who sees the pointer also sees the count
    // and modifiers above.
    d.keyboard_state.store(keys, std::memory_order_release);
    // The key-downs since the last read are this read's; later ones wait for the next.
    for (size_t i = 0; i < d.keys_pressed_for_read.size(); ++i) {
        // The exchange reads and clears in one step. With a separate load and store, a key-down
        // arriving between the two would be lost.
        d.keys_pressed_for_read[i].store(d.keys_pressed_since_read[i].exchange(false, std::memory_order_relaxed),
                                         std::memory_order_relaxed);
    }
    {
        // Records and their gyro deltas live under controller_mutex.
        std::lock_guard lock(d.controller_mutex);
        // Rebuilt on each poll, so a new controller counts in single-player mode from the next
        // poll on. Records without a controller are left out.
        d.controllers.clear();
        for (auto& [id, state] : d.states) {
            if (state.controller) {
                d.controllers.push_back(state.controller);
            }
            // The movement gathered since the last poll becomes this read's value and stays until
            // the next poll, so several readers get the same delta.
            state.gyro_delta[0] = state.pending_gyro_delta[0];
            state.gyro_delta[1] = state.pending_gyro_delta[1];
            state.pending_gyro_delta[0] = state.pending_gyro_delta[1] = 0.0f;
        }
    }
    std::lock_guard lock(d.delta_mutex);
    d.mouse_delta[0] = d.pending_mouse_delta[0];
    d.mouse_delta[1] = d.pending_mouse_delta[1];
    d.pending_mouse_delta[0] = d.pending_mouse_delta[1] = 0.0f;
}

bool get_input_digital(int player, InputField binding) {
    switch (binding.input_type) {
    case InputType::Keyboard: return key_pressed(binding.input_id);
    case InputType::ControllerButton:
        return binding.input_id >= 0 && get_controller_button(player, uint32_t(binding.input_id));
    // An axis counts as pressed from half deflection: a raw value of 16384 gives exactly 0.5 and
    // is pressed, 16383 is not.
    case InputType::ControllerAxis: return get_controller_axis(player, binding.input_id, true) >= 0.5f;
    default: return false;
    }
}

float get_input_analog(int player, InputField binding) {
    switch (binding.input_type) {
    case InputType::Keyboard: return key_pressed(binding.input_id) ? 1.0f : 0.0f;
    case InputType::ControllerButton:
        // The sign test comes first, because a negative id converted to unsigned would become a
        // large button number.
        return binding.input_id >= 0 && get_controller_button(player, uint32_t(binding.input_id)) ? 1.0f : 0.0f;
    case InputType::ControllerAxis: return get_controller_axis(player, binding.input_id, true);
    default: return 0.0f;
    }
}

bool get_bindings_digital(int player, const InputField* bindings, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (get_input_digital(player, bindings[i])) {
            return true;
        }
    }
    return false;
}

float get_bindings_analog(int player, const InputField* bindings, size_t count) {
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        sum += get_input_analog(player, bindings[i]);
    }
    // The slots add up but never exceed full deflection: 0.7 and 0.6 give 1.0.
    return std::clamp(sum, 0.0f, 1.0f);
}

bool get_controller_button(int player, uint32_t button) {
    if (button > 20) {
        return false;
    }
    // Taken before controller_mutex, since view_player locks tables_mutex itself.
    PlayerView v = view_player(player);
    Devices& d = detail::devices();
    std::lock_guard lock(d.controller_mutex);
    if (v.single_player) {
        for (SDL_GameController* c : d.controllers) {
            if (SDL_GameControllerGetButton(c, SDL_GameControllerButton(button))) {
                return true;
            }
        }
        return false;
    }
    // Checked under the same lock as the read below. remove_controller erases the record under
    // this lock before closing the handle, so a registered controller is still open here.
    if (!is_registered_locked(d, v.controller)) {
        return false;
    }
    return SDL_GameControllerGetButton(v.controller, SDL_GameControllerButton(button)) != 0;
}

float get_controller_axis(int player, int32_t axis_id, bool honour_suppression) {
    const int32_t a = axis_id < 0 ? -axis_id : axis_id;
    // Zero names no axis, because ids start at 1. Accepted ids are 1 to 6 in either direction,
    // which are SDL axes 0 to 5.
    if (a == 0 || a > 6) {
        return 0.0f;
    }
    PlayerView v = view_player(player);
    Devices& d = detail::devices();
    std::lock_guard lock(d.controller_mutex);
    if (v.single_player) {
        float best = 0.0f;
        for (SDL_GameController* c : d.controllers) {
            // The strongest controller wins instead of a sum: 0.3 and 0.6 give 0.6.
            best = std::max(best, axis_value(c, axis_id, honour_suppression));
        }
        return best;
    }
    if (!is_registered_locked(d, v.controller)) {
        return 0.0f;
    }
    return axis_value(v.controller, axis_id, honour_suppression);
}

void apply_stick_deadzone(float x, float y, float& out_x, float& out_y) {
    const float dz = float(detail::joystick_deadzone_percent() / 100.0);
    const auto apply = [dz](float c) {
        if (std::fabs(c) <= dz) {
            return 0.0f;
        }
        return c > 0.0f ? (c - dz) / (1.0f - dz) : (c + dz) / (1.0f - dz);
    };
    out_x = apply(x);
    out_y = apply(y);
}

void get_right_stick(int player, float& x, float& y) {
    // Each axis is put together from its two one-sided reads. Suppression is not honoured, so this
    // still reports the stick while bindings see it as centred.
    const float rx = get_controller_axis(player, SDL_CONTROLLER_AXIS_RIGHTX + 1, false) -
                     get_controller_axis(player, -(SDL_CONTROLLER_AXIS_RIGHTX + 1), false);
    const float ry = get_controller_axis(player, SDL_CONTROLLER_AXIS_RIGHTY + 1, false) -
                     get_controller_axis(player, -(SDL_CONTROLLER_AXIS_RIGHTY + 1), false);
    apply_stick_deadzone(rx, ry, x, y);
}

void set_right_stick_suppressed(bool suppressed) { detail::devices().right_stick_suppressed.exchange(suppressed); }

void get_gyro_delta(int player, float& x, float& y) {
    // Turns a percentage into a factor: 150 gives 1.5.
    const float s = float(detail::gyro_sensitivity_percent() / 100.0);
    PlayerView v = view_player(player);
    Devices& d = detail::devices();
    float sx = 0.0f, sy = 0.0f;
    {
        std::lock_guard lock(d.controller_mutex);
        if (v.single_player) {
            // In single-player mode the movement of all controllers is added up.
            for (const auto& [id, state] : d.states) {
                sx += state.gyro_delta[0];
                sy += state.gyro_delta[1];
            }
        } else if (is_registered_locked(d, v.controller)) {
            // Asks SDL for the id only after the registration check, as the handle might otherwise
            // be closed already.
            auto it = d.states.find(instance_id_of(v.controller));
            if (it != d.states.end()) {
                sx = it->second.gyro_delta[0];
                sy = it->second.gyro_delta[1];
            }
        }
    }
    x = sx * s;
    y = sy * s;
}

// Reading does not consume the movement, which stays the same until the next poll. A delta of 10
// at 50 percent gives 5.
void get_mouse_delta(float& x, float& y) {
    const double sensitivity = detail::mouse_sensitivity_percent();
    Devices& d = detail::devices();
    std::lock_guard lock(d.delta_mutex);
    x = float(d.mouse_delta[0] * sensitivity / 100.0);
    y = float(d.mouse_delta[1] * sensitivity / 100.0);
}

void add_gyro_delta(int32_t instance_id, float dx, float dy) {
    Devices& d = detail::devices();
    std::lock_guard lock(d.controller_mutex);
    auto it = d.states.find(instance_id);
    if (it == d.states.end()) {
        return;   // only registered records collect aim movement
    }
    it->second.pending_gyro_delta[0] += dx;
    it->second.pending_gyro_delta[1] += dy;
}

// Several motion events between two polls add up: 3 and then 4 give a delta of 7 at the next poll.
void add_mouse_delta(float dx, float dy) {
    Devices& d = detail::devices();
    std::lock_guard lock(d.delta_mutex);
    d.pending_mouse_delta[0] += dx;
    d.pending_mouse_delta[1] += dy;
}

// Takes over the caller's open reference and closes it again if it is not needed. The caller must
// not close the controller itself.
void add_controller(SDL_GameController* controller) {
    if (!controller) {
        return;
    }
    const int32_t id = instance_id_of(controller);
    Devices& d = detail::devices();
    {
        std::lock_guard lock(d.controller_mutex);
        // Finds the record or creates an empty one.
        ControllerState& state = d.states[id];
        if (state.controller == controller) {
            // Opened again for a device that is already registered: drop the extra reference.
            SDL_GameControllerClose(controller);
            return;
        }
        // The id now belongs to a different handle, so the reference held for the old one is given
        // up.
        if (state.controller) {
            SDL_GameControllerClose(state.controller);
        }
        state.controller = controller;
    }
    detail::reattach_controller_slots(controller, get_controller_guid(controller));
}

void remove_controller(int32_t instance_id) {
    Devices& d = detail::devices();
    SDL_GameController* controller = nullptr;
    {
        std::lock_guard lock(d.controller_mutex);
        auto it = d.states.find(instance_id);
        if (it == d.states.end()) {
            return;
        }
        controller = it->second.controller;
        d.states.erase(it);
        // Must happen together with erasing the record, because single-player readers use the
        // handles in this list without checking registration.
        d.controllers.erase(std::remove(d.controllers.begin(), d.controllers.end(), controller), d.controllers.end());
    }
    if (controller) {
        // Readers check registration under controller_mutex, so nobody uses it now.
        detail::release_controller_slots(controller);
        SDL_GameControllerClose(controller);
    }
}

void remove_all_controllers() {
    // Ids are collected first, because remove_controller takes controller_mutex itself and erases
    // from the map being walked.
    std::vector<int32_t> ids;
    {
        Devices& d = detail::devices();
        std::lock_guard lock(d.controller_mutex);
        for (const auto& [id, state] : d.states) {
            ids.push_back(id);
        }
    }
    for (int32_t id : ids) {
        remove_controller(id);
    }
}

size_t get_registered_controller_count() {
    Devices& d = detail::devices();
    std::lock_guard lock(d.controller_mutex);
    size_t n = 0;
    for (const auto& [id, state] : d.states) {
        // A record may exist without a controller; it adds 0.
        n += state.controller != nullptr;
    }
    return n;
}

std::vector<int32_t> remove_detached_controllers() {
    std::vector<int32_t> gone;
    {
        Devices& d = detail::devices();
        std::lock_guard lock(d.controller_mutex);
        for (const auto& [id, state] : d.states) {
            // Only collects the ids here; the removal follows once the lock is released, and the
            // caller gets the list of what was removed.
            if (state.controller && !SDL_GameControllerGetAttached(state.controller)) {
                gone.push_back(id);
            }
        }
    }
    for (int32_t id : gone) {
        remove_controller(id);
    }
    return gone;
}

ControllerState get_controller_state(int32_t instance_id) {
    Devices& d = detail::devices();
    std::lock_guard lock(d.controller_mutex);
    // Returns a copy. An unknown id gets a new record without a controller, which is why the loops
    // over the records test the pointer.
    return d.states[instance_id];
}

// The registry keeps ownership: the caller must not close the handle, which lasts only until
// remove_controller is called for it.
SDL_GameController* get_controller_from_instance_id(int32_t instance_id) {
    Devices& d = detail::devices();
    std::lock_guard lock(d.controller_mutex);
    auto it = d.states.find(instance_id);
    return it == d.states.end() ? nullptr : it->second.controller;
}

// Only records the wish; the motors follow at the next update_rumble.
void set_player_rumble(int player, bool active) {
    if (player < 0 || player >= max_players) {
        return;
    }
    detail::devices().rumble_active[size_t(player)].store(active, std::memory_order_relaxed);
}

float get_player_rumble_level(int player) {
    if (player < 0 || player >= max_players) {
        return 0.0f;
    }
    Devices& d = detail::devices();
    std::lock_guard lock(d.rumble_mutex);
    return d.rumble_levels[size_t(player)];
}

void update_rumble() {
    ConfigServices* c = detail::config();
    if (!c || !c->has_rumble_strength_option()) {
        return;
    }
    const double strength = c->get_rumble_strength();
    bool single;
    uint64_t n;
    {
        std::lock_guard lock(detail::tables_mutex());
        const Tables& t = detail::tables();
        single = t.single_player_mode;
        // Limited to max_players because the count is used to index the rumble arrays.
        n = single ? 1 : std::min<uint64_t>(t.committed.count, uint64_t(max_players));
    }
    if (n == 0) {
        return;
    }
    Devices& d = detail::devices();
    std::lock_guard rumble_lock(d.rumble_mutex);
    for (uint64_t i = 0; i < n; ++i) {
        float level = d.rumble_levels[i];
        if (d.rumble_active[i].load(std::memory_order_relaxed)) {
            // Levels change per call, not per unit of time. From 0 the sixth active call reaches
            // 1.0, since 6 * 0.17 is capped. When inactive, 1.0 falls to 0.91 and then about
            // 0.827, and the constant 0.01 lets it arrive at 0 instead of only nearing it.
            level = std::min(level + 0.17f, 1.0f);
        } else {
            level = std::max(level * 0.92f - 0.01f, 0.0f);
        }
        d.rumble_levels[i] = level;
        // A smooth curve that keeps 0, 0.5 and 1 in place but weakens low levels: 0.17 becomes
        // about 0.077.
        const float shaped = (3.0f - 2.0f * level) * level * level;
        const double amplitude = strength * 65535.0 / 100.0;
        // Clamped before the cast because a value outside 16 bits cannot be converted. Strength 50
        // at full level gives 32767.5, sent as 32767.
        const double motor_value = std::clamp(amplitude * double(shaped), 0.0, 65535.0);
        const Uint16 motor = Uint16(motor_value);

        SDL_GameController* slot_controller = nullptr;
        if (!single) {
            // Looked up before controller_mutex is taken, as it locks tables_mutex.
            slot_controller = view_player(int(i)).controller;
        }
        std::lock_guard lock(d.controller_mutex);
        const auto rumble = [&](SDL_GameController* controller) {
            ControllerState& state = d.states[instance_id_of(controller)];
            // After one failure the controller is not tried again while its record lasts; removing
            // and adding it starts afresh.
            if (state.rumble_failed) {
                return;
            }
            // Sent on each update, also with 0, which stops the motor. Each call replaces the
            // previous rumble, so the duration limits how long it lasts once updates cease.
            if (SDL_JoystickRumble(SDL_GameControllerGetJoystick(controller), 0, motor, rumble_duration_ms) != 0) {
                state.rumble_failed = true;
            }
        };
        if (single) {
            for (SDL_GameController* controller : d.controllers) {
                rumble(controller);
            }
        } else if (is_registered_locked(d, slot_controller)) {
            rumble(slot_controller);
        }
    }
}

// The mark lasts until the next poll_devices, which makes it part of that read. Several presses in
// between count as one.
void note_key_down(int32_t scancode) {
    Devices& d = detail::devices();
    // A key the menus take is none of the game's.
    if (scancode >= 0 && size_t(scancode) < d.keys_pressed_since_read.size() && !is_game_input_withheld()) {
        d.keys_pressed_since_read[size_t(scancode)].store(true, std::memory_order_relaxed);
    }
}

// Unlike a tap, this state is not cleared by polling; it lasts until it is set to false or all
// keys are cleared.
void set_key_held_by_system(int32_t scancode, bool held) {
    Devices& d = detail::devices();
    if (scancode >= 0 && size_t(scancode) < d.keys_held_by_system.size()) {
        d.keys_held_by_system[size_t(scancode)].store(held, std::memory_order_relaxed);
    }
}

bool is_key_held_by_system(int32_t scancode) {
    const Devices& d = detail::devices();
    return scancode >= 0 && size_t(scancode) < d.keys_held_by_system.size() &&
           d.keys_held_by_system[size_t(scancode)].load(std::memory_order_relaxed);
}

void clear_keys_held_by_system() {
    for (auto& held : detail::devices().keys_held_by_system) {
        held.store(false, std::memory_order_relaxed);
    }
}

void set_keyboard_captured(bool captured) {
    Devices& d = detail::devices();
    // Keeps release_key_hold from freeing a key between the two steps, which would leave that key
    // unblocked by the new capture.
    std::lock_guard lock(d.capture_mutex);
    d.keyboard_captured.store(captured);
    if (captured) {
        // Blocks every key, not only those now down. Ending the capture does not lift this; each
        // key needs its own release_key_hold.
        for (auto& held : d.keys_held_back) {
            held.store(true);
        }
    }
}

bool is_keyboard_captured() { return detail::devices().keyboard_captured.load(); }

void release_key_hold(int32_t scancode) {
    Devices& d = detail::devices();
    if (scancode < 0 || size_t(scancode) >= d.keys_held_back.size()) {
        return;
    }
    std::lock_guard lock(d.capture_mutex);
    // During a capture the hold stays, so a key released in that time remains blocked.
    if (!d.keyboard_captured.load()) {
        d.keys_held_back[size_t(scancode)].store(false);
    }
}

// Uses the modifiers passed in, not those stored by the last poll.
bool is_alt_enter(int32_t scancode, uint32_t modifiers) {
    return scancode == return_scancode && (modifiers & alt_modifiers) != 0;
}

bool is_game_input_withheld() {
    UiServices* u = detail::ui();
    // Without an installed UI nothing is withheld.
    return u && u->is_context_capturing_input();
}

bool is_input_capture_active() { return is_waiting_for_players() || is_binding_scan_active(); }

bool get_n64_input(uint32_t player, uint16_t& buttons, float& x, float& y) {
    // While the UI captures input the game gets a neutral controller, and the result is still
    // true.
    if (is_game_input_withheld()) {
        buttons = 0;
        x = 0.0f;
        y = 0.0f;
        return true;
    }
    // Copy the two profiles' bindings; evaluation then runs without the table lock.
    ProfileBindings controller_bindings{};
    ProfileBindings keyboard_bindings{};
    bool has_controller = false, has_keyboard = false;
    {
        std::lock_guard lock(detail::tables_mutex());
        Tables& t = detail::tables();
        // Limited while still unsigned, so a huge player number cannot turn negative in the
        // conversion to int.
        const int p = int(std::min<uint32_t>(player, uint32_t(max_players)));
        const int c = t.single_player_mode ? t.sp_controller_profile
                                           : detail::get_player_input_profile_locked(t, p, InputDevice::Controller);
        const int k = t.single_player_mode ? t.sp_keyboard_profile
                                           : detail::get_player_input_profile_locked(t, p, InputDevice::Keyboard);
        // A missing profile simply contributes nothing.
        if (const InputProfile* cp = detail::profile_locked(t, c)) {
            controller_bindings = cp->bindings;
            has_controller = true;
        }
        if (const InputProfile* kp = detail::profile_locked(t, k)) {
            keyboard_bindings = kp->bindings;
            has_keyboard = true;
        }
    }
    const int p = int(player);
    uint16_t b = 0;
    for (auto [present, bindings] : {std::pair{has_controller, &controller_bindings},
                                     std::pair{has_keyboard, &keyboard_bindings}}) {
        if (!present) {
            continue;
        }
        // Covers values 4 to 17, the inputs with an N64 button; stick directions and menu inputs
        // lie outside. Both profiles set bits in the same mask, so a button is down if either
        // device presses it.
        for (uint32_t i = uint32_t(GameInput::A); i <= uint32_t(GameInput::DPAD_RIGHT); ++i) {
            const auto& slots = (*bindings)[i];
            if (get_bindings_digital(p, slots.data(), slots.size())) {
                b |= n64_button_mask(GameInput(i));
            }
        }
    }
    float sx = 0.0f, sy = 0.0f;
    if (has_controller) {
        const float cx = stick_difference(p, controller_bindings, GameInput::X_AXIS_POS, GameInput::X_AXIS_NEG);
        const float cy = stick_difference(p, controller_bindings, GameInput::Y_AXIS_POS, GameInput::Y_AXIS_NEG);
        // The deadzone applies to the controller alone. Keys are added afterwards at full
        // strength: 0.6 plus a key in the same direction gives 1.6, clamped to 1.0, and an
        // opposite key gives -0.4.
        apply_stick_deadzone(cx, cy, sx, sy);
    }
    if (has_keyboard) {
        sx += stick_difference(p, keyboard_bindings, GameInput::X_AXIS_POS, GameInput::X_AXIS_NEG);
        sy += stick_difference(p, keyboard_bindings, GameInput::Y_AXIS_POS, GameInput::Y_AXIS_NEG);
    }
    buttons = b;
    x = std::clamp(sx, -1.0f, 1.0f);
    y = std::clamp(sy, -1.0f, 1.0f);
    return true;
}

N64ControllerState get_n64_controller_state(uint32_t player) {
    N64ControllerState s;
    get_n64_input(player, s.buttons, s.x, s.y);
    return s;
}

void poll_input() {
    // Comes first because update_rumble uses the controller list rebuilt here.
    poll_devices();
    update_rumble();
}

void set_n64_rumble(uint32_t player, bool on) {
    // Compared as unsigned before the conversion, so 0xFFFFFFFF is refused instead of becoming -1.
    if (player < uint32_t(max_players)) {
        set_player_rumble(int(player), on);
    }
}

} // namespace kravelinput
