// Keys held while the program's window loses the keyboard focus for a moment and gets it back,
// in the race of the whole game's synthetic ROM (the program with the database rows of the ROM's
// stand-in microcode, in developer mode, on an X server of the test's own): what the game reads of
// pad 1's A (Space) after the focus came back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "developer_race.h"
#include "own_x_server.h"
#include "process_harness.h"
#include "program_fixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace program_test;

namespace focus_held_keys {

constexpr std::uint32_t pad_buttons = 0x8010CA98;
constexpr std::uint16_t button_a = 0x8000;

class FocusHeldKeys : public ProgramWithWindow, public DeveloperRace {
public:
    void TearDown() override {
        if (x.d && w) fake(XK_space, false);
        quit();
    }

    bool start_race() {
        if (x.d == nullptr) return fail("no Xvfb of its own");
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // The server repeats only the key pressed last, so a key held under later presses (the
        // throttle under steering) has no repeat to bring it back: none at all here.
        XAutoRepeatOff(x.d);
        XSync(x.d, False);
        install_files("Pos=10,40\nSize=560,340");
        auto e = with_renderer_folder({{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", x.name}}, install);
        e.erase("VK_INSTANCE_LAYERS");
        return launch_into_race(x.d, e);
    }
    // A key down or up, the focus left where it is.
    void fake(KeySym k, bool down) {
        XTestFakeKeyEvent(x.d, XKeysymToKeycode(x.d, k), down ? True : False, CurrentTime);
        XSync(x.d, False);
    }
    // The keyboard focus on a window of the test's own for `away`, with `meanwhile` run there,
    // then back on the program's window.
    void focus_away(std::chrono::milliseconds away, const std::function<void()>& meanwhile) {
        const Window other = XCreateSimpleWindow(x.d, DefaultRootWindow(x.d), 0, 0, 64, 64, 0, 0, 0);
        XMapRaised(x.d, other);
        XSync(x.d, False);
        XSetInputFocus(x.d, other, RevertToParent, CurrentTime);
        XSync(x.d, False);
        if (meanwhile) meanwhile();
        std::this_thread::sleep_for(away);
        XDestroyWindow(x.d, other);
        XRaiseWindow(x.d, w);
        XSetInputFocus(x.d, w, RevertToParent, CurrentTime);
        XSync(x.d, False);
    }
    // Of the game's reads of pad 1 over `span`, sampled every 2 ms: how many had A, of how many.
    std::pair<int, int> a_reads(std::chrono::milliseconds span) {
        int with_a = 0, all = 0;
        for (const auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end; ++all) {
            if (rdram.h(pad_buttons) & button_a) ++with_a;
            std::this_thread::sleep_for(2ms);
        }
        return {with_a, all};
    }

    OwnXServer x{1280, 720};
};

// Space held through a focus change of 100 ms: A read throughout once the focus is back, and
// released with the key. Space let go while the focus was away: no A once it is back (no press
// made up from the focus change).
TEST_F(FocusHeldKeys, AKeyHeldThroughAFocusChangeStaysHeldAndOneReleasedAwayStaysReleased) {
    ASSERT_TRUE(start_race()) << failure;
    key(XK_space, true);
    std::this_thread::sleep_for(500ms);
    const auto before = a_reads(300ms);
    ASSERT_EQ(before.first, before.second) << "A not read while Space is held, before any focus change";

    struct Case {
        const char* name;
        bool released_away;
    };
    for (const Case& c : {Case{"held through", false}, Case{"released away", true}}) {
        SCOPED_TRACE(c.name);
        if (c.released_away) {
            key(XK_space, true);
            std::this_thread::sleep_for(500ms);
        }
        focus_away(100ms, [&] {
            if (c.released_away) fake(XK_space, false);
        });
        // A frame's reads after the focus came back.
        std::this_thread::sleep_for(300ms);
        const auto after = a_reads(500ms);
        if (c.released_away) {
            EXPECT_EQ(after.first, 0) << "A read in " << after.first << " of " << after.second
                                      << " samples after a release made while the focus was away";
            continue;
        }
        EXPECT_EQ(after.first, after.second) << "A read in " << after.first << " of " << after.second
                                             << " samples after the focus came back, Space held throughout";
        fake(XK_space, false);
        std::this_thread::sleep_for(300ms);
        const auto released = a_reads(300ms);
        EXPECT_EQ(released.first, 0) << "A read in " << released.first << " of " << released.second
                                     << " samples after Space was released";
    }
}

} // namespace focus_held_keys
