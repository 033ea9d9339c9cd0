// Value types of frame rendering: draw attributes, VI registers and history, framebuffer pairs,
// and the aspect-adjusted rectangle forms.
#include <gtest/gtest.h>

#include <cmath>

#include "dlr/render/aspect_rect.h"
#include "dlr/render/draw_attributes.h"
#include "dlr/render/framebuffer_pair.h"
#include "dlr/render/vi.h"

namespace {

using DLR::FixedRect;

TEST(DrawAttributes, NamesAndBitsTakenModulo32) {
    EXPECT_EQ(DLR::drawAttributeName(4), "Unknown");
    EXPECT_EQ(DLR::drawAttributeName(22), "Unknown");
    EXPECT_EQ(DLR::drawAttributeName(DLR::DrawAttribute::Extended), "Extended");
    EXPECT_EQ(DLR::drawAttributeName(9), "OtherMode");
    DLR::DrawAttributeSet set;
    EXPECT_FALSE(set.isChangedAny());
    // Only the low five bits count: 37 modulo 32 is 5, the Scissor bit. Clearing 5 afterwards
    // empties the set, which proves that both calls reached the same bit.
    set.set(32 + 5);
    EXPECT_TRUE(set.isChanged(DLR::DrawAttribute::Scissor));
    set.clear(5);
    EXPECT_FALSE(set.isChangedAny());
}

// osViModeNtscLan1 as public VI documentation lists it: 320x240, 16-bit, not interlaced.
DLR::VI ntscLan1() {
    // Derived values can be checked by hand. The origin lies 0x280 = 640 bytes past 0x00100000,
    // which is one line of 320 two-byte pixels. The horizontal range 0x6C to 0x2EC spans 640
    // units, and an xScale of 0x200 / 0x400 = 0.5 turns them into 320 pixels.
    DLR::VI vi;
    vi.status = 0x0000311E;
    vi.origin = 0x00100280;
    vi.width = 320;
    vi.burst = 0x03E52239;
    vi.vSync = 0x20D;
    vi.hSync = 0x00000C15;
    vi.leap = 0x0C150C15;
    vi.hStart = 0x006C02EC;
    vi.vStart = 0x002501FF;
    vi.vBurst = 0x000E0204;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

TEST(VI, NtscRegistersGiveTheConsoleImage) {
    const DLR::VI vi = ntscLan1();
    EXPECT_EQ(vi.viewRectangle(), (DLR::VI::Rectangle{320, 240, 0, 0}));
    EXPECT_TRUE(vi.visible());
    EXPECT_EQ(vi.fbSiz(), 2);
    EXPECT_EQ(vi.gamma(), 0.45454544f);
    // The getters return the inverse of the register's step: 0x400 / 0x200 = 2 horizontally and
    // 0x400 / 0x400 = 1 vertically.
    EXPECT_EQ(vi.horizontalScale(), 2.0f);
    EXPECT_EQ(vi.verticalScale(), 1.0f);
    EXPECT_EQ(vi.fbAddress(), 0x00100280u - 640);

    // A page flip or a status change is not a view change; a new scale is.
    DLR::VI flipped = vi;
    // Both edits keep the pixel type in the low two status bits at 2. The inequality still sees
    // them, while viewMatches looks past them, so callers can tell a new image from a new view.
    flipped.origin = 0x00200280;
    flipped.status = 0x3102;
    EXPECT_TRUE(vi.viewMatches(flipped));
    EXPECT_TRUE(vi != flipped);
    flipped.yScale = 0x800;
    EXPECT_FALSE(vi.viewMatches(flipped));

    DLR::VI blank = vi;
    // The low two status bits are now 0, meaning no pixel type, so nothing is visible although the
    // view registers are unchanged.
    blank.status = 0x3100;
    EXPECT_FALSE(blank.visible());
    EXPECT_EQ(blank.fbSiz(), 0);
    // An inverted active area shows nothing.
    DLR::VI inverted = vi;
    // The halves are swapped, so the start 0x1FF lies beyond the end 0x25. The result must be the
    // default rectangle, not one with a negative or wrapped height.
    inverted.vStart = 0x01FF0025;
    EXPECT_EQ(inverted.viewRectangle(), DLR::VI::Rectangle());
}

TEST(VI, DisplayedAddressIsOneLineOrTwoForTheOddSerratedField) {
    // The address is the origin less one line, width times 2 or 4 bytes by pixel type. The step
    // doubles only if the serrate bit 0x40 is set and the current field is odd: 640 * 2 = 1280,
    // then 2560. An origin of 0x200 = 512 is smaller than its 640-byte line, so it comes back
    // unchanged rather than wrapping below zero.
    struct Case {
        uint32_t status, width, current, origin, address;
    } cases[] = {
        {0x2, 320, 0, 0x100000, 0x100000 - 640},         // 16-bit: one line
        {0x3, 320, 0, 0x100000, 0x100000 - 1280},        // 32-bit
        {0x42, 640, 1, 0x100000, 0x100000 - 2 * 1280},   // serrated, odd field
        {0x42, 640, 0, 0x100000, 0x100000 - 1280},       // serrated, even field
        {0x2, 640, 1, 0x100000, 0x100000 - 1280},        // odd field, not serrated
        {0x2, 320, 0, 0x200, 0x200},                     // origin below one line
        {0x1, 320, 0, 0x100000, 0x100000},               // reserved pixel type
        {0x0, 320, 0, 0x100000, 0x100000},
    };
    for (const Case &c : cases) {
        DLR::VI vi;
        vi.status = c.status;
        vi.width = c.width;
        vi.current = c.current;
        vi.origin = c.origin;
        EXPECT_EQ(vi.fbAddress(), c.address) << std::hex << c.status << " " << c.current;
    }
}

TEST(VIHistory, StableFrameRateNeedsThreeEqualIntervals) {
    // The rate is 60 divided by the interval once the latest three intervals agree, otherwise 0.
    // In {3, 2, 2, 2} the older 3 no longer counts and 60 / 2 = 30 results, while {2, 2} is too
    // short to decide.
    struct Case {
        std::vector<uint32_t> intervals;
        uint32_t rate;
    } cases[] = {{{2, 2, 2}, 30}, {{3, 3, 3}, 20}, {{1, 1, 1}, 60}, {{2, 2}, 0}, {{2, 2, 3}, 0}, {{3, 2, 2, 2}, 30}};
    for (const Case &c : cases) {
        DLR::VIHistory history;
        for (uint32_t interval : c.intervals) {
            history.pushFrameInterval(interval);
        }
        EXPECT_EQ(history.stableFrameRate(), c.rate) << c.intervals.size();
    }
    DLR::VIHistory history;
    DLR::VI vi = ntscLan1();
    history.pushVI(vi, 7);
    vi.origin = 0x300000;
    history.pushVI(vi, 8);
    EXPECT_EQ(history.current().tag, 8u);
    EXPECT_EQ(history.current().vi.origin, 0x300000u);
    EXPECT_EQ(history.viIndex, 2u);
}

// Builds a minimal call of two triangles. Word 0 of the other mode is the low one and word 1 the
// high one; leaving out the scissor gives a default rectangle.
DLR::DrawCall call(uint32_t otherModeL, uint32_t otherModeH, FixedRect scissor = FixedRect()) {
    DLR::DrawCall c;
    c.otherMode[0] = otherModeL;
    c.otherMode[1] = otherModeH;
    c.scissor = scissor;
    c.triangleCount = 2;
    return c;
}

constexpr uint32_t Fill = 3u << 20, OneCycle = 0, TwoCycle = 1u << 20, Copy = 2u << 20;

TEST(FramebufferPair, ProjectionsFillOnlyAndDepthFlags) {
    DLR::FramebufferPair pair;
    pair.clear();
    // Asking before any projection exists must answer false rather than look at a last entry that
    // is not there.
    EXPECT_FALSE(pair.lastProjectionMatches(0, DLR::ProjectionType::Rectangle));
    EXPECT_EQ(pair.addProjection(0, DLR::ProjectionType::Rectangle), 0u);
    EXPECT_TRUE(pair.lastProjectionMatches(0, DLR::ProjectionType::Rectangle));
    EXPECT_FALSE(pair.lastProjectionMatches(1, DLR::ProjectionType::Rectangle));
    pair.addDrawCall(call(0, Fill, FixedRect(0, 0, 40, 40)));
    EXPECT_TRUE(pair.fillOnly);
    EXPECT_FALSE(pair.depthRead);
    // Bit 4 of the low word marks a depth read, and bits 6 and 7 of the high word choose the
    // dither counter. This call has dither value 1 and the one before it 0, hence the counts 1, 1,
    // 0, 0. The two scissors join into (0, 0, 80, 60).
    pair.addDrawCall(call(0x10, Fill | (1u << 6), FixedRect(20, 20, 80, 60)));
    EXPECT_TRUE(pair.fillOnly);
    EXPECT_TRUE(pair.depthRead);
    EXPECT_EQ(pair.projections[0].scissorBounds, FixedRect(0, 0, 80, 60));
    EXPECT_EQ(pair.ditherCounts, (std::array<int32_t, 4>{1, 1, 0, 0}));

    pair.addProjection(3, DLR::ProjectionType::Perspective);
    // Still a fill-cycle call, but under a perspective projection, which alone ends the fill-only
    // state. Bit 5 of the low word marks the depth write.
    pair.addDrawCall(call(0x20, Fill));
    EXPECT_FALSE(pair.fillOnly);
    EXPECT_TRUE(pair.depthWrite);
    EXPECT_EQ(pair.drawCallCount, 3);
    EXPECT_EQ(pair.projections[1].drawCallCount, 1u);
    // A rectangle after a triangle does not make the pair fill-only again.
    pair.addProjection(0, DLR::ProjectionType::Rectangle);
    pair.addDrawCall(call(0, Fill));
    EXPECT_FALSE(pair.fillOnly);

    pair.fbDiscards.push_back(0x100000);
    pair.clear();
    EXPECT_TRUE(pair.fillOnly);
    EXPECT_TRUE(pair.isEmpty());
    EXPECT_EQ(pair.projectionCount, 0u);
    EXPECT_TRUE(pair.fbDiscards.empty());
    EXPECT_TRUE(pair.drawColorRect.isNull());
    // Because the vector keeps its old entries after clear, projectionCount, not size(), says how
    // many are valid.
    EXPECT_GE(pair.projections.size(), 3u);  // storage is kept
}

TEST(FramebufferPair, DisplayableUnlessASingleRectangleOnlyBlendsMemory) {
    constexpr uint32_t ForceBlend = 0x4000;
    // The second constant is the first shifted right by two bits, which moves the same selectors
    // from the first cycle's fields to the second's.
    constexpr uint32_t FirstCycleMemory = 0x0C840000, SecondCycleMemory = 0x03210000;
    struct Case {
        uint32_t otherModeL, otherModeH;
        DLR::ProjectionType type;
        // Only one-cycle and two-cycle rectangles can be refused. First-cycle selectors need force
        // blend in one-cycle mode but not in two-cycle mode, where the first cycle blends
        // regardless. Second-cycle selectors count only in two-cycle mode with force blend. Copy
        // mode and a perspective projection leave the pair displayable.
        bool displayable;
    } cases[] = {
        {FirstCycleMemory | ForceBlend, Copy, DLR::ProjectionType::Rectangle, true},
        {FirstCycleMemory, OneCycle, DLR::ProjectionType::Rectangle, true},
        {FirstCycleMemory | ForceBlend, OneCycle, DLR::ProjectionType::Rectangle, false},
        {FirstCycleMemory, TwoCycle, DLR::ProjectionType::Rectangle, false},
        {SecondCycleMemory, TwoCycle, DLR::ProjectionType::Rectangle, true},  // c taken as 1
        {SecondCycleMemory | ForceBlend, TwoCycle, DLR::ProjectionType::Rectangle, false},
        {SecondCycleMemory | ForceBlend, OneCycle, DLR::ProjectionType::Rectangle, true},
        {FirstCycleMemory | ForceBlend, OneCycle, DLR::ProjectionType::Perspective, true},
    };
    for (const Case &c : cases) {
        DLR::FramebufferPair pair;
        pair.clear();
        pair.addProjection(0, c.type);
        pair.addDrawCall(call(c.otherModeL, c.otherModeH));
        EXPECT_EQ(pair.displayable(), c.displayable) << std::hex << c.otherModeL << " " << c.otherModeH;
        // The same call again, so the number of calls is the only change.
        pair.addDrawCall(call(c.otherModeL, c.otherModeH));
        EXPECT_TRUE(pair.displayable());  // more than one call
    }
}

TEST(DrawCall, UnitRectStep) {
    DLR::DrawCall c;
    // A unit step is 1024 in size on both axes. The sign of s does not matter, so a mirrored
    // rectangle qualifies, but 1024 by 512 and a zero step do not.
    for (auto [s, t, unit] : {std::tuple{1024, 1024, true}, {-1024, 1024, true}, {1024, 512, false}, {0, 0, false}}) {
        c.rectStep[0] = int16_t(s);
        c.rectStep[1] = int16_t(t);
        EXPECT_EQ(c.hasUnitRectStep(), unit) << s << " " << t;
    }
}

// Fixes the framebuffer width at 320, so the centre used in the expected values is 160. Rectangle
// edges are in quarter pixels: 40 means 10 pixels. An origin of 2048 means none, 0 is the left
// edge and 1024 the right. Misalignment comes last here but before the origins in the tested
// function.
rhi::RenderRect scissor(FixedRect r, float sx, float sy, float aspect, float weight, uint16_t left, uint16_t right,
                        int32_t misalignment = 0) {
    return DLR::aspectScissorRect(r, {sx, sy, 320, aspect, weight}, misalignment, left, right);
}

void expectRect(const rhi::RenderRect &r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

TEST(AspectRect, ScissorForm) {
    // No origins: scaled with floor on the left, ceil on the right, round on top and bottom.
    expectRect(scissor(FixedRect(4, 5, 38, 18), 1.5f, 2.25f, 1.0f, 1.0f, 2048, 2048), 1, 5, 15, 11);
    // Left anchored at 0 keeps starting at 0 for any aspect scale.
    for (float aspect : {0.75f, 1.0f, 1.333f}) {
        // The left edge stays at 0 while the right one, without an origin, is scaled about the
        // centre: at aspect 0.75, (10 - 160) * 0.75 + 160 = 47.5, and doubled that is 95.
        expectRect(scissor(FixedRect(0, 0, 40, 40), 2.0f, 2.0f, aspect, 1.0f, 0, 2048), 0, 0,
                   int32_t(std::ceil((float(10 - 160) * aspect + 160.0f) * 2.0f)), 20);
    }
    // Right anchored at the framebuffer's right edge keeps ending there.
    expectRect(scissor(FixedRect(1200, 0, 1280, 4), 2.0f, 2.0f, 0.75f, 1.0f, 2048, 1024), 530, 0, 640, 2);
    // Weight 0: every origin is the centre, but the edge is still snapped and shifted.
    expectRect(scissor(FixedRect(0, 0, 1280, 4), 3.0f, 3.0f, 0.5f, 0.0f, 0, 2048, 2), 238, 0, 720, 3);
    // A null rectangle is the empty scissor.
    expectRect(scissor(FixedRect(), 2.0f, 2.0f, 1.0f, 1.0f, 0, 0), 0, 0, 0, 0);
    // Vertical scales below a half snap by one pixel instead of dividing by zero.
    expectRect(scissor(FixedRect(0, 0, 1280, 960), 0.25f, 0.25f, 1.0f, 1.0f, 0, 1024), 0, 0, 80, 60);
}

TEST(AspectRect, ViewportForm) {
    const DLR::AspectTransform t{2.0f, 2.0f, 320, 0.75f, 1.0f};
    rhi::RenderViewport v = DLR::aspectViewportRect(FixedRect(0, 0, 640, 480), t, 0.0f, 2048, 2048);
    // Without origins both edges move about the centre: 0 becomes 40 and 160 stays, then doubling
    // gives 80 to 320, a width of 240.
    EXPECT_EQ(v.x, 80.0f);
    EXPECT_EQ(v.width, 240.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.height, 240.0f);
    EXPECT_EQ(v.maxDepth, 1.0f);
    // The third argument of 1 is taken off both anchored edges: the left becomes 0 - 1 = -1 and
    // the right 200 * 2 - 1 = 399, so the width stays 400.
    v = DLR::aspectViewportRect(FixedRect(0, 0, 640, 480), t, 1.0f, 0, 1024);
    EXPECT_EQ(v.x, -1.0f);
    EXPECT_EQ(v.width, float(std::round((160.0f - 320.0f) * 0.75f + 320.0f) * 2.0f) - 1.0f - (-1.0f));
    // A vertical scale of 0 (a valid setting) gives finite edges.
    const DLR::AspectTransform flat{0.0f, 0.0f, 320, 1.0f, 1.0f};
    v = DLR::aspectViewportRect(FixedRect(4, 4, 40, 40), flat, 0.0f, 0, 1024);
    // Only finiteness is required, since a division by the zero scale would show up as infinity or
    // NaN.
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.width));
}

} // namespace
