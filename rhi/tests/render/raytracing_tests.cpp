// Raytracing pipeline group numbering, the shader binding table layout, and the guard on
// devices without raytracing.
#include "render_test.h"
#include "vulkan/vulkan_pipelines.h"

namespace rhi::test {
namespace {

using SymbolType = RenderRaytracingPipelineLibrarySymbolType;

// Calls plan() directly, with no device involved. Stage numbers and group numbers drift apart
// here: S5 is stage 4 but program 2, because S2 and S4 take up a stage without a general group of
// their own. Adding or moving a symbol therefore shifts both the generalShader values and the
// program numbers expected below.
TEST(RaytracingPipelinePlan, GeneralGroupsInSymbolOrderThenHitGroups) {
    // S2 and S5 have an export name and the others leave it null, so lookup is covered both by
    // export name and by the import name used in its place.
    const RenderRaytracingPipelineLibrarySymbol symbols[] = {
        {"S1", SymbolType::RAYGEN, nullptr, nullptr, 0},
        {"S2", SymbolType::CLOSEST_HIT, "Hit", nullptr, 0},
        {"S3", SymbolType::MISS, nullptr, nullptr, 0},
        {"S4", SymbolType::CALLABLE, nullptr, nullptr, 0},
        {"S5", SymbolType::MISS, "ShadowMiss", nullptr, 0},
    };
    const RenderRaytracingPipelineLibrary library = {nullptr, symbols, 5};
    // G2 names the miss symbol S3 in its any-hit slot. Only name resolution matters to this check,
    // so the expected index is simply the stage of S3, which is 2.
    const RenderRaytracingPipelineHitGroup hitGroups[] = {
        {"G1", "Hit", nullptr, nullptr},
        {"G2", nullptr, "S3", nullptr},
    };
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    desc.hitGroups = hitGroups;
    desc.hitGroupsCount = 2;

    VulkanRaytracingPipeline::Plan plan;
    VulkanRaytracingPipeline::plan(desc, plan);

    // Every symbol is a stage, entered by its import name.
    ASSERT_EQ(plan.stages.size(), 5u);
    const VkShaderStageFlagBits stageBits[] = {VK_SHADER_STAGE_RAYGEN_BIT_KHR, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR,
                                               VK_SHADER_STAGE_MISS_BIT_KHR, VK_SHADER_STAGE_CALLABLE_BIT_KHR,
                                               VK_SHADER_STAGE_MISS_BIT_KHR};
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(plan.stages[i].stage, stageBits[i]) << "stage " << i;
        EXPECT_STREQ(plan.stages[i].pName, symbols[i].importName);
    }

    // Groups: raygen and misses in symbol order (callables get none), then the hit groups.
    ASSERT_EQ(plan.groups.size(), 5u);
    const std::pair<const char *, uint32_t> programs[] = {{"S1", 0}, {"S3", 1}, {"ShadowMiss", 2}, {"G1", 3}, {"G2", 4}};
    for (const auto &[name, index] : programs) {
        // Checked first because at() throws on a name that is absent.
        ASSERT_EQ(plan.programsByName.count(name), 1u) << name;
        EXPECT_EQ(plan.programsByName.at(name), index) << name;
    }
    EXPECT_EQ(plan.programsByName.count("S4"), 0u);
    // generalShader holds a stage index, not a group index: group 2 is ShadowMiss, the fifth
    // symbol, hence stage 4.
    EXPECT_EQ(plan.groups[0].generalShader, 0u);
    EXPECT_EQ(plan.groups[1].generalShader, 2u);
    EXPECT_EQ(plan.groups[2].generalShader, 4u);
    EXPECT_EQ(plan.groups[0].closestHitShader, VK_SHADER_UNUSED_KHR);

    const VkRayTracingShaderGroupCreateInfoKHR &g1 = plan.groups[3];
    EXPECT_EQ(g1.type, VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR);
    EXPECT_EQ(g1.generalShader, VK_SHADER_UNUSED_KHR);
    EXPECT_EQ(g1.closestHitShader, 1u);  // found under its export name
    EXPECT_EQ(g1.anyHitShader, VK_SHADER_UNUSED_KHR);
    EXPECT_EQ(g1.intersectionShader, VK_SHADER_UNUSED_KHR);
    EXPECT_EQ(plan.groups[4].anyHitShader, 2u);  // found under its import name
    EXPECT_EQ(plan.groups[4].closestHitShader, VK_SHADER_UNUSED_KHR);
}

TEST(RaytracingPipelinePlan, SpecialisationConstantsBelongToTheirSymbol) {
    // Each pair is a constant id and its value. The ids have a gap so that an array position
    // cannot pass for an id.
    const RenderSpecConstant constants[] = {{4, 11}, {9, 22}};
    const RenderRaytracingPipelineLibrarySymbol symbols[] = {
        {"Gen", SymbolType::RAYGEN, nullptr, nullptr, 0},
        {"Miss", SymbolType::MISS, nullptr, constants, 2},
    };
    const RenderRaytracingPipelineLibrary library = {nullptr, symbols, 2};
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    VulkanRaytracingPipeline::Plan plan;
    VulkanRaytracingPipeline::plan(desc, plan);

    ASSERT_EQ(plan.stages.size(), 2u);
    EXPECT_EQ(plan.stages[0].pSpecializationInfo, nullptr);
    // Read after plan() has returned, so the map entries and the packed values must live on beyond
    // that call.
    const VkSpecializationInfo *info = plan.stages[1].pSpecializationInfo;
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->mapEntryCount, 2u);
    // Values are packed as 4-byte words in array order: the second constant keeps id 9, sits at
    // offset 1 * 4 = 4 and brings the data to 8 bytes.
    EXPECT_EQ(info->pMapEntries[1].constantID, 9u);
    EXPECT_EQ(info->pMapEntries[1].offset, 4u);
    EXPECT_EQ(info->pMapEntries[1].size, 4u);
    ASSERT_EQ(info->dataSize, 8u);
    EXPECT_EQ(static_cast<const uint32_t *>(info->pData)[1], 22u);
}

TEST(ShaderBindingTableLayout, RegionsFollowEachOtherWithAlignedRecords) {
    // The three groups share this array and differ only in how many entries they take: 1, 2 and 3.
    const RenderPipelineProgram programs[] = {0, 1, 2};
    RenderShaderBindingGroups groups;
    groups.rayGen = {programs, 1};
    groups.miss = {programs, 2};
    groups.hitGroup = {programs, 3};
    RenderShaderBindingGroupsInfo info;
    // With a 32-byte handle and alignments of 32 and 64, a record takes 64 bytes. The regions end
    // at 64 + 128 + 192 = 384, and the returned total is larger, 512, the next multiple of 256.
    EXPECT_EQ(vulkanShaderBindingTableLayout(32, 32, 64, groups, info), 512u);
    EXPECT_EQ(info.rayGen.offset, 0u);
    EXPECT_EQ(info.rayGen.size, 64u);
    EXPECT_EQ(info.rayGen.stride, 64u);
    EXPECT_EQ(info.miss.offset, 64u);
    EXPECT_EQ(info.miss.size, 128u);
    EXPECT_EQ(info.hitGroup.offset, 192u);
    EXPECT_EQ(info.hitGroup.size, 192u);
    // A group without programs gets an all-zero region instead of the offset where the previous
    // region ended.
    EXPECT_EQ(info.callable.offset, 0u);
    EXPECT_EQ(info.callable.size, 0u);
    EXPECT_EQ(info.callable.stride, 0u);

    // A handle size that is not a multiple of the alignments rounds up twice.
    RenderShaderBindingGroups oneMiss;
    oneMiss.miss = {programs, 1};
    EXPECT_EQ(vulkanShaderBindingTableLayout(20, 16, 48, oneMiss, info), 256u);
    // 20 rounds up to 32 for the alignment of 16, then to 48 for the alignment of 48. The single
    // record ends at 48 and the total is again the next multiple of 256.
    EXPECT_EQ(info.miss.stride, 48u);
    // info still held a rayGen size of 64 from the first call, so this also shows that empty
    // groups are overwritten, not skipped.
    EXPECT_EQ(info.rayGen.size, 0u);
}

class RaytracingDeviceTest : public RenderTest {};

// Without raytracing on the device the pipeline is still returned, with a null handle and
// its program names, and no Vulkan call is made that the device lacks.
TEST_F(RaytracingDeviceTest, PipelineIsGuardedByTheCapability) {
    // The expectations below hold only where raytracing is missing; a capable device would give a
    // real handle.
    if (device()->getCapabilities().raytracing) {
        GTEST_SKIP() << "the device supports raytracing";
    }
    const RenderRaytracingPipelineLibrarySymbol symbols[] = {
        {"Gen", SymbolType::RAYGEN, nullptr, nullptr, 0},
        {"Miss", SymbolType::MISS, nullptr, nullptr, 0},
    };
    const RenderRaytracingPipelineLibrary library = {nullptr, symbols, 2};
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    desc.maxRecursionDepth = 1;
    // One capture spans both calls and ends before the first ASSERT, which could leave the test
    // early. googletest allows a single stderr capture at a time, so one left open would break the
    // next.
    testing::internal::CaptureStderr();
    auto pipeline = device()->createRaytracingPipeline(desc);
    RenderShaderBindingTableInfo table;
    const RenderPipelineProgram program = 0;
    RenderShaderBindingGroups groups;
    groups.rayGen = {&program, 1};
    device()->setShaderBindingTableInfo(table, groups, pipeline.get(), nullptr, 0);
    const std::string errors = testing::internal::GetCapturedStderr();

    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(static_cast<VulkanRaytracingPipeline *>(pipeline.get())->vk, VK_NULL_HANDLE);
    // Numbering does not depend on the handle: Gen is 0 and Miss is 1, as on a device that can
    // build the pipeline.
    EXPECT_EQ(pipeline->getProgram("Miss"), 1u);
    // The match stops at 0x, leaving the error code itself open.
    EXPECT_NE(errors.find("vkCreateRayTracingPipelinesKHR failed with error code 0x"), std::string::npos) << errors;
    EXPECT_TRUE(table.tableBufferData.empty());
}

} // namespace
} // namespace rhi::test
