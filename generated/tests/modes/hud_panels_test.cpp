// The race HUD's panels: every byte of both panels and the badge per layout and play mode, the
// needle object and its calls, and the element setters on their own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kravel_test/hud_data.h"
#include "modes/hud_panel.h"
#include "modes/modes.h"
#include "support/game_fixture.h"

namespace hud_panels_test {
namespace {

using kravel_test::Args;
namespace hud_data = kravel_test::hud_data;

// The panels are 0x19C bytes apart and the badge follows the second one: 0x8013FA3C + 0x19C =
// 0x8013FBD8.
constexpr std::uint32_t panel_1 = 0x8013F8A0, panel_2 = 0x8013FA3C, badge = 0x8013FBD8;
// Both panels and the badge lie end to end; a margin either side catches a stray store.
constexpr std::uint32_t margin = 16, first = panel_1 - margin, last = badge + 12 + margin;
// Both the memory and the expectation start from this byte, so a byte the code should leave alone
// must still hold it, and a store that should not happen shows up as a difference.
constexpr std::uint8_t fill = 0xA5;
constexpr std::uint32_t draw_object_init = 0x80020504, mtxf_copy = 0x800241F0;

// Expected memory of [first, last), as the fields are typed here.
struct Expected {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(last - first, fill);
    // at() throws for an address outside [first, last), so a wrong offset in an expectation cannot
    // pass unnoticed.
    void b(std::uint32_t a, std::uint32_t v) { bytes.at(a - first) = std::uint8_t(v); }
    // Big-endian, high byte first, with negative values in two's complement: -160 becomes 0xFF60
    // and is stored as FF 60.
    void h(std::uint32_t a, std::int32_t v) {
        b(a, std::uint32_t(v) >> 8 & 0xFF);
        b(a + 1, std::uint32_t(v) & 0xFF);
    }
    void w(std::uint32_t a, std::uint32_t v) {
        for (std::uint32_t i = 0; i < 4; i++) b(a + i, v >> (24 - 8 * i) & 0xFF);
    }
    // Copies the bit pattern instead of converting the value, so 1.0f becomes 0x3F800000 and is
    // stored as 3F 80 00 00.
    void f(std::uint32_t a, float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        w(a, u);
    }
    // An element's drawn position, base and zero offset.
    void place(std::uint32_t a, std::int32_t x, std::int32_t y) {
        // Twelve bytes: the drawn x and y, the base x and y they come from, then an offset of zero
        // in both directions, so drawn and base start equal.
        h(a, x), h(a + 2, y), h(a + 4, x), h(a + 6, y), h(a + 8, 0), h(a + 10, 0);
    }
};

// The values that depend on the layout. Whatever is the same in all three layouts is written out
// in expect_panel instead.
struct Figures {
    std::int32_t gauge[2], first_parameter;
    std::uint32_t gauge_image;
    std::uint32_t dial_kind;
    std::int32_t dial[2], y_bias;
    std::uint32_t dial_image;
    std::int32_t countdown[2], indicator[2], element5[2], second_extra, element6[2];
    std::int32_t points[3][2];   // first, second, third
};
// Indexed by layout: the whole screen, then the upper and the lower view. The last row is mostly
// the middle one moved down by 112 (gauge 98 to 210, dial 72 to 184). The exceptions are y_bias
// (63 to 176), element5 (16 to 190) and second_extra (48 to 162), so the row cannot be derived by
// one shift.
constexpr Figures figures[3] = {
    {{71, 207}, 46, 0x80082A20, 0, {247, 172}, 120, 0x80082A44, {89, 103}, {160, 120}, {228, 31}, 131, {24, 16},
     {{279, 106}, {291, 110}, {274, 157}}},
    {{158, 98}, 10, 0x80082A2C, 1, {230, 72}, 63, 0x80082A50, {89, 48}, {160, 65}, {20, 16}, 48, {240, 16},
     {{278, 48}, {290, 52}, {262, 75}}},
    {{158, 210}, 10, 0x80082A2C, 1, {230, 184}, 176, 0x80082A50, {89, 160}, {160, 177}, {20, 190}, 162, {240, 128},
     {{278, 160}, {290, 164}, {262, 187}}},
};

// One combination of the two inputs, play mode and lap timer option, with the images and badge
// fields that it must produce. A zero image is a value that gets stored, not a skipped write.
struct Mode {
    std::int8_t play_mode;
    std::uint8_t lap_timer;   // game options +0x18
    std::uint32_t element5_image, element6_image;
    std::uint8_t style;
    std::int32_t badge_x, badge_y;
    std::uint32_t badge_image;
};
// The lap timer option removes the element 5 and badge images in play mode 0 but not in play mode
// 2, as the second and third rows show. Play mode 5 also drops the element 6 image, changes the
// style and moves the badge.
constexpr Mode modes[4] = {
    {0, 0, 0x80082A80, 0x80082A5C, 0, 170, 16, 0x80082A74},
    {0, 1, 0, 0x80082A5C, 0, 170, 16, 0},
    {2, 1, 0x80082A80, 0x80082A5C, 0, 170, 16, 0x80082A74},
    {5, 0, 0, 0, 1, 92, 113, 0},
};

// Bytes 1, 6 and 7 of the badge are not set here, so they are expected to keep the fill.
void expect_badge(Expected& e, const Mode& m) {
    e.b(badge, m.style);
    e.h(badge + 2, m.badge_x);
    e.h(badge + 4, m.badge_y);
    e.w(badge + 8, m.badge_image);
}

// Every field of a layout's panel, on `e`.
void expect_panel(Expected& e, std::uint32_t layout, const Mode& m) {
    const Figures& g = figures[layout];
    // Layouts 0 and 1 share the first panel, so building one after the other overwrites it; layout
    // 2 has the second panel to itself.
    const std::uint32_t p = layout == 2 ? panel_2 : panel_1;
    e.b(p, 0), e.b(p + 1, 134), e.b(p + 2, 139), e.b(p + 3, 255);
    // Element 1.
    e.place(p + 0x04, g.gauge[0], g.gauge[1]);
    e.h(p + 0x10, g.first_parameter), e.h(p + 0x12, 9), e.h(p + 0x14, 0), e.h(p + 0x16, 0);
    e.b(p + 0x18, 245), e.b(p + 0x19, 4), e.b(p + 0x1A, 4), e.b(p + 0x1B, 127);
    e.w(p + 0x1C, g.gauge_image), e.w(p + 0x20, 0x80082A38);
    // Element 2 and its needle object.
    e.b(p + 0x24, g.dial_kind);
    e.place(p + 0x26, g.dial[0], g.dial[1]);
    // The position before these floats ends at +0x32, so the two bytes up to +0x34 are expected to
    // stay unwritten.
    e.f(p + 0x34, 0.0f), e.f(p + 0x38, 0.0f);
    e.w(p + 0x3C, g.dial_image), e.h(p + 0x40, -160), e.h(p + 0x42, g.y_bias);
    const std::uint32_t o = p + 0x44;
    // The needle object is embedded in the panel at +0x44. Its last word ends at 0x44 + 0xB8 =
    // 0xFC, exactly where element 3 begins, so a change in the object's size would move all later
    // elements.
    e.w(o, 0x80096290), e.h(o + 4, 3), e.h(o + 6, 16), e.b(o + 8, 0), e.b(o + 9, 0xFF), e.b(o + 0x0A, 0xFF);
    for (std::uint32_t i = 0; i < 4; i++) e.b(o + 0x34 + i, 255);
    for (std::uint32_t i = 0; i < 6; i++) e.f(o + 0x38 + 4 * i, 0.0f);
    for (std::uint32_t i = 0; i < 3; i++) e.f(o + 0x50 + 4 * i, 1.0f);
    // The matrix sits at +0x5C of the object, which is +0xA0 of the panel, and is compared as raw
    // words so that no float conversion can hide a difference.
    for (std::uint32_t i = 0; i < 16; i++) e.w(o + 0x5C + 4 * i, hud_data::needle_matrix_words[i]);
    for (std::uint32_t i = 0; i < 7; i++) e.w(o + 0x9C + 4 * i, 0);
    // Elements 3 to 6.
    e.place(p + 0xFC, g.countdown[0], g.countdown[1]);
    e.b(p + 0x108, 1), e.w(p + 0x10C, 0);
    e.place(p + 0x110, g.indicator[0], g.indicator[1]);
    e.b(p + 0x11C, 0), e.w(p + 0x120, 0x80082AE0);
    e.place(p + 0x124, g.element5[0], g.element5[1]);
    e.h(p + 0x130, 116), e.h(p + 0x132, g.second_extra), e.w(p + 0x134, m.element5_image);
    e.place(p + 0x138, g.element6[0], g.element6[1]);
    e.w(p + 0x144, 0x8008C8C4), e.w(p + 0x148, 0x8008C8CC), e.w(p + 0x14C, 0x80082A68), e.w(p + 0x150, m.element6_image);
    // Element 7: its fields in layout 0 only, the flag in every layout.
    if (layout == 0) {
        e.place(p + 0x164, 20, 194);
        e.w(p + 0x174, 0x80082A98), e.w(p + 0x178, 0x80082A8C);
    }
    e.b(p + 0x170, 1);
    // Element 8.
    e.h(p + 0x17C, g.points[0][0]), e.h(p + 0x17E, g.points[0][1]);
    // The first point is stored twice, and the third lies before the second in memory (+0x184 and
    // +0x188). The four bytes at +0x18C are not written.
    e.h(p + 0x180, g.points[0][0]), e.h(p + 0x182, g.points[0][1]);
    e.h(p + 0x188, g.points[1][0]), e.h(p + 0x18A, g.points[1][1]);
    e.h(p + 0x184, g.points[2][0]), e.h(p + 0x186, g.points[2][1]);
    e.w(p + 0x190, 0x80082AA4), e.w(p + 0x194, 0x80082AB0), e.w(p + 0x198, 0x80082ABC);
}

class HudPanels : public game_test::Game {
protected:
    HudPanels() {
        // The builder copies the needle matrix out of game memory, so it has to be placed before a
        // layout is built.
        hud_data::place_needle_matrix(rdram);
        rdram.fill(first, last - first, fill);
    }
    // Sets the two inputs that select a row of the modes table; the layout itself is passed as an
    // argument.
    void mode(const Mode& m) {
        rdram.b(kravel::modes::addr::game_type) = std::uint8_t(m.play_mode);
        rdram.b(kravel::modes::addr::lap_timer) = m.lap_timer;
    }
    std::vector<std::uint8_t> memory() const { return rdram.bytes(first, last - first); }
    // The offsets of [first, last) where the memory differs from `e`.
    std::vector<std::uint32_t> differences(const Expected& e) const {
        const std::vector<std::uint8_t> got = memory();
        std::vector<std::uint32_t> out;
        // Each entry is a full address, first + i, so a failing comparison prints the places that
        // differ and not just that something did.
        for (std::uint32_t i = 0; i < got.size(); i++) {
            if (got[i] != e.bytes[i]) out.push_back(first + i);
        }
        return out;
    }
};

TEST_F(HudPanels, EveryByteOfEachLayoutInEachPlayMode) {
    for (std::uint32_t layout = 0; layout < 3; layout++) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << " play mode " << int(m.play_mode) << " +0x18 "
                                            << int(m.lap_timer));
            // Refilled for each of the twelve combinations; otherwise a store missing in one could
            // be hidden by the same value left from the one before.
            rdram.fill(first, last - first, fill);
            mode(m);
            // The builder returns the address of the panel it filled, which differs only for
            // layout 2.
            EXPECT_EQ(std::uint32_t(caller.call(func_8001024C, Args().w(layout))), layout == 2 ? panel_2 : panel_1);
            Expected e;
            expect_badge(e, m);
            expect_panel(e, layout, m);
            EXPECT_EQ(differences(e), std::vector<std::uint32_t>{});
        }
    }
}

TEST_F(HudPanels, UpperViewAfterWholeScreenKeepsElementSeven) {
    mode(modes[3]);
    caller.call(func_8001024C, Args().w(0));
    // There is no refill between the two builds. The second writes only element 7's flag, so the
    // position 20, 194 and the two images from layout 0 must survive.
    caller.call(func_8001024C, Args().w(1));
    Expected e;
    expect_badge(e, modes[3]);
    expect_panel(e, 0, modes[3]);
    // The expectations are applied in the same order as the builds, so layout 1 replaces the
    // shared fields and leaves element 7 from layout 0.
    expect_panel(e, 1, modes[3]);
    EXPECT_EQ(differences(e), std::vector<std::uint32_t>{});
}

TEST_F(HudPanels, OtherLayoutsSetOnlyTheBadge) {
    mode(modes[0]);
    for (std::uint32_t layout : {3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(std::int32_t(layout));
        rdram.fill(first, last - first, fill);
        // An unknown layout returns 0 and fills no panel, yet the badge is still written because
        // it depends on the play mode alone.
        EXPECT_EQ(caller.call(func_8001024C, Args().w(layout)), 0);
        Expected e;
        expect_badge(e, modes[0]);
        EXPECT_EQ(differences(e), std::vector<std::uint32_t>{});
    }
}

TEST_F(HudPanels, NeedleObjectIsInitialisedThenGivenItsMatrix) {
    // With both functions replaced, the object holds only what the builder itself stores, which
    // makes it possible to tell those stores from the initialisation's.
    table.record(draw_object_init);
    table.record(mtxf_copy);
    caller.call(func_8001024C, Args().w(2));
    const auto calls = table.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].vram, draw_object_init);
    EXPECT_EQ(calls[0].a[0], panel_2 + 0x44);
    EXPECT_EQ(calls[1].vram, mtxf_copy);
    EXPECT_EQ(calls[1].a[0], hud_data::needle_matrix);
    EXPECT_EQ(calls[1].a[1], panel_2 + 0xA0);
    // Set before the initialisation, which keeps them; the rest after it.
    EXPECT_EQ(rdram.w(panel_2 + 0x44), 0x80096290u);
    EXPECT_EQ(rdram.w(panel_2 + 0x44 + 0xA8), 0u);
    // The object started as fill, so 0xA5A5 | 3 gives 0xA5A7. After the real initialisation the
    // same step gives 3, as expect_panel has it.
    EXPECT_EQ(rdram.h(panel_2 + 0x48), 0xA5A7u) << "flags | 3 on what the fake left";
    EXPECT_EQ(rdram.h(panel_2 + 0x4A), 16u);
}

TEST_F(HudPanels, GaugeAndDialOfAnotherKind) {
    // Kind 2 is neither of the two kinds the layouts use: the setter writes the common fields and
    // skips the first parameter, the 9 and the image.
    caller.call(func_80010A68, Args().w(panel_1).w(30).w(40).w(2));
    Expected e;
    e.place(panel_1 + 0x04, 30, 40);
    e.h(panel_1 + 0x14, 0), e.h(panel_1 + 0x16, 0);
    e.b(panel_1 + 0x18, 245), e.b(panel_1 + 0x19, 4), e.b(panel_1 + 0x1A, 4), e.b(panel_1 + 0x1B, 127);
    e.w(panel_1 + 0x20, 0x80082A38);
    EXPECT_EQ(differences(e), std::vector<std::uint32_t>{}) << "+0x10, +0x12 and +0x1C untouched";

    caller.call(func_80010B14, Args().w(panel_1).w(1).w(2).w(3).w(4).w(2));
    EXPECT_EQ(rdram.b(panel_1 + 0x24), 2u);
    // Unlike the gauge, the dial stores a zero image for a kind it does not know instead of
    // leaving the old one.
    EXPECT_EQ(rdram.w(panel_1 + 0x3C), 0u);
    EXPECT_EQ(rdram.h(panel_1 + 0x40), 3u);
    EXPECT_EQ(rdram.h(panel_1 + 0x42), 4u);
}

TEST_F(HudPanels, PointSumsAndDrawnPositionsWrapAtSixteenBits) {
    // The base point is (65535, 10) and three offset pairs follow, stored at +0x180, +0x188 and
    // +0x184. For x, 65535 + 2 wraps to 1 and 65535 + 3 wraps to 2.
    caller.call(func_80010DCC, Args().w(panel_1).w(65535).w(10).w(2).w(0).w(0).w(0xFFFFFFF0).w(3).w(0));
    EXPECT_EQ(rdram.h(panel_1 + 0x17C), 65535u);
    EXPECT_EQ(rdram.h(panel_1 + 0x180), 1u);
    EXPECT_EQ(rdram.h(panel_1 + 0x188), 65535u);
    EXPECT_EQ(rdram.h(panel_1 + 0x18A), 65530u) << "10 - 16";
    EXPECT_EQ(rdram.h(panel_1 + 0x184), 2u);
    EXPECT_EQ(rdram.h(panel_1 + 0x186), 10u);
    // Only the low sixteen bits of each argument are kept: 0x12345 is stored as 0x2345 in both the
    // base and the drawn x, and 0x10074 as 0x0074.
    caller.call(func_80010C88, Args().w(panel_1).w(0x12345).w(0xFFFF).w(0x10074).w(0xFFFFFFFF));
    EXPECT_EQ(rdram.h(panel_1 + 0x128), 0x2345u);
    EXPECT_EQ(rdram.h(panel_1 + 0x124), 0x2345u);
    EXPECT_EQ(rdram.h(panel_1 + 0x12A), 0xFFFFu);
    EXPECT_EQ(rdram.h(panel_1 + 0x130), 0x0074u);
    EXPECT_EQ(rdram.h(panel_1 + 0x132), 0xFFFFu);
}

// The setters that the layouts do not call write what the layouts store for their elements.
TEST_F(HudPanels, UncalledSettersWriteWhatTheLayoutStores) {
    mode(modes[0]);
    caller.call(func_8001024C, Args().w(0));
    // The panel as layout 0 builds it serves as the reference for the setters called one at a time
    // below.
    const std::vector<std::uint8_t> built = memory();
    struct Case {
        kravel_func setter;
        std::uint32_t from, to;   // panel offsets of the element
        std::uint32_t x, y;
    };
    // Each row passes the position layout 0 uses for that element, since only then can the
    // setter's bytes equal the built ones.
    const Case cases[] = {
        {func_80010C14, 0xFC, 0x110, 89, 103},
        {func_80010C4C, 0x110, 0x124, 160, 120},
        {func_80010D88, 0x164, 0x17C, 20, 194},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.from);
        rdram.fill(first, last - first, fill);
        caller.call(c.setter, Args().w(panel_1).w(c.x).w(c.y));
        Expected e;
        // Only the element's own range is taken from the built panel. All else is expected to be
        // fill, so a setter that writes into a neighbour fails.
        for (std::uint32_t a = panel_1 + c.from; a < panel_1 + c.to; a++) e.b(a, built[a - first]);
        // What the layout leaves unwritten, and element 7's flag, which its setter leaves.
        for (std::uint32_t a : {0x11Du, 0x170u}) {
            // For element 7 the range 0x164 to 0x17C contains 0x170, so the flag copied from the
            // built panel is put back to the fill value.
            if (a >= c.from && a < c.to) e.b(panel_1 + a, fill);
        }
        EXPECT_EQ(differences(e), std::vector<std::uint32_t>{});
    }
}

TEST_F(HudPanels, EmptyFunctionChangesNothing) {
    // Everything below the caller's stack area.
    const std::uint32_t size = kravel_test::Caller::default_stack_top - 0x10000 - 0x80000000;
    // The stack area is left out because making the call may itself write there.
    const std::vector<std::uint8_t> before = rdram.bytes(0x80000000, size);
    caller.call(func_80010D80);
    EXPECT_TRUE(rdram.bytes(0x80000000, size) == before);
    EXPECT_EQ(table.calls().size(), 0u);
}

} // namespace
} // namespace hud_panels_test
