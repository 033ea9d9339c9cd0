// N64 message queues in RDRAM and the delivery of messages posted by host threads.
#include "osemu/mesgqueue.h"

#include <cstdio>
#include <deque>
#include <stdexcept>
#include <unordered_map>

#include "internal.h"

namespace osemu {

using detail::word;

namespace {

namespace mq_field = osmesgqueue;

// One bit per MessageSource. It is read when a message is posted, so a change does not affect
// messages already pending.
std::atomic<std::uint8_t> requeue_bits{0};
std::atomic<void (*)(std::uint32_t)> wait_hook{nullptr};
thread_local std::uint32_t tl_poll_counter = 0;

// Stores the message when there is room and wakes the first waiting receiver.
bool put_message(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t msg, bool jam) {
    // Both are references into RDRAM, so assigning to them below updates the queue itself.
    std::uint32_t& valid = word(rdram, mq + mq_field::valid_count);
    std::uint32_t& first = word(rdram, mq + mq_field::first);
    const std::int32_t count = static_cast<std::int32_t>(word(rdram, mq + mq_field::msg_count));
    // The comparison is signed. A queue with a count of 0 is full from the start, so the
    // remainders below never divide by zero.
    if (static_cast<std::int32_t>(valid) >= count) return false;
    std::uint32_t index;
    if (jam) {
        // A jammed message goes in front of the oldest one, so first steps back. Adding count
        // keeps the dividend from going negative: with count 4 and first 0, (0 + 4 - 1) % 4 gives
        // slot 3.
        first = static_cast<std::uint32_t>((static_cast<std::int32_t>(first) + count - 1) % count);
        index = first;
    } else {
        // The first free slot follows the stored messages and wraps around: with count 4, first 3
        // and valid 2 it is slot 1.
        index = static_cast<std::uint32_t>((static_cast<std::int32_t>(first) + static_cast<std::int32_t>(valid)) % count);
    }
    word(rdram, word(rdram, mq + mq_field::msg) + 4 * index) = msg;
    valid += 1;
    // The receiver is only made ready to run here. It takes the message itself once it runs, after
    // checking valid_count again in mesg_queue_recv.
    if (!thread_queue_empty(rdram, mq + mq_field::mtqueue)) {
        schedule_running_thread(rdram, thread_queue_pop(rdram, mq + mq_field::mtqueue));
    }
    return true;
}

void post(const QueuedMessage& message) { detail::post_pending(message); }

// Only an N64 thread can wait in a queue (the boot code runs on none).
void require_n64_thread() {
    if (get_current_thread() == 0) throw std::logic_error("blocking message call outside an N64 thread");
}

// Messages from host threads that found their queue full and are kept for it, oldest first.
// Touched only by the thread that holds the baton.
struct HeldMessages {
    std::deque<QueuedMessage> messages;
    bool drop_reported = false;
};
std::unordered_map<std::uint32_t, HeldMessages> held_by_queue;
std::size_t held_total = 0;   // messages in all of held_by_queue: 0 keeps the common path free

// Moves held messages into their queue while it has room; true when none is left.
bool release_held(std::uint8_t* rdram, std::uint32_t mq, HeldMessages& held) {
    while (!held.messages.empty()) {
        // This refers to the deque's own element, so it must not be used after pop_front. The
        // message is popped only once it is stored, so a full queue loses nothing.
        const QueuedMessage& message = held.messages.front();
        if (!put_message(rdram, mq, message.message, message.jam)) return false;
        held.messages.pop_front();
        --held_total;
    }
    return true;
}

void release_held_for(std::uint8_t* rdram, std::uint32_t mq) {
    if (held_total == 0) return;
    auto it = held_by_queue.find(mq);
    if (it != held_by_queue.end()) release_held(rdram, mq, it->second);
}

void hold(HeldMessages& held, const QueuedMessage& message) {
    if (held.messages.size() < max_held_messages) {
        held.messages.push_back(message);
        ++held_total;
        return;
    }
    // An entry stays in held_by_queue after its messages are released, and the flag with it. The
    // report therefore comes once per queue until discard_held_messages clears the map.
    if (!held.drop_reported) {
        held.drop_reported = true;
        std::fprintf(stderr,
                     "[ZORVA] message queue 0x%08X stays full: %zu messages from host threads are waiting for "
                     "it, further ones are dropped\n",
                     message.queue, max_held_messages);
    }
}

// A message for a queue that holds older ones goes behind them, so each queue gets its messages
// in the order they were posted.
void deliver_message(std::uint8_t* rdram, const QueuedMessage& message) {
    // If older messages remain after release_held, the queue is still full. The new message then
    // waits behind them, even a jammed one, or is dropped when it has no requeue flag. If all of
    // them fitted, it is tried like any other message below.
    if (held_total != 0) {
        auto it = held_by_queue.find(message.queue);
        if (it != held_by_queue.end() && !release_held(rdram, message.queue, it->second)) {
            if (message.requeue) hold(it->second, message);
            return;
        }
    }
    if (put_message(rdram, message.queue, message.message, message.jam) || !message.requeue) return;
    // The index operator creates the entry the first time a queue has to hold a message.
    hold(held_by_queue[message.queue], message);
}

} // namespace

namespace detail {

// Built on first use, which C++ makes thread-safe, so host threads may post at any time. The 192
// is an initial capacity, not a limit: enqueue allocates more when needed.
moodycamel::BlockingConcurrentQueue<QueuedMessage>& pending_messages() {
    static moodycamel::BlockingConcurrentQueue<QueuedMessage> queue(192);
    return queue;
}

std::atomic<std::uint64_t> messages_posted{0};
std::atomic<std::uint64_t> messages_delivered{0};
std::atomic<bool> retrace_undelivered{false};

void post_pending(const QueuedMessage& message) {
    // Counted before the enqueue, since a game thread may take the message at once. In the other
    // order messages_delivered could briefly run ahead of messages_posted.
    messages_posted.fetch_add(1, std::memory_order_seq_cst);
    pending_messages().enqueue(message);
}

void deliver(std::uint8_t* rdram, const QueuedMessage& message) {
    switch (message.kind) {
    case QueuedMessage::Kind::message:
        deliver_message(rdram, message);
        // Cleared whether the retrace was stored, held or dropped: the flag tells only that a game
        // thread has handled it.
        if (message.retrace) retrace_undelivered.store(false, std::memory_order_release);
        break;
    case QueuedMessage::Kind::start_thread:
        start_thread_request(rdram, message.queue);
        break;
    // Carries no work. Its arrival is enough to end a blocking wait on the pending queue, and it
    // still counts as delivered to keep the two counters level.
    case QueuedMessage::Kind::wake:
        break;
    }
    // Counted last, so that equal counters mean the effects of the posted messages have been
    // applied too.
    messages_delivered.fetch_add(1, std::memory_order_seq_cst);
}

void discard_held_messages() {
    held_by_queue.clear();
    held_total = 0;
}

} // namespace detail

void osCreateMesgQueue(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t msg, std::int32_t count) {
    word(rdram, mq + mq_field::mtqueue) = 0;
    word(rdram, mq + mq_field::fullqueue) = 0;
    word(rdram, mq + mq_field::valid_count) = 0;
    word(rdram, mq + mq_field::first) = 0;
    word(rdram, mq + mq_field::msg_count) = static_cast<std::uint32_t>(count);
    word(rdram, mq + mq_field::msg) = msg;
}

bool mesg_queue_send(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t msg, bool jam, bool block) {
    // A loop, because being woken does not reserve a slot. mesg_queue_recv schedules one sender
    // and then lets held messages fill the room, so the sender can find the queue full again and
    // must wait once more.
    while (static_cast<std::int32_t>(word(rdram, mq + mq_field::valid_count)) >=
           static_cast<std::int32_t>(word(rdram, mq + mq_field::msg_count))) {
        if (!block) return false;
        require_n64_thread();
        thread_queue_insert(rdram, mq + mq_field::fullqueue, get_current_thread());
        run_next_thread_and_wait(rdram);
    }
    // The result can be ignored: the loop ended with room in the queue, and this thread has not
    // given up the baton since.
    put_message(rdram, mq, msg, jam);
    return true;
}

bool mesg_queue_recv(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t out, bool block) {
    // Loaded once, so that the calls with the queue's address and the closing call with 0 go to
    // the same hook even if it is replaced during the wait.
    auto* hook = wait_hook.load(std::memory_order_relaxed);
    while (word(rdram, mq + mq_field::valid_count) == 0) {
        if (!block) return false;
        require_n64_thread();
        if (hook) hook(mq);
        thread_queue_insert(rdram, mq + mq_field::mtqueue, get_current_thread());
        run_next_thread_and_wait(rdram);
    }
    // A blocking receive reports 0 even when it did not have to wait.
    if (block && hook) hook(0);
    std::uint32_t& first = word(rdram, mq + mq_field::first);
    const std::int32_t count = static_cast<std::int32_t>(word(rdram, mq + mq_field::msg_count));
    // With an out address of 0 the message is still removed from the queue, but its value is
    // discarded.
    if (out != 0) word(rdram, out) = word(rdram, word(rdram, mq + mq_field::msg) + 4 * first);
    first = static_cast<std::uint32_t>((static_cast<std::int32_t>(first) + 1) % count);
    // The slot must be given up before the steps below: put_message, reached through
    // release_held_for, would otherwise still see a full queue.
    word(rdram, mq + mq_field::valid_count) -= 1;
    if (!thread_queue_empty(rdram, mq + mq_field::fullqueue)) {
        schedule_running_thread(rdram, thread_queue_pop(rdram, mq + mq_field::fullqueue));
    }
    release_held_for(rdram, mq);   // room appeared: the oldest held message takes it
    return true;
}

namespace {
std::int32_t send_or_jam(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t msg, std::int32_t block, bool jam) {
    // A host thread cannot touch the queue, so its message is posted and 0 returned at once,
    // whatever block says. It is posted without requeue: if the queue is full on delivery, the
    // message is dropped.
    if (!is_game_thread()) {
        enqueue_external_message(mq, msg, jam, false);
        return 0;
    }
    detail::check_terminated();
    // Messages already posted by host threads go in first, so they keep their place ahead of this
    // one.
    dequeue_external_messages(rdram);
    // Only the value 1 blocks; with any other value a full queue gives -1.
    const bool sent = mesg_queue_send(rdram, mq, msg, jam, block == 1);
    check_running_queue(rdram);
    return sent ? 0 : -1;
}
} // namespace

std::int32_t osSendMesg(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t msg, std::int32_t block) {
    return send_or_jam(rdram, mq, msg, block, false);
}

std::int32_t osJamMesg(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t msg, std::int32_t block) {
    return send_or_jam(rdram, mq, msg, block, true);
}

std::int32_t osRecvMesg(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t out, std::int32_t block) {
    // Receiving needs the baton, which a host thread never holds: it touches no queue.
    if (!is_game_thread()) {
        // A blocking caller expects a message on return and none can be supplied here, so it
        // throws; a non-blocking call gets the same -1 as for an empty queue.
        if (block == 1) throw std::logic_error("blocking message call outside an N64 thread");
        return -1;
    }
    detail::check_terminated();
    dequeue_external_messages(rdram);
    const bool received = mesg_queue_recv(rdram, mq, out, block == 1);
    check_running_queue(rdram);
    return received ? 0 : -1;
}

std::int32_t mesg_queue_valid_count(std::uint8_t* rdram, std::uint32_t mq) {
    return static_cast<std::int32_t>(word(rdram, mq + mq_field::valid_count));
}

void enqueue_external_message(std::uint32_t mq, std::uint32_t msg, bool jam, bool requeue) {
    QueuedMessage message;
    message.queue = mq;
    message.message = msg;
    message.jam = jam;
    message.requeue = requeue;
    post(message);
}

void enqueue_event_message(std::uint32_t mq, std::uint32_t msg, bool jam, MessageSource source) {
    // The source's numeric value selects its bit: bits 0b100 and a source of value 2 give 1, so
    // the message is held if its queue is full.
    const bool requeue = (requeue_bits.load(std::memory_order_relaxed) >> static_cast<unsigned>(source)) & 1;
    enqueue_external_message(mq, msg, jam, requeue);
}

namespace detail {
void post_retrace(std::uint32_t mq, std::uint32_t msg) {
    QueuedMessage message;
    message.queue = mq;
    message.message = msg;
    message.requeue = (requeue_bits.load(std::memory_order_relaxed) >> static_cast<unsigned>(MessageSource::Vi)) & 1;
    message.retrace = true;
    post(message);
}
} // namespace detail

void set_requeue_flags(RequeueFlags flags) { requeue_bits.store(flags.bits()); }

void set_wait_hook(void (*hook)(std::uint32_t)) { wait_hook.store(hook); }

// Each pending message is handled once: delivered, held for its full queue, or dropped.
void dequeue_external_messages(std::uint8_t* rdram) {
    auto& pending = detail::pending_messages();
    QueuedMessage message;
    while (pending.try_dequeue(message)) detail::deliver(rdram, message);
}

void wait_for_external_message(std::uint8_t* rdram) {
    QueuedMessage message;
    // Sleeps without a time limit until something is posted; a wake message serves to end it. Just
    // one message is delivered per call.
    detail::pending_messages().wait_dequeue(message);
    detail::deliver(rdram, message);
}

void wait_for_external_message_timed(std::uint8_t* rdram, std::uint32_t timeout_ms) {
    QueuedMessage message;
    auto& pending = detail::pending_messages();
    // A timeout of 0 polls without sleeping. The product is computed in 64 bits because 5,000,000
    // ms is already 5,000,000,000 microseconds, too large for 32 bits.
    const bool got = timeout_ms == 0 ? pending.try_dequeue(message)
                                     : pending.wait_dequeue_timed(message, std::int64_t(timeout_ms) * 1000);
    if (got) detail::deliver(rdram, message);
}

void loop_backedge_poll(std::uint8_t* rdram, kravel_context*) {
    // Lets through one call in 1024 on each thread, keeping the cost in tight loops low. The
    // counter's wrap-around does not disturb this, as 1024 divides 2^32.
    if ((++tl_poll_counter & 0x3FF) != 0) return;
    if (!is_game_thread() || get_current_thread() == 0) return;
    detail::check_terminated();
    // At most eight messages are taken per poll, so a steady stream of posts cannot keep the
    // game's loop here; the rest stay pending for a later call.
    for (int i = 0; i < 8; ++i) wait_for_external_message_timed(rdram, 0);
    check_running_queue(rdram);
}

} // namespace osemu
