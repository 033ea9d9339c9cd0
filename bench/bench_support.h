// Helpers shared by the benchmarks: the calling thread's CPU time and a count of every
// operator new of the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace bench {

// CPU time of this thread: the machine may be busy with other work.
inline double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Allocations so far; counted by allocation_counter.cpp, linked into the benchmarks that ask.
uint64_t allocations();

} // namespace bench
