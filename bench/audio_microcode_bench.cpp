// One audio frame of 368 samples at 22050 Hz with 30 ADPCM voices at pitches other than 1,
// panned across the field and ramping their volumes: the native audio microcode's time on the
// frame's command list, as a share of the frame's real-time budget (the goal: at most 1%), and
// the audio library's own time writing that list (alAudioFrame), measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "common/translated.h"
#include "kravel/overlays.h"
#include "kravel/rsp.h"
#include "osemu/shims.h"
#include "bench_support.h"

namespace {

using namespace kravel;
using namespace kravel::translated;

constexpr int voices = 30;
constexpr std::int32_t rate = 22050;
constexpr std::int32_t frame_samples = 368;
// 368 / 22050 is about 16.69 ms, so the goal of 1% leaves the microcode about 167 microseconds a
// frame.
constexpr double budget_seconds = double(frame_samples) / double(rate);

constexpr std::uint32_t globals = 0x80180000, config = 0x80180100, heap = 0x80180140, count_cell = 0x80180180;
constexpr std::uint32_t player = 0x80180200, voice_records = 0x80181000, voice_config = 0x80181800;
constexpr std::uint32_t bank = 0x80100000, wave = bank, book = bank + 0x40, loop = bank + 0x100;
constexpr std::uint32_t mirror = 0x80400000;   // the ROM's wave bytes, where the DMA finds them
constexpr std::uint32_t heap_memory = 0x80200000, command_list = 0x80300000, output = 0x80320000;
constexpr std::uint32_t stack_top = 0x80380000;
constexpr std::uint32_t dma_setup = 0x80002028, dma_routine = 0x80001E90, handler = 0x80004000;
constexpr std::uint32_t wave_frames = 400;   // 6400 samples, looped from 1000 to 6392

// Zeroed memory of 8 MiB, one static block that Setup and the benchmark share. The vector holds
// 32-bit words so that word accesses through the byte pointer are aligned.
std::uint8_t* bench_rdram() {
    static std::vector<std::uint32_t> words(0x800000 / 4);
    return reinterpret_cast<std::uint8_t*>(words.data());
}

// Returns the address of the DMA routine as the translated code sees it, not a host pointer; Setup
// registers bench_dma under that address.
KRAVEL_FUNC(bench_dma_setup) {
    mem_w(rdram, arg(ctx, 0)) = 0x8010C428;
    ret_u(ctx, dma_routine);
}
KRAVEL_FUNC(bench_dma) {
    (void)rdram;
    // Nothing is copied: the wave bytes already lie at the mirror, so only their address is worked
    // out, with its top three bits cleared. Offset 0x1000 gives 0x00401000.
    ret_u(ctx, (mirror + arg(ctx, 0)) & 0x1FFFFFFF);
}

std::uint32_t voice(int k) { return voice_records + 0x20 * std::uint32_t(k); }

// A call from translated code with stack arguments from sp+0x10.
std::int32_t call_with(std::uint8_t* rdram, kravel_context* ctx, kravel_func f, std::vector<std::uint32_t> args) {
    Frame frame(ctx, 0x30);
    // Argument 4 goes to sp+0x10 and argument 7, the last one alSynStartVoiceParams takes, to
    // sp+0x1C, inside the 0x30 bytes of the frame.
    for (std::size_t i = 4; i < args.size(); i++) frame.set_stack_arg(rdram, 4 * std::uint32_t(i), args[i]);
    // Pads short lists with zeros, because args[0] to args[3] are read below whatever the caller
    // gave; alSynAllocVoice passes only three.
    args.resize(std::max<std::size_t>(args.size(), 4));
    return call(rdram, ctx, f, args[0], args[1], args[2], args[3]);
}

// The client: starts every voice at its first call, then keeps half of them ramping.
int handler_calls = 0;
KRAVEL_FUNC(bench_handler) {
    if (handler_calls++ == 0) {
        for (int k = 0; k < voices; k++) {
            mem_h(rdram, voice_config + 8 * std::uint32_t(k)) = 5;
            mem_b(rdram, voice_config + 8 * std::uint32_t(k) + 4) = 0;
            call_with(rdram, ctx, alSynAllocVoice, {globals, voice(k), voice_config + 8 * std::uint32_t(k)});
            // Pitches run from 0.71 to about 1.96 and step over 1: voice 6 gets 0.968 and voice 7
            // gets 1.011. The float travels as its bit pattern in an integer argument.
            const float pitch = 0.71f + 0.043f * float(k);
            call_with(rdram, ctx, alSynStartVoiceParams,
                      {globals, voice(k), wave, bits_of(pitch), 0x5000u + 0x100u * std::uint32_t(k), std::uint32_t(4 * k),
                       0, 20000});
        }
    } else {
        // The counter has already been incremented, so the second call sees 2 and sets the even
        // voices to 0x7000, the third sees 3 and does the same for the odd ones, and calls four
        // and five send them to 0x2000. Each voice gets a new level every other call, 32000
        // microseconds apart, which its ramp of 30000 nearly fills.
        for (int k = handler_calls % 2; k < voices; k += 2) {
            const std::uint32_t volume = (handler_calls / 2) % 2 ? 0x7000u : 0x2000u;
            call_with(rdram, ctx, alSynSetVol, {globals, voice(k), volume, 30000});
        }
    }
    ret(ctx, 16000);
}

void place_game_data(std::uint8_t* rdram) {
    for (std::uint32_t x = 0; x < 128; x++) {
        // A quarter of a cosine: entry 0 is 32767 and entry 127 is 0.
        mem_h(rdram, 0x80094A40 + 2 * x) = std::uint16_t(std::lround(32767.0 * std::cos(double(x) * M_PI / 254.0)));
    }
    for (std::uint32_t k = 0; k < 8; k++) store_double(rdram, 0x80094B40 + 8 * k, std::log2((8 + k + 0.5) / 16.0));
    store_double(rdram, 0x80098E00, std::log(2.0));
    store_double(rdram, 0x80098E08, 65536.0);
    store_double(rdram, 0x800989F0, 1000000.0);
    store_double(rdram, 0x800989F8, 1000000.0);
    store_double(rdram, 0x80098DE8, 1.99996);
    store_float(rdram, 0x80098DF0, 1.99996f);
    // An ADPCM wave of pseudo-random frames (decoding costs the same whatever they hold), two
    // predictors, a loop.
    std::uint32_t seed = 12345;
    for (std::uint32_t i = 0; i < 9 * wave_frames; i++) {
        seed = seed * 1103515245 + 12345;
        // Each 9-byte frame starts with a header whose lowest bit picks predictor 0 or 1; the
        // other 8 bytes are noise. The fixed seed gives the same wave in every run.
        mem_b(rdram, mirror + 0x1000 + i) = i % 9 == 0 ? std::uint8_t(0x70 | (seed >> 16 & 1)) : std::uint8_t(seed >> 16);
    }
    // The wave's offset, which must match the 0x1000 added to the mirror above, as bench_dma adds
    // the two again.
    mem_w(rdram, wave + 0x0) = 0x1000;
    mem_w(rdram, wave + 0x4) = 9 * wave_frames;
    mem_b(rdram, wave + 0x8) = 0;
    mem_b(rdram, wave + 0x9) = 1;
    mem_w(rdram, wave + 0xC) = loop;
    mem_w(rdram, wave + 0x10) = book;
    mem_w(rdram, book + 0) = 2;
    mem_w(rdram, book + 4) = 2;
    // Two predictors of order 2 take 2 * 2 * 8 = 32 coefficients. The first 16 are zero, so
    // predictor 0 predicts nothing.
    for (std::uint32_t i = 0; i < 32; i++) mem_h(rdram, book + 8 + 2 * i) = std::uint16_t(i < 16 ? 0 : (i < 24 ? -1024 : 3000));
    mem_w(rdram, loop + 0) = 1000;
    mem_w(rdram, loop + 4) = 16 * wave_frames - 8;
    // Repeats without end. A voice at pitch 1.96 uses about 720 samples a frame and would
    // otherwise run out of its 6400 within nine frames, failing the check on the output.
    mem_w(rdram, loop + 8) = 0xFFFFFFFF;
}

struct Setup {
    Setup() {
        std::uint8_t* rdram = bench_rdram();
        kravel::overlays::install_function_lookup();
        // The lookup has to be filled before the first library call below, since translated code
        // finds its callees by address.
        for (const kravel::TranslatedFunction& f : kravel::audio::audio_functions()) {
            kravel::overlays::add_loaded_function(std::int32_t(f.vram), f.func);
        }
        for (const osemu::OsShim& shim : osemu::os_shims()) kravel::overlays::add_loaded_function(std::int32_t(shim.vram), shim.func);
        kravel::overlays::add_loaded_function(std::int32_t(dma_setup), bench_dma_setup);
        kravel::overlays::add_loaded_function(std::int32_t(dma_routine), bench_dma);
        kravel::overlays::add_loaded_function(std::int32_t(handler), bench_handler);
        place_game_data(rdram);
        kravel::init_context(ctx);
        ctx.r29 = kravel::sext32(stack_top);
        call(rdram, &ctx, alHeapInit, heap, heap_memory, 0x80000);
        mem_w(rdram, config + 0x04) = voices;
        mem_w(rdram, config + 0x08) = 256;
        mem_w(rdram, config + 0x10) = dma_setup;
        mem_w(rdram, config + 0x14) = heap;
        mem_w(rdram, config + 0x18) = rate;
        call(rdram, &ctx, alInit, globals, config);
        mem_w(rdram, player + 8) = handler;
        call(rdram, &ctx, alSynAddPlayer, globals, player);
        // Every voice sounding, its envelope at its level.
        for (int f = 0; f < 4; f++) {
            frame(rdram);
            rsp_ucode_7F330(rdram, 0);
        }
    }
    std::uint32_t frame(std::uint8_t* rdram) {
        // The list is written to the same address every time, so it must be run before the next
        // call overwrites it.
        call(rdram, &ctx, alAudioFrame, command_list, count_cell, output & 0x1FFFFFFF, frame_samples);
        const std::uint32_t count = mem_w(rdram, count_cell);
        auto* dmem = reinterpret_cast<std::uint32_t*>(kravel::rsp::dmem());
        // The microcode reads its list's address and its length in bytes from these two words of
        // DMEM; a command takes 8 bytes, so 500 commands give 4000.
        dmem[0xFF0 / 4] = command_list;
        dmem[0xFF4 / 4] = 8 * count;
        return count;
    }
    kravel_context ctx{};
};

void BM_AudioMicrocodeFrame(benchmark::State& state) {
    // Static because Google Benchmark may call this function several times while it settles the
    // iteration count; later calls carry on with the same voices.
    static Setup setup;
    std::uint8_t* rdram = bench_rdram();
    double microcode = 0.0, library = 0.0;
    std::uint32_t commands = 0;
    std::uint64_t silent_frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Clears all 736 halfwords, so that samples left from the previous frame cannot satisfy
        // the check below.
        for (std::uint32_t i = 0; i < 2 * frame_samples; i++) mem_h(rdram, output + 2 * i) = 0;
        const auto written = std::chrono::steady_clock::now();
        commands = setup.frame(rdram);
        const auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();
        benchmark::DoNotOptimize(rsp_ucode_7F330(rdram, 0));
        // Taken before PauseTiming, which keeps that call's own cost out of the microcode's sum.
        const auto end = std::chrono::steady_clock::now();
        state.PauseTiming();
        library += std::chrono::duration<double>(start - written).count();
        microcode += std::chrono::duration<double>(end - start).count();
        // The frame's samples reached the output: most of its stereo words are not zero.
        std::uint32_t sounding = 0;
        for (std::uint32_t i = 0; i < 2 * frame_samples; i++) sounding += mem_h(rdram, output + 2 * i) != 0;
        // A frame passes with 368 or more nonzero halfwords of its 736; 367 counts as silent.
        silent_frames += sounding < frame_samples;
        state.ResumeTiming();
    }
    if (!bench::require(state, commands > 0 && silent_frames == 0,
                        "the microcode left " + std::to_string(silent_frames) + " of " +
                            std::to_string(state.iterations()) + " frames without samples (" +
                            std::to_string(commands) + " commands in the last list)")) {
        return;
    }
    const double n = double(state.iterations());
    state.counters["microcode_budget_percent"] = 100.0 * microcode / n / budget_seconds;
    state.counters["library_budget_percent"] = 100.0 * library / n / budget_seconds;
    state.counters["commands"] = double(commands);
    bench::Targets()
        .atMost("microcode_budget_percent", 100.0 * microcode / n / budget_seconds, 1.0)
        .figure("library_budget_percent", 100.0 * library / n / budget_seconds)
        .report(state);
}
BENCHMARK(BM_AudioMicrocodeFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
