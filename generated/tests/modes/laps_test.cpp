// The race clock and lap timing on a fake OS clock of 1/30 s a frame (33,333 us), the final lap
// and the finish; the vehicle loop's warnings and out-of-race bookkeeping; the ranking.
#include <algorithm>

#include "modes_fixture.h"

namespace modes_test {
namespace {

// The OS counter runs at 46.875 MHz, so 1/30 s is 1,562,500 counts, or 33,333.33 us, cut to
// 33,333.
constexpr std::uint64_t frame_counts = 1562500;
constexpr std::uint32_t frame_us = 33333;
constexpr std::uint8_t line = 5;

// A frame is two calls: func_8001D7F0 reads the fake OS clock and advances the race clock, then
// func_8001D660 times the laps and looks for line crossings. Vehicles move by having their node
// numbers set.
class LapTiming : public ModesTest {
protected:
    LapTiming() {
        // The fake returns the time first and advances it afterwards, so successive readings are
        // exactly one frame apart. The 64-bit result goes back in a register pair.
        table.fake(fn::osGetTime, [this](std::uint8_t*, kravel_context* ctx) {
            kravel::translated::ret_pair(ctx, clock);
            clock += frame_counts;
        });
        record({fn::stop_music, fn::start_music, fn::osScRemoveClient});
        record_own(0x8001DF74);
        record_own(0x8001E06C);
        rdram.set_d(addr::frame_time_divisor, 1000.0);
        rdram.b(addr::line_node) = line;
        rdram.b(addr::laps_per_race) = 2;
        rdram.b(addr::vehicle_count) = 2;
        // 0xFF means that nobody has finished; the finish test expects vehicle 0's number here
        // later.
        rdram.b(addr::first_finisher) = 0xFF;
        // One microsecond under three minutes, which the tests that leave it alone do not reach.
        rdram.w(addr::time_limit) = 179999999;
        // The final lap's music is looked up by course, so entry 4 must hold the 13 that the music
        // call is checked for.
        rdram.b(addr::course) = 4;
        rdram.b(addr::final_lap_sequences + 4) = 13;
        rdram.w(addr::race_state) = 3;
        // Both vehicles start in the race with the last and the current node on the line, so no
        // crossing is pending.
        for (std::uint32_t i = 0; i < 2; i++) {
            rdram.b(addr::vehicle(i) + addr::veh::race_state) = 1;
            rdram.b(addr::lap_record(i) + addr::lap::node) = line;
            rdram.h(addr::vehicle(i) + addr::veh::node_index) = line;
        }
        for (std::uint32_t k = 0; k < 5; k++) rdram.w(addr::best_laps + 4 * k) = 40000000 + 1000000 * k;
        call(func_8001D7F0);   // the first stamp
    }
    // One frame of the race clock with vehicle i on these nodes.
    void frame(std::uint32_t node0, std::uint32_t node1 = line) {
        rdram.h(addr::vehicle(0) + addr::veh::node_index) = std::uint16_t(node0);
        rdram.h(addr::vehicle(1) + addr::veh::node_index) = std::uint16_t(node1);
        call(func_8001D7F0);
        call(func_8001D660);
    }
    std::uint8_t laps(std::uint32_t i = 0) const { return rdram.b(addr::lap_record(i)); }
    std::uint32_t slot(std::uint32_t k, std::uint32_t i = 0) const { return rdram.w(addr::lap_record(i) + 4 + 4 * k); }

    // Adding one frame to the low word 0xFFFF0000 carries into the high word, so the first
    // difference is right only when taken in 64 bits. The initialiser runs before the
    // constructor's body, which takes the first stamp.
    std::uint64_t clock = 0x00000001FFFF0000ull;   // the first frames cross a word boundary
};

TEST_F(LapTiming, FramesOf33333MicrosecondsAndTheLineCrossings) {
    frame(line);
    EXPECT_EQ(rdram.dw(addr::frame_count_elapsed), frame_counts);
    EXPECT_EQ(rdram.w(addr::race_clock), frame_us);
    EXPECT_EQ(slot(1), frame_us) << "lap 1 is timed before the first crossing";
    EXPECT_EQ(rdram.w(addr::view_frame_counter), 1u);
    // Going from the line to the node after it is the forward crossing; the opposite step is the
    // backward one.
    frame(line + 1);   // forward: lap 1
    EXPECT_EQ(laps(), 1u);
    EXPECT_EQ(rdram.b(addr::lap_record(0) + addr::lap::message), 80u);
    frame(line);       // backward
    EXPECT_EQ(laps(), 1u);
    EXPECT_EQ(rdram.b(addr::lap_record(0) + addr::lap::backward), 1u);
    // The message timer was set to 80 by the crossing and has lost one since.
    EXPECT_EQ(rdram.b(addr::lap_record(0) + addr::lap::message), 79u);
    frame(line + 1);   // made good, no lap
    EXPECT_EQ(laps(), 1u);
    EXPECT_EQ(rdram.b(addr::lap_record(0) + addr::lap::backward), 0u);
    // The jump from line + 3 to the line stands for the rest of the lap. It does not count as
    // backward, since that takes the step from line + 1.
    frame(line + 3);
    frame(line);
    frame(line + 1);   // lap 2 counted: the final lap begins
    EXPECT_EQ(laps(), 2u);
    EXPECT_EQ(table.count(0x8001DF74), 1u);
    EXPECT_EQ(table.calls(0x8001DF74)[0].a[0], 0u);
    EXPECT_EQ(order_of({fn::stop_music, fn::start_music}), (std::vector<std::uint32_t>{fn::stop_music, fn::start_music}));
    EXPECT_EQ(table.calls(fn::start_music)[0].a[0], 13u);
    EXPECT_EQ(table.calls(fn::start_music)[0].a[1], 0u);
    EXPECT_NE(rdram.h(addr::flags) & 0x0010, 0);
    // Crossing backwards again and again: the backward count stops at 255.
    for (int k = 0; k < 300; k++) {
        // Each pass makes one backward crossing. The step from the line to line + 2 skips the
        // forward crossing, so nothing is made good and 300 passes reach the limit.
        frame(line + 2);
        frame(line + 1);
        frame(line);
    }
    EXPECT_EQ(rdram.b(addr::lap_record(0) + addr::lap::backward), 255u);
    EXPECT_EQ(laps(), 2u);
    EXPECT_EQ(table.count(0x8001DF74), 1u);
    EXPECT_EQ(table.count(fn::start_music), 1u) << "the final-lap music starts once";
}

TEST_F(LapTiming, TheCarryOfALapIntoTheNextTheTotalAndTheFinish) {
    rdram.h(addr::flags) = 0x8000;
    // Crosses the line with the current lap's slot at `time` after the crossing frame's timing.
    const auto cross_at = [&](std::uint32_t k, std::uint32_t time) {
        // The vehicle comes to the line from line + 2, so that this approach is not taken for a
        // backward crossing.
        frame(line + 2);
        frame(line);
        // One frame is subtracted because the next one adds it before the crossing is seen; the
        // lap then ends at exactly the time asked for.
        rdram.w(addr::lap_record(0) + 4 + 4 * k) = time - frame_us;
        frame(line + 1);
    };
    frame(line + 1);   // lap 1
    cross_at(1, 62345678);
    EXPECT_EQ(laps(), 2u);
    EXPECT_EQ(slot(1), 62345678u);
    EXPECT_EQ(slot(2), 678u) << "the part below a millisecond carried";
    EXPECT_EQ(rdram.w(addr::best_laps + 16), 44000000u) << "62 s is not better than the fifth";
    EXPECT_EQ(rdram.b(addr::lap_record(0) + 1), 0u);
    // The finish comes when the lap count passes laps_per_race: 3 with a race of 2.
    cross_at(2, 41500000);   // lap 3 counted: the finish
    EXPECT_EQ(laps(), 3u);
    EXPECT_EQ(slot(3), 0u);
    EXPECT_EQ(rdram.b(addr::first_finisher), 0u);
    EXPECT_EQ(rdram.w(addr::result_p1), 1u);
    EXPECT_EQ(rdram.b(addr::vehicle(0) + addr::veh::race_state), 2u);
    EXPECT_EQ(rdram.b(addr::vehicle(0)) & 0x98, 0x98);
    EXPECT_EQ(rdram.w(addr::vehicle(0) + addr::veh::params), addr::computer_params);
    // The total takes whole milliseconds from each lap: 62345678 counts as 62345000, as its 678 us
    // were carried into lap 2.
    EXPECT_EQ(rdram.w(addr::lap_record(0) + addr::lap::total), 62345000u + 41500000u);
    // 41.5 s goes in third and moves the later times down, so the old fifth, 44 s, ends up in the
    // sixth word.
    const std::uint32_t best[6] = {40000000, 41000000, 41500000, 42000000, 43000000, 44000000};
    for (std::uint32_t k = 0; k < 6; k++) EXPECT_EQ(rdram.w(addr::best_laps + 4 * k), best[k]) << k;
    EXPECT_EQ(rdram.b(addr::lap_record(0) + 1), 0x04u) << "lap 2 reaches the list, lap 1 does not";
    // A finished vehicle leaves the lap tracking; the race clock runs on.
    const std::uint32_t clock_then = rdram.w(addr::race_clock);
    frame(line + 2);
    frame(line);
    frame(line + 1);
    EXPECT_EQ(laps(), 3u);
    EXPECT_EQ(slot(3), 0u);
    // Three more frames were run and the clock took all of them.
    EXPECT_EQ(rdram.w(addr::race_clock), clock_then + 3 * frame_us);
}

// The cases build on each other: every insertion works on the list the previous one left. A time
// must be strictly smaller than an entry to go before it.
TEST_F(LapTiming, TheBestLapList) {
    struct Case {
        std::uint32_t t;
        std::vector<std::uint32_t> list;
    };
    const std::vector<Case> cases = {
        {44000000, {40, 41, 42, 43, 44, 0}},        // equal to the fifth: stays out
        {41500000, {40, 41, 415, 42, 43, 44}},
        {39000000, {39, 40, 41, 415, 42, 43}},
    };
    rdram.w(addr::best_laps + 20) = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        call(func_8001DD30, Args().w(c.t));
        for (std::uint32_t k = 0; k < 6; k++) {
            const std::uint32_t v = c.list[k];
            // Entries of 100 or more are in tenths of a second, so 415 stands for 41.5 s; the
            // others are whole seconds.
            EXPECT_EQ(rdram.w(addr::best_laps + 4 * k), v >= 100 ? v * 100000 : v * 1000000) << k;
        }
    }
}

TEST_F(LapTiming, TheTwoPlayerFinishAndTheTimeLimit) {
    rdram.b(addr::game_type) = 5;
    rdram.b(addr::laps_per_race) = 1;
    frame(line + 1, line + 1);   // lap 1 of both: vehicle 1 starts the final-lap music too (first: 0)
    EXPECT_EQ(table.count(fn::start_music), 1u);
    frame(line + 2, line + 2);
    frame(line, line + 3);
    // With one lap a race, the second forward crossing is the finish. Vehicle 1 waits at line + 3,
    // so it is still racing when the new limit is set.
    frame(line + 1, line + 3);   // vehicle 0 finishes first: 10 s for vehicle 1
    EXPECT_EQ(rdram.w(addr::result_p1), 1u);
    EXPECT_EQ(rdram.w(addr::time_limit), rdram.w(addr::race_clock) + 10000000);
    while (rdram.w(addr::race_clock) < rdram.w(addr::time_limit)) frame(line + 2, line + 3);
    // Ten seconds are not a whole number of frames: 300 frames make 9,999,900 us and the next
    // would pass the limit, so equality shows that the clock is cut back to it.
    EXPECT_EQ(rdram.w(addr::race_clock), rdram.w(addr::time_limit)) << "held at the limit";
    EXPECT_EQ(rdram.w(addr::result_p2), 4u);
    EXPECT_EQ(rdram.w(addr::result_p1), 1u);
    EXPECT_NE(rdram.h(addr::flags) & 0x0001, 0) << "the warning flag keeps its value";
    // A limit under ten seconds never sets the warning.
    rdram.h(addr::flags) = 0;
    // One second is left here and still there is no warning, because the limit itself is below ten
    // seconds.
    rdram.w(addr::time_limit) = 9000000;
    rdram.w(addr::race_clock) = 8000000;
    frame(line + 2, line + 3);
    EXPECT_EQ(rdram.h(addr::flags) & 0x0001, 0);
    rdram.w(addr::time_limit) = 20000000;
    // One frame brings the clock to exactly 10,000,000 with the limit at 20,000,000; the warning
    // needs less than ten seconds left, so it comes a frame later.
    rdram.w(addr::race_clock) = 10000000 - frame_us;
    frame(line + 2, line + 3);
    EXPECT_EQ(rdram.h(addr::flags) & 0x0001, 0) << "exactly 10 s left";
    frame(line + 2, line + 3);
    EXPECT_NE(rdram.h(addr::flags) & 0x0001, 0);
}

// Here a crossing ends a lap by restarting the race clock, the lap's time goes to the word at +4,
// and the slots from 1 to 6 keep a sorted list. A lap count of 255 keeps the finish out of the
// way.
TEST_F(LapTiming, LapTimerMode) {
    rdram.b(addr::game_type) = 0;
    rdram.b(addr::lap_timer) = 1;
    rdram.b(addr::laps_per_race) = 255;
    frame(line + 1);   // the first crossing: place 0, the clock goes on
    EXPECT_EQ(laps(), 1u);
    EXPECT_EQ(rdram.w(addr::race_clock), frame_us);
    EXPECT_EQ(slot(1), 0u) << "no timing of its own in this mode";
    const std::uint32_t lap_frames[8] = {40, 30, 50, 20, 35, 45, 25, 60};
    std::vector<std::uint32_t> times;
    for (std::uint32_t n = 0; n < 8; n++) {
        // The loop leaves out one frame, and the two below complete the lap.
        for (std::uint32_t f = 0; f + 1 < lap_frames[n]; f++) frame(line + 2);
        const std::uint32_t before = rdram.w(addr::race_clock);
        frame(line);
        frame(line + 1);
        EXPECT_EQ(rdram.w(addr::race_clock), 0u);
        // The two frames of the crossing count too, and the sum is cut to whole milliseconds. For
        // the second lap, 29 + 2 frames give 1,033,323 us, kept as 1,033,000.
        times.push_back((before + 2 * frame_us) / 1000 * 1000);
        EXPECT_EQ(rdram.w(addr::lap_record(0) + 4), times.back());
    }
    // Laps 1 to 6 kept sorted; from the seventh on slot 6 (the slowest) is overwritten first.
    EXPECT_EQ(rdram.b(addr::lap_record(0) + 0x20), 6u) << "the slowest lap stays in slot 6";
    // By frame count the first six laps sort to 20, 30, 35, 40, 45, 50. The 25 replaces the 50,
    // and then the 60 replaces the 45 although it is slower, so times 2 and 5 are gone.
    std::vector<std::uint32_t> kept, expected = {times[0], times[1], times[3], times[4], times[6]};
    std::sort(expected.begin(), expected.end());
    expected.push_back(times[7]);
    for (std::uint32_t k = 1; k <= 6; k++) kept.push_back(slot(k));
    EXPECT_EQ(kept, expected);
}

// The vehicle loop with vehicle_update standing for the simulation: its state word per vehicle.
class VehicleLoop : public ModesTest {
protected:
    // The fake finds the vehicle's number from its address in r5 and stores the chosen state word
    // through r4. It also notes the flags as each vehicle is stepped, which shows when the loop
    // changes them.
    VehicleLoop() {
        table.fake(fn::vehicle_update, [this](std::uint8_t* rd, kravel_context* ctx) {
            const std::uint32_t i = (std::uint32_t(ctx->r5) - addr::vehicles) / addr::vehicle_size;
            kravel::mem_w(rd, std::uint32_t(ctx->r4)) = words[i];
            flags_seen.push_back(kravel::mem_h(rd, addr::flags));
        });
        rdram.b(addr::vehicle_count) = 3;
        // 0xFF is -1 as a signed byte: no fade is running.
        rdram.b(addr::viewport_fade_0) = rdram.b(addr::viewport_fade_1) = 0xFF;
    }
    // There is one word for each of the three vehicles, so vehicle_count must not be raised above
    // 3 without enlarging it.
    std::uint32_t words[3] = {};
    std::vector<std::uint16_t> flags_seen;
};

TEST_F(VehicleLoop, WarningsOutOfTheRaceAndTheFadeOuts) {
    for (const std::int8_t type : {std::int8_t(2), std::int8_t(5)}) {
        SCOPED_TRACE(int(type));
        rdram.b(addr::game_type) = std::uint8_t(type);
        rdram.h(addr::flags) = 0x0C00;
        rdram.w(addr::result_p1) = 0;
        rdram.w(addr::result_p2) = 4;
        // The state is rebuilt for each game type, because leaving the race is handled once per
        // vehicle and would not happen again.
        for (std::uint32_t i = 0; i < 3; i++) {
            rdram.b(addr::vehicle(i) + 2) = 1;
            rdram.w(addr::vehicle(i) + 0x50) = 0x1234;
            rdram.h(addr::lap_record(i) + 0x4E) = 0;
        }
        // Bit 0x00020000 puts a vehicle out of the race. Vehicle 1 also has 0x00040000, which
        // keeps its warning flag 0x0800 up, while vehicle 0 has no warning bit and loses 0x0400.
        words[0] = 0x00020000;
        words[1] = 0x00020000 | 0x00040000;
        words[2] = 0x00020000;
        flags_seen.clear();
        call(func_8001D218);
        EXPECT_EQ(flags_seen, (std::vector<std::uint16_t>{0x0C00, 0x0800, std::uint16_t(type == 5 ? 0x0800 : 0x0800)}))
            << "vehicle 0's flag follows its own step before vehicle 1 steps";
        EXPECT_EQ(rdram.h(addr::flags), type == 5 ? 0x0800 : 0x0800);
        for (std::uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(rdram.b(addr::vehicle(i) + 2), 3u);
            EXPECT_EQ(rdram.w(addr::vehicle(i) + 0x50), 0u);
            EXPECT_EQ(rdram.h(addr::lap_record(i) + 0x4E), 1u);
        }
        EXPECT_EQ(rdram.w(addr::result_p1), 3u);
        EXPECT_EQ(rdram.w(addr::result_p2), 4u) << "a non-zero result stays";
        // A fresh value in the word that was cleared on leaving: it would be lost if the clearing
        // ran again in the next 200 frames.
        rdram.w(addr::vehicle(0) + 0x50) = 0x55;
        for (int f = 0; f < 200; f++) call(func_8001D218);
        // 201 frames have been counted by now, so the counter stops at 160.
        EXPECT_EQ(rdram.h(addr::lap_record(0) + 0x4E), 160u);
        EXPECT_EQ(rdram.w(addr::vehicle(0) + 0x50), 0x55u) << "out once";
        // The fade-outs start in game type 5 and are left at -1 in type 2.
        EXPECT_EQ(std::int8_t(rdram.b(addr::viewport_fade_0)), type == 5 ? 30 : -1);
        EXPECT_EQ(std::int8_t(rdram.b(addr::viewport_fade_1)), type == 5 ? 30 : -1);
        rdram.b(addr::viewport_fade_0) = rdram.b(addr::viewport_fade_1) = 0xFF;
        words[0] = words[1] = words[2] = 0;
        call(func_8001D218);
        EXPECT_EQ(rdram.h(addr::flags), type == 5 ? 0x0000 : 0x0800) << "0x0800 is player 2's, in game type 5 only";
    }
    // Bit 0x00080000 raises vehicle 0's warning as well, here from cleared flags.
    words[0] = 0x00080000;
    rdram.b(addr::game_type) = 2;
    call(func_8001D218);
    EXPECT_EQ(rdram.h(addr::flags), 0x0400);
    // With no vehicles the simulation must not be called at all, so the list stays empty.
    rdram.b(addr::vehicle_count) = 0;
    flags_seen.clear();
    call(func_8001D218);
    EXPECT_TRUE(flags_seen.empty());
}

} // namespace
} // namespace modes_test
