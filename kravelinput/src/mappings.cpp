// Built-in default bindings for the keyboard and for game controllers.
#include "state.h"

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_scancode.h>

#include <map>
#include <stdexcept>

namespace kravelinput {

namespace {

using Mappings = std::map<GameInput, std::vector<InputField>>;

// Each input gets a list with one key. Game and menu inputs are separate entries, so one key may
// serve both: Return is START and also ACCEPT_MENU.
Mappings builtin_keyboard() {
    using G = GameInput;
    Mappings m;
    // Assigns a whole new list, so a second call for the same input would replace the first key,
    // not add to it.
    auto k = [&](G in, SDL_Scancode s) { m[in] = {key_binding(int32_t(s))}; };
    k(G::Y_AXIS_POS, SDL_SCANCODE_W);
    k(G::Y_AXIS_NEG, SDL_SCANCODE_S);
    k(G::X_AXIS_NEG, SDL_SCANCODE_A);
    k(G::X_AXIS_POS, SDL_SCANCODE_D);
    k(G::A, SDL_SCANCODE_SPACE);
    k(G::B, SDL_SCANCODE_LSHIFT);
    k(G::Z, SDL_SCANCODE_Q);
    k(G::L, SDL_SCANCODE_E);
    k(G::R, SDL_SCANCODE_R);
    k(G::START, SDL_SCANCODE_RETURN);
    k(G::C_UP, SDL_SCANCODE_UP);
    k(G::C_DOWN, SDL_SCANCODE_DOWN);
    k(G::C_LEFT, SDL_SCANCODE_LEFT);
    k(G::C_RIGHT, SDL_SCANCODE_RIGHT);
    k(G::DPAD_UP, SDL_SCANCODE_I);
    k(G::DPAD_DOWN, SDL_SCANCODE_K);
    k(G::DPAD_LEFT, SDL_SCANCODE_J);
    k(G::DPAD_RIGHT, SDL_SCANCODE_L);
    k(G::TOGGLE_MENU, SDL_SCANCODE_ESCAPE);
    k(G::ACCEPT_MENU, SDL_SCANCODE_RETURN);
    k(G::BACK_MENU, SDL_SCANCODE_F15);
    k(G::APPLY_MENU, SDL_SCANCODE_F);
    k(G::TAB_LEFT_MENU, SDL_SCANCODE_F16);
    k(G::TAB_RIGHT_MENU, SDL_SCANCODE_F17);
    return m;
}

// Lists hold one or two bindings, the same limit that set_mapping applies to replacements. The C
// inputs pair a right stick direction with a button, so either one triggers them.
Mappings builtin_controller() {
    using G = GameInput;
    const auto btn = [](SDL_GameControllerButton b) { return button_binding(int32_t(b)); };
    const auto axis = [](SDL_GameControllerAxis a, bool positive) { return axis_binding(int32_t(a), positive); };
    Mappings m;
    // SDL reports a stick pushed up as a negative Y value, so the positive game axis uses the
    // negative half. The X axis needs no such swap.
    m[G::Y_AXIS_POS] = {axis(SDL_CONTROLLER_AXIS_LEFTY, false)};
    m[G::Y_AXIS_NEG] = {axis(SDL_CONTROLLER_AXIS_LEFTY, true)};
    m[G::X_AXIS_NEG] = {axis(SDL_CONTROLLER_AXIS_LEFTX, false)};
    m[G::X_AXIS_POS] = {axis(SDL_CONTROLLER_AXIS_LEFTX, true)};
    m[G::A] = {btn(SDL_CONTROLLER_BUTTON_A)};
    m[G::B] = {btn(SDL_CONTROLLER_BUTTON_X)};
    // SDL triggers go from 0 upward, so only the positive half can be bound.
    m[G::Z] = {axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, true)};
    m[G::L] = {btn(SDL_CONTROLLER_BUTTON_LEFTSHOULDER)};
    m[G::R] = {axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, true)};
    m[G::START] = {btn(SDL_CONTROLLER_BUTTON_START)};
    m[G::C_UP] = {axis(SDL_CONTROLLER_AXIS_RIGHTY, false), btn(SDL_CONTROLLER_BUTTON_RIGHTSTICK)};
    m[G::C_DOWN] = {axis(SDL_CONTROLLER_AXIS_RIGHTY, true), btn(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)};
    m[G::C_LEFT] = {axis(SDL_CONTROLLER_AXIS_RIGHTX, false), btn(SDL_CONTROLLER_BUTTON_Y)};
    m[G::C_RIGHT] = {axis(SDL_CONTROLLER_AXIS_RIGHTX, true), btn(SDL_CONTROLLER_BUTTON_B)};
    m[G::DPAD_UP] = {btn(SDL_CONTROLLER_BUTTON_DPAD_UP)};
    m[G::DPAD_DOWN] = {btn(SDL_CONTROLLER_BUTTON_DPAD_DOWN)};
    m[G::DPAD_LEFT] = {btn(SDL_CONTROLLER_BUTTON_DPAD_LEFT)};
    m[G::DPAD_RIGHT] = {btn(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)};
    m[G::TOGGLE_MENU] = {btn(SDL_CONTROLLER_BUTTON_BACK)};
    // Menu entries reuse game buttons: A accepts and is also the game's A, and the shoulder
    // buttons switch tabs.
    m[G::ACCEPT_MENU] = {btn(SDL_CONTROLLER_BUTTON_A)};
    m[G::BACK_MENU] = {btn(SDL_CONTROLLER_BUTTON_X)};
    m[G::APPLY_MENU] = {btn(SDL_CONTROLLER_BUTTON_Y), btn(SDL_CONTROLLER_BUTTON_START)};
    m[G::TAB_LEFT_MENU] = {btn(SDL_CONTROLLER_BUTTON_LEFTSHOULDER)};
    m[G::TAB_RIGHT_MENU] = {btn(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)};
    return m;
}

// The mutex guards both tables and the used flag. Once used is true, set_mapping refuses changes.
struct DefaultMappings {
    std::mutex mutex;
    Mappings keyboard = builtin_keyboard();
    Mappings controller = builtin_controller();
    bool used = false;
};

// The object is built on the first call, so code that runs during static initialisation in another
// file can call this without depending on the order of the files.
DefaultMappings& defaults() {
    static DefaultMappings d;
    return d;
}

// Filled before main so that the tables exist before any thread starts.
[[maybe_unused]] const bool g_defaults_ready = (defaults(), true);

// Returned by reference when nothing is bound, so it has to outlive the call.
const std::vector<InputField> g_no_bindings;

// The member pointer selects the table, which lets both public setters share the lock, the check
// and the trimming. Throws std::runtime_error once a default has been read, because changing a
// list then could break references already handed out.
void set_mapping(Mappings DefaultMappings::*table, GameInput input, const std::vector<InputField>& bindings) {
    DefaultMappings& d = defaults();
    std::lock_guard lock(d.mutex);
    if (d.used) {
        throw std::runtime_error("Cannot set default mapping after it has been used.");
    }
    // Only the first two bindings are kept: a list of three loses its last, and an empty list
    // leaves the input unbound.
    std::vector<InputField> copy(bindings.begin(), bindings.begin() + std::min<size_t>(bindings.size(), 2));
    (d.*table)[input] = std::move(copy);
}

} // namespace

// The first call closes the tables to later set_default calls, even if the device is neither
// keyboard nor controller. All customisation must therefore come before the first lookup.
const std::vector<InputField>& get_default_mapping(InputDevice device, GameInput input) {
    DefaultMappings& d = defaults();
    std::lock_guard lock(d.mutex);
    d.used = true;   // from here on the tables never change, so references stay valid
    const Mappings* table = device == InputDevice::Keyboard ? &d.keyboard
                            : device == InputDevice::Controller ? &d.controller
                                                                : nullptr;
    if (!table) {
        return g_no_bindings;
    }
    auto it = table->find(input);
    // Uses find rather than operator[], which would insert an entry for an unknown input.
    return it == table->end() ? g_no_bindings : it->second;
}

void set_default_controller_mapping(GameInput input, const std::vector<InputField>& bindings) {
    set_mapping(&DefaultMappings::controller, input, bindings);
}

void set_default_keyboard_mapping(GameInput input, const std::vector<InputField>& bindings) {
    set_mapping(&DefaultMappings::keyboard, input, bindings);
}

namespace detail {
// Replacing the maps destroys their lists, so a reference obtained earlier from
// get_default_mapping must not be used after this. Clearing the flag opens the tables to the
// setters again.
void reset_mappings() {
    DefaultMappings& d = defaults();
    std::lock_guard lock(d.mutex);
    d.keyboard = builtin_keyboard();
    d.controller = builtin_controller();
    d.used = false;
}
} // namespace detail

} // namespace kravelinput
