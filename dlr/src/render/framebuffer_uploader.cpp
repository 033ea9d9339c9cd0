/*
 * Moves framebuffer pixels between CPU memory and GPU textures with compute shaders. An upload
 * copies raw pixels into the next item buffer and dispatches a shader that fills the change's
 * pixel and boolean textures, comparing with the previous item when that is possible. A download
 * writes rows of a render target into the newest item, so the next upload compares against what
 * was read back, and also copies them to a readback slot. Slots are read in the order they were
 * recorded, after the command list has been executed. Resetting rewinds the counters but keeps the
 * newest image as the base for the next comparison.
 */
#include "dlr/render/framebuffer_uploader.h"

#include <cstring>

#include "dlr/render/framebuffer_change.h"
#include "dlr/render/render_target.h"
#include "dlr/services/render_worker.h"
#include "dlr/shaders/shader_library.h"

namespace DLR {
namespace {

namespace RenderBarrierAccess = rhi::RenderBarrierAccess;
namespace RenderBarrierStage = rhi::RenderBarrierStage;
using rhi::RenderBufferBarrier;
using rhi::RenderTextureBarrier;
using rhi::RenderTextureLayout;

// Items are read by the upload shaders through typed views and written by the download shaders, so
// they need both formatted and unordered access.
constexpr rhi::RenderBufferFlags ItemFlags =
    rhi::RenderBufferFlag::FORMATTED | rhi::RenderBufferFlag::UNORDERED_ACCESS | rhi::RenderBufferFlag::STORAGE;
constexpr rhi::RenderBufferFlags CountFlags = rhi::RenderBufferFlag::UNORDERED_ACCESS | rhi::RenderBufferFlag::STORAGE;

// Each step of siz doubles the pixel size, starting at half a byte. A width of 320 gives 160 bytes
// for siz 0, 320 for siz 1, 640 for siz 2 and 1280 for siz 3.
uint32_t rowBytesOf(uint32_t width, uint32_t siz) { return (width << siz) >> 1; }

} // namespace

// Descriptor sets go before the buffers they point to: download sets refer to item buffers, and
// item sets refer to countBuffer.
FramebufferUploader::~FramebufferUploader() {
    downloads.clear();
    items.clear();
    countSet.reset();
    countReadback.reset();
    countBuffer.reset();
}

// siz 0 packs two pixels in a byte, so it shares the byte format with siz 1. UNKNOWN makes both
// upload and download give up before they record anything.
rhi::RenderFormat FramebufferUploader::formatForSiz(uint32_t siz) {
    switch (siz) {
    case 0:
    case 1: return rhi::RenderFormat::R8_UINT;
    case 2: return rhi::RenderFormat::R16_UINT;
    case 3: return rhi::RenderFormat::R32_UINT;
    default: return rhi::RenderFormat::UNKNOWN;
    }
}

// Replaces the item's buffer and discards its contents. The views and the descriptor set refer to
// the old buffer, so they are released first; their null pointers make the callers build new ones
// on demand. The upload buffer is dropped too, because its size has to match the capacity.
void FramebufferUploader::resizeItem(rhi::RenderDevice *device, FramebufferUploadItem &item, uint32_t bytes) {
    item.descriptorSet.reset();
    item.downloadView.reset();
    item.secondView.reset();
    item.view.reset();
    item.uploadBuffer.reset();
    item.buffer.reset();
    item.buffer = device->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(bytes, ItemFlags));
    item.capacity = bytes;
}

// Returns the number of changed pixels. A comparing upload submits the command list and blocks
// until the GPU has finished, while a non-comparing one only records commands. The pixels are
// copied during the call, so the caller may reuse them afterwards.
uint32_t FramebufferUploader::upload(RenderWorker *worker, FramebufferChange &change, uint32_t width, uint32_t rowCount,
                                     uint8_t siz, uint8_t fmt, const uint8_t *pixels, bool noCompare,
                                     ShaderLibrary *library) {
    const uint32_t bytes = rowCount * rowBytesOf(width, siz);
    const rhi::RenderFormat viewFormat = formatForSiz(siz);
    // Nothing to convert: an empty range or a pixel size without a buffer format.
    if ((bytes == 0) || (viewFormat == rhi::RenderFormat::UNKNOWN) || (library == nullptr)) {
        // No item has been taken yet, so the base for the next comparison stays as it was.
        return 0;
    }
    rhi::RenderDevice *device = worker->device;
    rhi::RenderCommandList *list = worker->commandList.get();
    // The counter is one 32-bit value, created on first use and shared by all later uploads.
    if (countBuffer == nullptr) {
        countBuffer = device->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(4, CountFlags));
        countReadback = device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(4));
        countSet = std::make_unique<FbChangesClearDescriptorSet>(device);
        countSet->descriptorSet->setBuffer(countSet->gOutputCount, countBuffer.get(), 4);
    }
    // The very first upload gets index 0 and has nothing to compare with. After a reset with items
    // present the index is 1, and item 0 holds the base.
    const uint32_t i = usedItems;
    if (items.size() <= i) {
        items.resize(i + 1);
    }
    // The previous image is a base only when it covers every byte the comparison reads.
    const bool compare = !noCompare && (i > 0) && (items[i - 1].buffer != nullptr) && (items[i - 1].capacity >= bytes);
    usedItems = i + 1;
    FramebufferUploadItem &n = items[i];
    // Capacity only grows here, so a smaller image reuses the larger buffer.
    if (n.capacity < bytes) {
        resizeItem(device, n, bytes);
    }
    if (n.uploadBuffer == nullptr) {
        n.uploadBuffer = device->createBuffer(rhi::RenderBufferDesc::UploadBuffer(n.capacity));
    }
    if ((n.view == nullptr) || (n.viewSiz != siz)) {
        n.view = n.buffer->createBufferFormattedView(viewFormat);
        n.viewSiz = siz;
    }
    if (n.descriptorSet == nullptr) {
        n.descriptorSet = std::make_unique<FbReadDescriptorSet>(device);
    }
    // Bindings are rewritten on every upload, since the views, the buffer or the neighbouring item
    // may have changed since this set was last used.
    n.descriptorSet->descriptorSet->setBuffer(n.descriptorSet->gNewInput, n.buffer.get(), n.capacity, nullptr,
                                              n.view.get());
    n.descriptorSet->descriptorSet->setBuffer(n.descriptorSet->gOutputCount, countBuffer.get(), 4);
    FramebufferUploadItem *m = compare ? &items[i - 1] : nullptr;
    if (m != nullptr) {
        rhi::RenderBufferFormattedView *view = nullptr;
        if ((m->view != nullptr) && (m->viewSiz == siz)) {
            view = m->view.get();
        }
        else {
            // The base was last viewed with another pixel size, or was filled only by a download.
            // A second view is used because the base's own descriptor set still refers to its
            // first one.
            if ((m->secondView == nullptr) || (m->secondViewSiz != siz)) {
                m->secondView = m->buffer->createBufferFormattedView(viewFormat);
                m->secondViewSiz = siz;
            }
            view = m->secondView.get();
        }
        n.descriptorSet->descriptorSet->setBuffer(n.descriptorSet->gCurInput, m->buffer.get(), m->capacity, nullptr,
                                                  view);
    }
    if (void *mapped = n.uploadBuffer->map()) {
        std::memcpy(mapped, pixels, bytes);
        n.uploadBuffer->unmap();
    }
    // The shader accumulates into the counter, so it is cleared first. The second barrier makes
    // the cleared value visible to the comparison dispatch.
    if (compare) {
        list->barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier(countBuffer.get(), RenderBarrierAccess::WRITE));
        list->setPipeline(library->fbChangesClear.pipeline.get());
        list->setComputePipelineLayout(library->fbChangesClear.pipelineLayout.get());
        list->setComputeDescriptorSet(countSet->descriptorSet.get(), 0);
        list->dispatch(1, 1, 1);
        list->barriers(RenderBarrierStage::COMPUTE,
                       RenderBufferBarrier(countBuffer.get(), RenderBarrierAccess::READ | RenderBarrierAccess::WRITE));
    }
    list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(n.buffer.get(), RenderBarrierAccess::WRITE));
    list->copyBufferRegion(n.buffer->at(0), n.uploadBuffer->at(0), bytes);
    std::vector<RenderBufferBarrier> bufferBarriers = {RenderBufferBarrier(n.buffer.get(), RenderBarrierAccess::READ)};
    if (m != nullptr) {
        bufferBarriers.emplace_back(m->buffer.get(), RenderBarrierAccess::READ);
    }
    // The new image was just written by a copy, and the base may have been written by a copy or a
    // download dispatch; both must be readable before the shader runs.
    list->barriers(RenderBarrierStage::COMPUTE, bufferBarriers, {});
    list->barriers(RenderBarrierStage::COMPUTE,
                   {RenderBufferBarrier(countBuffer.get(), RenderBarrierAccess::READ | RenderBarrierAccess::WRITE)},
                   {RenderTextureBarrier(change.pixelTexture.get(), RenderTextureLayout::GENERAL),
                    RenderTextureBarrier(change.booleanTexture.get(), RenderTextureLayout::GENERAL)});
    const ShaderRecord &record = compare ? library->fbReadChanges : library->fbReadAll;
    list->setPipeline(record.pipeline.get());
    list->setComputePipelineLayout(record.pipelineLayout.get());
    list->setComputeDescriptorSet(n.descriptorSet->descriptorSet.get(), 0);
    list->setComputeDescriptorSet(change.writeDescriptorSet->descriptorSet.get(), 1);
    FbCommonCB constants;
    constants.resolution[0] = width;
    constants.resolution[1] = rowCount;
    constants.fmt = fmt;
    constants.siz = siz;
    constants.usesHDR = library->usesHDR() ? 1 : 0;
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    // Rounds up to groups of 8 by 8 pixels: a width of 320 needs 40 groups, 321 needs 41.
    list->dispatch((width + 7) >> 3, (rowCount + 7) >> 3, 1);
    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, {},
                   {RenderTextureBarrier(change.pixelTexture.get(), RenderTextureLayout::SHADER_READ),
                    RenderTextureBarrier(change.booleanTexture.get(), RenderTextureLayout::SHADER_READ)});
    // Without a comparison every pixel counts as changed, so there is no need to wait for the GPU.
    if (!compare) {
        return width * rowCount;
    }
    list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(countBuffer.get(), RenderBarrierAccess::READ));
    list->copyBufferRegion(countReadback->at(0), countBuffer->at(0), 4);
    // The count is needed on the CPU now, so everything recorded in the list so far is submitted
    // and waited for. The list is then reopened for the caller, who must bind pipelines and sets
    // again before further work.
    list->end();
    worker->execute();
    worker->wait();
    list->begin();
    uint32_t count = 0;
    if (const void *mapped = countReadback->map()) {
        std::memcpy(&count, mapped, sizeof(count));
        countReadback->unmap();
    }
    return count;
}

// Only records commands for rows rowStart up to but not including rowEnd; the data can be read
// once the list has executed. A call that returns early takes no slot, so it must not be paired
// with a readDownload call.
void FramebufferUploader::download(RenderWorker *worker, RenderTargetInterface *target, uint32_t width, uint32_t rowStart,
                                   uint32_t rowEnd, uint8_t siz, uint8_t fmt, uint32_t ditherPattern,
                                   uint32_t ditherRandomSeed, ShaderLibrary *library) {
    const uint32_t rowBytes = rowBytesOf(width, siz);
    const rhi::RenderFormat viewFormat = formatForSiz(siz);
    if ((target == nullptr) || target->isEmpty() || (library == nullptr) || (rowEnd <= rowStart) || (rowBytes == 0) ||
        (viewFormat == rhi::RenderFormat::UNKNOWN)) {
        return;
    }
    rhi::RenderDescriptorSet *readSet = target->sourceSet(worker, RenderTargetInterface::SourceUse::Readback);
    if (readSet == nullptr) {
        return;
    }
    rhi::RenderDevice *device = worker->device;
    rhi::RenderCommandList *list = worker->commandList.get();
    // Only depth, chosen by fmt 5, has a separate multisample pipeline.
    const ShaderRecord &record =
        (fmt == 5) ? ((target->sampleCount() > 1) ? library->fbWriteDepthMS : library->fbWriteDepth) : library->fbWriteColor;
    if (items.empty()) {
        items.resize(1);
        usedItems = 1;
    }
    if (usedItems == 0) {
        usedItems = 1;
    }
    const uint32_t d = usedDownloads++;
    if (downloads.size() <= d) {
        downloads.resize(d + 1);
    }
    FramebufferDownload &slot = downloads[d];
    // The size counts from row 0, because rows keep their absolute position in the buffer. Rows 10
    // to 20 at 640 bytes each need 12800 bytes, with the data starting at offset 6400.
    const uint32_t bytes = rowEnd * rowBytes;
    FramebufferUploadItem *n = &items[usedItems - 1];
    if (n->capacity < bytes) {
        uint32_t oldIndex = UINT32_MAX;
        // An item that already holds an image is not resized in place, since its contents are
        // still needed for the copy below. The next item becomes the newest instead, and its
        // pointer is taken again because the resize can move the elements.
        if (n->buffer != nullptr) {
            oldIndex = usedItems - 1;
            if (items.size() <= usedItems) {
                items.resize(usedItems + 1);
            }
            usedItems++;
            n = &items[usedItems - 1];
        }
        resizeItem(device, *n, bytes);
        if (oldIndex != UINT32_MAX) {
            // Rows outside the downloaded range keep the last known image.
            FramebufferUploadItem &old = items[oldIndex];
            list->barriers(RenderBarrierStage::COPY, {RenderBufferBarrier(old.buffer.get(), RenderBarrierAccess::READ),
                                                      RenderBufferBarrier(n->buffer.get(), RenderBarrierAccess::WRITE)},
                           {});
            list->copyBufferRegion(n->buffer->at(0), old.buffer->at(0), std::min(old.capacity, n->capacity));
        }
    }
    if ((n->downloadView == nullptr) || (n->downloadViewSiz != siz)) {
        n->downloadView = n->buffer->createBufferFormattedView(viewFormat);
        n->downloadViewSiz = siz;
    }
    if (slot.capacity < bytes) {
        slot.readbackBuffer = device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(bytes));
        slot.capacity = bytes;
    }
    if (slot.descriptorSet == nullptr) {
        slot.descriptorSet = std::make_unique<FbWriteBufferDescriptorSet>(device);
    }
    slot.descriptorSet->descriptorSet->setBuffer(slot.descriptorSet->gOutput, n->buffer.get(), bytes, nullptr,
                                                 n->downloadView.get());
    list->barriers(RenderBarrierStage::COMPUTE, {RenderBufferBarrier(n->buffer.get(), RenderBarrierAccess::WRITE)},
                   {RenderTextureBarrier(target->getTexture(), RenderTextureLayout::SHADER_READ)});
    list->setPipeline(record.pipeline.get());
    list->setComputePipelineLayout(record.pipelineLayout.get());
    list->setComputeDescriptorSet(slot.descriptorSet->descriptorSet.get(), 0);
    list->setComputeDescriptorSet(readSet, 1);
    FbCommonCB constants;
    constants.offset[1] = rowStart;
    constants.resolution[0] = width;
    constants.resolution[1] = rowEnd - rowStart;
    constants.fmt = fmt;
    constants.siz = siz;
    constants.ditherPattern = ditherPattern;
    constants.ditherRandomSeed = ditherRandomSeed;
    constants.usesHDR = library->usesHDR() ? 1 : 0;
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->dispatch((width + 7) >> 3, (rowEnd - rowStart + 7) >> 3, 1);
    list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(n->buffer.get(), RenderBarrierAccess::READ));
    const uint64_t offset = uint64_t(rowStart) * rowBytes;
    list->copyBufferRegion(slot.readbackBuffer->at(offset), n->buffer->at(offset), uint64_t(rowEnd - rowStart) * rowBytes);
}

// Hands out downloads in recording order, so calls must match the recorded downloads in sequence,
// rows, width and siz. It does not wait; the caller must have executed the list and waited for it.
bool FramebufferUploader::readDownload(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz,
                                       uint8_t *destination) {
    if (readDownloads >= usedDownloads) {
        return false;
    }
    // The slot is consumed even if a later check fails, which keeps the following reads aligned
    // with their downloads.
    FramebufferDownload &slot = downloads[readDownloads++];
    const uint64_t rowBytes = rowBytesOf(width, siz);
    const uint64_t offset = uint64_t(rowStart) * rowBytes;
    const uint64_t size = (rowEnd > rowStart) ? uint64_t(rowEnd - rowStart) * rowBytes : 0;
    if ((slot.readbackBuffer == nullptr) || (offset + size > slot.capacity)) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    const uint8_t *mapped = static_cast<const uint8_t *>(slot.readbackBuffer->map());
    if (mapped == nullptr) {
        return false;
    }
    std::memcpy(destination, mapped + offset, size);
    slot.readbackBuffer->unmap();
    return true;
}

// Swapping moves the newest image to item 0 while keeping all allocations. With three items used,
// items 2 and 0 trade places and the next upload fills item 1, comparing with item 0. Slots and
// upload buffers are reused from here on, so the GPU must be done with them.
void FramebufferUploader::reset() {
    if (usedItems >= 2) {
        std::swap(items[usedItems - 1], items[0]);
    }
    usedItems = items.empty() ? 0 : 1;
    usedDownloads = 0;
    readDownloads = 0;
}

} // namespace DLR
