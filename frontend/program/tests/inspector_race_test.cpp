// The inspector in the race of the whole game's synthetic ROM, in the shipped program with the
// database rows of the ROM's stand-in microcode (ostrevan_with_test_microcode, which draws it), as
// installed (its assets: the menus on), in developer mode, in a 1920 x 1200 window on an X server
// of the test's own: the game keyed into a race of course 0, the inspector opened with F1 and
// used by the mouse.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kravel_test/game_data/whole_game.h"
#include "developer_race.h"
#include "inspector_points.h"
#include "menu_driver.h"
#include "own_x_server.h"
#include "process_harness.h"
#include "program_fixture.h"
#include "whole_game_view.h"

#include "x11_windows.h"
#include <X11/keysym.h>

using namespace program_test;

namespace inspector_race {

// The program in developer mode on its own 1920 x 1200 X server, driven into the race.
class RaceInspector : public ProgramWithWindow, public DeveloperRace {
public:
    // Starts the program with the aspect ratio of the graphics ini (0 Original, 1 Expand) and
    // keys it into race state 3; false (with the reason in `failure`) when it does not get there.
    bool start_race(int aspect) {
        return launch_full_screen_race(x.d, x.name, aspect, [this](std::map<std::string, std::string>& e) {
            for (const auto& [k, v] : extra) e[k] = v;
        });
    }
    void tap(KeySym k) {
        key(k, true);
        std::this_thread::sleep_for(150ms);
        key(k, false);
        std::this_thread::sleep_for(150ms);
    }
    bool grab() { return grab_window(title, run.pid, shot, x.d); }
    // Holds the race's frame: F4 in the debugger's tab, pressed again until the window shows
    // "Resume (F4)" (a press before the tab's page is drawn reaches nothing).
    bool hold_frame(const DebuggerPoints& points) {
        const auto held = [&] {
            const uint8_t *button = shot.at(points.heldX, points.heldY), *clear = shot.at(points.clearX, points.heldY);
            return std::abs(button[0] - clear[0]) + std::abs(button[1] - clear[1]) + std::abs(button[2] - clear[2]) > 30;
        };
        for (int attempt = 0; attempt < 3; attempt++) {
            click_at(points.tabX, points.tabY);
            std::this_thread::sleep_for(300ms);
            tap(XK_F4);
            for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
                if (grab() && held()) return true;
                std::this_thread::sleep_for(100ms);
            }
        }
        return false;
    }
    void TearDown() override { quit(); }

    OwnXServer x{1920, 1200};
    Screenshot shot;
    std::map<std::string, std::string> extra;  // more environment for the program
};

// Pixels of the window in a rectangle that `keep` accepts: their number and centre.
struct Blob {
    int count = 0;
    double x = 0, y = 0;
};

template <typename Keep>
Blob blob(const Screenshot& shot, int x0, int y0, int x1, int y1, Keep keep) {
    Blob b;
    for (int y = std::max(y0, 0); y < std::min(y1, shot.height); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, shot.width); x++)
            if (keep(shot.at(x, y))) b.count++, b.x += x, b.y += y;
    if (b.count > 0) b.x /= b.count, b.y /= b.count;
    return b;
}

// Course 0's road (0x0000FF) and the grey model above it.
bool road(const uint8_t* p) { return p[2] > 200 && p[0] < 60 && p[1] < 60; }
bool grey(const uint8_t* p) {
    return p[0] > 60 && std::abs(int(p[0]) - int(p[1])) < 16 && std::abs(int(p[1]) - int(p[2])) < 16;
}

// Pixels that differ by more than 16 in a channel, outside the "Game editor" window.
int changed(const Screenshot& a, const Screenshot& b) {
    int n = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            if (x < 600 && y < 400) continue;
            const uint8_t *p = a.at(x, y), *q = b.at(x, y);
            n += std::abs(int(p[0]) - int(q[0])) > 16 || std::abs(int(p[1]) - int(q[1])) > 16 ||
                 std::abs(int(p[2]) - int(q[2])) > 16;
        }
    return n;
}

// In Original at 1920 x 1200, with the race's frame held (F4): "Free Camera Enabled" and a
// middle-button drag to the right move the road and the grey model to the right (the scene
// follows the cursor), each more sideways than up or down; switching the camera off brings the
// held image back. Then a right click on the road opens the draw-call picker, and Escape closes
// it without opening the game's settings menu, which Escape opens once no popup is open.
TEST_F(RaceInspector, TheFreeCameraMovesTheWholeViewSidewaysAndEscapeClosingThePickerGoesNowhereElse) {
    ASSERT_TRUE(start_race(0)) << failure;
    tap(XK_F1);
    // The frame held, once the game's image shows the road and the model.
    const auto shows_scene = [&] {
        return blob(shot, 0, 600, 1920, 1200, road).count > 100000 && blob(shot, 600, 140, 1920, 600, grey).count > 5000;
    };
    const auto grab_until = [&](auto test, std::chrono::seconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (grab() && test()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    ASSERT_TRUE(grab_until(shows_scene, 20s)) << run.output();
    // F4 holds the frame while the debugger's tab is shown.
    const DebuggerPoints points = debugger_points(1920, 1200, ImVec2(10, 40), ImVec2(560, 340), 4, 1);
    ASSERT_GE(points.cameraY, 0);
    ASSERT_TRUE(hold_frame(points)) << "\"Resume (F4)\" is not shown";
    Screenshot held;
    // Held: two grabs half a second apart alike (the race's timer stopped).
    ASSERT_TRUE(grab_until(
        [&] {
            if (held.width == 0 || changed(held, shot) > 20) {
                held = shot;
                std::this_thread::sleep_for(500ms);
                return false;
            }
            return true;
        },
        20s))
        << "the frame is not held\n" << run.output();
    held.save(fs::current_path() / "race_camera_held.ppm");

    click_at(points.cameraX, points.cameraY);
    std::this_thread::sleep_for(500ms);
    // A drag of 120 pixels to the right over the sky, clear of every window.
    move_to(1400, 300);
    button(2, true);
    for (int i = 1; i <= 8; i++) move_to(1400 + 15 * i, 300);
    button(2, false);
    move_to(5, 1195);
    ASSERT_TRUE(grab_until([&] { return changed(held, shot) > 5000; }, 10s)) << "the scene follows the free camera";
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(grab());
    shot.save(fs::current_path() / "race_camera_moved.ppm");
    // The road near its far edge, where its sides are the road's own, and the model.
    const Blob roadBefore = blob(held, 0, 640, 1920, 760, road), roadAfter = blob(shot, 0, 640, 1920, 760, road);
    const Blob modelBefore = blob(held, 600, 140, 1920, 600, grey), modelAfter = blob(shot, 600, 140, 1920, 600, grey);
    EXPECT_GT(std::abs(roadAfter.count - roadBefore.count) + changed(held, shot), 1000);
    EXPECT_GT(roadAfter.x - roadBefore.x, 3.0) << "the road to the right: " << roadBefore.x << " -> " << roadAfter.x;
    EXPECT_LT(std::abs(roadAfter.y - roadBefore.y), (roadAfter.x - roadBefore.x) / 2) << roadBefore.y << " -> " << roadAfter.y;
    EXPECT_GT(modelAfter.x - modelBefore.x, 30.0) << "the model to the right: " << modelBefore.x << " -> " << modelAfter.x;
    EXPECT_LT(std::abs(modelAfter.y - modelBefore.y), (modelAfter.x - modelBefore.x) / 4)
        << "sideways, not down: " << modelBefore.y << " -> " << modelAfter.y;

    click_at(points.cameraX, points.cameraY);
    move_to(5, 1195);
    EXPECT_TRUE(grab_until([&] { return changed(held, shot) <= 20; }, 10s))
        << "the game's view again: " << changed(held, shot) << " pixels differ";
    shot.save(fs::current_path() / "race_camera_off.ppm");

    // The picker over the road: its popup's dark background right of and below the click.
    const int pickX = 900, pickY = 900;
    const auto popup_shown = [&] {
        const uint8_t* p = shot.at(pickX + 40, pickY + 12);
        return p[2] < 60 && p[0] < 60;
    };
    ASSERT_TRUE(road(held.at(pickX + 40, pickY + 12)));
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; attempt++) {
        click_at(pickX, pickY, 3);
        move_to(pickX + 10, pickY + 4);
        opened = grab_until(popup_shown, 5s);
    }
    ASSERT_TRUE(opened) << "no picker";
    shot.save(fs::current_path() / "race_picker.ppm");
    tap(XK_Escape);
    EXPECT_TRUE(grab_until([&] { return !popup_shown(); }, 10s)) << "Escape closes the picker";
    // The settings menu stays closed: a second and a half of frames.
    for (auto end = std::chrono::steady_clock::now() + 1500ms; std::chrono::steady_clock::now() < end;) {
        ASSERT_TRUE(grab());
        ASSERT_FALSE(settings_modal_drawn(shot)) << "Escape reached the game";
        std::this_thread::sleep_for(100ms);
    }
    // Without a popup Escape is the game's: its settings menu opens.
    move_to(5, 1195);
    tap(XK_Escape);
    EXPECT_TRUE(grab_until([&] { return settings_modal_drawn(shot); }, 15s)) << run.output();
    shot.save(fs::current_path() / "race_escape_settings.ppm");
}

namespace {

// The light library with the preset "lamps" and its light "bulb", left of the view's centre and
// below it, in front of the race's camera.
const char* const lamps_library = R"({"presets": [{"name": "lamps", "enabled": true, "lights": [{"name": "bulb",
    "enabled": true, "description": {"position": [45, -7, 302.66], "attenuationRadius": 1, "pointRadius": 1,
    "shadowOffset": 1}}]}]})";

// A light's handle: its disk drawn half transparent, over the road a pale blue (110, 110, 174);
// brighter while the pointer is on it.
bool handle_pixel(const uint8_t* c) {
    return c[0] > 80 && c[0] < 200 && std::abs(int(c[0]) - int(c[1])) < 12 && int(c[2]) > int(c[0]) + 30;
}
// The same over the black sky: a grey (110, 110, 110).
bool handle_on_sky(const uint8_t* c) {
    return c[0] > 80 && c[0] < 150 && std::abs(int(c[0]) - int(c[1])) < 10 && std::abs(int(c[1]) - int(c[2])) < 10;
}

} // namespace

// In Original and in Expand at 1920 x 1200, with the frame held: the race's view is narrower than
// the frame (x 16 to 303), so Expand draws it unwidened, and the loaded light's handle stands
// where Original draws it on the road (within 2 px across, 4 down); "New" places a light on the
// camera's axis, whose handle the window shows at the image's centre (within 2 px), the pointer
// on it turns it hot and a click picks it (its translation gizmo drawn about it).
class RaceInspectorAspects : public ProgramWithWindow {};

TEST_F(RaceInspectorAspects, ALightHandleStandsAlikeInOriginalAndExpandAndANewLightIsInViewAndPicked) {
    Blob bulb[2], made[2];
    // The road's top edge above the bulb's handle (left of its disk), in the same grab: the
    // race's camera sways a little, so the two launches hold frames whose road stands a few
    // pixels apart, and the handle is compared where it stands on the road.
    int road[2] = {-1, -1};
    for (int aspect = 0; aspect < 2; aspect++) {
        SCOPED_TRACE(aspect == 0 ? "Original" : "Expand");
        struct Run : RaceInspector {
            void TestBody() override {}
        } t;
        const fs::path lights = t.install.dir / "lights.json";
        std::ofstream(lights) << lamps_library;
        for (const auto& [k, v] : stand_in_dialogs(t.install.dir, {lights})) t.extra[k] = v;
        const fs::path log = t.install.dir / "zenity.log";
        ASSERT_TRUE(t.start_race(aspect)) << t.failure;
        t.tap(XK_F1);
        std::this_thread::sleep_for(1s);
        // F4 in the debugger's tab holds the frame (the race's camera sways a little).
        const DebuggerPoints debugger = debugger_points(1920, 1200, ImVec2(10, 40), ImVec2(560, 340), 4, 1);
        ASSERT_TRUE(t.hold_frame(debugger)) << "\"Resume (F4)\" is not shown";
        const std::vector<PresetWindowPoints> windows = preset_window_points(1920, 1200, 3);
        const PresetWindowPoints& p = windows[2];
        for (int attempt = 0; attempt < 5 && !fs::exists(log); attempt++) {
            t.click_at(p.collapseX, p.collapseY);
            std::this_thread::sleep_for(800ms);
            t.click_at(p.loadX, p.loadY);
            for (int k = 0; k < 20 && !fs::exists(log); k++) std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(fs::exists(log)) << "no load dialog";
        std::this_thread::sleep_for(800ms);
        DLR::PresetLightsLibrary loaded;
        loaded.presetMap["lamps"].lights["bulb"].attributes.position = {45.0f, -7.0f, 302.66f};
        const LightListPoints rows = light_list_points(1920, 1200, loaded, "lamps", "bulb");
        ASSERT_GE(rows.newY, 0);
        ASSERT_GE(rows.rowY, 0);
        const auto grab_until = [&](auto test, std::chrono::seconds limit) {
            for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
                if (t.grab() && test()) return true;
                std::this_thread::sleep_for(100ms);
            }
            return false;
        };
        // The library is read on a thread of its own: its preset's header (a framed row) is
        // drawn once it is in, and a click before then reaches nothing.
        const auto header_drawn = [&] {
            const uint8_t *h = t.shot.at(rows.headerX, rows.headerY), *empty = t.shot.at(rows.headerX, rows.headerY + 150);
            return std::abs(h[0] - empty[0]) + std::abs(h[1] - empty[1]) + std::abs(h[2] - empty[2]) > 30;
        };
        ASSERT_TRUE(grab_until(header_drawn, 20s)) << "the library is not loaded";
        t.click_at(rows.headerX, rows.headerY);
        t.move_to(5, 1195);
        // The bulb's handle over the road, left of and below the centre.
        const bool shown = grab_until([&] { return (bulb[aspect] = blob(t.shot, 400, 620, 960, 900, handle_pixel)).count > 200; }, 10s);
        t.shot.save(fs::current_path() / ("race_light_" + std::to_string(aspect) + ".ppm"));
        ASSERT_TRUE(shown) << bulb[aspect].count;
        for (int y = 560, x = int(std::lround(bulb[aspect].x)) - 30; y < 1000 && road[aspect] < 0; y++) {
            const uint8_t* c = t.shot.at(x, y);
            if (c[2] > 150 && c[0] < 60 && c[1] < 60) road[aspect] = y;
        }
        ASSERT_GE(road[aspect], 0) << "no road above the handle";

        // New: a light on the camera's axis, selected: its translation gizmo's Y arrow (green)
        // straight above the image's centre.
        const auto arrow_above = [&](int hx, int hy) {
            for (int y = hy - 14; y > hy - 200; y--)
                for (int x = hx - 3; x <= hx + 3; x++) {
                    const uint8_t* c = t.shot.at(x, y);
                    if (c[1] > 200 && c[0] < 80 && c[2] < 80) return true;
                }
            return false;
        };
        t.click_at(rows.newX, rows.newY);
        t.move_to(5, 1195);
        EXPECT_TRUE(grab_until([&] { return arrow_above(960, 600); }, 10s)) << "the new light is not in view";
        t.shot.save(fs::current_path() / ("race_new_light_" + std::to_string(aspect) + ".ppm"));
        // The bulb's row selects the bulb: the new light keeps its handle alone, on the view's
        // axis, the image's centre (in the band of sky between the model and the road).
        t.click_at(rows.rowX, rows.rowY);
        t.move_to(5, 1195);
        const bool bulbSelected = grab_until(
            [&] {
                made[aspect] = blob(t.shot, 860, 540, 1060, 620, handle_on_sky);
                return !arrow_above(960, 600) && made[aspect].count > 200;
            },
            10s);
        if (!bulbSelected) t.shot.save(fs::current_path() / ("race_bulb_row_" + std::to_string(aspect) + ".ppm"));
        ASSERT_TRUE(bulbSelected) << made[aspect].count;
        EXPECT_NEAR(made[aspect].x, 960.0, 2.0);
        EXPECT_NEAR(made[aspect].y, 600.0, 2.0);
        // The pointer on it: the picking ray meets it (drawn whole), and a click picks it.
        const int hx = int(std::lround(made[aspect].x)), hy = int(std::lround(made[aspect].y));
        const int dim = t.shot.at(hx, hy)[0];
        t.move_to(hx, hy);
        EXPECT_TRUE(grab_until([&] { return t.shot.at(hx, hy)[0] > dim + 20; }, 5s)) << "not hot: " << dim;
        t.button(1, true);
        t.button(1, false);
        t.move_to(5, 1195);
        EXPECT_TRUE(grab_until([&] { return arrow_above(hx, hy); }, 10s)) << "the click picks the new light";
        t.shot.save(fs::current_path() / ("race_new_light_picked_" + std::to_string(aspect) + ".ppm"));
        t.TearDown();
    }
    // Expand draws the race's view as Original does: the handle at the same place on the road.
    // The two launches hold frames a moment apart, whose camera stands a little apart, and the
    // light and the road's edge lie at different depths: the handle's height over the road
    // stood at 62.9 in one launch and 60.6 in the other, either way round, under the sanitizers.
    EXPECT_NEAR(bulb[1].x, bulb[0].x, 2.0);
    EXPECT_NEAR(bulb[1].y - road[1], bulb[0].y - road[0], 4.0) << "the road's top at " << road[0] << " and " << road[1];
}

} // namespace inspector_race
