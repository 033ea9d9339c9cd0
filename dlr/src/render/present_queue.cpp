/*
 * Runs the present thread: it takes queued entries, waits for the workload an entry depends on,
 * finds the framebuffer its VI points at and puts frames on the swap chain. threadLoop looks after
 * the swap chain and hands entries to presentEntry, which picks the image and paces the frames,
 * while recordFrame builds and submits one frame. Batch counters in SharedQueueResources, guarded
 * by batchMutex and signalled through batchCondition, tie this thread to the one producing
 * interpolated frames. start has to fill ext before the thread runs, and the destructor joins the
 * thread before it frees what the thread used.
 */
#include "dlr/render/present_queue.h"

#include <algorithm>

#include "dlr/render/application_window.h"
#include "dlr/render/queue_resources.h"
#include "dlr/render/ui_hooks.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/render_worker.h"
#include "dlr/services/thread.h"

namespace DLR {

PresentQueue::PresentQueue(FrameFactory &factory) : factory(factory) {
    for (PresentEntry &entry : entries) {
        entry.operations = factory.createFramebufferOperationList();
    }
    ramFramebuffer = factory.createFramebuffer();
    ramChangePool = factory.createFramebufferChangePool();
    operationsChangePool = factory.createFramebufferChangePool();
    sleepUntil = [](uint64_t deadline) { preciseSleepUntil(deadline); };
}

// Stops and joins first, since the thread uses the objects released below. The null tests let this
// run on a queue that was not started.
PresentQueue::~PresentQueue() {
    requestStop();
    join();
    // The last present may still wait on one of the semaphores destroyed below.
    if ((ext.presentGraphicsWorker != nullptr) && (ext.presentGraphicsWorker->commandQueue != nullptr)) {
        ext.presentGraphicsWorker->commandQueue->waitForIdle();
    }
    {
        std::lock_guard<std::recursive_mutex> lock(inspectorMutex);
        inspector.reset();
    }
    viRenderer.reset();
    presentSemaphores.clear();
    acquireSemaphore.reset();
    swapChainFramebuffers.clear();
    operationsChangePool.reset();
    ramChangePool.reset();
    ramFramebuffer.reset();
    for (PresentEntry &entry : entries) {
        entry = PresentEntry();
    }
}

void PresentQueue::start(const Ext &newExt) {
    // ext is complete and running is true before the thread exists, because threadLoop reads both
    // as soon as it starts; with running still false it would leave its loop at once.
    ext = newExt;
    viRenderer = factory.createVIRenderer();
    running = true;
    presentThread = std::make_unique<std::thread>(&PresentQueue::threadLoop, this);
}

void PresentQueue::requestStop() {
    // The flag falls before the wakes, so that a waiter roused by them finds running false instead
    // of going back to sleep.
    running = false;
    ring.wake();
    presented.wake();
    // presentEntry may be blocked on this condition for a frame that will not come, and its wait
    // also tests running.
    if (ext.sharedQueueResources != nullptr) {
        wake(ext.sharedQueueResources->batchMutex, ext.sharedQueueResources->batchCondition);
    }
}

void PresentQueue::join() {
    if (presentThread != nullptr) {
        presentThread->join();
        presentThread.reset();
    }
    presented.wake();
}

// The present thread holds stepMutex from just after it takes an entry until that entry is
// finished, so getting the lock means no step is in progress. Entries still in the ring are not
// waited for.
void PresentQueue::waitForIdle() { std::lock_guard<std::mutex> lock(stepMutex); }

void PresentQueue::waitForPresentId(uint64_t id) { presented.waitFor(id); }

void PresentQueue::setPresentedId(const PresentEntry &entry) { presented.set(entry.presentId); }

// Marks the current batch as fully presented without showing it: presented catches up with count,
// and the notification lets a thread waiting on the batch see that.
void PresentQueue::skipBatch() {
    SharedQueueResources &shared = *ext.sharedQueueResources;
    {
        std::lock_guard<std::mutex> lock(shared.batchMutex);
        PresentBatch &batch = shared.presentBatches[shared.batchIndex];
        batch.presented = batch.count;
    }
    shared.batchCondition.notify_all();
}

void PresentQueue::reset() {
    ring.reset();
    presented.set(0);
}

// Sets the shared display rate to the lower of the window's and the swap chain's. An unknown swap
// chain rate is held as 0xFFFFFFFF, so a window at 144 then gives 144, while a swap chain rate of
// 60 gives 60.
void PresentQueue::refreshDisplayRate(uint32_t &lastSwapChainRate) {
    SharedQueueResources &shared = *ext.sharedQueueResources;
    ext.appWindow->detectRefreshRate();
    std::lock_guard<std::mutex> lock(shared.configMutex);
    shared.displayRefreshRate = std::min(ext.appWindow->getRefreshRate(), lastSwapChainRate);
}

void PresentQueue::threadLoop() {
    setCurrentThreadName("DLR Present");
    SharedQueueResources &shared = *ext.sharedQueueResources;
    rhi::RenderSwapChain *swapChain = ext.swapChain;
    RenderWorker *worker = ext.presentGraphicsWorker;
    acquireSemaphore = ext.device->createCommandSemaphore();
    // One semaphore per swap chain texture, so that a frame is signalled and waited on through the
    // semaphore of its own textureIndex.
    while (presentSemaphores.size() < swapChain->getTextureCount()) {
        presentSemaphores.push_back(ext.device->createCommandSemaphore());
    }
    const rhi::RenderDeviceCapabilities &capabilities = ext.device->getCapabilities();
    presentWaitSupported = capabilities.presentWait;
    const bool displayTiming = capabilities.displayTiming;
    bool swapChainValid = !swapChain->needsResize();
    uint32_t lastSwapChainRate = 0xFFFFFFFF;

    while (running) {
        uint32_t index = 0;
        bool morePending = false;
        if (!ring.take(index, &morePending)) {
            break;
        }

        std::unique_lock<std::mutex> step(stepMutex);
        PresentEntry &entry = entries[index];

        // swapChainValid also turns false when an acquire or a present fails in presentEntry, so
        // the swap chain is rebuilt here on the next entry rather than in the middle of a batch.
        if (swapChain->needsResize() || !swapChainValid) {
            {
                // The GPU is idle before the swap chain's textures go.
                RenderWorkerExecution execution(worker);
            }
            swapChainValid = swapChain->resize();
            // These framebuffers refer to the old textures. presentEntry builds new ones when it
            // finds the list empty.
            swapChainFramebuffers.clear();
            if (swapChainValid) {
                {
                    std::lock_guard<std::mutex> lock(shared.configMutex);
                    if ((swapChain->getWidth() != shared.swapChainWidth) ||
                        (swapChain->getHeight() != shared.swapChainHeight)) {
                        shared.swapChainWidth = swapChain->getWidth();
                        shared.swapChainHeight = swapChain->getHeight();
                        shared.swapChainSizeChanged = true;
                    }
                }
                // A resize can yield more textures than before. The list grows to match and is not
                // shrunk.
                while (presentSemaphores.size() < swapChain->getTextureCount()) {
                    presentSemaphores.push_back(ext.device->createCommandSemaphore());
                }
            }
            refreshDisplayRate(lastSwapChainRate);
        } else if (ext.appWindow->detectWindowMoved()) {
            refreshDisplayRate(lastSwapChainRate);
        }

        if (displayTiming) {
            uint32_t rate = swapChain->getRefreshRate();
            if (rate == 0) {
                rate = 0xFFFFFFFF;
            }
            if (rate != lastSwapChainRate) {
                std::lock_guard<std::mutex> lock(shared.configMutex);
                shared.displayRefreshRate = std::min(rate, ext.appWindow->getRefreshRate());
                lastSwapChainRate = rate;
            }
        }

        // With newer entries queued, or a swap chain without area, nothing is drawn. The entry
        // still passes through the wait, the counters and the release below, or threads waiting on
        // them would stall.
        const bool skip = morePending || swapChain->isEmpty();
        ext.workloadQueue->waitForWorkloadId(entry.workloadId);
        // A stop may have been requested during the wait, so running is tested again before the
        // entry is handled.
        if (!running) {
            break;
        }
        if (skip) {
            skipBatch();
            setPresentedId(entry);
        } else {
            presentEntry(entry, swapChainValid);
        }

        // A repeat entry keeps its operations and is not released here. Otherwise the changes go
        // back to the pool by their first id before the list is cleared; the other order would
        // lose that id.
        if (!entry.repeat) {
            if ((entry.operations != nullptr) && !entry.operations->empty()) {
                std::lock_guard<std::mutex> lock(operationsMutex);
                if (operationsChangePool != nullptr) {
                    operationsChangePool->release(entry.operations->firstChangeId());
                }
                entry.operations->clear();
            }
            releasePresent();
        }
    }

    // The last swap-chain texture is left acquired and ready to be drawn: the next renderer
    // on this window starts from a defined state.
    if (!swapChain->isEmpty()) {
        uint32_t textureIndex = 0;
        if (swapChain->acquireTexture(acquireSemaphore.get(), &textureIndex)) {
            rhi::RenderCommandList *commandList = worker->commandList.get();
            commandList->begin();
            commandList->barriers(rhi::RenderBarrierStage::GRAPHICS,
                                  rhi::RenderTextureBarrier(swapChain->getTexture(textureIndex),
                                                            rhi::RenderTextureLayout::COLOR_WRITE));
            commandList->end();
            rhi::RenderCommandList *lists[] = {commandList};
            rhi::RenderCommandSemaphore *waits[] = {acquireSemaphore.get()};
            // The submission waits on acquireSemaphore, and the fence wait keeps the thread alive
            // until the barrier has run, so the semaphore is not destroyed while the queue still
            // uses it.
            worker->commandQueue->executeCommandLists(lists, 1, waits, 1, nullptr, 0, worker->commandFence.get());
            worker->wait();
        }
    }
}

// Shows one entry: it applies pending framebuffer operations, finds the image under the render
// lock, then shows n frames. The settings and batch numbers are copied under their own locks
// first, so neither of those is held while waiting for the render lock. The operations and
// framebuffer locks are taken inside it. swapChainValid is cleared on a failed acquire or present,
// for threadLoop to act on.
void PresentQueue::presentEntry(PresentEntry &entry, bool &swapChainValid) {
    SharedQueueResources &shared = *ext.sharedQueueResources;
    rhi::RenderSwapChain *swapChain = ext.swapChain;
    RenderWorker *worker = ext.presentGraphicsWorker;
    RenderTargetManagerInterface *targets = shared.renderTargetManager.get();
    FramebufferManagerInterface *manager = shared.framebufferManager.get();

    float2 resolutionScale;
    uint32_t presentationMode = 0;
    bool removeBlackBorders = false;
    UserConfiguration::Filtering filtering;
    uint32_t v = 0;
    uint32_t T = 0;
    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        resolutionScale = shared.resolutionScale;
        presentationMode = shared.enhancementConfig.presentationMode;
        removeBlackBorders = shared.enhancementConfig.removeBlackBorders;
        filtering = shared.userConfig.filtering;
        v = shared.gameFrameRate;
        T = shared.targetRate;
    }
    const uint32_t sampleCount = (targets != nullptr) ? targets->multisampling().sampleCount : 1;
    uint32_t batchIndex = 0;
    uint32_t batchCount = 0;
    {
        std::lock_guard<std::mutex> lock(shared.batchMutex);
        batchIndex = shared.batchIndex;
        batchCount = shared.presentBatches[batchIndex].count;
    }

    // The framebuffer manager and the render targets are used under the render lock, which
    // the workload thread holds while it renders and discards.
    std::unique_lock<std::mutex> render(shared.renderMutex);
    if ((entry.operations != nullptr) && !entry.operations->empty() && (manager != nullptr)) {
        std::lock_guard<std::mutex> lock(operationsMutex);
        RenderWorkerExecution execution(worker);
        manager->setupAndPerformOperations(worker, operationsChangePool.get(), *entry.operations, ext.shaderLibrary,
                                           targets, resolutionScale);
    }

    // hold keeps the render lock through the first frame. A VI that is not visible leaves
    // shownTarget null, which recordFrame turns into a black frame.
    uint32_t n = 1;
    bool hold = false;
    RenderTargetInterface *shownTarget = nullptr;
    const VI &vi = entry.vi;
    if (vi.visible() && (manager != nullptr) && (targets != nullptr)) {
        FramebufferInterface *found = nullptr;
        FramebufferInterface *shown = nullptr;
        bool useRAM = forceRAMImage;
        {
            std::lock_guard<std::mutex> lock(shared.framebufferMutex);
            if (!useRAM) {
                found = manager->find(vi.fbAddress());
                const uint8_t siz = vi.fbSiz();
                if ((found == nullptr) && (siz >= 2)) {
                    // The origin can lie one line into the image, so the plain origin is tried
                    // first and then one line earlier. A width of 320 gives a line of 640 bytes at
                    // siz 2 and 1280 at siz 3. The comparison with origin keeps the subtraction
                    // from wrapping below zero.
                    const uint32_t origin = vi.origin & 0xFFFFFF;
                    const uint32_t line = vi.width << (siz - 1);
                    found = manager->find(origin);
                    if ((found == nullptr) && (origin >= line)) {
                        found = manager->find(origin - line);
                    }
                }
            }
            if (found != nullptr) {
                // With a limit image, the framebuffer at that address is shown instead of the one
                // the VI points at. If it cannot be found, the RAM image is used.
                shown = entry.limitImageValid ? manager->find(entry.limitImageAddress) : found;
            }
            if (shown != nullptr) {
                const bool skipBuffering =
                    (presentationMode == uint32_t(EnhancementConfiguration::Presentation::SkipBuffering)) &&
                    !entry.limitImageValid;
                // Clears the displayed flag of the listed images until the one to be shown is met,
                // which gets it set and ends the walk. The flag decides below whether the batch's
                // frames are shown.
                for (uint32_t address : shared.displayedImages) {
                    FramebufferInterface *listed = manager->find(address);
                    if (listed == nullptr) {
                        continue;
                    }
                    listed->displayed = false;
                    if (listed == shown) {
                        listed->displayed = true;
                        break;
                    }
                    // With buffering skipped, a listed framebuffer found in the VI history
                    // replaces the chosen one. Address, width and siz must match a past entry, and
                    // that entry's view must match the present one. The width is compared with
                    // tag, which pushVI was given for this.
                    if (skipBuffering) {
                        bool inHistory = false;
                        for (const VIHistory::Entry &past : viHistory.entries) {
                            if ((past.vi.fbAddress() == listed->addressStart) && (past.tag == listed->width) &&
                                (past.vi.fbSiz() == listed->siz) && past.vi.viewMatches(vi)) {
                                inHistory = true;
                                break;
                            }
                        }
                        if (inHistory) {
                            shown = listed;
                            listed->displayed = true;
                            break;
                        }
                    }
                }
            } else {
                useRAM = true;
            }
        }

        if (!useRAM) {
            // A displayed image gets the batch's frames, and an empty batch still gets one. An
            // image that is not displayed is shown once, with the render lock held through its
            // frame.
            if (shown->displayed) {
                n = std::max(batchCount, 1u);
            } else {
                hold = true;
            }
            // Usage 1 asks for the colour target and usage 2, below, for the depth target of the
            // same framebuffer. An empty target is treated as none.
            shownTarget = targets->get({shown->addressStart, shown->width, shown->siz, 1}, true);
            if ((shownTarget != nullptr) && shownTarget->isEmpty()) {
                shownTarget = nullptr;
            }
            // The last write went to depth, so the modified area is converted into the colour
            // target before that is shown.
            if ((shownTarget != nullptr) && (shown->lastWriteType == FramebufferInterface::WriteDepth)) {
                RenderTargetInterface *depth = targets->get({shown->addressStart, shown->width, shown->siz, 2}, true);
                if ((depth != nullptr) && !depth->isEmpty()) {
                    const FixedRect &rect = shown->modifiedRect;
                    RenderWorkerExecution execution(worker);
                    shownTarget->convertFromTarget(worker, depth, rect.left(false), rect.top(false), rect.width(false, true),
                                                   rect.height(false, true), ext.shaderLibrary);
                }
            }
            if (!entry.repeat && (vi != viHistory.current().vi)) {
                viHistory.pushVI(vi, (found != nullptr) ? found->width : 0);
            }
        } else if (ramFramebuffer != nullptr) {
            const VI::Rectangle size = vi.viewRectangle();
            // A negative size becomes zero before the conversion to unsigned, which would
            // otherwise give a huge one. Zero sizes are rejected below.
            const uint32_t width = uint32_t(std::max(size.width, 0));
            const uint32_t height = uint32_t(std::max(size.height, 0));
            ramFramebuffer->setImage(vi.fbAddress(), width, height, vi.fbSiz());
            hold = true;
            shownTarget = targets->get({ramFramebuffer->addressStart, width, ramFramebuffer->siz, 1}, true);
            if ((shownTarget != nullptr) && (width != 0) && (height != 0)) {
                shownTarget->resize(worker, width, height);
                shownTarget->resolutionScale.x = 1.0f;
                shownTarget->resolutionScale.y = 1.0f;
                shownTarget->downsampleMultiplier = 1;
                ramFramebuffer->resetUploader();
                RenderWorkerExecution execution(worker);
                shownTarget->clearColor(worker);
                // Only an image that covers the whole view is copied.
                const uint8_t siz = ramFramebuffer->siz;
                // Bytes the view needs: 320 by 240 at siz 2 is 76800 shifted by one, 153600. The
                // product is taken in 64 bits. A shorter ramImage leaves the target as cleared,
                // black.
                const uint64_t bytes = (siz >= 2) ? (uint64_t(width) * height) << (siz - 1) : 0;
                if ((siz >= 2) && (entry.ramImage.size() >= bytes)) {
                    FramebufferChange *change =
                        ramFramebuffer->copyRAMImageToChange(worker, ramChangePool.get(), entry.ramImage.data(), height);
                    if (change != nullptr) {
                        shownTarget->copyFromChanges(worker, change, width, height, 0, ext.shaderLibrary);
                    }
                }
            } else {
                shownTarget = nullptr;
            }
            if (ramChangePool != nullptr) {
                ramChangePool->reset();
            }
            if (!entry.repeat && (vi != viHistory.current().vi)) {
                viHistory.pushVI(vi, width);
            }
        }
    }

    // The framebuffer's own target is read only under the render lock, held until the frame
    // that reads it is submitted: the one frame, or the first of several when that frame shows
    // the framebuffer's own target. Its layout changes are recorded on this thread and the
    // workload's, so their command lists must reach the queue in the order they were recorded.
    const int32_t base = (sampleCount >= 2) ? 0 : -1;
    // With one sample and n of 3, base is -1: frame 0 shows the framebuffer's own target, and
    // frames 1 and 2 show interpolation targets 0 and 1. With multisampling base is 0, and frames
    // 0 to 2 show interpolation targets 0 to 2, which needs no render lock.
    const bool readsOwnTarget = (shownTarget != nullptr) && ((n == 1) || (base < 0));
    if (!hold && !readsOwnTarget) {
        render.unlock();
    }

    if (swapChainFramebuffers.empty() && swapChainValid) {
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const rhi::RenderTexture *texture = swapChain->getTexture(i);
            rhi::RenderFramebufferDesc desc;
            desc.colorAttachments = &texture;
            desc.colorAttachmentsCount = 1;
            swapChainFramebuffers.push_back(ext.device->createFramebuffer(desc));
        }
    }

    const UIHooks hooks = getUIHooks();
    for (uint32_t k = 0; k < n; k++) {
        RenderTargetInterface *frameTarget = shownTarget;
        bool storePresented = false;
        uint32_t presented = 0;
        // Frames from the interpolation targets wait until they are ready. The render lock is
        // already released on this path; holding it would keep the workload thread from rendering
        // the very frame waited for.
        if ((n >= 2) && ((sampleCount >= 2) || (k > 0))) {
            std::unique_lock<std::mutex> lock(shared.batchMutex);
            const uint32_t needed = uint32_t(int32_t(k) + base);
            // ready is a count and needed an index, so index 1 is available once ready is 2.
            shared.batchCondition.wait(lock, [&] {
                const PresentBatch &batch = shared.presentBatches[batchIndex];
                return (batch.ready > needed) || batch.stop || !running;
            });
            if (!running) {
                break;
            }
            const PresentBatch &batch = shared.presentBatches[batchIndex];
            if (batch.ready > needed) {
                frameTarget = (needed < shared.interpolationTargets.size()) ? shared.interpolationTargets[needed].get()
                                                                            : nullptr;
                presented = batch.presented + 1;
            } else {
                // Stopped early: nothing more becomes ready, and this frame is not shown.
                n = std::min(k + 1, uint32_t(int32_t(k) + base));
                frameTarget = nullptr;
                presented = batch.count;
            }
            storePresented = true;
        } else if (n == 1) {
            // A single frame stands for the whole batch, so the batch is reported as fully
            // presented.
            presented = batchCount;
            storePresented = true;
        }

        bool acquired = false;
        uint32_t textureIndex = 0;
        if ((k < n) && swapChainValid) {
            // An index beyond either list cannot be drawn or signalled, so it counts as a failed
            // acquire. The bookkeeping below still runs, so waiting threads can go on.
            if (!swapChain->acquireTexture(acquireSemaphore.get(), &textureIndex) ||
                (textureIndex >= swapChainFramebuffers.size()) || (textureIndex >= presentSemaphores.size())) {
                swapChainValid = false;
            } else {
                acquired = true;
                recordFrame(frameTarget, textureIndex, vi, filtering, removeBlackBorders, hooks);
            }
        }

        // The first frame has been submitted or given up, so the lock is no longer needed. It has
        // to go before the pacing sleep and before the waits of later frames.
        if (render.owns_lock()) {
            render.unlock();
        }
        if (storePresented) {
            {
                std::lock_guard<std::mutex> lock(shared.batchMutex);
                shared.presentBatches[batchIndex].presented = presented;
            }
            shared.batchCondition.notify_all();
        }
        // Reports the id after the first frame, without waiting for the rest of the batch, and
        // also when no texture could be acquired.
        if (k == 0) {
            setPresentedId(entry);
        }
        if (acquired && swapChainValid) {
            // Pacing applies when the target rate exceeds the game's. For a target of 60 over 30,
            // the deadline is 1000000000 / 60 = 16666666 nanoseconds after the last present. The
            // first present has no earlier time to count from.
            if ((lastPresentTime != 0) && (T != 0) && (T > v)) {
                sleepUntil(lastPresentTime + 1000000000ull / T);
            }
            if (presentWaitSupported) {
                swapChain->wait();
            }
            // Taken before the present call, so time spent inside that call counts towards the
            // next interval instead of being added to it.
            lastPresentTime = steadyClockNanoseconds();
            rhi::RenderCommandSemaphore *waits[] = {presentSemaphores[textureIndex].get()};
            if (!swapChain->present(textureIndex, waits, 1)) {
                swapChainValid = false;
            }
            presentTimer.log();
            if (presentObserver) {
                presentObserver(lastPresentTime);
            }
        }
    }
}

// Records and submits one frame: the image over a black clear, then the hooks, then the inspector
// on top. A null target gives a black frame that still carries the overlays.
void PresentQueue::recordFrame(RenderTargetInterface *target, uint32_t textureIndex, const VI &vi,
                               UserConfiguration::Filtering filtering, bool removeBlackBorders, const UIHooks &hooks) {
    rhi::RenderSwapChain *swapChain = ext.swapChain;
    RenderWorker *worker = ext.presentGraphicsWorker;
    rhi::RenderTexture *swapTexture = swapChain->getTexture(textureIndex);
    rhi::RenderCommandList *commandList = worker->commandList.get();
    commandList->begin();
    commandList->barriers(rhi::RenderBarrierStage::GRAPHICS,
                          rhi::RenderTextureBarrier(swapTexture, rhi::RenderTextureLayout::COLOR_WRITE));
    rhi::RenderTexture *texture = nullptr;
    VIRendererInterface::RenderParams params;
    if (target != nullptr) {
        params.device = ext.device;
        params.commandList = commandList;
        params.swapChain = swapChain;
        params.shaderLibrary = ext.shaderLibrary;
        params.resolutionScale = {target->resolutionScale.x, target->resolutionScale.y};
        params.filterMode = uint32_t(filtering);
        params.vi = &vi;
        // Without black borders the image is the VI's own view rectangle.
        params.useVISize = removeBlackBorders;
        // Both branches record into the list just begun, and run before setFramebuffer below
        // because a shader resolve binds a framebuffer of its own. A target 1280 wide with
        // multiplier 2 is passed on as 640 wide with divisor 2.
        if (target->downsampleMultiplier >= 2) {
            target->downsampleTarget(worker, ext.shaderLibrary);
            texture = target->getDownsampledTexture();
            params.textureWidth = target->width / target->downsampleMultiplier;
            params.textureHeight = target->height / target->downsampleMultiplier;
            params.divisor = target->downsampleMultiplier;
        } else {
            target->resolveTarget(worker, ext.shaderLibrary);
            texture = target->getResolvedTexture();
            params.textureWidth = target->width;
            params.textureHeight = target->height;
        }
        params.texture = texture;
    }
    rhi::RenderFramebuffer *framebuffer = swapChainFramebuffers[textureIndex].get();
    commandList->setFramebuffer(framebuffer);
    commandList->clearColor(0, rhi::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    if (texture != nullptr) {
        commandList->barriers(rhi::RenderBarrierStage::GRAPHICS,
                              rhi::RenderTextureBarrier(texture, rhi::RenderTextureLayout::SHADER_READ));
        if (viRenderer != nullptr) {
            viRenderer->render(params);
        }
    }
    if (hooks.draw != nullptr) {
        hooks.draw(commandList, framebuffer);
    }
    rhi::RenderCommandList *lists[] = {commandList};
    // The submission waits for the acquire and signals the semaphore that presentEntry passes to
    // present for the same index.
    rhi::RenderCommandSemaphore *waits[] = {acquireSemaphore.get()};
    rhi::RenderCommandSemaphore *signals[] = {presentSemaphores[textureIndex].get()};
    {
        // Held through the submission: a layer destroyed meanwhile waits for it on the queue.
        std::lock_guard<std::recursive_mutex> lock(inspectorMutex);
        if (inspector != nullptr) {
            inspector->draw(commandList);
        }
        commandList->barriers(rhi::RenderBarrierStage::GRAPHICS,
                              rhi::RenderTextureBarrier(swapTexture, rhi::RenderTextureLayout::PRESENT));
        commandList->end();
        worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get());
    }
    // One command list and one acquire semaphore serve successive frames, so this submission has
    // to finish before the next begin or acquire.
    worker->wait();
}

} // namespace DLR
