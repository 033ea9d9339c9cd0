// The texture cache as the floors above use it: slots and uses for drawing, uploads for the
// interpreter, the loaded packs for the context and the inspector.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dlr/services/replacement_source.h"
#include "dlr/services/vector_types.h"
#include "rhi/render_interface.h"

namespace DLR {

enum class ReplacementOperation : uint32_t;
enum class ReplacementShift : uint32_t;
struct ReplacementResolvedPath;
class TextureMap;
struct Texture;
struct TileDescriptor;

// ---------------------------------------------------------------------------------------
// Texture cache

// DLR::TextureCache: textures and replacement packs, with its upload and stream threads. Its
// callers each use a part of it (below).

// The texture cache's slot lists as the framebuffer renderer copies them once per frame.
struct TextureCacheSlots {
    // Per slot: the cached texture's GPU texture, the texture used while that one is absent,
    // the loaded replacement's texture (null for none) and the slot's version.
    std::vector<const rhi::RenderTexture *> textures;
    std::vector<const rhi::RenderTexture *> alternatives;
    std::vector<const rhi::RenderTexture *> replacements;
    // The raw 4,096-byte TMEM image (a 1D R8_UINT texture) of the slot, null for none.
    std::vector<const rhi::RenderTexture *> tmemTextures;
    std::vector<uint32_t> versions;
    std::vector<uint32_t> freeSlots;
    // Changes whenever a slot changes.
    uint32_t version = 0;
    uint8_t replacementsEnabled = 0;
};

// A texture hash as a draw uses it.
struct TextureUse {
    uint32_t slot = 0;  // 0 when the cache does not hold the hash
    float2 scale = {1.0f, 1.0f};
    float3 dimensions;
    bool replacementUsed = false;
    bool replacementHasMipmaps = false;
    bool replacementSlotFlag = false;
};

// The loaded texture packs as the inspector shows them.
struct ReplacementPackState {
    std::vector<ReplacementSource> sources;
    bool singleDirectory = false;  // one pack, loaded as a folder: its database can be edited
    ReplacementShift defaultShift = ReplacementShift(1);
    ReplacementOperation defaultOperation = ReplacementOperation(1);
    uint32_t hashVersion = 0;  // the database's "hashVersion"
};

// What a frame's drawing asks of the cache (the frame renderer, the framebuffer operations and
// the debugger): the slot lists, the uses of a hash, the cached textures, and the lock that
// keeps evicted textures alive while a frame uses them.
class TextureSlotsInterface {
public:
    virtual ~TextureSlotsInterface() = default;
    // Copies the slot lists under the cache's lock (reusing the lists' storage).
    virtual void copySlots(TextureCacheSlots &slots) = 0;
    // Under the lock; moves the slot to the front of the use order at the frame marker.
    virtual TextureUse useTextureWithScale(uint64_t hash, uint64_t frame) = 0;
    // A use moves the texture to the front of the recency list with `frame`; false (index 0)
    // for an unknown hash.
    virtual bool useTexture(uint64_t hash, uint64_t frame, uint32_t &index) = 0;
    // The cached texture at an index useTexture returned (null for a free index).
    virtual Texture *getTexture(uint32_t index) = 0;
    // A use that keeps evicted textures alive until it is released.
    virtual void incrementLock() = 0;
    virtual void decrementLock() = 0;
};

// What the interpreter hands the cache and asks of it: TMEM uploads, replacement lookups and
// evictions.
class TextureUploadsInterface {
public:
    virtual ~TextureUploadsInterface() = default;
    // A request to the upload thread; `bytes` (byteCount of them, at most 4096) are copied.
    virtual void queueTMEMUpload(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, uint32_t byteCount,
                                 uint32_t width, uint32_t height, uint32_t tlut, const TileDescriptor &tile,
                                 bool decodeTMEM) = 0;
    // Returns once every request queued before the call has its texture in the texture map.
    virtual void waitForUploadQueue() = 0;
    // Whether any loaded replacement map has an entry for the texture hash.
    virtual bool hasReplacement(uint64_t hash) const = 0;
    // Evicts textures unused for their allowed age; fills the list and returns true when any.
    virtual bool evictUnused(uint64_t frame, std::vector<uint64_t> &evictedHashes) = 0;
};

// The texture packs as the renderer's context and the inspector load, show and edit them.
class TexturePacksInterface {
public:
    virtual ~TexturePacksInterface() = default;
    virtual void clearReplacements() = 0;
    virtual void loadReplacementSources(const std::vector<ReplacementSource> &sources) = 0;
    // Runs `reader` with the texture map under the cache's map mutex.
    virtual void withTextureMap(const std::function<void(const TextureMap &map)> &reader) = 0;
    // The inspector's "Textures" tab: the loaded packs, and the defaults of a pack loaded as one
    // folder with the edits that change and save its database (they do nothing otherwise).
    virtual ReplacementPackState replacementPackState() = 0;
    virtual void setReplacementDefaultShift(ReplacementShift shift) = 0;
    virtual void setReplacementDefaultOperation(ReplacementOperation operation) = 0;
    virtual void removeUnusedReplacementEntries() = 0;
    virtual bool saveReplacementDatabase() = 0;
    // The debugger's replacement panel: a texture's entry in the resolved map of the source
    // loaded last that has one (copied into `entry` under the cache's lock; false without one),
    // and the edits of a pack loaded as one folder.
    virtual bool findReplacement(uint64_t hash, ReplacementResolvedPath &entry) = 0;
    virtual bool assignReplacement(uint64_t hash, const std::string &relativePath, ReplacementShift shift) = 0;
    virtual void setReplacementOperation(uint64_t hash, ReplacementOperation operation) = 0;
    virtual void setReplacementShift(uint64_t hash, ReplacementShift shift) = 0;
    // The mean time a replacement stream took, in microseconds (0 before any).
    virtual uint64_t getAverageStreamTime() = 0;
};

// The whole cache, as the application owns it and hands it on to each of the above.
class TextureCacheInterface : public TextureSlotsInterface, public TextureUploadsInterface, public TexturePacksInterface {
public:
    ~TextureCacheInterface() override = default;
    virtual void setMemoryBudget(uint64_t bytes) = 0;
    // The developer switch F4 toggles in developer mode; the framebuffer renderer copies it.
    virtual void toggleDeveloperSwitch() = 0;
};

} // namespace DLR
