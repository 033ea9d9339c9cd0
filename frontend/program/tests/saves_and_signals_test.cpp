// The shipped program on the whole game's synthetic ROM with its menus (the assets beside it),
// as a user's system treats it: the signals of `kill`, Ctrl+C and a logout quit it as a confirmed
// quit does; FIFOs, folders and foreign files at the save's names neither block it nor end up as
// the backup; a save folder that turns read-only is reported once and the message box goes with
// the program; and SIGKILLs in the middle of save writes leave a whole save.
#include <gtest/gtest.h>

#include "kravel_test/game_data/whole_game.h"
#include "platform/sanitizers.h"
#include "process_harness.h"
#include "whole_game_view.h"
#include "x11_windows.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "program_fixture.h"

using namespace program_test;

namespace saves_and_signals {

using namespace whole_game;

// Each of them on the desktop.
class SavesAndSignals : public ProgramWithWindow {};


fs::path saves_of(const Install& install) { return install.dir / "userdata" / "saves"; }
fs::path with_suffix(const fs::path& p, const std::string& suffix) { return fs::path(p.string() + suffix); }

// Everything in the install's folder outside userdata/ but the program's log: type, size and
// modification time by path.
std::map<std::string, std::string> outside_userdata(const Install& install) {
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(install.dir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), install.dir);
        if (*relative.begin() == "userdata" || relative == "output.txt") {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        lstat(it->path().c_str(), &st);
        seen[relative.string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                  std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return seen;
}

// The processes of `group` whose command is `name`, zombies left out.
int processes_named(pid_t group, const std::string& name) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        char state = 0;
        int parent = 0, pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3) continue;
        if (pgrp == group && state != 'Z' && stat.substr(open + 1, close - open - 1) == name) n++;
    }
    return n;
}

// Makes `folder` take no new file, also for root (whom permissions do not stop): false when
// this system cannot.
bool make_read_only(const fs::path& folder, bool on) {
    if (geteuid() == 0) {
        return std::system((std::string("chattr ") + (on ? "+i '" : "-i '") + folder.string() + "' 2>/dev/null").c_str()) == 0;
    }
    std::error_code ec;
    fs::permissions(folder, on ? fs::perms(0555) : fs::perms(0755), ec);
    return !ec;
}

// SIGTERM, SIGINT and SIGHUP each end the program with its menus on within 3 s, status 0, and
// the save that the game wrote just before (a fresh EEPROM's defaults, written while it loads) is
// in the file. A window close asks first: before SIGHUP the window is closed, the program still
// runs a second later (its quit dialog open), and the signal ends it all the same.
TEST_F(SavesAndSignals, EachQuitSignalEndsTheProgramAsAConfirmedQuit) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
        SCOPED_TRACE(name);
        ProgramRun program = whole_game_program(rom());
        const Install& install = program.install;
        Process& run = program.start();
        RdramView rdram;
        ASSERT_TRUE(wait_for_the_game(run, rdram, 30s * scale)) << run.output();
        if (signal == SIGHUP) {
            ASSERT_TRUE(close_window("BRANDOVIL - Ostrevan", run.pid)) << run.output();
            std::this_thread::sleep_for(1s);
            int status = 0;
            EXPECT_EQ(waitpid(run.pid, &status, WNOHANG), 0) << "the window close quit without asking\n" << run.output();
        }
        kill(run.pid, signal);
        EXPECT_EQ(run.wait(3s * scale), 0) << run.output();
        const std::string out = run.output();
        EXPECT_NE(out.find("[ZORVA] " + name + " received: quitting\n"), std::string::npos) << out;
        // The one font the assets do not ship: the sign that the menu layer started.
        EXPECT_NE(out.find("Failed to load font face from 'assets/NotoEmoji-Regular.ttf'"), std::string::npos)
            << "the menus were off\n" << out;
        const std::vector<std::uint8_t> file = read_bytes(save_of(install));
        ASSERT_EQ(file.size(), save_size);
        EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 512), default_save());
    }
}

// A second signal while the program ends ends it at once, with the watchdog's status.
TEST_F(SavesAndSignals, ASecondSignalDuringTheShutdownEndsItAtOnce) {
    // A game thread that never yields: the shutdown waits for it until the watchdog's 2 s.
    ProgramRun program = synthetic_program("hang");
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] ", 20s)) << run.output();
    kill(run.pid, SIGTERM);
    ASSERT_TRUE(run.wait_for_text("[ZORVA] SIGTERM received: quitting\n", 5s)) << run.output();
    const auto second = std::chrono::steady_clock::now();
    kill(run.pid, SIGINT);
    EXPECT_EQ(run.wait(5s), 4) << run.output();
    EXPECT_LT(std::chrono::steady_clock::now() - second, 1s);
    EXPECT_NE(run.output().find("[ZORVA] SIGINT again while the program ends: ending it now\n"), std::string::npos)
        << run.output();
    EXPECT_EQ(run.output().find("shutdown did not finish"), std::string::npos) << run.output();
}

enum class Kind { fifo, folder, file };

const char* name_of(Kind kind) { return kind == Kind::fifo ? "a FIFO" : kind == Kind::folder ? "a folder" : "a file"; }

void place(Kind kind, const fs::path& at, const std::string& content) {
    if (kind == Kind::fifo) {
        ASSERT_EQ(mkfifo(at.c_str(), 0644), 0) << at;
    }
    if (kind == Kind::folder) fs::create_directories(at / "inside");
    if (kind == Kind::file) std::ofstream(at, std::ios::binary) << content;
}

// A FIFO, a folder and a foreign file at the save's names. One start a kind, with the kind at
// the save, its backup and its temporary file at once; at saves/ one start each: the game
// starts and writes its save within 10 s (or the start ends with status 1 and a message naming
// the folder), SIGTERM ends it with status 0 within 3 s, what is no file is moved aside and never
// made the backup, no temporary file remains, and nothing outside userdata/ changes but
// zorva_loads.txt.
TEST_F(SavesAndSignals, WhatStandsAtTheSavesNamesNeitherBlocksNorBecomesTheBackup) {
    const std::string foreign_save(1000, '\xA5'), foreign_bak = "an old backup", foreign_temp = "left over";
    for (Kind kind : {Kind::fifo, Kind::folder, Kind::file}) {
        SCOPED_TRACE(std::string(name_of(kind)) + " at the save, its backup and its temporary file");
        ProgramRun program = whole_game_program(rom());
        const Install& install = program.install;
        const fs::path save = save_of(install), bak = with_suffix(save, ".bak"), temp = with_suffix(save, ".temp");
        fs::create_directories(saves_of(install));
        place(kind, save, foreign_save);
        place(kind, bak, foreign_bak);
        place(kind, temp, foreign_temp);
        const auto before = outside_userdata(install);
        Process& run = program.start();
        bool written = false;
        for (const auto end = std::chrono::steady_clock::now() + 10s * scale; !written && std::chrono::steady_clock::now() < end;) {
            std::error_code ec;
            written = fs::is_regular_file(fs::symlink_status(save)) && fs::file_size(save, ec) == save_size;
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(written) << run.output();
        kill(run.pid, SIGTERM);
        EXPECT_EQ(run.wait(3s * scale), 0) << run.output();
        const std::string out = run.output();

        const std::vector<std::uint8_t> file = read_bytes(save);
        ASSERT_EQ(file.size(), save_size);
        EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 512), default_save());
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(with_suffix(bak, ".temp"))));
        // The backup is what the game found at the save when that was a regular file (the foreign
        // save), else it is left as it stood (the game wrote once); never what stood at the
        // temporary name.
        const fs::file_type bak_type = fs::symlink_status(bak).type();
        if (kind == Kind::file) {
            ASSERT_EQ(bak_type, fs::file_type::regular);
            const std::vector<std::uint8_t> backup = read_bytes(bak);
            EXPECT_EQ(std::string(backup.begin(), backup.end()), foreign_save);
        } else {
            const fs::file_type expected = kind == Kind::fifo ? fs::file_type::fifo : fs::file_type::directory;
            EXPECT_EQ(bak_type, expected);
            for (const fs::path& moved : {with_suffix(save, ".aside"), with_suffix(temp, ".aside")}) {
                EXPECT_EQ(fs::symlink_status(moved).type(), expected) << moved;
                EXPECT_NE(out.find("\"" + moved.string() + "\""), std::string::npos) << moved << "\n" << out;
            }
        }
        auto after = outside_userdata(install);
        EXPECT_EQ(after.erase("zorva_loads.txt"), 1u);
        EXPECT_EQ(after, before);
    }

    for (Kind kind : {Kind::fifo, Kind::file}) {
        SCOPED_TRACE(std::string(name_of(kind)) + " at saves/");
        ProgramRun program = whole_game_program(rom());
        const Install& install = program.install;
        fs::create_directories(install.dir / "userdata");
        place(kind, saves_of(install), "not a folder");
        const auto before = outside_userdata(install);
        // Message boxes off: the start's message box would wait for the user.
        Process& run = program.without_window().start();
        EXPECT_EQ(run.wait(10s * scale), 1) << run.output();
        const std::string out = run.output();
        EXPECT_EQ(count_of(out, "[ZORVA] Could not use the save folder \"" + saves_of(install).string() + "\": Not a directory\n"), 1u)
            << out;
        EXPECT_EQ(out.find("uncaught exception"), std::string::npos) << out;
        EXPECT_EQ(outside_userdata(install), before);
    }
}

// A save folder that turns read-only while the game runs, on a desktop with zenity: the failed
// write is reported once (one message, one message box), the game goes on, SIGTERM still ends it
// with status 0 and the message box goes with it.
TEST_F(SavesAndSignals, AReadOnlySaveFolderIsReportedOnceAndItsMessageBoxGoesWithTheProgram) {
    if (std::system("command -v zenity >/dev/null") != 0) GTEST_SKIP() << "zenity is not installed";
    ProgramRun program = whole_game_program(rom());
    const Install& install = program.install;
    Process& run = program.start();
    // Past the start's check of the save folder (the boot's first ROM copy), before the game's
    // first save write.
    ASSERT_TRUE(run.wait_for_text("[ZORVA] dma rom=", 30s * scale)) << run.output();
    const fs::path saves = saves_of(install);
    if (!make_read_only(saves, true)) GTEST_SKIP() << "no read-only folders here";
    RdramView rdram;
    const bool loaded = wait_for_the_game(run, rdram, 30s * scale);
    bool shown = false;
    for (const auto end = std::chrono::steady_clock::now() + 10s * scale; !shown && std::chrono::steady_clock::now() < end;) {
        shown = processes_named(run.group, "zenity") == 1;
        std::this_thread::sleep_for(50ms);
    }
    // More save writes meanwhile would add reports: a second's room for them.
    std::this_thread::sleep_for(1s);
    const int boxes = processes_named(run.group, "zenity");
    kill(run.pid, SIGTERM);
    const int status = run.wait(3s * scale);
    bool gone = false;
    for (const auto end = std::chrono::steady_clock::now() + 2s; !gone && std::chrono::steady_clock::now() < end;) {
        gone = processes_named(run.group, "zenity") == 0;
        std::this_thread::sleep_for(20ms);
    }
    make_read_only(saves, false);
    const std::string out = run.output();
    EXPECT_TRUE(loaded) << out;
    EXPECT_TRUE(shown) << out;
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(gone);
    EXPECT_EQ(count_of(out, "Failed to write to the save file."), 1u) << out;
    EXPECT_FALSE(fs::exists(save_of(install)));
    EXPECT_FALSE(fs::exists(with_suffix(save_of(install), ".temp")));
}

// 30 SIGKILLs at random moments while the save is written again and again (the synthetic game
// writes block 3 every 30 ms): every time the file is a whole save, the old one or one the game
// wrote, byte for byte.
TEST_F(SavesAndSignals, SigkillDuringSaveWritesLeavesTheOldOrTheNewSave) {
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ProgramRun program = synthetic_program("savewrites");
    program.without_window();
    const Install& install = program.install;
    const fs::path save = save_of(install);
    fs::create_directories(saves_of(install));
    constexpr std::uint8_t old_byte = 0xEE;   // far above the numbers of a run's writes
    const std::vector<std::uint8_t> old(save_size, old_byte);
    write_bytes(save, old);
    // The file is the old save, or the old save with block 3 holding the number of a write the
    // game made (all 16 bytes alike); its number when it is such a save.
    const auto whole_save = [](const std::vector<std::uint8_t>& file, std::uint32_t last) -> int {
        if (file.size() != save_size) return -1;
        for (std::size_t i = 0; i < save_size; ++i) {
            if ((i < 24 || i >= 40) && file[i] != old_byte) return -1;
            if (i >= 24 && i < 40 && file[i] != file[24]) return -1;
        }
        if (file[24] == old_byte) return 0;
        return file[24] >= 1 && file[24] <= last ? file[24] : -1;
    };
    int newer = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Process& run = program.start();
        ASSERT_TRUE(run.wait_for_text("[TEST] save 1\n", 20s)) << run.output();
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 300000)(random)));
        kill(run.pid, SIGKILL);
        run.wait(10s);
        const std::string out = run.output();
        std::uint32_t last = 0;
        for (auto at = out.rfind("[TEST] save "); at != std::string::npos; at = std::string::npos) {
            last = std::uint32_t(std::strtoul(out.c_str() + at + 12, nullptr, 10));
        }
        const std::vector<std::uint8_t> file = read_bytes(save);
        const int number = whole_save(file, last + 1);
        ASSERT_GE(number, 0) << "a save of " << file.size() << " bytes, block 3 starting " << int(file.size() > 24 ? file[24] : 0);
        if (file != old) newer++;
        // The backup, when there is one, is a whole save too.
        if (fs::exists(with_suffix(save, ".bak"))) {
            EXPECT_GE(whole_save(read_bytes(with_suffix(save, ".bak")), last + 1), 0);
        }
        // The old save again for the next run (whose writes number from 1 again), no backup.
        write_bytes(save, old);
        fs::remove(with_suffix(save, ".bak"));
    }
    // Most runs got some writes of their own onto the disk before the kill.
    EXPECT_GT(newer, 15);
}

} // namespace saves_and_signals
