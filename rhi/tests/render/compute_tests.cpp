// Compute pipelines, descriptor sets and timestamp queries on the device.
#include <cstring>
#include <functional>
#include <numeric>

#include "render_test.h"
#include "vulkan/vulkan_descriptors.h"
#include "vulkan/vulkan_framebuffer.h"
#include "vulkan/vulkan_pipelines.h"

namespace rhi::test {
namespace {

// Runs compute work on a device and compares the buffers it reads back with values computed on the
// CPU, and checks which descriptor layouts, shaders and pipelines are accepted or refused. A
// dispatching test describes its ranges once and gives that description to both the pipeline
// layout and the descriptor set, which must agree for the set to be bindable. It then records
// barriers, bindings and a dispatch through runCommands, and reads the result afterwards. Refusals
// are seen in two ways: isValid() on the returned object and the text captured from stderr.
// Descriptions hold plain pointers to ranges, samplers and shaders, so these have to stay in scope
// until the objects are created.
class ComputeTest : public RenderTest {};

// MULTIPLIER defaults to 1, so a specialisation constant that gets lost shows up as source +
// offset instead of source * 3 + offset. The shader indexes both arrays from zero; any shift in
// the source has to come from the descriptor, not from here.
const char *ScaleShader = R"(
#version 450
layout(local_size_x = 64) in;
layout(constant_id = 0) const uint MULTIPLIER = 1;
layout(push_constant) uniform Push { uint offset; } pc;
layout(set = 0, binding = 0) readonly buffer Source { uint values[]; } source;
layout(set = 0, binding = 1) buffer Destination { uint values[]; } destination;
void main() {
    uint i = gl_GlobalInvocationID.x;
    destination.values[i] = source.values[i] * MULTIPLIER + pc.offset;
}
)";

// The source is bound from element 64 on through a structured view; the shader has no entry
// point name of its own; the multiplier is a specialisation constant and the offset a push
// constant.
TEST_F(ComputeTest, DispatchWritesBufferFromStructuredViewSpecConstantAndPushConstant) {
    // 256 - 64 leaves 192 elements, exactly three workgroups of 64. Keep written a multiple of 64:
    // the dispatch divides by 64 without rounding up, so a remainder would never be computed.
    constexpr uint32_t count = 256, skipped = 64, written = count - skipped;
    std::vector<uint32_t> source(count);
    // Consecutive values from 1000 on make each element distinct, so a view that starts at the
    // wrong element changes the results.
    std::iota(source.begin(), source.end(), 1000u);

    // Each entry gives type, descriptor count and shader binding. With one descriptor per range,
    // the flat indices 0 and 1 used by setBuffer happen to equal the bindings.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 1, nullptr},
    };
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 2;
    // The second argument is the push constant size in bytes: four for the single uint in the
    // shader's Push block. Tests whose shaders have no push constants pass 0.
    auto layout = layoutFor(setDesc, sizeof(uint32_t));

    std::string errors;
    const std::vector<uint32_t> words = compileGlsl(ShaderStage::COMPUTE, ScaleShader, &errors);
    ASSERT_FALSE(words.empty()) << errors;
    // The size is in bytes while words counts 32-bit words, hence the factor of four. The null
    // entry name is stored as an empty string, and the pipeline below must still be created from
    // such a shader.
    auto computeShader = device()->createShader(words.data(), words.size() * 4, nullptr, RenderShaderFormat::SPIRV);
    EXPECT_EQ(static_cast<VulkanShader *>(computeShader.get())->entryName, "");

    // Constant id 0 gets the value 3. The pipeline description keeps a pointer to this object, so
    // it must live until createComputePipeline has returned.
    const RenderSpecConstant multiplier = {0, 3};
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = computeShader.get();
    pipelineDesc.specConstants = &multiplier;
    pipelineDesc.specConstantsCount = 1;
    auto pipeline = device()->createComputePipeline(pipelineDesc);
    ASSERT_NE(static_cast<VulkanComputePipeline *>(pipeline.get())->vk, VK_NULL_HANDLE);

    // The data takes two steps: the CPU fills an upload buffer, and the command list copies it
    // into the default buffer that the shader reads. The output goes the opposite way, through a
    // readback buffer.
    auto upload = uploadBuffer(source);
    auto input = device()->createBuffer(RenderBufferDesc::DefaultBuffer(count * 4, RenderBufferFlag::STORAGE));
    auto output = device()->createBuffer(RenderBufferDesc::DefaultBuffer(written * 4, RenderBufferFlag::STORAGE));
    auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(written * 4));

    auto descriptorSet = device()->createDescriptorSet(setDesc);
    // A stride of 4 bytes and a first element of 64 put the start of the binding at byte 256.
    // Vulkan lets a device require storage buffer offsets to be aligned to as much as 256 bytes,
    // so a smaller skip could be refused on some devices.
    const RenderBufferStructuredView fromElement = {4, skipped};
    descriptorSet->setBuffer(0, input.get(), 0, &fromElement);
    descriptorSet->setBuffer(1, output.get());

    const uint32_t offset = 7;
    runCommands([&](RenderCommandList *list) {
        // Barriers name the stages of the next use; the copy's stages are what the
        // dispatch's barrier then waits for.
        list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(input.get(), RenderBarrierAccess::WRITE));
        list->copyBuffer(input.get(), upload.get());
        // The input goes from being written by the copy to being read by the shader; without this
        // the dispatch could read it before the copy has finished. The output is prepared for its
        // first write in the same call.
        list->barriers(RenderBarrierStage::COMPUTE, {RenderBufferBarrier(input.get(), RenderBarrierAccess::READ),
                                                     RenderBufferBarrier(output.get(), RenderBarrierAccess::WRITE)},
                       {});
        list->setPipeline(pipeline.get());
        list->setComputePipelineLayout(layout.get());
        list->setComputeDescriptorSet(descriptorSet.get(), 0);
        // Byte offset 0 of the push constant block receives the 7 that the expected values below
        // add again.
        list->setComputePushConstants(0, &offset);
        // 192 / 64 gives three workgroups, so gl_GlobalInvocationID.x runs from 0 to 191 and stays
        // inside the output buffer.
        list->dispatch(written / 64, 1, 1);
        // Makes the shader's writes available to the copy that follows; otherwise the readback
        // buffer could receive old contents.
        list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(output.get(), RenderBarrierAccess::READ));
        list->copyBuffer(readback.get(), output.get());
    });

    const std::vector<uint32_t> result = readBuffer<uint32_t>(readback.get(), written);
    for (uint32_t i = 0; i < written; i++) {
        // For element 0 the source is 1064, so the result is 1064 * 3 + 7 = 3199. Had the view's
        // start been ignored, it would be 1000 * 3 + 7 = 3007.
        ASSERT_EQ(result[i], source[i + skipped] * 3 + offset) << "element " << i;
    }
}

// The bindings 4, 7 and 9 leave gaps, so treating a flat descriptor index as a binding number
// cannot pass. Each slot is copied to its own result element, which shows exactly which slot went
// wrong.
const char *GatherShader = R"(
#version 450
layout(local_size_x = 1) in;
layout(set = 0, binding = 4) readonly buffer First { uint value; } first[2];
layout(set = 0, binding = 7) readonly buffer Second { uint value; } second[3];
layout(set = 0, binding = 9) buffer Result { uint values[5]; } result;
void main() {
    result.values[0] = first[0].value;
    result.values[1] = first[1].value;
    result.values[2] = second[0].value;
    result.values[3] = second[1].value;
    result.values[4] = second[2].value;
}
)";

// Flat descriptor indices 0 to 5 over ranges of 2, 3 and 1 descriptors land on the right
// binding and array element: the shader reads back which buffer each slot holds.
TEST_F(ComputeTest, DescriptorIndicesLandOnTheirBindingAndArrayElement) {
    // Flat indices count descriptors across the ranges in order: 0 and 1 are binding 4, 2 to 4 are
    // binding 7, and 5 is binding 9.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 2, 4, nullptr},
        {RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, 3, 7, nullptr},
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 9, nullptr},
    };
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 3;
    auto layout = layoutFor(setDesc, 0);
    auto computeShader = shader(ShaderStage::COMPUTE, GatherShader);
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = computeShader.get();
    auto pipeline = device()->createComputePipeline(pipelineDesc);

    auto descriptorSet = device()->createDescriptorSet(setDesc);
    const VulkanDescriptorSetLayout &setLayout = *static_cast<VulkanDescriptorSet *>(descriptorSet.get())->layout;
    // Both tables have one entry per flat index. Index 3, for example, has first index 2 and
    // position 1: it is array element 3 - 2 = 1 of the second range, which is binding 7.
    ASSERT_EQ(setLayout.rangeFirstIndices, (std::vector<uint32_t>{0, 0, 2, 2, 2, 5}));
    ASSERT_EQ(setLayout.rangeBindingPositions, (std::vector<uint32_t>{0, 0, 1, 1, 1, 2}));

    // Input slot i holds the value 100 + i; the buffers are handed out in reverse to catch
    // a mapping that only happens to work in order.
    std::vector<std::unique_ptr<RenderBuffer>> inputs;
    for (uint32_t i = 0; i < 5; i++) {
        // Buffer i holds 104 - i in its first word, the only one the shader reads: inputs[0] holds
        // 104 and inputs[4] holds 100.
        inputs.push_back(uploadBuffer(std::vector<uint32_t>{100 + (4 - i), 0, 0, 0}, RenderBufferFlag::STORAGE));
    }
    for (uint32_t i = 0; i < 5; i++) {
        // Slot 4 - i receives the buffer holding 100 + (4 - i), so the highest slot is written
        // first and slot s ends up with 100 + s.
        descriptorSet->setBuffer(4 - i, inputs[i].get());
    }
    // The shader writes straight into a readback buffer with storage usage, so no copy command is
    // needed before the values are read.
    auto output = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(5 * 4, RenderBufferFlag::STORAGE));
    // Flat index 5 follows the five inputs and reaches the result buffer at binding 9.
    descriptorSet->setBuffer(5, output.get());

    runCommands([&](RenderCommandList *list) {
        list->setPipeline(pipeline.get());
        list->setComputePipelineLayout(layout.get());
        list->setComputeDescriptorSet(descriptorSet.get(), 0);
        list->dispatch(1, 1, 1);
        list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(output.get(), RenderBarrierAccess::READ));
    });
    EXPECT_EQ(readBuffer<uint32_t>(output.get(), 5), (std::vector<uint32_t>{100, 101, 102, 103, 104}));
}

// Image and samplers are separate bindings, so one texture can be read through three samplers.
// textureLod names the mip level explicitly because a compute shader has no implicit derivatives
// to choose one from.
const char *SampleShader = R"(
#version 450
layout(local_size_x = 1) in;
layout(set = 0, binding = 0) uniform texture2D image;
layout(set = 0, binding = 1) uniform sampler samplers[2];
layout(set = 0, binding = 2) uniform sampler lastSampler;
layout(set = 0, binding = 3) buffer Result { float values[3]; } result;
void main() {
    result.values[0] = textureLod(sampler2D(image, samplers[0]), vec2(0.5, 0.5), 0.0).r;
    result.values[1] = textureLod(sampler2D(image, samplers[1]), vec2(0.5, 0.5), 0.0).r;
    result.values[2] = textureLod(sampler2D(image, lastSampler), vec2(0.5, 0.5), 0.0).r;
}
)";

// Immutable samplers of two ranges are baked into the layout in range order: sampling the
// middle of a black and white pair of texels gives white through a nearest sampler and
// grey through a linear one, without any sampler written to the set.
TEST_F(ComputeTest, ImmutableSamplersOfEachRangeAreTheirOwn) {
    // The two kinds of sampler differ in their filter alone, so a difference between the sampled
    // values can be put down to which sampler was used.
    auto makeSampler = [&](RenderFilter filter) {
        RenderSamplerDesc desc;
        desc.minFilter = desc.magFilter = filter;
        desc.mipmapMode = RenderMipmapMode::NEAREST;
        desc.addressU = desc.addressV = desc.addressW = RenderTextureAddressMode::CLAMP;
        return device()->createSampler(desc);
    };
    auto nearest = makeSampler(RenderFilter::NEAREST);
    auto linear = makeSampler(RenderFilter::LINEAR);
    // The linear sampler comes first in the pair, the reverse of their creation order. If the last
    // range picked up the pair's nearest sampler instead of its own linear one, the third value
    // would be 1.0 rather than about 0.5.
    const RenderSampler *pair[] = {linear.get(), nearest.get()};
    const RenderSampler *last[] = {linear.get()};
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::TEXTURE, 1, 0, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 2, 1, pair},
        {RenderDescriptorRangeType::SAMPLER, 1, 2, last},
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 3, nullptr},
    };
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 4;
    auto layout = layoutFor(setDesc, 0);
    auto computeShader = shader(ShaderStage::COMPUTE, SampleShader);
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = computeShader.get();
    auto pipeline = device()->createComputePipeline(pipelineDesc);

    auto texture = device()->createTexture(RenderTextureDesc::Texture2D(2, 1, 1, RenderFormat::R8G8B8A8_UNORM));
    // The red channel is the lowest byte of each word, so the shader's .r reads 0.0 from the first
    // texel and 1.0 from the second.
    auto texels = uploadBuffer(std::vector<uint32_t>{0xFF000000u, 0xFFFFFFFFu});
    auto output = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(3 * 4, RenderBufferFlag::STORAGE));
    auto descriptorSet = device()->createDescriptorSet(setDesc);
    // The layout named here must match the one the texture is in when the dispatch runs; the
    // second barrier call below puts it there.
    descriptorSet->setTexture(0, texture.get(), RenderTextureLayout::SHADER_READ);
    // Immutable samplers are not written to the set but still take up flat indices: the texture is
    // 0, the pair 1 and 2, the last sampler 3. The result buffer is therefore index 4 although its
    // binding is 3.
    descriptorSet->setBuffer(4, output.get());

    runCommands([&](RenderCommandList *list) {
        // The texture has to be in the copy destination layout before the texels are copied into
        // it.
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(texture.get(), RenderTextureLayout::COPY_DEST));
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                RenderTextureCopyLocation::PlacedFootprint(texels.get(), RenderFormat::R8G8B8A8_UNORM,
                                                                           2, 1, 1, 2));
        // One call moves both resources to the compute stage: the output for writing, and the
        // texture from copy destination to the layout its descriptor declares.
        list->barriers(RenderBarrierStage::COMPUTE, {RenderBufferBarrier(output.get(), RenderBarrierAccess::WRITE)},
                       {RenderTextureBarrier(texture.get(), RenderTextureLayout::SHADER_READ)});
        list->setPipeline(pipeline.get());
        list->setComputePipelineLayout(layout.get());
        list->setComputeDescriptorSet(descriptorSet.get(), 0);
        list->dispatch(1, 1, 1);
        list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(output.get(), RenderBarrierAccess::READ));
    });
    const std::vector<float> values = readBuffer<float>(output.get(), 3);
    // The coordinate 0.5 on a texture two texels wide is the border between them. Linear filtering
    // weighs black and white equally, giving 0.5, with a tolerance because filter weights have
    // limited precision. Nearest filtering takes texel floor(0.5 * 2) = 1, the white one, and
    // returns it exactly.
    EXPECT_NEAR(values[0], 0.5f, 0.02f);  // linear
    EXPECT_FLOAT_EQ(values[1], 1.0f);     // nearest
    EXPECT_NEAR(values[2], 0.5f, 0.02f);  // linear
}

// Pool sizes add up per descriptor type; a boundless last range takes its boundless size
// (at least one) only when it gets a variable count.
TEST(DescriptorPoolSizes, SumPerTypeAndSizeTheBoundlessRange) {
    // Each type appears twice and the types alternate, so the sums come out right only if ranges
    // that are not neighbours are merged. The last range's count of 1000 is far from the boundless
    // sizes used below, which shows which of the two was taken.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 2, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 3, 1, nullptr},
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 2, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 1000, 3, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 4;
    desc.lastRangeIsBoundless = true;

    // The lambda refers to desc rather than copying it, so the later change of boundlessRangeSize
    // reaches the following calls. The sizes are turned into pairs because VkDescriptorPoolSize
    // has no equality operator. Comparing vectors also fixes the order: the type that appears
    // first in the ranges comes first.
    auto sizesOf = [&](bool variable) {
        std::vector<VkDescriptorPoolSize> sizes;
        VulkanDescriptorSet::poolSizes(desc, variable, sizes);
        std::vector<std::pair<VkDescriptorType, uint32_t>> pairs;
        for (const VkDescriptorPoolSize &size : sizes) {
            pairs.emplace_back(size.type, size.descriptorCount);
        }
        return pairs;
    };
    using Pairs = std::vector<std::pair<VkDescriptorType, uint32_t>>;
    // With boundlessRangeSize not set yet, the last range counts as one descriptor: 3 + 1 = 4
    // sampled images. The constant buffers add up to 2 + 1 = 3 in each of the three checks.
    EXPECT_EQ(sizesOf(true), (Pairs{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 3}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4}}));
    desc.boundlessRangeSize = 20;
    // A variable count uses the size just set, 3 + 20 = 23, and leaves the range's own 1000 out.
    EXPECT_EQ(sizesOf(true), (Pairs{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 3}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 23}}));
    // Without a variable count the boundless size has no effect and the declared count applies: 3
    // + 1000 = 1003.
    EXPECT_EQ(sizesOf(false), (Pairs{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 3}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1003}}));
}

// Sets without ranges and sets whose last range is boundless are usable on any device: the
// boundless range only gets a variable count where descriptor indexing is enabled.
TEST_F(ComputeTest, EmptyAndBoundlessSetsFollowTheDeviceCapability) {
    // A description without ranges still yields a real descriptor set whose layout has no
    // bindings, so callers need no special case for it.
    RenderDescriptorSetDesc emptyDesc;
    auto empty = device()->createDescriptorSet(emptyDesc);
    EXPECT_NE(static_cast<VulkanDescriptorSet *>(empty.get())->vk, VK_NULL_HANDLE);
    EXPECT_TRUE(static_cast<VulkanDescriptorSet *>(empty.get())->layout->bindings.empty());

    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 64, 1, nullptr},
    };
    RenderDescriptorSetDesc boundlessDesc;
    boundlessDesc.descriptorRanges = ranges;
    boundlessDesc.descriptorRangesCount = 2;
    boundlessDesc.lastRangeIsBoundless = true;
    auto boundless = device()->createDescriptorSet(boundlessDesc);
    const VulkanDescriptorSet *set = static_cast<VulkanDescriptorSet *>(boundless.get());
    EXPECT_NE(set->vk, VK_NULL_HANDLE);
    EXPECT_EQ(set->layout->variableDescriptorCount, device()->getCapabilities().descriptorIndexing);
    // Update-after-bind must be off when descriptor indexing is missing. The opposite is not
    // checked, because indexing alone does not promise it: descriptorUpdateAfterBind is a
    // capability of its own.
    if (!device()->getCapabilities().descriptorIndexing) {
        EXPECT_FALSE(set->layout->updateAfterBind);
    }

    // The same description in a pipeline layout gives a compatible set layout: binding the
    // set raises no validation error.
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &boundlessDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = device()->createPipelineLayout(layoutDesc);
    auto texture = device()->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
    boundless->setTexture(1 + 63, texture.get(), RenderTextureLayout::SHADER_READ);
    // Binding the set is the whole test. Nothing is dispatched, so the texture needs neither
    // contents nor a layout transition.
    runCommands([&](RenderCommandList *list) {
        list->setComputePipelineLayout(layout.get());
        list->setComputeDescriptorSet(boundless.get(), 0);
    });
}

// A layout beyond the device's limits never reaches the driver: it is refused with a line
// naming the exceeded limit, and the object reports itself invalid. At the limit it is valid
// (the validation layer checks the same limits).
TEST_F(ComputeTest, LayoutsBeyondTheDeviceLimitsAreRefusedNamingTheLimit) {
    const RenderDescriptorLimits &limits = device()->getCapabilities().descriptorLimits;
    struct Case {
        RenderDescriptorRangeType type;
        uint32_t limit;
        const char *kind;
        const char *limitName;
    };
    // Two range types share the sampled image limit: Vulkan counts uniform texel buffers, which
    // formatted buffers become, together with sampled images. Byte address buffers count as
    // storage buffers. The kind and the limit name are the exact words expected in the refusal.
    const Case cases[] = {
        {RenderDescriptorRangeType::TEXTURE, limits.sampledImagesPerStage, "sampled images",
         "maxPerStageDescriptorSampledImages"},
        {RenderDescriptorRangeType::FORMATTED_BUFFER, limits.sampledImagesPerStage, "sampled images",
         "maxPerStageDescriptorSampledImages"},
        {RenderDescriptorRangeType::SAMPLER, limits.samplersPerStage, "samplers", "maxPerStageDescriptorSamplers"},
        {RenderDescriptorRangeType::CONSTANT_BUFFER, limits.constantBuffersPerStage, "constant buffers",
         "maxPerStageDescriptorUniformBuffers"},
        {RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, limits.storageBuffersPerStage, "storage buffers",
         "maxPerStageDescriptorStorageBuffers"},
        {RenderDescriptorRangeType::READ_WRITE_TEXTURE, limits.storageImagesPerStage, "storage images",
         "maxPerStageDescriptorStorageImages"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limitName);
        if (c.limit > 65536) {
            continue;  // a set that large takes long to make and says nothing more
        }
        RenderDescriptorRange range = {c.type, c.limit, 0, nullptr};
        RenderDescriptorSetDesc setDesc;
        setDesc.descriptorRanges = &range;
        setDesc.descriptorRangesCount = 1;
        // The capture covers the set and the pipeline layout alike. An empty result means that
        // neither the refusal check nor anything else wrote to stderr at exactly the limit.
        testing::internal::CaptureStderr();
        auto atLimit = device()->createDescriptorSet(setDesc);
        auto layoutAtLimit = layoutFor(setDesc, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(atLimit->isValid());
        EXPECT_TRUE(layoutAtLimit->isValid());

        // setDesc points at range, so raising the count here changes the description already in
        // use; it does not have to be filled in again.
        range.count = c.limit + 1;
        testing::internal::CaptureStderr();
        auto beyond = device()->createDescriptorSet(setDesc);
        const std::string output = testing::internal::GetCapturedStderr();
        // With a limit of 128 sampled images this becomes "Descriptor set layout refused: 129
        // sampled images exceed maxPerStageDescriptorSampledImages (128)."
        const std::string line = "Descriptor set layout refused: " + std::to_string(c.limit + 1) + " " + c.kind +
                                 " exceed " + c.limitName + " (" + std::to_string(c.limit) + ").\n";
        // Position 0 requires this line to come first in the output; further lines may follow it.
        EXPECT_EQ(output.find(line), 0u) << output;
        EXPECT_FALSE(beyond->isValid());
        testing::internal::CaptureStderr();
        auto layoutBeyond = layoutFor(setDesc, 0);
        // A pipeline layout makes its set layouts from the same descriptions, so the same refusal
        // appears again. It may stand anywhere in the output here, and the pipeline layout becomes
        // invalid along with its set layout.
        EXPECT_NE(testing::internal::GetCapturedStderr().find(line), std::string::npos);
        EXPECT_FALSE(layoutBeyond->isValid());
    }

    // Two sets that each fit but together exceed the per-stage limit: every binding is
    // visible to every stage.
    const uint32_t half = limits.sampledImagesPerStage / 2 + 1;
    const RenderDescriptorRange halfRange = {RenderDescriptorRangeType::TEXTURE, half, 0, nullptr};
    RenderDescriptorSetDesc halfDesc;
    halfDesc.descriptorRanges = &halfRange;
    halfDesc.descriptorRangesCount = 1;
    const RenderDescriptorSetDesc twoSets[] = {halfDesc, halfDesc};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = twoSets;
    layoutDesc.descriptorSetDescsCount = 2;
    testing::internal::CaptureStderr();
    auto together = device()->createPipelineLayout(layoutDesc);
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(together->isValid());
    // The output has to begin with the pipeline layout's own message. That shows the two set
    // layouts passed their separate checks and that the sum across sets is what was refused.
    EXPECT_EQ(output.find("Pipeline layout refused: " + std::to_string(2 * half) +
                          " sampled images exceed maxPerStageDescriptorSampledImages (" +
                          std::to_string(limits.sampledImagesPerStage) + ").\n"),
              0u)
        << output;

    // Textures with one constant buffer beyond the per-stage resource limit.
    if (limits.sampledImagesPerStage >= limits.resourcesPerStage) {
        // The textures alone use up the whole per-stage resource limit, and the one constant
        // buffer takes the total to one more than allowed.
        const RenderDescriptorRange ranges[] = {
            {RenderDescriptorRangeType::TEXTURE, limits.resourcesPerStage, 0, nullptr},
            {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 1, nullptr},
        };
        RenderDescriptorSetDesc setDesc;
        setDesc.descriptorRanges = ranges;
        setDesc.descriptorRangesCount = 2;
        testing::internal::CaptureStderr();
        auto set = device()->createDescriptorSet(setDesc);
        output = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(set->isValid());
        EXPECT_NE(output.find(" resources exceed maxPerStageResources ("), std::string::npos) << output;
    }

    // Push constants and set counts have their limits too.
    RenderPushConstantRange pushRange;
    // Vulkan requires push constant sizes to be multiples of four, so four bytes more is the
    // smallest well-formed size beyond the limit.
    pushRange.size = device()->getCapabilities().maxPushConstantsSize + 4;
    pushRange.stageFlags = RenderShaderStageFlag::COMPUTE;
    RenderPipelineLayoutDesc pushDesc;
    pushDesc.pushConstantRanges = &pushRange;
    pushDesc.pushConstantRangesCount = 1;
    testing::internal::CaptureStderr();
    auto pushLayout = device()->createPipelineLayout(pushDesc);
    output = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(pushLayout->isValid());
    EXPECT_NE(output.find("exceed maxPushConstantsSize ("), std::string::npos) << output;
    // One more set than can be bound. The descriptions are default-constructed and have no ranges,
    // so no descriptor limit can be the cause of the refusal.
    const std::vector<RenderDescriptorSetDesc> manySets(device()->getCapabilities().maxDescriptorSets + 1);
    RenderPipelineLayoutDesc manyDesc;
    manyDesc.descriptorSetDescs = manySets.data();
    manyDesc.descriptorSetDescsCount = uint32_t(manySets.size());
    testing::internal::CaptureStderr();
    auto manyLayout = device()->createPipelineLayout(manyDesc);
    output = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(manyLayout->isValid());
    EXPECT_NE(output.find("descriptor sets exceed maxBoundDescriptorSets ("), std::string::npos) << output;
}

// The renderer's texture set: a boundless range of 8,192 textures. Without update-after-bind
// it is a plain binding of its full count, which the device's per-stage limit refuses (on
// lavapipe: 128); with update-after-bind the larger limits of such sets apply.
TEST_F(ComputeTest, BoundlessTextureRangeIsSizedByTheApplicableLimit) {
    const RenderDeviceCapabilities &caps = device()->getCapabilities();
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::SAMPLER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 8192, 1, nullptr},
    };
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 2;
    setDesc.lastRangeIsBoundless = true;
    setDesc.boundlessRangeSize = 8192;
    // The larger limits apply only if the device has both capabilities; with indexing alone, the
    // ordinary limits still decide.
    const bool late = caps.descriptorIndexing && caps.descriptorUpdateAfterBind;
    const RenderDescriptorLimits &limits = late ? caps.updateAfterBindDescriptorLimits : caps.descriptorLimits;
    // Three limits must each hold 8192 textures: per stage, per set, and the per-stage total of
    // resources. The sampler in the first range does not matter for the last one, since Vulkan
    // leaves plain samplers out of that total.
    const bool fits = (limits.sampledImagesPerStage >= 8192) && (limits.sampledImagesPerSet >= 8192) &&
                      (limits.resourcesPerStage >= 8192);

    // One capture spans both creations, so after a refusal the output can hold messages from the
    // set and from the pipeline layout. That is why the text is searched for below rather than
    // compared as a whole.
    testing::internal::CaptureStderr();
    auto set = device()->createDescriptorSet(setDesc);
    auto layout = layoutFor(setDesc, 0);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(set->isValid(), fits);
    EXPECT_EQ(layout->isValid(), fits);
    if (!fits) {
        // The message has to name the limit that was actually applied, and Vulkan has a separate
        // one for update-after-bind sets.
        const std::string name = late ? "maxPerStageDescriptorUpdateAfterBindSampledImages"
                                      : "maxPerStageDescriptorSampledImages";
        EXPECT_NE(output.find("Descriptor set layout refused: 8192 sampled images exceed " + name + " (" +
                              std::to_string(limits.sampledImagesPerStage) + ").\n"),
                  std::string::npos)
            << output;
    }
    else {
        EXPECT_EQ(output, "");
    }
}

// Code that is not SPIR-V never reaches the driver (an empty module crashed inside the
// validation layer); pipelines from a refused shader, or without a layout or a vertex shader,
// are reported failures that say what is missing.
TEST_F(ComputeTest, RefusedShadersAndPipelinesSayWhyAndAreNotValid) {
    std::string errors;
    const std::vector<uint32_t> words = compileGlsl(ShaderStage::COMPUTE, R"(
#version 450
layout(local_size_x = 1) in;
void main() {}
)", &errors);
    ASSERT_FALSE(words.empty()) << errors;
    // Five words are exactly the length of a SPIR-V header, so this block passes a check of its
    // size and can be refused only for lacking the SPIR-V magic number.
    const uint32_t zeros[5] = {};
    struct Case {
        const void *data;
        uint64_t size;
        const char *expected;
    };
    // The cases go through the checks in turn: no code by pointer or by size, 6 bytes that are not
    // whole words, 16 bytes that are whole words but shorter than the 20-byte header, a header
    // without the magic number, and a real module cut short by two bytes. The last size depends on
    // the compiled module, so it has no fixed text and just part of the message is looked for.
    const Case cases[] = {
        {nullptr, 0, "Shader refused: its code is empty.\n"},
        {words.data(), 0, "Shader refused: its code is empty.\n"},
        {words.data(), 6, "Shader refused: its 6 bytes of code are not SPIR-V.\n"},
        {words.data(), 16, "Shader refused: its 16 bytes of code are not SPIR-V.\n"},
        {zeros, sizeof(zeros), "Shader refused: its 20 bytes of code are not SPIR-V.\n"},
        {words.data(), words.size() * 4 - 2, nullptr},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        auto refused = device()->createShader(c.data, c.size, "main", RenderShaderFormat::SPIRV);
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(refused->isValid()) << c.size;
        if (c.expected != nullptr) {
            EXPECT_EQ(output, c.expected);
        }
        else {
            EXPECT_NE(output.find("not SPIR-V"), std::string::npos) << output;
        }
    }

    // Whole words at an odd address are still read as words.
    std::vector<uint8_t> unaligned(words.size() * 4 + 1);
    std::memcpy(unaligned.data() + 1, words.data(), words.size() * 4);
    EXPECT_TRUE(device()->createShader(unaligned.data() + 1, words.size() * 4, "main", RenderShaderFormat::SPIRV)->isValid());

    const RenderDescriptorRange range = {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    auto layout = layoutFor(setDesc, 0);
    // Keeps the expected refusal of the empty shader out of the test log; the text was checked
    // above and is dropped here. The capture must end before the next begins, because GoogleTest
    // allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    auto empty = device()->createShader(nullptr, 0, nullptr, RenderShaderFormat::SPIRV);
    auto good = device()->createShader(words.data(), words.size() * 4, "main", RenderShaderFormat::SPIRV);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(good->isValid());

    // Each description lacks something different: this one has a valid layout and a refused
    // shader, the next a valid shader and no layout. The graphics description has a null vertex
    // shader and an invalid pixel shader, and both must be reported by a single call.
    RenderComputePipelineDesc computeDesc;
    computeDesc.pipelineLayout = layout.get();
    computeDesc.computeShader = empty.get();
    RenderComputePipelineDesc noLayoutDesc;
    noLayoutDesc.computeShader = good.get();
    RenderGraphicsPipelineDesc graphicsDesc;
    graphicsDesc.pipelineLayout = layout.get();
    graphicsDesc.vertexShader = nullptr;
    graphicsDesc.pixelShader = empty.get();
    graphicsDesc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    graphicsDesc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    graphicsDesc.renderTargetBlend[0] = RenderBlendDesc::Copy();
    graphicsDesc.renderTargetCount = 1;
    // Creation is wrapped in a function so that it happens inside the loop, after the capture has
    // started. The lambdas refer to the descriptions above, which must outlive the loop.
    struct PipelineCase {
        std::function<std::unique_ptr<RenderPipeline>()> create;
        const char *expected;
    };
    const PipelineCase pipelineCases[] = {
        {[&] { return device()->createComputePipeline(computeDesc); },
         "Compute pipeline refused: its compute shader is missing or not valid.\n"},
        {[&] { return device()->createComputePipeline(noLayoutDesc); },
         "Compute pipeline refused: its pipeline layout is missing or not valid.\n"},
        {[&] { return device()->createGraphicsPipeline(graphicsDesc); },
         "Graphics pipeline refused: its vertex shader is missing or not valid.\n"
         "Graphics pipeline refused: its pixel shader is missing or not valid.\n"},
    };
    for (const PipelineCase &c : pipelineCases) {
        testing::internal::CaptureStderr();
        auto pipeline = c.create();
        // Compares the whole output, so a pipeline may report nothing beyond its listed problems,
        // and the graphics case must name the vertex shader before the pixel shader.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
        EXPECT_FALSE(pipeline->isValid());
    }
}

// Timestamps around two dispatches increase and are converted to nanoseconds.
TEST_F(ComputeTest, TimestampsIncreaseAcrossWork) {
    const RenderDescriptorRange range = {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    auto layout = layoutFor(setDesc, 0);
    // The inner loop gives each invocation enough arithmetic for time to pass between the
    // timestamps. Storing the outcome in the buffer makes the loop's work count, since an unused
    // result could be optimised away.
    auto computeShader = shader(ShaderStage::COMPUTE, R"(
#version 450
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) buffer Data { uint values[]; } data;
void main() {
    uint x = gl_GlobalInvocationID.x;
    for (uint i = 0; i < 256; i++) { x = x * 1664525u + 1013904223u; }
    data.values[gl_GlobalInvocationID.x] = x;
}
)");
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = computeShader.get();
    auto pipeline = device()->createComputePipeline(pipelineDesc);
    // 64 workgroups of 64 invocations write one uint each: 4096 elements of 4 bytes.
    auto buffer = device()->createBuffer(RenderBufferDesc::DefaultBuffer(4096 * 4, RenderBufferFlag::STORAGE));
    auto descriptorSet = device()->createDescriptorSet(setDesc);
    descriptorSet->setBuffer(0, buffer.get());

    // Queries never written have no result yet: that is not an error.
    auto queryPool = device()->createQueryPool(4);
    ASSERT_EQ(queryPool->getCount(), 4u);
    testing::internal::CaptureStderr();
    // False means that at least one query has no result yet. Nothing is printed, and the result of
    // such a query reads as zero.
    EXPECT_FALSE(queryPool->queryResults());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(queryPool->getResults()[0], 0u);

    runCommands([&](RenderCommandList *list) {
        // Vulkan requires a query to be reset before it is written. The reset covers the whole
        // pool, so query 3 can be written by a later command list without another one.
        list->resetQueryPool(queryPool.get(), 0, 4);
        list->setPipeline(pipeline.get());
        list->setComputePipelineLayout(layout.get());
        list->setComputeDescriptorSet(descriptorSet.get(), 0);
        list->writeTimestamp(queryPool.get(), 0);
        list->dispatch(64, 1, 1);
        // Both dispatches write the same elements, so the second must wait for the first. This
        // also keeps the two pieces of work from overlapping between the timestamps.
        list->barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier(buffer.get(), RenderBarrierAccess::WRITE));
        list->writeTimestamp(queryPool.get(), 1);
        list->dispatch(64, 1, 1);
        list->barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier(buffer.get(), RenderBarrierAccess::WRITE));
        list->writeTimestamp(queryPool.get(), 2);
    });
    // The fourth query was reset but never written.
    testing::internal::CaptureStderr();
    // One missing result makes the call return false, yet the three available ones are still
    // stored: the checks below read them.
    EXPECT_FALSE(queryPool->queryResults());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // This pointer is used again after the second queryResults call, so the pool must refresh its
    // results in place rather than move them to new storage.
    const uint64_t *results = queryPool->getResults();
    EXPECT_EQ(results[3], 0u);
    EXPECT_GT(results[0], 0u);
    // Neighbouring timestamps may be equal on a coarse timer, so they must merely not decrease.
    // Across both dispatches the time has to grow strictly.
    EXPECT_LE(results[0], results[1]);
    EXPECT_LE(results[1], results[2]);
    EXPECT_LT(results[0], results[2]);

    // Query 3 is still in its reset state from the first command list. Queries 0 to 2 are left
    // alone and keep their values, so the pool is now complete and queryResults returns true.
    runCommands([&](RenderCommandList *list) { list->writeTimestamp(queryPool.get(), 3); });
    EXPECT_TRUE(queryPool->queryResults());
    EXPECT_GE(results[3], results[2]);
}

// Tests the conversion by itself through a static function, so no device is needed and the periods
// can be chosen freely.
TEST(QueryPoolConversion, TicksBecomeNanosecondsByThePeriod) {
    struct Case {
        uint64_t ticks;
        float period;
        uint64_t nanoseconds;
    };
    // 83.333 * 65536 is cut to 5461311; times 1000 and divided by 65536 that is just under 83333,
    // so 83332 remains. With 2^62 ticks and a period of 2.0, the fixed-point factor is 2^17 and
    // the product 2^79, which exceeds 64 bits before the division by 2^16 brings it back to 2^63.
    const Case cases[] = {
        {1000, 1.0f, 1000},
        {1000, 0.5f, 500},
        {1000, 83.333f, 83332},  // the period is truncated to 16.16 fixed point
        {uint64_t(1) << 62, 2.0f, uint64_t(1) << 63},  // needs the 128-bit product
        {0, 52.08f, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VulkanQueryPool::ticksToNanoseconds(c.ticks, c.period), c.nanoseconds)
            << c.ticks << " ticks at " << c.period;
    }
}

} // namespace
} // namespace rhi::test
