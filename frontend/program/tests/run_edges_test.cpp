// The shipped program on the whole game's synthetic ROM with its menus (the assets beside it),
// at the edges of how it is run: standard error's reader gone, a second program in the same
// folder, a cut-off ROM, a second quit signal while it ends, and a quit while its renderer
// starts.
#include <gtest/gtest.h>

#include "kravel_test/game_data/whole_game.h"
#include "platform/sanitizers.h"
#include "process_harness.h"
#include "whole_game_view.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "program_fixture.h"

using namespace program_test;

namespace run_edges {

using namespace whole_game;

// Each of them on the desktop.
class RunEdges : public ProgramWithWindow {};

fs::path stored_rom_of(const Install& install) { return install.dir / "userdata" / "universal.n64.project.z64"; }

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The shipped program beside the menus' assets and `image`, on the desktop: a stand-in zenity
// first on the PATH writes each message box's arguments, one a line, to zenity.log and closes
// at once (the user's OK).
struct Desktop {
    explicit Desktop(const std::vector<std::uint8_t>& image) : program(whole_game_program(image)) {
        program.file("bin/zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$ZENITY_LOG\"\n");
        fs::permissions(install.dir / "bin" / "zenity", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        program.set("PATH", (install.dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"))
            .set("ZENITY_LOG", (install.dir / "zenity.log").string());
    }
    const std::map<std::string, std::string>& env() const { return program.env; }
    std::string boxes() const { return file_text(install.dir / "zenity.log"); }
    ProgramRun program;
    const Install& install = program.install;
};

// The program with its standard output and error on a pipe whose read end is returned in
// `reader`; started as launch() starts it (its own process group, in its folder).
Process launch_on_a_pipe(const Install& install, const std::map<std::string, std::string>& env, int& reader) {
    Process run;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return run;
    std::map<std::string, std::string> environment = own_environment();
    environment["SDL_AUDIODRIVER"] = "dummy";
    environment.erase("ZORVA_WATCH");
    for (const auto& [k, v] : env) environment[k] = v;
    std::string exe = install.exe.string();
    char* argv[] = {exe.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, install.dir.c_str());
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    run.pid = run.group = spawn_in_a_group(exe.c_str(), false, actions, argv, environment);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    reader = ends[0];
    return run;
}

// Up to `n` lines from `fd` (or what came within `limit`).
std::string read_lines(int fd, int n, std::chrono::milliseconds limit) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (count_of(text, "\n") < std::size_t(n) && std::chrono::steady_clock::now() < end) {
        char c;
        if (read(fd, &c, 1) != 1) break;
        text += c;
    }
    return text;
}

// Whether `pid` has ended, without reaping it.
bool has_ended(pid_t pid) {
    siginfo_t info {};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Whether `pid` is ending in the system already (its exit_group called, PF_EXITING on its main
// thread: the large address space's teardown can take a while before it is a zombie), or ended.
// A signal then comes after the program's end: its exit handlers have all run.
bool exit_has_begun(pid_t pid) {
    if (has_ended(pid)) return true;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return true;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    unsigned long field = 0, flags = 0;
    fields >> state;
    for (int i = 0; i < 5; i++) fields >> field;   // ppid, pgrp, session, tty, tpgid
    fields >> flags;
    constexpr unsigned long pf_exiting = 0x4;
    return state == "Z" || state == "X" || (flags & pf_exiting) != 0;
}

// Standard error's reader goes away after five lines (`ostrevan 2>&1 | head -5`): the game goes
// on, writing to the closed pipe without a word. A second program started in the same folder
// meanwhile ends with status 1 and one message naming the folder, on standard error and in a
// message box, and changes nothing; SIGTERM then ends the first with status 0 and its save
// written, the stored ROM copy the ROM byte for byte.
TEST_F(RunEdges, AClosedStandardErrorAndASecondProgramInTheFolderLeaveTheGameRunning) {
    Desktop desktop(rom());
    const Install& install = desktop.install;
    int reader = -1;
    Process first = launch_on_a_pipe(install, desktop.env(), reader);
    ASSERT_GT(first.pid, 0);
    const std::string lines = read_lines(reader, 5, 30s * scale);
    ASSERT_EQ(count_of(lines, "\n"), 5u) << lines;
    EXPECT_EQ(lines.rfind("[ZORVA] starting\n", 0), 0u) << lines;
    close(reader);
    // The boot's copies print a line each: all of them after the reader left.
    RdramView rdram;
    ASSERT_TRUE(wait_for_the_game(first, rdram, 30s * scale)) << "status " << first.wait(0ms);

    Process second = desktop.program.another();
    EXPECT_EQ(second.wait(20s * scale), 1) << second.output();
    const std::string out = second.output();
    const std::string message = "Ostrevan is already running with the data folder \"" +
                                (install.dir / "userdata").string() + "\".";
    EXPECT_EQ(count_of(out, "[ZORVA] " + message), 1u) << out;
    EXPECT_EQ(count_of(desktop.boxes(), message), 1u) << desktop.boxes();
    EXPECT_FALSE(has_ended(first.pid)) << "the first program ended with the second";

    kill(first.pid, SIGTERM);
    EXPECT_EQ(first.wait(3s * scale), 0);
    const std::vector<std::uint8_t> save = read_bytes(save_of(install));
    ASSERT_EQ(save.size(), save_size);
    const std::vector<std::uint8_t> expected = whole_game::expected_save(rom(), install.dir, "");
    EXPECT_EQ(std::vector<std::uint8_t>(save.begin(), save.begin() + 512), expected);
    EXPECT_TRUE(read_bytes(stored_rom_of(install)) == rom()) << "the stored copy differs from the ROM";
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(stored_rom_of(install).string() + ".temp"))));
    // The first program's only message box would have been the second's.
    EXPECT_EQ(count_of(desktop.boxes(), "--error\n"), 1u) << desktop.boxes();
}

// The ROM cut off at 4 MB, its header intact: the game's first read past the end (the music
// bank, at start-up) stops it with status 1 and one message naming the offset and the image's
// size, on standard error and in a message box; no CPU exception, no crash dump.
TEST_F(RunEdges, ARomCutOffAt4MbStopsTheGameWithStatus1AndAMessage) {
    const std::vector<std::uint8_t> cut(rom().begin(), rom().begin() + (4 << 20));
    Desktop desktop(cut);
    Process& run = desktop.program.start();
    EXPECT_EQ(run.wait(30s * scale), 1) << run.output();
    const std::string out = run.output();
    const std::string message = "The ROM is shorter than the game reads (a cut-off or damaged file): the game reads ";
    EXPECT_EQ(count_of(out, message), 1u) << out;
    EXPECT_NE(out.find("but the image ends at 0x00400000 (4194304 bytes).\n\nUse a whole copy of the game's ROM.\n"),
              std::string::npos)
        << out;
    const std::string boxes = desktop.boxes();
    EXPECT_EQ(count_of(boxes, message), 1u) << boxes;
    EXPECT_EQ(count_of(boxes, "--error\n"), 1u) << boxes;
    EXPECT_EQ(out.find("CPU exception"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(desktop.install.dir / "zorva_crash_rdram.bin"));
}

// SIGTERM, SIGINT or SIGHUP, then another 0.05 to 0.5 s later, at several points of the
// shutdown (the threads' ends, the renderer's, SDL's, the exit handlers): the second ends the
// program at once with status 4 every time it came before the program's end.
TEST_F(RunEdges, ASecondSignalEndsTheProgramWithStatus4AtAnyPointOfTheShutdown) {
    struct Case {
        int first, second, delay_ms;
    };
    // Dense where every shutdown still runs (an unloaded machine ends in about 100 ms), sparse
    // after.
    const Case cases[] = {{SIGTERM, SIGTERM, 50}, {SIGHUP, SIGTERM, 60}, {SIGINT, SIGHUP, 75}, {SIGINT, SIGTERM, 100},
                          {SIGHUP, SIGINT, 170}, {SIGTERM, SIGHUP, 250}, {SIGTERM, SIGINT, 350}, {SIGINT, SIGINT, 500}};
    int before_the_end = 0;
    std::string seen;
    for (const Case& c : cases) {
        SCOPED_TRACE("second signal " + std::to_string(c.delay_ms) + " ms after the first");
        Desktop desktop(rom());
        Process& run = desktop.program.start();
        ASSERT_TRUE(run.wait_for_text(first_segment_copy, 30s * scale)) << run.output();
        kill(run.pid, c.first);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
        const bool ended = exit_has_begun(run.pid);
        const auto second = std::chrono::steady_clock::now();
        kill(run.pid, c.second);
        const int status = run.wait(10s * scale);
        const std::string out = run.output();
        seen += std::to_string(c.delay_ms) + " ms: " + (ended ? "after" : "before") + " the end, status " +
                std::to_string(status) + "\n";
        if (ended) {
            EXPECT_EQ(status, 0) << out;
            continue;
        }
        before_the_end++;
        EXPECT_EQ(status, 4) << out;
        EXPECT_LT(std::chrono::steady_clock::now() - second, 1s * scale);
        EXPECT_EQ(count_of(out, " again while the program ends: ending it now\n"), 1u) << out;
    }
    // Several of these came while the program still ended (else the points missed the shutdown).
    EXPECT_GE(before_the_end, 2) << seen;
}

// SIGTERM at several moments of the renderer's start (its device, swap chain and pipelines are
// made on the Game Start Thread from the moment the window shows, before the audio opens):
// status 0, the signal's one line, no exception reported and no backtrace.
TEST_F(RunEdges, SigtermWhileTheRendererStartsEndsWithStatus0AndOneLine) {
    int cut_short = 0;
    for (int delay_ms : {0, 30, 80, 150, 300}) {
        SCOPED_TRACE("SIGTERM " + std::to_string(delay_ms) + " ms after the window showed");
        Desktop desktop(rom());
        Process& run = desktop.program.start();
        bool shown = false;
        for (const auto end = std::chrono::steady_clock::now() + 30s * scale; !shown && std::chrono::steady_clock::now() < end;) {
            shown = window_exists("BRANDOVIL - Ostrevan", run.pid);
            if (!shown) std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(shown) << run.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms * scale));
        kill(run.pid, SIGTERM);
        EXPECT_EQ(run.wait(10s * scale), 0) << run.output();
        const std::string out = run.output();
        EXPECT_EQ(count_of(out, "[ZORVA] SIGTERM received: quitting\n"), 1u) << out;
        EXPECT_EQ(out.find("exception"), std::string::npos) << out;
        EXPECT_EQ(out.find("[ZORVA]   at "), std::string::npos) << out;
        if (out.find(" Hz -> opened") == std::string::npos) cut_short++;
    }
    // The renderer's start was cut short by most of them.
    EXPECT_GE(cut_short, 2);
}

} // namespace run_edges
