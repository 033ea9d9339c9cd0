/*
 * Takes workload indices from a ring on a worker thread, renders each workload as one or more
 * display frames and reports progress through a processed id and two present batches. When the
 * target rate is above the game rate, the extra frames go into shared interpolation targets, and
 * the batch counters keep this thread from overwriting one that is still to be shown. A second
 * thread dispatches small compute jobs while idle work is switched on. Where locks nest here,
 * configMutex comes before idleMutex, and framebufferMutex before batchMutex.
 */
#include "dlr/render/workload_queue.h"

#include <algorithm>
#include <cmath>

#include "dlr/render/present_queue.h"
#include "dlr/shaders/shader_library.h"
#include "dlr/services/render_worker.h"
#include "dlr/services/thread.h"

namespace DLR {

WorkloadQueue::WorkloadQueue(FrameFactory &factory) : factory(factory) {
    clockMicroseconds = [] { return int64_t(steadyClockNanoseconds() / 1000); };
    for (std::unique_ptr<Workload> &workload : workloads) {
        workload = factory.createWorkload();
        if (workload != nullptr) {
            workload->reset();
        }
    }
    lightsInterpolator = factory.createInterpolationStage(InterpolationStage::Lights);
    lookAtInterpolator = factory.createInterpolationStage(InterpolationStage::LookAt);
    transformsInterpolator = factory.createInterpolationStage(InterpolationStage::Transforms);
    rectsInterpolator = factory.createInterpolationStage(InterpolationStage::Rects);
    changePool = factory.createFramebufferChangePool();
    for (std::unique_ptr<FrameMatcher> &matcher : frameMatchers) {
        matcher = factory.createFrameMatcher();
    }
}

WorkloadQueue::~WorkloadQueue() {
    // Both threads must have ended before the objects they use are released below.
    requestStop();
    join();
    for (std::unique_ptr<FrameMatcher> &matcher : frameMatchers) {
        matcher.reset();
    }
    changePool.reset();
    queryPool.reset();
    dummyDepthTarget.reset();
    interpolatedVertexProcessor.reset();
    vertexProcessor.reset();
    rectsInterpolator.reset();
    transformsInterpolator.reset();
    lookAtInterpolator.reset();
    lightsInterpolator.reset();
    framebufferCache.reset();
    framebufferRenderer.reset();
    for (std::unique_ptr<Workload> &workload : workloads) {
        workload.reset();
    }
}

// The threads read ext and the objects made here without a lock, so all of it is in place before
// they start. running is raised first too, since both loops test it on entry and would return at
// once.
void WorkloadQueue::start(const Ext &newExt) {
    ext = newExt;
    vertexProcessor = factory.createVertexProcessor(ext.device);
    interpolatedVertexProcessor = factory.createInterpolatedVertexProcessor(ext.device);
    framebufferRenderer = factory.createFramebufferRenderer(ext.workloadGraphicsWorker, ext.chosenGraphicsAPI,
                                                            ext.shaderLibrary);
    framebufferCache = factory.createRenderFramebufferManager(ext.device);
    queryPool = ext.device->createQueryPool(2);
    for (InterpolationStageInterface *stage :
         {lightsInterpolator.get(), lookAtInterpolator.get(), transformsInterpolator.get(), rectsInterpolator.get()}) {
        if (stage != nullptr) {
            stage->setup(ext.workloadGraphicsWorker);
        }
    }
    running = true;
    workloadThread = std::make_unique<std::thread>(&WorkloadQueue::threadLoop, this);
    idleThread = std::make_unique<std::thread>(&WorkloadQueue::idleLoop, this);
}

// Clears running before waking anyone, because the condition waits in this code test it again and
// would otherwise go back to sleep. The null check allows a call on a queue that was never
// started.
void WorkloadQueue::requestStop() {
    running = false;
    ring.wake();
    wake(idleMutex, idleCondition);
    processed.wake();
    if (ext.sharedQueueResources != nullptr) {
        wake(ext.sharedQueueResources->batchMutex, ext.sharedQueueResources->batchCondition);
    }
}

void WorkloadQueue::join() {
    if (workloadThread != nullptr) {
        workloadThread->join();
        workloadThread.reset();
    }
    if (idleThread != nullptr) {
        idleThread->join();
        idleThread.reset();
    }
    // Whoever still waits for a workload id is released.
    processed.wake();
}

// Takes the mutex that threadLoop holds for a whole workload and lets go at once. It returns when
// the workload in progress is done; workloads still in the ring are not waited for.
void WorkloadQueue::waitForIdle() { std::lock_guard<std::mutex> lock(processingMutex); }

void WorkloadQueue::waitForWorkloadId(uint64_t id) { processed.waitFor(id); }

void WorkloadQueue::setProcessedWorkloadId(uint64_t id) { processed.set(id); }

void WorkloadQueue::markUserConfigurationApplied() {
    SharedQueueResources &shared = *ext.sharedQueueResources;
    std::lock_guard<std::mutex> lock(shared.configMutex);
    if (shared.userConfigChanged) {
        shared.userConfigApplied = true;
        shared.userConfigChanged = false;
    }
}

void WorkloadQueue::discardTargets() {
    if (framebufferCache != nullptr) {
        framebufferCache->destroyAll();
    }
    dummyDepthTarget.reset();
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->destroyDummyTargets();
    }
}

uint32_t WorkloadQueue::sampleCount() const {
    const SharedQueueResources &shared = *ext.sharedQueueResources;
    return (shared.renderTargetManager != nullptr) ? shared.renderTargetManager->multisampling().sampleCount : 1;
}

void WorkloadQueue::updateParameters(WorkloadParameters &parameters, uint32_t outputWidth, uint32_t outputHeight) {
    SharedQueueResources &shared = *ext.sharedQueueResources;
    bool discard = false;
    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        const bool sizeChanged = shared.swapChainSizeChanged;
        shared.swapChainSizeChanged = false;

        // An empty output falls back to 4:3 and 240 lines. The floor of 60 limits the window scale
        // for tiny outputs: 1080 over 10 lines would be 108, over 60 it is 18.
        float source = 4.0f / 3.0f;
        float referenceHeight = 240.0f;
        if (outputHeight != 0) {
            source = float(outputWidth) / float(outputHeight);
            referenceHeight = float(std::max(outputHeight, 60u));
        }
        const UserConfiguration &config = shared.userConfig;
        const uint32_t swapWidth = shared.swapChainWidth;
        const uint32_t swapHeight = shared.swapChainHeight;
        const bool swapKnown = (swapWidth != 0) && (swapHeight != 0);

        float target = source;
        switch (config.aspectRatio) {
        case UserConfiguration::AspectRatio::Manual:
            target = float(config.aspectTarget);
            break;
        case UserConfiguration::AspectRatio::Expand:
            target = swapKnown ? std::max(source, float(swapWidth) / float(swapHeight)) : source;
            break;
        default:
            break;
        }

        float extPercentage = 0.0f;
        if (config.extAspectRatio == UserConfiguration::AspectRatio::Expand) {
            extPercentage = 1.0f;
        } else if (config.extAspectRatio == UserConfiguration::AspectRatio::Manual) {
            // The part of the widening from source to target that extAspectTarget reaches, capped
            // at 1. With a source of 4/3, a target of 2 and an extAspectTarget of 5/3 it is (1/3)
            // / (2/3) = 0.5. A target no wider than the source leaves it at 0, so nothing is
            // divided by zero.
            const float extDifference = float(config.extAspectTarget) - source;
            const float difference = target - source;
            if (swapKnown && (extDifference > 0.0f) && (difference > 0.0f)) {
                extPercentage = std::min(1.0f, extDifference / difference);
            }
        }

        float scale = 1.0f;
        if (config.resolution == UserConfiguration::Resolution::Manual) {
            scale = float(config.resolutionMultiplier);
        } else if (config.resolution == UserConfiguration::Resolution::WindowIntegerScale && (swapHeight != 0)) {
            // Rounded up, so the image is at least as tall as the window: 1080 over 240 is 4.5,
            // which gives 5.
            scale = std::max(1.0f, std::ceil(float(swapHeight) / referenceHeight));
        }

        parameters.sourceAspectRatio = source;
        parameters.targetAspectRatio = target;
        parameters.aspectRatioScale = target / source;
        parameters.extAspectPercentage = extPercentage;
        // Only the horizontal scale takes in the aspect ratio: with a scale of 3 and 4:3 widened
        // to 16:9 the pair is {4, 3}.
        parameters.resolutionScale = {scale * parameters.aspectRatioScale, scale};
        shared.resolutionScale = parameters.resolutionScale;
        parameters.downsampleMultiplier = config.downsampleMultiplier;

        const uint32_t displayRate = shared.displayRefreshRate.load();
        uint32_t rate = 0;
        if (config.refreshRate == UserConfiguration::RefreshRate::Manual) {
            rate = config.refreshRateTarget;
            // The cap applies only when the display rate is known. A resulting rate of 0 turns off
            // matching and interpolation in threadLoop.
            if ((displayRate != 0) && (displayRate < rate)) {
                rate = displayRate;
            }
        } else if (config.refreshRate == UserConfiguration::RefreshRate::Display) {
            rate = displayRate;
        }
        parameters.targetRate = rate;
        shared.targetRate = rate;
        parameters.postBlendNoise = shared.emulatorConfig.postBlendNoise;
        parameters.postBlendNoiseNegative = shared.emulatorConfig.postBlendNoiseNegative;

        discard = sizeChanged || shared.discardFramebuffers;
        shared.discardFramebuffers = false;

        if (shared.userConfigChanged) {
            {
                // idleLoop tests idleWorkActive under idleMutex, so it must change under that
                // mutex as well; otherwise the notification could fall between the test and the
                // sleep and be lost.
                std::lock_guard<std::mutex> idleLock(idleMutex);
                idleWorkActive = config.idleWorkActive;
            }
            idleCondition.notify_all();
        }
    }
    // Outside the configuration lock: the wait below needs the present thread, which takes
    // that lock for every entry it shows.
    if (discard) {
        discardFramebuffersAndTargets();
    }
}

// Waits until every ready frame of the current batch has been presented, then empties the caches
// and the interpolation targets. The wait has its own scope so that batchMutex is free before
// renderMutex and framebufferMutex are taken. A batch with nothing ready passes at once, as 0 >=
// 0.
void WorkloadQueue::discardFramebuffersAndTargets() {
    SharedQueueResources &shared = *ext.sharedQueueResources;
    {
        std::unique_lock<std::mutex> lock(shared.batchMutex);
        shared.batchCondition.wait(lock, [&] {
            const PresentBatch &batch = shared.presentBatches[shared.batchIndex];
            return (batch.presented >= batch.ready) || !running;
        });
    }
    std::lock_guard<std::mutex> renderLock(shared.renderMutex);
    std::lock_guard<std::mutex> framebufferLock(shared.framebufferMutex);
    if (framebufferCache != nullptr) {
        framebufferCache->destroyAll();
    }
    if (shared.renderTargetManager != nullptr) {
        shared.renderTargetManager->destroyAll();
    }
    if (shared.framebufferManager != nullptr) {
        shared.framebufferManager->discardFramebuffers();
    }
    std::lock_guard<std::mutex> batchLock(shared.batchMutex);
    shared.interpolationTargets.clear();
}

void WorkloadQueue::threadLoop() {
    setCurrentThreadName("DLR Workload");
    SharedQueueResources &shared = *ext.sharedQueueResources;
    WorkloadParameters parameters;
    // Display time in units of 1 / (v T) seconds: a game frame adds T, a display frame takes v.
    int64_t accumulator = 0;
    int64_t consumed = 0;
    uint32_t lastGameRate = 0;
    uint32_t lastTargetRate = 0;
    bool skipNext = false;

    while (running) {
        uint32_t index = 0;
        if (!ring.take(index)) {
            break;
        }

        // Held to the end of the pass, including the wait for the present id, because waitForIdle
        // depends on it. running can change during that wait, so it is tested again.
        std::unique_lock<std::mutex> processing(processingMutex);
        Workload &workload = *workloads[index];
        ext.presentQueue->waitForPresentId(workload.presentId());
        if (!running) {
            break;
        }

        const int64_t workloadStart = clockMicroseconds();
        auto stopwatch = [&] { return clockMicroseconds() - workloadStart; };
        workloadTimer.start();
        updateParameters(parameters, workload.outputWidth(), workload.outputHeight());

        FrameMatcher *current = frameMatchers[currentMatcher].get();
        // A repeat of the workload that the current matcher already holds keeps both matchers in
        // their roles, so it is still compared with the game frame before it. Swapping them would
        // make it its own predecessor.
        const bool keepMatcher = workload.isRepeat() && (current != nullptr) &&
                                 (current->workloadIndices().empty() || (current->workloadIndices().front() == index));
        if (!keepMatcher) {
            previousMatcher = currentMatcher;
            currentMatcher ^= 1;
        }
        current = frameMatchers[currentMatcher].get();
        FrameMatcher *previous = frameMatchers[previousMatcher].get();
        if (current != nullptr) {
            Workload *const list[4] = {workloads[0].get(), workloads[1].get(), workloads[2].get(),
                                       workloads[3].get()};
            current->setWorkloads({index}, list);
        }

        DisplayCandidate display;
        {
            std::lock_guard<std::mutex> lock(shared.framebufferMutex);
            shared.displayedImages.clear();
            shared.seenImages.clear();
            // Goes from the last pair to the first, so the latest pair for an address decides. For
            // the addresses A, B, A the first A is passed over, even if the last one is not
            // displayable.
            for (uint32_t p = workload.framebufferPairCount(); p-- > 0;) {
                const FramebufferPairInfo pair = workload.framebufferPair(p);
                if (pair.drawColorRect.isEmpty() || shared.seenImages.count(pair.colorAddress) != 0) {
                    continue;
                }
                if (pair.displayable) {
                    shared.displayedImages.push_back(pair.colorAddress);
                }
                shared.seenImages.insert(pair.colorAddress);
                if (pair.displayable && (display.pairIndex < 0) && (shared.framebufferManager != nullptr)) {
                    FramebufferInterface *framebuffer = shared.framebufferManager->find(pair.colorAddress);
                    if ((framebuffer != nullptr) && framebuffer->displayed) {
                        display.key = {pair.colorAddress, pair.colorWidth, pair.colorSiz, 1};
                        display.pairIndex = int32_t(p);
                    }
                }
            }
        }

        const uint32_t v = workload.frameRate();
        const uint32_t T = parameters.targetRate;
        uint32_t count = 1;
        bool interpolate = false;
        float deltaTime = (v != 0) ? 1.0f / float(v) : 1.0f / 30.0f;
        FrameMatcherInterface::Report report;
        if (T != 0) {
            if ((current != nullptr) && (previous != nullptr)) {
                frameMatchTimer.start();
                report = current->match(*previous, ext.workloadGraphicsWorker, this, ext.bufferUploaders[1]);
                frameMatchTimer.end();
                frameMatchTimer.pushTotal();
                frameMatchTimer.clear();
            }
            // No extra frames for an unknown game rate, a repeat, a target rate not above the game
            // rate, or nothing to display. The clock restarts at zero so that no old remainder
            // reaches the next interpolated workload.
            if ((v == 0) || workload.isRepeat() || (T <= v) || (display.pairIndex < 0)) {
                accumulator = 0;
                consumed = 0;
                lastGameRate = v;
                lastTargetRate = T;
            } else {
                if ((v != lastGameRate) || (T != lastTargetRate)) {
                    accumulator = 0;
                    consumed = 0;
                    lastGameRate = v;
                    lastTargetRate = T;
                }
                // Whole display frames owed, with the remainder carried over. At v = 24 and T = 60
                // the first game frame gives 60 / 24 = 2 and consumes 48; the next gives (120 -
                // 48) / 24 = 3 and consumes up to 120. As T is above v here, count is at least 1,
                // and the division by count further down relies on that.
                accumulator += T;
                count = uint32_t((accumulator - consumed) / int64_t(v));
                deltaTime = 1.0f / float(T);
                interpolate = true;
                // Drops one display frame after an earlier wait for the present thread and counts
                // its time as consumed. With a count of 1 the flag stays up for a later workload.
                if ((count >= 2) && skipNext) {
                    consumed += v;
                    count -= 1;
                    skipNext = false;
                }
            }
        }

        const uint32_t samples = sampleCount();
        bool newBatch = false;
        uint32_t batchIndex = 0;
        {
            std::lock_guard<std::mutex> configLock(shared.configMutex);
            shared.gameFrameRate = v;
        }
        {
            std::unique_lock<std::mutex> lock(shared.batchMutex);
            // A new present id moves to the other batch, which leaves the old one for the present
            // thread to finish. With the same id the current batch is used again, so an
            // interpolated workload waits until it is untouched or fully shown before its counters
            // are overwritten.
            if (workload.presentId() != lastPresentId) {
                shared.batchIndex ^= 1;
                lastPresentId = workload.presentId();
                newBatch = true;
            } else if (interpolate) {
                shared.batchCondition.wait(lock, [&] {
                    const PresentBatch &batch = shared.presentBatches[shared.batchIndex];
                    return (batch.presented == 0) || (batch.presented >= batch.ready) || !running;
                });
            }
            batchIndex = shared.batchIndex;
            shared.presentBatches[batchIndex] = {0, 0, count, false};

            // Without multisampling the first frame takes no interpolation target, so a count of 3
            // needs 2 targets, against 3 with multisampling. A failed creation leaves the list
            // short, which the size check before its use allows for.
            const uint32_t needed = (!interpolate || (samples < 2)) ? count - std::min(count, 1u) : count;
            while (shared.interpolationTargets.size() < needed) {
                const bool usesHDR =
                    (shared.renderTargetManager != nullptr) ? shared.renderTargetManager->usesHDR() : false;
                std::unique_ptr<RenderTargetInterface> target =
                    factory.createRenderTarget(display.key.address, 1, Multisampling(), usesHDR);
                if (target == nullptr) {
                    break;
                }
                shared.interpolationTargets.push_back(std::move(target));
            }
        }
        shared.batchCondition.notify_all();

        // At v = 20 a game frame lasts 50000 microseconds; if 5000 are gone, 45000 remain, or
        // 15000 for each of 3 frames. With v = 0 there is no budget and no frame is skipped.
        const int64_t frameUs = (v != 0) ? int64_t(1000000 / v) : 0;
        const int64_t startUs = stopwatch();
        const int64_t remainingUs = frameUs - startUs;
        const int64_t slotUs = remainingUs / int64_t(count);
        const uint32_t previousBatchIndex = batchIndex ^ 1;
        int64_t renderedUs = 0;
        uint32_t renderedFrames = 0;
        uint32_t targetIndex = 0;
        bool stop = false;
        bool skipped = false;

        for (uint32_t i = 0; (i < count) && !stop && running; i++) {
            if ((i > 0) && (frameUs != 0)) {
                const int64_t t = stopwatch() - startUs;
                const int64_t average = (renderedFrames != 0) ? renderedUs / int64_t(renderedFrames) : 0;
                // An extra frame is dropped when its slot has passed or when one more of average
                // cost would not fit in the time left. Its time is still consumed, so later frames
                // keep their place. The first frame is exempt.
                if ((t > int64_t(i) * slotUs) || (average + t > remainingUs)) {
                    consumed += v;
                    workload.markSkipped();
                    skipped = true;
                    continue;
                }
            }

            FrameRequest request;
            request.currentMatcher = current;
            request.previousMatcher = previous;
            request.parameters = &parameters;
            request.pairLimit = workload.pairLimit();
            request.drawCallLimit = workload.drawCallLimit();
            request.deltaTime = deltaTime;
            request.display = display;
            request.report = report;
            if (interpolate) {
                const double t = double(T);
                // The stretch this display frame covers between the previous game frame (0) and
                // the current one (1). With v = 20, T = 60 and the accumulator at 60, three frames
                // get 0 to 1/3, 1/3 to 2/3 and 2/3 to 1. A carried remainder can put the start
                // below 0, hence the clamp.
                request.previousWeight = float(std::clamp(double(consumed + T - accumulator) / t, 0.0, 1.0));
                request.currentWeight = float(std::clamp(double(consumed + v + T - accumulator) / t, 0.0, 1.0));
                if ((i > 0) || (samples >= 2)) {
                    std::unique_lock<std::mutex> lock(shared.batchMutex);
                    // Both batches use the same interpolation targets, so a new batch must not
                    // render into one that the previous batch has yet to show. With ready at 2 and
                    // presented at 1, target 1 is free only once presented reaches 2.
                    if (newBatch) {
                        const PresentBatch &previousBatch = shared.presentBatches[previousBatchIndex];
                        if ((previousBatch.ready != 0) && (targetIndex < previousBatch.ready) &&
                            (previousBatch.presented <= targetIndex)) {
                            // The present thread still shows this target for the previous frame.
                            shared.batchCondition.wait(lock, [&] {
                                return (shared.presentBatches[previousBatchIndex].presented > targetIndex) || !running;
                            });
                            skipNext = true;
                        }
                    }
                    if (targetIndex < shared.interpolationTargets.size()) {
                        request.interpolationTarget = shared.interpolationTargets[targetIndex].get();
                        request.targetNumber = targetIndex + 1;
                    }
                    targetIndex++;
                }
            } else if (workload.isRepeat()) {
                request.previousWeight = 1.0f - workload.repeatWeight();
                request.currentWeight = workload.repeatWeight();
            }

            const int64_t before = stopwatch();
            renderFrame(request);
            // Waiters on this id are released after the first frame and do not wait for the
            // interpolated ones.
            if (i == 0) {
                setProcessedWorkloadId(workload.id());
            }
            if (interpolate) {
                consumed += v;
                if ((i > 0) || (samples >= 2)) {
                    const bool pending = ring.pending();
                    {
                        std::lock_guard<std::mutex> lock(shared.batchMutex);
                        // With another workload waiting, the remaining frames are given up. stop
                        // and ready change under one lock, so a reader cannot see the last ready
                        // frame without also seeing that no more will come.
                        stop = (count > i + 1) && pending;
                        PresentBatch &batch = shared.presentBatches[batchIndex];
                        batch.stop = stop;
                        batch.ready++;
                    }
                    if (stop) {
                        // The frames given up still use their time: stopping at i = 0 of 3 adds 2
                        // * v. Otherwise the next workload would owe them on top of its own.
                        consumed += int64_t(count - (i + 1)) * v;
                    }
                    shared.batchCondition.notify_all();
                }
            }
            renderedUs += stopwatch() - before;
            renderedFrames++;
        }

        // Skipped frames never raise ready, so it stays below the count announced in the batch,
        // and stop marks that no more will follow.
        if (skipped && !stop) {
            {
                std::lock_guard<std::mutex> lock(shared.batchMutex);
                shared.presentBatches[batchIndex].stop = true;
            }
            shared.batchCondition.notify_all();
        }

        markUserConfigurationApplied();
        if (!workload.isRepeat()) {
            releaseWorkload();
        }
        workloadTimer.end();
        workloadTimer.pushTotal();
        workloadTimer.clear();
    }
}

// Sleeps while idle work is off; otherwise it submits at most one dispatch per round. The wait
// also ends on a stop request, so running is tested again before any work.
void WorkloadQueue::idleLoop() {
    setCurrentThreadName("DLR Idle");
    while (running) {
        {
            std::unique_lock<std::mutex> lock(idleMutex);
            idleCondition.wait(lock, [&] { return idleWorkActive || !running; });
        }
        const rhi::RenderPipeline *pipeline =
            (ext.shaderLibrary != nullptr) ? ext.shaderLibrary->idlePipeline() : nullptr;
        const rhi::RenderPipelineLayout *layout =
            (ext.shaderLibrary != nullptr) ? ext.shaderLibrary->idlePipelineLayout() : nullptr;
        if (running && (pipeline != nullptr) && (layout != nullptr)) {
            // The workload worker's own command list is used here, so a round is skipped when the
            // mutex is taken instead of holding up its owner. The lock is kept until the wait is
            // over, so the list is not recorded again while it still executes.
            std::unique_lock<std::mutex> commandLock(commandListMutex, std::try_to_lock);
            if (commandLock.owns_lock()) {
                RenderWorker *worker = ext.workloadGraphicsWorker;
                worker->commandList->begin();
                worker->commandList->setPipeline(pipeline);
                worker->commandList->setComputePipelineLayout(layout);
                worker->commandList->dispatch(1, 1, 1);
                worker->commandList->end();
                worker->execute();
                worker->wait();
            }
        }
        sleepMilliseconds(1);
    }
}

} // namespace DLR
