// The game data a race of the game-mode step reads in a synthetic ROM: the fixture course as the
// race finds it (course::place_race), the sprite drawer's format table, the sprite frames of the
// HUD's panels and the race timer's badge (hud_data: each with a texture and image of its own),
// the countdown's digits (each with a texture and image of its own too), one 16 x 16 RGBA16
// texture record that the course map's and its markers' frames name, the lap labels (each an
// empty string) and the camera's vehicle cull distance. With course::course_one the course is
// course 1's, its tables and map frame with it.
#pragma once

#include <cstdint>
#include <cstring>

#include "kravel_test/course_fixture.h"
#include "kravel_test/hud_data.h"
#include "kravel_test/rom_builder.h"
#include "kravel_test/sprite_data.h"

namespace kravel_test::race_data {

inline constexpr std::uint32_t sprite_texture = 0x800C5410, sprite_image = 0x800C5440;
inline constexpr std::uint32_t lap_labels = 0x8008B700, empty_string = 0x800C5430;
// The sprite frames of the course's map and the markers (the leader's and the player's shape, the
// others').
inline constexpr std::uint32_t map_frame(std::uint32_t course) { return 0x80082C38 + 12 * course; }
inline constexpr std::uint32_t marker_frame = 0x80082CA4, leader_marker_frame = 0x80082C98;

// The countdown's digits (phases 3, 2 and 1), each with a texture record and an image of its own,
// so that a task shows which one it draws.
inline constexpr std::uint32_t countdown_frames[3] = {0x80082B78, 0x80082B60, 0x80082B6C};
inline constexpr std::uint32_t countdown_textures = 0x800C5700, countdown_images = 0x800C6800;   // + 0x10, + 0x200 each
inline constexpr std::uint32_t countdown_image(std::uint32_t k) { return countdown_images + 0x200 * k; }
// Beyond this distance from the camera a vehicle is not drawn (and its effects hide).
inline constexpr std::uint32_t cull_distance = 0x800951B4;
inline constexpr float cull_distance_value = 600.0f;

// Everything but the sprite drawer's format table (which the front end's data holds too); without
// `best_laps` the course's best-lap list is left to the race times' tables.
inline void place_tables(RomBuilder& rom, const course::Variant& variant = course::course_three, bool best_laps = true) {
    course::place_race(rom, variant, best_laps);
    rom.word(sprite_texture, sprite_image).word(sprite_texture + 4, 0).half(sprite_texture + 8, 16);
    const auto frame = [&](std::uint32_t f) { rom.word(f, sprite_texture).half(f + 8, 16).half(f + 10, 16); };
    // The HUD's frames, each with a texture record and image of its own.
    hud_data::place_images(rom);
    hud_data::place_needle_extra_model(rom);
    for (std::uint32_t f : {map_frame(variant.course), marker_frame, leader_marker_frame}) frame(f);
    for (std::uint32_t k = 0; k < 3; k++) {
        const std::uint32_t t = countdown_textures + 0x10 * k;
        rom.word(t, countdown_image(k)).word(t + 4, 0).half(t + 8, 16);
        rom.word(countdown_frames[k], t).half(countdown_frames[k] + 8, 16).half(countdown_frames[k] + 10, 16);
    }
    for (std::uint32_t i = 0; i < 8; i++) rom.word(lap_labels + 4 * i, empty_string);
    rom.byte(empty_string, 0);
    std::uint32_t bits;
    std::memcpy(&bits, &cull_distance_value, 4);
    rom.word(cull_distance, bits);
}

inline void place(RomBuilder& rom, const course::Variant& variant = course::course_three) {
    sprite_data::place(rom);
    place_tables(rom, variant);
}

} // namespace kravel_test::race_data
