// The test build's menu reporter lines (DOUBLES_MENUS=3) read back: boxes, the last and the
// settled line of a kind, scrolling lists, and text lit in a box of the window; and the menus'
// tests on an X server of their own size, and a mods folder for them to list.
// Include it after every other header (it brings in X11's).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "menu_driver.h"
#include "own_x_server.h"
#include "program_fixture.h"

namespace program_test {

inline std::string last_line(const std::string& out, const std::string& prefix) {
    std::string found;
    for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1))
        if (at == 0 || out[at - 1] == '\n') found = out.substr(at, out.find('\n', at) - at);
    return found;
}

// The reporter's last line with the prefix once it has not changed for 0.3 s.
inline std::string settled(const Process& run, const std::string& prefix) {
    std::string line = last_line(run.output(), prefix);
    for (int calm = 0, t = 0; calm < 6 && t < 400; ++t) {
        std::this_thread::sleep_for(50ms);
        const std::string now = last_line(run.output(), prefix);
        calm = now == line ? calm + 1 : 0;
        line = now;
    }
    return line;
}

inline UiBox parse_box(const std::string& text) {
    UiBox b{-1, -1, 0, 0};
    std::sscanf(text.c_str(), "%d,%d,%d,%d", &b.x, &b.y, &b.w, &b.h);
    return b;
}

// Pixels of the label's box lit as text is (a light colour on the dark rows).
inline int text_pixels(const Screenshot& shot, const UiBox& b) {
    return count_pixels(shot, b, [](const uint8_t* p, int, int) { return std::max({p[0], p[1], p[2]}) >= 140; });
}

// A scrolling list as the reporter gives it (list=<box> scroll=<top>/<most> [thumb=<box>]
// rows=<name>@<box>;...).
struct ListView {
    UiBox list, thumb;
    int scroll = -1, most = -1;
    std::vector<std::pair<std::string, UiBox>> rows;  // a name, its box on screen
    bool inside(const UiBox& b) const { return b.y >= list.y && b.y + b.h <= list.y + list.h && b.h > 0; }
};

inline ListView parse_list(const std::string& line) {
    ListView v;
    auto word = [&](const std::string& key) {
        const size_t at = line.find(" " + key + "=");
        if (at == std::string::npos) return std::string();
        const size_t from = at + key.size() + 2;
        return line.substr(from, line.find(' ', from) - from);
    };
    v.list = parse_box(word("list"));
    v.thumb = parse_box(word("thumb"));
    std::sscanf(word("scroll").c_str(), "%d/%d", &v.scroll, &v.most);
    const size_t rows = line.find(" rows=");
    if (rows == std::string::npos) return v;
    std::stringstream ss(line.substr(rows + 6));
    for (std::string item; std::getline(ss, item, ';');) {
        const size_t at = item.rfind('@');
        if (at != std::string::npos) v.rows.push_back({item.substr(0, at), parse_box(item.substr(at + 1))});
    }
    return v;
}

inline const std::string list_prefix = "[TEST] menus bindings list=";
inline const std::string header_prefix = "[TEST] menus header tab=";

// The menus' tests on an X server of their own, larger than the tests' shared one: the doubles
// build with its assets on the synthetic ROM, the menu reporter on, driven through XTest. On a
// failure the program's output and the last grab stay in the test's folder, named after the
// test suite (MenusInTheWindow: menus_in_the_window.log and .ppm).
class MenusOnOwnServer : public ProgramWithWindow {
protected:
    void set_up() override {
        x.emplace(1920, 1200);
        ASSERT_NE(x->d, nullptr) << "no Xvfb of 1920 x 1200 could be started";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        program.set("DISPLAY", x->name);
    }
    void TearDown() override {
        if (!HasFailure() || run.pid <= 0) return;
        std::string name;
        for (const char c : std::string(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name())) {
            if (std::isupper(static_cast<unsigned char>(c)) && !name.empty()) name += '_';
            name += char(std::tolower(static_cast<unsigned char>(c)));
        }
        std::ofstream(name + ".log") << run.output();
        if (shot.width > 0) shot.save(name + ".ppm");
    }

    // Starts the program, waits for the launcher's first frame and gives its window the keyboard.
    testing::AssertionResult launch() {
        program.start();
        if (!run.wait_for_text("[TEST] menus launcher frame=", 90s)) return testing::AssertionFailure() << run.output();
        drive.emplace(run, x->d);
        if (drive->w == 0) return testing::AssertionFailure() << "no window\n" << run.output();
        drive->settle();
        return testing::AssertionSuccess();
    }
    bool grab() {
        XSync(x->d, False);
        return grab_window(title, run.pid, shot, x->d);
    }
    // Grabs until `drawn` holds of the shot, or for 20 s: the reporter gives the layout of the
    // frame the menus built, which a loaded host may present a while later.
    template <typename Drawn>
    bool grab_until(Drawn drawn) {
        for (const auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            if (grab() && drawn()) return true;
            std::this_thread::sleep_for(200ms);
        }
        return grab() && drawn();
    }
    void pointer(int px, int py) {
        XWarpPointer(x->d, 0, drive->w, 0, 0, 0, 0, px, py);
        XSync(x->d, False);
        std::this_thread::sleep_for(60ms);
    }
    // A wheel notch over the pointer, down or up.
    void wheel(bool down) {
        XTestFakeButtonEvent(x->d, down ? 5 : 4, True, CurrentTime);
        XTestFakeButtonEvent(x->d, down ? 5 : 4, False, CurrentTime);
        XSync(x->d, False);
    }
    // The window at the server's top left corner, `width` x `height`, once the server says so
    // (5 s at most), then settled.
    void resize(int width, int height) {
        XMoveResizeWindow(x->d, drive->w, 0, 0, unsigned(width), unsigned(height));
        XSync(x->d, False);
        for (int i = 0; i < 100; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(x->d, drive->w, &a) && a.width == width && a.height == height) break;
            std::this_thread::sleep_for(50ms);
        }
        drive->settle();
    }

    std::optional<OwnXServer> x;
    ProgramRun program = menus_program();
    Install* install = &program.install;
    Process& run = program.run;
    Screenshot shot;
    std::optional<WindowDriver> drive;
};

// Twelve folder mods, "Mod 00" to "Mod 11"; the first has 24 options (every fourth a switch, the
// others a choice of two).
inline void write_twelve_mods(const fs::path& folder) {
    for (int i = 0; i < 12; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "mod_%02d", i);
        fs::create_directories(folder / id);
        std::string j = std::string("{\"game_id\": \"universal\", \"id\": \"") + id + "\", \"display_name\": \"Mod " +
                        std::string(id + 4) + "\", \"version\": \"1.0.0\", \"authors\": [\"A\"], " +
                        "\"minimum_kravel_version\": \"0.1.0\"";
        if (i == 0) {
            j += ", \"config_schema\": {\"options\": [";
            for (int k = 0; k < 24; ++k) {
                char o[16];
                std::snprintf(o, sizeof o, "opt%02d", k);
                j += std::string(k ? ", " : "") + "{\"id\": \"" + o + "\", \"name\": \"Option " + std::to_string(k) + "\", " +
                     (k % 4 == 3 ? "\"type\": \"Bool\", \"default\": false}"
                                 : "\"type\": \"Enum\", \"options\": [\"Off\", \"On\"], \"default\": \"Off\"}");
            }
            j += "]}";
        }
        std::ofstream(folder / id / "mod.json") << j << "}";
    }
}

} // namespace program_test
