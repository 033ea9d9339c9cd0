// Framebuffer pairs turned into instructions: clear colours and rectangles of fill calls, the
// vertex depth test's index ranges, the draw-call limit, the widescreen squeeze of projections,
// the texture-array set's growth and the GPU tiles of cached textures and tile copies.
#include <gtest/gtest.h>

#include "dlr/render/aspect_rect.h"
#include "dlr/render/framebuffer_renderer.h"
#include "dlr/render/workload.h"
#include "dlr/services/render_worker.h"
#include "dlr/shaders/shader_library.h"
#include "frames/frames_doubles.h"
#include "shader_library/library_test.h"

namespace DLR::test {
namespace {

// Goes into the second word of a call's otherMode. fillCall is its one user in this file;
// triangles() leaves that word as DrawCall initialises it, so its calls come out as draws and not
// as clears.
constexpr uint32_t FillMode = 0x300000;

// Builds a call that the renderer turns into a Clear instruction. The rectangle and the scissor
// are in quarter pixels, so FixedRect(8 * 4, ...) starts at pixel 8; the colour is passed on raw,
// and its meaning depends on the siz of the pair's colour image.
DrawCall fillCall(uint32_t fillColor, FixedRect rect, FixedRect scissor) {
    DrawCall call;
    call.otherMode[1] = FillMode;
    call.fillColor = fillColor;
    call.rect = rect;
    call.scissor = scissor;
    call.triangleCount = 2;
    return call;
}

// Builds an indexed draw whose scissor covers the 320 x 240 frame. The phase is 0 for an ordinary
// draw, 1 for the call that opens a vertex depth test and 2 for the one that closes it.
DrawCall triangles(uint32_t count, uint32_t indexStart, uint8_t testPhase = 0) {
    DrawCall call;
    call.triangleCount = count;
    call.indexStart = indexStart;
    call.vertexTestZPhase = testPhase;
    call.scissor = FixedRect(0, 0, 320 * 4, 240 * 4);
    // The shader description and the raw mode word carry the same bits, so it makes no difference
    // which of the two is read. 0x30 is also the value that the recording tests name Update.
    call.shaderDescription.omL = 0x30;
    call.otherMode[0] = 0x30;
    return call;
}

// A 320 x 240 perspective viewport at index 1 with no extended origin.
uint32_t addViewport(Workload &w, float scaleX = 160.0f) {
    // The viewports, shorts and groups are parallel arrays, so one entry goes into each of them
    // together; pushing to one alone would shift the projections added later. Calls append and
    // never replace, which is why the new index is returned: a test that loops gets a different
    // one in each pass.
    w.drawData.rspViewports.push_back({{scaleX, 120.0f, 511.0f}, {160.0f, 120.0f, 511.0f}});
    w.drawData.projectionShorts.insert(w.drawData.projectionShorts.end(), {1, 1, -1, -1});
    w.drawData.projectionGroups.push_back(int16_t(NoOrigin));
    return uint32_t(w.drawData.rspViewports.size() - 1);
}

// Gives each test a fresh renderer and a workload with one framebuffer pair. The tests fill the
// pair, call addFramebuffer and read the renderer's lists directly, so no command list has to be
// recorded or executed.
class FramebufferInstructions : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        renderer = std::make_unique<FramebufferRenderer>(device(), &library());
        worker = std::make_unique<RenderWorker>(device(), "Test", rhi::RenderCommandListType::DIRECT);
        workload.reset();
        workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        workload.fbPairCount = 1;
        // Quarter pixels again: 1280 x 960 stands for the whole 320 x 240 frame. The squeeze
        // test's narrow viewport is narrower than these bounds.
        pair().drawColorRect = FixedRect(0, 0, 320 * 4, 240 * 4);
        renderer->resetFramebuffers(worker.get(), false, 1.0f, Multisampling());
    }
    // Hands out a reference into the workload, so what a test changes here is what the renderer
    // reads through the input's workload pointer.
    FramebufferPair &pair() { return workload.fbPairs[0]; }

    // Describes a frame at scale 1, with equal framebuffer and target sizes; tests that need
    // another scale change the returned copy. Passing false leaves the colour target null, which
    // makes the pair depth-only. The input holds plain pointers to the fixture's members and owns
    // nothing.
    FramebufferRenderer::FramebufferInput input(bool colorTarget = true) {
        FramebufferRenderer::FramebufferInput in;
        in.worker = worker.get();
        in.target.colorTarget = colorTarget ? &color : nullptr;
        in.target.depthTarget = &depth;
        in.workload = &workload;
        in.fbWidth = 320;
        in.fbHeight = 240;
        in.targetWidth = 320;
        in.targetHeight = 240;
        return in;
    }

    // Both targets are built with device() while the fixture is constructed, so the device must
    // already exist before SetUp runs.
    TargetDouble color{device(), 320, 240, false};
    TargetDouble depth{device(), 320, 240, true};
    // Declared after the targets, so the worker and then the renderer are destroyed before the
    // textures they may point to.
    std::unique_ptr<FramebufferRenderer> renderer;
    std::unique_ptr<RenderWorker> worker;
    Workload workload;
};

// Each case sends one fill call through addFramebuffer and checks the colour conversion together
// with the rectangle. The rectangle and scissor are the same in all cases, so only the image size,
// the colour and the presence of a colour target decide the result.
TEST_F(FramebufferInstructions, FillCallsBecomeClearsOfTheirColourAndRectangle) {
    struct Case {
        const char *what;
        // 2 selects a 16-bit image and 3 a 32-bit one.
        uint8_t siz;
        uint32_t fill;
        bool colorTarget;
        float expected[4];
    };
    // The 16-bit cases use the low half of the word, with five bits for each colour channel and
    // one for alpha. 0xF801 is 11111 00000 00000 1, so red is 31/31 = 1 and alpha 1; 0xFFFE has
    // its last bit clear, so alpha is 0. In the 32-bit case each byte is divided by 255. The depth
    // value ends up in the first component and the other three stay zero.
    const Case cases[] = {
        {"16-bit white without coverage", 2, 0xFFFFFFFE, true, {1, 1, 1, 0}},
        {"16-bit black with coverage", 2, 0x0001, true, {0, 0, 0, 1}},
        {"16-bit red", 2, 0xF801, true, {1, 0, 0, 1}},
        {"32-bit", 3, 0x336699FF, true, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1}},
        {"depth image: the far plane", 2, 0xFFFC, false, {1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the lists of the previous case; the size check and instructions[0] below must
        // refer to this case's call alone.
        renderer->resetFramebuffers(worker.get(), false, 1.0f, Multisampling());
        pair().colorImage.siz = c.siz;
        // The pair is shared by all cases, so its projections are dropped before a new one is
        // added. Otherwise the second case would hold two calls.
        pair().projectionCount = 0;
        pair().addProjection(0, ProjectionType::Rectangle);
        pair().addDrawCall(fillCall(c.fill, FixedRect(8 * 4, 4 * 4, 24 * 4, 20 * 4), FixedRect(0, 0, 16 * 4, 24 * 4)));
        renderer->addFramebuffer(input(c.colorTarget));
        ASSERT_EQ(renderer->instructions.size(), 1u);
        const FramebufferRenderer::Instruction &ins = renderer->instructions[0];
        EXPECT_EQ(ins.type, FramebufferRenderer::InstructionType::Clear);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(ins.clearColor[i], c.expected[i], 1e-6f) << i;
        }
        // The right edge stays at 24 although the scissor ends at 16: the two are carried
        // separately in the instruction, and the cut happens when the clear is recorded.
        EXPECT_EQ(ins.clearRect.left, 8);
        EXPECT_EQ(ins.clearRect.top, 4);
        EXPECT_EQ(ins.clearRect.right, 24);
        EXPECT_EQ(ins.clearRect.bottom, 20);
        EXPECT_EQ(ins.scissor.right, 16);
        ASSERT_EQ(renderer->renderIndices.size(), 1u);
        EXPECT_EQ(renderer->framebufferRecords[0].groupCount, 1u);
    }
}

// Seven calls are laid out so that a rectangle comes before the depth test, three draws lie inside
// it and one follows it. Only the three inside may count towards the test's index range and read
// the tested indices.
TEST_F(FramebufferInstructions, VertexDepthTestCountsOnlyTheDrawsItEncloses) {
    const uint32_t v = addViewport(workload);
    pair().addProjection(0, ProjectionType::Rectangle);
    DrawCall rect = triangles(2, 0);
    rect.rect = FixedRect(0, 0, 40, 40);
    // Differs from the call's indexStart of 0, so a rectangle that took its start from the wrong
    // field would show up as 0 and not 12.
    rect.rectIndexStart = 12;
    pair().addDrawCall(rect);
    pair().addProjection(v, ProjectionType::Perspective);
    // Opens the test without drawing anything: it has no triangles, and its indexStart of 30 is
    // where the test's source range is derived from.
    pair().addDrawCall(triangles(0, 30, 1));
    pair().addDrawCall(triangles(2, 0));
    pair().addDrawCall(triangles(1, 6));
    pair().addDrawCall(triangles(4, 9));
    // Closes the test, also without triangles. It still yields an instruction, of type None, so
    // the positions in the list keep matching the calls.
    pair().addDrawCall(triangles(0, 0, 2));
    pair().addDrawCall(triangles(1, 42));
    renderer->addFramebuffer(input());

    using T = FramebufferRenderer::InstructionType;
    const auto &ins = renderer->instructions;
    // One instruction for each call, in call order, so ins[i] can be read as the result of the
    // i-th call. The assertion also guards the indexing below.
    ASSERT_EQ(ins.size(), 7u);
    EXPECT_EQ(ins[0].type, T::DrawRectangles);
    EXPECT_EQ(ins[0].start, 12u) << "a rectangle before the test keeps its own vertices";
    EXPECT_EQ(ins[0].flags & FramebufferRenderer::FromTestIndices, 0);
    ASSERT_EQ(ins[1].type, T::VertexTestZ);
    // The enclosed draws have 2 + 1 + 4 triangles, and 7 * 3 = 21 indices. The source starts at
    // 33, three past the opening call's 30, and the destination starts at 0, the lowest start
    // among the enclosed draws.
    EXPECT_EQ(ins[1].testZ.indexCount, 21u);
    EXPECT_EQ(ins[1].testZ.srcIndexStart, 33u);
    EXPECT_EQ(ins[1].testZ.dstIndexStart, 0u);
    const uint32_t starts[3] = {0, 6, 9};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(ins[2 + i].type, T::DrawIndexed);
        EXPECT_EQ(ins[2 + i].start, starts[i]) << i;
        EXPECT_NE(ins[2 + i].flags & FramebufferRenderer::FromTestIndices, 0) << i;
    }
    EXPECT_EQ(ins[5].type, T::None);
    EXPECT_EQ(ins[6].start, 42u) << "after the end the face indices are used again";
    EXPECT_EQ(ins[6].flags & FramebufferRenderer::FromTestIndices, 0);
    EXPECT_EQ(renderer->renderIndices.size(), 7u);
}

// A limit of zero must still leave a usable record, with its viewport set, while no instruction,
// group or render index is made for the fill call.
TEST_F(FramebufferInstructions, DrawCallLimitZeroAddsTheRecordOnly) {
    pair().addProjection(0, ProjectionType::Rectangle);
    pair().addDrawCall(fillCall(1, FixedRect(0, 0, 40, 40), FixedRect(0, 0, 40, 40)));
    FramebufferRenderer::FramebufferInput in = input();
    in.drawCallLimit = 0;
    in.resolutionScale[0] = 2.0f;
    in.targetHeight = 480;
    renderer->addFramebuffer(in);
    EXPECT_EQ(renderer->framebufferCount, 1u);
    EXPECT_TRUE(renderer->instructions.empty());
    EXPECT_TRUE(renderer->renderIndices.empty());
    const FramebufferRenderer::FramebufferRecord &record = renderer->framebufferRecords[0];
    EXPECT_EQ(record.groupCount, 0u);
    EXPECT_TRUE(record.groupOrder.empty());
    // The width is 320 times the horizontal scale of 2. The height equals the targetHeight of 480
    // set above, which differs on purpose from the framebuffer's 240.
    EXPECT_FLOAT_EQ(record.viewport.width, 640.0f);
    EXPECT_FLOAT_EQ(record.viewport.height, 480.0f);
}

// A perspective viewport that spans the draw bounds keeps its horizontal scale, and a narrower one
// is scaled by the ratio of the two aspects: (4/3) / (16/9) = 0.75. The vertical scale is 1 in
// both cases.
TEST_F(FramebufferInstructions, PerspectiveProjectionsAreSqueezedUnlessTheyFillTheWideTarget) {
    struct Case {
        const char *what;
        // Half the viewport's width: 160 around the centre at 160 covers 0 to 320, while 80 covers
        // only 80 to 240.
        float viewportScaleX;  // 160: the whole width
        float expectedScaleX;
    };
    // A 4:3 frame shown at 16:9: scale 2 horizontally, 1.5 vertically.
    const Case cases[] = {
        {"full width, wider than tall", 160.0f, 1.0f},
        {"narrower than the draw bounds", 80.0f, 0.75f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        renderer->resetFramebuffers(worker.get(), false, 1.0f, Multisampling());
        pair().projectionCount = 0;
        const uint32_t v = addViewport(workload, c.viewportScaleX);
        pair().addProjection(v, ProjectionType::Perspective);
        pair().addDrawCall(triangles(1, 0));
        FramebufferRenderer::FramebufferInput in = input();
        in.resolutionScale[0] = 2.0f;
        in.resolutionScale[1] = 1.5f;
        // Agrees with the scales above: 320 * 2 = 640 and 240 * 1.5 = 360.
        in.targetWidth = 640;
        in.targetHeight = 360;
        in.nativeAspectRatio = 4.0f / 3.0f;
        in.targetAspectRatio = 16.0f / 9.0f;
        renderer->addFramebuffer(in);
        ASSERT_EQ(renderer->instructions.size(), 1u);
        EXPECT_FLOAT_EQ(renderer->instructions[0].screenScale.x, c.expectedScaleX);
        EXPECT_FLOAT_EQ(renderer->instructions[0].screenScale.y, 1.0f);
    }
}

// Runs the renderer through growing slot counts and watches when the descriptor set is replaced. A
// set that still has room must be kept, since replacing it means writing all its descriptors
// again.
TEST_F(FramebufferInstructions, TextureArraySetGrowsByHalfWhenTheCacheOutgrowsIt) {
    TextureCacheSlotsDouble cache;
    auto texture = texture2D(1, 1, rhi::RenderFormat::R8G8B8A8_UNORM, std::vector<uint8_t>(4, 255).data());
    struct Step {
        uint32_t slots;
        uint32_t capacity;
        bool replaced;
    };
    // The numbers fit a need of one more than the slots, grown by half and rounded down. 10 slots
    // need 11, and 11 * 3 / 2 = 16; 15 need 16, which still fits; 16 need 17, so the set is
    // replaced by one of 25; the last step repeats 16 and must keep it.
    const Step steps[] = {{10, 16, true}, {15, 16, false}, {16, 25, true}, {16, 25, false}};
    // Null before the first step, so the first set that is created counts as a replacement.
    const rhi::RenderDescriptorSet *previous = nullptr;
    for (const Step &s : steps) {
        SCOPED_TRACE(std::to_string(s.slots) + " slots");
        // Raises the cache's version even when the slot count stays the same, which the check of
        // descriptorCacheVersion below relies on.
        cache.fill(s.slots, texture.get());
        renderer->updateTextureCache(&cache);
        renderer->resetFramebuffers(worker.get(), false, 1.0f, Multisampling());
        renderer->endFramebuffers(worker.get(), workload);
        EXPECT_EQ(renderer->textureCount, s.slots);
        EXPECT_EQ(renderer->textureSetCapacityInUse(), s.capacity);
        EXPECT_EQ(renderer->textureSet() != previous, s.replaced);
        previous = renderer->textureSet();
        EXPECT_EQ(renderer->descriptorTextureVersions.size(), s.slots);
        EXPECT_EQ(renderer->descriptorCacheVersion, cache.slots.version);
        // The uploads started by endFramebuffers must be over before the next step changes the
        // cache and the renderer again.
        renderer->waitForUploaders();
    }
    // Toggling replacements makes every slot be written again.
    cache.slots.replacementsEnabled = 1;
    // fill() is not called this time, so the cache's version stays as it was and the flag is the
    // only thing that differs.
    renderer->updateTextureCache(&cache);
    renderer->endFramebuffers(worker.get(), workload);
    EXPECT_EQ(renderer->descriptorReplacementsEnabled, 1u);
    EXPECT_EQ(renderer->descriptorTextureVersions, std::vector<uint32_t>(16, 1));
    renderer->waitForUploaders();
}

// Six tiles cover the ways a tile can be resolved: a cached replacement, an unknown hash, two live
// tile copies, a copy that is gone and an invalid tile. A second round repeats the two copies with
// no free slots.
TEST_F(FramebufferInstructions, GPUTilesOfCachedTexturesAndTileCopies) {
    TextureCacheSlotsDouble cache;
    cache.fill(4, nullptr);
    // Slots are taken from the back of this list, so the first copy gets 3 and the second gets 1.
    cache.slots.freeSlots = {1, 3};
    TextureUse replaced;
    replaced.slot = 2;
    replaced.scale = {4.0f, 4.0f};
    replaced.dimensions = {128.0f, 64.0f, 1.0f};
    replaced.replacementUsed = true;
    replaced.replacementHasMipmaps = true;
    cache.uses[0xABCD] = replaced;
    TileCopiesDouble copies;
    auto copyTexture = texture2D(64, 32, rhi::RenderFormat::R8G8B8A8_UNORM, nullptr);
    TileCopyRecord copy;
    // A plain pointer: copyTexture has to outlive the records and the renderer's use of them.
    copy.texture = copyTexture.get();
    copy.textureWidth = 64;
    copy.textureHeight = 32;
    copy.width = 64;
    copy.height = 32;
    copy.scaledX = true;
    copy.texelShift[0] = 1;
    copy.texelMask[1] = 31;
    // Two ids with equal contents, so the two tiles can differ only in the slot they are given.
    copies.copies[77] = copy;
    copies.copies[78] = copy;

    auto tile = [](uint64_t reference, bool fromCopy) {
        CallTile t;
        t.valid = 1;
        t.textureReference = reference;
        t.fromTileCopy = fromCopy ? 1 : 0;
        t.width = 32;
        t.height = 32;
        t.copyFmt = 2;
        t.exceedsTMEM = 1;
        return t;
    };
    std::vector<CallTile> tiles = {tile(0xABCD, false), tile(0x1234, false), tile(77, true), tile(78, true),
                                   tile(99, true)};
    // The same reference as the first tile, so if the valid flag were ignored its index would
    // become 2 and not stay 4321.
    tiles.push_back(tile(0xABCD, false));
    tiles.back().valid = 0;
    std::vector<GPUTile> out(tiles.size());
    out[4].textureIndex = 1234;  // a copy that is gone leaves its record as it was
    out[5].textureIndex = 4321;
    renderer->updateTextureCache(&cache);
    renderer->setupTextures(tiles.data(), uint32_t(tiles.size()), out.data(), &copies, &cache, 5);

    EXPECT_EQ(out[0].textureIndex, 2u);
    EXPECT_FLOAT_EQ(out[0].tcScale.x, 4.0f);
    EXPECT_FLOAT_EQ(out[0].textureDimensions.x, 128.0f);
    // 0x12 in all. Both this tile and the next one set exceedsTMEM, yet only the next one ends up
    // with 0x8.
    EXPECT_EQ(out[0].flags, 0x2u | 0x10u) << "replacement without the raw-TMEM bit";
    EXPECT_EQ(out[0].texelMask[0], 0xFFFFFFFFu);
    // The cache double answers an unknown hash with a default TextureUse, and the record then
    // points at slot 0 with a scale of 1.
    EXPECT_EQ(out[1].textureIndex, 0u) << "a hash the cache does not hold";
    EXPECT_FLOAT_EQ(out[1].tcScale.x, 1.0f);
    EXPECT_EQ(out[1].flags, 0x8u);
    EXPECT_EQ(out[2].textureIndex, 3u) << "the last free slot first";
    EXPECT_EQ(out[3].textureIndex, 1u);
    // The copy is 64 texels wide and the tile 32, which matches the factor of 2. Only scaledX is
    // set, so the vertical ulScale stays 1.
    EXPECT_FLOAT_EQ(out[2].tcScale.x, 2.0f);
    EXPECT_FLOAT_EQ(out[2].ulScale.x, 2.0f);
    EXPECT_FLOAT_EQ(out[2].ulScale.y, 1.0f);
    EXPECT_EQ(out[2].texelShift[0], 1u);
    EXPECT_EQ(out[2].texelMask[1], 31u);
    EXPECT_EQ(out[2].flags & 0x1Fu, 7u ^ 2u);
    EXPECT_EQ(out[4].textureIndex, 1234u);
    EXPECT_EQ(out[5].textureIndex, 4321u) << "invalid tiles are skipped";
    // One write for each live copy. The cached textures already have their descriptors, and the
    // missing copy and the invalid tile add none.
    ASSERT_EQ(renderer->textureDescriptorWrites.size(), 2u);
    EXPECT_EQ(renderer->textureBarriers.size(), 2u);

    // Without free slots the copies take the slots past the cache's.
    renderer->updateTextureCache(&cache);
    cache.slots.freeSlots.clear();
    // The renderer works from its own copy of the slot lists, so clearing the free list takes
    // effect only after another update.
    renderer->updateTextureCache(&cache);
    renderer->setupTextures(&tiles[2], 2, &out[2], &copies, &cache, 6);
    // The cache has four slots, 0 to 3, so the two copies get 4 and 5 and the texture count
    // becomes 6.
    EXPECT_EQ(out[2].textureIndex, 4u);
    EXPECT_EQ(out[3].textureIndex, 5u);
    EXPECT_EQ(renderer->textureCount, 6u);
}

// Without descriptor indexing the texture array holds a fixed number of descriptors and the
// shaders read slot 0 for an index past them: a slot past the array is lent, for the frame, the
// highest index that none of its tiles uses, and its texture is written there.
TEST_F(FramebufferInstructions, SlotsPastAFixedTextureArrayAreLentIndicesWithinIt) {
    if (!renderer->fixedTextureArray()) {
        GTEST_SKIP() << "the device has descriptor indexing: the array takes every slot";
    }
    const uint32_t range = renderer->textureRange();
    // The test expects indices down to range - 3. With at least 4 descriptors that is 1 or more,
    // so no expected index wraps below zero or lands on slot 0.
    ASSERT_GE(range, 4u);
    // Two textures, so that a descriptor write shows which slot it was made for.
    auto low = texture2D(1, 1, rhi::RenderFormat::R8G8B8A8_UNORM, std::vector<uint8_t>(4, 255).data());
    auto high = texture2D(1, 1, rhi::RenderFormat::R8G8B8A8_UNORM, std::vector<uint8_t>(4, 128).data());
    TextureCacheSlotsDouble cache;
    // The highest slot used below is range + 4, the last one that this fill creates. All slots
    // hold the low texture except range + 2.
    cache.fill(range + 5, low.get());
    cache.slots.textures[range + 2] = high.get();
    const auto use = [](uint32_t slot) {
        TextureUse u;
        u.slot = slot;
        return u;
    };
    cache.uses[1] = use(range + 2);
    cache.uses[2] = use(range - 1);
    cache.uses[3] = use(range + 4);
    auto tile = [](uint64_t reference) {
        CallTile t;
        t.valid = 1;
        t.textureReference = reference;
        t.width = 8;
        t.height = 8;
        return t;
    };
    // Slot range - 1 is within the array and keeps its index, though its tile comes second. So
    // range + 2 is lent range - 2, and its second tile shares that index; range + 4 is lent the
    // next one down, range - 3.
    std::vector<CallTile> tiles = {tile(1), tile(2), tile(1), tile(3)};
    std::vector<GPUTile> out(tiles.size());
    renderer->updateTextureCache(&cache);
    // The tile copies may be null here because no tile is marked as coming from one.
    renderer->setupTextures(tiles.data(), uint32_t(tiles.size()), out.data(), nullptr, &cache, 5);
    EXPECT_EQ(out[0].textureIndex, range - 2) << "the highest index no tile uses";
    EXPECT_EQ(out[1].textureIndex, range - 1) << "a slot within the array keeps its index";
    EXPECT_EQ(out[2].textureIndex, range - 2) << "one slot, one index";
    EXPECT_EQ(out[3].textureIndex, range - 3);
    ASSERT_EQ(renderer->textureDescriptorWrites.size(), 2u);
    EXPECT_EQ(renderer->textureDescriptorWrites[0].index, range - 2);
    EXPECT_EQ(renderer->textureDescriptorWrites[0].texture, high.get());
    EXPECT_EQ(renderer->textureDescriptorWrites[1].index, range - 3);
    EXPECT_EQ(renderer->textureDescriptorWrites[1].texture, low.get());
    renderer->resetFramebuffers(worker.get(), false, 1.0f, Multisampling());
    renderer->endFramebuffers(worker.get(), workload);
    renderer->waitForUploaders();

    // The next frame lends again from its own tiles.
    renderer->updateTextureCache(&cache);
    renderer->setupTextures(&tiles[1], 1, &out[1], nullptr, &cache, 6);
    EXPECT_EQ(out[1].textureIndex, range - 1);
    // The only tile uses a slot within the array, so nothing is lent; the writes of the previous
    // frame must not linger in the list.
    EXPECT_TRUE(renderer->textureDescriptorWrites.empty());
}

} // namespace
} // namespace DLR::test
