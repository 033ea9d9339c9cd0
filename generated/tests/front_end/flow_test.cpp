// The front end's flow routines after a race, one at a time: the set-up's words and sound
// requests, the leave table (fade time and ramp), the option choice on a new vertical push, and
// what follows a fade-out row by row, with the qualifying test and the series end's awards.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "front_end/front_end.h"
#include "support/game_fixture.h"

namespace flow_test {

namespace fe = kravel::front_end;
using kravel_test::Args;

// The word addresses are bases as well: `options + 0` holds the type, `+ 4` the class, `+ 5` the
// car and `+ 11` the race index, and `exit_flags` is also read byte by byte.
constexpr std::uint32_t options = 0x8013FF90, page = 0x8019E0F8, next_type = 0x8019E1F4, next_mode = 0x8019E0F0;
constexpr std::uint32_t exit_flags = 0x8019E0F4, leave_sound = 0x8019E1F2, fade_seconds = 0x8019E1E8,
                        entry_done = 0x8019E1F1, choice = 0x8019E1F0, nothing_chosen = 0x8008B4A4,
                        series_reset = 0x8008EAD4, submode = 0x8013F7A4;
// `fade_times` is a row of five floats; `qualifying` holds one byte per race, so race 1 reads
// `qualifying + 1`.
constexpr std::uint32_t fade_times = 0x800973C0, qualifying = 0x80097988;
// `totals` is indexed by car number. In `standings`, byte 0 is the leading car and bytes 40 and 41
// are the two win counters.
constexpr std::uint32_t totals = 0x8019ED3A, standings = 0x8019ED50, awards = 0x8008B4A8, perfect = 0x8008B4AC;
// Sound slots are 24 bytes apart, so slot 4 starts at 0x80109C28 + 96 = 0x80109C88. The tests read
// the sound number at +4 and the command at +8.
constexpr std::uint32_t music_record = 0x80320000, effect_record = 0x80320040, slot_4 = 0x80109C28 + 24 * 4;
// All five differ from one another and from 1.0, so an expected time tells which table entry was
// read. They are exact in binary, which lets the tests compare with EXPECT_EQ.
constexpr float durations[5] = {0.75f, 1.25f, 1.5f, 2.25f, 0.5f};

class Flow : public game_test::Game {
protected:
    // Seeds what the routines read before each test. The halfword at `music_record + 2` is a
    // limit: song 16 is requested with 0x20 there and refused with 16.
    Flow() {
        table.record(0x80039868);
        rdram.w(fe::addr::music_bank) = music_record;
        rdram.h(music_record + 2) = 0x20;
        rdram.w(fe::addr::effect_bank) = effect_record;
        rdram.h(effect_record + 14) = 0x30;
        for (std::uint32_t i = 0; i < 5; i++) rdram.w(fade_times + 4 * i) = kravel_test::bits(durations[i]);
        // Reads as -1 when signed. With it, type 0 leaves in 1.0 s for mode 4; the tests that
        // store 2 or 1 here expect the table's first time and mode 8.
        rdram.w(nothing_chosen) = 0xFFFFFFFF;
    }
    // Writes the choice on each call, so leaving out `c` clears what an earlier case left behind.
    void set(std::int8_t type, std::int32_t p, std::uint8_t c = 0) const {
        rdram.b(options) = std::uint8_t(type);
        rdram.w(page) = std::uint32_t(p);
        rdram.b(choice) = c;
    }
    float seconds() const { return kravel_test::float_from(rdram.w(fade_seconds)); }
    void run(kravel_func f) { caller.call(f, Args()); }
    // The words the flow writes, to see that a routine left them all.
    std::vector<std::uint32_t> state() const {
        // The type and the choice are left out because the flow's routine only takes them as input
        // here; the page stays in, since a row can advance it.
        return {rdram.w(page),           rdram.b(next_type),   rdram.w(next_mode),  rdram.w(exit_flags),
                rdram.b(leave_sound),    rdram.w(fade_seconds), rdram.b(entry_done), rdram.b(options + 11),
                rdram.b(series_reset),   rdram.w(submode),     rdram.w(awards),     rdram.w(perfect)};
    }
};

TEST_F(Flow, SetUpWordsAndSounds) {
    // Both types expect the same words; they differ in the calls to 0x80039868, one for type 2 and
    // none for type 5.
    for (const std::int8_t type : {std::int8_t(2), std::int8_t(5)}) {
        SCOPED_TRACE(int(type));
        set(type, 2, 1);
        // Nonzero seeds make the later zero checks mean something. 0x8019E1F0 is missing because
        // `set` has already put 1 there.
        for (std::uint32_t a : {0x8019E1EC, 0x8019E352, 0x8019E351, 0x8019E1F3, 0x8019E1F2}) rdram.b(a) = 7;
        rdram.w(0x8019E1EC) = 1234;
        // Bytes 1, 2, 3, 0: the first two must be cleared and the third must survive, which gives
        // 0x00000300.
        rdram.w(exit_flags) = 0x01020300;
        rdram.b(0x80109BC8) = 0;
        rdram.w(0x80109BCC) = 0;
        // The count runs on through the loop, so only the difference belongs to this pass.
        const std::size_t before = table.count(0x80039868);
        run(func_8002D350);
        EXPECT_EQ(table.count(0x80039868) - before, type == 5 ? 0u : 1u);
        EXPECT_EQ(rdram.w(fe::addr::choice_box_colour), 0xFF610864u);
        EXPECT_EQ(rdram.w(fe::addr::choice_dim_colour), 0x00000064u);
        EXPECT_EQ(rdram.w(fe::addr::fade_colour), 0x000000FFu);
        EXPECT_EQ(rdram.w(fe::addr::fade_rect), 0u);
        // Two halfwords, x 319 and y 239: with the zero word before it, the rectangle runs from
        // (0, 0) to (319, 239), both ends included.
        EXPECT_EQ(rdram.w(fe::addr::fade_rect + 4), 319u << 16 | 239u);
        EXPECT_EQ(rdram.h(0x80109BDC), 0x6E14u);
        EXPECT_EQ(rdram.b(0x80109BC8), 16u);
        EXPECT_EQ(rdram.w(0x80109BCC), 2u);
        // These are offset 12 of slots 4 and 5; the next line reads offset 20 of the same two
        // slots.
        for (std::uint32_t a : {0x80109C94u, 0x80109CACu}) EXPECT_EQ(rdram.h(a), 0x6E14u);
        for (std::uint32_t a : {0x80109C9Cu, 0x80109CB4u}) EXPECT_EQ(kravel_test::float_from(rdram.w(a)), 1.0f);
        EXPECT_EQ(rdram.w(page), 0u);
        EXPECT_EQ(rdram.w(0x8019E1EC), 0u);
        for (std::uint32_t a : {0x8019E352, 0x8019E351, 0x8019E1F3, 0x8019E1F2, 0x8019E1F0}) EXPECT_EQ(rdram.b(a), 0u) << a;
        EXPECT_EQ(std::int16_t(rdram.h(0x8019E354)), -5);
        EXPECT_EQ(rdram.h(0x8019E356), 288u);
        EXPECT_EQ(rdram.w(exit_flags), 0x00000300u) << "the third exit flag is kept";
    }
    // No song 16 in the bank: no request.
    rdram.h(music_record + 2) = 16;
    // Cleared again because the loop left 16 here, which would hide that no request was made.
    rdram.b(0x80109BC8) = 0;
    run(func_8002D350);
    EXPECT_EQ(rdram.b(0x80109BC8), 0u);
}

TEST_F(Flow, LeaveSetsTheFadeTimeAndTheRamp) {
    struct Case {
        std::int8_t type;
        std::int32_t page;
        std::uint8_t choice;
        std::int32_t chosen;   // the s32 at 0x8008B4A4
        float seconds;         // 9.0: left alone
        std::uint8_t ramp;
    };
    // The ramp is expected in just the rows that take 1.0 s. Rows with a table time fade without
    // it, and rows the routine does not handle, such as type 3 page 3 or type 6, keep both seeds.
    const Case cases[] = {
        {0, 0, 0, -1, 1.0f, 1},    {0, 3, 0, 2, 0.75f, 0},   {1, 0, 0, -1, 1.25f, 0},  {2, 1, 0, -1, 1.0f, 1},
        {4, 0, 1, -1, 1.25f, 0},   {4, 2, 0, -1, 9.0f, 0},   {3, 0, 0, -1, 1.5f, 0},   {3, 1, 0, -1, 2.25f, 0},
        {3, 1, 1, -1, 1.0f, 1},    {3, 2, 0, -1, 1.0f, 1},   {3, 3, 0, -1, 9.0f, 0},   {5, 7, 0, -1, 1.0f, 1},
        {6, 0, 0, -1, 9.0f, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.type) << "/" << k.page << "/" << int(k.choice));
        set(k.type, k.page, k.choice);
        rdram.w(nothing_chosen) = std::uint32_t(k.chosen);
        // 9.0 is neither 1.0 nor a table entry, so finding it afterwards proves that the routine
        // stored no time.
        rdram.w(fade_seconds) = kravel_test::bits(9.0f);
        rdram.b(leave_sound) = 0;
        run(func_8002C300);
        EXPECT_EQ(seconds(), k.seconds);
        EXPECT_EQ(rdram.b(leave_sound), k.ramp);
    }
}

TEST_F(Flow, ChoiceTogglesOnANewVerticalPush) {
    // A step toggles when the code is 2 or -2 and differs from the latched one, so going straight
    // from 2 to -2 counts as a new push. Either direction flips the choice: 1 brings 1.0 s, 0
    // brings the last table entry, 0.5 s.
    struct Step {
        std::int8_t code, latched;
        std::uint8_t from, choice;
        float seconds;
        bool sound;
    };
    // From 9.0 s.
    const Step steps[] = {
        {2, 0, 0, 1, 1.0f, true},    {-2, 2, 1, 0, 0.5f, true},  {-2, 0, 0, 1, 1.0f, true},
        {2, 2, 0, 0, 9.0f, false},   {1, 0, 0, 0, 9.0f, false},  {0, 2, 1, 1, 9.0f, false},
    };
    for (const Step& k : steps) {
        SCOPED_TRACE(testing::Message() << int(k.code) << " after " << int(k.latched));
        set(3, 1, k.from);
        rdram.w(fade_seconds) = kravel_test::bits(9.0f);
        rdram.b(fe::addr::pad_1_code) = std::uint8_t(k.code);
        rdram.b(fe::addr::menu_input) = std::uint8_t(k.latched);
        // The slot is emptied before each step, so a sound from the step before cannot pass for a
        // new one.
        rdram.b(slot_4 + 4) = 0;
        rdram.w(slot_4 + 8) = 0;
        run(func_8002CB40);
        EXPECT_EQ(rdram.b(choice), k.choice);
        EXPECT_EQ(seconds(), k.seconds);
        EXPECT_EQ(rdram.b(slot_4 + 4), k.sound ? 40u : 0u);
        EXPECT_EQ(rdram.w(slot_4 + 8), k.sound ? 2u : 0u);
    }
}

TEST_F(Flow, WhatFollowsRowByRow) {
    struct Case {
        std::int8_t type;
        std::int32_t page;
        std::uint8_t choice;
        std::int32_t new_page, next_type, next_mode;   // -9: unchanged
        std::uint8_t reset_flag;
    };
    // Choice 1 on a later page gives mode 3, and only types 3 and 4 clear the reset flag with it.
    // On page 0 the choice has no effect, as type 2 shows. Type 3 page 1 with choice 0 is absent
    // because the qualifying test decides there.
    const Case cases[] = {
        {1, 0, 0, 1, -9, -9, 1},  {1, 1, 1, -9, -9, 3, 1}, {1, 1, 0, -9, 2, 4, 1},  {2, 0, 1, 1, -9, -9, 1},
        {2, 1, 1, -9, -9, 3, 1},  {2, 1, 0, -9, 1, 5, 1},  {4, 0, 0, 1, -9, -9, 1}, {4, 1, 1, -9, -9, 3, 0},
        {4, 1, 0, -9, 3, 5, 1},   {3, 0, 0, 1, -9, -9, 1}, {3, 1, 1, -9, -9, 3, 0}, {3, 2, 1, -9, -9, 3, 0},
        {5, 4, 0, -9, 5, 4, 1},   {1, 2, 0, -9, -9, -9, 1}, {4, 3, 1, -9, -9, -9, 1}, {3, 3, 0, -9, -9, -9, 1},
        {7, 0, 0, -9, -9, -9, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.type) << "/" << k.page << "/" << int(k.choice));
        set(k.type, k.page, k.choice);
        // 0x77 is no type or mode that the routine is expected to store, so it stands for "not
        // written" in the -9 rows.
        rdram.b(next_type) = 0x77;
        rdram.w(next_mode) = 0x77;
        rdram.b(series_reset) = 1;
        run(func_8002C480);
        EXPECT_EQ(std::int32_t(rdram.w(page)), k.new_page == -9 ? k.page : k.new_page);
        EXPECT_EQ(int(std::int8_t(rdram.b(next_type))), k.next_type == -9 ? 0x77 : k.next_type);
        EXPECT_EQ(std::int32_t(rdram.w(next_mode)), k.next_mode == -9 ? 0x77 : k.next_mode);
        EXPECT_EQ(rdram.b(series_reset), k.reset_flag);
    }
    set(0, 5);
    run(func_8002C480);
    EXPECT_EQ(rdram.w(next_mode), 4u);
    EXPECT_EQ(rdram.b(next_type), 0u);
    rdram.w(nothing_chosen) = 1;
    run(func_8002C480);
    EXPECT_EQ(rdram.w(next_mode), 8u);
    // Pages above 2 of type 3 and other rows leave every word.
    set(3, 3);
    const auto before = state();
    run(func_8002C480);
    EXPECT_EQ(state(), before);
}

TEST_F(Flow, SeriesContinuesOrRestartsByTheQualifyingTest) {
    // The car number picks the total: car 6 reads `totals + 6`, which each case below fills.
    rdram.b(options + 5) = 6;
    rdram.b(options + 4) = 1;   // long series: the last race is 4
    rdram.b(qualifying + 1) = 12;
    struct Case {
        std::uint8_t total;
        std::uint8_t entry_after;
        std::uint8_t race_after;
    };
    // 12 needed for race 1: a total of 11 fails and restarts at race 0; 12 passes and goes on.
    const Case cases[] = {{11, 0, 0}, {12, 1, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.total));
        rdram.b(totals + 6) = k.total;
        // Stored anew for each case, since the second run moves the race to 0 or 2.
        rdram.b(options + 11) = 1;
        rdram.b(entry_done) = 1;
        rdram.b(series_reset) = 1;
        set(3, 1, 0);
        // The first run, on page 1, makes the test and moves to page 2. With 11 against 12 the
        // entry flag drops to 0; with 12 it stays 1.
        run(func_8002C480);
        EXPECT_EQ(rdram.w(page), 2u);
        EXPECT_EQ(rdram.b(entry_done), k.entry_after);
        // Runs on the page the first call left, so no `set` may come between. It gives the next
        // type and mode, and either race 2 or race 0 with the reset flag cleared.
        run(func_8002C480);
        EXPECT_EQ(rdram.b(next_type), 4u);
        EXPECT_EQ(rdram.w(next_mode), 5u);
        EXPECT_EQ(rdram.b(options + 11), k.race_after);
        EXPECT_EQ(rdram.b(series_reset), k.entry_after == 0 ? 0u : 1u);
    }
    // At the last race the test is not made.
    rdram.b(totals + 6) = 0;
    // A total of 0 against 200 would fail if it were tested, so an entry flag still at 1 shows
    // that the test was skipped.
    rdram.b(options + 11) = 4;
    rdram.b(qualifying + 4) = 200;
    rdram.b(entry_done) = 1;
    set(3, 1, 0);
    run(func_8002C480);
    EXPECT_EQ(rdram.b(entry_done), 1u);
}

class SeriesEnd : public Flow {
protected:
    // Page 2 of type 3 at the last race of class `c`, car `car` leading, with the wins counters.
    void finish(std::uint8_t c, std::uint8_t car, std::uint8_t leader, std::uint8_t wins_4, std::uint8_t wins_3) {
        rdram.b(options + 4) = c;
        rdram.b(options + 5) = car;
        // Races count from 0: class 0 ends at race 3 after four races, the other classes at race 4
        // after five.
        rdram.b(options + 11) = c == 0 ? 3 : 4;
        rdram.b(standings) = leader;
        rdram.b(standings + 40) = wins_4;
        rdram.b(standings + 41) = wins_3;
        // Seeded nonzero so the check below can see it cleared; 0x33 in the next type must stay,
        // as the series end does not choose one.
        rdram.b(series_reset) = 1;
        rdram.b(next_type) = 0x33;
        set(3, 2, 0);
        run(func_8002C480);
        EXPECT_EQ(rdram.w(next_mode), 2u);
        EXPECT_EQ(rdram.b(next_type), 0x33u);
        EXPECT_EQ(rdram.b(options + 11), 0u);
        EXPECT_EQ(rdram.b(series_reset), 0u);
    }
};

// Sub-mode 5 needs both win counters to equal the number of races, here 4 and 4; one win short in
// either counter, as in 4 and 3, gives 4.
TEST_F(SeriesEnd, ShortSeriesSubModeByTheWins) {
    const std::uint32_t words = rdram.w(awards);
    finish(0, 2, 2, 4, 4);
    EXPECT_EQ(rdram.w(submode), 5u);
    finish(0, 2, 2, 4, 3);
    EXPECT_EQ(rdram.w(submode), 4u);
    EXPECT_EQ(rdram.w(awards), words) << "a short series earns no title";
}

TEST_F(SeriesEnd, LongSeriesTitleOnceWithItsCountAndExitFlag) {
    rdram.w(awards) = 0x00140000 | 1u << 22;   // count 5, the special-time award; low bits kept
    rdram.w(awards) |= 0x1234;
    rdram.w(exit_flags) = 0;
    finish(1, 2, 2, 0, 0);
    // The title count sits in bits 18 to 21, so 5 << 18 = 0x00140000 becomes 6 << 18 = 0x00180000.
    // Car 2 sets bit 29, and the other bits stay.
    EXPECT_EQ(rdram.w(awards), (0x00180000u | 1u << 22 | 1u << 29 | 0x1234u));
    EXPECT_EQ(rdram.b(exit_flags + 2), 1u);
    EXPECT_EQ(rdram.w(submode), 4u);
    // Bit 29 is already set, so the same title again must change neither the count nor the exit
    // flag.
    finish(1, 2, 2, 0, 0);
    EXPECT_EQ(rdram.w(awards), (0x00180000u | 1u << 22 | 1u << 29 | 0x1234u));
    EXPECT_EQ(rdram.b(exit_flags + 2), 1u);
    struct Case {
        std::uint8_t car;
        std::uint32_t bit;   // 0: none
    };
    // Each car has its own title bit, and cars 1 and 6 have none, so their word must not change
    // even when they lead.
    for (const Case& k : {Case{3, 28}, Case{4, 30}, Case{5, 31}, Case{1, 0}, Case{6, 0}}) {
        SCOPED_TRACE(int(k.car));
        // 15 fills the four count bits. The next title must wrap within them and not carry into
        // bit 22, leaving the title bit alone.
        rdram.w(awards) = 0x003C0000;   // count 15: the next wraps to 0
        finish(2, k.car, k.car, 0, 0);
        EXPECT_EQ(rdram.w(awards), k.bit == 0 ? 0x003C0000u : 1u << k.bit);
    }
    rdram.w(awards) = 0;
    finish(1, 3, 4, 0, 0);   // another car leads
    EXPECT_EQ(rdram.w(awards), 0u);
}

TEST_F(SeriesEnd, PerfectSeriesAwardByClass) {
    // This count starts at bit 23: 2 << 23 = 0x01000000, then 3 << 23 = 0x01800000. The seed below
    // bit 23 must come through unchanged.
    rdram.w(perfect) = 0x01000000u | 0x002BCDEF;   // count 2; low bits kept
    rdram.w(exit_flags) = 0;
    finish(1, 1, 0, 5, 5);
    EXPECT_EQ(rdram.w(submode), 5u);
    EXPECT_EQ(rdram.w(perfect), (0x01800000u | 1u << 31 | 0x002BCDEF));
    EXPECT_EQ(rdram.b(exit_flags + 2), 1u);
    // Class 1 already has its bit 31, so a repeat adds nothing; class 2 then sets bit 30 and
    // raises the count to 4 << 23 = 0x02000000.
    finish(1, 1, 0, 5, 5);
    EXPECT_EQ(rdram.b(exit_flags + 2), 1u);
    finish(2, 1, 0, 5, 5);
    EXPECT_EQ(rdram.w(perfect), (0x02000000u | 1u << 31 | 1u << 30 | 0x002BCDEF));
    EXPECT_EQ(rdram.b(exit_flags + 2), 2u);
    rdram.w(perfect) = 0;
    // Class 3 still reaches sub-mode 5 with five wins in both counters, but earns no award bit or
    // count.
    finish(3, 1, 0, 5, 5);
    EXPECT_EQ(rdram.w(submode), 5u);
    EXPECT_EQ(rdram.w(perfect), 0u);
    finish(1, 1, 0, 5, 4);
    EXPECT_EQ(rdram.w(submode), 4u);
    EXPECT_EQ(rdram.w(perfect), 0u);
}

} // namespace flow_test
