// The preset editors on a headless ImGui context: each frame draws the editor into one window
// at the display's corner; controls are driven by ImGui's remote activation of their ids (the
// window's, the list child's and the names' scopes), dialogs are scripted.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dlr/tools/gizmo/context.h"
#include "dlr/tools/preset_editors.h"
#include "support/tools/headless_imgui.h"

namespace dlr_test {

class EditorHarness {
public:
    explicit EditorHarness(std::string window = "Editor") : window(std::move(window)) {}

    // One inspector frame: the gizmo frame reset, the body drawn inside the window.
    void frame() {
        imgui.newFrame();
        DLR::gizmo::currentContext->reset();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(700.0f, 1800.0f), ImGuiCond_FirstUseEver);
        if (ImGui::Begin(window.c_str())) {
            body();
            cursorY = ImGui::GetCursorPosY();
        }
        ImGui::End();
        imgui.endFrame();
    }
    // A frame that activates the item.
    void activate(ImGuiID id) {
        ImGui::SetCurrentContext(imgui.context);
        ImGui::ActivateItem(id);
        frame();
    }
    ImGuiID windowId() const { return ImHashStr(window.c_str()); }
    // An item of the window (after the scopes given, outermost first).
    ImGuiID item(const char *label, const std::vector<std::string> &scopes = {}) const {
        return scoped(windowId(), label, scopes);
    }
    // An item of the list child region.
    ImGuiID listItem(const char *listId, const char *label, const std::vector<std::string> &scopes) const {
        ImGui::SetCurrentContext(imgui.context);
        const std::string prefix = window + "/" + listId + "_";
        for (ImGuiWindow *w : GImGui->Windows) {
            if (std::strncmp(w->Name, prefix.c_str(), prefix.size()) == 0) {
                return scoped(w->ID, label, scopes);
            }
        }
        return 0;
    }
    // A popup's item (modal popups are windows of their own name).
    static ImGuiID popupItem(const char *popup, const char *label) { return ImHashStr(label, 0, ImHashStr(popup)); }
    // A selectable of an open combo.
    static ImGuiID comboItem(const char *label) { return ImHashStr(label, 0, ImHashStr("##Combo_00")); }
    bool shows(const std::string &text) const { return imgui.text.find(text) != std::string::npos; }
    bool popupOpen(const char *popup) const { return imgui.windowShown(popup); }
    // Holds the left button over a drag field made active, then moves the mouse by `dx`.
    void drag(ImGuiID id, float dx) {
        activate(id);
        ImGuiIO &io = ImGui::GetIO();
        GImGui->ActiveIdSource = ImGuiInputSource_Mouse;
        io.MousePos = ImVec2(1000.0f, 1900.0f);
        io.MouseDown[0] = true;
        frame();
        io.MousePos = ImVec2(1000.0f + dx, 1900.0f);
        frame();
        io.MouseDown[0] = false;
        frame();
    }

    HeadlessImGui imgui{1280.0f, 2000.0f};
    std::string window;
    std::function<void()> body = [] {};
    float cursorY = 0.0f;

private:
    static ImGuiID scoped(ImGuiID seed, const char *label, const std::vector<std::string> &scopes) {
        for (const std::string &scope : scopes) {
            seed = ImHashStr(scope.data(), scope.size(), seed);
        }
        return ImHashStr(label, 0, seed);
    }
};

// Dialogs that answer with the paths queued and record the filters they were shown.
struct ScriptedDialogs {
    std::vector<std::filesystem::path> answers;
    std::vector<std::string> shown;
    DLR::FileDialogFunction function(const char *kind) {
        return [this, kind](const std::vector<DLR::FileFilter> &filters) {
            std::string text = kind;
            for (const DLR::FileFilter &filter : filters) {
                text += " " + filter.description + ":" + filter.extensions;
            }
            shown.push_back(text);
            if (answers.empty()) {
                return std::filesystem::path();
            }
            std::filesystem::path answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
    }
    void attach(DLR::PresetLibraryPanel &panel) {
        panel.openFile = function("open");
        panel.saveFile = function("save");
    }
};

} // namespace dlr_test
