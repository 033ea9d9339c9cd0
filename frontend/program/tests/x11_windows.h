// The test programs' view of the X display the program's windows are on. Include it after every
// other header: X11's macros clash with names in the program's headers.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// X11's None (0L) as a constant in place of its macro, which would turn the enumerators of that
// name in the headers after this one into a number (in this source, and in the sources after it
// in a unity batch).
#undef None
inline constexpr unsigned long None = 0UL;

#include <bit>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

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

// An image's pixels row by row, each as XGetPixel gives it: copied straight from the image's
// rows when they hold 32 bits a pixel in the host's byte order (Xvfb's TrueColor visual). A
// window of a million pixels through XGetPixel, pixel by pixel, cost a test program built at -O0
// most of a core beside the program it watched.
inline std::vector<std::uint32_t> image_pixels(XImage* image) {
    const int width = image->width, height = image->height;
    std::vector<std::uint32_t> pixels;
    const int host_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    if (image->format == ZPixmap && image->bits_per_pixel == 32 && image->byte_order == host_order) {
        // Row by row in one copy each (a vector of a million words filled first is a loop at -O0).
        pixels.reserve(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; y++) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + std::size_t(y) * std::size_t(image->bytes_per_line));
            pixels.insert(pixels.end(), row, row + width);
        }
        if (image->depth < 32) {
            const std::uint32_t mask = (std::uint32_t(1) << image->depth) - 1;
            for (std::uint32_t *p = pixels.data(), *end = p + pixels.size(); p != end; ++p) *p &= mask;
        }
    } else {
        pixels.resize(std::size_t(width) * std::size_t(height));
        std::uint32_t* out = pixels.data();
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) *out++ = std::uint32_t(XGetPixel(image, x, y));
        }
    }
    return pixels;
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
