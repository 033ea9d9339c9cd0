// Tracing aids for translated code: a watch list of functions whose calls and returns are
// printed, per-thread trace records (call counts, last calls, call stack, the queue a thread
// waits on), the periodic trace report and a hardware write watch on one RDRAM word.
//
// Tracing is switched on by a non-empty watch list (environment variable ZORVA_WATCH and the
// lines of "zorva_watch.txt") or by "zorva_memwatch.txt"; otherwise every hook returns at once
// and no report runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "kravel/kravel.h"

namespace osemu {

struct TraceSlot {
    std::atomic<const char*> name{nullptr};
    std::atomic<std::uint32_t> count{0};
};

struct TraceRecord {
    static constexpr std::uint32_t slot_count = 8192;
    static constexpr std::uint32_t probe_limit = 32;
    static constexpr std::uint32_t last_count = 24;
    static constexpr std::uint32_t stack_count = 64;

    std::uint32_t index = 0;
    TraceSlot counts[slot_count];
    std::atomic<const char*> last[last_count] = {};
    std::atomic<std::uint32_t> last_index{0};
    std::atomic<std::uint64_t> calls{0};
    std::uint64_t calls_at_report = 0;
    std::atomic<const char*> stack[stack_count] = {};
    std::atomic<std::int32_t> depth{0};
    std::atomic<std::uint32_t> waiting_queue{0};
};

// Whether tracing is on for this process (decided once).
bool tracing_enabled();


// The calling thread's record, created on first use. The first record of a process with
// tracing on starts the trace report thread.
TraceRecord& trace_get_thread_record();

// Counts a call of `name` (a stable name text) and pushes it on the call stack; returns the
// new depth.
std::int32_t trace_enter(const char* name, kravel_context* ctx);
void trace_exit(const char* name, kravel_context* ctx);
// The queue the calling thread blocks on (0: not blocked). The wait hook of message queues.
void trace_set_waiting_queue(std::uint32_t queue);
// Prints the calling thread's call stack and last calls.
void trace_print_thread_stack();

// Prints the call (a0..a3) or return (v0) of a watched function, at most 300 lines each.
void trace_watch_call(const char* name, kravel_context* ctx);
void trace_watch_return(const char* name, kravel_context* ctx);

// A stable "func_XXXXXXXX" name text for an N64 address (for the runtime's own calls).
const char* trace_function_name(std::uint32_t vram);

// The trace report: 200 rounds about 3 s apart, each printing every record, writing
// "zorva_rdram.bin" (the first 8 MB of RDRAM) and, in rounds 0-2 and every 4th, the host
// stacks of all threads.
void trace_report_thread();
void trace_report_round(std::uint32_t round);

// The write watch named by "zorva_memwatch.txt" (a hexadecimal N64 address): reads the file
// and installs the trap handler; true when a watch is set.
bool memwatch_setup();
// Arms the watch in every thread not armed yet (other than the caller).
void memwatch_arm();

} // namespace osemu
