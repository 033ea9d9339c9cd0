// The contact steps as table cases: the swept sphere against course faces (standing still, a
// start within reach, a move along a face, two facing faces with more contacts than the hit list
// holds), the node planes (the node plane alone, the side planes of each node type, the running
// sum of two side planes, opposite planes, exact touching, a zero velocity) and the other
// vehicles (one vehicle, one spot, cancelling directions, the exact distance, the opt-out bit).
#include <cmath>

#include "vehicle_fixture.h"

namespace vehicle_test {
namespace contacts {

using namespace kravel::vehicle;

constexpr std::uint32_t course_at = 0x80270000;   // a course of its own for the face cases
constexpr std::uint32_t hit_list = 0x8019EE70, move_at = 0x8019EEC0, hit_count = 0x8008FA80;

struct Vec3 {
    float x, y, z;
};

// A course face: its plane, then three vertices in tenths.
struct Face {
    float plane[4];
    std::int16_t points[9];
};

class Contacts : public VehicleTest {
protected:
    // A vehicle of type 0 (radius 1.5) without a record's start state: only what the contact
    // steps read.
    void vehicle(std::uint32_t v, float x, float y, float z) {
        rdram.b(v + V::type) = 0;
        rdram.put_floats(v + V::position, {x, y, z});
        rdram.put_floats(v + V::position_before, {x, y, z});
        rdram.set_f(v + V::contact_radius, 1.5f);
        rdram.put_floats(v + V::display_axes + 12, {0.0f, 1.0f, 0.0f});
    }
    // Node 0 of a course of its own with these faces (index 0 on).
    void face_course(const std::vector<Face>& faces) {
        rdram.w(course_record) = course_at;
        rdram.w(course_at + CourseRecord::vertices) = course_at + 0x100;
        rdram.w(course_at + CourseRecord::face_lists) = course_at + 0x40;
        rdram.h(course_at + 0x40) = std::uint16_t(faces.size());
        rdram.h(course_at + 0x42) = 0;
        for (std::uint32_t f = 0; f < faces.size(); f++) {
            rdram.put_floats(course_faces + 16 * f, {faces[f].plane[0], faces[f].plane[1], faces[f].plane[2], faces[f].plane[3]});
            for (std::uint32_t i = 0; i < 9; i++) rdram.h(course_at + 0x100 + 18 * f + 2 * i) = std::uint16_t(faces[f].points[i]);
        }
    }
    std::int32_t sweep(std::uint32_t face, Vec3 p, Vec3 move, float r) {
        rdram.put_floats(0x80260000, {p.x, p.y, p.z});
        rdram.put_floats(0x80260010, {move.x, move.y, move.z});
        return caller.call(face_sweep_test, Args().w(face).w(0x80260000).w(0x80260010).f(r));
    }
    // A node of its own, current for vehicle 0: its node plane and side planes far away.
    void node_planes(std::uint8_t type) {
        const std::uint32_t node = 0x80268000;
        rdram.b(node) = type;
        for (std::uint32_t at : {4u, 56u, 72u, 88u, 104u, 120u}) rdram.put_floats(node + at, {0.0f, 1.0f, 0.0f, 1000.0f});
        rdram.w(vehicle_0 + V::node) = node;
    }
    void plane(std::uint32_t offset, float nx, float ny, float nz, float d) {
        rdram.put_floats(rdram.w(vehicle_0 + V::node) + offset, {nx, ny, nz, d});
    }
    Vec3 vec(std::uint32_t a) const { return {rdram.f(a), rdram.f(a + 4), rdram.f(a + 8)}; }
};

// Two walls facing each other across a gap just over two radii (tenths: x = 0 facing +x and
// x = 30.1 facing -x), each listed twice: every pass touches all four, so the passes stop after
// the 11th with 44 contacts, 20 of them in the list.
Face wall_a() { return {{1.0f, 0.0f, 0.0f, 0.0f}, {0, -1000, -1000, 0, 2000, -1000, 0, -1000, 2000}}; }
Face wall_b() { return {{-1.0f, 0.0f, 0.0f, 3.01f}, {30, -1000, -1000, 30, -1000, 2000, 30, 2000, -1000}}; }

TEST_F(Contacts, TheSweptSphereTouchesOnlyFacesItMovesIntoFromOutsideItsReach) {
    face_course({wall_a()});
    const float r = 15.0f;
    struct Case {
        const char* what;
        Vec3 p, move;
        std::int32_t touched;
    };
    const Case cases[] = {
        {"moving into the face from beyond its reach", {20, 0, 0}, {-10, 0, 0}, 1},
        {"ending beyond reach", {40, 0, 0}, {-10, 0, 0}, 0},
        {"starting within reach", {10, 0, 0}, {-10, 0, 0}, 0},
        {"starting exactly at reach", {15, 0, 0}, {-10, 0, 0}, 0},
        {"running along it", {10, 0, 0}, {0, 0, -10}, 0},
        {"moving away", {20, 0, 0}, {10, 0, 0}, 0},
        {"no move", {20, 0, 0}, {0, 0, 0}, 0},
        {"passing beside its edge", {20, 0, 3000}, {-10, 0, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(sweep(0, c.p, c.move, r), c.touched) << c.what;
}

TEST_F(Contacts, StandingStillGivesNoCodeAndAZeroDirection) {
    face_course({wall_a()});
    const std::uint32_t v = vehicle_0;
    vehicle(v, 2.0f, 0.0f, 0.0f);
    rdram.put_floats(v + V::face_contact, {5.0f, 5.0f, 5.0f});
    rdram.put_floats(v + V::velocity, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(caller.call(vehicle_collide_faces, Args().w(v)), 0);
    EXPECT_EQ(vec(v + V::face_contact).x, 0.0f);
    EXPECT_EQ(vec(v + V::face_contact).y, 0.0f);
    EXPECT_EQ(vec(v + V::face_contact).z, 0.0f);
}

TEST_F(Contacts, FacingFacesStopAfterTheEleventhPassAndTheListKeepsItsTwentySlots) {
    face_course({wall_b(), wall_a(), wall_b(), wall_a()});
    const std::uint32_t v = vehicle_0;
    vehicle(v, 1.505f, 0.0f, 0.0f);
    rdram.put_floats(v + V::velocity, {30.0f, 0.0f, 0.0f});   // one unit a frame towards +x
    rdram.set_f(v + V::speed_before, 60.0f);
    rdram.w(0x8019EECC) = 0x5EB7AB1E;   // the word after the move vector
    const std::int32_t code = caller.call(vehicle_collide_faces, Args().w(v));
    EXPECT_EQ(rdram.w(hit_count), 44u) << "four contacts in each of 11 passes";
    for (std::uint32_t i = 0; i < 20; i++) EXPECT_EQ(rdram.w(hit_list + 4 * i), i % 4) << i;
    EXPECT_EQ(rdram.w(0x8019EECC), 0x5EB7AB1Eu);
    // The velocity is rebuilt from the move vector, which no slot overwrote: 3 times it.
    const Vec3 move = vec(move_at), velocity = vec(v + V::velocity);
    EXPECT_EQ(velocity.x, float(double(move.x * 30.0f) * 0.1));
    EXPECT_EQ(velocity.y, 0.0f);
    EXPECT_LT(std::fabs(move.x), 1.0f);
    // The summed normals cancel: the direction is zero, below the threshold, graded by +48.
    EXPECT_EQ(code, 3);
    EXPECT_EQ(rdram.b(v + V::dash_frames), 0);
}

TEST_F(Contacts, TheFaceCodeIsGradedBelowTheThresholdAndFiveFromIt) {
    // A floor (y = 0, facing up) met from above: the direction (0, 1, 0) against the display's
    // up row (threshold 0.5).
    face_course({{{0.0f, 1.0f, 0.0f, 0.0f}, {-1000, 0, -1000, -1000, 0, 2000, 2000, 0, -1000}}});
    const std::uint32_t v = vehicle_0;
    struct Case {
        float up_y, speed;
        std::int16_t status_54;
        std::int32_t code;
    };
    const Case cases[] = {
        {1.0f, 10.0f, 0, 5}, {0.5f, 10.0f, 0, 5},   // dot exactly the threshold gives 5
        {0.25f, 27.9f, 0, 1}, {0.25f, 28.0f, 0, 2}, {0.25f, 49.9f, 0, 2}, {0.25f, 50.0f, 0, 3},
        {0.25f, 139.9f, 0, 3}, {0.25f, 140.0f, 0, 4},
        {-0.25f, 10.0f, -1, 5}, {-0.75f, 10.0f, -1, 1},   // +54 negative: the threshold -0.5
    };
    for (const Case& c : cases) {
        vehicle(v, 0.0f, 2.0f, 0.0f);
        rdram.put_floats(v + V::display_axes + 12, {0.0f, c.up_y, 0.0f});
        rdram.put_floats(v + V::velocity, {0.0f, -30.0f, 0.0f});
        rdram.set_f(v + V::speed_before, c.speed);
        rdram.h(v + 54) = std::uint16_t(c.status_54);
        rdram.b(v + V::dash_frames) = 9;
        EXPECT_EQ(caller.call(vehicle_collide_faces, Args().w(v)), c.code) << c.up_y << " " << c.speed;
        EXPECT_EQ(rdram.b(v + V::dash_frames), c.code == 5 ? 9 : 0);
        EXPECT_EQ(vec(v + V::face_contact).y, 1.0f);
        // The end point is pushed out to 1.01 r above the floor: 1.5 + 0.015 - 2.0 in a frame.
        EXPECT_NEAR(rdram.f(v + V::velocity + 4) / 30.0f, -0.485f, 1e-4);
    }
    // Bit 21 of the word at +0 (0x20 of byte +1) turns the step off.
    rdram.b(v + V::flags2) = 0x20;
    rdram.put_floats(v + V::face_contact, {7.0f, 7.0f, 7.0f});
    EXPECT_EQ(caller.call(vehicle_collide_faces, Args().w(v)), 0);
    EXPECT_EQ(vec(v + V::face_contact).x, 7.0f);
}

// The steps reach the face test, its plane builders, the grade and the plane push through the
// lookup, so a replacement at one of those addresses is what the steps use.
TEST_F(Contacts, TheStepsCallTheirTestsThroughTheLookup) {
    constexpr std::uint32_t sweep_at = 0x8005F014, grade_at = 0x8005F790, edge_at = 0x8005F7FC, bisector_at = 0x8005F950,
                            difference_at = 0x8005FA18, push_at = 0x800605FC;
    table.record(sweep_at, face_sweep_test);
    table.record(edge_at, plane_through_edge);
    table.record(bisector_at, plane_bisector);
    table.record(difference_at, plane_difference);
    table.record(grade_at, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = 3; });
    // The floor met from above at a speed that grades 1: the replacement's 3 is the code.
    face_course({{{0.0f, 1.0f, 0.0f, 0.0f}, {-1000, 0, -1000, -1000, 0, 2000, 2000, 0, -1000}}});
    const std::uint32_t v = vehicle_0;
    vehicle(v, 0.0f, 2.0f, 0.0f);
    rdram.put_floats(v + V::display_axes + 12, {0.0f, 0.25f, 0.0f});
    rdram.put_floats(v + V::velocity, {0.0f, -30.0f, 0.0f});
    rdram.set_f(v + V::speed_before, 10.0f);
    EXPECT_EQ(caller.call(vehicle_collide_faces, Args().w(v)), 3);
    // Pass 1 touches the floor, pass 2 (from the pushed-out end) does not.
    ASSERT_EQ(table.count(sweep_at), 2u);
    const kravel_test::RecordedCall first = table.calls(sweep_at)[0];
    EXPECT_EQ(first.a[0], 0u);
    EXPECT_EQ(first.a[2], move_at);
    EXPECT_EQ(first.a[3], bits(15.0f)) << "the radius in tenths";
    EXPECT_EQ(table.count(grade_at), 1u);
    EXPECT_GT(table.calls(grade_at)[0].sequence, table.calls(sweep_at)[1].sequence) << "graded after the passes";
    // The touching sweep built 3 edge planes, 3 corner planes and 6 slanted planes.
    EXPECT_EQ(table.count(edge_at), 3u);
    EXPECT_EQ(table.count(bisector_at), 3u);
    EXPECT_EQ(table.count(difference_at), 6u);
    EXPECT_EQ(table.calls(edge_at)[0].a[0], 0x8019EF30u);
    EXPECT_EQ(table.calls(difference_at)[5].a[0], 0x8019EFE0u);

    // A plane push that never touches: the node plane and type 0's three side planes are asked,
    // none counts.
    table.forget_calls();
    table.record(push_at, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = 0; });
    vehicle(v, 0.0f, 1.0f, 0.0f);
    node_planes(0);
    plane(72, 0.0f, 1.0f, 0.0f, 0.0f);
    rdram.put_floats(v + V::velocity, {0.0f, -15.0f, 0.0f});
    EXPECT_EQ(caller.call(vehicle_collide_node_planes, Args().w(v)), 0);
    std::vector<std::uint32_t> planes;
    for (const kravel_test::RecordedCall& c : table.calls(push_at)) planes.push_back(c.a[0] - rdram.w(v + V::node));
    EXPECT_EQ(planes, (std::vector<std::uint32_t>{4, 72, 88, 56}));
    EXPECT_EQ(table.calls(push_at)[0].a[2], v + V::velocity);
}

TEST_F(Contacts, NodePlanesPushTheSphereBackAndSumTheSidePlanesTouched) {
    const std::uint32_t v = vehicle_0;
    // The sphere (radius 0.75) at y = 1 moving down 0.5 a frame.
    const auto setup = [&](std::uint8_t type) {
        vehicle(v, 0.0f, 1.0f, 0.0f);
        node_planes(type);
        rdram.put_floats(v + V::velocity, {0.0f, -15.0f, 0.0f});
    };
    // The node plane alone: no result, no direction, the velocity still corrected.
    setup(0);
    plane(4, 0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(caller.call(vehicle_collide_node_planes, Args().w(v)), 0);
    EXPECT_EQ(vec(v + V::plane_contact).y, 0.0f);
    EXPECT_FLOAT_EQ(rdram.f(v + V::velocity + 4), (0.76f - 1.0f) * 30.0f);

    // Each node type's side planes.
    struct Case {
        std::uint8_t type;
        std::uint32_t plane;
        std::int32_t touched;
    };
    std::vector<Case> cases;
    const std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::uint32_t>>> sets = {
        {{2, 3}, {72, 88, 104, 120}}, {{4, 5}, {88, 104, 120, 56}}, {{0, 1, 6, 7, 8, 200}, {72, 88, 56}}};
    for (const auto& [types, planes] : sets) {
        for (std::uint8_t t : types) {
            for (std::uint32_t p : {56u, 72u, 88u, 104u, 120u}) {
                cases.push_back({t, p, std::find(planes.begin(), planes.end(), p) != planes.end() ? 1 : 0});
            }
        }
    }
    for (const Case& c : cases) {
        setup(c.type);
        plane(c.plane, 0.0f, 1.0f, 0.0f, 0.0f);
        EXPECT_EQ(caller.call(vehicle_collide_node_planes, Args().w(v)), c.touched) << int(c.type) << " +" << c.plane;
        EXPECT_EQ(vec(v + V::plane_contact).y, c.touched ? 1.0f : 0.0f);
    }

    // (1, 0, 0) then (0, 1, 0): renormalised component by component.
    setup(0);
    plane(72, 1.0f, 0.0f, 0.0f, 0.5f);
    plane(88, 0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(caller.call(vehicle_collide_node_planes, Args().w(v)), 1);
    EXPECT_FLOAT_EQ(vec(v + V::plane_contact).x, float(1.0 / std::sqrt(2.0)));
    EXPECT_FLOAT_EQ(vec(v + V::plane_contact).y, float(1.0 / std::sqrt(1.5)));
    EXPECT_EQ(vec(v + V::plane_contact).z, 0.0f);

    // Opposite planes: the sum stays (0, 0, 0), and the velocity finite.
    setup(0);
    plane(72, 1.0f, 0.0f, 0.0f, 0.5f);
    plane(88, -1.0f, 0.0f, 0.0f, 0.5f);
    EXPECT_EQ(caller.call(vehicle_collide_node_planes, Args().w(v)), 1);
    for (float c : {vec(v + V::plane_contact).x, vec(v + V::plane_contact).y, vec(v + V::plane_contact).z}) {
        EXPECT_EQ(bits(c), 0u);
    }
    EXPECT_TRUE(std::isfinite(rdram.f(v + V::velocity)));
}

TEST_F(Contacts, SpherePlanePushAtTheEdgeAndFromRest) {
    const std::uint32_t plane_at = 0x80260000, sphere = 0x80260010, velocity = 0x80260020, out = 0x80260030;
    rdram.put_floats(plane_at, {0.0f, 1.0f, 0.0f, 0.0f});
    // Exactly touching: the end point's distance equals the radius.
    rdram.put_floats(sphere, {0.0f, 1.0f, 0.0f, 0.5f});
    rdram.put_floats(velocity, {0.0f, -15.0f, 0.0f});
    EXPECT_EQ(caller.call(sphere_plane_push, Args().w(plane_at).w(sphere).w(velocity).w(out)), 0);
    EXPECT_EQ(rdram.f(out), 0.5f);
    EXPECT_EQ(rdram.f(velocity + 4), -15.0f);
    // At rest over the plane: the velocity becomes the push per frame times 30.
    rdram.put_floats(sphere, {0.0f, 0.25f, 0.0f, 0.5f});
    rdram.put_floats(velocity, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(caller.call(sphere_plane_push, Args().w(plane_at).w(sphere).w(velocity).w(out)), 1);
    const float push = float(0.01 + double(0.5f - 0.25f));
    EXPECT_EQ(rdram.f(velocity + 4), ((0.25f + push) - 0.25f) * 30.0f);
    EXPECT_EQ(rdram.f(velocity), 0.0f);
    EXPECT_EQ(rdram.f(out), 0.25f + push);
}

TEST_F(Contacts, NearVehiclesSumTheirDirectionsAway) {
    const std::uint32_t a = vehicle_0, b = vehicle_0 + vehicle_size, c = vehicle_0 + 2 * vehicle_size;
    const auto direction = [&] { return vec(a + V::vehicle_contact); };
    const auto collide = [&] { return caller.call(vehicle_collide_vehicles, Args().w(a)); };
    vehicle(a, 10.0f, 0.0f, 10.0f);
    rdram.set_f(a + V::speed_before, 30.0f);
    vehicle(b, 10.0f, 0.0f, 10.0f);
    vehicle(c, 10.0f, 0.0f, 10.0f);
    // One vehicle in the race.
    rdram.b(vehicle_count) = 1;
    rdram.put_floats(a + V::vehicle_contact, {3.0f, 3.0f, 3.0f});
    EXPECT_EQ(collide(), 0);
    EXPECT_EQ(direction().x, 0.0f);
    EXPECT_EQ(direction().y, 0.0f);
    // Two on one spot push along +y.
    rdram.b(vehicle_count) = 2;
    EXPECT_EQ(collide(), 2);
    EXPECT_EQ(direction().x, 0.0f);
    EXPECT_EQ(direction().y, 1.0f);
    // Either side at 3: the directions cancel, the code stays.
    rdram.b(vehicle_count) = 3;
    rdram.put_floats(b + V::position, {7.0f, 0.0f, 10.0f});
    rdram.put_floats(c + V::position, {13.0f, 0.0f, 10.0f});
    EXPECT_EQ(collide(), 2);
    EXPECT_EQ(direction().x, 0.0f);
    EXPECT_EQ(direction().y, 0.0f);
    EXPECT_EQ(direction().z, 0.0f);
    // Exactly the contact distance is not near; just inside it is.
    rdram.put_floats(b + V::position, {10.0f - float(course::contact_distance), 0.0f, 10.0f});
    rdram.put_floats(c + V::position, {100.0f, 0.0f, 10.0f});
    EXPECT_EQ(collide(), 0);
    rdram.put_floats(b + V::position, {10.0f - float(course::contact_distance) + 0.001f, 0.0f, 10.0f});
    EXPECT_EQ(collide(), 2);
    EXPECT_FLOAT_EQ(direction().x, 1.0f);
    // Bit 29 of the word at +0: the other is skipped; on the vehicle itself nothing is touched.
    rdram.b(b + V::flags) = 0x20;
    EXPECT_EQ(collide(), 0);
    rdram.b(b + V::flags) = 0;
    rdram.put_floats(a + V::vehicle_contact, {3.0f, 3.0f, 3.0f});
    rdram.b(a + V::flags) = 0x20;
    EXPECT_EQ(collide(), 0);
    EXPECT_EQ(direction().x, 3.0f);
}

} // namespace contacts
} // namespace vehicle_test
