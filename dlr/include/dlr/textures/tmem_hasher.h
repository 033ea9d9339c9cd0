// Hashes of TMEM textures: the versioned hash of the bytes a tile reads, the palette entries
// they use and the tile's parameters (the key of cached, replaced and dumped textures), and the
// hash of a plain TMEM byte range. XXH3-64, seed 0; neither allocates.
#pragma once

#include <cstdint>

#include "dlr/services/rdp_records.h"

namespace DLR {

struct TMEMHasher {
    static constexpr uint32_t CurrentHashVersion = 5;
    static constexpr uint32_t TMEMSize = 4096;

    // `tmem` holds 4096 bytes; `tlut` is the other mode's TLUT bits (0, 0x8000, 0xC000);
    // `version` 0 to 5.
    static uint64_t hash(const uint8_t *tmem, const TileDescriptor &tile, uint16_t width, uint16_t height, uint32_t tlut,
                         uint32_t version);
    // The bytes from `offset`, clipped to TMEM's end, then the offset and the clipped length.
    static uint64_t hashRange(const uint8_t *tmem, uint16_t offset, uint16_t length);
};

} // namespace DLR
