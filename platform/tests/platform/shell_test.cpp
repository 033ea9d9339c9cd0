#include "platform/shell.h"
#include "platform/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A temporary folder put in front of PATH, holding fake desktop programs.
class FakeBin : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("platform_shell_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (const char* p = std::getenv("PATH")) old_path_ = p;
        setenv("PATH", (dir_.string() + ":" + old_path_.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    void TearDown() override {
        if (old_path_) setenv("PATH", old_path_->c_str(), 1);
        fs::remove_all(dir_);
    }
    // A script that writes each argument on its own line to `<name>.args`, then runs `body`.
    void fake(const std::string& name, const std::string& body) {
        fs::path script = dir_ / name;
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir_ / (name + ".args")).string()
                              << ".tmp\"\nmv \"" << (dir_ / (name + ".args")).string() << ".tmp\" \""
                              << (dir_ / (name + ".args")).string() << "\"\n"
                              << body << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    std::optional<std::string> args_of(const std::string& name) {
        std::ifstream in(dir_ / (name + ".args"));
        if (!in) return std::nullopt;
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir_;
    std::optional<std::string> old_path_;
};

TEST_F(FakeBin, OpenFileDialogPassesArgumentsLiterallyAndReturnsTheChoice) {
    fake("zenity", "echo '/roms/my game.z64'");
    const std::string title = "Pick $(touch pwned) `id`; \"x\"";
    auto r = platform::open_file_dialog(title, {{"N64 ROMs", {"*.z64", "*.n64"}}});
    ASSERT_TRUE(r.selected());
    EXPECT_EQ(r.path, fs::path("/roms/my game.z64"));
    EXPECT_EQ(args_of("zenity").value_or(""),
              "--file-selection\n--title=" + title + "\n--file-filter=N64 ROMs | *.z64 *.n64\n");
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(FakeBin, DialogCancelAndFolderChoice) {
    fake("zenity", "exit 1");
    EXPECT_EQ(platform::save_file_dialog("Save").status, platform::DialogStatus::cancelled);
    EXPECT_NE(args_of("zenity").value_or("").find("--save\n"), std::string::npos);

    fake("zenity", "echo /data/mods");
    auto r = platform::choose_folder_dialog("Mods", "/start/here");
    ASSERT_TRUE(r.selected());
    EXPECT_EQ(r.path, fs::path("/data/mods"));
    EXPECT_EQ(args_of("zenity").value_or(""), "--file-selection\n--title=Mods\n--filename=/start/here/\n--directory\n");
}

TEST_F(FakeBin, NoZenityMeansNoDialog) {
    setenv("PATH", dir_.c_str(), 1);  // only the empty fake folder
    auto r = platform::open_file_dialog("Open");
    EXPECT_EQ(r.status, platform::DialogStatus::no_dialog);
    EXPECT_FALSE(r.selected());
}

TEST_F(FakeBin, OpenFolderRunsXdgOpenWithAnAbsolutePath) {
    // A file manager that stays open: the call must not wait for it.
    fake("xdg-open", "exec >/dev/null 2>&1; sleep 5");
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(platform::open_folder_for_user("-rf folder"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    std::optional<std::string> args;
    for (int i = 0; i < 500 && !(args = args_of("xdg-open")); ++i) platform::sleep_ms(10);
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (fs::current_path() / "-rf folder").string() + "\n");
}

TEST_F(FakeBin, RunProgramReportsStatusOutputAndMissingPrograms) {
    fake("tool", "echo out; exit 3");
    std::string out;
    EXPECT_EQ(platform::run_program({"tool", "a b"}, &out), 3);
    EXPECT_EQ(out, "out\n");
    EXPECT_EQ(args_of("tool").value_or(""), "a b\n");
    EXPECT_EQ(platform::run_program({"no-such-program-anywhere"}), -1);
    setenv("PATH", dir_.c_str(), 1);
    EXPECT_FALSE(platform::open_folder_for_user("/tmp"));  // no xdg-open
}

// The program ignores SIGPIPE (a closed standard error must not end it); the programs it starts
// do not: an ignored signal would otherwise stay ignored across their exec.
TEST_F(FakeBin, ProgramsStartWithSigpipeAtItsDefault) {
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    std::string out;
    const int rc = platform::run_program({"grep", "^SigIgn:", "/proc/self/status"}, &out);
    sigaction(SIGPIPE, &old, nullptr);
    ASSERT_EQ(rc, 0) << out;
    const unsigned long long ignored = std::stoull(out.substr(out.find(':') + 1), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << out;
}

// An error dialog still open when the program ends is ended by close_dialogs, although every
// thread of the program blocks SIGTERM (the child starts with no signal blocked); it counts as
// shown, and no dialog opens after it. Last here: the program is then ending for good.
TEST_F(FakeBin, CloseDialogsEndsAnOpenErrorDialog) {
    // Not a shell script: the shell clears its signal mask on start.
    const fs::path zenity = dir_ / "zenity";
    std::ofstream(zenity) << "#!/usr/bin/python3\nimport time\nopen('" << (dir_ / "zenity.args").string()
                          << "', 'w').close()\ntime.sleep(30)\n";
    fs::permissions(zenity, fs::perms::owner_all);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &term, &old);
    bool shown = false;
    std::thread dialog([&] { shown = platform::show_error_dialog("Ostrevan", "the save failed"); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    for (int i = 0; i < 500 && !args_of("zenity"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(args_of("zenity").has_value());
    const auto start = std::chrono::steady_clock::now();
    platform::close_dialogs();
    dialog.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(shown);
    fs::remove(dir_ / "zenity.args");
    EXPECT_TRUE(platform::show_error_dialog("Ostrevan", "after the end"));
    EXPECT_FALSE(args_of("zenity").has_value());
}

} // namespace
