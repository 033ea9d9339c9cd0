// Runs a program (no shell) and captures its standard output and error.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kravel_test/temp_folder.h"

// POSIX leaves this declaration to the program; passing it on gives the child the same
// environment.
extern char** environ;

namespace kravel_test {

struct ProcessResult {
    int status = -1;      // exit status; -1 when it could not start or did not exit normally
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `argv[0]` is searched in PATH. `input` (when given) becomes standard input.
inline ProcessResult run_process(const std::vector<std::string>& argv, const std::filesystem::path& input = {}) {
    ProcessResult result;
    // Output goes to files rather than pipes, so a child that writes a lot cannot block on a full
    // pipe while the parent waits for it.
    TempFolder folder("kravel_proc");
    const std::string out_path = (folder.path() / "out").string();
    const std::string err_path = (folder.path() / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null a child that reads its input gets end of file at once instead of waiting on
    // the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // The pointers refer to the strings in `argv`, which outlive the spawn. `argv` must hold
        // at least the program name.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.err = "could not start " + argv[0];
        return result;
    }
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; another error leaves status at -1
    // and the output unread.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return result;
        }
    }
    // A child ended by a signal gives -1, but what it had written is still returned.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

} // namespace kravel_test
