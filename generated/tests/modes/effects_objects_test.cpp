// The ground object, the exhaust and boost flames, the pulse effect and the five-sprite burst:
// fades and sizes, what hides them and what they leave alone, lengths from the flame ratio and the
// draw, the colour lattice, the pulse phases, the burst's selector, draws and levels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects_fixture.h"

namespace effects_test::objects {
namespace {

constexpr std::uint32_t v = vehicle_0;
constexpr std::uint32_t ground = v + V::ground_object;
constexpr std::uint32_t flame(std::uint32_t i) { return v + V::effect_object(V::flames, i); }
constexpr std::uint32_t boost(std::uint32_t j) { return v + V::effect_object(V::boost_flames, j); }
constexpr std::uint32_t pulse(std::uint32_t i) { return v + V::effect_object(V::pulses, i); }
constexpr std::uint32_t burst(std::uint32_t i) { return v + V::effect_object(V::puffs, i); }
constexpr std::uint32_t burst_item(std::uint32_t i) { return v + V::effect_item(V::puff_items, i); }
// Both bits belong to the record's first word, rdram.w(v). That is a different word from v +
// V::status, which holds the effect switches and the burst's selector, and several tests write
// both.
constexpr std::uint32_t bit26 = 1u << 26, bit27 = 1u << 27;

// Starts each test with a filled vehicle whose effect objects have been set up. The fill has to
// come first, because the ground object's set-up is passed the type byte that it writes.
class Objects : public EffectsTest {
protected:
    Objects() {
        fill_vehicle(v);
        call(func_80011820, Args().w(ground).w(std::uint32_t(std::int32_t(rdram.b(v + V::type)))));
        run(func_80013FA8, v);
    }
    std::vector<std::uint8_t> record() const { return rdram.bytes(v, kravel::vehicle::vehicle_size); }
    // The record's bytes against `before` with the flags halfwords of `objects` masked.
    void expect_only_flags_changed(const std::vector<std::uint8_t>& before, std::initializer_list<std::uint32_t> objects) {
        std::vector<std::uint8_t> now = record(), was = before;
        for (std::uint32_t o : objects) {
            EXPECT_EQ(flags(o) & hidden, hidden) << std::hex << o;
            // Halfwords are big-endian in the record, so the high byte is at +4.
            EXPECT_EQ(std::uint16_t(was[o - v + 4] << 8 | was[o - v + 5]) | hidden, flags(o)) << std::hex << o;
            now[o - v + 4] = now[o - v + 5] = was[o - v + 4] = was[o - v + 5] = 0;
        }
        EXPECT_EQ(now, was);
    }
};

TEST_F(Objects, GroundObjectSetUpFromTheTypesTable) {
    // The pattern makes sure that the values checked below come from the set-up and not from the
    // constructor's earlier call for type 2.
    rdram.fill(ground, 184, 0xA5);
    call(func_80011820, Args().w(ground).w(3));
    EXPECT_EQ(rdram.w(ground), 0x80096300u);
    EXPECT_EQ(flags(ground), 0x13);
    EXPECT_EQ(rdram.h(ground + 6), 2);
    EXPECT_EQ(rdram.w(ground + 52), 0xFFFFFFFFu);
    EXPECT_EQ(rdram.bytes(ground + 92, 64), rdram.bytes(0x80097130, 64));
    EXPECT_EQ(rdram.w(ground + 168), 0u);
    // Table entries are 8 bytes apart, so type 3 uses the one at +24.
    EXPECT_EQ(rdram.w(ground + 172), data::ground_list_base + 8 * 3);
}

TEST_F(Objects, GroundObjectFadesAndShrinksWithTheHitDistance) {
    // The two huge distances reach the limits: far away gives alpha 60 and the lower size, far
    // below gives 220 and the upper size. At 2.5 the slope counts half as much as at the reference
    // distance, and alpha falls from 200 to 150.
    const struct {
        float h;
        std::uint8_t alpha;
        float size;
    } cases[] = {{float(data::fade_reference), 200, float(data::size_base + data::size_slope)},
                 {1.0e6f, 60, data::size_lower},
                 {-1.0e6f, 220, data::size_upper},
                 {2.5f, 150, float(data::size_base + data::size_slope * 0.5)}};
    for (const auto& c : cases) {
        rdram.set_f(v + V::probe_distance, c.h);
        run(func_800118B4, v);
        EXPECT_EQ(rdram.b(ground + 55), c.alpha) << c.h;
        // The 1.5 is the body scale written by fill_vehicle, which the size multiplies on the
        // three axes.
        EXPECT_EQ(rdram.floats(ground + 80, 3), std::vector<float>(3, 1.5f * c.size)) << c.h;
        EXPECT_EQ(flags(ground), 0x13);
    }
    // The position: five times the ground point, in double precision.
    EXPECT_EQ(rdram.f(ground + 56), float(double(rdram.f(v + V::probe_hit)) * 5.0));
}

TEST_F(Objects, GroundObjectUnderStatusBit26) {
    run(func_800118B4, v);
    rdram.w(v) |= bit26;
    rdram.set_f(v + V::probe_distance, 40.0f);
    rdram.b(play_mode) = 5;
    run(func_800118B4, v);
    EXPECT_EQ(flags(ground) & hidden, 0) << "game type 5 shows it";
    EXPECT_EQ(rdram.b(ground + 55), 60);
    rdram.b(play_mode) = 0;
    // The distance changes before the snapshot, so an update that hid the object but still
    // computed its fade would be caught: alpha would move from 60 to 200.
    rdram.set_f(v + V::probe_distance, 2.0f);
    const auto before = record();
    run(func_800118B4, v);
    expect_only_flags_changed(before, {ground});
    rdram.w(v) &= ~bit26;
    run(func_800118B4, v);
    EXPECT_EQ(flags(ground) & hidden, 0);
    EXPECT_EQ(rdram.b(ground + 55), 200);
}

TEST_F(Objects, GroundObjectHandsMinusInfinityToTheArcTangentWhenTheNormalIsUp) {
    std::vector<float> seen;
    // The recorder notes the argument in f12 and then runs the approximation, so the caller still
    // gets an angle to work with.
    table.record(kravel::modes::effects::nb::atanf, [&seen](std::uint8_t* rd, kravel_context* ctx) {
        seen.push_back(ctx->f12.fl);
        atanf_approx(rd, ctx);
    });
    for (float nx : {1.0f, 1.5f}) {
        rdram.set_f(v + V::probe_normal_smoothed, nx);
        run(func_800118B4, v);
    }
    ASSERT_EQ(seen.size(), 2u);
    // A normal of exactly 1 and one above it must give the same infinity; a NaN would fail, since
    // it equals nothing.
    for (float x : seen) EXPECT_EQ(x, -std::numeric_limits<float>::infinity());
}

// Flames.

class Flames : public Objects {
protected:
    void ratio(float r) { rdram.set_f(v + V::speed, r * 12.0f); }   // the parameter block's +8 is 12
    void frame() { run(func_80011DCC, v); }
    // Objects lie 184 bytes apart. The negated result says that at least one of the group is
    // shown, not that each one is.
    bool all_hidden(std::uint32_t first, std::uint32_t n) const {
        bool all = true;
        for (std::uint32_t i = 0; i < n; i++) all = all && (flags(first + 184 * i) & hidden) != 0;
        return all;
    }
};

TEST_F(Flames, TypeZeroOrStatusBit26HidesBothGroupsWithoutADraw) {
    rdram.w(v + V::status) = kravel::vehicle::effect::boost_flames;
    // A ratio of 2 is above both the boost and the flicker thresholds, so only the type, the
    // status and the mode can hide the flames here.
    ratio(2.0f);
    // Mode 5 overrides status bit 26 but not type 0, which hides the flames in that mode too.
    const struct {
        std::uint8_t type;
        std::uint32_t status;
        std::int8_t mode;
        bool shown;
    } cases[] = {{0, 0, 0, false}, {2, bit26, 0, false}, {2, bit26, 5, true}, {0, 0, 5, false}, {2, 0, 0, true}};
    for (const auto& c : cases) {
        rdram.b(v + V::type) = c.type;
        rdram.w(v) = c.status;
        rdram.b(play_mode) = std::uint8_t(c.mode);
        const std::uint32_t before = seed();
        frame();
        EXPECT_EQ(!all_hidden(flame(0), 4), c.shown) << int(c.type) << " " << c.status << " " << int(c.mode);
        EXPECT_EQ(!all_hidden(boost(0), 2), c.shown);
        EXPECT_EQ(draws_since(before), c.shown ? 1 : 0) << "one flicker draw above the threshold";
    }
}

TEST_F(Flames, TheRatioChoosesTheGroupsAndTheLengths) {
    rdram.w(v + V::status) = kravel::vehicle::effect::boost_flames;
    // r of 0 or below hides group A; r equal to the boost threshold hides group B.
    for (float r : {0.0f, -0.5f}) {
        ratio(r);
        frame();
        EXPECT_TRUE(all_hidden(flame(0), 4)) << r;
        EXPECT_TRUE(all_hidden(boost(0), 2)) << r;
    }
    rdram.set_f(v + V::speed, 6.0f);   // r = 0.5 exactly
    frame();
    EXPECT_FALSE(all_hidden(flame(0), 4));
    EXPECT_TRUE(all_hidden(boost(0), 2));
    rdram.set_f(v + V::speed, 6.0001f);
    frame();
    EXPECT_FALSE(all_hidden(boost(0), 2));
    // Divided in float and widened only for the product; another order of rounding could miss the
    // exact comparison.
    const float r = 6.0001f / 12.0f;
    EXPECT_EQ(rdram.f(flame(1) + 80), float(data::inner_length * double(r))) << "below the flicker threshold";
    // Just above the flicker threshold the length comes from the draw.
    rdram.set_f(v + V::speed, 18.001f);
    // The next seed is worked out before frame() advances it. The unsigned product wraps at 32
    // bits as the generator does.
    const std::uint32_t s = seed() * 1103515245u + 12345u;
    // k runs from 0 to 5, so the drawn length starts at 0.5 and grows by flicker_step for each
    // unit.
    const std::int32_t k = std::int32_t((s >> 16) % 32767u) % 6;
    frame();
    const float drawn = float(data::flicker_step * double(k) + 0.5);
    EXPECT_EQ(rdram.f(flame(1) + 80), float(data::inner_length * double(drawn)));
    EXPECT_EQ(rdram.f(flame(0) + 88), float(data::outer_length * double(drawn)));
}

TEST_F(Flames, BoostByteTwoKeepsTheOuterLengthAndTriplesTheTurningFlames) {
    rdram.w(v + V::status) = kravel::vehicle::effect::boost_flames;
    // The ratio 9 / 12 = 0.75 shows both groups but stays below the flicker threshold, so no
    // random draw changes the length between the frames compared here.
    rdram.set_f(v + V::speed, 9.0f);
    rdram.w(race_frame) = 7;   // k = 1
    frame();
    const float outer = rdram.f(flame(0) + 88);
    EXPECT_EQ(outer, float(data::outer_length * (9.0 / 12.0)));
    rdram.b(v + V::dash_frames) = 2;
    frame();
    EXPECT_EQ(rdram.f(flame(0) + 88), outer);
    // For k = 1 the factor is 0.8 + 0.1 = 0.9, and byte 2 triples it to about 2.7. It scales the
    // matrix row at +32.
    const float s = float(0.8 + 0.3 * 1.0 / 3.0) * 3.0f;
    for (std::uint32_t j = 0; j < 2; j++) {
        for (std::uint32_t c = 0; c < 4; c++) {
            EXPECT_EQ(rdram.f(boost(j) + 92 + 32 + 4 * c), s * rdram.f(v + V::body_object_matrix + 32 + 4 * c)) << j << c;
        }
    }
    // Byte 1, unlike 2, multiplies the outer length by dash_length.
    rdram.b(v + V::dash_frames) = 1;
    frame();
    EXPECT_EQ(rdram.f(flame(0) + 88), float(double(outer) * data::dash_length));
}

TEST_F(Flames, EveryChannelReachesTheOtherColourSetInTwentyShownFrames) {
    rdram.set_f(v + V::speed, 9.0f);
    // The channels differ by 140, 140, 220 and 100. Over twenty frames that is 7, 7, 11 and 5 per
    // frame, so they can land on the target together without a remainder.
    const std::vector<std::uint8_t> warm = {240, 100, 30, 110}, cool = {100, 240, 250, 210};
    // Cool comes first, so this pass also shows that the set-up leaves the colours twenty frames
    // away from it; the second pass then runs the whole way back.
    for (bool to_warm : {false, true}) {
        rdram.w(v + V::status) = kravel::vehicle::effect::boost_flames | (to_warm ? kravel::vehicle::effect::flame_colour : 0);
        const auto& target = to_warm ? warm : cool;
        for (int n = 1; n <= 20; n++) {
            frame();
            // False as long as one channel is still on its way, so the check below finds the frame
            // in which the last one arrives.
            const bool there = rdram.bytes(flame(0) + 52, 4) == target && rdram.bytes(flame(2) + 52, 4) == target &&
                               rdram.bytes(boost(0) + 52, 3) == std::vector<std::uint8_t>(target.begin(), target.begin() + 3) &&
                               rdram.bytes(boost(1) + 52, 3) == std::vector<std::uint8_t>(target.begin(), target.begin() + 3);
            EXPECT_EQ(there, n == 20) << n << (to_warm ? " to warm" : " to cool");
        }
        frame();
        EXPECT_EQ(rdram.bytes(flame(0) + 52, 4), target) << "it stays";
        EXPECT_EQ(rdram.b(boost(0) + 55), 100) << "the turning flames' alpha is not stepped";
        EXPECT_EQ(rdram.bytes(flame(1) + 52, 4), std::vector<std::uint8_t>(4, 255)) << "the inner flames keep white";
    }
}

// Pulse.

TEST_F(Objects, PulsePhasesGiveTheAlphas) {
    rdram.w(v + V::status) = kravel::vehicle::effect::pulse;
    const struct {
        std::uint32_t frame;
        std::uint8_t alpha[3];
    } cases[] = {{0, {255, 255 - 36, 255 - 156}}, {29, {81, 255 - 6 * 19, 255 - 6 * 9}}, {40, {255 - 60, 255, 255 - 6 * 20}}};
    for (const auto& c : cases) {
        rdram.w(race_frame) = c.frame;
        run(func_800128BC, v);
        for (std::uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(rdram.b(pulse(i) + 55), c.alpha[i]) << c.frame << " " << i;
            EXPECT_EQ(rdram.bytes(pulse(i) + 52, 3), (std::vector<std::uint8_t>{10, 240, 30}));
            EXPECT_EQ(flags(pulse(i)), 0x13);
        }
    }
}

TEST_F(Objects, PulseOffSetsTheHiddenFlagAndNothingElse) {
    rdram.w(v + V::status) = kravel::vehicle::effect::pulse;
    run(func_800128BC, v);
    // Every other bit is set, so the pulse bit alone decides.
    rdram.w(v + V::status) = ~kravel::vehicle::effect::pulse;
    const auto before = record();
    run(func_800128BC, v);
    expect_only_flags_changed(before, {pulse(0), pulse(1), pulse(2), v + V::pulse_glow});
}

// Burst.

class Burst : public Objects {
protected:
    Burst() { run(func_80012DA0, v); }
    // Replaces the whole word, so selecting a value also clears the switches below bit 26.
    void selector(std::uint32_t k) { rdram.w(v + V::status) = k << 26; }
    std::int16_t timer(std::uint32_t i) const { return std::int16_t(rdram.h(burst_item(i))); }
    std::int16_t level(std::uint32_t i) const { return std::int16_t(rdram.h(burst_item(i) + 2)); }
};

TEST_F(Burst, SelectorFiveAndStatusBit27StopTheRestarts) {
    // Selector 5 and bit 27 stop the restarts, bit 27 even in mode 5, while bit 26 gives way to
    // that mode.
    const struct {
        std::uint32_t k, status;
        std::int8_t mode;
        bool restarts;
    } cases[] = {{5, 0, 0, false}, {3, bit27, 5, false}, {3, bit26, 0, false}, {3, bit26, 5, true}, {1, 0, 0, true}};
    for (const auto& c : cases) {
        // Zeroed timers make a 6 below proof of a restart in this very run.
        for (std::uint32_t i = 0; i < 5; i++) rdram.h(burst_item(i)) = 0;
        selector(c.k);
        rdram.w(v) = c.status;
        rdram.b(play_mode) = std::uint8_t(c.mode);
        const std::uint32_t before = seed();
        run(func_80012EFC, v);
        for (std::uint32_t i = 0; i < 5; i++) {
            EXPECT_EQ(timer(i), c.restarts ? 6 : 0) << c.k << " " << i;
            EXPECT_EQ((flags(burst(i)) & hidden) != 0, !c.restarts);
        }
        // Five sprites with seven draws each make 35.
        EXPECT_EQ(draws_since(before), c.restarts ? 35 : 0) << "seven draws per placement";
    }
}

TEST_F(Burst, APlacementDrawsSevenNumbersAndLowersTheLevel) {
    // The index 0x103 acts on item 3, so the 0x100 is dropped.
    call(func_80012FDC, Args().w(v).w(0x103));
    EXPECT_EQ(level(3), 10);
    EXPECT_EQ(rdram.bytes(burst_item(3) + 8, 12), rdram.bytes(v + V::face_contact, 12));
    std::vector<std::int16_t> levels = {level(3)};
    for (int n = 0; n < 6; n++) {
        const std::uint32_t before = seed();
        call(func_80013020, Args().w(v).w(3));
        EXPECT_EQ(draws_since(before), 7);
        levels.push_back(level(3));
    }
    // The level falls by 2 per placement and is held at 1, where 2 - 2 would have given 0.
    EXPECT_EQ(levels, (std::vector<std::int16_t>{10, 8, 6, 4, 2, 1, 1}));
    EXPECT_EQ(rdram.h(burst_item(3) + 4), 3) << "the whole part of +0x24";
    EXPECT_EQ(rdram.f(burst(3) + 88), 0.0f);
    EXPECT_EQ(flags(burst(3)), 0x33);
    EXPECT_EQ(rdram.b(burst(3) + 55), 255);
}

TEST_F(Burst, SixPlacementsAfterTheSelectorGoesOffThenHidden) {
    selector(2);
    // This run sets the timers to 6 while the selector is on; the runs below count them down.
    run(func_80012EFC, v);
    selector(0);
    for (int n = 1; n <= 7; n++) {
        const std::uint32_t before = seed();
        run(func_80012EFC, v);
        EXPECT_EQ(draws_since(before), n <= 6 ? 35 : 0) << n;
        for (std::uint32_t i = 0; i < 5; i++) {
            // Run 6 still places the sprites while taking the timer from 1 to 0. Run 7 finds 0,
            // draws nothing and hides them, so they stay visible for one frame with a timer of 0.
            EXPECT_EQ(timer(i), n <= 6 ? 6 - n : 0) << n;
            EXPECT_EQ((flags(burst(i)) & hidden) != 0, n == 7) << n;
        }
    }
}

} // namespace
} // namespace effects_test::objects
