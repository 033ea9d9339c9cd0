// Game mode 4's records view (sub-state 5): the screen in the booted game (initialisation, row
// slides, the stick's rules, the exit and its fade, the pulse), the availability of row-0 values,
// and each drawer on its own, decoded: panels, markers, dimming, both rows, the edge-clipped
// image drawer, the emblems and the entry list with its texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kravel_test/frame_script.h"
#include "kravel_test/gbi.h"
#include "kravel_test/records_view_data.h"
#include "mode4/mode4.h"
#include "mode4/records_view.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace records_view_test {

namespace data = kravel_test::records_view_data;
namespace gbi = kravel_test::gbi;
namespace rv = kravel::mode4::records_view;
using kravel_test::Args;
using kravel_test::FrameScript;
using kravel_test::FrameState;
using kravel_test::PadInput;
using kravel_test::SoundRequest;
using Words = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

constexpr PadInput up{0, 0, 80}, down{0, 0, -80}, right{0, 80, 0}, left{0, -80, 0}, centre{};
constexpr std::uint32_t head_word = 0x80200000, list = 0x80300000;
constexpr std::uint32_t intensity_opa = 0x800557F4, intensity_xlu = 0x800558FC, image_xlu = 0x80055674,
                        fill_rect = 0x80055A04, print_string = 0x8001F790, icon_drawer = 0x8004A584;

std::int16_t s16(std::uint32_t v) { return std::int16_t(std::uint16_t(v)); }

// A text printed: its characters, the printer cursor, colour and font.
struct Printed {
    std::string text;
    std::int32_t x, y;
    std::uint32_t colour, font;
    bool operator==(const Printed&) const = default;
};

std::string host_format(const char* format, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    char out[64];
    std::snprintf(out, sizeof out, format, a, b, c);
    return out;
}

class RecordsView : public game_test::Game {
protected:
    void place(const std::vector<kravel_test::RomDatum>& values) const {
        for (const kravel_test::RomDatum& d : values) {
            if (d.width == 1) rdram.b(d.address) = std::uint8_t(d.value);
            if (d.width == 2) rdram.h(d.address) = std::uint16_t(d.value);
            if (d.width == 4) rdram.w(d.address) = d.value;
        }
    }
    std::vector<gbi::Command> draw(kravel_func f) {
        rdram.w(head_word) = list;
        caller.call(f, Args().w(head_word));
        return gbi::read_commands(rdram, list, (rdram.w(head_word) - list) / 8);
    }
    Words words(kravel_func f) {
        Words w;
        for (const gbi::Command& c : draw(f)) w.emplace_back(c.w0, c.w1);
        return w;
    }
    // The texts printed from now on.
    void record_prints() {
        table.fake(print_string, [this](std::uint8_t* ram, kravel_context* ctx) {
            std::string s;
            for (std::uint32_t at = std::uint32_t(ctx->r5); kravel::mem_b(ram, at) != 0 && s.size() < 40; at++) {
                s += char(kravel::mem_b(ram, at));
            }
            std::uint32_t colour = 0;
            for (std::uint32_t k = 0; k < 4; k++) colour = colour << 8 | kravel::mem_b(ram, 0x8008C8E4 + 4 * k);
            printed.push_back({s, std::int32_t(kravel::mem_w(ram, 0x8008C8DC)), std::int32_t(kravel::mem_w(ram, 0x8008C8E0)),
                               colour, std::uint32_t(ctx->r6)});
            text_at.push_back(std::uint32_t(ctx->r5));
        });
    }
    void slide(std::int8_t dir, std::uint8_t timer) const {
        rdram.b(rv::slide_dir) = std::uint8_t(dir);
        rdram.b(rv::slide_timer) = timer;
    }
    static FrameScript::Options options(std::uint32_t unlock_bits = 0) {
        FrameScript::Options o;
        o.take_sound_requests = true;
        o.data = data::values(unlock_bits);
        return o;
    }
    // The first frame of the screen in game mode 4, from the data image's flags.
    FrameState enter(FrameScript& script) {
        script.boot();
        sdk_test::place_print_tables(rdram);
        rdram.w(0x8008F290) = 5;
        rdram.w(0x8013FF84) = 4;
        return script.frame();
    }
    std::vector<Printed> printed;
    std::vector<std::uint32_t> text_at;
};

std::size_t count(const std::vector<gbi::Command>& c, std::uint8_t opcode) {
    std::size_t n = 0;
    for (const gbi::Command& k : c) n += k.opcode == opcode;
    return n;
}
// The palettes loaded (one per 4-bit image), in order.
std::vector<std::uint32_t> palettes(const std::vector<gbi::Command>& c) {
    std::vector<std::uint32_t> out;
    for (const gbi::Command& k : c) {
        if (k.w0 == 0xFD100000) out.push_back(k.w1);
    }
    return out;
}
// Texture rectangles as (x0, x1) in pixels, with their texture start s.
struct Span {
    std::uint32_t x0, x1, s;
    bool operator==(const Span&) const = default;
};
std::vector<Span> spans(const std::vector<gbi::Command>& c) {
    std::vector<Span> out;
    for (std::size_t i = 0; i + 1 < c.size(); i++) {
        if (c[i].opcode == gbi::G_TEXRECT) out.push_back({(c[i].w1 >> 12 & 0xFFF) / 4, (c[i].w0 >> 12 & 0xFFF) / 4, c[i + 1].w1 >> 16});
    }
    return out;
}

// ---- The screen in the booted game ---------------------------------------------------------

// The first frame initialises; right slides row 0 in from 304 and left from -176, 12 px a frame,
// resting at 64 when the timer reaches 20 (the direction cleared on that frame, the timer kept);
// a held stick acts once, horizontal input during a slide is ignored while vertical input moves
// the cursor, and a diagonal acts horizontally.
TEST_F(RecordsView, FirstFrameAndSlides) {
    FrameScript script(rdram, table, options());
    const FrameState first = enter(script);
    EXPECT_EQ(rdram.w(rv::cursor), 0u);
    EXPECT_EQ(rdram.b(rv::init_request), 0u);
    EXPECT_EQ(rdram.h(rv::banner + 0), 144u);
    EXPECT_EQ(rdram.h(rv::banner + 2), 18u);
    EXPECT_EQ(rdram.h(rv::banner + 8), 92u);
    EXPECT_EQ(rdram.h(rv::banner + 10), 37u);
    EXPECT_EQ(rdram.w(rv::banner + 12), 0x80355BD8u);
    EXPECT_EQ(rdram.h(rv::exit_label + 8), 120u);
    EXPECT_EQ(rdram.h(0x80109BDC), 28180u);
    EXPECT_EQ(first.sounds, (std::vector<SoundRequest>{{-1, 17, 2}}));
    for (int f = 2; f <= 6; f++) script.frame();
    EXPECT_EQ(rdram.b(rv::fade_in_done), 0u);
    script.frame();
    EXPECT_EQ(rdram.b(rv::fade_in_done), 1u) << "a 0.2 s fade-in: the first frame and 6 more";

    struct Move {
        PadInput pad;
        std::uint8_t value;
        std::int8_t dir;
        std::int16_t start;
    };
    for (const Move& m : {Move{right, 1, -1, 304}, Move{left, 0, 1, -176}}) {
        SCOPED_TRACE(m.start);
        EXPECT_EQ(script.frame(m.pad).sounds, (std::vector<SoundRequest>{{4, 40, 2}}));
        EXPECT_EQ(rdram.b(rv::row0), m.value);
        for (int k = 1; k <= 20; k++) {
            if (k > 1) script.frame(k == 5 ? centre : k == 6 ? (m.dir < 0 ? left : right) : m.pad);
            EXPECT_EQ(s16(rdram.h(rv::row0_in_x)), m.start + m.dir * 12 * k) << k;
            EXPECT_EQ(std::int8_t(rdram.b(rv::slide_dir)), k < 20 ? m.dir : 0) << k;
            EXPECT_EQ(rdram.b(rv::row0), m.value) << "held or during the slide: no change";
        }
        EXPECT_EQ(s16(rdram.h(rv::row0_in_x)), 64);
        EXPECT_EQ(rdram.b(rv::slide_timer), 20u);
        script.frame(m.pad);
        EXPECT_EQ(rdram.b(rv::row0), m.value) << "still held";
        EXPECT_EQ(rdram.b(rv::slide_timer), 20u);
        script.frame();
    }
    // Down during a slide moves the cursor and the slide goes on.
    script.frame(right);
    script.frame(down);
    EXPECT_EQ(rdram.w(rv::cursor), 1u);
    EXPECT_EQ(std::int8_t(rdram.b(rv::slide_dir)), -1);
    EXPECT_EQ(rdram.b(rv::slide_timer), 2u);
    script.frames(20);
    // A diagonal toggles row 1 and leaves the cursor.
    EXPECT_EQ(script.frame({0, 80, 80}).sounds, (std::vector<SoundRequest>{{4, 40, 2}}));
    EXPECT_EQ(rdram.w(rv::cursor), 1u);
    EXPECT_EQ(rdram.b(rv::row1), 1u);
    EXPECT_EQ(std::int8_t(rdram.b(rv::slide_dir)), -2);
    EXPECT_EQ(s16(rdram.h(rv::row1_in_x)), 247 - 6);
}

// B leaves with effect 38 in slot 4: the fade and the music ramp on its frame and 6 more, then
// game mode 3;
// B with A on the exit label leaves once; a second visit initialises again and shows no fade-in;
// the pulse colour goes R + 45, G - 165 over 15 frames and back over the next 15.
TEST_F(RecordsView, ExitFadeSecondVisitAndPulse) {
    FrameScript script(rdram, table, options());
    const FrameState first = enter(script);
    script.frames(6);
    rdram.b(rv::blink) = 0;
    rdram.b(rv::pulse + 0) = 40;
    rdram.b(rv::pulse + 1) = 200;
    script.frames(15);
    EXPECT_EQ(rdram.b(rv::pulse + 0), 40u + 45u);
    EXPECT_EQ(rdram.b(rv::pulse + 1), std::uint8_t(200 - 165));
    EXPECT_EQ(rdram.b(rv::pulse + 2), 60u) << "B stays";
    script.frames(15);
    EXPECT_EQ(rdram.b(rv::pulse + 0), 40u);
    EXPECT_EQ(rdram.b(rv::pulse + 1), 200u);
    EXPECT_EQ(rdram.b(rv::blink), 0u);

    const std::size_t ramps_before = script.ramp_calls().size();

    EXPECT_EQ(script.frame({0x4000}).sounds, (std::vector<SoundRequest>{{4, 38, 2}}));
    for (int f = 1; f <= 6; f++) {
        const FrameState s = script.frame(f == 3 ? PadInput{0x4000} : PadInput{});
        EXPECT_TRUE(s.sounds.empty()) << "no input while leaving";
        EXPECT_EQ(s.requested_mode == 3, f == 6) << f;
    }
    ASSERT_EQ(script.ramp_calls().size(), ramps_before + 7);
    for (std::size_t n = ramps_before; n < ramps_before + 7; n++) {
        const kravel_test::RampCall& r = script.ramp_calls()[n];
        EXPECT_EQ(r.seconds, data::leave_seconds);
        EXPECT_EQ(r.direction, 0u);
        EXPECT_EQ(r.channel, 0u);
        EXPECT_EQ(r.level, 28180u);
    }
    EXPECT_EQ(script.frame().mode, 3);
    EXPECT_EQ(rdram.b(rv::input_active), 1u);
    EXPECT_EQ(rdram.b(rv::init_request), 1u);

    // Second visit (the title menu's fade state left idle): cursor on the exit label, then A with B.
    rdram.w(0x8008F274) = 0;
    rdram.w(0x8008F290) = 5;
    rdram.w(0x8013FF84) = 4;
    rdram.w(rv::cursor) = 1;
    const FrameState again = script.frame();
    EXPECT_EQ(again.mode, 4);
    EXPECT_EQ(rdram.w(rv::cursor), 0u) << "initialised again";
    EXPECT_EQ(count(again.list, gbi::G_FILLRECT) + 1, count(first.list, gbi::G_FILLRECT)) << "no fade-in rectangle";
    script.frame(up);
    EXPECT_EQ(rdram.w(rv::cursor), 2u);
    script.frame();
    EXPECT_EQ(script.frame({0xC000}).sounds, (std::vector<SoundRequest>{{4, 38, 2}}));
    int requests = 0;
    for (const FrameState& s : script.frames(8)) requests += s.requested_mode == 3 && s.mode == 4;
    EXPECT_EQ(requests, 1) << "left once";
    EXPECT_EQ(script.ramp_calls().size(), ramps_before + 14);
}

// Row-0 values 4 and 5 by the unlock byte and bits 30 and 31: the stick's next and previous
// values, and the outgoing image of row 0 (its palette) for the same moves.
TEST_F(RecordsView, RowZeroAvailability) {
    struct Case {
        std::uint32_t bits;
        std::uint8_t all, from;
        std::int32_t axis;
        std::uint8_t to;
    };
    const Case cases[] = {{0, 0, 3, 80, 0},         {0, 0, 0, -80, 3},        {1u << 31, 0, 3, 80, 5},
                          {1u << 31, 0, 5, -80, 3}, {1u << 30, 0, 3, 80, 4},  {1u << 30, 0, 4, 80, 0},
                          {0, 1, 0, -80, 5},        {0, 1, 5, 80, 0},         {0, 0, 1, 80, 2}};
    constexpr std::uint32_t palette[6] = {0x010051D0, 0x010058F0, 0x01005C80, 0x01005560, 0x01006010, 0x010063A0};
    table.record(image_xlu);
    rdram.w(0x80109C20) = FrameScript::effect_bank_record;   // the effect bank's record: 48 effects
    rdram.h(FrameScript::effect_bank_record + 14) = 48;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.from) << " -> " << int(k.to));
        rdram.b(0x80109C28 + 24 * 4 + 4) = 0;
        rdram.w(rv::unlock_bits) = k.bits;
        rdram.b(0x8008F29C) = k.all;
        rdram.w(rv::cursor) = 0;
        rdram.b(rv::row0) = k.from;
        slide(0, 20);
        rdram.b(rv::prev_x_code) = 0;
        rdram.w(0x8019EE08) = std::uint32_t(k.axis);
        rdram.w(0x8019EE10) = 0;
        caller.call(func_8004E7C4);
        EXPECT_EQ(rdram.b(rv::row0), k.to);
        EXPECT_EQ(std::int8_t(rdram.b(rv::slide_dir)), k.axis > 0 ? -1 : 1);
        EXPECT_EQ(rdram.b(rv::slide_timer), 0u);
        EXPECT_EQ(rdram.b(0x80109C28 + 24 * 4 + 4), 40u) << "effect 40 in slot 4";
        EXPECT_EQ(palettes(draw(func_8004C20C)), (std::vector<std::uint32_t>{palette[k.to], palette[k.from]}))
            << "incoming first, then the value it came from";
    }
}

// ---- Drawers -------------------------------------------------------------------------------

// The tall and short panels exactly; the picture's two strips meeting at x 96.
TEST_F(RecordsView, FixedPanels) {
    table.record(intensity_opa);
    table.record(intensity_xlu);
    const Words tall = {{0xFD88004F, 0x80352FC0}, {0xF5881400, 0x07080200}, {0xE6000000, 0},
                        {0xF4000000, 0x0713C03C}, {0xE7000000, 0},          {0xF5881400, 0x00080200},
                        {0xF2000000, 0x0013C03C}, {0xE41A836C, 0x000A01C8}, {0xB4000000, 0},
                        {0xB3000000, 0x04000400}, {0xE7000000, 0}};
    EXPECT_EQ(words(func_8004AB6C), tall);
    EXPECT_EQ(table.calls(intensity_opa).back().a[1], 0x8008F164u);
    Words short_panel = tall;
    short_panel[7] = {0xE41A81C8, 0x000A0188};
    EXPECT_EQ(words(func_8004ACF0), short_panel);
    EXPECT_EQ(table.calls(intensity_opa).back().a[1], 0x8008F168u);

    const std::vector<gbi::Command> picture = draw(func_8004AE74);
    EXPECT_EQ(table.calls(intensity_xlu).back().a[1], 0x8008F16Cu);
    EXPECT_EQ(spans(picture), (std::vector<Span>{{64, 96, 0}, {96, 128, 32 * 32}}));
    const Words w = words(func_8004AE74);
    ASSERT_EQ(w.size(), 21u);
    EXPECT_EQ(w[3], std::make_pair(0xF4000000u, 0x0703E190u));
    EXPECT_EQ(w[13], std::make_pair(0xF4040000u, 0x0707E190u));
    EXPECT_EQ(w[5], std::make_pair(0xF5600400u, 0x00080200u));
    EXPECT_EQ(w[20], std::make_pair(0xE7000000u, 0u));
}

// The markers: the pulse colour on the cursor row only, both white on the exit row; the two
// groups' rectangles and mirrored ends.
TEST_F(RecordsView, RowMarkers) {
    place(data::values());
    const std::uint32_t pulse = 40u << 24 | 200u << 16 | 60u << 8 | 255u;
    for (std::uint32_t c : {0u, 1u, 2u}) {
        SCOPED_TRACE(c);
        rdram.w(rv::cursor) = c;
        const Words w = words(func_8004B0D4);
        ASSERT_EQ(w.size(), 47u);
        EXPECT_EQ(w[0], std::make_pair(0xE7000000u, 0u));
        EXPECT_EQ(w[2], std::make_pair(0xB900031Du, 0x0F0A4000u));
        EXPECT_EQ(w[4], std::make_pair(0xFA000000u, c == 0 ? pulse : 0xFFFFFFFFu));
        EXPECT_EQ(w[10], std::make_pair(0xFD880007u, 0x803526F8u));
        EXPECT_EQ(w[15], std::make_pair(0xF5800200u, 0x00080200u));
        EXPECT_EQ(w[17], std::make_pair(0xE4458140u, 0x000680F4u));
        EXPECT_EQ(w[20], std::make_pair(0xE4498140u, 0x004580F4u));
        EXPECT_EQ(w[21], std::make_pair(0xB4000000u, 0x01E00000u));
        EXPECT_EQ(w[22], std::make_pair(0xB3000000u, 0xFC000400u));
        EXPECT_EQ(w[24], std::make_pair(0xBA001402u, 0u)) << "row 1 starts without a sync";
        EXPECT_EQ(w[25], std::make_pair(0xB900031Du, 0x00504240u));
        EXPECT_EQ(w[27], std::make_pair(0xFA000000u, c == 1 ? pulse : 0xFFFFFFFFu));
        EXPECT_EQ(w[33], std::make_pair(0xFD68000Fu, 0x803555B8u));
        EXPECT_EQ(w[36], std::make_pair(0xF4000000u, 0x0703C088u));
        EXPECT_EQ(w[40], std::make_pair(0xE44581D8u, 0x0006814Cu));
        EXPECT_EQ(w[43], std::make_pair(0xE44981D8u, 0x0045814Cu));
        EXPECT_EQ(w.back(), std::make_pair(0xE7000000u, 0u));
    }
}

// The dimming box for cursors 0, 1, 2; the exit shade on blink 15..29 only with cursor 2; none
// and the box kept for cursor 3.
TEST_F(RecordsView, Dimming) {
    table.record(fill_rect);
    struct Case {
        std::uint32_t cursor;
        std::uint8_t blink;
        bool shade;
        std::int16_t rect[4];
    };
    const Case cases[] = {{0, 20, true, {25, 82, 295, 119}}, {1, 3, true, {25, 60, 295, 81}},
                          {2, 14, false, {25, 60, 295, 119}}, {2, 15, true, {25, 60, 295, 119}},
                          {2, 29, true, {25, 60, 295, 119}}, {3, 20, false, {25, 60, 295, 119}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.cursor << " at " << int(k.blink));
        rdram.w(rv::cursor) = k.cursor;
        rdram.b(rv::blink) = k.blink;
        table.forget_calls();
        EXPECT_EQ(words(func_8004B5E8), (Words{{0xE7000000, 0}}));
        const std::vector<kravel_test::RecordedCall> calls = table.calls(fill_rect);
        ASSERT_EQ(calls.size(), k.shade ? 2u : 1u);
        if (k.shade) {
            EXPECT_EQ(calls[0].a[1], rv::shade_colour);
            EXPECT_EQ(calls[0].a[2], rv::shade_rect);
        }
        EXPECT_EQ(calls.back().a[1], 0x8008F170u);
        EXPECT_EQ(calls.back().a[2], rv::dim_rect);
        for (std::uint32_t i = 0; i < 4; i++) EXPECT_EQ(s16(rdram.h(rv::dim_rect + 2 * i)), k.rect[i]) << i;
    }
}

// Row 1: the scissor and its restore, the plate and word at rest, drawn at rest while row 0
// slides; sliding, corners 63 apart moving 6 px a frame, 120 px over the slide.
TEST_F(RecordsView, RowOne) {
    table.record(intensity_xlu);
    for (std::uint8_t value : {0, 1}) {
        rdram.b(rv::row1) = value;
        for (std::int8_t dir : {0, 1, -1}) {
            slide(dir, 4);
            const Words w = words(func_8004B744);
            ASSERT_EQ(w.size(), 24u);
            EXPECT_EQ(w[0], std::make_pair(0xED1F4158u, 0x003D41BCu));
            EXPECT_EQ(w[8], std::make_pair(0xE42FC1BCu, 0x001FC158u));
            EXPECT_EQ(w[19], value == 0 ? std::make_pair(0xE43A81BCu, 0x002E8158u) : std::make_pair(0xE43C81BCu, 0x002E8158u));
            EXPECT_EQ(w[12], value == 0 ? std::make_pair(0xFD68002Fu, 0x803547B8u) : std::make_pair(0xFD680037u, 0x80354C70u));
            EXPECT_EQ(w[23], std::make_pair(0xED000020u, 0x004FC39Cu));
        }
    }
    EXPECT_EQ(table.calls(intensity_xlu).back().a[1], 0x8008F174u);
    // A right move on value 1 (now 0): the display enters from 247 while the old one leaves 127.
    rdram.b(rv::row1) = 0;
    rdram.h(rv::row1_in_x) = 247;
    rdram.h(rv::row1_out_x) = 127;
    for (std::uint8_t t = 0; t < 20; t++) {
        slide(-2, t);
        const std::vector<gbi::Command> c = draw(func_8004B744);
        const std::uint32_t in = 247 - 6 * (t + 1u), out = 127 - 6 * (t + 1u);
        EXPECT_EQ(spans(c), (std::vector<Span>{{in, in + 63, 0}, {out, out + 63, 0}, {in + 59, in + 107, 0},
                                               {out + 59, out + 115, 0}}))
            << int(t);
    }
    EXPECT_EQ(s16(rdram.h(rv::row1_in_x)), 127);
    EXPECT_EQ(s16(rdram.h(rv::row1_out_x)), 7);
    slide(-2, 20);
    draw(func_8004B744);
    EXPECT_EQ(s16(rdram.h(rv::row1_in_x)), 127) << "no step once the timer is 20";
}

// The edge-clipped drawer: plain, left-clipped (x -176 covers 0..16 from texel 176), wholly off
// screen, clipped at the top; its palette and 4-bit loads.
TEST_F(RecordsView, EdgeClippedImage) {
    table.record(image_xlu);
    constexpr std::uint32_t desc = 0x80210000;
    struct Case {
        std::int16_t x, y;
        std::uint32_t lrx, lry, ulx, uly, start;   // the corners in 10.2, s << 16 | t in 10.5
    };
    const Case cases[] = {{64, 66, 1024, 300, 256, 264, 0},
                          {-176, 66, 64, 300, 0, 264, 5632u << 16},
                          {-200, 66, 0, 300, 0, 264, 6400u << 16},
                          {10, -4, 808, 20, 40, 0, 128}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        kravel::mode4::put_descriptor(rdram.base(), desc, 192, 9, 192, 9, k.x, k.y, 0x01004E68, 0x010051D0);
        rdram.w(head_word) = list;
        caller.call(func_8004CE98, Args().w(head_word).w(desc));
        const Words w = [&] {
            Words out;
            for (const gbi::Command& c : gbi::read_commands(rdram, list, (rdram.w(head_word) - list) / 8)) out.emplace_back(c.w0, c.w1);
            return out;
        }();
        const Words expected = {{0xFD100000, 0x010051D0}, {0xE8000000, 0}, {0xF5000100, 0x07000000}, {0xE6000000, 0},
                                {0xF0000000, 0x0703C000}, {0xE7000000, 0}, {0xBA000E02, 0x8000},
                                {0xFD48005F, 0x01004E68}, {0xF5481800, 0x07080200}, {0xE6000000, 0},
                                {0xF4000000, 0x0717E020}, {0xE7000000, 0}, {0xF5401800, 0x00080200},
                                {0xF2000000, 0x002FC020}, {0xE4000000 | k.lrx << 12 | k.lry, k.ulx << 12 | k.uly},
                                {0xB4000000, k.start}, {0xB3000000, 0x04000400}, {0xE7000000, 0}};
        EXPECT_EQ(w, expected);
    }
}

// Row 0: its scissor and restore; at rest value v at 64; while row 1 slides only value 2 moves
// with the incoming x; a value above 5 draws no image.
TEST_F(RecordsView, RowZero) {
    table.record(image_xlu);
    rdram.h(rv::row0_in_x) = 100;
    struct Case {
        std::uint8_t value;
        std::int8_t dir;
        std::vector<Span> spans;
    };
    const Case cases[] = {{1, 0, {{64, 256, 0}}}, {1, 2, {{64, 256, 0}}}, {2, 2, {{100, 292, 0}}}, {2, -2, {{100, 292, 0}}},
                          {6, 0, {}},             {6, 1, {}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.value) << " dir " << int(k.dir));
        rdram.b(rv::row0) = k.value;
        slide(k.dir, 20);
        const std::vector<gbi::Command> c = draw(func_8004C20C);
        EXPECT_EQ(spans(c), k.spans);
        EXPECT_EQ(c.front().w0, 0xED09C108u);
        EXPECT_EQ(c.front().w1, 0x0045C12Cu);
        EXPECT_EQ(c[c.size() - 2].w0, 0xED000020u);
        EXPECT_EQ(c.back().w0, 0xE7000000u);
    }
}

// The strip's halves meet at x 201; the emblem holds 21 commands, 20 without the colour on the
// exit row, contiguous; the five plates at the entry positions.
TEST_F(RecordsView, Emblems) {
    place(data::values());
    table.record(intensity_opa);
    table.record(intensity_xlu);
    EXPECT_EQ(spans(draw(func_8004D284)), (std::vector<Span>{{121, 201, 0}, {201, 281, 80 * 32}}));
    for (std::uint32_t c : {0u, 1u, 2u}) {
        rdram.w(rv::cursor) = c;
        const Words w = words(func_8004D4B4);
        ASSERT_EQ(w.size(), c == 2 ? 20u : 21u);
        EXPECT_EQ(w[4].first == 0xFA000000u, c != 2);
        if (c != 2) {
            EXPECT_EQ(w[4].second, 40u << 24 | 200u << 16 | 60u << 8 | 255u);
        }
        EXPECT_EQ(w[w.size() - 4], std::make_pair(0xE41541E8u, 0x000D816Cu));
    }
    std::vector<Span> plates;
    for (std::uint32_t i = 0; i < 5; i++) plates.push_back({93, 132, 0});
    const std::vector<gbi::Command> p = draw(func_8004D6D4);
    EXPECT_EQ(spans(p), plates);
    EXPECT_EQ(p[7].w1 & 0xFFF, std::uint32_t(4 * (data::icon_y(0) + 4)));
    EXPECT_EQ(p[7 + 3 * 4].w1 & 0xFFF, std::uint32_t(4 * (data::icon_y(4) + 4)));
}

// ---- The entry list ------------------------------------------------------------------------

// At rest: numbers, times at x 133 and names at x 236 as host printf prints them; number 1 in
// the pulse colour except on the exit row; icons of every entry; 3 723 456 789 us as 62, 3, 456;
// a name with a zero first byte empty.
TEST_F(RecordsView, ListAtRest) {
    place(data::values());
    sdk_test::place_print_tables(rdram);
    record_prints();
    struct Icon {
        std::uint16_t w, h, tw, th;
        std::int16_t x, y;
        std::uint32_t pixels, palette;
        bool operator==(const Icon&) const = default;
    };
    std::vector<Icon> icons;
    table.fake(icon_drawer, [&](std::uint8_t* ram, kravel_context* ctx) {
        const std::uint32_t d = std::uint32_t(ctx->r5);
        icons.push_back({kravel::mem_h(ram, d), kravel::mem_h(ram, d + 2), kravel::mem_h(ram, d + 4), kravel::mem_h(ram, d + 6),
                         std::int16_t(kravel::mem_h(ram, d + 8)), std::int16_t(kravel::mem_h(ram, d + 10)),
                         kravel::mem_w(ram, d + 12), kravel::mem_w(ram, d + 16)});
    });
    rdram.b(rv::row0) = 2;
    rdram.b(rv::row1) = 1;
    const std::uint32_t half = data::half_at(2, 1);
    rdram.w(half + 4 * 3) = 3723456789u;
    rdram.b(half + 0x19 + 4 * 4) = 0;
    slide(0, 20);
    const std::uint32_t pulse = 40u << 24 | 200u << 16 | 60u << 8 | 255u, white = 0xFFFFFFFF;
    for (std::uint32_t c : {0u, 2u}) {
        SCOPED_TRACE(c);
        rdram.w(rv::cursor) = c;
        printed.clear();
        table.forget_calls();
        const Words numbers = words(func_8004D8C8);
        EXPECT_EQ(numbers, (Words{{0xE7000000, 0}}));
        const Words texts = words(func_8004DC3C);
        EXPECT_EQ(texts, (Words{{0xED1F01E4, 0x004702C0}, {0xED000020, 0x004FC39C}}));
        std::vector<Printed> expected;
        for (std::uint32_t i = 0; i < 5; i++) {
            expected.push_back({std::to_string(i + 1), 84, std::int32_t(122 + 12 * i), i == 0 && c != 2 ? pulse : white,
                                data::number_font});
        }
        for (std::uint32_t i = 0; i < 5; i++) {
            const std::uint32_t t = i == 3 ? 3723456789u : data::entry_time(2, 1, i);
            const std::string time = host_format(data::rest_text, t / 60000000u, t % 60000000u / 1000000u, t % 1000000u / 1000u);
            expected.push_back({time, 133, std::int32_t(122 + 12 * i), white, data::text_font});
            expected.push_back({i == 4 ? "" : data::entry_name(2, 1, i), 236, std::int32_t(122 + 12 * i), white, data::text_font});
        }
        EXPECT_EQ(printed, expected);
        EXPECT_EQ(printed[5 + 6].text, "J62'03\"456");
        ASSERT_EQ(icons.size(), 5u);
        for (std::uint32_t i = 0; i < 5; i++) {
            const std::uint8_t code = data::entry_icon(2, 1, i);
            EXPECT_EQ(icons[i], (Icon{40, 25, 38, 25, data::icon_x(i), data::icon_y(i), data::icon_pixels(code),
                                      data::icon_palette(code)}));
        }
        icons.clear();
    }
}

// Sliding: icons of the new list at timer 9, 12, 15, 18 and after the slide; a left move's
// incoming column from -4.875 (x -27) to 15.125 (x 133), the outgoing one from 15.125 out, in
// their formats; the outgoing record from the direction's sign; the faults: a four-byte name
// stays in its field, the exit row takes the sliding row from the direction's size, and a row-0
// value of 6 prints no entry for that list.
TEST_F(RecordsView, ListSliding) {
    place(data::values());
    sdk_test::place_print_tables(rdram);
    record_prints();
    table.record(icon_drawer);
    struct Icons {
        std::int8_t dir;
        std::uint8_t timer;
        std::size_t shown;
    };
    for (const Icons& k : {Icons{1, 8, 0}, Icons{1, 9, 1}, Icons{-1, 11, 1}, Icons{2, 12, 2}, Icons{1, 15, 3},
                           Icons{1, 18, 4}, Icons{1, 20, 4}, Icons{1, 21, 5}, Icons{0, 3, 5}}) {
        slide(k.dir, k.timer);
        table.forget_calls();
        draw(func_8004D8C8);
        EXPECT_EQ(table.count(icon_drawer), k.shown) << int(k.timer);
    }

    // A left move on row 0 from 1 to 0 (the old list is record 1's), cursor 0.
    rdram.w(rv::cursor) = 0;
    rdram.b(rv::row0) = 0;
    rdram.b(rv::row1) = 0;
    rdram.w(rv::col_in) = 0xC09C0000u;
    rdram.w(rv::col_out) = 0x41720000u;
    for (std::uint8_t t = 0; t < 20; t++) {
        slide(1, t);
        printed.clear();
        draw(func_8004DC3C);
        ASSERT_EQ(printed.size(), 20u);
        const float cin = -4.875f + float(t + 1), cout = 15.125f + float(t + 1);
        const std::int32_t in_x = std::int32_t(std::trunc(cin * 8 + 12)), out_x = std::int32_t(std::trunc(cout * 8 + 12));
        EXPECT_EQ(printed[0].x, in_x);
        EXPECT_EQ(printed[1].x, std::int32_t(std::trunc(12 + 8 * (data::name_distance + double(cin)))));
        EXPECT_EQ(printed[2].x, out_x);
        const std::uint32_t t0 = data::entry_time(0, 0, 0), t1 = data::entry_time(1, 0, 0);
        EXPECT_EQ(printed[0].text, host_format(data::in_text, t0 / 60000000u, t0 % 60000000u / 1000000u, t0 % 1000000u / 1000u));
        EXPECT_EQ(printed[1].text, data::entry_name(0, 0, 0));
        EXPECT_EQ(printed[2].text, host_format(data::out_text, t1 / 60000000u, t1 % 60000000u / 1000000u, t1 % 1000000u / 1000u));
        EXPECT_EQ(printed[3].text, data::entry_name(1, 0, 0));
        if (t == 19) {
            EXPECT_EQ(printed[0].x, 133);
        }
    }
    EXPECT_EQ(rdram.w(rv::col_in), 0x41720000u) << "15.125";
    slide(1, 20);
    draw(func_8004DC3C);
    EXPECT_EQ(rdram.w(rv::col_in), 0x41720000u) << "no move at timer 20";

    // The old list by the sliding row: right on row 0 from 0 (old record 5 with everything
    // unlocked, else 3), row 1 (the other half), and on the exit row by the direction's size.
    struct Old {
        std::uint32_t cursor;
        std::int8_t dir;
        std::uint8_t all;
        std::string name;
    };
    rdram.b(rv::row0) = 0;
    rdram.b(rv::row1) = 1;
    for (const Old& k : {Old{0, 1, 0, data::entry_name(1, 1, 0)}, Old{0, -1, 0, data::entry_name(3, 1, 0)},
                         Old{0, -1, 1, data::entry_name(5, 1, 0)}, Old{1, 2, 0, data::entry_name(0, 0, 0)},
                         Old{2, -2, 0, data::entry_name(0, 0, 0)}, Old{2, 1, 0, data::entry_name(1, 1, 0)}}) {
        SCOPED_TRACE(testing::Message() << k.cursor << " dir " << int(k.dir));
        rdram.w(rv::cursor) = k.cursor;
        rdram.b(0x8008F29C) = k.all;
        slide(k.dir, 5);
        printed.clear();
        draw(func_8004DC3C);
        ASSERT_EQ(printed.size(), 20u);
        EXPECT_EQ(printed[1].text, data::entry_name(0, 1, 0));
        EXPECT_EQ(printed[3].text, k.name);
    }
    rdram.b(0x8008F29C) = 0;

    // A name of four non-zero bytes: those four, and the bytes after the buffer untouched.
    rdram.w(rv::cursor) = 0;
    slide(0, 20);
    rdram.b(rv::row0) = 0;
    rdram.b(rv::row1) = 0;
    rdram.put_string(data::half_at(0, 0) + 0x19, "WXYZ");   // its zero lands in entry 1's name
    rdram.put_string(data::half_at(0, 0) + 0x19 + 4, "Q");
    rdram.fill(caller.sp() - 0x100, 0x100, 0xA5);
    printed.clear();
    text_at.clear();
    draw(func_8004DC3C);
    ASSERT_EQ(printed.size(), 10u);
    EXPECT_EQ(printed[1].text, "WXYZ");
    EXPECT_EQ(printed[3].text, "Q");
    for (std::uint32_t k = 5; k < 8; k++) EXPECT_EQ(rdram.b(text_at[1] + k), 0xA5u) << k;

    // Row-0 value 6: no entry for either list, at rest or sliding.
    rdram.b(rv::row0) = 6;
    for (std::int8_t dir : {0, 1, 2}) {
        slide(dir, 5);
        printed.clear();
        draw(func_8004DC3C);
        EXPECT_TRUE(printed.empty()) << int(dir);
    }
}

} // namespace records_view_test
