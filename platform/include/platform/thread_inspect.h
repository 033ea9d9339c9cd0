// Looking at the other threads of the process: their ids, their call stacks, and a
// hardware write watch on one word. Diagnostic aids; nothing here is needed to run.
#pragma once

#include <cstddef>
#include <vector>

namespace platform {

struct FaultInfo;

// Kernel ids of every thread of the process.
std::vector<long> process_thread_ids();

// Return addresses of thread `tid` of this process, innermost first, at most `max`: the thread
// is interrupted by a signal and records its own stack. 0 when the thread is the caller, has
// ended, or did not answer within `timeout_ms`.
int capture_thread_stack(long tid, void** frames, int max, int timeout_ms = 200);

// Arms a hardware breakpoint on writes to the 4 bytes at `address` in thread `tid`; each write
// raises SIGTRAP in that thread (seen on the fault chain, is_write_watch_trap). The watch lasts
// as long as the process. Returns a handle, or -1 when the system offers no such breakpoint.
int arm_write_watch(long tid, const void* address);

// Whether armed write watches fire on this machine (some virtual machines accept a
// breakpoint but never trigger it): a counting watch on a word of the caller, written once.
bool write_watch_works();

// True for the trap of an armed write watch.
bool is_write_watch_trap(const FaultInfo& info);

} // namespace platform
