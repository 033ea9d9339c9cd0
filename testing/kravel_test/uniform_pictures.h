// Uniform colour-index pictures in the synthetic ROM's asset block, which the segment loads copy
// to the asset area (kravel_test::doubles::asset_rom_offset -> asset_area): every texel of a
// picture holds one index, and its palette holds the picture's own colour at that index and
// black (alpha 0) elsewhere, so that a picture drawn with another picture's palette, or with the
// wrong entry of its own, shows another colour on screen.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "kravel_test/game_doubles.h"
#include "kravel_test/rom_builder.h"

namespace kravel_test::uniform_pictures {

struct Picture {
    std::uint32_t pixels, palette;   // N64 addresses in the asset area
    std::uint16_t width, height;
    int bits;                        // 4 or 8
    std::uint8_t index;              // the palette index every texel holds
    std::uint16_t colour;            // RGBA 5551
};

// Colours whose channels are 0 or 255 after the 5-bit expansion, so that the VI's gamma and its
// dither leave them as they are on screen.
inline constexpr std::uint16_t red = 0xF801, green = 0x07C1, blue = 0x003F, yellow = 0xFFC1, cyan = 0x07FF,
                               magenta = 0xF83F, white = 0xFFFF;

// The colour as 8-bit channels (r, g, b).
inline void channels(std::uint16_t colour, std::uint8_t out[3]) {
    for (int c = 0; c < 3; c++) {
        const std::uint32_t v = (colour >> (11 - 5 * c)) & 31;
        out[c] = std::uint8_t(v << 3 | v >> 2);
    }
}

inline std::uint32_t asset_offset(std::uint32_t address, std::uint32_t size) {
    if (address < doubles::asset_area || address + size > doubles::asset_area + doubles::asset_size) {
        throw std::out_of_range("uniform_pictures: outside the asset area");
    }
    return doubles::asset_rom_offset + (address - doubles::asset_area);
}

inline void place(RomBuilder& rom, const Picture& p) {
    if (p.bits != 4 && p.bits != 8) throw std::invalid_argument("uniform_pictures: 4 or 8 bits");
    const std::uint32_t entries = p.bits == 4 ? 16 : 256;
    if (p.index >= entries) throw std::invalid_argument("uniform_pictures: index outside the palette");
    const std::uint8_t texel = p.bits == 4 ? std::uint8_t(p.index << 4 | p.index) : p.index;
    const std::uint32_t size = p.bits == 4 ? (std::uint32_t(p.width) * p.height + 1) / 2 : std::uint32_t(p.width) * p.height;
    rom.at_offset(asset_offset(p.pixels, size), std::vector<std::uint8_t>(size, texel));
    std::vector<std::uint8_t> palette(2 * entries, 0);
    palette[2 * p.index] = std::uint8_t(p.colour >> 8);
    palette[2 * p.index + 1] = std::uint8_t(p.colour);
    rom.at_offset(asset_offset(p.palette, 2 * entries), palette);
}

// A picture of horizontal bands: band k holds the rows from bands[k].from_row to the next band's
// first row in index bands[k].index, whose palette entry is bands[k].colour (the picture's own
// index and colour are not used). Only the palette's entries up to the highest band index are
// written (those no band names black, alpha 0); the rest is left to the image, as the game's
// short palettes of few colours leave it to the data after them.
struct Band {
    std::uint16_t from_row;
    std::uint8_t index;
    std::uint16_t colour;
};
inline void place_bands(RomBuilder& rom, const Picture& p, const std::vector<Band>& bands) {
    if (p.bits != 4 && p.bits != 8) throw std::invalid_argument("uniform_pictures: 4 or 8 bits");
    const std::uint32_t entries = p.bits == 4 ? 16 : 256;
    if (bands.empty() || bands.front().from_row != 0) throw std::invalid_argument("uniform_pictures: bands from row 0");
    std::vector<std::uint8_t> indices(std::size_t(p.width) * p.height);
    std::uint8_t highest = 0;
    for (const Band& b : bands) highest = std::max(highest, b.index);
    if (highest >= entries) throw std::invalid_argument("uniform_pictures: index outside the palette");
    std::vector<std::uint8_t> palette(2 * (highest + 1u), 0);
    for (std::size_t k = 0; k < bands.size(); k++) {
        const Band& b = bands[k];
        const std::uint32_t to = k + 1 < bands.size() ? bands[k + 1].from_row : p.height;
        if (to <= b.from_row || to > p.height) throw std::invalid_argument("uniform_pictures: bad band");
        std::fill(indices.begin() + std::ptrdiff_t(b.from_row) * p.width, indices.begin() + std::ptrdiff_t(to) * p.width, b.index);
        palette[2 * b.index] = std::uint8_t(b.colour >> 8);
        palette[2 * b.index + 1] = std::uint8_t(b.colour);
    }
    std::vector<std::uint8_t> texels;
    if (p.bits == 8) {
        texels = indices;
    } else {
        texels.assign((indices.size() + 1) / 2, 0);
        for (std::size_t i = 0; i < indices.size(); i++) texels[i / 2] |= std::uint8_t(indices[i] << ((i & 1) ? 0 : 4));
    }
    rom.at_offset(asset_offset(p.pixels, std::uint32_t(texels.size())), texels);
    rom.at_offset(asset_offset(p.palette, std::uint32_t(palette.size())), palette);
}

inline void place(RomBuilder& rom, const std::vector<Picture>& pictures) {
    for (const Picture& p : pictures) place(rom, p);
}

} // namespace kravel_test::uniform_pictures
