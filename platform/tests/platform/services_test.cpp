/*
 * Exercises the platform layer against the running Linux system instead of mocks: thread names and
 * priorities, the clock, folders, shared libraries and exception type names. The tests are
 * independent of each other and may run in any order. Those that change per-thread state do so on
 * a short-lived thread that is joined before its results are read, and the one that changes
 * environment variables restores them through a scope guard.
 */
#include "platform/dynlib.h"
#include "platform/exception.h"
#include "platform/folders.h"
#include "platform/thread.h"
#include "platform/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

// Sets an environment variable for the scope of a test and restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive a change to the variable.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        // An empty optional means the variable did not exist, so it is removed again instead of
        // being left behind as an empty string.
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Not owned: the name must outlive the guard, as the string literals used here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Threads, NameIsTruncatedTo15Bytes) {
    struct Case {
        std::string name, expected;
    };
    const Case cases[] = {
        {"Game Thread 1", "Game Thread 1"},
        {"SP Task Thread 12345", "SP Task Thread "},
        {"123456789012345", "123456789012345"},
        // "é" is two bytes at 14 and 15: cutting at 15 would split it.
        {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
    };
    for (const auto& c : cases) {
        std::string got;
        // A new thread for each case keeps the test runner's own name unchanged; the join makes it
        // safe to read got afterwards.
        std::thread([&] {
            EXPECT_TRUE(platform::set_current_thread_name(c.name));
            got = platform::current_thread_name();
        }).join();
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(Threads, PriorityAppliesToTheCallingThreadOnly) {
    // Linux keeps the nice value per thread, so a thread id is a valid argument for PRIO_PROCESS.
    int main_before = getpriority(PRIO_PROCESS, static_cast<id_t>(platform::current_thread_id()));
    int in_thread = 0;
    std::thread([&] {
        EXPECT_TRUE(platform::set_current_thread_priority(platform::ThreadPriority::lowest));
        in_thread = getpriority(PRIO_PROCESS, static_cast<id_t>(platform::current_thread_id()));
    }).join();
    // 19 is the highest nice value, which is the weakest priority.
    EXPECT_EQ(in_thread, 19);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(platform::current_thread_id())), main_before);
}

TEST(Time, CounterIsMonotonicAndSleepWaitsLongEnough) {
    auto a = platform::monotonic_nanoseconds();
    platform::sleep_ms(20);
    auto b = platform::monotonic_nanoseconds();
    // 20 ms is 20 * 1,000,000 ns. Only the lower bound is checked, since a loaded machine may
    // sleep longer.
    EXPECT_GE(b - a, 20'000'000);
}

TEST(Folders, ExecutableFolderHoldsThisProgram) {
    auto folder = platform::executable_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.is_absolute());
    // Tied to the file name of the test binary: renaming the build target means changing this
    // string too.
    EXPECT_TRUE(std::filesystem::exists(folder / "kravel_platform_platform_tests"));
    EXPECT_EQ(platform::working_directory(), std::filesystem::current_path());
}

TEST(Folders, LocalAppDataFollowsXdg) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {"relative/dir", "/home/u", "/home/u/.local/share"},  // relative values are ignored
        {"", "/home/u", "/home/u/.local/share"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // Both guards end with each iteration, so no case sees the values of the one before.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(platform::local_app_data_folder(), std::filesystem::path(c.expected))
            << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(DynamicLibraries, LoadsResolvesAndReportsErrors) {
    std::string error;
    auto libm = platform::DynamicLibrary::open("libm.so.6", &error);
    ASSERT_TRUE(libm) << error;
    // The type given here must match the library's real signature, as the call below goes through
    // it.
    auto cos_fn = libm.function<double (*)(double)>("cos");
    ASSERT_NE(cos_fn, nullptr);
    EXPECT_DOUBLE_EQ(cos_fn(0.0), 1.0);

    EXPECT_EQ(libm.symbol("no_such_symbol_here", &error), nullptr);
    EXPECT_NE(error.find("no_such_symbol_here"), std::string::npos) << error;
    EXPECT_TRUE(libm.close());
    EXPECT_FALSE(libm);

    // Drops the symbol error, so the text checked below can only come from the failed open.
    error.clear();
    auto missing = platform::DynamicLibrary::open("/nonexistent/libnothing.so", &error);
    EXPECT_FALSE(missing);
    EXPECT_NE(error.find("libnothing.so"), std::string::npos) << error;
}

namespace inner {
// Nested in a named namespace inside the unnamed one, so that the expected name has to show both
// scopes.
struct CustomFailure {};
} // namespace inner

TEST(Exceptions, TypeNameOfTheCurrentException) {
    EXPECT_EQ(platform::current_exception_type_name(), "");
    try {
        throw std::runtime_error("disk on fire");
    } catch (...) {
        EXPECT_EQ(platform::current_exception_type_name(), "std::runtime_error");
    }
    try {
        throw inner::CustomFailure{};
    } catch (...) {
        EXPECT_EQ(platform::current_exception_type_name(), "(anonymous namespace)::inner::CustomFailure");
    }
    try {
        throw 5;
    } catch (...) {
        EXPECT_EQ(platform::current_exception_type_name(), "int");
    }
    EXPECT_EQ(platform::demangle("not_mangled"), "not_mangled");
}

} // namespace
