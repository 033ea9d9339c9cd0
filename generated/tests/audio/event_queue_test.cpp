// The audio event queue: delta-timed posts, reads, flushes, and operations that no other N64
// thread can interleave with.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "audio_fixture.h"
#include "kravel_test/game_runtime.h"
#include "osemu/mesgqueue.h"
#include "osemu/threads.h"

namespace audio_test {
namespace {

constexpr std::uint32_t queue = 0x80150000;
constexpr std::uint32_t items = 0x80150100;
constexpr std::uint32_t event = 0x80151000;
constexpr std::uint32_t out = 0x80151100;

struct Pending {
    std::int16_t type;
    std::int32_t delta;
    bool operator==(const Pending&) const = default;
};

class EventQueue : public AudioTest {
protected:
    void create(std::int32_t count) { caller.call(alEvtqNew, Args().w(queue).w(items).w(std::uint32_t(count))); }
    void post(std::int16_t type, std::int32_t delta) {
        rdram.fill(event, 16, 0);
        rdram.h(event) = std::uint16_t(type);
        rdram.w(event + 4) = 0xABC00000u | std::uint32_t(std::uint16_t(type));
        caller.call(alEvtqPostEvent, Args().w(queue).w(event).w(std::uint32_t(delta)));
    }
    std::vector<Pending> pending() const {
        std::vector<Pending> list;
        for (std::uint32_t it = rdram.w(queue + 8); it != 0 && list.size() < 100; it = rdram.w(it)) {
            list.push_back({std::int16_t(rdram.h(it + 0xC)), std::int32_t(rdram.w(it + 8))});
        }
        return list;
    }
    std::size_t free_count() const {
        std::size_t n = 0;
        for (std::uint32_t it = rdram.w(queue); it != 0 && n < 100; it = rdram.w(it)) n++;
        return n;
    }
};

TEST_F(EventQueue, PostsKeepDueTimeOrderAndPostingOrderForEqualTimes) {
    create(3);
    EXPECT_EQ(rdram.w(queue), items + 2 * 28);   // the last item of the array is the first free
    post(1, 100);
    post(2, 50);
    post(3, 100);   // due with the first, after it
    EXPECT_EQ(pending(), (std::vector<Pending>{{2, 50}, {1, 50}, {3, 0}}));
    post(4, 10);    // no item left: dropped
    EXPECT_EQ(pending(), (std::vector<Pending>{{2, 50}, {1, 50}, {3, 0}}));

    // Reads hand out the delta to the previous event and free the item.
    rdram.fill(out, 16, 0x77);
    EXPECT_EQ(caller.call(alEvtqNextEvent, Args().w(queue).w(out)), 50);
    EXPECT_EQ(rdram.h(out), 2);
    EXPECT_EQ(rdram.w(out + 4), 0xABC00002u);
    EXPECT_EQ(free_count(), 1u);
    EXPECT_EQ(caller.call(alEvtqNextEvent, Args().w(queue).w(out)), 50);
    EXPECT_EQ(caller.call(alEvtqNextEvent, Args().w(queue).w(out)), 0);
    EXPECT_EQ(rdram.h(out), 3);
    // Empty: type -1, result 0, the other 14 bytes left as they were.
    rdram.fill(out, 16, 0x77);
    EXPECT_EQ(caller.call(alEvtqNextEvent, Args().w(queue).w(out)), 0);
    EXPECT_EQ(rdram.h(out), 0xFFFF);
    const std::vector<std::uint8_t> rest = rdram.bytes(out + 2, 14);
    EXPECT_EQ(rest, std::vector<std::uint8_t>(14, 0x77));

    // "After everything": 0x7FFFFFFF into an empty queue is due at once; behind others it is due
    // with the last of them.
    post(5, 0x7FFFFFFF);
    EXPECT_EQ(pending(), (std::vector<Pending>{{5, 0}}));
    post(6, 40);
    post(7, 0x7FFFFFFF);
    EXPECT_EQ(pending(), (std::vector<Pending>{{5, 0}, {6, 40}, {7, 0}}));
}

TEST_F(EventQueue, FlushesReturnItemsAndKeepTheOthersDueTimes) {
    create(8);
    post(5, 10);
    post(6, 30);
    post(5, 60);   // deltas 10, 20, 30
    EXPECT_EQ(pending(), (std::vector<Pending>{{5, 10}, {6, 20}, {5, 30}}));
    caller.call(alEvtqFlushType, Args().w(queue).w(0xFFFF0006));   // the low 16 bits
    EXPECT_EQ(pending(), (std::vector<Pending>{{5, 10}, {5, 50}}));
    caller.call(alEvtqFlushType, Args().w(queue).w(5));
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(free_count(), 8u);

    post(1, 5);
    post(2, 9);
    caller.call(alEvtqFlush, Args().w(queue));
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(free_count(), 8u);

    create(0);   // no items: every post is dropped
    post(1, 5);
    EXPECT_TRUE(pending().empty());
}

// The sequence player's controls post one event each, delay 0, into the queue at +0x48 of the
// player record, in calling order: the type and the data word (a halfword for the volume).
TEST_F(EventQueue, SequencePlayerControlsPostOneEventEach) {
    constexpr std::uint32_t player = 0x80152000, q = player + 0x48;
    caller.call(alEvtqNew, Args().w(q).w(items).w(8));
    caller.call(alSeqpSetSeq, Args().w(player).w(0x80123450));
    caller.call(alSeqpSetBank, Args().w(player).w(0x80126780));
    caller.call(alSeqpPlay, Args().w(player));
    caller.call(alSeqpSetVol, Args().w(player).w(0x12345));
    caller.call(alSeqpStop, Args().w(player));
    struct Posted {
        std::int16_t type;
        std::int32_t delta;
        std::uint32_t word;
    };
    std::vector<Posted> got;
    for (std::uint32_t it = rdram.w(q + 8); it != 0 && got.size() < 10; it = rdram.w(it)) {
        got.push_back({std::int16_t(rdram.h(it + 0xC)), std::int32_t(rdram.w(it + 8)), rdram.w(it + 0x10)});
    }
    ASSERT_EQ(got.size(), 5u);
    const std::int16_t types[] = {13, 14, 15, 10, 17};
    for (std::size_t i = 0; i < 5; i++) {
        EXPECT_EQ(got[i].type, types[i]) << i;
        EXPECT_EQ(got[i].delta, 0) << i;
    }
    EXPECT_EQ(got[0].word, 0x80123450u);
    EXPECT_EQ(got[1].word, 0x80126780u);
    EXPECT_EQ(std::uint16_t(got[3].word >> 16), 0x2345u);   // the first halfword of the data word
}

// A game thread posting into a long queue while the audio thread, of higher priority, reads from
// it whenever the loop poll lets it run: a wake-up for the audio thread is always waiting to be
// delivered, so every poll that comes due hands the turn over. No operation may be cut in two,
// so every event posted is read or still pending and both lists stay whole.
TEST_F(EventQueue, NoOtherThreadRunsInsideAQueueOperation) {
    constexpr std::uint32_t big_items = 0x80400000;
    constexpr std::int32_t item_count = 1100;
    constexpr std::uint32_t wake = 0x803F0100, wake_messages = 0x803F0200;
    constexpr std::uint32_t reader = 0x807F0400, reader_stack = 0x807C0000, reader_entry = 0x807F1100;
    rdram.fill(reader, 0x1B0, 0);
    kravel_test::GameRuntime runtime(rdram, table);
    std::atomic<bool> done{false}, wake_pending{false};
    std::atomic<int> posted{0}, read{0}, bad_reads{0};
    table.fake(reader_entry, [&](std::uint8_t* rd, kravel_context* ctx) {
        for (;;) {
            osemu::osRecvMesg(rd, wake, 0, 1);
            wake_pending = false;
            kravel_test::audio::call_nested(rd, ctx, alEvtqNextEvent, Args().w(queue).w(out));
            const std::int16_t type = std::int16_t(kravel::mem_h(rd, out));
            if (type == 7) {
                read++;
            } else if (type != -1) {
                bad_reads++;
            }
        }
    });
    runtime.boot(10, [&](std::uint8_t* rd, kravel_context* ctx) {
        osemu::osCreateMesgQueue(rd, wake, wake_messages, 4);
        kravel_test::audio::call_nested(rd, ctx, alEvtqNew, Args().w(queue).w(big_items).w(item_count));
        kravel::mem_h(rd, event) = 7;
        osemu::osCreateThread(rd, reader, 9, reader_entry, 0, reader_stack, 20);
        osemu::osStartThread(rd, reader);
        for (int i = 0; i < 200000; i++) {
            // Delivered by the next poll that comes due, like a message from a host thread.
            if (!wake_pending.exchange(true)) osemu::enqueue_external_message(wake, 1, false, false);
            if (posted - read < 1050 && kravel::mem_w(rd, queue) != 0) {
                kravel_test::audio::call_nested(rd, ctx, alEvtqPostEvent, Args().w(queue).w(event).w(0x7FFFFFFF));
                posted++;
            }
            osemu::loop_backedge_poll(rd, ctx);
        }
        done = true;
    });
    kravel_test::GameRuntime::wait_until(done, std::chrono::seconds(60), "the posting thread");
    runtime.shutdown();

    EXPECT_GT(read.load(), 150) << "the reader hardly ran";
    EXPECT_EQ(bad_reads.load(), 0);
    // Both lists whole: every link's back link matches, and the items are all there once.
    std::vector<int> seen(item_count, 0);
    std::int32_t pending_count = 0;
    for (std::uint32_t head : {queue, queue + 8}) {
        std::uint32_t prev = head;
        for (std::uint32_t it = rdram.w(head); it != 0; prev = it, it = rdram.w(it)) {
            ASSERT_GE(it, big_items);
            ASSERT_LT(it, big_items + 28 * item_count);
            ASSERT_EQ((it - big_items) % 28, 0u);
            ASSERT_EQ(seen[(it - big_items) / 28]++, 0) << "an item in a list twice";
            if (head == queue + 8) {
                pending_count++;
                EXPECT_EQ(rdram.w(it + 4), prev);
            }
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), item_count);
    EXPECT_EQ(pending_count, posted - read);
}

} // namespace
} // namespace audio_test
