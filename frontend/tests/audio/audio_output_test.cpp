/*
 * Runs the audio output on SDL's disk driver, which writes what would be played to a file, and
 * searches that file for the queued samples as one unbroken run. The output's device and rate are
 * globals that outlive a test, so the order of the tests matters: the first needs SDL audio not
 * yet started, and each later one asks for a rate other than the last to get a newly opened
 * device. Tests pause the device while they queue, so that counts hold still and buffers join
 * without a gap.
 */
#include "kravel/audio_output.h"
#include "kravel/config/main_volume.h"
#include "kravel/kravel.h"
#include "osemu/callbacks.h"
#include "osemu/peripherals.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Stereo frames as the game leaves them in RDRAM: one 32-bit word per frame, left sample in
// the high half.
std::vector<std::uint32_t> rdram_frames(std::int16_t first, std::size_t frames) {
    std::vector<std::uint32_t> words(frames);
    for (std::size_t k = 0; k < frames; k++) {
        // The right sample is the bitwise complement of the left, so swapped, shifted or lost
        // samples show up. With first = 1 the words are 0x0001FFFE, 0x0003FFFC and so on.
        const auto left = std::uint16_t(first + 2 * k);
        const auto right = std::uint16_t(-(first + 2 * k) - 1);
        words[k] = std::uint32_t(left) << 16 | right;
    }
    return words;
}

// The little-endian bytes SDL must receive for those frames: left then right.
std::vector<char> expected_bytes(std::int16_t first, std::size_t frames) {
    std::vector<char> out;
    for (std::size_t k = 0; k < frames; k++) {
        for (std::uint16_t v : {std::uint16_t(first + 2 * k), std::uint16_t(-(first + 2 * k) - 1)}) {
            // Low byte first whatever the host's order: first = 1 gives 01 00 FE FF for one frame.
            out.push_back(char(v & 0xFF));
            out.push_back(char(v >> 8));
        }
    }
    return out;
}

// The count is in samples, two to a word. On a little-endian host the right half of each word lies
// first in memory, which is the order queue_samples swaps.
void queue(std::vector<std::uint32_t>& words) {
    kravel::audio::queue_samples(reinterpret_cast<std::int16_t*>(words.data()), words.size() * 2);
}

// SDL picks its audio driver when the subsystem starts, so the environment is set once before any
// test starts it.
class AudioOutput : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test programs that run at the same time from writing to one file.
        file_ = fs::temp_directory_path() / ("kravel_audio_" + std::to_string(::getpid()) + ".raw");
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
    }
    static void TearDownTestSuite() {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        // With an error_code, a file that was never written is no failure here.
        std::error_code ec;
        fs::remove(file_, ec);
    }
    static fs::path file_;
};
fs::path AudioOutput::file_;

// Runs first: no SDL audio yet, so the device cannot open.
TEST_F(AudioOutput, FailedOpenLeavesAudioSilentAndIsNotRetriedForTheSameRate) {
    std::vector<std::uint32_t> words = rdram_frames(1, 16);
    queue(words);   // no device: nothing happens
    EXPECT_EQ(kravel::audio::get_frames_remaining(), 0u);

    testing::internal::CaptureStderr();
    kravel::audio::set_frequency(44100);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ZORVA] audio 44100 Hz -> "), std::string::npos) << err;
    // The same log line ends in SDL's error text when the open fails, so it is told apart by the
    // missing "opened".
    EXPECT_EQ(err.find("opened"), std::string::npos) << err;
    EXPECT_EQ(kravel::audio::current_device(), 0u);

    // Now an open could succeed. The empty stderr and the device still at 0 therefore show that
    // set_frequency returned early for a rate it had already tried.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    testing::internal::CaptureStderr();
    kravel::audio::set_frequency(44100);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(kravel::audio::current_device(), 0u);
    queue(words);
    EXPECT_EQ(kravel::audio::get_frames_remaining(), 0u);
}

TEST_F(AudioOutput, QueueIsCappedAtSixVideoFramesAndKeptAcrossTheSameRate) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    testing::internal::CaptureStderr();
    kravel::audio::set_frequency(32000);   // limit (32000 / 60) * 24 = 12792 bytes
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ZORVA] audio 32000 Hz -> opened\n"), std::string::npos) << err;
    const std::uint32_t device = kravel::audio::current_device();
    ASSERT_NE(device, 0u);
    SDL_PauseAudioDevice(device, 1);   // nothing drains the queue while the test counts
    SDL_ClearQueuedAudio(device);

    std::vector<std::uint32_t> small = rdram_frames(5, 250);    // 1000 bytes
    std::vector<std::uint32_t> large = rdram_frames(9, 3000);   // 12000 bytes
    queue(small);
    EXPECT_EQ(kravel::audio::get_frames_remaining(), 250u);
    // The limit looks at what is queued already, not at the sum, so this buffer goes in whole and
    // takes the queue past 12792 bytes.
    queue(large);   // 1000 bytes queued: below the limit
    EXPECT_EQ(kravel::audio::get_frames_remaining(), 3250u);
    // A buffer over the limit is dropped as a whole, not cut to fit: the count stays at 250 +
    // 3000.
    queue(small);   // 13000 bytes queued: dropped
    EXPECT_EQ(kravel::audio::get_frames_remaining(), 3250u);

    // A repeated rate and a rate of 0 must both leave the open device alone; reopening it would
    // lose the queued frames.
    kravel::audio::set_frequency(32000);
    kravel::audio::set_frequency(0);
    EXPECT_EQ(kravel::audio::current_device(), device);
    EXPECT_EQ(kravel::audio::get_frames_remaining(), 3250u);
    SDL_ClearQueuedAudio(device);
}

TEST_F(AudioOutput, DiskDriverWritesTheSamplesInOrderLeftFirstLittleEndian) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    kravel::audio::set_frequency(22050);   // a new rate reopens the device (and the file)
    const std::uint32_t device = kravel::audio::current_device();
    ASSERT_NE(device, 0u);

    std::vector<std::uint32_t> first = rdram_frames(0x1234, 300);
    std::vector<std::uint32_t> second = rdram_frames(0x2345, 200);
    // Held back until all three buffers are queued, so that no silence can fall between them in
    // the file.
    SDL_PauseAudioDevice(device, 1);
    queue(first);
    queue(second);
    // An odd count hands over a whole frame plus a lone sample; only the frame is queued.
    std::vector<std::uint32_t> third = rdram_frames(0x3456, 2);
    kravel::audio::queue_samples(reinterpret_cast<std::int16_t*>(third.data()), 3);
    // 300 + 200 + 1: the count of 3 is rounded down to 2 samples, one frame.
    EXPECT_EQ(kravel::audio::get_frames_remaining(), 501u);
    SDL_PauseAudioDevice(device, 0);
    // Waits at most about two seconds, so a stalled device fails the next check instead of hanging
    // the test.
    for (int i = 0; i < 200 && kravel::audio::get_frames_remaining() > 0; i++) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(kravel::audio::get_frames_remaining(), 0u);
    // An empty queue only means SDL has taken the samples. A buffer of 1024 frames lasts about 46
    // ms at this rate, so the wait covers more than one.
    std::this_thread::sleep_for(150ms);   // the device writes its last buffer
    // Closing the device closes the file too, so the read below sees all of it. The output still
    // holds the old device number, so the next test has to set another rate.
    SDL_CloseAudioDevice(device);

    std::ifstream in(file_, std::ios::binary);
    const std::vector<char> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<char> expected = expected_bytes(0x1234, 300);
    const std::vector<char> tail = expected_bytes(0x2345, 200);
    expected.insert(expected.end(), tail.begin(), tail.end());
    const std::vector<char> lone = expected_bytes(0x3456, 1);
    expected.insert(expected.end(), lone.begin(), lone.end());
    // The device also writes silence while it has nothing to play, so the place where the samples
    // start is not fixed.
    const auto at = std::search(written.begin(), written.end(), expected.begin(), expected.end());
    ASSERT_NE(at, written.end()) << "file of " << written.size() << " bytes lacks the queued samples";
    // Silence around them, nothing else.
    EXPECT_TRUE(std::all_of(written.begin(), at, [](char c) { return c == 0; }));
    // The lone third sample is not zero, so it would be caught here had it been queued.
    EXPECT_TRUE(std::all_of(at + std::ptrdiff_t(expected.size()), written.end(), [](char c) { return c == 0; }));
}

// The whole road of a game buffer: the AI shims hand RDRAM to the output, which writes it.
TEST_F(AudioOutput, BuffersFromTheAiShimsReachTheOutputFile) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    // From here the shims reach the output only through these three functions; the empty set at
    // the end of the test takes them out again.
    osemu::set_audio_callbacks(
        {kravel::audio::queue_samples, kravel::audio::get_frames_remaining, kravel::audio::set_frequency});
    // 8 MB of memory held as 32-bit words, which gives the word accesses their alignment.
    std::vector<std::uint32_t> rdram_words(0x800000 / 4, 0);
    std::uint8_t* rdram = reinterpret_cast<std::uint8_t*>(rdram_words.data());

    kravel_context ctx;
    kravel::init_context(ctx);
    ctx.r4 = 44100;
    osAiSetFrequency_kravel(rdram, &ctx);
    const std::uint32_t device = kravel::audio::current_device();
    ASSERT_NE(device, 0u);
    SDL_PauseAudioDevice(device, 1);

    // Two game buffers of stereo frames (left sample first in N64 memory).
    const std::vector<std::uint32_t> first = rdram_frames(0x0101, 256);
    const std::vector<std::uint32_t> second = rdram_frames(0x4001, 128);
    // Stored as whole words through the game's own addresses, so the left sample is the high half,
    // as on the console.
    for (std::size_t k = 0; k < first.size(); k++) kravel::mem_w(rdram, 0x80100000 + 4 * std::uint32_t(k)) = first[k];
    for (std::size_t k = 0; k < second.size(); k++) kravel::mem_w(rdram, 0x80200000 + 4 * std::uint32_t(k)) = second[k];
    // The N64's CPU keeps 32-bit addresses sign-extended in its 64-bit registers: 0x80100000
    // becomes 0xFFFFFFFF80100000.
    ctx.r4 = kravel::sext32(0x80100000);
    // The length is in bytes, 4 to a frame.
    ctx.r5 = 256 * 4;
    osAiSetNextBuffer_kravel(rdram, &ctx);
    // The uncached address of the same memory that was filled through 0x80200000, so both kinds of
    // address must lead to the buffer.
    ctx.r4 = kravel::sext32(0xA0200000);
    ctx.r5 = 128 * 4;
    osAiSetNextBuffer_kravel(rdram, &ctx);
    // 256 + 128 frames: both buffers arrived whole.
    EXPECT_EQ(kravel::audio::get_frames_remaining(), 384u);
    SDL_PauseAudioDevice(device, 0);
    for (int i = 0; i < 200 && kravel::audio::get_frames_remaining() > 0; i++) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(kravel::audio::get_frames_remaining(), 0u);
    std::this_thread::sleep_for(150ms);
    SDL_CloseAudioDevice(device);
    osemu::set_audio_callbacks({});

    std::ifstream in(file_, std::ios::binary);
    const std::vector<char> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<char> expected = expected_bytes(0x0101, 256);
    const std::vector<char> tail = expected_bytes(0x4001, 128);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_NE(std::search(written.begin(), written.end(), expected.begin(), expected.end()), written.end())
        << "file of " << written.size() << " bytes lacks the buffers in order";
}

// The main volume scales what reaches SDL, after the channel swap; at 100 the samples pass as
// they are.
TEST_F(AudioOutput, MainVolumeScalesTheQueuedSamples) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    kravel::audio::set_frequency(16000);
    const std::uint32_t device = kravel::audio::current_device();
    ASSERT_NE(device, 0u);
    SDL_PauseAudioDevice(device, 1);

    // The expected values are worked out by hand: 32767 / 4 = 8191.75 gives 8192, and -3 / 4 =
    // -0.75 gives -1. No sample falls on an exact half, so the rounding of ties is not tested.
    struct Frame {
        std::int16_t left, right, left_at_50, right_at_50;
    };
    // 50 percent is a quarter of the amplitude; results round to nearest.
    const Frame frames[] = {
        {1000, -1000, 250, -250}, {32767, -32768, 8192, -8192}, {7, -7, 2, -2},
        {1, -3, 0, -1},           {-12345, 4000, -3086, 1000},  {0, 0x1234, 0, 0x48D},
    };
    std::vector<std::uint32_t> words;
    // The cast to uint16_t stops a negative right sample from spreading its sign into the left
    // half: {1000, -1000} becomes 0x03E8FC18.
    for (const Frame& f : frames) words.push_back(std::uint32_t(std::uint16_t(f.left)) << 16 | std::uint16_t(f.right));
    // Serves both as the second buffer and as the record of what words held before it was queued.
    std::vector<std::uint32_t> copy = words;

    // The volume is applied when samples are queued, not when they are played, so the later change
    // to 100 leaves these at 50 percent. The setting is shared by the whole program, and the test
    // ends with it at 100.
    kravel::config::set_main_volume_percent(50);
    queue(words);
    kravel::config::set_main_volume_percent(100);
    queue(copy);
    EXPECT_EQ(words, copy);   // the game's buffer is left as it was
    SDL_PauseAudioDevice(device, 0);
    for (int i = 0; i < 200 && kravel::audio::get_frames_remaining() > 0; i++) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(kravel::audio::get_frames_remaining(), 0u);
    std::this_thread::sleep_for(150ms);
    SDL_CloseAudioDevice(device);

    std::vector<char> expected;
    auto put = [&](std::int16_t v) {
        expected.push_back(char(std::uint16_t(v) & 0xFF));
        expected.push_back(char(std::uint16_t(v) >> 8));
    };
    // Scaled frames first, then the same ones unscaled, in the order they were queued; the search
    // needs both as one run.
    for (const Frame& f : frames) {
        put(f.left_at_50);
        put(f.right_at_50);
    }
    for (const Frame& f : frames) {
        put(f.left);
        put(f.right);
    }
    std::ifstream in(file_, std::ios::binary);
    const std::vector<char> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(std::search(written.begin(), written.end(), expected.begin(), expected.end()), written.end())
        << "file of " << written.size() << " bytes lacks the scaled then the unscaled frames";
}

} // namespace
