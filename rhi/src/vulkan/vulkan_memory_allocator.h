// GPU memory for the Vulkan back end: device memory blocks with sub-allocation, custom
// pools and mapping. Only the operations the back end needs; every entry is thread-safe.
#pragma once

#include "vulkan/vulkan_common.h"

namespace rhi {

struct VmaAllocator_T;
struct VmaPool_T;
struct VmaAllocation_T;
using VmaAllocator = VmaAllocator_T *;
using VmaPool = VmaPool_T *;
using VmaAllocation = VmaAllocation_T *;

enum VmaAllocatorCreateFlagBits : uint32_t {
    // Every device memory allocation can back buffers with device addresses.
    VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT = 0x20,
};

enum VmaMemoryUsage : uint32_t {
    VMA_MEMORY_USAGE_UNKNOWN = 0,
    VMA_MEMORY_USAGE_AUTO = 7,
};

enum VmaAllocationCreateFlagBits : uint32_t {
    VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT = 0x1,
    // Host access: the memory must be host-visible. Sequential writes avoid cached memory,
    // random access prefers it.
    VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT = 0x400,
    VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT = 0x800,
};

enum VmaPoolCreateFlagBits : uint32_t {
    VMA_POOL_CREATE_LINEAR_ALGORITHM_BIT = 0x4,
};

struct VmaAllocatorCreateInfo {
    uint32_t flags = 0;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkDeviceSize preferredLargeHeapBlockSize = 0;  // 0: the default
    VkInstance instance = VK_NULL_HANDLE;
    uint32_t vulkanApiVersion = 0;
    // The memory types and non-coherent atom size to place allocations by, instead of the
    // device's (null, 0): the same types with fewer properties drive a device as if, say, its
    // memory were not coherent.
    const VkPhysicalDeviceMemoryProperties *pMemoryProperties = nullptr;
    VkDeviceSize nonCoherentAtomSize = 0;
};

struct VmaAllocationCreateInfo {
    uint32_t flags = 0;
    VmaMemoryUsage usage = VMA_MEMORY_USAGE_UNKNOWN;
    VkMemoryPropertyFlags requiredFlags = 0;
    VkMemoryPropertyFlags preferredFlags = 0;
    uint32_t memoryTypeBits = 0;  // 0: every type
    VmaPool pool = nullptr;
    void *pUserData = nullptr;
    float priority = 0.0f;
};

struct VmaPoolCreateInfo {
    uint32_t memoryTypeIndex = 0;
    uint32_t flags = 0;
    VkDeviceSize blockSize = 0;  // 0: the allocator's default
    size_t minBlockCount = 0;
    size_t maxBlockCount = 0;  // 0: no limit
    float priority = 0.0f;
    VkDeviceSize minAllocationAlignment = 0;
    void *pMemoryAllocateNext = nullptr;
};

struct VmaAllocationInfo {
    uint32_t memoryType = 0;
    VkDeviceMemory deviceMemory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    void *pMappedData = nullptr;
    void *pUserData = nullptr;
    const char *pName = nullptr;
};

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo *createInfo, VmaAllocator *allocator);
void vmaDestroyAllocator(VmaAllocator allocator);
void vmaGetMemoryProperties(VmaAllocator allocator, const VkPhysicalDeviceMemoryProperties **properties);

VkResult vmaFindMemoryTypeIndex(VmaAllocator allocator, uint32_t memoryTypeBits,
                                const VmaAllocationCreateInfo *createInfo, uint32_t *memoryTypeIndex);

VkResult vmaCreatePool(VmaAllocator allocator, const VmaPoolCreateInfo *createInfo, VmaPool *pool);
void vmaDestroyPool(VmaAllocator allocator, VmaPool pool);

VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo *bufferCreateInfo,
                         const VmaAllocationCreateInfo *allocationCreateInfo, VkBuffer *buffer,
                         VmaAllocation *allocation, VmaAllocationInfo *allocationInfo);
VkResult vmaCreateBufferWithAlignment(VmaAllocator allocator, const VkBufferCreateInfo *bufferCreateInfo,
                                      const VmaAllocationCreateInfo *allocationCreateInfo,
                                      VkDeviceSize minAlignment, VkBuffer *buffer, VmaAllocation *allocation,
                                      VmaAllocationInfo *allocationInfo);
void vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation);

VkResult vmaCreateImage(VmaAllocator allocator, const VkImageCreateInfo *imageCreateInfo,
                        const VmaAllocationCreateInfo *allocationCreateInfo, VkImage *image,
                        VmaAllocation *allocation, VmaAllocationInfo *allocationInfo);
void vmaDestroyImage(VmaAllocator allocator, VkImage image, VmaAllocation allocation);

// Mapping is reference-counted per memory block. Non-coherent memory is invalidated when
// mapped and flushed when unmapped, on whole non-coherent atoms: sub-allocations of such
// memory start and end on atom boundaries, so that this never reaches a neighbour.
VkResult vmaMapMemory(VmaAllocator allocator, VmaAllocation allocation, void **data);
void vmaUnmapMemory(VmaAllocator allocator, VmaAllocation allocation);

// Statistics, for tests and diagnostics.
struct VmaTotalStatistics {
    uint32_t blockCount = 0;
    uint32_t allocationCount = 0;
    VkDeviceSize blockBytes = 0;
    VkDeviceSize allocationBytes = 0;
};
void vmaCalculateStatistics(VmaAllocator allocator, VmaTotalStatistics *statistics);
void vmaCalculatePoolStatistics(VmaAllocator allocator, VmaPool pool, VmaTotalStatistics *statistics);

// The memory type of typeBits with all of required and the fewest missing preferred and
// present unwanted properties (lowest index on ties), or UINT32_MAX when none qualifies.
uint32_t vmaChooseMemoryType(const VkPhysicalDeviceMemoryProperties &properties, uint32_t typeBits,
                             VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred,
                             VkMemoryPropertyFlags unwanted);
// The memory type an allocation with these preferences gets, or UINT32_MAX.
uint32_t vmaMemoryTypeFor(const VkPhysicalDeviceMemoryProperties &properties, uint32_t typeBits,
                          const VmaAllocationCreateInfo &createInfo);

} // namespace rhi
