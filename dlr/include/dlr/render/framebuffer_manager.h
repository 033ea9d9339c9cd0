// Every RDRAM framebuffer the game has rendered into, by address: when CPU writes to those
// bytes go back to the GPU or drop the GPU copy, which TMEM words came from which framebuffer
// area, and the tile copies (textures copied out of a framebuffer's render target, or
// reinterpreted from such a copy) that stand for those areas; and the GPU operations that keep
// RDRAM and the render targets consistent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dlr/render/framebuffer_change.h"
#include "dlr/render/framebuffer_tracking.h"
#include "dlr/render/render_target_manager.h"
#include "kravel/fnv1a.h"

namespace DLR {

// The palette textures ReinterpretTile binds, by texture hash; null when not held.
class PaletteTextureSource {
public:
    virtual ~PaletteTextureSource() = default;
    virtual rhi::RenderTexture *paletteTexture(uint64_t hash) = 0;
};

// Palettes held by the texture cache: the TMEM bytes uploaded under the palette's hash (entry i
// at byte 8 i, high byte first), used at `frame` in the cache's use order.
class TextureCachePalettes : public PaletteTextureSource {
public:
    TextureCachePalettes(TextureSlotsInterface *cache, uint64_t frame) : cache(cache), frame(frame) {}
    rhi::RenderTexture *paletteTexture(uint64_t hash) override;

private:
    TextureSlotsInterface *cache;
    uint64_t frame;
};

// A list of operations as the queues hand them over.
class FramebufferOperationList : public FramebufferOperationListInterface {
public:
    bool empty() const override { return operations.empty(); }
    uint64_t firstChangeId() const override { return operations.empty() ? 0 : operations.front().changeId; }
    void clear() override { operations.clear(); }
    std::vector<FramebufferOperation> *records() override { return &operations; }
    const std::vector<FramebufferOperation> *records() const override { return &operations; }

    std::vector<FramebufferOperation> operations;
};

struct TileCopy {
    uint64_t id = 0;
    std::unique_ptr<rhi::RenderTexture> texture;
    uint32_t allocWidth = 0;
    uint32_t allocHeight = 0;
    uint32_t address = 0;
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t usedFrame = 0;
    uint8_t kind = 0;
    uint32_t texelShift[2] = {};
    uint32_t texelMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t origin[2] = {};
    uint32_t ditherPattern = 0;
    float sampleScale = 1.0f;
    // The resolution scale the copy holds the framebuffer at (a reinterpretation's from its
    // source); an axis at a scale other than 1 is a scaled axis of its record.
    float resolutionScale[2] = {1.0f, 1.0f};
    bool colorCopied = false;
    bool depthCopied = false;
    bool textureCreated = false;
    bool invalid = false;
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer;
    // What tileCopyRecord last handed out for this copy.
    TileCopyRecord record;
};

// The push constants of the reinterpretation pass.
struct FbReinterpretCB {
    uint32_t resolution[2] = {};
    float sampleScale = 1.0f;
    uint32_t srcSiz = 0;
    uint32_t srcFmt = 0;
    uint32_t dstSiz = 0;
    uint32_t dstFmt = 0;
    uint32_t tlutFormat = 0;
    uint32_t ditherPattern = 0;
    uint32_t ditherRandomSeed = 0;
    uint32_t ditherOffset[2] = {};
    uint32_t usesHDR = 0;
    float resolutionScale[2] = {1.0f, 1.0f};
};
static_assert(sizeof(FbReinterpretCB) == 60);
static_assert(offsetof(FbReinterpretCB, usesHDR) == 48);
static_assert(offsetof(FbReinterpretCB, resolutionScale) == 52);

class FramebufferManager : public FramebufferTracker, public FramebufferManagerInterface {
public:
    FramebufferManager();
    ~FramebufferManager() override;
    FramebufferManager(const FramebufferManager &) = delete;
    FramebufferManager &operator=(const FramebufferManager &) = delete;

    // The library of the conversions, and the colour format of new changes and copies.
    void setShaderLibrary(ShaderLibrary *library) override;
    // RDRAM, and the render targets of the displayed framebuffers (for uploadDisplayedRAM).
    void setRDRAM(const uint8_t *rdram, uint32_t rdramSize) {
        rdramBase = rdram;
        rdramBytes = rdramSize;
    }
    void setRenderTargets(RenderTargetManagerInterface *targets) { displayTargets = targets; }

    // Framebuffers.
    Framebuffer *getOrCreate(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) override;
    Framebuffer *find(uint32_t address) override;
    Framebuffer *findMostRecentOverlapping(uint32_t start, uint32_t end) override;
    uint64_t nextWriteTimestamp() override;
    void markOverlappingOverwritten(const Framebuffer &framebuffer, uint32_t start, uint32_t end) override;
    void resetTracking() override;
    void resetFrame();
    // RDRAM is `rdramSize` bytes at `rdram`; framebuffer bytes past its end are never read.
    void hashTracking(const uint8_t *rdram, uint32_t rdramSize) override;
    void checkRAM(const uint8_t *rdram, uint32_t rdramSize, std::vector<Framebuffer *> &changed, bool updateHashes);
    void snapshotFramebuffers(RDRAMSnapshotStore &snapshots, const uint8_t *rdram, uint32_t rdramSize, uint32_t key);
    // Uploads the listed framebuffers into changes of the pool: a WriteChanges operation each, or
    // (allowDiscard) the address in `discards` once a quarter of the written bytes changed.
    void uploadRAM(RenderWorker *worker, const std::vector<Framebuffer *> &changed, FramebufferChangePoolInterface &pool,
                   const uint8_t *rdram, uint32_t rdramSize, bool allowDiscard,
                   std::vector<FramebufferOperation> &operations, std::vector<uint32_t> &discards);
    void eraseFramebuffers(const std::vector<uint32_t> &addresses) override;
    void discardFramebuffers() override;
    void clearTileCopies();
    size_t framebufferCount() const { return framebuffers.size(); }

    // TMEM ranges and tile copies.
    void insertTMEMRange(uint32_t address, uint32_t tmemStart, uint32_t size, uint32_t mask, bool alsoUpperHalf,
                         bool pendingSync, std::vector<TMEMFramebufferRange *> *addedRanges) override;
    void clearTMEMRange(uint32_t tmemStart, uint32_t size, uint32_t mask) override;
    void clearPendingSync() override;
    TileCopyMatch findTileCopyForTile(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineTexels, uint8_t siz,
                                      uint8_t fmt, bool checkOtherAreas, uint8_t palette) override;
    bool calculateTileCopyRegion(const Framebuffer &framebuffer, uint32_t start, uint32_t end, uint32_t lineWidth,
                                 uint32_t rowCount, TileCopyRegion &region) override;
    uint64_t findTileCopyId(uint32_t width, uint32_t height) override;
    uint64_t frameCounter() const override { return frameCount; }
    FramebufferOperation makeCreateTileCopyOperation(uint64_t id, const TileCopyRegion &region) override;
    // Carries the tile's parameters: texelShift = (s offset, step divider), texelMask = (fix
    // flag as all ones or 0, all ones), kind 2.
    FramebufferOperation makeReinterpretTileOperation(const ReinterpretTileParams &params) override;
    // Uploads the displayed framebuffer's RDRAM (no discarding) into `operations` and records them
    // into the displayed targets; true when the first operation is a WriteChanges operation.
    bool uploadDisplayedRAM(RenderWorker *worker, Framebuffer &framebuffer, FramebufferChangePoolInterface *changePool,
                            FramebufferOperationListInterface &operations) override;
    static FramebufferOperation makeReinterpretTileOperation(uint64_t srcTileCopyId, uint8_t srcSiz, uint8_t srcFmt,
                                                             uint64_t dstTileCopyId, uint8_t dstSiz, uint8_t dstFmt,
                                                             uint8_t kind, const uint32_t texelShift[2],
                                                             const uint32_t texelMask[2], uint64_t tlutHash,
                                                             uint32_t tlutType);
    TileCopy *findTileCopy(uint64_t id);
    // The frame renderer's view of the copy: its texture and sizes, valid until the next call
    // for this id; null when there is no such copy.
    const TileCopyRecord *tileCopyRecord(uint64_t id) override;
    bool tileCopyArea(uint64_t id, TileCopyArea &area) override;

    // Operations.
    void resetReinterpretDescriptorSets() override { reinterpretDescriptorSetsUsed = 0; }
    void setupOperations(RenderWorker *worker, const std::vector<FramebufferOperation> &operations,
                         float2 resolutionScale, RenderTargetManagerInterface &renderTargets,
                         std::unordered_set<RenderTargetInterface *> &resizedTargets);
    // `snapshots` and `palettes` may be null; without palettes the placeholder stays bound.
    void performOperations(RenderWorker *worker, FramebufferChangePoolInterface *changePool, const RDRAMSnapshotStore *snapshots,
                           PaletteTextureSource *palettes, const std::vector<FramebufferOperation> &operations,
                           RenderTargetManagerInterface &renderTargets, float2 resolutionScale, uint32_t snapshotKey);

    void setupOperations(RenderWorker *worker, const FramebufferOperationListInterface &operations,
                         float2 resolutionScale, RenderTargetManagerInterface *renderTargets,
                         std::unordered_set<RenderTargetInterface *> &resizedTargets) override;
    void performOperations(RenderWorker *worker, const WorkloadInterface *workload,
                           FramebufferChangePoolInterface *changePool,
                           const FramebufferOperationListInterface &operations,
                           RenderTargetManagerInterface *renderTargets, TextureSlotsInterface *textureCache,
                           float2 resolutionScale, uint32_t snapshotKey) override;
    void setupAndPerformOperations(RenderWorker *worker, FramebufferChangePoolInterface *changePool,
                                   const FramebufferOperationListInterface &operations,
                                   ShaderLibrary *shaderLibrary, RenderTargetManagerInterface *renderTargets,
                                   float2 resolutionScale) override;

    std::unordered_map<uint32_t, Framebuffer, kravel::Fnv1aHash> framebuffers;
    std::unordered_map<uint64_t, TileCopy, kravel::Fnv1aHash> tileCopies;
    std::unique_ptr<rhi::RenderTexture> reinterpretPalette;
    std::vector<std::unique_ptr<FbReinterpretDescriptorSet>> reinterpretDescriptorSets;
    uint32_t reinterpretDescriptorSetsUsed = 0;
    std::list<TMEMFramebufferRange> tmemRanges;
    FramebufferChangePool changePool;
    uint64_t frameCount = 0;
    uint64_t writeTimestamp = 0;
    ShaderLibrary *shaderLibrary = nullptr;
    const uint8_t *rdramBase = nullptr;
    uint32_t rdramBytes = 0;
    RenderTargetManagerInterface *displayTargets = nullptr;

private:
    void clearRange(uint32_t start, uint32_t end);
    void setupCreateTileCopy(RenderWorker *worker, const FramebufferOperation &op, float2 scale,
                             RenderTargetManagerInterface &renderTargets, std::unordered_set<RenderTargetInterface *> &resized);
    void setupReinterpretTile(RenderWorker *worker, const FramebufferOperation &op);
    void ensureTileCopyTexture(RenderWorker *worker, TileCopy &copy, bool withFramebuffer);
};

} // namespace DLR
