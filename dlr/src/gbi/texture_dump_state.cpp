/*
 * Gathers what a texture dump needs from the State, namely RDRAM, the RDP's TMEM, the dump folder
 * and a lookup of the load recorded for a TMEM word, and passes it on with the upload tracker's
 * record of dumped hashes. An empty dump path turns it off.
 */
#include "dlr/gbi/state.h"
#include "dlr/gbi/texture_upload_tracker.h"
#include "dlr/textures/texture_dump.h"

namespace DLR {

void dumpTexture(State &state, uint64_t hash, const TileDescriptor &tile, uint16_t width, uint16_t height,
                 uint32_t tlut) {
    if (state.textureDumpPath.empty()) {
        return;
    }
    const RDP &rdp = *state.rdp;
    TextureDumpSource source;
    source.rdram = state.RDRAM;
    source.rdramSize = state.rdramSize;
    source.tmem = rdp.TMEM.data();
    source.folder = state.textureDumpPath;
    source.loadAt = [&rdp](uint32_t wordAddress) {
        TextureDumpLoad load;
        // A word past the table yields a default load.
        if (wordAddress < rdp.loadOperationsByTMEM.size()) {
            const LoadOperation &operation = rdp.loadOperationsByTMEM[wordAddress];
            load.type = operation.type;
            load.tile = operation.tile;
            load.texture = operation.textureImage;
        }
        return load;
    };
    dumpTexture(state.textureUploadTracker.dumped, hash, source, tile, width, height, tlut);
}

} // namespace DLR
