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
#include <signal.h>
#include <string>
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

inline std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
    ~Install() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir, exe;
};

struct Process {
    pid_t pid = -1;
    fs::path log;

    Process() = default;
    Process(Process&& other) noexcept : pid(other.pid), log(std::move(other.log)) { other.pid = -1; }
    Process& operator=(Process&& other) noexcept {
        std::swap(pid, other.pid);
        std::swap(log, other.log);
        return *this;
    }
    std::string output() const {
        std::ifstream in(log);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool wait_for_text(const std::string& text, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Exit status, or -1 when the process did not end in time (it is then killed).
    int wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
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
    }
};

inline Process launch(const Install& install, std::vector<std::string> args, const std::map<std::string, std::string>& env) {
    Process run;
    run.log = install.dir / "output.txt";
    run.pid = fork();
    if (run.pid == 0) {
        chdir(install.dir.c_str());
        FILE* out = std::fopen(run.log.c_str(), "w");
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("ZORVA_WATCH");
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        std::string exe = install.exe.string();
        argv.push_back(exe.data());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return run;
}

} // namespace program_test
