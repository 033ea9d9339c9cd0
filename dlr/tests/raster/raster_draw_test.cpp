// Triangles and rectangles drawn through the uber pipelines and through each description's
// specialised pipeline on lavapipe: the images equal a CPU model of the RDP equations within
// 1 per channel, and the two kinds of pipeline give identical images.
#include "raster_harness.h"

#include "dlr/shaders/raster_shader_cache.h"
#include "dlr/shaders/shader_descriptor_sets.h"

namespace raster_test {
namespace {

using DLR::RenderFlag::SmoothShading;
using DLR::RenderFlag::UsesTexel0;

// Other mode H: the cycle type, no RGB dither, point sampling.
constexpr uint32_t NoDither = (3u << 6) | (3u << 4);  // no RGB dither, no alpha dither
constexpr uint32_t OneCycle = (0u << 20) | NoDither, TwoCycle = (1u << 20) | NoDither, CopyMode = (2u << 20) | NoDither;
constexpr uint32_t ForceBlend = 1u << 14, CvgWrap = 1u << 8, AlphaCompareThreshold = 1u;

// Combiner inputs by name (public G_CCMUX / G_ACMUX values).
constexpr CombinerCycle Prim = {15, 15, 31, 3, 7, 7, 7, 3};
constexpr CombinerCycle Shade = {15, 15, 31, 4, 7, 7, 7, 4};
constexpr CombinerCycle Texel0TimesShade = {1, 15, 4, 7, 1, 7, 4, 7};
constexpr CombinerCycle PrimEnvByShadeAlpha = {3, 5, 11, 5, 3, 5, 4, 5};
constexpr CombinerCycle Texel0LessEnvByPrimPlusShade = {1, 5, 3, 4, 1, 7, 3, 7};
constexpr CombinerCycle CombinedByEnvAlphaPlusPrim = {0, 15, 12, 3, 0, 7, 5, 7};
constexpr CombinerCycle ShadeWithPrimAlpha = {15, 15, 31, 4, 7, 7, 7, 3};
constexpr CombinerCycle Combined = {15, 15, 31, 0, 7, 7, 7, 0};

constexpr CombinerCycle Texel0 = {15, 15, 31, 1, 7, 7, 7, 1};
constexpr CombinerCycle LodFraction = {6, 15, 13, 7, 6, 7, 0, 7};

// Blender inputs.
constexpr uint32_t In = 0, Mem = 1, Fog = 3, InAlpha = 0, ShadeAlpha = 2, OneMinusA = 0;
constexpr BlenderCycle OverMemory = {In, InAlpha, Mem, OneMinusA};
constexpr BlenderCycle FogByShadeAlpha = {Fog, ShadeAlpha, In, OneMinusA};

DLR::RDPParams params() {
    DLR::RDPParams p;
    p.primColor = {0.8f, 0.5f, 0.2f, 0.6f};
    p.envColor = {0.1f, 0.3f, 0.7f, 0.4f};
    p.fogColor = {0.9f, 0.9f, 0.8f, 1.0f};
    p.blendColor = {0.5f, 0.5f, 0.5f, 0.3f};
    return p;
}

const Color C0 = {0.9f, 0.2f, 0.1f, 0.25f}, C1 = {0.1f, 0.8f, 0.3f, 0.75f}, C2 = {0.3f, 0.2f, 0.9f, 0.5f},
            C3 = {0.6f, 0.6f, 0.1f, 1.0f};

std::vector<Vertex> triangle() { return {{2.3f, 3.1f, 0, 0, C0}, {29.7f, 8.2f, 0, 0, C1}, {12.4f, 30.6f, 0, 0, C2}}; }

// A pixel-aligned rectangle of two triangles, texel coordinates 0 to 8 across it.
std::vector<Vertex> rectangle() {
    const Vertex tl = {4, 6, 0, 0, C0}, tr = {20, 6, 8, 0, C1}, bl = {4, 26, 0, 10, C2}, br = {20, 26, 8, 10, C3};
    return {tl, tr, bl, tr, br, bl};
}

// A rectangle with `texelsPerPixel` texels per pixel across and 0.5 down.
std::vector<Vertex> rectangleScaled(float texelsPerPixel) {
    const float u1 = 16 * texelsPerPixel;
    const Vertex tl = {4, 6, 0, 0, C0}, tr = {20, 6, u1, 0, C1}, bl = {4, 26, 0, 10, C2}, br = {20, 26, u1, 10, C3};
    return {tl, tr, bl, tr, br, bl};
}

DrawCase make(const char *what, CombinerCycle c0, CombinerCycle c1, uint32_t omL, uint32_t omH, uint32_t flags,
              std::vector<Vertex> vertices, bool textured = false) {
    DrawCase c;
    c.what = what;
    encodeCombiner(c0, c1, c.description.ccL, c.description.ccH);
    c.description.omL = omL;
    c.description.omH = omH;
    c.description.flags = flags | (textured ? UsesTexel0 : 0);
    c.params = params();
    c.vertices = std::move(vertices);
    c.textured = textured;
    return c;
}

// A TMEM image with the 4 x 4 texels of a tile laid out as public RDP documentation says
// (see tmemRowAddress); `texel` gives the bytes of texel (s, t) in memory order.
template <typename TexelBytes>
std::vector<uint8_t> tmemImage(DrawCase &c, TexelBytes texel) {
    std::vector<uint8_t> tmem(4096, 0);
    for (uint32_t t = 0; t < 4; t++) {
        for (uint32_t s = 0; s < 4; s++) {
            const std::vector<uint8_t> bytes = texel(s, t);
            if (c.fmt == 0 && c.siz == 3) {  // RGBA32: red and green low, blue and alpha high
                const uint32_t a = tmemRowAddress(c, t, s * 2, 0x7FF);
                tmem[a] = bytes[0], tmem[a + 1] = bytes[1], tmem[a | 0x800] = bytes[2], tmem[(a + 1) | 0x800] = bytes[3];
            }
            else if (c.siz == 0) {  // two texels per byte, the first in the high nibble
                const uint32_t a = tmemRowAddress(c, t, s >> 1, 0xFFF);
                tmem[a] = uint8_t((s & 1) ? ((tmem[a] & 0xF0) | bytes[0]) : ((tmem[a] & 0x0F) | (bytes[0] << 4)));
            }
            else {
                const uint32_t size = (c.fmt == 1) ? 2 : (1u << c.siz) >> 1;
                for (uint32_t i = 0; i < bytes.size(); i++) {
                    tmem[tmemRowAddress(c, t, s * size + i, 0xFFF)] = bytes[i];
                }
            }
        }
    }
    return tmem;
}

// Palette entry i (16 bits) at 0x800 + 8 i.
void setPaletteEntry(std::vector<uint8_t> &tmem, uint32_t i, uint16_t value) {
    tmem[0x800 + i * 8] = uint8_t(value >> 8);
    tmem[0x800 + i * 8 + 1] = uint8_t(value);
}

// Tiles sampled from raw TMEM in each texel format, drawn with TEXEL0 as the colour.
std::vector<DrawCase> rawTMEMCases() {
    const uint32_t opaque = encodeBlender(OverMemory, OverMemory);
    auto raw = [&](const char *what, int32_t fmt, int32_t siz, int32_t address, uint32_t tlut) {
        DrawCase c = make(what, Texel0, Texel0, opaque, OneCycle | tlut | (6u << 9), 0, rectangle(), true);
        c.rawTMEM = true;
        c.fmt = fmt;
        c.siz = siz;
        c.stride = 8;  // one 64-bit word per row
        c.address = address;
        return c;
    };
    std::vector<DrawCase> cases;
    cases.push_back(raw("raw TMEM RGBA16", 0, 2, 0x100, 0));
    cases.back().tmem = tmemImage(cases.back(), [](uint32_t s, uint32_t t) {
        const uint16_t v = uint16_t(((4 + 7 * s) << 11) | ((30 - 6 * t) << 6) | ((3 + 5 * (s ^ t)) << 1) | ((s + t) & 1));
        return std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)};
    });
    // The same texels filtered bilinearly (other mode H bits 12 and 13: G_TF_BILERP).
    cases.push_back(cases.back());
    cases.back().what = "raw TMEM RGBA16, bilinear";
    cases.back().description.omH |= 2u << 12;
    cases.push_back(raw("raw TMEM RGBA32 over both halves", 0, 3, 0x40, 0));
    cases.back().tmem = tmemImage(cases.back(), [](uint32_t s, uint32_t t) {
        return std::vector<uint8_t>{uint8_t(20 + 60 * s), uint8_t(240 - 50 * t), uint8_t(17 * (s + 4 * t)), uint8_t(90 + 40 * t)};
    });
    cases.push_back(raw("raw TMEM I8", 4, 1, 0x208, 0));
    cases.back().tmem = tmemImage(cases.back(), [](uint32_t s, uint32_t t) {
        return std::vector<uint8_t>{uint8_t(13 + 61 * s + 7 * t)};
    });
    cases.push_back(raw("raw TMEM CI8 through an RGBA16 palette", 2, 1, 0x80, 0x8000));
    cases.back().tmem = tmemImage(cases.back(), [](uint32_t s, uint32_t t) {
        return std::vector<uint8_t>{uint8_t(200 + s + 4 * t)};
    });
    for (uint32_t i = 0; i < 16; i++) {
        setPaletteEntry(cases.back().tmem, 200 + i, uint16_t(((2 * i) << 11) | ((31 - i) << 6) | ((i * 7 % 32) << 1) | (i & 1)));
    }
    cases.push_back(raw("raw TMEM CI4 through an IA16 palette, palette 3", 2, 0, 0x10, 0xC000));
    cases.back().palette = 3;
    cases.back().tmem = tmemImage(cases.back(), [](uint32_t s, uint32_t t) {
        return std::vector<uint8_t>{uint8_t((5 * s + 3 * t) & 15)};
    });
    for (uint32_t i = 0; i < 16; i++) {
        setPaletteEntry(cases.back().tmem, 48 + i, uint16_t(((15 * i + 10) << 8) | (255 - 16 * i)));
    }
    // YUV16 converted to RGB with the documented default K0 to K5.
    cases.push_back(raw("raw TMEM YUV16 through the conversion", 1, 2, 0x300, 0));
    cases.back().description.omH &= ~(7u << 9);  // texture convert: convert
    const int32_t k[6] = {175, -43, -89, 222, 114, 42};
    std::copy(k, k + 6, cases.back().convertK);
    cases.back().tmem = tmemImage(cases.back(), [](uint32_t s, uint32_t t) {
        // Each texel pair is U Y0 V Y1, written with its first texel.
        const uint8_t u = uint8_t(60 + 50 * t), v = uint8_t(200 - 40 * t);
        auto y = [t](uint32_t x) { return uint8_t(40 + 50 * x + 10 * t); };
        return (s & 1) ? std::vector<uint8_t>{} : std::vector<uint8_t>{u, y(s), v, y(s + 1)};
    });
    return cases;
}

std::vector<DrawCase> drawCases() {
    const uint32_t opaque = encodeBlender(OverMemory, OverMemory);
    std::vector<DrawCase> cases = {
        make("primitive colour", Prim, Prim, opaque, OneCycle, 0, triangle()),
        make("smooth shade", Shade, Shade, opaque, OneCycle, SmoothShading, triangle()),
        make("flat shade from the first vertex", Shade, Shade, opaque, OneCycle, 0, triangle()),
        make("lerp of primitive and environment by shade alpha", PrimEnvByShadeAlpha, PrimEnvByShadeAlpha, opaque,
             OneCycle, SmoothShading, triangle()),
        make("texel 0 times shade", Texel0TimesShade, Texel0TimesShade, opaque, OneCycle, SmoothShading, rectangle(),
             true),
        make("two cycles through COMBINED", Texel0LessEnvByPrimPlusShade, CombinedByEnvAlphaPlusPrim,
             encodeBlender(OverMemory, {In, InAlpha, In, OneMinusA}), TwoCycle, SmoothShading, rectangle(), true),
        make("bilinear texel 0", Texel0, Texel0, opaque, OneCycle | (2u << 12), 0, rectangle(), true),
        make("translucency over memory", Shade, Shade, ForceBlend | encodeBlender(OverMemory, OverMemory), OneCycle,
             SmoothShading, triangle()),
        make("fog then translucency", ShadeWithPrimAlpha, Combined,
             ForceBlend | encodeBlender(FogByShadeAlpha, OverMemory), TwoCycle, SmoothShading, triangle()),
        make("coverage add", Prim, Prim, CvgWrap | opaque, OneCycle, 0, rectangle()),
        make("copy of texel 0 with alpha compare", Prim, Prim, AlphaCompareThreshold, CopyMode, 0, rectangle(), true),
    };
    cases.back().description.flags &= ~UsesTexel0;  // copy mode reads texel 0 whatever the flags say
    // The last slot of the set the device allows (62 on lavapipe), not only the first few.
    cases.push_back(make("texel 0 from the set's last slot", Texel0TimesShade, Texel0TimesShade, opaque, OneCycle,
                         SmoothShading, rectangle(), true));
    cases.back().textureIndex = 0xFFFFFFFF;
    // The LOD fraction: 1.25 texels per pixel gives 0.25; a magnified texture 0.
    cases.push_back(make("LOD fraction of 1.25 texels per pixel", LodFraction, LodFraction, opaque, OneCycle, 0,
                         rectangleScaled(1.25f), true));
    cases.push_back(make("LOD fraction of a magnified texture", LodFraction, LodFraction, opaque, OneCycle, 0,
                         rectangleScaled(0.5f), true));
    // RGB and alpha dither by pattern, over memory so that the dithered alpha blends.
    const uint32_t translucent = ForceBlend | encodeBlender(OverMemory, OverMemory);
    cases.push_back(make("magic-square colour dither with alpha pattern dither", Shade, Shade, translucent,
                         (0u << 20) | (0u << 6) | (0u << 4), SmoothShading, triangle()));
    cases.push_back(make("Bayer colour dither with inverse alpha dither", Shade, Shade, translucent,
                         (0u << 20) | (1u << 6) | (1u << 4), SmoothShading, triangle()));
    for (DrawCase &c : rawTMEMCases()) {
        cases.push_back(std::move(c));
    }
    // Coverage add accumulates into the background's alpha: below 1 together.
    cases[9].params.primColor.w = 0.25f;
    return cases;
}

class RasterDraw : public RasterDeviceTest {
protected:
    static void TearDownTestSuite() {
        uberRecord().reset();
        uberRecord4().reset();
    }
    static std::unique_ptr<DLR::RasterShaderUber> &uberRecord() {
        static std::unique_ptr<DLR::RasterShaderUber> value;
        return value;
    }
    static std::unique_ptr<DLR::RasterShaderUber> &uberRecord4() {
        static std::unique_ptr<DLR::RasterShaderUber> value;
        return value;
    }
    static DLR::RasterSpirvSlots &slots() {
        static DLR::RasterSpirvSlots value;
        return value;
    }
    static DLR::RasterSpirvWords &slotWords() {
        static DLR::RasterSpirvWords value;
        return value;
    }

    DLR::RasterShaderUber &uber(const DLR::Multisampling &multisampling) {
        std::unique_ptr<DLR::RasterShaderUber> &record = (multisampling.sampleCount > 1) ? uberRecord4() : uberRecord();
        if (record == nullptr) {
            record = std::make_unique<DLR::RasterShaderUber>(device(), RenderShaderFormat::SPIRV, multisampling, nullptr, 3);
            record->waitForPipelineCreation();
            EXPECT_TRUE(DLR::parseRasterSpirvModules(slots(), slotWords(), record->textureCount));
        }
        return *record;
    }

    static const RenderPipeline *uberPipeline(const DLR::RasterShaderUber &u, const DLR::ShaderDescription &d) {
        return u.getPipeline(DLR::rasterDepthTest(d.omL, d.omH), DLR::rasterDepthWrite(d.omL, d.omH),
                             DLR::rasterCoverageAdd(d.omL));
    }
};

TEST_F(RasterDraw, UberAndSpecialisedPipelinesDrawTheModelsImage) {
    DLR::RasterShaderUber &u = uber(DLR::Multisampling());
    for (uint32_t i = 0; i < DLR::RasterShaderUber::PipelineCount; i++) {
        ASSERT_NE(u.pipelines[i], nullptr) << "uber pipeline " << i;
    }
    ASSERT_NE(u.postBlendNoiseAddPipeline, nullptr);
    ASSERT_NE(u.postBlendNoiseSubtractPipeline, nullptr);
    ASSERT_NE(u.postBlendNoiseNegativePipeline, nullptr);
    // The texture sets take the shader library's device-limited count.
    EXPECT_EQ(u.textureCount, DLR::framebufferRendererTextureCount(device()->getCapabilities()));

    for (const DrawCase &c : drawCases()) {
        SCOPED_TRACE(c.what);
        const Image viaUber = draw(c, uberPipeline(u, c.description), u);
        EXPECT_GT(compareWithModel(c, viaUber), 40);

        const DLR::RasterShader specialised(c.description, device(), u.pipelineLayout.get(), RenderShaderFormat::SPIRV,
                                            DLR::Multisampling(), nullptr, slots());
        ASSERT_NE(specialised.pipeline, nullptr);
        const Image viaSpecialised = draw(c, specialised.pipeline.get(), u);
        EXPECT_TRUE(viaSpecialised.pixels == viaUber.pixels) << "the specialised pipeline draws another image";
    }
}

// Lavapipe programs no sample locations: a 4-sample record made by hand builds the
// multisampled uber pipelines and the specialised pipelines of pixel slots 3 and 9, and they
// draw into a 4-sample target. (The harness resolves in a command list of its own: lavapipe's
// queue thread crashes on a resolve recorded after such a draw in the same list once the
// texture arrays hold more than 16 textures.)
TEST_F(RasterDraw, MultisampledPipelinesDrawTheModelsImage) {
    DLR::Multisampling multisampling;
    multisampling.sampleCount = 4;
    DLR::RasterShaderUber &u = uber(multisampling);
    for (uint32_t i = 0; i < DLR::RasterShaderUber::PipelineCount; i++) {
        ASSERT_NE(u.pipelines[i], nullptr) << "uber pipeline " << i;
        EXPECT_TRUE(u.pipelines[i]->isValid()) << "uber pipeline " << i;
    }
    EXPECT_TRUE(u.postBlendNoiseAddPipeline->isValid());
    const uint32_t opaque = encodeBlender(OverMemory, OverMemory);
    const DrawCase cases[] = {
        make("smooth shading: pixel slot 3", Shade, Shade, opaque, OneCycle, SmoothShading, rectangle()),
        make("flat shading: pixel slot 9", Prim, Prim, ForceBlend | encodeBlender(OverMemory, OverMemory), OneCycle, 0,
             rectangle()),
    };
    for (const DrawCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DLR::rasterShaderSlots(c.description.flags, 4).pixel,
                  ((c.description.flags & SmoothShading) != 0) ? 3u : 9u);
        const DLR::RasterShader specialised(c.description, device(), u.pipelineLayout.get(), RenderShaderFormat::SPIRV,
                                            multisampling, nullptr, slots());
        ASSERT_NE(specialised.pipeline, nullptr);
        EXPECT_TRUE(specialised.pipeline->isValid());
        // Resolved, pixels wholly inside or outside the rectangle equal the model's.
        const Image viaUber = draw(c, uberPipeline(u, c.description), u, 4);
        EXPECT_GT(compareWithModel(c, viaUber), 40);
        const Image viaSpecialised = draw(c, specialised.pipeline.get(), u, 4);
        EXPECT_TRUE(viaSpecialised.pixels == viaUber.pixels) << "the specialised pipeline draws another image";
    }
}

// With one creation thread the pipelines are made in index order; with three, pipeline 0 is
// still the first.
TEST_F(RasterDraw, UberPipelineZeroIsAlwaysMadeFirst) {
    EXPECT_EQ(uber(DLR::Multisampling()).creationRank[0], 0u);
    for (uint32_t threads : {1u}) {
        SCOPED_TRACE(threads);
        DLR::RasterShaderUber u(device(), RenderShaderFormat::SPIRV, DLR::Multisampling(), nullptr, threads);
        EXPECT_EQ(u.creationThreadCount(), threads);
        u.waitForPipelineCreation();
        u.waitForPipelineCreation();  // returns at once
        EXPECT_TRUE(u.creationFinished());
        EXPECT_EQ(u.creationRank[0], 0u);
        for (uint32_t i = 0; i < DLR::RasterShaderUber::PipelineCount; i++) {
            ASSERT_NE(u.getPipeline(i & 1, i & 2, i & 4), nullptr);
            if (threads == 1) {
                EXPECT_EQ(u.creationRank[i], i);
            }
        }
        EXPECT_EQ(u.getPipeline(true, true, true), u.pipelines[7].get());
    }
}

} // namespace
} // namespace raster_test
