// Frame submission: the raster shader key of each call, what reaches the shader cache, the
// material values and presets, validation messages, texture identification, render to RAM in
// batches, and the screen updates with their present entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "dlr/render/frame_factory.h"
#include "dlr/render/framebuffer_manager.h"
#include "dlr/render/present_queue.h"
#include "dlr/render/queue_resources.h"
#include "dlr/shaders/shader_description.h"
#include "dlr/shaders/shader_library.h"
#include "dlr/textures/tmem_hasher.h"
#include "support/gbi/interpreter_fixture.h"

namespace {

using namespace dlr_test;

// Takes the place of the raster shader cache in the state's setup. It builds nothing and hands out
// null shaders. It keeps the descriptions and counts the waits, so a test can read back what a
// submitted frame asked for.
class ShaderCacheRecorder : public DLR::RasterShaderCacheInterface {
public:
    void setup(rhi::RenderDevice *, rhi::RenderShaderFormat, DLR::ShaderLibrary *,
               const DLR::Multisampling &) override {}
    void clearQueue() override {}
    void clearCompiledShaders() override {}
    void waitForUberPipelineCreation() override { waits++; }
    void submit(const DLR::ShaderDescription &description) override { submitted.push_back(description); }
    // Stores how many descriptions had arrived at the moment of the wait, not just that a wait
    // took place. An entry of 3 therefore means the wait came after the third submission, and a
    // second wait in one frame would show as a second entry.
    void waitForBuilds() override { buildWaits.push_back(submitted.size()); }
    const DLR::RasterShader *getGPUShader(const DLR::ShaderDescription &) override { return nullptr; }
    DLR::RasterShaderUber *getUber() override { return nullptr; }
    uint32_t shaderCount() override { return 0; }

    std::vector<DLR::ShaderDescription> submitted;
    int waits = 0;
    std::vector<size_t> buildWaits;  // the descriptions submitted at each waitForBuilds
};

// A library whose HDR flag the test sets; it makes no pipelines.
class ShaderLibraryFlags : public DLR::ShaderLibrary {
public:
    ShaderLibraryFlags() : DLR::ShaderLibrary(false, false) {}
    // The state takes this flag when it is set up, so a test that turns hdr on runs state.setup
    // again afterwards.
    bool usesHDR() const override { return hdr; }
    bool usesHardwareResolve() const override { return false; }
    void setUsesHardwareResolve(bool) override {}
    void setup(rhi::RenderInterface *, rhi::RenderDevice *) override {}
    void setupMultisamplingPipelines(rhi::RenderInterface *, rhi::RenderDevice *, const DLR::Multisampling &) override {}
    const rhi::RenderPipeline *idlePipeline() const override { return nullptr; }
    const rhi::RenderPipelineLayout *idlePipelineLayout() const override { return nullptr; }
    bool hdr = false;
};

// A draw-call preset with a zero mask (it matches every call) naming `material`.
void matchEveryCall(DLR::State &state, const std::string &name, const std::string &material) {
    DLR::PresetDrawCall preset;
    preset.materialPresetName = material;
    // Assigning through the map index replaces a preset of the same name. A test that wants
    // several presets to match one call has to give them different names.
    state.drawCallPresets.presetMap[name] = preset;
}

// Other-mode words.
constexpr uint32_t TwoCycle = 1u << 20;
// Cycle type is a two-bit field at bit 20 of the high word: 0 is one-cycle, 1 two-cycle, 2 copy
// and 3 fill. The values exclude one another. ORing two-cycle with copy would give 3, which is
// fill.
constexpr uint32_t CopyMode = 2u << 20;
constexpr uint32_t FillMode = 3u << 20;
// From here on the constants belong to the low word. SecondMMemory has the same numeric value as
// TwoCycle, so swapping the two mode arguments of addCall compiles and quietly tests something
// else.
constexpr uint32_t ForceBlend = 1u << 14;
constexpr uint32_t FirstMMemory = 1u << 22;
constexpr uint32_t SecondMMemory = 1u << 20;
// The top blender field starts at bit 30, so the literal has to be unsigned: the value 2 shifted
// there reaches bit 31, which a signed int cannot hold.
constexpr uint32_t FirstPBlendColor = 2u << 30;

// The common ground of the tests below. Calls are added with addCall and edited through the
// reference it returns, then submit runs the full sync and gives back the filled workload for
// checking.
struct Submission : Interpreter {
    ShaderCacheRecorder shaderCache;
    ShaderLibraryFlags shaderLibrary;
    DLR::PresentQueue presentQueue{factory};

    Submission() {
        // Starts from a copy of the record the base fixture was set up with, so its other objects
        // stay in place and just three pointers change before setup runs again.
        DLR::StateSetup setup = state.setupRecord;
        setup.rasterShaderCache = &shaderCache;
        setup.shaderLibrary = &shaderLibrary;
        setup.presentQueue = &presentQueue;
        state.setup(setup);
        // Keeps these tests off the path that draws and writes back to RDRAM.
        // RenderToRAMSubmission turns it on again once its logging objects are in place.
        emulator.renderToRAM = false;
    }

    // A pair at the address with one projection of the type; the call is appended to it.
    DLR::DrawCall &addCall(DLR::ProjectionType type, uint32_t omL, uint32_t omH, uint32_t address = 0x200000) {
        DLR::Workload &w = workload();
        // Compares with the last pair alone. Consecutive calls at one address share a pair, while
        // the addresses A, B, A would open three pairs, as the last one is B when A comes round
        // again.
        if (w.fbPairCount == 0 || w.fbPairs[w.fbPairCount - 1].colorImage.address != address) {
            w.addFramebufferPair(address, 0, 2, 320, 0x300000);
        }
        DLR::FramebufferPair &p = w.fbPairs[w.fbPairCount - 1];
        // The same rule one level down: a call joins the last projection when the type matches,
        // otherwise it opens a new one. Two perspective calls in a row end up as drawCalls[0] and
        // drawCalls[1] of one projection.
        if (p.projectionCount == 0 || p.projections[p.projectionCount - 1].type != type) {
            p.addProjection(0, type);
        }
        DLR::DrawCall call;
        call.otherMode[0] = omL;
        call.otherMode[1] = omH;
        // Two triangles take six indices, which is where the later check that a second call starts
        // at index 6 comes from.
        call.triangleCount = 2;
        // A step of 1024 is one texel per pixel, so calls are unscaled unless a test changes this.
        // 2048 would be two texels per pixel and 4096 four.
        call.rectStep[0] = 1024;
        call.rectStep[1] = 1024;
        call.drawExtra = DLR::DrawExtra();
        p.addDrawCall(call);
        // Rectangle edges carry two fraction bits, so 320 pixels are stored as 1280 and 240 lines
        // as 960. It is set after the call is appended and so holds for the pair whatever
        // addDrawCall did to it. The 240 rows in the write-back logs follow from it.
        p.drawColorRect = DLR::FixedRect(0, 0, 320 << 2, 240 << 2);
        DLR::Projection &projection = p.projections[p.projectionCount - 1];
        // This refers to the copy stored in the projection, not to the local call, so edits reach
        // the frame. The tests finish with one reference before they add the next call, because
        // appending may move the stored calls.
        return projection.drawCalls[projection.drawCallCount - 1];
    }

    // Submits the frame and returns the workload it filled.
    DLR::Workload &submit() {
        // The reference is taken before fullSync, because fullSync advances the workload counter
        // and the checks need the frame that was just filled, not the next one.
        DLR::Workload &w = workload();
        state.fullSync();
        return w;
    }
};

// Reads one float at a byte offset of the packed record. The offsets come from offsetof on
// MaterialAttributes, so the record has to begin with that layout. memcpy keeps the read free of
// alignment and aliasing trouble.
float extraValue(const DLR::DrawExtra &extra, size_t offset) {
    float value;
    std::memcpy(&value, extra.bytes + offset, sizeof(value));
    return value;
}

// Each row builds a fresh fixture with a single call and compares only the flag bits its mask
// selects, so a row about filtering is not disturbed by the flags for blending or upscaling.
TEST(FrameSubmission, ShaderFlagsWordFromTheCallAndTheSettings) {
    using P = DLR::ProjectionType;
    using U = DLR::UserConfiguration::Upscale2D;
    struct Case {
        const char *name;
        P type;
        uint32_t omL, omH;
        // Bit 0 asks for upscaling whatever the setting says. The field above it picks the filter:
        // 0 follows the three-point setting, 1 follows the call's own filter bits and 2 gives the
        // bilinear flag outright.
        uint32_t extendedFlags;
        int16_t step;
        // Decides for rectangles alone here. With ScaledOnly a step of 2048 gets the Upscale flag
        // and 1024 does not, with All 1024 gets it too, and with Original 2048 does not. The
        // triangle row gets the flag even with Original.
        U upscale;
        bool threePoint;
        uint32_t mask, expected;
    };
    // Both blender flags are in the mask, so a row expecting one of them also proves the other is
    // clear, and a row expecting 0 proves neither is set.
    const uint32_t blender = DLR::RenderFlag::BlenderTranslucent | DLR::RenderFlag::BlenderMemoryBlend;
    const uint32_t up = DLR::RenderFlag::Upscale;
    const uint32_t bilinear = DLR::RenderFlag::NativeBilinear;
    // The blender rows differ by one ingredient each. Force blend with memory as M in both cycles
    // is translucency. Making the first P the blend colour turns it into a memory blend, and
    // dropping force blend or using copy mode leaves no blender flag.
    const Case cases[] = {
        {"two-cycle translucency", P::Perspective, ForceBlend | FirstMMemory | SecondMMemory, TwoCycle, 0, 1024,
         U::ScaledOnly, true, blender, DLR::RenderFlag::BlenderTranslucent},
        {"memory blend", P::Perspective, ForceBlend | FirstMMemory | SecondMMemory | FirstPBlendColor, TwoCycle, 0,
         1024, U::ScaledOnly, true, blender, DLR::RenderFlag::BlenderMemoryBlend},
        {"no force blend", P::Perspective, FirstMMemory | SecondMMemory, TwoCycle, 0, 1024, U::ScaledOnly, true,
         blender, 0},
        {"copy mode has no blender", P::Rectangle, ForceBlend | FirstMMemory | SecondMMemory, CopyMode, 0, 1024,
         U::ScaledOnly, true, blender, 0},
        {"rectangle flags", P::Rectangle, 0, 0, 0, 1024, U::ScaledOnly, true, 0xF,
         DLR::RenderFlag::Rect | DLR::RenderFlag::NoDepthClip | DLR::RenderFlag::SmoothShading},
        {"1:1 rectangle, scaled only", P::Rectangle, 0, CopyMode, 0, 1024, U::ScaledOnly, true, up, 0},
        {"scaled rectangle, scaled only", P::Rectangle, 0, CopyMode, 0, 2048, U::ScaledOnly, true, up, up},
        {"1:1 rectangle, all", P::Rectangle, 0, CopyMode, 0, 1024, U::All, true, up, up},
        {"scaled rectangle, original", P::Rectangle, 0, CopyMode, 0, 2048, U::Original, true, up, 0},
        {"extended upscale bit", P::Rectangle, 0, CopyMode, 1, 1024, U::Original, true, up, up},
        {"triangles are upscaled", P::Triangle, 0, 0, 0, 1024, U::Original, true, up, up},
        {"three-point", P::Perspective, 0, 0, 0, 1024, U::ScaledOnly, true, bilinear, 0},
        {"three-point off", P::Perspective, 0, 0, 0, 1024, U::ScaledOnly, false, bilinear, bilinear},
        {"extended filter 2", P::Perspective, 0, 0, 2 << 1, 1024, U::ScaledOnly, true, bilinear, bilinear},
        {"extended filter 1, point", P::Perspective, 0, 0, 1 << 1, 1024, U::ScaledOnly, true, bilinear, 0},
        {"extended filter 1, bilinear", P::Perspective, 0, 2u << 12, 1 << 1, 1024, U::ScaledOnly, true, bilinear,
         bilinear},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Submission s;
        // The settings are changed before submission, since the flags are worked out from them
        // during the full sync and not when the call is added.
        s.user.upscale2D = c.upscale;
        s.user.threePointFiltering = c.threePoint;
        DLR::DrawCall &call = s.addCall(c.type, c.omL, c.omH);
        call.rdpExtendedFlags = c.extendedFlags;
        call.rectStep[0] = c.step;
        call.rectStep[1] = c.step;
        DLR::Workload &w = s.submit();
        // An assertion rather than an expectation, because the lines after it index element 0 and
        // would read past an empty vector.
        ASSERT_EQ(w.drawData.renderParams.size(), 1u);
        EXPECT_EQ(w.drawData.renderParams[0].flags & c.mask, c.expected);
        // The mode words have to pass through unaltered next to the flags derived from them.
        EXPECT_EQ(w.drawData.renderParams[0].omL, c.omL);
        EXPECT_EQ(w.drawData.renderParams[0].omH, c.omH);
    }
}

TEST(FrameSubmission, PerspectiveFlagsFollowTheCallsCopiesOfTheMicrocodeBits) {
    Submission s;
    // The fixture's constructor has already run setup with HDR off, so the flag and the
    // antialiasing setting are changed first and setup is run a second time to take them up.
    s.shaderLibrary.hdr = true;
    s.user.antialiasing = DLR::UserConfiguration::Antialiasing::MSAA4X;
    s.state.setup(s.state.setupRecord);
    // Without a device that places samples the targets stay single-sampled: 4 samples as a
    // device with sample locations gives them.
    s.state.sampleCountShift = 2;
    DLR::DrawCall &call = s.addCall(DLR::ProjectionType::Perspective, 0, 0);
    call.NoN = 1;
    // Geometry mode 0x2200 shares bit 0x2000 with this mask and bit 0x200 with the smooth bit,
    // which gives Culling and SmoothShading. The bit positions are stored per call, so the flags
    // follow the call's own copies and not fixed constants.
    call.cullBothMask = 0x3000;
    call.shadingSmoothBit = 0x200;
    call.geometryMode = 0x2200;
    // Same projection and same bit positions, but a geometry mode of 0 and NoN left alone, so its
    // low four flags must be clear. It also shows that index ranges continue from one call to the
    // next.
    DLR::DrawCall &other = s.addCall(DLR::ProjectionType::Perspective, 0, 0);
    other.cullBothMask = 0x3000;
    other.shadingSmoothBit = 0x200;
    other.geometryMode = 0;
    DLR::Workload &w = s.submit();
    ASSERT_EQ(w.drawData.renderParams.size(), 2u);
    const uint32_t first = w.drawData.renderParams[0].flags;
    const uint32_t second = w.drawData.renderParams[1].flags;
    EXPECT_EQ(first & 0xF, DLR::RenderFlag::NoDepthClip | DLR::RenderFlag::Culling | DLR::RenderFlag::SmoothShading);
    EXPECT_EQ(second & 0xF, 0u);
    EXPECT_EQ(first & DLR::RenderFlag::HDR, DLR::RenderFlag::HDR);
    // The sample count is stored as a shift in the topmost bits: 2 stands for 1 << 2, or 4
    // samples. Comparing the whole shifted word also shows that nothing else is set above it.
    EXPECT_EQ(first >> DLR::RenderFlag::SampleCountShift, 2u);
    // Index ranges run on per kind of projection.
    EXPECT_EQ(w.fbPairs[0].projections[0].drawCalls[1].indexStart, 6u);
}

TEST(FrameSubmission, FillCallsNeverReachTheShaderCache) {
    Submission s;
    // Fill mode writes a plain colour and needs no shader, so this call must leave no description.
    // The copy call after it is the one expected in slot 0.
    s.addCall(DLR::ProjectionType::Rectangle, 0, FillMode);
    s.addCall(DLR::ProjectionType::Rectangle, 0x0F0A4000, CopyMode);
    DLR::Workload &w = s.submit();
    ASSERT_EQ(s.shaderCache.submitted.size(), 1u);
    EXPECT_EQ(s.shaderCache.submitted[0].omH, CopyMode);
    EXPECT_EQ(s.shaderCache.submitted[0].omL, 0x0F0A4000u);
    // Both calls still have their records.
    EXPECT_EQ(w.drawData.renderParams.size(), 2u);
    // The records are indexed by call, so leaving out the fill call here would shift those of the
    // calls behind it.
    EXPECT_EQ(w.drawData.rdpParams.size(), 2u);
    // A lower bound, so the test asks that the uber pipeline is waited for without fixing how
    // often.
    EXPECT_GE(s.shaderCache.waits, 1);
}

// A frame waits for the builds once, after all its calls' descriptions are submitted, and only
// where the state is set to (on CPU devices).
TEST(FrameSubmission, AFrameWaitsForItsShaderBuildsOnlyWhereTheStateIsSetToWait) {
    Submission s;
    EXPECT_FALSE(s.state.waitForShaderBuilds);
    s.addCall(DLR::ProjectionType::Rectangle, 0x0F0A4000, CopyMode);
    s.submit();
    EXPECT_TRUE(s.shaderCache.buildWaits.empty());
    s.state.waitForShaderBuilds = true;
    // The low words differ from each other and from the first frame's, so the count of three below
    // does not depend on how equal descriptions are treated.
    s.addCall(DLR::ProjectionType::Rectangle, 0x0F0A4001, CopyMode);
    s.addCall(DLR::ProjectionType::Rectangle, 0, FillMode);
    s.addCall(DLR::ProjectionType::Rectangle, 0x0F0A4002, CopyMode);
    s.submit();
    ASSERT_EQ(s.shaderCache.submitted.size(), 3u);
    // One description from the first frame plus two from the second make 3, as the fill call adds
    // none. The single entry shows that the second frame waited once and that both its
    // descriptions were in by then.
    EXPECT_EQ(s.shaderCache.buildWaits, (std::vector<size_t>{3}));
}

TEST(FrameSubmission, MaterialDefaultsDecalBiasAndPresetMasks) {
    const size_t orderBias = offsetof(DLR::MaterialAttributes, depthOrderBias);
    const size_t decalBias = offsetof(DLR::MaterialAttributes, depthDecalBias);
    const size_t selfLight = offsetof(DLR::MaterialAttributes, selfLight);
    const size_t groupMask = offsetof(DLR::MaterialAttributes, lightGroupMaskBits);
    const size_t exponent = offsetof(DLR::MaterialAttributes, specularExponent);
    // The depth mode field at bit 10 of the low word, where 3 is decal. Together with the depth
    // compare bit it brings in the default decal bias.
    const uint32_t decal = 3u << 10;
    const uint32_t depthCompare = 0x10;
    {
        Submission s;
        // The three calls peel off one bit at a time. With decal and depth compare the decal bias
        // is 0.02, with depth compare alone it is 0, and with neither the call becomes self-lit
        // and leaves the light groups.
        s.addCall(DLR::ProjectionType::Perspective, decal | depthCompare, 0);
        s.addCall(DLR::ProjectionType::Perspective, depthCompare, 0);
        s.addCall(DLR::ProjectionType::Perspective, 0, 0);
        DLR::Workload &w = s.submit();
        ASSERT_EQ(w.drawData.drawExtras.size(), 3u);
        EXPECT_FLOAT_EQ(extraValue(w.drawData.drawExtras[0], orderBias), 0.02f);
        EXPECT_FLOAT_EQ(extraValue(w.drawData.drawExtras[0], decalBias), 0.02f);
        EXPECT_FLOAT_EQ(extraValue(w.drawData.drawExtras[1], decalBias), 0.0f);
        EXPECT_FLOAT_EQ(extraValue(w.drawData.drawExtras[1], exponent), 5.0f);
        // No depth: lit by itself, in no light group.
        EXPECT_FLOAT_EQ(extraValue(w.drawData.drawExtras[1], selfLight), 0.0f);
        EXPECT_FLOAT_EQ(extraValue(w.drawData.drawExtras[2], selfLight), 1.0f);
        // The mask is an integer in the same byte record, so it is copied out as one. Read as a
        // float, 0xFFFFFFFF would be a NaN and equal to nothing.
        uint32_t mask;
        std::memcpy(&mask, w.drawData.drawExtras[2].bytes + groupMask, 4);
        EXPECT_EQ(mask, 0u);
        std::memcpy(&mask, w.drawData.drawExtras[1].bytes + groupMask, 4);
        EXPECT_EQ(mask, 0xFFFFFFFFu);
        EXPECT_TRUE(w.fbPairs[0].projections[0].drawCalls[0].submitted);
    }
    struct Case {
        uint32_t enabled;
        float order, decalValue;
    };
    // The decal bias is selected by 0x40000; 0x1000 selects nothing.
    const Case cases[] = {{0x800, 0.5f, 0.02f}, {0x40000, 0.02f, 0.5f}, {0x1000, 0.02f, 0.02f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.enabled);
        Submission s;
        matchEveryCall(s.state, "all", "m");
        DLR::PresetMaterial material;
        material.attributes.enabledAttributes = c.enabled;
        // Both biases are set to 0.5, yet only the one selected by the mask may show. With 0x800
        // the order bias becomes 0.5 and the decal bias keeps 0.02; with 0x40000 it is the other
        // way round.
        material.attributes.depthOrderBias = 0.5f;
        material.attributes.depthDecalBias = 0.5f;
        // Shows up in the check that submitted is false. The call in the block above, which no
        // preset matches, ends with submitted true.
        material.interpolationEnabled = false;
        s.state.materialPresets.presetMap["m"] = material;
        // A decal call with depth compare, so its default decal bias is 0.02. That keeps the
        // default apart from the preset's 0.5 and from the 0 of a non-decal call.
        DLR::DrawCall &call = s.addCall(DLR::ProjectionType::Perspective, decal | depthCompare, 0);
        call.colorCombiner[0] = 0x12345678;
        DLR::Workload &w = s.submit();
        ASSERT_EQ(w.drawData.drawExtras.size(), 1u);
        EXPECT_FLOAT_EQ(extraValue(w.drawData.drawExtras[0], orderBias), c.order);
        EXPECT_FLOAT_EQ(extraValue(w.drawData.drawExtras[0], decalBias), c.decalValue);
        EXPECT_FALSE(w.fbPairs[0].projections[0].drawCalls[0].submitted);
        // The call's key was looked up once, under the hash of its combiner.
        DLR::DrawCallKey key;
        // The key is rebuilt by hand from the two fields set on the call, the rest staying at
        // their defaults. If a test call sets another field that enters the key, it has to be
        // repeated here or the hash no longer matches.
        key.colorCombiner[0] = 0x12345678;
        key.otherMode[0] = decal | depthCompare;
        EXPECT_EQ(s.state.drawCallPresets.cachedHashes.size(), 1u);
        EXPECT_EQ(s.state.drawCallPresets.cachedHashes.count(key.hash()), 1u);
    }
}

TEST(FrameSubmission, MaterialLightsArePlacedAtTheCallsWorldTranslation) {
    Submission s;
    matchEveryCall(s.state, "all", "m");
    DLR::PresetLights lights;
    DLR::LightEntry light;
    light.attributes.position = {1.0f, 2.0f, 3.0f};
    light.attributes.attenuationRadius = 10.0f;
    light.attributes.diffuseColor = {1.0f, 1.0f, 1.0f};
    lights.lights["lamp"] = light;
    // The same light is stored a second time switched off. It must add nothing, neither on its own
    // nor through the material, which is why two lights are expected and not four.
    light.enabled = false;
    lights.lights["off"] = light;
    s.state.lightsPresets.presetMap["street"] = lights;
    DLR::PresetMaterial material;
    // The values to expect follow from here: position (1, 2, 3) doubled and moved by (100, 200,
    // 300) is (102, 204, 306), radius 10 doubled is 20, and white times the prim colour is (0.5,
    // 0.25, 1).
    material.lightPresetName = "street";
    material.lightScale = 2.0f;
    material.lightPrimColorTint = 1.0f;
    s.state.materialPresets.presetMap["m"] = material;
    DLR::DrawCall &call = s.addCall(DLR::ProjectionType::Perspective, 0x10, 0);
    // Selects worldTransforms[1], the matrix pushed below. Its translation sits in row 3, as for
    // row vectors.
    call.maxWorldIndex = 1;
    call.rdpParams.primColor = {0.5f, 0.25f, 1.0f, 1.0f};
    DLR::Matrix4x4 world = DLR::Matrix4x4::identity();
    world.m[3][0] = 100.0f;
    world.m[3][1] = 200.0f;
    world.m[3][2] = 300.0f;
    // Brings the list to exactly one entry first, so the pushed matrix is sure to land at index 1.
    s.data().worldTransforms.resize(1);
    s.data().worldTransforms.push_back(world);
    DLR::Workload &w = s.submit();
    // Enabled preset lights once on their own, then the material's one light.
    ASSERT_EQ(w.sceneLights.size(), 2u);
    // Scene-wide lights come first and keep their own position, so index 0 is the unmoved light
    // and index 1 the one placed through the material.
    const DLR::SceneLight &placed = w.sceneLights[1];
    EXPECT_EQ(placed.position, (DLR::float3{102.0f, 204.0f, 306.0f}));
    EXPECT_FLOAT_EQ(placed.attenuationRadius, 20.0f);
    EXPECT_EQ(placed.diffuseColor, (DLR::float3{0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(w.sceneLights[0].position, (DLR::float3{1.0f, 2.0f, 3.0f}));
}

TEST(FrameSubmission, MaterialPresetsApplyInNameOrderAndTintAndScaleTheirLights) {
    struct Case {
        float primTint, primAlpha, scale;
        DLR::float3 diffuse;
        float radius;
    };
    // Prim colour (0.5, 1, 0): tint 1 multiplies by it, -1 and 0 leave the colour; prim alpha 0
    // with attenuation 1 gives radius 0; the scale doubles radius and offset.
    const Case cases[] = {{1.0f, 0.0f, 1.0f, {0.5f, 1.0f, 0.0f}, 10.0f},
                          {-1.0f, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}, 10.0f},
                          {0.0f, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}, 10.0f},
                          {0.0f, 1.0f, 1.0f, {1.0f, 1.0f, 1.0f}, 0.0f},
                          {0.0f, 0.0f, 2.0f, {1.0f, 1.0f, 1.0f}, 20.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.primTint << " " << c.primAlpha << " " << c.scale);
        Submission s;
        // The preset named a leads to X and b to Y. In name order Y is applied second, and so its
        // depth bias is the one left at the end.
        matchEveryCall(s.state, "a", "X");
        matchEveryCall(s.state, "b", "Y");
        DLR::PresetMaterial x;
        x.attributes.enabledAttributes = DLR::MaterialAttributes::DepthOrderBias;
        x.attributes.depthOrderBias = 0.25f;
        x.lightPresetName = "lamps";
        x.lightScale = c.scale;
        x.lightPrimColorTint = c.primTint;
        x.lightPrimAlphaAttenuation = c.primAlpha;
        DLR::PresetMaterial y = x;
        y.attributes.depthOrderBias = 0.75f;
        // No light preset of this name exists, so Y adds no light and the single light checked
        // below can come from X alone. The lookup of an unknown name must be harmless.
        y.lightPresetName = "none";
        s.state.materialPresets.presetMap["X"] = x;
        s.state.materialPresets.presetMap["Y"] = y;
        DLR::PresetLights lamps;
        lamps.enabled = false;  // not a scene-wide light preset, only the material's
        DLR::LightEntry light;
        light.attributes.position = {1.0f, -2.0f, 3.0f};
        light.attributes.attenuationRadius = 10.0f;
        light.attributes.diffuseColor = {1.0f, 1.0f, 1.0f};
        light.attributes.groupBits = 6;
        lamps.lights["one"] = light;
        s.state.lightsPresets.presetMap["lamps"] = lamps;
        DLR::DrawCall &call = s.addCall(DLR::ProjectionType::Perspective, 0x30, 0);
        // Alpha is 0, the extreme case for attenuation: with full attenuation the radius becomes
        // 0, and with none it stays 10.
        call.rdpParams.primColor = {0.5f, 1.0f, 0.0f, 0.0f};
        DLR::Workload &w = s.submit();
        ASSERT_EQ(w.drawData.drawExtras.size(), 1u);
        EXPECT_FLOAT_EQ(extraValue(w.drawData.drawExtras[0], offsetof(DLR::MaterialAttributes, depthOrderBias)), 0.75f);
        ASSERT_EQ(w.sceneLights.size(), 1u);
        const DLR::LightAttributes &placed = w.sceneLights[0];
        EXPECT_EQ(placed.diffuseColor, c.diffuse);
        EXPECT_FLOAT_EQ(placed.attenuationRadius, c.radius);
        // The call is given no world translation, so the light's place is its offset times the
        // scale. A scale of 2 turns (1, -2, 3) into (2, -4, 6).
        EXPECT_EQ(placed.position, (DLR::float3{c.scale, -2.0f * c.scale, 3.0f * c.scale}));
        EXPECT_EQ(placed.groupBits, 6u);
    }
}

// Light presets come from the user's files: a workload holds at most 1024 scene lights, however
// many lights the presets have and however many calls they reach.
TEST(FrameSubmission, SceneLightsOfAWorkloadAreBounded) {
    Submission s;
    matchEveryCall(s.state, "all", "m");
    DLR::PresetLights lamps;
    for (int i = 0; i < 700; i++) {
        char name[16];
        // Zero padding makes name order and number order agree. Without it lamp10 would sort
        // before lamp2, and the position of a light would no longer tell its number.
        std::snprintf(name, sizeof name, "lamp%03d", i);
        lamps.lights[name].attributes.groupBits = uint32_t(i);
    }
    s.state.lightsPresets.presetMap["lamps"] = lamps;  // enabled: once on its own, then per call
    DLR::PresetMaterial material;
    material.lightPresetName = "lamps";
    s.state.materialPresets.presetMap["m"] = material;
    for (int c = 0; c < 3; c++) {
        s.addCall(DLR::ProjectionType::Perspective, 0x30, 0);
    }
    DLR::Workload &w = s.submit();
    // Without the bound there would be 700 lights on their own and 700 for each of three calls,
    // 2800 in all. The first 700 fit whole and the first call fills the remaining 324 places.
    ASSERT_EQ(w.sceneLights.size(), 1024u);
    // Running out of room for lights must not cost the later calls their records.
    EXPECT_EQ(w.drawData.drawExtras.size(), 3u);
    EXPECT_EQ(w.sceneLights[699].groupBits, 699u);
    // The first light of the first call's material starts the numbering at 0 again, which proves
    // that the scene-wide lights come first and are complete.
    EXPECT_EQ(w.sceneLights[700].groupBits, 0u);
}

TEST(FrameSubmission, ValidationMessagesOnlyInDeveloperMode) {
    for (bool developer : {false, true}) {
        SCOPED_TRACE(developer);
        Submission s;
        s.user.developerMode = developer;
        DLR::CallTile tile;
        tile.valid = 1;
        tile.tile.cms = 2;  // clamp
        tile.tile.masks = 4;
        // The S axis clamps and has its upper left edge at 40, beyond the lower right one at 20. T
        // is not set to clamp, so the message names the horizontal axis alone.
        tile.tile.uls = 40;
        tile.tile.lrs = 20;
        tile.tile.maskt = 4;
        tile.tile.lrt = 20;
        tile.width = 16;
        tile.height = 16;
        s.data().callTiles.push_back(tile);
        // A one-cycle blend reading memory with a non-zero B.
        s.addCall(DLR::ProjectionType::Perspective, ForceBlend | FirstMMemory | (1u << 18), 0);
        // Noted so that both passes can show that the frame went through. Validation may report a
        // frame but must not hold it back.
        const uint64_t before = s.state.workloadCounter;
        DLR::Workload &w = s.submit();
        EXPECT_EQ(s.state.workloadCounter, before + 1);
        if (!developer) {
            EXPECT_TRUE(w.validationMessages.empty());
            continue;
        }
        ASSERT_EQ(w.validationMessages.size(), 2u);
        EXPECT_EQ(w.validationMessages[0].kind, uint32_t(DLR::WorkloadMessage::TextureTile));
        // rfind from position 0 tests the beginning of the text, so the wording after this prefix
        // can change without breaking the test.
        EXPECT_EQ(w.validationMessages[0].text.rfind("Texture tile #0: The tile uses horizontal clamp", 0), 0u);
        EXPECT_EQ(w.validationMessages[1].kind, uint32_t(DLR::WorkloadMessage::DrawCallMessage));
        EXPECT_EQ(w.validationMessages[1].text,
                  "Unable to provide a fast rendering path for blender with non-standard behavior. The render mode "
                  "might not be intentional.");
    }
}

TEST(FrameSubmission, ExtendedStateIsBackToItsDefaultsAfterwards) {
    Submission s;
    // Each of these setters lasts for one frame. The values must reach the workload being
    // submitted, and the state must then return to the values that mean no override.
    s.state.setRefreshRateOverride(30);
    s.state.setRenderToRAMOverride(0);
    s.state.setTexcoordWrap(64, 64);
    s.addCall(DLR::ProjectionType::Perspective, 0, 0);
    DLR::Workload &w = s.submit();
    EXPECT_EQ(w.frameRateHint, 30u);
    // The wrap was given as 64 and arrives as 16, a quarter of it, so the setter takes quarter
    // units.
    EXPECT_EQ(w.texcoordWrap[0], 16.0f);
    EXPECT_EQ(s.state.refreshRateOverride, 0xFFFF);
    EXPECT_EQ(s.state.renderToRAMOverride, 0xFF);
    EXPECT_EQ(s.state.texcoordWrap[0], 8092.0f);
}

// Texture identification: TMEM tiles are hashed and handed over once; a reinterpreted tile copy
// seen twice with the same key adds one operation.
TEST(FrameSubmission, TexturesAreIdentifiedOnceAndReinterpretationsShared) {
    Submission s;
    for (uint32_t i = 0; i < 64; i++) {
        s.rdp().TMEM[i] = uint8_t(i * 3 + 1);
    }
    DLR::CallTile tmemTile;
    tmemTile.valid = 1;
    tmemTile.tile.siz = 2;
    tmemTile.tile.line = 4;
    tmemTile.width = 8;
    tmemTile.height = 4;
    DLR::CallTile copy;
    copy.valid = 1;
    copy.fromTileCopy = 1;
    copy.reinterpret = 1;
    copy.textureReference = 77;
    copy.copySiz = 2;
    copy.copyWidth = 32;
    copy.copyHeight = 32;
    copy.tile.siz = 1;
    copy.tile.fmt = 4;
    copy.minS = copy.minT = 0;
    copy.maxS = copy.maxT = 8;
    // The next id given out is 501, which is the one both copies must refer to. A second operation
    // would have used up 502.
    s.tracker.lastTileCopyId = 500;
    for (int i = 0; i < 2; i++) {
        DLR::DrawCall &call = s.addCall(DLR::ProjectionType::Rectangle, 0, CopyMode);
        // Read before the tiles are pushed, so it points at the first of this call's two. Over
        // both rounds the list becomes TMEM tile, copy, TMEM tile, copy, which gives the indices 0
        // to 3 checked below.
        call.textureTileIndex = uint32_t(s.data().callTiles.size());
        call.textureTileCount = 2;
        s.data().callTiles.push_back(tmemTile);
        s.data().callTiles.push_back(copy);
        // rdpTiles runs parallel to callTiles, so it is brought to the same length whenever a tile
        // is added.
        s.data().rdpTiles.resize(s.data().callTiles.size());
    }
    DLR::Workload &w = s.submit();
    // Computes the hash independently from the same TMEM bytes, tile and size of 8 by 4.
    // Submission does not alter TMEM here, so hashing afterwards gives the same value.
    const uint64_t expected = DLR::TMEMHasher::hash(s.rdp().TMEM.data(), tmemTile.tile, 8, 4, 0,
                                                    DLR::TMEMHasher::CurrentHashVersion);
    ASSERT_EQ(s.textureCache.added.size(), 1u);
    EXPECT_EQ(s.textureCache.added[0].first, expected);
    EXPECT_TRUE(s.textureCache.added[0].second);
    EXPECT_EQ(w.drawData.callTiles[0].textureReference, expected);
    EXPECT_EQ(w.drawData.callTiles[2].textureReference, expected);
    EXPECT_EQ(w.drawData.callTiles[1].textureReference, 501u);
    EXPECT_EQ(w.drawData.callTiles[3].textureReference, 501u);
    ASSERT_EQ(w.fbPairs[0].startFbOperations.size(), 1u);
    EXPECT_EQ(w.fbPairs[0].startFbOperations[0].type, uint32_t(DLR::FramebufferOperation::ReinterpretTile));
    int reinterpretations = 0;
    for (const std::string &name : s.tracker.names()) {
        reinterpretations += name == "makeReinterpretTileOperation";
    }
    EXPECT_EQ(reinterpretations, 1);
}

// A texture the cache evicted leaves the upload tracker: met again, it is handed over again.
TEST(FrameSubmission, EvictedTexturesAreQueuedAgainWhenMetAgain) {
    Submission s;
    for (uint32_t i = 0; i < 64; i++) {
        s.rdp().TMEM[i] = uint8_t(i * 5 + 2);
    }
    DLR::CallTile tile;
    tile.valid = 1;
    tile.tile.siz = 2;
    tile.tile.line = 4;
    tile.width = 8;
    tile.height = 4;
    auto frameWithTile = [&] {
        DLR::DrawCall &call = s.addCall(DLR::ProjectionType::Rectangle, 0, CopyMode);
        call.textureTileIndex = uint32_t(s.data().callTiles.size());
        call.textureTileCount = 1;
        s.data().callTiles.push_back(tile);
        s.data().rdpTiles.resize(s.data().callTiles.size());
        // The frame number is read before submission because submission moves it on. The returned
        // value is the one this frame evicts at.
        const uint64_t frame = s.state.textureCacheFrame;
        s.submit();
        return frame;
    };
    const uint64_t first = frameWithTile();
    ASSERT_EQ(s.textureCache.added.size(), 1u);
    const uint64_t hash = s.textureCache.added[0].first;
    const uint64_t second = frameWithTile();
    EXPECT_EQ(s.textureCache.added.size(), 1u) << "a known texture is not handed over twice";
    s.textureCache.evictNext = {hash};
    // The eviction happens during this frame, but its tile still counts as known, so nothing is
    // added yet. The frame after it is the first to find the hash gone and queue the texture
    // again.
    frameWithTile();
    EXPECT_EQ(s.textureCache.added.size(), 1u);
    frameWithTile();
    ASSERT_EQ(s.textureCache.added.size(), 2u) << "the evicted texture is queued again";
    EXPECT_EQ(s.textureCache.added[1].first, hash);
    // Each frame evicts at its own frame number.
    ASSERT_GE(s.textureCache.evictionFrames.size(), 2u);
    EXPECT_EQ(s.textureCache.evictionFrames[0], first);
    EXPECT_EQ(s.textureCache.evictionFrames[1], second);
    EXPECT_EQ(second, first + 1);
}

TEST(FrameSubmission, ReinterpretationParametersOfAScaledRectangle) {
    struct Case {
        int16_t step;
        // In quarter texels: 20 is texel 5, 4 is texel 1, and 2 is half a texel, which rules out
        // the divider.
        uint16_t uls;
        bool fixSetting;
        std::string expected;  // divider, offset, fix flag
    };
    // For the second row 4096 / 1024 gives a step of 4 and so a divider of -4, and texel 5 mod 4
    // leaves an offset of 1. A step that cannot be divided falls back to -1 with offset 0.
    const Case cases[] = {
        {1024, 0, true, "-1 0 1"},    // not a multiple of 2
        {4096, 20, true, "-4 1 1"},   // uls 5 texels: offset 5 mod 4; 1 << 1 is below 5, the fix stays
        {4096, 4, true, "-4 1 0"},    // uls 1 texel: the fix is cleared
        {4096, 4, false, "-4 1 1"},   // setting off keeps the fix
        {3072, 4, true, "-1 0 1"},    // 3 is not a power of two
        {4096, 2, true, "-1 0 1"},    // not a whole texel
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.uls));
        Submission s;
        s.enhancement.reinterpretationFixULS = c.fixSetting;
        DLR::CallTile copy;
        copy.valid = 1;
        copy.fromTileCopy = 1;
        copy.reinterpret = 1;
        copy.textureReference = 9;
        copy.copySiz = 2;
        copy.copyWidth = 64;
        copy.copyHeight = 64;
        copy.tile.siz = 1;
        copy.tile.uls = c.uls;
        copy.tile.lrs = 200;
        copy.tile.lrt = 200;
        copy.minS = copy.minT = 0;
        copy.maxS = copy.maxT = 0;
        DLR::DrawCall &call = s.addCall(DLR::ProjectionType::Rectangle, 0, CopyMode);
        call.rectStep[0] = c.step;
        call.textureTileIndex = 0;
        call.textureTileCount = 1;
        s.data().callTiles.push_back(copy);
        s.data().rdpTiles.resize(1);
        s.submit();
        std::string params;
        // The tracker logs each call as words separated by spaces. Cutting at three spaces drops
        // the name and two leading arguments and leaves divider, offset and fix flag. If no such
        // call was logged, params stays empty and the comparison fails.
        for (const std::string &entry : s.tracker.calls) {
            if (entry.rfind("makeReinterpretTileOperation", 0) == 0) {
                params = entry.substr(entry.find(' ') + 1);
                params = params.substr(params.find(' ') + 1);
                params = params.substr(params.find(' ') + 1);
            }
        }
        EXPECT_EQ(params, c.expected);
    }
}

// ---------------------------------------------------------------------------------------
// Screen updates

DLR::VI ntsc(uint32_t origin) {
    DLR::VI vi;
    // The low two bits are the pixel size, here 2 for 16-bit. The image copy test puts 1 and 0
    // there to get a size that is not copied.
    vi.status = 0x0000311E;
    vi.origin = origin;
    vi.width = 320;
    vi.burst = 0x03E52239;
    vi.vSync = 0x20D;
    vi.hSync = 0x00000C15;
    vi.leap = 0x0C150C15;
    vi.hStart = 0x006C02EC;
    vi.vStart = 0x002501FF;
    vi.vBurst = 0x000E0204;
    // The scales have ten fraction bits, so 0x200 is half a source pixel per output dot. hStart
    // spans 0x2EC - 0x6C = 640 dots, and half of that is the 320 pixels of a line.
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

TEST(ScreenUpdate, PresentsOnlyWhatIsNew) {
    Submission s;
    const DLR::VI vi = ntsc(0x100280);
    s.state.updateScreen(vi, false);
    EXPECT_EQ(s.state.presentCounter, 1u);
    EXPECT_EQ(s.presentQueue.ring.writeIndex(), 1u);
    const DLR::PresentEntry &entry = s.presentQueue.entries[0];
    EXPECT_EQ(entry.vi, vi);
    EXPECT_EQ(entry.presentId, 1u);
    EXPECT_FALSE(entry.repeat);
    // The entry carries its own copy of the displayed image: 320 x 240 pixels of two bytes, 153600
    // bytes.
    EXPECT_EQ(entry.ramImage.size(), 320u * 240u * 2u);

    // The same registers and image: nothing new, one more unchanged retrace.
    s.state.updateScreen(vi, false);
    EXPECT_EQ(s.state.presentCounter, 1u);
    // Counts the retraces since the last new screen. The next present turns it into the length of
    // the frame.
    EXPECT_EQ(s.state.unchangedScreenCount, 1u);

    // The CPU draws into the displayed image.
    s.rdram.putHalf(vi.fbAddress() + 640 * 10, 0xF801);
    s.state.updateScreen(vi, false);
    EXPECT_EQ(s.state.presentCounter, 2u);
    EXPECT_EQ(s.state.unchangedScreenCount, 0u);
    // The frame lasted two retraces.
    const auto &intervals = s.state.viHistory.frameIntervals;
    // One unchanged retrace plus the one that brought the new image makes an interval of 2, and it
    // must be recorded exactly once.
    EXPECT_EQ(std::count(intervals.begin(), intervals.end(), 2u), 1);
}

// While the menus want frames an unchanged screen is presented all the same, in either
// presentation mode, and the repeats do not count as frame intervals.
TEST(ScreenUpdate, PresentsUnchangedScreensWhileAskedTo) {
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "present early" : "console");
        Submission s;
        if (early) s.enhancement.presentationMode = uint32_t(DLR::EnhancementConfiguration::Presentation::PresentEarly);
        const DLR::VI vi = ntsc(0x100280);
        s.state.updateScreen(vi, false);
        s.state.setPresentUnchanged(true);
        s.state.updateScreen(vi, false);
        const uint64_t first = s.state.presentCounter;
        // In console mode the first update presents as new and the second on request, which makes
        // 2. Presenting early leaves the first update to a matching workload, so the requested one
        // alone counts.
        EXPECT_EQ(first, early ? 1u : 2u);
        // Taken by value on purpose. A reference would follow the history and compare it with
        // itself.
        const auto intervals = s.state.viHistory.frameIntervals;
        s.state.updateScreen(vi, false);
        s.state.updateScreen(vi, false);
        EXPECT_EQ(s.state.presentCounter, first + 2);
        EXPECT_EQ(s.state.viHistory.frameIntervals, intervals);
        s.state.setPresentUnchanged(false);
        s.state.updateScreen(vi, false);
        EXPECT_EQ(s.state.presentCounter, first + 2);
    }
}

TEST(ScreenUpdate, ACPUWriteIntoTheDisplayedFramebufferUploadsIt) {
    Submission s;
    const DLR::VI vi = ntsc(0x100280);
    DLR::Framebuffer &f = *s.tracker.getOrCreate(vi.fbAddress(), 2, 320, 240);
    // Marks the full image, 320 x 240 x 2 bytes, as written, so the hash below covers the same
    // bytes that the later CPU write touches.
    f.writtenBytes = 320 * 240 * 2;
    // The hash must agree with RDRAM beforehand, or the first update would already take the image
    // for changed by the CPU.
    f.ramHash = XXH3_64bits(s.rdram.data() + f.addressStart, f.writtenBytes);
    // An upload is recorded in the operation list of the present entry it belongs to. Two presents
    // are expected, so both entries get a list.
    s.presentQueue.entries[0].operations = std::make_unique<OperationListDouble>();
    s.presentQueue.entries[1].operations = std::make_unique<OperationListDouble>();
    // Drops what the preparation itself logged, so the checks see just the calls made by
    // updateScreen.
    s.tracker.calls.clear();
    s.state.updateScreen(vi, false);
    EXPECT_TRUE(s.tracker.calls.empty());
    s.rdram.putHalf(f.addressStart + 100, 0x1234);
    s.state.updateScreen(vi, false);
    ASSERT_EQ(s.tracker.calls.size(), 1u);
    EXPECT_EQ(s.tracker.calls[0], "uploadDisplayedRAM " + std::to_string(f.addressStart));
    // The stored hash has to follow the upload. With the old one the same write would be found,
    // and uploaded, again at the next update.
    EXPECT_EQ(f.ramHash, XXH3_64bits(s.rdram.data() + f.addressStart, f.writtenBytes));
    EXPECT_EQ(s.state.presentCounter, 2u);
}

TEST(ScreenUpdate, ImageCopyNeedsAKnownPixelSizeAndARangeInsideRDRAM) {
    struct Case {
        const char *name;
        uint32_t status;
        uint32_t origin;
        // 320 x 240 x 2 = 153600 when the image is copied, or 0 when the entry goes out without
        // one. There is no partial copy: the row near the end has 4096 bytes left in RDRAM and
        // still expects 0.
        size_t bytes;
    };
    const uint32_t end = 8 * 1024 * 1024;
    const Case cases[] = {
        {"16-bit", 0x311E, 0x100280, 320 * 240 * 2},
        {"8-bit siz", 0x311D, 0x100280, 0},
        {"blank", 0x3100, 0x100280, 0},
        {"past RDRAM's end", 0x311E, end - 0x1000, 0},
        {"origin beyond RDRAM", 0x311E, 0x00FFFFFF, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Submission s;
        DLR::VI vi = ntsc(c.origin);
        vi.status = c.status;
        s.state.updateScreen(vi, false);
        EXPECT_EQ(s.presentQueue.entries[0].ramImage.size(), c.bytes);
        // New registers present; the same registers again present nothing.
        EXPECT_EQ(s.state.presentCounter, 1u);
        s.state.updateScreen(vi, false);
        EXPECT_EQ(s.state.presentCounter, 1u);
        // The registers are remembered even when no image could be copied. Otherwise the second
        // update would find them new again and present a second time.
        EXPECT_EQ(s.state.lastVI, vi);
    }
}

TEST(ScreenUpdate, PresentEarlyShowsAPairAtTheOriginMinusOneLine) {
    Submission s;
    s.enhancement.presentationMode = uint32_t(DLR::EnhancementConfiguration::Presentation::PresentEarly);
    const DLR::VI vi = ntsc(0x100280);
    // Recorded in the history, presented by nobody.
    s.state.updateScreen(vi, false);
    EXPECT_EQ(s.state.presentCounter, 0u);
    EXPECT_EQ(s.state.viHistory.current().vi, vi);

    // 640 bytes are one line of 320 two-byte pixels, so the pair starts at 0x100000. Games
    // commonly set the origin one line into the image, and the pair must be recognised as the
    // displayed one all the same.
    s.addCall(DLR::ProjectionType::Perspective, 0x10, 0, 0x100280 - 640);
    s.submit();
    EXPECT_EQ(s.state.presentCounter, 1u);
    // The present made by the workload takes its registers from the history, which is why the
    // update above had to record them.
    EXPECT_EQ(s.presentQueue.entries[0].vi, vi);

    // A pair elsewhere is not shown early.
    s.addCall(DLR::ProjectionType::Perspective, 0x10, 0, 0x180000);
    s.submit();
    EXPECT_EQ(s.state.presentCounter, 1u);
}

// The debugger's view fields and free camera reach every workload handed over, new or handed
// again while paused, and its viewed image reaches the present entry.
TEST(ScreenUpdate, WorkloadsCarryTheDebuggersViewsAndCamera) {
    Submission s;
    DLR::Debugger &d = s.state.debugger;
    d.viewFramebuffer = 0;
    d.viewAddress = 0x2345;
    d.viewDrawCall = 5;
    d.interpolationWeight = 0.25f;
    d.camera.enabled = true;
    d.camera.groupIndex = 2;
    d.camera.translateView({1, 2, 3});
    d.camera.projMatrix.m[2][3] = -1.0f;
    // The same checks serve the new workload and the one repeated while paused, so a field carried
    // over by one path alone would fail.
    const auto check = [&](const DLR::Workload &w) {
        EXPECT_EQ(w.debuggerPairLimit, 0);
        EXPECT_EQ(w.debuggerDrawCallLimit, 5);
        EXPECT_EQ(w.repeatInterpolationWeight, 0.25f);
        EXPECT_TRUE(w.cameraOverride.enabled);
        EXPECT_EQ(w.cameraOverride.perspectiveGroupIndex, 2u);
        EXPECT_TRUE(w.cameraOverride.viewMatrix.sameBits(d.camera.viewMatrix));
        EXPECT_TRUE(w.cameraOverride.projMatrix.sameBits(d.camera.projMatrix));
        EXPECT_EQ(w.debuggerCamera.enabled, 1u);
    };
    s.addCall(DLR::ProjectionType::Perspective, 0x10, 0);
    check(s.submit());
    s.state.updateScreen(ntsc(0x100280), false);
    EXPECT_EQ(s.presentQueue.entries[s.presentQueue.lastPresentIndex()].limitImageAddress, 0x2345u);
    EXPECT_TRUE(s.presentQueue.entries[s.presentQueue.lastPresentIndex()].limitImageValid);

    d.paused = true;
    d.viewDrawCall = 5;
    s.state.updateScreen(ntsc(0x200280), false);
    // A repeated workload does not come through submit, so it is fetched from the queue at the
    // last index.
    const DLR::Workload *again = s.queue.workloads[s.queue.lastWorkloadIndex()].get();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->repeat);
    check(*again);
    // -1 means no framebuffer is viewed. The entry must then mark its limit image as not valid,
    // even though viewAddress still holds the old address.
    d.viewFramebuffer = -1;
    s.state.updateScreen(ntsc(0x200280), false);
    EXPECT_FALSE(s.presentQueue.entries[s.presentQueue.lastPresentIndex()].limitImageValid);
}

TEST(ScreenUpdate, HeldGameHandsTheLastFrameAgain) {
    Submission s;
    const DLR::VI vi = ntsc(0x100280);
    // One complete frame is submitted and shown first, so that there is something to hand over
    // again once the game is held.
    s.addCall(DLR::ProjectionType::Perspective, 0x10, 0);
    s.submit();
    s.state.updateScreen(vi, false);
    s.state.debugger.paused = true;
    s.state.debugger.viewFramebuffer = 0;
    s.state.debugger.viewAddress = 0x1234;
    const uint64_t workloads = s.state.workloadCounter;
    // Passes registers that differ from the last ones, so the check at the end can tell whether a
    // held game takes them.
    s.state.updateScreen(ntsc(0x200280), false);
    EXPECT_TRUE(s.state.debuggerPaused());
    EXPECT_EQ(s.state.workloadCounter, workloads + 1);
    EXPECT_EQ(s.state.presentCounter, 2u);
    const DLR::PresentEntry &last = s.presentQueue.entries[s.presentQueue.lastPresentIndex()];
    EXPECT_TRUE(last.repeat);
    EXPECT_EQ(last.presentId, 2u);
    EXPECT_EQ(last.limitImageAddress, 0x1234u);
    EXPECT_TRUE(last.limitImageValid);
    EXPECT_EQ(s.presentQueue.ring.readIndex(), s.presentQueue.lastPresentIndex());
    // Nothing else happens while held: the new registers are not taken.
    EXPECT_EQ(s.state.lastVI, vi);
}

// ---------------------------------------------------------------------------------------
// Render to RAM

struct Log {
    // One list shared by the manager's records and the renderer, so events of different objects
    // are kept in the order they happened.
    std::vector<std::string> events;
    void add(const std::string &event) { events.push_back(event); }
};

// A target without an image: other targets' passes find nothing of it to read.
class TargetDouble : public DLR::RenderTargetInterface {
public:
    bool resize(DLR::RenderWorker *, uint32_t w, uint32_t h) override {
        // Compared before the sizes are updated, and each dimension only grows. A 64 x 32 target
        // asked for 32 x 64 becomes 64 x 64 and reports growth; asked again, it reports none.
        const bool grew = w > width || h > height;
        width = std::max(width, w);
        height = std::max(height, h);
        return grew;
    }
    void setupDepth(DLR::RenderWorker *worker, uint32_t w, uint32_t h) override { resize(worker, w, h); }
    bool isEmpty() const override { return width == 0; }
    void convertFromTarget(DLR::RenderWorker *, DLR::RenderTargetInterface *, int32_t, int32_t, int32_t, int32_t,
                           DLR::ShaderLibrary *) override {}
    void copyFromTarget(DLR::RenderWorker *, DLR::RenderTargetInterface *, DLR::ShaderLibrary *) override {}
    void copyFromChanges(DLR::RenderWorker *, DLR::FramebufferChange *, uint32_t, uint32_t, uint32_t,
                         DLR::ShaderLibrary *) override {}
    void clearColor(DLR::RenderWorker *) override {}
    void clearDepth(DLR::RenderWorker *) override {}
    void resolveTarget(DLR::RenderWorker *, DLR::ShaderLibrary *) override {}
    void downsampleTarget(DLR::RenderWorker *, DLR::ShaderLibrary *) override {}
    rhi::RenderTexture *getTexture() override { return nullptr; }
    rhi::RenderTexture *getResolvedTexture() override { return nullptr; }
    rhi::RenderTexture *getDownsampledTexture() override { return nullptr; }
    uint32_t sampleCount() const override { return 1; }
    rhi::RenderDescriptorSet *sourceSet(DLR::RenderWorker *, SourceUse) override { return nullptr; }
};

class TargetsDouble : public DLR::RenderTargetManagerInterface {
public:
    DLR::RenderTargetInterface *get(const DLR::RenderTargetKey &key, bool) override {
        // Address and usage together make the key, so colour and depth at one address are separate
        // targets. The widening to 64 bits comes before the shift, or the top eight address bits
        // would be lost. Usage has to fit in the low eight bits.
        auto &t = targets[(uint64_t(key.address) << 8) | key.usage];
        if (!t) {
            t = std::make_unique<TargetDouble>();
            t->address = key.address;
            t->usage = key.usage;
        }
        // The map owns the target, so the pointer handed out holds until destroyAll.
        return t.get();
    }
    void setOverride(const DLR::RenderTargetKey &, DLR::RenderTargetInterface *) override {}
    void removeOverride(const DLR::RenderTargetKey &) override {}
    void destroyAll() override { targets.clear(); }
    void setMultisampling(const DLR::Multisampling &) override {}
    void setUsesHDR(bool) override {}
    const DLR::Multisampling &multisampling() const override { return ms; }
    bool usesHDR() const override { return false; }
    std::map<uint64_t, std::unique_ptr<DLR::RenderTargetInterface>> targets;
    DLR::Multisampling ms;
};

class FramebufferRecord : public DLR::FramebufferInterface {
public:
    explicit FramebufferRecord(Log &log) : log(log) {}
    DLR::FramebufferChange *copyRAMFromSnapshot(DLR::RenderWorker *, const DLR::WorkloadInterface &,
                                                DLR::FramebufferChangePoolInterface *, int32_t, uint8_t, uint32_t,
                                                uint32_t, uint32_t) override {
        return nullptr;
    }
    DLR::FramebufferChange *copyRAMImageToChange(DLR::RenderWorker *, DLR::FramebufferChangePoolInterface *,
                                                 const uint8_t *, uint32_t) override {
        return nullptr;
    }
    void resetUploader() override {}
    // Only the downloads are logged; the dither counts are not.
    void takeDitherCounts(const std::array<int32_t, 4> &) override {}
    void download(DLR::RenderWorker *, DLR::RenderTargetInterface *, uint8_t, uint32_t) override {
        // The address is logged in decimal, so a framebuffer at 0x100000 appears as 1048576.
        log.add("download " + std::to_string(addressStart));
    }
    void copyNativeToRAM(uint8_t *, uint32_t, uint32_t rows) override {
        log.add("writeBack " + std::to_string(addressStart) + " " + std::to_string(rows));
    }
    void setImage(uint32_t, uint32_t, uint32_t, uint8_t) override {}
    Log &log;
};

class ManagerDouble : public DLR::FramebufferManagerInterface {
public:
    explicit ManagerDouble(Log &log) : log(log) {}
    DLR::FramebufferInterface *find(uint32_t address) override {
        // Uses find and not the index operator, which would insert an empty entry for an unknown
        // address. getOrCreate is the one that inserts.
        auto f = framebuffers.find(address);
        return f != framebuffers.end() ? f->second.get() : nullptr;
    }
    DLR::FramebufferInterface *getOrCreate(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) override {
        auto &f = framebuffers[address];
        if (!f) {
            f = std::make_unique<FramebufferRecord>(log);
            f->addressStart = address;
        }
        // Set on every request and not just at creation, so a known address takes the latest size
        // and keeps its record.
        f->siz = siz;
        f->width = width;
        f->height = height;
        return f.get();
    }
    void resetTracking() override {}
    void setupOperations(DLR::RenderWorker *, const DLR::FramebufferOperationListInterface &, DLR::float2,
                         DLR::RenderTargetManagerInterface *, std::unordered_set<DLR::RenderTargetInterface *> &) override {}
    void performOperations(DLR::RenderWorker *, const DLR::WorkloadInterface *, DLR::FramebufferChangePoolInterface *,
                           const DLR::FramebufferOperationListInterface &, DLR::RenderTargetManagerInterface *,
                           DLR::TextureSlotsInterface *, DLR::float2, uint32_t) override {}
    void setupAndPerformOperations(DLR::RenderWorker *, DLR::FramebufferChangePoolInterface *,
                                   const DLR::FramebufferOperationListInterface &, DLR::ShaderLibrary *,
                                   DLR::RenderTargetManagerInterface *, DLR::float2) override {}
    void eraseFramebuffers(const std::vector<uint32_t> &) override {}
    void resetReinterpretDescriptorSets() override {}
    // Counts up before returning, so the first timestamp is 1 and stays apart from the initial 0.
    uint64_t nextWriteTimestamp() override { return ++timestamp; }
    void discardFramebuffers() override {}
    Log &log;
    std::map<uint32_t, std::unique_ptr<DLR::FramebufferInterface>> framebuffers;
    uint64_t timestamp = 0;
};

class RendererLog : public DLR::FramebufferRendererInterface {
public:
    explicit RendererLog(Log &log) : log(log) {}
    void updateTextureCache(DLR::TextureSlotsInterface *) override {
        // Off by default, so that the test comparing the complete event list need not account for
        // slot copies.
        if (logSlotCopies) {
            log.add("slots");
        }
    }
    void resetFramebuffers(bool, float, const DLR::Multisampling &) override { log.add("reset"); }
    void addFramebuffer(const FramebufferDraw &draw) override {
        // Logs the pair's place in the workload, while recordFramebuffer below logs the place
        // since the last reset. That is why a batch can read add 2 and then record 0.
        log.add("add " + std::to_string(draw.pairIndex));
        limits.push_back(draw.drawCallLimit);
    }
    void setupTextures(DLR::RenderWorker *, DLR::Workload &, DLR::BufferUploaderInterface *) override {
        log.add("tiles");
    }
    void endFramebuffers(DLR::RenderWorker *) override {}
    void recordSetup(DLR::RenderWorker *, const std::vector<DLR::BufferUploaderInterface *> &,
                     DLR::VertexProcessorInterface *, DLR::VertexProcessorInterface *) override {}
    void recordFramebuffer(DLR::RenderWorker *, uint32_t index) override { log.add("record " + std::to_string(index)); }
    // Appears as run in the expected lists, after the last download of a batch and before its
    // first write-back.
    void waitForUploaders() override { log.add("run"); }
    void advanceFrameCounter() override { log.add("frame"); }
    void destroyDummyTargets() override {}
    Log &log;
    bool logSlotCopies = false;
    std::vector<uint32_t> limits;  // each added pair's draw-call limit
};

// Leaves the shared resources without a framebuffer manager and render targets, so
// RenderToRAMSubmission can put its logging ones in before setup.
class NoObjects : public DLR::FrameFactory {
public:
    std::unique_ptr<DLR::FramebufferManagerInterface> createFramebufferManager() override { return nullptr; }
    std::unique_ptr<DLR::RenderTargetManagerInterface> createRenderTargetManager() override { return nullptr; }
};

// The queues' framebuffer records upload and read back through the State's shader library:
// without it their downloads record nothing and render to RAM writes nothing back.
TEST(RenderToRAM, TheQueuesFramebuffersUseTheStatesShaderLibrary) {
    Submission s;
    DLR::SharedQueueResources shared(DLR::frameFactory());
    DLR::ShaderLibrary library(false, false);
    DLR::StateSetup setup = s.state.setupRecord;
    setup.sharedQueueResources = &shared;
    setup.shaderLibrary = &library;
    s.state.setup(setup);
    // The shader library pointer is a matter of the concrete manager, so the interface has to be
    // cast. The cast gives null for another type, which the assertion catches.
    auto *manager = dynamic_cast<DLR::FramebufferManager *>(shared.framebufferManager.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->getOrCreate(0x100000, 2, 320, 240)->shaderLibrary, &library);
}

// A submission whose State renders to RAM through logging doubles of the queues' framebuffer
// records, render targets and the framebuffer renderer.
struct RenderToRAMSubmission : Submission {
    // Declared before the shared resources whose records keep a reference to it. Members are
    // destroyed in reverse order, so the log outlives them.
    Log log;
    NoObjects none;
    DLR::SharedQueueResources shared{none};
    // A borrowed pointer for reading the limits and setting the slot flag. The state owns the
    // renderer.
    RendererLog *renderer = nullptr;

    RenderToRAMSubmission() {
        // Both objects have to be in place before setup hands the shared resources to the state.
        shared.framebufferManager = std::make_unique<ManagerDouble>(log);
        shared.renderTargetManager = std::make_unique<TargetsDouble>();
        DLR::StateSetup setup = state.setupRecord;
        setup.sharedQueueResources = &shared;
        state.setup(setup);
        auto logged = std::make_unique<RendererLog>(log);
        renderer = logged.get();
        state.framebufferRenderer = std::move(logged);
        emulator.renderToRAM = true;
    }
};

TEST(RenderToRAM, WithoutCopyWithGPUEveryPairIsWrittenBackBeforeTheNext) {
    for (bool copyWithGPU : {false, true}) {
        SCOPED_TRACE(copyWithGPU);
        RenderToRAMSubmission s;
        Log &log = s.log;
        s.emulator.copyWithGPU = copyWithGPU;
        s.addCall(DLR::ProjectionType::Rectangle, 0, FillMode, 0x100000);
        s.addCall(DLR::ProjectionType::Rectangle, 0, FillMode, 0x140000);
        s.addCall(DLR::ProjectionType::Rectangle, 0, FillMode, 0x180000);
        s.submit();
        // Without GPU copies each pair is a batch of its own: it is drawn, downloaded, run and
        // written back before the next is added, so a later pair can read the earlier result from
        // RDRAM. Each reset starts the record index at 0 again. 0x100000, 0x140000 and 0x180000
        // appear in decimal.
        const std::vector<std::string> batched = {
            "reset", "add 0", "record 0", "download 1048576", "run", "writeBack 1048576 240",
            "reset", "add 1", "record 0", "download 1310720", "run", "writeBack 1310720 240",
            "reset", "add 2", "record 0", "download 1572864", "run", "writeBack 1572864 240", "frame"};
        // With GPU copies the three pairs share one reset and one run, and RDRAM is written
        // afterwards in pair order.
        const std::vector<std::string> together = {
            "reset", "add 0", "add 1", "add 2", "record 0", "download 1048576", "record 1", "download 1310720",
            "record 2", "download 1572864", "run", "writeBack 1048576 240", "writeBack 1310720 240",
            "writeBack 1572864 240", "frame"};
        EXPECT_EQ(log.events, copyWithGPU ? together : batched);
        EXPECT_EQ(s.textureCache.locks, 0);
        EXPECT_TRUE(s.state.ramCheckPending);
        // The written-back images are hashed again, so they do not count as CPU writes.
        EXPECT_EQ(s.tracker.calls.back(), "hashTracking");
    }
}

// Render to RAM uses the queues' framebuffer records and render targets, as the workload and
// present threads do, so it waits for the render lock they hold while they use them.
TEST(RenderToRAM, WaitsForTheQueuesRenderLock) {
    RenderToRAMSubmission s;
    Log &log = s.log;
    s.addCall(DLR::ProjectionType::Rectangle, 0, FillMode, 0x100000);
    std::atomic<bool> submitted{false};
    // Taken before the thread starts, so the submission cannot get to the lock first.
    std::unique_lock<std::mutex> held(s.shared.renderMutex);
    std::thread game([&] {
        s.submit();
        submitted = true;
    });
    // Gives the other thread time to reach the lock. A slow machine can only make the check below
    // pass too easily; it cannot make it fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // An expectation and not an assertion: returning here would destroy a thread that is still
    // joinable, which ends the program.
    EXPECT_FALSE(submitted.load()) << "render to RAM ran while another thread held the render lock";
    // Has to come before the join, or both threads would wait for each other for good.
    held.unlock();
    game.join();
    EXPECT_TRUE(std::find(log.events.begin(), log.events.end(), "download 1048576") != log.events.end());
}

// The textures queued while a frame's tiles are identified reach the cache before anyone copies
// its slots: once per frame left to the workload thread, before each render-to-RAM batch.
TEST(RenderToRAM, TextureUploadsAreWaitedForBeforeTheSlotsAreCopied) {
    {
        Submission s;
        s.addCall(DLR::ProjectionType::Rectangle, 0, FillMode);
        s.submit();
        // With render to RAM off there are no batches, so the frame waits once, at its hand-over.
        EXPECT_EQ(s.textureCache.uploadQueueWaits, 1);
    }
    RenderToRAMSubmission s;
    Log &log = s.log;
    s.renderer->logSlotCopies = true;
    s.textureCache.onUploadQueueWait = [&log] { log.add("wait"); };
    s.emulator.copyWithGPU = false;
    s.addCall(DLR::ProjectionType::Rectangle, 0, FillMode, 0x100000);
    s.addCall(DLR::ProjectionType::Rectangle, 0, FillMode, 0x140000);
    s.submit();
    std::vector<std::string> batches;
    for (const std::string &event : log.events) {
        // Keeps the events that show the order in question and drops resets, records, downloads
        // and write-backs. Pairs are matched by the prefix add, since their index follows it.
        if (event == "wait" || event == "slots" || event.rfind("add", 0) == 0 || event == "run") {
            batches.push_back(event);
        }
    }
    EXPECT_EQ(batches, (std::vector<std::string>{"add 0", "wait", "slots", "run", "add 1", "wait", "slots", "run"}));
}

// The debugger's "View Draw Call" N limits what render to RAM draws to the first N + 1 calls of
// the frame, counted across its pairs, as it limits the workload's own draws.
TEST(RenderToRAM, ViewDrawCallLimitsTheCallsDrawn) {
    struct Case {
        int32_t viewDrawCall;
        std::vector<uint32_t> limits;
    };
    // All bits set is the limit that cuts off nothing, and it is what a view setting of -1 must
    // give each pair.
    const uint32_t all = 0xFFFFFFFF;
    // The first pair holds two calls and the others one each. A setting of 2 allows three calls,
    // so the limits are 2, 1 and 0. With 0 a single call is left for the first pair, and the rest
    // still get added with a limit of 0.
    for (const Case &c : {Case{-1, {all, all, all}}, Case{0, {1, 0, 0}}, Case{2, {2, 1, 0}}, Case{3, {2, 1, 1}}}) {
        SCOPED_TRACE(c.viewDrawCall);
        RenderToRAMSubmission s;
        s.emulator.copyWithGPU = true;
        s.state.debugger.viewDrawCall = c.viewDrawCall;
        s.addCall(DLR::ProjectionType::Rectangle, 0, FillMode, 0x100000);
        s.addCall(DLR::ProjectionType::Rectangle, 0, FillMode, 0x100000);
        s.addCall(DLR::ProjectionType::Rectangle, 0, FillMode, 0x140000);
        s.addCall(DLR::ProjectionType::Rectangle, 0, FillMode, 0x180000);
        s.submit();
        EXPECT_EQ(s.renderer->limits, c.limits);
    }
}

} // namespace
