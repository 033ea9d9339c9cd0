// A 16-bit framebuffer copy read again as 8-bit colour-indexed texels through a palette that the
// interpreter's upload tracker handed to the real texture cache: each byte of the framebuffer's
// pixels picks the palette entry it indexes (RGBA16 and IA16 palettes), decoded here from the
// public TMEM palette layout (entry i at byte 2048 + 8 i, high byte first, four copies).
#include <gtest/gtest.h>

#include "dlr/gbi/state.h"
#include "dlr/render/workload.h"
#include "dlr/textures/texture_cache.h"
#include "framebuffer_gpu_test.h"

namespace DLR::test {
namespace {

using rhi::RenderFormat;

constexpr uint32_t Address = 0x20000;
constexpr uint32_t Width = 16, Height = 4;

// RGBA8 of an IA16 entry: intensity in the high byte, alpha in the low one.
uint32_t ia16(uint16_t c) {
    const uint32_t i = c >> 8;
    return i | (i << 8) | (i << 16) | (uint32_t(c & 0xFF) << 24);
}

class PaletteReinterpretation : public FramebufferGpuTest {
protected:
    void SetUp() override {
        direct = std::make_unique<RenderWorker>(device(), "Texture Direct", rhi::RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(device(), "Texture Copy", rhi::RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, &library());
    }
    void TearDown() override {
        cache.reset();
        copy.reset();
        direct.reset();
    }

    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
    std::unique_ptr<TextureCache> cache;
};

TEST_F(PaletteReinterpretation, EightBitIndicesDrawThePaletteColours) {
    struct Case {
        const char *name;
        uint32_t tlut;
        uint32_t (*decode)(uint16_t);
    };
    const Case cases[] = {{"RGBA16", 0x8000, rgba5551}, {"IA16", 0xC000, ia16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShaderLibrary &lib = library();
        uint32_t mi = 0;
        State state(rdram.data(), uint32_t(rdram.size()), &mi, [] {});
        // The palette as a TLUT load leaves it in TMEM.
        std::vector<uint16_t> palette(256);
        for (uint32_t i = 0; i < 256; i++) {
            palette[i] = uint16_t(random());
            for (uint32_t j = 0; j < 8; j++) {
                state.rdp->TMEM[2048 + i * 8 + j] = uint8_t((j & 1) ? palette[i] : (palette[i] >> 8));
            }
        }
        const uint64_t paletteHash = state.textureUploadTracker.hashPalette(state, cache.get(), 1, 2048, 2048);
        EXPECT_EQ(state.textureUploadTracker.hashPalette(state, cache.get(), 1, 2048, 2048), paletteHash);
        cache->waitForUploadQueue();

        // A 16-bit framebuffer whose pixel bytes are the indices.
        FramebufferManager manager;
        manager.setShaderLibrary(&lib);
        Framebuffer &f = *manager.getOrCreate(Address, 2, Width, Height);
        f.lastWriteFmt = 0;
        f.lastWriteType = Framebuffer::WriteColor;
        f.writtenBytes = Width * Height * 2;
        f.ditherCounts[3] = 1;  // drawn without dither
        std::vector<uint8_t> indices(Width * Height * 2);
        for (uint32_t i = 0; i < indices.size(); i++) {
            indices[i] = uint8_t(random());
            put8(Address + i, indices[i]);
        }
        Workload workload;
        workload.reset();
        workload.addFramebufferPair(Address, 0, 2, uint16_t(Width), 0);
        manager.snapshotFramebuffers(workload.rdramSnapshots, rdram.data(), uint32_t(rdram.size()), 0);
        TileCopyRegion region;
        ASSERT_TRUE(manager.calculateTileCopyRegion(f, Address, Address + Width * Height * 2, 0, 0, region));
        ReinterpretTileParams params;
        params.sourceId = manager.findTileCopyId(Width, Height);
        params.sourceSiz = 2;
        params.sourceFmt = 0;
        params.destinationId = manager.findTileCopyId(Width, Height);
        params.tileSiz = 1;
        params.tileFmt = 2;
        params.paletteHash = paletteHash;
        params.tlut = c.tlut;
        workload.fbPairs[0].startFbOperations = {manager.makeCreateTileCopyOperation(params.sourceId, region),
                                                 manager.makeReinterpretTileOperation(params)};
        const FramebufferOperationListInterface &ops = workload.pairOperations(0, OperationSide::Start);
        RenderTargetManager targets;
        FramebufferChangePool pool;
        std::unordered_set<RenderTargetInterface *> resized;
        record([&](rhi::RenderCommandList *) {
            manager.setupOperations(worker(), ops, {1.0f, 1.0f}, &targets, resized);
            manager.performOperations(worker(), &workload, &pool, ops, &targets, cache.get(), {1.0f, 1.0f}, 0);
        });
        TileCopy *result = manager.findTileCopy(params.destinationId);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->width, Width * 2);
        const std::vector<uint32_t> texels =
            readTexture<uint32_t>(result->texture.get(), RenderFormat::R8G8B8A8_UNORM, result->allocWidth, Height);
        int wrong = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width * 2; x++) {
                const uint32_t expected = c.decode(palette[indices[y * Width * 2 + x]]);
                wrong += texels[y * result->allocWidth + x] != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
} // namespace DLR::test
