// Settings written on a full disk: the data folder is a small tmpfs in a mount namespace of the
// program's own, filled while the program runs. First the program's settings menus in the test
// build without the automatic start (DOUBLES_MENUS=3, its reporter's lines): closing the settings
// after a change reports once why the file could not be written, in the menus' prompt and on
// standard error; the file keeps its bytes, the page shows the kept value again, and that is what
// the next write, with room again, stores. Then the shipped program on the whole game's synthetic
// ROM, the settings opened over the running game and closed unchanged: nothing written, nothing
// reported, the file kept.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kravel_test/game_data/whole_game.h"
#include "kravel_test/process.h"
#include "platform/sanitizers.h"
#include "menu_driver.h"
#include "program_fixture.h"
#include "small_disk.h"

using namespace program_test;
using namespace program_test::small_disk;

namespace settings_write {

// Sanitizer builds run the program several times slower.
constexpr int scale = KRAVEL_ASAN ? 3 : 1;

// Each of them on the desktop.
class SettingsWrite : public ProgramWithWindow {};

// The last whole line of `out` that begins with `prefix`; empty when there is none.
std::string latest_line(const std::string& out, const std::string& prefix) {
    const std::size_t at = out.rfind(prefix);
    if (at == std::string::npos) return {};
    const std::size_t end = out.find('\n', at);
    return end == std::string::npos ? std::string() : out.substr(at, end - at);
}

const std::string user_general = R"({"background_input_mode": "Off", "joystick_deadzone": 12})";

TEST_F(SettingsWrite, AFullDiskIsReportedOnceWithItsReasonAndTheMenuShowsTheKeptValue) {
    ProgramRun program = menus_program();
    const Install& install = program.install;
    const fs::path data = install.dir / "userdata", staging = install.dir / "staging";
    fs::create_directories(staging);
    const std::string general = user_general;
    std::ofstream(staging / "general.json") << general;

    const std::vector<std::string> wrapper = on_a_small_disk(install, staging, 16, program.env);
    if (wrapper.empty()) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    Process& run = program.start({}, {}, wrapper);
    ASSERT_TRUE(run.wait_for_text("[TEST] menus launcher frame=", 90s)) << run.output();
    WindowDriver drive(run);
    ASSERT_NE(drive.w, 0u) << run.output();
    drive.settle();
    // The data folder as the program sees it.
    const fs::path seen = seen_by(run.pid, data);
    ASSERT_EQ(kravel_test::read_file((seen / "general.json").string()), general);
    ASSERT_TRUE(fill(seen, 64u << 20)) << "the program's data folder is no full tmpfs";

    const std::string values = "[TEST] menus values tab=0 ";
    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=launcher:Settings\n", 5)) << run.output();
    ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=0\n")) << run.output();
    ASSERT_TRUE(run.wait_for_text("background_input_mode=Off;", 10s)) << run.output();
    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=row:background_input_mode", 8)) << run.output();
    ASSERT_TRUE(drive.press_until(XK_Right, "[TEST] menus focus=row:background_input_mode:On\n", 2)) << run.output();
    const std::size_t shown_on = count_of(run.output(), "background_input_mode=On;");
    drive.key(XK_Return);
    for (int i = 0; i < 200 && count_of(run.output(), "background_input_mode=On;") == shown_on; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_GT(count_of(run.output(), "background_input_mode=On;"), shown_on) << "the choice was not taken\n" << run.output();

    // Closing the settings writes the file: it cannot be.
    ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus prompt=Settings Not Saved\n")) << run.output();
    const std::string temp = (data / "general.json.temp").string();
    const std::string reason = "cannot write \"" + temp + "\": No space left on device";
    // (The reporter prints the label's text as the document holds it, quotes as entities.)
    std::string shown_reason = reason;
    for (std::size_t at = shown_reason.find('"'); at != std::string::npos; at = shown_reason.find('"', at + 6)) {
        shown_reason.replace(at, 1, "&quot;");
    }
    EXPECT_TRUE(run.wait_for_text("[TEST] menus prompt text=General settings could not be saved: " + shown_reason +
                                      ". The previous settings are kept.\n",
                                  5s))
        << run.output();
    EXPECT_EQ(kravel_test::read_file((seen / "general.json").string()), general);
    EXPECT_FALSE(fs::exists(seen / "general.json.temp"));
    ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus prompt hidden\n")) << run.output();

    // Room again: the next close writes the kept values. Opened again, the page shows them.
    fs::remove(seen / "filler");
    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=launcher:Settings\n", 5)) << run.output();
    const std::size_t before = run.output().size();
    ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=0\n")) << run.output();
    for (int i = 0; i < 100 && latest_line(run.output().substr(before), values).empty(); ++i) std::this_thread::sleep_for(50ms);
    const std::string reopened = latest_line(run.output().substr(before), values);
    EXPECT_NE(reopened.find("background_input_mode=Off;"), std::string::npos) << reopened << "\n" << run.output();
    EXPECT_NE(reopened.find("joystick_deadzone=12;"), std::string::npos) << reopened;
    ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus modal closed\n")) << run.output();
    EXPECT_TRUE(wait_for_json(seen / "general.json", ".background_input_mode", "\"Off\"")) << run.output();
    ASSERT_TRUE(drive.press_until(XK_Up, "[TEST] menus focus=launcher:Exit\n", 5)) << run.output();
    drive.key(XK_Return);
    EXPECT_EQ(run.wait(10s), 0) << run.output();
    const std::string out = run.output();
    // One report on standard error, with the same reason; nothing else written to the file.
    EXPECT_EQ(count_of(out, "general.json\": could not be written: " + reason + "; the file keeps its previous values\n"), 1u)
        << out;
    EXPECT_EQ(count_of(out, "general.json\": could not be written"), 1u) << out;
}

// The shipped program on the whole game's synthetic ROM with its menus, started by itself: the
// settings opened over the game and closed again unchanged write nothing on a full disk, so
// nothing is reported, and the user's file keeps its bytes.
TEST_F(SettingsWrite, TheShippedProgramWritesNothingOnAFullDiskWhenTheSettingsCloseUnchanged) {
    ProgramRun program = whole_game_program(kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR).image);
    program.renderer_folder();
    const Install& install = program.install;
    const fs::path data = install.dir / "userdata", staging = install.dir / "staging";
    fs::create_directories(staging);
    std::ofstream(staging / "general.json") << user_general;
    const std::vector<std::string> wrapper = on_a_small_disk(install, staging, 64, program.env);
    if (wrapper.empty()) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    Process& run = program.start({}, {}, wrapper);
    const fs::path seen = seen_by(run.pid, data), save = seen / "saves" / "universal.n64.project.bin";
    // Once the game has written its fresh save, the disk is filled.
    bool saved = false;
    for (const auto end = std::chrono::steady_clock::now() + 60s * scale; !saved && std::chrono::steady_clock::now() < end;) {
        std::error_code ec;
        saved = fs::file_size(save, ec) == 0x20000;
        if (!saved) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(saved) << run.output();
    std::this_thread::sleep_for(2s);  // the mod list's save, a second after the game's start
    ASSERT_TRUE(fill(seen, 128u << 20)) << "the program's data folder is no full tmpfs";

    WindowDriver drive(run);
    ASSERT_NE(drive.w, 0u) << run.output();
    drive.key(XK_Escape);
    Screenshot shot;
    const bool drawn = grab_until(run.pid, shot, [&] { return settings_modal_drawn(shot); }, 20s * scale);
    ASSERT_TRUE(drawn) << "the settings over the game\n" << run.output();
    drive.key(XK_Escape);
    const bool closed = grab_until(run.pid, shot, [&] { return !settings_modal_drawn(shot); }, 20s * scale);
    EXPECT_TRUE(closed) << "the settings stayed over the game\n" << run.output();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(kravel_test::read_file((seen / "general.json").string()), user_general);
    EXPECT_FALSE(fs::exists(seen / "general.json.temp"));
    fs::remove(seen / "filler");
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.wait(5s * scale), 0) << run.output();
    const std::string out = run.output();
    EXPECT_EQ(count_of(out, "could not be written"), 0u) << out;
}

} // namespace settings_write
