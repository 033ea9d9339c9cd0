// What the interpreter's inspector window draws with: the inspector layer that starts and ends
// an inspector frame, the in-game graphics panel and the dialogs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "dlr/render/render_interfaces.h"
#include "dlr/services/file_dialog.h"
#include "dlr/tools/graphics_panel.h"
#include "dlr/tools/presets.h"

namespace DLR {

class FramebufferManagerInterface;
class RenderWorker;
class TextureCacheInterface;
class Workload;
struct UserConfiguration;
struct VI;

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
    // The layer of the frames; null: the present queue's inspector.
    ImGuiFrameInterface *layer = nullptr;
    GraphicsPanel graphicsPanel = zorva_graphics_panel;
    // Set by the application: the free camera goes off at the next inspector frame.
    bool freeCameraOffRequested = false;
    // The dialogs of the "Textures" tab.
    std::function<std::filesystem::path(const std::vector<FileFilter> &)> openFile = FileDialog::getOpenFilename;
    std::function<std::filesystem::path()> openDirectory = FileDialog::getOpenDirectory;
    // The debugger's dumps.
    std::function<std::filesystem::path(const std::vector<FileFilter> &)> saveFile = FileDialog::getSaveFilename;
};

} // namespace DLR
