/*
 * Translates the render interface's enums, flags and descriptions into Vulkan values, and reports
 * failed Vulkan calls on standard error. The translations are stateless functions of their
 * arguments; enum values without a counterpart become an UNDEFINED, IDENTITY or MAX_ENUM value
 * rather than an error, so callers must expect those. vulkanCheck is the usual wrapper around a
 * Vulkan call: it turns the result into a bool and passes failures to vulkanReport.
 */
#include "vulkan/vulkan_common.h"

#include <cstdio>

#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_interface.h"

namespace rhi {

// The cast prints negative error codes as 32-bit two's complement: VK_ERROR_DEVICE_LOST (-4)
// appears as 0xFFFFFFFC, while the positive status VK_TIMEOUT (2) appears as 0x2.
void vulkanReport(VkResult result, const char *call) {
    std::fprintf(stderr, "%s failed with error code 0x%X.\n", call, static_cast<unsigned>(result));
}

void vulkanSetName(const VulkanDevice *device, VkObjectType type, uint64_t handle, const std::string &name) {
    // The extension's function may only be called where the extension is enabled, and a null
    // handle, as left by a failed creation, cannot be named.
    if ((handle == 0) || !device->renderInterface->debugUtilsEnabled) {
        return;
    }
    VkDebugUtilsObjectNameInfoEXT nameInfo = {VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    nameInfo.objectType = type;
    nameInfo.objectHandle = handle;
    nameInfo.pObjectName = name.c_str();
    vulkanCheck(vkSetDebugUtilsObjectNameEXT(device->vk, &nameInfo), "vkSetDebugUtilsObjectNameEXT");
}

// Only VK_SUCCESS passes. Positive status codes such as VK_TIMEOUT or VK_SUBOPTIMAL_KHR are
// reported and give false too, so a caller that accepts them has to test the result itself.
bool vulkanCheck(VkResult result, const char *call) {
    if (result == VK_SUCCESS) {
        return true;
    }
    vulkanReport(result, call);
    return false;
}

namespace {

// Indexed by the numeric value of RenderFormat, so the order must follow that enum exactly.
// Repeated neighbours are distinct RenderFormat values that share one Vulkan format. A list that
// is too short still compiles: the missing tail becomes 0, which is VK_FORMAT_UNDEFINED.
constexpr VkFormat FormatTable[RenderFormatCount] = {
    VK_FORMAT_UNDEFINED,
    VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32B32A32_UINT,
    VK_FORMAT_R32G32B32A32_SINT,
    VK_FORMAT_R32G32B32_SFLOAT,
    VK_FORMAT_R32G32B32_SFLOAT,
    VK_FORMAT_R32G32B32_UINT,
    VK_FORMAT_R32G32B32_SINT,
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16G16B16A16_UNORM,
    VK_FORMAT_R16G16B16A16_UINT,
    VK_FORMAT_R16G16B16A16_SNORM,
    VK_FORMAT_R16G16B16A16_SINT,
    VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R32G32_UINT,
    VK_FORMAT_R32G32_SINT,
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_R8G8B8A8_UINT,
    VK_FORMAT_R8G8B8A8_SNORM,
    VK_FORMAT_R8G8B8A8_SINT,
    VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R16G16_UNORM,
    VK_FORMAT_R16G16_UINT,
    VK_FORMAT_R16G16_SNORM,
    VK_FORMAT_R16G16_SINT,
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_D32_SFLOAT,
    VK_FORMAT_D32_SFLOAT_S8_UINT,
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R32_UINT,
    VK_FORMAT_R32_SINT,
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R8G8_UINT,
    VK_FORMAT_R8G8_SNORM,
    VK_FORMAT_R8G8_SINT,
    VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_D16_UNORM,
    VK_FORMAT_R16_UNORM,
    VK_FORMAT_R16_UINT,
    VK_FORMAT_R16_SNORM,
    VK_FORMAT_R16_SINT,
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8_UINT,
    VK_FORMAT_R8_SNORM,
    VK_FORMAT_R8_SINT,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK,
    VK_FORMAT_BC1_RGBA_SRGB_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK,
    VK_FORMAT_BC2_SRGB_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK,
    VK_FORMAT_BC3_SRGB_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK,
    VK_FORMAT_BC4_SNORM_BLOCK,
    VK_FORMAT_BC5_UNORM_BLOCK,
    VK_FORMAT_BC5_UNORM_BLOCK,
    VK_FORMAT_BC5_SNORM_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK,
    VK_FORMAT_BC6H_SFLOAT_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK,
    VK_FORMAT_BC7_SRGB_BLOCK,
};

} // namespace

VkFormat toVk(RenderFormat format) {
    // The unsigned cast lets one comparison catch every value outside the table, negative ones
    // included.
    const uint32_t index = static_cast<uint32_t>(format);
    return (index < RenderFormatCount) ? FormatTable[index] : VK_FORMAT_UNDEFINED;
}

// Copies and resolves share the transfer layouts, since Vulkan has no separate resolve layout. The
// fallback, UNDEFINED, is valid only as the old layout of a transition, where it lets the image's
// contents be discarded; an image cannot be moved into it.
VkImageLayout toVk(RenderTextureLayout layout) {
    switch (layout) {
    case RenderTextureLayout::GENERAL:
        return VK_IMAGE_LAYOUT_GENERAL;
    case RenderTextureLayout::SHADER_READ:
        return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COLOR_WRITE:
        return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_WRITE:
        return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_READ:
        return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COPY_SOURCE:
    case RenderTextureLayout::RESOLVE_SOURCE:
        return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case RenderTextureLayout::COPY_DEST:
    case RenderTextureLayout::RESOLVE_DEST:
        return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case RenderTextureLayout::PRESENT:
        return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    default:
        return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

VkImageType toVk(RenderTextureDimension dimension) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        return VK_IMAGE_TYPE_1D;
    case RenderTextureDimension::TEXTURE_2D:
        return VK_IMAGE_TYPE_2D;
    case RenderTextureDimension::TEXTURE_3D:
        return VK_IMAGE_TYPE_3D;
    default:
        // MAX_ENUM is no usable image type; it only marks a dimension that has no translation.
        return VK_IMAGE_TYPE_MAX_ENUM;
    }
}

VkImageTiling toVk(RenderTextureArrangement arrangement) {
    switch (arrangement) {
    case RenderTextureArrangement::UNKNOWN:
        // An unspecified arrangement leaves the texel order to the driver; only an explicit
        // ROW_MAJOR asks for linear tiling.
        return VK_IMAGE_TILING_OPTIMAL;
    case RenderTextureArrangement::ROW_MAJOR:
        return VK_IMAGE_TILING_LINEAR;
    default:
        return VK_IMAGE_TILING_MAX_ENUM;
    }
}

VkComponentSwizzle toVk(RenderSwizzle swizzle) {
    const uint32_t value = static_cast<uint32_t>(swizzle);
    // The cast relies on RenderSwizzle numbering its values like VkComponentSwizzle, where 1 to 6
    // are ZERO, ONE, R, G, B and A. Everything else, 0 included, becomes IDENTITY.
    return ((value >= 1) && (value <= 6)) ? static_cast<VkComponentSwizzle>(value) : VK_COMPONENT_SWIZZLE_IDENTITY;
}

// Collects usage in three steps: the buffer's flags, the device address, the heap's transfer
// direction. For example, a CONSTANT buffer on the UPLOAD heap with device addresses gets
// UNIFORM_BUFFER, SHADER_DEVICE_ADDRESS and TRANSFER_SRC.
VkBufferUsageFlags vulkanBufferUsage(const RenderBufferDesc &desc, bool bufferDeviceAddress) {
    const RenderBufferFlags flags = desc.flags;
    VkBufferUsageFlags usage = 0;
    if (flags & RenderBufferFlag::VERTEX) {
        usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::INDEX) {
        usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::STORAGE) {
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        // A formatted buffer can always be read as a uniform texel buffer (below); writable texel
        // access is added only together with STORAGE.
        if (flags & RenderBufferFlag::FORMATTED) {
            usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
        }
    }
    if (flags & RenderBufferFlag::CONSTANT) {
        usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::FORMATTED) {
        usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
    }
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    }
    // Vulkan has no usage bit for scratch memory: builds take it as a storage buffer through its
    // device address.
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH) {
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::SHADER_BINDING_TABLE) {
        usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
    }

    const RenderBufferFlags addressFlags = RenderBufferFlag::CONSTANT | RenderBufferFlag::ACCELERATION_STRUCTURE |
                                           RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT |
                                           RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH |
                                           RenderBufferFlag::SHADER_BINDING_TABLE;
    // The address bit is valid only if the device enabled the bufferDeviceAddress feature, hence
    // the caller's flag.
    if ((flags & addressFlags) && bufferDeviceAddress) {
        usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }

    // Upload memory is only a copy source and readback memory only a copy destination; the other
    // two named heaps can be both.
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT:
    case RenderHeapType::GPU_UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        break;
    case RenderHeapType::UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        break;
    case RenderHeapType::READBACK:
        usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        break;
    default:
        break;
    }
    return usage;
}

VkImageUsageFlags vulkanImageUsage(RenderTextureFlags flags) {
    // Set for every texture, so copies and sampling need no flag of their own in the description.
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (flags & RenderTextureFlag::RENDER_TARGET) {
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    }
    if (flags & RenderTextureFlag::DEPTH_TARGET) {
        usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    if (flags & RenderTextureFlag::STORAGE) {
        usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    }
    return usage;
}

// An array size of 1 gives a plain view and 2 an array view. Vulkan has no 3D array views, so the
// size is ignored for 3D textures.
VkImageViewType vulkanDefaultViewType(RenderTextureDimension dimension, uint32_t arraySize) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        return (arraySize > 1) ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
    case RenderTextureDimension::TEXTURE_2D:
        return (arraySize > 1) ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    case RenderTextureDimension::TEXTURE_3D:
        return VK_IMAGE_VIEW_TYPE_3D;
    default:
        return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    }
}

VkImageViewType vulkanViewType(RenderTextureViewDimension dimension, uint32_t layerCount) {
    switch (dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        return (layerCount > 1) ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
    case RenderTextureViewDimension::TEXTURE_2D:
        return (layerCount > 1) ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    case RenderTextureViewDimension::TEXTURE_3D:
        return VK_IMAGE_VIEW_TYPE_3D;
    case RenderTextureViewDimension::TEXTURE_CUBE:
        // A cube takes six layers: 6 give a single cube, 12 an array of two.
        return (layerCount > 6) ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : VK_IMAGE_VIEW_TYPE_CUBE;
    default:
        return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    }
}

VkImageAspectFlags vulkanTextureAspect(const RenderTextureDesc &desc) {
    // Stencil is left out even for a combined format, because a view read by shaders may select
    // only one of the two aspects.
    return (desc.flags & RenderTextureFlag::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

VkImageAspectFlags vulkanTransferAspect(const RenderTextureDesc &desc) {
    if (desc.flags & RenderTextureFlag::DEPTH_TARGET) {
        // Barriers on a combined format normally have to name both aspects, which is why this
        // differs from vulkanTextureAspect.
        if (desc.format == RenderFormat::D32_FLOAT_S8_UINT) {
            return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
        }
        return VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    return VK_IMAGE_ASPECT_COLOR_BIT;
}

// The pass neither clears nor transitions the image: it must already be in the colour-attachment
// layout when the pass begins, and any clear is a separate step.
VkAttachmentDescription vulkanColorAttachment(VkFormat format, VkSampleCountFlagBits samples) {
    VkAttachmentDescription attachment = {};
    attachment.format = format;
    attachment.samples = samples;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    return attachment;
}

} // namespace rhi
