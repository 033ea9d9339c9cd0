// The entry-selection screen of modules 1, 2 and 5 in the booted game (the list, the detail view,
// the two-way choice, the Controller Pak step, the fades and hand-overs), its set-up, input and
// drawers called on their own, and the frame under game mode 4's screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kravel_test/frame_script.h"
#include "kravel_test/gbi.h"
#include "kravel_test/mode4_data.h"
#include "mode4/entry_choice.h"
#include "support/game_fixture.h"

namespace entry_choice_test {

namespace gbi = kravel_test::gbi;
using kravel_test::Args;
using kravel_test::FrameScript;
using kravel_test::FrameState;
using kravel_test::PadInput;
using kravel_test::SoundRequest;

constexpr PadInput right{0, 80, 0}, left{0, -80, 0}, a{0x8000}, b{0x4000};
constexpr std::uint32_t sub_state = 0x8008F290, aux = 0x8008F294, entry = 0x8013FF9B;
constexpr std::uint32_t init_request = 0x8008F0F4, fade_in_done = 0x8008F0EC, leave = 0x8008F0F0, back = 0x8008EEA0,
                        detail = 0x8019E7E2, stick_locked = 0x8019E7E1, choice = 0x8019E7E0, locked = 0x8019E918,
                        available = 0x8008F0D8, slots = 0x8019E910, choice_blink = 0x8008F0D4;
constexpr std::uint32_t unlock_bits = 0x8008B4AC, dirty = 0x8019E0F6, unlock_all = 0x8008F29C;
constexpr std::uint32_t pak_phase = 0x8008F090, pak_error_shown = 0x8008F094, pak_status = 0x8008F098,
                        pak_init_request = 0x80092DB0, pak_pending = 0x8008F0FC, pak_first = 0x8008F100,
                        pak_page = 0x8008F10C;
constexpr std::uint32_t pak_step = 0x80063990, pak_init = 0x80063C54, pak_read_id = 0x80063D64,
                        save_defaults = 0x80064940, glyph = 0x80055DE8, glyph_message = 0x800564B0,
                        glyph_value = 0x800569BC;
constexpr std::uint32_t ci8_opa = 0x80053394, ci4_opa = 0x80053E7C, ci4_xlu = 0x80054290, icon_drawer = 0x8004A584;
constexpr std::uint32_t head_word = 0x80200000, pool_word = 0x80200004, light_word = 0x80200008, list = 0x80300000;

SoundRequest effect(std::uint8_t n, int channel = 4) { return {channel, n, 2}; }
bool has(const std::vector<SoundRequest>& v, const SoundRequest& x) { return std::find(v.begin(), v.end(), x) != v.end(); }

std::uint32_t texrect(int x0, int y0, int x1, int y1, std::uint32_t* w1) {
    *w1 = std::uint32_t(4 * x0) << 12 | std::uint32_t(4 * y0);
    return 0xE4000000 | std::uint32_t(4 * x1) << 12 | std::uint32_t(4 * y1);
}

class EntryChoice : public game_test::Game {
protected:
    static FrameScript::Options options() {
        FrameScript::Options o;
        o.take_sound_requests = true;
        o.data = kravel_test::mode4_data::values();
        return o;
    }
    // Game mode 4 in `state`, this screen in state 1 with its start flags, entries 0..5 unlocked,
    // past its fade-in.
    void open(FrameScript& script, std::int32_t state = 2) {
        script.boot();
        rdram.w(sub_state) = std::uint32_t(state);
        rdram.w(0x8013FF84) = 4;
        script.frame();
        rdram.w(aux) = 1;
        rdram.b(init_request) = 1;
        rdram.b(pak_first) = 1;
        rdram.b(fade_in_done) = 0;
        rdram.w(0x8008F274) = 0;   // the fade counter: the first frame's screen left its fade running
        rdram.w(unlock_bits) = 0xFE000000;
        for (int f = 0; f < 7; f++) script.frame();
        ASSERT_EQ(rdram.b(fade_in_done), 1u);
    }
    // A press on one frame, then a frame without it; the sounds of both.
    std::vector<SoundRequest> press(FrameScript& script, PadInput p1, PadInput p2 = {}) {
        FrameState s = script.frame(p1, p2);
        std::vector<SoundRequest> out = s.sounds;
        s = script.frame();
        out.insert(out.end(), s.sounds.begin(), s.sounds.end());
        return out;
    }
    // Frames until the module index changes; their count.
    int frames_until_handover(FrameScript& script, std::uint32_t from) {
        for (int f = 1; f <= 200; f++) {
            script.frame();
            if (rdram.w(aux) != from) return f;
        }
        return -1;
    }
    void fresh_list() const {
        rdram.w(head_word) = list;
        rdram.w(pool_word) = 0x80310000;
        rdram.w(light_word) = 0x80318000;
    }
    std::vector<gbi::Command> commands() const { return gbi::read_commands(rdram, list, (rdram.w(head_word) - list) / 8); }
    struct Drawn {
        std::uint32_t drawer, descriptor;
        std::int16_t x, y;
        std::uint32_t pixels;
        bool operator==(const Drawn&) const = default;
    };
    // The image drawers record their descriptor (address, position, pixels) instead of drawing.
    void record_images(std::vector<Drawn>& out) {
        for (std::uint32_t drawer : {ci8_opa, ci4_opa, ci4_xlu, icon_drawer}) {
            table.fake(drawer, [&out, drawer](std::uint8_t* ram, kravel_context* ctx) {
                const std::uint32_t d = std::uint32_t(ctx->r5);
                out.push_back({drawer, d, std::int16_t(kravel::mem_h(ram, d + 8)), std::int16_t(kravel::mem_h(ram, d + 10)),
                               kravel::mem_w(ram, d + 12)});
            });
        }
    }
};

// Sub-state 2: A opens the detail view, A goes to the choice, A locks it, A with choice 0 goes
// to the pak step; the pak succeeds at once and the screen leaves for state 3 after the 0.2 s fade.
TEST_F(EntryChoice, DetailChoiceAndPakStepLeaveForStateThree) {
    FrameScript script(rdram, table, options());
    open(script);
    for (std::uint32_t i = 0; i < 6; i++) EXPECT_EQ(rdram.b(available + i), 1u) << i;
    EXPECT_TRUE(has(press(script, a), effect(42)));
    EXPECT_EQ(rdram.b(detail), 1u);
    EXPECT_EQ(rdram.b(stick_locked), 1u);
    EXPECT_EQ(rdram.w(aux), 1u);
    EXPECT_TRUE(has(press(script, a), effect(42)));
    EXPECT_EQ(rdram.w(aux), 2u);
    EXPECT_TRUE(has(press(script, a), effect(42)));
    EXPECT_EQ(rdram.b(locked), 1u);
    // The pak step succeeds at its first call: phase 0, status 0.
    table.fake(pak_step, [](std::uint8_t* ram, kravel_context* ctx) {
        kravel::mem_b(ram, pak_phase) = 0;
        kravel::mem_h(ram, pak_status) = 0;
        ctx->r2 = 0;
    });
    rdram.b(pak_phase) = 1;
    EXPECT_TRUE(has(script.frame(a).sounds, effect(42)));
    EXPECT_EQ(rdram.w(aux), 5u);
    // 30 frames of waiting, the step, then the leave and six fade frames.
    int f = frames_until_handover(script, 5);
    EXPECT_EQ(f, 30 + 1 + 6);
    EXPECT_EQ(rdram.w(aux), 3u);
    EXPECT_EQ(rdram.b(init_request), 1u);
    EXPECT_EQ(rdram.b(pak_first), 1u);
    EXPECT_EQ(rdram.b(leave), 0u);
    EXPECT_EQ(rdram.b(detail), 1u) << "the exit to state 3 keeps the detail view";
    EXPECT_EQ(table.count(save_defaults), 0u);
}

// Choice 1: the second confirm leaves through the 0.6 s fade (18 frames) for state 4.
TEST_F(EntryChoice, ChoiceOneLeavesForStateFour) {
    FrameScript script(rdram, table, options());
    open(script);
    press(script, a);
    press(script, a);
    EXPECT_TRUE(has(press(script, right), effect(40)));
    EXPECT_EQ(rdram.b(choice), 1u);
    EXPECT_EQ(rdram.b(0x8013FFA8), 1u);
    press(script, a);
    script.frame(a);
    EXPECT_EQ(rdram.b(leave), 1u);
    EXPECT_EQ(frames_until_handover(script, 2), 18);
    EXPECT_EQ(rdram.w(aux), 4u);
    EXPECT_EQ(rdram.b(detail), 0u);
    EXPECT_EQ(rdram.b(init_request), 1u);
}

// B in the list starts the backward fade; state 0 follows six frames later.
TEST_F(EntryChoice, BackInTheListGoesToStateZero) {
    FrameScript script(rdram, table, options());
    open(script);
    EXPECT_TRUE(has(script.frame(b).sounds, effect(38)));
    EXPECT_EQ(rdram.b(back), 1u);
    EXPECT_EQ(frames_until_handover(script, 1), 6);
    EXPECT_EQ(rdram.w(aux), 0u);
    EXPECT_EQ(rdram.b(pak_first), 1u);
}

// A with B confirms only.
TEST_F(EntryChoice, ConfirmWinsOverCancel) {
    FrameScript script(rdram, table, options());
    open(script);
    press(script, {0xC000});
    EXPECT_EQ(rdram.b(detail), 1u);
    EXPECT_EQ(rdram.b(back), 0u);
}

// A held stick moves once.
TEST_F(EntryChoice, HeldStickMovesOnce) {
    FrameScript script(rdram, table, options());
    open(script);
    rdram.b(entry) = 0;
    for (int f = 0; f < 5; f++) script.frame(right);
    EXPECT_EQ(rdram.b(entry), 1u);
    script.frame();
    press(script, left);
    EXPECT_EQ(rdram.b(entry), 0u);
}

// In sub-state 3 pad 2 moves too, with effect 40 on channel 5.
TEST_F(EntryChoice, PadTwoMovesInSubStateThree) {
    FrameScript::Options o = options();
    o.pad_2 = true;
    FrameScript script(rdram, table, o);
    open(script, 3);
    rdram.b(0x80081FD4) = 2;
    rdram.b(entry) = 2;
    const std::vector<SoundRequest> sounds = press(script, {}, right);
    EXPECT_TRUE(has(sounds, effect(40, 5)));
    EXPECT_EQ(rdram.b(entry), 3u);
    EXPECT_EQ(std::int8_t(rdram.b(0x8019E91A)), -1);
}

// In sub-state 0 the detail view's A leaves for state 4, and the panel is the other sub-states' one.
TEST_F(EntryChoice, SubStateZeroLeavesFromTheDetailView) {
    FrameScript script(rdram, table, options());
    open(script, 0);
    std::vector<Drawn> drawn;
    record_images(drawn);
    press(script, a);
    EXPECT_EQ(rdram.b(detail), 1u);
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const Drawn& d) { return d.pixels == 0x80398D88; }))
        << "the other sub-states' panel";
    script.frame(a);
    EXPECT_EQ(rdram.b(leave), 1u);
    EXPECT_EQ(frames_until_handover(script, 1), 18);
    EXPECT_EQ(rdram.w(aux), 4u);
}

// The unlock word's check (bits 23..31 only, one repair at most) and the available entries.
TEST_F(EntryChoice, UnlockWordIsCheckedAndRepairedOnce) {
    struct Case {
        std::uint32_t word;
        std::uint8_t all;
        std::uint32_t after;
        std::uint8_t dirty;
        std::uint8_t available;   // bit i: entry i
    };
    const Case cases[] = {
        {0xFE000000, 0, 0xFE000000, 0, 0x3F},
        {0xFC000000, 0, 0x3E000000, 1, 0x0F},
        {0xFC7FFFFF, 0, 0x3E7FFFFF, 1, 0x0F},          // the other bits stay
        {0xBE800000, 0, 0xBE800000, 0, 0x2F},          // set 47 with setting 5: entries 0..3 and 5
        {0x80000000 | 5u << 23, 0, 0x3E000000, 1, 0x0F},   // entries 0..3 missing: the set is repaired
        {0x3C000000 | 7u << 23, 0, 0x3E000000, 1, 0x0F},
        {0x00000000, 1, 0x3E000000, 1, 0x3F},          // unlock_all: all available after the repair
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.word);
        rdram.w(unlock_bits) = k.word;
        rdram.b(unlock_all) = k.all;
        rdram.b(dirty) = 0;
        for (std::uint32_t i = 0; i < 6; i++) rdram.b(slots + i) = 9;
        kravel_test::Caller caller(rdram);
        caller.call(func_8004998C);
        EXPECT_EQ(rdram.w(unlock_bits), k.after);
        EXPECT_EQ(rdram.b(dirty), k.dirty);
        for (std::uint32_t i = 0; i < 6; i++) {
            EXPECT_EQ(rdram.b(available + i), (k.available >> i) & 1u) << i;
            EXPECT_EQ(rdram.b(slots + i), 0u);
        }
    }
    EXPECT_EQ(rdram.w(0x8019EDDC), 0x000000FFu);
    EXPECT_EQ(rdram.w(0x8019E900), 0x00000096u);
    EXPECT_EQ(rdram.h(0x8019EDEC), 319u);
    EXPECT_EQ(rdram.h(0x8019EDEE), 239u);
}

// State 1's moves over the available entries (the selected one last), with the choice reset and
// effect 40 even when nothing moves; a vertical or unchanged code does nothing.
TEST_F(EntryChoice, MovesSkipUnavailableEntries) {
    rdram.w(0x80109C20) = FrameScript::effect_bank_record;
    rdram.h(FrameScript::effect_bank_record + 14) = 0x30;
    struct Case {
        std::uint8_t available;   // bit i: entry i
        std::uint8_t selected;
        std::int8_t code, previous;
        std::uint8_t after;
        bool sound;
    };
    const Case cases[] = {
        {0x0F, 0, 1, 0, 3, true},  {0x0F, 3, -1, 0, 0, true}, {0x0F, 5, 1, 0, 3, true},
        {0x00, 2, -1, 0, 2, true}, {0x3F, 2, 2, 0, 2, false}, {0x3F, 2, 1, 1, 2, false},
        {0x3F, 2, 1, -1, 1, true}, {0x01, 0, -1, 0, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.available) << " " << int(k.selected) << " " << int(k.code));
        for (std::uint32_t i = 0; i < 6; i++) rdram.b(available + i) = (k.available >> i) & 1;
        rdram.b(entry) = k.selected;
        rdram.b(0x8008F640) = std::uint8_t(k.code);
        rdram.b(0x8019EE00) = std::uint8_t(k.previous);
        rdram.h(0x8019EE02) = 0;
        rdram.b(choice) = 1;
        rdram.b(0x8019E919) = 0;
        rdram.w(0x80109C28 + 4 * 24 + 8) = 0;
        rdram.b(stick_locked) = 0;
        kravel_test::Caller caller(rdram);
        caller.call(func_8004882C);
        EXPECT_EQ(rdram.b(entry), k.after);
        EXPECT_EQ(rdram.w(0x80109C28 + 4 * 24 + 8), k.sound ? 2u : 0u);
        if (k.sound) {
            EXPECT_EQ(rdram.b(0x80109C28 + 4 * 24 + 4), 40u);
            EXPECT_EQ(rdram.b(choice), 0u);
            EXPECT_EQ(std::int8_t(rdram.b(0x8019E919)), k.code);
        } else {
            EXPECT_EQ(rdram.b(choice), 1u);
            EXPECT_EQ(rdram.b(0x8019E919), 0u);
        }
    }
}

// The glow's colour over its cycle and its commands; the bands, the shadow and the arrows.
TEST_F(EntryChoice, GlowBandsShadowAndArrowsDecode) {
    rdram.b(0x8008F114) = 0;
    rdram.w(0x8008F118) = 0x805A8780;   // (128, 90, 135, 128)
    kravel_test::Caller caller(rdram);
    for (int step = 1; step <= 30; step++) {
        fresh_list();
        caller.call(func_80047148, Args().w(head_word));
        const std::uint8_t g = rdram.b(0x8008F119), bl = rdram.b(0x8008F11A);
        if (step <= 29) {
            const int k = (step + 1) / 2;
            EXPECT_EQ(g, std::uint8_t(90 - 6 * k)) << step;
            EXPECT_EQ(bl, std::uint8_t(135 - 9 * k)) << step;
        }
        if (step == 29) {
            EXPECT_EQ(g + bl, 0) << "zero on the fifteenth step";
        }
        if (step == 30) {
            EXPECT_EQ(rdram.w(0x8008F118), 0x805A8780u) << "reset after 30 frames";
        }
    }
    const std::vector<gbi::Command> glow = commands();
    ASSERT_EQ(glow.size(), 10u + 2 * 10);
    EXPECT_EQ(glow[2].w1, 0x00504240u);
    EXPECT_EQ(glow[3].w0, 0xFC11FE23u);
    EXPECT_EQ(glow[3].w1, 0xFFFFF3F9u);
    EXPECT_EQ(glow[4].w1, 0x805A8780u);
    std::uint32_t w1 = 0;
    for (int h = 0; h < 2; h++) {
        const std::size_t r = 10 + 10 * std::size_t(h) + 7;
        EXPECT_EQ(glow[r].w0, texrect(179 + 64 * h, 45, 243 + 64 * h, 147, &w1)) << h;
        EXPECT_EQ(glow[r].w1, w1);
        EXPECT_EQ(glow[r + 1].w1, std::uint32_t(64 * h * 32) << 16);
        EXPECT_EQ(glow[r - 4].w1, 0x07000000u | std::uint32_t(126 + 128 * h) << 12 | 456u) << "load columns 32h..32h+31.5";
    }

    fresh_list();
    caller.call(func_800484DC, Args().w(head_word));
    std::vector<gbi::Command> bands = commands();
    const auto find_rects = [](const std::vector<gbi::Command>& c) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < c.size(); i++) {
            if (c[i].opcode == gbi::G_TEXRECT) at.push_back(i);
        }
        return at;
    };
    std::vector<std::size_t> r = find_rects(bands);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(bands[r[0]].w0, texrect(178, 45, 295, 93, &w1));
    EXPECT_EQ(bands[r[0]].w1, w1);
    EXPECT_EQ(bands[r[1]].w0, texrect(178, 107, 295, 155, &w1));
    EXPECT_EQ(bands[r[1]].w1, w1);
    EXPECT_EQ(bands[r[1] + 1].w1, 47u * 32) << "from texel row 47";
    EXPECT_EQ(bands[r[1] + 2].w1, 0x0400FC00u) << "step -1 down";
    EXPECT_EQ(bands.back().opcode, gbi::G_RDPPIPESYNC);

    fresh_list();
    caller.call(func_800486B0, Args().w(head_word));
    const std::vector<gbi::Command> shadow = commands();
    r = find_rects(shadow);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(shadow[r[0]].w0, texrect(23, 144, 119, 186, &w1));

    // Arrows at rest, then the nudge of a move to the right (the left arrow out and back).
    rdram.w(aux) = 1;
    rdram.w(0x8008F11C) = 141u << 16 | 173u;
    rdram.w(0x8008F124) = 86u << 16 | 118u;
    rdram.b(0x8019E919) = 0;
    rdram.b(0x8019E91A) = 0;
    fresh_list();
    caller.call(func_80048014, Args().w(head_word));
    std::vector<gbi::Command> arrows = commands();
    r = find_rects(arrows);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(arrows[r[0]].w0, texrect(86, 162, 118, 185, &w1));
    EXPECT_EQ(arrows[r[1]].w0, texrect(141, 162, 173, 185, &w1));
    EXPECT_EQ(arrows[r[1] + 1].w1, 31u * 32 << 16) << "the right one from texel 31";
    EXPECT_EQ(arrows[r[1] + 2].w1, 0xFC000400u);
    rdram.b(0x8019E919) = 1;
    rdram.b(0x8019E91A) = std::uint8_t(-1);   // +1 wins
    const int left_x[4] = {85, 84, 85, 86};
    for (int k = 0; k < 4; k++) {
        fresh_list();
        caller.call(func_80048014, Args().w(head_word));
        EXPECT_EQ(rdram.h(0x8008F124), std::uint16_t(left_x[k])) << k;
        EXPECT_EQ(rdram.h(0x8008F11C), 141u);
    }
    EXPECT_EQ(rdram.b(0x8008F0CC), 0u);
    EXPECT_EQ(rdram.b(0x8019E919), 0u);
    EXPECT_EQ(rdram.b(0x8019E91A), 0u);
}

// The icon strip: only entry 0 available fills slots 2, 3 and 4; the slide moves all six slots
// by 11 x (counter + 1); the choice panel's highlight blinks two on, two off for 30 frames and
// the shade box covers the unchosen side.
TEST_F(EntryChoice, StripSlideAndChoicePanel) {
    std::vector<Drawn> drawn;
    record_images(drawn);
    for (std::uint32_t i = 0; i < 6; i++) {
        rdram.b(available + i) = i == 0;
        rdram.b(slots + i) = 9;
        rdram.h(0x8008F0E0 + 2 * i) = std::uint16_t(40 * i);
        rdram.w(0x8008F09C + 4 * i) = 0x80390000 + i;
    }
    rdram.b(entry) = 0;
    rdram.b(stick_locked) = 0;
    kravel_test::Caller caller(rdram);
    fresh_list();
    caller.call(func_80047518, Args().w(head_word));
    EXPECT_EQ(rdram.b(slots + 2), 0u);
    EXPECT_EQ(rdram.b(slots + 3), 0u);
    EXPECT_EQ(rdram.b(slots + 4), 0u);
    EXPECT_EQ(rdram.b(slots + 0), 9u);
    EXPECT_EQ(rdram.b(slots + 5), 9u);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].x, 80);
    EXPECT_EQ(drawn[1].x, 120);
    EXPECT_EQ(drawn[2].x, 160);
    EXPECT_EQ(drawn[0].y, 161);
    for (std::uint8_t counter : {0, 3}) {
        drawn.clear();
        rdram.b(0x8008F0CC) = counter;
        rdram.b(0x8019E919) = std::uint8_t(-1);
        caller.call(func_80047A78, Args().w(head_word));
        ASSERT_EQ(drawn.size(), 6u);
        EXPECT_EQ(drawn[5].x, 200 - 11 * (counter + 1));
    }

    rdram.w(aux) = 2;
    rdram.b(choice) = 0;
    rdram.b(choice_blink) = 0;
    std::string pattern;
    for (int f = 0; f < 34; f++) {
        drawn.clear();
        caller.call(func_80047C54, Args().w(head_word));
        pattern += std::any_of(drawn.begin(), drawn.end(), [](const Drawn& d) { return d.pixels == 0x80398A88; }) ? '#' : '.';
    }
    EXPECT_EQ(pattern, "##..##..##..##..##..##..##..######");
    EXPECT_EQ(rdram.w(0x8019E908), 263u << 16 | 158u);
    EXPECT_EQ(rdram.w(0x8019E90C), 295u << 16 | 179u);
    rdram.w(aux) = 5;
    drawn.clear();
    caller.call(func_80047C54, Args().w(head_word));
    EXPECT_EQ(drawn.size(), 2u) << "no highlight in state 5";
}

// The descriptors follow the entry and the detail view; an entry of 6 keeps three stale.
TEST_F(EntryChoice, DescriptorsFollowTheEntry) {
    kravel_test::Caller caller(rdram);
    rdram.b(entry) = 0;
    rdram.b(detail) = 1;
    rdram.w(sub_state) = 2;
    caller.call(func_80048F78);
    const std::uint32_t d = 0x8019E8C4;
    EXPECT_EQ(rdram.h(d), 112u);
    EXPECT_EQ(rdram.h(d + 2), 81u);
    EXPECT_EQ(rdram.h(d + 6), 27u);
    EXPECT_EQ(rdram.h(d + 8), 175u);
    EXPECT_EQ(rdram.h(d + 10), 51u);
    EXPECT_EQ(rdram.w(d + 12), 0x8038C120u);
    EXPECT_EQ(rdram.h(0x8019E888 + 8), 221u);
    rdram.b(entry) = 6;
    rdram.b(detail) = 0;
    caller.call(func_80048F78);
    EXPECT_EQ(rdram.w(d + 12), 0x8038C120u) << "stale";
    EXPECT_EQ(rdram.h(d + 2), 81u);
    EXPECT_EQ(rdram.w(0x8019E888 + 12), 0u);
    EXPECT_EQ(rdram.w(0x8019E860 + 12), 0x8038BED0u);
}

// The frame under the screens: the drawers by sub-state, the bar's words and the caption's rules.
TEST_F(EntryChoice, FrameDrawsTheBarAndTheCaptionByTheFourRules) {
    std::vector<Drawn> drawn;
    record_images(drawn);
    struct Case {
        std::int32_t state, module, mode;
        std::uint8_t mode8, caption_byte;
        std::vector<std::uint32_t> bars;   // w0, w1 of each bar rectangle
        bool two_piece_first;
        std::int16_t caption_x;            // -1 none
    };
    const Case cases[] = {
        {0, 1, 4, 0, 0, {0xE436436C, 0x00058310}, false, -1},
        {5, 1, 4, 0, 0, {0xE436436C, 0x001A8310}, false, 113},
        {4, 0, 4, 0, 0, {0xE436436C, 0x00058310}, false, 34},
        {2, 1, 8, 0, 0, {0xE436436C, 0x00058310}, false, 34},
        {2, 3, 8, 1, 1, {0xE436436C, 0x00058310}, false, 34},
        {2, 3, 4, 0, 0, {0xE436436C, 0x00058310}, false, -1},
        {3, 4, 4, 0, 0, {0xE436436C, 0x00058310}, false, -1},
        {3, 0, 4, 0, 0, {0xE427436C, 0x00058310, 0xE44A436C, 0x00288310}, true, -1},
    };
    kravel_test::Caller caller(rdram);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.state << " " << k.module << " " << k.mode);
        rdram.w(sub_state) = std::uint32_t(k.state);
        rdram.w(aux) = std::uint32_t(k.module);
        rdram.w(0x8013FF80) = std::uint32_t(k.mode);
        rdram.b(0x8008F1C0) = k.mode8;
        rdram.b(0x8019E2E0) = k.caption_byte;
        drawn.clear();
        fresh_list();
        caller.call(func_80049BA0, Args().w(head_word));
        const std::vector<gbi::Command> c = commands();
        std::vector<std::uint32_t> bars;
        for (const gbi::Command& x : c) {
            if (x.opcode == gbi::G_TEXRECT) {
                bars.push_back(x.w0);
                bars.push_back(x.w1);
            }
        }
        EXPECT_EQ(bars, k.bars);
        const auto timg = std::find_if(c.begin(), c.end(), [](const gbi::Command& x) { return x.opcode == gbi::G_SETTIMG; });
        ASSERT_NE(timg, c.end());
        EXPECT_EQ(timg->w0, 0xFD100000u) << "the palette first";
        EXPECT_EQ(timg->w1, 0x0100A268u);
        EXPECT_EQ(c.back().opcode, k.two_piece_first ? gbi::G_RDPHALF_2 : gbi::G_RDPPIPESYNC);
        ASSERT_GE(drawn.size(), 1u);
        if (k.two_piece_first) {
            ASSERT_EQ(drawn.size(), 1u);
            EXPECT_EQ(drawn[0].descriptor, 0x8019ED80u);
            continue;
        }
        EXPECT_EQ(drawn[0].descriptor, 0x8019ED80u);
        ASSERT_GE(drawn.size(), 2u);
        EXPECT_EQ(drawn[1].descriptor, 0x8019ED98u);
        ASSERT_EQ(drawn.size(), k.caption_x < 0 ? 2u : 3u);
        if (k.caption_x >= 0) {
            EXPECT_EQ(drawn[2].x, k.caption_x);
            EXPECT_EQ(drawn[2].y, 200);
            EXPECT_EQ(drawn[2].pixels, 0x8039F930u);
            EXPECT_EQ(drawn[2].descriptor >> 16, 0x8037u) << "on the N64 stack";
        }
    }
}

// The Controller Pak step of state 5, frame by frame on the screen called on its own, with the
// pak operations scripted.
class PakStep : public EntryChoice {
protected:
    void SetUp() override {
        rdram.w(0x80109C20) = FrameScript::effect_bank_record;
        rdram.h(FrameScript::effect_bank_record + 14) = 0x30;
        rdram.w(sub_state) = 2;
        rdram.w(aux) = 5;
        rdram.b(fade_in_done) = 1;
        rdram.b(pak_first) = 1;
        rdram.w(0x8008F274) = 0;
        for (std::uint32_t f : {glyph, glyph_message, glyph_value, pak_read_id, save_defaults}) table.record(f);
        table.record(pak_init, [this](std::uint8_t*, kravel_context* ctx) {
            rdram.b(pak_phase) = 0;
            ctx->r2 = init_result;
        });
        table.record(pak_step, [this](std::uint8_t*, kravel_context* ctx) {
            ctx->r2 = step_results.empty() ? 0 : step_results.front();
            if (!step_results.empty()) step_results.erase(step_results.begin());
            if (ctx->r2 == 0) rdram.b(pak_phase) = next_phase;
        });
    }
    void frame(std::uint16_t buttons = 0) {
        rdram.h(0x8019EE02) = buttons;
        fresh_list();
        kravel_test::Caller caller(rdram);
        caller.call(func_800464E0, Args().w(head_word).w(pool_word).w(light_word));
    }
    // Frames until the leave flag is set; their count (the frame that sets it included).
    int frames_until_leave(int limit = 200) {
        for (int f = 1; f <= limit; f++) {
            frame();
            if (rdram.b(leave) != 0) return f;
        }
        return -1;
    }
    std::int32_t init_result = 0;
    std::vector<std::int32_t> step_results;
    std::uint8_t next_phase = 0;
};

TEST_F(PakStep, NothingToDoLeavesOnTheFirstFrame) {
    frame();
    EXPECT_EQ(rdram.b(leave), 1u);
    EXPECT_EQ(table.count(pak_step), 0u);
}

// The wait before a step: 30 frames, 60 in phase 3; the message of the phase meanwhile (phase 3
// only from the fifth to the 59th waited frame); a non-zero result repeats the step next frame.
TEST_F(PakStep, WaitsThenStepsAndRepeats) {
    for (std::uint8_t phase : {1, 3}) {
        SCOPED_TRACE(int(phase));
        rdram.b(pak_phase) = phase;
        rdram.b(0x8008F108) = 0;
        rdram.b(leave) = 0;
        table.forget_calls();
        const int wait = phase == 3 ? 60 : 30;
        for (int f = 1; f <= wait; f++) frame();
        EXPECT_EQ(table.count(pak_step), 0u);
        EXPECT_EQ(table.count(glyph), phase == 3 ? 55u : 30u);
        step_results = {1, 1, 0};
        next_phase = 0;
        frame();
        frame();
        frame();
        EXPECT_EQ(table.count(pak_step), 3u) << "every frame while the result is non-zero";
        EXPECT_EQ(rdram.b(leave), 1u) << "phase 0 with status 0";
    }
}

// An initialisation giving 10 opens the dialog at page 0 on the frame of the call; B then A reads
// the pak's ID and retries from phase 1 30 frames later; A alone leaves 30 frames later.
TEST_F(PakStep, DamagedPakDialog) {
    for (bool retry : {true, false}) {
        SCOPED_TRACE(retry);
        rdram.b(pak_init_request) = 1;
        rdram.b(pak_first) = 1;
        rdram.b(pak_pending) = 0;
        rdram.h(pak_status) = 0;
        rdram.b(leave) = 0;
        init_result = 10;
        table.forget_calls();
        frame();
        EXPECT_EQ(rdram.b(pak_phase), 1u);
        EXPECT_EQ(table.count(pak_init), 0u) << "one frame passes before the call";
        frame();
        EXPECT_EQ(table.count(pak_init), 1u);
        EXPECT_EQ(rdram.h(pak_status), 10u);
        EXPECT_EQ(rdram.b(pak_error_shown), 1u);
        ASSERT_EQ(table.count(glyph_value), 1u);
        EXPECT_EQ(table.calls(glyph_value)[0].a[1], 0u) << "page 0";
        if (retry) {
            frame(0x4000);
            EXPECT_EQ(rdram.b(pak_page), 1u);
            frame(0x8000);
            EXPECT_EQ(rdram.b(pak_page), 3u);
            EXPECT_EQ(table.count(pak_read_id), 1u);
            for (int f = 1; f < 30; f++) frame();
            EXPECT_EQ(rdram.h(pak_status), 10u);
            frame();
            EXPECT_EQ(rdram.h(pak_status), 0u);
            EXPECT_EQ(rdram.b(pak_phase), 1u);
            EXPECT_EQ(rdram.b(pak_page), 0u);
            EXPECT_EQ(rdram.b(leave), 0u);
        } else {
            frame(0x8000);
            EXPECT_EQ(rdram.b(pak_page), 2u);
            for (int f = 1; f < 30; f++) frame();
            EXPECT_EQ(rdram.b(leave), 0u);
            frame();
            EXPECT_EQ(rdram.b(leave), 1u);
            EXPECT_EQ(table.count(pak_read_id), 0u);
        }
    }
}

// Another status on arrival: its message from the seventh frame, the leave on the 75th, and
// save_set_defaults once on the hand-over to state 3.
TEST_F(PakStep, OtherStatusShowsItsMessageAndLeavesAt75) {
    rdram.h(pak_status) = 0x0103;
    rdram.b(pak_error_shown) = 1;
    for (int f = 1; f <= 6; f++) frame();
    EXPECT_EQ(table.count(glyph_message), 0u);
    frame();
    ASSERT_EQ(table.count(glyph_message), 1u);
    EXPECT_EQ(table.calls(glyph_message)[0].a[1], 3u) << "the status's low byte";
    EXPECT_EQ(frames_until_leave(), 75 - 7);
    for (int f = 1; f <= 7 && rdram.w(aux) == 5; f++) frame();
    EXPECT_EQ(rdram.w(aux), 3u);
    EXPECT_EQ(table.count(save_defaults), 1u);
    EXPECT_EQ(rdram.b(pak_error_shown), 0u);
    EXPECT_EQ(rdram.b(0x8008F104), 0u);
    EXPECT_EQ(rdram.h(pak_status), 0x0103u) << "the status stays";
}

} // namespace entry_choice_test
