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

} // namespace platform
