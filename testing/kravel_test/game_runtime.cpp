/*
 * Brings up the emulated OS for a game-code test and starts the code on its N64 threads. boot()
 * registers the two thread bodies as fakes and lets the boot thread start the idle thread, which
 * starts the main one; boot_entry() calls a given function on the boot thread instead.
 */
#include "kravel_test/game_runtime.h"

#include <utility>

#include "osemu/threads.h"

namespace kravel_test {

GameRuntime::GameRuntime(Rdram& rdram, FunctionTable& table) : rdram_(rdram), table_(table), runtime_(rdram.base()) {}

void GameRuntime::with_manual_retraces() {
    runtime_.manual_vi();
    runtime_.start_events();
    runtime_.set_game_started(true);
}

void GameRuntime::boot(std::int32_t main_priority, Body main) {
    for (std::uint32_t t : {idle_thread, main_thread}) rdram_.fill(t, 0x1B0, 0);
    // The bodies are registered before any thread starts, since the threads find them by these
    // entry addresses.
    table_.fake(main_entry, std::move(main));
    table_.fake(idle_entry, [main_priority](std::uint8_t* rdram, kravel_context*) {
        osemu::osCreateThread(rdram, main_thread, 3, main_entry, 0, main_stack_top, main_priority);
        osemu::osStartThread(rdram, main_thread);
        osemu::osSetThreadPri(rdram, 0, 0);
        osemu::idle_loop(rdram);
    });
    runtime_.start_threads();
    runtime_.boot([](std::uint8_t* rdram) {
        osemu::osCreateThread(rdram, idle_thread, 1, idle_entry, 0, idle_stack_top, 10);
        osemu::osStartThread(rdram, idle_thread);
    });
}

void GameRuntime::boot_entry(std::uint32_t entry) {
    runtime_.start_threads();
    runtime_.boot([entry](std::uint8_t* rdram) {
        kravel_context ctx;
        kravel::init_context(ctx);
        get_function(entry)(rdram, &ctx);
    });
}

} // namespace kravel_test
