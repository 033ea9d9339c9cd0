/*
 * Builds Vulkan descriptor set layouts, pipeline layouts and descriptor sets from render interface
 * descriptions, and writes resources into the sets. VulkanDescriptorSetLayout is the common base:
 * a pipeline layout builds one for each of its sets and a descriptor set builds its own, so equal
 * descriptions on one device give identically defined layouts. Descriptor counts are compared with
 * the device's limits before a layout is created, and a refused or failed object keeps a null
 * handle. Writes address descriptors by one flat index that runs through all ranges in order; the
 * layout's lookup tables turn it into a binding and an array element.
 */
#include "vulkan/vulkan_descriptors.h"

#include <cstdio>

#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_pipelines.h"
#include "vulkan/vulkan_resources.h"

namespace rhi {

namespace {

// All shader stages.
constexpr VkShaderStageFlags AllStages = 0x7FFFFFFF;

// PARTIALLY_BOUND lets descriptors stay unwritten as long as no shader uses them;
// VARIABLE_DESCRIPTOR_COUNT lets the set's allocation choose the real size.
constexpr VkDescriptorBindingFlags VariableRangeFlags =
    VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;

// A size of 0 is raised to 1, so the pool and the allocation ask for at least one descriptor.
uint32_t boundlessCount(const RenderDescriptorSetDesc &desc) {
    return (desc.boundlessRangeSize == 0) ? 1u : desc.boundlessRangeSize;
}

} // namespace

// Structured and byte-address buffers, read-only or writable, become storage buffers, so their
// counts add up in one limit and one pool size. An unknown type becomes MAX_ENUM, which
// VulkanDescriptorCounts::add ignores.
VkDescriptorType toVk(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
        return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
        return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
        return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case RenderDescriptorRangeType::TEXTURE:
        return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
        return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case RenderDescriptorRangeType::SAMPLER:
        return VK_DESCRIPTOR_TYPE_SAMPLER;
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
        return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    default:
        return VK_DESCRIPTOR_TYPE_MAX_ENUM;
    }
}

// Maps stages bit by bit: VERTEX | PIXEL becomes 0x1 | 0x10 = 0x11. Bits without a line here are
// dropped, so the result can be 0.
VkShaderStageFlags vulkanShaderStages(RenderShaderStageFlags stages) {
    VkShaderStageFlags flags = 0;
    flags |= (stages & RenderShaderStageFlag::VERTEX) ? VK_SHADER_STAGE_VERTEX_BIT : 0;
    flags |= (stages & RenderShaderStageFlag::GEOMETRY) ? VK_SHADER_STAGE_GEOMETRY_BIT : 0;
    flags |= (stages & RenderShaderStageFlag::PIXEL) ? VK_SHADER_STAGE_FRAGMENT_BIT : 0;
    flags |= (stages & RenderShaderStageFlag::COMPUTE) ? VK_SHADER_STAGE_COMPUTE_BIT : 0;
    flags |= (stages & RenderShaderStageFlag::RAYGEN) ? VK_SHADER_STAGE_RAYGEN_BIT_KHR : 0;
    flags |= (stages & RenderShaderStageFlag::ANY_HIT) ? VK_SHADER_STAGE_ANY_HIT_BIT_KHR : 0;
    flags |= (stages & RenderShaderStageFlag::CLOSEST_HIT) ? VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR : 0;
    flags |= (stages & RenderShaderStageFlag::MISS) ? VK_SHADER_STAGE_MISS_BIT_KHR : 0;
    flags |= (stages & RenderShaderStageFlag::CALLABLE) ? VK_SHADER_STAGE_CALLABLE_BIT_KHR : 0;
    return flags;
}

// ---------------------------------------------------------------------------------------
// Descriptor counts

void VulkanDescriptorCounts::add(VkDescriptorType type, uint64_t count) {
    // Groups types the way Vulkan's limits do: uniform texel buffers count as sampled images and
    // storage texel buffers as storage images.
    switch (type) {
    case VK_DESCRIPTOR_TYPE_SAMPLER:
        samplers += count;
        break;
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
        constantBuffers += count;
        break;
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
        storageBuffers += count;
        break;
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
    case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
        sampledImages += count;
        break;
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
    case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER:
        storageImages += count;
        break;
    case VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR:
        accelerationStructures += count;
        break;
    default:
        break;
    }
}

// Sums kind by kind, so a kind added to the struct must be added here too, or pipeline layouts
// would miss it in their totals.
VulkanDescriptorCounts &VulkanDescriptorCounts::operator+=(const VulkanDescriptorCounts &other) {
    samplers += other.samplers;
    constantBuffers += other.constantBuffers;
    storageBuffers += other.storageBuffers;
    sampledImages += other.sampledImages;
    storageImages += other.storageImages;
    accelerationStructures += other.accelerationStructures;
    return *this;
}

bool VulkanDescriptorCounts::fit(const char *object, const RenderDescriptorLimits &limits, bool updateAfterBind) const {
    // Each kind's limits and their names, for sets without and with update-after-bind. The
    // per-stage limits come first: every binding is visible to every stage, and they are the
    // smaller ones.
    struct Limit {
        // 64 bits wide, so that sums over many ranges or sets do not wrap before they are compared
        // with the 32-bit limit.
        uint64_t count;
        const char *kind;
        uint32_t value;
        const char *name;
        const char *lateName;
    };
    // updateAfterBind only selects the names in the messages; the caller has to pass the limits
    // that belong to it. A new kind of descriptor needs a per-stage and a per-set row.
    const Limit checks[] = {
        {samplers, "samplers", limits.samplersPerStage, "maxPerStageDescriptorSamplers",
         "maxPerStageDescriptorUpdateAfterBindSamplers"},
        {constantBuffers, "constant buffers", limits.constantBuffersPerStage, "maxPerStageDescriptorUniformBuffers",
         "maxPerStageDescriptorUpdateAfterBindUniformBuffers"},
        {storageBuffers, "storage buffers", limits.storageBuffersPerStage, "maxPerStageDescriptorStorageBuffers",
         "maxPerStageDescriptorUpdateAfterBindStorageBuffers"},
        {sampledImages, "sampled images", limits.sampledImagesPerStage, "maxPerStageDescriptorSampledImages",
         "maxPerStageDescriptorUpdateAfterBindSampledImages"},
        {storageImages, "storage images", limits.storageImagesPerStage, "maxPerStageDescriptorStorageImages",
         "maxPerStageDescriptorUpdateAfterBindStorageImages"},
        {accelerationStructures, "acceleration structures", limits.accelerationStructuresPerStage,
         "maxPerStageDescriptorAccelerationStructures", "maxPerStageDescriptorUpdateAfterBindAccelerationStructures"},
        {resources(), "resources", limits.resourcesPerStage, "maxPerStageResources", "maxPerStageUpdateAfterBindResources"},
        {samplers, "samplers", limits.samplersPerSet, "maxDescriptorSetSamplers", "maxDescriptorSetUpdateAfterBindSamplers"},
        {constantBuffers, "constant buffers", limits.constantBuffersPerSet, "maxDescriptorSetUniformBuffers",
         "maxDescriptorSetUpdateAfterBindUniformBuffers"},
        {storageBuffers, "storage buffers", limits.storageBuffersPerSet, "maxDescriptorSetStorageBuffers",
         "maxDescriptorSetUpdateAfterBindStorageBuffers"},
        {sampledImages, "sampled images", limits.sampledImagesPerSet, "maxDescriptorSetSampledImages",
         "maxDescriptorSetUpdateAfterBindSampledImages"},
        {storageImages, "storage images", limits.storageImagesPerSet, "maxDescriptorSetStorageImages",
         "maxDescriptorSetUpdateAfterBindStorageImages"},
        {accelerationStructures, "acceleration structures", limits.accelerationStructuresPerSet,
         "maxDescriptorSetAccelerationStructures", "maxDescriptorSetUpdateAfterBindAccelerationStructures"},
    };
    bool fits = true;
    // The loop goes on after a failure, so one call prints every exceeded limit. A count equal to
    // its limit fits: 16 samplers pass a limit of 16, 17 are refused.
    for (const Limit &limit : checks) {
        if (limit.count > limit.value) {
            std::fprintf(stderr, "%s refused: %llu %s exceed %s (%u).\n", object,
                         static_cast<unsigned long long>(limit.count), limit.kind,
                         updateAfterBind ? limit.lateName : limit.name, limit.value);
            fits = false;
        }
    }
    return fits;
}

// ---------------------------------------------------------------------------------------
// Set layout

bool VulkanDescriptorSetLayout::supportsVariableCount(const VulkanDevice *device, const RenderDescriptorSetDesc &desc) {
    // The variable count applies to the last range, so there must be one, and it depends on
    // descriptor indexing.
    return desc.lastRangeIsBoundless && (desc.descriptorRangesCount > 0) && device->capabilities.descriptorIndexing;
}

// Vulkan has a separate feature for each group of descriptor types, so the answer depends on the
// type of the boundless range.
bool VulkanDescriptorSetLayout::supportsUpdateAfterBind(const VulkanDevice *device, VkDescriptorType type) {
    const VkPhysicalDeviceDescriptorIndexingFeatures &features = device->descriptorIndexingFeatures;
    switch (type) {
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
        return features.descriptorBindingUniformBufferUpdateAfterBind;
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
        return features.descriptorBindingStorageBufferUpdateAfterBind;
    case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
        return features.descriptorBindingUniformTexelBufferUpdateAfterBind;
    case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER:
        return features.descriptorBindingStorageTexelBufferUpdateAfterBind;
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
    // Samplers have no feature of their own; Vulkan covers them with the sampled image one.
    case VK_DESCRIPTOR_TYPE_SAMPLER:
        return features.descriptorBindingSampledImageUpdateAfterBind;
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
        return features.descriptorBindingStorageImageUpdateAfterBind;
    default:
        // Types not listed, acceleration structures among them, are treated as not updatable after
        // binding.
        return false;
    }
}

// Translates the ranges into bindings, fills the lookup tables for writes, adds the flags of a
// boundless range, checks the limits and only then creates the layout. The bindings and tables
// stay in the object because VulkanDescriptorSet::prepareWrite reads them later.
VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice *device, const RenderDescriptorSetDesc &desc)
    : device(device) {
    thread_local std::vector<VkSampler> samplerScratch;
    thread_local std::vector<VkDescriptorBindingFlags> flagScratch;
    std::vector<VkSampler> &samplers = clearedScratch(samplerScratch);
    std::vector<VkDescriptorBindingFlags> &bindingFlags = clearedScratch(flagScratch);

    // A null array counts as no ranges, whatever the count says.
    const uint32_t rangeCount = (desc.descriptorRanges != nullptr) ? desc.descriptorRangesCount : 0;

    // The sampler array is filled completely first: binding records point into it.
    for (uint32_t i = 0; i < rangeCount; i++) {
        // Growing the array may move it, which would leave pointers taken earlier dangling; that
        // is why this loop is separate from the next.
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        if (range.immutableSampler == nullptr) {
            continue;
        }
        for (uint32_t j = 0; j < range.count; j++) {
            const VulkanSampler *sampler = static_cast<const VulkanSampler *>(range.immutableSampler[j]);
            samplers.push_back((sampler != nullptr) ? sampler->vk : VK_NULL_HANDLE);
        }
    }

    size_t samplerOffset = 0;
    bindings.reserve(rangeCount);
    for (uint32_t i = 0; i < rangeCount; i++) {
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        VkDescriptorSetLayoutBinding binding = {};
        binding.binding = range.binding;
        binding.descriptorType = toVk(range.type);
        binding.descriptorCount = range.count;
        // The description carries no stages per range, so bindings are open to every stage; the
        // per-stage limits therefore apply to the full counts.
        binding.stageFlags = AllStages;
        if (range.immutableSampler != nullptr) {
            // The offset advances only over ranges with immutable samplers, in the order in which
            // they were collected: with 2 samplers in the first range, none in the second and 1 in
            // the third, the first points at 0 and the third at 2.
            binding.pImmutableSamplers = samplers.data() + samplerOffset;
            samplerOffset += range.count;
        }
        // Both tables get one entry per descriptor. Ranges of 3 and 2 descriptors give first
        // indices 0, 0, 0, 3, 3 and positions 0, 0, 0, 1, 1. The first index must be read before
        // the insertion changes the size, and the position before the binding is appended.
        const uint32_t firstIndex = uint32_t(rangeFirstIndices.size());
        rangeFirstIndices.insert(rangeFirstIndices.end(), range.count, firstIndex);
        rangeBindingPositions.insert(rangeBindingPositions.end(), range.count, uint32_t(bindings.size()));
        bindings.push_back(binding);
        counts.add(binding.descriptorType, range.count);
    }

    VkDescriptorSetLayoutCreateInfo createInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    createInfo.bindingCount = uint32_t(bindings.size());
    createInfo.pBindings = bindings.empty() ? nullptr : bindings.data();

    // A boundless last range gets a variable count where the device offers one; elsewhere
    // it is an ordinary range of its full count.
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
    if (supportsVariableCount(device, desc)) {
        // For a variable range the binding's descriptorCount is only an upper bound; the real
        // number follows when a set is allocated. Vulkan allows this only for the highest binding
        // number, so the last range has to carry it.
        variableDescriptorCount = true;
        updateAfterBind = supportsUpdateAfterBind(device, bindings.back().descriptorType);
        // The flags array runs parallel to the bindings, so the earlier ones need explicit zeros.
        bindingFlags.assign(bindings.size(), 0);
        bindingFlags.back() = VariableRangeFlags | (updateAfterBind ? VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT : 0);
        flagsInfo.bindingCount = uint32_t(bindingFlags.size());
        flagsInfo.pBindingFlags = bindingFlags.data();
        // flagsInfo is declared outside this block because the create call further down still
        // reads it through pNext.
        createInfo.pNext = &flagsInfo;
        if (updateAfterBind) {
            // A layout with an update-after-bind binding needs this flag, and its sets must come
            // from a pool with the matching one; VulkanDescriptorSet reads updateAfterBind for
            // that.
            createInfo.flags |= VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
        }
    }

    // A layout beyond the device's limits is never handed to the driver.
    const RenderDeviceCapabilities &caps = device->capabilities;
    if (!counts.fit("Descriptor set layout", updateAfterBind ? caps.updateAfterBindDescriptorLimits : caps.descriptorLimits,
                    updateAfterBind)) {
        vk = VK_NULL_HANDLE;
    }
    else if (!vulkanCheck(vkCreateDescriptorSetLayout(device->vk, &createInfo, nullptr, &vk),
                          "vkCreateDescriptorSetLayout")) {
        vk = VK_NULL_HANDLE;
    }
    // The kept bindings pointed into the thread's sampler array, which the next layout built on
    // this thread overwrites. They are cleared only after the create call, which still needed
    // them.
    for (VkDescriptorSetLayoutBinding &binding : bindings) {
        binding.pImmutableSamplers = nullptr;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device->vk, vk, nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Pipeline layout

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice *device, const RenderPipelineLayoutDesc &desc)
    : device(device) {
    // As with the ranges of a set, a null array counts as empty.
    const uint32_t pushCount = (desc.pushConstantRanges != nullptr) ? desc.pushConstantRangesCount : 0;
    for (uint32_t i = 0; i < pushCount; i++) {
        const RenderPushConstantRange &range = desc.pushConstantRanges[i];
        VkPushConstantRange vkRange;
        vkRange.stageFlags = vulkanShaderStages(range.stageFlags);
        vkRange.offset = range.offset;
        vkRange.size = range.size;
        pushConstantRanges.push_back(vkRange);
    }

    thread_local std::vector<VkDescriptorSetLayout> handleScratch;
    const uint32_t setCount = (desc.descriptorSetDescs != nullptr) ? desc.descriptorSetDescsCount : 0;
    for (uint32_t i = 0; i < setCount; i++) {
        // Failed set layouts are stored too, so positions keep matching the set numbers;
        // fitsDevice finds them by their null handle.
        setLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
    }
    // Filled after every set layout was built: their construction uses scratch arrays too.
    std::vector<VkDescriptorSetLayout> &handles = clearedScratch(handleScratch);
    for (const std::unique_ptr<VulkanDescriptorSetLayout> &setLayout : setLayouts) {
        handles.push_back(setLayout->vk);
    }

    // Returns before anything is created; the set layouts stay owned by this object and are
    // released with it.
    if (!fitsDevice()) {
        return;
    }

    VkPipelineLayoutCreateInfo createInfo = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    createInfo.setLayoutCount = uint32_t(handles.size());
    createInfo.pSetLayouts = handles.empty() ? nullptr : handles.data();
    createInfo.pushConstantRangeCount = uint32_t(pushConstantRanges.size());
    createInfo.pPushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
    if (!vulkanCheck(vkCreatePipelineLayout(device->vk, &createInfo, nullptr, &vk), "vkCreatePipelineLayout")) {
        vk = VK_NULL_HANDLE;
    }
}

// Checks in two stages: first the number of sets, the push constants and the set layouts, then the
// descriptor totals. Each stage prints all its problems before it gives up.
bool VulkanPipelineLayout::fitsDevice() const {
    const RenderDeviceCapabilities &caps = device->capabilities;
    bool fits = true;
    if (setLayouts.size() > caps.maxDescriptorSets) {
        std::fprintf(stderr, "Pipeline layout refused: %zu descriptor sets exceed maxBoundDescriptorSets (%u).\n",
                     setLayouts.size(), caps.maxDescriptorSets);
        fits = false;
    }
    for (const VkPushConstantRange &range : pushConstantRanges) {
        // Added in 64 bits, so a large offset cannot wrap to a small end. Offset 64 with size 128
        // ends at 192 and is refused where the limit is 128.
        const uint64_t end = uint64_t(range.offset) + range.size;
        if (end > caps.maxPushConstantsSize) {
            std::fprintf(stderr, "Pipeline layout refused: push constants up to byte %llu exceed maxPushConstantsSize (%u).\n",
                         static_cast<unsigned long long>(end), caps.maxPushConstantsSize);
            fits = false;
        }
    }

    for (size_t i = 0; i < setLayouts.size(); i++) {
        if (setLayouts[i]->vk == VK_NULL_HANDLE) {
            std::fprintf(stderr, "Pipeline layout refused: descriptor set %zu has no layout.\n", i);
            fits = false;
        }
    }
    // The totals below are only worth comparing once every set has a usable layout.
    if (!fits) {
        return false;
    }

    // Sets written while bound count against their own limits together with all others.
    VulkanDescriptorCounts boundCounts, allCounts;
    bool anyUpdateAfterBind = false;
    for (const std::unique_ptr<VulkanDescriptorSetLayout> &setLayout : setLayouts) {
        allCounts += setLayout->counts;
        // With 10 sampled images in an ordinary set and 1000 in an update-after-bind set, the
        // ordinary limits see 10 and the update-after-bind limits see 1010.
        if (setLayout->updateAfterBind) {
            anyUpdateAfterBind = true;
        }
        else {
            boundCounts += setLayout->counts;
        }
    }
    fits = boundCounts.fit("Pipeline layout", caps.descriptorLimits, false) && fits;
    if (anyUpdateAfterBind) {
        // fit stands on the left of && so that it runs, and prints its messages, even when the
        // check before has failed.
        fits = allCounts.fit("Pipeline layout", caps.updateAfterBindDescriptorLimits, true) && fits;
    }
    return fits;
}

// The pipeline layout goes first and the set layouts it was made from after it.
VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device->vk, vk, nullptr);
    }
    setLayouts.clear();
}

// ---------------------------------------------------------------------------------------
// Descriptor set

void VulkanDescriptorSet::poolSizes(const RenderDescriptorSetDesc &desc, bool variableDescriptorCount,
                                    std::vector<VkDescriptorPoolSize> &sizes) {
    // Clears the caller's array itself, so a reused scratch array needs no preparation.
    sizes.clear();
    const uint32_t rangeCount = (desc.descriptorRanges != nullptr) ? desc.descriptorRangesCount : 0;
    for (uint32_t i = 0; i < rangeCount; i++) {
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        const VkDescriptorType type = toVk(range.type);
        // Must match the layout's choice: with a variable count, the last range takes its size
        // from boundlessRangeSize, not from its own count.
        const bool variableRange = variableDescriptorCount && (i + 1 == rangeCount);
        const uint32_t count = variableRange ? boundlessCount(desc) : range.count;
        bool found = false;
        // Merges ranges of one type: TEXTURE 4, SAMPLER 1 and TEXTURE 3 give sampled images 7 and
        // samplers 1.
        for (VkDescriptorPoolSize &size : sizes) {
            if (size.type == type) {
                size.descriptorCount += count;
                found = true;
                break;
            }
        }
        if (!found) {
            sizes.push_back({type, count});
        }
    }
}

// Creates three objects in order: the layout, a pool just large enough for this set, and the set
// itself. A failure stops there and leaves vk null, so prepareWrite refuses every later write; the
// destructor frees whatever was created.
VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice *device, const RenderDescriptorSetDesc &desc) : device(device) {
    layout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    if (layout->vk == VK_NULL_HANDLE) {
        return;
    }

    thread_local std::vector<VkDescriptorPoolSize> sizeScratch;
    std::vector<VkDescriptorPoolSize> &sizes = sizeScratch;
    poolSizes(desc, layout->variableDescriptorCount, sizes);

    VkDescriptorPoolCreateInfo poolInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // The pool serves this one set, so the set never has to be freed on its own.
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = uint32_t(sizes.size());
    poolInfo.pPoolSizes = sizes.empty() ? nullptr : sizes.data();
    // Vulkan requires this flag on the pool when the layout was created for update-after-bind
    // pools.
    if (layout->updateAfterBind) {
        poolInfo.flags |= VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT;
    }
    if (!vulkanCheck(vkCreateDescriptorPool(device->vk, &poolInfo, nullptr, &pool), "vkCreateDescriptorPool")) {
        pool = VK_NULL_HANDLE;
        return;
    }

    VkDescriptorSetAllocateInfo allocateInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocateInfo.descriptorPool = pool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &layout->vk;
    // Declared at function level because countInfo keeps its address until the allocation call.
    const uint32_t variableCount = boundlessCount(desc);
    VkDescriptorSetVariableDescriptorCountAllocateInfo countInfo = {
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO};
    // Chained only when the layout has a variable range; without this count Vulkan would allocate
    // that range with zero descriptors.
    if (layout->variableDescriptorCount) {
        countInfo.descriptorSetCount = 1;
        countInfo.pDescriptorCounts = &variableCount;
        allocateInfo.pNext = &countInfo;
    }
    if (!vulkanCheck(vkAllocateDescriptorSets(device->vk, &allocateInfo, &vk), "vkAllocateDescriptorSets")) {
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSet::~VulkanDescriptorSet() {
    if (pool != VK_NULL_HANDLE) {
        // Destroying the pool also frees the set allocated from it, so vk needs no call of its
        // own. The GPU must have finished using the set by then.
        vkDestroyDescriptorPool(device->vk, pool, nullptr);
    }
    layout.reset();
}

// Fills in the destination of a write; the caller sets sType beforehand and adds the resource
// afterwards. With ranges of 3 and 2 descriptors, index 4 lands in the second range at array
// element 4 - 3 = 1. On failure write is left unchanged.
bool VulkanDescriptorSet::prepareWrite(uint32_t descriptorIndex, VkWriteDescriptorSet &write) const {
    // The handle is tested first: a set that failed to build accepts no index at all, and the same
    // message is printed for it.
    if ((vk == VK_NULL_HANDLE) || (descriptorIndex >= layout->rangeBindingPositions.size())) {
        std::fprintf(stderr, "Descriptor index %u is outside the descriptor set.\n", descriptorIndex);
        return false;
    }
    const VkDescriptorSetLayoutBinding &binding = layout->bindings[layout->rangeBindingPositions[descriptorIndex]];
    write.dstSet = vk;
    write.dstBinding = binding.binding;
    write.dstArrayElement = descriptorIndex - layout->rangeFirstIndices[descriptorIndex];
    write.descriptorCount = 1;
    // The type comes from the layout, not from the resource, so the setter called must suit the
    // range's type.
    write.descriptorType = binding.descriptorType;
    return true;
}

void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView *bufferStructuredView,
                                    const RenderBufferFormattedView *bufferFormattedView) {
    // A null buffer leaves the descriptor as it was; it does not clear it.
    if (buffer == nullptr) {
        return;
    }
    VkWriteDescriptorSet write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    if (!prepareWrite(descriptorIndex, write)) {
        return;
    }
    const VulkanBuffer *vulkanBuffer = static_cast<const VulkanBuffer *>(buffer);
    VkDescriptorBufferInfo bufferInfo;
    bufferInfo.buffer = vulkanBuffer->vk;
    bufferInfo.offset = 0;
    // The offset comes from the structured view alone: stride 16 and first element 4 give byte 64.
    // When a formatted view is passed as well, the offset stays 0.
    if ((bufferStructuredView != nullptr) && (bufferFormattedView == nullptr)) {
        bufferInfo.offset = uint64_t(bufferStructuredView->structureByteStride) * bufferStructuredView->firstElement;
    }
    // Without a size the descriptor reaches to the end of the buffer, from its offset.
    const uint64_t wholeSize = vulkanBuffer->desc.size;
    // With offset 64 in a buffer of 1024 bytes and no size given, the range is 960. The comparison
    // keeps the unsigned subtraction from wrapping when the offset lies past the end.
    bufferInfo.range = (bufferSize != 0) ? bufferSize : ((wholeSize > bufferInfo.offset) ? (wholeSize - bufferInfo.offset) : 0);
    write.pBufferInfo = &bufferInfo;

    VkBufferView texelView = VK_NULL_HANDLE;
    // Texel buffer types read pTexelBufferView and ignore pBufferInfo, so both may be set.
    // texelView is declared outside the block because the update call reads it through the
    // pointer.
    if (bufferFormattedView != nullptr) {
        texelView = static_cast<const VulkanBufferFormattedView *>(bufferFormattedView)->vk;
        write.pTexelBufferView = &texelView;
    }
    // The update takes effect immediately. Unless the binding allows update-after-bind, the set
    // must not be in use by pending command buffers at this moment.
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture *texture,
                                     RenderTextureLayout textureLayout, const RenderTextureView *textureView) {
    // The texture must be given even when a view is passed, although the view alone then supplies
    // the handle.
    if (texture == nullptr) {
        return;
    }
    VkWriteDescriptorSet write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    if (!prepareWrite(descriptorIndex, write)) {
        return;
    }
    VkDescriptorImageInfo imageInfo;
    // Images and samplers are separate descriptor types here, so an image write carries no
    // sampler.
    imageInfo.sampler = VK_NULL_HANDLE;
    imageInfo.imageView = (textureView != nullptr) ? static_cast<const VulkanTextureView *>(textureView)->vk
                                                   : static_cast<const VulkanTexture *>(texture)->defaultView;
    // Only states the layout the image will have when shaders read the descriptor; no transition
    // happens here, so barriers must bring the image into it.
    imageInfo.imageLayout = toVk(textureLayout);
    write.pImageInfo = &imageInfo;
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

// Meant for ranges without immutable samplers: Vulkan does not allow a sampler fixed in the layout
// to be overwritten.
void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) {
    if (sampler == nullptr) {
        return;
    }
    VkWriteDescriptorSet write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    if (!prepareWrite(descriptorIndex, write)) {
        return;
    }
    // Zeroed because a sampler descriptor uses neither the image view nor the layout.
    VkDescriptorImageInfo imageInfo = {};
    imageInfo.sampler = static_cast<const VulkanSampler *>(sampler)->vk;
    write.pImageInfo = &imageInfo;
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                   const RenderAccelerationStructure *accelerationStructure) {
    if (accelerationStructure == nullptr) {
        return;
    }
    VkWriteDescriptorSet write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    if (!prepareWrite(descriptorIndex, write)) {
        return;
    }
    const VkAccelerationStructureKHR handle =
        static_cast<const VulkanAccelerationStructure *>(accelerationStructure)->vk;
    // Acceleration structures have no pointer member in VkWriteDescriptorSet, so the handle
    // travels in a structure chained through pNext. Its count has to equal the descriptorCount of
    // 1 set by prepareWrite.
    VkWriteDescriptorSetAccelerationStructureKHR structureWrite = {
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    structureWrite.accelerationStructureCount = 1;
    structureWrite.pAccelerationStructures = &handle;
    write.pNext = &structureWrite;
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

} // namespace rhi
