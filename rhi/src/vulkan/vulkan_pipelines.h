// Vulkan shaders, samplers and the compute, graphics and raytracing pipelines. Every
// graphics pipeline owns a render pass compatible with its target formats.
#pragma once

#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "vulkan/vulkan_common.h"

namespace rhi {

class VulkanDevice;

class VulkanShader : public RenderShader {
public:
    VkShaderModule vk = VK_NULL_HANDLE;
    std::string entryName;
    VulkanDevice *device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;

    VulkanShader(VulkanDevice *device, const void *data, uint64_t size, const char *entryPointName,
                 RenderShaderFormat format);
    ~VulkanShader() override;
    void reservedOperation() override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    // The entry point pipelines use: the given name, or "main" when none was given.
    const char *stageEntryName() const { return entryName.empty() ? "main" : entryName.c_str(); }
};

class VulkanSampler : public RenderSampler {
public:
    VkSampler vk = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;

    VulkanSampler(VulkanDevice *device, const RenderSamplerDesc &desc);
    ~VulkanSampler() override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    // The create info of a description, exposed for tests.
    static VkSamplerCreateInfo createInfo(const RenderSamplerDesc &desc);
};

class VulkanPipeline : public RenderPipeline {
public:
    enum class Type : uint32_t { UNKNOWN = 0, COMPUTE = 1, GRAPHICS = 2, RAYTRACING = 3 };

    VulkanDevice *device = nullptr;
    Type type = Type::UNKNOWN;

    VulkanPipeline(VulkanDevice *device, Type type) : device(device), type(type) {}
    void setName(const std::string &name) override;
    RenderPipelineProgram getProgram(const std::string &name) const override;
    bool isValid() const override { return handle() != VK_NULL_HANDLE; }

    // The VkPipeline of a pipeline of any kind.
    VkPipeline handle() const;
};

class VulkanComputePipeline : public VulkanPipeline {
public:
    VkPipeline vk = VK_NULL_HANDLE;

    VulkanComputePipeline(VulkanDevice *device, const RenderComputePipelineDesc &desc);
    ~VulkanComputePipeline() override;
};

class VulkanGraphicsPipeline : public VulkanPipeline {
public:
    VkPipeline vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;

    VulkanGraphicsPipeline(VulkanDevice *device, const RenderGraphicsPipelineDesc &desc);
    ~VulkanGraphicsPipeline() override;

    // Viewport and scissor count of a description: one per render target, one for a
    // depth-only pipeline, none without targets.
    static uint32_t viewportCount(const RenderGraphicsPipelineDesc &desc);
    // A render pass compatible with the description's targets, or a null handle.
    static VkRenderPass createRenderPass(VulkanDevice *device, const RenderGraphicsPipelineDesc &desc);
};

class VulkanRaytracingPipeline : public VulkanPipeline {
public:
    VkPipeline vk = VK_NULL_HANDLE;
    // Shader group index of every raygen and miss symbol (by its export name, else its
    // import name) and of every hit group (by its name).
    std::unordered_map<std::string, uint32_t> programsByName;
    uint32_t shaderGroupCount = 0;

    VulkanRaytracingPipeline(VulkanDevice *device, const RenderRaytracingPipelineDesc &desc);
    ~VulkanRaytracingPipeline() override;
    RenderPipelineProgram getProgram(const std::string &name) const override;

    // The stages and groups of a description, without creating anything.
    struct Plan {
        std::vector<VkPipelineShaderStageCreateInfo> stages;
        std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
        std::unordered_map<std::string, uint32_t> programsByName;
        // Storage the stages' specialisation infos point into.
        std::vector<VkSpecializationInfo> specInfos;
        std::vector<std::vector<VkSpecializationMapEntry>> specEntries;
        std::vector<std::vector<uint32_t>> specData;
    };
    static void plan(const RenderRaytracingPipelineDesc &desc, Plan &result);
};

// Whether a byte string can be SPIR-V: a whole number of 32-bit words, the five-word header
// at least, and the magic number first.
bool vulkanIsSpirv(const void *data, uint64_t size);

// A shader stage of a pipeline description: a required one must be given; any given one must
// be valid.
struct VulkanPipelineShader {
    const char *stage;
    const RenderShader *shader;
    bool required;
};

// Whether a pipeline can be created from its layout and shaders; otherwise prints
// "<pipeline> refused: its <stage or pipeline layout> is missing or not valid.\n" for each.
bool vulkanPipelineInputsUsable(const char *pipeline, const RenderPipelineLayout *layout,
                                std::initializer_list<VulkanPipelineShader> shaders);

// Shader binding table layout: record stride and the four regions, in the order ray
// generation, miss, hit group, callable. Returns the table size in bytes (a multiple of 256).
uint64_t vulkanShaderBindingTableLayout(uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment,
                                        const RenderShaderBindingGroups &groups, RenderShaderBindingGroupsInfo &info);

} // namespace rhi
