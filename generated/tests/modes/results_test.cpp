// Results and records after a race, and the pause menu and out screen that lead there.
#include "modes_fixture.h"

namespace modes_test {
namespace {

// Layout the tests rely on: the player's seven lap times start at +4 and the rival's at +0x20,
// with their total times at +0x3C and +0x40. The distances follow in the same order at +0x44 and
// +0x60, with totals at +0x7C and +0x80. Bytes 0 to 3 are the race's laps, the player's counter,
// the rival's counter and the player's rank.
constexpr std::uint32_t R = addr::result;

// The tests fill lap records with values that tell vehicle and lap apart, run store(), then read
// back the result block, the ghost header or the course records. A wrong source record or a
// shifted index therefore shows up as a wrong number.
class Results : public ModesTest {
protected:
    // Lap record i: counter, rank, laps k = 0..6 of base + k, distances k + 0.5, totals.
    void lap_record(std::uint32_t i, std::uint8_t counter, std::uint8_t rank, std::uint32_t base) {
        // For example, record 2 with base 3000 gets time 3004 and distance 6.5 for lap 4, a total
        // time of 30000 and a total distance of 102.
        const std::uint32_t l = addr::lap_record(i);
        rdram.b(l) = counter;
        rdram.b(l + 0x48) = rank;
        for (std::uint32_t k = 0; k < 7; k++) {
            rdram.w(l + 4 + 4 * k) = base + k;
            rdram.set_f(l + 0x28 + 4 * k, float(k) + 0.5f + float(i));
        }
        rdram.w(l + 0x24) = base * 10;
        rdram.set_f(l + 0x44, 100.0f + float(i));
    }
    // Runs the two routines in this order. Between them they must also remove what an earlier
    // store left: the rival tests expect zeros for "no rival" straight after a case that filled
    // those fields.
    void store() {
        call(func_800177A0);
        call(func_800178F0);
    }
};

TEST_F(Results, PlayerLapsHeaderAndLapTimerMode) {
    rdram.b(addr::game_type) = 0;
    rdram.b(addr::lap_timer) = 1;
    // In lap timer mode the header shows 5 laps in place of this 255, and the counter 9 is stored
    // as 6. With the mode off, further down, 3 and 9 are stored unchanged.
    rdram.b(addr::laps_per_race) = 255;
    lap_record(0, 9, 1, 1000);
    store();
    EXPECT_EQ(rdram.b(R + 0), 5u);
    EXPECT_EQ(rdram.b(R + 1), 6u);
    for (std::uint32_t k = 0; k < 7; k++) {
        // Laps 0 to 5 are copied, and the last slot must read 0 although the lap record holds 1006
        // there.
        EXPECT_EQ(rdram.w(R + 4 + 4 * k), k < 6 ? 1000 + k : 0u) << k;
        EXPECT_EQ(rdram.f(R + 0x44 + 4 * k), k < 6 ? float(k) + 0.5f : 0.0f) << k;
    }
    EXPECT_EQ(rdram.w(R + 0x3C), 10000u);
    EXPECT_EQ(rdram.f(R + 0x7C), 100.0f);
    EXPECT_EQ(rdram.b(R + 3), 1u);
    rdram.b(addr::lap_timer) = 0;
    rdram.b(addr::laps_per_race) = 3;
    store();
    EXPECT_EQ(rdram.b(R + 0), 3u);
    EXPECT_EQ(rdram.b(R + 1), 9u);
}

TEST_F(Results, RivalsOfGameTypes1And3) {
    struct Case {
        std::uint32_t r1;
        std::uint8_t player_rank;
        std::int8_t first_finisher;
        std::int32_t rival;   // vehicle index, -1 none
        bool own_time;
    };
    // Record 2 has rank 1, record 3 rank 2 and record 1 rank 6. In the row with first finisher 5
    // the rival is still record 2: an unfinished player is matched by rank, and the finisher's
    // index merely decides whether the rival's own total or the race clock is stored.
    const Case cases[] = {
        {1, 1, 0, -1, false}, {1, 3, 2, 2, true},    // finished: rank 1 gets none, else the winner with its time
        {0, 1, -1, 3, false},                          // unfinished leader: the rank-2 racer with the race clock
        {0, 0, -1, -1, false},                         // no rank: none
        {3, 4, 5, 2, true},  {3, 4, -1, 2, false},    // behind: the leader, its time once somebody finished
    };
    for (const std::int8_t type : {std::int8_t(1), std::int8_t(3)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << int(type) << " r1 " << c.r1 << " rank " << int(c.player_rank));
            rdram.b(addr::game_type) = std::uint8_t(type);
            rdram.w(addr::result_p1) = c.r1;
            rdram.b(addr::first_finisher) = std::uint8_t(c.first_finisher);
            rdram.w(addr::race_clock) = 777;
            lap_record(0, 3, c.player_rank, 1000);
            lap_record(1, 2, 6, 2000);
            lap_record(2, 4, 1, 3000);
            lap_record(3, 3, 2, 4000);
            store();
            if (c.rival < 0) {
                EXPECT_EQ(rdram.b(R + 2), 0u);
                EXPECT_EQ(rdram.w(R + 0x40), 0u);
                continue;
            }
            // Turns the vehicle index back into the base used above: rival 2 gives 3000, so its
            // lap 4 must read 3004 and its own total 30000.
            const std::uint32_t base = 1000 * std::uint32_t(c.rival + 1);
            EXPECT_EQ(rdram.b(R + 2), rdram.b(addr::lap_record(std::uint32_t(c.rival))));
            for (std::uint32_t k = 0; k < 7; k++) {
                EXPECT_EQ(rdram.w(R + 0x20 + 4 * k), base + k);
                EXPECT_EQ(rdram.f(R + 0x60 + 4 * k), float(k) + 0.5f + float(c.rival));
            }
            EXPECT_EQ(rdram.w(R + 0x40), c.own_time ? base * 10 : 777u);
            EXPECT_EQ(rdram.f(R + 0x80), 100.0f + float(c.rival));
        }
    }
}

TEST_F(Results, TheSecondPlayerAndTheRank) {
    // In game type 5 the rival is lap record 1 whatever the ranks are.
    rdram.b(addr::game_type) = 5;
    lap_record(0, 4, 2, 1000);
    lap_record(1, 2, 1, 2000);
    rdram.w(addr::result_p1) = 3;
    rdram.w(addr::result_p2) = 0;
    store();
    EXPECT_EQ(rdram.b(R + 3), 0u) << "nobody finished";
    EXPECT_EQ(rdram.b(R + 2), 2u);
    // The rival's counter limits the copy here: with counter 2, laps 0 and 1 are copied and the
    // other five slots read 0. Game types 1 and 3 copy all seven.
    for (std::uint32_t k = 0; k < 7; k++) EXPECT_EQ(rdram.w(R + 0x20 + 4 * k), k < 2 ? 2000 + k : 0u);
    EXPECT_EQ(rdram.w(R + 0x40), 20000u);
    EXPECT_EQ(rdram.f(R + 0x60), 0.0f) << "the rival's distances are not written";
    // One player finishing is enough for the first player's rank, 2, to be stored, even if it is
    // the other player who finished.
    rdram.w(addr::result_p2) = 1;
    store();
    EXPECT_EQ(rdram.b(R + 3), 2u);
}

TEST_F(Results, TheGhostIsKeptWhenBetterOrFromAnotherCourseOrClass) {
    rdram.b(addr::game_type) = 0;
    rdram.w(addr::result_p1) = 1;
    rdram.b(addr::course) = 2;
    rdram.b(addr::class_) = 1;
    rdram.b(addr::p1_type) = 7;
    rdram.b(addr::p1_variant) = 3;
    lap_record(0, 4, 1, 1000);   // total 10000
    struct Case {
        std::uint32_t stored;
        std::uint8_t course, class_;
        bool replaced;
    };
    // The new total is 10000. It replaces a stored 0, which stands for no ghost, and a stored
    // 10001, but not an equal 10000. The last two rows keep a faster 9000 and change the course or
    // the class, which alone forces the replacement.
    const Case cases[] = {{0, 2, 1, true}, {10001, 2, 1, true}, {10000, 2, 1, false}, {9000, 2, 1, false},
                          {9000, 3, 1, true}, {9000, 2, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " " << int(c.course) << " " << int(c.class_));
        // The replay index takes over the record index in both outcomes. The record index moves
        // from 1 to 0 just when the ghost is replaced, so the next recording does not overwrite
        // the one being kept.
        rdram.w(addr::record_index) = 1;
        rdram.w(addr::replay_index) = 0xFFFFFFFF;
        rdram.w(addr::ghost + 4) = c.stored;
        rdram.b(addr::ghost) = c.course;
        rdram.b(addr::ghost + 8) = c.class_;
        // Cleared so that the type 7 and variant 3 found later must have been written by this
        // store.
        rdram.b(addr::ghost + 1) = rdram.b(addr::ghost + 2) = 0;
        store();
        EXPECT_EQ(rdram.w(addr::replay_index), 1u);
        EXPECT_EQ(rdram.w(addr::record_index), c.replaced ? 0u : 1u);
        EXPECT_EQ(rdram.w(addr::ghost + 4), c.replaced ? 10000u : c.stored);
        if (c.replaced) {
            EXPECT_EQ(rdram.b(addr::ghost), 2u);
            EXPECT_EQ(rdram.b(addr::ghost + 8), 1u);
            EXPECT_EQ(rdram.b(addr::ghost + 1), 7u);
            EXPECT_EQ(rdram.b(addr::ghost + 2), 3u);
        }
    }
}

TEST_F(Results, CourseRecords) {
    rdram.b(addr::course) = 1;
    // Records are 44 bytes per course, so this is the one for course 1.
    const std::uint32_t cr = addr::course_records + 44;
    // Game type 4: the best lap by the laps completed.
    rdram.b(addr::game_type) = 4;
    struct Case {
        std::uint8_t counter;
        std::uint32_t lap1, lap2, best;
    };
    // Lap times count from index 1. Counter 1 means no completed lap and gives 0, counter 2 gives
    // lap 1, and counter 3 gives the smaller of laps 1 and 2. Counter 4 leaves the 1234 placed
    // beforehand.
    const Case cases[] = {{1, 5, 6, 0}, {2, 50, 40, 50}, {3, 50, 40, 40}, {3, 30, 40, 30}, {4, 1, 2, 1234}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.counter));
        rdram.w(cr) = 1234;
        lap_record(0, c.counter, 1, 0);
        rdram.w(addr::lap_record(0) + 8) = c.lap1;
        rdram.w(addr::lap_record(0) + 12) = c.lap2;
        store();
        EXPECT_EQ(rdram.w(cr), c.best);
    }
    // Game type 3: laps 1 to counter - 1, rank and total when finished, else 8 and 0.
    rdram.b(addr::game_type) = 3;
    rdram.b(addr::laps_per_race) = 3;
    lap_record(0, 4, 2, 100);
    // The 0xEE pattern tells a word that was not written from one written as 0. With counter 4,
    // laps 1 to 3 become 101 to 103, while the slot for lap 0 and those past lap 3 keep the
    // pattern.
    rdram.fill(cr, 44, 0xEE);
    store();
    for (std::uint32_t k = 1; k <= 6; k++) EXPECT_EQ(rdram.w(cr + 8 + 4 * k), k <= 3 ? 100 + k : 0xEEEEEEEEu) << k;
    EXPECT_EQ(rdram.w(cr + 8), 0xEEEEEEEEu);
    EXPECT_EQ(rdram.b(cr + 0x28), 2u);
    EXPECT_EQ(rdram.w(cr + 0x24), 1000u);
    // Just the counter changes from the store above: 3 is not past the 3 laps of the race, so this
    // run counts as unfinished.
    lap_record(0, 3, 2, 100);
    store();
    EXPECT_EQ(rdram.b(cr + 0x28), 8u);
    EXPECT_EQ(rdram.w(cr + 0x24), 0u);
    // Clearing: the listed fields of the five records and the two bytes after them.
    rdram.fill(addr::course_records, 5 * 44 + 4, 0xEE);
    call(func_8001787C);
    const std::vector<std::uint8_t> bytes = rdram.bytes(addr::course_records, 5 * 44 + 4);
    for (std::uint32_t b = 0; b < bytes.size(); b++) {
        const std::uint32_t o = b % 44;
        // Bytes 5 to 7 and 0x29 to 0x2B of a record are left alone, as are the last two of the
        // four bytes that follow the fifth record.
        const bool kept = b >= 5 * 44 ? b >= 5 * 44 + 2 : (o >= 5 && o < 8) || o >= 0x29;
        EXPECT_EQ(bytes[b], kept ? 0xEE : 0) << b;
    }
}

TEST_F(Results, TimeSplit) {
    constexpr std::uint32_t out = 0x80250000;
    // Rows hold microseconds, then minutes, seconds and milliseconds. 62345678 is 62345 whole
    // milliseconds, so 1, 2 and 345, with the 678 dropped and not rounded up. The largest word
    // gives 4294967 ms, or 71, 34 and 967, which needs unsigned division.
    const std::uint32_t cases[][4] = {{179999999, 2, 59, 999}, {0, 0, 0, 0}, {62345678, 1, 2, 345}, {0xFFFFFFFF, 71, 34, 967}};
    for (const auto& c : cases) {
        call(func_80016238, Args().w(out).w(out + 4).w(out + 8).w(c[0]));
        EXPECT_EQ(rdram.w(out), c[1]) << c[0];
        EXPECT_EQ(rdram.w(out + 4), c[2]) << c[0];
        EXPECT_EQ(rdram.w(out + 8), c[3]) << c[0];
    }
}

// The pause menu and the out screen.
class PauseMenu : public ModesTest {
protected:
    PauseMenu() {
        record({fn::start_sound, fn::stop_music, fn::stop_sound, 0x800178F0});
        // Recorded with the translated function as its body, so its calls are logged and its
        // effects still happen. The 0x800178F0 recorded above has no body, so no results are
        // stored here.
        table.record(0x800169E0, func_800169E0);
        rdram.w(addr::race_state) = 4;
        rdram.w(addr::next_race_state) = 4;
        rdram.w(addr::pause_return_state) = 3;
    }
    // Pads are 8 bytes apart, with the stick's y at +1 and the pressed buttons at +4. Both are
    // rewritten on each call, so a button does not carry over to the next frame.
    void frame(std::uint32_t owner, std::uint16_t buttons, std::int8_t y = 0) {
        rdram.h(addr::pads + 8 * owner + 4) = buttons;
        rdram.b(addr::pads + 8 * owner + 1) = std::uint8_t(y);
        call(func_8001745C, Args().w(owner));
    }
    std::int16_t cursor() const { return std::int16_t(rdram.h(addr::pause_cursor)); }
};

TEST_F(PauseMenu, TheCursorFollowsTheStickOncePerPush) {
    struct Case {
        std::int8_t type;
        std::vector<std::int8_t> sticks;
        std::vector<std::int16_t> cursors;
    };
    // A push needs a magnitude of 31, and 30 counts as centred. In the first row -31 moves 0 to 1,
    // the held -80 does nothing, and after the 0 the next -31 moves to 2. Game type 2 steps
    // between 0 and 2 and skips entry 1.
    const std::vector<Case> cases = {
        {0, {-31, -80, 0, -31, 30, -31, 0, 31, 0, 31}, {1, 1, 1, 2, 2, 0, 0, 2, 2, 1}},   // down wraps from 2 to 0
        {0, {31}, {2}},     // up from 0 wraps to 2
        {2, {-40, 0, -40, 0, 40, 0, 40}, {2, 2, 0, 0, 2, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        table.forget_calls();
        rdram.b(addr::game_type) = std::uint8_t(c.type);
        rdram.h(addr::pause_cursor) = 0;
        // The stick's last direction persists between frames, so a push left from the previous
        // case would swallow the first one here.
        rdram.b(addr::stick_direction) = 0;
        std::vector<std::int16_t> seen;
        for (std::int8_t y : c.sticks) {
            frame(0, 0, y);
            seen.push_back(cursor());
        }
        EXPECT_EQ(seen, c.cursors);
        for (const auto& s : table.calls(fn::start_sound)) {
            EXPECT_EQ(s.a[0], 40u);
            EXPECT_EQ(s.a[1], 6u);
        }
    }
}

TEST_F(PauseMenu, SelectionsAndStart) {
    rdram.b(addr::game_type) = 2;
    // START while the delay runs does nothing; A with another button is no selection.
    rdram.w(addr::pause_delay) = 3;
    frame(1, 0x1000);
    frame(1, 0x9000);
    EXPECT_EQ(rdram.w(addr::next_race_state), 4u);
    rdram.w(addr::pause_delay) = 0;
    // Leaving the pause swaps the two states: 3 is requested and 4 becomes the state to return to.
    // The new delay of 8 holds back the next START.
    frame(1, 0x1000);
    EXPECT_EQ(rdram.w(addr::next_race_state), 3u);
    EXPECT_EQ(rdram.w(addr::pause_return_state), 4u);
    EXPECT_EQ(rdram.w(addr::pause_delay), 8u);
    EXPECT_NE(rdram.h(addr::flags) & 0x0002, 0);
    // Restart.
    rdram.h(addr::pause_cursor) = 1;
    // A is accepted although the delay was just set to 8, so the delay blocks START but not a
    // selection. The cursor is written directly because the stick skips entry 1 in this game type.
    frame(0, 0x8000);
    EXPECT_EQ(rdram.w(addr::next_race_state), 1u);
    EXPECT_EQ(table.count(fn::stop_music), 1u);
    // Retire alone: result 2 and the race-end check requests state 6.
    rdram.h(addr::pause_cursor) = 2;
    frame(0, 0x8000);
    EXPECT_EQ(rdram.w(addr::result_p1), 2u);
    EXPECT_EQ(rdram.w(addr::next_race_state), 6u);
    // Retire in the two-player game: both zero words become 2, nothing more is requested.
    rdram.b(addr::game_type) = 5;
    rdram.w(addr::result_p1) = rdram.w(addr::result_p2) = 0;
    rdram.w(addr::next_race_state) = 4;
    frame(0, 0x8000);
    EXPECT_EQ(rdram.w(addr::result_p1), 2u);
    EXPECT_EQ(rdram.w(addr::result_p2), 2u);
    EXPECT_EQ(rdram.w(addr::next_race_state), 4u);
    // An owner above 2 reads no controller.
    rdram.h(addr::pads + 8 * 3 + 4) = 0x8000;
    rdram.w(addr::next_race_state) = 4;
    call(func_8001745C, Args().w(3));
    EXPECT_EQ(rdram.w(addr::next_race_state), 4u);
}

TEST_F(PauseMenu, TheOutScreenWaits100FramesThenLeaves) {
    struct Case {
        std::int8_t type;
        std::uint32_t r1, r2, mode;
    };
    // Mode 4 needs game type 5 and a result of 2 for at least one player, with the other at 2 or
    // 3. Two 3s, a finished player (1) or another game type lead to mode 6.
    const Case cases[] = {{5, 2, 2, 4}, {5, 2, 3, 4}, {5, 3, 2, 4}, {5, 3, 3, 6}, {5, 2, 1, 6}, {2, 2, 2, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.r1 << " " << c.r2);
        table.forget_calls();
        rdram.b(addr::game_type) = std::uint8_t(c.type);
        rdram.w(addr::result_p1) = c.r1;
        rdram.w(addr::result_p2) = c.r2;
        rdram.w(addr::next_game_mode) = 0;
        // The count runs up from -100: 100 calls bring it to 0, and the 101st leaves the screen.
        rdram.w(addr::out_count) = std::uint32_t(-100);
        rdram.b(addr::fade_out) = 0xF0;
        int frames = 0;
        // The bound of 200 ends the loop if the mode is not requested, so a failure shows as a
        // wrong frame count and not as a hang.
        while (rdram.w(addr::next_game_mode) == 0 && frames < 200) {
            call(func_800176B4, Args().w(0));
            frames++;
        }
        EXPECT_EQ(frames, 101);
        EXPECT_EQ(rdram.w(addr::next_game_mode), c.mode);
        EXPECT_EQ(rdram.w(addr::next_race_state), 1u);
        // The results are stored once during the whole wait, not once per frame.
        EXPECT_EQ(table.count(0x800178F0), 1u);
        EXPECT_EQ(rdram.b(addr::fade_out), 0u);
    }
}

} // namespace
} // namespace modes_test
