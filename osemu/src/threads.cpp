// N64 threads: one host thread each, one baton between them.
#include "osemu/threads.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "internal.h"
#include "osemu/callbacks.h"
#include "platform/thread.h"

namespace osemu {

using detail::set_thread_context;
using detail::thread_context;
using detail::thread_priority;
using detail::word;

namespace {

thread_local std::uint32_t tl_current_thread = 0;
thread_local bool tl_game_thread = false;

// Head of the run queue. Touched only by the holder of the baton.
std::uint32_t run_queue_head = 0;

// Set once the first N64 thread has been given the baton by a host thread without one.
std::atomic<bool> baton_given{false};

threads_callbacks_t thread_callbacks;

// Every context whose host thread has not been joined yet.
std::mutex registry_mutex;
std::condition_variable registry_changed;
std::unordered_set<UltraThreadContext*> live_contexts;

moodycamel::BlockingConcurrentQueue<UltraThreadContext*> cleaner_queue(192);
std::thread cleaner_thread;

std::uint32_t& queue_head(std::uint8_t* rdram, std::uint32_t queue) {
    return queue == run_queue_id ? run_queue_head : word(rdram, queue);
}

void set_state(std::uint8_t* rdram, std::uint32_t t, std::uint16_t state) {
    kravel::mem_h(rdram, t + osthread::state) = state;
}

std::uint16_t get_state(std::uint8_t* rdram, std::uint32_t t) { return kravel::mem_h(rdram, t + osthread::state); }

void unregister_context(UltraThreadContext* context) {
    {
        std::lock_guard lock(registry_mutex);
        live_contexts.erase(context);
    }
    registry_changed.notify_all();
}

// Whether t is linked into the thread queue its `queue` field names.
bool in_thread_queue(std::uint8_t* rdram, std::uint32_t t) {
    const std::uint32_t queue = word(rdram, t + osthread::queue);
    if (queue == 0) return false;
    for (std::uint32_t entry = queue_head(rdram, queue); entry != 0; entry = word(rdram, entry + osthread::next)) {
        if (entry == t) return true;
    }
    return false;
}

// A start request changes nothing for a thread that has ended, runs, or is in a queue already
// (runnable, or waiting in a message queue, where it stays).
bool can_start(std::uint8_t* rdram, std::uint32_t t) {
    return thread_context(rdram, t) != nullptr && t != tl_current_thread && !in_thread_queue(rdram, t);
}

void thread_func(std::uint8_t* rdram, std::uint32_t t, std::uint32_t entry, std::uint32_t arg,
                 UltraThreadContext* context) {
    tl_current_thread = t;
    tl_game_thread = true;
    platform::install_alternate_signal_stack();
    set_native_thread_name(get_game_thread_name(rdram, t));
    context->ready.signal();

    try {
        wait_for_resumed(rdram, context);
        if (thread_context(rdram, t) == context) {
            try {
                const std::uint32_t sp = word(rdram, t + osthread::stack);
                if (auto* run = get_runtime_hooks().run_thread_function) {
                    run(rdram, entry, sp, arg);
                } else {
                    run_thread_function_default(rdram, entry, sp, arg);
                }
            } catch (const thread_terminated&) {
            }
            // Ended by itself (returned or destroyed itself): it still holds the baton.
            if (!context->terminate.load(std::memory_order_acquire) && thread_context(rdram, t) == context) {
                set_thread_context(rdram, t, nullptr);
                if (!detail::shutting_down.load(std::memory_order_acquire)) run_next_thread(rdram);
            }
        }
    } catch (const thread_terminated&) {
        // Destroyed while it waited, possibly before it ever ran.
    }
    queue_thread_cleanup(context);
}

void thread_cleaner_func() {
    platform::install_alternate_signal_stack();
    set_native_thread_name("Thread Cleaner");
    for (;;) {
        UltraThreadContext* context = nullptr;
        cleaner_queue.wait_dequeue(context);
        if (context == nullptr) return;
        std::thread host;
        {
            // Its creator holds the lock until it is done with the context (osCreateThread).
            std::lock_guard lock(registry_mutex);
            host = std::move(context->host_thread);
        }
        host.join();
        unregister_context(context);
        delete context;
    }
}

} // namespace

namespace detail {
std::atomic<bool> shutting_down{false};
std::atomic<bool> idle_waiting{false};
std::atomic<std::uint64_t> baton_passes{0};
std::atomic<bool> baton_in_flight{false};

void check_terminated() {
    if (tl_current_thread != 0 && shutting_down.load(std::memory_order_acquire)) throw thread_terminated();
}

void start_thread_request(std::uint8_t* rdram, std::uint32_t t) {
    if (can_start(rdram, t)) schedule_running_thread(rdram, t);
}
} // namespace detail

std::uint32_t get_current_thread() { return tl_current_thread; }
bool is_game_thread() { return tl_game_thread; }
void mark_game_thread() { tl_game_thread = true; }

std::vector<kravel_context>& hook_context_stack() {
    thread_local std::vector<kravel_context> stack(1, kravel_context{});
    return stack;
}

void set_thread_name_callback(const threads_callbacks_t& callbacks) { thread_callbacks = callbacks; }

std::string get_game_thread_name(std::uint8_t* rdram, std::uint32_t t) {
    if (thread_callbacks.get_game_thread_name) return thread_callbacks.get_game_thread_name(rdram, t);
    return "Game Thread " + std::to_string(static_cast<std::int32_t>(word(rdram, t + osthread::id)));
}

void set_native_thread_name(const std::string& name) { platform::set_current_thread_name(name); }

void set_native_thread_priority(int priority_class) {
    if (priority_class < 0 || priority_class > 4) throw std::runtime_error("Invalid thread priority!");
    // The host scheduling priority is left as it is: correctness never depends on it.
}

// Thread queues ------------------------------------------------------------------------------

bool thread_queue_insert(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t t) {
    // Linking a thread that is in a queue already would make its lists share (or loop through)
    // its one `next` field.
    if (in_thread_queue(rdram, t)) return false;
    const std::int32_t priority = thread_priority(rdram, t);
    std::uint32_t* link = &queue_head(rdram, queue);
    while (*link != 0 && thread_priority(rdram, *link) > priority) link = &word(rdram, *link + osthread::next);
    word(rdram, t + osthread::next) = *link;
    *link = t;
    word(rdram, t + osthread::queue) = queue;
    return true;
}

std::uint32_t thread_queue_pop(std::uint8_t* rdram, std::uint32_t queue) {
    std::uint32_t& head = queue_head(rdram, queue);
    const std::uint32_t t = head;
    head = word(rdram, t + osthread::next);
    word(rdram, t + osthread::queue) = 0;
    return t;
}

bool thread_queue_remove(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t t) {
    if (queue == 0) return false;
    for (std::uint32_t* link = &queue_head(rdram, queue); *link != 0; link = &word(rdram, *link + osthread::next)) {
        if (*link == t) {
            *link = word(rdram, t + osthread::next);
            return true;
        }
    }
    return false;
}

bool thread_queue_empty(std::uint8_t* rdram, std::uint32_t queue) { return queue_head(rdram, queue) == 0; }
std::uint32_t thread_queue_peek(std::uint8_t* rdram, std::uint32_t queue) { return queue_head(rdram, queue); }

// Scheduling ---------------------------------------------------------------------------------

void schedule_running_thread(std::uint8_t* rdram, std::uint32_t t) {
    if (thread_queue_insert(rdram, run_queue_id, t)) set_state(rdram, t, 1);
}

void wait_for_resumed(std::uint8_t* rdram, UltraThreadContext* own) {
    // No time-out: the shutdown signals every live thread (join_thread_cleaner).
    own->running.wait();
    detail::baton_in_flight.store(false, std::memory_order_release);
    if (own->terminate.load(std::memory_order_acquire) || thread_context(rdram, tl_current_thread) != own) {
        throw thread_terminated();
    }
}

void run_next_thread(std::uint8_t* rdram) {
    if (thread_queue_empty(rdram, run_queue_id)) throw std::runtime_error("No threads left to run!\n");
    const std::uint32_t next = thread_queue_pop(rdram, run_queue_id);
    detail::baton_passes.fetch_add(1, std::memory_order_release);
    detail::baton_in_flight.store(true, std::memory_order_release);
    thread_context(rdram, next)->running.signal();
}

void run_next_thread_and_wait(std::uint8_t* rdram) {
    UltraThreadContext* own = thread_context(rdram, tl_current_thread);
    run_next_thread(rdram);
    wait_for_resumed(rdram, own);
}

void resume_thread_and_wait(std::uint8_t* rdram, UltraThreadContext* target) {
    UltraThreadContext* own = thread_context(rdram, tl_current_thread);
    detail::baton_passes.fetch_add(1, std::memory_order_release);
    detail::baton_in_flight.store(true, std::memory_order_release);
    target->running.signal();
    wait_for_resumed(rdram, own);
}

void yield_to(std::uint8_t* rdram, UltraThreadContext* target) {
    schedule_running_thread(rdram, tl_current_thread);
    resume_thread_and_wait(rdram, target);
}

void check_running_queue(std::uint8_t* rdram) {
    const std::uint32_t current = tl_current_thread;
    if (current == 0 || run_queue_head == 0) return;
    if (thread_priority(rdram, run_queue_head) > thread_priority(rdram, current)) {
        const std::uint32_t next = thread_queue_pop(rdram, run_queue_id);
        schedule_running_thread(rdram, current);
        resume_thread_and_wait(rdram, thread_context(rdram, next));
    }
}

// OS calls -----------------------------------------------------------------------------------

void osCreateThread(std::uint8_t* rdram, std::uint32_t t, std::int32_t id, std::uint32_t entry,
                    std::uint32_t arg, std::uint32_t sp, std::int32_t priority) {
    word(rdram, t + osthread::next) = 0;
    word(rdram, t + osthread::queue) = 0;
    word(rdram, t + osthread::priority) = static_cast<std::uint32_t>(priority);
    word(rdram, t + osthread::id) = static_cast<std::uint32_t>(id);
    set_state(rdram, t, 0);
    word(rdram, t + osthread::stack) = sp - 16;

    auto* context = new UltraThreadContext;
    context->thread = t;
    set_thread_context(rdram, t, context);
    // Under the registry lock until the new thread is set up: a thread woken by the shutdown may
    // end at once, and the cleaner must not join or free it before this call is done with it.
    std::lock_guard lock(registry_mutex);
    try {
        context->host_thread = std::thread(thread_func, rdram, t, entry, arg, context);
    } catch (const std::system_error&) {
        set_thread_context(rdram, t, nullptr);
        delete context;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "osCreateThread");
    }
    live_contexts.insert(context);
    // Created while the runtime unwinds, after every live thread was woken: it ends at its first
    // wait, like every other thread.
    if (detail::shutting_down.load(std::memory_order_acquire)) {
        context->terminate.store(true, std::memory_order_release);
        context->running.signal();
    }
    context->ready.wait();
}

void osStartThread(std::uint8_t* rdram, std::uint32_t t) {
    if (tl_current_thread != 0) {
        if (can_start(rdram, t)) schedule_running_thread(rdram, t);
        check_running_queue(rdram);
        return;
    }
    if (!baton_given.exchange(true, std::memory_order_acq_rel)) {
        // The boot code holds the baton: it passes to t, and the boot code runs no further
        // translated code (it unwinds at once), so exactly one N64 thread runs.
        schedule_running_thread(rdram, t);
        tl_game_thread = false;
        run_next_thread(rdram);
        throw thread_terminated();
    }
    // A host thread without the baton: a game thread starts t at its next delivery.
    QueuedMessage request;
    request.queue = t;
    request.kind = QueuedMessage::Kind::start_thread;
    detail::post_pending(request);
}

void osStopThread(std::uint8_t* rdram, std::uint32_t t) {
    if (t != 0 && t != tl_current_thread) return;
    if (tl_current_thread == 0) return;
    run_next_thread_and_wait(rdram);
}

void osDestroyThread(std::uint8_t* rdram, std::uint32_t t) {
    if (t == 0 || t == tl_current_thread) {
        if (tl_current_thread != 0) throw thread_terminated();
        return;
    }
    if (get_state(rdram, t) != 0) thread_queue_remove(rdram, word(rdram, t + osthread::queue), t);
    if (UltraThreadContext* context = thread_context(rdram, t)) {
        set_thread_context(rdram, t, nullptr);
        context->terminate.store(true, std::memory_order_release);
        context->running.signal();
    }
}

void osSetThreadPri(std::uint8_t* rdram, std::uint32_t t, std::int32_t priority) {
    if (t == 0) t = tl_current_thread;
    if (t == 0 || thread_priority(rdram, t) == priority) return;
    word(rdram, t + osthread::priority) = static_cast<std::uint32_t>(priority);
    if (t != tl_current_thread && get_state(rdram, t) == 1 && thread_queue_remove(rdram, run_queue_id, t)) {
        thread_queue_insert(rdram, run_queue_id, t);
    }
    check_running_queue(rdram);
}

std::int32_t osGetThreadPri(std::uint8_t* rdram, std::uint32_t t) {
    if (t == 0) t = tl_current_thread;
    return t == 0 ? 0 : thread_priority(rdram, t);
}

std::int32_t osGetThreadId(std::uint8_t* rdram, std::uint32_t t) {
    if (t == 0) t = tl_current_thread;
    return t == 0 ? 0 : static_cast<std::int32_t>(word(rdram, t + osthread::id));
}

// Idle ---------------------------------------------------------------------------------------

void idle_loop(std::uint8_t* rdram) {
    for (;;) {
        detail::check_terminated();
        // Every other N64 thread waits while this one holds the baton here.
        QueuedMessage message;
        detail::idle_waiting.store(true, std::memory_order_seq_cst);
        detail::baton_passes.fetch_add(1, std::memory_order_release);
        detail::pending_messages().wait_dequeue(message);
        detail::idle_waiting.store(false, std::memory_order_seq_cst);
        detail::deliver(rdram, message);
        detail::check_terminated();
        check_running_queue(rdram);
    }
}

} // namespace osemu

extern "C" void pause_self(std::uint8_t* rdram) { osemu::idle_loop(rdram); }

namespace osemu {

void wait_for_external_message_and_reschedule(std::uint8_t* rdram, bool timed) {
    if (timed) {
        wait_for_external_message_timed(rdram, 1);
    } else {
        wait_for_external_message(rdram);
    }
    check_running_queue(rdram);
}

// Cleaner and shutdown -----------------------------------------------------------------------

void init_thread_cleanup() {
    run_queue_head = 0;
    baton_given.store(false);
    detail::baton_in_flight.store(false);
    detail::shutting_down.store(false);
    detail::discard_held_messages();
    detail::idle_waiting.store(false);
    cleaner_thread = std::thread(thread_cleaner_func);
}

void queue_thread_cleanup(UltraThreadContext* context) { cleaner_queue.enqueue(context); }

std::size_t live_thread_count() {
    std::lock_guard lock(registry_mutex);
    return live_contexts.size();
}

void join_thread_cleaner() {
    detail::shutting_down.store(true, std::memory_order_release);
    std::size_t woken = 0;
    {
        std::lock_guard lock(registry_mutex);
        for (UltraThreadContext* context : live_contexts) {
            context->terminate.store(true, std::memory_order_release);
            context->running.signal();
        }
        woken = live_contexts.size();
    }
    // A thread that holds the baton may be waiting for a message from a host thread.
    for (std::size_t i = 0; i < woken; ++i) {
        QueuedMessage wake;
        wake.kind = QueuedMessage::Kind::wake;
        detail::post_pending(wake);
    }
    {
        std::unique_lock lock(registry_mutex);
        registry_changed.wait(lock, [] { return live_contexts.empty(); });
    }
    if (cleaner_thread.joinable()) {
        cleaner_queue.enqueue(nullptr);
        cleaner_thread.join();
    }
    // Leftovers of this run (wake-ups, undelivered messages) do not reach the next one.
    QueuedMessage leftover;
    while (detail::pending_messages().try_dequeue(leftover)) {
        detail::messages_delivered.fetch_add(1);
    }
    detail::discard_held_messages();
}

} // namespace osemu
