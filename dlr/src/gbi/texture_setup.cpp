// Texture identification at submission (the replay of a pair's TMEM loads, the hashes of its
// tiles, the reinterpretation of tile copies) and the render-to-RAM path: the frame's pairs are
// drawn at once in batches and their pixels written back into RDRAM, so that the game and the
// later pairs that load them see them.
#include <algorithm>
#include <bit>
#include <cstring>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "dlr/gbi/state.h"
#include "dlr/render/frame_factory.h"
#include "dlr/render/framebuffer_tracking.h"
#include "dlr/render/queue_resources.h"
#include "dlr/render/workload.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/render_worker.h"
#include "dlr/services/renderer_configurations.h"
#include "dlr/textures/texture_dump.h"
#include "dlr/textures/tmem_hasher.h"

namespace DLR {

namespace {

// The reinterpretation of one tile copy, hashed as the key of its result.
struct ReinterpretKey {
    // The id of the tile copy itself, taken before the tile's reference is replaced by that of the
    // result.
    uint64_t sourceId = 0;
    uint64_t paletteHash = 0;
    // The left texel's remainder by the step, from 0 to the step minus 1; it stays 0 when no step
    // applies.
    int32_t sOffset = 0;
    // Holds -1 when no step applies, otherwise the step in texels negated, so a step of 4 texels
    // gives -4.
    int32_t stepDivider = 0;
    uint8_t copySiz = 0;
    uint8_t copyFmt = 0;
    uint8_t tileSiz = 0;
    uint8_t tileFmt = 0;
    uint8_t fixULS = 0;
    uint8_t padding[7] = {};
};
static_assert(sizeof(ReinterpretKey) == 40);

} // namespace

// Walks the pair's calls in submission order and, for each one, replays its loads before looking
// at its tiles, so that a tile is hashed against the TMEM its own call sees. Both cursors only
// move forward and belong to the caller, who carries them from pair to pair: resetting one within
// a frame would replay loads or identify tiles a second time.
void State::setupTextures(Workload &workload, FramebufferPair &pair, uint32_t &loadCursor, uint32_t &tileCursor) {
    DrawData &d = workload.drawData;
    TextureCacheInterface *textureCache = setupRecord.textureCache;
    const EnhancementConfiguration *enhancement = setupRecord.enhancementConfig;
    for (uint32_t j = 0; j < pair.projectionCount; j++) {
        Projection &projection = pair.projections[j];
        for (uint32_t k = 0; k < projection.drawCallCount; k++) {
            const DrawCall &call = projection.drawCalls[k];
            // 1. The loads before the call, now copying RDRAM into TMEM.
            const uint64_t loadEnd = std::min<uint64_t>(uint64_t(call.loadOperationStart) + call.loadOperationCount,
                                                        d.loadOperations.size());
            // The cursor also takes in loads that lie before the call's own range: at 3, with a
            // call that starts at 5 and has 2 loads, operations 3 to 6 are replayed. A call whose
            // range ends behind the cursor replays nothing.
            while (loadCursor < loadEnd) {
                rdp->replayLoadOperation(d.loadOperations[loadCursor]);
                loadCursor++;
            }
            // 2. The identity of each tile. A call without tiles (a fill) keeps the tile index of
            // the last textured call, even of the previous frame's: it identifies none, or the
            // tiles of later calls would be hashed before their loads reach TMEM.
            const uint64_t tileEnd =
                call.textureTileCount == 0
                    ? tileCursor
                    : std::min<uint64_t>(uint64_t(call.textureTileIndex) + call.textureTileCount, d.callTiles.size());
            while (tileCursor < tileEnd) {
                CallTile &e = d.callTiles[tileCursor];
                tileCursor++;
                // The cursor has already moved on, so an invalid tile is skipped for good and
                // keeps the reference it had.
                if (e.valid == 0) {
                    continue;
                }
                // The reference is already known here, so TMEM is not hashed; the hash is only
                // registered for upload, with the tile's size.
                if (e.fromTileCopy == 0 && e.textureReference != 0) {
                    textureUploadTracker.registerHash(*this, textureCache, workload.workloadId, e.width, e.height,
                                                      e.textureReference);
                } else if (e.fromTileCopy == 0) {
                    // A tile that can sample past TMEM samples the whole TMEM image.
                    e.textureReference =
                        e.exceedsTMEM != 0
                            ? textureUploadTracker.hashTMEMRange(*this, e.tile, textureCache, workload.workloadId, 0,
                                                                 uint16_t(TMEMHasher::TMEMSize), e.width, e.height,
                                                                 e.tlut)
                            : textureUploadTracker.hashTile(*this, e.tile, textureCache, workload.workloadId, e.width,
                                                            e.height, e.tlut);
                } else if (e.reinterpret != 0 && framebufferTracker != nullptr) {
                    // A tile copy is named by an id, not by TMEM contents. When its pixels must be
                    // read in another size or format, the key gathers what the result depends on,
                    // so that equal requests can share one result.
                    ReinterpretKey key;
                    key.sourceId = e.textureReference;
                    key.copySiz = e.copySiz;
                    key.copyFmt = e.copyFmt;
                    key.tileSiz = e.tile.siz;
                    key.tileFmt = e.tile.fmt;
                    key.sOffset = 0;
                    key.stepDivider = -1;
                    key.fixULS = 1;
                    const int32_t step = call.rectStep[0];
                    // A step counts only when the tile's texels are smaller than the copy's, the
                    // rectangle advances by whole texels (1024 each) and the tile starts on a
                    // whole texel (uls is in quarters). Otherwise the defaults above stand.
                    if (e.tile.siz < e.copySiz && step > 0 && (step % 1024) == 0 && (e.tile.uls % 4) == 0) {
                        const uint32_t m = uint32_t(step / 1024);
                        // Only powers of two from 2 up are taken. For example, a step of 4096 with
                        // uls 24 gives m = 4 and texel = 6, hence a divider of -4 and an offset of
                        // 2.
                        if (m >= 2 && std::has_single_bit(m)) {
                            const uint32_t texel = e.tile.uls / 4;
                            key.stepDivider = -int32_t(m);
                            key.sOffset = int32_t(texel % m);
                            const bool fix = enhancement != nullptr && enhancement->reinterpretationFixULS;
                            // The shift gives how many tile texels fit in one texel of the copy.
                            // With a 16-bit copy (2) read as 8-bit (1) that is 2, so a tile
                            // starting at texel 2 clears fixULS and one starting at texel 3 keeps
                            // it.
                            if (fix && (1u << (e.copySiz - e.tile.siz)) >= texel) {
                                key.fixULS = 0;
                            }
                        }
                    }
                    // Without a TLUT the palette hash stays 0, so changes to the palette area do
                    // not split the results.
                    if (e.tlut != 0) {
                        // The palette area, handed to the texture cache for the reinterpretation;
                        // a 4-bit palette near TMEM's end is cut at its end.
                        const bool eightBit = (e.tile.siz & 3) == 1;
                        // Palettes sit in the upper half of TMEM. An 8-bit tile takes all 2048
                        // bytes of it; a 4-bit tile with palette 3 takes 256 bytes from 2048 + 3 *
                        // 128 = 2432. The call also queues those bytes for upload, under the hash
                        // that the operation carries.
                        key.paletteHash = textureUploadTracker.hashPalette(
                            *this, textureCache, workload.workloadId,
                            eightBit ? uint16_t(2048) : uint16_t(2048 + (e.tile.palette & 15) * 128),
                            eightBit ? uint16_t(2048) : uint16_t(256));
                    }
                    const uint64_t keyHash = XXH3_64bits(&key, sizeof(key));
                    auto found = framebufferTracker->reinterpretedCopies.find(keyHash);
                    // The same reinterpretation was requested before: its result is reused and no
                    // second operation is queued.
                    if (found != framebufferTracker->reinterpretedCopies.end()) {
                        e.textureReference = found->second;
                    } else {
                        ReinterpretTileParams params;
                        params.sourceId = e.textureReference;
                        params.sourceSiz = e.copySiz;
                        params.sourceFmt = e.copyFmt;
                        // The result gets an id of its own with the dimensions of the copy, which
                        // leaves the source copy intact for tiles that read it in its own format.
                        params.destinationId = framebufferTracker->findTileCopyId(e.copyWidth, e.copyHeight);
                        params.tileSiz = e.tile.siz;
                        params.tileFmt = e.tile.fmt;
                        params.sOffset = key.sOffset;
                        params.stepDivider = key.stepDivider;
                        params.fixULS = key.fixULS != 0;
                        params.paletteHash = key.paletteHash;
                        params.tlut = e.tlut;
                        // Queued on the pair's start side, because start operations are performed
                        // ahead of the pair's draws, which sample the result.
                        pair.startFbOperations.push_back(framebufferTracker->makeReinterpretTileOperation(params));
                        framebufferTracker->reinterpretedCopies.emplace(keyHash, params.destinationId);
                        // Replaced last: both the key and the operation's source needed the old
                        // reference.
                        e.textureReference = params.destinationId;
                    }
                }
            }
        }
    }
}

// Identifies one pair with the cursors kept for the whole frame, so pairs must be passed in
// ascending order. The loads it replays read RDRAM, so whatever the pair depends on must have been
// written back beforehand.
void State::identifyTextures(Workload &workload, uint32_t pairIndex) {
    setupTextures(workload, workload.fbPairs[pairIndex], batchLoadCursor, batchTileCursor);
    // Extends the range of tiles that the next renderFramebufferPairs hands to the renderer;
    // tileStart marks where the previous hand-over stopped.
    batch.tileEnd = batchTileCursor;
}

// Makes the pair the current one of the batch: its size and framebuffers overwrite those of the
// pair before. Code that loops over pairs must therefore call it again for each pair. It returns
// false, with the batch unchanged, when there is no workload, the index is out of range or nothing
// was drawn to the colour image. It needs no render targets, which lets the final write-back use
// it too.
bool State::prepareFramebufferPair(uint32_t index) {
    Workload *w = currentWorkload();
    FramebufferManagerInterface *manager =
        setupRecord.sharedQueueResources != nullptr ? setupRecord.sharedQueueResources->framebufferManager.get()
                                                    : nullptr;
    if (w == nullptr || index >= w->fbPairCount) {
        return false;
    }
    const FramebufferPair &pair = w->fbPairs[index];
    if (pair.drawColorRect.isEmpty()) {
        return false;
    }
    // The height runs from the top of the image to the bottom of the drawn area, not just over the
    // drawn rows, and is at least 1.
    const int32_t bottom = std::max(pair.drawColorRect.bottom(true), 1);
    batch.width = pair.colorImage.width;
    batch.height = uint32_t(bottom);
    // Cleared first, so that a pair without depth, or a missing manager, does not inherit the
    // framebuffers of the pair before.
    batch.colorFramebuffer = nullptr;
    batch.depthFramebuffer = nullptr;
    if (manager != nullptr) {
        batch.colorFramebuffer =
            manager->getOrCreate(pair.colorImage.address, pair.colorImage.siz, batch.width, batch.height);
        // Depth counts as soon as it is read, even if it is never written. The depth image brings
        // no width of its own here and shares that of the colour image; its size is fixed at 2.
        if (pair.depthRead || pair.depthWrite) {
            batch.depthFramebuffer = manager->getOrCreate(pair.depthImage.address, 2, batch.width, batch.height);
        }
    }
    return true;
}

// Adds the render targets to what prepareFramebufferPair sets. It succeeds without a depth target,
// so callers must check for one and put the dummy in its place.
bool State::setupRenderTargets(uint32_t index) {
    if (!prepareFramebufferPair(index)) {
        return false;
    }
    Workload *w = currentWorkload();
    SharedQueueResources *shared = setupRecord.sharedQueueResources;
    RenderTargetManagerInterface *targets = shared != nullptr ? shared->renderTargetManager.get() : nullptr;
    batch.colorTarget = nullptr;
    batch.depthTarget = nullptr;
    if (targets == nullptr) {
        return false;
    }
    const FramebufferPair &pair = w->fbPairs[index];
    // The last value of the key separates the two uses of an address: 1 for the colour target, 2
    // for the depth target. The same image can thus have one of each, which the conversions in
    // renderFramebufferPairs rely on.
    batch.colorTarget = targets->get({pair.colorImage.address, pair.colorImage.width, pair.colorImage.siz, 1}, false);
    if (batch.depthFramebuffer != nullptr) {
        batch.depthTarget = targets->get({pair.depthImage.address, pair.colorImage.width, 2, 2}, false);
    }
    return batch.colorTarget != nullptr;
}

// Opens the recording that renderFramebufferPairs closes and runs, so the two must alternate. The
// change pool and the descriptor sets are reset here, which is possible because the previous batch
// was waited for and its commands no longer use them.
void State::beginPairBatch(Workload &) {
    SharedQueueResources *shared = setupRecord.sharedQueueResources;
    RenderWorker *worker = setupRecord.framebufferGraphicsWorker;
    if (changePool != nullptr) {
        changePool->reset();
    }
    if (worker != nullptr) {
        worker->commandList->begin();
    }
    if (shared != nullptr && shared->framebufferManager != nullptr) {
        shared->framebufferManager->resetReinterpretDescriptorSets();
    }
    if (framebufferRenderer != nullptr) {
        // The framebuffer renderer must match the sample count of the targets; without a target
        // manager the default is used.
        const Multisampling multisampling = (shared != nullptr && shared->renderTargetManager != nullptr)
                                                ? shared->renderTargetManager->multisampling()
                                                : Multisampling();
        framebufferRenderer->resetFramebuffers(false, 1.0f, multisampling);
    }
}

// Sizes the targets of the whole frame first, then gathers pairs into batches. A batch is drawn
// and written back as soon as the next pair needs its pixels in RDRAM, and only then are that
// pair's loads replayed. The order of flush, begin and identify must hold, or the replay would
// copy old RDRAM into TMEM.
void State::renderToRAM(Workload &workload) {
    RenderWorker *worker = setupRecord.framebufferGraphicsWorker;
    SharedQueueResources *shared = setupRecord.sharedQueueResources;
    RenderTargetManagerInterface *targets = shared != nullptr ? shared->renderTargetManager.get() : nullptr;
    const EmulatorConfiguration *emulator = setupRecord.emulatorConfig;
    const bool copyWithGPU = emulator != nullptr && emulator->copyWithGPU;

    // 1 to 3. Targets grown to their pairs.
    resizedTargets.clear();
    targetsToResize.clear();
    // The cursors index the lists of the whole workload, so they restart together with the batch,
    // once per frame and not per batch.
    batch = PairBatch();
    batchLoadCursor = 0;
    batchTileCursor = 0;
    for (uint32_t i = 0; i < workload.fbPairCount; i++) {
        // A pair that draws no colour or has no colour target is passed over; the code below can
        // rely on a colour target.
        if (!setupRenderTargets(i)) {
            continue;
        }
        if (batch.colorFramebuffer != nullptr) {
            batch.colorFramebuffer->resetUploader();
        }
        if (batch.depthFramebuffer != nullptr) {
            batch.depthFramebuffer->resetUploader();
        }
        // The workload thread may have drawn these targets at another resolution scale. Render to
        // RAM draws at scale 1, so their rows are loaded again from RDRAM at that scale.
        const auto atScaleOne = [&](RenderTargetInterface *target, FramebufferInterface *framebuffer) {
            if (target == nullptr ||
                (target->resolutionScale.x == 1.0f && target->resolutionScale.y == 1.0f &&
                 target->downsampleMultiplier == 1)) {
                return;
            }
            target->resolutionScale.x = 1.0f;
            target->resolutionScale.y = 1.0f;
            target->downsampleMultiplier = 1;
            target->misalignX = 0;
            target->invMisalignX = 0;
            // Listed although its size may not change: framebuffers cached for its old state have
            // to be dropped as well.
            resizedTargets.insert(target);
            if (framebuffer != nullptr) {
                // Zero means that no row is loaded, which makes renderFramebufferPairs clear the
                // target and fetch its rows again.
                framebuffer->rowTracking = 0;
            }
        };
        atScaleOne(batch.colorTarget, batch.colorFramebuffer);
        atScaleOne(batch.depthTarget, batch.depthFramebuffer);
        if (batch.colorTarget->resize(worker, batch.width, batch.height)) {
            resizedTargets.insert(batch.colorTarget);
        }
        RenderTargetInterface *depth = batch.depthTarget;
        if (depth == nullptr) {
            // One dummy depth target serves the pairs that have no depth of their own. It is
            // created on first need and grows with the largest of them.
            if (dummyDepthTarget == nullptr && targets != nullptr) {
                dummyDepthTarget =
                    factory.createRenderTarget(0, 2, targets->multisampling(), targets->usesHDR());
            }
            depth = dummyDepthTarget.get();
        }
        // The colour target may have grown larger on the workload thread (a higher resolution
        // scale): the depth target keeps up with it so that their framebuffer is valid.
        if (depth != nullptr && depth->resize(worker, std::max(batch.width, batch.colorTarget->width),
                                              std::max(batch.height, batch.colorTarget->height))) {
            resizedTargets.insert(depth);
        }
        targetsToResize.emplace_back(batch.colorTarget, depth);
    }
    // Cached framebuffers still refer to the targets as they were before the resize; once removed,
    // the next lookup has to build them anew.
    for (RenderTargetInterface *target : resizedTargets) {
        if (renderFramebufferManager != nullptr) {
            renderFramebufferManager->removeTarget(target);
        }
    }
    // Emptied for the batches, which collect in it the targets resized by their own operations.
    resizedTargets.clear();

    // 4. Textures in use stay alive until the frame is handed over.
    if (setupRecord.textureCache != nullptr) {
        setupRecord.textureCache->incrementLock();
    }
    batch.firstPair = 0;
    batch.tileStart = 0;
    batch.tileEnd = 0;
    batch.drawDataRecorded = false;
    batch.vertexPassRecorded = false;
    beginPairBatch(workload);

    // 5, 6. A pair that reads what an earlier one wrote waits for it to be in RDRAM.
    if (workload.fbPairCount > 0) {
        FramebufferPair &first = workload.fbPairs[0];
        // Nothing in this frame precedes the first pair, so without GPU copies it has nothing to
        // wait for.
        if (!copyWithGPU) {
            first.syncRequired = false;
        } else if (first.syncRequired) {
            // No pair lies before pair 0, so this batch draws nothing. It still submits the
            // frame's draw data and completes on the worker before the first pair's loads are
            // replayed.
            renderFramebufferPairs(0);
            beginPairBatch(workload);
        }
        identifyTextures(workload, 0);
    }
    for (uint32_t i = 1; i < workload.fbPairCount; i++) {
        FramebufferPair &pair = workload.fbPairs[i];
        // The pair joins the open batch. With five pairs of which only pair 3 needs a sync, pairs
        // 0 to 2 form one batch, and pairs 3 and 4 the one flushed after the loop.
        if (copyWithGPU && !pair.syncRequired) {
            identifyTextures(workload, i);
            continue;
        }
        // Without GPU copies a pair can see earlier pixels only through RDRAM, so every pair after
        // the first starts a new batch and each batch holds one pair.
        if (!copyWithGPU) {
            pair.syncRequired = true;
        }
        // The count is exclusive: this draws the pairs before i and leaves i for the next batch.
        renderFramebufferPairs(i);
        beginPairBatch(workload);
        identifyTextures(workload, i);
    }
    // 7.
    renderFramebufferPairs(workload.fbPairCount);
}

// Draws the pairs from batch.firstPair up to, but not including, count and returns once their
// pixels are in RDRAM. All pairs are first added to the framebuffer renderer, then recorded one by
// one, run together and copied out. It expects beginPairBatch and, for each pair in the range,
// identifyTextures to have been called.
void State::renderFramebufferPairs(uint32_t count) {
    WorkloadQueue *queue = setupRecord.workloadQueue;
    Workload *w = currentWorkload();
    Workload *slot = queue != nullptr ? queue->workloads[queue->ring.writeIndex()].get() : nullptr;
    RenderWorker *worker = setupRecord.framebufferGraphicsWorker;
    SharedQueueResources *shared = setupRecord.sharedQueueResources;
    FramebufferManagerInterface *manager = shared != nullptr ? shared->framebufferManager.get() : nullptr;
    RenderTargetManagerInterface *targets = shared != nullptr ? shared->renderTargetManager.get() : nullptr;
    ShaderLibrary *shaderLibrary = setupRecord.shaderLibrary;
    const EmulatorConfiguration *emulator = setupRecord.emulatorConfig;
    if (w == nullptr || slot == nullptr) {
        return;
    }
    const uint32_t first = batch.firstPair;
    const float2 scale = {1.0f, 1.0f};

    // 1, 2. Operation targets sized, grown targets dropped from the framebuffer cache.
    if (manager != nullptr && targets != nullptr) {
        // Done for both sides of every pair before any framebuffer is looked up, since an
        // operation can resize a target that a pair of this batch draws to.
        for (uint32_t p = first; p < count; p++) {
            manager->setupOperations(worker, slot->pairOperations(p, OperationSide::Start), scale, targets,
                                     resizedTargets);
            manager->setupOperations(worker, slot->pairOperations(p, OperationSide::End), scale, targets,
                                     resizedTargets);
        }
    }
    for (RenderTargetInterface *target : resizedTargets) {
        if (renderFramebufferManager != nullptr) {
            renderFramebufferManager->removeTarget(target);
        }
    }
    resizedTargets.clear();

    // 3. The pairs join the framebuffer renderer.
    std::vector<uint32_t> added;
    if (framebufferRenderer != nullptr) {
        for (uint32_t p = first; p < count; p++) {
            // Pairs that fail here never enter the added list, so they get neither draws nor a
            // write-back, though their operations are still performed.
            if (!setupRenderTargets(p)) {
                continue;
            }
            const FramebufferPair &pair = w->fbPairs[p];
            RenderTargetInterface *depth = batch.depthTarget != nullptr ? batch.depthTarget : dummyDepthTarget.get();
            RenderFramebufferKey key;
            key.colorTargetKey = {pair.colorImage.address, pair.colorImage.width, pair.colorImage.siz, 1};
            // With the dummy in place the depth part of the key stays at its default, so a pair
            // without depth is not mistaken for one with a real depth image.
            if (batch.depthTarget != nullptr) {
                key.depthTargetKey = {pair.depthImage.address, pair.colorImage.width, 2, 2};
            }
            FramebufferRendererInterface::FramebufferDraw draw;
            draw.worker = worker;
            if (renderFramebufferManager != nullptr) {
                draw.framebuffer = renderFramebufferManager->get(key, batch.colorTarget, depth);
                // A second framebuffer over the same targets, with depth as read-only, is handed
                // over next to the normal one.
                draw.framebufferDepthRead = renderFramebufferManager->getReadOnlyDepth(key, batch.colorTarget, depth);
            }
            draw.colorTarget = batch.colorTarget;
            draw.depthTarget = depth;
            draw.workload = slot;
            draw.pairIndex = p;
            draw.width = batch.width;
            draw.height = batch.height;
            // Scaled and native sizes are equal, as the scale is 1 here.
            draw.scaledWidth = batch.width;
            draw.scaledHeight = batch.height;
            draw.rasterShaderCache = setupRecord.rasterShaderCache;
            draw.resolutionScale = scale;
            draw.postBlendNoise = emulator != nullptr && emulator->postBlendNoise;
            draw.postBlendNoiseNegative = emulator != nullptr && emulator->postBlendNoiseNegative;
            // The debugger's "View Draw Call" holds here too: what these draws write back to RDRAM
            // is what later frames upload again.
            draw.drawCallLimit = uint32_t(-1);
            if (debugger.viewDrawCall >= 0) {
                uint32_t callsBefore = 0;
                // The debugger counts calls over the whole frame, so the sum starts at pair 0 and
                // not at the first pair of the batch.
                for (uint32_t q = 0; q < p; q++) {
                    callsBefore += uint32_t(w->fbPairs[q].drawCallCount);
                }
                const uint32_t budget = uint32_t(debugger.viewDrawCall) + 1;
                // With viewDrawCall 5 the budget is 6. If the first two pairs have 4 and 8 calls,
                // pair 0 is limited to 4 and pair 1 to 6 - 4 = 2; the pairs after them get 0.
                draw.drawCallLimit = std::min(budget > callsBefore ? budget - callsBefore : 0, uint32_t(pair.drawCallCount));
            }
            framebufferRenderer->addFramebuffer(draw);
            added.push_back(p);
        }

        // 4 to 6. Textures, tiles and draw data of the batch: the textures queued for its pairs
        // are uploaded before the renderer copies the cache's slots.
        if (setupRecord.textureCache != nullptr) {
            setupRecord.textureCache->waitForUploadQueue();
        }
        framebufferRenderer->updateTextureCache(setupRecord.textureCache);
        framebufferRenderer->setFramebufferManager(manager);
        batchUploaders.clear();
        // Only tiles identified since the last hand-over cause a new texture setup. Moving
        // tileStart up to tileEnd afterwards keeps a batch without new tiles from repeating it.
        if (batch.tileStart < batch.tileEnd) {
            framebufferRenderer->setupTextures(worker, *slot, setupRecord.bufferUploaders[2]);
            if (setupRecord.bufferUploaders[2] != nullptr) {
                batchUploaders.push_back(setupRecord.bufferUploaders[2]);
            }
            batch.tileStart = batch.tileEnd;
        }
        VertexProcessorInterface *vertexPass = nullptr;
        // The first two uploaders carry draw data shared by all pairs of the frame, so they join
        // the first batch alone. Each uploader recorded here is also waited for before the worker
        // runs.
        if (!batch.drawDataRecorded) {
            for (uint32_t u = 0; u < 2; u++) {
                if (setupRecord.bufferUploaders[u] != nullptr) {
                    batchUploaders.push_back(setupRecord.bufferUploaders[u]);
                }
            }
            batch.drawDataRecorded = true;
        }
        // The vertex pass goes with the first batch that draws: the renderer dispatches it for
        // the workload its pairs were added from, and a batch without pairs has none (or the
        // previous frame's).
        if (!batch.vertexPassRecorded && !added.empty()) {
            vertexPass = vertexProcessor.get();
            batch.vertexPassRecorded = true;
        }
        framebufferRenderer->endFramebuffers(worker);
        framebufferRenderer->recordSetup(worker, batchUploaders, vertexPass, nullptr);
    }

    // 7. Per pair: start operations, the images' rows already in RDRAM, the draws, the read-back.
    uint32_t recorded = 0;
    // Goes over every pair in the range, including those that were not added, because their
    // operations may still matter to other pairs. Only drawn pairs advance the recorded index,
    // which therefore matches the order of the addFramebuffer calls.
    for (uint32_t p = first; p < count; p++) {
        FramebufferPair &pair = w->fbPairs[p];
        if (manager != nullptr && targets != nullptr) {
            manager->performOperations(worker, slot, changePool.get(), slot->pairOperations(p, OperationSide::Start),
                                       targets, setupRecord.textureCache, scale, p);
        }
        // The batch still describes the last pair of the earlier loop, so the targets and
        // framebuffers of this pair are set again.
        if (std::find(added.begin(), added.end(), p) != added.end() && setupRenderTargets(p)) {
            FramebufferInterface *color = batch.colorFramebuffer;
            FramebufferInterface *depth = batch.depthFramebuffer;
            if (color != nullptr) {
                bool converted = false;
                // When RDRAM was changed, the new contents replace whatever was drawn before, so
                // the earlier write is forgotten without a conversion.
                if (pair.colorChanged) {
                    // The image was last written as depth. Those pixels live in the depth target
                    // of the same address, so they are converted into the colour target before the
                    // pair draws over them.
                    color->clearLastWrite();
                } else if (color->isLastWriteDifferent(FramebufferInterface::WriteColor) && targets != nullptr) {
                    RenderTargetInterface *source =
                        targets->get({pair.colorImage.address, pair.colorImage.width, 2, 2}, false);
                    if (source != nullptr && source != batch.colorTarget) {
                        batch.colorTarget->convertFromTarget(worker, source, 0, 0, int32_t(batch.width),
                                                             int32_t(batch.height), shaderLibrary);
                        converted = true;
                    }
                    color->clearLastWrite();
                }
                // A target with no loaded rows starts from a clear, unless the conversion has just
                // filled it. A change in RDRAM forces the clear and a full reload.
                if ((!converted && color->rowTracking == 0) || pair.colorChanged) {
                    batch.colorTarget->clearColor(worker);
                    color->rowTracking = 0;
                }
                // rowTracking is the count of rows, from the top, that the target already holds.
                // With 100 tracked and a height of 240, rows 0 to 99 are kept and loading begins
                // at row 100. This is how an image that grows from one pair to the next keeps its
                // drawn pixels.
                if (color->rowTracking < color->height) {
                    FramebufferChange *change =
                        color->copyRAMFromSnapshot(worker, *slot, changePool.get(), FramebufferInterface::WriteColor,
                                                   pair.colorImage.fmt, p, color->rowTracking, color->height);
                    if (change != nullptr) {
                        batch.colorTarget->copyFromChanges(worker, change, color->width, color->height,
                                                           color->rowTracking, shaderLibrary);
                    }
                    // Advanced even if no change came back, so these rows are not asked for again
                    // by later pairs.
                    color->rowTracking = color->height;
                }
            }
            bool depthConverted = false;
            if (depth != nullptr && batch.depthTarget != nullptr) {
                // The same steps as for colour with the roles swapped: the source of a conversion
                // is the 16-bit colour target at the depth image's address.
                if (pair.depthChanged) {
                    depth->clearLastWrite();
                } else if (depth->isLastWriteDifferent(FramebufferInterface::WriteDepth) && targets != nullptr) {
                    RenderTargetInterface *source =
                        targets->get({pair.depthImage.address, pair.colorImage.width, 2, 1}, false);
                    if (source != nullptr && source != batch.depthTarget) {
                        batch.depthTarget->convertFromTarget(worker, source, 0, 0, int32_t(batch.width),
                                                             int32_t(batch.height), shaderLibrary);
                        depthConverted = true;
                    }
                    depth->clearLastWrite();
                }
                if ((!depthConverted && depth->rowTracking == 0) || pair.depthChanged) {
                    batch.depthTarget->clearDepth(worker);
                    depth->rowTracking = 0;
                }
                // As for colour, only rows not yet held are loaded; this has to precede the draws,
                // which test against them.
                if (depth->rowTracking < depth->height) {
                    FramebufferChange *change = depth->copyRAMFromSnapshot(
                        worker, *slot, changePool.get(), FramebufferInterface::WriteDepth, 5, p, depth->rowTracking,
                        depth->height);
                    if (change != nullptr) {
                        batch.depthTarget->copyFromChanges(worker, change, depth->width, depth->height,
                                                           depth->rowTracking, shaderLibrary);
                    }
                    depth->rowTracking = depth->height;
                }
            }
            if (framebufferRenderer != nullptr) {
                // The index is the pair's position among those drawn in this batch, not its index
                // in the workload.
                framebufferRenderer->recordFramebuffer(worker, recorded);
            }
            recorded++;
            // Colour and depth of one pair share a timestamp, since they are written by the same
            // draws.
            const uint64_t timestamp = manager != nullptr ? manager->nextWriteTimestamp() : 0;
            if (color != nullptr) {
                color->modifiedRect.merge(pair.drawColorRect);
                color->lastWriteType = FramebufferInterface::WriteColor;
                color->lastWriteTimestamp = timestamp;
                // The read-back dithers as the frame's draws did; the State's own records count them.
                const Framebuffer *tracked =
                    framebufferTracker != nullptr ? framebufferTracker->find(pair.colorImage.address) : nullptr;
                // The State's record is a separate object from the manager's framebuffer; when
                // both are the same one there is nothing to take over.
                if (tracked != nullptr && tracked != color) {
                    color->takeDitherCounts(tracked->ditherCounts);
                }
                // The seed advances with each read-back, so two downloads do not use the same
                // value.
                color->download(worker, batch.colorTarget, pair.colorImage.fmt, downloadSeed++);
            }
            if (depth != nullptr && batch.depthTarget != nullptr) {
                // A pair that only tests depth does not count as its writer, so the type of the
                // last write survives. A conversion does count, because the depth target now holds
                // the current contents.
                if (depthConverted || pair.depthWrite) {
                    depth->modifiedRect.merge(pair.drawDepthRect);
                    depth->lastWriteType = FramebufferInterface::WriteDepth;
                    depth->lastWriteTimestamp = timestamp;
                }
                // Read back even when depth was only read, since step 9 copies the depth
                // framebuffer of each drawn pair that has one.
                depth->download(worker, batch.depthTarget, 5, downloadSeed++);
            }
        }
        // End operations come after the draws and the read-back, so they work on the pair's
        // finished pixels.
        if (manager != nullptr && targets != nullptr) {
            manager->performOperations(worker, slot, changePool.get(), slot->pairOperations(p, OperationSide::End),
                                       targets, setupRecord.textureCache, scale, p);
        }
    }

    // 8. The batch runs.
    if (worker != nullptr) {
        worker->commandList->end();
    }
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->waitForUploaders();
    }
    // The recorded commands read the buffers that the uploaders fill, so the uploads must be
    // complete before the worker executes.
    for (BufferUploaderInterface *uploader : batchUploaders) {
        uploader->wait();
    }
    if (worker != nullptr) {
        // Waiting here is what makes the downloaded rows readable below and lets the next
        // beginPairBatch reset its resources.
        worker->execute();
        worker->wait();
    }

    // 9. The read-back rows reach RDRAM.
    for (uint32_t p : added) {
        // Prepared once more, as the batch holds only the last pair by now. The pairs go in
        // drawing order, so where two images overlap in RDRAM the later one wins.
        if (!prepareFramebufferPair(p)) {
            continue;
        }
        RenderTargetInterface *colorTarget = nullptr;
        RenderTargetInterface *depthTarget = nullptr;
        if (targets != nullptr) {
            const FramebufferPair &pair = w->fbPairs[p];
            colorTarget = targets->get({pair.colorImage.address, pair.colorImage.width, pair.colorImage.siz, 1}, false);
            if (batch.depthFramebuffer != nullptr) {
                depthTarget = targets->get({pair.depthImage.address, pair.colorImage.width, 2, 2}, false);
            }
        }
        // The smaller height bounds the copy, so no row is taken that the target or the
        // framebuffer does not have.
        if (batch.colorFramebuffer != nullptr && colorTarget != nullptr) {
            batch.colorFramebuffer->copyNativeToRAM(RDRAM, rdramSize,
                                                    std::min(colorTarget->height, batch.colorFramebuffer->height));
        }
        if (batch.depthFramebuffer != nullptr && depthTarget != nullptr) {
            batch.depthFramebuffer->copyNativeToRAM(RDRAM, rdramSize,
                                                    std::min(depthTarget->height, batch.depthFramebuffer->height));
        }
    }

    // 10.
    batch.firstPair = count;
}

} // namespace DLR
