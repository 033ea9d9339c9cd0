// Where the pointer and the focus land in the settings modal, at 1280 x 720 and 1920 x 1080 (an X
// server of the test's own, larger than the tests' shared one): with the Controls list scrolled to
// its middle and to its end, the pointer on each tab label (on a part of it over a binding slot
// scrolled up behind the header) hovers the tab, and a click there opens the tab, the window
// showing its page, and starts no scan; at both sizes the Mods list of 12 mods and the options page
// of a mod with 24 options (opened a second time at the second size) keep the focused row inside
// their view with the rows' margin from the first row to the last and back, each row drawn where
// the reporter (DOUBLES_MENUS=3) puts it; the options page closes by its "Back" button at the first
// size and, with a row focused, by one Escape at the second.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kravel_test/process.h"
#include "process_harness.h"
#include "menu_driver.h"
#include "window_reports.h"

using namespace program_test;

namespace {

class MenusInTheWindow : public MenusOnOwnServer {};

const std::string slots_prefix = "[TEST] menus bindings slots=";
const std::string scan_prefix = "[TEST] menus scan=";
const std::string tabs_prefix = "[TEST] menus tabs ";
const std::string hover_prefix = "[TEST] menus hover=";
const std::string mods_prefix = "[TEST] menus mods list=";
const std::string mod_options_prefix = "[TEST] menus options tab=mod ";

// "<name>=<box>;..." or "<name>@<box>;..." after the prefix.
std::vector<std::pair<std::string, UiBox>> named_boxes(const std::string& line, size_t from, char mark) {
    std::vector<std::pair<std::string, UiBox>> out;
    std::stringstream ss(line.substr(std::min(from, line.size())));
    for (std::string item; std::getline(ss, item, ';');) {
        const size_t at = item.rfind(mark);
        if (at != std::string::npos) out.emplace_back(item.substr(0, at), parse_box(item.substr(at + 1)));
    }
    return out;
}

} // namespace

TEST_F(MenusInTheWindow, ClicksReachWhatIsDrawnAndScrollingListsKeepTheFocusedRowInViewAtBothSizes) {
    write_twelve_mods(install->dir / "userdata" / "mods");
    ASSERT_TRUE(launch());
    WindowDriver& drive = *this->drive;
    auto click = [&](int px, int py) {
        drive.point_at(px, py, 60ms);
        drive.press_button(1, true, 100ms);
        drive.press_button(1, false, 100ms);
    };
    // The settled line with the prefix once `wanted` holds of it, or as it stands after 30 s.
    auto line_once = [&](const std::string& prefix, auto wanted) {
        std::string line = settled(run, prefix);
        for (const auto until = std::chrono::steady_clock::now() + 30s;
             !wanted(line) && std::chrono::steady_clock::now() < until;)
            line = settled(run, prefix);
        return line;
    };
    auto tab_opened = [&](int tab) { return "[TEST] menus modal open tab=" + std::to_string(tab) + "\n"; };

    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        resize(width, height);
        const double dp = height / 1080.0;
        const int margin = int(std::floor(16 * dp)) - 1;  // the rows' 16 dp, less a pixel of rounding

        ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=launcher:Controls\n", 6)) << run.output();
        ASSERT_TRUE(drive.press(XK_Return, tab_opened(3))) << run.output();
        const auto tabs = named_boxes(settled(run, tabs_prefix), tabs_prefix.size(), '=');
        ASSERT_EQ(tabs.size(), 5u) << last_line(run.output(), tabs_prefix);
        const std::string header_line = settled(run, header_prefix);
        const UiBox header = parse_box(header_line.substr(header_line.find("box=") + 4));
        ASSERT_GT(header.h, 0) << header_line;

        // The Controls tab shown with its list scrolled to the middle or the end, by the wheel
        // over the list (50 dp a notch).
        auto controls_scrolled = [&](bool to_end) {
            if (last_line(run.output(), "[TEST] menus modal open tab=") != "[TEST] menus modal open tab=3") {
                const size_t before = drive.count(tab_opened(3));
                click(tabs[3].second.x + tabs[3].second.w / 2, tabs[3].second.y + tabs[3].second.h / 2);
                for (int i = 0; i < 300 && drive.count(tab_opened(3)) == before; ++i) std::this_thread::sleep_for(50ms);
                EXPECT_GT(drive.count(tab_opened(3)), before) << "a click on the Controls tab's label";
            }
            ListView v = parse_list(line_once(list_prefix, [](const std::string& l) { return parse_list(l).most > 0; }));
            const int target = to_end ? v.most : v.most / 2;
            const double notch = 50 * dp;
            pointer(v.list.x + v.list.w / 2, v.list.y + v.list.h / 2);
            // Again from where the list stands while it is not there: a page just shown may
            // report the list of the frame before.
            for (int round = 0; round < 4 && std::abs(v.scroll - target) > notch; ++round) {
                const int button = target > v.scroll ? 5 : 4;
                const int notches = int(std::ceil(std::abs(target - v.scroll) / notch)) + (to_end ? 2 : 0);
                for (int i = 0; i < notches; ++i) {
                    XTestFakeButtonEvent(x->d, unsigned(button), True, CurrentTime);
                    XTestFakeButtonEvent(x->d, unsigned(button), False, CurrentTime);
                }
                XSync(x->d, False);
                v = parse_list(line_once(list_prefix, [&](const std::string& l) {
                    return std::abs(parse_list(l).scroll - target) <= notch;
                }));
            }
            EXPECT_NEAR(v.scroll, target, 50 * dp) << (to_end ? "to the end" : "to the middle");
            return v;
        };

        for (const bool to_end : {false, true}) {
            SCOPED_TRACE(to_end ? "list at its end" : "list at its middle");
            // Each tab label, the Controls tab's own first: the pointer on a part of it over a slot
            // scrolled up behind the header where there is one (else on its middle) hovers the
            // tab, and a click there opens the tab and starts no scan.
            int over_slots = 0;
            for (const int tab : {3, 0, 1, 2, 4}) {
                const std::string& name = tabs[size_t(tab)].first;
                const UiBox& label = tabs[size_t(tab)].second;
                SCOPED_TRACE("the tab " + name);
                const ListView v = controls_scrolled(to_end);
                const std::string slots_line = settled(run, slots_prefix);
                int px = label.x + label.w / 2, py = label.y + label.h / 2;
                std::string under;
                for (const auto& [slot, s] : named_boxes(slots_line, slots_prefix.size(), '@')) {
                    const int x0 = std::max(s.x, label.x), x1 = std::min(s.x + s.w, label.x + label.w);
                    const int y0 = std::max(s.y, label.y), y1 = std::min(s.y + s.h, label.y + label.h);
                    if (x1 - x0 >= 4 && y1 - y0 >= 4 && under.empty())
                        px = (x0 + x1) / 2, py = (y0 + y1) / 2, under = slot;
                }
                over_slots += !under.empty();
                SCOPED_TRACE("at " + std::to_string(px) + "," + std::to_string(py) + " over the slot " + under);
                pointer(px, py);
                EXPECT_EQ(line_once(hover_prefix, [&](const std::string& l) { return l == hover_prefix + "tab:" + name; }),
                          hover_prefix + "tab:" + name);
                ASSERT_TRUE(grab());
                const Screenshot list_before = shot;
                const size_t opened = drive.count(tab_opened(tab));
                click(px, py);
                if (tab == 3) {
                    std::this_thread::sleep_for(1s);
                    EXPECT_EQ(settled(run, scan_prefix), scan_prefix + "0") << "a click on the label started a scan";
                    EXPECT_EQ(last_line(run.output(), "[TEST] menus modal open tab="), "[TEST] menus modal open tab=3");
                    continue;
                }
                for (int i = 0; i < 300 && drive.count(tab_opened(tab)) == opened; ++i) std::this_thread::sleep_for(50ms);
                ASSERT_GT(drive.count(tab_opened(tab)), opened) << "the click on the label opened no tab";
                EXPECT_EQ(settled(run, scan_prefix), scan_prefix + "0") << "a click on the label started a scan";
                // The window shows the tab's page where the list was: its first row drawn, the
                // list's pixels changed.
                const std::string prefix = tab == 4 ? mods_prefix : "[TEST] menus options tab=" + std::to_string(tab) + " ";
                const ListView page = parse_list(line_once(prefix, [](const std::string& l) { return !parse_list(l).rows.empty(); }));
                ASSERT_FALSE(page.rows.empty()) << last_line(run.output(), prefix);
                const UiBox first = page.rows.front().second;
                auto changed_in_list = [&] {
                    int n = 0;
                    for (int yy = v.list.y; yy < v.list.y + v.list.h; yy += 2)
                        for (int xx = v.list.x; xx < v.list.x + v.list.w; xx += 2)
                            n += std::memcmp(shot.at(xx, yy), list_before.at(xx, yy), 3) != 0;
                    return n;
                };
                const int area = v.list.w * v.list.h / 4;
                EXPECT_TRUE(grab_until([&] { return text_pixels(shot, first) > 10 && changed_in_list() > area / 20; }))
                    << "the page's first row " << page.rows.front().first << " at " << first.x << "," << first.y
                    << ": lit " << text_pixels(shot, first) << ", changed " << changed_in_list() << " of " << area;
            }
            EXPECT_GT(over_slots, 0) << "no tab label over a slot: " << last_line(run.output(), slots_prefix) << "\n"
                                     << last_line(run.output(), tabs_prefix);
        }

        // The Mods list (the last tab opened): Down from the first entry to the last, Up back.
        auto row_in_view = [&](const std::string& prefix, const std::string& name) {
            const ListView v = parse_list(line_once(prefix, [&](const std::string& l) {
                const ListView now = parse_list(l);
                for (const auto& [n, b] : now.rows)
                    if (n == name)
                        return b.y >= now.list.y + margin && b.y + b.h <= now.list.y + now.list.h - margin;
                return false;
            }));
            UiBox b{};
            for (const auto& [n, r] : v.rows)
                if (n == name) b = r;
            EXPECT_GT(b.h, 0) << name << " not listed: " << last_line(run.output(), prefix);
            EXPECT_GE(b.y, v.list.y + margin) << name << " above the view's margin: " << b.y << " in " << v.list.y << "+" << v.list.h;
            EXPECT_LE(b.y + b.h, v.list.y + v.list.h - margin)
                << name << " below the view's margin: " << b.y << "+" << b.h << " in " << v.list.y << "+" << v.list.h;
            EXPECT_TRUE(grab_until([&] { return text_pixels(shot, b) > 10; })) << name << " not drawn at " << b.x << "," << b.y;
            return v;
        };
        {
            SCOPED_TRACE("the Mods list");
            pointer(width - 2, height - 2);
            ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=mod:0\n", 4)) << last_focus(run.output());
            row_in_view(mods_prefix, "0");
            for (int i = 1; i < 12; ++i) {
                ASSERT_TRUE(drive.press(XK_Down, "[TEST] menus focus=mod:" + std::to_string(i) + "\n")) << last_focus(run.output());
                row_in_view(mods_prefix, std::to_string(i));
            }
            const ListView end = parse_list(settled(run, mods_prefix));
            EXPECT_TRUE(end.most == 0 || end.scroll > 0) << "the list follows the focus down";
            for (int i = 10; i >= 0; --i) {
                ASSERT_TRUE(drive.press(XK_Up, "[TEST] menus focus=mod:" + std::to_string(i) + "\n")) << last_focus(run.output());
                row_in_view(mods_prefix, std::to_string(i));
            }
        }

        // Mod 00's Configure: its 24 options walked the same way.
        {
            SCOPED_TRACE("the options of Mod 00");
            const std::string boxes = settled(run, "[TEST] menus mods boxes ");
            const UiBox configure = parse_box(boxes.substr(boxes.find(" configure=") + 11));
            ASSERT_GT(configure.w, 0) << boxes;
            // The page opens with its "Back" button focused; a key sent before that line may be
            // taken by the page only a frame later, after the next one was sent.
            const std::string back = "[TEST] menus focus=button:Back\n";
            const size_t backs = drive.count(back);
            click(configure.x + configure.w / 2, configure.y + configure.h / 2);
            ASSERT_TRUE(run.wait_for_text(mod_options_prefix, 20s)) << run.output();
            ASSERT_TRUE(drive.wait_count(back, backs + 1, 20s)) << last_focus(run.output());
            pointer(width - 2, height - 2);
            ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=row:opt00", 4)) << last_focus(run.output());
            row_in_view(mod_options_prefix, "opt00");
            char id[8];
            for (int k = 1; k < 24; ++k) {
                std::snprintf(id, sizeof id, "opt%02d", k);
                ASSERT_TRUE(drive.press(XK_Down, std::string("[TEST] menus focus=row:") + id)) << last_focus(run.output());
                row_in_view(mod_options_prefix, id);
            }
            const ListView end = parse_list(settled(run, mod_options_prefix));
            EXPECT_GT(end.most, 0) << "24 options fill more than the page";
            EXPECT_GT(end.scroll, 0) << "the page follows the focus down";
            for (int k = 22; k >= 0; --k) {
                std::snprintf(id, sizeof id, "opt%02d", k);
                ASSERT_TRUE(drive.press(XK_Up, std::string("[TEST] menus focus=row:") + id)) << last_focus(run.output());
                row_in_view(mod_options_prefix, id);
            }
            // Up to the page's "Back" button, which closes it; or Escape, which closes the page at
            // once from a row.
            if (width == 1280) {
                ASSERT_TRUE(drive.press(XK_Up, "[TEST] menus focus=button:Back\n")) << last_focus(run.output());
                ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus focus=button:Configure\n")) << last_focus(run.output());
            } else {
                ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus focus=button:Configure\n")) << last_focus(run.output());
            }
        }
        for (int i = 0; i < 3 && !drive.press(XK_Escape, "[TEST] menus modal closed\n"); ++i) {}
        ASSERT_EQ(last_line(run.output(), "[TEST] menus modal "), "[TEST] menus modal closed");
    }
}
