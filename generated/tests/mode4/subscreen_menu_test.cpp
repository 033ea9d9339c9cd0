// The sub-screen menu of sub-state 4 in the booted game (the pads through the real controller
// read): the cursor and the stick's thresholds, the two line values, the save dialog with its
// notice and EEPROM write, the default-sound-levels dialog, the blinking exit line, and the exits
// to sub-screen 1 or game mode 3 with the fade-out's music ramp.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kravel_test/choice_data.h"
#include "kravel_test/frame_script.h"
#include "kravel_test/gbi.h"
#include "kravel_test/mode4_data.h"
#include "kravel_test/subscreen_data.h"
#include "mode4/subscreen_menu.h"
#include "support/game_fixture.h"

namespace subscreen_menu_test {

namespace gbi = kravel_test::gbi;
using kravel_test::FrameScript;
using kravel_test::FrameState;
using kravel_test::PadInput;
using kravel_test::SoundRequest;
using Sounds = std::vector<SoundRequest>;

// Raw stick values; the controller read removes a dead zone of 7.
constexpr PadInput up{0, 0, 80}, down{0, 0, -80}, right{0, 80, 0}, left{0, -80, 0}, a{0x8000}, b{0x4000}, z{0x2000};
constexpr std::uint32_t selector = 0x8008F240, cursor = 0x8008F244, line2 = 0x8008F248, line3 = 0x8008F24C,
                        resume = 0x8008F250, init_request = 0x8008F254, fade_in_done = 0x8008F258,
                        input_active = 0x8008F25C, blink = 0x8008F260, dialog = 0x8019EBEC, dialog_choice = 0x8019EBED,
                        save_step = 0x8019EBEE, prev_x = 0x8019EBEA;
constexpr std::uint32_t save_write_eeprom = 0x800623E8, player_0_level = 0x80109BDC;

SoundRequest effect(std::uint8_t n) { return {5, n, 2}; }
const SoundRequest sequence_18{-1, 18, 2};

bool has(const Sounds& v, const SoundRequest& s) { return std::find(v.begin(), v.end(), s) != v.end(); }
bool has_command(const FrameState& s, std::uint32_t w0, std::uint32_t w1) {
    return std::any_of(s.list.begin(), s.list.end(), [&](const gbi::Command& c) { return c.w0 == w0 && c.w1 == w1; });
}
bool notice_drawn(const FrameState& s) {
    return has_command(s, 0xFD88004F, 0x01012580) && has_command(s, 0xF4000000, 0x0713E07C) &&
           has_command(s, 0xE43C0200, 0x00140180);
}
// Fill rectangles from (x0, y0) in pixels.
int fills_at(const FrameState& s, std::uint32_t x0, std::uint32_t y0) {
    int n = 0;
    for (const gbi::Command& c : s.of(gbi::G_FILLRECT)) n += c["ulx"] == 4 * x0 && c["uly"] == 4 * y0;
    return n;
}

class SubscreenMenu : public game_test::Game {
protected:
    static FrameScript::Options options() {
        FrameScript::Options o;
        o.take_sound_requests = true;
        o.data = kravel_test::mode4_data::values();
        for (const kravel_test::RomDatum& d : kravel_test::choice_data::values()) o.data.push_back(d);
        for (const kravel_test::RomDatum& d : kravel_test::subscreen_data::values()) o.data.push_back(d);
        return o;
    }
    // Sub-state 4 with the menu selected: its first frame, then the rest of the 7-frame fade-in.
    FrameState open(FrameScript& script) {
        script.boot();
        table.record(save_write_eeprom);
        rdram.b(0x80081FD4) = 1;
        rdram.w(0x8008F290) = 4;
        rdram.w(selector) = 0;
        rdram.w(0x8013FF84) = 4;
        const FrameState first = script.frame();
        for (int f = 2; f <= 7; f++) script.frame();
        EXPECT_EQ(rdram.b(fade_in_done), 1u) << "faded in";
        return first;
    }
    struct Step {
        PadInput pad;
        std::uint32_t cursor;
        Sounds sounds;
    };
    void run(FrameScript& script, const std::vector<Step>& steps) {
        for (std::size_t k = 0; k < steps.size(); k++) {
            SCOPED_TRACE(k);
            EXPECT_EQ(script.frame(steps[k].pad).sounds, steps[k].sounds);
            EXPECT_EQ(rdram.w(cursor), steps[k].cursor);
        }
    }
};

// A fresh entry requests sequence 18 at level 28180. Up on 0 gives 6, down on 6 gives 0, once per
// push; the vertical threshold is 51 after the dead zone (raw 58), and a horizontal push beyond
// 30 (raw 38) cancels it. Line 2 cycles both ways (copied to 0x8013FF94), line 3 toggles
// (0x8013FFAA), and on line 4 a push leaves `menu_prev_x_code` as it was.
TEST_F(SubscreenMenu, CursorThresholdsAndLineValues) {
    FrameScript script(rdram, table, options());
    const FrameState first = open(script);
    EXPECT_TRUE(has(first.sounds, sequence_18));
    EXPECT_EQ(rdram.h(player_0_level), 28180u);
    EXPECT_EQ(rdram.b(init_request), 0u);
    const PadInput up_58{0, 0, 58}, up_57{0, 0, 57}, diagonal_38{0, 38, 80}, diagonal_37{0, 37, 80};
    run(script, {{up, 6, {effect(40)}},
                 {up, 6, {}},
                 {{}, 6, {}},
                 {down, 0, {effect(40)}},
                 {{}, 0, {}},
                 {up_57, 0, {}},
                 {up_58, 6, {effect(40)}},
                 {{}, 6, {}},
                 {diagonal_38, 6, {}},
                 {{}, 6, {}},
                 {diagonal_37, 5, {effect(40)}},
                 {{}, 5, {}},
                 {down, 6, {effect(40)}},
                 {{}, 6, {}},
                 {down, 0, {effect(40)}},
                 {{}, 0, {}},
                 {down, 1, {effect(40)}},
                 {{}, 1, {}},
                 {down, 2, {effect(40)}},
                 {{}, 2, {}}});
    struct Value {
        PadInput pad;
        std::uint8_t value;
        Sounds sounds;
    };
    const Value line2_steps[] = {{right, 1, {effect(40)}}, {right, 1, {}}, {{}, 1, {}}, {right, 2, {effect(40)}}, {{}, 2, {}},
                                 {right, 0, {effect(40)}}, {{}, 0, {}},     {left, 2, {effect(40)}}, {{}, 2, {}},
                                 {left, 1, {effect(40)}}};
    for (const Value& v : line2_steps) {
        EXPECT_EQ(script.frame(v.pad).sounds, v.sounds);
        EXPECT_EQ(rdram.b(line2), v.value);
        EXPECT_EQ(rdram.b(0x8013FF94), v.value);
    }
    script.frame();
    run(script, {{down, 3, {effect(40)}}, {{}, 3, {}}});
    const Value line3_steps[] = {{left, 1, {effect(40)}}, {left, 1, {}}, {{}, 1, {}}, {right, 0, {effect(40)}}, {{}, 0, {}}};
    for (const Value& v : line3_steps) {
        EXPECT_EQ(script.frame(v.pad).sounds, v.sounds);
        EXPECT_EQ(rdram.b(line3), v.value);
        EXPECT_EQ(rdram.b(0x8013FFAA), v.value);
    }
    run(script, {{down, 4, {effect(40)}}, {{}, 4, {}}});
    rdram.b(prev_x) = 0x7F;
    EXPECT_TRUE(script.frame(right).sounds.empty());
    EXPECT_EQ(rdram.b(prev_x), 0x7Fu) << "lines other than 2 and 3 leave it";
    EXPECT_EQ(rdram.b(line2), 1u);
    EXPECT_EQ(rdram.b(line3), 0u);
}

// Dialog 2's yes restores the default levels; dialog 1's yes shows the notice on the confirm frame
// and the next, writes the EEPROM once (a0 = 0) on the third and closes. B on a notice frame
// closes dialog 1 before the write, and the next dialog opened writes nothing unasked.
TEST_F(SubscreenMenu, DialogsDefaultLevelsAndSave) {
    FrameScript script(rdram, table, options());
    open(script);
    run(script, {{up, 6, {effect(40)}}, {{}, 6, {}}, {up, 5, {effect(40)}}, {{}, 5, {}}});
    rdram.h(0x8008EE40) = 100;
    EXPECT_EQ(script.frame(a).sounds, Sounds{effect(42)});
    EXPECT_EQ(rdram.b(dialog), 2u);
    EXPECT_EQ(rdram.b(dialog_choice), 0u) << "opens on no";
    EXPECT_EQ(script.frame(right).sounds, Sounds{effect(40)});
    EXPECT_EQ(rdram.b(dialog_choice), 1u);
    EXPECT_TRUE(script.frame(right).sounds.empty()) << "held";
    EXPECT_EQ(script.frame(left).sounds, Sounds{effect(40)}) << "either way toggles";
    EXPECT_EQ(rdram.b(dialog_choice), 0u);
    script.frame();
    script.frame(left);
    EXPECT_EQ(script.frame(z).sounds, Sounds{effect(42)});
    EXPECT_EQ(rdram.b(dialog), 0u);
    EXPECT_EQ(rdram.h(0x8008EE40), 250u);
    EXPECT_EQ(rdram.h(0x8008EE42), 250u);
    EXPECT_EQ(rdram.h(0x8019E4A2), 28179u);
    EXPECT_EQ(rdram.h(player_0_level), 28179u);
    const std::uint16_t own[7] = {25361, 25361, 28179, 28179, 28179, 28179, 28179};
    const std::uint16_t record[7] = {25361, 25361, 28179, 28179, 28179, 28180, 28179};
    for (std::uint32_t c = 0; c < 7; c++) {
        EXPECT_EQ(rdram.h(0x8019E4A4 + 2 * c), own[c]) << c;
        EXPECT_EQ(rdram.h(0x80109C28 + 24 * c + 12), record[c]) << c;
    }

    run(script, {{up, 4, {effect(40)}}, {{}, 4, {}}});
    EXPECT_EQ(script.frame(a).sounds, Sounds{effect(42)});
    script.frame();
    EXPECT_EQ(script.frame(a).sounds, Sounds{effect(38)}) << "no closes";
    script.frame();
    EXPECT_EQ(rdram.b(dialog), 0u);
    script.frame(a);
    script.frame(right);
    const FrameState confirm = script.frame(a);
    EXPECT_EQ(confirm.sounds, Sounds{effect(42)});
    EXPECT_TRUE(notice_drawn(confirm));
    EXPECT_TRUE(notice_drawn(script.frame()));
    EXPECT_EQ(table.count(save_write_eeprom), 0u);
    const FrameState written = script.frame();
    EXPECT_FALSE(notice_drawn(written));
    ASSERT_EQ(table.count(save_write_eeprom), 1u);
    EXPECT_EQ(table.calls(save_write_eeprom)[0].a[0] & 0xFF, 0u);
    EXPECT_EQ(rdram.b(dialog), 0u);
    EXPECT_EQ(rdram.b(save_step), 0u);
    EXPECT_FALSE(notice_drawn(script.frame()));
    EXPECT_EQ(table.count(save_write_eeprom), 1u);

    script.frame(a);
    script.frame(right);
    EXPECT_TRUE(notice_drawn(script.frame(a)));
    EXPECT_EQ(script.frame(b).sounds, Sounds{effect(38)});
    EXPECT_EQ(rdram.b(dialog), 0u);
    run(script, {{down, 5, {effect(40)}}, {{}, 5, {}}});
    script.frame(a);
    for (int f = 0; f < 3; f++) EXPECT_FALSE(notice_drawn(script.frame()));
    EXPECT_EQ(table.count(save_write_eeprom), 1u) << "nothing written unasked";
    EXPECT_EQ(rdram.b(dialog), 2u) << "the dialog stays open";
}

// On the exit line the shade over it (120, 180) is drawn on blink 15..29 only; elsewhere every
// frame. A on line 0 leaves after 7 fade-out frames for sub-screen 1 without a ramp call; coming
// back does not restart the music. A on the exit line ramps the music each fade-out frame and
// requests game mode 3.
TEST_F(SubscreenMenu, BlinkAndExits) {
    FrameScript script(rdram, table, options());
    open(script);
    for (int f = 0; f < 3; f++) EXPECT_EQ(fills_at(script.frame(), 120, 180), 1);
    script.frame(up);
    for (int f = 0; f < 60; f++) {
        const std::uint8_t counter = rdram.b(blink);
        const FrameState s = script.frame();
        EXPECT_EQ(fills_at(s, 120, 180), counter >= 15 && counter < 30 ? 1 : 0) << int(counter);
        EXPECT_EQ(rdram.b(blink), counter == 29 ? 0u : counter + 1u);
    }
    script.frame(down);
    script.frame();
    ASSERT_EQ(rdram.w(cursor), 0u);
    EXPECT_EQ(script.frame(a).sounds, Sounds{effect(42)});
    EXPECT_EQ(rdram.b(resume), 1u);
    EXPECT_EQ(rdram.b(input_active), 0u);
    for (int f = 2; f <= 7; f++) {
        EXPECT_EQ(rdram.w(selector), 0u) << f;
        script.frame();
    }
    EXPECT_EQ(rdram.w(selector), 1u);
    EXPECT_EQ(rdram.b(init_request), 1u);
    EXPECT_EQ(rdram.b(input_active), 1u);
    EXPECT_EQ(rdram.b(fade_in_done), 0u);
    EXPECT_TRUE(script.ramp_calls().empty());

    rdram.w(selector) = 0;   // the sub-screen's return
    EXPECT_FALSE(has(script.frame().sounds, sequence_18));
    EXPECT_EQ(rdram.b(resume), 0u);
    for (int f = 2; f <= 7; f++) script.frame();
    script.frame(up);
    script.frame();
    ASSERT_EQ(rdram.w(cursor), 6u);
    EXPECT_EQ(script.frame(a).sounds, Sounds{effect(38)});
    EXPECT_EQ(rdram.b(resume), 0u);
    for (int f = 2; f <= 7; f++) {
        EXPECT_NE(std::int32_t(rdram.w(0x8013FF84)), 3) << f;
        script.frame();
    }
    EXPECT_EQ(rdram.w(0x8013FF84), 3u);
    EXPECT_EQ(rdram.w(cursor), 0u);
    EXPECT_EQ(rdram.w(selector), 0u);
    ASSERT_EQ(script.ramp_calls().size(), 7u);
    for (const kravel_test::RampCall& c : script.ramp_calls()) {
        EXPECT_EQ(c.seconds, kravel_test::subscreen_data::ramp_seconds);
        EXPECT_EQ(c.direction, 0u);
        EXPECT_EQ(c.channel, 0u);
        EXPECT_EQ(c.level, 28180u);
    }
}

// A on line 1 leaves for sub-screen 2 with the music ramp on each of the 7 fade-out frames;
// coming back clears the resume flag and does not restart the music.
TEST_F(SubscreenMenu, LineOneLeavesForSubScreenTwo) {
    FrameScript script(rdram, table, options());
    open(script);
    script.frame(down);
    script.frame();
    ASSERT_EQ(rdram.w(cursor), 1u);
    EXPECT_EQ(script.frame(a).sounds, Sounds{effect(42)});
    EXPECT_EQ(rdram.b(resume), 1u);
    for (int f = 2; f <= 7; f++) {
        EXPECT_EQ(rdram.w(selector), 0u) << f;
        script.frame();
    }
    EXPECT_EQ(rdram.w(selector), 2u);
    EXPECT_NE(rdram.w(0x8013FF84), 3u);
    ASSERT_EQ(script.ramp_calls().size(), 7u);
    for (const kravel_test::RampCall& c : script.ramp_calls()) {
        EXPECT_EQ(c.seconds, kravel_test::subscreen_data::ramp_seconds);
        EXPECT_EQ(c.level, 28180u);
    }
    rdram.w(selector) = 0;   // the sub-screen's return
    EXPECT_FALSE(has(script.frame().sounds, sequence_18));
    EXPECT_EQ(rdram.b(resume), 0u);
}

// B leaves from any line without the resume flag, for game mode 3.
TEST_F(SubscreenMenu, BLeavesForModeThree) {
    FrameScript script(rdram, table, options());
    open(script);
    script.frame(down);
    script.frame();
    EXPECT_EQ(script.frame(b).sounds, Sounds{effect(38)});
    EXPECT_EQ(rdram.b(resume), 0u);
    for (int f = 2; f <= 7; f++) script.frame();
    EXPECT_EQ(rdram.w(0x8013FF84), 3u);
    EXPECT_EQ(rdram.w(selector), 0u);
}

} // namespace subscreen_menu_test
