// A blocking queue whose items leave in the order they were put in, whichever thread put them
// in. The lock-free queue keeps that order only per producing thread: a graphics task queued by
// a game thread could be handed to the renderer before the screen update the VI thread queued
// ahead of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace osemu::detail {

template <typename T>
class FifoQueue {
public:
    void enqueue(T item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
    }

    bool try_dequeue(T& item) {
        std::lock_guard lock(mutex_);
        return take(item);
    }

    void wait_dequeue(T& item) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !items_.empty(); });
        take(item);
    }

    // False when nothing came within `microseconds`.
    bool wait_dequeue_timed(T& item, std::int64_t microseconds) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, std::chrono::microseconds(microseconds), [this] { return !items_.empty(); })) {
            return false;
        }
        return take(item);
    }

private:
    // Call with mutex_ held.
    bool take(T& item) {
        if (items_.empty()) return false;
        item = std::move(items_.front());
        items_.pop_front();
        return true;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
};

} // namespace osemu::detail
