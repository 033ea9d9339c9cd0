// A message handoff between two N64 threads (osSendMesg in one, osRecvMesg in the other) against
// a plain semaphore ping-pong between two host threads. Each round trip passes control twice.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "kravel/kravel.h"
#include "kravel/overlays.h"
#include "osemu/callbacks.h"
#include "osemu/mesgqueue.h"
#include "osemu/threads.h"
#include "osemu/time.h"

// Synthetic RDRAM stands for the address space.
namespace {
std::uint8_t* bench_rdram() {
    static std::vector<std::uint32_t> words(0x800000 / 4);
    return reinterpret_cast<std::uint8_t*>(words.data());
}
} // namespace
__attribute__((weak)) std::uint8_t* get_rdram_base() { return bench_rdram(); }

namespace {

constexpr int batch = 2000;

// N64 side: `sender` waits for a batch request from the host, then sends `batch` messages to
// the more urgent `receiver`, which takes each at once and blocks again.
constexpr std::uint32_t idle_thread = 0x80200000, sender_thread = 0x80200200, receiver_thread = 0x80200400;
constexpr std::uint32_t command_queue = 0x80201000, data_queue = 0x80201100;
constexpr std::uint32_t command_ring = 0x80201200, data_ring = 0x80201300;
constexpr std::uint32_t idle_entry = 0x80100000, sender_entry = 0x80100010, receiver_entry = 0x80100020;

std::atomic<bool> exit_flag{false};
moodycamel::LightweightSemaphore batch_done;
std::atomic<std::int64_t> batch_ns{0};
std::atomic<std::int64_t> received{0};

void receiver_body(std::uint8_t* rdram, kravel_context*) {
    for (;;) {
        osemu::osRecvMesg(rdram, data_queue, 0, 1);
        received.fetch_add(1, std::memory_order_relaxed);
    }
}

void sender_body(std::uint8_t* rdram, kravel_context*) {
    for (;;) {
        osemu::osRecvMesg(rdram, command_queue, 0, 1);
        const std::int64_t start = osemu::host_time_now();
        for (int i = 0; i < batch; ++i) osemu::osSendMesg(rdram, data_queue, 1, 1);
        batch_ns.store(osemu::host_time_now() - start);
        batch_done.signal();
    }
}

void idle_body(std::uint8_t* rdram, kravel_context*) {
    osemu::osCreateThread(rdram, receiver_thread, 3, receiver_entry, 0, 0x80400000, 11);
    osemu::osStartThread(rdram, receiver_thread);
    osemu::osCreateThread(rdram, sender_thread, 2, sender_entry, 0, 0x80410000, 10);
    osemu::osStartThread(rdram, sender_thread);
    osemu::osSetThreadPri(rdram, 0, 0);
    osemu::idle_loop(rdram);
}

class N64World {
public:
    N64World() {
        std::uint8_t* rdram = bench_rdram();
        kravel::overlays::add_loaded_function(static_cast<std::int32_t>(idle_entry), idle_body);
        kravel::overlays::add_loaded_function(static_cast<std::int32_t>(sender_entry), sender_body);
        kravel::overlays::add_loaded_function(static_cast<std::int32_t>(receiver_entry), receiver_body);
        osemu::runtime_hooks_t hooks;
        hooks.exit_requested = [] { return exit_flag.load(); };
        osemu::set_runtime_hooks(hooks);
        osemu::init_thread_cleanup();
        osemu::osCreateMesgQueue(rdram, command_queue, command_ring, 4);
        osemu::osCreateMesgQueue(rdram, data_queue, data_ring, 1);
        boot_ = std::thread([rdram] {
            osemu::mark_game_thread();
            osemu::osCreateThread(rdram, idle_thread, 1, idle_entry, 0, 0x80420000, 10);
            try {
                osemu::osStartThread(rdram, idle_thread);
            } catch (const osemu::thread_terminated&) {
            }
        });
    }
    ~N64World() {
        exit_flag = true;
        boot_.join();
        osemu::join_thread_cleaner();
    }
    // Nanoseconds of one batch, measured on the sender.
    std::int64_t run_batch() {
        osemu::enqueue_external_message(command_queue, 1, false, false);
        batch_done.wait();
        return batch_ns.load();
    }

private:
    std::thread boot_;
};

class HostPingPong {
public:
    HostPingPong()
        : partner_([this] {
              for (;;) {
                  ping_.wait();
                  if (stop_) return;
                  pong_.signal();
              }
          }) {}
    ~HostPingPong() {
        stop_ = true;
        ping_.signal();
        partner_.join();
    }
    std::int64_t run_batch() {
        const std::int64_t start = osemu::host_time_now();
        for (int i = 0; i < batch; ++i) {
            ping_.signal();
            pong_.wait();
        }
        return osemu::host_time_now() - start;
    }

private:
    moodycamel::LightweightSemaphore ping_{0, 10000}, pong_{0, 10000};
    std::atomic<bool> stop_{false};
    std::thread partner_;
};

double n64_ns_per_round_trip = 0, host_ns_per_round_trip = 0;

template <typename World>
void measure(benchmark::State& state, double& per_round_trip) {
    World world;
    world.run_batch();   // warm up
    std::int64_t total = 0;
    for (auto _ : state) {
        const std::int64_t ns = world.run_batch();
        total += ns;
        state.SetIterationTime(double(ns) * 1e-9);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    per_round_trip = double(total) / double(state.iterations() * batch);
    state.counters["ns_per_round_trip"] = per_round_trip;
}

void BM_N64MessageHandoff(benchmark::State& state) { measure<N64World>(state, n64_ns_per_round_trip); }
void BM_HostSemaphorePingPong(benchmark::State& state) { measure<HostPingPong>(state, host_ns_per_round_trip); }

BENCHMARK(BM_N64MessageHandoff)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_HostSemaphorePingPong)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (n64_ns_per_round_trip > 0 && host_ns_per_round_trip > 0) {
        const double ratio = n64_ns_per_round_trip / host_ns_per_round_trip;
        std::printf("N64 message handoff: %.0f ns per round trip\n", n64_ns_per_round_trip);
        std::printf("host semaphore ping-pong: %.0f ns per round trip\n", host_ns_per_round_trip);
        std::printf("ratio: %.2fx (target <= 3x)%s\n", ratio, ratio <= 3.0 ? "" : "  ABOVE TARGET");
    }
    return 0;
}
