/*
 * Turns the interface's shader, sampler and pipeline descriptions into Vulkan objects. Small
 * translators map enum values and mark unknown ones with a single out-of-range number, which is
 * swapped for a valid placeholder where the state is switched off. A constructor that fails prints
 * a message and leaves its handle null instead of throwing, and the pipeline constructors check
 * layouts and shaders for such null handles before using them. A graphics pipeline first builds
 * its own render pass, then its state blocks, which must all stay alive until the create call.
 * Destructors release handles through the device, so it must outlive these objects.
 */
#include "vulkan/vulkan_pipelines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vulkan/vulkan_descriptors.h"
#include "vulkan/vulkan_device.h"

namespace rhi {

namespace {

// This equals the value of Vulkan's own MAX_ENUM constants, so unusedOr recognises both a failed
// minusOne and a failed table lookup with one comparison.
constexpr uint32_t OutOfRange = 0x7FFFFFFF;

// value - 1 for values 1 to last, the out-of-range value otherwise.
template <typename Vk, typename Render>
Vk minusOne(Render value, uint32_t last) {
    // Works only where the interface enum lists its values in Vulkan's order, shifted up by one so
    // that 0 can mean unknown. With last = 8, 1 becomes 0 and 8 becomes 7, while 0 and 9 both
    // become OutOfRange.
    const uint32_t number = static_cast<uint32_t>(value);
    return static_cast<Vk>(((number >= 1) && (number <= last)) ? (number - 1) : OutOfRange);
}

// A translated value outside its table, in a state the pipeline does not use, becomes a
// valid placeholder; in a used state it stays as it is.
template <typename Vk>
Vk unusedOr(Vk value, Vk placeholder, bool used) {
    // Only the out-of-range marker is replaced, so a valid value in an unused state passes through
    // unchanged. An unknown value in a used state stays visible instead of silently turning into
    // some other behaviour.
    return (!used && (uint32_t(value) == OutOfRange)) ? placeholder : value;
}

// A table is needed because the order differs from Vulkan's, so subtracting one would pick wrong
// factors. Entry order must follow the RenderBlend values: 1 gives ZERO, 5 gives SRC_ALPHA and 17
// gives the last entry. 0 and 18 give MAX_ENUM. A new enum value needs its entry at the matching
// position.
VkBlendFactor toVk(RenderBlend blend) {
    static constexpr VkBlendFactor table[] = {
        VK_BLEND_FACTOR_ZERO,
        VK_BLEND_FACTOR_ONE,
        VK_BLEND_FACTOR_SRC_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        VK_BLEND_FACTOR_DST_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
        VK_BLEND_FACTOR_DST_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA_SATURATE,
        VK_BLEND_FACTOR_CONSTANT_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR,
        VK_BLEND_FACTOR_SRC1_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR,
        VK_BLEND_FACTOR_SRC1_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA,
    };
    const uint32_t number = static_cast<uint32_t>(blend);
    return ((number >= 1) && (number <= std::size(table))) ? table[number - 1] : VK_BLEND_FACTOR_MAX_ENUM;
}

// Looked up by position as well, since Vulkan numbers these operations differently: value 3 reads
// index 2, COPY.
VkLogicOp toVk(RenderLogicOperation operation) {
    static constexpr VkLogicOp table[] = {
        VK_LOGIC_OP_CLEAR,         VK_LOGIC_OP_SET,          VK_LOGIC_OP_COPY,         VK_LOGIC_OP_COPY_INVERTED,
        VK_LOGIC_OP_NO_OP,         VK_LOGIC_OP_INVERT,       VK_LOGIC_OP_AND,          VK_LOGIC_OP_NAND,
        VK_LOGIC_OP_OR,            VK_LOGIC_OP_NOR,          VK_LOGIC_OP_XOR,          VK_LOGIC_OP_EQUIVALENT,
        VK_LOGIC_OP_AND_REVERSE,   VK_LOGIC_OP_AND_INVERTED, VK_LOGIC_OP_OR_REVERSE,   VK_LOGIC_OP_OR_INVERTED,
    };
    const uint32_t number = static_cast<uint32_t>(operation);
    return ((number >= 1) && (number <= std::size(table))) ? table[number - 1] : VK_LOGIC_OP_MAX_ENUM;
}

// Takes a plain number so that the magnification, minification and mipmap settings can share it
// despite their separate source types.
VkFilter toVkFilter(uint32_t value) {
    return (value == 1) ? VK_FILTER_NEAREST : ((value == 2) ? VK_FILTER_LINEAR : VK_FILTER_MAX_ENUM);
}

// Only the floating-point border colours are produced, not the integer ones.
VkBorderColor toVk(RenderBorderColor color) {
    switch (color) {
    case RenderBorderColor::TRANSPARENT_BLACK:
        return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    case RenderBorderColor::OPAQUE_BLACK:
        return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    case RenderBorderColor::OPAQUE_WHITE:
        return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    default:
        return VK_BORDER_COLOR_MAX_ENUM;
    }
}

// Specialisation constants: constant id = the constant's index, 4 bytes each in order.
struct Specialization {
    // The info struct points into these two vectors, so the object must live, and must not be
    // rebuilt, until the create call that uses it has returned.
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> data;
    VkSpecializationInfo info = {};

    const VkSpecializationInfo *build(const RenderSpecConstant *constants, uint32_t count) {
        // The vectors are emptied first because callers reuse one object per thread; otherwise
        // constants of the previous pipeline would leak into this one.
        entries.clear();
        data.clear();
        if ((constants == nullptr) || (count == 0)) {
            // Null is what Vulkan takes to mean that the shader keeps its default constants.
            return nullptr;
        }
        for (uint32_t i = 0; i < count; i++) {
            // Constants with indices 3 and 7 give entries {3, 0, 4} and {7, 4, 4} over 8 bytes of
            // data. The offset follows the position in the array, not the constant's index.
            entries.push_back({constants[i].index, 4 * i, 4});
            data.push_back(constants[i].value);
        }
        // Pointers are taken only after the last push, since a growing vector may move its
        // storage.
        info.mapEntryCount = uint32_t(entries.size());
        info.pMapEntries = entries.data();
        info.dataSize = data.size() * sizeof(uint32_t);
        info.pData = data.data();
        return &info;
    }
};

VkPipelineShaderStageCreateInfo shaderStage(VkShaderStageFlagBits stage, const RenderShader *shader,
                                            const VkSpecializationInfo *specialization) {
    // The cast is unchecked and the shader is dereferenced at once, so the caller must first have
    // ruled out null and made sure the shader comes from this back end.
    const VulkanShader *vulkanShader = static_cast<const VulkanShader *>(shader);
    VkPipelineShaderStageCreateInfo info = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    info.stage = stage;
    info.module = vulkanShader->vk;
    info.pName = vulkanShader->stageEntryName();
    info.pSpecializationInfo = specialization;
    return info;
}

// Folds a missing layout and a layout whose handle is null into the same null result, so one
// comparison covers both.
VkPipelineLayout layoutHandle(const RenderPipelineLayout *layout) {
    return (layout != nullptr) ? static_cast<const VulkanPipelineLayout *>(layout)->vk : VK_NULL_HANDLE;
}

} // namespace

bool vulkanPipelineInputsUsable(const char *pipeline, const RenderPipelineLayout *layout,
                                std::initializer_list<VulkanPipelineShader> shaders) {
    // Checking goes on after the first problem, so one call reports every bad input of the
    // pipeline.
    bool usable = true;
    if (layoutHandle(layout) == VK_NULL_HANDLE) {
        std::fprintf(stderr, "%s refused: its pipeline layout is missing or not valid.\n", pipeline);
        usable = false;
    }
    for (const VulkanPipelineShader &entry : shaders) {
        // Leaving out an optional shader is fine, but one that is given must have a valid module.
        // A pixel shader that failed to compile into a module therefore refuses the pipeline
        // instead of being dropped from it.
        if ((entry.shader == nullptr) && !entry.required) {
            continue;
        }
        if ((entry.shader == nullptr) || (static_cast<const VulkanShader *>(entry.shader)->vk == VK_NULL_HANDLE)) {
            std::fprintf(stderr, "%s refused: its %s is missing or not valid.\n", pipeline, entry.stage);
            usable = false;
        }
    }
    return usable;
}

// ---------------------------------------------------------------------------------------
// Shader

bool vulkanIsSpirv(const void *data, uint64_t size) {
    // A whole number of words holding at least the five-word header, starting with the magic.
    constexpr uint32_t Magic = 0x07230203;
    // The first word is copied out rather than read through a cast pointer, as the data may not be
    // aligned. Size is checked before that: 16 bytes are too short, 22 are not whole words, and 24
    // go on to the magic test. The comparison uses the machine's own byte order, so a module
    // stored in the opposite order is refused.
    uint32_t first = 0;
    if ((data == nullptr) || (size < 20) || ((size % 4) != 0)) {
        return false;
    }
    std::memcpy(&first, data, 4);
    return first == Magic;
}

VulkanShader::VulkanShader(VulkanDevice *device, const void *data, uint64_t size, const char *entryPointName,
                           RenderShaderFormat format)
    : entryName((entryPointName != nullptr) ? entryPointName : ""), device(device), format(format) {
    // The driver reads the code as it is: what is not SPIR-V never reaches it.
    if ((data == nullptr) || (size == 0)) {
        // Returning early still leaves a complete object, just without a module. The pipeline
        // constructors find that out through vulkanPipelineInputsUsable.
        std::fprintf(stderr, "Shader refused: its code is empty.\n");
        return;
    }
    if (!vulkanIsSpirv(data, size)) {
        std::fprintf(stderr, "Shader refused: its %llu bytes of code are not SPIR-V.\n",
                     static_cast<unsigned long long>(size));
        return;
    }
    // Vulkan reads the code as 32-bit words.
    std::vector<uint32_t> aligned;
    // Aligned input is used in place, and only misaligned input pays for a copy. The vector is
    // declared outside the branch so that the copy still exists when the module is created.
    const uint32_t *words = static_cast<const uint32_t *>(data);
    if ((reinterpret_cast<uintptr_t>(data) % alignof(uint32_t)) != 0) {
        aligned.resize(size / 4);
        std::memcpy(aligned.data(), data, size);
        words = aligned.data();
    }
    VkShaderModuleCreateInfo createInfo = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan wants this size in bytes, although pCode points to 32-bit words.
    createInfo.codeSize = size_t(size);
    createInfo.pCode = words;
    if (!vulkanCheck(vkCreateShaderModule(device->vk, &createInfo, nullptr, &vk), "vkCreateShaderModule")) {
        vk = VK_NULL_HANDLE;
    }
}

// A module may go before the pipelines built from it, since Vulkan needs it only while they are
// being created.
VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyShaderModule(device->vk, vk, nullptr);
    }
}

void VulkanShader::reservedOperation() {}

// ---------------------------------------------------------------------------------------
// Sampler

VkSamplerCreateInfo VulkanSampler::createInfo(const RenderSamplerDesc &desc) {
    VkSamplerCreateInfo info = {VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = toVkFilter(uint32_t(desc.magFilter));
    info.minFilter = toVkFilter(uint32_t(desc.minFilter));
    // The cast holds because nearest is 0 and linear is 1 in both Vulkan enums.
    info.mipmapMode = static_cast<VkSamplerMipmapMode>(toVkFilter(uint32_t(desc.mipmapMode)));
    // The interface's values 1 to 5 follow Vulkan's order from REPEAT to MIRROR_CLAMP_TO_EDGE, so
    // 4 becomes CLAMP_TO_BORDER, the mode that the border test below looks for.
    info.addressModeU = minusOne<VkSamplerAddressMode>(desc.addressU, 5);
    info.addressModeV = minusOne<VkSamplerAddressMode>(desc.addressV, 5);
    info.addressModeW = minusOne<VkSamplerAddressMode>(desc.addressW, 5);
    info.mipLodBias = desc.mipLODBias;
    info.anisotropyEnable = desc.anisotropyEnabled;
    info.maxAnisotropy = float(desc.maxAnisotropy);
    info.compareEnable = desc.comparisonEnabled;
    // With comparison off, an unset function becomes NEVER, which then has no effect on sampling.
    info.compareOp = unusedOr(minusOne<VkCompareOp>(desc.comparisonFunc, 8), VK_COMPARE_OP_NEVER,
                              desc.comparisonEnabled);
    info.minLod = desc.minLOD;
    info.maxLod = desc.maxLOD;
    // Drivers read the border colour even without a border address mode.
    const bool borderUsed = (info.addressModeU == VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER) ||
                            (info.addressModeV == VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER) ||
                            (info.addressModeW == VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
    // A single axis that clamps to the border is enough to make the colour count as used; an
    // unknown colour is then passed on unreplaced.
    info.borderColor = unusedOr(toVk(desc.borderColor), VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK, borderUsed);
    info.unnormalizedCoordinates = VK_FALSE;
    return info;
}

// The description is translated by the static createInfo, which makes no Vulkan call, so creating
// the sampler is the only step that can fail here.
VulkanSampler::VulkanSampler(VulkanDevice *device, const RenderSamplerDesc &desc) : device(device) {
    const VkSamplerCreateInfo info = createInfo(desc);
    if (!vulkanCheck(vkCreateSampler(device->vk, &info, nullptr, &vk), "vkCreateSampler")) {
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySampler(device->vk, vk, nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Pipelines

void VulkanPipeline::setName(const std::string &name) {
    // Vulkan's object naming takes every handle as a 64-bit integer plus an object type, hence the
    // cast.
    vulkanSetName(device, VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<uint64_t>(handle()), name);
}

// Every name gets program 0; no lookup takes place.
RenderPipelineProgram VulkanPipeline::getProgram(const std::string &) const { return 0; }

// Each derived class keeps its own vk, so the type tag given to the base constructor chooses the
// downcast. The tag must match the real class, because static_cast does not check it.
VkPipeline VulkanPipeline::handle() const {
    switch (type) {
    case Type::COMPUTE:
        return static_cast<const VulkanComputePipeline *>(this)->vk;
    case Type::GRAPHICS:
        return static_cast<const VulkanGraphicsPipeline *>(this)->vk;
    case Type::RAYTRACING:
        return static_cast<const VulkanRaytracingPipeline *>(this)->vk;
    default:
        return VK_NULL_HANDLE;
    }
}

VulkanComputePipeline::VulkanComputePipeline(VulkanDevice *device, const RenderComputePipelineDesc &desc)
    : VulkanPipeline(device, Type::COMPUTE) {
    if (!vulkanPipelineInputsUsable("Compute pipeline", desc.pipelineLayout,
                                    {{"compute shader", desc.computeShader, true}})) {
        return;
    }
    // One scratch object per thread lets its vectors keep their memory between pipelines, and
    // threads that build pipelines at the same time do not share it. Its contents need to last
    // only until the create call below returns.
    thread_local Specialization specializationScratch;
    const VkSpecializationInfo *specialization =
        specializationScratch.build(desc.specConstants, desc.specConstantsCount);

    VkComputePipelineCreateInfo createInfo = {VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    createInfo.stage = shaderStage(VK_SHADER_STAGE_COMPUTE_BIT, desc.computeShader, specialization);
    createInfo.layout = layoutHandle(desc.pipelineLayout);
    if (!vulkanCheck(vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk),
                     "vkCreateComputePipelines")) {
        vk = VK_NULL_HANDLE;
    }
}

VulkanComputePipeline::~VulkanComputePipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

// One viewport per colour target, up to the limit; a depth-only pipeline still needs one, and a
// pipeline without any target gets 0. Three colour targets give 3 whether or not depth is present.
uint32_t VulkanGraphicsPipeline::viewportCount(const RenderGraphicsPipelineDesc &desc) {
    if (desc.renderTargetCount > 0) {
        return std::min(desc.renderTargetCount, RenderMaxRenderTargets);
    }
    return (desc.depthTargetFormat != RenderFormat::UNKNOWN) ? 1 : 0;
}

VkRenderPass VulkanGraphicsPipeline::createRenderPass(VulkanDevice *device, const RenderGraphicsPipelineDesc &desc) {
    thread_local std::vector<VkAttachmentDescription> attachmentScratch;
    thread_local std::vector<VkAttachmentReference> referenceScratch;
    std::vector<VkAttachmentDescription> &attachments = clearedScratch(attachmentScratch);
    std::vector<VkAttachmentReference> &colorReferences = clearedScratch(referenceScratch);

    // The sample count is cast straight to the flag bit, which works because Vulkan's bits have
    // the value of the count: 4 samples is bit value 4. It must therefore be a power of two.
    const VkSampleCountFlagBits samples = static_cast<VkSampleCountFlagBits>(desc.multisampling.sampleCount);
    // Clamped so that the loop never reads past the formats it may use. The blend states later
    // apply the same clamp, and both counts must agree.
    const uint32_t targetCount = std::min(desc.renderTargetCount, RenderMaxRenderTargets);
    for (uint32_t i = 0; i < targetCount; i++) {
        const VkAttachmentDescription attachment = vulkanColorAttachment(toVk(desc.renderTargetFormat[i]), samples);
        // The reference is made before the attachment is pushed, so the current size is the index
        // of the new one.
        colorReferences.push_back({uint32_t(attachments.size()), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        attachments.push_back(attachment);
    }

    VkAttachmentReference depthReference = {};
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    // An UNKNOWN format means no depth attachment, and the subpass pointer then stays null.
    // Otherwise depth comes after the colours, at index 2 for two colour targets.
    if (desc.depthTargetFormat != RenderFormat::UNKNOWN) {
        VkAttachmentDescription attachment = {};
        attachment.format = toVk(desc.depthTargetFormat);
        attachment.samples = samples;
        // Depth and stencil contents are both loaded and stored, and the layout is the same before
        // and after, so this pass neither clears them nor moves the image to another layout.
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depthReference = {uint32_t(attachments.size()), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        attachments.push_back(attachment);
        subpass.pDepthStencilAttachment = &depthReference;
    }

    VkRenderPassCreateInfo createInfo = {VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    // Read only now, after the optional depth push, which could have moved the vector's storage.
    createInfo.attachmentCount = uint32_t(attachments.size());
    createInfo.pAttachments = attachments.empty() ? nullptr : attachments.data();
    createInfo.subpassCount = 1;
    createInfo.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    if (!vulkanCheck(vkCreateRenderPass(device->vk, &createInfo, nullptr, &renderPass), "vkCreateRenderPass")) {
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice *device, const RenderGraphicsPipelineDesc &desc)
    : VulkanPipeline(device, Type::GRAPHICS) {
    // These vectors back the pointers in the structs below. They are per thread and reused by the
    // next pipeline built on the same thread, so nothing may hold on to them after the
    // constructor.
    thread_local Specialization specializationScratch;
    thread_local std::vector<VkPipelineShaderStageCreateInfo> stageScratch;
    thread_local std::vector<VkVertexInputBindingDescription> bindingScratch;
    thread_local std::vector<VkVertexInputAttributeDescription> attributeScratch;
    thread_local std::vector<VkPipelineColorBlendAttachmentState> blendScratch;
    thread_local std::vector<VkDynamicState> dynamicScratch;
    thread_local std::vector<VkSampleLocationEXT> locationScratch;

    if (!vulkanPipelineInputsUsable("Graphics pipeline", desc.pipelineLayout,
                                    {{"vertex shader", desc.vertexShader, true},
                                     {"geometry shader", desc.geometryShader, false},
                                     {"pixel shader", desc.pixelShader, false}})) {
        return;
    }

    // The render pass first: without it there is no pipeline.
    renderPass = createRenderPass(device, desc);
    // Returning here leaves vk unset; if the pipeline itself fails later, the render pass remains
    // and the destructor frees it.
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }

    // 1. Stages.
    const VkSpecializationInfo *specialization =
        specializationScratch.build(desc.specConstants, desc.specConstantsCount);
    std::vector<VkPipelineShaderStageCreateInfo> &stages = clearedScratch(stageScratch);
    if (desc.vertexShader != nullptr) {
        // All stages share the same specialisation data; Vulkan ignores an entry whose constant id
        // a shader does not declare.
        stages.push_back(shaderStage(VK_SHADER_STAGE_VERTEX_BIT, desc.vertexShader, specialization));
    }
    if (desc.geometryShader != nullptr) {
        stages.push_back(shaderStage(VK_SHADER_STAGE_GEOMETRY_BIT, desc.geometryShader, specialization));
    }
    if (desc.pixelShader != nullptr) {
        stages.push_back(shaderStage(VK_SHADER_STAGE_FRAGMENT_BIT, desc.pixelShader, specialization));
    }

    // 2. Vertex input.
    std::vector<VkVertexInputBindingDescription> &vertexBindings = clearedScratch(bindingScratch);
    std::vector<VkVertexInputAttributeDescription> &vertexAttributes = clearedScratch(attributeScratch);
    // A null array counts as empty, whatever count comes with it.
    const uint32_t slotCount = (desc.inputSlots != nullptr) ? desc.inputSlotsCount : 0;
    for (uint32_t i = 0; i < slotCount; i++) {
        const RenderInputSlot &slot = desc.inputSlots[i];
        // The struct starts uninitialised, so every path must set all three fields; that is why
        // the default case also assigns an input rate.
        VkVertexInputBindingDescription binding;
        binding.binding = slot.index;
        binding.stride = slot.stride;
        switch (slot.classification) {
        case RenderInputSlotClassification::PER_VERTEX_DATA:
            binding.inputRate = VK_VERTEX_INPUT_RATE_VERTEX;
            break;
        case RenderInputSlotClassification::PER_INSTANCE_DATA:
            binding.inputRate = VK_VERTEX_INPUT_RATE_INSTANCE;
            break;
        default:
            binding.inputRate = VK_VERTEX_INPUT_RATE_MAX_ENUM;
            break;
        }
        vertexBindings.push_back(binding);
    }
    const uint32_t elementCount = (desc.inputElements != nullptr) ? desc.inputElementsCount : 0;
    for (uint32_t i = 0; i < elementCount; i++) {
        const RenderInputElement &element = desc.inputElements[i];
        // The slotIndex must match the index of a slot above. With slot 1 at stride 32, an element
        // at location 2 with offset 12 reads from byte 12 of each 32-byte record.
        vertexAttributes.push_back({element.location, element.slotIndex, toVk(element.format), element.alignedByteOffset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput = {VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = uint32_t(vertexBindings.size());
    vertexInput.pVertexBindingDescriptions = vertexBindings.empty() ? nullptr : vertexBindings.data();
    vertexInput.vertexAttributeDescriptionCount = uint32_t(vertexAttributes.size());
    vertexInput.pVertexAttributeDescriptions = vertexAttributes.empty() ? nullptr : vertexAttributes.data();

    // 3. Input assembly.
    VkPipelineInputAssemblyStateCreateInfo inputAssembly = {VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    // Values 1 to 6 cover Vulkan's point list to triangle fan, so triangle list, which is 3 in
    // Vulkan, is 4 here.
    inputAssembly.topology = minusOne<VkPrimitiveTopology>(desc.primitiveTopology, 6);
    // Restart is on for strips only, where a special index value ends one strip and starts the
    // next within a single draw.
    inputAssembly.primitiveRestartEnable = (desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP) ||
                                           (desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP);

    // 4. Viewports and scissors are dynamic.
    VkPipelineViewportStateCreateInfo viewportState = {VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // Only the counts are fixed here. The rectangles stay null because they are declared dynamic
    // below, so they must be set on the command buffer before drawing.
    viewportState.viewportCount = viewportCount(desc);
    viewportState.scissorCount = viewportState.viewportCount;

    // 5. Rasterisation.
    VkPipelineRasterizationStateCreateInfo rasterization = {VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // Turning clipping off is expressed as clamping, but only if the device enabled that feature,
    // as Vulkan forbids the setting otherwise. Without the feature, depth clipping stays in
    // effect.
    rasterization.depthClampEnable = !desc.depthClipEnabled && device->enabledFeatures.depthClamp;
    rasterization.rasterizerDiscardEnable = VK_FALSE;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    // 1, 2 and 3 become 0, 1 and 2, which are Vulkan's no culling, front and back flags.
    rasterization.cullMode = minusOne<VkCullModeFlags>(desc.cullMode, 3);
    rasterization.frontFace = (desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE) ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                                                     : VK_FRONT_FACE_CLOCKWISE;
    rasterization.lineWidth = 1.0f;
    // With dynamic bias the description's bias values are not used: the factors come from the
    // command buffer. Otherwise bias is switched on only if at least one of the three values is
    // nonzero.
    if (desc.dynamicDepthBiasEnabled) {
        rasterization.depthBiasEnable = VK_TRUE;
    }
    else if ((desc.depthBias != 0) || (desc.depthBiasClamp != 0.0f) || (desc.slopeScaledDepthBias != 0.0f)) {
        rasterization.depthBiasEnable = VK_TRUE;
        rasterization.depthBiasConstantFactor = float(desc.depthBias);
        rasterization.depthBiasClamp = desc.depthBiasClamp;
        rasterization.depthBiasSlopeFactor = desc.slopeScaledDepthBias;
    }

    // 6. Multisampling.
    const uint32_t sampleCount = desc.multisampling.sampleCount;
    VkPipelineMultisampleStateCreateInfo multisample = {VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(sampleCount);
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;
    // Declared outside the branch because multisample.pNext may point to it until the pipeline is
    // created.
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocations = {
        VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT};
    if (desc.multisampling.sampleLocationsEnabled && device->capabilities.sampleLocations) {
        const float minimum = device->sampleLocationProperties.sampleLocationCoordinateRange[0];
        const float maximum = device->sampleLocationProperties.sampleLocationCoordinateRange[1];
        std::vector<VkSampleLocationEXT> &locations = clearedScratch(locationScratch);
        const uint32_t locationCount = std::min<uint32_t>(sampleCount, std::size(desc.multisampling.sampleLocations));
        for (uint32_t i = 0; i < locationCount; i++) {
            const RenderSampleLocation &location = desc.multisampling.sampleLocations[i];
            VkSampleLocationEXT position;
            // Maps the grid from -8 to 7 onto the device's coordinate range: -8 gives the minimum
            // and 7 the maximum. With a range of 0 to 0.9375, x = 0 gives 8 * 0.9375 / 15 = 0.5,
            // the pixel centre.
            position.x = float(location.x + 8) * (maximum - minimum) / 15.0f + minimum;
            position.y = float(location.y + 8) * (maximum - minimum) / 15.0f + minimum;
            locations.push_back(position);
        }
        sampleLocations.sampleLocationsEnable = VK_TRUE;
        sampleLocations.sampleLocationsInfo.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        sampleLocations.sampleLocationsInfo.sampleLocationsPerPixel = static_cast<VkSampleCountFlagBits>(sampleCount);
        // A 1 by 1 grid makes every pixel use the same sample pattern.
        sampleLocations.sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocations.sampleLocationsInfo.sampleLocationsCount = uint32_t(locations.size());
        sampleLocations.sampleLocationsInfo.pSampleLocations = locations.data();
        multisample.pNext = &sampleLocations;
    }

    // 7. Depth and stencil. Values a disabled test never reads may be left unknown by the
    // caller; Vulkan still wants valid ones there.
    auto stencilFace = [&desc](const RenderStencilFace &face) {
        // Both faces take their masks and reference from the shared description; only the
        // operations and the comparison differ. With stencil off, unset operations become KEEP and
        // an unset comparison ALWAYS.
        VkStencilOpState state;
        state.failOp = unusedOr(minusOne<VkStencilOp>(face.failOp, 8), VK_STENCIL_OP_KEEP, desc.stencilEnabled);
        state.passOp = unusedOr(minusOne<VkStencilOp>(face.passOp, 8), VK_STENCIL_OP_KEEP, desc.stencilEnabled);
        state.depthFailOp =
            unusedOr(minusOne<VkStencilOp>(face.depthFailOp, 8), VK_STENCIL_OP_KEEP, desc.stencilEnabled);
        state.compareOp =
            unusedOr(minusOne<VkCompareOp>(face.compareFunction, 8), VK_COMPARE_OP_ALWAYS, desc.stencilEnabled);
        state.compareMask = desc.stencilReadMask;
        state.writeMask = desc.stencilWriteMask;
        state.reference = desc.stencilReference;
        return state;
    };
    VkPipelineDepthStencilStateCreateInfo depthStencil = {VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depthStencil.depthTestEnable = desc.depthEnabled;
    depthStencil.depthWriteEnable = desc.depthWriteEnabled;
    // If depth testing is on, an unknown function is not replaced, so it does not silently turn
    // into ALWAYS.
    depthStencil.depthCompareOp =
        unusedOr(minusOne<VkCompareOp>(desc.depthFunction, 8), VK_COMPARE_OP_ALWAYS, desc.depthEnabled);
    depthStencil.depthBoundsTestEnable = VK_FALSE;
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;
    depthStencil.stencilTestEnable = desc.stencilEnabled;
    depthStencil.front = stencilFace(desc.stencilFrontFace);
    depthStencil.back = stencilFace(desc.stencilBackFace);

    // 8. Colour blending.
    std::vector<VkPipelineColorBlendAttachmentState> &blendStates = clearedScratch(blendScratch);
    const uint32_t targetCount = std::min(desc.renderTargetCount, RenderMaxRenderTargets);
    for (uint32_t i = 0; i < targetCount; i++) {
        const RenderBlendDesc &blend = desc.renderTargetBlend[i];
        // The placeholders ONE, ZERO and ADD describe plain overwriting, the same result as having
        // blending off.
        const bool used = (blend.blendEnabled != 0);
        VkPipelineColorBlendAttachmentState state;
        state.blendEnable = used;
        state.srcColorBlendFactor = unusedOr(toVk(blend.srcBlend), VK_BLEND_FACTOR_ONE, used);
        state.dstColorBlendFactor = unusedOr(toVk(blend.dstBlend), VK_BLEND_FACTOR_ZERO, used);
        state.colorBlendOp = unusedOr(minusOne<VkBlendOp>(blend.blendOp, 5), VK_BLEND_OP_ADD, used);
        state.srcAlphaBlendFactor = unusedOr(toVk(blend.srcBlendAlpha), VK_BLEND_FACTOR_ONE, used);
        state.dstAlphaBlendFactor = unusedOr(toVk(blend.dstBlendAlpha), VK_BLEND_FACTOR_ZERO, used);
        state.alphaBlendOp = unusedOr(minusOne<VkBlendOp>(blend.blendOpAlpha, 5), VK_BLEND_OP_ADD, used);
        // Applies whether or not blending is on, so a target can be masked out without enabling
        // blending. The bits are passed on unchanged and must already match Vulkan's component
        // flags.
        state.colorWriteMask = blend.renderTargetWriteMask;
        blendStates.push_back(state);
    }
    VkPipelineColorBlendStateCreateInfo colorBlend = {VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    colorBlend.logicOpEnable = desc.logicOpEnabled;
    colorBlend.logicOp = toVk(desc.logicOp);
    // Vulkan requires this to equal the subpass's colour attachment count, so the loop above has
    // to use the same limit as createRenderPass.
    colorBlend.attachmentCount = uint32_t(blendStates.size());
    colorBlend.pAttachments = blendStates.empty() ? nullptr : blendStates.data();

    // 9. Dynamic states.
    std::vector<VkDynamicState> &dynamicStates = clearedScratch(dynamicScratch);
    dynamicStates.push_back(VK_DYNAMIC_STATE_VIEWPORT);
    dynamicStates.push_back(VK_DYNAMIC_STATE_SCISSOR);
    // Listed only when requested, because a dynamic state makes Vulkan ignore the fixed values,
    // and every user of the pipeline would then have to set the bias.
    if (desc.dynamicDepthBiasEnabled) {
        dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
    }
    VkPipelineDynamicStateCreateInfo dynamicState = {VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamicState.dynamicStateCount = uint32_t(dynamicStates.size());
    dynamicState.pDynamicStates = dynamicStates.data();

    VkGraphicsPipelineCreateInfo createInfo = {VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    createInfo.stageCount = uint32_t(stages.size());
    createInfo.pStages = stages.data();
    createInfo.pVertexInputState = &vertexInput;
    createInfo.pInputAssemblyState = &inputAssembly;
    createInfo.pViewportState = &viewportState;
    createInfo.pRasterizationState = &rasterization;
    createInfo.pMultisampleState = &multisample;
    createInfo.pDepthStencilState = &depthStencil;
    createInfo.pColorBlendState = &colorBlend;
    createInfo.pDynamicState = &dynamicState;
    createInfo.layout = layoutHandle(desc.pipelineLayout);
    // The pipeline can also be used inside other render passes that are compatible with this one.
    // Compatibility depends on matters such as formats and sample counts, not on load and store
    // operations or layouts.
    createInfo.renderPass = renderPass;
    createInfo.subpass = 0;
    if (!vulkanCheck(vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk),
                     "vkCreateGraphicsPipelines")) {
        vk = VK_NULL_HANDLE;
    }
}

VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
    // Checked apart from the pipeline, since a failed pipeline creation leaves a render pass with
    // no pipeline.
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Device factories

std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc &desc) {
    // Like the other factories here, this returns an object whatever happened in its constructor,
    // so a pointer that is not null does not prove success.
    return std::make_unique<VulkanDescriptorSet>(this, desc);
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc &desc) {
    return std::make_unique<VulkanPipelineLayout>(this, desc);
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void *data, uint64_t size, const char *entryPointName,
                                                         RenderShaderFormat format) {
    // A refused shader is still returned, with its module handle null, and any pipeline that is
    // given it is then refused too.
    return std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc &desc) {
    return std::make_unique<VulkanSampler>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc &desc) {
    return std::make_unique<VulkanComputePipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) {
    // Failure shows in the pipeline's handle() being null, not in the returned pointer.
    return std::make_unique<VulkanGraphicsPipeline>(this, desc);
}

} // namespace rhi
