// DLR::ImGuiLayer: the inspector's Dear ImGui host while the inspector is open. It owns the ImGui
// context and the SDL and Vulkan back ends, brackets each inspector frame (newFrame ... endFrame
// on the renderer thread), records the last finished frame into the swap chain's command list
// (draw, on the present thread) and takes the window's input first (window thread).
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "dlr/render/render_interfaces.h"
#include "dlr/tools/inspector_tools.h"

struct ImGuiContext;

namespace DLR {

// Told, on the thread that draws the inspector, each time the inspector takes the keyboard
// (ImGui wants it: a text field, a modal popup; or any popup is open: a combo's list, a picker)
// or lets it go, and once more with false when a layer that held it is destroyed. Process-wide;
// null tells nobody.
using KeyboardCaptureHook = void (*)(bool captured);
void setKeyboardCaptureHook(KeyboardCaptureHook hook);

class ImGuiLayer : public InspectorInterface {
public:
    // graphicsAPI 1 (Vulkan) sets up the Vulkan back end on the device and swap chain; any other
    // value none. A null window sets up no platform back end.
    ImGuiLayer(rhi::RenderDevice *device, rhi::RenderSwapChain *swapChain, uint32_t graphicsAPI, SDL_Window *window);
    ~ImGuiLayer() override;

    // ImGui's settings file; the path is kept process-wide, so that no layer points at a freed one.
    void setIniPath(const std::filesystem::path &path) override;
    bool processWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
    // Window thread, under the present queue's lock: keys, text and wheel go to ImGui's SDL
    // handler; window size, cursor and buttons are recorded for the next frame.
    bool processSDLEvent(SDL_Event *event) override;
    void draw(rhi::RenderCommandList *commandList) override;
    // Locks the layer until endFrame.
    void newFrame() override;
    void endFrame() override;

    ImGuiContext *context() const { return imgui; }

private:
    struct VulkanObjects;

    rhi::RenderDevice *device = nullptr;
    SDL_Window *sdlWindow = nullptr;
    ImGuiContext *imgui = nullptr;
    std::unique_ptr<VulkanObjects> vulkanObjects;
    std::mutex mutex;

    // Input state recorded by the window thread for the next frame.
    float width = 0.0f;
    float height = 0.0f;
    float mouseX = -1.0e30f;
    float mouseY = -1.0e30f;
    bool buttonsDown[5] = {};
    // Pointer events not yet seen by a frame, in their order. A frame takes them up to its first
    // button change and no further, and a change only at the point the frame before saw, so a
    // press and a release each meet the point they were made at, over what it hovered, even when
    // several arrive during one slow frame (runs of motions are kept as the last).
    struct PointerEvent {
        float x = 0.0f;
        float y = 0.0f;
        int button = -1;  // -1 for a motion
        bool down = false;
    };
    static constexpr size_t maxPendingPointerEvents = 256;
    std::deque<PointerEvent> pendingPointer;
    void queuePointer(const PointerEvent &event);
    // Moves the pointer to the event's point and sets its button; true when the button changed.
    bool takePointer(const PointerEvent &event);
    // Keys pressed since the last frame, by scancode: a press released before the next frame
    // is still seen down for one frame (the UI library polls key states once a frame).
    bool keysPressed[512] = {};
    bool keysHeld[512] = {};
    // An Escape press taken while a popup was open: the next frame closes the popup, and the
    // press's release is taken as well.
    bool escapeTaken = false;
    bool escapeClosesPopup = false;
    // What the capture hook was last told, as of the last frame.
    bool keyboardCaptured = false;
    void reportKeyboardCapture(bool captured);
    bool haveFrameTime = false;
    std::chrono::steady_clock::time_point lastFrame;
};

} // namespace DLR
