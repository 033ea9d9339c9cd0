// File mappings, short sleeps, the idle priority and module files.
#include "platform/dynlib.h"
#include "platform/file_mapping.h"
#include "platform/folders.h"
#include "platform/thread.h"
#include "platform/time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "kravel_test/temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(FileMapping, MapsTheWholeFileAndReportsTheFailedCall) {
    kravel_test::TempFolder dir("platform_mapping");
    // The explicit length 8 keeps the zero byte, where a plain literal would stop after "zip". The
    // file is 8 + 70000 = 70008 bytes long, several pages of the usual 4096 bytes and not a
    // multiple of them.
    const std::string content = std::string("zip\0data", 8) + std::string(70000, 'x');
    std::ofstream(dir.path() / "pack.dlz", std::ios::binary) << content;
    std::ofstream(dir.path() / "empty.dlz", std::ios::binary);

    platform::ReadOnlyFileMapping mapping;
    platform::FileMappingFailure failure;
    ASSERT_TRUE(mapping.open(dir.path() / "pack.dlz", &failure)) << failure.call;
    ASSERT_TRUE(mapping.is_open());
    ASSERT_EQ(mapping.size(), content.size());
    // Compared as raw bytes, since a string comparison would end at the embedded zero.
    EXPECT_EQ(std::memcmp(mapping.data(), content.data(), content.size()), 0);

    // Removing the file keeps the mapping readable; moving it keeps one mapping.
    fs::remove(dir.path() / "pack.dlz");
    platform::ReadOnlyFileMapping moved = std::move(mapping);
    // The source of a move must report itself closed, or two objects would both claim the same
    // mapping.
    EXPECT_FALSE(mapping.is_open());
    // Index 70007 is the last of the 70008 bytes, so the mapping still reaches the end of the
    // file.
    EXPECT_EQ(moved.data()[70007], 'x');

    // mmap refuses a length of zero, so an empty file is a case of its own: it counts as open,
    // with size 0.
    platform::ReadOnlyFileMapping empty;
    ASSERT_TRUE(empty.open(dir.path() / "empty.dlz"));
    EXPECT_TRUE(empty.is_open());
    EXPECT_EQ(empty.size(), 0u);

    struct Case {
        fs::path path;
        const char *call;
        int error;
    };
    // A directory can be opened for reading, so it is expected to be turned down one step later,
    // at the fstat stage, with EISDIR.
    const Case cases[] = {
        {dir.path() / "missing.dlz", "open", ENOENT},
        {dir.path(), "fstat", EISDIR},
    };
    for (const Case &c : cases) {
        platform::ReadOnlyFileMapping m;
        platform::FileMappingFailure f;
        EXPECT_FALSE(m.open(c.path, &f)) << c.path;
        EXPECT_FALSE(m.is_open());
        EXPECT_EQ(f.call, c.call) << c.path;
        EXPECT_EQ(f.error, c.error) << c.path;
    }
    // A failed open drops the earlier mapping.
    EXPECT_FALSE(moved.open(dir.path() / "missing.dlz"));
    EXPECT_FALSE(moved.is_open());
}

TEST(Time, ShortSleepWaitsAtLeastItsTime) {
    for (std::int64_t ns : {1000, 100000, 1500000}) {
        const std::int64_t start = platform::monotonic_nanoseconds();
        platform::sleep_ns(ns);
        // Start, deadline and end all come from the monotonic clock, so the lower bound holds
        // exactly, without a tolerance. There is no upper bound, as a busy machine may wake the
        // thread late.
        EXPECT_GE(platform::monotonic_nanoseconds() - start, ns);
    }
    const std::int64_t start = platform::monotonic_nanoseconds();
    // Zero and negative times return at once; the limit of 50 ms leaves room for scheduling
    // delays.
    platform::sleep_ns(-5);
    platform::sleep_ns(0);
    EXPECT_LT(platform::monotonic_nanoseconds() - start, 50000000);
}

TEST(Threads, IdlePriorityUsesTheIdlePolicyOfTheCallingThread) {
    // The starting values cannot pass for results: nice values run from -20 to 19, so -100 shows
    // that nothing was read.
    int policy = -1, restored = -1, nice = -100;
    bool left = false;
    // Runs in a thread of its own, so the test runner's thread keeps its policy even where leaving
    // idle is not permitted.
    std::thread([&] {
        EXPECT_TRUE(platform::set_current_thread_priority(platform::ThreadPriority::idle));
        policy = sched_getscheduler(0);
        left = platform::set_current_thread_priority(platform::ThreadPriority::below_normal);
        restored = sched_getscheduler(0);
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(platform::current_thread_id()));
    }).join();
    EXPECT_EQ(policy, SCHED_IDLE);
    // Holds without privileges too: going from 0 to 5 lowers the priority, which any thread may
    // do, and the nice value is set even when leaving the idle policy was refused.
    EXPECT_EQ(nice, 5);
    EXPECT_NE(sched_getscheduler(0), SCHED_IDLE);
    // Leaving the idle policy is a raise: it needs privileges, and says when it did not happen.
    if (geteuid() == 0) {
        EXPECT_TRUE(left);
        EXPECT_EQ(restored, SCHED_OTHER);
    } else {
        // Without privileges either outcome is accepted, but the returned value must agree with
        // the policy the kernel reports.
        EXPECT_EQ(left, restored == SCHED_OTHER);
    }
}

// Another thread's priority by its kernel id: it leaves the idle policy with the nice value
// asked, and the calling thread's own priority stays as it was.
TEST(Threads, AnotherThreadsPriorityIsSetByItsId) {
    // Doubles as the ready signal: it stays 0, which is no thread's id, until the other thread has
    // entered the idle policy.
    std::atomic<long> id = 0;
    std::atomic<bool> lifted = false;
    int policy = -1, nice = -100;
    std::thread other([&] {
        ASSERT_TRUE(platform::set_current_thread_priority(platform::ThreadPriority::idle));
        id = platform::current_thread_id();
        while (!lifted) std::this_thread::yield();
        // Read by the thread itself while it is still alive, and only after the flag says that the
        // change from outside has been made.
        policy = sched_getscheduler(0);
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(platform::current_thread_id()));
    });
    while (id == 0) std::this_thread::yield();
    // Taken before the change and compared afterwards, which would expose a nice value landing on
    // the caller or on the whole process.
    const int own_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(platform::current_thread_id()));
    const bool done = platform::set_thread_priority(id, platform::ThreadPriority::below_normal);
    lifted = true;
    other.join();
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(platform::current_thread_id())), own_nice);
    EXPECT_NE(sched_getscheduler(0), SCHED_IDLE);
    if (geteuid() == 0) {
        EXPECT_TRUE(done);
        EXPECT_EQ(policy, SCHED_OTHER);
        EXPECT_EQ(nice, 5);
    } else {
        // The result must tell the truth about the policy, whichever way the kernel decided.
        EXPECT_EQ(done, policy == SCHED_OTHER);
    }
}

TEST(DynamicLibraries, ModuleFileOfAnAddress) {
    // A static variable lies in the image of the program itself, unlike a local on the stack,
    // which belongs to no module file.
    static int in_this_program = 0;
    EXPECT_EQ(platform::module_file(&in_this_program), platform::executable_path());
    const fs::path libc = platform::module_file(reinterpret_cast<const void *>(&::getpid));
    // Searched for as a part of the name, since the C library's file usually carries a version
    // suffix.
    EXPECT_NE(libc.filename().string().find("libc.so"), std::string::npos) << libc;
    EXPECT_TRUE(libc.is_absolute()) << libc;

    std::string error;
    // Null lies in no module: the path comes back empty and the reason is put in the string.
    EXPECT_TRUE(platform::module_file(nullptr, &error).empty());
    EXPECT_FALSE(error.empty());
}

} // namespace
