// The program's menus as the UI core drives them (the launcher, the prompt and the settings
// modal), and what they ask of the runtime.
#pragma once

#include <kravelui/core/ui_state.h>

#include <string>

namespace kravelui {

// The runtime's game status, start and quit request, installed by the program. Without a table
// the game counts as started when the OS emulation says so, and start and quit do nothing.
struct MenuRuntime {
    bool (*is_game_started)() = nullptr;
    void (*start_game)(const std::string& game_id, const std::string& game_mode) = nullptr;
    // The program's quit request (the program also starts its shutdown watchdog).
    void (*quit)() = nullptr;
};
void set_menu_runtime(const MenuRuntime* runtime);

// Calls through the installed table.
struct MenuRuntimeCalls {
    bool is_game_started() const;
    void start_game(const std::string& game_id, const std::string& game_mode) const;
    void quit() const;
};
MenuRuntimeCalls menu_runtime();

// The table of the launcher, prompt, player-assignment and settings creators in start-up order,
// and the menus that the input library's requests reach.
const MenuSet& get_program_menu_set();
// Installs that table (set_menu_set), the settings modal as the registry's ConfigMenu and the
// prompts of the mod installation.
void install_program_menus();

// The mod game id the launcher works on (the mod menu and the game mode menu read it).
void update_game_mod_id(const std::string& mod_game_id);
std::string get_game_mod_id();

} // namespace kravelui
