// Game mode 6 in the booted game, frame by frame: the set-up's words on the first frame, the
// input gates of the screens after their fade-in, which buttons and pads leave, the leave's ramp
// and fade-out, the transition (the same screen again, the next type and mode, mode 9 for an
// exit flag), the option choice on the pages, and how often the entry, reset and series routines
// run.
#include <gtest/gtest.h>

#include <vector>

#include "front_end/front_end.h"
#include "kravel_test/frame_script.h"
#include "support/game_fixture.h"

namespace mode_test {

using kravel_test::FrameScript;
using kravel_test::FrameState;
using kravel_test::PadInput;

constexpr std::uint16_t a_button = 0x8000, b_button = 0x4000, z_button = 0x2000, c_up = 0x0008, d_up = 0x0800,
                        d_down = 0x0400;
constexpr PadInput up{0, 0, 80}, down{0, 0, -80};
constexpr std::uint32_t options = 0x8013FF90, race_times = 0x8016C2B0, page = 0x8019E0F8, choice = 0x8019E1F0;
constexpr std::uint32_t input_on = 0x8008EB3C, fade_in_done = 0x8008EB38, counter = 0x8008EB44, setup_pending = 0x8008EB30;
constexpr std::uint32_t nothing_chosen = 0x8008B4A4, exit_flags = 0x8019E0F4, fade_seconds = 0x8019E1E8;
constexpr std::uint32_t ramp_offset = 0x80097398, choice_seconds = 0x800973D0, slot_4 = 0x80109C28 + 24 * 4;
// The ramp's offset: single(1.0 - it) is 1 - 2^-24, a single subtraction would give 1.0.
constexpr double offset_value = 0x1p-25 + 0x1p-50;
constexpr float choice_seconds_value = 0.4f;
constexpr std::uint32_t set_up = 0x8002D350, entry = 0x8002D4B0, reset = 0x8002E510, series = 0x8002DF78,
                        leave = 0x8002C300, follows = 0x8002C480, common_screen = 0x80036F40, two_player = 0x8003A190,
                        page_2_4 = 0x80028298, page_1_3 = 0x800283D4, standings_page = 0x800285B0;

class Mode6 : public game_test::Game {
protected:
    Mode6() {
        for (const kravel::TranslatedFunction& f : kravel::front_end::front_end_functions()) {
            if (f.vram == set_up || f.vram == entry || f.vram == reset || f.vram == series || f.vram == leave ||
                f.vram == follows || f.vram == common_screen || f.vram == two_player) {
                table.record(f.vram, f.func);
            }
        }
        table.record(page_2_4);
        table.record(page_1_3);
        table.record(standings_page);
    }
    // Boots, seeds a finished 3-lap race that sets no record and the game type, and runs the
    // first frame of game mode 6.
    FrameState enter(std::int8_t type, std::int32_t chosen = -1) {
        script.boot();
        rdram.b(options) = std::uint8_t(type);
        rdram.b(options + 11) = 0;
        rdram.b(race_times) = 3;
        rdram.b(race_times + 1) = 4;
        for (std::uint32_t k = 1; k <= 3; k++) rdram.w(race_times + 4 + 4 * k) = 70000000 + k;
        rdram.w(race_times + 0x3C) = 500000000;
        rdram.w(nothing_chosen) = std::uint32_t(chosen);
        rdram.set_d(ramp_offset, offset_value);
        rdram.w(choice_seconds) = kravel_test::bits(choice_seconds_value);
        if (type == 5) rdram.b(0x80081FD4) = 2;
        rdram.w(0x8013FF84) = 6;
        return script.frame();
    }
    void to_active() {
        for (int f = 0; f < 20 && rdram.b(fade_in_done) == 0; f++) script.frame();
        ASSERT_EQ(rdram.b(fade_in_done), 1u);
    }
    // New presses of `a` and `b` by turns (pad 1, or pad 2) from now on: the counter at the frame
    // whose press left the screen; 0 when none did within `frames`.
    std::int32_t leaves_at(std::uint16_t a, std::uint16_t b, bool pad_2 = false, int frames = 60,
                           bool name_stored = false) {
        for (int f = 0; f < frames; f++) {
            const PadInput p{f % 2 == 0 ? a : b};
            if (pad_2) script.frame({}, p);
            else script.frame(p);
            if (name_stored) {
                rdram.b(0x8019E353) = 1;
                rdram.b(0x8019E351) = 0;
            }
            if (rdram.b(input_on) == 0) return std::int32_t(rdram.w(counter));
        }
        return 0;
    }
    // Frames until the transition has run (input on again).
    FrameState through_fade_out() {
        FrameState s;
        for (int f = 0; f < 80 && rdram.b(input_on) == 0; f++) s = script.frame();
        EXPECT_EQ(rdram.b(input_on), 1u);
        return s;
    }

    FrameScript script{rdram, table, FrameScript::Options{.pad_1 = true, .pad_2 = true}};
};

TEST_F(Mode6, FirstFrameRunsTheSetUp) {
    rdram.b(0x8019E0F6) = 0;
    const FrameState s = enter(1);
    EXPECT_EQ(s.mode, 6);
    EXPECT_EQ(table.count(set_up), 1u);
    EXPECT_EQ(rdram.b(setup_pending), 0u);
    EXPECT_EQ(s.song, 16u);
    EXPECT_EQ(s.music_command, 2);
    EXPECT_EQ(s.music_level, 0x6E14u);
    for (std::uint32_t a : {0x80109C94u, 0x80109CACu}) EXPECT_EQ(rdram.h(a), 0x6E14u);
    for (std::uint32_t a : {0x80109C9Cu, 0x80109CB4u}) EXPECT_EQ(kravel_test::float_from(rdram.w(a)), 1.0f);
    EXPECT_EQ(rdram.w(kravel::front_end::addr::choice_box_colour), 0xFF610864u);
    EXPECT_EQ(rdram.w(kravel::front_end::addr::choice_dim_colour), 0x00000064u);
    EXPECT_EQ(std::int16_t(rdram.h(0x8019E354)), -5);
    EXPECT_EQ(rdram.h(0x8019E356), 288u);
    // The entry routine once, with the common screen on page 0.
    EXPECT_EQ(table.count(entry), 1u);
    EXPECT_EQ(table.count(common_screen), 1u);
    script.frames(3);
    EXPECT_EQ(table.count(set_up), 1u);
    EXPECT_EQ(table.count(entry), 1u);
    EXPECT_EQ(table.count(common_screen), 4u);
}

struct Gate {
    std::int8_t type;
    bool record;
    std::int32_t gate;
};
class Gates : public Mode6, public testing::WithParamInterface<Gate> {};

// A new press every frame from the fade-in's end: the screen is left on the first frame whose
// counter reaches the gate (the counter is 1 on the first frame after the fade-in).
TEST_P(Gates, LeaveOnTheFirstPressAtTheGate) {
    const Gate& k = GetParam();
    enter(k.type);
    to_active();
    EXPECT_EQ(rdram.w(counter), 0u) << "the frame that ends the fade-in does not count";
    if (k.record) rdram.b(0x8019E350) = 1;
    EXPECT_EQ(leaves_at(b_button, c_up, false, 60, k.record), k.gate);
    EXPECT_EQ(table.count(leave), 1u);
}
INSTANTIATE_TEST_SUITE_P(Screens, Gates,
                         testing::Values(Gate{0, false, 2}, Gate{0, true, 11}, Gate{1, false, 31}, Gate{4, true, 31},
                                         Gate{5, false, 16}));

TEST_F(Mode6, DPadNeverLeavesAndPagesLeaveOnlyOnAOrZ) {
    enter(2);
    to_active();
    EXPECT_EQ(leaves_at(d_up, d_down), 0);
    EXPECT_EQ(leaves_at(a_button, b_button), 60 + 1);   // past the gate at once
    through_fade_out();
    ASSERT_EQ(rdram.w(page), 1u);
    to_active();
    EXPECT_EQ(leaves_at(b_button, c_up, false, 60), 0) << "B and the C buttons do not leave a page";
    EXPECT_EQ(leaves_at(d_up, z_button), 60 + 2);
}

TEST_F(Mode6, TwoPlayerScreenLeavesOnPadTwo) {
    enter(5);
    to_active();
    EXPECT_EQ(leaves_at(b_button, a_button, true), 16);
    EXPECT_EQ(table.count(set_up), 1u);
    EXPECT_EQ(table.count(entry), 0u);
    EXPECT_GE(table.count(two_player), 20u);
}

// Page 0 of type 2 fades out without a ramp and in again on page 1 without a new set-up or entry;
// page 1 ramps the music over single(1.0 - the double) until the ramp answers 1, and the transition
// applies the next type and, with an exit flag, mode 9.
TEST_F(Mode6, PageChangeWithoutSetUpThenTheRampAndAnExitFlag) {
    enter(2);
    to_active();
    ASSERT_GT(leaves_at(a_button, z_button), 0);
    EXPECT_EQ(rdram.b(0x8019E1F2), 0u);
    FrameState s = through_fade_out();
    EXPECT_EQ(s.requested_mode, 6);
    EXPECT_EQ(rdram.b(options), 2u);
    EXPECT_EQ(rdram.w(page), 1u);
    EXPECT_TRUE(script.ramp_calls().empty());
    to_active();
    EXPECT_EQ(table.count(set_up), 1u);
    EXPECT_EQ(table.count(entry), 1u);
    EXPECT_GE(table.count(page_2_4), 1u);
    rdram.b(exit_flags) = 1;
    script.ramp_completes_at(3);
    ASSERT_GT(leaves_at(a_button, z_button), 0);
    EXPECT_EQ(rdram.b(0x8019E1F2), 1u);
    s = through_fade_out();
    ASSERT_EQ(script.ramp_calls().size(), 3u);
    for (const kravel_test::RampCall& c : script.ramp_calls()) {
        EXPECT_EQ(c.seconds, 1.0f - 0x1p-24f);
        EXPECT_EQ(c.direction, 0u);
        EXPECT_EQ(c.channel, 0u);
        EXPECT_EQ(c.level, 0x6E14u);
    }
    EXPECT_EQ(s.requested_mode, 9);
    EXPECT_EQ(rdram.b(options), 1u) << "the next type is applied";
    EXPECT_EQ(table.count(follows), 2u);
}

TEST_F(Mode6, HeldVerticalPushTogglesTheChoiceOnce) {
    enter(1);
    to_active();
    ASSERT_GT(leaves_at(a_button, z_button), 0);
    through_fade_out();
    to_active();
    rdram.b(slot_4 + 4) = 0;
    script.frames(8, up);
    EXPECT_EQ(rdram.b(choice), 1u);
    EXPECT_EQ(rdram.b(slot_4 + 4), 40u);
    EXPECT_EQ(kravel_test::float_from(rdram.w(fade_seconds)), 1.0f);
    script.frames(8, down);
    EXPECT_EQ(rdram.b(choice), 0u);
    EXPECT_EQ(kravel_test::float_from(rdram.w(fade_seconds)), choice_seconds_value);
    EXPECT_GE(table.count(page_1_3), 16u);
}

// A series screen of type 4 at its first race: the reset once with the entry, the series update
// once on page 1, and page 1 of type 3 the same; a screen after a transition runs its entry again.
TEST_F(Mode6, EntryResetAndSeriesUpdateOncePerScreen) {
    enter(4);
    to_active();
    EXPECT_EQ(table.count(entry), 1u);
    EXPECT_EQ(table.count(reset), 1u);
    ASSERT_GT(leaves_at(a_button, z_button), 0);
    through_fade_out();
    to_active();
    script.frames(5);
    EXPECT_EQ(table.count(series), 1u);
    EXPECT_EQ(table.count(reset), 1u);
    ASSERT_GT(leaves_at(a_button, z_button), 0);   // continue: type 3, mode 5
    FrameState s = through_fade_out();
    EXPECT_EQ(s.requested_mode, 5);
    EXPECT_EQ(rdram.b(options), 3u);
    // The game-mode step would now run the race; the front end comes back with type 3.
    rdram.w(0x8013FF84) = 6;
    script.frame();
    EXPECT_EQ(table.count(set_up), 2u);
    EXPECT_EQ(table.count(entry), 2u);
    EXPECT_EQ(table.count(reset), 1u) << "the series is not reset again";
    to_active();
    ASSERT_GT(leaves_at(a_button, z_button), 0);
    through_fade_out();
    ASSERT_EQ(rdram.w(page), 1u);
    script.frames(10);
    EXPECT_EQ(table.count(series), 2u);
    EXPECT_GE(table.count(page_1_3), 10u);
}

} // namespace mode_test
