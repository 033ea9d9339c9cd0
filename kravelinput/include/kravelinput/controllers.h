// Controller identity and the table of which controller uses which profile.
#pragma once

#include <SDL2/SDL_gamecontroller.h>

#include <cstdint>
#include <string>

namespace kravelinput {

struct ControllerGUID {
    uint64_t key = 0;      // XXH3-64 of vendor, product, version, crc16 (LE u32 each); 0: none
    std::string serial;
    uint32_t vendor = 0;
    uint32_t product = 0;
    uint32_t version = 0;
    uint32_t crc16 = 0;

    friend bool operator==(const ControllerGUID&, const ControllerGUID&) = default;
};

struct ControllerProfileEntry {
    ControllerGUID guid;
    int profile = -1;
};

// The lookup key of an identity's four numbers.
uint64_t compute_controller_key(uint32_t vendor, uint32_t product, uint32_t version, uint32_t crc16);
// The identity SDL gives for the controller; key 0 for null or a controller without joystick.
ControllerGUID get_controller_guid(SDL_GameController* controller);
// "SERIAL_<serial>_VID_<vendor>_PID_<product>_VERSION_<version>_CRC16_<crc16>".
std::string make_controller_profile_key(const ControllerGUID& guid);

// The profile keyed by the identity, created with the controller defaults when missing.
int get_or_create_controller_profile(const ControllerGUID& guid);
// Points the identity's entry (made when missing) at the profile; the entry index.
int set_controller_profile(const ControllerGUID& guid, int profile);
int find_controller_entry(const ControllerGUID& guid);   // -1 when missing
ControllerProfileEntry get_controller_entry(int entry);  // a copy; unknown: an empty entry
int get_controller_entry_profile(int entry);             // -1 for an unknown entry
int get_controller_entry_count();
// The profile of a connected controller, -1 when it has none.
int get_controller_profile(SDL_GameController* controller);

// Controllers that connected in single-player mode wait here for their profiles.
void park_controller(const ControllerGUID& guid);
int get_parked_controller_count();
void assign_parked_controllers();

} // namespace kravelinput
