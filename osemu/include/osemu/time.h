// The program's monotonic clock and the N64 COUNT register derived from it.
#pragma once

#include <cstdint>

namespace osemu {

// Nanoseconds since the runtime's start time (read once, during static initialisation).
std::int64_t time_since_start();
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
