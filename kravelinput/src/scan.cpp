// The binding scan: the next suitable input becomes a binding of a player's profile.
#include "state.h"

namespace kravelinput {

using detail::Tables;

namespace {
// Ends a scan, whether finished or cancelled, and raises scan_ended so that a poller notices. The
// other fields take values that match no player, input, slot or device.
void make_idle_locked(Tables& t) {
    t.scan_active = false;
    t.scan_player = -1;
    t.scan_input = int(GameInput::COUNT);
    t.scan_slot = -1;
    t.scan_device = InputDevice::None;
    t.scan_ended = true;
}
} // namespace

// Replaces any scan already running. The arguments are stored unchecked; finish_binding_scan does
// the range checks before it writes.
void start_binding_scan(int player, GameInput input, int slot, InputDevice device) {
    std::lock_guard lock(detail::tables_mutex());
    Tables& t = detail::tables();
    t.scan_active = true;
    t.scan_ended = false;
    t.scan_player = player;
    t.scan_input = int(input);
    t.scan_slot = slot;
    t.scan_device = device;
}

void cancel_binding_scan() {
    std::lock_guard lock(detail::tables_mutex());
    make_idle_locked(detail::tables());
}

bool is_binding_scan_active() {
    std::lock_guard lock(detail::tables_mutex());
    return detail::tables().scan_active;
}

bool binding_scan_accepts_controller(int32_t instance_id) {
    SDL_GameController* slot_controller;
    {
        std::lock_guard lock(detail::tables_mutex());
        const Tables& t = detail::tables();
        // Also rejects every controller while no scan runs, since the idle device is None.
        if (t.scan_device != InputDevice::Controller) {
            return false;
        }
        if (t.single_player_mode) {
            return true;
        }
        // The pointer is copied out under the lock and afterwards only compared, never
        // dereferenced.
        slot_controller = detail::slot_locked(t, t.scan_player, false).controller;
    }
    // Without this test, an empty slot would equal a lookup that yielded null.
    if (!slot_controller) {
        return false;
    }
    // The slot's controller is the one registered under this id (and so still open).
    return get_controller_from_instance_id(instance_id) == slot_controller;
}

void finish_binding_scan(InputField binding) {
    {
        std::lock_guard lock(detail::tables_mutex());
        Tables& t = detail::tables();
        // The profile is looked up now, not when the scan began, so a profile switched meanwhile
        // receives the binding.
        const int profile = detail::get_player_input_profile_locked(t, t.scan_player, t.scan_device);
        InputProfile* p = detail::profile_locked(t, profile);
        // If the player, device, input or slot is unusable, nothing is stored, yet the scan still
        // ends.
        if (p && t.scan_input >= 0 && uint32_t(t.scan_input) < game_input_count && t.scan_slot >= 0 &&
            uint32_t(t.scan_slot) < bindings_per_input) {
            p->bindings[size_t(t.scan_input)][size_t(t.scan_slot)] = binding;
        }
        // Must follow the write above, because it wipes the input and slot that the write uses.
        make_idle_locked(t);
    }
    detail::save_after_change();
}

InputDevice get_binding_scan_device() {
    std::lock_guard lock(detail::tables_mutex());
    return detail::tables().scan_device;
}

// Returns COUNT while idle, so check for an active scan before using it as an index.
GameInput get_binding_scan_input() {
    std::lock_guard lock(detail::tables_mutex());
    return GameInput(detail::tables().scan_input);
}

bool has_binding_scan_ended() {
    std::lock_guard lock(detail::tables_mutex());
    return detail::tables().scan_ended;
}

// Acknowledges the end of a scan; until this or a new scan, has_binding_scan_ended keeps returning
// true.
void clear_binding_scan_ended() {
    std::lock_guard lock(detail::tables_mutex());
    detail::tables().scan_ended = false;
}

} // namespace kravelinput
