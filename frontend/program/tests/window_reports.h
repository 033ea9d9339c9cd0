// The test build's menu reporter lines (DOUBLES_MENUS=3) read back: boxes, the last and the
// settled line of a kind, scrolling lists, and text lit in a box of the window; with the X server
// of a test's own size.
// Include it after menu_driver.h.
#pragma once

#include "menu_driver.h"
#include "own_x_server.h"

namespace program_test {

inline std::string last_line(const std::string& out, const std::string& prefix) {
    std::string found;
    for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1))
        if (at == 0 || out[at - 1] == '\n') found = out.substr(at, out.find('\n', at) - at);
    return found;
}

// The reporter's last line with the prefix once it has not changed for 0.3 s.
inline std::string settled(const Process& run, const std::string& prefix) {
    std::string line = last_line(run.output(), prefix);
    for (int calm = 0, t = 0; calm < 6 && t < 400; ++t) {
        std::this_thread::sleep_for(50ms);
        const std::string now = last_line(run.output(), prefix);
        calm = now == line ? calm + 1 : 0;
        line = now;
    }
    return line;
}

inline UiBox parse_box(const std::string& text) {
    UiBox b{-1, -1, 0, 0};
    std::sscanf(text.c_str(), "%d,%d,%d,%d", &b.x, &b.y, &b.w, &b.h);
    return b;
}

// Pixels of the label's box lit as text is (a light colour on the dark rows).
inline int text_pixels(const Screenshot& shot, const UiBox& b) {
    int n = 0;
    for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, shot.height); ++y)
        for (int x = std::max(b.x, 0); x < std::min(b.x + b.w, shot.width); ++x) {
            const uint8_t* p = shot.at(x, y);
            n += std::max({p[0], p[1], p[2]}) >= 140;
        }
    return n;
}

// A scrolling list as the reporter gives it (list=<box> scroll=<top>/<most> [thumb=<box>]
// rows=<name>@<box>;...).
struct ListView {
    UiBox list, thumb;
    int scroll = -1, most = -1;
    std::vector<std::pair<std::string, UiBox>> rows;  // a name, its box on screen
    bool inside(const UiBox& b) const { return b.y >= list.y && b.y + b.h <= list.y + list.h && b.h > 0; }
};

inline ListView parse_list(const std::string& line) {
    ListView v;
    auto word = [&](const std::string& key) {
        const size_t at = line.find(" " + key + "=");
        if (at == std::string::npos) return std::string();
        const size_t from = at + key.size() + 2;
        return line.substr(from, line.find(' ', from) - from);
    };
    v.list = parse_box(word("list"));
    v.thumb = parse_box(word("thumb"));
    std::sscanf(word("scroll").c_str(), "%d/%d", &v.scroll, &v.most);
    const size_t rows = line.find(" rows=");
    if (rows == std::string::npos) return v;
    std::stringstream ss(line.substr(rows + 6));
    for (std::string item; std::getline(ss, item, ';');) {
        const size_t at = item.rfind('@');
        if (at != std::string::npos) v.rows.push_back({item.substr(0, at), parse_box(item.substr(at + 1))});
    }
    return v;
}

} // namespace program_test
