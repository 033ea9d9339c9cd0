// The registration list of this folder: every translated function of the game-mode step and
// the race at its N64 address.
#include "modes/effects.h"
#include "modes/modes.h"
#include "modes/screens.h"

namespace kravel::modes {

namespace {

// Ties N64 addresses to the C++ functions that stand for them, so that code can reach a routine by
// number, as call_at(rdram, ctx, 0x80015EC0) does in the game-mode reset. A row holds the address,
// the function and its name as text. Rows are grouped by subject and not sorted by address:
// 0x80018BA0 is followed by 0x800178F0, so a binary search over the table as written would miss
// entries. Several addresses may share one function: 0x8000DFBC, 0x8000F904 and 0x8000F90C all
// lead to func_8000D660 and repeat its name, so the name is no unique key and does not always
// spell the row's address.
constexpr TranslatedFunction functions[] = {
    // Game-mode step and ROM data.
    {0x80015C40, func_80015C40, "func_80015C40"},
    {0x80015C8C, game_mode_step, "game_mode_step"},
    {0x80015D70, load_default_rom_segment, "load_default_rom_segment"},
    {0x80015E04, load_rom_segment, "load_rom_segment"},
    {0x80015EC0, func_80015EC0, "func_80015EC0"},
    {0x80015F2C, func_80015F2C, "func_80015F2C"},
    // Race frame dispatcher and race states.
    {0x80015FD0, func_80015FD0, "func_80015FD0"},
    {0x800162C0, func_800162C0, "func_800162C0"},
    {0x80016464, func_80016464, "func_80016464"},
    {0x80016890, func_80016890, "func_80016890"},
    {0x800169E0, func_800169E0, "func_800169E0"},
    {0x80016B58, func_80016B58, "func_80016B58"},
    // Race set-up.
    {0x80016B7C, func_80016B7C, "func_80016B7C"},
    {0x80016D44, func_80016D44, "func_80016D44"},
    {0x8001728C, func_8001728C, "func_8001728C"},
    {0x80017EE0, func_80017EE0, "func_80017EE0"},
    {0x80018BA0, func_80018BA0, "func_80018BA0"},
    // Results and records.
    {0x800178F0, func_800178F0, "func_800178F0"},
    {0x80017CA8, func_80017CA8, "func_80017CA8"},
    {0x80017DBC, func_80017DBC, "func_80017DBC"},
    {0x800177A0, func_800177A0, "func_800177A0"},
    {0x8001787C, func_8001787C, "func_8001787C"},
    {0x80016238, func_80016238, "func_80016238"},
    // Pause menu and out screen.
    {0x8001745C, func_8001745C, "func_8001745C"},
    {0x800176B4, func_800176B4, "func_800176B4"},
    // Vehicle set-up and the vehicle loop.
    {0x8001C910, func_8001C910, "func_8001C910"},
    {0x8001D418, func_8001D418, "func_8001D418"},
    {0x8001CE30, func_8001CE30, "func_8001CE30"},
    {0x8001D218, func_8001D218, "func_8001D218"},
    // Race clock and lap timing.
    {0x8001D7F0, func_8001D7F0, "func_8001D7F0"},
    {0x8001D660, func_8001D660, "func_8001D660"},
    {0x8001D8D0, func_8001D8D0, "func_8001D8D0"},
    {0x8001DD30, func_8001DD30, "func_8001DD30"},
    {0x8001DD80, func_8001DD80, "func_8001DD80"},
    {0x8001E004, func_8001E004, "func_8001E004"},
    // Final lap and finish.
    {0x8001DF74, func_8001DF74, "func_8001DF74"},
    {0x8001E06C, func_8001E06C, "func_8001E06C"},
    {0x8001DF40, func_8001DF40, "func_8001DF40"},
    // Ranking.
    {0x8001CF48, func_8001CF48, "func_8001CF48"},
    {0x8001D598, func_8001D598, "func_8001D598"},
    // Sound and music cues.
    {0x8001E1C0, func_8001E1C0, "func_8001E1C0"},
    {0x8001E340, func_8001E340, "func_8001E340"},
    {0x8001E4A4, func_8001E4A4, "func_8001E4A4"},
    {0x8001E46C, func_8001E46C, "func_8001E46C"},
    {0x8001E218, func_8001E218, "func_8001E218"},
    // Graphics start-up settings.
    {0x8001E4E0, func_8001E4E0, "func_8001E4E0"},
    // Sprite and texture-tile drawing.
    {0x80019D0C, func_80019D0C, "func_80019D0C"},
    {0x8001B58C, func_8001B58C, "func_8001B58C"},
    {0x8001A9D4, func_8001A9D4, "func_8001A9D4"},
    // Race views, camera objects and draw lists.
    {0x80018008, func_80018008, "func_80018008"},
    {0x80018380, func_80018380, "func_80018380"},
    {0x800187A8, func_800187A8, "func_800187A8"},
    {0x80018944, func_80018944, "func_80018944"},
    {0x80018968, func_80018968, "func_80018968"},
    {0x80018274, func_80018274, "func_80018274"},
    {0x80018A58, func_80018A58, "func_80018A58"},
    {0x80018C40, func_80018C40, "func_80018C40"},
    {0x80018C84, func_80018C84, "func_80018C84"},
    {0x80018CF0, func_80018CF0, "func_80018CF0"},
    {0x80018D6C, func_80018D6C, "func_80018D6C"},
    {0x80018E90, func_80018E90, "func_80018E90"},
    // Lap-time panel.
    {0x8001A020, func_8001A020, "func_8001A020"},
    // Race viewport overlay and pause menu.
    {0x80018EA0, func_80018EA0, "func_80018EA0"},
    {0x8001BE50, func_8001BE50, "func_8001BE50"},
    // Race screen overlay.
    {0x800191FC, func_800191FC, "func_800191FC"},
    {0x800199A0, func_800199A0, "func_800199A0"},
    {0x80019B90, func_80019B90, "func_80019B90"},
    {0x80019508, func_80019508, "func_80019508"},
    // Record pages.
    {0x8001C030, func_8001C030, "func_8001C030"},
    {0x8001C268, func_8001C268, "func_8001C268"},
    {0x8001C29C, func_8001C29C, "func_8001C29C"},
    {0x8001C758, func_8001C758, "func_8001C758"},
    {0x8001BFE4, func_8001BFE4, "func_8001BFE4"},
    // Race HUD.
    {0x80019630, func_80019630, "func_80019630"},
    {0x8001AB94, func_8001AB94, "func_8001AB94"},
    {0x8001A750, func_8001A750, "func_8001A750"},
    {0x8001A7FC, func_8001A7FC, "func_8001A7FC"},
    {0x8001AC64, func_8001AC64, "func_8001AC64"},
    {0x8001ADC4, func_8001ADC4, "func_8001ADC4"},
    {0x8001B004, func_8001B004, "func_8001B004"},
    {0x8001B35C, func_8001B35C, "func_8001B35C"},
    {0x8001AFFC, func_8001AFFC, "func_8001AFFC"},
    // Computer-driven vehicles.
    {0x80015160, func_80015160, "func_80015160"},
    {0x800151E0, func_800151E0, "func_800151E0"},
    {0x80015260, func_80015260, "func_80015260"},
    {0x80015594, func_80015594, "func_80015594"},
    {0x8001568C, func_8001568C, "func_8001568C"},
    {0x800156E4, func_800156E4, "func_800156E4"},
    {0x8001573C, func_8001573C, "func_8001573C"},
    {0x8001583C, func_8001583C, "func_8001583C"},
    {0x800152FC, func_800152FC, "func_800152FC"},
    {0x80015898, func_80015898, "func_80015898"},
    {0x80015A2C, func_80015A2C, "func_80015A2C"},
    {0x80015A8C, func_80015A8C, "func_80015A8C"},
    // HUD panels.
    {0x8001024C, func_8001024C, "func_8001024C"},
    {0x80010694, func_80010694, "func_80010694"},
    {0x80010A68, func_80010A68, "func_80010A68"},
    {0x80010B14, func_80010B14, "func_80010B14"},
    {0x80010BBC, func_80010BBC, "func_80010BBC"},
    {0x80010C14, func_80010C14, "func_80010C14"},
    {0x80010C4C, func_80010C4C, "func_80010C4C"},
    {0x80010C88, func_80010C88, "func_80010C88"},
    {0x80010D08, func_80010D08, "func_80010D08"},
    {0x80010D80, func_80010D80, "func_80010D80"},
    {0x80010D88, func_80010D88, "func_80010D88"},
    {0x80010DCC, func_80010DCC, "func_80010DCC"},
    // Finish banner.
    {0x8001BAD4, func_8001BAD4, "func_8001BAD4"},
    {0x8001BB20, func_8001BB20, "func_8001BB20"},
    // Random numbers, colour table and tuning routines.
    {0x800113A0, func_800113A0, "func_800113A0"},
    {0x800113DC, func_800113DC, "func_800113DC"},
    {0x80011428, func_80011428, "func_80011428"},
    {0x8001145C, func_8001145C, "func_8001145C"},
    {0x8001136C, func_8001136C, "func_8001136C"},
    {0x80011468, func_80011468, "func_80011468"},
    {0x80011484, func_80011484, "func_80011484"},
    {0x800114A0, func_800114A0, "func_800114A0"},
    {0x800114C0, func_800114C0, "func_800114C0"},
    {0x8001159C, func_8001159C, "func_8001159C"},
    {0x80011624, func_80011624, "func_80011624"},
    {0x800116AC, func_800116AC, "func_800116AC"},
    {0x800117B0, func_800117B0, "func_800117B0"},
    // Vehicle effects: the set-up and per-frame passes.
    {0x80013FA8, func_80013FA8, "func_80013FA8"},
    {0x80013F40, func_80013F40, "func_80013F40"},
    // The ground object.
    {0x80011820, func_80011820, "func_80011820"},
    {0x800118B4, func_800118B4, "func_800118B4"},
    // Exhaust and boost flames.
    {0x80011B60, func_80011B60, "func_80011B60"},
    {0x80011CCC, func_80011CCC, "func_80011CCC"},
    {0x80011DCC, func_80011DCC, "func_80011DCC"},
    {0x80011EC4, func_80011EC4, "func_80011EC4"},
    {0x800122C4, func_800122C4, "func_800122C4"},
    {0x8001270C, func_8001270C, "func_8001270C"},
    {0x80012744, func_80012744, "func_80012744"},
    // Pulse effect.
    {0x80012770, func_80012770, "func_80012770"},
    {0x80012848, func_80012848, "func_80012848"},
    {0x800128BC, func_800128BC, "func_800128BC"},
    {0x80012904, func_80012904, "func_80012904"},
    {0x80012B78, func_80012B78, "func_80012B78"},
    {0x80012D5C, func_80012D5C, "func_80012D5C"},
    // Five-sprite burst.
    {0x80012DA0, func_80012DA0, "func_80012DA0"},
    {0x80012EFC, func_80012EFC, "func_80012EFC"},
    {0x80012FDC, func_80012FDC, "func_80012FDC"},
    {0x80013020, func_80013020, "func_80013020"},
    // Eight-sprite trail and ten-sprite ring.
    {0x80013460, func_80013460, "func_80013460"},
    {0x800135A0, func_800135A0, "func_800135A0"},
    {0x800136DC, func_800136DC, "func_800136DC"},
    {0x80013A98, func_80013A98, "func_80013A98"},
    {0x8001369C, func_8001369C, "func_8001369C"},
    {0x80014000, func_80014000, "func_80014000"},
    {0x8001412C, func_8001412C, "func_8001412C"},
    {0x80013428, func_80013428, "func_80013428"},
    // Three-sprite glow.
    {0x80013B20, func_80013B20, "func_80013B20"},
    {0x80013C8C, func_80013C8C, "func_80013C8C"},
    // Ten-item puffs.
    {0x80014420, func_80014420, "func_80014420"},
    {0x80014534, func_80014534, "func_80014534"},
    {0x80014718, func_80014718, "func_80014718"},
    {0x8001496C, func_8001496C, "func_8001496C"},
    {0x80014C78, func_80014C78, "func_80014C78"},
    {0x80014964, func_80014964, "func_80014964"},
    {0x80017454, func_80017454, "func_80017454"},
    // HUD panel update and mini-map markers.
    {0x80010548, func_80010548, "func_80010548"},
    {0x80010628, func_80010628, "func_80010628"},
    {0x80010F78, func_80010F78, "func_80010F78"},
    {0x80010E40, func_80010E40, "func_80010E40"},
    {0x80011214, func_80011214, "func_80011214"},
    {0x800112B8, func_800112B8, "func_800112B8"},
    {0x80010160, func_80010160, "func_80010160"},
    {0x8001071C, func_8001071C, "func_8001071C"},
    {0x80010870, func_80010870, "func_80010870"},
    // Race-start ticker, banner strip, blinking message and lookups.
    {0x8000D708, func_8000D708, "func_8000D708"},
    {0x8000D670, func_8000D670, "func_8000D670"},
    {0x8000D97C, func_8000D97C, "func_8000D97C"},
    {0x8000DBC0, func_8000DBC0, "func_8000DBC0"},
    {0x8000DEDC, func_8000DEDC, "func_8000DEDC"},
    {0x8000DE54, func_8000DE54, "func_8000DE54"},
    {0x8000F990, func_8000F990, "func_8000F990"},
    {0x8000FB10, func_8000FB10, "func_8000FB10"},
    {0x8000FB90, func_8000FB90, "func_8000FB90"},
    // Attract-demo and race launchers, and the empty functions of their range.
    {0x8000DFD0, func_8000DFD0, "func_8000DFD0"},
    {0x8000F920, func_8000F920, "func_8000F920"},
    {0x8000FA40, func_8000FA40, "func_8000FA40"},
    {0x8000FC10, func_8000FC10, "func_8000FC10"},
    {0x8000FAFC, func_8000FAFC, "func_8000FAFC"},
    {0x8000FCD0, func_8000FAFC, "func_8000FAFC"},
    {0x8000D658, func_8000D658, "func_8000D658"},
    {0x8000D660, func_8000D660, "func_8000D660"},
    {0x8000DFBC, func_8000D660, "func_8000D660"},
    {0x8000F904, func_8000D660, "func_8000D660"},
    {0x8000F90C, func_8000D660, "func_8000D660"},
    // Showcase screen and its 3D view.
    {0x8000E090, func_8000E090, "func_8000E090"},
    {0x8000E204, func_8000E204, "func_8000E204"},
    {0x8000F1D8, func_8000F1D8, "func_8000F1D8"},
    {0x8000F51C, func_8000F51C, "func_8000F51C"},
    {0x8000F5F4, func_8000F5F4, "func_8000F5F4"},
    {0x8000E428, func_8000E428, "func_8000E428"},
    // Credits roll.
    {0x8000FCF0, func_8000FCF0, "func_8000FCF0"},
    {0x8000FF38, func_8000FF38, "func_8000FF38"},
};

} // namespace

// Hands out a view of the table, not a copy. The span takes its length from the array type, so a
// new row is included without a count to update. The array has static storage and is built at
// compile time, so the view stays valid for the whole run and can be taken even while other static
// objects are being initialised. The elements are const, and they come in the written order, with
// the shared functions appearing once per address; a caller that needs address order or unique
// functions has to sort or filter its own copy.
std::span<const TranslatedFunction> modes_functions() { return functions; }

} // namespace kravel::modes
