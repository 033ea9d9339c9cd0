/*
 * Queues TMEM images from callers and turns them into GPU textures on one upload thread, which
 * also brings streamed replacement textures into the shared map. Each pass copies the queued bytes
 * on the copy queue, decodes them with a compute shader on the direct queue, waits for the GPU and
 * only then publishes the results under textureMapMutex. Queue entries are removed after
 * publication, so an empty queue means that the requested textures are in the map. Callers that
 * keep texture pointers bracket their use with incrementLock and decrementLock, which delays the
 * freeing of evicted textures.
 */
#include "dlr/textures/texture_cache.h"

#include <bit>
#include <chrono>
#include <cstring>

#include "dlr/services/render_worker.h"
#include "dlr/services/thread.h"
#include "dlr/shaders/shader_library.h"
#include "dlr/textures/tmem_hasher.h"

namespace DLR {
namespace {

// Names of the upload thread's textures; read and advanced only by upload threads.
std::atomic<uint32_t> tmemTextureCounter{0};
std::atomic<uint32_t> rgba32TextureCounter{0};

} // namespace

TextureCache::TextureCache(RenderWorker *directWorker, RenderWorker *copyWorker, uint32_t threadCount,
                           const ShaderLibrary *shaderLibrary)
    : shaderLibrary(shaderLibrary), directWorker(directWorker), copyWorker(copyWorker) {
    // On a CPU device, allocatedExtent rounds texture sizes up to powers of two; elsewhere sizes
    // are used as requested.
    powerOfTwoSizes = directWorker->device->getDescription().type == rhi::RenderDeviceType::CPU;
    maxTextureSize = directWorker->device->getCapabilities().maxTextureSize;
    uploadCommandList = copyWorker->commandQueue->createCommandList();
    uploadCommandFence = copyWorker->device->createCommandFence();
    uploadCommandSemaphore = directWorker->device->createCommandSemaphore();
    rhi::RenderPoolDesc poolDesc;
    poolDesc.heapType = rhi::RenderHeapType::UPLOAD;
    poolDesc.minBlockCount = 0;
    poolDesc.maxBlockCount = 0;
    poolDesc.useLinearAlgorithm = true;
    uploadResourcePool = directWorker->device->createPool(poolDesc);

    // Set before the thread starts, so that a cache destroyed at once still stops it.
    uploadThreadRunning = true;
    // The upload thread starts after the members it uses have been set up, because it may begin
    // running at once.
    uploadThread = std::make_unique<std::thread>(&TextureCache::uploadThreadLoop, this);
    {
        std::lock_guard<std::mutex> lock(streamRequestsMutex);
        // The full count is stored before any stream thread exists, so waitForAllStreamThreads
        // cannot read zero while they are still being created.
        streamThreadsActive = int32_t(threadCount);
    }
    for (uint32_t i = 0; i < threadCount; i++) {
        streamThreads.push_back(std::make_unique<StreamThread>(this));
    }
}

TextureCache::~TextureCache() {
    // Queued stream requests are dropped, so only work already in progress is waited for. The
    // upload thread is joined after this, and the GPU objects go last because that thread uses
    // them until it ends.
    waitForAllStreamThreads(true);
    streamThreads.clear();
    if (uploadThread != nullptr) {
        uploadThreadRunning.exchange(false);
        {
            // Taken so that the notification cannot fall between the thread's test and its wait.
            std::lock_guard<std::mutex> lock(uploadQueueMutex);
        }
        uploadQueueChanged.notify_all();
        uploadThread->join();
        uploadThread.reset();
    }
    textureDecodeDescriptorSets.clear();
    // Buffers are released before the pool that created them.
    tmemUploadBuffers.clear();
    replacementUploadBuffers.clear();
    uploadResourcePool.reset();
    uploadCommandSemaphore.reset();
    uploadCommandFence.reset();
    uploadCommandList.reset();
}

void TextureCache::setMemoryBudget(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    // This only stores the limit; nothing is evicted until the replacement map's evict runs.
    textureMap.replacementMap.memoryBudget = bytes;
}

// Each call needs one matching decrementLock. While the counter is above zero, decrementLock
// leaves evictedTextures alone, so pointers taken from the map outlive an eviction.
void TextureCache::incrementLock() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    lockCounter++;
}

void TextureCache::decrementLock() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    lockCounter--;
    // The last user to leave frees everything evicted in the meantime. With two holders, the first
    // decrement goes from 2 to 1 and frees nothing; the second reaches 0 and clears the list.
    if ((lockCounter == 0) && !textureMap.evictedTextures.empty()) {
        textureMap.evictedTextures.clear();
    }
}

// The bytes are copied, so the caller may reuse its buffer on return. Null or zero-length input is
// still queued, with empty bytesTMEM, and gets a minimal TMEM texture that no data is copied into.
void TextureCache::queueTMEMUpload(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, uint32_t byteCount,
                                   uint32_t width, uint32_t height, uint32_t tlut, const TileDescriptor &tile,
                                   bool decodeTMEM) {
    TextureUpload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.tile = tile;
    upload.decodeTMEM = decodeTMEM;
    if ((bytes != nullptr) && (byteCount > 0)) {
        // The upload buffers hold one TMEM image.
        upload.bytesTMEM.assign(bytes, bytes + std::min<uint32_t>(byteCount, TMEMHasher::TMEMSize));
    }
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        uploadQueue.push_back(std::move(upload));
    }
    uploadQueueChanged.notify_all();
}

// The upload thread leaves requests in the queue until their textures are published, so this waits
// for finished work, not just for pickup. It must not be called from the upload thread, which is
// the one that empties the queue. Streamed replacements are not waited for.
void TextureCache::waitForUploadQueue() {
    std::unique_lock<std::mutex> lock(uploadQueueMutex);
    uploadQueueFinished.wait(lock, [this] { return uploadQueue.empty(); });
}

bool TextureCache::useTexture(uint64_t hash, uint64_t frame, uint32_t &index) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    TextureMap::Use use;
    const bool found = textureMap.useTexture(hash, frame, use);
    // The index is written even when the hash is not found, so callers must test the return value.
    index = use.index;
    return found;
}

bool TextureCache::useTextureWithScale(uint64_t hash, uint64_t frame, uint32_t &index, float2 &scale,
                                       float3 &dimensions, bool &replaced, bool &hasMipmaps, bool &shiftHalf) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    TextureMap::Use use;
    // Dimensions and replaced are passed in as well as out: where the map leaves them untouched,
    // the caller gets its own values back.
    use.dimensions = dimensions;
    use.replaced = replaced;
    const bool found = textureMap.useTexture(hash, frame, use);
    index = use.index;
    scale = use.scale;
    dimensions = use.dimensions;
    replaced = use.replaced;
    hasMipmaps = use.hasMipmaps;
    shiftHalf = use.shiftHalf;
    return found;
}

// The found flag is dropped here, so a miss shows only in the values that the lookup leaves in the
// result.
TextureUse TextureCache::useTextureWithScale(uint64_t hash, uint64_t frame) {
    TextureUse use;
    useTextureWithScale(hash, frame, use.slot, use.scale, use.dimensions, use.replacementUsed,
                        use.replacementHasMipmaps, use.replacementSlotFlag);
    return use;
}

// Takes the whole snapshot under one lock, so the slots, versions and free list agree with one
// another. The pointers are raw and keep nothing alive; a caller that uses them later needs a use
// held through incrementLock.
void TextureCache::copySlots(TextureCacheSlots &slots) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    const uint32_t count = textureMap.getMaxIndex();
    slots.textures.assign(count, nullptr);
    slots.alternatives.assign(count, nullptr);
    slots.replacements.assign(count, nullptr);
    slots.tmemTextures.assign(count, nullptr);
    for (uint32_t i = 0; i < count; i++) {
        if (const Texture *cached = textureMap.cachedTextures[i].get()) {
            slots.textures[i] = cached->texture.get();
            slots.tmemTextures[i] = cached->tmem.get();
        }
        if (const Texture *replacement = textureMap.replacementTextures[i]) {
            slots.replacements[i] = replacement->texture.get();
        }
    }
    slots.versions = textureMap.versions;
    slots.freeSlots = textureMap.freeSpaces;
    slots.version = textureMap.globalVersion;
    slots.replacementsEnabled = textureMap.replacementMapEnabled ? 1 : 0;
}

Texture *TextureCache::getTexture(uint32_t index) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    // Valid indices run from 0 to getMaxIndex() - 1; any other index gives null.
    return (index < textureMap.getMaxIndex()) ? textureMap.get(index) : nullptr;
}

bool TextureCache::evictUnused(uint64_t frame, std::vector<uint64_t> &evictedHashes) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.evict(frame, evictedHashes);
}

// The reader runs with textureMapMutex held. It must not call back into methods here that take
// that mutex, such as getTexture, because std::mutex is not recursive and the thread would
// deadlock. References to the map must not outlive the call.
void TextureCache::withTextureMap(const std::function<void(const TextureMap &map)> &reader) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    reader(textureMap);
}

uint64_t TextureCache::getAverageStreamTime() {
    std::lock_guard<std::mutex> lock(streamStatsMutex);
    // The total and the count grow together under the same mutex, so a nonzero total implies a
    // nonzero count and the division cannot be by zero. Loads of 300 and 500 microseconds average
    // 400; the result is truncated.
    return (streamTimeTotal == 0) ? 0 : (streamTimeTotal / streamCount);
}

void TextureCache::addStreamLoadTime(uint64_t microseconds) {
    std::lock_guard<std::mutex> lock(streamStatsMutex);
    streamTimeTotal += microseconds;
    streamCount++;
}

// Polls once per millisecond until no stream thread is counted as active. Without clearQueue,
// requests that are already queued stay in place.
void TextureCache::waitForAllStreamThreads(bool clearQueue) {
    if (clearQueue) {
        std::lock_guard<std::mutex> lock(streamRequestsMutex);
        streamRequests = {};
    }
    for (;;) {
        int32_t active;
        {
            // The lock covers only the read and is released before the sleep, so other threads can
            // take the mutex between polls.
            std::lock_guard<std::mutex> lock(streamRequestsMutex);
            active = streamThreadsActive;
        }
        if (active <= 0) {
            return;
        }
        sleepMilliseconds(1);
    }
}

uint32_t TextureCache::allocatedExtent(uint32_t size) const {
    // std::bit_ceil is undefined when the result does not fit the type, which for 32 bits means
    // anything above 2^31.
    if (!powerOfTwoSizes || (size > (1u << 31))) {
        return size;
    }
    const uint32_t rounded = std::bit_ceil(size);
    // With a limit of 16384, 300 becomes 512, while 20000 would round to 32768 and so is returned
    // unchanged. The limit itself is not enforced on the size.
    return (rounded <= maxTextureSize) ? rounded : size;
}

void TextureCache::uploadThreadLoop() {
    setCurrentThreadName("DLR Texture");
    std::vector<TextureUpload> batch;
    std::vector<ReplacementResolvedPath> pending;
    std::vector<StreamResult> localStreamResults;
    std::vector<std::pair<uint64_t, std::unique_ptr<Texture>>> uploaded;
    std::vector<rhi::RenderTextureBarrier> copyBarriers;
    std::vector<rhi::RenderTextureBarrier> directBarriers;
    std::vector<rhi::RenderTextureBarrier> finalBarriers;
    std::vector<Attachment> attachments;
    std::vector<uint8_t> fileBytes;
    uint64_t generation = 0;  // of the pass's pending entries
    while (uploadThreadRunning) {
        // 1-2: the batch and the hand-overs, taken under the queue lock.
        pending.clear();
        localStreamResults.clear();
        copyBarriers.clear();
        directBarriers.clear();
        finalBarriers.clear();
        {
            std::unique_lock<std::mutex> lock(uploadQueueMutex);
            // The predicate covers all three sources of work and the stop flag, so a spurious
            // wakeup goes back to waiting, and work queued before the wait began is seen at once.
            uploadQueueChanged.wait(lock, [this] {
                return !uploadThreadRunning || !uploadQueue.empty() || !pendingReplacements.empty() ||
                       !streamResults.empty();
            });
            // Copied rather than moved: the requests must stay queued until their textures are in
            // the map, or waitForUploadQueue would return too early.
            batch = uploadQueue;
            pending.insert(pending.end(), pendingReplacements.begin(), pendingReplacements.end());
            pendingReplacements.clear();
            // Read under the same lock as the pending entries, so the number belongs to exactly
            // those entries; the later calls that handle them receive it.
            generation = replacementGeneration;
            for (StreamResult &result : streamResults) {
                localStreamResults.push_back(std::move(result));
            }
            streamResults.clear();
        }

        // The pass keeps texture pointers past its map-mutex sections (copies and barriers are
        // recorded on them, then run): it holds a use, so that a clear meanwhile frees none of
        // them early. Taken before the streamed textures join the map.
        const bool streamed = !localStreamResults.empty();
        if (streamed) {
            incrementLock();
        }

        // 3: streamed replacements join the map; their waiters come back to the pending list.
        if (streamed) {
            // Entries appended to pending here are handled in this same pass, and barriers added
            // to finalBarriers are recorded in the direct list further down.
            intakeStreamResults(localStreamResults, pending, generation, finalBarriers);
            localStreamResults.clear();
        }

        // 4: nothing to do.
        if (batch.empty() && pending.empty() && finalBarriers.empty()) {
            // Only a pass with streamed results has taken a use by now, so only that one gives it
            // back. A skipped pass changes neither uploadPassesBegun nor uploadPassCount.
            if (streamed) {
                decrementLock();
            }
            continue;
        }
        const size_t n = batch.size();
        uploadPassesBegun++;
        // Streamed passes already hold their use. Either way the pass holds exactly one, matched
        // by the single decrementLock at its end.
        if (!streamed) {
            incrementLock();
        }

        // 5-6: one upload buffer and one decode set per batch position.
        {
            std::lock_guard<std::mutex> lock(uploadResourcePoolMutex);
            // Buffers are kept between passes and only grow to the largest batch seen. Reuse works
            // because each pass waits for the GPU before it ends, so no earlier copy still reads
            // them.
            while (tmemUploadBuffers.size() < n) {
                tmemUploadBuffers.push_back(
                    uploadResourcePool->createBuffer(rhi::RenderBufferDesc::UploadBuffer(TMEMHasher::TMEMSize)));
            }
        }
        while (textureDecodeDescriptorSets.size() < n) {
            textureDecodeDescriptorSets.push_back(std::make_unique<TextureDecodeDescriptorSet>(directWorker->device));
        }

        // 7-9: the TMEM textures and their uploads.
        rhi::RenderCommandList *copyList = copyWorker->commandList.get();
        copyList->begin();
        uploaded.clear();
        for (size_t i = 0; i < n; i++) {
            const TextureUpload &request = batch[i];
            auto texture = std::make_unique<Texture>();
            texture->creationFrame = request.creationFrame;
            texture->format = rhi::RenderFormat::R8_UINT;
            texture->width = request.width;
            texture->height = request.height;
            // An empty request still gets a one-texel texture, since a texture cannot have zero
            // width.
            const uint32_t tmemWidth = allocatedExtent(request.bytesTMEM.empty() ? 1 : uint32_t(request.bytesTMEM.size()));
            texture->tmem =
                copyWorker->device->createTexture(rhi::RenderTextureDesc::Texture1D(tmemWidth, 1, rhi::RenderFormat::R8_UINT));
            texture->tmem->setName("Texture Cache TMEM #" + std::to_string(tmemTextureCounter++));
            texture->bytesTMEM = request.bytesTMEM;
            texture->tlut = request.tlut;
            texture->tile = request.tile;
            texture->decodeTMEM = request.decodeTMEM;
            if (!request.bytesTMEM.empty()) {
                void *mapped = tmemUploadBuffers[i]->map();
                std::memcpy(mapped, request.bytesTMEM.data(), request.bytesTMEM.size());
                // Rounding can make the texture wider than the data, and the copy reads the full
                // width. With 100 bytes rounded to 128, the last 28 are zeroed so that no
                // leftovers from an earlier pass are uploaded. Without rounding the length is 0.
                std::memset(static_cast<uint8_t *>(mapped) + request.bytesTMEM.size(), 0,
                            tmemWidth - request.bytesTMEM.size());
                tmemUploadBuffers[i]->unmap();
            }
            copyBarriers.emplace_back(texture->tmem.get(), rhi::RenderTextureLayout::COPY_DEST);
            uploaded.emplace_back(request.hash, std::move(texture));
        }
        if (!copyBarriers.empty()) {
            copyList->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, copyBarriers.data(),
                               uint32_t(copyBarriers.size()));
        }

        // 10: copies, decode targets and their descriptor sets.
        for (size_t i = 0; i < n; i++) {
            const TextureUpload &request = batch[i];
            Texture &texture = *uploaded[i].second;
            if (!request.bytesTMEM.empty()) {
                // Must match the width computed when the texture was created, so that the
                // footprint covers the whole row.
                const uint32_t count = allocatedExtent(uint32_t(request.bytesTMEM.size()));
                copyList->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(texture.tmem.get(), 0),
                                            rhi::RenderTextureCopyLocation::PlacedFootprint(
                                                tmemUploadBuffers[i].get(), rhi::RenderFormat::R8_UINT, count, 1, 1,
                                                count, 0));
            }
            // Added for requests without data too, because the texture was moved to COPY_DEST
            // above either way.
            directBarriers.emplace_back(texture.tmem.get(), rhi::RenderTextureLayout::SHADER_READ);
            if (request.decodeTMEM) {
                // The format describes the decoded texture from here on; a request without
                // decoding keeps R8_UINT and has no texture object besides its TMEM.
                texture.format = rhi::RenderFormat::R8G8B8A8_UNORM;
                // A tile of width or height 0 still gets a texture of at least one texel.
                const uint32_t width = allocatedExtent(std::max<uint32_t>(request.width, 1));
                const uint32_t height = allocatedExtent(std::max<uint32_t>(request.height, 1));
                texture.texture = directWorker->device->createTexture(rhi::RenderTextureDesc::Texture2D(
                    width, height, 1, rhi::RenderFormat::R8G8B8A8_UNORM,
                    rhi::RenderTextureFlag::STORAGE | rhi::RenderTextureFlag::UNORDERED_ACCESS));
                texture.texture->setName("Texture Cache RGBA32 #" + std::to_string(rgba32TextureCounter++));
                TextureDecodeDescriptorSet &set = *textureDecodeDescriptorSets[i];
                set.descriptorSet->setTexture(set.TMEM, texture.tmem.get(), rhi::RenderTextureLayout::SHADER_READ);
                set.descriptorSet->setTexture(set.RGBA32, texture.texture.get(), rhi::RenderTextureLayout::GENERAL);
                directBarriers.emplace_back(texture.texture.get(), rhi::RenderTextureLayout::GENERAL);
            }
            // The lock lasts for one iteration, so other threads can reach the map between
            // requests. The pending list is revalidated each time because the map may have changed
            // in between.
            std::lock_guard<std::mutex> lock(textureMapMutex);
            revalidatePending(pending, generation);
            checkReplacements(request.hash, request.width, request.height, request.tlut, request.tile,
                              request.bytesTMEM, request.decodeTMEM, pending, 0);
        }

        // 11: replacements loaded now or queued for streaming.
        applyPendingReplacements(pending, generation, attachments, finalBarriers, fileBytes);

        // 12: the copy submission signals the semaphore the decode submission waits on.
        copyList->end();
        rhi::RenderCommandSemaphore *semaphore = uploadCommandSemaphore.get();
        // Signalling the semaphore orders the two queues on the GPU, so this thread need not wait
        // between copy and decode.
        copyWorker->commandQueue->executeCommandLists(&copyList, 1, nullptr, 0, &semaphore, 1, nullptr);

        // 13-15: the decode passes.
        rhi::RenderCommandList *directList = directWorker->commandList.get();
        directList->begin();
        // These barriers make the TMEM textures readable and the decode targets writable before
        // any dispatch in this list.
        if (!directBarriers.empty()) {
            directList->barriers(rhi::RenderBarrierStage::GRAPHICS | rhi::RenderBarrierStage::COMPUTE, nullptr, 0,
                                 directBarriers.data(), uint32_t(directBarriers.size()));
        }
        const ShaderRecord &decode = shaderLibrary->textureDecode;
        for (size_t i = 0; i < n; i++) {
            const TextureUpload &request = batch[i];
            if (!request.decodeTMEM) {
                continue;
            }
            TextureDecodeCB constants;
            // The shader gets the requested size, not the rounded one used for the allocation.
            constants.Resolution[0] = request.width;
            constants.Resolution[1] = request.height;
            constants.fmt = request.tile.fmt;
            constants.siz = request.tile.siz;
            // The tile gives its address and line length in units of 8 bytes: a tmem of 256
            // becomes byte 2048, and a line of 4 becomes a stride of 32 bytes.
            constants.address = uint32_t(request.tile.tmem) * 8;
            constants.stride = uint32_t(request.tile.line) * 8;
            constants.tlut = request.tlut;
            constants.palette = request.tile.palette;
            directList->setPipeline(decode.pipeline.get());
            directList->setComputePipelineLayout(decode.pipelineLayout.get());
            directList->setComputePushConstants(0, &constants);
            directList->setComputeDescriptorSet(textureDecodeDescriptorSets[i]->descriptorSet.get(), 0);
            // Rounds up to whole groups of 8 by 8 texels: a width of 20 gives 27 / 8 = 3 groups. A
            // width or height of 0 gives no groups, so nothing is decoded.
            directList->dispatch((request.width + 7) / 8, (request.height + 7) / 8, 1);
            finalBarriers.emplace_back(uploaded[i].second->texture.get(), rhi::RenderTextureLayout::SHADER_READ);
        }
        // Comes after all dispatches, since it moves the decoded textures from GENERAL to
        // SHADER_READ. It also carries the barriers collected for replacements, even when the
        // batch is empty.
        if (!finalBarriers.empty()) {
            directList->barriers(rhi::RenderBarrierStage::GRAPHICS | rhi::RenderBarrierStage::COMPUTE, nullptr, 0,
                                 finalBarriers.data(), uint32_t(finalBarriers.size()));
        }
        directList->end();

        // 16: the direct submission waits for the copy; its fence covers both.
        directWorker->commandQueue->executeCommandLists(&directList, 1, &semaphore, 1, nullptr, 0,
                                                        directWorker->commandFence.get());
        // Everything below depends on this wait: upload buffers may be released or rewritten, and
        // the textures put in the map have finished contents.
        directWorker->wait();

        // 17.
        replacementUploadBuffers.clear();

        // 18: the pass's textures appear in the map all at once.
        {
            std::lock_guard<std::mutex> lock(textureMapMutex);
            for (auto &[hash, texture] : uploaded) {
                // Read before the call, because the order in which arguments are evaluated is
                // unspecified and the pointer may already be moved from.
                const uint64_t creationFrame = texture->creationFrame;
                textureMap.add(hash, creationFrame, std::move(texture));
            }
            // Done under the same lock as the additions, so no reader sees the new textures before
            // this step has run.
            attachReplacements(attachments, generation);
        }
        attachments.clear();
        uploaded.clear();
        decrementLock();

        // 19-20: requests queued during the pass stay for the next one.
        {
            std::lock_guard<std::mutex> lock(uploadQueueMutex);
            // New requests are only appended, so the first n entries are still this batch. If 3
            // were taken and 2 arrived meanwhile, those 2 remain and the next wait returns at
            // once.
            uploadQueue.erase(uploadQueue.begin(), uploadQueue.begin() + ptrdiff_t(n));
        }
        batch.clear();
        uploadPassCount++;
        // Notified after the erase, so waiters that test the queue see it already shortened; they
        // go on waiting if newer requests remain.
        uploadQueueFinished.notify_all();
    }
}

} // namespace DLR
