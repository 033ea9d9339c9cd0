// Recording of barriers, copies, resolves, dispatches, bindings of buffers and dynamic state.
// Render passes, draws, clears, pipelines, layouts, descriptor sets and queries are recorded
// in vulkan_command_list_render.cpp.
#include "vulkan/vulkan_command_list.h"

#include <algorithm>
#include <cstdio>

#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_resources.h"

namespace rhi {

namespace {

// The graphics stages that need no optional device feature. The geometry stage is left out because
// Vulkan forbids naming it when the feature is off; barrierStageMask() adds it on request.
constexpr VkPipelineStageFlags GraphicsStages =
    VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
    VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
// Pins the mask bit by bit: 0x2 + 0x4 + 0x8 for indirect, vertex input and vertex shader, 0x80 for
// the fragment shader, 0x100 + 0x200 for the depth tests and 0x400 for colour output.
static_assert(GraphicsStages == 0x78E);

// Covers every kind of memory access, so barriers need only stages and layouts from the caller.
// These two generic bits are valid with any stage, unlike the specific access bits.
constexpr VkAccessFlags FullAccess = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

// The casts are unchecked: a buffer or texture of another back end must never reach this command
// list.
const VulkanBuffer *asVulkan(const RenderBuffer *buffer) { return static_cast<const VulkanBuffer *>(buffer); }
const VulkanTexture *asVulkan(const RenderTexture *texture) { return static_cast<const VulkanTexture *>(texture); }

VkBuffer handleOf(const RenderBuffer *buffer) { return (buffer != nullptr) ? asVulkan(buffer)->vk : VK_NULL_HANDLE; }

// Buffer-image copies name exactly one aspect: the depth of depth targets.
VkImageAspectFlags bufferCopyAspect(const VulkanTexture *texture) { return texture->fullRange.aspectMask; }

// Each dimension halves per level and stops at 1. A 1024x256 texture at level 9 gives 2x1, since
// 256 >> 9 is 0 and is raised to 1.
VkExtent3D mipExtent(const RenderTextureDesc &desc, uint32_t level) {
    return {std::max(desc.width >> level, 1u), std::max(desc.height >> level, 1u), std::max(desc.depth >> level, 1u)};
}

} // namespace

// Translates the interface's coarse stages to Vulkan's. No stages give 0, which Vulkan does not
// accept as a barrier mask without further features, so barriers() always ORs in a top or bottom
// of pipe bit.
VkPipelineStageFlags VulkanCommandList::barrierStageMask(RenderBarrierStages stages, bool geometryShader,
                                                         bool raytracing) {
    VkPipelineStageFlags mask = 0;
    if (stages & RenderBarrierStage::GRAPHICS) {
        mask |= GraphicsStages;
        if (geometryShader) {
            mask |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
        }
    }
    if (stages & RenderBarrierStage::COMPUTE) {
        mask |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        // Ray tracing work and acceleration structure builds count as compute here, so a COMPUTE
        // barrier also orders them. The bits may be named only when the device has ray tracing
        // enabled.
        if (raytracing) {
            mask |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
        }
    }
    if (stages & RenderBarrierStage::COPY) {
        // The host stage is included so that a COPY barrier also orders CPU access to mapped
        // upload and readback memory with the transfers.
        mask |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    }
    return mask;
}

namespace {

// Returns null after a reported failure; callers test for that instead of a result code.
VkCommandBuffer allocateCommandBuffer(VkDevice device, VkCommandPool pool) {
    VkCommandBufferAllocateInfo allocateInfo = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocateInfo.commandPool = pool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    if (!vulkanCheck(vkAllocateCommandBuffers(device, &allocateInfo, &buffer), "vkAllocateCommandBuffers")) {
        return VK_NULL_HANDLE;
    }
    return buffer;
}

} // namespace

// Each list owns its own command pool. Vulkan wants a pool and its buffers used by one thread at a
// time, so separate lists can record on separate threads. The pool is tied to the queue family of
// the command queue, and the list may be submitted only to that family.
VulkanCommandList::VulkanCommandList(VulkanCommandQueue *commandQueue) : commandQueue(commandQueue) {
    VulkanDevice *vulkanDevice = commandQueue->device;
    VkCommandPoolCreateInfo poolInfo = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Without this flag buffers could be reset only together with the whole pool, and begin()
    // resets a single one while retired ones may still be running.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = vulkanDevice->familyIndexFor(commandQueue->type);
    if (!vulkanCheck(vkCreateCommandPool(vulkanDevice->vk, &poolInfo, nullptr, &commandPool), "vkCreateCommandPool")) {
        // The handle is undefined after a failed creation; null makes the destructor skip it.
        commandPool = VK_NULL_HANDLE;
        return;
    }
    vk = allocateCommandBuffer(vulkanDevice->vk, commandPool);
}

// Buffers still in retiredBuffers need no loop of their own, because destroying the pool frees
// everything allocated from it. Nothing here waits for the GPU, so all submissions of this list
// must have completed before it is destroyed.
VulkanCommandList::~VulkanCommandList() {
    VulkanDevice *vulkanDevice = device();
    if (vk != VK_NULL_HANDLE) {
        vkFreeCommandBuffers(vulkanDevice->vk, commandPool, 1, &vk);
    }
    if (commandPool != VK_NULL_HANDLE) {
        vkDestroyCommandPool(vulkanDevice->vk, commandPool, nullptr);
    }
}

VulkanDevice *VulkanCommandList::device() const { return commandQueue->device; }

// Remembers which submission last used the current buffer, for begin() to test. The fence's shared
// state is kept and not the fence itself, so the test still works after the fence object is gone.
// Without a fence there is nothing to test, and finished() then answers true.
void VulkanCommandList::submitted(const VulkanCommandFence *fence, uint64_t submission) {
    lastFence = (fence != nullptr) ? fence->state : nullptr;
    lastSubmission = submission;
}

// Tells whether the GPU is done with a submission, without blocking. With fence->finished at 6,
// submissions up to 6 are done at once; submission 7 falls through to a query of the Vulkan fence
// itself.
bool VulkanCommandList::finished(VkDevice device, const VulkanFenceState *fence, uint64_t submission) {
    if ((fence == nullptr) || (fence->finished >= submission)) {
        return true;
    }
    // Signalled but not yet waited for: the work is done all the same. A destroyed fence was
    // waited for by its owner.
    const VkFence handle = fence->vk;
    return (handle == VK_NULL_HANDLE) || (vkGetFenceStatus(device, handle) == VK_SUCCESS);
}

// Starts a new recording in three steps: free the retired buffers the GPU has finished with, make
// sure the current buffer is not still in use, then reset and begin it. A failure is reported and
// leaves the list not recording.
void VulkanCommandList::begin() {
    if (vk == VK_NULL_HANDLE) {
        vulkanReport(VK_ERROR_INITIALIZATION_FAILED, "vkBeginCommandBuffer");
        return;
    }
    VulkanDevice *vulkanDevice = device();
    // Keeps the buffers still in flight for a later begin(). The list therefore grows only while
    // recordings overtake the GPU, and shrinks again once it catches up.
    std::erase_if(retiredBuffers, [&](const RetiredBuffer &retired) {
        if (!finished(vulkanDevice->vk, retired.fence.get(), retired.submission)) {
            return false;
        }
        vkFreeCommandBuffers(vulkanDevice->vk, commandPool, 1, &retired.vk);
        return true;
    });

    // A buffer the GPU may still execute is never reset: it is left behind and the list
    // records into a new one.
    if (!finished(vulkanDevice->vk, lastFence.get(), lastSubmission)) {
        std::fprintf(stderr, "Command list begun again before the fence of its last submission signalled; "
                             "it records into a new command buffer.\n");
        const VkCommandBuffer replacement = allocateCommandBuffer(vulkanDevice->vk, commandPool);
        if (replacement == VK_NULL_HANDLE) {
            // vk and its fence stay as they were, so the busy buffer remains protected and the
            // next begin() tries again.
            return;
        }
        // The old buffer has to be stored with its fence and submission number before vk and those
        // two fields are overwritten; they are all that later tells when it may be freed.
        retiredBuffers.push_back({vk, lastFence, lastSubmission});
        vk = replacement;
    }
    // The buffer about to be recorded belongs to no submission yet. If it is begun again without
    // having been submitted, it is simply reused.
    lastFence.reset();
    lastSubmission = 0;

    if (!vulkanCheck(vkResetCommandBuffer(vk, 0), "vkResetCommandBuffer")) {
        return;
    }
    VkCommandBufferBeginInfo beginInfo = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    // Promises the driver that each recording is submitted at most once, so a list has to be
    // recorded again before every submission.
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vulkanCheck(vkBeginCommandBuffer(vk, &beginInfo), "vkBeginCommandBuffer");
}

void VulkanCommandList::end() {
    // A render pass must be closed before the command buffer can be ended.
    endRenderPass();
    if (!vulkanCheck(vkEndCommandBuffer(vk), "vkEndCommandBuffer")) {
        return;
    }
    // Bindings do not carry over from one recording to the next, so the cached framebuffer and
    // layouts are dropped and must be set again after the next begin().
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeRaytracingPipelineLayout = nullptr;
}

// Does nothing when no pass is open, so commands that Vulkan forbids inside a render pass can call
// it unconditionally. Clearing activeRenderPass afterwards keeps a second call from ending the
// same pass twice.
void VulkanCommandList::endRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE) {
        vkCmdEndRenderPass(vk);
        activeRenderPass = VK_NULL_HANDLE;
    }
}

// Records one pipeline barrier for all the given resources. The caller names only the new stages
// and layouts; the old ones come from what each buffer and texture remembers of its last barrier.
// That memory is updated while recording and not when the GPU runs, so lists that share resources
// must be submitted in the order their barriers were recorded.
void VulkanCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers,
                                 uint32_t bufferBarriersCount, const RenderTextureBarrier *textureBarriers,
                                 uint32_t textureBarriersCount) {
    // Returns before endRenderPass(), so an empty call does not break up an open pass.
    if ((bufferBarriersCount == 0) && (textureBarriersCount == 0)) {
        return;
    }
    // Inside a render pass Vulkan allows only barriers the pass has declared as self-dependencies,
    // and layout changes of arbitrary images are not among them.
    endRenderPass();

    // The scratch vectors keep their capacity between calls, which saves an allocation per
    // barrier, and being thread_local they are not shared by lists recording on different threads.
    thread_local std::vector<VkBufferMemoryBarrier> bufferScratch;
    thread_local std::vector<VkImageMemoryBarrier> imageScratch;
    std::vector<VkBufferMemoryBarrier> &vkBufferBarriers = clearedScratch(bufferScratch);
    std::vector<VkImageMemoryBarrier> &vkImageBarriers = clearedScratch(imageScratch);

    const RenderDeviceCapabilities &caps = device()->capabilities;
    // Keeps the source mask from being zero when a resource has no earlier stages; top of pipe
    // waits for nothing.
    VkPipelineStageFlags srcStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        VulkanBuffer *buffer = static_cast<VulkanBuffer *>(bufferBarriers[i].buffer);
        VkBufferMemoryBarrier barrier = {VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        barrier.srcAccessMask = FullAccess;
        barrier.dstAccessMask = FullAccess;
        // Equal, ignored families mean that no ownership passes between queues; this barrier only
        // orders work and changes layouts.
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->vk;
        barrier.offset = 0;
        barrier.size = buffer->desc.size;
        vkBufferBarriers.push_back(barrier);
        // The remembered stages must be read before the next line replaces them; otherwise the
        // barrier would wait for the new use and not for the old one.
        srcStages |= barrierStageMask(buffer->lastBarrierStages, caps.geometryShader, caps.raytracing);
        buffer->lastBarrierStages = stages;
    }

    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        VulkanTexture *texture = static_cast<VulkanTexture *>(textureBarriers[i].texture);
        VkImageMemoryBarrier barrier = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask = FullAccess;
        barrier.dstAccessMask = FullAccess;
        // Must be the layout the image really has at this point of execution, or its contents may
        // be lost. This is why other code that changes the layout has to keep currentLayout in
        // step.
        barrier.oldLayout = toVk(texture->currentLayout);
        barrier.newLayout = toVk(textureBarriers[i].layout);
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture->vk;
        barrier.subresourceRange.aspectMask = texture->transferAspect();
        // The barrier spans all mips and layers because the layout is tracked once per texture;
        // moving a single mip would make currentLayout wrong for the rest.
        barrier.subresourceRange.baseMipLevel = 0;
        barrier.subresourceRange.levelCount = texture->desc.mipLevels;
        barrier.subresourceRange.baseArrayLayer = 0;
        barrier.subresourceRange.layerCount = texture->desc.arraySize;
        vkImageBarriers.push_back(barrier);
        srcStages |= barrierStageMask(texture->lastBarrierStages, caps.geometryShader, caps.raytracing);
        texture->currentLayout = textureBarriers[i].layout;
        texture->lastBarrierStages = stages;
    }

    // Bottom of pipe keeps this mask from being zero in the same way. A buffer last used by COPY
    // and now meant for COMPUTE gives, without ray tracing, source 0x5001 (top, transfer, host)
    // and destination 0x2800 (compute, bottom). With several resources the source stages are
    // merged, so each one waits for the stages of all.
    const VkPipelineStageFlags dstStages =
        barrierStageMask(stages, caps.geometryShader, caps.raytracing) | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    vkCmdPipelineBarrier(vk, srcStages, dstStages, 0, 0, nullptr, uint32_t(vkBufferBarriers.size()),
                         vkBufferBarriers.data(), uint32_t(vkImageBarriers.size()), vkImageBarriers.data());
}

void VulkanCommandList::dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) {
    vkCmdDispatch(vk, threadGroupCountX, threadGroupCountY, threadGroupCountZ);
}

void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                  RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo &groups) {
    // The table is addressed by its GPU address, so its buffer must have been created for device
    // address use.
    const uint64_t tableAddress =
        ((shaderBindingTable.ref != nullptr) ? shaderBindingTable.ref->getDeviceAddress() : 0) + shaderBindingTable.offset;
    // Address of the first record a group uses. With the table at 0x10000, offset 64, stride 32
    // and start index 2 it is 0x10000 + 64 + 64 = 0x10080. The cast makes the product 64 bits
    // wide. A group of size 0 gets address 0, which marks it as absent.
    auto regionAddress = [tableAddress](const RenderShaderBindingGroupInfo &info) -> VkDeviceAddress {
        return (info.size != 0) ? (tableAddress + info.offset + uint64_t(info.stride) * info.startIndex) : 0;
    };
    // Vulkan requires the ray generation region to hold exactly one record, so its size equals its
    // stride; startIndex chooses which record that is.
    VkStridedDeviceAddressRegionKHR rayGen = {regionAddress(groups.rayGen), groups.rayGen.stride, groups.rayGen.stride};
    VkStridedDeviceAddressRegionKHR miss = {regionAddress(groups.miss), groups.miss.stride, groups.miss.size};
    VkStridedDeviceAddressRegionKHR hitGroup = {regionAddress(groups.hitGroup), groups.hitGroup.stride,
                                                groups.hitGroup.size};
    VkStridedDeviceAddressRegionKHR callable = {regionAddress(groups.callable), groups.callable.stride,
                                                groups.callable.size};
    vkCmdTraceRaysKHR(vk, &rayGen, &miss, &hitGroup, &callable, width, height, depth);
}

// Root descriptors have no effect in this back end: both arguments are ignored and nothing is
// recorded.
void VulkanCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {}

void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView *view) {
    // A null view keeps whatever index buffer was bound before; it does not unbind it.
    if (view == nullptr) {
        return;
    }
    VkIndexType indexType;
    switch (view->format) {
    case RenderFormat::R32_UINT:
        indexType = VK_INDEX_TYPE_UINT32;
        break;
    case RenderFormat::R16_UINT:
        indexType = VK_INDEX_TYPE_UINT16;
        break;
    case RenderFormat::R8_UINT:
        // 8-bit indices depend on an optional Vulkan feature, so this format may be used only
        // where the device has it enabled.
        indexType = VK_INDEX_TYPE_UINT8_EXT;
        break;
    default:
        indexType = VK_INDEX_TYPE_MAX_ENUM;
        break;
    }
    // No size is passed: the binding runs from the offset to the end of the buffer, and keeping
    // indices within the view is up to the draw.
    vkCmdBindIndexBuffer(vk, handleOf(view->buffer.ref), view->buffer.offset, indexType);
}

// Binds `viewCount` consecutive slots from startSlot. The input slots are not needed, since this
// Vulkan call takes only buffers and offsets and no strides.
void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount,
                                         const RenderInputSlot *) {
    if ((views == nullptr) || (viewCount == 0)) {
        return;
    }
    thread_local std::vector<VkBuffer> bufferScratch;
    thread_local std::vector<VkDeviceSize> offsetScratch;
    std::vector<VkBuffer> &buffers = clearedScratch(bufferScratch);
    std::vector<VkDeviceSize> &offsets = clearedScratch(offsetScratch);
    const VulkanDevice *vulkanDevice = device();
    for (uint32_t i = 0; i < viewCount; i++) {
        VkBuffer buffer = handleOf(views[i].buffer.ref);
        // A null handle may be bound only when the device supports null descriptors. Elsewhere an
        // empty slot gets the device's placeholder buffer, so the slot still counts as bound.
        if ((buffer == VK_NULL_HANDLE) && !vulkanDevice->nullDescriptorSupported && (vulkanDevice->nullBuffer != nullptr)) {
            buffer = asVulkan(vulkanDevice->nullBuffer.get())->vk;
        }
        buffers.push_back(buffer);
        offsets.push_back(views[i].buffer.offset);
    }
    vkCmdBindVertexBuffers(vk, startSlot, viewCount, buffers.data(), offsets.data());
}

void VulkanCommandList::setViewports(const RenderViewport *viewports, uint32_t count) {
    if (viewports == nullptr) {
        return;
    }
    // The array is handed over without conversion, so RenderViewport must match VkViewport in
    // field order and types too; the assertion checks the size alone.
    static_assert(sizeof(RenderViewport) == sizeof(VkViewport));
    // A count of 0 still sets one viewport, so a non-null pointer must refer to at least one
    // element.
    vkCmdSetViewport(vk, 0, std::max(count, 1u), reinterpret_cast<const VkViewport *>(viewports));
}

void VulkanCommandList::setScissors(const RenderRect *scissorRects, uint32_t count) {
    if (scissorRects == nullptr) {
        return;
    }
    // Vulkan takes no offset left of or above the framebuffer: a rectangle reaching past those
    // edges scissors to its part inside (an empty one to nothing).
    auto toRect = [](const RenderRect &rect) {
        // Clamping the corner first keeps the right and bottom edges in place: left -10 and right
        // 50 give offset 0 and width 50, not 60. A rectangle from -30 to -10 gives -10, which is
        // raised to width 0 before the cast could turn it into a huge unsigned number.
        const int32_t left = std::max(rect.left, 0), top = std::max(rect.top, 0);
        VkRect2D result;
        result.offset = {left, top};
        result.extent = {uint32_t(std::max(rect.right - left, 0)), uint32_t(std::max(rect.bottom - top, 0))};
        return result;
    };
    // Counts 0 and 1 both set exactly one scissor, matching setViewports(), and need no scratch
    // vector.
    if (count < 2) {
        const VkRect2D rect = toRect(scissorRects[0]);
        vkCmdSetScissor(vk, 0, 1, &rect);
        return;
    }
    thread_local std::vector<VkRect2D> rectScratch;
    std::vector<VkRect2D> &rects = clearedScratch(rectScratch);
    for (uint32_t i = 0; i < count; i++) {
        rects.push_back(toRect(scissorRects[i]));
    }
    vkCmdSetScissor(vk, 0, count, rects.data());
}

void VulkanCommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    // Takes effect only for pipelines that declare depth bias as dynamic state; others keep the
    // values they were created with.
    vkCmdSetDepthBias(vk, depthBias, depthBiasClamp, slopeScaledDepthBias);
}

// The size is used as given, unlike in copyBuffer(): offset plus size has to stay within both
// buffers, and a size of 0 is not valid in Vulkan.
void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                         uint64_t size) {
    // Copies are not allowed inside a render pass, so an open one is ended here, as in the other
    // copy methods.
    endRenderPass();
    VkBufferCopy region;
    region.srcOffset = srcBuffer.offset;
    region.dstOffset = dstBuffer.offset;
    region.size = size;
    vkCmdCopyBuffer(vk, handleOf(srcBuffer.ref), handleOf(dstBuffer.ref), 1, &region);
}

void VulkanCommandList::copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) {
    endRenderPass();
    VkBufferCopy region;
    region.srcOffset = 0;
    region.dstOffset = 0;
    // Never past the end of the smaller buffer.
    region.size = std::min(asVulkan(dstBuffer)->desc.size, asVulkan(srcBuffer)->desc.size);
    vkCmdCopyBuffer(vk, asVulkan(srcBuffer)->vk, asVulkan(dstBuffer)->vk, 1, &region);
}

// The two location types choose between buffer to texture, texture to buffer and texture to
// texture. Every other pairing ends in the last case, which reads both textures, so both locations
// must then be subresources. The copies use each texture's tracked layout and insert no barrier,
// so barriers() has to bring the textures into a layout fit for copying first.
void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation &dstLocation,
                                          const RenderTextureCopyLocation &srcLocation, uint32_t dstX, uint32_t dstY,
                                          uint32_t dstZ, const RenderBox *srcBox) {
    endRenderPass();

    // Builds the part common to both buffer directions: the memory layout comes from the
    // footprint, the mip and layer from the subresource.
    auto footprintCopy = [](const RenderTextureCopyLocation &footprint, const VulkanTexture *texture,
                            const RenderTextureCopyLocation &subresource) {
        VkBufferImageCopy region = {};
        region.bufferOffset = footprint.placedFootprint.offset;
        region.bufferRowLength = footprint.placedFootprint.rowWidth;
        region.bufferImageHeight = footprint.placedFootprint.height;
        // Row length and image height are in texels, but compressed data is stored in whole 4x4
        // blocks, so both are rounded up to a multiple of 4: 30 becomes 32, and 32 stays 32. The
        // image extent below is not rounded, as a 2x2 mip still copies 2x2 texels out of its one
        // block.
        if (RenderFormatIsBlockCompressed(texture->desc.format)) {
            region.bufferRowLength = (region.bufferRowLength + 3) & ~3u;
            region.bufferImageHeight = (region.bufferImageHeight + 3) & ~3u;
        }
        region.imageSubresource.aspectMask = bufferCopyAspect(texture);
        region.imageSubresource.mipLevel = subresource.subresource.mipLevel;
        region.imageSubresource.baseArrayLayer = subresource.subresource.arrayIndex;
        region.imageSubresource.layerCount = 1;
        region.imageExtent = {footprint.placedFootprint.width, footprint.placedFootprint.height,
                              footprint.placedFootprint.depth};
        return region;
    };

    if ((dstLocation.type == RenderTextureCopyType::SUBRESOURCE) &&
        (srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT)) {
        const VulkanTexture *dstTexture = asVulkan(dstLocation.texture);
        VkBufferImageCopy region = footprintCopy(srcLocation, dstTexture, dstLocation);
        // The destination offset applies to the image; the position within the buffer comes from
        // the footprint alone. The extent is the footprint's as well, as srcBox plays no part in
        // this direction.
        region.imageOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        vkCmdCopyBufferToImage(vk, handleOf(srcLocation.buffer), dstTexture->vk, toVk(dstTexture->currentLayout), 1,
                               &region);
        return;
    }

    if ((dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT) &&
        (srcLocation.type == RenderTextureCopyType::SUBRESOURCE)) {
        // Texture to buffer: the source box (or the whole footprint) lands at the footprint's
        // offset.
        const VulkanTexture *srcTexture = asVulkan(srcLocation.texture);
        VkBufferImageCopy region = footprintCopy(dstLocation, srcTexture, srcLocation);
        // The box replaces only the image area, and its right, bottom and back edges are
        // exclusive: left 16 and right 48 copy 32 texels. The buffer's row length remains the
        // footprint's, so with a row width of 64 every row still begins 64 texels after the
        // previous one.
        if (srcBox != nullptr) {
            region.imageOffset = {srcBox->left, srcBox->top, srcBox->front};
            region.imageExtent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                                  uint32_t(srcBox->back - srcBox->front)};
        }
        vkCmdCopyImageToBuffer(vk, srcTexture->vk, toVk(srcTexture->currentLayout), handleOf(dstLocation.buffer), 1,
                               &region);
        return;
    }

    const VulkanTexture *dstTexture = asVulkan(dstLocation.texture);
    const VulkanTexture *srcTexture = asVulkan(srcLocation.texture);
    VkImageCopy region = {};
    region.srcSubresource.aspectMask = srcTexture->transferAspect();
    region.srcSubresource.mipLevel = srcLocation.subresource.mipLevel;
    region.srcSubresource.baseArrayLayer = srcLocation.subresource.arrayIndex;
    region.srcSubresource.layerCount = 1;
    region.dstSubresource.aspectMask = dstTexture->transferAspect();
    region.dstSubresource.mipLevel = dstLocation.subresource.mipLevel;
    region.dstSubresource.baseArrayLayer = dstLocation.subresource.arrayIndex;
    region.dstSubresource.layerCount = 1;
    region.dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
    if (srcBox != nullptr) {
        region.srcOffset = {srcBox->left, srcBox->top, srcBox->front};
        region.extent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                         uint32_t(srcBox->back - srcBox->front)};
    }
    else {
        region.srcOffset = {0, 0, 0};
        region.extent = {srcTexture->desc.width, srcTexture->desc.height, srcTexture->desc.depth};
    }
    vkCmdCopyImage(vk, srcTexture->vk, toVk(srcTexture->currentLayout), dstTexture->vk, toVk(dstTexture->currentLayout),
                   1, &region);
}

// Copies every mip level of the destination with one region per level, so the source must have at
// least as many levels and be at least as large at each. Layers beyond the smaller array size are
// left alone.
void VulkanCommandList::copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    endRenderPass();
    const VulkanTexture *dst = asVulkan(dstTexture);
    const VulkanTexture *src = asVulkan(srcTexture);
    thread_local std::vector<VkImageCopy> regionScratch;
    std::vector<VkImageCopy> &regions = clearedScratch(regionScratch);
    const uint32_t layerCount = std::min(dst->desc.arraySize, src->desc.arraySize);
    for (uint32_t level = 0; level < dst->desc.mipLevels; level++) {
        VkImageCopy region = {};
        region.srcSubresource = {src->transferAspect(), level, 0, layerCount};
        region.dstSubresource = {dst->transferAspect(), level, 0, layerCount};
        region.extent = mipExtent(dst->desc, level);
        regions.push_back(region);
    }
    vkCmdCopyImage(vk, src->vk, toVk(src->currentLayout), dst->vk, toVk(dst->currentLayout), uint32_t(regions.size()),
                   regions.data());
}

// A resolve of the whole texture: without a rectangle the region takes the destination's size.
void VulkanCommandList::resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr, RenderResolveMode::AVERAGE);
}

// The resolve mode is ignored, because vkCmdResolveImage has no parameter for it. Only array layer
// 0 is resolved. The source must be multisampled and the destination single-sampled, both in
// layouts that permit the transfer.
void VulkanCommandList::resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY,
                                             const RenderTexture *srcTexture, const RenderRect *srcRect,
                                             RenderResolveMode) {
    const VulkanTexture *dst = asVulkan(dstTexture);
    const VulkanTexture *src = asVulkan(srcTexture);
    thread_local std::vector<VkImageResolve> regionScratch;
    std::vector<VkImageResolve> &regions = clearedScratch(regionScratch);
    for (uint32_t level = 0; level < dst->desc.mipLevels; level++) {
        VkImageResolve region = {};
        region.srcSubresource = {src->transferAspect(), level, 0, 1};
        region.dstSubresource = {dst->transferAspect(), level, 0, 1};
        region.dstOffset = {int32_t(dstX), int32_t(dstY), 0};
        if (srcRect != nullptr) {
            region.srcOffset = {srcRect->left, srcRect->top, 0};
            // Right and bottom are exclusive, so left 8 and right 40 resolve 32 texels. The
            // rectangle is not clamped and must lie inside the source, and inside the destination
            // once moved to dstX and dstY.
            region.extent = {uint32_t(srcRect->right - srcRect->left), uint32_t(srcRect->bottom - srcRect->top),
                             dst->desc.depth};
        }
        else {
            region.srcOffset = {0, 0, 0};
            region.extent = {dst->desc.width, dst->desc.height, dst->desc.depth};
        }
        regions.push_back(region);
    }
    vkCmdResolveImage(vk, src->vk, toVk(src->currentLayout), dst->vk, toVk(dst->currentLayout),
                      uint32_t(regions.size()), regions.data());
}

// Records a full build, not an update. Neither this nor buildTopLevelAS() records a barrier, so a
// top-level build that refers to this structure needs one in between, recorded separately.
void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                                           RenderBufferReference scratchBuffer,
                                           const RenderBottomLevelASBuildInfo &buildInfo) {
    const VulkanAccelerationStructure *dst = static_cast<const VulkanAccelerationStructure *>(dstAccelerationStructure);
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    // The two preferences exclude each other in Vulkan; the caller may set one or neither.
    geometryInfo.flags = (buildInfo.preferFastBuild ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR : 0) |
                         (buildInfo.preferFastTrace ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR : 0);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.dstAccelerationStructure = dst->vk;
    geometryInfo.geometryCount = buildInfo.meshCount;
    // buildData is raw storage that must already hold meshCount Vulkan geometry structures in a
    // row. The addresses inside them have to remain valid until the build has run on the GPU.
    geometryInfo.pGeometries = reinterpret_cast<const VkAccelerationStructureGeometryKHR *>(buildInfo.buildData.data());
    // The scratch memory must be large enough for this build and aligned as the device demands,
    // offset included; builds that may overlap need separate areas.
    geometryInfo.scratchData.deviceAddress =
        ((scratchBuffer.ref != nullptr) ? scratchBuffer.ref->getDeviceAddress() : 0) + scratchBuffer.offset;

    // One range per geometry, with that mesh's primitive count.
    thread_local std::vector<VkAccelerationStructureBuildRangeInfoKHR> rangeScratch;
    std::vector<VkAccelerationStructureBuildRangeInfoKHR> &ranges = clearedScratch(rangeScratch);
    for (uint32_t i = 0; i < buildInfo.meshCount; i++) {
        VkAccelerationStructureBuildRangeInfoKHR range = {};
        // A mesh missing from primitiveCounts gets 0 primitives, unless it is the only mesh, which
        // falls back to the total. Three meshes with the counts {12, 8} build 12, 8 and 0; one
        // mesh with an empty list builds primitiveCount.
        range.primitiveCount = (i < buildInfo.primitiveCounts.size())
                                   ? buildInfo.primitiveCounts[i]
                                   : ((buildInfo.meshCount == 1) ? buildInfo.primitiveCount : 0);
        ranges.push_back(range);
    }
    // The command takes one pointer to a range array per build, hence the address of a pointer;
    // this is a single build with meshCount ranges.
    const VkAccelerationStructureBuildRangeInfoKHR *rangePointer = ranges.data();
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &geometryInfo, &rangePointer);
}

// Treats all instances as one geometry. The bottom-level structures they refer to must be
// completely built before this runs on the GPU.
void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                                        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                        const RenderTopLevelASBuildInfo &buildInfo) {
    const VulkanAccelerationStructure *dst = static_cast<const VulkanAccelerationStructure *>(dstAccelerationStructure);
    VkAccelerationStructureGeometryKHR geometry = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The buffer holds the instance records themselves, packed one after another, and not a list
    // of their addresses.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress =
        ((instancesBuffer.ref != nullptr) ? instancesBuffer.ref->getDeviceAddress() : 0) + instancesBuffer.offset;

    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    geometryInfo.flags = (buildInfo.preferFastBuild ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR : 0) |
                         (buildInfo.preferFastTrace ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR : 0);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.dstAccelerationStructure = dst->vk;
    geometryInfo.geometryCount = 1;
    geometryInfo.pGeometries = &geometry;
    geometryInfo.scratchData.deviceAddress =
        ((scratchBuffer.ref != nullptr) ? scratchBuffer.ref->getDeviceAddress() : 0) + scratchBuffer.offset;

    VkAccelerationStructureBuildRangeInfoKHR range = {};
    // For instance geometry Vulkan counts instances as primitives, so this is the number of
    // records read from the instance buffer.
    range.primitiveCount = buildInfo.instanceCount;
    const VkAccelerationStructureBuildRangeInfoKHR *rangePointer = &range;
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &geometryInfo, &rangePointer);
}

// Records nothing, so the texture keeps its contents and its tracked layout.
void VulkanCommandList::discardTexture(const RenderTexture *) {}

} // namespace rhi
