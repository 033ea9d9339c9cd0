// The raster pipeline rules without a device: multisampling records, the pipeline description
// of a set of switches, the switches and slots of descriptions, the uber job lists and the
// texture-set size of the raster layout.
#include <gtest/gtest.h>

#include "dlr/shaders/raster_pipeline.h"
#include "dlr/shaders/raster_shader.h"
#include "dlr/shaders/raster_shader_uber.h"

namespace DLR {
namespace {

using rhi::RenderBlend;
using rhi::RenderComparisonFunction;
using rhi::RenderCullMode;
using rhi::RenderFormat;

// The constructor takes the asked sample count and whether custom sample locations are supported.
// Without support the count falls to 1, so asking for 8 gives 1, and a count of 1 leaves the
// locations disabled even with support. Expected coordinates lie in 0 to 7, and within one count
// no two samples share an x or a y.
TEST(Multisampling, PositionsFollowTheSampleCountOnlyWithCustomLocations) {
    struct Case {
        uint32_t asked;
        bool supported;
        uint32_t count;
        bool enabled;
        std::vector<Multisampling::Location> locations;
    };
    const Case cases[] = {
        {8, false, 1, false, {}},
        {1, true, 1, false, {}},
        {2, true, 2, true, {{2, 2}, {6, 6}}},
        {4, true, 4, true, {{3, 1}, {7, 3}, {1, 5}, {5, 7}}},
        {8, true, 8, true, {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked << " samples, supported " << c.supported);
        const Multisampling m(c.asked, c.supported);
        EXPECT_EQ(m.sampleCount, c.count);
        EXPECT_EQ(m.sampleLocationsEnabled, c.enabled);
        // All 16 entries are compared, not just the used ones, so the tail must stay equal to a
        // default Location. With 4 samples, entries 4 to 15 are checked this way.
        for (size_t i = 0; i < 16; i++) {
            const Multisampling::Location expected = (i < c.locations.size()) ? c.locations[i] : Multisampling::Location{};
            EXPECT_EQ(m.sampleLocations[i], expected) << "location " << i;
        }
        const rhi::RenderMultisampling r = toRenderMultisampling(m);
        EXPECT_EQ(r.sampleCount, c.count);
        EXPECT_EQ(r.sampleLocationsEnabled, c.enabled);
        // The converted struct is probed at its last used entry: with 4 samples that is entry 3,
        // {5, 7}. The guard matters because size() - 1 on an empty list would wrap around to a
        // huge index.
        if (!c.locations.empty()) {
            EXPECT_EQ(r.sampleLocations[c.locations.size() - 1].x, c.locations.back().x);
            EXPECT_EQ(r.sampleLocations[c.locations.size() - 1].y, c.locations.back().y);
        }
    }
}

TEST(RasterPipeline, DescriptionFollowsTheSwitches) {
    // Nothing is switched on here. The block below pins this baseline, and the table after it
    // turns on one switch at a time, so a failure points at a single switch.
    RasterPipelineOptions base;
    {
        const rhi::RenderGraphicsPipelineDesc d = rasterPipelineDesc(base);
        EXPECT_EQ(d.primitiveTopology, rhi::RenderPrimitiveTopology::TRIANGLE_LIST);
        EXPECT_EQ(d.frontFace, rhi::RenderFrontFace::CLOCKWISE);
        EXPECT_EQ(d.cullMode, RenderCullMode::NONE);
        EXPECT_FALSE(d.depthEnabled);
        EXPECT_TRUE(d.depthClipEnabled);
        EXPECT_EQ(d.renderTargetFormat[0], RenderFormat::R8G8B8A8_UNORM);
        // The depth format is set even while depth is disabled, as the pipeline's formats are
        // fixed apart from whether it tests or writes depth.
        EXPECT_EQ(d.depthTargetFormat, RenderFormat::D32_FLOAT);
        EXPECT_EQ(d.renderTargetBlend[0].blendEnabled, 0u);
        EXPECT_EQ(d.renderTargetBlend[0].renderTargetWriteMask, rhi::RenderColorWriteEnable::ALL);
        EXPECT_EQ(d.inputSlotsCount, 3u);
        EXPECT_EQ(d.inputElementsCount, 3u);
        EXPECT_EQ(d.specConstantsCount, 0u);
    }

    // Plain function pointers are enough because the lambdas in the table capture nothing. A
    // lambda with a capture would not convert and would need std::function.
    struct Case {
        const char *what;
        void (*set)(RasterPipelineOptions &);
        void (*check)(const rhi::RenderGraphicsPipelineDesc &);
    };
    const Case cases[] = {
        {"depth test", [](RasterPipelineOptions &o) { o.depthTest = true; },
         [](const rhi::RenderGraphicsPipelineDesc &d) {
             // Testing alone must not write: the two switches are independent, and a test without
             // an update leaves the stored depth as it was.
             EXPECT_TRUE(d.depthEnabled);
             EXPECT_EQ(d.depthFunction, RenderComparisonFunction::LESS);
             EXPECT_FALSE(d.depthWriteEnabled);
         }},
        {"depth write alone", [](RasterPipelineOptions &o) { o.depthWrite = true; },
         [](const rhi::RenderGraphicsPipelineDesc &d) {
             // Depth writes take place only while the depth stage is enabled, so a write without a
             // test enables it and uses ALWAYS, which lets each fragment through to the write.
             EXPECT_TRUE(d.depthEnabled);
             EXPECT_EQ(d.depthFunction, RenderComparisonFunction::ALWAYS);
             EXPECT_TRUE(d.depthWriteEnabled);
         }},
        {"depth clamp", [](RasterPipelineOptions &o) { o.depthClamp = true; },
         [](const rhi::RenderGraphicsPipelineDesc &d) { EXPECT_FALSE(d.depthClipEnabled); }},
        {"cull front", [](RasterPipelineOptions &o) { o.cullFront = true; },
         [](const rhi::RenderGraphicsPipelineDesc &d) { EXPECT_EQ(d.cullMode, RenderCullMode::FRONT); }},
        {"high precision", [](RasterPipelineOptions &o) { o.highPrecisionColor = true; },
         [](const rhi::RenderGraphicsPipelineDesc &d) {
             EXPECT_EQ(d.renderTargetFormat[0], RenderFormat::R16G16B16A16_UNORM);
         }},
        {"dual source", [](RasterPipelineOptions &o) { o.dualSourceBlend = true; },
         [](const rhi::RenderGraphicsPipelineDesc &d) {
             // Colour is weighted by the alpha of the shader's second output, while the target's
             // alpha is replaced. With an additive blend, a second alpha of 0.25, source 0.8 and
             // target 0.4 give 0.8 * 0.25 + 0.4 * 0.75 = 0.5.
             const rhi::RenderBlendDesc &b = d.renderTargetBlend[0];
             EXPECT_EQ(b.blendEnabled, 1u);
             EXPECT_EQ(b.srcBlend, RenderBlend::SRC1_ALPHA);
             EXPECT_EQ(b.dstBlend, RenderBlend::INV_SRC1_ALPHA);
             EXPECT_EQ(b.srcBlendAlpha, RenderBlend::ONE);
             EXPECT_EQ(b.dstBlendAlpha, RenderBlend::ZERO);
         }},
        {"coverage add", [](RasterPipelineOptions &o) { o.coverageAdd = true; },
         [](const rhi::RenderGraphicsPipelineDesc &d) {
             // The reverse split: colour is overwritten and alpha accumulates. With an additive
             // blend, 0.25 already in the target and 0.5 from the shader give 0.75.
             const rhi::RenderBlendDesc &b = d.renderTargetBlend[0];
             EXPECT_EQ(b.blendEnabled, 1u);
             EXPECT_EQ(b.srcBlend, RenderBlend::ONE);
             EXPECT_EQ(b.dstBlend, RenderBlend::ZERO);
             EXPECT_EQ(b.srcBlendAlpha, RenderBlend::ONE);
             EXPECT_EQ(b.dstBlendAlpha, RenderBlend::ONE);
         }},
        {"multisampling", [](RasterPipelineOptions &o) { o.multisampling = Multisampling(4, true); },
         [](const rhi::RenderGraphicsPipelineDesc &d) {
             // Entry 1 of the four-sample positions is {7, 3}, so an x of 7 shows that the
             // positions reached the description along with the count.
             EXPECT_EQ(d.multisampling.sampleCount, 4u);
             EXPECT_TRUE(d.multisampling.sampleLocationsEnabled);
             EXPECT_EQ(d.multisampling.sampleLocations[1].x, 7);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh options object per case keeps a switch set by one row from leaking into the
        // next.
        RasterPipelineOptions options;
        c.set(options);
        c.check(rasterPipelineDesc(options));
    }
}

TEST(RasterPipeline, VertexInputIsThreeSlotsOfOneAttribute) {
    // Strides are the byte sizes of the formats below: four floats take 16 bytes and two floats
    // take 8. A format changed without its stride would make the vertex fetch step wrongly.
    EXPECT_EQ(rasterInputSlots[0].stride, 16u);
    EXPECT_EQ(rasterInputSlots[1].stride, 8u);
    EXPECT_EQ(rasterInputSlots[2].stride, 16u);
    const char *names[] = {"POSITION", "TEXCOORD", "COLOR"};
    const RenderFormat formats[] = {RenderFormat::R32G32B32A32_FLOAT, RenderFormat::R32G32_FLOAT,
                                    RenderFormat::R32G32B32A32_FLOAT};
    // Element, location and slot share one number. With one attribute per slot, each attribute
    // starts its own buffer, hence the byte offset of 0.
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_STREQ(rasterInputElements[i].semanticName, names[i]);
        EXPECT_EQ(rasterInputElements[i].location, i);
        EXPECT_EQ(rasterInputElements[i].slotIndex, i);
        EXPECT_EQ(rasterInputElements[i].format, formats[i]);
        EXPECT_EQ(rasterInputElements[i].alignedByteOffset, 0u);
        EXPECT_EQ(rasterInputSlots[i].index, i);
        EXPECT_EQ(rasterInputSlots[i].classification, rhi::RenderInputSlotClassification::PER_VERTEX_DATA);
    }
}

// Other-mode words from their public fields.
constexpr uint32_t CycleShift = 20;
// The cycle type is a two-bit field at bits 20 and 21 of the high word, so the values exclude one
// another: TwoCycle is 0x00100000 and FillMode is 0x00300000, which has the bits of both TwoCycle
// and CopyMode. Compare the whole field rather than testing single bits.
constexpr uint32_t OneCycle = 0u << CycleShift, TwoCycle = 1u << CycleShift, CopyMode = 2u << CycleShift,
                   FillMode = 3u << CycleShift;
// Flags of the low word. ZModeDec is not a single flag but the value 3 of a two-bit field, so it
// fills bits 10 and 11.
constexpr uint32_t ZCmp = 1u << 4, ZUpd = 1u << 5, CvgWrap = 1u << 8, ZModeDec = 3u << 10, ForceBlend = 1u << 14;
constexpr uint32_t In = 0, Mem = 1, Fog = 3;                // P and M
constexpr uint32_t InAlpha = 0, ShadeAlpha = 2, Zero = 3;  // A
constexpr uint32_t OneMinusA = 0, One = 2;                  // B (3 is zero)

// Packs eight two-bit selectors into the top half of the low word, with the second cycle's fields
// two bits below the first's. For example, In, InAlpha, Mem, OneMinusA and four zeros give 1 <<
// 22, or 0x00400000. Arguments must stay in 0 to 3, since nothing masks them and a 4 would spill
// into the neighbouring field.
constexpr uint32_t blender(uint32_t p1, uint32_t a1, uint32_t m1, uint32_t b1, uint32_t p2, uint32_t a2, uint32_t m2,
                           uint32_t b2) {
    return (p1 << 30) | (a1 << 26) | (m1 << 22) | (b1 << 18) | (p2 << 28) | (a2 << 24) | (m2 << 20) | (b2 << 16);
}

TEST(RasterShader, BlenderReadsTheFramebufferByTheRule) {
    struct Case {
        const char *what;
        uint32_t omL;
        uint32_t omH;
        bool reads;
    };
    // Rows pair a blender word with a cycle type. Without force blend, P being memory decides for
    // the last cycle, whatever its A selects, and M is ignored. With force blend, memory counts
    // only where its factor is not zero: P needs a nonzero A, M a nonzero B. In two-cycle mode a
    // read in either cycle is enough, and fill mode never reads.
    const Case cases[] = {
        {"fill never", ForceBlend | blender(Mem, InAlpha, Mem, One, Mem, InAlpha, Mem, One), FillMode, false},
        {"one cycle, no force blend, P1 MEM with A1 ZERO", blender(Mem, Zero, In, Zero, In, Zero, In, Zero), OneCycle,
         true},
        {"one cycle, no force blend, M1 MEM only", blender(In, InAlpha, Mem, OneMinusA, In, 0, In, 0), OneCycle, false},
        {"one cycle, force blend, translucency", ForceBlend | blender(In, InAlpha, Mem, OneMinusA, 0, 0, 0, 0), OneCycle,
         true},
        {"one cycle, force blend, P1 MEM but A1 ZERO", ForceBlend | blender(Mem, Zero, In, One, 0, 0, 0, 0), OneCycle,
         false},
        {"one cycle, force blend, M1 MEM but B1 ZERO", ForceBlend | blender(In, InAlpha, Mem, 3, 0, 0, 0, 0), OneCycle,
         false},
        {"two cycles, force blend, second cycle over memory",
         ForceBlend | blender(In, ShadeAlpha, Fog, OneMinusA, In, InAlpha, Mem, OneMinusA), TwoCycle, true},
        {"two cycles, no force blend, P2 MEM", blender(In, 0, In, 0, Mem, Zero, In, Zero), TwoCycle, true},
        {"two cycles, no force blend, M2 MEM only goes to the first cycle",
         blender(In, ShadeAlpha, Fog, OneMinusA, In, InAlpha, Mem, OneMinusA), TwoCycle, false},
        {"two cycles, force blend, P2 MEM with A2 ZERO and M2 MEM with B2 ZERO: first cycle reads",
         ForceBlend | blender(In, InAlpha, Mem, OneMinusA, Mem, Zero, Mem, 3), TwoCycle, true},
        {"the same with a first cycle that does not read",
         ForceBlend | blender(In, ShadeAlpha, Fog, OneMinusA, Mem, Zero, Mem, 3), TwoCycle, false},
    };
    for (const Case &c : cases) {
        // The low word goes first and the high word second, the same order as the two table
        // columns; both are uint32_t, so a swap would compile.
        EXPECT_EQ(blenderReadsFramebuffer(c.omL, c.omH), c.reads) << c.what;
    }
}

TEST(RasterShader, SwitchesOfDescriptions) {
    // In one-cycle mode this word reads the framebuffer, which is what should turn on dual-source
    // blending. The copy-mode row reuses it to show that the cycle type overrides the blender.
    const uint32_t translucent = ForceBlend | blender(In, InAlpha, Mem, OneMinusA, 0, 0, 0, 0);
    const uint32_t allFlags = RenderFlag::Culling | RenderFlag::NoDepthClip | RenderFlag::HDR;
    struct Case {
        const char *what;
        ShaderDescription description;
        // Expected values in the rows follow this order, so moving a member here means reordering
        // the booleans in each row.
        bool dualSourceBlend, cullFront, depthClamp, depthTest, depthWrite, coverageAdd, highPrecisionColor;
    };
    // Descriptions list two combiner words, zero here, then the low and high other-mode words and
    // the flags. The decal row sets ZCmp but expects no depth test, because the decal mode takes
    // the comparison away from the fixed depth stage. The last row has no memory input in its
    // blender, so dual-source blending stays off.
    const Case cases[] = {
        {"copy mode keeps only clamp, coverage add and HDR",
         {0, 0, translucent | ZCmp | ZUpd | CvgWrap, CopyMode, allFlags},
         false, false, true, false, false, true, true},
        {"one cycle with depth and culling",
         {0, 0, translucent | ZCmp | ZUpd, OneCycle, RenderFlag::Culling},
         true, true, false, true, true, false, false},
        {"decal: compare without a depth test", {0, 0, ZCmp | ZModeDec, OneCycle, 0},
         false, false, false, false, false, false, false},
        {"depth write alone and coverage add", {0, 0, ZUpd | CvgWrap, TwoCycle, RenderFlag::NoDepthClip},
         false, false, true, false, true, true, false},
    };
    for (const Case &c : cases) {
        const RasterPipelineOptions o = rasterShaderSwitches(c.description);
        EXPECT_EQ(o.dualSourceBlend, c.dualSourceBlend) << c.what;
        EXPECT_EQ(o.cullFront, c.cullFront) << c.what;
        EXPECT_EQ(o.depthClamp, c.depthClamp) << c.what;
        EXPECT_EQ(o.depthTest, c.depthTest) << c.what;
        EXPECT_EQ(o.depthWrite, c.depthWrite) << c.what;
        EXPECT_EQ(o.coverageAdd, c.coverageAdd) << c.what;
        EXPECT_EQ(o.highPrecisionColor, c.highPrecisionColor) << c.what;
        // The uber pipeline of a draw is picked by the same rules.
        EXPECT_EQ(rasterDepthTest(c.description.omL, c.description.omH), c.depthTest) << c.what;
        EXPECT_EQ(rasterDepthWrite(c.description.omL, c.description.omH), c.depthWrite) << c.what;
    }
}

TEST(RasterShader, SlotsBySmoothShadingAndSampleCount) {
    struct Case {
        uint32_t flags;
        uint32_t samples;
        RasterShaderSlots slots;
    };
    // Smooth shading picks the first slot, 0 with it and 1 without. The second slot depends on
    // shading too, 2 or 8, and goes up by one for more than one sample: 4 and 8 samples both give
    // 3. The Rect flag changes nothing.
    const Case cases[] = {
        {RenderFlag::SmoothShading, 1, {0, 2}},
        {RenderFlag::SmoothShading, 4, {0, 3}},
        {0, 1, {1, 8}},
        {0, 2, {1, 9}},
        {RenderFlag::SmoothShading | RenderFlag::Rect, 8, {0, 3}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rasterShaderSlots(c.flags, c.samples), c.slots) << c.flags << ", " << c.samples;
    }
}

TEST(RasterShaderUber, JobListsSpreadThePipelinesOverTheThreads) {
    using Lists = std::vector<std::vector<uint32_t>>;
    // Pipelines are dealt out in turn: list t takes t, t + n, t + 2n and so on below 8. With 3
    // threads, list 2 gets 2 and 5 and ends there because 8 is out of range. Each pipeline appears
    // in exactly one list.
    EXPECT_EQ(RasterShaderUber::jobIndices(1), (Lists{{0, 1, 2, 3, 4, 5, 6, 7}}));
    EXPECT_EQ(RasterShaderUber::jobIndices(3), (Lists{{0, 3, 6}, {1, 4, 7}, {2, 5}}));
    EXPECT_EQ(RasterShaderUber::jobIndices(8), (Lists{{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}));
    // The number of lists is held between 1 and 8: 12 threads would leave four lists empty, and 0
    // threads still needs one list to hold the work.
    EXPECT_EQ(RasterShaderUber::jobIndices(12).size(), 8u);
    EXPECT_EQ(RasterShaderUber::jobIndices(0).size(), 1u);
}

TEST(RasterShaderUber, PipelineIndexOfTheDepthAndCoverageSwitches) {
    // The switches act as bits 0, 1 and 2 of the index, so all three on give 1 + 2 + 4 = 7, the
    // last of the eight pipelines in the job lists. Reordering the arguments would select another
    // pipeline without a compile error.
    EXPECT_EQ(RasterShaderUber::pipelineIndex(false, false, false), 0u);
    EXPECT_EQ(RasterShaderUber::pipelineIndex(true, false, false), 1u);
    EXPECT_EQ(RasterShaderUber::pipelineIndex(false, true, false), 2u);
    EXPECT_EQ(RasterShaderUber::pipelineIndex(false, false, true), 4u);
    EXPECT_EQ(RasterShaderUber::pipelineIndex(true, true, true), 7u);
}

} // namespace
} // namespace DLR
