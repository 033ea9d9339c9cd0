// The interpolation stages on workloads filled by hand: tile steps across wraps, lookAts,
// world transforms at both weights, and the projection stage's squeeze and camera override.
#include <gtest/gtest.h>

#include <cmath>

#include "dlr/interpolation_stages.h"
#include "dlr/workload.h"

namespace {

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

Matrix4x4 translation(float x, float y = 0.0f) {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    return m;
}

Matrix4x4 ortho() {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[0][0] = 1.0f / 160.0f;
    m.m[1][1] = 1.0f / 120.0f;
    return m;
}

const DLR::FixedRect fullScreen(0, 0, 320 * 4, 240 * 4);

// One frame with one textured draw whose tile has the coordinate uls (mask 32, so the
// wrap period is 128) and the given clamp.
DLR::Workload &tileFrame(Ring &r, uint32_t index, float uls, int32_t cms = 0) {
    DLR::Workload &w = r.begin(index);
    DLR::DrawData &d = w.drawData;
    DLR::TransformGroup group;
    group.modes[DLR::GroupTileMode] = 1;
    d.projectionWordsA.push_back(uint32_t(d.extendedRecords.size()));
    d.extendedRecords.push_back(group);
    d.worldTransforms.push_back(Matrix4x4::identity());
    DLR::RDPTile tile;
    tile.masks = 32;
    tile.maskt = 32;
    tile.cms = cms;
    tile.uls = uls;
    tile.lrs = uls + 60.0f;
    d.rdpTiles.push_back(tile);
    d.callTiles.push_back(DLR::CallTile());
    Ring::addProjection(w, DLR::ProjectionType::Orthographic, Matrix4x4::identity(), ortho(), fullScreen);
    DLR::DrawCall &call = w.fbPairs[0].projections[0].drawCalls[0];
    call.minWorldIndex = 1;
    call.maxWorldIndex = 1;
    call.textureTileIndex = 0;
    call.textureTileCount = 1;
    return w;
}

TEST(TileInterpolation, ScrollKeepsMovingForwardAcrossTheWrap) {
    Ring r;
    // The game scrolls by 20 each frame; its coordinate wraps from 120 + 20 = 140 to 12.
    const float coordinates[4] = {100.0f, 120.0f, 12.0f, 32.0f};
    const float expectedPrevious[4] = {0.0f, 120.0f, -8.0f, 12.0f};
    for (uint32_t i = 0; i < 4; i++) {
        tileFrame(r, i, coordinates[i]);
        DLR::FrameMatcher &m = r.match(i);
        if (i == 0) {
            continue;
        }
        const DLR::TileMatch &t = m.entries[i & 3].tileMatches.at(0);
        ASSERT_TRUE(t.matched) << i;
        EXPECT_EQ(t.previous[0], expectedPrevious[i]) << i;
        EXPECT_EQ(t.step[0], 20.0f) << i;

        DLR::TilesInterpolator stage;
        stage.interpolate(r.params(i, 0.5f, 0.0f));
        const float blended = r.slots[i & 3].drawData.interpolatedRdpTiles.at(0).uls;
        EXPECT_EQ(blended, expectedPrevious[i] + (coordinates[i] - expectedPrevious[i]) * 0.5f) << i;
    }
}

TEST(TileInterpolation, ClampedCoordinatesFollowEverySmallChange) {
    Ring r;
    const float coordinates[3] = {10.0f, 30.0f, 35.0f};
    for (uint32_t i = 0; i < 3; i++) {
        tileFrame(r, i, coordinates[i], 1);
        DLR::FrameMatcher &m = r.match(i);
        if (i > 0) {
            EXPECT_EQ(m.entries[i].tileMatches.at(0).step[0], coordinates[i] - coordinates[i - 1]) << i;
        }
    }
    // A jump of twice the mask or more keeps the step.
    tileFrame(r, 3, 35.0f + 64.0f, 1);
    EXPECT_EQ(r.match(3).entries[3].tileMatches.at(0).step[0], 5.0f);
}

TEST(ProjectionInterpolation, SqueezesOnlyFullWidthLandscapeViews) {
    Ring r;
    DLR::Workload &w = r.begin(0);
    DLR::TransformGroup always;
    always.modes[DLR::GroupAspectMode] = 2;
    DLR::TransformGroup never;
    never.modes[DLR::GroupAspectMode] = 1;
    const DLR::FixedRect hud(0, 0, 100 * 4, 40 * 4);
    const uint32_t full = Ring::addProjection(w, DLR::ProjectionType::Orthographic, Matrix4x4::identity(), ortho(), fullScreen);
    const uint32_t narrow = Ring::addProjection(w, DLR::ProjectionType::Orthographic, Matrix4x4::identity(), ortho(), hud);
    const uint32_t anchored =
        Ring::addProjection(w, DLR::ProjectionType::Orthographic, Matrix4x4::identity(), ortho(), fullScreen, 0);
    const uint32_t forced =
        Ring::addProjection(w, DLR::ProjectionType::Orthographic, Matrix4x4::identity(), ortho(), hud, 2048, always);
    const uint32_t kept =
        Ring::addProjection(w, DLR::ProjectionType::Orthographic, Matrix4x4::identity(), ortho(), fullScreen, 2048, never);
    r.match(0);
    DLR::ProjectionsInterpolator stage;
    const float aspect = 4.0f / 3.0f;
    stage.interpolate(r.params(0, 1.0f, 0.0f, aspect));
    const auto column0 = [&](uint32_t i) { return w.drawData.interpolatedProjTransforms.at(i).m[0][0]; };
    EXPECT_FLOAT_EQ(column0(full), ortho().m[0][0] / aspect);
    EXPECT_FLOAT_EQ(column0(narrow), ortho().m[0][0]);
    EXPECT_FLOAT_EQ(column0(anchored), ortho().m[0][0]);
    EXPECT_FLOAT_EQ(column0(forced), ortho().m[0][0] / aspect);
    EXPECT_FLOAT_EQ(column0(kept), ortho().m[0][0]);
    // The uploaded product carries the squeeze.
    EXPECT_FLOAT_EQ(w.drawData.interpolatedViewProjTransforms.at(full).m[0][0], ortho().m[0][0] / aspect);
}

TEST(ProjectionInterpolation, BlendsMatchedViewsAndHonoursTheCameraOverride) {
    Ring r;
    const Matrix4x4 persp = [] {
        Matrix4x4 p;
        p.m[0][0] = p.m[1][1] = 1.0f;
        p.m[2][2] = p.m[2][3] = -1.0f;
        p.m[3][2] = -2.0f;
        return p;
    }();
    Matrix4x4 otherPersp = persp;
    otherPersp.m[0][0] = otherPersp.m[1][1] = 3.0f;
    for (uint32_t i = 0; i < 2; i++) {
        DLR::Workload &w = r.begin(i);
        Ring::addProjection(w, DLR::ProjectionType::Perspective, translation(10.0f * float(i)), persp, fullScreen);
        Ring::addProjection(w, DLR::ProjectionType::Perspective, translation(5.0f), otherPersp, fullScreen);
        r.match(i);
    }
    DLR::Workload &w = r.slots[1];
    ASSERT_EQ(r.matchers[1].perspectiveGroups.size(), 2u);
    DLR::ProjectionsInterpolator stage;
    stage.interpolate(r.params(1, 0.5f, 0.25f));
    EXPECT_NEAR(w.drawData.interpolatedViewTransforms.at(1).m[3][0], 5.0f, 1e-5f);
    EXPECT_NEAR(w.drawData.prevViewTransforms.at(1).m[3][0], 2.5f, 1e-5f);
    // Weight 1 gives the current frame.
    stage.interpolate(r.params(1, 1.0f, 0.0f));
    EXPECT_NEAR(w.drawData.interpolatedViewTransforms.at(1).m[3][0], 10.0f, 1e-5f);

    // The override replaces the second group's camera only and stops the blend.
    w.cameraOverride.enabled = true;
    w.cameraOverride.perspectiveGroupIndex = 1;
    w.cameraOverride.viewMatrix = translation(-7.0f);
    w.cameraOverride.projMatrix = persp;
    EXPECT_TRUE(r.matchers[1].anyCameraOverride(r.ring()));
    stage.interpolate(r.params(1, 0.5f, 0.25f));
    const DLR::ProjectionRef second = r.matchers[1].perspectiveGroups[1][0];
    const uint32_t overridden = w.fbPairs[0].projections[second.projection].transformsIndex;
    const uint32_t untouched = (overridden == 1) ? 2 : 1;
    EXPECT_EQ(w.drawData.interpolatedViewTransforms.at(overridden).m[3][0], -7.0f);
    EXPECT_EQ(w.drawData.interpolatedViewTransforms.at(untouched).m[3][0], w.drawData.viewTransforms.at(untouched).m[3][0]);
}

TEST(TransformStage, BlendsMatchedTransformsAtBothWeights) {
    Ring r;
    for (uint32_t i = 0; i < 2; i++) {
        DLR::Workload &w = r.begin(i);
        DLR::DrawData &d = w.drawData;
        // Translation mode 1: the default mode 2 would take a first move of 8 for a teleport.
        DLR::TransformGroup group;
        group.modes[DLR::GroupTranslationMode] = 1;
        d.projectionWordsA.push_back(uint32_t(d.extendedRecords.size()));
        d.extendedRecords.push_back(group);
        d.worldTransforms.push_back(translation(8.0f * float(i)));
        Ring::addProjection(w, DLR::ProjectionType::Orthographic, Matrix4x4::identity(), ortho(), fullScreen);
        DLR::DrawCall &call = w.fbPairs[0].projections[0].drawCalls[0];
        call.minWorldIndex = 1;
        call.maxWorldIndex = 1;
        r.match(i);
    }
    DLR::TransformsInterpolator stage;
    stage.interpolate(r.params(1, 0.75f, 0.5f));
    const DLR::DrawData &d = r.slots[1].drawData;
    ASSERT_EQ(d.interpolatedWorldTransforms.size(), d.worldTransforms.size());
    EXPECT_NEAR(d.interpolatedWorldTransforms[1].m[3][0], 6.0f, 1e-5f);
    EXPECT_NEAR(d.prevWorldTransforms[1].m[3][0], 4.0f, 1e-5f);
    EXPECT_NEAR(d.invTWorldTransforms[1].m[0][3], -6.0f, 1e-5f);

    // Without a previous workload only the inverse transposes are computed.
    stage.interpolate(r.params(0, 0.75f, 0.5f));
    EXPECT_TRUE(r.slots[0].drawData.interpolatedWorldTransforms.empty());
    EXPECT_EQ(r.slots[0].drawData.invTWorldTransforms.size(), r.slots[0].drawData.worldTransforms.size());
}

} // namespace
