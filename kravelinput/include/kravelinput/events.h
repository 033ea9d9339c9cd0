// The SDL event pump of the input library. Run it on the thread that owns SDL's
// event queue.
#pragma once

#include <SDL2/SDL_events.h>

namespace kravelinput {

// Handles every pending event, then updates the cursor and relative mouse mode.
void poll_sdl_events();
// Routes one event; true when the program is to quit.
bool handle_sdl_event(SDL_Event& event);
bool is_quit_requested();

// SDL reports gyro and accelerometer data in SI units.
inline constexpr float radians_to_degrees = 57.29578f;
inline constexpr float standard_gravity = 9.80665f;
// Longest time step handed to the gyro fusion; longer gaps count as this.
inline constexpr float max_gyro_step = 0.1f;

} // namespace kravelinput
