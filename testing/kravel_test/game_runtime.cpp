#include "kravel_test/game_runtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "osemu/callbacks.h"
#include "osemu/events.h"
#include "osemu/mesgqueue.h"
#include "osemu/renderer/renderer_context.h"
#include "osemu/thread_terminated.h"
#include "osemu/threads.h"
#include "kravel_test/hooks.h"

namespace kravel_test {

namespace {

std::atomic<bool> exit_flag{false};
std::atomic<bool> started_flag{false};
std::atomic<bool> alive{false};

class AcceptingRenderer final : public osemu::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const osemu::renderer::GraphicsConfig& old_config,
                       const osemu::renderer::GraphicsConfig& new_config) override {
        return !(old_config == new_config);
    }
    void enable_present_early() override {}
    void send_dl(const osemu::OSTask*) override {}
    void send_dummy_workload(std::uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    std::uint32_t get_display_framerate() const override { return 60; }
    float get_resolution_scale() const override { return 1.0f; }
};

std::unique_ptr<osemu::renderer::RendererContext> make_renderer(std::uint8_t*, kravel::WindowHandle, bool) {
    return std::make_unique<AcceptingRenderer>();
}

} // namespace

GameRuntime::GameRuntime(Rdram& rdram, FunctionTable& table) : rdram_(rdram), table_(table) {
    if (alive.exchange(true)) throw std::logic_error("one GameRuntime at a time");
    exit_flag = false;
    started_flag = false;
    osemu::runtime_hooks_t hooks;
    hooks.exit_requested = [] { return exit_flag.load(); };
    hooks.is_game_started = [] { return started_flag.load(); };
    osemu::set_runtime_hooks(hooks);
    osemu::RequeueFlags flags;
    flags.timer = flags.sp = flags.si = flags.dp = true;
    osemu::set_requeue_flags(flags);
    osemu::renderer::set_callbacks({make_renderer, nullptr});
    osemu::set_rsp_callbacks({nullptr, [](std::uint8_t*, const osemu::OSTask*) { return true; }});
    osemu::set_event_callbacks({});
}

GameRuntime::~GameRuntime() {
    shutdown();
    osemu::set_runtime_hooks({});
    alive = false;
}

void GameRuntime::set_game_started(bool started) { started_flag = started; }

void GameRuntime::boot(std::int32_t main_priority, Body main) {
    if (booted_) throw std::logic_error("the runtime boots once");
    booted_ = true;
    for (std::uint32_t t : {idle_thread, main_thread}) rdram_.fill(t, 0x1B0, 0);
    table_.fake(main_entry, std::move(main));
    table_.fake(idle_entry, [main_priority](std::uint8_t* rdram, kravel_context*) {
        osemu::osCreateThread(rdram, main_thread, 3, main_entry, 0, main_stack_top, main_priority);
        osemu::osStartThread(rdram, main_thread);
        osemu::osSetThreadPri(rdram, 0, 0);
        osemu::idle_loop(rdram);
    });
    if (!events_) osemu::init_thread_cleanup();
    std::atomic<bool> ready{false};
    boot_thread_ = std::thread([this, &ready] {
        std::uint8_t* rdram = rdram_.base();
        try {
            if (events_) {
                osemu::preinit(rdram, kravel::WindowHandle{});
            } else {
                osemu::mark_game_thread();
            }
            ready = true;
            osemu::osCreateThread(rdram, idle_thread, 1, idle_entry, 0, idle_stack_top, 10);
            osemu::osStartThread(rdram, idle_thread);
        } catch (const osemu::thread_terminated&) {
        } catch (...) {
            boot_error_ = std::current_exception();
            ready = true;
        }
    });
    while (!ready) std::this_thread::yield();
}

void GameRuntime::wait_until(const std::atomic<bool>& done, std::chrono::milliseconds timeout, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done.load()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "FAILED: %s did not finish within %lld ms (deadlock)\n", what,
                         static_cast<long long>(timeout.count()));
            std::fflush(stderr);
            std::_Exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void GameRuntime::shutdown() {
    if (down_) return;
    down_ = true;
    exit_flag = true;
    if (boot_thread_.joinable()) boot_thread_.join();
    if (booted_) {
        if (events_) osemu::join_event_threads();
        osemu::join_thread_cleaner();
        EXPECT_EQ(osemu::live_thread_count(), 0u) << "N64 threads left running";
    }
    if (boot_error_) {
        try {
            std::rethrow_exception(boot_error_);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "boot failed: " << error.what();
        }
    }
}

} // namespace kravel_test
