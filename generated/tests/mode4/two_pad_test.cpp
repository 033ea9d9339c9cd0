// Game mode 4's two-pad selection screen in the booted game with both pads scripted through the
// real controller read (pad pattern 3, two players): the choices kept apart over a random script,
// the cursor and variant rules, confirm, start, withdraw and back-out, the opening fade's two
// styles; its set-up's progress check; and its drawers called on their own: the models' list,
// matrix and motion against qemu-mips, the fixed images, the strips, the slide and the markers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kravel_test/frame_script.h"
#include "kravel_test/gbi.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/mode4_data.h"
#include "kravel_test/two_pad_data.h"
#include "mode4/two_pad.h"
#include "mode4_reference_program.h"
#include "sdk_reference_program.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace two_pad_test {

namespace data = kravel_test::two_pad_data;
namespace gbi = kravel_test::gbi;
using kravel_test::Args;
using kravel_test::bits;
using kravel_test::FrameScript;
using kravel_test::FrameState;
using kravel_test::PadInput;
using kravel_test::SoundRequest;
using kravel_test::Words;

constexpr PadInput right{0, 80, 0}, left{0, -80, 0}, up{0, 0, 80};
constexpr std::uint16_t A = 0x8000, B = 0x4000, Z = 0x2000, R = 0x0010;
constexpr std::uint32_t cursor_1 = 0x8013FF95, cursor_2 = 0x8013FF96, variant_1 = 0x8013FF97, variant_2 = 0x8013FF98;
constexpr std::uint32_t confirmed_1 = 0x8008EFB0, confirmed_2 = 0x8008EFB4, back_request = 0x8008EFB8;
constexpr std::uint32_t needs_init = 0x8008F010, active = 0x8008F004, both = 0x8008F008, start = 0x8008F00C;
constexpr std::uint32_t opened = 0x8008F000, content_only = 0x8008EEA0, blink = 0x8008F084;
constexpr std::uint32_t availability = 0x8008EEA4, progress = 0x8008B4A8;
constexpr std::uint32_t head_word = 0x80200000, pool_word = 0x80200004, light_word = 0x80200008;
constexpr std::uint32_t list = 0x80300000, pool = 0x80310000, lights = 0x80318000;
constexpr std::uint32_t lit_model = 0x80021B38, picture_drawer = 0x8004A584;
constexpr std::uint32_t ci4_image_xlu = 0x80054290, ci4_sprite_opa = 0x80054AB8, ci4_sprite_xlu = 0x80054DC8;

SoundRequest effect(int slot, std::uint8_t n) { return {slot, n, 2}; }
std::vector<SoundRequest> effects(const FrameState& s) {
    std::vector<SoundRequest> out;
    for (const SoundRequest& r : s.sounds) {
        if (r.channel >= 0) out.push_back(r);
    }
    return out;
}
PadInput with(PadInput p, std::uint16_t buttons) {
    p.buttons = buttons;
    return p;
}

// A descriptor as a drawer received it.
struct Image {
    std::int16_t x, y;
    std::uint16_t width, height, tile_width;
    std::uint32_t pixels, palette;
    bool operator==(const Image&) const = default;
};

// A texture rectangle with its s and dsdx (pixels, texels).
struct Rect {
    std::uint32_t x0, y0, x1, y1;
    double s, dsdx;
    bool operator==(const Rect&) const = default;
};
std::vector<Rect> rects_of(const std::vector<gbi::Command>& c) {
    std::vector<Rect> out;
    for (std::size_t i = 0; i + 2 < c.size(); i++) {
        if (c[i].opcode != gbi::G_TEXRECT) continue;
        out.push_back({c[i]["ulx"] / 4, c[i]["uly"] / 4, c[i]["lrx"] / 4, c[i]["lry"] / 4,
                       std::int16_t(c[i + 1].w1 >> 16) / 32.0, std::int16_t(c[i + 2].w1 >> 16) / 1024.0});
    }
    return out;
}

// The rectangles of the frame's fades (gfx_fill_rect: a fill rectangle after its colour), in pixels.
std::vector<std::vector<std::uint32_t>> fade_fills(const FrameState& s) {
    std::vector<std::vector<std::uint32_t>> fills;
    for (std::size_t i = 1; i < s.list.size(); i++) {
        if (s.list[i].opcode != gbi::G_FILLRECT || s.list[i - 1].opcode != gbi::G_SETPRIMCOLOR) continue;
        const gbi::Command& c = s.list[i];
        fills.push_back({c["ulx"] / 4, c["uly"] / 4, c["lrx"] / 4, c["lry"] / 4});
    }
    return fills;
}
const std::vector<std::vector<std::uint32_t>> frame_rects = {
    {70, 30, 198, 58}, {198, 33, 250, 58}, {250, 46, 319, 58}, {0, 58, 319, 196}, {146, 196, 172, 202}};

struct ModelCall {
    std::uint32_t model, position, angles, second, flags, second_pass, variant, alpha;
    bool operator==(const ModelCall&) const = default;
};

class TwoPad : public game_test::Game {
protected:
    static FrameScript::Options options() {
        FrameScript::Options o;
        o.pad_2 = true;
        o.take_sound_requests = true;
        o.data = kravel_test::mode4_data::values();
        for (const kravel_test::RomDatum& d : data::values()) o.data.push_back(d);
        return o;
    }
    // Game mode 3's menu has confirmed sub-state 3: the first frame of mode 4.
    FrameState enter(FrameScript& script, std::uint8_t content_style = 0) {
        script.boot();
        rdram.w(0x8008F290) = 3;
        rdram.w(0x8013FF84) = 4;
        rdram.b(content_only) = content_style;
        return script.frame();
    }
    // Entered, the opening fade done.
    void open(FrameScript& script) {
        enter(script);
        script.frames(6);
        ASSERT_EQ(rdram.b(opened), 1u);
    }
    void place_data() const {
        for (const auto& all : {kravel_test::mode4_data::values(), data::values()}) {
            for (const kravel_test::RomDatum& d : all) {
                if (d.width == 1) rdram.b(d.address) = std::uint8_t(d.value);
                if (d.width == 2) rdram.h(d.address) = std::uint16_t(d.value);
                if (d.width == 4) rdram.w(d.address) = d.value;
            }
        }
        rdram.w(0x80109C20) = 0x807C0040;
        rdram.h(0x807C0040 + 14) = 0x30;
    }
    void fresh_list() const {
        rdram.w(head_word) = list;
        rdram.w(pool_word) = pool;
        rdram.w(light_word) = lights;
    }
    std::vector<gbi::Command> commands() const { return gbi::read_commands(rdram, list, (rdram.w(head_word) - list) / 8); }
    void record_images(std::uint32_t drawer, std::vector<Image>& out) {
        table.fake(drawer, [&out](std::uint8_t* ram, kravel_context* ctx) {
            const std::uint32_t d = std::uint32_t(ctx->r5);
            out.push_back({std::int16_t(kravel::mem_h(ram, d + 8)), std::int16_t(kravel::mem_h(ram, d + 10)),
                           kravel::mem_h(ram, d), kravel::mem_h(ram, d + 2), kravel::mem_h(ram, d + 4),
                           kravel::mem_w(ram, d + 12), kravel::mem_w(ram, d + 16)});
        });
    }
    std::int8_t s8(std::uint32_t at) const { return std::int8_t(rdram.b(at)); }
};

// Both sticks and A, B, Z and R at random over 2,000 frames, entries 0..5 available: no frame
// ends with the players on the same entry with the same variant. A back-out re-enters, a start
// comes back from the next module at once.
TEST_F(TwoPad, RandomScriptNeverLeavesBothPlayersOnTheSameChoice) {
    FrameScript::Options o = options();
    o.data.push_back({progress, 63u << 22 | 5u << 18, 4});
    const kravel::TranslatedFunction stand_in = kravel_test::doubles::pak_module_stand_in();
    table.add(stand_in.vram, stand_in.func);
    kravel_test::doubles::script_pak_module(1, 0);
    FrameScript script(rdram, table, o);
    enter(script);
    std::mt19937 rng(62);
    const PadInput sticks[] = {{}, {}, right, left, up, {0, 0, -80}};
    const std::uint16_t buttons[] = {A, B, Z, R, R, R};
    int shared = 0, shared_on_0 = 0, backs = 0, starts = 0;
    for (int f = 0; f < 2000; f++) {
        PadInput pads[2];
        for (PadInput& p : pads) {
            p = sticks[rng() % 6];
            for (std::uint16_t b : buttons) {
                if (rng() % 14 == 0) p.buttons |= b;
            }
        }
        const FrameState s = script.frame(pads[0], pads[1]);
        ASSERT_EQ(s.mode, 4) << f;
        const bool same_entry = s8(cursor_1) == s8(cursor_2);
        ASSERT_FALSE(same_entry && s8(variant_1) == s8(variant_2))
            << "frame " << f << ": entry " << int(s8(cursor_1)) << " variant " << int(s8(variant_1));
        shared += same_entry;
        shared_on_0 += same_entry && s8(cursor_1) == 0 && s8(variant_1) + s8(variant_2) > 1;
        starts += s.module == 1;
        if (s.requested_mode == 3) {
            backs++;
            rdram.w(0x8008F290) = 3;
            rdram.w(0x8013FF84) = 4;
        }
    }
    kravel_test::doubles::script_pak_module(0, 0);
    EXPECT_GT(shared, 200);
    EXPECT_GT(shared_on_0, 20);
    EXPECT_GT(backs, 0);
    EXPECT_GT(starts, 0);
}

// The cursor moves of both pads (the second through the menu input's second code), the variant
// each move gives against the other player's, and R.
TEST_F(TwoPad, MovesAndVariantsFollowTheOtherPlayersChoice) {
    FrameScript script(rdram, table, options());
    open(script);
    ASSERT_EQ(rdram.b(0x80081FD4), 2u) << "two players";
    ASSERT_EQ(rdram.bytes(availability, 10), (std::vector<std::uint8_t>{0, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
    struct Step {
        PadInput pad_1, pad_2;
        std::int8_t cursor_1, cursor_2, variant_1, variant_2;
        std::vector<SoundRequest> sounds;
    };
    rdram.b(variant_1) = 1;
    const Step steps[] = {
        {right, {}, 2, 1, 0, 1, {effect(4, 40)}},                 // player 1's default variant
        {right, right, 2, 2, 0, 1, {effect(5, 40)}},              // a held stick moves once; player 2's default
        {{}, {}, 2, 2, 0, 1, {}},
        {{R}, {R}, 2, 2, 0, 1, {}},                               // a shared entry other than 0: R changes nothing
        {left, {}, 1, 2, 0, 1, {effect(4, 40)}},
        {{R}, {R}, 1, 2, 1, 0, {}},
        {{}, left, 1, 1, 1, 0, {effect(5, 40)}},                  // onto player 1's variant 1: variant 0
        {{}, {}, 1, 1, 1, 0, {}},
        {{}, left, 1, 5, 1, 1, {effect(5, 40)}},                  // from 1 down past 0 to 5
        {{}, {}, 1, 5, 1, 1, {}},
        {right, {}, 2, 5, 0, 1, {effect(4, 40)}},
        {{}, {}, 2, 5, 0, 1, {}},
        {left, right, 1, 1, 0, 1, {effect(4, 40), effect(5, 40)}},   // 5 up past 9 to 1
    };
    int n = 0;
    for (const Step& k : steps) {
        SCOPED_TRACE(n++);
        const FrameState s = script.frame(k.pad_1, k.pad_2);
        EXPECT_EQ(s8(cursor_1), k.cursor_1);
        EXPECT_EQ(s8(cursor_2), k.cursor_2);
        EXPECT_EQ(s8(variant_1), k.variant_1);
        EXPECT_EQ(s8(variant_2), k.variant_2);
        EXPECT_EQ(effects(s), k.sounds);
    }
    script.frame();

    // Entry 0's six variants: player 1's R from 2 skips player 2's 3; 5 wraps to 0.
    rdram.b(cursor_1) = 0;
    rdram.b(cursor_2) = 0;
    rdram.b(variant_1) = 2;
    rdram.b(variant_2) = 3;
    script.frame({R});
    EXPECT_EQ(s8(variant_1), 4);
    script.frame();
    script.frame({R});
    EXPECT_EQ(s8(variant_1), 5);
    script.frame();
    rdram.b(variant_2) = 0;
    script.frame({R});
    EXPECT_EQ(s8(variant_1), 1) << "5 to 0, which player 2 holds, to 1";

    // Only entry 3 available: a move keeps the cursor there, still logs effect 40 and applies the
    // variant rule; a cursor on an unavailable entry moves onto it.
    rdram.fill(availability, 10, 0);
    rdram.b(availability + 3) = 1;
    rdram.b(cursor_1) = 3;
    rdram.b(variant_1) = 1;
    rdram.b(cursor_2) = 7;
    rdram.b(variant_2) = 0;
    FrameState s = script.frame(left, {});
    EXPECT_EQ(s8(cursor_1), 3);
    EXPECT_EQ(s8(variant_1), 0);
    EXPECT_EQ(effects(s), std::vector<SoundRequest>{effect(4, 40)});
    s = script.frame({}, right);
    EXPECT_EQ(s8(cursor_2), 3);
    EXPECT_EQ(s8(variant_2), 1);
    EXPECT_EQ(effects(s), std::vector<SoundRequest>{effect(5, 40)});
    // No entry available: the cursor stays, the effect still plays.
    rdram.fill(availability, 10, 0);
    s = script.frame();
    s = script.frame(right, {});
    EXPECT_EQ(s8(cursor_1), 3);
    EXPECT_EQ(effects(s), std::vector<SoundRequest>{effect(4, 40)});
}

// Confirm (A with B), a back request ignored while the other is confirmed, the start read on the
// frame after both confirm, a withdrawal in the ready state, the start fade into module 1; the
// blink counter across a withdrawal.
TEST_F(TwoPad, ConfirmWithdrawAndStartTheNextModule) {
    FrameScript script(rdram, table, options());
    open(script);
    EXPECT_EQ(effects(script.frame({A | B})), std::vector<SoundRequest>{effect(4, 42)});
    EXPECT_EQ(rdram.b(confirmed_1), 1u);
    script.frames(2);
    EXPECT_EQ(rdram.b(blink), 3u);
    EXPECT_EQ(effects(script.frame({B})), std::vector<SoundRequest>{effect(4, 38)});
    EXPECT_EQ(rdram.b(confirmed_1), 0u);
    script.frames(3);
    EXPECT_EQ(rdram.b(blink), 3u) << "no blink while nobody is confirmed, and no reset";
    EXPECT_EQ(rdram.b(active), 1u);

    // Player 2 confirms with Z; player 1's B then only raises the back request, silently.
    EXPECT_EQ(effects(script.frame({}, {Z})), std::vector<SoundRequest>{effect(5, 42)});
    FrameState s = script.frame({B});
    EXPECT_TRUE(effects(s).empty());
    EXPECT_EQ(rdram.b(back_request), 0u);
    EXPECT_EQ(rdram.b(active), 1u);
    EXPECT_EQ(s.leave, 0);
    EXPECT_EQ(rdram.b(blink), 5u) << "the counter goes on from where it stood";

    // Both confirm: player 2's A on the same frame is not read as the start.
    EXPECT_EQ(effects(script.frame({A}, {A})), std::vector<SoundRequest>{effect(4, 42)});
    EXPECT_EQ(rdram.b(both), 1u);
    EXPECT_EQ(rdram.b(start), 0u);
    // Withdrawn in the ready state: the next frame chooses again, so A does not start.
    EXPECT_EQ(effects(script.frame({}, {B})), std::vector<SoundRequest>{effect(5, 38)});
    EXPECT_EQ(rdram.b(both), 0u);
    EXPECT_TRUE(effects(script.frame({A})).empty());
    EXPECT_EQ(rdram.b(start), 0u);
    EXPECT_EQ(effects(script.frame({}, {Z})), std::vector<SoundRequest>{effect(5, 42)});
    s = script.frame();

    // The start: effect 42 on slot 4 once, also when A and Z come again during the fade.
    EXPECT_TRUE(fade_fills(s).empty()) << "no fade while ready";
    s = script.frame({}, {A});
    EXPECT_EQ(effects(s), std::vector<SoundRequest>{effect(4, 42)});
    EXPECT_EQ(rdram.b(start), 1u);
    EXPECT_EQ(fade_fills(s), frame_rects) << "the start fade through the fade frame";
    for (int f = 2; f <= 7; f++) {
        SCOPED_TRACE(f);
        s = script.frame(f % 2 ? PadInput{A} : PadInput{}, f % 2 ? PadInput{} : PadInput{Z});
        EXPECT_TRUE(effects(s).empty());
        EXPECT_EQ(s.module, f == 7 ? 1 : 0);
        EXPECT_EQ(rdram.b(confirmed_1), f == 7 ? 0u : 1u);
    }
    for (std::uint32_t at : {confirmed_2, 0x8008F014u, start, both, opened}) EXPECT_EQ(rdram.b(at), 0u) << std::hex << at;
    EXPECT_EQ(rdram.b(needs_init), 1u);
    EXPECT_EQ(rdram.b(active), 1u);
    EXPECT_EQ(s.requested_mode, 4);
}

// A confirmation during a slide: the frame driver clears the direction, the slide counter keeps
// its count (only unconfirmed players advance it), so the next slide starts from there.
TEST_F(TwoPad, ConfirmingDuringASlideKeepsItsCount) {
    FrameScript script(rdram, table, options());
    open(script);
    const auto slide_xs = [](const FrameState& s) {
        std::vector<std::uint32_t> xs;
        bool inside = false;
        for (const gbi::Command& c : s.list) {
            if (c.opcode == gbi::G_SETSCISSOR) inside = c.w0 == 0xED05C288 && c.w1 == 0x002542EC;
            if (inside && c.opcode == gbi::G_TEXRECT) xs.push_back(c["ulx"] / 4);
        }
        if (!xs.empty()) xs.erase(xs.begin());   // place 0 lies left of the screen
        return xs;
    };
    const auto shifted = [](std::int32_t o) {
        std::vector<std::uint32_t> xs;
        for (std::uint32_t i = 1; i < 5; i++) xs.push_back(std::uint32_t(data::place_x[0][i] + o));
        return xs;
    };
    FrameState s = script.frame(right);
    EXPECT_EQ(s8(0x8019E7D5), -1);
    EXPECT_EQ(rdram.b(0x8008EFBC), 1u);
    EXPECT_EQ(slide_xs(s), shifted(-11));
    s = script.frame(with(right, A));
    EXPECT_EQ(rdram.b(confirmed_1), 1u);
    EXPECT_EQ(slide_xs(s), shifted(-22)) << "drawn once more before the direction is cleared";
    EXPECT_EQ(s8(0x8019E7D5), 0);
    EXPECT_EQ(rdram.b(0x8008EFBC), 1u);
    script.frame({B});
    script.frame();
    EXPECT_EQ(rdram.b(0x8008EFBC), 1u);
    s = script.frame(right);
    EXPECT_EQ(slide_xs(s), shifted(-22)) << "the next slide starts at the kept count";
    EXPECT_EQ(rdram.b(0x8008EFBC), 2u);
}

// B with nobody confirmed: the music ramp until it answers 1, the fade, mode 3 on its 7th frame.
TEST_F(TwoPad, BWithNobodyConfirmedBacksOutToTheMenu) {
    FrameScript script(rdram, table, options());
    open(script);
    script.ramp_completes_at(3);
    for (int f = 1; f <= 7; f++) {
        SCOPED_TRACE(f);
        const FrameState s = script.frame(f == 1 ? PadInput{} : PadInput{A}, f == 1 ? PadInput{B} : PadInput{});
        if (f == 1) { EXPECT_EQ(effects(s), std::vector<SoundRequest>{effect(5, 38)}); }
        if (f > 1) { EXPECT_TRUE(effects(s).empty()) << "no pad is read while backing out"; }
        EXPECT_EQ(s.leave, f == 7 ? 1 : 0);
        EXPECT_EQ(s.requested_mode, f == 7 ? 3 : 4);
        EXPECT_EQ(rdram.b(active), f == 7 ? 1u : 0u);
        EXPECT_EQ(fade_fills(s), (std::vector<std::vector<std::uint32_t>>{{0, 0, 319, 239}})) << "over the whole screen";
    }
    ASSERT_EQ(script.ramp_calls().size(), 3u);
    for (const kravel_test::RampCall& c : script.ramp_calls()) {
        EXPECT_EQ(c.seconds, data::ramp_seconds);
        EXPECT_EQ(c.direction, 0u);
        EXPECT_EQ(c.channel, 0u);
        EXPECT_EQ(c.level, 0x6E14u);
    }
    EXPECT_EQ(rdram.b(needs_init), 1u);
    EXPECT_EQ(rdram.b(0x8008F014), 0u);
    EXPECT_EQ(rdram.b(confirmed_1), 0u);
}

class OpeningFade : public TwoPad, public testing::WithParamInterface<std::uint8_t> {};

// The opening fade: the five rectangles of the fade frame while the content-area byte is set
// (cleared with the fade's end), else one rectangle over the whole screen; nothing after it.
TEST_P(OpeningFade, DrawsTheFrameOrTheWholeScreen) {
    const std::uint8_t style = GetParam();
    const std::vector<std::vector<std::uint32_t>> whole = {{0, 0, 319, 239}};
    FrameScript script(rdram, table, options());
    for (int f = 1; f <= 8; f++) {
        SCOPED_TRACE(f);
        const FrameState s = f == 1 ? enter(script, style) : script.frame();
        const std::vector<std::vector<std::uint32_t>> fills = fade_fills(s);
        std::uint32_t alpha = 0;
        for (std::size_t i = 1; i < s.list.size(); i++) {
            if (s.list[i].opcode == gbi::G_FILLRECT && s.list[i - 1].opcode == gbi::G_SETPRIMCOLOR) alpha = s.list[i - 1].w1 & 0xFF;
        }
        EXPECT_EQ(fills, f == 8 ? decltype(fills){} : style ? frame_rects : whole);
        if (f == 7) { EXPECT_EQ(alpha, 0u); }
        EXPECT_EQ(rdram.b(content_only), style && f < 7 ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, OpeningFade, testing::Values(std::uint8_t(1), std::uint8_t(0)));

// The set-up: its descriptors, fade colour and rectangle, vectors, cleared strips and directions,
// and the progress check (a failed first check skips the second) with the availability.
TEST_F(TwoPad, SetUpChecksTheProgressWordAndDerivesTheAvailability) {
    struct Case {
        std::uint32_t set, count;
        bool unlock_all;
        std::uint32_t set_after, count_after;
        std::uint8_t counter_after;
        std::vector<std::uint8_t> available;
    };
    const std::vector<std::uint8_t> first_five = {0, 1, 1, 1, 1, 1, 0, 0, 0, 0}, all(10, 1);
    const std::vector<Case> cases = {
        {0x3FF, 10, false, 0x3FF, 10, 9, all},
        {0x0BE, 6, false, 0x0BE, 6, 9, {0, 1, 1, 1, 1, 1, 0, 1, 0, 0}},
        {0x3FF, 4, false, 62, 5, 10, first_five},
        {0x07F, 11, false, 62, 5, 10, first_five},
        {0x01E, 4, false, 62, 5, 10, first_five},   // both bad: one repair
        {0x01E, 7, true, 62, 5, 10, all},
    };
    const std::uint32_t low = 0x1ABCD;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.set << " " << k.count);
        rdram.w(progress) = k.set << 22 | k.count << 18 | low;
        rdram.b(0x8008F29C) = k.unlock_all;
        rdram.b(0x8019E0F6) = 9;
        rdram.fill(0x8019E7C8, 16, 0x77);
        rdram.fill(0x8013FF95, 4, 0x01);
        caller.call(func_80042490);
        EXPECT_EQ(rdram.w(progress), k.set_after << 22 | k.count_after << 18 | low);
        EXPECT_EQ(rdram.b(0x8019E0F6), k.counter_after);
        EXPECT_EQ(rdram.bytes(availability, 10), k.available);
    }
    EXPECT_EQ(rdram.bytes(0x8019E7C8, 16), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0x77, 0x77, 0x77, 0, 0, 0, 0, 0,
                                                                        0, 0, 0x77}));
    EXPECT_EQ(rdram.bytes(0x8013FF95, 4), std::vector<std::uint8_t>(4, 1)) << "the choices are kept";
    EXPECT_EQ(rdram.bytes(0x8019EDDC, 4), (std::vector<std::uint8_t>{0, 0, 0, 255}));
    const std::uint32_t whole[4] = {0, 0, 319, 239};
    for (std::uint32_t i = 0; i < 4; i++) EXPECT_EQ(rdram.h(0x8019EDE8 + 2 * i), whole[i]);
    EXPECT_EQ(rdram.f(0x8019E6D8), 15.0f);
    EXPECT_EQ(rdram.f(0x8019E6EC), -100.0f);
    EXPECT_EQ(rdram.w(0x8019E700 + 12), 0x803993F0u);
    EXPECT_EQ(rdram.h(0x8019E700 + 8), 115u);
    EXPECT_EQ(rdram.h(0x8019E7B4 + 4), 26u);
    EXPECT_EQ(rdram.w(0x8019E7B4 + 16), 0x80396228u);
}

// The models: the list's words, the projection as the SDK computes it on the console, the model
// drawer's arguments, the motion against the same C under qemu-mips with the counter's wrap, and
// the per-entry placements.
TEST_F(TwoPad, ModelsListProjectionMotionAndPlacements) {
    place_data();
    sdk_test::place_trig_constants(rdram);
    sdk_test::place_matrix_constants(rdram);
    std::vector<ModelCall> models;
    table.fake(lit_model, [&models](std::uint8_t* ram, kravel_context* ctx) {
        const std::uint32_t sp = std::uint32_t(ctx->r29);
        std::uint32_t w[7];
        for (std::uint32_t i = 0; i < 7; i++) w[i] = kravel::mem_w(ram, sp + 0x10 + 4 * i);
        models.push_back({std::uint32_t(ctx->r7), w[0], w[1], w[2], w[3], w[4], w[5], w[6]});
    });
    rdram.b(cursor_1) = 3;
    rdram.b(cursor_2) = 8;
    rdram.b(variant_1) = 1;
    rdram.b(variant_2) = 0;
    rdram.b(0x8008F018) = 59;
    fresh_list();
    caller.call(func_80042E88, Args().w(head_word).w(pool_word).w(light_word));
    const std::vector<gbi::Command> c = commands();
    ASSERT_EQ(c.size(), 10u);
    const std::uint32_t normaliser = c[3].w1;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {0xE7000000, 0},          {0xBA001402, 0},          {0xBA001301, 0x00080000}, {0xBC00000E, normaliser},
        {0x01030040, pool},       {0x03800010, 0x8008EFE0}, {0xED0000F0, 0x0027C2CC}, {0x03800010, 0x8008EFF0},
        {0xED2800F0, 0x004FC2CC}, {0xED000020, 0x004FC39C}};
    for (std::size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(c[i].w0, expected[i].first) << i;
        EXPECT_EQ(c[i].w1, expected[i].second) << i;
    }
    EXPECT_EQ(c[6]["ulx"], 0u);
    EXPECT_EQ(c[6]["lry"], 179u * 4);
    EXPECT_EQ(c[8]["ulx"], 160u * 4);
    EXPECT_EQ(rdram.w(pool_word), pool + 64);
    EXPECT_EQ(models, (std::vector<ModelCall>{{3, 0x8008F01C, 0x8008F034, 0x8008F04C, 0, 1, 1, 150},
                                              {8, 0x8008F028, 0x8008F040, 0x8008F058, 0, 1, 0, 150}}));

    const auto f = [](std::initializer_list<float> v) {
        Words w;
        for (float x : v) w.push_back(bits(x));
        return w;
    };
    Words perspective = {sdk_test::op::perspective};
    for (std::uint32_t w : f({55.0f, 1.25f, 5.0f, 500.0f, 3.0f})) perspective.push_back(w);
    Words look_at = {sdk_test::op::look_at};
    for (std::uint32_t w : f({34.0f, 10.0f, 30.0f, 0.0f, -5.0f, 0.0f, 0.0f, 1.0f, 0.0f})) look_at.push_back(w);
    const kravel_test::MipsReference sdk(SDK_REFERENCE_PROGRAM);
    const std::vector<Words> first =
        sdk.run({sdk_test::trig_constants_request(), sdk_test::matrix_constants_request(), perspective, look_at});
    Words cat = {sdk_test::op::cat};
    cat.insert(cat.end(), first[3].begin(), first[3].begin() + 16);
    cat.insert(cat.end(), first[2].begin(), first[2].begin() + 16);
    const Words product = sdk.run_one(cat);
    Words f2l = {sdk_test::op::f2l};
    f2l.insert(f2l.end(), product.begin(), product.begin() + 16);
    const Words fixed = sdk.run_one(f2l);
    EXPECT_EQ(normaliser, first[2][16]);
    for (std::uint32_t i = 0; i < 16; i++) EXPECT_EQ(rdram.w(pool + 4 * i), fixed[i]) << i;

    // The motion of this call (n = 59, then 0) and of the next (n = 0, then 1), as qemu-mips
    // computes it.
    Words trig = sdk_test::trig_constants_request();
    trig[0] = 2;
    const auto motion = [](std::uint32_t n, double rate, std::int32_t sign) {
        const std::uint64_t r = std::bit_cast<std::uint64_t>(rate);
        return Words{3, n, std::uint32_t(r >> 32), std::uint32_t(r), std::uint32_t(sign)};
    };
    const std::vector<Words> ref = kravel_test::MipsReference(MODE4_REFERENCE_PROGRAM)
                                       .run({trig, motion(59, data::rates[0], 1), motion(59, data::rates[1], -1),
                                             motion(1, data::rates[0], 1), motion(1, data::rates[1], -1)});
    EXPECT_EQ(rdram.w(0x8008F020), ref[1][0]);
    EXPECT_EQ(rdram.w(0x8008F02C), ref[2][0]);
    EXPECT_NE(rdram.f(0x8008F020), 0.0f);
    EXPECT_EQ(rdram.b(0x8008F018), 0u);
    caller.call(func_80042E88, Args().w(head_word).w(pool_word).w(light_word));
    EXPECT_EQ(rdram.w(0x8008F020), 0u);
    EXPECT_EQ(rdram.w(0x8008F02C), bits(-0.0f));
    caller.call(func_80042E88, Args().w(head_word).w(pool_word).w(light_word));
    EXPECT_EQ(rdram.w(0x8008F020), ref[3][0]);
    EXPECT_EQ(rdram.w(0x8008F02C), ref[4][0]);
    EXPECT_EQ(rdram.b(0x8008F018), 2u);

    // Placements: vector 1 x and z, vector 3 x and z; the game data's f32 at 0x80097728 + 4i is
    // placement(i); an entry outside 0..9 leaves the values.
    struct Case {
        int player;
        std::int8_t entry;
        float x1, z1, x3, z3;
    };
    const auto D = [](std::uint32_t at) { return data::placement((at - 0x80097728) / 4); };
    const float sentinel = 123.0f;
    const Case cases[] = {
        {0, 3, 3.0f, -1.0f, 3.0f, -1.0f},
        {1, 3, 3.0f, -1.0f, 3.0f, -1.0f},
        {0, 4, 7.5f, D(0x8009773C), 7.5f, D(0x80097738)},
        {0, 6, D(0x8009774C), 9.5f, D(0x80097748), 9.5f},
        {0, 8, D(0x80097768), D(0x80097760), D(0x80097764), D(0x80097760)},
        {1, 0, 3.0f, D(0x80097778), 3.0f, D(0x80097778)},
        {1, 9, D(0x800977A4), D(0x80097788), D(0x800977A4), D(0x80097788)},
        {0, 12, sentinel, sentinel, sentinel, sentinel},
        {1, -1, sentinel, sentinel, sentinel, sentinel},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.player << " " << int(k.entry));
        const std::uint32_t v1 = k.player == 0 ? 0x8008F01C : 0x8008F028, v3 = k.player == 0 ? 0x8008F04C : 0x8008F058;
        for (std::uint32_t at : {v1, v1 + 8, v3, v3 + 8}) rdram.set_f(at, sentinel);
        rdram.b(k.player == 0 ? cursor_1 : cursor_2) = std::uint8_t(k.entry);
        fresh_list();
        caller.call(func_80042E88, Args().w(head_word).w(pool_word).w(light_word));
        EXPECT_EQ(rdram.f(v1), k.x1);
        EXPECT_EQ(rdram.f(v1 + 8), k.z1);
        EXPECT_EQ(rdram.f(v3), k.x3);
        EXPECT_EQ(rdram.f(v3 + 8), k.z3);
        EXPECT_EQ(rdram.f(v3 + 4), data::second_heights[k.player]) << "the middle component stays";
        EXPECT_EQ(rdram.f((k.player == 0 ? 0x8008F034 : 0x8008F040) + 4), data::angles[k.player][1]) << "the angles stay";
    }
}

// The background, the mirrored panels and the overlay as decoded rectangles; the badges by entry
// pair; the labels; the blink of 7 frames in 14.
TEST_F(TwoPad, FixedImagesBadgesLabelsAndBlink) {
    place_data();
    fresh_list();
    caller.call(func_8004378C, Args().w(head_word));
    std::vector<gbi::Command> c = commands();
    EXPECT_EQ(c.size(), 30u);
    EXPECT_EQ(c[3].w0, 0xFC11FE23u);
    EXPECT_EQ(c[3].w1, 0xFFFFF3F9u);
    EXPECT_EQ(c[4].w0, 0xFA000000u);
    EXPECT_EQ(c[4].w1, data::tint);
    EXPECT_EQ(rects_of(c), (std::vector<Rect>{{102, 47, 166, 162, 0, 1}, {166, 47, 230, 162, 64, 1}}));
    for (const gbi::Command& cmd : c) {
        if (cmd.opcode == gbi::G_SETTIMG) { EXPECT_EQ(cmd.w1, 0x803891D8u); }
    }

    fresh_list();
    caller.call(func_80043AC8, Args().w(head_word));
    c = commands();
    EXPECT_EQ(rects_of(c), (std::vector<Rect>{{79, 145, 143, 195, 63, -1}, {175, 145, 239, 195, 0, 1},
                                               {15, 145, 79, 195, 127, -1}, {239, 145, 303, 195, 64, 1}}));
    EXPECT_EQ(c.back().w0, 0xE7000000u);

    fresh_list();
    caller.call(func_80045884, Args().w(head_word));
    EXPECT_EQ(rects_of(commands()), (std::vector<Rect>{{97, 45, 221, 214, 0, 1}}));

    // Badges: player 1's entry e and player 2's 9 - e; the two fixed images after each badge.
    const std::uint32_t badge_pixels[10] = {0x803A2218, 0x803A1D38, 0x803A1FA8, 0x803A2218, 0x803A2488,
                                            0x803A26F8, 0x803A26F8, 0x803A1FA8, 0x803A1D38, 0x803A2488};
    std::vector<Image> images;
    record_images(ci4_image_xlu, images);
    for (std::uint32_t e = 0; e < 10; e++) {
        SCOPED_TRACE(e);
        rdram.b(cursor_1) = std::uint8_t(e);
        rdram.b(cursor_2) = std::uint8_t(9 - e);
        images.clear();
        fresh_list();
        caller.call(func_80043E6C, Args().w(head_word));
        const std::vector<Image> expected = {
            {73, 43, 32, 36, 32, badge_pixels[e], badge_pixels[e] + 0x248},
            {71, 37, 48, 9, 48, 0x803A3838, 0x803A3918},
            {71, 75, 48, 9, 48, 0x803A3930, 0x803A3A10},
            {216, 43, 32, 36, 32, badge_pixels[9 - e], badge_pixels[9 - e] + 0x248},
            {214, 37, 48, 9, 48, 0x803A3838, 0x803A3918},
            {214, 75, 48, 9, 48, 0x803A3930, 0x803A3A10},
        };
        EXPECT_EQ(images, expected);
    }

    // Labels: both, whatever the confirmations.
    record_images(ci4_sprite_xlu, images);
    rdram.b(cursor_1) = 2;
    rdram.b(cursor_2) = 7;
    images.clear();
    caller.call(func_80045014, Args().w(head_word));
    EXPECT_EQ(images, (std::vector<Image>{{26, 204, 128, 8, 127, data::label_pixels(2), data::label_palette(2)},
                                          {166, 204, 128, 8, 127, data::label_pixels(7), data::label_palette(7)}}));

    // The blink: player 2's two images on 7 calls of 14.
    record_images(ci4_sprite_opa, images);
    rdram.b(confirmed_1) = 0;
    rdram.b(confirmed_2) = 1;
    rdram.b(blink) = 0;
    for (int f = 0; f < 15; f++) {
        images.clear();
        caller.call(func_80045A00, Args().w(head_word));
        if (f % 14 < 7) {
            EXPECT_EQ(images, (std::vector<Image>{{173, 162, 48, 25, 35, 0x80395320, 0x80395580},
                                                  {258, 162, 48, 25, 41, 0x803955A8, 0x80395808}})) << f;
        } else {
            EXPECT_TRUE(images.empty()) << f;
        }
    }
    EXPECT_EQ(rdram.b(blink), 1u);
}

// The strips at rest: which places each fills and draws; the slide's scissor and offsets.
TEST_F(TwoPad, StripsAtRestAndSliding) {
    place_data();
    std::vector<Image> drawn;
    record_images(picture_drawer, drawn);
    constexpr std::uint8_t old = 0xEE;
    struct Case {
        int player;
        std::vector<int> available;
        std::int8_t cursor;
        bool confirmed;
        std::vector<std::uint8_t> places;
        std::vector<std::pair<int, int>> drawn;   // (place, entry) in order
    };
    const std::vector<Case> cases = {
        {0, {3}, 3, false, {old, 3, 3, 3, old}, {{1, 3}, {2, 3}, {3, 3}}},
        {1, {3}, 3, false, {old, 3, 3, 3, old}, {{1, 3}, {2, 3}, {3, 3}}},
        {0, {3}, 9, false, {3, 3, 3, old, old}, {{1, 3}, {2, 3}}},
        {0, {1, 2, 3, 4, 5}, 7, false, {4, 5, 1, 2, 3}, {{1, 5}, {2, 1}, {3, 2}}},
        {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, false, {8, 9, 0, 1, 2}, {{1, 9}, {2, 0}, {3, 1}}},
        {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, true, {old, old, 4, 5, old}, {{2, 4}}},
        {0, {}, 4, false, {old, old, old, old, old}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.player << " " << int(k.cursor) << " " << k.confirmed);
        rdram.fill(availability, 10, 0);
        for (int e : k.available) rdram.b(availability + std::uint32_t(e)) = 1;
        const std::uint32_t places = k.player == 0 ? 0x8019E7C8 : 0x8019E7D0;
        rdram.fill(places, 5, old);
        rdram.b(k.player == 0 ? cursor_1 : cursor_2) = std::uint8_t(k.cursor);
        rdram.b(k.player == 0 ? confirmed_1 : confirmed_2) = k.confirmed;
        drawn.clear();
        fresh_list();
        caller.call(k.player == 0 ? func_800441C4 : func_80044724, Args().w(head_word));
        EXPECT_EQ(rdram.bytes(places, 5), k.places);
        std::vector<Image> expected;
        for (const auto& [place, e] : k.drawn) {
            expected.push_back({data::place_x[k.player][place], 162, 40, 25, 38, kravel_test::mode4_data::icon_pixels(std::uint32_t(e)),
                                kravel_test::mode4_data::icon_palette(std::uint32_t(e))});
        }
        EXPECT_EQ(drawn, expected);
    }

    // Sliding: all five recorded places at x + 11 (k + 1) by the direction, inside the half's scissor.
    const std::uint32_t scissor[2][2] = {{0xED05C288, 0x002542EC}, {0xED2A8288, 0x004A02EC}};
    for (int player : {0, 1}) {
        for (int d : {1, -1}) {
            for (std::uint32_t k = 0; k < 4; k++) {
                SCOPED_TRACE(testing::Message() << player << " " << d << " " << k);
                rdram.b(player == 0 ? 0x8019E7D5 : 0x8019E7D6) = std::uint8_t(d);
                rdram.b(player == 0 ? 0x8008EFBC : 0x8008EFC0) = std::uint8_t(k);
                const std::uint32_t places = player == 0 ? 0x8019E7C8 : 0x8019E7D0;
                for (std::uint32_t i = 0; i < 5; i++) rdram.b(places + i) = std::uint8_t(2 * i);
                drawn.clear();
                fresh_list();
                caller.call(player == 0 ? func_80044C84 : func_80044E4C, Args().w(head_word));
                const std::vector<gbi::Command> c = commands();
                ASSERT_EQ(c.size(), 2u);
                EXPECT_EQ(c[0].w0, scissor[player][0]);
                EXPECT_EQ(c[0].w1, scissor[player][1]);
                EXPECT_EQ(c[1].w0, 0xED000020u);
                EXPECT_EQ(c[1].w1, 0x004FC39Cu);
                ASSERT_EQ(drawn.size(), 5u);
                for (std::uint32_t i = 0; i < 5; i++) {
                    EXPECT_EQ(drawn[i].x, data::place_x[player][i] + d * 11 * std::int32_t(k + 1)) << i;
                    EXPECT_EQ(drawn[i].pixels, kravel_test::mode4_data::icon_pixels(2 * i));
                }
            }
        }
    }
    const gbi::Command left_half = gbi::decode(scissor[0][0], scissor[0][1]);
    EXPECT_EQ(left_half["ulx"], 23u * 4);
    EXPECT_EQ(left_half["lry"], 187u * 4);
}

// The markers: player 1's A bounces out and back after a move to higher entries, player 2's B
// after one to lower entries, the other marker at rest; the slide ends after four calls. A
// confirmed player's markers neither move nor draw, and its counter keeps its count.
TEST_F(TwoPad, MarkersBounceBesideTheSlidingStrip) {
    place_data();
    rdram.b(confirmed_1) = 0;
    rdram.b(confirmed_2) = 0;
    rdram.b(0x8019E7D5) = 1;
    rdram.b(0x8019E7D6) = std::uint8_t(-1);
    rdram.h(0x8008F064) = 90;   // player 1's B away from rest: put back
    const std::int32_t a1[4] = {41, 40, 41, 42}, b2[4] = {245, 246, 245, 244};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        fresh_list();
        caller.call(func_80045114, Args().w(head_word));
        const std::vector<Rect> r = rects_of(commands());
        const std::vector<Rect> expected = {
            {std::uint32_t(a1[k]), 163, std::uint32_t(a1[k] + 32), 186, 0, 1},
            {97, 163, 129, 186, 31, -1},
            {189, 163, 221, 186, 0, 1},
            {std::uint32_t(b2[k]), 163, std::uint32_t(b2[k] + 32), 186, 31, -1},
        };
        EXPECT_EQ(r, expected);
        EXPECT_EQ(rdram.b(0x8008EFBC), k < 3 ? std::uint32_t(k + 1) : 0u);
        EXPECT_EQ(s8(0x8019E7D5), k < 3 ? 1 : 0);
        EXPECT_EQ(s8(0x8019E7D6), k < 3 ? -1 : 0);
    }
    const std::vector<gbi::Command> c = commands();
    bool palette = false, texels = false;
    for (const gbi::Command& cmd : c) {
        palette = palette || (cmd.opcode == gbi::G_SETTIMG && cmd.w1 == 0x8039F908);
        texels = texels || (cmd.opcode == gbi::G_SETTIMG && cmd.w1 == 0x8039F790);
    }
    EXPECT_TRUE(palette && texels);

    // Player 1 confirmed mid-slide.
    rdram.b(confirmed_1) = 1;
    rdram.b(0x8019E7D5) = 1;
    rdram.b(0x8008EFBC) = 2;
    rdram.h(0x8008F06C) = 40;
    rdram.h(0x8008F070) = 72;
    fresh_list();
    caller.call(func_80045114, Args().w(head_word));
    EXPECT_EQ(rects_of(commands()), (std::vector<Rect>{{189, 163, 221, 186, 0, 1}, {244, 163, 276, 186, 31, -1}}));
    EXPECT_EQ(rdram.b(0x8008EFBC), 2u);
    EXPECT_EQ(rdram.h(0x8008F06C), 40u);
    EXPECT_EQ(s8(0x8019E7D5), 1);
}

} // namespace two_pad_test
