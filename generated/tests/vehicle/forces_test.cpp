// The drag factors, the force step with its attitude springs and integration, on a vehicle
// started on the fixture course; every record against the MIPS reference.
#include <cmath>

#include "scene/scene.h"
#include "vehicle_fixture.h"

namespace vehicle_test {
namespace {

using namespace kravel::vehicle;

// The code goes into its status field by a shift alone, with no mask, so a code wider than its
// field would spill into the bits above. The result is meant to be ORed with other flags.
constexpr std::uint32_t code_a(std::uint32_t c) { return c << status::face_contact_shift; }
constexpr std::uint32_t code_b(std::uint32_t c) { return c << status::vehicle_contact_shift; }

// Shared set-up for the drag, force and attitude tests: two started vehicles, a way to put a
// record into a known neutral state, and a comparison of one step against the reference. Tests
// that need several steps in one reference run, or inputs outside the record, build their request
// lists by hand instead.
class Forces : public VehicleTest {
protected:
    Forces() {
        start(vehicle_0, 0, 1);
        start(vehicle_2, 0, 5);
        // Registering the arc tangent through the table lets a test count its calls, which the yaw
        // alignment test uses to tell which branch ran.
        table.record(0x80023C90, atanf_approx);
    }
    // A level body heading along +x on node 0, at rest.
    void level(std::uint32_t v) {
        // Nine floats, three axes in a row: side (0, 0, -1), up (0, 1, 0) and forward (1, 0, 0).
        rdram.put_floats(v + V::body_axes, {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f});
        for (std::uint32_t at = V::body_velocity; at < V::body_velocity + 12; at += 4) rdram.set_f(v + at, 0.0f);
        // Six floats: the angular velocity follows the linear velocity directly, so this one loop
        // clears both.
        for (std::uint32_t at = V::velocity; at < V::velocity + 24; at += 4) rdram.set_f(v + at, 0.0f);
        // This clears the whole status word, so a test has to set its flags after calling level,
        // not before.
        rdram.w(v + V::status) = 0;
    }
    // Runs a step on the reference and on the host; the record must match word for word.
    void both(std::uint32_t step, kravel_func f, std::uint32_t v) {
        // The reference goes first because the host call changes the record in place. After both
        // returns, the record holds the host's results, and those are what the tests' later
        // expectations read.
        const Words expected = reference_step(step, v);
        caller.call(f, Args().w(v));
        expect_record(v, expected);
    }
};

// Factors A and B ---------------------------------------------------------------------------

TEST_F(Forces, AFullGaugeTakesBothFactorsAThirtiethOfTheWayToTheFloor) {
    const std::uint32_t v = vehicle_0;
    // The type-7 node, the handling level and the push counter would each pick another value on
    // their own; setting them together shows that the full gauge is decided first.
    rdram.w(v + V::status) = status::gauge_full | status::node_type_7;
    rdram.b(v + V::handling) = 3;
    rdram.b(v + V::push_counter) = 25;
    rdram.set_f(v + V::body_velocity + 8, 40.0f);
    rdram.set_f(v + V::factor_a, 0.8f);
    rdram.set_f(v + V::factor_b, 3.2f);
    rdram.b(v + V::dash_frames) = 4;
    both(ref::factors, vehicle_update_factors, v);
    // 0.8 moves by -0.6 / 30 to 0.78, and factor B below moves from 3.2 by -3.0 / 30 to 3.1.
    EXPECT_EQ(rdram.f(v + V::factor_a), 0.8f + (0.2f - 0.8f) / 30.0f);
    EXPECT_EQ(rdram.f(v + V::factor_b), 3.2f + (0.2f - 3.2f) / 30.0f);
    // A push counter of 25 at this forward speed would otherwise clear the dash frames, so the 4
    // left here shows that the push branch was not entered.
    EXPECT_EQ(rdram.b(v + V::dash_frames), 4);
}

TEST_F(Forces, FactorATakesItsFixedValuesByPrecedence) {
    const std::uint32_t v = vehicle_0;
    struct Case {
        const char* what;
        std::uint8_t handling;
        // expected is the address of a constant in game memory, not its value. The check compares
        // the words at both places, so the match is exact to the bit.
        std::uint32_t status, expected;
    };
    const Case cases[] = {
        {"handling over everything else", 1, code_a(3) | status::node_type_7, 0x80097B50},
        {"face contact code", 0, code_a(3) | status::node_type_7, 0x80097B54},
        {"code 5 counts as none", 0, code_a(5) | status::node_type_7, 0x80097B58},
        {"type-7 node", 0, status::node_type_7, 0x80097B58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rdram.b(v + V::handling) = c.handling;
        rdram.w(v + V::status) = c.status;
        rdram.set_f(v + V::factor_a, 0.3f);
        caller.call(vehicle_update_factors, Args().w(v));
        EXPECT_EQ(rdram.w(v + V::factor_a), rdram.w(c.expected));
    }
}

TEST_F(Forces, FactorAApproachesItsTargetGeometricallyAndLandsOnIt) {
    const std::uint32_t v = vehicle_0;
    rdram.b(v + V::handling) = 0;
    for (const bool grounded : {false, true}) {
        SCOPED_TRACE(grounded);
        // The product is formed in double and rounded to float once, giving about 0.6 in the air
        // and 0.9 on the ground. Doing it in float could miss the exact equality that ends the
        // loop below.
        const float target = float(double(0.6f) * (grounded ? 1.5 : 1.0));
        const double growth = rdram.d(0x80097B68), decay = rdram.d(0x80097B70);
        // One start lies below both targets and one above both, so growth and decay are each tried
        // in the air and on the ground.
        for (const float from : {0.123f, 1.77f}) {
            rdram.set_f(v + V::factor_a, from);
            rdram.w(v + V::status) = grounded ? status::grounded : 0;
            // Only the first step of each run is compared with the reference; the following ones
            // are checked against the formula written out below.
            both(ref::factors, vehicle_update_factors, v);
            int frames = 1;
            float previous = from;
            // The cap of 100 frames turns a factor that never lands on its target into a failed
            // expectation instead of an endless loop.
            while (rdram.f(v + V::factor_a) != target && frames < 100) {
                const float x = rdram.f(v + V::factor_a);
                // Each step is a fixed fraction of the current value, not of the distance left, so
                // the factor would run past the target if the last step were not cut to it.
                EXPECT_EQ(x, from < target ? float(double(previous) * growth + double(previous))
                                           : float(double(previous) - decay * double(previous)));
                // Until it lands, the factor stays strictly on the side it started from, so an
                // overshoot that later came back would also fail.
                EXPECT_TRUE(from < target ? x < target : x > target);
                previous = x;
                caller.call(vehicle_update_factors, Args().w(v));
                frames++;
            }
            EXPECT_EQ(rdram.f(v + V::factor_a), target);
            EXPECT_GT(frames, 3);
            // One more call from the target itself must leave it there, without swinging between
            // growth and decay.
            caller.call(vehicle_update_factors, Args().w(v));
            EXPECT_EQ(rdram.f(v + V::factor_a), target);
        }
    }
}

TEST_F(Forces, FactorAGrowthAndDecayStepsMatchTheReference) {
    const std::uint32_t v = vehicle_0;
    rdram.b(v + V::handling) = 0;
    rdram.w(v + V::status) = status::grounded;
    // The record is sent once. Each round then pokes only factor A, since that is the one input
    // that changes, and all 200 steps go to the reference in a single run.
    std::vector<Words> requests = sync(v);
    Words host;
    for (int i = 0; i < 200; i++) {
        // The starts run from 0.05 to about 1.861 and cross the grounded target of 0.9 between i =
        // 93 (0.8963) and i = 94 (0.9054), so both directions and the landing on the target are
        // covered.
        const float from = 0.05f + 0.0091f * float(i);
        rdram.set_f(v + V::factor_a, from);
        poke(requests, v + V::factor_a, {kravel_test::bits(from)});
        requests.push_back({ref::step, ref::factors, v});
        peek(requests, v + V::factor_a, 1);
        caller.call(vehicle_update_factors, Args().w(v));
        host.push_back(rdram.w(v + V::factor_a));
    }
    Words expected;
    for (const Words& a : reference.run(requests)) {
        // The one-word answers are the peeks of factor A, in the order they were requested. A
        // further one-word peek added to the loop would shift this list against the host's.
        if (a.size() == 1) expected.push_back(a[0]);
    }
    EXPECT_EQ(host, expected);
}

TEST_F(Forces, FactorBFollowsThePushTimerAboveTheThresholdSpeed) {
    const std::uint32_t v = vehicle_0;
    const double base = course::params_base, scaled = double(rdram.f(v + V::scaled_param));
    struct Case {
        std::uint8_t timer;
        float forward;
        float expected;
        bool clears_dash;
    };
    // The timer has three ranges once it is running: 1 to 19 gives base + 0.01 x timer, 20 to 29
    // gives scaled + 0.02 x (timer - 30), and 30 or more gives a flat 0.05. So 19 yields base +
    // 0.19, 20 yields scaled - 0.2 and 29 yields scaled - 0.02. The rows sit on both sides of each
    // boundary.
    const Case cases[] = {
        {0, 40.0f, float(base), false},
        {7, 2.0f, float(base), false},   // not above B1 = 2.0
        {1, 2.5f, float(0.01 * 1 + base), true},
        {19, 40.0f, float(0.01 * 19 + base), true},
        {20, 40.0f, float(0.02 * -10 + scaled), true},
        {29, 40.0f, float(0.02 * -1 + scaled), true},
        {30, 40.0f, 0.05f, true},
        {60, 40.0f, 0.05f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.timer));
        rdram.w(v + V::status) = 0;
        rdram.b(v + V::push_counter) = c.timer;
        rdram.set_f(v + V::body_velocity + 8, c.forward);
        rdram.b(v + V::dash_frames) = 6;
        // 9.0 is none of the expected results, so a step that left factor B unwritten would be
        // noticed.
        rdram.set_f(v + V::factor_b, 9.0f);
        both(ref::factors, vehicle_update_factors, v);
        EXPECT_EQ(rdram.f(v + V::factor_b), c.expected);
        EXPECT_EQ(rdram.b(v + V::dash_frames), c.clears_dash ? 0 : 6);
    }
}

// The force step ----------------------------------------------------------------------------

TEST_F(Forces, ForceStepMatchesTheReferenceOverATableOfRecordStates) {
    // Each case mixes the state's dimensions by different strides, so that every value of each
    // dimension meets many values of the others.
    const std::uint32_t ground_states[4] = {0, status::grounded, status::fast, status::grounded | status::fast};
    const std::uint32_t nodes[3] = {0, status::node_type_7, status::node_type_8};
    const float normals_y[4] = {0.9f, 0.5f, 0.7f, 1.0f};   // windows 1 and 2, between, above
    const std::uint32_t contacts[6] = {0, code_a(3), code_a(5), code_b(2), status::plane_contact,
                                       code_a(1) | status::plane_contact | status::gauge_full};
    const float guides[4][3] = {{0.0f, 0.3f, 0.95f}, {0.9f, 0.1f, -0.4f}, {0.0f, 0.6f, 0.8f}, {0.6f, 0.2f, 0.1f}};
    std::vector<std::uint32_t> seen_types;
    for (std::uint32_t i = 0; i < 96; i++) {
        SCOPED_TRACE(i);
        const std::uint32_t v = i % 2 ? vehicle_2 : vehicle_0;
        const float t = float(i);
        // The axes turn about the vertical by i radians. The 0.1 in the forward axis gives it a
        // vertical part, so terms that would vanish on a level body take part.
        rdram.put_floats(v + V::body_axes, {float(std::cos(t)), 0.0f, float(std::sin(t)), 0.0f, 1.0f, 0.0f,
                                            float(-std::sin(t)), 0.1f, float(std::cos(t))});
        std::uint32_t s = ground_states[i % 4] | nodes[(i / 4) % 3] | contacts[i % 6];
        if (i % 7 == 3) s |= status::section;
        rdram.w(v + V::status) = s;
        rdram.put_floats(v + V::ground_plane, {0.1f, normals_y[(i / 3) % 4], -0.2f});
        rdram.b(game_type) = std::uint8_t(i % 12);
        rdram.b(0x8013FFAA) = std::uint8_t((i / 12) % 2);
        rdram.b(v + V::setup_number) = std::uint8_t(i % 5);
        // For even i this is the same byte as the line above and replaces it: at i = 8 the 3
        // written first becomes 1. For odd i the two vehicles hold separate values.
        rdram.b(vehicle_0 + V::setup_number) = std::uint8_t((i / 5) % 4);
        rdram.b(v + V::boost) = std::uint8_t(i % 3 == 0);
        rdram.b(v + V::throttle) = std::uint8_t(i % 4 != 1);
        rdram.b(v + V::push_counter) = std::uint8_t(i % 5 == 2 ? 7 : 0);
        rdram.b(v + V::handling) = std::uint8_t(i % 8 < 4 ? 0 : 10);
        rdram.b(v + V::dash_frames) = std::uint8_t(i % 9 == 4 ? 2 : 0);
        // The cases with a running dash start at a load of 70, from which the dash test below sees
        // a dash end in one step; the others start at 0, 4 or 8.
        rdram.set_f(v + V::dash_load, i % 9 == 4 ? 70.0f : float(i % 3) * 4.0f);
        rdram.set_f(v + V::speed, float(i % 11) * 1.7f);
        // The casts to int come before the subtraction because i is unsigned: 0u - 20 would wrap
        // to a huge positive number instead of giving -20.
        rdram.put_floats(v + V::steering, {float(int(i % 41) - 20), float(int((i * 7) % 41) - 20)});
        rdram.set_f(v + V::heading_gain, i % 2 ? 0.25f : 0.0f);
        rdram.put_floats(v + V::body_velocity, {0.3f * float(i % 5) - 0.6f, 0.2f * float(i % 3) - 0.2f,
                                                i % 6 == 5 ? 0.5f : float(int(i % 13) - 3) * 3.0f});
        rdram.put_floats(v + V::bank, {float(i * 13 % 360) - 180.0f, float(i % 17) - 8.0f, i % 4 == 0 ? 0.5f : 0.0f,
                                       float(i % 9) - 4.0f, 1.5f});
        rdram.put_floats(v + V::velocity, {float(i % 7) - 3.0f, float(i % 3) - 1.0f, float(i % 5) * 1.5f,
                                           0.2f, -0.1f * float(i % 4), 0.05f});
        rdram.set_f(v + V::factor_a, 0.3f + 0.01f * float(i % 10));
        rdram.set_f(v + V::factor_b, 0.5f + 0.1f * float(i % 4));
        rdram.put_floats(v + V::attitude_side, {0.1f * float(i % 5), -0.05f * float(i % 7), 0.02f * float(i % 3)});
        // Heights run from -0.9 to 3.6, so below, at and above zero all occur.
        rdram.set_f(v + V::height, float(int(i % 6) - 1) * 0.9f);
        rdram.put_floats(v + V::face_contact, {0.5f, 0.0f, -0.5f, -0.3f, 0.1f, 0.8f, 0.0f, 0.2f, 1.0f});
        rdram.put_floats(v + V::guide, {guides[i % 4][0], guides[i % 4][1], guides[i % 4][2]});
        std::vector<Words> requests = sync(v);
        // The case also changes a byte of vehicle_0's record when the step runs on vehicle_2, so
        // the start of that record is sent as well as v's own.
        poke_range(requests, vehicle_0, vehicle_0 + 16);
        requests.push_back({ref::step, ref::forces, v});
        // Answers come back one for each request, so the number of requests so far is the index of
        // the first piece of the record.
        const std::size_t at = requests.size();
        peek(requests, v, record_words);
        const std::vector<Words> answers = reference.run(requests);
        caller.call(vehicle_apply_forces, Args().w(v));
        expect_record(v, joined(answers, at, record_words));
        // These bounds hold whatever the inputs: speed does not go negative, and the bank stays in
        // the half-open range from -180 up to but not including 180.
        EXPECT_GE(rdram.f(v + V::speed), 0.0f);
        EXPECT_GE(rdram.f(v + V::bank), -180.0f);
        EXPECT_LT(rdram.f(v + V::bank), 180.0f);
    }
}

TEST_F(Forces, SpeedFallsByTheLossStepAndRisesToTheTopSpeedAtMost) {
    const std::uint32_t v = vehicle_0;
    level(v);
    rdram.b(v + V::throttle) = 0;
    // 1.1 does not divide evenly by the loss of 0.25, so the fifth step would go from 0.1 to -0.15
    // and has to stop at 0 instead. The expected values repeat the subtraction because each step
    // rounds in float.
    rdram.set_f(v + V::speed, 1.1f);
    std::vector<float> speeds;
    for (int f = 0; f < 6; f++) {
        caller.call(vehicle_apply_forces, Args().w(v));
        speeds.push_back(rdram.f(v + V::speed));
    }
    EXPECT_EQ(speeds, (std::vector<float>{1.1f - 0.25f, 1.1f - 0.25f - 0.25f, 1.1f - 0.25f - 0.25f - 0.25f,
                                          1.1f - 0.25f - 0.25f - 0.25f - 0.25f, 0.0f, 0.0f}));
    // Grounded on a plain node: top speed 12 x 0.75; with boost 12 x 1.5 x 0.75.
    struct Case {
        bool boost;
        float from, expected;
    };
    // The boosted rows show a gain of 0.75 a frame: 9.5 becomes 10.25, while 13.0 would become
    // 13.75 and is held at 13.5. A speed already over the top, 20.0, is not cut to 9 but loses
    // 0.25 a frame.
    for (const Case c : {Case{false, 8.75f, 9.0f}, Case{false, 9.0f, 9.0f}, Case{true, 13.0f, 13.5f},
                         Case{false, 20.0f, 19.75f}, Case{true, 9.5f, 10.25f}}) {
        SCOPED_TRACE(c.from);
        level(v);
        rdram.w(v + V::status) = status::grounded;
        rdram.b(v + V::throttle) = 1;
        rdram.b(v + V::boost) = c.boost;
        rdram.set_f(v + V::speed, c.from);
        both(ref::forces, vehicle_apply_forces, v);
        EXPECT_EQ(rdram.f(v + V::speed), c.expected);
    }
}

TEST_F(Forces, ADashAboveTheLoadLimitEndsInTheSameFrame) {
    const std::uint32_t v = vehicle_0;
    level(v);
    rdram.w(v + V::status) = status::grounded;
    rdram.b(v + V::throttle) = 1;
    rdram.b(v + V::dash_frames) = 3;
    // 50 + 20 gives 70, which is still allowed, so the dash goes on and uses up one frame. The
    // next step goes over the limit: the load jumps to 500 and both remaining frames are dropped
    // at once, yet that frame still runs at dash speed.
    rdram.set_f(v + V::dash_load, 50.0f);
    both(ref::forces, vehicle_apply_forces, v);
    EXPECT_EQ(rdram.f(v + V::dash_load), 70.0f);
    EXPECT_EQ(rdram.b(v + V::dash_frames), 2);
    EXPECT_EQ(rdram.f(v + V::speed), 36.0f);   // 12 x 0.75 x 4
    both(ref::forces, vehicle_apply_forces, v);
    EXPECT_EQ(rdram.f(v + V::dash_load), 500.0f);
    EXPECT_EQ(rdram.b(v + V::dash_frames), 0);
    EXPECT_EQ(rdram.f(v + V::speed), 36.0f);
    // Then the load falls by 0.25 x 20 a frame, four times as fast in a section.
    caller.call(vehicle_apply_forces, Args().w(v));
    EXPECT_EQ(rdram.f(v + V::dash_load), 495.0f);
    rdram.w(v + V::status) |= status::section;
    caller.call(vehicle_apply_forces, Args().w(v));
    EXPECT_EQ(rdram.f(v + V::dash_load), 475.0f);
}

TEST_F(Forces, AFastAirborneVehicleGetsVerticalDragInsteadOfGravity) {
    const std::uint32_t v = vehicle_0;
    struct Case {
        const char* what;
        std::uint32_t status;
        float velocity_y;
    };
    // Both factors are read from memory, and the expected values below repeat the step's mix of
    // float and double, since the comparison is exact.
    const float c_vert = rdram.f(v + V::vertical_coefficient), to_velocity = rdram.f(0x80097CBC);
    const Case cases[] = {
        {"fast in the air", status::fast, to_velocity * float(double(-c_vert * 2.0f) * rdram.d(0x80097C10))},
        {"slow in the air", 0, to_velocity * float(-0.8 + 0.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        level(v);
        // Set after level, which clears it. Both cases have this vertical speed of 2.0, but only
        // the fast one has it in its expected value; the slow one gets the constant -0.8 alone.
        rdram.set_f(v + V::body_velocity + 4, 2.0f);
        rdram.w(v + V::status) = c.status;
        rdram.b(v + V::throttle) = 0;
        rdram.set_f(v + V::speed, 0.0f);
        rdram.put_floats(v + V::steering, {0.0f, 0.0f});
        caller.call(vehicle_apply_forces, Args().w(v));
        // level left the velocity at zero, so this is the gain of a single step.
        EXPECT_EQ(rdram.f(v + V::velocity + 4), c.velocity_y);
    }
}

TEST_F(Forces, TheBankWrapsFromOneEightyWhileMinusOneEightyStays) {
    const std::uint32_t v = vehicle_0;
    struct Case {
        float bank, rate, u, expected;
    };
    // u = +-180 makes the spring's acceleration 0 at a bank of +-180 (grounded, handling 0).
    for (const Case c : {Case{180.0f, 0.0f, 180.0f, -180.0f}, Case{-180.0f, 0.0f, -180.0f, -180.0f},
                         Case{179.9f, 300.0f, 0.0f, float(double(float(300.0 + double(179.9f * -30.0f + 300.0f * -7.0f) / 30.0)) / 30.0 + double(179.9f)) - 360.0f}}) {
        SCOPED_TRACE(c.bank);
        level(v);
        rdram.w(v + V::status) = status::grounded;
        // In the third case the acceleration is 179.9 x -30 + 300 x -7 = -7497, which brings the
        // rate from 300 to 50.1. The bank then reaches 179.9 + 50.1 / 30 = 181.57 and wraps to
        // -178.43.
        rdram.put_floats(v + V::bank, {c.bank, 0.0f, 0.0f, c.rate, 0.0f});
        rdram.put_floats(v + V::steering, {c.u, 0.0f});
        rdram.b(v + V::handling) = 0;
        both(ref::attitude_springs, vehicle_update_attitude, v);
        EXPECT_EQ(rdram.f(v + V::bank), c.expected);
    }
}

TEST_F(Forces, TheJitterAlternatesWhileBoostingAndIsZeroOtherwise) {
    const std::uint32_t v = vehicle_0;
    struct Case {
        std::uint8_t boost;
        float from, to;
    };
    // From 0 the boosted sequence is -0.5, 0.5, -0.5 and so on. Only those values take part in the
    // swing: 0.25 stays as it is while boosting. Without boost the jitter returns to 0.
    for (const Case c : {Case{1, 0.0f, -0.5f}, Case{1, 0.5f, -0.5f}, Case{1, -0.5f, 0.5f}, Case{1, 0.25f, 0.25f},
                         Case{0, -0.5f, 0.0f}}) {
        SCOPED_TRACE(c.from);
        rdram.b(v + V::boost) = c.boost;
        rdram.set_f(v + V::jitter, c.from);
        caller.call(vehicle_update_attitude, Args().w(v));
        EXPECT_EQ(rdram.f(v + V::jitter), c.to);
    }
}

TEST_F(Forces, TheVelocityIsClampedToTheLimitBeforeTheContactScale) {
    const std::uint32_t v = vehicle_0, force = 0x80260000, torque = 0x80260010;
    // Seven floats: the force, one unused word, then the torque at +16. The force is zero, so the
    // linear velocity changes only through the clamp and the contact scale.
    rdram.put_floats(force, {0.0f, 0.0f, 0.0f, 0.0f, 30.0f, -60.0f, 90.0f});
    for (const std::uint32_t s : {0u, code_a(2)}) {
        SCOPED_TRACE(s);
        rdram.w(v + V::status) = s;
        // The velocity (8, 0, -6) has length 10 and is cut to 6, giving (4.8, 0, -3.6); with the
        // contact code it is then scaled by 0.8 to (3.84, 0, -2.88). In the other order the length
        // would go 10, 8, 6 and the scale would leave no trace.
        rdram.put_floats(v + V::velocity, {8.0f, 0.0f, -6.0f, 1.0f, 2.0f, 3.0f});
        std::vector<Words> requests = sync(v);
        poke_range(requests, force, force + 28);
        requests.push_back({ref::step, ref::integrate, v, force, torque});
        const std::size_t at = requests.size();
        peek(requests, v, record_words);
        const Words expected = joined(reference.run(requests), at, record_words);
        caller.call(vehicle_integrate_motion, Args().w(v).w(force).w(torque));
        expect_record(v, expected);
        const float scale = s ? 0.8f : 1.0f;
        EXPECT_EQ(rdram.f(v + V::velocity), 8.0f * (6.0f / 10.0f) * scale);
        EXPECT_EQ(rdram.f(v + V::velocity + 8), -6.0f * (6.0f / 10.0f) * scale);
        // The angular velocity takes a thirtieth of the torque and neither the clamp nor the
        // contact scale, so it is 2 in both cases; the turn for the frame is a thirtieth of that.
        EXPECT_EQ(rdram.f(v + V::angular_velocity), 1.0f + 30.0f / 30.0f);
        EXPECT_EQ(rdram.f(v + V::turn_side), (1.0f + 30.0f / 30.0f) / 30.0f);
    }
}

TEST_F(Forces, TheYawAlignmentActsOnlyAlongAWallAcrossTheUpAxis) {
    const std::uint32_t v = vehicle_0;
    struct Case {
        const char* what;
        float guide[3];
        bool acts;
        std::size_t arc_tangents;
    };
    // The up axis is (0, 1, 0), so U . G is the guide's y, and exactly 0.5 is already too much. In
    // the last row G has no part along the side axis: 0.96 x -0.28 + -0.28 x -0.96 = 0. The
    // alignment then still acts, but without an arc tangent.
    const Case cases[] = {
        {"U . G at 0.5", {0.0f, 0.5f, 0.8f}, false, 0},
        {"G along U", {0.0f, 0.3f, 0.0f}, false, 0},
        {"wall ahead", {0.9f, 0.3f, 0.0f}, true, 1},
        {"wall behind", {-0.9f, 0.3f, 0.0f}, true, 1},
        {"wall beside", {-0.28f, 0.3f, -0.96f}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float yaw[2];
        // The two runs differ only in the plane contact flag, so any difference in yaw comes from
        // the alignment.
        for (int with_wall = 0; with_wall < 2; with_wall++) {
            level(v);
            // Replaces the heading set by level with forward (0.28, 0, 0.96), so that the guides
            // along x meet the body at an angle.
            rdram.put_floats(v + V::body_axes, {0.96f, 0.0f, -0.28f, 0.0f, 1.0f, 0.0f, 0.28f, 0.0f, 0.96f});
            rdram.put_floats(v + V::steering, {6.0f, 0.0f});
            rdram.put_floats(v + V::guide, {c.guide[0], c.guide[1], c.guide[2]});
            rdram.put_floats(v + V::plane_contact, {0.0f, 0.0f, 0.0f});
            rdram.w(v + V::status) = with_wall ? status::plane_contact : 0;
            // Without this the count would include the calls of earlier runs.
            table.forget_calls();
            both(ref::forces, vehicle_apply_forces, v);
            yaw[with_wall] = rdram.f(v + V::angular_velocity + 4);
            EXPECT_EQ(table.count(0x80023C90), with_wall ? c.arc_tangents : 0u);
        }
        EXPECT_EQ(yaw[0] != yaw[1], c.acts);
    }
}

TEST_F(Forces, HandlingLevelTenScalesTheYawRate) {
    const std::uint32_t v = vehicle_0;
    float yaw[2];
    for (const std::uint8_t handling : {0, 10}) {
        level(v);
        // Forward speed has to be non-zero here because the yaw torque is proportional to y, which
        // is derived from it and would be 0 at rest.
        rdram.set_f(v + V::body_velocity + 8, 12.0f);
        rdram.put_floats(v + V::steering, {-10.0f, 0.0f});
        rdram.b(v + V::handling) = handling;
        both(ref::forces, vehicle_apply_forces, v);
        yaw[handling ? 1 : 0] = rdram.f(v + V::angular_velocity + 4);
    }
    // y = min(12 x 90 / 30, 5) = 5; r = -0.5: -(r x 20 x y) = 50 into T.y, x 1.5 with handling 10.
    EXPECT_EQ(yaw[0], 50.0f / 30.0f);
    // 1.5 x 50 / 30 = 2.5, against about 1.667 without the handling level. The factors are written
    // in this order so that the rounding agrees with the step's to the last bit.
    EXPECT_EQ(yaw[1], float(1.5 * 10 / 10.0 * -50.0) * -1.0f / 30.0f);
}

} // namespace
} // namespace vehicle_test
