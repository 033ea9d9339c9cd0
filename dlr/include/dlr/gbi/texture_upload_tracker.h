// The interpreter's record of the texture hashes it handed to the texture cache: each hash is
// queued for upload once until the cache evicts it, and dumped once while dumping is on.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "dlr/services/rdp_records.h"

namespace DLR {

class State;
class TextureUploadsInterface;

class TextureUploadTracker {
public:
    // A tile whose hash is already known: queued once, without TMEM bytes.
    void registerHash(State &state, TextureUploadsInterface *cache, uint64_t creationFrame, uint32_t width,
                      uint32_t height, uint64_t hash);
    // The hash of a TMEM byte range (clipped to TMEM); a new one is queued with the whole TMEM
    // image, not to be decoded. Dumped while dumping is on when both sizes are 1 to 4096.
    uint64_t hashTMEMRange(State &state, const TileDescriptor &tile, TextureUploadsInterface *cache,
                           uint64_t creationFrame, uint16_t offset, uint16_t length, uint32_t width, uint32_t height,
                           uint32_t tlut);
    // The tile hash of the current version; a new one is queued with the whole TMEM image to be
    // decoded. Dumped while dumping is on.
    uint64_t hashTile(State &state, const TileDescriptor &tile, TextureUploadsInterface *cache, uint64_t creationFrame,
                      uint32_t width, uint32_t height, uint32_t tlut);
    // The hash of a palette's TMEM byte range (clipped to TMEM); a new one is queued with just
    // those bytes, not to be decoded and never dumped, for the reinterpretations that read it.
    uint64_t hashPalette(State &state, TextureUploadsInterface *cache, uint64_t creationFrame, uint16_t offset,
                         uint16_t length);
    // Hashes the cache evicted: queued again when next met.
    void forgetHashes(const std::vector<uint64_t> &hashes);

    std::set<uint64_t> uploaded;
    std::set<uint64_t> dumped;
};

// Dumps a texture of the State through dumpTexture of the texture floor: its RDRAM, TMEM image,
// load table and dump folder, with its tracker's set of dumped hashes. Nothing while the State
// has no dump folder.
void dumpTexture(State &state, uint64_t hash, const TileDescriptor &tile, uint16_t width, uint16_t height,
                 uint32_t tlut);

} // namespace DLR
