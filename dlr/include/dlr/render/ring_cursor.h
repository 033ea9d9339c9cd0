// What the render queues' threads hand each other: the cursors of a ring of four slots between
// one producer and one consumer thread (the producer fills the slot at `write` and hands it
// over; the consumer takes the slots from `read` on and gives each back, `released`, which the
// producer waits for when the ring is full), and the id of what a queue's thread has done last,
// which other threads wait for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace DLR {

// Wakes the waiters of a condition after a change of what they test: taking the mutex first
// means no waiter is between its test and its wait.
inline void wake(std::mutex &mutex, std::condition_variable &condition) {
    { std::lock_guard<std::mutex> lock(mutex); }
    condition.notify_all();
}

// An id that one thread raises as it finishes work (a workload rendered, an entry presented)
// and other threads wait for. Every wait ends once `running` is cleared and the id is woken.
class ProgressId {
public:
    explicit ProgressId(const std::atomic<bool> &running) : running(running) {}

    // Returns once the id reached `id`, or the queue stopped.
    void waitFor(uint64_t id) {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [&] { return (value >= id) || !running; });
    }
    void set(uint64_t id) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            value = id;
        }
        condition.notify_all();
    }
    uint64_t get() {
        std::lock_guard<std::mutex> lock(mutex);
        return value;
    }
    // After `running` changed.
    void wake() { DLR::wake(mutex, condition); }

private:
    uint64_t value = 0;
    std::mutex mutex;
    std::condition_variable condition;
    const std::atomic<bool> &running;
};

class RingCursor {
public:
    // `released`: the slot counted as given back at the start; the producer fills up to it.
    // Every wait ends once `running` is cleared and the ring is woken.
    RingCursor(const std::atomic<bool> &running, uint32_t released)
        : released(released), startReleased(released), running(running) {}

    // Producer, after filling the slot at `write`. Waits while the ring is full; false when the
    // queue stopped meanwhile (the slot is not handed over).
    bool advance() {
        std::unique_lock<std::mutex> lock(mutex);
        const uint32_t next = (write + 1) & 3;
        // A full ring waits for the consumer to give a slot back (releases broadcast).
        condition.wait(lock, [&] { return (next != released) || !running; });
        if (next == released) {
            return false;
        }
        write = next;
        lock.unlock();
        condition.notify_all();
        return true;
    }

    // The slot handed over last.
    uint32_t last() const { return (write + 3) & 3; }

    // Consumer: waits for a slot handed over and not yet taken and moves `read` past it; false
    // when the queue stopped. `morePending`: another slot waits behind it.
    bool take(uint32_t &index, bool *morePending = nullptr) {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [&] { return (read != write) || !running; });
        if (!running) {
            return false;
        }
        index = read;
        read = (index + 1) & 3;
        if (morePending != nullptr) {
            *morePending = (write != read);
        }
        return true;
    }

    // A slot waits to be taken.
    bool pending() {
        std::lock_guard<std::mutex> lock(mutex);
        return write != read;
    }

    // The consumer takes the last slot again.
    void repeat() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            read = last();
        }
        condition.notify_all();
    }

    // The consumer gives its oldest slot back; the producer may wait for it.
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = (released + 1) & 3;
        }
        condition.notify_all();
    }

    // Every slot back as at the start.
    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        read = write = 0;
        released = startReleased;
    }

    // Wakes every wait after `running` changed: taking the mutex first means no waiter is
    // between its test and its wait.
    void wake() { DLR::wake(mutex, condition); }

    // Producer: the slot it fills now (only the producer moves it).
    uint32_t writeIndex() const { return write; }
    // The slot the consumer takes next.
    uint32_t readIndex() {
        std::lock_guard<std::mutex> lock(mutex);
        return read;
    }
    // The slot the producer fills up to.
    uint32_t releasedIndex() {
        std::lock_guard<std::mutex> lock(mutex);
        return released;
    }
    // Returns once no other thread holds the cursor's lock: what the consumer did under it
    // before is visible to the caller.
    void synchronize() { std::lock_guard<std::mutex> lock(mutex); }

private:
    uint32_t read = 0;
    uint32_t write = 0;
    uint32_t released;
    std::mutex mutex;
    std::condition_variable condition;
    const uint32_t startReleased;
    const std::atomic<bool> &running;
};

} // namespace DLR
