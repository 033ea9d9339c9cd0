// Recording of render passes, draws, clears, pipeline and layout binding, push constants,
// descriptor sets and timestamp queries.
#include <algorithm>
#include <cstdint>

#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_descriptors.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_framebuffer.h"
#include "vulkan/vulkan_pipelines.h"

namespace rhi {

namespace {

// The ray tracing counterpart of VK_SHADER_STAGE_ALL_GRAPHICS, which has no ready-made constant of
// this kind in Vulkan. setRaytracingPushConstants uses it as the mask of its bind point.
constexpr VkShaderStageFlags RaytracingStages =
    VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR |
    VK_SHADER_STAGE_MISS_BIT_KHR | VK_SHADER_STAGE_INTERSECTION_BIT_KHR | VK_SHADER_STAGE_CALLABLE_BIT_KHR;
// Bits 8 to 13, one for each of the six stages above. They share no bit with the graphics mask
// 0x1F or with compute, 0x20, so a stage belongs to exactly one of the three push constant
// setters.
static_assert(RaytracingStages == 0x3F00);
static_assert(VK_SHADER_STAGE_ALL_GRAPHICS == 0x1F);

// Shared by the three push constant setters. The offset counts from the start of the range, and a
// size of 0 stands for the size of the range: for a range at 16 with 64 bytes, offset 0 and size 0
// write bytes 16 to 79, while offset 8 and size 4 write bytes 24 to 27. The layout must have been
// set before, and rangeIndex must be an index into its ranges.
void pushConstants(VkCommandBuffer commandBuffer, const VulkanPipelineLayout *layout, VkShaderStageFlags bindPointStages,
                   uint32_t rangeIndex, const void *data, uint32_t offset, uint32_t size) {
    const VkPushConstantRange &range = layout->pushConstantRanges[rangeIndex];
    // Vulkan rejects an empty stage mask, so the range has to name at least one stage of the bind
    // point it is pushed for.
    vkCmdPushConstants(commandBuffer, layout->vk, range.stageFlags & bindPointStages, range.offset + offset,
                       (size != 0) ? size : range.size, data);
}

// Binds a single set at setIndex, with no dynamic offsets. Layout and set are both dereferenced,
// so neither may be null.
void bindDescriptorSet(VkCommandBuffer commandBuffer, VkPipelineBindPoint bindPoint, const VulkanPipelineLayout *layout,
                       RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    const VkDescriptorSet set = static_cast<const VulkanDescriptorSet *>(descriptorSet)->vk;
    vkCmdBindDescriptorSets(commandBuffer, bindPoint, layout->vk, setIndex, 1, &set, 0, nullptr);
}

} // namespace

// Does nothing while a pass is open, so every draw and clear can call it and only the first one
// after a target change records a begin. Without a target it also returns, leaving no pass open.
void VulkanCommandList::openRenderPass() {
    if ((activeRenderPass != VK_NULL_HANDLE) || (targetFramebuffer == nullptr)) {
        return;
    }
    // No clear values are passed, so the render pass must not have attachments that clear on load.
    // Clears are recorded inside the pass by clearColor and clearDepth.
    VkRenderPassBeginInfo beginInfo = {VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    beginInfo.renderPass = targetFramebuffer->renderPass;
    beginInfo.framebuffer = targetFramebuffer->vk;
    beginInfo.renderArea.offset = {0, 0};
    beginInfo.renderArea.extent = {targetFramebuffer->width, targetFramebuffer->height};
    vkCmdBeginRenderPass(vk, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
    // Marks the pass as open; the check at the top relies on it to avoid a nested begin, which
    // Vulkan forbids.
    activeRenderPass = targetFramebuffer->renderPass;
}

// Needs a target set by setFramebuffer beforehand, since draws are valid only inside a render
// pass.
void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    openRenderPass();
    vkCmdDraw(vk, vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                             uint32_t startIndexLocation, int32_t baseVertexLocation,
                                             uint32_t startInstanceLocation) {
    openRenderPass();
    vkCmdDrawIndexed(vk, indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                     startInstanceLocation);
}

// Binds to the bind point that matches the pipeline's type. Vulkan keeps these bind points apart,
// so a compute pipeline bound between two draws leaves the graphics pipeline in place. The active
// layouts are not touched here; they have setters of their own.
void VulkanCommandList::setPipeline(const RenderPipeline *pipeline) {
    const VulkanPipeline *vulkanPipeline = static_cast<const VulkanPipeline *>(pipeline);
    switch (vulkanPipeline->type) {
    case VulkanPipeline::Type::COMPUTE:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_COMPUTE, vulkanPipeline->handle());
        break;
    case VulkanPipeline::Type::GRAPHICS:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_GRAPHICS, vulkanPipeline->handle());
        break;
    case VulkanPipeline::Type::RAYTRACING:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, vulkanPipeline->handle());
        break;
    default:
        break;
    }
}

// Records no command, only remembers the layout for later push constant and descriptor set calls.
// The pointer is not owned, so the layout must outlive those calls.
void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    activeComputePipelineLayout = static_cast<const VulkanPipelineLayout *>(pipelineLayout);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void *data, uint32_t offset, uint32_t size) {
    pushConstants(vk, activeComputePipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, rangeIndex, data, offset, size);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(vk, VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const VulkanPipelineLayout *>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void *data, uint32_t offset, uint32_t size) {
    pushConstants(vk, activeGraphicsPipelineLayout, VK_SHADER_STAGE_ALL_GRAPHICS, rangeIndex, data, offset, size);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(vk, VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    activeRaytracingPipelineLayout = static_cast<const VulkanPipelineLayout *>(pipelineLayout);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void *data, uint32_t offset,
                                                   uint32_t size) {
    pushConstants(vk, activeRaytracingPipelineLayout, RaytracingStages, rangeIndex, data, offset, size);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(vk, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, activeRaytracingPipelineLayout, descriptorSet,
                      setIndex);
}

// The open pass belongs to the old target and has to end first: openRenderPass would otherwise see
// it as open and later draws would still land in the old target. The new pass begins with the next
// draw or clear. With null there is no target, and clears are then ignored.
void VulkanCommandList::setFramebuffer(const RenderFramebuffer *framebuffer) {
    endRenderPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer *>(framebuffer);
}

namespace {

// One clear rectangle over the whole target without rectangles, else one per rectangle, each cut
// to the target (Vulkan clears only inside the render area); those left empty are dropped.
std::vector<VkClearRect> &clearRectangles(const VulkanFramebuffer *target, const RenderRect *clearRects,
                                          uint32_t clearRectsCount) {
    // Reused by each call on the same thread to save allocations. The returned reference is
    // therefore good only until the next call on that thread.
    thread_local std::vector<VkClearRect> rectScratch;
    std::vector<VkClearRect> &rects = clearedScratch(rectScratch);
    if ((clearRectsCount == 0) || (clearRects == nullptr)) {
        VkClearRect rect;
        rect.rect.offset = {0, 0};
        rect.rect.extent = {target->width, target->height};
        rect.baseArrayLayer = 0;
        rect.layerCount = 1;
        rects.push_back(rect);
        return rects;
    }
    for (uint32_t i = 0; i < clearRectsCount; i++) {
        const RenderRect &source = clearRects[i];
        // Compared in 64 bits, so that negative edges and the unsigned target size mix without
        // wrapping. On a 1280x720 target, left -10, top 700, right 100, bottom 800 becomes offset
        // (0, 700) and extent 100x20.
        const int64_t left = std::max<int64_t>(source.left, 0), top = std::max<int64_t>(source.top, 0);
        const int64_t right = std::min<int64_t>(source.right, target->width);
        const int64_t bottom = std::min<int64_t>(source.bottom, target->height);
        // Also catches inverted rectangles, so the differences below are positive before they are
        // cast to unsigned.
        if ((right <= left) || (bottom <= top)) {
            continue;
        }
        VkClearRect rect;
        rect.rect.offset = {int32_t(left), int32_t(top)};
        rect.rect.extent = {uint32_t(right - left), uint32_t(bottom - top)};
        rect.baseArrayLayer = 0;
        rect.layerCount = 1;
        rects.push_back(rect);
    }
    return rects;
}

} // namespace

// Clears through vkCmdClearAttachments, which is valid only inside a render pass, hence the pass
// is opened first. It stays open for the draws that follow.
void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *clearRects,
                                   uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr) {
        return;
    }
    openRenderPass();
    const std::vector<VkClearRect> &rects = clearRectangles(targetFramebuffer, clearRects, clearRectsCount);
    // Every rectangle lay outside the target. Vulkan does not accept a rectangle count of 0.
    if (rects.empty()) {
        return;
    }
    VkClearAttachment attachment = {};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    attachment.colorAttachment = attachmentIndex;
    attachment.clearValue.color.float32[0] = colorValue.r;
    attachment.clearValue.color.float32[1] = colorValue.g;
    attachment.clearValue.color.float32[2] = colorValue.b;
    attachment.clearValue.color.float32[3] = colorValue.a;
    vkCmdClearAttachments(vk, 1, &attachment, uint32_t(rects.size()), rects.data());
}

// Works like clearColor, for the depth and stencil aspects.
void VulkanCommandList::clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                   const RenderRect *clearRects, uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr) {
        return;
    }
    openRenderPass();
    const std::vector<VkClearRect> &rects = clearRectangles(targetFramebuffer, clearRects, clearRectsCount);
    if (rects.empty()) {
        return;
    }
    VkClearAttachment attachment = {};
    // Only the aspects named here are cleared. With clearDepth alone, stencilValue is filled in
    // below but ignored, and the stencil contents stay.
    attachment.aspectMask = (clearDepth ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) | (clearStencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
    attachment.clearValue.depthStencil.depth = depthValue;
    attachment.clearValue.depthStencil.stencil = stencilValue;
    vkCmdClearAttachments(vk, 1, &attachment, uint32_t(rects.size()), rects.data());
}

void VulkanCommandList::resetQueryPool(const RenderQueryPool *queryPool, uint32_t queryFirstIndex, uint32_t queryCount) {
    // Resets are not allowed inside a render pass.
    endRenderPass();
    // The target remains set, so the next draw or clear opens a new pass. Queries must be reset
    // before writeTimestamp uses them again.
    vkCmdResetQueryPool(vk, static_cast<const VulkanQueryPool *>(queryPool)->vk, queryFirstIndex, queryCount);
}

void VulkanCommandList::writeTimestamp(const RenderQueryPool *queryPool, uint32_t queryIndex) {
    // Bottom of pipe means the time is taken once all earlier commands have finished. Timestamps
    // are allowed inside and outside a render pass, so an open one is left alone.
    vkCmdWriteTimestamp(vk, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, static_cast<const VulkanQueryPool *>(queryPool)->vk,
                        queryIndex);
}

} // namespace rhi
