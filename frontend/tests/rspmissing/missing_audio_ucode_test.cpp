// A build without the translated audio microcode: it links, and the choice says why audio tasks
// are not run.
#include "kravel/rsp_microcode.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

TEST(RspMicrocodeWithoutAudio, AudioTasksAreReportedOnceAsNotPartOfTheBuild) {
    std::array<std::uint32_t, 16> words{};
    words[0] = 2;   // audio task
    words[4] = 0x8007E730;
    const auto* task = reinterpret_cast<const osemu::OSTask*>(words.data());
    testing::internal::CaptureStderr();
    EXPECT_EQ(kravel::get_rsp_microcode(task), nullptr);
    EXPECT_EQ(kravel::get_rsp_microcode(task), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string message = "[ZORVA] the audio microcode is not part of this build: audio (RSP) tasks are not run\n";
    const size_t at = err.find(message);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(message, at + 1), std::string::npos) << err;
}
