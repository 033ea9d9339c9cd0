// Format, usage, view, stage and memory-type translations, and the device and queue
// choice rules, checked without a device.
#define VULKAN_HPP_DISPATCH_LOADER_DYNAMIC 1
#include "vulkan/vulkan_common.h"

#include <vulkan/vulkan_format_traits.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_memory_allocator.h"

namespace rhi::test {
namespace {

// Checks the backend's translation tables and selection rules as plain functions, with made-up
// inputs and no device. The format test indexes this table by enum value, so its order must follow
// the enum. It takes component letters, bit widths and the numeric type from each name and
// compares them with the Vulkan headers' own format traits. The other tests run through tables of
// cases or build zeroed Vulkan property structures with small helpers, then compare the chosen
// flags or index exactly. The tests share no mutable state and can run in any order.
const char *const FormatNames[RenderFormatCount] = {
    "UNKNOWN", "R32G32B32A32_TYPELESS", "R32G32B32A32_FLOAT", "R32G32B32A32_UINT", "R32G32B32A32_SINT",
    "R32G32B32_TYPELESS", "R32G32B32_FLOAT", "R32G32B32_UINT", "R32G32B32_SINT", "R16G16B16A16_TYPELESS",
    "R16G16B16A16_FLOAT", "R16G16B16A16_UNORM", "R16G16B16A16_UINT", "R16G16B16A16_SNORM", "R16G16B16A16_SINT",
    "R32G32_TYPELESS", "R32G32_FLOAT", "R32G32_UINT", "R32G32_SINT", "R8G8B8A8_TYPELESS", "R8G8B8A8_UNORM",
    "R8G8B8A8_UINT", "R8G8B8A8_SNORM", "R8G8B8A8_SINT", "B8G8R8A8_UNORM", "R16G16_TYPELESS", "R16G16_FLOAT",
    "R16G16_UNORM", "R16G16_UINT", "R16G16_SNORM", "R16G16_SINT", "R32_TYPELESS", "D32_FLOAT", "D32_FLOAT_S8_UINT",
    "R32_FLOAT", "R32_UINT", "R32_SINT", "R8G8_TYPELESS", "R8G8_UNORM", "R8G8_UINT", "R8G8_SNORM", "R8G8_SINT",
    "R16_TYPELESS", "R16_FLOAT", "D16_UNORM", "R16_UNORM", "R16_UINT", "R16_SNORM", "R16_SINT", "R8_TYPELESS",
    "R8_UNORM", "R8_UINT", "R8_SNORM", "R8_SINT", "BC1_TYPELESS", "BC1_UNORM", "BC1_UNORM_SRGB", "BC2_TYPELESS",
    "BC2_UNORM", "BC2_UNORM_SRGB", "BC3_TYPELESS", "BC3_UNORM", "BC3_UNORM_SRGB", "BC4_TYPELESS", "BC4_UNORM",
    "BC4_SNORM", "BC5_TYPELESS", "BC5_UNORM", "BC5_SNORM", "BC6H_TYPELESS", "BC6H_UF16", "BC6H_SF16", "BC7_TYPELESS",
    "BC7_UNORM", "BC7_UNORM_SRGB",
};

// The numeric format Vulkan reports for the suffix of an interface format name; typeless
// formats take the float or UNORM format of their layout.
std::string expectedNumericFormat(const std::string &name, bool blockCompressed) {
    if (name.find("SRGB") != std::string::npos) {
        return "SRGB";
    }
    if (name.find("SF16") != std::string::npos) {
        return "SFLOAT";
    }
    // BC6H_TYPELESS has to be caught here, because the typeless branch below would give UNORM for
    // every block format.
    if ((name.find("UF16") != std::string::npos) || (name == "BC6H_TYPELESS")) {
        return "UFLOAT";
    }
    // The text after the last underscore is the numeric type: R32G32_UINT gives UINT.
    const std::string suffix = name.substr(name.rfind('_') + 1);
    if (suffix == "TYPELESS") {
        // Names starting with R8 cover the one, two and four channel 8-bit layouts. The remaining
        // typeless layouts, with 16 or 32 bits per channel, fall through to SFLOAT.
        if (blockCompressed || (name.find("R8") == 0)) {
            return "UNORM";
        }
        return "SFLOAT";
    }
    if (suffix == "FLOAT") {
        return "SFLOAT";
    }
    // UNORM, SNORM, UINT and SINT are spelled the same by Vulkan and need no mapping.
    return suffix;
}

TEST(FormatTranslation, EveryFormatMatchesTheVulkanFormatOfTheSameLayout) {
    // Starts at 1 because value 0 is UNKNOWN, which has no Vulkan format.
    for (uint32_t value = 1; value < RenderFormatCount; value++) {
        const RenderFormat format = RenderFormat(value);
        const std::string name = FormatNames[value];
        SCOPED_TRACE(name);
        const vk::Format vkFormat = vk::Format(toVk(format));
        // An undefined format would make the trait lookups below meaningless, so this is an
        // ASSERT. It ends the whole loop, not just this format.
        ASSERT_NE(toVk(format), VK_FORMAT_UNDEFINED);

        EXPECT_EQ(RenderFormatIsBlockCompressed(format), vk::isCompressed(vkFormat));
        if (format == RenderFormat::D32_FLOAT_S8_UINT) {
            // Sized as the D3D12 resource: 32-bit depth, 8-bit stencil and 24 unused bits.
            EXPECT_EQ(RenderFormatSize(format), 8u);
        }
        else {
            // The size is in bytes per texel, or per 4 x 4 block for compressed formats.
            EXPECT_EQ(RenderFormatSize(format), vk::blockSize(vkFormat));
        }
        if (vk::isCompressed(vkFormat)) {
            EXPECT_EQ(vk::blockExtent(vkFormat)[0], 4);
            EXPECT_EQ(vk::blockExtent(vkFormat)[1], 4);
        }

        // Components in name order, with their widths (B8G8R8A8 keeps blue first).
        if (!vk::isCompressed(vkFormat)) {
            // The part before the first underscore describes the channels: R16G16_FLOAT gives
            // R16G16.
            const std::string layout = name.substr(0, name.find('_'));
            size_t position = 0;
            uint8_t component = 0;
            // Each pass reads one letter and the digits after it. For R16G16 the first pass takes
            // R, stops at index 3 and gets 16 bits; the second takes G and 16, which leaves
            // component at 2.
            while (position < layout.size()) {
                const char letter = layout[position++];
                size_t digits = position;
                while ((digits < layout.size()) && std::isdigit(static_cast<unsigned char>(layout[digits]))) {
                    digits++;
                }
                const int bits = std::stoi(layout.substr(position, digits - position));
                position = digits;
                // Stops before the trait lookups are asked for a component the format does not
                // have.
                ASSERT_LT(component, vk::componentCount(vkFormat));
                EXPECT_EQ(vk::componentName(vkFormat, component), std::string(1, letter));
                EXPECT_EQ(vk::componentBits(vkFormat, component), bits);
                component++;
            }
            if (format == RenderFormat::D32_FLOAT_S8_UINT) {
                component++;  // the stencil of the suffix
            }
            // Catches the opposite case, where Vulkan has more components than the name lists.
            EXPECT_EQ(component, vk::componentCount(vkFormat));
        }
        if ((format == RenderFormat::BC4_SNORM) || (format == RenderFormat::BC5_SNORM)) {
            // The format tables of these Vulkan headers call both SRGB.
            EXPECT_EQ(toVk(format), (format == RenderFormat::BC4_SNORM) ? VK_FORMAT_BC4_SNORM_BLOCK
                                                                         : VK_FORMAT_BC5_SNORM_BLOCK);
        }
        else if (format != RenderFormat::D32_FLOAT_S8_UINT) {
            // Component 0 is enough, as the formats that get here have the same numeric type in
            // every channel. The depth-stencil format, which mixes two, is left out.
            EXPECT_EQ(vk::componentNumericFormat(vkFormat, 0),
                      expectedNumericFormat(name, RenderFormatIsBlockCompressed(format)));
        }
    }
}

TEST(FormatTranslation, ValuesOutsideTheTable) {
    // The name table holds 75 names, 0 to 74, so 75 is the first value past it. The largest 32-bit
    // value checks that the lookup does not wrap or index out of range.
    for (uint32_t value : {0u, 75u, 76u, 1000u, 0xFFFFFFFFu}) {
        // The fallback size is 1 and not 0, and callers may rely on that.
        EXPECT_EQ(RenderFormatSize(RenderFormat(value)), 1u) << value;
        EXPECT_EQ(toVk(RenderFormat(value)), VK_FORMAT_UNDEFINED) << value;
    }
    EXPECT_EQ(toVk(RenderTextureLayout(11)), VK_IMAGE_LAYOUT_UNDEFINED);
    // Vulkan has no layouts just for resolves; its resolve commands work on images in the transfer
    // layouts.
    EXPECT_EQ(toVk(RenderTextureLayout::RESOLVE_SOURCE), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(toVk(RenderTextureLayout::RESOLVE_DEST), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(toVk(RenderSwizzle(7)), VK_COMPONENT_SWIZZLE_IDENTITY);
    EXPECT_EQ(toVk(RenderSwizzle::A), VK_COMPONENT_SWIZZLE_A);
}

TEST(BufferUsage, FlagsAndHeapTypes) {
    // Default and GPU upload heaps are expected to allow copies both ways, upload heaps just as a
    // source and readback heaps just as a destination.
    constexpr VkBufferUsageFlags Transfer = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    constexpr VkBufferUsageFlags Address = VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    struct Case {
        RenderBufferDesc desc;
        bool bufferDeviceAddress;
        VkBufferUsageFlags usage;
    };
    // The cases with a device address show that CONSTANT and ACCELERATION_STRUCTURE_SCRATCH ask
    // for address usage, while VERTEX, INDEX, STORAGE and FORMATTED do not. CONSTANT appears twice
    // to show that the bit goes away when the device lacks the feature. In the last case neither
    // the unknown heap nor UNORDERED_ACCESS adds a bit, so the usage is 0.
    const Case cases[] = {
        {RenderBufferDesc::DefaultBuffer(64, RenderBufferFlag::VERTEX), true,
         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | Transfer},
        {RenderBufferDesc::UploadBuffer(64, RenderBufferFlag::CONSTANT), true,
         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | Address},
        {RenderBufferDesc::UploadBuffer(64, RenderBufferFlag::CONSTANT), false,
         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT},
        {RenderBufferDesc::ReadbackBuffer(64, RenderBufferFlag::INDEX), true,
         VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT},
        {RenderBufferDesc::DefaultBuffer(64, RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED), true,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
             VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | Transfer},
        {RenderBufferDesc::GPUUploadBuffer(64, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH), true,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | Address | Transfer},
        {RenderBufferDesc{64, RenderHeapType::UNKNOWN, RenderBufferFlag::UNORDERED_ACCESS, false}, true, 0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        // The masks are compared whole, so an extra usage bit fails just like a missing one.
        EXPECT_EQ(vulkanBufferUsage(cases[i].desc, cases[i].bufferDeviceAddress), cases[i].usage) << "case " << i;
    }
}

TEST(TextureViews, ViewTypesByDimensionAndLayers) {
    // Six layers are one cube; more than six make a cube array.
    EXPECT_EQ(vulkanViewType(RenderTextureViewDimension::TEXTURE_CUBE, 6), VK_IMAGE_VIEW_TYPE_CUBE);
    EXPECT_EQ(vulkanViewType(RenderTextureViewDimension::TEXTURE_CUBE, 12), VK_IMAGE_VIEW_TYPE_CUBE_ARRAY);
    EXPECT_EQ(vulkanViewType(RenderTextureViewDimension::TEXTURE_2D, 1), VK_IMAGE_VIEW_TYPE_2D);
    EXPECT_EQ(vulkanViewType(RenderTextureViewDimension::TEXTURE_2D, 2), VK_IMAGE_VIEW_TYPE_2D_ARRAY);
    EXPECT_EQ(vulkanViewType(RenderTextureViewDimension::TEXTURE_1D, 3), VK_IMAGE_VIEW_TYPE_1D_ARRAY);
    EXPECT_EQ(vulkanViewType(RenderTextureViewDimension::TEXTURE_3D, 1), VK_IMAGE_VIEW_TYPE_3D);
    // An unknown dimension gives the MAX_ENUM value, which is not a real view type.
    EXPECT_EQ(vulkanViewType(RenderTextureViewDimension::UNKNOWN, 1), VK_IMAGE_VIEW_TYPE_MAX_ENUM);
    // The default view follows the texture's dimension, so six layers give a 2D array here and not
    // a cube.
    EXPECT_EQ(vulkanDefaultViewType(RenderTextureDimension::TEXTURE_2D, 6), VK_IMAGE_VIEW_TYPE_2D_ARRAY);

    RenderTextureDesc depthStencil = RenderTextureDesc::DepthTarget(4, 4, RenderFormat::D32_FLOAT_S8_UINT);
    // Views of a depth-stencil texture name depth alone, but transfers and barriers cover both
    // aspects, as the next check shows.
    EXPECT_EQ(vulkanTextureAspect(depthStencil), VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
    EXPECT_EQ(vulkanTransferAspect(depthStencil), VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
    RenderTextureDesc depth = RenderTextureDesc::DepthTarget(4, 4, RenderFormat::D32_FLOAT);
    EXPECT_EQ(vulkanTransferAspect(depth), VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
    // A depth format without the depth-target flag is sampled as colour data.
    RenderTextureDesc plain = RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::D32_FLOAT);
    EXPECT_EQ(vulkanTransferAspect(plain), VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
}

TEST(BarrierStages, MasksByStagesAndDeviceFeatures) {
    using CL = VulkanCommandList;
    // The two flags stand for device features and add stages just where they apply. For GRAPHICS
    // the first adds 0x40, since a stage the device does not support must not be named in a
    // barrier.
    EXPECT_EQ(CL::barrierStageMask(RenderBarrierStage::GRAPHICS, false, false), 0x78Eu);
    EXPECT_EQ(CL::barrierStageMask(RenderBarrierStage::GRAPHICS, true, false), 0x78Eu | 0x40u);
    // For COMPUTE the second flag adds 0x2200000 to the base 0x800; the next line shows the base
    // alone.
    EXPECT_EQ(CL::barrierStageMask(RenderBarrierStage::COMPUTE, false, true), 0x2200800u);
    EXPECT_EQ(CL::barrierStageMask(RenderBarrierStage::COMPUTE, false, false), 0x800u);
    // The bottom-of-pipe bit is ORed in before comparing, so the check passes whether or not the
    // function sets it. Both features are on and add nothing to COPY.
    EXPECT_EQ(CL::barrierStageMask(RenderBarrierStage::COPY, true, true) | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0x7000u);
    // No stages give an empty mask, even with both features on.
    EXPECT_EQ(CL::barrierStageMask(RenderBarrierStage::NONE, true, true), 0u);
}

VkPhysicalDeviceProperties deviceProperties(VkPhysicalDeviceType type, const char *name) {
    VkPhysicalDeviceProperties properties = {};
    properties.deviceType = type;
    // Copies at most one byte less than the array holds. The structure was zeroed, so even a
    // cut-off name stays terminated.
    std::strncpy(properties.deviceName, name, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE - 1);
    return properties;
}

TEST(DeviceChoice, TypeScoresAndPreferredNames) {
    const auto integrated = deviceProperties(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, "Integrated");
    const auto discrete = deviceProperties(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, "Discrete");
    const auto discrete2 = deviceProperties(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, "Discrete 2");
    const auto cpu = deviceProperties(VK_PHYSICAL_DEVICE_TYPE_CPU, "llvmpipe");
    const auto other = deviceProperties(VK_PHYSICAL_DEVICE_TYPE_OTHER, "Other");
    // The value 7 is not one of Vulkan's device types, so it has no score.
    const auto unknownType = deviceProperties(VkPhysicalDeviceType(7), "Strange");

    struct Case {
        std::vector<VkPhysicalDeviceProperties> devices;
        std::string preferred;
        // Index into the devices, or -1 when none is acceptable.
        int chosen;
    };
    // A preferred name has to match the whole device name, so "Integrated GPU" does not select
    // "Integrated". A name that matches nothing falls back to the choice by type, as with the CPU
    // device. The list may be empty, which gives -1.
    const Case cases[] = {
        {{integrated, discrete}, "", 1},         // discrete wins even when enumerated second
        {{integrated, discrete}, "Integrated", 0},  // the name wins and ends the search
        {{discrete, discrete2}, "", 0},          // equal types: the first
        {{discrete, discrete2}, "Discrete 2", 1},
        {{integrated, discrete}, "integrated", 1},  // names compare case-sensitively
        {{integrated, discrete}, "Integrated GPU", 1},
        {{cpu}, "no such device", 0},
        {{other}, "", -1},                       // OTHER only by name
        {{other}, "Other", 0},
        {{unknownType, cpu}, "Strange", 1},      // unknown types are never taken
        {{}, "", -1},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(VulkanDevice::chooseDevice(cases[i].devices, cases[i].preferred), cases[i].chosen) << "case " << i;
    }
}

// The fields not set here stay zero, so a choice can depend just on the flags and the queue count.
VkQueueFamilyProperties family(VkQueueFlags flags, uint32_t count) {
    VkQueueFamilyProperties properties = {};
    properties.queueFlags = flags;
    properties.queueCount = count;
    return properties;
}

TEST(QueueFamilyChoice, RolesPreferSpecialisedUnusedFamilies) {
    constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT,
                           S = VK_QUEUE_SPARSE_BINDING_BIT;
    struct Case {
        std::vector<VkQueueFamilyProperties> families;
        uint32_t direct, compute, copy;
    };
    // For compute and copy, the family with the fewest flags wins. In the first case compute takes
    // family 1 with two flags over family 0 with three, and copy takes family 2 with one. A lone
    // family serves all three roles, so the indices may repeat.
    const Case cases[] = {
        {{family(G | C | T, 1), family(C | T, 2), family(T, 2)}, 0, 1, 2},
        {{family(G | C | T, 16)}, 0, 0, 0},
        // Equal flag counts: the family with more queues, then the one not used yet.
        {{family(G | C | T, 1), family(G | C | T, 4)}, 1, 1, 1},
        {{family(G | C | T, 2), family(C | T, 2), family(C | T, 2)}, 0, 1, 2},
        // A family with more flags loses even with more queues.
        {{family(G | C | T | S, 8), family(C | T, 1), family(T | S, 1)}, 0, 1, 2},
        {{family(C | T, 1)}, 0, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const VulkanQueueFamilyIndices indices = VulkanDevice::chooseQueueFamilies(cases[i].families);
        EXPECT_EQ(indices.direct, cases[i].direct) << "case " << i;
        EXPECT_EQ(indices.compute, cases[i].compute) << "case " << i;
        EXPECT_EQ(indices.copy, cases[i].copy) << "case " << i;
    }
}

TEST(QueueBinding, LeastUsedHardwareQueueLowestIndexFirst) {
    VulkanQueueFamily queues;
    queues.queues.resize(4);
    std::vector<uintptr_t> fakeQueues;
    std::vector<uint32_t> picks;
    // The numbers 1 to 5 stand in for queue pointers. They serve as set entries and are never
    // dereferenced; starting at 1 keeps them from being null.
    for (uintptr_t i = 1; i <= 5; i++) {
        const uint32_t pick = VulkanCommandQueue::pickHardwareQueue(queues);
        picks.push_back(pick);
        // Picking does not register anything. The caller inserts its queue, and the next pick sees
        // the new load.
        queues.queues[pick].virtualQueues.insert(reinterpret_cast<VulkanCommandQueue *>(i));
    }
    // The first four picks fill the idle queues in order. Then all hold one entry, and the tie
    // goes back to index 0.
    EXPECT_EQ(picks, (std::vector<uint32_t>{0, 1, 2, 3, 0}));

    // A queue that leaves hardware queue 2 makes it the least used again.
    queues.queues[2].virtualQueues.erase(reinterpret_cast<VulkanCommandQueue *>(3));
    // The loads are now 2, 1, 0 and 1, as entry 3 was the third pick and sat on hardware queue 2.
    EXPECT_EQ(VulkanCommandQueue::pickHardwareQueue(queues), 2u);
}

// All types belong to heap 0, because their heap index stays zero, so the heap cannot influence
// the choice. Type i has the flags at position i, and the list must fit the fixed array in the
// Vulkan structure.
VkPhysicalDeviceMemoryProperties memoryProperties(const std::vector<VkMemoryPropertyFlags> &types) {
    VkPhysicalDeviceMemoryProperties properties = {};
    properties.memoryHeapCount = 1;
    properties.memoryHeaps[0].size = 1ull << 30;
    properties.memoryTypeCount = uint32_t(types.size());
    for (size_t i = 0; i < types.size(); i++) {
        properties.memoryTypes[i].propertyFlags = types[i];
    }
    return properties;
}

TEST(MemoryTypeChoice, HeapPreferencesOnDiscreteAndUnifiedDevices) {
    constexpr VkMemoryPropertyFlags DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                    HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, CA = VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
                                    PR = VK_MEMORY_PROPERTY_PROTECTED_BIT;
    // The expected results below are positions in this list: 0 is protected, 1 plain device
    // memory, 2 uncached host memory, 3 cached host memory, and 4 device memory the host can map.
    const auto discrete = memoryProperties({PR | DL, DL, HV | HC, HV | HC | CA, DL | HV | HC});
    // No type here is both device local and host visible.
    const auto withoutBar = memoryProperties({DL, HV | HC, HV | HC | CA});
    const auto unified = memoryProperties({DL | HV | HC | CA});

    VmaAllocationCreateInfo defaultHeap = {};
    defaultHeap.usage = VMA_MEMORY_USAGE_AUTO;
    defaultHeap.preferredFlags = DL;
    VmaAllocationCreateInfo upload = {};
    upload.usage = VMA_MEMORY_USAGE_AUTO;
    upload.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    VmaAllocationCreateInfo readback = {};
    readback.usage = VMA_MEMORY_USAGE_AUTO;
    readback.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    // Copies the upload settings, so sequential host writes stay requested, and adds flags that
    // must be met and not merely preferred.
    VmaAllocationCreateInfo gpuUpload = upload;
    gpuUpload.requiredFlags = DL | HV;
    // Pools ask without a usage value; host access still needs mappable memory.
    VmaAllocationCreateInfo uploadPool = {};
    uploadPool.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;

    EXPECT_EQ(vmaMemoryTypeFor(discrete, ~0u, defaultHeap), 1u);  // never protected memory
    // Sequential writes take the uncached host type, although types 3 and 4 could be mapped too.
    EXPECT_EQ(vmaMemoryTypeFor(discrete, ~0u, upload), 2u);
    // Random access asks for cached memory, which makes CPU reads fast, so type 3 wins over type
    // 2.
    EXPECT_EQ(vmaMemoryTypeFor(discrete, ~0u, readback), 3u);
    EXPECT_EQ(vmaMemoryTypeFor(discrete, ~0u, gpuUpload), 4u);
    // The mask has a bit for each type the resource may use. With bit 2 cleared, the next best is
    // the cached host type 3, not type 4.
    EXPECT_EQ(vmaMemoryTypeFor(discrete, ~0u & ~(1u << 2), upload), 3u);  // resource type bits
    // A required flag that no type meets gives UINT32_MAX, with no fallback to plain host memory.
    EXPECT_EQ(vmaMemoryTypeFor(withoutBar, ~0u, gpuUpload), UINT32_MAX);
    EXPECT_EQ(vmaMemoryTypeFor(withoutBar, ~0u, uploadPool), 1u);
    // The mask allows type 0 alone, which the host cannot map, so nothing fits.
    EXPECT_EQ(vmaMemoryTypeFor(withoutBar, 1u, upload), UINT32_MAX);
    // With a single type that has all the flags, every kind of request must end at index 0. A
    // preference to avoid some flag may not rule out the one type there is.
    for (const auto *info : {&defaultHeap, &upload, &readback, &gpuUpload, &uploadPool}) {
        EXPECT_EQ(vmaMemoryTypeFor(unified, ~0u, *info), 0u);
    }
}

} // namespace
} // namespace rhi::test
