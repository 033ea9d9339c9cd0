// Swap chains on SDL windows under X11: creation, presentation, window resizes and present
// modes, all under the validation layer.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "vulkan/vulkan_swap_chain.h"
#include "support/windowed_vulkan_test.h"

namespace rhi::test {
namespace {

TEST(SwapChainTextureCount, RequestIsClampedToTheSurfaceLimits) {
    struct Case {
        uint32_t requested, minimum, maximum, expected;
    };
    const Case cases[] = {
        {3, 2, 8, 3},
        {3, 2, 2, 2},
        {3, 2, 0, 2},  // no maximum
        {1, 2, 8, 2},
        {9, 2, 8, 8},
        {2, 2, 8, 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VulkanSwapChain::clampTextureCount(c.requested, c.minimum, c.maximum), c.expected)
            << c.requested << " in [" << c.minimum << ", " << c.maximum << "]";
    }
}

class SwapChainTest : public WindowedVulkanTest {
protected:
    void SetUp() override {
        WindowedVulkanTest::SetUp();
        if (setUpStopped()) {
            return;
        }
        window = SDL_CreateWindow("swap chain test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 240,
                                  SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device()->createCommandFence();
        acquired = device()->createCommandSemaphore();
    }

    void TearDown() override {
        // The swap chain goes first: its destruction waits for the last present, which may
        // still be waiting on one of the semaphores.
        framebuffers.clear();
        swapChain.reset();
        rendered.clear();
        acquired.reset();
        fence.reset();
        list.reset();
        queue.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        VulkanTest::TearDown();
    }

    void createSwapChain(RenderFormat format, uint32_t textureCount) {
        RenderSwapChainDesc desc;
        desc.window = window;
        desc.format = format;
        desc.textureCount = textureCount;
        desc.maxFrameLatency = 1;
        swapChain = queue->createSwapChain(desc);
    }

    // Re-creates the swap chain and one framebuffer per image. The present semaphores are kept,
    // as the renderer keeps them: a semaphore an earlier present waits on may still be in use
    // (nothing says when the presentation engine is done with it), so only new ones are added.
    bool resize() {
        framebuffers.clear();
        if (!swapChain->resize()) {
            return false;
        }
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const RenderTexture *texture = swapChain->getTexture(i);
            RenderFramebufferDesc desc;
            desc.colorAttachments = &texture;
            desc.colorAttachmentsCount = 1;
            framebuffers.push_back(device()->createFramebuffer(desc));
        }
        while (rendered.size() < swapChain->getTextureCount()) {
            rendered.push_back(device()->createCommandSemaphore());
        }
        return true;
    }

    // Acquires an image, clears it, presents it and waits for the frame's commands.
    void presentFrame(RenderColor color) {
        uint32_t index = 0;
        ASSERT_TRUE(swapChain->acquireTexture(acquired.get(), &index));
        ASSERT_LT(index, framebuffers.size());
        RenderTexture *texture = swapChain->getTexture(index);
        list->begin();
        list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier(texture, RenderTextureLayout::COLOR_WRITE));
        list->setFramebuffer(framebuffers[index].get());
        list->clearColor(0, color);
        list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier(texture, RenderTextureLayout::PRESENT));
        list->end();
        RenderCommandList *lists[] = {list.get()};
        RenderCommandSemaphore *waits[] = {acquired.get()};
        RenderCommandSemaphore *signals[] = {rendered[index].get()};
        queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
        EXPECT_TRUE(swapChain->present(index, signals, 1));
        swapChain->wait();
        queue->waitForCommandFence(fence.get());
    }

    SDL_Window *window = nullptr;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderCommandSemaphore> acquired;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
    std::vector<std::unique_ptr<RenderCommandSemaphore>> rendered;
};

TEST_F(SwapChainTest, PresentsSixtyFramesAndSurvivesAWindowResize) {
    createSwapChain(RenderFormat::B8G8R8A8_UNORM, 3);
    ASSERT_NE(static_cast<VulkanSwapChain *>(swapChain.get())->surface, VK_NULL_HANDLE);
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWindow(), window);

    ASSERT_TRUE(resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 320u);
    EXPECT_EQ(swapChain->getHeight(), 240u);
    EXPECT_GE(swapChain->getTextureCount(), 3u);
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    if (!device()->getCapabilities().displayTiming) {
        EXPECT_EQ(swapChain->getRefreshRate(), 0u);
    }

    for (int frame = 0; frame < 60; frame++) {
        presentFrame({frame / 60.0f, 0.25f, 0.5f, 1.0f});
        ASSERT_FALSE(HasFatalFailure()) << "frame " << frame;
    }

    // Without present waits no present id was ever chained.
    EXPECT_EQ(static_cast<VulkanSwapChain *>(swapChain.get())->presentCount, 0u);

    // The window grows; the swap chain follows once the X server has applied the new size.
    SDL_SetWindowSize(window, 400, 300);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((swapChain->getWidth() != 400) || (swapChain->getHeight() != 300)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the swap chain never reached 400 x 300";
        SDL_PumpEvents();
        if (swapChain->needsResize()) {
            ASSERT_TRUE(resize());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(swapChain->getTexture(0) != nullptr, true);
    for (int frame = 0; frame < 10; frame++) {
        presentFrame({0.5f, 0.5f, frame / 10.0f, 1.0f});
        ASSERT_FALSE(HasFatalFailure()) << "frame " << frame << " after the resize";
    }
}

// Turning vertical synchronisation off asks for the immediate mode where the surface has
// it; the change takes effect with the next re-creation.
TEST_F(SwapChainTest, VsyncChangeNeedsARecreationOnlyWhenTheModeChanges) {
    createSwapChain(RenderFormat::B8G8R8A8_UNORM, 2);
    ASSERT_TRUE(resize());
    const bool immediate = static_cast<VulkanSwapChain *>(swapChain.get())->immediateModeSupported;

    swapChain->setVsyncEnabled(false);
    EXPECT_EQ(swapChain->needsResize(), immediate);
    ASSERT_TRUE(resize());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->isVsyncEnabled(), !immediate);
    presentFrame({1.0f, 0.0f, 0.0f, 1.0f});

    swapChain->setVsyncEnabled(true);
    EXPECT_EQ(swapChain->needsResize(), immediate);
    ASSERT_TRUE(resize());
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    presentFrame({0.0f, 1.0f, 0.0f, 1.0f});
}

TEST_F(SwapChainTest, UnsupportedSurfaceFormatLeavesAnEmptySwapChain) {
    testing::internal::CaptureStderr();
    createSwapChain(RenderFormat::R32G32B32A32_UINT, 2);
    const bool resized = swapChain->resize();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("No compatible surface formats were found.\n"), std::string::npos) << errors;
    EXPECT_FALSE(resized);
    EXPECT_TRUE(swapChain->isEmpty());
    uint32_t index = 0;
    EXPECT_FALSE(swapChain->acquireTexture(acquired.get(), &index));
}

} // namespace
} // namespace rhi::test
