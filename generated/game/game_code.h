// The game's code-section table, built from the registration list of every folder of
// translated code; the program's link refers to it by name.
#pragma once

#include <span>

#include "kravel/game.h"
#include "kravel/game_code.h"

namespace kravel::game {

// The one code section of the game's code: ROM 0x1000, RAM 0x80000400, 0x7BC34 bytes.
inline constexpr std::uint32_t code_rom = 0x1000;
inline constexpr std::uint32_t code_ram = 0x80000400;
inline constexpr std::uint32_t code_size = 0x7BC34;

// Every translated function of every folder, in the order of the folders' lists.
std::span<const TranslatedFunction> all_functions();

} // namespace kravel::game

// The table: one section holding every function of all_functions() at its offset, ascending; no
// overlays. Built on the first call.
extern "C" const kravel::GameCode* kravel_game_code();
