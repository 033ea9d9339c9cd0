// Test support: synthetic RDRAM, synthetic N64 threads registered as translated code, and the
// test kit's runtime (brought up and down per test) with its recording renderer context.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kravel/kravel.h"
#include "osemu/events.h"
#include "osemu/os_task.h"
#include "osemu/renderer/renderer_context.h"
#include "kravel_test/hooks.h"
#include "kravel_test/os/runtime.h"

namespace osemu_test {

// 8 MB of zeroed RDRAM standing for N64 0x80000000 onward (zeroed again by Runtime).
std::uint8_t* rdram();

// Bump allocation of N64 memory for records (word aligned, zeroed).
std::uint32_t alloc(std::uint32_t size);

using Body = std::function<void(std::uint8_t* rdram, kravel_context* ctx)>;
// Registers a host function as translated code and answers its N64 address.
std::uint32_t add_function(Body body);

// Counts the host threads that run N64 code at the same moment. Thread bodies call enter()
// when they start and leave() when they end, and wrap every OS call in os().
// Declare it before the Runtime: the runtime's teardown ends the N64 threads, which may still be
// leaving it.
class Baton {
public:
    void enter();
    void leave();
    template <typename F>
    auto os(F&& call) {
        leave();
        struct Reenter {
            Baton* baton;
            ~Reenter() noexcept(false) {
                if (std::uncaught_exceptions() == 0) baton->enter();
            }
        } reenter{this};
        return call();
    }
    int max_inside() const { return max_.load(); }
    int violations() const { return violations_.load(); }

private:
    std::atomic<int> inside_{0};
    std::atomic<int> max_{0};
    std::atomic<int> violations_{0};
};

// The recording renderer and the runtime of the game-code test kit, on this RDRAM (zeroed again
// by each Runtime).
using kravel_test::next_sequence;
using kravel_test::RecordingRenderer;
using kravel_test::renderer_log;
using kravel_test::RendererCall;
using kravel_test::RendererLog;

class Runtime : public kravel_test::Runtime {
public:
    Runtime();
    ~Runtime();   // shuts down, then forgets the test functions
};

// An OSThread record and an OSMesgQueue with its ring, in test RDRAM.
std::uint32_t new_thread();
std::uint32_t new_queue(std::int32_t capacity);

// The game's start-up shape: the boot starts an idle thread (id 1), which creates and starts the
// main thread (id 3) running `main_body`, drops to priority 0 and becomes the idle loop.
void boot_game(Runtime& runtime, Baton& baton, std::int32_t main_priority, Body main_body);

// Fails the test with a message and ends the process if `done` does not become true in time:
// a deadlock cannot be unwound.
inline void expect_within(std::atomic<bool>& done, std::chrono::milliseconds timeout, const char* what) {
    kravel_test::wait_until(done, timeout, what);
}

// What every thread of this process has consumed so far.
struct ProcessUsage {
    std::int64_t cpu_ns = 0;                 // user and system CPU time
    std::int64_t voluntary_switches = 0;     // times a thread gave up the CPU to wait
};
ProcessUsage process_usage();
// The usage of the process while the calling thread sleeps for `window`.
ProcessUsage usage_while_sleeping(std::chrono::milliseconds window);

// The threads of a thread queue in order (at most `limit`, so a looped list still ends).
std::vector<std::uint32_t> queue_threads(std::uint8_t* rdram, std::uint32_t queue, std::size_t limit = 64);

} // namespace osemu_test
