/*
 * Gives the program its time: nanoseconds since a start fixed during static initialisation, with
 * long stalls of the process left out while stall watching is on. time_since_start asks a test
 * clock if one is set, otherwise one shared StallSkippingClock. The sleeps go by host time, which
 * leaves nothing out.
 */
#include "osemu/time.h"

#include "platform/time.h"

#include <atomic>

namespace osemu {

std::int64_t host_time_now() { return platform::monotonic_nanoseconds(); }

std::int64_t start_time() {
    static const std::int64_t start = host_time_now();
    return start;
}

namespace {
// Fixes the start time during static initialisation, before main runs.
[[maybe_unused]] const std::int64_t start_time_at_init = start_time();
} // namespace

std::int64_t StallSkippingClock::now() {
    for (;;) {
        // Read before the raw time, so that the check at the end notices a stall left out in
        // between.
        const std::int64_t skipped = skipped_.load();
        const std::int64_t raw = raw_();
        if (!watched_.load()) return raw - skipped;
        std::int64_t last = last_.load();
        if (raw - last > stall_limit_ns) {
            std::lock_guard lock(stall_mutex_);
            // Another thread may have left out the same stall while this one waited for the lock;
            // without a second look it would be subtracted twice.
            last = last_.load();
            if (raw - last > stall_limit_ns) {
                // Only stall_counts_ns of the gap remains in the clock's time.
                skipped_.fetch_add(raw - last - stall_counts_ns);
                last_.store(raw);
            }
        } else {
            // Kept to within a millisecond, so that most readings only read it.
            while (raw - last >= 1000000 && !last_.compare_exchange_weak(last, raw)) {
            }
        }
        // A reading taken before a stall that another thread has left out since is taken again.
        if (skipped_.load() == skipped) return raw - skipped;
    }
}

void StallSkippingClock::watch(bool on) {
    if (on == watched_.load()) return;
    std::lock_guard lock(stall_mutex_);
    if (on == watched_.load()) return;
    // Brought up to date before watching starts, or the unwatched time would look like a stall.
    if (on) last_.store(raw_());
    watched_.store(on);
}

namespace {
std::atomic<std::int64_t (*)()> test_clock{nullptr};

StallSkippingClock& program_clock() {
    static StallSkippingClock clock([] { return host_time_now() - start_time(); });
    return clock;
}
} // namespace

std::int64_t time_since_start() {
    if (auto clock = test_clock.load(std::memory_order_acquire)) return clock();
    return program_clock().now();
}

void watch_for_stalls(bool on) { program_clock().watch(on); }

void set_time_since_start_for_testing(std::int64_t (*clock)()) { test_clock.store(clock, std::memory_order_release); }

void sleep_milliseconds(std::uint32_t ms) { platform::sleep_ms(ms); }

void sleep_until(std::int64_t host_time_ns) {
    const std::int64_t remaining = host_time_ns - host_time_now();
    if (remaining <= 0) return;
    // Rounded up: 1 ns left asks for 1 ms, 1000001 ns for 2 ms.
    const std::int64_t ms = (remaining + 999999) / 1000000;
    sleep_milliseconds(static_cast<std::uint32_t>(ms > 0xFFFFFFFF ? 0xFFFFFFFF : ms));
}

} // namespace osemu
