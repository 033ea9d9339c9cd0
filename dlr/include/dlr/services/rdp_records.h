// Records of the RDP's texture state as display lists program it.
#pragma once

#include <cstdint>

namespace DLR {

// One of the eight tile descriptors (SetTile and SetTileSize).
struct TileDescriptor {
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t line = 0;  // 64-bit words per row
    uint16_t tmem = 0;  // TMEM address in 64-bit words
    uint8_t palette = 0;
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    // 10.2 fixed point (a block load keeps its texel coordinates and dxt in lrt).
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;

    bool operator==(const TileDescriptor &) const = default;
};

// The texture image (SetTextureImage).
struct TextureImage {
    uint32_t address = 0;  // masked RDRAM address
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0;  // in texels

    bool operator==(const TextureImage &) const = default;
};

} // namespace DLR
