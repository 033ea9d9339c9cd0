// Helpers shared by the benchmarks: the calling thread's CPU time, a count of every operator new
// of the program, and the report of a benchmark's targets.
#pragma once

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace bench {

// CPU time of this thread: the machine may be busy with other work.
inline double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Allocations so far; counted by allocation_counter.cpp, linked into the benchmarks that ask.
uint64_t allocations();

// A benchmark's figures against their targets, shown in its label, met or not:
// "target frame_share 0.0123 (at most 0.04): met". scripts/bench collects the labels into its
// summary. A missed target does not stop the run: the figure is the result.
class Targets {
public:
    Targets &atMost(const char *name, double value, double limit) { return add(name, value, "at most", limit, value <= limit); }
    Targets &atLeast(const char *name, double value, double limit) { return add(name, value, "at least", limit, value >= limit); }
    Targets &between(const char *name, double value, double low, double high) {
        text += std::string(text.empty() ? "" : "; ") + "target " + name + " " + format(value) + " (between " +
                format(low) + " and " + format(high) + "): " + (value >= low && value <= high ? "met" : "NOT MET");
        return *this;
    }
    // A figure with no target of its own, shown beside the others.
    Targets &figure(const char *name, double value) {
        text += std::string(text.empty() ? "" : "; ") + name + " " + format(value);
        return *this;
    }
    void report(benchmark::State &state, const std::string &prefix = {}) const { state.SetLabel(prefix + text); }
    // For a figure computed after the runs: print it as a line of its own.
    void print() const { std::printf("%s\n", text.c_str()); }

private:
    std::string text;

    static std::string format(double v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.4g", v);
        return buffer;
    }
    Targets &add(const char *name, double value, const char *bound, double limit, bool met) {
        text += std::string(text.empty() ? "" : "; ") + "target " + name + " " + format(value) + " (" + bound + " " +
                format(limit) + "): " + (met ? "met" : "NOT MET");
        return *this;
    }
};

} // namespace bench
