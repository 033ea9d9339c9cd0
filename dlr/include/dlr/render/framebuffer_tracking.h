// The framebuffer records and RDRAM snapshots, and what the interpreter asks of the framebuffer
// manager: the records, the TMEM ranges loaded from framebuffers and the tile copies made of them.
#pragma once

#include <array>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "dlr/render/framebuffer_pair.h"
#include "dlr/render/framebuffer_uploader.h"
#include "dlr/render/render_interfaces.h"

namespace DLR {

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

class RenderWorker;
class ShaderLibrary;
struct FramebufferChange;

// Reverses the bytes of each of `wordCount` 32-bit words (source and destination may be the same).
void byteSwapWords(uint8_t *destination, const uint8_t *source, size_t wordCount);

// Copies of framebuffer bytes taken at known points of a frame (keyed by framebuffer-pair
// index), so that a later operation can use RDRAM as it was then.
struct RDRAMSnapshot {
    uint32_t key = 0;
    uint32_t address = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct RDRAMSnapshotStore {
    uint32_t usedBytes = 0;
    std::vector<uint8_t> bytes;
    std::vector<RDRAMSnapshot> index;

    void clear() {
        usedBytes = 0;
        index.clear();
    }
    void store(uint32_t key, uint32_t address, const uint8_t *source, uint32_t size);
    // The last snapshot of exactly that address taken at or before the key; null when none.
    const RDRAMSnapshot *find(uint32_t key, uint32_t address) const;
    const uint8_t *data(const RDRAMSnapshot &snapshot) const { return bytes.data() + snapshot.offset; }
};

// A framebuffer in RDRAM that the GPU has drawn into.
class Framebuffer : public FramebufferInterface {
public:
    Framebuffer();
    ~Framebuffer() override;
    Framebuffer(const Framebuffer &) = delete;
    Framebuffer &operator=(const Framebuffer &) = delete;

    // (width << siz) >> 1: half a byte per pixel for 4-bit images.
    uint32_t imageRowBytes(uint32_t pixels) const { return (pixels << siz) >> 1; }
    // Both comparisons inclusive.
    bool contains(uint32_t start, uint32_t end) const { return (start >= addressStart) && (end <= addressEnd); }
    bool overlaps(uint32_t start, uint32_t end) const { return (start < addressEnd) && (addressStart < end); }
    void clearChangeFlags() {
        widthChanged = false;
        sizChanged = false;
        overwritten = false;
    }
    void addDitherCounts(const int32_t counts[4]) {
        for (int i = 0; i < 4; i++) {
            ditherCounts[size_t(i)] += counts[i];
        }
    }
    // The index of the largest count; the first wins a tie.
    uint32_t dominantDitherPattern() const;

    // Stages rowCount rows from `source` (RDRAM words, host order; `sourceBytes` readable, the
    // rest staged as zero) and uploads them into the change; the uploader's count.
    uint32_t copyRAMToNative(RenderWorker *worker, FramebufferChange &change, const uint8_t *source, size_t sourceBytes,
                             uint32_t rowCount, uint8_t fmt, bool noCompare, ShaderLibrary *library);
    // A change from the pool holding rowCount rows of `source`; null when the upload failed.
    FramebufferChange *createChangeFromRAM(RenderWorker *worker, FramebufferChangePoolInterface &changePool, int32_t type,
                                           uint8_t fmt, const uint8_t *source, size_t sourceBytes, uint32_t rowCount,
                                           ShaderLibrary *library);
    // From the snapshot of this framebuffer's row rowStart taken at or before `key`.
    FramebufferChange *copyRAMFromSnapshot(RenderWorker *worker, const RDRAMSnapshotStore &snapshots,
                                           FramebufferChangePoolInterface &changePool, int32_t type, uint8_t fmt, uint32_t key,
                                           uint32_t rowStart, uint32_t rowCount, ShaderLibrary *library);
    // Writes rows [rowStart, rowEnd) read back by the uploader into RDRAM at `rdramAtAddress`, of
    // which `available` bytes may be written; rows past them are dropped.
    void copyNativeToRAM(uint8_t *rdramAtAddress, size_t available, uint32_t width, uint32_t rowStart, uint32_t rowEnd);

    FramebufferChange *copyRAMFromSnapshot(RenderWorker *worker, const WorkloadInterface &workload,
                                           FramebufferChangePoolInterface *changePool, int32_t type, uint8_t fmt,
                                           uint32_t key, uint32_t rowStart, uint32_t rowEnd) override;
    FramebufferChange *copyRAMImageToChange(RenderWorker *worker, FramebufferChangePoolInterface *changePool,
                                            const uint8_t *image, uint32_t rowCount) override;
    void resetUploader() override;
    // Rows [0, height) of the target, in the record's dominant dither pattern.
    void download(RenderWorker *worker, RenderTargetInterface *target, uint8_t fmt, uint32_t ditherSeed) override;
    void takeDitherCounts(const std::array<int32_t, 4> &counts) override { ditherCounts = counts; }
    // The next read-back's rows [0, min(rowCount, height)) at the record's address, inside RDRAM.
    void copyNativeToRAM(uint8_t *rdram, uint32_t rdramSize, uint32_t rowCount) override;
    void setImage(uint32_t address, uint32_t width, uint32_t height, uint8_t siz) override;

    uint32_t addressEnd = 0;
    uint32_t frameMaxHeight = 0;
    uint32_t reservedRows = 0;
    std::unique_ptr<FramebufferUploader> uploader;
    std::vector<uint8_t> ramCopy;
    int32_t ramBytesChanged = 0;
    uint32_t writtenBytes = 0;
    uint64_t ramHash = 0;
    std::array<int32_t, 4> ditherCounts = {};
    std::unordered_map<uint64_t, uint64_t> tileCopiesByRegion;
    uint64_t tileCopiesFrame = 0;
    uint64_t tileCopiesTimestamp = 0;
    bool widthChanged = false;
    bool sizChanged = false;
    bool overwritten = false;
    // The library the record's conversions use (set by the manager).
    ShaderLibrary *shaderLibrary = nullptr;
    bool usesHDR = false;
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
    virtual Framebuffer *getOrCreate(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) = 0;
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
