// The results pages and their panels: the standings table's slide, arrows, rows, tints and bar,
// the row strips with the qualifying line, the finishing times, the time panel, the emblem, the
// race time with its car view, and the three pages' calls in order with the grid's places and
// the car reveal. Drawers, the text printer and the model drawer are recording fakes at their
// addresses (what each was handed, as it was when called); the commands the routines append
// themselves go through the display-list decoder.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "front_end/front_end.h"
#include "front_end_reference_program.h"
#include "kravel_test/gbi.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/race_times_data.h"
#include "support/game_fixture.h"

namespace results_panels_test {

namespace fe = kravel::front_end;
namespace gbi = kravel_test::gbi;
using kravel_test::Args;
using Words = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

constexpr std::uint32_t head = 0x80300000, list = 0x80310000;
constexpr std::uint32_t options = 0x8013FF90, race = 0x8016C2B0, standings = 0x8019ED50, results = 0x8019EC20;
constexpr std::uint32_t ci8_image_opa = 0x80053394, ci8_sprite = 0x8004A584, ci4_image_opa = 0x80053E7C,
                        ci4_image_xlu = 0x80054290, ci4_sprite_opa = 0x80054AB8, ci4_sprite_xlu = 0x80054DC8,
                        print = 0x8001F790, fill_rect = 0x80055A04, fill_blink = 0x80053318, model = 0x80021B38,
                        strip_icon = 0x80037DA0, sprintf_at = 0x8006BA04;
constexpr std::uint32_t view = 0x8019E1F3, points_x = 0x8019E1F6, names_x = 0x8019E1F8, column = 0x8019E1FC,
                        slide = 0x8008EB90, effect_4 = 0x80109C28 + 24 * 4;

// One call of a drawer: its address and the descriptor it was handed.
struct Drawn {
    std::uint32_t vram;
    std::uint32_t w, h, tw, th;
    std::int32_t x, y;
    std::uint32_t pixels, palette;
    bool operator==(const Drawn&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Drawn& d) {
    return os << std::hex << d.vram << std::dec << " " << d.w << "x" << d.h << " tile " << d.tw << "x" << d.th << " at ("
              << d.x << ", " << d.y << ") " << std::hex << d.pixels << "/" << d.palette << std::dec;
}
// One text printed: the text, the pen and the colour word.
struct Printed {
    std::string text;
    std::int32_t x, y;
    std::uint32_t rgba;
    bool operator==(const Printed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Printed& p) {
    return os << "\"" << p.text << "\" at (" << p.x << ", " << p.y << ") " << std::hex << p.rgba << std::dec;
}

class Panels : public game_test::Game {
protected:
    Panels() {
        for (const kravel_test::RomDatum& d : kravel_test::race_times_data::values()) {
            if (d.width == 1) rdram.b(d.address) = std::uint8_t(d.value);
            if (d.width == 2) rdram.h(d.address) = std::uint16_t(d.value);
            if (d.width == 4) rdram.w(d.address) = d.value;
        }
        rdram.put_string(0x80097384, "%d");
        rdram.put_string(0x8009738C, "T%d");
        rdram.put_string(0x80097330, "NONE");
        rdram.put_string(0x8009733C, "%d:%02d.%03d");
        rdram.put_string(0x8009734C, "P%d:%02d.%03d");
        rdram.put_string(0x80097368, "R%d:%02d.%03d");
        rdram.put_string(0x8009735C, "R-");
        rdram.w(0x80109C20) = 0x80320040;   // the effect bank: 48 effects
        rdram.h(0x80320040 + 14) = 48;
        for (std::uint32_t vram : {ci8_image_opa, ci8_sprite, ci4_image_opa, ci4_image_xlu, ci4_sprite_opa, ci4_sprite_xlu}) {
            table.record(vram, [this, vram](std::uint8_t*, kravel_context* ctx) {
                const std::uint32_t d = std::uint32_t(ctx->r5);
                drawn.push_back({vram, rdram.h(d), rdram.h(d + 2), rdram.h(d + 4), rdram.h(d + 6), std::int16_t(rdram.h(d + 8)),
                                 std::int16_t(rdram.h(d + 10)), rdram.w(d + 12), rdram.w(d + 16)});
            });
        }
        table.record(print, [this](std::uint8_t*, kravel_context* ctx) {
            printed.push_back({rdram.string(std::uint32_t(ctx->r5)), std::int32_t(rdram.w(0x8008C8DC)),
                               std::int32_t(rdram.w(0x8008C8E0)),
                               std::uint32_t(rdram.b(0x8008C8E4)) << 24 | std::uint32_t(rdram.b(0x8008C8E8)) << 16 |
                                   std::uint32_t(rdram.b(0x8008C8EC)) << 8 | rdram.b(0x8008C8F0)});
        });
        reset();
    }
    void reset() {
        rdram.w(head) = list;
        drawn.clear();
        printed.clear();
        table.forget_calls();
    }
    Words words() const {
        Words out;
        for (std::uint32_t a = list; a < rdram.w(head); a += 8) out.emplace_back(rdram.w(a), rdram.w(a + 4));
        return out;
    }
    std::vector<Drawn> drawn_by(std::uint32_t vram) const {
        std::vector<Drawn> out;
        for (const Drawn& d : drawn) {
            if (d.vram == vram) out.push_back(d);
        }
        return out;
    }
    void standings_of(const std::vector<std::uint8_t>& cars, const std::vector<std::uint8_t>& totals) const {
        for (std::uint32_t k = 0; k < 8; k++) {
            rdram.b(standings + k) = cars[k];
            rdram.b(standings + 24 + k) = totals[k];
            rdram.b(standings + 32 + k) = std::uint8_t(totals[k] / 2);
        }
    }
    std::vector<Drawn> drawn;
    std::vector<Printed> printed;
};

// ---- The standings table ---------------------------------------------------------------------

class Standings : public Panels {
protected:
    Standings() {
        standings_of({3, 1, 2, 4, 5, 6, 7, 8}, {10, 8, 6, 5, 4, 3, 2, 1});
        rdram.b(options + 5) = 1;
        rdram.b(slide) = 10;
        rdram.b(view) = 0;
        rdram.b(0x8019EE00) = 0;   // the latched direction code
    }
    // One frame of the table with a stick code; the panels' x, the column and the slide step after it.
    void frame(std::int8_t code, bool input = true) {
        rdram.b(0x8008F640) = std::uint8_t(code);
        caller.call(func_8002AD2C, Args().w(head).w(1).w(input ? 1 : 0));
        rdram.b(0x8019EE00) = std::uint8_t(code);
    }
    std::vector<std::int32_t> state() const {
        return {std::int16_t(rdram.h(points_x)), std::int16_t(rdram.h(names_x)), std::int32_t(rdram.f(column) * 8),
                rdram.b(slide), rdram.b(view)};
    }
};

// A push left from the points panel starts the slide at 166, 34 and column 23.0 with effect 40;
// ten frames bring the panels to 296, 164 and 39.25, the headers at x - 1 and x + 1, both panels
// drawn while it runs; then the names panel alone at rest. The scissors frame every frame.
TEST_F(Standings, PushLeftSlidesTheNamesPanelIn) {
    rdram.w(effect_4 + 8) = 0;
    frame(1);
    EXPECT_EQ(rdram.b(effect_4 + 4), 40);
    EXPECT_EQ(rdram.w(effect_4 + 8), 2u);
    EXPECT_EQ(state(), (std::vector<std::int32_t>{166 + 13, 34 + 13, int((23.0 + 1.625) * 8), 1, 1}));
    const std::vector<Drawn> headers = drawn_by(ci4_sprite_opa);
    ASSERT_GE(headers.size(), 9u);   // eight arrows, then the points header
    EXPECT_EQ(headers[8], (Drawn{ci4_sprite_opa, 144, 10, 130, 10, 165, 22, 0x8035FF68, 0x80360240}));
    EXPECT_EQ(drawn_by(ci4_image_opa).at(0), (Drawn{ci4_image_opa, 128, 10, 128, 10, 35, 22, 0x8035FCB8, 0x8035FF40}));
    // The scissors around the panels (the player's tinted name between them).
    const Words w = words();
    ASSERT_EQ(w.size(), 2u + 27u);
    EXPECT_EQ(w.front(), std::make_pair(0xED290058u, 0x004982D8u));
    EXPECT_EQ(w.back(), std::make_pair(0xED000020u, 0x004FC39Cu));
    for (int i = 1; i < 10; i++) frame(1);
    EXPECT_EQ(state(), (std::vector<std::int32_t>{296, 164, int(39.25 * 8), 10, 1}));
    EXPECT_FLOAT_EQ(rdram.f(column), 39.25f);
    reset();
    frame(1);
    EXPECT_EQ(drawn_by(ci4_image_opa), (std::vector<Drawn>{{ci4_image_opa, 128, 10, 128, 10, 165, 22, 0x8035FCB8, 0x8035FF40}}));
    EXPECT_EQ(drawn_by(ci4_sprite_opa).size(), 8u) << "the arrows only";
    // The names rows at rest: x 164, y 38 + 19k, the player's car (standing 1) tinted.
    const std::vector<Drawn> names = drawn_by(ci4_sprite_xlu);
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[0].x, 164);
    EXPECT_EQ(names[0].y, 38);
    EXPECT_EQ(names[1].y, 38 + 19 * 2);
}

// Pushes that change nothing: right on the points panel, left on the names panel, a held push,
// a push without input; a push mid-slide restarts it from the new start.
TEST_F(Standings, PushesThatDoNothingAndAPushMidSlide) {
    const auto quiet = [&](auto act) {
        rdram.w(effect_4 + 8) = 0;
        const std::vector<std::int32_t> before = state();
        act();
        EXPECT_EQ(rdram.w(effect_4 + 8), 0u);
        EXPECT_EQ(state(), before);
    };
    rdram.h(points_x) = 166;
    rdram.h(names_x) = 34;
    rdram.set_f(column, 23.0f);
    quiet([&] { frame(-1); });            // right while the points panel shows
    quiet([&] { frame(1, false); });      // no input
    frame(0);
    frame(1);                             // the slide starts
    for (int i = 0; i < 10; i++) frame(1);   // held: it runs to its end once
    EXPECT_EQ(state(), (std::vector<std::int32_t>{296, 164, int(39.25 * 8), 10, 1}));
    rdram.b(0x8019EE00) = 0;
    quiet([&] { frame(1); });             // left while the names panel shows
    frame(0);
    frame(-1);                            // back: starts at 296, 164, 39.25 and moves once
    frame(0);
    EXPECT_EQ(state(), (std::vector<std::int32_t>{296 - 26, 164 - 26, int((39.25 - 2 * 1.625) * 8), 2, 0}));
    frame(1);                             // mid-slide, left again: restarts from 166, 34
    EXPECT_EQ(state(), (std::vector<std::int32_t>{166 + 13, 34 + 13, int((23.0 + 1.625) * 8), 1, 1}));
}

// Arrows by movement at (142, 37 + 19k); the points rows' colours (the player's pulsing +3/-11
// for 15 frames, then back; below the qualifying total grey), text columns and pens.
TEST_F(Standings, ArrowsAndPointsRows) {
    for (std::uint32_t k = 0; k < 8; k++) rdram.b(standings + 16 + k) = std::uint8_t(k % 3);
    rdram.b(0x80097988) = 5;    // race 0's qualifying total
    rdram.b(0x8008EB94) = 100;
    rdram.b(0x8008EB98) = 200;
    rdram.b(0x8008EB9C) = 0;
    rdram.set_d(0x800973B0, 1.1875);   // D1
    rdram.set_d(0x800973B8, 0.0625);   // D2
    caller.call(func_8002B128, Args().w(head));
    const std::uint32_t arrows[3] = {0x803619F8, 0x80361D40, 0x80361928};
    ASSERT_EQ(drawn.size(), 8u);
    for (std::uint32_t k = 0; k < 8; k++) {
        EXPECT_EQ(drawn[k], (Drawn{ci4_sprite_opa, 32, 10, 19, 10, 142, std::int32_t(37 + 19 * k), arrows[k % 3],
                                   arrows[k % 3] + 0xA8}))
            << k;
    }
    reset();
    caller.call(func_8002B2D8, Args().w(head).w(166).f(23.0f));
    ASSERT_EQ(printed.size(), 16u);
    // u: 1.25 + D2 on row 0, then + D1 each row, - D2 on rows 1, 4 and 6.
    float u = 1.25f;
    for (std::uint32_t k = 0; k < 8; k++) {
        if (k == 0) u = float(double(u) + 0.0625);
        if (k == 1 || k == 4 || k == 6) u = float(double(u) - 0.0625);
        const std::int32_t y = std::int32_t((u + 1.0f) * 16.0f);
        const std::uint32_t colour = k == 1 ? 0x67BD00FF : k >= 4 ? 0x969696FF : 0xFFFFFFFF;
        const std::uint32_t total = rdram.b(standings + 24 + k);
        EXPECT_EQ(printed[2 * k], (Printed{std::to_string(total / 2), 8 * 23 + 12, y, colour})) << k;
        EXPECT_EQ(printed[2 * k + 1], (Printed{"T" + std::to_string(total), 8 * 31 + 12, y, colour})) << k;
        u = float(double(u) + 1.1875);
    }
    EXPECT_EQ(drawn_by(ci4_image_xlu).at(3), (Drawn{ci4_image_xlu, 32, 5, 32, 5, 166 + 66, 37 + 19 * 3 + 5, 0x80364C28, 0x80364C80}));
    EXPECT_EQ(drawn_by(ci4_sprite_xlu).at(7), (Drawn{ci4_sprite_xlu, 32, 10, 25, 10, 166, 37 + 19 * 7, 0x80360D50, 0x80360DF8}));
    // The pulse over 30 frames: 15 up, 15 back, then again from the start.
    for (int i = 1; i < 15; i++) caller.call(func_8002B2D8, Args().w(head).w(166).f(23.0f));
    EXPECT_EQ(rdram.b(0x8008EB94), 100 + 45);
    EXPECT_EQ(rdram.b(0x8008EB98), std::uint8_t(200 - 165));
    for (int i = 0; i < 15; i++) caller.call(func_8002B2D8, Args().w(head).w(166).f(23.0f));
    EXPECT_EQ(rdram.b(0x8008EB94), 100);
    EXPECT_EQ(rdram.b(0x8008EB98), 200);
    EXPECT_EQ(rdram.b(0x8008EB9C), 0);
}

// The rows' pens of the times and of the points panel against the same steps compiled for MIPS
// under qemu-mips, with row steps whose sums round.
TEST_F(Standings, RowPensMatchTheConsole) {
    const double first = 0.3, step = 1.17;
    const std::vector<std::uint32_t> want = kravel_test::MipsReference(FRONT_END_REFERENCE_PROGRAM)
        .run_one({4, kravel_test::hi(kravel_test::bits(first)), kravel_test::lo(kravel_test::bits(first)),
                  kravel_test::hi(kravel_test::bits(step)), kravel_test::lo(kravel_test::bits(step))});
    ASSERT_EQ(want.size(), 8u);
    rdram.set_d(0x800973A8, first);
    rdram.set_d(0x800973A0, step);
    rdram.set_d(0x800973B8, first);
    rdram.set_d(0x800973B0, step);
    caller.call(func_80029514, Args().w(head).w(results));
    std::vector<std::uint32_t> times, points;
    for (const Printed& p : printed) times.push_back(std::uint32_t(p.y));
    EXPECT_EQ(times, want);
    reset();
    caller.call(func_8002B2D8, Args().w(head).w(166).f(23.0f));
    for (std::size_t k = 0; k < printed.size(); k += 2) points.push_back(std::uint32_t(printed[k].y));
    EXPECT_EQ(points, want);
}

// The tinted picture's 27 commands in its 13 steps.
TEST_F(Panels, TintedPictureCommands) {
    constexpr std::uint32_t d = 0x80320000, rgba = 0x80320020;
    rdram.h(d) = 128;
    rdram.h(d + 2) = 8;
    rdram.h(d + 4) = 127;
    rdram.h(d + 6) = 8;
    rdram.h(d + 8) = 34;
    rdram.h(d + 10) = 57;
    rdram.w(d + 12) = 0x80350000;
    rdram.w(d + 16) = 0x80351000;
    rdram.w(rgba) = 0x11223344;
    caller.call(func_8002B8F0, Args().w(head).w(d).w(rgba));
    const Words want = {
        {0xE7000000, 0}, {0xBA001402, 0}, {0xB900031D, 0x00504240}, {0xFC11FE23, 0xFFFFF3F9}, {0xFA000000, 0x11223344},
        {0xBA001301, 0}, {0xBA001001, 0}, {0xBA000C02, 0x00002000}, {0xBA000903, 0x00000C00},
        {0xFD100000, 0x80351000}, {0xE8000000, 0}, {0xF5000100, 0x07000000}, {0xE6000000, 0}, {0xF0000000, 0x0703C000},
        {0xE7000000, 0}, {0xBA000E02, 0x00008000},
        {0xFD48003F, 0x80350000}, {0xF5481000, 0x07080200}, {0xE6000000, 0}, {0xF4000000, 0x070FE01C}, {0xE7000000, 0},
        {0xF5401000, 0x00080200}, {0xF2000000, 0x001FC01C},
        {0xE4000000 | (161u * 4) << 12 | 65u * 4, (34u * 4) << 12 | 57u * 4}, {0xB4000000, 0}, {0xB3000000, 0x04000400},
        {0xE7000000, 0},
    };
    EXPECT_EQ(words(), want);
}

// The bar: 10 frames on, 10 off, at y 36 + 19k of the player's standing; none without it.
TEST_F(Standings, BarBlinksBehindThePlayersRow) {
    rdram.b(0x8008EBAC) = 0;
    std::vector<int> on;
    for (int i = 0; i < 40; i++) {
        reset();
        caller.call(func_8002C1E8, Args().w(head));
        on.push_back(int(drawn.size()));
        if (!drawn.empty()) {
            EXPECT_EQ(drawn[0], (Drawn{ci4_image_opa, 128, 11, 128, 11, 164, 36 + 19, 0x80365BE0, 0x80365EA8}));
        }
    }
    for (int i = 0; i < 40; i++) EXPECT_EQ(on[std::size_t(i)], (i % 20) < 10 ? 1 : 0) << i;
    rdram.b(options + 5) = 9;   // in no standing: no bar, the counter still steps
    reset();
    caller.call(func_8002C1E8, Args().w(head));
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(rdram.b(0x8008EBAC), 1);
}

// ---- Rows, times, time panel and emblem ------------------------------------------------------

// The strips' words; totals 10, 8, .. 1 with a qualifying total of 5 highlight strip 3 only in
// the pulse colour; at the last race none, the latch set even unanimated; unanimated none.
TEST_F(Panels, RowStripsAndTheQualifyingLine) {
    standings_of({0, 1, 2, 3, 4, 5, 6, 7}, {10, 8, 6, 5, 4, 3, 2, 1});
    rdram.b(0x80097988) = 5;
    rdram.b(0x8008EB48) = 200;
    rdram.b(0x8008EB4C) = 16;
    rdram.b(0x8008EB50) = 0;
    rdram.b(0x8008EB54) = 0;
    const auto strip_colours = [&] {
        std::vector<std::uint32_t> out;
        const Words w = words();
        for (std::size_t i = 17; i + 3 < w.size(); i += 4) out.push_back(w[i].second);
        return out;
    };
    caller.call(func_80028DB8, Args().w(head).w(1));
    const Words w = words();
    ASSERT_EQ(w.size(), 17u + 32u + 1u);
    EXPECT_EQ(w[3], std::make_pair(0xFC11FE23u, 0xFFFFF3F9u));
    EXPECT_EQ(w[4], std::make_pair(0xFA000000u, 0x7171718Cu));
    EXPECT_EQ(w[10], std::make_pair(0xFD680007u, 0x8035A000u));
    EXPECT_EQ(w[16], std::make_pair(0xF2000000u, 0x0003C010u));
    const std::uint32_t rects[8][2] = {{0xE44940CC, 0x001600B8}, {0xE4494118, 0x00200104}, {0xE4494164, 0x00160150},
                                       {0xE44941B0, 0x0020019C}, {0xE44941FC, 0x001601E8}, {0xE4494248, 0x00200234},
                                       {0xE4494294, 0x00160280}, {0xE44942E0, 0x002002CC}};
    for (std::size_t i = 0; i < 8; i++) {
        EXPECT_EQ(w[18 + 4 * i], std::make_pair(rects[i][0], rects[i][1])) << i;
        EXPECT_EQ(w[19 + 4 * i], std::make_pair(0xB4000000u, 0u));
        EXPECT_EQ(w[20 + 4 * i], std::make_pair(0xB3000000u, 0x04000400u));
    }
    EXPECT_EQ(w.back(), std::make_pair(0xE7000000u, 0u));
    const std::uint32_t grey = 0x7171718C, pulse = std::uint32_t(197) << 24 | 27u << 16 | 0x8C;
    EXPECT_EQ(strip_colours(), (std::vector<std::uint32_t>{grey, grey, grey, pulse, grey, grey, grey, grey}));
    EXPECT_EQ(rdram.b(0x8008EB50), 1);
    // Every standing at the qualifying total, the byte after them below it: strip 7 is never
    // highlighted.
    standings_of({0, 1, 2, 3, 4, 5, 6, 7}, {10, 8, 6, 5, 5, 5, 5, 5});
    rdram.b(standings + 32) = 0;
    reset();
    caller.call(func_80028DB8, Args().w(head).w(1));
    EXPECT_EQ(strip_colours(), std::vector<std::uint32_t>(8, grey));
    standings_of({0, 1, 2, 3, 4, 5, 6, 7}, {10, 8, 6, 5, 4, 3, 2, 1});
    reset();
    caller.call(func_80028DB8, Args().w(head).w(0));
    EXPECT_EQ(strip_colours(), std::vector<std::uint32_t>(8, grey));
    EXPECT_EQ(rdram.b(0x8008EB50), 2) << "no pulse unanimated";
    EXPECT_EQ(rdram.b(0x8008EB54), 0);
    rdram.b(options + 4) = 0;
    rdram.b(options + 11) = 3;   // the last race of a short series
    rdram.b(0x8009798B) = 5;
    reset();
    caller.call(func_80028DB8, Args().w(head).w(0));
    EXPECT_EQ(rdram.b(0x8008EB54), 1);
    reset();
    caller.call(func_80028DB8, Args().w(head).w(1));
    EXPECT_EQ(strip_colours(), std::vector<std::uint32_t>(8, grey)) << "the latch stays";
}

// The finishing times: 181,000,000 prints the no-time text, others minutes, seconds and
// milliseconds at x 178; the player's place in the pulse colour.
TEST_F(Panels, FinishingTimes) {
    const std::uint32_t times[8] = {60234000, 65329000, 67600000, 71029000, 75699000, 81321000, 85792000, 181000000};
    for (std::uint32_t i = 0; i < 8; i++) rdram.w(results + 0xE8 + 4 * i) = times[i];
    rdram.b(options + 9) = 3;
    rdram.b(0x8008EB68) = 10;
    rdram.b(0x8008EB6C) = 100;
    rdram.b(0x8008EB70) = 0;
    rdram.set_d(0x800973A8, 0.125);
    rdram.set_d(0x800973A0, 1.1875);
    caller.call(func_80029514, Args().w(head).w(results));
    ASSERT_EQ(printed.size(), 8u);
    float f = 1.25f;
    const char* texts[8] = {"1:00.234", "1:05.329", "1:07.600", "1:11.029", "1:15.699", "1:21.321", "1:25.792", "NONE"};
    for (std::uint32_t i = 0; i < 8; i++) {
        if (i == 0) f = float(double(f) + 0.125);
        if (i == 1 || i == 4 || i == 6) f = float(double(f) - 0.125);
        EXPECT_EQ(printed[i], (Printed{texts[i], 178, std::int32_t((f + 1.0f) * 16.0f), i == 2 ? 0x0D5900FFu : 0xD0D0D0FFu})) << i;
        f = float(double(f) + 1.1875);
    }
}

// The time panel: the finished race's time by byte +3; unfinished, a time made up once and kept
// in 0x8019E1EC: the racer's word, the third record plus a draw, the extrapolated time, or the
// best lap times the lap count less a draw.
TEST_F(Panels, TimePanelTimes) {
    struct Case {
        std::uint8_t laps, n, how;
        std::int8_t racer;
        std::uint32_t want;
    };
    // With seed 0 the first draw is (12345 >> 16) & 0x7FFF = 0; with seed 1, 1103527590 >> 16 = 16838.
    rdram.w(race + 0x3C) = 125432100;
    rdram.w(race + 0x40) = 130000000;
    rdram.w(race + 8) = 62000000;
    rdram.w(race + 12) = 61000000;
    rdram.w(race + 16) = 63000000;
    rdram.w(0x8008B4E8) = 200000000;   // race 0's third record
    const Case cases[] = {
        {3, 4, 1, -1, 125432100},              // finished, byte +3 1: the total
        {3, 4, 2, -1, 130000000},              // finished otherwise: the word at +0x40
        {3, 2, 0, 5, 130000000},               // unfinished, the racer's byte set: +0x40
        {3, 1, 0, -1, 200000000 + 16838},      // no lap: the third record and a draw
        {3, 3, 0, -1, 61000000 * 3 - 16838},   // the best lap times three, less a draw
    };
    for (const Case& k : cases) {
        rdram.b(race) = k.laps;
        rdram.b(race + 1) = k.n;
        rdram.b(race + 3) = k.how;
        rdram.b(0x8013FC8E) = std::uint8_t(k.racer);
        rdram.w(0x8019E1EC) = 0;
        rdram.w(0x8019E040) = 1;
        reset();
        caller.call(func_800297DC, Args().w(head));
        const std::uint32_t want = k.want;
        char text[32];
        std::snprintf(text, sizeof text, "P%u:%02u.%03u", want / 60000000, want % 60000000 / 1000000, want % 1000000 / 1000);
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(printed[0], (Printed{text, 172, 118, 0xFFFFFFFF})) << int(k.n) << " " << int(k.how);
        EXPECT_EQ(rdram.w(0x8019E1EC), k.n > k.laps ? 0u : want);
    }
    // Fixed on the first frame: the next frames show the stored time.
    rdram.w(0x8019E1EC) = 99000000;
    reset();
    caller.call(func_800297DC, Args().w(head));
    EXPECT_EQ(printed.at(0).text, "P1:39.000");
}

// The emblem: its words as they stand, the colour back after 45 frames; a counter from 45 counts
// through 255 without a change.
TEST_F(Panels, EmblemCyclesItsColour) {
    rdram.b(0x8008EB80) = 255;
    rdram.b(0x8008EB84) = 0;
    rdram.b(0x8008EB88) = 0;
    rdram.b(0x8008EB8C) = 0;
    caller.call(func_80029B6C, Args().w(head));
    const Words w = words();
    ASSERT_EQ(w.size(), 21u);
    EXPECT_EQ(w[3], std::make_pair(0xFC11FE23u, 0xFFFFF7FBu));
    EXPECT_EQ(w[4], std::make_pair(0xFA000000u, 0xEE1100FFu));
    const Words tail(w.begin() + 10, w.end());
    EXPECT_EQ(tail, (Words{{0xFD88002F, 0x80359608}, {0xF5880C00, 0x07080200}, {0xE6000000, 0}, {0xF4000000, 0x070BE0D0},
                           {0xE7000000, 0}, {0xF5800C00, 0x00080200}, {0xF2000000, 0x0017C0D0}, {0xE44801C4, 0x0033C0E8},
                           {0xB4000000, 0}, {0xB3000000, 0x04000400}, {0xE7000000, 0}}));
    for (int i = 1; i < 45; i++) caller.call(func_80029B6C, Args().w(head));
    EXPECT_EQ(rdram.b(0x8008EB80), 255);
    EXPECT_EQ(rdram.b(0x8008EB84), 0);
    EXPECT_EQ(rdram.b(0x8008EB88), 0);
    EXPECT_EQ(rdram.b(0x8008EB8C), 0);
    rdram.b(0x8008EB8C) = 45;
    for (int i = 45; i < 256; i++) caller.call(func_80029B6C, Args().w(head));
    EXPECT_EQ(rdram.b(0x8008EB80), 255);
    EXPECT_EQ(rdram.b(0x8008EB8C), 0);
}

// ---- Race time and car view -------------------------------------------------------------------

class CarView : public Panels {
protected:
    CarView() {
        table.record(model, [this](std::uint8_t*, kravel_context* ctx) {
            const std::uint32_t sp = std::uint32_t(ctx->r29);
            Model m{std::uint32_t(ctx->r7), {}, {}, {}, {}};
            for (std::uint32_t i = 0; i < 8; i++) m.stack[i] = rdram.w(sp + 0x10 + 4 * i);
            m.position = rdram.floats(m.stack[0], 3);
            if (m.stack[2] != 0) m.second = rdram.floats(m.stack[2], 3);
            m.lists = {std::uint32_t(ctx->r4), std::uint32_t(ctx->r5), std::uint32_t(ctx->r6)};
            models.push_back(m);
        });
        table.record(0x8006BA60, get_function(0x8006BA60));
        table.record(0x8006BCF0, [this, real = get_function(0x8006BCF0)](std::uint8_t* r, kravel_context* ctx) {
            for (std::uint32_t i = 0; i < 6; i++) look_at.push_back(rdram.w(std::uint32_t(ctx->r29) + 0x10 + 4 * i));
            real(r, ctx);
        });
        rdram.w(pool_word) = pool;
        rdram.w(light_word) = 0x80340000;
    }
    struct Model {
        std::uint32_t car;
        std::uint32_t stack[8];
        std::vector<float> position, second;
        std::vector<std::uint32_t> lists;
    };
    static constexpr std::uint32_t pool_word = 0x80300010, light_word = 0x80300020, pool = 0x80330000;
    std::vector<Model> models;
    std::vector<std::uint32_t> look_at;   // guLookAtF's stack words: the target and the up vector
};

// The race time: 125,432,100 prints 2, 5, 432; unfinished the format alone; then the car view's
// words, camera and models: mode 1 the winner near with palette 0, then the player far with the
// second pass at y - 5.0.
TEST_F(CarView, RaceTimeAndTheWinnerBesideThePlayer) {
    rdram.b(race) = 3;
    rdram.b(race + 1) = 4;
    rdram.w(race + 0x3C) = 125432100;
    rdram.b(results) = 6;
    rdram.b(options + 5) = 2;
    rdram.b(options + 7) = 3;
    caller.call(func_80029F70, Args().w(head).w(pool_word).w(light_word));
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], (Printed{"R2:05.432", 145, 161, 0xFFFFFFFF}));
    EXPECT_EQ(drawn.at(0), (Drawn{ci4_image_opa, 112, 40, 112, 20, 141, 141, 0x80366750, 0x80367018}));
    const Words w = words();
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(w[0], std::make_pair(0xE7000000u, 0u));
    EXPECT_EQ(w[2], std::make_pair(0xBA001301u, 0x00080000u));
    EXPECT_EQ(w[3], std::make_pair(0x03800010u, 0x8008EAE0u));
    EXPECT_EQ(w[4], std::make_pair(0xED208078u, 0x004AC31Cu));
    EXPECT_EQ(w[5].first, 0xBC00000Eu);
    EXPECT_EQ(w[6], std::make_pair(0x01030040u, pool));
    EXPECT_EQ(w[7], std::make_pair(0xED000020u, 0x004FC39Cu));
    EXPECT_EQ(rdram.w(pool_word), pool + 64);
    // guPerspectiveF(m, &norm, 55, 1, 5, 500, 3) and guLookAtF(m, 55, 15, 70, 0, 0, 0, 0, 1, 0).
    const auto persp = table.calls(0x8006BA60), look = table.calls(0x8006BCF0);
    ASSERT_EQ(persp.size(), 1u);
    EXPECT_EQ(w[5].second, rdram.h(persp[0].a[1])) << "the normaliser guPerspectiveF stored";
    EXPECT_EQ(persp[0].a[2], kravel_test::bits(55.0f));
    EXPECT_EQ(persp[0].a[3], kravel_test::bits(1.0f));
    EXPECT_EQ(persp[0].stack[0], kravel_test::bits(5.0f));
    EXPECT_EQ(persp[0].stack[1], kravel_test::bits(500.0f));
    EXPECT_EQ(persp[0].stack[2], kravel_test::bits(3.0f));
    ASSERT_EQ(look.size(), 1u);
    EXPECT_EQ((std::vector<std::uint32_t>{look[0].a[1], look[0].a[2], look[0].a[3]}),
              (std::vector<std::uint32_t>{kravel_test::bits(55.0f), kravel_test::bits(15.0f), kravel_test::bits(70.0f)}));
    EXPECT_EQ(look_at, (std::vector<std::uint32_t>{0, 0, 0, 0, kravel_test::bits(1.0f), 0}));
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].car, 6u);
    EXPECT_EQ(models[0].position, (std::vector<float>{0, -2, 6}));
    EXPECT_EQ((std::vector<std::uint32_t>(models[0].stack + 1, models[0].stack + 8)),
              (std::vector<std::uint32_t>{0x80097378, 0, 0, 0, 0, 150, 0}));
    EXPECT_EQ(models[1].car, 2u);
    EXPECT_EQ(models[1].position, (std::vector<float>{-33, -62, -72}));
    EXPECT_EQ(models[1].second, (std::vector<float>{-33, -67, -72}));
    EXPECT_EQ(models[1].stack[4], 1u);
    EXPECT_EQ(models[1].stack[5], 3u);
    // The model drawer gets the car view's own three list words, in its frame below the caller's.
    EXPECT_LT(models[1].lists[0], caller.sp());
    EXPECT_EQ(models[1].lists[1], models[1].lists[0] + 4);
    EXPECT_EQ(models[1].lists[2], models[1].lists[0] + 8);
    // Unfinished: the format alone.
    rdram.b(race + 1) = 3;
    reset();
    models.clear();
    caller.call(func_80029F70, Args().w(head).w(pool_word).w(light_word));
    EXPECT_EQ(printed.at(0).text, "R-");
}

// Mode 0: the player's car alone, near, with palette +7; a car outside 0 to 9 draws no model.
TEST_F(CarView, PlayerAloneAndACarWithoutAPosition) {
    rdram.b(options + 5) = 4;
    rdram.b(options + 7) = 2;
    caller.call(func_8002A0D0, Args().w(head).w(pool_word).w(light_word).w(0));
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].car, 4u);
    EXPECT_EQ(models[0].position, (std::vector<float>{0, -1, 0}));
    EXPECT_EQ(models[0].stack[2], 0u);
    EXPECT_EQ(models[0].stack[5], 2u);
    models.clear();
    rdram.b(options + 5) = 12;
    caller.call(func_8002A0D0, Args().w(head).w(pool_word).w(light_word).w(0));
    EXPECT_TRUE(models.empty());
}

// ---- The pages -------------------------------------------------------------------------------

class Pages : public Panels {
protected:
    Pages() {
        for (std::uint32_t vram : panels) table.record(vram);
        for (std::uint32_t vram : {fill_rect, fill_blink}) table.record(vram);
    }
    static constexpr std::uint32_t panels[] = {0x80028710, 0x8002BC28, 0x8002A8F0, 0x80028950, 0x80028C9C, 0x800289D4,
                                               0x80028DB8, 0x80029250, 0x80029474, 0x80029514, 0x80029A94, 0x800297DC,
                                               0x8002C080, 0x80029B6C, 0x80029E98, 0x80029F70, 0x80028B04, 0x8002AD2C,
                                               0x8002C1E8};
};

std::uint32_t rec(std::uint32_t r) { return 0x8019E100 + 20 * r; }

// Each page's calls in order, with the records the drawers get and the panels' arguments.
TEST_F(Pages, EachPagesCallsInOrder) {
    struct Call {
        std::uint32_t vram, a1;
        bool operator==(const Call&) const = default;
    };
    const auto calls = [&] {
        std::vector<Call> out;
        for (const kravel_test::RecordedCall& c : table.calls()) {
            const bool lists = c.vram == 0x80029F70 || c.vram == 0x80029E98;   // a1 a list word
            out.push_back({c.vram, lists ? 0 : c.a[1]});
        }
        return out;
    };
    rdram.b(options) = 4;
    caller.call(func_80028298, Args().w(head));
    const std::uint32_t g = table.calls().at(0).a[0];
    EXPECT_EQ(calls(), (std::vector<Call>{{0x80028710, 0}, {0x8002BC28, 0}, {0x8002A8F0, 0}, {ci4_image_xlu, rec(0)},
                                          {0x80028950, 0}, {0x80028C9C, 0}, {0x800289D4, 0}, {0x80028DB8, 0},
                                          {0x80029250, results}, {0x80029474, 0}, {0x80029514, results},
                                          {ci4_image_xlu, rec(1)}, {ci4_image_opa, rec(2)}, {0x80029A94, 0},
                                          {ci4_image_opa, rec(3)}, {ci4_image_opa, rec(5)},
                                          {fill_blink, fe::addr::choice_box_colour}, {fill_rect, fe::addr::choice_dim_colour}}))
        << "type 4";
    for (const kravel_test::RecordedCall& c : table.calls()) EXPECT_EQ(c.a[0], g) << "one local list word";
    EXPECT_LT(g, caller.sp());
    reset();
    rdram.b(options) = 2;
    caller.call(func_80028298, Args().w(head));
    EXPECT_EQ(table.count(0x8002A8F0), 0u) << "the grey picture for type 4 only";

    // Page 1 of screens 1 and 3: the player second draws the race time, game type 1 record 10.
    reset();
    rdram.b(options) = 1;
    rdram.b(options + 9) = 2;
    caller.call(func_800283D4, Args().w(head).w(0x80300010).w(0x80300020));
    EXPECT_EQ(calls(), (std::vector<Call>{{0x80028710, 0}, {0x8002BC28, 0}, {0x80028C9C, 0}, {ci4_image_xlu, rec(0)},
                                          {0x800289D4, 0}, {0x80029250, results}, {0x800297DC, 0},
                                          {ci4_image_xlu, rec(1)}, {ci4_image_opa, rec(2)}, {ci4_sprite_opa, rec(4)},
                                          {0x80029A94, 0}, {ci4_image_opa, rec(3)}, {ci4_image_opa, rec(5)},
                                          {ci4_image_opa, rec(6)}, {0x8002C080, 0}, {0x80029B6C, 0},
                                          {ci4_sprite_opa, rec(7)}, {ci4_sprite_opa, rec(8)}, {0x80029F70, 0},
                                          {ci4_image_opa, rec(10)},
                                          {fill_blink, fe::addr::choice_box_colour}, {fill_rect, fe::addr::choice_dim_colour}}));
    const kravel_test::RecordedCall view = table.calls(0x80029F70).at(0);
    EXPECT_EQ(view.a[1], view.a[0] + 4);
    EXPECT_EQ(view.a[2], view.a[0] + 8);
    reset();
    rdram.b(options) = 3;
    rdram.b(options + 9) = 1;
    caller.call(func_800283D4, Args().w(head).w(0x80300010).w(0x80300020));
    EXPECT_EQ(table.count(0x80029E98), 1u);
    EXPECT_EQ(table.count(0x80029F70), 0u);
    EXPECT_EQ(drawn_by(ci4_image_opa).size(), 4u) << "records 2, 3, 5 and 6, no record 10 for type 3";

    // Page 2 of screen 3: record 10 and the bar only while the entry flag is clear.
    for (std::uint8_t done : {0, 1}) {
        reset();
        rdram.b(fe::addr::frontend_entry_done) = done;
        caller.call(func_800285B0, Args().w(head).w(1).w(0));
        std::vector<Call> want{{0x80028710, 0}, {0x8002BC28, 0}, {0x80028C9C, 0}, {0x8002A8F0, 0}, {0x80028DB8, 1},
                               {ci4_image_xlu, rec(0)}, {0x80028B04, 0}, {0x80029250, standings},
                               {ci4_image_xlu, rec(1)}, {ci4_image_opa, rec(2)}, {ci4_sprite_opa, rec(4)},
                               {0x80029A94, 1}, {ci4_image_opa, rec(3)}, {ci4_image_opa, rec(5)}, {0x8002AD2C, 1}};
        if (done == 0) want.insert(want.end(), {{ci4_image_opa, rec(10)}, {0x8002C1E8, 0}});
        want.insert(want.end(), {{fill_blink, fe::addr::choice_box_colour}, {fill_rect, fe::addr::choice_dim_colour}});
        EXPECT_EQ(calls(), want) << int(done);
        EXPECT_EQ(table.calls(0x8002AD2C).at(0).a[2], 0u);
    }
}

// The grid: place labels, boxes and car pictures at their slots; tied standings share a label,
// standing 0 the first-place one; the cars revealed from the 8th frame, one every 3rd, all from
// the 29th; the place marker and the icon by place or standing.
TEST_F(Panels, GridSlotsLabelsAndTheReveal) {
    for (std::uint32_t i = 0; i < 8; i++) {
        rdram.w(0x8008EAF0 + 4 * i) = 0x80350000 + 0x100 * i;
        rdram.w(0x8008EB10 + 4 * i) = 0x80358000 + 0x100 * i;
        rdram.b(results + i) = std::uint8_t(9 - i);
    }
    for (std::uint32_t car = 0; car < 10; car++) rdram.w(0x8008EEB0 + 4 * car) = 0x80340000 + 0x100 * car;
    const std::int32_t label_y[8] = {41, 61, 79, 99, 117, 137, 155, 175}, box_y[8] = {35, 52, 68, 85, 101, 118, 134, 151},
                       car_y[8] = {33, 53, 71, 91, 109, 129, 147, 167};
    caller.call(func_800289D4, Args().w(head));
    caller.call(func_80028C9C, Args().w(head));
    ASSERT_EQ(drawn.size(), 16u);
    for (std::uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(drawn[i], (Drawn{ci4_image_xlu, 32, 9, 32, 9, i % 2 ? 67 : 28, label_y[i], 0x80350000 + 0x100 * i,
                                   0x80358000 + 0x100 * i}));
        EXPECT_EQ(drawn[8 + i], (Drawn{ci4_sprite_opa, 48, 25, 38, 25, i % 2 ? 88 : 48, box_y[i], 0x80361AC8, 0x80361D28}));
    }
    // Ranks 0, 0, 2, 2, 2, 5, 6, 7: standing 0 the first-place picture, then the rank's label.
    const std::uint8_t ranks[8] = {0, 0, 2, 2, 2, 5, 6, 7};
    for (std::uint32_t i = 0; i < 8; i++) rdram.b(standings + 8 + i) = ranks[i];
    reset();
    caller.call(func_80028B04, Args().w(head));
    ASSERT_EQ(drawn.size(), 8u);
    EXPECT_EQ(drawn[0].pixels, 0x80361258u);
    EXPECT_EQ(drawn[0].palette, 0x803612F0u);
    for (std::uint32_t i = 1; i < 8; i++) EXPECT_EQ(drawn[i].pixels, 0x80350000u + 0x100 * ranks[i]) << i;
    // The reveal, frame by frame from counter 0.
    rdram.b(0x8008EAD8) = 0;
    std::vector<std::size_t> shown;
    for (int frame = 1; frame <= 31; frame++) {
        reset();
        caller.call(func_80029250, Args().w(head).w(results));
        shown.push_back(drawn.size());
        if (frame == 31) {
            for (std::uint32_t i = 0; i < 8; i++) {
                EXPECT_EQ(drawn[i], (Drawn{ci8_sprite, 40, 25, 38, 25, i % 2 ? 85 : 45, car_y[i], 0x80340000 + 0x100 * (9 - i),
                                           rdram.w(0x8008EED8 + 4 * (9 - i))}));
            }
        }
    }
    for (int frame = 1; frame <= 31; frame++) {
        const std::size_t want = frame < 8 ? 0 : frame >= 29 ? 8 : std::size_t(1 + (frame - 8) / 3);
        EXPECT_EQ(shown[std::size_t(frame - 1)], want) << frame;
    }
    EXPECT_EQ(rdram.b(0x8008EAD8), 28);
    // The marker at the place's y; the icon by place, or by the player's standing (the last match).
    rdram.b(options + 9) = 3;
    rdram.h(0x8008EB58 + 4) = 123;
    reset();
    caller.call(func_80029474, Args().w(head));
    EXPECT_EQ(drawn.at(0), (Drawn{ci4_sprite_opa, 32, 10, 29, 10, 145, 123, 0x80361858, 0x80361900}));
    table.record(strip_icon);
    caller.call(func_80029A94, Args().w(head).w(0));
    for (std::uint32_t k = 0; k < 8; k++) rdram.b(standings + k) = std::uint8_t(k);
    rdram.b(options + 5) = 4;
    caller.call(func_80029A94, Args().w(head).w(1));
    rdram.b(options + 5) = 9;   // in no standing: no icon
    caller.call(func_80029A94, Args().w(head).w(1));
    const auto icons = table.calls(strip_icon);
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ((std::vector<std::uint32_t>{icons[0].a[1], icons[0].a[2], icons[0].a[3], icons[0].stack[0]}),
              (std::vector<std::uint32_t>{0x8008EB74, 0x8008EB78, 48, 72}));
    EXPECT_EQ(icons[1].a[3], 24u * ranks[4]);
    EXPECT_EQ(icons[1].stack[0], 24u * ranks[4] + 24);
}

// The background: the 16 x 16 sprite's commands with the rectangle (0, 8)-(137, 197).
TEST_F(Panels, BackgroundStretchesItsSprite) {
    caller.call(func_80028710, Args().w(head));
    const std::vector<gbi::Command> c = gbi::read_commands(rdram, list, (rdram.w(head) - list) / 8);
    std::vector<std::uint32_t> rects, images;
    for (const gbi::Command& k : c) {
        if (k.opcode == gbi::G_TEXRECT) rects.insert(rects.end(), {k.w0 & 0x00FFFFFF, k.w1});
        if (k.opcode == gbi::G_SETTIMG) images.push_back(k.w1);
    }
    EXPECT_EQ(rects, (std::vector<std::uint32_t>{0x224314, 0x000020}));
    EXPECT_EQ(images, (std::vector<std::uint32_t>{0x80363E50, 0x80363DC8}));
    EXPECT_EQ(c.back().opcode, gbi::G_RDPPIPESYNC);
}

} // namespace results_panels_test
