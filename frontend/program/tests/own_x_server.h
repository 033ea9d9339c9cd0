// An X server of a given screen size on a display of its own, for the tests that need a larger
// screen than the shared one.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "x11_windows.h"

namespace program_test {

// An Xvfb of the given screen size on a display of its own, ended with the object.
class OwnXServer {
public:
    OwnXServer(int width, int height) {
        using namespace std::chrono_literals;
        for (int n = 200 + int(::getpid() % 300); n < 800 && !d; ++n) {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            name = ":" + std::to_string(n);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            std::vector<std::string> args{"Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t files;
            posix_spawn_file_actions_init(&files);
            posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
            const int failed = posix_spawnp(&pid, "Xvfb", &files, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&files);
            if (failed) return;
            for (int i = 0; i < 200 && !d; ++i) {
                std::this_thread::sleep_for(50ms);
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) {  // the display was taken meanwhile
                    pid = -1;
                    break;
                }
                d = XOpenDisplay(name.c_str());
            }
        }
    }
    ~OwnXServer() {
        if (d) XCloseDisplay(d);
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;
    std::string name;
    Display* d = nullptr;
    pid_t pid = -1;
};

} // namespace program_test
