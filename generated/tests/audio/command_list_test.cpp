// The command lists alAudioFrame writes through the filter chain, read back with the test kit's
// reader of the command format: chunking, the order of the filters' commands and their fields
// for fixed sets of voices.
#include <algorithm>
#include <cmath>

#include "audio_fixture.h"

namespace audio_test {
namespace {

using kravel_test::audio::gain;
using kravel_test::audio::texts;

constexpr std::uint32_t output = Synth::output & 0x1FFFFFFF;
constexpr std::int32_t one_second = 1000000;

// A chunk of n samples with the voices' commands where the aux bus pulls them.
std::vector<std::string> chunk(std::uint32_t n, std::uint32_t out, const std::vector<std::string>& voices) {
    std::vector<std::string> c = empty_chunk(n, out);
    c.insert(c.begin() + 5, voices.begin(), voices.end());
    return c;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The envelope mixer's commands for a part of m samples at byte offset o: with `first`, the five
// SETVOLs and an ENVMIXER with INIT.
std::vector<std::string> envmixer_part(std::uint32_t in, std::uint32_t o, std::uint32_t m, std::uint32_t state,
                                       const std::vector<std::string>& setvols) {
    std::vector<std::string> c = {"SETBUFF in=" + hex(in) + " out=" + hex(0x440 + o) + " count=" + hex(2 * m),
                                  "SETBUFF AUX dryR=" + hex(0x580 + o) + " wetL=" + hex(0x6C0 + o) +
                                      " wetR=" + hex(0x800 + o)};
    c.insert(c.end(), setvols.begin(), setvols.end());
    c.push_back(std::string(setvols.empty() ? "ENVMIXER AUX" : "ENVMIXER INIT AUX") + " state=" + hex(state));
    return c;
}

std::vector<std::string> setvols(std::int32_t volume, std::int32_t pan, std::uint32_t left_rate,
                                 std::uint32_t right_rate, std::int32_t current_left, std::int32_t current_right) {
    const std::int32_t left = (gain(pan) * volume) >> 15;
    const std::int32_t right = (gain(127 - pan) * volume) >> 15;
    return {"SETVOL volL=" + hex(std::uint32_t(current_left)), "SETVOL volR=" + hex(std::uint32_t(current_right)),
            "SETVOL tgtL=" + hex(std::uint32_t(left)) + " rate=" + hex(left_rate),
            "SETVOL tgtR=" + hex(std::uint32_t(right)) + " rate=" + hex(right_rate), "SETVOL mix dry=0x7FFF wet=0x0"};
}

class CommandList : public AudioTest {};

TEST_F(CommandList, WithoutVoicesEachChunkClearsMixesInterleavesAndSaves) {
    Synth synth(rdram, table);
    // No client: nothing is written.
    rdram.fill(Synth::command_list, 64, 0xAB);
    rdram.fill(Synth::output, 64, 0xCD);
    EXPECT_EQ(synth.frame(160), 0u);
    EXPECT_EQ(rdram.bytes(Synth::command_list, 64), std::vector<std::uint8_t>(64, 0xAB));
    EXPECT_EQ(rdram.bytes(Synth::output, 64), std::vector<std::uint8_t>(64, 0xCD));

    int calls = 0;
    synth.add_client([&](std::uint8_t*, kravel_context*) {
        calls++;
        return one_second;
    });
    EXPECT_EQ(synth.frame(160), 12u);
    EXPECT_EQ(texts(synth.commands()), empty_chunk(160, output));   // 0x140 and 0x280
    // 184 samples: chunks of 160 and 24, each from its own segment command.
    EXPECT_EQ(synth.frame(184), 24u);
    EXPECT_EQ(texts(synth.commands()), join(empty_chunk(160, output), empty_chunk(24, output + 640)));
    EXPECT_EQ(calls, 1);
    // A frame of 0 samples writes nothing.
    EXPECT_EQ(synth.frame(0), 0u);
}

// A raw voice two bytes above an 8-byte boundary: fetched from the boundary, the loader's output
// cell moved on by 2; unit pitch through RESAMPLE; on its first part the envelope mixer hands
// over volumes, targets and (for a ramp of length 0) the rate 0x7FFF.FFFF.
TEST_F(CommandList, ARawVoiceLoadsResamplesAndMixes) {
    kravel_test::audio::BankFile bank;
    kravel_test::audio::Wave raw;
    raw.type = 1;
    raw.base = 2;
    raw.len = 2000;
    bank.waves = {raw};
    load_bank(bank, {std::vector<std::uint8_t>(2000, 1)});
    Synth synth(rdram, table);
    synth.add_client([&](std::uint8_t* rd, kravel_context* ctx) {
        EXPECT_TRUE(Synth::alloc_voice(rd, ctx, 0, 5));
        Synth::start_voice(rd, ctx, 0, wave(0), 1.0f, 0x7FFF, 64);
        return one_second;
    });
    ASSERT_EQ(synth.frame(160), 24u);
    const Records r = records(0);
    const std::int32_t volume = (0x7FFF * 0x7FFF) >> 15;
    const std::int32_t left = (gain(64) * volume) >> 15, right = (gain(63) * volume) >> 15;
    const std::uint32_t data = (mirror + wave_base + 2) & 0x1FFFFFF8;
    std::vector<std::string> voice = {"SETBUFF in=0x140 out=0x0 count=0x148", "LOADBUFF " + hex(data),
                                      "SETBUFF in=0x142 out=0x0 count=0x140",
                                      "RESAMPLE INIT pitch=0x8000 state=" + hex(r.resampler_state)};
    voice = join(voice, envmixer_part(0, 0, 160, r.envmixer_state,
                                      setvols(volume, 64, 0x7FFFFFFF, 0x7FFFFFFF, left, right)));
    EXPECT_EQ(texts(synth.commands()), chunk(160, output, voice));

    ASSERT_EQ(synth.frame(160), 19u);
    voice = {"SETBUFF in=0x140 out=0x0 count=0x148", "LOADBUFF " + hex(data + 320),
             "SETBUFF in=0x142 out=0x0 count=0x140", "RESAMPLE pitch=0x8000 state=" + hex(r.resampler_state)};
    voice = join(voice, envmixer_part(0, 0, 160, r.envmixer_state, {}));
    EXPECT_EQ(texts(synth.commands()), chunk(160, output, voice));
}

// ADPCM frames and a loop: the first decode writes the 16 state samples before its frames (the
// output cell skips 32 bytes); a loop crossed inside a chunk decodes from the frame after the
// loop start with the loop's state and moves the body behind the samples before it.
TEST_F(CommandList, ALoopingAdpcmVoiceDecodesAcrossItsLoopPoint) {
    kravel_test::audio::BankFile bank;
    kravel_test::audio::Wave adpcm;
    adpcm.type = 0;
    adpcm.base = 0;
    adpcm.len = 90;
    adpcm.looped = true;
    adpcm.loop_start = 20;
    adpcm.loop_end = 100;
    adpcm.loop_count = 0xFFFFFFFF;
    adpcm.predictors = 2;
    adpcm.book.assign(32, 0);
    bank.waves = {adpcm};
    load_bank(bank, {std::vector<std::uint8_t>(96, 0)});
    Synth synth(rdram, table);
    synth.add_client([&](std::uint8_t* rd, kravel_context* ctx) {
        Synth::alloc_voice(rd, ctx, 0, 5);
        Synth::start_voice(rd, ctx, 0, wave(0), 1.0f, 0x7FFF, 64);
        return one_second;
    });
    ASSERT_GT(synth.frame(160), 0u);
    const Records r = records(0);
    const std::uint32_t base = (mirror + wave_base) & 0x1FFFFFFF;
    const std::string book = "LOADADPCM count=0x40 " + hex(bank_file + bank_.book_offset(0) + 8 - 0x80000000);
    const std::string setloop = "SETLOOP " + hex(r.loop_state);
    const std::string state = " state=" + hex(r.loader_state);
    std::vector<std::string> loader = {
        book,
        // Samples 0-99: 7 frames (63 bytes, fetched as 64) after the state's 16 samples at 0x140.
        "SETBUFF in=0x0 out=0x0 count=0x40", "LOADBUFF " + hex(base),
        "SETBUFF in=0x0 out=0x140 count=0xC8", "ADPCM INIT" + state,
        // Samples 20-79 from the frame after the one holding 20 (bytes 18 on, 2 above a boundary),
        // decoded at 0x260 behind the first decode and moved to 0x228 (= 0x160 + 2 x 100).
        "SETBUFF in=0x0 out=0x0 count=0x20", "LOADBUFF " + hex(base + 16), setloop,
        "SETBUFF in=0x2 out=0x260 count=0x60", "ADPCM LOOP" + state, "DMEMMOVE 0x268->0x228 count=0x78"};
    std::vector<std::string> voice = join(loader, {"SETBUFF in=0x160 out=0x0 count=0x140",
                                                   "RESAMPLE INIT pitch=0x8000 state=" + hex(r.resampler_state)});
    std::vector<std::string> got = texts(synth.commands());
    ASSERT_GT(got.size(), 5 + voice.size());
    EXPECT_EQ(std::vector<std::string>(got.begin() + 5, got.begin() + 5 + std::ptrdiff_t(voice.size())), voice);

    // Next chunk: samples 80-99, then the loop body twice (80 and 60 samples).
    ASSERT_GT(synth.frame(160), 0u);
    loader = {book,
              "SETBUFF in=0x0 out=0x0 count=0x18", "LOADBUFF " + hex(base + 40), "SETBUFF in=0x5 out=0x140 count=0x28",
              "ADPCM" + state,
              "SETBUFF in=0x0 out=0x0 count=0x30", "LOADBUFF " + hex(base + 16), setloop,
              "SETBUFF in=0x2 out=0x1C0 count=0x88", "ADPCM LOOP" + state, "DMEMMOVE 0x1C8->0x188 count=0xA0",
              "SETBUFF in=0x0 out=0x0 count=0x20", "LOADBUFF " + hex(base + 16), setloop,
              "SETBUFF in=0x2 out=0x240 count=0x60", "ADPCM LOOP" + state, "DMEMMOVE 0x248->0x228 count=0x78"};
    got = texts(synth.commands());
    ASSERT_GT(got.size(), 5 + loader.size());
    EXPECT_EQ(std::vector<std::string>(got.begin() + 5, got.begin() + 5 + std::ptrdiff_t(loader.size())), loader);
}

// An unlooped ADPCM voice in frames of 184 samples: the 24-sample chunk leaves 8 samples of its
// last frame unplayed, so the next chunk starts 2 x 8 bytes into the decoder's output; past the
// wave's end the rest of the request is cleared.
TEST_F(CommandList, AnUnloopedAdpcmVoiceSkipsWhatWasPlayedAndEndsInSilence) {
    kravel_test::audio::BankFile bank;
    kravel_test::audio::Wave adpcm;
    adpcm.type = 0;
    adpcm.len = 162;   // 18 frames
    adpcm.predictors = 1;
    adpcm.book.assign(16, 0);
    bank.waves = {adpcm};
    load_bank(bank, {std::vector<std::uint8_t>(168, 0)});
    Synth synth(rdram, table);
    synth.add_client([&](std::uint8_t* rd, kravel_context* ctx) {
        Synth::alloc_voice(rd, ctx, 0, 5);
        Synth::start_voice(rd, ctx, 0, wave(0), 1.0f, 0x7FFF, 64);
        return one_second;
    });
    const std::uint32_t base = (mirror + wave_base) & 0x1FFFFFFF;
    // The loader's commands and the resampler's input field of every chunk.
    const auto loader_and_input = [&](std::size_t from) {
        const std::vector<std::string> all = texts(synth.commands());
        std::vector<std::string> out;
        for (std::size_t i = from; i < all.size() && all[i].rfind("RESAMPLE", 0) != 0; i++) {
            if (all[i].rfind("LOADADPCM", 0) != 0) out.push_back(all[i]);
        }
        return out;
    };
    ASSERT_GT(synth.frame(184), 0u);
    const std::string state = " state=" + hex(records(0).loader_state);
    const std::vector<std::string> frame = texts(synth.commands());
    const std::size_t second_chunk =
        std::size_t(std::find(frame.begin() + 1, frame.end(), "SEGMENT 0x0=0x0") - frame.begin()) + 5;
    EXPECT_EQ(loader_and_input(6), (std::vector<std::string>{
                                       "SETBUFF in=0x0 out=0x0 count=0x60", "LOADBUFF " + hex(base),
                                       "SETBUFF in=0x0 out=0x140 count=0x140", "ADPCM INIT" + state,
                                       "SETBUFF in=0x160 out=0x0 count=0x140"}));
    EXPECT_EQ(loader_and_input(second_chunk + 1),
              (std::vector<std::string>{"SETBUFF in=0x0 out=0x0 count=0x18", "LOADBUFF " + hex(base + 88),
                                        "SETBUFF in=0x2 out=0x140 count=0x30", "ADPCM" + state,
                                        "SETBUFF in=0x160 out=0x0 count=0x30"}));
    // 160 more from sample 184: 54 bytes left in the wave (6 frames), 64 samples cleared.
    ASSERT_GT(synth.frame(160), 0u);
    EXPECT_EQ(loader_and_input(6), (std::vector<std::string>{
                                       "SETBUFF in=0x0 out=0x0 count=0x40", "LOADBUFF " + hex(base + 104),
                                       "SETBUFF in=0x4 out=0x140 count=0xC0", "ADPCM" + state,
                                       "CLEARBUFF 0x220 count=0x80", "SETBUFF in=0x150 out=0x0 count=0x140"}));
}

// Updates cut the chunk where they fall: a volume change at sample 64 splits the first chunk into
// parts of 64 and 96 samples, each handing the microcode the new targets; one due at 160, the
// chunk's end, is applied in that chunk, after its samples, so the next chunk starts afresh.
TEST_F(CommandList, UpdatesInsideAChunkCutItIntoParts) {
    kravel_test::audio::BankFile bank;
    kravel_test::audio::Wave raw;
    raw.type = 1;
    raw.len = 4000;
    bank.waves = {raw};
    load_bank(bank, {std::vector<std::uint8_t>(4000, 1)});
    Synth synth(rdram, table);
    int call = 0;
    std::vector<std::int32_t> param_samples;
    synth.add_client([&](std::uint8_t* rd, kravel_context* ctx) {
        param_samples.push_back(std::int32_t(kravel::mem_w(rd, Synth::globals + 0x1C)));
        switch (call++) {
        case 0:
            Synth::alloc_voice(rd, ctx, 0, 5);
            Synth::start_voice(rd, ctx, 0, wave(0), 1.0f, 0x7FFF, 0);
            return 2000;   // 64 samples at 32000 Hz
        case 1:
            Synth::set_volume(rd, ctx, 0, 0x4000, 0);
            return 3000;   // 96 samples
        default:
            Synth::set_volume(rd, ctx, 0, 0x7FFF, 0);
            return one_second;
        }
    });
    ASSERT_GT(synth.frame(320), 0u);
    EXPECT_EQ(param_samples, (std::vector<std::int32_t>{0, 64, 160}));
    const Records r = records(0);
    // The envelope mixer's commands: everything from each part's first SETBUFF to its ENVMIXER.
    std::vector<std::string> got;
    bool inside = false;
    for (const std::string& t : texts(synth.commands())) {
        if (t.rfind("SETBUFF in=", 0) == 0 && t.find(" out=0x4") != std::string::npos) inside = true;
        if (inside) got.push_back(t);
        if (t.rfind("ENVMIXER", 0) == 0) inside = false;
    }
    const std::int32_t full = (0x7FFF * 0x7FFF) >> 15, quarter = (0x4000 * 0x4000) >> 15;
    const std::int32_t full_left = (gain(0) * full) >> 15;
    const std::int32_t quarter_left = (gain(0) * quarter) >> 15;
    // pan 0: the right side's gain is entry 127, 0, and a current volume of 0 is kept as 1.
    std::vector<std::string> expected =
        envmixer_part(0, 0, 64, r.envmixer_state, setvols(full, 0, 0x7FFFFFFF, 0x7FFFFFFF, full_left, 0));
    // A lower target with a ramp of length 0 gets rate 0, a target not below the volume the rate
    // 0x7FFF.FFFF (on the right the target 0 is below the current volume 1).
    expected = join(expected, envmixer_part(128, 128, 96, r.envmixer_state,
                                            setvols(quarter, 0, 0, 0, full_left, 1)));
    expected = join(expected, envmixer_part(0, 0, 160, r.envmixer_state,
                                            setvols(full, 0, 0x7FFFFFFF, 0, quarter_left, 1)));
    EXPECT_EQ(got, expected);
}

// The resampler's arithmetic: ratio 0.5 with 0.75 carried and 3 samples asked for reads 2
// samples and carries 0.25; a ratio above the game's largest is replaced and stays replaced.
TEST_F(CommandList, TheResamplerCarriesItsFractionalPosition) {
    constexpr std::uint32_t r = 0x80150000, source = 0x80150100, heap = 0x80150200;
    constexpr std::uint32_t fake_pull = 0x80003000;
    caller.call(alHeapInit, Args().w(heap).w(0x80160000).w(0x1000));
    caller.call(alResampleNew, Args().w(r).w(heap));
    rdram.w(source + 4) = fake_pull;
    caller.call(alResampleParam, Args().w(r).w(1).w(source));
    std::vector<std::int32_t> asked;
    table.fake(fake_pull, [&](std::uint8_t* rd, kravel_context* ctx) {
        asked.push_back(std::int32_t(ctx->r6));
        ctx->r2 = kravel::sext32(kravel::mem_w(rd, std::uint32_t(ctx->r29) + 0x10));
    });
    struct Case {
        float ratio, delta;
        std::int32_t n, need;
        float carried;
        std::uint32_t pitch;
    };
    const Case cases[] = {
        {0.5f, 0.75f, 3, 2, 0.25f, 0x4000},
        {1.0f, 0.0f, 160, 160, 0.0f, 0x8000},
        {1.0f, 0.5f, 160, 160, 0.5f, 0x8000},
        {1.5f, 0.75f, 5, 8, 0.25f, 0xC000},
        {2.0f, 0.0f, 160, 319, 0.990234375f, 0xFFFE},   // replaced by the game's largest ratio
    };
    constexpr std::uint32_t cell = 0x80150300, cmd = 0x80151000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        rdram.set_f(r + 0x18, c.ratio);
        rdram.set_f(r + 0x20, c.delta);
        rdram.h(cell) = 0x40;
        asked.clear();
        const std::uint32_t end = std::uint32_t(caller.call(alResamplePull, Args().w(r).w(cell).w(std::uint32_t(c.n)).w(0).w(cmd)));
        ASSERT_EQ(asked, std::vector<std::int32_t>{c.need});
        EXPECT_FLOAT_EQ(rdram.f(r + 0x20), c.carried);
        ASSERT_EQ(end, cmd + 16);
        const std::vector<kravel_test::audio::Command> written = kravel_test::audio::read_commands(rdram, cmd, 2);
        EXPECT_EQ(written[0].text(), "SETBUFF in=0x140 out=0x40 count=" + hex(2 * std::uint32_t(c.n)));
        EXPECT_EQ(written[1].w0 & 0xFFFF, c.pitch);
    }
    EXPECT_FLOAT_EQ(rdram.f(r + 0x18), float(0xFFFE) / 32768.0f);
    // Unity pitch: the loader's samples are moved, nothing is resampled.
    caller.call(alResampleParam, Args().w(r).w(8).w(0));
    asked.clear();
    caller.call(alResamplePull, Args().w(r).w(cell).w(160).w(0).w(cmd));
    EXPECT_EQ(asked, std::vector<std::int32_t>{160});
    EXPECT_EQ(kravel_test::audio::read_commands(rdram, cmd, 1)[0].text(), "DMEMMOVE 0x140->0x40 count=0x140");
}

} // namespace
} // namespace audio_test
