// The built-in descriptor sets: every class's ranges against the table of bindings, index
// members as running descriptor indices, the samplers baked in, the common set with and
// without its acceleration structure, and the texture set on a device without descriptor
// indexing.
#include <functional>
#include <string>

#include "library_test.h"

namespace DLR::test {
namespace {

using Type = rhi::RenderDescriptorRangeType;
// Short names for the range types, so that each expected binding below fits in one small row and
// typeOf in the common set test can return them directly.
constexpr Type CB = Type::CONSTANT_BUFFER, FB = Type::FORMATTED_BUFFER, RWFB = Type::READ_WRITE_FORMATTED_BUFFER,
               TEX = Type::TEXTURE, RWTEX = Type::READ_WRITE_TEXTURE, SMP = Type::SAMPLER,
               SB = Type::STRUCTURED_BUFFER, RWSB = Type::READ_WRITE_STRUCTURED_BUFFER,
               BAB = Type::BYTE_ADDRESS_BUFFER, RWBAB = Type::READ_WRITE_BYTE_ADDRESS_BUFFER,
               AS = Type::ACCELERATION_STRUCTURE;

// One expected row of a set. The position of a row in its list is the descriptor index that the
// member must hold, so rows have to stand in the order in which the class adds its ranges.
struct Binding {
    uint32_t binding;
    Type type;
    // Read from the constructed set and not written as a literal, which ties a named member to its
    // place. In the bicubic set gSampler has binding 3 but is row 2, so it must hold 2.
    uint32_t index;  // the class's index member
};

// The bindings a class lays down, in order, each of count 1.
void expectBindings(const rhi::DescriptorSetBuilder &set, const std::vector<Binding> &expected, const char *name) {
    // Many classes go through this helper from a single test, so the trace is what tells a reader
    // which class a failure belongs to.
    SCOPED_TRACE(name);
    EXPECT_FALSE(set.open);
    // Stops the helper when the counts differ, before the loop pairs ranges with rows. An ASSERT
    // returns from this function only, so the calling test still goes on to the next class.
    ASSERT_EQ(set.descriptorSetDesc.descriptorRangesCount, expected.size());
    // The description has to point into the set's own vector. A pointer taken before the vector
    // last grew, or one carried over from another set, would differ here.
    ASSERT_EQ(set.descriptorSetDesc.descriptorRanges, set.descriptorRanges.data());
    for (size_t i = 0; i < expected.size(); i++) {
        const rhi::RenderDescriptorRange &range = set.descriptorRanges[i];
        EXPECT_EQ(range.binding, expected[i].binding) << "range " << i;
        EXPECT_EQ(range.type, expected[i].type) << "binding " << expected[i].binding;
        EXPECT_EQ(range.count, 1u) << "binding " << expected[i].binding;
        // Descriptor index and range index coincide only because each range has count 1. A range
        // with a larger count would push the indices after it further along, and this comparison
        // with i would no longer hold.
        EXPECT_EQ(expected[i].index, i) << "index member of binding " << expected[i].binding;
        // Checks both directions: a sampler range must carry its immutable sampler, and a range of
        // another type must carry none.
        EXPECT_EQ(range.immutableSampler != nullptr, range.type == SMP) << "binding " << expected[i].binding;
    }
    EXPECT_FALSE(set.descriptorSetDesc.lastRangeIsBoundless);
}

// Adds nothing to the base fixture; library() and device() are inherited, and the class gives
// these tests a suite name of their own.
class DescriptorSetsTest : public LibraryTest {};

// The sets are built with a null device, which yields the description alone and leaves
// descriptorSet null. Ranges and index members can therefore be compared without allocating
// descriptors.
TEST_F(DescriptorSetsTest, EveryClassLaysDownItsBindingsInOrder) {
    ShaderLibrary &lib = library();
    const BicubicDescriptorSet bicubic(lib, nullptr);
    expectBindings(bicubic, {{1, TEX, bicubic.gInput}, {2, RWTEX, bicubic.gOutput}, {3, SMP, bicubic.gSampler}},
                   "bicubic");
    // Compares pointers, so a sampler with equal settings that is a different object would fail.
    // Range 2 is the sampler because bindings start at 1 here.
    EXPECT_EQ(bicubic.descriptorRanges[2].immutableSampler[0], lib.nearestSamplers.clampClamp.get());
    const BoxFilterDescriptorSet box(nullptr);
    expectBindings(box, {{1, TEX, box.gInput}, {2, RWTEX, box.gOutput}}, "boxFilter");
    const ComposeDescriptorSet compose(lib, nullptr);
    // Bindings start at 0 in this set, so index and binding are equal, while in bicubic the index
    // is the binding minus one. Code that fills a set has to use the index member and not the
    // binding number.
    expectBindings(compose,
                   {{0, SMP, compose.gSampler}, {1, TEX, compose.gUnused}, {2, TEX, compose.gDiffuse},
                    {3, TEX, compose.gDirectLight}, {4, TEX, compose.gIndirectLight}, {5, TEX, compose.gReflection},
                    {6, TEX, compose.gRefraction}, {7, TEX, compose.gTransparent}},
                   "compose");
    // The sampler comes first in this set, so it is looked up at range 0, and it is the linear one
    // where bicubic and gaussian take the nearest.
    EXPECT_EQ(compose.descriptorRanges[0].immutableSampler[0], lib.linearSamplers.clampClamp.get());
    const FbChangesClearDescriptorSet clear(nullptr);
    expectBindings(clear, {{0, RWSB, clear.gOutputCount}}, "fbChangesClear");
    const FbReadDescriptorSet read(nullptr);
    expectBindings(read, {{1, FB, read.gNewInput}, {2, FB, read.gCurInput}, {3, RWSB, read.gOutputCount}}, "fbRead");
    const FbChangesDescriptorSet changes(nullptr);
    expectBindings(changes,
                   {{0, RWTEX, changes.gOutputChangeColor}, {1, RWTEX, changes.gOutputChangeDepth},
                    {2, RWTEX, changes.gOutputChangeBoolean}},
                   "fbChanges");
    const FbReinterpretDescriptorSet reinterpret(nullptr);
    expectBindings(reinterpret,
                   {{1, TEX, reinterpret.gInputColor}, {2, TEX, reinterpret.gInputTLUT}, {3, RWTEX, reinterpret.gOutput}},
                   "fbReinterpret");
    const FbWriteBufferDescriptorSet writeBuffer(nullptr);
    expectBindings(writeBuffer, {{1, RWFB, writeBuffer.gOutput}}, "fbWriteBuffer");
    const FbWriteTextureDescriptorSet writeTexture(nullptr);
    expectBindings(writeTexture, {{0, TEX, writeTexture.gInput}}, "fbWriteTexture");
    const GaussianFilterDescriptorSet gaussian(lib, nullptr);
    expectBindings(gaussian, {{1, TEX, gaussian.gInput}, {2, RWTEX, gaussian.gOutput}, {3, SMP, gaussian.gSampler}},
                   "gaussianFilter");
    EXPECT_EQ(gaussian.descriptorRanges[2].immutableSampler[0], lib.nearestSamplers.clampClamp.get());
    const HistogramAverageDescriptorSet average(nullptr);
    expectBindings(average, {{1, BAB, average.LuminanceHistogram}, {2, RWTEX, average.LuminanceOutput}},
                   "histogramAverage");
    const HistogramClearDescriptorSet histogramClear(nullptr);
    expectBindings(histogramClear, {{0, RWBAB, histogramClear.LuminanceHistogram}}, "histogramClear");
    const HistogramSetDescriptorSet histogramSet(nullptr);
    expectBindings(histogramSet, {{1, RWTEX, histogramSet.LuminanceOutput}}, "histogramSet");
    const LuminanceHistogramDescriptorSet luminance(nullptr);
    expectBindings(luminance, {{1, TEX, luminance.HDRTexture}, {2, RWBAB, luminance.LuminanceHistogram}},
                   "luminanceHistogram");
    const RSPModifyDescriptorSet modify(nullptr);
    expectBindings(modify, {{1, FB, modify.srcModifyPos}, {2, RWSB, modify.screenPos}}, "rspModify");
    const RSPProcessDescriptorSet process(nullptr);
    // The longest of the fixed lists: 21 ranges from binding 1, so the last member, dstCol, must
    // be 20. Inputs come before outputs, and a range inserted in the middle would shift the index
    // of each member after it.
    expectBindings(process,
                   {{1, FB, process.srcPos},
                    {2, FB, process.srcVel},
                    {3, FB, process.srcTc},
                    {4, FB, process.srcTcVel},
                    {5, FB, process.srcCol},
                    {6, FB, process.srcNorm},
                    {7, FB, process.srcViewProjIndices},
                    {8, FB, process.srcWorldIndices},
                    {9, FB, process.srcFogIndices},
                    {10, FB, process.srcLightIndices},
                    {11, FB, process.srcLightCounts},
                    {12, FB, process.srcLookAtIndices},
                    {13, SB, process.rspViewportVector},
                    {14, SB, process.rspFogVector},
                    {15, SB, process.rspLightVector},
                    {16, SB, process.rspLookAtVector},
                    {17, SB, process.viewProjTransforms},
                    {18, SB, process.worldTransforms},
                    {19, RWSB, process.dstPos},
                    {20, RWSB, process.dstTc},
                    {21, RWSB, process.dstCol}},
                   "rspProcess");
    const RSPSmoothNormalDescriptorSet smooth(nullptr);
    expectBindings(smooth,
                   {{1, SB, smooth.srcWorldPos}, {2, SB, smooth.srcCol}, {3, SB, smooth.srcFaceIndices},
                    {4, RWSB, smooth.dstWorldNorm}},
                   "rspSmoothNormal");
    const RSPWorldDescriptorSet world(nullptr);
    expectBindings(world,
                   {{1, FB, world.srcPos}, {2, FB, world.srcVel}, {3, FB, world.srcNorm}, {4, FB, world.srcIndices},
                    {5, SB, world.worldMats}, {6, SB, world.invTWorldMats}, {7, SB, world.prevWorldMats},
                    {8, RWSB, world.dstPos}, {9, RWSB, world.dstNorm}, {10, RWSB, world.dstVel}},
                   "rspWorld");
    const RSPVertexTestZDescriptorSet testZ(nullptr);
    expectBindings(testZ, {{1, SB, testZ.screenPos}, {2, SB, testZ.srcFaceIndices}, {3, RWSB, testZ.dstFaceIndices}},
                   "rspVertexTestZ");
    const TextureCopyDescriptorSet copy(nullptr);
    expectBindings(copy, {{1, TEX, copy.gInput}}, "textureCopy");
    const TextureDecodeDescriptorSet decode(nullptr);
    expectBindings(decode, {{1, TEX, decode.TMEM}, {2, RWTEX, decode.RGBA32}}, "textureDecode");
    // This class receives its sampler from the caller instead of picking one from the library, so
    // the test hands in borderBorder and expects the same pointer back in range 1.
    const VideoInterfaceDescriptorSet vi(lib.linearSamplers.borderBorder.get(), nullptr);
    expectBindings(vi, {{1, TEX, vi.gInput}, {2, SMP, vi.gSampler}}, "videoInterface");
    EXPECT_EQ(vi.descriptorRanges[1].immutableSampler[0], lib.linearSamplers.borderBorder.get());
    const FbChangesDrawDescriptorSet draw(nullptr);
    expectBindings(draw, {{1, TEX, draw.gColor}, {2, TEX, draw.gDepth}, {3, TEX, draw.gBoolean}}, "fbChangesDraw");
    const RenderTargetCopyDescriptorSet rtCopy(nullptr);
    expectBindings(rtCopy, {{1, TEX, rtCopy.gInput}}, "renderTargetCopy");
    const PostProcessDescriptorSet post(lib, nullptr);
    // A constant buffer at binding 0 and the sampler at the end, so the sampler's range index is
    // 4, equal to its binding.
    expectBindings(post,
                   {{0, CB, post.RtParams}, {1, TEX, post.gInput}, {2, TEX, post.gFlow}, {3, TEX, post.gLumaAvg},
                    {4, SMP, post.gSampler}},
                   "postProcess");
    EXPECT_EQ(post.descriptorRanges[4].immutableSampler[0], lib.linearSamplers.clampClamp.get());
    const FramebufferRendererDescriptorFramebufferSet framebuffer(nullptr);
    expectBindings(framebuffer,
                   {{0, CB, framebuffer.FbParams}, {1, TEX, framebuffer.gBackgroundColor},
                    {2, TEX, framebuffer.gBackgroundDepth}},
                   "framebufferRendererFramebuffer");
}

// Bindings 1 to 67 in order, the acceleration structure only with ray tracing; the samplers
// are the library's in set order, and every index after binding 26 moves down by one without it.
TEST_F(DescriptorSetsTest, CommonSetWithAndWithoutItsAccelerationStructure) {
    ShaderLibrary &lib = library();
    // The flag is passed by hand, so both layouts are checked whatever the device supports; with a
    // null device no set is created from either.
    const FramebufferRendererDescriptorCommonSet with(lib, true, nullptr);
    const FramebufferRendererDescriptorCommonSet without(lib, false, nullptr);
    // These are assertions because the loops below index the ranges up to 67 and 66 without a
    // further bounds check.
    ASSERT_EQ(with.descriptorRanges.size(), 67u);
    ASSERT_EQ(without.descriptorRanges.size(), 66u);
    // The tests run from low to high, so each upper limit relies on the returns before it. Binding
    // 30 passes the checks for 1, 25, 6, 24 and 26 and then stops at 35 as a byte address buffer;
    // moving a line would change the answer.
    auto typeOf = [](uint32_t binding) {
        if (binding == 1 || binding == 25) return CB;
        if (binding <= 6) return SB;
        if (binding <= 24) return SMP;
        if (binding == 26) return AS;
        if (binding <= 35) return BAB;
        if (binding <= 40) return SB;
        if (binding <= 44) return RWFB;
        if (binding <= 66) return RWTEX;
        return TEX;
    };
    for (uint32_t i = 0; i < 67; i++) {
        EXPECT_EQ(with.descriptorRanges[i].binding, i + 1);
        EXPECT_EQ(with.descriptorRanges[i].type, typeOf(i + 1)) << "binding " << i + 1;
    }
    for (uint32_t i = 0; i < 66; i++) {
        // Steps over binding 26, which this layout lacks: index 24 maps to binding 25, index 25 to
        // binding 27 and the last index, 65, to binding 67.
        const uint32_t binding = (i < 25) ? (i + 1) : (i + 2);
        EXPECT_EQ(without.descriptorRanges[i].binding, binding);
        EXPECT_EQ(without.descriptorRanges[i].type, typeOf(binding)) << "binding " << binding;
    }
    EXPECT_EQ(with.gSceneAS, 25u);
    // Zero is also a real descriptor index, that of binding 1, so the value of gSceneAS alone
    // cannot tell whether the range exists.
    EXPECT_EQ(without.gSceneAS, 0u);
    // Binding 25 lies before the acceleration structure, so its index is 24 in both layouts.
    EXPECT_EQ(with.RtParams, 24u);
    EXPECT_EQ(without.RtParams, 24u);
    // Binding n sits at index n - 1 with the acceleration structure, n - 2 after it without.
    const struct {
        uint32_t binding;
        // A pointer to member lets one row name a field and read it from both sets, so the
        // expected shift is written once for all six fields.
        uint32_t FramebufferRendererDescriptorCommonSet::*member;
    } named[] = {
        {46, &FramebufferRendererDescriptorCommonSet::gShadingPosition},
        {49, &FramebufferRendererDescriptorCommonSet::gDiffuse},
        {56, &FramebufferRendererDescriptorCommonSet::gFlow},
        {60, &FramebufferRendererDescriptorCommonSet::gDepth},
        {66, &FramebufferRendererDescriptorCommonSet::gFilteredIndirectLight},
        {67, &FramebufferRendererDescriptorCommonSet::gBlueNoise},
    };
    // For binding 46 the two expected indices are 45 and 44. The formula holds only for bindings
    // above 26, as all the rows in the table are.
    for (const auto &entry : named) {
        EXPECT_EQ(with.*entry.member, entry.binding - 1) << "binding " << entry.binding;
        EXPECT_EQ(without.*entry.member, entry.binding - 2) << "binding " << entry.binding;
    }
    EXPECT_EQ(with.FrParams, 0u);
    EXPECT_EQ(with.DynamicRenderParams, 5u);
    // The first byte address buffer is binding 27, directly after the acceleration structure, so
    // it is the first index that moves: 26 with it and 25 without.
    EXPECT_EQ(with.byteAddressBuffers[0], 26u);
    EXPECT_EQ(without.byteAddressBuffers[0], 25u);

    // The order is part of the layout: wrap, mirror, clamp, with the second mode changing fastest.
    // Entry i is 3 times the first mode plus the second, so entry 5 is mirrorClamp. The shader
    // library and the set must keep the same order.
    const std::unique_ptr<rhi::RenderSampler> *linear[9] = {
        &lib.linearSamplers.wrapWrap,   &lib.linearSamplers.wrapMirror,   &lib.linearSamplers.wrapClamp,
        &lib.linearSamplers.mirrorWrap, &lib.linearSamplers.mirrorMirror, &lib.linearSamplers.mirrorClamp,
        &lib.linearSamplers.clampWrap,  &lib.linearSamplers.clampMirror,  &lib.linearSamplers.clampClamp};
    const std::unique_ptr<rhi::RenderSampler> *nearest[9] = {
        &lib.nearestSamplers.wrapWrap,   &lib.nearestSamplers.wrapMirror,   &lib.nearestSamplers.wrapClamp,
        &lib.nearestSamplers.mirrorWrap, &lib.nearestSamplers.mirrorMirror, &lib.nearestSamplers.mirrorClamp,
        &lib.nearestSamplers.clampWrap,  &lib.nearestSamplers.clampMirror,  &lib.nearestSamplers.clampClamp};
    for (uint32_t i = 0; i < 9; i++) {
        // Without this check a sampler that was never created would compare equal to a null entry
        // in the range, and the test would pass on two null pointers.
        ASSERT_NE(linear[i]->get(), nullptr);
        // The linear samplers fill ranges 6 to 14, which are bindings 7 to 15, and the nearest
        // ones follow in ranges 15 to 23, bindings 16 to 24.
        EXPECT_EQ(with.descriptorRanges[6 + i].immutableSampler[0], linear[i]->get()) << "binding " << 7 + i;
        EXPECT_EQ(with.descriptorRanges[15 + i].immutableSampler[0], nearest[i]->get()) << "binding " << 16 + i;
        EXPECT_EQ(with.gLinearSamplers[i], 6 + i);
        EXPECT_EQ(with.gNearestSamplers[i], 15 + i);
    }
    // The ten samplers of a set are distinct objects.
    EXPECT_NE(lib.linearSamplers.clampClamp.get(), lib.nearestSamplers.clampClamp.get());
    EXPECT_NE(lib.linearSamplers.borderBorder.get(), lib.linearSamplers.clampClamp.get());
}

TEST_F(DescriptorSetsTest, TextureSetIsOneBoundlessRange) {
    // With no third argument the range gets the full count of 8192. The second argument is the
    // number of textures the set is made for, here 0.
    const FramebufferRendererDescriptorTextureSet set(nullptr, 0);
    ASSERT_EQ(set.descriptorSetDesc.descriptorRangesCount, 1u);
    EXPECT_EQ(set.descriptorRanges[0].type, TEX);
    EXPECT_EQ(set.descriptorRanges[0].binding, 0u);
    EXPECT_EQ(set.descriptorRanges[0].count, 8192u);
    EXPECT_TRUE(set.descriptorSetDesc.lastRangeIsBoundless);
    EXPECT_EQ(set.descriptorSetDesc.boundlessRangeSize, 0u);
    EXPECT_EQ(set.gTextures, 0u);
    EXPECT_EQ(set.textureCount, 0u);
    // Using 300 and 40 keeps the two numbers apart: the size goes to boundlessRangeSize and
    // textureCount, the upper bound to the count of the range. Swapped arguments would show at
    // once.
    const FramebufferRendererDescriptorTextureSet sized(nullptr, 300, 40);
    EXPECT_EQ(sized.descriptorRanges[0].count, 40u);
    EXPECT_EQ(sized.descriptorSetDesc.boundlessRangeSize, 300u);
    EXPECT_EQ(sized.textureCount, 300u);

    // The capabilities are filled in by hand, so the branch for descriptor indexing is tested even
    // on a device that lacks it.
    rhi::RenderDeviceCapabilities indexing;
    indexing.descriptorIndexing = true;
    EXPECT_EQ(framebufferRendererTextureCount(library(), indexing), 8192u);
}

// With a device the sets exist and the index members are those of the description.
TEST_F(DescriptorSetsTest, SetsAreCreatedWithADevice) {
    const RSPProcessDescriptorSet described(nullptr);
    const RSPProcessDescriptorSet created(device());
    EXPECT_EQ(described.descriptorSet, nullptr);
    ASSERT_NE(created.descriptorSet, nullptr);
    EXPECT_TRUE(created.descriptorSet->isValid());
    // dstCol is the last of the 21 ranges, so a range added or dropped on the path that has a
    // device would show up in its index.
    EXPECT_EQ(created.dstCol, described.dstCol);
    const VideoInterfaceDescriptorSet vi(library().nearestSamplers.borderBorder.get(), device());
    ASSERT_NE(vi.descriptorSet, nullptr);
    EXPECT_TRUE(vi.descriptorSet->isValid());
    // The acceleration structure range follows what the device reports, since a device without ray
    // tracing could not be expected to create a set that contains it.
    const FramebufferRendererDescriptorCommonSet common(library(), device()->getCapabilities().raytracing, device());
    ASSERT_NE(common.descriptorSet, nullptr);
    EXPECT_TRUE(common.descriptorSet->isValid());
}

// Without descriptor indexing the texture set takes the largest count of which two fit beside
// the common and framebuffer sets: one more makes the raster layout too large for the device.
TEST_F(DescriptorSetsTest, TextureCountFitsTwiceBesideTheOtherSetsWithoutDescriptorIndexing) {
    const rhi::RenderDeviceCapabilities &capabilities = device()->getCapabilities();
    // With descriptor indexing the count would be 8192 and the upper bound below would fail for a
    // reason that is hard to see, so this stops first and states the precondition.
    ASSERT_FALSE(capabilities.descriptorIndexing) << "the test device is expected to lack descriptor indexing";
    const uint32_t count = framebufferRendererTextureCount(library(), capabilities);
    ASSERT_GT(count, 0u);
    // A result below the maximum shows that the device's limits decided it. It also means that
    // count + 1 is still a size the class could be asked for.
    ASSERT_LT(count, 8192u);
    const FramebufferRendererDescriptorCommonSet common(library(), capabilities.raytracing, nullptr);
    const FramebufferRendererDescriptorFramebufferSet framebuffer(nullptr);
    // Builds the raster layout for a given texture count. The set is a local whose description
    // points at its own ranges, so the layout has to be created before the lambda returns.
    auto layoutWith = [&](uint32_t textures) {
        const FramebufferRendererDescriptorTextureSet set(nullptr, 0, textures);
        rhi::PipelineLayoutBuilder builder;
        builder.begin();
        builder.addDescriptorSet(common.descriptorSetDesc);
        builder.addDescriptorSet(set.descriptorSetDesc);
        // The same description goes in twice, because the layout holds two texture sets. Raising
        // the count by one therefore adds two descriptors to the layout.
        builder.addDescriptorSet(set.descriptorSetDesc);
        builder.addDescriptorSet(framebuffer.descriptorSetDesc);
        builder.end();
        return builder.create(device());
    };
    EXPECT_TRUE(layoutWith(count)->isValid());
    {
        rhi::test::ValidationMessages expected;
        // The next layout is meant to fail, so what is printed about it is captured and dropped
        // rather than left in the test output.
        testing::internal::CaptureStderr();
        // Together with the valid layout above this proves that count is the largest that fits,
        // and not merely one that fits.
        EXPECT_FALSE(layoutWith(count + 1)->isValid());
        testing::internal::GetCapturedStderr();
    }
    // The set itself is created with that count.
    const FramebufferRendererDescriptorTextureSet set(device(), 0, count);
    ASSERT_NE(set.descriptorSet, nullptr);
    EXPECT_TRUE(set.descriptorSet->isValid());
}

} // namespace
} // namespace DLR::test
