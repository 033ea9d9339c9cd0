/*
 * Feeds the tracer watch lists, function entries and exits, and memory writes, then checks the
 * lines it puts on stderr and the record it keeps for a thread. Its settings come from ZORVA_WATCH
 * and from files named relative to the working directory, so the fixture replaces both before a
 * test and restores the directory afterwards. A test has to write its settings before the first
 * tracer call that reads them, and start capturing stderr before the call whose output it checks.
 * Where a second thread is involved, atomics hold it at a known point while the main thread
 * reports on it.
 */
#include "osemu/trace.h"

#include "kravel/address_space.h"
#include "platform/thread.h"
#include "platform/thread_inspect.h"
#include "kravel_test/hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Each test runs in a fresh working directory with tracing decided anew.
class Trace : public testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        // The process id and a random number keep test processes running at the same time out of
        // one another's directories, where they would read foreign watch files.
        dir_ = fs::temp_directory_path() /
               ("ostrevan-trace-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
        unsetenv("ZORVA_WATCH");
        // Comes after the variable is cleared and the directory changed, so that whatever is
        // decided next starts from an empty setup.
        osemu::trace_reset_for_tests();
    }
    void TearDown() override {
        unsetenv("ZORVA_WATCH");
        osemu::trace_reset_for_tests();
        // Leaves the directory before it is deleted. The error_code overload of remove_all keeps a
        // failed deletion from throwing out of the teardown.
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Runs `body` on a new thread, so that it gets a record of its own.
    template <typename F>
    static void on_thread(F body) {
        // Joined before returning, so a body may capture the caller's locals by reference.
        std::thread(body).join();
    }
    static int count_lines(const std::string& text, const std::string& start) {
        std::istringstream in(text);
        int n = 0;
        // rfind with position 0 can match only at the start of the line, so a name further along
        // in a line does not count.
        for (std::string line; std::getline(in, line);) n += line.rfind(start, 0) == 0;
        return n;
    }
    fs::path old_, dir_;
};

// The upper half of r4 is set as in a sign-extended address. The trace prints the low 32 bits: a0
// = 0x10 must come out as 00000010, without the leading Fs.
kravel_context regs(uint32_t a0, uint32_t v0 = 0) {
    kravel_context ctx{};
    ctx.r4 = 0xFFFFFFFF00000000ull | a0;
    ctx.r5 = 1;
    ctx.r6 = 2;
    ctx.r7 = 3;
    ctx.r2 = v0;
    return ctx;
}

TEST_F(Trace, NothingIsTracedWithoutAWatchList) {
    CaptureStderr();
    kravel_context ctx = regs(1);
    osemu::trace_watch_call("func_80000400", &ctx);
    osemu::trace_watch_return("func_80000400", &ctx);
    osemu::trace_set_waiting_queue(0x80001000);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_FALSE(osemu::tracing_enabled());
    EXPECT_TRUE(osemu::trace_watch_list().empty());
}

TEST_F(Trace, WatchListComesFromTheEnvironmentAndTheFile) {
    setenv("ZORVA_WATCH", "func_80000400, func_80000500", 1);
    // The temporary stream closes at the end of the statement, so the names are on disk before the
    // list is read. The text mixes a CRLF, an empty line and a space as separators, and repeats a
    // name from the variable: five names in total, four distinct.
    std::ofstream("zorva_watch.txt") << "func_80000600\r\n\nfunc_80000700 func_80000400\n";
    CaptureStderr();
    const auto& names = osemu::trace_watch_list();
    EXPECT_EQ(GetCapturedStderr(), "[ZORVA] watching 4 function(s)\n");
    EXPECT_EQ(names, (std::set<std::string>{"func_80000400", "func_80000500", "func_80000600", "func_80000700"}));
    EXPECT_TRUE(osemu::tracing_enabled());
}

TEST_F(Trace, CallsAndReturnsOfWatchedFunctionsArePrintedUpTo300Times) {
    // A comma and a space between the names: both are traced both ways.
    setenv("ZORVA_WATCH", "func_80000400, func_80000500", 1);
    const char* first = "func_80000400";
    const char* second = "func_80000500";
    const char* other = "func_80000600";
    CaptureStderr();
    // One pass more than the limit: the pass with i = 300 must print nothing for the watched
    // function, neither call nor return.
    for (int i = 0; i < 301; ++i) {
        kravel_context ctx = regs(0x10 + i, 0xABCD0000u + i);
        osemu::trace_watch_call(second, &ctx);
        osemu::trace_watch_return(second, &ctx);
        osemu::trace_watch_call(other, &ctx);
        osemu::trace_watch_return(other, &ctx);
    }
    kravel_context ctx = regs(0xDEADBEEF, 0x1234);
    // The first function is called only after the second has used up its 300 lines, which shows
    // that the limit is kept per function.
    osemu::trace_watch_call(first, &ctx);
    osemu::trace_watch_return(first, &ctx);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(count_lines(err, "[ZORVA] call func_80000500 "), 300);
    EXPECT_EQ(count_lines(err, "[ZORVA] ret  func_80000500 "), 300);
    EXPECT_EQ(count_lines(err, "[ZORVA] call func_80000600"), 0);
    EXPECT_EQ(count_lines(err, "[ZORVA] ret  func_80000600"), 0);
    EXPECT_NE(err.find("[ZORVA] call func_80000500 a0=00000010 a1=00000001 a2=00000002 a3=00000003\n"), std::string::npos);
    EXPECT_NE(err.find("[ZORVA] ret  func_80000500 v0=ABCD0000\n"), std::string::npos);
    EXPECT_NE(err.find("[ZORVA] call func_80000400 a0=DEADBEEF a1=00000001 a2=00000002 a3=00000003\n"), std::string::npos);
    EXPECT_NE(err.find("[ZORVA] ret  func_80000400 v0=00001234\n"), std::string::npos);
}

TEST_F(Trace, EnterCountsWithABoundedProbeAndKeepsStackAndLastCalls) {
    on_thread([] {
        // Names 64 KB apart start probing at the same slot.
        static std::vector<char> names(33 * 65536);
        std::vector<const char*> ptrs;
        for (int i = 0; i < 33; ++i) {
            char* p = &names[size_t(i) * 65536];
            std::snprintf(p, 16, "func_%08X", 0x80100000 + i);
            ptrs.push_back(p);
        }
        osemu::TraceRecord& r = osemu::trace_get_thread_record();
        for (const char* p : ptrs) osemu::trace_enter(p, nullptr);
        osemu::trace_enter(ptrs[0], nullptr);
        uint32_t counted = 0, first_count = 0;
        bool last_counted = false;
        for (const auto& slot : r.counts) {
            const char* n = slot.name.load();
            if (!n) continue;
            counted += slot.count.load();
            if (n == ptrs[0]) first_count = slot.count.load();
            if (n == ptrs[32]) last_counted = true;
        }
        EXPECT_EQ(counted, 33u);   // 32 names once, the first twice, the 33rd not at all
        EXPECT_EQ(first_count, 2u);
        EXPECT_FALSE(last_counted);
        // The total includes the 33rd name, which found no slot: 33 names and one repeat make 34.
        EXPECT_EQ(r.calls.load(), 34u);
        EXPECT_EQ(r.depth.load(), 34);
        EXPECT_EQ(r.stack[32].load(), ptrs[32]);
        // The last calls form a ring of 24. Call index 32 lands in slot 32 % 24 = 8, and the one
        // later call, index 33, goes to slot 9, so slot 8 still holds it.
        EXPECT_EQ(r.last[(32) % 24].load(), ptrs[32]);
        // 40 exits against a depth of 34: the surplus six must leave the depth at 0 instead of
        // taking it to -6. The exits all pass the first name, so the depth falls without the name
        // matching the top of the stack.
        for (int i = 0; i < 40; ++i) osemu::trace_exit(ptrs[0], nullptr);
        EXPECT_EQ(r.depth.load(), 0);
    });
}

TEST_F(Trace, ReportRoundPrintsEachRecordAndResetsItsCounts) {
    setenv("ZORVA_WATCH", "func_80000400", 1);
    std::atomic<bool> release{false}, ready{false};
    std::atomic<uint32_t> index{0};
    std::thread worker([&] {
        osemu::TraceRecord& r = osemu::trace_get_thread_record();
        index = r.index;
        for (int i = 0; i < 5; ++i) osemu::trace_enter("func_80000500", nullptr);
        osemu::trace_exit("func_80000500", nullptr);
        for (int i = 0; i < 2; ++i) osemu::trace_enter("func_80000600", nullptr);
        osemu::trace_set_waiting_queue(0x80012340);
        // Set last, so the main thread reports on a complete record. The worker then stays alive
        // through both rounds.
        ready = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!ready) std::this_thread::yield();
    CaptureStderr();
    osemu::trace_report_round(5);   // no host stacks in round 5
    osemu::trace_report_round(5);
    const std::string err = GetCapturedStderr();
    release = true;
    worker.join();
    const std::string id = std::to_string(index.load());
    // Seven entries and one exit: 5 - 1 + 2 = 6 names on the stack, while the last calls still
    // list all seven.
    const std::string first = "[ZORVA] trace thread " + id + " calls=7\n"
                              "[ZORVA]   waiting for a message on queue 0x80012340\n"
                              "[ZORVA]   hot: func_80000500 x5 func_80000600 x2\n"
                              "[ZORVA]   stack(6): func_80000500 func_80000500 func_80000500 func_80000500 "
                              "func_80000600 func_80000600\n"
                              "[ZORVA]   last: func_80000500 func_80000500 func_80000500 func_80000500 "
                              "func_80000500 func_80000600 func_80000600\n";
    // The first round cleared the call counts, so there is no hot line now. The waiting queue and
    // the stack describe the present state and carry over.
    const std::string second = "[ZORVA] trace thread " + id + " calls=0 (blocked or idle)\n"
                               "[ZORVA]   waiting for a message on queue 0x80012340\n"
                               "[ZORVA]   stack(6):";
    const size_t a = err.find(first);
    ASSERT_NE(a, std::string::npos) << err;
    // Searching from the end of the first match makes sure the idle report comes from the later
    // round.
    EXPECT_NE(err.find(second, a + first.size()), std::string::npos) << err;
    EXPECT_EQ(err.find("host thread"), std::string::npos);
}

TEST_F(Trace, HostStacksOfOtherThreadsAreWalked) {
    std::atomic<bool> release{false};
    std::atomic<long> tid{0};
    std::thread sleeper([&] {
        // The id doubles as the start signal: 0 means the thread has not yet published it.
        tid = platform::current_thread_id();
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (tid == 0) std::this_thread::yield();
    void* frames[24];
    const int n = platform::capture_thread_stack(tid, frames, 24);
    EXPECT_GT(n, 2);
    // A thread asking for its own stack gets no frames.
    EXPECT_EQ(platform::capture_thread_stack(platform::current_thread_id(), frames, 24), 0);
    CaptureStderr();
    // Round 0 includes the host stacks that round 5 leaves out.
    osemu::trace_report_round(0);
    const std::string err = GetCapturedStderr();
    release = true;
    sleeper.join();
    EXPECT_NE(err.find("[ZORVA] host thread " + std::to_string(tid.load()) + ":"), std::string::npos) << err;
    EXPECT_NE(err.find(" exe+0x"), std::string::npos);
}

TEST_F(Trace, MemoryWatchNamesAWordOfTheFirst8MBAndReportsWrites) {
    uint8_t* rdram = kravel::allocate_rdram(kravel::rdram_reserve_size, kravel::rdram_backed_size);
    ASSERT_NE(rdram, nullptr);
    EXPECT_FALSE(osemu::memwatch_setup());   // no file: no watch
    std::ofstream("zorva_memwatch.txt") << "80123456";
    CaptureStderr();
    ASSERT_TRUE(osemu::memwatch_setup());
    const bool works = platform::write_watch_works();
    EXPECT_EQ(GetCapturedStderr(),
              std::string("[ZORVA] memwatch on 0x80123456\n") +
                  (works ? "" : "[ZORVA] memwatch: hardware write breakpoints do not fire on this machine\n"));
    // 0x80123456 lies at offset 0x123456, rounded down to its 4-byte word at 0x123454. Volatile
    // keeps the compiler from merging the 30 stores into one.
    auto* word = reinterpret_cast<volatile uint32_t*>(rdram + 0x123454);
    EXPECT_EQ(osemu::memwatch_address(), (const void*)word);

    // 0 holds the writer back, 1 lets it write, 2 says it has finished.
    std::atomic<int> stage{0};
    std::thread writer([&] {
        while (stage == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (uint32_t i = 1; i <= 30; ++i) *word = i;
        stage = 2;
    });
    if (!works) {
        stage = 1;
        // The skip returns from the test, and destroying a thread that is still joinable would
        // terminate the process.
        writer.join();
        GTEST_SKIP() << "hardware write breakpoints do not fire on this machine";
    }
    // Armed while the writer exists but is still held at stage 0, so its first write is already
    // watched.
    osemu::memwatch_arm();
    CaptureStderr();
    stage = 1;
    writer.join();
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(*word, 30u);   // writes go on after the watch reported them
    // Reports stop after 24, so the last six of the 30 writes go through unreported.
    EXPECT_EQ(count_lines(err, "[ZORVA] memwatch write (now "), 24) << err;
    EXPECT_NE(err.find("[ZORVA] memwatch write (now 00000001): exe+0x"), std::string::npos) << err;
}

} // namespace
