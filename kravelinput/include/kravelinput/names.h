// Names and descriptions of the game inputs.
#pragma once

#include <cstdint>
#include <string>

namespace kravelinput {

// The stored name ("START"); input 24 and above throw std::out_of_range.
const std::string& get_input_enum_name(uint32_t input);
// Display name and description (copies); input 24 and above throw std::out_of_range.
std::string get_input_name(uint32_t input);
void set_input_name(uint32_t input, const std::string& name);
std::string get_input_description(uint32_t input);
void set_input_description(uint32_t input, const std::string& description);
bool is_input_hidden(uint32_t input);
void set_input_hidden(uint32_t input, bool hidden);
bool is_input_clearable(int32_t input);   // false for TOGGLE_MENU and ACCEPT_MENU
bool is_menu_input(uint32_t input);       // 18..23

// The game input stored under `name`, or -1.
int find_input_by_enum_name(const std::string& name);

} // namespace kravelinput
