// Submissions, semaphores and fences across command queues and threads.
#include <chrono>
#include <cstring>
#include <thread>

#include "support/vulkan_test_device.h"
#include "vulkan/vulkan_command_list.h"

namespace rhi::test {
namespace {

class QueueTest : public VulkanTest {
protected:
    std::unique_ptr<RenderBuffer> upload(uint32_t value, uint64_t size) {
        auto buffer = device()->createBuffer(RenderBufferDesc::UploadBuffer(size));
        uint32_t *words = static_cast<uint32_t *>(buffer->map());
        for (uint64_t i = 0; i < size / 4; i++) {
            words[i] = value + uint32_t(i);
        }
        buffer->unmap();
        return buffer;
    }

    static uint32_t firstWord(RenderBuffer *buffer) {
        uint32_t word = 0;
        std::memcpy(&word, buffer->map(), 4);
        buffer->unmap();
        return word;
    }
};

// Copy A -> B in one list and B -> C in the next list of the same submission.
TEST_F(QueueTest, ListsOfOneSubmissionRunInOrder) {
    constexpr uint64_t size = 1 << 16;
    auto a = upload(1000, size);
    auto b = device()->createBuffer(RenderBufferDesc::DefaultBuffer(size));
    auto c = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(size));
    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto first = queue->createCommandList();
    auto second = queue->createCommandList();
    auto fence = device()->createCommandFence();

    first->begin();
    first->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(b.get(), RenderBarrierAccess::WRITE));
    first->copyBuffer(b.get(), a.get());
    first->end();
    second->begin();
    second->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(b.get(), RenderBarrierAccess::READ));
    second->copyBuffer(c.get(), b.get());
    second->end();
    RenderCommandList *lists[] = {first.get(), second.get()};
    queue->executeCommandLists(lists, 2, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
    const uint32_t *words = static_cast<const uint32_t *>(c->map());
    EXPECT_EQ(words[0], 1000u);
    EXPECT_EQ(words[size / 4 - 1], 1000u + size / 4 - 1);
    c->unmap();
}

// A copy queue produces, a direct queue consumes after waiting for two semaphores; the fence
// of the last submission tells the CPU that both are done. The fence and lists are then reused.
// Without the wait this fails on every device: where the queues are separate hardware queues
// the consumer may copy before the producer has written; where they share one hardware queue
// (lavapipe) submissions run in order, but every round signals the semaphores again, and
// signalling a semaphore that no wait has consumed is a validation error.
TEST_F(QueueTest, SemaphoresOrderSubmissionsAcrossQueuesAndFencesAreReusable) {
    constexpr uint64_t size = 4096;
    auto copyQueue = device()->createCommandQueue(RenderCommandListType::COPY);
    auto directQueue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto producer = copyQueue->createCommandList();
    auto consumer = directQueue->createCommandList();
    auto ready = device()->createCommandSemaphore();
    auto alsoReady = device()->createCommandSemaphore();
    auto fence = device()->createCommandFence();
    auto middle = device()->createBuffer(RenderBufferDesc::DefaultBuffer(size));
    auto result = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(size));

    for (uint32_t round = 0; round < 3; round++) {
        auto source = upload(round * 100 + 7, size);
        producer->begin();
        producer->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(middle.get(), RenderBarrierAccess::WRITE));
        producer->copyBuffer(middle.get(), source.get());
        producer->end();
        consumer->begin();
        consumer->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(middle.get(), RenderBarrierAccess::READ));
        consumer->copyBuffer(result.get(), middle.get());
        consumer->end();

        RenderCommandList *producerList = producer.get();
        RenderCommandList *consumerList = consumer.get();
        RenderCommandSemaphore *signals[] = {ready.get(), alsoReady.get()};
        copyQueue->executeCommandLists(&producerList, 1, nullptr, 0, signals, 2, nullptr);
        directQueue->executeCommandLists(&consumerList, 1, signals, 2, nullptr, 0, fence.get());
        directQueue->waitForCommandFence(fence.get());
        EXPECT_EQ(firstWord(result.get()), round * 100 + 7) << "round " << round;
    }
}

TEST_F(QueueTest, WaitingForAFenceThatNoSubmissionSignalsReturnsAnError) {
    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device()->createCommandFence();
    list->begin();
    list->end();

    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(queue->waitForCommandFence(fence.get()));  // never submitted
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vkWaitForFences failed with error code 0x2.\n");

    queue->executeCommandLists(list.get(), fence.get());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(queue->waitForCommandFence(fence.get()));  // signalled once
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(queue->waitForCommandFence(fence.get()));  // already consumed
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vkWaitForFences failed with error code 0x2.\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // The fence was reset by the successful wait and can be submitted again.
    list->begin();
    list->end();
    queue->executeCommandLists(list.get(), fence.get());
    EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
}

// A submission that waits for an event only the host sets stands for work that never ends.
// A wait on its fence fails within the time-out instead of returning as if the work were
// done, and beginning its list again leaves the running command buffer alone (resetting it
// would be a validation error). Once the host sets the event the same fence wait succeeds.
TEST_F(QueueTest, AFenceWaitOnWorkThatNeverEndsFailsWithinItsTimeOut) {
    VulkanDevice *vulkan = vulkanDevice();
    VkEventCreateInfo eventInfo = {};
    eventInfo.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
    VkEvent event = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateEvent(vulkan->vk, &eventInfo, nullptr, &event), VK_SUCCESS);
    auto source = upload(77, 256);
    auto target = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(256));
    std::memset(target->map(), 0, 256);
    target->unmap();

    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device()->createCommandFence();
    list->begin();
    vkCmdWaitEvents(static_cast<VulkanCommandList *>(list.get())->vk, 1, &event, VK_PIPELINE_STAGE_HOST_BIT,
                    VK_PIPELINE_STAGE_TRANSFER_BIT, 0, nullptr, 0, nullptr, 0, nullptr);
    list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(target.get(), RenderBarrierAccess::WRITE));
    list->copyBuffer(target.get(), source.get());
    list->end();

    const uint64_t savedTimeout = vulkan->fenceTimeout;
    vulkan->fenceTimeout = 200ull * 1000 * 1000;
    queue->executeCommandLists(list.get(), fence.get());
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    const bool waited = queue->waitForCommandFence(fence.get());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vkWaitForFences failed with error code 0x2.\n");
    EXPECT_FALSE(waited);
    EXPECT_GE(elapsed, std::chrono::milliseconds(190));
    EXPECT_LT(elapsed, std::chrono::seconds(3));

    testing::internal::CaptureStderr();
    list->begin();
    list->end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Command list begun again before the fence of its last submission signalled; it records into a new "
              "command buffer.\n");
    EXPECT_EQ(static_cast<VulkanCommandList *>(list.get())->retiredBuffers.size(), 1u);
    EXPECT_EQ(firstWord(target.get()), 0u) << "the copy ran before the event was set";

    EXPECT_EQ(vkSetEvent(vulkan->vk, event), VK_SUCCESS);
    vulkan->fenceTimeout = savedTimeout;
    EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
    EXPECT_EQ(firstWord(target.get()), 77u);

    // Now finished: the left-behind buffer is freed and the list begins as usual.
    testing::internal::CaptureStderr();
    list->begin();
    list->end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(static_cast<VulkanCommandList *>(list.get())->retiredBuffers.empty());
    vkDestroyEvent(vulkan->vk, event, nullptr);
}

// Command queues bound to one hardware queue submit from several threads at once; the
// validation layer reports any unsynchronised use of the VkQueue.
TEST_F(QueueTest, ConcurrentSubmissionsOnASharedHardwareQueue) {
    constexpr int threadCount = 4, rounds = 25;
    std::vector<std::unique_ptr<RenderCommandQueue>> queues;
    for (int i = 0; i < threadCount; i++) {
        queues.push_back(device()->createCommandQueue(i % 2 ? RenderCommandListType::COPY : RenderCommandListType::DIRECT));
    }
    std::vector<uint32_t> results(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; t++) {
        threads.emplace_back([&, t] {
            RenderCommandQueue *queue = queues[t].get();
            auto list = queue->createCommandList();
            auto fence = device()->createCommandFence();
            auto source = device()->createBuffer(RenderBufferDesc::UploadBuffer(256));
            auto target = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(256));
            for (int r = 0; r < rounds; r++) {
                const uint32_t value = uint32_t(t * 1000 + r);
                std::memcpy(source->map(), &value, 4);
                source->unmap();
                list->begin();
                list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(target.get(), RenderBarrierAccess::WRITE));
                list->copyBuffer(target.get(), source.get());
                list->end();
                queue->executeCommandLists(list.get(), fence.get());
                queue->waitForCommandFence(fence.get());
                uint32_t read = 0;
                std::memcpy(&read, target->map(), 4);
                target->unmap();
                if (read != value) {
                    return;
                }
                results[t] = read;
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (int t = 0; t < threadCount; t++) {
        EXPECT_EQ(results[t], uint32_t(t * 1000 + rounds - 1)) << "thread " << t;
    }
}

TEST_F(QueueTest, BarriersTrackLayoutsAndStagesPerResource) {
    auto texture = device()->createTexture(RenderTextureDesc::Texture2D(4, 4, 2, RenderFormat::R8G8B8A8_UNORM));
    auto buffer = device()->createBuffer(RenderBufferDesc::DefaultBuffer(64));
    VulkanTexture *vulkanTexture = static_cast<VulkanTexture *>(texture.get());
    VulkanBuffer *vulkanBuffer = static_cast<VulkanBuffer *>(buffer.get());
    EXPECT_EQ(vulkanTexture->currentLayout, RenderTextureLayout::UNKNOWN);
    EXPECT_EQ(vulkanTexture->lastBarrierStages, RenderBarrierStage::NONE);

    runCommands([&](RenderCommandList *list) {
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, nullptr, 0);  // records nothing
        EXPECT_EQ(vulkanTexture->currentLayout, RenderTextureLayout::UNKNOWN);
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(texture.get(), RenderTextureLayout::COPY_DEST));
        EXPECT_EQ(vulkanTexture->currentLayout, RenderTextureLayout::COPY_DEST);
        EXPECT_EQ(vulkanTexture->lastBarrierStages, RenderBarrierStage::COPY);
        const RenderBufferBarrier bufferBarrier(buffer.get(), RenderBarrierAccess::READ);
        const RenderTextureBarrier textureBarrier(texture.get(), RenderTextureLayout::SHADER_READ);
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, &bufferBarrier, 1, &textureBarrier, 1);
        list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier(texture.get(), RenderTextureLayout::SHADER_READ));
    });
    EXPECT_EQ(vulkanTexture->currentLayout, RenderTextureLayout::SHADER_READ);
    EXPECT_EQ(vulkanTexture->lastBarrierStages, RenderBarrierStage::GRAPHICS);
    EXPECT_EQ(vulkanBuffer->lastBarrierStages, RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE);
}

} // namespace
} // namespace rhi::test
