// The memory layer: host heaps, sub-allocation, pools, placement in memory that is not
// coherent, and random use from several threads.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "support/vulkan_test_device.h"

namespace rhi::test {
namespace {

// Exercises the device's memory through buffers, textures and pools, and judges the outcome by
// allocator statistics, placement offsets and the bytes that come back from mappings. Most tests
// go through the render interface and then look into the Vulkan objects behind it; the one for
// non-coherent memory builds a second allocator on the same device. Tests that count allocations
// take a snapshot first and compare with it at the end, so everything created in between has to be
// released before the last count. The random test at the end combines these kinds of placement on
// four threads.
class MemoryTest : public VulkanTest {
protected:
    // Whether the device has memory that is both device-local and host-visible.
    bool hasHostVisibleDeviceLocal() const {
        const VkPhysicalDeviceMemoryProperties *properties = nullptr;
        vmaGetMemoryProperties(vulkanDevice()->allocator, &properties);
        for (uint32_t i = 0; i < properties->memoryTypeCount; i++) {
            const VkMemoryPropertyFlags both = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
            // Both bits have to be on the same memory type; finding each on a different type does
            // not count.
            if ((properties->memoryTypes[i].propertyFlags & both) == both) {
                return true;
            }
        }
        return false;
    }

    // The offset is relative to the VkDeviceMemory that holds the buffer, so two offsets can be
    // compared only when both buffers lie in the same block. The cast requires a buffer made by
    // the Vulkan device.
    static VkDeviceSize offsetOf(const RenderBuffer *buffer) {
        return static_cast<const VulkanBuffer *>(buffer)->allocationDetails.offset;
    }
};

TEST_F(MemoryTest, HostHeapsMapAndKeepTheirData) {
    for (RenderHeapType heap : {RenderHeapType::UPLOAD, RenderHeapType::READBACK, RenderHeapType::GPU_UPLOAD}) {
        // Skips just this heap: a device without such memory still has the other two checked.
        if ((heap == RenderHeapType::GPU_UPLOAD) && !hasHostVisibleDeviceLocal()) {
            continue;
        }
        auto buffer = device()->createBuffer(RenderBufferDesc{1000, heap, RenderBufferFlag::NONE, heap == RenderHeapType::READBACK});
        uint8_t *mapped = static_cast<uint8_t *>(buffer->map());
        ASSERT_NE(mapped, nullptr) << uint32_t(heap);
        // Nested mappings share the pointer.
        EXPECT_EQ(buffer->map(), mapped);
        std::memset(mapped, 0x5A, 1000);
        // One unmap for each of the two maps above.
        buffer->unmap();
        buffer->unmap();
        const uint8_t *again = static_cast<const uint8_t *>(buffer->map());
        ASSERT_NE(again, nullptr);
        // Byte 999 is the last of the 1000 written, so the check also shows that the mapping
        // reaches the buffer's end after being unmapped and mapped again.
        EXPECT_EQ(again[999], 0x5A);
        buffer->unmap();
    }
}

TEST_F(MemoryTest, SubAllocationsNeverOverlapAndFreedSpaceIsReused) {
    VmaTotalStatistics before;
    vmaCalculateStatistics(vulkanDevice()->allocator, &before);
    std::vector<std::unique_ptr<RenderBuffer>> buffers;
    for (int i = 0; i < 64; i++) {
        // Sizes run from 1000 to 1000 + 333 * 6 = 2998 bytes, so neighbours differ in size and the
        // holes made later do too.
        buffers.push_back(device()->createBuffer(RenderBufferDesc::DefaultBuffer(1000 + 333 * (i % 7), RenderBufferFlag::VERTEX)));
    }
    // Compares every pair of live buffers, which is cheap for 64 of them: 64 * 63 / 2 = 2016
    // pairs. Buffers in different device memory cannot overlap and are passed over.
    auto overlapChecks = [&] {
        std::vector<const VulkanBuffer *> live;
        for (const auto &buffer : buffers) {
            if (buffer != nullptr) {
                live.push_back(static_cast<const VulkanBuffer *>(buffer.get()));
            }
        }
        for (size_t a = 0; a < live.size(); a++) {
            for (size_t b = a + 1; b < live.size(); b++) {
                const VmaAllocationInfo &x = live[a]->allocationDetails, &y = live[b]->allocationDetails;
                if (x.deviceMemory != y.deviceMemory) {
                    continue;
                }
                // Ranges are half-open, so touching is allowed: one that covers 0 to 1000 may be
                // followed by one starting at 1000.
                EXPECT_TRUE((x.offset + x.size <= y.offset) || (y.offset + y.size <= x.offset))
                    << "allocations " << a << " and " << b << " overlap";
            }
        }
    };
    overlapChecks();

    VmaTotalStatistics full;
    vmaCalculateStatistics(vulkanDevice()->allocator, &full);
    // Frees every second buffer, leaving 32 holes between live neighbours instead of one large
    // free area.
    for (size_t i = 0; i < buffers.size(); i += 2) {
        buffers[i].reset();
    }
    for (size_t i = 0; i < buffers.size(); i += 2) {
        // 900 bytes is less than the smallest size freed, so the refill can go into the holes and
        // the block count below must not change.
        buffers[i] = device()->createBuffer(RenderBufferDesc::DefaultBuffer(900, RenderBufferFlag::VERTEX));
    }
    overlapChecks();
    VmaTotalStatistics refilled;
    vmaCalculateStatistics(vulkanDevice()->allocator, &refilled);
    EXPECT_EQ(refilled.blockCount, full.blockCount) << "freed space was not reused";

    buffers.clear();
    VmaTotalStatistics after;
    vmaCalculateStatistics(vulkanDevice()->allocator, &after);
    // The allocation count must return exactly, while one extra block is tolerated, since the
    // allocator may keep an empty one for later use.
    EXPECT_EQ(after.allocationCount, before.allocationCount);
    EXPECT_LE(after.blockCount, before.blockCount + 1) << "empty blocks are kept";
}

TEST_F(MemoryTest, PoolsAllocateFromTheirOwnBlocks) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.minBlockCount = 1;
    // Declared before the buffer and the texture, so it would be destroyed after them even if a
    // fatal assertion left the test early.
    auto pool = device()->createPool(poolDesc);
    VulkanPool *vulkanPool = static_cast<VulkanPool *>(pool.get());
    ASSERT_NE(vulkanPool->vk, nullptr);
    VmaTotalStatistics statistics;
    vmaCalculatePoolStatistics(vulkanDevice()->allocator, vulkanPool->vk, &statistics);
    // With a minimum of one, the block exists before anything is allocated from it.
    EXPECT_EQ(statistics.blockCount, 1u);
    EXPECT_EQ(statistics.allocationCount, 0u);

    auto buffer = pool->createBuffer(RenderBufferDesc::UploadBuffer(4096));
    // Shares the pool with the buffer: the counts below must show two allocations in the same
    // single block.
    auto texture = pool->createTexture(RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_NE(static_cast<VulkanBuffer *>(buffer.get())->vk, VK_NULL_HANDLE);
    ASSERT_NE(static_cast<VulkanTexture *>(texture.get())->vk, VK_NULL_HANDLE);
    EXPECT_EQ(static_cast<VulkanBuffer *>(buffer.get())->pool, vulkanPool);
    vmaCalculatePoolStatistics(vulkanDevice()->allocator, vulkanPool->vk, &statistics);
    EXPECT_EQ(statistics.allocationCount, 2u);
    EXPECT_EQ(statistics.blockCount, 1u);
    void *mapped = buffer->map();
    ASSERT_NE(mapped, nullptr);
    buffer->unmap();
    buffer.reset();
    texture.reset();
    vmaCalculatePoolStatistics(vulkanDevice()->allocator, vulkanPool->vk, &statistics);
    EXPECT_EQ(statistics.allocationCount, 0u);
    EXPECT_EQ(statistics.blockCount, 1u) << "the minimum block count stays";
}

TEST_F(MemoryTest, LinearPoolWithOneBlockRunsFullAndResetsWhenEmpty) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::DEFAULT;
    poolDesc.maxBlockCount = 1;
    poolDesc.useLinearAlgorithm = true;
    auto pool = device()->createPool(poolDesc);
    VulkanPool *vulkanPool = static_cast<VulkanPool *>(pool.get());
    ASSERT_NE(vulkanPool->vk, nullptr);

    // Makes the pool create its block, so that the block's real size can be read from the
    // statistics; the sizes below follow from it.
    auto first = pool->createBuffer(RenderBufferDesc::DefaultBuffer(1 << 20));
    VmaTotalStatistics statistics;
    vmaCalculatePoolStatistics(vulkanDevice()->allocator, vulkanPool->vk, &statistics);
    ASSERT_EQ(statistics.blockCount, 1u);
    const VkDeviceSize blockBytes = statistics.blockBytes;

    // Fill the block; the allocation after the last that fits fails with the allocator message.
    std::vector<std::unique_ptr<RenderBuffer>> buffers;
    // Eight chunks would fill the block exactly, but the first buffer already takes 1 MiB. In a
    // block of 64 MiB, for example, a chunk is 8 MiB, seven bring the total to 57 MiB, and the
    // eighth and ninth fail. Nine tries therefore always run past the end.
    const uint64_t chunk = blockBytes / 8;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 9; i++) {
        buffers.push_back(pool->createBuffer(RenderBufferDesc::DefaultBuffer(chunk)));
    }
    const std::string output = testing::internal::GetCapturedStderr();
    // 0xFFFFFFFE is -2, VK_ERROR_OUT_OF_DEVICE_MEMORY: the pool may not add a second block.
    EXPECT_NE(output.find("vmaCreateBuffer failed with error code 0xFFFFFFFE.\n"), std::string::npos) << output;
    // A failed creation still returns an object, with a null handle inside, so callers have to
    // check the handle or isValid rather than the pointer.
    EXPECT_EQ(static_cast<VulkanBuffer *>(buffers.back().get())->vk, VK_NULL_HANDLE);
    vmaCalculatePoolStatistics(vulkanDevice()->allocator, vulkanPool->vk, &statistics);
    EXPECT_EQ(statistics.blockCount, 1u);

    // Everything goes, including the first buffer at the bottom, because the block can start over
    // only when it is empty.
    buffers.clear();
    first.reset();
    // Just 4096 bytes short of the whole block, so it fits only if allocation begins again at the
    // front.
    auto again = pool->createBuffer(RenderBufferDesc::DefaultBuffer(blockBytes - 4096));
    EXPECT_NE(static_cast<VulkanBuffer *>(again.get())->vk, VK_NULL_HANDLE) << "an empty linear block starts over";
}

// A freed allocation below the top of a linear block is given back when the top goes too.
TEST_F(MemoryTest, LinearPoolReclaimsAFreedTailBelowAFreedTop) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    // A single block keeps all offsets comparable and leaves the last allocation no other place to
    // go.
    poolDesc.maxBlockCount = 1;
    poolDesc.useLinearAlgorithm = true;
    auto pool = device()->createPool(poolDesc);
    ASSERT_TRUE(pool->isValid());
    constexpr uint64_t chunk = 64 << 10;
    auto bottom = pool->createBuffer(RenderBufferDesc::UploadBuffer(chunk));
    auto middle = pool->createBuffer(RenderBufferDesc::UploadBuffer(chunk));
    auto top = pool->createBuffer(RenderBufferDesc::UploadBuffer(chunk));
    const VkDeviceSize middleOffset = offsetOf(middle.get());
    // The rest of the test needs a block that fills upwards, with top placed after middle.
    ASSERT_GT(offsetOf(top.get()), middleOffset);

    middle.reset();  // below the top: nothing to give back yet
    top.reset();     // now the top comes down past the middle too
    auto both = pool->createBuffer(RenderBufferDesc::UploadBuffer(2 * chunk));
    ASSERT_TRUE(both->isValid());
    // If the three were packed from 0, middle would start at 65536 and top at 131072. The new
    // buffer of 131072 bytes must start at 65536; had only top's space been given back, it would
    // start at 131072.
    EXPECT_EQ(offsetOf(both.get()), middleOffset);
    EXPECT_GE(offsetOf(both.get()), offsetOf(bottom.get()) + chunk);
}

// Host memory that is not coherent is flushed and invalidated on whole atoms: every
// sub-allocation there starts on an atom and no other starts before the atom after its end.
// The device's memory is coherent, so a second allocator over it is told it is not, with an
// atom larger than the device's (flushes on it stay valid for the validation layer).
TEST_F(MemoryTest, NonCoherentSubAllocationsOwnWholeAtoms) {
    VulkanDevice *vulkan = vulkanDevice();
    const VkPhysicalDeviceMemoryProperties *deviceProperties = nullptr;
    vmaGetMemoryProperties(vulkan->allocator, &deviceProperties);
    // A copy, so clearing the coherent bit changes only what the second allocator is told and not
    // the first allocator's own table.
    VkPhysicalDeviceMemoryProperties properties = *deviceProperties;
    for (uint32_t i = 0; i < properties.memoryTypeCount; i++) {
        properties.memoryTypes[i].propertyFlags &= ~VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    }
    constexpr VkDeviceSize atom = 1024;
    // Being a multiple of the device's atom makes each range aligned to 1024 aligned for the
    // device too. The maximum with 1 avoids a division by zero if the limit is reported as 0.
    ASSERT_EQ(atom % std::max<VkDeviceSize>(vulkan->physicalDeviceProperties.limits.nonCoherentAtomSize, 1), 0u);
    VmaAllocatorCreateInfo allocatorInfo;
    allocatorInfo.physicalDevice = vulkan->physicalDevice;
    allocatorInfo.device = vulkan->vk;
    allocatorInfo.instance = vulkanInterface()->instance;
    allocatorInfo.vulkanApiVersion = vulkanInterface()->appInfo.apiVersion;
    allocatorInfo.pMemoryProperties = &properties;
    allocatorInfo.nonCoherentAtomSize = atom;
    VmaAllocator allocator = nullptr;
    ASSERT_EQ(vmaCreateAllocator(&allocatorInfo, &allocator), VK_SUCCESS);

    VmaAllocationCreateInfo upload;
    upload.usage = VMA_MEMORY_USAGE_AUTO;
    upload.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    VmaPoolCreateInfo poolInfo;
    // ~0u allows every memory type, so the choice rests on the usage and the host access flag
    // alone.
    ASSERT_EQ(vmaFindMemoryTypeIndex(allocator, ~0u, &upload, &poolInfo.memoryTypeIndex), VK_SUCCESS);
    VmaPool pool = nullptr;
    ASSERT_EQ(vmaCreatePool(allocator, &poolInfo, &pool), VK_SUCCESS);

    // A null pool means the allocator's default blocks, so the same checks cover both ways of
    // placement.
    for (VmaPool placement : {VmaPool(nullptr), pool}) {
        SCOPED_TRACE(placement ? "pool" : "default blocks");
        VmaAllocationCreateInfo createInfo = upload;
        createInfo.pool = placement;
        VkBufferCreateInfo bufferInfo = {};
        bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        struct Placed {
            VkBuffer buffer;
            VmaAllocation allocation;
            VmaAllocationInfo info;
        };
        std::vector<Placed> placed(12);
        for (size_t i = 0; i < placed.size(); i++) {
            // Sizes go from 100 to 507 bytes, all below the atom of 1024, so packing them without
            // rounding would put several into one atom.
            bufferInfo.size = 100 + 37 * i;
            ASSERT_EQ(vmaCreateBuffer(allocator, &bufferInfo, &createInfo, &placed[i].buffer, &placed[i].allocation,
                                      &placed[i].info),
                      VK_SUCCESS);
            void *mapped = nullptr;
            ASSERT_EQ(vmaMapMemory(allocator, placed[i].allocation, &mapped), VK_SUCCESS);  // invalidates
            std::memset(mapped, int(i), bufferInfo.size);
            vmaUnmapMemory(allocator, placed[i].allocation);  // flushes
        }
        // Sorted by memory and then by offset, so that each entry needs comparing only with the
        // one before it.
        std::sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
            return std::make_pair(a.info.deviceMemory, a.info.offset) < std::make_pair(b.info.deviceMemory, b.info.offset);
        });
        for (size_t i = 0; i < placed.size(); i++) {
            EXPECT_EQ(placed[i].info.offset % atom, 0u) << "allocation at " << placed[i].info.offset;
            if ((i > 0) && (placed[i].info.deviceMemory == placed[i - 1].info.deviceMemory)) {
                const VkDeviceSize previousEnd = placed[i - 1].info.offset + placed[i - 1].info.size;
                // Rounds the previous end up to a whole atom. An allocation at 1024 with 137 bytes
                // ends at 1161, and (1161 + 1023) / 1024 * 1024 = 2048 is the earliest start
                // allowed for the next.
                EXPECT_GE(placed[i].info.offset, (previousEnd + atom - 1) / atom * atom)
                    << "allocation at " << placed[i].info.offset << " shares an atom with the one before";
            }
        }
        for (const Placed &p : placed) {
            vmaDestroyBuffer(allocator, p.buffer, p.allocation);
        }
    }
    // The pool goes after its buffers, which each round of the loop destroyed, and before the
    // allocator it came from.
    vmaDestroyPool(allocator, pool);
    vmaDestroyAllocator(allocator);
}

// Random creation and destruction from several threads across the device's own memory,
// committed allocations, general and linear pools of every host heap and a device-local pool,
// with textures mixed in. Every host-visible buffer holds a pattern of its own that is checked
// before it goes: overlapping placements, a wrong mapping or a lost write show as changed
// bytes. Afterwards nothing is left allocated.
TEST_F(MemoryTest, RandomAllocationsFromSeveralThreadsKeepTheirContents) {
    std::vector<RenderHeapType> hostHeaps = {RenderHeapType::UPLOAD, RenderHeapType::READBACK};
    if (hasHostVisibleDeviceLocal()) {
        hostHeaps.push_back(RenderHeapType::GPU_UPLOAD);
    }
    // One general and one linear pool for each host heap. The threads share them, so creation and
    // destruction also meet inside a pool.
    struct HeapPools {
        RenderHeapType heap;
        std::unique_ptr<RenderPool> general;
        std::unique_ptr<RenderPool> linear;
    };
    std::vector<HeapPools> heaps;
    for (RenderHeapType heap : hostHeaps) {
        RenderPoolDesc desc;
        desc.heapType = heap;
        HeapPools pools{heap, device()->createPool(desc), nullptr};
        desc.useLinearAlgorithm = true;
        pools.linear = device()->createPool(desc);
        ASSERT_TRUE(pools.general->isValid() && pools.linear->isValid());
        heaps.push_back(std::move(pools));
    }
    RenderPoolDesc deviceDesc;
    deviceDesc.heapType = RenderHeapType::DEFAULT;
    auto devicePool = device()->createPool(deviceDesc);
    ASSERT_TRUE(devicePool->isValid());
    VmaTotalStatistics before;
    // Taken after the pools exist. They are still alive at the final count, so both snapshots see
    // the same pools.
    vmaCalculateStatistics(vulkanDevice()->allocator, &before);

    constexpr int threadCount = 4, operations = 1500, maxLive = 40;
    // Workers only add to these counters; the expectations are evaluated on the main thread after
    // the join.
    std::atomic<int> changedBytes = 0, failedCreations = 0, created = 0;
    // A buffer's pattern, eight bytes at a time (word w a mix of the buffer's seed and w, the last
    // word cut at the buffer's end): byte by byte, in this test program built at -O0, the fills and
    // checks of some hundred megabytes took most of the test's minute and a half under the sanitizers.
    auto patternWord = [](uint32_t seed, size_t w) {
        // The seed fills both halves of the word before the index is mixed in, so neighbouring
        // words and buffers with different seeds get different contents. Overflow is intended and
        // well defined, as the arithmetic is unsigned.
        uint64_t x = (uint64_t(seed) << 32 | seed) + uint64_t(w) * 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 31)) * 0xBF58476D1CE4E5B9ull;
        return x ^ (x >> 29);
    };
    auto fill = [&](uint8_t *bytes, size_t size, uint32_t seed) {
        for (size_t w = 0; 8 * w < size; w++) {
            const uint64_t value = patternWord(seed, w);
            // The minimum cuts the last word: a buffer of 13 bytes gets 8 bytes from word 0 and 5
            // from word 1, and nothing is written past its end.
            std::memcpy(bytes + 8 * w, &value, std::min<size_t>(8, size - 8 * w));
        }
    };
    auto changedBytesOf = [&](const uint8_t *bytes, size_t size, uint32_t seed) {
        int changed = 0;
        for (size_t w = 0; 8 * w < size; w++) {
            const size_t n = std::min<size_t>(8, size - 8 * w);
            uint8_t expected[8];
            const uint64_t value = patternWord(seed, w);
            std::memcpy(expected, &value, 8);
            // Whole words are compared first, and single bytes are counted only in a word that
            // differs, so an intact buffer never enters the byte loop.
            if (std::memcmp(bytes + 8 * w, expected, n) != 0) {
                for (size_t k = 0; k < n; k++) {
                    changed += (bytes[8 * w + k] != expected[k]) ? 1 : 0;
                }
            }
        }
        return changed;
    };

    auto work = [&](int thread) {
        // A fixed seed per thread repeats each thread's own draws from run to run, though the
        // interleaving of the threads still varies.
        std::mt19937 random(1234 + thread);
        struct Live {
            std::unique_ptr<RenderBuffer> buffer;
            std::unique_ptr<RenderTexture> texture;
            size_t size = 0;
            uint32_t seed = 0;
        };
        std::vector<Live> live;
        // Textures and device-local buffers pass through unchecked: the first have no buffer, and
        // the second keep a size of 0 because their branch never sets it. A mapping that fails is
        // counted under failedCreations.
        auto check = [&](const Live &entry) {
            if ((entry.buffer == nullptr) || (entry.size == 0)) {
                return;
            }
            const uint8_t *bytes = static_cast<const uint8_t *>(entry.buffer->map());
            if (bytes == nullptr) {
                failedCreations++;
                return;
            }
            const int changed = changedBytesOf(bytes, entry.size, entry.seed);
            entry.buffer->unmap();
            changedBytes += changed;
        };
        for (int op = 0; op < operations; op++) {
            // With nothing live it must create, with 40 live it must destroy, and in between it
            // creates in about two of three turns. Each thread therefore moves towards the limit
            // and then hovers there.
            const bool create = live.empty() || ((live.size() < size_t(maxLive)) && ((random() % 3) != 0));
            if (!create) {
                const size_t index = random() % live.size();
                check(live[index]);
                // Moves the chosen entry to the end so that pop_back destroys it without shifting
                // the others; their order does not matter. Its contents were checked just before,
                // while the buffer still existed.
                std::swap(live[index], live.back());
                live.pop_back();
                continue;
            }
            Live entry;
            // Of 16 equally likely values, 0 and 1 make a texture, 2 and 3 a device-local buffer,
            // and the other 12 a host-visible buffer with a pattern.
            const uint32_t kind = random() % 16;
            if (kind < 2) {
                // A texture in the device-local pool or in the device's own memory.
                const uint32_t side = 16u << (random() % 4);
                const RenderTextureDesc desc = RenderTextureDesc::Texture2D(side, side, 1, RenderFormat::R8G8B8A8_UNORM);
                entry.texture = (kind == 0) ? devicePool->createTexture(desc) : device()->createTexture(desc);
                failedCreations += entry.texture->isValid() ? 0 : 1;
            }
            else if (kind < 4) {
                // Device-local buffers are not mapped: their contents are not checked.
                entry.buffer = devicePool->createBuffer(RenderBufferDesc::DefaultBuffer(1 + random() % 65536));
                failedCreations += entry.buffer->isValid() ? 0 : 1;
            }
            else {
                HeapPools &pools = heaps[random() % heaps.size()];
                // About one buffer in 32 is large, from 1 MiB to one byte under 4 MiB; the rest
                // have 1 to 65536 bytes. Zero never occurs, which check depends on to recognise
                // buffers without a pattern.
                entry.size = ((random() % 32) == 0) ? (1 << 20) + random() % (3 << 20) : 1 + random() % 65536;
                RenderBufferDesc desc{entry.size, pools.heap, RenderBufferFlag::NONE, false};
                // The four placements are equally likely: the device's own memory, a committed
                // allocation, the general pool and the linear pool of the chosen heap.
                switch (random() % 4) {
                case 0:
                    entry.buffer = device()->createBuffer(desc);
                    break;
                case 1:
                    desc.committed = true;
                    entry.buffer = device()->createBuffer(desc);
                    break;
                case 2:
                    entry.buffer = pools.general->createBuffer(desc);
                    break;
                default:
                    entry.buffer = pools.linear->createBuffer(desc);
                    break;
                }
                uint8_t *bytes = static_cast<uint8_t *>(entry.buffer->map());
                if (bytes == nullptr) {
                    failedCreations++;
                    // The entry is dropped and its buffer destroyed here, so a buffer without a
                    // pattern never reaches the live list.
                    continue;
                }
                entry.seed = uint32_t(random());
                fill(bytes, entry.size, entry.seed);
                entry.buffer->unmap();
            }
            created++;
            live.push_back(std::move(entry));
        }
        // Buffers that survived to the end are checked too; the list then releases them as the
        // thread's function returns, before the final count.
        for (const Live &entry : live) {
            check(entry);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; t++) {
        threads.emplace_back(work, t);
    }
    // Joining first makes the counters final and guarantees that the threads' buffers and textures
    // are gone before the statistics are taken.
    for (std::thread &thread : threads) {
        thread.join();
    }

    EXPECT_EQ(changedBytes, 0);
    EXPECT_EQ(failedCreations, 0);
    // Guards against a run that tested little. Every turn that does not create removes an earlier
    // entry, so without failures at least half of the 4 * 1500 = 6000 turns create something, well
    // above the 2000 asked for.
    EXPECT_GT(created, threadCount * operations / 3);
    VmaTotalStatistics after;
    vmaCalculateStatistics(vulkanDevice()->allocator, &after);
    EXPECT_EQ(after.allocationCount, before.allocationCount);
}

} // namespace
} // namespace rhi::test
