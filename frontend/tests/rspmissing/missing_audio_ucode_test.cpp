// A build without the translated audio microcode: it links, audio tasks complete without being
// run (so the game goes on), and the choice says once why there is no sound.
#include "kravel/rsp.h"
#include "kravel/rsp_microcode.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

TEST(RspMicrocodeWithoutAudio, AudioTasksCompleteAndAreReportedOnceAsNotPartOfTheBuild) {
    std::array<std::uint32_t, 16> words{};
    words[0] = 2;   // audio task
    words[4] = 0x8007E730;
    words[6] = 0x80002000;   // data
    words[13] = 0x10;        // data size: the task has work
    const auto* task = reinterpret_cast<const osemu::OSTask*>(words.data());
    std::vector<std::uint32_t> rdram(0x800000 / 4, 0);
    kravel::rsp::callbacks_t callbacks;
    callbacks.get_rsp_microcode = kravel::get_rsp_microcode;
    kravel::rsp::set_callbacks(callbacks);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(kravel::rsp::run_task(reinterpret_cast<std::uint8_t*>(rdram.data()), task));
    EXPECT_TRUE(kravel::rsp::run_task(reinterpret_cast<std::uint8_t*>(rdram.data()), task));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string message = "[ZORVA] the audio microcode is not part of this build: audio (RSP) tasks are not run\n";
    const size_t at = err.find(message);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(message, at + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("No registered RSP ucode"), std::string::npos) << err;
}
