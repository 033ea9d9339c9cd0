/*
 * Covers the two ways errors leave the program: reports that return to the caller, and the fatal
 * exit, whose death test runs in a child process so that its handlers and status stay there.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "osemu/error_handling.h"

namespace {

// Lies at file scope because the callback is a plain function pointer, and a lambda that captures
// cannot become one.
std::vector<std::string> shown;

TEST(ReportError, StandardErrorAloneUntilACallbackIsSet) {
    osemu::set_error_message_callback(nullptr);
    shown.clear();
    testing::internal::CaptureStderr();
    osemu::report_error("Failed to allocate memory!");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to allocate memory!\n");
    EXPECT_TRUE(shown.empty());

    osemu::set_error_message_callback([](const char* text) { shown.emplace_back(text); });
    testing::internal::CaptureStderr();
    osemu::report_error("Error opening stored ROM! Please restart this program.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error opening stored ROM! Please restart this program.\n");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Error opening stored ROM! Please restart this program.");
    // The callback is global state and would otherwise stay installed for later tests.
    osemu::set_error_message_callback(nullptr);
}

TEST(FatalExitDeathTest, QuickExitWithTheStatus) {
    // Quick-exit handlers run, exit handlers (static destructors) do not.
    EXPECT_EXIT({
        std::at_quick_exit([] { std::fputs("quick-exit handler\n", stderr); });
        std::atexit([] { std::fputs("exit handler\n", stderr); });
        osemu::fatal_exit("osemu/src/events", 323, "task_thread_func", 7);
    }, testing::ExitedWithCode(7),
        "^Exiting with exit status '7'. Function task_thread_func, at file osemu/src/events:323\nquick-exit handler\n$");
}

} // namespace
