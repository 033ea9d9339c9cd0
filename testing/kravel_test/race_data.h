// The game data a race of the game-mode step reads in a synthetic ROM: the fixture course as the
// race finds it (course::place_race), the sprite drawer's format table, one 16 x 16 RGBA16
// texture record that every sprite frame of the HUD, the race timer's badge, the course map and
// its markers names, and the lap labels (each an empty string).
#pragma once

#include <cstdint>

#include "kravel_test/course_fixture.h"
#include "kravel_test/rom_builder.h"
#include "kravel_test/sprite_data.h"

namespace kravel_test::race_data {

inline constexpr std::uint32_t sprite_texture = 0x800C5410, sprite_image = 0x800C5440;
inline constexpr std::uint32_t lap_labels = 0x8008B700, empty_string = 0x800C5430;
// The sprite frames the HUD's panels (0x80082A20 to 0x80082ABC, 0x80082AE0), the course's map
// and the markers name.
inline constexpr std::uint32_t hud_frames_first = 0x80082A20, hud_frames_last = 0x80082ABC, indicator_frame = 0x80082AE0,
                               map_frame = 0x80082C38 + 12 * course::course_index, marker_frame = 0x80082CA4;

inline void place(RomBuilder& rom) {
    course::place_race(rom);
    sprite_data::place(rom);
    rom.word(sprite_texture, sprite_image).word(sprite_texture + 4, 0).half(sprite_texture + 8, 16);
    const auto frame = [&](std::uint32_t f) { rom.word(f, sprite_texture).half(f + 8, 16).half(f + 10, 16); };
    for (std::uint32_t f = hud_frames_first; f <= hud_frames_last; f += 12) frame(f);
    for (std::uint32_t f : {indicator_frame, map_frame, marker_frame}) frame(f);
    for (std::uint32_t i = 0; i < 8; i++) rom.word(lap_labels + 4 * i, empty_string);
}

} // namespace kravel_test::race_data
