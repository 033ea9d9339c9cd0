// The registration list of this folder: every translated function of the game-mode step and
// the race at its N64 address.
#include "modes/modes.h"

namespace kravel::modes {

namespace {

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
    // Finish banner.
    {0x8001BAD4, func_8001BAD4, "func_8001BAD4"},
    {0x8001BB20, func_8001BB20, "func_8001BB20"},
};

} // namespace

std::span<const TranslatedFunction> modes_functions() { return functions; }

} // namespace kravel::modes
