#include "platform/shell.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

struct Argv {
    std::vector<std::string> storage;
    std::vector<char*> ptrs;
    explicit Argv(const std::vector<std::string>& args) : storage(args) {
        for (auto& s : storage) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
};

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Programs are started with posix_spawn, never fork: a forked child of this multi-threaded
// program runs library code before its exec (lazy symbol binding, sanitizer hooks) that can wait
// for ever on a lock another thread held at the fork. The spawn reports a failed exec itself.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// The children started by run_program while they run (0: a free slot): lock-free, so that a
// signal handler or a watchdog can end them without a lock.
constexpr int max_children = 16;
std::atomic<pid_t> children[max_children];
std::atomic<bool> closing{false};

void close_dialogs_at_exit() { close_dialogs(); }

void track_child(pid_t pid) {
    // Also when the program ends by exit or quick_exit (a fatal error) rather than its own path.
    static const bool registered = std::atexit(close_dialogs_at_exit) == 0 && std::at_quick_exit(close_dialogs_at_exit) == 0;
    (void)registered;
    for (auto& slot : children) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, pid)) return;
    }
}

void untrack_child(pid_t pid) {
    for (auto& slot : children) {
        pid_t mine = pid;
        if (slot.compare_exchange_strong(mine, 0)) return;
    }
}

// A child starts with no signal blocked, whatever mask the spawning thread has (the program
// blocks its quit signals in every thread but one), and SIGPIPE at its default.
pid_t spawn(char* const* argv, const posix_spawn_file_actions_t* actions, posix_spawnattr_t* attributes) {
    posix_spawnattr_t own;
    if (attributes == nullptr) {
        posix_spawnattr_init(&own);
        attributes = &own;
    }
    short flags = 0;
    posix_spawnattr_getflags(attributes, &flags);
    posix_spawnattr_setflags(attributes, short(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(attributes, &none);
    // An ignored signal stays ignored across exec: the program's SIGPIPE is not the child's.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(attributes, &defaults);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], actions, attributes, argv, environ);
    if (attributes == &own) posix_spawnattr_destroy(&own);
    return rc == 0 ? pid : -1;
}

std::string filter_argument(const FileFilter& f) {
    std::string s = "--file-filter=" + f.name + " |";
    for (const auto& p : f.patterns) s += " " + p;
    return s;
}

DialogResult run_zenity(std::vector<std::string> args) {
    if (!find_program("zenity")) return {DialogStatus::no_dialog, {}};
    args.insert(args.begin(), "zenity");
    std::string out;
    int rc = run_program(args, &out);
    if (rc < 0) return {DialogStatus::no_dialog, {}};
    if (rc != 0) return {DialogStatus::cancelled, {}};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (out.empty()) return {DialogStatus::cancelled, {}};
    return {DialogStatus::selected, std::filesystem::path(out)};
}

std::vector<std::string> common_args(const std::string& title, const std::filesystem::path& start, bool folder) {
    std::vector<std::string> args{"--file-selection", "--title=" + title};
    if (!start.empty()) {
        std::string s = std::filesystem::absolute(start).string();
        if (folder && !s.empty() && s.back() != '/') s += '/';
        args.push_back("--filename=" + s);
    }
    return args;
}

} // namespace

std::optional<std::filesystem::path> find_program(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) == 0) return std::filesystem::path(name);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / name;
        std::error_code ec;
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec))
            return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

int run_program(const std::vector<std::string>& args, std::string* output) {
    if (args.empty()) return -1;
    Argv argv(args);
    int out[2] = {-1, -1};
    if (output && pipe2(out, O_CLOEXEC) != 0) return -1;
    SpawnActions actions;
    if (output) posix_spawn_file_actions_adddup2(&actions.actions, out[1], STDOUT_FILENO);
    const pid_t pid = spawn(argv.ptrs.data(), &actions.actions, nullptr);
    if (pid > 0) {
        track_child(pid);
        if (closing.load()) kill(pid, SIGTERM);   // started while the program ends
    }
    if (output) {
        close(out[1]);
        if (pid < 0) {
            close(out[0]);
            return -1;
        }
        output->clear();
        char buf[4096];
        while (true) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            output->append(buf, static_cast<std::size_t>(n));
        }
        close(out[0]);
    }
    if (pid < 0) return -1;
    const int status = wait_for(pid);
    untrack_child(pid);
    return status;
}

void close_dialogs() {
    closing.store(true);
    for (auto& slot : children) {
        const pid_t pid = slot.load();
        if (pid > 0) kill(pid, SIGTERM);
    }
}

bool open_folder_for_user(const std::filesystem::path& folder) {
    // An absolute path can never be taken for an option of xdg-open.
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(folder, ec);
    if (ec) return false;
    Argv argv({"xdg-open", abs.string()});
    // In a session of its own with no input, and reaped by a thread of its own, so that a file
    // manager that stays open never blocks us and no zombie remains.
    SpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const pid_t pid = spawn(argv.ptrs.data(), &actions.actions, &attributes);
    posix_spawnattr_destroy(&attributes);
    if (pid < 0) return false;
    std::thread([pid] { wait_for(pid); }).detach();
    return true;
}

bool show_error_dialog(const std::string& title, const std::string& text) {
    if (closing.load()) return true;
    if (!find_program("zenity")) return false;
    const int rc = run_program({"zenity", "--error", "--no-markup", "--title", title, "--text", text});
    // 0: OK pressed; 1: closed; 5: timed out. Closed by close_dialogs: shown, and no other box
    // may follow while the program ends.
    return rc == 0 || rc == 1 || rc == 5 || closing.load();
}

DialogResult open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                              const std::filesystem::path& start) {
    auto args = common_args(title, start, false);
    for (const auto& f : filters) args.push_back(filter_argument(f));
    return run_zenity(std::move(args));
}

DialogResult save_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                              const std::filesystem::path& start) {
    auto args = common_args(title, start, false);
    args.push_back("--save");
    for (const auto& f : filters) args.push_back(filter_argument(f));
    return run_zenity(std::move(args));
}

DialogResult choose_folder_dialog(const std::string& title, const std::filesystem::path& start) {
    auto args = common_args(title, start, true);
    args.push_back("--directory");
    return run_zenity(std::move(args));
}

DialogListResult open_files_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                   const std::filesystem::path& start) {
    if (!find_program("zenity")) return {DialogStatus::no_dialog, {}};
    auto args = common_args(title, start, false);
    args.push_back("--multiple");
    args.push_back("--separator=\n");
    for (const auto& f : filters) args.push_back(filter_argument(f));
    args.insert(args.begin(), "zenity");
    std::string out;
    const int rc = run_program(args, &out);
    if (rc < 0) return {DialogStatus::no_dialog, {}};
    if (rc != 0) return {DialogStatus::cancelled, {}};
    DialogListResult result{DialogStatus::selected, {}};
    size_t at = 0;
    while (at <= out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) result.paths.emplace_back(line);
        at = end + 1;
    }
    if (result.paths.empty()) return {DialogStatus::cancelled, {}};
    return result;
}

} // namespace platform
