#include "platform/shell.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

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

// Waits for the child's exec: the close-on-exec pipe reaches end-of-file when the exec
// succeeded, and carries the child's errno when it failed.
bool exec_succeeded(int fd) {
    int child_errno = 0;
    ssize_t n;
    do {
        n = read(fd, &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    close(fd);
    return n == 0;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

[[noreturn]] void exec_child(char* const* argv, int report_fd) {
    execvp(argv[0], argv);
    int e = errno;
    ssize_t ignored = write(report_fd, &e, sizeof e);
    (void)ignored;
    _exit(127);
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
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    int out[2] = {-1, -1};
    if (output && pipe2(out, O_CLOEXEC) != 0) {
        close(report[0]);
        close(report[1]);
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        if (output) {
            close(out[0]);
            close(out[1]);
        }
        return -1;
    }
    if (pid == 0) {
        if (output) dup2(out[1], STDOUT_FILENO);  // dup2 clears close-on-exec on the copy
        exec_child(argv.ptrs.data(), report[1]);
    }
    close(report[1]);
    if (output) {
        close(out[1]);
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
    bool started = exec_succeeded(report[0]);
    int rc = wait_for(pid);
    return started ? rc : -1;
}

bool open_folder_for_user(const std::filesystem::path& folder) {
    // An absolute path can never be taken for an option of xdg-open.
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(folder, ec);
    if (ec) return false;
    Argv argv({"xdg-open", abs.string()});
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    // Start it detached (a grandchild), so that a file manager that stays open never blocks us
    // and no zombie remains.
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        pid_t grandchild = fork();
        if (grandchild < 0) {
            int e = errno;
            ssize_t ignored = write(report[1], &e, sizeof e);
            (void)ignored;
            _exit(1);
        }
        if (grandchild == 0) {
            setsid();
            int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0) dup2(devnull, STDIN_FILENO);
            exec_child(argv.ptrs.data(), report[1]);
        }
        _exit(0);
    }
    close(report[1]);
    wait_for(pid);
    return exec_succeeded(report[0]);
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

} // namespace platform
