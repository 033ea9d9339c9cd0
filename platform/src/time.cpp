/*
 * Reads the monotonic clock and sleeps for a given time, resuming after signals.
 */
#include "platform/time.h"

#include <cerrno>
#include <ctime>

namespace platform {

std::int64_t monotonic_nanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}



void sleep_ms(std::uint32_t ms) {
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    timespec rem;
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void sleep_ns(std::int64_t ns) {
    if (ns <= 0) return;
    // An absolute deadline, so that signals do not stretch the sleep.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // Carries the nanoseconds into seconds: at 0.7 s past a second, a sleep of 1500000000 ns gives
    // a total of 1200000000, so tv_sec grows by 1 + 1 and tv_nsec becomes 200000000.
    std::int64_t total = deadline.tv_nsec + ns % 1000000000;
    deadline.tv_sec += static_cast<time_t>(ns / 1000000000 + total / 1000000000);
    deadline.tv_nsec = static_cast<long>(total % 1000000000);
    // This call returns the error number itself instead of setting errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace platform
