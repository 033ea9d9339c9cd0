// Controller identity, controller profiles and the controller table.
#include "state.h"

#include <xxhash.h>

#include <cstring>

namespace kravelinput {

using detail::Tables;

// Identifies controllers and links each identity to an input profile. The numbers SDL reports are
// hashed into the key of the controller table, while a text built from the same numbers and the
// serial names the profile. The table is a vector of entries plus a map from key to position, both
// guarded by tables_mutex, which callers of the _locked functions must hold. Functions that
// request a save release that mutex first, because saving takes it again.
uint64_t compute_controller_key(uint32_t vendor, uint32_t product, uint32_t version, uint32_t crc16) {
    const uint32_t values[4] = {vendor, product, version, crc16};
    unsigned char bytes[16];
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) {
            // Stores each value low byte first whatever the machine's byte order, so 0x045E
            // becomes 5E 04 00 00. The serial is not hashed: two units with the same four numbers
            // share one key.
            bytes[i * 4 + b] = static_cast<unsigned char>(values[i] >> (8 * b));
        }
    }
    return XXH3_64bits(bytes, sizeof bytes);
}

ControllerGUID get_controller_guid(SDL_GameController* controller) {
    ControllerGUID id;
    SDL_Joystick* joystick = controller ? SDL_GameControllerGetJoystick(controller) : nullptr;
    if (!joystick) {
        return id;
    }
    // SDL returns null when the device has no serial, and a std::string must not be built from
    // null.
    if (const char* serial = SDL_JoystickGetSerial(joystick)) {
        id.serial = serial;
    }
    Uint16 vendor = 0, product = 0, version = 0, crc16 = 0;
    SDL_GetJoystickGUIDInfo(SDL_JoystickGetGUID(joystick), &vendor, &product, &version, &crc16);
    id.vendor = vendor;
    id.product = product;
    id.version = version;
    id.crc16 = crc16;
    id.key = compute_controller_key(id.vendor, id.product, id.version, id.crc16);
    return id;
}

// Numbers are written in decimal, for example SERIAL_AB1_VID_1118_PID_654_VERSION_272_CRC16_0. The
// text is saved as the profile's key, so a changed format would no longer find profiles saved
// earlier.
std::string make_controller_profile_key(const ControllerGUID& guid) {
    return "SERIAL_" + guid.serial + "_VID_" + std::to_string(guid.vendor) + "_PID_" + std::to_string(guid.product) +
           "_VERSION_" + std::to_string(guid.version) + "_CRC16_" + std::to_string(guid.crc16);
}

namespace detail {

int find_controller_entry_locked(const Tables& t, uint64_t key) {
    auto it = t.controller_index_by_key.find(key);
    return it == t.controller_index_by_key.end() ? -1 : it->second;
}

// A known key only gets the new profile index; the identity stored first, serial included, stays.
int set_controller_profile_locked(Tables& t, const ControllerGUID& guid, int profile) {
    int entry = find_controller_entry_locked(t, guid.key);
    if (entry >= 0) {
        t.controller_entries[size_t(entry)].profile = profile;
        return entry;
    }
    // The position is the size before the push, so the map and the vector agree.
    entry = int(t.controller_entries.size());
    t.controller_entries.push_back({guid, profile});
    t.controller_index_by_key.emplace(guid.key, entry);
    return entry;
}

// Looks the profile up first so that existing bindings survive; only a new profile is filled with
// defaults. It does not link the controller to the profile.
int get_or_create_controller_profile_locked(Tables& t, const ControllerGUID& guid) {
    const std::string key = make_controller_profile_key(guid);
    int profile = find_input_profile_locked(t, key);
    if (profile >= 0) {
        return profile;
    }
    profile = add_input_profile_locked(t, key, "Controller", InputDevice::Controller, false);
    reset_profile_to_defaults_locked(t, profile, InputDevice::Controller);
    return profile;
}

} // namespace detail

int get_or_create_controller_profile(const ControllerGUID& guid) {
    int profile;
    bool created;
    {
        std::lock_guard lock(detail::tables_mutex());
        Tables& t = detail::tables();
        size_t before = t.profiles.size();
        profile = detail::get_or_create_controller_profile_locked(t, guid);
        // Growth of the profile list is the sign that a profile was added, so a plain lookup
        // causes no save.
        created = t.profiles.size() != before;
    }
    if (created) {
        detail::save_after_change();
    }
    return profile;
}

int set_controller_profile(const ControllerGUID& guid, int profile) {
    int entry;
    {
        std::lock_guard lock(detail::tables_mutex());
        entry = detail::set_controller_profile_locked(detail::tables(), guid, profile);
    }
    detail::save_after_change();
    return entry;
}

int find_controller_entry(const ControllerGUID& guid) {
    std::lock_guard lock(detail::tables_mutex());
    return detail::find_controller_entry_locked(detail::tables(), guid.key);
}

ControllerProfileEntry get_controller_entry(int entry) {
    std::lock_guard lock(detail::tables_mutex());
    const Tables& t = detail::tables();
    if (entry < 0 || size_t(entry) >= t.controller_entries.size()) {
        return {};
    }
    return t.controller_entries[size_t(entry)];
}

int get_controller_entry_profile(int entry) {
    std::lock_guard lock(detail::tables_mutex());
    const Tables& t = detail::tables();
    if (entry < 0 || size_t(entry) >= t.controller_entries.size()) {
        return -1;
    }
    return t.controller_entries[size_t(entry)].profile;
}

int get_controller_entry_count() {
    std::lock_guard lock(detail::tables_mutex());
    return int(detail::tables().controller_entries.size());
}

int get_controller_profile(SDL_GameController* controller) {
    if (!controller) {
        return -1;
    }
    // The identity is read from SDL before the lock is taken. A key of 0 counts as no identity.
    ControllerGUID guid = get_controller_guid(controller);
    if (guid.key == 0) {
        return -1;
    }
    std::lock_guard lock(detail::tables_mutex());
    const Tables& t = detail::tables();
    int entry = detail::find_controller_entry_locked(t, guid.key);
    return entry < 0 ? -1 : t.controller_entries[size_t(entry)].profile;
}

void park_controller(const ControllerGUID& guid) {
    std::lock_guard lock(detail::tables_mutex());
    // Parking the same key twice keeps one record, the later one.
    detail::tables().parked_controllers[guid.key] = guid;
}

int get_parked_controller_count() {
    std::lock_guard lock(detail::tables_mutex());
    return int(detail::tables().parked_controllers.size());
}

void assign_parked_controllers() {
    bool changed = false;
    {
        std::lock_guard lock(detail::tables_mutex());
        Tables& t = detail::tables();
        for (const auto& [key, guid] : t.parked_controllers) {
            int profile = detail::get_or_create_controller_profile_locked(t, guid);
            detail::set_controller_profile_locked(t, guid, profile);
            changed = true;
        }
        // Cleared under the same lock as the loop, so a controller parked meanwhile waits for the
        // next call instead of being dropped.
        t.parked_controllers.clear();
    }
    if (changed) {
        detail::save_after_change();
    }
}

} // namespace kravelinput
