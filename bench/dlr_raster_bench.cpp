// A fragment-bound batch (full-target textured rectangles, two combiner cycles and a blend over
// memory) drawn on the Vulkan device with a description's specialised pipeline against the
// uber pipeline: the specialised pipeline must take at most 2/3 of the uber pipeline's time.
// BM_SpecialisedVsUber alternates the two batches so that each ratio compares work measured
// under the same load, and reports the median ratio against its target of 2/3. Afterwards one
// batch of each pipeline is read back: a batch that left the target (nearly) blank fails.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dlr/render/gpu_records.h"
#include "dlr/shaders/raster_shader.h"
#include "dlr/shaders/raster_shader_uber.h"
#include "dlr/shaders/shader_descriptor_sets.h"
#include "rhi/render_interface.h"
#include "bench_support.h"

namespace {

using namespace rhi;
using Clock = std::chrono::steady_clock;

// Side of the square target in pixels. The viewport, scissor, depth textures, vertex positions and
// readback buffer all take their size from it, so one batch shades 512 * 512 * 2 = 524,288
// fragments.
constexpr uint32_t Size = 512;
// Each draw covers the whole target; a software rasteriser takes tens of milliseconds a draw.
constexpr uint32_t DrawsPerBatch = 2;

// (TEXEL0 - ENV) * PRIM + SHADE, then COMBINED * ENV_ALPHA + PRIM; two cycles, bilinear, no
// dither; the pixel over memory with force blend.
const DLR::ShaderDescription Description = {
    (1u << 20) | (3u << 15) | (1u << 12) | (3u << 9) | (0u << 5) | 12u,
    (5u << 28) | (15u << 24) | (0u << 21) | (5u << 18) | (4u << 15) | (7u << 12) | (7u << 9) | (3u << 6) | (7u << 3) | 7u,
    (1u << 14) | (0u << 30) | (0u << 26) | (1u << 22) | (0u << 18) | (0u << 28) | (0u << 24) | (1u << 20) | (0u << 16),
    (1u << 20) | (3u << 6) | (2u << 12),
    DLR::RenderFlag::SmoothShading | DLR::RenderFlag::UsesTexel0,
};

// Everything both pipelines need to draw the same batch, built once by the constructor and then
// reused by runBatch. One command list, one fence and one target serve all batches, which works
// because each submission is waited for before the next is recorded. Members are destroyed in
// reverse order of declaration, so the interface and device must stay first to outlive the
// resources made from them.
struct Scene {
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<DLR::RasterShaderUber> uber;
    std::unique_ptr<DLR::RasterShader> specialised;
    std::unique_ptr<DLR::FramebufferRendererDescriptorCommonSet> commonSet;
    std::unique_ptr<DLR::FramebufferRendererDescriptorTextureSet> textureSet, tmemSet;
    std::unique_ptr<DLR::FramebufferRendererDescriptorFramebufferSet> framebufferSet;
    // Non-owning pointers into the four sets above. The index is the set number that runBatch
    // binds: 0 common, 1 textures, 2 tmem, 3 framebuffer.
    std::vector<RenderDescriptorSet *> descriptorSets;
    std::vector<std::unique_ptr<RenderBuffer>> buffers;
    std::unique_ptr<RenderTexture> texture, tmemTexture, backgroundDepth, target, depth;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderBuffer> readback;
    DLR::RasterSpirvSlots slots;
    DLR::RasterSpirvWords slotWords;
    // Becomes true on the constructor's last line. Each early return leaves it false with later
    // members still null, so test it before using anything else here.
    bool ready = false;

    // Makes an upload buffer holding a copy of the data, at least 256 bytes long and zeroed past
    // the data. The minimum matters because the descriptors below bind fixed ranges of up to 256
    // bytes even for smaller structs; the 96 bytes of vertex colours, for example, also get 256.
    // `buffers` keeps ownership, and the returned pointer stays valid when that vector grows,
    // since only the unique_ptrs move.
    RenderBuffer *hostBuffer(const void *data, size_t size, RenderBufferFlags flags) {
        buffers.push_back(device->createBuffer(RenderBufferDesc::UploadBuffer(std::max<size_t>(size, 256), flags)));
        void *mapped = buffers.back()->map();
        std::memset(mapped, 0, std::max<size_t>(size, 256));
        std::memcpy(mapped, data, size);
        buffers.back()->unmap();
        return buffers.back().get();
    }

    // The order follows the dependencies: the uber shader comes first because its pipeline layout,
    // samplers and texture count are used to build the specialised shader and the descriptor sets.
    Scene() {
        renderInterface = createVulkanInterface();
        if (renderInterface == nullptr) return;
        device = renderInterface->createDevice("");
        if (device == nullptr) return;
        uber = std::make_unique<DLR::RasterShaderUber>(device.get(), RenderShaderFormat::SPIRV, DLR::Multisampling(),
                                                       nullptr, 4);
        // Waiting here keeps pipeline creation out of the batches timed later.
        uber->waitForPipelineCreation();
        // The modules are parsed for the uber shader's texture count, the same count that sizes
        // the two texture sets below.
        if (!DLR::parseRasterSpirvModules(slots, slotWords, uber->textureCount)) return;
        // Built on the uber shader's pipeline layout, so the same descriptor sets, push constants
        // and vertex buffers fit both pipelines and a batch differs in nothing but the pipeline.
        specialised = std::make_unique<DLR::RasterShader>(Description, device.get(), uber->pipelineLayout.get(),
                                                          RenderShaderFormat::SPIRV, DLR::Multisampling(), nullptr, slots);
        if (specialised->pipeline == nullptr) return;

        const RenderDeviceCapabilities &caps = device->getCapabilities();
        const uint32_t textureCount = uber->textureCount;
        commonSet = std::make_unique<DLR::FramebufferRendererDescriptorCommonSet>(
            *uber->linearSamplers, *uber->nearestSamplers, caps.raytracing, device.get());
        textureSet = std::make_unique<DLR::FramebufferRendererDescriptorTextureSet>(device.get(), textureCount, textureCount);
        tmemSet = std::make_unique<DLR::FramebufferRendererDescriptorTextureSet>(device.get(), textureCount, textureCount);
        framebufferSet = std::make_unique<DLR::FramebufferRendererDescriptorFramebufferSet>(device.get());
        descriptorSets = {commonSet->descriptorSet.get(), textureSet->descriptorSet.get(), tmemSet->descriptorSet.get(),
                          framebufferSet->descriptorSet.get()};

        DLR::FrameParams frameParams;
        DLR::RenderIndices indices;
        indices.rdpTileCount = 1;
        // The uber shader was created without a description, so the same five words are also put
        // in a buffer. Both pipelines then draw the same material; changing one side alone would
        // make the ratio compare different work.
        DLR::RenderParams renderParams = {Description.ccL, Description.ccH, Description.omL, Description.omH,
                                          Description.flags};
        DLR::RDPParams params;
        params.primColor = {0.8f, 0.5f, 0.2f, 0.6f};
        params.envColor = {0.1f, 0.3f, 0.7f, 0.4f};
        DLR::RDPTile tile;
        // The tile values follow the 32 x 32 texture made below: 32 texels a side, the last one at
        // 31.
        tile.masks = tile.maskt = 32;
        tile.shifts = tile.shiftt = 1.0f;
        tile.lrs = tile.lrt = 31.0f;
        DLR::GPUTile gpuTile;
        gpuTile.tcScale = {1.0f, 1.0f};
        gpuTile.textureDimensions = {32.0f, 32.0f, 1.0f};
        DLR::FramebufferParams fbParams;
        fbParams.resolution = {float(Size), float(Size)};
        fbParams.resolutionScale = {1.0f, 1.0f};
        // Element strides in bytes. The range bound with each is the largest multiple of the
        // stride that fits in 256 bytes: 2 * 128, 4 * 64, 4 * 52 = 208 and 12 * 20 = 240.
        const RenderBufferStructuredView s128 = {128, 0}, s64 = {64, 0}, s52 = {52, 0}, s20 = {20, 0};
        RenderDescriptorSet *common = descriptorSets[0];
        common->setBuffer(0, hostBuffer(&frameParams, sizeof(frameParams), RenderBufferFlag::CONSTANT), 256);
        common->setBuffer(1, hostBuffer(&params, sizeof(params), RenderBufferFlag::STORAGE), 256, &s128);
        common->setBuffer(2, hostBuffer(&tile, sizeof(tile), RenderBufferFlag::STORAGE), 256, &s64);
        common->setBuffer(3, hostBuffer(&gpuTile, sizeof(gpuTile), RenderBufferFlag::STORAGE), 208, &s52);
        common->setBuffer(4, hostBuffer(&indices, sizeof(indices), RenderBufferFlag::STORAGE), 240, &s20);
        common->setBuffer(5, hostBuffer(&renderParams, sizeof(renderParams), RenderBufferFlag::STORAGE), 240, &s20);

        std::vector<uint8_t> texels(32 * 32 * 4);
        // There are 128 bytes in a row, so i >> 7 is the row number. Without it the pattern would
        // repeat every two rows, as 256 * 37 is a multiple of 256. The first byte of row 1 is 128
        // * 37 + 1 = 4737, stored as 129.
        for (size_t i = 0; i < texels.size(); i++) texels[i] = uint8_t(i * 37 + (i >> 7));
        RenderBuffer *texelUpload = hostBuffer(texels.data(), texels.size(), 0);
        texture = device->createTexture(RenderTextureDesc::Texture2D(32, 32, 1, RenderFormat::R8G8B8A8_UNORM));
        tmemTexture = device->createTexture(RenderTextureDesc::Texture1D(4096, 1, RenderFormat::R8_UINT));
        // Each slot of both arrays gets a texture, so any index below textureCount reaches a
        // written descriptor.
        for (uint32_t i = 0; i < textureCount; i++) {
            descriptorSets[1]->setTexture(i, texture.get(), RenderTextureLayout::SHADER_READ);
            descriptorSets[2]->setTexture(i, tmemTexture.get(), RenderTextureLayout::SHADER_READ);
        }
        backgroundDepth = device->createTexture(RenderTextureDesc::Texture2D(Size, Size, 1, RenderFormat::R32_FLOAT));
        descriptorSets[3]->setBuffer(0, hostBuffer(&fbParams, sizeof(fbParams), RenderBufferFlag::CONSTANT), 256);
        descriptorSets[3]->setTexture(1, texture.get(), RenderTextureLayout::SHADER_READ);
        descriptorSets[3]->setTexture(2, backgroundDepth.get(), RenderTextureLayout::SHADER_READ);

        // One full-target rectangle in framebuffer pixels (y down), texel coordinates 0 to 64.
        const float S = float(Size);
        // Two triangles of x, y, z, w that share the diagonal from top right to bottom left. The
        // texture coordinates and colours below list their six vertices in the same order, and the
        // two shared corners must repeat the same values there or a seam appears along the
        // diagonal.
        const float positions[] = {0, 0, 0.5f, 1, S, 0, 0.5f, 1, 0, S, 0.5f, 1, S, 0, 0.5f, 1, S, S, 0.5f, 1, 0, S, 0.5f, 1};
        const float uvs[] = {0, 0, 64, 0, 0, 64, 64, 0, 64, 64, 0, 64};
        const float colors[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0.5f, 0, 0, 1, 1};
        RenderBuffer *positionBuffer = hostBuffer(positions, sizeof(positions), RenderBufferFlag::VERTEX);
        RenderBuffer *uvBuffer = hostBuffer(uvs, sizeof(uvs), RenderBufferFlag::VERTEX);
        RenderBuffer *colorBuffer = hostBuffer(colors, sizeof(colors), RenderBufferFlag::VERTEX);
        // The index is the vertex input slot: position, texture coordinate, colour.
        views[0] = {RenderBufferReference(positionBuffer), uint32_t(sizeof(positions))};
        views[1] = {RenderBufferReference(uvBuffer), uint32_t(sizeof(uvs))};
        views[2] = {RenderBufferReference(colorBuffer), uint32_t(sizeof(colors))};

        target = device->createTexture(RenderTextureDesc::ColorTarget(Size, Size, RenderFormat::R8G8B8A8_UNORM));
        depth = device->createTexture(RenderTextureDesc::DepthTarget(Size, Size, RenderFormat::D32_FLOAT));
        // The description takes the address of this pointer as its attachment array, so the
        // variable has to live until createFramebuffer is called.
        const RenderTexture *targetPointer = target.get();
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = &targetPointer;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = depth.get();
        framebuffer = device->createFramebuffer(framebufferDesc);
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
        // Four bytes a pixel with no padding between rows, 1,048,576 bytes in all. coveredPixels
        // relies on this when it walks the buffer as one flat array.
        readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(uint64_t(Size) * Size * 4));

        // A single submission uploads the texels and moves each image into the layout it is used
        // in. The texture must be a copy destination first and a shader resource afterwards.
        list->begin();
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(texture.get(), RenderTextureLayout::COPY_DEST));
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                RenderTextureCopyLocation::PlacedFootprint(texelUpload, RenderFormat::R8G8B8A8_UNORM, 32,
                                                                           32, 1, 32));
        const RenderTextureBarrier before[] = {
            RenderTextureBarrier(texture.get(), RenderTextureLayout::SHADER_READ),
            RenderTextureBarrier(tmemTexture.get(), RenderTextureLayout::SHADER_READ),
            RenderTextureBarrier(backgroundDepth.get(), RenderTextureLayout::SHADER_READ),
            RenderTextureBarrier(target.get(), RenderTextureLayout::COLOR_WRITE),
            RenderTextureBarrier(depth.get(), RenderTextureLayout::DEPTH_WRITE),
        };
        // These layouts have to match the ones named in the descriptor sets. They also persist:
        // runBatch starts without a barrier and expects the target in COLOR_WRITE and the depth in
        // DEPTH_WRITE.
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, before, 5);
        list->end();
        queue->executeCommandLists(list.get(), fence.get());
        // The upload must have finished before runBatch records into the same list and reuses the
        // fence.
        queue->waitForCommandFence(fence.get());
        ready = true;
    }

    // Filled by the constructor and bound unchanged by each batch; the buffers they refer to
    // belong to `buffers`.
    RenderVertexBufferView views[3];

    // Records and runs one batch with the pipeline; the seconds it took. A checked batch clears
    // the target first and copies it to `readback` afterwards.
    double runBatch(const RenderPipeline *pipeline, bool checked = false) {
        list->begin();
        list->setFramebuffer(framebuffer.get());
        if (checked) {
            // All four channels are cleared to zero so that an untouched pixel reads back as the
            // 32-bit word 0. An unchecked batch skips this and blends over whatever the previous
            // batch left.
            list->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 0.0f});
        }
        const RenderViewport viewport{0, 0, float(Size), float(Size), 0.0f, 1.0f};
        list->setViewports(&viewport, 1);
        const RenderRect scissor{0, 0, int32_t(Size), int32_t(Size)};
        list->setScissors(&scissor, 1);
        list->setPipeline(pipeline);
        // The uber layout is right for either pipeline, since the specialised one was created with
        // it.
        list->setGraphicsPipelineLayout(uber->pipelineLayout.get());
        for (uint32_t i = 0; i < 4; i++) {
            list->setGraphicsDescriptorSet(descriptorSets[i], i);
        }
        DLR::RasterParams rasterParams;
        rasterParams.screenScale = {1.0f, 1.0f};
        list->setGraphicsPushConstants(0, &rasterParams);
        list->setVertexBuffers(0, views, 3, DLR::rasterInputSlots);
        for (uint32_t i = 0; i < DrawsPerBatch; i++) {
            list->draw(6, 1, 0, 0);
        }
        if (checked) {
            list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(target.get(), RenderTextureLayout::COPY_SOURCE));
            list->copyTextureRegion(
                RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, Size, Size, 1, Size),
                RenderTextureCopyLocation::Subresource(target.get()));
            // Puts the target back in the layout the next batch expects, as that batch issues no
            // barrier before drawing.
            list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier(target.get(), RenderTextureLayout::COLOR_WRITE));
        }
        list->end();
        // The clock starts after recording, so the result holds the submission, the execution and
        // the wait, but not the CPU cost of building the list.
        const auto start = Clock::now();
        queue->executeCommandLists(list.get(), fence.get());
        // Besides ending the measurement, the wait is what allows the list to be recorded again
        // and the readback buffer to be read.
        queue->waitForCommandFence(fence.get());
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Pixels of the target that a checked batch changed from the clear colour (black, which
    // about one pixel in 6,000 of the picture also is).
    uint32_t coveredPixels(const RenderPipeline *pipeline) {
        runBatch(pipeline, true);
        const auto *pixels = static_cast<const uint32_t *>(readback->map());
        // A failed map counts as nothing covered, which makes the caller's coverage check fail
        // instead of passing unseen.
        if (pixels == nullptr) return 0;
        uint32_t covered = 0;
        // The whole word is compared, so a pixel that is black but has a non-zero alpha still
        // counts as covered.
        for (uint32_t i = 0; i < Size * Size; i++) covered += pixels[i] != 0;
        readback->unmap();
        return covered;
    }

    const RenderPipeline *uberPipeline() const { return uber->getPipeline(false, false, false); }
};

// The function's static is built on the first call and kept until the process exits, so repeated
// runs of the benchmark share one device and one pair of pipelines.
Scene &scene() {
    static Scene value;
    return value;
}

void BM_SpecialisedVsUber(benchmark::State &state) {
    Scene &s = scene();
    if (!s.ready) {
        bench::fail(state, "no Vulkan device or the pipelines could not be made");
        return;
    }
    // The first batch of each pipeline also compiles its shaders on a software rasteriser.
    s.runBatch(s.uberPipeline());
    s.runBatch(s.specialised->pipeline.get());
    std::vector<double> ratios;
    for (auto _ : state) {
        const double uber = s.runBatch(s.uberPipeline());
        const double specialised = s.runBatch(s.specialised->pipeline.get());
        // Below 1 the specialised pipeline is faster. With 30 ms for the uber batch and 18 ms for
        // the specialised one the ratio is 0.6, within the target of about 0.667.
        ratios.push_back(specialised / uber);
    }
    // Both pipelines must have drawn over the whole target.
    const uint32_t uberCovered = s.coveredPixels(s.uberPipeline());
    // Both checks copy into the same readback buffer, so each count is completed before the other
    // batch runs. They come after the loop and add nothing to the ratios.
    const uint32_t specialisedCovered = s.coveredPixels(s.specialised->pipeline.get());
    state.counters["uber_pixels"] = uberCovered;
    state.counters["specialised_pixels"] = specialisedCovered;
    // The division comes first: 262,144 / 100 = 2,621, times 99 gives 259,479. That leaves room
    // for 2,665 pixels that are black in the picture itself.
    const uint32_t least = Size * Size / 100 * 99;
    if (!bench::require(state, uberCovered >= least && specialisedCovered >= least,
                        "the batches covered " + std::to_string(uberCovered) + " (uber) and " +
                            std::to_string(specialisedCovered) + " (specialised) of the target's " +
                            std::to_string(Size * Size) + " pixels, fewer than " + std::to_string(least))) {
        return;
    }
    std::sort(ratios.begin(), ratios.end());
    // With 15 ratios this is index 7, the middle one; with an even count it is the upper of the
    // two middle values. A median keeps a few disturbed rounds from deciding the result.
    const double median = ratios[ratios.size() / 2];
    state.counters["specialised_over_uber"] = median;
    bench::Targets().atMost("specialised_over_uber", median, 2.0 / 3.0).report(state);
}
// The iteration count is fixed instead of being chosen by the library from elapsed time, because
// each iteration yields one ratio for the median.
BENCHMARK(BM_SpecialisedVsUber)->Iterations(bench::rounds(15))->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
