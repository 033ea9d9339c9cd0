/*
 * Keeps track of the images rendered to RDRAM and lets tiles loaded from them sample GPU copies
 * instead. Framebuffers are held by start address, and tmemRanges link parts of TMEM to tile
 * copies, where findTileCopyForTile looks a tile up. GPU work is first recorded as
 * FramebufferOperation values; setupOperations then allocates textures and resizes targets, and
 * performOperations, which must follow it, records the commands. RAM changes are found by
 * comparing hashes and go back to the targets as WriteChanges operations. resetFrame frees the
 * pooled changes and makes earlier tile copies reusable.
 */
#include "dlr/render/framebuffer_manager.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>

#include "dlr/render/workload.h"
#include "dlr/services/render_worker.h"
#include "dlr/shaders/shader_library.h"
#include "dlr/textures/texture_map.h"

namespace DLR {
namespace {

namespace RenderBarrierStage = rhi::RenderBarrierStage;
using rhi::RenderTextureBarrier;
using rhi::RenderTextureLayout;

constexpr uint32_t MaxTextureSize = 16384;

uint32_t roundUp32(uint32_t value) { return FramebufferChangePool::roundSize(value); }

// The framebuffer's bytes [addressStart, addressStart + bytes) that lie inside RDRAM.
uint32_t bytesInside(uint32_t address, uint32_t bytes, uint32_t rdramSize) {
    if (address >= rdramSize) {
        return 0;
    }
    // The early return keeps this subtraction from wrapping. With 0x800000 bytes of RDRAM, 0x200
    // bytes at 0x7FFF00 are cut to 0x100.
    return std::min(bytes, rdramSize - address);
}

// A range with nothing inside RDRAM hashes zero bytes, so it gives the same value on each call and
// is not seen as changed once that value is stored.
uint64_t hashInside(const uint8_t *rdram, uint32_t rdramSize, uint32_t address, uint32_t bytes) {
    const uint32_t inside = bytesInside(address, bytes, rdramSize);
    return XXH3_64bits((inside > 0) ? rdram + address : nullptr, inside);
}

// One draw, put off until the operation list has been walked. rect is left, top, width and height
// in pixels of the source target, and it is also pushed to the shader as constants. The pointers
// are borrowed.
struct PendingCopy {
    rhi::RenderDescriptorSet *set = nullptr;
    rhi::RenderTexture *copyTexture = nullptr;
    rhi::RenderFramebuffer *copyFramebuffer = nullptr;
    float rect[4] = {};
};

struct PendingReinterpret {
    rhi::RenderTexture *source = nullptr;
    rhi::RenderTexture *destination = nullptr;
    FbReinterpretCB constants;
    rhi::RenderDescriptorSet *set = nullptr;
};

// Per-thread scratch lists of one batch.
struct OperationScratch {
    std::unordered_set<RenderTargetInterface *> preparedTargets;
    std::vector<RenderTargetInterface *> preparedOrder;
    std::vector<rhi::RenderTexture *> createdTextures;
    std::vector<PendingCopy> copies;
    std::vector<PendingReinterpret> reinterprets;

    void clear() {
        preparedTargets.clear();
        preparedOrder.clear();
        createdTextures.clear();
        copies.clear();
        reinterprets.clear();
    }
};

// The vectors keep their memory between batches. Their pointers may be stale once a batch is over,
// so performOperations clears the lists before use.
OperationScratch &scratch() {
    thread_local OperationScratch value;
    return value;
}

} // namespace

FramebufferManager::FramebufferManager() : framebuffers(8) { framebuffers.max_load_factor(1.0f); }

FramebufferManager::~FramebufferManager() {
    tileCopies.clear();
    reinterpretDescriptorSets.clear();
    reinterpretPalette.reset();
    framebuffers.clear();
}

void FramebufferManager::setShaderLibrary(ShaderLibrary *library) {
    shaderLibrary = library;
    for (auto &entry : framebuffers) {
        entry.second.shaderLibrary = library;
    }
}

// There is one entry per start address, so a new width or siz reshapes the existing entry instead
// of adding another. While the shape stays the same the height only grows: after 240 rows, a
// request for 100 still gives 240 until resetTracking sets the maximum back to 0.
Framebuffer *FramebufferManager::getOrCreate(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    Framebuffer &f = framebuffers.try_emplace(address).first->second;
    f.shaderLibrary = shaderLibrary;
    f.widthChanged = (width != f.width);
    f.sizChanged = (siz != f.siz);
    if (!f.widthChanged && !f.sizChanged) {
        f.frameMaxHeight = std::max(f.frameMaxHeight, height);
        height = f.frameMaxHeight;
    }
    else {
        f.frameMaxHeight = height;
        f.reservedRows = 0;
    }
    f.height = height;
    f.siz = siz;
    f.width = width;
    f.addressStart = address;
    // siz must already be set for the row size. The sum is done in 64 bits and capped, so an image
    // near the top of the address space does not wrap to a low end address.
    const uint64_t end = uint64_t(address) + uint64_t(f.imageRowBytes(width)) * height;
    f.addressEnd = uint32_t(std::min<uint64_t>(end, UINT32_MAX));
    return &f;
}

Framebuffer *FramebufferManager::find(uint32_t address) {
    auto it = framebuffers.find(address);
    return (it != framebuffers.end()) ? &it->second : nullptr;
}

Framebuffer *FramebufferManager::findMostRecentOverlapping(uint32_t start, uint32_t end) {
    Framebuffer *best = nullptr;
    for (auto &entry : framebuffers) {
        Framebuffer &f = entry.second;
        // With equal timestamps the entry visited last wins, because the comparison includes
        // equality.
        if (f.overlaps(start, end) && ((best == nullptr) || (f.lastWriteTimestamp >= best->lastWriteTimestamp))) {
            best = &f;
        }
    }
    return best;
}

uint64_t FramebufferManager::nextWriteTimestamp() { return ++writeTimestamp; }

// The writer is left out by object identity, so framebuffer has to be the stored entry itself; if
// a copy were passed, the entry it came from could be marked too.
void FramebufferManager::markOverlappingOverwritten(const Framebuffer &framebuffer, uint32_t start, uint32_t end) {
    for (auto &entry : framebuffers) {
        if ((&entry.second != &framebuffer) && entry.second.overlaps(start, end)) {
            entry.second.overwritten = true;
        }
    }
}

// A frameMaxHeight of 0 also tells hashTracking that the framebuffer has not been requested since
// the reset.
void FramebufferManager::resetTracking() {
    for (auto &entry : framebuffers) {
        entry.second.frameMaxHeight = 0;
        entry.second.ditherCounts = {};
    }
}

void FramebufferManager::resetFrame() {
    changePool.reset();
    reinterpretedCopies.clear();
    // Tile copies whose usedFrame is now older can be handed out again by findTileCopyId.
    frameCount++;
}

// Stores the hash that checkRAM later compares with. Both cover writtenBytes from addressStart; if
// the lengths differed, unchanged memory would look changed.
void FramebufferManager::hashTracking(const uint8_t *rdram, uint32_t rdramSize) {
    for (auto &entry : framebuffers) {
        Framebuffer &f = entry.second;
        if ((f.frameMaxHeight != 0) && (f.writtenBytes != 0)) {
            f.ramHash = hashInside(rdram, rdramSize, f.addressStart, f.writtenBytes);
        }
    }
}

// Without updateHashes the stored hash is kept, so a framebuffer whose memory still differs is
// reported again on the next call.
void FramebufferManager::checkRAM(const uint8_t *rdram, uint32_t rdramSize, std::vector<Framebuffer *> &changed,
                                  bool updateHashes) {
    changed.clear();
    for (auto &entry : framebuffers) {
        Framebuffer &f = entry.second;
        const uint64_t hash = hashInside(rdram, rdramSize, f.addressStart, f.writtenBytes);
        if (hash != f.ramHash) {
            changed.push_back(&f);
            if (updateHashes) {
                f.ramHash = hash;
            }
        }
    }
}

void FramebufferManager::snapshotFramebuffers(RDRAMSnapshotStore &snapshots, const uint8_t *rdram, uint32_t rdramSize,
                                              uint32_t key) {
    for (auto &entry : framebuffers) {
        const Framebuffer &f = entry.second;
        const uint32_t inside = bytesInside(f.addressStart, f.writtenBytes, rdramSize);
        // Even an empty range is stored, with a null source that store does not read. The start
        // address is what copyRAMFromSnapshot looks for when it begins at row 0.
        snapshots.store(key, f.addressStart, (inside > 0) ? rdram + f.addressStart : nullptr, inside);
    }
}

// Uploads the full image of each changed framebuffer and then either lists its address in discards
// or records a WriteChanges operation. operations is emptied first, while discards is appended to.
// Erasing is left to the caller, because changed points at the stored framebuffers.
void FramebufferManager::uploadRAM(RenderWorker *worker, const std::vector<Framebuffer *> &changed,
                                   FramebufferChangePoolInterface &pool, const uint8_t *rdram, uint32_t rdramSize,
                                   bool allowDiscard, std::vector<FramebufferOperation> &operations,
                                   std::vector<uint32_t> &discards) {
    operations.clear();
    const bool hdr = (shaderLibrary != nullptr) && shaderLibrary->usesHDR();
    for (Framebuffer *f : changed) {
        FramebufferChange &change = pool.use(worker->device, f->lastWriteFmt == 5, f->width, f->height, hdr);
        const uint32_t bytes = f->imageRowBytes(f->width) * f->height;
        const uint32_t inside = bytesInside(f->addressStart, bytes, rdramSize);
        const uint8_t *source = (inside > 0) ? rdram + f->addressStart : rdram;
        const uint32_t count =
            f->copyRAMToNative(worker, change, source, inside, f->height, f->lastWriteFmt, false, shaderLibrary);
        // count is treated as a number of pixels and turned into bytes. The total builds up over
        // calls, and the 64-bit sum capped at INT32_MAX keeps it from turning negative.
        f->ramBytesChanged = int32_t(std::min<int64_t>(int64_t(f->ramBytesChanged) + f->imageRowBytes(count), INT32_MAX));
        // A quarter of the written bytes is enough: with 153600 written, 38400 changed bytes put
        // the framebuffer on the discard list.
        if (allowDiscard && (uint32_t(f->ramBytesChanged) >= f->writtenBytes / 4)) {
            discards.push_back(f->addressStart);
        }
        else {
            FramebufferOperation op;
            op.type = FramebufferOperation::WriteChanges;
            op.address = f->addressStart;
            op.changeId = change.id;
            operations.push_back(op);
        }
    }
}

void FramebufferManager::eraseFramebuffers(const std::vector<uint32_t> &addresses) {
    for (uint32_t address : addresses) {
        framebuffers.erase(address);
    }
}

void FramebufferManager::discardFramebuffers() { framebuffers.clear(); }

void FramebufferManager::clearTileCopies() { tileCopies.clear(); }

// Records the half-open range loaded from address, split in two where it runs past mask. With mask
// 511, start 500 and size 20 it adds [500, 512) and [0, 8). alsoUpperHalf adds the same again 256
// higher. tileCopyId is not set here; addedRanges lets the caller reach the new ranges.
void FramebufferManager::insertTMEMRange(uint32_t address, uint32_t tmemStart, uint32_t size, uint32_t mask,
                                         bool alsoUpperHalf, bool pendingSync,
                                         std::vector<TMEMFramebufferRange *> *addedRanges) {
    if (addedRanges != nullptr) {
        addedRanges->clear();
    }
    auto add = [&](uint32_t start, uint32_t end) {
        TMEMFramebufferRange range;
        range.start = start;
        range.end = end;
        range.region.address = address;
        range.pendingSync = pendingSync;
        tmemRanges.push_back(range);
        if (addedRanges != nullptr) {
            addedRanges->push_back(&tmemRanges.back());
        }
    };
    for (uint32_t base : {0u, 256u}) {
        if ((base == 256) && !alsoUpperHalf) {
            break;
        }
        if (size == 0) {
            continue;
        }
        const uint32_t s = tmemStart & mask;
        if (s + size <= mask + 1) {
            add(base + s, base + s + size);
        }
        else {
            add(base + s, base + mask + 1);
            // The wrapped part stops at s so that the two pieces do not overlap. With mask 255,
            // start 100 and size 400 they are [100, 256) and [0, 100).
            add(base, base + std::min(size - (mask + 1 - s), s));
        }
    }
}

// Cuts [s, e) out of the ranges that overlap it. A range that lies inside is erased; others are
// shortened or split. What is left loses its region, which described the uncut load, but keeps
// pendingSync and tileCopyId.
void FramebufferManager::clearRange(uint32_t s, uint32_t e) {
    for (auto it = tmemRanges.begin(); it != tmemRanges.end();) {
        TMEMFramebufferRange &r = *it;
        if (!((r.start < e) && (r.end > s))) {
            ++it;
            continue;
        }
        if ((r.start >= s) && (r.end <= e)) {
            it = tmemRanges.erase(it);
            continue;
        }
        if ((r.start <= s) && (r.end >= e)) {
            r.region = TileCopyRegion();
            if (r.end != e) {
                // The tail is copied while r still has its old end. Clearing [40, 60) from [0,
                // 100) leaves [0, 40) and a tail [60, 100), which the loop would pass over since
                // it starts at e.
                TMEMFramebufferRange tail = r;
                tail.start = e;
                tmemRanges.push_back(tail);
            }
            r.end = s;
        }
        else if (r.start <= s) {
            r.region = TileCopyRegion();
            r.end = s;
        }
        else {
            r.region = TileCopyRegion();
            r.start = e;
        }
        // A range that began exactly at s and reached past e is empty by now; its remainder lives
        // on in the tail.
        if (r.start >= r.end) {
            it = tmemRanges.erase(it);
        }
        else {
            ++it;
        }
    }
}

// Wraps the way insertTMEMRange does, so start 500 and size 20 under mask 511 clear [500, 512) and
// then [0, 8). It makes no second pass for the upper half.
void FramebufferManager::clearTMEMRange(uint32_t tmemStart, uint32_t size, uint32_t mask) {
    uint32_t s = tmemStart & mask;
    uint32_t e = s + size;
    if (e > mask + 1) {
        clearRange(s, mask + 1);
        const uint32_t wrapped = std::min(size - (mask + 1 - s), s);
        s = 0;
        e = wrapped;
        if (e > mask + 1) {
            clearRange(0, mask + 1);
            return;
        }
    }
    clearRange(s, e);
}

void FramebufferManager::clearPendingSync() {
    for (TMEMFramebufferRange &r : tmemRanges) {
        r.pendingSync = false;
    }
}

// Looks for a tile copy that can stand in for TMEM [a, b), where d is the siz and e the fmt that
// the tile asks for. The first range that contains the whole span, has a non-empty region and fits
// the line length wins. Without a match only syncRequired is filled in, which says that a pending
// load touches memory the tile depends on.
TileCopyMatch FramebufferManager::findTileCopyForTile(uint32_t a, uint32_t b, uint32_t lineTexels, uint8_t d,
                                                      uint8_t e, bool checkOtherAreas, uint8_t palette) {
    // A tile of fmt 0 and siz 3 is spread over both halves of TMEM, so the same copy must also
    // cover [a + 256, b + 256).
    const bool rgba32 = (e == 0) && (d == 3);
    bool syncRequired = false;
    auto covered = [this](uint64_t id, uint32_t start, uint32_t end) {
        for (const TMEMFramebufferRange &r : tmemRanges) {
            if ((r.tileCopyId == id) && (r.start <= start) && (r.end >= end)) {
                return true;
            }
        }
        return false;
    };
    for (const TMEMFramebufferRange &range : tmemRanges) {
        // Gathered as the loop goes, so a match reports the pending ranges visited up to and
        // including itself.
        if (range.pendingSync && (range.start < b) && (range.end > a)) {
            syncRequired = true;
        }
        const TileCopyRegion &r = range.region;
        const bool valid = (r.left < r.right) && (r.top < r.bottom);
        if (!valid || (range.start > a) || (range.end < b)) {
            continue;
        }
        bool reinterpret;
        // At siz 2, formats 0 and 5 are taken as interchangeable. In the other cases a source of
        // siz 1 or a different format needs a conversion.
        if ((r.siz == 2) && (d == 2)) {
            reinterpret = !((r.fmt == e) || ((r.fmt == 0) && (e == 5)) || ((r.fmt == 5) && (e == 0)));
        }
        else {
            reinterpret = (r.siz == 1) || (r.fmt != e);
        }
        uint32_t width = r.right - r.left;
        uint32_t c = lineTexels;
        bool mismatch = false;
        if ((r.lineWidth != c) || (r.siz != d)) {
            // Lines still fit when they take up the same number of bits. A copy of siz 3 with 64
            // pixels per line serves a siz 2 tile with 128 by doubling the width.
            if ((r.siz > d) && ((uint64_t(r.lineWidth) << (r.siz - d)) == c)) {
                width <<= (r.siz - d);
                reinterpret = true;
            }
            else if ((d > r.siz) && (r.lineWidth == (uint64_t(c) << (d - r.siz)))) {
                // The other way round, siz 1 with 256 per line serves a siz 3 tile with 64, and
                // the width is divided by 4.
                width >>= (d - r.siz);
                c = r.lineWidth >> (d - r.siz);
                reinterpret = true;
            }
            else {
                mismatch = true;
            }
        }
        // A range that covers the span but has the wrong line length ends the search; later ranges
        // are not tried.
        if (mismatch) {
            break;
        }
        if (rgba32 && !covered(range.tileCopyId, a + 256, b + 256)) {
            continue;
        }
        TileCopyMatch result;
        result.tileCopyId = range.tileCopyId;
        result.width = width;
        result.height = r.bottom - r.top;
        result.lineWidth = c;
        result.siz = r.siz;
        result.fmt = r.fmt;
        result.reinterpret = reinterpret;
        result.syncRequired = syncRequired;
        return result;
    }
    TileCopyMatch result;
    // With no match and no pending overlap so far, a second area is checked: the partner range in
    // the upper half for fmt 0 at siz 3, 16 entries picked by palette at siz 0, and 256 to 512
    // otherwise. Palette 3 gives [304, 320).
    if (checkOtherAreas && !syncRequired) {
        uint32_t start;
        uint32_t end;
        if (rgba32) {
            start = a + 256;
            end = b + 256;
        }
        else if (d != 0) {
            start = 256;
            end = 512;
        }
        else {
            start = 256 + 16 * uint32_t(palette);
            end = start + 16;
        }
        for (const TMEMFramebufferRange &range : tmemRanges) {
            if (range.pendingSync && (range.start < end) && (range.end > start)) {
                syncRequired = true;
            }
        }
    }
    result.syncRequired = syncRequired;
    return result;
}

// Turns the address range [start, end) into a pixel rectangle of fb and returns false, leaving out
// untouched, when it does not form one. A lineWidth of 0 extends the rectangle to the right edge,
// and a rowCount of 0 takes the rows from the length of the range.
bool FramebufferManager::calculateTileCopyRegion(const Framebuffer &fb, uint32_t start, uint32_t end,
                                                 uint32_t lineWidth, uint32_t rowCount, TileCopyRegion &out) {
    const uint32_t rowBytes = fb.imageRowBytes(fb.width);
    // siz 0 has to leave here: pixelSize below would be 0 and serve as a divisor.
    if ((rowBytes == 0) || (fb.siz == 0)) {
        return false;
    }
    if (start < fb.addressStart) {
        // A range that begins before the framebuffer moves forward by whole rows, which keeps its
        // column. With 640-byte rows, a start 1000 bytes early moves by 1280 to offset 280, which
        // is column 140 at siz 2.
        const uint64_t rows = (uint64_t(fb.addressStart - start) + rowBytes - 1) / rowBytes;
        const uint64_t moved = uint64_t(start) + rows * rowBytes;
        if (moved > UINT32_MAX) {
            return false;
        }
        start = uint32_t(moved);
    }
    if (!((start < fb.addressEnd) && (start < end))) {
        return false;
    }
    const uint32_t offset = start - fb.addressStart;
    const uint32_t pixelSize = (1u << fb.siz) / 2;
    if ((offset % pixelSize) != 0) {
        return false;
    }
    const uint32_t left = (offset % rowBytes) / pixelSize;
    const uint32_t top = offset / rowBytes;
    uint32_t right = (lineWidth != 0) ? left + lineWidth : fb.width;
    // Rounded up, so a row that the range covers in part still counts.
    const uint32_t rowsInRange = (std::min(fb.addressEnd, end) - fb.addressStart + rowBytes - 1) / rowBytes;
    uint32_t bottom;
    if (rowCount != 0) {
        bottom = top + rowCount;
    }
    else {
        const uint32_t rows = ((end - start) < rowBytes) ? 1 : (end - start) / rowBytes;
        bottom = top + rows;
        // Several rows counted from a byte length must start at column 0; otherwise they would run
        // across the row ends and not be a rectangle.
        if ((rows > 1) && ((offset % rowBytes) != 0)) {
            return false;
        }
    }
    right = std::min(right, fb.width);
    bottom = std::min({bottom, fb.height, rowsInRange});
    if ((top >= bottom) || (left >= right)) {
        return false;
    }
    out = TileCopyRegion();
    out.address = fb.addressStart;
    out.siz = fb.siz;
    out.fmt = fb.lastWriteFmt;
    out.left = left;
    out.top = top;
    out.right = right;
    out.bottom = bottom;
    // The requested line length is kept even where right was clipped, since findTileCopyForTile
    // compares it with the tile's line.
    out.lineWidth = (lineWidth != 0) ? lineWidth : right - left;
    out.ditherPattern = fb.dominantDitherPattern();
    return true;
}

// Prefers an existing copy that this frame has not used and whose allocated size matches after
// rounding; 100 by 40 looks for 128 by 64. Stamping usedFrame keeps a second request in the same
// frame from getting it. The allocated size of a new entry is set later by ensureTileCopyTexture.
uint64_t FramebufferManager::findTileCopyId(uint32_t width, uint32_t height) {
    const uint32_t allocWidth = roundUp32(width);
    const uint32_t allocHeight = roundUp32(height);
    uint64_t highest = 0;
    for (auto &[id, copy] : tileCopies) {
        highest = std::max(highest, id);
        if ((copy.usedFrame != frameCount) && (copy.allocWidth == allocWidth) && (copy.allocHeight == allocHeight)) {
            copy.width = width;
            copy.height = height;
            copy.usedFrame = frameCount;
            return id;
        }
    }
    const uint64_t id = highest + 1;
    TileCopy &copy = tileCopies[id];
    copy.id = id;
    copy.width = width;
    copy.height = height;
    copy.usedFrame = frameCount;
    return id;
}

FramebufferOperation FramebufferManager::makeCreateTileCopyOperation(uint64_t id, const TileCopyRegion &region) {
    FramebufferOperation op;
    op.type = FramebufferOperation::CreateTileCopy;
    op.address = region.address;
    op.tileCopyId = id;
    op.region = region;
    return op;
}

FramebufferOperation FramebufferManager::makeReinterpretTileOperation(uint64_t srcTileCopyId, uint8_t srcSiz,
                                                                      uint8_t srcFmt, uint64_t dstTileCopyId,
                                                                      uint8_t dstSiz, uint8_t dstFmt, uint8_t kind,
                                                                      const uint32_t texelShift[2],
                                                                      const uint32_t texelMask[2], uint64_t tlutHash,
                                                                      uint32_t tlutType) {
    FramebufferOperation op;
    op.type = FramebufferOperation::ReinterpretTile;
    op.srcTileCopyId = srcTileCopyId;
    op.srcSiz = srcSiz;
    op.srcFmt = srcFmt;
    op.dstTileCopyId = dstTileCopyId;
    op.dstSiz = dstSiz;
    op.dstFmt = dstFmt;
    op.kind = kind;
    op.texelShift[0] = texelShift[0];
    op.texelShift[1] = texelShift[1];
    op.texelMask[0] = texelMask[0];
    op.texelMask[1] = texelMask[1];
    op.tlutHash = tlutHash;
    op.tlutType = tlutType;
    return op;
}

// Packs the tile parameters into the general fields: sOffset and stepDivider travel as texelShift,
// and fixULS becomes a mask of all ones or zero in texelMask[0]. Kind 2 marks these copies, while
// setupCreateTileCopy uses 1.
FramebufferOperation FramebufferManager::makeReinterpretTileOperation(const ReinterpretTileParams &params) {
    const uint32_t shift[2] = {uint32_t(params.sOffset), uint32_t(params.stepDivider)};
    const uint32_t mask[2] = {params.fixULS ? 0xFFFFFFFFu : 0u, 0xFFFFFFFFu};
    return makeReinterpretTileOperation(params.sourceId, params.sourceSiz, params.sourceFmt, params.destinationId,
                                        params.tileSiz, params.tileFmt, 2, shift, mask, params.paletteHash, params.tlut);
}

// Uploads one framebuffer's RAM contents outside the usual batch. Discarding is off, so discards
// stays empty and uploadRAM leaves a single WriteChanges operation in the list, which it empties
// first. When displayTargets is null the operation is only recorded, and the result is still true.
bool FramebufferManager::uploadDisplayedRAM(RenderWorker *worker, Framebuffer &framebuffer,
                                            FramebufferChangePoolInterface *pool,
                                            FramebufferOperationListInterface &operations) {
    std::vector<FramebufferOperation> *list = operations.records();
    if ((worker == nullptr) || (pool == nullptr) || (list == nullptr) || (shaderLibrary == nullptr) ||
        (rdramBase == nullptr)) {
        return false;
    }
    std::vector<uint32_t> discards;
    uploadRAM(worker, {&framebuffer}, *pool, rdramBase, rdramBytes, false, *list, discards);
    if (displayTargets != nullptr) {
        setupAndPerformOperations(worker, pool, operations, shaderLibrary, displayTargets, {1.0f, 1.0f});
    }
    return !list->empty() && (list->front().type == FramebufferOperation::WriteChanges);
}

TileCopy *FramebufferManager::findTileCopy(uint64_t id) {
    auto it = tileCopies.find(id);
    return (it != tileCopies.end()) ? &it->second : nullptr;
}

// The record lives inside the tile copy and is refreshed on each call, so a pointer from an
// earlier call for this id shows the new values. Its texture is null until the copy has been set
// up.
const TileCopyRecord *FramebufferManager::tileCopyRecord(uint64_t id) {
    TileCopy *copy = findTileCopy(id);
    if (copy == nullptr) {
        return nullptr;
    }
    TileCopyRecord &r = copy->record;
    r.texture = copy->texture.get();
    r.textureWidth = copy->allocWidth;
    r.textureHeight = copy->allocHeight;
    r.width = copy->width;
    r.height = copy->height;
    r.scaledX = (copy->resolutionScale[0] != 1.0f);
    r.scaledY = (copy->resolutionScale[1] != 1.0f);
    r.texelShift[0] = copy->texelShift[0];
    r.texelShift[1] = copy->texelShift[1];
    r.texelMask[0] = copy->texelMask[0];
    r.texelMask[1] = copy->texelMask[1];
    return &r;
}

bool FramebufferManager::tileCopyArea(uint64_t id, TileCopyArea &area) {
    const TileCopy *copy = findTileCopy(id);
    if (copy == nullptr) {
        return false;
    }
    area = {copy->id, copy->address, copy->left, copy->top, copy->width, copy->height};
    return true;
}

rhi::RenderTexture *TextureCachePalettes::paletteTexture(uint64_t hash) {
    uint32_t index = 0;
    if ((cache == nullptr) || !cache->useTexture(hash, frame, index)) {
        return nullptr;
    }
    Texture *texture = cache->getTexture(index);
    return (texture != nullptr) ? texture->tmem.get() : nullptr;
}

// Makes sure the texture holds width by height, growing but never shrinking it. 100 by 40
// allocates 128 by 64, which still serves 120 by 60, while 130 by 40 makes a new one of 160 by 64.
// textureCreated stays set until performOperations has queued the texture for its first barrier
// and discard.
void FramebufferManager::ensureTileCopyTexture(RenderWorker *worker, TileCopy &copy, bool withFramebuffer) {
    if ((copy.texture != nullptr) && ((copy.allocWidth < copy.width) || (copy.allocHeight < copy.height))) {
        // The framebuffer refers to the texture, so it is released first; it is rebuilt below when
        // asked for.
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    if (copy.texture == nullptr) {
        copy.allocWidth = roundUp32(copy.width);
        copy.allocHeight = roundUp32(copy.height);
        const bool hdr = (shaderLibrary != nullptr) && shaderLibrary->usesHDR();
        copy.texture = worker->device->createTexture(rhi::RenderTextureDesc::Texture2D(
            copy.allocWidth, copy.allocHeight, 1, RenderTarget::colorBufferFormat(hdr),
            rhi::RenderTextureFlag::RENDER_TARGET | rhi::RenderTextureFlag::STORAGE |
                rhi::RenderTextureFlag::UNORDERED_ACCESS));
        copy.textureCreated = true;
    }
    // Reinterpreted copies are written by a compute shader and need no framebuffer.
    if (withFramebuffer && (copy.framebuffer == nullptr)) {
        const rhi::RenderTexture *colors[1] = {copy.texture.get()};
        rhi::RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        copy.framebuffer = worker->device->createFramebuffer(desc);
    }
}

void FramebufferManager::setupCreateTileCopy(RenderWorker *worker, const FramebufferOperation &op, float2 scale,
                                             RenderTargetManagerInterface &renderTargets,
                                             std::unordered_set<RenderTargetInterface *> &resized) {
    TileCopy &copy = tileCopies[op.tileCopyId];
    copy.id = op.tileCopyId;
    Framebuffer *fb = find(op.address);
    if (fb == nullptr) {
        // The mark makes performOperations pass over this copy.
        copy.invalid = true;
        return;
    }
    const TileCopyRegion &r = op.region;
    // Rounds to the nearest pixel and clamps: at scale 2, columns 10 to 74 give left 20 and width
    // 128. Sizes are at least 1 so that a texture can be created.
    const auto scaled = [](float value, int32_t low) {
        return uint32_t(std::clamp<long>(std::lroundf(value), low, long(MaxTextureSize)));
    };
    copy.address = op.address;
    copy.width = scaled(float(r.right - r.left) * scale.x, 1);
    copy.height = scaled(float(r.bottom - r.top) * scale.y, 1);
    copy.left = scaled(float(r.left) * scale.x, 0);
    copy.top = scaled(float(r.top) * scale.y, 0);
    copy.kind = 1;
    copy.texelShift[0] = copy.texelShift[1] = 0;
    copy.texelMask[0] = copy.texelMask[1] = 0xFFFFFFFFu;
    copy.origin[0] = copy.left;
    copy.origin[1] = copy.top;
    copy.ditherPattern = r.ditherPattern;
    copy.sampleScale = 1.0f;
    copy.resolutionScale[0] = scale.x;
    copy.resolutionScale[1] = scale.y;
    copy.colorCopied = false;
    copy.depthCopied = false;
    copy.invalid = false;
    ensureTileCopyTexture(worker, copy, true);
    const RenderTarget::ScaledSize size = RenderTarget::computeScaledSize(fb->width, fb->height, scale);
    // Returns whether the target was resized. colorCopied and depthCopied hold that answer, and
    // performOperations uses it to clear the target and refill it from a snapshot. The resized set
    // passes the same news to the caller.
    auto prepare = [&](uint32_t usage) {
        RenderTargetInterface *target = renderTargets.get({fb->addressStart, fb->width, fb->siz, usage}, false);
        target->resolutionScale.x = scale.x;
        target->resolutionScale.y = scale.y;
        const bool grew = target->resize(worker, size.width, size.height);
        if (grew) {
            resized.insert(target);
        }
        return grew;
    };
    copy.colorCopied = prepare(1);
    if (fb->isDepthImage) {
        copy.depthCopied = prepare(2);
    }
}

// Takes size, origin and scale from the source copy, which must therefore have been set up
// already, texture included.
void FramebufferManager::setupReinterpretTile(RenderWorker *worker, const FramebufferOperation &op) {
    TileCopy *source = findTileCopy(op.srcTileCopyId);
    if ((source == nullptr) || (source->texture == nullptr)) {
        if (source != nullptr) {
            source->invalid = true;
        }
        return;
    }
    source->invalid = false;
    uint32_t width = source->width;
    const uint32_t height = source->height;
    float sampleScale = 1.0f;
    // The bits per line stay the same. Going from siz 1 to siz 2 halves a width of 64 to 32 with
    // sampleScale 2; the reverse doubles 32 to 64 with sampleScale 0.5.
    if (op.srcSiz < op.dstSiz) {
        width >>= (op.dstSiz - op.srcSiz);
        sampleScale = float(1u << (op.dstSiz - op.srcSiz));
    }
    else if (op.dstSiz < op.srcSiz) {
        width <<= (op.srcSiz - op.dstSiz);
        sampleScale = 1.0f / float(1u << (op.srcSiz - op.dstSiz));
    }
    // Copied out before the lookup below, which may insert an entry or even return the source
    // itself.
    const uint32_t origin[2] = {source->origin[0], source->origin[1]};
    const float resolutionScale[2] = {source->resolutionScale[0], source->resolutionScale[1]};
    const uint32_t dither = source->ditherPattern;
    TileCopy &destination = tileCopies[op.dstTileCopyId];
    destination.id = op.dstTileCopyId;
    destination.kind = op.kind;
    destination.texelShift[0] = op.texelShift[0];
    destination.texelShift[1] = op.texelShift[1];
    destination.texelMask[0] = op.texelMask[0];
    destination.texelMask[1] = op.texelMask[1];
    // The shift above can bring a narrow width down to 0, which the clamp lifts to 1.
    destination.width = std::clamp(width, 1u, MaxTextureSize);
    destination.height = std::clamp(height, 1u, MaxTextureSize);
    destination.sampleScale = sampleScale;
    destination.origin[0] = origin[0];
    destination.origin[1] = origin[1];
    destination.resolutionScale[0] = resolutionScale[0];
    destination.resolutionScale[1] = resolutionScale[1];
    destination.ditherPattern = dither;
    destination.invalid = false;
    ensureTileCopyTexture(worker, destination, false);
}

// Runs in list order, because a reinterpretation reads the size that an earlier CreateTileCopy
// gave its source. WriteChanges needs nothing allocated here.
void FramebufferManager::setupOperations(RenderWorker *worker, const std::vector<FramebufferOperation> &operations,
                                         float2 resolutionScale, RenderTargetManagerInterface &renderTargets,
                                         std::unordered_set<RenderTargetInterface *> &resizedTargets) {
    for (const FramebufferOperation &op : operations) {
        if (op.type == FramebufferOperation::ReinterpretTile) {
            setupReinterpretTile(worker, op);
        }
        else if (op.type == FramebufferOperation::CreateTileCopy) {
            setupCreateTileCopy(worker, op, resolutionScale, renderTargets, resizedTargets);
        }
    }
}

// Works in two stages. The loop applies changes and prepares the targets at once but only queues
// tile copies and reinterpretations. Afterwards the queues are recorded with their barriers,
// copies before reinterpretations, so a reinterpretation can read a copy made in the same batch.
// An operation whose framebuffer, copy or texture is missing is skipped.
void FramebufferManager::performOperations(RenderWorker *worker, FramebufferChangePoolInterface *pool,
                                           const RDRAMSnapshotStore *snapshots, PaletteTextureSource *palettes,
                                           const std::vector<FramebufferOperation> &operations,
                                           RenderTargetManagerInterface &renderTargets, float2 scale, uint32_t snapshotKey) {
    ShaderLibrary *library = shaderLibrary;
    if (library == nullptr) {
        return;
    }
    OperationScratch &s = scratch();
    s.clear();
    rhi::RenderCommandList *list = worker->commandList.get();
    const bool hdr = library->usesHDR();
    for (const FramebufferOperation &op : operations) {
        switch (op.type) {
        case FramebufferOperation::WriteChanges: {
            Framebuffer *fb = find(op.address);
            // Without a last write there is no telling which target, color or depth, the change
            // belongs to.
            if ((fb == nullptr) || (fb->lastWriteType == Framebuffer::WriteNone) || (pool == nullptr)) {
                break;
            }
            RenderTargetInterface *target =
                renderTargets.get({fb->addressStart, fb->width, fb->siz, uint32_t(fb->lastWriteType)}, false);
            FramebufferChange *change = pool->get(op.changeId);
            if ((target != nullptr) && !target->isEmpty() && (change != nullptr)) {
                target->copyFromChanges(worker, change, fb->width, fb->height, 0, library);
            }
            break;
        }
        case FramebufferOperation::CreateTileCopy: {
            TileCopy *copy = findTileCopy(op.tileCopyId);
            Framebuffer *fb = find(op.address);
            if ((copy == nullptr) || copy->invalid || (fb == nullptr) || (copy->texture == nullptr)) {
                break;
            }
            RenderTargetInterface *color = renderTargets.get({fb->addressStart, fb->width, fb->siz, 1}, false);
            if (color->isEmpty()) {
                break;
            }
            // Restores the target's whole height from the newest stored snapshot whose key is not
            // above snapshotKey. Without a snapshot store, a pool or a matching entry the target
            // stays cleared.
            auto refill = [&](RenderTargetInterface *target, int32_t type, uint8_t fmt) {
                if ((snapshots == nullptr) || (pool == nullptr)) {
                    return;
                }
                FramebufferChange *change =
                    fb->copyRAMFromSnapshot(worker, *snapshots, *pool, type, fmt, snapshotKey, 0, fb->height, library);
                if (change != nullptr) {
                    target->copyFromChanges(worker, change, fb->width, fb->height, 0, library);
                }
            };
            if (copy->colorCopied) {
                color->clearColor(worker);
                // Format 5 belongs to the depth refill, so the color target is filled with format
                // 0 in its place.
                refill(color, Framebuffer::WriteColor, (op.region.fmt == 5) ? 0 : op.region.fmt);
            }
            // When depth was written last, the color target is behind and is updated from a
            // non-empty depth target before it is copied. clearLastWrite then keeps the next copy
            // from converting again.
            if (fb->lastWriteType == Framebuffer::WriteDepth) {
                RenderTargetInterface *depth = renderTargets.get({fb->addressStart, fb->width, fb->siz, 2}, false);
                if (!depth->isEmpty()) {
                    if (copy->depthCopied) {
                        depth->clearDepth(worker);
                        refill(depth, Framebuffer::WriteDepth, 5);
                    }
                    int32_t x = 0, y = 0, w = int32_t(color->width), h = int32_t(color->height);
                    if (!fb->modifiedRect.isNull() && !fb->modifiedRect.isEmpty()) {
                        const FixedRect &m = fb->modifiedRect;
                        // modifiedRect is in quarter pixels. Rounding outward keeps partly touched
                        // pixels: at scale 2, ulx 41 and lrx 83 give x 20 and a right edge of 42,
                        // so w is 22.
                        x = int32_t(std::floor(float(m.ulx) / 4.0f * scale.x));
                        y = int32_t(std::floor(float(m.uly) / 4.0f * scale.y));
                        w = int32_t(std::ceil(float(m.lrx) / 4.0f * scale.x)) - x;
                        h = int32_t(std::ceil(float(m.lry) / 4.0f * scale.y)) - y;
                    }
                    color->convertFromTarget(worker, depth, x, y, w, h, library);
                }
                fb->clearLastWrite();
            }
            color->resolveTarget(worker, library);
            // Several copies can share a target, which then gets a single barrier.
            if (s.preparedTargets.insert(color).second) {
                s.preparedOrder.push_back(color);
            }
            if (copy->textureCreated) {
                s.createdTextures.push_back(copy->texture.get());
                copy->textureCreated = false;
            }
            PendingCopy pending;
            pending.set = color->sourceSet(worker, RenderTargetInterface::SourceUse::TileCopy);
            pending.copyTexture = copy->texture.get();
            pending.copyFramebuffer = copy->framebuffer.get();
            const float left = float(copy->left), top = float(copy->top);
            pending.rect[0] = left;
            pending.rect[1] = top;
            // Clips to the target: left 300 and width 64 on a target 320 wide leave 20. A start
            // beyond the edge gives 0, and the copy is not queued.
            pending.rect[2] = std::max(0.0f, std::min(left + float(copy->width), float(color->width)) - left);
            pending.rect[3] = std::max(0.0f, std::min(top + float(copy->height), float(color->height)) - top);
            if ((pending.rect[2] > 0.0f) && (pending.rect[3] > 0.0f) && (pending.copyFramebuffer != nullptr)) {
                s.copies.push_back(pending);
            }
            break;
        }
        case FramebufferOperation::ReinterpretTile: {
            TileCopy *source = findTileCopy(op.srcTileCopyId);
            TileCopy *destination = findTileCopy(op.dstTileCopyId);
            if ((source == nullptr) || source->invalid || (source->texture == nullptr) || (destination == nullptr) ||
                (destination->texture == nullptr)) {
                break;
            }
            PendingReinterpret pending;
            FbReinterpretCB &c = pending.constants;
            c.resolution[0] = destination->width;
            c.resolution[1] = destination->height;
            c.sampleScale = destination->sampleScale;
            c.srcSiz = op.srcSiz;
            c.srcFmt = op.srcFmt;
            c.dstSiz = op.dstSiz;
            c.dstFmt = op.dstFmt;
            // 0 stands for no palette, so the palette types are moved up by one.
            c.tlutFormat = (op.tlutHash != 0) ? op.tlutType + 1 : 0;
            c.ditherPattern = destination->ditherPattern;
            c.ditherRandomSeed = uint32_t(op.dstTileCopyId + writeTimestamp);
            c.ditherOffset[0] = destination->origin[0];
            c.ditherOffset[1] = destination->origin[1];
            c.usesHDR = hdr ? 1 : 0;
            c.resolutionScale[0] = destination->resolutionScale[0];
            c.resolutionScale[1] = destination->resolutionScale[1];
            if (destination->textureCreated) {
                s.createdTextures.push_back(destination->texture.get());
                destination->textureCreated = false;
            }
            // Made on first use and moved to SHADER_READ once; it fills the palette slot of
            // operations without a palette.
            if (reinterpretPalette == nullptr) {
                reinterpretPalette = worker->device->createTexture(
                    rhi::RenderTextureDesc::Texture1D(4, 1, rhi::RenderFormat::R8_UINT));
                list->barriers(RenderBarrierStage::COMPUTE,
                               RenderTextureBarrier(reinterpretPalette.get(), RenderTextureLayout::SHADER_READ));
            }
            if (reinterpretDescriptorSetsUsed >= reinterpretDescriptorSets.size()) {
                auto set = std::make_unique<FbReinterpretDescriptorSet>(worker->device);
                // A new set starts with the placeholder palette so that it is never unbound.
                set->descriptorSet->setTexture(set->gInputTLUT, reinterpretPalette.get(), RenderTextureLayout::SHADER_READ);
                reinterpretDescriptorSets.push_back(std::move(set));
            }
            // A queued reinterpretation needs a set of its own, because the sets are bound only
            // after the loop; sharing one would leave the whole queue with the last textures
            // written to it.
            FbReinterpretDescriptorSet &set = *reinterpretDescriptorSets[reinterpretDescriptorSetsUsed++];
            set.descriptorSet->setTexture(set.gInputColor, source->texture.get(), RenderTextureLayout::SHADER_READ);
            set.descriptorSet->setTexture(set.gOutput, destination->texture.get(), RenderTextureLayout::GENERAL);
            if (op.tlutHash != 0) {
                rhi::RenderTexture *palette = (palettes != nullptr) ? palettes->paletteTexture(op.tlutHash) : nullptr;
                if (palette != nullptr) {
                    set.descriptorSet->setTexture(set.gInputTLUT, palette, RenderTextureLayout::SHADER_READ);
                }
            }
            else {
                // A reused set may still hold the palette of an earlier operation.
                set.descriptorSet->setTexture(set.gInputTLUT, reinterpretPalette.get(), RenderTextureLayout::SHADER_READ);
            }
            pending.source = source->texture.get();
            pending.destination = destination->texture.get();
            pending.set = set.descriptorSet.get();
            s.reinterprets.push_back(pending);
            break;
        }
        default: break;
        }
    }
    // New textures have no contents yet, so they are put into COLOR_WRITE and discarded once
    // before their first real use. That includes the destinations of reinterpretations, which
    // change to GENERAL further down.
    if (!s.createdTextures.empty()) {
        std::vector<RenderTextureBarrier> barriers;
        for (rhi::RenderTexture *texture : s.createdTextures) {
            barriers.emplace_back(texture, RenderTextureLayout::COLOR_WRITE);
        }
        list->barriers(RenderBarrierStage::GRAPHICS, {}, barriers);
        for (rhi::RenderTexture *texture : s.createdTextures) {
            list->discardTexture(texture);
        }
    }
    if (!s.copies.empty()) {
        std::vector<RenderTextureBarrier> barriers;
        for (RenderTargetInterface *target : s.preparedOrder) {
            barriers.emplace_back(target->getResolvedTexture(), RenderTextureLayout::SHADER_READ);
        }
        for (const PendingCopy &copy : s.copies) {
            barriers.emplace_back(copy.copyTexture, RenderTextureLayout::COLOR_WRITE);
        }
        list->barriers(RenderBarrierStage::GRAPHICS, {}, barriers);
        list->setPipeline(library->textureCopy.pipeline.get());
        list->setGraphicsPipelineLayout(library->textureCopy.pipelineLayout.get());
        list->setVertexBuffers(0, nullptr, 0, nullptr);
        rhi::RenderDescriptorSet *previous = nullptr;
        for (const PendingCopy &copy : s.copies) {
            list->setFramebuffer(copy.copyFramebuffer);
            rhi::RenderViewport viewport;
            viewport.width = copy.rect[2];
            viewport.height = copy.rect[3];
            viewport.maxDepth = 1.0f;
            list->setViewports(viewport);
            // The copy lands in the top left corner of its texture; the offset into the source
            // travels in the pushed rect.
            list->setScissors(rhi::RenderRect{0, 0, int32_t(std::lroundf(copy.rect[2])), int32_t(std::lroundf(copy.rect[3]))});
            if (copy.set != previous) {
                list->setGraphicsDescriptorSet(copy.set, 0);
                previous = copy.set;
            }
            list->setGraphicsPushConstants(0, copy.rect, 0, sizeof(copy.rect));
            // No vertex buffer is bound, so the vertex shader has to form the triangle without
            // vertex input.
            list->draw(3, 1, 0, 0);
        }
        barriers.clear();
        for (const PendingCopy &copy : s.copies) {
            barriers.emplace_back(copy.copyTexture, RenderTextureLayout::SHADER_READ);
        }
        // Compute is included because the reinterpretations below may read these textures.
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, {}, barriers);
    }
    if (!s.reinterprets.empty()) {
        std::vector<RenderTextureBarrier> barriers;
        for (const PendingReinterpret &r : s.reinterprets) {
            barriers.emplace_back(r.source, RenderTextureLayout::SHADER_READ);
            barriers.emplace_back(r.destination, RenderTextureLayout::GENERAL);
        }
        list->barriers(RenderBarrierStage::COMPUTE, {}, barriers);
        list->setPipeline(library->fbReinterpret.pipeline.get());
        list->setComputePipelineLayout(library->fbReinterpret.pipelineLayout.get());
        for (const PendingReinterpret &r : s.reinterprets) {
            list->setComputeDescriptorSet(r.set, 0);
            list->setComputePushConstants(0, &r.constants, 0, sizeof(r.constants));
            // Rounded up to whole groups of 8: 100 by 40 pixels take 13 by 5 groups.
            list->dispatch((r.constants.resolution[0] + 7) / 8, (r.constants.resolution[1] + 7) / 8, 1);
        }
        barriers.clear();
        for (const PendingReinterpret &r : s.reinterprets) {
            barriers.emplace_back(r.destination, RenderTextureLayout::SHADER_READ);
        }
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, {}, barriers);
    }
}

void FramebufferManager::setupOperations(RenderWorker *worker, const FramebufferOperationListInterface &operations,
                                         float2 resolutionScale, RenderTargetManagerInterface *renderTargets,
                                         std::unordered_set<RenderTargetInterface *> &resizedTargets) {
    const std::vector<FramebufferOperation> *list = operations.records();
    if ((list != nullptr) && (renderTargets != nullptr)) {
        setupOperations(worker, *list, resolutionScale, *renderTargets, resizedTargets);
    }
}

void FramebufferManager::performOperations(RenderWorker *worker, const WorkloadInterface *workload,
                                           FramebufferChangePoolInterface *pool,
                                           const FramebufferOperationListInterface &operations,
                                           RenderTargetManagerInterface *renderTargets,
                                           TextureSlotsInterface *textureCache, float2 resolutionScale,
                                           uint32_t snapshotKey) {
    const std::vector<FramebufferOperation> *list = operations.records();
    if ((list == nullptr) || (renderTargets == nullptr)) {
        return;
    }
    // The palette source lives on the stack, which is enough because it is used only during the
    // call below. Without a workload there are no snapshots either, and frame 0 is used for
    // palette lookups.
    TextureCachePalettes palettes(textureCache, (workload != nullptr) ? workload->id() : 0);
    performOperations(worker, pool,
                      (workload != nullptr) ? &workload->rdramSnapshotStore() : nullptr,
                      (textureCache != nullptr) ? &palettes : nullptr, *list, *renderTargets, resolutionScale, snapshotKey);
}

// Runs setup and then performance for callers without a workload; the order matters because
// performOperations skips copies that have no texture. No snapshots or palettes are passed, so
// resized targets are cleared but not refilled. A null library keeps the current one.
void FramebufferManager::setupAndPerformOperations(RenderWorker *worker, FramebufferChangePoolInterface *pool,
                                                   const FramebufferOperationListInterface &operations,
                                                   ShaderLibrary *library,
                                                   RenderTargetManagerInterface *renderTargets, float2 resolutionScale) {
    if (library != nullptr) {
        setShaderLibrary(library);
    }
    resetReinterpretDescriptorSets();
    std::unordered_set<RenderTargetInterface *> resized;
    setupOperations(worker, operations, resolutionScale, renderTargets, resized);
    performOperations(worker, nullptr, pool, operations, renderTargets, nullptr, resolutionScale, 0);
}

} // namespace DLR
