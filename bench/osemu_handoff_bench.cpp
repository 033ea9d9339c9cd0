// Message handoffs between two N64 threads against a plain semaphore ping-pong between two host
// threads. Every case passes control twice per message (or per round trip):
// - handoff: the receiver is more urgent; each osSendMesg runs it at once, and it blocks again in
//   osRecvMesg, handing the baton back;
// - full queue: the receiver is less urgent and its one-slot queue is full, so each osSendMesg
//   blocks the sender until the receiver has taken the previous message.
// The receiver checks that every message arrives, once and in order; a lost or reordered message
// fails the case. BM_HandoffRatios runs batches of all three cases in turn, so that each ratio
// compares batches measured under the same load; it reports the median ratio over its rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "kravel/function_lookup.h"
#include "kravel/kravel.h"
#include "osemu/callbacks.h"
#include "osemu/mesgqueue.h"
#include "osemu/threads.h"
#include "osemu/time.h"
#include "bench_support.h"

// Synthetic RDRAM stands for the address space.
namespace {
constexpr std::size_t rdram_size = 0x800000;
std::uint8_t* bench_rdram() {
    static std::vector<std::uint32_t> words(rdram_size / 4);
    return reinterpret_cast<std::uint8_t*>(words.data());
}
} // namespace
__attribute__((weak)) std::uint8_t* get_rdram_base() { return bench_rdram(); }

namespace {

constexpr std::uint32_t batch = 2000;

enum Case { handoff = 0, full_queue = 1 };

// One sender and one receiver per case. The sender waits for a batch request from the host, then
// sends `batch` numbered messages to the receiver, which takes each one and blocks again. While
// one pair works, the other waits in its queues.
struct Pair {
    Pair(std::uint32_t base, std::int32_t sender_pri, std::int32_t receiver_pri)
        : sender(base), receiver(base + 0x200), command_queue(base + 0x400), data_queue(base + 0x500),
          command_ring(base + 0x600), data_ring(base + 0x700), received_word(base + 0x800),
          sender_priority(sender_pri), receiver_priority(receiver_pri) {}
    const std::uint32_t sender, receiver;                  // OSThread records
    const std::uint32_t command_queue, data_queue;         // OSMesgQueue records
    const std::uint32_t command_ring, data_ring, received_word;
    const std::int32_t sender_priority, receiver_priority;
    // Reset when a world is built (Google Benchmark builds one per run).
    moodycamel::LightweightSemaphore batch_done;
    std::atomic<std::int64_t> start_ns{0}, end_ns{0};
    std::atomic<std::uint32_t> received{0}, misordered{0};
    std::uint32_t next_to_send = 0;    // sender only
    std::uint32_t next_expected = 0;   // receiver only
};

Pair pairs[2] = {{0x80201000, 10, 11}, {0x80202000, 11, 10}};
constexpr std::uint32_t idle_thread = 0x80200000;
constexpr std::uint32_t idle_entry = 0x80100000, sender_entry = 0x80100010, receiver_entry = 0x80100020;
std::atomic<bool> exit_flag{false};

Pair& pair_of(const kravel_context* ctx) { return pairs[static_cast<std::uint32_t>(ctx->r4)]; }

void receiver_body(std::uint8_t* rdram, kravel_context* ctx) {
    Pair& p = pair_of(ctx);
    for (;;) {
        osemu::osRecvMesg(rdram, p.data_queue, p.received_word, 1);
        const std::uint32_t message = kravel::mem_w(rdram, p.received_word);
        if (message != p.next_expected) p.misordered.fetch_add(1, std::memory_order_relaxed);
        p.next_expected = message + 1;
        if (p.received.fetch_add(1, std::memory_order_relaxed) + 1 == p.next_to_send) {
            p.end_ns.store(osemu::host_time_now());
            p.batch_done.signal();
        }
    }
}

void sender_body(std::uint8_t* rdram, kravel_context* ctx) {
    Pair& p = pair_of(ctx);
    for (;;) {
        osemu::osRecvMesg(rdram, p.command_queue, 0, 1);
        p.start_ns.store(osemu::host_time_now());
        const std::uint32_t first = p.next_to_send;
        p.next_to_send += batch;   // the receiver signals when it has taken this many
        for (std::uint32_t i = first; i < first + batch; ++i) osemu::osSendMesg(rdram, p.data_queue, i, 1);
    }
}

void idle_body(std::uint8_t* rdram, kravel_context*) {
    for (std::uint32_t i = 0; i < 2; ++i) {
        Pair& p = pairs[i];
        osemu::osCreateThread(rdram, p.receiver, 10 + 2 * i, receiver_entry, i, 0x80400000 + 0x20000 * i,
                              p.receiver_priority);
        osemu::osStartThread(rdram, p.receiver);
        osemu::osCreateThread(rdram, p.sender, 11 + 2 * i, sender_entry, i, 0x80410000 + 0x20000 * i,
                              p.sender_priority);
        osemu::osStartThread(rdram, p.sender);
    }
    osemu::osSetThreadPri(rdram, 0, 0);
    osemu::idle_loop(rdram);
}

// Stands in for the code-section table behind get_function.
kravel_func find_function(std::uint32_t vram) {
    switch (vram) {
    case idle_entry: return idle_body;
    case sender_entry: return sender_body;
    case receiver_entry: return receiver_body;
    default: return nullptr;
    }
}

struct Outcome {
    std::int64_t ns = 0;
    std::string error;   // empty when every message arrived in order
};

class N64World {
public:
    N64World() {
        std::uint8_t* rdram = bench_rdram();
        std::memset(rdram, 0, rdram_size);
        exit_flag = false;
        for (Pair& p : pairs) {
            while (p.batch_done.tryWait()) {
            }
            p.received = 0;
            p.misordered = 0;
            p.next_to_send = 0;
            p.next_expected = 0;
        }
        kravel::set_function_lookup({find_function, nullptr});
        osemu::runtime_hooks_t hooks;
        hooks.exit_requested = [] { return exit_flag.load(); };
        osemu::set_runtime_hooks(hooks);
        osemu::init_thread_cleanup();
        for (Pair& p : pairs) {
            osemu::osCreateMesgQueue(rdram, p.command_queue, p.command_ring, 4);
            osemu::osCreateMesgQueue(rdram, p.data_queue, p.data_ring, 1);
        }
        // The boot hands the baton to the idle thread and ends.
        std::thread([rdram] {
            osemu::mark_game_thread();
            osemu::osCreateThread(rdram, idle_thread, 1, idle_entry, 0, 0x80480000, 10);
            try {
                osemu::osStartThread(rdram, idle_thread);
            } catch (const osemu::thread_terminated&) {
            }
        }).join();
    }
    ~N64World() {
        exit_flag = true;
        osemu::join_thread_cleaner();
    }
    Outcome run_batch(Case which) {
        Pair& p = pairs[which];
        const std::uint32_t before = p.received.load();
        osemu::enqueue_external_message(p.command_queue, 1, false, false);
        p.batch_done.wait();
        Outcome outcome{p.end_ns.load() - p.start_ns.load(), {}};
        if (p.received.load() - before != batch || p.misordered.load() != 0) {
            outcome.error = "messages lost or out of order: " + std::to_string(p.received.load() - before) + " of " +
                            std::to_string(batch) + " arrived, " + std::to_string(p.misordered.load()) +
                            " out of order";
        }
        return outcome;
    }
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
    Outcome run_batch() {
        const std::int64_t start = osemu::host_time_now();
        for (std::uint32_t i = 0; i < batch; ++i) {
            ping_.signal();
            pong_.wait();
        }
        return {osemu::host_time_now() - start, {}};
    }

private:
    moodycamel::LightweightSemaphore ping_{0, 10000}, pong_{0, 10000};
    std::atomic<bool> stop_{false};
    std::thread partner_;
};

bool failed(benchmark::State& state, const Outcome& outcome) {
    if (outcome.error.empty()) return false;
    bench::fail(state, outcome.error);
    return true;
}

template <typename Run>
void measure(benchmark::State& state, Run run) {
    if (failed(state, run())) return;   // warm up
    std::int64_t total = 0;
    for (auto _ : state) {
        const Outcome outcome = run();
        if (failed(state, outcome)) return;
        total += outcome.ns;
        state.SetIterationTime(double(outcome.ns) * 1e-9);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["ns_per_round_trip"] = double(total) / double(state.iterations() * batch);
}

void BM_N64MessageHandoff(benchmark::State& state) {
    N64World world;
    measure(state, [&] { return world.run_batch(handoff); });
}
void BM_N64FullQueueHandoff(benchmark::State& state) {
    N64World world;
    measure(state, [&] { return world.run_batch(full_queue); });
}
void BM_HostSemaphorePingPong(benchmark::State& state) {
    HostPingPong host;
    measure(state, [&] { return host.run_batch(); });
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One round: a batch of each case in turn; each N64 batch is set against the host batch of its
// round.
void BM_HandoffRatios(benchmark::State& state) {
    N64World world;
    HostPingPong host;
    if (failed(state, world.run_batch(handoff)) || failed(state, world.run_batch(full_queue))) return;
    host.run_batch();
    std::vector<double> handoff_ratios, full_queue_ratios;
    for (auto _ : state) {
        const Outcome a = world.run_batch(handoff);
        const Outcome b = world.run_batch(full_queue);
        const Outcome h = host.run_batch();
        if (failed(state, a) || failed(state, b)) return;
        handoff_ratios.push_back(double(a.ns) / double(h.ns));
        full_queue_ratios.push_back(double(b.ns) / double(h.ns));
        state.SetIterationTime(double(a.ns + b.ns + h.ns) * 1e-9);
    }
    const double handoff_ratio = median(handoff_ratios);
    const double full_queue_ratio = median(full_queue_ratios);
    state.counters["handoff_ratio"] = handoff_ratio;
    state.counters["full_queue_ratio"] = full_queue_ratio;
    bench::Targets()
        .atMost("handoff_ratio", handoff_ratio, 1.5)
        .atMost("full_queue_ratio", full_queue_ratio, 1.5)
        .report(state);
}

BENCHMARK(BM_N64MessageHandoff)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(bench::minTime(1.0));
BENCHMARK(BM_N64FullQueueHandoff)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(bench::minTime(1.0));
BENCHMARK(BM_HostSemaphorePingPong)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(bench::minTime(1.0));
BENCHMARK(BM_HandoffRatios)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(bench::minTime(3.0));

} // namespace

BENCHMARK_MAIN();
