// The OS emulation brought up and down for one test: the thread machinery alone, or everything
// the Game Start Thread brings up (VI, graphics, SP-task and timer threads) with a renderer that
// records what it is handed. Retraces come from the clock, or one at a time by hand, after which
// the test can wait until every thread has handled what the retrace set going.
//
//   kravel_test::Runtime runtime(rdram);
//   runtime.manual_vi();
//   runtime.start_events();
//   runtime.set_game_started(true);
//   runtime.boot([](std::uint8_t* rdram) { ... osStartThread ... });
//   for (int i = 0; i < 60; i++) runtime.retrace();
//   runtime.shutdown();
//
// Only one Runtime may exist at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osemu/events.h"
#include "osemu/os_task.h"
#include "osemu/renderer/renderer_context.h"

namespace kravel_test {

// One number per recorded event, shared by the renderer log and the kit's call recorders, so
// that events of different logs can be put in order.
std::uint64_t next_sequence();

// A call of the renderer, in order.
struct RendererCall {
    std::string name;
    std::uint32_t value = 0;   // framebuffer, task data pointer
    osemu::OSTask task{};      // send_dl: the task as handed over
    std::uint64_t sequence = 0;
};

// What the recording renderer saw; one log for the whole test program, cleared by each Runtime.
struct RendererLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RendererCall> calls;
    std::vector<osemu::vi_regs_t> screens;   // the presented VI registers at each update_screen
    std::vector<osemu::renderer::GraphicsConfig> applied_configs;
    bool destroyed = false;
    // How long each send_dl and each update_screen takes (a slow host); a slow send_dl is
    // recorded once more ("send_dl_done") when it ends.
    std::atomic<int> send_dl_ms{0}, update_screen_ms{0};
    std::vector<RendererCall> snapshot();
    // The send_dl calls only.
    std::vector<RendererCall> tasks();
    // Waits until `pred(calls)` holds (at most `timeout`).
    bool wait_for(const std::function<bool(const std::vector<RendererCall>&)>& pred, std::chrono::milliseconds timeout);
    void clear();
};
RendererLog& renderer_log();

class RecordingRenderer : public osemu::renderer::RendererContext {
public:
    RecordingRenderer(bool valid, osemu::renderer::SetupResult result, osemu::renderer::GraphicsApi api);
    ~RecordingRenderer() override;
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

private:
    void record(const std::string& name, std::uint32_t value, const osemu::OSTask* task = nullptr);
    bool valid_;
};

class Runtime {
public:
    // `rdram`: the host address of N64 0x80000000 that the runtime's threads work on.
    explicit Runtime(std::uint8_t* rdram);
    ~Runtime();   // shutdown()
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Thread machinery only (the cleaner); no event threads.
    void start_threads();
    // Everything the Game Start Thread brings up, with the recording renderer (valid unless told
    // otherwise); preinit runs on the boot thread.
    void start_events(bool valid_renderer = true,
                      osemu::renderer::SetupResult result = osemu::renderer::SetupResult::Success);
    // Retraces by hand instead of from the clock (before boot).
    void manual_vi();
    // What osemu::game_started() answers (the VI posts game messages only once started).
    void set_game_started(bool started);

    // Runs `boot` on a host thread marked as the Game Start Thread. osStartThread from there hands
    // the baton to the first N64 thread; the boot thread ends at shutdown.
    void boot(std::function<void(std::uint8_t*)> boot);

    // One retrace (manual VI), then settle(). Fails the test and ends the process when the VI
    // thread does not answer.
    void retrace();
    // Waits until every message has been delivered, the event threads are idle and every N64
    // thread waits; fails the test and ends the process after `timeout` (a deadlock cannot be
    // unwound).
    void settle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The exception that ended the boot thread (joins it first), if any.
    std::exception_ptr take_boot_error();
    // Exit flag, boot join, event threads, thread cleaner (unwinds every N64 thread).
    void shutdown();

    std::uint8_t* rdram() const { return rdram_; }

private:
    std::uint8_t* rdram_;
    bool events_ = false;
    bool threads_ = false;
    bool booted_ = false;
    bool down_ = false;
    std::thread boot_thread_;
    std::exception_ptr boot_error_;
};

// Fails the test and ends the process when `done` is not set in time: a deadlock of N64 threads
// cannot be unwound.
void wait_until(const std::atomic<bool>& done, std::chrono::milliseconds timeout, const char* what);

} // namespace kravel_test
