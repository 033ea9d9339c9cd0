// Race results and series standings: the generated finishing times and cars of types 2 and 4
// (seeded draws pinned to their values), the recorded places of types 1 and 3, a game-type-4
// race whose series field cannot fill every slot, the series reset and update with ties,
// movements, wins and the qualifying figure, and the extrapolated time against the same C under
// qemu-mips.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <set>
#include <vector>

#include "front_end/front_end.h"
#include "front_end_reference_program.h"
#include "kravel_test/mips_reference.h"
#include "support/game_fixture.h"

namespace results_test {

using kravel_test::Args;
using Bytes = std::vector<int>;

// Layout used with options: byte 0 is the game type, 5 the player's car, 9 the player's place, 11
// the race index and 12 the qualifying figure. In race_times, byte 1 counts the laps timed, and
// the words at 8 and 12 are laps 1 and 2. Times are in microseconds, so 60000000 is one minute.
constexpr std::uint32_t options = 0x8013FF90, race_times = 0x8016C2B0;
// In a generated race, entrants, cars and times run in parallel, first place first. entrants marks
// the player with -1 where cars has the real car number, and player_slot is the place counted from
// zero.
constexpr std::uint32_t seed = 0x8019E040, entrants = 0x8008B6F0, cars = 0x8019EC20, times = 0x8019ED08,
                        player_slot = 0x8019E20F;
// car_table is three columns of 10 bytes indexed by car number: in-series flag, total points,
// points in the latest race. standings is five columns of 8 bytes indexed by place: car, rank
// index, movement, total, latest points. The win counters follow at 5 x 8 = 40.
constexpr std::uint32_t car_table = 0x8019ED30, standings = 0x8019ED50, ranks = 0x8019E200, field_cars = 0x8019E208;
constexpr std::uint32_t racers = 0x8013FC88;
// The race index picks the entry in these tables: base_times and whole_race are words, so race 2
// reads offset 8, while qualifying is one byte per race. points is indexed by place instead.
constexpr std::uint32_t base_times = 0x800973E0, whole_race = 0x80097428, points = 0x80097980, qualifying = 0x80097988;
constexpr std::uint8_t place_points[8] = {10, 8, 6, 5, 4, 3, 2, 1};

// Sets up a complete race in emulated memory, which the tests then adjust before calling run().
// Inputs and results both pass through rdram, so a value left by one run is still there for the
// next.
class Results : public game_test::Game {
protected:
    Results() {
        table.add_all(kravel::front_end::front_end_functions());
        rdram.w(seed) = 0;
        rdram.w(base_times) = 60000000;   // class 0, race 0
        rdram.w(base_times + 4) = 62000000;
        for (std::uint32_t k = 0; k < 8; k++) rdram.b(points + k) = place_points[k];
        rdram.b(options + 4) = 0;
        rdram.b(options + 5) = 1;
        // 0xEE is no valid place or slot, so finding it after a run proves that the function did
        // not write the byte.
        rdram.b(options + 9) = 0xEE;
        rdram.b(options + 11) = 0;
        rdram.b(player_slot) = 0xEE;
        // The smaller lap, 67600000, falls between the second and third computer times drawn from
        // seed 0, 65329000 and 71029000, which puts the player third.
        laps(3, 67600000, 68000000);
    }
    // timed is one more than the number of laps that count: 3 makes both laps usable, 2 only lap
    // 1, and 1 or 0 neither.
    void laps(std::uint8_t timed, std::uint32_t lap_1, std::uint32_t lap_2) const {
        rdram.b(race_times + 1) = timed;
        rdram.w(race_times + 8) = lap_1;
        rdram.w(race_times + 12) = lap_2;
    }
    // Pass is_signed for entrants, where the player's mark is the byte 0xFF: it reads as -1 when
    // signed and as 255 otherwise.
    Bytes bytes(std::uint32_t at, std::uint32_t n, bool is_signed = false) const {
        Bytes out;
        for (std::uint32_t i = 0; i < n; i++) out.push_back(is_signed ? int(std::int8_t(rdram.b(at + i))) : int(rdram.b(at + i)));
        return out;
    }
    std::vector<std::uint32_t> place_times() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t k = 0; k < 8; k++) out.push_back(rdram.w(times + 4 * k));
        return out;
    }
    void set_type(std::int8_t type) const { rdram.b(options) = std::uint8_t(type); }
    void run(kravel_func f) { caller.call(f, Args()); }
};

TEST_F(Results, GeneratedRaceSlotsThePlayerBetweenTheComputerTimesAndDrawsTheCars) {
    for (const std::int8_t type : {std::int8_t(2), std::int8_t(4)}) {
        SCOPED_TRACE(int(type));
        set_type(type);
        // A run advances the seed, so it goes back to 0 for each type; otherwise the second pass
        // would draw other times and cars than the pinned ones.
        rdram.w(seed) = 0;
        run(func_8002D4B0);
        // The player's 67600000 takes the third slot and moves the later computer times down one,
        // so only seven computer times remain in the eight slots.
        EXPECT_EQ(place_times(), (std::vector<std::uint32_t>{60234000, 65329000, 67600000, 71029000, 75699000, 81321000,
                                                             85792000, 90967000}));
        EXPECT_EQ(bytes(entrants, 8, true), (Bytes{3, 2, -1, 5, 4, 9, 6, 7}));
        EXPECT_EQ(bytes(cars, 8), (Bytes{3, 2, 1, 5, 4, 9, 6, 7}));
        EXPECT_EQ(rdram.b(options + 9), 3);
        EXPECT_EQ(rdram.b(player_slot), 2);
        // In the first race of a series, type 4 also stores the seven computer cars drawn, in
        // ascending order. Car 8 was not drawn and car 1 is the player's, so both are absent.
        if (type == 4) {
            EXPECT_EQ(bytes(field_cars, 7), (Bytes{2, 3, 4, 5, 6, 7, 9}));
        }
    }
}

TEST_F(Results, PlayerTimeByTheLapsTimed) {
    set_type(2);
    // Each unused lap holds a value that would change the place if it were read. With timed 2, lap
    // 2 is 1 and would win the race; 0x90000000 would be negative, and so the smaller, in a signed
    // comparison.
    struct Case {
        std::uint8_t timed;
        std::uint32_t lap_1, lap_2;
        int place;
    };
    // Laps 1 and 2: the smaller unsigned; one lap: lap 1; none: 3:01, after the seven computer
    // cars; above 3 as 3.
    const Case cases[] = {
        {3, 0x90000000u, 62000000, 2}, {2, 62000000, 1, 2}, {1, 1, 1, 8}, {0, 1, 1, 8}, {7, 67000000, 0x90000000u, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.timed));
        rdram.w(seed) = 0;
        laps(k.timed, k.lap_1, k.lap_2);
        run(func_8002D4B0);
        EXPECT_EQ(rdram.b(options + 9), k.place);
        // place counts from 1 and entrants from 0, hence the minus one.
        EXPECT_EQ(int(std::int8_t(rdram.b(entrants + std::uint32_t(k.place) - 1))), -1);
    }
}

// With no slot for the player, all eight places go to computer cars, and the place and slot bytes
// keep their earlier values.
TEST_F(Results, PlayerSlowerThanEveryTimeIsNotPlaced) {
    set_type(2);
    // 190000000 is 3:10, beyond the slowest time the eighth computer car can draw, which is below
    // 182500000.
    laps(3, 190000000, 190000000);
    run(func_8002D4B0);
    const Bytes slots = bytes(entrants, 8, true);
    EXPECT_EQ(std::count(slots.begin(), slots.end(), -1), 0);
    EXPECT_EQ(rdram.b(options + 9), 0xEE);
    EXPECT_EQ(rdram.b(player_slot), 0xEE);
    // The eighth computer time: 3:01 and a fraction below 1.5 s in whole milliseconds.
    EXPECT_GE(place_times().back(), 181000000u);
    EXPECT_LT(place_times().back(), 182500000u);
    EXPECT_EQ(place_times().back() % 1000, 0u);
    // Cars 1 to 5 but the player's in the first four places, 6 to 9 in the rest.
    EXPECT_EQ(std::set<int>(slots.begin(), slots.begin() + 4), (std::set<int>{2, 3, 4, 5}));
    EXPECT_EQ(std::set<int>(slots.begin() + 4, slots.end()), (std::set<int>{6, 7, 8, 9}));
}

// The player's car must be left out of the draw for the early places. As car 3 is taken, the other
// four of the first five places must hold exactly 1, 2, 4 and 5, whatever the seed.
TEST_F(Results, PlayerCarThreeInSecondPlaceOverManySeeds) {
    set_type(2);
    rdram.b(options + 5) = 3;
    laps(2, 62000000, 0);
    for (std::uint32_t s : {0u, 1u, 77u, 0xDEADBEEFu, 123456789u}) {
        SCOPED_TRACE(s);
        rdram.w(seed) = s;
        run(func_8002D4B0);
        const Bytes c = bytes(cars, 8);
        EXPECT_EQ(c[1], 3);
        EXPECT_EQ((std::set<int>{c[0], c[2], c[3], c[4]}), (std::set<int>{1, 2, 4, 5}));
        const std::set<int> late(c.begin() + 5, c.end());
        // A set drops duplicates, so a size of 3 shows that the last three cars differ from one
        // another.
        EXPECT_EQ(late.size(), 3u);
        EXPECT_TRUE(std::all_of(late.begin(), late.end(), [](int x) { return x >= 6 && x <= 9; }));
    }
}

TEST_F(Results, RecordedPlacesForTypesOneAndThree) {
    // Here entrants is an input in slot order, not a finishing order; -1 marks the player's slot.
    const std::int8_t slots[8] = {4, -1, 7, 2, 9, 0, 5, 8};
    const std::uint8_t computer_places[7] = {5, 1, 8, 3, 2, 7, 4};   // of the computer slots in order
    for (std::uint32_t k = 0; k < 8; k++) rdram.b(entrants + k) = std::uint8_t(slots[k]);
    // Computer cars use racer records 1 to 7, each 84 bytes long. The record number follows the
    // computer slots with the player's skipped, so record 2 belongs to car 7 in the third slot.
    for (std::uint32_t c = 1; c <= 7; c++) rdram.b(racers + 84 * c + 0x58) = computer_places[c - 1];
    rdram.b(options + 5) = 6;
    for (const std::int8_t type : {std::int8_t(1), std::int8_t(3)}) {
        SCOPED_TRACE(int(type));
        set_type(type);
        rdram.b(race_times + 0) = 3;
        rdram.b(race_times + 1) = 4;   // finished
        // The player's own recorded place, used only when the race was finished.
        rdram.b(race_times + 3) = 6;
        run(func_8002D4B0);
        // Car 4 recorded place 5, car 7 place 1, car 2 place 8, car 9 place 3, car 0 place 2, car
        // 5 place 7 and car 8 place 4; the player's car 6 fills place 6.
        EXPECT_EQ(bytes(cars, 8), (Bytes{7, 0, 9, 8, 4, 6, 5, 2}));
        EXPECT_EQ(rdram.b(options + 9), 6);
        rdram.b(race_times + 1) = 3;   // unfinished
        run(func_8002D4B0);
        // With the race unfinished, the recorded places are ignored: the computer cars stand in
        // slot order and the player goes last.
        EXPECT_EQ(bytes(cars, 8), (Bytes{4, 7, 2, 9, 0, 5, 8, 6}));
        EXPECT_EQ(rdram.b(options + 9), 8);
    }
}

// A later race of a series with the player slower than every time: eight slots for the seven
// field cars. The last slot takes the lowest free car instead of drawing for ever.
TEST_F(Results, LaterSeriesRaceWithThePlayerUnplacedEnds) {
    set_type(4);
    run(func_8002D4B0);   // race 0 draws the field 2, 3, 4, 5, 6, 7, 9
    rdram.b(options + 11) = 1;
    laps(3, 190000000, 190000000);
    run(func_8002D4B0);
    const Bytes c = bytes(cars, 8);
    EXPECT_EQ(std::set<int>(c.begin(), c.begin() + 4), (std::set<int>{2, 3, 4, 5}));
    EXPECT_EQ(std::set<int>(c.begin() + 4, c.begin() + 7), (std::set<int>{6, 7, 9}));
    // Car 1 is the player's and 2 to 7 and 9 are already placed, so 0 is the lowest car left
    // although it is not in the field.
    EXPECT_EQ(c[7], 0);
    // Equal bytes also show that no slot carries the player's mark, which would read as 255 here.
    EXPECT_EQ(bytes(entrants, 8), c);
}

TEST_F(Results, LaterSeriesRaceDrawsFromTheField) {
    set_type(4);
    const std::uint8_t field[7] = {0, 2, 3, 4, 6, 8, 9};
    for (std::uint32_t k = 0; k < 7; k++) rdram.b(field_cars + k) = field[k];
    rdram.b(options + 11) = 2;
    laps(2, 66000000, 0);   // after the second computer car
    // Race index 2 reads the third word, which the base fixture does not fill.
    rdram.w(base_times + 8) = 60000000;
    run(func_8002D4B0);
    const Bytes c = bytes(cars, 8);
    EXPECT_EQ(c[2], 1);
    // The slots before the fifth (the player's pushes it) take the field's first four cars.
    EXPECT_EQ((std::set<int>{c[0], c[1], c[3], c[4]}), (std::set<int>{0, 2, 3, 4}));
    EXPECT_EQ(std::set<int>(c.begin() + 5, c.end()), (std::set<int>{6, 8, 9}));
}

// Starts a type 3 series through the reset function. Points then build up from one race() call to
// the next within a test.
class Series : public Results {
protected:
    Series() {
        set_type(3);
        const std::int8_t field[8] = {0, 1, 2, 3, 4, 5, 6, -1};   // the player's car 7
        rdram.b(options + 5) = 7;
        for (std::uint32_t k = 0; k < 8; k++) rdram.b(entrants + k) = std::uint8_t(field[k]);
        // The 0x55 filling makes visible which bytes the reset clears and which it leaves alone.
        for (std::uint32_t i = 0; i < 30; i++) rdram.b(car_table + i) = 0x55;
        for (std::uint32_t i = 0; i < 42; i++) rdram.b(standings + i) = 0x55;
        for (std::uint32_t i = 0; i < 8; i++) rdram.b(ranks + i) = 0x55;
        run(func_8002E510);
    }
    // order lists the cars from first to last. player_place is stored separately, so keep the two
    // in agreement: with car 7 third in order, pass 3.
    void race(std::int8_t index, const std::array<std::uint8_t, 8>& order, std::uint8_t player_place) {
        rdram.b(options + 11) = std::uint8_t(index);
        for (std::uint32_t k = 0; k < 8; k++) rdram.b(cars + k) = order[k];
        rdram.b(options + 9) = player_place;
        run(func_8002DF78);
    }
    Bytes column(std::uint32_t offset) const { return bytes(standings + offset, 8); }
};

TEST_F(Series, ResetClearsTheTablesAndMarksTheField) {
    // Cars 0 to 6 are flagged from entrants and car 7 from the player's car byte, since the
    // player's slot holds only -1. Cars 8 and 9 are not in the series.
    EXPECT_EQ(bytes(car_table, 10), (Bytes{1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(bytes(car_table + 10, 20), Bytes(20, 0));
    for (std::uint32_t offset : {0u, 16u, 24u, 32u}) EXPECT_EQ(column(offset), Bytes(8, 0)) << offset;
    EXPECT_EQ(column(8), Bytes(8, 0x55));   // the rank indices are left
    EXPECT_EQ(bytes(ranks, 8), Bytes(8, 0));
    EXPECT_EQ(bytes(standings + 40, 2), (Bytes{0, 0}));
}

TEST_F(Series, PointsTiesMovementsAndRanks) {
    race(0, {3, 1, 7, 0, 2, 4, 5, 6}, 3);
    EXPECT_EQ(column(0), (Bytes{3, 1, 7, 0, 2, 4, 5, 6}));
    EXPECT_EQ(column(24), (Bytes{10, 8, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(column(32), (Bytes{10, 8, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(bytes(ranks, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 7}));
    EXPECT_EQ(column(8), (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
    // Race 2: cars 1 and 3 both reach 18, car 1 with more points in race 2 first; car 6 stays
    // alone in last place.
    race(1, {1, 3, 7, 0, 2, 4, 5, 6}, 3);
    // Car 1 has 8 + 10 = 18 and car 3 has 10 + 8 = 18. They share rank 1 and rank index 0, and the
    // next car gets rank 3, so rank 2 is skipped.
    EXPECT_EQ(column(0), (Bytes{1, 3, 7, 0, 2, 4, 5, 6}));
    EXPECT_EQ(column(24), (Bytes{18, 18, 12, 10, 8, 6, 4, 2}));
    EXPECT_EQ(column(32), (Bytes{10, 8, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(bytes(ranks, 8), (Bytes{1, 1, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(column(8), (Bytes{0, 0, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(column(16), (Bytes{1, 0, 0, 0, 0, 0, 0, 2}));
    // These columns go by car number, not by place: car 0 has 5 + 5 = 10 and the player's car 7
    // has 6 + 6 = 12.
    EXPECT_EQ(bytes(car_table + 10, 8), (Bytes{10, 18, 8, 18, 6, 4, 2, 12}));
    EXPECT_EQ(bytes(car_table + 20, 8), (Bytes{5, 10, 4, 8, 3, 2, 1, 6}));
}

TEST_F(Series, WinsCountByType) {
    race(0, {7, 1, 2, 3, 4, 5, 6, 0}, 1);
    // The second counter belongs to type 3 and the first to type 4. The second place in the last
    // race below must therefore leave both at 1.
    EXPECT_EQ(bytes(standings + 40, 2), (Bytes{0, 1}));
    set_type(4);
    race(1, {7, 1, 2, 3, 4, 5, 6, 0}, 1);
    race(1, {1, 7, 2, 3, 4, 5, 6, 0}, 2);
    EXPECT_EQ(bytes(standings + 40, 2), (Bytes{1, 1}));
    EXPECT_EQ(column(24), (Bytes{10, 8, 6, 5, 4, 3, 2, 1}));   // type 4 leaves the standings alone
}

TEST_F(Series, QualifyingFigureForTheNextRace) {
    struct Case {
        std::uint8_t next_total;
        int figure;
    };
    // The player's car 7 is third after race 0 with 6 points.
    const Case cases[] = {{6, 8}, {5, 8}, {9, 6}, {8, 255}, {20, 6}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.next_total));
        // Clears the totals and latest points but keeps the flags in the first ten bytes. Without
        // this the player's 6 points would grow to 12 on the second case.
        for (std::uint32_t i = 10; i < 30; i++) rdram.b(car_table + i) = 0;
        // The entry for race 1, the one after the race just run. A value of 6 or 5, which the
        // player's 6 points already reach, gives the figure 8.
        rdram.b(qualifying + 1) = k.next_total;
        rdram.b(options + 12) = 0xEE;
        race(0, {3, 1, 7, 0, 2, 4, 5, 6}, 3);
        EXPECT_EQ(rdram.b(options + 12), k.figure);
    }
    rdram.b(options + 5) = 8;   // not in the field: the figure is left
    rdram.b(options + 12) = 0xEE;
    race(0, {3, 1, 7, 0, 2, 4, 5, 6}, 3);
    EXPECT_EQ(rdram.b(options + 12), 0xEE);
}

class Extrapolated : public Results {
protected:
    std::uint32_t time(std::uint32_t elapsed, float progress, std::int32_t whole) {
        rdram.w(race_times + 0x40) = elapsed;
        // The progress is stored as the raw bits of a float, because rdram.w takes an integer
        // word.
        rdram.w(race_times + 0x80) = kravel_test::bits(progress);
        rdram.b(options + 11) = 2;
        rdram.w(whole_race + 8) = std::uint32_t(whole);
        return std::uint32_t(caller.call(func_8002D8CC, Args()));
    }
};

TEST_F(Extrapolated, PinnedValues) {
    // 60000000 / 2.5 = 24000000 for each unit of progress. The progress itself truncates to 2,
    // leaving 5 - 2 = 3 units: 60000000 + 3 x 24000000 = 132000000.
    EXPECT_EQ(time(60000000, 2.5f, 5), 132000000u);
    // With negative progress the results match a ratio of -1: progress -1 leaves 5 + 1 = 6 units
    // and takes off 6, while -0.5 truncates to 0, leaves 5 and takes off 5.
    EXPECT_EQ(time(60000000, -1.0f, 5), 59999994u);
    EXPECT_EQ(time(60000000, -0.5f, 5), 59999995u);
}

// Worked by hand: 16777219 (2^24 + 3) in single precision toward zero is 16777218 (nearest
// would give 16777220); progress 1.0 truncates to 1 and the ratio is 16777218, so the time is
// 16777219 + 16777218 x (2 - 1) = 33554437, whatever the caller's mode.
TEST_F(Extrapolated, AWorkedCaseOnBothSides) {
    const kravel_test::Words request = {3, 16777219, kravel_test::bits(1.0f), 2, 0};
    kravel_test::Words upward = request;
    // The last word of a request is the caller's rounding mode in MIPS numbering: 0 is nearest and
    // 2 is toward plus infinity, the counterpart of FE_UPWARD.
    upward[4] = 2;
    const auto answers = kravel_test::MipsReference(FRONT_END_REFERENCE_PROGRAM).run({request, upward});
    EXPECT_EQ(answers.at(0).at(0), 33554437u);
    EXPECT_EQ(answers.at(1).at(0), 33554437u);
    EXPECT_EQ(time(16777219, 1.0f, 2), 33554437u);
    std::fesetround(FE_UPWARD);
    const std::uint32_t up = time(16777219, 1.0f, 2);
    // Nearest is restored before the check, so a failing expectation cannot leave the changed mode
    // to later tests.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(up, 33554437u);
}

TEST_F(Extrapolated, MatchesTheConsoleInBothCallerModesAndRestoresTheMode) {
    struct Case {
        std::uint32_t elapsed;
        float progress;
        std::int32_t whole;
    };
    const Case cases[] = {
        {60000000, 2.5f, 5},        {123456789, 3.3f, 7},      {16777217, 1.1f, 2},      {99999999, 0.3f, 4},
        {7, 0.0f, 3},               {250000000, -1.0f, 6},     {1, -0.25f, 1},           {0x7FFFFFFF, 0.9f, 3},
        {0x9ABCDEF1u, 1.7f, 2},     {33554435, 2.0000002f, 9}, {45678901, 1e-9f, 2},     {5, std::nanf(""), 3},
    };
    std::vector<kravel_test::Words> requests;
    // Modes go outside and cases inside, in the same order as the comparison loop below, which
    // matches answers to cases by position alone. Change both loops together.
    for (const std::uint32_t mode : {0u, 2u}) {
        for (const Case& k : cases) requests.push_back({3, k.elapsed, kravel_test::bits(k.progress), std::uint32_t(k.whole), mode});
    }
    const auto answers = kravel_test::MipsReference(FRONT_END_REFERENCE_PROGRAM).run(requests);
    std::size_t i = 0;
    for (const int mode : {FE_TONEAREST, FE_UPWARD}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << k.elapsed << " " << k.progress << " mode " << mode);
            std::fesetround(mode);
            const std::uint32_t got = time(k.elapsed, k.progress, k.whole);
            // The mode is read straight after the call and put back before the expectations, so
            // this value shows what the function itself left behind.
            const int after = std::fegetround();
            std::fesetround(FE_TONEAREST);
            EXPECT_EQ(after, mode);
            EXPECT_EQ(got, answers[i++].at(0));
        }
    }
}

} // namespace results_test
