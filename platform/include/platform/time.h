// The monotonic performance counter and sleeping.
#pragma once

#include <cstdint>

namespace platform {

// Ticks of a monotonic clock (CLOCK_MONOTONIC); `performance_frequency` ticks per second.
std::int64_t performance_counter();
std::int64_t performance_frequency();

// Monotonic time in nanoseconds.
std::int64_t monotonic_nanoseconds();

// Sleeps at least `ms` milliseconds (restarted after signals).
void sleep_ms(std::uint32_t ms);

// Sleeps at least `ns` nanoseconds on the monotonic clock (restarted after signals); the
// system may add its timer slack (tens of microseconds). Returns at once for ns <= 0.
void sleep_ns(std::int64_t ns);

} // namespace platform
