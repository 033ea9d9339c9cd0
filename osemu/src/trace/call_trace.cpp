/*
 * Records function calls per thread and prints the calls and returns of functions named in a watch
 * list. trace_enter and trace_exit write to the calling thread's own TraceRecord with relaxed
 * atomics, and take a lock only to create it, while the report thread reads the same record.
 * Creating the first record starts that report thread if tracing is enabled. The counters and
 * caches compare names by pointer, so a function has to be passed under the same pointer each
 * time.
 */
#include "osemu/trace.h"

#include "trace_internal.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace osemu {

namespace {

// The limit holds per name pointer, and separately for calls and for returns.
constexpr std::uint32_t max_watch_lines = 300;

// There are two once flags because tracing_enabled reads the list while decided_once is still
// running; entering call_once again on the same flag would deadlock. Each cache is guarded by the
// mutex declared just before it.
struct WatchState {
    std::once_flag decided_once;
    bool enabled = false;
    std::once_flag list_once;
    std::set<std::string> names;
    std::mutex call_mutex;
    std::unordered_map<const char*, std::int32_t> call_cache;
    std::mutex return_mutex;
    std::unordered_map<const char*, std::int32_t> return_cache;
};

WatchState* watch = new WatchState;  // never destroyed: hooks may run during exit

std::mutex name_mutex;
std::unordered_map<std::uint32_t, std::string>* interned_names = new std::unordered_map<std::uint32_t, std::string>;

thread_local TraceRecord* tl_record = nullptr;

// Joins the environment variable and the file's lines into one text and splits that. The comma put
// before each line keeps the last name of one source apart from the first name of the next.
void read_watch_list(WatchState& w) {
    std::string text;
    if (const char* env = std::getenv("ZORVA_WATCH")) {
        text = env;
    }
    std::ifstream file("zorva_watch.txt");
    for (std::string line; std::getline(file, line);) {
        text += ',';
        text += line;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(", \r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        // Drops empty pieces: "a,,b" gives a and b, and an empty text gives no names.
        if (end > start) {
            w.names.emplace(text.substr(start, end - start));
        }
        start = end + 1;
    }
    if (!w.names.empty()) {
        std::fprintf(stderr, "[ZORVA] watching %zu function(s)\n", w.names.size());
    }
}

const std::set<std::string>& watch_names() {
    WatchState& w = *watch;
    std::call_once(w.list_once, [&w] { read_watch_list(w); });
    return w.names;
}

// 0 and above: lines printed so far; -1: not watched.
std::int32_t* watch_count(std::unordered_map<const char*, std::int32_t>& cache, const char* name) {
    auto it = cache.find(name);
    // Caching by pointer saves a string lookup on each call. The caller holds the cache's mutex
    // and has already had watch_names() read the list; otherwise a listed name would be cached as
    // -1 for good.
    if (it == cache.end()) {
        it = cache.emplace(name, watch->names.count(name) ? 0 : -1).first;
    }
    return &it->second;
}

// Prints the newest entries, outermost first: depth 20 with newest 16 prints entries 4 to 19. The
// array is used as a ring, so calls deeper than stack_count overwrite the outermost names.
void print_stack_entries(const TraceRecord& r, std::int32_t depth, std::int32_t newest) {
    const std::int32_t first = depth > newest ? depth - newest : 0;
    for (std::int32_t i = first; i < depth; ++i) {
        const char* name = r.stack[std::uint32_t(i) % TraceRecord::stack_count].load(std::memory_order_relaxed);
        std::fprintf(stderr, " %s", name ? name : "?");
    }
}

} // namespace

namespace trace_detail {

std::mutex& records_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// The caller holds records_mutex() while it reads or extends the list.
std::vector<TraceRecord*>& records() {
    static auto* list = new std::vector<TraceRecord*>;
    return *list;
}

// Walks the ring from oldest to newest; until it has filled, n is the number written, so unused
// places are not visited. The owner may be adding names meanwhile, so the line is only roughly a
// snapshot.
void print_last_calls(const TraceRecord& r) {
    std::fputs("\n[ZORVA]   last:", stderr);
    const std::uint32_t written = r.last_index.load(std::memory_order_relaxed);
    const std::uint32_t n = written < TraceRecord::last_count ? written : TraceRecord::last_count;
    for (std::uint32_t i = written - n; i != written; ++i) {
        if (const char* name = r.last[i % TraceRecord::last_count].load(std::memory_order_relaxed)) {
            std::fprintf(stderr, " %s", name);
        }
    }
    std::fputc('\n', stderr);
}

void print_stack(const TraceRecord& r, std::int32_t newest) {
    print_stack_entries(r, r.depth.load(std::memory_order_relaxed), newest);
}

// Stays set once a report thread has been started, even after trace_reset_for_tests, so a second
// one never starts.
std::atomic<bool> report_started{false};

} // namespace trace_detail

// The first call fixes the answer: later changes to the environment or the files go unseen until
// trace_reset_for_tests swaps the state.
bool tracing_enabled() {
    WatchState& w = *watch;
    std::call_once(w.decided_once, [&w] {
        std::error_code ec;
        w.enabled = !watch_names().empty() || std::ifstream("zorva_memwatch.txt").is_open();
    });
    return w.enabled;
}

const std::set<std::string>& trace_watch_list() { return watch_names(); }

TraceRecord& trace_get_thread_record() {
    if (tl_record) {
        return *tl_record;
    }
    auto* record = new TraceRecord;  // lives until the process ends
    bool first = false;
    {
        std::lock_guard lock(trace_detail::records_mutex());
        auto& list = trace_detail::records();
        // The position in the list serves as the thread number in the printed lines.
        record->index = std::uint32_t(list.size());
        list.push_back(record);
        first = list.size() == 1;
    }
    tl_record = record;
    // Done after the lock is released, since the new thread takes the same lock for each report.
    if (first && tracing_enabled() && !trace_detail::report_started.exchange(true)) {
        std::thread(trace_report_thread).detach();
    }
    return *record;
}

// Counts the call, then adds the name to the ring of last calls and to the stack, and returns the
// new depth. A load followed by a store is enough for names and indexes, because only the owning
// thread writes them.
std::int32_t trace_enter(const char* name, kravel_context*) {
    TraceRecord& r = trace_get_thread_record();
    const std::uint32_t start =
        std::uint32_t(((reinterpret_cast<std::uintptr_t>(name) / 8) * 6577) % TraceRecord::slot_count);
    // Linear probing: the first slot that is free or already holds this name takes the count. If
    // all probe_limit slots hold other names, the call is missing from the hot list but still
    // counts in r.calls.
    for (std::uint32_t probe = 0; probe < TraceRecord::probe_limit; ++probe) {
        TraceSlot& slot = r.counts[(start + probe) % TraceRecord::slot_count];
        const char* held = slot.name.load(std::memory_order_relaxed);
        if (held == nullptr) {
            slot.name.store(name, std::memory_order_relaxed);
            held = name;
        }
        if (held == name) {
            // Has to be one atomic step, since the report swaps the count for zero from its own
            // thread; a separate load and store could bring the old count back.
            slot.count.fetch_add(1, std::memory_order_relaxed);
            break;
        }
    }
    const std::uint32_t li = r.last_index.load(std::memory_order_relaxed);
    r.last[li % TraceRecord::last_count].store(name, std::memory_order_relaxed);
    r.last_index.store(li + 1, std::memory_order_relaxed);
    r.calls.fetch_add(1, std::memory_order_relaxed);
    const std::int32_t depth = r.depth.load(std::memory_order_relaxed);
    r.stack[std::uint32_t(depth) % TraceRecord::stack_count].store(name, std::memory_order_relaxed);
    r.depth.store(depth + 1, std::memory_order_relaxed);
    return depth + 1;
}

void trace_exit(const char*, kravel_context*) {
    TraceRecord& r = trace_get_thread_record();
    const std::int32_t depth = r.depth.load(std::memory_order_relaxed);
    // A return with no recorded call leaves the depth at 0.
    if (depth > 0) {
        r.depth.store(depth - 1, std::memory_order_relaxed);
    }
}

void trace_set_waiting_queue(std::uint32_t queue) {
    // Checked first, so that no record is created while tracing is off. The report reads queue 0
    // as not waiting.
    if (!tracing_enabled()) {
        return;
    }
    trace_get_thread_record().waiting_queue.store(queue, std::memory_order_relaxed);
}

// Has to run on the faulting thread itself, since it prints the calling thread's record.
void trace_print_thread_stack() {
    TraceRecord& r = trace_get_thread_record();
    std::fprintf(stderr, "[ZORVA]   faulting thread %u stack:", r.index);
    trace_detail::print_stack(r, 16);
    trace_detail::print_last_calls(r);
}

void trace_watch_call(const char* name, kravel_context* ctx) {
    // Spares the lock when nothing is watched, and makes sure the list is read before watch_count
    // uses it.
    if (watch_names().empty()) {
        return;
    }
    std::lock_guard lock(watch->call_mutex);
    std::int32_t* count = watch_count(watch->call_cache, name);
    if (*count < 0 || std::uint32_t(*count) >= max_watch_lines) {
        return;
    }
    ++*count;
    // Prints the low 32 bits of each register: a sign-extended 0xFFFFFFFF80300000 shows as
    // 80300000.
    std::fprintf(stderr, "[ZORVA] call %s a0=%08X a1=%08X a2=%08X a3=%08X\n", name, std::uint32_t(ctx->r4),
                 std::uint32_t(ctx->r5), std::uint32_t(ctx->r6), std::uint32_t(ctx->r7));
}

// Returns use the same list as calls, so every listed name is traced both ways.
void trace_watch_return(const char* name, kravel_context* ctx) {
    if (watch_names().empty()) {
        return;
    }
    std::lock_guard lock(watch->return_mutex);
    std::int32_t* count = watch_count(watch->return_cache, name);
    if (*count < 0 || std::uint32_t(*count) >= max_watch_lines) {
        return;
    }
    ++*count;
    std::fprintf(stderr, "[ZORVA] ret  %s v0=%08X\n", name, std::uint32_t(ctx->r2));
}

// Gives the same pointer for the same address each time, as the pointer-keyed counters and caches
// need. Entries are never erased or changed, so the pointer stays valid. 0x80001234 gives
// func_80001234: 13 characters, which fit the buffer with their terminator.
const char* trace_function_name(std::uint32_t vram) {
    std::lock_guard lock(name_mutex);
    auto it = interned_names->find(vram);
    if (it == interned_names->end()) {
        char text[16];
        std::snprintf(text, sizeof(text), "func_%08X", vram);
        it = interned_names->emplace(vram, text).first;
    }
    return it->second.c_str();
}

void trace_reset_for_tests() {
    // A hook on another thread may still hold the old state: it stays alive, and reachable.
    static auto* retired = new std::vector<WatchState*>;
    retired->push_back(watch);
    // The fresh once flags make the next use read the environment and files again; thread records
    // and interned names are kept.
    watch = new WatchState;
    trace_detail::reset_memwatch_for_tests();
}

} // namespace osemu
