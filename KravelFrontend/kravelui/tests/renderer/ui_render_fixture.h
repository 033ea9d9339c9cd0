// The UI render interface on the shared lavapipe device: an offscreen B8G8R8A8 target, frames
// drawn into it over a cleared background and read back, and a PNG writer for test images.
#pragma once

#include "core/renderer/rml_render_interface_dlr.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>

#include "support/vulkan_test_device.h"

namespace ui_render_test {

using kravelui::RmlRenderInterface_DLR;
using kravelui::RmlRenderInterface_DLR_impl;
using Pixel = std::array<int, 4>;  // r, g, b, a

// A PNG of RGBA8 pixels (filter 0 rows, one zlib stream).
inline std::vector<char> Png(uint32_t w, uint32_t h, const std::vector<uint8_t> &rgba) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < h; y++) {
        // Every row is led by its own filter byte, 0 for unfiltered, so raw ends up h * (w * 4 +
        // 1) bytes long: a 2x2 image gives 18.
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + y * w * 4, rgba.begin() + (y + 1) * w * 4);
    }
    // An upper bound for the buffer. compress2 replaces zsize with the length really written, and
    // the resize then drops the unused tail.
    uLongf zsize = compressBound(raw.size());
    std::vector<uint8_t> z(zsize);
    compress2(z.data(), &zsize, raw.data(), raw.size(), 9);
    z.resize(zsize);
    std::vector<char> out = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    // The length counts the data alone, while the checksum covers type and data. Both numbers go
    // out highest byte first, so a length of 13 is written as 0, 0, 0, 13.
    auto chunk = [&](const char *type, const std::vector<uint8_t> &data) {
        const uint32_t n = uint32_t(data.size());
        for (int s = 24; s >= 0; s -= 8) out.push_back(char(n >> s));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        const uint32_t crc = uint32_t(crc32(0, body.data(), uInt(body.size())));
        for (int s = 24; s >= 0; s -= 8) out.push_back(char(crc >> s));
    };
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
    // Eight bits per channel, RGBA, then the default compression and filter methods and no
    // interlacing. With the two 4-byte sizes this makes 13 bytes.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", {});
    return out;
}

template <uint32_t W, uint32_t H>
class UiRenderTestOf : public rhi::test::VulkanTest {
protected:
    void SetUp() override {
        rhi::test::VulkanTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // lines below would go on without a usable device.
        if (HasFatalFailure()) return;
        ui = std::make_unique<RmlRenderInterface_DLR_impl>(sharedInterface().get(), device());
        target = device()->createTexture(rhi::RenderTextureDesc::ColorTarget(W, H, rhi::RenderFormat::B8G8R8A8_UNORM));
        const rhi::RenderTexture *attachments[] = {target.get()};
        rhi::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        framebuffer = device()->createFramebuffer(desc);
        readback = device()->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(W * H * 4));
    }
    void TearDown() override {
        // The renderer goes before the base fixture takes down what it set up.
        ui.reset();
        rhi::test::VulkanTest::TearDown();
    }

    // One frame over a cleared background; the target's pixels afterwards.
    template <typename Draw>
    void Frame(rhi::RenderColor background, Draw &&draw) {
        runCommands([&](rhi::RenderCommandList *list) {
            list->barriers(rhi::RenderBarrierStage::GRAPHICS,
                           rhi::RenderTextureBarrier(target.get(), rhi::RenderTextureLayout::COLOR_WRITE));
            // Bound and cleared before start, because without 8 samples the renderer binds no
            // framebuffer of its own and draws into whatever is current.
            list->setFramebuffer(framebuffer.get());
            list->clearColor(0, background);
            ui->start(list, W, H);
            // draw gets no list: it calls Quad or the renderer directly, which works only between
            // start and end.
            draw();
            ui->end(list, framebuffer.get());
            list->barriers(rhi::RenderBarrierStage::COPY,
                           rhi::RenderTextureBarrier(target.get(), rhi::RenderTextureLayout::COPY_SOURCE));
            list->copyTextureRegion(rhi::RenderTextureCopyLocation::PlacedFootprint(
                                        readback.get(), rhi::RenderFormat::B8G8R8A8_UNORM, W, H, 1, W),
                                    rhi::RenderTextureCopyLocation::Subresource(target.get()));
        });
        pixels.resize(W * H * 4);
        const void *mapped = readback->map();
        // On failure this leaves Frame alone, not the calling test, and pixels then doesn't hold
        // the new frame.
        ASSERT_NE(mapped, nullptr);
        std::memcpy(pixels.data(), mapped, pixels.size());
        readback->unmap();
    }

    // Needs an earlier Frame, since pixels starts empty, and coordinates inside the target. The
    // stored order is b, g, r, a, so bytes 2 and 0 are swapped to give r, g, b, a. With W = 4,
    // pixel (2, 1) starts at byte (1 * 4 + 2) * 4 = 24.
    Pixel At(int x, int y) const {
        const uint8_t *p = &pixels[(size_t(y) * W + x) * 4];
        return {p[2], p[1], p[0], p[3]};
    }

    // A rectangle of one colour with texture coordinates 0 to 1 across it.
    void Quad(float x0, float y0, float x1, float y1, Rml::Colourb c, Rml::TextureHandle texture,
              Rml::Vector2f translation = {}) {
        Rml::Vertex v[4] = {{{x0, y0}, c, {0, 0}}, {{x1, y0}, c, {1, 0}}, {{x1, y1}, c, {1, 1}}, {{x0, y1}, c, {0, 1}}};
        // Two triangles that share the diagonal from corner 0 to corner 2 and run round in the
        // same direction.
        int i[6] = {0, 1, 2, 0, 2, 3};
        ui->RenderGeometry(v, 4, i, 6, texture, translation);
    }

    static void ExpectNear(Pixel got, Pixel want, int tolerance, const char *what) {
        for (int k = 0; k < 4; k++) EXPECT_NEAR(got[k], want[k], tolerance) << what << " channel " << k;
    }

    std::unique_ptr<RmlRenderInterface_DLR_impl> ui;
    std::unique_ptr<rhi::RenderTexture> target;
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer;
    std::unique_ptr<rhi::RenderBuffer> readback;
    // Tightly packed rows in the target's b, g, r, a order, not the RGBA order that Png takes.
    std::vector<uint8_t> pixels;
};

} // namespace ui_render_test
