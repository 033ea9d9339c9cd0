// The shipped program on the whole game's synthetic ROM with its menus (the assets beside it),
// started and ended as launchers, service managers and the system treat it: standard input and
// output closed, no X display, the X server gone during the race, the whole process stopped in
// the race, a signal to the program and then to its process group, a second signal from the user,
// and what is no file standing at the data folder's lock.
#include <gtest/gtest.h>

#include "kravel_test/game_data/whole_game.h"
#include "platform/sanitizers.h"
#include "process_harness.h"
#include "whole_game_view.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "program_fixture.h"
#include "own_x_server.h"

#include "developer_race.h"

using namespace program_test;

namespace start_edges {

using namespace whole_game;

const std::string title = "BRANDOVIL - Ostrevan";

// The race's state word and its clock (microseconds).
constexpr std::uint32_t race_state = DeveloperRace::race_state, race_clock = 0x8013FC94;

// Whether the install's save is the whole save with the game's defaults.
::testing::AssertionResult holds_the_default_save(const Install& install) {
    const std::vector<std::uint8_t> file = read_bytes(save_of(install));
    if (file.size() != save_size) return ::testing::AssertionFailure() << "a save of " << file.size() << " bytes";
    if (std::vector<std::uint8_t>(file.begin(), file.begin() + 512) != default_save()) {
        return ::testing::AssertionFailure() << "the save's first 512 bytes are not the defaults";
    }
    return ::testing::AssertionSuccess();
}

// The shipped program with its menus at the game's own resolution (lavapipe draws a ninth of
// the pixels).
struct Shipped {
    Shipped() { program.native_resolution(); }
    ProgramRun program = whole_game_program(rom());
    const Install& install = program.install;
};

// Each of them on the desktop.
class StartEdges : public ProgramWithWindow {};

// Started as launch() starts it, but with the variables in `unset` left out of its environment and
// the descriptors in `closed` closed (standard error stays on the log).
Process launch_bare(const Install& install, const std::map<std::string, std::string>& env,
                    const std::set<std::string>& unset, const std::vector<int>& closed) {
    Process run;
    run.log = install.dir / "output.txt";
    std::map<std::string, std::string> environment = own_environment();
    environment.erase("ZORVA_WATCH");
    for (const auto& [k, v] : env) environment[k] = v;
    for (const std::string& k : unset) environment.erase(k);
    std::string exe = install.exe.string();
    char* argv[] = {exe.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, install.dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, run.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
    run.pid = run.group = spawn_in_a_group(exe.c_str(), false, actions, argv, environment);
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// Keys the program on display `d` from the boot into race state 3 (each step a key pressed for
// 200 ms and released until the game reaches it); "" when there, else what was not reached.
std::string key_into_the_race(Display* d, const Process& run, RdramView& rdram) {
    for (auto end = std::chrono::steady_clock::now() + 30s * scale; !rdram.open(run.pid);) {
        if (std::chrono::steady_clock::now() > end) return "no RDRAM view";
        std::this_thread::sleep_for(20ms);
    }
    Window w = 0;
    for (auto end = std::chrono::steady_clock::now() + 30s * scale; !(w = find_window(d, DefaultRootWindow(d), title, run.pid));) {
        if (std::chrono::steady_clock::now() > end) return "no window";
        std::this_thread::sleep_for(50ms);
    }
    return DeveloperRace::key_into_race_state_3(d, w, rdram, scale);
}

// Where descriptor `fd` of `pid` leads.
std::string target_of(pid_t pid, int fd) {
    std::error_code ec;
    return fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "fd" / std::to_string(fd), ec).string();
}

// Started with standard input and output closed (`ostrevan >&- <&-`), five times: each run's
// descriptors 0 and 1 lead to /dev/null, not to the X connection or a file, the game reaches the
// race, and SIGTERM ends it with status 0 and the save written.
TEST_F(StartEdges, WithStandardInputAndOutputClosedEachRunReachesTheRaceAndEndsCleanly) {
    Display* d = display();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("run " + std::to_string(round + 1));
        Shipped shipped;
        Process run = launch_bare(shipped.install, {{"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}}, {}, {0, 1});
        ASSERT_GT(run.pid, 0);
        RdramView rdram;
        const std::string failure = key_into_the_race(d, run, rdram);
        ASSERT_EQ(failure, "") << run.output();
        EXPECT_EQ(target_of(run.pid, 0), "/dev/null");
        EXPECT_EQ(target_of(run.pid, 1), "/dev/null");
        kill(run.pid, SIGTERM);
        EXPECT_EQ(run.wait(10s * scale), 0) << run.output();
        EXPECT_TRUE(holds_the_default_save(shipped.install));
    }
}

// No X display (DISPLAY unset), or one that cannot be opened: status 1 within 10 s and one
// message naming the cause, a few lines in all (no line a frame, no message box, no window).
TEST_F(StartEdges, WithoutAnX11DisplayTheStartEndsWithStatus1AndOneMessage) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::set<std::string> unset;
        std::string cause;
    };
    const Case cases[] = {
        {"DISPLAY unset", {{"SDL_AUDIODRIVER", "dummy"}}, {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"},
         "no X display is set (DISPLAY is empty)"},
        {"a display with no server", {{"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", ":987"}}, {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"},
         "the X display \":987\" cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shipped shipped;
        Process run = launch_bare(shipped.install, c.env, c.unset, {});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run.wait(10s * scale), 1) << run.output();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s * scale);
        const std::string out = run.output();
        EXPECT_EQ(count_of(out, "[ZORVA] Ostrevan cannot open its window: " + c.cause +
                                    ", and its renderer draws into X11 windows only (SDL's video driver is \"offscreen\")."),
                  1u)
            << out;
        EXPECT_LE(count_of(out, "\n"), 8u) << out;
        EXPECT_EQ(out.find("vkCreateSwapchainKHR"), std::string::npos) << out;
        EXPECT_EQ(out.find("Device Name"), std::string::npos) << out;
    }
}

// The program on an X server of the test's own, which is killed during the race: status 1 within
// 10 s, one line naming the display, the save kept, none of the exit handlers' complaints.
TEST_F(StartEdges, TheXServerKilledDuringTheRaceEndsTheProgramWithStatus1) {
    OwnXServer server(1024, 768);
    if (!server.d) GTEST_SKIP() << "no Xvfb to start";
    Shipped shipped;
    Process& run = shipped.program.start({}, {{"DISPLAY", server.name}});
    RdramView rdram;
    const std::string failure = key_into_the_race(server.d, run, rdram);
    ASSERT_EQ(failure, "") << run.output();
    // The test's own connection dies with the server: it is left alone from now on.
    server.d = nullptr;
    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_EQ(run.wait(10s * scale), 1) << run.output();
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 10s * scale);
    const std::string out = run.output();
    EXPECT_EQ(count_of(out, "[ZORVA] the X display \"" + server.name +
                                "\" went away (its server ended or the connection broke): ending the program\n"),
              1u)
        << out;
    EXPECT_EQ(out.find("Fatal error"), std::string::npos) << out;
    EXPECT_EQ(out.find("XIO"), std::string::npos) << out;
    EXPECT_TRUE(holds_the_default_save(shipped.install));
}

// The whole process stopped for 5 s in the race (SIGSTOP, then SIGCONT): the race clock counts
// what was played, within a second, not the stop.
TEST_F(StartEdges, AStopOfTheWholeProcessIsLeftOutOfTheRaceClock) {
    Display* d = display();
    Shipped shipped;
    Process& run = shipped.program.start();
    RdramView rdram;
    const std::string failure = key_into_the_race(d, run, rdram);
    ASSERT_EQ(failure, "") << run.output();
    std::this_thread::sleep_for(1s);
    const std::uint32_t clock_before = rdram.w(race_clock);
    const auto before = std::chrono::steady_clock::now();
    kill(run.pid, SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(5s);
    const auto continued = std::chrono::steady_clock::now();
    kill(run.pid, SIGCONT);
    std::this_thread::sleep_for(2s);
    const std::uint32_t clock_after = rdram.w(race_clock);
    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(rdram.w(race_state), 3u);
    const auto us = [](auto duration) { return std::chrono::duration_cast<std::chrono::microseconds>(duration).count(); };
    const long long played = us((after - before) - (continued - stopped));
    const long long counted = static_cast<long long>(clock_after - clock_before);
    EXPECT_NEAR(double(counted), double(played), 1e6) << "the race clock counted " << counted << " us of " << played
                                                      << " us played (stopped for " << us(continued - stopped) << " us)";
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.wait(10s * scale), 0) << run.output();
}

// SIGTERM to the program and then to its process group (as GNU timeout and service managers send
// them), 1 to 20 ms apart: one request, every time: status 0 and the save written.
TEST_F(StartEdges, SigtermToTheProgramAndThenItsGroupIsOneRequest) {
    for (int apart_ms : {1, 5, 10, 15, 20}) {
        SCOPED_TRACE(std::to_string(apart_ms) + " ms apart");
        Shipped shipped;
        Process& run = shipped.program.start();
        RdramView rdram;
        ASSERT_TRUE(wait_for_the_game(run, rdram, 30s * scale)) << run.output();
        kill(run.pid, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(apart_ms));
        kill(-run.group, SIGTERM);
        EXPECT_EQ(run.wait(10s * scale), 0) << run.output();
        const std::string out = run.output();
        EXPECT_EQ(count_of(out, "[ZORVA] SIGTERM received: quitting\n"), 1u) << out;
        EXPECT_EQ(out.find("again while the program ends"), std::string::npos) << out;
        EXPECT_TRUE(holds_the_default_save(shipped.install));
    }
}

// Two SIGTERMs from the user 200 ms apart, while the shutdown waits for a game thread that never
// yields: the second ends the program at once with status 4.
TEST_F(StartEdges, TwoSigtermsFromTheUser200MsApartEndTheProgramWithStatus4) {
    ProgramRun program = synthetic_program("hang");
    Process& run = program.without_window().start();
    ASSERT_TRUE(run.wait_for_text("[TEST] ", 20s * scale)) << run.output();
    kill(run.pid, SIGTERM);
    std::this_thread::sleep_for(200ms);
    const auto second = std::chrono::steady_clock::now();
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.wait(5s * scale), 4) << run.output();
    EXPECT_LT(std::chrono::steady_clock::now() - second, 1s * scale);
    const std::string out = run.output();
    EXPECT_EQ(count_of(out, "[ZORVA] SIGTERM again while the program ends: ending it now\n"), 1u) << out;
    EXPECT_EQ(out.find("the same request"), std::string::npos) << out;
}

// A folder, a FIFO and a dangling link at the data folder's lock file: moved aside as the save's
// would be (its new name printed), the lock taken on a fresh file, the game started and ended as
// usual.
TEST_F(StartEdges, WhatIsNoFileAtTheLocksNameIsMovedAside) {
    struct Case {
        const char* kind;
        std::function<void(const fs::path&)> place;
        fs::file_type type;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, fs::file_type::directory},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, fs::file_type::fifo},
        {"a link to no file", [](const fs::path& p) { fs::create_symlink("nowhere", p); }, fs::file_type::symlink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Shipped shipped;
        const fs::path lock = shipped.install.dir / "userdata" / "ostrevan.lock";
        const fs::path aside = lock.string() + ".aside";
        fs::create_directories(lock.parent_path());
        c.place(lock);
        Process& run = shipped.program.start();
        RdramView rdram;
        ASSERT_TRUE(wait_for_the_game(run, rdram, 30s * scale)) << run.output();
        EXPECT_EQ(fs::symlink_status(lock).type(), fs::file_type::regular);
        kill(run.pid, SIGTERM);
        EXPECT_EQ(run.wait(10s * scale), 0) << run.output();
        const std::string out = run.output();
        EXPECT_EQ(count_of(out, "[ZORVA] \"" + lock.string() + "\" is " + c.kind + ": moved aside to \"" + aside.string() + "\"\n"),
                  1u)
            << out;
        EXPECT_EQ(fs::symlink_status(aside).type(), c.type);
        EXPECT_TRUE(holds_the_default_save(shipped.install));
    }
}

} // namespace start_edges
