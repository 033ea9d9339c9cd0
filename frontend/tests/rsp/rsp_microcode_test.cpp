/*
 * Checks which RSP tasks get the audio microcode, and what is printed about tasks as they are
 * looked up. Each task is built as sixteen raw words and viewed as an OSTask; the stub microcode
 * is never run, only its address is compared.
 */
#include "kravel/rsp_microcode.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

// Stands in for the translated audio microcode.
extern "C" int rsp_ucode_7F330(std::uint8_t*, std::uint32_t) { return 1; }

namespace {

struct Task {
    std::array<std::uint32_t, 16> words{};
    // The pointer refers to this object's own words, so the Task must outlive its use.
    const osemu::OSTask* get() const { return reinterpret_cast<const osemu::OSTask*>(words.data()); }
};

Task make_task(std::uint32_t type, std::uint32_t ucode) {
    Task t;
    t.words[0] = type;
    t.words[2] = 0x80001000;   // boot
    t.words[4] = ucode;
    t.words[5] = 0x1000;
    t.words[6] = 0x80002000;
    t.words[7] = 0x800;
    return t;
}

TEST(RspMicrocode, ChoosesTheAudioMicrocodeAndReportsTheRest) {
    struct Case {
        std::uint32_t type, ucode;
        bool audio;
    };
    // Type 2 matches whatever its microcode address is. Type 4 needs the right address, in any of
    // three segment forms; four bytes further, 0x8007E734, it gets null.
    const Case cases[] = {
        {2, 0x80012345, true},    // every audio task
        {4, 0x8007E730, true},    // the audio microcode's address, KSEG0
        {4, 0x0007E730, true},    // ... and physical
        {4, 0xA007E730, true},
        {4, 0x8007E734, false},
        {7, 0x80012345, false},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        const Task t = make_task(c.type, c.ucode);
        EXPECT_EQ(kravel::get_rsp_microcode(t.get()), c.audio ? &rsp_ucode_7F330 : nullptr) << c.type;
    }
    // A null task is refused like an unknown one. It is the source of the type 0 message expected
    // below, as no case has that type.
    EXPECT_EQ(kravel::get_rsp_microcode(nullptr), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();

    // The first four non-graphics tasks are described, then no more.
    EXPECT_NE(err.find("[ZORVA] RSP task type 2 ucode=0x80012345 size=0x1000 data=0x80002000 data_size=0x800 "
                       "boot=0x80001000\n"),
              std::string::npos)
        << err;
    size_t described = 0;
    for (size_t at = err.find("[ZORVA] RSP task type"); at != std::string::npos;
         at = err.find("[ZORVA] RSP task type", at + 1)) {
        described++;
    }
    // Six tasks were looked up, so this shows the limit.
    EXPECT_EQ(described, 4u);
    EXPECT_NE(err.find("Ostrevan: RSP task type 4 requires per-ROM microcode voziroilation.\n"), std::string::npos);
    EXPECT_NE(err.find("Ostrevan: RSP task type 7 requires per-ROM microcode voziroilation.\n"), std::string::npos);
    EXPECT_NE(err.find("Ostrevan: RSP task type 0 requires per-ROM microcode voziroilation.\n"), std::string::npos);
}

} // namespace
