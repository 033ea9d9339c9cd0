// Texture dumps: each texture hash met while dumping is on is written once into the dump folder
// as "%016llx.v5" plus ".tmem" (the TMEM image), ".rice.rdram"/".rice.json" (the texels' RDRAM
// bytes and the load that brought them), ".rice.palette.rdram"/".rice.palette.json" (the same
// for the palette) and ".tile.json" (the drawn tile, its size and TLUT mode).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "dlr/services/rdp_records.h"

namespace DLR {


// What a dump reads of one recorded TMEM load.
struct TextureDumpLoad {
    enum Type : uint32_t { Tile = 0, Block = 1, TLUT = 2 };

    uint32_t type = Tile;
    TileDescriptor tile;
    TextureImage texture;
};

// The interpreter's state as a dump reads it.
struct TextureDumpSource {
    const uint8_t *rdram = nullptr;  // 32-bit words in host byte order, as the emulated RDRAM holds them
    uint32_t rdramSize = 0;
    const uint8_t *tmem = nullptr;   // 4096 bytes
    // The load recorded at a TMEM word address (0 to 511).
    std::function<TextureDumpLoad(uint32_t wordAddress)> loadAt;
    std::filesystem::path folder;
};

constexpr uint32_t TextureDumpHashVersion = 5;
constexpr uint32_t TextureDumpTMEMSize = 4096;

// "%016llx.v5".
std::string textureDumpBaseName(uint64_t hash);

// Writes the dump files of one texture; a file that cannot be written is skipped. RDRAM ranges
// are clipped to RDRAM; one that starts outside it writes no bytes file.
void writeTextureDump(uint64_t hash, const TextureDumpSource &source, const TileDescriptor &tile, uint16_t width,
                      uint16_t height, uint32_t tlut);

// Dumps a hash the set does not hold yet and adds it to the set (even when writing fails).
template <typename HashSet>
void dumpTexture(HashSet &dumpedHashes, uint64_t hash, const TextureDumpSource &source, const TileDescriptor &tile,
                 uint16_t width, uint16_t height, uint32_t tlut) {
    if (!dumpedHashes.insert(hash).second) {
        return;
    }
    writeTextureDump(hash, source, tile, width, height, tlut);
}

} // namespace DLR
