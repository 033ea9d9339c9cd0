// The game's sound engine on synthetic RDRAM: frame sizes and the sample cache of the audio
// manager, the channel services and their guards, the oscillators, the music fade, the sound
// manager's state cases, the compact player's tempo changes and empty queue, the audio thread's
// pre-NMI wait and the vehicle-driven sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "audio/audio.h"
#include "kravel_test/audio.h"
#include "kravel_test/calls.h"
#include "scene/scene.h"
#include "vehicle/vehicle.h"
#include "kravel_test/rdram.h"
#include "system/sound.h"
#include "system/system.h"

namespace {

using kravel_test::Args;
namespace a = kravel::system::sound::addr;
namespace sfx = kravel::system::sound::sfx;
namespace music = kravel::system::sound::music;

// Guest addresses of routines that the tests record in place of the real ones. The table finds a
// function by its address, so the same constant serves both to install a stub and to look up its
// calls afterwards.
constexpr std::uint32_t pi_start_dma = 0x80065F10, recv_mesg = 0x80066090, ai_next_buffer = 0x80067F30,
                        ai_frequency = 0x80067990, post_event = 0x8006A27C, audio_frame = 0x80068138,
                        remove_player = 0x80071250;

// Base fixture: registers the audio and system functions in one table, places the game's data in
// RDRAM and maps the AI register page. It does not run the audio set-up itself. A test that needs
// the heap, frame sizes or sample cache must call create() first, while the other fixtures write
// just the records that their functions read.
class Sound : public testing::Test {
protected:
    Sound() {
        table.add_os_shims();
        table.add_all(kravel::audio::audio_functions());
        table.add_all(kravel::system::system_functions());
        kravel_test::audio::place_game_data(rdram);
        rdram.map(0xA4500000, 0x1000);   // the AI registers
    }

    // The game's audio set-up, with the bank files' copies and conversions, the synthesizer, the
    // queues and the thread left out; the calls it made are forgotten.
    void create() {
        // Recorded functions log their arguments and do no work, so the set-up can run on one host
        // thread without waiting on hardware or on a queue. A test that needs an answer from one
        // of them records it again with a lambda.
        for (std::uint32_t f : {0x80067B7Cu, 0x80065E30u, 0x80067BB0u, 0x80067D00u, 0x80065E60u, pi_start_dma,
                                recv_mesg, 0x80065CA4u}) {
            table.record(f);
        }
        // The stub returns the requested rate unchanged in r2, as if the hardware could hit it
        // exactly. The 22050 in the synthesizer configuration and the frame sizes depend on this
        // answer.
        table.record(ai_frequency, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = ctx->r4; });
        caller.call(func_80000450, Args());
        // Clears the log, so that tests can count from zero. Without it the transfers and queue
        // calls of the set-up would be added to every later count.
        table.forget_calls();
    }

    // The order of these members matters: caller is built from rdram, so rdram must be declared,
    // and therefore constructed, before it.
    kravel_test::Rdram rdram;
    kravel_test::FunctionTable table;
    kravel_test::Caller caller{rdram};
};

TEST_F(Sound, FramesFollowTheAiLengthBetweenTheirBoundsAndTheFirstIsNotQueued) {
    create();
    // 22050 samples a second over 60 frames is 367.5, and the stored size is the multiple of 16
    // just above it. The lower bound is 16 below that size and the upper bound 96 above it.
    EXPECT_EQ(rdram.w(a::frame_size), 368u);
    EXPECT_EQ(rdram.w(a::frame_min), 352u);
    EXPECT_EQ(rdram.w(a::frame_max), 464u);
    EXPECT_EQ(rdram.w(a::synth_config + 0x10), 0x80002028u);
    EXPECT_EQ(rdram.w(a::synth_config + 0x18), 22050u);
    // The heap record as the game stores it: base 0x800C7CE0, the whole length of 270000.
    EXPECT_EQ(rdram.w(0x80109B88), 0x800C7CE0u);
    // 270000 is 0x41EB0, so base plus length is 0x80109B90. That lies past the start of the heap
    // record itself, at 0x80109B88, which is why the allocations further down probe the last bytes
    // one by one.
    EXPECT_EQ(rdram.w(0x80109B90), 270000u);
    EXPECT_EQ(rdram.w(0x80109B94), 0u);
    // The bank files (0x3620 and 0x23B0 bytes), 40 buffers of 2048, two lists of 4096 commands,
    // three outputs with 464 x 4 bytes.
    EXPECT_EQ(rdram.w(0x80109B98), 0x800C7CE0u);
    // Each block starts where the last one ended: 0x800C7CE0 + 0x3620 = 0x800CB300, and another
    // 0x23B0 gives 0x800CD6B0, the base of the sum in the next check.
    EXPECT_EQ(rdram.w(0x80109B9C), 0x800CB300u);
    // The current pointer after set-up. The parts are 0x14000 for the buffers, 0x10000 for the
    // lists at 8 bytes a command and 0x1740 for the three outputs, together 0x25740. A change to
    // any of these sizes moves the result.
    EXPECT_EQ(rdram.w(0x80109B8C), 0x800CD6B0u + 40 * 2048 + 2 * 32768 + 3 * (128 + 1856));   // 0x800F2DF0
    // The nominal end 0x80109B90 lies on the heap record: the last block the allocator hands out
    // ends at 0x80109B80, below the record at 0x80109B88.
    const auto take = [&](std::uint32_t size) {
        // The first two arguments are the file and line of the library's debug allocator, passed
        // as 0. The block count is 1, and the size is the fifth argument, so it goes on the stack.
        return std::uint32_t(caller.call(alHeapDBAlloc, Args().w(0).w(0).w(a::audio_heap).w(1).w(size)));
    };
    // Takes everything up to 0x80109B70 in one block, which leaves exactly 32 bytes before the
    // nominal end. The order of the next requests matters, since each success moves the pointer
    // and a refusal does not.
    EXPECT_EQ(take(0x80109B70u - 0x800F2DF0u), 0x800F2DF0u);
    EXPECT_EQ(take(32), 0u) << "would end at 0x80109B90, over the record";
    EXPECT_EQ(take(16), 0x80109B70u);
    // One byte would fit below 0x80109B90 if it were taken as it is. It is refused because sizes
    // are rounded up to 16, and 0x80109B80 + 16 reaches the nominal end.
    EXPECT_EQ(take(1), 0u);
    EXPECT_EQ(rdram.w(0x80109B8C), 0x80109B80u);

    table.record(audio_frame, [](std::uint8_t* ram, kravel_context* ctx) {
        // r5 points to the command count that the caller reads back. Writing 0 there makes the
        // frame finish without a task for the scheduler, and the returned list pointer says that
        // no command was added.
        kravel::mem_w(ram, std::uint32_t(ctx->r5)) = 0;   // no commands: no task
        ctx->r2 = ctx->r4;
    });
    table.record(ai_next_buffer);
    const std::uint32_t out0 = rdram.w(a::outputs), out1 = rdram.w(a::outputs + 4);
    // Each pair is the number of samples still playing and the size expected for the next frame.
    // The rows agree with 368 - k + 96, rounded down to a multiple of 16 and held at 352 or more:
    // k = 50 gives 414, so 400, while k = 113 gives 351, which is raised to 352. The row {16, 448}
    // must stay last, because the queueing check below expects out0 to hold 448 samples.
    for (const auto& [k, samples] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0, 464}, {50, 400}, {112, 352}, {113, 352}, {367, 352}, {16, 448}}) {
        // The AI register counts bytes, and a stereo sample of two 16-bit halves takes 4 of them.
        rdram.w(a::ai_length) = 4 * k;
        // The second argument is the output finished before this one. With 0 there is nothing to
        // hand to the AI, as in the very first frame.
        EXPECT_EQ(caller.call(func_80001CA0, Args().w(out0).w(0)), 0) << k;
        EXPECT_EQ(rdram.h(out0 + 4), samples) << k;
        EXPECT_EQ(table.calls(audio_frame).back().a[3], samples) << k;
    }
    EXPECT_EQ(table.count(ai_next_buffer), 0u) << "no finished output yet";
    // Now out0 is passed as the finished output, so its buffer is queued while out1 is being
    // built. The length comes from the sample count stored in out0, times 4 bytes, and not from
    // the new frame.
    caller.call(func_80001CA0, Args().w(out1).w(out0));
    ASSERT_EQ(table.count(ai_next_buffer), 1u);
    EXPECT_EQ(table.calls(ai_next_buffer)[0].a[0], rdram.w(out0));
    EXPECT_EQ(table.calls(ai_next_buffer)[0].a[1], 448u * 4);
}

TEST_F(Sound, SampleCacheServesCachedBlocksAndCopiesAtMostTwentyAFrame) {
    create();
    table.record(pi_start_dma);
    // A result of -1 means an empty queue. The housekeeping then finds no finished transfers to
    // collect and goes on to age the blocks.
    table.record(recv_mesg, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = kravel::sext32(0xFFFFFFFF); });
    // The synthesizer asks this routine for its sample callback. It stores the cache state through
    // the pointer it is given and returns the address of the callback, which the test then calls
    // directly.
    EXPECT_EQ(caller.call(func_80002028, Args().w(0x80300100)), std::int32_t(0x80001E90));
    EXPECT_EQ(rdram.w(0x80300100), a::dma_state);
    const auto dma = [&](std::uint32_t address, std::uint32_t length) {
        return std::uint32_t(caller.call(func_80001E90, Args().w(address).w(length).w(a::dma_state)));
    };
    // Nothing is cached yet, so 100 bytes cause a copy of a whole block of 0x800. In the recorded
    // call a[0] is the I/O record, a[3] the cartridge address, and the stack holds the RAM
    // address, the length and the queue.
    const std::uint32_t first = dma(0x100000, 100);
    ASSERT_EQ(table.count(pi_start_dma), 1u);
    const auto copy = table.calls(pi_start_dma)[0];
    EXPECT_EQ(copy.a[0], a::dma_iomsgs);
    EXPECT_EQ(copy.a[3], 0x100000u);
    EXPECT_EQ(copy.stack[1], 0x800u);
    EXPECT_EQ(copy.stack[2], a::dma_queue);
    // The callback returns a physical address, as the audio microcode needs one, while the copy
    // was given a virtual address. The mask removes the segment bits so that the two can be
    // compared.
    EXPECT_EQ(first, copy.stack[0] & 0x1FFFFFFF);
    // 0x100700 + 0x100 is 0x100800, exactly the end of the block at 0x100000, so this is the
    // largest request that still hits. One byte further, in the next request, it misses.
    EXPECT_EQ(dma(0x100700, 0x100), first + 0x700) << "inside the block: no copy";
    EXPECT_EQ(table.count(pi_start_dma), 1u);
    dma(0x100701, 0x100);   // crosses the end: a copy from its even start
    ASSERT_EQ(table.count(pi_start_dma), 2u);
    EXPECT_EQ(table.calls(pi_start_dma)[1].a[3], 0x100700u);
    // Cartridge transfers need an even address, so the copy starts one byte early and the returned
    // pointer skips that byte. Without the + 1 the decoder would read its samples shifted by one
    // byte.
    const std::uint32_t odd = dma(0x103001, 0x10);
    ASSERT_EQ(table.count(pi_start_dma), 3u);
    EXPECT_EQ(table.calls(pi_start_dma)[2].a[3], 0x103000u);
    EXPECT_EQ(odd, (table.calls(pi_start_dma)[2].stack[0] & 0x1FFFFFFF) + 1) << "odd: + 1";

    // Blocks used in frame n are free again in the housekeeping of frame n + 6, not before.
    const std::uint32_t n = rdram.w(a::frame_counter);
    // Six housekeeping calls, for frames n to n + 5, must leave the list of used blocks non-empty.
    // The seventh, for frame n + 6, empties it and leaves the counter at n + 7. Freeing earlier
    // could reuse a block that a queued audio task still reads.
    for (std::uint32_t m = n; m < n + 6; m++) {
        caller.call(func_80002060);
        ASSERT_NE(rdram.w(a::dma_state + 4), 0u) << m;
    }
    caller.call(func_80002060);
    EXPECT_EQ(rdram.w(a::frame_counter), n + 7);
    EXPECT_EQ(rdram.w(a::dma_state + 4), 0u) << "all three blocks freed";

    // 25 misses in one frame: 20 copies, no I/O record past the 20th (the DMA queue follows them).
    table.forget_calls();
    // A pattern over the queue's 24 bytes, which is also the size of one I/O record. A 21st record
    // would be written right here, so the pattern shows that the limit holds for the records as
    // well as for the copies.
    rdram.fill(a::dma_queue, 24, 0x77);
    // The addresses lie 0x1000 apart and a block is 0x800 long, so no request can hit the block of
    // another and all 25 miss. With 40 buffers in the pool it is the limit per frame that stops
    // the copies, not a lack of buffers.
    for (std::uint32_t i = 0; i < 25; i++) dma(0x200000 + 0x1000 * i, 16);
    EXPECT_EQ(table.count(pi_start_dma), 20u);
    EXPECT_EQ(rdram.w(a::dma_count), 20u);
    EXPECT_EQ(rdram.bytes(a::dma_queue, 24), std::vector<std::uint8_t>(24, 0x77));
    // Records are 24 bytes long and numbered from 0, so the twentieth copy uses index 19.
    EXPECT_EQ(table.calls(pi_start_dma).back().a[0], a::dma_iomsgs + 24 * 19);
}

// Channels on a sequence bank, a sound player of seven states and an instrument of 10 sounds.
class Channels : public Sound {
protected:
    Channels() {
        // Layout of the sequence bank: a count at +2, then entries of 8 bytes from +4 with a
        // cartridge address and a length. The lengths are one over the buffer, one odd and one
        // small and even, a case for each branch of the copy.
        rdram.w(a::seq_bank) = 0x80300000;
        rdram.h(0x80300002) = 3;
        for (std::uint32_t q = 0; q < 3; q++) rdram.w(0x80300004 + 8 * q) = 0x600000 + 0x10000 * q;
        rdram.w(0x80300008) = 30000;
        rdram.w(0x80300010) = 1001;
        rdram.w(0x80300018) = 2;
        rdram.w(a::music_channel + music::data) = 0x80310000;
        rdram.w(a::music_channel + music::iomsg) = 0x80318000;
        rdram.w(a::sfx_instrument) = 0x80320000;
        // The instrument keeps its sound count at +0x0E and the sound pointers from +0x10. The
        // pointers lie 16 bytes apart, so a test can tell from an address which sound was chosen.
        rdram.h(0x80320000 + 0x0E) = 10;
        for (std::uint32_t s = 0; s < 10; s++) rdram.w(0x80320010 + 4 * s) = 0x80321000 + 16 * s;
        player = 0x80330000;
        rdram.w(player + 0x40) = 0x80331000;   // the seven states
        rdram.w(player + 0x3C) = 0;
        for (std::uint32_t c = 0; c < 7; c++) {
            rdram.w(sfx::channel(c) + sfx::sndp) = player;
            // Channel c owns state c to begin with. A test that needs a channel without a state,
            // or with the state of another number, overwrites this field.
            rdram.h(sfx::channel(c) + sfx::sound_id) = std::uint16_t(c);
        }
        table.record(pi_start_dma);
        // Copies the type and the first data word at the time of the call. The caller's event
        // record may be reused as soon as the post returns, so keeping just its address would not
        // do.
        table.record(post_event, [this](std::uint8_t* ram, kravel_context* ctx) {
            const std::uint32_t e = std::uint32_t(ctx->r5);
            posted.push_back({kravel::mem_h(ram, e), kravel::mem_w(ram, e + 4)});
        });
    }
    std::uint32_t player;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> posted;   // type, sound state
};

TEST_F(Channels, SequenceCopiesStayInsideTheBufferAndOddLengthsCopyOneMore) {
    // A marker right behind the 20000-byte buffer. The recorded transfer moves no bytes, so the
    // length in the call is what shows the limit, and the marker covers writes made by the game
    // code itself.
    rdram.w(0x80310000 + 20000) = 0xC0FFEE00;
    // The bank lengths 30000, 1001 and 2 become 20000, 1002 and 2: the first is cut to the buffer,
    // the second rounded up to an even length and the third is already even.
    for (const auto& [q, length] : std::vector<std::pair<std::uint8_t, std::uint32_t>>{{0, 20000}, {1, 1002}, {2, 2}}) {
        rdram.b(a::music_channel + music::sequence) = q;
        caller.call(func_800008D0, Args().w(0));
        const auto copy = table.calls(pi_start_dma).back();
        EXPECT_EQ(copy.a[3], 0x600000u + 0x10000 * q);
        EXPECT_EQ(copy.stack[0], 0x80310000u);
        EXPECT_EQ(copy.stack[1], length) << int(q);
        EXPECT_EQ(copy.a[0], 0x80318000u);
    }
    EXPECT_EQ(rdram.w(0x80310000 + 20000), 0xC0FFEE00u);
}

TEST_F(Channels, RequestsOutsideTheChannelsOrCountsChangeNothing) {
    struct Case {
        kravel_func f;
        std::uint32_t number, channel;
        // True where the request must be accepted. With 3 sequences and 10 sounds the last valid
        // numbers are 2 and 9; with one music channel and seven effect channels the last valid
        // channels are 0 and 6. Each limit is tried at its last valid value and one past it.
        bool takes;
    };
    for (const Case& c : std::vector<Case>{{func_800005C0, 2, 0, true}, {func_800005C0, 3, 0, false},
                                           {func_800005C0, 1, 1, false}, {func_800013C0, 9, 6, true},
                                           {func_800013C0, 10, 6, false}, {func_800013C0, 1, 7, false}}) {
        // Clears every command before a case, so that a 2, the start request, can come from this
        // call alone.
        rdram.w(a::music_channel + music::command) = 0;
        for (std::uint32_t ch = 0; ch < 7; ch++) rdram.w(sfx::channel(ch) + sfx::command) = 0;
        caller.call(c.f, Args().w(c.number).w(c.channel));
        const bool is_music = c.f == func_800005C0;
        // Channel 7 has no record, so its command is taken as 0 here instead of reading the memory
        // behind the last channel.
        const std::uint32_t command = is_music ? rdram.w(a::music_channel + music::command)
                                               : c.channel < 7 ? rdram.w(sfx::channel(c.channel) + sfx::command) : 0;
        EXPECT_EQ(command, c.takes ? 2u : 0u) << c.number << " " << c.channel;
        if (c.takes) {
            EXPECT_EQ(is_music ? rdram.b(a::music_channel) : rdram.b(sfx::channel(c.channel) + sfx::sound), c.number);
        }
    }
    // Both calls name a channel one past the last. The music command was cleared for the last
    // case, so it must still read 0.
    caller.call(func_80001418, Args().w(7));
    caller.call(func_80000610, Args().w(1));
    EXPECT_EQ(rdram.w(a::music_channel + music::command), 0u);
}

TEST_F(Channels, AChannelWithoutASoundStatePostsNoEvent) {
    for (std::uint32_t c = 0; c < 7; c++) {
        // 0xFFFF is -1 as a halfword, the mark of a channel that has no sound state. Command 1
        // asks for a stop, which would need a state to send its event to.
        rdram.h(sfx::channel(c) + sfx::sound_id) = 0xFFFF;
        rdram.w(sfx::channel(c) + sfx::command) = 1;
    }
    caller.call(func_800015C4);
    EXPECT_TRUE(posted.empty());
    // With its state the channel posts the pitch, then the stop.
    rdram.h(sfx::channel(3) + sfx::sound_id) = 2;
    rdram.w(sfx::channel(3) + sfx::command) = 1;
    caller.call(func_800015C4);
    // Channel 3 was given state 2 so that the two numbers differ. The address shows that the state
    // is found through the channel's sound id, in records of 48 bytes, and not through the channel
    // number.
    const std::uint32_t state = 0x80331000 + 2 * 48;
    EXPECT_EQ(posted, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, state}, {1, state}}));
    EXPECT_EQ(rdram.w(sfx::channel(3) + sfx::command), 0u);
}

TEST_F(Channels, AMusicStartWhilePlayingStopsThenCopiesThenPlaysAndWhileStoppedCopiesAtOnce) {
    namespace fn = kravel::system::sound::fn;
    const std::uint32_t music_player = 0x80340000;
    rdram.w(a::music_channel + music::player) = music_player;
    rdram.w(a::music_channel + music::reader) = 0x80341000;
    bool copied = false;
    // Stands for the queue of the sequence copy. It answers -1 until the test sets copied, then
    // delivers one message and clears the flag, so a single completion cannot be seen twice.
    table.record(recv_mesg, [&](std::uint8_t* ram, kravel_context* ctx) {
        if (!copied) {
            ctx->r2 = std::uint64_t(-1);
            return;
        }
        kravel::mem_w(ram, std::uint32_t(ctx->r5)) = 0x80318000;   // the channel's I/O message
        ctx->r2 = 0;
        copied = false;
    });
    table.record(fn::alCSeqNew);
    // Returns the event types posted since the last call and empties the log, so each check covers
    // just the frames in between. Even a check that expects nothing consumes the log.
    const auto types = [&] {
        std::vector<std::uint32_t> t;
        for (const auto& [type, word] : posted) {
            if (type != 10) t.push_back(type);   // the volume, every frame
        }
        posted.clear();
        return t;
    };
    // +0x2C is the player's state, 1 for playing and 0 for stopped. The recorded post never
    // reaches the player, so the test changes this word by hand to play its part.
    rdram.w(music_player + 0x2C) = 1;   // playing
    caller.call(func_800005C0, Args().w(1).w(0));
    caller.call(func_80000978);
    EXPECT_EQ(types(), std::vector<std::uint32_t>{17}) << "begin stopping";
    caller.call(func_80000978);
    // The buffer still feeds the old sequence until the player has stopped. A copy in this frame
    // would overwrite data that is being read.
    EXPECT_TRUE(table.calls(pi_start_dma).empty()) << "still stopping";
    rdram.w(music_player + 0x2C) = 0;
    caller.call(func_80000978);
    ASSERT_EQ(table.calls(pi_start_dma).size(), 1u) << "the copy in the first frame the player reads 0";
    // Command 4 means that the copy is under way. The channel stays there, frame after frame,
    // until the completion message arrives.
    EXPECT_EQ(rdram.w(a::music_channel + music::command), 4u);
    caller.call(func_80000978);
    EXPECT_TRUE(types().empty()) << "no completion yet";
    copied = true;
    caller.call(func_80000978);
    EXPECT_EQ(types(), (std::vector<std::uint32_t>{13, 15})) << "sequence and play after the completion";
    EXPECT_EQ(table.calls(fn::alCSeqNew).at(0).a[0], 0x80341000u);
    EXPECT_EQ(rdram.w(a::music_channel + music::command), 0u);

    // Stopped: 2 goes to 4 in one frame.
    caller.call(func_800005C0, Args().w(2).w(0));
    // The player already reads 0, so there is no stop to wait for and the copy is made in the same
    // frame as the request. The count of 2 includes the copy of the first half, as the log was not
    // cleared.
    caller.call(func_80000978);
    EXPECT_EQ(table.calls(pi_start_dma).size(), 2u);
    EXPECT_EQ(rdram.w(a::music_channel + music::command), 4u);
    EXPECT_TRUE(types().empty());
}

TEST_F(Channels, AnEffectStartStopsOnlyASoundingStateAndPlaysTheNextFrame) {
    namespace fn = kravel::system::sound::fn;
    // The allocation answers with id 5, different from the old id 2, so the check below can see
    // that the channel took over the new state.
    table.record(fn::alSndpAllocate, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = 5; });
    table.record(fn::alSndpPlay);
    for (const bool sounding : {false, true}) {
        SCOPED_TRACE(sounding);
        // The first round leaves id 5 in the channel, so the id is set back to 2 before the
        // second.
        rdram.h(sfx::channel(2) + sfx::sound_id) = 2;
        // +0x28 in the 48-byte state record tells whether it sounds. A stop is posted just when it
        // is not 0; the start request itself is the same in both rounds.
        rdram.w(0x80331000 + 2 * 48 + 0x28) = sounding ? 1 : 0;
        caller.call(func_800013C0, Args().w(7).w(2));
        posted.clear();
        // The log keeps the plays of the first round, so each round compares with the count taken
        // just before its own frames.
        const std::size_t plays = table.calls(fn::alSndpPlay).size();
        caller.call(func_800015C4);
        EXPECT_EQ(std::count(posted.begin(), posted.end(), std::make_pair(1u, 0x80331000u + 2 * 48)), sounding ? 1 : 0);
        EXPECT_EQ(table.calls(fn::alSndpPlay).size(), plays) << "not in the frame of the start";
        rdram.w(0x80331000 + 2 * 48 + 0x28) = 0;   // stopped by the next frame
        caller.call(func_800015C4);
        EXPECT_EQ(table.calls(fn::alSndpPlay).size(), plays + 1);
        EXPECT_EQ(table.calls(fn::alSndpAllocate).back().a[1], 0x80321000u + 16 * 7) << "sound 7";
        EXPECT_EQ(rdram.h(sfx::channel(2) + sfx::sound_id), 5u);
        EXPECT_EQ(rdram.w(sfx::channel(2) + sfx::command), 0u);
    }
}

// Oscillator states: the pool, the start cases, the update sequences.
class Oscillators : public Sound {
protected:
    // state is the one oscillator record given to the pool, slot is where the start routine stores
    // the pointer to it, and value is the float that the oscillator drives.
    static constexpr std::uint32_t state = 0x80340000, slot = 0x80340100, value = 0x80340104;
    // Starts an oscillator and returns the microseconds to wait before its first update, 16384 for
    // each unit of delay. update() then writes the next value and returns the wait until the one
    // after it.
    std::int32_t start(std::uint8_t type, std::uint8_t rate, std::uint8_t depth, std::uint8_t delay) {
        return caller.call(func_80000B4C, Args().w(slot).w(value).w(type).w(rate).w(depth).w(delay));
    }
    std::int32_t update() { return caller.call(func_80000E24, Args().w(state).w(value)); }
};

TEST_F(Oscillators, AnEmptyPoolStartsNothingAndAStateRunsItsShape) {
    rdram.w(slot) = 0x1234;
    rdram.set_f(value, 5.0f);
    // With no free state the call returns 0 and leaves both slot and value as they were. A caller
    // therefore cannot tell this from a start with delay 0 by the result alone.
    EXPECT_EQ(start(1, 0, 10, 1), 0);
    EXPECT_EQ(rdram.w(slot), 0x1234u);
    EXPECT_EQ(rdram.f(value), 5.0f);

    // Empties the list before returning the state, so that the pool holds exactly this one record
    // whatever the case before it did.
    const auto give = [&] {
        rdram.w(a::osc_free_list) = 0;
        caller.call(func_800013A0, Args().w(state));
    };
    give();
    EXPECT_EQ(start(1, 255, 10, 1), 16384);
    EXPECT_EQ(rdram.w(slot), state);
    EXPECT_EQ(rdram.w(a::osc_free_list), 0u);
    EXPECT_EQ(rdram.h(state + 6), 4u) << "sine period at rate 255";
    // A sine tremolo swings around a centre half its depth below full volume: 127 - 10 / 2 = 122.
    EXPECT_EQ(rdram.f(value), 122.0f);
    for (std::uint8_t type : {2, 3, 4, 129, 130, 131}) {
        give();
        start(type, 255, 10, 0);
        // These shapes take 256 - rate as their period, so rate 255 gives 1, where the sine gave
        // 4. The period never gets down to 0 for a rate that fits in a byte.
        EXPECT_EQ(rdram.h(state + 6), 1u) << int(type);
    }
    // Square tremolo: low first, then high, each after 16000 x period.
    give();
    // Rate 200 gives a period of 256 - 200 = 56, and depth 27 gives the low value 127 - 27 = 100.
    EXPECT_EQ(start(2, 200, 27, 0), 0);
    const std::vector<float> expected = {100.0f, 127.0f, 100.0f};
    for (float v : expected) {
        EXPECT_EQ(update(), 16000 * 56);
        EXPECT_EQ(rdram.f(value), v);
    }
    // Falling saw of depth 127 at rate 0: 257 values per cycle.
    give();
    start(3, 0, 127, 0);
    for (int k = 1; k <= 256; k++) {
        EXPECT_EQ(update(), 16000);
        // The period at rate 0 is 256. Update 128 gives 127 - 0.5 x 127 = 63.5 and update 256
        // gives 0; only the update after that returns to 127. The expected value is computed in
        // float in the same order, since the comparison is exact.
        ASSERT_EQ(rdram.f(value), 127.0f - float(k) / 256.0f * 127.0f) << k;
    }
    update();
    EXPECT_EQ(rdram.f(value), 127.0f);
    // A type outside the table: taken, its delay returned, updates write nothing.
    give();
    EXPECT_EQ(start(7, 0, 0, 2), 2 * 16384);
    rdram.set_f(value, -3.0f);
    EXPECT_EQ(update(), 16000);
    EXPECT_EQ(rdram.f(value), -3.0f);
}

class Fade : public Sound {
protected:
    std::int32_t fade(float seconds, bool in, std::int16_t value) {
        // The float travels in f12 but still takes up the first argument slot, hence the leading
        // 0. The next words are the direction, the channel, which is 0 here, and the value,
        // sign-extended from 16 bits. f12 must be set after setup() and before invoke().
        kravel_context& ctx = caller.setup(Args().w(0).w(in ? 1 : 0).w(0).w(std::uint32_t(std::int32_t(value))));
        ctx.f12.fl = seconds;
        caller.invoke(func_800048B0);
        return caller.v0();
    }
    std::int16_t level() const { return std::int16_t(rdram.h(a::music_channel + music::level)); }
};

TEST_F(Fade, StepsCompleteOnTheCallAfterTheLastAndUnderOneStepAtOnce) {
    rdram.h(a::music_channel + music::level) = 28180;
    // Half a second at 30 steps a second is 15 steps. The first call both sets up the fade and
    // counts as step 1, so calls 2 to 15 still return 0 and the 16th completes.
    EXPECT_EQ(fade(0.5f, false, 0), 0);
    EXPECT_EQ(rdram.w(a::fade_steps), 15u);
    for (int i = 2; i <= 15; i++) EXPECT_EQ(fade(0.5f, false, 0), 0) << i;
    EXPECT_EQ(rdram.w(a::music_channel + music::command), 0u);
    EXPECT_EQ(fade(0.5f, false, 0), 1);
    EXPECT_EQ(rdram.w(a::music_channel + music::command), 1u) << "a fade-out on channel 0 stops the music";
    EXPECT_EQ(level(), 0);

    rdram.h(a::music_channel + music::level) = 100;
    EXPECT_EQ(fade(1.0f, true, 500), 0);
    EXPECT_EQ(level(), 0);
    for (int i = 2; i <= 30; i++) fade(1.0f, true, 500);
    // The step comes from the old level, not from the target: 100 / 30 is cut to 3. The first call
    // sets 0 and the next 29 add 3 each, which gives 87. The completing call then jumps to the
    // requested 500.
    EXPECT_EQ(level(), 87);
    EXPECT_EQ(fade(1.0f, true, 500), 1);
    EXPECT_EQ(level(), 500);

    rdram.w(a::music_channel + music::command) = 0;
    // 0.02 x 30 is 0.6, which is cut to 0 steps. The call takes the completing path at once, so it
    // sets the level, clears the counter and, being a fade-out, asks the music to stop.
    EXPECT_EQ(fade(0.02f, false, 123), 1) << "under 1/30 s: done at once";
    EXPECT_EQ(level(), 123);
    EXPECT_EQ(rdram.w(a::fade_counter), 0u);
    EXPECT_EQ(rdram.w(a::music_channel + music::command), 1u);
}

// The sound manager's state cases on a one-vehicle race.
class SoundManager : public Sound {
protected:
    SoundManager() {
        rdram.w(a::seq_bank) = 0x80300000;
        // The bank has 26 sequences and the instrument 31 sounds, enough for the highest music
        // number used here, 25. With smaller counts the range checks of the start requests would
        // reject the manager's choices.
        rdram.h(0x80300002) = 26;
        rdram.w(a::sfx_instrument) = 0x80320000;
        rdram.h(0x80320000 + 0x0E) = 31;
        rdram.w(a::course_record_ptr) = 0x80350000;
        rdram.w(0x80350010) = 0x80351000;   // node table: node 0 ordinary
        rdram.w(a::vehicle_1 + 0x20) = 0x80352000;
        rdram.b(0x80352000 + 0x28) = 1;
        table.record(kravel::system::sound::fn::vehicle_direction);
    }
    // Runs the sound manager for one frame in the given game state. The channel services do not
    // run, so a start request stays at 2 until the test clears it.
    void frame(std::int32_t state) {
        rdram.w(a::game_state) = std::uint32_t(state);
        caller.call(func_80002180);
    }
};

TEST_F(SoundManager, CourseMusicResultsAndThePauseRestore) {
    // Music number by course. The -1 marks the course that starts none, so there the command must
    // stay 0.
    const std::int32_t course_music[7] = {14, 8, 10, 4, 12, 6, -1};
    for (std::uint8_t course = 0; course < 7; course++) {
        rdram.b(a::course) = course;
        rdram.w(a::music_channel + music::command) = 0;
        // State 1 resets what the manager remembers of a race. Without it the music of the next
        // course, or the next results, would count as already started.
        frame(1);
        frame(3);
        EXPECT_EQ(rdram.w(a::music_channel + music::command), course_music[course] < 0 ? 0u : 2u) << int(course);
        if (course_music[course] >= 0) {
            EXPECT_EQ(rdram.b(a::music_channel), std::uint32_t(course_music[course]));
        }
    }
    // Results music from the places: one vehicle by place_1 alone, two vehicles (play mode 5) by
    // both, where (2, 3) and (3, 2) give 24 but (2, 4) and (4, 2) give 25.
    rdram.w(a::vehicle_2 + 0x20) = 0x80352000;
    struct Results {
        std::uint8_t mode;
        std::int32_t place_1, place_2;
        std::uint8_t q;
    };
    // In mode 5 a first place on either side gives 23. The rows without one agree with the sum of
    // the places: up to 5, as with (2, 3), gives 24, and 6, as with (2, 4) or (3, 3), gives 25. In
    // mode 0 place_2 is set to 1 on purpose, to show that it is ignored.
    for (const Results& r : std::vector<Results>{{0, 1, 1, 23}, {0, 2, 1, 24}, {0, 3, 1, 25}, {0, 4, 1, 25},
                                                 {5, 1, 4, 23}, {5, 4, 1, 23}, {5, 2, 2, 24}, {5, 2, 3, 24},
                                                 {5, 3, 2, 24}, {5, 2, 4, 25}, {5, 4, 2, 25}, {5, 3, 3, 25}}) {
        rdram.b(a::game_options) = r.mode;
        frame(1);
        rdram.w(a::place_1) = std::uint32_t(r.place_1);
        rdram.w(a::place_2) = std::uint32_t(r.place_2);
        rdram.w(a::music_channel + music::command) = 0;
        frame(6);
        EXPECT_EQ(rdram.w(a::music_channel + music::command), 2u) << int(r.mode) << " " << r.place_1 << "," << r.place_2;
        EXPECT_EQ(rdram.b(a::music_channel), r.q) << int(r.mode) << " " << r.place_1 << "," << r.place_2;
        rdram.w(a::music_channel + music::command) = 0;
        frame(6);
        EXPECT_EQ(rdram.w(a::music_channel + music::command), 0u) << "once per race";
    }
    rdram.b(a::game_options) = 0;
    // Pause: the first paused frame saves and mutes, later ones change nothing, the first
    // unpaused frame restores exactly.
    frame(1);
    rdram.b(a::pause_armed) = 1;
    // A different volume for each channel, so that a restore from the wrong channel would show up.
    for (std::uint32_t c = 0; c < 7; c++) rdram.h(sfx::channel(c) + sfx::volume) = std::uint16_t(1000 + c);
    frame(4);
    // Channels 0 to 3 go silent, while 4 to 6 are set to the fixed level 28180.
    for (std::uint32_t c = 0; c < 4; c++) EXPECT_EQ(rdram.h(sfx::channel(c) + sfx::volume), 0u) << c;
    for (std::uint32_t c = 4; c < 7; c++) EXPECT_EQ(rdram.h(sfx::channel(c) + sfx::volume), 28180u) << c;
    // A mark for the second paused frame. If that frame muted again, the 7 would become 0; if it
    // saved again, the restore below would bring back 7 instead of 1000.
    rdram.h(sfx::channel(0) + sfx::volume) = 7;
    frame(4);
    EXPECT_EQ(rdram.h(sfx::channel(0) + sfx::volume), 7u);
    frame(0);
    for (std::uint32_t c = 0; c < 7; c++) EXPECT_EQ(rdram.h(sfx::channel(c) + sfx::volume), 1000u + c) << c;
    EXPECT_EQ(rdram.b(a::pause_armed), 1u);
}

TEST_F(SoundManager, CountdownMusicByPlayModeAndTheFourthModesCounterWraps) {
    struct Cue {
        int frame;
        std::uint32_t q;
        bool operator==(const Cue& o) const { return frame == o.frame && q == o.q; }
    };
    // The frames at which each mode starts a sequence. The counter runs one ahead of the loop
    // index, reading 255 at frame 254, so frames 29 and 179 are counts of 30 and 180.
    const std::vector<std::pair<std::int8_t, std::vector<Cue>>> modes = {
        {0, {{29, 22}}}, {5, {{29, 22}}}, {3, {{29, 21}, {179, 22}}}, {4, {{29, 21}}},
    };
    for (const auto& [mode, expected] : modes) {
        SCOPED_TRACE(int(mode));
        rdram.b(a::game_options) = std::uint8_t(mode);
        frame(1);
        std::vector<Cue> cues;
        std::uint32_t counter_at_255 = 0;
        // 300 frames go past the wrap on purpose. The byte becomes 0 at frame 255; if it kept
        // counting it would reach 30 again at frame 285 and cue sequence 21 a second time, which
        // the single expected entry for mode 4 rules out.
        for (int i = 1; i <= 300; i++) {
            frame(2);
            if (rdram.w(a::music_channel + music::command) == 2) {
                cues.push_back({i, rdram.b(a::music_channel)});
                // Cleared after each cue, as otherwise the same request would be counted again in
                // the next frame.
                rdram.w(a::music_channel + music::command) = 0;
            }
            if (i == 254) counter_at_255 = rdram.b(a::start_counter);
        }
        EXPECT_TRUE(cues == expected) << cues.size();
        if (mode == 4) {
            EXPECT_EQ(counter_at_255, 255u);
            EXPECT_EQ(rdram.b(a::start_counter), 0u) << "256 wraps to 0 and the count stops";
        }
    }
}

TEST_F(SoundManager, TheEngineSelectionPlaysOnceAndAgainAfterAPause) {
    rdram.b(a::game_options + 5) = 1;
    frame(1);
    // Reports whether channel 0 was asked to start and clears the request, so each call answers
    // for the frames since the last one.
    const auto starts = [&] {
        const bool started = rdram.w(sfx::channel(0) + sfx::command) == 2;
        rdram.w(sfx::channel(0) + sfx::command) = 0;
        return started;
    };
    frame(2);
    EXPECT_TRUE(starts());
    EXPECT_EQ(rdram.b(sfx::channel(0) + sfx::sound), 4u);   // selector 1: sound 4
    frame(2);
    EXPECT_FALSE(starts()) << "the same selection plays once";
    // The pause must be armed for the paused frame to take effect. That frame drops the remembered
    // selection, so the next running frame sees selector 1 as new and starts its sound again.
    rdram.b(a::pause_armed) = 1;
    frame(4);
    frame(3);
    EXPECT_TRUE(starts()) << "the pause forgets the selection";
    frame(3);
    EXPECT_FALSE(starts());
}

// The compact player's queue: its API event, tempo changes rescaling the waiting note-offs.
class CompactPlayer : public Sound {
protected:
    static constexpr std::uint32_t player = 0x80360000, config = 0x80360100, heap = 0x80360200;
    CompactPlayer() {
        // A heap record written by hand: base, current pointer, length. The player takes its
        // voices and events from it when it is created.
        rdram.w(heap) = 0x80400000;
        rdram.w(heap + 4) = 0x80400000;
        rdram.w(heap + 8) = 0x40000;
        rdram.w(config + 0) = 4;
        // The queue gets 4 event items. The tempo test posts four events, which uses all of them,
        // so a fifth post there would need a larger value here.
        rdram.w(config + 4) = 4;
        rdram.b(config + 8) = 2;
        rdram.w(config + 0xC) = heap;
        table.record(0x8006A4A0);   // alSynAddPlayer
        // Creating the player posts its API event and takes it straight back as the next event, so
        // the queue itself starts empty. Adding it to a synthesizer is just recorded, and none has
        // to exist.
        caller.call(func_80004C50, Args().w(player).w(config));
    }
    void post(std::int16_t type, std::uint32_t delay, std::uint8_t key = 0) {
        // The event is built in a scratch record that is cleared first, so that no key is left
        // over from the post before. The type is at +0 and the key at +9.
        rdram.fill(0x80390000, 16, 0);
        rdram.h(0x80390000) = std::uint16_t(type);
        rdram.b(0x80390009) = key;
        caller.call(alEvtqPostEvent, Args().w(player + 0x48).w(0x80390000).w(delay));
    }
    // {type, key, delta} of each queued event.
    std::vector<std::array<std::int32_t, 3>> queued() const {
        std::vector<std::array<std::int32_t, 3>> out;
        // Walks the list of waiting items: the link at +0, the delta at +8, the event from +0xC. A
        // delta is counted from the item before it, not from now, so 0 means the same time as its
        // predecessor.
        for (std::uint32_t it = rdram.w(player + 0x48 + 8); it != 0; it = rdram.w(it)) {
            out.push_back({std::int16_t(rdram.h(it + 0xC)), rdram.b(it + 0xC + 9), std::int32_t(rdram.w(it + 8))});
        }
        return out;
    }
    // Passes a MIDI tempo event to the player: status 0xFF, type 0x51, then the microseconds per
    // quarter note as three bytes with the highest first. 500000 is 0x07A120, so the bytes are 07,
    // A1 and 20.
    void tempo(std::uint32_t usec) {
        rdram.fill(0x80391000, 16, 0);
        rdram.b(0x80391008) = 0xFF;
        rdram.b(0x80391009) = 0x51;
        rdram.b(0x8039100B) = std::uint8_t(usec >> 16);
        rdram.b(0x8039100C) = std::uint8_t(usec >> 8);
        rdram.b(0x8039100D) = std::uint8_t(usec);
        caller.call(func_80005D6C, Args().w(player).w(0x80391000));
    }
};

TEST_F(CompactPlayer, ATempoChangeRescalesOnlyTheWaitingNoteOffsInSideListOrder) {
    EXPECT_EQ(rdram.w(player + 0x24), 488u);
    EXPECT_EQ(rdram.h(player + 0x38), 9u) << "the API event first";
    rdram.w(0x80392000 + 8) = kravel_test::bits(1.0f / 96.0f);   // a reader: 96 ticks a quarter note
    rdram.w(player + 0x18) = 0x80392000;
    // The old tick length, in microseconds. The change divides each waiting time by it to get
    // ticks, so 2000 and 4000 become whole numbers and no rounding blurs the check.
    rdram.w(player + 0x24) = 1000;
    // Event 9 is no note-off and keeps its 3000. Note 60 waits in front of it at 2000 and ends up
    // behind it at 10416, so the rescaling has to sort the events in again and not just change
    // their deltas.
    post(9, 3000);
    post(21, 2000, 60);
    post(21, 4000, 61);
    post(21, 4000, 62);
    // 500000 / 96 = 5208 us a tick: each note-off's 2000 or 4000 becomes 2 or 4 ticks of 5208.
    tempo(500000);
    EXPECT_EQ(rdram.w(player + 0x24), 5208u);
    using E = std::array<std::int32_t, 3>;
    // The side list is 60, 62, 61: 62 goes back first and 61 after it, at the same time.
    EXPECT_EQ(queued(), (std::vector<E>{{9, 0, 3000}, {21, 60, 10416 - 3000}, {21, 62, 20832 - 10416}, {21, 61, 0}}));

    // With a tick length of 0 the note-offs keep their times.
    rdram.w(player + 0x24) = 0;
    tempo(500000);
    EXPECT_EQ(queued(), (std::vector<E>{{9, 0, 3000}, {21, 60, 10416 - 3000}, {21, 61, 20832 - 10416}, {21, 62, 0}}));
    EXPECT_EQ(rdram.w(player + 0x24), 5208u);
}

TEST_F(CompactPlayer, AnEmptyQueueEndsTheHandlerCallWithTheApiEventPostedAgain) {
    // Every item taken: drain the queue, so that the handler finds nothing after its event.
    rdram.h(player + 0x38) = 8;   // an ignored type
    // The delta alone cannot end the loop, since a waiting event may also have a delta of 0. Only
    // 0 together with type -1 means that the queue is empty.
    while (caller.call(alEvtqNextEvent, Args().w(player + 0x48).w(0x80393000)) != 0 ||
           std::int16_t(rdram.h(0x80393000)) != -1) {
    }
    const std::uint32_t before = rdram.w(player + 0x1C);
    // One handler call covers 16000 microseconds and returns that as the wait until the next. The
    // player's clock at +0x1C moves on by the same amount even though there was no event to play.
    EXPECT_EQ(caller.call(func_80004DBC, Args().w(player)), 16000);
    EXPECT_EQ(rdram.w(player + 0x1C), before + 16000);
    EXPECT_EQ(rdram.h(player + 0x38), 9u) << "the API event taken as the next";
}

// The audio thread on a scripted queue: a pre-NMI while one sound state stays playing, then quit.
TEST_F(Sound, PreNmiWithAStuckSoundEndsAfterOneUnchangedScan) {
    const std::uint32_t sndp = 0x80300000, states = 0x80301000, seqp = 0x80302000;
    rdram.w(sndp + 0x40) = states;
    rdram.w(sndp + 0x3C) = 1;
    // Posted events are just recorded here, so nothing will ever change this word. The wait has to
    // end by itself once a scan finds the same picture as the one before.
    rdram.w(states + 48 + 0x28) = 1;   // playing, and no frame will stop it
    for (std::uint32_t c = 0; c < 7; c++) rdram.w(sfx::channel(c) + sfx::sndp) = sndp;
    rdram.w(a::music_channel + music::player) = seqp;
    rdram.w(seqp + 0x14) = 0x80303000;
    rdram.w(a::globals_ptr) = 0x80304000;
    rdram.h(0x80305000) = 4;
    rdram.h(0x80305010) = 10;
    // Two messages, type 4 for the pre-NMI and type 10 for quit. The stub takes one per receive,
    // so the thread may receive exactly twice; front() on an empty deque is undefined.
    std::deque<std::uint32_t> script = {0x80305000, 0x80305010};
    table.record(recv_mesg, [&](std::uint8_t* ram, kravel_context* ctx) {
        kravel::mem_w(ram, std::uint32_t(ctx->r5)) = script.front();
        script.pop_front();
        ctx->r2 = 0;
    });
    for (std::uint32_t f : {post_event, remove_player, 0x80067B44u}) table.record(f);
    // The thread's entry point runs as a plain call and returns only because the script ends in a
    // quit message.
    caller.call(func_80001A54, Args().w(0));
    const auto removed = table.calls(remove_player);
    // One removal for the music player and one for each of the seven effect channels. All seven
    // share the same player here, so its address appears seven times.
    ASSERT_EQ(removed.size(), 8u);
    EXPECT_EQ(removed[0].a[1], seqp);
    for (std::size_t i = 1; i < 8; i++) EXPECT_EQ(removed[i].a[1], sndp);
    EXPECT_EQ(table.count(0x80067B44), 1u) << "closed on quit";
    // On its way out the thread has also taken itself off the scheduler's client list.
    EXPECT_EQ(rdram.w(kravel::system::addr::sched + kravel::system::addr::sc::client_list), 0u);
}


// The vehicle-driven sounds on one vehicle at node 0 of a course record.
class VehicleSounds : public Sound {
protected:
    static constexpr std::uint32_t v = 0x80360000, nodes = 0x80351000, source = 0x80353000;
    VehicleSounds() {
        rdram.w(a::sfx_instrument) = 0x80320000;
        rdram.h(0x80320000 + 0x0E) = 31;
        rdram.w(a::course_record_ptr) = 0x80350000;
        rdram.w(0x80350010) = nodes;
        rdram.h(v + 0x42) = 0;
        rdram.b(a::course) = 3;
        rdram.w(a::game_state) = 3;
        // Each channel gets its own volume setting, so the last digit of a result tells which
        // channel's setting was used.
        for (std::uint32_t c = 0; c < 7; c++) rdram.h(a::sfx_volumes + 2 * c) = std::uint16_t(20000 + c);
        rdram.w(nodes + 4) = source;
        rdram.set_f(source + 0x0C, 100.0f);   // near
        rdram.set_f(source + 0x10, 300.0f);   // far
        // The direction query: straight ahead (angle 0) at the distance `distance`.
        table.record(kravel::system::sound::fn::vehicle_direction, [this](std::uint8_t* ram, kravel_context* ctx) {
            rdram.set_f(std::uint32_t(ctx->r7), 0.0f);
            rdram.set_f(kravel::mem_w(ram, std::uint32_t(ctx->r29) + 0x10), distance);
        });
    }
    // Writes node 0: its kind at +0 and its sound at +2. The source pointer at +4, set by the
    // constructor, is left alone.
    void node(std::uint8_t kind, std::int16_t sound) {
        rdram.b(nodes) = kind;
        rdram.h(nodes + 2) = std::uint16_t(sound);
    }
    float distance = 0.0f;
};

TEST_F(VehicleSounds, EnginePitchFollowsTheSpeedAndDecaysOnceBelowOne) {
    rdram.b(v + 0x57) = 1;
    rdram.set_f(v + 0x7C, 50.0f);
    caller.call(func_80002F74, Args().w(v).w(2));
    EXPECT_EQ(rdram.f(sfx::channel(2) + sfx::pitch), 1.5f);   // 1.0 x 50 / 100 + 1
    // Engine off: from 1 + K/2 one step of K goes under 1, then nothing changes.
    rdram.b(v + 0x57) = 0;
    rdram.set_f(sfx::channel(2) + sfx::pitch, 1.005f);
    caller.call(func_80002F74, Args().w(v).w(2));
    // The step is subtracted in double and the result then rounded to float. Plain float
    // arithmetic might differ in the last bit, and the comparison is exact. The value is 0.995,
    // already under 1, so the second call leaves it alone.
    const float once = float(double(1.005f) - 0.01);
    EXPECT_EQ(rdram.f(sfx::channel(2) + sfx::pitch), once);
    caller.call(func_80002F74, Args().w(v).w(2));
    EXPECT_EQ(rdram.f(sfx::channel(2) + sfx::pitch), once);
}

TEST_F(VehicleSounds, ContactRowsStartTheirSoundsOneLowerAtTheMarkedNode) {
    struct Row {
        std::uint32_t word;
        int sound;   // -1: none
    };
    // Two fields of the word at v + 0x34 decide, one from bit 26 and one from bit 23. In the upper
    // field 0 and 5 choose no sound themselves; then a value in the lower field gives 22, as the
    // last two rows show.
    const Row rows[] = {
        {0u, -1}, {5u << 26, -1}, {1u << 26, 16}, {2u << 26, 18}, {3u << 26, 18}, {4u << 26, 20},
        {6u << 26, 22}, {7u << 26, 22}, {1u << 23, 22}, {(5u << 26) | (2u << 23), 22},
    };
    node(3, 0);
    for (bool marked : {false, true}) {
        rdram.b(a::course) = marked ? 0 : 3;
        // The marked place is node 116 of course 0. The word at v + 0x9C, the height in the
        // vehicle's position, is 18 in both rounds, so it alone does not lower the sound number.
        rdram.h(v + 0x42) = marked ? 116 : 0;
        rdram.set_f(v + 0x9C, 18.0f);
        // Node entries are 8 bytes long. Copying the first word of node 0 gives node 116 the same
        // kind, so the two rounds differ in the place alone.
        rdram.w(nodes + 8 * 116) = rdram.w(nodes);
        for (const Row& row : rows) {
            rdram.w(sfx::channel(5) + sfx::command) = 0;
            // 99 is no sound of the table, so if it is still there afterwards the call did not
            // touch the channel.
            rdram.b(sfx::channel(5) + sfx::sound) = 99;
            rdram.w(v + 0x34) = row.word;
            caller.call(func_80003030, Args().w(v).w(5).w(1));
            SCOPED_TRACE(testing::Message() << std::hex << row.word << " marked " << marked);
            if (row.sound < 0) {
                EXPECT_EQ(rdram.w(sfx::channel(5) + sfx::command), 0u);
                EXPECT_EQ(rdram.b(sfx::channel(5) + sfx::sound), 99u);
            } else {
                EXPECT_EQ(rdram.w(sfx::channel(5) + sfx::command), 2u);
                EXPECT_EQ(rdram.b(sfx::channel(5) + sfx::sound), std::uint32_t(row.sound - (marked ? 1 : 0)));
                EXPECT_EQ(rdram.b(sfx::channel(5) + sfx::pan), 32u);   // pan mode 1
                EXPECT_EQ(rdram.h(sfx::channel(5) + sfx::volume), 20005u);
            }
        }
    }
}

TEST_F(VehicleSounds, AmbienceFadesBetweenNearAndFarAndKindOneKeepsItsVolumeBeyondFar) {
    struct Row {
        std::uint8_t kind;
        float distance;
        std::uint32_t volume;
        bool starts;
    };
    // Between 100 and 300 the volume falls in a straight line: at 200 it is 20003 x 100 / 200, cut
    // to 10001, and at 250 a quarter, 5000. At 300 it reaches 0 and nothing starts. Kind 1 at 400
    // starts nothing either, but leaves the full setting in the channel.
    const Row rows[] = {
        {2, 50.0f, 20003, true},  {2, 200.0f, 10001, true},  {2, 300.0f, 0, false},
        {9, 250.0f, 5000, true},  {1, 400.0f, 20003, false}, {1, 50.0f, 20003, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.kind) << " at " << row.distance);
        node(row.kind, 7);
        distance = row.distance;
        // The playing flag for index 1, the last argument of the call. It is cleared for each row
        // so that the row's own start decides it.
        rdram.b(a::ambient_playing + 1) = 0;
        rdram.w(sfx::channel(3) + sfx::command) = 0;
        caller.call(func_80003A4C, Args().w(v).w(3).w(40).w(1));
        EXPECT_EQ(rdram.h(sfx::channel(3) + sfx::volume), row.volume);
        EXPECT_EQ(rdram.b(sfx::channel(3) + sfx::pan), 40u);
        EXPECT_EQ(rdram.w(sfx::channel(3) + sfx::command), row.starts ? 2u : 0u);
        EXPECT_EQ(rdram.b(a::ambient_playing + 1), row.starts ? 1u : 0u);
    }
}

// Through the vehicle simulation's bearing routine (with the arc tangents): a source ahead
// sounds at the full setting, one at the side 90 / 180 x 8000 lower, panned by its side in the
// one-vehicle ambience.
TEST_F(VehicleSounds, TheAmbienceFollowsTheSourcesBearingAndDistance) {
    // These entries replace the direction stub of the constructor, so the angle and distance now
    // come from the real routine and the member distance plays no part.
    table.add_all(kravel::vehicle::vehicle_functions());
    table.add(0x80023C90, atanf_approx);
    table.add(0x80023E7C, atan2f_approx);
    rdram.set_d(0x80097220, 1.5707963267948966);   // the arc tangents' constants
    rdram.set_d(0x80097228, -1.5707963267948966);
    rdram.set_f(0x80097230, 1.5707964f);
    rdram.set_f(0x80097234, -1.5707964f);
    rdram.set_d(0x80097238, 3.141592653589793);
    rdram.set_d(0x80097240, 6.283185307179586);
    rdram.set_d(0x80097CE0, 57.29577951308232);    // the bearing in degrees
    // At (1, 0, 1) (sound units (10, 0, 10)), side axis +x, up +y, heading +z.
    rdram.put_floats(v + 152, {1.0f, 0.0f, 1.0f});
    rdram.put_floats(v + 320, {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f});
    node(1, 7);
    struct Row {
        float x, z;
        std::uint32_t volume, pan;
        float distance;
    };
    // The vehicle is at (10, 10) in sound units. The first source is 200 straight ahead: full
    // volume and centre pan 64. The others are 100 to either side, at 90 degrees: 20004 - 4000 =
    // 16004, with the pan moved by 56, to 8 on the +x side and to 120 on the other.
    for (const Row& row : {Row{10.0f, 210.0f, 20004, 64, 200.0f}, Row{110.0f, 10.0f, 16004, 8, 100.0f},
                           Row{-90.0f, 10.0f, 16004, 120, 100.0f}}) {
        SCOPED_TRACE(testing::Message() << row.x << ", " << row.z);
        // Five floats: the position and then the near and far distances, which this overwrites
        // with the values the constructor gave them.
        rdram.put_floats(source, {row.x, 0.0f, row.z, 100.0f, 300.0f});
        caller.call(func_80003344, Args().w(v));
        EXPECT_EQ(rdram.h(sfx::channel(4) + sfx::volume), row.volume);
        EXPECT_EQ(rdram.b(sfx::channel(4) + sfx::pan), row.pan);
        EXPECT_EQ(rdram.f(a::source_distance), row.distance);
        EXPECT_EQ(rdram.h(a::ambient_volume_copy), row.volume);
    }
}

TEST_F(VehicleSounds, TheDelayedCopyTakesHistorySlotZeroOnTheFifthCall) {
    node(4, 0);   // group 1: four fifths of the volume
    // Each vehicle has five floats of history, 20 bytes, so + 20 is the start of the second
    // vehicle's row. The 0.75 differs from every pitch the loop writes and can be recognised when
    // it comes out.
    rdram.set_f(a::pitch_history + 20, 0.75f);   // slot 0 of vehicle slot 1
    rdram.b(a::delay_armed + 1) = 1;
    rdram.set_f(sfx::channel(6) + sfx::pitch, 1.0f);
    for (int call = 1; call <= 5; call++) {
        // Steps of an eighth are exact in a float, so the history can be compared without a
        // tolerance.
        rdram.set_f(sfx::channel(2) + sfx::pitch, 1.0f + 0.125f * float(call));
        caller.call(func_80003FC8, Args().w(v).w(2).w(6).w(1).w(1));
        if (call < 5) {
            EXPECT_EQ(rdram.f(sfx::channel(6) + sfx::pitch), 1.0f) << call;
            // Calls 1 to 4 fill slots 1 to 4, and channel 6 keeps its pitch and gets no start
            // meanwhile.
            EXPECT_EQ(rdram.f(a::pitch_history + 20 + 4 * std::uint32_t(call)), 1.0f + 0.125f * float(call));
            EXPECT_EQ(rdram.w(sfx::channel(6) + sfx::command), 0u) << call;
        }
    }
    // The fifth call wraps to slot 0. It reads the old 0.75 for channel 6 before it stores the new
    // pitch, 1 + 5 x 0.125 = 1.625. With the order reversed the copy would follow channel 2
    // without any delay.
    EXPECT_EQ(rdram.f(sfx::channel(6) + sfx::pitch), 0.75f);
    EXPECT_EQ(rdram.f(a::pitch_history + 20), 1.625f);
    // The volume comes from the setting of the source channel 2, not from that of channel 6: 20002
    // x 4 / 5, cut to 16001.
    EXPECT_EQ(rdram.h(sfx::channel(6) + sfx::volume), 20002u * 4 / 5);
    EXPECT_EQ(rdram.w(sfx::channel(6) + sfx::command), 2u);   // selector 1: sound 4
    EXPECT_EQ(rdram.b(sfx::channel(6) + sfx::sound), 4u);
    // The flag is cleared once the delayed start has been made, so the sound is started a single
    // time.
    EXPECT_EQ(rdram.b(a::delay_armed + 1), 0u);
}

} // namespace
