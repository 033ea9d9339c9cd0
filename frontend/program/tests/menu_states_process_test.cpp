// The settings modal's states in the window, at 1280 x 720 and 1920 x 1080 (an X server of the
// test's own): a click on each label of the Graphics tab that the machine does not offer changes
// neither the page nor, after an Apply of another change, graphics.json; a tab and a button stay
// lit (in the window's pixels) when the pointer moves from their padding onto their text; the
// Controls list at its end and a mod's options page scrolled to its last row keep the end at the
// end and the focused row inside the view with its margin when the window is resized between the
// two sizes; and Escapes 80 ms (and 20 ms) apart over the running game each open or close
// the modal once.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "kravel_test/process.h"
#include "process_harness.h"
#include "menu_driver.h"
#include "window_reports.h"

using namespace program_test;

namespace {

class MenuStatesInTheWindow : public MenusOnOwnServer {
protected:
    // A click at (px, py), the pointer there first.
    void click(int px, int py) {
        drive->point_at(px, py, 60ms);
        drive->press_button(1, true, 100ms);
        drive->press_button(1, false, 100ms);
    }
    // The settled line with the prefix once `wanted` holds of it, or as it stands after 30 s.
    template <typename Wanted>
    std::string line_once(const std::string& prefix, Wanted wanted) {
        std::string line = settled(run, prefix);
        for (const auto until = std::chrono::steady_clock::now() + 30s;
             !wanted(line) && std::chrono::steady_clock::now() < until;)
            line = settled(run, prefix);
        return line;
    }
    const fs::path graphics_file() const { return install->dir / "userdata" / "graphics.json"; }
};

struct Choice {
    std::string option, label;
    bool enabled = false;
    UiBox box;
};

// "<option>:<label>:<0|1>@<box>;..." after the prefix.
std::vector<Choice> parse_choices(const std::string& line, const std::string& prefix) {
    std::vector<Choice> out;
    std::stringstream ss(line.substr(std::min(prefix.size(), line.size())));
    for (std::string item; std::getline(ss, item, ';');) {
        const size_t at = item.rfind('@'), c1 = item.find(':'), c2 = item.rfind(':', at);
        if (at == std::string::npos || c1 == std::string::npos || c2 == c1) continue;
        out.push_back({item.substr(0, c1), item.substr(c1 + 1, c2 - c1 - 1), item[c2 + 1] == '1', parse_box(item.substr(at + 1))});
    }
    return out;
}

// "<option id>=<value>" of a values line.
std::string value_of(const std::string& values, const std::string& option) {
    const size_t at = values.find(" " + option + "=") != std::string::npos ? values.find(" " + option + "=") + 1
                                                                            : values.find(";" + option + "=") + 1;
    if (at == 0) return "?";
    const size_t from = at + option.size() + 1;
    return values.substr(from, values.find(';', from) - from);
}

const std::pair<int, int> sizes[] = {{1280, 720}, {1920, 1080}};

} // namespace

TEST_F(MenuStatesInTheWindow, ChoicesTheMachineDoesNotOfferTakeNoClickAndAreNotWrittenAtBothSizes) {
    ASSERT_TRUE(launch());
    WindowDriver& drive = *this->drive;
    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=launcher:Settings\n", 6)) << run.output();
    ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=0\n")) << run.output();
    ASSERT_TRUE(drive.press_until(XK_Right, "[TEST] menus focus=tab:Graphics\n", 3)) << last_focus(run.output());
    ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=1\n")) << run.output();
    const std::string choices_prefix = "[TEST] menus choices tab=1 ";
    const std::string values_prefix = "[TEST] menus values tab=1 ";
    const std::string options_prefix = "[TEST] menus options tab=1 ";
    const std::string want_ar[] = {"Original", "Expand"};
    for (size_t round = 0; round < 2; ++round) {
        const auto [width, height] = sizes[round];
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        resize(width, height);
        const std::string msaa_file = json_member(graphics_file(), ".msaa_option");
        const std::string ds_file = json_member(graphics_file(), ".ds_option");
        ASSERT_FALSE(msaa_file.empty()) << "the first run writes the file";
        const std::string values_before = settled(run, values_prefix);
        std::vector<Choice> choices = parse_choices(settled(run, choices_prefix), choices_prefix);
        int msaa_off = 0, ds_off = 0;
        for (const Choice& c : choices) {
            msaa_off += c.option == "msaa_option" && !c.enabled;
            ds_off += c.option == "ds_option" && !c.enabled;
        }
        // Lavapipe has no programmable sample positions; the resolution is Auto.
        ASSERT_EQ(msaa_off, 3) << last_line(run.output(), choices_prefix);
        ASSERT_EQ(ds_off, 3) << last_line(run.output(), choices_prefix);
        for (const char* option_id : {"msaa_option", "ds_option"})
            for (size_t i = 0; i < 3; ++i) {
                const std::string option = option_id;
                // The label from the reporter's last line, scrolled into the page's view by the wheel.
                auto find = [&] {
                    choices = parse_choices(settled(run, choices_prefix), choices_prefix);
                    Choice found;
                    size_t n = 0;
                    for (const Choice& c : choices)
                        if (c.option == option && n++ == i) found = c;
                    return found;
                };
                Choice c = find();
                SCOPED_TRACE(option + " " + c.label);
                ListView page = parse_list(settled(run, options_prefix));
                for (int notch = 0; notch < 20 && !page.inside(c.box); ++notch) {
                    pointer(page.list.x + page.list.w / 2, page.list.y + page.list.h / 2);
                    wheel(c.box.y > page.list.y);
                    page = parse_list(settled(run, options_prefix));
                    c = find();
                }
                ASSERT_TRUE(page.inside(c.box)) << last_line(run.output(), choices_prefix);
                click(c.box.x + c.box.w / 2, c.box.y + c.box.h / 2);
            }
        std::this_thread::sleep_for(500ms);
        const std::string values_after = settled(run, values_prefix);
        EXPECT_EQ(value_of(values_after, "msaa_option"), value_of(values_before, "msaa_option")) << values_after;
        EXPECT_EQ(value_of(values_after, "ds_option"), value_of(values_before, "ds_option")) << values_after;
        EXPECT_EQ(values_after, values_before);
        // An offered change applied by the page's key (F) writes the file; the refused options in
        // it stay as they were.
        Choice ar;
        for (const Choice& c : parse_choices(settled(run, choices_prefix), choices_prefix))
            if (c.option == "ar_option" && c.label == want_ar[round]) ar = c;
        ListView page = parse_list(settled(run, options_prefix));
        for (int notch = 0; notch < 20 && !page.inside(ar.box); ++notch) {
            pointer(page.list.x + page.list.w / 2, page.list.y + page.list.h / 2);
            wheel(ar.box.y > page.list.y);
            page = parse_list(settled(run, options_prefix));
            for (const Choice& c : parse_choices(settled(run, choices_prefix), choices_prefix))
                if (c.option == "ar_option" && c.label == want_ar[round]) ar = c;
        }
        ASSERT_TRUE(ar.enabled && page.inside(ar.box)) << last_line(run.output(), choices_prefix);
        click(ar.box.x + ar.box.w / 2, ar.box.y + ar.box.h / 2);
        ASSERT_TRUE(run.wait_for_text("[TEST] menus focus=row:ar_option:" + want_ar[round] + "\n", 10s)) << last_focus(run.output());
        drive.key(XK_f);
        EXPECT_TRUE(wait_for_json(graphics_file(), ".ar_option", "\"" + want_ar[round] + "\"")) << json_member(graphics_file(), ".");
        EXPECT_EQ(json_member(graphics_file(), ".msaa_option"), msaa_file);
        EXPECT_EQ(json_member(graphics_file(), ".ds_option"), ds_file);
    }
}

TEST_F(MenuStatesInTheWindow, ATabAndAButtonStayLitWithThePointerOnTheirTextAtBothSizes) {
    write_twelve_mods(install->dir / "userdata" / "mods");
    ASSERT_TRUE(launch());
    WindowDriver& drive = *this->drive;
    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=launcher:Mods\n", 6)) << run.output();
    ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=4\n")) << run.output();
    const std::string tabs_prefix = "[TEST] menus tabs ";
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        resize(width, height);
        const std::string tabs_line = settled(run, tabs_prefix);
        const size_t sound_at = tabs_line.find("Sound=");
        ASSERT_NE(sound_at, std::string::npos) << tabs_line;
        const UiBox sound = parse_box(tabs_line.substr(sound_at + 6));
        const std::string boxes = settled(run, "[TEST] menus mods boxes ");
        const UiBox configure = parse_box(boxes.substr(boxes.find(" configure=") + 11));
        ASSERT_GT(configure.w, 0) << boxes;
        // The tab lights its text; the button its border and background (Secondary, orange).
        auto tab_lit = [&](const Screenshot& s) {
            return count_pixels(s, sound, [](const uint8_t* p, int, int) { return std::min({p[0], p[1], p[2]}) >= 185; });
        };
        const UiBox pad_patch{configure.x + 3, configure.y + configure.h / 2 - 4, 5, 8};
        auto button_red = [&](const Screenshot& s) {
            return count_pixels(s, pad_patch, [](const uint8_t* p, int, int) { return int(p[0]); }) / (5 * 8);
        };
        struct Target {
            const char* name;
            UiBox box;
            int pad_x, pad_y;
            std::function<int(const Screenshot&)> measure;
            int lit_above;  // a measure above the resting one by this much is lit
        } targets[] = {
            {"the Sound tab", sound, sound.x + sound.w / 2, sound.y + 4, tab_lit, 10},
            {"the Configure button", configure, configure.x + 5, configure.y + configure.h / 2, button_red, 25},
        };
        for (const Target& t : targets) {
            SCOPED_TRACE(t.name);
            pointer(width - 2, height - 2);
            std::this_thread::sleep_for(600ms);
            ASSERT_TRUE(grab());
            const int rest = t.measure(shot);
            pointer(t.pad_x, t.pad_y);
            EXPECT_TRUE(grab_until([&] { return t.measure(shot) >= rest + t.lit_above; }))
                << "the padding lit nothing: " << t.measure(shot) << " at rest " << rest;
            const int on_padding = t.measure(shot);
            pointer(t.box.x + t.box.w / 2, t.box.y + t.box.h / 2);
            // Lit in every grab over a second with the pointer on the text.
            for (int i = 0; i < 5; ++i) {
                std::this_thread::sleep_for(200ms);
                ASSERT_TRUE(grab());
                EXPECT_GE(t.measure(shot), rest + t.lit_above)
                    << "off with the pointer on the text: " << t.measure(shot) << ", " << on_padding << " on the padding, "
                    << rest << " at rest";
            }
            EXPECT_NEAR(t.measure(shot), on_padding, std::max(3, on_padding / 5));
        }
    }
}

TEST_F(MenuStatesInTheWindow, AResizeKeepsTheFocusedRowInViewAndTheEndAtTheEnd) {
    write_twelve_mods(install->dir / "userdata" / "mods");
    ASSERT_TRUE(launch());
    WindowDriver& drive = *this->drive;
    resize(1280, 720);
    // The Controls list scrolled to its end by the wheel over it.
    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=launcher:Controls\n", 6)) << run.output();
    ASSERT_TRUE(drive.press(XK_Return, "[TEST] menus modal open tab=3\n")) << run.output();
    ListView v = parse_list(line_once(list_prefix, [](const std::string& l) { return parse_list(l).most > 0; }));
    ASSERT_GT(v.most, 0) << last_line(run.output(), list_prefix);
    pointer(v.list.x + v.list.w / 2, v.list.y + v.list.h / 2);
    for (int i = 0; i < v.most / 30 + 4; ++i) wheel(true);
    v = parse_list(line_once(list_prefix, [](const std::string& l) { const ListView n = parse_list(l); return n.scroll == n.most; }));
    ASSERT_EQ(v.scroll, v.most) << "at the end";
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1280, 720}}) {
        SCOPED_TRACE("Controls at " + std::to_string(width) + "x" + std::to_string(height));
        resize(width, height);
        const ListView now = parse_list(line_once(list_prefix, [&](const std::string& l) {
            return parse_list(l).list.h != v.list.h && std::abs(parse_list(l).scroll - parse_list(l).most) <= 1;
        }));
        EXPECT_NE(now.list.h, v.list.h) << "laid out anew";
        EXPECT_NEAR(now.scroll, now.most, 1) << "the end stays at the end";
        v = now;
    }

    // Mod 00's options, walked down to the last; the window resized between the two sizes.
    const std::string tabs_line = settled(run, "[TEST] menus tabs ");
    const UiBox mods_tab = parse_box(tabs_line.substr(tabs_line.find("Mods=") + 5));
    click(mods_tab.x + mods_tab.w / 2, mods_tab.y + mods_tab.h / 2);
    ASSERT_TRUE(run.wait_for_text("[TEST] menus modal open tab=4\n", 20s)) << run.output();
    pointer(1278, 718);
    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=mod:0\n", 4)) << last_focus(run.output());
    const std::string boxes = settled(run, "[TEST] menus mods boxes ");
    const UiBox configure = parse_box(boxes.substr(boxes.find(" configure=") + 11));
    ASSERT_GT(configure.w, 0) << boxes;
    const std::string back = "[TEST] menus focus=button:Back\n";
    const size_t backs = drive.count(back);
    click(configure.x + configure.w / 2, configure.y + configure.h / 2);
    const std::string mod_options_prefix = "[TEST] menus options tab=mod ";
    ASSERT_TRUE(run.wait_for_text(mod_options_prefix, 20s)) << run.output();
    ASSERT_TRUE(drive.wait_count(back, backs + 1, 20s)) << last_focus(run.output());
    pointer(1278, 718);
    ASSERT_TRUE(drive.press_until(XK_Down, "[TEST] menus focus=row:opt00", 4)) << last_focus(run.output());
    char id[8];
    for (int k = 1; k < 24; ++k) {
        std::snprintf(id, sizeof id, "opt%02d", k);
        ASSERT_TRUE(drive.press(XK_Down, std::string("[TEST] menus focus=row:") + id)) << last_focus(run.output());
    }
    // The last row inside the view with the rows' 16 dp margin, less a pixel of rounding.
    auto row_in_view = [&](const std::string& name, int height) {
        const int margin = int(std::floor(16 * height / 1080.0)) - 1;
        const ListView page = parse_list(line_once(mod_options_prefix, [&](const std::string& l) {
            const ListView now = parse_list(l);
            for (const auto& [n, b] : now.rows)
                if (n == name) return b.y >= now.list.y + margin && b.y + b.h <= now.list.y + now.list.h - margin;
            return false;
        }));
        UiBox b{};
        for (const auto& [n, r] : page.rows)
            if (n == name) b = r;
        EXPECT_GT(b.h, 0) << name << " not listed: " << last_line(run.output(), mod_options_prefix);
        EXPECT_GE(b.y, page.list.y + margin) << name << " above the view's margin: " << b.y << " in " << page.list.y << "+"
                                             << page.list.h;
        EXPECT_LE(b.y + b.h, page.list.y + page.list.h - margin)
            << name << " below the view's margin: " << b.y << "+" << b.h << " in " << page.list.y << "+" << page.list.h;
        EXPECT_TRUE(grab_until([&] { return text_pixels(shot, b) > 10; })) << name << " not drawn at " << b.x << "," << b.y;
        return page;
    };
    const ListView at_end = row_in_view("opt23", 720);
    EXPECT_GT(at_end.scroll, 0) << "the page follows the focus down";
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
        SCOPED_TRACE("options at " + std::to_string(width) + "x" + std::to_string(height));
        resize(width, height);
        row_in_view("opt23", height);
        EXPECT_EQ(last_focus(run.output()), "row:opt23");
    }
    // Up one row after the resize: the focus moves from where it was.
    ASSERT_TRUE(drive.press(XK_Up, "[TEST] menus focus=row:opt22")) << last_focus(run.output());
    row_in_view("opt22", 1080);
}

TEST_F(MenuStatesInTheWindow, EachEscapeOverTheRunningGameOpensOrClosesTheSettingsOnce) {
    ASSERT_TRUE(launch());
    WindowDriver& drive = *this->drive;
    const size_t nones = drive.count("[TEST] menus focus=none\n");
    ASSERT_TRUE(drive.press_until(XK_Up, "[TEST] menus focus=launcher:Start Game\n", 6)) << last_focus(run.output());
    drive.key(XK_Return);
    ASSERT_TRUE(drive.wait_count("[TEST] menus focus=none\n", nones + 1, 20s)) << "the game started\n" << run.output();
    std::this_thread::sleep_for(2s);
    const std::string modal = "[TEST] menus modal ";
    std::chrono::milliseconds apart = 80ms;
    auto state_after = [&](int presses) {
        for (int i = 0; i < presses; ++i) {
            drive.key(XK_Escape);
            std::this_thread::sleep_for(apart);
        }
        std::this_thread::sleep_for(1500ms);
        return settled(run, modal);
    };
    // Three rounds 80 ms apart, then three 20 ms apart, several to a frame (sent closer, the
    // window system takes a release and the next press for a held key).
    for (int round = 0; round < 6; ++round) {
        if (round == 3) apart = 20ms;
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(apart.count()) + " ms apart");
        ASSERT_NE(settled(run, modal).find("closed"), std::string::npos) << last_line(run.output(), modal);
        EXPECT_NE(state_after(9).find("open tab="), std::string::npos) << "nine from closed: open";
        // Closed again by one press (a second when the nine left it closed).
        if (settled(run, modal).find("open tab=") != std::string::npos) {
            ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus modal closed\n")) << run.output();
        }
        EXPECT_NE(state_after(10).find("closed"), std::string::npos) << "ten from closed: closed";
        if (settled(run, modal).find("open tab=") != std::string::npos) {
            ASSERT_TRUE(drive.press(XK_Escape, "[TEST] menus modal closed\n")) << run.output();
        }
    }
}
