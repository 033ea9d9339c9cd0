// Default mappings and the process-wide profile table.
//
// The tables are shared by the SDL event thread, the UI thread and the game's
// controller reads; every operation here takes the input library's table lock, so
// results are returned by value.
#pragma once

#include "kravelinput/types.h"

#include <string>
#include <vector>

namespace kravelinput {

// ---- default mappings ------------------------------------------------------

// The device's default bindings of an input (at most two, first goes to slot 0).
// Other devices and inputs yield an empty list. Locks the default tables.
const std::vector<InputField>& get_default_mapping(InputDevice device, GameInput input);
// Replace an input's defaults; throw std::runtime_error("Cannot set default mapping
// after it has been used.") once any lookup has happened.
void set_default_controller_mapping(GameInput input, const std::vector<InputField>& bindings);
void set_default_keyboard_mapping(GameInput input, const std::vector<InputField>& bindings);

// ---- profiles --------------------------------------------------------------

struct PlayerInputProfiles {
    int controller_profile = 0;
    int keyboard_profile = 0;
};

inline constexpr int max_players = 128;

// Bindings. Input above 23 throws std::out_of_range; slot 2 or more reads empty and
// writes nothing; an unknown profile reads empty and writes nothing. Changes made
// through these calls are saved to the controls file once it has been loaded.
InputField get_input_binding(int profile, GameInput input, uint32_t slot);
void set_input_binding(int profile, GameInput input, uint32_t slot, InputField value);
void clear_input_bindings(int profile, GameInput input);
void reset_input_binding_to_default(int profile, InputDevice device, GameInput input);
// Defaults for every input; a committed player's multiplayer keyboard profile is
// emptied instead (it has no defaults).
void reset_profile_to_defaults(int profile, InputDevice device);

// The existing index when the key is known (the profile is left untouched).
int add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom);
int find_input_profile(const std::string& key);   // -1 when missing
// A copy of the profile; an unknown index gives an empty profile.
InputProfile get_input_profile(int profile);
std::string get_input_profile_name(int profile);
InputDevice get_input_profile_device(int profile);
bool is_input_profile_custom(int profile);
int get_input_profile_count();
// Custom profiles of Controller or Keyboard in order of creation; empty otherwise.
std::vector<int> get_input_profiles_for_device(InputDevice device);

void set_player_input_profile(int player, int profile, InputDevice device);
int get_player_input_profile(int player, InputDevice device);   // -1 for None or a bad player

void init_default_profiles();
int get_sp_keyboard_profile();
int get_sp_controller_profile();

std::string make_keyboard_mp_profile_key(int player);
std::string make_keyboard_mp_profile_name(int player);
int find_keyboard_mp_profile(int player);
int get_or_create_keyboard_mp_profile(int player);

} // namespace kravelinput
