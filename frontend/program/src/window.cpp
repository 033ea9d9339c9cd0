#include "kravel/window.h"

#include "kravel/diagnostics.h"
#include "kravel/runtime.h"
#include "kravelinput/devices.h"
#include "kravelinput/events.h"
#include "platform/thread.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace kravel::window {

std::unique_ptr<osemu::renderer::RendererContext> create_blank_renderer();

namespace {

SDL_Window* the_window = nullptr;

// Every open device, under the device mutex (main thread and game threads).
std::mutex device_mutex;
std::vector<SDL_GameController*> controllers;
std::vector<SDL_Joystick*> joysticks;
std::uint32_t last_hotplug_pass = 0;

const char* name_or_unnamed(const char* name) { return name ? name : "(unnamed)"; }

SDL_JoystickID controller_id(SDL_GameController* c) {
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
}

bool is_open_locked(SDL_JoystickID id) {
    return std::any_of(controllers.begin(), controllers.end(), [id](auto* c) { return controller_id(c) == id; }) ||
           std::any_of(joysticks.begin(), joysticks.end(), [id](auto* j) { return SDL_JoystickInstanceID(j) == id; });
}

void close_device_locked(SDL_JoystickID id) {
    for (auto it = controllers.begin(); it != controllers.end(); ++it) {
        if (controller_id(*it) == id) {
            SDL_GameControllerClose(*it);
            controllers.erase(it);
            std::fputs("[ZORVA] controller disconnected\n", stderr);
            return;
        }
    }
    for (auto it = joysticks.begin(); it != joysticks.end(); ++it) {
        if (SDL_JoystickInstanceID(*it) == id) {
            SDL_JoystickClose(*it);
            joysticks.erase(it);
            std::fputs("[ZORVA] joystick disconnected\n", stderr);
            return;
        }
    }
}

void hotplug_pass() {
    const std::uint32_t now = SDL_GetTicks();
    if (std::uint32_t(now - last_hotplug_pass) < 1000) {
        return;
    }
    last_hotplug_pass = now;
    SDL_JoystickUpdate();
    std::size_t open = 0;
    {
        std::lock_guard lock(device_mutex);
        std::vector<SDL_JoystickID> gone;
        for (auto* c : controllers) {
            if (!SDL_GameControllerGetAttached(c)) gone.push_back(controller_id(c));
        }
        for (auto* j : joysticks) {
            if (!SDL_JoystickGetAttached(j)) gone.push_back(SDL_JoystickInstanceID(j));
        }
        for (SDL_JoystickID id : gone) close_device_locked(id);
        open = controllers.size() + joysticks.size();
    }
    const int count = SDL_NumJoysticks();
    if (count >= 0 && open != std::size_t(count)) {
        for (int i = 0; i < count; ++i) open_input_device(i);
    }
}

} // namespace

WindowHandle create_window(void*) {
    constexpr int width = 1280, height = 720;
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Window* window = SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                          height, flags | SDL_WINDOW_VULKAN);
    if (!window) {
        // Without a Vulkan loader the window still serves the rest of the program.
        window = SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    }
    if (!window) {
        show_error_message(SDL_GetError());
        std::fflush(nullptr);
        std::_Exit(1);
    }
    the_window = window;
    set_error_message_parent(window);
    WindowHandle handle;
    handle.window = window;
    handle.thread_id = static_cast<std::uint32_t>(platform::current_thread_id());
    return handle;
}

void open_input_device(int device_index) {
    std::lock_guard lock(device_mutex);
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (id < 0 || is_open_locked(id)) {
        return;
    }
    if (SDL_IsGameController(device_index)) {
        if (SDL_GameController* c = SDL_GameControllerOpen(device_index)) {
            controllers.push_back(c);
            std::fprintf(stderr, "[ZORVA] controller connected: %s\n", name_or_unnamed(SDL_GameControllerName(c)));
        }
        return;
    }
    if (SDL_Joystick* j = SDL_JoystickOpen(device_index)) {
        joysticks.push_back(j);
        std::fprintf(stderr, "[ZORVA] joystick connected (generic mapping): %s, %d axes, %d buttons, %d hats\n",
                     name_or_unnamed(SDL_JoystickName(j)), SDL_JoystickNumAxes(j), SDL_JoystickNumButtons(j),
                     SDL_JoystickNumHats(j));
    }
}

void update_gfx(void*) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            quit();
            start_quit_watchdog();
            continue;  // the quit is the runtime's; the input library does not see it
        case SDL_JOYDEVICEADDED:
            open_input_device(event.jdevice.which);
            break;
        case SDL_JOYDEVICEREMOVED: {
            std::lock_guard lock(device_mutex);
            close_device_locked(event.jdevice.which);
            break;
        }
        default:
            break;
        }
        // Keys, controller buttons and axes, sensors, hot-plug of mapped controllers and dropped
        // files: the input library keeps the one state the game reads.
        kravelinput::handle_sdl_event(event);
    }
    hotplug_pass();
}

std::unique_ptr<osemu::renderer::RendererContext> create_render_context(std::uint8_t*, WindowHandle, bool) {
    return create_blank_renderer();
}

void poll_input() { kravelinput::poll_input(); }

bool get_n64_input(std::uint32_t controller, std::uint16_t* buttons, float* x, float* y) {
    if (controller != 0) {
        return false;
    }
    std::uint16_t b = 0;
    float sx = 0.0f, sy = 0.0f;
    kravelinput::get_n64_input(0, b, sx, sy);
    *buttons = b;
    *x = sx;
    *y = sy;
    return true;
}

void set_rumble(std::uint32_t controller, bool on) {
    if (controller == 0) {
        kravelinput::set_n64_rumble(0, on);
    }
}

osemu::connected_device_info_t get_connected_device_info(std::uint32_t controller) {
    osemu::connected_device_info_t info;
    if (controller == 0) {
        info.connected_device = 1;  // an N64 controller, no pak
    }
    return info;
}

SDL_Window* program_window() { return the_window; }

std::size_t open_controller_count() {
    std::lock_guard lock(device_mutex);
    return controllers.size();
}

std::size_t open_joystick_count() {
    std::lock_guard lock(device_mutex);
    return joysticks.size();
}

} // namespace kravel::window
