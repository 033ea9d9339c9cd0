// The framebuffer conversion programs against a CPU reference written from the N64's
// framebuffer formats: RGBA 5551 and 8888 words, 8-bit intensity, the RDP's colour-dither
// matrices and the z-buffer's floating-point depth words (exponent table), both from RDRAM
// words to GPU textures and back, for every format and size pair.
#include <array>
#include <cmath>
#include <random>

#include "library_test.h"

namespace DLR::test {
namespace {

using rhi::RenderFormat;

// The push constants of the conversion programs: nine 32-bit words, copied byte for byte by
// dispatch. Order and size have to agree with the block declared in the shaders.
struct FbCommonCB {
    // In texels. The write programs add it both to the texel position and to the buffer index; the
    // read programs add it to the texel position only and take their words from element 0 on.
    uint32_t offset[2];
    // The width is also the row pitch of the buffer, in elements, and does not have to match the
    // width of the texture.
    uint32_t resolution[2];
    // The tests use 0, 2, 3 and 4 as colour formats and 5, always with siz 2, for depth.
    uint32_t fmt;
    uint32_t siz;
    // 0 selects the magic square, 1 the Bayer table and 2 noise from the seed; 3 adds nothing. In
    // the reference only 16-bit colour looks at it.
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    uint32_t usesHDR;
};
// Padding or a new member would shift what the shaders read, and this stops the build instead.
static_assert(sizeof(FbCommonCB) == 36);

// ---------------------------------------------------------------------------------------
// CPU reference

// The z-buffer word: 3-bit exponent, 11-bit mantissa, two bits of dz; each exponent covers a
// range of the 18-bit depth starting at its base with its own step.
constexpr uint32_t DepthBase[8] = {0x00000, 0x20000, 0x30000, 0x38000, 0x3C000, 0x3E000, 0x3F000, 0x3F800};
// With 2048 mantissa steps each segment ends where the next begins: 0x20000 + (2048 << 5) is
// 0x30000. The last one ends at 0x3F800 + 0x7FF = 0x3FFFF, the largest 18-bit depth.
constexpr uint32_t DepthShift[8] = {6, 5, 4, 3, 2, 1, 0, 0};

// Drops the two dz bits, then adds the scaled mantissa to the base. For 0xFFFC the exponent is 7
// and the mantissa 0x7FF, giving 262143 and so exactly 1.0.
float depthWordToFloat(uint16_t word) {
    const uint32_t e = word >> 13;
    const uint32_t m = (word >> 2) & 0x7FF;
    return float(DepthBase[e] + (m << DepthShift[e])) / 262143.0f;
}

// The inverse, with dz left at zero. A depth of 0.5 becomes 131071.5, which rounds to the even
// 131072 = 0x20000; that is the base of exponent 1, so the mantissa is 0 and the word 0x2000.
uint16_t depthToWord(float depth) {
    const uint32_t z = uint32_t(std::nearbyint(std::clamp(depth, 0.0f, 1.0f) * 262143.0f));
    uint32_t e = 7;
    // Finds the highest segment that starts at or below z. It cannot run past the table, because
    // the base of exponent 0 is 0 and z is never negative.
    while (z < DepthBase[e]) {
        e--;
    }
    // The shift truncates, so a depth between two steps goes to the lower one. The rounding above
    // applies to the 18-bit value only.
    const uint32_t m = (z - DepthBase[e]) >> DepthShift[e];
    return uint16_t((e << 13) | (std::min(m, 0x7FFu) << 2));
}

// Repeats the top three bits at the bottom, so that 31 becomes 255 and 0 stays 0; 16 becomes 132.
// A plain shift by three would end at 248 and never reach 1.0.
float widen5(uint32_t c) { return float((c << 3) | (c >> 2)) / 255.0f; }

// Red is in bits 15 to 11, green in 10 to 6, blue in 5 to 1 and alpha in bit 0. Red needs no mask
// because the argument has only 16 bits.
std::array<float, 4> rgba5551(uint16_t v) {
    return {widen5(v >> 11), widen5((v >> 6) & 31), widen5((v >> 1) & 31), float(v & 1)};
}

// Both tables are indexed by row and then column, and repeat every four pixels. Their values run
// from 0 to 7, less than the step of 8 between two 5-bit levels, so dithering raises a channel by
// at most one level.
constexpr uint8_t MagicSquare[4][4] = {{0, 6, 1, 7}, {4, 2, 5, 3}, {3, 5, 2, 4}, {7, 1, 6, 0}};
constexpr uint8_t Bayer[4][4] = {{0, 4, 1, 5}, {4, 0, 5, 1}, {3, 7, 2, 6}, {7, 3, 6, 2}};

// The tiny encryption algorithm's rounds as a seed generator.
uint32_t teaSeed(uint32_t v0, uint32_t v1) {
    // The sums are meant to wrap at 32 bits, which unsigned arithmetic guarantees. A wider type
    // would give other seeds than the shader's.
    uint32_t sum = 0;
    for (int n = 0; n < 16; n++) {
        sum += 0x9E3779B9u;
        v0 += ((v1 << 4) + 0xA341316Cu) ^ (v1 + sum) ^ ((v1 >> 5) + 0xC8013EA4u);
        // Uses the v0 that was just updated, so the two lines cannot change places or be computed
        // from the same old pair.
        v1 += ((v0 << 4) + 0xAD90777Du) ^ (v0 + sum) ^ ((v0 >> 5) + 0x7E95761Eu);
    }
    return v0;
}

// The amount, 0 to 7, that is added to each 8-bit colour channel. The tables depend on the
// position alone, while the noise depends on the seed and on the buffer element k, so a wrong
// index shows up in the dither too.
uint32_t ditherAt(uint32_t pattern, uint32_t x, uint32_t y, uint32_t seed, uint32_t k) {
    switch (pattern) {
    case 0: return MagicSquare[y & 3][x & 3];
    case 1: return Bayer[y & 3][x & 3];
    case 2: return teaSeed(seed, k) & 7;
    default: return 0;
    }
}

// Rounds to nearest, so a texel byte t that was read as t / 255 comes back as t. Values outside 0
// to 1 are clamped first.
uint32_t to8(float f) { return uint32_t(std::nearbyint(std::clamp(f, 0.0f, 1.0f) * 255.0f)); }

// The word a colour becomes, before the byte order of RDRAM.
uint32_t encodeColor(const std::array<float, 4> &c, uint32_t fmt, uint32_t siz, uint32_t x, uint32_t dither) {
    // Intensity pixels take red in even columns and green in odd ones. The column is the one that
    // includes the offset, so an odd offset would swap the channels.
    if (siz == 1 && (fmt == 4 || fmt == 2)) {
        return to8((x & 1) ? c[1] : c[0]);
    }
    if (siz == 2 && fmt == 0) {
        uint32_t word = 0;
        for (int i = 0; i < 3; i++) {
            // The shifts are 11, 6 and 1 for red, green and blue. The cap keeps a bright channel
            // from spilling into its neighbour: 252 + 6 is held at 255 and gives 31, where 258 >>
            // 3 would give 32 and need a sixth bit.
            word |= (std::min(to8(c[i]) + dither, 255u) >> 3) << (11 - 5 * i);
        }
        // The alpha bit is bit 2 of the 3-bit coverage the alpha carries.
        return word | (((to8(c[3]) % 8) >= 4) ? 1u : 0u);
    }
    if (siz == 3 && fmt == 0) {
        return (to8(c[0]) << 24) | (to8(c[1]) << 16) | (to8(c[2]) << 8) | to8(c[3]);
    }
    // Pairs without an encoding produce 0. The write test still expects that 0 to be stored over
    // its sentinel, so such a pair clears the rectangle rather than skipping it.
    return 0;
}

std::array<float, 4> decodeColor(uint32_t word, uint32_t fmt, uint32_t siz) {
    // The size is checked before the format, so each 8-bit pair decodes to grey in all four
    // channels, alpha included, even where encodeColor has no encoding for it.
    if (siz == 1) {
        const float v = float(word) / 255.0f;
        return {v, v, v, v};
    }
    if (siz == 2 && fmt == 0) {
        return rgba5551(uint16_t(word));
    }
    if (siz == 3 && fmt == 0) {
        return {float(word >> 24) / 255.0f, float((word >> 16) & 255) / 255.0f, float((word >> 8) & 255) / 255.0f,
                float(word & 255) / 255.0f};
    }
    // Pairs that do not decode give zeros, which differ from the -1 that the output textures are
    // filled with. A pixel that was written can thus be told from one that was left alone.
    return {0, 0, 0, 0};
}

// RDRAM holds big-endian pixels; the buffers hold them as the host reads them.
uint32_t hostOrder(uint32_t word, uint32_t siz) {
    // Swaps 0x1234 to 0x3412. Swapping twice restores the word, so the same function serves for
    // encoding expected words and for decoding stored ones.
    if (siz == 2) return ((word & 0xFF) << 8) | ((word >> 8) & 0xFF);
    if (siz == 3) return __builtin_bswap32(word);
    return word;
}

RenderFormat pixelFormat(uint32_t siz) {
    // Sizes 0 and 1 share the one-byte format, and pixelBytes has to make the same choice, since
    // the views are created with one and the buffers sized with the other.
    return (siz == 3) ? RenderFormat::R32_UINT : (siz == 2) ? RenderFormat::R16_UINT : RenderFormat::R8_UINT;
}
uint32_t pixelBytes(uint32_t siz) { return (siz == 3) ? 4 : (siz == 2) ? 2 : 1; }

// ---------------------------------------------------------------------------------------

class FramebufferConversionTest : public LibraryTest {
protected:
    // The texture is larger than the converted rectangle on all four sides: the rectangle covers
    // columns 2 to 10 of 12 and rows 1 to 5 of 7, so a write outside it lands on texels that the
    // read test can inspect.
    static constexpr uint32_t TexWidth = 12, TexHeight = 7;
    static constexpr uint32_t OffX = 2, OffY = 1, Width = 9, Height = 5;

    // Binds the sets in list order, so the first one becomes set 0. A caller has to pass them in
    // the order of the pipeline layout.
    void dispatch(const ShaderRecord &record, std::initializer_list<rhi::RenderDescriptorSet *> sets,
                  const FbCommonCB &constants, std::function<void(rhi::RenderCommandList *)> barriers) {
        runCommands([&](rhi::RenderCommandList *list) {
            // Runs before the pipeline is bound, because a caller may record a whole pass of its
            // own here. The read test does so for the counter clear, and the bindings below then
            // replace those it made.
            barriers(list);
            list->setPipeline(record.pipeline.get());
            list->setComputePipelineLayout(record.pipelineLayout.get());
            uint32_t index = 0;
            for (rhi::RenderDescriptorSet *set : sets) {
                list->setComputeDescriptorSet(set, index++);
            }
            list->setComputePushConstants(0, &constants, 0, sizeof(constants));
            // Rounds up to groups of 8: width 9 needs two and height 5 needs one. The groups then
            // reach past the rectangle, so the shader itself has to ignore positions beyond the
            // resolution.
            list->dispatch((Width + 7) / 8, (Height + 7) / 8, 1);
        });
    }

    // Packs pixel words at the buffer's element width.
    static std::vector<uint8_t> packWords(const std::vector<uint32_t> &words, uint32_t siz) {
        std::vector<uint8_t> bytes(words.size() * pixelBytes(siz));
        for (size_t i = 0; i < words.size(); i++) {
            // Copies the lowest bytes of the word, which come first on a little-endian host.
            std::memcpy(&bytes[i * pixelBytes(siz)], &words[i], pixelBytes(siz));
        }
        return bytes;
    }
    static std::vector<uint32_t> unpackWords(const std::vector<uint8_t> &bytes, uint32_t siz) {
        // The words start at zero, so the bytes that a narrow pixel does not fill stay 0 and can
        // be compared as whole integers.
        std::vector<uint32_t> words(bytes.size() / pixelBytes(siz), 0);
        for (size_t i = 0; i < words.size(); i++) {
            std::memcpy(&words[i], &bytes[i * pixelBytes(siz)], pixelBytes(siz));
        }
        return words;
    }
};

struct WriteCase {
    uint32_t fmt;
    uint32_t siz;
    uint32_t ditherPattern;
};

// Random colours through fbWriteColor for every format and size: the words the reference
// encodes, at the index that includes the offset, with dithering of each pattern for RGBA16.
TEST_F(FramebufferConversionTest, WriteColorEncodesEveryFormatAndSize) {
    // A fixed seed gives the same texels on each run, so a failure can be repeated.
    std::mt19937 random(22);
    std::vector<uint8_t> texels(TexWidth * TexHeight * 4);
    for (uint8_t &t : texels) {
        t = uint8_t(random());
    }
    // Alphas of the coverage edge cases: 0.5 gives 128 (bit 2 clear), 1.0 gives 255 (set).
    texels[(OffY * TexWidth + OffX) * 4 + 3] = 128;
    texels[(OffY * TexWidth + OffX + 1) * 4 + 3] = 255;
    auto input = texture2D(TexWidth, TexHeight, RenderFormat::R8G8B8A8_UNORM, texels.data());
    // This is 65 elements. The rectangle fills 11 to 55, since its last pixel is at 5 * 9 + 10, so
    // there are untouched elements before and after it that show stray writes.
    const uint32_t elementCount = (OffY + Height) * Width + OffX + Width;
    const uint32_t seed = 0x1234567u;

    std::vector<WriteCase> cases;
    for (uint32_t fmt : {0u, 2u, 3u, 4u}) {
        for (uint32_t siz : {0u, 1u, 2u, 3u}) {
            // The 16 pairs run without dithering; the three cases added below cover the patterns
            // for the only pair whose encoding uses them.
            cases.push_back({fmt, siz, 3});
        }
    }
    for (uint32_t pattern : {0u, 1u, 2u}) {
        cases.push_back({0, 2, pattern});
    }
    for (const WriteCase &c : cases) {
        SCOPED_TRACE("fmt " + std::to_string(c.fmt) + " siz " + std::to_string(c.siz) + " dither " +
                     std::to_string(c.ditherPattern));
        const std::vector<uint8_t> sentinel(elementCount * pixelBytes(c.siz), 0xA5);
        auto output = gpuBuffer(sentinel, rhi::RenderBufferFlag::STORAGE | rhi::RenderBufferFlag::FORMATTED);
        auto view = output->createBufferFormattedView(pixelFormat(c.siz));
        FbWriteBufferDescriptorSet bufferSet(device());
        FbWriteTextureDescriptorSet textureSet(device());
        // The formatted view has to have the element width of this case, because it decides how
        // many bytes the shader stores for each index.
        bufferSet.descriptorSet->setBuffer(bufferSet.gOutput, output.get(), sentinel.size(), nullptr, view.get());
        textureSet.descriptorSet->setTexture(textureSet.gInput, input.get(), rhi::RenderTextureLayout::SHADER_READ);
        const FbCommonCB constants = {{OffX, OffY}, {Width, Height}, c.fmt, c.siz, c.ditherPattern, seed, 0};
        dispatch(library().fbWriteColor, {bufferSet.descriptorSet.get(), textureSet.descriptorSet.get()}, constants,
                 [&](rhi::RenderCommandList *list) {
                     list->barriers(rhi::RenderBarrierStage::COMPUTE,
                                    rhi::RenderBufferBarrier(output.get(), rhi::RenderBarrierAccess::WRITE));
                 });
        const std::vector<uint32_t> words = unpackWords(readBack<uint8_t>(output.get(), sentinel.size()), c.siz);

        // Starts as a copy of the sentinel, and only the rectangle is replaced. The comparison
        // over all elements then checks the values and the untouched surroundings together.
        std::vector<uint32_t> expected = unpackWords(sentinel, c.siz);
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const uint32_t qx = OffX + x, qy = OffY + y;
                // The buffer index uses Width as the pitch, while the texel index two lines below
                // uses TexWidth. Mixing them up would shift each row after the first.
                const uint32_t k = qy * Width + qx;
                const uint8_t *t = &texels[(qy * TexWidth + qx) * 4];
                const std::array<float, 4> colour = {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
                const uint32_t dither = ditherAt(c.ditherPattern, qx, qy, seed, k);
                expected[k] = hostOrder(encodeColor(colour, c.fmt, c.siz, qx, dither), c.siz);
            }
        }
        for (uint32_t k = 0; k < elementCount; k++) {
            ASSERT_EQ(words[k], expected[k]) << "element " << k;
        }
        // States by hand which pairs encode to something. Without it a shader and a reference that
        // both gave zero for a supported pair would agree and the test would pass.
        const bool writesSomething = (c.fmt == 0 && c.siz >= 2) || (c.siz == 1 && (c.fmt == 2 || c.fmt == 4));
        uint32_t nonZero = 0;
        for (uint32_t y = 0; y < Height; y++) {
            nonZero += std::count_if(&words[(OffY + y) * Width + OffX], &words[(OffY + y) * Width + OffX + Width],
                                     [](uint32_t w) { return w != 0; });
        }
        EXPECT_EQ(nonZero > 0, writesSomething);
    }
}

// The magic square adds 6 at (1, 0) before truncating; no dither truncates.
TEST_F(FramebufferConversionTest, DitherEdgeCases) {
    const uint32_t value = 8 * 10 + 2;  // 82: truncates to 10, with +6 still 11
    std::vector<uint8_t> texels(8 * 8 * 4, 0);
    for (uint32_t i = 0; i < 64; i++) {
        texels[i * 4 + 0] = uint8_t(value);
        texels[i * 4 + 3] = 255;
    }
    auto input = texture2D(8, 8, RenderFormat::R8G8B8A8_UNORM, texels.data());
    for (uint32_t pattern : {0u, 3u}) {
        auto output = gpuBuffer(std::vector<uint16_t>(64, 0), rhi::RenderBufferFlag::STORAGE | rhi::RenderBufferFlag::FORMATTED);
        auto view = output->createBufferFormattedView(RenderFormat::R16_UINT);
        FbWriteBufferDescriptorSet bufferSet(device());
        FbWriteTextureDescriptorSet textureSet(device());
        bufferSet.descriptorSet->setBuffer(bufferSet.gOutput, output.get(), 128, nullptr, view.get());
        textureSet.descriptorSet->setTexture(textureSet.gInput, input.get(), rhi::RenderTextureLayout::SHADER_READ);
        // The rectangle is the whole 8 by 8 image with no offset, so a single group covers it and
        // element 1 is the pixel at (1, 0).
        const FbCommonCB constants = {{0, 0}, {8, 8}, 0, 2, pattern, 0, 0};
        runCommands([&](rhi::RenderCommandList *list) {
            list->barriers(rhi::RenderBarrierStage::COMPUTE,
                           rhi::RenderBufferBarrier(output.get(), rhi::RenderBarrierAccess::WRITE));
            list->setPipeline(library().fbWriteColor.pipeline.get());
            list->setComputePipelineLayout(library().fbWriteColor.pipelineLayout.get());
            list->setComputeDescriptorSet(bufferSet.descriptorSet.get(), 0);
            list->setComputeDescriptorSet(textureSet.descriptorSet.get(), 1);
            list->setComputePushConstants(0, &constants, 0, sizeof(constants));
            list->dispatch(1, 1, 1);
        });
        const std::vector<uint16_t> words = readBack<uint16_t>(output.get(), 64);
        // Puts the stored bytes back in the order of the N64 word, so that red is in the top five
        // bits.
        const uint16_t at10 = uint16_t((words[1] >> 8) | (words[1] << 8));
        const uint16_t at00 = uint16_t((words[0] >> 8) | (words[0] << 8));
        // The magic square holds 0 at (0, 0), so this pixel has to be 10 with the dither as well
        // as without it.
        EXPECT_EQ(at00 >> 11, 10u) << "pattern " << pattern;
        // With the pattern red becomes 82 + 6 = 88, and 88 >> 3 is 11. Adding the dither after the
        // truncation would not give this value.
        EXPECT_EQ(at10 >> 11, (pattern == 0) ? 11u : 10u) << "pattern " << pattern;
        // Alpha 255 leaves 7 modulo 8, which has bit 2 set, so the alpha bit is 1 for both
        // patterns.
        EXPECT_EQ(at00 & 1, 1u);
    }
}

// Depth texels through fbWriteDepth, and a multisampled depth target's sample 0 through
// fbWriteDepthMS: the z-buffer words of the reference, 1.0 giving 0xFFFC and 0 giving 0.
TEST_F(FramebufferConversionTest, WriteDepthEncodesZBufferWords) {
    std::mt19937 random(5);
    std::vector<float> depths(TexWidth * TexHeight);
    for (float &d : depths) {
        d = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
    }
    // Depths near 1 exercise the high exponents.
    for (uint32_t i = 0; i < 20; i++) {
        // Remainders 1 to 7 land just above the start of exponents 1 to 7: remainder 1 gives about
        // 0.5005 and remainder 6 gives 258051, three above 0x3F000. This tests the choice of
        // segment close to its limits.
        depths[i * 3] = 1.0f - std::ldexp(1.0f, -int(i % 12)) * 0.999f;
    }
    // Set after the loop on purpose: the second of these three is texel 15, which the loop has
    // also written, and the other order would lose the 0.
    depths[OffY * TexWidth + OffX] = 1.0f;
    depths[OffY * TexWidth + OffX + 1] = 0.0f;
    depths[OffY * TexWidth + OffX + 2] = 1.5f;  // clamped to 1
    const uint32_t elementCount = (OffY + Height) * Width + OffX + Width;

    // Takes the program and its input as arguments, so the single-sample and multisample paths are
    // held to the same depths and the same expected words.
    auto check = [&](const ShaderRecord &record, rhi::RenderTexture *input) {
        auto output = gpuBuffer(std::vector<uint16_t>(elementCount, 0x5A5A),
                                rhi::RenderBufferFlag::STORAGE | rhi::RenderBufferFlag::FORMATTED);
        auto view = output->createBufferFormattedView(RenderFormat::R16_UINT);
        FbWriteBufferDescriptorSet bufferSet(device());
        FbWriteTextureDescriptorSet textureSet(device());
        bufferSet.descriptorSet->setBuffer(bufferSet.gOutput, output.get(), elementCount * 2, nullptr, view.get());
        textureSet.descriptorSet->setTexture(textureSet.gInput, input, rhi::RenderTextureLayout::SHADER_READ);
        const FbCommonCB constants = {{OffX, OffY}, {Width, Height}, 5, 2, 0, 0, 0};
        dispatch(record, {bufferSet.descriptorSet.get(), textureSet.descriptorSet.get()}, constants,
                 [&](rhi::RenderCommandList *list) {
                     list->barriers(rhi::RenderBarrierStage::COMPUTE,
                                    rhi::RenderBufferBarrier(output.get(), rhi::RenderBarrierAccess::WRITE));
                     // The multisampled input has just been a render target, so it must be moved
                     // to the shader-read layout before the program samples it.
                     list->barriers(rhi::RenderBarrierStage::COMPUTE,
                                    rhi::RenderTextureBarrier(input, rhi::RenderTextureLayout::SHADER_READ));
                 });
        const std::vector<uint16_t> words = readBack<uint16_t>(output.get(), elementCount);
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const uint32_t k = (OffY + y) * Width + OffX + x;
                const uint16_t word = uint16_t(hostOrder(words[k], 2));
                // Compared without a tolerance, so the shader has to round to 18 bits and truncate
                // the mantissa in the same way as the reference.
                ASSERT_EQ(word, depthToWord(depths[(OffY + y) * TexWidth + OffX + x]))
                    << "pixel " << x << ", " << y << " depth " << depths[(OffY + y) * TexWidth + OffX + x];
            }
        }
        EXPECT_EQ(hostOrder(words[OffY * Width + OffX], 2), 0xFFFCu);
        // Zero reads the same in either byte order, so no swap is needed here.
        EXPECT_EQ(words[OffY * Width + OffX + 1], 0u);
        EXPECT_EQ(words[0], 0x5A5Au) << "outside the rectangle";
    };

    auto single = texture2D(TexWidth, TexHeight, RenderFormat::R32_FLOAT, depths.data());
    check(library().fbWriteDepth, single.get());

    // A four-sample depth target filled with the same depths by fbChangesDrawDepth.
    ShaderLibrary lib4(false, false);
    // A library of this test's own, so that creating pipelines for four samples does not change
    // the one the other tests share. The basic setup comes first.
    lib4.setup(renderInterface(), device());
    Multisampling four;
    four.sampleCount = 4;
    lib4.setupMultisamplingPipelines(renderInterface(), device(), four);
    // The single-sample texture is the source of the target's contents, which is why check can use
    // the same depths for both.
    auto depthTarget = multisampledDepth(lib4, single.get(), TexWidth, TexHeight, 4);
    check(lib4.fbWriteDepthMS, depthTarget.get());
}

// RDRAM words through fbReadChanges (after fbChangesClear zeroes the counter) and fbReadAll:
// changed pixels decode as the reference says and count; unchanged ones keep their texels and
// get boolean 0.
TEST_F(FramebufferConversionTest, ReadDecodesChangedWordsAndCountsThem) {
    std::mt19937 random(9);
    struct ReadCase {
        uint32_t fmt;
        uint32_t siz;
    };
    // Depth plus the 16 colour pairs, each run once for changes and once for all.
    std::vector<ReadCase> cases = {{5, 2}};
    for (uint32_t fmt : {0u, 2u, 3u, 4u}) {
        for (uint32_t siz : {0u, 1u, 2u, 3u}) {
            cases.push_back({fmt, siz});
        }
    }
    const uint32_t pixelCount = Width * Height;
    for (const ReadCase &c : cases) {
        for (bool all : {false, true}) {
            SCOPED_TRACE("fmt " + std::to_string(c.fmt) + " siz " + std::to_string(c.siz) + (all ? " all" : " changes"));
            // Keeps random words within the bits that are stored. Without it packing would cut
            // them off and the expected values would come from bits the shader never sees.
            const uint32_t mask = (c.siz == 3) ? 0xFFFFFFFFu : (c.siz == 2) ? 0xFFFFu : 0xFFu;
            std::vector<uint32_t> newWords(pixelCount), curWords(pixelCount);
            for (uint32_t k = 0; k < pixelCount; k++) {
                newWords[k] = random() & mask;
                // Every third pixel is left unchanged, 15 of the 45. The others differ by one, and
                // the mask makes the largest word wrap to 0, so they differ after packing as well.
                curWords[k] = ((k % 3) == 0) ? newWords[k] : ((newWords[k] + 1) & mask);
            }
            if (c.fmt == 5) {
                // Replaced after curWords was filled, at positions 1 and 2, which are not
                // multiples of 3 and so were not made equal. They decode to the two ends of the
                // range, 1.0 and 0.0.
                newWords[1] = hostOrder(0xFFFC, 2);
                newWords[2] = 0;
            }
            const auto newBytes = packWords(newWords, c.siz), curBytes = packWords(curWords, c.siz);
            auto newInput = gpuBuffer(newBytes, rhi::RenderBufferFlag::FORMATTED);
            auto curInput = gpuBuffer(curBytes, rhi::RenderBufferFlag::FORMATTED);
            auto newView = newInput->createBufferFormattedView(pixelFormat(c.siz));
            auto curView = curInput->createBufferFormattedView(pixelFormat(c.siz));
            // Starts at a value other than zero, so a clear that did not run would show up in the
            // count.
            auto counter = gpuBuffer(std::vector<uint32_t>{12345}, rhi::RenderBufferFlag::STORAGE);

            // Neither -1 nor 7 is a value that the programs can write, so what was not touched can
            // be recognised afterwards.
            const std::vector<float> colourFill(TexWidth * TexHeight * 4, -1.0f), depthFill(TexWidth * TexHeight, -1.0f);
            const std::vector<uint32_t> boolFill(TexWidth * TexHeight, 7);
            auto colourOut = texture2D(TexWidth, TexHeight, RenderFormat::R32G32B32A32_FLOAT, colourFill.data(),
                                       rhi::RenderTextureFlag::STORAGE);
            auto depthOut = texture2D(TexWidth, TexHeight, RenderFormat::R32_FLOAT, depthFill.data(),
                                      rhi::RenderTextureFlag::STORAGE);
            auto boolOut = texture2D(TexWidth, TexHeight, RenderFormat::R32_UINT, boolFill.data(),
                                     rhi::RenderTextureFlag::STORAGE);

            FbChangesClearDescriptorSet clearSet(device());
            clearSet.descriptorSet->setBuffer(clearSet.gOutputCount, counter.get());
            FbReadDescriptorSet readSet(device());
            readSet.descriptorSet->setBuffer(readSet.gNewInput, newInput.get(), newBytes.size(), nullptr, newView.get());
            readSet.descriptorSet->setBuffer(readSet.gCurInput, curInput.get(), curBytes.size(), nullptr, curView.get());
            // The same buffer is bound in the clear set and in the read set, so the clear has to
            // be recorded first and its write made visible.
            readSet.descriptorSet->setBuffer(readSet.gOutputCount, counter.get());
            FbChangesDescriptorSet changesSet(device());
            changesSet.descriptorSet->setTexture(changesSet.gOutputChangeColor, colourOut.get(), rhi::RenderTextureLayout::GENERAL);
            changesSet.descriptorSet->setTexture(changesSet.gOutputChangeDepth, depthOut.get(), rhi::RenderTextureLayout::GENERAL);
            changesSet.descriptorSet->setTexture(changesSet.gOutputChangeBoolean, boolOut.get(), rhi::RenderTextureLayout::GENERAL);

            const FbCommonCB constants = {{OffX, OffY}, {Width, Height}, c.fmt, c.siz, 0, 0, 0};
            const ShaderRecord &record = all ? library().fbReadAll : library().fbReadChanges;
            dispatch(record, {readSet.descriptorSet.get(), changesSet.descriptorSet.get()}, constants,
                     [&](rhi::RenderCommandList *list) {
                         // Records the clear as a pass of its own. dispatch binds the read
                         // pipeline only after this callback, so the bindings made here do not
                         // carry over.
                         list->barriers(rhi::RenderBarrierStage::COMPUTE,
                                        rhi::RenderBufferBarrier(counter.get(), rhi::RenderBarrierAccess::WRITE));
                         list->setPipeline(library().fbChangesClear.pipeline.get());
                         list->setComputePipelineLayout(library().fbChangesClear.pipelineLayout.get());
                         list->setComputeDescriptorSet(clearSet.descriptorSet.get(), 0);
                         list->dispatch(1, 1, 1);
                         // The second barrier on the counter orders the clear's write before the
                         // increments of the read program. Without it the two dispatches could
                         // overlap and the count would be undefined.
                         list->barriers(rhi::RenderBarrierStage::COMPUTE,
                                        {rhi::RenderBufferBarrier(counter.get(), rhi::RenderBarrierAccess::WRITE),
                                         rhi::RenderBufferBarrier(newInput.get(), rhi::RenderBarrierAccess::READ),
                                         rhi::RenderBufferBarrier(curInput.get(), rhi::RenderBarrierAccess::READ)},
                                        {rhi::RenderTextureBarrier(colourOut.get(), rhi::RenderTextureLayout::GENERAL),
                                         rhi::RenderTextureBarrier(depthOut.get(), rhi::RenderTextureLayout::GENERAL),
                                         rhi::RenderTextureBarrier(boolOut.get(), rhi::RenderTextureLayout::GENERAL)});
                     });
            const auto colours = readTexture<float>(colourOut.get(), RenderFormat::R32G32B32A32_FLOAT, TexWidth, TexHeight);
            const auto depths = readTexture<float>(depthOut.get(), RenderFormat::R32_FLOAT, TexWidth, TexHeight);
            const auto flags = readTexture<uint32_t>(boolOut.get(), RenderFormat::R32_UINT, TexWidth, TexHeight);
            const uint32_t count = readBack<uint32_t>(counter.get(), 1)[0];

            uint32_t changed = 0;
            for (uint32_t ty = 0; ty < TexHeight; ty++) {
                for (uint32_t tx = 0; tx < TexWidth; tx++) {
                    const uint32_t t = ty * TexWidth + tx;
                    const bool inside = tx >= OffX && tx < OffX + Width && ty >= OffY && ty < OffY + Height;
                    // Outside the rectangle the boolean must still be 7. The check comes before k
                    // is computed, because the subtraction there would wrap for texels left of or
                    // above the rectangle.
                    if (!inside) {
                        ASSERT_EQ(flags[t], 7u) << "outside " << tx << ", " << ty;
                        continue;
                    }
                    // The offset is taken off again, since the input words are packed from element
                    // 0 with the pitch of the rectangle.
                    const uint32_t k = (ty - OffY) * Width + (tx - OffX);
                    // fbReadAll treats each pixel as changed, including those whose two words are
                    // equal.
                    const bool isChanged = all || (newWords[k] != curWords[k]);
                    ASSERT_EQ(flags[t], isChanged ? 1u : 0u) << "pixel " << k;
                    changed += isChanged ? 1 : 0;
                    const uint32_t word = hostOrder(newWords[k], c.siz);
                    std::array<float, 4> colour = {-1, -1, -1, -1};
                    float depth = -1.0f;
                    // Depth goes to the depth texture and leaves the colour at its fill, and a
                    // colour format does the reverse. Both outputs are compared for each pixel, so
                    // a write to the wrong one is caught.
                    if (isChanged && c.fmt == 5) {
                        depth = depthWordToFloat(uint16_t(word));
                    }
                    else if (isChanged) {
                        colour = decodeColor(word, c.fmt, c.siz);
                    }
                    // The tolerance allows for rounding in the shader's division, yet it is
                    // smaller than one 18-bit depth step of about 3.8e-6, so a depth that is off
                    // by one still fails.
                    ASSERT_NEAR(depths[t], depth, 1e-6f) << "pixel " << k << " word " << word;
                    for (int i = 0; i < 4; i++) {
                        ASSERT_NEAR(colours[t * 4 + i], colour[i], 1e-6f) << "pixel " << k << " channel " << i;
                    }
                }
            }
            // fbReadAll does not count: the cleared counter stays 0.
            EXPECT_EQ(count, all ? 0u : changed);
            if (c.fmt == 5) {
                // These are the two words planted above, at pixels 1 and 2 of the first row. They
                // are compared exactly, so the ends of the depth range must come out without
                // rounding error.
                EXPECT_EQ(depths[OffY * TexWidth + OffX + 1], 1.0f);
                EXPECT_EQ(depths[OffY * TexWidth + OffX + 2], 0.0f);
            }
        }
    }
}

} // namespace
} // namespace DLR::test
