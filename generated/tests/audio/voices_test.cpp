// Voices, parameter updates, the clients of the synthesizer, the loader's loop records and the
// synthesizer's set-up on a heap too small for it.
#include <memory>

#include "audio_fixture.h"

namespace audio_test {
namespace {

constexpr std::int32_t one_second = 1000000;

struct Update {
    std::int16_t type;
    std::int32_t delta;
    std::uint32_t data, moredata;
    bool operator==(const Update&) const = default;
};

class Voices : public AudioTest {
protected:
    // The updates waiting on the envelope mixer of a physical voice.
    std::vector<Update> updates(std::uint32_t pv) const {
        std::vector<Update> list;
        for (std::uint32_t u = rdram.w(pv + 0x8C + 0x3C); u != 0 && list.size() < 16; u = rdram.w(u)) {
            list.push_back({std::int16_t(rdram.h(u + 8)), std::int32_t(rdram.w(u + 4)), rdram.w(u + 0xC), rdram.w(u + 0x10)});
        }
        return list;
    }
    std::uint32_t pvoice(int k) const { return rdram.w(Synth::voice(k) + 8); }
    std::size_t pool_size() const {
        std::size_t n = 0;
        for (std::uint32_t r = rdram.w(Synth::globals + 0x2C); r != 0 && n < 1000; r = rdram.w(r)) n++;
        return n;
    }
    kravel_test::audio::BankFile raw_bank() {
        kravel_test::audio::BankFile bank;
        kravel_test::audio::Wave raw;
        raw.type = 1;
        raw.len = 64000;
        bank.waves = {raw};
        return bank;
    }
    // One handler call at sample 0 running `body`.
    void in_handler(Synth& synth, std::function<void(std::uint8_t*, kravel_context*)> body) {
        bool ran = false;
        synth.add_client([&ran, body](std::uint8_t* rd, kravel_context* ctx) {
            if (!ran) body(rd, ctx);
            ran = true;
            return one_second;
        });
        synth.frame(160);
        ASSERT_TRUE(ran);
    }
};

// One physical voice held at priority 5: priority 4 gets nothing, 5 takes it over (a fade to 0
// over 448 samples and a stop at 512 for the old sound; the new owner's updates 512 later), and
// while the takeover runs nobody takes it again.
TEST_F(Voices, StealingFollowsPriorityAndTheTakeoverDelaysTheNewOwner) {
    Synth::Options options;
    options.physical_voices = 1;
    Synth synth(rdram, table, options);
    in_handler(synth, [&](std::uint8_t* rd, kravel_context* ctx) {
        EXPECT_TRUE(Synth::alloc_voice(rd, ctx, 0, 5));
        const std::uint32_t pv = pvoice(0);
        EXPECT_FALSE(Synth::alloc_voice(rd, ctx, 1, 4));
        EXPECT_EQ(pvoice(1), 0u);
        EXPECT_TRUE(Synth::alloc_voice(rd, ctx, 2, 5));
        EXPECT_EQ(pvoice(2), pv);
        EXPECT_EQ(pvoice(0), 0u);
        EXPECT_EQ(rdram.w(pv + 0xD8), 512u);
        EXPECT_EQ(rdram.w(pv + 8), Synth::voice(2));
        EXPECT_FALSE(Synth::alloc_voice(rd, ctx, 3, 100));   // under takeover: not taken again
        Synth::set_pitch(rd, ctx, 2, 1.5f);
        const std::vector<Update> queued = updates(pv);
        ASSERT_EQ(queued.size(), 3u);
        EXPECT_EQ(queued[0], (Update{11, 0, 0, 448}));   // the fade-out, at the synthesizer's time
        EXPECT_EQ(queued[1].type, 15);                   // the stop, 512 later
        EXPECT_EQ(queued[1].delta, 512);
        EXPECT_EQ(queued[2].type, 7);                    // the new owner's pitch, 512 later too
        EXPECT_EQ(queued[2].delta, 512);
        EXPECT_EQ(queued[2].data, kravel_test::bits(1.5f));
        Synth::free_voice(rd, ctx, 2);   // the physical voice goes back once the takeover is over
        EXPECT_EQ(pvoice(2), 0u);
        EXPECT_EQ(updates(pv).back().type, 0);
        EXPECT_EQ(updates(pv).back().delta, 512);
        EXPECT_EQ(updates(pv).back().data, pv);
    });
    const std::uint32_t pv = rdram.w(Synth::globals + 0x0C);   // still allocated
    ASSERT_NE(pv, 0u);
    for (int i = 0; i < 4; i++) synth.frame(160);   // past sample 512: applied
    EXPECT_EQ(rdram.w(pv + 0xD8), 0u);
    EXPECT_EQ(rdram.w(Synth::globals + 0x0C), 0u);
    EXPECT_EQ(rdram.w(Synth::globals + 0x04), pv);   // collected into the free list
    EXPECT_EQ(pool_size(), 64u);
}

TEST_F(Voices, EqualPrioritiesGiveUpTheVoiceLaterInTheAllocatedList) {
    Synth::Options options;
    options.physical_voices = 2;
    Synth synth(rdram, table, options);
    in_handler(synth, [&](std::uint8_t* rd, kravel_context* ctx) {
        Synth::alloc_voice(rd, ctx, 0, 3);
        Synth::alloc_voice(rd, ctx, 1, 3);   // linked in front of voice 0's
        const std::uint32_t first = pvoice(0);
        EXPECT_TRUE(Synth::alloc_voice(rd, ctx, 2, 3));
        EXPECT_EQ(pvoice(2), first);
        EXPECT_EQ(pvoice(0), 0u);
        EXPECT_NE(pvoice(1), 0u);
    });
}

TEST_F(Voices, AVoiceFreedAndOneAllocatedInTheSameFrameShareThePhysicalVoice) {
    Synth::Options options;
    options.physical_voices = 2;
    Synth synth(rdram, table, options);
    in_handler(synth, [&](std::uint8_t* rd, kravel_context* ctx) {
        Synth::alloc_voice(rd, ctx, 0, 3);
        const std::uint32_t pv = pvoice(0);
        Synth::free_voice(rd, ctx, 0);
        EXPECT_EQ(rdram.w(Synth::globals + 0x14), pv);   // in the lame list
        Synth::alloc_voice(rd, ctx, 1, 3);
        EXPECT_EQ(pvoice(1), pv);
    });
}

TEST_F(Voices, SettersQueueTheirUpdatesAtTheSynthesizersTime) {
    Synth synth(rdram, table);
    in_handler(synth, [&](std::uint8_t* rd, kravel_context* ctx) {
        Synth::set_volume(rd, ctx, 0, 0x100, 1000);   // no physical voice: nothing
        Synth::alloc_voice(rd, ctx, 0, 3);
        Synth::set_volume(rd, ctx, 0, -1, 1000);
        Synth::stop_voice(rd, ctx, 0);
        kravel_test::audio::call_nested(rd, ctx, alSynSetFXMix, Args().w(Synth::globals).w(Synth::voice(0)).w(0x1FF));
        const std::vector<Update> got = updates(pvoice(0));
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].type, 11);
        EXPECT_EQ(got[0].data, 0xFFFFFFFFu);   // the volume sign-extended
        EXPECT_EQ(got[0].moredata, 32u);       // 1000 us at 32000 Hz
        EXPECT_EQ(got[1].type, 15);
        EXPECT_EQ(got[2].type, 16);
        EXPECT_EQ(got[2].data, 0xFFu);
        for (const auto& [usec, samples] : {std::pair{16000, 512}, {20, 0}, {1000, 32}, {-1000, -32}}) {
            EXPECT_EQ(kravel_test::audio::call_nested(rd, ctx, __timeToSamples, Args().w(Synth::globals).w(std::uint32_t(usec))),
                      samples)
                << usec;
        }
    });
}

// A takeover needs a record for the old sound's fade-out: with the pool empty the voice is not
// taken (the fade-out would be written through address 0).
TEST_F(Voices, ATakeoverWithNoUpdateLeftIsSkipped) {
    Synth::Options options;
    options.physical_voices = 1;
    options.updates = 2;
    Synth synth(rdram, table, options);
    in_handler(synth, [&](std::uint8_t* rd, kravel_context* ctx) {
        Synth::alloc_voice(rd, ctx, 0, 5);
        const std::uint32_t pv = pvoice(0);
        Synth::set_volume(rd, ctx, 0, 0x100, 0);
        Synth::set_volume(rd, ctx, 0, 0x200, 0);
        ASSERT_EQ(pool_size(), 0u);
        EXPECT_FALSE(Synth::alloc_voice(rd, ctx, 1, 9));
        EXPECT_EQ(pvoice(1), 0u);
        EXPECT_EQ(pvoice(0), pv);
        EXPECT_EQ(rdram.w(pv + 0xD8), 0u);
        EXPECT_EQ(rdram.w(pv + 8), Synth::voice(0));
        EXPECT_EQ(updates(pv).size(), 2u);
    });
}

// Clients: due first runs first (on a tie the one added last), a delay becomes samples through
// the rate, and a handler sees the synthesizer's time rounded down to 16 samples.
TEST_F(Voices, ClientsRunInDueOrderWithinTheFrame) {
    Synth synth(rdram, table);
    std::vector<std::pair<char, std::int32_t>> calls;
    const auto client = [&](char name, std::vector<std::int32_t> delays) {
        auto left = std::make_shared<std::vector<std::int32_t>>(std::move(delays));
        return [&calls, name, left](std::uint8_t* rd, kravel_context*) {
            calls.push_back({name, std::int32_t(kravel::mem_w(rd, Synth::globals + 0x1C))});
            const std::int32_t d = left->empty() ? one_second : left->front();
            if (!left->empty()) left->erase(left->begin());
            return d;
        };
    };
    const std::uint32_t a = synth.add_client(client('a', {16000, 3125}));   // 512, then 100 samples
    synth.add_client(client('b', {3125}));
    EXPECT_EQ(synth.frame(16), 12u);   // both due at 0: b (added last) first
    EXPECT_EQ(calls, (std::vector<std::pair<char, std::int32_t>>{{'b', 0}, {'a', 0}}));
    EXPECT_EQ(rdram.w(a + 0x10), 512u);
    calls.clear();
    synth.frame(640);
    // b at 100 (seen as 96), a at 512, then a again at 612 (seen as 608).
    EXPECT_EQ(calls, (std::vector<std::pair<char, std::int32_t>>{{'b', 96}, {'a', 512}, {'a', 608}}));
}

// Removing clients: the first makes the second the head, one in the middle is bridged over, one
// not in the list changes nothing; alSynDelete empties the list. A removed client is not run.
TEST_F(Voices, ClientsLeaveTheListTheyAreIn) {
    Synth synth(rdram, table);
    int a_calls = 0;
    const std::uint32_t a = synth.add_client([&](std::uint8_t*, kravel_context*) { return ++a_calls, one_second; });
    const std::uint32_t b = synth.add_client([](std::uint8_t*, kravel_context*) { return one_second; });
    const std::uint32_t c = synth.add_client([](std::uint8_t*, kravel_context*) { return one_second; });
    const auto list = [&] {
        std::vector<std::uint32_t> out;
        for (std::uint32_t p = rdram.w(Synth::globals); p != 0 && out.size() < 8; p = rdram.w(p)) out.push_back(p);
        return out;
    };
    ASSERT_EQ(list(), (std::vector<std::uint32_t>{c, b, a}));
    const auto remove = [&](std::uint32_t p) { caller.call(alSynRemovePlayer, Args().w(Synth::globals).w(p)); };
    remove(b);
    EXPECT_EQ(list(), (std::vector<std::uint32_t>{c, a}));
    EXPECT_EQ(rdram.w(b), 0u);
    remove(b);
    EXPECT_EQ(list(), (std::vector<std::uint32_t>{c, a}));
    remove(c);
    EXPECT_EQ(list(), (std::vector<std::uint32_t>{a}));
    remove(a);
    EXPECT_TRUE(list().empty());
    remove(a);   // an empty list stays empty
    EXPECT_EQ(synth.frame(160), 0u);
    EXPECT_EQ(a_calls, 0);
    caller.call(alSynAddPlayer, Args().w(Synth::globals).w(a));
    caller.call(alSynDelete, Args().w(Synth::globals));
    EXPECT_TRUE(list().empty());
}

// alSynStartVoice queues a type-14 update with the wave table and the voice's unity pitch; the
// envelope mixer then sets the table, unity pitch and starts the voice at that sample.
TEST_F(Voices, StartingAVoiceOnAWaveTableQueuesItsStart) {
    load_bank(raw_bank(), {std::vector<std::uint8_t>(64000, 3)});
    Synth synth(rdram, table);
    in_handler(synth, [&](std::uint8_t* rd, kravel_context* ctx) {
        kravel_test::audio::call_nested(rd, ctx, alSynStartVoice, Args().w(Synth::globals).w(Synth::voice(0)).w(wave(0)));
        EXPECT_TRUE(Synth::alloc_voice(rd, ctx, 0, 5, true));   // no physical voice before: nothing queued
        kravel::mem_w(rd, Synth::globals + 0x1C) = 48;
        const std::size_t pool = pool_size();
        kravel_test::audio::call_nested(rd, ctx, alSynStartVoice, Args().w(Synth::globals).w(Synth::voice(0)).w(wave(0)));
        EXPECT_EQ(pool_size(), pool - 1);
        const std::vector<Update> got = updates(pvoice(0));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, 14);
        EXPECT_EQ(got[0].delta, 48);
        EXPECT_EQ(got[0].data, wave(0));
        EXPECT_EQ(rdram.h(rdram.w(pvoice(0) + 0x8C + 0x3C) + 0xA), 1u);
    });
    synth.frame(160);
    const std::uint32_t pv = pvoice(0);
    EXPECT_EQ(rdram.w(pv + 0x10 + 0x28), wave(0));   // the loader's table
    EXPECT_EQ(rdram.w(pv + 0x58 + 0x1C), 1u);        // unity pitch
    EXPECT_EQ(rdram.w(pv + 0x8C + 0x48), 1u);        // playing
}

TEST_F(Voices, AVoiceStartedWithARampBeginsAtOneAndAStoppedVoiceWritesNothing) {
    load_bank(raw_bank(), {std::vector<std::uint8_t>(64000, 3)});
    Synth synth(rdram, table);
    int call = 0;
    synth.add_client([&](std::uint8_t* rd, kravel_context* ctx) {
        if (call++ == 0) {
            Synth::alloc_voice(rd, ctx, 0, 5);
            Synth::start_voice(rd, ctx, 0, wave(0), 1.0f, 0x7FFF, 64, 10000);   // 320-sample attack
            return 5000;   // 160 samples
        }
        Synth::stop_voice(rd, ctx, 0);
        return one_second;
    });
    const auto voice_commands = [&] {
        std::vector<std::string> out;
        for (const std::string& t : kravel_test::audio::texts(synth.commands())) {
            if (t.rfind("SETVOL vol", 0) == 0 || t.rfind("ENVMIXER", 0) == 0 || t.rfind("RESAMPLE", 0) == 0) out.push_back(t);
        }
        return out;
    };
    synth.frame(160);
    const std::vector<std::string> first = voice_commands();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[1], "SETVOL volL=0x1");
    EXPECT_EQ(first[2], "SETVOL volR=0x1");
    synth.frame(160);   // stopped at 160, the start of this frame
    EXPECT_TRUE(voice_commands().empty());
    synth.frame(160);
    EXPECT_TRUE(voice_commands().empty());
}

TEST_F(Voices, AHeapTooSmallForTheSynthesizerEndsTheProgramNamingTheAudioHeap) {
    Synth::Options options;
    options.heap_size = 0x400;   // the save filter and buses fit, the physical voices do not
    EXPECT_EXIT({ Synth synth(rdram, table, options); }, testing::ExitedWithCode(1),
                "audio heap at 0x80180140 is too small");
}

TEST_F(Voices, AiLengthRegisterIsReadFromTheRegisterArea) {
    rdram.map(0xA4500000, 0x1000);
    rdram.w(0xA4500004) = 0x1234;
    EXPECT_EQ(caller.call(osAiGetLengthReg), 0x1234);
}

// The loader --------------------------------------------------------------------------------

class Loader : public AudioTest {
protected:
    static constexpr std::uint32_t loader = 0x80150000, heap = 0x80150100, cell = 0x80150200, cmd = 0x80151000;
    void SetUp() override {
        caller.call(alHeapInit, Args().w(heap).w(0x80160000).w(0x1000));
        caller.call(alLoadNew, Args().w(loader).w(kravel_test::audio::wave_dma_setup).w(heap));
    }
    std::vector<std::string> pull(kravel_func f, std::int32_t n) {
        rdram.h(cell) = 0x140;
        const std::uint32_t end = std::uint32_t(caller.call(f, Args().w(loader).w(cell).w(std::uint32_t(n)).w(0).w(cmd)));
        return kravel_test::audio::texts(kravel_test::audio::read_commands(rdram, cmd, (end - cmd) / 8));
    }
};

TEST_F(Loader, WavesAreSetAndPulledAsTheirRecordsSay) {
    kravel_test::audio::BankFile bank;
    kravel_test::audio::Wave adpcm;
    adpcm.type = 0;
    adpcm.len = 100;
    adpcm.predictors = 1;
    adpcm.book.assign(16, 0);
    kravel_test::audio::Wave raw;
    raw.type = 1;
    raw.base = 0x100;
    raw.len = 400;
    raw.looped = true;
    raw.loop_start = 10;
    raw.loop_end = 100;
    raw.loop_count = 1;
    bank.waves = {adpcm, raw};
    load_bank(bank, {std::vector<std::uint8_t>(100, 0), std::vector<std::uint8_t>(400, 0)});
    caller.call(alLoadParam, Args().w(loader).w(5).w(wave(0)));
    EXPECT_EQ(rdram.w(wave(0) + 4), 99u);   // whole frames only
    EXPECT_EQ(rdram.w(loader + 0x2C), 32u);   // order 2 x 1 predictor x 16
    EXPECT_TRUE(pull(alAdpcmPull, 0).empty());   // not even the codebook

    // A loop end exactly at sample + n is not crossed in this pull; one sample more crosses it.
    caller.call(alLoadParam, Args().w(loader).w(5).w(wave(1)));
    EXPECT_EQ(pull(alRaw16Pull, 100).size(), 2u);
    caller.call(alLoadParam, Args().w(loader).w(4).w(0));
    EXPECT_EQ(rdram.w(loader + 0x24), 1u);
    const std::vector<std::string> crossing = pull(alRaw16Pull, 101);
    EXPECT_EQ(crossing.size(), 5u);   // up to the loop end, then the body with its move
    EXPECT_EQ(rdram.w(loader + 0x24), 0u);
}

// A loop whose end is not after its start would repeat a step of no samples for ever: the wave
// plays as if it had no loop.
TEST_F(Loader, ALoopRecordWithoutLengthPlaysTheWaveUnlooped) {
    kravel_test::audio::BankFile bank;
    kravel_test::audio::Wave adpcm;
    adpcm.type = 0;
    adpcm.len = 900;
    adpcm.predictors = 1;
    adpcm.book.assign(16, 0);
    adpcm.looped = true;
    adpcm.loop_start = 50;
    adpcm.loop_end = 50;
    adpcm.loop_count = 3;
    kravel_test::audio::Wave raw;
    raw.type = 1;
    raw.base = 0x400;
    raw.len = 1000;
    raw.looped = true;
    raw.loop_start = 80;
    raw.loop_end = 20;
    raw.loop_count = 0xFFFFFFFF;
    bank.waves = {adpcm, raw};
    load_bank(bank, {std::vector<std::uint8_t>(900, 0), std::vector<std::uint8_t>(1000, 0)});
    for (int w = 0; w < 2; w++) {
        SCOPED_TRACE(w);
        caller.call(alLoadParam, Args().w(loader).w(5).w(wave(w)));
        EXPECT_EQ(rdram.w(loader + 0x24), 0u);
        caller.call(alLoadParam, Args().w(loader).w(4).w(0));
        EXPECT_EQ(rdram.w(loader + 0x24), 0u);
        for (int chunk = 0; chunk < 3; chunk++) {
            for (const std::string& t : pull(w == 0 ? alAdpcmPull : alRaw16Pull, 160)) {
                EXPECT_EQ(t.find("DMEMMOVE"), std::string::npos) << t;
                EXPECT_EQ(t.find("LOOP"), std::string::npos) << t;
            }
        }
        EXPECT_EQ(rdram.w(loader + 0x38), 480u);   // it went on through the wave
    }
}

} // namespace
} // namespace audio_test
