// A headless Dear ImGui context as the inspector's frame layer: a fixed display size, no
// settings file, the font atlas built, and each frame's log (ImGui::LogToClipboard) kept in
// `text`. Controls are driven by ImGui's remote activation of their ids.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "dlr/tools/inspector_tools.h"

namespace dlr_test {

class HeadlessImGui : public DLR::ImGuiFrameInterface {
public:
    explicit HeadlessImGui(float width = 1600.0f, float height = 4000.0f) {
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width, height);
        io.IniFilename = nullptr;
        io.ClipboardUserData = this;
        io.SetClipboardTextFn = [](void *self, const char *logged) {
            static_cast<HeadlessImGui *>(self)->text += logged;
        };
        unsigned char *pixels = nullptr;
        int atlasWidth = 0, atlasHeight = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    }
    ~HeadlessImGui() override { ImGui::DestroyContext(context); }
    void newFrame() override {
        ImGui::SetCurrentContext(context);
        ImGui::GetIO().DeltaTime = deltaTime;
        ImGui::NewFrame();
        // The log ends at the end of the first window drawn and reaches the clipboard.
        text.clear();
        ImGui::LogToClipboard();
    }
    void endFrame() override {
        ImGui::LogFinish();
        ImGui::Render();
        frames++;
    }
    bool windowShown(const char *name) const {
        ImGuiWindow *window = ImGui::FindWindowByName(name);
        return window != nullptr && window->Active;
    }

    ImGuiContext *context = nullptr;
    std::string text;
    int frames = 0;
    float deltaTime = 1.0f / 60.0f;  // each frame's time
};

} // namespace dlr_test
