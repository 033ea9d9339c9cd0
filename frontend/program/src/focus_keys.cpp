#include "kravel/window.h"

#include "kravelinput/devices.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

#include <array>
#include <cstdint>

namespace kravel::window {

namespace {

// The Xlib that SDL loaded (the program links none of its own).
using QueryKeymap = int (*)(Display*, char[32]);
using KeycodeToKeysym = KeySym (*)(Display*, KeyCode, int, int);

struct Xlib {
    QueryKeymap query_keymap = nullptr;
    KeycodeToKeysym keycode_to_keysym = nullptr;
};

const Xlib& xlib() {
    static const Xlib loaded = [] {
        Xlib x;
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr) return x;
        x.query_keymap = reinterpret_cast<QueryKeymap>(dlsym(library, "XQueryKeymap"));
        x.keycode_to_keysym = reinterpret_cast<KeycodeToKeysym>(dlsym(library, "XkbKeycodeToKeysym"));
        // SDL keeps the library loaded while its video driver runs.
        dlclose(library);
        return x;
    }();
    return loaded;
}

// SDL's key of the non-modifier X keysyms outside Latin-1's printable range (SDL takes the
// modifiers back itself).
SDL_Keycode special_key(KeySym keysym) {
    static const struct {
        KeySym keysym;
        SDL_Keycode key;
    } keys[] = {
        {0xFF08, SDLK_BACKSPACE}, {0xFF09, SDLK_TAB},     {0xFF0D, SDLK_RETURN},    {0xFF1B, SDLK_ESCAPE},
        {0xFFFF, SDLK_DELETE},    {0xFF50, SDLK_HOME},    {0xFF51, SDLK_LEFT},      {0xFF52, SDLK_UP},
        {0xFF53, SDLK_RIGHT},     {0xFF54, SDLK_DOWN},    {0xFF55, SDLK_PAGEUP},    {0xFF56, SDLK_PAGEDOWN},
        {0xFF57, SDLK_END},       {0xFF63, SDLK_INSERT},  {0xFF8D, SDLK_KP_ENTER},  {0xFFAA, SDLK_KP_MULTIPLY},
        {0xFFAB, SDLK_KP_PLUS},   {0xFFAD, SDLK_KP_MINUS}, {0xFFAE, SDLK_KP_PERIOD}, {0xFFAF, SDLK_KP_DIVIDE},
        {0xFF95, SDLK_KP_7},      {0xFF96, SDLK_KP_4},    {0xFF97, SDLK_KP_8},      {0xFF98, SDLK_KP_6},
        {0xFF99, SDLK_KP_2},      {0xFF9A, SDLK_KP_9},    {0xFF9B, SDLK_KP_3},      {0xFF9C, SDLK_KP_1},
        {0xFF9D, SDLK_KP_5},      {0xFF9E, SDLK_KP_0},    {0xFF9F, SDLK_KP_PERIOD},
    };
    if (keysym >= 0xFFBE && keysym <= 0xFFC9) return SDL_Keycode(SDLK_F1 + int(keysym - 0xFFBE));   // F1..F12
    for (const auto& k : keys) {
        if (k.keysym == keysym) return k.key;
    }
    return SDLK_UNKNOWN;
}

SDL_Scancode scancode_of(const Xlib& x, Display* display, unsigned keycode) {
    const KeySym keysym = x.keycode_to_keysym(display, KeyCode(keycode), 0, 0);
    // Latin-1's printable keysyms are SDL's keys of the same characters (letters in lower case).
    const SDL_Keycode key = keysym >= 0x20 && keysym <= 0x7E ? SDL_Keycode(keysym) : special_key(keysym);
    return key == SDLK_UNKNOWN ? SDL_SCANCODE_UNKNOWN : SDL_GetScancodeFromKey(key);
}

// The X server of the SDL window that last got the focus; main thread, as SDL's own X11 calls.
Display* focus_display = nullptr;
// The X keycode of each key held for the game by the system (0: none).
std::array<std::uint8_t, SDL_NUM_SCANCODES> held_keycode{};
bool any_held = false;

bool server_holds(const char (&keymap)[32], unsigned keycode) { return (keymap[keycode / 8] >> (keycode % 8)) & 1; }

} // namespace

void take_keys_held_on_focus(std::uint32_t window_id) {
    forget_keys_held_on_focus();
    const Xlib& x = xlib();
    SDL_Window* window = SDL_GetWindowFromID(window_id);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (x.query_keymap == nullptr || x.keycode_to_keysym == nullptr || window == nullptr ||
        !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    focus_display = info.info.x11.display;
    char keymap[32] = {};
    x.query_keymap(focus_display, keymap);
    int count = 0;
    const Uint8* sdl_keys = SDL_GetKeyboardState(&count);
    for (unsigned keycode = 8; keycode < 256; ++keycode) {
        if (!server_holds(keymap, keycode)) continue;
        const SDL_Scancode s = scancode_of(x, focus_display, keycode);
        if (s == SDL_SCANCODE_UNKNOWN || s >= count || sdl_keys[s]) continue;
        held_keycode[s] = std::uint8_t(keycode);
        kravelinput::set_key_held_by_system(s, true);
        any_held = true;
    }
}

void let_go_of_released_keys() {
    if (!any_held) return;
    char keymap[32] = {};
    xlib().query_keymap(focus_display, keymap);
    int count = 0;
    const Uint8* sdl_keys = SDL_GetKeyboardState(&count);
    any_held = false;
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
        const unsigned keycode = held_keycode[size_t(s)];
        if (keycode == 0) continue;
        if (!server_holds(keymap, keycode) || (s < count && sdl_keys[s])) {
            held_keycode[size_t(s)] = 0;
            kravelinput::set_key_held_by_system(s, false);
        } else {
            any_held = true;
        }
    }
}

void forget_keys_held_on_focus() {
    held_keycode.fill(0);
    any_held = false;
    kravelinput::clear_keys_held_by_system();
}

} // namespace kravel::window
