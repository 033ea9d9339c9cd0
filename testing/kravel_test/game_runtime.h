// The OS emulation brought up for one game-code test (the kit's Runtime on synthetic RDRAM), so
// that translated code runs on real N64 threads with real message queues and, when asked, the
// VI, graphics, SP-task and timer threads with the recording renderer.
//
//   kravel_test::Rdram rdram;
//   kravel_test::FunctionTable table;
//   kravel_test::GameRuntime runtime(rdram, table);
//   std::atomic<bool> done{false};
//   runtime.boot(10, [&](std::uint8_t* rdram, kravel_context* ctx) { ...; done = true; });
//   runtime.wait_until(done, std::chrono::seconds(10), "main thread");
//   runtime.shutdown();
//
// boot() has the game's shape: the boot thread starts an idle thread (id 1, priority 10), which
// creates and starts the main thread (id 3, the given priority), drops to priority 0 and becomes
// the OS emulation's idle loop. boot_entry() runs the game's own entry instead, as the Game
// Start Thread does. Only one GameRuntime may exist at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "kravel/kravel.h"
#include "kravel_test/calls.h"
#include "kravel_test/os/runtime.h"
#include "kravel_test/rdram.h"

namespace kravel_test {

class GameRuntime {
public:
    using Body = FunctionTable::Body;

    // N64 memory the runtime takes for its two threads: records and stacks in the top 192 KB
    // of the 8 MB of RDRAM, and the fake addresses of their bodies.
    static constexpr std::uint32_t idle_thread = 0x807F0000;
    static constexpr std::uint32_t main_thread = 0x807F0200;
    static constexpr std::uint32_t idle_stack_top = 0x807E0000;
    static constexpr std::uint32_t main_stack_top = 0x807D0000;
    static constexpr std::uint32_t idle_entry = 0x807F1000;
    static constexpr std::uint32_t main_entry = 0x807F1010;

    GameRuntime(Rdram& rdram, FunctionTable& table);
    GameRuntime(const GameRuntime&) = delete;
    GameRuntime& operator=(const GameRuntime&) = delete;

    // Also start the event threads at boot (call before boot()).
    void with_events() { runtime_.start_events(); }
    // The event threads with retraces by hand (retrace()), and the game started.
    void with_manual_retraces();
    // What osemu::game_started() answers (the VI posts game messages only once started).
    void set_game_started(bool started) { runtime_.set_game_started(started); }

    void boot(std::int32_t main_priority, Body main);
    // Calls the function at `entry` on the boot thread with a zeroed context, as the Game Start
    // Thread calls the game's entry.
    void boot_entry(std::uint32_t entry);

    void retrace() { runtime_.retrace(); }
    void settle() { runtime_.settle(); }

    // Fails the test and ends the process when `done` is not set in time.
    static void wait_until(const std::atomic<bool>& done, std::chrono::milliseconds timeout, const char* what) {
        kravel_test::wait_until(done, timeout, what);
    }

    // Exit request, boot thread, event threads, then every N64 thread (unwound at its next wait).
    void shutdown() { runtime_.shutdown(); }

    Runtime& os() { return runtime_; }

private:
    Rdram& rdram_;
    FunctionTable& table_;
    Runtime runtime_;
};

} // namespace kravel_test
