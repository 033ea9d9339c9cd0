/*
 * Moves CPU arrays into GPU buffers through a pair of buffers, one for upload and one on the
 * device. `submit` sizes the pairs and wakes the thread, which copies the dirty bytes into the
 * upload buffers, while the caller records barriers, copies and closing barriers in that order.
 * Recording needs just the buffers, not their contents, so it may overlap the thread's copy;
 * `wait` has to return before the GPU runs the commands.
 */
#include "dlr/render/buffer_uploader.h"

#include <cstring>

#include "dlr/services/render_worker.h"
#include "dlr/services/thread.h"

namespace DLR {

namespace {

// Kept between calls so that recording allocates nothing once they have grown.
thread_local std::vector<rhi::RenderBufferBarrier> barrierScratch;

void recordBarriers(rhi::RenderCommandList *commandList, const std::vector<BufferUpload> &uploads,
                    rhi::RenderBarrierStages stages, rhi::RenderBarrierAccesses access) {
    barrierScratch.clear();
    for (const BufferUpload &upload : uploads) {
        if (upload.pending()) {
            barrierScratch.emplace_back(upload.bufferPair->gpuBuffer.get(), access);
        }
    }
    if (!barrierScratch.empty()) {
        commandList->barriers(stages, barrierScratch.data(), uint32_t(barrierScratch.size()), nullptr, 0);
    }
}

} // namespace

// Adds half the size as room to grow, then rounds up to 256 bytes, with 256 as the minimum: 1000
// gives 1500 and then 1536, and 0 gives 256.
uint64_t bufferPairCapacity(uint64_t size) {
    const uint64_t grown = (3 * size) / 2;
    const uint64_t rounded = (grown + 255) & ~uint64_t(255);
    return rounded < 256 ? 256 : rounded;
}

BufferUploader::BufferUploader(rhi::RenderDevice *device) : device(device) {
    running = true;
    thread = std::thread(&BufferUploader::threadLoop, this);
}

BufferUploader::~BufferUploader() {
    {
        std::lock_guard lock(uploadMutex);
        running = false;
    }
    // `running` was cleared under the mutex the thread waits with, so the wake-up cannot be lost.
    // The list is emptied after the join, when the thread can no longer be reading it.
    workCondition.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    uploads.clear();
}

void BufferUploader::prepareBuffers(rhi::RenderDevice *creator, BufferUpload &upload) {
    BufferPair *pair = upload.bufferPair;
    if (pair == nullptr) {
        return;
    }
    const uint64_t size = upload.elementCount * upload.elementStride;
    // A missing buffer is created even for an upload with nothing pending, whereas growth matters
    // just for pending data.
    const bool recreate = (pair->gpuBuffer == nullptr) || (upload.pending() && pair->capacity < size);
    if (!recreate) {
        return;
    }
    // The views refer to the buffer about to be replaced, so they go first.
    pair->formattedViews.clear();
    pair->capacity = bufferPairCapacity(size);
    pair->uploadBuffer = creator->createBuffer(rhi::RenderBufferDesc::UploadBuffer(pair->capacity));
    pair->gpuBuffer = creator->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(pair->capacity, upload.bufferFlags));
    for (uint32_t i = 0; i < upload.viewFormatCount && i < BufferUpload::MaxViewFormats; i++) {
        pair->formattedViews.push_back(pair->gpuBuffer->createBufferFormattedView(upload.viewFormats[i]));
    }
    // A new buffer holds none of the earlier contents, so the whole array has to be sent, not just
    // its dirty tail.
    upload.dirtyBegin = 0;
}

void BufferUploader::submit(rhi::RenderDevice *creator, const std::vector<BufferUpload> &list) {
    {
        std::lock_guard lock(uploadMutex);
        // A caller may pass the member list itself, and assigning a vector from its own iterators
        // is not allowed.
        if (&list != &uploads) {
            uploads.assign(list.begin(), list.end());
        }
        for (BufferUpload &upload : uploads) {
            prepareBuffers(creator, upload);
        }
        pending = true;
    }
    workCondition.notify_all();
}

void BufferUploader::recordBeforeBarriers(rhi::RenderCommandList *commandList) {
    recordBarriers(commandList, uploads, rhi::RenderBarrierStage::COPY, rhi::RenderBufferAccess::WRITE);
}

void BufferUploader::recordCopies(rhi::RenderCommandList *commandList) {
    for (const BufferUpload &upload : uploads) {
        if (!upload.pending()) {
            continue;
        }
        // Source and destination use the same offset. With `dirtyBegin` 10, 16 elements and stride
        // 4, bytes 40 to 63 are copied.
        const uint64_t offset = upload.dirtyBegin * upload.elementStride;
        const uint64_t bytes = (upload.elementCount - upload.dirtyBegin) * upload.elementStride;
        commandList->copyBufferRegion(upload.bufferPair->gpuBuffer->at(offset),
                                      upload.bufferPair->uploadBuffer->at(offset), bytes);
    }
}

void BufferUploader::recordAfterBarriers(rhi::RenderCommandList *commandList) {
    recordBarriers(commandList, uploads,
                   rhi::RenderBarrierStage::GRAPHICS | rhi::RenderBarrierStage::COMPUTE | rhi::RenderBarrierStage::COPY,
                   rhi::RenderBufferAccess::READ);
}

void BufferUploader::submit(RenderWorker *worker, const std::vector<BufferUpload> &list) { submit(worker->device, list); }
void BufferUploader::commandListBeforeBarriers(RenderWorker *worker) { recordBeforeBarriers(worker->commandList.get()); }
void BufferUploader::commandListCopyBuffers(RenderWorker *worker) { recordCopies(worker->commandList.get()); }
void BufferUploader::commandListAfterBarriers(RenderWorker *worker) { recordAfterBarriers(worker->commandList.get()); }

void BufferUploader::wait() {
    // Returns when the thread has filled the upload buffers. It says nothing about the GPU's
    // progress.
    std::unique_lock lock(completionMutex);
    completionCondition.wait(lock, [this] { return !pending; });
}

void BufferUploader::threadLoop() {
    setCurrentThreadName("DLR Buffer");
    while (running) {
        // The lock is held until the end of the iteration, past the point where `pending` is
        // cleared. A new `submit` therefore waits, and its request cannot be wiped by the clearing
        // of the one before.
        std::unique_lock uploadLock(uploadMutex);
        workCondition.wait(uploadLock, [this] { return !running || pending; });
        if (running) {
            for (const BufferUpload &upload : uploads) {
                if (!upload.pending()) {
                    continue;
                }
                rhi::RenderBuffer *buffer = upload.bufferPair->uploadBuffer.get();
                const uint64_t begin = upload.dirtyBegin * upload.elementStride;
                const uint64_t end = upload.elementCount * upload.elementStride;
                auto *mapped = static_cast<uint8_t *>(buffer->map(0, nullptr));
                if (mapped != nullptr) {
                    // `data` points to the start of the array, not to the dirty part, so the same
                    // offset applies on both sides. A failed map skips the copy.
                    std::memcpy(mapped + begin, static_cast<const uint8_t *>(upload.data) + begin, end - begin);
                    const rhi::RenderRange written{begin, end};
                    buffer->unmap(0, &written);
                }
            }
        }
        {
            std::lock_guard completionLock(completionMutex);
            pending = false;
        }
        completionCondition.notify_all();
    }
}

} // namespace DLR
