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

namespace {
std::atomic<std::int64_t (*)()> test_clock{nullptr};
} // namespace

std::int64_t time_since_start() {
    if (auto clock = test_clock.load(std::memory_order_acquire)) return clock();
    return host_time_now() - start_time();
}

void set_time_since_start_for_testing(std::int64_t (*clock)()) { test_clock.store(clock, std::memory_order_release); }

void sleep_milliseconds(std::uint32_t ms) { platform::sleep_ms(ms); }

void sleep_until(std::int64_t host_time_ns) {
    const std::int64_t remaining = host_time_ns - host_time_now();
    if (remaining <= 0) return;
    const std::int64_t ms = (remaining + 999999) / 1000000;
    sleep_milliseconds(static_cast<std::uint32_t>(ms > 0xFFFFFFFF ? 0xFFFFFFFF : ms));
}

} // namespace osemu
