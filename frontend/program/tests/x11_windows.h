// The test programs' view of the X display the program's windows are on. Include it after every
// other header: X11's macros (None) clash with names in the program's headers.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>
#include <sys/types.h>
#include <thread>

namespace program_test {

// One connection for the whole test program: an X server resets when its last client leaves,
// and a program connecting at that moment finds no display.
inline Display* display() {
    static Display* d = [] {
        // A window that goes away while the tree is walked is no error of the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // A server that is resetting (another test program just left) answers again shortly.
        Display* opened = nullptr;
        for (int i = 0; i < 100 && !(opened = XOpenDisplay(nullptr)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return opened;
    }();
    return d;
}

// The process that owns a window (_NET_WM_PID, which SDL sets), or 0.
inline pid_t window_pid(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (format == 32 && count == 1) pid = pid_t(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// The window titled `title` below `w` (of process `pid` when it is not 0), or 0.
inline Window find_window(Display* d, Window w, const std::string& title, pid_t pid = 0) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool match = title == name && (pid == 0 || window_pid(d, w) == pid);
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) found = find_window(d, children[i], title, pid);
        if (children) XFree(children);
    }
    return found;
}

// What a window manager sends when the user closes window `w`.
inline void send_window_close(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

// What a window manager sends when the user closes the window titled `title` (of process `pid`:
// the test programs run beside each other on one display); false when there is none.
inline bool request_window_close(const std::string& title, pid_t pid) {
    Display* d = display();
    if (!d) return false;
    const Window w = find_window(d, DefaultRootWindow(d), title, pid);
    if (w) send_window_close(d, w);
    return w != 0;
}
inline bool close_window(const std::string& title, pid_t pid) { return request_window_close(title, pid); }

} // namespace program_test
