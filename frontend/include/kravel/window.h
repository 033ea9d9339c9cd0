// The program's window, the SDL event pump the main loop runs, the open controllers and
// joysticks, and the callbacks through which the OS emulation reads player 1's N64 controller
// (the input library's state, from its profiles and bindings) and creates the renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "osemu/callbacks.h"
#include "osemu/renderer/renderer_context.h"
#include "osemu/window_handle.h"

struct SDL_Window;

namespace kravel::window {

inline constexpr const char* window_title = "BRANDOVIL - Ostrevan";

// Creates the 1280x720 resizable window titled window_title and makes it the parent of error
// message boxes. The handle's window is the SDL_Window. On failure the SDL error is shown and
// the process ends with status 1.
WindowHandle create_window(void* gfx_data);
// The event pump (main thread): routes every pending event, handles controller hot-plug and
// the quit request (quit plus the quit watchdog).
void update_gfx(void* gfx_data);
// Opens joystick device `device_index` as a game controller (or, when SDL cannot map it, as a
// raw joystick) unless it is open already.
void open_input_device(int device_index);

// The renderer of the graphics thread.
std::unique_ptr<osemu::renderer::RendererContext> create_render_context(std::uint8_t* rdram, WindowHandle window,
                                                                        bool developer_mode);

// Input callbacks: controller 0 only; the other ports report no controller.
void poll_input();
bool get_n64_input(std::uint32_t controller, std::uint16_t* buttons, float* x, float* y);
void set_rumble(std::uint32_t controller, bool on);
osemu::connected_device_info_t get_connected_device_info(std::uint32_t controller);

SDL_Window* program_window();
// Open game controllers and raw joysticks.
std::size_t open_controller_count();
std::size_t open_joystick_count();

} // namespace kravel::window
