// Orientation steps (attitude angles, ground frame, the frame's turn and the body's placement),
// the parts' placement and animation, and the bearing of a sound position, on the fixture
// course's game data; floats against the MIPS reference.
#include <cmath>

#include "vehicle_fixture.h"

namespace vehicle_test {
namespace {

using namespace kravel::vehicle;

// Each test begins with vehicle 0 started and set on node 1, then overwrites just the fields that
// its step reads.
class Orientation : public VehicleTest {
protected:
    Orientation() {
        start(vehicle_0);
        on_node(vehicle_0, 1);
    }
    // Nine floats, three rows of three: side, up, forward. They are written as given and not
    // normalised, so a test can pass a slightly skewed body.
    void set_axes(const std::vector<float>& rows) { rdram.put_floats(vehicle_0 + V::body_axes, rows); }
};

TEST_F(Orientation, AttitudeAnglesTakeTheirReferenceUpVectorByState) {
    // A tilted body; three different candidates for the reference up vector.
    set_axes({0.96f, 0.28f, 0.0f, -0.28f, 0.96f, 0.0f, 0.0f, 0.1f, 0.995f});
    // This vector and the one below differ from each other and from (0, 1, 0), so the angles show
    // which one was used.
    rdram.put_floats(vehicle_0 + V::up_smoothed, {0.1f, 0.9f, 0.2f});
    rdram.put_floats(vehicle_0 + V::course_third, {-0.3f, 0.8f, 0.1f});
    struct Case {
        const char* what;
        std::uint32_t status;
    };
    std::vector<Words> results;
    // The first case sets the type-7 bit together with the grounded bit; since its result must
    // differ from the second case's, being grounded has to take precedence over the node type.
    for (const Case c : {Case{"grounded", status::grounded | status::node_type_7}, Case{"on a type-7 node", status::node_type_7},
                         Case{"airborne", 0}}) {
        SCOPED_TRACE(c.what);
        rdram.w(vehicle_0 + V::status) = c.status;
        // The reference result is taken before the call, because the call writes the same record.
        const Words expected = reference_step(ref::attitude, vehicle_0);
        caller.call(vehicle_attitude_angles, Args().w(vehicle_0));
        expect_record(vehicle_0, expected);
        results.push_back(words(vehicle_0 + V::attitude_side, 3));
    }
    // Agreement with the reference alone would not show that the inputs tell the three vectors
    // apart; the pairwise differences do.
    EXPECT_NE(results[0], results[1]);
    EXPECT_NE(results[1], results[2]);
    EXPECT_NE(results[0], results[2]);
}

TEST_F(Orientation, AForwardAxisAlongTheUpVectorGivesNoBankOrHeading) {
    // The forward row equals the airborne up vector (0, 1, 0), so their cross product is zero and
    // gives no direction to measure bank or heading from. The up row is turned to (0, 0, -1) to
    // keep the axes perpendicular.
    set_axes({1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f});
    rdram.w(vehicle_0 + V::status) = 0;   // airborne: (0, 1, 0)
    // Sevens over the three result words make sure that the zeros below were written by the call
    // and were not there before.
    rdram.put_floats(vehicle_0 + V::attitude_side, {7.0f, 7.0f, 7.0f});
    caller.call(vehicle_attitude_angles, Args().w(vehicle_0));
    EXPECT_EQ(rdram.w(vehicle_0 + V::attitude_forward), 0u);
    EXPECT_EQ(rdram.w(vehicle_0 + V::heading), 0u);
    // asin(1) is the f32 pi/2 (1.5707963705) through the folded infinity; with the fixture's
    // Q1 = pi/2, Q2 = pi/2 + 0.01, Q3 = 57.3: -(57.3 x ((-4.371139e-8) - 1.5807963268)) =
    // 90.5796356 in f32 (0x42B528C6).
    EXPECT_EQ(rdram.w(vehicle_0 + V::attitude_side), 0x42B528C6u);
}

TEST_F(Orientation, GroundFrameFollowsTheSmoothedUpVectorAndStaysWhenParallel) {
    set_axes({1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.2f, 0.98f});
    // A unit vector (0.96² + 0.28² = 1) that is not parallel to the forward axis (0, 0.2, 0.98),
    // so a frame can be built from the two.
    rdram.put_floats(vehicle_0 + V::up_smoothed, {0.0f, 0.96f, 0.28f});
    const Words expected = reference_step(ref::ground_frame, vehicle_0);
    caller.call(vehicle_ground_frame, Args().w(vehicle_0));
    expect_record(vehicle_0, expected);
    // The dot product with the up vector is zero when the two are perpendicular, which is a check
    // of the geometry that doesn't depend on the reference.
    const std::vector<float> f = rdram.floats(vehicle_0 + V::ground_forward, 3);
    EXPECT_NEAR((f[0] * 0.0f + f[1] * 0.96f) + f[2] * 0.28f, 0.0f, 1e-6f) << "in the plane of the up vector";
    // Parallel: the previous frame stays.
    rdram.put_floats(vehicle_0 + V::up_smoothed, {0.0f, 0.2f, 0.98f});
    // The up vector now equals the forward row, so the cross product vanishes. The snapshot holds
    // the frame that the first call built, and the second call must leave these six words alone.
    const Words before = words(vehicle_0 + V::ground_side, 6);
    caller.call(vehicle_ground_frame, Args().w(vehicle_0));
    EXPECT_EQ(words(vehicle_0 + V::ground_side, 6), before);
}

TEST_F(Orientation, BodyTransformTurnsBothMatricesAndPlacesTheBody) {
    rdram.put_floats(vehicle_0 + V::position, {1.1f, 2.2f, 3.3f});
    // Zero angles: both matrices keep their orientation; the display matrix is the body's.
    const Words body = words(vehicle_0 + V::body_matrix, 16);
    caller.call(vehicle_body_transform, Args().w(vehicle_0));
    EXPECT_EQ(words(vehicle_0 + V::body_matrix, 16), body);
    EXPECT_EQ(words(vehicle_0 + V::display_matrix, 16), body);
    const std::uint32_t o = vehicle_0 + V::draw_object(0);
    // The draw object's position is the body's position times 5, here about 5.5, 11 and 16.5.
    const std::vector<float> scene = {float(double(1.1f) * 5.0), float(double(2.2f) * 5.0), float(double(3.3f) * 5.0)};
    EXPECT_EQ(rdram.floats(o + 56, 3), scene);
    // The object's 4x4 matrix starts at +92, so +48 within it is the fourth row: the translation,
    // closed by 1.
    EXPECT_EQ(rdram.floats(o + 92 + 48, 4), (std::vector<float>{scene[0], scene[1], scene[2], 1.0f}));
    // Row r of the object's matrix is row r of the display matrix times the scale component at +80
    // + 4r, with 0 in the fourth column. The first element of each row stands for the row.
    for (std::uint32_t r = 0; r < 3; r++) {
        EXPECT_EQ(rdram.f(o + 92 + 16 * r + 12), 0.0f);
        EXPECT_EQ(rdram.f(o + 92 + 16 * r), rdram.f(vehicle_0 + V::display_matrix + 16 * r) * rdram.f(o + 80 + 4 * r));
    }
    EXPECT_EQ(rdram.h(o + 4) & 0x0002, 0x0002);
    // Turned: against the reference.
    rdram.put_floats(vehicle_0 + V::bank, {10.0f, -5.0f, 2.0f});
    rdram.put_floats(vehicle_0 + V::turn_side, {3.0f, 30.0f, -7.5f});
    // This step continues from the matrices that the zero-angle call left, with all six angles now
    // non-zero.
    const Words expected = reference_step(ref::body_transform, vehicle_0);
    caller.call(vehicle_body_transform, Args().w(vehicle_0));
    expect_record(vehicle_0, expected);
}

TEST_F(Orientation, BodyVelocityAlongTheAxes) {
    set_axes({0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f});
    rdram.put_floats(vehicle_0 + V::velocity, {3.0f, -2.0f, 4.0f});
    caller.call(vehicle_body_velocity, Args().w(vehicle_0));
    // Each of the first three values is the dot product of the velocity with an axis row: side 4,
    // up -2, forward -(3) = -3. The fourth is the speed without the -2 part, sqrt(3² + 4²) = 5;
    // the full length would be sqrt(29), about 5.39.
    EXPECT_EQ(rdram.floats(vehicle_0 + V::body_velocity, 4), (std::vector<float>{4.0f, -2.0f, -3.0f, 5.0f}));
}

class Parts : public VehicleTest {
protected:
    std::uint32_t object(std::uint32_t k) const { return vehicle_0 + V::draw_object(k); }
    // The angle at +76 is the last of the six floats from +56 that the configure step fills.
    float rot_z(std::uint32_t k) const { return rdram.f(object(k) + 76); }
};

TEST_F(Parts, ConfigurePlacesTheObjectsOfTheTypeOnce) {
    struct Case {
        std::uint32_t type, variant;
        std::uint8_t flags, game_type;
        bool alternative;
    };
    // The two type 1 cases reach the alternative tables by separate ways, bit 0 of the flags or
    // game type 5, so either is enough by itself.
    for (const Case c : {Case{3, 2, 0x00, 0, false}, Case{1, 4, 0x01, 0, true}, Case{1, 4, 0x00, 5, true}, Case{9, 0, 0, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " flags " << int(c.flags) << " game type " << int(c.game_type));
        start(vehicle_0, c.type, 0, c.variant);
        rdram.b(vehicle_0 + V::flags) = std::uint8_t(0x80 | c.flags);
        rdram.b(kravel::vehicle::game_type) = c.game_type;
        // All eight records of 184 bytes are kept, so that a type without parts can be checked for
        // no change at all.
        const std::vector<std::uint8_t> before = rdram.bytes(vehicle_0 + V::draw_objects, 8 * 184);
        caller.call(vehicle_parts_configure, Args().w(vehicle_0));
        // The pending bit goes even when the type has no objects to place; the check stands before
        // the count is looked at.
        EXPECT_EQ(rdram.b(vehicle_0 + V::flags2) & 0x80, 0);
        // Each type has a byte pair: the index of its first placement entry and the number of
        // entries.
        const std::uint32_t first = rdram.b(0x80098618 + 2 * c.type), n = rdram.b(0x80098619 + 2 * c.type);
        if (n == 0) {
            EXPECT_EQ(rdram.bytes(vehicle_0 + V::draw_objects, 8 * 184), before);
            continue;
        }
        const float base = c.alternative ? -100.0f : 100.0f;
        for (std::uint32_t k = 0; k < n; k++) {
            // Entry e holds base + 10e up to base + 10e + 5, so a wrong table, entry or component
            // each shows in the value. Entry 12 of the normal table, for example, is 220 to 225.
            const float r = float(10 * (first + k));
            EXPECT_EQ(rdram.floats(object(k) + 56, 6), (std::vector<float>{base + r, base + r + 1, base + r + 2, base + r + 3,
                                                                            base + r + 4, base + r + 5}))
                << k;
            EXPECT_EQ(rdram.w(object(k) + 172), (c.alternative ? 0xB0000000u : 0xA0000000u) + first + k);
        }
        // The fourth word is picked by type and variant, six variants to a type: type 3, variant 2
        // gives 6 x 3 + 2 = 20, so 0x07000014; type 1, variant 4 in the alternative table gives
        // 0x0800000A.
        EXPECT_EQ(words(object(0) + 12, 5), (Words{0, 3, 0, (c.alternative ? 0x08000000u : 0x07000000u) + 6 * c.type + c.variant, 1}));
        EXPECT_EQ(rdram.h(object(0) + 32), 0u);
        EXPECT_EQ(words(object(n) + 56, 6), Words(6, 0)) << "the objects after the type's stay";
        // Run again without the flag: nothing moves.
        rdram.put_floats(object(0) + 56, {9.0f});
        // The pending bit was cleared by the first run, so the 9.0 just planted must survive.
        caller.call(vehicle_parts_configure, Args().w(vehicle_0));
        EXPECT_EQ(rdram.f(object(0) + 56), 9.0f);
    }
}

TEST_F(Parts, AnimationTurnsThePartsByTheTypesRules) {
    // t = -(+100) / 20: +100 = -20 gives t = 1, +20 gives t = -1 (+92 equal, so it stays).
    struct Case {
        std::uint32_t type;
        float t;
        std::vector<float> rot;   // objects 1 to 4 afterwards (7.0 = untouched)
    };
    // The sign of t picks the part for most types: object 1 for positive, object 2 for negative.
    // Type 0 turns object 1 both ways, and type 3 turns a pair, 1 and 2 or 3 and 4. Type 1 adds an
    // offset, 30 x 1 + 115 = 145 or 30 + 125 = 155, yet at t = 0 not even the offset is written.
    const Case cases[] = {
        {0, 1.0f, {-45.0f, 7, 7, 7}},
        {0, -1.0f, {45.0f, 7, 7, 7}},
        {1, 1.0f, {30.0f + 115.0f, 7, 7, 7}},
        {1, -1.0f, {7, -30.0f * -1.0f + 125.0f, 7, 7}},
        {2, 1.0f, {20.0f, 7, 7, 7}},
        {2, -1.0f, {7, 20.0f, 7, 7}},
        {3, 1.0f, {35.0f, 25.0f, 7, 7}},
        {3, -1.0f, {7, 7, 35.0f, -25.0f}},
        {4, 1.0f, {15.0f, 7, 7, 7}},
        {4, -1.0f, {7, -15.0f, 7, 7}},
        {6, 1.0f, {40.0f, 7, 7, 7}},
        {9, -1.0f, {7, -40.0f, 7, 7}},
        {5, 0.0f, {7, 7, 7, 7}},
        {1, 0.0f, {7, 7, 7, 7}},
        {10, 1.0f, {7, 7, 7, 7}},
    };
    // The calls are recorded to see which objects are handed to this function.
    table.record(0x80020B68, func_80020B68);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " t " << c.t);
        rdram.b(vehicle_0 + V::type) = std::uint8_t(c.type);
        rdram.b(vehicle_0 + V::flags) = 0x80;
        rdram.set_f(vehicle_0 + V::steering, -20.0f * c.t);
        rdram.set_f(vehicle_0 + V::steering_smoothed, -20.0f * c.t);
        for (std::uint32_t k = 1; k <= 4; k++) rdram.set_f(object(k) + 76, 7.0f);
        // Without this the list would still hold the calls of the earlier cases.
        table.forget_calls();
        caller.call(vehicle_parts_animate, Args().w(vehicle_0));
        for (std::uint32_t k = 1; k <= 4; k++) EXPECT_EQ(rot_z(k), c.rot[k - 1]) << "object " << k;
        std::vector<std::uint32_t> rebuilt;
        for (const kravel_test::RecordedCall& call : table.calls(0x80020B68)) rebuilt.push_back(call.a[0]);
        // Objects 1 and 2 are passed on for every type but 3, even where no angle was changed, as
        // with types 5 and 10; type 3 passes all four.
        std::vector<std::uint32_t> expected = {object(1), object(2)};
        if (c.type == 3) expected = {object(1), object(2), object(3), object(4)};
        EXPECT_EQ(rebuilt, expected);
    }
}

// A fifth of the remaining difference a frame, until the fifth is below 2^-16: from 0 towards
// 1.0 the remaining difference is about 0.8^n after n moves, and 0.8^43 / 5 (1.36e-5) is the
// first fifth below 2^-16 (1.53e-5), so the value moves 43 times: 0.2, 0.36, 0.488, ... and
// stays at 0.99993193 (0x3F7FFB8A).
TEST_F(Parts, SmoothedSteeringMovesByFifthsUntilTheStepIsTooSmall) {
    // Type 10 turns no part, which leaves the smoothing as the thing under test.
    rdram.b(vehicle_0 + V::type) = 10;
    rdram.set_f(vehicle_0 + V::steering, 1.0f);
    rdram.set_f(vehicle_0 + V::steering_smoothed, 0.0f);
    std::vector<std::uint32_t> values;
    for (int i = 0; i < 200; i++) {
        caller.call(vehicle_parts_animate, Args().w(vehicle_0));
        const std::uint32_t now = rdram.w(vehicle_0 + V::steering_smoothed);
        // Repeats are dropped and the starting 0 is never stored, so the size of the list is the
        // number of moves. The loop's 200 calls run well past the last one.
        if (values.empty() || now != values.back()) values.push_back(now);
    }
    // An ASSERT, since the lines below index the list and would read past its end if it were
    // short.
    ASSERT_EQ(values.size(), 43u);
    EXPECT_EQ(values[0], 0x3E4CCCCDu);   // 0.2
    EXPECT_EQ(values[1], 0x3EB851ECu);   // 0.36
    EXPECT_EQ(values[2], 0x3EF9DB23u);   // 0.488
    EXPECT_EQ(values.back(), 0x3F7FFB8Au);
}

// The axes are the identity, so dx, dy and dz are the offsets along the side, up and forward axes.
class Bearing : public VehicleTest {
protected:
    static constexpr std::uint32_t source = 0x80270000, out = 0x80270100;   // inside the reference's window
    Bearing() {
        rdram.put_floats(vehicle_0 + V::position, {1.0f, 2.0f, 3.0f});
        rdram.put_floats(vehicle_0 + V::body_axes, {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f});
    }
    // Sound positions are in units ten times finer than the vehicle's: the vehicle at (1, 2, 3) is
    // heard from (10, 20, 30), and the offset is added to that. The three outputs, in order, are
    // the angle, the bearing and the distance; they start at -7 so that an output left unwritten
    // shows.
    std::vector<float> hear(float dx, float dy, float dz) {
        rdram.put_floats(source, {10.0f + dx, 20.0f + dy, 30.0f + dz});
        rdram.put_floats(out, {-7.0f, -7.0f, -7.0f});
        caller.call(func_8005C4C0, Args().w(vehicle_0).w(source).w(out).w(out + 4).w(out + 8));
        return rdram.floats(out, 3);
    }
};

// Degrees from the game data's factors; the arc tangents' continued fraction within 0.05.
TEST_F(Bearing, SignsDistanceAndFolding) {
    struct Case {
        const char* what;
        float dx, dy, dz;
        float angle, bearing;   // from the up axis, about it from the forward axis
    };
    // In the last case the offset is 40 down and 30 ahead at distance 50, so the angle from the up
    // axis is acos(-0.8) = 143.13 degrees.
    const Case cases[] = {
        {"ahead", 0.0f, 0.0f, 50.0f, 90.0f, 0.0f},
        {"along the side axis", 50.0f, 0.0f, 0.0f, 90.0f, 90.0f},
        {"the other way", -50.0f, 0.0f, 0.0f, 90.0f, -90.0f},
        {"straight above", 0.0f, 50.0f, 0.0f, 0.0f, 0.0f},
        {"behind on the other side: 225 folds to -135", -30.0f, 0.0f, -30.0f, 90.0f, -135.0f},
        {"below and ahead", 0.0f, -40.0f, 30.0f, 143.1301f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> got = hear(c.dx, c.dy, c.dz);
        // The distance is compared exactly, while the angles get a tolerance because their arc
        // functions are approximations.
        EXPECT_EQ(got[2], std::sqrt((c.dy * c.dy + c.dx * c.dx) + c.dz * c.dz));
        EXPECT_NEAR(got[0], c.angle, 0.05f);
        EXPECT_NEAR(got[1], c.bearing, 0.05f);
        std::vector<Words> requests = sync(vehicle_0);
        poke_range(requests, source, source + 12);
        // The reference writes its results at out + 0x40, clear of the three floats at out.
        requests.push_back({ref::step, ref::bearing, vehicle_0, source, out + 0x40});
        requests.push_back({ref::peek, out + 0x40, 3});
        // The peek has to stay the last request, because its answer is taken as the last one. Here
        // the angles must agree to the bit, without the tolerance used above.
        EXPECT_EQ(reference.run(requests).back(), (Words{bits(got[0]), bits(got[1]), bits(got[2])}));
    }
}

// The angle from the up axis rounds its difference to f32 before the product: with an offset
// of 1 + 2^-24 (a tie that f32 rounds to 1.0), a factor of 1.5 and a position across the up axis
// (s = 0, so the arc sine is 0), it is 1.5 exactly; the product of the unrounded difference,
// 1.5 + 1.5 x 2^-24, would round up to 1.5 + 2^-23.
TEST_F(Bearing, TheAngleRoundsItsDifferenceBeforeTheProduct) {
    rdram.set_d(0x80097CD0, 1.0 + 0x1p-24);
    rdram.set_d(0x80097CD8, 1.5);
    // An offset purely along the side axis has no up component, which gives the s = 0 that the
    // numbers above rely on.
    const std::vector<float> got = hear(50.0f, 0.0f, 0.0f);
    EXPECT_EQ(bits(got[0]), 0x3FC00000u);
    EXPECT_EQ(bits(got[2]), bits(50.0f));
    std::vector<Words> requests = sync(vehicle_0);
    poke_range(requests, source, source + 12);
    requests.push_back({ref::step, ref::bearing, vehicle_0, source, out + 0x40});
    // One word is enough: the angle is the first output and the one that the two changed constants
    // affect.
    requests.push_back({ref::peek, out + 0x40, 1});
    EXPECT_EQ(reference.run(requests).back(), Words{0x3FC00000u});
}

TEST_F(Bearing, TheVehiclesOwnPositionAndNullOutputs) {
    // With no offset there is no direction to divide by; all three outputs must come back as 0,
    // written over the -7 marks.
    EXPECT_EQ(hear(0.0f, 0.0f, 0.0f), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    // Only the distance asked for: nothing else is written (a store through 0 would fault).
    rdram.put_floats(source, {10.0f, 20.0f, 70.0f});
    rdram.put_floats(out, {-7.0f, -7.0f, -7.0f});
    // The source is 70 - 30 = 40 ahead, so the distance is 40 while both angle slots keep -7.
    caller.call(func_8005C4C0, Args().w(vehicle_0).w(source).w(0).w(0).w(out + 8));
    EXPECT_EQ(rdram.floats(out, 3), (std::vector<float>{-7.0f, -7.0f, 40.0f}));
    caller.call(func_8005C4C0, Args().w(vehicle_0).w(source).w(0).w(0).w(0));
    rdram.put_floats(source, {10.0f, 20.0f, 30.0f});
    // Null outputs must also be respected when the source coincides with the vehicle, the case
    // that stored zeros above. The 40 from the earlier call therefore stays.
    caller.call(func_8005C4C0, Args().w(vehicle_0).w(source).w(0).w(0).w(0));
    EXPECT_EQ(rdram.floats(out, 3), (std::vector<float>{-7.0f, -7.0f, 40.0f}));
}

} // namespace
} // namespace vehicle_test
