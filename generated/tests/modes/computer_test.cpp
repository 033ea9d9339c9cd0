// The computer vehicles' control on the fixture course: the control law, the autopilot and the
// simple follower with the flag actions, the four states behind the three control functions,
// and eight computer vehicles through 300 frames of vehicle_update; every float against the same
// steps in C compiled for MIPS and run under qemu-mips.
#include <algorithm>
#include <cmath>
#include <limits>

#include "../vehicle/vehicle_fixture.h"
#include "modes/modes.h"

namespace vehicle_test {
namespace computer {

using namespace kravel::vehicle;

// Inside the reference's memory window.
constexpr std::uint32_t records = 0x80270000, node_bytes = 0x80270100;   // the tests' control data
// The control law takes this address as its first argument, and the law test checks that the byte
// there keeps its value.
constexpr std::uint32_t control_byte = 0x80270200;
constexpr std::uint32_t hud_panel_1 = 0x80271000;
constexpr std::uint32_t race_phase = 0x8013FF38;

// The six bytes of a control record in memory order, called R[0] to R[5] in the comments below:
// flags is R[0] and parameter is R[5]. All but the flags are signed, so use_record casts them to
// bytes when it writes them.
struct Record {
    std::uint8_t flags;
    std::int8_t target, threshold, centre, half_width, parameter;
};

// Fixture for the control functions of one vehicle, v. A test sets the vehicle's fields and its
// node's record, then usually calls expect_reference, which runs the same request on a copy of
// memory in the reference and compares the whole vehicle record. Pinned values are checked beside
// that, so a failure also shows which rule was broken.
class Computer : public VehicleTest {
protected:
    Computer() {
        // The state handlers and followers are registered with the table under their own
        // addresses, running their real code, so that tests can count the calls and check their
        // order.
        for (std::uint32_t a : {0x80057F78u, 0x80057FF8u, 0x80015594u, 0x8001568Cu, 0x800156E4u, 0x8001573Cu,
                                0x8001583Cu, 0x80015898u}) {
            for (const kravel::TranslatedFunction& f : kravel::game::all_functions()) {
                if (f.vram == a) table.record(f.vram, f.func);
            }
        }
        rdram.w(0x8013FC80) = hud_panel_1;
    }

    // Vehicle i started by the race's vehicle set-up with the control function and order byte.
    void start_computer(std::uint32_t i, std::uint32_t control, std::uint32_t order,
                        std::uint32_t params = course::vehicle_params) {
        caller.call(get_function(doubles::vehicle_start), Args().w(i).w(i % 9).w(order).w(control).w(params).w(0).w(1));
    }
    // The vehicle on node `node` whose record is `r` (the tests' own table for the course).
    void use_record(std::uint32_t v, std::uint32_t node, const Record& r) {
        // The course's two table entries are pointed at the tests' own data. The node's byte is an
        // index into records of six bytes, so the value 1 selects the record at records + 6.
        rdram.w(0x8008B1C0 + 4 * course::course_index) = node_bytes;
        rdram.w(0x8008B1D8 + 4 * course::course_index) = records;
        rdram.b(node_bytes + node) = 1;
        rdram.put(records + 6, {r.flags, std::uint8_t(r.target), std::uint8_t(r.threshold), std::uint8_t(r.centre),
                                std::uint8_t(r.half_width), std::uint8_t(r.parameter)});
        rdram.h(v + V::node_index) = std::uint16_t(node);
    }
    float law(float e, float h, float b, float s, float d) {
        caller.call(func_80015A8C, Args().w(control_byte).f(e).f(h).f(b).f(s).f(d));
        return caller.f0();
    }
    // The reference's answer to one computer request on a copy of the memory of vehicle v (all
    // eight vehicles when `all`), then its vehicle record.
    Words reference_computer(std::uint32_t what, std::uint32_t v, Words extra = {}, bool all = false) const {
        // The order of the requests matters: memory is copied first, then the function runs, then
        // the record is read. The position of the first peek is kept because the answers line up
        // with the requests.
        std::vector<Words> requests = sync(v);
        poke_range(requests, records, records + 0x200);
        poke_range(requests, race_phase, race_phase + 4);
        poke_range(requests, 0x80270400, 0x80270410);
        // The autopilot compares its vehicle with the others, so tests that place another vehicle
        // must copy all eight records and not just v's.
        if (all) poke_range(requests, vehicles, vehicles + 8 * vehicle_size);
        Words s = {ref::computer, what, v};
        s.insert(s.end(), extra.begin(), extra.end());
        requests.push_back(s);
        const std::size_t at = requests.size();
        peek(requests, v, record_words);
        return joined(reference.run(requests), at, record_words);
    }
    void expect_reference(std::uint32_t what, std::uint32_t v, kravel_func f, bool all = false) {
        // The reference's answer must be taken before the host call, since that call changes the
        // very memory the reference starts from.
        const Words expected = reference_computer(what, v, {}, all);
        caller.call(f, Args().w(v));
        expect_record(v, expected);
    }

    const std::uint32_t v = vehicle_2;
};

// Every case goes to the reference in one run, and those with a known result are pinned as well.
// Bits are compared and not float values, so that a negative zero, as in the first case, is told
// apart from a positive one.
TEST_F(Computer, ControlLawGivesThePinnedValuesAndTheReferencesForEveryInput) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float slow = float(course::law_threshold), fast = slow + 5.0f;
    struct Case {
        float e, h, b, s, d;
        std::uint32_t expected;   // bits; 1 = the reference's only
    };
    // The pinned results for b alone fit b squared over 45 with the opposite sign: 15 gives -5 and
    // 7.5 gives -1.25. They stop at 20 in size, so 45 gives -20 just as 30 does. Those for e at
    // high speed fit e squared over 20: 5 gives 1.25.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, fast, 0.0f, 0x80000000},
        {0.0f, 0.0f, 30.0f, fast, 0.0f, bits(-20.0f)},
        {0.0f, 0.0f, 45.0f, fast, 0.0f, bits(-20.0f)},
        {0.0f, 0.0f, -30.0f, fast, 0.0f, bits(20.0f)},
        {0.0f, 0.0f, 15.0f, fast, 0.0f, bits(-5.0f)},
        {5.0f, 0.0f, 0.0f, fast, 0.0f, bits(1.25f)},
        {5.0f, 0.0f, 0.0f, slow, 0.0f, bits(2.8125f)},   // at the threshold: the larger gain
        {5.0f, 0.0f, 0.0f, 3.0f, 0.0f, bits(2.8125f)},
        {20.0f, 0.0f, 0.0f, fast, 0.0f, bits(20.0f)},
        {-5.0f, 0.0f, 0.0f, fast, 0.0f, bits(-1.25f)},
        // e <= h and -d <= e: b alone.
        {3.0f, 5.0f, 7.5f, fast, -1.0f, bits(-1.25f)},
        {3.0f, 3.0f, 7.5f, slow, -3.0f, bits(-1.25f)},
        {0.0f, 0.0f, 7.5f, fast, 0.0f, bits(-1.25f)},
        // Odd inputs: the reference decides.
        {nan, 0.0f, 3.0f, fast, 0.0f, 1},   {1.0f, 0.0f, nan, fast, 0.0f, 1},   {4.0f, nan, 2.0f, fast, nan, 1},
        {2.0f, 0.0f, 1.0f, nan, 0.0f, 1},   {inf, 0.0f, 0.0f, fast, 0.0f, 1},   {-inf, 0.0f, 0.0f, fast, -inf, 1},
        {0.0f, 0.0f, -inf, fast, 0.0f, 1},  {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, 1}, {0.0f, 0.0f, -0.0f, fast, 0.0f, 1},
        {7.3f, 1.1f, -2.9f, 19.99f, 0.3f, 1}, {-3.7f, 2.0f, 11.1f, 40.0f, 5.5f, 1}, {1e-30f, -1.0f, 29.9f, inf, 0.0f, 1},
    };
    rdram.b(control_byte) = 0xA7;
    std::vector<Words> requests;
    for (const Case& c : cases) {
        requests.push_back({ref::computer, ref::law, control_byte, bits(c.e), bits(c.h), bits(c.b), bits(c.s), bits(c.d)});
    }
    poke_range(requests, 0x800969B0, 0x800969B8);
    // The memory the law reads has to reach the reference before the first law request, so the
    // poke added last is rotated to the front. Case i is therefore answered at i + 1.
    std::rotate(requests.begin(), requests.end() - 1, requests.end());
    const std::vector<Words> answers = reference.run(requests);
    for (std::size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << ": e " << c.e << " h " << c.h << " b " << c.b << " s " << c.s
                                        << " d " << c.d);
        const float got = law(c.e, c.h, c.b, c.s, c.d);
        ASSERT_EQ(answers[i + 1].size(), 1u);
        // NaNs agree as NaNs: the host keeps its own NaN encoding.
        if (!std::isnan(got) || !std::isnan(kravel_test::float_from(answers[i + 1][0]))) {
            EXPECT_EQ(bits(got), answers[i + 1][0]);
        }
        if (c.expected != 1) {
            EXPECT_EQ(bits(got), c.expected);
        }
        EXPECT_EQ(rdram.b(control_byte), 0xA7);
    }
}

// A vehicle with a smaller order byte on the same node shifts the lane target by 5, away from that
// vehicle's side. With R[1] = 2 and a side distance of 1, a vehicle at 3 gives the target -3 and
// the error 4, while one at or below 1 gives the target 7 and the error -6.
TEST_F(Computer, AutopilotTakesItsLaneBesideTheVehicleAheadOnItsNode) {
    // This vehicle: order 3, node 5, side distance 1.0; R[1] = 2.
    const Record r = {0, 2, 2, 0, 3, 0};
    start_computer(2, 0x800151E0, 3);
    use_record(v, 5, r);
    rdram.set_f(v + V::side_distance, 1.0f);
    struct Case {
        const char* what;
        std::uint32_t other_order, other_node;
        float other_side;
        float error;   // side distance - lane target
    };
    const Case cases[] = {
        {"ahead, further along the side plane: R[1] - 5", 2, 5, 3.0f, 4.0f},
        {"ahead, level: R[1] + 5", 2, 5, 1.0f, -6.0f},
        {"ahead, nearer: R[1] + 5", 2, 5, -4.0f, -6.0f},
        {"ahead on another node: R[1]", 2, 4, 3.0f, -1.0f},
        {"behind: R[1]", 4, 5, 3.0f, -1.0f},
    };
    const std::uint32_t other = vehicle_0 + 5 * vehicle_size;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rdram.b(other + V::setup_number) = std::uint8_t(c.other_order);
        rdram.h(other + V::node_index) = std::uint16_t(c.other_node);
        rdram.set_f(other + V::side_distance, c.other_side);
        // The push counter and heading gain start nonzero so that the zeros expected below prove
        // the autopilot wrote them.
        rdram.b(v + V::push_counter) = 9;
        rdram.set_f(v + V::heading_gain, 0.25f);
        expect_reference(ref::autopilot, v, func_800152FC, true);
        EXPECT_EQ(rdram.f(v + V::course_error), c.error);
        EXPECT_EQ(rdram.b(v + V::throttle), 1);
        EXPECT_EQ(rdram.b(v + V::push_counter), 0);
        EXPECT_EQ(rdram.f(v + V::heading_gain), 0.0f);
    }
    // The first match in slot order decides.
    rdram.b(other + V::setup_number) = 2;
    // Slots 1 and 5 now both match but lie on opposite sides. Slot 1, at 7, gives the error 1 - (2
    // - 5) = 4, where slot 5, at -7, would give -6, so the result shows which of them was used.
    const std::uint32_t first = vehicle_0 + 1 * vehicle_size;
    rdram.b(first + V::setup_number) = 2;
    rdram.h(first + V::node_index) = 5;
    rdram.set_f(first + V::side_distance, 7.0f);
    rdram.set_f(other + V::side_distance, -7.0f);
    caller.call(func_800152FC, Args().w(v));
    EXPECT_EQ(rdram.f(v + V::course_error), 4.0f);
}

TEST_F(Computer, FollowersBandsScalesAndFlagActions) {
    start_computer(2, 0x800151E0, 1);
    rdram.set_f(v + V::heading, -6.5f);
    rdram.set_f(v + V::planar_speed, 30.0f);
    rdram.set_f(v + V::course_error, 0.75f);
    rdram.set_f(v + V::side_distance, 2.5f);

    // Flag 4 adds R[5] to the base term: the steering is the law's of b + R[5].
    use_record(v, 3, {4, 1, 2, 0, 3, 5});
    expect_reference(ref::autopilot, v, func_800152FC);
    // This spells out the law's inputs: e is the new course error, 2.5 - 1 = 1.5; h is R[2]; b is
    // the heading plus R[5]; s is the planar speed; d is the change in course error since the last
    // call, 1.5 - 0.75.
    EXPECT_EQ(rdram.f(v + V::steering), law(1.5f, 2.0f, -6.5f + 5.0f, 30.0f, 1.5f - 0.75f));
    EXPECT_EQ(rdram.f(v + V::course_error), 1.5f);
    EXPECT_EQ(rdram.b(v + V::throttle), 1);

    // Flag 8 scales in double precision: by R[5] / 10 (3 -> 0.3, where single precision differs)
    // or by 1.5 for R[5] = 0.
    for (const std::int8_t p : {std::int8_t(3), std::int8_t(0), std::int8_t(-7)}) {
        SCOPED_TRACE(int(p));
        // The call before left 1.5 here. Without this reset d would be 0 instead of 0.75, and the
        // steering would no longer match the value worked out below.
        rdram.set_f(v + V::course_error, 0.75f);
        use_record(v, 3, {8, 1, 2, 0, 3, p});
        const float plain = law(1.5f, 2.0f, -6.5f, 30.0f, 0.75f);
        const double factor = p == 0 ? 1.5 : double(p) / 10.0;
        expect_reference(ref::autopilot, v, func_800152FC);
        EXPECT_EQ(rdram.f(v + V::steering), float(double(plain) * factor));
        if (p == 3) {
            EXPECT_NE(float(double(plain) * factor), plain * 0.3f);
        }
    }

    // The band of the second course offset: c = 1, w = 3.
    struct Band {
        float y, pitch;
    };
    // The band runs from 1 - 3 = -2 to 1 + 3 = 4, and both edges count as inside, giving 0.
    // Outside, the pitch is 10 plus the distance past the edge, signed by the side: 4.5 gives 10.5
    // and -4 gives -12.
    for (const Band b : {Band{6.0f, 12.0f}, Band{-4.0f, -12.0f}, Band{1.0f, 0.0f}, Band{4.0f, 0.0f}, Band{-2.0f, 0.0f},
                         Band{4.5f, 10.5f}}) {
        SCOPED_TRACE(b.y);
        use_record(v, 3, {0, 0, 2, 1, 3, 0});
        rdram.set_f(v + V::third_distance, b.y);
        caller.call(func_800152FC, Args().w(v));
        EXPECT_EQ(rdram.f(v + V::pitch_input), b.pitch);
        // An out-of-range value is planted so that the second follower has to write the pitch
        // itself and cannot pass on the result of the first.
        rdram.set_f(v + V::pitch_input, 99.0f);
        caller.call(func_80015898, Args().w(v));
        EXPECT_EQ(rdram.f(v + V::pitch_input), b.pitch);
    }

    // The simple follower: t = R[1] = 2, w = R[2] = 3; 5 beyond the band's edges.
    struct Lane {
        float x, steering;
    };
    // The lane runs from -1 to 5, edges included. At 6 the vehicle is 1 outside, so the steering
    // is 1 + 5 = 6; at -2 it is -6. The push counter is set to 4 and must stay 4, unlike under the
    // autopilot, which clears it.
    for (const Lane l : {Lane{6.0f, 6.0f}, Lane{-2.0f, -6.0f}, Lane{5.0f, 0.0f}, Lane{-1.0f, 0.0f}, Lane{2.0f, 0.0f}}) {
        SCOPED_TRACE(l.x);
        use_record(v, 3, {0, 2, 3, 0, 9, 0});
        rdram.set_f(v + V::side_distance, l.x);
        rdram.b(v + V::handling) = 4;
        rdram.b(v + V::push_counter) = 4;
        expect_reference(ref::follower, v, func_80015898);
        EXPECT_EQ(rdram.f(v + V::steering), l.steering);
        EXPECT_EQ(rdram.b(v + V::throttle), 1);
        EXPECT_EQ(rdram.b(v + V::handling), 0);
        EXPECT_EQ(rdram.b(v + V::push_counter), 4);
        EXPECT_EQ(rdram.f(v + V::heading_gain), 0.5f);
    }

    // The flag actions run only on the frame the node changed, in both followers and in
    // func_80015A2C.
    struct Flags {
        std::uint8_t flags;
        std::int8_t parameter;
        bool factor;
        std::uint8_t boost;   // 0: left
    };
    const std::uint32_t factor_1 = rdram.w(0x800969A8);
    for (const Flags f : {Flags{1, 0, true, 0}, Flags{2, 0, false, 10}, Flags{2, -3, false, 10}, Flags{2, 7, false, 7},
                          Flags{3, 1, true, 1}}) {
        for (const kravel_func run : {func_800152FC, func_80015898, func_80015A2C}) {
            for (const bool changed : {false, true}) {
                SCOPED_TRACE(testing::Message() << int(f.flags) << " " << int(f.parameter) << " changed " << changed);
                use_record(v, 3, {f.flags, 0, 2, 0, 9, f.parameter});
                rdram.b(v + V::flags2) = changed ? 0x40 : 0;
                rdram.set_f(v + V::factor_a, 0.125f);
                rdram.set_f(v + V::heading_gain, 0.25f);
                rdram.b(v + V::dash_frames) = 33;
                // Without an action the gain is what each function leaves: 0.5 from the simple
                // follower, 0 from the autopilot, and the planted 0.25 from func_80015A2C. Flag 1
                // must end at 0 in all three, so the followers have to run the actions after
                // setting their own gain.
                const float gain = run == func_80015898 ? 0.5f : run == func_800152FC ? 0.0f : 0.25f;
                // Bit 0x40 of flags2 tells the followers that the node changed. func_80015A2C acts
                // whatever that bit is, so the check belongs to its callers.
                const bool acts = changed || run == func_80015A2C;
                caller.call(run, Args().w(v).w(records + 6));
                EXPECT_EQ(rdram.w(v + V::factor_a), acts && f.factor ? factor_1 : bits(0.125f));
                EXPECT_EQ(rdram.f(v + V::heading_gain), acts && f.factor ? 0.0f : gain);
                EXPECT_EQ(rdram.b(v + V::dash_frames), acts && f.boost ? f.boost : 33);
            }
        }
    }
}

TEST_F(Computer, StartWaitLiftsOffByOrderAndRacingZeroesTheInputs) {
    start_computer(2, 0x800151E0, 0);
    const std::uint32_t idle = rdram.w(0x80096990), lifted = rdram.w(0x80096994);
    // Phase 0 clears the counter and sets the idle value.
    rdram.w(race_phase) = 0;
    rdram.w(v + V::step_counter) = 17;
    expect_reference(ref::start_wait, v, func_80015594);
    EXPECT_EQ(rdram.w(v + V::step_counter), 0u);
    EXPECT_EQ(rdram.w(v + V::hover_offset), idle);

    // Phase 1: order bytes 0, 3 and 8 lift off in calls 1, 12 and 31.
    for (const auto& [order, call] : {std::pair{0u, 1}, std::pair{3u, 12}, std::pair{8u, 31}}) {
        SCOPED_TRACE(order);
        rdram.b(v + V::setup_number) = std::uint8_t(order);
        rdram.w(race_phase) = 0;
        caller.call(func_80015594, Args().w(v));
        rdram.w(race_phase) = 1;
        for (int k = 1; k <= 40; k++) {
            // The planted 7 shows that the pitch is left alone during the wait. It becomes -20 in
            // the lift-off call only, and 0 in each later one.
            rdram.set_f(v + V::pitch_input, 7.0f);
            rdram.w(v + V::hover_damping) = 0;
            // The reference is asked only around the change, at the lift-off call and the one
            // after it; the other calls are covered by the direct checks below.
            if (k == call || k == call + 1) {
                expect_reference(ref::start_wait, v, func_80015594);
            } else {
                caller.call(func_80015594, Args().w(v));
            }
            EXPECT_EQ(rdram.w(v + V::hover_offset), k >= call ? lifted : idle) << k;
            EXPECT_EQ(rdram.f(v + V::pitch_input), k == call ? -20.0f : k > call ? 0.0f : 7.0f) << k;
            EXPECT_EQ(rdram.w(v + V::step_counter), k >= call ? 0u : std::uint32_t(k)) << k;
            EXPECT_EQ(rdram.w(v + V::hover_damping), rdram.w(0x80096998)) << k;
        }
    }

    // Phases 2 and 3 (and any other) zero the inputs.
    for (const std::uint32_t phase : {2u, 3u, 0xFFFFFFFFu}) {
        rdram.w(race_phase) = phase;
        rdram.b(v + V::handling) = 5;
        rdram.put_floats(v + V::steering, {3.0f, 4.0f});
        expect_reference(ref::start_wait, v, func_80015594);
        EXPECT_EQ(rdram.w(v + V::hover_damping), rdram.w(0x8009699C));
        EXPECT_EQ(rdram.b(v + V::handling), 0);
        EXPECT_EQ(words(v + V::steering, 2), (Words{0, 0}));
    }
}

// Each control function is tried first through the entry and driving of state 1, then through the
// states 0 to 5, with the order of the recorded calls showing which handler ran.
TEST_F(Computer, ControlFunctionsDispatchTheStatesAndOnlyTheThirdMovesThePanel) {
    struct Control {
        std::uint32_t address;
        kravel_func f;
        std::uint32_t drive, driver;   // state 1 handler and the follower it runs
        bool panel;
    };
    const Control controls[] = {
        {0x80015160, func_80015160, 0x800156E4, 0x80015898, false},
        {0x800151E0, func_800151E0, 0x8001568C, autopilot, false},
        {0x80015260, func_80015260, 0x8001568C, autopilot, true},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        table.forget_calls();
        start_computer(2, c.address, 1);
        rdram.w(race_phase) = 2;
        rdram.set_f(v + V::gauge_percent, 42.75f);
        const std::uint32_t handlers[4] = {0x80015594, c.drive, 0x8001573C, 0x8001583C};
        // State 1: the entry first (bit 31 cleared, the start speed, no steering), then the driver.
        rdram.b(v + V::control_step) = 1;
        rdram.set_f(v + V::steering, 9.0f);
        caller.call(c.f, Args().w(v));
        EXPECT_EQ(rdram.b(v + V::flags) & 0x80, 0);
        EXPECT_EQ(rdram.f(v + V::speed), 5.0f * rdram.f(course::vehicle_params + VehicleParams::speed_start));
        EXPECT_EQ(rdram.f(v + V::steering), 9.0f);
        EXPECT_EQ(table.count(c.driver), 0u);
        const Words driven = reference_computer(c.address == 0x80015160 ? ref::control_simple : ref::control, v);
        caller.call(c.f, Args().w(v));
        expect_record(v, driven);
        EXPECT_EQ(table.count(c.driver), 1u);
        EXPECT_EQ(rdram.f(v + V::heading_gain), c.address == 0x80015160 ? 0.5f : 0.0f);
        // Each state its handler; 4 and 5 none and nothing changes.
        for (std::uint32_t state = 0; state < 6; state++) {
            rdram.b(v + V::control_step) = std::uint8_t(state);
            const Words before = words(v, record_words);
            table.forget_calls();
            caller.call(c.f, Args().w(v));
            std::vector<std::uint32_t> expected;
            if (state < 4) expected.push_back(handlers[state]);
            if (c.panel) expected.push_back(doubles::player_record_update);
            std::vector<std::uint32_t> seen;
            // The handlers call recorded functions of their own, such as the followers. Only the
            // four handlers and the panel update are kept, so the comparison is about dispatch,
            // with the panel update coming after the handler.
            for (std::uint32_t a : table.call_order()) {
                if (a == handlers[0] || a == handlers[1] || a == handlers[2] || a == handlers[3] ||
                    a == doubles::player_record_update) {
                    seen.push_back(a);
                }
            }
            EXPECT_EQ(seen, expected) << state;
            if (state >= 4) {
                EXPECT_EQ(words(v, record_words), before) << state;
            }
        }
        if (c.panel) {
            const kravel_test::RecordedCall call = table.calls(doubles::player_record_update).back();
            EXPECT_EQ(call.a[0], hud_panel_1);
            EXPECT_EQ(call.a[1], v);
            // The gauge of 42.75 reaches the panel as a whole number, with its fraction dropped.
            EXPECT_EQ(rdram.h(hud_panel_1 + 20), 42);
        }
    }
}

TEST_F(Computer, PlacementAndStop) {
    start_computer(2, 0x800151E0, 4);
    const std::uint32_t start = 0x80270401;   // odd: read bytewise
    const double s = 0.3;                     // 32767 x 0.3 rounds apart in single precision
    rdram.set_d(0x800969A0, s);
    const std::int16_t xyz[3] = {-32768, -1, 32767};
    for (std::uint32_t at : {start, start + 1}) {
        SCOPED_TRACE(testing::Message() << std::hex << at);
        // The course's entry points 10 bytes before the coordinates, which are three big-endian
        // signed halfwords. The loop tries an odd and then an even address.
        rdram.w(0x8008FA08 + 4 * course::course_index) = at - 10;
        for (std::uint32_t i = 0; i < 3; i++) {
            rdram.b(at + 2 * i) = std::uint8_t(std::uint16_t(xyz[i]) >> 8);
            rdram.b(at + 2 * i + 1) = std::uint8_t(xyz[i]);
        }
        // Setting the entry bit again makes each pass run the placement. Without it the second
        // pass would go straight to the autopilot.
        rdram.b(v + V::flags) |= 0x80;
        rdram.set_f(v + V::bank, 33.0f);
        table.forget_calls();
        expect_reference(ref::place, v, func_8001573C);
        bool single_differs = false;
        for (std::uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(rdram.f(v + V::position + 4 * i), float(double(xyz[i]) * s));
            single_differs = single_differs || float(double(xyz[i]) * s) != float(xyz[i]) * float(s);
        }
        // This guards the test data: at least one coordinate must come out differently in single
        // precision, or the checks above could not tell which precision was used.
        EXPECT_TRUE(single_differs);
        EXPECT_EQ(words(v + V::velocity, 3), (Words{0, 0, bits(-125.0f)}));
        EXPECT_EQ(rdram.w(v + V::speed), rdram.w(course::vehicle_params + VehicleParams::speed_start));
        EXPECT_EQ(rdram.b(v + V::flags) & 0x80, 0);
        std::vector<std::uint32_t> resets;
        for (std::uint32_t a : table.call_order()) {
            if (a == 0x80057F78 || a == 0x80057FF8 || a == autopilot) resets.push_back(a);
        }
        // The entry calls the two resets in this order and leaves the autopilot for the next call.
        EXPECT_EQ(resets, (std::vector<std::uint32_t>{0x80057F78, 0x80057FF8}));
    }
    // Placed, the autopilot drives.
    table.forget_calls();
    expect_reference(ref::place, v, func_8001573C);
    EXPECT_EQ(table.count(autopilot), 1u);
    EXPECT_EQ(table.count(0x80057F78), 0u);

    // Stop.
    const std::uint32_t object = v + V::draw_objects;
    // The starting value has a bit outside 0x11, so the 0x0111 expected below shows that the stop
    // adds its bits and keeps those already there. Handling is set to 3 for a similar reason: the
    // stop must leave it alone.
    rdram.h(object + 4) = 0x0100;
    rdram.put_floats(v + V::steering, {3.0f, 4.0f});
    rdram.b(v + V::throttle) = 1;
    rdram.b(v + V::push_counter) = 2;
    rdram.b(v + V::handling) = 3;
    expect_reference(ref::stop_state, v, func_8001583C);
    EXPECT_EQ(rdram.h(object + 4), 0x0111);
    EXPECT_EQ(rdram.h(object + 6), 6294);
    EXPECT_EQ(rdram.w(object + 0x34), 0xFFFFFF00u);
    EXPECT_EQ(rdram.b(v + V::throttle), 0);
    EXPECT_EQ(rdram.b(v + V::push_counter), 0);
    EXPECT_EQ(rdram.b(v + V::handling), 3);
    for (std::uint32_t at : {V::speed, V::pitch_input, V::steering}) EXPECT_EQ(rdram.w(v + at), 0u);
    EXPECT_EQ(rdram.f(v + V::factor_a), 0.15625f);
    EXPECT_EQ(rdram.f(v + V::factor_b), 0.15625f);
}

// Eight computer vehicles of the grid (order bytes 1 to 8) through vehicle_update on the walled
// fixture course, as the race steps them: the stage 0, 1, 2, 3, then 0 again with state 1 set,
// every frame's records against the reference's run of the same frames.
TEST_F(Computer, EightVehiclesThroughThreeHundredFramesMatchTheReference) {
    constexpr int frames = 300, race_start = 70;
    // The comparison covers the words of each vehicle record that come before its draw objects.
    constexpr std::uint32_t status_out = 0x80253000, compared = V::draw_objects / 4;
    const course::CourseFixture walled{fixture.layout().base, 0x180000, course::Walls::on};
    walled.write(rdram);
    // The grid faces the first straight (+x).
    for (std::uint32_t i = 0; i < 8; i++) {
        start_computer(i, 0x800151E0, i + 1, course::computer_vehicle_params);
        const std::uint32_t vi = vehicle_0 + vehicle_size * i;
        for (std::uint32_t m : {V::body_matrix, V::display_matrix}) {
            // The matrices and the axes hold the same three directions and have to agree, so both
            // are written for the body and for the display.
            rdram.put_floats(vi + m, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1});
        }
        for (std::uint32_t a : {V::body_axes, V::display_axes}) rdram.put_floats(vi + a, {0, 0, -1, 0, 1, 0, 1, 0, 0});
    }
    rdram.b(vehicle_count) = 8;
    const auto stage = [](int f) { return f < 10 ? 0u : f < 50 ? 1u : f < 60 ? 2u : f < race_start ? 3u : 0u; };

    std::vector<Words> requests = sync(vehicle_0);
    poke_range(requests, vehicles, vehicles + 8 * vehicle_size);
    poke_range(requests, 0x8013FC80, 0x8013FCA0);
    std::vector<Words> host;
    std::vector<int> lift_off(8, -1);
    std::vector<std::vector<std::uint16_t>> nodes(8);
    for (int f = 0; f < frames; f++) {
        rdram.w(frame_counter) = std::uint32_t(f);
        rdram.w(race_phase) = stage(f);
        if (f == race_start) {
            for (std::uint32_t i = 0; i < 8; i++) rdram.b(vehicle_0 + vehicle_size * i + V::control_step) = 1;
        }
        for (std::uint32_t a : {frame_counter, race_phase}) poke(requests, a, words(a, 1));
        Words w;
        for (std::uint32_t i = 0; i < 8; i++) {
            const std::uint32_t vi = vehicle_0 + vehicle_size * i;
            // After the first copy of memory, only this word of each vehicle is sent again. The
            // rest of the reference's record comes from its own earlier frames, so a difference is
            // carried forward and not hidden by a fresh copy.
            poke(requests, vi, words(vi, 1));
            caller.call(vehicle_update, Args().w(status_out).w(vi));
            // The update and the peek are only queued here, in the order the host runs them, and
            // the whole race is replayed in one run after the loop.
            requests.push_back({ref::update, status_out, vi});
            peek(requests, vi, compared);
            const Words r = words(vi, compared);
            w.insert(w.end(), r.begin(), r.end());
            // The pitch is -20 for a single call at lift-off, which makes it the marker for that
            // frame. The check that nothing was stored before catches a second lift-off.
            if (rdram.f(vi + V::pitch_input) == -20.0f && stage(f) == 1) {
                EXPECT_EQ(lift_off[i], -1) << "vehicle " << i << " frame " << f;
                lift_off[i] = f;
            }
            const std::uint16_t node = rdram.h(vi + V::node_index);
            if (nodes[i].empty() || nodes[i].back() != node) nodes[i].push_back(node);
        }
        host.push_back(w);
    }
    const std::vector<Words> answers = reference.run(requests);
    std::vector<Words> seen;
    for (const Words& a : answers) {
        if (!a.empty()) seen.push_back(a);
    }
    // A record longer than 240 words comes back in several answers, so the division rounds up: 241
    // words would take two. Vehicle i of frame f then starts at (f * 8 + i) * per_vehicle.
    const std::uint32_t per_vehicle = (compared + 239) / 240;
    ASSERT_EQ(seen.size(), std::size_t(frames) * 8 * per_vehicle);
    for (int f = 0; f < frames; f++) {
        for (std::uint32_t i = 0; i < 8; i++) {
            const Words r = joined(seen, (std::size_t(f) * 8 + i) * per_vehicle, compared);
            for (std::uint32_t k = 0; k < compared; k++) {
                const std::uint32_t mine = host[std::size_t(f)][i * compared + k];
                if (mine != r[k] && !(std::isnan(kravel_test::float_from(mine)) && std::isnan(kravel_test::float_from(r[k])))) {
                    // The test stops at the first difference, as later frames build on this one
                    // and would mostly repeat it.
                    FAIL() << "frame " << f << ", vehicle " << i << ", +" << 4 * k << ": " << std::hex << mine
                           << " against the reference's " << r[k];
                }
            }
        }
    }
    // Order byte n lifts off (30 n) >> 3 frames after the first of stage 1.
    for (std::uint32_t i = 0; i < 8; i++) EXPECT_EQ(lift_off[i], 10 + int((30 * (i + 1)) >> 3)) << i;
    // Then each follows the ring node by node, round the first corner (node 2) at least.
    for (std::uint32_t i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_GE(nodes[i].size(), 4u);
        // The list holds a node only when it changes, so neighbouring entries must be successive
        // nodes, with 7 followed by 0. A skipped node or a step backwards fails here.
        for (std::size_t k = 1; k < nodes[i].size(); k++) EXPECT_EQ(nodes[i][k], (nodes[i][k - 1] + 1) % 8);
    }
}

} // namespace computer
} // namespace vehicle_test
