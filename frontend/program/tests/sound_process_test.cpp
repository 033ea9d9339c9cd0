// Sound in the program: audio tasks on the audio microcode, the audio library and the sequence
// player through SDL's disk driver.
#include <gtest/gtest.h>

#include "kravel_test/audio.h"
#include "kravel_test/spectrum.h"
#include "process_harness.h"
#include "kravel_test/process.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "menu_driver.h"
#include "program_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace program_test;

// The program links the audio microcode: an audio task sent through osSpTaskStartGo runs on it
// (160 samples mixed, interleaved and saved), its SP message arrives, and the audio library's
// functions are in the lookup.
TEST_F(ProgramWithWindow, AnAudioTaskRunsOnTheAudioMicrocode) {
    ProgramRun program = synthetic_program("audio");
    ASSERT_TRUE(program.runs_until("[TEST] audio lookup", 20s));
    const std::string out = program.run.output();
    const auto left = [](int i) { return ((200 * i - 16000) * 0x7FFF) >> 15; };
    const auto right = [](int i) { return ((200 * i - 16000) * -0x4000) >> 15; };
    char line[160];
    std::snprintf(line, sizeof line, "[TEST] audio task message=53 L0=%d R0=%d L100=%d R100=%d L159=%d R159=%d\n",
                  left(0), right(0), left(100), right(100), left(159), right(159));
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_NE(out.find("[TEST] audio lookup alAudioFrame=1 alEvtqPostEvent=1 __alNoOp=1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("not part of this build"), std::string::npos) << out;
    EXPECT_EQ(out.find("exited unexpectedly"), std::string::npos) << out;
}

namespace {

// The synthetic ROM with the synth modes' bank at 0x102000 (one sound on a raw wave looped over
// two periods of a 64-sample sine, 500 Hz at 32000 Hz) and its wave at 0x103000.
std::vector<uint8_t> synth_rom() {
    std::vector<uint8_t> rom = synthetic_rom();
    rom.resize(0x110000, 0);
    kravel_test::audio::place_game_data(rom);
    kravel_test::audio::BankFile bank;
    const kravel_test::audio::Wave raw = kravel_test::audio::looped_raw_wave(256, 128);
    bank.waves = {raw};
    bank.sounds = {{0}};
    bank.instruments = {{{0}}};
    const std::vector<uint8_t> file = bank.bytes();
    std::copy(file.begin(), file.end(), rom.begin() + 0x102000);
    for (int i = 0; i < 128; i++) {
        const auto s = int16_t(std::lround(16000 * std::sin(2 * M_PI * i / 64.0)));
        rom[0x103000 + 2 * size_t(i)] = uint8_t(uint16_t(s) >> 8);
        rom[0x103000 + 2 * size_t(i) + 1] = uint8_t(s);
    }
    return rom;
}

constexpr size_t synth_frames = 40, synth_frame_bytes = 544 * 4;

// The first place from `from` where the frame at `frame` lies in `written`, or written.end().
// By memmem: std::search, compiled at -O0 here and run every 100 ms over a growing file, took
// most of a core.
std::vector<uint8_t>::const_iterator find_frame(const std::vector<uint8_t>& written,
                                                std::vector<uint8_t>::const_iterator from,
                                                std::vector<uint8_t>::const_iterator frame) {
    const size_t left = size_t(written.end() - from);
    if (left < synth_frame_bytes) return written.end();
    const void* at = memmem(&*from, left, &*frame, synth_frame_bytes);
    return at == nullptr ? written.end() : from + (static_cast<const uint8_t*>(at) - &*from);
}

// Whether every frame the game made lies in what SDL wrote, in order (else the first missing
// frame and the offset searched from).
bool frames_in_order(const std::vector<uint8_t>& made, const std::vector<uint8_t>& written, size_t* missing,
                     size_t* after) {
    auto from = written.begin();
    for (size_t f = 0; f < synth_frames; f++) {
        const auto frame = made.begin() + std::ptrdiff_t(f * synth_frame_bytes);
        const auto at = find_frame(written, from, frame);
        if (at == written.end()) {
            *missing = f;
            *after = size_t(from - written.begin());
            return false;
        }
        from = at + std::ptrdiff_t(synth_frame_bytes);
    }
    return true;
}

struct SynthRun {
    std::string out;
    std::vector<uint8_t> made, written;   // the game's frames and SDL's disk file
};

// Runs a synth mode with SDL's disk driver until the game has played its frames and every frame
// has reached the file, in order (a quit drops what is still queued), then closes the window.
SynthRun run_synth(ProgramRun& program) {
    const Install& install = program.install;
    program.set("SDL_AUDIODRIVER", "disk").set("SDL_DISKAUDIOFILE", (install.dir / "disk_audio.raw").string());
    Process& run = program.start();
    SynthRun r;
    if (!run.wait_for_text("[TEST] synth played", 90s)) {
        ADD_FAILURE() << run.output();
        return r;
    }
    for (const auto give_up = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < give_up;) {
        const std::vector<uint8_t> made = read_bytes(install.dir / "synth_frames.raw");
        size_t missing = 0, after = 0;
        if (made.size() == synth_frames * synth_frame_bytes &&
            frames_in_order(made, read_bytes(install.dir / "disk_audio.raw"), &missing, &after)) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(close_window(title, run.pid));
    {
        const int status = run.wait(10s);
        EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << run.output();
    }
    r.out = run.output();
    EXPECT_NE(r.out.find("[ZORVA] audio 32000 Hz -> opened"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not part of this build"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("exited unexpectedly"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ignoring bad audio buffer"), std::string::npos) << r.out;
    r.made = read_bytes(install.dir / "synth_frames.raw");
    r.written = read_bytes(install.dir / "disk_audio.raw");
    EXPECT_EQ(r.made.size(), synth_frames * synth_frame_bytes);
    size_t missing = 0, after = 0;
    EXPECT_TRUE(r.made.size() == synth_frames * synth_frame_bytes && frames_in_order(r.made, r.written, &missing, &after))
        << "frame " << missing << " is not in the " << r.written.size() << " bytes after " << after;
    return r;
}

// The left channel of stereo 16-bit little-endian bytes.
std::vector<double> left_of(const std::vector<uint8_t>& bytes) {
    std::vector<double> left;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) left.push_back(double(int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8))));
    return left;
}

double rms_of(const std::vector<double>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += x[i] * x[i];
    return std::sqrt(sum / double(to - from));
}

} // namespace

// Sound as the program plays it: the synthetic game plays the part of the game's audio routine
// (the audio library over a bank and a raw sine wave from the ROM, the game data from the ROM's
// copy into RDRAM, wave bytes through the game's wave DMA on osPiStartDma, each frame an audio
// task through osSpTaskStartGo, then osAiSetNextBuffer), and SDL's disk driver writes what the
// program queued. Every frame the game made reaches the file, in order; the sound is the wave at
// pitch 0.75 (375 Hz at 32000 Hz: bin 96 of 8192) after an attack of 300 ms, which makes every
// frame of it differ.
TEST_F(ProgramWithWindow, SoundOfTheAudioLibraryReachesSdlsDiskDriver) {
    ProgramRun program(OSTREVAN_SYNTHETIC, window_env("synth"), synth_rom());
    const SynthRun run = run_synth(program);
    EXPECT_NE(run.out.find("[TEST] synth voice bound=1\n"), std::string::npos) << run.out;
    const std::vector<uint8_t>& made = run.made;
    ASSERT_EQ(made.size(), synth_frames * synth_frame_bytes);

    const std::vector<double> left = left_of(made);
    for (size_t f = 1; f < 17; f++) {
        EXPECT_FALSE(std::equal(made.begin() + std::ptrdiff_t((f - 1) * synth_frame_bytes),
                                made.begin() + std::ptrdiff_t(f * synth_frame_bytes),
                                made.begin() + std::ptrdiff_t(f * synth_frame_bytes)))
            << "frames " << f - 1 << " and " << f << " are the same";
    }
    const std::vector<double> steady(left.end() - 8192, left.end());
    EXPECT_EQ(kravel_test::spectrum::peak_bin(steady), 96u);
    EXPECT_GT(rms_of(steady, 0, steady.size()), 4000.0);
}

// Music as the program plays it: a format-0 MIDI file written by mido (one long note of key 67
// at a tempo of 5000 us a tick), in the ROM beside the bank, played by the sequence player
// through alAudioFrame. The disk output is silent until the note's start (at mido's time for
// it) and then holds the wave at the key's pitch: 7 semitones over the key base 60, 749.15 Hz
// (bin 191.8 of 8192).
TEST_F(ProgramWithWindow, MusicOfTheSequencePlayerReachesSdlsDiskDriver) {
    ProgramRun program(OSTREVAN_SYNTHETIC, window_env("music"));
    const std::string script = R"(
import sys, mido
mid = mido.MidiFile(type=0, ticks_per_beat=100)
mid.tracks.append(mido.MidiTrack([
    mido.MetaMessage('set_tempo', tempo=500000, time=0),
    mido.Message('program_change', program=0, time=0),
    mido.Message('note_on', note=67, velocity=127, time=50),
    mido.Message('note_off', note=67, velocity=0, time=400),
    mido.MetaMessage('end_of_track', time=0)]))
mid.save(sys.argv[1])
t = 0.0
for m in mido.MidiFile(sys.argv[1]):
    t += m.time
    if m.type == 'note_on':
        print(repr(t))
)";
    const fs::path midi = program.dir() / "music.mid";
    const kravel_test::ProcessResult mido = kravel_test::run_process({"/usr/bin/python3", "-c", script, midi.string()});
    ASSERT_EQ(mido.status, 0) << "the test needs /usr/bin/python3 with python3-mido: " << mido.err;
    const double note_seconds = std::stod(mido.out);
    const size_t note_start = size_t(std::lround(note_seconds * 32000));
    ASSERT_EQ(note_start, 8000u);   // inside frame 14

    std::vector<uint8_t> rom = synth_rom();
    const std::vector<uint8_t> file = read_bytes(midi);
    ASSERT_LT(file.size(), 0xFF0u);
    for (int i = 0; i < 4; i++) rom[0x104000 + size_t(i)] = uint8_t(file.size() >> (24 - 8 * i));
    std::copy(file.begin(), file.end(), rom.begin() + 0x104010);
    const SynthRun run = run_synth(program.rom(rom));
    EXPECT_NE(run.out.find("[TEST] music sequence of " + std::to_string(file.size()) + " bytes\n"), std::string::npos)
        << run.out;
    ASSERT_EQ(run.made.size(), synth_frames * synth_frame_bytes);

    // The game's frames: nothing before the note's start (on the synthesizer's 16-sample grid).
    const std::vector<double> made = left_of(run.made);
    const size_t first = size_t(std::find_if(made.begin(), made.end(), [](double v) { return v != 0; }) - made.begin());
    EXPECT_GE(first + 16, note_start);
    EXPECT_LE(first, note_start + 32);

    // The disk file: the frame holding the note's start where the frames lie in it, silence before
    // the note, then the note's pitch, loud.
    const size_t f = note_start / 544;
    const auto frame = run.made.begin() + std::ptrdiff_t(f * synth_frame_bytes);
    const auto at = find_frame(run.written, run.written.begin(), frame);
    ASSERT_NE(at, run.written.end());
    const std::vector<double> disk = left_of(run.written);
    const size_t disk_first =
        size_t(std::find_if(disk.begin(), disk.end(), [](double v) { return v != 0; }) - disk.begin());
    EXPECT_EQ(disk_first, size_t(at - run.written.begin()) / 4 + first - f * 544);
    ASSERT_GE(disk.size(), disk_first + 1024 + 8192);
    const std::vector<double> sounding(disk.begin() + std::ptrdiff_t(disk_first + 1024),
                                       disk.begin() + std::ptrdiff_t(disk_first + 1024 + 8192));
    EXPECT_NEAR(double(kravel_test::spectrum::peak_bin(sounding)), 191.8, 1.0);
    EXPECT_GT(rms_of(sounding, 0, sounding.size()), 2000.0);
}

TEST(ProgramStartup, TheShippedProgramDefinesTheAudioMicrocode) {
    const kravel_test::ProcessResult nm = kravel_test::run_process({"nm", OSTREVAN_SHIPPED});
    ASSERT_EQ(nm.status, 0) << nm.err;
    EXPECT_NE(nm.out.find(" T rsp_ucode_7F330\n"), std::string::npos);
}
