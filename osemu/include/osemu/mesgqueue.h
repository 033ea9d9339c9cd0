// N64 message queues, messages from host threads and the loop poll.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kravel/kravel.h"

namespace osemu {

// OSMesgQueue fields (N64 byte offsets).
namespace osmesgqueue {
constexpr std::uint32_t mtqueue = 0x00;
constexpr std::uint32_t fullqueue = 0x04;
constexpr std::uint32_t valid_count = 0x08;
constexpr std::uint32_t first = 0x0C;
constexpr std::uint32_t msg_count = 0x10;
constexpr std::uint32_t msg = 0x14;
} // namespace osmesgqueue

enum class MessageSource : std::uint8_t { Timer = 0, Sp = 1, Si = 2, Ai = 3, Vi = 4, Pi = 5, Dp = 6 };

// Per source: whether a message that finds its queue full is posted again later.
struct RequeueFlags {
    bool timer = false, sp = false, si = false, ai = false, vi = false, pi = false, dp = false;
    std::uint8_t bits() const {
        return std::uint8_t(timer | sp << 1 | si << 2 | ai << 3 | vi << 4 | pi << 5 | dp << 6);
    }
};

// A message posted by a host thread, delivered into the RDRAM queue by a game thread.
struct QueuedMessage {
    enum class Kind : std::uint8_t {
        message,        // deliver `message` into `queue`
        start_thread,   // osStartThread of `queue` (an OSThread) by a thread without the baton
        wake,           // nothing to deliver; wakes a waiting game thread
    };
    std::uint32_t queue = 0;
    std::uint32_t message = 0;
    bool jam = false;
    bool requeue = false;
    bool retrace = false;   // a VI retrace: the VI thread posts the next only once this one is delivered
    Kind kind = Kind::message;
};

// N64 OS calls; block == 1 blocks, anything else does not. Results: 0, or -1 (would block).
void osCreateMesgQueue(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t msg, std::int32_t count);
std::int32_t osSendMesg(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t msg, std::int32_t block);
std::int32_t osJamMesg(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t msg, std::int32_t block);
std::int32_t osRecvMesg(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t out, std::int32_t block);

// The cores, on the thread that holds the baton.
bool mesg_queue_send(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t msg, bool jam, bool block);
bool mesg_queue_recv(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t out, bool block);

// Messages from host threads that find their queue full and are to be kept (RequeueFlags) wait
// per queue, in order, and enter the queue as room appears; beyond this many per queue they are
// dropped (reported once per queue on stderr).
constexpr std::size_t max_held_messages = 256;

// Posting from any thread.
void enqueue_external_message(std::uint32_t mq, std::uint32_t msg, bool jam, bool requeue);
void enqueue_event_message(std::uint32_t mq, std::uint32_t msg, bool jam, MessageSource source);
void set_requeue_flags(RequeueFlags flags);

// Delivery, on a game thread.
void dequeue_external_messages(std::uint8_t* rdram);
void wait_for_external_message(std::uint8_t* rdram);
void wait_for_external_message_timed(std::uint8_t* rdram, std::uint32_t timeout_ms);

// Optional: called with the queue address when a receive starts blocking, and with 0 when it has
// its message.
void set_wait_hook(void (*hook)(std::uint32_t mq));

// Called by translated code on the backward branch of its loops.
void loop_backedge_poll(std::uint8_t* rdram, kravel_context* ctx);

} // namespace osemu
