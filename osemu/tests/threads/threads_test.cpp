// N64 threads: queue order, priority handoff, destroy, host messages, shutdown, the boot start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "osemu/mesgqueue.h"
#include "osemu/threads.h"
#include "support/osemu_test.h"
#include "platform/thread.h"

using namespace osemu;
using osemu_test::Baton;
using osemu_test::Runtime;

namespace {

using osemu_test::boot_game;
using osemu_test::new_queue;
using osemu_test::new_thread;

// Fetches 64 bits with memcpy, which asks for no alignment beyond that of the 32-bit words behind
// RDRAM. The value is only compared with zero, so the word order within it does not matter.
std::uint64_t context_word(std::uint8_t* rdram, std::uint32_t t) {
    std::uint64_t value;
    std::memcpy(&value, kravel::mem_ptr(rdram, t + osthread::context), sizeof value);
    return value;
}

// An ordered log of what the N64 threads did.
class Log {
public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Works on bare records, with no N64 thread started. Inserting a10, b20, c10, d5, e20 gives the
// order e, b, c, a, d: a thread goes in front of those of equal priority already there. Taking c
// out leaves e, b, a, d, the expected string.
TEST(ThreadQueue, OrdersByPriorityNewestFirstAmongEquals) {
    Runtime runtime;
    std::uint8_t* rdram = osemu_test::rdram();
    const std::uint32_t head = osemu_test::alloc(4);
    struct Case {
        std::int32_t priority;
        const char* name;
    };
    const Case inserted[] = {{10, "a"}, {20, "b"}, {10, "c"}, {5, "d"}, {20, "e"}};
    std::vector<std::pair<std::uint32_t, std::string>> threads;
    for (const Case& c : inserted) {
        const std::uint32_t t = new_thread();
        kravel::mem_w(rdram, t + osthread::priority) = static_cast<std::uint32_t>(c.priority);
        thread_queue_insert(rdram, head, t);
        threads.emplace_back(t, c.name);
        EXPECT_EQ(kravel::mem_w(rdram, t + osthread::queue), head);
    }
    auto name_of = [&](std::uint32_t t) {
        for (auto& [address, name] : threads)
            if (address == t) return name;
        return std::string("?");
    };
    // Removing from a queue it is not in, or from "no queue", answers false.
    EXPECT_FALSE(thread_queue_remove(rdram, 0, threads[0].first));
    const std::uint32_t other_head = osemu_test::alloc(4);
    EXPECT_FALSE(thread_queue_remove(rdram, other_head, threads[0].first));
    EXPECT_TRUE(thread_queue_remove(rdram, head, threads[2].first));   // "c" from the middle

    std::string order;
    while (!thread_queue_empty(rdram, head)) {
        const std::uint32_t t = thread_queue_pop(rdram, head);
        EXPECT_EQ(kravel::mem_w(rdram, t + osthread::queue), 0u);
        order += name_of(t);
    }
    EXPECT_EQ(order, "ebad");
}

// Main runs at 10. Starting a thread of 20 switches at once, so its entry precedes main's next
// one; starting another of 10 only queues it until main blocks in the receive.
TEST(Threads, StartHandsOverOnlyToAMoreUrgentThread) {
    Baton baton;
    Runtime runtime;
    Log log;
    std::atomic<bool> done{false};
    boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t urgent = new_thread();
        const std::uint32_t equal = new_thread();
        const std::uint32_t mq = new_queue(1);
        const std::uint32_t urgent_entry = osemu_test::add_function([&](std::uint8_t*, kravel_context*) {
            baton.enter();
            log.add("urgent runs");
            baton.leave();
        });
        // mq is copied because it is a local of the main body, whose frame can be gone while this
        // thread still runs; the other captures refer to objects of the test itself.
        const std::uint32_t equal_entry = osemu_test::add_function([&, mq](std::uint8_t* rdram, kravel_context*) {
            baton.enter();
            log.add("equal runs");
            // The queue has room, so the send does not block. It makes main runnable, but at an
            // equal priority, so this thread keeps the CPU and logs before main does.
            baton.os([&] { return osSendMesg(rdram, mq, 7, 1); });
            log.add("equal sent");
            baton.leave();
        });
        baton.os([&] { osCreateThread(rdram, urgent, 4, urgent_entry, 0, 0x80420000, 20); });
        baton.os([&] { osStartThread(rdram, urgent); });
        log.add("main after urgent start");
        baton.os([&] { osCreateThread(rdram, equal, 5, equal_entry, 0, 0x80430000, 10); });
        baton.os([&] { osStartThread(rdram, equal); });
        log.add("main after equal start");
        baton.os([&] { return osRecvMesg(rdram, mq, 0, 1); });
        log.add("main received");
        EXPECT_EQ(osGetThreadId(rdram, 0), 3);
        EXPECT_EQ(osGetThreadPri(rdram, 0), 10);
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "handoff");
    // The threads refer to log and done, which are destroyed before the Runtime because they are
    // declared after it. Shutting down here ends the threads while those locals are alive and
    // makes the log final.
    runtime.shutdown();
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"urgent runs", "main after urgent start",
                                                       "main after equal start", "equal runs", "equal sent",
                                                       "main received"}));
    EXPECT_EQ(baton.max_inside(), 1);
}

// Checks three effects of a priority change: none when the value stays the same, a handover when
// it changes while a more urgent thread is runnable, and a new place in the run queue for a thread
// that waits there.
TEST(Threads, SetThreadPriReordersAndHandsOver) {
    Baton baton;
    Runtime runtime;
    Log log;
    std::atomic<bool> done{false};
    boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(1);
        const std::uint32_t urgent = new_thread(), a = new_thread(), b = new_thread(), low = new_thread();
        auto logger = [&](const char* name) {
            return osemu_test::add_function([&, name](std::uint8_t*, kravel_context*) {
                baton.enter();
                log.add(name);
                baton.leave();
            });
        };
        const std::uint32_t urgent_entry = osemu_test::add_function([&, mq](std::uint8_t* rdram, kravel_context*) {
            baton.enter();
            baton.os([&] { return osRecvMesg(rdram, mq, 0, 1); });
            log.add("urgent woke");
            baton.leave();
        });
        baton.os([&] { osCreateThread(rdram, urgent, 4, urgent_entry, 0, 0x80420000, 30); });
        baton.os([&] { osStartThread(rdram, urgent); });   // runs at once and blocks on mq
        // Made runnable by the queue core, which does not hand over by itself.
        baton.os([&] { return mesg_queue_send(rdram, mq, 1, false, false); });
        baton.os([&] { osSetThreadPri(rdram, 0, 10); });   // its own priority: no switch
        log.add("main kept running");
        baton.os([&] { osSetThreadPri(rdram, 0, 11); });   // a change: the urgent thread runs
        log.add("main after change");

        // Two runnable threads; raising the later one re-sorts the run queue.
        baton.os([&] { osCreateThread(rdram, a, 5, logger("a"), 0, 0x80430000, 5); });
        baton.os([&] { osCreateThread(rdram, b, 6, logger("b"), 0, 0x80440000, 4); });
        baton.os([&] { osStartThread(rdram, a); });
        baton.os([&] { osStartThread(rdram, b); });
        // b enters at 4 behind a at 5, and 6 moves it to the front. Main is at 11 by now, so
        // neither the starts nor this change take the CPU from it.
        baton.os([&] { osSetThreadPri(rdram, b, 6); });
        EXPECT_EQ(osGetThreadPri(rdram, b), 6);
        // Lowering itself below them lets both run before the call returns.
        baton.os([&] { osCreateThread(rdram, low, 7, logger("low"), 0, 0x80450000, 4); });
        baton.os([&] { osStartThread(rdram, low); });
        // At 3 main is below b at 6, a at 5 and low at 4, so all three finish in that order before
        // main logs again. The idle thread at 0 stays behind main.
        baton.os([&] { osSetThreadPri(rdram, 0, 3); });
        log.add("main lowered");
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "priorities");
    runtime.shutdown();
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"main kept running", "urgent woke", "main after change", "b",
                                                       "a", "low", "main lowered"}));
    EXPECT_EQ(baton.max_inside(), 1);
}

TEST(Threads, DestroySelfOtherAndNeverStarted) {
    Baton baton;
    Runtime runtime;
    Log log;
    std::atomic<bool> done{false};
    std::atomic<int> ended_bodies{0};
    boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(1);
        const std::uint32_t self = new_thread(), waiter = new_thread(), never = new_thread();
        // Counts bodies whose host stack is unwound. Destroying a thread must run the destructors
        // of its frames, both for a thread that destroys itself and for one blocked in a receive.
        struct Ended {
            std::atomic<int>& count;
            ~Ended() { ++count; }
        };
        const std::uint32_t self_entry = osemu_test::add_function([&](std::uint8_t* rdram, kravel_context*) {
            Ended ended{ended_bodies};
            baton.enter();
            log.add("self runs");
            // The call does not come back. os() has already left the baton, and its Reenter skips
            // enter() while an exception unwinds the stack, so the count stays balanced without a
            // leave() here.
            baton.os([&] { osDestroyThread(rdram, 0); });
            log.add("self after destroy");
        });
        const std::uint32_t waiter_entry = osemu_test::add_function([&, mq](std::uint8_t* rdram, kravel_context*) {
            Ended ended{ended_bodies};
            baton.enter();
            log.add("waiter blocks");
            baton.os([&] { return osRecvMesg(rdram, mq, 0, 1); });
            log.add("waiter woke");
            baton.leave();
        });
        const std::uint32_t never_entry = osemu_test::add_function([&](std::uint8_t*, kravel_context*) {
            log.add("never ran");
        });
        baton.os([&] { osCreateThread(rdram, self, 4, self_entry, 0, 0x80420000, 20); });
        baton.os([&] { osStartThread(rdram, self); });
        log.add("main after self");
        EXPECT_EQ(context_word(rdram, self), 0u);

        baton.os([&] { osCreateThread(rdram, waiter, 5, waiter_entry, 0, 0x80430000, 20); });
        baton.os([&] { osStartThread(rdram, waiter); });
        // The head word of the queue's receiver list holds the first waiting thread, which shows
        // that the waiter really blocked before it is destroyed.
        EXPECT_EQ(kravel::mem_w(rdram, mq + osmesgqueue::mtqueue), waiter);
        baton.os([&] { osDestroyThread(rdram, waiter); });
        // Destroying has to unlink the waiter, or the send below would pick a thread that no
        // longer exists. With nobody waiting, the message just fills the single slot and the send
        // returns.
        EXPECT_EQ(kravel::mem_w(rdram, mq + osmesgqueue::mtqueue), 0u);
        baton.os([&] { return osSendMesg(rdram, mq, 1, 1); });   // wakes nobody
        log.add("main after waiter");

        // Created at 20, above main's 10, so a start would run it immediately and log. It stays
        // unstarted to cover the destroy of a thread whose body never ran.
        baton.os([&] { osCreateThread(rdram, never, 6, never_entry, 0, 0x80440000, 20); });
        baton.os([&] { osStopThread(rdram, never); });   // not the caller: nothing happens
        baton.os([&] { osDestroyThread(rdram, never); });
        log.add("main done");
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "destroy");
    // The cleaner joins and frees ended threads while the runtime runs: all but the idle thread.
    for (int i = 0; i < 2000 && live_thread_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(live_thread_count(), 1u);
    runtime.shutdown();
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"self runs", "main after self", "waiter blocks",
                                                       "main after waiter", "main done"}));
    EXPECT_EQ(ended_bodies, 2);
    EXPECT_EQ(baton.max_inside(), 1);
}

// A start never links a thread into a second queue: not a thread that waits in a message queue
// (start request from a host thread), not one already runnable (started twice), not the caller,
// not one that has ended.
TEST(Threads, StartNeverLinksAThreadTwice) {
    Baton baton;
    Runtime runtime;
    Log log;
    std::atomic<bool> done{false};
    // Snapshots are taken on the main thread while no other N64 thread can relink the queues, and
    // checked after the shutdown, when the lists have changed.
    std::vector<std::uint32_t> waiting_after_request, run_queue_after_request, run_queue_after_starts;
    std::uint32_t waiter = 0, waiter_next = 1, waiter_queue = 0, mq = 0, low = 0;
    boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context*) {
        mq = new_queue(1);
        const std::uint32_t back = new_queue(1);
        const std::uint32_t out = osemu_test::alloc(4);
        waiter = new_thread();
        low = new_thread();
        const std::uint32_t ended = new_thread();
        const std::uint32_t waiter_entry = osemu_test::add_function([&, out](std::uint8_t* rdram, kravel_context*) {
            baton.enter();
            for (int i = 0; i < 2; ++i) {
                baton.os([&] { return osRecvMesg(rdram, mq, out, 1); });
                log.add("waiter got " + std::to_string(kravel::mem_w(rdram, out)));
            }
            baton.leave();
        });
        const std::uint32_t low_entry = osemu_test::add_function([&, back](std::uint8_t* rdram, kravel_context*) {
            baton.enter();
            log.add("low runs");
            baton.os([&] { return osSendMesg(rdram, back, 1, 1); });
            baton.leave();
        });
        const std::uint32_t ended_entry = osemu_test::add_function([&](std::uint8_t*, kravel_context*) {
            baton.enter();
            log.add("ended runs");
            baton.leave();
        });
        baton.os([&] { osCreateThread(rdram, waiter, 4, waiter_entry, 0, 0x80420000, 20); });
        baton.os([&] { osStartThread(rdram, waiter); });   // runs and waits in mq

        // A thread outside the N64 set does not act on the queues itself; its start becomes a
        // request. The join makes sure the request is there before it is drained below.
        std::thread host([&] { osStartThread(osemu_test::rdram(), waiter); });
        host.join();
        dequeue_external_messages(rdram);   // carries the request out
        waiting_after_request = osemu_test::queue_threads(rdram, mq + osmesgqueue::mtqueue);
        run_queue_after_request = osemu_test::queue_threads(rdram, run_queue_id);
        // Being the sole waiter, it has no successor, and its queue field still names mq's
        // receiver list; a link into the run queue would overwrite both.
        waiter_next = kravel::mem_w(rdram, waiter + osthread::next);
        waiter_queue = kravel::mem_w(rdram, waiter + osthread::queue);
        // Each of the two sends hands the CPU to the waiter at 20, which empties the slot before
        // main continues, so the second send to this one-slot queue does not block either.
        baton.os([&] { return osSendMesg(rdram, mq, 1, 1); });   // the waiter takes it and waits again
        baton.os([&] { return osSendMesg(rdram, mq, 2, 1); });

        baton.os([&] { osCreateThread(rdram, ended, 6, ended_entry, 0, 0x80440000, 20); });
        baton.os([&] { osStartThread(rdram, ended); });   // runs to its end at once
        baton.os([&] { osCreateThread(rdram, low, 5, low_entry, 0, 0x80430000, 5); });
        baton.os([&] { osStartThread(rdram, low); });
        baton.os([&] { osStartThread(rdram, low); });
        baton.os([&] { osStartThread(rdram, get_current_thread()); });
        baton.os([&] { osStartThread(rdram, ended); });
        run_queue_after_starts = osemu_test::queue_threads(rdram, run_queue_id);
        baton.os([&] { return osRecvMesg(rdram, back, 0, 1); });   // only now does `low` run
        log.add("main done");
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "starts");
    runtime.shutdown();
    EXPECT_EQ(waiting_after_request, std::vector<std::uint32_t>{waiter});
    EXPECT_EQ(waiter_next, 0u);
    EXPECT_EQ(waiter_queue, mq + osmesgqueue::mtqueue);
    EXPECT_EQ(std::count(run_queue_after_request.begin(), run_queue_after_request.end(), waiter), 0);
    // `low` once, then the idle thread.
    ASSERT_EQ(run_queue_after_starts.size(), 2u);
    // low at 5 comes before the idle thread at 0; two entries in all also rule out main and the
    // ended thread.
    EXPECT_EQ(run_queue_after_starts[0], low);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"waiter got 1", "waiter got 2", "ended runs", "low runs",
                                                       "main done"}));
    EXPECT_EQ(baton.max_inside(), 1);
}

// Twenty N64 threads blocked in a message queue, the main thread blocked too, only the idle loop
// left: the process sleeps. Threads that woke to poll (every 10 ms each) would give up the CPU
// thousands of times a second and spend a few percent of a CPU doing it.
TEST(Threads, BlockedThreadsWaitWithoutPolling) {
    Baton baton;
    Runtime runtime;
    // Tells the host thread which wait list to watch. It stays 0 until main has built its queues,
    // so the test does not read the list before its address exists.
    std::atomic<std::uint32_t> main_waits_in{0};
    std::atomic<int> blocked{0};
    boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(1), never = new_queue(1);
        const std::uint32_t entry = osemu_test::add_function([&, mq](std::uint8_t* rdram, kravel_context*) {
            ++blocked;
            osRecvMesg(rdram, mq, 0, 1);
        });
        for (int i = 0; i < 20; ++i) {
            const std::uint32_t t = new_thread();
            osCreateThread(rdram, t, 10 + i, entry, 0, 0x80500000 + 0x1000 * i, 20);
            osStartThread(rdram, t);   // more urgent: runs until it blocks
        }
        // Published before the receive, so a non-zero address does not yet mean that main is
        // blocked. The loop below also waits for the list's head word to become non-zero, which
        // happens when main is linked in.
        main_waits_in = never + osmesgqueue::mtqueue;
        osRecvMesg(rdram, never, 0, 1);
    });
    while (main_waits_in == 0 || kravel::mem_w(osemu_test::rdram(), main_waits_in) == 0) std::this_thread::yield();
    EXPECT_EQ(blocked, 20);
    const auto window = std::chrono::milliseconds(500);
    const osemu_test::ProcessUsage usage = osemu_test::usage_while_sleeping(window);
    runtime.shutdown();
    // Polling costs 21 threads x 100 wake-ups a second: about a thousand in this window.
    EXPECT_LT(usage.voluntary_switches, 50);
    EXPECT_LT(usage.cpu_ns, 25'000'000) << "CPU time of the process in " << window.count() << " ms";
}

TEST(Threads, HostThreadNameAndSignalStack) {
    Baton baton;
    Runtime runtime;
    std::string name;
    bool alt_stack = false;
    std::atomic<bool> done{false};
    boot_game(runtime, baton, 10, [&](std::uint8_t*, kravel_context*) {
        name = platform::current_thread_name();
        stack_t ss{};
        // With a null first argument sigaltstack changes nothing and only reports; SS_DISABLE in
        // the flags means that no alternate stack is set.
        alt_stack = sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE);
        // name and alt_stack are plain variables. Storing the atomic after them, and waiting for
        // it in the test, makes both values visible to the test thread.
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "name");
    runtime.shutdown();
    EXPECT_EQ(name, "Game Thread 3");
    EXPECT_TRUE(alt_stack);
    EXPECT_THROW(set_native_thread_priority(5), std::runtime_error);
    EXPECT_NO_THROW(set_native_thread_priority(4));
}

TEST(Threads, HostMessageWakesAMoreUrgentThreadAtTheLoopPoll) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    std::atomic<bool> urgent_waiting{false};
    std::atomic<std::uint32_t> received{0};
    std::uint32_t polls_before_wake = 0;
    boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context* ctx) {
        const std::uint32_t mq = new_queue(4);
        const std::uint32_t out = osemu_test::alloc(4);
        const std::uint32_t urgent = new_thread();
        const std::uint32_t urgent_entry = osemu_test::add_function([&, mq, out](std::uint8_t* rdram, kravel_context*) {
            baton.enter();
            urgent_waiting = true;
            baton.os([&] { return osRecvMesg(rdram, mq, out, 1); });
            received = kravel::mem_w(rdram, out);
            baton.leave();
        });
        baton.os([&] { osCreateThread(rdram, urgent, 4, urgent_entry, 0, 0x80420000, 20); });
        // The urgent thread runs inside this call until its receive blocks, so the host thread's
        // message finds it waiting.
        baton.os([&] { osStartThread(rdram, urgent); });
        // A host thread (like the VI thread) posts: it never blocks and never touches RDRAM.
        std::thread host([mq] { EXPECT_EQ(osSendMesg(osemu_test::rdram(), mq, 42, 1), 0); });
        host.join();
        // The host's send reported success, yet the ring is still empty: the message is held
        // outside the queue record until an N64 thread takes it over.
        EXPECT_EQ(kravel::mem_w(rdram, mq + osmesgqueue::valid_count), 0u);
        // The translated loop: only its polls can let the urgent thread in.
        std::uint32_t polls = 0;
        // The cap turns a lost message into a failed count check instead of an endless loop.
        while (received == 0 && polls < 100000) {
            ++polls;
            // When a poll delivers, the urgent thread runs before the call returns, so received is
            // set by then and polls is the exact number of the poll that did it.
            baton.os([&] { loop_backedge_poll(rdram, ctx); });
        }
        polls_before_wake = polls;
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "host message");
    runtime.shutdown();
    EXPECT_EQ(received, 42u);
    EXPECT_EQ(polls_before_wake, 1024u);   // delivered by the first acting poll, the 1024th
    EXPECT_EQ(baton.max_inside(), 1);
}

TEST(Threads, LoopPollDeliversAtMostEightPerAct) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    std::vector<std::int32_t> counts;
    boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context* ctx) {
        const std::uint32_t mq = new_queue(16);
        // Ten messages go to the outside list, not into the ring, whose 16 slots leave the limit
        // of eight per act as the only thing that can hold some back.
        for (std::uint32_t i = 0; i < 10; ++i) enqueue_external_message(mq, i, false, false);
        // Polls 1 to 1023 deliver nothing, the 1024th moves eight messages, and the next acting
        // one, 1024 polls later, moves the remaining two: 0, 8, 10.
        for (int i = 0; i < 1023; ++i) loop_backedge_poll(rdram, ctx);
        counts.push_back(mesg_queue_valid_count(rdram, mq));
        loop_backedge_poll(rdram, ctx);
        counts.push_back(mesg_queue_valid_count(rdram, mq));
        for (int i = 0; i < 1024; ++i) loop_backedge_poll(rdram, ctx);
        counts.push_back(mesg_queue_valid_count(rdram, mq));
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "loop poll");
    runtime.shutdown();
    EXPECT_EQ(counts, (std::vector<std::int32_t>{0, 8, 10}));
}

TEST(Threads, IdleLoopDeliversHostMessages) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> waiting{false};
    std::atomic<bool> done{false};
    std::atomic<std::uint32_t> mq{0};
    boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context*) {
        mq = new_queue(1);
        waiting = true;
        baton.os([&] { return osRecvMesg(rdram, mq, 0, 1); });   // only the idle thread is left
        done = true;
    });
    while (!waiting) std::this_thread::yield();
    // waiting is raised before the receive starts. The pause gives main time to block, so that
    // delivery falls to the idle loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    enqueue_external_message(mq, 1, false, false);
    osemu_test::expect_within(done, std::chrono::seconds(10), "idle delivery");
    runtime.shutdown();
}

// Thousands of handoffs among five N64 threads: two tokens in a ring of one-slot queues (so
// senders block too), and a host thread posting to a more urgent listener that preempts the ring
// at its loop polls. Never two at once, never stuck.
TEST(Threads, StressNeverTwoAtOnceNeverStuck) {
    Baton baton;
    Runtime runtime;
    constexpr int workers = 4;
    constexpr int target = 6000;
    std::atomic<bool> done{false};
    std::atomic<int> handoffs{0};
    std::atomic<int> heard{0};
    std::atomic<bool> host_stop{false};
    std::atomic<std::uint32_t> noise_queue{0};
    std::thread host;
    boot_game(runtime, baton, 50, [&](std::uint8_t* rdram, kravel_context*) {
        std::uint32_t queues[workers];
        for (auto& q : queues) q = new_queue(1);
        const std::uint32_t done_queue = new_queue(1);
        noise_queue = new_queue(8);
        const std::uint32_t listener = new_thread();
        const std::uint32_t listener_entry = osemu_test::add_function([&](std::uint8_t* rdram, kravel_context*) {
            baton.enter();
            // This loop and the one in the workers have no exit; the shutdown unwinds them out of
            // an OS call.
            for (;;) {
                baton.os([&] { return osRecvMesg(rdram, noise_queue, 0, 1); });
                ++heard;
            }
        });
        // The listener's 40 sits above the workers' 10, 12, 14 and 16 and below main's 50. It can
        // preempt the ring, while none of them runs until main blocks.
        baton.os([&] { osCreateThread(rdram, listener, 90, listener_entry, 0, 0x80500000, 40); });
        baton.os([&] { osStartThread(rdram, listener); });
        for (int w = 0; w < workers; ++w) {
            const std::uint32_t t = new_thread();
            const std::uint32_t in = queues[w], out = queues[(w + 1) % workers];
            const std::uint32_t entry =
                osemu_test::add_function([&, in, out, done_queue](std::uint8_t* rdram, kravel_context* ctx) {
                    baton.enter();
                    for (;;) {
                        baton.os([&] { return osRecvMesg(rdram, in, 0, 1); });
                        // Equality picks one handoff, so the message is sent once; it does not
                        // block, as main takes a single message and may be gone afterwards.
                        if (++handoffs == target) baton.os([&] { return osSendMesg(rdram, done_queue, 1, 0); });
                        // A poll acts every 1024th time, so 300 a round make the delivery fall at
                        // shifting points of the ring.
                        for (int spin = 0; spin < 300; ++spin) baton.os([&] { loop_backedge_poll(rdram, ctx); });
                        baton.os([&] { return osSendMesg(rdram, out, 1, 1); });
                    }
                });
            baton.os([&] { osCreateThread(rdram, t, 100 + w, entry, 0, 0x80510000 + 0x10000 * w, 10 + 2 * w); });
            baton.os([&] { osStartThread(rdram, t); });
        }
        host = std::thread([&] {
            while (!host_stop) {
                osSendMesg(osemu_test::rdram(), noise_queue, 9, 0);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // Both sends fill an empty one-slot queue, so main does not block here. The tokens start
        // two places apart in the ring of four, and the workers begin when main waits in the
        // receive below.
        baton.os([&] { return osSendMesg(rdram, queues[0], 1, 1); });
        baton.os([&] { return osSendMesg(rdram, queues[2], 1, 1); });
        baton.os([&] { return osRecvMesg(rdram, done_queue, 0, 1); });
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(60), "stress");
    // The host thread is stopped and joined first, so it no longer posts while the runtime goes
    // down, and no joinable std::thread is left to be destroyed, which would terminate the
    // process.
    host_stop = true;
    host.join();
    runtime.shutdown();
    EXPECT_GE(handoffs, target);
    EXPECT_GT(heard, 0);
    EXPECT_EQ(baton.violations(), 0);
    EXPECT_EQ(baton.max_inside(), 1);
}

TEST(Threads, ShutdownUnwindsEveryThread) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    std::atomic<int> unwound{0};
    struct Guard {
        std::atomic<int>& count;
        ~Guard() { ++count; }
    };
    boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context*) {
        Guard guard{unwound};
        const std::uint32_t mq = new_queue(1);
        // The four end up in different states: waiting in a queue, stopped, runnable without ever
        // getting the CPU, and created without a start. Main adds a thread busy in a loop, and the
        // idle thread one that waits its turn.
        const std::uint32_t blocked = new_thread(), stopped = new_thread(), runnable = new_thread(), idle_never = new_thread();
        const std::uint32_t blocked_entry = osemu_test::add_function([&, mq](std::uint8_t* rdram, kravel_context*) {
            Guard g{unwound};
            osRecvMesg(rdram, mq, 0, 1);
        });
        const std::uint32_t stopped_entry = osemu_test::add_function([&](std::uint8_t* rdram, kravel_context*) {
            Guard g{unwound};
            osStopThread(rdram, 0);
        });
        // No Guard here: neither thread that uses this entry gets to run. runnable is at 5 under
        // main's 10, and idle_never is not started.
        const std::uint32_t never_entry = osemu_test::add_function([](std::uint8_t*, kravel_context*) {});
        osCreateThread(rdram, blocked, 4, blocked_entry, 0, 0x80420000, 20);
        osStartThread(rdram, blocked);
        osCreateThread(rdram, stopped, 5, stopped_entry, 0, 0x80430000, 20);
        osStartThread(rdram, stopped);
        osCreateThread(rdram, runnable, 6, never_entry, 0, 0x80440000, 5);
        osStartThread(rdram, runnable);
        osCreateThread(rdram, idle_never, 7, never_entry, 0, 0x80450000, 5);
        done = true;
        // The main thread stays busy in a polled loop until the runtime ends.
        for (;;) loop_backedge_poll(rdram, nullptr);
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "setup");
    EXPECT_EQ(live_thread_count(), 6u);
    runtime.shutdown();
    EXPECT_EQ(live_thread_count(), 0u);
    EXPECT_EQ(unwound, 3);   // main, blocked and stopped unwound through their frames
}

// A thread created while the runtime unwinds (here by a thread on its way out) is unwound too.
TEST(Threads, ThreadCreatedDuringShutdownEnds) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> looping{false};
    boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context* ctx) {
        const std::uint32_t late = new_thread();
        const std::uint32_t entry = osemu_test::add_function([](std::uint8_t*, kravel_context*) {});
        looping = true;
        // The shutdown makes a poll throw thread_terminated. Catching it gives a window in which
        // the runtime is unwinding while N64 code still runs.
        try {
            for (;;) loop_backedge_poll(rdram, ctx);
        } catch (const thread_terminated&) {
            osCreateThread(rdram, late, 9, entry, 0, 0x80420000, 20);
            throw;
        }
    });
    while (!looping) std::this_thread::yield();
    std::atomic<bool> down{false};
    // Shutdown runs on its own thread so that the test can time it: called directly, a hang would
    // block the test without a message.
    std::thread stopper([&] {
        runtime.shutdown();
        down = true;
    });
    osemu_test::expect_within(down, std::chrono::seconds(5), "shutdown with a late thread");
    stopper.join();
    EXPECT_EQ(live_thread_count(), 0u);
}

// The boot code starts its first thread from outside any N64 thread. It hands the baton over
// and runs no further translated code: the started thread is the only one running.
TEST(Threads, BootStartLeavesExactlyOneRunner) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> boot_continued{false};
    std::atomic<bool> first_done{false}, second_ran{false};
    const std::uint32_t first = new_thread(), second = new_thread();
    const std::uint32_t second_entry = osemu_test::add_function([&](std::uint8_t*, kravel_context*) {
        baton.enter();
        second_ran = true;
        baton.leave();
    });
    const std::uint32_t first_entry = osemu_test::add_function([&](std::uint8_t* rdram, kravel_context* ctx) {
        baton.enter();
        // Work that would overlap with boot code running on after the start.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
        // Created but not started: the start comes from the test thread once first_done is set,
        // and at 20 it takes over from this thread at a poll.
        baton.os([&] { osCreateThread(rdram, second, 2, second_entry, 0, 0x80420000, 20); });
        first_done = true;
        while (!second_ran) baton.os([&] { loop_backedge_poll(rdram, ctx); });
        baton.leave();
        // Takes the idle role after its checks, so that a runnable thread remains when second has
        // ended.
        idle_loop(rdram);
    });
    runtime.start_threads();
    runtime.boot([&](std::uint8_t* rdram) {
        baton.enter();
        osCreateThread(rdram, first, 1, first_entry, 0, 0x80410000, 10);
        // os() leaves the baton before the start, so if boot code did run on, its re-entry would
        // overlap with the first thread's 50 ms of work and be counted as a violation.
        baton.os([&] { osStartThread(rdram, first); });
        boot_continued = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
        baton.leave();
    });
    osemu_test::expect_within(first_done, std::chrono::seconds(10), "first thread");
    // A start from a host thread that does not hold the baton is carried out by a game thread.
    osStartThread(osemu_test::rdram(), second);
    osemu_test::expect_within(second_ran, std::chrono::seconds(10), "second thread");
    runtime.shutdown();
    EXPECT_FALSE(boot_continued);
    EXPECT_EQ(baton.violations(), 0);
}

TEST(Threads, BootCodeCannotBlock) {
    Runtime runtime;
    runtime.start_threads();
    runtime.boot([](std::uint8_t* rdram) {
        const std::uint32_t mq = new_queue(1);
        EXPECT_EQ(osRecvMesg(rdram, mq, 0, 0), -1);
        EXPECT_EQ(osSendMesg(rdram, mq, 1, 0), 0);
        EXPECT_EQ(osSendMesg(rdram, mq, 2, 0), -1);
        // The single slot is full, so this send would have to wait. Boot code is no N64 thread
        // that could be suspended, so the call throws instead.
        EXPECT_THROW(osSendMesg(rdram, mq, 2, 1), std::logic_error);
        // A blocking receive is allowed as long as it need not wait: it takes message 1, and the
        // next one finds the queue empty and throws.
        osRecvMesg(rdram, mq, 0, 1);
        EXPECT_THROW(osRecvMesg(rdram, mq, 0, 1), std::logic_error);
    });
}

TEST(ThreadsDeathTest, NoThreadLeftToRunEndsTheProcess) {
    // This style runs the statement in a freshly started copy of the test binary, which keeps
    // threads of earlier tests out of the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Passes only if the child dies and its error output matches the text. The five second sleep
    // gives the N64 thread time to end; if nothing happened, the statement would finish and the
    // test fail.
    EXPECT_DEATH(
        {
            Runtime runtime;
            const std::uint32_t t = new_thread();
            const std::uint32_t entry = osemu_test::add_function([](std::uint8_t*, kravel_context*) {});
            runtime.start_threads();
            runtime.boot([&](std::uint8_t* rdram) {
                // This is the only N64 thread, and its body returns at once. There is no idle
                // thread behind it, so nothing runnable remains.
                osCreateThread(rdram, t, 1, entry, 0, 0x80410000, 10);
                osStartThread(rdram, t);
            });
            std::this_thread::sleep_for(std::chrono::seconds(5));
        },
        "No threads left to run!");
}

} // namespace
