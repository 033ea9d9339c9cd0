// The program run as a process: start-up messages, the boot of a synthetic game, the window,
// shutdown on window close, controller hot-plug and call tracing.
#include <gtest/gtest.h>

// Before X11's headers, whose macros (None) clash with the code's names.
#include "game/game_code.h"
#include "kravel_test/audio.h"
#include "kravel_test/rom_builder.h"
#include "kravel_test/spectrum.h"
#include "n64_image.h"
#include "process_harness.h"
#include "support/gbi_encoder.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "kravel_test/process.h"
#include "x11_windows.h"

#include <X11/keysym.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace program_test;

namespace {


// What a window manager sends when the user closes a window (of process `pid`: the test
// programs run beside each other on one display).
bool close_window(const std::string& title, pid_t pid) {
    Display* d = display();
    if (!d) return false;
    const Window w = find_window(d, DefaultRootWindow(d), title, pid);
    if (w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
    }
    return w != 0;
}

bool window_exists(const std::string& title, pid_t pid) {
    Display* d = display();
    if (!d) return false;
    XSync(d, False);
    return find_window(d, DefaultRootWindow(d), title, pid) != 0;
}

const std::string title = "BRANDOVIL - Ostrevan";

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

bool wait_for_window(const std::string& name, std::chrono::milliseconds limit, pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (window_exists(name, pid)) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// The line of `out` that starts with `prefix` (without its newline), or empty.
std::string line_of(const std::string& out, const std::string& prefix) {
    const size_t at = out.find(prefix);
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

class ProgramWithWindow : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
        ASSERT_NE(display(), nullptr) << "no connection to " << std::getenv("DISPLAY");
    }
    std::map<std::string, std::string> env(const std::string& mode) {
        return {{"SDL_VIDEODRIVER", "x11"}, {"SYNTHETIC_MODE", mode}};
    }
};

} // namespace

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

// The shipped program boots the game's code and stops where the game calls a function that is not
// translated yet, with the lookup's message.
TEST(ProgramStartup, ShippedProgramReportsTheMissingGameCode) {
    Install install(OSTREVAN_SHIPPED);
    kravel_test::RomBuilder(KRAVEL_EXPECTED_CRC_PAIR).with_boot_data().write(install.dir / "base.z64");
    Process run = launch(install, {}, {{"SDL_VIDEODRIVER", "dummy"}});
    EXPECT_EQ(run.wait(20s), 1);
    const std::string out = run.output();
    const std::string lookup = "Failed to find function at 0x";
    const std::size_t at = out.find(lookup);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(count_of(out, lookup), 1u) << out;   // once on standard error, the box adds no copy
    const std::uint32_t missing = std::uint32_t(std::stoul(out.substr(at + lookup.size(), 8), nullptr, 16));
    for (const kravel::TranslatedFunction& f : kravel::game::all_functions()) {
        EXPECT_NE(f.vram, missing) << "the program has " << f.name;
    }
    EXPECT_EQ(out.find("The game code is missing from this build"), std::string::npos) << out;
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
    // Status 0: the program ended by itself, not by the quit watchdog (status 4, after 2 s).
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0) << run.output();
    // No tracing without a watch list.
    EXPECT_EQ(run.output().find("[ZORVA] call "), std::string::npos);
    EXPECT_FALSE(fs::exists(install.dir / "zorva_rdram.bin"));
}

TEST_F(ProgramWithWindow, GameThreadThatNeverYieldsIsStoppedAtTheLoopPoll) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    Process run = launch(install, {}, env("spin"));
    ASSERT_TRUE(run.wait_for_text("[TEST] game thread running", 20s)) << run.output();
    std::this_thread::sleep_for(200ms);
    // Status 0: stopped at the loop poll, not by the quit watchdog (status 4).
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0) << run.output();
    EXPECT_EQ(run.output().find("shutdown did not finish"), std::string::npos);
}

TEST_F(ProgramWithWindow, HungShutdownIsEndedByTheWatchdogWithAFailureStatus) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    Process run = launch(install, {}, env("hang"));
    ASSERT_TRUE(run.wait_for_text("[TEST] game thread running", 20s)) << run.output();
    const auto closed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 4) << run.output();
    // Never before its 2 seconds (a loaded machine may only make it later).
    EXPECT_GE(std::chrono::steady_clock::now() - closed_at, 1900ms);
    EXPECT_NE(run.output().find("[ZORVA] shutdown did not finish within 2 seconds"), std::string::npos);
}

TEST_F(ProgramWithWindow, ControllerPluggedInAndRemovedAtRunTime) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    Process run = launch(install, {}, env("hotplug"));
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0);
    const std::string out = run.output();
    EXPECT_NE(out.find("[ZORVA] no controller found (keyboard only); plug one in any time\n"), std::string::npos);
    const size_t on = out.find("[ZORVA] controller connected: ");
    const size_t off = out.find("[ZORVA] controller disconnected\n");
    ASSERT_NE(on, std::string::npos) << out;
    ASSERT_NE(off, std::string::npos) << out;
    EXPECT_LT(on, off);
}

TEST_F(ProgramWithWindow, WatchedFunctionsAreTracedWhenAWatchListIsGiven) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    auto e = env("trace");
    e["ZORVA_WATCH"] = "func_80000500, func_80000600";
    Process run = launch(install, {}, e);
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0);
    const std::string out = run.output();
    EXPECT_NE(out.find("[ZORVA] watching 2 function(s)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] call func_80000500 a0=00000029 "), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] ret  func_80000500 v0=0000002A\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] call func_80000600 a0=00000015 "), std::string::npos) << out;
    EXPECT_NE(out.find("[ZORVA] ret  func_80000600 v0=0000002A\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("func_80000400 a0"), std::string::npos);   // not in the list
}

TEST_F(ProgramWithWindow, OsRoutinesAreFoundAfterBootWithoutOverridingTheGameTable) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    Process run = launch(install, {}, env("lookup"));
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0);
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
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    auto e = env("sdk");
    e["SYNTHETIC_ADDRESSES"] = addresses;
    Process run = launch(install, {}, e);
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0);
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
        ASSERT_TRUE(close_window(title, run.pid));
        EXPECT_EQ(run.wait(10s), 0);
        EXPECT_NE(run.output().find("[TEST] background input 0\n"), std::string::npos) << run.output();
    }
    // With the default (on), the pads reach the game whichever window has the focus (other
    // tests' windows come and go on the same display).
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    Process run = launch(install, {}, env("pad"));
    ASSERT_TRUE(run.wait_for_text("[TEST] rumble high=", 30s)) << run.output();
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0);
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
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    Process run = launch(install, {}, env("tlb"));
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 20s)) << run.output();
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0);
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
    rom.write(install.dir / "base.z64");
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
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0) << run.output();
    const std::string out = run.output();

    EXPECT_NE(out.find("[TEST] boot on \"Game Start Thre\" bss=zero below=C0DE1234\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[TEST] threads idle=0 main=10 sched=13 vi=254 vi_waiting=1\n"), std::string::npos) << out;
    // Game steps and frame builds alternate; the built frames' tasks come from contexts 0, 1, 0, ...
    // (a frame is skipped, and sends nothing, while two tasks are outstanding).
    std::vector<char> main_order;
    std::vector<std::uint32_t> tasks;
    std::size_t steps = 0, draws = 0;
    std::istringstream lines(out);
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

// The program links the audio microcode: an audio task sent through osSpTaskStartGo runs on it
// (160 samples mixed, interleaved and saved), its SP message arrives, and the audio library's
// functions are in the lookup.
TEST_F(ProgramWithWindow, AnAudioTaskRunsOnTheAudioMicrocode) {
    Install install(OSTREVAN_SYNTHETIC);
    write_bytes(install.dir / "base.z64", synthetic_rom());
    Process run = launch(install, {}, env("audio"));
    ASSERT_TRUE(run.wait_for_text("[TEST] audio lookup", 20s)) << run.output();
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0);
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

// Whether every frame the game made lies in what SDL wrote, in order (else the first missing
// frame and the offset searched from).
bool frames_in_order(const std::vector<uint8_t>& made, const std::vector<uint8_t>& written, size_t* missing,
                     size_t* after) {
    auto from = written.begin();
    for (size_t f = 0; f < synth_frames; f++) {
        const auto frame = made.begin() + std::ptrdiff_t(f * synth_frame_bytes);
        const auto at = std::search(from, written.end(), frame, frame + std::ptrdiff_t(synth_frame_bytes));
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
    EXPECT_EQ(run.wait(10s), 0);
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
    const auto at = std::search(run.written.begin(), run.written.end(), frame, frame + std::ptrdiff_t(synth_frame_bytes));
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
    bool press_key(const std::string& title, KeySym key) {
        const Window w = find_window(display, DefaultRootWindow(display), title);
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
    Window window(const std::string& title) { return find_window(display, DefaultRootWindow(display), title); }

private:
    Display* display = nullptr;
    Atom wm_state = 0;
    Atom fullscreen = 0;
};

std::map<std::string, std::string> with_renderer_folder(std::map<std::string, std::string> env, const Install& install) {
    env["XDG_DATA_HOME"] = (install.dir / "xdg").string();
    // Every message of the validation layer reaches the output, where the tests look for them.
    env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation";
    return env;
}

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

    const std::vector<std::string> names = thread_names(run.pid);
    for (const char* name : {"DLR Present", "DLR Workload", "DLR Idle"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    }
    // The raster shader cache's compile threads: n / 2 for n hardware threads, at least one.
    const long shaderThreads = std::max(1u, std::thread::hardware_concurrency() / 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "DLR Shader"), shaderThreads);

    WindowManagerRequests wm;
    const Window window = wm.window(title);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wm.press_key(title, XK_F11));
    EXPECT_EQ(wm.next_fullscreen_request(window, 5s), 1) << run.output();
    ASSERT_TRUE(wm.press_key(title, XK_F11));
    EXPECT_EQ(wm.next_fullscreen_request(window, 5s), 0) << run.output();

    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0) << run.output();
    const std::string end = run.output();
    EXPECT_EQ(end.find("shutdown did not finish"), std::string::npos) << end;
    EXPECT_EQ(end.find("Validation"), std::string::npos) << end;
    // The renderer's own folder exists; its configuration file is never written.
    EXPECT_TRUE(fs::is_directory(install.dir / "xdg" / "dlr"));
    EXPECT_FALSE(fs::exists(install.dir / "xdg" / "dlr" / "dlr.json"));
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
        const std::vector<std::string> names = thread_names(run.pid);
        EXPECT_EQ(std::count(names.begin(), names.end(), "DLR Texture"), 1);
        const long streamThreads = std::max(1u, std::thread::hardware_concurrency() / 4);
        EXPECT_EQ(std::count(names.begin(), names.end(), "DLR Stream"), streamThreads);
        ASSERT_TRUE(wait_for_window(title, 10s, run.pid)) << run.output();
        ASSERT_TRUE(close_window(title, run.pid));
        EXPECT_EQ(run.wait(10s), 0) << run.output();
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
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0) << run.output();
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

    // With `renderToRAM`, the list first turns on the extended commands (opcode 0x64) and asks
    // for this frame to be rendered to RAM.
    explicit GfxList(bool renderToRAM = false) : N64Image(base, 0x800) {
        // Viewport: scale and translate (x, y in quarter pixels) centring 320x240.
        const int16_t vp[8] = {640, 480, 511, 0, 640, 480, 511, 0};
        for (int i = 0; i < 8; i++) half(viewport + 2 * i, uint16_t(vp[i]));
        matrix(modelview, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        // Orthographic: x in [-160, 160] and y in [-120, 120] fill the screen.
        matrix(projection, {1.0 / 160, 0, 0, 0, 0, 1.0 / 120, 0, 0, 0, 0, 1.0 / 1024, 0, 0, 0, 0, 1});
        vertex(0, -60, 60, 0xFF0000FF);
        vertex(1, 40, 60, 0x00FF00FF);
        vertex(2, -10, -40, 0x0000FFFF);
        for (uint32_t t = 0; t < 16; t++) {
            for (uint32_t s = 0; s < 16; s++) half(texture + 2 * (16 * t + s), texel(s, t));
        }

        // Colour and alpha dither off (G_CD_DISABLE, G_AD_DISABLE) in every mode.
        const uint32_t noDither = 3u << 6 | 3u << 4;
        const uint32_t fill = 3u << 20 | noDither, copy = 2u << 20 | noDither;
        // G_CC_SHADE: (0 - 0) * 0 + shade for colour and alpha, both cycles. Words: a0 c0 Aa0 Ac0
        // a1 c1 | b0 b1 Aa1 Ac1 d0 Ab0 Ad0 d1 Ab1 Ad1 (colour "0" is 15, 15, 31, 7; alpha 7).
        const enc::Cmd shadeCombine = enc::rdp::setCombine(0xFFFFFF & (15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u),
                                                           15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 4u << 15 |
                                                               7u << 12 | 4u << 9 | 4u << 6 | 7u << 3 | 4u);
        std::vector<enc::Cmd> commands;
        if (renderToRAM) {
            commands.push_back(enc::extendedControl(0xE0, 1, 0x64));
            commands.push_back({0x64000012u, 1});
        }
        commands.insert(commands.end(), {
            enc::rdp::setColorImage(0, 2, 320, 0x500000),
            enc::rdp::setScissor(0, 0, 0, 320 << 2, 240 << 2),
            enc::rdp::setOtherMode(fill, 0),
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
                line.rfind("[TEST] projection ", 0) == 0 || line.rfind("[TEST] call ", 0) == 0) {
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

// The window's pixels as XGetImage reads them, 8 bits per channel.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[3 * (size_t(y) * width + x)]; }
    void save(const fs::path& path) const {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    }
};

bool grab_window(const std::string& window_title, pid_t pid, Screenshot& shot) {
    Display* d = display();
    if (!d) return false;
    XSync(d, False);
    const Window w = find_window(d, DefaultRootWindow(d), window_title, pid);
    XWindowAttributes attributes{};
    if (!w || !XGetWindowAttributes(d, w, &attributes) || attributes.width <= 0 || attributes.height <= 0) return false;
    XImage* image = XGetImage(d, w, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        const int shift = __builtin_ctzl(mask);
        const unsigned long top = mask >> shift;
        return uint8_t(((pixel & mask) >> shift) * 255 / top);
    };
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.rgb.resize(size_t(shot.width) * shot.height * 3);
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            const unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* out = &shot.rgb[3 * (size_t(y) * shot.width + x)];
            out[0] = channel(pixel, image->red_mask);
            out[1] = channel(pixel, image->green_mask);
            out[2] = channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

} // namespace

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
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0) << run.output();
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
void expect_presented_frame(const std::map<std::string, std::string>& environment, bool triangle) {
    Install install(OSTREVAN_SYNTHETIC);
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

    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0) << run.output();
    EXPECT_EQ(run.output().find("Validation"), std::string::npos) << run.output();
}

} // namespace

// The frame on screen: the gfx task's fill rectangle and copy-mode textured rectangle (its four
// texel quadrants in place) presented in the window, black around the fitted image.
TEST_F(ProgramWithWindow, AGraphicsTaskIsPresentedInTheWindow) { expect_presented_frame(env("gfx"), false); }

// The same frame with its Gouraud triangle (RSP vertices through the vertex pass).
TEST_F(ProgramWithWindow, AGraphicsTaskIsPresentedWithItsGouraudTriangle) {
    expect_presented_frame(env("gfx"), true);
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
    EXPECT_EQ(run.wait(10s), 0) << run.output();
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

// A virtual game controller with A held, read through the real input path: player 1's record
// holds A at every read and shows it newly pressed only at the first.
TEST_F(ProgramWithWindow, VirtualControllerDrivesPlayerOne) {
    Install install(OSTREVAN_DOUBLES);
    kravel_test::RomBuilder(KRAVEL_EXPECTED_CRC_PAIR).with_boot_data().write(install.dir / "base.z64");
    auto e = env("doubles");
    e["DOUBLES_PAD"] = "1";
    Process run = launch(install, {}, e);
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
    ASSERT_TRUE(close_window(title, run.pid));
    EXPECT_EQ(run.wait(10s), 0) << run.output();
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
