// Thread names, priorities and the alternate signal stack of a thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Names the calling thread; names longer than 15 bytes are truncated (at a UTF-8 boundary).
bool set_current_thread_name(std::string_view name);
std::string current_thread_name();

// `idle` runs only when nothing else wants the processor (SCHED_IDLE); the others are nice
// values of the normal policy.
enum class ThreadPriority { idle, lowest, below_normal, normal, above_normal, highest };

// Best effort: raising a priority (leaving `idle` too) usually needs privileges; false when
// the system refused.
bool set_current_thread_priority(ThreadPriority priority);
// The same for another thread of this process, by its kernel id (current_thread_id()).
bool set_thread_priority(long thread_id, ThreadPriority priority);

// Gives the calling thread an alternate signal stack (once; later calls do nothing), so that a
// fault from a stack overflow still reaches the fault chain. Freed when the thread ends.
bool install_alternate_signal_stack();

// The kernel id of the calling thread.
long current_thread_id();

} // namespace platform
