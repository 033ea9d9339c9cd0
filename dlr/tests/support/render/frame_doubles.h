// Doubles of the render floor for the interpreter tests: a frame factory that makes the
// program's workloads, an empty operation list, and a recording framebuffer tracker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dlr/render/frame_factory.h"
#include "dlr/render/framebuffer_tracking.h"
#include "dlr/render/workload.h"

namespace dlr_test {

// A list of framebuffer operations of its own.
class OperationListDouble : public DLR::FramebufferOperationListInterface {
public:
    bool empty() const override { return list.empty(); }
    // The zero for an empty list avoids calling front() on an empty vector, which is undefined.
    // With operations present only the first one's changeId counts, whatever follows it.
    uint64_t firstChangeId() const override { return list.empty() ? 0 : list.front().changeId; }
    void clear() override { list.clear(); }
    // Empty unless a caller appends to it.
    std::vector<DLR::FramebufferOperation> *records() override { return &list; }
    const std::vector<DLR::FramebufferOperation> *records() const override { return &list; }

    // Both records() overloads hand out the address of this member, so what a caller appends
    // through the pointer shows up at once in empty() and firstChangeId(). The pointer lives as
    // long as this object and survives clear().
    std::vector<DLR::FramebufferOperation> list;
};

// The queue's slots hold the program's own workloads.
using TestWorkload = DLR::Workload;

class WorkloadFactory : public DLR::FrameFactory {
public:
    // Each call makes a new workload and gives it away; the factory keeps no reference to it.
    std::unique_ptr<DLR::Workload> createWorkload() override { return std::make_unique<TestWorkload>(); }
};

// Records every call by name (with its main arguments) and answers from set-up values.
class FramebufferTrackerDouble : public DLR::FramebufferTracker {
public:
    void clearTMEMRange(uint32_t tmemStart, uint32_t size, uint32_t mask) override {
        calls.push_back("clearTMEMRange " + std::to_string(tmemStart) + " " + std::to_string(size) + " " +
                        std::to_string(mask));
    }
    DLR::Framebuffer *findMostRecentOverlapping(uint32_t start, uint32_t end) override {
        calls.push_back("findMostRecentOverlapping " + std::to_string(start) + " " + std::to_string(end));
        for (auto &f : framebuffers) {
            // Both ranges are half-open, so ranges that only touch do not overlap: for a
            // framebuffer from 100 to 200, a query of 200 to 300 misses and 199 to 300 hits. The
            // first hit in insertion order is returned; no timestamp is compared.
            if (start < f->addressEnd && f->addressStart < end) {
                return f.get();
            }
        }
        return nullptr;
    }
    void insertTMEMRange(uint32_t address, uint32_t tmemStart, uint32_t size, uint32_t mask, bool alsoUpperHalf,
                         bool pendingSync, std::vector<DLR::TMEMFramebufferRange *> *addedRanges) override {
        // The two flags print as 1 or 0, and the last word tells whether the caller passed a
        // vector for the added ranges.
        calls.push_back("insertTMEMRange " + std::to_string(address) + " " + std::to_string(tmemStart) + " " +
                        std::to_string(size) + " " + std::to_string(mask) + " " + std::to_string(alsoUpperHalf) +
                        " " + std::to_string(pendingSync) + (addedRanges ? " list" : " none"));
        if (addedRanges != nullptr) {
            // The caller's vector ends up with exactly one range, whatever it held before. Without
            // a vector no range is made and only the call is recorded.
            addedRanges->clear();
            ranges.push_back(std::make_unique<DLR::TMEMFramebufferRange>());
            ranges.back()->start = tmemStart;
            // The end is exclusive and is neither masked nor wrapped: a start of 256 and a size of
            // 64 give 256 to 320.
            ranges.back()->end = tmemStart + size;
            // The caller gets a raw pointer while ranges keeps ownership. Since each range is its
            // own heap object, the pointer stays valid when ranges grows.
            addedRanges->push_back(ranges.back().get());
        }
    }
    bool calculateTileCopyRegion(const DLR::Framebuffer &, uint32_t start, uint32_t end, uint32_t lineWidth,
                                 uint32_t rowCount, DLR::TileCopyRegion &region) override {
        calls.push_back("calculateTileCopyRegion " + std::to_string(start) + " " + std::to_string(end) + " " +
                        std::to_string(lineWidth) + " " + std::to_string(rowCount));
        // On failure region is left as the caller passed it. A test that wants a copy region must
        // set regionValid as well as regionAnswer.
        if (!regionValid) {
            return false;
        }
        region = regionAnswer;
        return true;
    }
    uint64_t findTileCopyId(uint32_t width, uint32_t height) override {
        calls.push_back("findTileCopyId " + std::to_string(width) + " " + std::to_string(height));
        // Ids start at 1 and are new on each call, so asking twice for the same size gives two
        // different ids.
        return ++lastTileCopyId;
    }
    DLR::FramebufferOperation makeCreateTileCopyOperation(uint64_t id, const DLR::TileCopyRegion &region) override {
        calls.push_back("makeCreateTileCopyOperation " + std::to_string(id));
        DLR::FramebufferOperation op;
        op.type = DLR::FramebufferOperation::CreateTileCopy;
        op.address = region.address;
        op.changeId = id;
        return op;
    }
    DLR::TileCopyMatch findTileCopyForTile(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineTexels, uint8_t siz,
                                           uint8_t fmt, bool checkOtherAreas, uint8_t palette) override {
        // The uint8_t arguments go through to_string as integers, so they appear as decimal
        // numbers and not as characters.
        calls.push_back("findTileCopyForTile " + std::to_string(tmemStart) + " " + std::to_string(tmemEnd) + " " +
                        std::to_string(lineTexels) + " " + std::to_string(siz) + " " + std::to_string(fmt) + " " +
                        std::to_string(checkOtherAreas) + " " + std::to_string(palette));
        return matchAnswer;
    }
    DLR::Framebuffer *getOrCreate(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) override {
        calls.push_back("getOrCreate " + std::to_string(address) + " " + std::to_string(siz) + " " +
                        std::to_string(width) + " " + std::to_string(height));
        for (auto &f : framebuffers) {
            // Reuse goes by exact start address; an address inside an existing framebuffer makes a
            // new one.
            if (f->addressStart == address) {
                f->siz = siz;
                f->width = width;
                f->height = height;
                // This comes after siz is updated, so imageRowBytes runs on the framebuffer's new
                // state. With rows of 640 bytes and a height of 240, the end lies 153600 bytes
                // past the address.
                f->addressEnd = address + f->imageRowBytes(width) * height;
                return f.get();
            }
        }
        framebuffers.push_back(std::make_unique<DLR::Framebuffer>());
        DLR::Framebuffer &f = *framebuffers.back();
        f.addressStart = address;
        f.siz = siz;
        f.width = width;
        f.height = height;
        // Set only on creation; a later call that finds this framebuffer changes its height but
        // not this value.
        f.frameMaxHeight = height;
        f.addressEnd = address + f.imageRowBytes(width) * height;
        return &f;
    }
    uint64_t nextWriteTimestamp() override {
        calls.push_back("nextWriteTimestamp");
        return ++writeTimestamp;
    }
    void markOverlappingOverwritten(const DLR::Framebuffer &, uint32_t start, uint32_t end) override {
        calls.push_back("markOverlappingOverwritten " + std::to_string(start) + " " + std::to_string(end));
    }
    void clearPendingSync() override { calls.push_back("clearPendingSync"); }
    uint64_t frameCounter() const override { return frame; }
    // Lookups here and reads of frameCounter() leave no entry in calls, so expected call lists
    // must not include them.
    DLR::Framebuffer *find(uint32_t address) override {
        for (auto &f : framebuffers) {
            if (f->addressStart == address) {
                return f.get();
            }
        }
        return nullptr;
    }
    DLR::FramebufferOperation makeReinterpretTileOperation(const DLR::ReinterpretTileParams &params) override {
        calls.push_back("makeReinterpretTileOperation " + std::to_string(params.sourceId) + " " +
                        std::to_string(params.destinationId) + " " + std::to_string(params.stepDivider) + " " +
                        std::to_string(params.sOffset) + " " + std::to_string(params.fixULS));
        DLR::FramebufferOperation op;
        op.type = DLR::FramebufferOperation::ReinterpretTile;
        // The operation carries only the destination id; the other parameters recorded can be
        // checked through the call text.
        op.changeId = params.destinationId;
        return op;
    }
    bool uploadDisplayedRAM(DLR::RenderWorker *, DLR::Framebuffer &framebuffer, DLR::FramebufferChangePoolInterface *,
                            DLR::FramebufferOperationListInterface &) override {
        calls.push_back("uploadDisplayedRAM " + std::to_string(framebuffer.addressStart));
        // The framebuffer and the operation list are not touched; the caller sees only this flag.
        return uploadWrites;
    }
    void hashTracking(const uint8_t *, uint32_t) override { calls.push_back("hashTracking"); }

    // The call names only, in order.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const std::string &c : calls) {
            // Cuts at the first space, so "findTileCopyId 32 16" becomes "findTileCopyId". For an
            // entry without arguments find returns npos and substr keeps the whole string.
            result.push_back(c.substr(0, c.find(' ')));
        }
        return result;
    }

    std::vector<std::string> calls;
    // Tests can fill this beforehand; its order decides which framebuffer a search returns when
    // several match.
    std::vector<std::unique_ptr<DLR::Framebuffer>> framebuffers;
    std::vector<std::unique_ptr<DLR::TMEMFramebufferRange>> ranges;
    bool regionValid = false;
    DLR::TileCopyRegion regionAnswer;
    DLR::TileCopyMatch matchAnswer;
    uint64_t lastTileCopyId = 0;
    uint64_t writeTimestamp = 0;
    uint64_t frame = 1;
    bool uploadWrites = true;
};

} // namespace dlr_test
