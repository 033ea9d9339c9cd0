// Doubles of the game's neighbours that the boot and the frame loop reach before those are
// translated, each at its N64 address. Tests and test programs only; the program never ships them.
// The acting doubles do what the game's code there is known to do:
//   0x80009620 line-plane intersection: a0 hit point (written), a1 plane, a2 point P, a3
//              direction V; f0 the distance of the hit from P, or -1.0 (nothing written) when V
//              is parallel to the plane;
//   0x8000970C edge test: a0 p0, a1 p1, a2 direction D, a3 point Q; f0 = m . (Q - p0) with
//              m = (p1 - p0) x D normalised when not zero-length; 0x8000983C the same without
//              normalising (the arithmetic in mips_reference/geometry_doubles.h);
//   0x80019D0C sprite drawer: a0 Gfx**, a1 x, a2 y, a3 12-byte sprite record: one texture
//              rectangle (16 x 16) at (x + the record's s16 at +8, y + its s16 at +10).
// The save routines and the Controller Pak screen are the game's own; the save routines'
// addresses stay here for the tests that fake them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kravel/game.h"
#include "kravel/kravel.h"

namespace kravel_test::doubles {

// Addresses of the game-mode step's routines that tests count (the game's own code stands there).
inline constexpr std::uint32_t game_state_start = 0x80015C40;
inline constexpr std::uint32_t default_game_options = 0x80015EC0;
inline constexpr std::uint32_t game_mode_step = 0x80015C8C;
inline constexpr std::uint32_t first_frame_setup = 0x8001E4E0;
// Addresses of the doubles.
inline constexpr std::uint32_t mode_4_draw = 0x8003ED00;
inline constexpr std::uint32_t mode_5_draw = 0x80022408;
inline constexpr std::uint32_t mode_6_draw = 0x80027870;   // the game's own front-end mode
inline constexpr std::uint32_t save_load_eeprom = 0x80061D00;
inline constexpr std::uint32_t save_check = 0x80062154;
inline constexpr std::uint32_t load_default_rom_segment = 0x80015D70;
inline constexpr std::uint32_t load_rom_segment = 0x80015E04;
inline constexpr std::uint32_t sprite_drawer = 0x80019D0C;

// The synthetic ROM's asset block, which the segment loads copy to the asset area: the ROMs
// of the tests name it as segment 7 (the default segment) and as the title's segment in the
// segment table (front_end_data::values()). It reaches the race segment's ROM (0x190000) and
// holds the pictures of the front end's modes up to N64 0x803B0800.
inline constexpr std::uint32_t asset_rom_offset = 0x00110000;
inline constexpr std::uint32_t asset_size = 0x00080000;
inline constexpr std::uint32_t asset_area = 0x80330800;
inline constexpr std::uint32_t segment_table = 0x8008B220;

// The race's HUD update and course map set-up (the game's own code), that tests count.
namespace race {
inline constexpr std::uint32_t hud_update = 0x80010548, course_map = 0x80010160;
} // namespace race

// The vehicle simulation's neighbours.
inline constexpr std::uint32_t intersect_line_plane = 0x80009620;
inline constexpr std::uint32_t edge_distance = 0x8000970C;
inline constexpr std::uint32_t edge_side = 0x8000983C;
// The vehicle effects' entries (the game's own code stands there).
inline constexpr std::uint32_t vehicle_draw_object_setup = 0x80011820;
inline constexpr std::uint32_t vehicle_effect_updates = 0x80013FA8;
inline constexpr std::uint32_t vehicle_linked_object_update = 0x800118B4;
inline constexpr std::uint32_t vehicle_start = 0x8001D418;
inline constexpr std::uint32_t player_record_update = 0x80010628;   // the game's own code

// Game mode 4's addresses that tests count (the frame under its screens, 0x80049BA0, is the game's
// own code). pak_module_stand_in() is a stand-in for the translated module of indices 1, 2 and 5
// (0x800464E0), for tests that skip it: it reports its call and, as script_pak_module() says,
// hands over by setting the module index and the content-area byte 0x8008EEA0; it hides the
// shipped module only where a test adds it.
namespace mode4 {
inline constexpr std::uint32_t header = 0x80049BA0, choice_screen = 0x8002E5E0, sound_settings = 0x8003C040,
                               last_screen = 0x8004A890, pak_module = 0x800464E0;
} // namespace mode4

// Every double at its address.
std::span<const kravel::TranslatedFunction> game_doubles();
// The doubles at the addresses that `shipped` leaves empty: real code wins where it stands.
std::vector<kravel::TranslatedFunction> game_doubles_beside(std::span<const kravel::TranslatedFunction> shipped);
kravel::TranslatedFunction pak_module_stand_in();
// From now on the module stand-in 0x800464E0 sets the module index to `next_module` on every
// `after_calls`-th call (0: never).
void script_pak_module(int after_calls, int next_module);

// From now on front_end_game_state_start begins in game mode 6 (both mode words, and the request
// again in front_end_game_mode_step's first call, since the boot requests its own first mode)
// with this game type (0 to 5; -1 again the usual start) and what the race code leaves: a 3-lap
// race of player 1 (laps 50, 70, 72 s; 192 s) and, for game type 5, two players (player 2: 55,
// 66, 77 s; 198 s; player 1 first). The two wrap the game's own routines, which they call.
void start_in_front_end(int game_type);
void front_end_game_state_start(std::uint8_t* rdram, kravel_context* ctx, kravel_func real_start);
void front_end_game_mode_step(std::uint8_t* rdram, kravel_context* ctx, kravel_func real_step);

// Called by every double (on the thread that calls it) before it acts; null for none.
using Observer = void (*)(const kravel::TranslatedFunction& double_called, std::uint8_t* rdram, kravel_context* ctx);
void set_observer(Observer observer);

} // namespace kravel_test::doubles
