// The program's window, the SDL event pump the main loop runs and the opening of controllers
// and joysticks (kept by the input library, which the game's controller reads go through), and
// the renderer factory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "osemu/callbacks.h"
#include "osemu/renderer/renderer_context.h"
#include "osemu/window_handle.h"

namespace kravel::window {

inline constexpr const char* window_title = "BRANDOVIL - Ostrevan";

// Creates the 1280x720 resizable window titled window_title and makes it the parent of error
// message boxes. The handle's window is the SDL_Window. On failure the SDL error is shown and
// the process ends with status 1. Made once: later calls return the same window.
WindowHandle create_window(void* gfx_data);
// Starts the renderer's presenter (main thread, before SDL): it makes the renderer's interface
// and device while the start goes on, then shows the window's first frame once it exists.
void start_early_presenter();
// Makes the window (create_window) and hands it to the presenter when SDL can give it a Vulkan
// surface (none otherwise: the presenter then ends).
void open_window_early();
// Destroys a presenter the renderer did not take over; before SDL shuts down.
void close_early_presenter();
// Empty when SDL's video driver gives the renderer what it draws into (an X11 window, or no window
// at all with SDL's dummy driver asked for by name); else the message that ends the start: no
// display, or a display that is not X11.
std::string display_problem();
// From now on a lost connection to the X server (the server ended, the session closed) ends the
// program with status 1 after one line naming the display and the save's last write.
void end_when_the_display_goes();
// The event pump (main thread): routes every pending event, handles controller hot-plug and
// the quit request (quit plus the quit watchdog).
void update_gfx(void* gfx_data);
// Opens joystick device `device_index` as a game controller (a joystick SDL cannot map gets the
// generic mapping first) unless it is open already, and says so on standard error.
void open_input_device(int device_index);

// SDL's X11 back end releases every held key when the window loses the keyboard focus and, on
// getting it back, takes back only the modifiers: a key still held stays released for SDL until
// pressed again. On the focus back (window `window_id`) the keys the X server reports held that
// SDL's state has released count as held for the game (the input library's keys held by the
// system), with no key-down; after each event batch those the server no longer holds, or SDL
// holds again, are let go; on the focus lost all are. No effect but on SDL's x11 driver.
void take_keys_held_on_focus(std::uint32_t window_id);
void let_go_of_released_keys();
void forget_keys_held_on_focus();

// The renderer of the graphics thread.
std::unique_ptr<osemu::renderer::RendererContext> create_render_context(std::uint8_t* rdram, WindowHandle window,
                                                                        bool developer_mode);

} // namespace kravel::window
