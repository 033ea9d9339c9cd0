// The shipped program started from another working folder, as a desktop launcher starts it: the
// menus' assets are found beside the program, so Escape draws the settings over the game and a
// window close asks first; with no assets anywhere, one line says the menus are off and where
// it looked, and a window close quits at once.
#include <gtest/gtest.h>

#include "process_harness.h"
#include "whole_game_view.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>

#include "menu_driver.h"
#include "program_fixture.h"

using namespace program_test;
using namespace std::chrono_literals;

// On the desktop.
class WorkingFolder : public ProgramWithWindow {};

TEST_F(WorkingFolder, FromAnotherFolderTheMenusComeFromBesideTheProgram) {
    ProgramRun program = whole_game_program(whole_game::rom());
    const Install& install = program.install;
    Process& run = program.start_in("home").start();
    whole_game::RdramView rdram;
    ASSERT_TRUE(whole_game::wait_for_the_game(run, rdram, 30s * whole_game::scale)) << run.output();
    ASSERT_TRUE(run.wait_for_text("[ZORVA] cartridge ROM readable", 60s)) << run.output();

    WindowDriver drive(run);
    ASSERT_NE(drive.w, 0u);
    Screenshot shot;
    drive.key(XK_Escape);
    const bool drawn = grab_until(run.pid, shot, [&] { return settings_modal_drawn(shot); }, 20s);
    ASSERT_TRUE(drawn) << "Escape drew no settings\n" << run.output();
    drive.key(XK_Escape);

    ASSERT_TRUE(close_window(title, run.pid)) << run.output();
    std::this_thread::sleep_for(1s);
    int status = 0;
    EXPECT_EQ(waitpid(run.pid, &status, WNOHANG), 0) << "the window close quit without asking\n" << run.output();
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.wait(5s * whole_game::scale), 0) << run.output();
    const std::string out = run.output();
    EXPECT_EQ(out.find("the menus are off"), std::string::npos) << out;
    // The one font the assets do not ship, looked for in the assets beside the program.
    EXPECT_NE(out.find("Failed to load font face from '" + (install.dir / "assets" / "NotoEmoji-Regular.ttf").string() + "'"),
              std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(install.working_folder / "userdata")) << "the data folder is the program's";
}

TEST_F(WorkingFolder, WithoutAssetsOneLineSaysTheMenusAreOffAndWhereItLooked) {
    ProgramRun program = shipped_program();
    const Install& install = program.install;
    Process& run = program.rom(whole_game::rom()).start_in("home").start();
    whole_game::RdramView rdram;
    ASSERT_TRUE(whole_game::wait_for_the_game(run, rdram, 30s * whole_game::scale)) << run.output();
    const std::string line = "[ZORVA] the menus are off: no assets/kravel.rcss in the working folder (" +
                             install.working_folder.string() + ") or next to the program (" + install.dir.string() +
                             ")\n";
    ASSERT_TRUE(wait_for_window(title, 20s, run.pid)) << run.output();
    ASSERT_TRUE(close_window(title, run.pid)) << run.output();
    EXPECT_EQ(run.wait(5s * whole_game::scale), 0) << "a window close without the menus quits\n" << run.output();
    EXPECT_EQ(count_of(run.output(), line), 1u) << run.output();
}
