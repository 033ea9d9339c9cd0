// A race of game type 3 in the program's test build, as the renderer receives it: the start
// ticker's banner strip over the countdown and the countdown's digits.
#include <gtest/gtest.h>

#include "kravel_test/race_data.h"
#include "process_harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_fixture.h"

using namespace program_test;

namespace race_start {


// A texture rectangle of a task: the image loaded last, its corners, the primitive and the
// environment colour set last before it.
struct Rect {
    std::uint32_t image = 0, prim = 0, env = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// A task of game mode 5 whose list holds a HUD pass, with the race as that pass began.
struct Task {
    long long counter = -1, state = -1, phase = -1;
    std::vector<Rect> rects;
};

// The tasks of the doubles program's "task hud=" reports that hold a HUD pass, in order.
std::vector<Task> tasks_of(const std::string& out) {
    std::vector<Task> tasks;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        Task t;
        int at = 0;
        if (std::sscanf(line.c_str(), "[TEST] task hud=%*[01] counter=%lld state=%lld phase=%lld rects=%n", &t.counter, &t.state,
                        &t.phase, &at) != 3 ||
            at == 0) {
            continue;
        }
        std::istringstream items(line.substr(std::size_t(at)));
        for (std::string item; std::getline(items, item, ';');) {
            Rect r;
            if (std::sscanf(item.c_str(), "%x@%d,%d,%d,%d/%x/%x", &r.image, &r.x0, &r.y0, &r.x1, &r.y1, &r.prim, &r.env) == 7) {
                t.rects.push_back(r);
            }
        }
        tasks.push_back(t);
    }
    return tasks;
}

class RaceStart : public ProgramWithWindow {};

// Game type 3 from a fresh data folder: eight vehicles, the countdown from race frame 150 on, one
// task a frame. Each frame drawn in race state 2 (the race is never drawn in state 0) before the
// ticker stops (e = n - 150 < 106) draws the banner strip once, from the strip's colour-index
// image: texture rectangle E44BC32C 000402D0, (16, 180)-(303, 203), with the environment alpha
// 255 from race frame 2, then from frame 171 25 less a frame down to 0; no strip after frame 255.
// The HUD update runs before the countdown step of its frame, so a frame's task draws the digit
// of the phase the frame before left: phase 1's (0x80082B6C) and phase 2's (0x80082B60) at the
// layout's (89, 103) for 45 frames each, phase 3's (0x80082B78) 8 pixels higher for the 10 frames
// up to the countdown's end (frame 150 + 205), and none before phase 1 or after phase 3.
TEST_F(RaceStart, GameTypeThreeDrawsTheTickerStripAndTheCountdownDigits) {
    namespace race_data = kravel_test::race_data;
    ProgramRun program = race_program(3, true);
    Process& run = program.start();
    const auto ended = [&] {
        const std::string out = run.output();
        return out.find(" counter=365 state=") != std::string::npos || out.find("Failed to find") != std::string::npos ||
               out.find("CPU exception") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + 120s;   // about 13 s unloaded
    while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(request_window_close(title, run.pid));
    EXPECT_TRUE(ends_cleanly(run, 10s));
    const std::string out = run.output();
    ASSERT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
    ASSERT_NE(out.find("[TEST] race requested type=3 course=3\n"), std::string::npos) << out.substr(0, 4000);
    const std::vector<Task> tasks = tasks_of(out);
    ASSERT_GE(tasks.size(), 365u) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);

    // The digit's image by race phase (none for 0): the race data gives each digit its own.
    const auto digit = [](long long phase) -> std::uint32_t {
        return phase >= 1 && phase <= 3 ? race_data::countdown_image(std::uint32_t(3 - phase)) : 0;
    };
    std::vector<long long> states;
    std::map<long long, int> strips_by_state, digits_by_phase;
    long long phase_before = 0;
    for (std::size_t i = 0; i < tasks.size(); i++) {
        const Task& t = tasks[i];
        const long long n = t.counter;
        SCOPED_TRACE("task of race frame " + std::to_string(n) + ", state " + std::to_string(t.state));
        ASSERT_EQ(n, static_cast<long long>(i) + 1) << "one task a race frame";
        if (states.empty() || states.back() != t.state) states.push_back(t.state);
        std::vector<Rect> strip, digits;
        for (const Rect& r : t.rects) {
            if (r.image == 0x0100A1A8 && r.x0 == 16 && r.y0 == 180) strip.push_back(r);
            for (long long p = 1; p <= 3; p++) {
                if (r.image == digit(p)) digits.push_back(r);
            }
        }
        if ((t.state == 0 || t.state == 2) && n - 150 < 106) {
            ASSERT_EQ(strip.size(), 1u);
            EXPECT_EQ(strip[0].x1, 303);
            EXPECT_EQ(strip[0].y1, 203);
            if (n >= 2) {
                const long long alpha = n <= 170 ? 255 : std::max(0LL, 255 - 25 * (n - 170));
                EXPECT_EQ(strip[0].env >> 8, 0xFFFFFFu) << "white";
                EXPECT_EQ(strip[0].env & 0xFF, std::uint32_t(alpha));
            }
            strips_by_state[t.state]++;
        } else {
            EXPECT_TRUE(strip.empty());
        }
        const std::uint32_t want = digit(phase_before);
        if (want == 0) {
            EXPECT_TRUE(digits.empty()) << "a digit after phase " << phase_before;
        } else {
            ASSERT_EQ(digits.size(), 1u) << "phase " << phase_before;
            EXPECT_EQ(digits[0].image, want);
            EXPECT_EQ(digits[0].x0, 89);
            EXPECT_EQ(digits[0].y0, phase_before == 3 ? 95 : 103);
            digits_by_phase[phase_before]++;
        }
        phase_before = t.phase;
    }
    EXPECT_EQ(states, (std::vector<long long>{1, 2, 3}));
    EXPECT_EQ(strips_by_state, (std::map<long long, int>{{2, 254}})) << "the strip in the frames 2 to 255";
    EXPECT_EQ(digits_by_phase, (std::map<long long, int>{{1, 45}, {2, 45}, {3, 10}}));
}

} // namespace race_start
