// Projections, triangles, branches and the render-mode setters of the RSP.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dlr/gbi/rsp.h"
#include "dlr/gbi/state.h"
#include "dlr/render/workload.h"
#include "dlr/services/renderer_configurations.h"
#include "rdram_access.h"

namespace DLR {

void RSP::beginProjection(uint32_t type) {
    Workload *w = state->currentWorkload();
    if (w == nullptr) {
        return;
    }
    DrawData &d = w->drawData;
    // This has to come before the projection is stored, because the index set here is written into
    // projectionWordsB below.
    if (projectionMatrixGroupsChanged) {
        projectionMatrixGroupIndex = int32_t(d.extendedRecords.size());
        d.extendedRecords.push_back(projectionMatrixGroups[projectionMatrixGroupsSize - 1]);
        projectionMatrixGroupsChanged = 0;
    }
    if (projectionChanged || viewportChanged) {
        const int32_t t = projectionStackSize - 1;
        // The arrays filled below run in parallel, with one entry for each projection and four
        // shorts for the clip ratios, so a new array must be appended here too. The index is taken
        // before the first push.
        viewProjIndex = uint16_t(d.viewTransforms.size());
        // The size before the push is the index this projection's group word is about to get.
        // setMatrixGroup later finds it through the matrix address.
        w->insertTransformGroup(projectionPhysicalAddresses[t], uint32_t(d.projectionWordsB.size()));
        d.viewTransforms.push_back(invExtMatrixA * viewStack[t]);
        d.projTransforms.push_back(invExtMatrixB * projStack[t]);
        d.viewProjTransforms.push_back(invExtMatrixAB * viewProjStack[t]);
        d.projectionWordsB.push_back(uint32_t(projectionMatrixGroupIndex));
        d.rspViewports.push_back(viewport());
        d.projectionGroups.push_back(int16_t(viewportOrigins[viewportStackSize - 1]));
        d.projectionShorts.insert(d.projectionShorts.end(), {clipRatio[0], clipRatio[1], clipRatio[2], clipRatio[3]});
        projectionChanged = 0;
        viewportChanged = 0;
    }
    FramebufferPair &pair = w->fbPairs[size_t(w->currentFramebufferPairIndex())];
    // A projection is added to the pair even when nothing changed. After a rectangle, for
    // instance, triangles continue with the old viewProjIndex and no second copy of the matrices.
    projectionIndex = int32_t(pair.addProjection(viewProjIndex, ProjectionType(type)));
}

// With raw false, a, b and c are vertex slots that still need translating; with raw true they are
// indices into the workload's vertex arrays, as endVertexTest passes them.
void RSP::drawTriangle(uint32_t a, uint32_t b, uint32_t c, bool raw) {
    const uint32_t gm = geometryMode();
    // Culling both sides leaves nothing to draw, so the call ends before any state is touched.
    if (cullBothMask != 0 && (gm & cullBothMask) == cullBothMask) {
        return;
    }
    state->rdp->checkFramebufferPair();
    Workload *w = state->currentWorkload();
    if (w == nullptr) {
        return;
    }
    {
        FramebufferPair &pair = w->fbPairs[size_t(w->currentFramebufferPairIndex())];
        const uint32_t type = projectionType();
        if (!pair.lastProjectionMatches(viewProjIndex, ProjectionType(type))) {
            // The flush comes first so the pending triangles stay with the old projection.
            state->flush();
            beginProjection(type);
        }
    }
    DrawCall &call = state->drawCall;
    // setTexture only stores its values; the draw call picks them up here, so settings no triangle
    // uses cost nothing.
    if (call.textureOn != textureOn || call.textureTile != textureTile || call.textureLevels != textureLevels) {
        call.textureOn = textureOn;
        call.textureTile = textureTile;
        call.textureLevels = textureLevels;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    if (state->checkDrawStatus()) {
        state->updateDrawCall();
    }
    // Exchanging two corners reverses the winding, which turns front culling into back culling.
    // The area test below then works for both modes.
    if (cullFrontValue != 0 && (gm & cullBothMask) == cullFrontValue) {
        std::swap(a, c);
    }
    uint32_t index[3] = {a, b, c};
    if (!raw) {
        for (uint32_t &i : index) {
            // The mask wraps the slot into range and works because VertexSlots is a power of two.
            const uint32_t slot = i & (VertexSlots - 1);
            i = vertexIndices[slot];
            usedVertices[slot] = true;
        }
    }
    DrawData &d = w->drawData;
    for (uint32_t i : index) {
        // One bad index drops the whole triangle. The test comes before anything is appended, so
        // faceIndices grows by three or not at all.
        if (!(size_t(i) * 2 + 1 < d.texcoords.size() && i < d.screenPositions.size() && i < d.worldIndices.size())) {
            return;
        }
    }
    state->rdp->extendTriangleTexcoordBounds(d.texcoords.data(), index);
    const size_t face = d.faceIndices.size();
    d.faceIndices.resize(face + 3);
    uint32_t *faces = d.faceIndices.data() + face;
    faces[0] = index[0];
    faces[1] = index[1];
    faces[2] = index[2];
    for (uint32_t i : index) {
        // Keeps the range of world transforms that this draw call refers to.
        call.minWorldIndex = std::min(call.minWorldIndex, d.worldIndices[i]);
        call.maxWorldIndex = std::max(call.maxWorldIndex, d.worldIndices[i]);
    }

    const float4 &pa = d.screenPositions[index[0]];
    const float4 &pb = d.screenPositions[index[1]];
    const float4 &pc = d.screenPositions[index[2]];
    // Twice the signed area, positive for corners that run counterclockwise on a screen with y
    // pointing down: (0,0), (0,10), (10,0) gives 100.
    const float area = (pb.y - pa.y) * (pc.x - pa.x) - (pc.y - pa.y) * (pb.x - pa.x);
    const bool anyNaN = std::isnan(pa.x) || std::isnan(pa.y) || std::isnan(pb.x) || std::isnan(pb.y) ||
                        std::isnan(pc.x) || std::isnan(pc.y);
    // A culled triangle, or one with a NaN position, is still stored and counted; it just doesn't
    // extend the drawn areas. An area of exactly zero does extend them.
    if (!anyNaN && ((gm & cullBothMask) == 0 || area >= 0.0f)) {
        const FixedRect &scissor = state->rdp->currentScissor();
        if (!scissor.isNull()) {
            FramebufferPair &pair = w->fbPairs[size_t(w->currentFramebufferPairIndex())];
            pair.scissorRect.merge(scissor);
            // Every conversion is monotonic, so the edges come from the extreme coordinates.
            const float minX = std::min({pa.x, pb.x, pc.x}), maxX = std::max({pa.x, pb.x, pc.x});
            const float minY = std::min({pa.y, pb.y, pc.y}), maxY = std::max({pa.y, pb.y, pc.y});
            FixedRect t;
            constexpr float Exact = 8388608.0f;  // 2^23: below it, x * 4 is exact and fits 2^25
            if (minX > -Exact && maxX < Exact && minY > -Exact && maxY < Exact) {
                // trunc(x * 4) and ceil(x) * 4 in integers: the same values as the saturated
                // conversions below, as nothing here can reach their limits.
                const auto ceiling = [](float v) {
                    // The cast truncates towards zero, so only a value with a positive fraction
                    // needs one more: 2.1 becomes 3, while -2.5 is already -2.
                    const int32_t i = int32_t(v);
                    return float(i) < v ? i + 1 : i;
                };
                t = FixedRect(int32_t(minX * 4.0f), int32_t(minY * 4.0f), ceiling(maxX) * 4, ceiling(maxY) * 4);
            } else {
                t = FixedRect(saturateToInt32(std::trunc(double(minX) * 4.0)),
                              saturateToInt32(std::trunc(double(minY) * 4.0)),
                              saturateToInt32(std::ceil(double(maxX)) * 4.0),
                              saturateToInt32(std::ceil(double(maxY)) * 4.0));
            }
            // The clip rectangle is computed once and reused for later triangles. Whatever changes
            // the viewport or a clip ratio must clear viewportClipValid, as the setters below do.
            if (!viewportClipValid) {
                const RSPViewport &v = viewport();
                const auto edge = [](float translate, int16_t ratio, float scale) {
                    // The result is in quarter pixels. With translate 160 and scale 160, ratio 1
                    // gives 0 and ratio -1 gives 1280, which is 320 pixels.
                    return saturateToInt32(std::round((double(translate) - double(ratio) * double(scale)) * 4.0));
                };
                const int32_t cx0 = edge(v.translate.x, clipRatio[0], v.scale.x);
                const int32_t cy0 = edge(v.translate.y, clipRatio[1], v.scale.y);
                const int32_t cx1 = edge(v.translate.x, clipRatio[2], v.scale.x);
                const int32_t cy1 = edge(v.translate.y, clipRatio[3], v.scale.y);
                // A negative scale or ratio can put the edges in reverse order, so they are sorted
                // here.
                viewportClip = FixedRect(std::min(cx0, cx1), std::min(cy0, cy1), std::max(cx0, cx1), std::max(cy0, cy1));
                viewportClipValid = true;
            }
            // Only the part inside the viewport clip, the scissor and the triangle's own box
            // counts as drawn.
            const FixedRect r = viewportClip.intersection(scissor.intersection(t));
            if (!r.isNull()) {
                pair.drawColorRect.merge(r);
                if ((otherMode().L & 0x20) != 0) {
                    pair.drawDepthRect.merge(r);
                }
            }
        }
    }
    call.triangleCount++;
}

bool RSP::branchTarget(uint32_t slot, uint32_t &index) const {
    slot &= 0xFFFF;
    if (slot >= VertexSlots) {
        return false;
    }
    const Workload *w = state->currentWorkload();
    if (w == nullptr) {
        return false;
    }
    index = vertexIndices[slot];
    // The depth test reads screenPositions and the w test reads vertexRecords, so the index has to
    // fit both. A false result means the branch is not taken.
    return index < w->drawData.screenPositions.size() && index < w->drawData.vertexRecords.size();
}

void RSP::takeBranch(uint32_t address, DisplayList **command) {
    // The pointer is set one command before the target, so the usual step to the next command
    // lands on the target itself.
    const uintptr_t target = reinterpret_cast<uintptr_t>(state->RDRAM) + fromSegmentedMasked(address);
    *command = reinterpret_cast<DisplayList *>(target - sizeof(DisplayList));
}

void RSP::branchOnDepth(uint32_t address, uint32_t slot, uint32_t value, DisplayList **command) {
    const EnhancementConfiguration *enhancement = state->setupRecord.enhancementConfig;
    // Either the configuration or the display list's own flag can force the branch, in which case
    // the vertex isn't looked at.
    bool taken = (enhancement != nullptr && enhancement->forceBranch) || forceBranch != 0;
    uint32_t index = 0;
    if (!taken && branchTarget(slot, index)) {
        const float z = state->currentWorkload()->drawData.screenPositions[index].z;
        // value is 16.16 fixed point and z was scaled down by 1024 in setViewport. 0x03FF0000 is
        // 1023.0 and z 0.5 becomes 512, so the branch is taken. Equal depths don't branch.
        taken = float(value) / 65536.0f > z * 1024.0f;
    }
    if (taken) {
        takeBranch(address, command);
    }
}

void RSP::branchOnW(uint32_t address, uint32_t slot, uint32_t value, DisplayList **command) {
    const EnhancementConfiguration *enhancement = state->setupRecord.enhancementConfig;
    bool taken = (enhancement != nullptr && enhancement->forceBranch) || forceBranch != 0;
    uint32_t index = 0;
    if (!taken && branchTarget(slot, index)) {
        // Here value is compared as a whole number: 100 against a w of 80 branches, 80 against 80
        // doesn't.
        taken = float(value) > state->currentWorkload()->drawData.vertexRecords[index].w;
    }
    if (taken) {
        takeBranch(address, command);
    }
}

void RSP::beginVertexTest(uint32_t slot) {
    slot &= 0xFF;
    vertexTestMode = 1;
    // Stores the vertex's place in the workload rather than its slot, because the slot may be
    // reloaded before endVertexTest runs.
    vertexTestIndex = vertexIndices[slot];
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    // A triangle with one vertex three times covers no area; it exists to put a draw call with
    // this test mode into the list.
    drawTriangle(slot, slot, slot, false);
    vertexTestMode = 0;
    // The mode is back at 0, and flagging it again keeps the draws that follow apart from the
    // marker.
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

void RSP::endVertexTest() {
    vertexTestMode = 2;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    // The index stored by beginVertexTest is already a workload index, hence raw. beginVertexTest
    // has to come first, or the index is an old one.
    drawTriangle(vertexTestIndex, vertexTestIndex, vertexTestIndex, true);
    vertexTestMode = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

// Setters.

void RSP::setViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
    const uint32_t a = fromSegmentedMasked(address);
    // The structure is 16 bytes long; if any of it lies outside RDRAM the current viewport stays.
    if (!rdramInside(state, a, 16)) {
        return;
    }
    const auto s16 = [&](uint32_t offset) { return int32_t(int16_t(rdramHalf(state, a + offset))); };
    RSPViewport &v = viewportStack[viewportStackSize - 1];
    // x and y are in quarter pixels and z in 1/1024 steps, so a stored 640 is 160 pixels.
    v.scale = {float(s16(0)) / 4.0f, float(s16(2)) / 4.0f, float(s16(4)) / 1024.0f};
    // The offsets are in quarter pixels too and are added before the division: 640 with an offset
    // of 8 gives 162 pixels.
    v.translate = {float(state->rdp->movedFromOrigin(s16(8), origin) + offsetX) / 4.0f,
                   float(s16(10) + offsetY) / 4.0f, float(s16(12)) / 1024.0f};
    // Kept beside the viewport at the same stack level, so that a pop brings back the matching
    // origin.
    viewportOrigins[viewportStackSize - 1] = origin;
    viewportChanged = 1;
    viewportClipValid = false;
}

// Sets the defaults alone; the current viewport keeps its values, so nothing is flagged as
// changed.
void RSP::setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY) {
    defaultViewportOrigin = origin;
    defaultViewportOffsetX = offsetX;
    defaultViewportOffsetY = offsetY;
}

void RSP::pushViewport() {
    if (viewportStackSize < StackSize) {
        viewportStack[viewportStackSize] = viewportStack[viewportStackSize - 1];
        viewportOrigins[viewportStackSize] = viewportOrigins[viewportStackSize - 1];
        viewportStackSize++;
    }
}

void RSP::popViewport() {
    if (viewportStackSize > 1) {
        viewportStackSize--;
        // The restored viewport may differ from the last one stored, so it has to be written again
        // and the cached clip rectangle rebuilt.
        viewportChanged = 1;
        viewportClipValid = false;
    }
}

void RSP::setClipRatio(uint32_t index, int16_t value) {
    if (index >= 4) {
        return;
    }
    clipRatio[index] = value;
    viewportChanged = 1;
    viewportClipValid = false;
}

void RSP::setClipRatioAll(int16_t value) {
    clipRatio[0] = value;
    clipRatio[1] = value;
    // The opposite pair gets the negated value, so 2 gives 2, 2, -2, -2 and a clip area twice the
    // viewport's size in each direction.
    clipRatio[2] = int16_t(-value);
    clipRatio[3] = int16_t(-value);
    viewportChanged = 1;
    viewportClipValid = false;
}

void RSP::setFog(int16_t multiplier, int16_t offset) {
    fog.mul = float(multiplier);
    fog.offset = float(offset);
    fogChanged = 1;
}

void RSP::setLight(uint32_t index, uint32_t address) {
    index &= 0xFF;
    // The index is cut to 8 bits first, so 0x101 addresses light 1. Slots beyond the array are
    // ignored.
    if (index >= LightSlots) {
        return;
    }
    const uint32_t a = fromSegmentedMasked(address);
    if (!rdramInside(state, a, 16)) {
        return;
    }
    // The words are kept raw, and lightByte picks single bytes out of them later.
    std::memcpy(lights[index].words, state->RDRAM + a, 16);
    lightsChanged = 1;
}

void RSP::setLightColor(uint32_t index, uint32_t color) {
    index &= 0xFF;
    if (index >= LightSlots) {
        return;
    }
    // The light structure starts with the color and a second copy of it, so both words must change
    // together.
    lights[index].words[0] = color;
    lights[index].words[1] = color;
    lightsChanged = 1;
}

void RSP::setLightCount(uint32_t count) {
    count &= 0xFF;
    // A count that doesn't fit is ignored and the previous one stays in force.
    if (count >= LightSlots) {
        return;
    }
    numLights = int32_t(count);
    lightsChanged = 1;
}

void RSP::setLookAt(uint32_t index, uint32_t address) {
    const uint32_t a = fromSegmentedMasked(address);
    if (!rdramInside(state, a, 16)) {
        return;
    }
    // The direction is three signed bytes at offset 8: (0, 0, 127) becomes (0, 0, 1).
    const float x = float(int8_t(rdramByte(state, a + 8)));
    const float y = float(int8_t(rdramByte(state, a + 9)));
    const float z = float(int8_t(rdramByte(state, a + 10)));
    // An index other than 1 selects the first vector.
    float3 &target = lookAt[index == 1 ? 1 : 0];
    // A zero vector has no direction, and dividing by its length would give NaN, so it is stored
    // as zero.
    if (x == 0.0f && y == 0.0f && z == 0.0f) {
        target = {};
    } else {
        const float length = std::sqrt(x * x + y * y + z * z);
        target = {x / length, y / length, z / length};
    }
    lookAtChanged = 1;
}

void RSP::setLookAtVectors(const float3 &x, const float3 &y) {
    lookAt[0] = x;
    lookAt[1] = y;
    lookAtChanged = 1;
}

void RSP::setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT) {
    textureTile = tile;
    // level is the highest level, so the count is one more. drawTriangle compares these values
    // with the draw call and flags the change, which is why nothing is flagged here.
    textureLevels = uint8_t(level + 1);
    textureOn = on;
    textureScaleS = scaleS;
    textureScaleT = scaleT;
}

void RSP::setGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] |= bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::clearGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] &= ~bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::modifyGeometryMode(uint32_t keepMask, uint32_t setBits) {
    uint32_t &top = geometryModeStack[geometryModeStackSize - 1];
    // The mask is applied before the new bits, so a bit present in setBits ends up set even if
    // keepMask clears it: 5 with mask 4 and bits 3 gives 7.
    top = (top & keepMask) | setBits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::pushGeometryMode() {
    if (geometryModeStackSize < StackSize) {
        // The copy has the same value as before, so the draw status needs no update until a pop.
        geometryModeStack[geometryModeStackSize] = geometryModeStack[geometryModeStackSize - 1];
        geometryModeStackSize++;
    }
}

void RSP::popGeometryMode() {
    if (geometryModeStackSize > 1) {
        geometryModeStackSize--;
        state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
    }
}

// The stack lives here, but the RDP draws from its own copy. Each change of the top has to pass
// through this method, or the two drift apart.
void RSP::forwardOtherMode() {
    const OtherMode &top = otherMode();
    state->rdp->setOtherMode(top.H, top.L);
}

void RSP::setOtherMode(uint32_t high, uint32_t low) {
    OtherMode &top = otherModeStack[otherModeStackSize - 1];
    top.L = low;
    top.H = high;
    forwardOtherMode();
}

namespace {
uint32_t replaceBits(uint32_t word, uint32_t length, uint32_t shift, uint32_t data) {
    // The limits at 32 avoid shifts by the full width or more, and the 64-bit field lets a mask
    // run past bit 31 and be cut off by the cast.
    const uint64_t field = length >= 32 ? 0xFFFFFFFFull : ((1ull << length) - 1);
    const uint32_t mask = shift >= 32 ? 0 : uint32_t(field << shift);
    // data must already be shifted into place and stay within the field, since it is combined
    // without masking. Length 2 and shift 20 clear 0x00300000, and data 0x00200000 then selects
    // copy mode.
    return (word & ~mask) | data;
}
} // namespace

void RSP::setOtherModeL(uint32_t length, uint32_t shift, uint32_t data) {
    OtherMode &top = otherModeStack[otherModeStackSize - 1];
    top.L = replaceBits(top.L, length, shift, data);
    forwardOtherMode();
}

void RSP::setOtherModeH(uint32_t length, uint32_t shift, uint32_t data) {
    OtherMode &top = otherModeStack[otherModeStackSize - 1];
    top.H = replaceBits(top.H, length, shift, data);
    forwardOtherMode();
}

void RSP::pushOtherMode() {
    if (otherModeStackSize < StackSize) {
        otherModeStack[otherModeStackSize] = otherModeStack[otherModeStackSize - 1];
        otherModeStackSize++;
    }
}

void RSP::popOtherMode() {
    if (otherModeStackSize > 1) {
        otherModeStackSize--;
        // The restored mode can differ from the RDP's copy, so it is sent on; pushOtherMode leaves
        // the top value unchanged and needs no such call.
        forwardOtherMode();
    }
}

void RSP::setObjRenderMode(uint32_t value) {
    objRenderMode = value;
    state->updateDrawStatusAttribute(DrawAttribute::ObjRenderMode);
}

void RSP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    // The segment table belongs to the RSP, so the address is resolved here and passed on without
    // alignment or masking. The texture and depth image setters below work the same way.
    state->rdp->setColorImage(fmt, siz, width, fromSegmented(address));
}

void RSP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setTextureImage(fmt, siz, width, fromSegmented(address));
}

void RSP::setDepthImage(uint32_t address) { state->rdp->setDepthImage(fromSegmented(address)); }

} // namespace DLR
