// The six menu actions and the fixed table tying each to its key, game input and SDL keycode.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

namespace kravelui {

enum class MenuAction : uint32_t { None = 0, Accept = 1, Apply = 2, Back = 3, Toggle = 4, TabLeft = 5, TabRight = 6 };

MenuAction menu_action_from_key(uint8_t key_identifier);
// The action's game input; 24 (none) for an action outside the table.
uint32_t get_menu_action_game_input(MenuAction action);
bool is_synthetic_menu_scancode(int32_t scancode);
uint8_t convert_menu_keycode(int32_t keycode);
bool is_button_bound(int profile, uint32_t game_input, int32_t button);
int32_t get_button_menu_keycode(const SDL_ControllerButtonEvent& event);
int32_t get_axis_menu_keycode(const SDL_ControllerAxisEvent& event, int32_t value);

} // namespace kravelui
