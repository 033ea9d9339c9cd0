// The inspector in the program: the graphics panel, picking and holding frames, gizmos, the
// preset library windows and the free camera.
#include <gtest/gtest.h>

#include "gfx_list.h"
#include "process_harness.h"
#include "dlr/tools/graphics_panel.h"
#include "dlr/services/user_configuration.h"
#include "platform/sanitizers.h"
#include "kravel_test/process.h"
#include "inspector_points.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <signal.h>
#include <sys/stat.h>

#include "menu_driver.h"
#include "program_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace program_test;

namespace {

// The in-game graphics panel drawn on a headless ImGui context of the window's size, as the
// program draws it at its first use: where a control is (its hovered point) and the title bar.
struct PanelLayout {
    int checkboxX = -1, checkboxY = -1;
    ImVec4 titleBar, titleBarActive;
};

PanelLayout panel_layout(int width, int height, const fs::path& folder, const char* checkbox) {
    PanelLayout layout;
    const HeadlessImGui headless(width, height);
    ImGuiIO& io = ImGui::GetIO();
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
    fs::remove_all(files.packs);
    return layout;
}

// A run of the gfx program: its start up to its first frame and window, grabs of the window into
// `shot`, the keys and clicks the tests send it and the stand-in dialogs it calls.
struct PresentedWindow {
    explicit PresentedWindow(ProgramRun& program) : program(program) {}
    // Starts the program, the stand-in dialogs answering `answers` in turn (see answer_dialogs);
    // done once its first frame is done and its window is up.
    testing::AssertionResult start(const std::vector<fs::path>& answers = {}) {
        if (!answers.empty()) dialog_log = answer_dialogs(program, answers);
        program.start();
        return program.shows_its_first_frame();
    }
    WindowDriver& window() { return *program.window(); }
    // Grabs the window until `test()` holds (`limit` at most).
    template <typename Test>
    bool presented(Test&& test, std::chrono::milliseconds limit) {
        return grab_until(run.pid, shot, test, limit);
    }
    // A key sent to the window as events, released `hold` after the press.
    void key(KeySym k, std::chrono::milliseconds hold = 0ms) { press_key_on(window().d, window().w, k, hold); }
    // The preset windows' points at the window's size once a frame is presented (30 s at most;
    // none when none was).
    std::vector<PresetWindowPoints> preset_points(int windows) {
        if (!presented([] { return true; }, 30s)) return {};
        return preset_window_points(shot.width, shot.height, windows);
    }
    // The list's fill rectangle drawn: its centre red in the 4:3 image.
    bool fill_rectangle_shown() const {
        const double fw = std::min(shot.width, shot.height * 4 / 3), fh = fw * 3 / 4;
        const double fx = (shot.width - fw) / 2, fy = (shot.height - fh) / 2;
        const int x = int(fx + 55.5 * fw / 320), y = int(fy + 50.5 * fh / 240);
        return shot.at(x, y)[0] > 250 && shot.at(x, y)[1] < 5;
    }
    // The preset window's title bar in the active colour: the window expanded.
    bool expanded(const PresetWindowPoints& p) const { return near_colour(shot.at(p.bodyX, p.bodyY), p.activeTitle, 3); }
    // Clicks the preset window's collapse arrow until it shows expanded: `attempts` clicks at most,
    // each after `pause`, each given 3 s.
    bool expand(const PresetWindowPoints& p, int attempts, std::chrono::milliseconds pause = 0ms) {
        bool done = false;
        for (int attempt = 0; attempt < attempts && !done; attempt++) {
            if (pause > 0ms) std::this_thread::sleep_for(pause);
            window().click_at(p.collapseX, p.collapseY);
            done = presented([&] { return expanded(p); }, 3s);
        }
        return done;
    }
    // Clicks at (x, y) until the stand-in dialogs were called `calls` times.
    void call_dialog(size_t calls, int x, int y) {
        click_until_called(dialog_log, calls, [&] { window().click_at(x, y); });
    }
    size_t dialog_calls() const { return program_test::dialog_calls(dialog_log); }

    ProgramRun& program;
    Process& run = program.run;
    Screenshot shot;
    fs::path dialog_log;  // the stand-in dialogs' calls, a line each
};

// The validation layer's lines in the program's output.
std::string validation_lines(const std::string& out) {
    std::istringstream lines(out);
    std::string messages;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Validation") != std::string::npos) messages += line + "\n";
    }
    return messages;
}

} // namespace

// F1 on the game's window opens "Game Settings" over the game image; a click on the three-point
// filtering box rewrites zorva_graphics.ini at once; F1 again closes it and ImGui keeps the
// window's place in the renderer's folder.
TEST_F(ProgramWithWindow, F1OpensTheGraphicsPanelWhoseChoicesReachTheSettingsFile) {
    ProgramRun program = gfx_program(GfxList());
    const std::string defaults =
        "# Graphics settings (edited in game with F1)\r\nresolution=0\r\nsupersample=0\r\nmsaa=0\r\nframerate=0\r\n"
        "aspect=0\r\nupscale2d=1\r\nthreepoint=1\r\ntexturepacks=1\r\n";
    write_bytes(program.dir() / "zorva_graphics.ini", std::vector<uint8_t>(defaults.begin(), defaults.end()));
    PresentedWindow screen(program);
    ASSERT_TRUE(screen.start());
    Process& run = screen.run;
    Screenshot& shot = screen.shot;

    // The game's frame on screen first.
    const int titleX = 30 + 400, titleY = 30 + 9;  // in the title bar, clear of the game's rectangles
    int outsideX = 0, outsideY = 0;
    uint8_t before[3] = {}, outsideBefore[3] = {};
    ASSERT_TRUE(screen.presented([&] { return screen.fill_rectangle_shown(); }, 30s))
        << run.output();
    const PanelLayout layout = panel_layout(shot.width, shot.height, program.dir(), "N64-style texture filtering (three-point)");
    ASSERT_GT(layout.checkboxY, 0);
    // The game image's lower right corner, beyond the panel (460 wide at 30, 30).
    outsideX = shot.width - 4, outsideY = shot.height - 4;
    ASSERT_GT(outsideX, 30 + 460);
    std::memcpy(before, shot.at(titleX, titleY), 3);
    std::memcpy(outsideBefore, shot.at(outsideX, outsideY), 3);
    EXPECT_FALSE(near_colour(before, layout.titleBar, 2) || near_colour(before, layout.titleBarActive, 2));

    screen.key(XK_F1);
    const auto titleShown = [&] {
        const uint8_t* p = shot.at(titleX, titleY);
        return near_colour(p, layout.titleBar, 2) || near_colour(p, layout.titleBarActive, 2);
    };
    // Well within 2 s on an idle machine; the limit leaves room for a loaded one.
    ASSERT_TRUE(screen.presented(titleShown, 10s)) << run.output();
    shot.save(fs::current_path() / "graphics_panel_open.ppm");
    EXPECT_EQ(std::memcmp(shot.at(outsideX, outsideY), outsideBefore, 3), 0);

    // The click, with the pointer moved first so that SDL and the server agree where it is.
    for (int i = 0; i < 20 && file_text(program.dir() / "zorva_graphics.ini") == defaults; i++) {
        // On top, so that the click at the pointer reaches this program's window.
        screen.window().point_at(layout.checkboxX, layout.checkboxY, 100ms);
        screen.window().press_button(1, true, 100ms);
        screen.window().button(1, false);
        for (int k = 0; k < 20 && file_text(program.dir() / "zorva_graphics.ini") == defaults; k++) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_EQ(file_text(program.dir() / "zorva_graphics.ini"),
              "# Graphics settings (edited in game with F1)\r\nresolution=0\r\nsupersample=0\r\nmsaa=0\r\nframerate=0\r\n"
              "aspect=0\r\nupscale2d=1\r\nthreepoint=0\r\ntexturepacks=1\r\n");

    // ImGui takes keys while it wants the keyboard, which it may still say until the frame after
    // the click: F1 again while the panel still shows after a while.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; attempt++) {
        if (attempt > 0 && !screen.presented(titleShown, 1s)) break;
        screen.key(XK_F1);
        closed = screen.presented([&] { return std::memcmp(shot.at(titleX, titleY), before, 3) == 0; }, 10s);
    }
    shot.save(fs::current_path() / "graphics_panel_closed.ppm");
    ASSERT_TRUE(closed) << int(shot.at(titleX, titleY)[0]) << "," << int(shot.at(titleX, titleY)[1]) << ","
                        << int(shot.at(titleX, titleY)[2]) << " was " << int(before[0]) << "," << int(before[1]) << ","
                        << int(before[2]) << "\n"
                        << run.output();
    const std::string imguiIni = file_text(program.dir() / "xdg" / "dlr" / "dlr-imgui.ini");
    const size_t at = imguiIni.find("[Window][Game Settings   (F1 closes)]\nPos=30,30\n");
    EXPECT_NE(at, std::string::npos) << imguiIni;

    ASSERT_TRUE(closes_cleanly(run, 10s));
    EXPECT_EQ(validation_lines(run.output()), "");
    EXPECT_EQ(run.output().find("ImGui Vulkan Backend failed"), std::string::npos) << run.output();
}

// How long a key is held for a few inspector frames (ImGui reads the key state once per frame),
// shorter than its key-repeat delay.
constexpr std::chrono::milliseconds held = 150ms;

// In developer mode, with the inspector open: a right click on the fill rectangle opens the
// pick popup, hovering its entry paints the rectangle in the presented image, clicking it brings
// the "Debugger" tab forward, and F4 there holds the game's rendering (only re-submitted
// workloads reach the workload thread) until F4 again. The inspector's windows are placed out of
// the way by its settings file.
TEST_F(ProgramWithWindow, RightClickPicksADrawCallAndF4HoldsTheFrame) {
    ProgramRun program = gfx_program(GfxList());
    program.file("userdata/graphics.json", R"({"developer_mode": true})");
    program.file("xdg/dlr/dlr-imgui.ini", inspector_windows_ini());
    PresentedWindow screen(program);
    ASSERT_TRUE(screen.start());
    Process& run = screen.run;

    Screenshot& shot = screen.shot;
    // Native pixels of the 320x240 image to window pixels.
    double fw = 0, fh = 0, fx = 0, fy = 0;
    const auto at = [&](double x, double y) { return shot.at(int(fx + x * fw / 320), int(fy + y * fh / 240)); };
    const auto place = [&] {
        fw = std::min(shot.width, shot.height * 4 / 3), fh = fw * 3 / 4;
        fx = (shot.width - fw) / 2, fy = (shot.height - fh) / 2;
    };
    // The fill rectangle covers (10, 20) to (100, 80) in red.
    ASSERT_TRUE(screen.presented([&] { place(); return at(20.5, 75.5)[0] > 250 && at(20.5, 75.5)[2] < 5; }, 30s))
        << run.output();
    screen.key(XK_F1);
    std::this_thread::sleep_for(500ms);

    const auto move_to = [&](double x, double y) { screen.window().point_at(int(fx + x * fw / 320), int(fy + y * fh / 240)); };
    const auto click = [&](unsigned button) {
        screen.window().press_button(button, true);
        screen.window().button(button, false);
    };
    // The popup opens at the pointer, over the rectangle's upper left corner: dark where the
    // rectangle was red.
    const auto popupShown = [&] { return at(30.5, 27.5)[0] < 100; };
    bool opened = false;
    for (int i = 0; i < 10 && !opened; i++) {
        move_to(14.5, 24.5);
        click(3);
        opened = screen.presented(popupShown, 3s);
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
    const bool tinted = screen.presented(blend, 10s);
    shot.save(fs::current_path() / "debugger_pick_hover.ppm");
    EXPECT_TRUE(tinted) << int(at(20.5, 75.5)[0]) << "," << int(at(20.5, 75.5)[1]) << "," << int(at(20.5, 75.5)[2]);
    click(1);
    ASSERT_TRUE(screen.presented([&] { return !popupShown(); }, 10s)) << run.output();
    std::this_thread::sleep_for(500ms);

    // F4 in the Debugger tab: new workloads stop, the last one is handed again.
    screen.key(XK_F4, held);
    std::this_thread::sleep_for(1s);
    const size_t fresh = count_of(run.output(), " repeat=0\n");
    const size_t repeats = count_of(run.output(), " repeat=1\n");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(count_of(run.output(), " repeat=0\n"), fresh) << "the game's frames are held";
    EXPECT_GT(count_of(run.output(), " repeat=1\n"), repeats + 10) << run.output().substr(run.output().size() - 2000);
    screen.key(XK_F4, held);
    bool resumed = false;
    for (int i = 0; i < 100 && !resumed; i++) {
        std::this_thread::sleep_for(100ms);
        resumed = count_of(run.output(), " repeat=0\n") > fresh + 5;
    }
    EXPECT_TRUE(resumed);

    ASSERT_TRUE(closes_cleanly(run, 10s));
    EXPECT_EQ(validation_lines(run.output()), "");
}

// With the inspector open, a stand-in for the light preset editor draws a green box and a magenta
// arrow through the gizmo library each inspector frame, and the drawer puts their lines over the
// game image; every inspector frame finds the default gizmo context reset.
TEST_F(ProgramWithWindow, GizmoLinesAreDrawnOverTheGameImageWhileTheInspectorIsOpen) {
    ProgramRun program = gfx_program(GfxList());
    program.set("SYNTHETIC_GIZMO", "1");
    PresentedWindow screen(program);
    ASSERT_TRUE(screen.start());
    Process& run = screen.run;
    Screenshot& shot = screen.shot;
    // The box's right edge at 3/4 of the width, below the middle; the arrow's shaft at 0.9 of the
    // height, from 0.55 of the width.
    const auto boxEdge = [&] { return shot.at(shot.width * 3 / 4, shot.height * 6 / 10); };
    const auto arrowShaft = [&] { return shot.at(shot.width * 65 / 100, shot.height * 9 / 10); };
    const auto green = [](const uint8_t* p) { return p[0] < 60 && p[1] > 200 && p[2] < 60; };
    const auto magenta = [](const uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] > 200; };
    ASSERT_TRUE(screen.presented([&] { return screen.fill_rectangle_shown(); }, 30s))
        << run.output();
    EXPECT_FALSE(green(boxEdge()));
    EXPECT_FALSE(magenta(arrowShaft()));
    EXPECT_EQ(run.output().find("[TEST] gizmo frame"), std::string::npos);

    screen.key(XK_F1);
    const bool drawn = screen.presented([&] { return green(boxEdge()) && magenta(arrowShaft()); }, 15s);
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
    screen.key(XK_F1);
    EXPECT_TRUE(screen.presented([&] { return !green(boxEdge()) && !magenta(arrowShaft()); }, 15s)) << run.output();

    ASSERT_TRUE(closes_cleanly(run, 10s));
}


// In developer mode with a fresh data folder, F1 shows the four preset library windows as title
// bars; expanding "Material library" and "Draw call library" and pressing "Load library" in each
// (a stand-in "zenity" answers with the test's files) gives the triangle the material preset's
// depth order bias in the next workloads; "Save library" writes the draw-call library back byte
// for byte as the test wrote it in the library's own form.
TEST_F(ProgramWithWindow, PresetLibrariesLoadedInTheLibraryWindowsReachTheMatchingDrawCall) {
    ProgramRun program = gfx_program(GfxList());
    program.file("userdata/graphics.json", R"({"developer_mode": true})");
    const fs::path drawCalls = program.dir() / "library_drawcalls.json";
    const fs::path materials = program.dir() / "library_materials.json";
    const fs::path saved = program.dir() / "library_saved.json";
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

    PresentedWindow screen(program);
    // The stand-in dialogs: the nth call answers the nth file.
    ASSERT_TRUE(screen.start({materials, drawCalls, saved}));
    Process& run = screen.run;
    Screenshot& shot = screen.shot;
    const std::vector<PresetWindowPoints> points = screen.preset_points(2);
    ASSERT_EQ(points.size(), 2u) << "no frame presented";
    for (const PresetWindowPoints& p : points) {
        ASSERT_GE(p.collapseY, 0);
        ASSERT_GE(p.loadY, 0);
        ASSERT_GE(p.saveY, 0);
    }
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
    screen.key(XK_F1);
    ASSERT_TRUE(screen.presented(titleShown, 10s)) << run.output();
    std::this_thread::sleep_for(300ms);
    // "Material library" first, then "Draw call library": each expanded, then its library loaded.
    size_t calls = 0;
    for (int i : {1, 0}) {
        const PresetWindowPoints& p = points[size_t(i)];
        ASSERT_TRUE(screen.presented([] { return true; }, 5s));
        ASSERT_FALSE(screen.expanded(p));
        const bool expanded = screen.expand(p, 5);
        shot.save(fs::current_path() / ("preset_window_" + std::to_string(i) + ".ppm"));
        ASSERT_TRUE(expanded) << DLR::PresetWindowNames[i] << "\n" << run.output();
        calls++;
        screen.call_dialog(calls, p.loadX, p.loadY);
        ASSERT_EQ(screen.dialog_calls(), calls) << file_text(screen.dialog_log) << run.output();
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
    screen.call_dialog(calls, points[0].saveX, points[0].saveY);
    ASSERT_EQ(screen.dialog_calls(), calls) << file_text(screen.dialog_log);
    for (int k = 0; k < 50 && file_text(saved).empty(); k++) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(file_text(saved), file_text(drawCalls));
    const std::string log = file_text(screen.dialog_log);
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
    ProgramRun program = gfx_program(GfxList());
    program.file("userdata/graphics.json", R"({"developer_mode": true})");
    const fs::path huge = program.dir() / "lights_huge.json", infinite = program.dir() / "lights_infinite.json";
    const fs::path fifo = program.dir() / "lights_fifo.json";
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

    PresentedWindow screen(program);
    // The stand-in dialogs: the nth call answers the nth file.
    ASSERT_TRUE(screen.start({huge, infinite, fifo}));
    Process& run = screen.run;
    const std::vector<PresetWindowPoints> points = screen.preset_points(3);
    ASSERT_EQ(points.size(), 3u) << "no frame presented";
    const PresetWindowPoints& p = points[2];
    ASSERT_GE(p.collapseY, 0);
    ASSERT_GE(p.loadY, 0);
    ASSERT_GE(p.saveY, 0);
    screen.key(XK_F1);
    ASSERT_TRUE(screen.expand(p, 8, 300ms)) << run.output();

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
        screen.call_dialog(calls, step.x, step.y);
        ASSERT_EQ(screen.dialog_calls(), calls) << file_text(screen.dialog_log) << run.output();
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
    // Not under AddressSanitizer: there the program's resident memory (its allocator's redzones,
    // quarantine and caches) reaches 0.7 GB in this test whether or not a library is loaded (2.1
    // GB with the sanitizer's default quarantine), so the peak says nothing of the document.
    if (!KRAVEL_ASAN) {
        EXPECT_LT(peak, 1024 * 1024) << "kB";
    }
    EXPECT_TRUE(fs::is_fifo(fifo));

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    const int status = run.wait(10s);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_NE(status, -1);
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}


// In a 4:3 image and in a wide one: with a light of the light library picked by its handle in the
// 3D view, the pointer over the drawn Y arrow of its translation gizmo turns the arrow hot
// (gold), and a drag up moves the light up (read back from the saved library). The light stands
// left of the image's centre, where a wide image squeezes the game's x.
class GizmoPicking : public ProgramWithWindow, public testing::WithParamInterface<int> {};

TEST_P(GizmoPicking, TheDrawnYArrowTurnsHotAndADragMovesTheLight) {
    const int aspect = GetParam();
    ProgramRun program = gfx_program(GfxList(false, true));
    const std::string ini = "resolution=0\r\nsupersample=0\r\nmsaa=0\r\nframerate=0\r\naspect=" + std::to_string(aspect) +
                            "\r\nupscale2d=1\r\nthreepoint=1\r\ntexturepacks=0\r\n";
    write_bytes(program.dir() / "zorva_graphics.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    program.file("userdata/graphics.json", R"({"developer_mode": true})");
    // "Game Settings" and "Game editor" out of the way of the image.
    program.file("xdg/dlr/dlr-imgui.ini", inspector_windows_ini());
    // In the triangle's plane, half way from the centre to the left edge of the game's frame
    // (clear of the library window).
    const fs::path lights = program.dir() / "lights.json", saved = program.dir() / "lights_saved.json";
    std::ofstream(lights) << R"({"presets": [{"name": "lamps", "enabled": true, "lights": [{"name": "bulb",
        "enabled": true, "description": {"position": [-80, 0, -300], "attenuationRadius": 1, "pointRadius": 1,
        "shadowOffset": 1}}]}]})";
    PresentedWindow screen(program);
    // The stand-in dialogs: the nth call answers the nth file.
    ASSERT_TRUE(screen.start({lights, saved}));
    Process& run = screen.run;
    Screenshot& shot = screen.shot;
    const std::vector<PresetWindowPoints> windows = screen.preset_points(3);
    ASSERT_EQ(windows.size(), 3u) << "no frame presented";
    const PresetWindowPoints& p = windows[2];
    ASSERT_GE(p.loadY, 0);
    DLR::PresetLightsLibrary expected;
    expected.presetMap["lamps"].lights["bulb"].attributes.position = {-80.0f, 0.0f, -300.0f};
    const LightWindowPoints rows = light_window_points(shot.width, shot.height, expected);
    ASSERT_GE(rows.headerY, 0);
    screen.key(XK_F1);
    ASSERT_TRUE(screen.expand(p, 8, 300ms)) << run.output();
    screen.call_dialog(1, p.loadX, p.loadY);
    ASSERT_EQ(screen.dialog_calls(), 1u) << run.output();
    std::this_thread::sleep_for(500ms);
    screen.window().click_at(rows.headerX, rows.headerY);
    std::this_thread::sleep_for(500ms);

    // The light at x -0.5 of the game's frame: in the 960-wide 4:3 image and in the wide image's
    // squeezed frame alike, 400 across a 1280-wide window.
    const int lightX = shot.width / 2 - int(std::lround(0.5 * (shot.height * 4.0 / 3.0) / 2.0));
    const int lightY = shot.height / 2;
    screen.window().click_at(lightX, lightY);  // picks the light by its handle
    std::this_thread::sleep_for(300ms);
    screen.window().point_at(5, shot.height - 5);
    // The Y arrow: green pixels straight above the light.
    int arrowX = -1, arrowY = -1;
    const auto green = [](const uint8_t* c) { return c[1] > 200 && c[0] < 80 && c[2] < 80; };
    const bool arrowShown = screen.presented(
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
    screen.window().point_at(arrowX, arrowY);
    const auto gold = [&] {
        const uint8_t* c = shot.at(arrowX, arrowY + 3);
        return c[0] > 200 && c[1] > 170 && c[2] < 80;
    };
    EXPECT_TRUE(screen.presented(gold, 5s)) << int(shot.at(arrowX, arrowY + 3)[0]) << "," << int(shot.at(arrowX, arrowY + 3)[1])
                                     << "," << int(shot.at(arrowX, arrowY + 3)[2]);
    shot.save(fs::current_path() / ("gizmo_hot_" + std::to_string(aspect) + ".ppm"));
    screen.window().press_button(1, true);
    for (int i = 1; i <= 6; i++) {
        screen.window().point_at(arrowX, arrowY - 10 * i);
    }
    screen.window().press_button(1, false);
    screen.window().point_at(5, shot.height - 5);
    std::this_thread::sleep_for(300ms);
    screen.call_dialog(2, p.saveX, p.saveY);
    ASSERT_EQ(screen.dialog_calls(), 2u);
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


// The debugger in developer mode on a frame that starts with a clear: "Free Camera Enabled"
// and a middle-button drag over the image move the perspective triangle in the presented image
// (the rectangles stay), and switching the camera off brings the game's image back; "View Draw
// Call" 1 with Render to RAM on presents only the clear and the first rectangle, and only they
// are in the framebuffer the frame rendered to RDRAM.
TEST_F(ProgramWithWindow, TheFreeCameraAndViewDrawCallReachThePresentedImage) {
    ProgramRun program = gfx_program(GfxList(true, true, true));
    program.file("userdata/graphics.json", R"({"developer_mode": true})");
    const ImVec2 editorPos(640.0f, 380.0f), editorSize(620.0f, 330.0f);
    program.file("xdg/dlr/dlr-imgui.ini", inspector_windows_ini("Pos=640,380\nSize=620,330"));
    PresentedWindow screen(program);
    ASSERT_TRUE(screen.start());
    Process& run = screen.run;
    Screenshot& shot = screen.shot;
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
    ASSERT_TRUE(screen.presented([&] { return red(55.5, 50.5) && !black(150.5, 80.5); }, 30s)) << run.output();
    const std::vector<uint8_t> gameRow = triangleRow();
    const DebuggerPoints points = debugger_points(shot.width, shot.height, editorPos, editorSize, 4, 1);
    ASSERT_GE(points.sliderX, 0);
    screen.key(XK_F1);
    std::this_thread::sleep_for(800ms);
    screen.window().click_at(points.tabX, points.tabY);
    std::this_thread::sleep_for(300ms);
    screen.window().click_at(points.cameraX, points.cameraY);
    std::this_thread::sleep_for(300ms);
    // A middle-button drag over the image, away from every window.
    screen.window().point_at(300, 600);
    screen.window().press_button(2, true);
    for (int i = 1; i <= 8; i++) screen.window().point_at(300 + 15 * i, 600 - 5 * i);
    screen.window().press_button(2, false);
    screen.window().point_at(5, 700);
    EXPECT_TRUE(screen.presented([&] { return differing(triangleRow(), gameRow, 16) >= 10; }, 10s))
        << "the scene follows the free camera";
    shot.save(fs::current_path() / "free_camera_moved.ppm");
    EXPECT_TRUE(red(55.5, 50.5)) << "the rectangle stays";
    screen.window().click_at(points.cameraX, points.cameraY);
    screen.window().point_at(5, 700);
    EXPECT_TRUE(screen.presented([&] { return differing(triangleRow(), gameRow, 2) == 0; }, 10s))
        << "the game's camera again: " << differing(triangleRow(), gameRow, 2) << " channels differ";

    // View Draw Call 1: the clear and the red rectangle, no triangle and no textured rectangle.
    screen.window().click_at(points.sliderX, points.sliderY);
    screen.window().point_at(5, 700);
    EXPECT_TRUE(screen.presented([&] { return red(55.5, 50.5) && black(150.5, 80.5) && black(207.5, 107.5); }, 10s))
        << int(at(150.5, 80.5)[0]) << "," << int(at(150.5, 80.5)[1]) << "," << int(at(150.5, 80.5)[2]);
    shot.save(fs::current_path() / "view_draw_call_1.ppm");
    // What render to RAM left in RDRAM, read back by the game after a later task: the same two
    // calls (RGBA5551: the clear's 0x0001, the rectangle's 0xF801), and neither the triangle nor
    // the textured rectangle.
    std::ofstream(program.dir() / "gfx_read_back").put('1');
    ASSERT_TRUE(run.wait_for_text("[TEST] gfx framebuffer written to gfx_read_back.bin\n", 10s)) << run.output();
    const std::vector<uint8_t> ram = read_bytes(program.dir() / "gfx_read_back.bin");
    ASSERT_EQ(ram.size(), 320u * 240u * 2u);
    const auto pixel = [&](int x, int y) { return uint16_t(ram[2 * (320 * y + x)] << 8 | ram[2 * (320 * y + x) + 1]); };
    EXPECT_EQ(pixel(55, 50), 0xF801u) << "the rectangle";
    EXPECT_EQ(pixel(150, 80), 0x0001u) << "no triangle";
    EXPECT_EQ(pixel(207, 107), 0x0001u) << "no textured rectangle";
    EXPECT_EQ(pixel(5, 200), 0x0001u) << "the clear";

    ASSERT_TRUE(close_window(title, run.pid));
    run.wait(10s);
}
