// The profile table: bindings, single-player and multiplayer keyboard profiles, and
// which profiles each player uses.
#include "state.h"

namespace kravelinput {

using detail::Tables;

namespace {
constexpr const char* keyboard_mp_prefix = "keyboard_mp_player_";
// Returned for an unknown profile or an out-of-range slot, so the caller sees the same value as
// for a cleared binding.
const InputField g_empty_binding{};
} // namespace

namespace detail {

// Negative indices, including the -1 that lookups return for "not found", give null, so a lookup
// result can be passed in unchecked. The pointer leads into the shared table and may be used only
// while tables_mutex stays held.
InputProfile* profile_locked(Tables& t, int profile) {
    if (profile < 0 || size_t(profile) >= t.profiles.size()) {
        return nullptr;
    }
    return &t.profiles[size_t(profile)];
}

int find_input_profile_locked(Tables& t, const std::string& key) {
    auto it = t.profile_index_by_key.find(key);
    return it == t.profile_index_by_key.end() ? -1 : it->second;
}

int add_input_profile_locked(Tables& t, const std::string& key, const std::string& name,
                             InputDevice device, bool custom) {
    // A key identifies one profile. When it is already present, its index is returned and the
    // name, device and custom arguments are ignored, so repeated calls neither duplicate nor alter
    // a profile.
    int existing = find_input_profile_locked(t, key);
    if (existing >= 0) {
        return existing;
    }
    // The size before the push is the new element's index: with 2 profiles stored, the new one
    // gets index 2. Both the key map and the custom lists rely on this number staying put.
    int index = int(t.profiles.size());
    InputProfile p;
    p.key = key;
    p.name = name;
    p.device = device;
    p.custom = custom;
    t.profiles.push_back(std::move(p));
    t.profile_index_by_key.emplace(key, index);
    // Only custom profiles enter the per-device lists; built-in and multiplayer ones are reached
    // by key or index. A custom profile of another device is stored but listed nowhere.
    if (custom) {
        if (device == InputDevice::Keyboard) {
            t.keyboard_custom_profiles.push_back(index);
        } else if (device == InputDevice::Controller) {
            t.controller_custom_profiles.push_back(index);
        }
    }
    return index;
}

// Overwrites both slots with the defaults of the given device, which is taken from the argument
// and not from the profile's own device field. An unknown profile is left alone, but a bad input
// throws.
void reset_input_binding_locked(Tables& t, int profile, InputDevice device, GameInput input) {
    check_game_input(uint32_t(input));
    InputProfile* p = profile_locked(t, profile);
    if (!p) {
        return;
    }
    const std::vector<InputField>& defs = get_default_mapping(device, input);
    auto& slots = p->bindings[size_t(input)];
    // A missing default empties its slot instead of leaving the old binding: with one default,
    // slot 0 receives it and slot 1 is cleared.
    slots[0] = defs.size() > 0 ? defs[0] : InputField{};
    slots[1] = defs.size() > 1 ? defs[1] : InputField{};
}

// A keyboard profile that belongs to a committed multiplayer slot is reset to no bindings at all;
// any other profile gets the device's default for every input.
void reset_profile_to_defaults_locked(Tables& t, int profile, InputDevice device) {
    InputProfile* p = profile_locked(t, profile);
    if (!p) {
        return;
    }
    if (device == InputDevice::Keyboard) {
        for (uint64_t player = 0; player < t.committed.count && player < player_slot_count; ++player) {
            // The key is rebuilt for each committed player, so with a count of 2 the keys ending
            // in 0 and 1 are tried. A player without such a profile yields -1, which can't match
            // because the index was validated above.
            if (find_input_profile_locked(t, make_keyboard_mp_profile_key(int(player))) == profile) {
                p->bindings = ProfileBindings{};
                return;
            }
        }
    }
    for (uint32_t i = 0; i < game_input_count; ++i) {
        reset_input_binding_locked(t, profile, device, GameInput(i));
    }
}

// Safe to repeat for the profiles, since adding an existing key returns its index. Each call does
// put player 0 back on these two, though. On an empty table the keyboard profile becomes 0 and the
// controller profile 1. No bindings are filled in here.
void init_default_profiles_locked(Tables& t) {
    t.sp_keyboard_profile = add_input_profile_locked(t, "keyboard_sp", "Keyboard (SP)", InputDevice::Keyboard, false);
    t.sp_controller_profile =
        add_input_profile_locked(t, "controller_sp", "Controller (SP)", InputDevice::Controller, false);
    t.player_profiles[0].keyboard_profile = t.sp_keyboard_profile;
    t.player_profiles[0].controller_profile = t.sp_controller_profile;
}

// Gives -1 for a player outside 0 to max_players - 1 or for a device other than keyboard and
// controller; profile_locked then turns that into null.
int get_player_input_profile_locked(const Tables& t, int player, InputDevice device) {
    if (player < 0 || player >= max_players) {
        return -1;
    }
    switch (device) {
    case InputDevice::Controller: return t.player_profiles[size_t(player)].controller_profile;
    case InputDevice::Keyboard: return t.player_profiles[size_t(player)].keyboard_profile;
    default: return -1;
    }
}

// The profile index is stored without a check, so readers must pass it through profile_locked
// before using it. Bad players and other devices are ignored.
void set_player_input_profile_locked(Tables& t, int player, int profile, InputDevice device) {
    if (player < 0 || player >= max_players) {
        return;
    }
    if (device == InputDevice::Controller) {
        t.player_profiles[size_t(player)].controller_profile = profile;
    } else if (device == InputDevice::Keyboard) {
        t.player_profiles[size_t(player)].keyboard_profile = profile;
    }
}

} // namespace detail

InputField get_input_binding(int profile, GameInput input, uint32_t slot) {
    check_game_input(uint32_t(input));
    std::lock_guard lock(detail::tables_mutex());
    InputProfile* p = detail::profile_locked(detail::tables(), profile);
    if (!p || slot >= bindings_per_input) {
        return g_empty_binding;
    }
    return p->bindings[size_t(input)][slot];
}

void set_input_binding(int profile, GameInput input, uint32_t slot, InputField value) {
    // Throws on a bad input before the lock is taken and before anything changes.
    check_game_input(uint32_t(input));
    {
        std::lock_guard lock(detail::tables_mutex());
        InputProfile* p = detail::profile_locked(detail::tables(), profile);
        if (!p || slot >= bindings_per_input) {
            return;
        }
        p->bindings[size_t(input)][slot] = value;
    }
    // Runs after the inner scope has released tables_mutex, because saving expects no lock to be
    // held. An unknown profile or slot returned earlier, so nothing is saved for it.
    detail::save_after_change();
}

void clear_input_bindings(int profile, GameInput input) {
    check_game_input(uint32_t(input));
    {
        std::lock_guard lock(detail::tables_mutex());
        InputProfile* p = detail::profile_locked(detail::tables(), profile);
        if (!p) {
            return;
        }
        // Value-initialises the whole slot array, so every slot of this input is emptied at once.
        p->bindings[size_t(input)] = {};
    }
    detail::save_after_change();
}

void reset_input_binding_to_default(int profile, InputDevice device, GameInput input) {
    check_game_input(uint32_t(input));
    {
        std::lock_guard lock(detail::tables_mutex());
        detail::reset_input_binding_locked(detail::tables(), profile, device, input);
    }
    detail::save_after_change();
}

void reset_profile_to_defaults(int profile, InputDevice device) {
    {
        std::lock_guard lock(detail::tables_mutex());
        detail::reset_profile_to_defaults_locked(detail::tables(), profile, device);
    }
    detail::save_after_change();
}

// Adding a profile doesn't trigger a save, unlike the binding setters.
int add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom) {
    std::lock_guard lock(detail::tables_mutex());
    return detail::add_input_profile_locked(detail::tables(), key, name, device, custom);
}

int find_input_profile(const std::string& key) {
    std::lock_guard lock(detail::tables_mutex());
    return detail::find_input_profile_locked(detail::tables(), key);
}

// Returns a copy, so the caller can read it after the lock is gone, but edits to it don't reach
// the table. An unknown index gives a default-constructed profile.
InputProfile get_input_profile(int profile) {
    std::lock_guard lock(detail::tables_mutex());
    InputProfile* p = detail::profile_locked(detail::tables(), profile);
    return p ? *p : InputProfile{};
}

std::string get_input_profile_name(int profile) {
    std::lock_guard lock(detail::tables_mutex());
    InputProfile* p = detail::profile_locked(detail::tables(), profile);
    return p ? p->name : std::string();
}

InputDevice get_input_profile_device(int profile) {
    std::lock_guard lock(detail::tables_mutex());
    InputProfile* p = detail::profile_locked(detail::tables(), profile);
    return p ? p->device : InputDevice::None;
}

bool is_input_profile_custom(int profile) {
    std::lock_guard lock(detail::tables_mutex());
    InputProfile* p = detail::profile_locked(detail::tables(), profile);
    return p && p->custom;
}

int get_input_profile_count() {
    std::lock_guard lock(detail::tables_mutex());
    return int(detail::tables().profiles.size());
}

// Lists custom profiles only, in the order they were added, so the single-player and multiplayer
// built-ins don't appear.
std::vector<int> get_input_profiles_for_device(InputDevice device) {
    std::lock_guard lock(detail::tables_mutex());
    const Tables& t = detail::tables();
    switch (device) {
    case InputDevice::Controller: return t.controller_custom_profiles;
    case InputDevice::Keyboard: return t.keyboard_custom_profiles;
    default: return {};
    }
}

void set_player_input_profile(int player, int profile, InputDevice device) {
    std::lock_guard lock(detail::tables_mutex());
    detail::set_player_input_profile_locked(detail::tables(), player, profile, device);
}

int get_player_input_profile(int player, InputDevice device) {
    std::lock_guard lock(detail::tables_mutex());
    return detail::get_player_input_profile_locked(detail::tables(), player, device);
}

void init_default_profiles() {
    std::lock_guard lock(detail::tables_mutex());
    detail::init_default_profiles_locked(detail::tables());
}

int get_sp_keyboard_profile() {
    std::lock_guard lock(detail::tables_mutex());
    return detail::tables().sp_keyboard_profile;
}

int get_sp_controller_profile() {
    std::lock_guard lock(detail::tables_mutex());
    return detail::tables().sp_controller_profile;
}

// Keys count players from 0 while display names count from 1: player 0 has the key
// "keyboard_mp_player_0" and the name "Keyboard (Player 1)". It takes no lock, so code that holds
// tables_mutex can call it.
std::string make_keyboard_mp_profile_key(int player) {
    return keyboard_mp_prefix + std::to_string(player);
}

std::string make_keyboard_mp_profile_name(int player) {
    return "Keyboard (Player " + std::to_string(player + 1) + ")";
}

// Takes tables_mutex through find_input_profile, so it must not be called with that lock held: the
// mutex isn't recursive.
int find_keyboard_mp_profile(int player) {
    return find_input_profile(make_keyboard_mp_profile_key(player));
}

// Lookup and insertion happen under one lock, so two threads asking for the same player get the
// same index.
int get_or_create_keyboard_mp_profile(int player) {
    std::lock_guard lock(detail::tables_mutex());
    return detail::add_input_profile_locked(detail::tables(), make_keyboard_mp_profile_key(player),
                                            make_keyboard_mp_profile_name(player), InputDevice::Keyboard, false);
}

} // namespace kravelinput
