/*
 * Writes one texture to disk as a group of files that share a base name made from its hash.
 * writeTextureDump finds the load that filled the drawn tile's TMEM, works out which RDRAM bytes
 * it came from, and writes those bytes beside JSON descriptions of the load and the tile. A
 * texture with a TLUT gets the same treatment for its palette. A file that cannot be opened is
 * skipped without an error.
 */
#include "dlr/textures/texture_dump.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "dlr/services/json_helpers.h"

namespace DLR {
namespace {

using json = nlohmann::json;

void writeBytes(const std::filesystem::path &path, const uint8_t *bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out.is_open()) {
        out.write(reinterpret_cast<const char *>(bytes), std::streamsize(size));
    }
}

// The replace handler substitutes invalid UTF-8; the default one would throw in the middle of a
// dump.
void writeJson(const std::filesystem::path &path, const json &document) {
    std::ofstream out(path, std::ios::trunc);
    if (out.is_open()) {
        out << document.dump(4, ' ', false, json::error_handler_t::replace) << std::endl;
    }
}

// `size` bytes of RDRAM from `position`, cut at RDRAM's end; nothing from a start outside it.
void writeRDRAMRange(const std::filesystem::path &path, const TextureDumpSource &source, uint32_t position,
                     uint32_t size) {
    if ((source.rdram == nullptr) || (position >= source.rdramSize)) {
        return;
    }
    // The subtraction cannot wrap, because position is below rdramSize here. With 0x400000 bytes
    // of RDRAM, position 0x3FFFF0 and size 0x40, 0x10 bytes are written.
    const uint32_t clipped = std::min(size, source.rdramSize - position);
    writeBytes(path, source.rdram + position, clipped);
}

const char *loadTypeText(uint32_t type) {
    switch (type) {
    case TextureDumpLoad::Block:
        return "Block";
    case TextureDumpLoad::TLUT:
        return "TLUT";
    default:
        return "Tile";
    }
}

json loadJson(const TextureDumpLoad &load) {
    json document = json::object();
    document["texture"] = load.texture;
    document["tile"] = load.tile;
    document["type"] = loadTypeText(load.type);
    return document;
}

const char *tlutText(uint32_t tlut) {
    switch (tlut) {
    case 0x8000:
        return "RGBA16";
    case 0xC000:
        return "IA16";
    default:
        return "None";
    }
}

} // namespace

// The hash is padded to 16 hex digits, so hash 0x1A gives 000000000000001a followed by .v and the
// version.
std::string textureDumpBaseName(uint64_t hash) {
    char text[32];
    std::snprintf(text, sizeof(text), "%016" PRIx64 ".v%u", hash, TextureDumpHashVersion);
    return text;
}

void writeTextureDump(uint64_t hash, const TextureDumpSource &source, const TileDescriptor &tile, uint16_t width,
                      uint16_t height, uint32_t tlut) {
    const std::string base = textureDumpBaseName(hash);
    const auto file = [&](const char *suffix) { return source.folder / (base + suffix); };
    if (source.tmem != nullptr) {
        writeBytes(file(".tmem"), source.tmem, TextureDumpTMEMSize);
    }

    // The texels' source: the load recorded at the drawn tile's TMEM address. All 32-bit.
    const TextureDumpLoad L = source.loadAt ? source.loadAt(uint32_t(tile.tmem) & 511u) : TextureDumpLoad();
    const TextureImage &T = L.texture;
    // siz is the log2 of the texel size in half bytes, so shifting by it and halving gives bytes:
    // 32 texels take 16 bytes at siz 0 and 64 at siz 2.
    uint32_t rowBytes = (uint32_t(T.width) << (T.siz & 3u)) >> 1;
    const uint32_t start = T.address + ((uint32_t(L.tile.uls >> 2) << (T.siz & 3u)) >> 1);
    uint32_t size = 0;
    uint32_t position = T.address;
    if (L.type == TextureDumpLoad::Tile) {
        // Tile coordinates carry two fraction bits and are inclusive. With ult 0, lrt 124 and
        // 64-byte rows, this is 32 rows, or 2048 bytes.
        size = rowBytes * (uint32_t(L.tile.lrt >> 2) - uint32_t(L.tile.ult >> 2) + 1);
        position = start + rowBytes * uint32_t(L.tile.ult >> 2);
    }
    else if (L.type == TextureDumpLoad::Block) {
        // A block load counts texels in 8-byte words. At siz 2 a word holds 4 texels, so uls 0 and
        // lrs 1023 give 255 * 8 + 8 = 2048 bytes.
        const uint32_t shift = 4u - (L.tile.siz & 3u);
        size = ((uint32_t(L.tile.lrs) - uint32_t(L.tile.uls)) >> shift) * 8u + 8u;
        position = start + rowBytes * uint32_t(L.tile.ult);
        rowBytes = std::max(rowBytes, uint32_t(tile.line) * 8u);
    }
    const uint32_t drawnRowBytes = (uint32_t(width) << (tile.siz & 3u)) >> 1;
    // The drawn size can reach past the load, so at least height rows of the wider row are dumped.
    const uint32_t n = std::max(size, std::max(rowBytes, drawnRowBytes) * uint32_t(height));
    if (n > 0) {
        writeRDRAMRange(file(".rice.rdram"), source, position, n);
        writeJson(file(".rice.json"), loadJson(L));
    }

    if (tlut != 0) {
        // Palettes start at TMEM word 256. A 4-bit tile selects one of 16 palettes, 16 words
        // apart, so palette 3 is at 304; other sizes start at 256.
        const uint32_t paletteAddress = (tile.siz & 3u) == 0 ? 256u + 16u * (tile.palette & 15u) : 256u;
        const TextureDumpLoad P = source.loadAt ? source.loadAt(paletteAddress) : TextureDumpLoad();
        const TextureImage &U = P.texture;
        const uint32_t paletteRowBytes = (uint32_t(U.width) << (U.siz & 3u)) >> 1;
        const uint32_t paletteSize = paletteRowBytes * (uint32_t(P.tile.lrt >> 2) - uint32_t(P.tile.ult >> 2)) +
                                     (uint32_t(P.tile.lrs >> 2) - uint32_t(P.tile.uls >> 2)) * 8u + 8u;
        const uint32_t palettePosition =
            U.address + ((uint32_t(P.tile.uls >> 2) << (U.siz & 3u)) >> 1) + paletteRowBytes * uint32_t(P.tile.ult >> 2);
        if (paletteSize > 0) {
            writeRDRAMRange(file(".rice.palette.rdram"), source, palettePosition, paletteSize);
        }
        writeJson(file(".rice.palette.json"), loadJson(P));
    }

    // Written for every dump, even when there were no TMEM or RDRAM bytes to save.
    json tileDocument = json::object();
    tileDocument["height"] = height;
    tileDocument["tile"] = tile;
    tileDocument["tlut"] = tlutText(tlut);
    tileDocument["width"] = width;
    writeJson(file(".tile.json"), tileDocument);
}

} // namespace DLR
