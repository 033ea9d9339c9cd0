// The shipped program's command line as a user types it: --help, -h and --version are answered
// with status 0 before anything starts, another option is refused with the usage line (status 2),
// and none is taken for a ROM path; a ROM path named on the command line that is not there, and an
// image of the game cut off inside its boot code, are named in the message box (and on standard
// error) and the program ends with status 1 once the box is closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "process_harness.h"
#include "message_box.h"
#include "program_fixture.h"

using namespace program_test;

namespace command_line {

const std::string usage = "usage: ostrevan [--help | --version] [ROM image]\n";

// On the desktop.
class CommandLine : public ProgramWithWindow {};

TEST_F(CommandLine, OptionsAreAnsweredOrRefusedAndNeverTakenForARom) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;  // standard output and standard error, all of it
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, usage},
        {{"-h"}, 0, usage},
        {{"--version"}, 0, "ostrevan 0.1.0\n"},
        {{"--fullscreen"}, 2, "ostrevan: unknown option \"--fullscreen\"\n" + usage},
        {{"--help", "game.z64"}, 0, usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        // A ROM the program would take: an option must not start it.
        ProgramRun program = shipped_program();
        Process& run = program.rom(synthetic_rom()).without_window().start(c.args);
        EXPECT_EQ(run.wait(20s), c.status) << run.output();
        EXPECT_EQ(run.output(), c.output);
        EXPECT_FALSE(fs::exists(program.dir() / "userdata")) << "the start went on";
    }
}

// Each refused ROM: the box says what is wrong with the file the user gave, with its path.
TEST_F(CommandLine, AMissingRomPathAndACutOffRomAreNamedInTheMessageBox) {
    const std::vector<uint8_t> whole = synthetic_rom();
    ASSERT_GT(whole.size(), 0x101000u);
    struct Case {
        const char* name;
        std::optional<size_t> cut;  // the image's first bytes as the ROM given; none: no file
    };
    const std::vector<Case> cases = {{"missing path", std::nullopt}, {"cut at 4 KB", 0x1000}, {"cut at 1 MB", 0x100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A whole ROM beside the program: the path on the command line is the one used.
        ProgramRun program = shipped_program();
        program.rom(whole);
        const fs::path given = program.dir() / "roms" / "BRANDOVIL.z64";
        std::string expected;
        if (c.cut) {
            fs::create_directories(given.parent_path());
            write_bytes(given, std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(*c.cut)));
            expected = "That ROM is cut off or damaged:\n" + given.string() +
                       "\n\nIt ends before the game's boot code does: it has " + std::to_string(*c.cut) +
                       " bytes, and the boot code ends at byte 1052672 (0x101000).\n\nUse a whole copy of the "
                       "game's ROM.";
        } else {
            expected = "Could not find the game ROM:\n" + given.string() + "\n\nNo file is at that path.";
        }
        Process& run = program.start({given.string()});
        const std::optional<MessageBox> box = wait_for_message_box(run.pid, 30s);
        ASSERT_TRUE(box) << run.output();
        const std::string lead = expected.substr(0, expected.find('\n') + 1);
        const std::string shown = message_box_text(*box, run.pid, run.output(), lead);
        EXPECT_TRUE(shows_text(*box, run.pid, shown, expected)) << run.output();
        EXPECT_NE(run.output().find("[ZORVA] " + expected + "\n"), std::string::npos) << run.output();
        send_window_close(display(), box->window);
        EXPECT_EQ(run.wait(20s), 1) << run.output();
        EXPECT_FALSE(fs::exists(program.dir() / "userdata" / "universal.n64.project.z64"));
    }
}

} // namespace command_line
