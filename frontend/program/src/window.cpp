#include "kravel/window.h"

#include "dlr/app/dlr_context.h"
#include "kravel/diagnostics.h"
#include "kravel/runtime.h"
#include "kravelui/config/config_registry.h"
#include "kravelui/config/graphics_tab.h"
#include "kravelui/core/ui_state.h"
#include "kravelinput/devices.h"
#include "kravelinput/events.h"
#include "platform/thread.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace kravel::window {

namespace {

std::uint32_t last_hotplug_pass = 0;

// Joysticks opened with the generic mapping (the input library keeps the devices themselves);
// only for the disconnect message. Main thread.
std::vector<SDL_JoystickID> generic_joysticks;

const char* name_or_unnamed(const char* name) { return name ? name : "(unnamed)"; }

void report_disconnected(SDL_JoystickID id) {
    const auto generic = std::find(generic_joysticks.begin(), generic_joysticks.end(), id);
    if (generic != generic_joysticks.end()) {
        generic_joysticks.erase(generic);
        std::fputs("[ZORVA] joystick disconnected\n", stderr);
    } else {
        std::fputs("[ZORVA] controller disconnected\n", stderr);
    }
}

void device_removed(SDL_JoystickID id) {
    if (kravelinput::get_controller_from_instance_id(id) == nullptr) {
        return;
    }
    kravelinput::remove_controller(id);
    report_disconnected(id);
}

bool quit_prompt_available() {
    const kravelui::MenuSet* menus = kravelui::get_menu_set();
    return kravelui::ui_state_exists() && menus != nullptr && menus->open_quit_game_prompt != nullptr;
}

void hotplug_pass() {
    const std::uint32_t now = SDL_GetTicks();
    if (std::uint32_t(now - last_hotplug_pass) < 1000) {
        return;
    }
    last_hotplug_pass = now;
    SDL_JoystickUpdate();
    for (SDL_JoystickID id : kravelinput::remove_detached_controllers()) {
        report_disconnected(id);
    }
    const int count = SDL_NumJoysticks();
    if (count >= 0 && kravelinput::get_registered_controller_count() != std::size_t(count)) {
        for (int i = 0; i < count; ++i) open_input_device(i);
    }
}

} // namespace

WindowHandle create_window(void*) {
    // One window a run: the start makes it early, the runtime's start asks for it again.
    static WindowHandle made{};
    if (made.window != nullptr) return made;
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
    set_error_message_parent(window);
    kravelui::set_ui_window(window);
    WindowHandle handle;
    handle.window = window;
    handle.thread_id = static_cast<std::uint32_t>(platform::current_thread_id());
    made = handle;
    return handle;
}

void start_early_presenter() { kravelui::renderer::start_window_presenter(); }

void open_window_early() {
    const WindowHandle handle = create_window(nullptr);
    auto* window = static_cast<SDL_Window*>(handle.window);
    const bool vulkan = (SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN) != 0;
    kravelui::renderer::set_window_presenter_window(vulkan ? window : nullptr);
}

void close_early_presenter() { kravelui::renderer::discard_window_presenter(); }

std::string display_problem() {
    const char* current = SDL_GetCurrentVideoDriver();
    const std::string driver = current ? current : "";
    if (driver == "x11" || driver == "dummy") return {};
    const char* display = std::getenv("DISPLAY");
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    std::string why;
    if (requested && *requested) {
        why = std::string("SDL_VIDEODRIVER is \"") + requested + "\"";
    } else if (!display || !*display) {
        why = "no X display is set (DISPLAY is empty)";
    } else {
        why = std::string("the X display \"") + display + "\" cannot be opened";
    }
    return "Ostrevan cannot open its window: " + why + ", and its renderer draws into X11 windows only (SDL's video "
           "driver is \"" + driver + "\").\n\nStart it in an X11 or XWayland session, with DISPLAY set.";
}

namespace {

// The X display's name as SDL opened it, for the message when it goes.
char lost_display_name[256] = "";

int on_display_lost(void*) {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        // Another thread's call met the same loss and ends the process.
        for (;;) pause();
    }
    std::fprintf(stderr, "[ZORVA] the X display \"%s\" went away (its server ended or the connection broke): "
                         "ending the program\n",
                 lost_display_name);
    exit_after_saving(exit_failure);
}

} // namespace

void end_when_the_display_goes() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
    const char* display = std::getenv("DISPLAY");
    std::snprintf(lost_display_name, sizeof lost_display_name, "%s", display ? display : "");
    // The Xlib that SDL loaded (the program links none of its own): its handler of a broken
    // connection is process-wide, and its default ends the process by exit(), whose handlers
    // then run under the threads that still use what they destroy.
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr) return;
    using Handler = int (*)(void*);
    using SetHandler = Handler (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"))) set(on_display_lost);
    dlclose(xlib);
}

void open_input_device(int device_index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (id < 0 || kravelinput::get_controller_from_instance_id(id) != nullptr) {
        return;
    }
    // A joystick SDL cannot map becomes a game controller through the generic mapping, so that
    // the input library reads every device the same way.
    const bool generic = kravelinput::add_generic_mapping(device_index);
    if (!SDL_IsGameController(device_index)) {
        return;
    }
    SDL_GameController* c = kravelinput::open_controller(device_index);
    if (!c) {
        return;
    }
    if (generic) {
        SDL_Joystick* j = SDL_GameControllerGetJoystick(c);
        generic_joysticks.push_back(id);
        std::fprintf(stderr, "[ZORVA] joystick connected (generic mapping): %s, %d axes, %d buttons, %d hats\n",
                     name_or_unnamed(SDL_JoystickName(j)), SDL_JoystickNumAxes(j), SDL_JoystickNumButtons(j),
                     SDL_JoystickNumHats(j));
    } else {
        std::fprintf(stderr, "[ZORVA] controller connected: %s\n", name_or_unnamed(SDL_GameControllerName(c)));
    }
}

void update_gfx(void*) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            // With the menus' quit prompt the input library decides (the prompt during play);
            // otherwise closing the window quits, and the watchdog makes sure the process ends.
            if (quit_prompt_available()) {
                if (kravelinput::handle_sdl_event(event)) start_quit_watchdog();
                continue;
            }
            quit();
            start_quit_watchdog();
            continue;
        // SDL reports a mapped device twice, as a controller first and then as a joystick;
        // whichever comes first opens (or closes) it.
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_JOYDEVICEADDED:
            open_input_device(event.type == SDL_JOYDEVICEADDED ? event.jdevice.which : event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_JOYDEVICEREMOVED:
            device_removed(event.type == SDL_JOYDEVICEREMOVED ? event.jdevice.which : event.cdevice.which);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) take_keys_held_on_focus(event.window.windowID);
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) forget_keys_held_on_focus();
            break;
        default:
            break;
        }
        // Keys, controller buttons and axes, sensors, mouse motion and dropped files: the
        // input library keeps the one state the game reads.
        kravelinput::handle_sdl_event(event);
        kravelinput::update_mouse_mode();
    }
    kravelinput::end_sdl_event_batch();
    let_go_of_released_keys();
    hotplug_pass();
}

namespace {

// What the settings ask of the renderer.
class RendererConfigServices final : public kravelui::config::ConfigServices {
public:
    bool use_device_defaults() override { return osemu::renderer::platform_defaults_flag(); }
    int get_max_msaa_level() override { return kravelui::renderer::get_max_msaa_level(); }
};

RendererConfigServices renderer_config_services;

void install_renderer_config_services() { kravelui::config::set_config_services(&renderer_config_services); }

} // namespace

std::unique_ptr<osemu::renderer::RendererContext> create_render_context(std::uint8_t* rdram, WindowHandle window,
                                                                        bool developer_mode) {
    // The renderer calls up into the settings and the menu layer through these (the renderer
    // registers the menu layer's hooks unless ZORVA_NO_UI is set).
    kravelui::renderer::ContextHooks hooks;
    hooks.registerUiCallbacks = kravelui::register_ui_callbacks;
    hooks.uiWantsFrame = kravelui::ui_wants_frame;
    hooks.updateMsaaAvailability = kravelui::config::update_msaa_availability;
    hooks.updateFramerateDescriptions = kravelui::config::update_framerate_descriptions;
    hooks.setConfigServices = install_renderer_config_services;
    hooks.inspectorKeyboardCapture = kravelinput::set_keyboard_captured;
    kravelui::renderer::set_context_hooks(hooks);
    constexpr std::uint32_t present_early = 2;
    return kravelui::renderer::create_dlr_context(rdram, window, present_early, developer_mode);
}

} // namespace kravel::window
