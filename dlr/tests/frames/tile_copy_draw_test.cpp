// A texture tile loaded from a framebuffer's RDRAM is drawn from the framebuffer manager's tile
// copy: the framebuffer's target is filled from its RDRAM snapshot at resolution scale 2, the
// region the load covered is copied out of it, and the frame renderer (given the manager as
// the queues give it) samples that copy in a copy-mode draw through the uber pipelines. Each
// drawn pixel is the RGBA5551 pixel of RDRAM under it, decoded from the public format.
#include <gtest/gtest.h>

#include <random>

#include "dlr/render/buffer_uploader.h"
#include "dlr/render/framebuffer_manager.h"
#include "dlr/render/framebuffer_renderer.h"
#include "dlr/render/render_target_manager.h"
#include "dlr/render/workload.h"
#include "dlr/services/render_worker.h"
#include "dlr/shaders/raster_shader_uber.h"
#include "frames/frames_doubles.h"
#include "frames/uber_draw_test.h"
#include "shader_library/library_test.h"

namespace DLR::test {
namespace {

constexpr uint32_t Address = 0x40000;
constexpr uint32_t FbWidth = 64, FbHeight = 32;
// The tile: 32 x 16 pixels of the framebuffer from (16, 8); the draw target has its size.
constexpr uint32_t Left = 16, Top = 8, W = 32, H = 16;

class TileCopyDraw : public UberDrawTest {
protected:
    // RDRAM in the host word order (byte a of N64 memory at a ^ 3).
    std::vector<uint8_t> rdram = std::vector<uint8_t>(1 << 20, 0);
    void put16(uint32_t address, uint16_t value) {
        rdram[address ^ 3] = uint8_t(value >> 8);
        rdram[(address + 1) ^ 3] = uint8_t(value);
    }
};

TEST_F(TileCopyDraw, TileLoadedFromAFramebufferIsDrawnFromItsCopy) {
    RasterShaderUber &u = uber();
    ASSERT_NE(u.pipelines[0], nullptr);
    RenderWorker worker(device(), "Framebuffer Graphics", rhi::RenderCommandListType::DIRECT);
    std::mt19937 random(9);
    std::vector<uint16_t> pixels(FbWidth * FbHeight);
    for (uint32_t i = 0; i < pixels.size(); i++) {
        pixels[i] = uint16_t(random());
        put16(Address + i * 2, pixels[i]);
    }

    // The framebuffer as the GPU drew it, and the TMEM load of its region recorded as the RDP's
    // load path records it.
    FramebufferManager manager;
    manager.setShaderLibrary(&library());
    Framebuffer &f = *manager.getOrCreate(Address, 2, FbWidth, FbHeight);
    f.lastWriteFmt = 0;
    f.lastWriteType = Framebuffer::WriteColor;
    f.writtenBytes = FbWidth * FbHeight * 2;
    Workload workload;
    workload.reset();
    manager.snapshotFramebuffers(workload.rdramSnapshots, rdram.data(), uint32_t(rdram.size()), 0);
    TileCopyRegion region;
    const uint32_t start = Address + (Top * FbWidth + Left) * 2;
    ASSERT_TRUE(manager.calculateTileCopyRegion(f, start, start + H * FbWidth * 2, W, H, region));
    const uint64_t id = manager.findTileCopyId(W, H);
    const uint32_t words = W * H * 2 / 8;
    std::vector<TMEMFramebufferRange *> added;
    manager.insertTMEMRange(Address, 0, words, 511, false, false, &added);
    ASSERT_EQ(added.size(), 1u);
    added[0]->region = region;
    added[0]->tileCopyId = id;
    const TileCopyMatch match = manager.findTileCopyForTile(0, words, W, 2, 0, false, 0);
    ASSERT_EQ(match.tileCopyId, id);
    EXPECT_FALSE(match.reinterpret);

    // The pair: the tile copy made at its start, then one copy-mode draw of two triangles
    // whose texture coordinates are the target's pixel positions.
    workload.addFramebufferPair(0x100000, 0, 2, uint16_t(W), 0x200000);
    workload.fbPairCount = 1;
    FramebufferPair &pair = workload.fbPairs[0];
    pair.startFbOperations = {manager.makeCreateTileCopyOperation(id, region)};
    pair.drawColorRect = FixedRect(0, 0, W * 4, H * 4);
    DrawCall draw;
    draw.triangleCount = 2;
    draw.scissor = FixedRect(0, 0, W * 4, H * 4);
    draw.rectIndexStart = 0;
    draw.textureTileIndex = 0;
    draw.textureTileCount = 1;
    draw.shaderDescription.omH = (2u << 20) | (3u << 6);  // copy mode, no dither
    draw.otherMode[1] = draw.shaderDescription.omH;
    pair.addProjection(0, ProjectionType::Triangle);
    pair.addDrawCall(draw);
    DrawData &d = workload.drawData;
    const float corners[6][2] = {{0, 0}, {float(W), 0}, {0, float(H)}, {float(W), 0}, {float(W), float(H)}, {0, float(H)}};
    for (const auto &c : corners) {
        d.rdpPositions.insert(d.rdpPositions.end(), {c[0], c[1], 0.5f, 1.0f});
        d.rdpTexcoords.insert(d.rdpTexcoords.end(), {c[0], c[1]});
        d.rdpColors.insert(d.rdpColors.end(), {1.0f, 1.0f, 1.0f, 1.0f});
    }
    d.rdpParams.resize(1);
    d.renderParams = {draw.shaderDescription};
    RDPTile tile;
    tile.siz = 2;
    tile.shifts = tile.shiftt = 1.0f;
    tile.lrs = float(W - 1);
    tile.lrt = float(H - 1);
    tile.cms = tile.cmt = 2;
    d.rdpTiles = {tile};
    CallTile callTile;
    callTile.valid = 1;
    callTile.fromTileCopy = 1;
    callTile.textureReference = match.tileCopyId;
    callTile.width = uint16_t(W);
    callTile.height = uint16_t(H);
    callTile.copySiz = match.siz;
    callTile.copyFmt = match.fmt;
    d.callTiles = {callTile};
    BufferUploader drawUploader(device());
    workload.updateDrawDataRanges();
    workload.uploadDrawData(device(), drawUploader);
    workload.resizeOutputBuffers(device());

    // The copy, at resolution scale 2.
    RenderTargetManager targets;
    FramebufferChangePool pool;
    std::unordered_set<RenderTargetInterface *> resized;
    const FramebufferOperationListInterface &ops = workload.pairOperations(0, OperationSide::Start);
    {
        RenderWorkerExecution execution(&worker);
        manager.setupOperations(&worker, ops, {2.0f, 2.0f}, &targets, resized);
        manager.performOperations(&worker, &workload, &pool, ops, &targets, nullptr, {2.0f, 2.0f}, 0);
    }
    const TileCopyRecord *record = manager.tileCopyRecord(id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, W * 2);
    EXPECT_EQ(record->height, H * 2);
    EXPECT_EQ(record->textureWidth, 64u);
    EXPECT_TRUE(record->scaledX && record->scaledY);
    EXPECT_EQ(manager.tileCopyRecord(id + 100), nullptr);

    // The draw, through the renderer's queue calls.
    UberCacheDouble cache(&u);
    FramebufferRenderer renderer(device(), &library());
    TargetPair drawTargets(device(), W, H);
    TargetDouble &color = drawTargets.color;
    const FramebufferRenderer::FramebufferInput input = drawTargets.input(&worker, &workload, W, H, &cache);
    renderer.updateTextureCache(nullptr);
    renderer.setFramebufferManager(&manager);
    renderer.resetFramebuffers(&worker, false, 1.0f, Multisampling());
    renderer.addFramebuffer(input);
    renderer.setupTextures(&worker, workload, nullptr);
    ASSERT_EQ(d.gpuTiles.size(), 1u);
    EXPECT_FLOAT_EQ(d.gpuTiles[0].tcScale.x, 2.0f);
    renderer.endFramebuffers(&worker, workload);
    auto readback = device()->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(W * H * 4));
    rhi::RenderCommandList *list = worker.commandList.get();
    drawUploader.wait();
    list->begin();
    renderer.recordSetup(&worker, {&drawUploader}, nullptr, nullptr, &workload);
    renderer.recordFramebuffer(&worker, 0);
    recordReadback(list, color.getTexture(), readback.get(), rhi::RenderFormat::R8G8B8A8_UNORM, W, H);
    list->end();
    renderer.waitForUploaders();
    worker.execute();
    // The first draw through the uber pipelines compiles them on lavapipe: a loaded machine can
    // outlast one fence time-out, after which the submission is still pending.
    bool finished = false;
    for (int attempt = 0; (attempt < 3) && !finished; attempt++) {
        finished = worker.wait();
    }
    ASSERT_TRUE(finished);

    const std::vector<uint8_t> out = readBuffer<uint8_t>(readback.get(), W * H * 4);
    int wrong = 0;
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            const uint16_t p = pixels[(Top + y) * FbWidth + Left + x];
            const uint8_t *o = &out[(y * W + x) * 4];
            for (uint32_t ch = 0; ch < 3; ch++) {
                const uint32_t c = (p >> (11 - 5 * ch)) & 31;
                wrong += o[ch] != ((c << 3) | (c >> 2));
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace DLR::test
