// The SDL event pump of the input library. Run it on the thread that owns SDL's
// event queue.
#pragma once

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_gamecontroller.h>

#include <cstdint>
#include <string>

namespace kravelinput {

// Handles every pending event, then updates the cursor and relative mouse mode.
void poll_sdl_events();
// Routes one event; true when the program is to quit.
bool handle_sdl_event(SDL_Event& event);
bool is_quit_requested();
// The pump's steps around handle_sdl_event, for a host loop that drains SDL's queue itself:
// after every event the cursor and relative mouse mode (under platform::cursor_mutex()); after
// every batch the end of a binding scan's gate and the first sight of the running game.
void update_mouse_mode();
void end_sdl_event_batch();

// Opens joystick device `device_index` as a game controller and registers it (sensors,
// profile or parking), as the controller-added event does. Null when it is registered
// already or SDL cannot open it.
SDL_GameController* open_controller(int32_t device_index);

// The generic mapping for a joystick SDL cannot map: button 0 A; 1 B; 3 C-up; 4 L; 5 R; 6 Z;
// 8 START; hat 0 the D-pad; axes 0 and 1 the stick; the C buttons from axes 2 and 3 on a
// four-axis device, from axes 3 and 4 on one with more. As SDL mapping text onto the
// controller elements of the default bindings.
std::string make_generic_mapping(const std::string& guid, const std::string& name, int axes, int buttons, int hats);
// Gives the joystick the generic mapping when SDL has none for it; true when it was added
// and the device is now a game controller.
bool add_generic_mapping(int32_t device_index);

// SDL reports gyro and accelerometer data in SI units.
inline constexpr float radians_to_degrees = 57.29578f;
inline constexpr float standard_gravity = 9.80665f;
// Longest time step handed to the gyro fusion; longer gaps count as this.
inline constexpr float max_gyro_step = 0.1f;

} // namespace kravelinput
