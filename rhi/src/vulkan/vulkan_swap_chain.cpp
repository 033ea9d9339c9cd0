// Swap chains present to X11 windows: the platform macro comes before the first Vulkan
// header so that the Xlib surface entry point is declared.
#ifndef VK_USE_PLATFORM_XLIB_KHR
#define VK_USE_PLATFORM_XLIB_KHR
#endif
#include "vulkan/vulkan_swap_chain.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan/vulkan_resources.h"

namespace rhi {

namespace {

// Presents rendered images to an X11 window. The constructor settles what stays fixed (surface,
// color format, alpha mode), and resize builds the native swap chain and wraps its images. A frame
// then runs through acquireTexture, rendering, present and, for pacing, wait. needsResize compares
// the window size and the requested present mode with what resize last stored, and so tells the
// caller when to build again. A null vk marks the state without a native swap chain, which the
// acquiring and presenting calls answer with false.
constexpr uint64_t PresentWaitTimeout = 100000000ull;  // 100 ms

VulkanDevice *deviceOf(const VulkanCommandQueue *queue) { return queue->device; }

} // namespace

// With a minimum of 2 and a maximum of 3, a request for 5 gives 3, a request for 1 gives 2, and a
// request for 3 stays 3.
uint32_t VulkanSwapChain::clampTextureCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount) {
    uint32_t count = requested;
    const uint32_t upper = std::max(minImageCount, maxImageCount);
    if (count > upper) {
        count = maxImageCount;
    }
    // Runs last so that the minimum wins over the earlier step: the result is never below what the
    // surface demands.
    if (count <= minImageCount) {
        count = minImageCount;
    }
    return count;
}

// Each failed step prints a message and returns early. surfaceFormat is only set near the end, so
// after such a return isValid is false and resize refuses to work, while the destructor still
// releases a surface that was created. The command queue must not be null, since its device is
// read at once.
VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue *commandQueue, const RenderSwapChainDesc &desc)
    : window(desc.window),
      format(desc.format),
      textureCount(desc.textureCount),
      maxFrameLatency(desc.maxFrameLatency),
      commandQueue(commandQueue) {
    VulkanDevice *device = deviceOf(commandQueue);
    // Present ids need the device's present-wait features.
    presentWait = desc.presentWait && device->capabilities.presentWait;
    const VkInstance instance = device->renderInterface->instance;

    SDL_SysWMinfo windowInfo;
    // SDL reads the version from the struct to know which layout the caller was built with, so it
    // has to be set before SDL_GetWindowWMInfo.
    SDL_VERSION(&windowInfo.version);
    // The subsystem check comes before info.x11 is read, because info is a union whose valid
    // member depends on the window system.
    if ((window == nullptr) || (SDL_GetWindowWMInfo(window, &windowInfo) != SDL_TRUE) ||
        (windowInfo.subsystem != SDL_SYSWM_X11)) {
        std::fprintf(stderr, "The swap chain's window is not an X11 window.\n");
        return;
    }
    VkXlibSurfaceCreateInfoKHR surfaceInfo = {VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
    surfaceInfo.dpy = windowInfo.info.x11.display;
    surfaceInfo.window = windowInfo.info.x11.window;
    // The handle is put back to null on failure so that the destructor does not pass a meaningless
    // value to vkDestroySurfaceKHR.
    if (!vulkanCheck(vkCreateXlibSurfaceKHR(instance, &surfaceInfo, nullptr, &surface), "vkCreateXlibSurfaceKHR")) {
        surface = VK_NULL_HANDLE;
        return;
    }

    // Support for presenting depends on the pair of queue family and surface, so it can only be
    // asked once the surface exists.
    VkBool32 presentSupported = VK_FALSE;
    if (!vulkanCheck(vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex, surface,
                                                          &presentSupported),
                     "vkGetPhysicalDeviceSurfaceSupportKHR")) {
        return;
    }
    if (!presentSupported) {
        std::fprintf(stderr, "Command queue does not support present.\n");
        return;
    }

    VkSurfaceCapabilitiesKHR capabilities = {};
    if (!vulkanCheck(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities),
                     "vkGetPhysicalDeviceSurfaceCapabilitiesKHR")) {
        return;
    }
    // Opaque is preferred, as the window then ignores the alpha of the rendered image. Inherit
    // leaves the blending to the window system and is only the second choice.
    if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    }
    else if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        compositeAlpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    }
    else {
        std::fprintf(stderr, "No known supported alpha compositing mode\n");
        return;
    }

    // This is the count to ask for; resize replaces it with the number of images the driver really
    // made.
    textureCount = clampTextureCount(textureCount, capabilities.minImageCount, capabilities.maxImageCount);

    // The usual Vulkan pair of calls: the first gives the count, the second fills the array. The
    // second may write fewer entries than announced, hence the resize to the returned count
    // afterwards.
    uint32_t formatCount = 0;
    if (!vulkanCheck(vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, nullptr),
                     "vkGetPhysicalDeviceSurfaceFormatsKHR")) {
        return;
    }
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    if (!vulkanCheck(vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, formats.data()),
                     "vkGetPhysicalDeviceSurfaceFormatsKHR")) {
        return;
    }
    formats.resize(formatCount);

    uint32_t modeCount = 0;
    if (!vulkanCheck(vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, nullptr),
                     "vkGetPhysicalDeviceSurfacePresentModesKHR")) {
        return;
    }
    std::vector<VkPresentModeKHR> modes(modeCount);
    if (!vulkanCheck(vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, modes.data()),
                     "vkGetPhysicalDeviceSurfacePresentModesKHR")) {
        return;
    }
    modes.resize(modeCount);
    // Only the immediate mode is looked up. FIFO needs no check, since Vulkan requires every
    // surface that can be presented to to support it.
    immediateModeSupported = std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.end();

    const VkFormat wanted = toVk(format);
    // Takes the first entry with the wanted format, whatever its color space; the pair is kept
    // together because resize has to pass both.
    auto found = std::find_if(formats.begin(), formats.end(),
                              [wanted](const VkSurfaceFormatKHR &candidate) { return candidate.format == wanted; });
    if (found == formats.end()) {
        std::fprintf(stderr, "No compatible surface formats were found.\n");
        return;
    }
    surfaceFormat = *found;

    // Only records FIFO as the requested mode; no native swap chain exists yet.
    setVsyncEnabled(true);
    // The queue holds a raw pointer to this object, which is why the destructor has to erase it.
    // Swap chains whose construction failed never get this far.
    commandQueue->swapChains.insert(this);
}

// Tears down from the users to the used: the image views go before the swap chain that owns their
// images, and the swap chain before its surface, as Vulkan demands.
VulkanSwapChain::~VulkanSwapChain() {
    VulkanDevice *device = deviceOf(commandQueue);
    // The images may still be in a present or a submission.
    if (vk != VK_NULL_HANDLE) {
        commandQueue->waitForIdle();
    }
    destroyTextureViews();
    if (vk != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(device->vk, vk, nullptr);
    }
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(device->renderInterface->instance, surface, nullptr);
    }
    commandQueue->swapChains.erase(this);
    textures.clear();
}

// Without a window the size stays 0 x 0, which resize treats as nothing to draw to. Negative
// values are cut to 0, as the cast to unsigned would turn them into huge sizes.
void VulkanSwapChain::windowSize(uint32_t &windowWidth, uint32_t &windowHeight) const {
    int w = 0;
    int h = 0;
    if (window != nullptr) {
        SDL_GetWindowSizeInPixels(window, &w, &h);
    }
    windowWidth = uint32_t(std::max(w, 0));
    windowHeight = uint32_t(std::max(h, 0));
}

// Sets each view to null after destroying it, so a repeated call finds nothing left to destroy.
// The wrappers stay in the list but are no longer valid textures.
void VulkanSwapChain::destroyTextureViews() {
    VulkanDevice *device = deviceOf(commandQueue);
    for (std::unique_ptr<VulkanTexture> &texture : textures) {
        if ((texture != nullptr) && (texture->defaultView != VK_NULL_HANDLE)) {
            vkDestroyImageView(device->vk, texture->defaultView, nullptr);
            texture->defaultView = VK_NULL_HANDLE;
        }
    }
}

// Builds the native swap chain for the current window size and mode, replacing an existing one.
// Returns false if any step fails. A window with a zero side, such as a minimized one, is turned
// away before anything is changed, so the earlier swap chain remains usable.
bool VulkanSwapChain::resize() {
    VulkanDevice *device = deviceOf(commandQueue);
    uint32_t windowWidth, windowHeight;
    windowSize(windowWidth, windowHeight);
    if ((windowWidth == 0) || (windowHeight == 0)) {
        return false;
    }
    if ((surface == VK_NULL_HANDLE) || (surfaceFormat.format == VK_FORMAT_UNDEFINED)) {
        // Construction failed and said why; there is nothing to create a swap chain for.
        vulkanReport(VK_ERROR_SURFACE_LOST_KHR, "vkCreateSwapchainKHR");
        return false;
    }
    width = windowWidth;
    height = windowHeight;

    destroyTextureViews();

    VkSurfaceCapabilitiesKHR capabilities = {};
    if (!vulkanCheck(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities),
                     "vkGetPhysicalDeviceSurfaceCapabilitiesKHR")) {
        return false;
    }
    // The surface limits win over the window size: with a range of 1 to 4096, a width of 5000
    // becomes 4096. The inner max keeps the upper bound from falling below the lower one, for
    // which std::clamp has no defined result.
    width = std::clamp(width, capabilities.minImageExtent.width, std::max(capabilities.minImageExtent.width,
                                                                          capabilities.maxImageExtent.width));
    height = std::clamp(height, capabilities.minImageExtent.height, std::max(capabilities.minImageExtent.height,
                                                                             capabilities.maxImageExtent.height));

    createInfo = {VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    createInfo.surface = surface;
    createInfo.minImageCount = textureCount;
    createInfo.imageFormat = surfaceFormat.format;
    createInfo.imageColorSpace = surfaceFormat.colorSpace;
    createInfo.imageExtent = {width, height};
    createInfo.imageArrayLayers = 1;
    // The images can be rendered to, be the target of copies, and be sampled in shaders. A use
    // outside these three needs its flag added here.
    createInfo.imageUsage =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo.compositeAlpha = compositeAlpha;
    createInfo.presentMode = requestedPresentMode;
    createInfo.clipped = VK_TRUE;
    // Lets the driver reuse resources of the swap chain being replaced; null on the first call.
    // Handing it over retires the old one but does not destroy it.
    createInfo.oldSwapchain = vk;

    const VkSwapchainKHR oldSwapChain = vk;
    VkSwapchainKHR newSwapChain = VK_NULL_HANDLE;
    if (!vulkanCheck(vkCreateSwapchainKHR(device->vk, &createInfo, nullptr, &newSwapChain), "vkCreateSwapchainKHR")) {
        return false;
    }
    vk = newSwapChain;
    // From here on needsResize no longer reports the mode change.
    currentPresentMode = requestedPresentMode;
    // The old images may still be used by submitted work, so the queue has to be idle before they
    // go.
    if (oldSwapChain != VK_NULL_HANDLE) {
        commandQueue->waitForIdle();
        vkDestroySwapchainKHR(device->vk, oldSwapChain, nullptr);
    }

    uint32_t imageCount = 0;
    VkResult result = vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, nullptr);
    // The driver may make more images than asked for, but fewer is an error. Setting vk to null
    // makes isEmpty and needsResize return true, so a later resize can start afresh.
    if ((result != VK_SUCCESS) || (imageCount < textureCount)) {
        vkDestroySwapchainKHR(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
        if (result != VK_SUCCESS) {
            vulkanReport(result, "vkGetSwapchainImagesKHR");
        }
        else {
            std::fprintf(stderr, "Image count differs from the texture count.\n");
        }
        return false;
    }
    // If 3 images were asked for and 4 were made, textureCount becomes 4, and the next resize asks
    // for at least 4.
    textureCount = imageCount;

    std::vector<VkImage> images(imageCount);
    result = vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, images.data());
    if (result != VK_SUCCESS) {
        vkDestroySwapchainKHR(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
        vulkanReport(result, "vkGetSwapchainImagesKHR");
        return false;
    }

    // Drops the wrappers of the previous images, so pointers handed out by getTexture before this
    // are dangling from now on.
    textures.clear();
    textures.resize(imageCount);
    for (uint32_t i = 0; i < imageCount; i++) {
        auto texture = std::make_unique<VulkanTexture>(device, images[i]);
        texture->desc = RenderTextureDesc::Texture2D(width, height, 1, format, RenderTextureFlag::RENDER_TARGET);
        texture->nativeFormat = surfaceFormat.format;
        // A new swap chain image has undefined contents and layout, so its first barrier must not
        // assume an earlier state.
        texture->currentLayout = RenderTextureLayout::UNKNOWN;
        texture->lastBarrierStages = RenderBarrierStage::NONE;
        texture->fullRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        // Has to follow the assignment of fullRange, which the view is made from.
        texture->createDefaultView(surfaceFormat.format);
        textures[i] = std::move(texture);
    }
    return true;
}

// Queues the image for display once the given semaphores are signaled. The result is false when
// there is no queue or native swap chain, or when the present fails, for example because the swap
// chain is out of date.
bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores,
                              uint32_t waitSemaphoreCount) {
    // Kept per thread so that its memory is reused between presents, and two threads never share
    // it.
    thread_local std::vector<VkSemaphore> semaphoreScratch;
    std::vector<VkSemaphore> &semaphores = clearedScratch(semaphoreScratch);
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        semaphores.push_back(static_cast<const VulkanCommandSemaphore *>(waitSemaphores[i])->vk);
    }

    VkPresentInfoKHR presentInfo = {VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    presentInfo.waitSemaphoreCount = uint32_t(semaphores.size());
    presentInfo.pWaitSemaphores = semaphores.empty() ? nullptr : semaphores.data();
    presentInfo.swapchainCount = 1;
    presentInfo.pSwapchains = &vk;
    presentInfo.pImageIndices = &textureIndex;

    // presentInfo points to this struct, which in turn points to the value below, so both are
    // declared outside the if block to live until the present call.
    VkPresentIdKHR presentId = {VK_STRUCTURE_TYPE_PRESENT_ID_KHR};
    uint64_t presentIdValue = 0;
    if (presentWait) {
        // Counts up before use, so ids start at 1 and rise with each present. Vulkan reads an id
        // of 0 as no id at all.
        presentIdValue = ++presentCount;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &presentIdValue;
        presentInfo.pNext = &presentId;
    }

    VulkanQueue *queue = commandQueue->queue;
    if ((queue == nullptr) || (vk == VK_NULL_HANDLE)) {
        return false;
    }
    VkResult result;
    {
        // Vulkan does not allow a VkQueue to be used from two threads at once, so the present
        // takes the queue's mutex and holds it just for the call.
        std::lock_guard<std::mutex> lock(*queue->mutex);
        result = vkQueuePresentKHR(queue->vk, &presentInfo);
    }
    // With a suboptimal result the image was still presented, so it counts as success.
    return (result == VK_SUCCESS) || (result == VK_SUBOPTIMAL_KHR);
}

// Blocks until an earlier present has reached the screen. With maxFrameLatency 2 and presentCount
// 5 it waits for id 5 - 1 = 4, leaving at most one newer present pending; with presentCount 1 it
// returns at once. The result is ignored, so after the timeout the frame simply goes on.
void VulkanSwapChain::wait() {
    if (presentWait && (presentCount >= maxFrameLatency)) {
        vkWaitForPresentKHR(deviceOf(commandQueue)->vk, vk, presentCount - (maxFrameLatency - 1), PresentWaitTimeout);
    }
}

// The present mode is fixed when a swap chain is created, so a mode change also calls for a
// resize. For a minimized window this can be true while resize returns false, so callers have to
// handle both.
bool VulkanSwapChain::needsResize() const {
    uint32_t windowWidth, windowHeight;
    windowSize(windowWidth, windowHeight);
    if ((vk == VK_NULL_HANDLE) || (windowWidth != width) || (windowHeight != height)) {
        return true;
    }
    return requestedPresentMode != currentPresentMode;
}

// Takes effect with the next successful resize. Turning vsync off without support for the
// immediate mode still requests FIFO.
void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    requestedPresentMode =
        (vsyncEnabled || !immediateModeSupported) ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
}

// Answers for the mode in use, not the requested one: after setVsyncEnabled(false) it stays true
// until resize has built a new swap chain.
bool VulkanSwapChain::isVsyncEnabled() const {
    return (currentPresentMode == VK_PRESENT_MODE_MAILBOX_KHR) || (currentPresentMode == VK_PRESENT_MODE_FIFO_KHR);
}

uint32_t VulkanSwapChain::getWidth() const { return width; }

uint32_t VulkanSwapChain::getHeight() const { return height; }

// The swap chain keeps ownership of the texture. An index past the end gives null.
RenderTexture *VulkanSwapChain::getTexture(uint32_t textureIndex) {
    return (textureIndex < textures.size()) ? textures[textureIndex].get() : nullptr;
}

uint32_t VulkanSwapChain::getTextureCount() const { return textureCount; }

// Waits without a time limit for an image. Its index may come back before the image is ready, so
// rendering has to wait on signalSemaphore.
bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    const VkSemaphore semaphore =
        (signalSemaphore != nullptr) ? static_cast<const VulkanCommandSemaphore *>(signalSemaphore)->vk : VK_NULL_HANDLE;
    const VkResult result =
        vkAcquireNextImageKHR(deviceOf(commandQueue)->vk, vk, UINT64_MAX, semaphore, VK_NULL_HANDLE, textureIndex);
    // A suboptimal image is acquired all the same and has to be used like any other; an
    // out-of-date swap chain gives false.
    return (result == VK_SUCCESS) || (result == VK_SUBOPTIMAL_KHR);
}

RenderWindow VulkanSwapChain::getWindow() const { return window; }

bool VulkanSwapChain::isEmpty() const { return (vk == VK_NULL_HANDLE) || (width == 0) || (height == 0); }

// The answer is in whole hertz, with 0 for unknown. A duration of 16666667 ns gives 1e9 /
// 16666667, about 59.99, which rounds to 60.
uint32_t VulkanSwapChain::getRefreshRate() const {
    const VulkanDevice *device = deviceOf(commandQueue);
    if (!device->capabilities.displayTiming || (vk == VK_NULL_HANDLE)) {
        // The refresh duration is only known through the display-timing extension.
        return 0;
    }
    VkRefreshCycleDurationGOOGLE duration = {};
    // The zero check keeps the division below from running on a duration the driver did not know.
    if (!vulkanCheck(vkGetRefreshCycleDurationGOOGLE(device->vk, vk, &duration), "vkGetRefreshCycleDurationGOOGLE") ||
        (duration.refreshDuration == 0)) {
        return 0;
    }
    return uint32_t(std::llround(1e9 / double(duration.refreshDuration)));
}

// Returns an object even if its construction failed, so the caller has to ask isValid.
std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc &desc) {
    return std::make_unique<VulkanSwapChain>(this, desc);
}

} // namespace rhi
