// Textures with mips, layers and views, copies, formatted views, creation failures and build infos.
#include <cstring>
#include <regex>

#include "support/spirv_compiler.h"
#include "support/vulkan_test_device.h"
#include "vulkan/vulkan_command_list.h"

namespace rhi::test {
namespace {

// Runs buffers, textures, views, copies and build infos on a Vulkan device, and checks them by
// reading GPU data back or by casting interface objects to their Vulkan classes. The copy tests
// share one path: patterned bytes go into an upload buffer, the texture moves to COPY_DEST and is
// written, moves to COPY_SOURCE and is copied to a readback buffer, whose bytes are compared.
// Every copy depends on the barrier recorded before it. Buffers are read straight after
// runCommands returns, so the GPU work must be finished by then. Failure tests compare captured
// stderr text or validation messages.
class ResourceTest : public VulkanTest {
protected:
    // The buffer is exactly as large as the input. The caller owns it and must keep it alive until
    // the commands that read it have run.
    std::unique_ptr<RenderBuffer> uploadBuffer(const std::vector<uint8_t> &bytes) {
        auto buffer = device()->createBuffer(RenderBufferDesc::UploadBuffer(bytes.size()));
        void *mapped = buffer->map();
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function that returns one. The test therefore goes on after a failed map, and the
        // null check below keeps memcpy from writing through a null pointer.
        EXPECT_NE(mapped, nullptr);
        if (mapped != nullptr) {
            std::memcpy(mapped, bytes.data(), bytes.size());
            buffer->unmap();
        }
        return buffer;
    }

    // The size must not exceed the buffer's. If mapping fails, the result is still of the full
    // size but holds zeros, and the failure is already recorded.
    std::vector<uint8_t> readBuffer(RenderBuffer *buffer, size_t size) {
        std::vector<uint8_t> bytes(size);
        const void *mapped = buffer->map();
        EXPECT_NE(mapped, nullptr);
        if (mapped != nullptr) {
            std::memcpy(bytes.data(), mapped, size);
            buffer->unmap();
        }
        return bytes;
    }
};

// Byte i is seed + 7 * i modulo 256, so seed 3 gives 3, 10, 17 and so on. Since 7 is odd, a run of
// 256 bytes holds each value once, and data shifted by fewer than 256 bytes does not match.
std::vector<uint8_t> filled(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) {
        // The cast wraps on purpose: with seed 101, i = 23 gives 101 + 161 = 262, stored as 6.
        bytes[i] = uint8_t(seed + i * 7);
    }
    return bytes;
}

TEST_F(ResourceTest, ViewsClampToTheTexture) {
    // Cube views need a cube-compatible image, which Vulkan requires to be square, hence 16 x 16
    // and the CUBE flag. The four mips are 16, 8, 4 and 2 texels wide.
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(16, 16, 4, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::CUBE);
    // Twelve layers make two whole cubes, enough for both a cube array view and a single cube view
    // that starts at layer 6.
    desc.arraySize = 12;
    auto texture = device()->createTexture(desc);
    ASSERT_NE(static_cast<VulkanTexture *>(texture.get())->defaultView, VK_NULL_HANDLE);

    // The mip and layer counts keep their defaults here, so the view is expected to run from its
    // first mip and layer to the end of the texture.
    RenderTextureViewDesc viewDesc = RenderTextureViewDesc::Texture2D(RenderFormat::R8G8B8A8_UNORM);
    viewDesc.mipSlice = 1;
    viewDesc.arrayIndex = 2;
    auto view = texture->createTextureView(viewDesc);
    const VulkanTextureView *vulkanView = static_cast<VulkanTextureView *>(view.get());
    ASSERT_NE(vulkanView->vk, VK_NULL_HANDLE);
    EXPECT_EQ(vulkanView->range.baseMipLevel, 1u);
    // Four mips less the one skipped leaves 3.
    EXPECT_EQ(vulkanView->range.levelCount, 3u);
    EXPECT_EQ(vulkanView->range.baseArrayLayer, 2u);
    // Twelve layers less the two skipped leaves 10. An unclamped count would reach past the image
    // and make the view invalid.
    EXPECT_EQ(vulkanView->range.layerCount, 10u);

    // Explicit counts that fit are kept as given: mip 1 alone, and layers 2 to 4.
    viewDesc.mipLevels = 1;
    viewDesc.arraySize = 3;
    auto narrow = texture->createTextureView(viewDesc);
    EXPECT_EQ(static_cast<VulkanTextureView *>(narrow.get())->range.levelCount, 1u);
    EXPECT_EQ(static_cast<VulkanTextureView *>(narrow.get())->range.layerCount, 3u);

    // Cube views of 12 and 6 layers, with a swizzle.
    RenderTextureViewDesc cubeDesc = RenderTextureViewDesc::TextureCube(RenderFormat::R8G8B8A8_UNORM);
    // The mapping swaps red and blue and forces alpha to one. Nothing samples the view, so what is
    // checked is that Vulkan accepts it.
    cubeDesc.componentMapping = {RenderSwizzle::B, RenderSwizzle::G, RenderSwizzle::R, RenderSwizzle::ONE};
    auto cubeArray = texture->createTextureView(cubeDesc);
    EXPECT_NE(static_cast<VulkanTextureView *>(cubeArray.get())->vk, VK_NULL_HANDLE);
    // The second cube takes layers 6 to 11, so the range ends exactly at the last of the 12
    // layers. The swizzle set above still applies.
    cubeDesc.arraySize = 6;
    cubeDesc.arrayIndex = 6;
    auto cube = texture->createTextureView(cubeDesc);
    EXPECT_EQ(static_cast<VulkanTextureView *>(cube.get())->range.layerCount, 6u);
    EXPECT_NE(static_cast<VulkanTextureView *>(cube.get())->vk, VK_NULL_HANDLE);
}

TEST_F(ResourceTest, DepthTexturesUseTheDepthAspect) {
    // The list pairs two depth-only formats with one that also has stencil, because the view range
    // and the barrier range differ just for the combined one.
    for (RenderFormat format : {RenderFormat::D32_FLOAT, RenderFormat::D16_UNORM, RenderFormat::D32_FLOAT_S8_UINT}) {
        auto texture = device()->createTexture(RenderTextureDesc::DepthTarget(8, 8, format));
        const VulkanTexture *vulkan = static_cast<VulkanTexture *>(texture.get());
        ASSERT_NE(vulkan->defaultView, VK_NULL_HANDLE);
        // The range used for views names depth alone, even for D32_FLOAT_S8_UINT, since a view
        // that shaders sample may name one of the two aspects but not both.
        EXPECT_EQ(vulkan->fullRange.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
        // Barriers on the depth-stencil format name both aspects (the layer checks it).
        runCommands([&](RenderCommandList *list) {
            // Two transitions in one list: the second has to start from DEPTH_WRITE, the layout
            // left by the first. The barrier passes just the new layout, so the old one must come
            // from state kept for the texture.
            list->barriers(RenderBarrierStage::GRAPHICS,
                           RenderTextureBarrier(texture.get(), RenderTextureLayout::DEPTH_WRITE));
            list->barriers(RenderBarrierStage::GRAPHICS,
                           RenderTextureBarrier(texture.get(), RenderTextureLayout::DEPTH_READ));
        });
        // The texture object must hold the last layout and stages recorded, not the first, because
        // later barriers build on them.
        EXPECT_EQ(vulkan->currentLayout, RenderTextureLayout::DEPTH_READ);
        EXPECT_EQ(vulkan->lastBarrierStages, RenderBarrierStage::GRAPHICS);
    }
}

// A 2D array with mips: upload one subresource, copy the whole texture, read the same
// subresource back from the copy.
TEST_F(ResourceTest, WholeTextureCopyCoversEveryMipAndLayer) {
    const RenderFormat format = RenderFormat::R8G8B8A8_UINT;
    // Three mips of 32 x 16, 16 x 8 and 8 x 4 in two layers give six subresources. The two under
    // test, mip 1 of layer 1 and mip 2 of layer 0, would be missed by a copy that handled just the
    // first mip or the first layer.
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(32, 16, 3, format);
    desc.arraySize = 2;
    auto source = device()->createTexture(desc);
    auto copy = device()->createTexture(desc);

    // Mip 1 of layer 1 is 16 x 8; mip 2 of layer 0 is 8 x 4.
    const std::vector<uint8_t> mip1 = filled(16 * 8 * 4, 3);
    // A different seed and size (128 bytes against 512) keep the two subresources from passing for
    // each other.
    const std::vector<uint8_t> mip2 = filled(8 * 4 * 4, 101);
    auto upload1 = uploadBuffer(mip1);
    auto upload2 = uploadBuffer(mip2);
    auto readback1 = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(mip1.size()));
    auto readback2 = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(mip2.size()));

    runCommands([&](RenderCommandList *list) {
        // The barrier names no subresource, so it covers the whole texture. Both uploads below
        // then find their mip and layer in COPY_DEST.
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(source.get(), RenderTextureLayout::COPY_DEST));
        // Subresource takes the mip first and then the layer. The last footprint argument is the
        // buffer's row width in texels, here equal to the region's width, so the rows are tightly
        // packed.
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(source.get(), 1, 1),
                                RenderTextureCopyLocation::PlacedFootprint(upload1.get(), format, 16, 8, 1, 16));
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(source.get(), 2, 0),
                                RenderTextureCopyLocation::PlacedFootprint(upload2.get(), format, 8, 4, 1, 8));
        // One call moves both textures. For the source it also makes the uploads visible to the
        // copy that reads them; for the copy it is the first transition out of the undefined
        // layout.
        const RenderTextureBarrier toCopy[] = {{source.get(), RenderTextureLayout::COPY_SOURCE},
                                               {copy.get(), RenderTextureLayout::COPY_DEST}};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy, 2);
        // The destination comes first. The four subresources that were never uploaded have
        // undefined contents, so they are copied but not compared.
        list->copyTexture(copy.get(), source.get());
        // Without this barrier the readback copies could run before the whole-texture copy has
        // finished writing.
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(copy.get(), RenderTextureLayout::COPY_SOURCE));
        list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback1.get(), format, 16, 8, 1, 16),
                                RenderTextureCopyLocation::Subresource(copy.get(), 1, 1));
        list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback2.get(), format, 8, 4, 1, 8),
                                RenderTextureCopyLocation::Subresource(copy.get(), 2, 0));
    });
    EXPECT_EQ(readBuffer(readback1.get(), mip1.size()), mip1);
    EXPECT_EQ(readBuffer(readback2.get(), mip2.size()), mip2);
}

// Regions: a box of one texture into another at an offset, and a padded buffer row.
TEST_F(ResourceTest, RegionCopiesHonourBoxesOffsetsAndRowWidths) {
    // One byte per texel makes texel indices and byte offsets the same, which keeps the arithmetic
    // below simple.
    const RenderFormat format = RenderFormat::R8_UINT;
    auto source = device()->createTexture(RenderTextureDesc::Texture2D(8, 8, 1, format));
    auto target = device()->createTexture(RenderTextureDesc::Texture2D(8, 8, 1, format));
    std::vector<uint8_t> image(64);
    for (size_t i = 0; i < image.size(); i++) {
        // Each texel holds its own index, y * 8 + x, so a wrong value in the result shows which
        // texel it was taken from.
        image[i] = uint8_t(i);
    }
    // Rows of 8 texels stored 12 apart in the buffer.
    std::vector<uint8_t> padded(12 * 8, 0xEE);
    for (int y = 0; y < 8; y++) {
        // Row y starts at byte 12 * y and is followed by four bytes of 0xEE. Texel (2, 1) is at
        // byte 14 and holds 10; if the row width were taken as 8, it would be read from byte 10,
        // which is 0xEE.
        std::memcpy(&padded[y * 12], &image[y * 8], 8);
    }
    auto upload = uploadBuffer(padded);
    // A new image has undefined contents, so the target is filled with zeros first. Texels outside
    // the copied box can then be compared too.
    auto zeros = uploadBuffer(std::vector<uint8_t>(64, 0));
    auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(64));

    runCommands([&](RenderCommandList *list) {
        const RenderTextureBarrier toDest[] = {{source.get(), RenderTextureLayout::COPY_DEST},
                                               {target.get(), RenderTextureLayout::COPY_DEST}};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, toDest, 2);
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(source.get()),
                                RenderTextureCopyLocation::PlacedFootprint(upload.get(), format, 8, 8, 1, 12));
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(target.get()),
                                RenderTextureCopyLocation::PlacedFootprint(zeros.get(), format, 8, 8, 1, 8));
        // The target is already in COPY_DEST, but it is named again because the box copy
        // overwrites texels the zero fill has just written, and the two writes need an order.
        const RenderTextureBarrier toCopy[] = {{source.get(), RenderTextureLayout::COPY_SOURCE},
                                               {target.get(), RenderTextureLayout::COPY_DEST}};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy, 2);
        // The first three numbers are the start and the last three the end, which is exclusive: 5
        // - 2 = 3 wide, 4 - 1 = 3 high and 1 - 0 = 1 deep.
        const RenderBox box = {2, 1, 0, 5, 4, 1};  // 3 x 3 texels from (2, 1)
        // The box lands at (4, 5) and covers columns 4 to 6 and rows 5 to 7, so it ends on the
        // target's last row. The start differs from the box's origin in both axes, which tells the
        // two offsets apart.
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(target.get()),
                                RenderTextureCopyLocation::Subresource(source.get()), 4, 5, 0, &box);
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(target.get(), RenderTextureLayout::COPY_SOURCE));
        list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, 8, 8, 1, 8),
                                RenderTextureCopyLocation::Subresource(target.get()));
    });

    std::vector<uint8_t> expected(64, 0);
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 3; x++) {
            // The first texel is expected[5 * 8 + 4] = expected[44], taken from image[1 * 8 + 2] =
            // image[10], so it is 10. The last is expected[62], taken from image[28].
            expected[(5 + y) * 8 + 4 + x] = image[(1 + y) * 8 + 2 + x];
        }
    }
    EXPECT_EQ(readBuffer(readback.get(), 64), expected);
}

// A row width that is not a whole number of 4x4 blocks is rounded up for block formats.
TEST_F(ResourceTest, BlockFormatRowWidthsRoundUpToWholeBlocks) {
    const RenderFormat format = RenderFormat::BC1_UNORM;
    // BC1 stores each 4 x 4 block in 8 bytes, so this texture is 2 x 2 blocks, or 32 bytes.
    auto texture = device()->createTexture(RenderTextureDesc::Texture2D(8, 8, 1, format));
    // A 4x4 region given with a row width of 6 texels: rows of 8 texels, two blocks each.
    const std::vector<uint8_t> blocks = filled(2 * 8, 9);
    // The upload holds one buffer row of two blocks, 16 bytes. The first block is the region's
    // data and the second is the rest of the row, which the copy skips.
    auto upload = uploadBuffer(blocks);
    auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(4 * 8));
    runCommands([&](RenderCommandList *list) {
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(texture.get(), RenderTextureLayout::COPY_DEST));
        // Vulkan requires the row length of a buffer copy to be a multiple of the block width, so
        // passing on 6 unrounded would be an invalid copy. It has to become 8.
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                RenderTextureCopyLocation::PlacedFootprint(upload.get(), format, 4, 4, 1, 6));
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(texture.get(), RenderTextureLayout::COPY_SOURCE));
        list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, 8, 8, 1, 8),
                                RenderTextureCopyLocation::Subresource(texture.get()));
    });
    const std::vector<uint8_t> result = readBuffer(readback.get(), 4 * 8);
    // Just the first 8 bytes are compared, because the other three blocks of the texture were
    // never written and their contents are undefined.
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.begin() + 8, result.begin()));
}

TEST_F(ResourceTest, OneAndThreeDimensionalTexturesRoundTrip) {
    struct Case {
        RenderTextureDesc desc;
        // The byte count is worked out by hand from the description: 64 texels of 2 bytes are 128,
        // and 8 x 4 x 4 texels of 2 bytes are 256. It sizes both buffers and must match the
        // format.
        size_t bytes;
    };
    const Case cases[] = {
        {RenderTextureDesc::Texture1D(64, 1, RenderFormat::R16_UINT), 64 * 2},
        {RenderTextureDesc::Texture3D(8, 4, 4, 1, RenderFormat::R8G8_UNORM), 8 * 4 * 4 * 2},
    };
    for (const Case &c : cases) {
        auto texture = device()->createTexture(c.desc);
        const std::vector<uint8_t> data = filled(c.bytes, 77);
        auto upload = uploadBuffer(data);
        auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(c.bytes));
        const RenderTextureDesc &d = c.desc;
        runCommands([&](RenderCommandList *list) {
            list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(texture.get(), RenderTextureLayout::COPY_DEST));
            // Height and depth come from the description, so one path serves both dimensions. With
            // the row width equal to the texture width, rows and slices follow each other without
            // gaps, as the plain byte pattern needs.
            list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                    RenderTextureCopyLocation::PlacedFootprint(upload.get(), d.format, d.width, d.height,
                                                                               d.depth, d.width));
            list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(texture.get(), RenderTextureLayout::COPY_SOURCE));
            list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), d.format, d.width,
                                                                               d.height, d.depth, d.width),
                                    RenderTextureCopyLocation::Subresource(texture.get()));
        });
        // The dimension is printed because both cases share this line, and a failure would not
        // otherwise tell which texture it was.
        EXPECT_EQ(readBuffer(readback.get(), c.bytes), data) << "dimension " << uint32_t(d.dimension);
    }
}

TEST_F(ResourceTest, FormattedViewsAndDeviceAddresses) {
    auto buffer = device()->createBuffer(
        RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::FORMATTED | RenderBufferFlag::STORAGE | RenderBufferFlag::CONSTANT));
    // The FORMATTED flag above is what gives the buffer its texel buffer usage; Vulkan does not
    // allow a formatted view of a buffer created without it.
    auto view = buffer->createBufferFormattedView(RenderFormat::R32_UINT);
    EXPECT_NE(static_cast<VulkanBufferFormattedView *>(view.get())->vk, VK_NULL_HANDLE);
    // Device addresses exist just where the device supports them, so the check is skipped
    // elsewhere. The CONSTANT flag asks for address usage on both buffers.
    if (device()->getCapabilities().bufferDeviceAddress) {
        auto other = device()->createBuffer(RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::CONSTANT));
        EXPECT_NE(buffer->getDeviceAddress(), 0u);
        // Both buffers are alive at this point, so their memory cannot be shared and the addresses
        // must differ.
        EXPECT_NE(buffer->getDeviceAddress(), other->getDeviceAddress());
    }
}

// Debug names reach the validation layer's messages about the named objects: three
// deliberate errors, one on a buffer, one on a texture and one on a pipeline.
TEST_F(ResourceTest, DebugNamesReachTheValidationMessages) {
    // Names travel through the debug utils extension. Without it no message could contain them, so
    // the test stops here.
    ASSERT_TRUE(vulkanInterface()->debugUtilsEnabled);
    auto buffer = device()->createBuffer(RenderBufferDesc::DefaultBuffer(256));
    auto texture = device()->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
    auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(64));
    std::string errors;
    const std::vector<uint32_t> words = compileGlsl(ShaderStage::COMPUTE, R"(
#version 450
layout(local_size_x = 1) in;
layout(set = 0, binding = 0) buffer Data { uint value; } data;
void main() { data.value = 1; }
)", &errors);
    ASSERT_FALSE(words.empty()) << errors;
    // The size is passed in bytes, and each SPIR-V word is four bytes.
    auto shader = device()->createShader(words.data(), words.size() * 4, "main", RenderShaderFormat::SPIRV);
    // The description below stores a pointer to this range, so the range has to outlive its use.
    const RenderDescriptorRange range = {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    auto layout = layoutFor(setDesc);
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = shader.get();
    auto pipeline = device()->createComputePipeline(pipelineDesc);
    // This range has the same count and slot as the first but another descriptor type. That alone
    // makes the two pipeline layouts incompatible for set 0.
    const RenderDescriptorRange otherRange = {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc otherSetDesc;
    otherSetDesc.descriptorRanges = &otherRange;
    otherSetDesc.descriptorRangesCount = 1;
    auto otherLayout = layoutFor(otherSetDesc);
    auto otherSet = device()->createDescriptorSet(otherSetDesc);
    auto constants = device()->createBuffer(RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::CONSTANT));
    // The set gets a real buffer, so the dispatch below is wrong because of the layout and not
    // because of an empty descriptor.
    otherSet->setBuffer(0, constants.get());

    // The names are set before anything is recorded, because a message can show just the names
    // known when it is produced.
    buffer->setName("rhi test buffer");
    texture->setName("rhi test texture");
    pipeline->setName("rhi test pipeline");
    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    // The test makes its own list and never submits it. The errors are found while recording, so
    // the invalid commands do not reach the GPU.
    auto list = queue->createCommandList();
    std::vector<std::string> messages;
    {
        // The capture lasts for this block, so the messages are copied out before it ends.
        // Everything that should be caught has to be recorded inside.
        ValidationMessages capture;
        list->begin();
        // A fill that starts past the end of the buffer.
        vkCmdFillBuffer(static_cast<VulkanCommandList *>(list.get())->vk, static_cast<VulkanBuffer *>(buffer.get())->vk,
                        512, 4, 0);
        // A copy out of a texture that never left its undefined layout.
        list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM,
                                                                           4, 4, 1, 4),
                                RenderTextureCopyLocation::Subresource(texture.get()));
        // A dispatch whose pipeline reads a set bound through a layout it is not compatible with.
        list->setPipeline(pipeline.get());
        // The set is bound through the other layout after the pipeline, and the binding itself is
        // valid. The mismatch comes up at the dispatch, where the pipeline needs set 0.
        list->setComputePipelineLayout(otherLayout.get());
        list->setComputeDescriptorSet(otherSet.get(), 0);
        list->dispatch(1, 1, 1);
        list->end();
        messages = capture.messages();
    }
    // The messages are joined so that a name may appear in any of them, whatever their order or
    // number. A failure prints the whole text.
    std::string all;
    for (const std::string &message : messages) {
        all += message + "\n";
    }
    for (const char *name : {"rhi test buffer", "rhi test texture", "rhi test pipeline"}) {
        EXPECT_NE(all.find(name), std::string::npos) << name << " in:\n" << all;
    }
}

TEST_F(ResourceTest, FailuresPrintTheCallAndLeaveNullHandles) {
    struct Case {
        const char *expected;
        std::function<bool()> create;  // true when the object reports itself invalid
    };
    // The first case stores its failed buffer here and the second maps that same buffer, so the
    // order of the cases matters.
    std::vector<std::unique_ptr<RenderBuffer>> keepBuffers;
    // Twice the device's own memory plus 1 GiB: a device with 8 GiB is asked for 17 GiB.
    const uint64_t tooLarge = vulkanDevice()->description.dedicatedVideoMemory * 2 + (1ull << 30);
    // The codes are negative results printed as unsigned 32-bit hex: 0xFFFFFFFE is -2, 0xFFFFFFFB
    // is -5 and 0xFFFFFFFD is -3.
    const Case cases[] = {
        {"vmaCreateBuffer failed with error code 0xFFFFFFFE.\n",
         [&] {
             auto buffer = device()->createBuffer(RenderBufferDesc::DefaultBuffer(tooLarge));
             // The wrapper object still exists after a failed creation. It has to report itself
             // invalid and hold a null handle.
             const bool isNull = !buffer->isValid() && (static_cast<VulkanBuffer *>(buffer.get())->vk == VK_NULL_HANDLE);
             keepBuffers.push_back(std::move(buffer));
             return isNull;
         }},
        {"vmaMapMemory failed with error code 0xFFFFFFFB.\n",
         [&] { return keepBuffers.back()->map() == nullptr; }},
        {"vmaCreateBuffer failed with error code 0xFFFFFFFD.\n",
         [&] {
             // Vulkan does not allow a buffer of size zero, so an empty request must end as a
             // reported failure and not as a usable buffer.
             auto buffer = device()->createBuffer(RenderBufferDesc::UploadBuffer(0));
             return !buffer->isValid();
         }},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        const bool isNull = c.create();
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(isNull) << c.expected;
        // The whole captured text is compared, so a second message or a missing line break fails
        // as well. The capture spans just the create call.
        EXPECT_EQ(output, c.expected);
    }

    // This failure can be provoked just on a device without ray tracing, so other devices skip the
    // block.
    if (!device()->getCapabilities().raytracing) {
        auto buffer = device()->createBuffer(RenderBufferDesc::DefaultBuffer(1024));
        RenderAccelerationStructureDesc desc;
        desc.type = RenderAccelerationStructureType::BOTTOM_LEVEL;
        desc.buffer = buffer->at(0);
        desc.size = 1024;
        testing::internal::CaptureStderr();
        auto structure = device()->createAccelerationStructure(desc);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "vkCreateAccelerationStructureKHR failed with error code 0xFFFFFFF9.\n");
        EXPECT_FALSE(structure->isValid());
    }
}

TEST_F(ResourceTest, BuildInfosCountPrimitivesAndEncodeInstances) {
    RenderBottomLevelASMesh meshes[2];
    auto indices = device()->createBuffer(RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT));
    meshes[0].indexBuffer = indices->at(0);
    meshes[0].indexFormat = RenderFormat::R16_UINT;
    // Ten indices give 10 / 3 = 3 whole triangles, and the one left over is dropped.
    meshes[0].indexCount = 10;
    meshes[0].vertexCount = 8;
    meshes[0].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[0].vertexStride = 12;
    meshes[0].isOpaque = true;
    meshes[1].indexFormat = RenderFormat::R32_UINT;  // ignored without an index buffer
    // Without indices the vertices are counted instead: 5 / 3 = 1 triangle.
    meshes[1].vertexCount = 5;
    meshes[1].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[1].vertexStride = 16;

    RenderBottomLevelASBuildInfo bottom;
    device()->setBottomLevelASBuildInfo(bottom, meshes, 2, true, false);
    EXPECT_EQ(bottom.meshCount, 2u);
    // The total is 3 + 1 = 4, and the per-mesh counts keep the order of the meshes.
    EXPECT_EQ(bottom.primitiveCount, 4u);
    EXPECT_EQ(bottom.primitiveCounts, (std::vector<uint32_t>{3, 1}));
    ASSERT_EQ(bottom.buildData.size(), 2 * sizeof(VkAccelerationStructureGeometryKHR));
    VkAccelerationStructureGeometryKHR geometry[2];
    // The build data is a plain byte vector holding Vulkan geometry structures one after the
    // other. Copying them out avoids reading the bytes through a pointer of another type.
    std::memcpy(geometry, bottom.buildData.data(), sizeof(geometry));
    EXPECT_EQ(geometry[0].geometry.triangles.indexType, VK_INDEX_TYPE_UINT16);
    EXPECT_EQ(geometry[0].flags, VkGeometryFlagsKHR(VK_GEOMETRY_OPAQUE_BIT_KHR | VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR));
    // Vulkan wants the highest vertex index and not the count, so 8 vertices give 7.
    EXPECT_EQ(geometry[0].geometry.triangles.maxVertex, 7u);
    EXPECT_EQ(geometry[1].geometry.triangles.indexType, VK_INDEX_TYPE_NONE_KHR);
    // Without isOpaque set, the opaque bit is missing, while the no-duplicate bit is present on
    // both geometries.
    EXPECT_EQ(geometry[1].flags, VkGeometryFlagsKHR(VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR));
    EXPECT_EQ(geometry[1].geometry.triangles.vertexStride, 16u);
    // Both sizes must come out as multiples of 256, the alignment Vulkan asks of an acceleration
    // structure's offset in its buffer.
    EXPECT_EQ(bottom.scratchSize % 256, 0u);
    EXPECT_EQ(bottom.accelerationStructureSize % 256, 0u);

    RenderTopLevelASInstance instance;
    instance.instanceID = 5;
    instance.instanceMask = 0xFF;
    // This value needs 25 bits, but the instance record has room for 24. The low 24 bits,
    // 0x234567, are what should remain.
    instance.instanceContributionToHitGroupIndex = 0x1234567;
    instance.cullDisable = true;
    instance.transform[0][0] = instance.transform[1][1] = instance.transform[2][2] = 1.0f;
    // The transform has three rows of four floats, so [2][3] is the z translation. A value off the
    // diagonal would expose a transposed copy.
    instance.transform[2][3] = 7.5f;
    RenderTopLevelASBuildInfo top;
    device()->setTopLevelASBuildInfo(top, &instance, 1, false, true);
    // One Vulkan instance record is 64 bytes: 48 of transform, two packed 32-bit words and an
    // 8-byte structure reference.
    ASSERT_EQ(top.instancesBufferData.size(), 64u);
    EXPECT_EQ(top.instanceCount, 1u);
    EXPECT_TRUE(top.preferFastTrace);
    const uint8_t *record = top.instancesBufferData.data();
    EXPECT_EQ(std::memcmp(record, instance.transform, 48), 0);
    // The 24-bit instance ID 5 comes first, low byte first, and the mask 0xFF fills the top byte
    // of the same word.
    const uint8_t customIndexAndMask[] = {0x05, 0x00, 0x00, 0xFF};
    EXPECT_EQ(std::memcmp(record + 48, customIndexAndMask, 4), 0);
    const uint8_t offsetAndFlags[] = {0x67, 0x45, 0x23, 0x01};  // low 24 bits, then the cull-disable flag
    EXPECT_EQ(std::memcmp(record + 52, offsetAndFlags, 4), 0);
}

} // namespace
} // namespace rhi::test
