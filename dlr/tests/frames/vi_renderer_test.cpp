// The VI presenter: the fit of the image into the output, and drawing on the device with the
// three filter modes (validation layer on).
#include <gtest/gtest.h>

#include "dlr/render/vi_renderer.h"
#include "shader_library/library_test.h"

namespace DLR::test {
namespace {

// A VI whose view rectangle is width x 240 (no serration, unit scales).
VI viOfWidth(uint32_t width) {
    // The tests assert the view rectangle's height, and for 640 its width, before they rely on
    // this VI. Each start value packs a start and an end, high half first: 0x6C to 0x6C + 640
    // across, and 0x25 to 0x25 + 474 half lines down.
    VI vi;
    vi.width = width;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    vi.hStart = (0x6C << 16) | (0x6C + 640);
    vi.vStart = (0x25 << 16) | (0x25 + 474);
    return vi;
}

// With a blank VI the fit keeps 4:3 and centres the image. At 1280 x 720 the height limits it: 720
// * 4 / 3 = 960 wide, with (1280 - 960) / 2 = 160 left on each side. At 800 x 800 the width limits
// it: 800 * 3 / 4 = 600 high, with 100 above and below.
TEST(VIRendererFit, ImageFitsCentredWithItsAspect) {
    struct Case {
        const char *what;
        uint32_t outW, outH;
        float2 scale;
        uint32_t divisor;
        rhi::RenderViewport viewport;
        rhi::RenderRect scissor;
    };
    // A viewport is x, y, width, height, but a scissor is left, top, right, bottom, so its right
    // edge is 160 + 960 = 1120. Scale 2 with divisor 2 cancels out to the first case. Scale {2, 1}
    // widens 4:3 to 8:3: 800 * 3 / 8 = 300 rows, starting at (800 - 300) / 2 = 250.
    const Case cases[] = {
        {"4:3 into 16:9", 1280, 720, {1, 1}, 1, {160, 0, 960, 720, 0, 1}, {160, 0, 1120, 720}},
        {"4:3 into a square", 800, 800, {1, 1}, 1, {0, 100, 800, 600, 0, 1}, {0, 100, 800, 700}},
        {"scale 2 with divisor 2", 1280, 720, {2, 2}, 2, {160, 0, 960, 720, 0, 1}, {160, 0, 1120, 720}},
        {"wider scale on a square", 800, 800, {2, 1}, 1, {0, 250, 800, 300, 0, 1}, {0, 250, 800, 550}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const VIRenderer::Fit fit = VIRenderer::getViewportAndScissor(c.outW, c.outH, VI(), c.scale, c.divisor, false);
        EXPECT_TRUE(fit.visible);
        EXPECT_FLOAT_EQ(fit.viewport.x, c.viewport.x);
        EXPECT_FLOAT_EQ(fit.viewport.y, c.viewport.y);
        EXPECT_FLOAT_EQ(fit.viewport.width, c.viewport.width);
        EXPECT_FLOAT_EQ(fit.viewport.height, c.viewport.height);
        EXPECT_FLOAT_EQ(fit.viewport.minDepth, 0.0f);
        EXPECT_FLOAT_EQ(fit.viewport.maxDepth, 1.0f);
        EXPECT_EQ(fit.scissor.left, c.scissor.left);
        EXPECT_EQ(fit.scissor.top, c.scissor.top);
        EXPECT_EQ(fit.scissor.right, c.scissor.right);
        EXPECT_EQ(fit.scissor.bottom, c.scissor.bottom);
    }
}

// The last argument picks where the aspect comes from: true takes the VI's view rectangle, false
// the fixed 4:3 size, which gives 960 for this same VI.
TEST(VIRendererFit, UsesTheViewRectangleOnlyWhenAsked) {
    const VI vi = viOfWidth(640);
    ASSERT_EQ(vi.viewRectangle().width, 640);
    ASSERT_EQ(vi.viewRectangle().height, 240);
    // 640 x 240 (8:3) is wider than 16:9: the width fills the output.
    const VIRenderer::Fit wide = VIRenderer::getViewportAndScissor(1280, 720, vi, {1, 1}, 1, true);
    EXPECT_FLOAT_EQ(wide.viewport.x, 0.0f);
    EXPECT_FLOAT_EQ(wide.viewport.width, 1280.0f);
    // 1280 * 240 / 640 = 480 rows, which leaves (720 - 480) / 2 = 120 above them.
    EXPECT_FLOAT_EQ(wide.viewport.height, 480.0f);
    EXPECT_FLOAT_EQ(wide.viewport.y, 120.0f);
    const VIRenderer::Fit fixed = VIRenderer::getViewportAndScissor(1280, 720, vi, {1, 1}, 1, false);
    EXPECT_FLOAT_EQ(fixed.viewport.width, 960.0f);
}

TEST(VIRendererFit, BlankImageOrOutputFitsNothing) {
    // A blank VI with the VI size: no view rectangle, no NaN viewport.
    const VIRenderer::Fit blank = VIRenderer::getViewportAndScissor(1280, 720, VI(), {1, 1}, 1, true);
    EXPECT_FALSE(blank.visible);
    // NaN compares unequal to 0, so this also fails if the empty size was divided by.
    EXPECT_EQ(blank.viewport.width, 0.0f);
    // A zero in the output size or in the scale also has to come back as not visible.
    EXPECT_FALSE(VIRenderer::getViewportAndScissor(0, 720, VI(), {1, 1}, 1, false).visible);
    EXPECT_FALSE(VIRenderer::getViewportAndScissor(1280, 720, VI(), {0, 1}, 1, false).visible);
    // A divisor of 0 is taken as 1.
    EXPECT_FLOAT_EQ(VIRenderer::getViewportAndScissor(1280, 720, VI(), {1, 1}, 0, false).viewport.width, 960.0f);
}

// Only the output size of a swap chain is read by the presenter.
class SizedSwapChain : public rhi::RenderSwapChain {
public:
    // The image is drawn into the test's own framebuffer, so this chain has no textures and its
    // other methods return fixed answers. Its size must match that framebuffer, since the fit is
    // worked out from it.
    SizedSwapChain(uint32_t width, uint32_t height) : width(width), height(height) {}
    bool present(uint32_t, rhi::RenderCommandSemaphore **, uint32_t) override { return false; }
    void wait() override {}
    bool resize() override { return false; }
    bool needsResize() const override { return false; }
    void setVsyncEnabled(bool) override {}
    bool isVsyncEnabled() const override { return false; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    rhi::RenderTexture *getTexture(uint32_t) override { return nullptr; }
    uint32_t getTextureCount() const override { return 0; }
    bool acquireTexture(rhi::RenderCommandSemaphore *, uint32_t *) override { return false; }
    rhi::RenderWindow getWindow() const override { return {}; }
    bool isEmpty() const override { return false; }
    uint32_t getRefreshRate() const override { return 60; }
    bool isValid() const override { return true; }
    uint32_t width, height;
};

class VIRendererDraw : public LibraryTest {};

TEST_F(VIRendererDraw, DrawsTheFittedImageAndKeepsTheSetWhileTheSamplerStays) {
    constexpr uint32_t W = 80, H = 40;
    std::vector<uint8_t> texels(320 * 240 * 4);
    // One flat colour makes the result independent of the filter, and three different channel
    // values reveal swapped channels.
    for (size_t i = 0; i < texels.size(); i += 4) {
        texels[i] = 200;
        texels[i + 1] = 100;
        texels[i + 2] = 50;
        texels[i + 3] = 255;
    }
    auto image = texture2D(320, 240, rhi::RenderFormat::R8G8B8A8_UNORM, texels.data());
    // The target is BGRA while the image is RGBA, so the bytes read back start with blue.
    auto target = device()->createTexture(rhi::RenderTextureDesc::ColorTarget(W, H, rhi::RenderFormat::B8G8R8A8_UNORM));
    const rhi::RenderTexture *attachment = target.get();
    rhi::RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = &attachment;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device()->createFramebuffer(framebufferDesc);
    SizedSwapChain swapChain(W, H);
    // The pushed sizes come from the VI: its view rectangle is the 320 x 240 image.
    const VI vi = viOfWidth(320);
    ASSERT_EQ(vi.viewRectangle().height, 240);

    VIRenderer presenter;
    EXPECT_EQ(presenter.descriptorSet(), nullptr);
    // Clears to opaque black, draws through the shared presenter and returns the target's bytes.
    // The clear makes the borders checkable, and sharing the presenter is what lets its descriptor
    // set be compared from call to call.
    auto present = [&](uint32_t filterMode) {
        runCommands([&](rhi::RenderCommandList *list) {
            // The target has to be in the colour-write layout before it is bound, cleared and
            // drawn to, and each call asks for that anew.
            list->barriers(rhi::RenderBarrierStage::GRAPHICS,
                           rhi::RenderTextureBarrier(target.get(), rhi::RenderTextureLayout::COLOR_WRITE));
            list->setFramebuffer(framebuffer.get());
            list->clearColor(0, rhi::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
            VIRendererInterface::RenderParams params;
            params.device = device();
            params.commandList = list;
            params.swapChain = &swapChain;
            params.shaderLibrary = &library();
            params.texture = image.get();
            params.textureWidth = 320;
            params.textureHeight = 240;
            params.resolutionScale = {1.0f, 1.0f};
            params.divisor = 1;
            params.filterMode = filterMode;
            params.vi = &vi;
            presenter.render(params);
        });
        return readTexture<uint8_t>(target.get(), rhi::RenderFormat::B8G8R8A8_UNORM, W, H);
    };

    const std::vector<uint8_t> linear = present(1);
    const rhi::RenderDescriptorSet *first = presenter.descriptorSet();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(presenter.sampler(), library().linearSamplers.borderBorder.get());
    // 320 x 240 into 80 x 40: 53.3 pixels wide from x 13.3; the scissor keeps x 13 to 66.
    auto pixel = [](const std::vector<uint8_t> &p, uint32_t x, uint32_t y) {
        // Puts the BGRA bytes back into red, green, blue order. W is constexpr, so the lambda can
        // use it without a capture.
        const uint8_t *b = &p[(y * W + x) * 4];
        return std::array<int, 3>{b[2], b[1], b[0]};
    };
    // These columns lie outside 13 to 66 on both sides and must keep the clear colour. Row 20 is
    // half way down the target.
    for (uint32_t x : {2u, 12u, 67u, 77u}) {
        EXPECT_EQ(pixel(linear, x, 20), (std::array<int, 3>{0, 0, 0})) << "border at x " << x;
    }
    // Columns well inside the image, clear of its blended edges; the tolerance of 2 leaves room
    // for rounding.
    for (uint32_t x : {20u, 40u, 60u}) {
        const auto c = pixel(linear, x, 20);
        EXPECT_NEAR(c[0], 200, 2) << x;
        EXPECT_NEAR(c[1], 100, 2) << x;
        EXPECT_NEAR(c[2], 50, 2) << x;
    }

    // The pixels are ignored here: an unchanged set pointer is the point of this call.
    present(2);
    EXPECT_EQ(presenter.descriptorSet(), first) << "modes 1 and 2 share the linear sampler";
    const std::vector<uint8_t> nearest = present(0);
    // The new set's address is not compared with the first one, because freed memory may be handed
    // out again at the same address.
    EXPECT_NE(presenter.descriptorSet(), nullptr);
    EXPECT_EQ(presenter.sampler(), library().nearestSamplers.borderBorder.get()) << "mode 0 replaces the set";
    EXPECT_NEAR(pixel(nearest, 40, 20)[0], 200, 2);
    // A mode outside 0 to 2 must fall back to linear, and coming from mode 0 it has to switch the
    // sampler back.
    present(7);
    EXPECT_EQ(presenter.sampler(), library().linearSamplers.borderBorder.get()) << "other modes behave as 1";
}

} // namespace
} // namespace DLR::test
