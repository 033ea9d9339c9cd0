// The program's monotonic clock and the N64 COUNT register derived from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace osemu {

// A monotonic clock that leaves out the stalls of the whole process: while watched, a stretch of
// more than `stall_limit_ns` in which no thread read it (the process stopped, suspended, held by a
// debugger, a long hitch; the VI thread reads it every retrace) counts as `stall_counts_ns`, not
// as the time it took, so that what reads it goes on from where it stood.
class StallSkippingClock {
public:
    static constexpr std::int64_t stall_limit_ns = 250 * 1000000;
    static constexpr std::int64_t stall_counts_ns = 1000000000 / 60;   // one retrace

    explicit StallSkippingClock(std::int64_t (*raw)()) : raw_(raw) {}
    // The raw clock minus the stalls left out so far.
    std::int64_t now();
    // Stalls are looked for only while watched (from the present reading on).
    void watch(bool on);
    std::int64_t skipped() const { return skipped_.load(); }

private:
    std::int64_t (*raw_)();
    std::atomic<bool> watched_{false};
    std::atomic<std::int64_t> last_{0};      // the latest raw reading while watched
    std::atomic<std::int64_t> skipped_{0};
    std::mutex stall_mutex_;
};

// Nanoseconds since the runtime's start time (read once, during static initialisation), the
// stalls of the whole process left out while they are watched for.
std::int64_t time_since_start();
// Watches for stalls (the VI thread, while it paces the retraces by this clock).
void watch_for_stalls(bool on);
// Tests only: a clock that time_since_start() reads instead (null restores the real one).
void set_time_since_start_for_testing(std::int64_t (*clock)());

// The start time on the host clock, in nanoseconds.
std::int64_t start_time();

// The host clock in nanoseconds (same base as start_time()).
std::int64_t host_time_now();

// COUNT ticks (46.875 MHz) for a time in nanoseconds and back.
constexpr std::uint64_t ns_to_count(std::uint64_t ns) { return ((ns / 1000) * 46875) / 1000; }
// ((count x 1000) / 46875) x 1000, computed without overflow and saturated at INT64_MAX, so that
// a far-off timer value never wraps into an early deadline.
constexpr std::int64_t count_to_ns(std::uint64_t count) {
    const std::uint64_t q = count / 46875, r = count % 46875;
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX);
    if (q > limit / 1000000) return INT64_MAX;
    const std::uint64_t ns = q * 1000000 + ((r * 1000) / 46875) * 1000;
    return ns > limit ? INT64_MAX : static_cast<std::int64_t>(ns);
}

// Host sleeps.
void sleep_milliseconds(std::uint32_t ms);
// When `host_time_ns` (host clock, nanoseconds) lies ahead: one sleep of the remaining time,
// rounded up to whole milliseconds.
void sleep_until(std::int64_t host_time_ns);

} // namespace osemu
