// The end of a frame: validation of the frame's tiles and draw calls, raster shader keys,
// material and light presets, uploads, the render-to-RAM branch, the hand-over to the
// workload queue, the early present and the per-frame resets.
#include <algorithm>
#include <cmath>
#include <cstring>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "dlr/gbi/format_string.h"
#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/state.h"
#include "dlr/render/buffer_uploader.h"
#include "dlr/render/framebuffer_tracking.h"
#include "dlr/render/present_queue.h"
#include "dlr/render/queue_resources.h"
#include "dlr/render/workload.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/render_worker.h"
#include "dlr/services/renderer_configurations.h"
#include "dlr/services/user_configuration.h"
#include "dlr/shaders/raster_shader_cache.h"
#include "dlr/shaders/shader_description.h"

namespace DLR {

namespace {

constexpr const char *ClampMessageS =
    "Texture tile #%u: The tile uses horizontal clamp, but the left coordinate is a higher value than the right "
    "coordinate. Only one column of pixels can be used.";
constexpr const char *ClampMessageT =
    "Texture tile #%u: The tile uses vertical clamp, but the top coordinate is a higher value than the bottom "
    "coordinate. Only one row of pixels can be used.";
constexpr const char *ExceedsTMEMMessage =
    "Texture tile #%u: The tile can sample more bytes than what TMEM can hold due to using a big mask or big clamp "
    "coordinates. Unable to provide a fast path for texture sampling.";
// Has no placeholder, unlike the tile messages, so it is used without formatString.
constexpr const char *BlenderMessage =
    "Unable to provide a fast rendering path for blender with non-standard behavior. The render mode might not be "
    "intentional.";

// Scale for the 4-bit tile shift: 0 to 10 divide by a power of two and 11 to 15 multiply. Shift 2
// gives 0.25, 11 gives 32 and 15 gives 2.
float shiftScale(uint32_t shift) {
    shift &= 15;
    return shift <= 10 ? 1.0f / float(1u << shift) : float(1u << (16 - shift));
}

// The texels a tile samples along one axis from the coordinates the draws met.
uint32_t sampledSize(int32_t minCoord, int32_t maxCoord, float scale, uint16_t ul, uint16_t lr, uint8_t mask,
                     uint8_t clamp) {
    int64_t start;
    int64_t end;
    // A maximum below the minimum means that no coordinates were recorded, so the range is treated
    // as unbounded and only clamp or mask can limit it.
    if (maxCoord < minCoord) {
        start = INT32_MIN;
        end = INT32_MAX;
    } else {
        // Tile corners are in quarter texels, hence the division by 4. A minimum of 10 at scale
        // 0.5 with ul 8 starts at 5 - 2 = 3.
        start = int64_t(std::trunc(double(minCoord) * double(scale))) - ul / 4;
        end = int64_t(std::ceil(double(maxCoord) * double(scale))) - ul / 4;
    }
    // A zero mask cannot wrap, so it is limited to the tile's own extent just like an explicit
    // clamp.
    if ((clamp & 2) != 0 || mask == 0) {
        start = std::max<int64_t>(start, 0);
        end = std::min<int64_t>(end, (int64_t(lr) - int64_t(ul) + 3) >> 2);
    }
    const int64_t maskSize = int64_t(1) << std::min<uint32_t>(mask, 15);
    int64_t size;
    // If the range starts at or after 0 and ends within one mask period, its end is the size;
    // otherwise wrapping can reach the whole period. With mask 5, a range of 0 to 20 needs 20
    // texels and 0 to 40 needs 32.
    if (mask == 0 || (maskSize >= end && start >= 0)) {
        size = end;
    } else {
        size = maskSize;
    }
    // The bound keeps the result within the 16-bit tile width and height that fullSync stores it
    // in.
    return uint32_t(std::clamp<int64_t>(size, 0, 0xFFFF));
}

bool tileExceedsTMEM(const CallTile &e) {
    const uint32_t siz = e.tile.siz & 3;
    const bool rgba32 = e.tile.fmt == 0 && siz == 3;
    // TMEM holds 4096 bytes, but a palette occupies the upper half and 32-bit RGBA splits each
    // texel over both halves, so in these cases only 2048 are available.
    const uint32_t limit = (e.tlut != 0 || rgba32) ? 2048 : 4096;
    const uint64_t bytes =
        ((uint64_t(e.width) << std::min<uint32_t>(siz, 2)) >> 1) + (uint64_t(e.height) * 8 - 8) * e.tile.line;
    return bytes > limit;
}

// The meaning of the indices depends on the kind: tile messages give the tile index in the first,
// draw call messages give pair, projection and call.
void addMessage(Workload &w, uint32_t kind, std::string text, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    // Filled in place: GCC 12 sees a move of a local message past the local's end (a false warning).
    WorkloadMessage &message = w.validationMessages.emplace_back();
    message.kind = kind;
    message.text = std::move(text);
    message.indices[0] = a;
    message.indices[1] = b;
    message.indices[2] = c;
}

template <typename T>
BufferUpload transformUpload(const std::vector<T> &vector, const UploadRange &range, BufferPair &pair) {
    BufferUpload upload;
    // A raw pointer into the vector, which must not grow or go away while the upload is still
    // using it.
    upload.data = vector.data();
    upload.dirtyBegin = range.start;
    // The count is measured from element 0, not from dirtyBegin, so it is the end of the range and
    // not its length.
    upload.elementCount = range.end;
    // The size of one 4x4 matrix of floats.
    upload.elementStride = 64;
    upload.bufferFlags = rhi::RenderBufferFlag::STORAGE;
    upload.bufferPair = &pair;
    return upload;
}

// The renderer's own material values of a call, before presets apply.
MaterialAttributes defaultMaterial(const DrawCall &call) {
    MaterialAttributes values;
    values.uvDetailScale = 1.0f;
    values.reflectionFresnelFactor = 1.0f;
    values.specularColor = {0.5f, 0.5f, 0.5f};
    values.specularExponent = 5.0f;
    values.solidAlphaMultiplier = 1.0f;
    values.shadowAlphaMultiplier = 1.0f;
    values.shadowRayBias = 1.0f;
    values.lightGroupMaskBits = 0xFFFFFFFF;
    const uint32_t omL = call.otherModeL();
    // Depth mode 3 is decal: such surfaces lie on top of others and get small biases to separate
    // them.
    if (((omL >> 10) & 3) == 3) {
        values.depthOrderBias = 0.02f;
        values.depthDecalBias = 0.02f;
    } else if ((omL & 0x30) == 0) {
        values.selfLight = {1.0f, 1.0f, 1.0f};
        values.lightGroupMaskBits = 0;
    }
    return values;
}

// Blends between no change and a full multiply. A colour of 0.8 with source 0.5 and amount 0.5 is
// scaled by 0.75 and gives 0.6; amount 0 returns the colour as it was.
float3 tint(const float3 &color, const float4 &source, float amount) {
    return {color.x * ((source.x - 1.0f) * amount + 1.0f), color.y * ((source.y - 1.0f) * amount + 1.0f),
            color.z * ((source.z - 1.0f) * amount + 1.0f)};
}

// The texel reads of the last combiner and other mode asked for (consecutive calls mostly share
// them).
struct TexelReads {
    // Needed besides the keys, because a first call whose words are all zero would otherwise match
    // the initial values and skip the computation.
    bool known = false;
    uint32_t combiner[2] = {};
    uint32_t otherMode[2] = {};
    bool texel0 = false;
    bool texel1 = false;

    void update(const DrawCall &call) {
        if (known && combiner[0] == call.colorCombiner[0] && combiner[1] == call.colorCombiner[1] &&
            otherMode[0] == call.otherMode[0] && otherMode[1] == call.otherMode[1]) {
            return;
        }
        // The cycle type comes from otherMode, which is part of the compared key, so it needs no
        // key of its own.
        const bool oneCycle = cycleType(call.otherModeH()) == OneCycle;
        texel0 = combinerUsesTexel(call.colorCombiner, call.otherMode, 0, oneCycle);
        texel1 = combinerUsesTexel(call.colorCombiner, call.otherMode, 1, oneCycle);
        std::copy(std::begin(call.colorCombiner), std::end(call.colorCombiner), combiner);
        std::copy(std::begin(call.otherMode), std::end(call.otherMode), otherMode);
        known = true;
    }
};

// Builds the flag word that becomes part of the call's shader description, so calls that differ in
// any flag here ask for different shaders. Missing configurations are allowed and fall back to
// defaults. The caller keeps one TexelReads across calls to reuse its last result.
uint32_t composeShaderFlags(const DrawCall &call, ProjectionType type, const DrawData &data,
                            const UserConfiguration *user, const EnhancementConfiguration *enhancement, bool usesHDR,
                            uint32_t sampleCountShift, BlenderApproximation *blenderOut, TexelReads &texelReads) {
    const uint32_t omL = call.otherModeL();
    const uint32_t omH = call.otherModeH();
    const bool threePoint = user == nullptr || user->threePointFiltering;
    const bool screenSpace = type == ProjectionType::Rectangle || type == ProjectionType::Triangle;
    uint32_t flags = 0;
    if (type == ProjectionType::Rectangle) {
        flags |= RenderFlag::Rect;
    }
    // Screen-space calls do not consult the geometry mode: they are never culled, always smooth
    // and not clipped by depth.
    if (screenSpace) {
        flags |= RenderFlag::NoDepthClip | RenderFlag::SmoothShading;
    } else {
        flags |= call.NoN != 0 ? RenderFlag::NoDepthClip : 0;
        flags |= (call.geometryMode & call.cullBothMask) != 0 ? RenderFlag::Culling : 0;
        flags |= (call.geometryMode & call.shadingSmoothBit) != 0 ? RenderFlag::SmoothShading : 0;
    }
    // Two extended bits choose the filter. Value 2 forces native bilinear. Value 1 uses it when
    // the other mode asks for bilinear, or when three-point filtering is off. The remaining values
    // follow the user setting alone.
    const uint32_t filterField = (call.rdpExtendedFlags >> 1) & 3;
    bool nativeBilinear;
    if (filterField == 2) {
        nativeBilinear = true;
    } else if (filterField == 1) {
        nativeBilinear = ((omH >> 12) & 3) == 2 || !threePoint;
    } else {
        nativeBilinear = !threePoint;
    }
    flags |= nativeBilinear ? RenderFlag::NativeBilinear : 0;

    const BlenderApproximation blender = approximateBlender(omL, omH);
    flags |= blender.flags;
    if (blenderOut != nullptr) {
        *blenderOut = blender;
    }

    const bool textureLOD = (omH & 0x10000) != 0;
    const uint32_t count = call.textureTileCount;
    // The sums are made in size_t so that a large index cannot wrap past the test. A call whose
    // tiles fall outside either array gets no tile flags.
    if (count > 0 && size_t(call.textureTileIndex) + count <= data.rdpTiles.size() &&
        size_t(call.textureTileIndex) + count <= data.callTiles.size()) {
        const RDPTile *tiles = &data.rdpTiles[call.textureTileIndex];
        const CallTile *callTiles = &data.callTiles[call.textureTileIndex];
        bool uniform = true;
        bool exceeds = false;
        for (uint32_t k = 0; k < count; k++) {
            // One tile that exceeds TMEM is enough to switch the whole call to raw TMEM sampling.
            exceeds = exceeds || callTiles[k].exceedsTMEM != 0;
            if (k > 0 && (tiles[k].fmt != tiles[0].fmt || tiles[k].siz != tiles[0].siz ||
                          tiles[k].cms != tiles[0].cms || tiles[k].cmt != tiles[0].cmt)) {
                uniform = false;
            }
        }
        flags |= exceeds ? RenderFlag::RawTMEM : 0;
        // With LOD the tile is chosen while drawing, so fixed sampler bits are right only if all
        // tiles agree in format, size and wrap modes. Otherwise the choice is left to the shader
        // through DynamicTiles.
        if (textureLOD && !uniform) {
            flags |= RenderFlag::DynamicTiles;
        } else {
            const RDPTile &first = tiles[0];
            // With a single tile or with LOD there is no separate second tile, so the first tile's
            // settings fill both places.
            const RDPTile &second = (count == 1 || textureLOD) ? tiles[0] : tiles[1];
            flags |= uint32_t(first.cms & 3) << RenderFlag::Tile0CmsShift;
            flags |= uint32_t(first.cmt & 3) << RenderFlag::Tile0CmtShift;
            flags |= uint32_t(second.cms & 3) << RenderFlag::Tile1CmsShift;
            flags |= uint32_t(second.cmt & 3) << RenderFlag::Tile1CmtShift;
            flags |= (first.nativeSampler & 15) << RenderFlag::Tile0NativeSamplerShift;
            flags |= (second.nativeSampler & 15) << RenderFlag::Tile1NativeSamplerShift;
        }
    }
    // Must come before the two texel flags, which read its result.
    texelReads.update(call);
    flags |= texelReads.texel0 ? RenderFlag::UsesTexel0 : 0;
    flags |= texelReads.texel1 ? RenderFlag::UsesTexel1 : 0;

    bool upscale;
    if (type != ProjectionType::Rectangle) {
        upscale = true;
    } else {
        // Only rectangles depend on the 2D setting. All upscales each one; the other modes need
        // the extended flag, and ScaledOnly, the default without a configuration, also accepts
        // rectangles whose texture step is not one.
        const auto mode = user != nullptr ? user->upscale2D : UserConfiguration::Upscale2D::ScaledOnly;
        if (mode == UserConfiguration::Upscale2D::All) {
            upscale = true;
        } else {
            upscale = (call.rdpExtendedFlags & 1) != 0;
            if (mode == UserConfiguration::Upscale2D::ScaledOnly) {
                upscale = upscale || !call.hasUnitRectStep();
            }
        }
    }
    flags |= upscale ? RenderFlag::Upscale : 0;
    // LOD scaling has no effect without LOD, so the flag is left out and such calls can share a
    // shader.
    if (textureLOD) {
        const bool scale = (enhancement != nullptr && enhancement->scaleLOD) || (call.rdpExtendedFlags & 8) != 0;
        flags |= scale ? RenderFlag::ScaleLOD : 0;
    }
    flags |= usesHDR ? RenderFlag::HDR : 0;
    // Two bits hold the shift, so 0 to 3 stand for 1, 2, 4 and 8 samples.
    flags |= (sampleCountShift & 3) << RenderFlag::SampleCountShift;
    return flags;
}

} // namespace

// Closes the frame and hands it over. The order matters: tile validation decides what the draw
// call flags see, the draw calls fill the arrays that are uploaded, and everything stored in the
// workload for its consumer is written before the queue advances. The per-frame resets come last.
void State::fullSync() {
    // 1. The last call and pair are closed.
    flush();
    submitFramebufferPair(RDP::AllDisplayListsProcessed);
    WorkloadQueue *queue = setupRecord.workloadQueue;
    Workload *w = currentWorkload();
    // With no workload to fill, the queued operations are dropped, but the extended state is still
    // reset as at the end of a normal frame. Keep these resets in step with the ones there.
    if (w == nullptr) {
        pendingOperations.clear();
        pendingDiscards.clear();
        setExtendedOpCode(0);
        resetExtended();
        rsp->resetExtended();
        rdp->clearExtended();
        return;
    }
    DrawData &d = w->drawData;
    const UserConfiguration *user = setupRecord.userConfig;
    const EnhancementConfiguration *enhancement = setupRecord.enhancementConfig;
    const EmulatorConfiguration *emulator = setupRecord.emulatorConfig;
    const bool developerMode = user != nullptr && user->developerMode;

    // 2. Operations queued after the last pair.
    if (!pendingOperations.empty() || !pendingDiscards.empty()) {
        // Operations and discards can only travel in a framebuffer pair, so a frame without one
        // gets a pair made from the current colour and depth images.
        if (w->fbPairCount == 0) {
            w->addFramebufferPair(rdp->colorImage.address, rdp->colorImage.fmt, rdp->colorImage.siz,
                                  rdp->colorImage.width, rdp->depthImage.address);
        }
        FramebufferPair &last = w->fbPairs[w->fbPairCount - 1];
        last.startFbOperations.insert(last.startFbOperations.end(), pendingOperations.begin(),
                                      pendingOperations.end());
        last.fbDiscards.insert(last.fbDiscards.end(), pendingDiscards.begin(), pendingDiscards.end());
        pendingOperations.clear();
        pendingDiscards.clear();
    }

    // 3, 4.
    w->ditherNoiseStrength = ditherNoiseStrength;
    std::copy(std::begin(texcoordWrap), std::end(texcoordWrap), std::begin(w->texcoordWrap));
    // 0xFF means no override and leaves the choice to the emulator configuration; of the other
    // values, 0 turns it off and the rest turn it on.
    const bool renderToRAMActive =
        renderToRAMOverride == 0xFF ? (emulator != nullptr && emulator->renderToRAM) : renderToRAMOverride != 0;

    // 5. Tile validation.
    for (uint32_t i = 0; i < uint32_t(d.callTiles.size()); i++) {
        CallTile &e = d.callTiles[i];
        if (e.valid == 0) {
            continue;
        }
        const TileDescriptor &t = e.tile;
        if (developerMode) {
            // The same test as in sampledSize: a zero mask clamps even without the clamp bit.
            if (((t.cms & 2) != 0 || t.masks == 0) && t.lrs < t.uls) {
                addMessage(*w, WorkloadMessage::TextureTile, formatString(ClampMessageS, i), i);
            }
            if (((t.cmt & 2) != 0 || t.maskt == 0) && t.lrt < t.ult) {
                addMessage(*w, WorkloadMessage::TextureTile, formatString(ClampMessageT, i), i);
            }
        }
        // The sampled size only matters for tiles backed by a copy or flagged as too large, so the
        // others skip the work.
        if (e.fromTileCopy == 0 && e.exceedsTMEM == 0) {
            continue;
        }
        const uint32_t sampledW = sampledSize(e.minS, e.maxS, shiftScale(t.shifts), t.uls, t.lrs, t.masks, t.cms);
        const uint32_t sampledH = sampledSize(e.minT, e.maxT, shiftScale(t.shiftt), t.ult, t.lrt, t.maskt, t.cmt);
        if (e.fromTileCopy != 0) {
            // A copy is kept only if it covers everything that is sampled, and then TMEM size no
            // longer matters. A 64 by 32 copy sampled over 64 by 40 is dropped, and the tile goes
            // back to TMEM with its flag unchanged.
            if (e.copyWidth >= sampledW && e.copyHeight >= sampledH) {
                e.exceedsTMEM = 0;
            } else {
                e.fromTileCopy = 0;
            }
        }
        if (e.exceedsTMEM != 0) {
            // Sizes beyond 4096 come from large masks or clamps. They are replaced by what the
            // draws really sampled, and the test is repeated, so the flag may clear again.
            if (e.width > 4096 || e.height > 4096) {
                e.width = uint16_t(sampledW);
                e.height = uint16_t(sampledH);
                e.exceedsTMEM = tileExceedsTMEM(e) ? 1 : 0;
            }
            if (e.exceedsTMEM != 0 && developerMode) {
                addMessage(*w, WorkloadMessage::TextureTile, formatString(ExceedsTMEMMessage, i), i);
            }
        }
    }

    // 6. Draw calls.
    RasterShaderCacheInterface *shaderCache = setupRecord.rasterShaderCache;
    const bool usesHDR = setupRecord.shaderLibrary != nullptr && setupRecord.shaderLibrary->usesHDR();
    // 3D and screen-space calls index separate streams, each with its own running start. Two 3D
    // calls of 2 and 4 triangles start at 0 and 6, whatever rectangles lie between them.
    uint32_t indexCount3D = 0;
    uint32_t indexCountScreen = 0;
    TexelReads texelReads;
    for (uint32_t p = 0; p < w->fbPairCount; p++) {
        FramebufferPair &pair = w->fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection &projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.drawCallCount; k++) {
                DrawCall &call = projection.drawCalls[k];
                // Default for calls without a preset; applyPresets may overwrite it later.
                call.submitted = true;
                call.submissionWord = 0;
                if (projection.isPerspectiveOrOrthographic()) {
                    call.indexStart = indexCount3D;
                    indexCount3D += call.triangleCount * 3;
                } else {
                    call.rectIndexStart = indexCountScreen;
                    indexCountScreen += call.triangleCount * 3;
                }
                BlenderApproximation blender;
                const uint32_t flags = composeShaderFlags(call, projection.type, d, user, enhancement, usesHDR,
                                                          sampleCountShift, &blender, texelReads);
                call.shaderDescription = {call.colorCombiner[0], call.colorCombiner[1], call.otherMode[0],
                                          call.otherMode[1], flags};
                if (blender.nonStandard && developerMode) {
                    addMessage(*w, WorkloadMessage::DrawCallMessage, BlenderMessage, p, j, k);
                }
                for (uint32_t t = 0; t < call.textureTileCount; t++) {
                    const size_t index = size_t(call.textureTileIndex) + t;
                    // Stale framebuffer data matters only for tiles read from TMEM. The test
                    // relies on tile validation having already cleared fromTileCopy where the copy
                    // was too small.
                    if (index < d.callTiles.size() && d.callTiles[index].framebufferRangeStale != 0 &&
                        d.callTiles[index].fromTileCopy == 0) {
                        pair.syncRequired = true;
                    }
                }
                // Fill cycle bypasses the colour combiner, so no shader is requested for it.
                if (cycleType(call.otherModeH()) != FillCycle && shaderCache != nullptr) {
                    const RenderParams &rp = call.shaderDescription;
                    ShaderDescription description;
                    description.ccL = rp.ccL;
                    description.ccH = rp.ccH;
                    description.omL = rp.omL;
                    description.omH = rp.omH;
                    description.flags = rp.flags;
                    shaderCache->submit(description);
                }
                // One entry per call in walk order, so both arrays stay parallel. applyPresets
                // walks in the same order when it adds the draw extras.
                d.rdpParams.push_back(call.rdpParams);
                d.renderParams.push_back(call.shaderDescription);
            }
        }
    }

    if (waitForShaderBuilds && (shaderCache != nullptr)) {
        shaderCache->waitForBuilds();
    }

    // 7 to 9. Uploads.
    Workload *slot = queue->workloads[queue->ring.writeIndex()].get();
    rhi::RenderDevice *device = setupRecord.device;
    BufferUploaderInterface *drawUploader = setupRecord.bufferUploaders[0];
    BufferUploaderInterface *transformUploader = setupRecord.bufferUploaders[1];
    d.gpuTiles.resize(d.callTiles.size());
    // Sets the upload ranges that transformUpload reads below, so it has to run after the arrays
    // are filled and before any upload. commitDrawDataRanges closes the step once the uploads have
    // been submitted.
    w->updateDrawDataRanges();
    if (device != nullptr && drawUploader != nullptr && transformUploader != nullptr) {
        w->uploadDrawData(device, *drawUploader);
        w->resizeOutputBuffers(device);
        std::vector<BufferUpload> uploads;
        uploads.push_back(transformUpload(d.viewProjTransforms, w->uploadRanges[RangeViewProjTransforms],
                                          w->drawBuffers[SlotViewProjTransforms]));
        uploads.push_back(transformUpload(d.worldTransforms, w->uploadRanges[RangeWorldTransforms],
                                          w->drawBuffers[SlotWorldTransforms]));
        transformUploader->submit(device, uploads);
        if (renderToRAMActive && vertexProcessor != nullptr && slot != nullptr) {
            // Weights (previous, current): a frame that is not interpolated is drawn at the current one.
            vertexProcessor->update(setupRecord.framebufferGraphicsWorker, *slot, 0.0f, 1.0f);
        }
    }
    w->commitDrawDataRanges();
    if (shaderCache != nullptr) {
        shaderCache->waitForUberPipelineCreation();
    }

    // 10. Framebuffer pairs.
    if (renderToRAMActive) {
        // Render to RAM draws into the queues' framebuffer records and render targets, which the
        // workload and present threads use only under the render lock.
        std::unique_lock<std::mutex> renderLock;
        // The lock is declared outside this test so that it lasts through renderToRAM and is
        // released at the end of the branch.
        if (setupRecord.sharedQueueResources != nullptr) {
            renderLock = std::unique_lock<std::mutex>(setupRecord.sharedQueueResources->renderMutex);
        }
        renderToRAM(*w);
    } else {
        batchLoadCursor = 0;
        batchTileCursor = 0;
        for (uint32_t p = 0; p < w->fbPairCount; p++) {
            setupTextures(*w, w->fbPairs[p], batchLoadCursor, batchTileCursor);
        }
        RenderWorker *worker = setupRecord.framebufferGraphicsWorker;
        if (worker != nullptr && drawUploader != nullptr && transformUploader != nullptr) {
            // Both uploaders record into one list, phase by phase: barriers into the copy state,
            // the copies, then barriers back to the state for reading. Waiting for both uploaders
            // before execute makes sure their data is in place, and the final wait makes sure the
            // copies are finished before the hand-over.
            worker->commandList->begin();
            rhi::RenderCommandList *list = worker->commandList.get();
            drawUploader->recordBeforeBarriers(list);
            transformUploader->recordBeforeBarriers(list);
            drawUploader->recordCopies(list);
            transformUploader->recordCopies(list);
            drawUploader->recordAfterBarriers(list);
            transformUploader->recordAfterBarriers(list);
            worker->commandList->end();
            drawUploader->wait();
            transformUploader->wait();
            worker->execute();
            worker->wait();
        }
        // The textures queued while identifying are in the cache before the workload thread
        // copies its slots.
        if (setupRecord.textureCache != nullptr) {
            setupRecord.textureCache->waitForUploadQueue();
        }
    }

    // 11. Textures unused for their age are evicted and leave the upload tracker, so that they
    // are queued again when met again.
    if ((setupRecord.textureCache != nullptr) &&
        setupRecord.textureCache->evictUnused(textureCacheFrame, evictedTextureHashes)) {
        textureUploadTracker.forgetHashes(evictedTextureHashes);
    }
    // The list is a member reused each frame; left uncleared, it would carry this frame's hashes
    // into the next eviction.
    evictedTextureHashes.clear();

    // 12. The written-back images are not CPU writes.
    if (renderToRAMActive) {
        if (setupRecord.textureCache != nullptr) {
            setupRecord.textureCache->decrementLock();
        }
        if (framebufferTracker != nullptr) {
            framebufferTracker->hashTracking(RDRAM, rdramSize);
        }
        if (framebufferRenderer != nullptr) {
            framebufferRenderer->advanceFrameCounter();
        }
        ramCheckPending = true;
    }

    // 13.
    w->frameRateHint = refreshRateOverride != 0xFFFF ? refreshRateOverride : viHistory.stableFrameRate();
    const VI &currentVI = viHistory.current().vi;
    if (currentVI.visible()) {
        w->viewRectangle = currentVI.viewRectangle();
    }

    // 14.
    displayListTimer.end();
    displayListTimer.pushTotal();
    updateScreenTimer.pushTotal();
    updateScreenTimer.clear();
    // Taken before the queue advances, while the write index still names this frame.
    inspectorWorkloadIndex = queue->ring.writeIndex();
    inspect();

    // 15, 16. Presets: the walk ends where the frame's lights are full, whatever the library's size.
    for (auto preset = lightsPresets.presetMap.begin();
         preset != lightsPresets.presetMap.end() && w->sceneLights.size() < MaxSceneLights; ++preset) {
        if (!preset->second.enabled) {
            continue;
        }
        for (auto light = preset->second.lights.begin();
             light != preset->second.lights.end() && w->sceneLights.size() < MaxSceneLights; ++light) {
            if (light->second.enabled) {
                w->sceneLights.push_back(light->second.attributes);
            }
        }
    }
    // Runs after the library's own lights, so lights attached to materials only get the room left
    // below MaxSceneLights.
    applyPresets(*w);

    // 17, 18. Hand-over.
    workloadCounter++;
    w->workloadCounter = workloadCounter;
    w->presentCounter = presentCounter;
    copyDebuggerInto(*w);
    w->presented = false;
    w->repeat = false;
    lastSubmittedWorkloadId = w->workloadId;
    // From here on the ring's write position belongs to the next frame, so the fields the consumer
    // needs must be set above this call.
    queue->advanceToNextWorkload();

    // 19, 20.
    rsp->markChangedForNextWorkload();
    displayListTimer.clear();
    displayListTimer.start();

    // 21.
    presentEarly(*w);

    // 22.
    const uint64_t sequence = textureCacheFrame++;
    // The queue has advanced, so this is the following slot and not the frame just handed over.
    if (Workload *next = currentWorkload()) {
        next->begin(sequence);
    }
    if (setupRecord.sharedQueueResources != nullptr && setupRecord.sharedQueueResources->framebufferManager) {
        // The queues' framebuffer records: the workload thread draws them and discards them on a
        // resize, under the render lock.
        std::lock_guard<std::mutex> renderLock(setupRecord.sharedQueueResources->renderMutex);
        setupRecord.sharedQueueResources->framebufferManager->resetTracking();
    }
    if (framebufferTracker != nullptr) {
        framebufferTracker->reinterpretedCopies.clear();
    }
    framebufferManager.resetFrame();
    framebufferManager.resetTracking();

    // 23.
    setExtendedOpCode(0);
    resetExtended();
    rsp->resetExtended();
    rdp->clearExtended();
}

// Resolves the final material of every call and adds the lights attached to it. Each call appends
// exactly one draw extra, with or without a matching preset, which keeps that array aligned with
// the call order.
void State::applyPresets(Workload &w) {
    DrawData &d = w.drawData;
    for (uint32_t p = 0; p < w.fbPairCount; p++) {
        FramebufferPair &pair = w.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection &projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.drawCallCount; k++) {
                DrawCall &call = projection.drawCalls[k];
                MaterialAttributes values = defaultMaterial(call);
                // With no presets loaded, building the key for each call would be wasted work.
                if (!drawCallPresets.presetMap.empty()) {
                    const DrawCallKey key = DrawCallKey::fromDrawCall(call, d);
                    // Several materials can match. They are applied one after another to the same
                    // values, so a later one can override an earlier one.
                    for (uint32_t m : drawCallPresets.findMaterials(key, materialPresets)) {
                        const PresetMaterial &material = drawCallPresets.cachedMaterials[m];
                        material.attributes.applyTo(values);
                        call.submitted = material.interpolationEnabled;
                        auto lights = lightsPresets.presetMap.find(material.lightPresetName);
                        // An unknown or missing light preset skips only the lights; the material's
                        // attributes have already been applied.
                        if (lights == lightsPresets.presetMap.end()) {
                            continue;
                        }
                        float3 translation;
                        if (call.maxWorldIndex < d.worldTransforms.size()) {
                            const Matrix4x4 &world = d.worldTransforms[call.maxWorldIndex];
                            // Row 3 of the matrix holds the translation. Rotation and scale of the
                            // object are not used for its lights.
                            translation = {world.m[3][0], world.m[3][1], world.m[3][2]};
                        }
                        const float4 &prim = call.rdpParams.primColor;
                        const float4 &env = call.rdpParams.envColor;
                        for (const auto &named : lights->second.lights) {
                            if (w.sceneLights.size() >= MaxSceneLights) {
                                break;
                            }
                            if (!named.second.enabled) {
                                continue;
                            }
                            // Works on a copy, so the tints and scales of one call do not change
                            // the preset for the next.
                            LightAttributes light = named.second.attributes;
                            if (material.lightPrimColorTint > 0.0f) {
                                light.diffuseColor = tint(light.diffuseColor, prim, material.lightPrimColorTint);
                                light.specularColor = tint(light.specularColor, prim, material.lightPrimColorTint);
                            }
                            // The offset is scaled before the object's position is added: a light
                            // at x 10 with scale 2 on an object at 100 ends up at 120. The radius
                            // is scaled alike, so the light keeps its proportions.
                            light.position = {translation.x + light.position.x * material.lightScale,
                                              translation.y + light.position.y * material.lightScale,
                                              translation.z + light.position.z * material.lightScale};
                            light.attenuationRadius *= material.lightScale;
                            if (material.lightPrimAlphaAttenuation > 0.0f) {
                                // Fades the radius by alpha: with alpha 0.5, amount 1 halves it
                                // and amount 0.5 leaves 0.75 of it. Primitive and environment
                                // factors multiply when both are set.
                                light.attenuationRadius *= (prim.w - 1.0f) * material.lightPrimAlphaAttenuation + 1.0f;
                            }
                            if (material.lightEnvColorTint > 0.0f) {
                                light.diffuseColor = tint(light.diffuseColor, env, material.lightEnvColorTint);
                                light.specularColor = tint(light.specularColor, env, material.lightEnvColorTint);
                            }
                            if (material.lightEnvAlphaAttenuation > 0.0f) {
                                light.attenuationRadius *= (env.w - 1.0f) * material.lightEnvAlphaAttenuation + 1.0f;
                            }
                            w.sceneLights.push_back(light);
                        }
                    }
                }
                // Reset first, so that bytes beyond the copied material values do not keep old
                // content. MaterialAttributes must fit into the byte array.
                call.drawExtra = DrawExtra();
                std::memcpy(call.drawExtra.bytes, &values, sizeof(values));
                d.drawExtras.push_back(call.drawExtra);
            }
        }
    }
}

// Shows a finished image without waiting for the VI to switch to it, by matching the frame's
// colour images against recent VI states. It presents at most once per frame.
void State::presentEarly(Workload &w) {
    PresentQueue *presentQueue = setupRecord.presentQueue;
    const EnhancementConfiguration *enhancement = setupRecord.enhancementConfig;
    if (presentQueue == nullptr || presentQueue->skipPresentEarly.load() || enhancement == nullptr ||
        enhancement->presentationMode != uint32_t(EnhancementConfiguration::Presentation::PresentEarly) ||
        w.fbPairCount == 0) {
        return;
    }
    presentEarlyAddresses.clear();
    // Walks from the last pair to the first, since the last one drawn to an address holds its
    // final image. The decrement inside the test lets the unsigned index reach 0 without wrapping.
    for (uint32_t i = w.fbPairCount; i-- > 0;) {
        const FramebufferPair &pair = w.fbPairs[i];
        const uint32_t address = pair.colorImage.address;
        // The address is recorded even if the pair turns out not to be displayable, so an earlier
        // pair with the same address is not shown in its place.
        if (!presentEarlyAddresses.insert(address).second || !pair.displayable()) {
            continue;
        }
        for (uint32_t s = 0; s < 3; s++) {
            const VI &vi = viHistory.entry(s).vi;
            const uint8_t fbSiz = vi.fbSiz();
            // Bytes in one line of the image: width 320 gives 640 bytes for size 2 and 1280 for
            // size 3.
            const uint32_t line = fbSiz >= 2 ? (vi.width << (fbSiz - 1)) : vi.width;
            // The origin may point one line into the image, so that start is accepted too: origin
            // 0x100280 with a line of 0x280 matches an image at 0x100000. The comparison with line
            // keeps the subtraction from wrapping.
            const bool addressMatch = address == vi.origin || address == vi.fbAddress() ||
                                      (vi.origin >= line && address == vi.origin - line);
            if (addressMatch && int32_t(pair.colorImage.width) == vi.viewRectangle().width &&
                pair.colorImage.siz == fbSiz) {
                updateScreen(vi, true);
                return;
            }
        }
    }
}

} // namespace DLR
