// Where the inspector's controls stand in the program's window at first use, found by drawing
// the same windows on a headless ImGui context of the window's size and hovering them: the
// preset library windows, the light library's preset header and the debugger's first controls;
// and the checks of what the inspector's tests read back.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dlr/tools/preset_editors.h"

namespace program_test {

// A headless ImGui context of the window's size, current while it lives, as the program's
// inspector draws on its first use (the dark style, no settings file, a built font atlas).
class HeadlessImGui {
public:
    HeadlessImGui(int width, int height) : context(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(context);
        ImGui::StyleColorsDark();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(float(width), float(height));
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int aw = 0, ah = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &aw, &ah);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(context); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

private:
    ImGuiContext* context;
};

// A pixel within `tolerance` levels of an ImGui colour.
inline bool near_colour(const uint8_t* got, const ImVec4& want, int tolerance) {
    const float c[3] = {want.x, want.y, want.z};
    for (int i = 0; i < 3; i++) {
        if (std::abs(int(got[i]) - int(std::lround(c[i] * 255.0f))) > tolerance) return false;
    }
    return true;
}

// What a file holds (empty when it cannot be read).
inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How many times the stand-in dialogs logging to `log` were called (see answer_dialogs).
inline size_t dialog_calls(const std::filesystem::path& log) {
    const std::string text = file_text(log);
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// Clicks by `click()` until the dialogs were called `calls` times: 5 clicks at most, each
// given 3 s for the call.
template <typename Click>
void click_until_called(const std::filesystem::path& log, size_t calls, Click&& click) {
    for (int attempt = 0; attempt < 5 && dialog_calls(log) < calls; attempt++) {
        click();
        for (int k = 0; k < 30 && dialog_calls(log) < calls; k++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The preset windows drawn on a headless ImGui context of the window's size as the inspector
// draws them at first use, with `lights` in the light library.
struct PresetWindowFrames {
    PresetWindowFrames(int width, int height, const DLR::PresetLightsLibrary& loaded = DLR::PresetLightsLibrary())
        : headless(width, height), lights(loaded) {}
    // A frame with the pointer at (x, y), the left button down or up.
    void frame(float x, float y, bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        DLR::drawPresetWindows(editors, libraries);
        ImGui::Render();
    }
    // The light library's window expanded, as a click on its title bar leaves it.
    void expand_light_library() {
        frame(-100.0f, -100.0f);
        ImGui::SetWindowCollapsed(DLR::PresetWindowNames[2], false);
        frame(-100.0f, -100.0f);
        frame(-100.0f, -100.0f);
    }
    // The list of the light library's presets (null when it is not drawn).
    ImGuiWindow* light_list() const {
        const std::string prefix = std::string(DLR::PresetWindowNames[2]) + "/##lightPresets_";
        ImGuiWindow* found = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (found == nullptr && std::strncmp(w->Name, prefix.c_str(), prefix.size()) == 0) found = w;
        return found;
    }

    const HeadlessImGui headless;
    DLR::PresetEditors editors;
    DLR::PresetDrawCallLibrary drawCalls;
    DLR::PresetMaterialLibrary materials;
    DLR::PresetLightsLibrary lights;
    DLR::PresetSceneLibrary scenes;
    const DLR::PresetLibraries libraries{drawCalls, materials, lights, scenes};
};

// Where the preset library windows' controls stand at first use, found by hovering them on a
// headless ImGui context of the window's size: the collapse arrow of each title bar and, once
// expanded, its "Load library" and "Save library" buttons, and the Cancel button it shows while a
// library loads.
struct PresetWindowPoints {
    int collapseX = -1, collapseY = -1;
    int loadX = -1, loadY = -1;
    int saveX = -1, saveY = -1;
    int cancelX = -1, cancelY = -1;
    int bodyX = -1, bodyY = -1;
    ImVec4 activeTitle;
};

inline std::vector<PresetWindowPoints> preset_window_points(int width, int height, int windows = 2) {
    PresetWindowFrames frames(width, height);
    const auto frame = [&](float x, float y) { frames.frame(x, y); };
    // The first point of a scan that hovers the item.
    const auto find = [&](ImGuiID id, int x0, int x1, int y0, int y1, int step, int& fx, int& fy, int yStep = 1) {
        for (int y = y0; (y1 > y0 ? y < y1 : y > y1) && fy < 0; y += (y1 > y0 ? yStep : -yStep)) {
            for (int x = x0; x < x1 && fy < 0; x += step) {
                frame(float(x), float(y));
                if (GImGui->HoveredId == id) fx = x + 2, fy = y;
            }
        }
    };
    frame(-100.0f, -100.0f);
    std::vector<PresetWindowPoints> points(static_cast<size_t>(windows));
    for (int i = 0; i < windows; i++) {
        PresetWindowPoints& p = points[size_t(i)];
        ImGuiWindow* window = ImGui::FindWindowByName(DLR::PresetWindowNames[i]);
        const int left = int(window->Pos.x), top = int(window->Pos.y);
        find(ImHashStr("#COLLAPSE", 0, window->ID), left, left + 40, top + 2, top + 20, 1, p.collapseX, p.collapseY);
        ImGui::SetWindowCollapsed(DLR::PresetWindowNames[i], false);
        frame(-100.0f, -100.0f);
        frame(-100.0f, -100.0f);
        const int right = int(window->Pos.x + window->Size.x), bottom = int(window->Pos.y + window->Size.y);
        // The toolbar below the list, somewhere down the window.
        find(ImHashStr("Load library", 0, window->ID), left, right, top + 20, bottom - 2, 6, p.loadX, p.loadY, 3);
        find(ImHashStr("Save library", 0, window->ID), left, right, top + 20, bottom - 2, 6, p.saveX, p.saveY, 3);
        DLR::PresetLibraryPanel* panels[4] = {&frames.editors.drawCall, &frames.editors.material, &frames.editors.lights,
                                              &frames.editors.scene};
        panels[i]->pendingLoad = std::make_unique<DLR::PresetLibraryLoad>();
        frame(-100.0f, -100.0f);
        find(ImHashStr("Cancel##load", 0, window->ID), left, right, p.loadY, bottom - 2, 4, p.cancelX, p.cancelY, 2);
        panels[i]->pendingLoad.reset();
        frame(-100.0f, -100.0f);
        // In the title bar clear of its text: the active title's colour once expanded by the click.
        p.bodyX = left + int(window->Size.x) - 30, p.bodyY = p.collapseY;
        p.activeTitle = ImGui::GetStyle().Colors[ImGuiCol_TitleBgActive];
    }
    return points;
}


// The header of the preset "lamps" in the light library's list at first use, with that library
// loaded and the window expanded, found by hovering it on a headless ImGui context.
struct LightWindowPoints {
    int headerX = -1, headerY = -1;
};

inline LightWindowPoints light_window_points(int width, int height, const DLR::PresetLightsLibrary &loaded) {
    LightWindowPoints points;
    PresetWindowFrames frames(width, height, loaded);
    frames.expand_light_library();
    if (ImGuiWindow* list = frames.light_list()) {
        const ImGuiID header = ImHashStr("lamps", 0, ImHashStr("lamps", 0, list->ID));
        for (int y = int(list->Pos.y); y < int(list->Pos.y + 40) && points.headerY < 0; y++) {
            for (int x = int(list->Pos.x) + 30; x < int(list->Pos.x + 120) && points.headerY < 0; x += 4) {
                frames.frame(float(x), float(y));
                if (GImGui->HoveredId == header) points.headerX = x + 2, points.headerY = y + 3;
            }
        }
    }
    return points;
}

// The first point of a scan of the light library's list that hovers the item `id`, into (`fx`,
// `fy`); they stay as they were (-1) when none does.
inline void find_in_light_list(PresetWindowFrames& frames, ImGuiID id, int& fx, int& fy) {
    ImGuiWindow* w = frames.light_list();
    if (w == nullptr) return;
    for (int y = int(w->Pos.y); y < int(w->Pos.y + w->Size.y) && fy < 0; y++)
        for (int x = int(w->Pos.x) + 4; x < int(w->Pos.x + w->Size.x) - 4 && fy < 0; x += 4) {
            frames.frame(float(x), float(y));
            if (GImGui->HoveredId == id) fx = x + 2, fy = y + 3;
        }
}

// In the light library's list at first use, with `loaded` loaded and the window expanded: the
// header of the preset `preset` and, once it is open, its "New" button and the row of `light`.
struct LightListPoints {
    int headerX = -1, headerY = -1;
    int newX = -1, newY = -1;
    int rowX = -1, rowY = -1;
};

inline LightListPoints light_list_points(int width, int height, const DLR::PresetLightsLibrary& loaded,
                                         const std::string& preset, const std::string& light) {
    LightListPoints points;
    PresetWindowFrames frames(width, height, loaded);
    frames.expand_light_library();
    if (ImGuiWindow* w = frames.light_list()) {
        const ImGuiID scope = ImHashStr(preset.c_str(), 0, w->ID);
        find_in_light_list(frames, ImHashStr(preset.c_str(), 0, scope), points.headerX, points.headerY);
        if (points.headerY >= 0) {
            frames.frame(float(points.headerX), float(points.headerY), true);
            frames.frame(float(points.headerX), float(points.headerY), false);
            frames.frame(-100.0f, -100.0f);
            frames.frame(-100.0f, -100.0f);
            find_in_light_list(frames, ImHashStr("New##light", 0, scope), points.newX, points.newY);
            find_in_light_list(frames, ImHashStr(light.c_str(), 0, ImHashStr(light.c_str(), 0, scope)), points.rowX, points.rowY);
        }
    }
    return points;
}

// Where the debugger's controls stand in "Game editor" at a given place, found on a headless
// ImGui context that draws the window's tab bar and the debugger's first widgets as the
// inspector does: the "Debugger" tab, the "Free Camera Enabled" box and, on the "View Draw Call"
// slider (from -1 to `calls`), the point that sets `drawCall`; `heldX` and `heldY` lie right of
// the "Pause (F4)" button inside the wider "Resume (F4)" that replaces it while the frame is
// held (above its text), and `clearX` right of both on the same row.
struct DebuggerPoints {
    int tabX = -1, tabY = -1;
    int heldX = -1, heldY = -1, clearX = -1;
    int cameraX = -1, cameraY = -1;
    int sliderX = -1, sliderY = -1;
};

inline DebuggerPoints debugger_points(int width, int height, ImVec2 pos, ImVec2 size, int calls, int drawCall) {
    DebuggerPoints points;
    const HeadlessImGui headless(width, height);
    ImGuiIO& io = ImGui::GetIO();
    int viewFramebuffer = -1, viewDrawCall = -1;
    bool depth = false, groups = false, samplers = false, camera = false;
    float weight = 0.0f;
    ImRect tab, box, slider, pause;
    const auto frame = [&](ImVec2 mouse, bool down) {
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
        ImGui::SetNextWindowSize(size, ImGuiCond_Always);
        ImGui::Begin("Game editor");
        if (ImGui::BeginTabBar("##tabs")) {
            if (ImGui::BeginTabItem("Configuration")) ImGui::EndTabItem();
            if (ImGui::BeginTabItem("Textures")) ImGui::EndTabItem();
            const bool open = ImGui::BeginTabItem("Debugger", nullptr, ImGuiTabItemFlags_SetSelected);
            tab = GImGui->LastItemData.Rect;
            if (open) {
                ImGui::BeginChild("##debugger", ImVec2(0.0f, 0.0f));
                ImGui::Button("Pause (F4)");
                pause = GImGui->LastItemData.Rect;
                ImGui::SliderInt("View Framebuffer", &viewFramebuffer, -1, 0, "%d");
                ImGui::SameLine();
                ImGui::Checkbox("View Depth Buffer", &depth);
                ImGui::SliderInt("View Draw Call", &viewDrawCall, -1, calls, "%d");
                slider = GImGui->LastItemData.Rect;
                ImGui::SliderFloat("Interpolation Weight", &weight, 0.0f, 1.0f, "%.3f");
                ImGui::Checkbox("View Transform Groups", &groups);
                ImGui::Checkbox("View Native Samplers", &samplers);
                ImGui::NewLine();
                for (const char* line : {"Frame stats", "Draw calls: 4", "Triangles: 5", "Framebuffer Pairs: 1",
                                         "RDRAM Synchronizations: 1"}) {
                    ImGui::Text("%s", line);
                }
                ImGui::NewLine();
                ImGui::Checkbox("Free Camera Enabled", &camera);
                box = GImGui->LastItemData.Rect;
                ImGui::EndChild();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Render")) ImGui::EndTabItem();
            ImGui::EndTabBar();
        }
        ImGui::End();
        ImGui::Render();
    };
    for (int i = 0; i < 3; i++) frame(ImVec2(-100.0f, -100.0f), false);
    points.tabX = int(tab.GetCenter().x), points.tabY = int(tab.GetCenter().y);
    const float wider = ImGui::CalcTextSize("Resume (F4)").x - ImGui::CalcTextSize("Pause (F4)").x;
    // In the button's frame padding, above its text.
    points.heldX = int(pause.Max.x + wider / 2.0f), points.heldY = int(pause.Min.y) + 2;
    points.clearX = int(pause.Max.x + wider + 12.0f);
    points.cameraX = int(box.Min.x + box.GetHeight() / 2.0f), points.cameraY = int(box.GetCenter().y);
    const int y = int(slider.GetCenter().y);
    for (int x = int(slider.Min.x); x < int(slider.Min.x + slider.GetWidth() * 0.65f) && points.sliderX < 0; x += 2) {
        viewDrawCall = -1;
        frame(ImVec2(float(x), float(y)), true);
        frame(ImVec2(float(x), float(y)), false);
        if (viewDrawCall == drawCall) {
            // The middle of the stretch that sets it.
            int end = x;
            for (; end < int(slider.Max.x); end += 2) {
                viewDrawCall = -1;
                frame(ImVec2(float(end), float(y)), true);
                frame(ImVec2(float(end), float(y)), false);
                if (viewDrawCall != drawCall) break;
            }
            points.sliderX = (x + end) / 2, points.sliderY = y;
        }
    }
    return points;
}


} // namespace program_test
