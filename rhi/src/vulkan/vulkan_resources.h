// Vulkan buffers, textures, their views and acceleration structures.
#pragma once

#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_memory_allocator.h"

namespace rhi {

// Declares the Vulkan side of the resource interfaces. Each wrapper keeps its native handle in vk,
// which starts null, and isValid reads the handles, so that is where a caller sees whether a
// native object exists. Buffers and textures can come from the device directly or through a pool,
// and views are made from the resource they look at. The links between these objects are raw
// pointers, so they keep nothing alive: a view must not outlast its resource, nor a resource its
// pool or device.
class VulkanDevice;
class VulkanPool;
class VulkanBuffer;

class VulkanBufferFormattedView : public RenderBufferFormattedView {
public:
    VkBufferView vk = VK_NULL_HANDLE;
    VulkanBuffer *buffer = nullptr;

    VulkanBufferFormattedView(VulkanBuffer *buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }
};

class VulkanBuffer : public RenderBuffer {
public:
    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;
    VulkanPool *pool = nullptr;
    VmaAllocation allocation = nullptr;
    VmaAllocationInfo allocationDetails = {};
    RenderBufferDesc desc;
    // The stages of the last barrier; NONE means that no earlier use has been recorded.
    RenderBarrierStages lastBarrierStages = RenderBarrierStage::NONE;

    VulkanBuffer(VulkanDevice *device, VulkanPool *pool, const RenderBufferDesc &desc);
    ~VulkanBuffer() override;
    void *map(uint32_t subresource, const RenderRange *readRange) override;
    void unmap(uint32_t subresource, const RenderRange *writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string &name) override;
    uint64_t getDeviceAddress() const override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }
};

class VulkanTexture : public RenderTexture {
public:
    VkImage vk = VK_NULL_HANDLE;
    VkImageView defaultView = VK_NULL_HANDLE;
    VkFormat nativeFormat = VK_FORMAT_UNDEFINED;
    // Has to be filled before createDefaultView, which builds the view from it. A swap chain image
    // uses the color aspect with one mip level and one array layer.
    VkImageSubresourceRange fullRange = {};
    VulkanDevice *device = nullptr;
    VulkanPool *pool = nullptr;
    VmaAllocation allocation = nullptr;
    VmaAllocationInfo allocationDetails = {};
    // One layout stands for the whole image; there is no tracking per mip level or array layer.
    RenderTextureLayout currentLayout = RenderTextureLayout::UNKNOWN;
    RenderBarrierStages lastBarrierStages = RenderBarrierStage::NONE;
    // Tells an image made for this object from one that is only wrapped. Swap chain images belong
    // to their VkSwapchainKHR and must never be passed to vkDestroyImage.
    bool ownsImage = false;
    RenderTextureDesc desc;

    VulkanTexture(VulkanDevice *device, VulkanPool *pool, const RenderTextureDesc &desc);
    // Wraps an image owned elsewhere (swap chain images); the caller fills desc, nativeFormat,
    // fullRange and the default view.
    VulkanTexture(VulkanDevice *device, VkImage image);
    ~VulkanTexture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &desc) override;
    void setName(const std::string &name) override;
    // Needs the view as well as the image: a wrapped swap chain image is not valid until
    // createDefaultView has succeeded, and stops being valid when the swap chain destroys its
    // view, although vk is still set.
    bool isValid() const override { return (vk != VK_NULL_HANDLE) && (defaultView != VK_NULL_HANDLE); }

    // Creates defaultView over fullRange with the given format.
    void createDefaultView(VkFormat format);
    // The aspect that copies, barriers and resolves of this texture use.
    VkImageAspectFlags transferAspect() const { return vulkanTransferAspect(desc); }
};

class VulkanTextureView : public RenderTextureView {
public:
    VkImageView vk = VK_NULL_HANDLE;
    // The view refers to the texture's image, so the texture has to live at least as long as the
    // view.
    VulkanTexture *texture = nullptr;
    RenderTextureViewDesc desc;
    // The subresource range the view covers, counts clamped to the texture.
    VkImageSubresourceRange range = {};

    // aspect 0 takes the texture's aspect; a framebuffer passes DEPTH | STENCIL for its
    // depth-stencil views.
    VulkanTextureView(VulkanTexture *texture, const RenderTextureViewDesc &desc, VkImageAspectFlags aspect = 0);
    ~VulkanTextureView() override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }
};

class VulkanAccelerationStructure : public RenderAccelerationStructure {
public:
    // In Vulkan an acceleration structure lives in the memory of a buffer. No field here refers to
    // that buffer.
    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;

    VulkanAccelerationStructure(VulkanDevice *device, const RenderAccelerationStructureDesc &desc);
    ~VulkanAccelerationStructure() override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }
};

class VulkanPool : public RenderPool {
public:
    VmaPool vk = nullptr;
    VulkanDevice *device = nullptr;

    VulkanPool(VulkanDevice *device, const RenderPoolDesc &desc);
    ~VulkanPool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
    bool isValid() const override { return vk != nullptr; }
};

} // namespace rhi
