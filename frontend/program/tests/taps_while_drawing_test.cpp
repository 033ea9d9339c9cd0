// Short key presses reach the game's menus however slowly the renderer draws them: the test build
// that draws with the synthetic ROM's stand-in microcode (what scripts/demo runs), installed with
// its menus' assets and the renderer's default settings, confined to two cores (taskset) and
// running as a user's program does, is driven through the title menu and game mode 4's screens
// by XTest taps of 100 ms, at least a second apart. Each tap must be taken: the title list's
// cursor, the course selection's course and the screens' confirms move on by one, read from the
// game's RDRAM. On two cores lavapipe draws these screens at a few frames a second while the game
// reads its controllers 30 times a second.
#include <gtest/gtest.h>

#include "kravel_test/game_data/whole_game.h"
#include "platform/sanitizers.h"
#include "process_harness.h"
#include "whole_game_view.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "x11_windows.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "program_fixture.h"

using namespace program_test;

namespace taps_while_drawing {

using whole_game::RdramView;

// Words of the game's path (as the whole-game tests read them).
constexpr std::uint32_t game_mode = 0x8013FF80, phase = 0x8008EA7C, title_image = 0x8008EA78, music_song = 0x80109BC8,
                        title_list_shown = 0x8008EAA0, title_cursor = 0x8019E080, mode4_sub_state = 0x8008F290,
                        mode4_module = 0x8008F294, course_index = 0x8013FF9B, fade_alpha = 0x8019EDDF,
                        frame_driver_calls = 0x8008B848, next_framebuffer = 0x8008B85C,
                        // Mode 4's first screen's confirmation panel; the course selection's detail view.
                        panel_open = 0x8019E6A8, course_detail_shown = 0x8019E7E2;

constexpr int scale = KRAVEL_ASAN ? 3 : 1;

class TapsWhileDrawing : public ProgramWithWindow {
protected:
    void set_up() override {
        d_ = display();
        ASSERT_NE(d_, nullptr);
        program_.start({}, {}, {"taskset", "-c", "0,1"});
        ASSERT_GT(run_.pid, 0);
        bool mapped = false;
        for (const auto end = std::chrono::steady_clock::now() + 30s; !(mapped = rdram_.open(run_.pid)) &&
                                                                      std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(mapped) << run_.output();
    }
    void TearDown() override {
        if (run_.pid <= 0) return;
        kill(run_.pid, SIGTERM);
        const int status = run_.wait(20s);
        EXPECT_TRUE(closed_cleanly(status, run_.output())) << "status " << status << "\n" << run_.output();
    }

    bool wait_until(const std::function<bool()>& reached, std::chrono::milliseconds limit) {
        for (const auto end = std::chrono::steady_clock::now() + limit; !reached();) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    std::string words() const {
        return "game_mode=" + std::to_string(rdram_.w(game_mode)) + " list_shown=" + std::to_string(rdram_.b(title_list_shown)) +
               " cursor=" + std::to_string(rdram_.b(title_cursor)) + " sub_state=" + std::to_string(rdram_.w(mode4_sub_state)) +
               " module=" + std::to_string(rdram_.w(mode4_module)) + " course=" + std::to_string(rdram_.b(course_index)) +
               " fade_alpha=" + std::to_string(rdram_.b(fade_alpha));
    }
    // A tap: the key down for 100 ms, then up; it begins at least a second after the last one.
    void tap(KeySym k) {
        std::this_thread::sleep_until(last_tap_ + 1s);
        if (!w_) w_ = find_window(d_, DefaultRootWindow(d_), "BRANDOVIL - Ostrevan", run_.pid);
        if (w_) {
            XRaiseWindow(d_, w_);
            XSetInputFocus(d_, w_, RevertToParent, CurrentTime);
        }
        last_tap_ = std::chrono::steady_clock::now();
        XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, k), True, CurrentTime);
        XFlush(d_);
        std::this_thread::sleep_for(100ms);
        XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, k), False, CurrentTime);
        XFlush(d_);
    }
    // One tap of `k` that must be taken: `taken` holds within `limit` (3 s; a confirm that fades
    // the screen out first takes longer) and still holds a second after (a press taken twice
    // would move on again).
    void expect_taken(const char* what, KeySym k, const std::function<bool()>& taken, std::chrono::milliseconds limit = 3s) {
        SCOPED_TRACE(what);
        const std::string before = words();
        tap(k);
        ASSERT_TRUE(wait_until(taken, scale * limit)) << "before: " << before << "\nafter:  " << words();
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(taken()) << "taken more than once: " << words();
    }
    // Frames the game built a second over the next `seconds` (the frame driver's calls that moved
    // the next framebuffer on).
    double frames_built_a_second(double seconds) {
        whole_game::BuiltFrames frames{rdram_.w(frame_driver_calls), rdram_.w(next_framebuffer)};
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
            const std::uint32_t c = rdram_.w(frame_driver_calls), i = rdram_.w(next_framebuffer);
            frames.sample(c, i);
            std::this_thread::sleep_for(250us);
        }
        return frames.built / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    Display* d_ = nullptr;
    ProgramRun program_ =
        whole_game_program(kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR).image, OSTREVAN_WITH_TEST_MICROCODE);
    Process& run_ = program_.run;
    RdramView rdram_;
    Window w_ = 0;
    std::chrono::steady_clock::time_point last_tap_{};
};

// The title menu: START (Return) shows the list, twelve stick taps down and up (S, W) move its
// cursor by one each, and A (Space) confirms option 1; on game mode 4's first screen A opens the
// confirmation panel, B (left Shift) closes it, A opens it again and confirms; on the course
// selection twelve stick taps right and left (D, A) move the course by one each, A opens the
// course's detail view, B closes it, A opens it again and leaves. (Under the sanitizers the list
// alone.)
TEST_F(TapsWhileDrawing, EveryTapOf100MsIsTakenByTheTitleListAndMode4sScreens) {
    ASSERT_TRUE(wait_until([&] { return rdram_.w(game_mode) == 0 && rdram_.b(phase) == 0 && rdram_.w(title_image) == 0 &&
                                        rdram_.b(music_song) == 0x14; },
                           scale * 60s))
        << words() << "\n" << run_.output();
    // The start-up screens take a key only at their own moments: Return until the title menu.
    for (const auto end = std::chrono::steady_clock::now() + scale * 30s;
         rdram_.w(game_mode) != 3 && std::chrono::steady_clock::now() < end;) {
        tap(XK_Return);
        wait_until([&] { return rdram_.w(game_mode) == 3; }, 1s);
    }
    ASSERT_EQ(rdram_.w(game_mode), 3u) << words();
    // The title menu faded in: START shows the list.
    ASSERT_TRUE(wait_until([&] { return rdram_.b(fade_alpha) == 0; }, scale * 10s)) << words();
    ASSERT_NO_FATAL_FAILURE(expect_taken("Return shows the list", XK_Return,
                 [&] { return rdram_.b(title_list_shown) == 1 && rdram_.b(title_cursor) == 0; }));
    std::printf("the title list: %.1f frames built a second\n", frames_built_a_second(2.0));
    for (int k = 0; k < 12; k++) {
        const std::string what = "title list tap " + std::to_string(k + 1);
        const std::uint8_t want = k % 2 == 0 ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE(expect_taken(what.c_str(), k % 2 == 0 ? XK_s : XK_w, [&] { return rdram_.b(title_cursor) == want; }));
    }
    // Under the sanitizers, where lavapipe's frames are slower still, the run ends at the list.
    if (KRAVEL_ASAN) return;
    ASSERT_NO_FATAL_FAILURE(expect_taken("down to option 1", XK_s, [&] { return rdram_.b(title_cursor) == 1; }));
    ASSERT_NO_FATAL_FAILURE(expect_taken("Space confirms option 1", XK_space,
                 [&] { return rdram_.w(game_mode) == 4 && rdram_.w(mode4_sub_state) == 1; }, 20s));
    // Mode 4's first screen, faded in.
    ASSERT_TRUE(wait_until([&] { return rdram_.w(mode4_module) == 0 && rdram_.b(fade_alpha) == 0; }, scale * 10s)) << words();
    ASSERT_NO_FATAL_FAILURE(expect_taken("A opens the first screen's panel", XK_space, [&] { return rdram_.b(panel_open) == 1; }));
    ASSERT_NO_FATAL_FAILURE(
        expect_taken("B closes the panel", XK_Shift_L, [&] { return rdram_.b(panel_open) == 0 && rdram_.w(mode4_module) == 0; }));
    ASSERT_NO_FATAL_FAILURE(expect_taken("A opens the panel again", XK_space, [&] { return rdram_.b(panel_open) == 1; }));
    ASSERT_NO_FATAL_FAILURE(expect_taken("A confirms the first screen", XK_space, [&] { return rdram_.w(mode4_module) == 1; }, 20s));
    ASSERT_TRUE(wait_until([&] { return rdram_.b(fade_alpha) == 0; }, scale * 10s)) << words();
    std::printf("the course selection: %.1f frames built a second\n", frames_built_a_second(2.0));
    const std::uint8_t first = rdram_.b(course_index);
    for (int k = 0; k < 12; k++) {
        const std::string what = "course selection tap " + std::to_string(k + 1);
        const std::uint8_t want = k % 2 == 0 ? std::uint8_t((first + 1) % 6) : first;
        ASSERT_NO_FATAL_FAILURE(expect_taken(what.c_str(), k % 2 == 0 ? XK_d : XK_a, [&] { return rdram_.b(course_index) == want; }));
    }
    ASSERT_NO_FATAL_FAILURE(
        expect_taken("A opens the course's detail view", XK_space, [&] { return rdram_.b(course_detail_shown) != 0; }));
    ASSERT_NO_FATAL_FAILURE(expect_taken("B closes it", XK_Shift_L, [&] { return rdram_.b(course_detail_shown) == 0; }));
    ASSERT_NO_FATAL_FAILURE(expect_taken("A opens it again", XK_space, [&] { return rdram_.b(course_detail_shown) != 0; }));
    ASSERT_NO_FATAL_FAILURE(expect_taken("A leaves the course selection", XK_space, [&] { return rdram_.w(mode4_module) != 1; }, 20s));
}

} // namespace taps_while_drawing
