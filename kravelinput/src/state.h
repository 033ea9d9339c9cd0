// Process-wide state of the input library and its locks.
//
// Lock order: save_mutex, rumble_mutex, tables_mutex, controller_mutex, delta_mutex;
// a thread that holds one never takes an earlier one. Neighbour services are called with none held.
// capture_mutex is taken alone.
#pragma once

#include "kravelinput/controllers.h"
#include "kravelinput/devices.h"
#include "kravelinput/players.h"
#include "kravelinput/profiles.h"
#include "kravelinput/services.h"

#include <array>
#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kravelinput::detail {

struct SlotTable {
    std::array<PlayerSlot, player_slot_count> slots{};
    uint64_t count = 0;
};

// What a slot remembers of its controller, so that the controller finds its player
// again after it was unplugged.
struct SlotIdentity {
    ControllerGUID guid;
    bool awaiting_reconnect = false;
};

struct Tables {
    // profiles
    std::deque<InputProfile> profiles;   // stable elements, never removed
    std::unordered_map<std::string, int> profile_index_by_key;
    std::vector<int> controller_custom_profiles;
    std::vector<int> keyboard_custom_profiles;
    int sp_keyboard_profile = -1;
    int sp_controller_profile = -1;
    std::array<PlayerInputProfiles, max_players> player_profiles{};

    // controller table
    std::vector<ControllerProfileEntry> controller_entries;
    std::unordered_map<uint64_t, int> controller_index_by_key;
    std::unordered_map<uint64_t, ControllerGUID> parked_controllers;

    // players
    SlotTable committed;
    SlotTable temporary;
    std::array<SlotIdentity, player_slot_count> committed_identity{};
    std::array<SlotIdentity, player_slot_count> temporary_identity{};
    bool single_player_mode = false;
    bool player_assignment_active = false;
    uint64_t required_player_count = 1;
    uint64_t player_count = 4;
    bool player_assignment_finished = false;

    // binding scan
    bool scan_active = false;
    int scan_player = -1;
    int scan_input = int(GameInput::COUNT);
    int scan_slot = -1;
    InputDevice scan_device = InputDevice::None;
    bool scan_ended = false;

    // controls file
    std::filesystem::path config_path;
};

std::mutex& tables_mutex();
Tables& tables();   // only with tables_mutex held

struct Devices {
    std::mutex controller_mutex;
    std::unordered_map<int32_t, ControllerState> states;   // by joystick instance id
    std::vector<SDL_GameController*> controllers;          // as of the last poll

    std::mutex delta_mutex;
    float mouse_delta[2] = {0.0f, 0.0f};
    float pending_mouse_delta[2] = {0.0f, 0.0f};

    // Each scancode's key-down (not a repeat) since the game's last read began, and what the read
    // under way took of them: a key pressed there counts as held in that read, released or not.
    std::array<std::atomic<bool>, 512> keys_pressed_since_read{};
    std::array<std::atomic<bool>, 512> keys_pressed_for_read{};
    // Keys the window system holds that SDL's state has released (set_key_held_by_system).
    std::array<std::atomic<bool>, 512> keys_held_by_system{};

    // While an overlay above the game holds the keyboard the game reads no key; a key it held
    // back counts again from its next key-down after the overlay let go. capture_mutex orders
    // a capture against key-downs, so that none releases a key once the capture began.
    std::mutex capture_mutex;
    std::atomic<bool> keyboard_captured{false};
    std::array<std::atomic<bool>, 512> keys_held_back{};

    std::atomic<const uint8_t*> keyboard_state{nullptr};
    std::atomic<int> keyboard_key_count{0};
    std::atomic<uint32_t> keyboard_modifiers{0};

    std::mutex rumble_mutex;
    std::array<float, max_players> rumble_levels{};
    std::array<std::atomic<bool>, max_players> rumble_active{};

    std::atomic<bool> right_stick_suppressed{false};
};

Devices& devices();

// Installed neighbours (may be null).
ConfigServices* config();
UiServices* ui();
MenuServices* menus();
RuntimeServices* runtime();

uint64_t now_ns();

// Neighbour queries with the fallbacks used while a neighbour is missing.
double joystick_deadzone_percent();
double gyro_sensitivity_percent();
double mouse_sensitivity_percent();
bool game_started();

// ---- helpers that expect tables_mutex held ----------------------------------

InputProfile* profile_locked(Tables& t, int profile);
int add_input_profile_locked(Tables& t, const std::string& key, const std::string& name,
                             InputDevice device, bool custom);
int find_input_profile_locked(Tables& t, const std::string& key);
void reset_input_binding_locked(Tables& t, int profile, InputDevice device, GameInput input);
void reset_profile_to_defaults_locked(Tables& t, int profile, InputDevice device);
void init_default_profiles_locked(Tables& t);
int get_player_input_profile_locked(const Tables& t, int player, InputDevice device);
void set_player_input_profile_locked(Tables& t, int player, int profile, InputDevice device);
int find_controller_entry_locked(const Tables& t, uint64_t key);
int set_controller_profile_locked(Tables& t, const ControllerGUID& guid, int profile);
int get_or_create_controller_profile_locked(Tables& t, const ControllerGUID& guid);
const PlayerSlot& slot_locked(const Tables& t, int player, bool temporary);

// Slots that hold `controller` lose it and wait for the same controller to return.
void release_controller_slots(SDL_GameController* controller);
// A returning controller takes back the slots that waited for it.
void reattach_controller_slots(SDL_GameController* controller, const ControllerGUID& guid);

// Saves the controls file after a change, when one has been loaded; no lock held.
void save_after_change();

void reset_mappings();
void reset_names();
void reset_events();

} // namespace kravelinput::detail
