// COUNT, OS time and the timer thread.
#include "osemu/timers.h"

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <variant>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "internal.h"
#include "osemu/mesgqueue.h"
#include "osemu/threads.h"
#include "platform/thread.h"

namespace osemu {

namespace {

std::atomic<std::int64_t> time_offset{0};

// A timer as it was when it was set: the thread never orders by what RDRAM holds now, since the
// game may rewrite the record while the timer is active.
struct AddTimerAction {
    std::uint32_t timer;
    std::uint64_t value;
    std::uint64_t interval;
    std::uint32_t mq;
    std::uint32_t msg;
};
struct RemoveTimerAction {
    std::uint32_t timer;
};
struct StopTimerThreadAction {};
using TimerAction = std::variant<AddTimerAction, RemoveTimerAction, StopTimerThreadAction>;

moodycamel::BlockingConcurrentQueue<TimerAction> timer_queue(192);
std::thread timer_thread;

std::uint64_t count_now() { return ns_to_count(static_cast<std::uint64_t>(time_since_start())); }

// now + countdown, saturated: a countdown near the end of the range lies far ahead, never wraps
// into the past.
std::uint64_t count_after(std::uint64_t countdown) {
    const std::uint64_t now = count_now();
    return countdown > UINT64_MAX - now ? UINT64_MAX : now + countdown;
}

class TimerSet {
public:
    bool empty() const { return order_.empty(); }
    const AddTimerAction& earliest() const { return timers_.at(order_.begin()->second); }

    // Setting an active timer again re-arms it with the new values.
    void add(const AddTimerAction& timer) {
        remove(timer.timer);
        timers_[timer.timer] = timer;
        order_.emplace(timer.value, timer.timer);
    }
    void remove(std::uint32_t timer) {
        auto it = timers_.find(timer);
        if (it == timers_.end()) return;
        order_.erase({it->second.value, timer});
        timers_.erase(it);
    }

private:
    std::set<std::pair<std::uint64_t, std::uint32_t>> order_;   // (value, N64 address)
    std::map<std::uint32_t, AddTimerAction> timers_;
};

// Applies an action; false for the stop request.
bool apply_action(TimerSet& set, const TimerAction& action) {
    if (auto* add = std::get_if<AddTimerAction>(&action)) {
        set.add(*add);
    } else if (auto* remove = std::get_if<RemoveTimerAction>(&action)) {
        set.remove(remove->timer);
    } else {
        return false;
    }
    return true;
}

void fire(std::uint8_t* rdram, TimerSet& set, AddTimerAction timer) {
    if (timer.mq != 0) enqueue_event_message(timer.mq, timer.msg, false, MessageSource::Timer);
    set.remove(timer.timer);
    if (timer.interval != 0) {
        timer.value = count_after(timer.interval);
        write_timer_u64(rdram, timer.timer + ostimer::value, timer.value);
        set.add(timer);
    }
}

void timer_thread_func(std::uint8_t* rdram) {
    platform::install_alternate_signal_stack();
    set_native_thread_name("Timer Thread");
    set_native_thread_priority(3);
    TimerSet set;
    TimerAction action;
    for (;;) {
        if (set.empty()) {
            timer_queue.wait_dequeue(action);
            if (!apply_action(set, action)) return;
            continue;
        }
        // Everything already queued is applied first, so that a late wake-up still fires the
        // timers in the order of their deadlines.
        bool stop = false;
        while (!stop && timer_queue.try_dequeue(action)) stop = !apply_action(set, action);
        if (stop) return;
        if (set.empty()) continue;
        const AddTimerAction earliest = set.earliest();
        // Both terms lie in [0, INT64_MAX]: the difference cannot overflow.
        const std::int64_t remaining = count_to_ns(earliest.value) - time_since_start();
        if (remaining < 0) {
            fire(rdram, set, earliest);
            continue;
        }
        // Whole milliseconds, rounded down: a timer may fire up to 1 ms early.
        const std::int64_t wait_ms = std::min<std::int64_t>(remaining / 1000000, 3600 * 1000);
        const bool got = wait_ms == 0 ? timer_queue.try_dequeue(action)
                                      : timer_queue.wait_dequeue_timed(action, wait_ms * 1000);
        if (got) {
            if (!apply_action(set, action)) return;
        } else if (count_to_ns(earliest.value) - time_since_start() < 1000000) {
            // Within a millisecond of its deadline by the program's clock, which a stall of the
            // process during the wait did not move on.
            fire(rdram, set, earliest);
        }
    }
}

} // namespace

std::uint64_t read_timer_u64(std::uint8_t* rdram, std::uint32_t address) {
    std::uint64_t value;
    std::memcpy(&value, kravel::mem_ptr(rdram, address), sizeof value);
    return value;
}

void write_timer_u64(std::uint8_t* rdram, std::uint32_t address, std::uint64_t value) {
    std::memcpy(kravel::mem_ptr(rdram, address), &value, sizeof value);
}

std::uint32_t osGetCount() { return static_cast<std::uint32_t>(count_now()); }

std::uint64_t osGetTime() { return count_now() - static_cast<std::uint64_t>(time_offset.load()); }

void osSetTime(std::uint64_t value) { time_offset.store(static_cast<std::int64_t>(count_now() - value)); }

std::int32_t osSetTimer(std::uint8_t* rdram, std::uint32_t timer, std::uint64_t countdown, std::uint64_t interval,
                        std::uint32_t mq, std::uint32_t msg) {
    if (countdown == 0) countdown = interval;
    const std::uint64_t value = count_after(countdown);
    write_timer_u64(rdram, timer + ostimer::interval, interval);
    write_timer_u64(rdram, timer + ostimer::value, value);
    detail::word(rdram, timer + ostimer::mq) = mq;
    detail::word(rdram, timer + ostimer::msg) = msg;
    timer_queue.enqueue(AddTimerAction{timer, value, interval, mq, msg});
    return 0;
}

std::int32_t osStopTimer(std::uint32_t timer) {
    timer_queue.enqueue(RemoveTimerAction{timer});
    return 0;
}

void init_timers(std::uint8_t* rdram) {
    if (timer_thread.joinable()) std::terminate();
    TimerAction stale;
    while (timer_queue.try_dequeue(stale)) {
    }
    time_offset.store(0);
    timer_thread = std::thread(timer_thread_func, rdram);
}

void stop_timers() {
    if (!timer_thread.joinable()) return;
    timer_queue.enqueue(StopTimerThreadAction{});
    timer_thread.join();
}

} // namespace osemu
