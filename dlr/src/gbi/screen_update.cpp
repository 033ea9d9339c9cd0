// Screen updates: at every retrace the State decides whether something new is to be shown (the
// VI registers changed, the CPU wrote the displayed framebuffer, or the displayed image's bytes
// changed) and fills the next present entry; while the debugger holds the game the last frame
// is handed again. And the rebuild of the render targets when the antialiasing setting changes.
#include <algorithm>
#include <bit>
#include <mutex>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "dlr/gbi/state.h"
#include "dlr/render/frame_factory.h"
#include "dlr/render/framebuffer_tracking.h"
#include "dlr/render/present_queue.h"
#include "dlr/render/queue_resources.h"
#include "dlr/render/workload.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/render_worker.h"
#include "dlr/services/renderer_configurations.h"
#include "dlr/services/user_configuration.h"

namespace DLR {

namespace {

// The RDRAM range [address, address + bytes) when it lies inside RDRAM.
bool rangeInside(uint64_t address, uint64_t bytes, uint32_t rdramSize) {
    // The subtraction is made only once address is known not to exceed rdramSize, so it cannot
    // wrap, and address + bytes is never formed. With rdramSize 0x800000 and address 0x7FFFF0,
    // 0x10 bytes remain, so a request for 0x20 is refused. A range of zero bytes passes even at
    // the very end.
    return address <= rdramSize && bytes <= uint64_t(rdramSize) - address;
}

} // namespace

// Called in two ways: with fromFullSync set, a present is queued without any change being found,
// and the VI history is left alone; without it, the call counts as one retrace and presents only
// on a change or when presentUnchanged is set.
void State::updateScreen(const VI &vi, bool fromFullSync) {
    PresentQueue *presentQueue = setupRecord.presentQueue;
    WorkloadQueue *workloadQueue = setupRecord.workloadQueue;
    const UserConfiguration *user = setupRecord.userConfig;
    const EnhancementConfiguration *enhancement = setupRecord.enhancementConfig;

    // 1. The debugger holds the game: the last frame is handed again.
    if (!fromFullSync && debugger.paused) {
        if (user != nullptr && user->developerMode) {
            inspect();
        }
        if (workloadQueue != nullptr && presentQueue != nullptr) {
            // Both queues must have gone through everything handed to them before their last
            // entries are rewritten in place below, since those entries are reused rather than
            // replaced by new ones.
            workloadQueue->waitForWorkloadId(workloadCounter);
            presentQueue->waitForPresentId(presentCounter);
            workloadQueue->ring.synchronize();
            presentQueue->ring.synchronize();
            // The raised counter goes into the old workload and, further down, into the present
            // entry's workloadId, so the repeated present still names the workload it belongs to.
            workloadCounter++;
            if (Workload *last = workloadQueue->workloads[workloadQueue->lastWorkloadIndex()].get()) {
                last->workloadCounter = workloadCounter;
                last->presentCounter = presentCounter;
                copyDebuggerInto(*last);
                last->repeat = true;
            }
            PresentEntry &entry = presentQueue->entries[presentQueue->lastPresentIndex()];
            presentCounter++;
            entry.presentId = presentCounter;
            entry.workloadId = workloadCounter;
            entry.repeat = true;
            entry.limitImageAddress = debugger.viewAddress;
            entry.limitImageValid = debugger.viewFramebuffer >= 0;
            workloadQueue->repeatWorkload();
            presentQueue->repeatPresent();
        }
        // The flag is read a second time: if it was cleared since the first test, this retrace
        // goes on along the normal path instead of being dropped.
        if (debugger.paused) {
            return;
        }
    }
    if (presentQueue == nullptr) {
        lastVI = vi;
        return;
    }

    // 2, 3.
    PresentEntry &entry = presentQueue->entries[presentQueue->ring.writeIndex()];
    // Ring entries are reused, so the image and operations left from an earlier present are
    // emptied first. The operation list itself is kept, and is created further down only when an
    // upload first needs it.
    entry.ramImage.clear();
    if (entry.operations != nullptr) {
        entry.operations->clear();
    }
    const bool presentEarly =
        !presentQueue->skipPresentEarly.load() && enhancement != nullptr &&
        enhancement->presentationMode == uint32_t(EnhancementConfiguration::Presentation::PresentEarly);

    // 4.
    const uint32_t address = vi.fbAddress();
    const VI::Rectangle view = vi.viewRectangle();
    // A negative extent becomes 0 before the cast; without the clamp, -1 would turn into
    // 4294967295 and spoil the byte count below.
    const uint32_t width = uint32_t(std::max(view.width, 0));
    const uint32_t height = uint32_t(std::max(view.height, 0));
    const uint8_t siz = vi.fbSiz();
    const bool visible = vi.visible();

    // 5. VI bookkeeping.
    bool viChanged = false;
    if (!fromFullSync) {
        // The comparison must come before lastVI is overwritten in the next statement, or no
        // change would ever be seen.
        viChanged = !(vi == lastVI);
        lastVI = vi;
        if (visible && viChanged) {
            viChangeTimer.log();
            viHistory.pushVI(vi, width);
            // The interval counts this retrace as well: after two unchanged retraces the counter
            // is 2 and an interval of 3 is pushed.
            viHistory.pushFrameInterval(unchangedScreenCount + 1);
            unchangedScreenCount = 0;
        } else if (visible) {
            unchangedScreenCount++;
        }
        // In this mode a retrace only keeps the VI history up to date, and presents come from the
        // full sync calls. The return stands before the timer is started, so start and end stay
        // paired.
        if (presentEarly && !presentUnchanged) {
            return;
        }
    }

    // 6, 7.
    updateScreenTimer.start();
    bool ramChanged = false;
    bool screenChanged = false;
    if (visible) {
        Framebuffer *framebuffer = framebufferTracker != nullptr ? framebufferTracker->find(address) : nullptr;
        // The tracked framebuffer must have the width and siz the VI shows; otherwise its record
        // describes a different picture at the same address. The range test protects the hash,
        // which reads writtenBytes straight from RDRAM.
        if (framebuffer != nullptr && framebuffer->width == width && framebuffer->siz == siz &&
            rangeInside(framebuffer->addressStart, framebuffer->writtenBytes, rdramSize)) {
            const uint64_t hash = XXH3_64bits(RDRAM + framebuffer->addressStart, framebuffer->writtenBytes);
            if (hash != framebuffer->ramHash && entry.operations == nullptr) {
                entry.operations = factory.createFramebufferOperationList();
            }
            // Tested again because the list may have been created just above; without a list
            // nothing is uploaded and ramHash keeps its old value.
            if (hash != framebuffer->ramHash && entry.operations != nullptr) {
                RenderWorker *worker = setupRecord.framebufferGraphicsWorker;
                bool written = false;
                if (worker != nullptr) {
                    RenderWorkerExecution execution(worker);
                    // The lock covers the upload because it fills the entry's operations and draws
                    // on the present queue's change pool. It is released before the worker
                    // execution ends, as locals are destroyed in reverse order.
                    std::lock_guard<std::mutex> lock(presentQueue->operationsMutex);
                    written = framebufferTracker->uploadDisplayedRAM(worker, *framebuffer,
                                                                     presentQueue->operationsChangePool.get(),
                                                                     *entry.operations);
                } else {
                    written = framebufferTracker->uploadDisplayedRAM(nullptr, *framebuffer,
                                                                     presentQueue->operationsChangePool.get(),
                                                                     *entry.operations);
                }
                if (written) {
                    // The new hash is stored only after a successful upload. After a failed one
                    // the hashes still differ, so the next call that gets here tries again.
                    framebuffer->ramHash = hash;
                    ramChanged = true;
                } else {
                    entry.operations->clear();
                }
            }
        }
        // The image's size comes from the VI registers: only a range inside RDRAM is copied.
        const uint64_t bytes = siz >= 2 ? (uint64_t(width) * height) << (siz - 1) : 0;
        if (siz >= 2 && rangeInside(address, bytes, rdramSize)) {
            entry.ramImage.assign(RDRAM + address, RDRAM + address + bytes);
            // The hash is taken from the copy, not from RDRAM, so it describes exactly the bytes
            // the entry carries even if memory is written meanwhile.
            const uint64_t hash = XXH3_64bits(entry.ramImage.data(), entry.ramImage.size());
            screenChanged = hash != lastScreenHash;
            lastScreenHash = hash;
        }
    }

    // 8.
    const bool forced = !fromFullSync && presentUnchanged;
    // When no condition holds, the entry is not handed on and the counters stay as they are.
    if (viChanged || ramChanged || fromFullSync || screenChanged || forced) {
        entry.vi = vi;
        presentCounter++;
        entry.presentId = presentCounter;
        entry.workloadId = workloadCounter;
        entry.repeat = false;
        entry.limitImageAddress = debugger.viewAddress;
        entry.limitImageValid = debugger.viewFramebuffer >= 0;
        // The entry has to be complete before this call, which passes it on to the queue.
        presentQueue->advanceToNextPresent();
        if (!viChanged && !ramChanged && !fromFullSync && screenChanged) {
            // No +1 here, unlike the VI change case: step 5 has already counted this retrace. If
            // the picture changes on the third retrace, the counter is 3 and 3 is pushed.
            viHistory.pushFrameInterval(unchangedScreenCount);
            unchangedScreenCount = 0;
        }
    }

    // 9.
    updateScreenTimer.end();
}

// Framebuffers are dropped before the render targets, and the new setting is given to the target
// manager only once its old targets are gone. Without user settings the count is 1; without a
// device the default Multisampling is used.
void State::updateMultisampling() {
    const UserConfiguration *user = setupRecord.userConfig;
    const uint32_t samples = user != nullptr ? user->msaaSampleCount() : 1;
    Multisampling multisampling;
    if (setupRecord.device != nullptr) {
        multisampling = Multisampling(samples, setupRecord.device->getCapabilities().sampleLocations);
    }
    SharedQueueResources *shared = setupRecord.sharedQueueResources;
    if (renderFramebufferManager != nullptr) {
        renderFramebufferManager->destroyAll();
    }
    if (shared != nullptr && shared->renderTargetManager != nullptr) {
        // Targets are destroyed and the setting replaced under one hold of the render lock, so
        // another holder cannot come in between the two steps.
        std::lock_guard<std::mutex> renderLock(shared->renderMutex);
        shared->renderTargetManager->destroyAll();
        shared->renderTargetManager->setMultisampling(multisampling);
    }
    dummyDepthTarget.reset();
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->destroyDummyTargets();
    }
    // Only 1, 2, 4 and 8 pass, giving shifts 0 to 3; for 4 samples the shift is 2. Any other count
    // leaves the previous shift in place.
    if (samples != 0 && (samples & (samples - 1)) == 0 && samples <= 8) {
        sampleCountShift = uint32_t(std::countr_zero(samples));
    }
}

} // namespace DLR
