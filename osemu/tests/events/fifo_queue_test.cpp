// The event threads' queue: items from several threads leave in the order they were put in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "events/fifo_queue.h"

namespace {

using osemu::detail::FifoQueue;

// Two producers put their items in turn (a shared lock orders the puts, as the VI thread's
// screen update comes before the task a game thread starts after the retrace); one consumer
// takes them as they come and must see the order of the puts.
TEST(FifoQueue, ItemsFromTwoThreadsLeaveInTheOrderTheyWerePut) {
    FifoQueue<std::uint32_t> queue;
    constexpr std::uint32_t per_thread = 20000;
    std::mutex order;
    std::uint32_t next = 0;
    const auto produce = [&] {
        for (std::uint32_t i = 0; i < per_thread; i++) {
            std::lock_guard lock(order);
            queue.enqueue(next++);
        }
    };
    std::vector<std::uint32_t> taken;
    std::thread consumer([&] {
        std::uint32_t item = 0;
        while (taken.size() < 2 * per_thread) {
            if (queue.wait_dequeue_timed(item, 1000000)) taken.push_back(item);
        }
    });
    std::thread first(produce), second(produce);
    first.join();
    second.join();
    consumer.join();
    ASSERT_EQ(taken.size(), 2 * per_thread);
    for (std::uint32_t i = 0; i < taken.size(); i++) ASSERT_EQ(taken[i], i) << "item " << i;
    std::uint32_t left = 0;
    EXPECT_FALSE(queue.try_dequeue(left));
}

// A timed wait on an empty queue gives up after its time; an item put meanwhile ends the wait.
TEST(FifoQueue, ATimedWaitEndsAtItsTimeOrWithTheItem) {
    FifoQueue<int> queue;
    int item = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.wait_dequeue_timed(item, 20000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.enqueue(7);
    });
    EXPECT_TRUE(queue.wait_dequeue_timed(item, 10000000));
    EXPECT_EQ(item, 7);
    producer.join();
    queue.enqueue(8);
    queue.wait_dequeue(item);
    EXPECT_EQ(item, 8);
}

} // namespace
