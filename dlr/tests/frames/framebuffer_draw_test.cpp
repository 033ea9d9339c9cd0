// A frame drawn through the uber raster pipelines on the device (validation layer on): a fill
// call clears the target and a Gouraud triangle of a triangle projection lands with the
// barycentric blend of its vertex colours; pixels outside it keep the fill colour.
#include <gtest/gtest.h>

#include <cmath>

#include "dlr/render/buffer_uploader.h"
#include "dlr/render/framebuffer_renderer.h"
#include "dlr/render/workload.h"
#include "dlr/services/render_worker.h"
#include "dlr/shaders/raster_shader_uber.h"
#include "dlr/shaders/shader_description.h"
#include "frames/frames_doubles.h"
#include "frames/uber_draw_test.h"
#include "shader_library/library_test.h"

namespace DLR::test {
namespace {

constexpr uint32_t W = 32, H = 24;

struct Corner {
    float x, y;  // target pixels
    float rgb[3];
};

class FramebufferDraw : public UberDrawTest {
protected:
    // With `decal`, the triangle writes depth and a decal copy of it, highlighted green, follows.
    // `decalUpdate` (0 or 0x20) is the decal's depth-update bit.
    std::vector<uint8_t> render(uint32_t fillHighlight, uint32_t triangleHighlight, bool decal = false,
                                uint32_t decalUpdate = 0);
};

const Corner corners[3] = {{4, 3, {1, 0, 0}}, {29, 6, {0, 1, 0}}, {9, 21, {0, 0, 1}}};

// The public G_CCMUX / G_ACMUX encoding of (0 - 0) * 0 + shade in both cycles.
void shadeCombiner(uint32_t &ccL, uint32_t &ccH) {
    const uint32_t a = 15, b = 15, c = 31, d = 4, aa = 7, ab = 7, ac = 7, ad = 4;
    ccL = (a << 20) | (c << 15) | (aa << 12) | (ac << 9) | (a << 5) | c;
    ccH = (b << 28) | (b << 24) | (aa << 21) | (ac << 18) | (d << 15) | (ab << 12) | (ad << 9) | (d << 6) | (ab << 3) | ad;
}

// The fill and the triangle drawn into a W x H target; the target's RGBA8 pixels.
std::vector<uint8_t> FramebufferDraw::render(uint32_t fillHighlight, uint32_t triangleHighlight, bool decal,
                                             uint32_t decalUpdate) {
    RasterShaderUber &u = uber();
    if (u.pipelines[0] == nullptr) {
        ADD_FAILURE() << "no uber pipeline";
        return std::vector<uint8_t>(W * H * 4);
    }
    UberCacheDouble cache(&u);
    FramebufferRenderer renderer(device(), &library());
    RenderWorker worker(device(), "Framebuffer Graphics", rhi::RenderCommandListType::DIRECT);
    TargetPair targets(device(), W, H);
    TargetDouble &color = targets.color;
    TargetDouble &depth = targets.depth;
    auto &framebuffer = targets.framebuffer;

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
    fill.highlightColor = fillHighlight;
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
    triangle.highlightColor = triangleHighlight;
    if (decal) {
        triangle.shaderDescription.omL = 0x20;  // depth update, no compare
    }
    triangle.otherMode[0] = triangle.shaderDescription.omL;
    pair.addProjection(0, ProjectionType::Triangle);
    pair.addDrawCall(triangle);
    DrawCall overlay = triangle;
    overlay.callIndex = 2;
    overlay.shaderDescription.omL = 0xC00 | 0x10 | decalUpdate;  // decal depth mode, compare
    overlay.otherMode[0] = overlay.shaderDescription.omL;
    overlay.highlightColor = 0x00FF00FF;
    if (decal) {
        pair.addDrawCall(overlay);
    }

    DrawData &d = workload.drawData;
    for (const Corner &c : corners) {
        d.rdpPositions.insert(d.rdpPositions.end(), {c.x, c.y, 0.5f, 1.0f});
        d.rdpTexcoords.insert(d.rdpTexcoords.end(), {0.0f, 0.0f});
        d.rdpColors.insert(d.rdpColors.end(), {c.rgb[0], c.rgb[1], c.rgb[2], 1.0f});
    }
    d.rdpParams.resize(decal ? 3 : 2);
    d.renderParams = {fill.shaderDescription, triangle.shaderDescription};
    if (decal) {
        d.renderParams.push_back(overlay.shaderDescription);
    }
    BufferUploader drawUploader(device());
    workload.updateDrawDataRanges();
    workload.uploadDrawData(device(), drawUploader);
    workload.resizeOutputBuffers(device());

    const FramebufferRenderer::FramebufferInput input = targets.input(&worker, &workload, W, H, &cache, true);
    renderer.updateTextureCache(nullptr);
    renderer.resetFramebuffers(&worker, false, 1.0f, Multisampling());
    renderer.addFramebuffer(input);
    // Fill calls never reach the shader cache, nor do decal calls that update depth.
    EXPECT_EQ(cache.lookups, (decal && (decalUpdate == 0)) ? 2 : 1);
    renderer.endFramebuffers(&worker, workload);
    auto readback = device()->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(W * H * 4));
    rhi::RenderCommandList *list = worker.commandList.get();
    drawUploader.wait();
    list->begin();
    renderer.recordSetup(&worker, {&drawUploader}, nullptr, nullptr, &workload);
    // The depth starts at the far plane.
    const rhi::RenderTextureBarrier attachments[2] = {
        rhi::RenderTextureBarrier(color.getTexture(), rhi::RenderTextureLayout::COLOR_WRITE),
        rhi::RenderTextureBarrier(depth.getTexture(), rhi::RenderTextureLayout::DEPTH_WRITE)};
    list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, attachments, 2);
    list->setFramebuffer(framebuffer.get());
    list->clearDepth(true, false, 1.0f);
    renderer.recordFramebuffer(&worker, 0);
    recordReadback(list, color.getTexture(), readback.get(), rhi::RenderFormat::R8G8B8A8_UNORM, W, H);
    list->end();
    renderer.waitForUploaders();
    worker.execute();
    EXPECT_TRUE(worker.wait());
    renderer.advanceFrameCounter();
    EXPECT_EQ(renderer.frameParams.frameCount, 1u);

    return readBuffer<uint8_t>(readback.get(), W * H * 4);
}

TEST_F(FramebufferDraw, GouraudTriangleOverAFillThroughTheUberPipelines) {
    const std::vector<uint8_t> pixels = render(0, 0);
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

TEST_F(FramebufferDraw, HighlightedCallsAreTintedAtTheirHighlightsAlpha) {
    // A tint blends over what the call draws at the tint's alpha: the fill's clear colour and
    // the triangle's pixels both become colour * (1 - a) + tint * a; a call without one keeps its
    // own colour; an opaque tint replaces it.
    const std::vector<uint8_t> plain = render(0, 0);
    const auto pixel = [](const std::vector<uint8_t> &pixels, uint32_t x, uint32_t y) { return &pixels[(y * W + x) * 4]; };
    struct Case {
        const char *what;
        uint32_t fill, triangle;
    };
    const Case cases[] = {
        {"both opaque", 0x00FF00FF, 0xFF00FFFF},
        {"only the triangle", 0, 0x3366CCFF},
        {"both at half opacity", 0xFF00FF7F, 0x00FF007F},
        {"a light triangle tint", 0, 0x0000FF40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> pixels = render(c.fill, c.triangle);
        const auto expect = [&](uint32_t x, uint32_t y, uint32_t tint) {
            const double a = double(tint & 0xFF) / 255.0;
            for (int ch = 0; ch < 3; ch++) {
                const double t = double((tint >> (24 - 8 * ch)) & 0xFF);
                const double want = tint == 0 ? pixel(plain, x, y)[ch] : pixel(plain, x, y)[ch] * (1.0 - a) + t * a;
                EXPECT_NEAR(pixel(pixels, x, y)[ch], want, 2.0) << x << ", " << y << " channel " << ch;
            }
        };
        expect(1, 1, c.fill);
        expect(14, 10, c.triangle);
        expect(20, 9, c.triangle);
    }
    // The half-opacity fill by hand: (8, 16, 8) under magenta at 127/255.
    const std::vector<uint8_t> half = render(0xFF00FF7F, 0);
    EXPECT_NEAR(pixel(half, 1, 1)[0], 131, 1);
    EXPECT_NEAR(pixel(half, 1, 1)[1], 8, 1);
    EXPECT_NEAR(pixel(half, 1, 1)[2], 131, 1);
}

// A decal draw reads the depth its pair wrote through the read-only-depth framebuffer: it lands
// exactly on the triangle drawn before it at the same depth. One that also sets the depth-update
// bit draws the same without writing the read-only depth (the validation layer fails such writes).
TEST_F(FramebufferDraw, DecalDrawsLandOnTheDepthDrawnBefore) {
    for (uint32_t update : {0u, 0x20u}) {
        SCOPED_TRACE(update);
        const std::vector<uint8_t> pixels = render(0, 0, true, update);
        auto at = [&](uint32_t x, uint32_t y) { return &pixels[(y * W + x) * 4]; };
        for (auto [x, y] : {std::pair{14u, 10u}, std::pair{10u, 8u}, std::pair{20u, 9u}, std::pair{10u, 15u}}) {
            EXPECT_EQ(at(x, y)[0], 0) << x << ", " << y;
            EXPECT_EQ(at(x, y)[1], 255) << x << ", " << y;
            EXPECT_EQ(at(x, y)[2], 0) << x << ", " << y;
        }
        // Outside the triangle the decal finds no matching depth: the fill stays.
        EXPECT_EQ(at(1, 1)[1], 16);
        EXPECT_EQ(at(30, 22)[1], 16);
    }
}

} // namespace
} // namespace DLR::test
