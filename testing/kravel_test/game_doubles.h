// Doubles of the game's neighbours that the boot and the frame loop reach before those are
// translated, each at its N64 address. Tests and test programs only; the program never ships them.
// The acting doubles do what the game's code there is known to do:
//   0x80015C40 game-state start: both mode words 0, the default options (0x80015EC0), game state
//              6, previous state 1, graphics enabled (0x8008B84C = 1);
//   0x80015EC0 the default game options;
//   0x80015C8C game-mode step: the requested mode becomes current; mode 2 runs the sub-mode
//              update dispatch (0x8000CCF0);
//   0x8001E4E0 first-frame set-up: both frame contexts' completion type 2, 0x5A at 0x8019DDF8 and
//              osViSetSpecialFeatures(0x5A).
// The standing doubles only report their call: the audio, music and sound-effect set-ups and
// services, the mode draws, the save and Controller Pak routines, the default segment load.
#pragma once

#include <cstdint>
#include <span>

#include "kravel/game.h"
#include "kravel/kravel.h"

namespace kravel_test::doubles {

// Addresses of the doubles.
inline constexpr std::uint32_t game_state_start = 0x80015C40;
inline constexpr std::uint32_t default_game_options = 0x80015EC0;
inline constexpr std::uint32_t game_mode_step = 0x80015C8C;
inline constexpr std::uint32_t first_frame_setup = 0x8001E4E0;
inline constexpr std::uint32_t audio_setup = 0x80000450;
inline constexpr std::uint32_t music_setup = 0x80000638;
inline constexpr std::uint32_t sound_effect_setup = 0x8000144C;
inline constexpr std::uint32_t sound_effect_service = 0x800015C4;
inline constexpr std::uint32_t music_service = 0x80000978;
inline constexpr std::uint32_t mode_0_draw = 0x80025A10;
inline constexpr std::uint32_t mode_3_draw = 0x800265D0;
inline constexpr std::uint32_t mode_4_draw = 0x8003ED00;
inline constexpr std::uint32_t mode_5_draw = 0x80022408;
inline constexpr std::uint32_t mode_6_draw = 0x80027870;
inline constexpr std::uint32_t mode_8_draw = 0x8004EE50;
inline constexpr std::uint32_t pak_check = 0x80060C20;
inline constexpr std::uint32_t save_load_eeprom = 0x80061D00;   // answers 0 (loaded)
inline constexpr std::uint32_t save_check = 0x80062154;
inline constexpr std::uint32_t load_default_rom_segment = 0x80015D70;

// Every double at its address.
std::span<const kravel::TranslatedFunction> game_doubles();

// Called by every double (on the thread that calls it) before it acts; null for none.
using Observer = void (*)(const kravel::TranslatedFunction& double_called, std::uint8_t* rdram, kravel_context* ctx);
void set_observer(Observer observer);

} // namespace kravel_test::doubles
