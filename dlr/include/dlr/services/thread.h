// Naming, prioritising and pacing the calling thread.
#pragma once

#include <cstdint>
#include <string>

namespace DLR {

enum class ThreadPriority : uint32_t {
    Idle,
    Lowest,
    BelowNormal,
    Normal,
    AboveNormal,
    Highest,
};

// Names the calling thread ("DLR Present", ...); the system keeps at most 15 bytes.
void setCurrentThreadName(const std::string &name);

// Best effort; a value outside the enumeration sets Normal.
void setCurrentThreadPriority(ThreadPriority priority);
// The same for another thread of this process, by its kernel id (currentThreadId()).
void setThreadPriority(long threadId, ThreadPriority priority);
long currentThreadId();

void sleepMilliseconds(uint32_t milliseconds);

// Returns at or soon after `deadline` (nanoseconds of the steady clock, see
// steadyClockNanoseconds): sleeps in 0.1 ms steps while the time left exceeds what such a
// sleep has been seen to take on this thread, then spins.
void preciseSleepUntil(uint64_t deadline);

} // namespace DLR
