#include "kravel/save.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kravel/files.h"
#include "kravel/kravel.h"
#include "kravel/rdram_range.h"
#include "mods/path_safety.h"
#include "osemu/callbacks.h"
#include "osemu/error_handling.h"
#include "platform/file_write.h"
#include "platform/thread.h"

namespace fs = std::filesystem;

namespace kravel {
namespace {

constexpr auto debounce = std::chrono::milliseconds(10);
constexpr int max_waits_per_cycle = 129;
constexpr const char* write_failed_message =
    "Failed to write to the save file. Check your file permissions and whether the save folder has been "
    "moved to Dropbox or similar, as this can cause issues.";

struct State {
    // Held while the file is written: the save thread and the last-moment flush of a fatal
    // exit or the quit watchdog never write at the same time.
    std::timed_mutex file_mutex;
    std::atomic<bool> writing{false};

    // The buffer, its path and what has reached the disk, under the buffer lock.
    std::mutex buffer_mutex;
    std::vector<std::uint8_t> buffer;
    fs::path path;
    std::uint64_t write_generation = 0;   // counts changes of the buffer
    std::uint64_t saved_generation = 0;   // the change last written (or loaded)

    // The save thread's requests, under the control lock.
    std::mutex control_mutex;
    std::condition_variable wake;         // write, flush or stop requested
    std::condition_variable flushed;
    std::uint32_t write_requests = 0;
    std::uint32_t flush_requests = 0;
    std::uint64_t flushes_done = 0;
    bool stop = false;
    bool running = false;
    std::thread thread;
};

std::string save_folder_error(const fs::path& folder, const std::error_code& ec) {
    return "Could not use the save folder \"" + folder.string() + "\": " + ec.message();
}

State& state() {
    static State* s = new State;   // the save thread may outlive static destruction
    return *s;
}

void signal_write() {
    State& s = state();
    {
        std::lock_guard lock(s.control_mutex);
        s.write_requests++;
    }
    s.wake.notify_all();
}

// The part of [offset, offset + count) inside the buffer (buffer lock held); reports the rest.
std::uint32_t clamp_to_buffer(const State& s, std::uint32_t offset, std::uint32_t count) {
    const std::uint64_t size = s.buffer.size();
    const std::uint64_t end = std::uint64_t(offset) + count;
    if (end <= size) return count;
    const std::uint32_t inside = offset >= size ? 0 : std::uint32_t(size - offset);
    std::fprintf(stderr,
                 "[ZORVA] save access outside the save buffer: offset 0x%X size 0x%X (buffer 0x%zX bytes); "
                 "0x%X bytes copied\n",
                 offset, count, s.buffer.size(), inside);
    return inside;
}

std::uint32_t clamp_to_rdram(std::uint32_t address, std::uint32_t count) {
    const std::uint32_t inside = rdram_bytes_inside(address, count);
    if (inside != count) {
        std::fprintf(stderr, "[ZORVA] save access outside RDRAM: address 0x%08X size 0x%X; 0x%X bytes copied\n",
                     address, count, inside);
    }
    return inside;
}

// Reports a problem of the save file once per cause (the same failure on every retry is one
// report), on standard error at once and through the error path on a thread of its own: the
// caller may hold a lock, and a message box waits for the user.
void report_once(const std::string& cause, const char* message) {
    static std::mutex mutex;
    static std::set<std::string>* reported = new std::set<std::string>;   // used until the process ends
    {
        std::lock_guard lock(mutex);
        if (!reported->insert(cause).second) return;
    }
    std::fprintf(stderr, "[ZORVA] save file: %s\n", cause.c_str());
    if (message == nullptr) return;
    std::thread([text = std::string(message)] { osemu::report_error(text.c_str()); }).detach();
}

// Loads the file at s.path into the buffer (buffer lock held). A folder that cannot be made, or
// no file to read, leaves the buffer as it is: the game goes on with the save in memory.
void load_locked(State& s) {
    std::error_code ec;
    const fs::path folder = s.path.parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
        if (ec) {
            const std::string message = save_folder_error(folder, ec);
            report_once(message, message.c_str());
            s.saved_generation = s.write_generation;
            return;
        }
    }
    std::string bytes;
    const FileLoad load = read_file_with_backup(s.path, s.buffer.size(), bytes);
    for (const std::string& problem : load.problems) report_once(problem + "; not read", nullptr);
    if (load.loaded()) {
        std::copy(bytes.begin(), bytes.end(), s.buffer.begin());
    } else {
        std::fill(s.buffer.begin(), s.buffer.end(), 0);
    }
    s.saved_generation = s.write_generation;
}

// Writes a snapshot of the buffer to its path when it holds changes not on disk yet
// (file lock held). Returns false after a failed write (reported once per cause).
bool write_if_unsaved_locked(State& s) {
    std::vector<std::uint8_t> snapshot;
    fs::path path;
    std::uint64_t generation;
    {
        std::lock_guard lock(s.buffer_mutex);
        if (s.write_generation == s.saved_generation) return true;
        snapshot = s.buffer;
        path = s.path;
        generation = s.write_generation;
    }
    s.writing.store(true);
    // A save folder removed while the game runs is made again.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::string why;
    const bool written = write_file_with_backup(path, snapshot.data(), snapshot.size(), &why);
    s.writing.store(false);
    if (!written) {
        // The box names the system's reason as the line on standard error does.
        std::string message = write_failed_message;
        if (!why.empty()) message += "\n\nThe write failed: " + why + ".";
        report_once(why, message.c_str());
        return false;
    }
    std::lock_guard lock(s.buffer_mutex);
    if (s.path == path) s.saved_generation = std::max(s.saved_generation, generation);
    return true;
}

bool write_if_unsaved(State& s) {
    std::lock_guard file_lock(s.file_mutex);
    return write_if_unsaved_locked(s);
}

// A quick exit (a fatal error of the game or the runtime) keeps what the game saved.
void flush_at_quick_exit() { flush_save_file(); }

void save_thread_body() {
    platform::install_alternate_signal_stack();
    platform::set_current_thread_name("Save Thread");
    State& s = state();
    std::unique_lock lock(s.control_mutex);
    for (;;) {
        s.wake.wait_for(lock, debounce, [&] { return s.write_requests > 0 || s.flush_requests > 0 || s.stop; });
        // The runtime's exit request: write what is pending now, long before any watchdog.
        if (osemu::exit_requested()) s.stop = true;
        // Drain a burst: each request is one successful wait; 10 ms without one ends it.
        bool dirty = false;
        for (int waits = 0; waits < max_waits_per_cycle && !s.stop;) {
            if (s.write_requests > 0) {
                s.write_requests--;
                dirty = true;
                waits++;
                continue;
            }
            if (!dirty) break;
            if (!s.wake.wait_for(lock, debounce, [&] { return s.write_requests > 0 || s.stop; })) break;
        }
        const bool flush = s.flush_requests > 0;
        const bool stop = s.stop;
        if (dirty || flush || stop) {
            if (stop || flush) s.write_requests = 0;   // everything written so far is in this snapshot
            lock.unlock();
            write_if_unsaved(s);
            lock.lock();
        }
        if (flush) {
            s.flush_requests--;
            s.flushes_done++;
            s.flushed.notify_all();
        }
        if (stop) break;
    }
    s.running = false;
    s.flushed.notify_all();
}

} // namespace

std::size_t save_buffer_size(SaveType type) {
    switch (type) {
    case SaveType::Eep4k: return 512;
    case SaveType::Eep16k: return 2048;
    case SaveType::Sram: return 32768;
    case SaveType::Flashram: return 0x20000;
    case SaveType::AllowAll: return 0x20000;
    default: return 0;
    }
}

std::uint32_t eeprom_probe_answer(SaveType type) {
    switch (type) {
    case SaveType::Eep4k: return 1;
    case SaveType::Eep16k: return 2;
    case SaveType::AllowAll: return 2;
    default: return 0;
    }
}

void init_saving(std::uint8_t*, const std::string& game_id) {
    static const bool registered = std::at_quick_exit(flush_at_quick_exit) == 0;
    (void)registered;
    State& s = state();
    {
        std::lock_guard lock(s.control_mutex);
        if (s.thread.joinable()) {
            std::fprintf(stderr, "[ZORVA] the save thread is already running\n");
            std::fflush(stderr);
            std::terminate();
        }
    }
    {
        std::lock_guard lock(s.buffer_mutex);
        s.path = get_app_folder_path() / "saves" /
                 fs::path(std::u8string(game_id.begin(), game_id.end()) + u8".bin");
        s.buffer.assign(save_buffer_size(get_save_type()), 0);
        load_locked(s);
    }
    std::lock_guard lock(s.control_mutex);
    s.stop = false;
    s.write_requests = 0;
    s.running = true;
    s.thread = std::thread(save_thread_body);
}

void save_write(std::uint8_t* rdram, std::uint32_t rdram_address, std::uint32_t offset, std::uint32_t count) {
    State& s = state();
    {
        std::lock_guard lock(s.buffer_mutex);
        const std::uint32_t n = std::min(clamp_to_buffer(s, offset, count), clamp_to_rdram(rdram_address, count));
        for (std::uint32_t i = 0; i < n; i++) s.buffer[offset + i] = mem_b(rdram, rdram_address + i);
        s.write_generation++;
    }
    signal_write();
}

void save_read(std::uint8_t* rdram, std::uint32_t rdram_address, std::uint32_t offset, std::uint32_t count) {
    State& s = state();
    std::lock_guard lock(s.buffer_mutex);
    const std::uint32_t n = std::min(clamp_to_buffer(s, offset, count), clamp_to_rdram(rdram_address, count));
    for (std::uint32_t i = 0; i < n; i++) mem_b(rdram, rdram_address + i) = s.buffer[offset + i];
}

void save_write_bytes(const void* source, std::uint32_t offset, std::uint32_t count) {
    State& s = state();
    {
        std::lock_guard lock(s.buffer_mutex);
        const std::uint32_t n = clamp_to_buffer(s, offset, count);
        if (n) std::memcpy(s.buffer.data() + offset, source, n);
        s.write_generation++;
    }
    signal_write();
}

void save_fill(std::uint32_t offset, std::uint32_t count, std::uint8_t value) {
    State& s = state();
    {
        std::lock_guard lock(s.buffer_mutex);
        const std::uint32_t n = clamp_to_buffer(s, offset, count);
        if (n) std::memset(s.buffer.data() + offset, value, n);
        s.write_generation++;
    }
    signal_write();
}

fs::path get_save_file_path() {
    State& s = state();
    std::lock_guard lock(s.buffer_mutex);
    return s.path;
}

bool change_save_file(const std::string& mod_id, const std::string& name) {
    if (!is_plain_file_name(mod_id) || !is_plain_file_name(name)) {
        std::fprintf(stderr, "[ZORVA] refused save file \"%s\" of mod \"%s\": not a plain file name\n",
                     name.c_str(), mod_id.c_str());
        return false;
    }
    State& s = state();
    {
        std::unique_lock lock(s.control_mutex);
        if (s.running) {
            const std::uint64_t target = s.flushes_done + 1;
            s.flush_requests++;
            s.wake.notify_all();
            s.flushed.wait(lock, [&] { return s.flushes_done >= target || !s.running; });
        }
    }
    // Without a save thread (or after it ended) the pending changes are written here.
    write_if_unsaved(s);
    std::lock_guard lock(s.buffer_mutex);
    s.path = get_app_folder_path() / "saves" / fs::path(std::u8string(mod_id.begin(), mod_id.end())) /
             fs::path(std::u8string(name.begin(), name.end()) + u8".bin");
    load_locked(s);
    return true;
}

void request_save_thread_exit() {
    State& s = state();
    {
        std::lock_guard lock(s.control_mutex);
        s.stop = true;
    }
    s.wake.notify_all();
}

void join_save_thread() {
    State& s = state();
    std::thread thread;
    {
        std::lock_guard lock(s.control_mutex);
        if (!s.thread.joinable()) return;
        if (s.thread.get_id() == std::this_thread::get_id()) {
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                    "join_save_thread");
        }
        s.stop = true;
        thread = std::move(s.thread);
    }
    s.wake.notify_all();
    thread.join();
    write_if_unsaved(s);
}

bool flush_save_file(std::chrono::milliseconds wait) {
    State& s = state();
    std::unique_lock file_lock(s.file_mutex, std::defer_lock);
    if (!file_lock.try_lock_for(wait)) {
        return false;
    }
    return write_if_unsaved_locked(s);
}

std::string prepare_save_folder() {
    const fs::path folder = get_app_folder_path() / "saves";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (!ec) {
        // Whether a file can be made there (permissions, a read-only or full disk), by making one;
        // something already standing at its name leaves the question open.
        const fs::path probe = folder / ".write-check";
        const char byte = 0;
        if (platform::write_new_file(probe, &byte, 1, ec)) {
            fs::remove(probe, ec);
            ec.clear();
        } else if (ec == std::errc::file_exists) {
            ec.clear();
        }
    }
    return ec ? save_folder_error(folder, ec) : std::string();
}

bool save_write_in_progress() { return state().writing.load(); }

bool save_writes_pending() {
    State& s = state();
    std::lock_guard lock(s.buffer_mutex);
    return s.write_generation != s.saved_generation;
}

} // namespace kravel
