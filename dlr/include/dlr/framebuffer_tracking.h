// What the interpreter asks of the framebuffer manager: the framebuffer records, the TMEM ranges
// loaded from framebuffers and the tile copies made of them. Until the manager exists the State
// holds none, and the interpreter runs without framebuffer tracking.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "dlr/framebuffer_pair.h"

namespace DLR {

// 32 bytes, hashed with XXH3-64 as the key of a tile copy.
struct TileCopyRegion {
    uint32_t address = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t zero[2] = {};
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t lineWidth = 0;
    uint32_t ditherPattern = 0;
};
static_assert(sizeof(TileCopyRegion) == 32);

// A TMEM word range [start, end) loaded from a framebuffer.
struct TMEMFramebufferRange {
    uint32_t start = 0;
    uint32_t end = 0;
    TileCopyRegion region;
    uint64_t tileCopyId = 0;
    bool pendingSync = false;
};

struct TileCopyMatch {
    uint64_t tileCopyId = 0;  // 0: none
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t lineWidth = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    bool reinterpret = false;
    bool syncRequired = false;
};

// A framebuffer in RDRAM that the GPU has drawn into.
struct Framebuffer {
    uint32_t addressStart = 0;
    uint32_t addressEnd = 0;
    uint8_t siz = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameMaxHeight = 0;
    uint8_t lastWriteFmt = 0;
    uint64_t lastWriteTimestamp = 0;
    int32_t ramBytesChanged = 0;
    uint32_t writtenBytes = 0;
    std::array<int32_t, 4> ditherCounts = {};
    std::unordered_map<uint64_t, uint64_t> tileCopiesByRegion;
    uint64_t tileCopiesFrame = 0;
    uint64_t tileCopiesTimestamp = 0;
    bool widthChanged = false;
    bool sizChanged = false;
    bool overwritten = false;
    // XXH3-64 of the `writtenBytes` RDRAM bytes from the address, as the renderer left them.
    uint64_t ramHash = 0;

    // (width << siz) >> 1: half a byte per pixel for 4-bit images.
    uint32_t imageRowBytes(uint32_t pixels) const { return (pixels << siz) >> 1; }
};

// A tile copy to be read again in the tile's own format.
struct ReinterpretTileParams {
    uint64_t sourceId = 0;
    uint8_t sourceSiz = 0;
    uint8_t sourceFmt = 0;
    uint64_t destinationId = 0;
    uint8_t tileSiz = 0;
    uint8_t tileFmt = 0;
    int32_t sOffset = 0;
    int32_t stepDivider = -1;
    bool fixULS = true;
    uint64_t paletteHash = 0;
    uint32_t tlut = 0;
};

class FramebufferOperationListInterface;
class FramebufferChangePoolInterface;
class RenderWorker;

class FramebufferTracker {
public:
    virtual ~FramebufferTracker() = default;
    virtual void clearTMEMRange(uint32_t tmemStart, uint32_t size, uint32_t mask) = 0;
    // Null when no framebuffer overlaps [start, end).
    virtual Framebuffer *findMostRecentOverlapping(uint32_t start, uint32_t end) = 0;
    // `addedRanges` (may be null) receives the records created.
    virtual void insertTMEMRange(uint32_t address, uint32_t tmemStart, uint32_t size, uint32_t mask,
                                 bool alsoUpperHalf, bool pendingSync,
                                 std::vector<TMEMFramebufferRange *> *addedRanges) = 0;
    virtual bool calculateTileCopyRegion(const Framebuffer &framebuffer, uint32_t start, uint32_t end,
                                         uint32_t lineWidth, uint32_t rowCount, TileCopyRegion &region) = 0;
    virtual uint64_t findTileCopyId(uint32_t width, uint32_t height) = 0;
    virtual FramebufferOperation makeCreateTileCopyOperation(uint64_t id, const TileCopyRegion &region) = 0;
    virtual TileCopyMatch findTileCopyForTile(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineTexels,
                                              uint8_t siz, uint8_t fmt, bool checkOtherAreas,
                                              uint8_t palette) = 0;
    virtual Framebuffer &getOrCreate(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) = 0;
    virtual uint64_t nextWriteTimestamp() = 0;
    virtual void markOverlappingOverwritten(const Framebuffer &framebuffer, uint32_t start, uint32_t end) = 0;
    virtual void clearPendingSync() = 0;
    virtual uint64_t frameCounter() const = 0;
    // The framebuffer that starts exactly at the address; null when there is none.
    virtual Framebuffer *find(uint32_t address) = 0;
    virtual FramebufferOperation makeReinterpretTileOperation(const ReinterpretTileParams &params) = 0;
    // Uploads the framebuffer's RDRAM into a change of the pool and records the operations that
    // write it into its target into `operations` on the worker's open list; true when the first
    // operation is a WriteChanges operation.
    virtual bool uploadDisplayedRAM(RenderWorker *worker, Framebuffer &framebuffer,
                                    FramebufferChangePoolInterface *changePool,
                                    FramebufferOperationListInterface &operations) = 0;
    // Every framebuffer's `ramHash` computed again over its RDRAM bytes.
    virtual void hashTracking(const uint8_t *rdram, uint32_t rdramSize) = 0;

    // Reinterpretation keys (XXH3-64) and the tile-copy id each produced, for this frame.
    std::unordered_map<uint64_t, uint64_t> reinterpretedCopies;
};

} // namespace DLR
