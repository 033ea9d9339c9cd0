// Small services: thread names and priorities, timers, the precise sleep, file dialogs through
// a stand-in dialog program, the user folder, folder creation and UTF-8 conversion.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "dlr/services/file_dialog.h"
#include "dlr/services/thread.h"
#include "dlr/services/timer.h"
#include "dlr/services/user_paths.h"
#include "dlr/services/utf8.h"
#include "kravel_test/temp_folder.h"
#include "platform/thread.h"
#include "platform/time.h"

namespace {

namespace fs = std::filesystem;

// Changes an environment variable for the length of a scope, then restores the old value or, if
// there was none, unsets it again.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name(name) {
        // The old value is copied into a string because the pointer from getenv may not survive
        // the setenv that follows.
        if (const char *old = std::getenv(name)) previous = old;
        // A null value means that the variable is to be absent, which is not the same as empty.
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { previous ? setenv(name, previous->c_str(), 1) : unsetenv(name); }

private:
    // Just the pointer is kept and the destructor uses it again, so the name has to outlive the
    // object; string literals do.
    const char *name;
    std::optional<std::string> previous;
};

TEST(Threads, RendererThreadNamesShowInProc) {
    const std::vector<std::string> names = {"DLR Present", "DLR Workload", "DLR Idle",         "DLR Shader",
                                            "DLR Buffer",  "DLR Stream",   "DLR Stream Worker"};
    std::mutex mutex;
    std::condition_variable cv;
    size_t named = 0;
    bool release = false;
    std::vector<std::thread> threads;
    for (const std::string &name : names) {
        // Each thread names itself, reports under the mutex and then waits. It has to stay alive
        // until its name has been read, since its entry in /proc disappears when it ends.
        threads.emplace_back([&, name] {
            DLR::setCurrentThreadName(name);
            std::unique_lock lock(mutex);
            named++;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
    }
    std::set<std::string> seen;
    {
        std::unique_lock lock(mutex);
        // Reading earlier could find threads that have not set their names yet.
        cv.wait(lock, [&] { return named == names.size(); });
        // Linux lists each thread of the process here, with its name in the comm file.
        for (const auto &task : fs::directory_iterator("/proc/self/task")) {
            std::string comm;
            std::getline(std::ifstream(task.path() / "comm"), comm);
            seen.insert(comm);
        }
        // Has to come before the joins, since the threads wait for it. It is set under the mutex,
        // so no thread can miss it between its check and its wait.
        release = true;
        cv.notify_all();
    }
    for (auto &thread : threads) thread.join();
    for (const std::string &name : names) {
        // Linux keeps 15 bytes of a thread name, so "DLR Stream Worker" shows up as "DLR Stream
        // Work".
        EXPECT_TRUE(seen.contains(name.substr(0, 15))) << name;
    }
}

TEST(Threads, PrioritiesMapOntoTheSystemsLevels) {
    struct Seen {
        // Neither starting value is a possible result, so a thread that recorded nothing cannot
        // pass for one with normal priority.
        int policy = -1, nice = -100;
    };
    // Applies the steps on a new thread and reads back what the system made of them. The test's
    // own thread keeps its priority, and a lowered one does not carry over to the next run.
    auto run = [](std::vector<DLR::ThreadPriority> steps) {
        Seen seen;
        std::thread([&] {
            for (DLR::ThreadPriority p : steps) DLR::setCurrentThreadPriority(p);
            seen.policy = sched_getscheduler(0);
            // On Linux the nice value belongs to a thread, so the thread id is passed where a
            // process id would normally go.
            seen.nice = getpriority(PRIO_PROCESS, id_t(platform::current_thread_id()));
        }).join();
        return seen;
    };
    const Seen idle = run({DLR::ThreadPriority::Idle});
    EXPECT_EQ(idle.policy, SCHED_IDLE);
    const Seen lowest = run({DLR::ThreadPriority::Lowest});
    EXPECT_EQ(lowest.policy, SCHED_OTHER);
    EXPECT_EQ(lowest.nice, 19);
    const Seen below = run({DLR::ThreadPriority::BelowNormal});
    EXPECT_GT(below.nice, 0);
    EXPECT_LT(below.nice, 19);
    if (geteuid() == 0) {  // going back up needs the privilege to raise priorities
        // Starts from Idle so that both the policy and the nice value have to be set back, not
        // merely left at their defaults.
        const Seen other = run({DLR::ThreadPriority::Idle, DLR::ThreadPriority(6)});
        EXPECT_EQ(other.policy, SCHED_OTHER);
        EXPECT_EQ(other.nice, 0);
    }
}

TEST(Timers, StopwatchAndPreciseSleep) {
    DLR::Timer timer;
    // Taken before the sleep, so that it serves further down as a deadline that has already
    // passed.
    const uint64_t start = DLR::steadyClockNanoseconds();
    platform::sleep_ms(3);
    const int64_t us = timer.elapsedMicroseconds();
    EXPECT_GE(us, 3000);
    EXPECT_GE(timer.elapsedMilliseconds(), 3.0);
    // The upper bound is very loose, so that a heavily loaded machine does not fail the test; the
    // lower bounds are the exact ones.
    EXPECT_LT(timer.elapsedSeconds(), 10.0);
    timer.reset();
    EXPECT_LT(timer.elapsedMicroseconds(), us);

    // A deadline in the past returns at once; others are never returned from early.
    const uint64_t before = DLR::steadyClockNanoseconds();
    DLR::preciseSleepUntil(start);
    DLR::preciseSleepUntil(0);
    // 50 ms for both calls together, given in nanoseconds.
    EXPECT_LT(DLR::steadyClockNanoseconds() - before, 50000000u);
    for (uint64_t delay : {20000u, 90000u, 500000u, 2500000u}) {  // below and above the 0.1 ms estimate
        const uint64_t deadline = DLR::steadyClockNanoseconds() + delay;
        DLR::preciseSleepUntil(deadline);
        // Waking late is allowed, waking early is not.
        EXPECT_GE(DLR::steadyClockNanoseconds(), deadline) << delay;
    }
}

TEST(Timers, ProfilingTimerRing) {
    DLR::ProfilingTimer ring(120);
    EXPECT_EQ(ring.sampleCount(), 120u);
    // 119 samples fill slots 0 to 118 and leave the index on the last slot.
    for (int i = 0; i < 119; i++) ring.addSample(1.0);
    EXPECT_EQ(ring.index(), 119u);
    ring.addSample(1.0);
    EXPECT_EQ(ring.index(), 0u);  // the 120th sample wraps
    EXPECT_DOUBLE_EQ(ring.average(), 1.0);

    ring.reset();
    EXPECT_EQ(ring.index(), 0u);
    EXPECT_DOUBLE_EQ(ring.average(), 0.0);
    // Takes a sample in one call: the index moves on by one and slot 0 holds the interval.
    ring.log();  // a fresh timer's first interval is empty
    EXPECT_EQ(ring.index(), 1u);
    EXPECT_LT(ring.samples()[0], 1.0);

    // Intervals accumulate until pushed as one sample.
    ring.start();
    platform::sleep_ms(2);
    ring.end();
    ring.start();
    platform::sleep_ms(2);
    ring.end();
    // Two intervals of at least 2 ms go into slot 1 as a single sample of 4 ms or more. The return
    // value is the index after the push.
    EXPECT_EQ(ring.pushTotal(), 2u);
    EXPECT_GE(ring.samples()[1], 4.0);
    // Discards the accumulated time but not the stored samples, so the next push writes 0 into
    // slot 2 and moves the index to 3.
    ring.clear();
    EXPECT_EQ(ring.pushTotal(), 3u);
    EXPECT_DOUBLE_EQ(ring.samples()[2], 0.0);

    // A ring without samples, or one that shrank below its index, stays in bounds.
    DLR::ProfilingTimer empty;
    // With no slots there is nowhere to store a sample and no count to divide by: the index stays
    // 0 and the average is 0.
    empty.addSample(5.0);
    empty.log();
    EXPECT_EQ(empty.pushTotal(), 0u);
    EXPECT_DOUBLE_EQ(empty.average(), 0.0);
    // The index was 3 and would lie outside two slots, so it goes back to 0. Slot 1 held at least
    // 4 ms before, and the 0.0 below shows that the samples are cleared too.
    ring.setSampleCount(2);
    EXPECT_EQ(ring.index(), 0u);
    ring.addSample(3.0);
    EXPECT_EQ(ring.samples(), (std::vector<double>{3.0, 0.0}));
}

TEST(UserFolder, PathsAndFolderCreation) {
    kravel_test::TempFolder dir("dlr_user");
    {
        ScopedEnv xdg("XDG_DATA_HOME", dir.path().c_str());
        EXPECT_EQ(DLR::getUserDataPath("dlr"), dir.path() / "dlr");
    }
    {
        // With both variables absent there is no base folder, and the result is an empty path
        // rather than an error. The two guards restore the variables at the end of the block.
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", nullptr);
        EXPECT_TRUE(DLR::getUserDataPath("dlr").empty());
    }

    DLR::UserPaths paths;
    paths.setUserPath(dir.path() / "dlr");
    EXPECT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.gamesPath, dir.path() / "dlr" / "games");
    EXPECT_EQ(paths.configPath, dir.path() / "dlr" / "dlr.json");
    EXPECT_EQ(paths.imguiPath, dir.path() / "dlr" / "dlr-imgui.ini");
    EXPECT_EQ(paths.logPath, dir.path() / "dlr" / "dlr.log");
    paths.setUserPath("");
    // An empty user path just marks the set as empty. The derived paths keep their earlier values,
    // so a caller has to ask isEmpty before using them.
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_EQ(paths.configPath, dir.path() / "dlr" / "dlr.json");

    EXPECT_TRUE(DLR::ensureDirectory(dir.path() / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / "c"));
    // A folder that already exists counts as success.
    EXPECT_TRUE(DLR::ensureDirectory(dir.path() / "a"));
    std::ofstream(dir.path() / "file") << "x";
    // A file in the way throws instead of returning false, both as the target itself and as a
    // parent of it.
    EXPECT_THROW(DLR::ensureDirectory(dir.path() / "file"), fs::filesystem_error);
    EXPECT_THROW(DLR::ensureDirectory(dir.path() / "file" / "sub"), fs::filesystem_error);
}

TEST(Utf8, ConversionAndItsErrors) {
    EXPECT_EQ(win32::Utf8ToUtf16(""), u"");
    EXPECT_EQ(win32::Utf8ToUtf16("DLR Present"), u"DLR Present");
    // One character each of two, three and four bytes.
    EXPECT_EQ(win32::Utf8ToUtf16("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE"), u"\u00E9\u20AC\U0001F3AE");
    EXPECT_EQ(win32::Utf8ToUtf16("\xF0\x9F\x8E\xAE").size(), 2u);  // a surrogate pair
    // The length comes from the string object, so a zero byte in the middle does not end the text.
    EXPECT_EQ(win32::Utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(win32::Utf8ToUtf16("\xF4\x8F\xBF\xBF"), u"\U0010FFFF");

    // Among these are bytes that never occur in UTF-8, overlong forms (C0 80 for zero), a lone
    // surrogate (ED A0 80), a value above U+10FFFF (F4 90 80 80), sequences that end too early and
    // a continuation byte with no start. Valid text in front, as in "ok\xFF", does not rescue the
    // rest.
    for (const std::string bad : {"\xFF", "ok\xFF", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                  "\xE2\x82", "\x80", "\xF8\x88\x80\x80\x80", "\xC3"}) {
        try {
            win32::Utf8ToUtf16(bad);
            ADD_FAILURE() << testing::PrintToString(bad);
        } catch (const win32::Utf8ConversionException &e) {
            EXPECT_EQ(e.errorCode(), 1113u);
            EXPECT_STREQ(e.what(), "Invalid UTF-8 sequence found in input string.");
        }
    }
}

// A stand-in "zenity" first in PATH: records its arguments, then waits for the test to answer.
class FileDialogs : public testing::Test {
protected:
    void SetUp() override {
        // The script blocks on this pipe until a test writes the reply, which keeps the dialog
        // open for as long as the test needs.
        fifo = dir.path() / "answer";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const fs::path script = dir.path() / "zenity";
        // Writes its arguments one to a line, then reads the reply. "cancel" ends it with exit
        // code 1 and no output; any other reply is printed as the chosen path.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir.path() / "args").string()
                              << "'\nread answer < '" << fifo.string() << "'\n"
                              << "[ \"$answer\" = cancel ] && exit 1\necho \"$answer\"\n";
        fs::permissions(script, fs::perms::owner_all);
        // The folder goes in front of the old PATH, so this script is found before an installed
        // zenity, while the shell's other programs can still be found.
        path.emplace("PATH", (dir.path().string() + ":" + std::getenv("PATH")).c_str());
    }

    // Runs the dialog on another thread, checks that it is reported open, then answers it.
    fs::path answer(const std::function<fs::path()> &dialog, const std::string &reply) {
        fs::path result;
        std::thread thread([&] { result = dialog(); });
        // The dialog holds the flag until the program it runs has answered.
        while (!DLR::FileDialog::isOpen.load()) std::this_thread::yield();
        // Opening the pipe for writing blocks until the script opens it for reading, so the reply
        // cannot come too early.
        std::ofstream(fifo) << reply << "\n";
        // The join has to come before result is read, since the other thread writes it.
        thread.join();
        EXPECT_FALSE(DLR::FileDialog::isOpen.load());
        return result;
    }

    // Meant to be called after answer has returned. Each run of the script overwrites the file, so
    // it holds the arguments of the latest dialog.
    std::string args() {
        std::stringstream ss;
        ss << std::ifstream(dir.path() / "args").rdbuf();
        return ss.str();
    }

    kravel_test::TempFolder dir{"dlr_dialogs"};
    fs::path fifo;
    // Declared after dir and so destroyed before it: PATH is restored before the folder goes away.
    // It is optional because its value is known only in SetUp.
    std::optional<ScopedEnv> path;
};

TEST_F(FileDialogs, ChosenPathsFiltersAndCancel) {
    DLR::FileDialog::initialize();
    const std::vector<DLR::FileFilter> filters = {{"Images", "png,dds"}, {"Packs", "dlz"}};
    // The space in the file name has to come through the program's output unharmed.
    EXPECT_EQ(answer([&] { return DLR::FileDialog::getOpenFilename(filters); }, "/packs/a b.png"), fs::path("/packs/a b.png"));
    // The comma-separated extensions become one pattern each, so "png,dds" turns into "*.png
    // *.dds".
    EXPECT_EQ(args(), "--file-selection\n--title=Open File\n--file-filter=Images | *.png *.dds\n--file-filter=Packs | *.dlz\n");

    // A cancelled dialog gives an empty path.
    EXPECT_EQ(answer([&] { return DLR::FileDialog::getSaveFilename(filters); }, "cancel"), fs::path());
    EXPECT_NE(args().find("--save\n"), std::string::npos);

    EXPECT_EQ(answer([] { return DLR::FileDialog::getOpenDirectory(); }, "/packs"), fs::path("/packs"));
    EXPECT_NE(args().find("--directory\n"), std::string::npos);
    DLR::FileDialog::finish();
}

} // namespace
