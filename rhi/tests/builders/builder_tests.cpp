// Descriptor-set and pipeline-layout builders: descriptor indices, owned sampler copies and
// range pointers fixed at the end, checked on the descriptions and on the device.
#include <gtest/gtest.h>

#include "rhi/render_builders.h"
#include "support/vulkan_test_device.h"

namespace rhi::test {
namespace {

using Type = RenderDescriptorRangeType;

// Checks the two builders that collect descriptor ranges and layout parts between begin and end.
// The first tests look only at the descriptions and need no device: running indices, range types,
// clearing by begin, and pointers that stay right while vectors grow. The fixture tests then
// create real samplers, sets and layouts from such descriptions. A recurring theme is ownership:
// what a builder was given must be copied, so tests destroy or overwrite the source before they
// read the result.
std::unique_ptr<RenderSampler> createSampler(RenderDevice *device, RenderFilter filter) {
    RenderSamplerDesc desc;
    desc.minFilter = filter;
    desc.magFilter = filter;
    desc.mipmapMode = RenderMipmapMode::NEAREST;
    desc.addressU = RenderTextureAddressMode::CLAMP;
    desc.addressV = RenderTextureAddressMode::CLAMP;
    desc.addressW = RenderTextureAddressMode::CLAMP;
    desc.maxAnisotropy = 1;
    desc.comparisonFunc = RenderComparisonFunction::NEVER;
    desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
    desc.maxLOD = 1000.0f;
    desc.shaderVisibility = RenderShaderVisibility::ALL;
    return device->createSampler(desc);
}

// Uses EXPECT rather than ASSERT, so one call can report all three fields. Failures name the lines
// in here, which is why callers in loops add SCOPED_TRACE.
void expectRange(const RenderDescriptorRange &range, Type type, uint32_t count, uint32_t binding) {
    EXPECT_EQ(range.type, type);
    EXPECT_EQ(range.count, count);
    EXPECT_EQ(range.binding, binding);
}

// Indices count descriptors, not ranges. The first three adds take one each (0, 1, 2), the
// structured buffers take five from index 3, so the constant buffer lands on 3 + 5 = 8 and the
// total is 9.
TEST(DescriptorSetBuilderTest, AddsReturnRunningDescriptorIndices) {
    DescriptorSetBuilder builder;
    builder.begin();
    EXPECT_TRUE(builder.open);
    // A null sampler is enough here, as no device ever sees this description.
    const RenderSampler *sampler = nullptr;
    EXPECT_EQ(builder.addTexture(1), 0u);
    EXPECT_EQ(builder.addReadWriteTexture(2), 1u);
    EXPECT_EQ(builder.addImmutableSamplers(3, &sampler), 2u);
    // The binding comes first and the count second; swapping them would give range 4, count 4, and
    // the next index would be 7.
    EXPECT_EQ(builder.addStructuredBuffer(4, 5), 3u);
    EXPECT_EQ(builder.addConstantBuffer(9), 8u);
    EXPECT_EQ(builder.descriptorIndexCount, 9u);
    builder.end();
    EXPECT_FALSE(builder.open);
    // Five adds give five ranges, although they hold nine descriptors. ASSERT stops the test
    // before the ranges are indexed.
    ASSERT_EQ(builder.descriptorSetDesc.descriptorRangesCount, 5u);
    EXPECT_EQ(builder.descriptorSetDesc.descriptorRanges, builder.descriptorRanges.data());
    expectRange(builder.descriptorRanges[2], Type::SAMPLER, 1, 3);
    expectRange(builder.descriptorRanges[3], Type::STRUCTURED_BUFFER, 5, 4);
    // Only sampler ranges carry a sampler pointer; it stays null for a texture.
    EXPECT_EQ(builder.descriptorRanges[0].immutableSampler, nullptr);
    EXPECT_FALSE(builder.descriptorSetDesc.lastRangeIsBoundless);

    // Begin starts over; one 8192-descriptor range starts at 0 and ends boundless.
    builder.begin();
    EXPECT_EQ(builder.addTexture(0, 8192), 0u);
    builder.end(true, 64);
    // The boundless size is kept apart and does not change the index count, which remains 8192 and
    // not 64.
    EXPECT_EQ(builder.descriptorIndexCount, 8192u);
    ASSERT_EQ(builder.descriptorSetDesc.descriptorRangesCount, 1u);
    expectRange(builder.descriptorSetDesc.descriptorRanges[0], Type::TEXTURE, 8192, 0);
    EXPECT_TRUE(builder.descriptorSetDesc.lastRangeIsBoundless);
    EXPECT_EQ(builder.descriptorSetDesc.boundlessRangeSize, 64u);
    // The sampler copy made in the first round has to be gone after the second begin.
    EXPECT_TRUE(builder.samplerPointerVectorList.empty());

    // A set without ranges.
    builder.begin();
    builder.end();
    // An empty set must give a null pointer, not the address of an empty vector's storage.
    EXPECT_EQ(builder.descriptorSetDesc.descriptorRanges, nullptr);
    EXPECT_EQ(builder.descriptorSetDesc.descriptorRangesCount, 0u);
}

// Goes through the add methods by member pointer, which works because they share one signature. A
// new method of that form only needs a row in the table.
TEST(DescriptorSetBuilderTest, NamedAddsGiveTheirRangeTypes) {
    using Add = uint32_t (DescriptorSetBuilder::*)(uint32_t, uint32_t);
    const struct {
        Add add;
        Type type;
    } cases[] = {
        {&DescriptorSetBuilder::addConstantBuffer, Type::CONSTANT_BUFFER},
        {&DescriptorSetBuilder::addFormattedBuffer, Type::FORMATTED_BUFFER},
        {&DescriptorSetBuilder::addReadWriteFormattedBuffer, Type::READ_WRITE_FORMATTED_BUFFER},
        {&DescriptorSetBuilder::addTexture, Type::TEXTURE},
        {&DescriptorSetBuilder::addReadWriteTexture, Type::READ_WRITE_TEXTURE},
        {&DescriptorSetBuilder::addStructuredBuffer, Type::STRUCTURED_BUFFER},
        {&DescriptorSetBuilder::addReadWriteStructuredBuffer, Type::READ_WRITE_STRUCTURED_BUFFER},
        {&DescriptorSetBuilder::addByteAddressBuffer, Type::BYTE_ADDRESS_BUFFER},
        {&DescriptorSetBuilder::addReadWriteByteAddressBuffer, Type::READ_WRITE_BYTE_ADDRESS_BUFFER},
        {&DescriptorSetBuilder::addAccelerationStructure, Type::ACCELERATION_STRUCTURE},
    };
    DescriptorSetBuilder builder;
    builder.begin();
    // Bindings rise from 10 in table order, so a range stored in the wrong place shows up by its
    // binding as well as its type.
    uint32_t binding = 10;
    for (const auto &c : cases) {
        (builder.*c.add)(binding++, 2);
    }
    builder.end();
    // Has to stop the test on a mismatch, since the loop below indexes the ranges by table
    // position.
    ASSERT_EQ(builder.descriptorRanges.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        expectRange(builder.descriptorRanges[i], cases[i].type, 2, uint32_t(10 + i));
    }
}

// Runs one builder through empty, filled and empty again. The last round shows that begin leaves
// nothing behind from the filled one.
TEST(PipelineLayoutBuilderTest, EmptyLayoutHasNullPointersAndZeroCounts) {
    PipelineLayoutBuilder builder;
    builder.begin();
    builder.end();
    // Refers to the builder's own description, so it changes with the next begin; the later checks
    // read the builder again.
    const RenderPipelineLayoutDesc &desc = builder.pipelineLayoutDesc;
    EXPECT_EQ(desc.pushConstantRanges, nullptr);
    EXPECT_EQ(desc.pushConstantRangesCount, 0u);
    EXPECT_EQ(desc.descriptorSetDescs, nullptr);
    EXPECT_EQ(desc.descriptorSetDescsCount, 0u);
    EXPECT_EQ(desc.rootDescriptorDescs, nullptr);
    EXPECT_EQ(desc.rootDescriptorDescsCount, 0u);
    EXPECT_FALSE(desc.isLocal);
    EXPECT_FALSE(desc.allowInputLayout);

    // Sets both flags to the opposite of the defaults checked above.
    builder.begin(true, true);
    builder.addPushConstant(0, 0, 72, RenderShaderStageFlag::VERTEX);
    builder.addRootDescriptor(3, 1, RenderRootDescriptorType::CONSTANT_BUFFER);
    builder.end();
    EXPECT_TRUE(builder.pipelineLayoutDesc.isLocal);
    EXPECT_TRUE(builder.pipelineLayoutDesc.allowInputLayout);
    ASSERT_EQ(builder.pipelineLayoutDesc.pushConstantRangesCount, 1u);
    EXPECT_EQ(builder.pipelineLayoutDesc.pushConstantRanges[0].size, 72u);
    EXPECT_EQ(builder.pipelineLayoutDesc.pushConstantRanges[0].stageFlags, uint32_t(RenderShaderStageFlag::VERTEX));
    ASSERT_EQ(builder.pipelineLayoutDesc.rootDescriptorDescsCount, 1u);
    EXPECT_EQ(builder.pipelineLayoutDesc.rootDescriptorDescs[0].shaderRegister, 3u);

    // Begin clears everything, flags included.
    builder.begin();
    builder.end();
    EXPECT_EQ(builder.pipelineLayoutDesc.pushConstantRangesCount, 0u);
    // The pointer has to return to null too, as the storage of the earlier push constant range may
    // still exist.
    EXPECT_EQ(builder.pipelineLayoutDesc.pushConstantRanges, nullptr);
    EXPECT_FALSE(builder.pipelineLayoutDesc.isLocal);
}

// Sets are added one after another while the range vector grows and moves; each set's range
// pointer must name its own ranges once the builder has ended.
TEST(PipelineLayoutBuilderTest, SetRangesPointIntoTheBuilderAfterManyAdds) {
    PipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    // Set n has n + 1 ranges, so twelve sets make 1 + 2 + ... + 12 = 78 ranges, enough for the
    // vector to move several times.
    constexpr uint32_t setCount = 12;
    for (uint32_t set = 0; set < setCount; set++) {
        // Destroyed at the end of each pass, so the layout builder can only pass the later checks
        // with copies of the ranges.
        DescriptorSetBuilder setBuilder;
        setBuilder.begin();
        for (uint32_t range = 0; range <= set; range++) {
            // Every binding is unique, since range stays below 100: set 3, range 2 has binding
            // 302. A pointer to another set's ranges would therefore be noticed.
            setBuilder.addStructuredBuffer(100 * set + range);
        }
        setBuilder.end();
        EXPECT_EQ(layoutBuilder.addDescriptorSet(setBuilder.descriptorSetDesc), set);
        // The count is up to date after each add, whereas the pointers are only relied on after
        // end.
        EXPECT_EQ(layoutBuilder.pipelineLayoutDesc.descriptorSetDescsCount, set + 1);
    }
    // An empty set between the others keeps a null range pointer.
    DescriptorSetBuilder emptySet;
    emptySet.begin();
    emptySet.end();
    EXPECT_EQ(layoutBuilder.addDescriptorSet(emptySet.descriptorSetDesc), setCount);
    layoutBuilder.end();

    const RenderPipelineLayoutDesc &desc = layoutBuilder.pipelineLayoutDesc;
    ASSERT_EQ(desc.descriptorSetDescsCount, setCount + 1);
    for (uint32_t set = 0; set < setCount; set++) {
        SCOPED_TRACE(set);
        const RenderDescriptorSetDesc &setDesc = desc.descriptorSetDescs[set];
        ASSERT_EQ(setDesc.descriptorRangesCount, set + 1);
        const RenderDescriptorRange *first = setDesc.descriptorRanges;
        // These two checks show that the pointer lies inside the layout builder's own vector and
        // not in a set builder that is gone.
        EXPECT_GE(first, layoutBuilder.descriptorRanges.data());
        EXPECT_LT(first, layoutBuilder.descriptorRanges.data() + layoutBuilder.descriptorRanges.size());
        for (uint32_t range = 0; range <= set; range++) {
            expectRange(first[range], Type::STRUCTURED_BUFFER, 1, 100 * set + range);
        }
    }
    // With no ranges there is nothing to point to, even though the shared vector is not empty.
    EXPECT_EQ(desc.descriptorSetDescs[setCount].descriptorRanges, nullptr);
    EXPECT_EQ(desc.descriptorSetDescs[setCount].descriptorRangesCount, 0u);
}

// Adds nothing to its base but gives the device tests a name of their own.
class BuilderDeviceTest : public VulkanTest {};

// Immutable samplers are copied by the set builder and again by the layout builder: the
// caller's array and the set builder may both be gone when the layout is created.
TEST_F(BuilderDeviceTest, SamplerCopiesOutliveTheCallersArray) {
    // These objects live to the end of the test. The builders copy only the pointers to samplers,
    // never the samplers themselves.
    auto linear = createSampler(device(), RenderFilter::LINEAR);
    auto nearest = createSampler(device(), RenderFilter::NEAREST);
    ASSERT_TRUE(linear->isValid());

    PipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlag::COMPUTE);
    {
        // Held in an inner block so that the set builder is destroyed before the layout builder
        // ends.
        auto setBuilder = std::make_unique<DescriptorSetBuilder>();
        const RenderSampler *samplers[2] = {linear.get(), nearest.get()};
        setBuilder->begin();
        EXPECT_EQ(setBuilder->addTexture(1), 0u);
        // Two samplers take indices 1 and 2, so the next add starts at 3.
        EXPECT_EQ(setBuilder->addImmutableSamplers(2, samplers, 2), 1u);
        // Passes the address of the second element and leaves the count at its default, which
        // gives a range holding just the nearest sampler.
        EXPECT_EQ(setBuilder->addImmutableSamplers(3, &samplers[1]), 3u);
        setBuilder->end();
        // Wipes the caller's array; a builder that had kept the pointer would now show nulls in
        // the checks below.
        samplers[0] = nullptr;
        samplers[1] = nullptr;

        const RenderDescriptorRange &range = setBuilder->descriptorSetDesc.descriptorRanges[1];
        EXPECT_NE(range.immutableSampler, samplers);
        EXPECT_EQ(range.immutableSampler[0], linear.get());
        EXPECT_EQ(range.immutableSampler[1], nearest.get());

        // The set is created from the builder's copies too.
        setBuilder->create(device());
        ASSERT_NE(setBuilder->descriptorSet, nullptr);
        EXPECT_TRUE(setBuilder->descriptorSet->isValid());

        // One description added twice: two sets, equal ranges, separate sampler copies.
        EXPECT_EQ(layoutBuilder.addDescriptorSet(setBuilder->descriptorSetDesc), 0u);
        EXPECT_EQ(layoutBuilder.addDescriptorSet(setBuilder->descriptorSetDesc), 1u);
        // Overwrites the set builder's own copy as well. The linear and nearest pointers checked
        // after the block can then only come from the layout builder's copies.
        std::fill_n(setBuilder->samplerPointerVectorList.front().data(), 2, nullptr);
    }
    layoutBuilder.end();

    const RenderPipelineLayoutDesc &desc = layoutBuilder.pipelineLayoutDesc;
    ASSERT_EQ(desc.descriptorSetDescsCount, 2u);
    // Each added set has two ranges with immutable samplers, and it was added twice: 2 x 2 = 4
    // separate copies.
    EXPECT_EQ(layoutBuilder.samplerPointerVectorList.size(), 4u);
    const RenderDescriptorRange &first = desc.descriptorSetDescs[0].descriptorRanges[1];
    const RenderDescriptorRange &second = desc.descriptorSetDescs[1].descriptorRanges[1];
    // Equal contents at different addresses: the two sets do not share a sampler list.
    EXPECT_NE(first.immutableSampler, second.immutableSampler);
    for (const RenderDescriptorRange *range : {&first, &second}) {
        expectRange(*range, Type::SAMPLER, 2, 2);
        EXPECT_EQ(range->immutableSampler[0], linear.get());
        EXPECT_EQ(range->immutableSampler[1], nearest.get());
    }
    // Also follows the single-sampler range of the second set, so the last of the four copies is
    // checked too.
    EXPECT_EQ(desc.descriptorSetDescs[1].descriptorRanges[2].immutableSampler[0], nearest.get());

    // Each create gives a new, equal layout.
    auto layoutA = layoutBuilder.create(device());
    auto layoutB = layoutBuilder.create(device());
    ASSERT_NE(layoutA, nullptr);
    ASSERT_NE(layoutB, nullptr);
    // Both layouts are alive at this point, so different addresses prove two objects.
    EXPECT_NE(layoutA.get(), layoutB.get());
    EXPECT_TRUE(layoutA->isValid());
    EXPECT_TRUE(layoutB->isValid());
}

// The idle compute pipeline's layout has nothing in it.
TEST_F(BuilderDeviceTest, EmptyLayoutIsValidOnTheDevice) {
    PipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    layoutBuilder.end();
    auto layout = layoutBuilder.create(device());
    // Has to come before the dereference below, which would crash on a null layout.
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(layout->isValid());
}

} // namespace
} // namespace rhi::test
