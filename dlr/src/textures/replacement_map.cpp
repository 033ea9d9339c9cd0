/*
 * Keeps replacement textures keyed by source and path, and picks which ones to drop when cached
 * memory exceeds a budget. An evictable texture starts unreferenced at the front of a list; the
 * first retain takes it off and the last release puts it back at the front, so the back holds the
 * one idle longest. Adding over an entry, evicting and clearing hand the old textures to the
 * caller's vector, so the caller decides when they are destroyed. Pinned textures are absent from
 * entryOfTexture, so retain and release ignore them. No method takes a lock.
 */
#include "dlr/textures/replacement_map.h"

#include <algorithm>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "dlr/textures/texture_map.h"

namespace DLR {

ReplacementMap::ReplacementMap() = default;

ReplacementMap::~ReplacementMap() {
    entryOfTexture.clear();
    unreferencedTextures.clear();
    textureEntries.clear();
    lowMipTextures.clear();
}

// The index is hashed first as four bytes, low byte first, so index 1 gives 01 00 00 00 on any
// host and the path always starts at the same offset. The path is hashed as spelled: another
// letter case or separator gives another key.
uint64_t ReplacementMap::pathKey(uint32_t sourceIndex, const std::string &relativePath) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    const uint8_t index[4] = {uint8_t(sourceIndex), uint8_t(sourceIndex >> 8), uint8_t(sourceIndex >> 16),
                              uint8_t(sourceIndex >> 24)};
    XXH3_64bits_update(&state, index, sizeof(index));
    XXH3_64bits_update(&state, relativePath.data(), relativePath.size());
    return XXH3_64bits_digest(&state);
}

Texture *ReplacementMap::addTexture(std::unique_ptr<Texture> texture, uint32_t sourceIndex,
                                    const std::string &relativePath, bool evictable,
                                    std::vector<std::unique_ptr<Texture>> &evicted, Texture **displaced) {
    // The subscript creates an empty entry for a new path; for a known path it returns the entry
    // whose texture is displaced below.
    ReplacementMapEntry &entry = textureEntries[pathKey(sourceIndex, relativePath)];
    if (displaced != nullptr) {
        *displaced = entry.texture.get();
    }
    if (entry.texture != nullptr) {
        Texture *old = entry.texture.get();
        const auto found = entryOfTexture.find(old);
        if (found != entryOfTexture.end()) {
            if (entry.unreferencedPosition) {
                unreferencedTextures.erase(*entry.unreferencedPosition);
            }
            if (entry.references > 0) {
                // The clamp stops the total at zero instead of wrapping: 10 used minus a size of
                // 16 gives 0.
                usedMemory -= std::min(usedMemory, old->memorySize);
            }
            entryOfTexture.erase(found);
        }
        else {
            // Pinned: its loader counted it as used and cached.
            usedMemory -= std::min(usedMemory, old->memorySize);
        }
        cachedMemory -= std::min(cachedMemory, old->memorySize);
        // The count belonged to the old texture. Later releases of that pointer do nothing,
        // because it has left entryOfTexture.
        entry.references = 0;
        entry.unreferencedPosition.reset();
        evicted.push_back(std::move(entry.texture));
    }
    entry.sourceIndex = sourceIndex;
    entry.relativePath = relativePath;
    entry.texture = std::move(texture);
    Texture *raw = entry.texture.get();
    if (evictable) {
        unreferencedTextures.push_front(raw);
        entry.unreferencedPosition = unreferencedTextures.begin();
        // The entry's address is kept, so textureEntries must not move its elements while a
        // texture is indexed. An evictable texture must not be null, as its size is read next.
        entryOfTexture[raw] = &entry;
        cachedMemory += raw->memorySize;
    }
    return raw;
}

Texture *ReplacementMap::findTexture(uint32_t sourceIndex, const std::string &relativePath) const {
    const auto found = textureEntries.find(pathKey(sourceIndex, relativePath));
    return (found != textureEntries.end()) ? found->second.texture.get() : nullptr;
}

void ReplacementMap::evict(std::vector<std::unique_ptr<Texture>> &evicted) {
    // With a budget of 100, 130 cached and idle textures of 20 each, two go (110, then 90) and the
    // loop stops. Referenced textures are not in the list, so the total can stay above the budget.
    while ((cachedMemory > memoryBudget) && !unreferencedTextures.empty()) {
        Texture *texture = unreferencedTextures.back();
        unreferencedTextures.pop_back();
        const auto found = entryOfTexture.find(texture);
        if (found == entryOfTexture.end()) {
            continue;
        }
        ReplacementMapEntry *entry = found->second;
        if (entry->sourceIndex < streamedPaths.size()) {
            streamedPaths[entry->sourceIndex].erase(entry->relativePath);
        }
        cachedMemory -= std::min(cachedMemory, texture->memorySize);
        entryOfTexture.erase(found);
        // Ownership is taken out first, since erasing the entry destroys whatever it still holds.
        std::unique_ptr<Texture> owned = std::move(entry->texture);
        textureEntries.erase(pathKey(entry->sourceIndex, entry->relativePath));
        evicted.push_back(std::move(owned));
    }
}

void ReplacementMap::clear(std::vector<std::unique_ptr<Texture>> &evicted) {
    for (auto &[key, entry] : textureEntries) {
        if (entry.texture != nullptr) {
            evicted.push_back(std::move(entry.texture));
        }
    }
    for (auto &[path, lowMip] : lowMipTextures) {
        if (lowMip.texture != nullptr) {
            evicted.push_back(std::move(lowMip.texture));
        }
    }
    textureEntries.clear();
    entryOfTexture.clear();
    unreferencedTextures.clear();
    lowMipTextures.clear();
    sources.clear();
    hashVersions.clear();
    streamWaiters.clear();
    singleDirectory = false;
    usedMemory = 0;
    cachedMemory = 0;
}

void ReplacementMap::retainTexture(Texture *texture) {
    const auto found = entryOfTexture.find(texture);
    if (found == entryOfTexture.end()) {
        return;
    }
    ReplacementMapEntry &entry = *found->second;
    // Only the step from zero to one reference changes the list and usedMemory; further retains
    // just count.
    if (entry.references == 0) {
        if (entry.unreferencedPosition) {
            unreferencedTextures.erase(*entry.unreferencedPosition);
            entry.unreferencedPosition.reset();
        }
        usedMemory += texture->memorySize;
    }
    entry.references++;
}

void ReplacementMap::releaseTexture(Texture *texture) {
    const auto found = entryOfTexture.find(texture);
    if (found == entryOfTexture.end()) {
        return;
    }
    ReplacementMapEntry &entry = *found->second;
    // A surplus release is ignored, so the count cannot drop below zero.
    if (entry.references == 0) {
        return;
    }
    entry.references--;
    if (entry.references == 0) {
        unreferencedTextures.push_front(texture);
        entry.unreferencedPosition = unreferencedTextures.begin();
        usedMemory -= std::min(usedMemory, texture->memorySize);
    }
}

} // namespace DLR
