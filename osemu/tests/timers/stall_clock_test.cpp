// The clock that leaves out the stalls of the whole process, on a raw clock the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "osemu/time.h"

using osemu::StallSkippingClock;

namespace {

std::atomic<std::int64_t> raw_ns{0};
std::int64_t raw() { return raw_ns.load(); }

constexpr std::int64_t ms = 1000000;

TEST(StallSkippingClock, AGapOfMoreThanAQuarterSecondCountsAsOneRetraceWhileWatched) {
    raw_ns = 1000 * ms;
    StallSkippingClock clock(raw);
    // Unwatched, it is the raw clock, jumps and all.
    EXPECT_EQ(clock.now(), 1000 * ms);
    raw_ns = 6000 * ms;
    EXPECT_EQ(clock.now(), 6000 * ms);

    clock.watch(true);
    struct Step {
        std::int64_t advance, expected;   // the raw clock's step and the clock's reading after it
    };
    const std::int64_t retrace = StallSkippingClock::stall_counts_ns;
    const Step steps[] = {
        {16 * ms, 6016 * ms},                       // a retrace
        {250 * ms, 6266 * ms},                      // a long frame, at the limit: counted whole
        {5000 * ms, 6266 * ms + retrace},           // stopped for 5 s: one retrace
        {10 * ms, 6276 * ms + retrace},             // and on from there
        {251 * ms, 6276 * ms + 2 * retrace},        // just past the limit
        {3600000 * ms, 6276 * ms + 3 * retrace},    // a suspended hour
    };
    for (const Step& s : steps) {
        raw_ns += s.advance;
        EXPECT_EQ(clock.now(), s.expected) << "after a step of " << s.advance / ms << " ms";
    }
    EXPECT_EQ(clock.skipped(), (5000 + 251 + 3600000) * ms - 3 * retrace);

    // Unwatched again, the raw clock's steps pass whole; what was left out stays out.
    clock.watch(false);
    const std::int64_t before = clock.now();
    raw_ns += 2000 * ms;
    EXPECT_EQ(clock.now(), before + 2000 * ms);
    // Watched from the present reading on: the unwatched time is no stall.
    raw_ns += 1000 * ms;
    clock.watch(true);
    raw_ns += 5 * ms;
    EXPECT_EQ(clock.now(), before + 3005 * ms);
}

// Threads reading it across a stall each leave it out once and never read it going back.
TEST(StallSkippingClock, ThreadsReadingAcrossAStallLeaveItOutOnceAndNeverGoBack) {
    raw_ns = 0;
    StallSkippingClock clock(raw);
    clock.watch(true);
    std::atomic<bool> stop{false}, backwards{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            std::int64_t last = clock.now();
            while (!stop) {
                const std::int64_t now = clock.now();
                if (now < last) backwards = true;
                last = now;
            }
        });
    }
    // This thread reads it after every step, as the VI thread does every retrace.
    for (int stall = 0; stall < 50; ++stall) {
        for (int step = 0; step < 20; ++step) {
            raw_ns += ms;
            clock.now();
        }
        raw_ns += 10000 * ms;
        clock.now();
    }
    stop = true;
    for (std::thread& r : readers) r.join();
    EXPECT_FALSE(backwards);
    EXPECT_EQ(clock.skipped(), 50 * (10000 * ms - StallSkippingClock::stall_counts_ns));
    EXPECT_EQ(clock.now(), 50 * (20 * ms + StallSkippingClock::stall_counts_ns));
}

} // namespace
