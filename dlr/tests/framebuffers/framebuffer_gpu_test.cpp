// Framebuffers between RDRAM and the GPU on lavapipe: round trips of every framebuffer format
// through changes, render targets and read-backs against a CPU encoder of the public N64
// formats, the uploader's change counting and item reuse, the render targets' passes, the
// framebuffer operations and the State's RAM check at the start of a display list.
#include <gtest/gtest.h>

#include <cstring>

#include "dlr/gbi/state.h"
#include "dlr/render/workload.h"
#include "framebuffer_gpu_test.h"

namespace DLR::test {
namespace {

using rhi::RenderFormat;

// The z-buffer word (3-bit exponent, 11-bit mantissa, two low bits 0) from its public layout.
uint16_t randomDepthWord(std::mt19937 &random) {
    const uint32_t e = random() % 8;
    const uint32_t m = random() % 2048;
    return uint16_t((e << 13) | (m << 2));
}

struct FormatCase {
    const char *name;
    uint8_t siz;
    uint8_t fmt;  // 5: depth
};

class RoundTrip : public FramebufferGpuTest {
protected:
    static constexpr uint32_t Address = 0x40000;

    // Fills a framebuffer of the format with random pixels the format can hold.
    uint32_t fill(const FormatCase &c, uint32_t width, uint32_t height) {
        const uint32_t rowBytes = (width << c.siz) >> 1;
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                const uint32_t a = Address + y * rowBytes + ((x << c.siz) >> 1);
                if (c.fmt == 5) {
                    put16(a, randomDepthWord(random));
                }
                else if (c.siz == 2) {
                    put16(a, uint16_t(random()));  // RGBA 5551: every word is a colour
                }
                else if (c.siz == 3) {
                    put32(a, uint32_t(random()));
                }
                else {
                    put8(a, uint8_t(random()));  // 8-bit intensity
                }
            }
        }
        return rowBytes * height;
    }
};

// RDRAM -> change -> render target -> read-back -> RDRAM, byte for byte, for RGBA5551, RGBA8888,
// 8-bit I and depth, with HDR off and on (dither pattern 3).
TEST_F(RoundTrip, EveryFormatComesBackByteForByte) {
    const FormatCase cases[] = {{"RGBA5551", 2, 0}, {"RGBA8888", 3, 0}, {"I8", 1, 4}, {"depth", 2, 5}};
    const uint32_t width = 36, height = 20;
    for (bool hdr : {false, true}) {
        ShaderLibrary &lib = library(hdr);
        for (const FormatCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (hdr ? " HDR" : ""));
            std::fill(rdram.begin(), rdram.end(), 0);
            const uint32_t bytes = fill(c, width, height);
            FramebufferManager manager;
            manager.setShaderLibrary(&lib);
            Framebuffer &f = *manager.getOrCreate(Address, c.siz, width, height);
            FramebufferChangePool pool;
            const bool depth = (c.fmt == 5);
            RenderTarget target(Address, depth ? 2 : 1, Multisampling(), hdr);
            record([&](rhi::RenderCommandList *) {
                target.resize(worker(), width, height);
                if (depth) {
                    target.clearDepth(worker());
                }
                else {
                    target.clearColor(worker());
                }
                FramebufferChange *change = f.createChangeFromRAM(
                    worker(), pool, depth ? Framebuffer::WriteDepth : Framebuffer::WriteColor, c.fmt,
                    rdram.data() + Address, bytes, height, &lib);
                ASSERT_NE(change, nullptr);
                EXPECT_EQ(change->isDepth, depth ? 1u : 0u);
                target.copyFromChanges(worker(), change, width, height, 0, &lib);
                f.uploader->download(worker(), &target, width, 0, height, c.siz, c.fmt, 3, 0, &lib);
            });
            std::vector<uint8_t> out(rdram.size(), 0);
            f.copyNativeToRAM(out.data() + Address, out.size() - Address, width, 0, height);
            EXPECT_TRUE(std::equal(rdram.begin() + Address, rdram.begin() + Address + bytes, out.begin() + Address));
            EXPECT_EQ(out[Address + bytes], 0);  // nothing past the image
        }
    }
}

class Uploader : public FramebufferGpuTest {
protected:
    std::vector<uint8_t> randomPixels(size_t bytes) {
        std::vector<uint8_t> pixels(bytes);
        for (uint8_t &b : pixels) {
            b = uint8_t(random());
        }
        return pixels;
    }
};

// First upload: width x rows; identical rows: 0; N changed pixels: N; a 320-wide 16-bit image
// needs 640-byte rows and a 153,600-byte item, which a later 120-row upload reuses.
TEST_F(Uploader, CountsChangedPixelsAndReusesItems) {
    ShaderLibrary &lib = library();
    FramebufferChangePool pool;
    FramebufferChange &change = pool.use(device(), false, 320, 240, false);
    FramebufferUploader uploader;
    std::vector<uint8_t> pixels = randomPixels(640 * 240);
    uint32_t counts[3] = {};
    record([&](rhi::RenderCommandList *) {
        counts[0] = uploader.upload(worker(), change, 320, 240, 2, 0, pixels.data(), false, &lib);
        counts[1] = uploader.upload(worker(), change, 320, 240, 2, 0, pixels.data(), false, &lib);
    });
    EXPECT_EQ(counts[0], 320u * 240u);
    EXPECT_EQ(counts[1], 0u);
    EXPECT_EQ(uploader.items[0].capacity, 153600u);
    // 37 pixels change, one of them in only its low byte.
    for (uint32_t i = 0; i < 37; i++) {
        pixels[size_t(i) * 2 * 997 % (640 * 240) & ~size_t(1)] ^= 0x5A;
    }
    pixels[640 * 240 - 1] ^= 1;
    record([&](rhi::RenderCommandList *) {
        counts[2] = uploader.upload(worker(), change, 320, 240, 2, 0, pixels.data(), false, &lib);
    });
    EXPECT_EQ(counts[2], 38u);
    const rhi::RenderBuffer *third = uploader.items[2].buffer.get();
    const rhi::RenderBuffer *second = uploader.items[1].buffer.get();
    uploader.reset();
    EXPECT_EQ(uploader.usedItems, 1u);
    EXPECT_EQ(uploader.items[0].buffer.get(), third);  // the frame's last image is item 0
    record([&](rhi::RenderCommandList *) {
        counts[0] = uploader.upload(worker(), change, 320, 120, 2, 0, pixels.data(), false, &lib);
    });
    EXPECT_EQ(counts[0], 0u);  // against the last image
    EXPECT_EQ(uploader.items[1].buffer.get(), second);
    EXPECT_EQ(uploader.items[1].capacity, 153600u);
    // A pixel size without a buffer format converts nothing.
    record([&](rhi::RenderCommandList *) {
        EXPECT_EQ(uploader.upload(worker(), change, 320, 10, 4, 0, pixels.data(), true, &lib), 0u);
    });
}

// A download of rows 100 to 200 writes those rows back and leaves rows 0-99 and 200-239 of the
// item as the last upload left them; after reset the item is the base of the next comparison.
TEST_F(Uploader, DownloadsKeepTheRowsOutsideTheirRange) {
    ShaderLibrary &lib = library();
    const uint32_t width = 320, height = 240, address = 0x10000;
    FramebufferManager manager;
    manager.setShaderLibrary(&lib);
    Framebuffer &f = *manager.getOrCreate(address, 2, width, height);
    FramebufferChangePool pool;
    RenderTarget target(address, 1, Multisampling(), false);
    // Image B in the target, image A as the uploader's last upload.
    for (uint32_t i = 0; i < width * height; i++) {
        put16(address + i * 2, uint16_t(random()));
    }
    std::vector<uint8_t> imageB(rdram);
    for (uint32_t i = 0; i < width * height; i++) {
        put16(address + i * 2, uint16_t(random()) | 1);
    }
    std::vector<uint8_t> imageA(rdram);
    const uint32_t bytes = width * height * 2;
    record([&](rhi::RenderCommandList *) {
        target.resize(worker(), width, height);
        target.clearColor(worker());
        FramebufferChange *b = f.createChangeFromRAM(worker(), pool, 1, 0, imageB.data() + address, bytes, height, &lib);
        ASSERT_NE(b, nullptr);
        target.copyFromChanges(worker(), b, width, height, 0, &lib);
    });
    f.uploader->reset();
    record([&](rhi::RenderCommandList *) {
        FramebufferChange &a = pool.use(device(), false, width, height, false);
        f.copyRAMToNative(worker(), a, imageA.data() + address, bytes, height, 0, true, &lib);
        f.uploader->download(worker(), &target, width, 100, 200, 2, 0, 3, 0, &lib);
    });
    std::vector<uint8_t> out(imageA);
    f.copyNativeToRAM(out.data() + address, out.size() - address, width, 100, 200);
    EXPECT_TRUE(std::equal(out.begin() + address + 100 * 640, out.begin() + address + 200 * 640,
                           imageB.begin() + address + 100 * 640));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + address + 100 * 640, imageA.begin()));
    EXPECT_TRUE(std::equal(out.begin() + address + 200 * 640, out.end(), imageA.begin() + address + 200 * 640));
    // The item now holds A outside rows 100-200 and B inside: uploading A again counts exactly
    // the pixels of rows 100-200 where A and B differ.
    uint32_t expected = 0;
    for (uint32_t i = 100 * width; i < 200 * width; i++) {
        const uint32_t a = address + i * 2;
        expected += (get8(imageA, a) != get8(imageB, a)) || (get8(imageA, a + 1) != get8(imageB, a + 1));
    }
    f.uploader->reset();
    uint32_t count = 0;
    record([&](rhi::RenderCommandList *) {
        FramebufferChange &a = pool.use(device(), false, width, height, false);
        count = f.copyRAMToNative(worker(), a, imageA.data() + address, bytes, height, 0, false, &lib);
    });
    EXPECT_EQ(count, expected);
    EXPECT_GT(count, 0u);
}

// A sub-word read-back merges into the RDRAM word; rows past RDRAM's end are not written.
TEST_F(Uploader, SubWordAndClippedWriteBacks) {
    ShaderLibrary &lib = library();
    FramebufferManager manager;
    manager.setShaderLibrary(&lib);
    const uint32_t address = 0x100;
    Framebuffer &f = *manager.getOrCreate(address, 2, 1, 4);  // 2-byte rows
    FramebufferChangePool pool;
    RenderTarget target(address, 1, Multisampling(), false);
    put16(address, 0x1235);
    put16(address + 2, 0xABCD);
    std::vector<uint8_t> image(rdram);
    record([&](rhi::RenderCommandList *) {
        target.resize(worker(), 1, 4);
        FramebufferChange *c = f.createChangeFromRAM(worker(), pool, 1, 0, image.data() + address, 8, 4, &lib);
        ASSERT_NE(c, nullptr);
        target.copyFromChanges(worker(), c, 1, 4, 0, &lib);
        f.uploader->download(worker(), &target, 1, 0, 1, 2, 0, 3, 0, &lib);
        f.uploader->download(worker(), &target, 1, 0, 4, 2, 0, 3, 0, &lib);
    });
    std::vector<uint8_t> out(rdram.size(), 0);
    put16(address + 2, 0x7777);  // the other half of the word stays
    std::memcpy(out.data(), rdram.data(), out.size());
    f.copyNativeToRAM(out.data() + address, out.size() - address, 1, 0, 1);
    EXPECT_EQ(get8(out, address), 0x12);
    EXPECT_EQ(get8(out, address + 1), 0x35);
    EXPECT_EQ(get8(out, address + 2), 0x77);
    // Only 4 bytes of RDRAM are left: the first two rows come back, the rest is dropped.
    std::vector<uint8_t> small(8, 0xEE);
    f.copyNativeToRAM(small.data(), 4, 1, 0, 4);
    EXPECT_EQ(get8(small, 0), 0x12);
    EXPECT_EQ(get8(small, 2), 0xAB);
    EXPECT_EQ(small[4], 0xEE);
}

class Targets : public FramebufferGpuTest {
protected:
    // A change with every pixel set to the RGBA8888 word.
    FramebufferChange *solidChange(FramebufferManager &manager, FramebufferChangePool &pool, uint32_t width,
                                   uint32_t height, uint32_t word, ShaderLibrary &lib) {
        Framebuffer &f = *manager.getOrCreate(0x80000, 3, width, height);
        std::vector<uint8_t> image(width * height * 4);
        for (uint32_t i = 0; i < width * height; i++) {
            std::memcpy(&image[i * 4], &word, 4);  // host-order words
        }
        return f.createChangeFromRAM(worker(), pool, 1, 0, image.data(), image.size(), height, &lib);
    }
};

TEST_F(Targets, ResizeOnlyGrowsAndSingleSampleHasNoResolvedTexture) {
    ShaderLibrary &lib = library();
    RenderTarget target(0x1000, 1, Multisampling(), false);
    EXPECT_TRUE(target.isEmpty());
    uint64_t first = 0;
    record([&](rhi::RenderCommandList *) {
        EXPECT_TRUE(target.resize(worker(), 64, 32));
        first = target.textureRevision;
        rhi::RenderTexture *texture = target.getTexture();
        EXPECT_FALSE(target.resize(worker(), 32, 16));
        EXPECT_EQ(target.getTexture(), texture);
        EXPECT_EQ(target.textureRevision, first);
        EXPECT_TRUE(target.resize(worker(), 80, 16));
        target.clearColor(worker());
        target.resolveTarget(worker(), &lib);
    });
    EXPECT_EQ(target.width, 80u);
    EXPECT_EQ(target.height, 32u);
    EXPECT_EQ(target.textureRevision, first + 1);
    EXPECT_EQ(target.format, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_FALSE(target.usesResolve());
    EXPECT_EQ(target.getResolvedTexture(), target.getTexture());
    EXPECT_TRUE(target.needsResolve);  // nothing to resolve into
    RenderTarget depth(0x2000, 2, Multisampling(), true);
    record([&](rhi::RenderCommandList *) { depth.resize(worker(), 8, 8); });
    EXPECT_EQ(depth.format, RenderFormat::D32_FLOAT);
    // Revisions count on across targets: a target made where a destroyed one lived never takes
    // the revision a framebuffer cached over the old one's views was made with.
    EXPECT_EQ(depth.textureRevision, first + 2);
    RenderTarget hdr(0x3000, 1, Multisampling(), true);
    record([&](rhi::RenderCommandList *) { hdr.resize(worker(), 8, 8); });
    EXPECT_EQ(hdr.format, RenderFormat::R16G16B16A16_UNORM);
}

// Scale (2, 2) covers x 0-64 of a 32-wide image; scale (2.5, 2) keeps square pixels: a 64-wide
// rectangle from x = 8.
TEST_F(Targets, ChangesCoverTheScaledRectangle) {
    ShaderLibrary &lib = library();
    struct Case {
        float2 scale;
        int32_t left, right;
    };
    const Case cases[] = {{{2.0f, 2.0f}, 0, 64}, {{2.5f, 2.0f}, 8, 72}};
    for (const Case &c : cases) {
        FramebufferManager manager;
        manager.setShaderLibrary(&lib);
        FramebufferChangePool pool;
        RenderTarget target(0x1000, 1, Multisampling(), false);
        target.resolutionScale.x = c.scale.x;
        target.resolutionScale.y = c.scale.y;
        record([&](rhi::RenderCommandList *) {
            target.resize(worker(), 100, 40);
            target.clearColor(worker());
            FramebufferChange *change = solidChange(manager, pool, 32, 16, 0xFFFFFFFFu, lib);
            ASSERT_NE(change, nullptr);
            target.copyFromChanges(worker(), change, 32, 16, 0, &lib);
        });
        const std::vector<uint32_t> texels = readTexture<uint32_t>(target.getTexture(), RenderFormat::R8G8B8A8_UNORM, 100, 40);
        int wrong = 0;
        for (int32_t y = 0; y < 40; y++) {
            for (int32_t x = 0; x < 100; x++) {
                const bool inside = (x >= c.left) && (x < c.right) && (y < 32);
                wrong += (texels[size_t(y) * 100 + size_t(x)] != (inside ? 0xFFFFFFFFu : 0xFF000000u));
            }
        }
        EXPECT_EQ(wrong, 0) << c.scale.x;
    }
}

// 320 x 240 downsampled by 3: 106 x 80 texels, each the average of its 3 x 3 block (the last
// one written too, so the dispatch covered 14 x 10 groups); a multiplier above a dimension
// makes it 1.
TEST_F(Targets, DownsamplingAveragesBlocks) {
    ShaderLibrary &lib = library();
    FramebufferManager manager;
    manager.setShaderLibrary(&lib);
    FramebufferChangePool pool;
    RenderTarget target(0x1000, 1, Multisampling(), false);
    target.downsampleMultiplier = 3;
    record([&](rhi::RenderCommandList *) {
        target.resize(worker(), 320, 240);
        target.clearColor(worker());
        FramebufferChange *change = solidChange(manager, pool, 320, 240, 0x90603010u, lib);
        ASSERT_NE(change, nullptr);
        target.copyFromChanges(worker(), change, 320, 240, 0, &lib);
        target.downsampleTarget(worker(), &lib);
    });
    EXPECT_EQ(target.downsampledWidth, 106u);
    EXPECT_EQ(target.downsampledHeight, 80u);
    const std::vector<uint32_t> texels =
        readTexture<uint32_t>(target.getDownsampledTexture(), RenderFormat::R8G8B8A8_UNORM, 106, 80);
    EXPECT_EQ(texels.front(), 0x10306090u);
    EXPECT_EQ(texels.back(), 0x10306090u);
    RenderTarget tiny(0x2000, 1, Multisampling(), false);
    tiny.downsampleMultiplier = 3;
    record([&](rhi::RenderCommandList *) {
        tiny.resize(worker(), 2, 8);
        tiny.clearColor(worker());
        tiny.downsampleTarget(worker(), &lib);
    });
    EXPECT_EQ(tiny.downsampledWidth, 1u);
    EXPECT_EQ(tiny.downsampledHeight, 2u);
}

// A 4-sample target filled from a change resolves (by shader and by hardware) to the image a
// single-sampled target holds.
TEST_F(Targets, MultisampledTargetsResolveToTheSingleSampleImage) {
    ShaderLibrary &one = library(false, 1);
    ShaderLibrary &four = library(false, 4);
    const uint32_t width = 36, height = 20;
    std::vector<uint8_t> image(width * height * 4);
    for (uint8_t &b : image) {
        b = uint8_t(random());
    }
    FramebufferManager manager;
    manager.setShaderLibrary(&one);
    Framebuffer &f = *manager.getOrCreate(0x80000, 3, width, height);
    FramebufferChangePool pool;
    RenderTarget single(0x80000, 1, Multisampling(), false);
    record([&](rhi::RenderCommandList *) {
        single.resize(worker(), width, height);
        FramebufferChange *change = f.createChangeFromRAM(worker(), pool, 1, 0, image.data(), image.size(), height, &one);
        ASSERT_NE(change, nullptr);
        single.copyFromChanges(worker(), change, width, height, 0, &one);
    });
    const std::vector<uint32_t> expected = readTexture<uint32_t>(single.getTexture(), RenderFormat::R8G8B8A8_UNORM, width, height);
    for (bool hardware : {false, true}) {
        SCOPED_TRACE(hardware ? "hardware" : "shader");
        four.usesHardwareResolveFlag = hardware;
        RenderTarget multi(0x80000, 1, samples(4), false);
        record([&](rhi::RenderCommandList *) {
            multi.resize(worker(), width, height);
            FramebufferChange *change = f.createChangeFromRAM(worker(), pool, 1, 0, image.data(), image.size(), height, &four);
            ASSERT_NE(change, nullptr);
            multi.copyFromChanges(worker(), change, width, height, 0, &four);
            multi.resolveTarget(worker(), &four);
        });
        EXPECT_TRUE(multi.usesResolve());
        EXPECT_FALSE(multi.needsResolve);
        EXPECT_EQ(readTexture<uint32_t>(multi.getResolvedTexture(), RenderFormat::R8G8B8A8_UNORM, width, height), expected);
        pool.reset();
    }
    four.usesHardwareResolveFlag = false;
}

// Depth converts into colour and back through the conversion passes.
TEST_F(Targets, ColorAndDepthConvert) {
    ShaderLibrary &lib = library();
    FramebufferManager manager;
    manager.setShaderLibrary(&lib);
    FramebufferChangePool pool;
    const uint32_t width = 16, height = 8, address = 0x20000;
    for (uint32_t i = 0; i < width * height; i++) {
        put16(address + i * 2, randomDepthWord(random));
    }
    Framebuffer &f = *manager.getOrCreate(address, 2, width, height);
    RenderTarget depth(address, 2, Multisampling(), false);
    RenderTarget color(address, 1, Multisampling(), false);
    RenderTarget depthAgain(address, 2, Multisampling(), false);
    RenderTarget otherColor(address, 1, Multisampling(), true);
    record([&](rhi::RenderCommandList *) {
        depth.resize(worker(), width, height);
        color.resize(worker(), width, height);
        depthAgain.resize(worker(), width, height);
        otherColor.resize(worker(), width, height);
        FramebufferChange *change =
            f.createChangeFromRAM(worker(), pool, 2, 5, rdram.data() + address, width * height * 2, height, &lib);
        ASSERT_NE(change, nullptr);
        depth.copyFromChanges(worker(), change, width, height, 0, &lib);
        color.convertFromTarget(worker(), &depth, 0, 0, width, height, &lib);
        depthAgain.convertFromTarget(worker(), &color, 0, 0, width, height, &lib);
        // A colour format other than this target's own records nothing.
        depthAgain.needsResolve = false;
        depthAgain.convertFromTarget(worker(), &otherColor, 0, 0, width, height, &lib);
        // Nor does an empty area (the rectangle of a write that extended it nowhere).
        depthAgain.convertFromTarget(worker(), &color, 1 << 29, 1 << 29, -(1 << 30), -(1 << 30), &lib);
        f.uploader->download(worker(), &depthAgain, width, 0, height, 2, 5, 3, 0, &lib);
    });
    EXPECT_FALSE(depthAgain.needsResolve);
    EXPECT_TRUE(color.needsResolve);
    std::vector<uint8_t> out(rdram.size(), 0);
    f.copyNativeToRAM(out.data() + address, out.size() - address, width, 0, height);
    EXPECT_TRUE(std::equal(rdram.begin() + address, rdram.begin() + address + width * height * 2, out.begin() + address));
}

TEST_F(Targets, FramebufferCacheEntriesAndTargetRemoval) {
    RenderTargetManager targets;
    RenderFramebufferManager cache(device());
    const RenderTargetKey colorKey{0x1000, 32, 2, 1}, colorKey2{0x1000, 16, 2, 1}, depthKey{0x9000, 32, 2, 2};
    RenderTarget *color = targets.getTarget(colorKey);
    RenderTarget *color2 = targets.getTarget(colorKey2);
    RenderTarget *depth = targets.getTarget(depthKey);
    EXPECT_NE(color, color2);
    record([&](rhi::RenderCommandList *) {
        color->resize(worker(), 32, 8);
        color2->resize(worker(), 16, 8);
        depth->resize(worker(), 32, 8);
    });
    RenderFramebuffer *both = cache.getEntry({colorKey, depthKey, 0}, color, depth);
    EXPECT_EQ(cache.getEntry({colorKey, depthKey, 0}, color, depth), both);
    EXPECT_NE(cache.getEntry({colorKey, depthKey, 1}, color, depth), both);  // the discriminator counts
    RenderFramebuffer *depthOnly = cache.getEntry({RenderTargetKey{}, depthKey, 0}, nullptr, depth);
    ASSERT_NE(depthOnly->framebuffer, nullptr);
    EXPECT_TRUE(depthOnly->framebuffer->isValid());
    ASSERT_NE(depthOnly->readOnlyDepthFramebuffer, nullptr);
    EXPECT_TRUE(depthOnly->readOnlyDepthFramebuffer->isValid());
    EXPECT_EQ(depthOnly->depthRevision, depth->textureRevision);
    EXPECT_EQ(cache.getReadOnlyDepth({RenderTargetKey{}, depthKey, 0}, nullptr, depth),
              depthOnly->readOnlyDepthFramebuffer.get());
    EXPECT_NE(cache.getReadOnlyDepth({colorKey, depthKey, 0}, color, depth), both->framebuffer.get());
    RenderFramebuffer *colorOnly = cache.getEntry({colorKey2, RenderTargetKey{}, 0}, color2, nullptr);
    EXPECT_EQ(colorOnly->readOnlyDepthFramebuffer, nullptr);
    EXPECT_EQ(cache.getReadOnlyDepth({colorKey2, RenderTargetKey{}, 0}, color2, nullptr), nullptr);
    cache.getEntry({colorKey2, depthKey, 0}, color2, depth);
    EXPECT_EQ(cache.entryCount(), 5u);
    cache.removeTarget(depth);
    EXPECT_EQ(cache.entryCount(), 1u);  // only the colour-only entry is left
    EXPECT_EQ(cache.getEntry({colorKey2, RenderTargetKey{}, 0}, color2, nullptr), colorOnly);
}

// The State and the workload thread each keep a cache over the same targets; a target that one
// side grows (and removes from its own cache only) must not leave the other side a framebuffer
// over the destroyed texture.
TEST_F(Targets, FramebufferCacheRemakesEntriesOfTargetsGrownElsewhere) {
    RenderTargetManager targets;
    RenderFramebufferManager ours(device()), theirs(device());
    const RenderTargetKey colorKey{0x1000, 32, 2, 1}, depthKey{0x9000, 32, 2, 2}, otherKey{0x5000, 32, 2, 1};
    RenderTarget *color = targets.getTarget(colorKey);
    RenderTarget *depth = targets.getTarget(depthKey);
    RenderTarget *other = targets.getTarget(otherKey);
    record([&](rhi::RenderCommandList *) {
        color->resize(worker(), 32, 8);
        depth->resize(worker(), 64, 16);
        other->resize(worker(), 32, 8);
    });
    const RenderFramebufferKey pair{colorKey, depthKey, 0}, alone{otherKey, RenderTargetKey{}, 0};
    ours.get(pair, color, depth);
    theirs.get(pair, color, depth);
    RenderFramebuffer *untouched = ours.getEntry(alone, other, nullptr);
    rhi::RenderFramebuffer *untouchedFramebuffer = untouched->framebuffer.get();

    // The colour target never outgrows the depth target, so that every framebuffer is valid.
    struct Grow {
        uint32_t colorSize, depthSize;  // width; height is a quarter; 0 leaves the target alone
    };
    for (const Grow grow : {Grow{0, 128}, Grow{128, 0}, Grow{256, 256}}) {
        SCOPED_TRACE(testing::Message() << "colour to " << grow.colorSize << ", depth to " << grow.depthSize);
        record([&](rhi::RenderCommandList *) {
            if (grow.colorSize != 0) {
                EXPECT_TRUE(color->resize(worker(), grow.colorSize, grow.colorSize / 4));
            }
            if (grow.depthSize != 0) {
                EXPECT_TRUE(depth->resize(worker(), grow.depthSize, grow.depthSize / 4));
            }
        });
        if (grow.colorSize != 0) theirs.removeTarget(color);
        if (grow.depthSize != 0) theirs.removeTarget(depth);
        RenderFramebuffer *entry = ours.getEntry(pair, color, depth);
        EXPECT_EQ(entry->colorRevision, color->textureRevision);
        EXPECT_EQ(entry->depthRevision, depth->textureRevision);
        for (rhi::RenderFramebuffer *framebuffer : {entry->framebuffer.get(), entry->readOnlyDepthFramebuffer.get()}) {
            ASSERT_NE(framebuffer, nullptr);
            EXPECT_TRUE(framebuffer->isValid());
            EXPECT_EQ(framebuffer->getWidth(), color->width);
            EXPECT_EQ(framebuffer->getHeight(), color->height);
        }
        // Unchanged targets keep their entry.
        EXPECT_EQ(ours.getEntry(pair, color, depth), entry);
        EXPECT_EQ(entry->framebuffer.get(), ours.get(pair, color, depth));
        EXPECT_EQ(ours.getEntry(alone, other, nullptr)->framebuffer.get(), untouchedFramebuffer);
    }
    EXPECT_EQ(ours.entryCount(), 2u);
}

class Operations : public FramebufferGpuTest {
protected:
    static constexpr uint32_t Address = 0x10000;

    Framebuffer &framebuffer(FramebufferManager &manager, uint32_t width, uint32_t height) {
        Framebuffer &f = *manager.getOrCreate(Address, 3, width, height);
        f.lastWriteFmt = 0;
        f.lastWriteType = Framebuffer::WriteColor;
        f.writtenBytes = width * height * 4;
        for (uint32_t i = 0; i < width * height; i++) {
            put32(Address + i * 4, uint32_t(random()));
        }
        return f;
    }
};

// At scale 2 a 64 x 32 region gives a 128 x 64 copy whose pixels equal the target's region; the
// target, resized by the setup, is refilled from the snapshot first.
TEST_F(Operations, TileCopiesHoldTheTargetsRegion) {
    ShaderLibrary &lib = library();
    FramebufferManager manager;
    manager.setShaderLibrary(&lib);
    RenderTargetManager targets;
    FramebufferChangePool pool;
    Framebuffer &f = framebuffer(manager, 128, 64);
    RDRAMSnapshotStore snapshots;
    manager.snapshotFramebuffers(snapshots, rdram.data(), uint32_t(rdram.size()), 0);
    TileCopyRegion region;
    ASSERT_TRUE(manager.calculateTileCopyRegion(f, Address + 16 * 512 + 32 * 4, Address + 48 * 512, 64, 32, region));
    const uint64_t id = manager.findTileCopyId(64, 32);
    const std::vector<FramebufferOperation> ops = {manager.makeCreateTileCopyOperation(id, region),
                                                   manager.makeCreateTileCopyOperation(manager.findTileCopyId(8, 8), region)};
    std::unordered_set<RenderTargetInterface *> resized;
    RenderTarget probe(0x5000, 1, Multisampling(), false);
    record([&](rhi::RenderCommandList *) {
        probe.resize(worker(), 8, 8);
        manager.setupOperations(worker(), ops, {2.0f, 2.0f}, targets, resized);
        manager.performOperations(worker(), &pool, &snapshots, nullptr, ops, targets, {2.0f, 2.0f}, 0);
    });
    RenderTarget *target = targets.getTarget({Address, 128, 3, 1});
    EXPECT_EQ(resized.size(), 1u);  // two copies of one framebuffer resize its target once
    EXPECT_EQ(target->textureRevision, probe.textureRevision + 1);  // set up once
    EXPECT_EQ(target->width, 256u);
    TileCopy &copy = *manager.findTileCopy(id);
    EXPECT_EQ(copy.width, 128u);
    EXPECT_EQ(copy.height, 64u);
    EXPECT_EQ(copy.allocWidth, 128u);
    EXPECT_EQ(copy.allocHeight, 64u);
    EXPECT_EQ(copy.left, 64u);
    EXPECT_EQ(copy.top, 32u);
    EXPECT_FALSE(copy.textureCreated);
    const std::vector<uint32_t> whole = readTexture<uint32_t>(target->getTexture(), RenderFormat::R8G8B8A8_UNORM, 256, 128);
    const std::vector<uint32_t> copied = readTexture<uint32_t>(copy.texture.get(), RenderFormat::R8G8B8A8_UNORM, 128, 64);
    int wrong = 0;
    for (uint32_t y = 0; y < 64; y++) {
        for (uint32_t x = 0; x < 128; x++) {
            wrong += copied[y * 128 + x] != whole[(y + 32) * 256 + x + 64];
        }
    }
    EXPECT_EQ(wrong, 0);
    // The target holds the snapshot: pixel (40, 20) of the framebuffer at (80..81, 40..41).
    const uint32_t word = uint32_t(get8(rdram, Address + (20 * 128 + 40) * 4)) |
                          (uint32_t(get8(rdram, Address + (20 * 128 + 40) * 4 + 1)) << 8) |
                          (uint32_t(get8(rdram, Address + (20 * 128 + 40) * 4 + 2)) << 16) |
                          (uint32_t(get8(rdram, Address + (20 * 128 + 40) * 4 + 3)) << 24);
    EXPECT_EQ(whole[41 * 256 + 81], word);
}

// Copy sizes at scale 0.5, reinterpretations' widths and sample scales, and an invalid copy of a
// framebuffer that is gone.
TEST_F(Operations, SetupSizesCopiesAndReinterpretations) {
    ShaderLibrary &lib = library();
    FramebufferManager manager;
    manager.setShaderLibrary(&lib);
    RenderTargetManager targets;
    FramebufferChangePool pool;
    Framebuffer &f = framebuffer(manager, 64, 16);
    f.siz = 2;  // a 16-bit framebuffer 64 wide
    TileCopyRegion pixel;
    pixel.address = Address;
    pixel.siz = 2;
    pixel.left = 3;
    pixel.top = 3;
    pixel.right = 4;
    pixel.bottom = 4;
    TileCopyRegion row = pixel;
    row.left = 0;
    row.right = 64;
    const uint64_t small = manager.findTileCopyId(1, 1);
    const uint64_t source = manager.findTileCopyId(64, 1);
    const uint64_t asBytes = manager.findTileCopyId(128, 1);
    const uint64_t asWords = manager.findTileCopyId(32, 1);
    const uint64_t gone = manager.findTileCopyId(4, 4);
    TileCopyRegion missing = pixel;
    missing.address = 0x70000;
    const uint32_t shift[2] = {0, 0}, mask[2] = {~0u, ~0u};
    std::vector<FramebufferOperation> first = {manager.makeCreateTileCopyOperation(small, pixel),
                                               manager.makeCreateTileCopyOperation(gone, missing)};
    std::vector<FramebufferOperation> second = {
        manager.makeCreateTileCopyOperation(source, row),
        FramebufferManager::makeReinterpretTileOperation(source, 2, 0, asBytes, 1, 2, 1, shift, mask, 0, 0),
        FramebufferManager::makeReinterpretTileOperation(source, 2, 0, asWords, 3, 0, 1, shift, mask, 0, 0)};
    std::unordered_set<RenderTargetInterface *> resized;
    record([&](rhi::RenderCommandList *) {
        manager.setupOperations(worker(), first, {0.5f, 0.5f}, targets, resized);
        manager.performOperations(worker(), &pool, nullptr, nullptr, first, targets, {0.5f, 0.5f}, 0);
    });
    EXPECT_EQ(manager.findTileCopy(small)->width, 1u);
    EXPECT_EQ(manager.findTileCopy(small)->height, 1u);
    EXPECT_EQ(manager.findTileCopy(small)->allocWidth, 32u);
    EXPECT_EQ(manager.findTileCopy(small)->allocHeight, 32u);
    EXPECT_TRUE(manager.findTileCopy(gone)->invalid);
    resized.clear();
    record([&](rhi::RenderCommandList *) {
        manager.resetReinterpretDescriptorSets();
        manager.setupOperations(worker(), second, {1.0f, 1.0f}, targets, resized);
        manager.performOperations(worker(), &pool, nullptr, nullptr, second, targets, {1.0f, 1.0f}, 0);
    });
    EXPECT_EQ(manager.findTileCopy(source)->width, 64u);
    EXPECT_EQ(manager.findTileCopy(asBytes)->width, 128u);
    EXPECT_FLOAT_EQ(manager.findTileCopy(asBytes)->sampleScale, 0.5f);
    EXPECT_EQ(manager.findTileCopy(asWords)->width, 32u);
    EXPECT_FLOAT_EQ(manager.findTileCopy(asWords)->sampleScale, 2.0f);
    EXPECT_EQ(manager.reinterpretDescriptorSetsUsed, 2u);
    ASSERT_NE(manager.reinterpretPalette, nullptr);
}

// A framebuffer of random RDRAM bytes (Width x Height pixels of the source size) tile-copied at
// a resolution scale and reinterpreted; the test may rewrite the copy in between.
class Reinterpretations : public FramebufferGpuTest {
protected:
    static constexpr uint32_t Address = 0x10000, Width = 24, Height = 6;

    struct Case {
        const char *name;
        uint8_t srcSiz, srcFmt, dstSiz, dstFmt;
        float scale;
    };

    uint32_t rowBytes(const Case &c) const { return (Width << c.srcSiz) >> 1; }
    uint32_t byteAt(const Case &c, uint32_t row, uint32_t offset) const {
        return get8(rdram, Address + row * rowBytes(c) + offset);
    }

    // The reinterpretation's result: its texels (rows allocWidth apart) and size.
    struct Result {
        std::vector<uint32_t> texels;
        uint32_t pitch = 0, width = 0, height = 0;
    };

    template <typename F>
    Result run(const Case &c, F &&betweenCopyAndReinterpretation) {
        for (uint32_t i = 0; i < rowBytes(c) * Height; i++) {
            put8(Address + i, uint8_t(random()));
        }
        FramebufferManager manager;
        manager.setShaderLibrary(&library());
        Framebuffer &f = *manager.getOrCreate(Address, c.srcSiz, Width, Height);
        f.lastWriteFmt = c.srcFmt;
        f.lastWriteType = Framebuffer::WriteColor;
        f.writtenBytes = rowBytes(c) * Height;
        f.ditherCounts[3] = 1;  // drawn without dither
        RDRAMSnapshotStore snapshots;
        manager.snapshotFramebuffers(snapshots, rdram.data(), uint32_t(rdram.size()), 0);
        TileCopyRegion region;
        EXPECT_TRUE(manager.calculateTileCopyRegion(f, Address, Address + rowBytes(c) * Height, 0, 0, region));
        const uint64_t source = manager.findTileCopyId(Width, Height);
        const uint64_t destination = manager.findTileCopyId((rowBytes(c) * 2) >> c.dstSiz, Height);
        const uint32_t shift[2] = {0, 0}, mask[2] = {~0u, ~0u};
        const std::vector<FramebufferOperation> copy = {manager.makeCreateTileCopyOperation(source, region)};
        const std::vector<FramebufferOperation> reinterpret = {FramebufferManager::makeReinterpretTileOperation(
            source, c.srcSiz, c.srcFmt, destination, c.dstSiz, c.dstFmt, 1, shift, mask, 0, 0)};
        RenderTargetManager targets;
        FramebufferChangePool pool;
        std::unordered_set<RenderTargetInterface *> resized;
        const float2 scale = {c.scale, c.scale};
        const auto perform = [&](const std::vector<FramebufferOperation> &ops) {
            manager.setupOperations(worker(), ops, scale, targets, resized);
            manager.performOperations(worker(), &pool, &snapshots, nullptr, ops, targets, scale, 0);
        };
        record([&](rhi::RenderCommandList *) {
            perform(copy);
            perform(reinterpret);
        });
        if (betweenCopyAndReinterpretation(*manager.findTileCopy(source))) {
            record([&](rhi::RenderCommandList *) {
                manager.resetReinterpretDescriptorSets();
                perform(reinterpret);
            });
        }
        const TileCopy &copied = *manager.findTileCopy(destination);
        Result r;
        r.pitch = copied.allocWidth;
        r.width = copied.width;
        r.height = copied.height;
        r.texels = readTexture<uint32_t>(copied.texture.get(), RenderFormat::R8G8B8A8_UNORM, r.pitch, r.height);
        return r;
    }

    // The RGBA8 texel of a word of the destination size: I8 in all four channels, RGBA32 red to
    // alpha from the high byte, RGBA5551 widened.
    static uint32_t decoded(const Case &c, uint32_t v) {
        if (c.dstSiz == 1) {
            return v * 0x01010101u;
        }
        if (c.dstSiz == 3) {
            return (v >> 24) | (((v >> 16) & 0xFF) << 8) | (((v >> 8) & 0xFF) << 16) | ((v & 0xFF) << 24);
        }
        return rgba5551(uint16_t(v));
    }
};

// Every texel (x, y) of the result holds the native pixel of the new size whose scaled area holds
// the texel's centre, (floor((x + 0.5) / scale), floor((y + 0.5) / scale)), as the target drawn
// at that scale holds it; decoded from the RDRAM bytes: 16-bit RGBA words read as I8 bytes and
// as RGBA32 (two words), I8 bytes read as RGBA5551 words (the high byte first).
TEST_F(Reinterpretations, EveryTexelHoldsItsNativePixelAtEveryScale) {
    const Case cases[] = {{"RGBA16 as I8", 2, 0, 1, 4, 1.0f},     {"RGBA16 as I8", 2, 0, 1, 4, 2.0f},
                          {"RGBA16 as I8", 2, 0, 1, 4, 1.5f},     {"RGBA16 as RGBA32", 2, 0, 3, 0, 2.0f},
                          {"RGBA16 as RGBA32", 2, 0, 3, 0, 1.5f}, {"I8 as RGBA16", 1, 4, 2, 0, 1.0f},
                          {"I8 as RGBA16", 1, 4, 2, 0, 2.0f},     {"I8 as RGBA16", 1, 4, 2, 0, 1.5f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(c.scale));
        const Result r = run(c, [](TileCopy &) { return false; });
        const uint32_t dstWidth = (rowBytes(c) * 2) >> c.dstSiz;  // native pixels of the new size
        ASSERT_EQ(r.width, uint32_t(std::lround(float(dstWidth) * c.scale)));
        ASSERT_EQ(r.height, uint32_t(std::lround(float(Height) * c.scale)));
        const uint32_t bytes = 1u << (c.dstSiz - 1);
        int wrong = 0;
        std::string first;
        for (uint32_t y = 0; y < r.height; y++) {
            const uint32_t row = uint32_t((double(y) + 0.5) / c.scale);
            for (uint32_t x = 0; x < r.width; x++) {
                const uint32_t n = uint32_t((double(x) + 0.5) / c.scale);
                uint32_t v = 0;
                for (uint32_t b = 0; b < bytes; b++) {
                    v = (v << 8) | byteAt(c, row, n * bytes + b);
                }
                const bool bad = r.texels[size_t(y) * r.pitch + x] != decoded(c, v);
                if (bad && first.empty()) {
                    first = "texel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                }
                wrong += bad;
            }
        }
        EXPECT_EQ(wrong, 0) << "first at " << first;
    }
}

// A copy drawn at scale 2 may differ inside a native pixel: each texel of the result reads the
// source texels at its own offset inside the native pixels it covers. The copy is rewritten with
// a distinct word (byte) per texel before the reinterpretation.
TEST_F(Reinterpretations, TexelsKeepTheirOffsetInsideTheNativePixel) {
    const Case cases[] = {{"RGBA16 as I8", 2, 0, 1, 4, 2.0f}, {"I8 as RGBA16", 1, 4, 2, 0, 2.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words;  // the copy's texels as source words, rows pitch apart
        uint32_t pitch = 0;
        const Result r = run(c, [&](TileCopy &copy) {
            pitch = copy.allocWidth;
            words.resize(size_t(pitch) * copy.height);
            std::vector<uint32_t> texels(words.size());
            for (size_t i = 0; i < words.size(); i++) {
                words[i] = (c.srcSiz == 2) ? uint16_t(random()) : uint8_t(random());
                texels[i] = (c.srcSiz == 2) ? rgba5551(uint16_t(words[i])) : words[i] * 0x01010101u;
            }
            auto upload = uploadBuffer(texels);
            record([&](rhi::RenderCommandList *list) {
                list->barriers(rhi::RenderBarrierStage::COPY,
                               rhi::RenderTextureBarrier(copy.texture.get(), rhi::RenderTextureLayout::COPY_DEST));
                list->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(copy.texture.get()),
                                        rhi::RenderTextureCopyLocation::PlacedFootprint(
                                            upload.get(), RenderFormat::R8G8B8A8_UNORM, pitch, copy.height, 1, pitch));
            });
            return true;
        });
        int wrong = 0;
        for (uint32_t y = 0; y < r.height; y++) {
            for (uint32_t x = 0; x < r.width; x++) {
                const uint32_t n = x / 2, offset = x % 2;
                const auto word = [&](uint32_t m) { return words[size_t(y) * pitch + m * 2 + offset]; };
                const uint32_t v = (c.dstSiz == 1) ? ((n % 2 == 0) ? word(n / 2) >> 8 : word(n / 2) & 0xFF)
                                                   : (word(n * 2) << 8) | word(n * 2 + 1);
                wrong += r.texels[size_t(y) * r.pitch + x] != decoded(c, v);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Set-up builds the targets' multisampling from the antialiasing setting and the device's custom
// sample locations, takes the library's HDR flag, and derives the sample-count shift from it. On
// a CPU device (lavapipe) frames wait for their shader builds.
TEST_F(Operations, StateSetupBuildsTheTargetsMultisampling) {
    uint32_t mi = 0;
    State state(rdram.data(), uint32_t(rdram.size()), &mi, [] {});
    UserConfiguration config;
    using AA = UserConfiguration::Antialiasing;
    const bool locations = device()->getCapabilities().sampleLocations;
    struct Case {
        AA antialiasing;
        uint32_t samples;
        uint32_t shift;
    };
    const Case cases[] = {{AA::MSAA8X, 8, 3}, {AA::None, 1, 0}, {AA::MSAA2X, 2, 1}, {AA::MSAA4X, 4, 2}};
    for (const Case &c : cases) {
        config.antialiasing = c.antialiasing;
        StateSetup setup;
        setup.device = device();
        setup.userConfig = &config;
        setup.shaderLibrary = &library(true);
        state.setup(setup);
        EXPECT_EQ(state.renderTargetManager.multisampling(), Multisampling(c.samples, locations));
        EXPECT_EQ(state.sampleCountShift, locations ? c.shift : 0u);
        EXPECT_TRUE(state.renderTargetManager.usesHDR());
        EXPECT_EQ(state.framebufferManager.shaderLibrary, &library(true));
        EXPECT_EQ(state.waitForShaderBuilds, device()->getDescription().type == rhi::RenderDeviceType::CPU);
    }
    ASSERT_EQ(device()->getDescription().type, rhi::RenderDeviceType::CPU) << "the suite runs on lavapipe";
    EXPECT_TRUE(state.waitForShaderBuilds);
    state.setup(StateSetup());
    EXPECT_FALSE(state.waitForShaderBuilds);
}

// The display-list start: after hashTracking, a CPU write into a tracked framebuffer becomes a
// WriteChanges operation that draws just the new pixels into its target; nothing changed means
// no upload; once a quarter of the written bytes changed the framebuffer is discarded.
TEST_F(Operations, StateTurnsCPUWritesIntoOperations) {
    ShaderLibrary &lib = library();
    uint32_t mi = 0;
    State state(rdram.data(), uint32_t(rdram.size()), &mi, [] {});
    StateSetup setup;
    setup.device = device();
    setup.framebufferGraphicsWorker = worker();
    setup.shaderLibrary = &lib;
    state.setup(setup);
    ASSERT_NE(state.renderFramebufferManager, nullptr);
    EXPECT_EQ(state.renderTargetManager.multisampling().sampleCount, 1u);
    EXPECT_EQ(state.sampleCountShift, 0u);
    const uint32_t width = 32, height = 16, address = 0x30000;
    Framebuffer &f = *state.framebufferManager.getOrCreate(address, 2, width, height);
    f.lastWriteFmt = 0;
    f.lastWriteType = Framebuffer::WriteColor;
    f.writtenBytes = width * height * 2;
    RenderTarget *target = state.renderTargetManager.getTarget({address, width, 2, 1});
    FramebufferChangePool &statePool = *state.changePool;
    record([&](rhi::RenderCommandList *) {
        target->resize(worker(), width, height);
        target->clearColor(worker());
        // The image the GPU drew is the uploader's base (as its read-back leaves it).
        FramebufferChange &base = statePool.use(device(), false, width, height, false);
        f.copyRAMToNative(worker(), base, rdram.data() + address, width * height * 2, height, 0, true, &lib);
    });
    f.uploader->reset();
    statePool.reset();
    state.framebufferManager.hashTracking(rdram.data(), uint32_t(rdram.size()));
    state.ramCheckPending = true;
    state.beginDisplayList();
    EXPECT_TRUE(state.pendingOperations.empty());
    EXPECT_FALSE(state.ramCheckPending);
    const size_t changesBefore = statePool.size();
    // Three pixels written by the CPU: opaque red, green and blue.
    put16(address + (2 * width + 1) * 2, 0xF801);
    put16(address + (5 * width + 30) * 2, 0x07C1);
    put16(address + (15 * width + 0) * 2, 0x003F);
    state.beginDisplayList();  // no RAM check without ramCheckPending
    EXPECT_TRUE(state.pendingOperations.empty());
    EXPECT_EQ(statePool.size(), changesBefore);
    state.ramCheckPending = true;
    state.beginDisplayList();
    ASSERT_EQ(state.pendingOperations.size(), 1u);
    EXPECT_EQ(state.pendingOperations[0].type, uint32_t(FramebufferOperation::WriteChanges));
    EXPECT_EQ(state.pendingOperations[0].address, address);
    EXPECT_EQ(f.ramBytesChanged, 6);
    EXPECT_TRUE(state.pendingDiscards.empty());
    // The operations run as a pair's start operations, as the queues hand them over.
    Workload workload;
    workload.reset();
    workload.addFramebufferPair(address, 0, 2, uint16_t(width), 0);
    workload.fbPairs[0].startFbOperations = state.pendingOperations;
    record([&](rhi::RenderCommandList *) {
        state.framebufferManager.performOperations(worker(), &workload, &statePool,
                                                   workload.pairOperations(0, OperationSide::Start),
                                                   &state.renderTargetManager, nullptr, {1.0f, 1.0f}, 0);
    });
    const std::vector<uint32_t> texels = readTexture<uint32_t>(target->getTexture(), RenderFormat::R8G8B8A8_UNORM, width, height);
    int other = 0;
    for (uint32_t i = 0; i < width * height; i++) {
        if ((i != 2 * width + 1) && (i != 5 * width + 30) && (i != 15 * width)) {
            other += texels[i] != 0xFF000000u;
        }
    }
    EXPECT_EQ(other, 0);
    EXPECT_EQ(texels[2 * width + 1], 0xFF0000FFu);
    EXPECT_EQ(texels[5 * width + 30], 0xFF00FF00u);
    EXPECT_EQ(texels[15 * width], 0xFFFF0000u);
    // A quarter of the written bytes changed: the GPU copy is dropped.
    state.pendingOperations.clear();
    for (uint32_t i = 0; i < width * 4; i++) {
        put16(address + i * 2, 0x1235);
    }
    state.ramCheckPending = true;
    state.beginDisplayList();
    EXPECT_TRUE(state.pendingOperations.empty());
    EXPECT_EQ(state.pendingDiscards, std::vector<uint32_t>{address});
    EXPECT_EQ(state.framebufferManager.find(address), nullptr);
}

} // namespace
} // namespace DLR::test
