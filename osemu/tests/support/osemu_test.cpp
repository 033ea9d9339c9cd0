#include "osemu_test.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "kravel/function_lookup.h"
#include "osemu/callbacks.h"
#include "osemu/events.h"
#include "osemu/mesgqueue.h"
#include "osemu/threads.h"

namespace osemu_test {

namespace {

constexpr std::uint32_t heap_start = 0x80200000;
std::uint32_t heap_next = heap_start;

constexpr std::size_t max_bodies = 64;
std::array<Body, max_bodies> bodies;
std::size_t body_count = 0;

template <std::size_t N>
void trampoline(std::uint8_t* rdram, kravel_context* ctx) {
    bodies[N](rdram, ctx);
}

template <std::size_t... N>
constexpr std::array<kravel_func, sizeof...(N)> make_trampolines(std::index_sequence<N...>) {
    return {&trampoline<N>...};
}
constexpr auto trampolines = make_trampolines(std::make_index_sequence<max_bodies>());

// Stands in for the code-section table of the runtime core behind get_function.
std::unordered_map<std::uint32_t, kravel_func> functions;

kravel_func find_function(std::uint32_t vram) {
    const auto it = functions.find(vram);
    return it == functions.end() ? nullptr : it->second;
}

std::atomic<bool> exit_flag{false};
std::atomic<bool> started_flag{false};
std::atomic<std::uint64_t> sequence{0};

bool renderer_valid = true;
osemu::renderer::SetupResult renderer_result = osemu::renderer::SetupResult::Success;

std::unique_ptr<osemu::renderer::RendererContext> make_recording_renderer(std::uint8_t*, kravel::WindowHandle,
                                                                          bool) {
    return std::make_unique<RecordingRenderer>(renderer_valid, renderer_result, osemu::renderer::GraphicsApi::Vulkan);
}

} // namespace

std::uint8_t* rdram() {
    static std::vector<std::uint32_t> words(0x800000 / 4);
    return reinterpret_cast<std::uint8_t*>(words.data());
}

std::uint32_t alloc(std::uint32_t size) {
    const std::uint32_t address = heap_next;
    heap_next += (size + 15) & ~15u;
    std::memset(kravel::mem_ptr(rdram(), address), 0, size);
    return address;
}

std::uint32_t add_function(Body body) {
    if (body_count == max_bodies) throw std::runtime_error("too many test functions");
    const std::size_t index = body_count++;
    bodies[index] = std::move(body);
    const std::uint32_t address = 0x80100000 + static_cast<std::uint32_t>(index) * 0x10;
    functions[address] = trampolines[index];
    static const bool lookup_installed = (kravel::set_function_lookup({find_function, nullptr}), true);
    (void)lookup_installed;
    return address;
}

std::uint64_t next_sequence() { return ++sequence; }

void Baton::enter() {
    const int now = ++inside_;
    if (now > 1) ++violations_;
    int seen = max_.load();
    while (now > seen && !max_.compare_exchange_weak(seen, now)) {
    }
}

void Baton::leave() { --inside_; }

// Renderer double --------------------------------------------------------------------------

RendererLog& renderer_log() {
    static RendererLog log;
    return log;
}

std::vector<RendererCall> RendererLog::snapshot() {
    std::lock_guard lock(mutex);
    return calls;
}

bool RendererLog::wait_for(const std::function<bool(const std::vector<RendererCall>&)>& pred,
                           std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return pred(calls); });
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
        call.sequence = next_sequence();
        log.calls.push_back(call);
    }
    log.changed.notify_all();
}

bool RecordingRenderer::update_config(const osemu::renderer::GraphicsConfig& old_config,
                                      const osemu::renderer::GraphicsConfig& new_config) {
    {
        std::lock_guard lock(renderer_log().mutex);
        renderer_log().applied_configs.push_back(new_config);
    }
    record("update_config", 0);
    return !(old_config == new_config);
}

void RecordingRenderer::send_dl(const osemu::OSTask* task) { record("send_dl", task->data_ptr, task); }

void RecordingRenderer::update_screen() {
    const std::uint32_t* regs = osemu::get_vi_regs();
    {
        std::lock_guard lock(renderer_log().mutex);
        osemu::vi_regs_t screen;
        std::copy(regs, regs + screen.size(), screen.begin());
        renderer_log().screens.push_back(screen);
    }
    record("update_screen", 0);
}

// Runtime ----------------------------------------------------------------------------------

Runtime::Runtime() {
    std::memset(rdram(), 0, 0x800000);
    heap_next = heap_start;
    exit_flag = false;
    started_flag = false;
    {
        std::lock_guard lock(renderer_log().mutex);
        renderer_log().calls.clear();
        renderer_log().screens.clear();
        renderer_log().applied_configs.clear();
        renderer_log().destroyed = false;
    }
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
    body_count = 0;
}

void Runtime::start_threads() {
    if (threads_) return;   // the events start brings the thread machinery up itself
    osemu::init_thread_cleanup();
    threads_ = true;
}

void Runtime::start_events(bool valid_renderer, osemu::renderer::SetupResult result) {
    renderer_valid = valid_renderer;
    renderer_result = result;
    events_ = true;
    threads_ = true;
}

void Runtime::boot(std::function<void(std::uint8_t*)> boot) {
    const bool run_preinit = events_;
    std::atomic<bool> ready{false};
    boot_thread_ = std::thread([this, boot = std::move(boot), run_preinit, &ready] {
        try {
            if (run_preinit) {
                osemu::preinit(rdram(), kravel::WindowHandle{});
            } else {
                osemu::mark_game_thread();
            }
            ready = true;
            boot(rdram());
        } catch (const osemu::thread_terminated&) {
        } catch (...) {
            boot_error_ = std::current_exception();
            ready = true;
        }
    });
    while (!ready) std::this_thread::yield();
}

std::exception_ptr Runtime::take_boot_error() {
    if (boot_thread_.joinable()) boot_thread_.join();
    return std::exchange(boot_error_, nullptr);
}

void Runtime::set_game_started(bool started) { started_flag = started; }

void Runtime::shutdown() {
    if (down_) return;
    down_ = true;
    exit_flag = true;
    if (boot_thread_.joinable()) boot_thread_.join();
    if (events_) osemu::join_event_threads();
    if (threads_) osemu::join_thread_cleaner();
    EXPECT_EQ(osemu::live_thread_count(), 0u);
    if (boot_error_) {
        try {
            std::rethrow_exception(boot_error_);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "boot failed: " << error.what();
        }
    }
}

std::uint32_t new_thread() { return alloc(0x1B0); }

std::uint32_t new_queue(std::int32_t capacity) {
    const std::uint32_t mq = alloc(0x18);
    osemu::osCreateMesgQueue(rdram(), mq, alloc(4 * static_cast<std::uint32_t>(capacity)), capacity);
    return mq;
}

// The game's start-up shape: the boot starts an idle thread, which creates and starts the main
// thread, drops to priority 0 and becomes the idle loop.
void boot_game(Runtime& runtime, Baton& baton, std::int32_t main_priority, osemu_test::Body main_body) {
    const std::uint32_t idle = new_thread();
    const std::uint32_t main = new_thread();
    const std::uint32_t main_entry = add_function([&baton, main_body](std::uint8_t* rdram, kravel_context* ctx) {
        baton.enter();
        main_body(rdram, ctx);
        baton.leave();
    });
    const std::uint32_t idle_entry = add_function([&baton, main, main_entry, main_priority](std::uint8_t* rdram, kravel_context*) {
        baton.enter();
        baton.os([&] { osemu::osCreateThread(rdram, main, 3, main_entry, 0, 0x80400000, main_priority); });
        baton.os([&] { osemu::osStartThread(rdram, main); });
        baton.os([&] { osemu::osSetThreadPri(rdram, 0, 0); });
        baton.leave();
        osemu::idle_loop(rdram);
    });
    runtime.start_threads();
    runtime.boot([idle, idle_entry](std::uint8_t* rdram) {
        osemu::osCreateThread(rdram, idle, 1, idle_entry, 0, 0x80410000, 10);
        osemu::osStartThread(rdram, idle);
    });
}

void expect_within(std::atomic<bool>& done, std::chrono::milliseconds timeout, const char* what) {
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

ProcessUsage process_usage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ns = [](const timeval& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + std::int64_t(t.tv_usec) * 1000; };
    return {ns(usage.ru_utime) + ns(usage.ru_stime), usage.ru_nvcsw};
}

ProcessUsage usage_while_sleeping(std::chrono::milliseconds window) {
    const ProcessUsage before = process_usage();
    std::this_thread::sleep_for(window);
    const ProcessUsage after = process_usage();
    return {after.cpu_ns - before.cpu_ns, after.voluntary_switches - before.voluntary_switches};
}

std::vector<std::uint32_t> queue_threads(std::uint8_t* rdram, std::uint32_t queue, std::size_t limit) {
    std::vector<std::uint32_t> threads;
    std::uint32_t t = osemu::thread_queue_peek(rdram, queue);
    while (t != 0 && threads.size() < limit) {
        threads.push_back(t);
        t = kravel::mem_w(rdram, t + osemu::osthread::next);
    }
    return threads;
}

} // namespace osemu_test
