/*
 * Runs a batch of requests through the reference program under the emulator. The words are written
 * as hex text to a temporary file that becomes the child's standard input, and the child's
 * standard output lands in a second file, which is parsed once the child has exited. Requests and
 * answers are matched by line number alone, so a failed run or a wrong number of lines throws.
 */
#include "kravel_test/mips_reference.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kravel_test/temp_folder.h"

extern char** environ;

namespace kravel_test {

MipsReference::MipsReference(std::string program) : program_(std::move(program)) {}

std::string MipsReference::emulator() {
#ifdef KRAVEL_QEMU_MIPS
    return KRAVEL_QEMU_MIPS;
#else
    return "qemu-mips";
#endif
}

std::vector<Words> MipsReference::run(const std::vector<Words>& requests) const {
    TempFolder folder("mips_reference");
    const std::string in_path = (folder.path() / "requests.txt").string();
    const std::string out_path = (folder.path() / "answers.txt").string();
    {
        std::ofstream in(in_path);
        char word[16];
        for (const Words& request : requests) {
            for (std::size_t i = 0; i < request.size(); i++) {
                // Words are separated by one blank and padded to eight digits: {2, 0x3FC00000}
                // becomes "00000002 3fc00000".
                std::snprintf(word, sizeof word, i ? " %08x" : "%08x", request[i]);
                in << word;
            }
            in << '\n';
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string qemu = emulator();
    std::vector<char*> argv = {const_cast<char*>(qemu.c_str()), const_cast<char*>(program_.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, qemu.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + qemu);
    int status = 0;
    // A signal can interrupt waitpid, which then returns -1 with the child still running, so the
    // wait is repeated.
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // This is the raw wait status, not the exit code: an exit code of 1 shows as 256.
        throw std::runtime_error(qemu + " " + program_ + " failed (status " + std::to_string(status) + ")");
    }

    std::vector<Words> answers;
    std::ifstream out(out_path);
    std::string line;
    while (std::getline(out, line)) {
        std::istringstream words(line);
        Words answer;
        std::string word;
        while (words >> word) answer.push_back(std::uint32_t(std::strtoul(word.c_str(), nullptr, 16)));
        answers.push_back(std::move(answer));
    }
    // An empty line counts as an empty answer. The equal count is also what lets run_one call
    // front() on the result.
    if (answers.size() != requests.size()) {
        throw std::runtime_error(program_ + " answered " + std::to_string(answers.size()) + " of " +
                                 std::to_string(requests.size()) + " requests");
    }
    return answers;
}

} // namespace kravel_test
