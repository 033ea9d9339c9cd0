// The raytracing pipeline and the shader binding table layout.
#include <cstdio>
#include <cstring>

#include "vulkan/vulkan_descriptors.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_pipelines.h"

namespace rhi {

namespace {

// Maps a library symbol type to its single Vulkan stage bit. A type outside the six cases yields
// an empty mask instead of a guess at a stage.
VkShaderStageFlagBits symbolStage(RenderRaytracingPipelineLibrarySymbolType type) {
    switch (type) {
    case RenderRaytracingPipelineLibrarySymbolType::RAYGEN:
        return VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::MISS:
        return VK_SHADER_STAGE_MISS_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT:
        return VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::ANY_HIT:
        return VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::INTERSECTION:
        return VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CALLABLE:
        return VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    default:
        return VkShaderStageFlagBits(0);
    }
}

// Rounds up to the next multiple by integer division, so the alignment need not be a power of two.
// For value 40 and alignment 32, (40 + 31) / 32 is 2, giving 64. An alignment of 0 returns the
// value unchanged, which also avoids dividing by zero.
uint64_t roundUp(uint64_t value, uint64_t alignment) {
    return (alignment == 0) ? value : ((value + alignment - 1) / alignment) * alignment;
}

} // namespace

// Runs in two passes: first each library symbol becomes a stage, then each hit group is resolved
// against the collected stage names. Because all libraries are read first, a hit group may combine
// stages from different libraries. No Vulkan function is called, so this works without a device.
// The result is cleared first, which lets a Plan be reused.
void VulkanRaytracingPipeline::plan(const RenderRaytracingPipelineDesc &desc, Plan &result) {
    result.stages.clear();
    result.groups.clear();
    result.programsByName.clear();
    result.specInfos.clear();
    result.specEntries.clear();
    result.specData.clear();

    uint32_t symbolTotal = 0;
    // A null array counts as empty whatever its count says. The same rule is applied to symbols,
    // hit groups and specialisation constants.
    const uint32_t libraryCount = (desc.libraries != nullptr) ? desc.librariesCount : 0;
    for (uint32_t i = 0; i < libraryCount; i++) {
        symbolTotal += (desc.libraries[i].symbols != nullptr) ? desc.libraries[i].symbolsCount : 0;
    }
    // Stages point at these; no reallocation may happen while they are filled.
    result.specInfos.reserve(symbolTotal);
    // One slot per symbol is an upper bound, since a symbol adds at most one element to each of
    // these vectors.
    result.specEntries.reserve(symbolTotal);
    result.specData.reserve(symbolTotal);

    std::unordered_map<std::string, uint32_t> stageIndices;
    for (uint32_t i = 0; i < libraryCount; i++) {
        const RenderRaytracingPipelineLibrary &library = desc.libraries[i];
        const VulkanShader *shader = static_cast<const VulkanShader *>(library.shader);
        const uint32_t symbolCount = (library.symbols != nullptr) ? library.symbolsCount : 0;
        for (uint32_t j = 0; j < symbolCount; j++) {
            const RenderRaytracingPipelineLibrarySymbol &symbol = library.symbols[j];
            // Replacing a null import name keeps the std::string below from being built from a
            // null pointer. Hit groups and getProgram look a symbol up by its export name when it
            // has one, while Vulkan is given the import name as the entry point.
            const char *importName = (symbol.importName != nullptr) ? symbol.importName : "";
            const std::string name = (symbol.exportName != nullptr) ? symbol.exportName : importName;
            // Taken before the stage is appended at the end of the loop body. Each symbol appends
            // exactly one stage, so this is the index that stage will get.
            const uint32_t stageIndex = uint32_t(result.stages.size());

            // Raygen and miss shaders each form a general group of their own. Stages used for hits
            // get no group here, because the hit groups below refer to them by index.
            if ((symbol.type == RenderRaytracingPipelineLibrarySymbolType::RAYGEN) ||
                (symbol.type == RenderRaytracingPipelineLibrarySymbolType::MISS)) {
                VkRayTracingShaderGroupCreateInfoKHR group = {VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
                group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
                group.generalShader = stageIndex;
                group.closestHitShader = VK_SHADER_UNUSED_KHR;
                group.anyHitShader = VK_SHADER_UNUSED_KHR;
                group.intersectionShader = VK_SHADER_UNUSED_KHR;
                // The group index is the size before the push, so these two lines must stay in
                // this order. A repeated name overwrites the earlier index.
                result.programsByName[name] = uint32_t(result.groups.size());
                result.groups.push_back(group);
            }

            const VkSpecializationInfo *specialization = nullptr;
            if ((symbol.specConstants != nullptr) && (symbol.specConstantsCount > 0)) {
                std::vector<VkSpecializationMapEntry> &entries = result.specEntries.emplace_back();
                std::vector<uint32_t> &data = result.specData.emplace_back();
                for (uint32_t k = 0; k < symbol.specConstantsCount; k++) {
                    // Each constant takes four bytes, so constant k starts at byte 4 * k. With two
                    // constants whose indices are 7 and 9, the entries are {7, 0, 4} and {9, 4,
                    // 4}, and the data size is 8 bytes.
                    entries.push_back({symbol.specConstants[k].index, 4 * k, 4});
                    data.push_back(symbol.specConstants[k].value);
                }
                // The data pointers are read only after both vectors are completely filled, since
                // a push_back could move their contents. The stage then keeps a pointer to this
                // info, so the Plan must stay alive and unchanged until the pipeline has been
                // created.
                VkSpecializationInfo &info = result.specInfos.emplace_back();
                info.mapEntryCount = uint32_t(entries.size());
                info.pMapEntries = entries.data();
                info.dataSize = data.size() * sizeof(uint32_t);
                info.pData = data.data();
                specialization = &info;
            }

            stageIndices[name] = stageIndex;

            VkPipelineShaderStageCreateInfo stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
            stage.stage = symbolStage(symbol.type);
            stage.module = (shader != nullptr) ? shader->vk : VK_NULL_HANDLE;
            // This points into the description's own string, not a copy, so the description must
            // also outlive any use of the plan's stages.
            stage.pName = importName;
            stage.pSpecializationInfo = specialization;
            result.stages.push_back(stage);
        }
    }

    // Turns a stage name into its index. A null name and a name that matches no symbol both give
    // the unused marker, so an absent any-hit shader needs no special handling.
    auto stageOf = [&stageIndices](const char *name) -> uint32_t {
        if (name == nullptr) {
            return VK_SHADER_UNUSED_KHR;
        }
        auto found = stageIndices.find(name);
        return (found != stageIndices.end()) ? found->second : VK_SHADER_UNUSED_KHR;
    };
    // Hit groups are numbered after all general groups. With one raygen and two miss symbols, the
    // first hit group has index 3.
    const uint32_t hitGroupCount = (desc.hitGroups != nullptr) ? desc.hitGroupsCount : 0;
    for (uint32_t i = 0; i < hitGroupCount; i++) {
        const RenderRaytracingPipelineHitGroup &hitGroup = desc.hitGroups[i];
        VkRayTracingShaderGroupCreateInfoKHR group = {VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
        group.generalShader = VK_SHADER_UNUSED_KHR;
        group.closestHitShader = stageOf(hitGroup.closestHitName);
        group.anyHitShader = stageOf(hitGroup.anyHitName);
        group.intersectionShader = stageOf(hitGroup.intersectionName);
        // Hit groups share one map with raygen and miss symbols, so names must differ across all
        // three kinds or the later entry replaces the earlier one.
        result.programsByName[(hitGroup.hitGroupName != nullptr) ? hitGroup.hitGroupName : ""] =
            uint32_t(result.groups.size());
        result.groups.push_back(group);
    }
}

VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice *device, const RenderRaytracingPipelineDesc &desc)
    : VulkanPipeline(device, Type::RAYTRACING) {
    // The create info below points into this local plan, which therefore has to live until the
    // creation call returns. The name map is copied out before the first early return, so
    // getProgram can resolve names even when no pipeline was created.
    Plan built;
    plan(desc, built);
    programsByName = built.programsByName;
    if (!device->capabilities.raytracing) {
        // Without the extension the entry point does not exist.
        vulkanReport(VK_ERROR_EXTENSION_NOT_PRESENT, "vkCreateRayTracingPipelinesKHR");
        return;
    }
    // The shader list is empty because raytracing shaders belong to libraries, which the loop
    // below checks. That loop does not stop at the first bad library, so every one is printed
    // before the constructor gives up.
    bool usable = vulkanPipelineInputsUsable("Raytracing pipeline", desc.pipelineLayout, {});
    for (uint32_t i = 0; (desc.libraries != nullptr) && (i < desc.librariesCount); i++) {
        const VulkanShader *shader = static_cast<const VulkanShader *>(desc.libraries[i].shader);
        if ((shader == nullptr) || (shader->vk == VK_NULL_HANDLE)) {
            std::fprintf(stderr, "Raytracing pipeline refused: its library %u has no valid shader.\n", i);
            usable = false;
        }
    }
    if (!usable) {
        return;
    }

    VkRayTracingPipelineCreateInfoKHR createInfo = {VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
    createInfo.stageCount = uint32_t(built.stages.size());
    createInfo.pStages = built.stages.data();
    createInfo.groupCount = uint32_t(built.groups.size());
    createInfo.pGroups = built.groups.data();
    createInfo.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    createInfo.layout = (desc.pipelineLayout != nullptr)
                            ? static_cast<const VulkanPipelineLayout *>(desc.pipelineLayout)->vk
                            : VK_NULL_HANDLE;
    if (!vulkanCheck(vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &createInfo, nullptr,
                                                    &vk),
                     "vkCreateRayTracingPipelinesKHR")) {
        vk = VK_NULL_HANDLE;
        return;
    }
    // Set only after successful creation. setShaderBindingTableInfo uses it both as the number of
    // handles to fetch and as the bound for program indices.
    shaderGroupCount = uint32_t(built.groups.size());
}

VulkanRaytracingPipeline::~VulkanRaytracingPipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

// Returns the shader group index recorded by plan. An unknown name gives 0, which is also the
// index of the first group, so the result alone does not tell the two apart.
RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string &name) const {
    auto found = programsByName.find(name);
    return (found != programsByName.end()) ? found->second : 0;
}

// Places the regions one after another. With a handle size of 32, handle alignment of 32 and base
// alignment of 64, the stride is 64. One raygen, two miss and three hit programs then start at 0,
// 64 and 192 and end at 384, and the returned size is 512.
uint64_t vulkanShaderBindingTableLayout(uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment,
                                        const RenderShaderBindingGroups &groups, RenderShaderBindingGroupsInfo &info) {
    // Rounding the stride up to the base alignment makes every region offset a multiple of it too,
    // because offsets are sums of whole strides. Vulkan requires that alignment for the start of
    // each region.
    const uint32_t stride = uint32_t(roundUp(roundUp(handleSize, handleAlignment), baseAlignment));
    uint64_t offset = 0;
    auto region = [&](const RenderShaderBindingGroup &group, RenderShaderBindingGroupInfo &result) {
        // The reset drops values left from an earlier layout. An empty region keeps this state and
        // does not advance the offset.
        result = {};
        if (group.pipelineProgramsCount > 0) {
            result.offset = offset;
            result.size = uint64_t(stride) * group.pipelineProgramsCount;
            result.stride = stride;
            offset += result.size;
        }
    };
    region(groups.rayGen, info.rayGen);
    region(groups.miss, info.miss);
    region(groups.hitGroup, info.hitGroup);
    region(groups.callable, info.callable);
    return roundUp(offset, 256);
}

// The second pipeline argument is ignored. An object is returned even if creation was refused, so
// callers have to check isValid.
std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
                                                                       const RenderPipeline *) {
    return std::make_unique<VulkanRaytracingPipeline>(this, desc);
}

// Fetches the handles of all shader groups, lays out the table and copies each requested program's
// handle into its record. The pipeline must be a raytracing one, as the cast is not checked at run
// time. Both early returns happen before tableInfo is touched, so it keeps its previous contents
// on failure.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo,
                                             const RenderShaderBindingGroups &groups, const RenderPipeline *pipeline,
                                             RenderDescriptorSet **, uint32_t) {
    const VulkanRaytracingPipeline *raytracingPipeline = static_cast<const VulkanRaytracingPipeline *>(pipeline);
    if (!capabilities.raytracing || (raytracingPipeline == nullptr) || (raytracingPipeline->vk == VK_NULL_HANDLE)) {
        vulkanReport(VK_ERROR_INITIALIZATION_FAILED, "vkGetRayTracingShaderGroupHandlesKHR");
        return;
    }

    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    // The scratch buffer keeps its capacity between calls, and having one per thread means no lock
    // is needed. Its contents matter only within this call.
    thread_local std::vector<uint8_t> handleScratch;
    std::vector<uint8_t> &handles = handleScratch;
    handles.resize(size_t(handleSize) * raytracingPipeline->shaderGroupCount);
    if (!vulkanCheck(vkGetRayTracingShaderGroupHandlesKHR(vk, raytracingPipeline->vk, 0,
                                                          raytracingPipeline->shaderGroupCount, handles.size(),
                                                          handles.data()),
                     "vkGetRayTracingShaderGroupHandlesKHR")) {
        return;
    }

    // Must run before the copies, which read the offsets and strides it writes into
    // tableInfo.groups.
    const uint64_t tableSize =
        vulkanShaderBindingTableLayout(handleSize, rtPipelineProperties.shaderGroupHandleAlignment,
                                       rtPipelineProperties.shaderGroupBaseAlignment, groups, tableInfo.groups);
    // Clearing before the resize makes every byte zero, including those from an earlier table.
    // Padding after each handle and records that are skipped below therefore stay zero.
    tableInfo.tableBufferData.clear();
    tableInfo.tableBufferData.resize(tableSize, 0);

    auto copyRegion = [&](const RenderShaderBindingGroup &group, const RenderShaderBindingGroupInfo &region) {
        for (uint32_t j = 0; j < group.pipelineProgramsCount; j++) {
            const uint32_t groupIndex = group.pipelinePrograms[j];
            // An index past the last group would read beyond the fetched handles. Its record is
            // left zero, and later records keep their positions.
            if (groupIndex >= raytracingPipeline->shaderGroupCount) {
                continue;
            }
            // Handles are tightly packed in the source but spaced by the stride in the table. With
            // a handle size of 32, a stride of 64 and a region offset of 64, record 2 with group
            // index 3 copies bytes 96 to 127 to offset 192.
            std::memcpy(tableInfo.tableBufferData.data() + region.offset + uint64_t(region.stride) * j,
                        handles.data() + size_t(groupIndex) * handleSize, handleSize);
        }
    };
    copyRegion(groups.rayGen, tableInfo.groups.rayGen);
    copyRegion(groups.miss, tableInfo.groups.miss);
    copyRegion(groups.hitGroup, tableInfo.groups.hitGroup);
    copyRegion(groups.callable, tableInfo.groups.callable);
}

} // namespace rhi
