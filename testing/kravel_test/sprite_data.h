// The game data the sprite drawer reads, for synthetic RDRAM and ROM images: the format table
// (ten entries of bytes per texel, G_IM_FMT and G_IM_SIZ: RGBA16, RGBA32, CI8, CI8, CI4, IA16,
// IA8, I4, I8, IA4) and writers of a texture record and a sprite frame.
#pragma once

#include <cstdint>
#include <vector>

#include "kravel_test/rdram.h"
#include "kravel_test/rom_builder.h"

namespace kravel_test::sprite_data {

inline constexpr std::uint32_t format_table = 0x8008B764;
inline constexpr float bytes_per_texel[10] = {2.0f, 4.0f, 1.0f, 1.0f, 0.5f, 2.0f, 1.0f, 0.5f, 1.0f, 0.5f};
inline constexpr std::uint32_t formats[10] = {0, 0, 2, 2, 2, 3, 3, 4, 4, 3};
inline constexpr std::uint32_t sizes[10] = {2, 3, 1, 1, 0, 2, 1, 0, 1, 0};

inline std::vector<RomDatum> values() {
    std::vector<RomDatum> d;
    for (std::uint32_t n = 0; n < 10; n++) {
        std::uint32_t bytes;
        __builtin_memcpy(&bytes, &bytes_per_texel[n], sizeof bytes);
        d.push_back({format_table + 12 * n, bytes, 4});
        d.push_back({format_table + 12 * n + 4, formats[n], 4});
        d.push_back({format_table + 12 * n + 8, sizes[n], 4});
    }
    return d;
}

inline void place(const Rdram& rdram) {
    for (const RomDatum& v : values()) rdram.w(v.address) = v.value;
}
inline void place(RomBuilder& rom) {
    for (const RomDatum& v : values()) rom.word(v.address, v.value);
}

struct Texture {
    std::uint32_t image = 0x80400000;
    std::uint32_t format = 0;        // index into the format table
    std::uint16_t line_width = 64;   // texels
    std::uint8_t s_mode = 0, t_mode = 0;
};
inline void place(const Rdram& rdram, std::uint32_t at, const Texture& t) {
    rdram.w(at) = t.image;
    rdram.w(at + 4) = t.format;
    rdram.h(at + 8) = t.line_width;
    rdram.b(at + 0x14) = t.s_mode;
    rdram.b(at + 0x15) = t.t_mode;
}

struct Sprite {
    std::uint32_t texture;
    std::int16_t s, t, width, height;
};
inline void place(const Rdram& rdram, std::uint32_t at, const Sprite& f) {
    rdram.w(at) = f.texture;
    rdram.h(at + 4) = std::uint16_t(f.s);
    rdram.h(at + 6) = std::uint16_t(f.t);
    rdram.h(at + 8) = std::uint16_t(f.width);
    rdram.h(at + 10) = std::uint16_t(f.height);
}

} // namespace kravel_test::sprite_data
