// The HUD panel's per-frame update (gauge, pulse, needle, countdown, indicator, flicker), the
// vehicle copy and the mini-map markers; the float steps against MIPS reference C.
#include <gtest/gtest.h>

#include <numbers>

#include "kravel_test/mips_reference.h"
#include "modes/modes.h"
#include "modes/screens.h"
#include "screens_reference_program.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace hud_update_test {
namespace {

using kravel_test::Args;
using kravel_test::Words;
namespace addr = kravel::modes::addr;
using namespace kravel::modes::screens;

// These are the game addresses that the call table is keyed by. marker_position and map_update are
// the same routines the tests also call directly as func_80010870 and func_8001071C, so a test can
// run one and count the calls to the other.
constexpr std::uint32_t panel = 0x8013F8A0, compose_srt = 0x80020D1C, copy_matrix = 0x800241F0,
                        map_update = 0x8001071C, marker_position = 0x80010870;

// Each test writes panel, vehicle or map fields straight into emulated memory, runs one game
// function and reads the fields back. Most tests call a single step of the update, so a failure
// points at one element; update() runs them together.
class HudUpdate : public game_test::Game {
protected:
    HudUpdate() {
        sdk_test::place_trig_constants(rdram);
        rdram.set_d(pulse_factor, std::numbers::pi);
        rdram.set_f(dial_full_scale, 240.0f);
        rdram.set_d(map_scale, 0.5);
        rdram.w(addr::random_state) = 1;
        // Every course gets a different origin, c * (100, -50) in x and z, so reading another
        // course's entry moves the marker. Course 3 has its origin at (300, -150).
        for (std::uint32_t c = 0; c < 6; c++) {
            rdram.set_f(course_origins + 12 * c, 100.0f * float(c));
            rdram.set_f(course_origins + 12 * c + 8, -50.0f * float(c));
        }
        // The low digits hold the entry's own index, so a colour read back names the entry it came
        // from: 0x10203007 is entry 7.
        for (std::uint32_t k = 0; k < 12; k++) rdram.w(colour_table + 4 * k) = 0x10203000 | k;
        // The marker tests that call the position routine directly never run the map set-up, so
        // the header's base point has to be present already.
        rdram.h(map_header) = 20;
        rdram.h(map_header + 2) = 70;
        // A non-zero byte here keeps the countdown element running. The countdown test relies on
        // it starting at exactly 1.
        rdram.b(panel + 0x108) = 1;
        // The gauge's rest position. Its drawn position at +0x04 and +0x06 is this plus the shake,
        // which is why 42 and 40 appear as drawn x values below.
        rdram.h(panel + 0x08) = 40;
        rdram.h(panel + 0x0A) = 200;
        rdram.h(panel + 0x40) = std::uint16_t(-160);
        rdram.h(panel + 0x42) = 120;
        rdram.h(panel + 0x26) = 250;
        rdram.h(panel + 0x28) = 190;
    }
    void update() { caller.call(func_80010548, Args().w(panel)); }
    std::int16_t s16(std::uint32_t a) const { return std::int16_t(rdram.h(a)); }
    // The colour is signed because -1 is a legal index that reaches the word before the table; the
    // map set-up test uses it.
    void place(std::uint32_t i, float x, float z, std::uint8_t place = 1, std::int8_t colour = 0) {
        rdram.set_f(addr::vehicle(i) + 0x98, x);
        rdram.set_f(addr::vehicle(i) + 0xA0, z);
        rdram.b(addr::vehicle(i) + 5) = place;
        rdram.b(addr::vehicle(i) + 9) = std::uint8_t(colour);
    }
    // A marker record is 12 bytes: x and y as halfwords, then the colour word at +4 and the shape
    // pointer at +8.
    std::pair<std::int16_t, std::int16_t> marker(std::uint32_t s) const {
        return {s16(map_markers + 12 * s), s16(map_markers + 12 * s + 2)};
    }
};

// The target is at +0x14 and the shown value at +0x16. The shown value moves by one towards the
// target in a frame, and the shake offset at +0x0C alternates between 2 and 0 while it rises.
TEST_F(HudUpdate, GaugeRisesWithAShakeAndFallsOneUnitAFrame) {
    rdram.h(panel + 0x14) = 3;
    std::vector<std::int16_t> offsets, shown, drawn;
    for (int i = 0; i < 5; i++) {
        caller.call(func_80010F78, Args().w(panel));
        offsets.push_back(s16(panel + 0x0C));
        shown.push_back(s16(panel + 0x16));
        drawn.push_back(s16(panel + 0x04));
    }
    // Frame 3 still shakes because the shown value moves from 2 to 3 in it. From frame 4 on the
    // target is met and the offset stays 0.
    EXPECT_EQ(offsets, (std::vector<std::int16_t>{2, 0, 2, 0, 0}));
    EXPECT_EQ(shown, (std::vector<std::int16_t>{1, 2, 3, 3, 3}));
    EXPECT_EQ(drawn, (std::vector<std::int16_t>{42, 40, 42, 40, 40}));
    EXPECT_EQ(s16(panel + 0x06), 200);
    // The target is now two below the shown 3, so a result of 2 tells a single step from a jump to
    // the target. Falling leaves the offset at 0.
    rdram.h(panel + 0x14) = 1;
    caller.call(func_80010F78, Args().w(panel));
    EXPECT_EQ(s16(panel + 0x16), 2);
    EXPECT_EQ(s16(panel + 0x0C), 0);
}

// The pulse level at +0x19 depends on the frame counter's remainder by a period that shrinks as
// the shown value grows. The three pairs tested agree with 60 - 45 * shown / 100 cut to a whole
// number: 0 gives 60, 100 gives 15 and 132 gives 0.6, hence 0.
TEST_F(HudUpdate, PulsePeriodFollowsTheShownValueAndAPeriodOfZeroIsSafe) {
    // Target and shown value are set equal so that the gauge step in the same function leaves the
    // shown value alone; otherwise the period would change between two calls that are compared.
    const auto pulse = [&](std::int16_t shown, std::uint32_t frame) {
        rdram.h(panel + 0x14) = std::uint16_t(shown);
        rdram.h(panel + 0x16) = std::uint16_t(shown);
        rdram.w(addr::frame_counter) = frame;
        caller.call(func_80010F78, Args().w(panel));
        return rdram.b(panel + 0x19);
    };
    struct Case {
        std::int16_t shown;
        std::uint32_t period;
    };
    // The lowest level, 4, comes at both ends of a period and the peak near its middle. For the
    // period 15 the half is frame 7, just short of the true middle, so the check is a bound and
    // not an exact peak.
    for (const Case c : {Case{0, 60}, Case{100, 15}}) {
        EXPECT_EQ(pulse(c.shown, 0), 4) << c.shown;
        EXPECT_EQ(pulse(c.shown, c.period), 4) << c.shown;
        EXPECT_GT(pulse(c.shown, c.period / 2), 200) << c.shown;
        // Equal levels three periods apart show that nothing but the remainder counts: with period
        // 15, frames 1 and 46 must agree.
        for (std::uint32_t f = 1; f < c.period; f++) {
            EXPECT_EQ(pulse(c.shown, f), pulse(c.shown, f + 3 * c.period)) << c.shown << " frame " << f;
        }
    }
    // A shown value of 132 gives the period 0: remainder 0, the lowest level.
    for (std::uint32_t f : {0u, 1u, 7u, 12345u}) EXPECT_EQ(pulse(132, f), 4) << f;
}

// The needle at +0x38 moves a third of the way to its target at +0x34 in a call. The return value
// is 0 while it still moves and 1 once the step is too small to apply.
TEST_F(HudUpdate, NeedleSmoothsRebuildsItsMatrixAndShowsTheExtraModel) {
    // The real routines are passed along so that the matrix is in fact composed and copied; the
    // comparison of the matrix data at the end depends on it.
    table.record(compose_srt, get_function(compose_srt));
    table.record(copy_matrix, get_function(copy_matrix));
    rdram.set_f(panel + 0x34, 120.0f);
    rdram.set_f(panel + 0x38, 0.0f);
    rdram.h(addr::flags) = 0x0002;
    EXPECT_EQ(caller.call(func_80010E40, Args().w(panel)), 0);
    // 0 + (120 - 0) / 3 = 40.
    EXPECT_EQ(rdram.f(panel + 0x38), 40.0f);
    EXPECT_EQ(rdram.w(panel + 0xF0), needle_extra_model);
    EXPECT_EQ(rdram.floats(needle_translation, 3), (std::vector<float>{117.0f, -96.0f, 0.0f}));
    EXPECT_EQ(rdram.floats(needle_scale, 3), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(rdram.floats(needle_rotation, 3), (std::vector<float>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(rdram.h(panel + 0x48), 2u);

    rdram.h(addr::flags) = 0;
    // The bit 0x100 is set beforehand to show that the function ors its own bit 2 into the
    // halfword and keeps the others: 0x102 afterwards.
    rdram.h(panel + 0x48) = 0x100;
    // Wipes the matrix left by the first call (16 floats, 64 bytes), so that a second call that
    // skipped the copy could not pass on the old contents.
    rdram.fill(panel + 0xA0, 64, 0x55);
    rdram.set_f(panel + 0x34, 40.0f + 3.0e-5f);   // a step of 1e-5, below 2^-16
    EXPECT_EQ(caller.call(func_80010E40, Args().w(panel)), 1);
    EXPECT_EQ(rdram.f(panel + 0x38), 40.0f);
    EXPECT_EQ(rdram.w(panel + 0xF0), 0u);
    EXPECT_EQ(rdram.h(panel + 0x48), 0x102u);
    // Two calls of each are expected: the matrix is rebuilt even when the needle has settled and
    // its value did not change.
    const auto composed = table.calls(compose_srt), copied = table.calls(copy_matrix);
    ASSERT_EQ(composed.size(), 2u);
    ASSERT_EQ(copied.size(), 2u);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(composed[k].a[1], needle_translation);
        EXPECT_EQ(composed[k].a[2], needle_rotation);
        EXPECT_EQ(composed[k].a[3], needle_scale);
        // The fifth argument travels on the stack, as the MIPS calling convention passes the first
        // four words in registers.
        EXPECT_EQ(composed[k].stack[0], 4u);
        // The stack grows downwards, so an address below the caller's stack pointer belongs to the
        // function that was called.
        EXPECT_LT(composed[k].a[0], caller.sp()) << "the matrix lives in the caller's frame";
        EXPECT_EQ(copied[k].a[0], composed[k].a[0]);
        EXPECT_EQ(copied[k].a[1], panel + 0xA0);
        // Copying before composing would give the panel whatever the stack buffer held earlier.
        EXPECT_LT(composed[k].sequence, copied[k].sequence);
    }
    // The second call's matrix reached the panel (overwritten before it).
    EXPECT_EQ(rdram.floats(panel + 0xA0, 16), rdram.floats(composed[1].a[0], 16));
}

// The rest position is at +0x100 and +0x102 and the drawn one at +0xFC and +0xFE. While a digit is
// up it is drawn 8 above the rest position, 60 - 8 = 52.
TEST_F(HudUpdate, CountdownDigitsByPhaseThenTheElementStops) {
    rdram.h(panel + 0x100) = 150;
    rdram.h(panel + 0x102) = 60;
    struct Step {
        std::int32_t phase;
        std::uint32_t image;
        std::int16_t y;
        std::uint8_t active;
    };
    // The active byte counts 1, 2, 3 and holds at 3. Phase 0 then clears the image and the byte,
    // and the last step shows that a later phase 3 does not start the element again.
    const Step steps[] = {{3, countdown_3, 52, 2}, {3, countdown_3, 52, 3}, {2, countdown_2, 52, 3},
                          {1, countdown_1, 52, 3}, {0, 0, 60, 0},           {3, 0, 60, 0}};
    for (const Step& s : steps) {
        rdram.w(race_phase) = std::uint32_t(s.phase);
        update();
        EXPECT_EQ(rdram.w(panel + 0x10C), s.image) << s.phase;
        EXPECT_EQ(s16(panel + 0xFE), s.y) << s.phase;
        EXPECT_EQ(s16(panel + 0xFC), 150) << s.phase;
        EXPECT_EQ(rdram.b(panel + 0x108), s.active) << s.phase;
    }
    // Active once: not yet counted to 2, so it stays on.
    rdram.b(panel + 0x108) = 1;
    rdram.w(race_phase) = 0;
    caller.call(func_80011214, Args().w(panel));
    EXPECT_EQ(rdram.b(panel + 0x108), 1);
}

// The sweep offset at +0x118 is added to a base x at +0x114 that the state at +0x11C chooses.
// Between them, state 1 draws from 192 to 256 and state 2 from 96 down to 32.
TEST_F(HudUpdate, IndicatorSweepsAndClearsItsRequest) {
    rdram.h(panel + 0x116) = 30;
    // The offset is not reset between runs, so each run starts from where the one before it ended.
    const auto run = [&](std::uint8_t state, int frames) {
        std::vector<std::int16_t> out;
        rdram.b(panel + 0x11C) = state;
        for (int i = 0; i < frames; i++) {
            update();
            out.push_back(s16(panel + 0x118));
            EXPECT_EQ(s16(panel + 0x110), std::int16_t(rdram.h(panel + 0x114) + out.back()));
            EXPECT_EQ(s16(panel + 0x112), 30);
        }
        return out;
    };
    rdram.b(panel + 0x11D) = 1;
    // Steps of 16 up to 64, after which the offset returns to 0 instead of reaching 80.
    EXPECT_EQ(run(1, 6), (std::vector<std::int16_t>{16, 32, 48, 64, 0, 16}));
    EXPECT_EQ(rdram.h(panel + 0x114), 192u);
    // The first value is 0 because the sweep goes on from the 16 left by state 1: 16 - 16 = 0. It
    // then runs down to -64 and returns to 0.
    EXPECT_EQ(run(2, 6), (std::vector<std::int16_t>{0, -16, -32, -48, -64, 0}));
    EXPECT_EQ(rdram.h(panel + 0x114), 96u);
    // State 0 centres the element and clears the request at +0x11D. The request stayed set through
    // the twelve frames of states 1 and 2, or they would not have moved.
    EXPECT_EQ(run(0, 1), (std::vector<std::int16_t>{0}));
    EXPECT_EQ(rdram.h(panel + 0x114), 160u);
    EXPECT_EQ(rdram.b(panel + 0x11D), 0);
    // State 1 would overwrite this 7 with 192 if the element ran.
    rdram.h(panel + 0x114) = 7;
    rdram.b(panel + 0x11C) = 1;
    update();   // no request: the element is not run
    EXPECT_EQ(rdram.h(panel + 0x114), 7u);
}

TEST_F(HudUpdate, FlickerIsRedOnlyWhenTheDrawIsBelowTheTargetLessFifty) {
    // q of seed 1's first 24 draws below 50, from an independent run of the generator.
    const std::string red_at_100 = "011001010111110000000101";
    // The limits are 50, 0 and -30. A draw is never below the last two, so those runs have no red
    // frame.
    for (std::int16_t target : {100, 50, 20}) {
        // The generator is seeded again for each target, so the three runs see the same 24 draws
        // and differ in the limit alone.
        rdram.w(addr::random_state) = 1;
        rdram.w(hud_frame_count) = 0;
        std::string red;
        for (int i = 0; i < 24; i++) {
            rdram.h(panel + 0x14) = std::uint16_t(target);
            rdram.h(panel + 0x16) = std::uint16_t(target);
            update();
            const std::uint32_t c = rdram.b(panel) << 24 | rdram.b(panel + 1) << 16 | rdram.b(panel + 2) << 8 | rdram.b(panel + 3);
            ASSERT_TRUE(c == 0xFF0000FF || c == 0x00868BFF) << std::hex << c;
            red += c == 0xFF0000FF ? '1' : '0';
        }
        EXPECT_EQ(red, target == 100 ? red_at_100 : std::string(24, '0')) << target;
        EXPECT_EQ(rdram.w(hud_frame_count), 24u);
    }
    // This reads the state after the target of 20, where red is impossible, so the draw is made
    // even when it cannot change the colour.
    EXPECT_EQ(rdram.w(addr::random_state), 0x284797A9u) << "one draw a frame";
}

// The flag 0x1000 stops the race. Every element is first given something to do, so a step that ran
// anyway would show up in the 412 panel bytes, the frame count or the random state.
TEST_F(HudUpdate, StoppedRaceChangesNothingAndNoPanelDoesNothing) {
    table.record(map_update);
    rdram.h(panel + 0x14) = 90;
    rdram.b(panel + 0x11D) = 1;
    rdram.b(panel + 0x11C) = 1;
    rdram.set_f(panel + 0x34, 50.0f);
    rdram.w(race_phase) = 3;
    rdram.h(addr::flags) = 0x1000;
    const auto before = rdram.bytes(panel, 412);
    update();
    caller.call(func_80010548, Args().w(0));
    EXPECT_EQ(rdram.bytes(panel, 412), before);
    EXPECT_EQ(rdram.w(hud_frame_count), 0u);
    EXPECT_EQ(rdram.w(addr::random_state), 1u);
    EXPECT_EQ(table.count(map_update), 0u);
    // With the same set-up and the flag cleared the update does run, which shows that the flag,
    // and not an idle panel, held it back.
    rdram.h(addr::flags) = 0;
    update();
    EXPECT_EQ(table.count(map_update), 1u);
    EXPECT_EQ(rdram.w(hud_frame_count), 1u);
}

// The value at +0x14 is cut towards zero, so 42.9 becomes 42 and -7.9 becomes -7. The meter at
// +0x18C is limited to 100 from above but has no lower limit, so -3.5 passes through.
TEST_F(HudUpdate, VehicleCopyClampsTheMeterAndKeepsAPendingIndicator) {
    const std::uint32_t v = addr::vehicle(2);
    rdram.set_f(v + 0x2C, 42.9f);
    rdram.set_f(v + 0x22C, 150.0f);
    rdram.set_f(v + 0x7C, 33.25f);
    // All other bits are set, so a copy that failed to mask the two state bits would not give 0.
    rdram.w(v + 0x34) = 0xFFF3FFFF;   // bits 18-19 clear
    rdram.b(panel + 0x11C) = 2;
    rdram.b(panel + 0x11D) = 1;
    caller.call(func_80010628, Args().w(panel).w(v));
    EXPECT_EQ(s16(panel + 0x14), 42);
    EXPECT_EQ(rdram.f(panel + 0x18C), 100.0f);
    EXPECT_EQ(rdram.f(panel + 0x34), 33.25f);
    EXPECT_EQ(rdram.b(panel + 0x11C), 0);
    // A state of 0 leaves an earlier request standing. The indicator needs that one more run to go
    // back to its centre, and clears the request itself.
    EXPECT_EQ(rdram.b(panel + 0x11D), 1);
    rdram.set_f(v + 0x22C, -3.5f);
    rdram.set_f(v + 0x2C, -7.9f);
    // Both bits set give state 3, and a non-zero state raises the request that was 0 before.
    rdram.w(v + 0x34) = 3u << 18;
    rdram.b(panel + 0x11D) = 0;
    caller.call(func_80010628, Args().w(panel).w(v));
    EXPECT_EQ(s16(panel + 0x14), -7);
    EXPECT_EQ(rdram.f(panel + 0x18C), -3.5f);
    EXPECT_EQ(rdram.b(panel + 0x11C), 3);
    EXPECT_EQ(rdram.b(panel + 0x11D), 1);
}

TEST_F(HudUpdate, MarkerPositionsTurnOnCoursesTwoAndFour) {
    struct Case {
        std::int8_t course;
        std::int16_t x, y;
    };
    // 10 units in +x of the origin; K = 0.5: (60, 121 - 5) turned, else (65, 121); less 4.
    for (const Case c : {Case{0, 61, 117}, Case{1, 61, 117}, Case{2, 56, 112}, Case{3, 61, 117}, Case{4, 56, 112},
                         Case{5, 61, 117}}) {
        rdram.b(addr::course) = std::uint8_t(c.course);
        // The vehicle stands at the same offset from the origin of each course, so the results can
        // differ only by the turn.
        place(1, 100.0f * c.course + 10.0f, -50.0f * c.course);
        // Slot 3 and vehicle 1 differ on purpose: exchanged arguments would write another record.
        caller.call(func_80010870, Args().w(3).w(1));
        EXPECT_EQ(marker(3), std::make_pair(c.x, c.y)) << int(c.course);
    }
    rdram.b(addr::course) = 0;
    // Far outside the map: x comes to 60 - 100 - 4 = -44 and y to 121 - 150 - 4 = -33, and both
    // are stored as -1.
    place(1, -200.0f, -300.0f);
    caller.call(func_80010870, Args().w(0).w(1));
    EXPECT_EQ(marker(0), std::make_pair(std::int16_t(-1), std::int16_t(-1)));
}

// Slot 0 belongs to vehicle 0 whatever its place. The others follow in order of place, so places
// 1, 2 and 4 take slots 1, 2 and 3 when vehicle 0 is third.
TEST_F(HudUpdate, MarkersSortByPlaceWithTheLeaderShapeAndABlinkingPlayer) {
    rdram.b(addr::course) = 0;
    rdram.b(addr::vehicle_count) = 4;
    place(0, 0.0f, 0.0f, 3, 4);
    place(1, 10.0f, 0.0f, 1, 5);
    place(2, 20.0f, 0.0f, 4, 6);
    place(3, 30.0f, 0.0f, 2, 7);
    // The real position routine stays behind the record, because the x values checked below are
    // its output.
    table.record(marker_position, func_80010870);
    // An even and an odd frame cover both halves of the blink.
    for (std::uint32_t frame : {6u, 7u}) {
        table.forget_calls();
        rdram.w(addr::frame_counter) = frame;
        caller.call(func_8001071C);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
        for (const auto& c : table.calls(marker_position)) calls.push_back({c.a[0], c.a[1]});
        // The pairs are slot and vehicle. Calls come in vehicle order, so vehicle 2 (place 4, slot
        // 3) is handled before vehicle 3 (place 2, slot 2).
        EXPECT_EQ(calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {1, 1}, {3, 2}, {2, 3}}));
        const std::uint32_t shapes[4] = {marker_shapes, marker_shapes, marker_shapes + 12, marker_shapes + 12};
        // Vehicle 0 changes between its own colour 4 and entry 10; the rest keep their colours,
        // listed here in slot order.
        const std::uint32_t colours[4] = {frame % 2 ? 10u : 4u, 5, 7, 6};
        // 56 is the x at the origin and 10 units add 5, so vehicle 3 at 30 gives 71 in slot 2.
        const std::int16_t xs[4] = {56, 61, 71, 66};
        for (std::uint32_t s = 0; s < 4; s++) {
            EXPECT_EQ(rdram.w(map_markers + 12 * s + 8), shapes[s]) << s;
            EXPECT_EQ(rdram.w(map_markers + 12 * s + 4), 0x10203000 | colours[s]) << s;
            EXPECT_EQ(marker(s).first, xs[s]) << s;
        }
    }
    // Nothing at all without vehicles.
    rdram.b(addr::vehicle_count) = 0;
    table.forget_calls();
    const auto before = rdram.bytes(map_markers, 12 * 8);
    caller.call(func_8001071C);
    caller.call(func_80010160);
    EXPECT_EQ(rdram.bytes(map_markers, 12 * 8), before);
    EXPECT_EQ(table.count(marker_position), 0u);
}

// Unlike the per-frame update, the set-up fills the slots in vehicle order and gives both markers
// the plain shape, although vehicle 1 is in first place.
TEST_F(HudUpdate, MapSetUpWritesTheHeaderColoursShapesAndPositions) {
    rdram.b(addr::course) = 3;
    rdram.b(addr::vehicle_count) = 2;
    // Cleared so that the 20 checked below must come from the set-up and not from the fixture.
    rdram.h(map_header) = 0;
    place(0, 300.0f, -150.0f, 2, 3);
    place(1, 310.0f, -140.0f, 1, -1);
    // Vehicle 1 has colour -1, which reads the word just before the table. An index taken as
    // unsigned would read entry 255.
    rdram.w(colour_table - 4) = 0xAABBCCDD;
    caller.call(func_80010160);
    EXPECT_EQ(rdram.h(map_header), 20u);
    EXPECT_EQ(rdram.h(map_header + 2), 70u);
    // Course 3 at 12 bytes an entry gives the offset 36.
    EXPECT_EQ(rdram.w(map_header + 4), map_entries + 36);
    EXPECT_EQ(marker(0), std::make_pair(std::int16_t(56), std::int16_t(117)));
    EXPECT_EQ(marker(1), std::make_pair(std::int16_t(61), std::int16_t(122)));
    EXPECT_EQ(rdram.w(map_markers + 4), 0x10203003u);
    EXPECT_EQ(rdram.w(map_markers + 16), 0xAABBCCDDu);
    EXPECT_EQ(rdram.w(map_markers + 8), marker_shapes + 12);
    EXPECT_EQ(rdram.w(map_markers + 20), marker_shapes + 12);
}

// All requests go to the reference in one batch and the answers are matched by index: 0 is the
// constants, 1 to 189 the pulses, 190 to 195 the needles and 196 to 255 the markers. A new group
// must keep these bounds in step.
TEST_F(HudUpdate, FloatStepsMatchTheProcessor) {
    kravel_test::MipsReference ref(SCREENS_REFERENCE_PROGRAM);
    std::vector<Words> requests = {sdk_test::trig_constants_request()};
    const double factors[] = {std::numbers::pi, 6.2831853, 0.1};
    // 132 is the value with period 0; its neighbour 131, the larger 200 and the negative -5
    // surround it.
    const std::int16_t shown[] = {0, 1, 37, 99, 100, 131, 132, 200, -5};
    // The last counter has its top bit set, so treating it as signed would change the remainder.
    const std::uint32_t frames[] = {0, 1, 7, 29, 59, 1000, 0xFFFFFFF0};
    for (double f : factors) {
        for (std::int16_t s : shown) {
            for (std::uint32_t n : frames) {
                const std::uint64_t b = kravel_test::bits(f);
                // A double travels as two words, high first, and the shown value is sign-extended
                // to a word; the cut to 16 bits in the loop below restores it.
                requests.push_back({2, kravel_test::hi(b), kravel_test::lo(b), std::uint32_t(std::int32_t(s)), n});
            }
        }
    }
    const std::size_t pulses_end = requests.size();
    // Target, current value and full scale. The second and last rows have steps below 2^-16 (about
    // 3.3e-6 and 0), so the settled case is compared too.
    const float dials[][3] = {{120.0f, 0.0f, 240.0f}, {1.0f, 0.99999f, 240.0f}, {-33.3f, 17.7f, 99.5f},
                              {1e6f, -1e6f, 3.0f},    {0.1f, 0.2f, 7.0f},       {50.0f, 50.0f, 0.7f}};
    for (const auto& d : dials) requests.push_back({3, kravel_test::bits(d[0]), kravel_test::bits(d[1]), kravel_test::bits(d[2])});
    const std::size_t needles_end = requests.size();
    const float spots[][2] = {{10.0f, 0.0f}, {-37.3f, 12.9f}, {123.456f, -77.7f}, {-1000.0f, 5.0f}, {3.3f, -999.0f}};
    const double scales[] = {0.5, 0.0731, 1.0 / 3.0};
    for (double k : scales) {
        // Courses 2 and 4 are turned, 0 and 3 are not.
        for (std::int8_t c : {0, 2, 3, 4}) {
            for (const auto& p : spots) {
                const std::uint64_t b = kravel_test::bits(k);
                // The request carries the course origin and the header's 20 and 70, which must
                // equal what the fixture puts in memory.
                requests.push_back({4, kravel_test::bits(p[0] + 100.0f * c), kravel_test::bits(p[1] - 50.0f * c),
                                    kravel_test::bits(100.0f * c), kravel_test::bits(-50.0f * c), kravel_test::hi(b),
                                    kravel_test::lo(b), std::uint32_t(c), 20, 70});
            }
        }
    }
    const auto want = ref.run(requests);
    for (std::size_t k = 1; k < pulses_end; k++) {
        const Words& r = requests[k];
        rdram.set_dw(pulse_factor, kravel_test::join(r[1], r[2]));
        rdram.h(panel + 0x14) = std::uint16_t(r[3]);
        rdram.h(panel + 0x16) = std::uint16_t(r[3]);
        rdram.w(addr::frame_counter) = r[4];
        caller.call(func_80010F78, Args().w(panel));
        ASSERT_EQ(rdram.b(panel + 0x19), want[k][0]) << std::int32_t(r[3]) << " frame " << r[4];
    }
    for (std::size_t k = pulses_end; k < needles_end; k++) {
        const Words& r = requests[k];
        // Values are stored and compared as raw words, so a difference in the last bit of a float
        // fails.
        rdram.w(panel + 0x34) = r[1];
        rdram.w(panel + 0x38) = r[2];
        rdram.w(dial_full_scale) = r[3];
        // This call has to come first: the two checks after it read what it wrote.
        EXPECT_EQ(std::uint32_t(caller.call(func_80010E40, Args().w(panel))), want[k][2]);
        EXPECT_EQ(rdram.w(panel + 0x38), want[k][0]);
        EXPECT_EQ(rdram.w(needle_rotation + 8), want[k][1]);
    }
    for (std::size_t k = needles_end; k < requests.size(); k++) {
        const Words& r = requests[k];
        rdram.set_dw(map_scale, kravel_test::join(r[5], r[6]));
        rdram.b(addr::course) = std::uint8_t(r[7]);
        rdram.w(addr::vehicle(5) + 0x98) = r[1];
        rdram.w(addr::vehicle(5) + 0xA0) = r[2];
        caller.call(func_80010870, Args().w(1).w(5));
        EXPECT_EQ(rdram.h(map_markers + 12), want[k][0]) << k;
        EXPECT_EQ(rdram.h(map_markers + 14), want[k][1]) << k;
    }
}

} // namespace
} // namespace hud_update_test
