// What the interpreter's inspector window draws with: the inspector layer that starts and ends
// an inspector frame, the debugger, its free camera, the draw-call preset editor and the
// in-game graphics panel. Until those tools exist the State has none of them, and its inspector
// draws nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "dlr/file_dialog.h"
#include "dlr/presets.h"

namespace DLR {

class FramebufferManagerInterface;
class RenderWorker;
class TextureCacheInterface;
class Workload;
struct UserConfiguration;
struct VI;

// DLR::ImGuiLayer: an inspector frame runs between newFrame and endFrame (ImGui's current
// context is the layer's meanwhile).
class ImGuiLayer {
public:
    virtual ~ImGuiLayer() = default;
    virtual void newFrame() = 0;
    virtual void endFrame() = 0;
};

struct DrawCallIndex {
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t callIndex = 0;
};

class Debugger {
public:
    virtual ~Debugger() = default;
    // True when a draw call was chosen (written to `chosen`).
    virtual bool draw(DebuggerState &state, RenderWorker *worker, const VI &vi, Workload &workload,
                      FramebufferManagerInterface *framebufferManager, TextureCacheInterface *textureCache,
                      DrawCallIndex &chosen) = 0;
    // The call-index popup; true when the user picked a call in it.
    virtual bool drawCallIndexPopup(DebuggerState &state) = 0;
    // Picks the draw call under a point in N64 pixels.
    virtual void pickDrawCall(DebuggerState &state, const Workload &workload, float x, float y) = 0;
};

class DebuggerCamera {
public:
    virtual ~DebuggerCamera() = default;
    // Moves the free camera from the mouse and keyboard.
    virtual void update(DebuggerState &state) = 0;
};

class PresetDrawCallEditor {
public:
    virtual ~PresetDrawCallEditor() = default;
    virtual void selectDrawCall(const DrawCallIndex &index) = 0;
};

// The in-game graphics panel: it edits the user configuration and sets the two change flags;
// `antialiasingMask` holds bit 0 (none), 1 (2x), 2 (4x) and 3 (8x) for the modes offered.
using GraphicsPanel = std::function<void(UserConfiguration &configuration, TextureCacheInterface *textureCache,
                                         uint32_t antialiasingMask, bool &changed, bool &resolutionChanged)>;

// The change flags of one inspector frame: the user configuration (and its resolution), and the
// two non-persistent configurations.
struct InspectorChangeFlags {
    bool changed = false;
    bool resolutionChanged = false;
    bool emulatorChanged = false;
    bool enhancementChanged = false;
};

struct InspectorTools {
    ImGuiLayer *layer = nullptr;
    Debugger *debugger = nullptr;
    DebuggerCamera *camera = nullptr;
    PresetDrawCallEditor *drawCallEditor = nullptr;
    GraphicsPanel graphicsPanel;
    // Set by the application: the free camera goes off at the next inspector frame.
    bool freeCameraOffRequested = false;
    // The dialogs of the "Textures" tab.
    std::function<std::filesystem::path(const std::vector<FileFilter> &)> openFile = FileDialog::getOpenFilename;
    std::function<std::filesystem::path()> openDirectory = FileDialog::getOpenDirectory;
};

} // namespace DLR
