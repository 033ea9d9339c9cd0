// The monotonic clock and sleeping.
#pragma once

#include <cstdint>

namespace platform {

// Monotonic time in nanoseconds (CLOCK_MONOTONIC).
std::int64_t monotonic_nanoseconds();

// Sleeps at least `ms` milliseconds (restarted after signals).
void sleep_ms(std::uint32_t ms);

// Sleeps at least `ns` nanoseconds on the monotonic clock (restarted after signals); the
// system may add its timer slack (tens of microseconds). Returns at once for ns <= 0.
void sleep_ns(std::int64_t ns);

} // namespace platform
