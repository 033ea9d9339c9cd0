// Writes the settings modal leaves out, in the test build's menus without the automatic start
// (DOUBLES_MENUS=3, its reporter's lines): a mod's configuration page closed unchanged leaves the
// mod's file alone, and on a full disk (the data folder a small tmpfs of the program's own, filled
// while it runs) one change is one report, the closes after it none; the Graphics tab's Apply key
// (F) with nothing pending writes nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kravel_test/process.h"
#include "platform/sanitizers.h"
#include "small_disk.h"
#include "menu_driver.h"
#include "program_fixture.h"
#include "window_reports.h"

using namespace program_test;
using namespace program_test::small_disk;

namespace mod_config_write {

// Sanitizer builds run the program several times slower.
constexpr int scale = KRAVEL_ASAN ? 3 : 1;

// A folder mod with a choice of two and a switch, and the file of its stored values.
void write_mod(const fs::path& data) {
    fs::create_directories(data / "mods" / "mod_00");
    std::ofstream(data / "mods" / "mod_00" / "mod.json")
        << R"({"game_id": "universal", "id": "mod_00", "display_name": "Mod 00", "version": "1.0.0", "authors": ["A"],)"
           R"( "minimum_kravel_version": "0.1.0", "config_schema": {"options": [)"
           R"({"id": "opt00", "name": "Option 0", "type": "Enum", "options": ["Off", "On"], "default": "Off"},)"
           R"( {"id": "opt01", "name": "Option 1", "type": "Bool", "default": false}]}})";
}

const std::string stored_values =
    R"({"kravel_version": "0.1.0", "mod_id": "mod_00", "mod_version": "1.0.0", "storage": {"opt00": "Off", "opt01": true}})";

const std::string back_focused = "[TEST] menus focus=button:Back\n";
const std::string configure_focused = "[TEST] menus focus=button:Configure\n";
const std::string not_saved = "[TEST] menus prompt=Settings Not Saved\n";

// On the desktop.
class ModConfigWrite : public ProgramWithWindow {};

TEST_F(ModConfigWrite, AnUnchangedCloseWritesNothingAndOnAFullDiskAChangeIsReportedOnce) {
    ProgramRun program = menus_program();
    const Install& install = program.install;
    const fs::path data = install.dir / "userdata", staging = install.dir / "staging";
    write_mod(staging);
    fs::create_directories(staging / "mod_config");
    std::ofstream(staging / "mod_config" / "mod_00.json") << stored_values;

    const std::vector<std::string> wrapper = on_a_small_disk(install, staging, 16, program.env);
    if (wrapper.empty()) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    Process& run = program.start({}, {}, wrapper);
    ASSERT_TRUE(run.wait_for_text("[TEST] menus launcher frame=", 90s * scale)) << run.output();
    WindowDriver drive(run);
    ASSERT_NE(drive.w, 0u) << run.output();
    drive.settle();
    const fs::path seen = seen_by(run.pid, data), file = seen / "mod_config" / "mod_00.json";
    ASSERT_EQ(kravel_test::read_file(file.string()), stored_values);
    const long long written = modified_at(file);
    ASSERT_GT(written, 0);

    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=launcher:Mods\n", 6)) << run.output();
    ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=4\n")) << run.output();
    const std::string boxes = settled(run, "[TEST] menus mods boxes ");
    ASSERT_NE(boxes.find(" configure="), std::string::npos) << run.output();
    const UiBox configure = parse_box(boxes.substr(boxes.find(" configure=") + 11));
    ASSERT_GT(configure.w, 0) << boxes;

    // The page opens with "Back" focused; Escape closes it, the focus back on "Configure".
    const auto open_page = [&] {
        const size_t backs = drive.count(back_focused);
        drive.click(configure.x + configure.w / 2, configure.y + configure.h / 2);
        return drive.wait_count(back_focused, backs + 1, 20s);
    };
    const auto open_and_close = [&](int times) {
        for (int i = 0; i < times; ++i) {
            if (!open_page() || !drive.press(XK_Escape, configure_focused)) return false;
        }
        return true;
    };
    // Unchanged, with room: nothing written (a write would also make the backup).
    ASSERT_TRUE(open_and_close(2)) << run.output();
    EXPECT_EQ(modified_at(file), written);
    EXPECT_FALSE(fs::exists(seen / "mod_config" / "mod_00.json.bak"));

    // Unchanged on a full disk: nothing written, nothing reported.
    ASSERT_TRUE(fill(seen, 64u << 20)) << "the program's data folder is no full tmpfs";
    ASSERT_TRUE(open_and_close(2)) << run.output();
    EXPECT_EQ(drive.count("could not be written"), 0u) << run.output();
    EXPECT_EQ(drive.count(not_saved), 0u) << run.output();

    // One change: one report when the page closes.
    ASSERT_TRUE(open_page()) << run.output();
    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=row:opt00", 4)) << run.output();
    ASSERT_TRUE(drive.press_until(XK_Right, "[TEST] menus focus=row:opt00:On\n", 2)) << run.output();
    drive.key(XK_Return);
    ASSERT_TRUE(drive.press(XK_Escape, not_saved)) << run.output();
    ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus prompt hidden\n")) << run.output();

    // The kept values are what the file holds: the closes after it write nothing more.
    ASSERT_TRUE(open_and_close(3)) << run.output();
    fs::remove(seen / "filler");
    ASSERT_TRUE(open_and_close(1)) << run.output();
    EXPECT_EQ(kravel_test::read_file(file.string()), stored_values);
    EXPECT_EQ(modified_at(file), written);
    EXPECT_FALSE(fs::exists(seen / "mod_config" / "mod_00.json.temp"));

    for (int i = 0; i < 3 && !drive.press(XK_Escape, "[TEST] menus modal closed\n"); ++i) {}
    ASSERT_TRUE(drive.press_until(XK_Up, "[TEST] menus focus=launcher:Exit\n", 6)) << run.output();
    drive.key(XK_Return);
    EXPECT_EQ(run.wait(10s * scale), 0) << run.output();
    const std::string out = run.output();
    EXPECT_EQ(drive.count(not_saved), 1u) << out;
    EXPECT_EQ(drive.count("mod_00.json\": could not be written: cannot write \"" +
                          (data / "mod_config" / "mod_00.json.temp").string() +
                          "\": No space left on device; the file keeps its previous values\n"),
              1u)
        << out;
    EXPECT_EQ(drive.count("could not be written"), 1u) << out;
}

// F with nothing pending writes nothing; after a change it applies it, as the Apply button does.
TEST_F(ModConfigWrite, TheGraphicsApplyKeyWithNothingPendingWritesNothing) {
    ProgramRun program = menus_program();
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] menus launcher frame=", 90s * scale)) << run.output();
    WindowDriver drive(run);
    ASSERT_NE(drive.w, 0u) << run.output();
    drive.settle();
    const fs::path graphics = program.dir() / "userdata" / "graphics.json";
    const long long written = modified_at(graphics);
    ASSERT_GT(written, 0) << "the first run writes the file";

    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=launcher:Settings\n", 6)) << run.output();
    ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=0\n")) << run.output();
    ASSERT_TRUE(drive.press_until(XK_Right, "[TEST] menus focus=tab:Graphics\n", 3)) << run.output();
    ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=1\n")) << run.output();
    // F on the tab and on a row; the focus moved after each tells the key was taken before it.
    drive.key(XK_f);
    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=row:ar_option", 8)) << run.output();
    drive.key(XK_f);
    ASSERT_TRUE(drive.press(XK_Down, "[TEST] menus focus=")) << run.output();
    ASSERT_TRUE(drive.press(XK_Up, "[TEST] menus focus=row:ar_option")) << run.output();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(modified_at(graphics), written);
    EXPECT_FALSE(fs::exists(program.dir() / "userdata" / "graphics.json.bak"));

    // A change pending: F writes it.
    const std::string ar = json_member(graphics, ".ar_option");
    const std::string want = ar == "\"Original\"" ? "Expand" : "Original";
    ASSERT_TRUE(drive.press_until(want == "Original" ? XK_Left : XK_Right, "[TEST] menus focus=row:ar_option:" + want + "\n", 3))
        << run.output();
    drive.key(XK_Return);
    drive.key(XK_f);
    EXPECT_TRUE(wait_for_json(graphics, ".ar_option", "\"" + want + "\"")) << json_member(graphics, ".");
    EXPECT_NE(modified_at(graphics), written);

    for (int i = 0; i < 3 && !drive.press(XK_Escape, "[TEST] menus modal closed\n"); ++i) {}
    ASSERT_TRUE(drive.press_until(XK_Up, "[TEST] menus focus=launcher:Exit\n", 6)) << run.output();
    drive.key(XK_Return);
    EXPECT_EQ(run.wait(10s * scale), 0) << run.output();
}

} // namespace mod_config_write
