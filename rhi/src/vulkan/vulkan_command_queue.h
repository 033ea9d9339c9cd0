// Vulkan command queues (virtual queues over the device's hardware queues), fences and
// semaphores.
#pragma once

#include <atomic>
#include <memory>
#include <set>

#include "vulkan/vulkan_common.h"

namespace rhi {

class VulkanDevice;
class VulkanSwapChain;
struct VulkanQueue;
struct VulkanQueueFamily;

// What is known of a fence's submissions; shared with the command lists it was submitted
// with, which may outlive the fence.
struct VulkanFenceState {
    // Null once the fence is destroyed.
    std::atomic<VkFence> vk = VK_NULL_HANDLE;
    // Submissions that signal the fence, and how many of them are known to have finished (a
    // wait succeeded). They differ while a submission is pending.
    std::atomic<uint64_t> submissions = 0;
    std::atomic<uint64_t> finished = 0;
};

class VulkanCommandFence : public RenderCommandFence {
public:
    VkFence vk = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;
    std::shared_ptr<VulkanFenceState> state = std::make_shared<VulkanFenceState>();

    explicit VulkanCommandFence(VulkanDevice *device);
    ~VulkanCommandFence() override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }
};

class VulkanCommandSemaphore : public RenderCommandSemaphore {
public:
    VkSemaphore vk = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;

    explicit VulkanCommandSemaphore(VulkanDevice *device);
    ~VulkanCommandSemaphore() override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }
};

class VulkanCommandQueue : public RenderCommandQueue {
public:
    VulkanQueue *queue = nullptr;
    VulkanDevice *device = nullptr;
    uint32_t familyIndex = 0;
    uint32_t queueIndex = 0;
    std::set<VulkanSwapChain *> swapChains;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;

    VulkanCommandQueue(VulkanDevice *device, RenderCommandListType type);
    ~VulkanCommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc &desc) override;
    void executeCommandLists(RenderCommandList *const *commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore *const *waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore *const *signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence *signalFence) override;
    bool waitForCommandFence(RenderCommandFence *fence) override;
    void waitForIdle() override;
    bool isValid() const override { return queue != nullptr; }

    // The least-used hardware queue of a family (lowest index on ties).
    static uint32_t pickHardwareQueue(const VulkanQueueFamily &family);
};

} // namespace rhi
