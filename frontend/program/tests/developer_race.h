// The whole game's race in developer mode, as the inspector's process tests run it: the shipped
// program with the database rows of the synthetic ROM's stand-in microcode
// (ostrevan_with_test_microcode, whose renderer draws the race), installed with its assets (the
// menus on), on the whole game's synthetic ROM, keyed from the boot into race state 3 of course 0.
// Include it after every other header (it brings in X11's).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kravel_test/game_data/whole_game.h"
#include "menu_driver.h"
#include "process_harness.h"
#include "whole_game_view.h"

#include "program_fixture.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace program_test {

class DeveloperRace {
public:
    // Words of the game's path to the race.
    static constexpr std::uint32_t game_mode = 0x8013FF80, race_state = 0x8013FF88;
    static constexpr std::uint32_t title_list_shown = 0x8008EAA0, title_cursor = 0x8019E080;
    static constexpr std::uint32_t mode4_sub_state = 0x8008F290, mode4_module = 0x8008F294;

    // Keys the program with window `w` on display `d` from the boot into race state 3: each step a
    // key pressed (200 ms) and released until the game reaches it, within the step's limit times
    // `scale`. "" when there, else the step not reached.
    static std::string key_into_race_state_3(Display* d, Window w, whole_game::RdramView& rdram, int scale = 1) {
        const auto key = [&](KeySym k, bool down) {
            XRaiseWindow(d, w);
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), down, CurrentTime);
            XSync(d, False);
        };
        struct Step {
            const char* name;
            std::function<bool()> reached;
            KeySym key;
            std::chrono::seconds limit;
        };
        const Step steps[] = {
            {"mode 3", [&] { return rdram.w(game_mode) == 3; }, XK_Return, 40s},
            {"title list", [&] { return rdram.b(title_list_shown) == 1 && rdram.b(title_cursor) == 0; }, XK_Return, 20s},
            {"mode 4", [&] { return rdram.w(game_mode) == 4; }, XK_space, 20s},
            {"mode 4 module 4", [&] { return rdram.w(mode4_sub_state) == 0 && rdram.w(mode4_module) == 4; }, XK_space, 30s},
            {"race state 3", [&] { return rdram.w(game_mode) == 5 && rdram.w(race_state) == 3; }, 0, 60s},
        };
        for (const Step& s : steps) {
            for (auto end = std::chrono::steady_clock::now() + s.limit * scale; !s.reached();) {
                if (std::chrono::steady_clock::now() > end) return std::string("not reached: ") + s.name;
                if (s.key != 0) {
                    key(s.key, true);
                    std::this_thread::sleep_for(200ms);
                    key(s.key, false);
                }
                std::this_thread::sleep_for(100ms);
            }
        }
        return "";
    }

    // The install: the assets, the ROM, developer mode and the inspector's windows (the "Game
    // editor" at `editor`, see inspector_windows_ini).
    void install_files(const std::string& editor) {
        program.assets()
            .rom(kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR).image)
            .file("userdata/graphics.json", R"({"developer_mode": true})")
            .file("xdg/dlr/dlr-imgui.ini", inspector_windows_ini(editor));
    }

    // Launches the program on display `on` with environment `env` and keys it into race state 3:
    // each step a key pressed (200 ms) and released until the game reaches it. False, with the
    // reason in `failure`, when it does not get there.
    bool launch_into_race(Display* on, const std::map<std::string, std::string>& env) {
        d = on;
        program.start({}, env);
        for (auto end = std::chrono::steady_clock::now() + 30s; !rdram.open(run.pid);) {
            if (std::chrono::steady_clock::now() > end) return fail("no RDRAM view");
            std::this_thread::sleep_for(20ms);
        }
        for (auto end = std::chrono::steady_clock::now() + 30s; !(w = find_window(d, DefaultRootWindow(d), title, run.pid));) {
            if (std::chrono::steady_clock::now() > end) return fail("no window");
            std::this_thread::sleep_for(50ms);
        }
        if (before_steps) before_steps();
        const std::string missed = key_into_race_state_3(d, w, rdram);
        if (!missed.empty()) return fail(missed);
        return true;
    }
    // Launches the program on the 1920 x 1200 server `on` (display `name`) into the race, its
    // window moved to fill the screen: "Game Settings" out of the way of the image, the game's own
    // resolution (lavapipe shades few pixels) at aspect ratio `aspect` (0 Original, 1 Expand), no
    // validation layer, the environment then changed by `adjust` when given.
    bool launch_full_screen_race(Display* on, const std::string& name, int aspect,
                                 const std::function<void(std::map<std::string, std::string>&)>& adjust = {}) {
        if (on == nullptr) return fail("no Xvfb of 1920 x 1200");
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        install_files("Pos=10,40\nSize=560,340");
        program.file("zorva_graphics.ini", "resolution=1\r\naspect=" + std::to_string(aspect) + "\r\n");
        auto e = with_renderer_folder({{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", name}}, install);
        e.erase("VK_INSTANCE_LAYERS");
        if (adjust) adjust(e);
        before_steps = [this, on] {
            XMoveResizeWindow(on, w, 0, 0, 1920, 1200);
            XSync(on, False);
        };
        return launch_into_race(on, e);
    }
    bool fail(const std::string& why) {
        failure = why + "\n" + run.output();
        return false;
    }
    void key(KeySym k, bool down) {
        XRaiseWindow(d, w);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), down, CurrentTime);
        XSync(d, False);
    }
    // The pointer on (`px`, `py`) of the window, raised, and 150 ms for the program to see it.
    void move_to(int px, int py) {
        XRaiseWindow(d, w);
        XWarpPointer(d, 0, w, 0, 0, 0, 0, px, py);
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(d, b, down ? True : False, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
    }
    void click_at(int px, int py, unsigned b = 1) {
        move_to(px, py);
        button(b, true);
        button(b, false);
    }
    // A signal quits at once (closing the window would ask first).
    void quit() {
        if (run.pid > 0) {
            ::kill(run.pid, SIGTERM);
            run.wait(10s);
        }
    }

    ProgramRun program = test_microcode_program();
    Install& install = program.install;
    Process& run = program.run;
    whole_game::RdramView rdram;
    Display* d = nullptr;
    Window w = 0;
    std::string failure;
    std::function<void()> before_steps;   // once the window is found, before the first key
};

} // namespace program_test
