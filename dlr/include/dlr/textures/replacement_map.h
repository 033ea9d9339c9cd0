// The run-time state of the loaded texture packs, inside the texture map: one file system and
// one resolved-path map per opened source, the loaded replacement textures keyed by source and
// path, the low-mip stand-ins, the streaming bookkeeping and the memory accounting with its
// budget. No lock of its own: every use holds the texture cache's map mutex.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "dlr/services/file_system.h"
#include "dlr/services/replacement_source.h"
#include "dlr/textures/replacement_database.h"
#include "kravel/fnv1a.h"

namespace DLR {

struct Texture;

struct ReplacementMapEntry {
    uint32_t sourceIndex = 0;
    std::string relativePath;
    std::unique_ptr<Texture> texture;
    uint32_t references = 0;
    std::optional<std::list<Texture *>::iterator> unreferencedPosition;
};

struct LowMipTexture {
    std::unique_ptr<Texture> texture;
    bool transitioned = false;  // its barrier to the shader-read layout was queued
};

struct ReplacementMap {
    ReplacementMap();
    ~ReplacementMap();
    ReplacementMap(const ReplacementMap &) = delete;
    ReplacementMap &operator=(const ReplacementMap &) = delete;

    // XXH3-64 of the source index (4 bytes, little-endian) followed by the path's bytes.
    static uint64_t pathKey(uint32_t sourceIndex, const std::string &relativePath);
    // Registers a loaded texture under its key and returns it. A texture the key held before is
    // displaced: it leaves the unreferenced list and the memory figures (for a pinned one, what
    // its loader added) and goes to `evicted`; `displaced` receives it (null when there was
    // none), for the texture map to move its users to the newcomer. An evictable texture enters
    // the unreferenced list and counts as cached memory; the caller accounts a pinned one.
    Texture *addTexture(std::unique_ptr<Texture> texture, uint32_t sourceIndex, const std::string &relativePath,
                        bool evictable, std::vector<std::unique_ptr<Texture>> &evicted,
                        Texture **displaced = nullptr);
    Texture *findTexture(uint32_t sourceIndex, const std::string &relativePath) const;
    // The sources whose per-source arrays are all in place: none after a clear.
    size_t sourceCount() const {
        return std::min({fileSystems.size(), resolvedPathMaps.size(), streamedPaths.size(), streamWaiters.size()});
    }
    // Moves unreferenced evictable textures, oldest first, to `evicted` while the cached memory
    // is above the budget.
    void evict(std::vector<std::unique_ptr<Texture>> &evicted);
    // Moves every texture to `evicted` and empties the map but for the per-source arrays, the
    // database and the budget.
    void clear(std::vector<std::unique_ptr<Texture>> &evicted);
    // Keeps the database records that name a path or whose hash the automatic naming resolved.
    void removeUnusedEntries();
    // The database in its written form; false (with a message for an exception) on failure.
    bool writeDatabase(std::ostream &stream) const;
    // A counted reference from a texture-map index (evictable textures only).
    void retainTexture(Texture *texture);
    // The last reference puts the texture at the newest end of the unreferenced list.
    void releaseTexture(Texture *texture);

    std::unordered_map<uint64_t, ReplacementMapEntry, kravel::Fnv1aHash> textureEntries;
    std::unordered_map<const Texture *, ReplacementMapEntry *, kravel::Fnv1aHash> entryOfTexture;
    std::list<Texture *> unreferencedTextures;  // newest at the front
    std::vector<uint32_t> hashVersions;
    std::unordered_map<std::string, LowMipTexture, kravel::Fnv1aHash, std::equal_to<>> lowMipTextures;
    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    std::vector<ReplacementResolvedPathMap> resolvedPathMaps;
    std::vector<uint32_t> sourceHashVersions;
    std::vector<ReplacementPathSet> streamedPaths;
    std::vector<std::unordered_multimap<std::string, ReplacementResolvedPath, kravel::Fnv1aHash, std::equal_to<>>>
        streamWaiters;
    std::vector<ReplacementSource> sources;
    uint64_t usedMemory = 0;
    uint64_t cachedMemory = 0;
    uint64_t memoryBudget = 0;
    ReplacementDatabase database;
    bool singleDirectory = false;
};

} // namespace DLR
