/*
 * Prints periodic reports on the traced threads to stderr and, if a file asks for it, reports
 * writes to one RDRAM word. trace_report_thread sets up the write watch, keeps arming it on new
 * threads, and runs rounds that print the call records, replace the RDRAM dump and sometimes print
 * host stacks. memwatch_handler runs in the middle of whatever code did the write, so what it
 * shares with the other functions is atomic or filled in before the handler is added. A round
 * holds records_mutex for the list of records, while the hooks go on updating the records'
 * atomics.
 */
#include "osemu/trace.h"

#include "trace_internal.h"

#include "kravel/address_space.h"
#include "osemu/time.h"
#include "platform/fault.h"
#include "platform/folders.h"
#include "platform/stack.h"
#include "platform/thread.h"
#include "platform/thread_inspect.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <unordered_set>
#include <utility>

namespace osemu {

namespace {

constexpr std::uint32_t report_rounds = 200;
// 200 rounds of 3 s make about 10 minutes of reports.
constexpr std::uint32_t report_interval_ms = 3000;
constexpr std::uint32_t rearm_count = 1500;
// 1500 passes 20 ms apart arm new threads quickly for about the first 30 s; after that they are
// armed once a round.
constexpr std::uint32_t rearm_interval_ms = 20;
// 8 MiB, the same range that the address mask in memwatch_setup keeps to.
constexpr std::size_t rdram_dump_size = 0x800000;
constexpr int host_stack_frames = 24;
constexpr std::uint32_t max_hot_entries = 80;
constexpr std::uint32_t max_memwatch_lines = 24;

// A null address means no watch. arm_mutex guards the armed set, since the report thread and the
// re-arming thread both use it.
struct MemWatch {
    std::atomic<std::uint32_t*> address{nullptr};
    std::atomic<std::uint32_t> hits{0};
    platform::FaultHandlerId handler = 0;
    std::mutex arm_mutex;
    std::unordered_set<long> armed;
    char exe_name[256] = {};
};

MemWatch memwatch;

// The offset counts from the module's base, so it does not depend on where the module was loaded.
// It is set for any module found, but the result is true only for the executable, whose name
// remember_exe_name must have stored before.
bool inside_program(const void* address, std::uintptr_t& offset) {
    char name[256];
    std::uintptr_t base = 0;
    if (!platform::find_module(address, name, sizeof(name), &base)) {
        return false;
    }
    offset = reinterpret_cast<std::uintptr_t>(address) - base;
    return std::strcmp(name, memwatch.exe_name) == 0;
}

// Passes on faults that are not the watch's own, and lets the program continue after those that
// are. The text goes through a local buffer and write_stderr, because the interrupted code may
// itself hold the lock of the stdio stream.
platform::FaultAction memwatch_handler(platform::FaultInfo& info, void*) {
    std::uint32_t* word = memwatch.address.load(std::memory_order_acquire);
    if (!word || !platform::is_write_watch_trap(info)) {
        return platform::FaultAction::next;
    }
    // Hits go on being counted, but only the first 24 are printed.
    if (memwatch.hits.fetch_add(1) < max_memwatch_lines) {
        char line[1024];
        int n = std::snprintf(line, sizeof(line), "[ZORVA] memwatch write (now %08X):", *word);
        void* frames[32];
        const int count = platform::capture_stack(frames, 32, 1);
        int shown = 0;
        // An entry takes at most 23 characters, " exe+0x" and 16 digits, so the 32 bytes kept free
        // hold it and the final newline.
        for (int i = 0; i < count && shown < 16 && n < int(sizeof(line)) - 32; ++i) {
            std::uintptr_t offset = 0;
            if (inside_program(frames[i], offset)) {
                n += std::snprintf(line + n, sizeof(line) - std::size_t(n), " exe+0x%llX",
                                   static_cast<unsigned long long>(offset));
                ++shown;
            }
        }
        line[n++] = '\n';
        platform::write_stderr(line, std::size_t(n));
    }
    return platform::FaultAction::continue_execution;
}

// Covers the threads of the process other than the caller, traced or not, and leaves out those
// whose stack cannot be captured. An address in no known module is printed raw after a question
// mark.
void print_host_stacks() {
    const long self = platform::current_thread_id();
    for (long tid : platform::process_thread_ids()) {
        if (tid == self) {
            continue;
        }
        void* frames[host_stack_frames];
        const int count = platform::capture_thread_stack(tid, frames, host_stack_frames);
        if (count <= 0) {
            continue;
        }
        std::fprintf(stderr, "[ZORVA] host thread %lu:", static_cast<unsigned long>(tid));
        for (int i = 0; i < count; ++i) {
            char name[256];
            std::uintptr_t base = 0;
            if (!platform::find_module(frames[i], name, sizeof(name), &base)) {
                std::fprintf(stderr, " ?%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(frames[i])));
                continue;
            }
            const auto offset = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(frames[i]) - base);
            if (std::strcmp(name, memwatch.exe_name) == 0) {
                std::fprintf(stderr, " exe+0x%llX", offset);
            } else {
                std::fprintf(stderr, " %s+0x%llX", name, offset);
            }
        }
        std::fputc('\n', stderr);
    }
}

void write_rdram_dump() {
    const std::uint8_t* rdram = kravel::get_rdram_base();
    if (!rdram) {
        return;
    }
    // One fixed-size file, replaced every round.
    std::ofstream out("zorva_rdram.bin", std::ios::binary | std::ios::trunc);
    if (out) {
        // The other threads are not stopped for this, so the dump can mix values from before and
        // after a change.
        out.write(reinterpret_cast<const char*>(rdram), rdram_dump_size);
    }
}

// Called by both memwatch_setup and trace_report_round, since either may run first; later calls
// find the name already stored.
void remember_exe_name() {
    if (memwatch.exe_name[0] == '\0') {
        const std::string name = platform::executable_path().filename().string();
        std::snprintf(memwatch.exe_name, sizeof(memwatch.exe_name), "%s", name.c_str());
    }
}

} // namespace

namespace trace_detail {
// The fault handler stays installed, but with a null address it passes every fault on.
void reset_memwatch_for_tests() {
    memwatch.address.store(nullptr);
    memwatch.hits.store(0);
    std::lock_guard lock(memwatch.arm_mutex);
    memwatch.armed.clear();
}
} // namespace trace_detail

const void* memwatch_address() { return memwatch.address.load(); }

// Returns false and leaves the watch as it was if the file, RDRAM or a readable hexadecimal number
// is missing.
bool memwatch_setup() {
    remember_exe_name();
    std::ifstream file("zorva_memwatch.txt");
    std::uint8_t* rdram = kravel::get_rdram_base();
    if (!file || !rdram) {
        return false;
    }
    std::uint32_t value = 0;
    if (!(file >> std::hex >> value)) {
        return false;
    }
    // Stack capture is prepared and the address stored before the handler that uses both is added.
    platform::prepare_stack_capture();
    // The mask keeps the address within 8 MiB and on a word boundary: 0x80123457 becomes offset
    // 0x123454.
    memwatch.address.store(reinterpret_cast<std::uint32_t*>(rdram + (value & 0x7FFFFC)));
    if (memwatch.handler == 0) {
        memwatch.handler = platform::add_fault_handler(memwatch_handler, nullptr, platform::FaultPriority::first);
    }
    std::fprintf(stderr, "[ZORVA] memwatch on 0x%08X\n", value);
    // A failed check only prints a warning; the watch stays set and the function still returns
    // true.
    if (!platform::write_watch_works()) {
        std::fputs("[ZORVA] memwatch: hardware write breakpoints do not fire on this machine\n", stderr);
    }
    return true;
}

void memwatch_arm() {
    const std::uint32_t* word = memwatch.address.load();
    if (!word) {
        return;
    }
    const long self = platform::current_thread_id();
    std::lock_guard lock(memwatch.arm_mutex);
    for (long tid : platform::process_thread_ids()) {
        // The caller skips itself, but while two threads run this, each can arm the other.
        if (tid == self || memwatch.armed.count(tid)) {
            continue;
        }
        // A thread that could not be armed stays out of the set and is tried again on the next
        // call.
        if (platform::arm_write_watch(tid, word) >= 0) {
            memwatch.armed.insert(tid);
        }
    }
}

void trace_report_round(std::uint32_t round) {
    remember_exe_name();
    {
        std::lock_guard lock(trace_detail::records_mutex());
        for (TraceRecord* r : trace_detail::records()) {
            const std::uint64_t now = r->calls.load(std::memory_order_relaxed);
            // The calls since the last round: 5000 then and 5600 now give 600.
            const std::uint64_t calls = now - r->calls_at_report;
            r->calls_at_report = now;
            std::vector<std::pair<const char*, std::uint32_t>> hot;
            for (TraceSlot& slot : r->counts) {
                const char* name = slot.name.load(std::memory_order_relaxed);
                if (!name) {
                    continue;
                }
                // Reads and clears in one step, so a call made meanwhile falls into this round or
                // the next and is not lost. The name keeps its slot.
                if (const std::uint32_t n = slot.count.exchange(0, std::memory_order_relaxed)) {
                    hot.emplace_back(name, n);
                }
            }
            std::stable_sort(hot.begin(), hot.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
            // Zero calls means only that no traced function was entered since the last round; the
            // thread may still be busy inside one.
            std::fprintf(stderr, "[ZORVA] trace thread %u calls=%llu%s\n", r->index,
                         static_cast<unsigned long long>(calls), calls == 0 ? " (blocked or idle)" : "");
            if (const std::uint32_t q = r->waiting_queue.load(std::memory_order_relaxed)) {
                std::fprintf(stderr, "[ZORVA]   waiting for a message on queue 0x%08X\n", q);
            }
            if (!hot.empty()) {
                std::fputs("[ZORVA]   hot:", stderr);
                for (std::size_t i = 0; i < hot.size() && i < max_hot_entries; ++i) {
                    std::fprintf(stderr, " %s x%u", hot[i].first, hot[i].second);
                }
                std::fputc('\n', stderr);
            }
            std::fprintf(stderr, "[ZORVA]   stack(%d):", r->depth.load(std::memory_order_relaxed));
            trace_detail::print_stack(*r, 24);
            trace_detail::print_last_calls(*r);
        }
        std::fflush(stderr);
    }
    write_rdram_dump();
    // Host stacks come in rounds 0, 1 and 2, then in every fourth: 4, 8, 12 and so on.
    if (round < 3 || round % 4 == 0) {
        print_host_stacks();
    }
}

void trace_report_thread() {
    platform::install_alternate_signal_stack();
    platform::set_current_thread_name("Trace Report");
    if (memwatch_setup()) {
        // Can be detached because it uses only globals and ends by itself after rearm_count
        // passes.
        std::thread([] {
            for (std::uint32_t i = 0; i < rearm_count; ++i) {
                memwatch_arm();
                sleep_milliseconds(rearm_interval_ms);
            }
        }).detach();
    }
    for (std::uint32_t round = 0; round < report_rounds; ++round) {
        // Armed before the sleep, so that threads started since the last round are watched during
        // the wait.
        memwatch_arm();
        sleep_milliseconds(report_interval_ms);
        trace_report_round(round);
    }
}

} // namespace osemu
