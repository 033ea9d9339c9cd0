// A frame drawn through the uber raster pipelines on the device (validation layer on): a fill
// call clears the target and a Gouraud triangle of a triangle projection lands with the
// barycentric blend of its vertex colours; pixels outside it keep the fill colour.
#include <gtest/gtest.h>

#include <cmath>

#include "dlr/buffer_uploader.h"
#include "dlr/framebuffer_renderer.h"
#include "dlr/raster_shader_uber.h"
#include "dlr/render_worker.h"
#include "dlr/shader_description.h"
#include "dlr/workload.h"
#include "frames/frames_doubles.h"
#include "shader_library/library_test.h"

namespace DLR::test {
namespace {

constexpr uint32_t W = 32, H = 24;

struct Corner {
    float x, y;  // target pixels
    float rgb[3];
};

class FramebufferDraw : public LibraryTest {
protected:
    static void TearDownTestSuite() {
        sharedUber().reset();
        LibraryTest::TearDownTestSuite();
    }
    static std::unique_ptr<RasterShaderUber> &sharedUber() {
        static std::unique_ptr<RasterShaderUber> value;
        return value;
    }
    RasterShaderUber &uber() {
        if (sharedUber() == nullptr) {
            sharedUber() = std::make_unique<RasterShaderUber>(device(), rhi::RenderShaderFormat::SPIRV, Multisampling(),
                                                              &library(), 3);
            sharedUber()->waitForPipelineCreation();
        }
        return *sharedUber();
    }
};

// The public G_CCMUX / G_ACMUX encoding of (0 - 0) * 0 + shade in both cycles.
void shadeCombiner(uint32_t &ccL, uint32_t &ccH) {
    const uint32_t a = 15, b = 15, c = 31, d = 4, aa = 7, ab = 7, ac = 7, ad = 4;
    ccL = (a << 20) | (c << 15) | (aa << 12) | (ac << 9) | (a << 5) | c;
    ccH = (b << 28) | (b << 24) | (aa << 21) | (ac << 18) | (d << 15) | (ab << 12) | (ad << 9) | (d << 6) | (ab << 3) | ad;
}

TEST_F(FramebufferDraw, GouraudTriangleOverAFillThroughTheUberPipelines) {
    RasterShaderUber &u = uber();
    ASSERT_NE(u.pipelines[0], nullptr);
    UberCacheDouble cache(&u);
    FramebufferRenderer renderer(device(), &library());
    RenderWorker worker(device(), "Framebuffer Graphics", rhi::RenderCommandListType::DIRECT);
    TargetDouble color(device(), W, H, false);
    TargetDouble depth(device(), W, H, true);
    const rhi::RenderTexture *attachment = color.getTexture();
    rhi::RenderFramebufferDesc desc;
    desc.colorAttachments = &attachment;
    desc.colorAttachmentsCount = 1;
    desc.depthAttachment = depth.getTexture();
    auto framebuffer = device()->createFramebuffer(desc);

    Workload workload;
    workload.reset();
    workload.addFramebufferPair(0x100000, 0, 2, uint16_t(W), 0x200000);
    workload.fbPairCount = 1;
    FramebufferPair &pair = workload.fbPairs[0];
    pair.drawColorRect = FixedRect(0, 0, W * 4, H * 4);
    const FixedRect whole(0, 0, W * 4, H * 4);

    DrawCall fill;
    fill.otherMode[1] = 0x300000;
    fill.fillColor = 0x0883;  // (1, 2, 1) in 5 bits, coverage set
    fill.rect = whole;
    fill.scissor = whole;
    fill.triangleCount = 2;
    pair.addProjection(0, ProjectionType::Rectangle);
    pair.addDrawCall(fill);

    DrawCall triangle;
    triangle.callIndex = 1;
    triangle.triangleCount = 1;
    triangle.scissor = whole;
    triangle.rectIndexStart = 0;
    shadeCombiner(triangle.shaderDescription.ccL, triangle.shaderDescription.ccH);
    triangle.shaderDescription.omH = 3u << 6;  // one cycle, no dither
    triangle.shaderDescription.flags = RenderFlag::SmoothShading;
    triangle.otherMode[1] = triangle.shaderDescription.omH;
    pair.addProjection(0, ProjectionType::Triangle);
    pair.addDrawCall(triangle);

    const Corner corners[3] = {{4, 3, {1, 0, 0}}, {29, 6, {0, 1, 0}}, {9, 21, {0, 0, 1}}};
    DrawData &d = workload.drawData;
    for (const Corner &c : corners) {
        d.rdpPositions.insert(d.rdpPositions.end(), {c.x / (W / 2.0f) - 1.0f, 1.0f - c.y / (H / 2.0f), 0.5f, 1.0f});
        d.rdpTexcoords.insert(d.rdpTexcoords.end(), {0.0f, 0.0f});
        d.rdpColors.insert(d.rdpColors.end(), {c.rgb[0], c.rgb[1], c.rgb[2], 1.0f});
    }
    d.rdpParams.resize(2);
    d.renderParams = {fill.shaderDescription, triangle.shaderDescription};
    BufferUploader drawUploader(device());
    workload.updateDrawDataRanges();
    workload.uploadDrawData(device(), drawUploader);
    workload.resizeOutputBuffers(device());

    FramebufferRenderer::FramebufferInput input;
    input.worker = &worker;
    input.target.colorTarget = &color;
    input.target.depthTarget = &depth;
    input.target.framebuffer = framebuffer.get();
    input.workload = &workload;
    input.fbWidth = W;
    input.fbHeight = H;
    input.targetWidth = W;
    input.targetHeight = H;
    input.rasterShaderCache = &cache;
    renderer.updateTextureCache(nullptr);
    renderer.resetFramebuffers(&worker, false, 1.0f, Multisampling());
    renderer.addFramebuffer(input);
    EXPECT_EQ(cache.lookups, 1) << "fill calls never reach the shader cache";
    renderer.endFramebuffers(&worker, workload);
    auto readback = device()->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(W * H * 4));
    rhi::RenderCommandList *list = worker.commandList.get();
    drawUploader.wait();
    list->begin();
    renderer.recordSetup(&worker, {&drawUploader}, nullptr, nullptr, &workload);
    renderer.recordFramebuffer(&worker, 0);
    recordReadback(list, color.getTexture(), readback.get(), rhi::RenderFormat::R8G8B8A8_UNORM, W, H);
    list->end();
    renderer.waitForUploaders();
    worker.execute();
    ASSERT_TRUE(worker.wait());
    renderer.advanceFrameCounter();
    EXPECT_EQ(renderer.frameParams.frameCount, 1u);

    const std::vector<uint8_t> pixels = readBuffer<uint8_t>(readback.get(), W * H * 4);
    auto at = [&](uint32_t x, uint32_t y) { return &pixels[(y * W + x) * 4]; };
    // The fill colour, each 5-bit channel c as (c << 3) | (c >> 2).
    for (auto [x, y] : {std::pair{1u, 1u}, std::pair{30u, 22u}, std::pair{2u, 20u}}) {
        EXPECT_EQ(at(x, y)[0], 8) << x << ", " << y;
        EXPECT_EQ(at(x, y)[1], 16) << x << ", " << y;
        EXPECT_EQ(at(x, y)[2], 8) << x << ", " << y;
    }
    // Inside: the barycentric colour at the pixel centre.
    const float ax = corners[0].x, ay = corners[0].y, bx = corners[1].x, by = corners[1].y, cx = corners[2].x,
                cy = corners[2].y;
    const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    for (auto [x, y] : {std::pair{14u, 10u}, std::pair{10u, 8u}, std::pair{20u, 9u}, std::pair{10u, 15u}}) {
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        const float wa = ((bx - px) * (cy - py) - (by - py) * (cx - px)) / area;
        const float wb = ((cx - px) * (ay - py) - (cy - py) * (ax - px)) / area;
        const float wc = 1.0f - wa - wb;
        ASSERT_GT(std::min({wa, wb, wc}), 0.05f) << "the point lies well inside";
        const float expected[3] = {wa, wb, wc};
        for (int ch = 0; ch < 3; ch++) {
            EXPECT_NEAR(at(x, y)[ch], expected[ch] * 255.0f, 4.0f) << x << ", " << y << " channel " << ch;
        }
    }
}

} // namespace
} // namespace DLR::test
