// Stopwatches on the steady clock.
#pragma once

#include <cstdint>
#include <vector>

namespace DLR {

// Nanoseconds of the steady (monotonic) clock.
uint64_t steadyClockNanoseconds();

class Timer {
public:
    Timer();
    void reset();
    int64_t elapsedMicroseconds() const;
    double elapsedMilliseconds() const;
    double elapsedSeconds() const;

private:
    uint64_t startTime;
};

// A ring of timing samples in milliseconds, for graphs. Belongs to one thread; others may only
// read the samples. Operations that store a sample do nothing while there are no samples.
class ProfilingTimer {
public:
    ProfilingTimer() = default;
    explicit ProfilingTimer(uint32_t sampleCount);

    // Replaces all samples by `count` zeros.
    void setSampleCount(uint32_t count);
    // All samples, the index and the accumulated time back to 0.
    void reset();
    // Drops the time accumulated since the last sample.
    void clear();

    // start/end accumulate an interval; pushTotal stores the accumulated time as a sample.
    void start();
    void end();
    uint32_t pushTotal();
    void addSample(double milliseconds);
    // Stores the time since the previous log (about 0 for the first) plus what was accumulated.
    void log();

    uint32_t index() const { return ringIndex; }
    uint32_t sampleCount() const { return uint32_t(ring.size()); }
    const std::vector<double> &samples() const { return ring; }
    // The mean of all samples; 0 without samples.
    double average() const;

private:
    void store(double milliseconds);

    std::vector<double> ring;
    uint32_t ringIndex = 0;
    double accumulatedTime = 0.0;
    uint64_t startTime = 0;
};

} // namespace DLR
