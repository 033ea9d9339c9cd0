/*
 * Places buffers and images in large blocks of Vulkan device memory, and gives big or specially
 * marked ones a memory object of their own. A create call makes the resource, turns its
 * requirements into a MemoryRequest, lets allocateMemory pick a memory type and an offset, and
 * binds the two; freeMemory gives the range back. Blocks sit in the default lists, the dedicated
 * list or a pool. One mutex guards these lists, the blocks' bookkeeping and their mapping, and the
 * block helpers expect it to be held. Allocations point straight at their block, so blocks are
 * held by unique_ptr and stay put when a list grows.
 */
#include "vulkan/vulkan_memory_allocator.h"

#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <mutex>

namespace rhi {

namespace {

// 64 MiB, used for heaps above the limit below (1 GiB) when the creator gave no size.
constexpr VkDeviceSize DefaultLargeHeapBlockSize = 64ull << 20;
constexpr VkDeviceSize SmallHeapLimit = 1ull << 30;

// Rounds by division, so the alignment need not be a power of two: 100 at 64 gives 128. An
// alignment of 0 or 1 leaves the value as it is.
VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment) {
    return (alignment > 1) ? ((value + alignment - 1) / alignment) * alignment : value;
}

// The counterpart of alignUp: 100 at 64 gives 64.
VkDeviceSize alignDown(VkDeviceSize value, VkDeviceSize alignment) {
    return (alignment > 1) ? (value / alignment) * alignment : value;
}

} // namespace

// One VkDeviceMemory and the record of what is in use inside it. General blocks use freeRanges,
// linear ones linearAllocations and linearTop, and dedicated ones neither, as they hold a single
// resource. It has no destructor that frees the memory, so freeBlock must run before it is
// dropped.
struct VmaBlock {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;
    bool dedicated = false;
    bool linear = false;
    // Together with memoryType this tells freeMemory which default list the block is in.
    bool optimalImages = false;
    // General blocks: free ranges by offset, merged with their neighbours on release.
    std::map<VkDeviceSize, VkDeviceSize> freeRanges;
    // Linear blocks: the live allocations (offset to end) and the end of the highest one.
    std::map<VkDeviceSize, VkDeviceSize> linearAllocations;
    VkDeviceSize linearTop = 0;
    // Raised by allocateMemory after a placement and lowered by releaseFromBlock. At zero the
    // block may be given back to the driver.
    uint32_t allocationCount = 0;
    // The address of the block's first byte while mapCount is above zero, otherwise null.
    void *mapped = nullptr;
    // The sum of the map counts of the allocations in this block. Vulkan lets a memory object be
    // mapped only once at a time, so the allocations share one mapping.
    uint32_t mapCount = 0;
};

// The handle callers hold. allocateMemory creates it and freeMemory deletes it.
struct VmaAllocation_T {
    VmaBlock *block = nullptr;
    // Null for allocations in default and dedicated blocks.
    VmaPool_T *pool = nullptr;
    VkDeviceSize offset = 0;
    // The size the resource asked for, as reported by fillInfo and used for flushing.
    VkDeviceSize size = 0;
    // The bytes of the block it holds from offset on (size rounded up to the placement unit).
    VkDeviceSize reserved = 0;
    // Maps of this allocation not yet undone. freeMemory takes them off the block's count.
    uint32_t mapCount = 0;
};

struct VmaPool_T {
    // A shallow copy: the pMemoryAllocateNext chain is read again for each new block, so the
    // caller must keep it alive as long as the pool.
    VmaPoolCreateInfo info;
    // The size of a new block, already resolved when the creation info left it at 0.
    VkDeviceSize blockSize = 0;
    std::vector<std::unique_ptr<VmaBlock>> blocks;
};

struct VmaAllocator_T {
    VmaAllocatorCreateInfo info;
    VkPhysicalDeviceMemoryProperties memoryProperties = {};
    VkPhysicalDeviceLimits limits = {};
    // Not recursive. allocateMemory and freeMemory lock it themselves, so they must not be called
    // with it held.
    std::mutex mutex;
    // Default blocks by memory type; buffers and linear images apart from optimal images so
    // that the buffer-image granularity never applies inside a block.
    std::vector<std::unique_ptr<VmaBlock>> defaultBlocks[VK_MAX_MEMORY_TYPES][2];
    std::vector<std::unique_ptr<VmaBlock>> dedicatedBlocks;
    // The pools not destroyed yet, so that statistics can count them and vmaDestroyAllocator can
    // free them.
    std::vector<VmaPool_T *> pools;

    // A heap of up to 1 GiB gives an eighth of itself, but at least 1 MiB, so that one block does
    // not use up a small heap: 256 MiB gives 32 MiB blocks, and 4 MiB gives 1 MiB.
    VkDeviceSize preferredBlockSize(uint32_t memoryType) const {
        const VkDeviceSize heapSize = memoryProperties.memoryHeaps[memoryProperties.memoryTypes[memoryType].heapIndex].size;
        if (heapSize <= SmallHeapLimit) {
            return alignUp(std::max<VkDeviceSize>(heapSize / 8, 1 << 20), 32);
        }
        return (info.preferredLargeHeapBlockSize != 0) ? info.preferredLargeHeapBlockSize : DefaultLargeHeapBlockSize;
    }

    bool isCoherent(uint32_t memoryType) const {
        return (memoryProperties.memoryTypes[memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
    }

    // The unit allocations of a memory type are placed on: host memory that is not coherent
    // is flushed and invalidated on whole atoms.
    VkDeviceSize placementUnit(uint32_t memoryType) const {
        const VkMemoryPropertyFlags flags = memoryProperties.memoryTypes[memoryType].propertyFlags;
        if ((flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) && !(flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)) {
            // With an atom of 64 bytes, offsets and sizes become multiples of 64, so flushing one
            // allocation does not touch its neighbour's bytes.
            return std::max<VkDeviceSize>(limits.nonCoherentAtomSize, 1);
        }
        return 1;
    }
};

namespace {

// What a resource needs from memory, filled in by the buffer and image create functions from the
// driver's answer.
struct MemoryRequest {
    VkDeviceSize size = 0;
    VkDeviceSize alignment = 1;
    uint32_t memoryTypeBits = 0;
    bool requiresDedicated = false;
    // Treated like a requirement: either flag leads to a dedicated block.
    bool prefersDedicated = false;
    bool optimalImage = false;
    // At most one of the two handles is set, and they matter only on the dedicated route.
    VkBuffer dedicatedBuffer = VK_NULL_HANDLE;
    VkImage dedicatedImage = VK_NULL_HANDLE;
};

// Turns usage and host access flags into three masks for vmaChooseMemoryType. Required bits must
// be there, while preferred and unwanted ones only weigh in the choice.
void translateCreateInfo(const VmaAllocationCreateInfo &createInfo, VkMemoryPropertyFlags &required,
                         VkMemoryPropertyFlags &preferred, VkMemoryPropertyFlags &unwanted) {
    required = createInfo.requiredFlags;
    preferred = createInfo.preferredFlags;
    unwanted = 0;
    const bool sequentialWrite = (createInfo.flags & VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT) != 0;
    const bool random = (createInfo.flags & VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT) != 0;
    if (sequentialWrite || random) {
        // Memory the host accesses must be mappable, whatever the usage value says.
        required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        preferred |= VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        // Random access includes reading, which is slow from uncached memory.
        if (random) {
            preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        }
        // Data the host writes stays out of device-local memory unless the caller named that flag,
        // which leaves such memory for resources the GPU uses most.
        if ((createInfo.usage == VMA_MEMORY_USAGE_AUTO) && !((required | preferred) & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) {
            unwanted |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        }
    }
    else if (createInfo.usage == VMA_MEMORY_USAGE_AUTO) {
        preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        // Without host access, memory that is also host visible is avoided, unless the caller
        // requires that flag.
        if (!(required & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
            unwanted |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        }
    }
    // A flag the caller named wins over the defaults above. If HOST_VISIBLE is preferred under
    // automatic usage, it must not also count against a type.
    unwanted &= ~(required | preferred);
}

// Makes one device memory object. The pNext chain is built from the back: the caller's chain, then
// the address flags, then the dedicated info, so each part points to the one before.
VkResult allocateDeviceMemory(VmaAllocator allocator, uint32_t memoryType, VkDeviceSize size,
                              VkBuffer dedicatedBuffer, VkImage dedicatedImage, void *extraNext,
                              VkDeviceMemory *memory) {
    // More than the whole heap can never be allocated (and may not be asked for).
    const VkMemoryHeap &heap = allocator->memoryProperties.memoryHeaps[allocator->memoryProperties.memoryTypes[memoryType].heapIndex];
    if (size > heap.size) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }

    VkMemoryAllocateInfo allocateInfo = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocateInfo.allocationSize = size;
    allocateInfo.memoryTypeIndex = memoryType;
    const void *next = extraNext;

    VkMemoryAllocateFlagsInfo flagsInfo = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    // The flag goes on each memory object, because a block is shared and a buffer placed in it
    // later may need a device address.
    if (allocator->info.flags & VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT) {
        flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        flagsInfo.pNext = next;
        next = &flagsInfo;
    }

    VkMemoryDedicatedAllocateInfo dedicatedInfo = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    // Vulkan accepts a buffer or an image here, not both. The unused handle stays null.
    if ((dedicatedBuffer != VK_NULL_HANDLE) || (dedicatedImage != VK_NULL_HANDLE)) {
        dedicatedInfo.buffer = dedicatedBuffer;
        dedicatedInfo.image = dedicatedImage;
        dedicatedInfo.pNext = next;
        next = &dedicatedInfo;
    }

    allocateInfo.pNext = next;
    return vkAllocateMemory(allocator->info.device, &allocateInfo, nullptr, memory);
}

// Places size bytes at the given alignment in a block; false when it does not fit.
bool placeInBlock(VmaBlock &block, VkDeviceSize size, VkDeviceSize alignment, VkDeviceSize *offset) {
    if (block.linear) {
        // Linear blocks place after the highest live allocation and do not look into gaps: with a
        // top of 100, alignment 64 and size 50, it starts at 128 and the top becomes 178.
        const VkDeviceSize start = alignUp(block.linearTop, alignment);
        if ((start + size) > block.size) {
            return false;
        }
        block.linearTop = start + size;
        // releaseFromBlock needs the end of each live allocation to find the new top.
        block.linearAllocations[start] = start + size;
        *offset = start;
        return true;
    }

    // Best fit: the smallest free range that holds the aligned allocation.
    auto best = block.freeRanges.end();
    VkDeviceSize bestSize = ~VkDeviceSize(0);
    for (auto it = block.freeRanges.begin(); it != block.freeRanges.end(); ++it) {
        const VkDeviceSize start = alignUp(it->first, alignment);
        // The test uses the aligned start, so padding counts as part of what must fit. The strict
        // comparison keeps the lowest offset among ranges of equal size.
        if (((start + size) <= (it->first + it->second)) && (it->second < bestSize)) {
            best = it;
            bestSize = it->second;
        }
    }
    if (best == block.freeRanges.end()) {
        return false;
    }

    // Copied out first, because erasing the range makes the iterator unusable.
    const VkDeviceSize rangeStart = best->first;
    const VkDeviceSize rangeEnd = best->first + best->second;
    const VkDeviceSize start = alignUp(rangeStart, alignment);
    block.freeRanges.erase(best);
    // What the allocation does not cover goes back as free ranges. From a free range of 100 to
    // 400, 64 bytes at alignment 256 take 256 to 320, which leaves 156 bytes at 100 and 80 bytes
    // at 320.
    if (start > rangeStart) {
        block.freeRanges[rangeStart] = start - rangeStart;
    }
    if ((start + size) < rangeEnd) {
        block.freeRanges[start + size] = rangeEnd - (start + size);
    }
    *offset = start;
    return true;
}

// Offset and size must be exactly those that were placed, so callers pass reserved and not the
// smaller requested size.
void releaseFromBlock(VmaBlock &block, VkDeviceSize offset, VkDeviceSize size) {
    block.allocationCount--;
    if (block.linear) {
        // The top comes down to the highest allocation still alive, so a freed tail below a
        // freed top is reclaimed too.
        block.linearAllocations.erase(offset);
        // With 0 to 64, 64 to 128 and 128 to 192 in use, freeing the middle one leaves the top at
        // 192. Freeing the last one then lowers it to 64.
        block.linearTop = block.linearAllocations.empty() ? 0 : block.linearAllocations.rbegin()->second;
        return;
    }

    VkDeviceSize start = offset;
    VkDeviceSize end = offset + size;
    // Finds the first free range behind the released one. Since free ranges do not overlap, this
    // one and the one before it are the only possible neighbours.
    auto next = block.freeRanges.lower_bound(start);
    // Freeing 64 to 128 between free ranges at 0 to 64 and 128 to 256 first moves the end to 256,
    // then the start to 0, and leaves one range of 256 bytes.
    if ((next != block.freeRanges.end()) && (next->first == end)) {
        end = next->first + next->second;
        next = block.freeRanges.erase(next);
    }
    // At begin() there is no range before the released one, and std::prev must not be called.
    if (next != block.freeRanges.begin()) {
        auto previous = std::prev(next);
        if ((previous->first + previous->second) == start) {
            start = previous->first;
            block.freeRanges.erase(previous);
        }
    }
    block.freeRanges[start] = end - start;
}

bool blockIsEmpty(const VmaBlock &block) { return block.allocationCount == 0; }

// Makes an empty shared block. On failure it returns null and leaves the driver's reason in
// result. The caller adds the block to a list.
std::unique_ptr<VmaBlock> newBlock(VmaAllocator allocator, uint32_t memoryType, VkDeviceSize size, bool linear,
                                   bool optimalImages, void *extraNext, VkResult *result) {
    auto block = std::make_unique<VmaBlock>();
    *result = allocateDeviceMemory(allocator, memoryType, size, VK_NULL_HANDLE, VK_NULL_HANDLE, extraNext, &block->memory);
    if (*result != VK_SUCCESS) {
        return nullptr;
    }
    block->size = size;
    block->memoryType = memoryType;
    block->linear = linear;
    block->optimalImages = optimalImages;
    // A linear block starts with its top at 0 and has no free ranges. A general one starts as a
    // single range covering it whole.
    if (!linear) {
        block->freeRanges[0] = size;
    }
    return block;
}

// Releases the Vulkan memory but not the VmaBlock itself, which the caller removes from its list
// afterwards.
void freeBlock(VmaAllocator allocator, VmaBlock &block) {
    if (block.mapCount > 0) {
        vkUnmapMemory(allocator->info.device, block.memory);
    }
    vkFreeMemory(allocator->info.device, block.memory, nullptr);
}

// Keeps at most one empty block per list (and at least keepCount blocks) so that a resource
// created and destroyed every frame does not allocate device memory every frame.
void trimEmptyBlocks(VmaAllocator allocator, std::vector<std::unique_ptr<VmaBlock>> &blocks, size_t keepCount) {
    bool keptEmpty = false;
    // The index is not advanced in the loop head, because erasing moves the next block into the
    // current place.
    for (size_t i = 0; i < blocks.size();) {
        // With keepCount 2 and three empty blocks, the first is kept, the second is freed, and the
        // third stays because only two are left.
        if (blockIsEmpty(*blocks[i]) && (blocks[i]->mapCount == 0) && (blocks.size() > keepCount)) {
            if (!keptEmpty) {
                keptEmpty = true;
                ++i;
                continue;
            }
            freeBlock(allocator, *blocks[i]);
            blocks.erase(blocks.begin() + i);
            continue;
        }
        ++i;
    }
}

// Finds memory for a request by one of three routes: the given pool, a dedicated block, or the
// shared default blocks. The handle stays in a unique_ptr until success, so an error return frees
// it and leaves allocationOut unwritten.
VkResult allocateMemory(VmaAllocator allocator, const MemoryRequest &request,
                        const VmaAllocationCreateInfo &createInfo, VmaAllocation *allocationOut) {
    std::lock_guard<std::mutex> lock(allocator->mutex);
    auto allocation = std::make_unique<VmaAllocation_T>();
    allocation->size = request.size;
    const VkDeviceSize granularity = std::max<VkDeviceSize>(allocator->limits.bufferImageGranularity, 1);

    if (createInfo.pool != nullptr) {
        VmaPool_T *pool = createInfo.pool;
        const uint32_t memoryType = pool->info.memoryTypeIndex;
        // A pool has one fixed memory type, so a resource that cannot live in that type is
        // refused.
        if (!(request.memoryTypeBits & (1u << memoryType))) {
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
        const bool linear = (pool->info.flags & VMA_POOL_CREATE_LINEAR_ALGORITHM_BIT) != 0;
        // Pool blocks hold buffers and images together: keep every allocation on its own
        // granularity pages (and atoms).
        const VkDeviceSize unit = std::max(granularity, allocator->placementUnit(memoryType));
        // Vulkan's alignments are powers of two, so the largest of them satisfies the others as
        // well.
        const VkDeviceSize alignment =
            std::max({request.alignment, unit, std::max<VkDeviceSize>(pool->info.minAllocationAlignment, 1)});
        // With a unit of 1024, a request of 1500 bytes holds 2048, so the next allocation starts
        // on a page of its own.
        const VkDeviceSize size = alignUp(request.size, unit);
        allocation->reserved = size;
        // The first block with room is taken. The best fit is looked for within a block, not
        // across blocks.
        for (auto &block : pool->blocks) {
            VkDeviceSize offset = 0;
            if (placeInBlock(*block, size, alignment, &offset)) {
                block->allocationCount++;
                allocation->block = block.get();
                allocation->pool = pool;
                allocation->offset = offset;
                *allocationOut = allocation.release();
                return VK_SUCCESS;
            }
        }
        // A maximum of 0 means that the number of blocks is not limited.
        if ((pool->info.maxBlockCount != 0) && (pool->blocks.size() >= pool->info.maxBlockCount)) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        VkResult result = VK_SUCCESS;
        // A request larger than the pool's block size gets a block of its own size.
        auto block = newBlock(allocator, memoryType, std::max(pool->blockSize, size), linear, false,
                              pool->info.pMemoryAllocateNext, &result);
        if (block == nullptr) {
            return result;
        }
        VkDeviceSize offset = 0;
        // This cannot fail: the new block is empty and at least as large as the request, and
        // offset 0 suits any alignment.
        placeInBlock(*block, size, alignment, &offset);
        block->allocationCount++;
        allocation->block = block.get();
        allocation->pool = pool;
        allocation->offset = offset;
        // Moving the unique_ptr leaves the block at its address, so the pointer stored in the
        // allocation stays good.
        pool->blocks.push_back(std::move(block));
        *allocationOut = allocation.release();
        return VK_SUCCESS;
    }

    const uint32_t memoryType = vmaMemoryTypeFor(allocator->memoryProperties, request.memoryTypeBits, createInfo);
    if (memoryType == UINT32_MAX) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }

    const VkDeviceSize blockSize = allocator->preferredBlockSize(memoryType);
    // More than half a block counts as big: with 64 MiB blocks, a 40 MiB resource gets its own
    // memory, as it would leave little room for others.
    const bool dedicated = (createInfo.flags & VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT) ||
                           request.requiresDedicated || request.prefersDedicated || (request.size > (blockSize / 2));
    if (dedicated) {
        auto block = std::make_unique<VmaBlock>();
        // The resource is named to the driver when dedicated memory was asked for by the caller or
        // the driver. One that is merely big gets plain memory.
        const bool named = request.requiresDedicated || request.prefersDedicated ||
                           (createInfo.flags & VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT);
        VkResult result = allocateDeviceMemory(allocator, memoryType, request.size,
                                               named ? request.dedicatedBuffer : VK_NULL_HANDLE,
                                               named ? request.dedicatedImage : VK_NULL_HANDLE, nullptr, &block->memory);
        if (result != VK_SUCCESS) {
            return result;
        }
        block->size = request.size;
        block->memoryType = memoryType;
        block->dedicated = true;
        // Set directly, since nothing is placed in a dedicated block. freeMemory frees it whole
        // without calling releaseFromBlock.
        block->allocationCount = 1;
        allocation->block = block.get();
        allocation->offset = 0;
        allocation->reserved = request.size;
        allocator->dedicatedBlocks.push_back(std::move(block));
        *allocationOut = allocation.release();
        return VK_SUCCESS;
    }

    // Index 1 holds optimally tiled images, and index 0 holds buffers and linear images.
    auto &blocks = allocator->defaultBlocks[memoryType][request.optimalImage ? 1 : 0];
    const VkDeviceSize unit = allocator->placementUnit(memoryType);
    const VkDeviceSize alignment = std::max(request.alignment, unit);
    const VkDeviceSize size = alignUp(request.size, unit);
    // This rounded size must go back on release, or the rounding would be lost from the block.
    allocation->reserved = size;
    for (auto &block : blocks) {
        VkDeviceSize offset = 0;
        if (placeInBlock(*block, size, alignment, &offset)) {
            block->allocationCount++;
            allocation->block = block.get();
            allocation->offset = offset;
            *allocationOut = allocation.release();
            return VK_SUCCESS;
        }
    }

    // A new block; smaller ones when the device refuses the preferred size.
    VkResult result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    // For 20 MiB and a preferred 64 MiB, it tries 64 and then 32, and stops before 16, which is
    // too small. The error returned is that of the last attempt.
    for (VkDeviceSize blockBytes = blockSize; blockBytes >= size; blockBytes /= 2) {
        auto block = newBlock(allocator, memoryType, blockBytes, false, request.optimalImage, nullptr, &result);
        if (block != nullptr) {
            VkDeviceSize offset = 0;
            placeInBlock(*block, size, alignment, &offset);
            block->allocationCount++;
            allocation->block = block.get();
            allocation->offset = offset;
            blocks.push_back(std::move(block));
            *allocationOut = allocation.release();
            return VK_SUCCESS;
        }
        if (blockBytes / 2 < size) {
            break;
        }
    }
    return result;
}

// Undoes an allocation: drops its maps, returns its range or its whole block, and deletes the
// handle, which must not be used again. The resource bound to it should be destroyed first.
void freeMemory(VmaAllocator allocator, VmaAllocation allocation) {
    std::lock_guard<std::mutex> lock(allocator->mutex);
    VmaBlock *block = allocation->block;
    // An allocation may be freed while mapped. Only its own share comes off the block's count, so
    // neighbours that are mapped keep their pointers.
    if (allocation->mapCount > 0) {
        block->mapCount -= allocation->mapCount;
        if (block->mapCount == 0) {
            vkUnmapMemory(allocator->info.device, block->memory);
            block->mapped = nullptr;
        }
    }

    if (block->dedicated) {
        auto &blocks = allocator->dedicatedBlocks;
        auto it = std::find_if(blocks.begin(), blocks.end(), [block](const auto &b) { return b.get() == block; });
        // The memory is freed before the erase, since the erase destroys the block. If this was
        // mapped, it was unmapped above and mapCount is 0, so it is not unmapped twice.
        freeBlock(allocator, *block);
        blocks.erase(it);
    }
    else if (allocation->pool != nullptr) {
        VmaPool_T *pool = allocation->pool;
        releaseFromBlock(*block, allocation->offset, allocation->reserved);
        trimEmptyBlocks(allocator, pool->blocks, pool->info.minBlockCount);
    }
    else {
        releaseFromBlock(*block, allocation->offset, allocation->reserved);
        // Trimming may destroy the block just released into, so nothing may read it after this
        // call.
        trimEmptyBlocks(allocator, allocator->defaultBlocks[block->memoryType][block->optimalImages ? 1 : 0], 0);
    }
    delete allocation;
}

// The info argument is optional. The mapped pointer is reported as null because mapping goes
// through vmaMapMemory.
void fillInfo(const VmaAllocation allocation, VmaAllocationInfo *info) {
    if (info == nullptr) {
        return;
    }
    info->memoryType = allocation->block->memoryType;
    info->deviceMemory = allocation->block->memory;
    info->offset = allocation->offset;
    info->size = allocation->size;
    info->pMappedData = nullptr;
    info->pUserData = nullptr;
    info->pName = nullptr;
}

// The range of a mapped allocation widened to the non-coherent atom size inside its block.
VkMappedMemoryRange atomRange(VmaAllocator allocator, VmaAllocation allocation) {
    const VkDeviceSize atom = std::max<VkDeviceSize>(allocator->limits.nonCoherentAtomSize, 1);
    VkMappedMemoryRange range = {VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    range.memory = allocation->block->memory;
    // With an atom of 64, an allocation at 100 of 50 bytes gives a start of 64, an end of 192 and
    // a size of 128.
    range.offset = alignDown(allocation->offset, atom);
    const VkDeviceSize end = std::min(alignUp(allocation->offset + allocation->size, atom), allocation->block->size);
    // The block's size need not be a multiple of the atom, and VK_WHOLE_SIZE is the form Vulkan
    // accepts for a range that runs to the end.
    range.size = (end == allocation->block->size) ? VK_WHOLE_SIZE : (end - range.offset);
    return range;
}

} // namespace

// Picks the cheapest memory type that the resource allows and that has the required flags. It
// returns UINT32_MAX when none qualifies.
uint32_t vmaChooseMemoryType(const VkPhysicalDeviceMemoryProperties &properties, uint32_t typeBits,
                             VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred,
                             VkMemoryPropertyFlags unwanted) {
    // Protected and lazily allocated memory only when asked for.
    const VkMemoryPropertyFlags excluded =
        (VK_MEMORY_PROPERTY_PROTECTED_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT) & ~required;
    uint32_t best = UINT32_MAX;
    int bestCost = 0;
    for (uint32_t i = 0; i < properties.memoryTypeCount; i++) {
        if (!(typeBits & (1u << i))) {
            continue;
        }
        const VkMemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
        if (((flags & required) != required) || (flags & excluded)) {
            continue;
        }
        // Each missing preferred flag and each present unwanted one costs 1. With DEVICE_LOCAL
        // preferred and HOST_VISIBLE unwanted, a type with just the first costs 0, one with both
        // costs 1, and one with just the second costs 2.
        const int cost = std::popcount(preferred & ~flags) + std::popcount(unwanted & flags);
        // On equal cost the lower index stays.
        if ((best == UINT32_MAX) || (cost < bestCost)) {
            best = i;
            bestCost = cost;
        }
    }
    return best;
}

// Records the device's properties but allocates no device memory: blocks come with the first pool
// or resource that needs them.
VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo *createInfo, VmaAllocator *allocator) {
    *allocator = nullptr;
    if ((createInfo == nullptr) || (createInfo->device == VK_NULL_HANDLE) ||
        (createInfo->physicalDevice == VK_NULL_HANDLE)) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    auto result = std::make_unique<VmaAllocator_T>();
    result->info = *createInfo;
    if (createInfo->pMemoryProperties != nullptr) {
        result->memoryProperties = *createInfo->pMemoryProperties;
    }
    else {
        vkGetPhysicalDeviceMemoryProperties(createInfo->physicalDevice, &result->memoryProperties);
    }
    // The properties were copied, so the caller's pointer is dropped and need not stay valid.
    result->info.pMemoryProperties = nullptr;
    VkPhysicalDeviceProperties properties = {};
    vkGetPhysicalDeviceProperties(createInfo->physicalDevice, &properties);
    result->limits = properties.limits;
    // A nonzero value from the caller replaces the device's atom size, and placement and flushing
    // both follow it.
    if (createInfo->nonCoherentAtomSize != 0) {
        result->limits.nonCoherentAtomSize = createInfo->nonCoherentAtomSize;
    }
    *allocator = result.release();
    return VK_SUCCESS;
}

// Frees the default, dedicated and pool blocks whether or not allocations remain in them. It takes
// no lock, so no other thread may still be using the allocator.
void vmaDestroyAllocator(VmaAllocator allocator) {
    if (allocator == nullptr) {
        return;
    }
    for (auto &perType : allocator->defaultBlocks) {
        for (auto &blocks : perType) {
            for (auto &block : blocks) {
                freeBlock(allocator, *block);
            }
        }
    }
    for (auto &block : allocator->dedicatedBlocks) {
        freeBlock(allocator, *block);
    }
    // These are pools that vmaDestroyPool was not called for. Their handles are invalid
    // afterwards.
    for (VmaPool_T *pool : allocator->pools) {
        for (auto &block : pool->blocks) {
            freeBlock(allocator, *block);
        }
        delete pool;
    }
    delete allocator;
}

// The pointer leads into the allocator and is good until the allocator is destroyed.
void vmaGetMemoryProperties(VmaAllocator allocator, const VkPhysicalDeviceMemoryProperties **properties) {
    *properties = &allocator->memoryProperties;
}

// Needs the properties but no allocator, and allocateMemory uses it too, so both make the same
// choice for the same input.
uint32_t vmaMemoryTypeFor(const VkPhysicalDeviceMemoryProperties &properties, uint32_t typeBits,
                          const VmaAllocationCreateInfo &createInfo) {
    VkMemoryPropertyFlags required = 0, preferred = 0, unwanted = 0;
    translateCreateInfo(createInfo, required, preferred, unwanted);
    // A caller's mask of 0 means no further limit. Any other value narrows what the resource
    // allows.
    if (createInfo.memoryTypeBits != 0) {
        typeBits &= createInfo.memoryTypeBits;
    }
    return vmaChooseMemoryType(properties, typeBits, required, preferred, unwanted);
}

// When no type fits, memoryTypeIndex is left unwritten.
VkResult vmaFindMemoryTypeIndex(VmaAllocator allocator, uint32_t memoryTypeBits,
                                const VmaAllocationCreateInfo *createInfo, uint32_t *memoryTypeIndex) {
    const uint32_t index = vmaMemoryTypeFor(allocator->memoryProperties, memoryTypeBits, *createInfo);
    if (index == UINT32_MAX) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    *memoryTypeIndex = index;
    return VK_SUCCESS;
}

// Checks the settings, then allocates minBlockCount blocks ahead, so a pool either starts with its
// minimum or is not created.
VkResult vmaCreatePool(VmaAllocator allocator, const VmaPoolCreateInfo *createInfo, VmaPool *poolOut) {
    *poolOut = nullptr;
    if (createInfo->memoryTypeIndex >= allocator->memoryProperties.memoryTypeCount) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    if ((createInfo->maxBlockCount != 0) && (createInfo->minBlockCount > createInfo->maxBlockCount)) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    auto pool = std::make_unique<VmaPool_T>();
    pool->info = *createInfo;
    // A block size of 0 takes the size that default blocks of this memory type would have.
    pool->blockSize = (createInfo->blockSize != 0) ? createInfo->blockSize
                                                   : allocator->preferredBlockSize(createInfo->memoryTypeIndex);
    const bool linear = (createInfo->flags & VMA_POOL_CREATE_LINEAR_ALGORITHM_BIT) != 0;
    std::lock_guard<std::mutex> lock(allocator->mutex);
    for (size_t i = 0; i < createInfo->minBlockCount; i++) {
        VkResult result = VK_SUCCESS;
        auto block = newBlock(allocator, createInfo->memoryTypeIndex, pool->blockSize, linear, false,
                              createInfo->pMemoryAllocateNext, &result);
        if (block == nullptr) {
            // The pool's destructor would drop the blocks without freeing their device memory, so
            // those already made are freed by hand.
            for (auto &b : pool->blocks) {
                freeBlock(allocator, *b);
            }
            return result;
        }
        pool->blocks.push_back(std::move(block));
    }
    // The pool is listed only once its blocks exist, so a failed creation leaves no trace in the
    // allocator.
    allocator->pools.push_back(pool.get());
    *poolOut = pool.release();
    return VK_SUCCESS;
}

// Frees the blocks with whatever is still placed in them. Allocations from the pool must be freed
// before, because freeMemory reads both the block and the pool.
void vmaDestroyPool(VmaAllocator allocator, VmaPool pool) {
    if (pool == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(allocator->mutex);
    for (auto &block : pool->blocks) {
        freeBlock(allocator, *block);
    }
    auto &pools = allocator->pools;
    pools.erase(std::remove(pools.begin(), pools.end(), pool), pools.end());
    delete pool;
}

// Creates the buffer, finds memory for it and binds the two. On failure each step before it is
// undone, and both outputs are null.
VkResult vmaCreateBufferWithAlignment(VmaAllocator allocator, const VkBufferCreateInfo *bufferCreateInfo,
                                      const VmaAllocationCreateInfo *allocationCreateInfo,
                                      VkDeviceSize minAlignment, VkBuffer *buffer, VmaAllocation *allocation,
                                      VmaAllocationInfo *allocationInfo) {
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vkCreateBuffer(allocator->info.device, bufferCreateInfo, nullptr, buffer);
    if (result != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        return result;
    }

    VkBufferMemoryRequirementsInfo2 requirementsInfo = {VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2};
    requirementsInfo.buffer = *buffer;
    VkMemoryDedicatedRequirements dedicatedRequirements = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    VkMemoryRequirements2 requirements = {VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2};
    // The driver fills this chained struct with its wish for dedicated memory in the same call.
    requirements.pNext = &dedicatedRequirements;
    vkGetBufferMemoryRequirements2(allocator->info.device, &requirementsInfo, &requirements);

    MemoryRequest request;
    request.size = requirements.memoryRequirements.size;
    // The stricter of the driver's and the caller's alignment counts, and never less than 1.
    request.alignment = std::max<VkDeviceSize>(std::max<VkDeviceSize>(requirements.memoryRequirements.alignment, minAlignment), 1);
    request.memoryTypeBits = requirements.memoryRequirements.memoryTypeBits;
    request.requiresDedicated = dedicatedRequirements.requiresDedicatedAllocation;
    request.prefersDedicated = dedicatedRequirements.prefersDedicatedAllocation;
    request.dedicatedBuffer = *buffer;

    result = allocateMemory(allocator, request, *allocationCreateInfo, allocation);
    if (result == VK_SUCCESS) {
        {
            // The block's memory may be mapped by another thread at the same time.
            std::lock_guard<std::mutex> lock(allocator->mutex);
            result = vkBindBufferMemory(allocator->info.device, *buffer, (*allocation)->block->memory, (*allocation)->offset);
        }
        if (result != VK_SUCCESS) {
            // The inner scope has ended by now, which matters because freeMemory locks the same
            // mutex.
            freeMemory(allocator, *allocation);
            *allocation = nullptr;
        }
    }
    if (result != VK_SUCCESS) {
        // Reached when either the allocation or the binding failed. The buffer is not yet in the
        // caller's hands, so it is destroyed here.
        vkDestroyBuffer(allocator->info.device, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
        return result;
    }
    fillInfo(*allocation, allocationInfo);
    return VK_SUCCESS;
}

VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo *bufferCreateInfo,
                         const VmaAllocationCreateInfo *allocationCreateInfo, VkBuffer *buffer,
                         VmaAllocation *allocation, VmaAllocationInfo *allocationInfo) {
    // A minimum alignment of 1 leaves the driver's own requirement in force.
    return vmaCreateBufferWithAlignment(allocator, bufferCreateInfo, allocationCreateInfo, 1, buffer, allocation,
                                        allocationInfo);
}

// The buffer goes before its memory. Either handle may be null, and is then skipped.
void vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation) {
    if (buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(allocator->info.device, buffer, nullptr);
    }
    if (allocation != nullptr) {
        freeMemory(allocator, allocation);
    }
}

// Takes the same steps as the buffer version, but has no minimum alignment from the caller and
// notes the tiling.
VkResult vmaCreateImage(VmaAllocator allocator, const VkImageCreateInfo *imageCreateInfo,
                        const VmaAllocationCreateInfo *allocationCreateInfo, VkImage *image,
                        VmaAllocation *allocation, VmaAllocationInfo *allocationInfo) {
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vkCreateImage(allocator->info.device, imageCreateInfo, nullptr, image);
    if (result != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return result;
    }

    VkImageMemoryRequirementsInfo2 requirementsInfo = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2};
    requirementsInfo.image = *image;
    VkMemoryDedicatedRequirements dedicatedRequirements = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    VkMemoryRequirements2 requirements = {VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2};
    requirements.pNext = &dedicatedRequirements;
    vkGetImageMemoryRequirements2(allocator->info.device, &requirementsInfo, &requirements);

    MemoryRequest request;
    request.size = requirements.memoryRequirements.size;
    request.alignment = std::max<VkDeviceSize>(requirements.memoryRequirements.alignment, 1);
    request.memoryTypeBits = requirements.memoryRequirements.memoryTypeBits;
    request.requiresDedicated = dedicatedRequirements.requiresDedicatedAllocation;
    request.prefersDedicated = dedicatedRequirements.prefersDedicatedAllocation;
    // Decides which default list is searched. Pools and dedicated blocks do not look at it.
    request.optimalImage = (imageCreateInfo->tiling == VK_IMAGE_TILING_OPTIMAL);
    request.dedicatedImage = *image;

    result = allocateMemory(allocator, request, *allocationCreateInfo, allocation);
    if (result == VK_SUCCESS) {
        {
            // The block's memory may be mapped by another thread at the same time.
            std::lock_guard<std::mutex> lock(allocator->mutex);
            result = vkBindImageMemory(allocator->info.device, *image, (*allocation)->block->memory, (*allocation)->offset);
        }
        if (result != VK_SUCCESS) {
            // As with buffers, this must run outside the locked scope above.
            freeMemory(allocator, *allocation);
            *allocation = nullptr;
        }
    }
    if (result != VK_SUCCESS) {
        vkDestroyImage(allocator->info.device, *image, nullptr);
        *image = VK_NULL_HANDLE;
        return result;
    }
    fillInfo(*allocation, allocationInfo);
    return VK_SUCCESS;
}

// Same order as for buffers: first the image, then the memory under it.
void vmaDestroyImage(VmaAllocator allocator, VkImage image, VmaAllocation allocation) {
    if (image != VK_NULL_HANDLE) {
        vkDestroyImage(allocator->info.device, image, nullptr);
    }
    if (allocation != nullptr) {
        freeMemory(allocator, allocation);
    }
}

// Returns the allocation's address inside a mapping that its block shares. Calls are counted, so
// each successful one needs its own vmaUnmapMemory or the final freeMemory.
VkResult vmaMapMemory(VmaAllocator allocator, VmaAllocation allocation, void **data) {
    *data = nullptr;
    std::lock_guard<std::mutex> lock(allocator->mutex);
    VmaBlock *block = allocation->block;
    const VkMemoryPropertyFlags flags = allocator->memoryProperties.memoryTypes[block->memoryType].propertyFlags;
    if (!(flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    if (block->mapCount == 0) {
        // The whole block is mapped, so a later map of another allocation in it just adds to the
        // count and uses the same address.
        VkResult result = vkMapMemory(allocator->info.device, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped);
        if (result != VK_SUCCESS) {
            block->mapped = nullptr;
            return result;
        }
    }
    block->mapCount++;
    allocation->mapCount++;
    // Memory that is not coherent needs this before the host can see what the device wrote.
    if (!allocator->isCoherent(block->memoryType)) {
        VkMappedMemoryRange range = atomRange(allocator, allocation);
        vkInvalidateMappedMemoryRanges(allocator->info.device, 1, &range);
    }
    *data = static_cast<uint8_t *>(block->mapped) + allocation->offset;
    return VK_SUCCESS;
}

// An allocation that is not mapped is left alone, so a surplus call does not take a count that
// belongs to a neighbour.
void vmaUnmapMemory(VmaAllocator allocator, VmaAllocation allocation) {
    std::lock_guard<std::mutex> lock(allocator->mutex);
    VmaBlock *block = allocation->block;
    if (allocation->mapCount == 0) {
        return;
    }
    // Makes the host's writes visible to the device. It has to come before the unmapping, because
    // Vulkan flushes only mapped ranges.
    if (!allocator->isCoherent(block->memoryType)) {
        VkMappedMemoryRange range = atomRange(allocator, allocation);
        vkFlushMappedMemoryRanges(allocator->info.device, 1, &range);
    }
    allocation->mapCount--;
    block->mapCount--;
    // The mapping ends with the last user in the block. Until then, pointers of other allocations
    // stay valid.
    if (block->mapCount == 0) {
        vkUnmapMemory(allocator->info.device, block->memory);
        block->mapped = nullptr;
    }
}

namespace {

// Adds to the totals without clearing them, so it can be called for one list after another.
void addBlocks(const std::vector<std::unique_ptr<VmaBlock>> &blocks, VmaTotalStatistics *statistics) {
    for (const auto &block : blocks) {
        statistics->blockCount++;
        statistics->blockBytes += block->size;
        statistics->allocationCount += block->allocationCount;
        if (block->dedicated) {
            statistics->allocationBytes += block->size;
        }
        else if (block->linear) {
            // Counts up to the top, so gaps left by freed allocations below it are included.
            statistics->allocationBytes += block->linearTop;
        }
        else {
            VkDeviceSize freeBytes = 0;
            for (const auto &range : block->freeRanges) {
                freeBytes += range.second;
            }
            // What is not free counts as allocated, including bytes added by rounding: a block of
            // 1024 with free ranges of 100 and 200 adds 724.
            statistics->allocationBytes += block->size - freeBytes;
        }
    }
}

} // namespace

// Holds the lock throughout, so the totals are one consistent picture of the default, dedicated
// and pool blocks.
void vmaCalculateStatistics(VmaAllocator allocator, VmaTotalStatistics *statistics) {
    *statistics = {};
    std::lock_guard<std::mutex> lock(allocator->mutex);
    for (const auto &perType : allocator->defaultBlocks) {
        for (const auto &blocks : perType) {
            addBlocks(blocks, statistics);
        }
    }
    addBlocks(allocator->dedicatedBlocks, statistics);
    for (const VmaPool_T *pool : allocator->pools) {
        addBlocks(pool->blocks, statistics);
    }
}

// The same count limited to one pool, whose handle must still be alive.
void vmaCalculatePoolStatistics(VmaAllocator allocator, VmaPool pool, VmaTotalStatistics *statistics) {
    *statistics = {};
    std::lock_guard<std::mutex> lock(allocator->mutex);
    addBlocks(pool->blocks, statistics);
}

} // namespace rhi
