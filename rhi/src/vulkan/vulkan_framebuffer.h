// Vulkan framebuffers (a render pass that loads and stores every attachment in its
// attachment layout, so a command list can open and close it at any time) and timestamp
// query pools.
#pragma once

#include <memory>
#include <vector>

#include "vulkan/vulkan_common.h"

namespace rhi {

class VulkanDevice;
class VulkanTexture;
class VulkanTextureView;

class VulkanFramebuffer : public RenderFramebuffer {
public:
    VulkanDevice *device = nullptr;
    VkFramebuffer vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<const VulkanTexture *> colorAttachments;
    const VulkanTexture *depthAttachment = nullptr;
    // A depth and stencil view made for a depth attachment in the 32-bit depth plus
    // stencil format.
    std::unique_ptr<VulkanTextureView> depthAttachmentView;
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;

    VulkanFramebuffer(VulkanDevice *device, const RenderFramebufferDesc &desc);
    ~VulkanFramebuffer() override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    // Whether the texture is one of the colour attachments or the depth attachment.
    bool contains(const RenderTexture *texture) const;
};

class VulkanQueryPool : public RenderQueryPool {
public:
    VulkanDevice *device = nullptr;
    std::vector<uint64_t> results;
    VkQueryPool vk = VK_NULL_HANDLE;

    VulkanQueryPool(VulkanDevice *device, uint32_t queryCount);
    ~VulkanQueryPool() override;
    bool queryResults() override;
    const uint64_t *getResults() const override;
    uint32_t getCount() const override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    // Raw timestamp ticks to nanoseconds for a timestamp period in nanoseconds per tick, in
    // 16.16 fixed point.
    static uint64_t ticksToNanoseconds(uint64_t ticks, float timestampPeriod);
};

} // namespace rhi
