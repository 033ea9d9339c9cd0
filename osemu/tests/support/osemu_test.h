// Test support: synthetic RDRAM, synthetic N64 threads registered as translated code, a runtime
// that can be brought up and shut down per test, and a recording renderer context.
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

// Records calls of the renderer, in order, with a global sequence number shared with Events.
struct RendererCall {
    std::string name;
    std::uint32_t value = 0;     // framebuffer, task data pointer
    osemu::OSTask task{};
    std::uint64_t sequence = 0;
};

class RecordingRenderer : public osemu::renderer::RendererContext {
public:
    explicit RecordingRenderer(bool valid, osemu::renderer::SetupResult result, osemu::renderer::GraphicsApi api);
    bool valid() override { return valid_; }
    bool update_config(const osemu::renderer::GraphicsConfig& old_config,
                       const osemu::renderer::GraphicsConfig& new_config) override;
    void enable_present_early() override { record("enable_present_early", 0); }
    void send_dl(const osemu::OSTask* task) override;
    void send_dummy_workload(std::uint32_t framebuffer) override { record("send_dummy_workload", framebuffer); }
    void update_screen() override;
    void shutdown() override { record("shutdown", 0); }
    std::uint32_t get_display_framerate() const override { return 144; }
    float get_resolution_scale() const override { return 2.0f; }
    ~RecordingRenderer() override;

private:
    void record(const std::string& name, std::uint32_t value, const osemu::OSTask* task = nullptr);
    bool valid_;
};

// What the recording renderer saw; shared by every instance of a test.
struct RendererLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RendererCall> calls;
    std::vector<osemu::vi_regs_t> screens;   // the presented VI registers at each update_screen
    std::vector<osemu::renderer::GraphicsConfig> applied_configs;
    bool destroyed = false;
    std::vector<RendererCall> snapshot();
    // Waits until `pred(calls)` holds (at most `timeout`).
    bool wait_for(const std::function<bool(const std::vector<RendererCall>&)>& pred,
                  std::chrono::milliseconds timeout);
};
RendererLog& renderer_log();

std::uint64_t next_sequence();

// Brings the OS emulation up and down for one test.
class Runtime {
public:
    Runtime();
    ~Runtime();
    // Thread machinery only (cleaner); no event threads.
    void start_threads();
    // Everything the Game Start Thread brings up, with the recording renderer; the renderer is
    // created valid unless told otherwise. Runs preinit on the boot thread.
    void start_events(bool valid_renderer = true,
                      osemu::renderer::SetupResult result = osemu::renderer::SetupResult::Success);
    // Runs `boot` on a host thread marked as the Game Start Thread. osStartThread from there hands
    // the baton to the first N64 thread; the boot ends at shutdown.
    void boot(std::function<void(std::uint8_t*)> boot);
    void set_game_started(bool started);
    // The exception that ended the boot thread (joins it first), if any.
    std::exception_ptr take_boot_error();
    // Exit flag, boot join, event threads, thread cleaner (unwinds every N64 thread).
    void shutdown();

private:
    bool events_ = false;
    bool threads_ = false;
    bool down_ = false;
    std::thread boot_thread_;
    std::exception_ptr boot_error_;
};

// An OSThread record and an OSMesgQueue with its ring, in test RDRAM.
std::uint32_t new_thread();
std::uint32_t new_queue(std::int32_t capacity);

// The game's start-up shape: the boot starts an idle thread (id 1), which creates and starts the
// main thread (id 3) running `main_body`, drops to priority 0 and becomes the idle loop.
void boot_game(Runtime& runtime, Baton& baton, std::int32_t main_priority, Body main_body);

// Fails the test with a message and ends the process if `done` does not become true in time:
// a deadlock cannot be unwound.
void expect_within(std::atomic<bool>& done, std::chrono::milliseconds timeout, const char* what);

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
