// The control handlers, the input mapping and its stick steps, the recording and replay of the
// control word, and the four control steps, on a vehicle started on the fixture course.
#include "vehicle_fixture.h"

namespace vehicle_test {
namespace {

using namespace kravel::vehicle;

constexpr std::uint32_t value_at = 0x80300000;     // an s32 stick value
constexpr std::uint32_t mapping_at = 0x80300100;   // an input mapping record
// Room for the 5860 halfwords the recording test fills, 11720 bytes in all, so the buffer ends
// well below the player records at 0x80320000.
constexpr std::uint32_t buffer_at = 0x80310000;    // recording and replay buffers
constexpr std::uint32_t player_1_record = 0x80320000, player_2_record = 0x80320400;
constexpr std::uint16_t button_a = 0x8000, button_b = 0x4000, button_z = 0x2000, button_r = 0x0010;

class Controls : public VehicleTest {
protected:
    // Both mapping records are 8 bytes: a stick y sign byte at +0 and three button masks at +2, +4
    // and +6, which feed bits 0x8000, 0x4000 and 0x2000 of the control word. Their addresses go
    // into the two global pointers the player handlers read, so a test can use the handlers
    // without passing a mapping.
    Controls() {
        start(v);
        // Player mappings: A, B and Z for buttons 1 to 3; player 1 with the stick y as it stands.
        rdram.b(mapping_at) = 1;
        rdram.h(mapping_at + 2) = button_a;
        rdram.h(mapping_at + 4) = button_b;
        rdram.h(mapping_at + 6) = button_z;
        rdram.w(0x8013FFA0) = mapping_at;
        rdram.w(0x8013FFA4) = mapping_at + 8;
        rdram.b(mapping_at + 8) = 0;
        rdram.h(mapping_at + 10) = button_r;
        rdram.h(mapping_at + 12) = button_a;
        rdram.h(mapping_at + 14) = button_b;
        rdram.w(0x8013FC80) = player_1_record;
        rdram.w(0x8013FC84) = player_2_record;
    }
    // Writes one pad as the handlers read it: signed x and y bytes, then the button halfword at
    // +2. A reading of -80 is stored as 0xB0.
    void pad(std::uint32_t record, std::int8_t x, std::int8_t y, std::uint16_t buttons) {
        rdram.b(record) = std::uint8_t(x);
        rdram.b(record + 1) = std::uint8_t(y);
        rdram.h(record + 2) = buttons;
    }
    // Calls the mapping directly, without a pad or a control step. The readings go in as
    // sign-extended words, so -80 arrives as 0xFFFFFFB0.
    void map(std::uint16_t buttons, std::int8_t x, std::int8_t y, std::uint32_t mapping = mapping_at) {
        caller.call(vehicle_map_input, Args().w(v).w(buttons).w(std::uint32_t(std::int32_t(x))).w(std::uint32_t(std::int32_t(y))).w(mapping));
    }
    // The control word keeps each stick as a six-bit field with 20 added: x in bits 6 to 11, y in
    // bits 0 to 5. A field of 22 reads as +2 and one of 18 as -2; a field of 0 is full deflection,
    // -20, not the centre.
    std::int32_t stick_x() const { return std::int32_t((rdram.h(v + V::control) >> 6) & 63) - 20; }
    std::int32_t stick_y() const { return std::int32_t(rdram.h(v + V::control) & 63) - 20; }

    // Set by its own initialiser before the constructor body runs, which is why start(v) can
    // already use it.
    const std::uint32_t v = vehicle_0;
};

TEST_F(Controls, StickStepsMoveTwoAPerCallTowardsTheReadingInBothCopies) {
    struct Case {
        const char* what;
        std::int32_t start, reading;
        std::vector<std::int32_t> values;
    };
    // The odd starts show that a step of two is cut at the limit: 11 with reading 30 becomes 12,
    // not 13, and -19 becomes -20, not -21. A reversal spends one whole call on 0, so 10 with
    // reading -80 gives 0 and only then -2.
    const Case cases[] = {
        {"80 gives 20 in ten calls", 0, 80, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20}},
        {"a reversal is 0 first", 10, -80, {0, -2, -4, -6}},
        {"a small reading takes a positive value down", 5, 2, {2, 0, 0}},
        {"a small negative reading too", 5, -2, {2, 0}},
        {"a negative value with a small reading is 0 at once", -7, 1, {0}},
        {"0 resets", 13, 0, {0}},
        {"a middle reading is a limit", 11, 30, {12, 12}},
        {"the low limit", -19, -127, {-20, -20}},
        {"at the reading's step", 12, 31, {12}},
    };
    for (kravel_func f : {stick_step_toward, func_8005CC48}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            rdram.w(value_at) = std::uint32_t(c.start);
            std::vector<std::int32_t> seen;
            // The value is written once per case and each call continues from the result of the
            // one before, so the length of the expected list sets the number of calls. A repeated
            // last entry checks that the value stays where it is.
            for (std::size_t i = 0; i < c.values.size(); i++) {
                caller.call(f, Args().w(value_at).w(std::uint32_t(c.reading)));
                seen.push_back(std::int32_t(rdram.w(value_at)));
            }
            EXPECT_EQ(seen, c.values);
        }
    }
    // Each copy is its own entry in the lookup.
    EXPECT_EQ(get_function(0x8005CB50), &stick_step_toward);
    EXPECT_EQ(get_function(0x8005CC48), &func_8005CC48);
}

TEST_F(Controls, MappingSetsAndClearsTheButtonBitsAndStepsBothSticks) {
    // Starting with the four top bits all clear and then all set shows the mapped bits being both
    // set and cleared. Bit 0x1000 belongs to no mapped button and has to come through as it was.
    for (const std::uint16_t before : {std::uint16_t(0x0000), std::uint16_t(0xF000)}) {
        SCOPED_TRACE(before);
        rdram.h(v + V::control) = std::uint16_t(before | (20 << 6) | 20);   // both sticks at 0
        // 0x0100 is in none of the three masks, so it must leave no trace in the word.
        map(button_a | button_z | 0x0100, 80, 80);
        EXPECT_EQ(rdram.h(v + V::control) & 0xF000, 0xA000u | (before & 0x1000u));
        EXPECT_EQ(stick_x(), 2);
        EXPECT_EQ(stick_y(), 2);
        // The sticks stand at +2 here, so the opposite reading brings them to 0 in this call and
        // to -2, field value 18, only in the next one.
        map(button_b, -80, -80);
        EXPECT_EQ(rdram.h(v + V::control) & 0xF000, 0x4000u | (before & 0x1000u));
        EXPECT_EQ(stick_x(), 0);
        EXPECT_EQ(stick_y(), 0);
        map(0, -80, -80);
        EXPECT_EQ(rdram.h(v + V::control), std::uint16_t((before & 0x1000) | (18 << 6) | 18));
    }
    // A mapping record whose byte +0 is 0 negates the stick y reading; x keeps its sign.
    rdram.h(v + V::control) = (20 << 6) | 20;
    map(button_r, 80, 80, mapping_at + 8);
    EXPECT_EQ(rdram.h(v + V::control), std::uint16_t(0x8000 | (22 << 6) | 18));
}

// The handler maps the pad first and stores the finished word afterwards. The index is compared
// unsigned against 5859: 5858 is the last slot written, and 0xFFFFFFFF is refused as too large
// instead of passing as -1.
TEST_F(Controls, RecordingStoresTheWordOnlyInGameTypeZeroBelowTheLastSlot) {
    struct Case {
        const char* what;
        std::uint8_t game_type;
        std::uint32_t index, buffer;
        bool stored;
    };
    const Case cases[] = {
        {"first slot", 0, 0, buffer_at, true},       {"last slot", 0, 5858, buffer_at, true},
        {"past the last", 0, 5859, buffer_at, false}, {"index -1 (unsigned)", 0, 0xFFFFFFFF, buffer_at, false},
        {"game type 1", 1, 7, buffer_at, false},      {"no buffer", 0, 7, 0, false},
    };
    rdram.b(v + V::control_step) = 4;   // no control step
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Refilled for each case, because a stored case leaves its word behind. The expected word
        // is 0x9514, which differs from the 0xEEEE filler, so a store always counts as a change.
        // The fill reaches slot 5859, one past the last valid slot, so a store there would show up
        // too.
        for (std::uint32_t i = 0; i < 5860; i++) rdram.h(buffer_at + 2 * i) = 0xEEEE;
        rdram.b(game_type) = c.game_type;
        rdram.w(0x8008FC88) = c.index;
        rdram.w(0x8008FA04) = c.buffer;
        // Bit 0x1000 is preset and button A comes from the pad, so the expected word holds one bit
        // kept from before and one bit mapped in this call.
        rdram.h(v + V::control) = 0x1000 | (20 << 6) | 20;
        pad(0x8010CAB0, 0, 0, button_a);
        caller.call(vehicle_control_player1, Args().w(v));
        const std::uint16_t word = rdram.h(v + V::control);
        EXPECT_EQ(word, 0x9000 | (20 << 6) | 20);
        std::uint32_t changed = 0;
        for (std::uint32_t i = 0; i < 5860; i++) changed += rdram.h(buffer_at + 2 * i) != 0xEEEE;
        EXPECT_EQ(changed, c.stored ? 1u : 0u);
        if (c.stored) { EXPECT_EQ(rdram.h(buffer_at + 2 * c.index), word); }
        EXPECT_EQ(rdram.w(0x8008FC88), c.index);   // the handler never advances the index
    }
}

TEST_F(Controls, ReplayReplacesTheWholeWordAndAZeroBufferChangesNothing) {
    // Selector 1 is the drive step. With flags 0 and every bit of the word set, that step would
    // change the record, so the unchanged record also shows that no step runs while the buffer
    // pointer is 0.
    rdram.b(v + V::control_step) = 1;
    rdram.b(v + V::flags) = 0;
    rdram.h(v + V::control) = 0xFFFF;
    rdram.w(0x8008FA00) = 0;
    const Words before = words(v, record_words);
    caller.call(vehicle_control_replay, Args().w(v));
    EXPECT_EQ(words(v, record_words), before);

    rdram.w(0x8008FA00) = buffer_at;
    // The frame counter indexes halfwords, so frame 3 reads buffer offset 6.
    rdram.w(frame_counter) = 3;
    rdram.h(buffer_at + 6) = 0x1000 | (30 << 6) | 5;   // boost, x +10, y -15
    caller.call(vehicle_control_replay, Args().w(v));
    EXPECT_EQ(rdram.h(v + V::control), 0x1000 | (30 << 6) | 5);
    // The step runs after the word is loaded, within the same call, so boost, throttle and both
    // sticks already follow the replayed word.
    EXPECT_EQ(rdram.b(v + V::boost), 1);
    EXPECT_EQ(rdram.b(v + V::throttle), 0);
    EXPECT_EQ(rdram.f(v + V::steering), 10.0f);
    EXPECT_EQ(rdram.f(v + V::pitch_input), -15.0f);
    // A recorded 0 is copied like any other word. Nothing from the old word survives, not even the
    // stick fields, which now stand for -20.
    rdram.h(buffer_at + 6) = 0;
    caller.call(vehicle_control_replay, Args().w(v));
    EXPECT_EQ(rdram.h(v + V::control), 0);
    // The replay runs no step for the stop selector; player 1 does.
    rdram.b(v + V::control_step) = 3;
    rdram.set_f(v + V::speed, 7.0f);
    caller.call(vehicle_control_replay, Args().w(v));
    EXPECT_EQ(rdram.f(v + V::speed), 7.0f);
    // Has to be checked before the player 1 call below, since that handler does call the record
    // update.
    EXPECT_TRUE(table.calls(doubles::player_record_update).empty());
    caller.call(vehicle_control_player1, Args().w(v));
    EXPECT_EQ(rdram.f(v + V::speed), 0.0f);
}

TEST_F(Controls, PlayerHandlersReadTheirPadsAndHandTheVehicleToTheirRecords) {
    rdram.b(v + V::control_step) = 1;
    rdram.b(v + V::flags) = 0;
    rdram.h(v + V::control) = (20 << 6) | 20;
    // Chosen to show the conversions into the player record: 42.75 arrives as the halfword 42, cut
    // and not rounded, and 130.0 is capped to 100.0.
    rdram.set_f(v + V::gauge_percent, 42.75f);
    rdram.set_f(v + V::dash_load, 130.0f);
    pad(0x8010CAB0, 80, -80, button_a);
    pad(0x8010CAB8, -80, 80, button_r);
    caller.call(vehicle_control_player1, Args().w(v));
    EXPECT_EQ(rdram.h(v + V::control), 0x8000 | (22 << 6) | 18);
    EXPECT_EQ(rdram.b(v + V::throttle), 1);
    // Player 2 continues on the same vehicle and the same word, so its steps start from the x +2
    // and y -2 that player 1 left. Button R feeds bit 0x8000 through the second mapping.
    caller.call(vehicle_control_player2, Args().w(v));
    EXPECT_EQ(rdram.h(v + V::control), 0x8000 | (20 << 6) | 16);   // x reversed to 0; y negated, on down
    caller.call(vehicle_control_player2, Args().w(v));
    EXPECT_EQ(rdram.h(v + V::control), 0x8000 | (18 << 6) | 14);
    const std::vector<kravel_test::RecordedCall> calls = table.calls(doubles::player_record_update);
    // One update call for each handler call, with the player's own record as the first argument
    // and the vehicle as the second.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].a[0], player_1_record);
    EXPECT_EQ(calls[1].a[0], player_2_record);
    for (const auto& c : calls) EXPECT_EQ(c.a[1], v);
    EXPECT_EQ(rdram.h(player_1_record + 20), 42);
    EXPECT_EQ(rdram.f(player_1_record + 396), 100.0f);

    // The selector: 0 launch, 1 drive, 2 course reset, 3 stop, 4 and above none.
    rdram.w(0x8013FF38) = 0;
    rdram.b(v + V::control_step) = 0;
    caller.call(vehicle_control_player1, Args().w(v));
    EXPECT_EQ(rdram.w(v + V::hover_offset), rdram.w(0x80098630));
    // Flags are still 0 from the top of the test, so the course reset goes to the autopilot
    // instead of placing the vehicle.
    rdram.b(v + V::control_step) = 2;
    caller.call(vehicle_control_player1, Args().w(v));
    EXPECT_EQ(table.count(autopilot), 1u);
    rdram.b(v + V::control_step) = 4;
    rdram.b(v + V::throttle) = 0;
    // The pad is still held, so the mapping goes on stepping the stick fields even without a
    // control step. The comparison therefore starts at +80, behind the control word.
    const Words before = words(v + 80, 40);
    caller.call(vehicle_control_player1, Args().w(v));
    EXPECT_EQ(words(v + 80, 40), before);
}

TEST_F(Controls, LaunchStaggersTheLiftOffBySetUpNumber) {
    struct Case {
        std::uint8_t game_type, setup;
        int lift_frame;
    };
    // The set-up number does not count in every game type: number 8 lifts on frame 31 in type 1,
    // but on frame 4 in type 0.
    for (const Case c : {Case{1, 1, 4}, Case{1, 8, 31}, Case{3, 0, 1}, Case{0, 8, 4}}) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.game_type) << " set-up " << int(c.setup));
        rdram.b(game_type) = c.game_type;
        rdram.b(v + V::setup_number) = c.setup;
        rdram.set_f(v + V::pitch_input, 5.0f);
        rdram.w(0x8013FF38) = 0;
        // With the start phase at 0 the step neither counts nor touches the pitch input. Counting
        // begins once the phase is 1.
        caller.call(vehicle_step_launch, Args().w(v));
        EXPECT_EQ(rdram.w(v + V::step_counter), 0u);
        EXPECT_EQ(rdram.f(v + V::pitch_input), 5.0f);
        rdram.w(0x8013FF38) = 1;
        int lifted = 0;
        // Forty frames run past the latest expected lift, frame 31, so a second lift would be
        // caught as well.
        for (int frame = 1; frame <= 40; frame++) {
            const float w = rdram.f(v + V::pitch_input);
            caller.call(vehicle_step_launch, Args().w(v));
            EXPECT_EQ(rdram.w(v + V::hover_damping), rdram.w(0x80098638));
            // The lift is recognised by the change to -20.0, which needs the value from before the
            // call. A set-up that lifts on frame 4 shows counters 1, 2 and 3, then 0 on the lift
            // frame itself.
            if (rdram.f(v + V::pitch_input) == -20.0f && w != -20.0f) {
                EXPECT_EQ(lifted, 0);
                lifted = frame;
                EXPECT_EQ(rdram.w(v + V::hover_offset), rdram.w(0x80098634));
                EXPECT_EQ(rdram.w(v + V::step_counter), 0u);
            } else if (lifted == 0) {
                EXPECT_EQ(rdram.w(v + V::hover_offset), rdram.w(0x80098630));
                EXPECT_EQ(rdram.w(v + V::step_counter), std::uint32_t(frame));
            } else {
                EXPECT_EQ(rdram.f(v + V::pitch_input), 0.0f);   // -20.0 for that frame only
            }
        }
        EXPECT_EQ(lifted, c.lift_frame);
    }
    // After the start phase the buttons move w by 1.0 up to the limits.
    rdram.w(0x8013FF38) = 2;
    rdram.b(v + V::handling) = 4;
    rdram.set_f(v + V::pitch_input, 18.5f);
    // With both button bits set, 0x4000 wins and the value rises: 18.5 becomes 19.5, then 20.5 is
    // cut to 20.0. Bit 0x8000 alone, tested below, lowers it to the limit of -20.0.
    rdram.h(v + V::control) = 0xC000;
    for (float expected : {19.5f, 20.0f}) {
        caller.call(vehicle_step_launch, Args().w(v));
        EXPECT_EQ(rdram.f(v + V::pitch_input), expected);
    }
    EXPECT_EQ(rdram.b(v + V::handling), 0);
    EXPECT_EQ(rdram.w(v + V::hover_damping), rdram.w(0x8009863C));
    rdram.h(v + V::control) = 0x8000;
    rdram.set_f(v + V::pitch_input, -19.0f);
    for (float expected : {-20.0f, -20.0f}) {
        caller.call(vehicle_step_launch, Args().w(v));
        EXPECT_EQ(rdram.f(v + V::pitch_input), expected);
    }
    // Without a button the value goes straight from -20.0 to 0 in one call, not back by steps of
    // 1.0.
    rdram.h(v + V::control) = 0;
    caller.call(vehicle_step_launch, Args().w(v));
    EXPECT_EQ(rdram.f(v + V::pitch_input), 0.0f);
}

TEST_F(Controls, DriveStartFrameSetsOnlyTheStickYAndTheStartSpeed) {
    struct Case {
        float ground;
        std::uint16_t word;
        bool boosted;
    };
    // The start speed of 60.0 needs both a probe distance below 1.0 and bit 0x8000. The second
    // case fails the distance at exactly 1.0, the third fails the button.
    for (const Case c : {Case{0.5f, 0x8000, true}, Case{1.0f, 0x8000, false}, Case{0.5f, 0x4000, false}}) {
        SCOPED_TRACE(c.ground);
        rdram.b(v + V::flags) = 0x81;
        // The word also asks for boost, handling and both sticks. None of it may take effect on
        // this frame: the pitch input becomes -20.0 although the y field of 3 would give -17.
        rdram.h(v + V::control) = std::uint16_t(c.word | 0x1000 | 0x2000 | (35 << 6) | 3);
        rdram.set_f(v + V::probe_distance, c.ground);
        rdram.set_f(v + V::speed, 3.0f);
        Words before = words(v, record_words);
        caller.call(vehicle_step_drive, Args().w(v));
        EXPECT_EQ(rdram.b(v + V::flags), 0x01);
        EXPECT_EQ(rdram.f(v + V::pitch_input), -20.0f);
        EXPECT_EQ(rdram.f(v + V::speed), c.boosted ? 12.0f * 5.0f : 3.0f);
        // The flags byte lies in the record's first word, so that word is taken from the result
        // along with the two changed floats. All other words must equal the copy made before the
        // call.
        before[0] = rdram.w(v);
        before[V::pitch_input / 4] = rdram.w(v + V::pitch_input);
        before[V::speed / 4] = rdram.w(v + V::speed);
        EXPECT_EQ(words(v, record_words), before);
    }
}

TEST_F(Controls, DriveCountsPushAndHandlingAndTakesTheSticks) {
    rdram.b(v + V::flags) = 0;
    rdram.w(v + V::status) = status::node_type_7;
    rdram.h(v + V::control) = 0xF000 | (35 << 6) | 3;
    // A hundred frames outlast both counters, so the values checked are their ceilings: 60 for
    // push and 10 for handling.
    for (int frame = 0; frame < 100; frame++) caller.call(vehicle_step_drive, Args().w(v));
    EXPECT_EQ(rdram.b(v + V::push_counter), 60);
    EXPECT_EQ(rdram.b(v + V::handling), 10);
    EXPECT_EQ(rdram.b(v + V::throttle), 1);
    EXPECT_EQ(rdram.b(v + V::boost), 1);
    EXPECT_EQ(rdram.f(v + V::steering), 15.0f);
    EXPECT_EQ(rdram.f(v + V::pitch_input), -17.0f);
    EXPECT_EQ(rdram.f(v + V::heading_gain), 0.25f);
    rdram.w(v + V::status) = 0;
    // With 0x4000 released push falls to 0 at once, while 0x2000 keeps handling at its ceiling.
    // The next word swaps the two bits, so push restarts at 1 and handling drops to 0.
    rdram.h(v + V::control) = 0x2000 | (20 << 6) | 20;
    caller.call(vehicle_step_drive, Args().w(v));
    EXPECT_EQ(rdram.b(v + V::push_counter), 0);
    EXPECT_EQ(rdram.b(v + V::handling), 10);
    EXPECT_EQ(rdram.b(v + V::throttle), 0);
    EXPECT_EQ(rdram.b(v + V::boost), 0);
    EXPECT_EQ(rdram.f(v + V::heading_gain), 0.0f);
    rdram.h(v + V::control) = 0x4000;
    caller.call(vehicle_step_drive, Args().w(v));
    EXPECT_EQ(rdram.b(v + V::push_counter), 1);
    EXPECT_EQ(rdram.b(v + V::handling), 0);
    EXPECT_EQ(rdram.f(v + V::steering), -20.0f);
}

TEST_F(Controls, CourseResetPlacesTheVehicleAtPointOneOrHandsItToTheAutopilot) {
    // Bit 0x80 selects placement. That call clears the bit, so the second call, with nothing else
    // switching it, takes the autopilot path.
    rdram.b(v + V::flags) = 0x80;
    rdram.b(v + V::throttle) = 1;
    rdram.set_f(v + V::bank, 33.0f);
    rdram.w(v + V::status) = 0x3C000000;
    // The reference result is taken before the host call, because that call changes the record
    // both have to start from.
    const Words expected = reference_step(ref::course_reset, v);
    caller.call(vehicle_step_course_reset, Args().w(v));
    expect_record(v, expected);
    EXPECT_EQ(rdram.f(v + V::position), float(60 * 0.1));
    EXPECT_EQ(rdram.f(v + V::velocity + 8), -125.0f);
    EXPECT_EQ(rdram.f(v + V::speed), 12.0f);
    EXPECT_EQ(rdram.b(v + V::throttle), 0);
    EXPECT_EQ(rdram.b(v + V::flags), 0);
    EXPECT_EQ(table.count(autopilot), 0u);

    // Placed, the vehicle is the autopilot's: node 4's record scales its steering.
    rdram.h(v + V::node_index) = 4;
    rdram.set_f(v + V::side_distance, 3.5f);
    rdram.set_f(v + V::heading, -12.25f);
    const Words driven = reference_step(ref::course_reset, v);
    caller.call(vehicle_step_course_reset, Args().w(v));
    ASSERT_EQ(table.count(autopilot), 1u);
    EXPECT_EQ(table.calls(autopilot)[0].a[0], v);
    expect_record(v, driven);
    EXPECT_EQ(rdram.f(v + V::course_error), 3.5f);
    EXPECT_NE(rdram.f(v + V::steering), 0.0f);
    // Placement left the throttle at 0, so a 1 here comes from the autopilot path.
    EXPECT_EQ(rdram.b(v + V::throttle), 1);
}

TEST_F(Controls, StopHoldsEverythingAndSettlesFromTheSixteenthGroundedFrame) {
    rdram.w(v + V::step_counter) = 0;
    for (std::uint32_t at : {V::throttle, V::push_counter, V::handling, V::boost}) rdram.b(v + at) = 3;
    rdram.put_floats(v + V::steering, {5.0f, 6.0f});
    rdram.set_f(v + V::speed, 9.0f);
    const std::uint32_t offset = rdram.w(v + V::hover_offset), damping = rdram.w(v + V::hover_damping);
    int grounded_frames = 0;
    for (int frame = 0; frame < 30; frame++) {
        // Every third frame is airborne, which neither advances nor resets the count. The
        // sixteenth grounded frame is therefore frame 23.
        const bool grounded = frame % 3 != 1;
        rdram.w(v + V::status) = grounded ? status::grounded : 0;
        grounded_frames += grounded;
        // Both hover values are put back before each call, so the step has to write the settled
        // values again on every later frame, airborne ones included.
        rdram.w(v + V::hover_offset) = offset;
        rdram.w(v + V::hover_damping) = damping;
        caller.call(vehicle_step_stop, Args().w(v));
        EXPECT_EQ(rdram.w(v + V::step_counter), std::uint32_t(grounded_frames));
        const bool settled = grounded_frames >= 16;
        EXPECT_EQ(rdram.w(v + V::hover_offset), settled ? rdram.w(0x80098648) : offset) << frame;
        EXPECT_EQ(rdram.w(v + V::hover_damping), settled ? rdram.w(0x8009864C) : damping) << frame;
    }
    for (std::uint32_t at : {V::throttle, V::push_counter, V::handling, V::boost}) EXPECT_EQ(rdram.b(v + at), 0);
    // Compared as raw words, so only +0.0 passes; -0.0 would not.
    EXPECT_EQ(words(v + V::steering, 2), (Words{0, 0}));
    EXPECT_EQ(rdram.w(v + V::speed), 0u);
}

} // namespace
} // namespace vehicle_test
