// The Vulkan swap chain over an SDL window's X11 surface. Construction only creates the
// surface and picks its format; the native swap chain and its images come with resize.
#pragma once

#include <memory>
#include <vector>

#include "vulkan/vulkan_common.h"

namespace rhi {

class VulkanCommandQueue;
class VulkanTexture;

class VulkanSwapChain : public RenderSwapChain {
public:
    RenderWindow window = nullptr;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;
    // Presentation is paced by present ids (asked for and offered by the device).
    bool presentWait = false;
    uint32_t maxFrameLatency = 0;
    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VulkanCommandQueue *commandQueue = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;
    VkSwapchainCreateInfoKHR createInfo = {};
    VkSurfaceFormatKHR surfaceFormat = {};
    VkPresentModeKHR currentPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requestedPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    std::vector<std::unique_ptr<VulkanTexture>> textures;
    uint64_t presentCount = 0;
    bool immediateModeSupported = false;

    VulkanSwapChain(VulkanCommandQueue *commandQueue, const RenderSwapChainDesc &desc);
    ~VulkanSwapChain() override;

    bool present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    RenderTexture *getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override;
    bool acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) override;
    RenderWindow getWindow() const override;
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;
    bool isValid() const override { return (surface != VK_NULL_HANDLE) && (surfaceFormat.format != VK_FORMAT_UNDEFINED); }

    // The image count to ask for: a request above the larger of the surface's minimum and
    // maximum takes the maximum; a result at or below the minimum takes the minimum.
    static uint32_t clampTextureCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount);

private:
    // The window's drawable size in pixels.
    void windowSize(uint32_t &windowWidth, uint32_t &windowHeight) const;
    void destroyTextureViews();
};

} // namespace rhi
