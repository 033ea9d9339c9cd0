// The Vulkan objects behind the render interface, for code that records its own Vulkan
// commands (the inspector's ImGui back end).
#pragma once

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "rhi/render_interface.h"

namespace rhi {

struct VulkanNativeHandles {
    VkInstance instance = VK_NULL_HANDLE;
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    // The swap chain's command queue and its surface format.
    uint32_t queueFamily = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    RenderCommandQueue *commandQueue = nullptr;
};

// False unless both are Vulkan objects.
bool vulkanNativeHandles(RenderDevice *device, RenderSwapChain *swapChain, VulkanNativeHandles &handles);
// The command buffer a Vulkan command list records into.
VkCommandBuffer vulkanCommandBuffer(RenderCommandList *commandList);
// Runs `record` on the list's command buffer inside its render pass (opened when pending), then
// drops the list's cached pipeline-layout bindings, which the foreign commands may have changed.
void recordInRenderPass(RenderCommandList *commandList, const std::function<void(VkCommandBuffer)> &record);
// Runs `record` on the list's command buffer outside any render pass.
void recordOutsideRenderPass(RenderCommandList *commandList, const std::function<void(VkCommandBuffer)> &record);

// A render pass of one colour attachment per format (loaded and stored, colour-attachment
// layout before and after) and a depth attachment unless `depthFormat` is VK_FORMAT_UNDEFINED.
// Null after printing "vkCreateRenderPass failed with error code 0x%X.\n".
VkRenderPass createRenderPass(VkDevice device, const VkFormat *colorFormats, uint32_t colorFormatCount,
                              VkFormat depthFormat, VkSampleCountFlagBits samples);
// A descriptor pool for one set of the given counts. Null after printing
// "vkCreateDescriptorPool failed with error code 0x%X.\n".
VkDescriptorPool createDescriptorPool(VkDevice device, const std::map<VkDescriptorType, uint32_t> &counts,
                                      bool updateAfterBind);
void destroyRenderPass(VkDevice device, VkRenderPass renderPass);
void destroyDescriptorPool(VkDevice device, VkDescriptorPool pool);

} // namespace rhi
