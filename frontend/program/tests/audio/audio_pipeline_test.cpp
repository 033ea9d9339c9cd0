// Sound as the program makes it: a synthesizer made by alInit over a bank converted by alBnkfNew,
// wave bytes fetched from a synthetic ROM by the game's wave DMA (doubles at its addresses, on
// osPiStartDma), a client starting voices on the game's audio thread, each frame's command list
// from alAudioFrame run as an audio OSTask through kravel::rsp::run_task with the front end's
// microcode choice, and the frames handed to osAiSetNextBuffer reaching SDL's disk driver. The
// test plays the part of the game's audio routine.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

#include "audio/audio.h"
#include "kravel/audio_output.h"
#include "kravel/pi.h"
#include "kravel/rom_contents.h"
#include "kravel/rsp_microcode.h"
#include "kravel_test/audio.h"
#include "kravel_test/game_runtime.h"
#include "kravel_test/spectrum.h"
#include "kravel_test/vadpcm.h"
#include "osemu/callbacks.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using kravel_test::Args;
using kravel_test::audio::Synth;

constexpr std::int32_t rate = 32000;
constexpr std::int32_t frame_samples = 368;
constexpr std::uint32_t bank_rom = 0x10000;     // the bank file's place in the ROM
constexpr std::uint32_t wave_rom = 0x20000;     // the wave data's
constexpr std::uint32_t bank_file = 0x80100000;
constexpr std::uint32_t ai_set_next_buffer = 0x80067F30;
constexpr std::uint32_t ai_set_frequency = 0x80067990;
constexpr std::int32_t forever = 100000000;

struct Output {
    std::vector<double> left, right;
    std::vector<std::vector<std::int16_t>> frames;   // interleaved, left first, per frame
};

// What the client does at each of its calls: the handler's body; it returns the delay in us.
using Client = std::function<std::int32_t(std::uint8_t* rdram, kravel_context* ctx, int call, std::uint32_t wave0)>;

std::vector<std::uint8_t> be_bytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> out;
    for (std::int16_t s : samples) {
        out.push_back(std::uint8_t(std::uint16_t(s) >> 8));
        out.push_back(std::uint8_t(s));
    }
    return out;
}

std::vector<std::int16_t> sine(std::size_t n, double period, double amplitude) {
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; i++) out[i] = std::int16_t(std::lround(amplitude * std::sin(2 * M_PI * double(i) / period)));
    return out;
}

double rms(const std::vector<double>& x, std::size_t from, std::size_t to) {
    double s = 0;
    for (std::size_t i = from; i < to; i++) s += x[i] * x[i];
    return std::sqrt(s / double(to - from));
}

// The signal-to-noise ratio of `x` against the best-fitting sine of `period` samples.
double sine_snr_db(const std::vector<double>& x, double period) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (std::size_t i = 0; i < x.size(); i++) {
        const double s = std::sin(2 * M_PI * double(i) / period), c = std::cos(2 * M_PI * double(i) / period);
        ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double power = 0, noise = 0;
    for (std::size_t i = 0; i < x.size(); i++) {
        const double fit = a * std::sin(2 * M_PI * double(i) / period) + b * std::cos(2 * M_PI * double(i) / period);
        power += fit * fit;
        noise += (x[i] - fit) * (x[i] - fit);
    }
    return 10 * std::log10(power / std::max(noise, 1e-9));
}

class AudioPipeline : public testing::Test {
protected:
    static void SetUpTestSuite() {
        disk_file_ = fs::temp_directory_path() / ("kravel_audio_pipeline_" + std::to_string(::getpid()) + ".raw");
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", disk_file_.c_str(), 1);
        log_folder_ = fs::temp_directory_path() / ("kravel_audio_pipeline_log_" + std::to_string(::getpid()));
        fs::create_directories(log_folder_);
        kravel::set_dma_log_folder(log_folder_);
    }
    static void TearDownTestSuite() {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        std::error_code ec;
        fs::remove(disk_file_, ec);
        fs::remove_all(log_folder_, ec);
    }

    void SetUp() override {
        table.add_os_shims();
        table.add_all(kravel::audio::audio_functions());
        kravel_test::audio::place_game_data(rdram);
        kravel_test::audio::install_wave_dma(table);
        kravel::rsp::set_callbacks({kravel::get_rsp_microcode});
        osemu::set_audio_callbacks({});
    }

    // Plays `frames` frames of the bank's waves (raw bytes in the ROM) with `client` on the
    // game's audio thread; with `to_sdl`, the first `sdl_frames` go through osAiSetNextBuffer.
    Output play(const kravel_test::audio::BankFile& bank, const std::vector<std::vector<std::uint8_t>>& waves,
                Client client, int frames, int sdl_frames = 0) {
        std::vector<std::uint8_t> rom(wave_rom + 0x10000, 0);
        const std::vector<std::uint8_t> file = bank.bytes();
        std::copy(file.begin(), file.end(), rom.begin() + bank_rom);
        for (std::size_t i = 0; i < waves.size(); i++) {
            const std::size_t at = wave_rom + bank.waves[i].base;
            if (rom.size() < at + waves[i].size() + 0x1000) rom.resize(at + waves[i].size() + 0x1000, 0);
            std::copy(waves[i].begin(), waves[i].end(), rom.begin() + std::ptrdiff_t(at));
        }
        kravel::set_rom_contents(std::move(rom));
        // A fresh console: RDRAM cleared (the wave DMA's buffers with it), the game data placed.
        rdram.fill(0x80000000, 0x800000, 0);
        kravel_test::audio::place_game_data(rdram);
        rdram.put(bank_file, file);   // as the game's own code loads it

        Output out;
        std::atomic<bool> done{false};
        kravel_test::GameRuntime runtime(rdram, table);
        runtime.boot(10, [&](std::uint8_t* rd, kravel_context*) {
            struct Done {
                std::atomic<bool>& flag;
                ~Done() { flag = true; }
            } finished{done};
            Synth synth(rdram, table);
            synth.caller().call(alBnkfNew, Args().w(bank_file).w(wave_rom));
            const std::uint32_t wave0 = bank_file + bank.wave_offset(0);
            int call = 0;
            synth.add_client([&](std::uint8_t* r, kravel_context* ctx) { return client(r, ctx, call++, wave0); });
            if (sdl_frames > 0) {
                synth.caller().call(get_function(ai_set_frequency), Args().w(rate));
                SDL_PauseAudioDevice(kravel::audio::current_device(), 1);
            }
            for (int f = 0; f < frames; f++) {
                kravel::mem_w(rd, kravel_test::audio::wave_dma_counter) = std::uint32_t(f);
                synth.frame(frame_samples);
                ASSERT_TRUE(synth.run_task());
                const std::vector<std::int16_t> l = synth.left(frame_samples), r = synth.right(frame_samples);
                std::vector<std::int16_t> interleaved;
                for (int i = 0; i < frame_samples; i++) {
                    out.left.push_back(l[std::size_t(i)]);
                    out.right.push_back(r[std::size_t(i)]);
                    interleaved.push_back(l[std::size_t(i)]);
                    interleaved.push_back(r[std::size_t(i)]);
                }
                out.frames.push_back(interleaved);
                if (f < sdl_frames) {
                    synth.caller().call(get_function(ai_set_next_buffer), Args().w(Synth::output).w(4 * frame_samples));
                }
            }
        });
        kravel_test::GameRuntime::wait_until(done, std::chrono::seconds(60), "the audio thread");
        runtime.shutdown();
        return out;
    }

    static kravel_test::audio::BankFile one_wave(const kravel_test::audio::Wave& w) {
        kravel_test::audio::BankFile bank;
        bank.waves = {w};
        bank.sounds = {{0}};
        bank.instruments = {{{0}}};
        return bank;
    }

    // A client that starts one voice on the first wave at its first call.
    static Client start(float pitch, std::uint8_t pan, std::int16_t volume = 0x7FFF) {
        return [=](std::uint8_t* rd, kravel_context* ctx, int call, std::uint32_t wave0) {
            if (call == 0) {
                EXPECT_TRUE(Synth::alloc_voice(rd, ctx, 0, 5));
                Synth::start_voice(rd, ctx, 0, wave0, pitch, volume, pan);
            }
            return forever;
        };
    }

    kravel_test::Rdram rdram;
    kravel_test::FunctionTable table;
    static fs::path disk_file_, log_folder_;
};
fs::path AudioPipeline::disk_file_;
fs::path AudioPipeline::log_folder_;

// A raw 16-bit sine looped over two periods of 64 samples (500 Hz at 32000 Hz): its spectrum
// peaks at 500 Hz, at twice and half that for the pitches 2.0 (held to the game's largest ratio)
// and 0.5, and it keeps playing long past its loop end. The first frames also go to SDL.
TEST_F(AudioPipeline, ARawSinePlaysAtItsPitchAndReachesSdlInOrder) {
    const kravel_test::audio::Wave raw = kravel_test::audio::looped_raw_wave(256, 128);
    const std::vector<std::uint8_t> bytes = be_bytes(sine(128, 64, 16000));
    constexpr std::size_t fft = 8192, skip = 256;   // bins of 32000 / 8192 Hz: 500 Hz is bin 128

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    osemu::set_audio_callbacks(
        {kravel::audio::queue_samples, kravel::audio::get_frames_remaining, kravel::audio::set_frequency});
    testing::internal::CaptureStderr();
    Output unit = play(one_wave(raw), {bytes}, start(1.0f, 64), 24, 8);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("not part of this build"), std::string::npos) << err;
    EXPECT_NE(err.find("[ZORVA] RSP task type 2 ucode=0x8007E730"), std::string::npos) << err;

    const std::uint32_t device = kravel::audio::current_device();
    ASSERT_NE(device, 0u);
    SDL_PauseAudioDevice(device, 0);
    for (int i = 0; i < 300 && kravel::audio::get_frames_remaining() > 0; i++) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(kravel::audio::get_frames_remaining(), 0u);
    std::this_thread::sleep_for(150ms);   // the device writes its last buffer
    SDL_CloseAudioDevice(device);
    osemu::set_audio_callbacks({});
    std::ifstream in(disk_file_, std::ios::binary);
    const std::vector<char> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<char> expected;
    for (int f = 0; f < 8; f++) {
        for (std::int16_t s : unit.frames[std::size_t(f)]) {
            expected.push_back(char(std::uint16_t(s) & 0xFF));
            expected.push_back(char(std::uint16_t(s) >> 8));
        }
    }
    EXPECT_NE(std::search(written.begin(), written.end(), expected.begin(), expected.end()), written.end())
        << "the file of " << written.size() << " bytes lacks the 8 frames in order";

    const auto window = [&](const Output& o) {
        return std::vector<double>(o.left.begin() + skip, o.left.begin() + skip + fft);
    };
    EXPECT_NEAR(double(kravel_test::spectrum::peak_bin(window(unit))), 128.0, 1.0);
    EXPECT_GT(sine_snr_db(window(unit), 64), 30.0);
    // Past the loop end (sample 128) all the way: the last 4096 samples are as loud as the first.
    EXPECT_NEAR(rms(unit.left, unit.left.size() - 4096, unit.left.size()), rms(unit.left, skip, skip + 4096), 50.0);
    EXPECT_GT(rms(unit.left, unit.left.size() - 4096, unit.left.size()), 5000.0);

    const Output up = play(one_wave(raw), {bytes}, start(2.0f, 64), 24);
    EXPECT_NEAR(double(kravel_test::spectrum::peak_bin(window(up))), 256.0, 1.0);
    const Output down = play(one_wave(raw), {bytes}, start(0.5f, 64), 24);
    EXPECT_NEAR(double(kravel_test::spectrum::peak_bin(window(down))), 64.0, 1.0);
}

// A sine encoded as VADPCM by the test's encoder, and a looped one whose loop starts inside a
// frame: 20 dB or more against the source (and against a pure sine past the loop end).
TEST_F(AudioPipeline, AdpcmVoicesFollowTheirSource) {
    const std::vector<std::int16_t> source = sine(9600, 73.142857, 14000);   // 437.5 Hz: bin 112
    const std::vector<std::int16_t> book =
        kravel_test::vadpcm::codebook({{0, 0}, {1, 0}, {2 * std::cos(2 * M_PI / 73.142857), -1}, {2, -1}});
    const kravel_test::vadpcm::Encoded encoded = kravel_test::vadpcm::encode(source, book);
    kravel_test::audio::Wave adpcm;
    adpcm.type = 0;
    adpcm.len = std::int32_t(encoded.bytes.size());
    adpcm.predictors = 4;
    adpcm.book = book;
    const Output out = play(one_wave(adpcm), {encoded.bytes}, start(1.0f, 64), 24);
    const std::vector<double> reference(source.begin(), source.begin() + 8000);
    EXPECT_GE(kravel_test::spectrum::snr_db(std::vector<double>(out.left.begin(), out.left.begin() + 8000), reference, 16),
              20.0);
    EXPECT_NEAR(double(kravel_test::spectrum::peak_bin(std::vector<double>(out.left.begin() + 256, out.left.begin() + 256 + 8192))),
                112.0, 1.0);

    // Looped: samples 100 to 612 (8 periods of 64) again and again; the loop record carries the
    // decoder's output for the frame holding sample 100.
    const std::vector<std::int16_t> looping = sine(1024, 64, 14000);
    const kravel_test::vadpcm::Encoded looped_bytes =
        kravel_test::vadpcm::encode(looping, kravel_test::vadpcm::codebook({{0, 0}, {2 * std::cos(2 * M_PI / 64), -1}}));
    kravel_test::audio::Wave loop;
    loop.type = 0;
    loop.len = std::int32_t(looped_bytes.bytes.size());
    loop.predictors = 2;
    loop.book = kravel_test::vadpcm::codebook({{0, 0}, {2 * std::cos(2 * M_PI / 64), -1}});
    loop.looped = true;
    loop.loop_start = 100;
    loop.loop_end = 612;
    loop.loop_count = 0xFFFFFFFF;
    std::copy(looped_bytes.decoded.begin() + 96, looped_bytes.decoded.begin() + 112, loop.loop_state.begin());
    const Output played = play(one_wave(loop), {looped_bytes.bytes}, start(1.0f, 64), 24);
    const std::vector<double> late(played.left.begin() + 2048, played.left.begin() + 8192);
    EXPECT_GE(sine_snr_db(late, 64), 20.0);
    EXPECT_GT(rms(late, 0, late.size()), 5000.0);
}

// A DC wave at volume 0x2000 ramped to 0x7FFF over 1024 samples from sample 4096: the output
// never falls and never passes the target, is within 3% of it at the ramp's end and on it soon
// after. Pan 0 is full left.
TEST_F(AudioPipeline, AVolumeUpdateRampsMonotonicallyToItsTarget) {
    const kravel_test::audio::Wave dc = kravel_test::audio::looped_raw_wave(256, 128);
    const std::vector<std::uint8_t> bytes = be_bytes(std::vector<std::int16_t>(128, 0x4000));
    const Client client = [](std::uint8_t* rd, kravel_context* ctx, int call, std::uint32_t wave0) {
        if (call == 0) {
            Synth::alloc_voice(rd, ctx, 0, 5);
            Synth::start_voice(rd, ctx, 0, wave0, 1.0f, 0x2000, 0);
            return 128000;   // 4096 samples
        }
        if (call == 1) Synth::set_volume(rd, ctx, 0, 0x7FFF, 32000);   // 1024 samples
        return forever;
    };
    const Output out = play(one_wave(dc), {bytes}, client, 24);
    const auto level = [](std::int32_t v) {
        const std::int32_t target = (kravel_test::audio::gain(0) * ((v * v) >> 15)) >> 15;
        return double((((0x4000 * target) >> 15) * kravel_test::audio::gain(0)) >> 15);
    };
    const double start_level = level(0x2000), end_level = level(0x7FFF);
    for (std::size_t i = 512; i < 4096; i++) ASSERT_EQ(out.left[i], start_level) << i;
    for (std::size_t i = 4096; i + 1 < out.left.size(); i++) {
        ASSERT_LE(out.left[i], out.left[i + 1]) << i;
        ASSERT_LE(out.left[i + 1], end_level) << i;
    }
    EXPECT_GT(out.left[4096 + 512], start_level * 1.5);   // half-way, not a jump
    EXPECT_LT(out.left[4096 + 512], end_level * 0.8);
    EXPECT_NEAR(out.left[4096 + 1024 + 8], end_level, 0.03 * end_level);
    EXPECT_EQ(out.left[4096 + 1024 * 2], end_level);
    EXPECT_TRUE(std::all_of(out.right.begin(), out.right.end(), [](double s) { return s == 0; }));
}

// Pan moves the energy by the fixture's pan table: left gain entry p, right gain entry 127 - p.
TEST_F(AudioPipeline, PanSplitsTheEnergyAsThePanTableSays) {
    const kravel_test::audio::Wave raw = kravel_test::audio::looped_raw_wave(256, 128);
    const std::vector<std::uint8_t> bytes = be_bytes(sine(128, 64, 16000));
    for (int pan : {0, 64, 127}) {
        SCOPED_TRACE(pan);
        const Output out = play(one_wave(raw), {bytes}, start(1.0f, std::uint8_t(pan)), 8);
        const double l = rms(out.left, 512, out.left.size()), r = rms(out.right, 512, out.right.size());
        const double gl = kravel_test::audio::gain(pan), gr = kravel_test::audio::gain(127 - pan);
        // Full volume: the sine's RMS times each side's gain (twice scaled by 1.15 values).
        const double full = 16000 / std::sqrt(2.0) * (32766.0 / 32768.0) * (32767.0 / 32768.0);
        EXPECT_NEAR(l, full * gl / 32768.0, 0.01 * full + 2);
        EXPECT_NEAR(r, full * gr / 32768.0, 0.01 * full + 2);
    }
}

} // namespace
