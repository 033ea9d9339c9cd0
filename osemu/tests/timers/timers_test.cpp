// COUNT and OS time, and the timer thread: order, deadlines, periodic timers, stops.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "osemu/mesgqueue.h"
#include "osemu/timers.h"
#include "support/osemu_test.h"

using namespace osemu;
using osemu_test::Baton;
using osemu_test::boot_game;
using osemu_test::new_queue;
using osemu_test::Runtime;

namespace {

constexpr std::uint64_t ticks_per_ms = 46875;

// A timer may fire up to 1 ms before its deadline (its wait is rounded down to whole
// milliseconds) and, its message passing through two host-thread wake-ups, up to 50 ms late on
// a loaded machine.
constexpr std::int64_t early_ns = 1'500'000;
constexpr std::int64_t late_ns = 50'000'000;

TEST(Time, CountConversions) {
    struct Case {
        std::uint64_t ns, count;
    };
    for (const Case& c : {Case{0, 0}, Case{999, 0}, Case{1'000'000, 46875}, Case{1'000'000'000, 46'875'000},
                          Case{1999, 46}, Case{1'000'999, 46875}}) {
        EXPECT_EQ(ns_to_count(c.ns), c.count) << c.ns;
    }
    EXPECT_EQ(count_to_ns(46875), 1'000'000);
    EXPECT_EQ(count_to_ns(46874), 999'000);
    EXPECT_EQ(count_to_ns(~0ull), INT64_MAX);               // a far-off timer never wraps early
    EXPECT_EQ(count_to_ns(1ull << 62), INT64_MAX);
    EXPECT_EQ(count_to_ns(46875ull * 1'000'000'000), 1'000'000'000'000'000);
}

TEST(Time, SetTimeOffsetsGetTimeButNotCount) {
    const std::uint64_t count_before = osGetCount();
    osSetTime(0);
    const std::uint64_t time = osGetTime();
    EXPECT_LT(time, 10 * ticks_per_ms);
    osSetTime(1ull << 40);
    EXPECT_GE(osGetTime(), 1ull << 40);
    EXPECT_LT(osGetTime(), (1ull << 40) + 10 * ticks_per_ms);
    const std::uint64_t count_after = osGetCount();
    EXPECT_GE(count_after, count_before);
    EXPECT_LT(count_after - count_before, 1000 * ticks_per_ms);
}

struct Fired {
    std::uint32_t message;
    std::int64_t at;   // ns since start
};

// Runs `setup` on an N64 thread, then collects `expected` timer messages from its queue.
std::vector<Fired> run_timers(std::size_t expected,
                              const std::function<void(std::uint8_t*, std::uint32_t mq, std::int64_t& t0)>& setup,
                              std::int64_t& t0) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    std::vector<Fired> fired;
    runtime.start_events();
    runtime.set_game_started(true);
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(16);
        const std::uint32_t out = osemu_test::alloc(4);
        setup(rdram, mq, t0);
        while (fired.size() < expected) {
            osRecvMesg(rdram, mq, out, 1);
            fired.push_back({kravel::mem_w(rdram, out), time_since_start()});
        }
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "timers");
    runtime.shutdown();
    return fired;
}

TEST(Timers, FireInOrderAtTheirTimes) {
    std::int64_t t0 = 0;
    std::uint32_t second = 0;
    const auto fired = run_timers(3, [&](std::uint8_t* rdram, std::uint32_t mq, std::int64_t& start) {
        start = time_since_start();
        osSetTimer(rdram, osemu_test::alloc(0x20), 60 * ticks_per_ms, 0, mq, 3);
        second = osemu_test::alloc(0x20);
        osSetTimer(rdram, second, 40 * ticks_per_ms, 0, mq, 2);
        osSetTimer(rdram, osemu_test::alloc(0x20), 20 * ticks_per_ms, 0, mq, 1);
        // The game rewrites an active timer's record: the order stays the one it was set with.
        write_timer_u64(rdram, second + ostimer::value, 0);
    }, t0);
    ASSERT_EQ(fired.size(), 3u);
    const std::int64_t deadlines_ms[] = {20, 40, 60};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fired[i].message, std::uint32_t(i + 1));
        const std::int64_t deadline = t0 + deadlines_ms[i] * 1'000'000;
        EXPECT_GE(fired[i].at, deadline - early_ns) << i;
        EXPECT_LE(fired[i].at, deadline + late_ns) << i;
    }
}

// Deadlines near the end of the 64-bit COUNT range lie centuries ahead: such timers (and periodic
// timers re-armed that far) never fire early, and computing their deadlines does not overflow.
TEST(Timers, FarOffDeadlinesNeverFireEarly) {
    struct Case {
        std::uint64_t countdown, interval;
        std::uint32_t message;
    };
    const Case far_off[] = {
        {1ull << 63, 0, 100},
        {~0ull, 0, 101},
        {~0ull - 1000 * ticks_per_ms, 0, 102},
        {ticks_per_ms, ~0ull, 103},        // fires once, then re-armed beyond the range
        {ticks_per_ms, 1ull << 63, 104},   // fires once, then re-armed centuries ahead
    };
    std::int64_t t0 = 0;
    const auto fired = run_timers(4, [&](std::uint8_t* rdram, std::uint32_t mq, std::int64_t& start) {
        start = time_since_start();
        for (const Case& c : far_off) osSetTimer(rdram, osemu_test::alloc(0x20), c.countdown, c.interval, mq, c.message);
        osSetTimer(rdram, osemu_test::alloc(0x20), 20 * ticks_per_ms, 0, mq, 1);
        osSetTimer(rdram, osemu_test::alloc(0x20), 40 * ticks_per_ms, 0, mq, 2);
    }, t0);
    std::vector<std::uint32_t> messages;
    for (const Fired& f : fired) messages.push_back(f.message);
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{103, 104, 1, 2}));
}

// Runs `body` on an N64 thread with a message queue for its timers.
void on_n64_thread(const std::function<void(std::uint8_t*, std::uint32_t mq)>& body) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    runtime.start_events();
    runtime.set_game_started(true);
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        body(rdram, new_queue(16));
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "timers");
}

std::uint32_t receive(std::uint8_t* rdram, std::uint32_t mq) {
    const std::uint32_t out = osemu_test::alloc(4);
    osRecvMesg(rdram, mq, out, 1);
    return kravel::mem_w(rdram, out);
}

TEST(Timers, PeriodicTimerRearmsUntilStopped) {
    std::vector<std::uint32_t> messages;
    std::vector<std::int64_t> times;
    std::int64_t t0 = 0;
    on_n64_thread([&](std::uint8_t* rdram, std::uint32_t mq) {
        t0 = time_since_start();
        const std::uint32_t periodic = osemu_test::alloc(0x20);
        osSetTimer(rdram, periodic, 0, 10 * ticks_per_ms, mq, 7);   // countdown 0: the interval
        osSetTimer(rdram, osemu_test::alloc(0x20), 0, 0, mq, 1);    // now, and only once
        osStopTimer(osemu_test::alloc(0x20));                        // not active: changes nothing
        int periodic_seen = 0;
        while (periodic_seen < 4) {
            messages.push_back(receive(rdram, mq));
            times.push_back(time_since_start());
            periodic_seen += messages.back() == 7;
        }
        osStopTimer(periodic);
        osSetTimer(rdram, osemu_test::alloc(0x20), 40 * ticks_per_ms, 0, mq, 2);
        messages.push_back(receive(rdram, mq));
    });
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{1, 7, 7, 7, 7, 2}));
    ASSERT_EQ(times.size(), 5u);
    EXPECT_LT(times[0] - t0, late_ns);
    // Re-armed from each firing, each at most 1 ms early: the n-th comes no sooner than n periods
    // less n early margins.
    for (int i = 1; i < 5; ++i) EXPECT_GE(times[i] - t0, i * (10'000'000 - early_ns)) << i;
}

TEST(Timers, StopWhileWaitingForItPostsNothing) {
    std::uint32_t first = 0;
    std::int64_t t0 = 0, at = 0;
    on_n64_thread([&](std::uint8_t* rdram, std::uint32_t mq) {
        t0 = time_since_start();
        const std::uint32_t stopped = osemu_test::alloc(0x20);
        osSetTimer(rdram, stopped, 20 * ticks_per_ms, 0, mq, 9);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));   // the timer thread waits for it now
        osStopTimer(stopped);
        osSetTimer(rdram, osemu_test::alloc(0x20), 40 * ticks_per_ms, 0, mq, 3);
        first = receive(rdram, mq);
        at = time_since_start();
    });
    EXPECT_EQ(first, 3u);
    EXPECT_GE(at - t0, 40'000'000 - early_ns);
}

} // namespace
