// Short key presses reach the game: the shipped program on the whole game's synthetic ROM, driven
// through the title menu and game mode 4's screens by XTest taps of 100 ms, each made while the
// game's threads are held still (ptrace), so that no controller read of the game falls inside
// the tap: what a frame the host takes long over (a shader compile, a loaded machine) does to a
// tap. The window's events go on meanwhile; the game's next read must see the press.
#include <gtest/gtest.h>

#include "kravel_test/game_data/whole_game.h"
#include "platform/sanitizers.h"
#include "process_harness.h"
#include "whole_game_view.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "x11_windows.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace program_test;

namespace short_taps {

using whole_game::RdramView;

// Words of the game's path (as the whole-game tests read them).
constexpr std::uint32_t game_mode = 0x8013FF80, requested_mode = 0x8013FF84, phase = 0x8008EA7C,
                        title_image = 0x8008EA78, music_song = 0x80109BC8, title_list_shown = 0x8008EAA0,
                        title_cursor = 0x8019E080, mode4_sub_state = 0x8008F290, mode4_module = 0x8008F294;

// The program's game threads ("Game Thread <id>"), stopped by ptrace while this lives; the
// program's other threads (the window's event pump among them) run on.
class HeldGameThreads {
public:
    explicit HeldGameThreads(pid_t pid) {
        for (const auto& [tid, name] : threads_of(pid)) {
            if (name.rfind("Game Thread", 0) != 0) continue;
            if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
                failed = true;
                continue;
            }
            held_.push_back(tid);
            if (!stop(tid)) failed = true;
        }
    }
    ~HeldGameThreads() {
        for (const pid_t tid : held_) ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    }
    std::size_t count() const { return held_.size(); }
    bool failed = false;

private:
    // Until the thread is in its interrupt stop; a signal that comes first is delivered.
    static bool stop(pid_t tid) {
        if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) return false;
        for (;;) {
            int status = 0;
            if (waitpid(tid, &status, __WALL) != tid || !WIFSTOPPED(status)) return false;
            if ((status >> 16) == PTRACE_EVENT_STOP) return true;
            ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
            if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) return false;
        }
    }
    std::vector<pid_t> held_;
};

TEST(ShortTaps, TapsOf100MsReachTheTitleMenuAndMode4sScreens) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    Display* d = display();
    ASSERT_NE(d, nullptr);
    constexpr int scale = KRAVEL_ASAN ? 3 : 1;
    Install install(OSTREVAN_SHIPPED);
    write_bytes(install.dir / "base.z64", kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR).image);
    Process run = launch(install, {}, {{"SDL_VIDEODRIVER", "x11"}});
    RdramView rdram;
    const auto mapped_by = std::chrono::steady_clock::now() + 30s;
    bool mapped = false;
    while (!(mapped = rdram.open(run.pid)) && std::chrono::steady_clock::now() < mapped_by) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(mapped) << run.output();
    const auto wait_until = [&](const std::function<bool()>& reached, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!reached()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    };
    const auto words = [&] {
        return "game_mode=" + std::to_string(rdram.w(game_mode)) + " requested=" + std::to_string(rdram.w(requested_mode)) +
               " phase=" + std::to_string(rdram.b(phase)) + " title_image=" + std::to_string(rdram.w(title_image)) +
               " list_shown=" + std::to_string(rdram.b(title_list_shown)) + " cursor=" + std::to_string(rdram.b(title_cursor)) +
               " mode4_sub_state=" + std::to_string(rdram.w(mode4_sub_state)) + " module=" + std::to_string(rdram.w(mode4_module));
    };
    // The first title image with its song, as the path reaches it before its first key.
    ASSERT_TRUE(wait_until([&] { return rdram.w(game_mode) == 0 && rdram.b(phase) == 0 && rdram.w(title_image) == 0 &&
                                        rdram.b(music_song) == 0x14; },
                           scale * 40s))
        << words() << "\n" << run.output();
    {
        const HeldGameThreads probe(run.pid);
        if (probe.failed && probe.count() == 0) GTEST_SKIP() << "ptrace cannot stop the program's threads here";
        ASSERT_FALSE(probe.failed) << run.output();
        ASSERT_GT(probe.count(), 0u) << "no \"Game Thread\" in the program";
    }
    Window w = 0;
    // One tap: the game held, the key down for 100 ms and up, the game held 100 ms more.
    const auto tap = [&](KeySym k) {
        if (!w) w = find_window(d, DefaultRootWindow(d), "BRANDOVIL - Ostrevan", run.pid);
        if (w) {
            XRaiseWindow(d, w);
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
        }
        HeldGameThreads held(run.pid);
        if (held.failed) return false;
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
        XFlush(d);
        std::this_thread::sleep_for(100ms);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
        XFlush(d);
        std::this_thread::sleep_for(100ms);
        return held.count() > 0;
    };
    struct Step {
        const char* name;
        KeySym key;
        std::function<bool()> reached;
    };
    const std::vector<Step> steps = {
        {"mode 3", XK_Return, [&] { return rdram.w(game_mode) == 3; }},
        {"mode 3 list, cursor 0", XK_Return, [&] { return rdram.b(title_list_shown) == 1 && rdram.b(title_cursor) == 0; }},
        {"mode 4", XK_space, [&] { return rdram.w(game_mode) == 4; }},
        {"mode 4 sub-state 0, module 4", XK_space, [&] { return rdram.w(mode4_sub_state) == 0 && rdram.w(mode4_module) == 4; }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // A screen takes a press only once it has faded in and drawn a frame after the read that
        // saw it: a tap a second and a half until it moves on.
        const auto end = std::chrono::steady_clock::now() + scale * 20s;
        bool reached = false;
        int taps = 0;
        while (!(reached = s.reached()) && std::chrono::steady_clock::now() < end) {
            ASSERT_TRUE(tap(s.key)) << "the game's threads could not be held (ptrace)\n" << run.output();
            taps++;
            reached = wait_until(s.reached, 1500ms);
        }
        ASSERT_TRUE(reached) << words() << " after " << taps << " taps\n" << run.output();
        std::printf("\"%s\" after %d taps\n", s.name, taps);
    }
    // The last screen hands over to the race.
    EXPECT_TRUE(wait_until([&] { return rdram.w(requested_mode) == 5; }, scale * 20s)) << words() << "\n" << run.output();
}

} // namespace short_taps
