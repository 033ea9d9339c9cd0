/*
 * Forwards thread names, priorities and sleeps to the platform layer, and adds a sleep that ends
 * close to a deadline. preciseSleepUntil takes short sleeps while the time left exceeds what one
 * is expected to cost, then spins on the clock for the rest.
 */
#include "dlr/services/thread.h"

#include <cmath>

#include "dlr/services/timer.h"
#include "platform/thread.h"
#include "platform/time.h"

namespace DLR {
namespace {

// What a 0.1 ms sleep has been seen to take on this thread, in seconds (Welford's running
// mean and variance).
struct SleepStatistics {
    double estimate = 0.0001;
    double mean = 0.0001;
    double m2 = 0.0;
    // Starting at 1, with the nominal 0.1 ms as first value, keeps the division by count - 1 from
    // being by zero at the first sample.
    uint64_t count = 1;
};

platform::ThreadPriority platformPriority(ThreadPriority priority) {
    switch (priority) {
    case ThreadPriority::Idle:
        return platform::ThreadPriority::idle;
    case ThreadPriority::Lowest:
        return platform::ThreadPriority::lowest;
    case ThreadPriority::BelowNormal:
        return platform::ThreadPriority::below_normal;
    case ThreadPriority::Normal:
        return platform::ThreadPriority::normal;
    case ThreadPriority::AboveNormal:
        return platform::ThreadPriority::above_normal;
    case ThreadPriority::Highest:
        return platform::ThreadPriority::highest;
    }
    // Reached by values outside the enumeration.
    return platform::ThreadPriority::normal;
}

inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void setCurrentThreadName(const std::string &name) { platform::set_current_thread_name(name); }

void setCurrentThreadPriority(ThreadPriority priority) { platform::set_current_thread_priority(platformPriority(priority)); }

void setThreadPriority(long threadId, ThreadPriority priority) {
    platform::set_thread_priority(threadId, platformPriority(priority));
}

long currentThreadId() { return platform::current_thread_id(); }

void sleepMilliseconds(uint32_t milliseconds) { platform::sleep_ms(milliseconds); }

void preciseSleepUntil(uint64_t deadline) {
    thread_local SleepStatistics stats;
    uint64_t now = steadyClockNanoseconds();
    // The signed difference detects a deadline already past, which would otherwise wrap to a huge
    // wait.
    if (int64_t(deadline - now) < 0) {
        return;
    }
    double remaining = double(deadline - now) / 1e9;
    uint64_t last = now;
    while (remaining > stats.estimate) {
        platform::sleep_ns(100000);
        const uint64_t t = steadyClockNanoseconds();
        const double observed = double(t - last) / 1e9;
        // Long sleeps (the thread was preempted) say nothing about short ones.
        if (observed < 0.002) {
            stats.count++;
            const double delta = observed - stats.mean;
            stats.mean += delta / double(stats.count);
            stats.m2 += (observed - stats.mean) * delta;
            // Mean plus two standard deviations: with a mean of 0.15 ms and a deviation of 0.02
            // ms, sleeping stops once 0.19 ms or less is left.
            stats.estimate = stats.mean + 2.0 * std::sqrt(stats.m2 / double(stats.count - 1));
        }
        // Long sleeps are left out of the statistics but still use up the remaining time.
        remaining -= observed;
        last = t;
    }
    while (int64_t(deadline - steadyClockNanoseconds()) > 0) {
        spinPause();
    }
}

} // namespace DLR
