/*
 * Runs the audio-interface calls against a simulated host and checks what reaches it and what the
 * game reads back. The fixture installs the FakeHost functions as callbacks, and call() runs a
 * shim with a fresh register context and returns v0. FakeHost's static queue length is the shared
 * state: queued buffers raise it, tests set it directly, and the length, status and
 * length-register results are worked out from it. The last part closes the loop by simulating a
 * minute of a game that sizes each audio frame from the length register.
 */
#include "kravel/address_space.h"
#include "kravel/kravel.h"
#include "osemu/audio.h"
#include "osemu/callbacks.h"
#include "osemu/peripherals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The host end: a queue of stereo frames that a simulated device drains.
struct FakeHost {
    static inline std::vector<std::pair<std::int16_t*, std::size_t>> queued_calls;
    static inline std::size_t frames = 0;
    static inline std::vector<std::uint32_t> rates;
    static void queue_samples(std::int16_t* samples, std::size_t count) {
        queued_calls.emplace_back(samples, count);
        // count is in 16-bit samples, two to a stereo frame: a 0x1000-byte buffer arrives as 0x800
        // samples and adds 0x400 frames.
        frames += count / 2;
    }
    static std::size_t frames_remaining() { return frames; }
    static void set_frequency(std::uint32_t rate) { rates.push_back(rate); }
};

class Ai : public testing::Test {
protected:
    void SetUp() override {
        FakeHost::queued_calls.clear();
        FakeHost::frames = 0;
        FakeHost::rates.clear();
        osemu::set_audio_callbacks({FakeHost::queue_samples, FakeHost::frames_remaining, FakeHost::set_frequency});
        // This comes after rates.clear(), so the frequency test's expected list of just 22050 also
        // requires that set_audio_frequency does not call the host.
        osemu::set_audio_frequency(48000);
    }
    void TearDown() override { osemu::set_audio_callbacks({}); }
    static std::uint8_t* rdram() {
        // Allocated once and shared by the tests of this fixture, so RDRAM contents, the length
        // register included, carry over from one test to the next.
        static std::uint8_t* base = kravel::allocate_rdram(kravel::rdram_reserve_size, kravel::rdram_backed_size);
        return base;
    }
    std::uint64_t call(kravel_func shim, std::uint64_t a0 = 0, std::uint64_t a1 = 0) {
        kravel_context ctx;
        kravel::init_context(ctx);
        ctx.r4 = a0;
        ctx.r5 = a1;
        // A marker in v0: a shim that forgets to write its result returns 0x5555 instead of a
        // plausible 0.
        ctx.r2 = 0x5555;
        shim(rdram(), &ctx);
        return ctx.r2;
    }
};

TEST_F(Ai, BuffersInsideRdramReachTheHostAsRdramPointers) {
    ASSERT_NE(rdram(), nullptr);
    EXPECT_EQ(call(osAiSetNextBuffer_kravel, kravel::sext32(0x80012340), 0x1000), 0u);
    EXPECT_EQ(call(osAiSetNextBuffer_kravel, kravel::sext32(0xA0012340), 0x1000), 0u);   // KSEG1 alike
    EXPECT_EQ(call(osAiSetNextBuffer_kravel, kravel::sext32(0x807FF000), 0x1000), 0u);   // ends at 8 MB
    EXPECT_EQ(call(osAiSetNextBuffer_kravel, kravel::sext32(0x80100000), 1), 0u);        // nothing to queue
    // Four calls but three host calls: the one-byte buffer holds no whole frame and is accepted
    // without reaching the host.
    ASSERT_EQ(FakeHost::queued_calls.size(), 3u);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(reinterpret_cast<std::uint8_t*>(FakeHost::queued_calls[i].first), rdram() + 0x12340);
        EXPECT_EQ(FakeHost::queued_calls[i].second, 0x800u);
    }
}

TEST_F(Ai, BadBuffersAreDroppedAndOnlyTheFirstFourReported) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(osAiSetNextBuffer_kravel, kravel::sext32(0x807FF001), 0x1000), 0u);   // one byte past 8 MB
    // This buffer lies well inside RDRAM, so it is refused for its size alone.
    EXPECT_EQ(call(osAiSetNextBuffer_kravel, kravel::sext32(0x80000000), 0x40001), 0u);
    EXPECT_EQ(call(osAiSetNextBuffer_kravel, kravel::sext32(0xBFFFFFF0), 0x20), 0u);
    EXPECT_EQ(call(osAiSetNextBuffer_kravel, kravel::sext32(0x80900000), 0x20), 0u);
    EXPECT_EQ(call(osAiSetNextBuffer_kravel, kravel::sext32(0x80900000), 0x24), 0u);
    EXPECT_EQ(call(osAiSetNextBuffer_kravel, kravel::sext32(0x80900000), 0x28), 0u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(FakeHost::queued_calls.empty());
    EXPECT_NE(err.find("[ZORVA] ignoring bad audio buffer 0x807FF001 size 0x1000\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[ZORVA] ignoring bad audio buffer 0x80000000 size 0x40001\n"), std::string::npos);
    // The report names the KSEG0 form of the address: 0xBFFFFFF0 was passed in and 0x9FFFFFF0 is
    // printed.
    EXPECT_NE(err.find("[ZORVA] ignoring bad audio buffer 0x9FFFFFF0 size 0x20\n"), std::string::npos);
    EXPECT_NE(err.find("size 0x20\n"), std::string::npos);
    EXPECT_EQ(err.find("size 0x24"), std::string::npos);
    EXPECT_EQ(err.find("size 0x28"), std::string::npos);
}

TEST_F(Ai, FrequencyGoesToTheHostAndSetsTheQueries) {
    EXPECT_EQ(call(osAiSetFrequency_kravel, 22050), 22050u);
    EXPECT_EQ(FakeHost::rates, std::vector<std::uint32_t>{22050});
    EXPECT_EQ(osemu::get_audio_frequency(), 22050u);
    // per frame 367: the length is the queued bytes less 367, at most 1468.
    struct Case {
        std::size_t frames;
        std::uint32_t length;
        bool busy;
    };
    // 22050 / 60 gives 367. 100 frames are 400 bytes, less 367 leaves 33; 91 frames are 364 bytes,
    // which stops at 0 instead of wrapping. The cap 1468 is 367 * 4. Busy starts at two video
    // frames, 2 * 367 = 734.
    const Case cases[] = {{0, 0, false}, {91, 0, false}, {100, 33, false}, {400, 1233, false},
                          {733, 1468, false}, {734, 1468, true}, {5000, 1468, true}};
    for (const Case& c : cases) {
        FakeHost::frames = c.frames;
        EXPECT_EQ(call(osAiGetLength_kravel), c.length) << c.frames;
        EXPECT_EQ(call(osAiGetStatus_kravel), c.busy ? 0xFFFFFFFFC0000000ull : 0u) << c.frames;
    }
    // A length with bit 31 set stays zero-extended.
    osemu::set_audio_frequency(0xFFFFFFFFu);
    FakeHost::frames = 0x40000000;
    // A sign-extended result with bit 31 set would be at least 0xFFFFFFFF80000000 and fail this
    // bound.
    EXPECT_LT(call(osAiGetLength_kravel), 0x100000000ull);
}

TEST_F(Ai, WithoutHostQueriesReportFromAHundredBytes) {
    osemu::set_audio_callbacks({});
    // With no host to ask, 100 bytes stand for the queue: 100 - 3000 / 60 = 50. At 22050 the
    // offset 367 exceeds 100, so the length is 0.
    osemu::set_audio_frequency(3000);   // offset 50
    EXPECT_EQ(osemu::osAiGetLength(), 50u);
    osemu::set_audio_frequency(22050);
    EXPECT_EQ(osemu::osAiGetLength(), 0u);
    EXPECT_FALSE(osemu::osAiGetStatus());
    EXPECT_EQ(call(osAiSetFrequency_kravel, 32000), 32000u);   // no callback: the rate is still kept
    EXPECT_EQ(osemu::get_audio_frequency(), 32000u);
    // Nothing is checked afterwards; the call only has to return although there is no queue
    // callback.
    call(osAiSetNextBuffer_kravel, kravel::sext32(0x80001000), 0x100);
}

TEST_F(Ai, LengthRegisterFollowsTheHostQueue) {
    ASSERT_NE(rdram(), nullptr);
    osemu::set_audio_frequency(22050);   // one video frame: 1468 bytes
    struct Case {
        std::size_t frames_before;
        std::uint32_t expected;
    };
    // 0x100 bytes (64 frames) are queued by the call itself; the reserve is two video frames.
    const Case cases[] = {{0, 0}, {670, 0}, {700, 4 * 764 - 2936}, {1500, 1468}};
    for (const Case& c : cases) {
        FakeHost::frames = c.frames_before;
        call(osAiSetNextBuffer_kravel, kravel::sext32(0x80001000), 0x100);
        EXPECT_EQ(kravel::mem_w(rdram(), osemu::ai_length_register), c.expected) << c.frames_before;
    }
}

// The game's audio frame: it hands over the frame it built last, reads the AI length register
// and sizes the next frame from it: (368 - left + 96) & ~15, at least 352 samples at 22050 Hz.
struct Simulation {
    std::size_t max_frames = 0;
    int underruns = 0;
    std::uint64_t produced = 0;
};

// Within a video frame the order matters: the device first takes what is due, then the previous
// audio frame is queued, and only then is the register read to size the next one. The device pulls
// 1024 frames about every 46 ms, or every 2.8 video frames, so the queue must hold enough to
// bridge that gap.
Simulation simulate_minute(std::uint8_t* rdram, bool read_register) {
    constexpr std::uint32_t rate = 22050;
    constexpr std::size_t device_chunk = 1024;   // frames SDL takes from the queue per callback
    constexpr std::uint32_t buffer = 0x80200000;
    Simulation sim;
    FakeHost::frames = 0;
    osemu::osAiSetFrequency(rate);
    std::uint32_t last = 0;
    double next_pull = 0;
    for (int video_frame = 0; video_frame < 60 * 60; video_frame++) {
        const double now = video_frame / 60.0;
        for (; next_pull <= now; next_pull += double(device_chunk) / rate) {
            // The first half second is left out, while the queue is still filling from empty.
            if (FakeHost::frames < device_chunk && video_frame > 30) sim.underruns++;
            FakeHost::frames -= std::min(FakeHost::frames, device_chunk);
        }
        if (last) osemu::osAiSetNextBuffer(rdram, buffer, last * 4);
        sim.max_frames = std::max(sim.max_frames, FakeHost::frames);
        const std::uint32_t left = read_register ? kravel::mem_w(rdram, osemu::ai_length_register) >> 2 : 0;
        // With left at 96 this gives 368, with 97 it gives 352, so the size swings around the
        // 367.5 frames the device uses per video frame. left is at most 1468 / 4 = 367, so the
        // unsigned subtraction cannot wrap.
        std::uint32_t samples = (368 - left + 96) & 0xFFF0;
        if (samples < 352) samples = 352;
        sim.produced += samples;
        last = samples;
    }
    return sim;
}

TEST_F(Ai, GameFramesSettleAtTheOutputRateOverAMinute) {
    ASSERT_NE(rdram(), nullptr);
    const Simulation sim = simulate_minute(rdram(), true);
    // Bounded well below the host's drop limit of six video frames (2202 frames), never starved.
    EXPECT_LE(sim.max_frames, 5u * 367);
    EXPECT_EQ(sim.underruns, 0);
    EXPECT_NEAR(double(sim.produced) / 60.0, 22050.0, 22050.0 * 0.01);

    // A register that always reads 0 makes every frame 464 samples: the queue grows without bound.
    const Simulation stuck = simulate_minute(rdram(), false);
    // 464 frames go in and 367.5 come out per video frame; the surplus of 96.5 over 3600 video
    // frames is about 347000.
    EXPECT_GT(stuck.max_frames, 100000u);
}

} // namespace
