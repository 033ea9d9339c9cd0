/*
 * Bridges the render interface and code that talks to Vulkan directly. One part hands out raw
 * handles and runs callbacks on a command list's own VkCommandBuffer; the other creates and
 * destroys standalone render passes and descriptor pools from plain Vulkan arguments. The callback
 * helpers put the list into the needed render pass state first, then clear its remembered pipeline
 * layouts, because the callback may have bound others. Interface pointers are checked with
 * dynamic_cast, so null or an object of another class leads to a false, null or skipped result.
 */
#include "rhi/vulkan_native.h"

#include <vector>

#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan/vulkan_swap_chain.h"

namespace rhi {

// Fills the struct only after every check has passed, so on false the caller's handles keep their
// old contents. The queue and its family come from the swap chain's command queue, not from the
// device, so they belong to the queue that the swap chain uses.
bool vulkanNativeHandles(RenderDevice *device, RenderSwapChain *swapChain, VulkanNativeHandles &handles) {
    auto *vulkanDevice = dynamic_cast<VulkanDevice *>(device);
    auto *vulkanSwapChain = dynamic_cast<VulkanSwapChain *>(swapChain);
    if (vulkanDevice == nullptr || vulkanSwapChain == nullptr || vulkanSwapChain->commandQueue == nullptr ||
        vulkanSwapChain->commandQueue->queue == nullptr || vulkanDevice->renderInterface == nullptr) {
        return false;
    }
    handles.instance = vulkanDevice->renderInterface->instance;
    handles.getInstanceProcAddr = vkGetInstanceProcAddr;
    handles.physicalDevice = vulkanDevice->physicalDevice;
    handles.device = vulkanDevice->vk;
    handles.queueFamily = vulkanSwapChain->commandQueue->familyIndex;
    handles.queue = vulkanSwapChain->commandQueue->queue->vk;
    handles.format = vulkanSwapChain->surfaceFormat.format;
    handles.commandQueue = vulkanSwapChain->commandQueue;
    return true;
}

// The handle stays owned by the list; a null list gives VK_NULL_HANDLE.
VkCommandBuffer vulkanCommandBuffer(RenderCommandList *commandList) {
    auto *list = dynamic_cast<VulkanCommandList *>(commandList);
    return (list != nullptr) ? list->vk : VK_NULL_HANDLE;
}

void recordInRenderPass(RenderCommandList *commandList, const std::function<void(VkCommandBuffer)> &record) {
    auto *list = dynamic_cast<VulkanCommandList *>(commandList);
    if (list == nullptr) {
        return;
    }
    list->openRenderPass();
    // Opening can leave no pass active, and commands that need a render pass would then be
    // invalid, so the callback is skipped without any result to the caller.
    if (list->activeRenderPass == VK_NULL_HANDLE) {
        return;
    }
    record(list->vk);
    // The callback records behind the list's back. Forgetting all three layouts keeps later code
    // from relying on bindings that the callback may have replaced.
    list->activeGraphicsPipelineLayout = nullptr;
    list->activeComputePipelineLayout = nullptr;
    list->activeRaytracingPipelineLayout = nullptr;
}

void recordOutsideRenderPass(RenderCommandList *commandList, const std::function<void(VkCommandBuffer)> &record) {
    auto *list = dynamic_cast<VulkanCommandList *>(commandList);
    if (list == nullptr) {
        return;
    }
    // Any open pass is closed first, since Vulkan forbids commands such as most copies and
    // barriers inside one.
    list->endRenderPass();
    record(list->vk);
    list->activeGraphicsPipelineLayout = nullptr;
    list->activeComputePipelineLayout = nullptr;
    list->activeRaytracingPipelineLayout = nullptr;
}

VkRenderPass createRenderPass(VkDevice device, const VkFormat *colorFormats, uint32_t colorFormatCount,
                              VkFormat depthFormat, VkSampleCountFlagBits samples) {
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colorReferences;
    for (uint32_t i = 0; i < colorFormatCount; i++) {
        VkAttachmentDescription attachment = {};
        attachment.format = colorFormats[i];
        attachment.samples = samples;
        // Loading and storing keeps what was drawn before, and equal initial and final layouts
        // mean the pass itself changes no layout. The caller must have the image in the attachment
        // layout already.
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        // The index is taken before the push, so it names the attachment added next.
        colorReferences.push_back({uint32_t(attachments.size()), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        attachments.push_back(attachment);
    }
    VkAttachmentReference depthReference = {};
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.data();
    if (depthFormat != VK_FORMAT_UNDEFINED) {
        VkAttachmentDescription attachment = {};
        attachment.format = depthFormat;
        attachment.samples = samples;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // Depth follows the colours: with two colour formats they hold indices 0 and 1, and depth
        // gets 2.
        depthReference = {uint32_t(attachments.size()), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        attachments.push_back(attachment);
        subpass.pDepthStencilAttachment = &depthReference;
    }
    VkRenderPassCreateInfo info = {VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = uint32_t(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    if (!vulkanCheck(vkCreateRenderPass(device, &info, nullptr, &renderPass), "vkCreateRenderPass")) {
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

// Each map entry becomes one pool size, so a type appears once. For example, 8 sampled images and
// 2 samplers give two sizes, all available to a single set.
VkDescriptorPool createDescriptorPool(VkDevice device, const std::map<VkDescriptorType, uint32_t> &counts,
                                      bool updateAfterBind) {
    std::vector<VkDescriptorPoolSize> sizes;
    for (const auto &[type, count] : counts) {
        sizes.push_back({type, count});
    }
    VkDescriptorPoolCreateInfo info = {VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Vulkan demands this flag on the pool when the set's layout was created for update after
    // bind.
    info.flags = updateAfterBind ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : 0;
    info.maxSets = 1;
    info.poolSizeCount = uint32_t(sizes.size());
    info.pPoolSizes = sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!vulkanCheck(vkCreateDescriptorPool(device, &info, nullptr, &pool), "vkCreateDescriptorPool")) {
        return VK_NULL_HANDLE;
    }
    return pool;
}

void destroyRenderPass(VkDevice device, VkRenderPass renderPass) {
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device, renderPass, nullptr);
    }
}

void destroyDescriptorPool(VkDevice device, VkDescriptorPool pool) {
    if (pool != VK_NULL_HANDLE) {
        vkDestroyDescriptorPool(device, pool, nullptr);
    }
}

} // namespace rhi
