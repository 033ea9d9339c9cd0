/*
 * Wraps an SDL window for the renderer, either the host's own or one created here, and passes SDL
 * events and window messages on to a listener. One of the `setup` overloads has to run first,
 * because the methods that query or change the window return early while `sdlWindow` is null.
 * `ownsWindow` decides whether the destructor destroys the window. `checkSDLEventFilter` takes
 * SDL's single filter slot with `this` as userdata, and the destructor gives it back. The rest
 * finds the folder of the renderer's module and loads the listed libraries from it.
 */
#include "dlr/render/application_window.h"

#include <cstdio>
#include <vector>

#include "platform/dynlib.h"

namespace DLR {

ApplicationWindow::~ApplicationWindow() {
    if (sdlEventFilterInstalled) {
        // SDL must never call this window's filter after it is gone: hand the slot back to the
        // filter that was there before, when nobody has replaced ours since.
        SDL_EventFilter current = nullptr;
        void *currentUserdata = nullptr;
        // Function and userdata are both compared, because another ApplicationWindow would install
        // the same static function and just the userdata tells the two apart.
        if (SDL_GetEventFilter(&current, &currentUserdata) && current == &ApplicationWindow::sdlEventFilter &&
            currentUserdata == this) {
            SDL_SetEventFilter(previousEventFilter, previousEventFilterUserdata);
        }
    }
    // A window taken over from the host stays the host's. The filter slot is handled before this,
    // so events raised by the destruction do not reach an object on its way out.
    if (ownsWindow && sdlWindow != nullptr) {
        SDL_DestroyWindow(sdlWindow);
    }
}

void ApplicationWindow::setup(void *window, Listener *listener, uint32_t threadId) {
    (void)threadId;  // the SDL window carries its own thread; no message hook exists here
    this->listener = listener;
    windowHandle = window;
    // The host's window handle is its SDL window; without SDL video nothing can be asked of it.
    if (sdlWindow == nullptr && window != nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        // A window already set is kept, while `windowHandle` above is replaced on each call.
        sdlWindow = static_cast<SDL_Window *>(window);
    }
}

void ApplicationWindow::setup(const char *title, Listener *listener) {
    this->listener = listener;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_InitSubSystem failed: %s\n", SDL_GetError());
        return;
    }
    const int x = SDL_WINDOWPOS_CENTERED_DISPLAY(0);
    const int y = SDL_WINDOWPOS_CENTERED_DISPLAY(0);
    sdlWindow = SDL_CreateWindow(title, x, y, 1280, 720, SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
    if (sdlWindow == nullptr) {
        // Without a Vulkan loader SDL refuses the flag; the window still serves for events.
        sdlWindow = SDL_CreateWindow(title, x, y, 1280, 720, SDL_WINDOW_RESIZABLE);
    }
    if (sdlWindow == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return;
    }
    // Set once a window exists, so a failed creation returns without claiming ownership.
    ownsWindow = true;
    windowHandle = sdlWindow;
}

void ApplicationWindow::setFullScreen(bool enable) {
    // Entering twice would overwrite the saved rectangle with the full-screen one, so a request
    // for the present state is dropped.
    if (enable == fullScreen || sdlWindow == nullptr) {
        return;
    }
    if (enable) {
        // Read before the switch, since SDL reports the full-screen geometry afterwards. Edges are
        // stored rather than a size: a 1280x720 window at (100, 50) is kept as {100, 50, 1380,
        // 770}.
        wasMaximized = (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_MAXIMIZED) != 0;
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(sdlWindow, &x, &y);
        SDL_GetWindowSize(sdlWindow, &w, &h);
        lastWindowRect = {x, y, x + w, y + h};
        if (SDL_SetWindowFullscreen(sdlWindow, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            std::fprintf(stderr, "SDL_SetWindowFullscreen failed: %s\n", SDL_GetError());
            // `fullScreen` keeps its old value on failure, so the same request can be made again.
            return;
        }
    } else {
        if (SDL_SetWindowFullscreen(sdlWindow, 0) != 0) {
            std::fprintf(stderr, "SDL_SetWindowFullscreen failed: %s\n", SDL_GetError());
            return;
        }
        if (wasMaximized) {
            SDL_MaximizeWindow(sdlWindow);
        } else {
            SDL_RestoreWindow(sdlWindow);
            SDL_SetWindowSize(sdlWindow, lastWindowRect.right - lastWindowRect.left,
                              lastWindowRect.bottom - lastWindowRect.top);
            SDL_SetWindowPosition(sdlWindow, lastWindowRect.left, lastWindowRect.top);
        }
    }
    fullScreen = enable;
}

void ApplicationWindow::makeResizable() {
    if (sdlWindow != nullptr) {
        SDL_SetWindowResizable(sdlWindow, SDL_TRUE);
    }
}

// Doubles an interlaced rate first, then lifts a rate ending in 9 by one: 59 gives 60, 119 gives
// 120, an interlaced 30 gives 60, and 144 stays as it is.
uint32_t ApplicationWindow::normalizeRefreshRate(uint32_t rate, bool interlaced) {
    if (interlaced) {
        rate *= 2;
    }
    if (rate % 10 == 9) {
        rate += 1;
    }
    return rate;
}

void ApplicationWindow::detectRefreshRate() {
    if (sdlWindow == nullptr) {
        return;
    }
    const int display = SDL_GetWindowDisplayIndex(sdlWindow);
    if (display < 0) {
        std::fprintf(stderr, "SDL_GetWindowDisplayIndex failed: %s\n", SDL_GetError());
        return;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        std::fprintf(stderr, "SDL_GetCurrentDisplayMode failed: %s\n", SDL_GetError());
        return;
    }
    // On this and the earlier returns `refreshRate` keeps the value it had.
    if (mode.refresh_rate <= 0) {
        std::fprintf(stderr, "SDL_GetCurrentDisplayMode reports no refresh rate for display %d.\n", display);
        return;
    }
    // SDL reports progressive rates only.
    refreshRate = normalizeRefreshRate(uint32_t(mode.refresh_rate), false);
}

bool ApplicationWindow::detectWindowMoved() {
    if (sdlWindow == nullptr) {
        return false;
    }
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdlWindow, &x, &y);
    // The new position is stored at once, so a move is reported by one call and the next returns
    // false until the window moves again.
    if (x != lastX || y != lastY) {
        lastX = x;
        lastY = y;
        return true;
    }
    return false;
}

void ApplicationWindow::checkSDLEventFilter() {
    // The flag makes repeated calls harmless: a second installation would record our own filter as
    // the previous one, and the chain would then call itself without end.
    if (sdlEventFilterInstalled || sdlWindow == nullptr || listener == nullptr || !listener->usesWindowMessageFilter()) {
        return;
    }
    if (!SDL_GetEventFilter(&previousEventFilter, &previousEventFilterUserdata)) {
        previousEventFilter = nullptr;
        previousEventFilterUserdata = nullptr;
    }
    SDL_SetEventFilter(&ApplicationWindow::sdlEventFilter, this);
    sdlEventFilterInstalled = true;
}

// SDL drops an event when its filter returns 0 and queues it on 1. The listener is asked first,
// and an event it takes does not reach the filter that was installed before ours.
int ApplicationWindow::sdlEventFilter(void *userdata, SDL_Event *event) {
    auto *window = static_cast<ApplicationWindow *>(userdata);
    if (window->listener != nullptr && window->listener->sdlEventFilter(event)) {
        return 0;
    }
    if (window->previousEventFilter != nullptr) {
        return window->previousEventFilter(window->previousEventFilterUserdata, event);
    }
    return 1;
}

void ApplicationWindow::windowMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    const bool handled = listener != nullptr && listener->windowMessageFilter(message, wParam, lParam);
    // A close message the listener does not take becomes SDL_QUIT, which also happens with no
    // listener at all.
    if (message == WindowMessageClose && !handled) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
}

namespace {

// Nothing to load in this build: the shader compiler is linked statically.
const std::vector<DynamicLibraryEntry> DynamicLibraries = {};

// Never unloaded, not even at exit.
std::vector<platform::DynamicLibrary> &loadedLibraries() {
    static auto *libraries = new std::vector<platform::DynamicLibrary>();
    return *libraries;
}

} // namespace

std::string rendererModuleFolder() {
    std::string error;
    // The address of this function is what identifies the module to look up, so the result follows
    // the binary that contains this code.
    const std::filesystem::path module = platform::module_file(reinterpret_cast<const void *>(&rendererModuleFolder), &error);
    if (module.empty()) {
        std::fprintf(stderr, "dladdr failed: %s\n", error.c_str());
        return {};
    }
    std::string folder = module.parent_path().string();
    // The slash belongs to the result because `loadDynamicLibraries` appends the file name
    // directly: "lib" becomes "lib/".
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

bool loadDynamicLibraries(const std::string &folder, const std::vector<DynamicLibraryEntry> &entries) {
    for (const DynamicLibraryEntry &entry : entries) {
        const std::string path = folder + entry.fileName;
        std::string error;
        platform::DynamicLibrary library = platform::DynamicLibrary::open(path, &error);
        if (!library) {
            // An optional library that does not open is skipped without a message. A required one
            // ends the loop, and libraries opened before it stay loaded.
            if (entry.required) {
                std::fprintf(stderr, "dlopen with path %s failed: %s\n", path.c_str(), error.c_str());
                return false;
            }
            continue;
        }
        loadedLibraries().push_back(std::move(library));
    }
    return true;
}

bool loadDynamicLibraries() {
    const std::string folder = rendererModuleFolder();
    if (folder.empty()) {
        return false;
    }
    return loadDynamicLibraries(folder, DynamicLibraries);
}

} // namespace DLR
