// The trail and ring, the glow and the puffs: the trail's staggered phases, fade and sides, its
// hiding and the ring's first frame; the glow's conditions, draws and offsets; the puffs'
// activity, waits, alphas and the launch counter shared by the vehicles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects_fixture.h"

namespace effects_test::sprites {
namespace {

namespace eff = kravel::vehicle::effect;
constexpr std::uint32_t v = vehicle_0;
// Trail and ring share these draw objects: the trail uses the first eight, the ring all ten.
constexpr std::uint32_t slot(std::uint32_t i) { return v + V::effect_object(V::trail, i); }
constexpr std::uint32_t slot_item(std::uint32_t i) { return v + V::effect_item(V::trail_items, i); }
constexpr std::uint32_t glow(std::uint32_t i) { return v + V::effect_object(V::glow, i); }
constexpr std::uint32_t puff(std::uint32_t i) { return v + V::effect_object(V::puffs, i); }
constexpr std::uint32_t puff_item(std::uint32_t i) { return v + V::effect_item(V::puff_items, i); }
// Both are bits of the word at the start of the vehicle record. The effect bits and the puffs'
// activity live in a different word, at V::status, where bit 26 means something else.
constexpr std::uint32_t bit26 = 1u << 26, ring_layout = 1u << 30;

class Sprites : public EffectsTest {
protected:
    // Every test starts from a vehicle that has been through the set-up pass, so the trail's
    // phases are at their start and the puffs are idle.
    Sprites() {
        fill_vehicle(v);
        run(func_80013FA8, v);
    }
    std::vector<std::int16_t> phases(std::uint32_t n = 8) const {
        std::vector<std::int16_t> p;
        for (std::uint32_t i = 0; i < n; i++) p.push_back(std::int16_t(rdram.h(slot_item(i) + 2)));
        return p;
    }
    // A seed whose draws after it satisfy `want` (tried from `from` on).
    template <typename F>
    std::uint32_t seed_where(F want, std::uint32_t from = 1) const {
        // Replays the generator on a copy and returns the state before the first draw, ready to be
        // stored as the seed. Seed 1, for example, draws 16838 first and so meets an "even"
        // condition at once. There is no upper limit, so the condition must be satisfiable, and it
        // can look at two draws only.
        for (std::uint32_t s = from;; s++) {
            std::uint32_t x = s;
            std::vector<std::uint32_t> d;
            for (int k = 0; k < 2; k++) {
                x = x * 1103515245u + 12345u;
                d.push_back((x >> 16) % 32767u);
            }
            if (want(d)) return s;
        }
    }
};

// The first frame shows the starting phases without advancing them. After that each item steps by
// one and wraps from 16 to 0, so the pair that starts at 12 reaches 16 after four steps and 0
// after five. The inequality for n < 17 proves that the period is 17 and not a divisor of a longer
// run.
TEST_F(Sprites, TrailPhasesStartStaggeredAndCycleThroughSeventeenSteps) {
    rdram.w(v + V::status) = eff::trail;
    const std::vector<std::int16_t> start = {0, 0, 4, 4, 8, 8, 12, 12};
    run(func_800135A0, v);
    EXPECT_EQ(phases(), start);
    std::vector<std::int16_t> first;
    for (int n = 1; n <= 17; n++) {
        const std::uint32_t before = seed();
        run(func_800135A0, v);
        EXPECT_EQ(draws_since(before), 8);
        first.push_back(phases()[0]);
        if (n < 17) {
            EXPECT_NE(phases(), start) << n;
        }
    }
    EXPECT_EQ(phases(), start);
    EXPECT_EQ(first, (std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0}));
    for (std::uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(flags(slot(i)), 0x33) << i;
        // The halfword at +36 is one of 0, 32, 64 or 96.
        EXPECT_EQ(rdram.h(slot(i) + 36) % 32, 0);
        EXPECT_LT(rdram.h(slot(i) + 36), 128);
    }
}

TEST_F(Sprites, HidingTheTrailZeroesTheRecordsAndRestartsThePhases) {
    rdram.w(v + V::status) = eff::trail;
    // Five frames move the phases off their start, so the restart checked at the end is a real
    // change.
    for (int n = 0; n < 5; n++) run(func_800135A0, v);
    // A non-zero word here makes the clearing visible.
    for (std::uint32_t i = 0; i < 8; i++) rdram.w(slot(i) + 156) = 0x1234;
    // Two ways to hide: the trail bit is off, or it is on while status bit 26 is set outside game
    // type 5. Neither may use up a random draw, as that would shift all later ones.
    for (const auto& [status, mode] : {std::pair<std::uint32_t, std::int8_t>{0, 0}, {bit26, 0}}) {
        rdram.w(v + V::status) = status == 0 ? 0 : eff::trail;
        rdram.w(v) = status;
        rdram.b(play_mode) = std::uint8_t(mode);
        const std::uint32_t before = seed();
        run(func_800135A0, v);
        EXPECT_EQ(draws_since(before), 0);
        for (std::uint32_t i = 0; i < 8; i++) {
            EXPECT_EQ(flags(slot(i)) & (hidden | 0x02), hidden) << i;
            EXPECT_EQ(rdram.w(slot(i) + 156), 0u);
            EXPECT_EQ(rdram.bytes(slot_item(i), 20), std::vector<std::uint8_t>(20, 0)) << i;
        }
    }
    // V::status still holds the trail bit from the last round, so the game type alone brings the
    // trail back.
    rdram.w(v) = bit26;
    rdram.b(play_mode) = 5;
    run(func_800135A0, v);
    EXPECT_EQ(phases(), (std::vector<std::int16_t>{0, 0, 4, 4, 8, 8, 12, 12})) << "game type 5 shows it again";
}

// The alpha falls from 255 at distance 0 to 0 at 6 and stays there. A negative distance is not
// held at full (-1 gives 49), whereas NaN gives 255.
TEST_F(Sprites, TrailFadesWithTheHitDistance) {
    rdram.w(v + V::status) = eff::trail;
    const struct {
        float f;
        std::uint8_t alpha;
    } cases[] = {{0.0f, 255}, {5.2f, 5}, {6.0f, 0}, {40.0f, 0}, {-1.0f, 49}, {std::numeric_limits<float>::quiet_NaN(), 255}};
    for (const auto& c : cases) {
        rdram.set_f(v + V::probe_distance, c.f);
        run(func_800135A0, v);
        for (std::uint32_t i = 0; i < 8; i++) EXPECT_EQ(rdram.b(slot(i) + 55), c.alpha) << c.f << " " << i;
    }
}

TEST_F(Sprites, TheTwoItemsOfAPairSitOnOppositeSides) {
    rdram.w(v + V::status) = eff::trail;
    // The second frame takes the phases one step past their start, to 1, 5, 9 and 13 for the four
    // pairs.
    run(func_800135A0, v);
    run(func_800135A0, v);
    for (std::uint32_t pair = 0; pair < 4; pair++) {
        const std::vector<std::int16_t> p = phases();
        EXPECT_EQ(p[2 * pair], p[2 * pair + 1]);
        const auto a = rdram.floats(slot(2 * pair) + 56, 3), b = rdram.floats(slot(2 * pair + 1) + 56, 3);
        // L is taken from the first component and must come out the same from the other two, which
        // proves the offset is parallel to the side vector. This needs every component of that
        // vector to be non-zero.
        const auto h = rdram.floats(v + V::ground_side, 3);
        // b - a = 2 L H with L > 0: along H, the odd item on its plus side.
        const double l = (double(b[0]) - double(a[0])) / (2.0 * double(h[0]));
        EXPECT_GT(l, 0.0);
        for (std::uint32_t c = 1; c < 3; c++) EXPECT_NEAR((double(b[c]) - double(a[c])) / (2.0 * double(h[c])), l, 1e-4) << pair;
    }
}

TEST_F(Sprites, TheRingsFirstFrameSetsItUpAndSetsStatusBit30) {
    record_own(0x80014000);
    // Both effect bits are set, and the ring must win over the trail.
    rdram.w(v + V::status) = eff::ring | eff::trail;
    // An unrelated bit that has to survive when bit 30 is added.
    rdram.w(v) = 0x00800000;
    const std::uint32_t before = seed();
    run(func_80013F40, v);
    EXPECT_EQ(rdram.w(v), 0x00800000u | ring_layout);
    EXPECT_EQ(table.count(0x80014000), 1u);
    run(func_80013F40, v);
    EXPECT_EQ(table.count(0x80014000), 1u) << "once per vehicle";
    const float rim = float(5.0 * double(rdram.f(v + V::probe_hit)));
    for (std::uint32_t i = 0; i < 10; i++) {
        EXPECT_EQ(rdram.h(slot(i) + 6), 391) << i;
        EXPECT_EQ(flags(slot(i)), 0x33) << i;
        // The ten objects form a chain through +164, each pointing to the next one 184 bytes on,
        // and the last holds 0.
        EXPECT_EQ(rdram.w(slot(i) + 164), i < 9 ? slot(i) + 184 : 0u);
        // The middle scale alternates: 0.5 for even objects, 1.0 for odd ones.
        EXPECT_EQ(rdram.floats(slot(i) + 80, 3), (std::vector<float>{0.75f, float(double(1 + (i & 1)) * 0.5), 0.75f}));
        EXPECT_EQ(rdram.b(slot(i) + 55), 127);
        if (i < 8) {
            EXPECT_EQ(rdram.w(slot(i)), 0x80096430u) << "the trail's model stays";
        }
    }
    EXPECT_NEAR(rdram.f(slot(0) + 56), rim + 12.5f * rdram.f(v + V::body_axes + 24), 1e-4f) << "angle 0: along U";
    // Ring: ten draws a frame, no trail and no glow (bit 17).
    EXPECT_EQ(draws_since(before), 20);
    for (std::uint32_t i = 0; i < 3; i++) EXPECT_NE(flags(glow(i)) & hidden, 0);
}

// Glow.

TEST_F(Sprites, GlowConditionsAndDraws) {
    // The parity of the first draw decides whether the glow shows on a frame where its conditions
    // hold.
    const auto even_first = [](const std::vector<std::uint32_t>& d) { return d[0] % 2 == 0; };
    const auto odd_first = [](const std::vector<std::uint32_t>& d) { return d[0] % 2 == 1; };
    // Three outcomes by draw count: a failed condition draws nothing, an odd first draw stops
    // after one, and a shown glow makes five. The gauge limit includes 60.0, and NaN counts as
    // reaching it.
    const struct {
        const char* what;
        std::uint32_t status, effects;
        float gauge;
        bool even;
        int draws;
        bool shown;
    } cases[] = {
        {"59.9", 0, 0, 59.9f, true, 0, false},
        {"60.0, even", 0, 0, 60.0f, true, 5, true},
        {"60.0, odd", 0, 0, 60.0f, false, 1, false},
        {"NaN", 0, 0, std::numeric_limits<float>::quiet_NaN(), true, 5, true},
        {"ring", 0, eff::ring, 80.0f, true, 0, false},
        {"status bit 28", 1u << 28, 0, 80.0f, true, 0, false},
        {"status bit 26", bit26, 0, 80.0f, true, 0, false},
    };
    for (const auto& c : cases) {
        rdram.w(v) = c.status;
        rdram.w(v + V::status) = c.effects;
        rdram.set_f(v + V::gauge_percent, c.gauge);
        const std::uint32_t s = c.even ? seed_where(even_first) : seed_where(odd_first);
        rdram.w(addr::random_state) = s;
        run(func_80013C8C, v);
        EXPECT_EQ(draws_since(s), c.draws) << c.what;
        for (std::uint32_t i = 0; i < 3; i++) EXPECT_EQ((flags(glow(i)) & hidden) == 0, c.shown) << c.what;
    }
}

TEST_F(Sprites, GlowOffsetsAlongTheForwardRow) {
    const float pos[3] = {rdram.f(v + V::body_position), rdram.f(v + V::body_position + 4), rdram.f(v + V::body_position + 8)};
    const auto w = rdram.floats(v + V::display_axes + 24, 3);
    for (std::uint32_t k = 0; k < 3; k++) {
        // An even first draw makes the glow visible, and the second draw modulo 3 picks the
        // offset: 0, -1.25 or -2.5 along the forward row.
        const std::uint32_t s = seed_where([k](const std::vector<std::uint32_t>& d) { return d[0] % 2 == 0 && d[1] % 3 == k; });
        rdram.w(addr::random_state) = s;
        run(func_80013C8C, v);
        const float m = -1.25f * float(k);
        for (std::uint32_t i = 0; i < 3; i++) {
            for (std::uint32_t c = 0; c < 3; c++) {
                EXPECT_NEAR((double(rdram.f(glow(i) + 56 + 4 * c)) - double(pos[c])) / double(w[c]), m, 1e-4) << k;
                EXPECT_EQ(rdram.w(glow(i) + 56 + 4 * c), rdram.w(glow(0) + 56 + 4 * c)) << "one position";
            }
            EXPECT_EQ(rdram.floats(glow(i) + 80, 3), (std::vector<float>{0.625f, 0.625f, 1.0f}));
            // The halfword at +36 is one of five multiples of 64, from 0 to 256.
            EXPECT_EQ(rdram.h(glow(i) + 36) % 64, 0);
            EXPECT_LT(rdram.h(glow(i) + 36), 320);
        }
    }
}

// Puffs.

class Puffs : public Sprites {
protected:
    // Replaces the whole effect word: low goes to bits 26 to 28, high to bits 23 to 25, and the
    // trail and ring bits end up clear.
    void activity(std::uint32_t low, std::uint32_t high = 0) { rdram.w(v + V::status) = low << 26 | high << 23; }
    void frame() { run(func_80014534, v); }
    bool shown(std::uint32_t i) const { return (flags(puff(i)) & hidden) == 0; }
    // The item's first halfword counts down the frames it has left, including any wait before it
    // appears.
    std::int16_t state(std::uint32_t i, std::uint32_t of = v) const {
        return std::int16_t(rdram.h(of + V::effect_item(V::puff_items, i)));
    }
};

TEST_F(Puffs, ItemZeroShowsThreeFramesAndStartsAgainWhileActive) {
    activity(1);
    std::vector<int> alphas;
    for (int n = 0; n < 4; n++) {
        frame();
        EXPECT_TRUE(shown(0));
        alphas.push_back(rdram.b(puff(0) + 55));
    }
    // The alpha drops by 77 a frame, and the fourth frame is already a new launch, with no hidden
    // frame between.
    EXPECT_EQ(alphas, (std::vector<int>{254, 177, 100, 254}));
    EXPECT_EQ(rdram.w(puff(0) + 172), 0x8008AEB8u);
}

TEST_F(Puffs, ActivityZeroHidesIdleItemsWhileRunningOnesFinish) {
    activity(1);
    frame();
    activity(0);
    for (int n = 1; n <= 3; n++) {
        frame();
        // The count after the launch frame is 2, then 1 and 0. The item is still shown on the
        // frame that reaches 0 and is hidden on the next, so n = 2 shows with state 0.
        EXPECT_EQ(shown(0), n < 3) << n;
        EXPECT_EQ(state(0), std::max(0, 2 - n));
    }
    EXPECT_TRUE(shown(4)) << "items 4..9 run on for their fifteen frames";
    EXPECT_EQ(state(4), 15 - 1 - 3);
}

// A low value of 5 counts as no activity. Status bit 26 mutes the low field except in game type 5,
// and bit 27 mutes it even there. The high field is active despite either bit.
TEST_F(Puffs, TheActivityValue) {
    const struct {
        std::uint32_t low, high, status;
        std::int8_t mode;
        bool active;
    } cases[] = {{5, 0, 0, 0, false}, {1, 0, bit26, 0, false}, {1, 0, 1u << 27, 5, false}, {0, 1, bit26, 0, true},
                 {5, 4, 1u << 27, 0, true}, {1, 0, bit26, 5, true}, {7, 0, 0, 0, true}};
    for (const auto& c : cases) {
        // Set up again, since a puff still running from the previous row would show even with no
        // activity.
        run(func_80014420, v);
        activity(c.low, c.high);
        rdram.w(v) = c.status;
        rdram.b(play_mode) = std::uint8_t(c.mode);
        frame();
        EXPECT_EQ(shown(0), c.active) << c.low << " " << c.high << " " << c.status;
        // A launch stores 3 and the same frame takes one off.
        EXPECT_EQ(state(0), c.active ? 2 : 0);
    }
}

TEST_F(Puffs, LaunchesWaitByTheCounterAndTheCounterRunsOnAcrossVehicles) {
    // The counter lies outside the vehicle record, so it is set here to make the first launch N =
    // 0.
    rdram.w(0x8008B1B0) = 0;
    activity(2);
    // A launch with counter N starts at 15 + 3 * (N mod 3) and shows once its count is below 15.
    // Item 5 (N = 1) starts at 18, stands at 17 after frame 0 and at 14 after frame 3, its first
    // visible one; item 6 starts at 21 and waits until frame 6.
    for (int n = 0; n < 8; n++) {
        frame();
        EXPECT_EQ(shown(4), true) << n;
        EXPECT_EQ(shown(5), n >= 3) << n;
        EXPECT_EQ(shown(6), n >= 6) << n;
        EXPECT_EQ(shown(7), true) << n << ": N = 3 waits as N = 0";
    }
    // Six items launched once each, and eight frames are too few for a second launch.
    EXPECT_EQ(rdram.w(0x8008B1B0), 6u);
    // A second vehicle's launches take the counter on.
    const std::uint32_t v1 = vehicle(1);
    fill_vehicle(v1, 1.0f);
    run(func_80013FA8, v1);
    rdram.w(v1 + V::status) = 2u << 26;
    run(func_80014534, v1);
    EXPECT_EQ(rdram.w(0x8008B1B0), 4u) << "(6 + 6) mod 8";
    // The counter wraps at 8 before the modulo by 3, so N = 7 gives 18 and the next launch, N = 0,
    // goes back to 15 instead of on to 21.
    const std::int16_t want[6] = {15, 18, 15, 18, 21, 15};   // N = 6, 7, 0, 1, 2, 3
    for (std::uint32_t i = 4; i < 10; i++) EXPECT_EQ(state(i, v1), want[i - 4] - 1) << i;
}

} // namespace
} // namespace effects_test::sprites
