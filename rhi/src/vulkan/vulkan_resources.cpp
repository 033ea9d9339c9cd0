/*
 * Creates and destroys the Vulkan buffers, textures, views, acceleration structures and memory
 * pools behind the render interface, with memory coming from the VMA allocator of the device.
 * Constructors do not throw on a Vulkan error: they report it, and the object is left without a
 * usable handle, which the destructors test before releasing anything. Views reach the device
 * through a raw pointer to their buffer or texture, so they must be destroyed before it. Resources
 * made from a pool likewise have to be gone before the pool, and the device must outlive them all.
 */
#include "vulkan/vulkan_resources.h"

#include <algorithm>

#include "vulkan/vulkan_device.h"

namespace rhi {

namespace {

// Memory preferences of a heap type, shared by buffers and pools.
void applyHeapType(VmaAllocationCreateInfo &allocationInfo, RenderHeapType heapType) {
    // The cases assign flags instead of adding to them, so callers must set their own bits, such
    // as the dedicated memory one, after this call.
    switch (heapType) {
    case RenderHeapType::DEFAULT:
        // Only a preference: VMA may fall back to other memory when no device-local type fits.
        allocationInfo.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case RenderHeapType::UPLOAD:
        // Sequential write promises that the CPU only writes, in order. Such memory may be
        // uncached, so reading it back through the mapping can be very slow.
        allocationInfo.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        break;
    case RenderHeapType::READBACK:
        // Random access asks for memory the CPU can also read efficiently, which normally means a
        // cached type.
        allocationInfo.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
        break;
    case RenderHeapType::GPU_UPLOAD:
        // Mapped memory that must also be device-local.
        allocationInfo.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        // Required flags have no fallback, so the allocation fails on a device without a memory
        // type that has both properties.
        allocationInfo.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        break;
    default:
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Buffer

VulkanBuffer::VulkanBuffer(VulkanDevice *device, VulkanPool *pool, const RenderBufferDesc &desc)
    : device(device), pool(pool), desc(desc) {
    if (desc.size == 0) {
        // Vulkan has no empty buffers.
        vulkanReport(VK_ERROR_INITIALIZATION_FAILED, "vmaCreateBuffer");
        return;
    }

    VkBufferCreateInfo bufferInfo = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bufferInfo.size = desc.size;
    bufferInfo.usage = vulkanBufferUsage(desc, device->capabilities.bufferDeviceAddress);
    // Exclusive sharing means one queue family owns the buffer at a time. Keeping its contents
    // when another family takes over needs an ownership transfer.
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;

    VmaAllocationCreateInfo allocationInfo = {};
    allocationInfo.usage = VMA_MEMORY_USAGE_AUTO;
    // When a pool is given, VMA takes the memory type from the pool, and the memory property flags
    // chosen for the heap type no longer select it.
    allocationInfo.pool = (pool != nullptr) ? pool->vk : nullptr;
    applyHeapType(allocationInfo, desc.heapType);
    if (desc.committed) {
        allocationInfo.flags |= VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    }

    // Region offsets in a shader binding table are aligned only relative to its start, so the
    // buffer itself must start at the base alignment for the final addresses to be aligned. An
    // alignment of 0 means there is nothing to honour, and the plain path is used.
    const VkDeviceSize tableAlignment = device->rtPipelineProperties.shaderGroupBaseAlignment;
    VkResult result;
    if ((desc.flags & RenderBufferFlag::SHADER_BINDING_TABLE) && (tableAlignment != 0)) {
        result = vmaCreateBufferWithAlignment(device->allocator, &bufferInfo, &allocationInfo, tableAlignment, &vk,
                                              &allocation, &allocationDetails);
    }
    else {
        result = vmaCreateBuffer(device->allocator, &bufferInfo, &allocationInfo, &vk, &allocation, &allocationDetails);
    }
    // No reset is needed after a failure, since VMA sets the buffer and allocation handles to null
    // itself.
    vulkanCheck(result, "vmaCreateBuffer");
}

// Releases the buffer and its memory together. The GPU must have finished using it by then.
VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE) {
        vmaDestroyBuffer(device->allocator, vk, allocation);
    }
}

// Both arguments are ignored and the whole allocation is mapped, so the pointer refers to the
// start of the buffer even if a range was passed. VMA counts mappings, so each successful map
// needs its own unmap. Returns null on failure.
void *VulkanBuffer::map(uint32_t, const RenderRange *) {
    if (allocation == nullptr) {
        vulkanReport(VK_ERROR_MEMORY_MAP_FAILED, "vmaMapMemory");
        return nullptr;
    }
    void *data = nullptr;
    if (!vulkanCheck(vmaMapMemory(device->allocator, allocation, &data), "vmaMapMemory")) {
        return nullptr;
    }
    return data;
}

// Call once per successful map. The check covers only a buffer that never got memory; it does not
// detect a missing map.
void VulkanBuffer::unmap(uint32_t, const RenderRange *) {
    if (allocation != nullptr) {
        vmaUnmapMemory(device->allocator, allocation);
    }
}

std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<VulkanBufferFormattedView>(this, format);
}

void VulkanBuffer::setName(const std::string &name) {
    vulkanSetName(device, VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(vk), name);
}

// Returns 0 when there is no buffer or the device lacks the feature, so 0 means that no address is
// available. The constructor passes the same capability when it picks the usage flags, which must
// allow address queries.
uint64_t VulkanBuffer::getDeviceAddress() const {
    if ((vk == VK_NULL_HANDLE) || !device->capabilities.bufferDeviceAddress) {
        return 0;
    }
    VkBufferDeviceAddressInfo info = {VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = vk;
    return vkGetBufferDeviceAddress(device->vk, &info);
}

// ---------------------------------------------------------------------------------------
// Buffer formatted view

VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer *buffer, RenderFormat format) : buffer(buffer) {
    VkBufferViewCreateInfo viewInfo = {VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    viewInfo.buffer = buffer->vk;
    viewInfo.format = toVk(format);
    viewInfo.offset = 0;
    // The view spans the whole buffer. Vulkan wants this range to be a multiple of the texel size:
    // 1024 bytes viewed with a four-byte format give 256 texels.
    viewInfo.range = buffer->desc.size;
    if (!vulkanCheck(vkCreateBufferView(buffer->device->vk, &viewInfo, nullptr, &vk), "vkCreateBufferView")) {
        vk = VK_NULL_HANDLE;
    }
}

VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyBufferView(buffer->device->vk, vk, nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Texture

VulkanTexture::VulkanTexture(VulkanDevice *device, VulkanPool *pool, const RenderTextureDesc &desc)
    : device(device), pool(pool), ownsImage(true), desc(desc) {
    VkImageCreateInfo imageInfo = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    imageInfo.imageType = toVk(desc.dimension);
    imageInfo.format = toVk(desc.format);
    imageInfo.extent = {desc.width, desc.height, desc.depth};
    imageInfo.mipLevels = desc.mipLevels;
    imageInfo.arrayLayers = desc.arraySize;
    // The cast relies on Vulkan's sample count bits having the value of the count itself, for
    // example 4 for four samples.
    imageInfo.samples = static_cast<VkSampleCountFlagBits>(desc.multisampling.sampleCount);
    imageInfo.tiling = toVk(desc.textureArrangement);
    imageInfo.usage = vulkanImageUsage(desc.flags);
    // Vulkan requires at least six array layers for a cube-compatible image. The array size is
    // passed on as the layer count unchanged, so it counts faces, not cubes.
    if (desc.flags & RenderTextureFlag::CUBE) {
        imageInfo.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    }
    // Depth images need this flag at creation if they are to be used with custom sample locations.
    // It belongs to an extension, hence the capability test.
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) && desc.multisampling.sampleLocationsEnabled &&
        device->capabilities.sampleLocations) {
        imageInfo.flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The contents start undefined, so the image has to be transitioned to another layout before
    // its first real use.
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

    // The format and full range are recorded before the image exists because createDefaultView
    // uses them at the end of this constructor. Texture views also take their default aspect from
    // the full range.
    nativeFormat = imageInfo.format;
    fullRange.aspectMask = vulkanTextureAspect(desc);
    fullRange.baseMipLevel = 0;
    fullRange.levelCount = desc.mipLevels;
    fullRange.baseArrayLayer = 0;
    fullRange.layerCount = desc.arraySize;

    VmaAllocationCreateInfo allocationInfo = {};
    // Textures always prefer device-local memory, and no heap type is consulted here. As with
    // buffers, a pool overrides this choice.
    allocationInfo.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    allocationInfo.pool = (pool != nullptr) ? pool->vk : nullptr;
    if (desc.committed) {
        allocationInfo.flags |= VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    }
    if (!vulkanCheck(vmaCreateImage(device->allocator, &imageInfo, &allocationInfo, &vk, &allocation, &allocationDetails),
                     "vmaCreateImage")) {
        vk = VK_NULL_HANDLE;
        return;
    }

    // If this fails, the image itself stays valid and only the default view is null.
    createDefaultView(nativeFormat);
}

// Wraps an image that something else owns. The description and full range are not filled in here
// and no view is made, so both must be set before createDefaultView is called on such a texture.
VulkanTexture::VulkanTexture(VulkanDevice *device, VkImage image) : vk(image), device(device), ownsImage(false) {}

// The default view was made by this object and is destroyed even for a wrapped image. The image
// and its memory are released only when this object created them.
VulkanTexture::~VulkanTexture() {
    if (defaultView != VK_NULL_HANDLE) {
        vkDestroyImageView(device->vk, defaultView, nullptr);
    }
    if (ownsImage && (vk != VK_NULL_HANDLE)) {
        vmaDestroyImage(device->allocator, vk, allocation);
    }
}

void VulkanTexture::createDefaultView(VkFormat format) {
    VkImageViewCreateInfo viewInfo = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = vk;
    // The view type follows the texture's dimension and array size, so the description must match
    // the image.
    viewInfo.viewType = vulkanDefaultViewType(desc.dimension, desc.arraySize);
    viewInfo.format = format;
    viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                           VK_COMPONENT_SWIZZLE_IDENTITY};
    viewInfo.subresourceRange = fullRange;
    if (!vulkanCheck(vkCreateImageView(device->vk, &viewInfo, nullptr, &defaultView), "vkCreateImageView")) {
        defaultView = VK_NULL_HANDLE;
    }
}

std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc &viewDesc) {
    return std::make_unique<VulkanTextureView>(this, viewDesc);
}

void VulkanTexture::setName(const std::string &name) {
    vulkanSetName(device, VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(vk), name);
}

// ---------------------------------------------------------------------------------------
// Texture view

VulkanTextureView::VulkanTextureView(VulkanTexture *texture, const RenderTextureViewDesc &desc,
                                     VkImageAspectFlags aspect)
    : texture(texture), desc(desc) {
    const RenderTextureDesc &textureDesc = texture->desc;
    // The comparison keeps the unsigned subtraction from wrapping. With 10 mip levels, slice 8
    // leaves 2, while slice 12 leaves 0 instead of a value near four billion. Layers are handled
    // the same way.
    const uint32_t levelsLeft = (textureDesc.mipLevels > desc.mipSlice) ? (textureDesc.mipLevels - desc.mipSlice) : 0;
    const uint32_t layersLeft = (textureDesc.arraySize > desc.arrayIndex) ? (textureDesc.arraySize - desc.arrayIndex) : 0;
    // An aspect of 0 means all aspects of the texture. A caller can pass a single one to view, for
    // example, only the depth part of a depth-stencil texture.
    range.aspectMask = (aspect != 0) ? aspect : texture->fullRange.aspectMask;
    range.baseMipLevel = desc.mipSlice;
    // Requests larger than what is left are cut down, so a very large count means all remaining
    // levels. With 2 levels left, asking for 100 gives 2.
    range.levelCount = std::min(levelsLeft, desc.mipLevels);
    range.baseArrayLayer = desc.arrayIndex;
    range.layerCount = std::min(layersLeft, desc.arraySize);

    VkImageViewCreateInfo viewInfo = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = texture->vk;
    // Uses the clamped layer count, not the requested one. Asking for every layer of a texture
    // that has one is therefore treated as a single layer.
    viewInfo.viewType = vulkanViewType(desc.dimension, range.layerCount);
    viewInfo.format = toVk(desc.format);
    viewInfo.components.r = toVk(desc.componentMapping.r);
    viewInfo.components.g = toVk(desc.componentMapping.g);
    viewInfo.components.b = toVk(desc.componentMapping.b);
    viewInfo.components.a = toVk(desc.componentMapping.a);
    viewInfo.subresourceRange = range;
    if (!vulkanCheck(vkCreateImageView(texture->device->vk, &viewInfo, nullptr, &vk), "vkCreateImageView")) {
        vk = VK_NULL_HANDLE;
    }
}

VulkanTextureView::~VulkanTextureView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyImageView(texture->device->vk, vk, nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Acceleration structure

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice *device,
                                                         const RenderAccelerationStructureDesc &desc)
    : device(device), type(desc.type) {
    if (!device->capabilities.raytracing) {
        // Without the extension the entry point does not exist.
        vulkanReport(VK_ERROR_EXTENSION_NOT_PRESENT, "vkCreateAccelerationStructureKHR");
        return;
    }
    // The structure lives inside a range of the caller's buffer. Destroying it does not free that
    // buffer, which must outlive it. Vulkan requires the offset to be a multiple of 256.
    const VulkanBuffer *buffer = static_cast<const VulkanBuffer *>(desc.buffer.ref);
    VkAccelerationStructureCreateInfoKHR createInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    createInfo.buffer = (buffer != nullptr) ? buffer->vk : VK_NULL_HANDLE;
    createInfo.offset = desc.buffer.offset;
    createInfo.size = desc.size;
    switch (desc.type) {
    case RenderAccelerationStructureType::TOP_LEVEL:
        createInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
        break;
    case RenderAccelerationStructureType::BOTTOM_LEVEL:
        createInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        break;
    default:
        createInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_MAX_ENUM_KHR;
        break;
    }
    if (!vulkanCheck(vkCreateAccelerationStructureKHR(device->vk, &createInfo, nullptr, &vk),
                     "vkCreateAccelerationStructureKHR")) {
        vk = VK_NULL_HANDLE;
    }
}

VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyAccelerationStructureKHR(device->vk, vk, nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Pool

VulkanPool::VulkanPool(VulkanDevice *device, const RenderPoolDesc &desc) : device(device) {
    // A pool draws from a single memory type, chosen here from the heap type before any resource
    // exists. Everything created from the pool must be able to use that type.
    VmaAllocationCreateInfo allocationInfo = {};
    applyHeapType(allocationInfo, desc.heapType);

    uint32_t memoryTypeIndex = 0;
    // The mask has all bits set, so no memory type is ruled out in advance and only the heap
    // type's flags guide the choice.
    if (!vulkanCheck(vmaFindMemoryTypeIndex(device->allocator, 0xFFFFFFFFu, &allocationInfo, &memoryTypeIndex),
                     "vmaFindMemoryTypeIndex")) {
        return;
    }

    VmaPoolCreateInfo poolInfo = {};
    poolInfo.memoryTypeIndex = memoryTypeIndex;
    // The linear algorithm places allocations one after another. It suits resources freed together
    // or in a stack or ring order, because gaps left by other frees are not reused straight away.
    poolInfo.flags = desc.useLinearAlgorithm ? uint32_t(VMA_POOL_CREATE_LINEAR_ALGORITHM_BIT) : 0u;
    // A block size of 0 lets VMA choose the size and grow it as needed. The minimum block count is
    // allocated up front, and a maximum of 0 sets no limit.
    poolInfo.blockSize = 0;
    poolInfo.minBlockCount = desc.minBlockCount;
    poolInfo.maxBlockCount = desc.maxBlockCount;
    if (!vulkanCheck(vmaCreatePool(device->allocator, &poolInfo, &vk), "vmaCreatePool")) {
        vk = nullptr;
    }
}

// VMA requires all allocations from the pool to be freed before this runs.
VulkanPool::~VulkanPool() {
    if (vk != nullptr) {
        vmaDestroyPool(device->allocator, vk);
    }
}

// Returns an object even when the allocation fails, for instance because the pool has reached its
// maximum block count. The buffer keeps a raw pointer to this pool.
std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc &desc) {
    return std::make_unique<VulkanBuffer>(device, this, desc);
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc &desc) {
    return std::make_unique<VulkanTexture>(device, this, desc);
}

} // namespace rhi
