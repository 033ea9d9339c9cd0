// The document layer and the menus in the program's window, by keys, mouse and pad: documents
// over the game frame, menu elements, the settings modal, the widget gallery and the program's
// own menus.
#include <gtest/gtest.h>

#include "gfx_list.h"
#include "process_harness.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "menu_driver.h"
#include "program_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace program_test;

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

namespace {

// The ids of `order` as the focus lines print them.
std::vector<std::string> menu_ids_in_order(const std::vector<std::string>& ids, std::initializer_list<int> order) {
    std::vector<std::string> lines;
    for (int i : order) lines.push_back(ids[size_t(i)]);
    return lines;
}

// The menu's buttons as the reporter printed them: their ids, boxes and focus lines.
struct MenuButtons {
    std::string line;
    std::vector<std::string> ids;
    std::map<std::string, UiBox> boxes;
    std::string focus_line(int i) const { return "[TEST] menu focus=" + ids[size_t(i)] + "\n"; }
};

// The menu's three buttons once the reporter printed them (within `limit`), then the first one
// focused (within 30 s).
testing::AssertionResult three_buttons_focused(const Process& run, std::chrono::milliseconds limit, MenuButtons& menu) {
    menu.line = wait_for_line(run, "[TEST] menu buttons", limit);
    if (menu.line.empty()) return testing::AssertionFailure() << run.output();
    menu.ids = menu_button_ids(menu.line);
    if (menu.ids.size() != 3) return testing::AssertionFailure() << menu.line;
    menu.boxes = ui_boxes(menu.line);
    if (!run.wait_for_text(menu.focus_line(0), 30s)) return testing::AssertionFailure() << run.output();
    return testing::AssertionSuccess();
}

} // namespace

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
    MenuButtons menu;
    ASSERT_TRUE(three_buttons_focused(run, 90s, menu));

    WindowDriver* drive = program.window();
    ASSERT_TRUE(drive && drive->w) << run.output();
    // One key at a time: a press is sent again only while the window has not taken any.
    auto press = [&](KeySym key, const std::string& expect, size_t already) {
        return drive->press_until_count(key, expect, already, 10, 3s);
    };
    // Down moves the focus 1, 2, 3 and wraps to 1, each line once.
    ASSERT_TRUE(press(XK_Down, menu.focus_line(1), 0)) << run.output();
    ASSERT_TRUE(press(XK_Down, menu.focus_line(2), 0)) << run.output();
    ASSERT_TRUE(press(XK_Down, menu.focus_line(0), 1)) << run.output();
    EXPECT_EQ(lines_of(run.output(), "[TEST] menu focus="), menu_ids_in_order(menu.ids, {0, 1, 2, 0})) << run.output();

    // The focus style's colour (the theme's Secondary) inside the focused button, the plain
    // background (BW25) in the others.
    const UiBox b1 = menu.boxes[menu.ids[0]], b2 = menu.boxes[menu.ids[1]], b3 = menu.boxes[menu.ids[2]];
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
    ASSERT_TRUE(press(XK_Tab, menu.focus_line(1), 1)) << run.output();
    // Straight to the second (a press sent again is sent only while none was taken, so Tab
    // backwards would show the third first).
    EXPECT_EQ(lines_of(run.output(), "[TEST] menu focus="), menu_ids_in_order(menu.ids, {0, 1, 2, 0, 1})) << run.output();
    const int cx = b2.x + b2.w / 2, cy = b2.y + b2.h / 2;
    const std::string click = "[TEST] menu click=" + menu.ids[1] + " " + std::to_string(cx) + "," + std::to_string(cy) + "\n";
    bool clicked = false;
    for (int i = 0; i < 20 && !clicked; ++i) {
        drive->click_at(cx, cy, 1, 100ms);
        clicked = run.wait_for_text(click, 2s);
    }
    ASSERT_TRUE(clicked) << click << run.output();
    {
        const std::string out = run.output();
        const size_t last_focus = out.rfind("[TEST] menu focus=");
        EXPECT_EQ(out.substr(last_focus, menu.focus_line(1).size()), menu.focus_line(1)) << out;
        EXPECT_LT(last_focus, out.find(click)) << out;
    }
    // Return: the Accept action of the key table, on the focused button.
    ASSERT_TRUE(press(XK_Return, "[TEST] menu action=1 " + menu.ids[1] + "\n", 0)) << run.output();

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
    MenuButtons menu;
    ASSERT_TRUE(three_buttons_focused(run, 30s, menu));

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

    // Down moves the focus 1, 2, 3 and wraps to 1, each line once.
    ASSERT_TRUE(press(XK_Down, menu.focus_line(1), 0)) << run.output();
    ASSERT_TRUE(press(XK_Down, menu.focus_line(2), 0)) << run.output();
    ASSERT_TRUE(press(XK_Down, menu.focus_line(0), 1)) << run.output();
    EXPECT_EQ(lines_of(run.output(), "[TEST] menu focus="), menu_ids_in_order(menu.ids, {0, 1, 2, 0})) << run.output();
    // The focus colour (Secondary) in the first box, the plain background (BW25) in the others.
    const UiBox all[3] = {menu.boxes[menu.ids[0]], menu.boxes[menu.ids[1]], menu.boxes[menu.ids[2]]};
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
        const UiBox around{b.x - margin, b.y - margin, b.w + 2 * margin, b.h + 2 * margin};
        found = grab_until_pixels(run.pid, shot, around, 21, [&](const uint8_t* p, int, int) { return pulse(p); });
        return found > 20;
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
        // Inside the border and padding: the text and the caret.
        const UiBox inside{t.x + 8, t.y + 8, t.w / 2 - 8, t.h - 16};
        const int changed = grab_until_pixels(run.pid, shot, inside, 40, [&](const uint8_t* p, int x, int y) {
            const uint8_t* q = before.at(x, y);
            return p[0] + p[1] + p[2] > q[0] + q[1] + q[2] + 120;
        });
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
        const int red = grab_until_pixels(run.pid, shot, UiBox{dot.x + 4, dot.y + 4, dot.w - 8, dot.h - 8}, 30,
                                          [](const uint8_t* p, int, int) {
                                              return std::abs(p[0] - 255) <= 25 && std::abs(p[1] - 53) <= 30 &&
                                                     std::abs(p[2] - 31) <= 30;
                                          });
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
    ProgramRun program = doubles_program();
    program.assets().boot_rom().renderer_folder().set("DOUBLES_MENUS", "3");
    program.file("userdata/mods/modes/mod.json",
                 R"({"game_id": "universal", "id": "rally_mode", "display_name": "Rally Mode", "version": "1.0.0",)"
                 R"( "authors": ["A"], "minimum_kravel_version": "0.1.0", "custom_gamemode": true})");
    const fs::path data = program.dir() / "userdata";
    std::map<std::string, UiBox> launcher_boxes;
    {
        Process& run = program.start();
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
        // Plugged in at the game's boot, moved by triggers.
        Process& run = program.start({}, {{"DOUBLES_PAD_SCRIPT", ""}});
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
        ProgramRun shipped = shipped_program();
        Process& run = shipped.assets().boot_rom().renderer_folder().start();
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
        const bool drawn = grab_until(run.pid, shot, [&] { return settings_modal_drawn(shot); }, 20s);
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
