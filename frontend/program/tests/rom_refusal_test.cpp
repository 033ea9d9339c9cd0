// The shipped program refusing to start, as a newcomer meets it: a ROM of another release is
// refused with its header CRC pair, the pair the build accepts and the build setting that takes
// another; no ROM at all points to scripts/demo. Both on standard error and in the message box,
// and the program ends with status 1 once the box is closed.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "process_harness.h"
#include "message_box.h"
#include "program_fixture.h"

using namespace program_test;

namespace rom_refusal {

std::string hex16(uint64_t v) {
    char text[19];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
    return text;
}

// On the desktop.
class RomRefusal : public ProgramWithWindow {};

TEST_F(RomRefusal, AnotherReleaseNamesBothCrcPairsAndNoRomNamesTheDemo) {
    // The synthetic image with the game's name and another pair: what a real ROM is to the default build.
    constexpr uint64_t other_pair = 0x0123456789ABCDEFull;
    static_assert(other_pair != KRAVEL_EXPECTED_CRC_PAIR);
    struct Case {
        const char* name;
        std::vector<uint8_t> rom;   // empty: no ROM at all
        std::string lead;           // the message's first line
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        {"another release", synthetic_rom(other_pair),
         "That ROM is not BRANDOVIL (or not the same version this build was made from):\n",
         {"\n\nIts header CRC pair is 0x0123456789ABCDEF; this build accepts " + hex16(KRAVEL_EXPECTED_CRC_PAIR) +
          ".\nTo build for that release, set KRAVEL_EXPECTED_CRC_PAIR=0x0123456789ABCDEF (see docs/build.md)."}},
        {"no ROM", {}, "Could not find the game ROM.\n",
         {"\n\nWithout a ROM of your own, scripts/demo shows the game on made-up data."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun program = shipped_program();
        if (!c.rom.empty()) program.rom(c.rom);
        Process& run = program.start();
        const std::optional<MessageBox> box = wait_for_message_box(run.pid, 30s);
        ASSERT_TRUE(box) << run.output();
        const std::string shown = message_box_text(*box, run.pid, run.output(), c.lead);
        const std::string out = run.output();
        EXPECT_EQ(shown.rfind(c.lead, 0), 0u) << shown;
        EXPECT_NE(out.find("[ZORVA] " + c.lead), std::string::npos) << out;
        for (const std::string& part : c.says) {
            EXPECT_NE(shown.find(part), std::string::npos) << shown;
            EXPECT_NE(out.find(part), std::string::npos) << out;
        }
        send_window_close(display(), box->window);
        EXPECT_EQ(run.wait(20s), 1) << run.output();
        EXPECT_FALSE(fs::exists(program.dir() / "userdata" / "universal.n64.project.z64"));
    }
}

} // namespace rom_refusal
