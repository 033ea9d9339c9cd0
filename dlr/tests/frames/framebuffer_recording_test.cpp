// Playing instructions back: what reaches the command list (decal depth-read switching, clear
// rectangles, rebinding after the vertex depth test, draws whose scissor is empty) and, on the
// device, the pixels a fill call clears.
#include <gtest/gtest.h>

#include <algorithm>

#include "dlr/render/framebuffer_renderer.h"
#include "dlr/render/workload.h"
#include "dlr/services/render_worker.h"
#include "dlr/shaders/shader_descriptor_sets.h"
#include "dlr/shaders/shader_library.h"
#include "frames/frames_doubles.h"
#include "shader_library/library_test.h"

namespace DLR::test {
namespace {

using T = FramebufferRenderer::InstructionType;

// Makes a pointer that serves only as an identity: the recording list stores or compares it and
// never follows it. The factor of 64 keeps the values distinct and aligned; n must not be 0, as
// that would give null.
const rhi::RenderPipeline *fakePipeline(uintptr_t n) { return reinterpret_cast<const rhi::RenderPipeline *>(n * 64); }
// In these tests 1 is the ordinary framebuffer and 2 the one with read-only depth.
const rhi::RenderFramebuffer *fakeFramebuffer(uintptr_t n) {
    return reinterpret_cast<const rhi::RenderFramebuffer *>(n * 64);
}

// Puts a recording command list in place of the worker's own, so recordFramebuffer can run with
// made-up pipelines and framebuffers. Tests describe the instructions, call play() and then read
// the list's text lines.
class FramebufferRecording : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        renderer = std::make_unique<FramebufferRenderer>(device(), &library());
        worker = std::make_unique<RenderWorker>(device(), "Test", rhi::RenderCommandListType::DIRECT);
        auto recording = std::make_unique<RecordingCommandList>();
        list = recording.get();
        // The real list is kept aside so that TearDown can return it. The worker owns the
        // recording list from here on, and the raw pointer is only for reading it.
        realList = std::move(worker->commandList);
        worker->commandList = std::move(recording);
        // Must be the same fake that play() stores as framebufferDepthRead; the list recognises
        // the switch to read-only depth by comparing pointers.
        list->depthReadFramebuffer = fakeFramebuffer(2);

        // What a frame's set-up leaves for drawing: sets, the uber layout, vertex and index views.
        const RSPModifyDescriptorSet anySet(nullptr);
        // Any layout will do for these two sets, because the recording list notes at most the
        // index a set is bound to and does not use its contents.
        renderer->commonDescriptorSet = device()->createDescriptorSet(anySet.descriptorSetDesc);
        renderer->textureDescriptorSet = device()->createDescriptorSet(anySet.descriptorSetDesc);
        renderer->uberPipelineLayout = library().rspModify.pipelineLayout.get();
        // Not a real buffer, just a pointer that is not null, so that the views look filled in.
        auto *fakeBuffer = reinterpret_cast<rhi::RenderBuffer *>(uintptr_t(4096));
        for (auto &view : renderer->processedVertexViews) {
            view.buffer = rhi::RenderBufferReference(fakeBuffer);
        }
        for (auto &view : renderer->rawVertexViews) {
            view.buffer = rhi::RenderBufferReference(fakeBuffer);
        }
        renderer->indexViews[0].buffer = rhi::RenderBufferReference(fakeBuffer);
        renderer->indexViews[1].buffer = rhi::RenderBufferReference(fakeBuffer);
        renderer->vertexTestZIndexBuffer = fakeBuffer;
        renderer->updateVertexTestZDescriptors(workload);
    }

    // Assigning the real list destroys the recording one, so the raw pointer must not be used
    // after this.
    void TearDown() override {
        // The recording list is not the device's: put the real one back before the worker goes.
        worker->commandList = std::move(realList);
        LibraryTest::TearDown();
    }

    // One record over the doubles' targets drawing the instructions in one group.
    void play(const std::vector<FramebufferRenderer::Instruction> &instructions, bool withColor = true) {
        // Sets the renderer's lists directly and bypasses addFramebuffer, so a test controls
        // exactly which instructions are played and in what order.
        renderer->instructions = instructions;
        renderer->framebufferRecords.resize(1);
        FramebufferRenderer::FramebufferRecord &record = renderer->framebufferRecords[0];
        const FramebufferSetBuilder sets;
        // The two sets share one layout but are separate objects, one for each depth mode.
        record.depthReadSet = device()->createDescriptorSet(sets.builder.descriptorSetDesc);
        record.depthWriteSet = device()->createDescriptorSet(sets.builder.descriptorSetDesc);
        record.target.colorTarget = withColor ? &color : nullptr;
        record.target.depthTarget = &depth;
        record.target.framebuffer = fakeFramebuffer(1);
        record.target.framebufferDepthRead = fakeFramebuffer(2);
        record.instructionGroups.assign(1, {});
        // The group refers to instructions by index, in their given order, and it is the only
        // group in the record.
        for (uint32_t i = 0; i < instructions.size(); i++) {
            record.instructionGroups[0].push_back(i);
        }
        record.groupCount = 1;
        record.groupOrder = {{0, 0}};
        renderer->framebufferCount = 1;
        // Taken from the fixture's members, so a test has to set those before it calls play().
        record.target.colorSampleCount = colorSamples;
        record.target.depthSampleCount = depthSamples;
        // A test may play several times; clearing here makes its counts cover only the latest run.
        list->calls.clear();
        list->pipelines.clear();
        renderer->recordFramebuffer(worker.get(), 0);
    }

    // The defaults give a draw over the whole 32 x 24 target with fake pipeline 1, so repeated
    // draws share all their state and a rebinding stands out. One triangle is recorded as three
    // indices or vertices.
    static FramebufferRenderer::Instruction draw(uint32_t omL, rhi::RenderRect scissor = {0, 0, 32, 24},
                                                 uintptr_t pipeline = 1, T type = T::DrawIndexed) {
        FramebufferRenderer::Instruction ins;
        ins.type = type;
        ins.shaderDescription.omL = omL;
        ins.scissor = scissor;
        ins.pipeline = fakePipeline(pipeline);
        ins.triangleCount = 1;
        return ins;
    }
    // The colour has only its first component set, which is also the value a depth-only pair
    // clears its depth to.
    static FramebufferRenderer::Instruction clear(rhi::RenderRect rect) {
        FramebufferRenderer::Instruction ins;
        ins.type = T::Clear;
        ins.clearRect = rect;
        ins.scissor = {0, 0, 32, 24};
        ins.clearColor[0] = 0.5f;
        return ins;
    }

    // Describes a set with a constant buffer at 0 and textures at 1 and 2. The builder is a
    // member, so the description stays alive while play() creates its sets from it.
    struct FramebufferSetBuilder {
        rhi::DescriptorSetBuilder builder;
        FramebufferSetBuilder() {
            builder.begin();
            builder.addConstantBuffer(0);
            builder.addTexture(1);
            builder.addTexture(2);
            builder.end();
        }
    };

    TargetDouble color{device(), 32, 24, false};
    TargetDouble depth{device(), 32, 24, true};
    std::unique_ptr<FramebufferRenderer> renderer;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<rhi::RenderCommandList> realList;
    // Not owned: valid from SetUp until TearDown gives the worker its real list back.
    RecordingCommandList *list = nullptr;
    Workload workload;
    // Sample counts for the next play(). They go into the record's target and do not change the
    // textures, which stay as TargetDouble made them.
    uint32_t colorSamples = 1;
    uint32_t depthSamples = 1;
};

// The depth mode changes only when a draw needs it to. The two decals and the compare-only draw
// run with read-only depth, the updating draw switches back, and the last draw stays in write mode
// although it only compares.
TEST_F(FramebufferRecording, DecalDrawsSwitchToReadOnlyDepthOnceAndDepthUpdatesSwitchBack) {
    // All three have the compare bit 0x10. Only Update adds 0x20, which writes depth and therefore
    // cannot run on a read-only attachment.
    constexpr uint32_t Decal = 0xC00 | 0x10, Update = 0x20 | 0x10, Compare = 0x10;
    play({draw(Decal), draw(Decal), draw(Compare), draw(Update), draw(Compare)});
    const std::vector<std::string> &c = list->calls;
    EXPECT_EQ(list->count("setFramebuffer depthRead"), 1) << "two decal draws in a row switch once";
    // Entry: colour write (3) and depth write (4); then depth read (5) and back to depth write.
    EXPECT_EQ(c[0], "barriers 0 3 4");
    const auto readSwitch = std::find(c.begin(), c.end(), "setFramebuffer depthRead");
    ASSERT_NE(readSwitch, c.end());
    // The layout change has to come directly before the framebuffer is bound. Stepping back one is
    // valid because the list opens with the entry barriers.
    EXPECT_EQ(*(readSwitch - 1), "barriers 0 5");
    // The count goes by prefix, so the entry line "barriers 0 3 4" does not match and only the
    // return to depth write is counted.
    EXPECT_EQ(list->count("barriers 0 4"), 1) << "the draw that updates depth goes back once";
    // Draws: 5, each with its push constants; the pipeline is set once (all share it).
    EXPECT_EQ(list->count("drawIndexed"), 5);
    EXPECT_EQ(list->count("setPipeline"), 1);
    EXPECT_EQ(list->count("setScissors"), 1);
    // The compare-only draw after the decals draws in depth-read mode: no switch before it.
    const auto back = std::find(c.begin(), c.end(), "barriers 0 4");
    ASSERT_NE(back, c.end());
    // The range runs from the switch to the return and must hold three draws: both decals and the
    // compare-only one.
    EXPECT_EQ(std::count(readSwitch, back, std::string("drawIndexed 3 0")), 3);
}

// A clear of the whole target is recorded with no rectangle and a partial one with exactly one.
// The rectangle is cut to the target before that choice is made.
TEST_F(FramebufferRecording, ClearsPassARectangleOnlyWhenTheyDoNotCoverTheTarget) {
    // On a 32 x 24 target the first is exact, the second one column short, the third cut from
    // -8..64 to the full size, and the fourth starts at x 40, past the right edge, so nothing of
    // it is left.
    play({clear({0, 0, 32, 24}), clear({0, 0, 31, 24}), clear({-8, -8, 64, 64}), clear({40, 0, 50, 8})});
    const std::vector<std::string> &c = list->calls;
    std::vector<std::string> clears;
    // Keeps only the lines that start with "clear", so barriers and bindings do not affect the
    // positions checked below.
    std::copy_if(c.begin(), c.end(), std::back_inserter(clears),
                 [](const std::string &s) { return s.rfind("clear", 0) == 0; });
    ASSERT_EQ(clears.size(), 3u) << "a rectangle outside the target clears nothing";
    EXPECT_EQ(clears[0], "clearColor 0");
    EXPECT_EQ(clears[1], "clearColor 1 0 0 31 24");
    EXPECT_EQ(clears[2], "clearColor 0") << "a rectangle past the target is cut to it";

    play({clear({0, 0, 32, 24})}, false);
    // The depth value is printed with six decimals, as 0.500000; the prefix match lets the shorter
    // text find it.
    EXPECT_EQ(list->count("clearDepth 0 0.5"), 1) << "without a colour target the depth is cleared";
}

// The test runs as a compute dispatch between two identical draws. Without the dispatch the second
// draw would need no new bindings, so whatever is bound after it was bound because of it.
TEST_F(FramebufferRecording, VertexDepthTestRebindsWhatTheDrawsUse) {
    FramebufferRenderer::Instruction test;
    test.type = T::VertexTestZ;
    play({draw(0x10), test, draw(0x10)});
    const std::vector<std::string> &c = list->calls;
    EXPECT_EQ(list->count("dispatch 1 1 1"), 1);
    EXPECT_EQ(list->count("setComputeDescriptorSet 1"), 1) << "the depth-read set at compute set 1";
    const auto dispatch = std::find(c.begin(), c.end(), "dispatch 1 1 1");
    ASSERT_NE(dispatch, c.end());
    // The draw after the test binds its vertex buffers, scissor and pipeline again.
    for (const char *call : {"setVertexBuffers", "setScissors", "setPipeline", "setGraphicsPipelineLayout"}) {
        // The search starts at the dispatch, because the first draw has already recorded the same
        // calls earlier in the list.
        EXPECT_NE(std::find_if(dispatch, c.end(), [&](const std::string &s) { return s.rfind(call, 0) == 0; }),
                  c.end())
            << call;
    }
    // Once is enough for both: the draw after the test only compares, so it can stay in read-only
    // mode.
    EXPECT_EQ(list->count("setFramebuffer depthRead"), 1) << "the test reads the depth";
}

// The colour target's sample count decides when there is a colour target, and the depth target's
// when there is none.
TEST_F(FramebufferRecording, VertexDepthTestVariantFollowsTheTargetsSampleCount) {
    FramebufferRenderer::Instruction test;
    test.type = T::VertexTestZ;
    const rhi::RenderPipeline *single = library().rspVertexTestZ.pipeline.get();
    const rhi::RenderPipeline *multi = library().rspVertexTestZMS.pipeline.get();
    ASSERT_NE(single, nullptr);
    ASSERT_NE(multi, nullptr);
    struct Case {
        const char *what;
        bool withColor;
        uint32_t colorSamples, depthSamples;
        const rhi::RenderPipeline *expected;
    };
    // The last two cases give the absent colour target a count that contradicts the depth's, so
    // reading the wrong one would pick the other pipeline.
    const Case cases[] = {
        {"single-sampled colour", true, 1, 1, single},
        {"multisampled colour", true, 4, 4, multi},
        {"depth only, multisampled depth", false, 1, 4, multi},
        {"depth only, single-sampled depth", false, 4, 1, single},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        colorSamples = c.colorSamples;
        depthSamples = c.depthSamples;
        play({test}, c.withColor);
        // The played list holds nothing but the test, so its pipeline is the only one set.
        ASSERT_EQ(list->pipelines.size(), 1u);
        EXPECT_EQ(list->pipelines[0], c.expected);
    }
}

// The middle draw has a scissor with equal left and right edges and a pipeline of its own. Had it
// been handled at all, pipeline 2 and then pipeline 1 again would make three calls of setPipeline
// and not one.
TEST_F(FramebufferRecording, DrawWithEmptyScissorRecordsNothing) {
    play({draw(0x10, {0, 0, 32, 24}, 1), draw(0x10, {10, 10, 10, 20}, 2), draw(0x10, {0, 0, 32, 24}, 1)});
    EXPECT_EQ(list->count("drawIndexed"), 2);
    EXPECT_EQ(list->count("setPipeline"), 1) << "not even a pipeline change";
    EXPECT_EQ(list->count("setScissors"), 1);
}

// A draw with noise is followed by two extra passes, or by a single one when the negative flag is
// set as well. The extra passes change the pipeline, so the plain draw in the middle must set its
// own again.
TEST_F(FramebufferRecording, PostBlendNoiseDrawsTwoPassesOrTheNegativeOne) {
    // Three values different from the draws' own pipeline 1, so that each change of pipeline is a
    // real one.
    renderer->postBlendNoisePipelines = {fakePipeline(7), fakePipeline(8), fakePipeline(9)};
    FramebufferRenderer::Instruction noisy = draw(0, {0, 0, 32, 24}, 1, T::DrawRectangles);
    noisy.flags = FramebufferRenderer::PostBlendNoise;
    FramebufferRenderer::Instruction negative = noisy;
    // Adds to the noise flag and does not replace it; the negative variant carries both.
    negative.flags |= FramebufferRenderer::PostBlendNoiseNegative;
    play({noisy, draw(0, {0, 0, 32, 24}, 1, T::DrawRectangles), negative});
    // The noisy draw gives 1 + 2, the plain one 1 and the negative one 1 + 1, six in all. The
    // space in "draw 3" keeps indexed draws out of the count.
    EXPECT_EQ(list->count("draw 3"), 1 + 2 + 1 + 1 + 1);
    // 1, add, subtract; 1 again after the noise passes; the third draw keeps 1, then negative.
    EXPECT_EQ(list->count("setPipeline"), 3 + 1 + 1) << "the draw after the noise sets its pipeline again";
}

// Checks the flag on both targets after a draw, then on a depth-only pair, where the colour target
// must be left alone.
TEST_F(FramebufferRecording, RecordedPairsMarkTheirTargetsForResolve) {
    // A multisampled target is resolved only when marked: drawing must mark both targets.
    play({draw(0x10)});
    EXPECT_TRUE(color.needsResolve);
    EXPECT_TRUE(depth.needsResolve);

    // Lowered again, because the first play() raised both and the second check would otherwise see
    // old values.
    color.needsResolve = depth.needsResolve = false;
    play({clear({0, 0, 32, 24})}, false);
    EXPECT_TRUE(depth.needsResolve) << "a depth-only pair marks its depth target";
    EXPECT_FALSE(color.needsResolve) << "a target the pair does not use stays as it was";
}

// On the device: a fill call writes exactly the pixels of its rectangle inside its scissor.
TEST_F(LibraryTest, FillCallClearsExactlyItsScissoredPixels) {
    // Uses the plain library fixture and a real worker, since here the commands have to be
    // executed and not recorded as text.
    FramebufferRenderer renderer(device(), &library());
    RenderWorker worker(device(), "Framebuffer Graphics", rhi::RenderCommandListType::DIRECT);
    TargetPair targets(device(), 32, 24);
    TargetDouble &color = targets.color;

    Workload workload;
    workload.reset();
    workload.addFramebufferPair(0x100000, 0, 2, 32, 0x200000);
    workload.fbPairCount = 1;
    FramebufferPair &pair = workload.fbPairs[0];
    pair.drawColorRect = FixedRect(0, 0, 32 * 4, 24 * 4);
    pair.addProjection(0, ProjectionType::Rectangle);
    auto fill = [](uint32_t colour, FixedRect rect, FixedRect scissor) {
        DrawCall call;
        call.otherMode[1] = 0x300000;
        call.fillColor = colour;
        call.rect = rect;
        call.scissor = scissor;
        call.triangleCount = 2;
        return call;
    };
    // The whole target black, then red over x 8..23, y 4..19 with the scissor ending at x 16.
    pair.addDrawCall(fill(0x0001, FixedRect(0, 0, 32 * 4, 24 * 4), FixedRect(0, 0, 32 * 4, 24 * 4)));
    // The rectangle spans x 8 to 24 but the scissor stops at 16, so 8 columns remain, over the 16
    // rows from 4 to 20. It comes after the black fill, which would otherwise cover it.
    pair.addDrawCall(fill(0xF801, FixedRect(8 * 4, 4 * 4, 24 * 4, 20 * 4), FixedRect(0, 0, 16 * 4, 24 * 4)));

    // The raster shader cache may be null because the pair holds only fills, which become clears
    // and need no shader.
    const FramebufferRenderer::FramebufferInput input = targets.input(&worker, &workload, 32, 24, nullptr);
    // Order matters: the lists are reset, the pair is added, and endFramebuffers closes the set
    // before recordSetup and recordFramebuffer put it into the command list.
    renderer.resetFramebuffers(&worker, false, 1.0f, Multisampling());
    renderer.updateTextureCache(nullptr);
    renderer.addFramebuffer(input);
    renderer.endFramebuffers(&worker, workload);
    auto readback = device()->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(32 * 24 * 4));
    rhi::RenderCommandList *list = worker.commandList.get();
    list->begin();
    renderer.recordSetup(&worker, {}, nullptr, nullptr, &workload);
    renderer.recordFramebuffer(&worker, 0);
    recordReadback(list, color.getTexture(), readback.get(), rhi::RenderFormat::R8G8B8A8_UNORM, 32, 24);
    list->end();
    // Waits between recording and execution, so the uploaded data is complete before the commands
    // that may read it are submitted.
    renderer.waitForUploaders();
    worker.execute();
    ASSERT_TRUE(worker.wait());
    const std::vector<uint8_t> pixels = readBuffer<uint8_t>(readback.get(), 32 * 24 * 4);
    int red = 0;
    for (uint32_t y = 0; y < 24; y++) {
        for (uint32_t x = 0; x < 32; x++) {
            // The rows are tightly packed with four bytes for each pixel, so pixel (8, 4) starts
            // at byte (4 * 32 + 8) * 4 = 544.
            const uint8_t *p = &pixels[(y * 32 + x) * 4];
            const bool inside = (x >= 8) && (x < 16) && (y >= 4) && (y < 20);
            red += inside ? 1 : 0;
            ASSERT_EQ(p[0], inside ? 255 : 0) << x << ", " << y;
            ASSERT_EQ(p[1], 0) << x << ", " << y;
            // Both fill colours have their lowest bit set, so alpha is full inside and outside the
            // red area.
            ASSERT_EQ(p[3], 255) << x << ", " << y;
        }
    }
    // 8 columns by 16 rows, 128 pixels: confirms that the expected area was really visited and is
    // not empty.
    EXPECT_EQ(red, 8 * 16);
}

} // namespace
} // namespace DLR::test
