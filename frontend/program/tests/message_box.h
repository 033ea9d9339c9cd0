// The program's error message box as the process tests find it on the X display, and the text
// it shows. Include it after every other header (it includes x11_windows.h).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "kravel_test/process.h"
#include "x11_windows.h"

namespace program_test {

inline std::vector<std::string> command_line(pid_t pid) {
    const std::string text = kravel_test::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\0', at);
        args.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return args;
}

inline pid_t parent_of(pid_t pid) {
    // /proc/<pid>/stat: "pid (name) state ppid ..."; the name may hold blanks, not ")".
    const std::string stat = kravel_test::read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    int ppid = 0;
    return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 ? pid_t(ppid) : 0;
}

// The program's error message box: a window titled "Ostrevan" (the program's own window is
// "BRANDOVIL - Ostrevan") made by the program or by the dialog program it started.
struct MessageBox {
    Window window = 0;
    pid_t owner = 0;
};

inline std::optional<MessageBox> find_message_box(pid_t program) {
    Display* d = display();
    if (!d) return std::nullopt;
    XSync(d, False);
    std::vector<Window> stack = {DefaultRootWindow(d)};
    while (!stack.empty()) {
        const Window w = stack.back();
        stack.pop_back();
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name) {
            const bool titled = std::string(name) == "Ostrevan";
            XFree(name);
            const pid_t owner = titled ? window_pid(d, w) : 0;
            if (titled && (owner == program || (owner > 0 && parent_of(owner) == program))) return MessageBox{w, owner};
        }
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(d, w, &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n; ++i) stack.push_back(children[i]);
            if (children) XFree(children);
        }
    }
    return std::nullopt;
}

inline std::optional<MessageBox> wait_for_message_box(pid_t program, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (auto box = find_message_box(program)) return box;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// The text the box shows. A box drawn by a dialog program was handed its text on that program's
// command line ("--text", then the text); one SDL draws itself shows what went to stderr.
inline std::string message_box_text(const MessageBox& box, pid_t program, const std::string& output,
                                    const std::string& lead) {
    if (box.owner != program) {
        const std::vector<std::string> args = command_line(box.owner);
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "--text") return args[i + 1];
        }
        return {};
    }
    const size_t at = output.find(lead);
    return at == std::string::npos ? std::string() : output.substr(at);
}

// Whether `shown`, the text of `box` (message_box_text), is `expected`: all of it in a dialog
// program's box; its beginning in one SDL draws itself, which shows stderr from the lead on.
inline ::testing::AssertionResult shows_text(const MessageBox& box, pid_t program, const std::string& shown,
                                            const std::string& expected) {
    const bool whole = box.owner != program;
    if ((whole ? shown : shown.substr(0, expected.size())) == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (whole ? "the box shows\n  " : "the box begins with\n  ") << shown
                                         << "\ninstead of\n  " << expected;
}

} // namespace program_test
