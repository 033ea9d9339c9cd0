// Helpers shared by the benchmarks: the calling thread's CPU time, a count of every operator new
// of the program, the report of a benchmark's figures against their goals, the check that a
// benchmark's workload happened, and the programs' main.
//
// Every figure is printed once, after its benchmark's runs, as a machine-readable line that
// scripts/bench collects into its table (fields separated by tabs):
//   @figure <program> <benchmark> <figure> <value> <goal> <met>
// where <goal> is "at most 1.5", "at least 0.5", "between 0.98 and 1.02" or "-" (a figure shown
// beside the others) and <met> is "met", "NOT MET" or "-". A benchmark whose workload did not
// happen (bench::fail, or any SkipWithError) prints
//   @failed <program> <benchmark> <message>
// and makes the program exit with status 1. A missed goal does not: the figure is the result.
//
// KRAVEL_BENCH_SHORT=1 runs every benchmark for the fewest iterations (bench::minTime and
// --benchmark_min_time=0): only the workload checks count there, the figures mean nothing.
#pragma once

#include <atomic>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

// CPU time of this thread: the machine may be busy with other work.
inline double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Allocations so far; counted by allocation_counter.cpp, linked into the benchmarks that ask.
uint64_t allocations();

// The short run that CI makes: each benchmark once, checking only that its workload happened.
inline bool shortRun() {
    const char *value = std::getenv("KRAVEL_BENCH_SHORT");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}
// A benchmark's MinTime: the given seconds, none in a short run.
inline double minTime(double seconds) { return shortRun() ? 1e-9 : seconds; }
// A count of rounds or repetitions a benchmark makes itself: the given count, or `few` in a short run.
inline int rounds(int count, int few = 1) { return shortRun() ? few : count; }

namespace detail {

struct Figure {
    std::string name, value, goal, met;
};

struct Registry {
    std::vector<Figure> pending;   // figures of the benchmark now running (its last run's)
    std::vector<std::string> failures;
    std::map<std::string, double> cpuTimes, realTimes;
    bool failed = false;
};

inline Registry &registry() {
    static Registry r;
    return r;
}

inline std::string format(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", v);
    return buffer;
}

inline std::string oneLine(std::string text) {
    for (char &c : text) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

inline const char *programName() { return program_invocation_short_name; }

inline void printFigure(std::FILE *out, const std::string &benchmarkName, const Figure &f) {
    std::fprintf(out, "@figure\t%s\t%s\t%s\t%s\t%s\t%s\n", programName(), benchmarkName.c_str(), f.name.c_str(),
                 f.value.c_str(), f.goal.c_str(), f.met.c_str());
    std::fflush(out);
}

inline void printFailure(const std::string &benchmarkName, const std::string &message) {
    std::fflush(stdout);
    std::printf("@failed\t%s\t%s\t%s\n", programName(), benchmarkName.c_str(), oneLine(message).c_str());
    std::fflush(stdout);
    registry().failed = true;
}

// The console reporter, printing each benchmark's figures and failures as it reports its runs.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        GetOutputStream().flush();
        Registry &r = registry();
        std::string name;
        bool failed = false;
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            if (run.error_occurred) {
                failed = true;
                printFailure(name, run.error_message);
            } else {
                r.cpuTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
                r.realTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
                r.cpuTimes[name] = run.GetAdjustedCPUTime();
                r.realTimes[name] = run.GetAdjustedRealTime();
            }
        }
        if (!failed) {
            for (const Figure &f : r.pending) printFigure(stdout, name, f);
        }
        r.pending.clear();
    }
};

} // namespace detail

// A benchmark's figures against their goals, shown in its label, met or not:
// "target frame_share 0.0123 (at most 0.04): met", and printed as @figure lines once its runs
// are reported. A missed goal does not stop the run: the figure is the result.
class Targets {
public:
    Targets &atMost(const char *name, double value, double limit) {
        return add(name, value, "at most " + detail::format(limit), value <= limit);
    }
    Targets &atLeast(const char *name, double value, double limit) {
        return add(name, value, "at least " + detail::format(limit), value >= limit);
    }
    Targets &between(const char *name, double value, double low, double high) {
        return add(name, value, "between " + detail::format(low) + " and " + detail::format(high),
                   value >= low && value <= high);
    }
    // A figure with no goal of its own, shown beside the others.
    Targets &figure(const char *name, double value) {
        text += std::string(text.empty() ? "" : "; ") + name + " " + detail::format(value);
        figures.push_back({name, detail::format(value), "-", "-"});
        return *this;
    }
    // Shows the figures in the benchmark's label; they are printed when its runs are reported.
    void report(benchmark::State &state, const std::string &prefix = {}) const {
        state.SetLabel(prefix + text);
        auto &pending = detail::registry().pending;
        for (const detail::Figure &f : figures) {
            bool replaced = false;
            for (detail::Figure &p : pending) {
                if (p.name == f.name) {
                    p = f;
                    replaced = true;
                }
            }
            if (!replaced) pending.push_back(f);
        }
    }
    // For figures computed after the runs: prints the label text and the @figure lines now,
    // under the benchmark name given ("-" for none).
    void print(const std::string &benchmarkName = "-") const {
        std::printf("%s\n", text.c_str());
        for (const detail::Figure &f : figures) detail::printFigure(stdout, benchmarkName, f);
    }

private:
    std::string text;
    std::vector<detail::Figure> figures;

    Targets &add(const char *name, double value, const std::string &goal, bool met) {
        text += std::string(text.empty() ? "" : "; ") + "target " + name + " " + detail::format(value) + " (" + goal +
                "): " + (met ? "met" : "NOT MET");
        figures.push_back({name, detail::format(value), goal, met ? "met" : "NOT MET"});
        return *this;
    }
};

// The workload of a benchmark did not happen (nothing drawn, messages lost, no samples): the
// run is skipped with `message`, and the program fails.
inline void fail(benchmark::State &state, const std::string &message) { state.SkipWithError(message.c_str()); }
// The same for a check made after the runs (main's `after`).
inline void fail(const std::string &benchmarkName, const std::string &message) {
    detail::printFailure(benchmarkName, message);
}
// Checks that a benchmark's workload happened; false (and the run failed) when it did not.
inline bool require(benchmark::State &state, bool happened, const std::string &message) {
    if (!happened) fail(state, message);
    return happened;
}

// CPU and real time per iteration of each benchmark reported so far, by name (with and without
// Google Benchmark's suffixes such as "/min_time:1.000"), for figures computed after the runs.
inline const std::map<std::string, double> &cpuTimes() { return detail::registry().cpuTimes; }
inline const std::map<std::string, double> &realTimes() { return detail::registry().realTimes; }

// The programs' main: runs the benchmarks (the fewest iterations in a short run), then `after`
// for figures computed from their times; exits with 1 when a workload check failed.
inline int main(int argc, char **argv, const std::function<void()> &after = {}) {
    std::vector<char *> args(argv, argv + argc);
    static char shortTime[] = "--benchmark_min_time=0";
    bool minTimeGiven = false;
    for (char *a : args) minTimeGiven = minTimeGiven || std::strncmp(a, "--benchmark_min_time", 20) == 0;
    if (shortRun() && !minTimeGiven) args.push_back(shortTime);
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    detail::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (after) after();
    benchmark::Shutdown();
    std::fflush(stdout);
    return detail::registry().failed ? 1 : 0;
}

} // namespace bench

// Every benchmark program's main is bench::main (BENCHMARK_MAIN included).
#undef BENCHMARK_MAIN
#define BENCHMARK_MAIN()                                                                                               \
    int main(int argc, char **argv) { return bench::main(argc, argv); }                                                \
    static_assert(true, "")
