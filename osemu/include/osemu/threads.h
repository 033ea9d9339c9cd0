// N64 threads on host threads: exactly one of them runs translated code at a time, handed over
// by N64 priority.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "kravel/kravel.h"
#include "osemu/thread_terminated.h"

namespace osemu {

// OSThread fields the runtime uses (N64 byte offsets).
namespace osthread {
constexpr std::uint32_t next = 0x00;
constexpr std::uint32_t priority = 0x04;
constexpr std::uint32_t queue = 0x08;
constexpr std::uint32_t state = 0x10;      // u16
constexpr std::uint32_t id = 0x14;
constexpr std::uint32_t context = 0x20;    // host pointer, 8 bytes
constexpr std::uint32_t stack = 0x28;
} // namespace osthread

// Identifier of the run queue (every other thread queue is named by the N64 address of its head).
constexpr std::uint32_t run_queue_id = 0xFFFFFFFFu;

// The host side of one N64 thread.
struct UltraThreadContext {
    std::thread host_thread;
    moodycamel::LightweightSemaphore running{0, 10000};
    moodycamel::LightweightSemaphore ready{0, 10000};
    std::atomic<bool> terminate{false};   // set when the runtime shuts down
    std::uint32_t thread = 0;             // N64 address of the OSThread
};

// N64 OS calls. `t` == 0 means the current thread where noted.
void osCreateThread(std::uint8_t* rdram, std::uint32_t t, std::int32_t id, std::uint32_t entry,
                    std::uint32_t arg, std::uint32_t sp, std::int32_t priority);
// From a host thread without an N64 thread (the boot code): the first call hands the baton to t
// and throws osemu::thread_terminated, so the boot code runs no further (the Game Start Thread
// catches it and ends); later calls from such threads are carried out by a game thread.
// A thread that has ended, the caller, and a thread already in a queue (runnable, or waiting in
// a message queue) are left as they are.
void osStartThread(std::uint8_t* rdram, std::uint32_t t);
void osStopThread(std::uint8_t* rdram, std::uint32_t t);
void osDestroyThread(std::uint8_t* rdram, std::uint32_t t);
void osSetThreadPri(std::uint8_t* rdram, std::uint32_t t, std::int32_t priority);
std::int32_t osGetThreadPri(std::uint8_t* rdram, std::uint32_t t);
std::int32_t osGetThreadId(std::uint8_t* rdram, std::uint32_t t);

// Thread-locals of the calling host thread.
std::uint32_t get_current_thread();
bool is_game_thread();
void mark_game_thread();
// The mod-hook context stack of the calling host thread (one zeroed context at the bottom).
std::vector<kravel_context>& hook_context_stack();

std::string get_game_thread_name(std::uint8_t* rdram, std::uint32_t t);
void set_native_thread_name(const std::string& name);
// Classes 0 to 4; above 4 throws std::runtime_error("Invalid thread priority!").
void set_native_thread_priority(int priority_class);

// Thread queues, identified by run_queue_id or the N64 address of a head word. Insert refuses
// (answers false for) a thread that is linked into a queue already.
bool thread_queue_insert(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t t);
std::uint32_t thread_queue_pop(std::uint8_t* rdram, std::uint32_t queue);
bool thread_queue_remove(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t t);
bool thread_queue_empty(std::uint8_t* rdram, std::uint32_t queue);
std::uint32_t thread_queue_peek(std::uint8_t* rdram, std::uint32_t queue);

// Scheduling, on the thread that holds the baton. schedule_running_thread leaves a thread that
// is in a queue already where it is.
void schedule_running_thread(std::uint8_t* rdram, std::uint32_t t);
void check_running_queue(std::uint8_t* rdram);
void run_next_thread(std::uint8_t* rdram);
void run_next_thread_and_wait(std::uint8_t* rdram);
void resume_thread_and_wait(std::uint8_t* rdram, UltraThreadContext* target);
void wait_for_resumed(std::uint8_t* rdram, UltraThreadContext* own);
// Puts the current thread into the run queue and runs `target`.
void yield_to(std::uint8_t* rdram, UltraThreadContext* target);

// Replaces the game's idle loop: delivers messages from host threads and gives way to every
// more urgent thread. Never returns (ends by osemu::thread_terminated at shutdown).
[[noreturn]] void idle_loop(std::uint8_t* rdram);
// Waits for one message from a host thread (at most 1 ms with `timed`), then gives way.
void wait_for_external_message_and_reschedule(std::uint8_t* rdram, bool timed);

// The thread cleaner. init_thread_cleanup also resets the thread state of a previous run.
void init_thread_cleanup();
void queue_thread_cleanup(UltraThreadContext* context);
// Unwinds every N64 thread that is still alive (each ends through osemu::thread_terminated at
// its next wait or OS call), joins their host threads, then joins the cleaner.
void join_thread_cleaner();

} // namespace osemu

// The entry point translated mod code calls where its thread pauses itself for good (a branch
// to itself): the idle loop above. Never returns.
extern "C" [[noreturn]] void pause_self(std::uint8_t* rdram);
