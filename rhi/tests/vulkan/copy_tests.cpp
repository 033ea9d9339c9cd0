// Uploads through mapped buffers, copies between buffers and textures and reads back.
#include <cstring>
#include <numeric>
#include <random>

#include "support/vulkan_test_device.h"

namespace rhi::test {
namespace {

// Seeded pseudo-random bytes go out to the device and are compared when they come back, so a lost
// or misplaced copy shows as a difference. Both tests take the same path: patternBytes makes the
// data, a mapped upload buffer receives it, one runCommands call records the copies through an
// intermediate buffer or texture into a readback buffer, and the mapped readback is compared.
// Barriers within the recording turn the intermediate resource from copy destination into copy
// source. Mapping the readback straight afterwards relies on runCommands returning only when the
// device has finished.
std::vector<uint8_t> patternBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (uint8_t &b : bytes) {
        // Keeps the low 8 bits of each 32-bit output. The C++ standard fixes the sequence of
        // std::mt19937, so a seed gives the same bytes on every run and a failure repeats.
        b = uint8_t(random());
    }
    return bytes;
}

class CopyTest : public VulkanTest {};

TEST_F(CopyTest, BufferRegionsAndWholeBuffersRoundTrip) {
    constexpr uint64_t size = 4096;
    const std::vector<uint8_t> data = patternBytes(size, 1);
    auto upload = device()->createBuffer(RenderBufferDesc::UploadBuffer(size));
    auto middle = device()->createBuffer(RenderBufferDesc::DefaultBuffer(size));
    auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(size));
    void *mapped = upload->map();
    ASSERT_NE(mapped, nullptr);
    std::memcpy(mapped, data.data(), size);
    upload->unmap();

    runCommands([&](RenderCommandList *list) {
        list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(middle.get(), RenderBarrierAccess::WRITE));
        list->copyBuffer(middle.get(), upload.get());
        // The copies below read what the copy above wrote; without this barrier they could run
        // before that write is visible.
        list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(middle.get(), RenderBarrierAccess::READ));
        // Swap the two halves on the way back.
        list->copyBufferRegion(readback->at(0), middle->at(size / 2), size / 2);
        // With size 4096, bytes 2048 to 4095 land at 0 and bytes 0 to 2047 at 2048. The halves
        // differ, so a copy that ignored either offset fails the comparisons below.
        list->copyBufferRegion(readback->at(size / 2), middle->at(0), size / 2);
    });

    const uint8_t *result = static_cast<const uint8_t *>(readback->map());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::memcmp(result, data.data() + size / 2, size / 2), 0);
    EXPECT_EQ(std::memcmp(result + size / 2, data.data(), size / 2), 0);
    readback->unmap();
}

struct FormatCase {
    RenderFormat format;
    RenderTextureFlags flags;
    const char *name;
};

// One format of each class: 8 to 128 bits per pixel, packed, depth and block-compressed.
const FormatCase FormatCases[] = {
    {RenderFormat::R8_UNORM, RenderTextureFlag::NONE, "R8_UNORM"},
    {RenderFormat::R8G8_UINT, RenderTextureFlag::NONE, "R8G8_UINT"},
    {RenderFormat::R16_FLOAT, RenderTextureFlag::NONE, "R16_FLOAT"},
    {RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET, "R8G8B8A8_UNORM"},
    {RenderFormat::B8G8R8A8_UNORM, RenderTextureFlag::NONE, "B8G8R8A8_UNORM"},
    {RenderFormat::R32_UINT, RenderTextureFlag::STORAGE, "R32_UINT"},
    {RenderFormat::R16G16B16A16_UNORM, RenderTextureFlag::RENDER_TARGET, "R16G16B16A16_UNORM"},
    {RenderFormat::R32G32_SINT, RenderTextureFlag::NONE, "R32G32_SINT"},
    {RenderFormat::R32G32B32A32_UINT, RenderTextureFlag::NONE, "R32G32B32A32_UINT"},
    {RenderFormat::D16_UNORM, RenderTextureFlag::DEPTH_TARGET, "D16_UNORM"},
    {RenderFormat::BC1_UNORM, RenderTextureFlag::NONE, "BC1_UNORM"},
    {RenderFormat::BC7_UNORM_SRGB, RenderTextureFlag::NONE, "BC7_UNORM_SRGB"},
};

class TextureFormatCopyTest : public CopyTest, public ::testing::WithParamInterface<FormatCase> {};

// Upload -> texture -> readback through a whole 2D texture, rows tightly packed.
TEST_P(TextureFormatCopyTest, UploadedTexelsReadBackExactly) {
    const FormatCase &param = GetParam();
    VkFormatProperties properties = {};
    vkGetPhysicalDeviceFormatProperties(vulkanDevice()->physicalDevice, toVk(param.format), &properties);
    const VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT |
                                        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    // Compared with the whole mask, since a test for nonzero would pass with just one of the three
    // bits.
    if ((properties.optimalTilingFeatures & needed) != needed) {
        GTEST_SKIP() << param.name << " is not supported for sampled images by this device";
    }

    const uint32_t width = 20, height = 12;  // multiples of 4 for the block formats
    const bool blocks = RenderFormatIsBlockCompressed(param.format);
    // Sizes count units: a texel, or a 4x4 block when compressed. R8G8B8A8 takes 20 * 12 * 4 = 960
    // bytes; BC1, at 8 bytes a block, takes 5 * 3 * 8 = 120.
    const uint32_t rowUnits = blocks ? (width / 4) : width;
    const uint32_t rows = blocks ? (height / 4) : height;
    const uint64_t size = uint64_t(rowUnits) * rows * RenderFormatSize(param.format);
    // The format's value is the seed, so formats differ in their bytes.
    std::vector<uint8_t> data = patternBytes(size, uint32_t(param.format));
    if (param.format == RenderFormat::D16_UNORM) {
        // Any 16-bit value is a valid depth.
    }

    auto upload = device()->createBuffer(RenderBufferDesc::UploadBuffer(size));
    auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(size));
    auto texture = device()->createTexture(RenderTextureDesc::Texture2D(width, height, 1, param.format, param.flags));
    ASSERT_NE(static_cast<VulkanTexture *>(texture.get())->vk, VK_NULL_HANDLE);
    std::memcpy(upload->map(), data.data(), size);
    upload->unmap();

    runCommands([&](RenderCommandList *list) {
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(texture.get(), RenderTextureLayout::COPY_DEST));
        // The last width is the row length in texels for block formats too: 20 for BC1, although a
        // row holds 5 blocks.
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                RenderTextureCopyLocation::PlacedFootprint(upload.get(), param.format, width, height, 1,
                                                                           width));
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(texture.get(), RenderTextureLayout::COPY_SOURCE));
        list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), param.format, width, height,
                                                                           1, width),
                                RenderTextureCopyLocation::Subresource(texture.get()));
    });

    const uint8_t *result = static_cast<const uint8_t *>(readback->map());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::memcmp(result, data.data(), size), 0) << param.name;
    readback->unmap();
    // The layout tracked on the texture has to follow the last barrier recorded.
    EXPECT_EQ(static_cast<VulkanTexture *>(texture.get())->currentLayout, RenderTextureLayout::COPY_SOURCE);
}

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores,
// which the names in the table are.
INSTANTIATE_TEST_SUITE_P(Formats, TextureFormatCopyTest, ::testing::ValuesIn(FormatCases),
                         [](const ::testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace rhi::test
