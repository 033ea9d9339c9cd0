#include <kravelui/core/menu_keys.h>
#include <kravelui/core/sdl_input.h>

#include <kravelinput/profiles.h>
#include <kravelinput/types.h>

#include <mutex>

#include <platform/cursor_lock.h>

using namespace Rml::Input;

SystemInterface_SDL::SystemInterface_SDL() {
    std::lock_guard<std::mutex> lock(platform::cursor_mutex());
    cursor_default = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    cursor_move = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL);
    cursor_pointer = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    cursor_resize = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENWSE);
    cursor_cross = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    cursor_text = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
    cursor_unavailable = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NO);
}

SystemInterface_SDL::~SystemInterface_SDL() {
    std::lock_guard<std::mutex> lock(platform::cursor_mutex());
    for (SDL_Cursor* c : {cursor_default, cursor_move, cursor_pointer, cursor_resize, cursor_cross, cursor_text,
                          cursor_unavailable})
        SDL_FreeCursor(c);
}

double SystemInterface_SDL::GetElapsedTime() {
    static std::once_flag once;
    static Uint64 start = 0;
    static double frequency = 1;
    std::call_once(once, [] {
        start = SDL_GetPerformanceCounter();
        frequency = double(SDL_GetPerformanceFrequency());
    });
    return double(SDL_GetPerformanceCounter() - start) / frequency;
}

void SystemInterface_SDL::SetMouseCursor(const Rml::String& name) {
    SDL_Cursor* cursor = nullptr;
    bool chosen = true;
    if (name.empty() || name == "arrow") cursor = cursor_default;
    else if (name == "move") cursor = cursor_move;
    else if (name == "pointer") cursor = cursor_pointer;
    else if (name == "resize") cursor = cursor_resize;
    else if (name == "cross") cursor = cursor_cross;
    else if (name == "text") cursor = cursor_text;
    else if (name == "unavailable") cursor = cursor_unavailable;
    else if (name.rfind("rmlui-scroll", 0) == 0) cursor = cursor_move;
    else chosen = false;
    if (chosen && cursor) {
        std::lock_guard<std::mutex> lock(platform::cursor_mutex());
        SDL_SetCursor(cursor);
    }
}

void SystemInterface_SDL::SetClipboardText(const Rml::String& text) { SDL_SetClipboardText(text.c_str()); }

void SystemInterface_SDL::GetClipboardText(Rml::String& text) {
    char* raw = SDL_GetClipboardText();
    text = raw ? raw : "";
    SDL_free(raw);
}

namespace kravelui {

uint8_t convert_sdl_key(int32_t k) {
    if (k >= SDLK_0 && k <= SDLK_9) return uint8_t(KI_0 + (k - SDLK_0));
    if (k >= SDLK_a && k <= SDLK_z) return uint8_t(KI_A + (k - SDLK_a));
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return uint8_t(KI_NUMPAD1 + (k - SDLK_KP_1));
    if (k >= SDLK_F1 && k <= SDLK_F12) return uint8_t(KI_F1 + (k - SDLK_F1));
    if (k >= SDLK_F13 && k <= SDLK_F15) return uint8_t(KI_F13 + (k - SDLK_F13));
    switch (k) {
    case SDLK_SPACE: return KI_SPACE;
    case SDLK_SEMICOLON: return KI_OEM_1;
    case SDLK_PLUS: return KI_OEM_PLUS;
    case SDLK_COMMA: return KI_OEM_COMMA;
    case SDLK_MINUS: return KI_OEM_MINUS;
    case SDLK_PERIOD: return KI_OEM_PERIOD;
    case SDLK_SLASH: return KI_OEM_2;
    case SDLK_BACKQUOTE: return KI_OEM_3;
    case SDLK_LEFTBRACKET: return KI_OEM_4;
    case SDLK_BACKSLASH: return KI_OEM_5;
    case SDLK_RIGHTBRACKET: return KI_OEM_6;
    case SDLK_QUOTEDBL: return KI_OEM_7;
    case SDLK_KP_0: return KI_NUMPAD0;
    case SDLK_KP_ENTER: return KI_NUMPADENTER;
    case SDLK_KP_MULTIPLY: return KI_MULTIPLY;
    case SDLK_KP_PLUS: return KI_ADD;
    case SDLK_KP_MINUS: return KI_SUBTRACT;
    case SDLK_KP_PERIOD: return KI_DECIMAL;
    case SDLK_KP_DIVIDE: return KI_DIVIDE;
    case SDLK_KP_EQUALS: return KI_OEM_NEC_EQUAL;
    case SDLK_BACKSPACE: return KI_BACK;
    case SDLK_TAB: return KI_TAB;
    case SDLK_CLEAR: return KI_CLEAR;
    case SDLK_RETURN: return KI_RETURN;
    case SDLK_PAUSE: return KI_PAUSE;
    case SDLK_CAPSLOCK: return KI_CAPITAL;
    case SDLK_ESCAPE: return KI_ESCAPE;
    case SDLK_PAGEUP: return KI_PRIOR;
    case SDLK_PAGEDOWN: return KI_NEXT;
    case SDLK_END: return KI_END;
    case SDLK_HOME: return KI_HOME;
    case SDLK_LEFT: return KI_LEFT;
    case SDLK_UP: return KI_UP;
    case SDLK_RIGHT: return KI_RIGHT;
    case SDLK_DOWN: return KI_DOWN;
    case SDLK_INSERT: return KI_INSERT;
    case SDLK_DELETE: return KI_DELETE;
    case SDLK_HELP: return KI_HELP;
    case SDLK_NUMLOCKCLEAR: return KI_NUMLOCK;
    case SDLK_SCROLLLOCK: return KI_SCROLL;
    case SDLK_LSHIFT: return KI_LSHIFT;
    case SDLK_RSHIFT: return KI_RSHIFT;
    case SDLK_LCTRL: return KI_LCONTROL;
    case SDLK_RCTRL: return KI_RCONTROL;
    case SDLK_LALT: return KI_LMENU;
    case SDLK_RALT: return KI_RMENU;
    case SDLK_LGUI: return KI_LMETA;
    case SDLK_RGUI: return KI_RMETA;
    default: return KI_UNKNOWN;
    }
}

int32_t convert_sdl_mouse_button(int32_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_RIGHT: return 1;
    default: return 3;
    }
}

int32_t get_rml_key_modifiers() {
    const SDL_Keymod mod = SDL_GetModState();
    int32_t out = 0;
    if (mod & KMOD_CTRL) out |= KM_CTRL;
    if (mod & KMOD_SHIFT) out |= KM_SHIFT;
    if (mod & KMOD_ALT) out |= KM_ALT;
    if (mod & KMOD_CAPS) out |= KM_CAPSLOCK;
    if (mod & KMOD_NUM) out |= KM_NUMLOCK;
    return out;
}

bool handle_sdl_input(Rml::Context* context, SDL_Event& event) {
    const int mods = get_rml_key_modifiers();
    switch (event.type) {
    case SDL_MOUSEMOTION:
        return context->ProcessMouseMove(event.motion.x, event.motion.y, mods);
    case SDL_MOUSEBUTTONDOWN: {
        const bool free = context->ProcessMouseButtonDown(convert_sdl_mouse_button(event.button.button), mods);
        {
            std::lock_guard<std::mutex> lock(platform::cursor_mutex());
            SDL_CaptureMouse(SDL_TRUE);
        }
        return free;
    }
    case SDL_MOUSEBUTTONUP: {
        {
            std::lock_guard<std::mutex> lock(platform::cursor_mutex());
            SDL_CaptureMouse(SDL_FALSE);
        }
        return context->ProcessMouseButtonUp(convert_sdl_mouse_button(event.button.button), mods);
    }
    case SDL_MOUSEWHEEL:
        return context->ProcessMouseWheel(float(-event.wheel.y), mods);
    case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        bool free = context->ProcessKeyDown(KeyIdentifier(convert_sdl_key(key)), mods);
        if (key == SDLK_RETURN || key == SDLK_KP_ENTER) free = context->ProcessTextInput("\n") && free;
        return free;
    }
    case SDL_KEYUP:
        return context->ProcessKeyUp(KeyIdentifier(convert_sdl_key(event.key.keysym.sym)), mods);
    case SDL_TEXTINPUT:
        return context->ProcessTextInput(event.text.text);
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            context->SetDimensions({event.window.data1, event.window.data2});
        else if (event.window.event == SDL_WINDOWEVENT_LEAVE)
            context->ProcessMouseLeave();
        return true;
    default:
        return true;
    }
}

namespace {
struct MenuKeyEntry {
    uint8_t key;
    MenuAction action;
    kravelinput::GameInput input;
    int32_t keycode;
};
// Visited in this order by lookups that walk the table.
constexpr MenuKeyEntry menu_action_keys[] = {
    {KI_RETURN, MenuAction::Accept, kravelinput::GameInput::ACCEPT_MENU, SDLK_RETURN},
    {KI_ESCAPE, MenuAction::Toggle, kravelinput::GameInput::TOGGLE_MENU, SDLK_ESCAPE},
    {KI_F15, MenuAction::Back, kravelinput::GameInput::BACK_MENU, SDLK_F15},
    {KI_F, MenuAction::Apply, kravelinput::GameInput::APPLY_MENU, SDLK_f},
    {KI_F16, MenuAction::TabLeft, kravelinput::GameInput::TAB_LEFT_MENU, SDLK_F16},
    {KI_F17, MenuAction::TabRight, kravelinput::GameInput::TAB_RIGHT_MENU, SDLK_F17},
};
} // namespace

MenuAction menu_action_from_key(uint8_t key) {
    for (const MenuKeyEntry& e : menu_action_keys)
        if (e.key == key) return e.action;
    return MenuAction::None;
}

uint32_t get_menu_action_game_input(MenuAction action) {
    for (const MenuKeyEntry& e : menu_action_keys)
        if (e.action == action) return uint32_t(e.input);
    return kravelinput::game_input_count;
}

bool is_synthetic_menu_scancode(int32_t scancode) { return scancode >= 106 && scancode <= 108; }

uint8_t convert_menu_keycode(int32_t keycode) {
    const uint8_t key = convert_sdl_key(keycode);
    if (key == KI_UNKNOWN && keycode >= SDLK_F15 && keycode <= SDLK_F24) return uint8_t(KI_F15 + (keycode - SDLK_F15));
    return key;
}

bool is_button_bound(int profile, uint32_t game_input, int32_t button) {
    for (uint32_t slot = 0; slot < 2; ++slot) {
        const kravelinput::InputField f =
            kravelinput::get_input_binding(profile, kravelinput::GameInput(game_input), slot);
        if (f.input_type != kravelinput::InputType::None && f.input_id == button) return true;
    }
    return false;
}

int32_t get_button_menu_keycode(const SDL_ControllerButtonEvent& event) {
    const int profile = kravelinput::get_player_input_profile(0, kravelinput::InputDevice::Controller);
    if (profile >= 0)
        for (const MenuKeyEntry& e : menu_action_keys)
            if (is_button_bound(profile, uint32_t(e.input), event.button)) return e.keycode;
    switch (event.button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return SDLK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return SDLK_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return SDLK_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return SDLK_RIGHT;
    default: return 0;
    }
}

int32_t get_axis_menu_keycode(const SDL_ControllerAxisEvent& event, int32_t value) {
    if (event.axis == 0) return value >= 0 ? SDLK_RIGHT : SDLK_LEFT;
    if (event.axis == 1) return value < 0 ? SDLK_UP : SDLK_DOWN;
    return 0;
}

} // namespace kravelui
