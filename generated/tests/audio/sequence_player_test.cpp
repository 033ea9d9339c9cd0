// The sequence player: its voice-state routines, MIDI messages sent to it, a standard MIDI file
// (written here from the published format) played at the times its tempo gives, files written
// by mido (mido_sequences.py, run with Debian's interpreter) played through the synthesizer at the
// times mido gives, the stop request, and the guards for an empty queue, an unknown meta event,
// no bank and a bank without instruments. The game's alSynSetPan is the test kit's double at its
// address.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "audio_fixture.h"
#include "kravel_test/temp_folder.h"
#include "kravel_test_paths.h"

namespace audio_test {
namespace {

constexpr std::uint32_t player = 0x80170000, config = 0x80170100, seq = 0x80170200, file = 0x80171000,
                        event = 0x80170300;

// One delta-time as a variable-length number.
void varlen(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::vector<std::uint8_t> bytes{std::uint8_t(v & 0x7F)};
    while ((v >>= 7) != 0) bytes.insert(bytes.begin(), std::uint8_t(0x80 | (v & 0x7F)));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A format-0 file of one track: events as {delta, bytes}; the end of track added.
std::vector<std::uint8_t> smf(std::uint16_t division, const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& events) {
    std::vector<std::uint8_t> track;
    for (const auto& [delta, bytes] : events) {
        varlen(track, delta);
        track.insert(track.end(), bytes.begin(), bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, std::uint8_t(division >> 8),
                                  std::uint8_t(division)};
    const std::uint32_t n = std::uint32_t(track.size());
    out.insert(out.end(), {'M', 'T', 'r', 'k', std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                           std::uint8_t(n)});
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

class SequencePlayer : public AudioTest {
protected:
    // A bank of `instruments` instruments, each with one sound covering every key and velocity
    // (times in us; with `split` instrument 0 holds every sound), a player of 16 channels made by
    // alSeqpNew.
    void make(int instruments = 2, std::int32_t max_events = 32, std::int32_t release = 20000,
              std::int32_t attack = 0, bool split = false, std::int32_t physical_voices = 4) {
        kravel_test::audio::BankFile b;
        kravel_test::audio::Wave raw;
        raw.type = 1;
        raw.len = 64000;
        b.waves = {raw};
        for (int i = 0; i < instruments; i++) {
            b.sounds.push_back({0, 64, 127, attack, 2000, release});
            b.instruments.emplace_back();
            if (!split || i == 0) b.instruments.back().sounds.push_back(i);
            if (split && i > 0) b.instruments.front().sounds.push_back(i);
            b.instruments.back().pan = std::uint8_t(40 + i);
        }
        load_bank(b, {std::vector<std::uint8_t>(64000, 1)});
        table.record(kravel_test::audio::syn_set_pan, kravel_test::audio::syn_set_pan_double);
        Synth::Options options;
        options.physical_voices = physical_voices;
        synth = std::make_unique<Synth>(rdram, table, options);
        rdram.w(config) = 8;
        rdram.w(config + 4) = std::uint32_t(max_events);
        rdram.b(config + 8) = 16;
        rdram.w(config + 0xC) = Synth::heap;
        for (int i = 0; i < 3; i++) rdram.w(config + 0x10 + 4 * std::uint32_t(i)) = osc[i];
        caller.call(alSeqpNew, Args().w(player).w(config));
        the_bank = bank_file + bank_.bank_offset();
    }
    std::uint32_t chan(int c) const { return rdram.w(player + 0x60) + 16 * std::uint32_t(c); }
    std::uint32_t inst(int i) const { return bank_file + bank_.instrument_offset(i); }
    std::uint32_t sound(int i) const { return bank_file + bank_.sound_offset(i); }
    std::int32_t handler() { return caller.call(__seqpHandler, Args().w(player)); }
    void post(std::int16_t type, std::uint32_t w4 = 0, std::int32_t delay = 0) {
        rdram.fill(event, 16, 0);
        rdram.h(event) = std::uint16_t(type);
        rdram.w(event + 4) = w4;
        caller.call(alEvtqPostEvent, Args().w(player + 0x48).w(event).w(std::uint32_t(delay)));
    }
    void midi(std::uint8_t status, std::uint8_t b1, std::uint8_t b2 = 0) {
        rdram.fill(event, 16, 0);
        rdram.h(event) = 2;
        rdram.b(event + 8) = status;
        rdram.b(event + 9) = b1;
        rdram.b(event + 10) = b2;
        caller.call(alEvtqPostEvent, Args().w(player + 0x48).w(event).w(0));
    }
    // One handler call: the events posted since the last one are due now.
    void flush() { handler(); }
    std::vector<std::uint32_t> in_use() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t s = rdram.w(player + 0x64); s != 0 && out.size() < 64; s = rdram.w(s)) out.push_back(s);
        return out;
    }
    std::vector<std::int16_t> pending() const {
        std::vector<std::int16_t> out;
        for (std::uint32_t it = rdram.w(player + 0x48 + 8); it != 0 && out.size() < 64; it = rdram.w(it)) {
            out.push_back(std::int16_t(rdram.h(it + 0xC)));
        }
        return out;
    }
    void play_file(const std::vector<std::uint8_t>& bytes) {
        rdram.put(file, bytes);
        caller.call(alSeqNew, Args().w(seq).w(file).w(std::uint32_t(bytes.size())));
        caller.call(alSeqpSetBank, Args().w(player).w(the_bank));
        caller.call(alSeqpSetSeq, Args().w(player).w(seq));
        caller.call(alSeqpPlay, Args().w(player));
    }
    // Runs the handler until the player time passes `span`; the player time at which each voice
    // state first appeared in use, with its key.
    std::vector<std::pair<int, std::int32_t>> run(std::int32_t span) {
        std::vector<std::pair<int, std::int32_t>> starts;
        std::vector<std::uint32_t> seen;
        for (int guard = 0; guard < 10000 && std::int32_t(rdram.w(player + 0x1C)) < span; guard++) {
            const std::int32_t now = std::int32_t(rdram.w(player + 0x1C));
            const std::vector<std::uint32_t> before = in_use();
            handler();
            for (std::uint32_t s : in_use()) {
                if (std::find(before.begin(), before.end(), s) == before.end()) starts.push_back({rdram.b(s + 0x32), now});
            }
        }
        return starts;
    }
    // The parameter updates the synthesizer holds for its physical voices after each call of the
    // player's handler, as the synthesizer made them: each with the player time and the number of
    // handler calls (this one included) of its call, and the key of its voice's state.
    struct Update {
        std::int32_t now = 0;
        int calls = 0;
        std::int16_t type = 0;
        int key = -1;
        std::uint32_t at = 0, data = 0, more = 0;
        std::uint8_t pan = 0, fx = 0;
    };
    std::vector<std::uint32_t> queued_updates() const {
        std::vector<std::uint32_t> out;
        const std::uint32_t aux = rdram.w(rdram.w(0x80092E40) + 0x34);
        for (std::uint32_t i = 0; i < rdram.w(aux + 0x14); i++) {
            const std::uint32_t env = rdram.w(rdram.w(aux + 0x1C) + 4 * i);
            for (std::uint32_t u = rdram.w(env + 0x3C); u != 0 && out.size() < 256; u = rdram.w(u)) out.push_back(u);
        }
        return out;
    }
    void record_updates() {
        table.fake(0x8006983C, [this](std::uint8_t* r, kravel_context* ctx) {
            const std::uint32_t p = kravel::translated::arg(ctx, 0);
            const std::vector<std::uint32_t> before = queued_updates();
            const std::int32_t now = std::int32_t(rdram.w(p + 0x1C));
            handler_calls++;
            const std::int32_t delay = kravel_test::audio::call_nested(r, ctx, __seqpHandler, Args().w(p));
            const std::uint32_t aux = rdram.w(rdram.w(0x80092E40) + 0x34);
            for (std::uint32_t i = 0; i < rdram.w(aux + 0x14); i++) {
                const std::uint32_t env = rdram.w(rdram.w(aux + 0x1C) + 4 * i);
                const std::uint32_t vvoice = rdram.w(env - 0x8C + 8);
                for (std::uint32_t u = rdram.w(env + 0x3C); u != 0; u = rdram.w(u)) {
                    if (std::find(before.begin(), before.end(), u) != before.end()) continue;
                    Update x;
                    x.now = now;
                    x.calls = handler_calls;
                    x.type = std::int16_t(rdram.h(u + 8));
                    x.key = vvoice != 0 ? rdram.b(vvoice - 4 + 0x32) : -1;
                    x.at = rdram.w(u + 4);
                    x.data = rdram.w(u + 0xC);
                    x.more = rdram.w(u + 0x10);
                    x.pan = rdram.b(u + 0x12);
                    x.fx = rdram.b(u + 0x13);
                    updates.push_back(x);
                }
            }
            ctx->r2 = kravel::sext32(std::uint32_t(delay));
        });
    }
    // alAudioFrame in frames of 512 samples until the player has stopped.
    void play_frames(int max_frames) {
        for (int i = 0; i < max_frames; i++) {
            synth->frame(512);
            if (i > 0 && rdram.w(player + 0x2C) == 0) return;
        }
        ADD_FAILURE() << "the player still plays after " << max_frames << " frames";
    }
    std::vector<Update> updates_of(std::int16_t type, int key, std::int32_t now) const {
        std::vector<Update> out;
        for (const Update& u : updates) {
            if (u.type == type && u.key == key && u.now == now) out.push_back(u);
        }
        return out;
    }
    std::unique_ptr<Synth> synth;
    std::vector<Update> updates;
    int handler_calls = 0;
    std::uint32_t the_bank = 0;
    std::uint32_t osc[3] = {0, 0, 0};
};

float ratio(int cents) { return float(std::pow(2.0, cents / 1200.0)); }

// Where the synthesizer may put an update made in a handler call at player time `now`: each
// handler call rounds its delay to whole samples (half a sample each), and an update made in a
// call lands on the 16-sample grid at or below the call's sample time.
void expect_on_the_sample_grid(std::uint32_t at, double usec, int calls, const std::string& what) {
    const double exact = usec * 32000.0 / 1e6;
    EXPECT_EQ(at % 16, 0u) << what;
    EXPECT_LE(double(at), exact + 0.5 * calls + 1e-6) << what;
    EXPECT_GE(double(at), exact - 0.5 * calls - 15.0) << what;
}

TEST_F(SequencePlayer, ConstructionAndChannelsFromTheBank) {
    make();
    EXPECT_EQ(rdram.w(Synth::globals), player);
    EXPECT_EQ(rdram.w(player + 0x8), 0x8006983Cu);
    EXPECT_EQ(rdram.w(player + 0x24), 488u);
    EXPECT_EQ(rdram.h(player + 0x38), 9u);  // the first call starts the API tick
    // Eight voice states on the free list, the last record first.
    std::vector<std::uint32_t> free;
    for (std::uint32_t s = rdram.w(player + 0x6C); s != 0 && free.size() < 20; s = rdram.w(s)) free.push_back(s);
    ASSERT_EQ(free.size(), 8u);
    EXPECT_EQ(free[0], free[1] + 56);
    EXPECT_EQ(rdram.w(chan(3)), 0u);
    EXPECT_EQ(rdram.h(chan(3) + 4), 200u);
    EXPECT_EQ(rdram.b(chan(3) + 7), 64u);
    EXPECT_EQ(rdram.f(chan(3) + 0xC), 1.0f);

    post(14, the_bank);
    EXPECT_EQ(handler(), 16000);
    EXPECT_EQ(rdram.w(player + 0x20), the_bank);
    for (int c : {0, 9, 15}) {
        EXPECT_EQ(rdram.w(chan(c)), inst(0)) << c;
        EXPECT_EQ(rdram.b(chan(c) + 7), 40u) << c;
    }
}

TEST_F(SequencePlayer, VoiceStateRoutines) {
    make(2, 32, 20000, 0, true);
    post(14, the_bank);
    handler();
    // Two sounds for keys 0-59 and 60-127 on instrument 0.
    rdram.b(rdram.w(sound(0) + 4) + 3) = 59;
    rdram.b(rdram.w(sound(1) + 4) + 2) = 60;
    for (auto [key, want] : std::vector<std::pair<int, std::uint32_t>>{{0, sound(0)}, {59, sound(0)}, {60, sound(1)}, {127, sound(1)}}) {
        EXPECT_EQ(std::uint32_t(caller.call(__lookupSoundQuick, Args().w(player).w(key).w(100).w(0))), want) << key;
    }
    // A channel without an instrument finds no sound.
    rdram.w(chan(4)) = 0;
    EXPECT_EQ(caller.call(__lookupSoundQuick, Args().w(player).w(60).w(100).w(4)), 0);

    // Mapping appends; unmapping the last moves the tail back.
    const std::uint32_t a = caller.call(__mapVoice, Args().w(player).w(60).w(100).w(1));
    const std::uint32_t b = caller.call(__mapVoice, Args().w(player).w(61).w(100).w(1));
    EXPECT_EQ(in_use(), (std::vector<std::uint32_t>{a, b}));
    EXPECT_EQ(rdram.w(a + 4 + 0x10), a);
    EXPECT_EQ(std::uint32_t(caller.call(__lookupVoice, Args().w(player).w(61).w(1))), b);
    caller.call(__unmapVoice, Args().w(player).w(b + 4));
    EXPECT_EQ(rdram.w(player + 0x68), a);
    caller.call(__unmapVoice, Args().w(player).w(a + 4));
    EXPECT_EQ(rdram.w(player + 0x64), 0u);
    EXPECT_EQ(rdram.w(player + 0x68), 0u);
    EXPECT_EQ(rdram.w(player + 0x6C), a);

    // Volume at every maximum, with no envelope gain; pan limits.
    rdram.w(a + 0x20) = sound(0);
    rdram.b(a + 0x31) = 0;
    rdram.b(chan(0) + 9) = 127;
    rdram.b(a + 0x36) = 127;
    rdram.b(a + 0x33) = 127;
    rdram.b(a + 0x30) = 127;
    EXPECT_EQ(caller.call(__vsVol, Args().w(a).w(player)), 31505);
    rdram.b(a + 0x30) = 0;
    EXPECT_EQ(caller.call(__vsVol, Args().w(a).w(player)), 0);
    for (auto [chan_pan, sample_pan, want] : std::vector<std::array<int, 3>>{{127, 127, 127}, {0, 0, 0}, {64, 64, 64}, {100, 80, 116}}) {
        rdram.b(chan(0) + 7) = std::uint8_t(chan_pan);
        rdram.b(sound(0) + 0xC) = std::uint8_t(sample_pan);
        EXPECT_EQ(caller.call(__vsPan, Args().w(a).w(player)), want) << chan_pan << " " << sample_pan;
    }
}

TEST_F(SequencePlayer, NoteKillKeepsANoteEndDueByTheKillTime) {
    make();
    const std::uint32_t a = caller.call(__mapVoice, Args().w(player).w(60).w(100).w(0));
    const std::uint32_t b = caller.call(__mapVoice, Args().w(player).w(61).w(100).w(0));
    post(5, a + 4, 50000);
    post(5, b + 4, 50001);
    EXPECT_EQ(caller.call(__voiceNeedsNoteKill, Args().w(player).w(a + 4).w(50000)), 0);
    EXPECT_EQ(caller.call(__voiceNeedsNoteKill, Args().w(player).w(b + 4).w(50000)), 1);
    // b's note end is gone, a's kept at its time.
    EXPECT_EQ(pending(), (std::vector<std::int16_t>{5}));
    EXPECT_EQ(rdram.w(rdram.w(player + 0x48 + 8) + 8), 50000u);
    EXPECT_EQ(rdram.w(rdram.w(player + 0x48 + 8) + 0x10), a + 4);
}

TEST_F(SequencePlayer, MidiMessages) {
    make(2);
    post(14, the_bank);
    post(15);
    handler();
    ASSERT_EQ(rdram.w(player + 0x2C), 1u);
    midi(0x90, 60, 100);
    flush();
    ASSERT_EQ(in_use().size(), 1u);
    const std::uint32_t v = in_use()[0];
    EXPECT_EQ(rdram.f(v + 0x28), 1.0f);  // key 60 is the key map's base
    EXPECT_EQ(rdram.b(v + 0x36), 127u);
    EXPECT_EQ(rdram.f(v + 0x2C), 1.0f);

    // Pitch bend at range 200.
    for (auto [lo, hi, cents] : std::vector<std::array<int, 3>>{{0, 64, 0}, {0, 0, -200}, {127, 127, 199}}) {
        midi(0xE0, std::uint8_t(lo), std::uint8_t(hi));
        flush();
        EXPECT_NEAR(rdram.f(chan(0) + 0xC), ratio(cents), 1e-5) << lo << " " << hi;
    }

    // Program changes: within the bank's count, and beyond it (nothing changes).
    midi(0xC1, 1);
    flush();
    EXPECT_EQ(rdram.w(chan(1)), inst(1));
    EXPECT_EQ(rdram.b(chan(1) + 7), 41u);
    midi(0xC1, 2);
    flush();
    EXPECT_EQ(rdram.w(chan(1)), inst(1));

    // Sustain: a note off only marks the note; pedal up releases it with its release time.
    midi(0xB0, 64, 64);
    midi(0x80, 60);
    flush();
    EXPECT_EQ(rdram.b(v + 0x35), 4u);
    EXPECT_EQ(rdram.b(v + 0x34), 1u);  // the attack (0 us) has ended
    midi(0xB0, 64, 63);
    flush();
    EXPECT_EQ(rdram.b(v + 0x35), 3u);
    EXPECT_EQ(rdram.b(v + 0x34), 3u);
    EXPECT_EQ(std::int32_t(rdram.w(v + 0x24)) - std::int32_t(rdram.w(player + 0x1C)), 20000 - 16000);
    std::vector<std::int16_t> types = pending();
    EXPECT_EQ(std::count(types.begin(), types.end(), 5), 1);

    // Note on with velocity 0 releases like a note off.
    midi(0x91, 70, 90);
    flush();
    const std::uint32_t w = in_use().back();
    midi(0x91, 70, 0);
    flush();
    EXPECT_EQ(rdram.b(w + 0x35), 3u);
}

TEST_F(SequencePlayer, ReleaseDuringTheAttackDropsItsEnvelopeStep) {
    make(1, 32, 20000, 100000);
    post(14, the_bank);
    post(15);
    midi(0x90, 60, 100);
    flush();
    EXPECT_EQ(pending(), (std::vector<std::int16_t>{6}));  // the API tick is the next event
    midi(0x80, 60);
    flush();
    EXPECT_EQ(pending(), (std::vector<std::int16_t>{5}));
    // The note end frees the voice state after the release.
    for (int guard = 0; guard < 10 && !in_use().empty(); guard++) handler();
    EXPECT_TRUE(in_use().empty());
}

// Oscillator doubles: a tremolo that starts at 200.7 and steps to -3.0.
constexpr std::uint32_t init_osc = 0x80004800, update_osc = 0x80004810, stop_osc = 0x80004820;
std::uint32_t stopped_osc = 0;
void init_osc_double(std::uint8_t* rdram, kravel_context* ctx) {
    kravel::mem_w(rdram, kravel::translated::arg(ctx, 0)) = 0x1234;
    kravel::translated::store_float(rdram, kravel::translated::arg(ctx, 1), 200.7f);
    kravel::translated::ret(ctx, 3000);
}
void update_osc_double(std::uint8_t* rdram, kravel_context* ctx) {
    kravel::translated::store_float(rdram, kravel::translated::arg(ctx, 1), -3.0f);
    kravel::translated::ret(ctx, 5000);
}
void stop_osc_double(std::uint8_t*, kravel_context* ctx) { stopped_osc = kravel::translated::arg(ctx, 0); }

TEST_F(SequencePlayer, TremoloOscillatorStepsAndStops) {
    table.record(init_osc, init_osc_double);
    table.record(update_osc, update_osc_double);
    table.record(stop_osc, stop_osc_double);
    osc[0] = init_osc;
    osc[1] = update_osc;
    osc[2] = stop_osc;
    stopped_osc = 0;
    make(1);
    rdram.b(inst(0) + 4) = 1;  // a tremolo type
    post(14, the_bank);
    post(15);
    midi(0x90, 60, 100);
    EXPECT_EQ(handler(), 3000);  // the first oscillator step
    ASSERT_EQ(in_use().size(), 1u);
    const std::uint32_t v = in_use()[0];
    EXPECT_EQ(rdram.b(v + 0x36), 200u);
    EXPECT_EQ(rdram.b(v + 0x37), 1u);
    handler();
    EXPECT_EQ(rdram.b(v + 0x36), 255u);  // -3.0 as a byte
    midi(0x80, 60);
    for (int guard = 0; guard < 20 && !in_use().empty(); guard++) handler();
    EXPECT_TRUE(in_use().empty());
    EXPECT_EQ(stopped_osc, 0x1234u);
    std::vector<std::int16_t> types = pending();
    EXPECT_EQ(std::count(types.begin(), types.end(), 22), 0);
}

// Oscillator doubles for a vibrato: it starts at 1.25 and steps to 0.8, every 4000 us after the
// first 3000; each step and the stop see the oscillator the start wrote.
std::vector<std::uint32_t> vibrato_oscillators;
void init_vibrato_double(std::uint8_t* rdram, kravel_context* ctx) {
    kravel::mem_w(rdram, kravel::translated::arg(ctx, 0)) = 0x5678;
    kravel::translated::store_float(rdram, kravel::translated::arg(ctx, 1), 1.25f);
    kravel::translated::ret(ctx, 3000);
}
void update_vibrato_double(std::uint8_t* rdram, kravel_context* ctx) {
    vibrato_oscillators.push_back(kravel::translated::arg(ctx, 0));
    kravel::translated::store_float(rdram, kravel::translated::arg(ctx, 1), 0.8f);
    kravel::translated::ret(ctx, 4000);
}

// A vibrato instrument through alAudioFrame: the start's pitch carries the oscillator's first
// value, each step sets the pitch to its value times the bend and the key's pitch, a bend
// between steps keeps the vibrato, and the note's end stops the oscillator.
TEST_F(SequencePlayer, VibratoOscillatorMovesThePitch) {
    table.record(init_osc, init_vibrato_double);
    table.record(update_osc, update_vibrato_double);
    table.record(stop_osc, stop_osc_double);
    osc[0] = init_osc;
    osc[1] = update_osc;
    osc[2] = stop_osc;
    stopped_osc = 0;
    vibrato_oscillators.clear();
    make(1, 64);
    rdram.b(inst(0) + 8) = 1;  // a vibrato type
    record_updates();
    post(14, the_bank);
    post(15);
    midi(0x90, 62, 100);
    synth->frame(512);  // 16000 us: the start, steps at 3000, 7000, 11000 and 15000
    const std::vector<Update> start = updates_of(13, 62, 0);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_NEAR(kravel_test::float_from(start[0].data), 1.25f * ratio(200), 5e-5);
    for (std::int32_t t : {3000, 7000, 11000, 15000}) {
        const std::vector<Update> v = updates_of(7, 62, t);
        ASSERT_EQ(v.size(), 1u) << t;
        EXPECT_NEAR(kravel_test::float_from(v[0].data), 0.8f * ratio(200), 5e-5) << t;
        expect_on_the_sample_grid(v[0].at, t, v[0].calls, "vibrato step at " + std::to_string(t));
    }
    midi(0xE0, 0, 0);  // -200 cents
    synth->frame(512);
    const std::int32_t bend_time = 16000;
    const std::vector<Update> bend = updates_of(7, 62, bend_time);
    ASSERT_EQ(bend.size(), 1u);
    EXPECT_NEAR(kravel_test::float_from(bend[0].data), 0.8f, 5e-5);
    const std::vector<Update> step = updates_of(7, 62, 19000);
    ASSERT_EQ(step.size(), 1u);
    EXPECT_NEAR(kravel_test::float_from(step[0].data), 0.8f, 5e-5);
    EXPECT_EQ(std::count(vibrato_oscillators.begin(), vibrato_oscillators.end(), 0x5678u),
              std::ptrdiff_t(vibrato_oscillators.size()));

    midi(0x80, 62);
    for (int i = 0; i < 4; i++) synth->frame(512);
    EXPECT_TRUE(in_use().empty());
    EXPECT_EQ(stopped_osc, 0x5678u);
    const std::vector<std::int16_t> types = pending();
    EXPECT_EQ(std::count(types.begin(), types.end(), 23), 0);
}

// A program change or a set-bank of 0 with no bank reads nothing at address 0; a bank whose
// instrument entries are all 0 leaves the channels without an instrument, and notes find no sound.
TEST_F(SequencePlayer, NoBankAndABankWithoutInstruments) {
    make(1);
    // A read at address 0 ends the test process.
    post(15);
    midi(0xC0, 0);
    post(14, 0);
    handler();
    EXPECT_EQ(rdram.w(chan(0)), 0u);
    EXPECT_EQ(rdram.w(player + 0x20), 0u);

    rdram.w(the_bank + 0xC) = 0;  // the only instrument entry
    post(14, the_bank);
    midi(0x90, 60, 100);
    flush();
    EXPECT_EQ(rdram.w(chan(0)), 0u);
    EXPECT_TRUE(in_use().empty());
}

// A burst of posts that fills the queue loses the API tick; the handler then posts it again
// when the queue runs empty instead of taking "no event, delay 0" for ever.
TEST_F(SequencePlayer, EmptyQueuePostsTheTickAgain) {
    make(1, 4);
    for (int i = 0; i < 4; i++) caller.call(alSeqpSetVol, Args().w(player).w(0x4000));
    EXPECT_EQ(handler(), 16000);
    EXPECT_EQ(rdram.h(player + 0x32), 0x4000u);
    EXPECT_EQ(rdram.h(player + 0x38), 9u);
    EXPECT_EQ(handler(), 16000);
}

TEST_F(SequencePlayer, FilePlaysAtItsTempo) {
    make(2);
    // Division 100 with 500000 us a quarter note: 5000 us a tick. The tempo then moves to
    // 250000 (2500 us a tick). A text event between the notes is stepped over.
    play_file(smf(100, {{0, {0xFF, 0x03, 0x02, 'h', 'i'}},
                        {0, {0x90, 60, 100}},
                        {100, {0xFF, 0x01, 0x03, 'a', 'b', 'c'}},
                        {0, {0x80, 60, 0}},
                        {0, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}},
                        {0, {0xC0, 1}},
                        {100, {0x90, 62, 90}},
                        {40, {64, 80}},  // running status
                        {40, {0x80, 62, 0}}}));
    const auto starts = run(2000000);
    EXPECT_EQ(rdram.w(player + 0x24), 2500u);
    EXPECT_EQ(starts, (std::vector<std::pair<int, std::int32_t>>{{60, 0}, {62, 750000}, {64, 850000}}));
    // The end of the sequence stops the player and frees every voice state.
    EXPECT_EQ(rdram.w(player + 0x2C), 0u);
    EXPECT_TRUE(in_use().empty());
}

// A loop from the start to tick 200, played once more: the event due at tick 200 is replaced by
// the first one, at the time the event at tick 200 would have had.
TEST_F(SequencePlayer, LoopGoesBackToItsStartMarker) {
    make(1);
    const std::vector<std::uint8_t> bytes = smf(100, {{0, {0x90, 60, 100}},
                                                      {100, {0x80, 60, 0}},
                                                      {100, {0x90, 61, 100}},
                                                      {50, {0x80, 61, 0}}});
    rdram.put(file, bytes);
    caller.call(alSeqNew, Args().w(seq).w(file).w(std::uint32_t(bytes.size())));
    constexpr std::uint32_t start = 0x80170400, end = 0x80170420;
    caller.call(alSeqNewMarker, Args().w(seq).w(start).w(0));
    caller.call(alSeqNewMarker, Args().w(seq).w(end).w(200));
    ASSERT_EQ(rdram.w(end + 8), 200u);
    rdram.fill(event, 16, 0);
    rdram.h(event) = 11;
    rdram.w(event + 4) = start;
    rdram.w(event + 8) = end;
    rdram.w(event + 0xC) = 1;
    caller.call(alEvtqPostEvent, Args().w(player + 0x48).w(event).w(0));
    play_file(bytes);
    const auto starts = run(2500000);
    EXPECT_EQ(starts, (std::vector<std::pair<int, std::int32_t>>{{60, 0}, {60, 1000000}, {61, 2000000}}));
    EXPECT_EQ(rdram.w(player + 0x84), 0u);
}

TEST_F(SequencePlayer, TruncatedTickOfA480Division) {
    make(1);
    play_file(smf(480, {{0, {0x90, 60, 100}}}));
    handler();
    EXPECT_EQ(rdram.w(player + 0x24), 1041u);  // 1041.67 truncated
}

TEST_F(SequencePlayer, StopRequestReleasesOverFiftyMilliseconds) {
    // A release of 40000 us: within the stop's 50000.
    make(1, 32, 40000);
    post(14, the_bank);
    post(15);
    midi(0x90, 60, 100);
    midi(0x90, 61, 100);
    flush();
    ASSERT_EQ(in_use().size(), 2u);
    const std::uint32_t a = in_use()[0], b = in_use()[1];
    midi(0x80, 61);
    flush();
    caller.call(alSeqpStop, Args().w(player));
    flush();
    // The stop was handled 16000 us after the note off, 16000 us before now.
    const std::int32_t now = std::int32_t(rdram.w(player + 0x1C));
    EXPECT_EQ(rdram.w(player + 0x2C), 2u);
    EXPECT_EQ(std::int32_t(rdram.w(a + 0x24)) - now, 50000 - 16000);
    EXPECT_EQ(std::int32_t(rdram.w(b + 0x24)) - now, 40000 - 32000);
    std::vector<std::int16_t> types = pending();
    EXPECT_EQ(std::count(types.begin(), types.end(), 5), 2);
    EXPECT_EQ(types.back(), 16);
    // Run until the stop event: every voice freed, the player stopped at time 0.
    for (int guard = 0; guard < 100 && rdram.w(player + 0x2C) != 0; guard++) handler();
    EXPECT_EQ(rdram.w(player + 0x2C), 0u);
    EXPECT_TRUE(in_use().empty());
}

// One channel message of a file written by mido, and the time mido gives it.
struct MidoEvent {
    std::string type;
    int a = 0, b = 0;
    std::int32_t tick = 0;
    double seconds = 0;
};

// Writes the mido fixtures into `folder` with Debian's interpreter (where python3-mido lives).
bool write_mido_files(const std::filesystem::path& folder) {
    const std::string command = "/usr/bin/python3 '" KRAVEL_TEST_SOURCE_DIR "/audio/mido_sequences.py' '" +
                                folder.string() + "'";
    return std::system(command.c_str()) == 0;
}

std::vector<MidoEvent> read_mido_events(const std::filesystem::path& path) {
    std::vector<MidoEvent> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        MidoEvent e;
        fields >> e.type >> e.a >> e.b >> e.tick >> e.seconds;
        if (fields) out.push_back(e);
    }
    return out;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Format-0 files written with mido (a track name, tempo changes, program changes, controllers
// 7, 10, 64 and 91, key and channel pressure, pitch bend) played through alSeqpNew, alSeqpSetBank,
// alSeqpSetSeq, alSeqpPlay and alAudioFrame: every message's updates at the time mido gives it.
TEST_F(SequencePlayer, MidoFilePlaysThroughTheSynthesizerAtMidosTimes) {
    kravel_test::TempFolder folder("mido_sequences");
    ASSERT_TRUE(write_mido_files(folder.path())) << "the fixtures need /usr/bin/python3 with python3-mido";
    const std::vector<MidoEvent> events = read_mido_events(folder.path() / "controllers.txt");
    ASSERT_EQ(events.size(), 27u);
    make(2, 64, 20000, 0, false, 8);
    record_updates();
    play_file(read_file(folder.path() / "controllers.mid"));
    play_frames(100);
    EXPECT_TRUE(in_use().empty());

    std::map<int, Update> starts;
    for (const Update& u : updates) {
        expect_on_the_sample_grid(u.at, u.now, u.calls, "update type " + std::to_string(u.type));
        if (u.type == 13) {
            EXPECT_EQ(starts.count(u.key), 0u) << "a second start of key " << u.key;
            starts[u.key] = u;
        }
    }
    // The level each note's decay (at once: the attack takes 0 us) moves it to.
    const auto decay_level = [&](int key) -> std::int16_t {
        const std::vector<Update> v = updates_of(11, key, starts[key].now);
        return v.empty() ? std::int16_t(-1) : std::int16_t(v.back().data);
    };
    const std::uint32_t release_samples = 640;  // 20000 us
    int pan = 64, fx = 0;
    std::map<int, std::int32_t> note_off;
    for (const MidoEvent& e : events) {
        const std::int32_t usec = std::int32_t(std::llround(e.seconds * 1e6));
        const std::string what = e.type + " " + std::to_string(e.a) + " at tick " + std::to_string(e.tick);
        const auto volumes = [&](int key) { return updates_of(11, key, usec); };
        if (e.type == "note_on") {
            ASSERT_EQ(starts.count(e.a), 1u) << what;
            const Update& s = starts[e.a];
            EXPECT_EQ(s.now, usec) << what;
            expect_on_the_sample_grid(s.at, e.seconds * 1e6, s.calls, what);
            EXPECT_EQ(s.pan, pan) << what;
            EXPECT_EQ(s.fx, fx) << what;
            EXPECT_NEAR(kravel_test::float_from(s.data), ratio(100 * (e.a - 60)), 5e-5) << what;
            EXPECT_GT(std::int16_t(s.more >> 16), decay_level(e.a)) << what;
            EXPECT_GT(decay_level(e.a), 0) << what;
        } else if (e.type == "note_off") {
            note_off[e.a] = usec;
            const std::vector<Update> v = volumes(e.a);
            if (e.a == 64) {
                EXPECT_TRUE(v.empty()) << what << ": the pedal holds the note";
            } else {
                ASSERT_EQ(v.size(), 1u) << what;
                EXPECT_EQ(v[0].data, 0u) << what;
                EXPECT_EQ(v[0].more, release_samples) << what;
            }
        } else if (e.type == "control_change" && e.a == 10) {
            pan = e.b;
            if (e.tick > 0) {
                const std::vector<Update> v = updates_of(12, 60, usec);
                ASSERT_EQ(v.size(), 1u) << what;
                EXPECT_EQ(v[0].data, std::uint32_t(e.b)) << what;
            }
        } else if (e.type == "control_change" && e.a == 91) {
            fx = e.b;
            if (e.tick > 0) {
                const std::vector<Update> v = updates_of(16, 60, usec);
                ASSERT_EQ(v.size(), 1u) << what;
                EXPECT_EQ(v[0].data, std::uint32_t(e.b)) << what;
            }
        } else if (e.type == "control_change" && e.a == 7) {
            // Volume 0 silences the sounding note; 127 gives back its level.
            const std::vector<Update> v = volumes(60);
            ASSERT_EQ(v.size(), 1u) << what;
            EXPECT_EQ(std::int16_t(v[0].data), e.b == 0 ? 0 : decay_level(60)) << what;
        } else if (e.type == "polytouch") {
            const std::vector<Update> v = volumes(e.a);
            ASSERT_EQ(v.size(), 1u) << what;
            EXPECT_EQ(v[0].data, 0u) << what;
        } else if (e.type == "aftertouch") {
            // Every note of the channel: 60 alone at the first, the held 64 and 65 at the others.
            for (int key : e.tick < 48 ? std::vector<int>{60} : std::vector<int>{64, 65}) {
                const std::vector<Update> v = volumes(key);
                ASSERT_EQ(v.size(), 1u) << what << " key " << key;
                EXPECT_EQ(std::int16_t(v[0].data), e.a == 0 ? 0 : decay_level(key))
                    << what << " key " << key;
            }
        } else if (e.type == "pitchwheel") {
            // Range 200: 0/0 gives -200 cents, 127/127 gives 199, on key 62's 200.
            const int cents = e.a == -8192 ? -200 : e.a == 8191 ? 199 : 0;
            const std::vector<Update> v = updates_of(7, 62, usec);
            if (cents == 0) continue;  // the centre comes after the note's release
            ASSERT_EQ(v.size(), 1u) << what;
            EXPECT_NEAR(kravel_test::float_from(v[0].data), ratio(200 + cents), 5e-5) << what;
        } else if (e.type == "control_change" && e.a == 64 && e.b == 0) {
            // Pedal up releases the note held since its note off.
            ASSERT_TRUE(note_off.count(64));
            EXPECT_LT(note_off[64], usec);
            const std::vector<Update> v = volumes(64);
            ASSERT_EQ(v.size(), 1u) << what;
            EXPECT_EQ(v[0].data, 0u) << what;
            EXPECT_EQ(v[0].more, release_samples) << what;
        }
    }
    EXPECT_EQ(starts.size(), 5u);
    // Program 5 is beyond the bank's two instruments: the channel keeps instrument 1.
    EXPECT_EQ(rdram.w(chan(0)), inst(1));
    EXPECT_EQ(rdram.w(player + 0x24), 6250u);
}

// Division 480 at 500000 us a quarter note: the player's tick is 1041 us, not mido's 1041.67, so
// the notes fall behind mido's times by the truncated fraction of each tick.
TEST_F(SequencePlayer, MidoFileOfA480DivisionFollowsTheTruncatedTick) {
    kravel_test::TempFolder folder("mido_sequences");
    ASSERT_TRUE(write_mido_files(folder.path())) << "the fixtures need /usr/bin/python3 with python3-mido";
    const std::vector<MidoEvent> events = read_mido_events(folder.path() / "division_480.txt");
    ASSERT_EQ(events.size(), 8u);
    make(1, 64, 20000, 0, false, 8);
    record_updates();
    play_file(read_file(folder.path() / "division_480.mid"));
    play_frames(400);
    EXPECT_EQ(rdram.w(player + 0x24), 1041u);
    int notes = 0;
    for (const MidoEvent& e : events) {
        if (e.type != "note_on") continue;
        notes++;
        const double truncated = e.seconds * 1e6 * 1041.0 / (500000.0 / 480.0);
        EXPECT_NEAR(truncated, 1041.0 * e.tick, 1e-3);
        const std::vector<Update> v = updates_of(13, e.a, e.tick * 1041);
        ASSERT_EQ(v.size(), 1u) << "key " << e.a;
        expect_on_the_sample_grid(v[0].at, truncated, v[0].calls, "key " + std::to_string(e.a));
        if (e.tick == 4800) {
            // 3200 us (102 samples) behind mido's 5 s.
            EXPECT_LT(double(v[0].at), e.seconds * 32000.0 - 100.0);
        }
    }
    EXPECT_EQ(notes, 4);
}

} // namespace
} // namespace audio_test
