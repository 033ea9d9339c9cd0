// The interpolation stages on workloads filled by hand: tile steps across wraps, lookAts,
// world transforms at both weights, and the projection stage's squeeze and camera override.
#include <gtest/gtest.h>

#include <cmath>

#include "ring.h"

namespace {

using DLR::Matrix4x4;
using dlr_test::Ring;
using dlr_test::ortho;
using dlr_test::translation;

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

    // The override, taken from the second group's view (5), gives that group the camera's view
    // and projection, moves the first group's view (10) by the same step (-12) with its own
    // projection, and stops the blend.
    w.cameraOverride.enabled = true;
    w.cameraOverride.perspectiveGroupIndex = 1;
    w.cameraOverride.viewMatrix = translation(-7.0f);
    w.cameraOverride.projMatrix = persp;
    w.cameraOverride.sourceViewMatrix = translation(5.0f);
    EXPECT_TRUE(r.matchers[1].anyCameraOverride(r.ring()));
    stage.interpolate(r.params(1, 0.5f, 0.25f));
    const DLR::ProjectionRef second = r.matchers[1].perspectiveGroups[1][0];
    const uint32_t overridden = w.fbPairs[0].projections[second.projection].transformsIndex;
    const uint32_t moved = (overridden == 1) ? 2 : 1;
    EXPECT_NEAR(w.drawData.interpolatedViewTransforms.at(overridden).m[3][0], -7.0f, 1e-5f);
    EXPECT_NEAR(w.drawData.prevViewTransforms.at(overridden).m[3][0], -7.0f, 1e-5f) << "no blend";
    EXPECT_EQ(w.drawData.interpolatedProjTransforms.at(overridden).m[1][1], persp.m[1][1]);
    EXPECT_NEAR(w.drawData.interpolatedViewTransforms.at(moved).m[3][0], -2.0f, 1e-5f);
    EXPECT_EQ(w.drawData.interpolatedProjTransforms.at(moved).m[1][1], w.drawData.projTransforms.at(moved).m[1][1]);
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

namespace {

// Fault mend: a group of more than 1,024 projections. Each projection's draw has a key of its
// own and uses a transform of its own; the draw at position 1,024 must pair its own transform
// (a 10-bit position would point at position 0's draw).
TEST(FrameMatching, GroupsBeyond1024ProjectionsPairTheirOwnDraws) {
    constexpr uint32_t Count = 1025;
    Ring r;
    for (uint32_t i = 0; i < 2; i++) {
        DLR::Workload &w = r.begin(i);
        DLR::DrawData &d = w.drawData;
        DLR::TransformGroup group;
        group.modes[DLR::GroupTranslationMode] = 1;
        for (uint32_t k = 0; k < Count; k++) {
            d.projectionWordsA.push_back(uint32_t(d.extendedRecords.size()));
            d.extendedRecords.push_back(group);
            d.worldTransforms.push_back(translation(float(k) * 10.0f + float(i)));
            Ring::addProjection(w, DLR::ProjectionType::Orthographic, Matrix4x4::identity(), ortho(), fullScreen);
            DLR::DrawCall &call = w.fbPairs[0].projections[k].drawCalls[0];
            call.minWorldIndex = call.maxWorldIndex = uint16_t(k + 1);
            call.colorCombiner[0] = k;
        }
        r.match(i);
    }
    ASSERT_EQ(r.matchers[1].orthographicGroups.size(), 1u);
    ASSERT_EQ(r.matchers[1].orthographicGroups[0].size(), Count);
    const DLR::FrameMatchEntry &e = r.matchers[1].entries[1];
    for (uint32_t t : {1u, 512u, Count - 1, Count}) {
        ASSERT_TRUE(e.transformStates.at(t).matched) << t;
        EXPECT_EQ(e.transformStates.at(t).previousIndex, t) << t;
    }
}

} // namespace
