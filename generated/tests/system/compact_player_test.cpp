// The game's compact sequence player on a bank written from the bank format and compact
// sequences written here, with the synthesizer's voice calls as recording fakes: note times
// against mido's reading of the same notes as a MIDI file, a tempo change, velocity 0, the
// output mode's centred pans, the pitch bend and the cents ratios against the same
// square-and-multiply C under qemu-mips, begin-stopping, and the game's alSynSetPan.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "kravel_test/audio.h"
#include "kravel_test/calls.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/rdram.h"
#include "kravel_test/temp_folder.h"
#include "kravel_test_paths.h"
#include "sound_reference_program.h"
#include "support/sdk_data.h"
#include "sdk/sdk.h"
#include "system/sound.h"
#include "system/system.h"

namespace {

using kravel_test::Args;
using kravel_test::bits;
namespace a = kravel::system::sound::addr;

// Guest addresses chosen for the fixture's structures. The tests read the player's fields by
// offset from `player`: + 0x1C is the clock in microseconds, + 0x24 the microseconds a tick, +
// 0x2C the state.
constexpr std::uint32_t player = 0x80360000, config = 0x80360100, heap = 0x80360200, file = 0x80400000,
                        reader = 0x80410000, sequence = 0x80411000, event = 0x80412000;
constexpr std::uint32_t start_voice = 0x8006A980, set_pitch = 0x8006A6C0, release_voice = 0x80068A5C,
                        syn_set_pan = 0x80005FE0;
constexpr std::uint32_t op_cents_ratio = 100, op_oscillator = 101;

struct Note {
    std::string kind;
    int key = 0;
    std::int64_t usec = 0;
};

class CompactNotes : public testing::Test {
protected:
    // The real audio, system and SDK functions go into the table first, then the recording fakes
    // at the voice calls' addresses. The player, its event queue and the sequence reader therefore
    // run for real, and only the synthesizer's side is faked.
    CompactNotes() {
        table.add_os_shims();
        table.add_all(kravel::audio::audio_functions());
        table.add_all(kravel::system::system_functions());
        table.add_all(kravel::sdk::sdk_functions());
        kravel_test::audio::place_game_data(rdram);
        for (std::uint32_t f : {0x8006A4A0u, 0x8006A620u, 0x8006A4F0u, 0x8006A570u, 0x8006AA70u}) table.record(f);
        table.record(0x8006A838, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = 1; });
        // Arguments follow the o32 calling convention: the first four in r4 to r7, the rest on the
        // stack from sp + 0x10. So r7 is the pitch as raw float bits, and the word at sp + 0x14 is
        // the sixth argument, the pan. The word at + 0x10 of the voice leads to the player's voice
        // state, whose byte 0x32 is the key.
        table.record(start_voice, [this](std::uint8_t* ram, kravel_context* ctx) {
            const std::uint32_t s = kravel::mem_w(ram, std::uint32_t(ctx->r5) + 0x10);
            notes.push_back({"on", kravel::mem_b(ram, s + 0x32), std::int32_t(kravel::mem_w(ram, player + 0x1C))});
            start_pitches.push_back(std::uint32_t(ctx->r7));
            start_pans.push_back(kravel::mem_w(ram, std::uint32_t(ctx->r29) + 0x14));
        });
        // After recording, the call goes on to the real __seqpReleaseVoice, so that the voice
        // still ends and returns to the free list. r6 is the release time in microseconds.
        table.record(release_voice, [this](std::uint8_t* ram, kravel_context* ctx) {
            const std::uint32_t s = kravel::mem_w(ram, std::uint32_t(ctx->r5) + 0x10);
            notes.push_back({"off", kravel::mem_b(ram, s + 0x32), std::int32_t(kravel::mem_w(ram, player + 0x1C))});
            release_times.push_back(std::uint32_t(ctx->r6));
            __seqpReleaseVoice(ram, ctx);
        });
        table.record(syn_set_pan);
        table.record(set_pitch);

        kravel_test::audio::BankFile bank;
        bank.waves.push_back({});
        bank.waves[0].len = 64;
        kravel_test::audio::Sound sound;
        sound.attack = 1000;
        sound.decay = 100000;
        sound.release = 30000;
        bank.sounds.push_back(sound);
        bank.instruments.push_back({});
        bank.instruments[0].sounds = {0};
        rdram.put(file, bank.bytes());
        // alBnkfNew turns the file's offsets into pointers in place, so afterwards the word at
        // file + 4 is the address of the first bank, which `play` hands to the player.
        caller.call(alBnkfNew, Args().w(file).w(0x100000));

        rdram.w(heap) = 0x80420000;
        rdram.w(heap + 4) = 0x80420000;
        rdram.w(heap + 8) = 0x40000;
        rdram.w(config + 0) = 4;
        rdram.w(config + 4) = 64;
        rdram.b(config + 8) = 16;
        rdram.w(config + 0xC) = heap;
        caller.call(func_80004C50, Args().w(player).w(config));
    }

    void post(std::int16_t type, std::uint32_t word = 0) {
        rdram.fill(event, 16, 0);
        rdram.h(event) = std::uint16_t(type);
        rdram.w(event + 4) = word;
        caller.call(alEvtqPostEvent, Args().w(player + 0x48).w(event).w(0));
    }
    // Starts a track at 96 ticks a quarter note. The bank (14) and the sequence (13) are posted
    // before the play event (15), which needs both. The events wait in the queue until `run_until`
    // calls the handler.
    void play(const std::vector<std::uint8_t>& track) {
        rdram.put(sequence, kravel_test::audio::compact_sequence({{0, track}}, 96));
        caller.call(alCSeqNew, Args().w(reader).w(sequence));
        post(14, rdram.w(file + 4));
        post(13, reader);
        post(15);
    }
    // Handler calls until the player's clock passes `usec`.
    void run_until(std::int64_t usec) {
        // The clock moves in jumps from event to event, so the loop ends at the first value above
        // `usec`, not at `usec` itself. The guard ends the loop if the clock stops moving, so the
        // test goes on to its checks instead of hanging.
        for (int guard = 0; guard < 10000 && std::int32_t(rdram.w(player + 0x1C)) <= usec; guard++) {
            caller.call(func_80004DBC, Args().w(player));
        }
    }
    std::size_t free_voices() const {
        std::size_t n = 0;
        for (std::uint32_t s = rdram.w(player + 0x6C); s != 0; s = rdram.w(s)) n++;
        return n;
    }

    kravel_test::Rdram rdram;
    kravel_test::FunctionTable table;
    kravel_test::Caller caller{rdram};
    std::vector<Note> notes;
    std::vector<std::uint32_t> start_pitches, start_pans, release_times;
};

// The track of compact_notes.py: notes 60 (ticks 0-48), 62 (96-192, across the tempo change to
// 250000 us a quarter note at tick 160) and 64 (224, duration 0, ended by a velocity-0 note-on at
// 256).
const std::vector<std::uint8_t> notes_track = {
    0x00, 0x90, 60, 100, 0x30,                  // tick 0, duration 48
    0x60, 0x90, 62, 100, 0x60,                  // tick 96, duration 96
    0x40, 0xFF, 0x51, 0x03, 0xD0, 0x90,         // tick 160: 250000 (no length byte)
    0x40, 0x90, 64, 100, 0x00,                  // tick 224, duration 0: no note-off
    0x20, 0x90, 64, 0x00, 0x00,                 // tick 256: velocity 0
    0x20, 0xFF, 0x2F};

TEST_F(CompactNotes, NotesFollowTheirTicksAndDurationsAtMidosTimes) {
    kravel_test::TempFolder folder("compact_notes");
    const std::filesystem::path midi = folder.path() / "notes.mid", listing = folder.path() / "notes.txt";
    const std::string command = "/usr/bin/python3 '" KRAVEL_TEST_SOURCE_DIR "/system/compact_notes.py' '" +
                                midi.string() + "' > '" + listing.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the fixture needs /usr/bin/python3 with python3-mido";
    std::vector<Note> mido;
    std::ifstream in(listing);
    for (Note n; in >> n.kind >> n.key >> n.usec;) mido.push_back(n);
    ASSERT_EQ(mido.size(), 6u);

    play(notes_track);
    run_until(1200000);
    // Quarter notes a tick 1/96: 5208 us a tick, 2604 after the tempo change.
    const std::int64_t t1 = 5208, t2 = 2604;
    // Note 62 crosses the tempo change. At tick 160 its end is still 32 ticks away, and those
    // ticks have to be rescaled to the new length: 32 * 2604 = 83328 us, which gives 833280 +
    // 83328 = 916608. With the time fixed at the note-on it would end at 192 * 5208 = 999936.
    const std::vector<Note> expected = {{"on", 60, 0},
                                        {"off", 60, 48 * t1},
                                        {"on", 62, 96 * t1},
                                        {"off", 62, 160 * t1 + (32 * t1) / t1 * t2},
                                        {"on", 64, 160 * t1 + 64 * t2},
                                        {"off", 64, 160 * t1 + 96 * t2}};
    ASSERT_EQ(notes.size(), expected.size());
    // The ticks only set the tolerance. The exact first tick length is 500000 / 96 = 5208.33 us,
    // so the drift from mido grows with the tick count.
    const int ticks[6] = {0, 48, 96, 192, 224, 256};
    for (std::size_t i = 0; i < notes.size(); i++) {
        EXPECT_EQ(notes[i].kind, expected[i].kind) << i;
        EXPECT_EQ(notes[i].key, expected[i].key) << i;
        EXPECT_EQ(notes[i].usec, expected[i].usec) << i;
        EXPECT_EQ(notes[i].kind, mido[i].kind) << i;
        EXPECT_EQ(notes[i].key, mido[i].key) << i;
        // Truncated tick lengths: at most 1 us a tick behind mido's exact times.
        EXPECT_NEAR(double(notes[i].usec), double(mido[i].usec), double(ticks[i]) + 1.0) << i;
    }
    EXPECT_EQ(release_times, (std::vector<std::uint32_t>{30000, 30000, 30000}));
    EXPECT_EQ(rdram.w(player + 0x24), std::uint32_t(t2));
}

TEST_F(CompactNotes, OutputModeOneCentresTheNoteOnAndThePanController) {
    const std::vector<std::uint8_t> track = {0x00, 0xB0, 10, 100,       // pan 100 before the note
                                             0x00, 0x90, 60, 100, 0x60,  // a note
                                             0x08, 0xB0, 10, 20,         // pan 20 while it plays
                                             0x10, 0xFF, 0x2F};
    for (std::uint8_t mode : {0, 1}) {
        rdram.b(a::output_mode) = mode;
        start_pans.clear();
        table.forget_calls();
        // Putting the state word back to 0 lets the second pass start from a stopped player. The
        // clock keeps its value, which is why times are counted from `from`.
        rdram.w(player + 0x2C) = 0;
        const std::int32_t from = std::int32_t(rdram.w(player + 0x1C));
        play(track);
        // Eight ticks are 8 * 5208 = 41664 us, so the run takes in the second pan, while the note
        // with its 96 ticks is still sounding to receive it.
        run_until(from + 8 * 5208 + 100);
        ASSERT_EQ(start_pans.size(), 1u) << int(mode);
        EXPECT_EQ(start_pans[0], mode == 1 ? 64u : 100u);
        // Only the second pan makes this call. No voice sounds when the first one arrives, so that
        // one shows in the start's pan argument instead.
        ASSERT_EQ(table.count(syn_set_pan), 1u) << int(mode);
        EXPECT_EQ(table.calls(syn_set_pan)[0].a[2], mode == 1 ? 64u : 20u);
        post(17);
        run_until(std::int32_t(rdram.w(player + 0x1C)) + 200000);
    }
}

TEST_F(CompactNotes, BendAndKeyPitchesAreTheSquareAndMultiplyRatiosOfTheHardware) {
    // Note 62 over a key base of 60 is 200 cents; a bend of (0, 64) is 1.0; (0, 0x50) with the
    // bend range 200 is 50 cents.
    const std::vector<std::uint8_t> track = {0x00, 0x90, 62, 100, 0x60, 0x04, 0xE0, 0x00, 0x40,
                                             0x04, 0xE0, 0x00, 0x50, 0x10, 0xFF, 0x2F};
    play(track);
    // The second bend is at tick 8, so nine ticks cover both. Its 14-bit value is 0x50 * 128 =
    // 10240, which is 2048 above the centre of 8192, and 200 * 2048 / 8192 = 50 cents.
    run_until(9 * 5208);
    // The two ratio words are read from the game's data and sent with each request, so both sides
    // multiply the same constants and the results can be compared bit for bit. 0xFFFFFE0C is -500.
    const std::uint32_t up = rdram.w(0x80098950), down = rdram.w(0x80098954);
    const std::vector<kravel_test::Words> answers = kravel_test::MipsReference(SOUND_REFERENCE_PROGRAM).run(
        {{op_cents_ratio, 200, up, down}, {op_cents_ratio, 50, up, down}, {op_cents_ratio, 0xFFFFFE0Cu, up, down}});
    ASSERT_EQ(start_pitches.size(), 1u);
    EXPECT_EQ(start_pitches[0], answers[0][0]);
    ASSERT_EQ(table.count(set_pitch), 2u);
    EXPECT_EQ(table.calls(set_pitch)[0].a[2], answers[0][0]) << "bend 1.0 leaves the note's pitch";
    EXPECT_EQ(rdram.w(rdram.w(player + 0x60) + 0xC), answers[1][0]) << "after (0, 0x50): 50 cents";
    // The pitch sent to the voice is the note's ratio times the channel's bend ratio, so the
    // expected value is the single-precision product of two reference answers.
    EXPECT_EQ(table.calls(set_pitch)[1].a[2], bits(kravel_test::float_from(answers[0][0]) * kravel_test::float_from(answers[1][0])));
    // A note 500 cents down.
    post(17);
    run_until(std::int32_t(rdram.w(player + 0x1C)) + 200000);
    start_pitches.clear();
    // Key 55 is five semitones below the base of 60. The expected pitch is that ratio alone, so
    // the first track's 50-cent bend must not carry over.
    play({0x00, 0x90, 55, 100, 0x10, 0x20, 0xFF, 0x2F});
    run_until(std::int32_t(rdram.w(player + 0x1C)) + 1000);
    ASSERT_EQ(start_pitches.size(), 1u);
    EXPECT_EQ(start_pitches[0], answers[2][0]);
}

TEST_F(CompactNotes, BeginStoppingReleasesOverFiftyMillisecondsThenFreesEveryVoice) {
    // Both durations are 0x81 0x00 = 1 * 128 + 0 = 128 ticks, about 667 ms, so both notes are
    // still sounding at 20 ms and only the stop can end them.
    play({0x00, 0x90, 60, 100, 0x81, 0x00, 0x00, 0x90, 62, 100, 0x81, 0x00, 0x81, 0x10, 0xFF, 0x2F});
    run_until(20000);
    EXPECT_EQ(free_voices(), 2u);
    EXPECT_EQ(rdram.w(player + 0x2C), 1u);
    post(17);
    run_until(std::int32_t(rdram.w(player + 0x1C)) + 1);
    // The stop uses its own 50000 us here, not the sound's release time of 30000.
    EXPECT_EQ(release_times, (std::vector<std::uint32_t>{50000, 50000}));
    EXPECT_EQ(rdram.w(player + 0x2C), 2u) << "stopping";
    run_until(std::int32_t(rdram.w(player + 0x1C)) + 60000);
    EXPECT_EQ(rdram.w(player + 0x2C), 0u);
    EXPECT_EQ(free_voices(), 4u);
    EXPECT_EQ(rdram.w(player + 0x64), 0u);
}

TEST_F(CompactNotes, AlSynSetPanQueuesAPanUpdateOnTheVoicesFilter) {
    constexpr std::uint32_t synth = 0x80430000, voice = 0x80431000, pvoice = 0x80432000, filter = 0x80433000,
                            records = 0x80434000;
    rdram.w(a::globals_ptr) = synth;
    // Two parameter records form the free list: the head at synth + 0x2C points to the first,
    // whose first word points to the second. Each mode uses up one, which leaves none for the last
    // call.
    rdram.w(synth + 0x2C) = records;
    rdram.w(records) = records + 0x20;
    // The update's time is this sample count plus the physical voice's offset, 1000 + 37 = 1037,
    // checked at record + 4.
    rdram.w(synth + 0x1C) = 1000;
    rdram.w(pvoice + 0xD8) = 37;
    rdram.w(pvoice + 0x0C) = filter;
    rdram.w(filter + 8) = 0x80004000;
    table.record(0x80004000);
    for (std::uint8_t mode : {0, 1}) {
        rdram.b(a::output_mode) = mode;
        rdram.w(voice + 8) = 0;
        caller.call(alSynSetPan, Args().w(synth).w(voice).w(100));
        EXPECT_EQ(table.count(0x80004000), mode == 0 ? 0u : 1u) << "no physical voice: nothing";
        rdram.w(voice + 8) = pvoice;
        // The head has to be read before the call, because the call takes that record off the
        // list.
        const std::uint32_t record = rdram.w(synth + 0x2C);
        caller.call(alSynSetPan, Args().w(synth).w(voice).w(100));
        const auto call = table.calls(0x80004000).back();
        EXPECT_EQ(call.a[0], filter);
        EXPECT_EQ(call.a[1], 3u);
        EXPECT_EQ(call.a[2], record);
        EXPECT_EQ(rdram.w(record), 0u);
        EXPECT_EQ(rdram.w(record + 4), 1037u);
        EXPECT_EQ(rdram.h(record + 8), 12u);
        EXPECT_EQ(rdram.w(record + 0xC), mode == 1 ? 64u : 100u);
    }
    EXPECT_EQ(rdram.w(synth + 0x2C), 0u) << "both records taken";
    caller.call(alSynSetPan, Args().w(synth).w(voice).w(100));
    EXPECT_EQ(table.count(0x80004000), 2u) << "none free: nothing";
}

// The oscillators against the same steps in C under qemu-mips, with the SDK's sine.
TEST_F(CompactNotes, OscillatorValuesMatchTheHardware) {
    sdk_test::place_trig_constants(rdram);
    rdram.set_f(kravel::system::sound::data::depth_step, 1.0293022f);
    rdram.set_d(kravel::system::sound::data::tremolo_scale, 6.283185307179586);
    rdram.set_d(kravel::system::sound::data::vibrato_scale, 6.283185307179586);
    struct Case {
        std::uint8_t type, rate, depth, delay;
    };
    const std::vector<Case> cases = {{1, 250, 60, 1}, {2, 240, 40, 0}, {3, 230, 127, 2}, {4, 250, 90, 0},
                                     {128, 252, 200, 1}, {129, 245, 150, 0}, {130, 250, 180, 3}, {131, 251, 99, 0}};
    constexpr std::uint32_t updates = 40, state = 0x80440000, slot = 0x80440100, value = 0x80440104;
    // The trig constants are request 0, so case i is answered at index 1 + i.
    std::vector<kravel_test::Words> requests = {sdk_test::trig_constants_request()};
    for (const Case& c : cases) {
        kravel_test::Words r = {op_oscillator, c.type, c.rate, c.depth, c.delay, updates, rdram.w(0x80094DA4)};
        for (std::uint32_t at : {0x80094DA8u, 0x80094DB0u}) {
            r.push_back(rdram.w(at));
            r.push_back(rdram.w(at + 4));
        }
        r.push_back(rdram.w(0x80098950));
        r.push_back(rdram.w(0x80098954));
        requests.push_back(r);
    }
    const std::vector<kravel_test::Words> answers = kravel_test::MipsReference(SOUND_REFERENCE_PROGRAM).run(requests);
    for (std::size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        // The list head is cleared for each case because the same `state` address is handed over
        // again every time. The updates below are called on that address, not on one read back
        // from `slot`.
        rdram.w(a::osc_free_list) = 0;
        caller.call(func_800013A0, Args().w(state));
        // `got` follows the order of the reference's answer: the start's result and first value,
        // then a result and a value for each update, 2 + 2 * 40 = 82 words.
        kravel_test::Words got = {std::uint32_t(caller.call(
            func_80000B4C, Args().w(slot).w(value).w(c.type).w(c.rate).w(c.depth).w(c.delay)))};
        got.push_back(rdram.w(value));
        for (std::uint32_t k = 0; k < updates; k++) {
            got.push_back(std::uint32_t(caller.call(func_80000E24, Args().w(state).w(value))));
            got.push_back(rdram.w(value));
        }
        EXPECT_EQ(got, answers[1 + i]) << "type " << int(c.type);
    }
}

} // namespace
