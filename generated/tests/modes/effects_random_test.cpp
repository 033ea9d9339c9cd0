// The game's random numbers against a python LCG, the conversions, colour copy and record clear,
// the tuning routines on pad records, and the order of the effect set-up and per-frame passes.
#include <gtest/gtest.h>

#include "effects_fixture.h"

namespace effects_test::random {
namespace {

// The seed s with s * a + c = target (a is odd, so it has an inverse modulo 2^32).
std::uint32_t seed_before(std::uint32_t target) {
    // Newton's iteration modulo 2^32: an odd number times itself is 1 modulo 8, so the multiplier
    // starts as its own inverse in the low 3 bits. Each round doubles the correct bits (6, 12, 24,
    // 48), so four rounds cover the word and the fifth changes nothing. All of it relies on
    // unsigned wrap-around.
    std::uint32_t inverse = 1103515245u;
    for (int i = 0; i < 5; i++) inverse *= 2u - 1103515245u * inverse;
    return (target - 12345u) * inverse;
}

using RandomNumbers = EffectsTest;

// By hand: 1 * 1103515245 + 12345 = 0x41C67EA6, and its high half 0x41C6 is 16838, below 32767 and
// so returned unreduced.
TEST_F(RandomNumbers, SeedOneGivesTheFirstDraw) {
    rdram.w(addr::random_state) = 1;
    EXPECT_EQ(run(func_800113A0, 0), 16838);
    EXPECT_EQ(seed(), 0x41C67EA6u);
}

// A draw is the high half of the new seed modulo 32767, so 0x7FFF and 0xFFFE (2 * 32767) both give
// 0, 0xFFFF gives 1 and 0x7FFE gives the largest draw, 32766.
TEST_F(RandomNumbers, TheTopOfTheHighHalfFoldsBackToTheBottom) {
    const struct {
        std::uint32_t new_seed;
        std::int32_t draw;
    } cases[] = {{0x7FFF1234, 0}, {0xFFFE0000, 0}, {0xFFFFABCD, 1}, {0x7FFE0001, 32766}, {0x00010000, 1}};
    for (const auto& c : cases) {
        // The call advances the seed before it draws, so the state is planted one step earlier
        // than the seed under test.
        rdram.w(addr::random_state) = seed_before(c.new_seed);
        EXPECT_EQ(run(func_800113A0, 0), c.draw) << std::hex << c.new_seed;
        EXPECT_EQ(seed(), c.new_seed);
    }
}

TEST_F(RandomNumbers, DrawsSignedDrawsAndSignsMatchThePythonGenerator) {
    const struct {
        const char* mode;
        kravel_func f;
        std::uint32_t seed;
    } cases[] = {{"plain", func_800113A0, 1}, {"signed", func_800113DC, 77}, {"sign", func_80011428, 0xDEADBEEF}};
    for (const auto& c : cases) {
        constexpr int n = 10000;
        const std::vector<std::int64_t> want = python_lcg(c.seed, n, c.mode);
        // The oracle returns the n draws followed by the final seed. The size must hold before the
        // loop indexes the list and before back() is taken as the seed.
        ASSERT_EQ(want.size(), std::size_t(n + 1)) << "the oracle needs /usr/bin/python3";
        rdram.w(addr::random_state) = c.seed;
        for (int i = 0; i < n; i++) {
            const std::int32_t got = run(c.f, 0);
            ASSERT_EQ(got, want[std::size_t(i)]) << c.mode << " draw " << i;
            // The signed and sign routines must also leave the same value in the low word of r3.
            // The plain draw is not held to this.
            if (c.f != func_800113A0) {
                ASSERT_EQ(std::int32_t(std::uint32_t(caller.ctx().r3)), got);
            }
        }
        EXPECT_EQ(seed(), std::uint32_t(want.back())) << c.mode;
    }
}

TEST_F(RandomNumbers, SeedSetterConversionsColourCopyAndRecordClear) {
    call(func_8001145C, Args().w(0x12345678));
    EXPECT_EQ(seed(), 0x12345678u);

    // The first routine keeps the low 10 bits and the second the low 11, each then divided by its
    // own constant: 0xFFFFF7FF gives 1023, and 0x12345 gives 0x345. The inputs 0x400 and 0x800
    // hold just the first bit above each mask and must give 0. Results are compared as bits, so -0
    // would not pass for 0.
    const struct {
        kravel_func f;
        std::uint32_t a0;
        float want;
    } conversions[] = {{func_80011468, 0x400, 0.0f},
                       {func_80011468, 0xFFFFF7FF, 1023.0f / data::conversion_10},
                       {func_80011484, 0x800, 0.0f},
                       {func_80011484, 0x12345, 0x345 / data::conversion_11}};
    for (const auto& c : conversions) {
        call(c.f, Args().w(c.a0));
        EXPECT_EQ(bits(caller.f0()), bits(c.want)) << std::hex << c.a0;
    }

    // Entry 3 of four-byte colours lies at table + 12, which is also the return value. The
    // destination is deliberately odd, so the copy has to work on an unaligned address, and the
    // 0xA5 bytes on either side show that exactly four bytes are written.
    rdram.fill(0x80300000, 8, 0xA5);
    EXPECT_EQ(std::uint32_t(call(func_8001136C, Args().w(0x80300001).w(3))), data::colour_table + 12);
    EXPECT_EQ(rdram.bytes(0x80300000, 6),
              (std::vector<std::uint8_t>{0xA5, 0x13, 0x26, 0x39, 0x4C, 0xA5}));

    // The fill runs past the 20-byte record, so the byte at +20 shows a clear that goes too far.
    rdram.fill(0x80300100, 24, 0x5A);
    call(func_800114A0, Args().w(0x80300100));
    std::vector<std::uint8_t> cleared(20, 0);
    cleared[6] = cleared[7] = 0x5A;   // the padding halfword +6 stays
    EXPECT_EQ(rdram.bytes(0x80300100, 20), cleared);
    EXPECT_EQ(rdram.b(0x80300114), 0x5A);
}

// The controller reading's records: held (+2) and pressed (+4) of pads 0..2.
class Tuners : public EffectsTest {
protected:
    void pad(std::uint32_t n, std::uint16_t held, std::uint16_t pressed) {
        rdram.h(addr::pads + 8 * n + 2) = held;
        rdram.h(addr::pads + 8 * n + 4) = pressed;
    }
    std::vector<float> floats(std::uint32_t n) const { return rdram.floats(array, n); }
    static constexpr std::uint32_t array = 0x80300000;
};

// Pads 0 to 2 have every button down, so reading any of them would show. The colour bytes 01, FF,
// 80 and 00 include both ends of the range.
TEST_F(Tuners, PadThreeNeverChangesTheColourBytes) {
    for (std::uint32_t n = 0; n < 3; n++) pad(n, 0xFFFF, 0xFFFF);
    rdram.w(array) = 0x01FF8000;
    call(func_800114C0, Args().w(array));
    EXPECT_EQ(rdram.w(array), 0x01FF8000u);
}

// Pads 0 and 1 press everything, so a routine reading the wrong record would alter the floats. Six
// different start values also expose a swap.
TEST_F(Tuners, PadTwoFindsNothingWhileItsRecordIsCleared) {
    pad(0, 0xFFFF, 0xFFFF);
    pad(1, 0xFFFF, 0xFFFF);
    const std::vector<float> start = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    rdram.put_floats(array, start);
    call(func_8001159C, Args().w(array));
    call(func_800116AC, Args().w(array));
    EXPECT_EQ(floats(6), start);
}

// Several rows set a decoy in the field the routine must ignore: D-left is held while D-right is
// merely pressed, and B is pressed while Z is merely held. When B and Z come together both apply
// in turn, with a rounding to float between the two steps, so the expected value rounds twice as
// well.
TEST_F(Tuners, ButtonsChangeTheirFloats) {
    const float base = 10.0f;
    const struct {
        const char* what;
        kravel_func f;
        std::uint32_t pad;
        std::uint16_t held, pressed;
        // The step size as float bits for func_800117B0; the other rows pass 0.
        std::uint32_t a1;
        // Only as many leading floats as are listed here get compared.
        std::vector<float> want;
    } cases[] = {
        {"D-right", func_8001159C, 2, 0x0100, 0, 0, {base, base, base + 1.0f}},
        {"D-left", func_8001159C, 2, 0x0200, 0x0100, 0, {base, base, base - 1.0f}},
        {"B", func_80011624, 0, 0x2000, 0x4000, 0, {float(double(base) + data::tune_up)}},
        {"Z", func_80011624, 0, 0x4000, 0x2000, 0, {float(double(base) - data::tune_down)}},
        {"B and Z", func_80011624, 0, 0, 0x6000, 0, {float(float(double(base) + data::tune_up) - data::tune_down)}},
        {"C-left", func_800116AC, 2, 0, 0x0002, 0, {1.0f, 0.5f, 2.25f, data::preset_a[0], data::preset_a[1], data::preset_a[2]}},
        {"C-up", func_800116AC, 2, 0x0002, 0x0008, 0, {0.0f, 0.0f, 0.0f, data::preset_b[0], data::preset_b[1], data::preset_b[2]}},
        {"C-left and C-right", func_800116AC, 2, 0, 0x0003, 0, {1.0f, 0.5f, 2.25f, 0.0f, 0.0f, 0.0f}},
        {"C-left held", func_800117B0, 1, 0x0002, 0, bits(0.375f), {base + 0.375f}},
        {"C-right held", func_800117B0, 1, 0x0001, 0x0002, bits(0.375f), {base - 0.375f}},
    };
    for (const auto& c : cases) {
        // Buttons of the previous row must not carry over, as rows use different pads.
        for (std::uint32_t n = 0; n < 3; n++) pad(n, 0, 0);
        pad(c.pad, c.held, c.pressed);
        rdram.put_floats(array, std::vector<float>(6, base));
        call(c.f, Args().w(array).w(c.a1));
        EXPECT_EQ(floats(std::uint32_t(c.want.size())), c.want) << c.what;
    }
}

// The passes, with recording fakes at the effect modules.
class Passes : public EffectsTest {
protected:
    // This is the call order, not address order: 0x80014420 comes before 0x80013460.
    static constexpr std::uint32_t setups[7] = {0x80011B60, 0x80011CCC, 0x80012770, 0x80012848,
                                                0x80014420, 0x80013460, 0x80013B20};
    static constexpr std::uint32_t ring_setup = 0x80014000, flames = 0x80011DCC, pulse = 0x800128BC,
                                   puffs = 0x80014534, ring = 0x8001412C, trail = 0x800135A0, glow = 0x80013C8C;
};

TEST_F(Passes, TheSetUpPassCallsSevenModulesInOrder) {
    for (std::uint32_t a : setups) record({a});
    // The ring's set-up is recorded so that a call to it would show up in the order; the expected
    // list leaves it out.
    record({ring_setup});
    run(func_80013FA8, vehicle(3));
    EXPECT_EQ(order(), std::vector<std::uint32_t>(std::begin(setups), std::end(setups)));
    for (const auto& c : table.calls()) EXPECT_EQ(c.a[0], vehicle(3));
}

// With the bit clear at the start, the third module sets it and the ring must run; with it set,
// the trail must run. A pass that read the bit too early would pick the other module, and one that
// read it again after the fourth module flipped it back could run both.
TEST_F(Passes, ThePerFramePassReadsBit17OnceAfterTheThirdModule) {
    const std::uint32_t v = vehicle(1);
    record({flames, pulse, ring, trail, glow});
    // The third module turns the ring bit over; the fourth turns it back.
    const auto flip = [](std::uint8_t* rd, kravel_context*) { kravel::mem_w(rd, v + V::status) ^= 0x20000; };
    table.record(puffs, flip);
    table.record(ring, flip);
    table.record(trail, flip);
    for (bool bit_before : {false, true}) {
        table.forget_calls();
        rdram.w(v + V::status) = bit_before ? 0x20000u : 0u;
        run(func_80013F40, v);
        const std::uint32_t fourth = bit_before ? trail : ring;
        EXPECT_EQ(order(), (std::vector<std::uint32_t>{flames, pulse, puffs, fourth, glow})) << bit_before;
    }
}

// A count of 0 must run nothing, not one vehicle. With a count of 3, the i-th glow call must
// receive vehicle i.
TEST_F(Passes, TheVehicleStepRunsThePassPerVehicleWithinTheCount) {
    record({flames, pulse, puffs, ring, trail, glow});
    for (std::uint8_t count : {0, 3}) {
        table.forget_calls();
        rdram.b(addr::vehicle_count) = count;
        call(func_80018C84);
        EXPECT_EQ(table.count(glow), count);
        for (std::uint32_t i = 0; i < table.calls(glow).size(); i++) EXPECT_EQ(table.calls(glow)[i].a[0], vehicle(i));
    }
    // Calls were forgotten before the last round, so these are the three vehicles of count 3, each
    // taking the trail branch because its ring bit is clear.
    EXPECT_EQ(table.count(trail), 3u);
}

} // namespace
} // namespace effects_test::random
