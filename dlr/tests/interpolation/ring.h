// A ring of four workloads filled by hand, with the frame matchers of consecutive frames.
#pragma once

#include "dlr/render/interpolation_stages.h"
#include "dlr/render/workload.h"

namespace dlr_test {

using DLR::Matrix4x4;

// A ring of hand-built workloads: one framebuffer pair of a 320-pixel image, projections
// with one draw each.
struct Ring {
    DLR::Workload slots[4];
    DLR::FrameMatcher matchers[2];
    DLR::FrameMatcher none;
    uint32_t frames = 0;

    DLR::WorkloadRing ring() { return {&slots[0], &slots[1], &slots[2], &slots[3]}; }

    DLR::Workload &begin(uint32_t index) {
        DLR::Workload &w = slots[index & 3];
        w.reset();
        w.fbPairCount = 1;
        w.fbPairs[0].colorImage = {0x100000, 0, 2, 320};
        w.fbPairs[0].scissorRect = DLR::FixedRect(0, 0, 320 * 4, 240 * 4);
        return w;
    }
    // A projection entry (view, projection, viewport, clip bounds, origin, group) and its
    // projection with one draw; returns the entry's index.
    static uint32_t addProjection(DLR::Workload &w, DLR::ProjectionType type, const Matrix4x4 &view,
                                  const Matrix4x4 &proj, const DLR::FixedRect &scissor, int16_t origin = 2048,
                                  const DLR::TransformGroup &group = DLR::TransformGroup()) {
        DLR::DrawData &d = w.drawData;
        const uint32_t index = uint32_t(d.viewTransforms.size());
        d.viewTransforms.push_back(view);
        d.projTransforms.push_back(proj);
        d.viewProjTransforms.push_back(view * proj);
        d.rspViewports.push_back({{640.0f / 4, 480.0f / 4, 511.0f}, {640.0f / 4, 480.0f / 4, 511.0f}});
        d.projectionShorts.insert(d.projectionShorts.end(), {1, 1, -1, -1});
        d.projectionGroups.push_back(origin);
        d.projectionWordsB.push_back(uint32_t(d.extendedRecords.size()));
        d.extendedRecords.push_back(group);
        DLR::FramebufferPair &pair = w.fbPairs[0];
        pair.addProjection(index, type);
        DLR::DrawCall call;
        call.scissor = scissor;
        pair.addDrawCall(call);
        return index;
    }
    // Builds the workload's matcher and matches it against the previous frame's.
    DLR::FrameMatcher &match(uint32_t index) {
        DLR::FrameMatcher &cur = matchers[index & 1];
        const DLR::FrameMatcher &prev = (index == 0) ? none : matchers[(index - 1) & 1];
        uint32_t slot = index & 3;
        cur.build(ring(), &slot, 1);
        cur.matchPrevious(nullptr, ring(), prev, nullptr);
        return cur;
    }
    DLR::InterpolationParams params(uint32_t index, float cur, float prev, float aspect = 1.0f) {
        DLR::InterpolationParams p;
        p.workloads = ring();
        p.currentMatcher = &matchers[index & 1];
        p.previousMatcher = (index == 0) ? nullptr : &matchers[(index - 1) & 1];
        p.curFrameWeight = cur;
        p.prevFrameWeight = prev;
        p.aspectScale = aspect;
        return p;
    }
};

inline Matrix4x4 translation(float x, float y = 0.0f) {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    return m;
}

inline Matrix4x4 ortho() {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[0][0] = 1.0f / 160.0f;
    m.m[1][1] = 1.0f / 120.0f;
    return m;
}

} // namespace dlr_test
