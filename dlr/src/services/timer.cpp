/*
 * Measures time on the platform's monotonic clock and averages samples held in a fixed-size ring.
 * A ProfilingTimer can sum start/end spans and store the sum with pushTotal, or store the time
 * between successive log calls.
 */
#include "dlr/services/timer.h"

#include <numeric>

#include "platform/time.h"

namespace DLR {
namespace {

// The integer division drops fractions of a microsecond: 1,234,567 ns gives 1.234 ms.
double millisecondsSince(uint64_t start, uint64_t now) { return double((now - start) / 1000) / 1000.0; }

} // namespace

uint64_t steadyClockNanoseconds() { return uint64_t(platform::monotonic_nanoseconds()); }

Timer::Timer() : startTime(steadyClockNanoseconds()) {}

void Timer::reset() { startTime = steadyClockNanoseconds(); }

int64_t Timer::elapsedMicroseconds() const { return int64_t((steadyClockNanoseconds() - startTime) / 1000); }

double Timer::elapsedMilliseconds() const { return double(elapsedMicroseconds()) / 1000.0; }

double Timer::elapsedSeconds() const { return double(elapsedMicroseconds()) / 1000000.0; }

ProfilingTimer::ProfilingTimer(uint32_t sampleCount) : ring(sampleCount, 0.0) {}

void ProfilingTimer::setSampleCount(uint32_t count) {
    ring.assign(count, 0.0);
    // A ring that shrank below the index starts over.
    if (ringIndex >= count) {
        ringIndex = 0;
    }
}

void ProfilingTimer::reset() {
    std::fill(ring.begin(), ring.end(), 0.0);
    ringIndex = 0;
    accumulatedTime = 0.0;
}

// pushTotal leaves the sum standing, so this is needed before summing a new sample.
void ProfilingTimer::clear() { accumulatedTime = 0.0; }

void ProfilingTimer::start() { startTime = steadyClockNanoseconds(); }

void ProfilingTimer::end() {
    accumulatedTime += millisecondsSince(startTime, steadyClockNanoseconds());
    // Zero marks that no span is open; log relies on it.
    startTime = 0;
}

void ProfilingTimer::store(double milliseconds) {
    if (ring.empty()) {
        return;
    }
    ring[ringIndex] = milliseconds;
    // ringIndex is the next slot to overwrite, which in a full ring holds the oldest sample.
    ringIndex = ringIndex + 1 >= ring.size() ? 0 : ringIndex + 1;
}

uint32_t ProfilingTimer::pushTotal() {
    store(accumulatedTime);
    return ringIndex;
}

void ProfilingTimer::addSample(double milliseconds) { store(milliseconds); }

void ProfilingTimer::log() {
    const uint64_t now = steadyClockNanoseconds();
    // With no earlier start, the first call stores a sample of 0 and begins the interval for the
    // next one.
    if (startTime == 0) {
        accumulatedTime = 0.0;
        startTime = now;
    }
    store(millisecondsSince(startTime, now) + accumulatedTime);
    accumulatedTime = 0.0;
    startTime = now;
}

double ProfilingTimer::average() const {
    if (ring.empty()) {
        return 0.0;
    }
    // Divides by the ring size, so unfilled slots count as zeros: 30 samples of 10 ms in a ring of
    // 60 average 5 ms.
    return std::accumulate(ring.begin(), ring.end(), 0.0) / double(ring.size());
}

} // namespace DLR
