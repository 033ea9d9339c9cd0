/*
 * Fills the callback tables through which osemu polls input, reads a port, sets rumble and asks
 * what is plugged in. Reading a port and reporting its device share one connection test, so both
 * agree on which ports exist.
 */
#include "kravelinput/n64_callbacks.h"

#include "kravelinput/devices.h"
#include "kravelinput/players.h"

namespace kravelinput {

namespace {

// Port 0 counts as connected even without a device. Other ports need multiplayer mode and a
// committed player whose device is present.
bool port_connected(uint32_t controller) {
    if (controller == 0) {
        return true;
    }
    return !is_single_player_mode() && controller < get_assigned_player_count() &&
           get_player_device(controller, false) != InputDevice::None;
}

bool n64_input(uint32_t controller, uint16_t* buttons, float* x, float* y) {
    if (!port_connected(controller)) {
        return false;
    }
    // Locals receive the values first; for an unconnected port the caller's variables stay
    // untouched.
    uint16_t b = 0;
    float sx = 0.0f, sy = 0.0f;
    get_n64_input(controller, b, sx, sy);
    *buttons = b;
    *x = sx;
    *y = sy;
    return true;
}

} // namespace

osemu::connected_device_info_t get_connected_device_info(uint32_t controller) {
    osemu::connected_device_info_t info;
    info.connected_device = port_connected(controller) ? 1 : 0;
    info.connected_pak = 0;
    return info;
}

osemu::input_callbacks_t n64_input_callbacks() {
    osemu::input_callbacks_t callbacks;
    callbacks.poll_input = &poll_input;
    callbacks.get_n64_input = &n64_input;
    callbacks.set_rumble = &set_n64_rumble;
    callbacks.get_connected_device_info = &get_connected_device_info;
    return callbacks;
}

} // namespace kravelinput
