#include "kravel/runtime.h"

#include "runtime_internal.h"

#include "kravel/address_space.h"
#include "kravel/heap.h"
#include "kravel/mods/hooks.h"
#include "kravel/mods/mod_api.h"
#include "kravel/mods/mods.h"
#include "kravel/overlays.h"
#include "kravel/rom_image.h"
#include "kravel/save.h"
#include "kravel/tlb.h"
#include "osemu/callbacks.h"
#include "osemu/error_handling.h"
#include "osemu/events.h"
#include "osemu/shims.h"
#include "osemu/threads.h"
#include "osemu/time.h"
#include "osemu/trace.h"

#include <concurrentqueue/lightweightsemaphore.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "platform/shell.h"

namespace kravel {

namespace {

std::atomic<std::uint32_t> status{0};
std::atomic<bool> exit_flag{false};
std::atomic<bool> shutdown_done{false};
// The shutdown step that is waited for, named in the watchdog's message.
std::atomic<const char*> shutdown_step{"the main loop"};
std::atomic<bool> start_failed{false};

// How long the watchdog lets its last write of the save take before it ends the process.
constexpr auto flush_wait = std::chrono::milliseconds(1000);

// Written under the current-game mutex by start_game; read by the boot after the request.
std::string current_mode;

// Tells the graphics thread that the main loop has ended. Never destroyed: the graphics
// thread may still wait on it while the process exits.
moodycamel::LightweightSemaphore* gfx_shutdown_signal = new moodycamel::LightweightSemaphore(0, 10000);

void wait_gfx_shutdown() { gfx_shutdown_signal->wait(); }

void set_status(GameStatus s) {
    status.store(static_cast<std::uint32_t>(s));
    status.notify_all();
}

void register_heap_exports() {
    overlays::register_base_export("kravel_alloc", kravel_alloc);
    overlays::register_base_export("kravel_free", kravel_free);
}

void print_thread_stack_on_tlb_fault(std::uint32_t) { osemu::trace_print_thread_stack(); }

// What the TLB's miss path needs of the OS emulation to hand a miss to the game.
TlbFaultServices tlb_fault_services() {
    TlbFaultServices services;
    services.is_game_thread = osemu::is_game_thread;
    services.current_thread = osemu::get_current_thread;
    services.post_fault_event = osemu::post_fault_event;
    services.stop_current_thread = [](std::uint8_t* rdram) { osemu::osStopThread(rdram, 0); };
    services.os_set_thread_pri = reinterpret_cast<const void*>(osSetThreadPri_kravel);
    services.os_recv_mesg = reinterpret_cast<const void*>(osRecvMesg_kravel);
    services.os_send_mesg = reinterpret_cast<const void*>(osSendMesg_kravel);
    return services;
}

} // namespace

namespace runtime_detail {
std::atomic<std::uint32_t>& status_word() { return status; }
void mark_start_failed() {
    start_failed.store(true);
    quit();
}
} // namespace runtime_detail

// The current game id has its own lock inside set_current_game_id; the game mode is kept under
// the same current-game mutex, taken here only around the mode.
void start_game(const std::string& game_id, const std::string& game_mode) {
    {
        std::lock_guard lock(current_game_mutex());
        current_mode = game_mode;
    }
    set_current_game_id(game_id);
    set_status(GameStatus::Running);
    std::lock_guard mods_lock(mods::mod_lock());
    mods::get_mod_registry().set_latest_game_mode(game_mode);
}

bool is_game_started() { return status.load() != static_cast<std::uint32_t>(GameStatus::Idle); }

GameStatus game_status() { return static_cast<GameStatus>(status.load()); }

void quit() {
    exit_flag.store(true);
    std::uint32_t idle = 0;
    status.compare_exchange_strong(idle, static_cast<std::uint32_t>(GameStatus::Quit));
    status.notify_all();
    set_current_game_id(std::nullopt);
}

bool exit_requested() { return exit_flag.load(); }

std::string get_current_game_mode() {
    std::lock_guard lock(current_game_mutex());
    return current_mode;
}

void quit_watchdog() {
    // A save being written holds the deadline back (up to 10 s more), to half a second after the
    // write ended: ending the process in the middle of it would lose the save.
    const auto start = std::chrono::steady_clock::now();
    const auto limit = start + std::chrono::seconds(12);
    auto deadline = start + std::chrono::seconds(2);
    for (auto now = start; now < deadline; now = std::chrono::steady_clock::now()) {
        osemu::sleep_milliseconds(10);
        if (shutdown_done.load()) {
            return;
        }
        if (save_write_in_progress()) {
            deadline = std::max(deadline, std::min(limit, std::chrono::steady_clock::now() + std::chrono::milliseconds(500)));
        }
    }
    if (shutdown_done.load()) {
        return;
    }
    std::fprintf(stderr, "[ZORVA] shutdown did not finish within 2 seconds (a thread of the game did not stop); "
                         "ending the process\n");
    std::fprintf(stderr, "[ZORVA]   it was waiting for %s\n", shutdown_step.load());
    exit_after_saving(exit_shutdown_hung);
}

void exit_after_saving(int exit_status) {
    // What the game saved after the save thread stopped is written before the process ends, on
    // a thread of its own: a thread that hangs may hold what the write needs, and the
    // process ends after a bounded wait whatever the write does.
    auto flushed = std::make_shared<std::atomic<bool>>(false);
    std::thread([flushed] {
        flush_save_file();
        flushed->store(true);
    }).detach();
    for (auto end = std::chrono::steady_clock::now() + flush_wait; !flushed->load() && std::chrono::steady_clock::now() < end;) {
        osemu::sleep_milliseconds(10);
    }
    if (!flushed->load()) std::fprintf(stderr, "[ZORVA]   the save could not be written in time\n");
    platform::close_dialogs();
    std::fflush(stderr);
    _exit(exit_status);
}

void start_quit_watchdog() { std::thread(quit_watchdog).detach(); }

int start(const StartSettings& settings) {
    set_project_version(settings.project_version);
    overlays::install_function_lookup();
    check_stored_roms();
    rsp::set_callbacks(settings.rsp);
    osemu::rsp_callbacks_t rsp_table;
    rsp_table.init = rsp::init_tables;
    rsp_table.run_task = rsp::run_task;
    osemu::set_callbacks(rsp_table, settings.renderer, settings.audio, settings.input, settings.gfx,
                         settings.events, settings.error, settings.threads);
    osemu::runtime_hooks_t hooks;
    hooks.is_game_started = is_game_started;
    hooks.exit_requested = exit_requested;
    hooks.wait_gfx_shutdown = wait_gfx_shutdown;
    hooks.run_thread_function = run_thread_function;
    osemu::set_runtime_hooks(hooks);
    osemu::set_tlb_translate_callback(tlb_translate);
    tlb_set_fault_services(tlb_fault_services());
    if (osemu::tracing_enabled()) {
        osemu::set_wait_hook(osemu::trace_set_waiting_queue);
        tlb_set_debug_callback(print_thread_stack_on_tlb_fault);
    }

    void* gfx_data = settings.gfx.create_gfx ? settings.gfx.create_gfx() : nullptr;
    WindowHandle window = settings.window_handle;
    if (window.window == nullptr && window.thread_id == 0xFFFFFFFF && settings.gfx.create_window) {
        window = settings.gfx.create_window(gfx_data);
    }
    osemu::set_requeue_flags(settings.requeue_flags);

    mods::prepare_mod_folders();
    mods::scan_mods();

    std::uint8_t* rdram = allocate_rdram(rdram_reserve_size, rdram_backed_size);
    if (!rdram) {
        osemu::report_error("Failed to allocate memory!");
        mods::shutdown_mods();
        return exit_failure;
    }
    register_heap_exports();
    register_mod_api_exports();
    mods::register_hook_exports();
    set_mod_loader(mods::load_mods_for_game);

    std::thread game_start(game_start_thread_func, new GameStartRecord{rdram, window});

    while (!exit_flag.load()) {
        osemu::sleep_milliseconds(1);
        if (settings.gfx.update_gfx) {
            settings.gfx.update_gfx(gfx_data);
        }
    }

    // Shutdown, in order: nothing that a running thread uses is torn down before it has ended.
    gfx_shutdown_signal->signal();
    shutdown_step.store("the Game Start Thread");
    game_start.join();
    shutdown_step.store("the event threads");
    osemu::join_event_threads();
    shutdown_step.store("the thread cleaner");
    osemu::join_thread_cleaner();
    shutdown_step.store("the save thread");
    join_save_thread();
    shutdown_step.store("the mod saves");
    mods::shutdown_mods();
    shutdown_done.store(true);
    return start_failed.load() ? exit_failure : exit_ok;
}

void reset_runtime_state_for_tests() {
    status.store(0);
    exit_flag.store(false);
    shutdown_done.store(false);
    shutdown_step.store("the main loop");
    start_failed.store(false);
    {
        std::lock_guard lock(current_game_mutex());
        current_mode.clear();
    }
    set_current_game_id(std::nullopt);
}

} // namespace kravel
