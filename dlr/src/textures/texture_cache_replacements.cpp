#include <cstdio>

#include "dlr/texture_cache.h"

namespace DLR {

bool TextureCache::hasReplacement(uint64_t) const { return false; }

void TextureCache::clearReplacements() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    textureMap.clearReplacements();
}

void TextureCache::loadReplacementSources(const std::vector<ReplacementSource> &sources) {
    clearReplacements();
    if (!sources.empty()) {
        std::fprintf(stderr, "Texture packs are not supported by this build.\n");
    }
}

} // namespace DLR
