// Joysticks that SDL has no game-controller mapping for: the generic mapping turns their
// buttons, hat and axes into the controller elements the default bindings read, so that they
// drive the game like any controller.
#include "state.h"

#include "kravelinput/events.h"

#include <SDL2/SDL.h>

namespace kravelinput {

std::string make_generic_mapping(const std::string& guid, const std::string& name, int axes, int buttons, int hats) {
    std::string clean;
    for (char c : name) {
        clean += c == ',' ? ' ' : c;   // a comma would end the name field
    }
    if (clean.empty()) {
        clean = "Generic joystick";
    }
    std::string m = guid + "," + clean + ",";
    const auto add = [&m](const char* element, const std::string& input) { m += std::string(element) + ":" + input + ","; };
    // Button n -> element: A, B, C-up, L, R, Z, START. SDL reads an element from the first
    // input mapped to it, so the alternates of B, Z and START (buttons 2, 7 and 9) stay unmapped.
    static constexpr const char* button_elements[] = {"a",           "x",           nullptr, "rightstick", "leftshoulder",
                                                      "righttrigger", "lefttrigger", nullptr, "start"};
    for (int b = 0; b < buttons && b < int(std::size(button_elements)); ++b) {
        if (button_elements[b]) add(button_elements[b], std::string("b").append(std::to_string(b)));
    }
    if (hats > 0) {
        add("dpup", "h0.1");
        add("dpright", "h0.2");
        add("dpdown", "h0.4");
        add("dpleft", "h0.8");
    }
    if (axes > 0) add("leftx", "a0");
    if (axes > 1) add("lefty", "a1");
    // The C buttons from a second stick: axes 2 and 3 on a four-axis device, else 3 and 4.
    if (axes == 4) {
        add("rightx", "a2");
        add("righty", "a3");
    } else if (axes >= 5) {
        add("rightx", "a3");
        add("righty", "a4");
    }
    m += "platform:Linux,";
    return m;
}

bool add_generic_mapping(int32_t device_index) {
    if (SDL_IsGameController(device_index)) {
        return false;
    }
    SDL_Joystick* joystick = SDL_JoystickOpen(device_index);
    if (!joystick) {
        return false;
    }
    char guid[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof(guid));
    const char* name = SDL_JoystickName(joystick);
    const std::string mapping = make_generic_mapping(guid, name ? name : "", SDL_JoystickNumAxes(joystick),
                                                     SDL_JoystickNumButtons(joystick), SDL_JoystickNumHats(joystick));
    SDL_GameControllerAddMapping(mapping.c_str());
    SDL_JoystickClose(joystick);
    return SDL_IsGameController(device_index) == SDL_TRUE;
}

} // namespace kravelinput
