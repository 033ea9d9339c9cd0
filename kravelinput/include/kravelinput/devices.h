// Device state: connected controllers, the keyboard snapshot, aim deltas, rumble,
// the binding scan, and the N64 controller state the game reads.
#pragma once

#include "kravelinput/gyro.h"
#include "kravelinput/types.h"

#include <SDL2/SDL_gamecontroller.h>

#include <cstdint>
#include <vector>

namespace kravelinput {

struct ControllerState {
    SDL_GameController* controller = nullptr;   // owned by the registry once added
    Vec3 latest_accel{};
    GyroFusion fusion{};
    uint32_t last_gyro_timestamp = 0;
    bool has_gyro_timestamp = false;            // a gyro sample has been seen
    float gyro_delta[2] = {0.0f, 0.0f};
    float pending_gyro_delta[2] = {0.0f, 0.0f};
    bool rumble_failed = false;
};

// ---- the N64 controllers (the one path from profiles to the game) ------------

// Refreshes device state and advances rumble: call once per controller read.
void poll_input();
// Buttons and stick (-1..1 each) of N64 controller `player` from its profiles'
// bindings; always true.
bool get_n64_input(uint32_t player, uint16_t& buttons, float& x, float& y);
struct N64ControllerState {
    uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
};
N64ControllerState get_n64_controller_state(uint32_t player);
// The game's rumble request for N64 controller `player` (ignored outside 0..127).
void set_n64_rumble(uint32_t player, bool on);

// ---- device state ------------------------------------------------------------

// Takes the keyboard's, the controllers' and the mouse's state for the next reads: the start of
// one read of the game's controllers (osContStartReadData, through poll_input).
void poll_devices();
bool get_input_digital(int player, InputField binding);
float get_input_analog(int player, InputField binding);
bool get_bindings_digital(int player, const InputField* bindings, size_t count);
float get_bindings_analog(int player, const InputField* bindings, size_t count);
bool get_controller_button(int player, uint32_t button);
float get_controller_axis(int player, int32_t axis_id, bool honour_suppression);
void apply_stick_deadzone(float x, float y, float& out_x, float& out_y);
void get_right_stick(int player, float& x, float& y);
void set_right_stick_suppressed(bool suppressed);
void get_gyro_delta(int player, float& x, float& y);
void get_mouse_delta(float& x, float& y);
void add_gyro_delta(int32_t instance_id, float dx, float dy);
void add_mouse_delta(float dx, float dy);

// Registers an opened controller under its joystick instance id; the registry
// closes it when it is removed.
void add_controller(SDL_GameController* controller);
// Closes the controller, drops its record and releases the player slots holding it.
void remove_controller(int32_t instance_id);
// A copy of the record, created with starting values when missing.
ControllerState get_controller_state(int32_t instance_id);
// The registered controller, or null (no record is created). Valid until removed.
SDL_GameController* get_controller_from_instance_id(int32_t instance_id);
// Closes every registered controller and empties the registry.
void remove_all_controllers();
// Registered controllers.
size_t get_registered_controller_count();
// Removes (and closes) every registered controller that SDL no longer reports attached;
// their instance ids.
std::vector<int32_t> remove_detached_controllers();

void set_player_rumble(int player, bool active);
void update_rumble();
// Motor duration of one rumble update: when updates stop, the motors stop.
inline constexpr uint32_t rumble_duration_ms = 250;
float get_player_rumble_level(int player);

// Records a key-down that is not a repeat (the event handling calls it); scancodes 0..511. The
// game's next read (poll_devices, then the state) sees the key held even when it was released
// before that read, as the console's controller would have; the read after it sees it as it is.
// A key-down while the menus withhold the game's input is not recorded.
void note_key_down(int32_t scancode);

// A key the window system reports held while SDL's keyboard state has it released (SDL forgets
// the keys held when the window loses the keyboard focus and learns of one again only from its
// next key-down): true makes the game read it as held, false lets it go; scancodes 0..511. No
// key-down is recorded for it. clear_keys_held_by_system lets every such key go.
void set_key_held_by_system(int32_t scancode, bool held);
bool is_key_held_by_system(int32_t scancode);
void clear_keys_held_by_system();

// An overlay above the game (the renderer's inspector) takes the keyboard (true) or lets it go
// (false), from any thread. While it holds it the game reads no key, neither held nor tapped;
// every key, held or not, stays the overlay's until its next key-down after the overlay let go
// (release_key_hold), so a key pressed for the overlay does not reach the game when it lets go.
// Controllers and the mouse are not affected.
void set_keyboard_captured(bool captured);
bool is_keyboard_captured();
// A key-down (not a repeat) from the event handling: the key counts for the game again, unless
// the keyboard is captured. Scancodes 0..511.
void release_key_hold(int32_t scancode);

bool is_alt_enter(int32_t scancode, uint32_t modifiers);
bool is_game_input_withheld();
bool is_input_capture_active();

// ---- binding scan ------------------------------------------------------------

void start_binding_scan(int player, GameInput input, int slot, InputDevice device);
void cancel_binding_scan();
bool is_binding_scan_active();
bool binding_scan_accepts_controller(int32_t instance_id);
void finish_binding_scan(InputField binding);
InputDevice get_binding_scan_device();
GameInput get_binding_scan_input();
bool has_binding_scan_ended();
void clear_binding_scan_ended();

} // namespace kravelinput
