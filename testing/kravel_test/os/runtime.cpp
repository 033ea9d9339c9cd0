/*
 * Brings the OS emulation up and down around a test and records what it asks of its renderer. A
 * Runtime installs hooks that read file-wide flags, boots the test's function on a thread of its
 * own, and on shutdown raises the exit flag before joining the threads. The renderer double
 * appends its calls to one shared log under a mutex and wakes the waiters. Any start_events call
 * has to come before boot, which decides from it whether to run the full preinit.
 */
#include "kravel_test/os/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "osemu/callbacks.h"
#include "osemu/events.h"
#include "osemu/mesgqueue.h"
#include "osemu/thread_terminated.h"
#include "osemu/threads.h"
#include "kravel_test/os/hooks.h"

namespace kravel_test {

namespace {

std::atomic<bool> exit_flag{false};
std::atomic<bool> started_flag{false};
std::atomic<bool> alive{false};
std::atomic<std::uint64_t> sequence{0};

bool renderer_valid = true;
osemu::renderer::SetupResult renderer_result = osemu::renderer::SetupResult::Success;

std::unique_ptr<osemu::renderer::RendererContext> make_recording_renderer(std::uint8_t*, kravel::WindowHandle, bool) {
    return std::make_unique<RecordingRenderer>(renderer_valid, renderer_result, osemu::renderer::GraphicsApi::Vulkan);
}

// Ends the process without running destructors, since those would join the very threads that are
// stuck. The flush is needed because _Exit need not write out buffered streams.
[[noreturn]] void fail_now(const char* what, std::chrono::milliseconds timeout) {
    std::fprintf(stderr, "FAILED: %s did not finish within %lld ms (deadlock)\n", what,
                 static_cast<long long>(timeout.count()));
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

// The increment comes first, so the first number handed out is 1.
std::uint64_t next_sequence() { return ++sequence; }

// Renderer double --------------------------------------------------------------------------

RendererLog& renderer_log() {
    static RendererLog log;
    return log;
}

std::vector<RendererCall> RendererLog::snapshot() {
    std::lock_guard lock(mutex);
    return calls;
}

std::vector<RendererCall> RendererLog::tasks() {
    std::vector<RendererCall> out;
    for (const RendererCall& call : snapshot()) {
        // The match is exact, so the "send_dl_done" entries of a delayed task are not counted as
        // further tasks.
        if (call.name == "send_dl") out.push_back(call);
    }
    return out;
}

bool RendererLog::wait_for(const std::function<bool(const std::vector<RendererCall>&)>& pred,
                           std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    // The predicate runs with the log's mutex held and must work from the vector it is given;
    // snapshot() would lock the same mutex again.
    return changed.wait_for(lock, timeout, [&] { return pred(calls); });
}

// The sequence counter is not reset, so numbers keep rising from one Runtime to the next.
void RendererLog::clear() {
    std::lock_guard lock(mutex);
    calls.clear();
    screens.clear();
    applied_configs.clear();
    destroyed = false;
    send_dl_ms = 0;
    update_screen_ms = 0;
}

RecordingRenderer::RecordingRenderer(bool valid, osemu::renderer::SetupResult result,
                                     osemu::renderer::GraphicsApi api)
    : valid_(valid) {
    setup_result_ = result;
    chosen_api_ = api;
}

RecordingRenderer::~RecordingRenderer() {
    std::lock_guard lock(renderer_log().mutex);
    renderer_log().destroyed = true;
}

void RecordingRenderer::record(const std::string& name, std::uint32_t value, const osemu::OSTask* task) {
    RendererLog& log = renderer_log();
    {
        std::lock_guard lock(log.mutex);
        RendererCall call;
        call.name = name;
        call.value = value;
        if (task) call.task = *task;
        // Taken under the lock, so the order of the entries agrees with their sequence numbers.
        call.sequence = next_sequence();
        log.calls.push_back(call);
    }
    log.changed.notify_all();
}

bool RecordingRenderer::update_config(const osemu::renderer::GraphicsConfig& old_config,
                                      const osemu::renderer::GraphicsConfig& new_config) {
    {
        // Stored before the call is recorded, so that a waiter woken by "update_config" finds the
        // configuration in place. The inner scope releases the mutex, which record() takes itself.
        std::lock_guard lock(renderer_log().mutex);
        renderer_log().applied_configs.push_back(new_config);
    }
    record("update_config", 0);
    return !(old_config == new_config);
}

void RecordingRenderer::send_dl(const osemu::OSTask* task) {
    record("send_dl", task->data_ptr, task);
    // With send_dl_ms at 20, a task gives "send_dl", a 20 ms pause and "send_dl_done"; at 0 it
    // gives the first entry alone.
    if (const int ms = renderer_log().send_dl_ms.load(); ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        record("send_dl_done", task->data_ptr, task);
    }
}

void RecordingRenderer::update_screen() {
    const std::uint32_t* regs = osemu::get_vi_regs();
    {
        std::lock_guard lock(renderer_log().mutex);
        osemu::vi_regs_t screen;
        std::copy(regs, regs + screen.size(), screen.begin());
        renderer_log().screens.push_back(screen);
    }
    record("update_screen", 0);
    // The delay runs without the log's mutex, so tests can read the log while the screen update is
    // held up.
    std::this_thread::sleep_for(std::chrono::milliseconds(renderer_log().update_screen_ms.load()));
}

// Runtime ----------------------------------------------------------------------------------

Runtime::Runtime(std::uint8_t* rdram) : rdram_(rdram) {
    // A second Runtime throws here before touching any shared state, and as its destructor then
    // never runs, the first one keeps its claim.
    if (alive.exchange(true)) throw std::logic_error("one Runtime at a time");
    // The flags outlive a Runtime: the previous shutdown left exit_flag set, and the new threads
    // would be told to exit at once.
    exit_flag = false;
    started_flag = false;
    renderer_log().clear();
    osemu::runtime_hooks_t hooks;
    hooks.exit_requested = [] { return exit_flag.load(); };
    hooks.is_game_started = [] { return started_flag.load(); };
    osemu::set_runtime_hooks(hooks);
    osemu::RequeueFlags flags;
    flags.timer = flags.sp = flags.si = flags.dp = true;
    osemu::set_requeue_flags(flags);
    osemu::renderer::set_callbacks({make_recording_renderer, nullptr});
    osemu::set_rsp_callbacks({nullptr, [](std::uint8_t*, const osemu::OSTask*) { return true; }});
    osemu::set_event_callbacks({});
}

Runtime::~Runtime() {
    shutdown();
    osemu::set_runtime_hooks({});
    // Cleared last, so no new Runtime can install its hooks while this one is still removing its
    // own.
    alive = false;
}

void Runtime::start_threads() {
    if (threads_) return;   // the events start brings the thread machinery up itself
    osemu::init_thread_cleanup();
    threads_ = true;
}

// Starts nothing yet: it sets what the renderer factory will return and makes boot run preinit.
// Setting threads_ turns a later start_threads into a no-op and has shutdown join the cleaner.
void Runtime::start_events(bool valid_renderer, osemu::renderer::SetupResult result) {
    renderer_valid = valid_renderer;
    renderer_result = result;
    events_ = true;
    threads_ = true;
}

void Runtime::manual_vi() { osemu::set_manual_vi(true); }

void Runtime::set_game_started(bool started) { started_flag = started; }

void Runtime::boot(std::function<void(std::uint8_t*)> boot) {
    if (booted_) throw std::logic_error("the runtime boots once");
    booted_ = true;
    const bool run_preinit = events_;
    std::atomic<bool> ready{false};
    boot_thread_ = std::thread([this, boot = std::move(boot), run_preinit, &ready] {
        try {
            if (run_preinit) {
                osemu::preinit(rdram_, kravel::WindowHandle{});
            } else {
                // Without events there is no preinit, so the thread only marks itself as a game
                // thread before running the boot function.
                osemu::mark_game_thread();
            }
            ready = true;
            boot(rdram_);
        } catch (const osemu::thread_terminated&) {
        } catch (...) {
            // An exception leaving a thread's function would terminate the process, so it is kept
            // for take_boot_error or shutdown to pass on.
            boot_error_ = std::current_exception();
            ready = true;
        }
    });
    while (!ready) std::this_thread::yield();
}

void Runtime::retrace() {
    // The five seconds are only the figure for the message; the waiting is done inside vi_tick.
    if (!osemu::vi_tick()) fail_now("a retrace", std::chrono::seconds(5));
    settle();
}

void Runtime::settle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The state is tested before the deadline, so even a timeout of 0 passes when everything is
    // already settled.
    while (!osemu::settled()) {
        if (std::chrono::steady_clock::now() > deadline) fail_now("settling the N64 threads", timeout);
        std::this_thread::yield();
    }
}

std::exception_ptr Runtime::take_boot_error() {
    // Blocks until the boot function has ended; after the join the error can be read without a
    // lock. Taking it clears it, so shutdown no longer reports it as a failure.
    if (boot_thread_.joinable()) boot_thread_.join();
    return std::exchange(boot_error_, nullptr);
}

void Runtime::shutdown() {
    // The destructor calls this too, so an explicit shutdown earlier in the test makes that second
    // call do nothing.
    if (down_) return;
    down_ = true;
    // Has to precede the joins, as the exit_requested hook reports this flag to the emulation.
    exit_flag = true;
    if (boot_thread_.joinable()) boot_thread_.join();
    if (events_) osemu::join_event_threads();
    osemu::set_manual_vi(false);
    if (threads_) osemu::join_thread_cleaner();
    // Counted after the cleaner is joined, because threads not yet cleaned up still count as live.
    EXPECT_EQ(osemu::live_thread_count(), 0u) << "N64 threads left running";
    if (boot_error_) {
        try {
            std::rethrow_exception(boot_error_);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "boot failed: " << error.what();
        }
    }
}

void wait_until(const std::atomic<bool>& done, std::chrono::milliseconds timeout, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done.load()) {
        if (std::chrono::steady_clock::now() > deadline) fail_now(what, timeout);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace kravel_test
