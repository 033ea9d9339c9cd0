// The inspector's light library in the shipped program's race, as installed (its assets: the
// menus on) in developer mode on the whole game's synthetic ROM (the shipped program with the
// database rows of the synthetic ROM's microcode, so that its renderer draws the race): the game keyed into a race of
// course 0, the inspector opened with F1 and "Light library" used by the mouse, with a stand-in
// "zenity" answering the file dialogs.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kravel_test/game_data/whole_game.h"
#include "developer_race.h"
#include "inspector_points.h"
#include "process_harness.h"
#include "program_fixture.h"
#include "whole_game_view.h"

#include "platform/sanitizers.h"

#include "menu_driver.h"
#include "x11_windows.h"
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

using namespace program_test;

namespace library_loads {

// The times the window's contents changed, as the X server reports them (each present of the
// program's swap chain damages the window), on a connection of its own.
class PresentWatch {
public:
    bool start(Window window) {
        d_ = XOpenDisplay(nullptr);
        int event_base = 0, error_base = 0;
        if (d_ == nullptr || !XDamageQueryExtension(d_, &event_base, &error_base)) return false;
        damage_ = XDamageCreate(d_, window, XDamageReportRawRectangles);
        XSync(d_, False);
        thread_ = std::thread([this, notify = event_base + XDamageNotify] {
            while (!stop_) {
                while (XPending(d_) > 0) {
                    XEvent event;
                    XNextEvent(d_, &event);
                    if (event.type != notify) continue;
                    const auto now = std::chrono::steady_clock::now();
                    std::lock_guard<std::mutex> lock(mutex_);
                    // The rectangles of one present arrive together.
                    if (times_.empty() || now - times_.back() > 3ms) times_.push_back(now);
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        return true;
    }
    ~PresentWatch() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (d_ != nullptr) {
            if (damage_ != 0) XDamageDestroy(d_, damage_);
            XCloseDisplay(d_);
        }
    }
    // The presents between the two points, and the longest time without one there.
    struct Span {
        size_t presents = 0;
        std::chrono::milliseconds longest{0};
    };
    Span between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) const {
        std::lock_guard<std::mutex> lock(mutex_);
        Span span;
        auto last = from;
        for (const auto t : times_) {
            if (t < from || t > to) continue;
            span.presents++;
            span.longest = std::max(span.longest, std::chrono::duration_cast<std::chrono::milliseconds>(t - last));
            last = t;
        }
        span.longest = std::max(span.longest, std::chrono::duration_cast<std::chrono::milliseconds>(to - last));
        return span;
    }

private:
    Display* d_ = nullptr;
    Damage damage_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

long status_kib(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

// A light library of `presets` disabled presets of `lights` lights each.
std::string light_library(int presets, int lights) {
    std::string text = "{\"presets\": [";
    text.reserve(size_t(presets) * size_t(lights) * 96);
    for (int p = 0; p < presets; p++) {
        text += p ? ",\n" : "\n";
        text += "{\"name\": \"set" + std::to_string(1000 + p) + "\", \"enabled\": false, \"lights\": [";
        for (int l = 0; l < lights; l++) {
            text += l ? "," : "";
            text += "{\"name\":\"light" + std::to_string(10000 + l) +
                    "\",\"enabled\":true,\"description\":{\"position\":[12.5,-3.25,40.0],\"pointRadius\":7.5}}";
        }
        text += "]}";
    }
    return text + "\n]}\n";
}

class LightLibraryInTheRace : public ProgramWithWindow, public DeveloperRace {
protected:
    void set_up() override {
        // Under the sanitizers lavapipe's frames are too slow to key the game into the race in
        // the suite's time, and their quarantine holds what a load frees.
        if (KRAVEL_ASAN) GTEST_SKIP() << "the race under the sanitizers";
        d = display();
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override { quit(); }

    // Starts the program with the dialog's answers and keys it into race state 3; false (with
    // the reason in `failure`) when it does not get there.
    bool start_race(const std::vector<fs::path>& answers) {
        // "Game Settings" and "Game editor" out of the way of the library windows.
        install_files("Pos=5000,5000\nSize=300,200");
        program.native_resolution();
        auto e = with_renderer_folder({{"SDL_VIDEODRIVER", "x11"}}, install);
        e.erase("VK_INSTANCE_LAYERS");
        // The stand-in dialog: the nth call answers the nth line.
        for (const auto& [k, v] : stand_in_dialogs(install.dir, answers)) e[k] = v;
        return launch_into_race(d, e);
    }
    // Clicks and grabs the window until `test` holds (the pointer left where it is), `limit` at
    // most from the press.
    bool click_then(int x, int y, const std::function<bool()>& test, std::chrono::milliseconds limit) {
        window().point_at(x, y, 300ms);
        window().press_button(1, true, 300ms);
        window().button(1, false);
        return shown(test, limit);
    }
    void click_at(int x, int y) {
        window().click_at(x, y, 1, 300ms);
        // Clear of the windows again, so that no hover changes what is looked at.
        XWarpPointer(d, None, w, 0, 0, 0, 0, 2, 2);
        XSync(d, False);
    }
    bool grab() { return grab_window(title, run.pid, shot, d); }
    // Grabs until `test` holds, `limit` at most.
    bool shown(const std::function<bool()>& test, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (grab() && test()) return true;
            std::this_thread::sleep_for(30ms);
        }
        return false;
    }
    // Presses the button until the dialog is called for the `n`th time.
    bool dialog_from(int x, int y, size_t n) {
        click_until_called(dialog_log, n, [&] { click_at(x, y); });
        return dialog_calls(dialog_log) == n;
    }
    // The program's window driven through XTest (once the race is reached).
    WindowDriver& window() {
        if (!driver) driver = std::make_unique<WindowDriver>(run, d);
        return *driver;
    }

    const fs::path dialog_log = install.dir / "zenity.log";
    Screenshot shot;
    std::unique_ptr<WindowDriver> driver;
};

// In the race: a small library is loaded; a file with a number no integer can hold is refused
// naming its kind of number, and the presets listed before it stay (saved, they are the small
// library's); that save, onto a link, replaces the file the link leads to. Then a 58 MB library
// of 631 presets of 1,000 lights loads off the frame: the panel says it is loading, the window is
// presented at the game's rate throughout, and the load's peak memory stays within three times the
// file's size. SIGTERM during a second such load ends the program within 2 s with status 0.
TEST_F(LightLibraryInTheRace, LoadsKeepTheLibraryOnARefusalAndNeverHoldTheFrames) {
    const fs::path small = install.dir / "lights_small.json", refused = install.dir / "lights_refused.json";
    const fs::path big = install.dir / "lights_big.json";
    fs::create_directories(install.dir / "real");
    fs::create_directories(install.dir / "links");
    const fs::path target = install.dir / "real" / "lights.json", link = install.dir / "links" / "lights.json";
    std::ofstream(target) << "old";
    fs::create_symlink("../real/lights.json", link);
    std::ofstream(small) << R"({"presets": [{"name": "lamps", "enabled": false, "lights": [
        {"name": "a", "enabled": true, "description": {"position": [1, 2, 3]}}]},
        {"name": "spots", "enabled": false, "lights": [{"name": "b", "enabled": false, "description": {}}]}]})";
    std::ofstream(refused) << R"({"presets": [{"name": "other", "lights": [{"name": "c", "enabled": true,
        "description": {"groupBits": 1e999}}]}]})";
    {
        const std::string text = light_library(631, 1000);
        ASSERT_GT(text.size(), size_t(55) << 20);
        ASSERT_LT(text.size(), size_t(64) << 20);
        std::ofstream(big, std::ios::binary) << text;
    }
    const long fileKib = long(fs::file_size(big) / 1024);
    ASSERT_TRUE(start_race({small, refused, link, big, big})) << failure;
    ASSERT_TRUE(shown([] { return true; }, 30s));
    const std::vector<PresetWindowPoints> points = preset_window_points(shot.width, shot.height, 3);
    // The buttons' first rows that hover: their middles are lower.
    PresetWindowPoints p = points[2];
    p.loadY += 6, p.saveY += 6, p.cancelY += 6;
    ASSERT_GE(p.collapseY, 0);
    ASSERT_GE(p.loadY, 0);
    ASSERT_GE(p.saveY, 0);
    ASSERT_GE(p.cancelY, 6);
    key(XK_F1, true);
    std::this_thread::sleep_for(150ms);
    key(XK_F1, false);
    // An enabled button's colour (blue over the window's grey; white text on it) about the point:
    // where the window's body shows "Load library", or the Cancel of a load.
    const auto button_at = [&](int x, int y) {
        for (int py = std::max(0, y - 6); py <= y + 6 && py < shot.height; py++) {
            for (int px = std::max(0, x - 2); px <= x + 30 && px < shot.width; px++) {
                const auto c = shot.at(px, py);
                if (int(c[2]) - int(c[0]) > 60 && c[0] > 20 && c[2] < 160) return true;
            }
        }
        return false;
    };
    const auto expanded_now = [&] { return button_at(p.loadX, p.loadY); };
    bool expanded = false;
    for (int attempt = 0; attempt < 5 && !expanded; attempt++) {
        std::this_thread::sleep_for(300ms);
        click_at(p.collapseX, p.collapseY);
        expanded = shown(expanded_now, 8s);
    }
    ASSERT_TRUE(expanded) << "collapse arrow at " << p.collapseX << "," << p.collapseY << " of " << shot.width << "x"
                          << shot.height;
    // The panel says it is loading: its Cancel button (blue over the window's grey) is shown.
    const auto loading = [&] { return button_at(p.cancelX, p.cancelY); };
    const auto loaded = [&](std::chrono::milliseconds limit) { return shown([&] { return !loading(); }, limit); };

    ASSERT_TRUE(dialog_from(p.loadX, p.loadY, 1)) << "Load library at " << p.loadX << "," << p.loadY << "\n"
                                                   << run.output().substr(run.output().size() > 3000 ? run.output().size() - 3000 : 0);
    ASSERT_TRUE(loaded(20s));
    size_t before = run.output().size();
    ASSERT_TRUE(dialog_from(p.loadX, p.loadY, 2)) << run.output();
    const std::string refusal = "Error when loading file at " + refused.string() +
                                ": [json.exception.other_error.501] \"groupBits\" holds a number that is not finite, "
                                "which no integer can hold.\n";
    ASSERT_TRUE(run.wait_for_text(refusal, 20s)) << run.output().substr(before);
    ASSERT_TRUE(loaded(20s));
    ASSERT_TRUE(dialog_from(p.saveX, p.saveY, 3)) << run.output();
    for (int k = 0; k < 100 && file_text(target) == "old"; k++) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::is_symlink(link));
    const nlohmann::json saved = nlohmann::json::parse(file_text(target), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << file_text(target);
    std::vector<std::string> names;
    for (const auto& preset : saved["presets"]) names.push_back(preset["name"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"lamps", "spots"}));
    EXPECT_EQ(saved["presets"][0]["lights"][0]["description"]["position"], nlohmann::json::parse("[1.0, 2.0, 3.0]"));

    // The 58 MB library, with the window's presents watched from before it.
    PresentWatch presents;
    ASSERT_TRUE(presents.start(w));
    const auto watched = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    const auto clicked = std::chrono::steady_clock::now();
    const PresentWatch::Span rate = presents.between(watched, clicked);
    ASSERT_GE(rate.presents, 6u) << "the race presents frames before the load";
    {
        std::ofstream clear("/proc/" + std::to_string(run.pid) + "/clear_refs");
        clear << "5";  // the peak resident memory from here
    }
    const long rssBefore = status_kib(run.pid, "VmRSS:");
    before = run.output().size();
    const bool sawLoading = click_then(p.loadX, p.loadY, loading, 10s);
    ASSERT_EQ(dialog_calls(dialog_log), 4u);
    ASSERT_TRUE(loaded(120s)) << "the load ends";
    const auto ended = std::chrono::steady_clock::now();
    const long peak = status_kib(run.pid, "VmHWM:");
    const PresentWatch::Span during = presents.between(clicked, ended);
    const double seconds = std::chrono::duration<double>(ended - clicked).count();
    const double baseRate = double(rate.presents) / 3.0, loadRate = double(during.presents) / seconds;
    EXPECT_TRUE(sawLoading) << "the panel says it is loading";
    EXPECT_EQ(run.output().find("Error when loading", before), std::string::npos) << run.output().substr(before);
    // At the game's rate throughout: no gap of a stall, and the rate of before.
    EXPECT_LT(during.longest, 1000ms) << during.presents << " presents in " << seconds << " s, "
                                      << rate.presents << " in the 3 s before";
    EXPECT_GT(loadRate, 0.5 * baseRate) << loadRate << " presents a second, " << baseRate << " before";
    EXPECT_GT(rssBefore, 0);
    EXPECT_LE(peak - rssBefore, 3 * fileKib) << "peak " << peak << " kB from " << rssBefore << " kB, file " << fileKib << " kB";

    // SIGTERM during a load.
    ASSERT_TRUE(click_then(p.loadX, p.loadY, loading, 10s)) << "Cancel at " << p.cancelX << "," << p.cancelY;
    ASSERT_EQ(dialog_calls(dialog_log), 5u);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(run.pid, SIGTERM), 0);
    const int status = run.wait(10s);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_EQ(status, 0) << run.output().substr(before);
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

} // namespace library_loads
