// Game mode 4's sound settings screen in the booted game (sub-screen 2 of sub-state 4, the pads
// through the real controller read): the cursor, the music grid and test, the effect test, the
// sliders, the output mode and the closing with its music; a bank too small for the screen's
// numbers; and the screen's drawers called on their own, decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kravel_test/choice_data.h"
#include "kravel_test/frame_script.h"
#include "kravel_test/gbi.h"
#include "kravel_test/mode4_data.h"
#include "mode4/choice.h"
#include "support/game_fixture.h"

namespace sound_settings_test {

namespace data = kravel_test::choice_data;
namespace gbi = kravel_test::gbi;
using kravel_test::Args;
using kravel_test::FrameScript;
using kravel_test::FrameState;
using kravel_test::PadInput;
using kravel_test::SoundRequest;
using Sounds = std::vector<SoundRequest>;

constexpr PadInput up{0, 0, 80}, down{0, 0, -80}, right{0, 80, 0}, left{0, -80, 0}, a{0x8000}, b{0x4000};
constexpr std::uint32_t cursor = 0x8019E4B4, music_idle = 0x8019E4B8, effect_idle = 0x8019E4BC, open_flag = 0x8008EE4C,
                        music_number = 0x8019E5BC, effect_number = 0x8019E5BE, frame_x = 0x8019E4C0, frame_y = 0x8019E4C2,
                        music_knob = 0x8008EE40, effect_knob = 0x8008EE42, music_volume = 0x8019E4A2,
                        output_setting = 0x8008EE54, output_mode = 0x8019E4A0, selector = 0x8008F240;
constexpr std::uint32_t player_0_level = 0x80109BDC, slot_4_gain = 0x80109C88 + 20;
constexpr std::uint32_t head_word = 0x80200000, list = 0x80300000;

SoundRequest effect(int slot, std::uint8_t n, std::int32_t request = 2) { return {slot, n, request}; }
SoundRequest sequence(std::uint8_t n, std::int32_t request = 2) { return {-1, n, request}; }

bool loads(const std::vector<gbi::Command>& list, std::uint32_t image) {
    return std::any_of(list.begin(), list.end(), [&](const gbi::Command& c) { return c.opcode == gbi::G_SETTIMG && c.w1 == image; });
}
struct Rect {
    std::uint32_t x0, y0, x1, y1;
    bool operator==(const Rect&) const = default;
};
std::vector<Rect> rects_of(const std::vector<gbi::Command>& c) {
    std::vector<Rect> out;
    for (const gbi::Command& k : c) {
        if (k.opcode == gbi::G_TEXRECT) out.push_back({k["ulx"] / 4, k["uly"] / 4, k["lrx"] / 4, k["lry"] / 4});
    }
    return out;
}

class SoundSettings : public game_test::Game {
protected:
    static FrameScript::Options options() {
        FrameScript::Options o;
        o.take_sound_requests = true;
        o.data = kravel_test::mode4_data::values();
        for (const kravel_test::RomDatum& d : data::values()) o.data.push_back(d);
        return o;
    }
    // Sub-state 4 with the sound settings screen selected: its first frame, then the rest of the
    // 7-frame fade-in.
    FrameState open(FrameScript& script) {
        script.boot();
        rdram.b(0x80081FD4) = 1;
        rdram.w(0x8008F290) = 4;
        rdram.w(selector) = 2;
        rdram.w(0x8013FF84) = 4;
        const FrameState first = script.frame();
        for (int f = 2; f <= 7; f++) script.frame();
        EXPECT_EQ(rdram.b(0x8008EE48), 1u) << "faded in";
        return first;
    }
    void place_data() {
        rdram.w(0x80109C18) = 0x807C0000;
        rdram.h(0x807C0000 + 2) = 26;
        rdram.w(0x80109C20) = 0x807C0040;
        rdram.h(0x807C0040 + 14) = 43;
        for (const kravel_test::RomDatum& d : data::values()) {
            if (d.width == 1) rdram.b(d.address) = std::uint8_t(d.value);
            if (d.width == 2) rdram.h(d.address) = std::uint16_t(d.value);
            if (d.width == 4) rdram.w(d.address) = d.value;
        }
        caller.call(func_8003BC40);
    }
    std::vector<gbi::Command> draw(kravel_func f) {
        rdram.w(head_word) = list;
        caller.call(f, Args().w(head_word));
        return gbi::read_commands(rdram, list, (rdram.w(head_word) - list) / 8);
    }
};

// The set-up stops the music; up on 0 gives 5 and down on 5 gives 0 with effect 40 in slot 5, a
// diagonal push moves nothing; the music grid wraps both ways, one step every 4th frame of a
// hold; a listed length returns the test to idle; B on entry 0 while the test plays fades it out
// and does not close. The effect test steps every 5th frame and skips 3 both ways, gains 0.25
// for 2 and 0.5 for 24, B stops it.
TEST_F(SoundSettings, CursorMusicTestAndEffectTest) {
    FrameScript script(rdram, table, options());
    const FrameState first = [&] {
        script.boot();
        rdram.b(0x80081FD4) = 1;
        rdram.w(0x8008F290) = 4;
        rdram.w(selector) = 2;
        rdram.w(0x8013FF84) = 4;
        return script.frame();
    }();
    ASSERT_EQ(first.sounds.size(), 1u);
    EXPECT_EQ(first.sounds[0].channel, -1);
    EXPECT_EQ(first.sounds[0].request, 1) << "the set-up stops the music";
    EXPECT_TRUE(loads(first.list, 0x80368EA0)) << "the idle music icon";
    struct Step {
        PadInput pad;
        std::uint32_t cursor;
        Sounds sounds;
    };
    const PadInput diagonal{0, 80, 80};
    const Step steps[] = {{up, 5, {effect(5, 40)}}, {up, 5, {}}, {{}, 5, {}}, {down, 0, {effect(5, 40)}}, {{}, 0, {}},
                          {diagonal, 0, {}},        {{}, 0, {}}};
    for (const Step& k : steps) {
        EXPECT_EQ(script.frame(k.pad).sounds, k.sounds);
        EXPECT_EQ(rdram.w(cursor), k.cursor);
    }
    struct Grid {
        PadInput pad;
        int frames;
        std::vector<std::int16_t> numbers;   // after each frame
        std::int16_t x, y;                   // the frame's position at the end
    };
    const Grid holds[] = {{left, 8, {0, 0, 0, 25, 25, 25, 25, 24}, 157, 85},
                          {right, 8, {24, 24, 24, 25, 25, 25, 25, 0}, 105, 73},
                          {left, 4, {0, 0, 0, 25}, 170, 85}};
    for (const Grid& g : holds) {
        for (int f = 0; f < g.frames; f++) {
            script.frame(g.pad);
            EXPECT_EQ(std::int16_t(rdram.h(music_number)), g.numbers[std::size_t(f)]) << f;
        }
        EXPECT_EQ(std::int16_t(rdram.h(frame_x)), g.x);
        EXPECT_EQ(std::int16_t(rdram.h(frame_y)), g.y);
        script.frame();
    }

    // Music 3 has a listed length of 40 frames.
    rdram.h(music_number) = 3;
    rdram.h(music_volume) = 20000;
    FrameState s = script.frame(a);
    EXPECT_EQ(s.sounds, Sounds{sequence(3)});
    EXPECT_EQ(rdram.h(player_0_level), 20000u);
    EXPECT_EQ(rdram.w(music_idle), 0u);
    for (int f = 2; f <= 40; f++) {
        s = script.frame();
        ASSERT_EQ(rdram.w(music_idle), f == 40 ? 1u : 0u) << f;
        if (f == 2) {
            EXPECT_TRUE(loads(s.list, 0x80368140)) << "the play icon";
        }
    }
    EXPECT_FALSE(loads(script.frame().list, 0x80368140));

    // Music 2 plays until B, whose fade-out runs until the ramp reports done.
    rdram.h(music_number) = 2;
    EXPECT_EQ(script.frame(a).sounds, Sounds{sequence(2)});
    script.frame();
    script.ramp_completes_at(2);
    EXPECT_TRUE(script.frame(b).sounds.empty());
    EXPECT_EQ(rdram.b(open_flag), 1u) << "B stops the test instead of closing";
    EXPECT_EQ(rdram.w(music_idle), 0u);
    script.frame();
    EXPECT_EQ(rdram.w(music_idle), 1u);
    ASSERT_EQ(script.ramp_calls().size(), 2u);
    for (const kravel_test::RampCall& c : script.ramp_calls()) {
        EXPECT_EQ(c.seconds, data::test_seconds);
        EXPECT_EQ(c.direction, 0u);
        EXPECT_EQ(c.channel, 0u);
        EXPECT_EQ(c.level, 20000u);
    }
    script.frame();
    EXPECT_EQ(script.ramp_calls().size(), 2u);

    // The effect test on entry 1.
    EXPECT_EQ(script.frame(down).sounds, Sounds{effect(5, 40)});
    script.frame();
    const Grid effect_holds[] = {{right, 10, {0, 0, 0, 0, 1, 1, 1, 1, 1, 2}, 0, 0},
                                 {right, 5, {2, 2, 2, 2, 4}, 0, 0},
                                 {left, 5, {4, 4, 4, 4, 2}, 0, 0}};
    for (const Grid& g : effect_holds) {
        for (int f = 0; f < g.frames; f++) {
            script.frame(g.pad);
            EXPECT_EQ(std::int16_t(rdram.h(effect_number)), g.numbers[std::size_t(f)]) << f;
        }
        script.frame();
    }
    EXPECT_EQ(script.frame(a).sounds, Sounds{effect(4, 2)});
    EXPECT_EQ(rdram.f(slot_4_gain), 0.25f);
    EXPECT_EQ(rdram.w(effect_idle), 0u);
    script.frame();
    EXPECT_TRUE(loads(script.frame().list, 0x80368140)) << "the effect's play icon";
    EXPECT_EQ(script.frame(b).sounds, Sounds{effect(4, 2, 1)});
    EXPECT_EQ(rdram.w(effect_idle), 1u);
    EXPECT_EQ(rdram.f(slot_4_gain), 1.0f);
    EXPECT_EQ(rdram.b(open_flag), 1u);
    script.frame();
    // Effect 24 is listed (index 20) with 30 frames.
    rdram.h(effect_number) = 24;
    EXPECT_EQ(script.frame(a).sounds, Sounds{effect(4, 24)});
    EXPECT_EQ(rdram.f(slot_4_gain), 0.5f);
    for (int f = 2; f <= 30; f++) {
        script.frame();
        ASSERT_EQ(rdram.w(effect_idle), f == 30 ? 1u : 0u) << f;
    }
    // Idle, B closes the screen, and stops slot 4 as well while its current entry sounds.
    rdram.w(FrameScript::effect_entry_record(4) + 40) = 1;
    EXPECT_EQ(script.frame(b).sounds, (Sounds{effect(4, 24, 1), effect(5, 38)}));
    EXPECT_EQ(rdram.b(open_flag), 0u);
}

// Sliders: steps of 1 for ten frames, 2 for six, 4 and 6 for four each, 8 for five, then 10,
// stopping at 264 (level 32767 on player 0); the output mode toggles once per push; closing
// while the music test plays fades the music out with the f32 at 0x80097648, and the fade's
// completion requests sequence 18 on player 0 at level 28180 and sets the selector to 0.
TEST_F(SoundSettings, SlidersOutputModeAndClosingWithTheMusic) {
    FrameScript script(rdram, table, options());
    open(script);
    EXPECT_EQ(script.frame(a).sounds, Sounds{sequence(0)});
    for (int i = 0; i < 2; i++) {
        script.frame(down);
        script.frame();
    }
    ASSERT_EQ(rdram.w(cursor), 2u);
    rdram.h(music_knob) = 164;
    std::uint16_t expected = 164;
    const int runs[5][2] = {{10, 1}, {6, 2}, {4, 4}, {4, 6}, {5, 8}};
    std::vector<int> deltas;
    for (const auto& run : runs) deltas.insert(deltas.end(), std::size_t(run[0]), run[1]);
    deltas.insert(deltas.end(), 3, 10);
    for (std::size_t f = 0; f < deltas.size(); f++) {
        script.frame(right);
        expected = std::uint16_t(std::min(264, expected + deltas[f]));
        ASSERT_EQ(rdram.h(music_knob), expected) << f;
    }
    EXPECT_EQ(expected, 264u);
    EXPECT_EQ(rdram.h(music_volume), 32767u);
    EXPECT_EQ(rdram.h(player_0_level), 32767u);
    script.frame();
    for (int i = 0; i < 2; i++) {
        script.frame(down);
        script.frame();
    }
    ASSERT_EQ(rdram.w(cursor), 4u);
    struct Toggle {
        PadInput pad;
        std::uint8_t setting;
        Sounds sounds;
    };
    const Toggle toggles[] = {{right, 1, {effect(5, 40)}}, {right, 1, {}}, {{}, 1, {}}, {left, 0, {effect(5, 40)}},
                              {right, 1, {effect(5, 40)}}, {{}, 1, {}}};
    for (const Toggle& t : toggles) {
        EXPECT_EQ(script.frame(t.pad).sounds, t.sounds);
        EXPECT_EQ(rdram.b(output_setting), t.setting);
        EXPECT_EQ(rdram.b(output_mode), t.setting);
    }

    // B on entry 4 closes; the music test still plays.
    script.ramp_completes_at(3);
    EXPECT_EQ(script.frame(b).sounds, Sounds{effect(5, 38)});
    EXPECT_EQ(rdram.b(open_flag), 0u);
    FrameState s;
    for (int f = 2; f <= 7; f++) {
        s = script.frame();
        EXPECT_EQ(rdram.w(selector), f == 7 ? 0u : 2u) << f;
        if (f < 7) {
            EXPECT_TRUE(s.sounds.empty()) << f;
        }
    }
    EXPECT_EQ(s.sounds, Sounds{sequence(18)});
    EXPECT_EQ(rdram.h(player_0_level), 28180u);
    EXPECT_EQ(rdram.b(0x8008EE44), 1u);
    EXPECT_EQ(rdram.b(0x8008EE48), 0u);
    EXPECT_EQ(rdram.b(open_flag), 1u);
    EXPECT_EQ(rdram.w(music_idle), 1u);
    ASSERT_EQ(script.ramp_calls().size(), 3u);
    for (const kravel_test::RampCall& c : script.ramp_calls()) {
        EXPECT_EQ(c.seconds, data::closing_seconds);
        EXPECT_EQ(c.level, 32767u);
    }
}

// With a bank of 20 sequences and 39 effects, music 25 and effect 41 write no request and their
// tests stay idle: no play icon, and B then closes the screen.
TEST_F(SoundSettings, NumbersBeyondTheBanksStayIdle) {
    FrameScript::Options o = options();
    o.songs = 20;
    o.effects = 39;
    FrameScript script(rdram, table, o);
    open(script);
    script.frames(4, left);
    ASSERT_EQ(rdram.h(music_number), 25u);
    script.frame();
    FrameState s = script.frame(a);
    EXPECT_TRUE(s.sounds.empty());
    EXPECT_EQ(rdram.w(music_idle), 1u);
    s = script.frame();
    EXPECT_FALSE(loads(s.list, 0x80368140));
    EXPECT_TRUE(loads(s.list, 0x80368EA0));
    script.frame(down);
    script.frame();
    rdram.h(effect_number) = 41;
    EXPECT_TRUE(script.frame(a).sounds.empty());
    EXPECT_EQ(rdram.w(effect_idle), 1u);
    EXPECT_EQ(script.frame(b).sounds, Sounds{effect(5, 38)});
    EXPECT_EQ(rdram.b(open_flag), 0u);
}

// The knob step by hold count (a wrapped count of 0 takes the largest), the clamps, and the
// levels: 32 bits with truncating division, slots 0 and 1 at nine tenths, slot 5 at 28180.
TEST_F(SoundSettings, KnobStepsAndLevels) {
    place_data();
    struct Step {
        std::int32_t hold;
        std::int8_t k;
        std::uint16_t from, to;
    };
    const Step steps[] = {{1, 1, 200, 201},   {10, 1, 200, 201}, {11, 1, 200, 202}, {16, -1, 200, 198}, {17, 1, 200, 204},
                          {20, 1, 200, 204},  {21, 1, 200, 206}, {24, 1, 200, 206}, {25, 1, 200, 208},  {29, 1, 200, 208},
                          {30, 1, 200, 210},  {0, 1, 200, 210},  {-1, 1, 200, 210}, {5, 1, 264, 264},   {30, 1, 260, 264},
                          {30, -1, 170, 164}, {30, 0, 200, 200}};
    for (const Step& k : steps) {
        SCOPED_TRACE(testing::Message() << k.hold << " " << int(k.k) << " " << k.from);
        rdram.b(0x8019E5CE) = std::uint8_t(k.k);
        rdram.h(effect_knob) = k.from;
        caller.call(func_8003E9B8, Args().w(1).w(std::uint32_t(k.hold)));
        EXPECT_EQ(rdram.h(effect_knob), k.to);
    }
    rdram.w(0x8019E5C4) = 0;
    struct Level {
        std::uint16_t knob;
        std::uint16_t level, near;
    };
    for (const Level& l : {Level{264, 32767, 29490}, Level{214, 16383, 14744}, Level{165, 327, 294}, Level{164, 0, 0}}) {
        SCOPED_TRACE(l.knob);
        rdram.h(music_knob) = l.knob;
        rdram.h(effect_knob) = l.knob;
        caller.call(func_8003C9F8, Args().w(head_word));
        caller.call(func_8003CAC8, Args().w(head_word));
        EXPECT_EQ(rdram.h(music_volume), l.level);
        EXPECT_EQ(rdram.h(player_0_level), l.level);
        for (std::uint32_t c = 0; c < 7; c++) {
            const std::uint16_t v = c < 2 ? l.near : l.level;
            EXPECT_EQ(rdram.h(0x8019E4A4 + 2 * c), v) << c;
            EXPECT_EQ(rdram.h(0x80109C28 + 24 * c + 12), c == 5 ? 28180u : v) << c;
        }
    }
}

// The drawers: the texture-rectangle sequence's exact words (knobs at 264 and 164), the
// repeating tiling, the icons and markers by state, the names' padded widths, the prefixes, the
// row dimming.
TEST_F(SoundSettings, DrawersListsNamesPrefixesAndDimming) {
    place_data();
    table.record(0x800555B4);
    table.record(0x80055674);
    rdram.h(music_knob) = 264;
    rdram.h(effect_knob) = 164;
    const std::vector<gbi::Command> knobs = draw(func_8003E0FC);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> words = {
        {0xBA000E02, 0x00008000}, {0xFD100000, 0x80369B18}, {0xE8000000, 0},          {0xF5000100, 0x07000000},
        {0xE6000000, 0},          {0xF0000000, 0x0703C000}, {0xE7000000, 0},          {0xFD480007, 0x80369AC0},
        {0xF5480200, 0x07080200}, {0xE6000000, 0},          {0xF4000000, 0x0701E024}, {0xE7000000, 0},
        {0xF5400200, 0x00080200}, {0xF2000000, 0x0003C024}, {0xE4434238, 0x00420210}, {0xB4000000, 0},
        {0xB3000000, 0x04000400}, {0xE42A4268, 0x00290240}, {0xB4000000, 0},          {0xB3000000, 0x04000400}};
    ASSERT_EQ(knobs.size(), words.size());
    for (std::size_t i = 0; i < words.size(); i++) {
        EXPECT_EQ(knobs[i].w0, words[i].first) << i;
        EXPECT_EQ(knobs[i].w1, words[i].second) << i;
    }
    EXPECT_EQ(table.count(0x800555B4), 1u);

    const std::vector<gbi::Command> frames = draw(func_8003CEC0);
    std::vector<std::uint32_t> tilings;
    for (const gbi::Command& c : frames) {
        if (c.opcode == gbi::G_SETTILE && c["tile"] == 0) tilings.push_back(c.w1);
    }
    EXPECT_EQ(tilings, (std::vector<std::uint32_t>{0x00080040, 0x00080040}));
    EXPECT_EQ(rects_of(frames), (std::vector<Rect>{{48, 71, 272, 95}, {48, 131, 264, 155}, {160, 131, 272, 155}}));
    EXPECT_EQ(frames.back().opcode, gbi::G_RDPPIPESYNC);

    struct Icons {
        std::uint32_t music, effect;
        std::vector<Rect> rects;
    };
    for (const Icons& k : {Icons{1, 1, {{91, 85, 101, 93}}}, Icons{0, 0, {{88, 84, 104, 94}, {141, 114, 157, 122}}},
                           Icons{2, 1, {}}, Icons{1, 0, {{91, 85, 101, 93}, {141, 114, 157, 122}}}}) {
        rdram.w(music_idle) = k.music;
        rdram.w(effect_idle) = k.effect;
        EXPECT_EQ(rects_of(draw(func_8003D5F4)), k.rects) << k.music << k.effect;
    }
    for (const auto& [mode, rects] : {std::pair{0u, std::vector<Rect>{{111, 161, 120, 173}, {148, 161, 157, 173}}},
                                      std::pair{1u, std::vector<Rect>{{223, 161, 232, 173}, {260, 161, 269, 173}}},
                                      std::pair{2u, std::vector<Rect>{}}}) {
        rdram.b(output_mode) = std::uint8_t(mode);
        const std::vector<gbi::Command> c = draw(func_8003E3C4);
        EXPECT_EQ(rects_of(c), rects) << mode;
        EXPECT_TRUE(loads(c, 0x80368570) && loads(c, 0x803685F0)) << "both textures load";
    }
    EXPECT_EQ(table.count(0x80055674), 3u);

    // Names and prefixes through the image drawer.
    struct Drawn {
        std::uint16_t w, h;
        std::int16_t x, y;
        std::uint32_t pixels;
    };
    std::vector<Drawn> drawn;
    table.fake(0x80053E7C, [&drawn](std::uint8_t* ram, kravel_context* ctx) {
        const std::uint32_t d = std::uint32_t(ctx->r5);
        drawn.push_back({kravel::mem_h(ram, d), kravel::mem_h(ram, d + 2), std::int16_t(kravel::mem_h(ram, d + 8)),
                         std::int16_t(kravel::mem_h(ram, d + 10)), kravel::mem_w(ram, d + 12)});
    });
    for (const auto& [width, padded] : {std::pair{16, 16}, std::pair{17, 32}, std::pair{32, 32}, std::pair{33, 48}}) {
        rdram.h(music_number) = 6;
        rdram.h(0x8008F2A0 + 12 * 6) = std::uint16_t(width);
        rdram.h(effect_number) = 9;
        rdram.h(0x8008F3D8 + 12 * 9) = std::uint16_t(width);
        drawn.clear();
        draw(func_8003DE4C);
        draw(func_8003E02C);
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_EQ(drawn[0].w, padded) << width;
        EXPECT_EQ(drawn[0].h, 11u);
        EXPECT_EQ(drawn[0].x, 156);
        EXPECT_EQ(drawn[0].y, 96);
        EXPECT_EQ(drawn[0].pixels, data::name_pixels(0, 6));
        EXPECT_EQ(drawn[1].w, padded) << width;
        EXPECT_EQ(drawn[1].h, 16u);
        EXPECT_EQ(drawn[1].x, 169);
        EXPECT_EQ(drawn[1].y, 111);
        EXPECT_EQ(drawn[1].pixels, data::name_pixels(1, 9));
    }
    for (std::uint16_t n = 0; n < 26; n++) {
        rdram.h(music_number) = n;
        drawn.clear();
        draw(func_8003DE4C);
        const bool odd_prefix = n >= 5 && n <= 15 && n % 2 == 1, late_prefix = n >= 21;
        ASSERT_EQ(drawn.size(), odd_prefix || late_prefix ? 2u : 1u) << n;
        if (odd_prefix) {
            EXPECT_EQ(drawn[0].pixels, 0x803698A8u) << n;
        }
        if (late_prefix) {
            EXPECT_EQ(drawn[0].pixels, 0x80367610u) << n;
        }
        EXPECT_EQ(drawn.back().pixels, data::name_pixels(0, n)) << n;
    }

    // Row dimming: every row rectangle but the selected one; the labels' rectangle 5 with entries
    // 2 and 3.
    std::vector<std::uint32_t> filled;
    table.fake(0x80055A04, [&filled](std::uint8_t*, kravel_context* ctx) {
        EXPECT_EQ(std::uint32_t(ctx->r5), 0x8019E57Cu);
        filled.push_back((std::uint32_t(ctx->r6) - 0x8019E580) / 8);
    });
    for (const auto& [c, rows] : {std::pair{0u, std::vector<std::uint32_t>{1, 2, 3, 4, 5}},
                                  std::pair{2u, std::vector<std::uint32_t>{0, 1, 3, 4}},
                                  std::pair{3u, std::vector<std::uint32_t>{0, 1, 2, 4}},
                                  std::pair{4u, std::vector<std::uint32_t>{0, 1, 2, 3, 5}},
                                  std::pair{5u, std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}}}) {
        rdram.w(cursor) = c;
        filled.clear();
        draw(func_8003E8A0);
        EXPECT_EQ(filled, rows) << c;
    }
    EXPECT_EQ(rdram.h(0x8019E580 + 8 * 5 + 4), 134u);
}

// The music animation: its first image while the test is idle, three images of five frames each
// while it plays; the exit label dimmed while the cursor is elsewhere and blinking on entry 5.
TEST_F(SoundSettings, MusicAnimationAndExitBlink) {
    place_data();
    std::vector<std::uint32_t> images;
    table.fake(0x80053B7C, [&images](std::uint8_t* ram, kravel_context* ctx) {
        images.push_back(kravel::mem_w(ram, std::uint32_t(ctx->r5) + 12));
        EXPECT_EQ(kravel::mem_h(ram, std::uint32_t(ctx->r5) + 4), 30u);
    });
    rdram.b(0x8008EE58) = 7;
    rdram.w(music_idle) = 0;
    for (int f = 0; f < 16; f++) draw(func_8003DC0C);
    std::vector<std::uint32_t> expected;
    for (int k = 7; k < 7 + 16; k++) expected.push_back(k % 15 < 5 ? 0x80369098 : k % 15 < 10 ? 0x80369348 : 0x803695F8);
    EXPECT_EQ(images, expected);
    EXPECT_EQ(rdram.b(0x8008EE58), 8u);
    rdram.w(music_idle) = 1;
    images.clear();
    draw(func_8003DC0C);
    draw(func_8003DC0C);
    EXPECT_EQ(images, (std::vector<std::uint32_t>{0x80369348, 0x80369098}));
    EXPECT_EQ(rdram.b(0x8008EE58), 0u);

    std::vector<std::uint32_t> fills;
    table.fake(0x80055A04, [&fills](std::uint8_t*, kravel_context* ctx) {
        EXPECT_EQ(std::uint32_t(ctx->r5), 0x8019EDE4u);
        EXPECT_EQ(std::uint32_t(ctx->r6), 0x8019EDF8u);
        fills.push_back(1);
    });
    table.record(0x80053E7C);
    table.record(0x80054290);
    for (std::uint32_t c : {0u, 5u}) {
        rdram.w(cursor) = c;
        fills.clear();
        draw(func_8003CDC4);
        EXPECT_EQ(fills.size(), c == 5 ? 0u : 1u) << c;
    }
    EXPECT_EQ(table.count(0x80053E7C), 2u * 8);
    EXPECT_EQ(table.count(0x80054290), 2u);
    rdram.b(0x8008EE5C) = 0;
    std::vector<bool> lit;
    for (int f = 0; f < 31; f++) {
        fills.clear();
        draw(func_8003EC6C);
        lit.push_back(fills.empty());
    }
    for (int f = 0; f < 31; f++) EXPECT_EQ(lit[std::size_t(f)], f % 30 < 15) << f;
    EXPECT_EQ(rdram.b(0x8008EE5C), 1u);
}

} // namespace sound_settings_test
