/*
 * Keeps cached textures in numbered slots, a slot being one index into a set of parallel arrays,
 * with hashMap leading from a hash to its slot. add fills a slot, replace or addReplacement may
 * point it at a replacement, useTexture looks it up, and evict empties it and hands the index back
 * for reuse. accessList runs from the most to the least recently used slot, and evict walks it
 * from the old end. Changing the texture behind a slot raises its version and globalVersion.
 */
#include "dlr/textures/texture_map.h"

#include <algorithm>

namespace DLR {

Texture::~Texture() {
    bytesTMEM.clear();
    bytesTMEM.shrink_to_fit();
    tmem.reset();
    texture.reset();
}

TextureMap::~TextureMap() {
    cachedTextures.clear();
    evictedTextures.clear();
}

// Reuses the most recently freed slot before growing. The arrays must grow together, since one
// index addresses them all. A recycled slot keeps its old version number, so add's increment still
// yields a value not seen before for that slot.
uint32_t TextureMap::allocateIndex() {
    if (!freeSpaces.empty()) {
        const uint32_t index = freeSpaces.back();
        freeSpaces.pop_back();
        return index;
    }
    const uint32_t index = uint32_t(cachedTextures.size());
    cachedTextures.emplace_back();
    cachedDimensions.emplace_back();
    replacementTextures.push_back(nullptr);
    replacementDimensions.emplace_back();
    replacementShiftHalf.push_back(false);
    replacementReferenced.push_back(false);
    textureScales.push_back({1.0f, 1.0f});
    cachedHashes.push_back(0);
    versions.push_back(0);
    creationFrames.push_back(0);
    accessIterators.emplace_back();
    return index;
}

void TextureMap::add(uint64_t hash, uint64_t creationFrame, std::unique_ptr<Texture> texture) {
    const uint32_t i = allocateIndex();
    hashMap[hash] = i;
    // The size has to be read before the next line moves the texture away.
    cachedDimensions[i] = {float(texture->width), float(texture->height), 1.0f};
    cachedTextures[i] = std::move(texture);
    replacementTextures[i] = nullptr;
    replacementShiftHalf[i] = false;
    replacementReferenced[i] = false;
    textureScales[i] = {1.0f, 1.0f};
    cachedHashes[i] = hash;
    versions[i]++;
    creationFrames[i] = creationFrame;
    globalVersion++;
    accessList.push_front({i, creationFrame});
    accessIterators[i] = accessList.begin();
}

void TextureMap::replace(uint64_t hash, Texture *replacement, bool shiftHalf, bool referenced) {
    const auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        return;
    }
    const uint32_t i = found->second;
    // Setting the same texture again must not retain it a second time or raise the version; only
    // the shift may differ.
    if (replacementTextures[i] == replacement) {
        replacementShiftHalf[i] = shiftHalf;
        return;
    }
    // replacementReferenced records whether this slot took a count, so a release is made only for
    // a retain that happened.
    if ((replacementTextures[i] != nullptr) && replacementReferenced[i]) {
        replacementMap.releaseTexture(replacementTextures[i]);
    }
    replacementTextures[i] = replacement;
    replacementShiftHalf[i] = shiftHalf;
    replacementReferenced[i] = referenced;
    const Texture *cached = cachedTextures[i].get();
    // A 64x32 original with a 256x128 replacement gives a scale of 4 by 4.
    textureScales[i] = {float(replacement->width) / float(cached->width),
                        float(replacement->height) / float(cached->height)};
    replacementDimensions[i] = {float(replacement->width), float(replacement->height), float(replacement->mipmaps)};
    versions[i]++;
    globalVersion++;
    if (referenced) {
        replacementMap.retainTexture(replacement);
    }
}

Texture *TextureMap::addReplacement(std::unique_ptr<Texture> texture, uint32_t sourceIndex,
                                    const std::string &relativePath, bool evictable) {
    Texture *displaced = nullptr;
    Texture *added = replacementMap.addTexture(std::move(texture), sourceIndex, relativePath, evictable,
                                               evictedTextures, &displaced);
    if (displaced == nullptr) {
        return added;
    }
    const bool referenced = replacementMap.entryOfTexture.count(added) != 0;
    bool moved = false;
    // Several slots may share the displaced texture, so the whole array is scanned. Freed slots
    // hold a null replacement and never match, which is why cachedTextures[i] can be dereferenced
    // below.
    for (uint32_t i = 0; i < uint32_t(replacementTextures.size()); i++) {
        if (replacementTextures[i] != displaced) {
            continue;
        }
        // The displaced texture's counts went with it: only the newcomer is counted here.
        replacementTextures[i] = added;
        replacementReferenced[i] = referenced;
        const Texture *cached = cachedTextures[i].get();
        textureScales[i] = {float(added->width) / float(cached->width), float(added->height) / float(cached->height)};
        replacementDimensions[i] = {float(added->width), float(added->height), float(added->mipmaps)};
        versions[i]++;
        moved = true;
        if (referenced) {
            replacementMap.retainTexture(added);
        }
    }
    if (moved) {
        globalVersion++;
    }
    return added;
}

bool TextureMap::useTexture(uint64_t hash, uint64_t frame, Use &use) {
    use.scale = {1.0f, 1.0f};
    use.hasMipmaps = false;
    use.shiftHalf = false;
    const auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        // Index 0 is also a real slot, so the caller must go by the return value; replaced and
        // dimensions are not written on a miss.
        use.index = 0;
        return false;
    }
    const uint32_t i = found->second;
    use.index = i;
    if (replacementMapEnabled && (replacementTextures[i] != nullptr)) {
        use.replaced = true;
        use.scale = textureScales[i];
        use.dimensions = replacementDimensions[i];
        use.hasMipmaps = replacementTextures[i]->mipmaps >= 2;
        use.shiftHalf = replacementShiftHalf[i];
    }
    else {
        use.replaced = false;
        use.dimensions = cachedDimensions[i];
    }
    // Removing the old node first keeps one node per slot in accessList.
    if (accessIterators[i]) {
        accessList.erase(*accessIterators[i]);
    }
    accessList.push_front({i, frame});
    accessIterators[i] = accessList.begin();
    return true;
}

// Releases no count in replacementMap, so evict calls releaseTexture first, while the pointer and
// flag still stand. The scale and dimensions may stay stale because useTexture reads them only for
// a non-null replacement.
void TextureMap::dropReplacement(uint32_t i) {
    replacementTextures[i] = nullptr;
    replacementShiftHalf[i] = false;
    replacementReferenced[i] = false;
}

bool TextureMap::evict(uint64_t frame, std::vector<uint64_t> &evictedHashes) {
    evictedHashes.clear();
    auto it = accessList.end();
    while (it != accessList.begin()) {
        --it;
        const Access access = *it;
        const uint32_t i = access.index;
        const uint64_t age = access.frame - creationFrames[i];
        // A texture earns as many idle frames as it was in use, within 8 to 128. Created at frame
        // 100 and last used at 150, it goes at frame 200; last used at 102, it goes at 110.
        // Thresholds differ per slot, so the walk can't stop at the first one kept.
        const uint64_t threshold = std::clamp<uint64_t>(age, 8, 128);
        const uint64_t idle = frame - access.frame;
        if (idle >= threshold) {
            // The entry goes; the walk continues with the next more recent one.
            const uint64_t hash = cachedHashes[i];
            // Ownership moves to evictedTextures, so the texture is not destroyed here.
            evictedTextures.push_back(std::move(cachedTextures[i]));
            textureScales[i] = {1.0f, 1.0f};
            cachedHashes[i] = 0;
            creationFrames[i] = 0;
            freeSpaces.push_back(i);
            accessIterators[i].reset();
            hashMap.erase(hash);
            evictedHashes.push_back(hash);
            it = accessList.erase(it);
            if (replacementReferenced[i] && (replacementTextures[i] != nullptr)) {
                replacementMap.releaseTexture(replacementTextures[i]);
            }
            dropReplacement(i);
            // The slot's descriptors must not keep the freed texture.
            versions[i]++;
            globalVersion++;
            continue;
        }
        // Entries nearer the front are at least as recent, so none of them can be idle.
        if (access.frame == frame) {
            break;
        }
    }
    return !evictedHashes.empty();
}

void TextureMap::clearReplacements() {
    for (uint32_t i = 0; i < uint32_t(replacementTextures.size()); i++) {
        if (replacementTextures[i] != nullptr) {
            dropReplacement(i);
            versions[i]++;
        }
    }
    globalVersion++;
}

} // namespace DLR
