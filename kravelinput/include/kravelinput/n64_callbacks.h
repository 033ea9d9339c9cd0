// The input library as the OS emulation's controller callbacks: the one path from
// profiles and bindings to the game's N64 controllers.
#pragma once

#include "osemu/callbacks.h"

#include <cstdint>

namespace kravelinput {

// poll_input, get_n64_input, set_n64_rumble and the devices plugged into the ports.
osemu::input_callbacks_t n64_input_callbacks();

// An N64 controller in port `controller`: port 0 always (keyboard or any pad in
// single-player mode), other ports while a committed player holds them. No paks.
osemu::connected_device_info_t get_connected_device_info(uint32_t controller);

} // namespace kravelinput
