// The full-screen passes and copies: the full-screen triangle's coordinates, the depth and
// colour round trip through N64 depth words (also at four samples), texel copies and
// resolves, the box filter, the video-interface passes and TMEM decoding, each against CPU
// results.
#include <cmath>
#include <random>

#include "library_test.h"
#include "shader_programs/fullScreenVS.h"

namespace DLR::test {
namespace {

using rhi::RenderFormat;

// The z-buffer word's exponent table: base and step of each exponent.
constexpr uint32_t DepthBase[8] = {0x00000, 0x20000, 0x30000, 0x38000, 0x3C000, 0x3E000, 0x3F000, 0x3F800};
// The shift is the number of low bits an exponent drops. With an 11-bit mantissa each band ends
// where the next begins: 0x00000 + (2048 << 6) = 0x20000, and 0x20000 + (2048 << 5) = 0x30000.
constexpr uint32_t DepthShift[8] = {6, 5, 4, 3, 2, 1, 0, 0};

// Scales the depth to 18 bits and searches from the highest band down; the loop ends at the latest
// at e = 0, whose base is 0. Depth 0.5 gives 131071.5, which rounds to the even 131072 = 0x20000,
// so e = 1, the mantissa is 0 and the word is 0x2000.
uint16_t depthToWord(float depth) {
    const uint32_t z = uint32_t(std::nearbyint(std::clamp(depth, 0.0f, 1.0f) * 262143.0f));
    uint32_t e = 7;
    while (z < DepthBase[e]) {
        e--;
    }
    // Exponent in bits 13 to 15, mantissa in bits 2 to 12. The two lowest bits stay 0.
    return uint16_t((e << 13) | (std::min((z - DepthBase[e]) >> DepthShift[e], 0x7FFu) << 2));
}
// Returns the low end of the step the word stands for, because the dropped bits come back as
// zeros. Converting that value to a word again gives the same word, so repeated round trips do not
// drift.
float depthWordToFloat(uint16_t word) {
    const uint32_t e = word >> 13;
    return float(DepthBase[e] + (((word >> 2) & 0x7FF) << DepthShift[e])) / 262143.0f;
}
// Copies the top three bits into the low ones so that the full range is reached: 31 becomes 248 |
// 7 = 255, 16 becomes 132 and 0 stays 0.
uint8_t widen5(uint32_t c) { return uint8_t((c << 3) | (c >> 2)); }

// Helpers for targets and layout changes; they keep no state. Framebuffers are made from raw
// texture pointers, so the tests hold the textures in locals declared before the framebuffer,
// which are then destroyed after it.
class CopyPassesTest : public LibraryTest {
protected:
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer(rhi::RenderTexture *color, rhi::RenderTexture *depth = nullptr) {
        // This array and the description only have to last until createFramebuffer returns.
        const rhi::RenderTexture *attachments[] = {color};
        rhi::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        desc.depthAttachment = depth;
        return device()->createFramebuffer(desc);
    }
    std::unique_ptr<rhi::RenderTexture> colorTarget(uint32_t w, uint32_t h, RenderFormat format, uint32_t samples = 1) {
        rhi::RenderMultisampling ms;
        ms.sampleCount = samples;
        return device()->createTexture(rhi::RenderTextureDesc::ColorTarget(w, h, format, ms));
    }
    std::unique_ptr<rhi::RenderTexture> depthTarget(uint32_t w, uint32_t h, uint32_t samples = 1) {
        rhi::RenderMultisampling ms;
        ms.sampleCount = samples;
        return device()->createTexture(rhi::RenderTextureDesc::DepthTarget(w, h, RenderFormat::D32_FLOAT, ms));
    }
    // Call this before drawing to a target, including one that was sampled or read back since its
    // last draw. The depth barrier is issued only when there is a depth attachment.
    static void toTarget(rhi::RenderCommandList *list, rhi::RenderTexture *color, rhi::RenderTexture *depth = nullptr) {
        list->barriers(rhi::RenderBarrierStage::GRAPHICS, rhi::RenderTextureBarrier(color, rhi::RenderTextureLayout::COLOR_WRITE));
        if (depth != nullptr) {
            list->barriers(rhi::RenderBarrierStage::GRAPHICS, rhi::RenderTextureBarrier(depth, rhi::RenderTextureLayout::DEPTH_WRITE));
        }
    }
    // Call this between drawing to a texture and sampling it. Both stages are named because the
    // results are read by pixel programs as well as by compute dispatches.
    static void toRead(rhi::RenderCommandList *list, rhi::RenderTexture *texture) {
        list->barriers(rhi::RenderBarrierStage::GRAPHICS | rhi::RenderBarrierStage::COMPUTE,
                       rhi::RenderTextureBarrier(texture, rhi::RenderTextureLayout::SHADER_READ));
    }
};

// The full-screen program with a pixel program writing its coordinates: 0 to 1 across the
// viewport, v growing downwards, each pixel at its centre.
TEST_F(CopyPassesTest, FullScreenTriangleSpansTheViewport) {
    // Width and height differ, so exchanged axes or a wrong divisor would show.
    const uint32_t w = 8, h = 6;
    // The program is stored as 32-bit words while the size is passed in bytes, hence the factor of
    // 4.
    auto vertex = device()->createShader(ShaderPrograms::fullScreenVS, ShaderPrograms::fullScreenVSWordCount * 4,
                                         "VSMain", rhi::RenderShaderFormat::SPIRV);
    auto pixel = shader(rhi::test::ShaderStage::FRAGMENT, R"(
#version 450
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = vec4(uv, 0.0, 1.0); }
)");
    auto layout = pushConstantLayout(0, 0);
    rhi::RenderGraphicsPipelineDesc desc = colorPipeline(layout.get(), vertex.get(), pixel.get());
    // A float target is needed for the 1e-5 tolerance; an 8-bit channel could only hold steps of
    // 1/255.
    desc.renderTargetFormat[0] = RenderFormat::R32G32B32A32_FLOAT;
    auto pipeline = device()->createGraphicsPipeline(desc);
    auto target = colorTarget(w, h, RenderFormat::R32G32B32A32_FLOAT);
    auto fb = framebuffer(target.get());
    // Wrapped in a record because drawFullScreen takes one. The layout is moved only after the
    // pipeline has been created from it.
    ShaderRecord record;
    record.pipeline = std::move(pipeline);
    record.pipelineLayout = std::move(layout);
    runCommands([&](rhi::RenderCommandList *list) {
        toTarget(list, target.get());
        // The program uses no descriptor set and no push constants, hence the null pointers and
        // the size of 0.
        drawFullScreen(list, record, fb.get(), w, h, nullptr, nullptr, 0);
    });
    const auto texels = readTexture<float>(target.get(), RenderFormat::R32G32B32A32_FLOAT, w, h);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            // Pixel centres, not edges: at width 8 the first column reads 0.0625 and the last
            // 0.9375.
            EXPECT_NEAR(texels[(y * w + x) * 4], (x + 0.5f) / w, 1e-5f) << x << ", " << y;
            EXPECT_NEAR(texels[(y * w + x) * 4 + 1], (y + 0.5f) / h, 1e-5f) << x << ", " << y;
        }
    }
}

// Depths to colours (the RGBA5551 of their depth words) and back to depths within the step of
// their exponent's band; then the same at four samples, read back through fbWriteDepthMS.
TEST_F(CopyPassesTest, DepthAndColourRoundTripThroughDepthWords) {
    const uint32_t w = 16, h = 4;
    std::vector<float> depths(w * h);
    std::mt19937 random(3);
    for (uint32_t i = 0; i < w * h; i++) {
        // The first 16 depths approach 1 in pairs, the distance halving each time: 0.85 and 0.83,
        // then 0.925 and 0.915, down to about 0.9973. This reaches the narrow upper bands, which
        // uniform random values would seldom hit. The fixed seed lets a failure be repeated.
        depths[i] = (i < 16) ? (1.0f - std::ldexp(1.0f, -int(i / 2)) * (0.3f + 0.04f * float(i % 2)))
                             : std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
    }
    // The two ends of the range replace the first pair; both are checked by value further down.
    depths[0] = 0.0f;
    depths[1] = 1.0f;
    auto input = texture2D(w, h, RenderFormat::R32_FLOAT, depths.data());
    auto colour = colorTarget(w, h, RenderFormat::R8G8B8A8_UNORM);
    auto colourFb = framebuffer(colour.get());
    RenderTargetCopyDescriptorSet toColorSet(device());
    toColorSet.descriptorSet->setTexture(toColorSet.gInput, input.get(), rhi::RenderTextureLayout::SHADER_READ);
    // The framebuffer helper always attaches a colour target, so the depth pass gets this one. Its
    // contents are not read.
    auto colourForDepth = colorTarget(w, h, RenderFormat::R8G8B8A8_UNORM);
    auto depthOut = depthTarget(w, h);
    auto depthFb = framebuffer(colourForDepth.get(), depthOut.get());
    RenderTargetCopyDescriptorSet toDepthSet(device());
    toDepthSet.descriptorSet->setTexture(toDepthSet.gInput, colour.get(), rhi::RenderTextureLayout::SHADER_READ);
    const uint32_t usesHDR = 0;
    runCommands([&](rhi::RenderCommandList *list) {
        toTarget(list, colour.get());
        drawFullScreen(list, library().rtCopyDepthToColor, colourFb.get(), w, h, toColorSet.descriptorSet.get(), &usesHDR, 4);
        // The second draw samples what the first one wrote, so the colour texture has to leave its
        // target layout between them, inside the same command list.
        toRead(list, colour.get());
        toTarget(list, colourForDepth.get(), depthOut.get());
        drawFullScreen(list, library().rtCopyColorToDepth, depthFb.get(), w, h, toDepthSet.descriptorSet.get(), &usesHDR, 4);
    });
    const auto colours = readTexture<uint8_t>(colour.get(), RenderFormat::R8G8B8A8_UNORM, w, h);
    const auto back = readTexture<float>(depthOut.get(), RenderFormat::D32_FLOAT, w, h);
    for (uint32_t i = 0; i < w * h; i++) {
        const uint16_t word = depthToWord(depths[i]);
        // The word is split 5-5-5-1. Since a depth word's two lowest bits are 0, alpha is 0 and
        // blue is even: 0xFFFC gives 31, 31, 30 and 0, that is 255, 255, 247 and 0.
        const uint8_t expected[4] = {widen5(word >> 11), widen5((word >> 6) & 31), widen5((word >> 1) & 31),
                                     uint8_t((word & 1) ? 255 : 0)};
        for (int c = 0; c < 4; c++) {
            ASSERT_EQ(colours[i * 4 + c], expected[c]) << "texel " << i << " channel " << c << " depth " << depths[i];
        }
        const uint32_t e = word >> 13;
        // The tolerance is below one 18-bit step, about 3.8e-6, so the depth must be the very one
        // the word stands for.
        EXPECT_NEAR(back[i], depthWordToFloat(word), 2e-6f) << "texel " << i;
        // Against the original depth the error may be one step of the band: 64/262143, about
        // 0.00024, at exponent 0 but only 1/262143 at exponents 6 and 7.
        EXPECT_LE(std::fabs(back[i] - depths[i]), float(1u << DepthShift[e]) / 262143.0f + 2e-6f) << "texel " << i;
    }
    EXPECT_EQ(colours[0] + colours[1] + colours[2] + colours[3], 0) << "depth 0 is black and transparent";
    // 1.0 scales to 0x3FFFF; less the base 0x3F800 that leaves 0x7FF, so the word is (7 << 13) |
    // (0x7FF << 2).
    EXPECT_EQ(depthToWord(1.0f), 0xFFFC);

    // Four samples: the multisampled variants of a library set up for them.
    ShaderLibrary lib4(false, false);
    // Both setup calls come before any use of the MS records below: the general one first, then
    // the one given the sample count.
    lib4.setup(renderInterface(), device());
    Multisampling four;
    four.sampleCount = 4;
    lib4.setupMultisamplingPipelines(renderInterface(), device(), four);
    // Filled from the same depths as the single-sampled pass, so the earlier results serve as the
    // expected values here too.
    auto depth4 = multisampledDepth(lib4, input.get(), w, h, 4);
    auto colour4 = colorTarget(w, h, RenderFormat::R8G8B8A8_UNORM, 4);
    auto colour4Fb = framebuffer(colour4.get());
    RenderTargetCopyDescriptorSet toColor4(device());
    toColor4.descriptorSet->setTexture(toColor4.gInput, depth4.get(), rhi::RenderTextureLayout::SHADER_READ);
    auto resolved = colorTarget(w, h, RenderFormat::R8G8B8A8_UNORM);
    auto resolvedFb = framebuffer(resolved.get());
    // The four-sample colours are resolved to a single-sampled texture for reading back. The
    // samples of a texel share one depth and so one colour, which their average must leave
    // unchanged.
    TextureCopyDescriptorSet resolveSet(device());
    resolveSet.descriptorSet->setTexture(resolveSet.gInput, colour4.get(), rhi::RenderTextureLayout::SHADER_READ);
    auto scratch4 = colorTarget(w, h, RenderFormat::R8G8B8A8_UNORM, 4);
    auto depthBack4 = depthTarget(w, h, 4);
    auto depthBack4Fb = framebuffer(scratch4.get(), depthBack4.get());
    RenderTargetCopyDescriptorSet toDepth4(device());
    toDepth4.descriptorSet->setTexture(toDepth4.gInput, colour4.get(), rhi::RenderTextureLayout::SHADER_READ);
    // No scroll and a scale of the full size: each pixel resolves the texel at its own position.
    const float copyScale[4] = {0, 0, float(w), float(h)};
    runCommands([&](rhi::RenderCommandList *list) {
        toTarget(list, colour4.get());
        drawFullScreen(list, lib4.rtCopyDepthToColorMS, colour4Fb.get(), w, h, toColor4.descriptorSet.get(), &usesHDR, 4);
        // One transition serves two readers, the resolve and the colour-to-depth pass.
        toRead(list, colour4.get());
        toTarget(list, resolved.get());
        drawFullScreen(list, lib4.textureResolve, resolvedFb.get(), w, h, resolveSet.descriptorSet.get(), copyScale, 16);
        toTarget(list, scratch4.get(), depthBack4.get());
        drawFullScreen(list, lib4.rtCopyColorToDepthMS, depthBack4Fb.get(), w, h, toDepth4.descriptorSet.get(), &usesHDR, 4);
        // Prepares the depth for the compute dispatch, which is recorded in a later command list.
        toRead(list, depthBack4.get());
    });
    EXPECT_EQ(readTexture<uint8_t>(resolved.get(), RenderFormat::R8G8B8A8_UNORM, w, h), colours);

    // The pass writes 16-bit words through a formatted view, so the buffer needs the FORMATTED
    // flag besides STORAGE.
    auto words = gpuBuffer(std::vector<uint16_t>(w * h, 0), rhi::RenderBufferFlag::STORAGE | rhi::RenderBufferFlag::FORMATTED);
    auto wordView = words->createBufferFormattedView(RenderFormat::R16_UINT);
    FbWriteBufferDescriptorSet bufferSet(device());
    FbWriteTextureDescriptorSet textureSet(device());
    bufferSet.descriptorSet->setBuffer(bufferSet.gOutput, words.get(), w * h * 2, nullptr, wordView.get());
    textureSet.descriptorSet->setTexture(textureSet.gInput, depthBack4.get(), rhi::RenderTextureLayout::SHADER_READ);
    const uint32_t constants[9] = {0, 0, w, h, 5, 2, 0, 0, 0};
    runCommands([&](rhi::RenderCommandList *list) {
        dispatch(list, lib4.fbWriteDepthMS, {bufferSet.descriptorSet.get(), textureSet.descriptorSet.get()}, constants,
                 sizeof(constants), w / 8, 1);
    });
    const auto got = readBack<uint16_t>(words.get(), w * h);
    for (uint32_t i = 0; i < w * h; i++) {
        // The words are stored high byte first, as in N64 memory, so on a little-endian host
        // 0xFFFC reads as 0xFCFF and has to be swapped. The comparison is exact: the chain from
        // depth to colour to depth to word must not lose a bit.
        ASSERT_EQ(uint16_t((got[i] >> 8) | (got[i] << 8)), depthToWord(depths[i])) << "texel " << i;
    }
}

// A scrolled and scaled texel copy; a resolve of four distinct samples to their average.
TEST_F(CopyPassesTest, TextureCopyAndResolveEqualTheCpuResult) {
    const uint32_t iw = 8, ih = 8, w = 4, h = 4;
    std::vector<uint8_t> texels(iw * ih * 4);
    std::mt19937 random(7);
    for (uint8_t &t : texels) {
        t = uint8_t(random());
    }
    auto input = texture2D(iw, ih, RenderFormat::R8G8B8A8_UNORM, texels.data());
    auto target = colorTarget(w, h, RenderFormat::R8G8B8A8_UNORM);
    auto fb = framebuffer(target.get());
    TextureCopyDescriptorSet set(device());
    set.descriptorSet->setTexture(set.gInput, input.get(), rhi::RenderTextureLayout::SHADER_READ);
    // The scale equals the target size, so one pixel covers one texel. The window spans columns 2
    // to 5 and rows 3 to 6, inside the 8 x 8 input, and no edge handling comes into play.
    const float constants[4] = {2.0f, 3.0f, 4.0f, 4.0f};  // uvScroll, uvScale
    runCommands([&](rhi::RenderCommandList *list) {
        toTarget(list, target.get());
        drawFullScreen(list, library().textureCopy, fb.get(), w, h, set.descriptorSet.get(), constants, 16);
    });
    const auto copied = readTexture<uint8_t>(target.get(), RenderFormat::R8G8B8A8_UNORM, w, h);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            for (int c = 0; c < 4; c++) {
                // Pixel (0, 0) must be texel (2, 3), index 3 * 8 + 2 = 26. Source and target share
                // the 8-bit format, so the copy has to be exact.
                ASSERT_EQ(copied[(y * w + x) * 4 + c], texels[((y + 3) * iw + x + 2) * 4 + c]) << x << ", " << y;
            }
        }
    }

    // Sample s of pixel x holds 40 s + 3 x in red.
    ShaderLibrary lib4(false, false);
    lib4.setup(renderInterface(), device());
    Multisampling four;
    four.sampleCount = 4;
    lib4.setupMultisamplingPipelines(renderInterface(), device(), four);
    auto vertex = device()->createShader(ShaderPrograms::fullScreenVS, ShaderPrograms::fullScreenVSWordCount * 4,
                                         "VSMain", rhi::RenderShaderFormat::SPIRV);
    // Reading gl_SampleID makes the program run once per sample, which is what gives the four
    // samples different values.
    auto pixel = shader(rhi::test::ShaderStage::FRAGMENT, R"(
#version 450
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = vec4(float(gl_SampleID * 40 + int(gl_FragCoord.x) * 3) / 255.0, 0.5, 0.0, 1.0); }
)");
    ShaderRecord fill;
    fill.pipelineLayout = pushConstantLayout(0, 0);
    rhi::RenderGraphicsPipelineDesc desc = colorPipeline(fill.pipelineLayout.get(), vertex.get(), pixel.get());
    // The pipeline's sample count has to match the four-sample target it draws to.
    desc.multisampling.sampleCount = 4;
    fill.pipeline = device()->createGraphicsPipeline(desc);
    auto samples4 = colorTarget(w, h, RenderFormat::R8G8B8A8_UNORM, 4);
    auto samplesFb = framebuffer(samples4.get());
    TextureCopyDescriptorSet resolveSet(device());
    resolveSet.descriptorSet->setTexture(resolveSet.gInput, samples4.get(), rhi::RenderTextureLayout::SHADER_READ);
    const float identity[4] = {0, 0, float(w), float(h)};
    runCommands([&](rhi::RenderCommandList *list) {
        toTarget(list, samples4.get());
        drawFullScreen(list, fill, samplesFb.get(), w, h, nullptr, nullptr, 0);
        toRead(list, samples4.get());
        // This target was read back after the copy above, so it has to return to the colour layout
        // before it is drawn again.
        toTarget(list, target.get());
        drawFullScreen(list, lib4.textureResolve, fb.get(), w, h, resolveSet.descriptorSet.get(), identity, 16);
    });
    const auto resolved = readTexture<uint8_t>(target.get(), RenderFormat::R8G8B8A8_UNORM, w, h);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            // The samples' average is (0 + 40 + 80 + 120) / 4 = 60, plus 3 x: 69 in the last
            // column. Taking one sample instead of the average would give 0, 40, 80 or 120 as the
            // base.
            EXPECT_EQ(resolved[(y * w + x) * 4], 60 + 3 * x) << x << ", " << y;
        }
    }
}

// Blocks of 2 x 2 texels shifted one texel right average into one; coordinates past the
// input's edge clamp to its last column.
TEST_F(CopyPassesTest, BoxFilterAveragesShiftedBlocks) {
    const uint32_t iw = 8, ih = 6, w = 4, h = 3;
    std::vector<float> texels(iw * ih * 4);
    std::mt19937 random(11);
    for (float &t : texels) {
        t = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
    }
    auto input = texture2D(iw, ih, RenderFormat::R32G32B32A32_FLOAT, texels.data());
    // The compute pass writes this image directly, so it is created with the STORAGE flag and
    // bound in the GENERAL layout, not as a render target.
    auto output = texture2D(w, h, RenderFormat::R32G32B32A32_FLOAT, nullptr, rhi::RenderTextureFlag::STORAGE);
    BoxFilterDescriptorSet set(device());
    set.descriptorSet->setTexture(set.gInput, input.get(), rhi::RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gOutput, output.get(), rhi::RenderTextureLayout::GENERAL);
    // Input size, block size, then the shift: one texel to the right and none down, matching the
    // offsets of the CPU loop below.
    const int32_t constants[6] = {int32_t(iw), int32_t(ih), 2, 2, 1, 0};
    runCommands([&](rhi::RenderCommandList *list) {
        list->barriers(rhi::RenderBarrierStage::COMPUTE, rhi::RenderTextureBarrier(output.get(), rhi::RenderTextureLayout::GENERAL));
        dispatch(list, library().boxFilter, {set.descriptorSet.get()}, constants, sizeof(constants), 1);
    });
    const auto got = readTexture<float>(output.get(), RenderFormat::R32G32B32A32_FLOAT, w, h);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            for (int c = 0; c < 4; c++) {
                float sum = 0;
                for (uint32_t j = 0; j < 2; j++) {
                    for (uint32_t i = 0; i < 2; i++) {
                        // In the last column x = 3 asks for texels 7 and 8; 8 clamps to 7, so
                        // column 7 counts twice. Rows end at 2 * 2 + 1 = 5, the input's last row.
                        const uint32_t px = std::min(x * 2 + i + 1, iw - 1), py = std::min(y * 2 + j, ih - 1);
                        sum += texels[(py * iw + px) * 4 + c];
                    }
                }
                // The divisor stays 4 at the clamped edge too, since repeated texels are counted
                // as full ones.
                EXPECT_NEAR(got[(y * w + x) * 4 + c], sum / 4, 1e-6f) << x << ", " << y;
            }
        }
    }
}

// The video passes on a 4 x 4 frame of which 3 x 4 texels are the video, drawn at twice the
// size: gamma on every channel, nothing of the texel column beyond the video (the sample stays
// half a texel inside it), nearest and linear sampling; the sharp pass at an integer scale
// keeps every pixel on one texel where the linear one blends.
TEST_F(CopyPassesTest, VideoInterfaceAppliesGammaAndBlackBorders) {
    // 6 x 8 pixels for 3 x 4 texels of video. The texture's fourth column holds random bytes as
    // well, so any of it leaking into the picture changes the result.
    const uint32_t tw = 4, th = 4, w = 6, h = 8;
    std::vector<uint8_t> texels(tw * th * 4);
    std::mt19937 random(13);
    for (uint8_t &t : texels) {
        t = uint8_t(random());
    }
    auto input = texture2D(tw, th, RenderFormat::R8G8B8A8_UNORM, texels.data());
    const float videoW = 3, videoH = 4, gamma = 2.2f;
    // The video size and the texture size are passed separately: the first bounds the picture, the
    // second is the whole texture.
    const float constants[5] = {videoW, videoH, float(tw), float(th), gamma};
    // Returns a channel as 0 to 1. The clamp matters to the linear case, which asks for the row
    // after the last one, at a weight of 0.
    auto texel = [&](int x, int y, int c) {
        x = std::clamp(x, 0, int(tw) - 1);
        y = std::clamp(y, 0, int(th) - 1);
        return texels[(y * tw + x) * 4 + c] / 255.0f;
    };
    // Each pass is bound with its own sampler. The mode chooses the CPU formula below, so it has
    // to agree with the record in the same row.
    struct Pass {
        const char *name;
        const ShaderRecord *record;
        const rhi::RenderSampler *sampler;
        int mode;  // 0 nearest, 1 linear, 2 sharp
    } passes[] = {
        {"nearest", &library().videoInterfaceNearest, library().nearestSamplers.borderBorder.get(), 0},
        {"linear", &library().videoInterfaceLinear, library().linearSamplers.borderBorder.get(), 1},
        {"sharp", &library().videoInterfaceSharp, library().linearSamplers.borderBorder.get(), 2},
    };
    for (const Pass &pass : passes) {
        SCOPED_TRACE(pass.name);
        auto target = colorTarget(w, h, RenderFormat::B8G8R8A8_UNORM);
        auto fb = framebuffer(target.get());
        // The sampler goes in when the set is constructed, so every pass needs a set of its own.
        VideoInterfaceDescriptorSet set(pass.sampler, device());
        set.descriptorSet->setTexture(set.gInput, input.get(), rhi::RenderTextureLayout::SHADER_READ);
        runCommands([&](rhi::RenderCommandList *list) {
            toTarget(list, target.get());
            drawFullScreen(list, *pass.record, fb.get(), w, h, set.descriptorSet.get(), constants, sizeof(constants));
        });
        const auto got = readTexture<uint8_t>(target.get(), RenderFormat::B8G8R8A8_UNORM, w, h);
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                // Position in texels of the frame.
                const float px = (x + 0.5f) / w * videoW, py = (y + 0.5f) / h * videoH;
                // Texture coordinates stay below the video's edge inside the viewport.
                const bool inside = px < videoW && py < videoH;
                // Across a row px runs 0.25, 0.75, up to 2.75: two pixels to a texel, none on a
                // texel centre.
                float rgb[3];
                for (int c = 0; c < 3; c++) {
                    float v;
                    if (pass.mode == 0) {
                        // The clamp keeps the sample half a texel inside the video: px = 2.75
                        // becomes 2.5 and still reads column 2.
                        v = texel(int(std::floor(std::clamp(px, 0.5f, videoW - 0.5f))), int(std::floor(py)), c);
                    }
                    else if (pass.mode == 2) {
                        // At twice the size each pixel stays on the texel it lies in.
                        v = texel(int(std::floor(px)), int(std::floor(py)), c);
                    }
                    else {
                        // After the clamp, subtracting 0.5 puts texel centres on whole numbers.
                        // Pixel 1 has px = 0.75, so sx = 0.25: three quarters of texel 0 and one
                        // quarter of texel 1. In the last column sx is exactly 2, so column 3,
                        // beyond the video, gets a weight of 0.
                        const float sx = std::clamp(px, 0.5f, videoW - 0.5f) - 0.5f, sy = std::clamp(py, 0.5f, videoH - 0.5f) - 0.5f;
                        const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
                        const float fx = sx - x0, fy = sy - y0;
                        v = (texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx) * (1 - fy) +
                            (texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx) * fy;
                    }
                    // Gamma is applied after filtering. Raising the texels first and blending them
                    // afterwards would give other values.
                    rgb[c] = inside ? std::pow(v, gamma) : 0.0f;
                }
                // B8G8R8A8: blue, green, red, alpha.
                const uint8_t *p = &got[(y * w + x) * 4];
                // The tolerance allows one 8-bit step, for the rounding of the target and the
                // limited precision of the GPU's filter weights and power function.
                EXPECT_NEAR(p[2], rgb[0] * 255, 1.01f) << x << ", " << y;
                EXPECT_NEAR(p[1], rgb[1] * 255, 1.01f) << x << ", " << y;
                EXPECT_NEAR(p[0], rgb[2] * 255, 1.01f) << x << ", " << y;
                // The input's alpha bytes are random, so 255 shows that the pass writes its own
                // alpha.
                EXPECT_EQ(p[3], 255) << x << ", " << y;
            }
        }
        if (pass.mode == 1) {
            // Between texel centres the linear pass blends: pixel 1 of row 0 is not texel 0.
            const float v = std::pow(texel(0, 0, 0) * 0.75f + texel(1, 0, 0) * 0.25f, gamma);
            // Index 1 * 4 + 2 is the red byte of pixel 1. In row 0 py = 0.25 clamps to the texel
            // centre, so there is no vertical blend and two texels suffice.
            EXPECT_NEAR(got[1 * 4 + 2], v * 255, 1.01f);
        }
    }
}

// One RGBA16 tile and one 4-bit colour-index tile decoded from TMEM, against a reader of the
// RDP's TMEM layout: big-endian texels, odd rows with the 32-bit halves of each 64-bit word
// exchanged, and palette entries quadrupled in the upper half.
TEST_F(CopyPassesTest, TextureDecodeReadsRgba16AndCi4Tiles) {
    std::vector<uint8_t> tmem(4096);
    std::mt19937 random(17);
    for (uint8_t &b : tmem) {
        b = uint8_t(random());
    }
    // TMEM is bound as a one-dimensional texture of unsigned bytes, so the pass addresses it by
    // byte without any filtering or scaling of the values.
    auto tmemTexture = device()->createTexture(rhi::RenderTextureDesc::Texture1D(4096, 1, RenderFormat::R8_UINT));
    {
        // The upload buffer is destroyed at the end of this block, so the copy has to be finished
        // when runCommands returns.
        auto upload = uploadBuffer(tmem.data(), tmem.size());
        runCommands([&](rhi::RenderCommandList *list) {
            list->barriers(rhi::RenderBarrierStage::COPY, rhi::RenderTextureBarrier(tmemTexture.get(), rhi::RenderTextureLayout::COPY_DEST));
            list->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(tmemTexture.get()),
                                    rhi::RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8_UINT, 4096, 1, 1, 4096));
            toRead(list, tmemTexture.get());
        });
    }
    // The numeric fields stand in the order of the push constants below. The RGBA16 row is 18
    // bytes long in a stride of 24, as rows start on 64-bit words; the CI4 row of 16 half-byte
    // texels fills its stride of 8 exactly.
    struct Tile {
        const char *name;
        uint32_t width, height, fmt, siz, address, stride, tlut, palette;
    } tiles[] = {
        {"RGBA16", 9, 4, 0, 2, 0x100, 24, 0, 0},
        {"CI4", 16, 3, 2, 0, 0x340, 8, 0x8000, 3},
    };
    for (const Tile &tile : tiles) {
        SCOPED_TRACE(tile.name);
        auto output = texture2D(tile.width, tile.height, RenderFormat::R8G8B8A8_UNORM, nullptr, rhi::RenderTextureFlag::STORAGE);
        TextureDecodeDescriptorSet set(device());
        set.descriptorSet->setTexture(set.TMEM, tmemTexture.get(), rhi::RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.RGBA32, output.get(), rhi::RenderTextureLayout::GENERAL);
        const uint32_t constants[8] = {tile.width, tile.height, tile.fmt, tile.siz, tile.address, tile.stride, tile.tlut, tile.palette};
        runCommands([&](rhi::RenderCommandList *list) {
            list->barriers(rhi::RenderBarrierStage::COMPUTE, rhi::RenderTextureBarrier(output.get(), rhi::RenderTextureLayout::GENERAL));
            // The group count is rounded up: a width of 9 gives (9 + 7) / 8 = 2 groups, where
            // plain division would leave the ninth column undecoded.
            dispatch(list, library().textureDecode, {set.descriptorSet.get()}, constants, sizeof(constants),
                     (tile.width + 7) / 8, (tile.height + 7) / 8);
        });
        const auto got = readTexture<uint8_t>(output.get(), RenderFormat::R8G8B8A8_UNORM, tile.width, tile.height);
        for (uint32_t y = 0; y < tile.height; y++) {
            for (uint32_t x = 0; x < tile.width; x++) {
                // Used for the colour-index tile. The 0x7FF mask keeps texel reads in the lower
                // 2048 bytes, as the upper half holds the palettes.
                auto byteAt = [&](uint32_t offset) {
                    // Odd rows read the other 32-bit half of each 64-bit word.
                    const uint32_t swapped = (y & 1) ? (offset ^ 4) : offset;
                    return tmem[(tile.address + swapped) & 0x7FF & 4095];
                };
                uint16_t c;
                if (tile.siz == 2) {
                    // In row 1, x = 0 gives offset 24, which the exchange turns into 28. The flip
                    // works on the offset alone because the tile addresses are multiples of 8.
                    const uint32_t offset = y * tile.stride + 2 * x;
                    // High byte first. The offset is even, so both bytes of a texel lie in the
                    // same 32-bit half and move together.
                    c = uint16_t((tmem[(tile.address + ((y & 1) ? (offset ^ 4) : offset)) & 4095] << 8) |
                                 tmem[(tile.address + ((y & 1) ? ((offset + 1) ^ 4) : offset + 1)) & 4095]);
                }
                else {
                    const uint8_t b = byteAt(y * tile.stride + x / 2);
                    // Two texels share a byte, and the even one is in the high four bits.
                    const uint32_t index = (x & 1) ? (b & 15) : (b >> 4);
                    // An entry takes 8 bytes, four copies of a 16-bit colour: palette 3, index 5
                    // is 0x800 + 53 * 8 = 0x9A8. TMEM is random here, so the copies differ and
                    // only the first one gives the expected colour. Palette reads do not exchange
                    // halves on odd rows.
                    const uint32_t entry = 0x800 + (tile.palette * 16 + index) * 8;
                    c = uint16_t((tmem[entry] << 8) | tmem[entry + 1]);
                }
                // Both tiles end in a 16-bit 5-5-5-1 colour, so they share this expansion; the
                // single alpha bit becomes 0 or 255.
                const uint8_t expected[4] = {widen5(c >> 11), widen5((c >> 6) & 31), widen5((c >> 1) & 31),
                                             uint8_t((c & 1) ? 255 : 0)};
                for (int i = 0; i < 4; i++) {
                    ASSERT_EQ(got[(y * tile.width + x) * 4 + i], expected[i]) << x << ", " << y << " channel " << i;
                }
            }
        }
    }
}

} // namespace
} // namespace DLR::test
