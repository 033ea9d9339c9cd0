// The record set-up after a race: lap times and the race time into the tables of the race
// index, the new-record flags, the lap mask of default-named rows and the race row; bzero at its
// N64 address clears every name field it fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_end/front_end.h"
#include "sdk/sdk.h"
#include "support/game_fixture.h"

namespace records_test {

using kravel_test::Args;

// A race index owns 96 bytes here: a 48-byte lap table, then a 48-byte race table. A table holds
// five times as words, five car bytes from offset 20 and five 4-byte names from offset 25, so the
// names are not word-aligned.
constexpr std::uint32_t tables = 0x8008B4B0, race_times = 0x8016C2B0, default_name = 0x80300100;
constexpr std::uint32_t flags = 0x8019E350, done = 0x8019E353, mask = 0x8019E3F8, row = 0x8019E3F9;
constexpr std::uint32_t bzero_at = 0x8006C4A0;
constexpr std::uint8_t race = 2, car = 7;

struct Entry {
    std::uint32_t time;
    std::uint8_t car;
    std::string name;
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << e.time << "/" << int(e.car) << "/" << e.name; }

class Records : public game_test::Game {
protected:
    Records() {
        // Recording the routine runs the real clear and also keeps its arguments, which the first
        // test reads back through table.calls.
        table.record(bzero_at, n64::bzero);
        rdram.b(0x8013FF9B) = race;
        rdram.b(0x8013FF95) = car;
        rdram.w(0x8008EDDC) = default_name;
        put_string(default_name, "ZZZ");
        rdram.b(0x8013FF90) = 1;   // game type
        rdram.b(0x8019E7E0) = 0;
        // These bytes start at values the set-up must replace: done has to drop to 0, and 0xEE is
        // neither a valid flag set nor a row number. The mask's 0xA5 shows whether it was written
        // at all.
        rdram.b(done) = 1;
        rdram.b(flags) = 0xEE;
        rdram.b(row) = 0xEE;
        rdram.b(mask) = 0xA5;
        set_table(lap_table(), {1500, 1600, 1700, 1800, 1900});
        set_table(race_table(), {100000, 200000, 300000, 400000, 500000});
    }
    static std::uint32_t lap_table() { return tables + 96 * race; }
    static std::uint32_t race_table() { return tables + 96 * race + 48; }
    void put_string(std::uint32_t at, const std::string& s) const {
        // The loop runs one past the last letter to write the closing zero, so "ZZZ" fills a
        // 4-byte name field completely and a longer name would run into the next row.
        for (std::size_t i = 0; i <= s.size(); i++) rdram.b(at + std::uint32_t(i)) = i < s.size() ? std::uint8_t(s[i]) : 0;
    }
    // Old rows carry car 1 to 5 and the names "A0" to "A4".
    void set_table(std::uint32_t t, const std::vector<std::uint32_t>& times) const {
        for (std::uint32_t i = 0; i < 5; i++) {
            rdram.w(t + 4 * i) = times[i];
            rdram.b(t + 20 + i) = std::uint8_t(i + 1);
            put_string(t + 25 + 4 * i, "A" + std::to_string(i));
        }
    }
    std::vector<Entry> entries(std::uint32_t t) const {
        std::vector<Entry> out;
        for (std::uint32_t i = 0; i < 5; i++) {
            std::string name;
            // Reading stops at a zero or after four bytes, so a name without a closing zero cannot
            // pull in the next row's letters.
            for (std::uint32_t k = 0; k < 4 && rdram.b(t + 25 + 4 * i + k) != 0; k++) name += char(rdram.b(t + 25 + 4 * i + k));
            out.push_back({rdram.w(t + 4 * i), rdram.b(t + 20 + i), name});
        }
        return out;
    }
    // lap count, laps done + 1, lap times, total.
    void set_race(std::uint8_t laps, std::uint8_t n, const std::vector<std::uint32_t>& lap_times, std::uint32_t total) const {
        rdram.b(race_times) = laps;
        rdram.b(race_times + 1) = n;
        // All five lap slots are rewritten, with 0 past the given laps, so no time is left over
        // from the case before.
        for (std::uint32_t k = 1; k <= 5; k++) rdram.w(race_times + 4 + 4 * k) = k <= lap_times.size() ? lap_times[k - 1] : 0;
        rdram.w(race_times + 0x3C) = total;
    }
    void run() { caller.call(func_80039868, Args()); }
};

TEST_F(Records, LapTimesGoInOrderWithTheDefaultNameAndTheMaskMarksThem) {
    // n = 5 means four laps timed out of five. The table goes from 1500, 1600 ... to 1500, 1550,
    // 1600 ..., and after the two laps of 1400 the top five are 1400, 1400, 1500, 1550, 1550.
    set_race(5, 5, {1550, 1550, 1400, 1400}, 1);   // unfinished: laps only
    run();
    const std::vector<Entry> expected = {{1400, car, "ZZZ"}, {1400, car, "ZZZ"}, {1500, 1, "A0"}, {1550, car, "ZZZ"},
                                         {1550, car, "ZZZ"}};
    EXPECT_EQ(entries(lap_table()), expected);
    // Bits stand for laps, not rows: laps 1 to 4 are all in the table, giving 0b1111. The new rows
    // are 0, 1, 3 and 4, which would read 0b11011.
    EXPECT_EQ(rdram.b(mask), 15u);
    EXPECT_EQ(rdram.b(flags), 1u);
    // 6 means no race row was added; rows count from 0 to 4.
    EXPECT_EQ(rdram.b(row), 6u);
    EXPECT_EQ(rdram.b(done), 0u);
    EXPECT_EQ(rdram.w(race_table() + 16), 500000u) << "race table untouched";
    const auto calls = table.calls(bzero_at);
    // One clear of 4 bytes for each lap that went in, made before the default name is copied to
    // the row.
    ASSERT_EQ(calls.size(), 4u);
    for (const auto& c : calls) EXPECT_EQ(c.a[1], 4u);
    EXPECT_EQ(calls[0].a[0], lap_table() + 25 + 4 * 1) << "the first lap goes before 1600";
}

TEST_F(Records, EqualTimesComparisonsAndSkippedPhases) {
    struct Case {
        const char* what;
        std::int8_t type;
        std::uint8_t flag_7e0, laps, n;
        std::vector<std::uint32_t> lap_times;
        std::uint32_t total;
        std::vector<std::uint32_t> laps_after, races_after;
        std::uint8_t flags, row, mask;
    };
    const std::vector<std::uint32_t> laps_before = {1500, 1600, 1700, 1800, 1900},
                                     races_before = {100000, 200000, 300000, 400000, 500000};
    // Flag bit 0 stands for a lap record and bit 1 for a race record, so both give 3. An equal
    // total changes no time, so row 4 and flags 2 are what reveal it. 0x80000000 would be
    // negative, and so the best time, in a signed comparison. With n = 1 no lap is timed and the
    // mask keeps 0xA5, while timed laps that miss the table write 0.
    const Case cases[] = {
        {"an equal lap goes first", 1, 0, 3, 2, {1500}, 0, {1500, 1500, 1600, 1700, 1800}, races_before, 1, 6, 1},
        {"an equal total replaces the last row", 1, 0, 1, 2, {5000}, 500000, laps_before,
         {100000, 200000, 300000, 400000, 500000}, 2, 4, 0},
        {"times compare unsigned", 1, 0, 1, 2, {0x90000000}, 0x80000000, laps_before, races_before, 0, 6, 0},
        {"no better time", 1, 0, 2, 3, {2000, 3000}, 600000, laps_before, races_before, 0, 6, 0},
        {"n < 2 keeps the mask", 1, 0, 0, 1, {}, 150000, laps_before, {100000, 150000, 200000, 300000, 400000}, 2, 1, 0xA5},
        {"unfinished: laps only", 1, 0, 3, 3, {1000, 9000}, 1, {1000, 1500, 1600, 1700, 1800}, races_before, 1, 6, 1},
        {"game type 2 records no race time", 2, 0, 1, 2, {1000}, 1, {1000, 1500, 1600, 1700, 1800}, races_before, 1, 6, 1},
        {"game type 4 records no race time", 4, 0, 1, 2, {9000}, 1, laps_before, races_before, 0, 6, 0},
        {"game type 0 with the flag records no race time", 0, 1, 1, 2, {9000}, 1, laps_before, races_before, 0, 6, 0},
        {"game type 0 without it does", 0, 0, 1, 2, {9000}, 1, laps_before, {1, 100000, 200000, 300000, 400000}, 2, 0, 0},
        {"the flag counts only with game type 0", 3, 1, 1, 2, {9000}, 1, laps_before, {1, 100000, 200000, 300000, 400000}, 2, 0, 0},
        {"lap and race: flags 3", 1, 0, 1, 2, {1000}, 250000, {1000, 1500, 1600, 1700, 1800},
         {100000, 200000, 250000, 300000, 400000}, 3, 2, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Both tables and the mask are restored because the run changes them in place; otherwise a
        // case would start from the rows of the one before.
        set_table(lap_table(), laps_before);
        set_table(race_table(), races_before);
        rdram.b(mask) = 0xA5;
        rdram.b(0x8013FF90) = std::uint8_t(k.type);
        rdram.b(0x8019E7E0) = k.flag_7e0;
        set_race(k.laps, k.n, k.lap_times, k.total);
        run();
        std::vector<std::uint32_t> laps, races;
        for (const Entry& e : entries(lap_table())) laps.push_back(e.time);
        for (const Entry& e : entries(race_table())) races.push_back(e.time);
        EXPECT_EQ(laps, k.laps_after);
        EXPECT_EQ(races, k.races_after);
        EXPECT_EQ(rdram.b(flags), k.flags);
        EXPECT_EQ(rdram.b(row), k.row);
        EXPECT_EQ(rdram.b(mask), k.mask);
        EXPECT_EQ(rdram.b(done), 0u);
    }
}

TEST_F(Records, ANewRaceRowHasAnEmptyNameAndTheOldRowsMoveWithTheirCarsAndNames) {
    // Laps of 9000 miss the lap table, so the race time alone is recorded. 150000 takes row 1, the
    // rows below move down with their cars and names, and 500000 drops out.
    set_race(3, 4, {9000, 9000, 9000}, 150000);
    run();
    const std::vector<Entry> expected = {
        {100000, 1, "A0"}, {150000, car, ""}, {200000, 2, "A1"}, {300000, 3, "A2"}, {400000, 4, "A3"}};
    EXPECT_EQ(entries(race_table()), expected);
    // All four bytes are checked because entries() stops at the first zero and would not notice
    // letters left behind it.
    for (std::uint32_t k = 0; k < 4; k++) EXPECT_EQ(rdram.b(race_table() + 25 + 4 + k), 0u);
    EXPECT_EQ(rdram.b(row), 1u);
    EXPECT_EQ(rdram.b(flags), 2u);
    EXPECT_EQ(rdram.b(mask), 0u);
}

// A lap that entered the table and was pushed out by later laps leaves its bit clear.
TEST_F(Records, ALapPushedOutByLaterLapsLeavesItsBitClear) {
    set_table(lap_table(), {100, 200, 300, 400, 500});
    // 450 first pushes out 500 and takes row 4; the lap of 10 then pushes 450 out, and 20, 30 and
    // 40 push out 400, 300 and 200.
    set_race(5, 6, {450, 10, 20, 30, 40}, 0xFFFFFFFF);
    run();
    std::vector<std::uint32_t> laps;
    for (const Entry& e : entries(lap_table())) laps.push_back(e.time);
    EXPECT_EQ(laps, (std::vector<std::uint32_t>{10, 20, 30, 40, 100}));
    // Bit 0, lap 1, is clear while laps 2 to 5 are set. The mask must therefore be settled after
    // the last insertion; marking a lap as it went in would leave 0b11111.
    EXPECT_EQ(rdram.b(mask), 0b11110u);
    EXPECT_EQ(rdram.b(flags), 1u);
    EXPECT_EQ(rdram.b(row), 6u) << "a total above every row";
}

} // namespace records_test
