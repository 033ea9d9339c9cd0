// The queues' ring of four slots: how far the producer may fill it, the wait for a slot given
// back, the consumer's order and repeat, and the stop that ends both waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "dlr/render/ring_cursor.h"

namespace {

using namespace std::chrono_literals;

// Ends every wait when a check returns early, before the futures that wait are destroyed.
struct StopOnExit {
    std::atomic<bool> &running;
    DLR::RingCursor &ring;
    ~StopOnExit() {
        running = false;
        ring.wake();
    }
};

// Both queues' starts: the present queue counts slot 0 as given back (three slots to fill), the
// workload queue slot 3 (two).
struct Start {
    uint32_t released;
    uint32_t slots;
    uint32_t writeAfterRelease;
};

class RingCursorStart : public ::testing::TestWithParam<Start> {};

TEST_P(RingCursorStart, FillsItsSlotsThenWaitsForOneGivenBack) {
    const Start start = GetParam();
    std::atomic<bool> running{true};
    DLR::RingCursor ring(running, start.released);
    std::future<bool> next;
    StopOnExit stop{running, ring};
    for (uint32_t i = 0; i < start.slots; i++) {
        ASSERT_TRUE(ring.advance()) << i;
    }
    EXPECT_EQ(ring.writeIndex(), start.slots);
    EXPECT_EQ(ring.last(), start.slots - 1);
    next = std::async(std::launch::async, [&] { return ring.advance(); });
    EXPECT_EQ(next.wait_for(100ms), std::future_status::timeout);  // the ring is full
    ring.release();
    ASSERT_EQ(next.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(next.get());
    EXPECT_EQ(ring.writeIndex(), start.writeAfterRelease);
}

INSTANTIATE_TEST_SUITE_P(Queues, RingCursorStart, ::testing::Values(Start{0, 3, 0}, Start{3, 2, 3}));

TEST(RingCursor, TheConsumerTakesInOrderAndRepeatsTheLastSlot) {
    std::atomic<bool> running{true};
    DLR::RingCursor ring(running, 3);
    ASSERT_TRUE(ring.advance());
    ASSERT_TRUE(ring.advance());
    EXPECT_TRUE(ring.pending());
    uint32_t index = 9;
    bool more = false;
    ASSERT_TRUE(ring.take(index, &more));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(more);
    ASSERT_TRUE(ring.take(index, &more));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(more);
    EXPECT_FALSE(ring.pending());
    ring.repeat();
    ASSERT_TRUE(ring.pending());  // else the take below would wait
    ASSERT_TRUE(ring.take(index, &more));
    EXPECT_EQ(index, 1u);
    ring.reset();
    EXPECT_EQ(ring.readIndex(), 0u);
    EXPECT_EQ(ring.writeIndex(), 0u);
    EXPECT_EQ(ring.releasedIndex(), 3u);
}

TEST(RingCursor, AStopEndsTheProducersAndTheConsumersWait) {
    std::atomic<bool> running{true};
    DLR::RingCursor ring(running, 0);
    std::future<bool> producer;
    StopOnExit stop{running, ring};
    for (uint32_t i = 0; i < 3; i++) {
        ASSERT_TRUE(ring.advance());
    }
    producer = std::async(std::launch::async, [&] { return ring.advance(); });
    EXPECT_EQ(producer.wait_for(100ms), std::future_status::timeout);
    running = false;
    ring.wake();
    ASSERT_EQ(producer.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(producer.get());  // the slot is not handed over
    EXPECT_EQ(ring.writeIndex(), 3u);
    uint32_t index = 0;
    EXPECT_FALSE(ring.take(index));
}

} // namespace
