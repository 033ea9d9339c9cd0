// Messages from host threads: held in order while their queue is full, bounded, delivered as room
// appears; host threads never touch the queues in RDRAM.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "osemu/mesgqueue.h"
#include "osemu/threads.h"
#include "support/osemu_test.h"

using namespace osemu;
using osemu_test::Baton;
using osemu_test::boot_game;
using osemu_test::new_queue;
using osemu_test::Runtime;

namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// A timer (requeued) message flood on a queue the game does not read: the queue fills, a bounded
// backlog keeps the next ones in order, and every later drop is reported once.
TEST(HostMessages, FloodOfAFullQueueIsHeldInOrderUpToTheLimit) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    std::vector<std::uint32_t> received;
    std::int32_t count_after_delivery = 0, count_after_first_receive = 0, count_after_second_flood = 0;
    std::uint32_t mq = 0;
    std::string errors;
    constexpr std::uint32_t flood = 10000;
    boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context*) {
        mq = new_queue(2);
        const std::uint32_t other = new_queue(1), out = osemu_test::alloc(4);
        testing::internal::CaptureStderr();
        std::thread host([&] {
            for (std::uint32_t i = 0; i < flood; ++i) enqueue_event_message(mq, i, false, MessageSource::Timer);
            enqueue_event_message(mq, 0xBEEF, false, MessageSource::Vi);   // not requeued: dropped
        });
        host.join();
        osRecvMesg(rdram, other, 0, 0);   // any message call delivers what is pending
        count_after_delivery = mesg_queue_valid_count(rdram, mq);
        while (osRecvMesg(rdram, mq, out, 0) == 0) {
            received.push_back(kravel::mem_w(rdram, out));
            // Room appeared: the next held message is in the queue at once.
            if (received.size() == 1) count_after_first_receive = mesg_queue_valid_count(rdram, mq);
        }
        // A second flood of the same queue is held and dropped the same way, and not reported again.
        std::thread again([&] {
            for (std::uint32_t i = 0; i < flood; ++i) enqueue_event_message(mq, i, false, MessageSource::Timer);
        });
        again.join();
        dequeue_external_messages(rdram);
        count_after_second_flood = mesg_queue_valid_count(rdram, mq);
        errors = testing::internal::GetCapturedStderr();
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(20), "flood");
    runtime.shutdown();
    EXPECT_EQ(count_after_delivery, 2);
    EXPECT_EQ(count_after_first_receive, 2);
    EXPECT_EQ(count_after_second_flood, 2);
    ASSERT_EQ(received.size(), 2 + max_held_messages);
    for (std::uint32_t i = 0; i < received.size(); ++i) ASSERT_EQ(received[i], i) << "at " << i;
    EXPECT_EQ(count_of(errors, hex(mq)), 1u) << errors;
}

// A held message does not keep the idle loop busy while every N64 thread waits, and reaches its
// queue once the game makes room.
TEST(HostMessages, HeldMessageLeavesTheIdleLoopAsleep) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    std::atomic<std::uint32_t> main_waits_in{0}, wake_queue{0};
    std::vector<std::uint32_t> received;
    boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(1), wake = new_queue(1), out = osemu_test::alloc(4);
        std::thread host([&] {
            enqueue_event_message(mq, 1, false, MessageSource::Timer);
            enqueue_event_message(mq, 2, false, MessageSource::Timer);
        });
        host.join();
        wake_queue = wake;
        main_waits_in = wake + osmesgqueue::mtqueue;
        osRecvMesg(rdram, wake, 0, 1);   // delivers 1, holds 2; then only the idle loop runs
        while (osRecvMesg(rdram, mq, out, 0) == 0) received.push_back(kravel::mem_w(rdram, out));
        done = true;
    });
    while (main_waits_in == 0 || kravel::mem_w(osemu_test::rdram(), main_waits_in) == 0) std::this_thread::yield();
    const osemu_test::ProcessUsage usage = osemu_test::usage_while_sleeping(std::chrono::milliseconds(300));
    enqueue_external_message(wake_queue, 0, false, false);
    osemu_test::expect_within(done, std::chrono::seconds(10), "wake");
    runtime.shutdown();
    EXPECT_LT(usage.cpu_ns, 15'000'000);   // a loop retrying the held message would use all 300 ms
    EXPECT_LT(usage.voluntary_switches, 50);
    EXPECT_EQ(received, (std::vector<std::uint32_t>{1, 2}));
}

// Receiving needs the baton: a host thread's osRecvMesg reads and writes no queue and delivers no
// pending message.
TEST(HostThreads, ReceiveTouchesNoQueue) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    std::int32_t host_result = 0, own_result = -1;
    bool host_block_threw = false;
    std::uint32_t out_after_host = 0, own_message = 0;
    std::int32_t count_after_host = 0, pending_after_host = 0;
    boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(2), other = new_queue(1), out = osemu_test::alloc(4);
        osSendMesg(rdram, mq, 7, 0);
        enqueue_external_message(other, 9, false, false);
        kravel::mem_w(rdram, out) = 0xABCD;
        std::thread host([&] {
            host_result = osRecvMesg(rdram, mq, out, 0);
            try {
                osRecvMesg(rdram, mq, out, 1);
            } catch (const std::logic_error&) {
                host_block_threw = true;
            }
        });
        host.join();
        out_after_host = kravel::mem_w(rdram, out);
        count_after_host = mesg_queue_valid_count(rdram, mq);
        pending_after_host = mesg_queue_valid_count(rdram, other);
        own_result = osRecvMesg(rdram, other, out, 0);
        own_message = kravel::mem_w(rdram, out);
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "host receive");
    runtime.shutdown();
    EXPECT_EQ(host_result, -1);
    EXPECT_TRUE(host_block_threw);
    EXPECT_EQ(out_after_host, 0xABCDu);
    EXPECT_EQ(count_after_host, 1);
    EXPECT_EQ(pending_after_host, 0);
    EXPECT_EQ(own_result, 0);
    EXPECT_EQ(own_message, 9u);
}

} // namespace
