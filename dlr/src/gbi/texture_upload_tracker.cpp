/*
 * Names textures by hashes of TMEM and queues an upload the first time a hash is seen. All methods
 * share one set of known hashes, whether they come from a tile, a range or a palette, and
 * forgetting a hash makes its next use queue again. TMEM is read as it stands at the call, so the
 * loads must have been replayed before.
 */
#include "dlr/gbi/texture_upload_tracker.h"

#include <algorithm>

#include "dlr/gbi/state.h"
#include "dlr/textures/texture_dump.h"
#include "dlr/textures/tmem_hasher.h"

namespace DLR {

void TextureUploadTracker::registerHash(State &, TextureUploadsInterface *cache, uint64_t creationFrame, uint32_t width,
                                        uint32_t height, uint64_t hash) {
    if (!uploaded.insert(hash).second) {
        return;
    }
    // The caller brings the hash, so no TMEM bytes go along, only the size.
    if (cache != nullptr) {
        cache->queueTMEMUpload(hash, creationFrame, nullptr, 0, width, height, 0, TileDescriptor(), false);
    }
}

uint64_t TextureUploadTracker::hashTMEMRange(State &state, const TileDescriptor &tile, TextureUploadsInterface *cache,
                                             uint64_t creationFrame, uint16_t offset, uint16_t length, uint32_t width,
                                             uint32_t height, uint32_t tlut) {
    const uint8_t *tmem = state.rdp->TMEM.data();
    const uint64_t hash = TMEMHasher::hashRange(tmem, offset, length);
    if (uploaded.insert(hash).second && (cache != nullptr)) {
        cache->queueTMEMUpload(hash, creationFrame, tmem, TMEMHasher::TMEMSize, width, height, 0, TileDescriptor(),
                               false);
    }
    // The size is narrowed to 16 bits for the dump, so only sides from 1 to 4096 pass.
    if (!state.textureDumpPath.empty() && (width > 0) && (height > 0) && (width <= 4096) && (height <= 4096)) {
        dumpTexture(state, hash, tile, uint16_t(width), uint16_t(height), tlut);
    }
    return hash;
}

uint64_t TextureUploadTracker::hashTile(State &state, const TileDescriptor &tile, TextureUploadsInterface *cache,
                                        uint64_t creationFrame, uint32_t width, uint32_t height, uint32_t tlut) {
    const uint8_t *tmem = state.rdp->TMEM.data();
    const uint64_t hash =
        TMEMHasher::hash(tmem, tile, uint16_t(width), uint16_t(height), tlut, TMEMHasher::CurrentHashVersion);
    // The whole TMEM goes along with the tile and its TLUT mode, which tell how to read it.
    if (uploaded.insert(hash).second && (cache != nullptr)) {
        cache->queueTMEMUpload(hash, creationFrame, tmem, TMEMHasher::TMEMSize, width, height, tlut, tile, true);
    }
    if (!state.textureDumpPath.empty()) {
        dumpTexture(state, hash, tile, uint16_t(width), uint16_t(height), tlut);
    }
    return hash;
}

uint64_t TextureUploadTracker::hashPalette(State &state, TextureUploadsInterface *cache, uint64_t creationFrame,
                                           uint16_t offset, uint16_t length) {
    const uint8_t *tmem = state.rdp->TMEM.data();
    const uint64_t hash = TMEMHasher::hashRange(tmem, offset, length);
    if (uploaded.insert(hash).second && (cache != nullptr)) {
        // Clipping keeps the upload inside TMEM: offset 3968 with length 256 leaves 4096 - 3968 =
        // 128 bytes.
        const uint32_t begin = std::min<uint32_t>(offset, TMEMHasher::TMEMSize);
        const uint32_t clipped = std::min<uint32_t>(length, TMEMHasher::TMEMSize - begin);
        cache->queueTMEMUpload(hash, creationFrame, tmem + begin, clipped, 0, 0, 0, TileDescriptor(), false);
    }
    return hash;
}

// Unknown hashes are ignored.
void TextureUploadTracker::forgetHashes(const std::vector<uint64_t> &hashes) {
    for (uint64_t hash : hashes) {
        uploaded.erase(hash);
    }
}

} // namespace DLR
