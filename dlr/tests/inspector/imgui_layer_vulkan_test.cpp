// The inspector layer's Vulkan back end on the shared device under the validation layer: the
// fonts go up at construction, nothing is recorded before the first frame, a finished frame is
// drawn inside the list's render pass, and closing waits for the queue.
#include "dlr/tools/imgui_layer.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <cstring>

#include "rhi/vulkan_native.h"
#include "support/windowed_vulkan_test.h"
#include "vulkan/vulkan_command_list.h"

namespace {

using namespace rhi;

// Each test gets a real window and a two-image swap chain on a direct queue, from which the
// inspector layer is built. The test itself never presents: it draws the layer into an offscreen
// target, copies that to a readback buffer and compares single pixels. One recording runs before
// any ImGui frame and one after a finished frame, so the first serves as the baseline for the
// second.
class ImGuiLayerVulkan : public rhi::test::WindowedVulkanTest {
protected:
    void SetUp() override {
        WindowedVulkanTest::SetUp();
        // A stopped base setup leaves all three members null, which TearDown has to cope with.
        if (setUpStopped()) {
            return;
        }
        window = SDL_CreateWindow("inspector layer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 256, 192, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
        RenderSwapChainDesc desc;
        desc.window = window;
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 2;
        desc.maxFrameLatency = 1;
        swapChain = queue->createSwapChain(desc);
        ASSERT_NE(swapChain, nullptr);
    }
    void TearDown() override {
        // Reverse order of creation: the swap chain came from the queue and refers to the window,
        // so the window goes last.
        swapChain.reset();
        queue.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        VulkanTest::TearDown();
    }

    SDL_Window *window = nullptr;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderSwapChain> swapChain;
};

TEST_F(ImGuiLayerVulkan, DrawsTheLastFinishedFrameInsideTheListsRenderPass) {
    VulkanNativeHandles handles;
    // The layer takes its format from the swap chain but draws into the offscreen target, and
    // Vulkan needs matching attachment formats for compatible render passes.
    ASSERT_TRUE(vulkanNativeHandles(device(), swapChain.get(), handles));
    ASSERT_EQ(handles.format, VK_FORMAT_B8G8R8A8_UNORM) << "the target below must match the swap chain's format";
    constexpr uint32_t Width = 256, Height = 192;
    auto target = device()->createTexture(RenderTextureDesc::ColorTarget(Width, Height, RenderFormat::B8G8R8A8_UNORM));
    const RenderTexture *targetPointer = target.get();
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = &targetPointer;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device()->createFramebuffer(framebufferDesc);
    auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(Width * Height * 4));

    auto layer = std::make_unique<DLR::ImGuiLayer>(device(), swapChain.get(), 1, window);
    const auto record = [&](bool expectPass) {
        runCommands([&](RenderCommandList *list) {
            list->barriers(RenderBarrierStage::GRAPHICS,
                           RenderTextureBarrier(target.get(), RenderTextureLayout::COLOR_WRITE));
            list->setFramebuffer(framebuffer.get());
            list->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
            // No pass may be open when draw starts, otherwise the check after it could not tell
            // whether draw opened one.
            static_cast<VulkanCommandList *>(list)->endRenderPass();
            layer->draw(list);
            EXPECT_EQ(static_cast<VulkanCommandList *>(list)->activeRenderPass != VK_NULL_HANDLE, expectPass);
            list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(target.get(), RenderTextureLayout::COPY_SOURCE));
            list->copyTextureRegion(
                RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::B8G8R8A8_UNORM, Width, Height, 1,
                                                           Width),
                RenderTextureCopyLocation::Subresource(target.get()));
        });
    };
    const auto pixel = [&](uint32_t x, uint32_t y) {
        uint32_t value = 0;
        const auto *bytes = static_cast<const uint8_t *>(readback->map());
        // Rows are tightly packed, as the copy's row width equals Width: pixel (150, 15) starts at
        // byte 4 * (15 * 256 + 150) = 15960. Blue lands in the low byte and alpha in the high one,
        // so the opaque black clear reads 0xFF000000.
        std::memcpy(&value, bytes + 4 * (y * Width + x), 4);
        readback->unmap();
        return value;
    };
    // Before any frame: nothing drawn.
    record(false);
    EXPECT_EQ(pixel(40, 25), 0xFF000000u);

    layer->newFrame();
    // Fixed bounds make the sampled pixels predictable: the panel covers x 10 to 210 and y 10 to
    // 110.
    ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f));
    ImGui::SetNextWindowSize(ImVec2(200.0f, 100.0f));
    ImGui::Begin("Panel");
    ImGui::Text("text");
    ImGui::End();
    layer->endFrame();
    record(true);
    // The title bar's colour (dark style, focused window: 0.16, 0.29, 0.48) in B, G, R, A order.
    const uint32_t title = pixel(150, 15);
    // 0.16 * 255 = 40.8, 0.29 * 255 = 73.95 and 0.48 * 255 = 122.4; the tolerance of 2 absorbs
    // rounding.
    EXPECT_NEAR(int((title >> 16) & 0xFF), 41, 2);
    EXPECT_NEAR(int((title >> 8) & 0xFF), 74, 2);
    EXPECT_NEAR(int(title & 0xFF), 122, 2);
    EXPECT_EQ(pixel(240, 180), 0xFF000000u);  // beside the window
    // Closes the layer while the swap chain, window and target still exist.
    layer.reset();
}

} // namespace
