// State shared between the OS-emulation units.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "kravel/kravel.h"
#include "osemu/mesgqueue.h"
#include "osemu/threads.h"

namespace osemu::detail {

// Messages from host threads, waiting for a game thread to deliver them.
moodycamel::BlockingConcurrentQueue<QueuedMessage>& pending_messages();

// Hands a message to the game threads (counted for settled()).
void post_pending(const QueuedMessage& message);

// What settled() reads: messages handed to the game threads and messages delivered, and whether
// the idle thread waits for one.
extern std::atomic<std::uint64_t> messages_posted;
extern std::atomic<std::uint64_t> messages_delivered;
extern std::atomic<bool> idle_waiting;

// Set while a retrace posted by the VI thread waits for a game thread to deliver it.
extern std::atomic<bool> retrace_undelivered;

// Posts a VI retrace message (marked, so that its delivery clears retrace_undelivered).
void post_retrace(std::uint32_t mq, std::uint32_t msg);

// Counts the baton's hand-overs between N64 threads (and the idle thread's waits for a message).
extern std::atomic<std::uint64_t> baton_passes;
// Set from a hand-over of the baton until the host runs the thread it went to.
extern std::atomic<bool> baton_in_flight;

// Set while the runtime unwinds its N64 threads.
extern std::atomic<bool> shutting_down;

// Throws osemu::thread_terminated on a game thread when the runtime is shutting down.
void check_terminated();

// Applies a start request posted by a host thread without the baton.
void start_thread_request(std::uint8_t* rdram, std::uint32_t t);

// Delivers one posted message on the thread that holds the baton: into its queue, else held for
// the queue (requeued messages, up to max_held_messages) or dropped.
void deliver(std::uint8_t* rdram, const QueuedMessage& message);

// Forgets the messages held for full queues (between runs of the runtime).
void discard_held_messages();

// Pacing of controller reads against the frames the game draws (events and controller shims).
// Whether a controller read now hands the game the host's input: no graphics task is being drawn,
// or a drawn one's DP message waits for this read (so the game draws a frame after it), or one
// waited in vain since the last read. Called once a read.
bool controller_read_hands_over();
// After a read that handed the input over: posts the DP message that waited for it.
void release_dp_held_for_read();
// Set while input the game has not been handed yet waits for such a read.
extern std::atomic<bool> controller_input_waiting;

inline std::uint32_t& word(std::uint8_t* rdram, std::uint32_t address) { return kravel::mem_w(rdram, address); }

inline UltraThreadContext* thread_context(std::uint8_t* rdram, std::uint32_t t) {
    std::uint64_t value;
    std::memcpy(&value, kravel::mem_ptr(rdram, t + osthread::context), sizeof value);
    return reinterpret_cast<UltraThreadContext*>(static_cast<std::uintptr_t>(value));
}

inline void set_thread_context(std::uint8_t* rdram, std::uint32_t t, UltraThreadContext* context) {
    const std::uint64_t value = reinterpret_cast<std::uintptr_t>(context);
    std::memcpy(kravel::mem_ptr(rdram, t + osthread::context), &value, sizeof value);
}

inline std::int32_t thread_priority(std::uint8_t* rdram, std::uint32_t t) {
    return static_cast<std::int32_t>(word(rdram, t + osthread::priority));
}

} // namespace osemu::detail
