// The settings modal in the program's window: the chosen option of every radio row of General and
// Graphics underlined, and the Controls page, as a user reaches its rows: at
// 1280 x 720 and 1920 x 1080 (an X server of the test's own, larger than the tests' shared one),
// both single-player profiles, every binding row by the mouse wheel, by dragging the scroll bar's
// thumb and by Down from the first row to the last, each row's label drawn in its box; the tab
// header's bar as high as on the General tab. The test build's menu reporter (DOUBLES_MENUS=3)
// gives the boxes.
#include <gtest/gtest.h>

#include <set>

#include "kravel_test/process.h"
#include "process_harness.h"
#include "menu_driver.h"
#include "window_reports.h"

using namespace program_test;

namespace {

class ControlsPageInTheWindow : public MenusOnOwnServer {};

} // namespace

TEST_F(ControlsPageInTheWindow, UnderlinesShowAndEveryBindingRowIsReachedByWheelThumbAndKeysAtBothSizes) {
    ASSERT_TRUE(launch());
    WindowDriver& drive = *this->drive;
    // The wheel up by enough notches for any list, over the list's middle (a drag may have left
    // the pointer below it), then the list as it settles; again while it is not at the top (a
    // loaded host may take the notches in more than a settling time).
    auto to_top = [&](ListView& v) {
        pointer(v.list.x + v.list.w / 2, v.list.y + v.list.h / 2);
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (v.scroll > 0 && std::chrono::steady_clock::now() < until) {
            for (int i = 0; i < 40; ++i) wheel(false);
            v = parse_list(settled(run, list_prefix));
        }
    };
    // The list once it shows what the input sent asks of it, or as it stands after 30 s: a loaded
    // host (the sanitizer suite beside the fuzz targets) may take the events in more than one
    // calm window.
    auto list_once = [&](auto wanted) {
        ListView v = parse_list(settled(run, list_prefix));
        for (const auto until = std::chrono::steady_clock::now() + 30s;
             !wanted(v) && std::chrono::steady_clock::now() < until;)
            v = parse_list(settled(run, list_prefix));
        return v;
    };
    auto open_from_launcher = [&](const std::string& option, int tab) {
        ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=launcher:" + option + "\n", 6)) << run.output();
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=" + std::to_string(tab) + "\n")) << run.output();
    };

    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        resize(width, height);
        // The General tab's header bar, then the Controls tab's.
        open_from_launcher("Settings", 0);
        const std::string general_header = settled(run, header_prefix);
        ASSERT_TRUE(general_header.starts_with(header_prefix + "0 ")) << general_header;
        const UiBox header = parse_box(general_header.substr(general_header.find("box=") + 4));
        ASSERT_GT(header.h, 0) << general_header;
        // Every chosen radio option underlined: its bottom line lit across the option.
        auto underlines = [&](int tab, int least) {
            const std::string prefix = "[TEST] menus radios tab=" + std::to_string(tab) + " ";
            std::string line;
            for (int i = 0; i < 100 && !(line = last_line(run.output(), prefix)).starts_with(prefix); ++i)
                std::this_thread::sleep_for(50ms);
            line = settled(run, prefix);
            std::vector<std::pair<std::string, UiBox>> options;
            std::stringstream ss(line.substr(prefix.size()));
            for (std::string item; std::getline(ss, item, ';');) {
                const size_t eq = item.find('=');
                if (eq != std::string::npos) options.emplace_back(item, parse_box(item.substr(eq + 1)));
            }
            // The line's pixel row, within a pixel of the box's bottom (its place is fractional),
            // lit against the dark page (a disabled row's line is dimmer).
            auto lit = [&](const UiBox& b) {
                int n = 0;
                for (int px = b.x + 2; px < b.x + b.w - 2; ++px) {
                    bool any = false;
                    for (int py = b.y + b.h - 3; py <= b.y + b.h + 1 && py < shot.height; ++py)
                        any = any || std::max({shot.at(px, py)[0], shot.at(px, py)[1], shot.at(px, py)[2]}) >= 60;
                    n += any;
                }
                return n;
            };
            grab_until([&] {
                for (const auto& [item, b] : options)
                    if (lit(b) < (b.w - 4) * 9 / 10) return false;
                return true;
            });
            for (const auto& [item, b] : options) EXPECT_GE(lit(b), (b.w - 4) * 9 / 10) << "the underline of " << item;
            EXPECT_GE(int(options.size()), least) << line;
        };
        underlines(0, 1);
        ASSERT_TRUE(drive.press_until(XK_Right, "[TEST] menus focus=tab:Graphics\n", 3)) << run.output();
        ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=1\n")) << run.output();
        underlines(1, 6);
        ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus modal closed\n")) << run.output();
        open_from_launcher("Controls", 3);
        const std::string controls_header = settled(run, header_prefix);
        EXPECT_EQ(controls_header, header_prefix + "3 " + general_header.substr(general_header.find("box=")))
            << "the header bar as on General";

        size_t controller_rows = 0;
        for (const bool keyboard : {false, true}) {
            SCOPED_TRACE(keyboard ? "keyboard profile" : "controller profile");
            if (keyboard) {
                const std::string c = settled(run, "[TEST] menus controls keyboard=");
                const size_t at = c.find(" toggle=");
                ASSERT_NE(at, std::string::npos) << c;
                const UiBox toggle = parse_box(c.substr(at + 8));
                pointer(toggle.x + toggle.w / 2, toggle.y + toggle.h / 2);
                XTestFakeButtonEvent(x->d, 1, True, CurrentTime);
                XTestFakeButtonEvent(x->d, 1, False, CurrentTime);
                XSync(x->d, False);
                for (int i = 0; i < 200 && !last_line(run.output(), "[TEST] menus controls keyboard=").starts_with(
                                               "[TEST] menus controls keyboard=1");
                     ++i)
                    std::this_thread::sleep_for(50ms);
                ASSERT_TRUE(last_line(run.output(), "[TEST] menus controls keyboard=").starts_with("[TEST] menus controls keyboard=1"));
            }
            ListView v = parse_list(settled(run, list_prefix));
            ASSERT_GE(v.rows.size(), 18u) << last_line(run.output(), list_prefix);
            if (!keyboard) controller_rows = v.rows.size();
            else EXPECT_LT(v.rows.size(), controller_rows) << "the keyboard lists no menu inputs";
            EXPECT_GT(v.most, 0) << "the rows reach past the list's bottom";
            EXPECT_LE(v.list.y + v.list.h, height);
            EXPECT_GE(v.list.y, header.y + header.h);

            // 1. The wheel, a notch at a time, down to the end: every row shows in the list.
            std::set<std::string> seen;
            // The list as last reported, read again at each grab: under load a notch may reach
            // the list after the calm window that reported it, and the window then shows the
            // list scrolled on.
            auto look = [&](ListView& view, const char* how) {
                grab_until([&] {
                    if (const ListView now = parse_list(last_line(run.output(), list_prefix)); !now.rows.empty())
                        view = now;
                    for (const auto& [name, b] : view.rows)
                        if (view.inside(b) && text_pixels(shot, b) <= 10) return false;
                    return true;
                });
                for (const auto& [name, b] : view.rows)
                    if (view.inside(b)) {
                        EXPECT_GT(text_pixels(shot, b), 10) << how << ": " << name << " at " << b.x << "," << b.y;
                        seen.insert(name);
                    }
            };
            to_top(v);  // from where the other profile's walk ended
            ASSERT_EQ(v.scroll, 0);
            look(v, "wheel");
            for (int notch = 0; notch < 80 && v.scroll < v.most; ++notch) {
                wheel(true);
                v = parse_list(settled(run, list_prefix));
                look(v, "wheel");
            }
            EXPECT_EQ(v.scroll, v.most) << "the wheel reaches the end";
            EXPECT_EQ(seen.size(), v.rows.size()) << "rows shown by the wheel";
            to_top(v);
            ASSERT_EQ(v.scroll, 0);

            // 2. The thumb dragged to the track's end: the last row shows.
            ASSERT_GT(v.thumb.h, 0) << last_line(run.output(), list_prefix);
            const int tx = v.thumb.x + v.thumb.w / 2, ty = v.thumb.y + v.thumb.h / 2;
            pointer(tx, ty);
            drive.button(1, true);
            for (int i = 1; i <= 12; ++i) pointer(tx, ty + (v.list.y + v.list.h - ty) * i / 12);
            drive.button(1, false);
            v = list_once([](const ListView& l) { return l.scroll == l.most; });
            EXPECT_EQ(v.scroll, v.most) << "the thumb drags the list to its end";
            seen.clear();
            look(v, "thumb");
            EXPECT_TRUE(seen.count(v.rows.back().first)) << "the last row after the drag";
            to_top(v);

            // 3. Down from the first row's slot to the last row's: the list follows the focus. The
            // pointer rests on the description pane, where nothing takes the focus.
            pointer(v.list.x + v.list.w + 40, v.list.y + 20);
            // The first key gives the focus back (to the last hovered slot, or the tab); Up walks
            // to the first row.
            const std::string first = "slot:" + v.rows.front().first + ":0";
            ASSERT_TRUE(drive.press(XK_Down, "[TEST] menus focus=")) << last_focus(run.output());
            for (int i = 0; i < 40 && last_focus(run.output()) != first; ++i)
                ASSERT_TRUE(drive.press(XK_Up, "[TEST] menus focus=")) << last_focus(run.output());
            ASSERT_EQ(last_focus(run.output()), first);
            v = list_once([](const ListView& l) { return l.scroll == 0; });
            EXPECT_EQ(v.scroll, 0) << "the first row's focus scrolls to the top";
            for (size_t i = 1; i < v.rows.size(); ++i) {
                const std::string want = "slot:" + v.rows[i].first + ":0";
                ASSERT_TRUE(drive.press(XK_Down, "[TEST] menus focus=" + want + "\n")) << last_focus(run.output());
                v = list_once([i](const ListView& l) { return i < l.rows.size() && l.inside(l.rows[i].second); });
                ASSERT_LT(i, v.rows.size());
                const UiBox b = v.rows[i].second;
                EXPECT_TRUE(v.inside(b)) << want << " at " << b.y << " in " << v.list.y << "+" << v.list.h;
            }
            v = list_once([](const ListView& l) { return l.scroll == l.most; });
            grab_until([&] { return text_pixels(shot, v.rows.back().second) > 10; });
            EXPECT_GT(text_pixels(shot, v.rows.back().second), 10) << "the last row's label after Down";
            EXPECT_EQ(v.scroll, v.most) << "the last row's focus scrolls to the end";
        }
        ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus modal closed\n")) << run.output();
    }
}
