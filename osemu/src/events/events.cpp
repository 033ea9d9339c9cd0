// OS events, the VI state and the VI, graphics and SP-task threads.
#include "osemu/events.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "../internal.h"
#include "events_internal.h"
#include "fifo_queue.h"
#include "osemu/audio.h"
#include "osemu/error_handling.h"
#include "osemu/renderer/renderer_context.h"
#include "osemu/threads.h"
#include "osemu/time.h"
#include "osemu/timers.h"
#include "platform/thread.h"

namespace osemu {

namespace {

// OSViMode word indices.
namespace vi_mode {
enum : std::size_t {
    type, control, width, burst, v_sync, h_sync, leap, h_start, x_scale, v_current,
    field_origin, field_y_scale, field_v_start, field_v_burst, field_v_intr,
};
} // namespace vi_mode

constexpr std::uint32_t vi_flag_black = 0x20;
constexpr std::uint32_t vi_flag_repeat_line = 0x40;

// Used for dummy frames and whenever the game has set no mode.
constexpr std::uint32_t builtin_vi_mode[20] = {
    0x02000000, 0x311E, 0x140, 0x03E52239, 0x20D, 0xC15, 0x0C150C15, 0x006C02EC, 0x200, 0,
    0x280, 0x400, 0x002501FF, 0x000E0204, 2,
    0x280, 0x400, 0x002501FF, 0x000E0204, 2,
};

struct ViState {
    const std::uint32_t* mode = nullptr;
    std::uint32_t framebuffer = 0;
    std::uint32_t queue = 0;
    std::uint32_t message = 0;
    std::uint32_t flags = 0;
    std::uint32_t control = 0;
    std::uint32_t retrace_count = 1;
};

struct EventSlot {
    std::uint32_t queue = 0;
    std::uint32_t message = 0;
};

struct SpTaskAction {
    OSTask task;
};
// Presents the registers of the latest retrace (`latest_screen_regs`).
struct ScreenUpdateAction {};
struct UpdateConfigAction {};
struct DummyWorkloadAction {
    std::uint32_t framebuffer;
};
using GfxAction = std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction>;

// A null request ends the SP-task thread. `passes` is the baton's hand-over count when the task
// was started, or none when no N64 thread started it.
struct SpTaskRequest {
    bool end = false;
    OSTask task{};
    std::optional<std::uint64_t> passes;
};

// Guarded by events_mutex: the event registry, both VI states and the VI countdown.
std::mutex events_mutex;
EventSlot sp_event, si_event, ai_event, pi_event, dp_event, fault_event;
ViState vi_states[2];
int vi_current = 0;
std::uint32_t vi_countdown = 1;

ViState& current_vi() { return vi_states[vi_current]; }
ViState& next_vi() { return vi_states[vi_current ^ 1]; }

std::uint32_t presented_vi_regs[14] = {};
std::atomic<std::uint64_t> retrace_counter{0};
std::atomic<std::uint32_t> setup_result{0};
std::atomic<std::uint32_t> chosen_api{0};
std::atomic<bool> events_stopping{false};

rsp_callbacks_t rsp_callbacks;
events_callbacks_t event_callbacks;

// In the order queued across threads: a screen update the VI thread queued reaches the
// renderer before a task a game thread queued after it, and audio tasks run in their order.
detail::FifoQueue<GfxAction> gfx_queue;
detail::FifoQueue<SpTaskRequest> sp_task_queue;

std::thread gfx_thread, sp_thread, vi_thread;

// Actions and SP tasks handed to the graphics and SP-task threads, and those finished (run or
// discarded): equal when both threads are idle.
std::atomic<std::uint64_t> work_queued{0};
std::atomic<std::uint64_t> work_done{0};

void queue_gfx(GfxAction&& action) {
    work_queued.fetch_add(1);
    gfx_queue.enqueue(std::move(action));
}
// Audio tasks handed to the SP-task thread whose done message it has not posted yet.
std::atomic<int> sp_tasks_running{0};
std::atomic<std::uint64_t> audio_tasks_done{0};
// Graphics tasks handed to the graphics thread and not drawn yet, and how many of them already
// had their SP message (a yield); both under the events mutex.
int gfx_tasks_undrawn = 0, gfx_tasks_yielded = 0;
// The DP message of a drawn graphics task, held for the game's next controller read while input
// waits to be handed over, and the retrace it was held at (under the events mutex). The game
// builds a frame only while fewer than two of its tasks are unfinished, and its menus take a
// press only in a frame they build: with the renderer behind, a read followed by no built frame
// would let the read after it wipe the press out. Held, the task ends right after a read, and
// the game's next frame is built on what that read handed over.
bool dp_held = false;
std::uint64_t dp_held_at = 0;
// A held DP message is posted after this many retraces without a read (a game that reads no
// controllers, or waits for its tasks before it reads again, or a host that held the game up);
// the next read then hands the input over whatever is being drawn, so that a press never waits
// on held DP messages that each time out.
constexpr std::uint64_t dp_hold_retraces = 6;
bool dp_timed_out = false;
// A screen update the VI thread queued that the graphics thread has not started yet, and the
// registers the next update presents (under the events mutex).
std::atomic<bool> screen_update_waiting{false};
vi_regs_t latest_screen_regs{};

void queue_sp_task(const OSTask& task) {
    work_queued.fetch_add(1);
    sp_tasks_running.fetch_add(1, std::memory_order_acq_rel);
    std::optional<std::uint64_t> passes;
    if (is_game_thread() && get_current_thread() != 0) passes = detail::baton_passes.load(std::memory_order_acquire);
    sp_task_queue.enqueue(SpTaskRequest{false, task, passes});
}

// Manual retraces (tests): the VI thread reads no clock and makes one retrace per tick.
std::atomic<bool> manual_vi{false};
moodycamel::LightweightSemaphore vi_ticks_asked;
moodycamel::LightweightSemaphore vi_ticks_done;

struct GfxHook {
    std::uint32_t mq, msg, key, stage;
};
std::mutex gfx_hooks_mutex;
std::vector<GfxHook> gfx_hooks;

bool stopping() { return events_stopping.load(std::memory_order_acquire) || exit_requested(); }

// Call with events_mutex held.
void post_event(const EventSlot& slot, MessageSource source) {
    if (slot.queue != 0) enqueue_event_message(slot.queue, slot.message, false, source);
}

void post_locked(const EventSlot& slot, MessageSource source) {
    std::lock_guard lock(events_mutex);
    post_event(slot, source);
}

// Call with events_mutex held.
vi_regs_t compute_vi_regs(ViState& state) {
    if (state.mode == nullptr) state.mode = builtin_vi_mode;
    const std::uint32_t* mode = state.mode;
    const bool repeat = state.flags & vi_flag_repeat_line;
    vi_regs_t regs{};
    regs[vi_reg::control] = state.control;
    regs[vi_reg::origin] = osVirtualToPhysical(state.framebuffer) + (repeat ? 0 : mode[vi_mode::field_origin]);
    regs[vi_reg::width] = mode[vi_mode::width];
    regs[vi_reg::v_intr] = mode[vi_mode::field_v_intr];
    regs[vi_reg::burst] = mode[vi_mode::burst];
    regs[vi_reg::v_sync] = mode[vi_mode::v_sync];
    regs[vi_reg::h_sync] = mode[vi_mode::h_sync];
    regs[vi_reg::leap] = mode[vi_mode::leap];
    regs[vi_reg::h_start] = (state.flags & vi_flag_black) ? 0 : mode[vi_mode::h_start];
    regs[vi_reg::v_start] = mode[vi_mode::field_v_start];
    regs[vi_reg::v_burst] = mode[vi_mode::field_v_burst];
    regs[vi_reg::x_scale] = mode[vi_mode::x_scale];
    regs[vi_reg::y_scale] = repeat ? 0 : mode[vi_mode::field_y_scale];
    return regs;
}

void vi_thread_func() {
    platform::install_alternate_signal_stack();
    set_native_thread_name("VI Thread");
    set_native_thread_priority(4);
    vi_regs_t working{};
    bool second_dummy = false;
    int waited_retraces = 0;
    // Whether a retrace went out past the limit while an audio task was running, and the count
    // of finished audio tasks then.
    bool passed_during_task = false;
    std::uint64_t tasks_done_when_passed = 0;
    while (!stopping()) {
        const bool manual = manual_vi.load();
        // Paced by the program's clock, which this thread reads every retrace: a stall of the
        // whole process is left out of it, and the retraces go on from where they stood.
        watch_for_stalls(!manual);
        if (manual) {
            if (!vi_ticks_asked.wait(100000)) continue;
            retrace_counter.fetch_add(1, std::memory_order_relaxed);
        } else {
            const std::uint64_t counter = retrace_counter.load(std::memory_order_relaxed);
            std::int64_t target = static_cast<std::int64_t>(counter * 1000000 / 60) * 1000;
            const std::int64_t now = time_since_start();
            if (target < now || target - now >= 2000000000) target = now;
            sleep_until(host_time_now() + (target - now));
            retrace_counter.store(static_cast<std::uint64_t>(time_since_start()) * 60 / 1000000000 + 1,
                                  std::memory_order_relaxed);
        }

        const bool started = game_started();
        // One screen update waits for the graphics thread at most: a presenter slower than the
        // retraces would otherwise pile them up without end, and the graphics tasks queued behind
        // them with them.
        const bool presenter_ready = !screen_update_waiting.exchange(true, std::memory_order_acq_rel);
        if (!started) {
            const std::uint32_t framebuffer = second_dummy ? 0x80725800 : 0x80700000;
            second_dummy = !second_dummy;
            {
                std::lock_guard lock(events_mutex);
                next_vi().mode = builtin_vi_mode;
                next_vi().control = 0x311E;
                next_vi().framebuffer = framebuffer;
            }
            if (presenter_ready) queue_gfx(DummyWorkloadAction{framebuffer});
        }
        {
            // The waiting update presents the registers of the last retrace, not of its own.
            std::lock_guard lock(events_mutex);
            latest_screen_regs = working;
        }
        if (presenter_ready) queue_gfx(ScreenUpdateAction{});
        {
            std::lock_guard lock(events_mutex);
            working = compute_vi_regs(next_vi());
            vi_current ^= 1;
            next_vi() = current_vi();
        }
        if (started) {
            std::lock_guard lock(events_mutex);
            if (dp_held && retrace_counter.load(std::memory_order_relaxed) - dp_held_at >= dp_hold_retraces) {
                dp_held = false;
                dp_timed_out = true;
                post_event(dp_event, MessageSource::Dp);
            }
            if (--vi_countdown == 0) {
                // A retrace that finds work the host has not run yet is skipped, as are those
                // this thread itself wakes too late for: the last retrace not yet delivered (the
                // thread that holds the baton has not run), a hand-over of the baton whose thread
                // has not started, an audio task not yet done. Otherwise the game's audio thread
                // takes two retraces with no audio task done between them and hands the same
                // frame to the audio interface twice. A hand-over or a task holds back at most
                // four retraces in a row, but once one retrace went out while an audio task was
                // running, no other does until an audio task is done: the audio thread builds each
                // frame's command list over the list of the frame two retraces before, so a
                // second retrace would rewrite the list the running task reads. By hand, every
                // tick posts.
                const bool task_running = sp_tasks_running.load(std::memory_order_acquire) != 0;
                const std::uint64_t tasks_done = audio_tasks_done.load(std::memory_order_acquire);
                if (!task_running || (passed_during_task && tasks_done_when_passed != tasks_done)) {
                    passed_during_task = false;
                }
                const bool host_behind =
                    (task_running && passed_during_task) ||
                    (waited_retraces < 4 && (detail::baton_in_flight.load(std::memory_order_acquire) || task_running));
                waited_retraces = host_behind ? waited_retraces + 1 : 0;
                if (!host_behind && task_running && !manual) {
                    passed_during_task = true;
                    tasks_done_when_passed = tasks_done;
                }
                if (current_vi().queue != 0 &&
                    (manual ||
                     (!host_behind && !detail::retrace_undelivered.exchange(true, std::memory_order_acq_rel)))) {
                    detail::post_retrace(current_vi().queue, current_vi().message);
                }
                vi_countdown = current_vi().retrace_count;
            }
            post_event(ai_event, MessageSource::Ai);
        }
        if (event_callbacks.vi_callback) event_callbacks.vi_callback();
        if (manual) vi_ticks_done.signal();
    }
    // Nothing reads the clock every retrace any more.
    watch_for_stalls(false);
}

void task_thread_func(std::uint8_t* rdram, moodycamel::LightweightSemaphore* ready) {
    platform::install_alternate_signal_stack();
    set_native_thread_name("SP Task Thread");
    set_native_thread_priority(1);
    ready->signal();
    for (;;) {
        SpTaskRequest request;
        sp_task_queue.wait_dequeue(request);
        if (request.end) return;
        if (!run_rsp_task(rdram, &request.task)) {
            std::fprintf(stderr, "Failed to execute task type: %u\n", request.task.type);
            fatal_exit("osemu/src/events", 323, "task_thread_func", 1);
        }
        // The RSP cannot be done before the thread that started the task has handed on the CPU:
        // the game's scheduler sends the retrace to its clients after the start, and a done
        // message jammed ahead of that retrace would change which frame the audio thread
        // hands to the audio interface.
        if (request.passes) {
            for (int spins = 0; detail::baton_passes.load(std::memory_order_acquire) == *request.passes && !stopping();
                 ++spins) {
                if (spins < 64) {
                    std::this_thread::yield();
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            }
        }
        post_locked(sp_event, MessageSource::Sp);
        audio_tasks_done.fetch_add(1, std::memory_order_acq_rel);
        sp_tasks_running.fetch_sub(1, std::memory_order_acq_rel);
        work_done.fetch_add(1);
    }
}

class GfxActionRunner {
public:
    GfxActionRunner(renderer::RendererContext& context, renderer::GraphicsConfig& applied)
        : context_(context), applied_(applied) {}

    void operator()(const SpTaskAction& action) {
        const OSTask& task = action.task;
        if (task.type == task_type::dp_only) {
            post_locked(dp_event, MessageSource::Dp);
            return;
        }
        fire_gfx_task_hooks(task.data_ptr, 0);
        context_.send_dl(&task);
        {
            std::lock_guard lock(events_mutex);
            // Unless the task gave the RSP up to a yield request while it was drawn.
            gfx_tasks_undrawn--;
            if (gfx_tasks_yielded > 0) {
                gfx_tasks_yielded--;
            } else {
                post_event(sp_event, MessageSource::Sp);
            }
            if (!(task.flags & 0x80000000u)) {
                if (detail::controller_input_waiting.load(std::memory_order_acquire)) {
                    dp_held = true;
                    dp_held_at = retrace_counter.load(std::memory_order_relaxed);
                } else {
                    post_event(dp_event, MessageSource::Dp);
                }
            }
        }
        fire_gfx_task_hooks(task.data_ptr, 1);
        fire_gfx_task_hooks(task.data_ptr, 2);
    }
    void operator()(const ScreenUpdateAction&) {
        {
            std::lock_guard lock(events_mutex);
            std::memcpy(presented_vi_regs, latest_screen_regs.data(), sizeof presented_vi_regs);
            screen_update_waiting.store(false, std::memory_order_release);
        }
        context_.update_screen();
        renderer::set_display_values(context_.get_display_framerate(), context_.get_resolution_scale());
    }
    void operator()(const UpdateConfigAction&) {
        const renderer::GraphicsConfig current = renderer::get_graphics_config();
        if (context_.update_config(applied_, current)) applied_ = current;
    }
    void operator()(const DummyWorkloadAction& action) { context_.send_dummy_workload(action.framebuffer); }

private:
    renderer::RendererContext& context_;
    renderer::GraphicsConfig& applied_;
};

void gfx_thread_func(std::uint8_t* rdram, moodycamel::LightweightSemaphore* ready, kravel::WindowHandle window) {
    platform::install_alternate_signal_stack();
    set_native_thread_name("Gfx Thread");
    set_native_thread_priority(1);
    renderer::GraphicsConfig applied = renderer::get_graphics_config();
    std::unique_ptr<renderer::RendererContext> context =
        renderer::create_render_context(rdram, window, applied.developer_mode);
    if (!context) {
        setup_result.store(static_cast<std::uint32_t>(renderer::SetupResult::GraphicsAPIFailure));
        ready->signal();
        return;
    }
    chosen_api.store(static_cast<std::uint32_t>(context->get_chosen_api()));
    if (!context->valid()) {
        setup_result.store(static_cast<std::uint32_t>(context->get_setup_result()));
        ready->signal();
        context.reset();
        return;
    }
    if (event_callbacks.gfx_init_callback) event_callbacks.gfx_init_callback();
    rsp_init();
    ready->signal();

    GfxActionRunner runner(*context, applied);
    while (!stopping()) {
        GfxAction action;
        if (gfx_queue.wait_dequeue_timed(action, 1000)) {
            std::visit(runner, action);
            work_done.fetch_add(1);
        }
    }
    if (auto* wait = get_runtime_hooks().wait_gfx_shutdown) wait();
    context->shutdown();
    context.reset();
}

std::string setup_error_message(std::uint32_t result) {
    const std::string api = renderer::get_graphics_api_name(static_cast<renderer::GraphicsApi>(chosen_api.load()));
    const std::string hint = "\nPlease make sure your GPU drivers and your OS are up to date.";
    switch (result) {
    case 1: return "Failed to load dynamic libraries. Make sure the DLLs are next to the kravel executable.";
    case 2: return api + " is not supported on this platform. Please select a different graphics API.";
    case 3: return "Unable to initialize " + api + "." + hint;
    case 4: return "Unable to find compatible graphics device." + hint;
    case 6: return "Unable to present to the game's window (its swap chain cannot be created)." + hint;
    default: return "";
    }
}

void reset_event_state() {
    std::lock_guard lock(events_mutex);
    sp_event = si_event = ai_event = pi_event = dp_event = fault_event = EventSlot{};
    vi_states[0] = vi_states[1] = ViState{};
    vi_current = 0;
    vi_countdown = 1;
    std::memset(presented_vi_regs, 0, sizeof presented_vi_regs);
    retrace_counter.store(0);
    setup_result.store(0);
    chosen_api.store(0);
    events_stopping.store(false);
    detail::retrace_undelivered.store(false);
    sp_tasks_running.store(0);
    gfx_tasks_undrawn = 0;
    gfx_tasks_yielded = 0;
    dp_held = false;
    dp_held_at = 0;
    dp_timed_out = false;
    screen_update_waiting.store(false);
    latest_screen_regs = {};
}

// Work left when the threads ended is not carried into a later start.
void discard_pending_work() {
    GfxAction stale_action;
    while (gfx_queue.try_dequeue(stale_action)) work_done.fetch_add(1);
    SpTaskRequest stale_task;
    while (sp_task_queue.try_dequeue(stale_task)) {
        if (!stale_task.end) work_done.fetch_add(1);
    }
}

void join_if_running(std::thread& thread) {
    if (thread.joinable()) thread.join();
}

} // namespace

namespace detail {
void queue_update_config_action() { queue_gfx(UpdateConfigAction{}); }
} // namespace detail

void set_rsp_callbacks(const rsp_callbacks_t& callbacks) { rsp_callbacks = callbacks; }
void set_event_callbacks(const events_callbacks_t& callbacks) { event_callbacks = callbacks; }

void rsp_init() {
    if (rsp_callbacks.init) rsp_callbacks.init();
}

bool run_rsp_task(std::uint8_t* rdram, const OSTask* task) {
    return rsp_callbacks.run_task != nullptr && rsp_callbacks.run_task(rdram, task);
}

void preinit(std::uint8_t* rdram, kravel::WindowHandle window) {
    mark_game_thread();
    init_events(rdram, window);
    init_timers(rdram);
    init_audio();
    init_thread_cleanup();
}

void init_events(std::uint8_t* rdram, kravel::WindowHandle window) {
    reset_event_state();
    moodycamel::LightweightSemaphore gfx_ready, sp_ready;
    gfx_thread = std::thread(gfx_thread_func, rdram, &gfx_ready, window);
    sp_thread = std::thread(task_thread_func, rdram, &sp_ready);
    gfx_ready.wait();
    sp_ready.wait();
    const std::uint32_t result = setup_result.load();
    if (result == 0) {
        vi_thread = std::thread(vi_thread_func);
        return;
    }
    // The graphics thread has ended; the SP-task thread is not left behind either.
    join_if_running(gfx_thread);
    sp_task_queue.enqueue(SpTaskRequest{true, {}, std::nullopt});
    join_if_running(sp_thread);
    discard_pending_work();
    if (result == static_cast<std::uint32_t>(renderer::SetupResult::Cancelled)) throw StartupCancelled();
    report_error(("An error has been encountered on startup: " + setup_error_message(result)).c_str());
    throw std::runtime_error("Failed to initialize the renderer");
}

void join_event_threads() {
    events_stopping.store(true, std::memory_order_release);
    join_if_running(gfx_thread);
    join_if_running(vi_thread);
    if (sp_thread.joinable()) {
        sp_task_queue.enqueue(SpTaskRequest{true, {}, std::nullopt});
        sp_thread.join();
    }
    stop_timers();
    discard_pending_work();
}

void osSetEventMesg(std::uint32_t event, std::uint32_t mq, std::uint32_t msg) {
    std::lock_guard lock(events_mutex);
    EventSlot* slot = nullptr;
    switch (event) {
    case os_event::sp: slot = &sp_event; break;
    case os_event::si: slot = &si_event; break;
    case os_event::ai: slot = &ai_event; break;
    case os_event::pi: slot = &pi_event; break;
    case os_event::dp: slot = &dp_event; break;
    case os_event::fault: slot = &fault_event; break;
    default: return;
    }
    *slot = EventSlot{mq, msg};
}

void osViSetEvent(std::uint32_t mq, std::uint32_t msg, std::uint32_t retrace_count) {
    std::lock_guard lock(events_mutex);
    next_vi().queue = mq;
    next_vi().message = msg;
    next_vi().retrace_count = retrace_count;
}

void osViSetMode(std::uint8_t* rdram, std::uint32_t mode) {
    std::lock_guard lock(events_mutex);
    next_vi().mode = &kravel::mem_w(rdram, mode);
    next_vi().control = kravel::mem_w(rdram, mode + 4 * vi_mode::control);
}

void osViSwapBuffer(std::uint32_t framebuffer) {
    std::lock_guard lock(events_mutex);
    next_vi().framebuffer = framebuffer;
}

void osViBlack(bool black) {
    std::lock_guard lock(events_mutex);
    if (black) {
        next_vi().flags |= vi_flag_black;
    } else {
        next_vi().flags &= ~vi_flag_black;
    }
}

void osViRepeatLine(bool repeat) {
    std::lock_guard lock(events_mutex);
    if (repeat) {
        next_vi().flags |= vi_flag_repeat_line;
    } else {
        next_vi().flags &= ~vi_flag_repeat_line;
    }
}

void osViSetSpecialFeatures(std::uint32_t features) {
    std::lock_guard lock(events_mutex);
    ViState& next = next_vi();
    std::uint32_t& control = next.control;
    if (features & 0x01) control |= 0x08;
    if (features & 0x02) control &= ~0x08u;
    if (features & 0x04) control |= 0x04;
    if (features & 0x08) control &= ~0x04u;
    if (features & 0x10) control |= 0x10;
    if (features & 0x20) control &= ~0x10u;
    if (features & 0x40) control = (control & ~0x10300u) | 0x10000;
    if (features & 0x80) {
        const std::uint32_t mode_control = next.mode ? next.mode[vi_mode::control] : builtin_vi_mode[vi_mode::control];
        control = (control & ~0x10000u) | (mode_control & 0x300);
    }
}

void osViSetXScale(float) {}
void osViSetYScale(float) {}

std::uint32_t osViGetNextFramebuffer() {
    std::lock_guard lock(events_mutex);
    return next_vi().framebuffer;
}

std::uint32_t osViGetCurrentFramebuffer() {
    std::lock_guard lock(events_mutex);
    return current_vi().framebuffer;
}

void submit_rsp_task(std::uint8_t* rdram, std::uint32_t task) {
    OSTask copy;
    std::memcpy(&copy, kravel::mem_ptr(rdram, task), sizeof copy);
    if (copy.type == task_type::graphics) {
        // The game's scheduler keeps its own flags in the word before the task; with its three
        // low bits set the task gets no DP message of its own.
        if ((kravel::mem_w(rdram, task - 8) & 7) == 7) copy.flags |= 0x80000000u;
        {
            std::lock_guard lock(events_mutex);
            gfx_tasks_undrawn++;
        }
        queue_gfx(SpTaskAction{copy});
    } else {
        // A copy too: the game may reuse the record before the SP-task thread runs it.
        queue_sp_task(copy);
    }
}

void yield_rsp_task() {
    std::lock_guard lock(events_mutex);
    if (gfx_tasks_undrawn > gfx_tasks_yielded) {
        gfx_tasks_yielded++;
        post_event(sp_event, MessageSource::Sp);
    }
}

void queue_dp_event() {
    OSTask task{};
    task.type = task_type::dp_only;
    queue_gfx(SpTaskAction{task});
}

void post_si_event() { post_locked(si_event, MessageSource::Si); }

namespace detail {
std::atomic<bool> controller_input_waiting{false};

bool controller_read_hands_over() {
    std::lock_guard lock(events_mutex);
    const bool timed_out = dp_timed_out;
    dp_timed_out = false;
    return gfx_tasks_undrawn == 0 || dp_held || timed_out;
}

void release_dp_held_for_read() {
    std::lock_guard lock(events_mutex);
    if (!dp_held) return;
    dp_held = false;
    post_event(dp_event, MessageSource::Dp);
}
} // namespace detail
void post_pi_event() { post_locked(pi_event, MessageSource::Pi); }

bool post_fault_event() {
    std::lock_guard lock(events_mutex);
    if (fault_event.queue == 0) return false;
    post_event(fault_event, MessageSource::Pi);
    return true;
}

const std::uint32_t* get_vi_regs() { return presented_vi_regs; }
std::uint64_t get_retrace_counter() { return retrace_counter.load(std::memory_order_relaxed); }

void add_gfx_task_hook(std::uint32_t mq, std::uint32_t msg, std::uint32_t key, std::uint32_t stage) {
    std::lock_guard lock(gfx_hooks_mutex);
    gfx_hooks.push_back({mq, msg, key, stage});
}

void fire_gfx_task_hooks(std::uint32_t key, std::uint32_t stage) {
    std::lock_guard lock(gfx_hooks_mutex);
    auto keep = gfx_hooks.begin();
    for (const GfxHook& hook : gfx_hooks) {
        if (hook.key == key && hook.stage == stage) {
            enqueue_event_message(hook.mq, hook.msg, false, MessageSource::Sp);
        } else {
            *keep++ = hook;
        }
    }
    gfx_hooks.erase(keep, gfx_hooks.end());
}

// Test seams ------------------------------------------------------------------------------

void set_manual_vi(bool on) { manual_vi.store(on); }

bool vi_tick() {
    vi_ticks_asked.signal();
    return vi_ticks_done.wait(5000000);
}

bool settled() {
    // The event threads first: what they finish posts its messages before it counts as done.
    const std::uint64_t done = work_done.load();
    if (done != work_queued.load()) return false;
    const std::uint64_t delivered = detail::messages_delivered.load();
    const bool idle = detail::idle_waiting.load();
    return idle && delivered == detail::messages_posted.load();
}

} // namespace osemu
