// One display frame of a workload: interpolation stages, the render targets of every
// framebuffer pair, and one command list submitted and waited for.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dlr/render/workload_queue.h"
#include "dlr/services/render_worker.h"

namespace DLR {
namespace {

// Upper bound that clampedRound puts on each scaled width and height. It is even, so rounding a
// width up to the next even number cannot pass it.
constexpr uint32_t MaxTextureSize = 16384;

uint32_t clampedRound(float value) {
    const float clamped = std::clamp(value, 1.0f, float(MaxTextureSize));
    return uint32_t(std::lround(clamped));
}

// Per-thread lists, emptied at each use.
struct FrameScratch {
    std::unordered_set<RenderTargetInterface *> resizedTargets;
    std::vector<std::pair<RenderTargetInterface *, RenderTargetInterface *>> targetPairs;
    std::vector<BufferUploaderInterface *> uploaders;
};

// Returns the calling thread's one instance by reference and keeps the capacity of its vectors
// between uses. A second call on the same thread empties the lists an earlier caller still holds,
// so renderFrame calls it once per workload, when the previous workload is done with them.
FrameScratch &frameScratch() {
    thread_local FrameScratch scratch;
    scratch.resizedTargets.clear();
    scratch.targetPairs.clear();
    scratch.uploaders.clear();
    return scratch;
}

} // namespace

// Chooses framebuffers, targets, scale and sizes for one pair, without resizing anything. On
// false, result stays in its default state with accepted unset, which the later passes of
// renderFrame test before drawing. Calls for the pairs of a workload build on each other, because
// the scale and offsets are stored on targets that several pairs can share.
bool WorkloadQueue::setupFramebufferPair(const WorkloadInterface &workload, uint32_t pairIndex,
                                         const FrameRequest &request, PairSetup &result) {
    SharedQueueResources &shared = *ext.sharedQueueResources;
    result = PairSetup();
    float2 scale = request.parameters->resolutionScale;
    uint32_t downsample = request.parameters->downsampleMultiplier;
    const FramebufferPairInfo pair = workload.framebufferPair(pairIndex);
    // A pair without width has nothing to scale (its draw bounds come from game data).
    if (pair.drawColorRect.isEmpty() || (pair.colorWidth == 0)) {
        return false;
    }

    const uint32_t width = pair.colorWidth;
    const uint32_t height = uint32_t(std::max(pair.drawColorRect.bottom(true), 0));
    const uint32_t outputHeight = workload.outputHeight();
    // One and a half times the output height marks a framebuffer as tall; an unknown output height
    // of 0 falls back to 360. With an output of 240 the limit is 360, so a 480-row pair at scale 4
    // drops to scale 2 and renders 960 rows instead of 1920. The downsample factor is halved along
    // with it, never below 1.
    const uint32_t tallHeight = (outputHeight != 0) ? (3 * outputHeight) / 2 : 360;
    if ((height >= tallHeight) && (scale.y >= 2.0f)) {
        scale.x = std::max(1.0f, scale.x / 2.0f);
        scale.y = std::max(1.0f, scale.y / 2.0f);
        downsample = std::max(1u, downsample / 2);
    }

    FramebufferManagerInterface *manager = shared.framebufferManager.get();
    RenderTargetManagerInterface *targets = shared.renderTargetManager.get();
    // When the colour image is itself used as depth, the pair gets a depth framebuffer at the
    // colour address and no colour framebuffer. Later code therefore treats a null
    // colorFramebuffer as the sign of a depth-only pair.
    const bool needsDepth = pair.depthRead || pair.depthWrite || pair.colorIsDepth;
    {
        // Held just for the lookups that may create records. renderFrame already owns renderMutex
        // here, so code that needs both mutexes must take renderMutex first.
        std::lock_guard<std::mutex> lock(shared.framebufferMutex);
        if (needsDepth) {
            const uint32_t address = pair.colorIsDepth ? pair.colorAddress : pair.depthAddress;
            result.depthFramebuffer = manager->getOrCreate(address, 2, width, height);
            result.depthFramebuffer->isDepthImage = true;
        }
        if (!pair.colorIsDepth) {
            result.colorFramebuffer = manager->getOrCreate(pair.colorAddress, pair.colorSiz, width, height);
        }
    }

    if (result.colorFramebuffer != nullptr) {
        // The last field separates the two kinds of target at one address: 1 for colour, 2 for
        // depth. The conversions in the third pass of renderFrame use the same values to find the
        // opposite kind.
        const RenderTargetKey key = {result.colorFramebuffer->addressStart, width, pair.colorSiz, 1};
        result.colorTarget = targets->get(key, false);
        result.key.colorTargetKey = key;
        if ((result.colorTarget != nullptr) && (result.colorTarget == request.interpolationTarget)) {
            // The interpolation target stands in under the display's ordinary key, so address and
            // width alone cannot tell one such target from another. The number gives each its own
            // entry in the framebuffer cache.
            result.key.targetNumber = request.targetNumber;
        }
    }

    // An even scaled width.
    uint32_t evenWidth = clampedRound(scale.x * float(width));
    evenWidth += evenWidth & 1;
    // The scale is derived again from the rounded width so that both agree. For example, 319
    // pixels at 1.5 give 478.5, rounded to 479 and then 480, and scale.x becomes 480 / 319, about
    // 1.505. scale.y is left alone, so the two may differ slightly.
    scale.x = float(evenWidth) / float(width);

    result.scaledWidth = clampedRound(float(width) * scale.x);
    result.scaledHeight = clampedRound(float(height) * scale.y);
    const int32_t grain = std::max(1, int32_t(std::lround(scale.y)));
    const int32_t square = int32_t(clampedRound(float(width) * scale.y));
    // Finds how many pixels to add to half the difference between the actual width and the width
    // at scale.y, to reach a multiple of the rounded vertical scale. With width 320, scale.x 4 and
    // scale.y 3, the widths are 1280 and 960, half the difference is 160, 160 % 3 is 1, and the
    // offset is 2, as 162 divides by 3. The outer modulo turns a full grain into 0.
    const int32_t offset = (grain - (std::abs(square - int32_t(result.scaledWidth)) / 2) % grain) % grain;
    result.misalignX = offset;
    // The requested size starts at this pair's scaled size and is raised below to that of the
    // colour and depth targets found, so a small pair does not ask a shared target to shrink.
    result.targetWidth = result.scaledWidth;
    result.targetHeight = result.scaledHeight;

    if (result.depthFramebuffer != nullptr) {
        const RenderTargetKey key = {result.depthFramebuffer->addressStart, width, 2, 2};
        result.depthTarget = targets->get(key, false);
        result.key.depthTargetKey = key;
        if (result.depthTarget != nullptr) {
            // Rows drawn at another scale (render to RAM draws at 1) are loaded again from RDRAM.
            if (result.depthTarget->resolutionScale.x != scale.x || result.depthTarget->resolutionScale.y != scale.y) {
                result.depthFramebuffer->rowTracking = 0;
            }
            // Stored only after the comparison above, which needs the scale the target was last
            // drawn at.
            result.depthTarget->resolutionScale.x = scale.x;
            result.depthTarget->resolutionScale.y = scale.y;
            result.targetWidth = std::max(result.targetWidth, result.depthTarget->width);
            result.targetHeight = std::max(result.targetHeight, result.depthTarget->height);
        }
    }
    if (result.colorTarget != nullptr) {
        result.targetWidth = std::max(result.targetWidth, result.colorTarget->width);
        result.targetHeight = std::max(result.targetHeight, result.colorTarget->height);
    }

    // Scale, downsample factor and misalignment are recorded on the colour target, or on the depth
    // target when there is no colour. The reload test below is limited to colour, since the depth
    // target's scale was already compared and overwritten above.
    RenderTargetInterface *recorded = (result.colorTarget != nullptr) ? result.colorTarget : result.depthTarget;
    if (recorded != nullptr) {
        if ((result.colorFramebuffer != nullptr) && (recorded == result.colorTarget) &&
            (recorded->resolutionScale.x != scale.x || recorded->resolutionScale.y != scale.y ||
             recorded->downsampleMultiplier != downsample)) {
            // Zero tracked rows makes the third pass load the framebuffer's contents again from
            // its first row, because what the target holds was drawn at another scale or
            // downsample factor.
            result.colorFramebuffer->rowTracking = 0;
        }
        recorded->resolutionScale.x = scale.x;
        recorded->resolutionScale.y = scale.y;
        recorded->downsampleMultiplier = downsample;
        recorded->misalignX = offset;
        if (offset != 0) {
            // The two misalignments add up to the rounded vertical scale: at scale 3, an offset of
            // 2 gives 1 here.
            recorded->invMisalignX = int32_t(std::lround(scale.y)) - offset;
        }
    }

    result.width = width;
    result.height = height;
    result.scale = scale;
    result.accepted = true;
    return true;
}

// Interpolation runs once for the frame; then each workload goes through three passes over its
// pairs: size the targets, queue the draws, record the commands. Each workload is submitted and
// waited for before the next begins, so the pools, the command list and the scratch lists can be
// reused. The call blocks until the GPU has finished.
void WorkloadQueue::renderFrame(const FrameRequest &request) {
    SharedQueueResources &shared = *ext.sharedQueueResources;
    // Without the frame renderer and the targets of subsystem 9 there is nothing to draw.
    if ((framebufferRenderer == nullptr) || (shared.framebufferManager == nullptr) ||
        (shared.renderTargetManager == nullptr) || (framebufferCache == nullptr) || (request.currentMatcher == nullptr) ||
        (request.previousMatcher == nullptr)) {
        return;
    }
    // Taken before the timer starts, so time spent waiting for another holder is not counted as
    // render time. It is held until the function returns.
    std::lock_guard<std::mutex> renderLock(shared.renderMutex);
    frameRenderTimer.start();

    RenderWorker *worker = ext.workloadGraphicsWorker;
    FramebufferManagerInterface *manager = shared.framebufferManager.get();
    RenderTargetManagerInterface *targets = shared.renderTargetManager.get();
    const WorkloadParameters &parameters = *request.parameters;
    const FrameMatcher &current = *request.currentMatcher;
    const FrameMatcher &previous = *request.previousMatcher;
    const Multisampling multisampling = targets->multisampling();

    InterpolationStageInterface::Input stageInput;
    stageInput.worker = worker;
    stageInput.queue = this;
    stageInput.currentMatcher = request.currentMatcher;
    stageInput.previousMatcher = request.previousMatcher;
    stageInput.previousWeight = request.previousWeight;
    stageInput.currentWeight = request.currentWeight;
    stageInput.aspectRatioScale = parameters.aspectRatioScale;
    const bool camera = current.hasRectanglesToAdjust();
    // cameraDrawn still holds the value from the previous frame here. The rectangle stage thus
    // runs one more time after the last frame with rectangles to adjust, and reading it after the
    // assignment below would lose that extra run.
    bool rectsStage = (std::fabs(parameters.aspectRatioScale - 1.0f) > 1e-6f) || previous.transformInterpolation() ||
                      camera || cameraDrawn;
    cameraDrawn = camera;
    bool transformsStage = previous.transformInterpolation();
    bool lightsStage = request.report.lightsNeedInterpolation;
    bool lookAtStage = request.report.lookAtsNeedInterpolation;
    bool matcherUploaded = request.report.uploaderUsed;
    // The table copies the flags, so clearing the variables later, for the second workload
    // onwards, does not affect it. A stage may be enabled and yet absent, hence the null test in
    // the loop.
    const std::pair<bool, InterpolationStageInterface *> stages[] = {{rectsStage, rectsInterpolator.get()},
                                                                     {transformsStage, transformsInterpolator.get()},
                                                                     {lightsStage, lightsInterpolator.get()},
                                                                     {lookAtStage, lookAtInterpolator.get()}};
    for (const auto &[enabled, stage] : stages) {
        if (enabled && (stage != nullptr)) {
            stage->interpolate(stageInput);
            stage->upload(worker);
        }
    }

    manager->resetTracking();
    // Without multisampling the display pair can draw straight into the interpolation target, so
    // lookups of the display key are redirected to it. With multisampling the pair draws into its
    // own target and is copied across in the third pass. The redirection must be removed at the
    // end of the frame, or later lookups would still find this target.
    const bool overrideDisplay = (multisampling.sampleCount < 2) && (request.interpolationTarget != nullptr);
    if (overrideDisplay) {
        targets->setOverride(request.display.key, request.interpolationTarget);
    }

    thread_local std::vector<PairSetup> pairSetups;
    bool firstWorkload = true;
    for (uint32_t workloadIndex : current.workloadIndices()) {
        Workload &workload = *workloads[workloadIndex];
        if (!firstWorkload) {
            // The stages ran and uploaded once, before this loop, and the first workload's command
            // list takes in their uploaders. Clearing the flags keeps later workloads from listing
            // them again and also skips the interpolated vertex processor for them.
            rectsStage = transformsStage = lightsStage = lookAtStage = matcherUploaded = false;
        }
        firstWorkload = false;

        workload.clearVertexMarkers();
        if (vertexProcessor != nullptr) {
            vertexProcessor->update(worker, workload, request.previousWeight, request.currentWeight);
        }
        if (transformsStage && (interpolatedVertexProcessor != nullptr)) {
            workload.clearInterpolatedVertexMarkers();
            interpolatedVertexProcessor->update(worker, workload, request.currentWeight, request.previousWeight);
        }

        FrameScratch &scratch = frameScratch();
        uint32_t pairCount = workload.framebufferPairCount();
        if (request.pairLimit >= 0) {
            // The limit is the index of the last pair to draw, so 0 draws one pair and 2 draws
            // three. A negative value means no limit.
            pairCount = std::min(pairCount, uint32_t(request.pairLimit) + 1);
        }
        pairSetups.assign(pairCount, PairSetup());

        // Discarded framebuffers go before the pairs take their records: a pair may discard its
        // own framebuffer, and erasing it later would leave the pair holding a freed record.
        for (uint32_t p = 0; p < pairCount; p++) {
            manager->eraseFramebuffers(workload.pairDiscards(p));
        }

        // First pass: targets at their sizes.
        for (uint32_t p = 0; p < pairCount; p++) {
            PairSetup &setup = pairSetups[p];
            if (!setupFramebufferPair(workload, p, request, setup)) {
                continue;
            }
            if (setup.colorFramebuffer != nullptr) {
                setup.colorFramebuffer->resetUploader();
            }
            if (setup.depthFramebuffer != nullptr) {
                setup.depthFramebuffer->resetUploader();
            }
            if ((setup.colorTarget != nullptr) && setup.colorTarget->resize(worker, setup.targetWidth, setup.targetHeight)) {
                // A resized target joins the set whose cached framebuffers are dropped below, and
                // its framebuffer's tracked rows return to zero so that the third pass fills it
                // again from RDRAM.
                scratch.resizedTargets.insert(setup.colorTarget);
                if (setup.colorFramebuffer != nullptr) {
                    setup.colorFramebuffer->rowTracking = 0;
                }
            }
            RenderTargetInterface *depth = setup.depthTarget;
            if (setup.depthFramebuffer == nullptr) {
                if (dummyDepthTarget == nullptr) {
                    dummyDepthTarget = factory.createRenderTarget(0, 2, multisampling, targets->usesHDR());
                    if (dummyDepthTarget != nullptr) {
                        dummyDepthTarget->setupDepth(worker, setup.targetWidth, setup.targetHeight);
                    }
                }
                depth = dummyDepthTarget.get();
            }
            if ((depth != nullptr) && depth->resize(worker, setup.targetWidth, setup.targetHeight)) {
                scratch.resizedTargets.insert(depth);
                if (setup.depthFramebuffer != nullptr) {
                    setup.depthFramebuffer->rowTracking = 0;
                }
            }
            if (setup.colorTarget != nullptr) {
                // A later pair can enlarge a shared colour target after this depth target was
                // sized. If pair 0 leaves both at 640 by 480 and pair 1 raises the colour to 640
                // by 960, the loop after this pass brings pair 0's depth to 640 by 960 too.
                scratch.targetPairs.emplace_back(setup.colorTarget, depth);
            }
            manager->setupOperations(worker, workload.pairOperations(p, OperationSide::Start), setup.scale, targets,
                                     scratch.resizedTargets);
            manager->setupOperations(worker, workload.pairOperations(p, OperationSide::End), setup.scale, targets,
                                     scratch.resizedTargets);
        }
        for (const auto &[color, depth] : scratch.targetPairs) {
            if ((depth != nullptr) && depth->resize(worker, color->width, color->height)) {
                scratch.resizedTargets.insert(depth);
            }
        }
        // Must run after the last resize and before the second pass, which fetches framebuffers
        // from the cache and would otherwise receive ones built on the old textures.
        for (RenderTargetInterface *target : scratch.resizedTargets) {
            framebufferCache->removeTarget(target);
        }

        // Like the pair limit, this is an inclusive index: 0 allows one draw call, and a negative
        // value allows all the calls of the workload.
        const uint32_t callBudget =
            (request.drawCallLimit >= 0) ? uint32_t(request.drawCallLimit) + 1 : workload.drawCallCount();
        if (ext.textureCache != nullptr) {
            // Stays raised until the GPU has finished this workload and is lowered after the wait
            // below. An early exit added in between would have to lower it as well.
            ext.textureCache->incrementLock();
        }
        framebufferRenderer->updateTextureCache(ext.textureCache);
        framebufferRenderer->setFramebufferManager(manager);

        if (changePool != nullptr) {
            // Resetting is possible here because the command list that used the previous
            // workload's changes has already been waited for.
            changePool->reset();
        }
        manager->resetReinterpretDescriptorSets();
        framebufferRenderer->resetFramebuffers(ubershadersVisible, workload.frameScale(), multisampling);

        // Second pass: the draws of every pair.
        uint32_t callsBefore = 0;
        for (uint32_t p = 0; p < pairCount; p++) {
            const PairSetup &setup = pairSetups[p];
            const FramebufferPairInfo pair = workload.framebufferPair(p);
            if (setup.accepted) {
                RenderTargetInterface *depth = (setup.depthTarget != nullptr) ? setup.depthTarget : dummyDepthTarget.get();
                FramebufferRendererInterface::FramebufferDraw draw;
                draw.worker = worker;
                // Two framebuffers are fetched for the same targets, one of them with read-only
                // depth. The colour and depth pointers must match those given to the draw below.
                draw.framebuffer = framebufferCache->get(setup.key, setup.colorTarget, depth);
                draw.framebufferDepthRead = framebufferCache->getReadOnlyDepth(setup.key, setup.colorTarget, depth);
                draw.colorTarget = setup.colorTarget;
                draw.depthTarget = depth;
                draw.workload = &workload;
                draw.pairIndex = p;
                draw.width = setup.width;
                draw.height = setup.height;
                draw.scaledWidth = setup.scaledWidth;
                draw.scaledHeight = setup.scaledHeight;
                draw.rasterShaderCache = ext.rasterShaderCache;
                draw.resolutionScale = setup.scale;
                draw.sourceAspectRatio = parameters.sourceAspectRatio;
                draw.targetAspectRatio = parameters.targetAspectRatio;
                draw.extAspectPercentage = parameters.extAspectPercentage;
                // The offset is read back from the target, not from the setup. Pairs that share a
                // target therefore all use the value stored last in the first pass.
                RenderTargetInterface *recorded = (setup.colorTarget != nullptr) ? setup.colorTarget : depth;
                draw.misalignX = (recorded != nullptr) ? recorded->misalignX : 0;
                draw.previousMatcher = &previous;
                draw.currentMatcher = &current;
                draw.deltaTime = request.deltaTime;
                draw.ubershadersOnly = ubershadersOnly;
                draw.postBlendNoise = parameters.postBlendNoise;
                draw.postBlendNoiseNegative = parameters.postBlendNoiseNegative;
                // Shares the budget out in pair order. With a budget of 10 and pairs of 6, 8 and 5
                // calls, the limits are 6, 4 and 0. The test before the subtraction prevents
                // unsigned wrap-around once the budget is spent.
                const uint32_t left = (callBudget > callsBefore) ? callBudget - callsBefore : 0;
                draw.drawCallLimit = std::min(left, pair.drawCallCount);
                framebufferRenderer->addFramebuffer(draw);
            }
            // Counted for rejected pairs as well, so the limit refers to a call's position in the
            // workload, not to the number of calls drawn.
            callsBefore += pair.drawCallCount;
        }

        const bool tiles = workload.hasTextureTiles();
        if (tiles) {
            framebufferRenderer->setupTextures(worker, workload, ext.bufferUploaders[2]);
        }
        auto addUploader = [&scratch](bool used, BufferUploaderInterface *uploader) {
            if (used && (uploader != nullptr)) {
                scratch.uploaders.push_back(uploader);
            }
        };
        addUploader(tiles, ext.bufferUploaders[2]);
        addUploader(matcherUploaded, ext.bufferUploaders[1]);
        addUploader(parameters.debugUpload, ext.bufferUploaders[0]);
        // Arguments are evaluated before addUploader can look at the flag, so each call needs its
        // own null test before asking the interpolator for its uploader.
        addUploader(rectsStage && (rectsInterpolator != nullptr), rectsInterpolator ? rectsInterpolator->uploader() : nullptr);
        addUploader(transformsStage && (transformsInterpolator != nullptr),
                    transformsInterpolator ? transformsInterpolator->uploader() : nullptr);
        addUploader(lightsStage && (lightsInterpolator != nullptr), lightsInterpolator ? lightsInterpolator->uploader() : nullptr);
        addUploader(lookAtStage && (lookAtInterpolator != nullptr), lookAtInterpolator ? lookAtInterpolator->uploader() : nullptr);

        // Covers recording, submission and the wait, and is released at the end of each pass of
        // the workload loop.
        std::lock_guard<std::mutex> commandLock(commandListMutex);
        rhi::RenderCommandList *commandList = worker->commandList.get();
        commandList->begin();
        commandList->resetQueryPool(queryPool.get(), 0, 2);
        commandList->writeTimestamp(queryPool.get(), 0);
        framebufferRenderer->endFramebuffers(worker);
        framebufferRenderer->recordSetup(worker, scratch.uploaders, vertexProcessor.get(),
                                         transformsStage ? interpolatedVertexProcessor.get() : nullptr);

        // Third pass: framebuffer operations, RDRAM contents, the draws and the write records.
        uint32_t recordedPairs = 0;
        for (uint32_t p = 0; p < pairCount; p++) {
            const FramebufferPairInfo pair = workload.framebufferPair(p);
            // Start and end operations are performed for rejected pairs too; only the loading, the
            // draws and the write records depend on acceptance.
            manager->performOperations(worker, &workload, changePool.get(), workload.pairOperations(p, OperationSide::Start),
                                       targets, ext.textureCache, parameters.resolutionScale, p);
            PairSetup &setup = pairSetups[p];
            if (setup.accepted) {
                FramebufferInterface *colorFramebuffer = setup.colorFramebuffer;
                FramebufferInterface *depthFramebuffer = setup.depthFramebuffer;
                if ((colorFramebuffer != nullptr) && (setup.colorTarget != nullptr)) {
                    if (pair.reloadColor) {
                        colorFramebuffer->clearLastWrite();
                        setup.colorTarget->clearColor(worker);
                        colorFramebuffer->rowTracking = 0;
                    } else if (colorFramebuffer->lastWriteType == FramebufferInterface::WriteDepth) {
                        RenderTargetInterface *source = targets->get(
                            {colorFramebuffer->addressStart, colorFramebuffer->width, colorFramebuffer->siz, 2}, false);
                        if ((source != nullptr) && !source->isEmpty()) {
                            const FixedRect &rect = colorFramebuffer->modifiedRect;
                            setup.colorTarget->convertFromTarget(worker, source, rect.left(false), rect.top(false),
                                                                 rect.width(false, true), rect.height(false, true),
                                                                 ext.shaderLibrary);
                        }
                        colorFramebuffer->clearLastWrite();
                    }
                    // rowTracking is the number of rows already loaded, so only the rows from
                    // there to writtenHeight are copied. If 240 rows are loaded and the written
                    // height grows to 480, rows 240 to 479 are fetched; if nothing is new, the
                    // copy is skipped.
                    const uint32_t rowStart = colorFramebuffer->rowTracking;
                    const uint32_t rowEnd = colorFramebuffer->writtenHeight;
                    if (rowEnd > rowStart) {
                        FramebufferChange *change = colorFramebuffer->copyRAMFromSnapshot(
                            worker, workload, changePool.get(), FramebufferInterface::WriteColor, pair.colorFmt, p, rowStart,
                            rowEnd);
                        if (change != nullptr) {
                            setup.colorTarget->copyFromChanges(worker, change, colorFramebuffer->width, rowEnd - rowStart,
                                                               rowStart, ext.shaderLibrary);
                        }
                        colorFramebuffer->rowTracking = rowEnd;
                    }
                }
                bool depthFromRAM = false;
                if ((depthFramebuffer != nullptr) && (setup.depthTarget != nullptr)) {
                    // A depth-only pair has its depth at the colour address, so the colour reload
                    // flag is the one that applies to it.
                    const bool reload = (colorFramebuffer != nullptr) ? pair.reloadDepth : pair.reloadColor;
                    if (reload) {
                        depthFramebuffer->clearLastWrite();
                        setup.depthTarget->clearDepth(worker);
                        depthFramebuffer->rowTracking = 0;
                    } else if (depthFramebuffer->lastWriteType == FramebufferInterface::WriteColor) {
                        RenderTargetInterface *source = targets->get(
                            {depthFramebuffer->addressStart, depthFramebuffer->width, depthFramebuffer->siz, 1}, false);
                        if ((source != nullptr) && !source->isEmpty()) {
                            const FixedRect &rect = depthFramebuffer->modifiedRect;
                            setup.depthTarget->convertFromTarget(worker, source, rect.left(false), rect.top(false),
                                                                 rect.width(false, true), rect.height(false, true),
                                                                 ext.shaderLibrary);
                        }
                        depthFramebuffer->clearLastWrite();
                    }
                    const uint32_t rowStart = depthFramebuffer->rowTracking;
                    const uint32_t rowEnd = depthFramebuffer->writtenHeight;
                    if (rowEnd > rowStart) {
                        FramebufferChange *change = depthFramebuffer->copyRAMFromSnapshot(
                            worker, workload, changePool.get(), FramebufferInterface::WriteDepth, 5, p, rowStart, rowEnd);
                        if (change != nullptr) {
                            setup.depthTarget->copyFromChanges(worker, change, depthFramebuffer->width, rowEnd - rowStart,
                                                               rowStart, ext.shaderLibrary);
                            // Remembered so that the write record below marks the framebuffer as
                            // depth even when the pair itself writes none.
                            depthFromRAM = true;
                        }
                        depthFramebuffer->rowTracking = rowEnd;
                    }
                }

                framebufferRenderer->recordFramebuffer(worker, recordedPairs);
                rhi::RenderTextureBarrier barriers[2];
                uint32_t barrierCount = 0;
                for (RenderTargetInterface *target : {setup.colorTarget, setup.depthTarget}) {
                    rhi::RenderTexture *texture = (target != nullptr) ? target->getTexture() : nullptr;
                    if (texture != nullptr) {
                        barriers[barrierCount++] = rhi::RenderTextureBarrier(texture, rhi::RenderTextureLayout::SHADER_READ);
                    }
                }
                if (barrierCount != 0) {
                    commandList->barriers(rhi::RenderBarrierStage::GRAPHICS | rhi::RenderBarrierStage::COMPUTE, nullptr,
                                          0, barriers, barrierCount);
                }

                // The multisampled counterpart of the display override: once the display pair is
                // drawn, its colour target is copied into the interpolation target, which is first
                // given the same size.
                if ((int32_t(p) == request.display.pairIndex) && (multisampling.sampleCount >= 2) &&
                    (request.interpolationTarget != nullptr) && (setup.colorTarget != nullptr)) {
                    request.interpolationTarget->resize(worker, setup.colorTarget->width, setup.colorTarget->height);
                    request.interpolationTarget->copyFromTarget(worker, setup.colorTarget, ext.shaderLibrary);
                }

                // Colour and depth of one pair share this timestamp, as they are written by the
                // same draws.
                const uint64_t timestamp = manager->nextWriteTimestamp();
                if (colorFramebuffer != nullptr) {
                    // Bounds are merged in scaled pixels, the units of the target, so at scale 2 a
                    // rectangle ending at 320 ends at 640 here.
                    colorFramebuffer->modifiedRect.merge(pair.drawColorRect.scaled(setup.scale.x, setup.scale.y));
                    colorFramebuffer->lastWriteType = FramebufferInterface::WriteColor;
                    colorFramebuffer->lastWriteFmt = pair.colorFmt;
                    colorFramebuffer->lastWriteTimestamp = timestamp;
                }
                // A pair that merely tests against existing depth leaves the earlier depth record
                // as it was. The record is renewed if rows came from RDRAM, if the last write was
                // colour, if the pair is depth-only, or if it writes depth.
                if ((depthFramebuffer != nullptr) &&
                    (depthFromRAM || (depthFramebuffer->lastWriteType == FramebufferInterface::WriteColor) ||
                     (colorFramebuffer == nullptr) || pair.depthWrite)) {
                    const FixedRect &bounds = (colorFramebuffer != nullptr) ? pair.drawDepthRect : pair.drawColorRect;
                    if (!bounds.isEmpty()) {
                        depthFramebuffer->modifiedRect.merge(bounds.scaled(setup.scale.x, setup.scale.y));
                    }
                    depthFramebuffer->lastWriteType = FramebufferInterface::WriteDepth;
                    depthFramebuffer->lastWriteFmt = 5;
                    depthFramebuffer->lastWriteTimestamp = timestamp;
                }
                recordedPairs++;
            }
            manager->performOperations(worker, &workload, changePool.get(), workload.pairOperations(p, OperationSide::End),
                                       targets, ext.textureCache, parameters.resolutionScale, p);
        }

        commandList->writeTimestamp(queryPool.get(), 1);
        commandList->end();
        // The uploads this command list reads must be complete before it is submitted. The wait
        // after submission then lets the next workload reuse the worker's command list and the
        // pools.
        framebufferRenderer->waitForUploaders();
        worker->execute();
        worker->wait();

        if (queryPool->queryResults()) {
            const uint64_t *results = queryPool->getResults();
            // One sample is added per workload, not per frame, and none if the query results
            // cannot be read. The difference is divided by a million, so 8,000,000 becomes 8.
            frameGpuTimer.addSample(double(results[1] - results[0]) / 1e6);
        }
        if (ext.textureCache != nullptr) {
            ext.textureCache->decrementLock();
        }
    }

    if (overrideDisplay) {
        targets->removeOverride(request.display.key);
    }
    // Advanced once per call, however many workloads the frame had. The timer closed next spans
    // all of them, including the waits for the GPU.
    framebufferRenderer->advanceFrameCounter();
    frameRenderTimer.end();
    frameRenderTimer.pushTotal();
    frameRenderTimer.clear();
}

} // namespace DLR
