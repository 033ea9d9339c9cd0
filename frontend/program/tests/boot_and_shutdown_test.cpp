// The program run as a process: start-up messages and refusals, the boot on the Game Start
// Thread, the game's threads and their stop, shutdown on window close, controllers, call tracing
// and the OS routines after boot.
#include <gtest/gtest.h>

#include "process_harness.h"
#include "platform/sanitizers.h"
#include "kravel_test_paths.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <signal.h>
#include <sys/wait.h>

#include "menu_driver.h"
#include "program_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace program_test;

TEST(ProgramStartup, DataFolderThatCannotBeCreatedIsReportedAndEndsTheProgram) {
    ProgramRun program = shipped_program();
    program.rom(synthetic_rom(KRAVEL_EXPECTED_CRC_PAIR)).without_window();
    write_bytes(program.dir() / "userdata", std::vector<uint8_t>(16, 0));  // a file in the folder's place
    Process& run = program.start();
    EXPECT_EQ(run.wait(20s), 1);
    const std::string out = run.output();
    EXPECT_NE(out.find("[ZORVA] Could not create the data folder"), std::string::npos) << out;
    EXPECT_EQ(fs::file_size(program.dir() / "userdata"), 16u);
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
        ProgramRun program = shipped_program();
        if (!c.rom.empty()) program.rom(c.rom);
        Process& run = program.without_window().start();
        EXPECT_EQ(run.wait(20s), 1);
        const std::string out = run.output();
        EXPECT_NE(out.find("[ZORVA] starting\n"), std::string::npos) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Once on standard error (the message box adds no second copy).
        const std::string first_line = c.message.substr(std::string("[ZORVA] ").size(), c.message.find('\n') - 8);
        EXPECT_EQ(count_of(out, first_line), 1u) << out;
        if (!c.rom.empty()) {
            EXPECT_NE(out.find((program.dir() / "base.z64").string()), std::string::npos) << out;
        }
        EXPECT_FALSE(fs::exists(program.dir() / "userdata" / "universal.n64.project.z64"));
    }
}

// The shipped program on a ROM with the boot's data and the sound's but no course: the boot,
// the start-up screens, the title menu and game mode 4's screens run on translated code alone
// (no "Failed to find function"); player 1's A (Space), pressed again and again, leads into the
// race's set-up, which reads the triangles of the course this ROM lacks through a null pointer:
// the CPU exception's report at N64 address 0x00000002, the memory dump, the end by SIGSEGV.
TEST_F(ProgramWithWindow, ShippedProgramRunsIntoTheRaceSetUpOfACourseTheRomLacks) {
    ProgramRun program = shipped_program();
    Process& run = program.boot_rom().start();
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
    EXPECT_EQ(fs::file_size(program.dir() / "zorva_crash_rdram.bin"), 8u << 20);
}

TEST(ProgramStartup, ProgramWithoutTheGameTableReportsTheMissingGameCode) {
    ProgramRun program = program_without_game_code();
    Process& run = program.rom(synthetic_rom()).without_window().start();
    EXPECT_EQ(run.wait(20s), 1);
    const std::string out = run.output();
    EXPECT_EQ(count_of(out, "The game code is missing from this build"), 1u) << out;
}

TEST_F(ProgramWithWindow, BootsTheGameOnTheGameStartThreadAndEndsWhenTheWindowCloses) {
    // A byte-swapped (.v64) image dropped on the program (no base.z64 beside it): it is stored
    // normalised.
    ProgramRun program(OSTREVAN_SYNTHETIC, window_env("return"));
    std::vector<uint8_t> rom = synthetic_rom();
    std::vector<uint8_t> swapped = rom;
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    write_bytes(program.dir() / "dropped.V64", swapped);
    Process& run = program.start({(program.dir() / "dropped.V64").string()});
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("[TEST] entry on \"Game Start Thre\": tv=1 rombase=B0000000 reset=0 memsize=00800000 "
                       "code=3C1A8000\n"),
              std::string::npos)
        << out;
    // The code copy goes through the cartridge DMA and its log.
    EXPECT_NE(out.find("[ZORVA] dma rom=0x001000 ram=0x80000400 size=0x100000\n"), std::string::npos) << out;
    EXPECT_EQ(read_bytes(program.dir() / "userdata" / "universal.n64.project.z64"), rom);
    EXPECT_TRUE(window_exists(title, run.pid));
    // The program ends by itself, not by the quit watchdog (status 4, after 2 s) while a thread of
    // the game runs.
    ASSERT_TRUE(closes_cleanly(run, 10s));
    // No tracing without a watch list.
    EXPECT_EQ(run.output().find("[ZORVA] call "), std::string::npos);
    EXPECT_FALSE(fs::exists(program.dir() / "zorva_rdram.bin"));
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
    ASSERT_TRUE(program.runs_until("[TEST] entry done", 20s));
    const std::string out = program.run.output();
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
    ASSERT_TRUE(program.runs_until("[TEST] entry done", 20s));
    const std::string out = program.run.output();
    EXPECT_NE(out.find("[ZORVA] watching 2 function(s)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] call func_80000500 a0=00000029 "), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] ret  func_80000500 v0=0000002A\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] call func_80000600 a0=00000015 "), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] ret  func_80000600 v0=0000002A\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("func_80000400 a0"), std::string::npos);   // not in the list
}

TEST_F(ProgramWithWindow, OsRoutinesAreFoundAfterBootWithoutOverridingTheGameTable) {
    ProgramRun program = synthetic_program("lookup");
    ASSERT_TRUE(program.runs_until("[TEST] entry done", 20s));
    const std::string out = program.run.output();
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
    ASSERT_TRUE(program.runs_until("[TEST] entry done", 20s));
    const std::string out = program.run.output();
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
        std::unique_ptr<ProgramRun> program;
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
            r.program = std::make_unique<ProgramRun>(synthetic_program("return"));
            r.program->rom(rom);
            fs::create_directories(r.program->dir() / "userdata" / "saves");
            write_bytes(r.program->dir() / "userdata" / "saves" / "universal.n64.project.bin", saved);
            r.program->start();
        }
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        for (size_t open = runs.size(); open > 0 && std::chrono::steady_clock::now() < give_up;) {
            std::this_thread::sleep_for(5ms);
            const auto now = std::chrono::steady_clock::now();
            for (Run& r : runs) {
                if (r.closed) continue;
                if (r.window_seen == std::chrono::steady_clock::time_point{}) {
                    if (window_exists(title, r.program->run.pid)) r.window_seen = now;
                } else if (now - r.window_seen >= std::chrono::milliseconds(r.delay_ms)) {
                    r.closed = close_window(title, r.program->run.pid);
                    open -= r.closed;
                }
            }
        }
        for (Run& r : runs) {
            SCOPED_TRACE(r.delay_ms);
            EXPECT_TRUE(r.closed);
            EXPECT_EQ(r.program->run.wait(15s), 0) << r.program->run.output();
            const std::string out = r.program->run.output();
            EXPECT_EQ(out.find("uncaught exception"), std::string::npos) << out;
            EXPECT_EQ(read_bytes(r.program->dir() / "userdata" / "saves" / "universal.n64.project.bin"), saved);
            EXPECT_EQ(read_bytes(r.program->dir() / "userdata" / "universal.n64.project.z64"), rom);
        }
    }
}

TEST_F(ProgramWithWindow, ControllersReachTheGamesControllerReadAndRumbleReachesThePad) {
    // "Background Input Mode" reaches SDL: off from the settings file (the default is on).
    {
        ProgramRun program = synthetic_program("pad");
        Process& run = program.file("userdata/general.json", R"({"background_input_mode": "Off"})").start();
        ASSERT_TRUE(run.wait_for_text("[TEST] rumble high=", 30s)) << run.output();   // the mode's end
        ASSERT_TRUE(closes_cleanly(run, 10s));
        EXPECT_NE(run.output().find("[TEST] background input 0\n"), std::string::npos) << run.output();
    }
    // With the default (on), the pads reach the game whichever window has the focus (other
    // tests' windows come and go on the same display).
    ProgramRun program = synthetic_program("pad");
    Process& run = program.start();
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
    ASSERT_TRUE(program.runs_until("[TEST] entry done", 20s));
    const std::string out = program.run.output();
    EXPECT_NE(out.find("[TEST] osVirtualToPhysical 00100010\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[TEST] fault of thread 6: cause 8 at 00600020\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[TEST] tlb read C0FFEE00\n"), std::string::npos) << out;
}

TEST_F(ProgramWithWindow, SaveWrittenAfterTheSaveThreadStoppedReachesTheFile) {
    const std::pair<const char*, int> cases[] = {{"savehang", 4}, {"savefatal", 1}};
    for (const auto& [mode, status] : cases) {
        SCOPED_TRACE(mode);
        ProgramRun program = synthetic_program(mode);
        Process& run = program.start();
        ASSERT_TRUE(wait_for_window(title, 20s, run.pid)) << run.output();
        ASSERT_TRUE(run.wait_for_text("[TEST] entry on", 20s)) << run.output();
        ASSERT_TRUE(close_window(title, run.pid));
        EXPECT_EQ(run.wait(10s), status) << run.output();
        ASSERT_NE(run.output().find("[TEST] saved after the quit"), std::string::npos) << run.output();
        const std::vector<uint8_t> file = read_bytes(program.dir() / "userdata" / "saves" / "universal.n64.project.bin");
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

// A virtual game controller with A held, read through the real input path: player 1's record
// holds A at every read and shows it newly pressed only at the first.
TEST_F(ProgramWithWindow, VirtualControllerDrivesPlayerOne) {
    ProgramRun program = doubles_program();
    program.boot_rom().set("DOUBLES_PAD", "1");
    Process& run = program.start();
    // Until a few frames after the first read that saw A.
    ASSERT_GE(wait_for_count(run, "frame held=8000", 4, 20s), 4u) << run.output();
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
