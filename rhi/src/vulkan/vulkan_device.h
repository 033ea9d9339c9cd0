// The Vulkan render device: one logical device with its queues and memory allocator, and
// the factory of every other Vulkan object.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_memory_allocator.h"

namespace rhi {

class VulkanInterface;
class VulkanCommandQueue;

// One hardware queue of a family, shared by the command queues bound to it.
struct VulkanQueue {
    VkQueue vk = VK_NULL_HANDLE;
    // Held by every submission and presentation on vk.
    std::unique_ptr<std::mutex> mutex;
    std::set<VulkanCommandQueue *> virtualQueues;
};

struct VulkanQueueFamily {
    std::vector<VulkanQueue> queues;
};

// Indices of the queue families of the three roles.
struct VulkanQueueFamilyIndices {
    uint32_t direct = 0;
    uint32_t compute = 0;
    uint32_t copy = 0;
};

class VulkanDevice : public RenderDevice {
public:
    // Fence waits that exceed this many nanoseconds fail with VK_TIMEOUT instead of blocking
    // forever. Long enough for a software device on a busy machine, whose first draw through a
    // large pipeline can take tens of seconds: a wait given up early leaves its caller to free
    // what the GPU still uses.
    static constexpr uint64_t DefaultFenceTimeout = 120ull * 1000 * 1000 * 1000;

    VkDevice vk = VK_NULL_HANDLE;
    VulkanInterface *renderInterface = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties physicalDeviceProperties = {};
    // The Vulkan version the device is used at: the lower of the instance's and its own.
    uint32_t apiVersion = 0;
    VmaAllocator allocator = nullptr;
    VulkanQueueFamilyIndices queueFamilyIndices;
    std::vector<VulkanQueueFamily> queueFamilies;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties = {};
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties = {};
    std::unique_ptr<RenderBuffer> nullBuffer;
    bool loadStoreOpNoneSupported = false;
    bool nullDescriptorSupported = false;
    // Core features and descriptor-indexing features as enabled on the logical device (all
    // zero when descriptor indexing is not enabled).
    VkPhysicalDeviceFeatures enabledFeatures = {};
    VkPhysicalDeviceDescriptorIndexingFeatures descriptorIndexingFeatures = {};

    // The device extensions that were enabled, required ones first.
    std::vector<std::string> enabledExtensions;
    uint64_t fenceTimeout = DefaultFenceTimeout;

    VulkanDevice(VulkanInterface *renderInterface, const std::string &preferredDeviceName);
    ~VulkanDevice() override;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &desc) override;
    std::unique_ptr<RenderShader> createShader(const void *data, uint64_t size, const char *entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
                                                             const RenderPipeline *previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc &desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo, const RenderBottomLevelASMesh *meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo, const RenderTopLevelASInstance *instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo, const RenderShaderBindingGroups &groups,
                                   const RenderPipeline *pipeline, RenderDescriptorSet **descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities &getCapabilities() const override;
    const RenderDeviceDescription &getDescription() const override;
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    bool reservedOperationA() override;
    bool reservedOperationB() override;

    bool isValid() const;
    // Destroys the null buffer, the allocator and the logical device.
    void release();

    // The queue family that serves a command list type: copy, compute, else direct.
    uint32_t familyIndexFor(RenderCommandListType type) const;

    // Choice rules, exposed for tests. chooseQueueFamilies gives the direct, compute and copy
    // families; chooseDevice the index of the device to take, or -1 when none qualifies.
    static VulkanQueueFamilyIndices chooseQueueFamilies(const std::vector<VkQueueFamilyProperties> &families);
    static int chooseDevice(const std::vector<VkPhysicalDeviceProperties> &devices,
                            const std::string &preferredDeviceName);
};

} // namespace rhi
