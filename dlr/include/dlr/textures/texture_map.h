// The texture cache's index: texture hash to a dense texture index with the cached texture,
// an optional replacement, per-index versions and a recency list for age-based eviction.
// Evicted textures wait in the map until no recorded GPU work can read them. No lock of its
// own: every operation runs under the texture cache's map mutex.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "dlr/services/rdp_records.h"
#include "dlr/services/vector_types.h"
#include "rhi/render_interface.h"

namespace DLR {

struct Texture {
    uint64_t creationFrame = 0;
    std::unique_ptr<rhi::RenderTexture> texture;
    std::unique_ptr<rhi::RenderTexture> tmem;
    rhi::RenderFormat format = rhi::RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    TileDescriptor tile;
    uint32_t mipmaps = 0;
    uint64_t memorySize = 0;
    std::vector<uint8_t> bytesTMEM;
    bool decodeTMEM = false;

    Texture() = default;
    Texture(const Texture &) = delete;
    Texture &operator=(const Texture &) = delete;
    // Frees bytesTMEM, then tmem, then texture.
    ~Texture();
};

} // namespace DLR

#include "dlr/textures/replacement_map.h"

namespace DLR {

class TextureMap {
public:
    struct Use {
        uint32_t index = 0;
        float2 scale{1.0f, 1.0f};
        float3 dimensions;
        bool replaced = false;
        bool hasMipmaps = false;
        bool shiftHalf = false;
    };

    TextureMap() = default;
    TextureMap(const TextureMap &) = delete;
    TextureMap &operator=(const TextureMap &) = delete;
    // Deletes the cached and evicted textures, then the replacement map's.
    ~TextureMap();

    void add(uint64_t hash, uint64_t creationFrame, std::unique_ptr<Texture> texture);
    void replace(uint64_t hash, Texture *replacement, bool shiftHalf, bool referenced);
    // The replacement map's addTexture into `evictedTextures`; the indices that showed a texture
    // the newcomer displaced show the newcomer, counted as a reference when it is evictable.
    Texture *addReplacement(std::unique_ptr<Texture> texture, uint32_t sourceIndex, const std::string &relativePath,
                            bool evictable);
    // False (index 0) for an unknown hash; `use` keeps its dimensions and replaced then.
    bool useTexture(uint64_t hash, uint64_t frame, Use &use);
    // Evicts what has been idle for its age (clamped to 8..128 frames); true when any.
    bool evict(uint64_t frame, std::vector<uint64_t> &evictedHashes);
    void clearReplacements();
    Texture *get(uint32_t index) const { return cachedTextures[index].get(); }
    uint32_t getMaxIndex() const { return uint32_t(cachedTextures.size()); }

    std::unordered_map<uint64_t, uint32_t> hashMap;
    std::vector<std::unique_ptr<Texture>> cachedTextures;
    std::vector<float3> cachedDimensions;
    std::vector<Texture *> replacementTextures;
    std::vector<float3> replacementDimensions;
    std::vector<bool> replacementShiftHalf;
    std::vector<bool> replacementReferenced;
    std::vector<float2> textureScales;
    std::vector<uint64_t> cachedHashes;
    std::vector<uint32_t> freeSpaces;
    std::vector<uint32_t> versions;
    std::vector<uint64_t> creationFrames;
    uint32_t globalVersion = 0;
    struct Access {
        uint32_t index;
        uint64_t frame;
    };
    std::list<Access> accessList;
    std::vector<std::optional<std::list<Access>::iterator>> accessIterators;
    std::vector<std::unique_ptr<Texture>> evictedTextures;
    ReplacementMap replacementMap;
    bool replacementMapEnabled = true;

private:
    uint32_t allocateIndex();
    void dropReplacement(uint32_t index);
};

} // namespace DLR
