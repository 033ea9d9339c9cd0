// The pending draw call: loading changed state, texture tile set-up, flushing into the current
// framebuffer pair, closing pairs and call groups.
#include <algorithm>

#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/interpreter_interfaces.h"
#include "dlr/gbi/state.h"
#include "dlr/render/framebuffer_tracking.h"
#include "dlr/render/workload.h"
#include "dlr/services/renderer_configurations.h"

namespace DLR {

namespace {

// Gathers the state held by the RDP and the RSP into one pending draw call and hands that call to
// the current framebuffer pair. A state change first flushes the triangles collected under the old
// state; updateDrawCall then copies the changed attributes and, when texturing may be affected,
// builds tile entries for the call. flush adds the call to the pair and clears its counters, while
// the combiner, modes and colours stay for the next call. submitFramebufferPair closes the open
// pair and reports its writes to the framebuffer tracker. Call groups count the flushed calls
// between their begin and end, so both ends flush.
struct CombinerInputs {
    uint32_t a, b, c, d, aa, ab, ac, ad;
};

// The public SetCombine layout: w0 low 24 bits and w1; the first cycle's inputs and the second's.
CombinerInputs firstCycleInputs(const uint32_t cc[2]) {
    const uint32_t w0 = cc[0], w1 = cc[1];
    return {(w0 >> 20) & 0xF, (w1 >> 28) & 0xF, (w0 >> 15) & 0x1F, (w1 >> 15) & 0x7,
            (w0 >> 12) & 0x7, (w1 >> 12) & 0x7, (w0 >> 9) & 0x7,  (w1 >> 9) & 0x7};
}

// The RDP takes these inputs in its second cycle and also in one-cycle mode, which is why
// combinerUsesTexel reads them for both.
CombinerInputs secondCycleInputs(const uint32_t cc[2]) {
    const uint32_t w0 = cc[0], w1 = cc[1];
    return {(w0 >> 5) & 0xF,  (w1 >> 24) & 0xF, w0 & 0x1F,        (w1 >> 6) & 0x7,
            (w1 >> 21) & 0x7, (w1 >> 3) & 0x7,  (w1 >> 18) & 0x7, w1 & 0x7};
}

// The four alpha inputs number texel 0 as 1 and texel 1 as 2, so one value can be compared with
// each of them.
bool alphaReads(const CombinerInputs &in, uint32_t value) {
    return in.aa == value || in.ab == value || in.ac == value || in.ad == value;
}

// Turns a tile's shift into a coordinate scale: 0 to 10 shift right, 11 to 15 shift left. Shift 5
// gives 1/32, shift 11 gives 32 and shift 15 gives 2.
float shiftScale(uint32_t shift) {
    shift &= 15;
    return shift <= 10 ? 1.0f / float(1u << shift) : float(1u << (16 - shift));
}

// Filler for the grown callTiles array. A tile with a nonzero line later has these zero bounds
// replaced by an empty range.
CallTile zeroCallTile() {
    CallTile tile;
    tile.minS = tile.minT = tile.maxS = tile.maxT = 0;
    return tile;
}

} // namespace

// Tells whether the combiner reads a texel (0 or 1) in the current cycle type. Copy mode reads
// texel 0 without the combiner and fill mode reads none. With `exact` false, one-cycle mode counts
// a read of either texel as a read of texel 0.
bool combinerUsesTexel(const uint32_t colorCombiner[2], const uint32_t otherMode[2], uint32_t texel, bool exact) {
    const uint32_t cycle = cycleType(otherMode[1]);
    if (cycle == CopyCycle) {
        return texel == 0;
    }
    if (cycle == FillCycle) {
        return false;
    }
    // Here texel 1 is reported as unused and inputs 1 and 2 both mean texel 0. A combiner that
    // names just texel 1 therefore still gets one tile, not two.
    if (cycle == OneCycle && !exact) {
        if (texel == 1) {
            return false;
        }
        const auto reads = [](uint32_t v) { return v == 1 || v == 2; };
        const CombinerInputs s = secondCycleInputs(colorCombiner);
        // The colour C input has its own codes for the texels' alpha, 8 for texel 0 and 9 for
        // texel 1, so it needs more tests than A, B and D.
        return reads(s.a) || reads(s.b) || reads(s.d) || reads(s.c) || s.c == 8 || s.c == 9 || reads(s.aa) ||
               reads(s.ab) || reads(s.ac) || reads(s.ad);
    }
    const uint32_t t = texel + 1;
    const CombinerInputs in = cycle == TwoCycle ? firstCycleInputs(colorCombiner) : secondCycleInputs(colorCombiner);
    if (in.a == t || in.b == t || in.d == t || in.c == t || in.c == (texel == 0 ? 8u : 9u) || alphaReads(in, t)) {
        return true;
    }
    if (cycle == TwoCycle) {
        // In the second cycle the two texels swap places: input 1 reads texel 1 and input 2 reads
        // texel 0. For texel 0 this looks for 2, or for 9 in the colour C input.
        const uint32_t other = texel == 0 ? 2 : 1;
        const CombinerInputs s = secondCycleInputs(colorCombiner);
        return s.a == other || s.b == other || s.d == other || alphaReads(s, other) || s.c == other ||
               s.c == (texel == 0 ? 9u : 8u);
    }
    return false;
}

// Null when there is no workload or it holds no pair yet, so callers test the result before use.
FramebufferPair *State::currentFramebufferPair() const {
    Workload *w = currentWorkload();
    if (w == nullptr || w->fbPairs.empty()) {
        return nullptr;
    }
    return &w->fbPairs[size_t(w->currentFramebufferPairIndex())];
}

// Without a texture cache no texture has a replacement.
bool State::hasReplacement(uint64_t hash) const {
    return setupRecord.textureCache != nullptr && setupRecord.textureCache->hasReplacement(hash);
}

// Pending triangles belong to the state before the change, so they are flushed before the new
// state is loaded. True tells the caller that attributes are waiting; the flags stay set, because
// updateDrawCall uses them to choose what to copy.
bool State::checkDrawStatus() {
    if (!drawStatus.isChangedAny()) {
        return false;
    }
    flush();
    return true;
}

// Copies the attributes flagged in drawStatus into the pending call, then clears the flags. It
// overwrites the old values in place, so triangles collected under them must have been flushed
// already.
void State::updateDrawCall() {
    DrawCall &call = drawCall;
    const DrawAttributeSet status = drawStatus;
    const auto changed = [&](DrawAttribute a) { return status.isChanged(a); };
    if (changed(DrawAttribute::Combine)) {
        const uint64_t combine = rdp->currentCombine();
        // The 64-bit combine keeps the first command word in its low half and the second in its
        // high half. The mask drops the opcode byte from the first word, leaving the two words
        // that the input extractors expect.
        call.colorCombiner[0] = uint32_t(combine) & 0xFFFFFF;
        call.colorCombiner[1] = uint32_t(combine >> 32);
    }
    if (changed(DrawAttribute::OtherMode)) {
        call.otherMode[0] = rdp->otherMode.L;
        call.otherMode[1] = rdp->otherMode.H;
    }
    if (changed(DrawAttribute::GeometryMode)) {
        call.geometryMode = rsp->geometryMode();
    }
    if (changed(DrawAttribute::PrimColor)) {
        // The current value is the top of the stack, at size - 1. The stack must hold at least one
        // entry, since a size of 0 would wrap to a huge index. The colour and the LOD values share
        // this index.
        const size_t top = size_t(rdp->primColorStackSize - 1);
        call.rdpParams.primColor = rdp->primColorStack[top];
        call.rdpParams.primLOD = {rdp->primLODStack[top].x, rdp->primLODStack[top].y};
    }
    if (changed(DrawAttribute::PrimDepth)) {
        call.rdpParams.primDepth = {rdp->primDepth.x, rdp->primDepth.y};
    }
    if (changed(DrawAttribute::EnvColor)) {
        call.rdpParams.envColor = rdp->envColorStack[size_t(rdp->envColorStackSize - 1)];
    }
    if (changed(DrawAttribute::FogColor)) {
        call.rdpParams.fogColor = rdp->fogColorStack[size_t(rdp->fogColorStackSize - 1)];
    }
    if (changed(DrawAttribute::FillColor)) {
        call.fillColor = rdp->fillColorStack[size_t(rdp->fillColorStackSize - 1)];
    }
    if (changed(DrawAttribute::BlendColor)) {
        call.rdpParams.blendColor = rdp->blendColorStack[size_t(rdp->blendColorStackSize - 1)];
    }
    if (changed(DrawAttribute::Convert)) {
        std::copy(std::begin(rdp->convertK), std::end(rdp->convertK), call.rdpParams.convertK);
    }
    if (changed(DrawAttribute::Key)) {
        call.rdpParams.keyCenter = {rdp->keyCenter[0], rdp->keyCenter[1], rdp->keyCenter[2]};
        call.rdpParams.keyScale = {rdp->keyScale[0], rdp->keyScale[1], rdp->keyScale[2]};
    }
    if (changed(DrawAttribute::Scissor)) {
        const size_t top = size_t(rdp->scissorStackSize - 1);
        call.scissor = rdp->scissorStack[top];
        call.scissorMode = rdp->scissorModes[top];
        call.scissorLeftOrigin = rdp->scissorLeftOrigins[top];
        call.scissorRightOrigin = rdp->scissorRightOrigins[top];
    }
    // This runs after the combiner and other mode were copied above, because setupTextureTiles
    // decides from the pending call's values how many tiles are needed.
    if (changed(DrawAttribute::Combine) || changed(DrawAttribute::OtherMode) || changed(DrawAttribute::Texture)) {
        if (Workload *w = currentWorkload()) {
            setupTextureTiles(*w);
        }
    }
    if (changed(DrawAttribute::Lights)) {
        lightsEnabled = rsp->lightCount > 0;
    }
    if (changed(DrawAttribute::ObjRenderMode)) {
        call.objRenderMode = rsp->objRenderMode;
    }
    if (changed(DrawAttribute::Extended)) {
        call.vertexTestZPhase = rsp->vertexTestMode;
        call.vertexTestZIndex = rsp->vertexTestIndex;
    }
    if (changed(DrawAttribute::ExtendedFlags)) {
        call.rdpExtendedFlags = rdp->extendedFlags;
    }
    drawStatus.clearAll();
}

// Appends tile entries for the pending call to the workload and points the call at them. rdpTiles
// and callTiles are indexed alike, so entry k of the call lies at textureTileIndex + k in both.
void State::setupTextureTiles(Workload &w) {
    DrawCall &call = drawCall;
    DrawData &d = w.drawData;
    const uint32_t omH = call.otherMode[1];
    uint32_t n;
    // With texture LOD enabled the tile count follows the number of levels. Otherwise it follows
    // the combiner: none, one, or two as soon as texel 1 is read, even if texel 0 is not, because
    // entry 1 must exist at its own position.
    if ((omH & 0x10000) != 0) {
        n = call.textureLevels;
    } else {
        const bool t0 = combinerUsesTexel(call.colorCombiner, call.otherMode, 0, false);
        const bool t1 = combinerUsesTexel(call.colorCombiner, call.otherMode, 1, false);
        n = (!t0 && !t1) ? 0 : (t1 ? 2 : 1);
    }
    n = std::min<uint32_t>(n, 8);
    if (n == 0) {
        call.textureTileCount = 0;
    } else {
        call.textureTileIndex = uint32_t(d.rdpTiles.size());
        call.textureTileCount = n;
        const size_t needed = size_t(call.textureTileIndex) + n;
        if (d.rdpTiles.size() < needed) {
            d.rdpTiles.resize(needed, RDPTile());
        }
        if (d.callTiles.size() < needed) {
            d.callTiles.resize(needed, zeroCallTile());
        }
        const uint32_t tlut = omH & 0xC000;
        const bool gpuCopies = setupRecord.emulatorConfig == nullptr || setupRecord.emulatorConfig->copyWithGPU;
        for (uint32_t k = 0; k < n; k++) {
            // Tile numbers wrap within the eight descriptors: with first tile 6 and n = 3, tiles
            // 6, 7 and 0 are used.
            const uint32_t tileIndex = (call.textureTile + k) & 7;
            const TileDescriptor &t = rdp->tiles[tileIndex];
            CallTile &e = d.callTiles[call.textureTileIndex + k];
            RDPTile &r = d.rdpTiles[call.textureTileIndex + k];
            // A tile with no line length has no rows to address, so it is marked invalid and keeps
            // its default RDPTile. Its slot remains, so the entries after it keep their positions.
            if (t.line == 0) {
                e.valid = 0;
                continue;
            }
            const uint32_t siz = t.siz & 3;
            const bool rgba32 = t.fmt == 0 && siz == 3;
            e.valid = 1;
            e.tile = t;
            e.reinterpret = 0;
            e.copySiz = 0;
            e.copyFmt = 0;
            e.tlut = tlut;
            // The coordinate range starts empty, with the minimum above the maximum, so the first
            // coordinate merged in sets both ends.
            e.minS = INT32_MAX;
            e.minT = INT32_MAX;
            e.maxS = INT32_MIN;
            e.maxT = INT32_MIN;
            // The line counts 64-bit words, so a word holds 16, 8 or 4 texels at sizes 0, 1 and 2:
            // 4 words of 8-bit texels give 32. A 32-bit RGBA texel is split between the two halves
            // of TMEM, so a word of one half also covers 4 texels.
            e.rowTexels = uint16_t(siz < 3 ? uint32_t(t.line) << (4 - siz) : uint32_t(t.line) << (t.fmt == 0 ? 2 : 1));
            // The size of an axis in texels is the smaller of the tile's extent and its mask, and
            // at least 1. The extent counts when the axis clamps or has no mask. With ul = 0 and
            // lr = 124 in 10.2 fixed point, (124 - 0 + 4) / 4 gives 32.
            const auto axisSize = [](uint8_t mask, uint8_t clamp, uint16_t ul, uint16_t lr) {
                uint32_t tileSize = 0xFFFF;
                if (mask == 0 || (clamp & 2) != 0) {
                    const int32_t w = (int32_t(lr) - int32_t(ul) + 4) / 4;
                    tileSize = uint32_t(std::clamp(w, 1, 0xFFFF));
                }
                const uint32_t maskSize = mask != 0 ? (1u << std::min<uint32_t>(mask, 15)) : 0xFFFF;
                return uint16_t(std::min(tileSize, maskSize));
            };
            e.width = axisSize(t.masks, t.cms, t.uls, t.lrs);
            e.height = axisSize(t.maskt, t.cmt, t.ult, t.lrt);
            // With a palette in use, or with 32-bit RGBA, one half of TMEM is left for the texels.
            const uint32_t limit = (tlut != 0 || rgba32) ? 2048 : 4096;
            const uint64_t bytes = ((uint64_t(e.width) << std::min<uint32_t>(siz, 2)) >> 1) +
                                   (uint64_t(e.height) * 8 - 8) * t.line;
            e.exceedsTMEM = bytes > limit ? 1 : 0;

            r.fmt = t.fmt;
            r.siz = t.siz;
            r.palette = t.palette;
            r.stride = int32_t(t.line) * 8;
            r.address = int32_t(t.tmem) * 8;
            // Holds the repeat length in texels rather than the exponent, so a mask of 5 becomes
            // 32; 0 stands for no mask.
            r.masks = t.masks != 0 ? int32_t(1u << std::min<uint32_t>(t.masks, 15)) : 0;
            r.maskt = t.maskt != 0 ? int32_t(1u << std::min<uint32_t>(t.maskt, 15)) : 0;
            r.shifts = shiftScale(t.shifts);
            r.shiftt = shiftScale(t.shiftt);
            // The tile's bounds in texels (the descriptor holds them in 10.2 fixed point), as the
            // raster shaders take them.
            r.uls = float(t.uls) * 0.25f;
            r.ult = float(t.ult) * 0.25f;
            if (call.textureOn) {
                r.lrs = float(t.lrs) * 0.25f;
                r.lrt = float(t.lrt) * 0.25f;
                // An axis without a mask cannot repeat, so the clamp bit is forced on. With
                // texturing off, the branch below also shrinks the tile to its upper left corner.
                r.cms = t.masks == 0 ? (t.cms | 2) : t.cms;
                r.cmt = t.maskt == 0 ? (t.cmt | 2) : t.cmt;
            } else {
                r.lrs = r.uls;
                r.lrt = r.ult;
                r.cms = t.cms | 2;
                r.cmt = t.cmt | 2;
            }
            // An ordinary sampler can address an axis when it does not clamp, has no mask, or its
            // extent equals the mask size. With ul = 0, lr = 124 and mask 5, both are 32 and the
            // axis qualifies; with mask 4 the texture would repeat before it clamps, which a
            // single address mode cannot express.
            const auto axisNative = [](uint8_t mask, uint8_t clamp, uint16_t ul, uint16_t lr) {
                if (mask == 0 || (clamp & 2) == 0) {
                    return true;
                }
                const int32_t tileSize = (int32_t(lr) / 4 + 1) - int32_t(ul) / 4;
                return tileSize == int32_t(1u << std::min<uint32_t>(mask, 15));
            };
            const bool native = axisNative(t.masks, t.cms, t.uls, t.lrs) && axisNative(t.maskt, t.cmt, t.ult, t.lrt);

            TileCopyMatch match;
            if (framebufferTracker != nullptr) {
                // The range is in 64-bit TMEM words: 512 in all, or 256 when the texels are
                // confined to one half, where the start is wrapped as well. A tile that runs past
                // the end is searched for over the whole range.
                const uint32_t words = (tlut != 0 || rgba32) ? 256 : 512;
                uint32_t start = (tlut != 0 || rgba32) ? (t.tmem & 0xFF) : t.tmem;
                uint32_t end = start + ((uint32_t(e.height) - 1) * t.line +
                                        ((uint32_t(e.width) << std::min<uint32_t>(siz, 2)) >> 4));
                if (end > words) {
                    start = 0;
                    end = words;
                }
                match = framebufferTracker->findTileCopyForTile(start, end, e.rowTexels, t.siz, t.fmt, tlut == 0,
                                                                t.palette);
            }
            e.framebufferRangeStale = match.syncRequired ? 1 : 0;
            // Texels that came from a framebuffer are taken from the tile copy, with the size and
            // format of that copy. Such a tile does not use a native sampler, so nativeSampler is
            // 0.
            if (match.width != 0 && gpuCopies) {
                e.fromTileCopy = 1;
                e.textureReference = match.tileCopyId;
                e.copyWidth = uint16_t(match.width);
                e.copyHeight = uint16_t(match.height);
                e.copySiz = match.siz;
                e.copyFmt = match.fmt;
                e.reinterpret = (tlut != 0 || match.reinterpret) ? 1 : 0;
                r.nativeSampler = 0;
            } else {
                e.fromTileCopy = 0;
                e.textureReference = rdp->tileReplacementHashes[tileIndex];
                // The texels are not taken from a copy here, although the tracker asked for a sync
                // of their range, so the request is passed to the whole pair.
                if (e.framebufferRangeStale) {
                    if (FramebufferPair *pair = currentFramebufferPair()) {
                        pair->syncRequired = true;
                    }
                }
                if (!native) {
                    r.nativeSampler = 0;
                } else {
                    const auto mode = [](uint32_t clamp) { return clamp == 0 ? 0u : (clamp == 1 ? 1u : 2u); };
                    const uint32_t cms = t.masks == 0 ? (t.cms | 2) : t.cms;
                    const uint32_t cmt = t.maskt == 0 ? (t.cmt | 2) : t.cmt;
                    // Codes 1 to 9 combine the two axes, each 0 for wrap, 1 for mirror and 2 for
                    // clamp; 0 is kept for tiles that are not native. Clamped S with wrapped T
                    // gives 1 + 3 * 2 + 0 = 7.
                    r.nativeSampler = 1 + 3 * mode(cms & 3) + mode(cmt & 3);
                }
            }
        }
    }
    const uint32_t recorded = uint32_t(d.loadOperations.size());
    // Adds the loads recorded since the last set-up, so several set-ups before one flush add up.
    // With 10 loads seen before and 13 now, the call gets count 3 and start 10; at 15 it gets
    // count 5 and still starts at 10.
    call.loadOperationCount += recorded - w.loadOperationsAtTextureSetup;
    call.loadOperationStart = recorded - call.loadOperationCount;
    w.loadOperationsAtTextureSetup = recorded;
}

// Closes the pending call and adds it to the current pair. Without triangles nothing happens, and
// without a workload, a pair or a projection to hold it the call is dropped.
void State::flush() {
    if (drawCall.triangleCount == 0) {
        return;
    }
    Workload *w = currentWorkload();
    FramebufferPair *pair = currentFramebufferPair();
    if (w == nullptr || pair == nullptr || pair->projectionCount == 0) {
        resetPendingDrawCall();
        return;
    }
    DrawCall &call = drawCall;
    call.NoN = rsp->NoN;
    call.cullBothMask = rsp->cullBothMask;
    call.shadingSmoothBit = rsp->shadingSmoothBit;
    call.changedAttributes = drawStatus;
    call.callIndex = w->drawCallCounter++;
    pair->addDrawCall(call);

    // The first call flushed in a group fixes the group's position. The indices are read after
    // addDrawCall, so the last call of the last projection is this one.
    if (callGroup.hash != 0) {
        if (callGroup.callCount == 0) {
            callGroup.pairIndex = w->fbPairCount > 0 ? w->fbPairCount - 1 : 0;
            callGroup.projectionIndex = pair->projectionCount - 1;
            callGroup.callIndex = pair->projections[pair->projectionCount - 1].drawCallCount - 1;
        }
        callGroup.callCount++;
    }

    if (lightsEnabled) {
        const GBI *gbi = manager != nullptr ? manager->currentGBI : nullptr;
        const bool skipPointLights =
            gbi != nullptr && gbi->pointLighting != 0 && (rsp->geometryMode() & 0x00400000) != 0;
        LightGathering &gathering = pair->projections[pair->projectionCount - 1].lightGathering;
        // The ambient light sits in the slot after the directional ones. Capping the count at
        // LightSlots - 1 keeps that index inside the slots.
        const int32_t count = std::min<int32_t>(rsp->numLights, RSP::LightSlots - 1);
        for (int32_t i = 0; i < count; i++) {
            gathering.addDirectionalLight(this, uint32_t(i), skipPointLights);
        }
        gathering.addAmbientLight(this, uint32_t(count));
    }

    // Phase 1 opens the vertex test and phase 2 ends it. The calls in between add three indices
    // per triangle; the calls that carry phase 1 or 2 add none.
    if (call.vertexTestZPhase == 2) {
        vertexTestActive = false;
    } else if (call.vertexTestZPhase == 1) {
        vertexTestActive = true;
    } else if (vertexTestActive) {
        w->testZIndexCount += call.triangleCount * 3;
    }

    call.rectStep[0] = 0;
    call.rectStep[1] = 0;
    call.loadOperationStart = 0;
    call.loadOperationCount = 0;
    // An empty range, the minimum at its highest and the maximum at its lowest, so the next call's
    // first world index sets both.
    call.minWorldIndex = 0xFFFF;
    call.maxWorldIndex = 0;
    call.triangleCount = 0;
}

// Closes the last pair of the workload if it is still open; a second call before a new pair exists
// does nothing. It does not flush, so triangles meant for this pair must be flushed beforehand.
void State::submitFramebufferPair(uint32_t reason) {
    Workload *w = currentWorkload();
    if (w == nullptr || w->fbPairSubmittedCount >= w->fbPairCount) {
        return;
    }
    const uint32_t index = w->fbPairCount - 1;
    FramebufferPair &p = w->fbPairs[index];
    p.endReason = reason;
    // Work queued before the pair closed moves into it, and the queues are emptied so that the
    // next pair does not repeat it.
    p.startFbOperations.insert(p.startFbOperations.end(), pendingOperations.begin(), pendingOperations.end());
    p.fbDiscards.insert(p.fbDiscards.end(), pendingDiscards.begin(), pendingDiscards.end());
    pendingOperations.clear();
    pendingDiscards.clear();

    if (FramebufferTracker *tracker = framebufferTracker) {
        Framebuffer *color = nullptr;
        Framebuffer *depth = nullptr;
        uint32_t rows = 0;
        uint32_t width = p.colorImage.width;
        if (!p.drawColorRect.isEmpty()) {
            // A rectangle above row 0 draws no rows.
            rows = uint32_t(std::max(0, p.drawColorRect.bottom(true)));
            // With a single row, the image's full width would claim memory past the last drawn
            // pixel, so the width is cut to the right edge of the drawn area.
            if (rows <= 1) {
                width = std::min(width, uint32_t(std::max(0, p.drawColorRect.right(true))));
            }
            color = tracker->getOrCreate(p.colorImage.address, p.colorImage.siz, width, rows);
            // The tracker's flags are collected into the pair and then cleared, so one change is
            // reported to one pair. The depth image below is handled alike.
            p.colorChanged = color->widthChanged || color->sizChanged || color->overwritten;
            color->widthChanged = color->sizChanged = color->overwritten = false;
            for (size_t i = 0; i < 4; i++) {
                color->ditherCounts[i] += p.ditherCounts[i];
            }
        }
        uint32_t depthWidth = 0;
        if (p.depthRead || p.depthWrite) {
            depthWidth = p.colorImage.width;
            if (rows <= 1 && !p.drawDepthRect.isNull()) {
                depthWidth = std::min(depthWidth, uint32_t(std::max(0, p.drawDepthRect.right(true))));
            }
            depth = tracker->getOrCreate(p.depthImage.address, 2, depthWidth, rows);
            p.depthChanged = depth->widthChanged || depth->sizChanged || depth->overwritten;
            depth->widthChanged = depth->sizChanged = depth->overwritten = false;
            if (index > 0) {
                FramebufferPair &previous = w->fbPairs[index - 1];
                // A pair that just filled the memory now used as depth was a depth clear. This
                // becomes known when the next pair names its depth image, so the flag is set on
                // the earlier pair afterwards.
                if (previous.fillOnly && previous.colorImage.address == p.depthImage.address &&
                    previous.colorImage.siz == 2) {
                    previous.flags |= FramebufferPair::DepthClear;
                }
            }
        }
        if (p.colorChanged || p.depthChanged) {
            p.syncRequired = true;
        }
        // writtenBytes can grow but not shrink, while the count of bytes changed in RAM falls by
        // the size written and stops at 0: 1000 changed bytes less 1500 written leave 0. Other
        // framebuffers overlapping the range are then marked as overwritten.
        const auto recordWrite = [&](Framebuffer &f, uint32_t pixels, uint8_t fmt, uint64_t timestamp) {
            const uint64_t bytes = uint64_t(f.imageRowBytes(pixels)) * f.height;
            f.writtenBytes = uint32_t(std::max<uint64_t>(f.writtenBytes, bytes));
            f.ramBytesChanged = int32_t(std::max<int64_t>(int64_t(f.ramBytesChanged) - int64_t(bytes), 0));
            f.lastWriteFmt = fmt;
            f.lastWriteTimestamp = timestamp;
            tracker->markOverlappingOverwritten(f, f.addressStart, uint32_t(f.addressStart + bytes));
        };
        uint64_t timestamp = 0;
        if (color != nullptr) {
            timestamp = tracker->nextWriteTimestamp();
            recordWrite(*color, width, p.colorImage.fmt, timestamp);
        }
        if (depth != nullptr && p.depthWrite && depthWidth != 0) {
            // Colour and depth written by the same pair share one timestamp; depth draws its own
            // when there was no colour write.
            if (color == nullptr) {
                timestamp = tracker->nextWriteTimestamp();
            }
            recordWrite(*depth, depthWidth, 5, timestamp);
        }
        if (p.syncRequired) {
            tracker->clearPendingSync();
        }
    }
    p.endWord = displayListAddress;
    p.endValue = displayListCount;
    // Both images count as changed once the pair is closed, even if the next commands name the
    // same addresses.
    rdp->colorImage.changed = true;
    rdp->depthImage.changed = true;
    w->fbPairSubmittedCount++;
}

// Naming the group that is already open continues it. Otherwise the flush comes before the new
// hash is stored, so earlier triangles are not counted in the new group.
void State::beginCallGroup(uint64_t hash) {
    if (hash == callGroup.hash) {
        return;
    }
    flush();
    callGroup.callCount = 0;
    callGroup.hash = hash;
}

void State::endCallGroup() {
    if (callGroup.hash == 0) {
        return;
    }
    // The hash is still set during this flush, so the last pending triangles count towards the
    // group. A group without any calls leaves no record.
    flush();
    if (callGroup.callCount != 0) {
        if (Workload *w = currentWorkload()) {
            w->callGroups.push_back({callGroup.pairIndex, callGroup.projectionIndex, callGroup.callIndex,
                                     callGroup.callCount, callGroup.hash});
        }
    }
    callGroup.hash = 0;
}

} // namespace DLR
