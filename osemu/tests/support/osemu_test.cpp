/*
 * Gives the thread tests a fake 8 MB of N64 memory, a bump allocator in it, and host closures
 * callable by N64 address. add_function stores a closure in a numbered slot and maps an address to
 * the trampoline compiled for that slot. The heap cursor and slot count are globals that serve one
 * Runtime at a time: its constructor wipes the memory and rewinds the cursor, its destructor gives
 * the slots back. Records and functions are therefore made after the Runtime and do not outlast
 * it.
 */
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

// A kravel_func is a bare function pointer and cannot carry captures, so the slot number is fixed
// at compile time and the closure is looked up in bodies when called.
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

} // namespace

std::uint8_t* rdram() {
    static std::vector<std::uint32_t> words(0x800000 / 4);
    return reinterpret_cast<std::uint8_t*>(words.data());
}

std::uint32_t alloc(std::uint32_t size) {
    const std::uint32_t address = heap_next;
    // Advances by whole 16-byte steps: a 4-byte queue head uses 16 bytes, the 0x18 of a message
    // queue 32.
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
    // The static runs this once per process. Later registrations need no new install because
    // find_function reads the live map.
    static const bool lookup_installed = (kravel::set_function_lookup({find_function, nullptr}), true);
    (void)lookup_installed;
    return address;
}

void Baton::enter() {
    const int now = ++inside_;
    if (now > 1) ++violations_;
    int seen = max_.load();
    // A failed exchange reloads seen, so the loop ends once this thread's count is stored or an
    // equal or higher one is already there.
    while (now > seen && !max_.compare_exchange_weak(seen, now)) {
    }
}

void Baton::leave() { --inside_; }

// Runtime ----------------------------------------------------------------------------------

Runtime::Runtime() : kravel_test::Runtime(osemu_test::rdram()) {
    std::memset(osemu_test::rdram(), 0, 0x800000);
    heap_next = heap_start;
}

Runtime::~Runtime() {
    // The threads must have ended before the slots are given back, or the next test could replace
    // a closure that is still running.
    shutdown();
    body_count = 0;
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
    // main_body is copied because the thread can still be running it after boot_game has returned.
    const std::uint32_t main_entry = add_function([&baton, main_body](std::uint8_t* rdram, kravel_context* ctx) {
        baton.enter();
        main_body(rdram, ctx);
        baton.leave();
    });
    const std::uint32_t idle_entry = add_function([&baton, main, main_entry, main_priority](std::uint8_t* rdram, kravel_context*) {
        baton.enter();
        baton.os([&] { osemu::osCreateThread(rdram, main, 3, main_entry, 0, 0x80400000, main_priority); });
        baton.os([&] { osemu::osStartThread(rdram, main); });
        // With main at 10, equal to the idle thread's 10, the start only queues it and this drop
        // lets it run; a main at 50 already ran during the start.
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
