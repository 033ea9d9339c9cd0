/*
 * Submits recorded command lists to Vulkan queues and tracks, per fence, which submission is still
 * pending. A VulkanCommandQueue is a virtual queue that may share its hardware queue with others,
 * so submissions and idle waits take the hardware queue's mutex. executeCommandLists counts a
 * submission in the fence's shared state and hands that number to the lists; waitForCommandFence
 * marks it finished and resets the fence, which has to happen before the fence is submitted again.
 */
#include "vulkan/vulkan_command_queue.h"

#include <cstdio>

#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_device.h"

namespace rhi {

// ---------------------------------------------------------------------------------------
// Fence and semaphore

VulkanCommandFence::VulkanCommandFence(VulkanDevice *device) : device(device) {
    // No flags are set, so the fence starts unsignalled, as vkQueueSubmit requires.
    VkFenceCreateInfo createInfo = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (!vulkanCheck(vkCreateFence(device->vk, &createInfo, nullptr, &vk), "vkCreateFence")) {
        vk = VK_NULL_HANDLE;
    }
    state->vk = vk;
}

VulkanCommandFence::~VulkanCommandFence() {
    // Cleared before the handle is destroyed: command lists may still hold the shared state and
    // must not find a dead handle in it.
    state->vk = VK_NULL_HANDLE;
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFence(device->vk, vk, nullptr);
    }
}

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice *device) : device(device) {
    // With no semaphore type chained in, this is a binary semaphore: one signal is consumed by one
    // wait.
    VkSemaphoreCreateInfo createInfo = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    if (!vulkanCheck(vkCreateSemaphore(device->vk, &createInfo, nullptr, &vk), "vkCreateSemaphore")) {
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySemaphore(device->vk, vk, nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Command queue

uint32_t VulkanCommandQueue::pickHardwareQueue(const VulkanQueueFamily &family) {
    // The strict comparison keeps the first of equals: loads 2, 1, 1 give index 1. An empty family
    // gives 0 as well, so callers must rule that out before indexing.
    uint32_t best = 0;
    size_t bestLoad = SIZE_MAX;
    for (uint32_t i = 0; i < family.queues.size(); i++) {
        const size_t load = family.queues[i].virtualQueues.size();
        if (load < bestLoad) {
            best = i;
            bestLoad = load;
        }
    }
    return best;
}

// A family index out of range or a family without queues leaves queue null; isValid then returns
// false.
VulkanCommandQueue::VulkanCommandQueue(VulkanDevice *device, RenderCommandListType type) : device(device), type(type) {
    familyIndex = device->familyIndexFor(type);
    if (familyIndex >= device->queueFamilies.size()) {
        return;
    }
    VulkanQueueFamily &family = device->queueFamilies[familyIndex];
    if (family.queues.empty()) {
        return;
    }
    queueIndex = pickHardwareQueue(family);
    queue = &family.queues[queueIndex];
    // The first virtual queue on a hardware queue creates the mutex and later ones share it,
    // because Vulkan wants access to one VkQueue externally synchronised.
    if (queue->mutex == nullptr) {
        queue->mutex = std::make_unique<std::mutex>();
    }
    queue->virtualQueues.insert(this);
}

VulkanCommandQueue::~VulkanCommandQueue() {
    if (queue != nullptr) {
        // Lowers the load that pickHardwareQueue sees when the next queue is created.
        queue->virtualQueues.erase(this);
    }
}

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() {
    return std::make_unique<VulkanCommandList>(this);
}

void VulkanCommandQueue::executeCommandLists(RenderCommandList *const *commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore *const *waitSemaphores,
                                             uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore *const *signalSemaphores,
                                             uint32_t signalSemaphoreCount, RenderCommandFence *signalFence) {
    // Kept per thread so that concurrent submissions do not share arrays. submitInfo points into
    // them until vkQueueSubmit returns.
    thread_local std::vector<VkSemaphore> waitHandles;
    thread_local std::vector<VkPipelineStageFlags> waitStages;
    thread_local std::vector<VkSemaphore> signalHandles;
    thread_local std::vector<VkCommandBuffer> commandBuffers;
    clearedScratch(waitHandles);
    clearedScratch(waitStages);
    clearedScratch(signalHandles);
    clearedScratch(commandBuffers);

    // Every command of the submission waits, not only colour output: copies and dispatches
    // must not start before the semaphores are signalled either, and transfer-only queues
    // have no colour output stage.
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waitHandles.push_back(static_cast<const VulkanCommandSemaphore *>(waitSemaphores[i])->vk);
        waitStages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        signalHandles.push_back(static_cast<const VulkanCommandSemaphore *>(signalSemaphores[i])->vk);
    }
    for (uint32_t i = 0; i < commandListCount; i++) {
        commandBuffers.push_back(static_cast<const VulkanCommandList *>(commandLists[i])->vk);
    }
    VulkanCommandFence *fence = static_cast<VulkanCommandFence *>(signalFence);

    VkSubmitInfo submitInfo = {VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submitInfo.waitSemaphoreCount = uint32_t(waitHandles.size());
    submitInfo.pWaitSemaphores = waitHandles.empty() ? nullptr : waitHandles.data();
    submitInfo.pWaitDstStageMask = waitStages.empty() ? nullptr : waitStages.data();
    submitInfo.commandBufferCount = uint32_t(commandBuffers.size());
    submitInfo.pCommandBuffers = commandBuffers.empty() ? nullptr : commandBuffers.data();
    submitInfo.signalSemaphoreCount = uint32_t(signalHandles.size());
    submitInfo.pSignalSemaphores = signalHandles.empty() ? nullptr : signalHandles.data();

    const VkFence fenceHandle = (fence != nullptr) ? fence->vk : VK_NULL_HANDLE;
    // Tested before the fence counter and the lists are touched, so a refused call leaves no
    // submission pending.
    if (queue == nullptr) {
        vulkanReport(VK_ERROR_INITIALIZATION_FAILED, "vkQueueSubmit");
        return;
    }

    // Counted before the submission so that a waiter on another thread never sees a
    // submitted fence as idle; the lists remember which submission of the fence is theirs.
    uint64_t submission = 0;
    // Without a fence the lists are given null and submission 0.
    if (fence != nullptr) {
        submission = ++fence->state->submissions;
    }
    for (uint32_t i = 0; i < commandListCount; i++) {
        static_cast<VulkanCommandList *>(commandLists[i])->submitted(fence, submission);
    }
    VkResult result;
    {
        std::lock_guard<std::mutex> lock(*queue->mutex);
        result = vkQueueSubmit(queue->vk, 1, &submitInfo, fenceHandle);
    }
    if (result != VK_SUCCESS) {
        // Nothing was submitted: nothing will signal the fence or still use the lists.
        vulkanReport(result, "vkQueueSubmit");
        if (fence != nullptr) {
            // Makes the counters equal again: if this was submission 3, finished becomes 3 and
            // waitForCommandFence returns false at once.
            fence->state->finished = submission;
        }
    }
}

bool VulkanCommandQueue::waitForCommandFence(RenderCommandFence *fence) {
    VulkanCommandFence *vulkanFence = static_cast<VulkanCommandFence *>(fence);
    VulkanFenceState &state = *vulkanFence->state;
    const uint64_t submission = state.submissions;
    if (submission == state.finished) {
        // No submission will ever signal this fence: waiting would never end.
        vulkanReport(VK_TIMEOUT, "vkWaitForFences");
        return false;
    }
    // A time-out leaves the submission pending: its lists are not reused and a later wait
    // can still succeed.
    VkResult result = vkWaitForFences(device->vk, 1, &vulkanFence->vk, VK_TRUE, device->fenceTimeout);
    if (result != VK_SUCCESS) {
        vulkanReport(result, "vkWaitForFences");
        return false;
    }
    // Set before the reset, so the submission counts as finished even if vkResetFences fails. A
    // second wait without a new submission is then refused by the test above.
    state.finished = submission;
    return vulkanCheck(vkResetFences(device->vk, 1, &vulkanFence->vk), "vkResetFences");
}

void VulkanCommandQueue::waitForIdle() {
    if (queue == nullptr) {
        return;
    }
    // Held for the whole wait: other virtual queues on this hardware queue cannot submit
    // meanwhile, and their earlier work is waited for too. Fence counters stay as they are, so a
    // fence still needs its own wait.
    std::lock_guard<std::mutex> lock(*queue->mutex);
    vulkanCheck(vkQueueWaitIdle(queue->vk), "vkQueueWaitIdle");
}

} // namespace rhi
