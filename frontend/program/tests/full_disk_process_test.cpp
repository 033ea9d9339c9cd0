// The program on a full disk (its data folder a small tmpfs of its own, filled while it runs):
// the settings are written when a value changed and only then, so one change on a full disk is one
// report, and opening and closing the settings unchanged leaves the file alone; a save the game
// cannot write is reported in a message box that gives the system's reason.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "kravel_test/game_data/whole_game.h"
#include "kravel_test/process.h"
#include "platform/sanitizers.h"
#include "small_disk.h"
#include "menu_driver.h"
#include "message_box.h"
#include "program_fixture.h"

using namespace program_test;
using namespace program_test::small_disk;

namespace full_disk {

// Sanitizer builds run the program several times slower.
constexpr int scale = KRAVEL_ASAN ? 3 : 1;

const std::string user_general = R"({"background_input_mode": "Off", "joystick_deadzone": 12})";

// On the desktop.
class FullDisk : public ProgramWithWindow {};

// The test build's settings menus (DOUBLES_MENUS=3, its reporter's lines), without the automatic
// start: the settings opened from the launcher and closed unchanged write nothing, also on a full
// disk; one change on a full disk is reported once, and the opens and closes after it report
// nothing more.
TEST_F(FullDisk, SettingsAreWrittenOnlyWhenAValueChangedAndAFailureIsReportedOncePerChange) {
    ProgramRun program = menus_program();
    const Install& install = program.install;
    const fs::path data = install.dir / "userdata", staging = install.dir / "staging";
    fs::create_directories(staging);
    std::ofstream(staging / "general.json") << user_general;

    const std::vector<std::string> wrapper = on_a_small_disk(install, staging, 16, program.env);
    if (wrapper.empty()) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    Process& run = program.start({}, {}, wrapper);
    ASSERT_TRUE(run.wait_for_text("[TEST] menus launcher frame=", 90s * scale)) << run.output();
    WindowDriver drive(run);
    ASSERT_NE(drive.w, 0u) << run.output();
    drive.settle();
    const fs::path seen = seen_by(run.pid, data), general = seen / "general.json";
    ASSERT_EQ(kravel_test::read_file(general.string()), user_general);
    const long long written = modified_at(general);
    ASSERT_GT(written, 0);

    const auto open_settings = [&] {
        return drive.press_until(XK_Down, "[TEST] menus focus=launcher:Settings\n", 5) &&
               drive.press(XK_Return, "[TEST] menus modal open tab=0\n");
    };
    const auto open_and_close = [&](int times) {
        for (int i = 0; i < times; ++i) {
            if (!open_settings() || !drive.press(XK_Escape, "[TEST] menus modal closed\n")) return false;
        }
        return true;
    };
    // Unchanged, with room: nothing is written (a write would also make the backup).
    ASSERT_TRUE(open_and_close(2)) << run.output();
    EXPECT_EQ(modified_at(general), written);
    EXPECT_FALSE(fs::exists(seen / "general.json.bak"));

    // Unchanged on a full disk: nothing is written, nothing is reported.
    ASSERT_TRUE(fill(seen, 64u << 20)) << "the program's data folder is no full tmpfs";
    ASSERT_TRUE(open_and_close(2)) << run.output();
    EXPECT_EQ(drive.count("could not be written"), 0u) << run.output();
    EXPECT_EQ(drive.count("[TEST] menus prompt=Settings Not Saved\n"), 0u) << run.output();

    // One change: one report when the settings close.
    ASSERT_TRUE(open_settings()) << run.output();
    ASSERT_TRUE(run.wait_for_text("background_input_mode=Off;", 10s)) << run.output();
    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=row:background_input_mode", 8)) << run.output();
    ASSERT_TRUE(drive.press_until(XK_Right, "[TEST] menus focus=row:background_input_mode:On\n", 2)) << run.output();
    const std::size_t shown_on = drive.count("background_input_mode=On;");
    drive.key(XK_Return);
    ASSERT_TRUE(drive.wait_count("background_input_mode=On;", shown_on + 1, 10s)) << "the choice was not taken\n"
                                                                                   << run.output();
    ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus prompt=Settings Not Saved\n")) << run.output();
    ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus prompt hidden\n")) << run.output();

    // The kept value is what the file holds: the opens and closes after it write nothing more.
    ASSERT_TRUE(open_and_close(3)) << run.output();
    fs::remove(seen / "filler");
    ASSERT_TRUE(open_and_close(1)) << run.output();
    EXPECT_EQ(kravel_test::read_file(general.string()), user_general);
    EXPECT_EQ(modified_at(general), written);
    EXPECT_FALSE(fs::exists(seen / "general.json.temp"));

    ASSERT_TRUE(drive.press_until(XK_Up, "[TEST] menus focus=launcher:Exit\n", 5)) << run.output();
    drive.key(XK_Return);
    EXPECT_EQ(run.wait(10s * scale), 0) << run.output();
    const std::string out = run.output();
    EXPECT_EQ(drive.count("[TEST] menus prompt=Settings Not Saved\n"), 1u) << out;
    EXPECT_EQ(drive.count("general.json\": could not be written: cannot write \"" +
                          (data / "general.json.temp").string() +
                          "\": No space left on device; the file keeps its previous values\n"),
              1u)
        << out;
    EXPECT_EQ(drive.count("could not be written"), 1u) << out;
}

// The shipped program on the whole game's synthetic ROM with its menus: the disk fills before the
// game writes its fresh save; the message box of the failed write says why, as standard error does.
TEST_F(FullDisk, AFailedSaveWriteGivesTheSystemsReasonInItsMessageBox) {
    ProgramRun program = whole_game_program(kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR).image);
    const Install& install = program.install;
    const fs::path data = install.dir / "userdata", staging = install.dir / "staging";
    fs::create_directories(staging);
    const std::vector<std::string> wrapper = on_a_small_disk(install, staging, 64, program.env);
    if (wrapper.empty()) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    Process& run = program.start({}, {}, wrapper);
    // Past the start's check of the save folder (the boot's first ROM copy), before the game's
    // first save write.
    ASSERT_TRUE(run.wait_for_text("[ZORVA] dma rom=", 60s * scale)) << run.output();
    const fs::path seen = seen_by(run.pid, data);
    ASSERT_TRUE(fill(seen, 128u << 20)) << "the program's data folder is no full tmpfs";

    const std::string lead = "Failed to write to the save file.";
    const std::string expected =
        lead + " Check your file permissions and whether the save folder has been moved to Dropbox or similar, as "
               "this can cause issues.\n\nThe write failed: cannot write \"" +
        (data / "saves" / "universal.n64.project.bin.temp").string() + "\": No space left on device.";
    const bool reported = run.wait_for_text(expected, 60s * scale);
    const std::optional<MessageBox> box = reported ? wait_for_message_box(run.pid, 20s) : std::nullopt;
    const std::string shown = box ? message_box_text(*box, run.pid, run.output(), lead) : std::string();
    fs::remove(seen / "filler");
    kill(run.pid, SIGTERM);
    const int status = run.wait(20s * scale);
    const std::string out = run.output();
    ASSERT_TRUE(reported) << out;
    ASSERT_TRUE(box) << out;
    EXPECT_TRUE(shows_text(*box, run.pid, shown, expected)) << out;
    EXPECT_EQ(status, 0) << out;
}

} // namespace full_disk
