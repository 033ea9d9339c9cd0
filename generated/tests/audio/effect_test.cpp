// The effect unit: its set-up from a parameter list when the synthesizer is made with an effect
// type, the delay-line transfers with their wrap, the low-pass table, the section parameters,
// the chorus modulation and the commands of a pull.
#include <cmath>

#include "audio_fixture.h"
#include "kravel/rsp.h"

namespace audio_test {
namespace {

constexpr std::uint32_t list = 0x80190000, value = 0x80190400;

class Effect : public AudioTest {
protected:
    void make(const std::vector<std::int32_t>& params, std::uint8_t type = 6) {
        for (std::size_t i = 0; i < params.size(); i++) rdram.w(list + 4 * std::uint32_t(i)) = std::uint32_t(params[i]);
        rdram.fill(Synth::heap_memory, 0x20000, 0x55);
        caller.call(alHeapInit, Args().w(Synth::heap).w(Synth::heap_memory).w(0x80000));
        rdram.fill(Synth::config, 0x24, 0);
        rdram.w(Synth::config + 0x04) = 4;
        rdram.w(Synth::config + 0x08) = 64;
        rdram.w(Synth::config + 0x10) = kravel_test::audio::wave_dma_setup;
        rdram.w(Synth::config + 0x14) = Synth::heap;
        rdram.w(Synth::config + 0x18) = 32000;
        rdram.b(Synth::config + 0x1C) = type;
        rdram.w(Synth::config + 0x20) = list;
        rdram.w(0x80092E40) = 0;
        caller.call(alInit, Args().w(Synth::globals).w(Synth::config));
    }
    std::uint32_t fx() const { return rdram.w(Synth::globals + 0x34) + 0x20; }
    std::uint32_t section(int k) const { return rdram.w(fx() + 0x20) + 40 * std::uint32_t(k); }
    std::vector<std::string> run(kravel_func f, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3) {
        const std::uint32_t end = std::uint32_t(caller.call(f, Args().w(fx()).w(a1).w(a2).w(a3).w(Synth::command_list)));
        return kravel_test::audio::texts(
            kravel_test::audio::read_commands(rdram, Synth::command_list, (end - Synth::command_list) / 8));
    }
};

// Two sections: the first with feedback, feed-forward, gain and a low-pass filter, the second
// with a chorus; the effect sits between the aux bus (its source) and the main bus.
TEST_F(Effect, TheParameterListBuildsTheSections) {
    make({2, 4000, 0, 800, 0x1000, 0x2000, 0x3000, 0, 77, 0x4000,   //
          1000, 1600, 0, 0, 0x7FFF, 500, 100, 0});
    const std::uint32_t x = fx();
    EXPECT_EQ(rdram.w(x + 0x4), 0x8007A75Cu);
    EXPECT_EQ(rdram.w(x + 0x8), 0x8007A744u);
    EXPECT_EQ(rdram.w(x + 0x10), 5u);
    EXPECT_EQ(rdram.w(x + 0x28), 0x8007A4E8u);
    EXPECT_EQ(rdram.w(x), x - 0x20);
    const std::uint32_t main = rdram.w(Synth::globals + 0x30);
    EXPECT_EQ(rdram.w(main + 0x14), 1u);
    EXPECT_EQ(rdram.w(rdram.w(main + 0x1C)), x);
    EXPECT_EQ(rdram.b(x + 0x24), 2u);
    EXPECT_EQ(rdram.w(x + 0x1C), 4000u);
    EXPECT_EQ(rdram.w(x + 0x18), rdram.w(x + 0x14));
    for (std::uint32_t i = 0; i < 4000; i += 397) EXPECT_EQ(rdram.h(rdram.w(x + 0x14) + 2 * i), 0u) << i;

    const std::uint32_t s0 = section(0), s1 = section(1);
    EXPECT_EQ(rdram.w(s0 + 0x4), 800u);
    EXPECT_EQ(rdram.h(s0 + 0xA), 0x1000u);   // fbcoef
    EXPECT_EQ(rdram.h(s0 + 0x8), 0x2000u);   // ffcoef
    EXPECT_EQ(rdram.h(s0 + 0xC), 0x3000u);
    EXPECT_EQ(rdram.w(s0 + 0x24), 0u);
    const std::uint32_t lp = rdram.w(s0 + 0x20);
    ASSERT_NE(lp, 0u);
    // fc 0x4000: gain 0x2000, entries 8-15 halving from 0x2000.
    EXPECT_EQ(rdram.h(lp + 2), 0x2000u);
    EXPECT_EQ(rdram.w(lp + 0x2C), 1u);
    for (std::uint32_t j = 0; j < 8; j++) EXPECT_EQ(rdram.h(lp + 8 + 2 * j), 0u) << j;
    for (std::uint32_t j = 0; j < 8; j++) EXPECT_EQ(rdram.h(lp + 0x18 + 2 * j), 0x2000u >> j) << j;
    EXPECT_EQ(rdram.w(s1 + 0x20), 0u);
    const std::uint32_t rs = rdram.w(s1 + 0x24);
    ASSERT_NE(rs, 0u);
    EXPECT_EQ(rdram.w(rs + 0x24), 1u);
    EXPECT_NE(rdram.w(rs + 0x14), 0u);
    EXPECT_EQ(rdram.f(s1 + 0x10), float(2.0 * double(500.0f / 1000.0f) / 32000.0));
    EXPECT_EQ(rdram.f(s1 + 0x14), 1.0f);
    EXPECT_EQ(rdram.f(s1 + 0x1C), float(100.0 / 1000.0 * 600.0));

    // Effect type 7 and above take the list at 0x80094A18.
    rdram.w(0x80094A18) = 0;
    rdram.w(0x80094A1C) = 64;
    make({}, 7);
    EXPECT_EQ(rdram.b(fx() + 0x24), 0u);
    EXPECT_EQ(rdram.w(fx() + 0x1C), 64u);
}

// A 160-sample save 100 samples before the end of the line splits in two (200 and 120 bytes);
// a load below the base is moved up by the line's length first.
TEST_F(Effect, DelayLineTransfersWrapAtTheEnd) {
    make({0, 1000});
    const std::uint32_t base = rdram.w(fx() + 0x14) & 0x1FFFFFFF;
    const auto at = [&](std::uint32_t samples) { return rdram.w(fx() + 0x14) + 2 * samples; };
    EXPECT_EQ(run(_saveBuffer, at(900), 0x6C0, 160),
              (std::vector<std::string>{"SETBUFF in=0x0 out=0x6C0 count=0xC8", "SAVEBUFF " + hex(base + 1800),
                                        "SETBUFF in=0x0 out=0x788 count=0x78", "SAVEBUFF " + hex(base),
                                        "SETBUFF in=0x0 out=0x0 count=0x140"}));
    EXPECT_EQ(run(_saveBuffer, at(100), 0x6C0, 160),
              (std::vector<std::string>{"SETBUFF in=0x0 out=0x6C0 count=0x140", "SAVEBUFF " + hex(base + 200)}));
    EXPECT_EQ(run(_loadBuffer, at(0) - 2 * 100, 0x140, 160),   // 100 below the base: at 900
              (std::vector<std::string>{"SETBUFF in=0x140 out=0x0 count=0xC8", "LOADBUFF " + hex(base + 1800),
                                        "SETBUFF in=0x208 out=0x0 count=0x78", "LOADBUFF " + hex(base),
                                        "SETBUFF in=0x0 out=0x0 count=0x140"}));
    EXPECT_EQ(run(_loadBuffer, at(10), 0x140, 160),
              (std::vector<std::string>{"SETBUFF in=0x140 out=0x0 count=0x140", "LOADBUFF " + hex(base + 20),
                                        "SETBUFF in=0x0 out=0x0 count=0x140"}));
}

// With no section a pull combines the aux buffers, saves them into the line, clears the sum and
// moves it to 0x6C0; the write position advances, wrapping only when it passes the end.
TEST_F(Effect, APullWithoutSectionsSavesTheInputAndAdvances) {
    make({0, 480});
    const std::uint32_t x = fx();
    const std::uint32_t base = rdram.w(x + 0x14);
    const auto pull = [&](std::uint32_t n) {
        rdram.h(Synth::count_cell) = 0;
        const std::uint32_t end =
            std::uint32_t(caller.call(alFxPull, Args().w(x).w(Synth::count_cell).w(n).w(0).w(Synth::command_list)));
        return kravel_test::audio::names(
            kravel_test::audio::read_commands(rdram, Synth::command_list, (end - Synth::command_list) / 8));
    };
    EXPECT_EQ(pull(160), (std::vector<std::string>{"CLEARBUFF", "CLEARBUFF", "SETBUFF", "MIXER", "MIXER", "SETBUFF",
                                                   "SAVEBUFF", "CLEARBUFF", "DMEMMOVE"}));
    EXPECT_EQ(rdram.w(x + 0x18), base + 320);
    pull(160);
    pull(160);
    EXPECT_EQ(rdram.w(x + 0x18), base + 960);   // exactly at the end: kept
    pull(160);
    EXPECT_EQ(rdram.w(x + 0x18), base + 320);
}

// Section parameters by id: 2 + 8k + field; the chorus modulation is a triangle of the depth.
TEST_F(Effect, SectionParametersAndTheChorusTriangle) {
    make({4, 4000, 0, 8, 0, 0, 0, 0, 0, 0x4000,   //
          0, 8, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0});
    const auto set = [&](std::int32_t id, std::uint32_t v) {
        rdram.w(value) = v;
        caller.call(alFxParamHdl, Args().w(fx()).w(std::uint32_t(id)).w(value));
    };
    set(2 + 8 * 3, 1237);
    EXPECT_EQ(rdram.w(section(3)), 1232u);
    set(9, 0x2000);
    const std::uint32_t lp = rdram.w(section(0) + 0x20);
    EXPECT_EQ(rdram.h(lp), 0x2000u);
    EXPECT_EQ(rdram.h(lp + 2), 0x3000u);
    EXPECT_EQ(rdram.h(lp + 0x18), 0x1000u);
    set(2 + 8 * 2 + 3, 0x12345);
    EXPECT_EQ(rdram.h(section(2) + 0x8), 0x2345u);

    // 0.25 a call (128 samples of 1/512), depth 10: 10 x (|phase| - 1) as the phase runs 1.25,
    // 1.5, 1.75, 2, then past 2 to -1.75 and -1.5.
    const std::uint32_t d = section(1);
    rdram.set_f(d + 0x10, 1.0f / 512.0f);
    rdram.set_f(d + 0x14, 1.0f);
    rdram.set_f(d + 0x1C, 10.0f);
    std::vector<float> got;
    for (int i = 0; i < 6; i++) {
        caller.call(__fxModFunc, Args().w(d).w(128));
        got.push_back(caller.f0());
    }
    EXPECT_EQ(got, (std::vector<float>{2.5f, 5.0f, 7.5f, 10.0f, 7.5f, 5.0f}));
}

// A chorus section (read 1000 samples back, rate 25 Hz-thousandths making a quarter period a
// pull of 160, depth 100): each pull's RESAMPLE pitch is 1 minus the triangle's value over the
// section's length, in 1/32768, the first with INIT.
TEST_F(Effect, AChorusResamplesAtTheTrianglesPitches) {
    make({1, 4000, 0, 1000, 0, 0x7FFF, 0x7FFF, 25000, 100, 0});
    const std::uint32_t x = fx();
    std::vector<std::string> pitches;
    for (int i = 0; i < 6; i++) {
        const std::uint32_t end = std::uint32_t(
            caller.call(alFxPull, Args().w(x).w(Synth::count_cell).w(160).w(0).w(Synth::command_list)));
        for (const std::string& c : kravel_test::audio::texts(
                 kravel_test::audio::read_commands(rdram, Synth::command_list, (end - Synth::command_list) / 8))) {
            if (c.rfind("RESAMPLE", 0) == 0) pitches.push_back(c.substr(0, c.find(" state=")));
        }
    }
    // The triangle's phase runs 1.25, 1.5, 1.75, 2, -1.75, -1.5: depth x (|phase| - 1).
    std::vector<std::string> want;
    const double phases[] = {1.25, 1.5, 1.75, 2.0, -1.75, -1.5};
    for (int i = 0; i < 6; i++) {
        const double m = 100.0 * (std::fabs(phases[i]) - 1.0);
        const std::uint32_t pitch = 32768 - std::uint32_t(m / 1000.0 * 32768.0);
        want.push_back(std::string(i == 0 ? "RESAMPLE INIT" : "RESAMPLE") + " pitch=" + hex(pitch));
    }
    EXPECT_EQ(pitches, want);
}

// An impulse on the aux bus only (effect mix 127: no dry part) through one section that reads
// 200 samples back and feeds half of it back into the line: the interpreter's output holds the
// impulse at every multiple of 200 samples, each echo half the one before, and nothing else.
TEST_F(Effect, AnImpulseLeavesAtTheSectionsDelays) {
    for (std::size_t i = 0; i < 10; i++) rdram.w(list + 4 * std::uint32_t(i)) = 0;
    const std::int32_t params[] = {1, 1000, 0, 200, 0x4000, 0, 0x7FFF, 0, 0, 0};
    for (std::size_t i = 0; i < 10; i++) rdram.w(list + 4 * std::uint32_t(i)) = std::uint32_t(params[i]);
    kravel_test::audio::BankFile bank;
    kravel_test::audio::Wave raw;
    raw.type = 1;
    raw.len = 8000;
    bank.waves = {raw};
    std::vector<std::uint8_t> impulse(8000, 0);
    impulse[0] = 0x3E;   // 16000, big-endian
    impulse[1] = 0x80;
    load_bank(bank, {impulse});
    Synth::Options options;
    options.fx_type = 6;
    options.fx_params = list;
    Synth synth(rdram, table, options);
    bool started = false;
    synth.add_client([&](std::uint8_t* rd, kravel_context* ctx) {
        if (!started) {
            Synth::alloc_voice(rd, ctx, 0, 5, true);
            Synth::start_voice(rd, ctx, 0, wave(0), 1.0f, 0x7FFF, 64, 0, 127);
            started = true;
        }
        return 1000000;
    });
    std::vector<std::int16_t> left;
    for (int f = 0; f < 3; f++) {
        const std::uint32_t count = synth.frame(368);
        std::uint32_t* dmem = reinterpret_cast<std::uint32_t*>(kravel::rsp::dmem());
        std::fill(dmem, dmem + 0x400, 0);
        dmem[0xFF0 / 4] = Synth::command_list;
        dmem[0xFF4 / 4] = 8 * count;
        ASSERT_EQ(rsp_ucode_7F330(rdram.base(), 0), 1);
        for (std::int16_t s : synth.left(368)) left.push_back(s);
    }
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < left.size(); i++) {
        if (left[i] != 0) at.push_back(i);
    }
    EXPECT_EQ(at, (std::vector<std::size_t>{200, 400, 600, 800, 1000}));
    EXPECT_GT(left[200], 8000);
    for (std::size_t k = 400; k <= 1000; k += 200) EXPECT_NEAR(double(left[k]) / left[k - 200], 0.5, 0.01) << k;
}

} // namespace
} // namespace audio_test
