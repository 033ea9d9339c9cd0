// Running the program as a process in a folder of its own, for the process tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "program_paths.h"

namespace program_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::vector<uint8_t> synthetic_rom(uint64_t crc_pair = KRAVEL_EXPECTED_CRC_PAIR) {
    std::vector<uint8_t> rom(0x102000, 0);
    const uint8_t magic[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(magic, magic + 4, rom.begin());
    for (int i = 0; i < 8; ++i) rom[0x10 + i] = uint8_t(crc_pair >> (56 - 8 * i));
    const std::string name = "BRANDOVIL";
    std::copy(name.begin(), name.end(), rom.begin() + 0x20);
    const uint8_t code[4] = {0x3C, 0x1A, 0x80, 0x00};
    std::copy(code, code + 4, rom.begin() + 0x1000);
    for (size_t i = 0x1004; i < rom.size(); ++i) rom[i] = uint8_t(i * 7);
    return rom;
}

inline void write_bytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// In one read: a ROM of 8 MB byte by byte through a stream iterator took seconds of the test's
// CPU (the test programs build at -O0, under the sanitizers too), beside the program it waits on.
inline std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    std::vector<uint8_t> bytes(size > 0 ? size_t(size) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// A folder that holds a hard link of the program, so that the program's own folder (its base
// folder, with "userdata") belongs to this test alone.
struct Install {
    explicit Install(const char* program) {
        dir = fs::current_path() / ("program-test-" + std::to_string(getpid()) + "-" +
                                    std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        exe = dir / fs::path(program).filename();
        std::error_code ec;
        fs::create_hard_link(program, exe, ec);
        if (ec) fs::copy_file(program, exe);
    }
    Install(Install&& other) noexcept
        : dir(std::move(other.dir)), exe(std::move(other.exe)), working_folder(std::move(other.working_folder)) {
        other.dir.clear();
    }
    Install(const Install&) = delete;
    Install& operator=(const Install&) = delete;
    ~Install() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    fs::path dir, exe;
    // The folder the program starts in (its own folder when empty).
    fs::path working_folder;
};

// The menus' documents, style sheets and fonts beside the program in `install`, as installed.
inline void install_assets(const Install& install) {
    fs::copy(KRAVEL_ASSETS_DIR, install.dir / "assets", fs::copy_options::recursive);
}

// The renderer at the game's own resolution, by the graphics ini beside the program (its
// resolution 1: a multiplier of 1), in place of the window's integer scale (3 at 1280 x 720):
// lavapipe shades a ninth of the pixels.
inline void render_at_native_resolution(const Install& install) {
    std::ofstream(install.dir / "zorva_graphics.ini") << "resolution=1\r\n";
}

// The threads of process `pid` as /proc lists them: their ids and names.
inline std::vector<std::pair<pid_t, std::string>> threads_of(pid_t pid) {
    std::vector<std::pair<pid_t, std::string>> threads;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        if (std::getline(in, name)) threads.emplace_back(pid_t(std::stol(task.path().filename().string())), name);
    }
    return threads;
}

struct Process {
    pid_t pid = -1;
    pid_t group = -1;  // the program's process group: it and what it started (a dialog program)
    fs::path log;
    long peak_kib = 0;  // the ended process's peak resident memory (getrusage's ru_maxrss)
    mutable std::string read;  // the log as far as output() has read it

    Process() = default;
    Process(Process&& other) noexcept
        : pid(other.pid), group(other.group), log(std::move(other.log)), peak_kib(other.peak_kib),
          read(std::move(other.read)) {
        other.pid = -1;
        other.group = -1;
    }
    Process& operator=(Process&& other) noexcept {
        std::swap(pid, other.pid);
        std::swap(group, other.group);
        std::swap(log, other.log);
        std::swap(peak_kib, other.peak_kib);
        std::swap(read, other.read);
        return *this;
    }
    // The output so far. The log only grows, so each call reads just what was added since the
    // last (a polling test re-reading a whole log of megabytes every 20 ms costs a core).
    const std::string& output() const {
        std::ifstream in(log, std::ios::binary);
        if (!in) return read;
        in.seekg(static_cast<std::streamoff>(read.size()));
        char buffer[1 << 16];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) read.append(buffer, static_cast<size_t>(in.gcount()));
        return read;
    }
    bool wait_for_text(const std::string& text, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        size_t from = 0;
        while (std::chrono::steady_clock::now() < end) {
            const std::string& out = output();
            if (out.find(text, from) != std::string::npos) return true;
            from = out.size() > text.size() ? out.size() - text.size() : 0;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Exit status, or -1 when the process did not end in time (it is then killed).
    int wait(std::chrono::milliseconds limit) {
        if (pid <= 0) return -1;   // never started or already waited for: kill(-1) would reach every process
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            struct rusage usage {};
            if (wait4(pid, &status, WNOHANG, &usage) == pid) {
                pid = -1;
                peak_kib = usage.ru_maxrss;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
    }
    ~Process() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // A message box the program left open (its dialog program outlives it).
        if (group > 0) kill(-group, SIGKILL);
    }
};

// Counts texts in a growing output, each time searching only what was added since the last
// count (from where a match could still begin): a poll that searched a race's whole output, some
// megabytes, every 50 ms cost the test program (built at -O0) most of a core.
class OutputSearch {
public:
    explicit OutputSearch(const Process& run) : run_(run) {}
    // How many times `text` is in the output so far (matches may overlap).
    std::size_t count(const std::string& text) {
        const std::string& out = run_.output();
        Cursor& c = cursors_[text];
        for (std::size_t at = out.find(text, c.from); at != std::string::npos; at = out.find(text, c.from)) {
            c.count++;
            c.from = at + 1;
        }
        if (out.size() >= text.size()) c.from = std::max(c.from, out.size() - text.size() + 1);
        return c.count;
    }
    bool seen(const std::string& text) { return count(text) > 0; }

private:
    struct Cursor {
        std::size_t from = 0, count = 0;
    };
    const Process& run_;
    std::map<std::string, Cursor> cursors_;
};

// This process's environment by name.
inline std::map<std::string, std::string> own_environment() {
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return environment;
}

// Spawns `path` (looked up on the PATH when `search`) with `actions` and `environment` in a
// process group of its own; its pid, or -1 when it could not be spawned.
inline pid_t spawn_in_a_group(const char* path, bool search, const posix_spawn_file_actions_t& actions,
                              char* const argv[], const std::map<std::string, std::string>& environment) {
    std::vector<std::string> entries;
    for (const auto& [k, v] : environment) entries.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = search ? posix_spawnp(&pid, path, &actions, &attributes, argv, envp.data())
                               : posix_spawn(&pid, path, &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

// Started with posix_spawn (no code of ours runs between a fork and the exec, where a lock
// another thread of the test held at the fork could never be released), in a process group of
// its own, in its folder, with its output in output.txt. A `wrapper` (a command found on the
// PATH and its arguments) runs the program: the Process is then the wrapper's.
inline Process launch(const Install& install, std::vector<std::string> args, const std::map<std::string, std::string>& env,
                      std::vector<std::string> wrapper = {}) {
    Process run;
    run.log = install.dir / "output.txt";
    std::map<std::string, std::string> environment = own_environment();
    environment["SDL_AUDIODRIVER"] = "dummy";
    environment.erase("ZORVA_WATCH");
    for (const auto& [k, v] : env) environment[k] = v;
    std::vector<char*> argv;
    for (auto& w : wrapper) argv.push_back(w.data());
    std::string exe = install.exe.string();
    argv.push_back(exe.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const fs::path& start_folder = install.working_folder.empty() ? install.dir : install.working_folder;
    posix_spawn_file_actions_addchdir_np(&actions, start_folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, run.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    run.pid = run.group = wrapper.empty() ? spawn_in_a_group(exe.c_str(), false, actions, argv.data(), environment)
                                          : spawn_in_a_group(argv[0], true, actions, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// A point every boot of the shipped program on the kit's boot data reaches, after which it runs on
// with no end of its own: the game-mode step's first copy into the screens' segment area. That
// copy waits for the graphics tasks in flight, so the boot, the start-up screens' first frames and
// the renderer's first task are behind it.
inline const std::string first_segment_copy = " ram=0x80330800 size=";

// Waits (up to `limit`) until `run` ends by itself or `ready(output)` holds; in that case quits
// it by SIGTERM (a quit without the quit dialog, as a window close is without the menus) and waits up to 20 s
// for its end. The exit status as Process::wait gives it; `closed` tells whether it was closed.
template <typename Ready>
int end_when(Process& run, Ready ready, std::chrono::milliseconds limit, bool* closed = nullptr) {
    if (closed) *closed = false;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (run.pid > 0 && std::chrono::steady_clock::now() < end) {
        int status = 0;
        struct rusage usage {};
        if (wait4(run.pid, &status, WNOHANG, &usage) == run.pid) {
            run.pid = -1;
            run.peak_kib = usage.ru_maxrss;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (ready(run.output())) {
            kill(run.pid, SIGTERM);
            if (closed) *closed = true;
            return run.wait(20s);
        }
        std::this_thread::sleep_for(20ms);
    }
    return run.pid > 0 ? run.wait(0ms) : -1;
}

// Whether a program closed by its window ended cleanly: status 0, or status 4 from the 2 s quit
// watchdog while it waited for the event threads. Right after start-up on a loaded machine (two
// cores, a sanitizer build) the renderer's teardown may outlast the watchdog; a thread of the
// game that does not stop is named instead ("the Game Start Thread", "the save thread").
inline bool closed_cleanly(int status, const std::string& output) {
    return status == 0 ||
           (status == 4 && output.find("it was waiting for the event threads\n") != std::string::npos);
}

// The game modes of the test build's mode reports ("[TEST] modes current=..."), each change once.
inline std::vector<int> game_modes_of(const std::string& out) {
    std::vector<int> modes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int current = 0, requested = 0, submode = 0;
        if (std::sscanf(line.c_str(), "[TEST] modes current=%d requested=%d submode=%d", &current, &requested, &submode) == 3 &&
            (modes.empty() || modes.back() != current)) {
            modes.push_back(current);
        }
    }
    return modes;
}

} // namespace program_test
