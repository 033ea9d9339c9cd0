// The sound player: allocation, the API's events, the envelope phases the handler runs at their
// times (shortened by pitch), pan arithmetic, and the guards for no selected sound and an empty
// event queue. The game's alSynSetPan is the test kit's double at its address.
#include <algorithm>
#include <cstdlib>

#include "audio_fixture.h"
#include "kravel/rsp.h"

namespace audio_test {
namespace {

constexpr std::uint32_t player = 0x80170000, config = 0x80170100;

class SoundPlayer : public AudioTest {
protected:
    // Sounds with the given pans and envelopes (attack, decay, release in us) on one raw wave.
    void make(const std::vector<kravel_test::audio::Sound>& sounds, std::int32_t max_events = 16,
              std::uint8_t wave_byte = 1) {
        kravel_test::audio::BankFile bank;
        kravel_test::audio::Wave raw;
        raw.type = 1;
        raw.len = 64000;
        bank.waves = {raw};
        bank.sounds = sounds;
        bank.instruments.emplace_back();
        for (std::size_t i = 0; i < sounds.size(); i++) bank.instruments[0].sounds.push_back(int(i));
        load_bank(bank, {std::vector<std::uint8_t>(64000, wave_byte)});
        if (!synth) table.record(kravel_test::audio::syn_set_pan, kravel_test::audio::syn_set_pan_double);
        synth = std::make_unique<Synth>(rdram, table);
        rdram.w(config) = std::uint32_t(sounds.size());
        rdram.w(config + 4) = std::uint32_t(max_events);
        rdram.w(config + 8) = Synth::heap;
        caller.call(alSndpNew, Args().w(player).w(config));
    }
    std::uint32_t sound(int i) const { return bank_file + bank_.sound_offset(i); }
    std::uint32_t state(int i) const { return rdram.w(player + 0x40) + 48 * std::uint32_t(i); }
    void api(kravel_func f, std::uint32_t a1 = 0) { caller.call(f, Args().w(player).w(a1)); }
    std::int32_t handler() { return caller.call(__sndpHandler, Args().w(player)); }
    std::vector<std::int16_t> pending() const {
        std::vector<std::int16_t> out;
        for (std::uint32_t it = rdram.w(player + 0x14 + 8); it != 0 && out.size() < 64; it = rdram.w(it)) {
            out.push_back(std::int16_t(rdram.h(it + 0xC)));
        }
        return out;
    }
    // Runs the handler for `span` us from its next call; the time (from that call) at which each
    // call began with an event of the listed types.
    std::vector<std::pair<std::int16_t, std::int32_t>> run(std::int32_t span) {
        std::vector<std::pair<std::int16_t, std::int32_t>> seen;
        for (std::int32_t t = 0; t < span;) {
            const std::int16_t type = std::int16_t(rdram.h(player + 0x28));
            if (type == 1 || type == 6 || type == 7) seen.push_back({type, t});
            t += handler();
        }
        return seen;
    }
    std::unique_ptr<Synth> synth;
};

TEST_F(SoundPlayer, SoundStatesAreTakenAndGivenBack) {
    make({{0, 64, 127, 10000, 20000, 30000}, {0, 64, 64}});
    EXPECT_EQ(rdram.w(player + 0x3C), 0xFFFFFFFFu);
    EXPECT_EQ(rdram.w(player + 0x4C), 16000u);   // the first API tick taken as the next event
    EXPECT_EQ(rdram.w(Synth::globals), player);  // a client of the synthesizer
    EXPECT_EQ(caller.call(alSndpAllocate, Args().w(player).w(sound(0))), 0);
    EXPECT_EQ(caller.call(alSndpAllocate, Args().w(player).w(sound(1))), 1);
    EXPECT_EQ(caller.call(alSndpAllocate, Args().w(player).w(sound(0))), -1);
    EXPECT_EQ(std::int16_t(rdram.h(state(0) + 0x2C)), 32767);
    EXPECT_EQ(std::int16_t(rdram.h(state(1) + 0x2C)), 64 * 32767 / 127);
    EXPECT_EQ(rdram.b(state(1) + 0x2E), 64u);
    EXPECT_EQ(rdram.f(state(1) + 0x24), 1.0f);
    api(alSndpSetSound, 0x10001);   // the low 16 bits
    EXPECT_EQ(rdram.w(player + 0x3C), 1u);
    api(alSndpDeallocate, 1);
    EXPECT_EQ(rdram.w(player + 0x3C), 0xFFFFFFFFu);
    EXPECT_EQ(caller.call(alSndpAllocate, Args().w(player).w(sound(0))), 1);

    api(alSndpSetSound, 0);
    api(alSndpPlay);
    api(alSndpSetVol, 0x1234);
    EXPECT_EQ(pending(), (std::vector<std::int16_t>{0, 3}));
    handler();
    EXPECT_EQ(caller.call(alSndpGetState, Args().w(player)), 1);
    const std::size_t before = pending().size();
    api(alSndpPlay);   // playing: nothing posted
    EXPECT_EQ(pending().size(), before);
    api(alSndpDeallocate, 0);   // not stopped: kept
    EXPECT_EQ(rdram.w(state(0) + 0x1C), sound(0));
}

// Attack 10 ms, decay 20 ms, release 30 ms: the decay starts 10 ms after the play, the stop 20 ms
// later, the end 30 ms after that; at pitch 2.0 every phase takes half the time.
TEST_F(SoundPlayer, EnvelopePhasesFollowAtTheirTimesAndPitchShortensThem) {
    for (float pitch : {1.0f, 2.0f}) {
        SCOPED_TRACE(pitch);
        make({{0, 64, 127, 10000, 20000, 30000}});
        caller.call(alSndpAllocate, Args().w(player).w(sound(0)));
        api(alSndpSetSound, 0);
        caller.call(alSndpSetPitch, Args().w(player).f(pitch));
        api(alSndpPlay);
        const std::vector<std::pair<std::int16_t, std::int32_t>> seen = run(100000);
        const std::int32_t k = pitch == 1.0f ? 1 : 2;
        EXPECT_EQ(seen, (std::vector<std::pair<std::int16_t, std::int32_t>>{
                            {6, 10000 / k}, {1, 30000 / k}, {7, 60000 / k}}));
        EXPECT_EQ(rdram.w(state(0) + 0x28), 0u);
        EXPECT_EQ(rdram.w(state(0) + 0x8), 0u);   // the voice freed
        EXPECT_EQ(pending(), (std::vector<std::int16_t>{}));   // only the API tick, taken as the next event
        EXPECT_EQ(std::int16_t(rdram.h(player + 0x28)), 5);
    }
}

// The same envelope through alAudioFrame and the microcode, on a constant wave: the output rises
// to full volume at the attack's end (10 ms, 320 samples), moves to the decay level (100 of 127)
// by the stop, fades from the stop and is silent once the sound has ended. At pitch 2.0 the
// events come at half those times (the attack's ramp keeps its length and is cut short).
TEST_F(SoundPlayer, TheOutputEnvelopeFollowsThePhases) {
    for (float pitch : {1.0f, 2.0f}) {
        SCOPED_TRACE(pitch);
        make({{0, 64, 127, 10000, 20000, 30000}}, 16, 0x20);
        caller.call(alSndpAllocate, Args().w(player).w(sound(0)));
        api(alSndpSetSound, 0);
        caller.call(alSndpSetPitch, Args().w(player).f(pitch));
        api(alSndpPlay);
        std::vector<int> out;
        for (int f = 0; f < 8; f++) {
            const std::uint32_t count = synth->frame(320);
            std::uint32_t* dmem = reinterpret_cast<std::uint32_t*>(kravel::rsp::dmem());
            std::fill(dmem, dmem + 0x400, 0);
            dmem[0xFF0 / 4] = Synth::command_list;
            dmem[0xFF4 / 4] = 8 * count;
            ASSERT_EQ(rsp_ucode_7F330(rdram.base(), 0), 1);
            for (std::int16_t s : synth->left(320)) out.push_back(std::abs(int(s)));
        }
        const std::size_t k = pitch == 1.0f ? 1 : 2;
        const std::size_t attack_end = 320 / k, stop = 960 / k, end = 1920 / k;
        // Full volume on the wave's 0x2020 through the left gain of pan 64; the mixer's gain goes
        // with the square of the voice volume.
        const double full = 0x2020 * double(kravel_test::audio::gain(64)) / 32768.0;
        const double held = full * (100.0 / 127.0) * (100.0 / 127.0);
        EXPECT_LT(out[attack_end / 2], out[attack_end - 16]);
        if (k == 1) {
            // The attack reaches full volume at its end, then the decay sets in.
            const std::size_t peak = std::size_t(std::max_element(out.begin(), out.end()) - out.begin());
            EXPECT_GE(peak + 16, attack_end);
            EXPECT_LE(peak, attack_end + 16);
            EXPECT_NEAR(out[peak], full, 0.01 * full);
            EXPECT_GT(out[attack_end + 64], out[stop - 64]);
        }
        EXPECT_NEAR(out[stop], held, 0.03 * held);
        EXPECT_LT(out[stop + 32], 0.8 * out[stop]);
        const auto after = std::find_if(out.begin() + std::ptrdiff_t(end + 32), out.end(), [](int v) { return v != 0; });
        EXPECT_EQ(after, out.end()) << "sound at " << (after - out.begin());
        EXPECT_EQ(caller.call(alSndpGetState, Args().w(player)), 0);
    }
}

// Decay time -1 holds the sound until it is stopped; a release of 0 ends it in the handler call
// of its stop, with its events gone.
TEST_F(SoundPlayer, AHeldSoundWaitsForItsStopAndReleaseZeroEndsAtOnce) {
    make({{0, 64, 127, 10000, -1, 0}});
    caller.call(alSndpAllocate, Args().w(player).w(sound(0)));
    api(alSndpSetSound, 0);
    api(alSndpPlay);
    EXPECT_TRUE(run(200000).size() == 1);   // the decay event alone, which does nothing
    EXPECT_EQ(caller.call(alSndpGetState, Args().w(player)), 1);
    api(alSndpStop);
    api(alSndpSetVol, 100);   // after the stop: removed with the sound's events
    handler();
    EXPECT_EQ(caller.call(alSndpGetState, Args().w(player)), 0);
    EXPECT_EQ(pending(), (std::vector<std::int16_t>{}));
}

// The voice pan is the state's pan plus the sample's pan minus 64, held to 0..127.
TEST_F(SoundPlayer, PanAddsTheSamplesPan) {
    make({{0, 64, 127}, {0, 90, 127}, {0, 20, 127}});
    const std::uint32_t pans[] = {100, 120, 10};
    for (int i = 0; i < 3; i++) {
        caller.call(alSndpAllocate, Args().w(player).w(sound(i)));
        api(alSndpSetSound, std::uint32_t(i));
        api(alSndpSetPan, 0x100 | pans[i]);
        api(alSndpPlay);
    }
    handler();
    std::vector<std::uint32_t> got;
    for (const kravel_test::RecordedCall& c : table.calls(kravel_test::audio::syn_set_pan)) got.push_back(c.a[2]);
    EXPECT_EQ(got, (std::vector<std::uint32_t>{100, 127, 0}));
}

// No sound selected (target -1): the posters post nothing and the state reads 0. A burst of posts
// that fills the queue loses the API tick; the handler, finding the queue empty, posts it again
// and sleeps for its period instead of taking "no event, delay 0" for ever.
TEST_F(SoundPlayer, NoSelectedSoundAndAnEmptyQueueAreHandled) {
    make({{0, 64, 127}}, 3);
    for (kravel_func f : {alSndpPlay, alSndpStop, alSndpSetPan, alSndpSetVol, alSndpSetPitch, alSndpSetFXMix}) {
        api(f, 1);
    }
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(caller.call(alSndpGetState, Args().w(player)), 0);

    caller.call(alSndpAllocate, Args().w(player).w(sound(0)));
    api(alSndpSetSound, 0);
    for (int i = 0; i < 3; i++) api(alSndpSetVol, 100);   // the queue's three items
    EXPECT_EQ(handler(), 16000);
    EXPECT_EQ(std::int16_t(rdram.h(player + 0x28)), 5);
    EXPECT_EQ(handler(), 16000);
}

} // namespace
} // namespace audio_test
