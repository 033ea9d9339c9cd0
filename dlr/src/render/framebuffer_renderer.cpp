/*
 * Turns a workload's framebuffer pairs into instructions on the CPU, then records them into a
 * command list. A frame runs in order: resetFramebuffers and updateTextureCache, then
 * setupTextures and one addFramebuffer for each pair, then endFramebuffers to upload the lists and
 * write the descriptors, then recordSetup and recordFramebuffer. The instruction and render index
 * lists are shared by the frame's pairs, and each pair's record holds indices into them. Depth
 * switches between a writable and a read-only state while a pair is recorded, because decal draws
 * and the vertex depth test read it.
 */
#include "dlr/render/framebuffer_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dlr/render/aspect_rect.h"
#include "dlr/render/interpolated_vertex_processor.h"
#include "dlr/render/vertex_processor.h"
#include "dlr/render/workload.h"
#include "dlr/services/json_helpers.h"
#include "dlr/services/render_worker.h"
#include "dlr/shaders/raster_pipeline.h"
#include "dlr/shaders/raster_shader.h"
#include "dlr/shaders/raster_shader_uber.h"
#include "dlr/shaders/shader_description.h"
#include "dlr/shaders/shader_descriptor_sets.h"
#include "dlr/shaders/shader_library.h"

namespace DLR {

namespace {

namespace Access = rhi::RenderBarrierAccess;
namespace Stage = rhi::RenderBarrierStage;
using rhi::RenderTextureLayout;

// Descriptor indices of the raster sets (running counts of their descriptions).
constexpr uint32_t FramebufferParamsIndex = 0;
// These follow the order in which the constructor adds bindings to framebufferSetBuilder: constant
// buffer, colour, depth. Both must change together.
constexpr uint32_t FramebufferColorIndex = 1;
constexpr uint32_t FramebufferDepthIndex = 2;
constexpr uint32_t TestScreenPos = 0;
constexpr uint32_t TestSrcFaceIndices = 1;
constexpr uint32_t TestDstFaceIndices = 2;

// Right and bottom are exclusive, so a rectangle from 10 to 10 covers nothing. Inverted
// rectangles, which intersections can produce, count as empty too.
bool scissorEmpty(const rhi::RenderRect &r) { return (r.left >= r.right) || (r.top >= r.bottom); }

bool sameRect(const rhi::RenderRect &a, const rhi::RenderRect &b) {
    return (a.left == b.left) && (a.top == b.top) && (a.right == b.right) && (a.bottom == b.bottom);
}

// The upload keeps a pointer to the vector's data, not a copy, so the vector must neither move nor
// be refilled before the uploader has taken it. The element stride comes from T, so T must have
// the layout the shaders expect.
template <typename T>
BufferUpload uploadOf(const std::vector<T> &values, BufferPair &pair, rhi::RenderBufferFlags flags) {
    BufferUpload upload;
    upload.data = values.data();
    upload.dirtyBegin = 0;
    upload.elementCount = values.size();
    upload.elementStride = sizeof(T);
    upload.bufferFlags = flags;
    upload.bufferPair = &pair;
    return upload;
}

// A null buffer leaves the descriptor as it was, so callers that need a valid binding pass a
// fallback instead. The view starts at element 0 and the stride is the size of one element in
// bytes.
void setStructured(rhi::RenderDescriptorSet *set, uint32_t index, const rhi::RenderBuffer *buffer, uint32_t stride,
                   uint64_t size = 0) {
    if (buffer == nullptr) {
        return;
    }
    const rhi::RenderBufferStructuredView view = {stride, 0};
    set->setBuffer(index, buffer, size, &view);
}

} // namespace

// Picks the uber pipeline from the mode words. For example, omL 0x30 outside the 0x200000 cycle
// gives depth test and depth write, 0x10 gives the test alone, and 0xC30 gives neither, because it
// is a decal. In the 0x200000 cycle both stay off whatever omL holds. Bit 8 of omL is passed on
// separately in every case.
uint32_t uberPipelineIndex(uint32_t omL, uint32_t omH) {
    bool depthTest = false, depthWrite = false;
    if ((omH & 0x300000) != 0x200000) {
        // Decal draws run against the read-only depth: they never write it (they would only
        // write back the depth they matched).
        const bool decal = (omL & 0xC00) == 0xC00;
        depthTest = ((omL & 0x10) != 0) && !decal;
        depthWrite = ((omL & 0x20) != 0) && !decal;
    }
    return RasterShaderUber::pipelineIndex(depthTest, depthWrite, ((omL >> 8) & 1) != 0);
}

FramebufferRenderer::FramebufferRenderer(rhi::RenderDevice *device, const ShaderLibrary *shaderLibrary)
    : shaderLibrary(shaderLibrary), device(device) {
    bufferUploader = std::make_unique<BufferUploader>(device);
    frameParams = FrameParams();
    for (uint32_t i = 0; i < 3; i++) {
        vertexInputSlots[i] = rasterInputSlots[i];
    }
    const rhi::RenderDeviceCapabilities &capabilities = device->getCapabilities();
    // At least one descriptor is kept, so the fixed arrays are never empty. ensureCommonSet later
    // replaces this count with the uber shader's own.
    textureRangeCount = std::max(framebufferRendererTextureCount(capabilities), 1u);
    boundlessTextures = capabilities.descriptorIndexing;
    // The builder stays alive as a member because addFramebuffer makes two sets from its
    // description whenever it needs a new record.
    framebufferSetBuilder = std::make_unique<rhi::DescriptorSetBuilder>();
    framebufferSetBuilder->begin();
    framebufferSetBuilder->addConstantBuffer(0);
    framebufferSetBuilder->addTexture(1);
    framebufferSetBuilder->addTexture(2);
    framebufferSetBuilder->end();
}

// The texture and TMEM sets are released before the empty textures that were written into them.
FramebufferRenderer::~FramebufferRenderer() {
    destroyDummyTargets();
    framebufferRecords.clear();
    vertexTestZDescriptorSet.reset();
    textureDescriptorSet.reset();
    commonDescriptorSet.reset();
    renderIndicesBuffers = BufferPair();
    frameParamsBuffers = BufferPair();
    bufferUploader.reset();
    tmemDescriptorSet.reset();
    emptyTexture.reset();
    emptyTmem.reset();
}

// resetFramebuffers creates the dummies just when they are null, so a change of sample count or
// colour format reaches them only after this has been called. The views go before the textures
// they look into.
void FramebufferRenderer::destroyDummyTargets() {
    dummyColorView.reset();
    dummyDepthView.reset();
    dummyColorTexture.reset();
    dummyDepthTexture.reset();
}

// Starts a new frame. The instruction lists and the record count are emptied, but
// framebufferRecords is kept, so its buffers and descriptor sets are reused by the next frame's
// pairs.
void FramebufferRenderer::resetFramebuffers(RenderWorker *, bool viewUbershaders, float ditherNoiseStrength,
                                            const Multisampling &multisampling) {
    instructions.clear();
    renderIndices.clear();
    frameParams.viewUbershaders = viewUbershaders ? 1 : 0;
    frameParams.ditherNoiseStrength = ditherNoiseStrength;
    framebufferCount = 0;
    this->multisampling = multisampling;
    const rhi::RenderMultisampling ms = toRenderMultisampling(multisampling);
    if (dummyColorTexture == nullptr) {
        const bool hdr = (shaderLibrary != nullptr) && shaderLibrary->usesHDR();
        dummyColorTexture =
            device->createTexture(rhi::RenderTextureDesc::ColorTarget(4, 4, RenderTargetInterface::colorBufferFormat(hdr), ms));
        dummyColorTexture->setName("Framebuffer Renderer Color Dummy");
        // A new texture has no usable layout yet. The flag makes recordSetup record the transition
        // once, before anything reads the dummy.
        dummyColorReady = false;
    }
    if (dummyDepthTexture == nullptr) {
        dummyDepthTexture = device->createTexture(
            rhi::RenderTextureDesc::DepthTarget(4, 4, RenderTargetInterface::depthBufferFormat(), ms));
        dummyDepthTexture->setName("Framebuffer Renderer Depth Dummy");
        dummyDepthReady = false;
    }
}

// Takes the frame's snapshot of the texture cache and forgets the descriptor writes, barriers and
// loans of the frame before. It has to precede setupTextures, which adds to those lists and takes
// free slots from the snapshot. With a null cache the previous slot lists stay in place.
void FramebufferRenderer::updateTextureCache(TextureSlotsInterface *textureCache) {
    snapshotCache = textureCache;
    if (textureCache != nullptr) {
        TextureCacheSlots slots;
        // Swapping hands the vectors over without copying them, and the same swaps after copySlots
        // take back what it left. A list added here needs both swaps, or its contents are lost
        // with the local.
        slots.textures.swap(cacheTextures);
        slots.alternatives.swap(cacheAlternatives);
        slots.replacements.swap(cacheReplacements);
        slots.versions.swap(textureVersions);
        slots.freeSlots.swap(freeTextureIndices);
        slots.tmemTextures.swap(cacheTmemTextures);
        textureCache->copySlots(slots);
        slots.tmemTextures.swap(cacheTmemTextures);
        slots.textures.swap(cacheTextures);
        slots.alternatives.swap(cacheAlternatives);
        slots.replacements.swap(cacheReplacements);
        slots.versions.swap(textureVersions);
        slots.freeSlots.swap(freeTextureIndices);
        // Tile copies that find no free slot are numbered from here on. With 10 cache slots and no
        // free ones, the first copy gets slot 10 and the count becomes 11.
        textureCount = uint32_t(cacheTextures.size());
        cacheVersion = slots.version;
        replacementsEnabled = slots.replacementsEnabled;
        // The per-slot lists are read together: keep them the same length.
        cacheAlternatives.resize(textureCount, nullptr);
        cacheReplacements.resize(textureCount, nullptr);
    }
    textureDescriptorWrites.clear();
    textureBarriers.clear();
    lentSlots.clear();
}

// Makes the common set once for each pair of sampler sets and returns early while the uber shader
// still uses the same ones. Comparing the pointers is enough to notice that the uber shader has
// changed them.
void FramebufferRenderer::ensureCommonSet(const RasterShaderUber &uber) {
    if ((uber.linearSamplers == nullptr) || (uber.nearestSamplers == nullptr)) {
        return;
    }
    if ((commonDescriptorSet != nullptr) && (commonSetSamplers[0] == uber.linearSamplers) &&
        (commonSetSamplers[1] == uber.nearestSamplers)) {
        return;
    }
    // The layout's immutable samplers are the uber shader's: the set must be made with them.
    FramebufferRendererDescriptorCommonSet set(*uber.linearSamplers, *uber.nearestSamplers,
                                               device->getCapabilities().raytracing, device);
    // updateTextureDescriptors reads these by position: 0 is the frame constants, 1 the RDP
    // parameters, 2 the RDP tiles, 3 the GPU tiles, 4 the render indices and 5 the render
    // parameters. Reordering the list would bind buffers to the wrong slots.
    commonIndices = {set.FrParams,  set.instanceRDPParams,     set.RDPTiles,
                     set.GPUTiles,  set.instanceRenderIndices, set.DynamicRenderParams};
    commonDescriptorSet = std::move(set.descriptorSet);
    commonSetSamplers = {uber.linearSamplers, uber.nearestSamplers};
    // The fixed texture arrays must be as long as the uber shader's layout says, so its count
    // replaces the constructor's.
    textureRangeCount = std::max(uber.textureCount, 1u);
    // A new set holds none of the frame's bindings: endFramebuffers writes them.
}

// Prepares one pair: it fills the record's constants and descriptor sets, points the shared vertex
// views at the workload, and translates each draw call into one instruction. Nothing is recorded
// into a command list yet. The record's index is the number of pairs added before it in this
// frame, and recordFramebuffer takes that same index.
void FramebufferRenderer::addFramebuffer(const FramebufferInput &input) {
    const uint32_t recordIndex = framebufferCount++;
    // Records are added as needed and never removed. Each has its own constant buffer, so the
    // values of one pair are not overwritten by the next before the GPU reads them.
    while (framebufferRecords.size() < framebufferCount) {
        FramebufferRecord record;
        record.paramsBuffer =
            device->createBuffer(rhi::RenderBufferDesc::UploadBuffer(256, rhi::RenderBufferFlag::CONSTANT));
        record.depthReadSet = device->createDescriptorSet(framebufferSetBuilder->descriptorSetDesc);
        record.depthWriteSet = device->createDescriptorSet(framebufferSetBuilder->descriptorSetDesc);
        framebufferRecords.push_back(std::move(record));
    }
    FramebufferRecord &record = framebufferRecords[recordIndex];
    const float sx = input.resolutionScale[0], sy = input.resolutionScale[1];

    FramebufferParams params;
    // The resolution is given in unscaled pixels: a target 1280 wide at a scale of 4 is passed as
    // 320.
    params.resolution = {float(input.targetWidth) / sx, float(input.targetHeight) / sy};
    params.resolutionScale = {sx, sy};
    params.horizontalMisalignment = input.horizontalMisalignment;
    if (void *mapped = record.paramsBuffer->map()) {
        std::memcpy(mapped, &params, sizeof(params));
        record.paramsBuffer->unmap();
    }

    // Shaders read the resolved image when the target has one, otherwise its own texture, and the
    // dummy when the pair has no colour target. The descriptor is then valid in each case.
    const rhi::RenderTexture *colorTexture = dummyColorTexture.get();
    if (input.target.colorTarget != nullptr) {
        const rhi::RenderTexture *resolved = input.target.colorTarget->getResolvedTexture();
        colorTexture = (resolved != nullptr) ? resolved : input.target.colorTarget->getTexture();
    }
    const rhi::RenderTexture *depthTexture =
        (input.target.depthTarget != nullptr) ? input.target.depthTarget->getTexture() : nullptr;
    if (depthTexture == nullptr) {
        depthTexture = dummyDepthTexture.get();
    }
    // The two sets differ in their depth texture alone, and recordInstructions binds one or the
    // other according to the current depth state.
    for (rhi::RenderDescriptorSet *set : {record.depthReadSet.get(), record.depthWriteSet.get()}) {
        set->setBuffer(FramebufferParamsIndex, record.paramsBuffer.get(), sizeof(FramebufferParams));
        if (colorTexture != nullptr) {
            set->setTexture(FramebufferColorIndex, colorTexture, RenderTextureLayout::SHADER_READ);
        }
    }
    if (depthTexture != nullptr) {
        record.depthReadSet->setTexture(FramebufferDepthIndex, depthTexture, RenderTextureLayout::DEPTH_READ);
    }
    // While depth is being written it can't also be sampled, so the set for that state names the
    // dummy instead of the real depth texture.
    if (dummyDepthTexture != nullptr) {
        record.depthWriteSet->setTexture(FramebufferDepthIndex, dummyDepthTexture.get(), RenderTextureLayout::DEPTH_READ);
    }

    RasterShaderUber *uber = (input.rasterShaderCache != nullptr) ? input.rasterShaderCache->getUber() : nullptr;
    if (uber != nullptr) {
        uberPipelineLayout = uber->pipelineLayout.get();
        postBlendNoisePipelines = {uber->postBlendNoiseAddPipeline.get(), uber->postBlendNoiseSubtractPipeline.get(),
                                   uber->postBlendNoiseNegativePipeline.get()};
        ensureCommonSet(*uber);
    }

    const Workload &workload = *input.workload;
    const DrawData &d = workload.drawData;
    const auto &outputs = workload.outputBuffers;
    const auto &buffers = workload.drawBuffers;
    const uint32_t n = uint32_t(d.worldIndices.size());
    // The views are members, not part of the record, so the last call decides them for the whole
    // frame, and a frame's pairs must come from one workload. Positions and colours take 16 bytes
    // a vertex and texture coordinates 8.
    processedVertexViews = {
        rhi::RenderVertexBufferView{rhi::RenderBufferReference(outputs[OutputPositions].buffer.get()), 16 * n},
        rhi::RenderVertexBufferView{rhi::RenderBufferReference(outputs[OutputTexcoords].buffer.get()), 8 * n},
        rhi::RenderVertexBufferView{rhi::RenderBufferReference(outputs[OutputColors].buffer.get()), 16 * n}};
    indexViews[0] = {rhi::RenderBufferReference(buffers[SlotFaceIndices].gpuBuffer.get()),
                     uint32_t(d.faceIndices.size() * 4) & ~3u, rhi::RenderFormat::R32_UINT};
    // rdpPositions holds four values for each vertex. 12 values are 3 vertices, giving views of
    // 48, 24 and 48 bytes.
    const uint32_t m = uint32_t(d.rdpPositions.size() / 4);
    rawVertexViews = {
        rhi::RenderVertexBufferView{rhi::RenderBufferReference(buffers[SlotRdpPositions].gpuBuffer.get()), 16 * m},
        rhi::RenderVertexBufferView{rhi::RenderBufferReference(buffers[SlotRdpTexcoords].gpuBuffer.get()), 8 * m},
        rhi::RenderVertexBufferView{rhi::RenderBufferReference(buffers[SlotRdpColors].gpuBuffer.get()), 16 * m}};
    vertexTestZIndexBuffer = outputs[OutputTestZFaceIndices].buffer.get();
    // Entry 1 is the index list written by the vertex depth test, entry 0 the workload's own. The
    // FromTestIndices flag selects between them when drawing.
    indexViews[1] = {rhi::RenderBufferReference(vertexTestZIndexBuffer), uint32_t(outputs[OutputTestZFaceIndices].capacity),
                     rhi::RenderFormat::R32_UINT};

    record.groupCount = 0;
    record.groupOrder.clear();
    record.target = input.target;
    const float L = sx * float(input.fbWidth);
    const float H = float(input.targetHeight);
    record.viewport = {0.0f, 0.0f, L, H, 0.0f, 1.0f};
    // With an index out of range the record stays valid but has no groups, so recording it
    // prepares and binds the targets without drawing.
    if (input.pairIndex >= workload.fbPairs.size()) {
        return;
    }
    const FramebufferPair &pair = workload.fbPairs[input.pairIndex];

    // Frame constants.
    const float2 halfPixel = {1.0f / L, -1.0f / H};
    // D is the margin on each side when the picture keeps the vertical scale in both directions.
    // With scales 4 and 3 and a width of 320, L is 1280 and the picture 960, so D is 640 - 480 =
    // 160 and wideRatio is 0.75.
    const float D = 0.5f * L - 0.5f * (sy * float(input.fbWidth));
    const float wideRatio = (sy * float(input.fbWidth)) / L;
    const FixedRect &drawBounds = pair.drawColorRect;
    float aspectScale = 1.0f;
    {
        // Only a drawn area within 10% of the native aspect ratio is corrected. At a native 4:3
        // and a target of 16:9, a 320x240 area gets 1.333 / 1.778 = 0.75, while a 320x200 area is
        // 20% off and keeps 1. Testing the height first avoids a division by zero.
        const float w = float(drawBounds.width(false, true)), h = float(drawBounds.height(false, true));
        if ((h > 0.0f) && (std::fabs((w / h) / input.nativeAspectRatio - 1.0f) < 0.1f)) {
            aspectScale = input.nativeAspectRatio / input.targetAspectRatio;
        }
    }
    AspectTransform transform;
    transform.scaleX = sx;
    transform.scaleY = sy;
    transform.fbWidth = int32_t(input.fbWidth);
    transform.originWeight = input.extendedOriginWeight;
    auto withAspect = [&transform](float aspect) {
        AspectTransform t = transform;
        t.aspectScale = aspect;
        return t;
    };
    const int32_t misalignment = int32_t(input.horizontalMisalignment);

    // openTest is the position in instructions of the depth test now in force, or -1 outside one.
    // testIndexCount is how many indices this pair's tests have claimed in the test index buffer,
    // and it starts again at 0 for each pair.
    int32_t openTest = -1;
    uint32_t testIndexCount = 0;
    uint32_t callsDone = 0;
    rhi::RenderRect clamp = {0, 0, 0, 0};
    // Kept between calls just to reuse its storage, so it has to be cleared first.
    thread_local std::vector<uint32_t> group;
    group.clear();

    for (uint32_t pi = 0; (pi < pair.projectionCount) && (callsDone < input.drawCallLimit); pi++) {
        const Projection &projection = pair.projections[pi];
        // A projection whose calls all have null scissors is skipped whole, and its calls don't
        // count towards drawCallLimit.
        if (projection.scissorBounds.isNull()) {
            continue;
        }
        float2 projScale = {1.0f, 1.0f};
        float2 projOffset = halfPixel;
        float callAspect = aspectScale;
        const bool perspective = projection.isPerspectiveOrOrthographic();
        if (perspective) {
            const uint32_t v = projection.transformsIndex;
            const RSPViewport viewport = (v < d.rspViewports.size()) ? d.rspViewports[v] : RSPViewport();
            // These factors place the viewport's edges at translate - factor * scale. With the
            // defaults, a translate of 160 and a scale of 160 give edges at 0 and 320, stored as 0
            // and 1280 in quarter pixels.
            int16_t c[4] = {1, 1, -1, -1};
            if (size_t(v) * 4 + 4 <= d.projectionShorts.size()) {
                std::copy_n(&d.projectionShorts[size_t(v) * 4], 4, c);
            }
            const uint16_t origin = (v < d.projectionGroups.size()) ? uint16_t(d.projectionGroups[v]) : NoOrigin;
            const auto edge = [](float t, int16_t ratio, float s) {
                return int32_t(std::clamp(std::lround((t - float(ratio) * s) * 4.0f), long(INT32_MIN), long(INT32_MAX)));
            };
            const int32_t xa = edge(viewport.translate.x, c[0], viewport.scale.x);
            const int32_t ya = edge(viewport.translate.y, c[1], viewport.scale.y);
            const int32_t xb = edge(viewport.translate.x, c[2], viewport.scale.x);
            const int32_t yb = edge(viewport.translate.y, c[3], viewport.scale.y);
            // The factors may mirror an axis, so the edges are sorted before they form a
            // rectangle.
            const FixedRect V(std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb));
            const FixedRect I = V.intersection(projection.scissorBounds);
            const bool fullWidth = !I.isEmpty() && (I.ulx <= drawBounds.ulx) && (I.lrx >= drawBounds.lrx);
            // A view that has no origin, covers the full drawn width and is wider than high fills
            // the whole target. Other views keep their proportions and are narrowed by wideRatio,
            // then placed by their origin if they have one.
            if (!I.isEmpty() && (origin == NoOrigin) && fullWidth && (I.width(true, true) > I.height(true, true))) {
                projScale.x = 1.0f;
                callAspect = 1.0f;
                projOffset.x = halfPixel.x;
            } else {
                callAspect = aspectScale;
                projScale.x = wideRatio;
                if (origin >= NoOrigin) {
                    projOffset.x = halfPixel.x;
                } else {
                    const float w = input.extendedOriginWeight;
                    // Origins run from 0 at the left through 512 at the centre to 1024 at the
                    // right. With L = 1280, D = 160 and a weight of 1, origin 0 shifts by -160 /
                    // 640 = -0.25, 512 by nothing and 1024 by 0.25. A weight of 0 cancels the
                    // shift, so the view stays centred.
                    projOffset.x = halfPixel.x + (float(origin) * D / 512.0f * w + D * (1.0f - w) - D) / (L / 2.0f);
                }
            }
            const rhi::RenderViewport r = aspectViewportRect(V, withAspect(callAspect), 0.0f, origin, origin);
            // Rounding outwards keeps pixels that the viewport covers in part. The result limits
            // the scissors of this projection's calls below, and each perspective or orthographic
            // projection sets it anew.
            clamp = {int32_t(std::floor(r.x)), int32_t(std::floor(r.y)), int32_t(std::ceil(r.x + r.width)),
                     int32_t(std::ceil(r.y + r.height))};
        }

        for (uint32_t ci = 0; (ci < projection.drawCallCount) && (callsDone < input.drawCallLimit); ci++) {
            callsDone++;
            const DrawCall &call = projection.drawCalls[ci];
            const uint32_t highlightColor = call.highlightColor;
            // Each call adds one entry here and one instruction below, including clears and test
            // markers. The two lists must stay in step, because recordInstructions passes an
            // instruction's index to the shaders as the render index.
            renderIndices.push_back({call.callIndex, call.indexStart, call.textureTileIndex, call.textureTileCount,
                                     highlightColor});
            Instruction instruction;
            const uint32_t omL = call.otherModeL(), omH = call.otherModeH();
            const bool spansBounds = (call.rect.ulx <= drawBounds.ulx) && (call.rect.lrx >= drawBounds.lrx);
            // Calls in the fill cycle become clears whatever the projection type is, so they need
            // no pipeline.
            if ((omH & 0x300000) == 0x300000) {
                instruction.type = InstructionType::Clear;
                float4 color;
                // Without a colour target the fill goes to depth, and the low 16 bits are decoded
                // as a depth value kept in x. With one, size 3 images use all 32 bits of the fill
                // colour and other sizes its low 16 bits.
                if (input.target.colorTarget == nullptr) {
                    color = {decodeN64Depth(uint16_t(call.fillColor & 0xFFFF)), 0.0f, 0.0f, 0.0f};
                } else if (pair.colorImage.siz == 3) {
                    color = rgba32ToFloat4(call.fillColor);
                } else {
                    color = rgba16ToFloat4(uint16_t(call.fillColor & 0xFFFF));
                }
                // A depth fill is left alone because x then holds a depth, not a colour. An alpha
                // of 0.25 keeps three quarters of the fill colour, and the fill's own alpha
                // doesn't change.
                if (highlightColor != 0 && input.target.colorTarget != nullptr) {
                    // The debugger's tint over the fill colour, at the tint's alpha.
                    const float4 tint = rgba32ToFloat4(highlightColor);
                    color.x = color.x * (1.0f - tint.w) + tint.x * tint.w;
                    color.y = color.y * (1.0f - tint.w) + tint.y * tint.w;
                    color.z = color.z * (1.0f - tint.w) + tint.z * tint.w;
                }
                instruction.clearColor[0] = color.x;
                instruction.clearColor[1] = color.y;
                instruction.clearColor[2] = color.z;
                instruction.clearColor[3] = color.w;
                // A fill as wide as the drawn area stretches to the full target without a shift,
                // so no uncleared strips are left at the sides. A narrower one follows the aspect
                // correction of the things drawn around it.
                const float aspect = spansBounds ? 1.0f : aspectScale;
                const int32_t shift = spansBounds ? 0 : misalignment;
                instruction.clearRect =
                    aspectScissorRect(call.rect, withAspect(aspect), shift, call.rectLeftOrigin, call.rectRightOrigin);
                // The RDP fills only inside the scissor.
                instruction.scissor = aspectScissorRect(call.scissor, withAspect(aspect), shift, call.scissorLeftOrigin,
                                                        call.scissorRightOrigin);
            } else if (call.vertexTestZPhase == 1) {
                // Phase 1 opens a test. Its source indices start 3 after the call's own start, and
                // its destination begins where the previous test's output ended. The index count
                // is still zero here and grows as the perspective or orthographic calls that
                // depend on the test are added.
                instruction.type = InstructionType::VertexTestZ;
                instruction.testZ.resolutionScale = {sx, sy};
                instruction.testZ.vertexIndex = call.vertexTestZIndex;
                instruction.testZ.srcIndexStart = call.indexStart + 3;
                instruction.testZ.dstIndexStart = testIndexCount;
                instruction.testZ.indexCount = 0;
                openTest = int32_t(instructions.size());
            } else if (call.vertexTestZPhase == 2) {
                // Phase 2 closes the test. The empty instruction draws nothing, but keeps the
                // instruction list in step with renderIndices.
                instruction.type = InstructionType::None;
                openTest = -1;
            } else {
                instruction.shaderDescription = call.shaderDescription;
                instruction.triangleCount = call.triangleCount;
                // Indexed draws inside an open test read the indices written by the test instead
                // of the workload's.
                instruction.flags = (openTest >= 0) ? FromTestIndices : 0;
                const RenderParams &sd = call.shaderDescription;
                // A specialised pipeline of a decal call that updates depth would write the
                // read-only depth: such calls take the uber pipeline.
                const bool decalUpdate = ((sd.omL & 0xC00) == 0xC00) && ((sd.omL & 0x20) != 0);
                if (!input.ubershadersOnly && !decalUpdate && (input.rasterShaderCache != nullptr)) {
                    ShaderDescription description;
                    description.ccL = sd.ccL;
                    description.ccH = sd.ccH;
                    description.omL = sd.omL;
                    description.omH = sd.omH;
                    description.flags = sd.flags;
                    if (const RasterShader *shader = input.rasterShaderCache->getGPUShader(description)) {
                        instruction.pipeline = shader->pipeline.get();
                    }
                }
                // The uber pipeline also covers a specialised shader that the cache doesn't have
                // yet. If there is no uber shader either, the pipeline stays null and
                // recordInstructions skips the draw.
                if ((instruction.pipeline == nullptr) && (uber != nullptr)) {
                    instruction.pipeline = uber->pipelines[uberPipelineIndex(sd.omL, sd.omH)].get();
                }
                float scissorAspect = aspectScale;
                int32_t scissorShift = 0;
                switch (projection.type) {
                case ProjectionType::Perspective:
                case ProjectionType::Orthographic:
                    instruction.type = InstructionType::DrawIndexed;
                    // Inside a test, each call reads from the place in the test's output reserved
                    // for it, which is the running total before its own triangles are added.
                    instruction.start = (openTest < 0) ? call.indexStart : testIndexCount;
                    scissorAspect = callAspect;
                    instruction.screenScale = projScale;
                    instruction.screenOffset = projOffset;
                    break;
                case ProjectionType::Rectangle: {
                    instruction.type = InstructionType::DrawRectangles;
                    instruction.start = call.rectIndexStart;
                    // One tile taken from a tile copy is enough to treat the whole rectangle as a
                    // copy of something already drawn at the target's shape.
                    bool usesTileCopy = false;
                    for (uint32_t t = 0; t < call.textureTileCount; t++) {
                        const size_t index = size_t(call.textureTileIndex) + t;
                        if ((index < d.callTiles.size()) && (d.callTiles[index].fromTileCopy != 0)) {
                            usesTileCopy = true;
                            break;
                        }
                    }
                    const bool fullWidth =
                        (call.rectLeftOrigin == NoOrigin) && (call.rectRightOrigin == NoOrigin) && spansBounds;
                    // Mode 1 never corrects the aspect and mode 2 does so in each case. With other
                    // modes a rectangle is corrected unless it uses a tile copy or spans the full
                    // width without origins, because those have to cover the same area as the
                    // picture behind them.
                    const bool adjusted = (!usesTileCopy && !fullWidth && (call.rectMode != 1)) ||
                                          ((usesTileCopy || fullWidth) && (call.rectMode == 2));
                    const float rectAspect = adjusted ? aspectScale : 1.0f;
                    const float rectShift = adjusted ? input.horizontalMisalignment : 0.0f;
                    const rhi::RenderViewport r = aspectViewportRect(call.rect, withAspect(rectAspect), rectShift,
                                                                     call.rectLeftOrigin, call.rectRightOrigin);
                    // The scale is the rectangle's share of the target and the offset its centre
                    // in clip space. With L = 1280, a rectangle at x = 320 and 320 wide gets a
                    // scale of 0.25, and its centre at 480 gives (480 - 640) / 640 = -0.25 before
                    // the half pixel is added.
                    instruction.screenScale = {r.width / L, r.height / H};
                    instruction.screenOffset = {(r.x + r.width / 2.0f - L / 2.0f) / (L / 2.0f) + halfPixel.x,
                                                (H / 2.0f - (r.y + r.height / 2.0f)) / (H / 2.0f) + halfPixel.y};
                    scissorAspect = rectAspect;
                    scissorShift = int32_t(rectShift);
                    if (input.postBlendNoise) {
                        // Noise is added after blending just for rectangles whose dither field is
                        // 2 and which neither test nor write depth. The negative flag may be set
                        // without the noise flag, and has no effect then.
                        const bool noise = ((omH & 0xC0) == 0x80) && ((omL & 0x30) == 0);
                        instruction.flags |= noise ? PostBlendNoise : 0;
                        instruction.flags |= input.postBlendNoiseNegative ? PostBlendNoiseNegative : 0;
                    }
                    break;
                }
                case ProjectionType::Triangle:
                default:
                    // Screen-space triangles use the raw vertex lists, as rectangles do, but keep
                    // the instruction's default screen scale and offset.
                    instruction.type = InstructionType::DrawTriangles;
                    instruction.start = call.rectIndexStart;
                    scissorAspect = aspectScale;
                    break;
                }
                instruction.scissor = aspectScissorRect(call.scissor, withAspect(scissorAspect), scissorShift,
                                                        call.scissorLeftOrigin, call.scissorRightOrigin);
                // Drawing is kept inside the projection's viewport as well as the call's scissor.
                // If the two don't meet, the scissor ends up empty or inverted and
                // recordInstructions skips the draw.
                if (perspective) {
                    instruction.scissor.left = std::max(instruction.scissor.left, clamp.left);
                    instruction.scissor.top = std::max(instruction.scissor.top, clamp.top);
                    instruction.scissor.right = std::min(instruction.scissor.right, clamp.right);
                    instruction.scissor.bottom = std::min(instruction.scissor.bottom, clamp.bottom);
                    // Claims room in the test's output. Two calls of 2 and 3 triangles start at 0
                    // and 6, the test's count ends at 15, and the next test writes from 15. The
                    // test describes one unbroken run of source indices, so the calls between its
                    // phases have to follow each other in the index list.
                    if (openTest >= 0) {
                        instructions[size_t(openTest)].testZ.indexCount += 3 * call.triangleCount;
                        testIndexCount += 3 * call.triangleCount;
                    }
                }
            }
            group.push_back(uint32_t(instructions.size()));
            instructions.push_back(instruction);
        }
    }

    // The pair's calls form a single group, and a pair without calls gets none. Group vectors from
    // earlier frames are refilled, not freed, so groupCount says how many are current.
    if (!group.empty()) {
        if (record.instructionGroups.size() <= record.groupCount) {
            record.instructionGroups.resize(record.groupCount + 1);
        }
        record.instructionGroups[record.groupCount].assign(group.begin(), group.end());
        record.groupOrder.emplace_back(record.groupCount, 0);
        record.groupCount++;
    }
}

// Fills a GPU tile for each valid call tile. A tile copy takes a slot of its own for this frame
// and queues a descriptor write and a barrier, while other tiles use the slot that the texture
// cache gives them. Invalid tiles, and copies that can't be found, leave their output entry
// untouched.
void FramebufferRenderer::setupTextures(const CallTile *tiles, uint32_t count, GPUTile *output,
                                        FramebufferManagerInterface *framebuffers, TextureSlotsInterface *textureCache,
                                        uint64_t frame) {
    std::vector<uint32_t> set;  // the tiles given a slot by this call
    for (uint32_t i = 0; i < count; i++) {
        const CallTile &tile = tiles[i];
        if (tile.valid == 0) {
            continue;
        }
        GPUTile &g = output[i];
        if (tile.fromTileCopy != 0) {
            const TileCopyRecord *copy = (framebuffers != nullptr) ? framebuffers->tileCopyRecord(tile.textureReference) : nullptr;
            if ((copy == nullptr) || (copy->texture == nullptr)) {
                continue;
            }
            // The scale is the copy's size over the tile's: a copy 128 wide for a tile of 32 gives
            // 4. The upper-left corner is scaled on an axis only if the copy is marked as scaled
            // there, and otherwise uses 1.
            g.tcScale = {float(copy->width) / float(tile.width), float(copy->height) / float(tile.height)};
            g.ulScale = {copy->scaledX ? g.tcScale.x : 1.0f, copy->scaledY ? g.tcScale.y : 1.0f};
            g.texelShift[0] = copy->texelShift[0];
            g.texelShift[1] = copy->texelShift[1];
            g.texelMask[0] = copy->texelMask[0];
            g.texelMask[1] = copy->texelMask[1];
            uint32_t slot;
            // Free cache slots are used up before the count grows, which keeps the descriptor
            // arrays short. Both lists come fresh from updateTextureCache each time it is given a
            // cache, so a copy's slot isn't held beyond that.
            if (!freeTextureIndices.empty()) {
                slot = freeTextureIndices.back();
                freeTextureIndices.pop_back();
            } else {
                slot = textureCount++;
            }
            textureDescriptorWrites.push_back({copy->texture, slot, nullptr});
            textureBarriers.emplace_back(const_cast<rhi::RenderTexture *>(copy->texture), RenderTextureLayout::SHADER_READ);
            g.textureIndex = slot;
            g.textureDimensions = {float(copy->textureWidth), float(copy->textureHeight), 1.0f};
            // The low five bits are replaced and the rest kept. A copyFmt of 0 gives 7, and 2
            // gives 5.
            g.flags = (g.flags & ~0x1Fu) | ((7u ^ uint32_t(tile.copyFmt)) & 0x1Fu);
            set.push_back(i);
        } else {
            const TextureUse use = (textureCache != nullptr) ? textureCache->useTextureWithScale(tile.textureReference, frame)
                                                             : TextureUse();
            g.ulScale = use.scale;
            g.tcScale = use.scale;
            g.texelShift[0] = g.texelShift[1] = 0;
            g.texelMask[0] = g.texelMask[1] = 0xFFFFFFFFu;
            g.textureIndex = use.slot;
            g.textureDimensions = use.dimensions;
            // The low six bits are rebuilt from this use. Bit 0x8, for a tile larger than TMEM, is
            // set just when no replacement is used.
            uint32_t flags = g.flags & ~0x3Fu;
            flags |= use.replacementUsed ? 0x2u : 0u;
            flags |= (!use.replacementUsed && (tile.exceedsTMEM != 0)) ? 0x8u : 0u;
            flags |= use.replacementHasMipmaps ? 0x10u : 0u;
            flags |= use.replacementSlotFlag ? 0x20u : 0u;
            g.flags = flags;
            set.push_back(i);
        }
    }
    // With descriptor indexing, arrays grow to hold any slot, so only fixed arrays need this step.
    if (!boundlessTextures) {
        bindPastTheRange(set, output);
    }
}

void FramebufferRenderer::bindPastTheRange(const std::vector<uint32_t> &set, GPUTile *output) {
    // A fixed texture array holds textureRangeCount descriptors, and the shaders read slot 0 for
    // any index past them: a slot past the range is lent, for this frame, an index within it
    // that none of the frame's tiles uses (the highest first), as the tile copies' slots are.
    std::vector<bool> used(textureRangeCount, false);
    bool past = false;
    for (uint32_t i : set) {
        const uint32_t slot = output[i].textureIndex;
        if (slot < textureRangeCount) {
            used[slot] = true;
        } else {
            past = true;
        }
    }
    if (!past) {
        return;
    }
    // Loans made by earlier calls in the same frame still have descriptor writes queued, so their
    // indices can't be given out again.
    for (const auto &[slot, lent] : lentSlots) {
        used[lent] = true;
    }
    uint32_t spare = textureRangeCount;
    for (uint32_t i : set) {
        GPUTile &g = output[i];
        const uint32_t slot = g.textureIndex;
        if (slot < textureRangeCount) {
            continue;
        }
        // Tiles that share a slot share its loan, so one texture takes a single index.
        const auto found = lentSlots.find(slot);
        if (found != lentSlots.end()) {
            g.textureIndex = found->second;
            continue;
        }
        // The search only moves down, as indices passed over are already taken. With a range of 8
        // and slots 0, 3, 7 and 9 in use, slot 9 finds 7 taken and borrows 6.
        while ((spare > 0) && used[spare - 1]) {
            spare--;
        }
        if (spare == 0) {
            continue;  // every index is taken: the tile keeps its slot
        }
        const uint32_t lent = --spare;
        used[lent] = true;
        lentSlots.emplace(slot, lent);
        g.textureIndex = lent;
        // A tile copy's descriptor moves to the lent index; a cache slot's texture is written there.
        bool moved = false;
        // Moving the queued write instead of adding a second one keeps the copy's texture bound at
        // the index the tile now carries.
        for (TextureDescriptorWrite &write : textureDescriptorWrites) {
            if (write.index == slot) {
                write.index = lent;
                moved = true;
            }
        }
        if (!moved) {
            TextureDescriptorWrite write;
            if (slot < cacheTextures.size()) {
                // The choice follows the one in updateTextureDescriptors: the replacement if
                // replacements are on and there is one, then the cached texture, then the
                // alternative. The two must agree, or a lent slot would show a different image.
                write.texture = ((replacementsEnabled == 1) && (cacheReplacements[slot] != nullptr))
                                    ? cacheReplacements[slot]
                                    : ((cacheTextures[slot] != nullptr) ? cacheTextures[slot] : cacheAlternatives[slot]);
                write.tmem = (slot < cacheTmemTextures.size()) ? cacheTmemTextures[slot] : nullptr;
            }
            write.index = lent;
            textureDescriptorWrites.push_back(write);
        }
    }
}

// Uploads the frame's lists and then writes the descriptor sets. The submit has to come first,
// because the sets must name the GPU buffers as the upload leaves them. Pairs and textures must be
// complete by now, as later additions would not reach the GPU this frame.
void FramebufferRenderer::endFramebuffers(RenderWorker *, const Workload &workload) {
    std::vector<BufferUpload> uploads;
    uploads.push_back(uploadOf(renderIndices, renderIndicesBuffers, rhi::RenderBufferFlag::STORAGE));
    BufferUpload frame;
    frame.data = &frameParams;
    frame.elementCount = 1;
    frame.elementStride = sizeof(FrameParams);
    frame.bufferFlags = rhi::RenderBufferFlag::CONSTANT;
    frame.bufferPair = &frameParamsBuffers;
    uploads.push_back(frame);
    // The frame's GPU tiles (one zeroed record when there are none: the binding must hold a buffer).
    const std::vector<GPUTile> &tiles = workload.drawData.gpuTiles;
    // The tiles are copied to a member, so the uploader's pointer refers to storage that the
    // renderer owns.
    if (tiles.empty()) {
        gpuTilesScratch.assign(1, GPUTile());
    } else {
        gpuTilesScratch.assign(tiles.begin(), tiles.end());
    }
    uploads.push_back(uploadOf(gpuTilesScratch, gpuTilesBuffers, rhi::RenderBufferFlag::STORAGE));
    if (renderIndices.empty()) {
        renderIndicesScratch.assign(1, RenderIndices());
        // Entry 0 is the render index upload pushed first above, so that push must stay first. One
        // zeroed record takes the place of the empty list.
        uploads[0] = uploadOf(renderIndicesScratch, renderIndicesBuffers, rhi::RenderBufferFlag::STORAGE);
    }
    bufferUploader->submit(device, uploads);
    updateTextureDescriptors(workload);
    updateVertexTestZDescriptors(workload);
}

// Made on first use, while descriptors are being written. recordSetup moves it to a readable
// layout, so it must run after endFramebuffers and before any draw.
const rhi::RenderTexture *FramebufferRenderer::emptySlotTexture() {
    if (emptyTexture == nullptr) {
        emptyTexture = device->createTexture(rhi::RenderTextureDesc::Texture2D(1, 1, 1, rhi::RenderFormat::R8G8B8A8_UNORM));
        emptyTexture->setName("Framebuffer Renderer Empty Slot");
        emptyTextureReady = false;
    }
    return emptyTexture.get();
}

// A one-dimensional texture of 4096 single-byte texels, bound beside slots that have no TMEM image
// of their own. Like the empty slot texture, it gets its layout in recordSetup.
const rhi::RenderTexture *FramebufferRenderer::emptyTmemTexture() {
    if (emptyTmem == nullptr) {
        emptyTmem = device->createTexture(rhi::RenderTextureDesc::Texture1D(4096, 1, rhi::RenderFormat::R8_UINT));
        emptyTmem->setName("Framebuffer Renderer Empty TMEM");
        emptyTmemReady = false;
    }
    return emptyTmem.get();
}

const rhi::RenderBuffer *FramebufferRenderer::fallbackBuffer() {
    if (emptyBuffer == nullptr) {
        emptyBuffer = device->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(256, rhi::RenderBufferFlag::STORAGE));
    }
    return emptyBuffer.get();
}

// Brings the sets up to date with as few writes as it can. The order matters: the sets are made or
// grown, last frame's borrowed slots are restored, changed cache slots are written, and this
// frame's own writes come last so that they win over the cache's textures.
void FramebufferRenderer::updateTextureDescriptors(const Workload &workload) {
    const uint32_t wanted = textureCount + 1;
    bool created = false;
    if ((textureDescriptorSet == nullptr) || (textureSetCapacityValue < wanted)) {
        const uint32_t capacity = textureSetCapacity(textureCount);
        textureDescriptorSet.reset();
        tmemDescriptorSet.reset();
        FramebufferRendererDescriptorTextureSet set(device, std::min(capacity, textureRangeCount), textureRangeCount);
        textureDescriptorSet = std::move(set.descriptorSet);
        FramebufferRendererDescriptorTextureSet tmemSet(device, std::min(capacity, textureRangeCount), textureRangeCount);
        tmemDescriptorSet = std::move(tmemSet.descriptorSet);
        textureSetCapacityValue = capacity;
        // A new set holds nothing, so the remembered versions are dropped. With them back at 0,
        // each slot whose version isn't 0 is written again below.
        descriptorTextureVersions.clear();
        descriptorCacheVersion = 0;
        descriptorReplacementsEnabled = replacementsEnabled;
        created = true;
    } else if (descriptorReplacementsEnabled != replacementsEnabled) {
        descriptorTextureVersions.clear();
        descriptorCacheVersion = 0;
        descriptorReplacementsEnabled = replacementsEnabled;
    }

    if (commonDescriptorSet != nullptr) {
        rhi::RenderDescriptorSet *common = commonDescriptorSet.get();
        if (frameParamsBuffers.gpuBuffer != nullptr) {
            common->setBuffer(commonIndices[0], frameParamsBuffers.gpuBuffer.get(), sizeof(FrameParams));
        }
        // A list the frame left empty has no buffer yet: a small zeroed one stands in.
        auto orFallback = [this](const rhi::RenderBuffer *buffer) { return (buffer != nullptr) ? buffer : fallbackBuffer(); };
        setStructured(common, commonIndices[4], orFallback(renderIndicesBuffers.gpuBuffer.get()), sizeof(RenderIndices));
        const auto &b = workload.drawBuffers;
        setStructured(common, commonIndices[1], orFallback(b[SlotRdpParams].gpuBuffer.get()), sizeof(RDPParams));
        setStructured(common, commonIndices[2], orFallback(b[SlotRdpTiles].gpuBuffer.get()), sizeof(RDPTile));
        setStructured(common, commonIndices[3], orFallback(gpuTilesBuffers.gpuBuffer.get()), sizeof(GPUTile));
        setStructured(common, commonIndices[5], orFallback(b[SlotRenderParams].gpuBuffer.get()),
                      sizeof(RenderParams));
    }

    // Slots that are new since the last frame start at version 0, so they count as changed once
    // the cache gives them another version.
    descriptorTextureVersions.resize(textureCount, 0);
    rhi::RenderDescriptorSet *set = textureDescriptorSet.get();
    rhi::RenderDescriptorSet *tmemSet = tmemDescriptorSet.get();
    // Writes past this limit would fall outside the array. Fixed arrays end at textureRangeCount,
    // and slots beyond it are reached through the indices lent by bindPastTheRange.
    const uint32_t writable = boundlessTextures ? textureSetCapacityValue : textureRangeCount;
    // Slot i of both arrays: the texture, and the raw TMEM image the shaders read beside it.
    auto writeSlot = [&](uint32_t i, const rhi::RenderTexture *texture, const rhi::RenderTexture *tmem,
                         const rhi::RenderTextureView *view) {
        // Null textures become the empty ones, and both arrays are written together, so a slot
        // never pairs a new texture with an old TMEM image.
        set->setTexture(i, (texture != nullptr) ? texture : emptySlotTexture(), RenderTextureLayout::SHADER_READ, view);
        tmemSet->setTexture(i, (tmem != nullptr) ? tmem : emptyTmemTexture(), RenderTextureLayout::SHADER_READ);
    };
    auto cacheTmem = [this](uint32_t i) { return (i < cacheTmemTextures.size()) ? cacheTmemTextures[i] : nullptr; };
    if (created && !boundlessTextures) {
        // Every descriptor of a fixed array must be valid where a shader can index it.
        for (uint32_t i = 0; i < textureRangeCount; i++) {
            writeSlot(i, nullptr, nullptr, nullptr);
        }
    }
    // Slots lent to last frame's tile copies go back to the cache's texture (or nothing): the
    // copies may be gone.
    for (uint32_t slot : borrowedSlots) {
        // A set made in this call never held last frame's copies, so nothing needs to be restored
        // in it.
        if (created || (slot >= writable)) {
            continue;
        }
        const rhi::RenderTexture *texture = nullptr;
        if (slot < cacheTextures.size()) {
            texture = ((replacementsEnabled == 1) && (cacheReplacements[slot] != nullptr))
                          ? cacheReplacements[slot]
                          : ((cacheTextures[slot] != nullptr) ? cacheTextures[slot] : cacheAlternatives[slot]);
        }
        writeSlot(slot, texture, cacheTmem(slot), nullptr);
    }
    borrowedSlots.clear();
    // The cache's overall version tells whether any slot changed, which spares the loop in a quiet
    // frame. Within the loop, a slot is written only if its own version differs from the one last
    // written.
    if (cacheVersion != descriptorCacheVersion) {
        const uint32_t slots = std::min<uint32_t>(uint32_t(textureVersions.size()), textureCount);
        for (uint32_t i = 0; i < slots; i++) {
            if (textureVersions[i] == descriptorTextureVersions[i]) {
                continue;
            }
            descriptorTextureVersions[i] = textureVersions[i];
            const rhi::RenderTexture *texture = nullptr;
            if ((replacementsEnabled == 1) && (cacheReplacements[i] != nullptr)) {
                texture = cacheReplacements[i];
            } else {
                texture = (cacheTextures[i] != nullptr) ? cacheTextures[i] : cacheAlternatives[i];
            }
            if (i >= writable) {
                continue;
            }
            // A slot that lost its texture must not keep a descriptor of a freed one.
            writeSlot(i, texture, cacheTmem(i), nullptr);
        }
        descriptorCacheVersion = cacheVersion;
    }
    for (const TextureDescriptorWrite &write : textureDescriptorWrites) {
        if (write.index < writable) {
            writeSlot(write.index, write.texture, write.tmem, write.view);
            // Remembered so that the next frame can put the cache's texture back in this slot.
            borrowedSlots.push_back(write.index);
        }
        // The slot no longer shows the cache's texture, so its remembered version is dropped and
        // the next pass over the cache writes it again.
        if (write.index < descriptorTextureVersions.size()) {
            descriptorTextureVersions[write.index] = 0;
        }
    }
}

// The set is made once and its buffers are written again each frame, because the workload may have
// moved them. A null buffer keeps the earlier binding. The index lists pass their capacity as the
// size, and the positions have a stride of 16 bytes.
void FramebufferRenderer::updateVertexTestZDescriptors(const Workload &workload) {
    if (vertexTestZDescriptorSet == nullptr) {
        const RSPVertexTestZDescriptorSet description(nullptr);
        vertexTestZDescriptorSet = device->createDescriptorSet(description.descriptorSetDesc);
    }
    rhi::RenderDescriptorSet *set = vertexTestZDescriptorSet.get();
    const auto &outputs = workload.outputBuffers;
    setStructured(set, TestScreenPos, outputs[OutputPositions].buffer.get(), 16);
    const BufferPair &faces = workload.drawBuffers[SlotFaceIndices];
    setStructured(set, TestSrcFaceIndices, faces.gpuBuffer.get(), 4, faces.capacity);
    setStructured(set, TestDstFaceIndices, outputs[OutputTestZFaceIndices].buffer.get(), 4,
                  outputs[OutputTestZFaceIndices].capacity);
}

// Records the work that must be done before any pair is drawn: layouts for the placeholder
// textures, the uploads, vertex processing, and barriers for the tile copies. Call it after
// endFramebuffers, which may create placeholders and queue uploads.
void FramebufferRenderer::recordSetup(RenderWorker *worker, const std::vector<BufferUploaderInterface *> &extra,
                                      VertexProcessorInterface *vertexProcessor,
                                      VertexProcessorInterface *interpolatedVertexProcessor, Workload *workload) {
    rhi::RenderCommandList *list = worker->commandList.get();
    // There is room for the four placeholders below and no more, so a fifth needs a larger array.
    // Each is moved to its layout once, and the ready flag keeps later frames from repeating it.
    rhi::RenderTextureBarrier dummies[4];
    uint32_t dummyCount = 0;
    if (!dummyColorReady && (dummyColorTexture != nullptr)) {
        dummies[dummyCount++] = rhi::RenderTextureBarrier(dummyColorTexture.get(), RenderTextureLayout::SHADER_READ);
        dummyColorReady = true;
    }
    if (!dummyDepthReady && (dummyDepthTexture != nullptr)) {
        dummies[dummyCount++] = rhi::RenderTextureBarrier(dummyDepthTexture.get(), RenderTextureLayout::DEPTH_READ);
        dummyDepthReady = true;
    }
    if ((emptyTexture != nullptr) && !emptyTextureReady) {
        dummies[dummyCount++] = rhi::RenderTextureBarrier(emptyTexture.get(), RenderTextureLayout::SHADER_READ);
        emptyTextureReady = true;
    }
    if ((emptyTmem != nullptr) && !emptyTmemReady) {
        dummies[dummyCount++] = rhi::RenderTextureBarrier(emptyTmem.get(), RenderTextureLayout::SHADER_READ);
        emptyTmemReady = true;
    }
    for (uint32_t i = 0; i < dummyCount; i++) {
        list->barriers(Stage::GRAPHICS | Stage::COMPUTE, dummies[i]);
    }
    // The steps run across all uploaders together: first every barrier before the copies, then the
    // copies. The extra uploaders' closing barriers come before vertex processing, so their data
    // is ready for what the processors record.
    for (BufferUploaderInterface *uploader : extra) {
        uploader->recordBeforeBarriers(list);
    }
    bufferUploader->recordBeforeBarriers(list);
    for (BufferUploaderInterface *uploader : extra) {
        uploader->recordCopies(list);
    }
    bufferUploader->recordCopies(list);
    for (BufferUploaderInterface *uploader : extra) {
        uploader->recordAfterBarriers(list);
    }
    if ((vertexProcessor != nullptr) && (shaderLibrary != nullptr) && (workload != nullptr)) {
        vertexProcessor->record(list, *shaderLibrary, workload);
    }
    if ((interpolatedVertexProcessor != nullptr) && (shaderLibrary != nullptr)) {
        interpolatedVertexProcessor->record(list, *shaderLibrary, workload);
    }
    bufferUploader->recordAfterBarriers(list);
    // Kept for waitForUploaders, so these uploaders must outlive that call.
    extraUploaders = extra;
    // Tile copies were drawn as targets or copied into before, and have to be readable by shaders
    // before the first pair samples them.
    if (!textureBarriers.empty()) {
        list->barriers(Stage::GRAPHICS | Stage::COMPUTE, nullptr, 0, textureBarriers.data(),
                       uint32_t(textureBarriers.size()));
    }
}

// Records one pair that addFramebuffer prepared, and ignores an index that wasn't added this
// frame. The targets get their write layouts even if there is no framebuffer to draw with, in
// which case nothing else is recorded.
void FramebufferRenderer::recordFramebuffer(RenderWorker *worker, uint32_t recordIndex) {
    if (recordIndex >= framebufferCount) {
        return;
    }
    rhi::RenderCommandList *list = worker->commandList.get();
    FramebufferRecord &record = framebufferRecords[recordIndex];
    thread_local std::vector<rhi::RenderTextureBarrier> barriers;
    barriers.clear();
    rhi::RenderTexture *colorTexture =
        (record.target.colorTarget != nullptr) ? record.target.colorTarget->getTexture() : nullptr;
    rhi::RenderTexture *depthTexture =
        (record.target.depthTarget != nullptr) ? record.target.depthTarget->getTexture() : nullptr;
    if (colorTexture != nullptr) {
        barriers.emplace_back(colorTexture, RenderTextureLayout::COLOR_WRITE);
    }
    if (depthTexture != nullptr) {
        barriers.emplace_back(depthTexture, RenderTextureLayout::DEPTH_WRITE);
    }
    if (!barriers.empty()) {
        list->barriers(Stage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
    if (record.target.framebuffer == nullptr) {
        return;
    }
    list->setFramebuffer(record.target.framebuffer);
    bool depthRead = false;
    for (const auto &[groupIndex, unused] : record.groupOrder) {
        (void)unused;
        // Each group starts with writable depth. If the group before it ended in the read-only
        // state, the barrier and the framebuffer are both put back, since the read-only
        // framebuffer can't be used with the write layout.
        if (depthRead && (depthTexture != nullptr)) {
            list->barriers(Stage::GRAPHICS, rhi::RenderTextureBarrier(depthTexture, RenderTextureLayout::DEPTH_WRITE));
            list->setFramebuffer(record.target.framebuffer);
            depthRead = false;
        }
        if (groupIndex < record.groupCount) {
            recordInstructions(list, record, record.instructionGroups[groupIndex], depthRead);
        }
    }
}

// Replays one group of instructions, setting state only when it differs from what was last set.
// depthRead is shared with the caller and says on return which state the depth target was left in.
void FramebufferRenderer::recordInstructions(rhi::RenderCommandList *list, FramebufferRecord &record,
                                             const std::vector<uint32_t> &group, bool &depthRead) {
    rhi::RenderTexture *depthTexture =
        (record.target.depthTarget != nullptr) ? record.target.depthTarget->getTexture() : nullptr;
    // Draws need all three, but clears and vertex depth tests don't depend on this and are still
    // recorded without them.
    const bool canDraw = (uberPipelineLayout != nullptr) && (commonDescriptorSet != nullptr) &&
                         (textureDescriptorSet != nullptr);
    // Binds everything that stays the same for the group: set 0 is the common data, 1 the
    // textures, 2 the TMEM images and 3 the framebuffer's own set, which follows the depth state.
    auto bindSets = [&]() {
        if (!canDraw) {
            return;
        }
        list->setGraphicsPipelineLayout(uberPipelineLayout);
        list->setGraphicsDescriptorSet(commonDescriptorSet.get(), 0);
        list->setGraphicsDescriptorSet(textureDescriptorSet.get(), 1);
        list->setGraphicsDescriptorSet((tmemDescriptorSet != nullptr) ? tmemDescriptorSet.get() : textureDescriptorSet.get(),
                                       2);
        list->setGraphicsDescriptorSet(depthRead ? record.depthReadSet.get() : record.depthWriteSet.get(), 3);
        list->setViewports(record.viewport);
    };
    // Does nothing if the pair has no depth texture or no read-only framebuffer, and depthRead
    // then stays false, so callers that need readable depth must check it again. Otherwise the
    // layout, framebuffer and set 3 change together, since all three must agree on the state.
    auto enterDepthRead = [&]() {
        if ((depthTexture == nullptr) || (record.target.framebufferDepthRead == nullptr)) {
            return;
        }
        list->barriers(Stage::GRAPHICS, rhi::RenderTextureBarrier(depthTexture, RenderTextureLayout::DEPTH_READ));
        list->setFramebuffer(record.target.framebufferDepthRead);
        if (canDraw) {
            list->setGraphicsDescriptorSet(record.depthReadSet.get(), 3);
        }
        depthRead = true;
    };
    bindSets();
    bool scissorKnown = false;
    rhi::RenderRect lastScissor;
    const rhi::RenderPipeline *lastPipeline = nullptr;
    InstructionType lastVertexType = InstructionType::None;
    int32_t lastIndexChoice = -1;

    for (uint32_t index : group) {
        const Instruction &instruction = instructions[index];
        switch (instruction.type) {
        case InstructionType::DrawIndexed:
        case InstructionType::DrawTriangles:
        case InstructionType::DrawRectangles: {
            if (!canDraw || (instruction.pipeline == nullptr)) {
                break;
            }
            const bool indexed = instruction.type == InstructionType::DrawIndexed;
            // The flag's value is used directly as an index into indexViews, so FromTestIndices
            // must stay 1.
            const int32_t indexChoice = instruction.flags & FromTestIndices;
            const auto &views = indexed ? processedVertexViews : rawVertexViews;
            if ((views[0].buffer.ref == nullptr) || (indexed && (indexViews[size_t(indexChoice)].buffer.ref == nullptr))) {
                break;
            }
            if (indexed) {
                // Buffers are bound again if the last draw used the raw vertices or the other
                // index list. A run of draws on the same list binds them once.
                if ((lastVertexType != InstructionType::DrawIndexed) || (lastIndexChoice != indexChoice)) {
                    list->setVertexBuffers(0, processedVertexViews.data(), 3, vertexInputSlots.data());
                    list->setIndexBuffer(&indexViews[size_t(indexChoice)]);
                    lastVertexType = InstructionType::DrawIndexed;
                    lastIndexChoice = indexChoice;
                }
            } else if (lastVertexType != instruction.type) {
                list->setVertexBuffers(0, rawVertexViews.data(), 3, vertexInputSlots.data());
                lastVertexType = instruction.type;
            }
            // Skipping here, before the depth switch, saves the barriers a draw that covers
            // nothing would cause.
            if (scissorEmpty(instruction.scissor)) {
                break;
            }
            const uint32_t omL = instruction.shaderDescription.omL;
            // A decal draw compares against depth already drawn, so it needs the read-only state.
            // An ordinary draw that writes depth brings the writable state back, and one that does
            // neither stays in the current state, which avoids needless barriers.
            if (((omL & 0xC00) == 0xC00) && !depthRead) {
                enterDepthRead();
            } else if (((omL & 0x20) != 0) && depthRead && (depthTexture != nullptr)) {
                list->barriers(Stage::GRAPHICS, rhi::RenderTextureBarrier(depthTexture, RenderTextureLayout::DEPTH_WRITE));
                list->setFramebuffer(record.target.framebuffer);
                list->setGraphicsDescriptorSet(record.depthWriteSet.get(), 3);
                depthRead = false;
            }
            if (!scissorKnown || !sameRect(lastScissor, instruction.scissor)) {
                list->setScissors(instruction.scissor);
                lastScissor = instruction.scissor;
                scissorKnown = true;
            }
            if (lastPipeline != instruction.pipeline) {
                list->setPipeline(instruction.pipeline);
                lastPipeline = instruction.pipeline;
            }
            RasterParams params;
            // The index in the frame's instruction list is also the call's place in renderIndices,
            // which is how the shaders find its parameters.
            params.renderIndex = index;
            params.screenScale = instruction.screenScale;
            params.screenOffset = instruction.screenOffset;
            list->setGraphicsPushConstants(0, &params, 0, sizeof(params));
            // Shared by the main draw and the noise passes, so they cover exactly the same
            // triangles with the same constants.
            auto draw = [&]() {
                if (indexed) {
                    list->drawIndexed(instruction.triangleCount * 3, 1, instruction.start, 0, 0);
                } else {
                    list->draw(instruction.triangleCount * 3, 1, instruction.start, 0);
                }
            };
            draw();
            // Noise is laid over the result by drawing the same geometry again: once with the
            // negative pipeline, or twice, adding and then subtracting. Forgetting lastPipeline
            // afterwards makes the next draw bind its own pipeline instead of inheriting a noise
            // one.
            if ((instruction.flags & PostBlendNoise) != 0) {
                if ((instruction.flags & PostBlendNoiseNegative) != 0) {
                    if (postBlendNoisePipelines[2] != nullptr) {
                        list->setPipeline(postBlendNoisePipelines[2]);
                        draw();
                    }
                } else if ((postBlendNoisePipelines[0] != nullptr) && (postBlendNoisePipelines[1] != nullptr)) {
                    list->setPipeline(postBlendNoisePipelines[0]);
                    draw();
                    list->setPipeline(postBlendNoisePipelines[1]);
                    draw();
                }
                lastPipeline = nullptr;
            }
            break;
        }
        case InstructionType::Clear: {
            RenderTargetInterface *target =
                (record.target.colorTarget != nullptr) ? record.target.colorTarget : record.target.depthTarget;
            if (target == nullptr) {
                break;
            }
            // The rectangle, inside the scissor and the target (game data may place it anywhere).
            const int32_t width = int32_t(target->width), height = int32_t(target->height);
            rhi::RenderRect rect = instruction.clearRect;
            // Keeps the part shared by all three. A fill from 0 to 1280 with a scissor from 100 to
            // 600, on a target 1280 wide, clears 100 to 600.
            rect.left = std::max({rect.left, instruction.scissor.left, 0});
            rect.top = std::max({rect.top, instruction.scissor.top, 0});
            rect.right = std::min({rect.right, instruction.scissor.right, width});
            rect.bottom = std::min({rect.bottom, instruction.scissor.bottom, height});
            if (scissorEmpty(rect)) {
                break;
            }
            // A clear of the whole target passes no rectangle at all, which the call takes to mean
            // everything.
            const bool whole = (rect.left == 0) && (rect.top == 0) && (rect.right == width) && (rect.bottom == height);
            const rhi::RenderRect *rects = whole ? nullptr : &rect;
            const uint32_t rectCount = whole ? 0 : 1;
            if (record.target.colorTarget != nullptr) {
                list->clearColor(0,
                                 rhi::RenderColor{instruction.clearColor[0], instruction.clearColor[1],
                                                  instruction.clearColor[2], instruction.clearColor[3]},
                                 rects, rectCount);
            } else {
                // The first component holds the depth that addFramebuffer decoded from the fill
                // colour. Stencil is left alone.
                list->clearDepth(true, false, instruction.clearColor[0], 0, rects, rectCount);
            }
            break;
        }
        case InstructionType::VertexTestZ: {
            // The compute shader samples the depth drawn so far, so depth must be readable first.
            // If it can't be, the test is skipped.
            if (!depthRead) {
                enterDepthRead();
            }
            if ((shaderLibrary == nullptr) || (vertexTestZIndexBuffer == nullptr) || (vertexTestZDescriptorSet == nullptr) ||
                !depthRead) {
                break;
            }
            // A pair without a colour target tests against its depth target's samples.
            const uint32_t samples = (record.target.colorTarget != nullptr) ? record.target.colorSampleCount
                                                                           : record.target.depthSampleCount;
            const ShaderRecord &test = (samples >= 2) ? shaderLibrary->rspVertexTestZMS : shaderLibrary->rspVertexTestZ;
            if (test.pipeline == nullptr) {
                break;
            }
            // The index buffer is made writable for the dispatch and readable again after it, so
            // the draws that follow wait for the test's indices.
            list->barriers(Stage::COMPUTE, rhi::RenderBufferBarrier(vertexTestZIndexBuffer, Access::WRITE));
            list->setPipeline(test.pipeline.get());
            list->setComputePipelineLayout(test.pipelineLayout.get());
            list->setComputePushConstants(0, &instruction.testZ, 0, sizeof(instruction.testZ));
            list->setComputeDescriptorSet(vertexTestZDescriptorSet.get(), 0);
            // The read set is bound even though this is a compute pass, because it is the one that
            // names the real depth texture.
            list->setComputeDescriptorSet(record.depthReadSet.get(), 1);
            list->dispatch(1, 1, 1);
            list->barriers(Stage::GRAPHICS, rhi::RenderBufferBarrier(vertexTestZIndexBuffer, Access::READ));
            // Compute work replaces the bound pipeline and layout, so the graphics sets are bound
            // again and the remembered scissor, pipeline and buffers are forgotten. Without this,
            // the next draw would skip state that is no longer set.
            bindSets();
            scissorKnown = false;
            lastPipeline = nullptr;
            lastVertexType = InstructionType::None;
            lastIndexChoice = -1;
            break;
        }
        case InstructionType::None:
            break;
        }
    }
    // The group drew into the targets: their resolved images are out of date.
    if (record.target.colorTarget != nullptr) {
        record.target.colorTarget->markForResolve();
    }
    if (record.target.depthTarget != nullptr) {
        record.target.depthTarget->markForResolve();
    }
}

// Waits for the renderer's own uploads and for those of the extra uploaders given to the last
// recordSetup.
void FramebufferRenderer::waitForUploaders() {
    bufferUploader->wait();
    for (BufferUploaderInterface *uploader : extraUploaders) {
        uploader->wait();
    }
}

// ---------------------------------------------------------------------------------------
// The queue's calls

void FramebufferRenderer::resetFramebuffers(bool ubershadersVisible, float frameScale, const Multisampling &ms) {
    (void)frameScale;
    // The workload's dither noise strength is taken when its first pair is added.
    resetFramebuffers(nullptr, ubershadersVisible, 1.0f, ms);
}

// Translates the queue's description of a pair into a FramebufferInput. A null workload adds no
// record, so record indices count only the pairs that had one. The workload is remembered for
// endFramebuffers and recordSetup, which aren't given it.
void FramebufferRenderer::addFramebuffer(const FramebufferDraw &draw) {
    Workload *workload = draw.workload;
    if (workload == nullptr) {
        return;
    }
    queueWorkload = workload;
    frameParams.ditherNoiseStrength = workload->ditherNoiseStrength;
    FramebufferInput input;
    input.worker = draw.worker;
    input.target.colorTarget = draw.colorTarget;
    input.target.depthTarget = draw.depthTarget;
    input.target.framebuffer = draw.framebuffer;
    input.target.framebufferDepthRead = draw.framebufferDepthRead;
    // Both targets take the sample count passed to resetFramebuffers, so that call must come
    // first. The count later picks the version of the vertex depth test.
    input.target.colorSampleCount = multisampling.sampleCount;
    input.target.depthSampleCount = multisampling.sampleCount;
    input.workload = workload;
    input.pairIndex = draw.pairIndex;
    input.fbWidth = draw.width;
    input.fbHeight = draw.height;
    input.targetWidth = draw.scaledWidth;
    input.targetHeight = draw.scaledHeight;
    input.rasterShaderCache = draw.rasterShaderCache;
    input.resolutionScale[0] = draw.resolutionScale.x;
    input.resolutionScale[1] = draw.resolutionScale.y;
    input.nativeAspectRatio = draw.sourceAspectRatio;
    input.targetAspectRatio = draw.targetAspectRatio;
    input.extendedOriginWeight = draw.extAspectPercentage;
    input.horizontalMisalignment = float(draw.misalignX);
    input.ubershadersOnly = draw.ubershadersOnly;
    input.postBlendNoise = draw.postBlendNoise;
    input.postBlendNoiseNegative = draw.postBlendNoiseNegative;
    input.drawCallLimit = draw.drawCallLimit;
    addFramebuffer(input);
}

// Makes one GPU tile for each call tile, at the same index. It uses the cache last given to
// updateTextureCache, and passes the workload's id as the frame in which the textures are used.
void FramebufferRenderer::setupTextures(RenderWorker *, Workload &workload, BufferUploaderInterface *) {
    queueWorkload = &workload;
    DrawData &d = workload.drawData;
    d.gpuTiles.resize(d.callTiles.size());
    setupTextures(d.callTiles.data(), uint32_t(d.callTiles.size()), d.gpuTiles.data(), tileCopies, snapshotCache,
                  workload.workloadId);
}

void FramebufferRenderer::endFramebuffers(RenderWorker *worker) {
    // A frame without drawn pairs still uploads its (empty) lists and binds the sets.
    static const Workload noWorkload;
    endFramebuffers(worker, (queueWorkload != nullptr) ? *queueWorkload : noWorkload);
}

void FramebufferRenderer::recordSetup(RenderWorker *worker, const std::vector<BufferUploaderInterface *> &uploaders,
                                      VertexProcessorInterface *vertexProcessor,
                                      VertexProcessorInterface *interpolatedVertexProcessor) {
    // Without a workload there are no vertices to process, so the vertex processor is dropped and
    // just the uploads, barriers and interpolated processor remain.
    recordSetup(worker, uploaders, (queueWorkload != nullptr) ? vertexProcessor : nullptr,
                interpolatedVertexProcessor, queueWorkload);
}

} // namespace DLR
