// The lock of a folder in use, against util-linux's flock(1) as the other process.
#include "platform/file_lock.h"
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <filesystem>
#include <string>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FolderLock : public testing::Test {
protected:
    void SetUp() override {
        if (!platform::find_program("flock")) GTEST_SKIP() << "util-linux's flock is not installed";
        folder = fs::temp_directory_path() / ("file_lock_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    // Whether another process finds the lock taken (flock -n exits 1 then).
    static bool taken_for_others(const fs::path& file) {
        return platform::run_program({"flock", "-n", "-E", "7", file.string(), "true"}) == 7;
    }
    fs::path folder;
};

TEST_F(FolderLock, OneHolderAtATimeAndAKilledHolderReleasesIt) {
    const fs::path file = folder / "in-use.lock";
    // Another process holds it: a shell opens the file, locks it (flock(1) on its descriptor) and
    // becomes a sleep that keeps the descriptor, so one process alone holds the lock. (With
    // `flock FILE sleep`, the sleep forked by flock shares the lock's open file until it closes
    // it, and a kill of flock just after the lock showed left it held for a moment.)
    pid_t holder = -1;
    std::string path = file.string();
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                    const_cast<char*>("exec 9>\"$0\" && flock 9 && exec sleep 60"), path.data(), nullptr};
    ASSERT_EQ(posix_spawnp(&holder, "sh", nullptr, nullptr, argv, environ), 0);
    bool held_by_holder = false;
    for (auto end = std::chrono::steady_clock::now() + 10s; !held_by_holder && std::chrono::steady_clock::now() < end;) {
        held_by_holder = taken_for_others(file);
        if (!held_by_holder) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(held_by_holder);
    std::error_code error;
    EXPECT_EQ(platform::lock_file_for_process(file, error), platform::FileLock::taken);
    EXPECT_EQ(error, std::errc::operation_would_block);

    // Killed, the holder leaves nothing behind that blocks the next one.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(platform::lock_file_for_process(file, error), platform::FileLock::held) << error.message();
    EXPECT_TRUE(taken_for_others(file));
    // A second take in this process is another open of the file: refused too.
    EXPECT_EQ(platform::lock_file_for_process(file, error), platform::FileLock::taken);
    // A program this process starts does not inherit the open file.
    std::string fds;
    ASSERT_EQ(platform::run_program({"sh", "-c", "ls -l /proc/$$/fd/"}, &fds), 0);
    EXPECT_EQ(fds.find(file.filename().string()), std::string::npos) << fds;
}

TEST_F(FolderLock, WhatIsNoRegularFileIsReportedInTheWayWithoutWaiting) {
    const fs::path fifo = folder / "fifo.lock", dir = folder / "dir.lock", link = folder / "link.lock";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directories(dir);
    fs::create_symlink(folder / "elsewhere", link);
    for (const fs::path& p : {fifo, dir, link}) {
        SCOPED_TRACE(p.string());
        std::error_code error;
        EXPECT_EQ(platform::lock_file_for_process(p, error), platform::FileLock::in_the_way);
    }
    // The link was not followed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "elsewhere")));
}

} // namespace
