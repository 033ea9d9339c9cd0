// Shared helpers of the Vulkan back end: the loader header, result checks and translations.
#pragma once

#ifndef VK_ENABLE_BETA_EXTENSIONS
#define VK_ENABLE_BETA_EXTENSIONS
#endif
#include <volk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rhi/render_interface.h"

namespace rhi {

// Prints "<call> failed with error code 0x<result>.\n" on standard error for a failed result.
bool vulkanCheck(VkResult result, const char *call);
void vulkanReport(VkResult result, const char *call);

VkFormat toVk(RenderFormat format);
VkImageLayout toVk(RenderTextureLayout layout);
VkImageType toVk(RenderTextureDimension dimension);
VkImageTiling toVk(RenderTextureArrangement arrangement);
VkComponentSwizzle toVk(RenderSwizzle swizzle);

// Usage bits of a buffer from its description (the heap type's transfer usages included).
VkBufferUsageFlags vulkanBufferUsage(const RenderBufferDesc &desc, bool bufferDeviceAddress);
// Usage bits of an image from its texture flags.
VkImageUsageFlags vulkanImageUsage(RenderTextureFlags flags);

// View type of a texture's default view (by its dimension and array size) or of a view
// description (by its dimension and layer count).
VkImageViewType vulkanDefaultViewType(RenderTextureDimension dimension, uint32_t arraySize);
VkImageViewType vulkanViewType(RenderTextureViewDimension dimension, uint32_t layerCount);

// Aspect of a texture's image and views: DEPTH for depth targets, COLOR otherwise.
VkImageAspectFlags vulkanTextureAspect(const RenderTextureDesc &desc);

// A colour attachment of a render pass: kept (load, store) and in the colour-attachment
// layout before and after, as framebuffers and the passes of graphics pipelines use it.
VkAttachmentDescription vulkanColorAttachment(VkFormat format, VkSampleCountFlagBits samples);
// Aspect used by copies, barriers and resolves: DEPTH | STENCIL for a depth target in the
// 32-bit depth plus 8-bit stencil format.
VkImageAspectFlags vulkanTransferAspect(const RenderTextureDesc &desc);

class VulkanDevice;

// Gives a Vulkan object a debug name where the debug-utils extension is enabled; the
// validation layer's messages then name it.
void vulkanSetName(const VulkanDevice *device, VkObjectType type, uint64_t handle, const std::string &name);

// A per-thread array that keeps its storage between calls.
template <typename T>
std::vector<T> &clearedScratch(std::vector<T> &scratch) {
    scratch.clear();
    return scratch;
}

} // namespace rhi
