// The renderer's window under X11 (Xvfb): adopting the host's SDL window, the chained SDL event
// filter, borderless full screen and back, the refresh-rate rule and window moves.
#include "dlr/render/application_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// Pumps SDL until `done` holds or two seconds have passed.
bool waitFor(const std::function<bool()> &done) {
    // The deadline is checked only after the condition has failed, so a condition that already
    // holds succeeds at once.
    const Uint64 end = SDL_GetTicks64() + 2000;
    while (!done()) {
        if (SDL_GetTicks64() > end) {
            return false;
        }
        SDL_PumpEvents();
        // With a null event pointer SDL leaves the event in its queue, so tests can still inspect
        // it after waiting.
        SDL_WaitEventTimeout(nullptr, 5);
    }
    return true;
}

// Tests steer the answers through the two flags and read back the count.
struct RecordingListener : DLR::ApplicationWindow::Listener {
    bool wantsEvents = true;
    int eventsSeen = 0;
    bool handleClose = false;
    bool usesWindowMessageFilter() override { return wantsEvents; }
    bool sdlEventFilter(SDL_Event *event) override {
        // Counted before the decision, so consumed events are included. Returning true means
        // consumed.
        eventsSeen++;
        return event->type == SDL_KEYDOWN && event->key.keysym.sym == SDLK_F1;  // the inspector's key
    }
    bool windowMessageFilter(uint32_t message, uint64_t, int64_t) override {
        return handleClose && message == DLR::WindowMessageClose;
    }
};

// A filter some other part of the program installed first.
struct EarlierFilter {
    int calls = 0;
    static int filter(void *userdata, SDL_Event *) {
        static_cast<EarlierFilter *>(userdata)->calls++;
        // SDL keeps an event for a nonzero result and drops it for 0, so this filter only
        // observes.
        return 1;
    }
};

// SDL video, once started by a test, ends with the program.
struct SdlEnvironment : testing::Environment {
    void TearDown() override { SDL_Quit(); }
};
// Registered during static initialisation, ahead of the test run. GoogleTest takes ownership of
// the object.
testing::Environment *const sdlEnvironment = testing::AddGlobalTestEnvironment(new SdlEnvironment);

class ApplicationWindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            // Skipping leaves host null, which is why TearDown tests it before destroying the
            // window.
            GTEST_SKIP() << "no X display: DISPLAY is not set";
        }
        // Video stays up for the whole program: an X server without -noreset resets when its
        // last client leaves, and drops the connections that arrive meanwhile.
        if (!videoStarted) {
            // Override priority beats a driver chosen through the environment.
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
            ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
            videoStarted = true;
        }
        host = SDL_CreateWindow("host", 50, 60, 300, 200, SDL_WINDOW_RESIZABLE);
        ASSERT_NE(host, nullptr) << SDL_GetError();
        waitFor([&] { return SDL_GetWindowFlags(host) & SDL_WINDOW_SHOWN; });
        // Drops the events caused by creating and showing the window, so they cannot disturb a
        // test's queue checks.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        // The filter goes first: its userdata may point to a local of the finished test body, and
        // destroying the window can itself raise events.
        SDL_SetEventFilter(nullptr, nullptr);
        if (host != nullptr) {
            SDL_DestroyWindow(host);
        }
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    // SDL runs the filter inside SDL_PushEvent, so listener counts are valid on return. The result
    // is 1 when queued, 0 when filtered out and negative on error.
    static int pushKey(SDL_Keycode key) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = key;
        return SDL_PushEvent(&event);
    }

    struct Rect {
        int x, y, w, h;
        bool operator==(const Rect &) const = default;
    };
    Rect rect() const {
        Rect r{};
        SDL_GetWindowPosition(host, &r.x, &r.y);
        SDL_GetWindowSize(host, &r.w, &r.h);
        return r;
    }

    // Static because GoogleTest builds a new fixture object for each test.
    static inline bool videoStarted = false;
    SDL_Window *host = nullptr;
    RecordingListener listener;
};

TEST_F(ApplicationWindowTest, AdoptedWindowFiltersEventsBehindAnEarlierFilter) {
    EarlierFilter earlier;
    // Installed before the window looks for a filter, so that there is one to chain to. The inner
    // scope then ends the window's life while this filter still exists.
    SDL_SetEventFilter(&EarlierFilter::filter, &earlier);
    {
        DLR::ApplicationWindow window;
        window.setup(host, &listener, 7);
        EXPECT_EQ(window.sdlWindow, host);  // the handle's own window, whatever its id
        EXPECT_EQ(window.windowHandle, host);

        window.checkSDLEventFilter();
        window.checkSDLEventFilter();  // at every screen update: installed once
        EXPECT_TRUE(window.sdlEventFilterInstalled);
        // A second installation would record the window's own filter as the previous one and make
        // it call itself.
        EXPECT_EQ(window.previousEventFilter, &EarlierFilter::filter);
        EXPECT_EQ(window.previousEventFilterUserdata, &earlier);

        // The consumed F1 is dropped and never reaches the earlier filter; F2 goes on to it.
        EXPECT_EQ(pushKey(SDLK_F1), 0);
        EXPECT_EQ(earlier.calls, 0);
        EXPECT_EQ(pushKey(SDLK_F2), 1);
        EXPECT_EQ(earlier.calls, 1);
        EXPECT_EQ(listener.eventsSeen, 2);
        SDL_Event event;
        // Takes the event off the queue. Finding F2 first confirms that F1 was not queued.
        ASSERT_EQ(SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1);
        EXPECT_EQ(event.key.keysym.sym, SDLK_F2);
    }
    // Gone with the window: the earlier filter has its slot back.
    SDL_EventFilter current = nullptr;
    void *userdata = nullptr;
    ASSERT_TRUE(SDL_GetEventFilter(&current, &userdata));
    EXPECT_EQ(current, &EarlierFilter::filter);
    EXPECT_EQ(userdata, &earlier);
    EXPECT_EQ(pushKey(SDLK_F1), 1);
    EXPECT_EQ(earlier.calls, 2);
}

TEST_F(ApplicationWindowTest, NoFilterForAListenerThatWantsNoEvents) {
    listener.wantsEvents = false;
    DLR::ApplicationWindow window;
    window.setup(host, &listener, 7);
    window.checkSDLEventFilter();
    EXPECT_FALSE(window.sdlEventFilterInstalled);
    SDL_EventFilter current = nullptr;
    void *userdata = nullptr;
    // SDL returns false when no filter is set, so this also shows that nothing was installed
    // behind the flag.
    EXPECT_FALSE(SDL_GetEventFilter(&current, &userdata));
    EXPECT_EQ(pushKey(SDLK_F1), 1);
    EXPECT_EQ(listener.eventsSeen, 0);

    // Unhandled close messages ask the program to quit; handled ones do not.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // Both outcomes go through windowMessage. The handled case runs first, since SDL_HasEvent
    // leaves a quit event queued and it would spoil the negative check.
    listener.handleClose = true;
    window.windowMessage(DLR::WindowMessageClose, 0, 0);
    EXPECT_FALSE(SDL_HasEvent(SDL_QUIT));
    listener.handleClose = false;
    window.windowMessage(DLR::WindowMessageClose, 0, 0);
    EXPECT_TRUE(SDL_HasEvent(SDL_QUIT));
}

TEST_F(ApplicationWindowTest, FullScreenRoundTripsPlainAndMaximisedWindows) {
    DLR::ApplicationWindow window;
    window.setup(host, &listener, 7);
    const Rect plain = rect();
    ASSERT_EQ(plain, (Rect{50, 60, 300, 200}));
    // Queries SDL afresh on each call, because window state changes arrive asynchronously.
    auto flags = [&] { return SDL_GetWindowFlags(host); };

    window.setFullScreen(false);  // already windowed: nothing happens
    EXPECT_FALSE(window.fullScreen);
    window.setFullScreen(true);
    EXPECT_TRUE(window.fullScreen);
    EXPECT_FALSE(window.wasMaximized);
    EXPECT_EQ(window.lastWindowRect.right - window.lastWindowRect.left, 300);
    // The desktop flag includes the plain full-screen bit, so a nonzero mask test would also
    // accept exclusive mode. Comparing the whole mask does not.
    EXPECT_TRUE(waitFor([&] { return (flags() & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP; }));
    // A repeated request must not save the full-screen geometry over the windowed one, or the
    // return below would miss the original rectangle.
    window.setFullScreen(true);
    window.setFullScreen(false);
    EXPECT_FALSE(window.fullScreen);
    EXPECT_TRUE(waitFor([&] { return (flags() & SDL_WINDOW_FULLSCREEN) == 0 && rect() == plain; }))
        << rect().x << "," << rect().y << " " << rect().w << "x" << rect().h;
    EXPECT_FALSE(flags() & SDL_WINDOW_MAXIMIZED);

    SDL_MaximizeWindow(host);
    ASSERT_TRUE(waitFor([&] { return flags() & SDL_WINDOW_MAXIMIZED; }));
    window.setFullScreen(true);
    EXPECT_TRUE(window.wasMaximized);
    EXPECT_TRUE(waitFor([&] { return flags() & SDL_WINDOW_FULLSCREEN; }));
    window.setFullScreen(false);
    // Leaving full screen has to restore the maximised state recorded on entry, not just drop the
    // full-screen flag.
    EXPECT_TRUE(waitFor([&] { return (flags() & SDL_WINDOW_FULLSCREEN) == 0 && (flags() & SDL_WINDOW_MAXIMIZED); }));
}

TEST_F(ApplicationWindowTest, RefreshRateAndWindowMoves) {
    DLR::ApplicationWindow window;
    window.setup(host, &listener, 7);
    SDL_DisplayMode mode{};
    ASSERT_EQ(SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(host), &mode), 0);
    // The warning about a missing rate goes to stderr, so it is captured around this one call.
    testing::internal::CaptureStderr();
    window.detectRefreshRate();
    const std::string err = testing::internal::GetCapturedStderr();
    if (mode.refresh_rate == 0) {  // Xvfb reports none: a failed query keeps the last rate
        EXPECT_EQ(window.getRefreshRate(), 0u);
        EXPECT_NE(err.find("no refresh rate"), std::string::npos) << err;
    } else {
        EXPECT_EQ(window.getRefreshRate(), DLR::ApplicationWindow::normalizeRefreshRate(uint32_t(mode.refresh_rate), false));
    }

    struct Case {
        uint32_t rate;
        bool interlaced;
        uint32_t expected;
    };
    // 59, 119, 239 and 29 go up by one, but 143 stays, so the rule is not simply to add one. An
    // interlaced 30 is doubled to 60.
    for (const Case &c : {Case{59, false, 60}, Case{60, false, 60}, Case{143, false, 143}, Case{119, false, 120},
                          Case{239, false, 240}, Case{30, true, 60}, Case{29, false, 30}, Case{165, false, 165}}) {
        EXPECT_EQ(DLR::ApplicationWindow::normalizeRefreshRate(c.rate, c.interlaced), c.expected) << c.rate;
    }

    // The first call reports a move because no position has been compared yet. It also stores the
    // current one, so the second call sees no change.
    EXPECT_TRUE(window.detectWindowMoved());
    EXPECT_FALSE(window.detectWindowMoved());
    // The move is asynchronous under X11, so the test waits for the new x before asking again.
    SDL_SetWindowPosition(host, 70, 90);
    ASSERT_TRUE(waitFor([&] { return rect().x == 70; }));
    EXPECT_TRUE(window.detectWindowMoved());
    EXPECT_EQ(window.lastX, 70);
    EXPECT_EQ(window.lastY, 90);
    EXPECT_FALSE(window.detectWindowMoved());
}

TEST_F(ApplicationWindowTest, OwnWindowWhenNoneIsGiven) {
    DLR::ApplicationWindow window;
    // This overload creates a window of its own instead of adopting host. The title tells the two
    // apart.
    window.setup("DLR", &listener);
    ASSERT_NE(window.sdlWindow, nullptr);
    EXPECT_EQ(window.windowHandle, window.sdlWindow);
    EXPECT_STREQ(SDL_GetWindowTitle(window.sdlWindow), "DLR");
    int w = 0, h = 0;
    SDL_GetWindowSize(window.sdlWindow, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_TRUE(SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_RESIZABLE);
}

} // namespace
