// The course under a vehicle on the fixture course: the ground plane from its node's faces with
// the margins, limits and the second-face correction, the node links, the probe below it, and the
// course frame; floats against the MIPS reference.
#include <cmath>

#include "vehicle_fixture.h"

namespace vehicle_test {
namespace {

using namespace kravel::vehicle;

class Course : public VehicleTest {
protected:
    Course() { start(vehicle_0); }
    // The type-7 bit is set by hand and not taken from the node, so the same node can be tried
    // with both settings. Node 4 uses this to compare the wide and the narrow limits at the same
    // place.
    void place(std::uint32_t node, float x, float y, float z, bool type_7_flag) {
        on_node(vehicle_0, node);
        std::uint32_t s = rdram.w(vehicle_0 + V::status) & ~status::node_type_7;
        if (type_7_flag) s |= status::node_type_7;
        rdram.w(vehicle_0 + V::status) = s;
        rdram.put_floats(vehicle_0 + V::position, {x, y, z});
    }
};

// Positions are scaled by ten before the margins apply, so y = -0.5 is 5.0 scaled units. The
// margins are inclusive: -0.5 still finds the face and -0.501 does not.
TEST_F(Course, GroundFacesFollowTheirMarginsAndLimits) {
    struct Case {
        const char* what;
        std::uint32_t node;
        float x, y, z;
        bool type_7;
        std::int32_t faces;
    };
    const Case cases[] = {
        {"both floor faces on the diagonal", 0, 20.0f, 1.0f, 20.0f, false, 2},
        {"5.0 scaled units above the position", 0, 20.0f, -0.5f, 10.0f, false, 1},
        {"5.01 scaled units above", 0, 20.0f, -0.501f, 10.0f, false, 0},
        {"5.0 outside an edge", 0, -0.5f, 1.0f, 10.0f, false, 1},
        {"5.01 outside an edge", 0, -0.501f, 1.0f, 10.0f, false, 0},
        {"45.0 above elsewhere", 4, 90.0f, 4.5f, 90.0f, false, 1},
        {"45.1 above elsewhere", 4, 90.0f, 4.51f, 90.0f, false, 0},
        {"160.0 above on a type-7 node", 4, 90.0f, 16.0f, 90.0f, true, 1},
        {"160.1 above on a type-7 node", 4, 90.0f, 16.01f, 90.0f, true, 0},
        {"the steep bank counts on a type-7 node", 4, 114.0f, 5.0f, 100.0f, true, 2},
        {"... and not elsewhere", 4, 114.0f, 5.0f, 100.0f, false, 1},
        {"the wall never", 7, 1.0f, 1.0f, 60.0f, false, 1},
        {"a coplanar second face is skipped", 6, 20.0f, 6.0f, 100.0f, false, 1},
        {"no faces on the branch node", 8, 60.0f, 1.0f, 60.0f, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(c.node, c.x, c.y, c.z, c.type_7);
        std::uint32_t expected_faces = 0;
        // The reference returns its own face count next to the record, and both counts are held
        // against the table. A wrong table entry thus fails differently from a host result that
        // disagrees with the reference.
        const Words expected = reference_step(ref::ground_faces, vehicle_0, &expected_faces);
        EXPECT_EQ(caller.call(vehicle_ground_faces, Args().w(vehicle_0)), c.faces);
        EXPECT_EQ(std::int32_t(expected_faces), c.faces);
        expect_record(vehicle_0, expected);
        // The vehicle is not restarted between cases, so a plane found by an earlier case may
        // still be in the record. The zeros show that a search without a hit clears it.
        if (c.faces == 0) {
            EXPECT_EQ(words(vehicle_0 + V::ground_plane, 4), (Words{0, 0, 0, 0}));
        }
    }
}

// The second face lowers d by the correction after the renormalisation; the first does not.
TEST_F(Course, TheSecondFaceLowersTheOffset) {
    place(0, 20.0f, 1.0f, 20.0f, false);
    ASSERT_EQ(caller.call(vehicle_ground_faces, Args().w(vehicle_0)), 2);
    // A face plane takes 16 bytes, so the second face of the list starts at +16: its normal, then
    // its offset.
    const float nb[4] = {rdram.f(course::faces + 16), rdram.f(course::faces + 20), rdram.f(course::faces + 24),
                         rdram.f(course::faces + 28)};
    // The first face is the level floor, plane (0, 1, 0, 0), so the sum of the two planes is the
    // second one with 1.0 added to y.
    const float sx = 0.0f + nb[0], sy = 1.0f + nb[1], sz = 0.0f + nb[2], sd = 0.0f + nb[3];
    // The comparison below is exact, so the precision of each step matters: the root is taken in
    // float, the division in double, and the quotient is narrowed to float before it scales the
    // offset.
    const float c = float(1.0 / double(std::sqrt((sx * sx + sy * sy) + sz * sz)));
    EXPECT_EQ(rdram.f(vehicle_0 + V::ground_plane + 12), float(double(sd * c) - 0.25));
    // The control case: only the floor is hit here, and its offset stays 0.0 without the 0.25
    // correction.
    place(0, 10.0f, 1.0f, 10.0f, false);
    ASSERT_EQ(caller.call(vehicle_ground_faces, Args().w(vehicle_0)), 1);
    EXPECT_EQ(rdram.floats(vehicle_0 + V::ground_plane, 4), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
}

// Each call follows at most one link and returns 1 if the index changed, otherwise 0. A point
// exactly on a plane stays on its node: x = 40.0 remains on node 0, while 40.5 moves to node 1.
TEST_F(Course, NodeAdvanceTakesOneLinkAndBranchesOnlyOnTypesTwoToFive) {
    struct Case {
        std::uint32_t node;
        float x, z;
        std::uint32_t to;   // the node after the call
    };
    const Case cases[] = {
        {0, 40.0f, 20.0f, 0},    // exactly on the forward plane
        {0, 40.5f, 20.0f, 1},    // behind it
        {0, 20.0f, 40.5f, 7},    // behind the back plane
        {0, 41.0f, 41.0f, 7},    // behind both: the back plane first
        {0, 20.0f, 20.0f, 0},    // type 0: its branch planes are never tested
        {1, 60.0f, 40.5f, 8},    // type 2: branch plane 1
        {2, 110.5f, 20.0f, 8},   // type 3: branch plane 1
        {2, 100.0f, 20.0f, 2},
        {3, 79.5f, 60.0f, 8},    // type 4: branch plane 2
        {3, 100.0f, 60.0f, 3},   // (its plane 1 has everything behind it)
        {5, 60.0f, 79.5f, 8},    // type 5: branch plane 2
        {5, 60.0f, 100.0f, 5},
        {4, 100.0f, 100.0f, 4},  // type 7: no branch
        {7, 20.0f, 60.0f, 7},    // type 8: no branch
        {8, 60.0f, 80.5f, 5},
        {8, 60.0f, 39.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.node << " at " << c.x << ", " << c.z);
        place(c.node, c.x, 1.0f, c.z, false);
        EXPECT_EQ(caller.call(vehicle_node_advance, Args().w(vehicle_0)), c.to != c.node ? 1 : 0);
        EXPECT_EQ(rdram.h(vehicle_0 + V::node_index), c.to);
        // Only the index moves. The node pointer still names the old node after the call, so a
        // caller has to refresh it before using the new node's planes.
        EXPECT_EQ(rdram.w(vehicle_0 + V::node), fixture.layout().node(c.node)) << "+72 is the caller's";
    }
}

// The probe starts from the node's own plane and replaces it only when the search finds a face
// near enough below. Flag 0x04 turns the search off, but game type 5 searches regardless.
TEST_F(Course, ProbeKeepsTheNearestFaceWithin18UnitsBelow) {
    struct Case {
        const char* what;
        float x, y, z;
        bool face;   // a face replaces the node plane
        std::uint8_t flags, game_type;
    };
    const Case cases[] = {
        {"over the face equal to the node plane", 10.0f, 2.0f, 5.0f, false, 0, 0},
        {"over the raised face", 30.0f, 3.0f, 30.0f, true, 0, 0},
        {"18 units above it", 30.0f, 19.9f, 30.0f, true, 0, 0},
        {"more than 18 units above it", 30.0f, 21.0f, 30.0f, false, 0, 0},
        {"no face search", 30.0f, 3.0f, 30.0f, false, 0x04, 0},
        {"... except in game type 5", 30.0f, 3.0f, 30.0f, true, 0x04, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(0, c.x, c.y, c.z, false);
        rdram.b(vehicle_0 + V::flags) = std::uint8_t(0x80 | c.flags);
        rdram.b(kravel::vehicle::game_type) = c.game_type;
        const Words expected = reference_step(ref::ground_probe, vehicle_0);
        caller.call(vehicle_ground_probe, Args().w(vehicle_0));
        expect_record(vehicle_0, expected);
        const Words node_plane = words(fixture.layout().node(0) + 4, 4);
        if (c.face) {
            // The raised face is the second in the list, hence +16. It lies above y = 0, so the
            // distance to it must be smaller than the vehicle's own height.
            EXPECT_EQ(words(vehicle_0 + V::probe_plane, 4), words(course::faces + 16, 4));
            EXPECT_LT(rdram.f(vehicle_0 + V::probe_distance), c.y);
        } else {
            EXPECT_EQ(words(vehicle_0 + V::probe_plane, 4), node_plane);
            // The node plane is the floor at y = 0, so the distance equals y and the hit lies
            // straight below. From (30, 21, 30) that is 21.0 and (30, 0, 30).
            EXPECT_EQ(rdram.f(vehicle_0 + V::probe_distance), c.y);
            EXPECT_EQ(rdram.floats(vehicle_0 + V::probe_hit, 3), (std::vector<float>{c.x, 0.0f, c.z}));
        }
    }
}

TEST_F(Course, CourseFrameAtTheCurrentNode) {
    // The slope: an unnormalised side vector across a sloping direction.
    on_node(vehicle_0, 6);
    const Words expected = reference_step(ref::course_frame, vehicle_0);
    caller.call(vehicle_course_frame, Args().w(vehicle_0));
    expect_record(vehicle_0, expected);
    const std::vector<float> d = rdram.floats(vehicle_0 + V::course_direction, 3);
    const std::vector<float> s = rdram.floats(vehicle_0 + V::course_side, 3);
    // A normalised side vector would have a squared length of 1.0. Staying below 0.99 shows that
    // the slope shortens it and nothing scales it back, while the direction checked below does
    // have unit length.
    EXPECT_LT((s[0] * s[0] + s[1] * s[1]) + s[2] * s[2], 0.99f);
    EXPECT_EQ(s[1], 0.0f);
    EXPECT_NEAR((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2], 1.0f, 1e-6f);
    // A point whose following point is itself: zeros throughout.
    rdram.h(course::course_points + 8 * 6) = 6;
    // Fills the 44 bytes of the eleven frame floats with a non-zero pattern, so the zeros have to
    // be written by the call. A division by the zero length would leave NaN, which compares
    // unequal to 0.0 and fails the test.
    rdram.fill(vehicle_0 + V::course_direction, 44, 0x5A);
    caller.call(vehicle_course_frame, Args().w(vehicle_0));
    EXPECT_EQ(rdram.floats(vehicle_0 + V::course_direction, 11), std::vector<float>(11, 0.0f));
}

} // namespace
} // namespace vehicle_test
