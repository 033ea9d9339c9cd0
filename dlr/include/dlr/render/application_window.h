// The window the renderer draws into: the host's SDL window adopted, or one of its own. Routes
// SDL events to a listener, switches borderless full screen and reports the display's refresh
// rate and window moves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

namespace DLR {

class ApplicationWindow {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // The listener wants window messages and SDL events.
        virtual bool usesWindowMessageFilter() = 0;
        // True when the listener consumed the event: it is then dropped.
        virtual bool sdlEventFilter(SDL_Event *event) = 0;
        // Native window messages. This platform has none to deliver: SDL events carry everything.
        virtual bool windowMessageFilter(uint32_t message, uint64_t wParam, int64_t lParam) = 0;
    };

    struct Rect {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };

    ApplicationWindow() = default;
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow &) = delete;
    ApplicationWindow &operator=(const ApplicationWindow &) = delete;

    // Adopts the host's window: `window` is its SDL_Window. The thread id is the window's owner.
    void setup(void *window, Listener *listener, uint32_t threadId);
    // Creates a resizable 1280 x 720 SDL window centred on the primary display. When SDL cannot
    // create it, windowHandle stays null and the reason is printed.
    void setup(const char *title, Listener *listener);

    // Borderless full screen on the window's display and back: leaving restores a maximised
    // window as maximised, any other to the rectangle it had.
    void setFullScreen(bool enable);
    void makeResizable();

    // Reads the refresh rate of the window's display: 59 Hz counts as 60 (and 119 as 120...).
    // A failed query, or a display that reports 0 Hz, prints why and keeps the last rate.
    void detectRefreshRate();
    uint32_t getRefreshRate() const { return refreshRate; }
    // The rate a display mode means: doubled for interlaced modes, then 9 in the last digit
    // rounded up.
    static uint32_t normalizeRefreshRate(uint32_t rate, bool interlaced);

    // True when the top-left corner moved since the last call.
    bool detectWindowMoved();

    // Installs the SDL event filter once, when the listener wants events and there is an SDL
    // window. The filter before it still sees every event the listener does not consume.
    void checkSDLEventFilter();

    // Hands one window message to the listener; a close message it does not handle asks the
    // program to quit.
    void windowMessage(uint32_t message, uint64_t wParam, int64_t lParam);

    void *windowHandle = nullptr;
    Listener *listener = nullptr;
    uint32_t refreshRate = 0;
    bool fullScreen = false;
    bool wasMaximized = false;
    int32_t lastX = 0x7FFFFFFF;
    int32_t lastY = 0x7FFFFFFF;
    SDL_Window *sdlWindow = nullptr;
    SDL_EventFilter previousEventFilter = nullptr;
    void *previousEventFilterUserdata = nullptr;
    bool sdlEventFilterInstalled = false;
    Rect lastWindowRect;

private:
    static int sdlEventFilter(void *userdata, SDL_Event *event);
    bool ownsWindow = false;
};

// The close message a listener may handle.
constexpr uint32_t WindowMessageClose = 0x10;

// Loads the libraries the renderer needs at run time from the folder of the module that holds
// the renderer; they stay loaded. The list is empty in this build (the shader compiler is linked
// in). False after printing the failure when a required one does not load.
bool loadDynamicLibraries();

struct DynamicLibraryEntry {
    std::string fileName;
    bool required = false;
};

// The folder of the module (executable or shared library) that holds the renderer, with its
// trailing '/'; empty after printing the failure.
std::string rendererModuleFolder();
// Loads the entries from `folder` in order; stops at the first required one that fails.
bool loadDynamicLibraries(const std::string &folder, const std::vector<DynamicLibraryEntry> &entries);

} // namespace DLR
