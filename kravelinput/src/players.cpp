// Player slots and player assignment.
#include "state.h"

namespace kravelinput {

using detail::Tables;

namespace {

// Stands in for a slot when the player number is out of range, so slot_locked can return a
// reference in every case.
const PlayerSlot g_empty_slot{};

// The committed table holds the players in effect; the temporary one collects those joining during
// an assignment.
detail::SlotTable& table(Tables& t, bool temporary) { return temporary ? t.temporary : t.committed; }
const detail::SlotTable& table(const Tables& t, bool temporary) { return temporary ? t.temporary : t.committed; }

// The caller must hold the tables mutex. Slot and identity are written at the same index, which
// later lets a controller be matched to its slot. When the table is full the new player is
// silently ignored.
void append_slot_locked(Tables& t, const PlayerSlot& slot, const ControllerGUID& guid) {
    if (t.temporary.count >= player_slot_count) {
        return;
    }
    size_t i = size_t(t.temporary.count++);
    t.temporary.slots[i] = slot;
    t.temporary_identity[i] = {guid, false};
}

} // namespace

namespace detail {

// The caller must hold the tables mutex for as long as it uses the reference. The slot is returned
// even if it lies beyond the table's count.
const PlayerSlot& slot_locked(const Tables& t, int player, bool temporary) {
    if (player < 0 || uint64_t(player) >= player_slot_count) {
        return g_empty_slot;
    }
    return table(t, temporary).slots[size_t(player)];
}

void release_controller_slots(SDL_GameController* controller) {
    // A null pointer would match every slot that has no controller and mark it as waiting for one.
    if (!controller) {
        return;
    }
    std::lock_guard lock(tables_mutex());
    Tables& t = tables();
    for (bool temporary : {false, true}) {
        SlotTable& st = table(t, temporary);
        auto& identity = temporary ? t.temporary_identity : t.committed_identity;
        for (size_t i = 0; i < player_slot_count; ++i) {
            if (st.slots[i].controller == controller) {
                // Only the pointer goes. The stored GUID and the count remain, so the other
                // players keep their numbers and reattach_controller_slots can recognise the
                // controller when it returns.
                st.slots[i].controller = nullptr;
                identity[i].awaiting_reconnect = true;
            }
        }
    }
}

// Gives a returning controller its old slot, separately in the committed and the temporary table.
// A key of 0 identifies nothing and is turned away.
void reattach_controller_slots(SDL_GameController* controller, const ControllerGUID& guid) {
    if (!controller || guid.key == 0) {
        return;
    }
    std::lock_guard lock(tables_mutex());
    Tables& t = tables();
    for (bool temporary : {false, true}) {
        SlotTable& st = table(t, temporary);
        auto& identity = temporary ? t.temporary_identity : t.committed_identity;
        // The slot of this very controller (same serial) first, else the first slot
        // that waits for a controller of the same kind.
        int chosen = -1;
        for (size_t i = 0; i < player_slot_count; ++i) {
            const SlotIdentity& id = identity[i];
            // Only a slot that lost its controller, is still empty and has the same key can be
            // chosen.
            if (!id.awaiting_reconnect || st.slots[i].controller || id.guid.key != guid.key) {
                continue;
            }
            if (id.guid.serial == guid.serial) {
                chosen = int(i);
                break;
            }
            // The fallback applies only if at least one serial is missing. Two different serials
            // mean two different units, so a slot with serial A1 is not given to a controller with
            // serial B2.
            if (chosen < 0 && (id.guid.serial.empty() || guid.serial.empty())) {
                chosen = int(i);
            }
        }
        if (chosen >= 0) {
            st.slots[size_t(chosen)].controller = controller;
            // Clearing the flag keeps a second controller of the same kind from claiming this
            // slot.
            identity[size_t(chosen)].awaiting_reconnect = false;
        }
    }
}

} // namespace detail

// Single player mode reports 1 but leaves the stored count alone, so it is back when the mode
// ends.
uint64_t get_player_count() {
    std::lock_guard lock(detail::tables_mutex());
    const Tables& t = detail::tables();
    return t.single_player_mode ? 1 : t.player_count;
}

uint64_t get_assigned_player_count() {
    std::lock_guard lock(detail::tables_mutex());
    return detail::tables().committed.count;
}

bool is_single_player_mode() {
    std::lock_guard lock(detail::tables_mutex());
    return detail::tables().single_player_mode;
}

// On leaving single player mode, the parked controllers are assigned while the flag still says
// single. The mutex is not held during that call, hence the two separate lock scopes.
void set_single_player_mode(bool single) {
    bool was;
    {
        std::lock_guard lock(detail::tables_mutex());
        was = detail::tables().single_player_mode;
    }
    if (was && !single) {
        assign_parked_controllers();
    }
    std::lock_guard lock(detail::tables_mutex());
    detail::tables().single_player_mode = single;
}

void set_required_player_count(uint64_t count) {
    std::lock_guard lock(detail::tables_mutex());
    detail::tables().required_player_count = count;
}

void set_player_count(uint64_t count) {
    std::lock_guard lock(detail::tables_mutex());
    detail::tables().player_count = count;
}

void set_player_counts(uint64_t required, uint64_t count) {
    std::lock_guard lock(detail::tables_mutex());
    detail::tables().required_player_count = required;
    detail::tables().player_count = count;
}

// Returns a copy, so the caller can use it after the lock is gone.
PlayerSlot get_player_slot(int player, bool temporary) {
    std::lock_guard lock(detail::tables_mutex());
    return detail::slot_locked(detail::tables(), player, temporary);
}

bool is_player_assigned(uint32_t player, bool temporary) {
    std::lock_guard lock(detail::tables_mutex());
    return player < table(detail::tables(), temporary).count && player < player_slot_count;
}

// Looks at the committed players, whereas has_enough_players_assigned looks at those who have
// joined so far but are not confirmed.
bool are_all_players_assigned() {
    std::lock_guard lock(detail::tables_mutex());
    const Tables& t = detail::tables();
    return t.committed.count >= t.required_player_count;
}

bool has_enough_players_assigned() {
    std::lock_guard lock(detail::tables_mutex());
    const Tables& t = detail::tables();
    return t.temporary.count >= t.required_player_count;
}

bool is_waiting_for_players() {
    std::lock_guard lock(detail::tables_mutex());
    const Tables& t = detail::tables();
    return t.player_assignment_active && t.temporary.count < t.required_player_count;
}

// A controller outranks the keyboard. A player whose controller was released still counts but
// reports None, which makes the N64 port of players after the first appear disconnected.
InputDevice get_player_device(uint32_t player, bool temporary) {
    std::lock_guard lock(detail::tables_mutex());
    const detail::SlotTable& st = table(detail::tables(), temporary);
    if (player >= player_slot_count || player >= st.count) {
        return InputDevice::None;
    }
    const PlayerSlot& s = st.slots[player];
    if (s.controller) {
        return InputDevice::Controller;
    }
    return s.keyboard ? InputDevice::Keyboard : InputDevice::None;
}

bool is_player_assignment_active() {
    std::lock_guard lock(detail::tables_mutex());
    return detail::tables().player_assignment_active;
}

bool is_player_awaiting_assignment(int player) {
    std::lock_guard lock(detail::tables_mutex());
    const Tables& t = detail::tables();
    // Slots fill from the front, so the next one to be filled has the index of the current count:
    // with two players joined, player 2 is awaited.
    return t.player_assignment_active && player >= 0 && uint64_t(player) == t.temporary.count;
}

bool is_keyboard_player_assigned() {
    std::lock_guard lock(detail::tables_mutex());
    for (const PlayerSlot& s : detail::tables().temporary.slots) {
        if (s.keyboard) {
            return true;
        }
    }
    return false;
}

// Refers to the temporary table and gives 0 for a player who has not joined. A repeated press by a
// joined player renews the stamp, so the time starts again.
uint64_t get_time_since_player_assigned(uint32_t player) {
    uint64_t assigned;
    {
        std::lock_guard lock(detail::tables_mutex());
        const Tables& t = detail::tables();
        if (player >= player_slot_count || player >= t.temporary.count) {
            return 0;
        }
        assigned = t.temporary.slots[player].assigned_time;
    }
    return detail::now_ns() - assigned;
}

void stamp_player_slot(PlayerSlot& slot) { slot.assigned_time = detail::now_ns(); }

// Only the temporary table is emptied. The committed players stay in effect until
// confirm_player_assignment replaces them.
void start_player_assignment() {
    std::lock_guard lock(detail::tables_mutex());
    Tables& t = detail::tables();
    t.player_assignment_active = true;
    t.temporary = detail::SlotTable{};
    t.temporary_identity = {};
}

// Does not raise the finished flag, so this alone does not make the event handler close the
// dialog.
void cancel_player_assignment() {
    std::lock_guard lock(detail::tables_mutex());
    detail::tables().player_assignment_active = false;
}

// Ends the assignment with the committed players unchanged. The finished flag makes the next event
// close the dialog.
void keep_player_assignment() {
    std::lock_guard lock(detail::tables_mutex());
    Tables& t = detail::tables();
    t.player_assignment_active = false;
    t.player_assignment_finished = true;
}

// Puts the joined players into effect and gives each its input profile. Slots, identities and
// profiles change under one lock, so readers do not see new players with old profiles.
void confirm_player_assignment() {
    // The controllers' profiles come from SDL identities, read before the lock.
    std::array<int, player_slot_count> controller_profiles{};
    {
        std::lock_guard lock(detail::tables_mutex());
        Tables& t = detail::tables();
        t.player_assignment_active = false;
        t.player_assignment_finished = true;
        t.committed = t.temporary;
        t.committed_identity = t.temporary_identity;
        // append_slot_locked never lets the count exceed player_slot_count, which keeps this index
        // within both arrays.
        for (size_t i = 0; i < t.committed.count; ++i) {
            const ControllerGUID& guid = t.committed_identity[i].guid;
            int entry = t.committed.slots[i].controller ? detail::find_controller_entry_locked(t, guid.key) : -1;
            controller_profiles[i] =
                (entry >= 0 && guid.key != 0) ? t.controller_entries[size_t(entry)].profile : -1;
        }
        // Each committed player reads only its own device, and players beyond them read
        // nothing: a key of one keyboard player must not press buttons of the others.
        for (size_t i = 0; i < size_t(max_players); ++i) {
            PlayerInputProfiles& profiles = t.player_profiles[i];
            if (i >= t.committed.count) {
                profiles = {-1, -1};
            } else if (t.committed.slots[i].controller) {
                profiles.keyboard_profile = -1;
            } else {
                profiles.controller_profile = -1;
            }
        }
        for (size_t i = 0; i < t.committed.count; ++i) {
            const PlayerSlot& s = t.committed.slots[i];
            if (s.controller) {
                // A controller with no stored profile leaves the player's current controller
                // profile in place.
                if (controller_profiles[i] >= 0) {
                    detail::set_player_input_profile_locked(t, int(i), controller_profiles[i], InputDevice::Controller);
                }
            } else {
                // The profile key is made from the player index, so keyboard players get separate
                // profiles and can have different keys.
                int p = detail::add_input_profile_locked(t, make_keyboard_mp_profile_key(int(i)),
                                                         make_keyboard_mp_profile_name(int(i)), InputDevice::Keyboard,
                                                         false);
                detail::set_player_input_profile_locked(t, int(i), p, InputDevice::Keyboard);
            }
        }
    }
}

// Does not check whether a keyboard player exists already, so this is how a second one can join;
// the key press handler adds only the first.
void add_keyboard_player() {
    uint64_t now = detail::now_ns();
    std::lock_guard lock(detail::tables_mutex());
    append_slot_locked(detail::tables(), PlayerSlot{nullptr, true, now}, ControllerGUID{});
}

// Feeds SDL events into a running assignment. The first event after it has finished is used up for
// closing the dialog; with no assignment running, events are ignored.
void handle_player_assignment_event(const SDL_Event& event) {
    bool finished = false;
    {
        std::lock_guard lock(detail::tables_mutex());
        Tables& t = detail::tables();
        if (t.player_assignment_finished) {
            t.player_assignment_finished = false;
            finished = true;
        } else if (!t.player_assignment_active) {
            return;
        }
    }
    // The menu is called after the lock is released, so its code may use functions here that take
    // the same mutex.
    if (finished) {
        if (MenuServices* m = detail::menus()) {
            m->close_assign_players_modal();
            m->queue_controls_page_update();
        }
        return;
    }

    if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        SDL_GameController* controller = get_controller_from_instance_id(event.cbutton.which);
        if (!controller) {
            return;   // not a registered controller
        }
        ControllerGUID guid = get_controller_guid(controller);
        uint64_t now = detail::now_ns();
        std::lock_guard lock(detail::tables_mutex());
        Tables& t = detail::tables();
        // The mutex was free while the controller was looked up, so another thread may have ended
        // the assignment since the first check.
        if (!t.player_assignment_active) {
            return;
        }
        // A controller that has joined already only renews its time; otherwise each press would
        // take another slot.
        for (PlayerSlot& s : t.temporary.slots) {
            if (s.controller == controller) {
                s.assigned_time = now;
                return;
            }
        }
        append_slot_locked(t, PlayerSlot{controller, false, now}, guid);
    } else if (event.type == SDL_KEYDOWN) {
        const SDL_Scancode sc = event.key.keysym.scancode;
        // The scancodes of the four arrow keys are consecutive in SDL, from RIGHT to UP, so this
        // range makes exactly those keys unable to join a player.
        if (sc >= SDL_SCANCODE_RIGHT && sc <= SDL_SCANCODE_UP) {
            return;
        }
        uint64_t now = detail::now_ns();
        std::lock_guard lock(detail::tables_mutex());
        Tables& t = detail::tables();
        if (!t.player_assignment_active) {
            return;
        }
        // Escape ends the assignment without confirming, so the committed players remain.
        if (sc == SDL_SCANCODE_ESCAPE) {
            t.player_assignment_active = false;
            return;
        }
        bool any_keyboard = false;
        for (PlayerSlot& s : t.temporary.slots) {
            if (s.keyboard) {
                any_keyboard = true;
                // One key press renews every keyboard player, since the event does not tell which
                // of them pressed it.
                if (!s.controller) {
                    s.assigned_time = now;
                }
            }
        }
        if (!any_keyboard) {
            append_slot_locked(t, PlayerSlot{nullptr, true, now}, ControllerGUID{});
        }
    }
}

} // namespace kravelinput
