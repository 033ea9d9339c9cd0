// The program run as a process: start-up messages, the boot of a synthetic game, the window,
// shutdown on window close, controller hot-plug and call tracing.
#include <gtest/gtest.h>

// Before X11's headers, whose macros (None) clash with the code's names.
#include "game/game_code.h"
#include "kravel_test/audio.h"
#include "kravel_test/front_end_data.h"
#include "kravel_test/choice_data.h"
#include "kravel_test/mode4_data.h"
#include "kravel_test/subscreen_data.h"
#include "kravel_test/records_data.h"
#include "kravel_test/records_view_data.h"
#include "kravel_test/two_pad_data.h"
#include "kravel_test/race_times_data.h"
#include "kravel_test/calls.h"
#include "kravel_test/course_fixture.h"
#include "kravel_test/drawing_data.h"
#include "kravel_test/game_doubles.h"
#include "kravel_test/pictures.h"
#include "kravel_test/race_course.h"
#include "kravel_test/hud_data.h"
#include "kravel_test/race_data.h"
#include "kravel_test/rom_builder.h"
#include "kravel_test/scene_data.h"
#include "kravel_test/showcase_data.h"
#include "kravel_test/spectrum.h"
#include "kravel_test/uniform_pictures.h"
#include "n64_image.h"
#include "process_harness.h"
#include "race_run.h"
#include "support/gbi_encoder.h"
#include "dlr/tools/graphics_panel.h"
#include "dlr/tools/preset_editors.h"
#include "dlr/services/user_configuration.h"
#include "platform/sanitizers.h"

#include <imgui.h>
#include <imgui_internal.h>


#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "kravel/files.h"
#include "camera_reference_program.h"
#include "vehicle_reference_program.h"
#include "objects_reference_program.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/process.h"
#include "kravel_test_paths.h"
#include "menu_driver.h"
#include "program_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace program_test;


TEST(ProgramStartup, DataFolderThatCannotBeCreatedIsReportedAndEndsTheProgram) {
    Install install(OSTREVAN_SHIPPED);
    write_bytes(install.dir / "base.z64", synthetic_rom(KRAVEL_EXPECTED_CRC_PAIR));
    write_bytes(install.dir / "userdata", std::vector<uint8_t>(16, 0));  // a file in the folder's place
    Process run = launch(install, {}, {{"SDL_VIDEODRIVER", "dummy"}});
    EXPECT_EQ(run.wait(20s), 1);
    const std::string out = run.output();
    EXPECT_NE(out.find("[ZORVA] Could not create the data folder"), std::string::npos) << out;
    EXPECT_EQ(fs::file_size(install.dir / "userdata"), 16u);
}

TEST(ProgramStartup, RomProblemsAreReportedAndEndTheProgramWithStatus1) {
    struct Case {
        const char* name;
        std::vector<uint8_t> rom;   // empty: no ROM at all
        std::string message;
    };
    std::vector<uint8_t> junk(4096, 0x5A);
    const std::vector<Case> cases = {
        {"no ROM", {}, "[ZORVA] Could not find the game ROM.\n\nPut your BRANDOVIL ROM next to this exe and name "
                       "it base.z64, or drag the ROM onto the exe.\n"},
        {"not a ROM", junk, "[ZORVA] That file is not an N64 ROM:\n"},
        {"another game", synthetic_rom(0x1122334455667788ull),
         "[ZORVA] That ROM is not BRANDOVIL (or not the same version this build was made from):\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install install(OSTREVAN_SHIPPED);
        if (!c.rom.empty()) write_bytes(install.dir / "base.z64", c.rom);
        Process run = launch(install, {}, {{"SDL_VIDEODRIVER", "dummy"}});
        EXPECT_EQ(run.wait(20s), 1);
        const std::string out = run.output();
        EXPECT_NE(out.find("[ZORVA] starting\n"), std::string::npos) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Once on standard error (the message box adds no second copy).
        const std::string first_line = c.message.substr(std::string("[ZORVA] ").size(), c.message.find('\n') - 8);
        EXPECT_EQ(count_of(out, first_line), 1u) << out;
        if (!c.rom.empty()) {
            EXPECT_NE(out.find((install.dir / "base.z64").string()), std::string::npos) << out;
        }
        EXPECT_FALSE(fs::exists(install.dir / "userdata" / "universal.n64.project.z64"));
    }
}

// The shipped program on a ROM with the boot's data and the sound's but no course: the boot,
// the start-up screens, the title menu and game mode 4's screens run on translated code alone
// (no "Failed to find function"); player 1's A (Space), pressed again and again, leads into the
// race's set-up, which reads the triangles of the course this ROM lacks through a null pointer:
// the CPU exception's report at N64 address 0x00000002, the memory dump, the end by SIGSEGV.
TEST_F(ProgramWithWindow, ShippedProgramRunsIntoTheRaceSetUpOfACourseTheRomLacks) {
    Install install(OSTREVAN_SHIPPED);
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    rom.with_boot_data();
    write_with_game_sound(rom, install.dir / "base.z64");
    Process run = launch(install, {}, {{"SDL_VIDEODRIVER", "x11"}});
    ASSERT_TRUE(wait_for_window(title, 20s, run.pid)) << run.output();
    Display* d = display();
    const Window w = find_window(d, DefaultRootWindow(d), title, run.pid);
    ASSERT_NE(w, 0u);
    Window old_focus = 0;
    int old_revert = 0;
    XGetInputFocus(d, &old_focus, &old_revert);
    const KeyCode space = XKeysymToKeycode(d, XK_space);
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    int status = -1;
    while (status < 0 && std::chrono::steady_clock::now() < deadline) {
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XTestFakeKeyEvent(d, space, True, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
        XTestFakeKeyEvent(d, space, False, CurrentTime);
        XSync(d, False);
        for (int i = 0; i < 25 && status < 0; i++) {
            int raw = 0;
            if (waitpid(run.pid, &raw, WNOHANG) == run.pid) {
                run.pid = -1;
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
    }
    XSetInputFocus(d, old_focus, old_revert, CurrentTime);
    XSync(d, False);
    const std::string out = run.output();
    // AddressSanitizer owns the fault signals in a sanitizer build: it ends the program, with status 1.
    EXPECT_EQ(status, KRAVEL_ASAN ? 1 : 128 + SIGSEGV) << out;
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "CPU exception"), 1u) << out;
    const std::size_t crash = out.find("[ZORVA] CPU exception 0xC0000005 (read from address 0x");
    ASSERT_NE(crash, std::string::npos) << out;
    const std::string at = ") = N64 address 0x00000002\n";
    EXPECT_EQ(out.substr(out.find(')', crash), at.size()), at) << out;
    EXPECT_EQ(fs::file_size(install.dir / "zorva_crash_rdram.bin"), 8u << 20);
}

TEST(ProgramStartup, ProgramWithoutTheGameTableReportsTheMissingGameCode) {
    Install install(OSTREVAN_WITHOUT_GAME_CODE);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    Process run = launch(install, {}, {{"SDL_VIDEODRIVER", "dummy"}});
    EXPECT_EQ(run.wait(20s), 1);
    const std::string out = run.output();
    EXPECT_EQ(count_of(out, "The game code is missing from this build"), 1u) << out;
}

TEST_F(ProgramWithWindow, BootsTheGameOnTheGameStartThreadAndEndsWhenTheWindowCloses) {
    Install install(OSTREVAN_SYNTHETIC);
    // A byte-swapped (.v64) image dropped on the program: it is stored normalised.
    std::vector<uint8_t> rom = synthetic_rom();
    std::vector<uint8_t> swapped = rom;
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    write_bytes(install.dir / "dropped.V64", swapped);
    Process run = launch(install, {(install.dir / "dropped.V64").string()}, env("return"));
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("[TEST] entry on \"Game Start Thre\": tv=1 rombase=B0000000 reset=0 memsize=00800000 "
                       "code=3C1A8000\n"),
              std::string::npos)
        << out;
    // The code copy goes through the cartridge DMA and its log.
    EXPECT_NE(out.find("[ZORVA] dma rom=0x001000 ram=0x80000400 size=0x100000\n"), std::string::npos) << out;
    EXPECT_EQ(read_bytes(install.dir / "userdata" / "universal.n64.project.z64"), rom);
    EXPECT_TRUE(window_exists(title, run.pid));
    // The program ends by itself, not by the quit watchdog (status 4, after 2 s) while a thread of
    // the game runs.
    ASSERT_TRUE(closes_cleanly(run, 10s));
    // No tracing without a watch list.
    EXPECT_EQ(run.output().find("[ZORVA] call "), std::string::npos);
    EXPECT_FALSE(fs::exists(install.dir / "zorva_rdram.bin"));
}

// A start-up hook of the test build sets the document layer up behind the window: a Tab typed on
// the window moves the focus from the first button to the second, and closing the window shuts
// the layer down before the program ends with status 0.
TEST_F(ProgramWithWindow, DocumentLayerTakesTheWindowsKeysAndShutsDownAtTheClose) {
    ProgramRun program = synthetic_program("document");
    program.set("SYNTHETIC_BASE_SHEET", std::string(KRAVEL_SOURCE_ROOT) + "/KravelFrontend/kraveldoc/tests/data/base.rcss");
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] document ready", 20s)) << run.output();
    EXPECT_NE(run.output().find("[TEST] focus first\n[TEST] document ready focus=first\n"), std::string::npos)
        << run.output();
    // The driver gives the keyboard focus back where it was: the windows of later tests take it
    // from the pointer.
    WindowDriver* drive = program.window(10s);
    ASSERT_NE(drive, nullptr) << run.output();
    ASSERT_NE(drive->w, 0u);
    // The window takes the keyboard once it is mapped; type until the layer has seen the key.
    ASSERT_TRUE(drive->press_until_count(XK_Tab, "[TEST] focus second", 0, 20, 500ms)) << run.output();
    EXPECT_EQ(run.output().find("[TEST] document log"), std::string::npos) << run.output();
    ASSERT_TRUE(program.closes_cleanly(10s));
    EXPECT_NE(run.output().find("[TEST] document layer shut down\n"), std::string::npos) << run.output();
}

TEST_F(ProgramWithWindow, GameThreadThatNeverYieldsIsStoppedAtTheLoopPoll) {
    ProgramRun program = synthetic_program("spin");
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] game thread running", 20s)) << run.output();
    std::this_thread::sleep_for(200ms);
    // Stopped at the loop poll, not by the quit watchdog while it waits for the Game Start Thread.
    ASSERT_TRUE(closes_cleanly(run, 10s));
    EXPECT_EQ(run.output().find("it was waiting for the Game Start Thread"), std::string::npos);
}

TEST_F(ProgramWithWindow, HungShutdownIsEndedByTheWatchdogWithAFailureStatus) {
    ProgramRun program = synthetic_program("hang");
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] game thread running", 20s)) << run.output();
    const auto closed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 4) << run.output();
    // Never before its 2 seconds (a loaded machine may only make it later).
    EXPECT_GE(std::chrono::steady_clock::now() - closed_at, 1900ms);
    EXPECT_NE(run.output().find("[ZORVA] shutdown did not finish within 2 seconds"), std::string::npos);
}

TEST_F(ProgramWithWindow, ControllerPluggedInAndRemovedAtRunTime) {
    ProgramRun program = synthetic_program("hotplug");
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_NE(out.find("[ZORVA] no controller found (keyboard only); plug one in any time\n"), std::string::npos);
    const size_t on = out.find("[ZORVA] controller connected: ");
    const size_t off = out.find("[ZORVA] controller disconnected\n");
    ASSERT_NE(on, std::string::npos) << out;
    ASSERT_NE(off, std::string::npos) << out;
    EXPECT_LT(on, off);
}

TEST_F(ProgramWithWindow, WatchedFunctionsAreTracedWhenAWatchListIsGiven) {
    ProgramRun program = synthetic_program("trace");
    program.set("ZORVA_WATCH", "func_80000500, func_80000600");
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_NE(out.find("[ZORVA] watching 2 function(s)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] call func_80000500 a0=00000029 "), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] ret  func_80000500 v0=0000002A\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] call func_80000600 a0=00000015 "), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] ret  func_80000600 v0=0000002A\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("func_80000400 a0"), std::string::npos);   // not in the list
}

TEST_F(ProgramWithWindow, OsRoutinesAreFoundAfterBootWithoutOverridingTheGameTable) {
    ProgramRun program = synthetic_program("lookup");
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    const size_t at = out.find("[TEST] lookup ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    EXPECT_NE(line.find("osSendMesg=1 osEepromWrite=1 "), std::string::npos) << line;
    EXPECT_NE(line.find("=1 table=1"), std::string::npos) << line;
}

// The translated SDK routines of the matrix, trigonometry, printing, memory and 64-bit, PI and
// VI-manager interface tables, each at its N64 address after the boot.
TEST_F(ProgramWithWindow, SdkRoutinesAreFoundAtTheirAddressesAfterBoot) {
    const std::pair<uint32_t, const char*> table[] = {
        {0x8006C330, "guMtxIdentF"}, {0x8006ABB0, "guScaleF"}, {0x8006B750, "guTranslateF"},
        {0x8006B7F0, "guRotateF"}, {0x8006BA60, "guPerspectiveF"}, {0x8006BCF0, "guLookAtF"},
        {0x8006C0C0, "guMtxCatF"}, {0x8006C020, "guMtxXfmF"}, {0x8006D240, "guNormalize"},
        {0x8006C230, "guMtxF2L"}, {0x8006C3E8, "guMtxL2F"}, {0x8006C3B8, "guMtxIdent"},
        {0x8006AC04, "guScale"}, {0x8006B798, "guTranslate"}, {0x8006B984, "guRotate"},
        {0x8006BC90, "guPerspective"}, {0x8006BFA8, "guLookAt"},
        {0x80066D50, "sinf"}, {0x8006AC80, "cosf"}, {0x8006ADF0, "sqrtf"}, {0x8006B6E0, "sins"},
        {0x8006AC50, "coss"},
        {0x8006BA04, "sprintf"}, {0x8006B9E0, "sprintfAppend"}, {0x800766C0, "_Printf"},
        {0x80076050, "_PrintField"}, {0x8007AAD0, "_IntToText"}, {0x8007B2E0, "_FloatToText"},
        {0x8007AD70, "_FloatLayout"}, {0x8007BD70, "ldiv"}, {0x8007BC70, "lldiv"},
        {0x8006C4A0, "bzero"}, {0x8006CD40, "memcpy"}, {0x8006CD6C, "strlen"}, {0x8006CD94, "strchr"},
        {0x8006CD00, "func_8006CD00"}, {0x8006CD1C, "func_8006CD1C"}, {0x8006C56C, "__ull_rem"},
        {0x8006C610, "__ll_rem"}, {0x8006C6D8, "__ull_divremi"}, {0x8006C738, "__ll_mod"},
        {0x8006C7D4, "__ll_rshift"}, {0x8006C890, "__d_to_ll"}, {0x8006C8C8, "__d_to_ull"},
        {0x8006C968, "__f_to_ull"}, {0x8006CA04, "__ll_to_d"}, {0x80077FC0, "__osViGetCurrent"},
        {0x80078350, "__osSpReadStatus"}, {0x8007B840, "__osGlobalIntMaskClear"},
        {0x8007BBD0, "__osGlobalIntMaskSet"}, {0x8007B2D8, "func_8007B2D8"}, {0x8007BE00, "func_8007BE00"},
        {0x8007BE08, "func_8007BE08"}, {0x8007BF18, "func_8007BF18"}, {0x8007BF34, "func_8007BF34"},
        {0x8007BF70, "func_8007BF70"}, {0x8007C02C, "func_8007C02C"},
        {0x80078C40, "__osPiCreateAccessQueue"}, {0x80078C90, "__osPiGetAccess"},
        {0x80078CD4, "__osPiRelAccess"}, {0x800786F0, "__osSpSetStatus"}, {0x80078360, "bcopy"},
        {0x80079C2C, "__osPiPostEvent"}, {0x80079B44, "__osPiDriveInterrupt"},
        {0x8006F7F0, "osCreateViManager"}, {0x8006F980, "viManagerThreadMain"},
        {0x8006FCB0, "viCurrentContextFramebuffer"}, {0x8006FCF0, "viNextContextFramebuffer"},
        {0x8006FED0, "spTaskVirtualToPhysical"}, {0x80070830, "osPairedWordRead"},
        {0x800708A0, "exceptionVectorJump"}, {0x80070D9C, "threadPushAndDispatch"},
        {0x80070DB4, "threadFaultAndDispatch"}, {0x80070DE4, "eventPostFromException"},
        {0x80070E98, "threadCoprocessorFault"}, {0x80071014, "threadQueuePopHead"},
    };
    std::string addresses;
    for (const auto& [vram, name] : table) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%s%08X", addresses.empty() ? "" : ",", vram);
        addresses += hex;
    }
    ProgramRun program = synthetic_program("sdk");
    program.set("SYNTHETIC_ADDRESSES", addresses);
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    for (const auto& [vram, name] : table) {
        char line[96];
        std::snprintf(line, sizeof line, "[TEST] sdk %08X %s\n", vram, name);
        EXPECT_NE(out.find(line), std::string::npos) << line;
    }
}

TEST_F(ProgramWithWindow, QuitAtAnyMomentOfStartUpEndsWithStatus0AndLosesNothing) {
    // A large image, so that reading, storing and booting it take a while.
    std::vector<uint8_t> rom = synthetic_rom();
    rom.resize(8u << 20);
    for (size_t i = 0x102000; i < rom.size(); i += 4096) rom[i] = uint8_t(i >> 12);
    std::vector<uint8_t> saved(0x20000);
    for (size_t i = 0; i < saved.size(); ++i) saved[i] = uint8_t(i * 13 + 5);
    struct Run {
        int delay_ms;
        std::unique_ptr<Install> install;
        Process process;
        std::chrono::steady_clock::time_point window_seen{};
        bool closed = false;
    };
    // From the moment the window appears to well past the boot (the game starts 500 ms in), two
    // programs at a time, each closed by its own window. A quit during the renderer's set-up
    // ends that set-up at its next step (device, swap chain, each shader pipeline), so the 2 s
    // quit watchdog holds under the sanitizers too.
    for (int batch = 0; batch < 5; ++batch) {
        std::vector<Run> runs(2);
        for (size_t i = 0; i < runs.size(); ++i) {
            Run& r = runs[i];
            r.delay_ms = int(batch + 5 * i) * 100;
            r.install = std::make_unique<Install>(OSTREVAN_SYNTHETIC);
            write_bytes(r.install->dir / "base.z64", rom);
            fs::create_directories(r.install->dir / "userdata" / "saves");
            write_bytes(r.install->dir / "userdata" / "saves" / "universal.n64.project.bin", saved);
            r.process = launch(*r.install, {}, env("return"));
        }
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        for (size_t open = runs.size(); open > 0 && std::chrono::steady_clock::now() < give_up;) {
            std::this_thread::sleep_for(5ms);
            const auto now = std::chrono::steady_clock::now();
            for (Run& r : runs) {
                if (r.closed) continue;
                if (r.window_seen == std::chrono::steady_clock::time_point{}) {
                    if (window_exists(title, r.process.pid)) r.window_seen = now;
                } else if (now - r.window_seen >= std::chrono::milliseconds(r.delay_ms)) {
                    r.closed = close_window(title, r.process.pid);
                    open -= r.closed;
                }
            }
        }
        for (Run& r : runs) {
            SCOPED_TRACE(r.delay_ms);
            EXPECT_TRUE(r.closed);
            EXPECT_EQ(r.process.wait(15s), 0) << r.process.output();
            const std::string out = r.process.output();
            EXPECT_EQ(out.find("uncaught exception"), std::string::npos) << out;
            EXPECT_EQ(read_bytes(r.install->dir / "userdata" / "saves" / "universal.n64.project.bin"), saved);
            EXPECT_EQ(read_bytes(r.install->dir / "userdata" / "universal.n64.project.z64"), rom);
        }
    }
}

TEST_F(ProgramWithWindow, ControllersReachTheGamesControllerReadAndRumbleReachesThePad) {
    // "Background Input Mode" reaches SDL: off from the settings file (the default is on).
    {
        Install install(OSTREVAN_SYNTHETIC);
        write_bytes(install.dir / "base.z64", synthetic_rom());
        fs::create_directories(install.dir / "userdata");
        std::ofstream(install.dir / "userdata" / "general.json") << R"({"background_input_mode": "Off"})";
        Process run = launch(install, {}, env("pad"));
        ASSERT_TRUE(run.wait_for_text("[TEST] rumble high=", 30s)) << run.output();   // the mode's end
        ASSERT_TRUE(closes_cleanly(run, 10s));
        EXPECT_NE(run.output().find("[TEST] background input 0\n"), std::string::npos) << run.output();
    }
    // With the default (on), the pads reach the game whichever window has the focus (other
    // tests' windows come and go on the same display).
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    Process run = launch(install, {}, env("pad"));
    ASSERT_TRUE(run.wait_for_text("[TEST] rumble high=", 30s)) << run.output();
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_NE(out.find("[TEST] background input 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] controller connected: "), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] joystick connected (generic mapping): Test Stick, 2 axes, 6 buttons, 0 hats\n"),
              std::string::npos)
        << out;
    // Controller 1 is present; A from the pad, L from the joystick's button 4, the stick fully
    // left on the console's gate (about 80 along an axis), not up or down.
    const std::string pad = line_of(out, "[TEST] pad ");
    EXPECT_EQ(pad.substr(0, std::string("[TEST] pad bits=01 buttons=8020 x=").size()),
              "[TEST] pad bits=01 buttons=8020 x=")
        << out;
    int x = 0, y = 1;
    ASSERT_EQ(std::sscanf(pad.c_str(), "[TEST] pad bits=01 buttons=8020 x=%d y=%d", &x, &y), 2) << pad;
    EXPECT_LE(x, -78);
    EXPECT_GE(x, -84);
    EXPECT_EQ(y, 0);
    unsigned high = 0;
    ASSERT_EQ(std::sscanf(line_of(out, "[TEST] rumble high=").c_str(), "[TEST] rumble high=%u", &high), 1);
    EXPECT_GT(high, 0u);
}

TEST_F(ProgramWithWindow, TlbTranslatesAndHandsAMissToTheGamesFaultHandler) {
    ProgramRun program = synthetic_program("tlb");
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_NE(out.find("[TEST] osVirtualToPhysical 00100010\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[TEST] fault of thread 6: cause 8 at 00600020\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[TEST] tlb read C0FFEE00\n"), std::string::npos) << out;
}

TEST_F(ProgramWithWindow, SaveWrittenAfterTheSaveThreadStoppedReachesTheFile) {
    const std::pair<const char*, int> cases[] = {{"savehang", 4}, {"savefatal", 1}};
    for (const auto& [mode, status] : cases) {
        SCOPED_TRACE(mode);
        Install install(OSTREVAN_SYNTHETIC);
        write_bytes(install.dir / "base.z64", synthetic_rom());
        Process run = launch(install, {}, env(mode));
        ASSERT_TRUE(wait_for_window(title, 20s, run.pid)) << run.output();
        ASSERT_TRUE(run.wait_for_text("[TEST] entry on", 20s)) << run.output();
        ASSERT_TRUE(close_window(title, run.pid));
        EXPECT_EQ(run.wait(10s), status) << run.output();
        ASSERT_NE(run.output().find("[TEST] saved after the quit"), std::string::npos) << run.output();
        const std::vector<uint8_t> file = read_bytes(install.dir / "userdata" / "saves" / "universal.n64.project.bin");
        ASSERT_EQ(file.size(), 0x20000u);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(file[24 + i], 0xA0 + i) << i;
    }
}

// A window close while the save is being written on a slow disk (its sync takes 3 s): the
// quit watchdog waits for the write, the shutdown ends cleanly and the save is on disk.
TEST_F(ProgramWithWindow, QuitDuringASlowSaveWriteWaitsForIt) {
    ProgramRun program = synthetic_program("slowsave");
    Process& run = program.start();
    ASSERT_TRUE(wait_for_window(title, 20s, run.pid)) << run.output();
    ASSERT_TRUE(run.wait_for_text("[TEST] the save's sync held for 3 s", 20s)) << run.output();
    const auto closed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(20s), 0) << run.output();
    EXPECT_GE(std::chrono::steady_clock::now() - closed_at, 2500ms);
    EXPECT_EQ(run.output().find("shutdown did not finish"), std::string::npos) << run.output();
    const std::vector<uint8_t> file = read_bytes(program.dir() / "userdata" / "saves" / "universal.n64.project.bin");
    ASSERT_EQ(file.size(), 0x20000u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(file[24 + i], 0xB0 + i) << i;
}

// The program as shipped with the doubles of the untranslated neighbours: the game boots from its
// entry on the Game Start Thread, its threads stand at their priorities, game steps and frame
// builds alternate, each frame's task reaches the renderer from frame contexts 0 and 1 in turn,
// and a window close ends the program with status 0.
TEST_F(ProgramWithWindow, GameBootsAndRunsItsFrameLoop) {
    Install install(OSTREVAN_DOUBLES);
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    rom.fill(0x800C7CD0, 0x100400 - 0xC7CD0, [](std::uint32_t) { return 0xA5; });   // over the BSS
    rom.word(0x800C7CCC, 0xC0DE1234);   // just below it, kept
    rom.with_boot_data();
    write_with_game_sound(rom, install.dir / "base.z64");
    Process run = launch(install, {}, env("doubles"));
    ASSERT_TRUE(run.wait_for_text("[TEST] threads ", 20s)) << run.output();
    // A second of the loop: 60 retraces, each a game step or a frame build.
    const auto services = [&] {
        const std::string out = run.output();
        std::size_t n = 0;
        for (std::size_t at = out.find("[TEST] service"); at != std::string::npos; at = out.find("[TEST] service", at + 1)) n++;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (services() < 80 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();

    EXPECT_NE(out.find("[TEST] boot on \"Game Start Thre\" bss=zero below=C0DE1234\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[TEST] threads idle=0 main=10 sched=13 vi=254 vi_waiting=1\n"), std::string::npos) << out;
    // Game steps and frame builds alternate; the built frames' tasks come from contexts 0, 1, 0, ...
    // (a frame is skipped, and sends nothing, while two tasks are outstanding).
    // The close may come in the middle of a step or a build: only what the last service ends
    // is counted.
    const std::size_t last_service = out.rfind("[TEST] service after=");
    ASSERT_NE(last_service, std::string::npos) << out;
    std::vector<char> main_order;
    std::vector<std::uint32_t> tasks;
    std::size_t steps = 0, draws = 0;
    std::istringstream lines(out.substr(0, out.find('\n', last_service)));
    for (std::string line; std::getline(lines, line);) {
        if (line == "[TEST] step") steps++;
        if (line.rfind("[TEST] frame ", 0) == 0) draws++;
        if (line == "[TEST] service after=step") main_order.push_back('s');
        if (line == "[TEST] service after=build") main_order.push_back('b');
        if (line.rfind("[TEST] task data=", 0) == 0) tasks.push_back(std::uint32_t(std::stoul(line.substr(17, 8), nullptr, 16)));
    }
    ASSERT_GE(main_order.size(), 80u) << out.substr(0, 2000);
    for (std::size_t i = 0; i < main_order.size(); i++) EXPECT_EQ(main_order[i], i % 2 == 0 ? 's' : 'b') << i;
    const std::size_t builds = std::size_t(std::count(main_order.begin(), main_order.end(), 'b'));
    EXPECT_EQ(steps, std::size_t(std::count(main_order.begin(), main_order.end(), 's')));
    EXPECT_LE(draws, builds);
    EXPECT_GE(draws, builds / 2) << "most frames are built";
    EXPECT_LE(tasks.size(), draws);
    ASSERT_GE(tasks.size(), draws / 2);
    for (std::size_t i = 0; i < tasks.size(); i++) {
        EXPECT_EQ(tasks[i], (i % 2 == 0 ? 0x8016C518u : 0x801850F8u) + 27576u) << i;
    }
}

// The race scenario of the test build from a fresh data folder, on a ROM with the game's sound
// data, through SDL's disk driver: nothing sounds before the countdown; then the engine (sound 4,
// the selector 1) peaks at its pitch and the kind-1 node's ambience (sound 9) sounds; music 22
// comes in 30 steps into the countdown; in the race music 4 plays beside the engine and the
// ambience and 22 is gone; the frames arrive in order; over 10 s the audio thread builds 22050
// samples a second within 1%, what the device plays; no function is missing.
TEST_F(ProgramWithWindow, RaceScenarioPlaysTheEngineAndTheMusicOnTheAudioDevice) {
    namespace sound = kravel_test::audio::game_sound;
    Install install(OSTREVAN_DOUBLES);
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    rom.with_boot_data();
    kravel_test::race_course::place(rom, kravel_test::race_course::camera_constants());
    kravel_test::race_course::place(rom, kravel_test::race_course::course());
    write_with_game_sound(rom, install.dir / "base.z64");
    const fs::path disk = install.dir / "audio.raw";
    std::map<std::string, std::string> environment = env("doubles");
    environment["DOUBLES_RACE"] = "1";
    environment["SDL_AUDIODRIVER"] = "disk";
    environment["SDL_DISKAUDIOFILE"] = disk.string();
    environment["DOUBLES_AUDIO_FRAMES"] = "882";   // 40 ms buffers
    Process run = launch(install, {}, environment);
    ASSERT_TRUE(run.wait_for_text("[TEST] race state=3 step=450 ", 60s)) << run.output().substr(0, 4000);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;

    // The frames handed over between the steps 60 and 360 (10 s of game steps at 30 a second).
    struct Step {
        long long ms = -1, written = -1;
        unsigned long long samples = 0, queued = 0, misordered = 0, loud = 0;
    };
    std::map<int, Step> steps;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int state = 0, step = 0;
        Step s;
        if (std::sscanf(line.c_str(),
                        "[TEST] race state=%d step=%d ms=%lld samples=%llu queued=%llu misordered=%llu loud=%llu written=%lld",
                        &state, &step, &s.ms, &s.samples, &s.queued, &s.misordered, &s.loud, &s.written) == 8) {
            steps[step] = s;
        }
    }
    ASSERT_TRUE(steps.count(1) && steps.count(4) && steps.count(60) && steps.count(360) && steps.count(450))
        << out.substr(0, 4000);
    // Silent before the countdown: every frame handed over before the countdown's first update
    // (the race set-up has run) holds only zeros; the sound comes within the next steps.
    EXPECT_GT(steps[1].queued, 0u);
    EXPECT_EQ(steps[1].loud, 0u) << "of " << steps[1].queued << " frames before the countdown";
    EXPECT_GT(steps[4].loud, 0u) << "the countdown's sounds";
    // The music channel takes music 22 in the update of the 30th step of the countdown (the
    // step of state 1 and 29 of state 2) and music 4 in the race's first, and no other song.
    const auto line_at = [&](const std::string& text) { return out.find(text); };
    const auto step_at = [&](int state, int step) {
        return line_at("[TEST] race state=" + std::to_string(state) + " step=" + std::to_string(step) + " ");
    };
    ASSERT_NE(step_at(3, 122), std::string::npos);
    EXPECT_GT(line_at("[TEST] music song=16 "), step_at(2, 29));
    EXPECT_LT(line_at("[TEST] music song=16 "), step_at(2, 30));
    EXPECT_GT(line_at("[TEST] music song=04 "), step_at(3, 121));
    EXPECT_LT(line_at("[TEST] music song=04 "), step_at(3, 122));
    {
        std::istringstream songs(out);
        std::set<std::string> seen;
        for (std::string line; std::getline(songs, line);) {
            if (line.rfind("[TEST] music song=", 0) == 0) seen.insert(line.substr(18, 2));
        }
        EXPECT_EQ(seen, (std::set<std::string>{"00", "16", "04"}));
    }
    // The frames arrive in order: each one handed over follows the one before in the rotation of
    // the three output records. Only a task that the host runs later than the next retrace (an
    // overloaded machine, as an overrunning RSP on the console) repeats one frame and skips the
    // next; a done message that overtook the retrace did that to every other frame.
    EXPECT_GT(steps[450].queued, 600u);
    EXPECT_LE(steps[450].misordered, steps[450].queued / 100) << "of " << steps[450].queued << " frames";
    // Over about 900 audio frames of music and effects the audio heap hands out nothing more.
    const std::string heap_at_1 = line_of(out, "[TEST] race heap=");
    const std::string heap_at_450 = line_of(out.substr(out.find(heap_at_1) + 1), "[TEST] race heap=");
    ASSERT_NE(heap_at_1.find(" step=1"), std::string::npos) << heap_at_1;
    ASSERT_NE(heap_at_450.find(" step=450"), std::string::npos) << heap_at_450;
    EXPECT_EQ(heap_at_1.substr(0, 25), heap_at_450.substr(0, 25));
    // The frames follow the device through the AI length word: the audio thread builds what the
    // device plays. The test build opens the device with 882-frame buffers, which SDL's disk
    // driver plays one per 40 ms sleep: 22050 a second, less the driver's own time per buffer on
    // an idle machine (with 1024 frames it would sleep 46 ms for 46.4 and play 22261). A loaded
    // host wakes the driver late, 0.3 to 1.5 ms a buffer, and then the device itself plays 1 to
    // 4% fewer: the rate's failure message shows what it played. Its file grows by 1024 samples
    // at a time, and a period that finds fewer queued is filled up with silence.
    const double seconds = double(steps[360].ms - steps[60].ms) / 1000.0;
    ASSERT_GT(seconds, 9.9);
    // The samples the game's frames hold against the host clock over those 10 s, as the slope of
    // a least-squares line through the 301 steps: the queue ahead of the device rises and falls
    // by a buffer at every period, which the difference of two points would count (up to 0.4%).
    double mean_ms = 0, mean_samples = 0;
    for (int k = 60; k <= 360; k++) {
        ASSERT_TRUE(steps.count(k)) << k;
        mean_ms += double(steps[k].ms) / 301;
        mean_samples += double(steps[k].samples) / 301;
    }
    double sum_xy = 0, sum_xx = 0;
    for (int k = 60; k <= 360; k++) {
        sum_xy += (double(steps[k].ms) - mean_ms) * (double(steps[k].samples) - mean_samples);
        sum_xx += (double(steps[k].ms) - mean_ms) * (double(steps[k].ms) - mean_ms);
    }
    const double rate = 1000.0 * sum_xy / sum_xx;
    ASSERT_GE(steps[60].written, 0);
    const double device_rate = double(steps[360].written - steps[60].written) / seconds;
    // The game's own rate is pinned when the device kept time (within half of the 1%, as the
    // device's figure holds a buffer's jitter); a device that a loaded host played slow is
    // followed (the check against what it played), and its rate is reported.
    if (std::abs(device_rate - 22050.0) <= 0.005 * 22050.0) {
        EXPECT_NEAR(rate, 22050.0, 0.01 * 22050.0) << seconds << " s, the device played " << device_rate << " a second";
    } else {
        std::cout << "the device played " << device_rate << " a second (a loaded host): the game built " << rate
                  << ", checked against the device\n";
    }
    EXPECT_NEAR(rate, device_rate, 0.02 * device_rate) << seconds << " s";
    EXPECT_NEAR(device_rate, 22050.0, 0.1 * 22050.0) << seconds << " s";

    // What the device played: the left channel of the stereo 16-bit file.
    std::vector<std::uint8_t> bytes = read_bytes(disk);
    std::vector<double> left;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) left.push_back(double(std::int16_t(bytes[i] | bytes[i + 1] << 8)));
    std::size_t onset = 0;
    while (onset < left.size() && left[onset] == 0.0) onset++;
    ASSERT_LT(onset + 6 * 22050, left.size()) << "sound starts, and 6 s of it were written";
    constexpr std::size_t n = 8192;   // bins of 22050 / 8192 Hz: a sound of c cycles a loop is at bin 4c
    const auto spectrum = [&](double from_seconds) {
        const std::size_t at = onset + std::size_t(from_seconds * 22050);
        return kravel_test::spectrum::magnitudes(std::vector<double>(left.begin() + std::ptrdiff_t(at),
                                                                     left.begin() + std::ptrdiff_t(at + n)));
    };
    const auto level = [](const std::vector<double>& m, int cycles) {
        const std::size_t bin = std::size_t(cycles) * (n / sound::loop_samples);
        double top = 0, here = 0;
        for (double v : m) top = std::max(top, v);
        for (std::size_t b = bin - 2; b <= bin + 2; b++) here = std::max(here, m[b]);
        return here / top;
    };
    const int engine = sound::effect_cycles(4), ambience = sound::effect_cycles(int(kravel_test::race_course::ambience_sound)),
              start_music = sound::sequence_cycles(22), course_music = sound::sequence_cycles(4);
    const std::size_t ambience_bin = std::size_t(ambience) * (n / sound::loop_samples);
    const std::vector<double> countdown = spectrum(0.1);
    // The engine peaks at its pitch, within 3 bins (3%), away from the ambience's.
    std::vector<double> without_ambience = countdown;
    for (std::size_t b = ambience_bin - 5; b <= ambience_bin + 5; b++) without_ambience[b] = 0;
    EXPECT_NEAR(double(std::max_element(without_ambience.begin(), without_ambience.end()) - without_ambience.begin()),
                double(engine * (n / sound::loop_samples)), 3.0);
    EXPECT_GT(level(countdown, ambience), 0.1) << "the kind-1 node's ambience in the countdown";
    // A sequence that plays stands above 0.1 of the peak; one that does not leaves only the
    // leakage of the others (up to about 0.01, more when an overloaded host repeats a frame).
    EXPECT_LT(level(countdown, start_music), 0.03) << "music 22 not yet";
    const std::vector<double> music = spectrum(1.8);
    EXPECT_GT(level(music, engine), 0.1);
    EXPECT_GT(level(music, start_music), 0.1) << "music 22, 30 steps into the countdown";
    const std::vector<double> race = spectrum(5.5);
    EXPECT_GT(level(race, engine), 0.1);
    EXPECT_GT(level(race, ambience), 0.1) << "the ambience goes on in the race";
    EXPECT_GT(level(race, course_music), 0.1) << "music 4 on course 3";
    EXPECT_LT(level(race, start_music), 0.03) << "music 22 gone";
}

// The vehicle set-up in the program's test build, from a fresh data folder: the lookup finds
// every vehicle routine after boot, and the stand-in for the race start (the fixture course loaded
// from the ROM, vehicle 0 started through the start routine's double) reports vehicle 0's start
// state.
TEST_F(ProgramWithWindow, VehicleStartsOnTheFixtureCourseLoadedFromTheRom) {
    namespace course = kravel_test::course;
    ProgramRun program = doubles_program();
    const course::CourseFixture fixture(0x80700000);
    program.game_rom(fixture_course_rom(fixture, false)).set("DOUBLES_VEHICLE", "1");
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] threads ", 30s)) << run.output().substr(0, 4000);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;
    EXPECT_EQ(line_of(out, "[TEST] vehicle lookup "), "[TEST] vehicle lookup found=22 missing=");

    std::map<std::string, std::string> field;
    std::istringstream words(line_of(out, "[TEST] vehicle flags="));
    for (std::string w; words >> w;) {
        const std::size_t eq = w.find('=');
        if (eq != std::string::npos) field[w.substr(0, eq)] = w.substr(eq + 1);
    }
    const auto hex = [](std::uint32_t v) {
        char text[12];
        std::snprintf(text, sizeof text, "%08X", v);
        return std::string(text);
    };
    const auto float_hex = [&](float f) { return hex(kravel_test::bits(f)); };
    EXPECT_EQ(field["flags"], "90") << "placement pending, the computer flag";
    EXPECT_EQ(field["flags2"], "80") << "parts pending";
    EXPECT_EQ(field["status"], "C0200FFF") << "0xC0, with bit 5 of +53, bits 3..0 of +54 and +55 kept";
    EXPECT_EQ(field["node"], "0000");
    EXPECT_EQ(field["nodes"], hex(fixture.layout().nodes()));
    EXPECT_EQ(field["current"], hex(fixture.layout().nodes()));
    EXPECT_EQ(field["plane"], "00000000,3F800000,00000000,00000000");
    EXPECT_EQ(field["up"], "00000000,3F800000,00000000");
    EXPECT_EQ(field["height"], "3F800000");
    std::string position;
    for (int i = 0; i < 3; i++) {
        position += (i ? "," : "") + float_hex(float(double(course::start_slot_0[i]) * course::start_scale));
    }
    EXPECT_EQ(field["position"], position);
    std::string light;
    for (std::uint8_t b : course::course_light) light += hex(b).substr(6);
    EXPECT_EQ(field["light"], light + "000000000000") << "light 2 off";
    std::string models;
    // Objects 5, 6 and 7 hold the effects' ground object and first two flames.
    for (int k = 0; k < 8; k++) models += (k ? "," : "") + hex(k < 5 ? course::model_word_base : k == 5 ? 0x80096300u : 0x80096360u);
    EXPECT_EQ(field["models"], models);
    EXPECT_EQ(field["slot"], "00000003");
    EXPECT_EQ(field["child"], hex(0x8013FFB0 + 1176 + 184));
    EXPECT_EQ(field["sibling"], "00000000");
    EXPECT_EQ(field["next"], hex(0x8013FFB0 + 1176 + 2 * 184));
    // Both matrices a half turn about y, their rows normalised.
    for (const char* name : {"body", "display"}) {
        std::vector<float> m;
        std::istringstream list(field[name]);
        for (std::string w; std::getline(list, w, ',');) m.push_back(kravel_test::float_from(std::uint32_t(std::stoul(w, nullptr, 16))));
        ASSERT_EQ(m.size(), 25u) << name;
        const float half_turn[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
        for (int i = 0; i < 16; i++) EXPECT_NEAR(m[std::size_t(i)], half_turn[i], 1e-5f) << name << " " << i;
        for (int r = 0; r < 3; r++) {
            const float* row = &m[16 + 3 * std::size_t(r)];
            EXPECT_NEAR((row[0] * row[0] + row[1] * row[1]) + row[2] * row[2], 1.0f, 1e-6f) << name << " row " << r;
        }
    }
}

// The race scenario of the test build from a fresh data folder, on a ROM with the synthetic
// course: for 400 race frames every task the renderer receives carries rig 0's camera matrix,
// word for word guMtxF2L of the MIPS reference's camera run on the same script (the intro
// descent to frame 110, then the chase behind the vehicle); view 0's node index follows the
// eye from node to node, and the group-C models appended are those of the cell of that node;
// every behaviour the scenario installs is found.
TEST_F(ProgramWithWindow, RaceScenarioSeesTheRaceThroughRigZerosCamera) {
    namespace course = kravel_test::race_course;
    Install install(OSTREVAN_DOUBLES);
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    rom.with_boot_data();
    course::place(rom, course::camera_constants());
    course::place(rom, course::course());
    write_with_game_sound(rom, install.dir / "base.z64");
    std::map<std::string, std::string> environment = env("doubles");
    environment["DOUBLES_RACE"] = "1";
    environment["SDL_AUDIODRIVER"] = "dummy";
    Process run = launch(install, {}, environment);
    ASSERT_TRUE(run.wait_for_text("[TEST] race state=3 step=410 ", 90s)) << run.output().substr(0, 4000);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
    EXPECT_EQ(out.find("[TEST] race view missing"), std::string::npos) << out.substr(0, 4000);

    // The reference: rig 0 set up as the scenario does, then each frame the vehicle's place, the
    // behaviour, the camera's matrix and the rig's eye z.
    constexpr std::uint32_t rig_0 = 0x801504B0, vehicle_0 = 0x8013FFB0, frames = 401;
    const auto f = [](float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        return u;
    };
    std::vector<kravel_test::Words> requests = {course::trig_request(), course::matrix_request()};
    for (const course::Word& w : course::camera_constants()) requests.push_back({200, w.address, w.value});
    requests.push_back({207, rig_0, 0x20});
    for (auto [a, v] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {rig_0 + 4, vehicle_0}, {rig_0, 0x80007BB0}, {rig_0 + 0x14, 0x00010000}, {vehicle_0 + 0x160, f(1.0f)},
             {vehicle_0 + 0x1CC, f(1.0f)}, {vehicle_0 + 0x1FC, f(2.5f)}}) {
        requests.push_back({200, a, v});
    }
    std::vector<std::size_t> camera_at(frames), eye_at(frames);
    for (std::uint32_t frame = 0; frame < frames; frame++) {
        requests.push_back({200, 0x8013FC88, frame});
        requests.push_back({200, vehicle_0 + 0xA0, f(course::vehicle_z(frame))});
        requests.push_back({208, rig_0});
        camera_at[frame] = requests.size();
        requests.push_back({205, rig_0 + 0xAC});
        eye_at[frame] = requests.size();
        requests.push_back({201, rig_0 + 0x90, rig_0});
    }
    const std::vector<kravel_test::Words> answers = kravel_test::MipsReference(CAMERA_REFERENCE_PROGRAM).run(requests);
    EXPECT_EQ(answers[eye_at[109]][1], 0x80007BB0u) << "the descent until frame 109";
    EXPECT_EQ(answers[eye_at[110]][1], 0x800084ACu) << "the chase from frame 110";

    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> cells;
    std::uint32_t last_node = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        unsigned frame = 0, node = 0;
        char camera[160] = {}, models[400] = {};
        if (std::sscanf(line.c_str(), "[TEST] race view frame=%u node=%u camera=%159s models=%399s", &frame, &node,
                        camera, models) < 3 || frame >= frames) {
            continue;
        }
        SCOPED_TRACE(line);
        seen.insert(frame);
        std::string expected;
        char word[16];
        for (std::size_t i = 0; i < 16; i++) {
            std::snprintf(word, sizeof word, i ? ",%08X" : "%08X", answers[camera_at[frame]][i]);
            expected += word;
        }
        EXPECT_EQ(std::string(camera), expected);
        // The node holds the eye (rig units) between its two planes; one node a frame.
        float eye_z;
        std::memcpy(&eye_z, &answers[eye_at[frame]][0], 4);
        EXPECT_LE(float(course::node_length * node), eye_z);
        EXPECT_GE(float(course::node_length * (node + 1)), eye_z);
        EXPECT_LE(node, last_node + 1);
        EXPECT_GE(node, last_node);
        last_node = node;
        char model[16];
        std::snprintf(model, sizeof model, "%08X", course::cell_model(course::cell_of_node(node)));
        EXPECT_EQ(std::string(models), model);
        if (cells.empty() || cells.back() != course::cell_of_node(node)) cells.push_back(course::cell_of_node(node));
    }
    EXPECT_GE(seen.size(), 200u) << "most of the 401 frames are drawn";
    EXPECT_TRUE(seen.count(0) + seen.count(1) > 0 && *seen.rbegin() >= 399);
    EXPECT_EQ(cells, (std::vector<std::uint32_t>{0, 1, 2, 3})) << "the models change with each cell";
}

namespace course_one_view {

namespace course = kravel_test::race_course;

struct Placement {
    float t[3], r[3], s[3];
    bool scaled = false;
    bool colour = false;
    std::uint32_t rgba = 0;
    bool pendulum = false;
    float angle = 0, dz = 0;
    bool matrix = true;
};

std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return (r & 0xFF) << 24 | (g & 0xFF) << 16 | (b & 0xFF) << 8 | (a & 0xFF);
}
std::uint32_t brightness(float s) {
    std::int32_t c = std::int32_t(s * 255.0f);
    return std::uint32_t(c < 0 ? -1 : c) & 0xFF;
}

// What a course-one callback gives its object on race frame t, from the steps of its kind.
Placement placement(const course::CourseObject& o, std::uint32_t t) {
    const double rad = course::deg_to_rad, turn = 6.283185307179586;
    Placement p;
    for (int i = 0; i < 3; i++) p.t[i] = o.position[i], p.r[i] = o.rotation[i];
    const auto colour = [&](std::uint32_t v) { p.colour = true, p.rgba = v; };
    switch (o.callback) {
    case 0x80009D70: p.matrix = false; break;
    case 0x8000A164: {
        const std::uint32_t k = (std::uint32_t(o.param) + (t >> 2)) & 31, w = (32 * k) & 255, j = k & 7;
        const std::uint32_t v = j < 4 ? 64 * j : 448 - 64 * j;
        colour(k < 8 ? rgba(w, 0, 0, 255) : k < 16 ? rgba(255 - w, w, 0, 255) : k < 24 ? rgba(0, 255 - w, w, 255)
               : j < 4 ? rgba(v, v, 255, 255) : rgba(v, v, v, 255));
        break;
    }
    case 0x8000A808: {
        const float c = course::sdk_cosf(float(double(std::int32_t(t) % 120) * (turn / 120.0)));
        p.r[0] = float((double(float(double(1.0f - c) * -8.0)) + 5.0) + double(o.rotation[0]));
        break;
    }
    case 0x8000A8F4: {
        const std::int32_t c = o.param == 0 ? 360 : o.param;
        const float f = float(t % std::uint32_t(c < 0 ? -c : c)) / float(c);
        p.r[1] = float(double(f) * 360.0);
        colour(0xFFFFFFFF);
        break;
    }
    case 0x8000AC24: {
        const float c = course::sdk_cosf(float(double(std::int32_t(4 * t)) * (rad * 0.5)));
        const float d = c * 200.0f, s = course::sdk_sinf(0.5f);
        p.t[0] = p.t[0] - d;
        p.t[2] = p.t[2] - d * s;
        const std::uint32_t m = t % 33;
        colour(rgba(255, 200, 200, m < 16 ? 16 * m : m == 16 ? 255 : 255 - (16 * m - 272)));
        break;
    }
    case 0x8000B294: {
        const float c = course::sdk_cosf(float(double(std::int32_t(t)) * (turn / 160.0)));
        const float f = float(double(1.0f - c) * -50.0);
        p.t[0] = p.t[0] + f;
        p.t[2] = p.t[2] + f;
        colour(rgba(0, 0, 0, 120));
        break;
    }
    case 0x8000C4EC:
        p.r[1] = float(359 - 2 * std::int32_t(t % 180));
        colour(0xFFFFFFFF);
        break;
    case 0x80009F88: colour(rgba(255, 255, 255, 136)); break;
    case 0x8000BCB0: {
        const std::uint32_t n = t & 15, i = (t & 127) >> 4;
        for (std::uint32_t j = 0; j < 6; j++) {
            const float a = course::course_one_keyframe(i, j), b = course::course_one_keyframe(i + 1, j);
            const float v = n == 0 ? a : float(double(b - a) * 0.0625) * float(n) + a;
            (j < 3 ? p.t[j] : p.r[j - 3]) = v;
        }
        p.scaled = true;
        p.s[0] = p.s[1] = p.s[2] = 0.75f;
        colour(rgba(0, 0, 0, 120));
        break;
    }
    case 0x8000C1EC: {
        p.pendulum = true;
        p.angle = float((double(float(t % 400)) * 360.0) / 400.0);
        const float x = 65535.0f * float(double(float(t % 300)) / 300.0);
        const std::uint32_t index = (std::uint32_t(std::int32_t(x)) & 0xFFFF) >> 4;
        const std::uint32_t at = (index & 0x400) ? 0x3FF - (index & 0x3FF) : (index & 0x3FF);
        std::int32_t s = std::int16_t(std::lround(32767.0 * std::sin(double(at) * 3.141592653589793 / 2048.0)));
        if (index & 0x800) s = -s;
        p.dz = float((20.0 * double(s)) / 32767.0);
        break;
    }
    case 0x8000C4AC: {
        const double d0 = 0.0490873852123405;
        p.r[1] = float(double(t & 127) * d0 * 2.0);
        const std::uint32_t b = brightness(course::sdk_sinf(float(double((t & 127) >> 2) * d0 * 8.0 * 0.5)));
        const std::uint32_t ph = ((t & 127) >> 5) & 3;
        colour(ph == 0 ? rgba(b, 0, 0, 255) : ph == 1 ? rgba(0, b, 0, 255) : ph == 2 ? rgba(0, 0, b, 255) : rgba(b, b, b, 255));
        break;
    }
    case 0x8000C9BC: {
        const std::uint32_t m = t % 360;
        p.r[1] = float(m);
        const std::uint32_t b = brightness(course::sdk_sinf(float(double(std::int32_t(4 * (m & 0x5A))) * rad)));
        colour(rgba(b, b, 255, 255));
        break;
    }
    default: break;
    }
    return p;
}

// The object's matrix: scale, the angles in the builders' z-x-y order, then the translation;
// the pendulum's rotation about z by its angle, then its translation.
std::array<float, 16> matrix(const Placement& p) {
    std::array<float, 16> m{};
    if (p.pendulum) {
        const float a = float(course::deg_to_rad) * p.angle;
        const float s = course::sdk_sinf(a), c = course::sdk_cosf(a);
        m = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, p.t[0], p.t[1], p.t[2] + p.dz, 1};
        return m;
    }
    const float k = course::builder_angle_scale;
    const float sx = course::sdk_sinf(p.r[0] * k), cx = course::sdk_cosf(p.r[0] * k);
    const float sy = course::sdk_sinf(p.r[1] * k), cy = course::sdk_cosf(p.r[1] * k);
    const float sz = course::sdk_sinf(p.r[2] * k), cz = course::sdk_cosf(p.r[2] * k);
    const float b[9] = {cy * cz + sy * (sx * sz), cx * sz, (sx * sz) * cy - cz * sy,
                        (cz * sx) * sy - sz * cy, cz * cx, cy * (cz * sx) + sz * sy,
                        sy * cx, -sx, cx * cy};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) m[4 * r + c] = p.scaled ? p.s[r] * b[3 * r + c] : b[3 * r + c];
    }
    m[12] = p.t[0], m[13] = p.t[1], m[14] = p.t[2], m[15] = 1.0f;
    return m;
}

// Element i of a matrix in guMtxF2L's words, as s15.16.
std::int32_t fixed(const std::vector<std::uint32_t>& w, int i) {
    const std::uint32_t whole = (w[i / 2] >> (i % 2 ? 0 : 16)) & 0xFFFF, frac = (w[8 + i / 2] >> (i % 2 ? 0 : 16)) & 0xFFFF;
    return std::int32_t(whole << 16 | frac);
}

std::vector<std::uint32_t> hex_words(const std::string& text) {
    std::vector<std::uint32_t> w;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) w.push_back(std::uint32_t(std::stoul(item, nullptr, 16)));
    return w;
}

} // namespace course_one_view

// The race scenario on course one, from a fresh data folder with the synthetic ROM: for 300 race
// frames every task carries, for each placed group-C object with a matrix callback (one of each
// kind in every cell), a G_MTX whose s15.16 words are within one unit of that callback's matrix
// for the frame, and then the colour it gives; the light sets the course-one animation writes
// each frame and the plane table the set-up builds equal the MIPS reference's; nothing is
// missing from the lookup.
TEST_F(ProgramWithWindow, RaceScenarioOnCourseOneAnimatesTheCourseObjectsAndTheLights) {
    namespace course = kravel_test::race_course;
    using namespace course_one_view;
    Install install(OSTREVAN_DOUBLES);
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    rom.with_boot_data();
    course::place(rom, course::camera_constants());
    course::place(rom, course::course());
    course::place(rom, course::course_one());
    write_with_game_sound(rom, install.dir / "base.z64");
    std::map<std::string, std::string> environment = env("doubles");
    environment["DOUBLES_RACE"] = "1";
    environment["DOUBLES_RACE_COURSE_ONE"] = "1";
    environment["SDL_AUDIODRIVER"] = "dummy";
    Process run = launch(install, {}, environment);
    ASSERT_TRUE(run.wait_for_text("[TEST] race state=3 step=305 ", 90s)) << run.output().substr(0, 4000);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);

    // Model words name the cell and the callback entry.
    const std::vector<course::CourseObject>& objects = course::course_one_objects();
    std::map<std::uint32_t, std::size_t> entry_of;
    for (std::uint32_t c = 0; c < course::node_count / 2; c++) {
        for (std::size_t k = 0; k < objects.size(); k++) entry_of[course::course_object_model(c, std::uint32_t(k))] = k;
    }
    std::set<std::uint32_t> seen;
    std::set<std::size_t> kinds;
    std::map<std::uint32_t, std::vector<std::uint32_t>> lights;
    std::vector<std::uint32_t> planes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        unsigned frame = 0;
        char sets[400] = {};
        char words[400] = {};
        if (std::sscanf(line.c_str(), "[TEST] race lights frame=%u sets=%399s", &frame, sets) == 2) {
            if (frame < 300) lights[frame] = hex_words(sets);
            continue;
        }
        if (std::sscanf(line.c_str(), "[TEST] race planes %399s", words) == 1) {
            planes = hex_words(words);
            continue;
        }
        if (std::sscanf(line.c_str(), "[TEST] race objects frame=%u", &frame) != 1 || frame >= 300) continue;
        SCOPED_TRACE(line);
        seen.insert(frame);
        std::istringstream items(line.substr(line.find("frame=")));
        std::string item;
        items >> item;
        std::size_t matrices = 0;
        while (items >> item) {
            const std::uint32_t model = std::uint32_t(std::stoul(item.substr(0, 8), nullptr, 16));
            const auto found = entry_of.find(model);
            if (found == entry_of.end()) continue;
            const Placement p = placement(objects[found->second], frame);
            const std::size_t slash = item.find('/');
            const std::vector<std::uint32_t> m = hex_words(item.substr(9, slash == std::string::npos ? std::string::npos : slash - 9));
            ASSERT_EQ(m.size(), 16u);
            if (p.matrix) {
                const std::array<float, 16> want = matrix(p);
                for (int i = 0; i < 16; i++) {
                    const double expected = double(want[i]) * 65536.0;
                    EXPECT_LE(std::fabs(double(fixed(m, i)) - expected), 1.0)
                        << std::hex << objects[found->second].callback << std::dec << " element " << i << " frame " << frame;
                }
                matrices++;
                kinds.insert(found->second);
            }
            if (p.colour) {
                ASSERT_NE(slash, std::string::npos) << std::hex << objects[found->second].callback;
                EXPECT_EQ(std::uint32_t(std::stoul(item.substr(slash + 1), nullptr, 16)), p.rgba)
                    << std::hex << objects[found->second].callback << std::dec << " frame " << frame;
            } else {
                EXPECT_EQ(slash, std::string::npos) << std::hex << objects[found->second].callback;
            }
        }
        EXPECT_EQ(matrices, objects.size() - 1) << "every callback entry of the cell but the position-only one";
    }
    EXPECT_GE(seen.size(), 150u) << "most of the 300 frames are drawn";
    EXPECT_EQ(kinds.size(), objects.size() - 1);

    // The light sets and the plane table against the reference.
    std::vector<kravel_test::Words> requests = {course::trig_request(), course::matrix_request()};
    for (const auto* words : {&course::camera_constants(), &course::course(), &course::course_one()}) {
        for (const course::Word& w : *words) requests.push_back({200, w.address, w.value});
    }
    requests.push_back({200, 0x8013FF98, 0x00000001});
    std::map<std::uint32_t, std::size_t> lights_at;
    for (const auto& [frame, bytes] : lights) {
        requests.push_back({200, 0x8013FC88, frame});
        lights_at[frame] = requests.size();
        requests.push_back({211});
    }
    const std::size_t planes_at = requests.size();
    kravel_test::Words plane_request = {214, kravel_test::hi(kravel_test::bits(0.1)), kravel_test::lo(kravel_test::bits(0.1)),
                                        course::course_one_triangle_count};
    std::vector<std::int16_t> halves(9 * course::course_one_triangle_count, 0);
    for (const course::Word& w : course::course_one()) {
        for (std::uint32_t h = 0; h < 2; h++) {
            const std::uint32_t a = w.address + 2 * h;
            if (a >= course::course_one_triangles && a < course::course_one_triangles + 18 * course::course_one_triangle_count) {
                halves[(a - course::course_one_triangles) / 2] = std::int16_t(h == 0 ? w.value >> 16 : w.value & 0xFFFF);
            }
        }
    }
    for (std::int16_t h : halves) plane_request.push_back(std::uint32_t(std::int32_t(h)));
    for (std::uint32_t i = 0; i < 4 * course::course_one_triangle_count; i++) plane_request.push_back(0);
    requests.push_back(plane_request);
    const std::vector<kravel_test::Words> answers = kravel_test::MipsReference(OBJECTS_REFERENCE_PROGRAM).run(requests);
    EXPECT_GE(lights.size(), 290u) << "a report of every step";
    for (const auto& [frame, bytes] : lights) {
        const kravel_test::Words& a = answers[lights_at[frame]];
        EXPECT_EQ(bytes, kravel_test::Words(a.begin(), a.begin() + 45)) << "frame " << frame;
    }
    EXPECT_EQ(planes, answers[planes_at]);
    ASSERT_EQ(planes.size(), 24u);
    EXPECT_EQ(kravel_test::Words(planes.begin() + 8, planes.begin() + 12), (kravel_test::Words{0, 0, 0, 0}))
        << "the degenerate triangle's record keeps the BSS's zeros";
}

// The program links the audio microcode: an audio task sent through osSpTaskStartGo runs on it
// (160 samples mixed, interleaved and saved), its SP message arrives, and the audio library's
// functions are in the lookup.
TEST_F(ProgramWithWindow, AnAudioTaskRunsOnTheAudioMicrocode) {
    ProgramRun program = synthetic_program("audio");
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] audio lookup", 20s)) << run.output();
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    const auto left = [](int i) { return ((200 * i - 16000) * 0x7FFF) >> 15; };
    const auto right = [](int i) { return ((200 * i - 16000) * -0x4000) >> 15; };
    char line[160];
    std::snprintf(line, sizeof line, "[TEST] audio task message=53 L0=%d R0=%d L100=%d R100=%d L159=%d R159=%d\n",
                  left(0), right(0), left(100), right(100), left(159), right(159));
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_NE(out.find("[TEST] audio lookup alAudioFrame=1 alEvtqPostEvent=1 __alNoOp=1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("not part of this build"), std::string::npos) << out;
    EXPECT_EQ(out.find("exited unexpectedly"), std::string::npos) << out;
}

namespace {

// The synthetic ROM with the synth modes' bank at 0x102000 (one sound on a raw wave looped over
// two periods of a 64-sample sine, 500 Hz at 32000 Hz) and its wave at 0x103000.
std::vector<uint8_t> synth_rom() {
    std::vector<uint8_t> rom = synthetic_rom();
    rom.resize(0x110000, 0);
    kravel_test::audio::place_game_data(rom);
    kravel_test::audio::BankFile bank;
    kravel_test::audio::Wave raw;
    raw.type = 1;
    raw.len = 256;
    raw.looped = true;
    raw.loop_end = 128;
    raw.loop_count = 0xFFFFFFFF;
    bank.waves = {raw};
    bank.sounds = {{0}};
    bank.instruments = {{{0}}};
    const std::vector<uint8_t> file = bank.bytes();
    std::copy(file.begin(), file.end(), rom.begin() + 0x102000);
    for (int i = 0; i < 128; i++) {
        const auto s = int16_t(std::lround(16000 * std::sin(2 * M_PI * i / 64.0)));
        rom[0x103000 + 2 * size_t(i)] = uint8_t(uint16_t(s) >> 8);
        rom[0x103000 + 2 * size_t(i) + 1] = uint8_t(s);
    }
    return rom;
}

constexpr size_t synth_frames = 40, synth_frame_bytes = 544 * 4;

// The first place from `from` where the frame at `frame` lies in `written`, or written.end().
// By memmem: std::search, compiled at -O0 here and run every 100 ms over a growing file, took
// most of a core.
std::vector<uint8_t>::const_iterator find_frame(const std::vector<uint8_t>& written,
                                                std::vector<uint8_t>::const_iterator from,
                                                std::vector<uint8_t>::const_iterator frame) {
    const size_t left = size_t(written.end() - from);
    if (left < synth_frame_bytes) return written.end();
    const void* at = memmem(&*from, left, &*frame, synth_frame_bytes);
    return at == nullptr ? written.end() : from + (static_cast<const uint8_t*>(at) - &*from);
}

// Whether every frame the game made lies in what SDL wrote, in order (else the first missing
// frame and the offset searched from).
bool frames_in_order(const std::vector<uint8_t>& made, const std::vector<uint8_t>& written, size_t* missing,
                     size_t* after) {
    auto from = written.begin();
    for (size_t f = 0; f < synth_frames; f++) {
        const auto frame = made.begin() + std::ptrdiff_t(f * synth_frame_bytes);
        const auto at = find_frame(written, from, frame);
        if (at == written.end()) {
            *missing = f;
            *after = size_t(from - written.begin());
            return false;
        }
        from = at + std::ptrdiff_t(synth_frame_bytes);
    }
    return true;
}

struct SynthRun {
    std::string out;
    std::vector<uint8_t> made, written;   // the game's frames and SDL's disk file
};

// Runs a synth mode with SDL's disk driver until the game has played its frames and every frame
// has reached the file, in order (a quit drops what is still queued), then closes the window.
SynthRun run_synth(const Install& install, std::map<std::string, std::string> e) {
    e["SDL_AUDIODRIVER"] = "disk";
    e["SDL_DISKAUDIOFILE"] = (install.dir / "disk_audio.raw").string();
    Process run = launch(install, {}, e);
    SynthRun r;
    if (!run.wait_for_text("[TEST] synth played", 90s)) {
        ADD_FAILURE() << run.output();
        return r;
    }
    for (const auto give_up = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < give_up;) {
        const std::vector<uint8_t> made = read_bytes(install.dir / "synth_frames.raw");
        size_t missing = 0, after = 0;
        if (made.size() == synth_frames * synth_frame_bytes &&
            frames_in_order(made, read_bytes(install.dir / "disk_audio.raw"), &missing, &after)) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(close_window(title, run.pid));
    {
        const int status = run.wait(10s);
        EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << run.output();
    }
    r.out = run.output();
    EXPECT_NE(r.out.find("[ZORVA] audio 32000 Hz -> opened"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not part of this build"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("exited unexpectedly"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ignoring bad audio buffer"), std::string::npos) << r.out;
    r.made = read_bytes(install.dir / "synth_frames.raw");
    r.written = read_bytes(install.dir / "disk_audio.raw");
    EXPECT_EQ(r.made.size(), synth_frames * synth_frame_bytes);
    size_t missing = 0, after = 0;
    EXPECT_TRUE(r.made.size() == synth_frames * synth_frame_bytes && frames_in_order(r.made, r.written, &missing, &after))
        << "frame " << missing << " is not in the " << r.written.size() << " bytes after " << after;
    return r;
}

// The left channel of stereo 16-bit little-endian bytes.
std::vector<double> left_of(const std::vector<uint8_t>& bytes) {
    std::vector<double> left;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) left.push_back(double(int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8))));
    return left;
}

double rms_of(const std::vector<double>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += x[i] * x[i];
    return std::sqrt(sum / double(to - from));
}

} // namespace

// Sound as the program plays it: the synthetic game plays the part of the game's audio routine
// (the audio library over a bank and a raw sine wave from the ROM, the game data from the ROM's
// copy into RDRAM, wave bytes through the game's wave DMA on osPiStartDma, each frame an audio
// task through osSpTaskStartGo, then osAiSetNextBuffer), and SDL's disk driver writes what the
// program queued. Every frame the game made reaches the file, in order; the sound is the wave at
// pitch 0.75 (375 Hz at 32000 Hz: bin 96 of 8192) after an attack of 300 ms, which makes every
// frame of it differ.
TEST_F(ProgramWithWindow, SoundOfTheAudioLibraryReachesSdlsDiskDriver) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synth_rom());
    const SynthRun run = run_synth(install, env("synth"));
    EXPECT_NE(run.out.find("[TEST] synth voice bound=1\n"), std::string::npos) << run.out;
    const std::vector<uint8_t>& made = run.made;
    ASSERT_EQ(made.size(), synth_frames * synth_frame_bytes);

    const std::vector<double> left = left_of(made);
    for (size_t f = 1; f < 17; f++) {
        EXPECT_FALSE(std::equal(made.begin() + std::ptrdiff_t((f - 1) * synth_frame_bytes),
                                made.begin() + std::ptrdiff_t(f * synth_frame_bytes),
                                made.begin() + std::ptrdiff_t(f * synth_frame_bytes)))
            << "frames " << f - 1 << " and " << f << " are the same";
    }
    const std::vector<double> steady(left.end() - 8192, left.end());
    EXPECT_EQ(kravel_test::spectrum::peak_bin(steady), 96u);
    EXPECT_GT(rms_of(steady, 0, steady.size()), 4000.0);
}

// Music as the program plays it: a format-0 MIDI file written by mido (one long note of key 67
// at a tempo of 5000 us a tick), in the ROM beside the bank, played by the sequence player
// through alAudioFrame. The disk output is silent until the note's start (at mido's time for
// it) and then holds the wave at the key's pitch: 7 semitones over the key base 60, 749.15 Hz
// (bin 191.8 of 8192).
TEST_F(ProgramWithWindow, MusicOfTheSequencePlayerReachesSdlsDiskDriver) {
    Install install(OSTREVAN_SYNTHETIC);
    const std::string script = R"(
import sys, mido
mid = mido.MidiFile(type=0, ticks_per_beat=100)
mid.tracks.append(mido.MidiTrack([
    mido.MetaMessage('set_tempo', tempo=500000, time=0),
    mido.Message('program_change', program=0, time=0),
    mido.Message('note_on', note=67, velocity=127, time=50),
    mido.Message('note_off', note=67, velocity=0, time=400),
    mido.MetaMessage('end_of_track', time=0)]))
mid.save(sys.argv[1])
t = 0.0
for m in mido.MidiFile(sys.argv[1]):
    t += m.time
    if m.type == 'note_on':
        print(repr(t))
)";
    const fs::path midi = install.dir / "music.mid";
    const kravel_test::ProcessResult mido = kravel_test::run_process({"/usr/bin/python3", "-c", script, midi.string()});
    ASSERT_EQ(mido.status, 0) << "the test needs /usr/bin/python3 with python3-mido: " << mido.err;
    const double note_seconds = std::stod(mido.out);
    const size_t note_start = size_t(std::lround(note_seconds * 32000));
    ASSERT_EQ(note_start, 8000u);   // inside frame 14

    std::vector<uint8_t> rom = synth_rom();
    const std::vector<uint8_t> file = read_bytes(midi);
    ASSERT_LT(file.size(), 0xFF0u);
    for (int i = 0; i < 4; i++) rom[0x104000 + size_t(i)] = uint8_t(file.size() >> (24 - 8 * i));
    std::copy(file.begin(), file.end(), rom.begin() + 0x104010);
    write_bytes(install.dir / "base.z64", rom);
    const SynthRun run = run_synth(install, env("music"));
    EXPECT_NE(run.out.find("[TEST] music sequence of " + std::to_string(file.size()) + " bytes\n"), std::string::npos)
        << run.out;
    ASSERT_EQ(run.made.size(), synth_frames * synth_frame_bytes);

    // The game's frames: nothing before the note's start (on the synthesizer's 16-sample grid).
    const std::vector<double> made = left_of(run.made);
    const size_t first = size_t(std::find_if(made.begin(), made.end(), [](double v) { return v != 0; }) - made.begin());
    EXPECT_GE(first + 16, note_start);
    EXPECT_LE(first, note_start + 32);

    // The disk file: the frame holding the note's start where the frames lie in it, silence before
    // the note, then the note's pitch, loud.
    const size_t f = note_start / 544;
    const auto frame = run.made.begin() + std::ptrdiff_t(f * synth_frame_bytes);
    const auto at = find_frame(run.written, run.written.begin(), frame);
    ASSERT_NE(at, run.written.end());
    const std::vector<double> disk = left_of(run.written);
    const size_t disk_first =
        size_t(std::find_if(disk.begin(), disk.end(), [](double v) { return v != 0; }) - disk.begin());
    EXPECT_EQ(disk_first, size_t(at - run.written.begin()) / 4 + first - f * 544);
    ASSERT_GE(disk.size(), disk_first + 1024 + 8192);
    const std::vector<double> sounding(disk.begin() + std::ptrdiff_t(disk_first + 1024),
                                       disk.begin() + std::ptrdiff_t(disk_first + 1024 + 8192));
    EXPECT_NEAR(double(kravel_test::spectrum::peak_bin(sounding)), 191.8, 1.0);
    EXPECT_GT(rms_of(sounding, 0, sounding.size()), 2000.0);
}

TEST(ProgramStartup, TheShippedProgramDefinesTheAudioMicrocode) {
    const kravel_test::ProcessResult nm = kravel_test::run_process({"nm", OSTREVAN_SHIPPED});
    ASSERT_EQ(nm.status, 0) << nm.err;
    EXPECT_NE(nm.out.find(" T rsp_ucode_7F330\n"), std::string::npos);
}
namespace {

// The names of the process's threads (/proc/<pid>/task/*/comm).
std::vector<std::string> thread_names(pid_t pid) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        if (std::getline(in, name)) names.push_back(name);
    }
    return names;
}

// Sees what a window manager would be asked: the _NET_WM_STATE requests clients send to the
// root window, here full screen on (1) and off (0).
class WindowManagerRequests {
public:
    WindowManagerRequests() : display(XOpenDisplay(nullptr)) {
        if (!display) return;
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
        wm_state = XInternAtom(display, "_NET_WM_STATE", False);
        fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    }
    ~WindowManagerRequests() {
        if (display) XCloseDisplay(display);
    }
    // The next full-screen request for `window`: 1 on, 0 off, -1 none in time.
    int next_fullscreen_request(Window window, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (display && std::chrono::steady_clock::now() < end) {
            while (XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type == ClientMessage && e.xclient.window == window && e.xclient.message_type == wm_state &&
                    Atom(e.xclient.data.l[1]) == fullscreen) {
                    return int(e.xclient.data.l[0]);
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }
    // A key press and release as the X server delivers them.
    bool press_key(const std::string& title, KeySym key, pid_t pid = 0) {
        const Window w = find_window(display, DefaultRootWindow(display), title, pid);
        if (!w) return false;
        for (int type : {KeyPress, KeyRelease}) {
            XEvent e{};
            e.xkey.type = type;
            e.xkey.display = display;
            e.xkey.window = w;
            e.xkey.root = DefaultRootWindow(display);
            e.xkey.time = CurrentTime;
            e.xkey.same_screen = True;
            e.xkey.keycode = XKeysymToKeycode(display, key);
            XSendEvent(display, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        }
        XFlush(display);
        return true;
    }
    Window window(const std::string& title, pid_t pid = 0) {
        return find_window(display, DefaultRootWindow(display), title, pid);
    }

private:
    Display* display = nullptr;
    Atom wm_state = 0;
    Atom fullscreen = 0;
};


} // namespace

// The renderer on the real device: set-up prints the device, its three threads run, F11 goes
// through the settings to the renderer's full-screen switch, and closing the window ends every
// thread.
TEST_F(ProgramWithWindow, RendererRunsItsThreadsAndSwitchesFullScreen) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    Process run = launch(install, {}, with_renderer_folder(env("return"), install));
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    ASSERT_TRUE(run.wait_for_text("Driver Version: 0x", 5s)) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("Device Name: llvmpipe"), std::string::npos) << out;
    EXPECT_NE(out.find("Device Vendor: 0x10005\n"), std::string::npos) << out;

    // The raster shader cache's compile threads: n / 2 for n hardware threads, at least one.
    const long shaderThreads = std::max(1u, std::thread::hardware_concurrency() / 2);
    // The threads once they are all there (a loaded host may start and name them later).
    std::vector<std::string> names;
    for (const auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        names = thread_names(run.pid);
        bool all = std::count(names.begin(), names.end(), "DLR Shader") >= shaderThreads;
        for (const char* name : {"DLR Present", "DLR Workload", "DLR Idle"})
            all = all && std::count(names.begin(), names.end(), name) >= 1;
        if (all) break;
        std::this_thread::sleep_for(100ms);
    }
    for (const char* name : {"DLR Present", "DLR Workload", "DLR Idle"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "DLR Shader"), shaderThreads);

    WindowManagerRequests wm;
    const Window window = wm.window(title, run.pid);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wm.press_key(title, XK_F11, run.pid));
    EXPECT_EQ(wm.next_fullscreen_request(window, 5s), 1) << run.output();
    ASSERT_TRUE(wm.press_key(title, XK_F11, run.pid));
    EXPECT_EQ(wm.next_fullscreen_request(window, 5s), 0) << run.output();

    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string end = run.output();
    EXPECT_EQ(end.find("shutdown did not finish"), std::string::npos) << end;
    EXPECT_EQ(end.find("Validation"), std::string::npos) << end;
    // The renderer's own folder exists; its configuration file is never written.
    EXPECT_TRUE(fs::is_directory(install.dir / "xdg" / "dlr"));
    EXPECT_FALSE(fs::exists(install.dir / "xdg" / "dlr" / "dlr.json"));
}

namespace {

// The system calls strace -ff wrote, one file a thread or child process (`prefix`.<id>), by id.
std::map<long, std::vector<std::string>> read_traces(const fs::path& prefix) {
    std::map<long, std::vector<std::string>> traces;
    const std::string stem = prefix.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(prefix.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(stem, 0) != 0) continue;
        std::ifstream in(entry.path());
        std::vector<std::string>& lines = traces[std::stol(name.substr(stem.size()))];
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return traces;
}

// The thread or process a traced clone, clone3 or fork made, or -1 (another call, or it failed).
long made_by(const std::string& call) {
    if (call.rfind("clone(", 0) != 0 && call.rfind("clone3(", 0) != 0 && call.rfind("fork(", 0) != 0) return -1;
    const size_t result = call.rfind(") = ");
    return result == std::string::npos ? -1 : std::strtol(call.c_str() + result + 4, nullptr, 10);
}

// A child with a copy of the address space (a fork; posix_spawn's child shares it and only execs).
bool is_fork(const std::string& call) {
    return made_by(call) > 0 && (call.rfind("fork(", 0) == 0 || call.find("CLONE_VM") == std::string::npos);
}

pid_t first_child(pid_t pid) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "task" / std::to_string(pid) / "children");
    pid_t child = -1;
    in >> child;
    return child;
}

} // namespace

// SDL's start connects to the session bus; with none to be found, libdbus forks to autolaunch
// one and the child allocates before its exec. That fork comes before the renderer's presenter
// thread is started, and none follows: a child forked while the presenter held an allocator lock
// waited on it for ever (under the sanitizers), and the start with it. strace records each
// thread's clones and names.
TEST_F(ProgramWithWindow, ProgramForksOnlyBeforeThePresenterThreadStarts) {
    // A container that forbids ptrace leaves nothing to record.
    if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    auto e = env("return");
    // LeakSanitizer's check at the end stops the threads by ptrace, which strace holds.
    const char* asan = std::getenv("ASAN_OPTIONS");
    e["ASAN_OPTIONS"] = (asan != nullptr ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
    const fs::path prefix = install.dir / "trace";
    Process run = launch(install, {}, e,
                         {"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "XDG_RUNTIME_DIR", "strace", "-ff", "-qq",
                          "--seccomp-bpf", "-e", "trace=clone,clone3,fork,prctl", "-o", prefix.string()});
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 30s)) << run.output();
    const pid_t program = first_child(run.pid);
    ASSERT_GT(program, 0);
    kill(program, SIGTERM);
    {
        const int status = run.wait(20s);
        EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << run.output();
    }

    const std::map<long, std::vector<std::string>> traces = read_traces(prefix);
    ASSERT_EQ(traces.count(program), 1u);
    // The program's threads: the main thread and every thread one of them started.
    std::set<long> threads{program};
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto& [id, calls] : traces) {
            if (threads.count(id) == 0) continue;
            for (const std::string& call : calls) {
                if (call.find("CLONE_THREAD") != std::string::npos && made_by(call) > 0)
                    grown = threads.insert(made_by(call)).second || grown;
            }
        }
    }
    long presenter = -1;
    for (const long id : threads) {
        if (traces.count(id) == 0) continue;
        for (const std::string& call : traces.at(id))
            if (call.rfind("prctl(PR_SET_NAME, \"DLR Presenter\")", 0) == 0) presenter = id;
    }
    ASSERT_NE(presenter, -1) << "no thread named itself DLR Presenter";
    const std::vector<std::string>& main_calls = traces.at(program);
    const auto started = std::find_if(main_calls.begin(), main_calls.end(),
                                      [&](const std::string& call) { return made_by(call) == presenter; });
    ASSERT_NE(started, main_calls.end()) << "the main thread did not start the presenter";

    size_t before = 0;
    std::string after;
    for (const long id : threads) {
        if (traces.count(id) == 0) continue;
        const std::vector<std::string>& calls = traces.at(id);
        for (auto call = calls.begin(); call != calls.end(); ++call) {
            if (!is_fork(*call)) continue;
            if (id == program && call < started) {
                ++before;
            } else {
                after += std::to_string(id) + ": " + *call + "\n";
            }
        }
    }
    EXPECT_GE(before, 1u) << "SDL's start forked no autolaunch of the session bus";
    EXPECT_EQ(after, "") << "forked once the presenter thread was started";
}

// Texture packs named in the graphics settings reach the renderer's texture cache: a pack the
// test zips is opened and its files read (its damaged low-mip cache is reported), a damaged
// pack is refused with its message, and the program runs on and ends normally.
TEST_F(ProgramWithWindow, TexturePacksOfTheSettingsAreLoadedAndDamagedOnesRefused) {
    struct Case {
        const char* name;
        const char* pack;
        const char* expected;
    } cases[] = {
        {"a zipped pack", "good.dlz", "Failed to load low mip cache.\n"},
        {"a damaged pack", "damaged.dlz", "Failed to load file system as a pack for replacements.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install install(OSTREVAN_SYNTHETIC);
        write_bytes(install.dir / "base.z64", synthetic_rom());
        const fs::path packs = install.dir / "texture_packs";
        fs::create_directories(packs / "content");
        std::ofstream(packs / "content" / "dlr.json")
            << R"({"textures":[{"hashes":{"dlr":"00000000000000aa"},"path":"a.png"}]})";
        std::ofstream(packs / "content" / "dlr-low-mip-cache.bin", std::ios::binary) << "LOMC broken record";
        ASSERT_EQ(std::system(("cd '" + (packs / "content").string() +
                               "' && zip -q ../good.dlz dlr.json dlr-low-mip-cache.bin").c_str()),
                  0);
        std::ofstream(packs / "damaged.dlz", std::ios::binary) << "PK\x03\x04 not an archive";
        std::ofstream(install.dir / "zorva_graphics.ini") << "texturepacks=1\npack=" << c.pack << "\n";
        Process run = launch(install, {}, with_renderer_folder(env("return"), install));
        ASSERT_TRUE(run.wait_for_text(c.expected, 30s)) << run.output();
        // The renderer's threads, once they are all there: the pack's message may come before
        // a loaded host has started and named them.
        const long streamThreads = std::max(1u, std::thread::hardware_concurrency() / 4);
        std::vector<std::string> names;
        for (const auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            names = thread_names(run.pid);
            if (std::count(names.begin(), names.end(), "DLR Texture") >= 1 &&
                std::count(names.begin(), names.end(), "DLR Stream") >= streamThreads)
                break;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(std::count(names.begin(), names.end(), "DLR Texture"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "DLR Stream"), streamThreads);
        ASSERT_TRUE(wait_for_window(title, 10s, run.pid)) << run.output();
        ASSERT_TRUE(closes_cleanly(run, 10s));
        EXPECT_EQ(run.output().find("Validation"), std::string::npos) << run.output();
    }
}

// A settings file from a machine with D3D12: this build draws through Vulkan and says so.
TEST_F(ProgramWithWindow, ConfiguredD3D12RunsOnVulkan) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    fs::create_directories(install.dir / "userdata");
    std::ofstream(install.dir / "userdata" / "graphics.json") << R"({"api_option": "D3D12"})";
    Process run = launch(install, {}, with_renderer_folder(env("return"), install));
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    ASSERT_TRUE(run.wait_for_text("Driver Version: 0x", 5s)) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("D3D12 is not supported on this platform. Using Vulkan instead.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Device Vendor: 0x10005\n"), std::string::npos) << out;
    ASSERT_TRUE(closes_cleanly(run, 10s));
}

namespace {

namespace enc = dlr_test::gbi;

// The gfx mode's display list, loaded at 0x420000: a fill rectangle, a Gouraud-shaded triangle
// through the RSP and a copy-mode textured rectangle into the 320x240 16-bit image at 0x500000,
// then a full sync. F3DEX2 encodings of the public GBI documentation; records in N64 byte order.
struct GfxList : N64Image {
    static constexpr uint32_t base = 0x420000, viewport = base + 0x400, modelview = base + 0x440,
                              projection = base + 0x480, vertices = base + 0x500, texture = base + 0x600;

    void vertex(uint32_t index, int16_t x, int16_t y, uint32_t rgba) {
        const uint32_t a = vertices + 16 * index;
        half(a, uint16_t(x));
        half(a + 2, uint16_t(y));
        word(a + 12, rgba);
    }

    // RGBA5551 quadrants of 8x8 texels: green, white; blue, yellow.
    static uint16_t texel(uint32_t s, uint32_t t) {
        static constexpr uint16_t quadrants[4] = {0x07C1, 0xFFFF, 0x003F, 0xFFC1};
        return quadrants[(t >= 8 ? 2 : 0) + (s >= 8 ? 1 : 0)];
    }

    // G_CC_SHADE: (0 - 0) * 0 + shade for colour and alpha, both cycles. Words: a0 c0 Aa0 Ac0
    // a1 c1 | b0 b1 Aa1 Ac1 d0 Ab0 Ad0 d1 Ab1 Ad1 (colour "0" is 15, 15, 31, 7; alpha 7).
    static constexpr uint32_t shadeCombineHigh = 0xFFFFFF & (15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u);
    static constexpr uint32_t shadeCombineLow = 15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 4u << 15 | 7u << 12 |
                                                4u << 9 | 4u << 6 | 7u << 3 | 4u;

    // With `renderToRAM`, the list first turns on the extended commands (opcode 0x64) and asks
    // for this frame to be rendered to RAM.
    // With `perspective`, the triangle is seen through a perspective projection from 300 units
    // away (its model matrix moves it to z = -300) that shows it as the orthographic one does.
    // With `clear`, a black fill of the whole image comes first.
    explicit GfxList(bool renderToRAM = false, bool perspective = false, bool clear = false) : N64Image(base, 0x800) {
        // Viewport: scale and translate (x, y in quarter pixels) centring 320x240.
        const int16_t vp[8] = {640, 480, 511, 0, 640, 480, 511, 0};
        for (int i = 0; i < 8; i++) half(viewport + 2 * i, uint16_t(vp[i]));
        if (perspective) {
            matrix(modelview, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -300, 1});
            // x / 160 and y / 120 at 300 ahead; near 10, far 1000.
            matrix(projection, {300.0 / 160, 0, 0, 0, 0, 300.0 / 120, 0, 0, 0, 0, -1010.0 / 990, -1, 0, 0,
                                -20000.0 / 990, 0});
        } else {
            matrix(modelview, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
            // Orthographic: x in [-160, 160] and y in [-120, 120] fill the screen.
            matrix(projection, {1.0 / 160, 0, 0, 0, 0, 1.0 / 120, 0, 0, 0, 0, 1.0 / 1024, 0, 0, 0, 0, 1});
        }
        vertex(0, -60, 60, 0xFF0000FF);
        vertex(1, 40, 60, 0x00FF00FF);
        vertex(2, -10, -40, 0x0000FFFF);
        for (uint32_t t = 0; t < 16; t++) {
            for (uint32_t s = 0; s < 16; s++) half(texture + 2 * (16 * t + s), texel(s, t));
        }

        // Colour and alpha dither off (G_CD_DISABLE, G_AD_DISABLE) in every mode.
        const uint32_t noDither = 3u << 6 | 3u << 4;
        const uint32_t fill = 3u << 20 | noDither, copy = 2u << 20 | noDither;
        const enc::Cmd shadeCombine = enc::rdp::setCombine(shadeCombineHigh, shadeCombineLow);
        std::vector<enc::Cmd> commands;
        if (renderToRAM) {
            commands.push_back(enc::extendedControl(0xE0, 1, 0x64));
            commands.push_back({0x64000012u, 1});
        }
        commands.insert(commands.end(), {
            enc::rdp::setColorImage(0, 2, 320, 0x500000),
            enc::rdp::setScissor(0, 0, 0, 320 << 2, 240 << 2),
            enc::rdp::setOtherMode(fill, 0),
        });
        if (clear) {
            commands.insert(commands.end(), {enc::rdp::setColor(0xF7, 0x00010001), enc::rdp::fillRectangle(0, 0, 319 << 2, 239 << 2),
                                             enc::rdp::pipeSync()});
        }
        commands.insert(commands.end(), {
            enc::rdp::setColor(0xF7, 0xF801F801),
            enc::rdp::fillRectangle(10 << 2, 20 << 2, 100 << 2, 80 << 2),
            enc::rdp::pipeSync(),
            enc::rdp::setOtherMode(noDither, 0),
            shadeCombine,
            enc::f3dex2::geometryMode(0xFFFFFF, 0x200004),  // shade, smooth shading
            enc::f3dex2::moveMemory(16, 8, 0, viewport),
            enc::f3dex2::matrix(enc::f3dex2::MtxLoad | enc::f3dex2::MtxProjection, projection),
            enc::f3dex2::matrix(enc::f3dex2::MtxLoad, modelview),
            enc::f3dex2::vertex(3, 0, vertices),
            enc::f3dex2::triangle(0, 1, 2),
            enc::rdp::pipeSync(),
            enc::rdp::setOtherMode(copy, 0),
            enc::rdp::setTextureImage(0, 2, 16, texture),
            enc::rdp::setTile(0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0),  // the load tile: line 0
            enc::rdp::loadBlock(7, 0, 0, 16 * 16 - 1, 512),
            enc::rdp::setTile(0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            enc::rdp::setTileSize(0, 0, 0, 15 << 2, 15 << 2),
            enc::rdp::textureRectangle(200 << 2, 100 << 2, 215 << 2, 115 << 2, 0),
            enc::f3dex2::rdpHalf1(0),
            enc::f3dex2::rdpHalf2(4u << 10 << 16 | 1u << 10),
            enc::rdp::fullSync(),
            enc::f3dex2::endDisplayList(),
        });
        this->commands(base, commands);
    }
};

// The block of lines the program printed for the first workload whose header contains `part`.
std::string workload_block(const std::string& out, const std::string& part) {
    for (size_t at = out.find("[TEST] workload "); at != std::string::npos; at = out.find("[TEST] workload ", at + 1)) {
        const size_t end = out.find('\n', at);
        if (out.substr(at, end - at).find(part) == std::string::npos) continue;
        const size_t next = out.find("[TEST] workload ", end);
        std::string block = out.substr(at, (next == std::string::npos ? out.size() : next) - at);
        // Only the report's own lines.
        std::istringstream in(block);
        std::string kept, line;
        while (std::getline(in, line)) {
            if (line.rfind("[TEST] workload ", 0) == 0 || line.rfind("[TEST] gpu ", 0) == 0 ||
                line.rfind("[TEST] vertex ", 0) == 0 || line.rfind("[TEST] pair ", 0) == 0 ||
                line.rfind("[TEST] projection ", 0) == 0 || line.rfind("[TEST] call ", 0) == 0 ||
                line.rfind("[TEST] material ", 0) == 0 || line.rfind("[TEST] light ", 0) == 0) {
                kept += line + "\n";
            }
        }
        return kept;
    }
    return {};
}

// What the gfx list draws, in N64 pixels of the 320x240 image (continuous coordinates, the
// pixel (x, y) covering [x, x + 1) x [y, y + 1)), from the list's own numbers: the fill and copy
// rectangles keep their lower-right pixel, the triangle's corners are the viewport and matrix
// transform of its vertices. A colour is 8 bits per channel.
struct GfxScene {
    struct Color {
        double r = 0, g = 0, b = 0;
    };
    enum class Part { Background, Fill, Triangle, Texture };
    struct Sample {
        bool nearEdge = false;
        Part part = Part::Background;
        Color color;
    };

    double corner[3][2] = {};
    GfxScene() {
        const double sx = std::lround(65536.0 / 160) / 65536.0, sy = std::lround(65536.0 / 120) / 65536.0;
        const double xy[3][2] = {{-60, 60}, {40, 60}, {-10, -40}};
        for (int v = 0; v < 3; v++) {
            // The raster offsets triangles by half a pixel right and down: a pixel takes the
            // triangle's colour at its upper-left corner.
            corner[v][0] = 160 + 160 * sx * xy[v][0] + 0.5;
            corner[v][1] = 120 - 120 * sy * xy[v][1] + 0.5;
        }
    }
    static Color of5551(uint16_t pixel) {
        const auto c = [](uint32_t five) { return double((five << 3) | (five >> 2)); };
        return {c(pixel >> 11), c((pixel >> 6) & 31), c((pixel >> 1) & 31)};
    }
    // -1 outside by at least `margin`, 1 inside by at least `margin`, 0 near an edge.
    static int box(double x, double y, double left, double top, double right, double bottom, double margin) {
        if (x >= left + margin && x <= right - margin && y >= top + margin && y <= bottom - margin) return 1;
        if (x <= left - margin || x >= right + margin || y <= top - margin || y >= bottom + margin) return -1;
        return 0;
    }
    // Barycentric weights of (x, y), and the distance inside the nearest edge (negative outside).
    double barycentric(double x, double y, double (&w)[3]) const {
        double inside = 1e9;
        const double area = (corner[1][0] - corner[0][0]) * (corner[2][1] - corner[0][1]) -
                            (corner[2][0] - corner[0][0]) * (corner[1][1] - corner[0][1]);
        for (int e = 0; e < 3; e++) {
            const double* a = corner[(e + 1) % 3];
            const double* b = corner[(e + 2) % 3];
            const double cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
            w[e] = cross / area;
            inside = std::min(inside, (area > 0 ? cross : -cross) / std::hypot(b[0] - a[0], b[1] - a[1]));
        }
        return inside;
    }
    // The image at (x, y); `nearEdge` when a primitive's or colour edge is within `margin`.
    Sample at(double x, double y, double margin) const {
        Sample out;
        const int texture = box(x, y, 200, 100, 216, 116, margin);
        const int fill = box(x, y, 10, 20, 101, 81, margin);
        double w[3];
        const double inside = barycentric(x, y, w);
        const int triangle = inside >= margin ? 1 : inside <= -margin ? -1 : 0;
        if (texture == 0 || fill == 0 || triangle == 0) {
            out.nearEdge = true;
        } else if (texture == 1) {
            // Copy mode at one texel per pixel: texel (x - 200, y - 100); quadrant edges too.
            if (std::abs(x - 208) < margin || std::abs(y - 108) < margin) out.nearEdge = true;
            out.part = Part::Texture;
            out.color = of5551(GfxList::texel(uint32_t(x - 200), uint32_t(y - 100)));
        } else if (triangle == 1) {
            out.part = Part::Triangle;
            out.color = {255 * w[0], 255 * w[1], 255 * w[2]};
        } else if (fill == 1) {
            out.part = Part::Fill;
            out.color = of5551(0xF801);
        }
        return out;
    }
};


} // namespace

// Material and light presets in the running program: the test build's stand-in for the editors'
// "Load library" loads three library files from the install folder; the draw-call preset names
// the triangle's combine words and one-cycle mode, so only the triangle's material record takes
// the material preset's depth order bias, and its light preset's two lights are placed at the
// call (lightScale 2, identity transforms), without a validation message.
TEST_F(ProgramWithWindow, PresetLibrariesFromTheInstallFolderReachTheMatchingDrawCall) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    write_bytes(install.dir / "gfx_list.bin", GfxList().bytes);
    // The combine words as the interpreter keeps them: the command's first word's 24 bits, then its
    // second word.
    const uint32_t combineL = GfxList::shadeCombineHigh, combineH = GfxList::shadeCombineLow;
    std::ofstream(install.dir / "presets_drawcalls.json")
        << R"({"presets": [{"name": "triangle", "enabled": true, "materialPresetName": "glow",
               "key": {"combineL": )" << combineL << R"(, "combineH": )" << combineH << R"(, "otherModeH": 240},
               "mask": {"otherModeH": 3145728, "attribute": 640}}]})";
    std::ofstream(install.dir / "presets_materials.json")
        << R"({"presets": [{"name": "glow", "enabled": true, "lightPresetName": "lamps", "lightScale": 2,
               "description": {"depthOrderBias": 0.5, "enabledAttributes": 2048}}]})";
    std::ofstream(install.dir / "presets_lights.json")
        << R"({"presets": [{"name": "lamps", "enabled": false, "lights": [
               {"name": "one", "enabled": true, "description": {"position": [1, 2, 3], "attenuationRadius": 10, "groupBits": 5}},
               {"name": "two", "enabled": true, "description": {"position": [-4, 0, 0.5], "groupBits": 6}}]}]})";
    Process run = launch(install, {}, with_renderer_folder(env("gfx"), install));
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx dp message=44\n", 90s)) << run.output();
    ASSERT_TRUE(run.wait_for_text("[TEST] light 1 ", 20s)) << run.output();
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    for (const char* loaded : {"[TEST] presets_drawcalls.json loaded 1 presets\n",
                               "[TEST] presets_materials.json loaded 1 presets\n",
                               "[TEST] presets_lights.json loaded 1 presets\n"}) {
        EXPECT_NE(out.find(loaded), std::string::npos) << loaded << "\n" << out;
    }
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
    EXPECT_EQ(out.find("[ZORVA] DLR:"), std::string::npos) << out;
    const std::string block = workload_block(out, "calls=3 ");
    char triangle[128];
    std::snprintf(triangle, sizeof triangle, "[TEST] material 0.1.0 combine=%08X,%08X orderBias=0.5000 ", combineL,
                  combineH);
    for (const std::string& line : {
             std::string(triangle),
             // The fill and copy rectangles keep the renderer's values: no depth, lit by themselves.
             std::string("[TEST] material 0.0.0 combine=00000000,00000000 orderBias=0.0000 decalBias=0.0000 selfLight=1.0\n"),
             std::string("[TEST] material 0.2.0 combine="),
             std::string("[TEST] light 0 position=2.00,4.00,6.00 radius=20.00 groupBits=5\n"),
             std::string("[TEST] light 1 position=-8.00,0.00,1.00 radius=1000.00 groupBits=6\n"),
         }) {
        EXPECT_NE(block.find(line), std::string::npos) << line << "\n" << block;
    }
    EXPECT_NE(line_of(block, "[TEST] material 0.2.0 ").find(" orderBias=0.0000 "), std::string::npos) << block;
    EXPECT_EQ(block.find("[TEST] light 2 "), std::string::npos) << block;
}

// A game's graphics task in the running program: the microcode is recognised by its segments'
// hashes, the list is walked through the F3DEX2 and RDP decoders, the full sync uploads the frame's
// draw data and hands the workload over, and the "DLR Workload" thread receives the program's own
// DLR::Workload holding the three draws; after it the "DLR Idle" thread dispatches.
TEST_F(ProgramWithWindow, AGraphicsTaskReachesTheWorkloadThreadAsItsDrawCalls) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    write_bytes(install.dir / "gfx_list.bin", GfxList().bytes);
    Process run = launch(install, {}, with_renderer_folder(env("gfx"), install));
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx dp message=44\n", 90s)) << run.output();
    ASSERT_TRUE(run.wait_for_text("calls=3 ", 20s)) << run.output();
    // With a workload processed, the idle thread dispatches the library's idle program.
    EXPECT_TRUE(run.wait_for_text("[TEST] idle dispatch on \"DLR Idle\"\n", 20s)) << run.output();
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Unable to find a matching GBI"), std::string::npos) << out;
    EXPECT_EQ(out.find("[ZORVA] DLR:"), std::string::npos) << out;
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
    EXPECT_EQ(out.find("not a DLR::Workload"), std::string::npos) << out;

    const std::string block = workload_block(out, "calls=3 ");
    std::istringstream lines(block);
    std::string header, gpu;
    std::getline(lines, header);
    std::getline(lines, gpu);
    // A 320x240 output from the NTSC mode; three RSP vertices and one triangle; one TMEM load;
    // six corner vertices per rectangle; every upload range committed.
    EXPECT_NE(header.find(" on \"DLR Workload\" pairs=1 calls=3 output=320x240 vertices=3 faces=3 loads=1 rdp=12 "
                          "committed=1"),
              std::string::npos)
        << block;
    unsigned long long positions = 0, colors = 0, faces = 0, rdp = 0, params = 0, world = 0;
    ASSERT_EQ(std::sscanf(gpu.c_str(), "[TEST] gpu positions=%llu colors=%llu faces=%llu rdp=%llu params=%llu world=%llu",
                          &positions, &colors, &faces, &rdp, &params, &world),
              6)
        << block;
    // The GPU copies hold at least the frame's bytes.
    EXPECT_GE(positions, 3u * 3 * 4);
    EXPECT_GE(colors, 3u * 4);
    EXPECT_GE(faces, 3u * 4);
    EXPECT_GE(rdp, 12u * 4 * 4);
    EXPECT_GE(params, 3u * 20);
    EXPECT_GE(world, 64u);

    // Screen positions from the public viewport and matrix layouts: x = 160 + 160 px, y = 120 - 120 py,
    // with the projection's scales as the s15.16 matrix holds them; the vertex colours unchanged.
    const double sx = std::lround(65536.0 / 160) / 65536.0, sy = std::lround(65536.0 / 120) / 65536.0;
    const double xy[3][2] = {{-60, 60}, {40, 60}, {-10, -40}};
    const char* shades[3] = {"FF0000FF", "00FF00FF", "0000FFFF"};
    for (int v = 0; v < 3; v++) {
        const std::string line = line_of(block, "[TEST] vertex " + std::to_string(v) + " ");
        double x = 0, y = 0;
        char color[9] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "[TEST] vertex %*d screen=%lf,%lf color=%8s", &x, &y, color), 3) << block;
        EXPECT_NEAR(x, 160 + 160 * sx * xy[v][0], 0.001) << line;
        EXPECT_NEAR(y, 120 - 120 * sy * xy[v][1], 0.001) << line;
        EXPECT_STREQ(color, shades[v]) << line;
    }
    // Fill and copy rectangles keep their lower-right pixel (10.2 edges OR 3); the pair's bounds
    // cover the three draws.
    for (const char* line : {
             "[TEST] pair 0 color=00500000 siz=2 width=320 calls=3 displayable=1 rect=40,80,863,640\n",
             "[TEST] projection 0.0 type=3 calls=1\n",
             "[TEST] call 0.0.0 index=0 cycle=3 triangles=2 rect=40,80,403,323 fill=F801F801 tiles=0 loads=0\n",
             "[TEST] projection 0.1 type=2 calls=1\n",
             "[TEST] call 0.1.0 index=1 cycle=0 triangles=1 ",
             "[TEST] projection 0.2 type=3 calls=1\n",
             "[TEST] call 0.2.0 index=2 cycle=2 triangles=2 rect=800,400,863,463 ",
         }) {
        EXPECT_NE(block.find(line), std::string::npos) << line << "\n" << block;
    }
}

namespace {

// Runs the gfx task and compares the window with the expected frame: the 320x240 image fitted
// at 4:3 and centred, black around it, at points at least two output pixels from any edge;
// rectangles and background within 1/255 per channel, the triangle (when `triangle`) within
// 4/255 of its barycentric colour.
// With `assets`, the menu assets lie beside the program: the menu layer starts with the renderer
// (its font loads are reported) and, with no menus installed, leaves the frame as it is.
void expect_presented_frame(const std::map<std::string, std::string>& environment, bool triangle, bool assets = false) {
    Install install(OSTREVAN_SYNTHETIC);
    if (assets) fs::copy(KRAVEL_ASSETS_DIR, install.dir / "assets", fs::copy_options::recursive);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    write_bytes(install.dir / "gfx_list.bin", GfxList().bytes);
    Process run = launch(install, {}, with_renderer_folder(environment, install));
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx dp message=44\n", 90s)) << run.output();

    const GfxScene scene;
    struct Fit {
        double x = 0, y = 0, w = 0, h = 0;
    } fit;
    const auto fit_of = [](const Screenshot& s) {
        Fit f;
        if (s.width * 3 > s.height * 4) {
            f.h = s.height, f.w = s.height * 4.0 / 3.0;
        } else {
            f.w = s.width, f.h = s.width * 3.0 / 4.0;
        }
        f.x = (s.width - f.w) / 2, f.y = (s.height - f.h) / 2;
        return f;
    };
    // Until the fill rectangle's centre shows.
    Screenshot shot;
    bool shown = false;
    for (auto end = std::chrono::steady_clock::now() + 30s; !shown && std::chrono::steady_clock::now() < end;) {
        if (grab_window(title, run.pid, shot)) {
            fit = fit_of(shot);
            const int x = int(fit.x + 55.5 * fit.w / 320), y = int(fit.y + 50.5 * fit.h / 240);
            shown = shot.at(x, y)[0] > 250 && shot.at(x, y)[1] < 5;
        }
        if (!shown) std::this_thread::sleep_for(100ms);
    }
    const fs::path saved = fs::current_path() / "gfx_screenshot.ppm";
    shot.save(saved);
    ASSERT_TRUE(shown) << "no frame on screen (window " << shot.width << "x" << shot.height << ", saved as " << saved
                       << ")\n"
                       << run.output();

    const double perPixel = fit.w / 320;  // output pixels per N64 pixel
    std::map<GfxScene::Part, int> checked;
    int border = 0, wrong = 0;
    std::string report;
    for (int oy = 0; oy < shot.height; oy += 2) {
        for (int ox = 0; ox < shot.width; ox += 2) {
            const double cx = ox + 0.5, cy = oy + 0.5;
            const double inX = std::min(cx - fit.x, fit.x + fit.w - cx), inY = std::min(cy - fit.y, fit.y + fit.h - cy);
            GfxScene::Color expected;
            double tolerance = 1;
            if (inX <= -2 || inY <= -2) {
                border++;
            } else if (inX >= 2 && inY >= 2) {
                const GfxScene::Sample sample =
                    scene.at((cx - fit.x) / perPixel, (cy - fit.y) / perPixel, 2 / perPixel);
                if (sample.nearEdge || (sample.part == GfxScene::Part::Triangle && !triangle)) continue;
                checked[sample.part]++;
                expected = sample.color;
                if (sample.part == GfxScene::Part::Triangle) tolerance = 4;
            } else {
                continue;
            }
            const uint8_t* got = shot.at(ox, oy);
            const double want[3] = {expected.r, expected.g, expected.b};
            bool ok = true;
            for (int c = 0; c < 3; c++) ok = ok && std::abs(got[c] - want[c]) <= tolerance;
            if (!ok && wrong++ < 10) {
                char line[160];
                std::snprintf(line, sizeof line, "at %d,%d (N64 %.1f,%.1f): got %d,%d,%d want %.1f,%.1f,%.1f\n", ox, oy,
                              (cx - fit.x) / perPixel, (cy - fit.y) / perPixel, got[0], got[1], got[2], want[0],
                              want[1], want[2]);
                report += line;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << report << "screenshot saved as " << saved << "\n" << run.output();
    // Every part of the image was compared at many points.
    for (GfxScene::Part part : {GfxScene::Part::Background, GfxScene::Part::Fill, GfxScene::Part::Texture}) {
        EXPECT_GE(checked[part], 20) << int(part);
    }
    if (triangle) {
        EXPECT_GE(checked[GfxScene::Part::Triangle], 20);
    }
    if (shot.width * 3 != shot.height * 4) {
        EXPECT_GE(border, 20);
    }

    ASSERT_TRUE(closes_cleanly(run, 10s));
    EXPECT_EQ(run.output().find("Validation"), std::string::npos) << run.output();
    // The one font the assets do not ship is the sign that the menu layer's init hook ran.
    EXPECT_EQ(count_of(run.output(), "Failed to load font face from 'assets/NotoEmoji-Regular.ttf'"), assets ? 1u : 0u)
        << run.output();
    EXPECT_EQ(run.output().find("Failed to load font face from 'assets/DejaVu"), std::string::npos) << run.output();
}

} // namespace

// The frame on screen: the gfx task's fill rectangle and copy-mode textured rectangle (its four
// texel quadrants in place) presented in the window, black around the fitted image.
TEST_F(ProgramWithWindow, AGraphicsTaskIsPresentedInTheWindow) { expect_presented_frame(env("gfx"), false); }

// The document layer over the game frame: a stand-in for the menu layer's renderer hooks (test
// build only) draws a fixed document through the UI render interface. The screenshot shows the
// panel, its label, icon and queued PNG at the boxes the program prints, with the game frame
// beside them; the pointer over the button turns it to its :hover colour, and the wheel scrolls
// the list.
TEST_F(ProgramWithWindow, DocumentsAreDrawnOverTheGameFrameAndFollowThePointer) {
    ProgramRun program = synthetic_program("ui");
    write_bytes(program.dir() / "gfx_list.bin", GfxList().bytes);
    ASSERT_EQ(std::system(("convert -size 8x6 xc:#00ff00 PNG32:" + (program.dir() / "picture.png").string()).c_str()), 0)
        << "ImageMagick's convert writes the queued picture";
    std::ofstream(program.dir() / "icon.svg") << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                                               "<rect width='10' height='10' fill='currentColor'/></svg>";
    program.renderer_folder();
    program.set("SYNTHETIC_UI_FOLDER", program.dir().string());
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] ui boxes", 90s)) << run.output();
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx dp message=44\n", 90s)) << run.output();
    auto boxes = ui_boxes(line_of(run.output(), "[TEST] ui boxes"));
    const UiBox frame = boxes["frame"], panel = boxes["panel"], label = boxes["label"], icon = boxes["icon"];
    const UiBox picture = boxes["picture"], button = boxes["button"], list = boxes["list"];
    ASSERT_GT(frame.w, 300);
    EXPECT_EQ(panel.x + panel.w, frame.w - 16) << "right: 16px";
    EXPECT_EQ(panel.y, 16);
    EXPECT_EQ(panel.w, 264);
    EXPECT_EQ(picture.w, 8) << "the queued PNG at its own size";
    EXPECT_EQ(picture.h, 6);
    EXPECT_EQ(icon.w, 24);

    // The panel's colour, beside its children; the game frame's fill rectangle where no box is.
    Screenshot shot;
    const int px = panel.x + panel.w - 20, py = panel.y + panel.h - 10;
    ASSERT_TRUE(wait_for_pixel(run.pid, px, py, {0x20, 0x40, 0xA0}, shot, 30s))
        << "no panel on screen: " << rgb_at(shot, px, py) << "\n" << run.output();
    shot.save(fs::current_path() / "ui_screenshot.ppm");
    double fw = shot.width, fh = shot.width * 3.0 / 4.0;
    if (shot.width * 3 > shot.height * 4) fh = shot.height, fw = shot.height * 4.0 / 3.0;
    const int gx = int((shot.width - fw) / 2 + 55.5 * fw / 320), gy = int((shot.height - fh) / 2 + 50.5 * fh / 240);
    ASSERT_LT(gx, panel.x);
    EXPECT_GT(shot.at(gx, gy)[0], 250) << "the game frame under the document: " << rgb_at(shot, gx, gy);
    EXPECT_LT(shot.at(gx, gy)[1], 5);
    auto expect_colour = [&](const UiBox& b, std::array<int, 3> c, const char* what) {
        for (int y = b.y + 1; y < b.y + b.h - 1; y++)
            for (int x = b.x + 1; x < b.x + b.w - 1; x++) {
                const uint8_t* p = shot.at(x, y);
                const bool ok = std::abs(p[0] - c[0]) <= 2 && std::abs(p[1] - c[1]) <= 2 && std::abs(p[2] - c[2]) <= 2;
                ASSERT_TRUE(ok) << what << " at " << x << "," << y << ": " << rgb_at(shot, x, y);
            }
    };
    expect_colour(icon, {0xFF, 0xCC, 0x00}, "icon");
    expect_colour(picture, {0x00, 0xFF, 0x00}, "picture");
    expect_colour(button, {0x80, 0x80, 0x80}, "button");
    expect_colour({list.x, list.y, list.w, 40}, {0xC0, 0x20, 0x20}, "first row");
    int text = 0;
    for (int y = label.y; y < label.y + label.h; y++)
        for (int x = label.x; x < label.x + label.w; x++) text += shot.at(x, y)[0] > 0x80 ? 1 : 0;
    EXPECT_GT(text, 80) << "the label's glyphs";

    // The pointer over the button: its :hover colour in the next screenshot.
    Display* d = display();
    const Window w = find_window(d, DefaultRootWindow(d), title, run.pid);
    ASSERT_NE(w, 0u);
    auto move_to = [&](int x, int y) {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
        XSync(d, False);
    };
    bool hovered = false;
    for (int i = 0; i < 20 && !hovered; i++) {
        move_to(button.x + button.w / 2 + (i & 1), button.y + button.h / 2);
        hovered = run.wait_for_text("[TEST] ui hover=button\n", 500ms);
    }
    ASSERT_TRUE(hovered) << run.output();
    ASSERT_TRUE(wait_for_pixel(run.pid, button.x + 4, button.y + 4, {0x00, 0xC0, 0x00}, shot, 20s))
        << "no :hover colour: " << rgb_at(shot, button.x + 4, button.y + 4);
    expect_colour(button, {0x00, 0xC0, 0x00}, "hovered button");

    // A wheel notch down over the list scrolls it by 50: the second row's colour at its top.
    move_to(list.x + 20, list.y + 20);
    bool scrolled = false;
    for (int i = 0; i < 10 && !scrolled; i++) {
        if (!run.wait_for_text("[TEST] ui hover=row1", 200ms)) {
            move_to(list.x + 20 + (i & 1), list.y + 20);
            continue;
        }
        XTestFakeButtonEvent(d, 5, True, CurrentTime);
        XTestFakeButtonEvent(d, 5, False, CurrentTime);
        XSync(d, False);
        scrolled = run.wait_for_text("[TEST] ui scroll=50\n", 2s);
    }
    ASSERT_TRUE(scrolled) << run.output();
    ASSERT_TRUE(wait_for_pixel(run.pid, list.x + 10, list.y + 10, {0x20, 0xC0, 0x20}, shot, 20s))
        << "the list did not scroll on screen: " << rgb_at(shot, list.x + 10, list.y + 10);
    expect_colour({list.x, list.y, list.w, 40}, {0x20, 0xC0, 0x20}, "second row at the top");
    expect_colour({list.x, list.y + list.h + 1, list.w, 10}, {0x20, 0x40, 0xA0}, "below the list: the panel");

    ASSERT_TRUE(closes_cleanly(run, 20s));
    const std::string out = run.output();
    EXPECT_NE(out.find("[TEST] ui shut down\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[TEST] ui log"), std::string::npos) << out;
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
}

// Menu building blocks in the running program: the hooks' stand-in builds its document from the
// UI core's elements (three focusable buttons in a wrapping vertical list beside a two-row grid)
// and feeds it the window's SDL events through the UI core's translation. XTest Down presses move
// the focus 1, 2, 3, 1 with the focus style's colour in the focused button only; Tab and a click
// on the second button give Focus then Click at the pointer; Return gives MenuAction Accept.
TEST_F(ProgramWithWindow, MenuElementsTakeArrowKeysTabClicksAndReturn) {
    ProgramRun program = synthetic_program("ui");
    write_bytes(program.dir() / "gfx_list.bin", GfxList().bytes);
    program.renderer_folder();
    program.set("SYNTHETIC_UI_MENU", "1");
    Process& run = program.start();
    const std::string line = wait_for_line(run, "[TEST] menu buttons", 90s);
    ASSERT_NE(line, "") << run.output();
    const std::vector<std::string> ids = menu_button_ids(line);
    ASSERT_EQ(ids.size(), 3u) << line;
    auto boxes = ui_boxes(line);
    auto focus_line = [&](int i) { return "[TEST] menu focus=" + ids[size_t(i)] + "\n"; };
    ASSERT_TRUE(run.wait_for_text(focus_line(0), 30s)) << run.output();

    WindowDriver* drive = program.window();
    ASSERT_TRUE(drive && drive->w) << run.output();
    // One key at a time: a press is sent again only while the window has not taken any.
    auto press = [&](KeySym key, const std::string& expect, size_t already) {
        return drive->press_until_count(key, expect, already, 10, 3s);
    };
    ASSERT_TRUE(press(XK_Down, focus_line(1), 0)) << run.output();
    ASSERT_TRUE(press(XK_Down, focus_line(2), 0)) << run.output();
    ASSERT_TRUE(press(XK_Down, focus_line(0), 1)) << run.output();
    {
        const std::string out = run.output();
        std::vector<std::string> order;
        for (size_t at = out.find("[TEST] menu focus="); at != std::string::npos; at = out.find("[TEST] menu focus=", at + 1))
            order.push_back(out.substr(at, out.find('\n', at) + 1 - at));
        EXPECT_EQ(order, (std::vector<std::string>{focus_line(0), focus_line(1), focus_line(2), focus_line(0)})) << out;
    }

    // The focus style's colour (the theme's Secondary) inside the focused button, the plain
    // background (BW25) in the others.
    const UiBox b1 = boxes[ids[0]], b2 = boxes[ids[1]], b3 = boxes[ids[2]];
    ASSERT_GT(b1.w, 10);
    Screenshot shot;
    ASSERT_TRUE(wait_for_pixel(run.pid, b1.x + b1.w / 2, b1.y + b1.h / 2, {247, 158, 8}, shot, 20s))
        << "no focus colour: " << rgb_at(shot, b1.x + b1.w / 2, b1.y + b1.h / 2) << "\n" << run.output();
    shot.save(fs::current_path() / "menu_focus_screenshot.ppm");
    const UiBox all[3] = {b1, b2, b3};
    for (int i = 0; i < 3; ++i) {
        const UiBox& b = all[i];
        const bool focused = i == 0;
        for (int y = b.y + 2; y < b.y + b.h - 2; y += 3)
            for (int x = b.x + 2; x < b.x + b.w - 2; x += 3) {
                const uint8_t* p = shot.at(x, y);
                const std::array<int, 3> want = focused ? std::array<int, 3>{247, 158, 8} : std::array<int, 3>{64, 64, 64};
                ASSERT_TRUE(std::abs(p[0] - want[0]) <= 2 && std::abs(p[1] - want[1]) <= 2 && std::abs(p[2] - want[2]) <= 2)
                    << (focused ? "focused" : "unfocused") << " button at " << x << "," << y << ": " << rgb_at(shot, x, y);
            }
    }

    // Tab moves the focus to the second button; a click on it gives Click at the pointer.
    ASSERT_TRUE(press(XK_Tab, focus_line(1), 1)) << run.output();
    const int cx = b2.x + b2.w / 2, cy = b2.y + b2.h / 2;
    const std::string click = "[TEST] menu click=" + ids[1] + " " + std::to_string(cx) + "," + std::to_string(cy) + "\n";
    bool clicked = false;
    for (int i = 0; i < 20 && !clicked; ++i) {
        drive->click_at(cx, cy, 1, 100ms);
        clicked = run.wait_for_text(click, 2s);
    }
    ASSERT_TRUE(clicked) << click << run.output();
    {
        const std::string out = run.output();
        const size_t last_focus = out.rfind("[TEST] menu focus=");
        EXPECT_EQ(out.substr(last_focus, focus_line(1).size()), focus_line(1)) << out;
        EXPECT_LT(last_focus, out.find(click)) << out;
    }
    // Return: the Accept action of the key table, on the focused button.
    ASSERT_TRUE(press(XK_Return, "[TEST] menu action=1 " + ids[1] + "\n", 0)) << run.output();

    ASSERT_TRUE(closes_cleanly(run, 20s));
    const std::string out = run.output();
    EXPECT_NE(out.find("[TEST] menu shut down\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[TEST] menu log"), std::string::npos) << out;
    EXPECT_EQ(out.find("Fatal error in mod"), std::string::npos) << out;
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
}

// The menu layer in the program, with a stand-in for the menus and its assets beside it, on the
// doubles game: the UI core creates the menus in order; Escape (XTest) during play shows the
// settings modal of three buttons; Down moves the focus 1, 2, 3, 1 with the focus colour in the
// focused box only; a held Down repeats; the virtual pad's held D-pad moves the focus at once and
// again after 0.5 s; the pad's A is withheld from the game while the modal is up and reaches it
// again after Escape closed it.
TEST_F(ProgramWithWindow, EscapeShowsTheMenusModalDrivenByKeysAndThePad) {
    ProgramRun program = doubles_program();
    program.assets().boot_rom().renderer_folder().set("DOUBLES_MENUS", "1").set("DOUBLES_PAD_SCRIPT", "a@0+100000000");
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] menu init modal\n", 90s)) << run.output();
    {
        const std::string out = run.output();
        const size_t l = out.find("[TEST] menu init launcher"), p = out.find("[TEST] menu init prompt"),
                     a = out.find("[TEST] menu init assign"), m = out.find("[TEST] menu init modal");
        EXPECT_TRUE(l < p && p < a && a < m) << out;
    }
    // The game reads the pad's A before the modal is up.
    ASSERT_TRUE(run.wait_for_text("[TEST] pad held=8000\n", 60s)) << run.output();

    WindowDriver* drive = program.window();
    ASSERT_TRUE(drive && drive->w) << run.output();
    // One press at a time, sent again only while the window has taken none for 10 s.
    auto press = [&](KeySym k, const std::string& expect, size_t already) {
        return drive->press_until_count(k, expect, already, 6, 10s);
    };
    ASSERT_TRUE(press(XK_Escape, "[TEST] menu modal shown\n", 0)) << run.output();
    const std::string line = wait_for_line(run, "[TEST] menu buttons", 30s);
    ASSERT_NE(line, "") << run.output();
    const std::vector<std::string> ids = menu_button_ids(line);
    ASSERT_EQ(ids.size(), 3u) << line;
    auto boxes = ui_boxes(line);
    auto focus_line = [&](int i) { return "[TEST] menu focus=" + ids[size_t(i)] + "\n"; };
    ASSERT_TRUE(run.wait_for_text(focus_line(0), 30s)) << run.output();

    // The game no longer sees A.
    auto held_after = [&](const std::string& mark, const std::string& held) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string out = run.output();
            if (out.find("[TEST] pad held=" + held + "\n", out.rfind(mark)) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    EXPECT_TRUE(held_after("[TEST] menu modal shown", "0000")) << run.output();

    ASSERT_TRUE(press(XK_Down, focus_line(1), 0)) << run.output();
    ASSERT_TRUE(press(XK_Down, focus_line(2), 0)) << run.output();
    ASSERT_TRUE(press(XK_Down, focus_line(0), 1)) << run.output();
    {
        const std::string out = run.output();
        std::vector<std::string> order;
        for (size_t at = out.find("[TEST] menu focus="); at != std::string::npos; at = out.find("[TEST] menu focus=", at + 1))
            order.push_back(out.substr(at, out.find('\n', at) + 1 - at));
        EXPECT_EQ(order, (std::vector<std::string>{focus_line(0), focus_line(1), focus_line(2), focus_line(0)})) << out;
    }
    // The focus colour (Secondary) in the first box, the plain background (BW25) in the others.
    const UiBox all[3] = {boxes[ids[0]], boxes[ids[1]], boxes[ids[2]]};
    ASSERT_GT(all[0].w, 10);
    Screenshot shot;
    ASSERT_TRUE(wait_for_pixel(run.pid, all[0].x + all[0].w / 2, all[0].y + all[0].h / 2, {247, 158, 8}, shot, 20s))
        << "no focus colour: " << rgb_at(shot, all[0].x + all[0].w / 2, all[0].y + all[0].h / 2) << "\n" << run.output();
    for (int i = 0; i < 3; ++i) {
        const UiBox& b = all[i];
        const std::array<int, 3> want = i == 0 ? std::array<int, 3>{247, 158, 8} : std::array<int, 3>{64, 64, 64};
        for (int y = b.y + 2; y < b.y + b.h - 2; y += 3)
            for (int x = b.x + 2; x < b.x + b.w - 2; x += 3) {
                const uint8_t* px = shot.at(x, y);
                ASSERT_TRUE(std::abs(px[0] - want[0]) <= 2 && std::abs(px[1] - want[1]) <= 2 && std::abs(px[2] - want[2]) <= 2)
                    << "button " << i << " at " << x << "," << y << ": " << rgb_at(shot, x, y);
            }
    }

    // A held Down repeats.
    const size_t moves_before_hold = drive->count("[TEST] menu focus=");
    drive->key_event(XK_Down, true);
    const bool repeated = drive->wait_count("[TEST] menu focus=", moves_before_hold + 3, 20s);
    drive->key_event(XK_Down, false);
    ASSERT_TRUE(repeated) << run.output();

    // The pad's D-pad held for 60 game steps: a press at once and repeats after 0.5 s.
    // Written whole, then renamed: the program may read the file between its creation and its write.
    std::ofstream(program.dir() / "pad_trigger.new") << "dpad_down 60\n";
    fs::rename(program.dir() / "pad_trigger.new", program.dir() / "pad_trigger");
    ASSERT_TRUE(run.wait_for_text("[TEST] pad trigger dpad_down", 30s)) << run.output();
    auto moves_after_trigger = [&] {
        const std::string out = run.output();
        size_t n = 0;
        for (size_t at = out.find("[TEST] menu focus=", out.find("[TEST] pad trigger dpad_down")); at != std::string::npos;
             at = out.find("[TEST] menu focus=", at + 1))
            ++n;
        return n;
    };
    for (auto end = std::chrono::steady_clock::now() + 30s; moves_after_trigger() < 3 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(50ms);
    ASSERT_GE(moves_after_trigger(), 3u) << run.output();

    // Escape: the modal's Toggle closes it, and the game reads A again.
    ASSERT_TRUE(press(XK_Escape, "[TEST] menu modal hidden\n", 0)) << run.output();
    EXPECT_TRUE(held_after("[TEST] menu modal hidden", "8000")) << run.output();

    ASSERT_TRUE(closes_cleanly(run, 20s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Fatal error in mod"), std::string::npos) << out;
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
}

// The widgets in the program: the menus double's modal as a widget gallery (DOUBLES_MENUS=2) on
// the doubles game. Tab moves the focus through the button, the toggle, the radio row, the
// slider and the select, each lighting its outline (the pulse's orange) in its own box; Return
// on the toggle puts the knob on the on side within 100 ms (it travels in 38 ms); a click at a
// quarter of the slider's track sets about 25; letters typed into the text field reach its
// callbacks and its box; a click on a binding button shows its red dot; the binding button with
// pad button 0's text (A) draws the prompt font's glyph.
TEST_F(ProgramWithWindow, TheWidgetGalleryAnswersKeysAndClicks) {
    ProgramRun program = doubles_program();
    program.assets().boot_rom().renderer_folder().set("DOUBLES_MENUS", "2");
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] menu init modal\n", 90s)) << run.output();
    WindowDriver* drive = program.window();
    ASSERT_TRUE(drive && drive->w) << run.output();
    auto key = [&](KeySym k, bool down) { drive->key_event(k, down); };
    auto press = [&](KeySym k, const std::string& expect, size_t already) {
        return drive->press_until_count(k, expect, already, 10, 3s);
    };
    auto click = [&](int x, int y) { drive->click(x, y); };
    ASSERT_TRUE(press(XK_Escape, "[TEST] menu modal shown\n", 0)) << run.output();
    ASSERT_TRUE(run.wait_for_text("[TEST] gallery frame=", 30s)) << run.output();
    auto boxes = ui_boxes(line_of(run.output(), "[TEST] gallery frame="));
    ASSERT_GT(boxes["button"].w, 40);
    // The pointer is the active input when the modal shows: nothing has the focus until Tab.
    ASSERT_TRUE(press(XK_Tab, "[TEST] gallery focus=button\n", 0)) << run.output();

    // The pulse runs between Secondary (247, 158, 8) and SecondaryL (255, 215, 148).
    // (A toggle draws at opacity 0.9.)
    auto pulse = [](const uint8_t* p) { return p[0] >= 200 && p[1] >= 130 && p[1] <= 222 && p[2] <= 160 && p[0] - p[2] >= 90; };
    auto pulse_in = [&](const UiBox& b, int margin, int& found) {
        Screenshot shot;
        for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
            if (grab_window(title, run.pid, shot)) {
                found = 0;
                for (int y = std::max(0, b.y - margin); y < std::min(shot.height, b.y + b.h + margin); ++y)
                    for (int x = std::max(0, b.x - margin); x < std::min(shot.width, b.x + b.w + margin); ++x) found += pulse(shot.at(x, y));
                if (found > 20) return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    int found = 0;
    EXPECT_TRUE(pulse_in(boxes["button"], 8, found)) << "button outline: " << found;
    const char* order[] = {"toggle", "radio0", "radio1", "radio2", "slider", "select"};
    for (const char* name : order) {
        const std::string line = std::string("[TEST] gallery focus=") + name + "\n";
        ASSERT_TRUE(press(XK_Tab, line, 0)) << name << "\n" << run.output();
        const UiBox b = std::string(name) == "slider" ? boxes["handle"] : boxes[name];
        EXPECT_TRUE(pulse_in(b, 8, found)) << name << " outline: " << found;
    }

    // Back to the toggle (Shift-Tab five times) and Return: the knob on the on side.
    for (int i = 0; i < 5; ++i) {
        key(XK_Shift_L, true);
        const bool moved = press(XK_Tab, std::string("[TEST] gallery focus=") + order[4 - i] + "\n", 1);
        key(XK_Shift_L, false);
        ASSERT_TRUE(moved) << order[4 - i] << "\n" << run.output();
    }
    ASSERT_TRUE(press(XK_Return, "[TEST] gallery toggle=1\n", 0)) << run.output();
    // The knob slides to the on side and rests there within 100 ms of the flip. The build
    // measures on the program's clock the first frame that finds it at rest (never before 37 ms:
    // it slides) and the last that found it moving (before 100 ms: a late frame on a loaded
    // host finds it at rest later than it came to rest).
    ASSERT_TRUE(run.wait_for_text("[TEST] gallery knob at rest after ", 20s)) << run.output();
    {
        const std::string l = line_of(run.output(), "[TEST] gallery knob at rest after ");
        int rest = -1, moving = -2;
        ASSERT_EQ(std::sscanf(l.c_str(), "[TEST] gallery knob at rest after %d ms, moving at %d ms", &rest, &moving), 2) << l;
        EXPECT_GE(rest, 37) << l;
        EXPECT_LT(moving, 100) << l;
    }
    {
        const UiBox t = boxes["toggle"];
        Screenshot shot;
        bool on = false;
        for (auto end = std::chrono::steady_clock::now() + 20s; !on && std::chrono::steady_clock::now() < end;) {
            if (grab_window(title, run.pid, shot)) {
                // Primary (29, 93, 226) over the knob's on place, none over its off place.
                // The knob's centre: 46 dp of the track's 64 on, 18 dp off.
                const uint8_t* right = shot.at(t.x + t.w * 46 / 64, t.y + t.h / 2);
                const uint8_t* left = shot.at(t.x + t.w * 18 / 64, t.y + t.h / 2);
                on = std::abs(right[0] - 29) <= 30 && std::abs(right[1] - 93) <= 30 && std::abs(right[2] - 226) <= 30 &&
                     !(std::abs(left[0] - 29) <= 30 && std::abs(left[2] - 226) <= 30);
            }
            if (!on) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(on) << rgb_at(shot, t.x + t.w * 46 / 64, t.y + t.h / 2);
    }

    // A quarter of the way along the slider's track.
    const UiBox track = boxes["track"];
    click(track.x + track.w / 4, track.y + track.h / 2);
    ASSERT_TRUE(run.wait_for_text("[TEST] gallery slider=", 20s)) << run.output();
    {
        const std::string l = line_of(run.output(), "[TEST] gallery slider=");
        EXPECT_NEAR(std::stod(l.substr(l.find('=') + 1)), 25.0, 1.0) << l;
    }

    // Typed into the text field: the callbacks get the text and the field draws it.
    {
        const UiBox t = boxes["text"];
        ASSERT_GT(t.w, 100);
        Screenshot before;
        ASSERT_TRUE(grab_window(title, run.pid, before));
        click(t.x + t.w / 2, t.y + t.h / 2);
        ASSERT_TRUE(run.wait_for_text("[TEST] gallery focus=text\n", 20s)) << run.output();
        for (KeySym k : {XK_W, XK_M}) {
            key(k, true);
            key(k, false);
        }
        ASSERT_TRUE(run.wait_for_text("[TEST] gallery text=wm\n", 20s)) << run.output();
        Screenshot shot;
        int changed = 0;
        for (auto end = std::chrono::steady_clock::now() + 20s; changed < 40 && std::chrono::steady_clock::now() < end;) {
            if (grab_window(title, run.pid, shot)) {
                changed = 0;
                // Inside the border and padding: the text and the caret.
                for (int y = t.y + 8; y < t.y + t.h - 8; ++y)
                    for (int x = t.x + 8; x < t.x + t.w / 2; ++x) {
                        const uint8_t *p = shot.at(x, y), *q = before.at(x, y);
                        changed += p[0] + p[1] + p[2] > q[0] + q[1] + q[2] + 120;
                    }
            }
            if (changed < 40) std::this_thread::sleep_for(100ms);
        }
        EXPECT_GE(changed, 40) << "the typed text";
    }

    // The glyph of pad button 0: drawn pixels in its label's box, lighter than the button.
    {
        const UiBox g = boxes["glyphlabel"];
        Screenshot shot;
        ASSERT_TRUE(grab_window(title, run.pid, shot));
        const uint8_t* bg = shot.at(boxes["glyph"].x + 4, boxes["glyph"].y + 4);
        int lit = 0;
        for (int y = g.y; y < g.y + g.h; ++y)
            for (int x = g.x; x < g.x + g.w; ++x) {
                const uint8_t* p = shot.at(x, y);
                lit += p[0] + p[1] + p[2] > bg[0] + bg[1] + bg[2] + 120;
            }
        EXPECT_GT(lit, 20) << "glyph coverage";
    }

    // The binding button clicked: its callback, then the red dot (Danger, 255, 53, 31).
    const UiBox b = boxes["binding"], dot = boxes["dot"];
    click(b.x + 6, b.y + b.h / 2);
    ASSERT_TRUE(run.wait_for_text("[TEST] gallery binding pressed\n", 20s)) << run.output();
    {
        Screenshot shot;
        int red = 0;
        for (auto end = std::chrono::steady_clock::now() + 20s; red < 30 && std::chrono::steady_clock::now() < end;) {
            if (grab_window(title, run.pid, shot)) {
                red = 0;
                for (int y = dot.y + 4; y < dot.y + dot.h - 4; ++y)
                    for (int x = dot.x + 4; x < dot.x + dot.w - 4; ++x) {
                        const uint8_t* p = shot.at(x, y);
                        red += std::abs(p[0] - 255) <= 25 && std::abs(p[1] - 53) <= 30 && std::abs(p[2] - 31) <= 30;
                    }
            }
            if (red < 30) std::this_thread::sleep_for(100ms);
        }
        EXPECT_GE(red, 30) << "the recording dot";
    }

    ASSERT_TRUE(closes_cleanly(run, 20s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Fatal error in mod"), std::string::npos) << out;
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
}

// The program's menus in the test build without the automatic start (DOUBLES_MENUS=3), driven
// by keys through XTest. First run: the launcher's title and options centred, one above the
// other; Down walks the options and wraps; "Settings" opens General; on Sound five Left presses
// and Escape write 95 to sound.json; "Controls" opens the modal on its tab; on Graphics, Aspect
// Ratio "Original" and Escape ask the question, Apply writes graphics.json and closes; "Exit"
// ends with status 0. Second run: the Sound page shows 95 with the handle at 95 % of its track;
// "Start Game" with a folder mod that declares a game mode shows the mode menu, its entry starts
// the game and mods.json records it as the latest game mode; closing the window asks whether to
// quit and Cancel keeps the game; Escape opens the settings over the game on their last tab;
// the scripted pad's shoulders switch tabs, on Graphics its A chooses Aspect Ratio "Expand" and Y
// applies it to graphics.json; the Quit icon asks before quitting with status 0. Third run, the
// shipped program with its automatic start: the game starts with no key pressed and no launcher
// over it, Escape draws the settings over the game with their header's Quit and Close icons, and a
// second Escape takes them off the screen with no other event. (Under Xvfb the renderer comes up
// after the half second of the automatic start, so the shipped program draws its first UI frame
// with the game already running.)
TEST_F(ProgramWithWindow, TheProgramsMenusByKeys) {
    Install install(OSTREVAN_DOUBLES);
    fs::copy(KRAVEL_ASSETS_DIR, install.dir / "assets", fs::copy_options::recursive);
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    rom.with_boot_data();
    write_with_game_sound(rom, install.dir / "base.z64");
    fs::create_directories(install.dir / "userdata" / "mods" / "modes");
    std::ofstream(install.dir / "userdata" / "mods" / "modes" / "mod.json")
        << R"({"game_id": "universal", "id": "rally_mode", "display_name": "Rally Mode", "version": "1.0.0",)"
           R"( "authors": ["A"], "minimum_kravel_version": "0.1.0", "custom_gamemode": true})";
    auto e = with_renderer_folder(env("doubles"), install);
    e["DOUBLES_MENUS"] = "3";
    const fs::path data = install.dir / "userdata";
    std::map<std::string, UiBox> launcher_boxes;
    {
        Process run = launch(install, {}, e);
        ASSERT_TRUE(run.wait_for_text("[TEST] menus launcher frame=", 90s)) << run.output();
        auto boxes = ui_boxes(line_of(run.output(), "[TEST] menus launcher frame="));
        launcher_boxes = boxes;
        const UiBox frame = boxes["frame"];
        const UiBox title_box = boxes["title"];
        // Layout boxes: the title's and the menu's translations by half their size then centre
        // them on the box's corner.
        EXPECT_NEAR(title_box.x, frame.w / 2.0, 1.0);
        EXPECT_NEAR(title_box.y, frame.h / 4.0, 1.0) << "centred a quarter down";
        EXPECT_GT(title_box.w, 200);
        const double dp = frame.h / 1080.0;
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const UiBox o = boxes["option" + std::to_string(i)];
            EXPECT_NEAR(o.x, frame.w / 2.0, 1.0);
            EXPECT_NEAR(o.w, (frame.w - 48 * dp) / 2.0, 1.5) << "half of the content area";
            if (i > 0) {
                EXPECT_NEAR(o.y, boxes["option" + std::to_string(i - 1)].y + o.h + 8 * dp, 1.5);
            }
        }
        const UiBox last = boxes["option4"];
        EXPECT_NEAR(last.y + last.h, frame.h - 24 * dp - (frame.h - 48 * dp) / 4.0, 1.5) << "25 % above the bottom";

        WindowDriver drive(run);
        ASSERT_NE(drive.w, 0u);
        const std::vector<std::string> names = {"Start Game", "Controls", "Settings", "Mods", "Exit"};
        // The start option takes the focus first (the reporter may print "none" between frames
        // while the launcher is laid out); from the option the first Down reaches, five more
        // walk all of them and wrap.
        drive.settle();
        EXPECT_EQ(drive.count("[TEST] menus focus=launcher:Start Game\n"), 1u) << run.output();
        ASSERT_TRUE(drive.press(XK_Down, "[TEST] menus focus=launcher:")) << run.output();
        const auto first = std::find(names.begin(), names.end(), last_focus(run.output()).substr(9));
        ASSERT_NE(first, names.end()) << run.output();
        for (size_t i = 1; i <= 5; ++i)
            ASSERT_TRUE(drive.press(XK_Down, "[TEST] menus focus=launcher:" +
                                                 names[(size_t(first - names.begin()) + i) % 5] + "\n"))
                << i << "\n" << run.output();
        ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=launcher:Settings\n", 5)) << run.output();
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=0\n")) << run.output();

        ASSERT_TRUE(drive.press_until(XK_Right, "[TEST] menus focus=tab:Sound\n", 3)) << run.output();
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus volume=100 handle=100.0\n")) << run.output();
        ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=row:main_volume\n", 4)) << run.output();
        for (int v = 99; v >= 95; --v)
            ASSERT_TRUE(drive.press(XK_Left, "[TEST] menus volume=" + std::to_string(v) + "\n")) << run.output();
        ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus modal closed\n")) << run.output();
        EXPECT_TRUE(wait_for_json(data / "sound.json", ".main_volume", "95")) << json_member(data / "sound.json", ".");

        // "Controls" opens the modal on its tab, the fourth.
        ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=launcher:Controls\n", 5)) << run.output();
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=3\n")) << run.output();
        ASSERT_TRUE(drive.press_until(XK_Left, "[TEST] menus focus=tab:Graphics\n", 3)) << run.output();
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=1\n")) << run.output();
        ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=row:ar_option", 6)) << run.output();
        ASSERT_TRUE(drive.press_until(XK_Left, "[TEST] menus focus=row:ar_option:Original\n", 2)) << run.output();
        drive.key(XK_Return);
        ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus prompt=Graphics options have unapplied changes.\n")) << run.output();
        ASSERT_TRUE(run.wait_for_text("[TEST] menus focus=button:Discard\n", 5s)) << run.output();
        ASSERT_TRUE(drive.press(XK_Left, "[TEST] menus focus=button:Apply\n")) << run.output();
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal closed\n")) << run.output();
        EXPECT_EQ(json_member(data / "graphics.json", ".ar_option"), "\"Original\"");

        ASSERT_TRUE(drive.press_until(XK_Up, "[TEST] menus focus=launcher:Exit\n", 5)) << run.output();
        drive.key(XK_Return);
        EXPECT_EQ(run.wait(10s), 0) << run.output();
    }
    {
        auto with_pad = e;
        with_pad["DOUBLES_PAD_SCRIPT"] = "";  // plugged in at the game's boot, moved by triggers
        Process run = launch(install, {}, with_pad);
        ASSERT_TRUE(run.wait_for_text("[TEST] menus launcher frame=", 90s)) << run.output();
        WindowDriver drive(run);
        drive.settle();
        ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=launcher:Settings\n", 5)) << run.output();
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=0\n")) << run.output();
        ASSERT_TRUE(drive.press_until(XK_Right, "[TEST] menus focus=tab:Sound\n", 3)) << run.output();
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus volume=95 handle=95.0\n")) << run.output();
        ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus modal closed\n")) << run.output();
        EXPECT_EQ(json_member(data / "graphics.json", ".ar_option"), "\"Original\"") << "kept across the restart";

        ASSERT_TRUE(drive.press_until(XK_Up, "[TEST] menus focus=launcher:Start Game\n", 5)) << run.output();
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus focus=mode:\n")) << "the base game first\n" << run.output();
        ASSERT_TRUE(drive.press(XK_Down, "[TEST] menus focus=mode:rally_mode\n")) << run.output();
        drive.key(XK_Return);
        EXPECT_TRUE(wait_for_json(data / "mods.json", ".latest_game_mode", "\"rally_mode\"")) << json_member(data / "mods.json", ".");
        // Closing the window while the game runs asks first (in pointer mode: no button has the
        // focus until a key). The prompt answered last with its first button (Apply) still
        // opens on Cancel: the first Return gives Cancel the focus, the second cancels, and the
        // game keeps running.
        ASSERT_TRUE(close_window(title, run.pid));
        ASSERT_TRUE(run.wait_for_text("[TEST] menus prompt=Are you sure you want to quit?\n", 15s)) << run.output();
        const size_t quits_focused = drive.count("[TEST] menus focus=button:Quit\n");
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus focus=button:Cancel\n")) << run.output();
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus prompt hidden\n")) << run.output();
        EXPECT_EQ(drive.count("[TEST] menus focus=button:Quit\n"), quits_focused) << "Quit never had the focus";
        ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus modal open tab=2\n")) << "over the running game\n" << run.output();
        ASSERT_TRUE(run.wait_for_text("[TEST] pad attached=1 presses=0\n", 5s)) << run.output();
        ASSERT_TRUE(drive.pad("rightshoulder", "[TEST] menus modal open tab=3\n")) << run.output();
        ASSERT_TRUE(drive.pad("leftshoulder", "[TEST] menus modal open tab=2\n")) << run.output();
        ASSERT_TRUE(drive.pad("leftshoulder", "[TEST] menus modal open tab=1\n")) << run.output();
        ASSERT_TRUE(drive.pad_until("dpad_down", "[TEST] menus focus=row:ar_option:Original\n", 6)) << run.output();
        ASSERT_TRUE(drive.pad("right", "[TEST] menus focus=row:ar_option:Expand\n")) << run.output();
        ASSERT_TRUE(drive.pad("a", "[TEST] pad trigger a ")) << run.output();
        ASSERT_TRUE(drive.pad("y", "[TEST] pad trigger y ")) << run.output();
        EXPECT_TRUE(wait_for_json(data / "graphics.json", ".ar_option", "\"Expand\""))
            << json_member(data / "graphics.json", ".");
        ASSERT_TRUE(drive.press_until(XK_Up, "[TEST] menus focus=tab:Graphics\n", 8)) << run.output();
        ASSERT_TRUE(drive.press_until(XK_Right, "[TEST] menus focus=icon:0\n", 6)) << "the Quit icon\n" << run.output();
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus prompt=Are you sure you want to quit?\n")) << run.output();
        ASSERT_TRUE(run.wait_for_text("[TEST] menus focus=button:Cancel\n", 5s)) << run.output();
        drive.key(XK_Left);
        ASSERT_TRUE(run.wait_for_text("[TEST] menus focus=button:Quit\n", 5s)) << run.output();
        drive.key(XK_Return);
        EXPECT_EQ(run.wait(10s), 0) << run.output();
    }
    {
        Install shipped(OSTREVAN_SHIPPED);
        fs::copy(KRAVEL_ASSETS_DIR, shipped.dir / "assets", fs::copy_options::recursive);
        write_with_game_sound(rom, shipped.dir / "base.z64");
        Process run = launch(shipped, {}, with_renderer_folder({{"SDL_VIDEODRIVER", "x11"}}, shipped));
        ASSERT_TRUE(run.wait_for_text("[ZORVA] cartridge ROM readable", 60s)) << "started by itself\n" << run.output();
        Screenshot shot;
        for (auto end = std::chrono::steady_clock::now() + 20s;
             !grab_window(title, run.pid, shot) && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(shot.width, launcher_boxes["frame"].w);
        ASSERT_EQ(shot.height, launcher_boxes["frame"].h);
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(grab_window(title, run.pid, shot));
        for (const char* part : {"title", "option0", "option1", "option2", "option3", "option4"})
            EXPECT_EQ(lit_pixels(shot, launcher_boxes[part]), 0) << "no launcher over the game: " << part;

        WindowDriver drive(run);
        ASSERT_NE(drive.w, 0u);
        drive.key(XK_Escape);
        bool drawn = false;
        for (auto end = std::chrono::steady_clock::now() + 20s; !drawn && std::chrono::steady_clock::now() < end;) {
            drawn = grab_window(title, run.pid, shot) && settings_modal_drawn(shot);
            if (!drawn) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(drawn) << "the settings over the game\n" << run.output();
        // The header's Quit and Close icons, light on the dark header at its right end.
        int icon_pixels = 0;
        for (int y = shot.height * 7 / 100; y < shot.height * 12 / 100; ++y)
            for (int x = shot.width * 88 / 100; x < shot.width * 955 / 1000; ++x) {
                const uint8_t* p = shot.at(x, y);
                icon_pixels += p[0] + p[1] + p[2] > 300;
            }
        EXPECT_GE(icon_pixels, 60) << "the header's icons";
        drive.key(XK_Escape);
        const UiBox all{0, 0, shot.width, shot.height};
        bool gone = false;
        for (auto end = std::chrono::steady_clock::now() + 15s; !gone && std::chrono::steady_clock::now() < end;) {
            gone = grab_window(title, run.pid, shot) && lit_pixels(shot, all) == 0;
            if (!gone) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(gone) << "the closed settings left on screen\n" << run.output();
    }
}


// The same frame with its Gouraud triangle (RSP vertices through the vertex pass), with the menu
// assets beside the program and no menus: the menu layer runs and the frame is the same.
TEST_F(ProgramWithWindow, AGraphicsTaskIsPresentedWithItsGouraudTriangle) {
    expect_presented_frame(env("gfx"), true, true);
}

namespace {

// The frame rendered to RAM (the list's extended render-to-RAM command): the framebuffer the
// game writes out after the DP event holds the RGBA5551 pixels of both rectangles exactly and
// (when `triangle`) the triangle's barycentric colour within one 5-bit step. A second task of the
// same list, after the CPU drew a block of its own into that framebuffer, keeps the block: the
// CPU's pixels went to the GPU's copy of the framebuffer and came back with the frame.
void expect_framebuffers_written_back(const std::map<std::string, std::string>& environment, bool triangle) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    write_bytes(install.dir / "gfx_list.bin", GfxList(true).bytes);
    auto e = with_renderer_folder(environment, install);
    e["SYNTHETIC_GFX_TASKS"] = "2";
    Process run = launch(install, {}, e);
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx framebuffer written to gfx_framebuffer2.bin\n", 120s)) << run.output();
    ASSERT_TRUE(close_window(title, run.pid)) << run.output();
    {
        const int status = run.wait(10s);
        EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << run.output();
    }
    EXPECT_EQ(run.output().find("Validation"), std::string::npos) << run.output();

    const GfxScene scene;
    const auto cpu_block = [](uint32_t x, uint32_t y) -> int {
        if (x < 20 || x >= 60 || y < 100 || y >= 140) return -1;
        return int((x & 31) << 11 | (y & 31) << 6 | ((x + y) & 31) << 1 | 1);
    };
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> bytes =
            read_bytes(install.dir / (n == 1 ? "gfx_framebuffer.bin" : "gfx_framebuffer2.bin"));
        ASSERT_EQ(bytes.size(), 320u * 240 * 2);
        std::map<GfxScene::Part, int> checked;
        int block = 0, wrong = 0;
        std::string report;
        for (uint32_t y = 0; y < 240; y++) {
            for (uint32_t x = 0; x < 320; x++) {
                const uint16_t got = uint16_t(bytes[2 * (320 * y + x)] << 8 | bytes[2 * (320 * y + x) + 1]);
                // Rectangles per pixel centre; the triangle at least a pixel inside its edges.
                const GfxScene::Sample sample = scene.at(x + 0.5, y + 0.5, 0.5);
                double w[3];
                const double inside = scene.barycentric(x + 0.5, y + 0.5, w);
                bool ok = true;
                if (n == 2 && cpu_block(x, y) >= 0) {
                    block++;
                    ok = got == cpu_block(x, y);
                } else if (sample.nearEdge) {
                    continue;
                } else if (sample.part == GfxScene::Part::Fill) {
                    ok = got == 0xF801;
                } else if (sample.part == GfxScene::Part::Texture) {
                    ok = got == GfxList::texel(x - 200, y - 100);
                } else if (sample.part == GfxScene::Part::Triangle && inside >= 1 && triangle) {
                    const double want[3] = {sample.color.r * 31 / 255, sample.color.g * 31 / 255,
                                            sample.color.b * 31 / 255};
                    const int five[3] = {got >> 11, (got >> 6) & 31, (got >> 1) & 31};
                    for (int c = 0; c < 3; c++) ok = ok && std::abs(five[c] - want[c]) <= 1;
                } else {
                    continue;
                }
                checked[sample.part]++;
                if (!ok && wrong++ < 10) {
                    char line[96];
                    std::snprintf(line, sizeof line, "at %u,%u: %04X\n", x, y, got);
                    report += line;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << report << run.output();
        EXPECT_GE(checked[GfxScene::Part::Fill], 91 * 61 - 4);  // all but the pixels at the triangle's corner
        EXPECT_EQ(checked[GfxScene::Part::Texture], 16 * 16);
        if (triangle) {
            EXPECT_GE(checked[GfxScene::Part::Triangle], 1000);
        }
        if (n == 2) {
            EXPECT_EQ(block, 40 * 40);
        }
    }
}

} // namespace

TEST_F(ProgramWithWindow, AGraphicsTaskRenderedToRAMWritesItsFramebufferBack) {
    expect_framebuffers_written_back(env("gfx"), false);
}

// The same with the triangle's pixels.
TEST_F(ProgramWithWindow, AGraphicsTaskRenderedToRAMWritesItsTriangleBack) {
    expect_framebuffers_written_back(env("gfx"), true);
}

// A vehicle driven by the pad in the program's test build, from a fresh data folder: the ROM's
// mapping record of player 1 names A as button 1, a virtual controller holds A, and the stand-in
// for the vehicle update runs vehicle 0's player-1 handler, the factor step and the force step
// once per game step. Once A reaches player 1's record, the control word holds button 1, the
// throttle is on and the speed rises by the step (0.5) to the top speed of a grounded vehicle on
// a plain node (12.0 x 0.75) and stays there.
TEST_F(ProgramWithWindow, VehicleSpeedRisesToTheTopSpeedWhileThePadHoldsA) {
    namespace course = kravel_test::course;
    ProgramRun program = doubles_program();
    const course::CourseFixture fixture(0x80700000);
    program.game_rom(fixture_course_rom(fixture, true)).set("DOUBLES_VEHICLE", "1").set("DOUBLES_PAD", "1");
    Process& run = program.start();
    const std::string top = "speed=" + [] {
        char text[12];
        std::snprintf(text, sizeof text, "%08X", kravel_test::bits(9.0f));
        return std::string(text);
    }();
    // Until a few steps after the top speed.
    const auto count = [&] {
        const std::string out = run.output();
        std::size_t n = 0;
        for (std::size_t at = out.find(top); at != std::string::npos; at = out.find(top, at + 1)) n++;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (count() < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_GE(count(), 5u) << run.output().substr(0, 6000);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;

    struct Step {
        unsigned control, throttle;
        float speed;
    };
    std::vector<Step> steps;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[TEST] vehicle drive ", 0) != 0) continue;
        unsigned control = 0, throttle = 0, speed = 0;
        int step = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "[TEST] vehicle drive step=%d control=%x throttle=%u speed=%x", &step, &control,
                              &throttle, &speed), 4) << line;
        EXPECT_EQ(step, int(steps.size()) + 1) << "one drive per game step";
        steps.push_back({control, throttle, kravel_test::float_from(speed)});
    }
    ASSERT_GE(steps.size(), 10u);
    const auto held = std::find_if(steps.begin(), steps.end(), [](const Step& s) { return (s.control & 0x8000) != 0; });
    ASSERT_NE(held, steps.end());
    for (auto s = steps.begin(); s != held; ++s) {
        EXPECT_EQ(s->throttle, 0u);
        EXPECT_EQ(s->speed, 0.0f);
    }
    float expected = 0.0f;
    for (auto s = held; s != steps.end(); ++s) {
        EXPECT_EQ(s->control & 0xE000, 0x8000u) << "button 1 only";
        EXPECT_EQ(s->throttle, 1u);
        expected = std::min(expected + 0.5f, 9.0f);
        EXPECT_EQ(s->speed, expected) << "step " << (s - steps.begin()) + 1;
    }
    EXPECT_EQ(steps.back().speed, 9.0f);
}

// The vehicle update in the program's test build, from a fresh data folder: the ROM holds the
// walled fixture course and player 1's mapping (A as button 1), a virtual controller holds A, and
// the stand-in for the per-frame vehicle update calls vehicle_update once per game step for
// vehicle 0 (player-1 handler, the light set cleared at the start). Vehicle 0 leaves its start,
// its node index advances round the ring one link at a time (bit 6 of +1 in exactly the steps it
// changes) and back to node 0, its position stays finite, the word handed back is its status
// word, and its light slot (0x8019DF00 + 15 x 3) fades to the course light in every section of
// course 3, light 2 off.
TEST_F(ProgramWithWindow, VehicleUpdateDrivesRoundTheFixtureCourseWhileThePadHoldsA) {
    namespace course = kravel_test::course;
    ProgramRun program = doubles_program();
    const course::CourseFixture fixture(0x80700000, 0x180000, course::Walls::on);
    program.game_rom(fixture_course_rom(fixture, true)).set("DOUBLES_VEHICLE", "2").set("DOUBLES_PAD", "1");
    Process& run = program.start();

    struct Step {
        int step;
        unsigned node, changed, status, word;
        std::uint32_t position[3];
        std::string slot;
    };
    const auto parse = [](const std::string& out) {
        std::vector<Step> steps;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("[TEST] vehicle update ", 0) != 0) continue;
            Step s{};
            char slot[40] = {};
            if (std::sscanf(line.c_str(), "[TEST] vehicle update step=%d node=%u changed=%u position=%x,%x,%x status=%x word=%x slot=%39s",
                            &s.step, &s.node, &s.changed, &s.position[0], &s.position[1], &s.position[2], &s.status, &s.word,
                            slot) == 9) {
                s.slot = slot;
                steps.push_back(s);
            }
        }
        return steps;
    };
    // Until the node index has come back to 0 after node 7.
    const auto lapped = [&] {
        bool seen_7 = false;
        for (const Step& s : parse(run.output())) {
            seen_7 = seen_7 || s.node == 7;
            if (seen_7 && s.node == 0) return true;
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!lapped() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    const std::string early = run.output();
    ASSERT_TRUE(lapped()) << early.substr(0, 3000) << "\n...\n" << early.substr(early.size() > 3000 ? early.size() - 3000 : 0);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;

    const std::vector<Step> steps = parse(out);
    ASSERT_GE(steps.size(), 8u);
    std::vector<unsigned> visited = {0};
    unsigned previous = 0;
    // The course light of the fixture, faded to from 0 by thirds, light 2 left at 0.
    int light[15] = {};
    const auto fade = [](int current, int target) {
        const int d = target - current;
        if (d == 0) return current;
        if (d > 0 && d <= 3) return current + 1;
        if (d < 0 && d >= -3) return current - 1;
        return current + d / 3;
    };
    for (std::size_t i = 0; i < steps.size(); i++) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.step);
        EXPECT_EQ(s.step, steps.front().step + int(i)) << "one update per game step";
        EXPECT_EQ(s.changed, s.node != previous ? 1u : 0u);
        if (s.node != previous) {
            EXPECT_EQ(s.node, (previous + 1) % 8);
            visited.push_back(s.node);
        }
        previous = s.node;
        for (std::uint32_t p : s.position) EXPECT_TRUE(std::isfinite(kravel_test::float_from(p)));
        EXPECT_EQ(s.word, s.status);
        EXPECT_EQ(s.status & 0x00200FFFu, 0x00200FFFu) << "bits 21 and 11..0 as the caller left them";
        for (int k = 0; k < 6; k++) light[k] = fade(light[k], course::course_light[k]);
        for (int k = 6; k < 9; k++) {
            light[k] = fade(std::int8_t(light[k]), std::int8_t(course::course_light[k]));
        }
        std::string expected;
        for (int k = 0; k < 15; k++) {
            char text[4];
            std::snprintf(text, sizeof text, "%02X", unsigned(light[k]) & 0xFF);
            expected += text;
        }
        EXPECT_EQ(s.slot, expected);
    }
    EXPECT_EQ(visited, (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
    const float x0 = kravel_test::float_from(steps.front().position[0]);
    EXPECT_GT(kravel_test::float_from(steps[std::min<std::size_t>(30, steps.size() - 1)].position[0]), x0 + 1.0f)
        << "left its start";
}

// The race option's per-frame reports (DOUBLES_RACE_TYPE), in order.
struct RaceFrame {
    int state = 0, next = 0, end = 0, fade_in = 0, fade_out = 0, requested = 0;
    unsigned counter = 0, flags = 0, lap = 0, backward = 0, clock = 0, result = 0, node = 0;
    std::string cue;
};
std::vector<RaceFrame> race_frames(const std::string& out) {
    std::vector<RaceFrame> frames;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        RaceFrame f;
        char cue[24] = {};
        unsigned position[3];
        if (std::sscanf(line.c_str(),
                        "[TEST] race frame state=%d next=%d counter=%u flags=%x lap=%u backward=%u clock=%u result=%u end=%d "
                        "fade=%d,%d requested=%d node=%u position=%x,%x,%x cue=%23s",
                        &f.state, &f.next, &f.counter, &f.flags, &f.lap, &f.backward, &f.clock, &f.result, &f.end, &f.fade_in,
                        &f.fade_out, &f.requested, &f.node, &position[0], &position[1], &position[2], cue) == 17) {
            f.cue = cue;
            frames.push_back(f);
        }
    }
    return frames;
}

// The race option's report of each graphics task of game mode 5.
struct RaceTask {
    unsigned counter = 0;
    std::string scissors;
    std::vector<unsigned> fades;
    int rects = 0;
};
std::vector<RaceTask> race_tasks(const std::string& out) {
    std::vector<RaceTask> tasks;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        RaceTask t;
        char scissors[200] = {}, fades[200] = {};
        if (std::sscanf(line.c_str(), "[TEST] race task counter=%u scissors=%199s fades=%199s rects=%d", &t.counter, scissors,
                        fades, &t.rects) != 4) {
            continue;
        }
        t.scissors = scissors;
        std::istringstream list(fades);
        for (std::string a; std::getline(list, a, ',');) {
            if (a != "-") t.fades.push_back(unsigned(std::stoul(a)));
        }
        tasks.push_back(t);
    }
    return tasks;
}

// The vehicle effects in the race's reports: the lookup finds every effect function; each
// vehicle's groups but the puffs (which fly on) are hidden while its record's bit 26 hides them
// outside game type 5, and then, with no puffs about, nothing draws from the seed; no task calls
// the lists of a group that stays hidden all race, nor a group's lists before it first shows.
struct EffectsSeen {
    std::map<int, unsigned> first_shown;              // group -> the first race frame showing it
    std::map<std::uint32_t, unsigned> first_called;   // list -> the first task's frame calling it
};
EffectsSeen expect_race_effects(const std::string& out, bool exact_calls = false) {
    EXPECT_EQ(line_of(out, "[TEST] race effects lookup "), "[TEST] race effects lookup found=51 missing=");
    struct Report {
        unsigned counter, vehicle, status, word, seed;
        int shown[8];
    };
    std::vector<Report> reports;
    struct Task {
        unsigned counter;
        std::map<std::uint32_t, int> calls;
    };
    std::vector<Task> tasks;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        Report r{};
        if (std::sscanf(line.c_str(), "[TEST] race effects counter=%u vehicle=%u status=%x word=%x seed=%x shown=%d,%d,%d,%d,%d,%d,%d,%d",
                        &r.counter, &r.vehicle, &r.status, &r.word, &r.seed, &r.shown[0], &r.shown[1], &r.shown[2], &r.shown[3],
                        &r.shown[4], &r.shown[5], &r.shown[6], &r.shown[7]) == 13) {
            reports.push_back(r);
            continue;
        }
        Task t{};
        char calls[512] = {};
        const int n = std::sscanf(line.c_str(), "[TEST] race effect calls counter=%u calls=%511s", &t.counter, calls);
        if (n < 1) continue;
        std::istringstream items(calls);
        for (std::string item; std::getline(items, item, ',');) {
            const std::size_t colon = item.find(':');
            if (colon != std::string::npos) t.calls[std::uint32_t(std::stoul(item.substr(0, colon), nullptr, 16))] = std::stoi(item.substr(colon + 1));
        }
        tasks.push_back(t);
    }
    if (reports.size() < 200 || tasks.size() < 100) {
        ADD_FAILURE() << reports.size() << " effect reports, " << tasks.size() << " tasks";
        return {};
    }
    std::map<unsigned, std::vector<const Report*>> by_counter;
    // The camera's visibility step sets and clears bit 26 after the effects' pass of its frame:
    // a frame's groups follow the bit as the frame before left it.
    std::map<unsigned, std::uint32_t> before;   // vehicle -> status in its previous report
    for (const Report& r : reports) {
        by_counter[r.counter].push_back(&r);
        const bool was_hidden = before.count(r.vehicle) != 0 && (before[r.vehicle] & 0x04000000u) != 0;
        before[r.vehicle] = r.status;
        if (r.counter < 2 || (r.status & 0x04000000u) == 0 || !was_hidden) continue;
        SCOPED_TRACE("race frame " + std::to_string(r.counter) + ", vehicle " + std::to_string(r.vehicle));
        for (int g : {0, 1, 2, 3, 4, 6, 7}) EXPECT_EQ(r.shown[g], 0) << "group " << g << " hidden under status bit 26";
    }
    // A frame whose vehicles all have their effects hidden and no puffs in flight draws nothing
    // from the seed but the HUD update's one draw for the red flicker of the player's panel
    // (none in a frame where the HUD update does not run).
    const auto one_draw = [](unsigned seed) { return seed * 1103515245u + 12345u; };
    for (const auto& [c, rs] : by_counter) {
        if (c < 3 || by_counter.count(c - 1) == 0) continue;
        const bool all_hidden = std::all_of(rs.begin(), rs.end(), [](const Report* r) {
            return (r->status & 0x0C000000u) == 0x04000000u && ((r->word >> 23) & 7) == 0 && r->shown[5] == 0;
        });
        if (all_hidden) {
            const unsigned before = by_counter[c - 1].back()->seed;
            EXPECT_TRUE(rs.back()->seed == before || rs.back()->seed == one_draw(before))
                << "frame " << c << ": no draws but the flicker's, seed " << before << " to " << rs.back()->seed;
        }
    }
    // The lists of each group: ground objects, flames (outer, inner, turning), pulses, pulse glow,
    // puffs (the first and the launched), trail and ring, glow.
    const std::vector<std::pair<int, std::vector<std::uint32_t>>> groups = {
        {1, {0x8008AF00, 0x8008AF20}}, {2, {0x8008AF40}}, {3, {0x8008AF70}}, {4, {0x8008AFA0}},
        {5, {0x8008AEB8, 0x8008AE50}}, {6, {0x8008AFD0}}, {7, {0x8008ADE8}}};
    // A task reaches the renderer at the frame it was built on or later, so a group's lists are
    // checked only where every report of the race shows the group hidden.
    const auto hidden_throughout = [&](int g) {
        return std::none_of(reports.begin(), reports.end(), [g](const Report& r) { return r.shown[g] != 0; });
    };
    for (const Task& t : tasks) {
        for (const auto& [g, lists] : groups) {
            if (!hidden_throughout(g)) continue;
            for (std::uint32_t l : lists) EXPECT_EQ(t.calls.count(l), 0u) << "task of frame " << t.counter << std::hex << ": list " << l;
        }
        if (hidden_throughout(0)) {
            for (const auto& [l, n] : t.calls) EXPECT_FALSE(l >= 0x8008AE00 && l < 0x8008AE50) << "task of frame " << t.counter << ": ground list";
        }
    }
    // Where the reports of a task's frame and the two before it agree, the task calls each group's
    // lists once per shown object of the group (summed over the vehicles), and the ground lists
    // once per shown ground object: one at least while vehicle 0's status bit 26 is clear.
    if (exact_calls) {
        int checked = 0, visible = 0;
        for (const Task& t : tasks) {
            std::vector<int> sums;
            bool agree = t.counter >= 2, clear = true;
            for (unsigned c = t.counter - 2; agree && c <= t.counter; c++) {
                if (by_counter.count(c) == 0) {
                    agree = false;
                    break;
                }
                std::vector<int> frame(8, 0);
                for (const Report* r : by_counter[c]) {
                    for (int g = 0; g < 8; g++) frame[g] += r->shown[g];
                    if (r->vehicle == 0) clear = clear && (r->status & 0x04000000u) == 0;
                }
                if (sums.empty()) sums = frame;
                agree = agree && frame == sums;
            }
            if (!agree) continue;
            SCOPED_TRACE("task of frame " + std::to_string(t.counter));
            checked++;
            int ground = 0;
            for (const auto& [l, n] : t.calls) ground += l >= 0x8008AE00 && l < 0x8008AE50 ? n : 0;
            EXPECT_EQ(ground, sums[0]) << "ground objects";
            if (clear) {
                visible++;
                EXPECT_GE(ground, 1) << "vehicle 0's ground object";
            }
            for (const auto& [g, lists] : groups) {
                int n = 0;
                for (std::uint32_t l : lists) n += t.calls.count(l) ? t.calls.at(l) : 0;
                EXPECT_EQ(n, sums[g]) << "group " << g;
            }
        }
        EXPECT_GE(checked, 100);
        EXPECT_GE(visible, 100) << "tasks while vehicle 0's status bit 26 is clear";
    }
    // A group's lists are drawn in no task that arrives before the first frame showing the group.
    EffectsSeen seen;
    for (const Report& r : reports) {
        for (int g = 0; g < 8; g++) {
            if (r.shown[g] != 0) seen.first_shown.emplace(g, r.counter);
        }
    }
    for (const Task& t : tasks) {
        for (const auto& [l, n] : t.calls) seen.first_called.emplace(l, t.counter);
    }
    for (const auto& [g, lists] : groups) {
        for (std::uint32_t l : lists) {
            if (seen.first_called.count(l) == 0) continue;
            EXPECT_EQ(seen.first_shown.count(g), 1u) << std::hex << "list " << l << " drawn, group never shown";
            if (seen.first_shown.count(g) == 1) {
                EXPECT_GE(seen.first_called[l], seen.first_shown[g]) << std::hex << "list " << l;
            }
        }
    }
    return seen;
}

// A race of game type 2 in the program's test build, from a fresh data folder: the ROM holds the
// fixture course (walled) as its course segment with its tables (kravel_test::race_data) and
// markers at both ends of the shared data; DOUBLES_RACE_TYPE=2 requests game mode 5 with game type
// 2 after the game-state start and a virtual controller holds A. The real game-mode step loads the
// shared data and the segment; the race counts down with its three cues in slot 6, vehicle 0
// drives round the ring, two laps are counted after the first crossing and the finish state 5 is
// entered. The graphics tasks carry the race's overlays: the screen scissor in every one, the
// screen fade-in's covers in the first 31, the HUD's texture rectangles from the countdown's
// second stage on; after the finish wait the screen fade-out's 31 covers, and its end requests
// game mode 6. The finished vehicle is placed at the start record's point and then steered by
// the autopilot (DOUBLES_RACE_VEHICLES=2).
TEST_F(ProgramWithWindow, RaceOfGameTypeTwoCountsDownCountsTwoLapsAndFinishes) {
    Install install(OSTREVAN_DOUBLES);
    race_rom(install, false, [](kravel_test::RomBuilder& rom) {
        rom.at_offset(0xC88D0, {0x5A, 0x11, 0x22, 0x33});
        rom.at_offset(0x183B8C, {0x5A, 0x44, 0x55, 0x66});
    });
    auto e = race_options(env("doubles"), 2);
    e["DOUBLES_PAD"] = "1";
    e["DOUBLES_RACE_VEHICLES"] = "2";
    Process run = launch(install, {}, e);
    OutputSearch search(run);
    const auto ended = [&] {
        return search.seen(" requested=6 node=") || search.seen("Failed to find") || search.seen("CPU exception");
    };
    const auto deadline = std::chrono::steady_clock::now() + 150s;   // about 45 s unloaded
    while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    const std::string early = run.output();
    ASSERT_NE(early.find(" requested=6 node="), std::string::npos)
        << early.substr(0, 4000) << "\n...\n" << early.substr(early.size() > 6000 ? early.size() - 6000 : 0);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;
    EXPECT_NE(out.find("[TEST] race requested type=2 course=3\n"), std::string::npos) << out.substr(0, 4000);
    // The shared data (both ends) and the course segment, loaded in the step that entered mode 5.
    EXPECT_EQ(line_of(out, "[TEST] race loaded "), "[TEST] race loaded shared=1 first=5A112233 last=5A445566 segment=3 nodes=80330840");
    // The finished player's vehicle: placed once, at the start record's point (course point 1,
    // (60, 0, 20) x 0.1), and steered by the autopilot from then on, never before.
    const std::size_t placed = out.find("[TEST] race placed i=0 ");
    ASSERT_NE(placed, std::string::npos);
    EXPECT_EQ(out.find("[TEST] race placed ", placed + 1), std::string::npos);
    EXPECT_EQ(line_of(out, "[TEST] race placed i=0 "), "[TEST] race placed i=0 position=40C00000,00000000,40000000");
    EXPECT_EQ(out.rfind("[TEST] race autopilot i=0 ", placed), std::string::npos);
    EXPECT_NE(out.find("[TEST] race autopilot i=0 ", placed), std::string::npos);

    std::vector<RaceFrame> frames = race_frames(out);
    const auto finish = std::find_if(frames.begin(), frames.end(), [](const RaceFrame& f) { return f.state == 5; });
    ASSERT_NE(finish, frames.end());
    const std::vector<RaceFrame> after(finish + 1, frames.end());
    frames.erase(finish + 1, frames.end());
    ASSERT_GE(frames.size(), 200u);
    std::vector<int> states;
    std::vector<std::string> cues;
    unsigned lap = 0, node = frames.front().node, clock = 0, laps_seen = 0;
    for (std::size_t i = 0; i < frames.size(); i++) {
        const RaceFrame& f = frames[i];
        SCOPED_TRACE("race frame " + std::to_string(f.counter));
        EXPECT_EQ(f.counter, i + 1) << "one race update per game step";
        if (states.empty() || states.back() != f.state) states.push_back(f.state);
        // The frame counter has moved past the cue's frame d when the step is reported.
        if (f.cue != "-") cues.push_back(std::to_string(f.counter - 1) + ":" + f.cue);
        EXPECT_EQ((f.flags & 0x0002) != 0, f.counter > 150 && f.state != 5) << "the HUD flag from d = 150";
        EXPECT_EQ(f.backward, 0u);
        EXPECT_EQ(f.requested, 5);
        if (f.state < 5) {
            EXPECT_TRUE(f.lap == lap || f.lap == lap + 1) << "laps counted one by one";
            if (f.lap != lap) EXPECT_EQ(f.node, 1u) << "a lap counted on the crossing from node 0 into node 1";
            laps_seen += f.lap != lap;
            lap = f.lap;
            if (f.node != node) EXPECT_EQ(f.node, (node + 1) % 8) << "vehicle 0 drives round the ring";
            node = f.node;
        }
        if (f.state <= 2) EXPECT_EQ(f.clock, 0u);
        if (f.state == 3) {
            EXPECT_GT(f.clock, clock) << "the race clock runs from state 3";
            clock = f.clock;
        }
        EXPECT_EQ(f.result, f.lap == 3 ? 1u : 0u);
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(cues, (std::vector<std::string>{"105:34,32767", "150:33,32767", "195:35,32767"}));
    EXPECT_EQ(std::find_if(frames.begin(), frames.end(), [](const RaceFrame& f) { return f.state == 3; })->counter, 197u)
        << "racing from d = 196";
    EXPECT_EQ(laps_seen, 3u) << "the first crossing, then two laps";
    EXPECT_EQ(frames.back().lap, 3u);
    EXPECT_EQ(frames[frames.size() - 2].result, 1u) << "the finish gives result 1, then state 5";

    // The finish wait: 200 frames, the screen fade-out from its 30th last, then game mode 6.
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(frames.back().end, 199);
    for (std::size_t i = 0; i + 1 < after.size(); i++) {
        EXPECT_EQ(after[i].state, 5);
        EXPECT_EQ(after[i].requested, 5);
        EXPECT_EQ(after[i].end, 198 - int(i));
    }
    EXPECT_EQ(after.size(), 200u);
    EXPECT_EQ(after.back().requested, 6);
    EXPECT_EQ(after.back().fade_out, 0) << "the fade-out at its end";

    // The overlays in the tasks, in order: the screen scissor (16, 8) to (303, 231) last in each, the
    // fade-in's alphas for the counters 30 to 0, then none until the fade-out's for 30 to 0.
    const std::vector<RaceTask> tasks = race_tasks(out);
    ASSERT_GE(tasks.size(), 100u);
    std::vector<unsigned> fades, expected;
    for (int in = 30; in >= 0; in--) expected.push_back(unsigned(float(in) * 255.0f / 30.0f));
    const std::size_t fade_in_size = expected.size();
    for (int out_count = 30; out_count >= 0; out_count--) {
        expected.push_back(unsigned((1.0f - float(out_count) / 30.0f) * 255.0f));
    }
    ASSERT_EQ(expected[1], 246u);
    std::size_t first_rects = tasks.size(), first_hud = tasks.size(), last_fade_in = 0;
    for (std::size_t i = 0; i < tasks.size(); i++) {
        const RaceTask& t = tasks[i];
        SCOPED_TRACE("task " + std::to_string(i) + " at race frame " + std::to_string(t.counter));
        const std::string screen = "ED040020:004BC39C";   // the screen overlay's, the task's last
        EXPECT_TRUE(t.scissors.size() >= screen.size() && t.scissors.compare(t.scissors.size() - screen.size(), screen.size(), screen) == 0)
            << t.scissors;
        fades.insert(fades.end(), t.fades.begin(), t.fades.end());
        if (fades.size() <= fade_in_size && !t.fades.empty()) last_fade_in = i;
        if (t.rects > 0 && first_rects == tasks.size()) first_rects = i;
        if (t.rects > 1 && first_hud == tasks.size()) first_hud = i;
    }
    // The step that requests game mode 6 keeps the fade-out's counter at 0 and draws the full
    // cover once more; its task is reported only when it reaches the renderer before the mode
    // word changes (a loaded machine runs the game a frame or two ahead).
    if (fades.size() == expected.size() + 1 && fades.back() == 255u) fades.pop_back();
    EXPECT_EQ(fades, expected);
    EXPECT_EQ(last_fade_in, fade_in_size - 1) << "one cover a frame from the race's first";
    ASSERT_LT(first_rects, tasks.size());
    ASSERT_LT(first_hud, tasks.size());
    // A task arrives at the renderer at the race frame it was built on or later (a loaded machine
    // runs the game a few frames ahead). The countdown's digit, the HUD pass's plain sprite, is
    // drawn without the HUD flag: alone from the first stage (d = 105) on, when the HUD update
    // gives it the image of stage 1.
    EXPECT_GE(tasks[first_rects].counter, 105u) << "the countdown's digit from the first stage (d = 105) on";
    EXPECT_LE(tasks[first_rects].counter, 105u + 30u);
    EXPECT_EQ(tasks[first_rects].rects, 1) << "the countdown's digit alone";
    EXPECT_GE(tasks[first_hud].counter, 151u) << "the HUD's other sprites from the second stage (d = 150) on";
    EXPECT_LE(tasks[first_hud].counter, 151u + 30u);

    expect_race_effects(out, true);
}

// The computer vehicles' reports of the race option (DOUBLES_RACE_VEHICLES), in order.
struct RaceVehicle {
    unsigned i = 0, laps = 0, state = 0, order = 0, node = 0, lap = 0, steering = 0, pitch = 0, error = 0;
    int race = 0, phase = 0, counter = 0;
};
struct RaceRun {
    std::vector<RaceVehicle> vehicles;
    std::vector<std::string> autopilot;   // the lines' text after "race autopilot "
    std::vector<std::string> lines;       // vehicle and autopilot lines in order
};
// The reports of an output that grows: each update reads only the whole lines added since the
// last (a poll that parsed the whole output every 100 ms grew with the race to a core's work).
class RaceRunReader {
public:
    const RaceRun& update(const std::string& out) {
        const size_t end = out.rfind('\n');
        if (end == std::string::npos || end + 1 <= parsed_) return run_;
        std::istringstream lines(out.substr(parsed_, end + 1 - parsed_));
        parsed_ = end + 1;
        for (std::string line; std::getline(lines, line);) {
            RaceVehicle v;
            unsigned position[3];
            if (std::sscanf(line.c_str(),
                            "[TEST] race vehicle i=%u race=%d phase=%d laps=%u state=%u order=%u counter=%d node=%u "
                            "position=%x,%x,%x inputs=%x,%x error=%x lap=%u",
                            &v.i, &v.race, &v.phase, &v.laps, &v.state, &v.order, &v.counter, &v.node, &position[0],
                            &position[1], &position[2], &v.steering, &v.pitch, &v.error, &v.lap) == 15) {
                run_.vehicles.push_back(v);
                run_.lines.push_back(line);
            } else if (line.rfind("[TEST] race autopilot ", 0) == 0) {
                run_.autopilot.push_back(line.substr(22));
                run_.lines.push_back(line);
            }
        }
        return run_;
    }

private:
    RaceRun run_;
    size_t parsed_ = 0;
};

// The reports of a whole output, its last line too when the program left it unended.
RaceRun race_run(const std::string& out) {
    return RaceRunReader().update(out.empty() || out.back() == '\n' ? out : out + "\n");
}

// A race of game type 1 in the program's test build from a fresh data folder, no controller: the
// ROM holds the fixture course with its control records (kravel_test::race_data and
// course::place_computer_race), seven computer vehicles on positions 1 to 7 and player 1 on 8.
// The lookup finds the computer vehicles' twelve routines. The computer vehicles lift off in the
// 4th, 8th, 12th, 16th, 19th, 23rd and 27th frame of stage 1, follow the ring node by node and
// reach the lap count laps + 1; every run of the autopilot, fed to the same steps in C under
// qemu-mips, gives the reported inputs and error; a second run gives the same reports for the
// first 300 frames of race state 3.
TEST_F(ProgramWithWindow, ComputerVehiclesLiftOffInOrderAndLapTheCourseByTheAutopilot) {
    std::string first_output;
    const auto run_race = [&](bool to_the_end) {
        Install install(OSTREVAN_DOUBLES);
        race_rom(install, true);
        auto e = race_options(env("doubles"), 1);
        e["DOUBLES_RACE_POSITION"] = "8";
        e["DOUBLES_RACE_VEHICLES"] = "1";
        Process run = launch(install, {}, e);
        // Done when every computer vehicle has reached laps + 1 (or, for the second run, 300
        // frames of race state 3 are reported).
        RaceRunReader reader;
        OutputSearch search(run);
        const auto done = [&] {
            if (search.seen("Failed to find") || search.seen("CPU exception")) return true;
            const RaceRun& r = reader.update(run.output());
            if (!to_the_end) {
                return std::count_if(r.vehicles.begin(), r.vehicles.end(),
                                     [](const RaceVehicle& v) { return v.race == 3 && v.i == 0; }) > 300;
            }
            unsigned finished = 0;
            for (const RaceVehicle& v : r.vehicles) {
                if (v.i != 0 && v.laps != 0 && v.lap == v.laps + 1) finished |= 1u << v.i;
            }
            return finished == 0xFE;
        };
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(close_window(title, run.pid));
        const int status = run.wait(10s);
        const std::string out = run.output();
        EXPECT_TRUE(closed_cleanly(status, out)) << "status " << status;
        EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
        EXPECT_EQ(line_of(out, "[TEST] computer lookup "), "[TEST] computer lookup found=12 missing=");
        if (to_the_end) first_output = out;
        return race_run(out);
    };
    const RaceRun first = run_race(true);
    ASSERT_FALSE(first.vehicles.empty());

    // The vehicle effects: as in the race of game type 2, and the computer vehicles' puffs show
    // (status word bits 23..25) and the tasks draw their lists.
    EffectsSeen effects = expect_race_effects(first_output);
    EXPECT_EQ(effects.first_shown.count(5), 1u) << "the puffs show";
    EXPECT_EQ(effects.first_called.count(0x8008AE50), 1u) << "the launched puffs' list is drawn";

    // Lift-off: a vehicle's control function sees the stage of the step before its report; it
    // lifts off (+0x60 = -20.0) in the frame numbered (30 x order) >> 3 + 1 of those that see stage 1.
    // The order byte is the race's rank, which the ranking keeps in grid order here.
    const unsigned expected_lift_off[8] = {0, 4, 8, 12, 16, 19, 23, 27};
    unsigned stage_1_frames[8] = {}, lift_off[8] = {}, order[8] = {};
    int seen_phase[8] = {};
    std::vector<unsigned> nodes[8];
    unsigned laps = 0, final_lap[8] = {};
    for (const RaceVehicle& v : first.vehicles) {
        ASSERT_LT(v.i, 8u);
        laps = v.laps;
        if (v.state == 0 && seen_phase[v.i] == 1) {
            stage_1_frames[v.i]++;
            if (v.pitch == kravel_test::bits(-20.0f)) {
                EXPECT_EQ(lift_off[v.i], 0u) << "vehicle " << v.i << " lifts off once";
                lift_off[v.i] = stage_1_frames[v.i];
                order[v.i] = v.order;
            }
        }
        seen_phase[v.i] = v.phase;
        if (nodes[v.i].empty() || nodes[v.i].back() != v.node) nodes[v.i].push_back(v.node);
        final_lap[v.i] = std::max(final_lap[v.i], v.lap);
    }
    ASSERT_GT(laps, 0u);
    for (unsigned i = 1; i < 8; i++) {
        SCOPED_TRACE("vehicle " + std::to_string(i));
        EXPECT_EQ(order[i], i) << "grid position i";
        EXPECT_EQ(lift_off[i], expected_lift_off[i]);
        EXPECT_EQ(final_lap[i], laps + 1);
        EXPECT_GE(nodes[i].size(), 8u * laps);
        for (std::size_t k = 1; k < nodes[i].size(); k++) EXPECT_EQ(nodes[i][k], (nodes[i][k - 1] + 1) % 8) << k;
    }

    // Every run of the autopilot through the reference: the vehicle at its slot with what it read,
    // the vehicle ahead (when there was one) in another slot, its record, the constants.
    constexpr std::uint32_t vehicles = 0x8013FFB0, size = 8352, nodes_at = 0x80270100, records_at = 0x80270000;
    std::vector<kravel_test::Words> requests;
    const auto poke = [&](std::uint32_t a, std::uint32_t w) { requests.push_back({1, a, 1, w}); };
    poke(0x8013FF98, 3);   // the course byte (+0x0B) of course 3
    poke(0x8008B1C0 + 12, nodes_at);
    poke(0x8008B1D8 + 12, records_at);
    poke(0x800969A8, kravel_test::bits(0.2f));
    poke(0x800969B0, kravel_test::hi(kravel_test::bits(kravel_test::course::law_threshold)));
    poke(0x800969B4, kravel_test::lo(kravel_test::bits(kravel_test::course::law_threshold)));
    struct Out {
        unsigned steering, pitch, error, boost, factor, gain, flag_actions;
    };
    std::vector<Out> outs;
    for (const std::string& line : first.autopilot) {
        unsigned i, in[5], flags, node, order, record[6], out[6];
        char ahead[12] = {};
        ASSERT_EQ(std::sscanf(line.c_str(),
                              "i=%u in=%x,%x,%x,%x,%x flags=%x node=%u order=%u record=%2x%2x%2x%2x%2x%2x ahead=%11s "
                              "out=%x,%x,%x,%x,%x,%x",
                              &i, &in[0], &in[1], &in[2], &in[3], &in[4], &flags, &node, &order, &record[0], &record[1],
                              &record[2], &record[3], &record[4], &record[5], ahead, &out[0], &out[1], &out[2], &out[3],
                              &out[4], &out[5]),
                  22)
            << line;
        const std::uint32_t v = vehicles + size * i, other = vehicles + size * ((i + 1) % 8);
        for (std::uint32_t k = 0; k < 8; k++) poke(vehicles + size * k + 8, 0xFF000000u);   // no order matches
        poke(v, flags << 16);
        poke(v + 8, order << 24);
        poke(v + 0x40, node);
        const std::uint32_t fields[5] = {0x260, 0x264, 0x1DC, 0x7C, 0x4C};
        for (std::uint32_t k = 0; k < 5; k++) poke(v + fields[k], in[k]);
        poke(v + 0x54, 0);
        if (std::string(ahead) != "-") {
            poke(other + 8, (order - 1) << 24);
            poke(other + 0x40, node);
            poke(other + 0x260, std::uint32_t(std::stoul(ahead, nullptr, 16)));
        }
        poke(nodes_at + (node & ~3u), 1u << (8 * (3 - (node & 3))));
        poke(records_at + 4, record[0] << 8 | record[1]);
        poke(records_at + 8, record[2] << 24 | record[3] << 16 | record[4] << 8 | record[5]);
        requests.push_back({15, 7, v});
        requests.push_back({2, v + 0x4C, 1});
        requests.push_back({2, v + 0x54, 1});
        requests.push_back({2, v + 0x5C, 2});
        requests.push_back({2, v + 0x68, 1});
        requests.push_back({2, v + 0xD0, 1});
        outs.push_back({out[0], out[1], out[2], out[3], out[4], out[5], (flags & 0x40) ? record[0] : 0u});
        // The node byte and the record are this line's only.
        poke(nodes_at + (node & ~3u), 0);
    }
    ASSERT_GT(outs.size(), 7u * 200);
    const std::vector<kravel_test::Words> answers = kravel_test::MipsReference(VEHICLE_REFERENCE_PROGRAM).run(requests);
    std::vector<kravel_test::Words> peeks;
    for (const kravel_test::Words& a : answers) {
        if (!a.empty()) peeks.push_back(a);
    }
    ASSERT_EQ(peeks.size(), outs.size() * 5);
    for (std::size_t k = 0; k < outs.size(); k++) {
        SCOPED_TRACE(first.autopilot[k]);
        const Out& o = outs[k];
        EXPECT_EQ(peeks[5 * k][0], o.error);
        EXPECT_EQ(peeks[5 * k + 2][0], o.steering);
        EXPECT_EQ(peeks[5 * k + 2][1], o.pitch);
        EXPECT_EQ(peeks[5 * k + 3][0], o.gain);
        // The flag actions on the frame the node changed.
        if (o.flag_actions & 2) {
            EXPECT_EQ((peeks[5 * k + 1][0] >> 16) & 0xFF, o.boost);
        }
        if (o.flag_actions & 1) {
            EXPECT_EQ(peeks[5 * k + 4][0], o.factor);
        }
        if (testing::Test::HasFailure()) break;
    }

    // A second run: the same reports for the first 300 frames of race state 3.
    const auto state_3 = [](const RaceRun& r) {
        std::vector<std::string> lines;
        std::size_t frames = 0;
        bool racing = false;
        for (const std::string& line : r.lines) {
            const bool vehicle_0 = line.rfind("[TEST] race vehicle i=0 ", 0) == 0;
            if (vehicle_0) {
                racing = line.find(" race=3 ") != std::string::npos;
                if (racing && ++frames > 300) break;
            }
            if (racing) lines.push_back(line);
        }
        return lines;
    };
    const std::vector<std::string> once = state_3(first);
    ASSERT_GE(once.size(), 300u * 8);
    const RaceRun second = run_race(false);
    EXPECT_EQ(state_3(second), once);
}

// The race option's task reports of the HUD (DOUBLES_RACE_TYPE): each task's HUD flag ("-"
// when its list holds no HUD pass) and texture rectangles.
struct TaskRect {
    std::uint32_t image = 0, prim = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct HudTask {
    std::string flag;
    std::vector<TaskRect> rects;
};
std::vector<HudTask> hud_tasks(const std::string& out) {
    std::vector<HudTask> tasks;
    std::istringstream lines(out);
    const std::string prefix = "[TEST] task hud=";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        HudTask t;
        const std::size_t space = line.find(' ', prefix.size()), list = line.find(" rects=", prefix.size());
        if (list == std::string::npos) continue;
        t.flag = line.substr(prefix.size(), space - prefix.size());
        std::istringstream items(line.substr(list + 7));
        for (std::string item; std::getline(items, item, ';');) {
            TaskRect r;
            if (std::sscanf(item.c_str(), "%x@%d,%d,%d,%d/%x", &r.image, &r.x0, &r.y0, &r.x1, &r.y1, &r.prim) == 6) {
                t.rects.push_back(r);
            }
        }
        tasks.push_back(t);
    }
    return tasks;
}

// The HUD of the race in game type 2 (one player) and 5 (two players) as the renderer receives
// it, from a fresh data folder each: the real race set-up builds the panels (1 and, in game type
// 5, 2) of its layouts, and every task of a frame with the HUD flag on draws each sprite, known
// by its frame's own texture image (kravel_test::hud_data), with its top-left corner where the
// layouts place it.
TEST_F(ProgramWithWindow, RaceHudPanelsAreLaidOutForOneAndForTwoPlayers) {
    namespace hud_data = kravel_test::hud_data;
    struct Sprite {
        std::uint32_t frame;
        int x, y;
    };
    struct Case {
        int type;
        const char* panels;
        std::vector<Sprite> drawn;
        std::vector<std::uint32_t> absent;
    };
    const Case cases[] = {
        {2, "[TEST] race hud panels=8013F8A0,00000000",
         {{0x80082A44, 247, 172}, {0x80082A80, 171, 31}, {0x80082A98, 22, 197}, {0x80082A8C, 20, 194},
          {0x80082ABC, 291, 110}, {0x80082AA4, 279, 106}, {0x80082AB0, 274, 157}, {0x80082A74, 107, 23}},
         {0x80082A68, 0x80082A5C}},   // no race position in game type 2
        {5, "[TEST] race hud panels=8013F8A0,8013FA3C",
         {{0x80082A2C, 158, 98}, {0x80082A2C, 158, 210}, {0x80082A38, 168, 107}, {0x80082A38, 168, 219},
          {0x80082A50, 250, 91}, {0x80082A50, 250, 203}, {0x80082A68, 270, 32}, {0x80082A68, 270, 144},
          {0x80082ABC, 290, 52}, {0x80082ABC, 290, 164}},
         {0x80082A5C, 0x80082A8C, 0x80082A98, 0x80082A80, 0x80082A74}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("game type " + std::to_string(c.type));
        Install install(OSTREVAN_DOUBLES);
        race_rom(install, false);
        const auto e = race_options(env("doubles"), c.type);
        Process run = launch(install, {}, e);
        // Ten tasks of frames with the HUD flag on.
        OutputSearch search(run);
        const auto enough = [&] {
            return search.count("[TEST] task hud=1 ") >= 10 || search.seen("Failed to find") || search.seen("CPU exception");
        };
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!enough() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(close_window(title, run.pid));
        {
            const int status = run.wait(10s);
            EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status;
        }
        const std::string out = run.output();
        EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
        EXPECT_EQ(line_of(out, "[TEST] hud lookup "), "[TEST] hud lookup found=12 missing=");
        EXPECT_EQ(line_of(out, "[TEST] race hud panels="), c.panels);

        std::size_t checked = 0;
        for (const HudTask& t : hud_tasks(out)) {
            if (t.flag != "1") continue;
            checked++;
            std::ostringstream problems;
            problems << std::hex;
            const auto at = [&](std::uint32_t frame, int x, int y) {
                return std::find_if(t.rects.begin(), t.rects.end(), [&](const TaskRect& r) {
                    return r.image == hud_data::image_of(frame) && r.x0 == x && r.y0 == y;
                });
            };
            for (const Sprite& s : c.drawn) {
                if (at(s.frame, s.x, s.y) == t.rects.end()) problems << " " << s.frame << " not at " << std::dec << s.x << "," << s.y << std::hex;
            }
            for (std::uint32_t frame : c.absent) {
                if (std::any_of(t.rects.begin(), t.rects.end(), [&](const TaskRect& r) { return r.image == hud_data::image_of(frame); })) {
                    problems << " " << frame << " drawn";
                }
            }
            if (c.type == 2) {
                const auto dial = at(0x80082A44, 247, 172);
                if (dial != t.rects.end() && dial->prim != 0x00868BFFu) problems << " the dial after prim " << dial->prim;
                // The list panel's row-1 bar, over the background drawn before it.
                if (!std::any_of(t.rects.begin(), t.rects.end(), [&](const TaskRect& r) {
                        return r.image == hud_data::image_of(0x80082A98) && r.x0 == 23 && r.y0 == 204 && r.x1 == 52 && r.y1 == 209;
                    })) {
                    problems << " no row-1 bar";
                }
            }
            if (!problems.str().empty()) {
                ADD_FAILURE() << "HUD task " << checked << ":" << problems.str();
                break;
            }
        }
        EXPECT_GE(checked, 10u);
    }
}

// A race of game type 11 in the program's test build: vehicle 0 is the computer's, run by the
// control function that also copies it into hud_panel_ptr_1's panel each frame. The panel's gauge
// target and meter follow vehicle 0's gauge percent (truncated) and dash load (at most 100.0) as
// they stood when its control function ran, in every frame of the race.
TEST_F(ProgramWithWindow, GameTypeElevensPanelFollowsTheComputersVehicle) {
    Install install(OSTREVAN_DOUBLES);
    race_rom(install, true);
    auto e = race_options(env("doubles"), 11);
    e["DOUBLES_RACE_VEHICLES"] = "1";
    Process run = launch(install, {}, e);
    const auto racing_frames = [&] {
        const std::string out = run.output();
        std::size_t n = 0;
        for (std::size_t at = out.find(" race=3 "); at != std::string::npos; at = out.find(" race=3 ", at + 1)) n++;
        return out.find("Failed to find") != std::string::npos || out.find("CPU exception") != std::string::npos ? 1000 : n;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (racing_frames() < 150 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(close_window(title, run.pid));
    const int status = run.wait(10s);
    const std::string out = run.output();
    EXPECT_TRUE(closed_cleanly(status, out)) << "status " << status;
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
    struct Panel {
        int target;
        unsigned meter, gauge, load;
    };
    std::vector<Panel> panels;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        Panel p;
        if (std::sscanf(line.c_str(), "[TEST] race panel target=%d meter=%x gauge=%x load=%x", &p.target, &p.meter, &p.gauge,
                        &p.load) == 4) {
            panels.push_back(p);
        }
    }
    ASSERT_GE(panels.size(), 300u);
    std::set<unsigned> loads;
    for (std::size_t k = 1; k < panels.size(); k++) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const float gauge = kravel_test::float_from(panels[k - 1].gauge), load = kravel_test::float_from(panels[k - 1].load);
        EXPECT_EQ(panels[k].target, int(std::trunc(gauge)));
        EXPECT_EQ(panels[k].meter, kravel_test::bits(load > 100.0f ? 100.0f : load));
        loads.insert(panels[k].meter);
        if (testing::Test::HasFailure()) break;
    }
    EXPECT_GT(loads.size(), 5u) << "the meter moves with the dash load";
}

// A virtual game controller with A held, read through the real input path: player 1's record
// holds A at every read and shows it newly pressed only at the first.
TEST_F(ProgramWithWindow, VirtualControllerDrivesPlayerOne) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    rom.with_boot_data();
    write_with_game_sound(rom, program.dir() / "base.z64");
    program.set("DOUBLES_PAD", "1");
    Process& run = program.start();
    // Until a few frames after the first read that saw A.
    const auto count = [&] {
        const std::string out = run.output();
        std::size_t n = 0;
        for (std::size_t at = out.find("frame held=8000"); at != std::string::npos; at = out.find("frame held=8000", at + 1)) n++;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (count() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_GE(count(), 4u) << run.output();
    ASSERT_TRUE(closes_cleanly(run, 10s));
    std::vector<std::string> frames;
    std::istringstream lines(run.output());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[TEST] frame ", 0) == 0) frames.push_back(line.substr(13));
    }
    const auto first = std::find_if(frames.begin(), frames.end(), [](const std::string& f) { return f != "held=0000 pressed=0000"; });
    ASSERT_NE(first, frames.end());
    EXPECT_EQ(*first, "held=8000 pressed=8000");
    ASSERT_GE(frames.end() - first, 3);
    for (auto f = first + 1; f != frames.end(); ++f) EXPECT_EQ(*f, "held=8000 pressed=0000");
}

// The start-up screens and the title menu in the shipped program: from a fresh data folder, with
// a ROM whose game data seeds mode 0's values, the fonts and the asset block of segment 1, and a
// virtual controller through SDL, the start-up's mapping, the controller shims and
// read_controllers. The modes run 0 (pak check, sprite lines, notice), 9 (the save), 0 (the title
// images, the music), 3 after START, and 4 after START and A in the title menu.
TEST_F(ProgramWithWindow, StartUpScreensAndTitleMenuLeadIntoARace) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR, kravel_test::doubles::asset_rom_offset + kravel_test::doubles::asset_size);
    rom.with_boot_data();
    kravel_test::front_end_data::place(rom);
    // Mode 9's save: the signature the EEPROM's first block is checked against.
    rom.word(0x80092D44, 0x80098850);
    rom.bytes(0x80098850, {'B', 'R', 'N', 'D', 'S', 'A', 'V', 'E'});
    std::vector<std::uint8_t> assets(kravel_test::doubles::asset_size);
    for (std::size_t i = 0; i < assets.size(); i++) assets[i] = std::uint8_t(i * 7 + 3);
    rom.at_offset(kravel_test::doubles::asset_rom_offset, assets);
    write_with_game_sound(rom, program.dir() / "base.z64");
    // START on the title images (the notice ends about step 116, the first image then runs 166
    // steps), START in the title menu, then A on the first option.
    program.set("DOUBLES_PAD_SCRIPT", "start@220+4,start@300+4,a@340+4");
    Process& run = program.start();
    const auto reached = [&] { return run.output().find("[TEST] modes current=4 ") != std::string::npos; };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!reached() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(reached()) << run.output().substr(0, 6000);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;
    EXPECT_NE(out.find("[TEST] pad attached=1 presses=3\n"), std::string::npos) << out.substr(0, 4000);

    // The modes in order (each change once), the music's start and the images of each mode's tasks.
    std::vector<int> modes;
    bool music_0x14 = false, title_image_in_0 = false, background_in_3 = false;
    int mode = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int current = 0, requested = 0, submode = 0;
        if (std::sscanf(line.c_str(), "[TEST] modes current=%d requested=%d submode=%d", &current, &requested, &submode) == 3) {
            if (modes.empty() || modes.back() != current) modes.push_back(current);
            mode = current;
        }
        if (line.rfind("[TEST] music song=14 command=2 ", 0) == 0) music_0x14 = true;
        if (line.rfind("[TEST] task images=", 0) == 0) {
            if (mode == 0 && line.find("0100A288") != std::string::npos) title_image_in_0 = true;
            if (mode == 3 && line.find("80373408") != std::string::npos) background_in_3 = true;
        }
    }
    EXPECT_EQ(modes, (std::vector<int>{0, 9, 0, 3, 4})) << out.substr(0, 4000);
    EXPECT_TRUE(music_0x14);
    EXPECT_TRUE(title_image_in_0);
    EXPECT_TRUE(background_in_3);
}

// Game mode 2 in the shipped program from a fresh data folder: the kit requests it at the first
// step (DOUBLES_MODE=2) on a ROM whose sub-mode table starts with the showcase
// (kravel_test/showcase_data.h, every model shown, after model 9). The first view slides model 0's
// name plate in from the right, sequence 0 of the synthetic bank plays through SDL's disk driver,
// and A on step 200 fades the music out in 15 steps (the record's level falls by 28180 / 15 a step
// and is set back as the fade ends) and leaves for game mode 3, whose title music follows.
TEST_F(ProgramWithWindow, ShowcasePlaysItsFirstViewAndLeavesOnA) {
    namespace sound = kravel_test::audio::game_sound;
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR, kravel_test::doubles::asset_rom_offset + kravel_test::doubles::asset_size);
    rom.with_boot_data();
    kravel_test::front_end_data::place(rom);
    kravel_test::showcase_data::place(rom);
    write_with_game_sound(rom, program.dir() / "base.z64");
    const fs::path disk = program.dir() / "audio.raw";
    program.set("DOUBLES_MODE", "2").set("DOUBLES_RECTS", "1").set("DOUBLES_PAD_SCRIPT", "a@200+4")
        .set("SDL_AUDIODRIVER", "disk").set("SDL_DISKAUDIOFILE", disk.string());
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] modes current=3 ", 60s)) << run.output().substr(0, 6000);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;

    // Per step: the mode, the music record's changes and the name plate's x in the tasks.
    int step = -1, first_mode_2 = -1, requested_3 = -1, first_fade = -1, title_song = -1;
    std::vector<int> plate_x, levels;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int current = 0, requested = 0, submode = 0;
        if (std::sscanf(line.c_str(), "[TEST] modes current=%d requested=%d submode=%d", &current, &requested, &submode) == 3) {
            step++;
            if (current == 2 && first_mode_2 < 0) first_mode_2 = step;
            if (requested == 3 && requested_3 < 0) requested_3 = step;
        }
        unsigned song = 0, level = 0;
        int command = 0;
        if (std::sscanf(line.c_str(), "[TEST] music song=%X command=%d level=%X", &song, &command, &level) == 3) {
            if (step >= 200 && (requested_3 < 0 || step == requested_3) && song == 0) {
                if (first_fade < 0) first_fade = step;
                levels.push_back(int(level));
            }
            if (song == 0x14 && command == 2 && title_song < 0) title_song = step;
        }
        const std::string rects = "[TEST] task rects=";
        if (line.rfind(rects, 0) == 0) {
            const std::size_t at = line.find("010063C8@");
            if (at != std::string::npos) plate_x.push_back(std::atoi(line.c_str() + at + 9));
        }
    }
    ASSERT_GE(first_mode_2, 0) << out.substr(0, 4000);
    ASSERT_GE(plate_x.size(), 9u) << out.substr(0, 4000);
    EXPECT_EQ(std::vector<int>(plate_x.begin(), plate_x.begin() + 9),
              (std::vector<int>{400, 398, 390, 372, 340, 290, 218, 120, 60}));
    // The fade: A is seen within two steps, 14 falling levels, then the 15th step ends the fade,
    // sets the level back and requests game mode 3; the title's song starts after it.
    ASSERT_GT(requested_3, 200) << out.substr(0, 4000);
    EXPECT_LE(first_fade, 203);
    EXPECT_EQ(requested_3 - first_fade, 14);
    ASSERT_EQ(levels.size(), 15u);
    for (std::size_t k = 0; k < 14; k++) EXPECT_EQ(levels[k], 28180 - 1878 * int(k + 1)) << k;
    EXPECT_EQ(levels[14], 28180);
    EXPECT_GE(title_song, requested_3);

    // What the device played: sequence 0's pitch while the showcase runs.
    std::vector<std::uint8_t> bytes = read_bytes(disk);
    std::vector<double> left;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) left.push_back(double(std::int16_t(bytes[i] | bytes[i + 1] << 8)));
    std::size_t onset = 0;
    while (onset < left.size() && left[onset] == 0.0) onset++;
    constexpr std::size_t n = 8192;
    ASSERT_LT(onset + 22050 + n, left.size()) << "sound starts, and a second of it was written";
    const std::vector<double> m = kravel_test::spectrum::magnitudes(
        std::vector<double>(left.begin() + std::ptrdiff_t(onset + 22050), left.begin() + std::ptrdiff_t(onset + 22050 + n)));
    const std::size_t bin = std::size_t(sound::sequence_cycles(0)) * (n / sound::loop_samples);
    EXPECT_NEAR(double(std::max_element(m.begin(), m.end()) - m.begin()), double(bin), 3.0);
}

// Game mode 4 in the shipped program, from the translated title menu of game mode 3 (the kit
// requests mode 3 at once with DOUBLES_MODE=3) on a fresh data folder and a ROM carrying mode 4's
// data image, driven by a virtual controller: A shows the menu's options and A takes the first
// (sub-state 0); the entry selection draws its preview (its scissor and projection matrix); right,
// A and A lead to the departing scene's viewport and then to game mode 5. A second run backs out
// with B (SDL's X): game mode 3 is requested on the 7th frame of the closing fade, and the next A enters
// again with sequence 19.
TEST_F(ProgramWithWindow, GameModeFourSelectsAnEntryAndRequestsTheRace) {
    struct Run {
        std::string script;
        int last_mode;
    };
    const auto run_with = [&](const std::string& script, const std::vector<int>& until) {
        ProgramRun program = doubles_program();
        kravel_test::RomBuilder rom = mode4_rom();
        write_with_game_sound(rom, program.dir() / "base.z64");
        program.set("DOUBLES_MODE", "3").set("DOUBLES_PAD_SCRIPT", script);
        Process& run = program.start();
        const std::string out = close_when_done(run, [&] { return game_modes_of(run.output()) == until; }, 60s);
        EXPECT_EQ(game_modes_of(out), until) << out.substr(0, 6000);
        EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
        return out;
    };

    // A twice on the menu, then (after mode 4's opening fade) right, A, A.
    {
        const std::string out = run_with("a@10+4,a@50+4,right@100+4,a@110+4,a@120+4", {0, 3, 4, 5});
        const std::vector<std::string> tasks = lines_of(out, "[TEST] task scissors=");
        const auto preview = std::find_if(tasks.begin(), tasks.end(), [](const std::string& t) {
            return t.find("ED190020:004FC2B0") != std::string::npos && t.find("03800010:8008EE60") != std::string::npos &&
                   t.find("mtx=01030040:") != std::string::npos;
        });
        EXPECT_NE(preview, tasks.end()) << "the preview's scissor, viewport and projection";
        const auto departing = std::find_if(preview, tasks.end(), [](const std::string& t) {
            return t.find("03800010:8008EE70") != std::string::npos;
        });
        EXPECT_NE(departing, tasks.end()) << "the departing scene's viewport";
        const std::vector<std::string> sounds = lines_of(out, "[TEST] sound ");
        // The mode's music, and its stop at the end of the departing scene's fade-out (the game's
        // sound data here has fewer effects than the screens' numbers, which are not started).
        const std::vector<std::string> expected = {"channel=-1 number=19 request=2", "channel=-1 number=19 request=1"};
        EXPECT_EQ(sounds, expected) << out.substr(0, 6000);
        const std::vector<std::string> frames = lines_of(out, "[TEST] mode4 ");
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back(), "sub=0 module=0 leave=1 active=1 requested=5");
    }
    // B after the opening fade: 7 fade frames, then the menu; A enters again.
    {
        const std::string out = run_with("a@10+4,a@50+4,x@100+4,a@150+4", {0, 3, 4, 3, 4});
        const std::vector<std::string> frames = lines_of(out, "[TEST] mode4 ");
        const auto first = std::find_if(frames.begin(), frames.end(), [](const std::string& f) {
            return f.find(" active=0 ") != std::string::npos;
        });
        ASSERT_GE(frames.end() - first, 7) << out.substr(0, 6000);
        for (int k = 0; k < 6; k++) EXPECT_EQ(first[k], "sub=0 module=0 leave=0 active=0 requested=4") << k;
        EXPECT_EQ(first[6], "sub=0 module=0 leave=1 active=1 requested=3");
        const std::vector<std::string> sounds = lines_of(out, "[TEST] sound ");
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "channel=-1 number=19 request=2"), 2) << out.substr(0, 6000);
    }
}

// The two-pad selection in the shipped program: the data image holds sub-state 3, in which the kit
// starts game mode 4 (DOUBLES_MODE=4: the title menu offers that entry to two players only); pad 1
// only (the input library serves one player). Both halves'
// viewports and scissors, the slide's scissor after a stick push, A confirming and B withdrawing
// (effects 42 and 38 on slot 4, the sound data carrying 48 effects), and B again backing out:
// game mode 3 is requested on the 7th frame of the fade.
TEST_F(ProgramWithWindow, GameModeFourTwoPadSelectionConfirmsWithdrawsAndBacksOut) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = mode4_rom();
    kravel_test::two_pad_data::place(rom);
    write_with_game_sound(rom, program.dir() / "base.z64", 48);
    program.set("DOUBLES_MODE", "4").set("DOUBLES_PAD_SCRIPT", "right@30+4,a@40+4,x@50+4,x@60+4");
    const auto backed_out = [&](const std::string& out) {
        const std::vector<std::string> frames = lines_of(out, "[TEST] mode4 ");
        return std::find(frames.begin(), frames.end(), "sub=3 module=0 leave=1 active=1 requested=3") != frames.end();
    };
    Process& run = program.start();
    const std::string out = close_when_done(run, [&] { return backed_out(run.output()); }, 60s);
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);

    const std::vector<std::string> tasks = lines_of(out, "[TEST] task scissors=");
    const auto views = std::find_if(tasks.begin(), tasks.end(), [](const std::string& t) {
        return t.find("ED0000F0:0027C2CC") != std::string::npos && t.find("ED2800F0:004FC2CC") != std::string::npos &&
               t.find("03800010:8008EFE0") != std::string::npos && t.find("03800010:8008EFF0") != std::string::npos &&
               t.find("mtx=01030040:") != std::string::npos;
    });
    EXPECT_NE(views, tasks.end()) << "both halves' viewports and scissors, and the projection";
    const auto slide = std::find_if(views, tasks.end(), [](const std::string& t) {
        return t.find("ED05C288:002542EC") != std::string::npos;
    });
    EXPECT_NE(slide, tasks.end()) << "player 1's slide scissor (23, 162)-(149, 187)";

    std::vector<std::string> effects;
    const std::vector<std::string> sounds = lines_of(out, "[TEST] sound ");
    for (const std::string& sound : sounds) {
        if (sound.rfind("channel=4 ", 0) == 0 && sound != "channel=4 number=40 request=2") effects.push_back(sound);
    }
    const std::vector<std::string> expected = {"channel=4 number=42 request=2", "channel=4 number=38 request=2",
                                               "channel=4 number=38 request=2"};
    EXPECT_EQ(effects, expected) << out.substr(0, 6000);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "channel=4 number=40 request=2"), 1) << "one cursor move";

    // The back-out fade: six frames with the screen inactive and the leave signal 0, then mode 3.
    std::vector<std::string> frames;
    const std::vector<std::string> all = lines_of(out, "[TEST] ");
    for (std::size_t i = 0; i + 1 < all.size(); i++) {
        if (all[i].rfind("mode4 sub=3 ", 0) == 0 && all[i + 1].rfind("two_pad ", 0) == 0) {
            frames.push_back(all[i].substr(6) + " | " + all[i + 1].substr(8));
        }
    }
    const auto first = std::find_if(frames.begin(), frames.end(), [](const std::string& f) {
        return f.find("active=0 confirmed=0,0") != std::string::npos;
    });
    ASSERT_GE(frames.end() - first, 7) << out.substr(0, 6000);
    for (int k = 0; k < 6; k++) {
        EXPECT_NE(first[k].find("leave=0"), std::string::npos) << first[k];
        EXPECT_NE(first[k].find("requested=4"), std::string::npos) << first[k];
        EXPECT_NE(first[k].find("active=0 confirmed=0,0"), std::string::npos) << first[k];
    }
    EXPECT_NE(first[6].find("leave=1"), std::string::npos) << first[6];
    EXPECT_NE(first[6].find("requested=3"), std::string::npos) << first[6];
    EXPECT_NE(first[6].find("active=1 confirmed=0,0"), std::string::npos) << first[6];
}

// Sub-state 4's choice and sound settings screens in the shipped program: the data image holds
// sub-state 4 and the sub-screen selector, which the title menu takes on A, A. Selector 1:
// the preview's viewport and scissor (19, 120)-(106, 159) reach the renderer; A, A apply entry 0
// to player 1's choice record and the selector returns to 0 (the sub-screen menu runs from the
// next frame). Selector 2: down twice onto the music slider, right held moves its knob right in
// the renderer's texture rectangles, B closes, and the fade's completion requests sequence 18.
TEST_F(ProgramWithWindow, GameModeFourChoiceAndSoundSettingsScreens) {
    const auto run_with = [&](std::int32_t screen, const std::string& script) {
        ProgramRun program = doubles_program();
        kravel_test::RomBuilder rom = mode4_rom();
        kravel_test::choice_data::place(rom);
        rom.word(0x8008F290, 4);
        rom.word(0x8008F240, std::uint32_t(screen));
        write_with_game_sound(rom, program.dir() / "base.z64", 48);
        program.set("DOUBLES_MODE", "3").set("DOUBLES_RECTS", "1").set("DOUBLES_PAD_SCRIPT", script);
        Process& run = program.start();
        const std::string out = close_when_done(run, [&] { return run.output().find("[TEST] sub_screen_0") != std::string::npos; }, 60s);
        EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
        EXPECT_NE(out.find("[TEST] sub_screen_0"), std::string::npos) << out.substr(0, 6000);
        return out;
    };
    // The sub-screen lines in order, and whether the sub-screen menu ran after the last of
    // them that still had this selector.
    const auto selectors = [&](const std::string& out) {
        std::vector<std::string> found;
        for (const std::string& line : lines_of(out, "[TEST] ")) {
            if (line.rfind("sub_screens ", 0) == 0 || line == "sub_screen_0") found.push_back(line);
        }
        return found;
    };

    {
        const std::string out = run_with(1, "a@10+4,a@50+4,a@88+4,a@98+4");
        const std::vector<std::string> tasks = lines_of(out, "[TEST] task scissors=");
        EXPECT_NE(std::find_if(tasks.begin(), tasks.end(), [](const std::string& t) {
                      return t.find("ED04C1E0:001A827C") != std::string::npos && t.find("03800010:8008ECA8") != std::string::npos;
                  }),
                  tasks.end())
            << "the preview's scissor and viewport";
        const std::vector<std::string> lines = selectors(out);
        const auto closed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("selector=0 ") != std::string::npos; });
        ASSERT_NE(closed, lines.end()) << out.substr(0, 6000);
        EXPECT_EQ(*closed, "sub_screens selector=0 choice=10,1011,1022,1033,1044 applied=0");
        for (auto l = lines.begin(); l != closed; l++) {
            EXPECT_EQ(*l, "sub_screens selector=1 choice=00,0000,0000,0000,0000 applied=0") << "nothing applied before the fade's end";
        }
        ASSERT_NE(closed + 1, lines.end());
        EXPECT_EQ(closed[1], "sub_screen_0") << "from the next frame";
        const std::vector<std::string> sounds = lines_of(out, "[TEST] sound ");
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "channel=4 number=42 request=2"), 2) << out.substr(0, 6000);
    }
    {
        const std::string out = run_with(2, "a@10+4,a@50+4,down@78+3,down@88+3,right@98+30,x@138+4");
        std::vector<int> knobs;
        for (const std::string& task : lines_of(out, "[TEST] task rects=")) {
            std::istringstream items(task);
            for (std::string item; std::getline(items, item, ';');) {
                unsigned image = 0;
                int x = 0, y = 0;
                if (std::sscanf(item.c_str(), "%x@%d,%d", &image, &x, &y) == 3 && image == 0x80369AC0 && y == 132) knobs.push_back(x);
            }
        }
        ASSERT_FALSE(knobs.empty()) << out.substr(0, 6000);
        EXPECT_EQ(knobs.front(), int(kravel_test::choice_data::knob_start));
        EXPECT_EQ(knobs.back(), 264);
        EXPECT_TRUE(std::is_sorted(knobs.begin(), knobs.end()));
        const std::vector<std::string> sounds = lines_of(out, "[TEST] sound ");
        const auto closing = std::find(sounds.begin(), sounds.end(), "channel=5 number=38 request=2");
        ASSERT_NE(closing, sounds.end()) << out.substr(0, 6000);
        EXPECT_NE(std::find(closing, sounds.end(), "channel=-1 number=18 request=2"), sounds.end()) << out.substr(0, 6000);
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "channel=5 number=40 request=2"), 2) << "two cursor moves";
        const std::vector<std::string> lines = selectors(out);
        const auto closed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("selector=0 ") != std::string::npos; });
        ASSERT_NE(closed, lines.end());
        ASSERT_NE(closed + 1, lines.end());
        EXPECT_EQ(closed[1], "sub_screen_0");
    }
}

// The records view (sub-state 5) in the shipped program from a fresh data folder: the data image
// holds sub-state 5, the screen's start flags, a record table and its format strings; the
// translated title menu enters game mode 4 on A, A. The lookup finds the screen, the renderer
// gets the tall panel's texture, the list's first time and name glyphs at x 133 and 236, and the
// row-0 scissor; right slides row 0's images in 12 px a frame from 292 to 64; B requests game
// mode 3 after the fade's 6 further frames, and the mode step runs it.
TEST_F(ProgramWithWindow, GameModeFourRecordsView) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = mode4_rom();
    kravel_test::records_view_data::place(rom);
    write_with_game_sound(rom, program.dir() / "base.z64", 48);
    program.set("DOUBLES_MODE", "3").set("DOUBLES_RECTS", "1")
        .set("DOUBLES_PAD_SCRIPT", "a@10+4,a@40+4,a@50+4,right@90+4,x@150+4");
    Process& run = program.start();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const auto left = [&] {
        const std::string out = run.output();
        const std::size_t leaving = out.find("[TEST] records_view cursor=0 row0=1 row1=0 slide=0 in_x=64 active=0");
        return leaving != std::string::npos && out.find("[TEST] modes current=3", leaving) != std::string::npos;
    };
    while (!left() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(close_window(title, run.pid));
    const int status = run.wait(10s);
    const std::string out = run.output();
    EXPECT_TRUE(closed_cleanly(status, out)) << "status " << status << "\n" << out.substr(0, 4000);
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);

    const std::vector<std::string> tasks = lines_of(out, "[TEST] task scissors=");
    EXPECT_NE(std::find_if(tasks.begin(), tasks.end(), [](const std::string& t) { return t.find("ED09C108:0045C12C") != std::string::npos; }),
              tasks.end())
        << "row 0's scissor";
    const std::vector<std::string> images = lines_of(out, "[TEST] task images=");
    EXPECT_NE(std::find_if(images.begin(), images.end(), [](const std::string& t) { return t.find("80352FC0") != std::string::npos; }),
              images.end())
        << "the tall panel's texture";
    std::vector<int> row0_x;
    bool glyphs = false;
    for (const std::string& task : lines_of(out, "[TEST] task rects=")) {
        std::istringstream items(task);
        bool time = false, name = false;
        for (std::string item; std::getline(items, item, ';');) {
            unsigned at = 0;
            int x = 0, y = 0;
            if (std::sscanf(item.c_str(), "%x@%d,%d", &at, &x, &y) != 3) continue;
            if (at == 0x01005588 && y == 66) row0_x.push_back(x);   // value 1's image
            time = time || (at == kravel_test::front_end_data::glyph_texels + 0x900 && x == 133 && y == 122);
            name = name || (at == kravel_test::front_end_data::glyph_texels && x == 236 && y == 122);
        }
        glyphs = glyphs || (time && name);
    }
    EXPECT_TRUE(glyphs) << "the first entry's time (J) at x 133 and name (A) at x 236";
    ASSERT_GE(row0_x.size(), 20u) << out.substr(0, 6000);
    for (std::size_t k = 0; k < 20; k++) EXPECT_EQ(row0_x[k], 292 - 12 * int(k)) << k;
    EXPECT_EQ(row0_x.back(), 64);

    const std::vector<std::string> views = lines_of(out, "[TEST] records_view ");
    ASSERT_FALSE(views.empty()) << out.substr(0, 6000);
    EXPECT_EQ(views.front(), "cursor=0 row0=0 row1=0 slide=0 in_x=192 active=1") << "initialised on the first frame";
    const std::vector<std::string> lines = lines_of(out, "[TEST] ");
    const auto pressed = std::find(lines.begin(), lines.end(), "sound channel=4 number=38 request=2");
    ASSERT_NE(pressed, lines.end()) << out.substr(0, 6000);
    int frames = 0;
    auto l = pressed;
    for (; l != lines.end() && l->find("requested=3") == std::string::npos; l++) frames += l->rfind("mode4 sub=5", 0) == 0;
    ASSERT_NE(l, lines.end());
    EXPECT_EQ(frames, 5) << "the B frame's report stands before its sound; 6 further frames";
    EXPECT_EQ(l->rfind("mode4 sub=5 ", 0), 0u) << *l;
    EXPECT_NE(std::find_if(l, lines.end(), [](const std::string& x) { return x.rfind("modes current=3", 0) == 0; }), lines.end());
}

namespace {
void place_save_data(kravel_test::RomBuilder& rom);
std::vector<std::uint8_t> python_eeprom(const kravel_test::RomBuilder& rom, const fs::path& folder,
                                        const std::string& overrides);
std::vector<std::uint8_t> with_tail_of_zeros(std::vector<std::uint8_t> eeprom);
} // namespace

// Game mode 4's entry-selection screen of module 1 in the shipped program, on a fresh data folder
// with a valid save file: the data image holds sub-state 2, module 1 without the dispatcher's
// restart, the screen's start flags and pak phase 1; the translated title menu enters game mode 4
// on A, A. Four A presses reach it (effect 42 each: the detail view, the choice, its lock, the pak
// step); the renderer gets the glow and the frame's bar (its palette, texture and rectangle
// words); with no pak the step waits 30 frames, its status's 75 frames show message 1 from the
// seventh on (and through the fade) and state 3 follows six fade frames later. These screens write no EEPROM: the save file is as it was.
TEST_F(ProgramWithWindow, EntrySelectionScreenChoosesAndPassesThePakStep) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = mode4_rom();
    rom.word(0x8008F290, 2).word(0x8008F294, 1).byte(0x8008EF00, 0);
    rom.byte(0x8008F0F4, 1).byte(0x8008F100, 1).byte(0x8008F090, 1).word(0x8008B4AC, 0xFE000000);
    place_save_data(rom);
    write_with_game_sound(rom, program.dir() / "base.z64", 48);   // effects 38 to 42 in the bank
    const fs::path save = program.dir() / "userdata" / "saves" / "universal.n64.project.bin";
    const std::vector<std::uint8_t> saved = with_tail_of_zeros(python_eeprom(rom, program.dir(), "entry 2 A 0 1234567 3 ABC"));
    fs::create_directories(save.parent_path());
    write_bytes(save, saved);
    program.set("DOUBLES_MODE", "3").set("DOUBLES_RECTS", "1")
        .set("DOUBLES_PAD_SCRIPT", "a@10+4,a@40+4,a@80+4,a@100+4,a@120+4,a@140+4");
    Process& run = program.start();
    const std::string until = "[TEST] mode4 sub=2 module=3 ";
    const std::string out = close_when_done(run, [&] { return run.output().find(until) != std::string::npos; }, 90s);
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
    ASSERT_NE(out.find(until), std::string::npos) << out.substr(0, 8000);
    const std::vector<std::string> rects = lines_of(out, "[TEST] task rects=");
    const auto in_a_task = [&](const std::string& what) {
        return std::any_of(rects.begin(), rects.end(), [&](const std::string& r) { return r.find(what) != std::string::npos; });
    };
    EXPECT_TRUE(in_a_task("803891D8@179,45") && in_a_task("803891D8@243,45")) << "the glow's halves";
    // The bar of sub-state 2: the palette, the texture, one rectangle; not sub-state 5's nor the
    // two-piece one.
    const std::vector<std::string> tasks = lines_of(out, "[TEST] task scissors=");
    const auto textures_in_a_task = [&](const std::string& what) {
        return std::any_of(tasks.begin(), tasks.end(), [&](const std::string& t) {
            const std::size_t at = t.find(" textures=");
            return at != std::string::npos && t.find(what, at) != std::string::npos;
        });
    };
    EXPECT_TRUE(textures_in_a_task("FD100000:0100A268,FD480007:0100A1A8,E436436C:00058310")) << out.substr(0, 8000);
    EXPECT_FALSE(textures_in_a_task("E436436C:001A8310"));
    EXPECT_FALSE(textures_in_a_task("E427436C:"));
    EXPECT_EQ(count_of(out, "[TEST] eeprom write"), 0u);
    EXPECT_EQ(read_bytes(save), saved) << "the save file at exit";
    // The frames of module 1, 2 and 5 in order, and the confirm effects.
    const std::vector<std::string> frames = lines_of(out, "[TEST] mode4 ");
    std::vector<int> modules;
    for (const std::string& f : frames) {
        const std::size_t at = f.find("module=");
        if (f.rfind("sub=2 ", 0) == 0 && at != std::string::npos) modules.push_back(std::atoi(f.c_str() + at + 7));
    }
    const auto first = [&](int m) { return std::find(modules.begin(), modules.end(), m) - modules.begin(); };
    ASSERT_LT(first(2), first(5));
    ASSERT_LT(first(5), first(3));
    EXPECT_EQ(first(3) - first(5), 30 + 75 + 6) << "the wait, the message from the step on, the fade";
    // Message 1 (no pak) in the frames of module 5, each drawn before its frame's report: none in
    // the arrival frame, phase 1's 30 and the status's first 6, then one a frame up to the
    // hand-over: the status's other 69 and the fade's first 5 (its sixth reports module 3).
    std::string shown;
    bool message = false;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[TEST] pak message ", 0) == 0) {
            EXPECT_EQ(line, "[TEST] pak message code=1");
            message = true;
        } else if (line.rfind("[TEST] mode4 ", 0) == 0) {
            if (line.rfind("[TEST] mode4 sub=2 module=5 ", 0) == 0) shown += message ? 'm' : '-';
            message = false;
        }
    }
    EXPECT_EQ(shown, std::string(1 + 30 + 6, '-') + std::string(69 + 5, 'm'));
    const std::vector<std::string> sounds = lines_of(out, "[TEST] sound ");
    EXPECT_GE(std::count(sounds.begin(), sounds.end(), "channel=4 number=42 request=2"), 4) << out.substr(0, 6000);
}

// Game mode 4's record selection in the shipped program, on a fresh data folder: sub-state 1 of
// the data image (the kit starts game mode 4 in it, DOUBLES_MODE=4), whose confirmed entry hands over (through the kit's module-1 double) to module
// 3; the ROM holds ROM record 1 for course 3 with its block, a run record for course 3 and, in the
// pak header template that save_set_defaults copies, one saved record of course 3. The first run
// goes to slot 2, opens its details (their scissor and the item image's rectangle) and chooses
// it: module 4 follows with options +25 = 2. The second goes to slot 3: its choice starts the pak
// preparation, which finds no pak (status 1, shown), and A brings the cursor back to the second
// item.
TEST_F(ProgramWithWindow, RecordSelectionChoosesTheRunRecordOrPreparesThePak) {
    const auto has = [](const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    const auto run_with = [&](const std::string& script, const std::string& until) {
        ProgramRun program = doubles_program();
        kravel_test::RomBuilder rom = mode4_rom();
        kravel_test::records_data::place(rom);
        rom.word(0x8008F290, 1);                                   // sub-state 1
        rom.byte(0x8008ED2C, 3).word(0x8008ED30, 90000000).byte(0x8008ED34, 0);   // the run record
        constexpr std::uint32_t tmpl = 0x80098840;                 // saved record 0: course 3, key 0
        rom.byte(tmpl + 0x30, 5).byte(tmpl + 0x32, 1).byte(tmpl + 0x34, 3).word(tmpl + 0x38, 70000000);
        rom.byte(tmpl + 0x40, 1).byte(tmpl + 0x42, 0);
        write_with_game_sound(rom, program.dir() / "base.z64");
        program.set("DOUBLES_MODE", "4").set("DOUBLES_PAK_MODULE", "3").set("DOUBLES_SAVE_DEFAULTS", "1")
            .set("DOUBLES_RECTS", "1").set("DOUBLES_PAD_SCRIPT", script);
        Process& run = program.start();
        const std::string out = close_when_done(run, [&] { return run.output().find(until) != std::string::npos; }, 60s);
        EXPECT_NE(out.find(until), std::string::npos) << out.substr(0, 8000);
        EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
        EXPECT_NE(out.find("[TEST] save defaults"), std::string::npos);
        return out;
    };

    // The menu's A, the entry's panel and confirmation, then on the record screen down, A (slot 1),
    // right (slot 2), A (details), A (choice).
    {
        const std::string out =
            run_with("a@30+4,a@40+4,down@75+4,a@85+4,right@95+4,a@105+4,a@115+4", "module=4 leave=0");
        const std::vector<std::string> records = lines_of(out, "[TEST] records ");
        EXPECT_TRUE(has(records, "cursor=1 details=0 slots=111 status=0 code=0 chosen=0")) << out.substr(0, 8000);
        EXPECT_TRUE(has(records, "cursor=2 details=1 slots=111 status=0 code=0 chosen=0"));
        const std::vector<std::string> tasks = lines_of(out, "[TEST] task scissors=");
        EXPECT_TRUE(std::any_of(tasks.begin(), tasks.end(), [](const std::string& t) {
            return t.find("ED1D00C8:004F434C") != std::string::npos && t.find("mtx=01030040:") != std::string::npos;
        })) << "the details' scissor and projection";
        const std::vector<std::string> rects = lines_of(out, "[TEST] task rects=");
        EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [](const std::string& r) {
            return r.find("80336840@29,61") != std::string::npos;
        })) << "the first item's image at (29, 61)";
        const std::vector<std::string> frames = lines_of(out, "[TEST] mode4 ");
        const auto chosen = std::find_if(frames.begin(), frames.end(), [](const std::string& f) {
            return f.find("module=4") != std::string::npos;
        });
        ASSERT_NE(chosen, frames.end());
        EXPECT_EQ(records.back().substr(records.back().find("chosen=")), "chosen=2");
    }
    // Down, A (slot 1), left (slot 3), A (details), A (choice: the pak preparation, no pak), A.
    {
        const std::string out =
            run_with("a@30+4,a@40+4,down@75+4,a@85+4,left@95+4,a@105+4,a@115+4,a@135+4", "cursor=5 details=0 slots=000");
        const std::vector<std::string> records = lines_of(out, "[TEST] records ");
        EXPECT_TRUE(has(records, "cursor=6 details=1 slots=111 status=0 code=1 chosen=3")) << out.substr(0, 8000);
        EXPECT_TRUE(has(records, "cursor=6 details=1 slots=111 status=1 code=0 chosen=3")) << "the step's no-pak status";
    }
}

// The screens after a race in the shipped program: started in game mode 6 after a 3-lap race
// (the kit's game-state start) on a ROM whose game data seeds race 3's record tables, the fonts
// and the formats. Game type 0: the record set-up puts the 50 s first lap in row 0 under the
// default name, the rows are printed from the times' font at x 178, rows 4 and 5 are bars and
// the name entry's banner slides in after the fade-in. Game type 5: the two panels of the two-player screen.
TEST_F(ProgramWithWindow, RaceTimesScreensAfterARace) {
    namespace times = kravel_test::race_times_data;
    Install install(OSTREVAN_DOUBLES);
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR, kravel_test::doubles::asset_rom_offset + kravel_test::doubles::asset_size);
    rom.with_boot_data();
    kravel_test::front_end_data::place(rom);
    write_with_game_sound(rom, install.dir / "base.z64");
    // The texture rectangles of every task: (image, x, y).
    struct Rect {
        std::uint32_t image;
        int x, y;
    };
    const auto tasks = [](const std::string& out) {
        std::vector<std::vector<Rect>> all;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("[TEST] task rects=", 0) != 0) continue;
            std::vector<Rect> rects;
            std::istringstream items(line.substr(18));
            for (std::string item; std::getline(items, item, ';');) {
                Rect r{};
                if (std::sscanf(item.c_str(), "%x@%d,%d", &r.image, &r.x, &r.y) == 3) rects.push_back(r);
            }
            all.push_back(rects);
        }
        return all;
    };
    const auto run_type = [&](int type, const std::function<bool(const std::string&)>& done) {
        auto e = env("doubles");
        e["DOUBLES_TIMES"] = std::to_string(type);
        Process run = launch(install, {}, e);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done(run.output()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(done(run.output())) << run.output().substr(0, 6000);
        EXPECT_TRUE(close_window(title, run.pid));
        {
            const int status = run.wait(10s);
            EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << run.output();
        }
        const std::string out = run.output();
        EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
        return out;
    };

    const std::string out = run_type(0, [&](const std::string& o) { return tasks(o).size() >= 40; });
    EXPECT_NE(out.find("[TEST] records lap0=50000000,1," + std::string(times::default_name_text) + " mask=1 flags=3\n"),
              std::string::npos) << out.substr(0, 4000);
    std::vector<int> banner_x;
    bool rows = false, bars = false;
    for (const std::vector<Rect>& task : tasks(out)) {
        std::vector<int> row_ys, bar_ys;
        for (const Rect& r : task) {
            if (r.image == 0x8035B708) banner_x.push_back(r.x);
            if (r.x == 178 && r.image >= times::glyph_texels(0) && r.image <= times::glyph_texels(times::glyph_count - 1)) {
                row_ys.push_back(r.y);
            }
            if (r.image == 0x8035BB50) bar_ys.push_back(r.y);
        }
        rows = rows || row_ys.size() >= 4;   // three laps and the total, each starting at x 178
        bars = bars || bar_ys == std::vector<int>{171, 185};
    }
    EXPECT_TRUE(rows);
    EXPECT_TRUE(bars);
    // The banner waits at x -5 while the screen fades in, then slides.
    const std::size_t waiting = std::size_t(std::find_if(banner_x.begin(), banner_x.end(), [](int x) { return x != -5; }) -
                                            banner_x.begin());
    EXPECT_GE(waiting, 1u);
    banner_x.erase(banner_x.begin(), banner_x.begin() + std::ptrdiff_t(waiting));
    ASSERT_GE(banner_x.size(), 31u);
    for (std::size_t i = 0; i < 30; i++) EXPECT_EQ(banner_x[i], -5 + 2 * int(i + 1)) << i;
    EXPECT_EQ(banner_x.back(), 55);

    const std::string two = run_type(5, [&](const std::string& o) { return tasks(o).size() >= 5; });
    bool panels = false;
    for (const std::vector<Rect>& task : tasks(two)) {
        int found = 0;
        for (const Rect& r : task) found += r.image == 0x803567D0 && r.x == 41 && (r.y == 37 || r.y == 133);
        panels = panels || found == 2;
    }
    EXPECT_TRUE(panels) << two.substr(0, 4000);
    EXPECT_NE(two.find("[TEST] records lap0=61000000,1,0 mask=0 flags=0\n"), std::string::npos)
        << "no record set-up for two players";
}

// After a race in the shipped program: the title menu leads into a race of game type 2 (the test
// build's race stand-in writes what it leaves), game mode 6 works out the finishing order from
// the ROM's base time and the player's best lap, shows the race-times screen, then page 1, and
// after down (the second option) and A ramps and fades out into the title menu.
TEST_F(ProgramWithWindow, RaceResultsAfterARaceLeadBackToTheTitleMenu) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR, kravel_test::doubles::asset_rom_offset + kravel_test::doubles::asset_size);
    rom.with_boot_data();
    kravel_test::front_end_data::place(rom);
    kravel_test::front_end_data::place_after_race(rom);
    std::vector<std::uint8_t> assets(kravel_test::doubles::asset_size);
    for (std::size_t i = 0; i < assets.size(); i++) assets[i] = std::uint8_t(i * 7 + 3);
    rom.at_offset(kravel_test::doubles::asset_rom_offset, assets);
    write_with_game_sound(rom, program.dir() / "base.z64");
    program.set("DOUBLES_PAD_SCRIPT", "start@220+4,start@300+4,a@340+4").set("DOUBLES_RACES", "2")
        .set("DOUBLES_FRONT_PRESSES", "a@0,down@1,a@1");
    Process& run = program.start();
    const std::vector<int> expected{0, 9, 0, 3, 4, 6, 3};
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (game_modes_of(run.output()) != expected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(500ms);   // a few frames of the title menu
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(game_modes_of(out), expected) << out.substr(0, 6000);
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
    const std::string results = "results=3,2,1,5,4,9,6,7 times=60234000,65329000,67600000,71029000,75699000,81321000,"
                                "85792000,90967000 place=3";
    EXPECT_NE(out.find("[TEST] front type=2 page=0 fade_in=1 input=1 counter=31 choice=0"), std::string::npos)
        << out.substr(0, 6000);
    EXPECT_NE(out.find(results), std::string::npos) << out.substr(0, 6000);
    EXPECT_NE(out.find("[TEST] front press a page=0\n[TEST]"), std::string::npos);
    EXPECT_NE(out.find("page=1 fade_in=1 input=1 counter=31 choice=0"), std::string::npos);
    EXPECT_NE(out.find("page=1 fade_in=1 input=0"), std::string::npos) << "page 1 left";
    // Page 1 left with the second option: the title menu's mode after the 1.0 s fade.
    EXPECT_NE(out.find(" choice=1 next=3 requested=3 "), std::string::npos) << out.substr(0, 6000);
    // The title menu's background in mode 3 after mode 6.
    bool background_after = false, race_times_image = false;
    int mode = 0;
    bool seen_6 = false;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int current = 0, requested = 0, submode = 0;
        if (std::sscanf(line.c_str(), "[TEST] modes current=%d requested=%d submode=%d", &current, &requested, &submode) == 3) {
            mode = current;
            seen_6 = seen_6 || current == 6;
        }
        if (line.rfind("[TEST] task images=", 0) == 0) {
            if (mode == 3 && seen_6 && line.find("80373408") != std::string::npos) background_after = true;
            if (mode == 6 && line.find("80360268") != std::string::npos) race_times_image = true;   // image 0
        }
    }
    EXPECT_TRUE(race_times_image) << "the race-times screen's image 0";
    EXPECT_TRUE(background_after);
}

namespace {

// What the kit mode's frame shows, in N64 pixels of the 320x240 image, from the kit's fixtures:
// the clear colour, the 32 x 16 quadrant image at (40, 50), "A?B" at (100, 120) ('A' opaque
// yellow at x 100-115, 'B' yellow at 116-123 and see-through at 124-131; '?' is not in the font)
// and the white fill of alpha 128 over (200, 150)-(260, 190).
struct KitScene {
    enum class Part { Background, Image, Text, Blend, SeeThrough };
    struct Sample {
        bool nearEdge = false;
        Part part = Part::Background;
        GfxScene::Color color;
    };
    static constexpr uint16_t clear = 0x2109;
    Sample at(double x, double y, double margin) const {
        namespace pictures = kravel_test::pictures;
        const pictures::Image image{0, 0, 0, 32, 16, 32, 16, 40, 50, 4};
        Sample out;
        out.color = GfxScene::of5551(clear);
        // A colour edge inside a texture: the bilinear filter mixes the texels on both sides
        // into the pixel after it.
        const auto near = [&](double v, double edge) { return v > edge - margin && v < edge + 1 + margin; };
        const int in_image = GfxScene::box(x, y, 40, 50, 72, 66, margin);
        const int in_a = GfxScene::box(x, y, 100, 120, 116, 136, margin);
        const int in_b = GfxScene::box(x, y, 116, 120, 124, 136, margin);
        const int in_text = GfxScene::box(x, y, 100, 120, 132, 136, margin);
        const int in_fill = GfxScene::box(x, y, 200, 150, 260, 190, margin);
        if (in_image == 0 || in_a == 0 || in_b == 0 || in_text == 0 || in_fill == 0) {
            out.nearEdge = true;
        } else if (in_text == 1 && near(x, 124)) {
            out.nearEdge = true;   // B's opaque half ends
        } else if (in_image == 1) {
            if (near(x, 56) || near(y, 58)) out.nearEdge = true;
            out.part = Part::Image;
            const uint8_t index = pictures::quadrant_index(image, uint32_t(x - 40), uint32_t(y - 50));
            out.color = GfxScene::of5551(pictures::palette_colour(index));
        } else if (in_a == 1 || in_b == 1) {
            out.part = Part::Text;
            out.color = {255, 255, 0};
        } else if (in_text == 1) {
            out.part = Part::SeeThrough;   // B's transparent half shows the clear colour
        } else if (in_fill == 1) {
            out.part = Part::Blend;
            const double alpha = 128.0 / 255.0;
            const GfxScene::Color bg = out.color;
            out.color = {255 * alpha + bg.r * (1 - alpha), 255 * alpha + bg.g * (1 - alpha), 255 * alpha + bg.b * (1 - alpha)};
        }
        return out;
    }
};

} // namespace

namespace {

// Every second window pixel at least two pixels inside the game image against the scene's
// colour there, within `tolerance(part)`; pixels near a drawn edge are left out.
template <typename Scene>
struct ScreenCheck {
    std::map<typename Scene::Part, int> checked;
    int wrong = 0;
    std::string report;  // the first ten wrong pixels
};

template <typename Scene, typename Tolerance>
ScreenCheck<Scene> check_screen(const Screenshot& shot, const GameImageFit& image, const Scene& scene,
                                Tolerance tolerance) {
    ScreenCheck<Scene> result;
    const double perPixel = image.w / 320;
    for (int oy = 0; oy < shot.height; oy += 2) {
        for (int ox = 0; ox < shot.width; ox += 2) {
            const double cx = ox + 0.5, cy = oy + 0.5;
            if (std::min(cx - image.x, image.x + image.w - cx) < 2 || std::min(cy - image.y, image.y + image.h - cy) < 2) {
                continue;
            }
            const auto sample = scene.at((cx - image.x) / perPixel, (cy - image.y) / perPixel, 2 / perPixel);
            if (sample.nearEdge) continue;
            result.checked[sample.part]++;
            const uint8_t* got = shot.at(ox, oy);
            const double want[3] = {sample.color.r, sample.color.g, sample.color.b};
            bool ok = true;
            for (int c = 0; c < 3; c++) ok = ok && std::abs(got[c] - want[c]) <= tolerance(sample.part);
            if (!ok && result.wrong++ < 10) {
                char line[160];
                std::snprintf(line, sizeof line, "at %d,%d (N64 %.1f,%.1f): got %d,%d,%d want %.1f,%.1f,%.1f\n", ox, oy,
                              (cx - image.x) / perPixel, (cy - image.y) / perPixel, got[0], got[1], got[2], want[0],
                              want[1], want[2]);
                result.report += line;
            }
        }
    }
    return result;
}

// The kit modes' end: the window closed cleanly, every function found, every display-list
// command known, no validation message.
void expect_kit_run_ends_cleanly(Process& run) {
    ASSERT_TRUE(close_window(title, run.pid));
    const int status = run.wait(10s);
    EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << run.output();
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;
    EXPECT_EQ(out.find("Unable to find a matching GBI"), std::string::npos) << out;
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
}

} // namespace

// The game's own 2D drawers through the real renderer: the kit mode's list, built by
// gfx_draw_ci4_sprite_opa, gfx_print_string and gfx_fill_rect found by the program's lookup at
// their N64 addresses, on screen. Pixels at least two output pixels from any edge match the
// palette, the text and the clear colour within 1/255 and the blend within one 5-bit step.
TEST_F(ProgramWithWindow, TheGamesTwoDimensionalDrawersReachTheScreen) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    Process run = launch(install, {}, with_renderer_folder(env("kit"), install));
    ASSERT_TRUE(run.wait_for_text("[TEST] kit dp message=44\n", 90s)) << run.output();
    EXPECT_NE(run.output().find("[TEST] kit list of "), std::string::npos);

    const KitScene scene;
    GameImageFit image;
    Screenshot shot;
    const fs::path saved = fs::current_path() / "kit_screenshot.ppm";
    // Until the letter A shows.
    ASSERT_TRUE(grab_until_shown(run.pid, shot, image, saved, [&] {
        const uint8_t* a = image.at(shot, 108.5, 128.5);
        return a[0] > 250 && a[1] > 250 && a[2] < 5;
    })) << "no frame on screen (saved as " << saved << ")\n" << run.output();

    const auto check = check_screen(shot, image, scene, [](KitScene::Part part) {
        return part == KitScene::Part::Blend ? 255.0 / 31 : 1.0;
    });
    EXPECT_EQ(check.wrong, 0) << check.report << "screenshot saved as " << saved << "\n" << run.output();
    for (KitScene::Part part : {KitScene::Part::Background, KitScene::Part::Image, KitScene::Part::Text,
                                KitScene::Part::Blend, KitScene::Part::SeeThrough}) {
        EXPECT_GE(check.checked.count(part) ? check.checked.at(part) : 0, 20) << int(part);
    }
    expect_kit_run_ends_cleanly(run);
}

// After a race on the program's own renderer (the test build's drawing variant, lavapipe): the
// title menu leads into a race of game type 2 that the race stand-in plays, game mode 6 shows
// the race-times screen and page 1 (the results page drawn by the game's own routines), and
// after down and A the 1.0 s fade and the music ramp lead into the title menu, with every task
// drawn: no function missing, no display-list command unknown, no validation message. Every
// picture of those screens is of one colour of its own, and the window is read back while the
// presses wait for it: image 0 at (46, 22) in its palette colour once page 0 has faded in, the
// clear colour there on page 1, and the title menu's background in its colour in mode 3.
TEST_F(ProgramWithWindow, RaceResultsAfterARaceOnTheProgramsOwnRenderer) {
    namespace doubles = kravel_test::doubles;
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR, doubles::asset_rom_offset + doubles::asset_size);
    rom.with_boot_data();
    kravel_test::front_end_data::place(rom);
    kravel_test::drawing_data::place(rom);
    kravel_test::front_end_data::place_after_race(rom);
    // Every picture of the race-times screen (game type 2) and of the title menu in a colour of
    // its own.
    namespace uniform = kravel_test::uniform_pictures;
    const uniform::Picture image_0{0x80360268, 0x80360330, 96, 4, 4, 1, uniform::red};
    const uniform::Picture background{0x80373408, 0x80384C10, 320, 224, 8, 1, uniform::magenta};
    uniform::place(rom, {image_0,
                         {0x80362268, 0x803624A0, 160, 7, 4, 1, uniform::green},     // image 1
                         {0x80363A08, 0x80363DA0, 96, 19, 4, 1, uniform::blue},      // image 2
                         {0x80363E68, 0x80364020, 144, 6, 4, 1, uniform::yellow},    // image 5
                         {0x803609C8, 0x80360A90, 64, 6, 4, 1, uniform::cyan},       // image 6
                         background,
                         {0x80386C60, 0x803872E8, 208, 16, 4, 1, uniform::white},    // list panel
                         {0x80384E18, 0x80385648, 144, 29, 4, 1, uniform::green}});  // list frame
    write_with_game_sound(rom, program.dir() / "base.z64");
    render_at_native_resolution(program.install);
    program.renderer_folder();
    program.set("DOUBLES_DRAW", "1").set("DOUBLES_PAD_SCRIPT", "start@220+4,start@300+4,a@340+4")
        .set("DOUBLES_RACES", "2").set("DOUBLES_FRONT_PRESSES", "a@0,down@1,a@1").set("DOUBLES_FRONT_GATED", "1");
    Process& run = program.start();
    const auto wait_for = [&](const std::function<bool(const std::string&)>& shown) {
        for (auto end = std::chrono::steady_clock::now() + 180s; !shown(run.output()) && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(50ms);
        }
        return shown(run.output());
    };
    const auto colour_at = [](const Screenshot& shot, const GameImageFit& fit, double x, double y, std::uint16_t colour) {
        std::uint8_t want[3];
        uniform::channels(colour, want);
        const uint8_t* got = fit.at(shot, x, y);
        for (int c = 0; c < 3; c++) {
            if (std::abs(int(got[c]) - int(want[c])) > 2) return false;
        }
        return true;
    };
    Screenshot shot;
    GameImageFit fit;
    // Page 0 faded in: image 0 (96 x 4 at (46, 22)) in its palette colour.
    EXPECT_TRUE(wait_for([](const std::string& out) {
        return out.find("[TEST] front type=2 page=0 fade_in=1 input=1 counter=31") != std::string::npos;
    })) << run.output().substr(0, 6000);
    const fs::path page_0 = fs::current_path() / "results_page_0.ppm";
    EXPECT_TRUE(grab_until_shown(run.pid, shot, fit, page_0, [&] { return colour_at(shot, fit, 94.5, 23.5, image_0.colour); }))
        << "saved as " << page_0;
    write_bytes(program.dir() / "front_gate_0", {});
    // Page 1 faded in: nothing drawn there, the clear colour.
    EXPECT_TRUE(wait_for([](const std::string& out) {
        return out.find("page=1 fade_in=1 input=1 counter=31") != std::string::npos;
    })) << run.output().substr(0, 6000);
    const fs::path page_1 = fs::current_path() / "results_page_1.ppm";
    int clear_grabs = 0;
    for (int i = 0; i < 5; i++) {
        if (grab_window(title, run.pid, shot)) {
            fit.fit(shot);
            clear_grabs += colour_at(shot, fit, 94.5, 23.5, 0x0001);
        }
        std::this_thread::sleep_for(100ms);
    }
    shot.save(page_1);
    EXPECT_EQ(clear_grabs, 5) << "saved as " << page_1;
    write_bytes(program.dir() / "front_gate_1", {});
    write_bytes(program.dir() / "front_gate_2", {});
    // Down and A: after the 1.0 s fade and the ramp, the title menu's background.
    const auto after_front_end = [](const std::string& out) {
        const std::size_t left = out.find(" choice=1 next=3 requested=3 ");
        return left != std::string::npos && out.find("[TEST] modes current=3 ", left) != std::string::npos;
    };
    EXPECT_TRUE(wait_for(after_front_end)) << run.output().substr(0, 6000);
    const fs::path title_menu = fs::current_path() / "results_title_menu.ppm";
    EXPECT_TRUE(grab_until_shown(run.pid, shot, fit, title_menu, [&] {
        return colour_at(shot, fit, 160.5, 60.5, background.colour);
    })) << "saved as " << title_menu;
    expect_kit_run_ends_cleanly(run);
    const std::string out = run.output();
    const std::string results = "results=3,2,1,5,4,9,6,7 times=60234000,65329000,67600000,71029000,75699000,81321000,"
                                "85792000,90967000 place=3";
    EXPECT_NE(out.find(results), std::string::npos) << out.substr(0, 6000);
    EXPECT_NE(out.find("page=1 fade_in=1 input=1 counter=31 choice=0"), std::string::npos);
    EXPECT_EQ(game_modes_of(out), (std::vector<int>{0, 9, 0, 3, 4, 6, 3}));
}

namespace {

// What the kit's 3D case shows, in N64 pixels: two viewports (the halves), each camera looking
// from (0, 0, 100) at the origin with a 60 degree field of view at the ROM's aspect, each drawing
// the triangle (-200, -40), (200, -40), (0, 50) at z 0 in its own primitive colour. The left
// half keeps the screen fill (its viewport's fill is the screen's), the right one is filled by
// its viewport over (160, 0)-(318, 238); each scissor ends a pixel before the half's edge.
struct KitScene3D {
    enum class Part { Screen, ViewportFill, LeftTriangle, RightTriangle };
    struct Sample {
        bool nearEdge = false;
        Part part = Part::Screen;
        GfxScene::Color color;
    };
    static constexpr uint16_t screen = 0x2109, right_fill = 0x003F;
    static constexpr uint32_t colours[2] = {0xFF0000FF, 0x00FF00FF};
    static constexpr int16_t xy[3][2] = {{-200, -40}, {200, -40}, {0, 50}};

    // Corner v of half h's triangle; the raster takes a pixel's colour at its upper-left corner.
    static void corner(int h, int v, double& x, double& y) {
        const double f = 1 / std::tan(M_PI / 6), aspect = double(kravel_test::scene_data::camera_aspect);
        x = 80 + 160 * h + 80 * (xy[v][0] * f / aspect / 100) + 0.5;
        y = 120 - 120 * (xy[v][1] * f / 100) + 0.5;
    }
    // The distance of (x, y) inside half h's triangle (negative outside).
    static double inside(int h, double x, double y) {
        double c[3][2];
        for (int v = 0; v < 3; v++) corner(h, v, c[v][0], c[v][1]);
        double d = 1e9;
        for (int e = 0; e < 3; e++) {
            const double* a = c[e];
            const double* b = c[(e + 1) % 3];
            const double* o = c[(e + 2) % 3];
            const double nx = b[1] - a[1], ny = a[0] - b[0], len = std::hypot(nx, ny);
            const double side = nx * (o[0] - a[0]) + ny * (o[1] - a[1]) > 0 ? 1 : -1;
            d = std::min(d, side * (nx * (x - a[0]) + ny * (y - a[1])) / len);
        }
        return d;
    }
    Sample at(double x, double y, double margin) const {
        Sample out;
        out.color = GfxScene::of5551(screen);
        const int left = GfxScene::box(x, y, 0, 0, 159, 239, margin);
        const int right = GfxScene::box(x, y, 160, 0, 319, 239, margin);
        if (left == 0 || right == 0) {
            out.nearEdge = true;
            return out;
        }
        if (left != 1 && right != 1) return out;
        const int h = left == 1 ? 0 : 1;
        const double d = inside(h, x, y);
        if (std::abs(d) < margin) {
            out.nearEdge = true;
        } else if (d > 0) {
            out.part = h == 0 ? Part::LeftTriangle : Part::RightTriangle;
            out.color = {double(colours[h] >> 24), double((colours[h] >> 16) & 0xFF), double((colours[h] >> 8) & 0xFF)};
        } else if (h == 1) {
            out.part = Part::ViewportFill;
            out.color = GfxScene::of5551(right_fill);
        }
        return out;
    }
    // The objects' display lists (F3D, N64 byte order): object k's at 0x80460000 + 0x100 k, its
    // vertices 0x80 bytes in.
    static std::vector<uint8_t> lists() {
        namespace gbi = dlr_test::gbi;
        std::vector<uint8_t> bytes(0x200, 0);
        const auto word = [&](uint32_t at, uint32_t w) {
            for (int i = 0; i < 4; i++) bytes[at + i] = uint8_t(w >> (24 - 8 * i));
        };
        for (uint32_t k = 0; k < 2; k++) {
            const uint32_t base = 0x100 * k, vertices = 0x80460000 + base + 0x80;
            const gbi::Cmd commands[] = {
                gbi::rdp::pipeSync(),
                gbi::rdp::setCombine(0xFFFFFF, 0xFFFDF6FB),   // the primitive colour, both cycles
                gbi::rdp::setPrimColor(0, 0, colours[k]),
                gbi::f3d::vertex(3, 0, vertices),
                gbi::f3d::triangle(0, 1, 2),
                gbi::f3d::endDisplayList(),
            };
            uint32_t at = base;
            for (const gbi::Cmd& c : commands) {
                word(at, c.w0);
                word(at + 4, c.w1);
                at += 8;
            }
            for (uint32_t v = 0; v < 3; v++) {
                const uint32_t vertex = base + 0x80 + 16 * v;
                word(vertex, uint32_t(uint16_t(xy[v][0])) << 16 | uint16_t(xy[v][1]));
                word(vertex + 12, 0xFFFFFFFF);   // x, y, z 0, flag 0, s, t 0, white
            }
        }
        return bytes;
    }
};

} // namespace

// The game's 3D scene through the real renderer: the kit's 3D case built by game mode 5's scene
// renderer (view settings, viewports, cameras and draw objects set up by the game's own
// initialisers found by the lookup) on the ROM's game data. The centre of each half shows its
// triangle's colour, the right half its viewport's fill around its triangle and the left one
// the screen fill; each triangle, wider than its half, ends at the half's edge by its viewport's
// scissor. Pixels at least two output pixels from any edge match within 1/255.
TEST_F(ProgramWithWindow, TheGamesThreeDimensionalSceneReachesTheScreen) {
    Install install(OSTREVAN_SYNTHETIC);
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    kravel_test::scene_data::place(rom);
    rom.write(install.dir / "base.z64");
    write_bytes(install.dir / "kit3d_lists.bin", KitScene3D::lists());
    Process run = launch(install, {}, with_renderer_folder(env("kit3d"), install));
    ASSERT_TRUE(run.wait_for_text("[TEST] kit dp message=44\n", 90s)) << run.output();

    const KitScene3D scene;
    GameImageFit image;
    Screenshot shot;
    const fs::path saved = fs::current_path() / "kit3d_screenshot.ppm";
    // Until both halves' centres show their triangles.
    ASSERT_TRUE(grab_until_shown(run.pid, shot, image, saved, [&] {
        const uint8_t* left = image.at(shot, 80.5, 120.5);
        const uint8_t* right = image.at(shot, 240.5, 120.5);
        return left[0] == 255 && left[1] == 0 && left[2] == 0 && right[0] == 0 && right[1] == 255 && right[2] == 0;
    })) << "no scene on screen (saved as " << saved << ")\n" << run.output();

    const auto check = check_screen(shot, image, scene, [](KitScene3D::Part) { return 1.0; });
    EXPECT_EQ(check.wrong, 0) << check.report << "screenshot saved as " << saved << "\n" << run.output();
    for (KitScene3D::Part part : {KitScene3D::Part::Screen, KitScene3D::Part::ViewportFill,
                                  KitScene3D::Part::LeftTriangle, KitScene3D::Part::RightTriangle}) {
        EXPECT_GE(check.checked.count(part) ? check.checked.at(part) : 0, 20) << int(part);
    }
    expect_kit_run_ends_cleanly(run);
}

namespace {

// The ROM's save data: the signature and its pointer, the default option words, the record
// tables' base values, ids and names, and where each list lies in the EEPROM.
constexpr std::uint32_t save_signature_at = 0x80098900;
constexpr std::uint32_t save_tables_start = 0x800987BC, save_tables_end = 0x80098840;
constexpr std::uint32_t save_option_a = (0x3Fu << 22) | (6u << 18), save_option_b = (0x1Fu << 26) | (5u << 23);

void place_save_data(kravel_test::RomBuilder& rom) {
    rom.word(0x80092D44, save_signature_at);
    const std::string signature = "BRNDSAVE";
    for (std::size_t i = 0; i < 8; i++) rom.byte(save_signature_at + std::uint32_t(i), std::uint8_t(signature[i]));
    rom.word(0x80092D48, save_option_a);
    rom.word(0x80092D4C, save_option_b);
    const char* names[] = {"ZED", "KAI", "MOE", "ROX", "VIC"};
    for (std::uint32_t t = 0; t < 6; t++) {
        rom.word(0x800987BC + 4 * t, 1000000 * (t + 1) + t);
        rom.word(0x800987D4 + 4 * t, 0xFFF00000u + t);
        for (std::uint32_t k = 0; k < 5; k++) rom.byte(0x800987EC + 5 * t + k, std::uint8_t(1 + (t + k) % 5));
        rom.byte(0x80098820 + t, std::uint8_t(3 + 10 * t));
        rom.byte(0x80098828 + t, std::uint8_t(8 + 10 * t));
        rom.byte(0x80098830 + t, std::uint8_t(20 * t));
        rom.byte(0x80098838 + t, std::uint8_t(20 * t + 10));
    }
    for (std::uint32_t i = 0; i < 5; i++) {
        for (std::uint32_t c = 0; c < 3; c++) rom.byte(0x8009880C + 4 * i + c, std::uint8_t(names[i][c]));
    }
}

// The EEPROM content that eeprom_image.py builds from the same ROM data, with its overrides.
std::vector<std::uint8_t> python_eeprom(const kravel_test::RomBuilder& rom, const fs::path& folder,
                                        const std::string& overrides = "") {
    const std::vector<std::uint8_t>& image = rom.image();
    const auto rom_bytes = [&](std::uint32_t address, std::size_t n) {
        const std::size_t at = kravel_test::RomBuilder::offset_of(address);
        return std::vector<std::uint8_t>(image.begin() + long(at), image.begin() + long(at + n));
    };
    std::vector<std::uint8_t> data = rom_bytes(save_signature_at, 8);
    for (std::uint32_t w : {save_option_a, save_option_b}) {
        for (int s = 24; s >= 0; s -= 8) data.push_back(std::uint8_t(w >> s));
    }
    const std::vector<std::uint8_t> tables = rom_bytes(save_tables_start, save_tables_end - save_tables_start);
    data.insert(data.end(), tables.begin(), tables.end());
    const fs::path in = folder / "eeprom_data.bin", out = folder / "eeprom_expected.bin";
    write_bytes(in, data);
    const std::string command = "/usr/bin/python3 '" KRAVEL_SOURCE_ROOT "/generated/tests/system/eeprom_image.py' '" +
                                in.string() + "' '" + out.string() + "' " + overrides;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_bytes(out);
}

std::vector<std::uint8_t> with_tail_of_zeros(std::vector<std::uint8_t> eeprom) {
    eeprom.resize(0x20000, 0);
    return eeprom;
}

} // namespace

// The game's save across restarts of the test build, on the runtime's save file: a fresh data
// folder (no save, or 128 KB of zeros) is formatted with the default save; the save scenario's
// record reaches its block and, after a window close, the file; a second run on the same folder
// loads it with status 0 (no error screen, no format, the file unchanged) and has the record
// live. A save of another signature is formatted, one with a changed byte shows the error
// screen and gets the defaults; either way the file as it was is kept as the .bak beside it.
TEST_F(ProgramWithWindow, TheGamesSaveSurvivesARestart) {
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    rom.with_boot_data();
    kravel_test::front_end_data::place(rom);   // the start-up screens, which go on to the save's load
    place_save_data(rom);
    const auto run_once = [&](const Install& install, bool save, const char* until) {
        std::map<std::string, std::string> environment = env("doubles");
        if (save) environment["DOUBLES_SAVE"] = "1";
        fs::remove(install.dir / "output.txt");   // the last run's, not to be read as this one's
        Process run = launch(install, {}, environment);
        EXPECT_TRUE(run.wait_for_text(until, 30s)) << run.output();
        EXPECT_TRUE(wait_for_window(title, 20s, run.pid));
        EXPECT_TRUE(close_window(title, run.pid));
        {
            const int status = run.wait(20s);
            EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << run.output();
        }
        return run.output();
    };

    for (const bool zeros : {false, true}) {
        SCOPED_TRACE(zeros ? "a save of 128 KB of zeros" : "no save");
        Install install(OSTREVAN_DOUBLES);
        write_with_game_sound(rom, install.dir / "base.z64");
        const fs::path save = install.dir / "userdata" / "saves" / "universal.n64.project.bin";
        if (zeros) {
            fs::create_directories(save.parent_path());
            write_bytes(save, std::vector<std::uint8_t>(0x20000, 0));
        }
        const std::vector<std::uint8_t> defaults = with_tail_of_zeros(python_eeprom(rom, install.dir));
        const std::vector<std::uint8_t> saved =
            with_tail_of_zeros(python_eeprom(rom, install.dir, "entry 2 A 0 1234567 3 ABC"));
        ASSERT_EQ(defaults.size(), 0x20000u);

        // First run: the format, the defaults live, then the scenario's save in two frames.
        std::string out = run_once(install, true, "[TEST] save step done requested=");
        EXPECT_EQ(count_of(out, "[TEST] eeprom write block=0 "), 1u) << out;   // the format
        EXPECT_EQ(count_of(out, "[TEST] load status="), 1u) << out;
        EXPECT_NE(out.find("[TEST] load status=0 table2 A0=3000002,3,MOE A1=8000002,4,ROX"), std::string::npos) << out;
        EXPECT_LT(out.find("[TEST] load status=0"), out.find("[TEST] save requested"));
        EXPECT_EQ(read_bytes(save), saved);

        // Second run: loaded as it is, the record live, the file unchanged.
        out = run_once(install, false, "[TEST] load status=");
        EXPECT_EQ(count_of(out, "[TEST] eeprom write"), 0u) << out;
        EXPECT_EQ(count_of(out, "[TEST] error screen"), 0u) << out;
        EXPECT_NE(out.find("[TEST] load status=0 table2 A0=1234567,3,ABC A1=8000002,4,ROX"), std::string::npos) << out;
        EXPECT_EQ(read_bytes(save), saved);
    }

    struct Damage {
        const char* what;
        std::size_t byte;
        const char* status;
        bool formatted;
    };
    for (const Damage d : {Damage{"another signature", 3, "[TEST] load status=0", true},
                           Damage{"a changed image byte", 24 + 200, "[TEST] load status=34", false}}) {
        SCOPED_TRACE(d.what);
        Install install(OSTREVAN_DOUBLES);
        write_with_game_sound(rom, install.dir / "base.z64");
        const fs::path save = install.dir / "userdata" / "saves" / "universal.n64.project.bin";
        std::vector<std::uint8_t> old = with_tail_of_zeros(python_eeprom(rom, install.dir, "entry 2 A 0 1234567 3 ABC"));
        old[d.byte] ^= 0x20;
        old[0x10000] = 0x5A;   // beyond the EEPROM: kept by the game
        fs::create_directories(save.parent_path());
        write_bytes(save, old);
        std::vector<std::uint8_t> expected = with_tail_of_zeros(python_eeprom(rom, install.dir));
        expected[0x10000] = 0x5A;
        const std::string out = run_once(install, false, "[TEST] load status=0");
        EXPECT_NE(out.find(d.status), std::string::npos) << out;
        EXPECT_EQ(count_of(out, "[TEST] eeprom write block=0 "), d.formatted ? 1u : 0u) << out;
        EXPECT_EQ(count_of(out, "[TEST] error screen code=34\n"), d.formatted ? 0u : 1u) << out;
        EXPECT_EQ(read_bytes(save), expected);
        EXPECT_EQ(read_bytes(kravel::sibling_path(save, ".bak")), old);
    }
}

// The sub-screen menu's save in the shipped program, on a data folder holding a valid save with a
// changed record: entered through the title menu into sub-state 4's menu, down four times onto
// the save line, A opens the dialog, right picks yes, A confirms; after the two notice frames the
// game's save write stores the default image, so bytes 8..511 of the file equal the default
// EEPROM content built by eeprom_image.py, and everything else is as it was.
TEST_F(ProgramWithWindow, SubScreenMenuSaveWritesTheDefaultImage) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = mode4_rom();
    kravel_test::choice_data::place(rom);
    kravel_test::subscreen_data::place(rom);
    place_save_data(rom);
    rom.word(0x8008F290, 4);
    rom.word(0x8008F240, 0);
    write_with_game_sound(rom, program.dir() / "base.z64", 48);
    const fs::path save = program.dir() / "userdata" / "saves" / "universal.n64.project.bin";
    std::vector<std::uint8_t> old = with_tail_of_zeros(python_eeprom(rom, program.dir(), "entry 2 A 0 1234567 3 ABC"));
    old[0x10000] = 0x5A;   // beyond the EEPROM
    const std::vector<std::uint8_t> defaults = python_eeprom(rom, program.dir());
    ASSERT_GE(defaults.size(), 512u);
    ASSERT_NE(std::vector<std::uint8_t>(old.begin() + 8, old.begin() + 512),
              std::vector<std::uint8_t>(defaults.begin() + 8, defaults.begin() + 512));
    fs::create_directories(save.parent_path());
    write_bytes(save, old);

    program.set("DOUBLES_MODE", "3")
        .set("DOUBLES_PAD_SCRIPT", "a@10+4,a@50+4,down@80+3,down@90+3,down@100+3,down@110+3,a@120+3,right@130+3,a@140+3");
    Process& run = program.start();
    EXPECT_TRUE(run.wait_for_text("[TEST] eeprom write", 60s)) << run.output().substr(0, 6000);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(close_window(title, run.pid));
    const int status = run.wait(20s);
    const std::string out = run.output();
    EXPECT_TRUE(closed_cleanly(status, out)) << "status " << status << "\n" << out.substr(0, 4000);
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
    EXPECT_EQ(count_of(out, "[TEST] sound channel=5 number=42 request=2"), 2u) << "the dialog opened and confirmed";
    std::vector<std::uint8_t> expected = old;
    std::copy(defaults.begin() + 8, defaults.begin() + 512, expected.begin() + 8);
    EXPECT_EQ(read_bytes(save), expected);
}

namespace {

// The in-game graphics panel drawn on a headless ImGui context of the window's size, as the
// program draws it at its first use: where a control is (its hovered point) and the title bar.
struct PanelLayout {
    int checkboxX = -1, checkboxY = -1;
    ImVec4 titleBar, titleBarActive;
};

PanelLayout panel_layout(int width, int height, const fs::path& folder, const char* checkbox) {
    PanelLayout layout;
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int aw = 0, ah = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &aw, &ah);
    DLR::GraphicsSettingsPanel::Files files;
    files.ini = folder / "headless.ini";
    files.packs = folder / "headless_packs";
    files.listPacks = [](const fs::path&) { return std::vector<std::string>(); };
    DLR::GraphicsSettingsPanel panel(files);
    DLR::UserConfiguration user;
    bool changed = false, sizeChanged = false;
    const ImGuiID window = ImHashStr("Game Settings   (F1 closes)");
    const ImGuiID id = ImHashStr(checkbox, 0, window);
    // The first point down the left edge of the contents that hovers the control.
    for (int y = 30; y < std::min(height, 600) && layout.checkboxY < 0; y++) {
        io.MousePos = ImVec2(30.0f + 8.0f + 9.0f, float(y));
        ImGui::NewFrame();
        panel.draw(user, nullptr, 1, changed, sizeChanged);
        ImGui::Render();
        if (GImGui->HoveredId == id) layout.checkboxX = 30 + 8 + 9, layout.checkboxY = y + 4;
    }
    layout.titleBar = ImGui::GetStyle().Colors[ImGuiCol_TitleBg];
    layout.titleBarActive = ImGui::GetStyle().Colors[ImGuiCol_TitleBgActive];
    ImGui::DestroyContext(context);
    fs::remove_all(files.packs);
    return layout;
}

// A key press and release sent to the window (SDL takes it as its key-down and key-up).
void press_key_on(Display* d, Window w, KeySym key) {
    for (int type : {KeyPress, KeyRelease}) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.time = CurrentTime;
        e.xkey.same_screen = True;
        e.xkey.keycode = XKeysymToKeycode(d, key);
        XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XFlush(d);
}

bool near_colour(const uint8_t* got, const ImVec4& want, int tolerance) {
    const float c[3] = {want.x, want.y, want.z};
    for (int i = 0; i < 3; i++) {
        if (std::abs(int(got[i]) - int(std::lround(c[i] * 255.0f))) > tolerance) return false;
    }
    return true;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// F1 on the game's window opens "Game Settings" over the game image; a click on the three-point
// filtering box rewrites zorva_graphics.ini at once; F1 again closes it and ImGui keeps the
// window's place in the renderer's folder.
TEST_F(ProgramWithWindow, F1OpensTheGraphicsPanelWhoseChoicesReachTheSettingsFile) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    write_bytes(install.dir / "gfx_list.bin", GfxList().bytes);
    const std::string defaults =
        "# Graphics settings (edited in game with F1)\r\nresolution=0\r\nsupersample=0\r\nmsaa=0\r\nframerate=0\r\n"
        "aspect=0\r\nupscale2d=1\r\nthreepoint=1\r\ntexturepacks=1\r\n";
    write_bytes(install.dir / "zorva_graphics.ini", std::vector<uint8_t>(defaults.begin(), defaults.end()));
    auto e = with_renderer_folder(env("gfx"), install);
    e["SYNTHETIC_GFX_REPEAT"] = "1";
    Process run = launch(install, {}, e);
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx dp message=44\n", 90s)) << run.output();
    ASSERT_TRUE(wait_for_window(title, 10s, run.pid)) << run.output();
    Display* d = display();
    const Window w = find_window(d, DefaultRootWindow(d), title, run.pid);
    ASSERT_NE(w, 0u);

    // The game's frame on screen first.
    Screenshot shot;
    const auto presented = [&](auto&& test, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (grab_window(title, run.pid, shot) && test()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    const int titleX = 30 + 400, titleY = 30 + 9;  // in the title bar, clear of the game's rectangles
    int outsideX = 0, outsideY = 0;
    uint8_t before[3] = {}, outsideBefore[3] = {};
    ASSERT_TRUE(presented(
        [&] {
            // The fill rectangle's centre (red) shows once the frame is presented.
            const double fw = std::min(shot.width, shot.height * 4 / 3), fh = fw * 3 / 4;
            const double fx = (shot.width - fw) / 2, fy = (shot.height - fh) / 2;
            const int x = int(fx + 55.5 * fw / 320), y = int(fy + 50.5 * fh / 240);
            return shot.at(x, y)[0] > 250 && shot.at(x, y)[1] < 5;
        },
        30s))
        << run.output();
    const PanelLayout layout = panel_layout(shot.width, shot.height, install.dir, "N64-style texture filtering (three-point)");
    ASSERT_GT(layout.checkboxY, 0);
    // The game image's lower right corner, beyond the panel (460 wide at 30, 30).
    outsideX = shot.width - 4, outsideY = shot.height - 4;
    ASSERT_GT(outsideX, 30 + 460);
    std::memcpy(before, shot.at(titleX, titleY), 3);
    std::memcpy(outsideBefore, shot.at(outsideX, outsideY), 3);
    EXPECT_FALSE(near_colour(before, layout.titleBar, 2) || near_colour(before, layout.titleBarActive, 2));

    press_key_on(d, w, XK_F1);
    const auto titleShown = [&] {
        const uint8_t* p = shot.at(titleX, titleY);
        return near_colour(p, layout.titleBar, 2) || near_colour(p, layout.titleBarActive, 2);
    };
    // Well within 2 s on an idle machine; the limit leaves room for a loaded one.
    ASSERT_TRUE(presented(titleShown, 10s)) << run.output();
    shot.save(fs::current_path() / "graphics_panel_open.ppm");
    EXPECT_EQ(std::memcmp(shot.at(outsideX, outsideY), outsideBefore, 3), 0);

    // The click, with the pointer moved first so that SDL and the server agree where it is.
    for (int i = 0; i < 20 && file_text(install.dir / "zorva_graphics.ini") == defaults; i++) {
        // On top, so that the click at the pointer reaches this program's window.
        XRaiseWindow(d, w);
        XWarpPointer(d, None, w, 0, 0, 0, 0, layout.checkboxX, layout.checkboxY);
        XSync(d, False);
        std::this_thread::sleep_for(100ms);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(100ms);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        for (int k = 0; k < 20 && file_text(install.dir / "zorva_graphics.ini") == defaults; k++) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_EQ(file_text(install.dir / "zorva_graphics.ini"),
              "# Graphics settings (edited in game with F1)\r\nresolution=0\r\nsupersample=0\r\nmsaa=0\r\nframerate=0\r\n"
              "aspect=0\r\nupscale2d=1\r\nthreepoint=0\r\ntexturepacks=1\r\n");

    // ImGui takes keys while it wants the keyboard, which it may still say until the frame after
    // the click: F1 again while the panel still shows after a while.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; attempt++) {
        if (attempt > 0 && !presented(titleShown, 1s)) break;
        press_key_on(d, w, XK_F1);
        closed = presented([&] { return std::memcmp(shot.at(titleX, titleY), before, 3) == 0; }, 10s);
    }
    shot.save(fs::current_path() / "graphics_panel_closed.ppm");
    ASSERT_TRUE(closed) << int(shot.at(titleX, titleY)[0]) << "," << int(shot.at(titleX, titleY)[1]) << ","
                        << int(shot.at(titleX, titleY)[2]) << " was " << int(before[0]) << "," << int(before[1]) << ","
                        << int(before[2]) << "\n"
                        << run.output();
    const std::string imguiIni = file_text(install.dir / "xdg" / "dlr" / "dlr-imgui.ini");
    const size_t at = imguiIni.find("[Window][Game Settings   (F1 closes)]\nPos=30,30\n");
    EXPECT_NE(at, std::string::npos) << imguiIni;

    ASSERT_TRUE(closes_cleanly(run, 10s));
    std::istringstream lines(run.output());
    std::string messages;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Validation") != std::string::npos) {
            messages += line + "\n";
        }
    }
    EXPECT_EQ(messages, "");
    EXPECT_EQ(run.output().find("ImGui Vulkan Backend failed"), std::string::npos) << run.output();
}

// A key held for a few inspector frames (ImGui reads the key state once per frame), shorter
// than its key-repeat delay.
void hold_key_on(Display* d, Window w, KeySym key) {
    for (int type : {KeyPress, KeyRelease}) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.time = CurrentTime;
        e.xkey.same_screen = True;
        e.xkey.keycode = XKeysymToKeycode(d, key);
        XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        XFlush(d);
        if (type == KeyPress) std::this_thread::sleep_for(150ms);
    }
}

// In developer mode, with the inspector open: a right click on the fill rectangle opens the
// pick popup, hovering its entry paints the rectangle in the presented image, clicking it brings
// the "Debugger" tab forward, and F4 there holds the game's rendering (only re-submitted
// workloads reach the workload thread) until F4 again. The inspector's windows are placed out of
// the way by its settings file.
TEST_F(ProgramWithWindow, RightClickPicksADrawCallAndF4HoldsTheFrame) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    write_bytes(install.dir / "gfx_list.bin", GfxList().bytes);
    fs::create_directories(install.dir / "userdata");
    std::ofstream(install.dir / "userdata" / "graphics.json") << R"({"developer_mode": true})";
    fs::create_directories(install.dir / "xdg" / "dlr");
    std::ofstream(install.dir / "xdg" / "dlr" / "dlr-imgui.ini")
        << "[Window][Game Settings   (F1 closes)]\nPos=5000,5000\nSize=300,200\nCollapsed=0\n\n"
           "[Window][Game editor]\nPos=5000,5000\nSize=300,200\nCollapsed=0\n\n";
    auto e = with_renderer_folder(env("gfx"), install);
    e["SYNTHETIC_GFX_REPEAT"] = "1";
    Process run = launch(install, {}, e);
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx dp message=44\n", 90s)) << run.output();
    ASSERT_TRUE(wait_for_window(title, 10s, run.pid)) << run.output();
    Display* d = display();
    const Window w = find_window(d, DefaultRootWindow(d), title, run.pid);
    ASSERT_NE(w, 0u);

    Screenshot shot;
    const auto presented = [&](auto&& test, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (grab_window(title, run.pid, shot) && test()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    // Native pixels of the 320x240 image to window pixels.
    double fw = 0, fh = 0, fx = 0, fy = 0;
    const auto at = [&](double x, double y) { return shot.at(int(fx + x * fw / 320), int(fy + y * fh / 240)); };
    const auto place = [&] {
        fw = std::min(shot.width, shot.height * 4 / 3), fh = fw * 3 / 4;
        fx = (shot.width - fw) / 2, fy = (shot.height - fh) / 2;
    };
    // The fill rectangle covers (10, 20) to (100, 80) in red.
    ASSERT_TRUE(presented([&] { place(); return at(20.5, 75.5)[0] > 250 && at(20.5, 75.5)[2] < 5; }, 30s))
        << run.output();
    press_key_on(d, w, XK_F1);
    std::this_thread::sleep_for(500ms);

    const auto move_to = [&](double x, double y) {
        XRaiseWindow(d, w);
        XWarpPointer(d, None, w, 0, 0, 0, 0, int(fx + x * fw / 320), int(fy + y * fh / 240));
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
    };
    const auto click = [&](unsigned button) {
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
        XSync(d, False);
    };
    // The popup opens at the pointer, over the rectangle's upper left corner: dark where the
    // rectangle was red.
    const auto popupShown = [&] { return at(30.5, 27.5)[0] < 100; };
    bool opened = false;
    for (int i = 0; i < 10 && !opened; i++) {
        move_to(14.5, 24.5);
        click(3);
        opened = presented(popupShown, 3s);
    }
    shot.save(fs::current_path() / "debugger_pick_popup.ppm");
    ASSERT_TRUE(opened) << run.output();
    // Over the popup's only entry: outside the popup the red rectangle takes the hover tint,
    // magenta at alpha 0x7F: (255, 0, 0) * 128/255 + (255, 0, 255) * 127/255 = (255, 0, 127).
    move_to(24.5, 29.5);
    const auto blend = [&] {
        const uint8_t* p = at(20.5, 75.5);
        return std::abs(int(p[0]) - 255) <= 2 && int(p[1]) <= 2 && std::abs(int(p[2]) - 127) <= 2;
    };
    const bool tinted = presented(blend, 10s);
    shot.save(fs::current_path() / "debugger_pick_hover.ppm");
    EXPECT_TRUE(tinted) << int(at(20.5, 75.5)[0]) << "," << int(at(20.5, 75.5)[1]) << "," << int(at(20.5, 75.5)[2]);
    click(1);
    ASSERT_TRUE(presented([&] { return !popupShown(); }, 10s)) << run.output();
    std::this_thread::sleep_for(500ms);

    // F4 in the Debugger tab: new workloads stop, the last one is handed again.
    hold_key_on(d, w, XK_F4);
    std::this_thread::sleep_for(1s);
    const size_t fresh = count_of(run.output(), " repeat=0\n");
    const size_t repeats = count_of(run.output(), " repeat=1\n");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(count_of(run.output(), " repeat=0\n"), fresh) << "the game's frames are held";
    EXPECT_GT(count_of(run.output(), " repeat=1\n"), repeats + 10) << run.output().substr(run.output().size() - 2000);
    hold_key_on(d, w, XK_F4);
    bool resumed = false;
    for (int i = 0; i < 100 && !resumed; i++) {
        std::this_thread::sleep_for(100ms);
        resumed = count_of(run.output(), " repeat=0\n") > fresh + 5;
    }
    EXPECT_TRUE(resumed);

    ASSERT_TRUE(closes_cleanly(run, 10s));
    std::istringstream lines(run.output());
    std::string messages;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Validation") != std::string::npos) messages += line + "\n";
    }
    EXPECT_EQ(messages, "");
}

// With the inspector open, a stand-in for the light preset editor draws a green box and a magenta
// arrow through the gizmo library each inspector frame, and the drawer puts their lines over the
// game image; every inspector frame finds the default gizmo context reset.
TEST_F(ProgramWithWindow, GizmoLinesAreDrawnOverTheGameImageWhileTheInspectorIsOpen) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    write_bytes(install.dir / "gfx_list.bin", GfxList().bytes);
    auto e = with_renderer_folder(env("gfx"), install);
    e["SYNTHETIC_GFX_REPEAT"] = "1";
    e["SYNTHETIC_GIZMO"] = "1";
    Process run = launch(install, {}, e);
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx dp message=44\n", 90s)) << run.output();
    ASSERT_TRUE(wait_for_window(title, 10s, run.pid)) << run.output();
    Display* d = display();
    const Window w = find_window(d, DefaultRootWindow(d), title, run.pid);
    ASSERT_NE(w, 0u);
    Screenshot shot;
    const auto presented = [&](auto&& test, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (grab_window(title, run.pid, shot) && test()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    // The box's right edge at 3/4 of the width, below the middle; the arrow's shaft at 0.9 of the
    // height, from 0.55 of the width.
    const auto boxEdge = [&] { return shot.at(shot.width * 3 / 4, shot.height * 6 / 10); };
    const auto arrowShaft = [&] { return shot.at(shot.width * 65 / 100, shot.height * 9 / 10); };
    const auto green = [](const uint8_t* p) { return p[0] < 60 && p[1] > 200 && p[2] < 60; };
    const auto magenta = [](const uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] > 200; };
    ASSERT_TRUE(presented(
        [&] {
            const double fw = std::min(shot.width, shot.height * 4 / 3), fh = fw * 3 / 4;
            const double fx = (shot.width - fw) / 2, fy = (shot.height - fh) / 2;
            const int x = int(fx + 55.5 * fw / 320), y = int(fy + 50.5 * fh / 240);
            return shot.at(x, y)[0] > 250 && shot.at(x, y)[1] < 5;
        },
        30s))
        << run.output();
    EXPECT_FALSE(green(boxEdge()));
    EXPECT_FALSE(magenta(arrowShaft()));
    EXPECT_EQ(run.output().find("[TEST] gizmo frame"), std::string::npos);

    press_key_on(d, w, XK_F1);
    const bool drawn = presented([&] { return green(boxEdge()) && magenta(arrowShaft()); }, 15s);
    shot.save(fs::current_path() / "gizmo_lines.ppm");
    ASSERT_TRUE(drawn) << int(boxEdge()[0]) << "," << int(boxEdge()[1]) << "," << int(boxEdge()[2]) << "\n"
                       << run.output();
    ASSERT_TRUE(run.wait_for_text("[TEST] gizmo frame 5 ", 30s)) << run.output();
    for (int frame = 1; frame <= 5; frame++) {
        EXPECT_NE(run.output().find("[TEST] gizmo frame " + std::to_string(frame) + " reset\n"), std::string::npos)
            << run.output();
    }
    EXPECT_EQ(run.output().find(" stale\n"), std::string::npos) << run.output();
    // The lines lie over the game image only while the inspector is open.
    press_key_on(d, w, XK_F1);
    EXPECT_TRUE(presented([&] { return !green(boxEdge()) && !magenta(arrowShaft()); }, 15s)) << run.output();

    ASSERT_TRUE(closes_cleanly(run, 10s));
}

// The pak screen of the test build on the kit's fake pak, driven through an SDL virtual
// controller: the note list fades in, the held stick moves the cursor on its first frame, 17
// frames later and then every 5 (scrolling the list from row 5), stops when let go, and START
// fades the screen out over 30 frames and requests mode 0.
TEST_F(ProgramWithWindow, PakScreenFollowsAVirtualController) {
    Install install(OSTREVAN_DOUBLES);
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    rom.with_boot_data();
    kravel_test::front_end_data::place(rom);
    place_save_data(rom);
    // The pak screen's data: its row palettes, its seven strings (two glyphs each) and the digit
    // divisors.
    for (std::uint32_t i = 0; i < 3; i++) rom.word(0x80092D18 + 4 * i, 0x80092C10 + 0x20 * i);
    for (std::uint32_t i = 0; i < 7; i++) {
        const std::uint32_t text = 0x80098C00 + 8 * i;
        rom.word(0x80092CE8 + 4 * i, text);
        rom.bytes(text, {std::uint8_t(0x1A + i), std::uint8_t(0x1B + i), 255});
    }
    std::uint32_t divisor = 1000000000;
    for (std::uint32_t i = 0; i < 10; i++, divisor /= 10) rom.word(0x80092D64 + 4 * i, divisor);
    write_with_game_sound(rom, install.dir / "base.z64");
    std::map<std::string, std::string> environment = env("doubles");
    environment["DOUBLES_PAK"] = "1";
    Process run = launch(install, {}, environment);
    struct Line {
        int state, row, top;
        unsigned requested;
    };
    const auto pak_lines = [&] {
        std::vector<Line> lines;
        std::istringstream in(run.output());
        for (std::string line; std::getline(in, line);) {
            Line l{};
            if (std::sscanf(line.c_str(), "[TEST] pak state=%d row=%d top=%d requested=%u", &l.state, &l.row, &l.top,
                            &l.requested) == 4) {
                lines.push_back(l);
            }
        }
        return lines;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const auto left = [&] {
        const std::vector<Line> lines = pak_lines();
        return !lines.empty() && lines.back().requested == 0;
    };
    while (!left() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(left()) << run.output();
    ASSERT_TRUE(wait_for_window(title, 20s, run.pid));
    ASSERT_TRUE(closes_cleanly(run, 20s));
    const std::string out = run.output();
    EXPECT_NE(out.find("[TEST] pak pad attached=1"), std::string::npos) << out;
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;

    const std::vector<Line> lines = pak_lines();
    // The fade in, then the list.
    std::size_t at = 0;
    while (at < lines.size() && lines[at].state != 1) at++;
    ASSERT_LT(at, lines.size());
    std::vector<int> moves;
    int last_note = 0, list_frame = 0;
    std::size_t fading = 0;
    for (std::size_t i = at; i < lines.size(); i++, list_frame++) {
        const int note = lines[i].row + lines[i].top;
        if (lines[i].state == 1 && note != last_note) moves.push_back(list_frame);
        last_note = note;
        if (lines[i].state == 11) fading++;
    }
    ASSERT_EQ(moves.size(), 6u) << out;
    const int first = moves.front();
    EXPECT_LE(first, 3);
    EXPECT_EQ(moves, (std::vector<int>{first, first + 17, first + 22, first + 27, first + 32, first + 37}));
    EXPECT_EQ(lines.back().row, 5);
    EXPECT_EQ(lines.back().top, 1);
    EXPECT_EQ(fading, 31u);   // the START frame and 30 fade frames
    EXPECT_EQ(lines.back().state, 0);
    EXPECT_EQ(lines.back().requested, 0u);
}

namespace {

// Where the preset library windows' controls stand at first use, found by hovering them on a
// headless ImGui context of the window's size: the collapse arrow of each title bar and, once
// expanded, its "Load library" and "Save library" buttons.
struct PresetWindowPoints {
    int collapseX = -1, collapseY = -1;
    int loadX = -1, loadY = -1;
    int saveX = -1, saveY = -1;
    int bodyX = -1, bodyY = -1;
    ImVec4 activeTitle;
};

std::vector<PresetWindowPoints> preset_window_points(int width, int height, int windows = 2) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int aw = 0, ah = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &aw, &ah);
    DLR::PresetEditors editors;
    DLR::PresetDrawCallLibrary drawCalls;
    DLR::PresetMaterialLibrary materials;
    DLR::PresetLightsLibrary lights;
    DLR::PresetSceneLibrary scenes;
    const DLR::PresetLibraries libraries{drawCalls, materials, lights, scenes};
    const auto frame = [&](float x, float y) {
        io.MousePos = ImVec2(x, y);
        ImGui::NewFrame();
        DLR::drawPresetWindows(editors, libraries);
        ImGui::Render();
    };
    // The first point of a scan that hovers the item.
    const auto find = [&](ImGuiID id, int x0, int x1, int y0, int y1, int step, int& fx, int& fy, int yStep = 1) {
        for (int y = y0; (y1 > y0 ? y < y1 : y > y1) && fy < 0; y += (y1 > y0 ? yStep : -yStep)) {
            for (int x = x0; x < x1 && fy < 0; x += step) {
                frame(float(x), float(y));
                if (GImGui->HoveredId == id) fx = x + 2, fy = y;
            }
        }
    };
    frame(-100.0f, -100.0f);
    std::vector<PresetWindowPoints> points(static_cast<size_t>(windows));
    for (int i = 0; i < windows; i++) {
        PresetWindowPoints& p = points[size_t(i)];
        ImGuiWindow* window = ImGui::FindWindowByName(DLR::PresetWindowNames[i]);
        const int left = int(window->Pos.x), top = int(window->Pos.y);
        find(ImHashStr("#COLLAPSE", 0, window->ID), left, left + 40, top + 2, top + 20, 1, p.collapseX, p.collapseY);
        ImGui::SetWindowCollapsed(DLR::PresetWindowNames[i], false);
        frame(-100.0f, -100.0f);
        frame(-100.0f, -100.0f);
        const int right = int(window->Pos.x + window->Size.x), bottom = int(window->Pos.y + window->Size.y);
        // The toolbar below the list, somewhere down the window.
        find(ImHashStr("Load library", 0, window->ID), left, right, top + 20, bottom - 2, 6, p.loadX, p.loadY, 3);
        find(ImHashStr("Save library", 0, window->ID), left, right, top + 20, bottom - 2, 6, p.saveX, p.saveY, 3);
        // In the title bar clear of its text: the active title's colour once expanded by the click.
        p.bodyX = left + int(window->Size.x) - 30, p.bodyY = p.collapseY;
        p.activeTitle = ImGui::GetStyle().Colors[ImGuiCol_TitleBgActive];
    }
    ImGui::DestroyContext(context);
    return points;
}

} // namespace

// In developer mode with a fresh data folder, F1 shows the four preset library windows as title
// bars; expanding "Material library" and "Draw call library" and pressing "Load library" in each
// (a stand-in "zenity" answers with the test's files) gives the triangle the material preset's
// depth order bias in the next workloads; "Save library" writes the draw-call library back byte
// for byte as the test wrote it in the library's own form.
TEST_F(ProgramWithWindow, PresetLibrariesLoadedInTheLibraryWindowsReachTheMatchingDrawCall) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    write_bytes(install.dir / "gfx_list.bin", GfxList().bytes);
    fs::create_directories(install.dir / "userdata");
    std::ofstream(install.dir / "userdata" / "graphics.json") << R"({"developer_mode": true})";
    const fs::path drawCalls = install.dir / "library_drawcalls.json";
    const fs::path materials = install.dir / "library_materials.json";
    const fs::path saved = install.dir / "library_saved.json";
    // The draw-call library as the library writes it: python's json.dumps of the document.
    const uint32_t combineL = GfxList::shadeCombineHigh, combineH = GfxList::shadeCombineLow;
    const std::string python =
        "import json, sys\n"
        "key = {'combineL': " + std::to_string(combineL) + ", 'combineH': " + std::to_string(combineH) +
        ", 'otherModeL': 0, 'otherModeH': 240, 'geometryMode': 0, 'tmemHashes': [0] * 8}\n"
        "mask = {'otherModeL': 0, 'otherModeH': 3145728, 'geometryMode': 0, 'attribute': 640}\n"
        "doc = {'presets': [{'name': 'triangle', 'enabled': True, 'key': key, 'mask': mask,\n"
        "                    'materialPresetName': 'glow'}]}\n"
        "open(sys.argv[1], 'w').write(json.dumps(doc, indent=4, sort_keys=True) + '\\n')\n";
    const kravel_test::ProcessResult written = kravel_test::run_process({"/usr/bin/python3", "-c", python, drawCalls.string()});
    ASSERT_EQ(written.status, 0) << written.err;
    std::ofstream(materials) << R"({"presets": [{"name": "glow", "enabled": true,
        "description": {"depthOrderBias": 0.5, "enabledAttributes": 2048}}]})";
    // The stand-in dialog: the nth call answers the nth line.
    fs::create_directories(install.dir / "bin");
    const fs::path zenity = install.dir / "bin" / "zenity";
    std::ofstream(zenity) << "#!/bin/sh\necho \"$*\" >> \"$ZENITY_LOG\"\nn=$(wc -l < \"$ZENITY_LOG\")\n"
                             "sed -n \"${n}p\" \"$ZENITY_ANSWERS\"\n";
    fs::permissions(zenity, fs::perms::owner_all);
    std::ofstream(install.dir / "answers.txt") << materials.string() << "\n" << drawCalls.string() << "\n"
                                               << saved.string() << "\n";
    const fs::path dialogLog = install.dir / "zenity.log";
    const auto dialogs = [&] { return count_of(file_text(dialogLog), "\n"); };

    auto e = with_renderer_folder(env("gfx"), install);
    e["SYNTHETIC_GFX_REPEAT"] = "1";
    e["PATH"] = (install.dir / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    e["ZENITY_LOG"] = dialogLog.string();
    e["ZENITY_ANSWERS"] = (install.dir / "answers.txt").string();
    Process run = launch(install, {}, e);
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx dp message=44\n", 90s)) << run.output();
    ASSERT_TRUE(wait_for_window(title, 10s, run.pid)) << run.output();
    Display* d = display();
    const Window w = find_window(d, DefaultRootWindow(d), title, run.pid);
    ASSERT_NE(w, 0u);
    Screenshot shot;
    const auto presented = [&](auto&& test, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (grab_window(title, run.pid, shot) && test()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    ASSERT_TRUE(presented([] { return true; }, 30s));
    const std::vector<PresetWindowPoints> points = preset_window_points(shot.width, shot.height);
    for (const PresetWindowPoints& p : points) {
        ASSERT_GE(p.collapseY, 0);
        ASSERT_GE(p.loadY, 0);
        ASSERT_GE(p.saveY, 0);
    }
    const auto click_at = [&](int x, int y) {
        XRaiseWindow(d, w);
        XWarpPointer(d, None, w, 0, 0, 0, 0, x, y);
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
    };
    // The title bars appear with the inspector; each window's body shows once it is expanded.
    // The first title's text over the black border left of the image.
    const auto titleShown = [&] {
        for (int y = points[0].collapseY - 6; y < points[0].collapseY + 6; y++) {
            for (int x = points[0].collapseX + 12; x < std::min(points[0].collapseX + 110, shot.width / 8); x++) {
                if (shot.at(x, y)[0] > 180 && shot.at(x, y)[1] > 180 && shot.at(x, y)[2] > 180) return true;
            }
        }
        return false;
    };
    ASSERT_FALSE(titleShown());
    press_key_on(d, w, XK_F1);
    ASSERT_TRUE(presented(titleShown, 10s)) << run.output();
    std::this_thread::sleep_for(300ms);
    // "Material library" first, then "Draw call library": each expanded, then its library loaded.
    size_t calls = 0;
    for (int i : {1, 0}) {
        const PresetWindowPoints& p = points[size_t(i)];
        ASSERT_TRUE(presented([] { return true; }, 5s));
        const auto active = [&] { return near_colour(shot.at(p.bodyX, p.bodyY), p.activeTitle, 3); };
        ASSERT_FALSE(active());
        bool expanded = false;
        for (int attempt = 0; attempt < 5 && !expanded; attempt++) {
            click_at(p.collapseX, p.collapseY);
            expanded = presented(active, 3s);
        }
        shot.save(fs::current_path() / ("preset_window_" + std::to_string(i) + ".ppm"));
        ASSERT_TRUE(expanded) << DLR::PresetWindowNames[i] << "\n" << run.output();
        calls++;
        for (int attempt = 0; attempt < 5 && dialogs() < calls; attempt++) {
            click_at(p.loadX, p.loadY);
            for (int k = 0; k < 30 && dialogs() < calls; k++) std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(dialogs(), calls) << file_text(dialogLog) << run.output();
    }
    const size_t loadedAt = run.output().size();
    char triangle[128];
    std::snprintf(triangle, sizeof triangle, "[TEST] material 0.1.0 combine=%08X,%08X orderBias=0.5000 ", combineL,
                  combineH);
    bool matched = false;
    for (int k = 0; k < 100 && !matched; k++) {
        matched = run.output().find(triangle, loadedAt) != std::string::npos;
        if (!matched) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(matched) << run.output().substr(loadedAt).substr(0, 4000);

    calls++;
    for (int attempt = 0; attempt < 5 && dialogs() < calls; attempt++) {
        click_at(points[0].saveX, points[0].saveY);
        for (int k = 0; k < 30 && dialogs() < calls; k++) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(dialogs(), calls) << file_text(dialogLog);
    for (int k = 0; k < 50 && file_text(saved).empty(); k++) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(file_text(saved), file_text(drawCalls));
    const std::string log = file_text(dialogLog);
    EXPECT_EQ(count_of(log, "--file-selection"), 3u) << log;
    EXPECT_EQ(count_of(log, "--save"), 1u) << log;

    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
    // The matching call only; the rectangles keep the renderer's values.
    const std::string block = workload_block(out.substr(loadedAt), "calls=3 ");
    EXPECT_NE(line_of(block, "[TEST] material 0.0.0 ").find(" orderBias=0.0000 "), std::string::npos) << block;
    EXPECT_NE(line_of(block, "[TEST] material 0.2.0 ").find(" orderBias=0.0000 "), std::string::npos) << block;
}

// Hostile libraries in "Light library": a 62.9 MB file whose one preset holds 926,849 lights is
// refused naming the count, in one line, without the memory of its document; a library holding
// 1e999 is refused naming the key; "Save library" onto a FIFO returns at once with a message. The
// game's frames go on throughout, and SIGTERM ends the program within 2 s.
TEST_F(ProgramWithWindow, HostileLightLibrariesAreRefusedInOneLineAndNeverHoldTheFrames) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    write_bytes(install.dir / "gfx_list.bin", GfxList().bytes);
    fs::create_directories(install.dir / "userdata");
    std::ofstream(install.dir / "userdata" / "graphics.json") << R"({"developer_mode": true})";
    const fs::path huge = install.dir / "lights_huge.json", infinite = install.dir / "lights_infinite.json";
    const fs::path fifo = install.dir / "lights_fifo.json";
    {
        std::string text = "{\"presets\": [{\"name\": \"all\", \"enabled\": true, \"lights\": [";
        text.reserve(63u << 20);
        for (int i = 0; i < 926849; i++) {
            text += i ? "," : "";
            text += "{\"name\":\"p" + std::to_string(1000000 + i) +
                    "\",\"enabled\":true,\"description\":{\"pointRadius\":5.5}}";
        }
        text += "]}]}\n";
        ASSERT_LT(text.size(), size_t(64) << 20);
        ASSERT_GT(text.size(), size_t(60000000));
        std::ofstream(huge, std::ios::binary) << text;
    }
    std::ofstream(infinite) << R"({"presets": [{"name": "p", "lights": [{"name": "a", "enabled": true,
        "description": {"pointRadius": 1e999}}]}]})";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(install.dir / "bin");
    const fs::path zenity = install.dir / "bin" / "zenity";
    std::ofstream(zenity) << "#!/bin/sh\necho \"$*\" >> \"$ZENITY_LOG\"\nn=$(wc -l < \"$ZENITY_LOG\")\n"
                             "sed -n \"${n}p\" \"$ZENITY_ANSWERS\"\n";
    fs::permissions(zenity, fs::perms::owner_all);
    std::ofstream(install.dir / "answers.txt") << huge.string() << "\n" << infinite.string() << "\n" << fifo.string() << "\n";
    const fs::path dialogLog = install.dir / "zenity.log";
    const auto dialogs = [&] { return count_of(file_text(dialogLog), "\n"); };

    auto e = with_renderer_folder(env("gfx"), install);
    e["SYNTHETIC_GFX_REPEAT"] = "1";
    e["PATH"] = (install.dir / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    e["ZENITY_LOG"] = dialogLog.string();
    e["ZENITY_ANSWERS"] = (install.dir / "answers.txt").string();
    Process run = launch(install, {}, e);
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx dp message=44\n", 90s)) << run.output();
    ASSERT_TRUE(wait_for_window(title, 10s, run.pid)) << run.output();
    Display* d = display();
    const Window w = find_window(d, DefaultRootWindow(d), title, run.pid);
    ASSERT_NE(w, 0u);
    Screenshot shot;
    const auto presented = [&](auto&& test, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (grab_window(title, run.pid, shot) && test()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    ASSERT_TRUE(presented([] { return true; }, 30s));
    const std::vector<PresetWindowPoints> points = preset_window_points(shot.width, shot.height, 3);
    const PresetWindowPoints& p = points[2];
    ASSERT_GE(p.collapseY, 0);
    ASSERT_GE(p.loadY, 0);
    ASSERT_GE(p.saveY, 0);
    const auto click_at = [&](int x, int y) {
        XRaiseWindow(d, w);
        XWarpPointer(d, None, w, 0, 0, 0, 0, x, y);
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
    };
    press_key_on(d, w, XK_F1);
    const auto active = [&] { return near_colour(shot.at(p.bodyX, p.bodyY), p.activeTitle, 3); };
    bool expanded = false;
    for (int attempt = 0; attempt < 8 && !expanded; attempt++) {
        std::this_thread::sleep_for(300ms);
        click_at(p.collapseX, p.collapseY);
        expanded = presented(active, 3s);
    }
    ASSERT_TRUE(expanded) << run.output();

    // The game's frames go on: new workloads after the given point of the output.
    const auto frames_go_on = [&](size_t from) {
        for (int k = 0; k < 100; k++) {
            if (count_of(run.output().substr(from), " repeat=0\n") >= 3) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    struct Step {
        int x, y;
        std::string message;
    };
    const std::string hugeRefusal = "Error when loading file at " + huge.string() +
                                    ": a light preset holds 926849 lights, more than the 1024 a frame can draw.\n";
    const std::string infiniteRefusal = "Error when loading file at " + infinite.string() +
                                        ": [json.exception.other_error.501] \"pointRadius\" holds a number that is not "
                                        "finite or lies outside the float range.\n";
    const std::string fifoRefusal = "Unable to save file to " + fifo.string() + ": it is not a regular file.\n";
    const Step steps[] = {{p.loadX, p.loadY, hugeRefusal}, {p.loadX, p.loadY, infiniteRefusal}, {p.saveX, p.saveY, fifoRefusal}};
    size_t calls = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.message);
        const size_t before = run.output().size();
        calls++;
        for (int attempt = 0; attempt < 5 && dialogs() < calls; attempt++) {
            click_at(step.x, step.y);
            for (int k = 0; k < 30 && dialogs() < calls; k++) std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(dialogs(), calls) << file_text(dialogLog) << run.output();
        ASSERT_TRUE(run.wait_for_text(step.message, 20s)) << run.output().substr(before);
        const size_t at = run.output().find(step.message, before);
        EXPECT_TRUE(frames_go_on(at)) << "the frames go on after the refusal";
        // Its one line and nothing else of the file: no thrown-exception report.
        const std::string added = run.output().substr(before);
        EXPECT_EQ(added.find("C++ exception thrown"), std::string::npos) << added.substr(0, 3000);
        const std::string name = step.message.substr(step.message.find('/'), step.message.find(':') - step.message.find('/'));
        EXPECT_EQ(count_of(added, fs::path(name).filename().string()), 1u) << added.substr(0, 3000);
    }
    // Well under the memory of a document of 926,849 lights (gigabytes).
    long peak = 0;
    {
        std::ifstream status("/proc/" + std::to_string(run.pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
        }
    }
    EXPECT_GT(peak, 0);
    // Under AddressSanitizer its shadow memory and quarantine add a third and more to what stays
    // resident (1.3 GB seen), still far below such a document.
    EXPECT_LT(peak, (KRAVEL_ASAN ? 2 : 1) * 1024 * 1024) << "kB";
    EXPECT_TRUE(fs::is_fifo(fifo));

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    const int status = run.wait(10s);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_NE(status, -1);
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

namespace {

// The header of the preset "lamps" in the light library's list at first use, with that library
// loaded and the window expanded, found by hovering it on a headless ImGui context.
struct LightWindowPoints {
    int headerX = -1, headerY = -1;
};

LightWindowPoints light_window_points(int width, int height, const DLR::PresetLightsLibrary &loaded) {
    LightWindowPoints points;
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int aw = 0, ah = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &aw, &ah);
    DLR::PresetEditors editors;
    DLR::PresetDrawCallLibrary drawCalls;
    DLR::PresetMaterialLibrary materials;
    DLR::PresetLightsLibrary lights = loaded;
    DLR::PresetSceneLibrary scenes;
    const DLR::PresetLibraries libraries{drawCalls, materials, lights, scenes};
    const auto frame = [&](float x, float y) {
        io.MousePos = ImVec2(x, y);
        ImGui::NewFrame();
        DLR::drawPresetWindows(editors, libraries);
        ImGui::Render();
    };
    frame(-100.0f, -100.0f);
    ImGui::SetWindowCollapsed(DLR::PresetWindowNames[2], false);
    frame(-100.0f, -100.0f);
    frame(-100.0f, -100.0f);
    ImGuiWindow* list = nullptr;
    const std::string prefix = std::string(DLR::PresetWindowNames[2]) + "/##lightPresets_";
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::strncmp(w->Name, prefix.c_str(), prefix.size()) == 0) list = w;
    }
    if (list != nullptr) {
        const ImGuiID header = ImHashStr("lamps", 0, ImHashStr("lamps", 0, list->ID));
        for (int y = int(list->Pos.y); y < int(list->Pos.y + 40) && points.headerY < 0; y++) {
            for (int x = int(list->Pos.x) + 30; x < int(list->Pos.x + 120) && points.headerY < 0; x += 4) {
                frame(float(x), float(y));
                if (GImGui->HoveredId == header) points.headerX = x + 2, points.headerY = y + 3;
            }
        }
    }
    ImGui::DestroyContext(context);
    return points;
}

} // namespace

// In a 4:3 image and in a wide one: with a light of the light library picked by its handle in the
// 3D view, the pointer over the drawn Y arrow of its translation gizmo turns the arrow hot
// (gold), and a drag up moves the light up (read back from the saved library). The light stands
// left of the image's centre, where a wide image squeezes the game's x.
class GizmoPicking : public ProgramWithWindow, public testing::WithParamInterface<int> {};

TEST_P(GizmoPicking, TheDrawnYArrowTurnsHotAndADragMovesTheLight) {
    const int aspect = GetParam();
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    write_bytes(install.dir / "gfx_list.bin", GfxList(false, true).bytes);
    const std::string ini = "resolution=0\r\nsupersample=0\r\nmsaa=0\r\nframerate=0\r\naspect=" + std::to_string(aspect) +
                            "\r\nupscale2d=1\r\nthreepoint=1\r\ntexturepacks=0\r\n";
    write_bytes(install.dir / "zorva_graphics.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    fs::create_directories(install.dir / "userdata");
    std::ofstream(install.dir / "userdata" / "graphics.json") << R"({"developer_mode": true})";
    // "Game Settings" and "Game editor" out of the way of the image.
    fs::create_directories(install.dir / "xdg" / "dlr");
    std::ofstream(install.dir / "xdg" / "dlr" / "dlr-imgui.ini")
        << "[Window][Game Settings   (F1 closes)]\nPos=5000,5000\nSize=300,200\nCollapsed=0\n\n"
           "[Window][Game editor]\nPos=5000,5000\nSize=300,200\nCollapsed=0\n\n";
    // In the triangle's plane, half way from the centre to the left edge of the game's frame
    // (clear of the library window).
    const fs::path lights = install.dir / "lights.json", saved = install.dir / "lights_saved.json";
    std::ofstream(lights) << R"({"presets": [{"name": "lamps", "enabled": true, "lights": [{"name": "bulb",
        "enabled": true, "description": {"position": [-80, 0, -300], "attenuationRadius": 1, "pointRadius": 1,
        "shadowOffset": 1}}]}]})";
    fs::create_directories(install.dir / "bin");
    const fs::path zenity = install.dir / "bin" / "zenity";
    std::ofstream(zenity) << "#!/bin/sh\necho \"$*\" >> \"$ZENITY_LOG\"\nn=$(wc -l < \"$ZENITY_LOG\")\n"
                             "sed -n \"${n}p\" \"$ZENITY_ANSWERS\"\n";
    fs::permissions(zenity, fs::perms::owner_all);
    std::ofstream(install.dir / "answers.txt") << lights.string() << "\n" << saved.string() << "\n";
    const fs::path dialogLog = install.dir / "zenity.log";
    const auto dialogs = [&] { return count_of(file_text(dialogLog), "\n"); };
    auto e = with_renderer_folder(env("gfx"), install);
    e["SYNTHETIC_GFX_REPEAT"] = "1";
    e["PATH"] = (install.dir / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    e["ZENITY_LOG"] = dialogLog.string();
    e["ZENITY_ANSWERS"] = (install.dir / "answers.txt").string();
    Process run = launch(install, {}, e);
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx dp message=44\n", 90s)) << run.output();
    ASSERT_TRUE(wait_for_window(title, 10s, run.pid)) << run.output();
    Display* d = display();
    const Window w = find_window(d, DefaultRootWindow(d), title, run.pid);
    ASSERT_NE(w, 0u);
    Screenshot shot;
    const auto presented = [&](auto&& test, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (grab_window(title, run.pid, shot) && test()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    ASSERT_TRUE(presented([] { return true; }, 30s));
    const std::vector<PresetWindowPoints> windows = preset_window_points(shot.width, shot.height, 3);
    const PresetWindowPoints& p = windows[2];
    ASSERT_GE(p.loadY, 0);
    DLR::PresetLightsLibrary expected;
    expected.presetMap["lamps"].lights["bulb"].attributes.position = {-80.0f, 0.0f, -300.0f};
    const LightWindowPoints rows = light_window_points(shot.width, shot.height, expected);
    ASSERT_GE(rows.headerY, 0);
    const auto move_to = [&](int x, int y) {
        XRaiseWindow(d, w);
        XWarpPointer(d, None, w, 0, 0, 0, 0, x, y);
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
    };
    const auto button = [&](bool down) {
        XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
    };
    const auto click_at = [&](int x, int y) {
        move_to(x, y);
        button(true);
        button(false);
    };
    press_key_on(d, w, XK_F1);
    const auto active = [&] { return near_colour(shot.at(p.bodyX, p.bodyY), p.activeTitle, 3); };
    bool expanded = false;
    for (int attempt = 0; attempt < 8 && !expanded; attempt++) {
        std::this_thread::sleep_for(300ms);
        click_at(p.collapseX, p.collapseY);
        expanded = presented(active, 3s);
    }
    ASSERT_TRUE(expanded) << run.output();
    for (int attempt = 0; attempt < 5 && dialogs() < 1; attempt++) {
        click_at(p.loadX, p.loadY);
        for (int k = 0; k < 30 && dialogs() < 1; k++) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(dialogs(), 1u) << run.output();
    std::this_thread::sleep_for(500ms);
    click_at(rows.headerX, rows.headerY);
    std::this_thread::sleep_for(500ms);

    // The light at x -0.5 of the game's frame: in the 960-wide 4:3 image and in the wide image's
    // squeezed frame alike, 400 across a 1280-wide window.
    const int lightX = shot.width / 2 - int(std::lround(0.5 * (shot.height * 4.0 / 3.0) / 2.0));
    const int lightY = shot.height / 2;
    click_at(lightX, lightY);  // picks the light by its handle
    std::this_thread::sleep_for(300ms);
    move_to(5, shot.height - 5);
    // The Y arrow: green pixels straight above the light.
    int arrowX = -1, arrowY = -1;
    const auto green = [](const uint8_t* c) { return c[1] > 200 && c[0] < 80 && c[2] < 80; };
    const bool arrowShown = presented(
        [&] {
            for (int y = lightY - 12; y > lightY - 200 && y > 0; y--) {
                for (int x = lightX - 3; x <= lightX + 3; x++) {
                    if (green(shot.at(x, y))) {
                        arrowX = x, arrowY = y - 6;  // a little along the arrow
                        return true;
                    }
                }
            }
            return false;
        },
        10s);
    shot.save(fs::current_path() / ("gizmo_" + std::to_string(aspect) + ".ppm"));
    ASSERT_TRUE(arrowShown) << lightX << "," << lightY;
    move_to(arrowX, arrowY);
    const auto gold = [&] {
        const uint8_t* c = shot.at(arrowX, arrowY + 3);
        return c[0] > 200 && c[1] > 170 && c[2] < 80;
    };
    EXPECT_TRUE(presented(gold, 5s)) << int(shot.at(arrowX, arrowY + 3)[0]) << "," << int(shot.at(arrowX, arrowY + 3)[1])
                                     << "," << int(shot.at(arrowX, arrowY + 3)[2]);
    shot.save(fs::current_path() / ("gizmo_hot_" + std::to_string(aspect) + ".ppm"));
    button(true);
    for (int i = 1; i <= 6; i++) {
        move_to(arrowX, arrowY - 10 * i);
    }
    button(false);
    move_to(5, shot.height - 5);
    std::this_thread::sleep_for(300ms);
    for (int attempt = 0; attempt < 5 && dialogs() < 2; attempt++) {
        click_at(p.saveX, p.saveY);
        for (int k = 0; k < 30 && dialogs() < 2; k++) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(dialogs(), 2u);
    for (int k = 0; k < 50 && file_text(saved).empty(); k++) std::this_thread::sleep_for(100ms);
    const nlohmann::json library = nlohmann::json::parse(file_text(saved), nullptr, false);
    ASSERT_TRUE(library.is_object()) << file_text(saved);
    const nlohmann::json position = library["presets"][0]["lights"][0]["description"]["position"];
    ASSERT_TRUE(position.is_array()) << file_text(saved);
    EXPECT_EQ(position[0].get<double>(), -80.0) << position.dump();
    EXPECT_GT(position[1].get<double>(), 5.0) << "moved up: " << position.dump();
    EXPECT_EQ(position[2].get<double>(), -300.0) << position.dump();

    ASSERT_TRUE(close_window(title, run.pid));
    run.wait(10s);
}

INSTANTIATE_TEST_SUITE_P(AspectModes, GizmoPicking, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "Original4By3" : "Widescreen");
                         });

namespace {

// Where the debugger's controls stand in "Game editor" at a given place, found on a headless
// ImGui context that draws the window's tab bar and the debugger's first widgets as the
// inspector does: the "Debugger" tab, the "Free Camera Enabled" box and, on the "View Draw Call"
// slider (from -1 to `calls`), the point that sets `drawCall`.
struct DebuggerPoints {
    int tabX = -1, tabY = -1;
    int cameraX = -1, cameraY = -1;
    int sliderX = -1, sliderY = -1;
};

DebuggerPoints debugger_points(int width, int height, ImVec2 pos, ImVec2 size, int calls, int drawCall) {
    DebuggerPoints points;
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int aw = 0, ah = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &aw, &ah);
    int viewFramebuffer = -1, viewDrawCall = -1;
    bool depth = false, groups = false, samplers = false, camera = false;
    float weight = 0.0f;
    ImRect tab, box, slider;
    const auto frame = [&](ImVec2 mouse, bool down) {
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
        ImGui::SetNextWindowSize(size, ImGuiCond_Always);
        ImGui::Begin("Game editor");
        if (ImGui::BeginTabBar("##tabs")) {
            if (ImGui::BeginTabItem("Configuration")) ImGui::EndTabItem();
            if (ImGui::BeginTabItem("Textures")) ImGui::EndTabItem();
            const bool open = ImGui::BeginTabItem("Debugger", nullptr, ImGuiTabItemFlags_SetSelected);
            tab = GImGui->LastItemData.Rect;
            if (open) {
                ImGui::BeginChild("##debugger", ImVec2(0.0f, 0.0f));
                ImGui::Button("Pause (F4)");
                ImGui::SliderInt("View Framebuffer", &viewFramebuffer, -1, 0, "%d");
                ImGui::SameLine();
                ImGui::Checkbox("View Depth Buffer", &depth);
                ImGui::SliderInt("View Draw Call", &viewDrawCall, -1, calls, "%d");
                slider = GImGui->LastItemData.Rect;
                ImGui::SliderFloat("Interpolation Weight", &weight, 0.0f, 1.0f, "%.3f");
                ImGui::Checkbox("View Transform Groups", &groups);
                ImGui::Checkbox("View Native Samplers", &samplers);
                ImGui::NewLine();
                for (const char* line : {"Frame stats", "Draw calls: 4", "Triangles: 5", "Framebuffer Pairs: 1",
                                         "RDRAM Synchronizations: 1"}) {
                    ImGui::Text("%s", line);
                }
                ImGui::NewLine();
                ImGui::Checkbox("Free Camera Enabled", &camera);
                box = GImGui->LastItemData.Rect;
                ImGui::EndChild();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Render")) ImGui::EndTabItem();
            ImGui::EndTabBar();
        }
        ImGui::End();
        ImGui::Render();
    };
    for (int i = 0; i < 3; i++) frame(ImVec2(-100.0f, -100.0f), false);
    points.tabX = int(tab.GetCenter().x), points.tabY = int(tab.GetCenter().y);
    points.cameraX = int(box.Min.x + box.GetHeight() / 2.0f), points.cameraY = int(box.GetCenter().y);
    const int y = int(slider.GetCenter().y);
    for (int x = int(slider.Min.x); x < int(slider.Min.x + slider.GetWidth() * 0.65f) && points.sliderX < 0; x += 2) {
        viewDrawCall = -1;
        frame(ImVec2(float(x), float(y)), true);
        frame(ImVec2(float(x), float(y)), false);
        if (viewDrawCall == drawCall) {
            // The middle of the stretch that sets it.
            int end = x;
            for (; end < int(slider.Max.x); end += 2) {
                viewDrawCall = -1;
                frame(ImVec2(float(end), float(y)), true);
                frame(ImVec2(float(end), float(y)), false);
                if (viewDrawCall != drawCall) break;
            }
            points.sliderX = (x + end) / 2, points.sliderY = y;
        }
    }
    ImGui::DestroyContext(context);
    return points;
}

} // namespace

// The debugger in developer mode on a frame that starts with a clear: "Free Camera Enabled"
// and a middle-button drag over the image move the perspective triangle in the presented image
// (the rectangles stay), and switching the camera off brings the game's image back; "View Draw
// Call" 1 with Render to RAM on presents only the clear and the first rectangle, and only they
// are in the framebuffer the frame rendered to RDRAM.
TEST_F(ProgramWithWindow, TheFreeCameraAndViewDrawCallReachThePresentedImage) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    write_bytes(install.dir / "gfx_list.bin", GfxList(true, true, true).bytes);
    fs::create_directories(install.dir / "userdata");
    std::ofstream(install.dir / "userdata" / "graphics.json") << R"({"developer_mode": true})";
    const ImVec2 editorPos(640.0f, 380.0f), editorSize(620.0f, 330.0f);
    fs::create_directories(install.dir / "xdg" / "dlr");
    std::ofstream(install.dir / "xdg" / "dlr" / "dlr-imgui.ini")
        << "[Window][Game Settings   (F1 closes)]\nPos=5000,5000\nSize=300,200\nCollapsed=0\n\n"
           "[Window][Game editor]\nPos=640,380\nSize=620,330\nCollapsed=0\n\n";
    auto e = with_renderer_folder(env("gfx"), install);
    e["SYNTHETIC_GFX_REPEAT"] = "1";
    Process run = launch(install, {}, e);
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx dp message=44\n", 90s)) << run.output();
    ASSERT_TRUE(wait_for_window(title, 10s, run.pid)) << run.output();
    Display* d = display();
    const Window w = find_window(d, DefaultRootWindow(d), title, run.pid);
    ASSERT_NE(w, 0u);
    Screenshot shot;
    const auto presented = [&](auto&& test, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (grab_window(title, run.pid, shot) && test()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    // Native pixels of the 4:3 image to window pixels.
    const auto at = [&](double x, double y) {
        const double fw = std::min(shot.width, shot.height * 4 / 3), fh = fw * 3 / 4;
        return shot.at(int((shot.width - fw) / 2 + x * fw / 320), int((shot.height - fh) / 2 + y * fh / 240));
    };
    const auto red = [&](double x, double y) { return at(x, y)[0] > 250 && at(x, y)[1] < 5 && at(x, y)[2] < 5; };
    const auto black = [&](double x, double y) { return at(x, y)[0] < 5 && at(x, y)[1] < 5 && at(x, y)[2] < 5; };
    // The triangle (native (100, 60), (200, 60), (150, 160)) as a row of pixels through it.
    const auto triangleRow = [&] {
        std::vector<uint8_t> row;
        for (int x = 90; x < 215; x++) row.insert(row.end(), at(x + 0.5, 80.5), at(x + 0.5, 80.5) + 3);
        return row;
    };
    // A still scene's shading may move by a unit or two between frames (lavapipe, interpolated
    // frames): the game's camera is a row within 2 of its first one in every channel; a moved
    // camera changes at least 10 channels by more than 16.
    const auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int by) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i++) n += std::abs(int(a[i]) - int(b[i])) > by;
        return n;
    };
    ASSERT_TRUE(presented([&] { return red(55.5, 50.5) && !black(150.5, 80.5); }, 30s)) << run.output();
    const std::vector<uint8_t> gameRow = triangleRow();
    const DebuggerPoints points = debugger_points(shot.width, shot.height, editorPos, editorSize, 4, 1);
    ASSERT_GE(points.sliderX, 0);
    const auto move_to = [&](int x, int y) {
        XRaiseWindow(d, w);
        XWarpPointer(d, None, w, 0, 0, 0, 0, x, y);
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
    };
    const auto press = [&](unsigned button, bool down) {
        XTestFakeButtonEvent(d, button, down ? True : False, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
    };
    const auto click_at = [&](int x, int y) {
        move_to(x, y);
        press(1, true);
        press(1, false);
    };
    press_key_on(d, w, XK_F1);
    std::this_thread::sleep_for(800ms);
    click_at(points.tabX, points.tabY);
    std::this_thread::sleep_for(300ms);
    click_at(points.cameraX, points.cameraY);
    std::this_thread::sleep_for(300ms);
    // A middle-button drag over the image, away from every window.
    move_to(300, 600);
    press(2, true);
    for (int i = 1; i <= 8; i++) move_to(300 + 15 * i, 600 - 5 * i);
    press(2, false);
    move_to(5, 700);
    EXPECT_TRUE(presented([&] { return differing(triangleRow(), gameRow, 16) >= 10; }, 10s))
        << "the scene follows the free camera";
    shot.save(fs::current_path() / "free_camera_moved.ppm");
    EXPECT_TRUE(red(55.5, 50.5)) << "the rectangle stays";
    click_at(points.cameraX, points.cameraY);
    move_to(5, 700);
    EXPECT_TRUE(presented([&] { return differing(triangleRow(), gameRow, 2) == 0; }, 10s))
        << "the game's camera again: " << differing(triangleRow(), gameRow, 2) << " channels differ";

    // View Draw Call 1: the clear and the red rectangle, no triangle and no textured rectangle.
    click_at(points.sliderX, points.sliderY);
    move_to(5, 700);
    EXPECT_TRUE(presented([&] { return red(55.5, 50.5) && black(150.5, 80.5) && black(207.5, 107.5); }, 10s))
        << int(at(150.5, 80.5)[0]) << "," << int(at(150.5, 80.5)[1]) << "," << int(at(150.5, 80.5)[2]);
    shot.save(fs::current_path() / "view_draw_call_1.ppm");
    // What render to RAM left in RDRAM, read back by the game after a later task: the same two
    // calls (RGBA5551: the clear's 0x0001, the rectangle's 0xF801), and neither the triangle nor
    // the textured rectangle.
    std::ofstream(install.dir / "gfx_read_back").put('1');
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx framebuffer written to gfx_read_back.bin\n", 10s)) << run.output();
    const std::vector<uint8_t> ram = read_bytes(install.dir / "gfx_read_back.bin");
    ASSERT_EQ(ram.size(), 320u * 240u * 2u);
    const auto pixel = [&](int x, int y) { return uint16_t(ram[2 * (320 * y + x)] << 8 | ram[2 * (320 * y + x) + 1]); };
    EXPECT_EQ(pixel(55, 50), 0xF801u) << "the rectangle";
    EXPECT_EQ(pixel(150, 80), 0x0001u) << "no triangle";
    EXPECT_EQ(pixel(207, 107), 0x0001u) << "no textured rectangle";
    EXPECT_EQ(pixel(5, 200), 0x0001u) << "the clear";

    ASSERT_TRUE(close_window(title, run.pid));
    run.wait(10s);
}
