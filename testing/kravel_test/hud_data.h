// The game data the race HUD's panels name, for synthetic RDRAM and ROM images: the needle's
// matrix at 0x80097130 (sixteen words with a NaN pattern and -0.0 among them, which a copy must
// keep bit for bit) and, at each image address of the panels and the badge (the 12-byte slots
// from 0x80082A20 to 0x80082AE0), an 8 x 8 RGBA16 sprite frame with a texture record and an image
// address of its own, so that a display list tells the sprites apart by their texture images.
#pragma once

#include <cstdint>

#include "kravel_test/rdram.h"
#include "kravel_test/rom_builder.h"

namespace kravel_test::hud_data {

inline constexpr std::uint32_t needle_matrix = 0x80097130;
inline constexpr std::uint32_t needle_matrix_words[16] = {
    0x3F800000, 0x80000000, 0x7FBFFFFF, 0x00000001,   // 1.0, -0.0, a signalling NaN, a denormal
    0xBF000000, 0x3F800000, 0xFFC00001, 0x41200000,   // -0.5, 1.0, a negative quiet NaN, 10.0
    0x00000000, 0x3E800000, 0x3F800000, 0x7F800000,   // 0.0, 0.25, 1.0, infinity
    0xC2C80000, 0x43200000, 0x80000000, 0x3F800000,   // -100.0, 160.0, -0.0, 1.0
};

inline void place_needle_matrix(const Rdram& rdram) {
    for (std::uint32_t i = 0; i < 16; i++) rdram.w(needle_matrix + 4 * i) = needle_matrix_words[i];
}
inline void place_needle_matrix(RomBuilder& rom) {
    for (std::uint32_t i = 0; i < 16; i++) rom.word(needle_matrix + 4 * i, needle_matrix_words[i]);
}

// The needle's extra model, a display list that the needle's draw object names while bit 0x0002
// of the race flags is set: an end-of-list command (unwritten, the renderer walked the zeros and
// data after it as commands, and the race's screenshots were black).
inline constexpr std::uint32_t needle_extra_model = 0x800995C0;
inline void place_needle_extra_model(RomBuilder& rom) {
    rom.word(needle_extra_model, 0xB8000000).word(needle_extra_model + 4, 0);
}

inline constexpr std::uint32_t first_frame = 0x80082A20, frame_count = 17;
inline constexpr std::uint32_t textures = 0x800C5800, texture_size = 24, images = 0x800C5C00, image_size = 128;

inline constexpr std::uint32_t frame(std::uint32_t k) { return first_frame + 12 * k; }
// The texture image of the frame at `frame_address`, and the frame of a texture image (0: none).
inline constexpr std::uint32_t image_of(std::uint32_t frame_address) {
    return images + image_size * ((frame_address - first_frame) / 12);
}
inline constexpr std::uint32_t frame_of(std::uint32_t image) {
    if (image < images || (image - images) % image_size != 0 || (image - images) / image_size >= frame_count) return 0;
    return frame((image - images) / image_size);
}

inline void place_images(RomBuilder& rom) {
    for (std::uint32_t k = 0; k < frame_count; k++) {
        const std::uint32_t f = frame(k), t = textures + texture_size * k;
        rom.word(f, t).half(f + 4, 0).half(f + 6, 0).half(f + 8, 8).half(f + 10, 8);
        rom.word(t, image_of(f)).word(t + 4, 0).half(t + 8, 8);
    }
}

} // namespace kravel_test::hud_data
