// Frame matching on workloads built by the interpreter: matching by id, automatic matching
// through draws, projection groups and their pairing, tile steps and texcoord deltas.
#include <gtest/gtest.h>

#include <algorithm>

#include "dlr/render/workload.h"
#include "interpolation_frames.h"

namespace {

using dlr_test::Frames;
using dlr_test::GroupModes;
using dlr_test::Object;
namespace enc = dlr_test::gbi;

GroupModes ordered(uint8_t ordering) {
    GroupModes m;
    m.ordering = ordering;
    return m;
}

TEST(FrameMatching, ExplicitIdsPairInOrderAndSurplusStaysUnmatched) {
    Frames f;
    // The id map of a frame is built when it is matched: the first frame has none.
    f.frame({{7, ordered(0), 0.0f}});
    f.frame({{7, ordered(0), 10.0f}, {7, ordered(0), 20.0f}});
    f.queue.releaseWorkload();
    // The current frame lists them the other way round: order decides, not distance.
    f.frame({{7, ordered(0), 21.0f}, {7, ordered(0), 11.0f}, {7, ordered(0), 31.0f}});
    f.match(0);
    f.match(1);
    const DLR::FrameMatcher &m = f.match(2);
    const DLR::Workload &w = f.slot(2), &v = f.slot(1);
    const DLR::FrameMatchEntry &e = m.entries[2];
    ASSERT_TRUE(e.hasPrevious);
    EXPECT_EQ(e.previousWorkload, 1u);
    EXPECT_EQ(w.transformGroupsA.count(7), 3u);

    const auto state = [&](float x) { return e.transformStates.at(size_t(Frames::transformAt(w, x))); };
    EXPECT_TRUE(state(21.0f).matched);
    EXPECT_EQ(state(21.0f).previousIndex, uint32_t(Frames::transformAt(v, 10.0f)));
    EXPECT_TRUE(state(11.0f).matched);
    EXPECT_EQ(state(11.0f).previousIndex, uint32_t(Frames::transformAt(v, 20.0f)));
    EXPECT_FALSE(state(31.0f).matched);
    EXPECT_TRUE(e.usedPrevTransforms[size_t(Frames::transformAt(v, 10.0f))]);
}

TEST(FrameMatching, OrderedIdsPairOnlyThroughDrawsWithTheSameId) {
    Frames f;
    f.frame({{7, ordered(1), 10.0f}, {8, ordered(1), 50.0f}});
    f.frame({{7, ordered(1), 12.0f}, {9, ordered(1), 52.0f}});
    f.match(0);
    const DLR::FrameMatcher &m = f.match(1);
    const DLR::Workload &w = f.slot(1), &v = f.slot(0);
    EXPECT_TRUE(w.transformGroupsA.empty());
    const DLR::FrameMatchEntry &e = m.entries[1];
    const DLR::TransformInterpolation &same = e.transformStates.at(size_t(Frames::transformAt(w, 12.0f)));
    EXPECT_TRUE(same.matched);
    EXPECT_EQ(same.previousIndex, uint32_t(Frames::transformAt(v, 10.0f)));
    EXPECT_FALSE(e.transformStates.at(size_t(Frames::transformAt(w, 52.0f))).matched);
}

TEST(FrameMatching, IdZeroIsNeverMatched) {
    Frames f;
    f.frame({{0, GroupModes(), 10.0f}});
    f.frame({{0, GroupModes(), 10.0f}});
    f.match(0);
    const DLR::FrameMatcher &m = f.match(1);
    const DLR::Workload &w = f.slot(1);
    const int32_t t = Frames::transformAt(w, 10.0f);
    ASSERT_EQ(w.retainedList.size(), 1u);
    EXPECT_EQ(w.retainedList[0], uint32_t(t));
    EXPECT_FALSE(m.entries[1].transformStates.at(size_t(t)).matched);
}

TEST(FrameMatching, AutomaticDrawsWithEqualKeysPairByLowestScore) {
    Frames f;
    f.frame({{0xFFFFFFFF, GroupModes(), 10.0f}, {0xFFFFFFFF, GroupModes(), 100.0f}});
    // Same draw keys, listed the other way round.
    f.frame({{0xFFFFFFFF, GroupModes(), 101.0f}, {0xFFFFFFFF, GroupModes(), 12.0f}});
    f.match(0);
    const DLR::FrameMatcher &m = f.match(1);
    const DLR::Workload &w = f.slot(1), &v = f.slot(0);
    const DLR::FrameMatchEntry &e = m.entries[1];
    const auto &far = e.transformStates.at(size_t(Frames::transformAt(w, 101.0f)));
    const auto &near = e.transformStates.at(size_t(Frames::transformAt(w, 12.0f)));
    ASSERT_TRUE(far.matched);
    ASSERT_TRUE(near.matched);
    EXPECT_EQ(far.previousIndex, uint32_t(Frames::transformAt(v, 100.0f)));
    EXPECT_EQ(near.previousIndex, uint32_t(Frames::transformAt(v, 10.0f)));
    // The orthographic screen projection formed one group per frame.
    EXPECT_EQ(m.orthographicGroups.size(), 1u);
}

// Forty objects that look alike (one draw key): listed with neighbours swapped and a new object
// in front, each still pairs with itself one frame earlier, and the newcomer with nothing.
TEST(FrameMatching, ManyEqualDrawsPairWithTheirOwnObjectsInShuffledOrder) {
    Frames f;
    constexpr int count = 40;
    std::vector<Object> previous, current = {{0xFFFFFFFF, GroupModes(), 900.0f}};
    for (int k = 0; k < count; k++) {
        previous.push_back({0xFFFFFFFF, GroupModes(), 20.0f * float(k)});
        const int swapped = k ^ 1;
        current.push_back({0xFFFFFFFF, GroupModes(), 20.0f * float(swapped) + 1.0f});
    }
    f.frame(previous);
    f.frame(current);
    f.match(0);
    const DLR::FrameMatcher &m = f.match(1);
    const DLR::Workload &w = f.slot(1), &v = f.slot(0);
    const DLR::FrameMatchEntry &e = m.entries[1];
    for (int k = 0; k < count; k++) {
        const auto &state = e.transformStates.at(size_t(Frames::transformAt(w, 20.0f * float(k) + 1.0f)));
        ASSERT_TRUE(state.matched) << k;
        EXPECT_EQ(state.previousIndex, uint32_t(Frames::transformAt(v, 20.0f * float(k)))) << k;
    }
    EXPECT_FALSE(e.transformStates.at(size_t(Frames::transformAt(w, 900.0f))).matched);
}

TEST(FrameMatching, GroupsFollowImagesAndCameras) {
    Frames f;
    const DLR::Matrix4x4 near = Frames::perspectiveMatrix(1.0f);
    const DLR::Matrix4x4 far = Frames::perspectiveMatrix(3.0f);
    // Frame 0: the same camera into two colour images: two groups.
    f.frame({{0xFFFFFFFF, GroupModes(), 10.0f}}, &near, {}, 0x200000);
    f.frame({{0xFFFFFFFF, GroupModes(), 10.0f}}, &far, {}, 0x200000);
    DLR::FrameMatcher two;
    const uint32_t both[2] = {0, 1};
    two.build(f.ring(), both, 2);
    // Different cameras never join.
    EXPECT_EQ(two.perspectiveGroups.size(), 2u);

    // One perspective group in each frame always pairs, however different the cameras.
    f.match(0);
    const DLR::FrameMatcher &m = f.match(1);
    ASSERT_EQ(m.perspectiveGroups.size(), 1u);
    const uint32_t p = f.slot(1).fbPairs[0].projections[m.perspectiveGroups[0][0].projection].transformsIndex;
    EXPECT_TRUE(m.entries[1].projectionStates.at(p).matched);
}

TEST(FrameMatching, SameCameraJoinsAcrossWorkloadsOnlyWithTheSameImages) {
    Frames f;
    const DLR::Matrix4x4 camera = Frames::perspectiveMatrix(2.0f);
    f.frame({{0xFFFFFFFF, GroupModes(), 10.0f}}, &camera, {}, 0x200000);
    f.frame({{0xFFFFFFFF, GroupModes(), 10.0f}}, &camera, {}, 0x200000);
    const uint32_t both[2] = {0, 1};
    DLR::FrameMatcher m;
    m.build(f.ring(), both, 2);
    EXPECT_EQ(m.perspectiveGroups.size(), 1u);
    ASSERT_FALSE(m.perspectiveGroups.empty());
    EXPECT_EQ(m.perspectiveGroups[0].size(), 2u);

    f.queue.releaseWorkload();
    f.frame({{0xFFFFFFFF, GroupModes(), 10.0f}}, &camera, {}, 0x280000);
    const uint32_t other[2] = {0, 2};
    m.build(f.ring(), other, 2);
    EXPECT_EQ(m.perspectiveGroups.size(), 2u);
}

TEST(FrameMatching, RectanglesNeverJoinAGroup) {
    Frames f;
    f.frame({}, nullptr,
            {enc::rdp::setOtherMode(0x00300000u, 0), enc::rdp::setColor(0xF7, 0xFFFFFFFF),
             enc::rdp::fillRectangle(0, 0, 40, 40)});
    const DLR::Workload &w = f.slot(0);
    bool rectangle = false;
    for (uint32_t k = 0; k < w.fbPairs[0].projectionCount; k++) {
        rectangle |= w.fbPairs[0].projections[k].type == DLR::ProjectionType::Rectangle;
    }
    ASSERT_TRUE(rectangle);
    const DLR::FrameMatcher &m = f.match(0);
    EXPECT_TRUE(m.perspectiveGroups.empty());
    for (const auto &g : m.orthographicGroups) {
        for (const DLR::ProjectionRef &ref : g) {
            EXPECT_NE(w.fbPairs[ref.pair].projections[ref.projection].type, DLR::ProjectionType::Rectangle);
        }
    }
}

TEST(FrameMatching, FirstFrameHasNoPreviousAndMatcherBecomesValid) {
    Frames f;
    f.frame({{0xFFFFFFFF, GroupModes(), 10.0f}});
    DLR::FrameMatcher &m = f.matchers[0];
    uint32_t index = 0;
    m.build(f.ring(), &index, 1);
    EXPECT_FALSE(m.valid);
    ASSERT_EQ(m.entries.size(), 4u);
    m.matchPrevious(nullptr, f.ring(), f.none, nullptr);
    EXPECT_TRUE(m.valid);
    EXPECT_FALSE(m.entries[0].hasPrevious);
}

// Vertex and texcoord deltas of a committed pair (vertex mode on, texcoord mode 1).
TEST(FrameMatching, CommitWritesPositionAndWrappedTexcoordDeltas) {
    Frames f;
    GroupModes modes;
    modes.vertex = 1;
    modes.texcoord = 1;
    f.frame({{0xFFFFFFFF, modes, 10.0f, 0.0f, 10, 0}});
    // The triangle grows and its texture coordinate jumps by 0.9 of the wrap period.
    const std::vector<enc::Cmd> wrap = {{0x64000032u, (128u << 16) | 128u}};  // periods of 32 texels
    f.frame({{0xFFFFFFFF, modes, 10.0f, 0.0f, 12, int16_t(0.9 * 32 * 32)}}, nullptr, wrap);
    f.match(0);
    const DLR::Workload &w = f.slot(1), &v = f.slot(0);
    DLR::FrameMatcher::MatchResults results;
    const DLR::FrameMatcher &m = f.match(1, nullptr, &results);
    const int32_t t = Frames::transformAt(w, 10.0f);
    ASSERT_TRUE(m.entries[1].transformStates.at(size_t(t)).matched);
    const uint32_t start = w.drawData.projectionWordsE.at(size_t(t));
    const uint32_t prevStart = v.drawData.projectionWordsE.at(size_t(Frames::transformAt(v, 10.0f)));
    // Vertex 1 moved 2 units in x.
    for (int c = 0; c < 3; c++) {
        EXPECT_FLOAT_EQ(w.drawData.velocities[(start + 1) * 3 + c],
                        w.drawData.positions[(start + 1) * 3 + c] - v.drawData.positions[(prevStart + 1) * 3 + c]);
    }
    EXPECT_NE(w.drawData.velocities[(start + 1) * 3], 0.0f);
    ASSERT_EQ(w.texcoordWrap[0], 32.0f);
    const float jump = w.drawData.texcoords[start * 2] - v.drawData.texcoords[prevStart * 2];
    ASSERT_NEAR(jump, 0.9f * 32.0f, 0.05f);
    EXPECT_NEAR(w.drawData.texcoordVelocities[start * 2], jump - 32.0f, 1e-4f);
    EXPECT_FALSE(results.deltasUploaded);  // no uploader given
}

TEST(FrameMatching, ZeroWrapPeriodLeavesTexcoordDeltasUnwrapped) {
    Frames f;
    GroupModes modes;
    modes.texcoord = 1;
    const std::vector<enc::Cmd> noWrap = {{0x64000032u, 0u}};
    f.frame({{0xFFFFFFFF, modes, 10.0f, 0.0f, 10, 0}}, nullptr, noWrap);
    f.frame({{0xFFFFFFFF, modes, 10.0f, 0.0f, 10, 900}}, nullptr, noWrap);
    f.match(0);
    const DLR::FrameMatcher &m = f.match(1);
    const DLR::Workload &w = f.slot(1), &v = f.slot(0);
    ASSERT_EQ(w.texcoordWrap[0], 0.0f);
    const int32_t t = Frames::transformAt(w, 10.0f);
    ASSERT_TRUE(m.entries[1].transformStates.at(size_t(t)).matched);
    const uint32_t start = w.drawData.projectionWordsE.at(size_t(t));
    const float delta = w.drawData.texcoordVelocities[start * 2];
    EXPECT_TRUE(std::isfinite(delta));
    EXPECT_FLOAT_EQ(delta, w.drawData.texcoords[start * 2] - v.drawData.texcoords[start * 2]);
}

TEST(FrameMatching, TextureModeTwoWritesNoDeltasForMovedVertices) {
    Frames f;
    GroupModes modes;
    modes.texcoord = 2;
    f.frame({{0xFFFFFFFF, modes, 10.0f, 0.0f, 10, 0}});
    f.frame({{0xFFFFFFFF, modes, 10.0f, 0.0f, 14, 300}});
    f.match(0);
    DLR::FrameMatcher::MatchResults results;
    f.match(1, nullptr, &results);
    const DLR::Workload &w = f.slot(1);
    const uint32_t start = w.drawData.projectionWordsE.at(size_t(Frames::transformAt(w, 10.0f)));
    EXPECT_EQ(w.drawData.texcoordVelocities[start * 2], 0.0f);
}


// Frames built directly in a workload: one perspective projection; each object one automatic
// transform at `x` (after the workload's own transform 0) with one draw of one triangle that
// reads tile `tile`. All draws share a key.
struct DirectDraw {
    float x = 0.0f;
    uint32_t tile = 0;
};

void directFrame(DLR::Workload &w, const std::vector<DirectDraw> &draws) {
    w.reset();
    w.fbPairCount = 1;
    DLR::FramebufferPair &pair = w.fbPairs[0];
    pair.colorImage = {0x100000, 0, 2, 320};
    pair.scissorRect = DLR::FixedRect(0, 0, 1280, 960);
    DLR::DrawData &d = w.drawData;
    d.viewTransforms.push_back(DLR::Matrix4x4::identity());
    d.projTransforms.push_back(DLR::Matrix4x4::identity());
    d.viewProjTransforms.push_back(DLR::Matrix4x4::identity());
    d.projectionWordsB.push_back(0);
    pair.addProjection(0, DLR::ProjectionType::Perspective);
    uint32_t tiles = 0;
    for (const DirectDraw &draw : draws) {
        const uint32_t t = uint32_t(d.worldTransforms.size());
        DLR::Matrix4x4 m = DLR::Matrix4x4::identity();
        m.m[3][0] = draw.x;
        d.worldTransforms.push_back(m);
        d.projectionWordsA.push_back(0);  // the automatic group record of transform 0
        d.projectionWordsE.push_back(uint32_t(d.worldIndices.size()));
        DLR::DrawCall call;
        call.minWorldIndex = call.maxWorldIndex = uint16_t(t);
        call.triangleCount = 1;
        call.scissor = pair.scissorRect;
        call.textureTileIndex = draw.tile;
        call.textureTileCount = 1;
        pair.addDrawCall(call);
        for (int v = 0; v < 3; v++) {
            d.positions.insert(d.positions.end(), {float(v), 0.0f, 0.0f});
            d.velocities.insert(d.velocities.end(), {0.0f, 0.0f, 0.0f});
            d.texcoords.insert(d.texcoords.end(), {0.0f, 0.0f});
            d.texcoordVelocities.insert(d.texcoordVelocities.end(), {0.0f, 0.0f});
            d.worldIndices.push_back(uint16_t(t));
        }
        tiles = std::max(tiles, draw.tile + 1);
    }
    DLR::RDPTile tile;
    tile.masks = tile.maskt = 32;
    d.rdpTiles.assign(tiles, tile);
    d.callTiles.assign(tiles, DLR::CallTile());
}

struct DirectFrames {
    DLR::Workload slots[4];
    DLR::WorkloadRing ring = {&slots[0], &slots[1], &slots[2], &slots[3]};
    DLR::FrameMatcher none, previous, current;

    // Slot 0 holds the previous frame, slot 1 the current one.
    const DLR::FrameMatchEntry &match(const std::vector<DirectDraw> &before, const std::vector<DirectDraw> &now) {
        directFrame(slots[0], before);
        directFrame(slots[1], now);
        const uint32_t first = 0, second = 1;
        previous.build(ring, &first, 1);
        previous.matchPrevious(nullptr, ring, none, nullptr);
        current.build(ring, &second, 1);
        current.matchPrevious(nullptr, ring, previous, nullptr);
        return current.entries[1];
    }
};

// Twenty alike objects standing in one place: every candidate pair scores the same, so the pairs
// are taken in their set order and each object pairs with the one in its own place.
TEST(FrameMatching, EqualScoresPairInTheOrderOfTheirIndices) {
    DirectFrames f;
    const std::vector<DirectDraw> objects(20, DirectDraw{5.0f, 0});
    const DLR::FrameMatchEntry &e = f.match(objects, objects);
    // Transform 0 is the workload's own identity, drawn by nothing.
    EXPECT_FALSE(e.transformStates.at(0).matched);
    for (uint32_t t = 1; t <= objects.size(); t++) {
        ASSERT_TRUE(e.transformStates.at(t).matched) << t;
        EXPECT_EQ(e.transformStates[t].previousIndex, t) << t;
    }
}

// The previous frame's draws read tiles 1 and 0 in that order: the tile pairs are taken by
// ascending index, so tile 0 continues tile 0.
TEST(FrameMatching, TilePairsAreTakenByAscendingPreviousTile) {
    DirectFrames f;
    const DLR::FrameMatchEntry &e = f.match({{0.0f, 1}, {0.0f, 0}}, {{0.0f, 0}});
    ASSERT_TRUE(e.tileMatches.at(0).matched);
    EXPECT_TRUE(e.usedPrevTiles.at(0));
    EXPECT_FALSE(e.usedPrevTiles.at(1));
}

} // namespace
