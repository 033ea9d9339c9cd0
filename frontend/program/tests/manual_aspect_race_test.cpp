// The Manual aspect-ratio mode in the race of the whole game's synthetic ROM, in the shipped
// program with the database rows of the ROM's stand-in microcode, as installed (its assets: the
// menus on), in developer mode, in a 1920 x 1200 window on an X server of the test's own: the
// mode and its target set in the inspector's "Game editor" as a user does, the inspector closed,
// and the road read from the window's pixels.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "developer_race.h"
#include "inspector_points.h"
#include "menu_driver.h"
#include "own_x_server.h"
#include "process_harness.h"
#include "program_fixture.h"

#include "x11_windows.h"
#include <X11/keysym.h>

using namespace program_test;

namespace manual_aspect_race {

// Where the "Game editor" at `pos` and `size` shows its "Configuration" tab's "Aspect Ratio Mode"
// combo, the "Manual" entry of its list, and the "Aspect Ratio" field that Manual shows below it,
// found on a headless ImGui context that draws the tab's first rows as the inspector does (the
// resolution mode Manual, as the graphics ini's resolution 1 makes it; antialiasing disabled).
struct AspectPoints {
    int comboX = -1, comboY = -1;
    int manualX = -1, manualY = -1;
    int fieldX = -1, fieldY = -1;
    // In the combo's arrow button, near its top right corner; `buttonY` the same on the combo's
    // row, `fieldButtonY` on the field's (a combo's arrow there until Manual is chosen).
    int buttonX = -1, buttonY = -1, fieldButtonY = -1;
};

inline AspectPoints aspect_points(int width, int height, ImVec2 pos, ImVec2 size) {
    AspectPoints points;
    const HeadlessImGui headless(width, height);
    ImGuiIO& io = ImGui::GetIO();
    int api = 3, resolution = 2, filtering = 2, aspect = 0;
    double multiplier = 1.0, target = 16.0 / 9.0;
    int downsample = 1;
    ImRect combo, field;
    float comboWidth = 0.0f;
    const auto frame = [&](ImVec2 mouse, bool down) {
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
        ImGui::SetNextWindowSize(size, ImGuiCond_Always);
        ImGui::Begin("Game editor");
        if (ImGui::BeginTabBar("##tabs")) {
            if (ImGui::BeginTabItem("Configuration")) {
                ImGui::Separator();
                ImGui::Text("%s", "User Configuration (persistent)");
                ImGui::Separator();
                ImGui::Combo("Graphics API", &api, "D3D12\0Vulkan\0Metal\0Automatic\0");
                ImGui::Combo("Resolution Mode", &resolution, "Original\0Window Integer Scale\0Manual\0");
                ImGui::InputDouble("Resolution Multiplier", &multiplier, 0.0, 0.0, "%.6f");
                ImGui::InputInt("Downsample Multiplier", &downsample, 1, 100);
                ImGui::BeginDisabled(true);
                if (ImGui::BeginCombo("Antialiasing", "None")) ImGui::EndCombo();
                ImGui::EndDisabled();
                ImGui::Combo("Filtering", &filtering, "Nearest\0Linear\0Pixel Scaling\0");
                comboWidth = ImGui::CalcItemWidth();
                ImGui::Combo("Aspect Ratio Mode", &aspect, "Original\0Expand\0Manual\0");
                combo = GImGui->LastItemData.Rect;
                if (aspect == 2) {
                    ImGui::InputDouble("Aspect Ratio", &target, 0.0, 0.0, "%.6f");
                    field = GImGui->LastItemData.Rect;
                }
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Textures")) ImGui::EndTabItem();
            if (ImGui::BeginTabItem("Debugger")) ImGui::EndTabItem();
            if (ImGui::BeginTabItem("Render")) ImGui::EndTabItem();
            ImGui::EndTabBar();
        }
        ImGui::End();
        ImGui::Render();
    };
    for (int i = 0; i < 3; i++) frame(ImVec2(-100.0f, -100.0f), false);
    // In the combo's frame, clear of its arrow.
    points.comboX = int(combo.Min.x) + 40, points.comboY = int(combo.GetCenter().y);
    const ImVec2 at(float(points.comboX), float(points.comboY));
    frame(at, false);
    frame(at, true);
    frame(at, false);
    frame(ImVec2(-100.0f, -100.0f), false);
    if (GImGui->OpenPopupStack.empty() || GImGui->OpenPopupStack.back().Window == nullptr) return points;
    // The list's entries from the top, each under an id of its own: the third is "Manual".
    const ImGuiWindow* list = GImGui->OpenPopupStack.back().Window;
    std::vector<ImGuiID> entries;
    for (int y = int(list->Pos.y); y < int(list->Pos.y + list->Size.y) && points.manualY < 0; y++) {
        frame(ImVec2(list->Pos.x + 20.0f, float(y)), false);
        const ImGuiID hovered = GImGui->HoveredId;
        if (hovered == 0 || (!entries.empty() && entries.back() == hovered)) continue;
        entries.push_back(hovered);
        if (entries.size() == 3) points.manualX = int(list->Pos.x) + 20, points.manualY = y + 3;
    }
    if (points.manualY < 0) return points;
    const ImVec2 item(float(points.manualX), float(points.manualY));
    frame(item, true);
    frame(item, false);
    for (int i = 0; i < 3; i++) frame(ImVec2(-100.0f, -100.0f), false);
    if (aspect == 2) points.fieldX = int(field.Min.x) + 30, points.fieldY = int(field.GetCenter().y);
    points.buttonX = int(combo.Min.x + comboWidth) - 3;
    points.buttonY = int(combo.GetCenter().y) - 5;
    points.fieldButtonY = int(field.GetCenter().y) - 5;
    return points;
}

// Course 0's road (0x0000FF).
bool road(const uint8_t* p) { return p[2] > 200 && p[0] < 60 && p[1] < 60; }

class ManualAspect : public ProgramWithWindow, public DeveloperRace {
public:
    void TearDown() override { quit(); }

    bool start_race() { return launch_full_screen_race(x.d, x.name, 0); }
    bool grab() { return grab_window(title, run.pid, shot, x.d); }
    void tap(KeySym k) {
        key(k, true);
        std::this_thread::sleep_for(120ms);
        key(k, false);
        std::this_thread::sleep_for(120ms);
    }
    // The field's whole text replaced by `text`, then Return.
    void type_into_field(int px, int py, const std::string& text) {
        click_at(px, py);
        std::this_thread::sleep_for(300ms);
        key(XK_Control_L, true);
        tap(XK_a);
        key(XK_Control_L, false);
        for (char c : text) tap(c == '.' ? XK_period : KeySym(XK_0 + (c - '0')));
        tap(XK_Return);
    }

    OwnXServer x{1920, 1200};
    Screenshot shot;
};

// The Manual mode chosen in the "Game editor" and its target typed into "Aspect Ratio" (0.5,
// 1.0, 4/3 and 2.0 in turn), the inspector closed: the race's image takes the target's shape,
// the largest rectangle of that aspect ratio centred in the window, and the road is drawn in it
// (and nowhere beside it); the race runs on in state 3 (the Return that ends each entry is the
// field's alone).
TEST_F(ManualAspect, TheRoadIsDrawnAtEveryTargetAndTheImageTakesItsShape) {
    const AspectPoints p = aspect_points(1920, 1200, ImVec2(10, 40), ImVec2(560, 340));
    ASSERT_GE(p.fieldY, 0) << "no \"Aspect Ratio\" field: " << p.comboX << "," << p.comboY << " " << p.manualX << "," << p.manualY;
    ASSERT_TRUE(start_race()) << failure;
    const struct {
        const char* text;
        double target;
    } targets[] = {{"0.5", 0.5}, {"1.0", 1.0}, {"1.333333", 1.333333}, {"2.0", 2.0}};
    bool manual = false;
    for (const auto& t : targets) {
        SCOPED_TRACE(t.text);
        tap(XK_F1);
        std::this_thread::sleep_for(1s);
        if (!manual) {
            // The combo's list opens below it; "Manual" shows the field (pressed again until it does).
            for (int attempt = 0; attempt < 4 && !manual; attempt++) {
                click_at(p.comboX, p.comboY);
                std::this_thread::sleep_for(500ms);
                click_at(p.manualX, p.manualY);
                std::this_thread::sleep_for(800ms);
                // The row below the combo is a field now, not a combo: no arrow button at its end.
                const auto differs = [](const uint8_t* a, const uint8_t* b) {
                    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30;
                };
                manual = grab() && differs(shot.at(p.buttonX, p.buttonY), shot.at(p.buttonX, p.fieldButtonY));
            }
            if (!manual) shot.save(fs::current_path() / "race_manual_aspect_no_field.ppm");
            ASSERT_TRUE(manual) << "the Manual mode shows no \"Aspect Ratio\" field: " << p.fieldX << ", " << p.fieldY;
        }
        type_into_field(p.fieldX, p.fieldY, t.text);
        std::this_thread::sleep_for(500ms);
        tap(XK_F1);
        // The image: the target's shape fitted to the window, centred.
        const double w = std::min(1920.0, 1200.0 * t.target), h = std::min(1200.0, 1920.0 / t.target);
        const int x0 = int(std::lround((1920.0 - w) / 2)), x1 = int(std::lround((1920.0 + w) / 2));
        const int y0 = int(std::lround((1200.0 - h) / 2)), y1 = int(std::lround((1200.0 + h) / 2));
        int inside = 0, outside = 0;
        for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(500ms);
            if (!grab()) continue;
            inside = outside = 0;
            for (int y = 0; y < shot.height; y++)
                for (int x = 0; x < shot.width; x++) {
                    if (!road(shot.at(x, y))) continue;
                    const bool in = x >= x0 - 2 && x < x1 + 2 && y >= y0 - 2 && y < y1 + 2;
                    (in ? inside : outside)++;
                }
            if (inside > 20000 && outside == 0) break;
        }
        shot.save(fs::current_path() / (std::string("race_manual_aspect_") + t.text + ".ppm"));
        EXPECT_GT(inside, 20000) << "road pixels in the image " << x0 << ".." << x1 << " x " << y0 << ".." << y1;
        EXPECT_EQ(outside, 0) << "road pixels beside the image";
        EXPECT_EQ(rdram.w(race_state), 3u);
    }
}

} // namespace manual_aspect_race
