// Game mode 3 in the booted game, frame by frame: the set-up, the blinking bar, the list after
// START, the cursor and its arrows, option 3 and the player count, the confirmation's fade-out
// into game mode 4, the idle fade-out into the attract modes, and the hidden pad-2 combination.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/game_code.h"
#include "kravel_test/frame_script.h"
#include "kravel_test/front_end_data.h"
#include "kravel_test/gbi.h"
#include "support/game_fixture.h"

namespace title_menu_test {

namespace data = kravel_test::front_end_data;
namespace gbi = kravel_test::gbi;
using kravel_test::FrameScript;
using kravel_test::FrameState;
using kravel_test::PadInput;

constexpr std::uint16_t start = 0x1000;
constexpr PadInput up{0, 0, 80}, down{0, 0, -80}, right{0, 80, 0}, left{0, -80, 0};
constexpr std::uint32_t slot_4 = 0x80109C28 + 24 * 4;
constexpr std::uint32_t cursor = 0x8019E080, selected = 0x8008F290, list_shown = 0x8008EAA0, input_on = 0x8008EABC,
                        unlock = 0x8008F29C;
// The bar's rectangle (70, 201)-(163, 211) as a fill-rectangle command.
constexpr std::uint32_t bar_w0 = 0xF6000000 | 163 << 14 | 211 << 2, bar_w1 = 70 << 14 | 201 << 2;
// The fade rectangle.
constexpr std::uint32_t fade_w0 = 0xF6000000 | 319 << 14 | 239 << 2;

bool has(const FrameState& s, std::uint8_t opcode, std::uint32_t w0, std::uint32_t w1) {
    for (const gbi::Command& c : s.of(opcode)) {
        if ((w0 == 0 || c.w0 == w0) && c.w1 == w1) return true;
    }
    return false;
}
bool loads(const FrameState& s, std::uint32_t image) { return has(s, gbi::G_SETTIMG, 0, image); }
// The fade rectangle's alpha (the primitive colour before it), or 0x100 when it is not drawn.
std::uint32_t fade_alpha(const FrameState& s) {
    for (std::size_t i = 1; i < s.list.size(); i++) {
        if (s.list[i].opcode == gbi::G_FILLRECT && s.list[i].w0 == fade_w0 && s.list[i - 1].opcode == gbi::G_SETPRIMCOLOR) {
            return s.list[i - 1].w1 & 0xFF;
        }
    }
    return 0x100;
}
// The arrows drawn: (pixels, y of the rectangle, t start, t step) in order.
struct Arrow {
    std::uint32_t pixels, y, t, dtdy;
    bool operator==(const Arrow&) const = default;
};
std::vector<Arrow> arrows(const FrameState& s) {
    std::vector<Arrow> out;
    std::uint32_t image = 0;
    for (std::size_t i = 0; i < s.list.size(); i++) {
        const gbi::Command& c = s.list[i];
        if (c.opcode == gbi::G_SETTIMG) image = c.w1;
        if (c.opcode == gbi::G_TEXRECT && (c.w1 >> 14) == 99 && i + 2 < s.list.size()) {
            out.push_back({image, (c.w1 >> 2) & 0x3FF, s.list[i + 1].w1 & 0xFFFF, s.list[i + 2].w1 & 0xFFFF});
        }
    }
    return out;
}

class TitleMenu : public game_test::Game {
protected:
    // Boots and runs the first frame of game mode 3.
    FrameState enter(FrameScript& script) {
        script.boot();
        rdram.b(0x8013FF90 + 5) = 7;
        rdram.b(0x8013FF90 + 7) = 9;
        rdram.b(0x8013FF90 + 24) = 9;
        rdram.b(0x8019E7E0) = 5;
        rdram.w(0x8013FF84) = 3;
        return script.frame();
    }
    void clear_effect() const { rdram.w(slot_4 + 8) = 0; }
    // The list shown (START on the second frame, the first whose pads are read).
    void show_list(FrameScript& script) {
        script.frame({start});
        ASSERT_EQ(rdram.b(list_shown), 1u);
        script.frame();
    }
    std::int8_t at_cursor() const { return std::int8_t(rdram.b(cursor)); }
};

TEST_F(TitleMenu, SetUpFadesInAndTheBarBlinksUntilStart) {
    FrameScript script(rdram, table);
    FrameState s = enter(script);
    EXPECT_EQ(s.mode, 3);
    EXPECT_EQ(rdram.bytes(0x8019EDDC, 3), (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_EQ(rdram.bytes(0x8019EDE0, 4), (std::vector<std::uint8_t>{255, 0, 0, 70}));
    const std::uint16_t fade_rect[4] = {0, 0, 319, 239}, bar_rect[4] = {70, 201, 163, 211};
    for (std::uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(rdram.h(0x8019EDE8 + 2 * i), fade_rect[i]);
        EXPECT_EQ(rdram.h(0x8019EDF0 + 2 * i), bar_rect[i]);
    }
    struct Descriptor {
        std::uint32_t at;
        std::uint16_t fields[6];
        std::uint32_t pixels, palette;
    };
    const Descriptor descriptors[] = {{0x8019E088, {320, 224, 64, 32, 0, 8}, 0x80373408, 0x80384C10},
                                      {0x8019E0D0, {208, 16, 208, 16, 56, 173}, 0x80386C60, 0x803872E8},
                                      {0x8019E0A0, {144, 29, 72, 29, 30, 190}, 0x80384E18, 0x80385648}};
    for (const Descriptor& d : descriptors) {
        for (std::uint32_t i = 0; i < 6; i++) EXPECT_EQ(rdram.h(d.at + 2 * i), d.fields[i]) << std::hex << d.at;
        EXPECT_EQ(rdram.w(d.at + 12), d.pixels);
        EXPECT_EQ(rdram.w(d.at + 16), d.palette);
    }
    EXPECT_EQ(s.song, 0x14u);
    EXPECT_EQ(s.music_command, 2);
    EXPECT_EQ(s.music_level, 0x6E14u);
    EXPECT_EQ(rdram.h(slot_4 + 12), 0x6E14u);
    const std::uint8_t options[] = {1, 1, 0, 1};   // +5 (copied from +6), +6, +7, +8
    for (std::uint32_t i = 0; i < 4; i++) EXPECT_EQ(rdram.b(0x8013FF95 + i), options[i]) << i;
    EXPECT_EQ(rdram.b(0x8013FF90 + 11), 0u);
    EXPECT_EQ(rdram.b(0x8013FF90 + 24), 0u);
    EXPECT_EQ(rdram.b(0x8019E7E0), 0u);
    EXPECT_TRUE(loads(s, 0x80373408));

    // The 0.2 s fade-in, then the bar on 15 frames, off 16, on 14, off 16.
    const std::uint32_t fade[] = {255, 213, 171, 129, 87, 45, 0};
    for (int f = 1; f <= 61; f++) {
        SCOPED_TRACE(f);
        if (f > 1) s = script.frame();
        EXPECT_EQ(fade_alpha(s), f <= 7 ? fade[f - 1] : 0x100u);
        const bool bar = f <= 15 || (f >= 32 && f <= 45);
        EXPECT_EQ(has(s, gbi::G_FILLRECT, bar_w0, bar_w1), bar);
        EXPECT_FALSE(loads(s, 0x80386C60)) << "no list yet";
    }
    EXPECT_EQ(rdram.b(list_shown), 0u);
    clear_effect();
    s = script.frame({start});
    EXPECT_EQ(s.effect, 0x2Au);
    EXPECT_EQ(s.effect_state, 2);
    s = script.frame();
    EXPECT_TRUE(loads(s, 0x80386C60));
    EXPECT_TRUE(loads(s, 0x80384E18));
    EXPECT_FALSE(has(s, gbi::G_FILLRECT, bar_w0, bar_w1));
}

TEST_F(TitleMenu, TheStickMovesTheCursorOncePerPushAndWraps) {
    FrameScript script(rdram, table);
    enter(script);
    show_list(script);
    struct Step {
        PadInput pad;
        std::int8_t cursor;
        bool sound;
    };
    const Step steps[] = {
        {up, 5, true},   {up, 5, false},  {up, 5, false},    // held: one move
        {{}, 5, false},  {down, 0, true}, {{}, 0, false},  {down, 1, true},
        {right, 1, false}, {left, 1, false}, {{}, 1, false}, {up, 0, true}, {{}, 0, false}, {up, 5, true},
    };
    for (std::size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(i);
        clear_effect();
        const FrameState s = script.frame(steps[i].pad);
        EXPECT_EQ(at_cursor(), steps[i].cursor);
        EXPECT_EQ(rdram.w(selected), std::uint32_t(steps[i].cursor));
        EXPECT_EQ(s.effect_state, steps[i].sound ? 2 : 0);
        if (steps[i].sound) {
            EXPECT_EQ(s.effect, 0x28u);
        }
    }
}

// Frame by frame after a push: the pushed arrow's images, the other at rest; the down arrow is
// read from t = 7.0 upwards (step -1.0).
TEST_F(TitleMenu, ArrowsAnimateAfterAPush) {
    FrameScript script(rdram, table);
    enter(script);
    show_list(script);
    const Arrow up_rest{0x80385670, 181, 0, 0x0400}, down_rest{0x80385670, 213, 0x00E0, 0xFC00};
    EXPECT_EQ(arrows(script.frame()), (std::vector<Arrow>{up_rest, down_rest}));
    const std::uint32_t images[5] = {0x803856D0, 0x80385730, 0x80385730, 0x803856D0, 0x80385670};
    const std::int8_t states[5] = {1, 2, 3, 4, 0};
    for (int direction : {+1, -1}) {
        SCOPED_TRACE(direction);
        for (int f = 0; f < 6; f++) {
            const FrameState s = script.frame(f == 0 ? (direction > 0 ? down : up) : PadInput{});
            if (f == 5) {
                EXPECT_EQ(arrows(s), (std::vector<Arrow>{up_rest, down_rest})) << "at rest again";
                continue;
            }
            const Arrow moving = direction > 0 ? Arrow{images[f], 213, 0x00E0, 0xFC00} : Arrow{images[f], 181, 0, 0x0400};
            const std::vector<Arrow> expected =
                direction > 0 ? std::vector<Arrow>{up_rest, moving} : std::vector<Arrow>{moving, down_rest};
            EXPECT_EQ(arrows(s), expected) << f;
            EXPECT_EQ(std::int8_t(rdram.b(0x8008EAC4)), direction * states[f]) << f;
        }
    }
}

class TitleMenuPlayers : public TitleMenu, public testing::WithParamInterface<bool> {};

// Option 3 is grey and cannot be confirmed by one player; with two it is white, and confirming
// fades out in 7 frames while the sound ramps, then requests game mode 4.
TEST_P(TitleMenuPlayers, OptionThreeAndTheConfirmation) {
    const bool two = GetParam();
    FrameScript::Options o;
    o.pad_2 = two;
    FrameScript script(rdram, table, o);
    enter(script);
    show_list(script);
    EXPECT_EQ(rdram.b(0x80081FD4), two ? 2u : 1u);
    for (int i = 0; i < 3; i++) {
        script.frame(down);
        script.frame();
    }
    ASSERT_EQ(rdram.w(selected), 3u);
    FrameState s = script.frame();
    EXPECT_TRUE(loads(s, 0x803861F8)) << "option 3's label";
    EXPECT_EQ(has(s, gbi::G_SETPRIMCOLOR, 0, 0x7F7F7FFF), !two);
    clear_effect();
    script.ramp_completes_at(3);
    s = script.frame({start});
    if (!two) {
        EXPECT_EQ(rdram.b(input_on), 1u);
        EXPECT_EQ(s.effect_state, 0);
        for (int i = 0; i < 10; i++) s = script.frame();
        EXPECT_EQ(s.requested_mode, 3);
        EXPECT_TRUE(script.ramp_calls().empty());
        return;
    }
    EXPECT_EQ(s.effect, 0x2Au);
    EXPECT_EQ(rdram.b(input_on), 0u);
    const std::uint32_t fade[] = {0, 42, 84, 126, 168, 210, 255};
    for (int f = 0; f < 7; f++) {
        SCOPED_TRACE(f);
        if (f > 0) s = script.frame({start});   // presses change nothing now
        EXPECT_EQ(fade_alpha(s), fade[f]);
        EXPECT_EQ(s.requested_mode, f < 6 ? 3 : 4);
    }
    EXPECT_EQ(rdram.b(input_on), 1u);
    EXPECT_EQ(rdram.b(0x8008EAB4), 1u) << "set-up pending";
    ASSERT_EQ(script.ramp_calls().size(), 3u) << "until the ramp reports done";
    for (const kravel_test::RampCall& c : script.ramp_calls()) {
        EXPECT_EQ(c.seconds, data::confirm_ramp_seconds);
        EXPECT_EQ(c.direction, 0u);
        EXPECT_EQ(c.channel, 0u);
        EXPECT_EQ(c.level, 0x6E14u);
    }
    s = script.frame();
    EXPECT_EQ(s.mode, 4);
}

INSTANTIATE_TEST_SUITE_P(OneOrTwo, TitleMenuPlayers, testing::Values(false, true));

// 200 idle frames, then the 1.0 s fade-out with the sound ramp; from idle 201 the menu input is
// frozen; at 230 an attract request, game mode 0 and game mode 2 on alternate visits.
TEST_F(TitleMenu, IdleFadesOutIntoTheAttractModesByTurns) {
    FrameScript script(rdram, table);
    FrameState s = enter(script);
    script.ramp_completes_at(5);
    for (int f = 2; f <= 200; f++) s = script.frame();
    EXPECT_TRUE(script.ramp_calls().empty());
    EXPECT_EQ(fade_alpha(s), 0x100u);
    for (int f = 201; f <= 231; f++) {
        SCOPED_TRACE(f);
        // START from the 202nd frame (idle 201) is no longer read.
        s = script.frame(f >= 202 && f % 2 == 0 ? PadInput{start} : PadInput{});
        EXPECT_EQ(fade_alpha(s), f == 231 ? 255u : std::uint32_t(8 * (f - 201)));
        EXPECT_EQ(rdram.b(list_shown), 0u);
        EXPECT_EQ(s.requested_mode, f < 231 ? 3 : 0);
    }
    EXPECT_EQ(s.submode_request, 1);
    ASSERT_EQ(script.ramp_calls().size(), 5u);
    for (const kravel_test::RampCall& c : script.ramp_calls()) {
        EXPECT_EQ(c.seconds, data::idle_ramp_seconds);
        EXPECT_EQ(c.level, 0x6E14u);
    }
    // Each later visit sets up again, fades in, and after 230 idle frames asks for the other
    // attract mode.
    s = script.frame();
    EXPECT_EQ(s.mode, 0);
    for (const auto& [mode, submode] : {std::pair{2, 2}, std::pair{0, 1}}) {
        rdram.w(0x8013FF84) = 3;
        for (int f = 1; f <= 231; f++) {
            s = script.frame();
            EXPECT_EQ(s.mode, 3);
            if (f < 231) {
                ASSERT_EQ(s.requested_mode, 3) << f;
            }
        }
        EXPECT_EQ(s.requested_mode, mode);
        EXPECT_EQ(s.submode_request, submode);
        s = script.frame();
    }
}

// The hidden combination (pad 2: L, R and Z held, then C-left and C-right newly pressed) only
// while waiting for START and with two players.
TEST_F(TitleMenu, HiddenCombinationOnlyWhileWaitingWithTwoPlayers) {
    struct Case {
        bool two, list;
        std::uint8_t unlocked;
    };
    for (const Case& k : {Case{true, false, 1}, Case{true, true, 0}, Case{false, false, 0}}) {
        SCOPED_TRACE(testing::Message() << k.two << k.list);
        kravel_test::Rdram ram;
        kravel_test::FunctionTable t;
        t.add_os_shims();
        t.add_all(kravel::game::all_functions());
        t.record_all(kravel_test::doubles::game_doubles());
        for (std::uint32_t entry : {0x80000450u, 0x80000638u, 0x8000144Cu, 0x800015C4u, 0x80000978u}) t.record(entry);
        FrameScript::Options o;
        o.pad_2 = k.two;
        FrameScript script(ram, t, o);
        script.boot();
        ram.w(0x8013FF84) = 3;
        script.frame();
        if (k.list) {
            script.frame({start});
            script.frame();
        }
        const PadInput held{0x2030}, pressed{0x2033};
        script.frame({}, held);
        script.frame({}, pressed);
        EXPECT_EQ(ram.b(unlock), k.unlocked);
        script.shutdown();
    }
}

} // namespace title_menu_test
