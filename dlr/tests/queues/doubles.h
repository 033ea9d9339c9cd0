// Doubles of the render floor's objects with exactly the calls the workload and present queues
// make, recording what they are asked; one frame factory hands them out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dlr/render/frame_factory.h"
#include "dlr/render/framebuffer_tracking.h"
#include "dlr/render/present_queue.h"
#include "dlr/render/queue_resources.h"
#include "dlr/render/workload.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/render_worker.h"
#include "dlr/shaders/shader_descriptor_sets.h"
#include "support/render/frame_doubles.h"

namespace dlr_test {

// What the doubles were asked, in order, from any thread.
class EventLog {
public:
    // The queues' threads and the test share this list, so each access takes the lock.
    void add(const std::string &event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    // Empties the log: the next take() holds only later events. The result is built before the
    // lock is released, so no event is lost between the two.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(events);
    }
    // Copies and leaves the log as it was, for looking at events while the queues still run.
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    // Index of the first event equal to `event` at or after `from`; -1 when none.
    static int find(const std::vector<std::string> &events, const std::string &event, size_t from = 0) {
        // Works on a list already taken, so it needs no lock. To check order, pass the index of
        // one event plus 1 as the start for the next. A start past the end gives -1.
        for (size_t i = from; i < events.size(); i++) {
            if (events[i] == event) {
                return int(i);
            }
        }
        return -1;
    }

private:
    std::mutex mutex;
    std::vector<std::string> events;
};

// A workload whose queue-facing answers come from its own fields; its draw record stays empty.
class WorkloadDouble : public DLR::Workload {
public:
    // Clears the identity and repeat fields only. The rate, the pairs and the skipped count
    // survive, so what a test set up stays when the workload is used again.
    void reset() override {
        workloadId = 0;
        present = 0;
        repeat = false;
        weight = 0.0f;
    }
    uint64_t id() const override { return workloadId; }
    uint64_t presentId() const override { return present; }
    bool isRepeat() const override { return repeat; }
    float repeatWeight() const override { return weight; }
    uint32_t frameRate() const override { return rate; }
    uint32_t outputWidth() const override { return 320; }
    uint32_t outputHeight() const override { return 240; }
    int32_t pairLimit() const override { return -1; }
    int32_t drawCallLimit() const override { return -1; }
    float frameScale() const override { return 1.0f; }
    uint32_t drawCallCount() const override { return 0; }
    uint32_t framebufferPairCount() const override { return uint32_t(pairs.size()); }
    // The index is not checked and must be below framebufferPairCount(). The caller gets a copy,
    // so changing it does not alter the workload.
    DLR::FramebufferPairInfo framebufferPair(uint32_t index) const override { return pairs[index]; }
    // One list serves each pair and both sides, so operations a test adds show up for all of them.
    // The reference is valid as long as the workload is.
    const DLR::FramebufferOperationListInterface &pairOperations(uint32_t, DLR::OperationSide) const override {
        return operations;
    }
    // Shared by all pairs as well, whatever the index.
    const std::vector<uint32_t> &pairDiscards(uint32_t) const override { return discards; }
    bool hasTextureTiles() const override { return false; }
    void markSkipped() override { skipped++; }
    void clearVertexMarkers() override {}
    void clearInterpolatedVertexMarkers() override {}
    const DLR::RDRAMSnapshotStore &rdramSnapshotStore() const override { return snapshots; }

    uint64_t workloadId = 0;
    uint64_t present = 0;
    bool repeat = false;
    float weight = 0.0f;
    uint32_t rate = 30;
    std::vector<DLR::FramebufferPairInfo> pairs;
    // Atomic, so a test may poll it while a queue thread marks workloads. reset() does not set it
    // back to zero.
    std::atomic<int> skipped{0};
    OperationListDouble operations;
    std::vector<uint32_t> discards;
    DLR::RDRAMSnapshotStore snapshots;
};

// A matcher that counts the queue's calls; its records stay empty.
class FrameMatcherDouble : public DLR::FrameMatcher {
public:
    explicit FrameMatcherDouble(int number) : number(number) {}
    // Keeps a copy of the indices and ignores the workload pointers. Only the counter is atomic;
    // the index list has no lock, so it must not be read while a queue may be setting it.
    void setWorkloads(const std::vector<uint32_t> &newIndices, DLR::Workload *const *) override {
        indices = newIndices;
        setCount++;
    }
    const std::vector<uint32_t> &workloadIndices() const override { return indices; }
    // Compares nothing and answers with a default report. The count is the only trace a call
    // leaves.
    Report match(const DLR::FrameMatcher &, DLR::RenderWorker *, DLR::WorkloadQueue *,
                 DLR::BufferUploaderInterface *) override {
        matchCount++;
        return Report();
    }
    bool transformInterpolation() const override { return false; }
    bool hasRectanglesToAdjust() const override { return false; }

    // The factory passes the number of matchers made so far, so the first is 0 and the number is
    // also the position in its list.
    const int number;
    std::vector<uint32_t> indices;
    std::atomic<int> setCount{0};
    std::atomic<int> matchCount{0};
};

// One rendered display frame as the vertex processor sees it.
struct FrameRecord {
    uint64_t workloadId = 0;
    // The two weights given to VertexProcessorDouble::update, in the order of its parameters.
    float w0 = 0.0f;
    float w1 = 0.0f;
};

// Holds references to the factory's log, hook and frame list, so the frames of all its processors
// gather in one place. The factory must outlive each processor.
class VertexProcessorDouble : public DLR::VertexProcessorInterface {
public:
    VertexProcessorDouble(EventLog &log, std::function<void(const FrameRecord &)> &hook,
                          std::vector<FrameRecord> &frames, std::mutex &framesMutex)
        : log(log), hook(hook), frames(frames), framesMutex(framesMutex) {}
    // The order is log, then frame list, then hook. A hook therefore finds its own frame already
    // recorded in both.
    void update(DLR::RenderWorker *, DLR::Workload &workload, float firstWeight, float secondWeight) override {
        const FrameRecord record{workload.id(), firstWeight, secondWeight};
        log.add("frame " + std::to_string(record.workloadId));
        {
            // Held for the push only and released before the hook runs. A hook that calls
            // framesTaken() would otherwise lock the same mutex twice, and one that waits would
            // block the test's own reads.
            std::lock_guard<std::mutex> lock(framesMutex);
            frames.push_back(record);
        }
        // Calling an empty std::function throws, so a test without a hook skips this. The hook
        // runs on the calling thread, which lets a test hold a queue in the middle of a frame by
        // waiting on a Gate here.
        if (hook) {
            hook(record);
        }
    }
    // Records no passes.
    void record(rhi::RenderCommandList *, const DLR::ShaderLibrary &, DLR::Workload *) override {}

    EventLog &log;
    std::function<void(const FrameRecord &)> &hook;
    std::vector<FrameRecord> &frames;
    std::mutex &framesMutex;
};

// Turns the renderer's calls into log events so that a test can check their order. No commands are
// recorded and no GPU object is made.
class FramebufferRendererDouble : public DLR::FramebufferRendererInterface {
public:
    explicit FramebufferRendererDouble(EventLog &log) : log(log) {}
    void updateTextureCache(DLR::TextureSlotsInterface *) override {}
    void resetFramebuffers(bool, float, const DLR::Multisampling &) override { log.add("resetFramebuffers"); }
    // The pair index goes into the log as text, while the framebuffer pointer goes into a list of
    // its own for comparison by identity. The log has its own lock, so drawsMutex covers only that
    // list.
    void addFramebuffer(const FramebufferDraw &draw) override {
        log.add("addFramebuffer " + std::to_string(draw.pairIndex));
        std::lock_guard<std::mutex> lock(drawsMutex);
        depthReadFramebuffers.push_back(draw.framebufferDepthRead);
    }
    void setupTextures(DLR::RenderWorker *, DLR::Workload &, DLR::BufferUploaderInterface *) override {
        log.add("setupTextures");
    }
    void endFramebuffers(DLR::RenderWorker *) override { log.add("endFramebuffers"); }
    void recordSetup(DLR::RenderWorker *, const std::vector<DLR::BufferUploaderInterface *> &,
                     DLR::VertexProcessorInterface *, DLR::VertexProcessorInterface *) override {
        log.add("recordSetup");
    }
    // The index is part of the event, so "recordFramebuffer 0" and "recordFramebuffer 1" can be
    // looked up apart.
    void recordFramebuffer(DLR::RenderWorker *, uint32_t index) override {
        log.add("recordFramebuffer " + std::to_string(index));
    }
    void waitForUploaders() override { log.add("waitForUploaders"); }
    void advanceFrameCounter() override { log.add("advanceFrameCounter"); }
    void destroyDummyTargets() override { log.add("destroyDummyTargets"); }

    EventLog &log;
    // The read-only-depth framebuffer of every added pair.
    std::mutex drawsMutex;
    // One entry per addFramebuffer call in call order, null pointers included. Lock drawsMutex to
    // read it while a queue may still add.
    std::vector<const rhi::RenderFramebuffer *> depthReadFramebuffers;
};

class RenderFramebufferManagerDouble : public DLR::RenderFramebufferManagerInterface {
public:
    explicit RenderFramebufferManagerDouble(EventLog &log) : log(log) {}
    rhi::RenderFramebuffer *get(const DLR::RenderFramebufferKey &, DLR::RenderTargetInterface *,
                                DLR::RenderTargetInterface *) override {
        return nullptr;
    }
    // A stand-in address per depth target.
    rhi::RenderFramebuffer *getReadOnlyDepth(const DLR::RenderFramebufferKey &, DLR::RenderTargetInterface *,
                                             DLR::RenderTargetInterface *depthTarget) override {
        // The result is good only for comparison: equal depth targets give equal pointers, and
        // null gives null. There is no framebuffer behind it, so it must not be dereferenced.
        return reinterpret_cast<rhi::RenderFramebuffer *>(depthTarget);
    }
    void removeTarget(DLR::RenderTargetInterface *) override {}
    void destroyAll() override { log.add("framebufferCache.destroyAll"); }

    EventLog &log;
};

// A render target; with a device it holds a real colour texture of its size, which other
// targets' passes read through sets of its own.
class RenderTargetDouble : public DLR::RenderTargetInterface {
public:
    // The device may be null. The target then keeps track of its size but has no texture.
    explicit RenderTargetDouble(rhi::RenderDevice *device) : device(device) {}
    // Grows only, and returns true when it did. From 320x240, a request for 200x300 gives 320x300
    // and true; a following request for 100x100 changes nothing and gives false.
    bool resize(DLR::RenderWorker *, uint32_t newWidth, uint32_t newHeight) override {
        if ((newWidth <= width) && (newHeight <= height)) {
            return false;
        }
        // Each side keeps its larger value, so a request that is taller but narrower does not cut
        // the width.
        width = std::max(width, newWidth);
        height = std::max(height, newHeight);
        // With no device the texture stays null, and sourceSet() answers null in turn.
        if (device != nullptr) {
            format = rhi::RenderFormat::R8G8B8A8_UNORM;
            texture = device->createTexture(rhi::RenderTextureDesc::ColorTarget(width, height, format));
        }
        return true;
    }
    // Depth takes the same path as colour, so it also only grows. Whether it grew is not reported.
    void setupDepth(DLR::RenderWorker *worker, uint32_t newWidth, uint32_t newHeight) override {
        resize(worker, newWidth, newHeight);
    }
    bool isEmpty() const override { return (width == 0) || (height == 0); }
    void convertFromTarget(DLR::RenderWorker *, DLR::RenderTargetInterface *, int32_t, int32_t, int32_t, int32_t,
                           DLR::ShaderLibrary *) override {}
    void copyFromTarget(DLR::RenderWorker *, DLR::RenderTargetInterface *, DLR::ShaderLibrary *) override {}
    void copyFromChanges(DLR::RenderWorker *, DLR::FramebufferChange *, uint32_t, uint32_t, uint32_t,
                         DLR::ShaderLibrary *) override {}
    void clearColor(DLR::RenderWorker *) override {}
    void clearDepth(DLR::RenderWorker *) override {}
    void resolveTarget(DLR::RenderWorker *, DLR::ShaderLibrary *) override {}
    void downsampleTarget(DLR::RenderWorker *, DLR::ShaderLibrary *) override {}
    // With one sample and no downsampling there is nothing to tell apart, so all three getters
    // give the same texture, or null if there is none.
    rhi::RenderTexture *getTexture() override { return texture.get(); }
    rhi::RenderTexture *getResolvedTexture() override { return texture.get(); }
    rhi::RenderTexture *getDownsampledTexture() override { return texture.get(); }
    uint32_t sampleCount() const override { return 1; }
    // Each use has a set of its own type, made on the first request and kept for later ones. The
    // target owns both sets, so the caller must not free the pointer or hold it longer than the
    // target.
    rhi::RenderDescriptorSet *sourceSet(DLR::RenderWorker *, SourceUse use) override {
        if (texture == nullptr) {
            return nullptr;
        }
        if (use == SourceUse::Readback) {
            if (readbackSet == nullptr) {
                readbackSet = std::make_unique<DLR::FbWriteTextureDescriptorSet>(device);
                readbackSet->descriptorSet->setTexture(readbackSet->gInput, texture.get(),
                                                       rhi::RenderTextureLayout::SHADER_READ);
            }
            return readbackSet->descriptorSet.get();
        }
        // Any use other than readback ends up here and shares the copy set.
        if (copySet == nullptr) {
            copySet = std::make_unique<DLR::TextureCopyDescriptorSet>(device);
            copySet->descriptorSet->setTexture(copySet->gInput, texture.get(), rhi::RenderTextureLayout::SHADER_READ);
        }
        return copySet->descriptorSet.get();
    }

    rhi::RenderDevice *device = nullptr;
    // Declared before the sets, so it is destroyed after them: a set never outlives the texture it
    // refers to when the target goes away.
    std::unique_ptr<rhi::RenderTexture> texture;
    std::unique_ptr<DLR::TextureCopyDescriptorSet> copySet;
    std::unique_ptr<DLR::FbWriteTextureDescriptorSet> readbackSet;
};

// Packs the fields into one map key: address from bit 32, width from bit 16, siz from bit 4, usage
// below. Address 0x100, width 320, siz 2 and usage 1 give 0x0000010001400021. The fields stay
// apart as long as usage is below 16 and width below 65536.
inline uint64_t keyOf(const DLR::RenderTargetKey &key) {
    return (uint64_t(key.address) << 32) ^ (uint64_t(key.width) << 16) ^ (uint64_t(key.siz) << 4) ^ key.usage;
}

class RenderTargetManagerDouble : public DLR::RenderTargetManagerInterface {
public:
    // `device` is read at each creation: the application's device exists only after set-up.
    RenderTargetManagerDouble(EventLog &log, rhi::RenderDevice *const &device) : log(log), device(device) {}
    // An override wins unless the caller asks to ignore it. Otherwise the manager's own target is
    // returned, made on first use, so the same key gives the same pointer until destroyAll().
    DLR::RenderTargetInterface *get(const DLR::RenderTargetKey &key, bool ignoreOverrides) override {
        if (!ignoreOverrides) {
            auto found = overrides.find(keyOf(key));
            if (found != overrides.end()) {
                return found->second;
            }
        }
        // operator[] adds an empty slot for a new key, and the reference lets the code below fill
        // it in place without a second lookup.
        std::unique_ptr<DLR::RenderTargetInterface> &target = targets[keyOf(key)];
        if (target == nullptr) {
            target = std::make_unique<RenderTargetDouble>(device);
            target->address = key.address;
            target->usage = key.usage;
        }
        return target.get();
    }
    // The target is not owned and must stay alive while the override is set. Setting the same key
    // again replaces it.
    void setOverride(const DLR::RenderTargetKey &key, DLR::RenderTargetInterface *target) override {
        overrides[keyOf(key)] = target;
    }
    void removeOverride(const DLR::RenderTargetKey &key) override { overrides.erase(keyOf(key)); }
    // Frees the manager's own targets, so pointers from get() end here. Overrides are left in
    // place, since their targets belong to others.
    void destroyAll() override {
        log.add("renderTargets.destroyAll");
        targets.clear();
    }
    // Only stored for the getter; targets that already exist are not remade.
    void setMultisampling(const DLR::Multisampling &value) override { ms = value; }
    void setUsesHDR(bool value) override { hdr = value; }
    const DLR::Multisampling &multisampling() const override { return ms; }
    bool usesHDR() const override { return hdr; }

    EventLog &log;
    // A reference to the pointer, not a copy of it, so a device assigned later is seen by the next
    // get(). The variable it refers to must outlive the manager.
    rhi::RenderDevice *const &device;
    std::map<uint64_t, std::unique_ptr<DLR::RenderTargetInterface>> targets;
    std::map<uint64_t, DLR::RenderTargetInterface *> overrides;
    DLR::Multisampling ms;
    bool hdr = false;
};

class FramebufferDouble : public DLR::FramebufferInterface {
public:
    // Makes no change from the snapshot, whatever the arguments, so callers get null.
    DLR::FramebufferChange *copyRAMFromSnapshot(DLR::RenderWorker *, const DLR::WorkloadInterface &,
                                                DLR::FramebufferChangePoolInterface *, int32_t, uint8_t, uint32_t,
                                                uint32_t, uint32_t) override {
        return nullptr;
    }
    DLR::FramebufferChange *copyRAMImageToChange(DLR::RenderWorker *, DLR::FramebufferChangePoolInterface *,
                                                 const uint8_t *, uint32_t) override {
        return nullptr;
    }
    void resetUploader() override {}
    void download(DLR::RenderWorker *, DLR::RenderTargetInterface *, uint8_t, uint32_t) override {}
    // Downloads nothing, so keeps no dither counts.
    void takeDitherCounts(const std::array<int32_t, 4> &) override {}
    void copyNativeToRAM(uint8_t *, uint32_t, uint32_t) override {}
    // The one call here that alters state: the fields are overwritten as given, so unlike
    // getOrCreate() in the manager it can also lower the height.
    void setImage(uint32_t address, uint32_t newWidth, uint32_t newHeight, uint8_t newSiz) override {
        addressStart = address;
        width = newWidth;
        height = newHeight;
        siz = newSiz;
    }
};

class FramebufferManagerDouble : public DLR::FramebufferManagerInterface {
public:
    explicit FramebufferManagerDouble(EventLog &log) : log(log) {}
    // A pure lookup: an unknown address gives null and adds no entry, unlike getOrCreate().
    DLR::FramebufferInterface *find(uint32_t address) override {
        auto found = framebuffers.find(address);
        return (found != framebuffers.end()) ? found->second.get() : nullptr;
    }
    // The address alone picks the framebuffer. Its siz and width come from the call that created
    // it, and later values for them are ignored.
    DLR::FramebufferInterface *getOrCreate(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) override {
        std::unique_ptr<DLR::FramebufferInterface> &framebuffer = framebuffers[address];
        if (framebuffer == nullptr) {
            framebuffer = std::make_unique<FramebufferDouble>();
            framebuffer->addressStart = address;
            framebuffer->siz = siz;
            framebuffer->width = width;
        }
        // Runs for new and old framebuffers alike, and the height never shrinks: 240, then 200,
        // stays 240; a later 300 raises it to 300.
        framebuffer->height = std::max(framebuffer->height, height);
        return framebuffer.get();
    }
    void resetTracking() override {}
    void setupOperations(DLR::RenderWorker *, const DLR::FramebufferOperationListInterface &, DLR::float2,
                         DLR::RenderTargetManagerInterface *,
                         std::unordered_set<DLR::RenderTargetInterface *> &) override {}
    void performOperations(DLR::RenderWorker *, const DLR::WorkloadInterface *, DLR::FramebufferChangePoolInterface *,
                           const DLR::FramebufferOperationListInterface &, DLR::RenderTargetManagerInterface *,
                           DLR::TextureSlotsInterface *, DLR::float2, uint32_t) override {}
    void setupAndPerformOperations(DLR::RenderWorker *, DLR::FramebufferChangePoolInterface *,
                                   const DLR::FramebufferOperationListInterface &, DLR::ShaderLibrary *,
                                   DLR::RenderTargetManagerInterface *, DLR::float2) override {}
    // Erasing an address that is not in the map does nothing, so the list may hold unknown or
    // repeated ones. Pointers to the erased framebuffers end here.
    void eraseFramebuffers(const std::vector<uint32_t> &addresses) override {
        for (uint32_t address : addresses) {
            framebuffers.erase(address);
        }
    }
    void resetReinterpretDescriptorSets() override {}
    // Increments first, so the first value is 1 and each is larger than the last. Discarding
    // framebuffers does not restart it.
    uint64_t nextWriteTimestamp() override { return ++timestamp; }
    // The event is logged before the framebuffers are freed. Pointers from find() and
    // getOrCreate() are no longer valid afterwards.
    void discardFramebuffers() override {
        log.add("framebuffers.discard");
        framebuffers.clear();
    }

    EventLog &log;
    std::map<uint32_t, std::unique_ptr<DLR::FramebufferInterface>> framebuffers;
    uint64_t timestamp = 0;
};

// Writes the address as a decimal number. It differs between runs, so a test should build the
// expected text with this function instead of spelling it out.
inline std::string textureName(const rhi::RenderTexture *texture) {
    return std::to_string(reinterpret_cast<uintptr_t>(texture));
}

class VIRendererDouble : public DLR::VIRendererInterface {
public:
    explicit VIRendererDouble(EventLog &log) : log(log) {}
    void render(const RenderParams &params) override {
        // Gives "vi", the origin and the texture's address, separated by spaces, so one event
        // tells both what was shown and from which texture. params.vi is read directly and must
        // not be null.
        log.add("vi " + std::to_string(params.vi->origin) + " " + textureName(params.texture));
    }
    EventLog &log;
};
// Uploads are dropped and wait() returns at once, so a queue thread never blocks on it.
class BufferUploaderDouble : public DLR::BufferUploaderInterface {
public:
    void submit(rhi::RenderDevice *, const std::vector<DLR::BufferUpload> &) override {}
    void wait() override {}
    void recordBeforeBarriers(rhi::RenderCommandList *) override {}
    void recordCopies(rhi::RenderCommandList *) override {}
    void recordAfterBarriers(rhi::RenderCommandList *) override {}
};

// Every double of the render floor's objects, made by a factory of type `Factory` (the frame
// factory, or one that extends it). Render targets get real textures on `device` when it is set;
// the change pools are the factory's own.
template <class Factory = DLR::FrameFactory>
class QueueDoublesOf : public Factory {
public:
    std::unique_ptr<DLR::BufferUploaderInterface> createBufferUploader(rhi::RenderDevice *) override {
        return std::make_unique<BufferUploaderDouble>();
    }
    std::unique_ptr<DLR::Workload> createWorkload() override { return std::make_unique<WorkloadDouble>(); }
    std::unique_ptr<DLR::FrameMatcher> createFrameMatcher() override {
        // The number is taken before the push, so it equals the index the matcher gets in the
        // list.
        auto created = std::make_unique<FrameMatcherDouble>(int(matchers.size()));
        // A bare pointer for the test to look at; the caller owns the matcher. It is valid only
        // while the owner keeps the object, and the same holds for the other pointers the factory
        // stores.
        matchers.push_back(created.get());
        return created;
    }
    std::unique_ptr<DLR::VertexProcessorInterface> createVertexProcessor(rhi::RenderDevice *) override {
        // Passes the factory's own members by reference, so processors made for different queues
        // report to the same log, frame list and hook.
        return std::make_unique<VertexProcessorDouble>(log, frameHook, frames, framesMutex);
    }
    std::unique_ptr<DLR::FramebufferRendererInterface> createFramebufferRenderer(DLR::RenderWorker *, uint32_t,
                                                                                 DLR::ShaderLibrary *) override {
        auto created = std::make_unique<FramebufferRendererDouble>(log);
        // Kept in creation order, so a test can reach each renderer's depth-read list by index.
        framebufferRenderers.push_back(created.get());
        return created;
    }
    std::unique_ptr<DLR::RenderFramebufferManagerInterface> createRenderFramebufferManager(rhi::RenderDevice *) override {
        return std::make_unique<RenderFramebufferManagerDouble>(log);
    }
    // The event names only the usage, not the address. The multisampling and the last flag are
    // ignored, because the double has a single sample.
    std::unique_ptr<DLR::RenderTargetInterface> createRenderTarget(uint32_t address, uint32_t usage,
                                                                   const DLR::Multisampling &, bool) override {
        // The device is read now and copied into the target. Setting it later does not give this
        // target a texture.
        auto created = std::make_unique<RenderTargetDouble>(device);
        created->address = address;
        created->usage = usage;
        log.add("createRenderTarget " + std::to_string(usage));
        return created;
    }
    std::unique_ptr<DLR::FramebufferManagerInterface> createFramebufferManager() override {
        auto created = std::make_unique<FramebufferManagerDouble>(log);
        // Holds only the latest manager made; creating another one replaces the pointer.
        framebufferManager = created.get();
        return created;
    }
    std::unique_ptr<DLR::RenderTargetManagerInterface> createRenderTargetManager() override {
        // Hands over the device member itself by reference, so the manager can be made before the
        // device is set.
        auto created = std::make_unique<RenderTargetManagerDouble>(log, device);
        renderTargetManager = created.get();
        return created;
    }
    std::unique_ptr<DLR::FramebufferInterface> createFramebuffer() override {
        return std::make_unique<FramebufferDouble>();
    }
    std::unique_ptr<DLR::FramebufferOperationListInterface> createFramebufferOperationList() override {
        return std::make_unique<OperationListDouble>();
    }
    std::unique_ptr<DLR::VIRendererInterface> createVIRenderer() override {
        return std::make_unique<VIRendererDouble>(log);
    }

    // Moves the list out under the lock, so each frame is returned once and a second call gives
    // only frames rendered since.
    std::vector<FrameRecord> framesTaken() {
        std::lock_guard<std::mutex> lock(framesMutex);
        return std::move(frames);
    }

    EventLog log;
    // Null by default, which makes targets without textures. A test that needs real ones sets it
    // before the first target is created.
    rhi::RenderDevice *device = nullptr;
    // Read by processors without a lock, so it has to be set before the queue threads start and
    // left alone while they run.
    std::function<void(const FrameRecord &)> frameHook;
    std::mutex framesMutex;
    std::vector<FrameRecord> frames;
    std::vector<FrameMatcherDouble *> matchers;
    FramebufferManagerDouble *framebufferManager = nullptr;
    std::vector<FramebufferRendererDouble *> framebufferRenderers;
    RenderTargetManagerDouble *renderTargetManager = nullptr;
};
using QueueDoubles = QueueDoublesOf<>;

// A one-shot gate a test opens from another thread.
class Gate {
public:
    // Once opened the gate stays open, and opening it again has no further effect.
    void open() {
        {
            // The flag changes under the mutex so that a thread in pass() cannot check it, find it
            // false and then miss the notification before it sleeps.
            std::lock_guard<std::mutex> lock(mutex);
            opened = true;
        }
        // Wakes all waiting threads, since more than one may stand at the gate. It comes after the
        // unlock, so they need not wait for this thread to let go of the mutex.
        condition.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is checked before sleeping and after each wake-up. A thread that arrives
        // after open() goes straight through, and a spurious wake-up puts it back to sleep. There
        // is no timeout, so a gate that is never opened holds the thread for good.
        condition.wait(lock, [&] { return opened; });
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    // Nothing sets this back to false, so a test that needs to stop a thread twice needs two
    // gates.
    bool opened = false;
};

} // namespace dlr_test
