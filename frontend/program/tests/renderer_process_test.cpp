// The renderer in the program: its threads and full screen, forks, texture packs, the graphics
// API setting, and the synthetic game's graphics tasks reaching the workload thread, the window
// and RDRAM.
#include <gtest/gtest.h>

#include "gfx_list.h"
#include "process_harness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <signal.h>

#include "menu_driver.h"
#include "program_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace program_test;

namespace {

// The names of the process's threads (/proc/<pid>/task/*/comm).
std::vector<std::string> thread_names(pid_t pid) {
    std::vector<std::string> names;
    for (const auto& [tid, name] : threads_of(pid)) names.push_back(name);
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
        press_key_on(display, w, key);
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

// The synthetic "return" mode's entry done and the renderer's device set up (its driver printed).
testing::AssertionResult renderer_started(const Process& run) {
    if (!run.wait_for_text("[TEST] entry done", 20s)) return testing::AssertionFailure() << run.output();
    if (!run.wait_for_text("Driver Version: 0x", 5s)) return testing::AssertionFailure() << run.output();
    return testing::AssertionSuccess();
}

} // namespace

// The renderer on the real device: set-up prints the device, its three threads run, F11 goes
// through the settings to the renderer's full-screen switch, and closing the window ends every
// thread.
TEST_F(ProgramWithWindow, RendererRunsItsThreadsAndSwitchesFullScreen) {
    ProgramRun program = synthetic_program("return");
    Process& run = program.renderer_folder().start();
    ASSERT_TRUE(renderer_started(run));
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
    EXPECT_TRUE(fs::is_directory(program.dir() / "xdg" / "dlr"));
    EXPECT_FALSE(fs::exists(program.dir() / "xdg" / "dlr" / "dlr.json"));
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
    ProgramRun synthetic = synthetic_program("return");
    // LeakSanitizer's check at the end stops the threads by ptrace, which strace holds.
    const char* asan = std::getenv("ASAN_OPTIONS");
    synthetic.set("ASAN_OPTIONS", (asan != nullptr ? std::string(asan) + ":" : std::string()) + "detect_leaks=0");
    const fs::path prefix = synthetic.dir() / "trace";
    Process& run = synthetic.start({}, {},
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
        ProgramRun program = synthetic_program("return");
        const fs::path packs = program.dir() / "texture_packs";
        fs::create_directories(packs / "content");
        std::ofstream(packs / "content" / "dlr.json")
            << R"({"textures":[{"hashes":{"dlr":"00000000000000aa"},"path":"a.png"}]})";
        std::ofstream(packs / "content" / "dlr-low-mip-cache.bin", std::ios::binary) << "LOMC broken record";
        ASSERT_EQ(std::system(("cd '" + (packs / "content").string() +
                               "' && zip -q ../good.dlz dlr.json dlr-low-mip-cache.bin").c_str()),
                  0);
        std::ofstream(packs / "damaged.dlz", std::ios::binary) << "PK\x03\x04 not an archive";
        program.file("zorva_graphics.ini", "texturepacks=1\npack=" + std::string(c.pack) + "\n");
        Process& run = program.renderer_folder().start();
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
    ProgramRun program = synthetic_program("return");
    program.file("userdata/graphics.json", R"({"api_option": "D3D12"})");
    Process& run = program.renderer_folder().start();
    ASSERT_TRUE(renderer_started(run));
    const std::string out = run.output();
    EXPECT_NE(out.find("D3D12 is not supported on this platform. Using Vulkan instead.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Device Vendor: 0x10005\n"), std::string::npos) << out;
    ASSERT_TRUE(closes_cleanly(run, 10s));
}


// Material and light presets in the running program: the test build's stand-in for the editors'
// "Load library" loads three library files from the install folder; the draw-call preset names
// the triangle's combine words and one-cycle mode, so only the triangle's material record takes
// the material preset's depth order bias, and its light preset's two lights are placed at the
// call (lightScale 2, identity transforms), without a validation message.
TEST_F(ProgramWithWindow, PresetLibrariesFromTheInstallFolderReachTheMatchingDrawCall) {
    ProgramRun program = synthetic_program("gfx");
    write_bytes(program.dir() / "gfx_list.bin", GfxList().bytes);
    // The combine words as the interpreter keeps them: the command's first word's 24 bits, then its
    // second word.
    const uint32_t combineL = GfxList::shadeCombineHigh, combineH = GfxList::shadeCombineLow;
    std::ofstream(program.dir() / "presets_drawcalls.json")
        << R"({"presets": [{"name": "triangle", "enabled": true, "materialPresetName": "glow",
               "key": {"combineL": )" << combineL << R"(, "combineH": )" << combineH << R"(, "otherModeH": 240},
               "mask": {"otherModeH": 3145728, "attribute": 640}}]})";
    std::ofstream(program.dir() / "presets_materials.json")
        << R"({"presets": [{"name": "glow", "enabled": true, "lightPresetName": "lamps", "lightScale": 2,
               "description": {"depthOrderBias": 0.5, "enabledAttributes": 2048}}]})";
    std::ofstream(program.dir() / "presets_lights.json")
        << R"({"presets": [{"name": "lamps", "enabled": false, "lights": [
               {"name": "one", "enabled": true, "description": {"position": [1, 2, 3], "attenuationRadius": 10, "groupBits": 5}},
               {"name": "two", "enabled": true, "description": {"position": [-4, 0, 0.5], "groupBits": 6}}]}]})";
    Process& run = program.renderer_folder().start();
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
    ProgramRun program = synthetic_program("gfx");
    write_bytes(program.dir() / "gfx_list.bin", GfxList().bytes);
    Process& run = program.renderer_folder().start();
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
    ProgramRun program(OSTREVAN_SYNTHETIC, environment, synthetic_rom());
    if (assets) program.assets();
    write_bytes(program.dir() / "gfx_list.bin", GfxList().bytes);
    Process& run = program.renderer_folder().start();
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
    ProgramRun program(OSTREVAN_SYNTHETIC, environment, synthetic_rom());
    write_bytes(program.dir() / "gfx_list.bin", GfxList(true).bytes);
    Process& run = program.renderer_folder().set("SYNTHETIC_GFX_TASKS", "2").start();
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
            read_bytes(program.dir() / (n == 1 ? "gfx_framebuffer.bin" : "gfx_framebuffer2.bin"));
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
