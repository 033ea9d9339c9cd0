// Vulkan descriptor set layouts, pipeline layouts and descriptor sets. A descriptor set is
// addressed by flat descriptor indices; its layout maps each index to a binding and an
// array element. Every descriptor set owns a descriptor pool sized exactly for it.
#pragma once

#include <memory>
#include <vector>

#include "vulkan/vulkan_common.h"

namespace rhi {

class VulkanDevice;

VkDescriptorType toVk(RenderDescriptorRangeType type);
VkShaderStageFlags vulkanShaderStages(RenderShaderStageFlags stages);

// Descriptors of a set layout or of a pipeline layout, by the kinds the device limits.
struct VulkanDescriptorCounts {
    uint64_t samplers = 0;
    uint64_t constantBuffers = 0;
    uint64_t storageBuffers = 0;
    uint64_t sampledImages = 0;
    uint64_t storageImages = 0;
    uint64_t accelerationStructures = 0;

    void add(VkDescriptorType type, uint64_t count);
    VulkanDescriptorCounts &operator+=(const VulkanDescriptorCounts &other);
    // What the per-stage resource limit counts: every kind but samplers and acceleration
    // structures.
    uint64_t resources() const { return constantBuffers + storageBuffers + sampledImages + storageImages; }

    // Whether the counts fit the limits; otherwise prints one line per exceeded limit, naming
    // it: "<object> refused: <count> <kind> exceed <limit> (<value>).\n". The limits are those
    // of update-after-bind sets when updateAfterBind is set.
    bool fit(const char *object, const RenderDescriptorLimits &limits, bool updateAfterBind) const;
};

class VulkanDescriptorSetLayout {
public:
    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    // One per range, in range order. Their immutable-sampler pointers are cleared after
    // creation (they point into scratch storage).
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    // Per descriptor index: the first descriptor index of its range, and the position of
    // its range in bindings.
    std::vector<uint32_t> rangeFirstIndices;
    std::vector<uint32_t> rangeBindingPositions;
    VulkanDevice *device = nullptr;
    // The last range is boundless and the device can give it a variable descriptor count.
    bool variableDescriptorCount = false;
    // The variable range can also be written while bound.
    bool updateAfterBind = false;
    VulkanDescriptorCounts counts;

    VulkanDescriptorSetLayout(VulkanDevice *device, const RenderDescriptorSetDesc &desc);
    ~VulkanDescriptorSetLayout();
    VulkanDescriptorSetLayout(const VulkanDescriptorSetLayout &) = delete;
    VulkanDescriptorSetLayout &operator=(const VulkanDescriptorSetLayout &) = delete;

    // Whether the device can give a set of this description a variable descriptor count,
    // and whether that range can be updated after binding.
    static bool supportsVariableCount(const VulkanDevice *device, const RenderDescriptorSetDesc &desc);
    static bool supportsUpdateAfterBind(const VulkanDevice *device, VkDescriptorType type);
};

class VulkanPipelineLayout : public RenderPipelineLayout {
public:
    VkPipelineLayout vk = VK_NULL_HANDLE;
    // In the order of the description's ranges; push constants address them by index.
    std::vector<VkPushConstantRange> pushConstantRanges;
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> setLayouts;
    VulkanDevice *device = nullptr;

    VulkanPipelineLayout(VulkanDevice *device, const RenderPipelineLayoutDesc &desc);
    ~VulkanPipelineLayout() override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

private:
    // Whether the sets, their descriptors and the push constants fit the device's limits;
    // prints every limit that is exceeded.
    bool fitsDevice() const;
};

class VulkanDescriptorSet : public RenderDescriptorSet {
public:
    VkDescriptorSet vk = VK_NULL_HANDLE;
    std::unique_ptr<VulkanDescriptorSetLayout> layout;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;

    VulkanDescriptorSet(VulkanDevice *device, const RenderDescriptorSetDesc &desc);
    ~VulkanDescriptorSet() override;

    void setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView *bufferStructuredView,
                   const RenderBufferFormattedView *bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout textureLayout,
                    const RenderTextureView *textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure *accelerationStructure) override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    // Pool sizes of a set, in order of first appearance of each descriptor type. With a
    // variable count the last range takes the boundless size (at least 1); otherwise every
    // range takes its full count.
    static void poolSizes(const RenderDescriptorSetDesc &desc, bool variableDescriptorCount,
                          std::vector<VkDescriptorPoolSize> &sizes);

private:
    // Fills the destination of a write for a descriptor index; false for an index outside
    // the set.
    bool prepareWrite(uint32_t descriptorIndex, VkWriteDescriptorSet &write) const;
};

} // namespace rhi
