// Driving the program's window in the process tests: keys and clicks through XTest, the window's
// pixels, the boxes and focus lines the test build's reporters print, and the JSON files the
// program writes. Include it after every other header (it brings in X11's).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kravel_test/process.h"
#include "process_harness.h"
#include "x11_windows.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace program_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


inline const std::string title = "BRANDOVIL - Ostrevan";

// The renderer's files under the install folder, with the validation layer on.
inline std::map<std::string, std::string> with_renderer_folder(std::map<std::string, std::string> env, const Install& install) {
    env["XDG_DATA_HOME"] = (install.dir / "xdg").string();
    // Every message of the validation layer reaches the output, where the tests look for them.
    env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation";
    return env;
}

// The window's pixels as XGetImage reads them, 8 bits per channel.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[3 * (size_t(y) * width + x)]; }
    void save(const fs::path& path) const {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    }
};

// On the tests' X server, or on another one the test opened.
inline bool grab_window(const std::string& window_title, pid_t pid, Screenshot& shot, Display* d = display()) {
    if (!d) return false;
    XSync(d, False);
    const Window w = find_window(d, DefaultRootWindow(d), window_title, pid);
    XWindowAttributes attributes{};
    if (!w || !XGetWindowAttributes(d, w, &attributes) || attributes.width <= 0 || attributes.height <= 0) return false;
    XImage* image = XGetImage(d, w, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        const int shift = __builtin_ctzl(mask);
        const unsigned long top = mask >> shift;
        return uint8_t(((pixel & mask) >> shift) * 255 / top);
    };
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.rgb.resize(size_t(shot.width) * shot.height * 3);
    const std::vector<uint32_t> pixels = image_pixels(image);
    uint8_t* out = shot.rgb.data();
    if (image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
        for (const uint32_t *p = pixels.data(), *end = p + pixels.size(); p != end; ++p, out += 3) {
            out[0] = uint8_t(*p >> 16);
            out[1] = uint8_t(*p >> 8);
            out[2] = uint8_t(*p);
        }
    } else {
        for (const uint32_t pixel : pixels) {
            out[0] = channel(pixel, image->red_mask);
            out[1] = channel(pixel, image->green_mask);
            out[2] = channel(pixel, image->blue_mask);
            out += 3;
        }
    }
    XDestroyImage(image);
    return true;
}

struct UiBox {
    int x = 0, y = 0, w = 0, h = 0;
};

inline std::map<std::string, UiBox> ui_boxes(const std::string& line) {
    std::map<std::string, UiBox> boxes;
    const size_t from = line.find("frame=");
    if (from == std::string::npos) return boxes;
    std::stringstream ss(line.substr(from));
    for (std::string item; ss >> item;) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos) continue;   // not a box (a word of another line)
        UiBox b;
        std::sscanf(item.c_str() + eq + 1, "%d,%d,%d,%d", &b.x, &b.y, &b.w, &b.h);
        boxes[item.substr(0, eq)] = b;
    }
    return boxes;
}

// Screenshots until the pixel has the colour (within 2 levels), or the time is up.
inline bool wait_for_pixel(pid_t pid, int x, int y, std::array<int, 3> want, Screenshot& shot, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (grab_window(title, pid, shot) && x < shot.width && y < shot.height) {
            const uint8_t* p = shot.at(x, y);
            if (std::abs(p[0] - want[0]) <= 2 && std::abs(p[1] - want[1]) <= 2 && std::abs(p[2] - want[2]) <= 2) return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

inline std::string rgb_at(const Screenshot& shot, int x, int y) {
    const uint8_t* p = shot.at(x, y);
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

// The 4:3 game image as the presented frame fits it into the window.
struct GameImageFit {
    double x = 0, y = 0, w = 0, h = 0;
    void fit(const Screenshot& shot) {
        if (shot.width * 3 > shot.height * 4) {
            h = shot.height, w = shot.height * 4.0 / 3.0;
        } else {
            w = shot.width, h = shot.width * 3.0 / 4.0;
        }
        x = (shot.width - w) / 2, y = (shot.height - h) / 2;
    }
    // The window pixel at N64 pixel (nx, ny) of the 320x240 image.
    const uint8_t* at(const Screenshot& shot, double nx, double ny) const {
        return shot.at(int(x + nx * w / 320), int(y + ny * h / 240));
    }
};

// Grabs the program's window until `shown` holds (`limit` at most) and saves the last grab.
template <typename Shown>
inline bool grab_until_shown(pid_t pid, Screenshot& shot, GameImageFit& image, const fs::path& saved, Shown shown,
                             std::chrono::seconds limit = std::chrono::seconds(30)) {
    bool ok = false;
    for (auto end = std::chrono::steady_clock::now() + limit; !ok && std::chrono::steady_clock::now() < end;) {
        if (grab_window(title, pid, shot)) {
            image.fit(shot);
            ok = shown();
        }
        if (!ok) std::this_thread::sleep_for(100ms);
    }
    shot.save(saved);
    return ok;
}

// A key press and release sent to the window as events (SDL takes them as its key-down and
// key-up), the release `hold` after the press.
inline void press_key_on(Display* d, Window w, KeySym key, std::chrono::milliseconds hold = 0ms) {
    for (int type : {KeyPress, KeyRelease}) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.time = CurrentTime;
        e.xkey.same_screen = True;
        e.xkey.keycode = XKeysymToKeycode(d, key);
        XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        XFlush(d);
        if (type == KeyPress && hold > 0ms) std::this_thread::sleep_for(hold);
    }
}

// Keys and clicks for a program's window through XTest, with the lines its reporter printed.
class WindowDriver {
public:
    explicit WindowDriver(Process& run, Display* on = display()) : run(run), d(on) {
        w = find_window(d, DefaultRootWindow(d), title, run.pid);
        XGetInputFocus(d, &old_focus, &old_revert);
    }
    ~WindowDriver() {
        XSetInputFocus(d, old_focus, old_revert, CurrentTime);
        XSync(d, False);
    }
    // Gives the window the keyboard and waits until the reporter printed nothing for a second
    // (the launcher may take and lose the focus while its first frames are laid out).
    void settle() {
        XRaiseWindow(d, w);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        size_t size = run.output().size();
        for (int t = 0; t < 100; ++t) {
            std::this_thread::sleep_for(1s);
            const size_t now = run.output().size();
            if (now == size) return;
            size = now;
        }
    }
    size_t count(const std::string& text) const {
        const std::string out = run.output();
        size_t n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    }
    // Key `k` down or up, the window raised and given the keyboard first.
    // Waits up to `limit` until the output holds `n` lines `text`.
    bool wait_count(const std::string& text, size_t n, std::chrono::milliseconds limit) const {
        for (const auto end = std::chrono::steady_clock::now() + limit; count(text) < n && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(50ms);
        return count(text) >= n;
    }
    void key_event(KeySym k, bool down) {
        XRaiseWindow(d, w);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), down ? True : False, CurrentTime);
        XSync(d, False);
    }
    void key(KeySym k) {
        key_event(k, true);
        key_event(k, false);
    }
    // Presses `k` until more than `already` lines `expect` came: each press waits up to `each`
    // for one, `tries` presses at most (a press is sent again only while the window took none).
    bool press_until_count(KeySym k, const std::string& expect, size_t already, int tries, std::chrono::milliseconds each) {
        for (int i = 0; i < tries; ++i) {
            key(k);
            for (const auto end = std::chrono::steady_clock::now() + each; std::chrono::steady_clock::now() < end;) {
                if (count(expect) > already) return true;
                std::this_thread::sleep_for(100ms);
            }
        }
        return count(expect) > already;
    }
    // The pointer at (x, y) of the window.
    void move_to(int x, int y) {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
        XSync(d, False);
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(d, b, down ? True : False, CurrentTime);
        XSync(d, False);
    }
    // The pointer warped to (x, y) of the raised window, then `settle` for SDL and the server to
    // agree where it is.
    void point_at(int x, int y, std::chrono::milliseconds settle = 150ms) {
        XRaiseWindow(d, w);
        XWarpPointer(d, 0, w, 0, 0, 0, 0, x, y);
        XSync(d, False);
        std::this_thread::sleep_for(settle);
    }
    // Button `b` down or up, then `settle`.
    void press_button(unsigned b, bool down, std::chrono::milliseconds settle = 150ms) {
        button(b, down);
        std::this_thread::sleep_for(settle);
    }
    // Button `b` clicked at (x, y) with the pointer warped there first.
    void click_at(int x, int y, unsigned b = 1, std::chrono::milliseconds settle = 150ms) {
        point_at(x, y, settle);
        press_button(b, true, settle);
        press_button(b, false, settle);
    }
    // A left click at (x, y) of the raised window: the pointer there, then the button down and up.
    void click(int x, int y) {
        XRaiseWindow(d, w);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        move_to(x, y);
        std::this_thread::sleep_for(100ms);
        button(1, true);
        std::this_thread::sleep_for(50ms);
        button(1, false);
    }
    // One press, then waits for a new line with the text. The wait is long: under Xvfb the
    // software renderer takes seconds over some frames (after Apply on Graphics, for one). No
    // other event is sent meanwhile: a program that draws no UI frame after hiding a context
    // until the next input event never prints the line, and the press fails.
    bool press(KeySym k, const std::string& expect) {
        const size_t already = count(expect);
        key(k);
        for (int t = 0; t < 300; ++t) {
            if (count(expect) > already) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Presses until the focus line `expect` appears anew (at most n presses, each waiting for the
    // focus to move).
    bool press_until(KeySym k, const std::string& expect, int n) {
        const size_t already = count(expect);
        for (int i = 0; i < n; ++i) {
            if (!press(k, "[TEST] menus focus=")) return false;
            if (count(expect) > already) return true;
        }
        return false;
    }
    // The same with the test build's scripted pad: its input `what` held for two game steps
    // (the trigger file is written whole, then renamed into place); returns once the line came
    // and the input is released again, so that the next trigger is a press of its own.
    bool pad(const std::string& what, const std::string& expect) {
        const size_t already = count(expect);
        const size_t triggers = count("[TEST] pad trigger ");
        const fs::path folder = run.log.parent_path();  // the program's working folder
        std::ofstream(folder / "pad_trigger.new") << what << " 2\n";
        fs::rename(folder / "pad_trigger.new", folder / "pad_trigger");
        size_t steps = 0;
        for (int t = 0; t < 300; ++t) {
            if (steps == 0 && count("[TEST] pad trigger ") > triggers) steps = count("[TEST] step\n");
            if (steps != 0 && count(expect) > already && count("[TEST] step\n") >= steps + 3) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    bool pad_until(const std::string& what, const std::string& expect, int n) {
        const size_t already = count(expect);
        for (int i = 0; i < n; ++i) {
            if (!pad(what, "[TEST] menus focus=")) return false;
            if (count(expect) > already) return true;
        }
        return false;
    }
    Process& run;
    Display* d;
    Window w = 0;
    Window old_focus = 0;
    int old_revert = 0;
};

// The focus the reporter printed last.
inline std::string last_focus(const std::string& out) {
    const std::string key = "[TEST] menus focus=";
    const size_t at = out.rfind(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return out.substr(from, out.find('\n', from) - from);
}

inline std::string json_member(const fs::path& file, const std::string& filter) {
    const auto r = kravel_test::run_process({"jq", "-c", filter, file.string()});
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Pixels of the box (clipped to the shot) that pass `test(pixel, x, y)`.
template <typename Test>
int count_pixels(const Screenshot& shot, const UiBox& b, Test test) {
    int n = 0;
    for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, shot.height); ++y)
        for (int x = std::max(b.x, 0); x < std::min(b.x + b.w, shot.width); ++x) n += test(shot.at(x, y), x, y);
    return n;
}

// Pixels of the box brighter than black (the synthetic game draws nothing of its own).
inline int lit_pixels(const Screenshot& shot, const UiBox& b) {
    return count_pixels(shot, b, [](const uint8_t* p, int, int) { return p[0] + p[1] + p[2] > 30; });
}

// Grabs the program's window until at least `least` pixels of the box pass `test(pixel, x, y)`
// (20 s at most, a grab each 100 ms); returns how many passed in the last grab.
template <typename Test>
int grab_until_pixels(pid_t pid, Screenshot& shot, const UiBox& b, int least, Test test) {
    int n = 0;
    for (auto end = std::chrono::steady_clock::now() + 20s; n < least && std::chrono::steady_clock::now() < end;) {
        if (grab_window(title, pid, shot)) n = count_pixels(shot, b, test);
        if (n < least) std::this_thread::sleep_for(100ms);
    }
    return n;
}

// The settings modal on screen: its first tab's label in the header, orange when the keyboard
// has the focus, white in pointer mode (a pointer motion over the new window, as when it opens
// under the pointer, puts the menus there), and the body's dark blue at the centre.
inline bool settings_modal_drawn(const Screenshot& shot) {
    int label = 0;
    for (int y = 0; y < shot.height / 4; ++y)
        for (int x = 0; x < shot.width / 4; ++x) {
            const uint8_t* p = shot.at(x, y);
            const bool orange = p[0] > 200 && p[1] > 130 && p[1] < 210 && p[2] < 120;
            const bool white = p[0] > 200 && p[1] > 200 && p[2] > 200;
            label += orange || white;
        }
    const uint8_t* c = shot.at(shot.width / 2, shot.height / 2);
    return label >= 200 && c[2] > c[0] + 8 && c[2] < 40;
}

inline bool wait_for_json(const fs::path& file, const std::string& filter, const std::string& want) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        if (fs::exists(file) && json_member(file, filter) == want) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

} // namespace program_test
