// The inspector layer without a render back end, on a hidden SDL window: which input it takes,
// and ImGui's settings file across a close and a reopen.
#include "dlr/tools/gizmo/context.h"
#include "dlr/tools/imgui_layer.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ImGuiLayerTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display: DISPLAY is not set";
        }
        // Video stays up for the whole program (an X server resets when its last client leaves).
        static const bool video = [] {
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
            return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
        }();
        ASSERT_TRUE(video) << SDL_GetError();
        window = SDL_CreateWindow("inspector layer test", 0, 0, 800, 600, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        folder = fs::temp_directory_path() / ("imgui_layer_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        fs::remove_all(folder);
    }

    // One frame with a 200 x 100 window at (30, 30) (its first use) holding a text field.
    void frame(DLR::ImGuiLayer &layer, bool focusText = false) {
        layer.newFrame();
        ImGui::SetNextWindowPos(ImVec2(30.0f, 30.0f), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(200.0f, 100.0f), ImGuiCond_FirstUseEver);
        ImGui::Begin("Panel");
        if (focusText) {
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::InputText("text", text, sizeof(text));
        ImGui::End();
        layer.endFrame();
    }
    static SDL_Event mouse(uint32_t type, int x, int y) {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.x = x;
            event.motion.y = y;
        } else {
            event.button.button = SDL_BUTTON_LEFT;
            event.button.x = x;
            event.button.y = y;
            event.button.state = (type == SDL_MOUSEBUTTONDOWN) ? SDL_PRESSED : SDL_RELEASED;
            event.button.clicks = 1;
        }
        return event;
    }
    static SDL_Event key(SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        event.key.state = SDL_PRESSED;
        return event;
    }

    SDL_Window *window = nullptr;
    fs::path folder;
    char text[16] = {};
};

TEST_F(ImGuiLayerTest, TakesPointerInputOverItsWindowsAndKeysOnlyWhileItWantsThem) {
    DLR::ImGuiLayer layer(nullptr, nullptr, 99, window);
    frame(layer);
    ImGui::SetCurrentContext(layer.context());
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 800.0f);  // the window's size, read at construction

    // Over the panel (below its text field): motion is followed (never taken), a press is taken.
    SDL_Event over = mouse(SDL_MOUSEMOTION, 60, 110);
    EXPECT_FALSE(layer.processSDLEvent(&over));
    frame(layer);
    frame(layer);
    SDL_Event press = mouse(SDL_MOUSEBUTTONDOWN, 60, 110);
    EXPECT_TRUE(layer.processSDLEvent(&press));
    SDL_Event release = mouse(SDL_MOUSEBUTTONUP, 60, 110);
    EXPECT_FALSE(layer.processSDLEvent(&release));
    // Both arrived before the next frame: the press is seen all the same.
    frame(layer);
    ImGui::SetCurrentContext(layer.context());
    EXPECT_EQ(ImGui::GetCurrentContext()->HoveredWindow, ImGui::FindWindowByName("Panel"));
    EXPECT_TRUE(ImGui::IsMouseDown(ImGuiMouseButton_Left));
    frame(layer);
    EXPECT_FALSE(ImGui::IsMouseDown(ImGuiMouseButton_Left));

    // Beside it the game keeps the pointer.
    SDL_Event away = mouse(SDL_MOUSEMOTION, 600, 500);
    layer.processSDLEvent(&away);
    frame(layer);
    frame(layer);
    SDL_Event pressAway = mouse(SDL_MOUSEBUTTONDOWN, 600, 500);
    EXPECT_FALSE(layer.processSDLEvent(&pressAway));
    SDL_Event releaseAway = mouse(SDL_MOUSEBUTTONUP, 600, 500);
    layer.processSDLEvent(&releaseAway);
    frame(layer);

    // A key pressed and released before the next frame is down for that frame, then up (the
    // layer polls key states once a frame; a quick F4 on a slow frame was lost).
    SDL_Event f4 = key(SDL_SCANCODE_F4);
    layer.processSDLEvent(&f4);
    SDL_Event f4Up = f4;
    f4Up.type = SDL_KEYUP;
    f4Up.key.state = SDL_RELEASED;
    layer.processSDLEvent(&f4Up);
    frame(layer);
    ImGui::SetCurrentContext(layer.context());
    EXPECT_TRUE(ImGui::IsKeyPressed(SDL_SCANCODE_F4, false));
    frame(layer);
    EXPECT_FALSE(ImGui::IsKeyDown(SDL_SCANCODE_F4));

    // Keys go to the game until a text field has the keyboard.
    frame(layer);
    SDL_Event a = key(SDL_SCANCODE_A);
    EXPECT_FALSE(layer.processSDLEvent(&a));
    frame(layer, true);
    frame(layer);
    frame(layer);
    EXPECT_TRUE(layer.processSDLEvent(&a));
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    resized.window.data1 = 1024;
    resized.window.data2 = 768;
    EXPECT_FALSE(layer.processSDLEvent(&resized));
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    EXPECT_FALSE(layer.processSDLEvent(&focus));
    frame(layer);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 1024.0f);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.y, 768.0f);
}

// What the keyboard-capture hook was told, in order.
std::vector<bool> &captureCalls() {
    static std::vector<bool> calls;
    return calls;
}

// The hook hears when a text field takes the keyboard, when Return lets it go, when a layer that
// holds it goes, and while a popup is open; a key event comes after the hook heard of the
// capture that takes it.
TEST_F(ImGuiLayerTest, TheCaptureHookHearsEachTimeTheKeyboardIsTakenOrLetGo) {
    captureCalls().clear();
    DLR::setKeyboardCaptureHook([](bool captured) { captureCalls().push_back(captured); });
    {
        DLR::ImGuiLayer layer(nullptr, nullptr, 99, window);
        frame(layer);
        frame(layer);
        EXPECT_TRUE(captureCalls().empty());
        frame(layer, true);
        frame(layer);
        frame(layer);
        EXPECT_EQ(captureCalls(), std::vector<bool>{true});
        SDL_Event w = key(SDL_SCANCODE_W);
        EXPECT_TRUE(layer.processSDLEvent(&w));
        frame(layer);
        EXPECT_EQ(captureCalls(), std::vector<bool>{true}) << "told once";
        // Return ends the edit: the frame after it lets the keyboard go.
        SDL_Event enter = key(SDL_SCANCODE_RETURN);
        EXPECT_TRUE(layer.processSDLEvent(&enter));
        frame(layer);
        frame(layer);
        EXPECT_EQ(captureCalls(), (std::vector<bool>{true, false}));
        SDL_Event space = key(SDL_SCANCODE_SPACE);
        EXPECT_FALSE(layer.processSDLEvent(&space));
        // Taken again, then the inspector closed while it holds the keyboard.
        frame(layer, true);
        frame(layer);
        frame(layer);
        EXPECT_EQ(captureCalls(), (std::vector<bool>{true, false, true}));
    }
    EXPECT_EQ(captureCalls(), (std::vector<bool>{true, false, true, false}));
    {
        // A popup open (a combo's list), which ImGui's own flag leaves out, holds it as well.
        DLR::ImGuiLayer layer(nullptr, nullptr, 99, window);
        const auto popupFrame = [&](bool open, bool close) {
            layer.newFrame();
            ImGui::Begin("Panel");
            if (open) {
                ImGui::OpenPopup("list");
            }
            if (ImGui::BeginPopup("list")) {
                if (close) {
                    ImGui::CloseCurrentPopup();
                }
                ImGui::Text("entry");
                ImGui::EndPopup();
            }
            ImGui::End();
            layer.endFrame();
        };
        popupFrame(false, false);
        popupFrame(true, false);
        popupFrame(false, false);
        ImGui::SetCurrentContext(layer.context());
        EXPECT_FALSE(ImGui::GetIO().WantCaptureKeyboard);
        EXPECT_EQ(captureCalls(), (std::vector<bool>{true, false, true, false, true}));
        popupFrame(false, true);
        popupFrame(false, false);
        EXPECT_EQ(captureCalls(), (std::vector<bool>{true, false, true, false, true, false}));
    }
    captureCalls().resize(4);
    DLR::setKeyboardCaptureHook(nullptr);
    {
        // Without a hook nobody is told.
        DLR::ImGuiLayer layer(nullptr, nullptr, 99, window);
        frame(layer, true);
        frame(layer);
        frame(layer);
    }
    EXPECT_EQ(captureCalls().size(), 4u);
}

// A click made and the pointer moved on, all during one slow frame: the press and the release
// each meet the point they were made at (a frame at a time), so the button under them is
// clicked; the pointer reaches where it went a frame later.
TEST_F(ImGuiLayerTest, AClickDuringOneSlowFrameMeetsThePointItWasMadeAt) {
    DLR::ImGuiLayer layer(nullptr, nullptr, 99, window);
    int clicks = 0;
    ImVec2 pointer;
    const auto buttonFrame = [&] {
        layer.newFrame();
        pointer = ImGui::GetIO().MousePos;
        ImGui::SetNextWindowPos(ImVec2(30.0f, 30.0f), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(200.0f, 100.0f), ImGuiCond_Always);
        ImGui::Begin("Panel");
        ImGui::SetCursorScreenPos(ImVec2(50.0f, 70.0f));
        clicks += ImGui::Button("press", ImVec2(100.0f, 30.0f)) ? 1 : 0;
        ImGui::End();
        layer.endFrame();
    };
    buttonFrame();
    buttonFrame();
    for (const SDL_Event &event : {mouse(SDL_MOUSEMOTION, 80, 85), mouse(SDL_MOUSEBUTTONDOWN, 80, 85),
                                   mouse(SDL_MOUSEBUTTONUP, 80, 85), mouse(SDL_MOUSEMOTION, 700, 500),
                                   mouse(SDL_MOUSEMOTION, 600, 550)}) {
        SDL_Event copy = event;
        layer.processSDLEvent(&copy);
    }
    // The pointer gets there a frame before the press.
    buttonFrame();
    EXPECT_EQ(pointer.x, 80.0f);
    EXPECT_EQ(pointer.y, 85.0f);
    EXPECT_FALSE(ImGui::IsMouseDown(ImGuiMouseButton_Left));
    buttonFrame();
    EXPECT_EQ(pointer.x, 80.0f);
    EXPECT_TRUE(ImGui::IsMouseDown(ImGuiMouseButton_Left));
    buttonFrame();
    EXPECT_EQ(pointer.x, 80.0f);
    EXPECT_FALSE(ImGui::IsMouseDown(ImGuiMouseButton_Left));
    EXPECT_EQ(clicks, 1);
    buttonFrame();
    EXPECT_EQ(pointer.x, 600.0f);
    EXPECT_EQ(pointer.y, 550.0f);

    // A double click during one frame is two clicks, one frame per change.
    for (const SDL_Event &event : {mouse(SDL_MOUSEMOTION, 90, 80), mouse(SDL_MOUSEBUTTONDOWN, 90, 80),
                                   mouse(SDL_MOUSEBUTTONUP, 90, 80), mouse(SDL_MOUSEBUTTONDOWN, 90, 80),
                                   mouse(SDL_MOUSEBUTTONUP, 90, 80), mouse(SDL_MOUSEMOTION, 700, 500)}) {
        SDL_Event copy = event;
        layer.processSDLEvent(&copy);
    }
    for (int i = 0; i < 6; i++) {
        buttonFrame();
    }
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(pointer.x, 700.0f);
}

// A header that allows overlap (a preset's row, with its checkbox and buttons) takes a press only
// where it was hovered a frame before: moved onto from a button and clicked during one slow
// frame, it opens.
TEST_F(ImGuiLayerTest, AClickMadeAsThePointerArrivesOpensAHeaderThatAllowsOverlap) {
    DLR::ImGuiLayer layer(nullptr, nullptr, 99, window);
    bool open = false;
    const auto headerFrame = [&] {
        layer.newFrame();
        ImGui::SetNextWindowPos(ImVec2(30.0f, 30.0f), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(300.0f, 200.0f), ImGuiCond_Always);
        ImGui::Begin("Library");
        open = ImGui::CollapsingHeader("lamps", ImGuiTreeNodeFlags_AllowItemOverlap);
        ImGui::SetCursorScreenPos(ImVec2(50.0f, 150.0f));
        ImGui::Button("Load", ImVec2(100.0f, 30.0f));
        ImGui::End();
        layer.endFrame();
    };
    for (const SDL_Event &event : {mouse(SDL_MOUSEMOTION, 80, 160)}) {
        SDL_Event copy = event;
        layer.processSDLEvent(&copy);
    }
    headerFrame();
    headerFrame();
    ASSERT_FALSE(open);
    for (const SDL_Event &event : {mouse(SDL_MOUSEMOTION, 100, 60), mouse(SDL_MOUSEBUTTONDOWN, 100, 60),
                                   mouse(SDL_MOUSEBUTTONUP, 100, 60)}) {
        SDL_Event copy = event;
        layer.processSDLEvent(&copy);
    }
    for (int i = 0; i < 4; i++) {
        headerFrame();
    }
    EXPECT_TRUE(open);
}

// Escape that closes an open popup (the draw-call picker) is the inspector's, its press and its
// release; with no popup open it goes to the game.
TEST_F(ImGuiLayerTest, EscapeClosingAPopupIsTakenAndOtherwiseGoesToTheGame) {
    DLR::ImGuiLayer layer(nullptr, nullptr, 99, window);
    bool open = false;
    const auto popupFrame = [&](bool openIt) {
        layer.newFrame();
        if (openIt) {
            ImGui::OpenPopup("picker");
        }
        open = ImGui::BeginPopup("picker");
        if (open) {
            ImGui::Text("call 1");
            ImGui::EndPopup();
        }
        layer.endFrame();
    };
    SDL_Event escape = key(SDL_SCANCODE_ESCAPE);
    SDL_Event escapeUp = escape;
    escapeUp.type = SDL_KEYUP;
    escapeUp.key.state = SDL_RELEASED;
    popupFrame(false);
    EXPECT_FALSE(layer.processSDLEvent(&escape));
    EXPECT_FALSE(layer.processSDLEvent(&escapeUp));
    popupFrame(false);

    popupFrame(true);
    popupFrame(false);
    ASSERT_TRUE(open);
    SDL_Event a = key(SDL_SCANCODE_A);
    EXPECT_FALSE(layer.processSDLEvent(&a)) << "only Escape";
    EXPECT_TRUE(layer.processSDLEvent(&escape));
    EXPECT_TRUE(layer.processSDLEvent(&escapeUp));
    popupFrame(false);
    EXPECT_FALSE(open) << "Escape closed the popup";
    popupFrame(false);
    EXPECT_FALSE(layer.processSDLEvent(&escape));
    EXPECT_FALSE(layer.processSDLEvent(&escapeUp));
}

TEST_F(ImGuiLayerTest, AReopenedLayerIsAFreshContextWhoseWindowsComeBackFromTheSettingsFile) {
    const fs::path ini = folder / "dlr-imgui.ini";
    {
        DLR::ImGuiLayer layer(nullptr, nullptr, 99, window);
        layer.setIniPath(ini);
        ImGui::SetCurrentContext(layer.context());
        EXPECT_EQ(ImGui::GetDrawData(), nullptr);  // nothing to draw yet
        layer.draw(nullptr);
        frame(layer);
        ImGui::SetCurrentContext(layer.context());
        ImGui::SetWindowPos("Panel", ImVec2(123.0f, 45.0f));
        frame(layer);
    }
    std::ifstream in(ini);
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_NE(saved.str().find("[Window][Panel]\nPos=123,45\n"), std::string::npos) << saved.str();

    DLR::ImGuiLayer reopened(nullptr, nullptr, 99, window);
    reopened.setIniPath(ini);
    frame(reopened);
    ImGui::SetCurrentContext(reopened.context());
    EXPECT_EQ(ImGui::GetFrameCount(), 1);
    ImGuiWindow *panel = ImGui::FindWindowByName("Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Pos.x, 123.0f);
    EXPECT_EQ(panel->Pos.y, 45.0f);
}

// The inspector frame opens and closes the current gizmo frame: whatever was drawn before is
// cleared by newFrame, and endFrame builds the draw lists.
TEST_F(ImGuiLayerTest, InspectorFrameBracketsTheGizmoFrame) {
    namespace gizmo = DLR::gizmo;
    DLR::ImGuiLayer layer(nullptr, nullptr, 99, window);
    gizmo::drawPoint(gizmo::Vec3(0, 0, 0), 1.0f, gizmo::Color(gizmo::colorWhite));
    layer.newFrame();
    EXPECT_EQ(gizmo::currentContext->primitiveCount(gizmo::PrimitiveKind::Points), 0u);
    EXPECT_FALSE(gizmo::currentContext->frameEnded);
    gizmo::drawLine(gizmo::Vec3(0, 0, 0), gizmo::Vec3(1, 0, 0), 2.0f, gizmo::Color(gizmo::colorRed));
    layer.endFrame();
    EXPECT_TRUE(gizmo::currentContext->frameEnded);
    ASSERT_EQ(gizmo::currentContext->primitiveBatches.size(), 1u);
    EXPECT_EQ(gizmo::currentContext->primitiveBatches[0].kind, gizmo::PrimitiveKind::Lines);
    EXPECT_EQ(gizmo::currentContext->primitiveBatches[0].vertexCount, 2u);
}

} // namespace
