/*
 * Collects a frame's draw calls into projections, and projections into a framebuffer pair, while
 * keeping running summaries of depth use, dither modes and fill-only content. addProjection must
 * come before addDrawCall, since a call goes to the newest projection. The clear methods reset
 * counts but keep the projection, draw call and gathered light vectors, so entries past a count
 * are stale and loops must stop at the count.
 */
#include "dlr/render/framebuffer_pair.h"

#include <cassert>

namespace DLR {

namespace {

// Vectors reused by count: grown to twice the needed size when short.
template <typename T>
void growTo(std::vector<T> &vector, size_t count) {
    // With capacity 4, a count of 5 reserves 10, so the next five additions don't reallocate. A
    // reallocation invalidates pointers into the vector.
    if (vector.capacity() < count) {
        vector.reserve(count * 2);
    }
    if (vector.size() < count) {
        vector.resize(count);
    }
}

} // namespace

bool DrawCall::hasUnitRectStep() const {
    const auto unit = [](int16_t step) { return step == 1024 || step == -1024; };
    return unit(rectStep[0]) && unit(rectStep[1]);
}

void LightGathering::clear() {
    directionalLights.clear();
    otherLights.clear();
    ambientSum = {};
    ambientCount = 0;
}

void Projection::clear() {
    type = ProjectionType::None;
    transformsIndex = 0;
    drawCallCount = 0;
    gatheredLightCount = 0;
    flag = false;
    scissorBounds.reset();
    lightGathering.clear();
}

void Projection::addDrawCall(const DrawCall &drawCall) {
    drawCallCount++;
    growTo(drawCalls, drawCallCount);
    drawCalls[drawCallCount - 1] = drawCall;
    // Calls with a null scissor are still stored, but leave the bounds as they were.
    if (!drawCall.scissor.isNull()) {
        scissorBounds.merge(drawCall.scissor);
    }
}

SceneLight *Projection::addGatheredLight(const SceneLight &light) {
    gatheredLightCount++;
    growTo(gatheredLights, gatheredLightCount);
    gatheredLights[gatheredLightCount - 1] = light;
    // The result is the start of the array, not the light just added, and a later addition may
    // move it.
    return gatheredLights.data();
}

void FramebufferPair::clear() {
    flags = 0;
    endWord = 0;
    endValue = 0;
    endReason = 0;
    projectionCount = 0;
    drawCallCount = 0;
    depthRead = false;
    depthWrite = false;
    syncRequired = false;
    fillOnly = true;
    ditherCounts = {};
    scissorRect.reset();
    drawColorRect.reset();
    drawDepthRect.reset();
    fbDiscards.clear();
    startFbOperations.clear();
    endFbOperations.clear();
}

bool FramebufferPair::isEmpty() const {
    return drawCallCount == 0 && startFbOperations.empty() && endFbOperations.empty();
}

uint32_t FramebufferPair::addProjection(uint32_t transformsIndex, ProjectionType type) {
    projectionCount++;
    growTo(projections, projectionCount);
    Projection &projection = projections[projectionCount - 1];
    // The slot may hold a projection from before the last clear, so it is emptied before use.
    projection.clear();
    projection.transformsIndex = transformsIndex;
    projection.type = type;
    return projectionCount - 1;
}

void FramebufferPair::addDrawCall(const DrawCall &drawCall) {
    assert(projectionCount > 0);
    Projection &last = projections[projectionCount - 1];
    last.addDrawCall(drawCall);
    depthRead |= (drawCall.otherModeL() & 0x10) != 0;
    depthWrite |= (drawCall.otherModeL() & 0x20) != 0;
    // One call that is not a fill-cycle rectangle turns this off until the next clear.
    fillOnly = fillOnly && last.type == ProjectionType::Rectangle && cycleType(drawCall.otherModeH()) == FillCycle;
    drawCallCount++;
    ditherCounts[(drawCall.otherModeH() >> 6) & 3]++;
}

bool FramebufferPair::displayable() const {
    // Just a pair with exactly one draw call can be found not displayable.
    if (drawCallCount != 1 || projectionCount == 0) {
        return true;
    }
    for (uint32_t i = 0; i < projectionCount; i++) {
        const Projection &projection = projections[i];
        if (projection.drawCallCount == 0 || projection.type != ProjectionType::Rectangle) {
            continue;
        }
        const DrawCall &call = projection.drawCalls[0];
        const uint32_t cycle = cycleType(call.otherModeH());
        uint32_t c = (cycle == OneCycle) ? 1 : (cycle == TwoCycle) ? 2 : 0;
        const bool forceBlend = (call.otherModeL() & 0x4000) != 0;
        if (!forceBlend) {
            if (cycle != TwoCycle) {
                continue;
            }
            c = 1;
        }
        else if (cycle != OneCycle && cycle != TwoCycle) {
            continue;
        }
        const uint32_t l = call.otherModeL();
        // The second pattern is tested just for two-cycle calls with the force-blend bit, as c is
        // 1 otherwise.
        if ((l & 0x0CCC0000) == 0x0C840000 || (c != 1 && (l & 0x03330000) == 0x03210000)) {
            return false;
        }
    }
    return true;
}

} // namespace DLR
