// The inspector's preset editors: one library panel shared by the four kinds (the list with its
// enable boxes and selection, Rename and Delete on every row, "New preset", "Load library" and
// "Save library" with their dialogs and the name popup), and what each kind's editor adds. They
// draw into the current ImGui window of an inspector frame and change the libraries in place.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dlr/services/file_dialog.h"
#include "dlr/tools/presets.h"

namespace DLR {

using FileDialogFunction = std::function<std::filesystem::path(const std::vector<FileFilter> &)>;

// A library file read on a thread of its own, so that frames go on meanwhile; destroyed, it is
// cancelled and waited for (which the read's frequent checks keep short).
struct PresetLibraryLoad {
    virtual ~PresetLibraryLoad() { stop(); }
    void stop() {
        cancel.store(true);
        if (thread.joinable()) {
            thread.join();
        }
    }

    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    // Valid once `done` is set: the read's answer and, when refused, why.
    bool loaded = false;
    std::string problem;
    std::thread thread;
};

// The panel's state, which every editor holds first.
struct PresetLibraryPanel {
    char newPresetPopupId[32] = "New preset name";
    char deletePresetPopupId[32] = "Delete preset";
    std::string selectedPresetName;
    // A name whose deletion was confirmed; the next toolbar erases it.
    std::string presetToDelete;
    // The name popup's field uses 256 bytes: the last one stays zero.
    char newNameBuffer[257] = {};
    bool openRenamePopup = false;
    // The path the open or save dialog returned last.
    std::wstring libraryPath;
    // The dialogs of "Load library" and "Save library".
    FileDialogFunction openFile = FileDialog::getOpenFilename;
    FileDialogFunction saveFile = FileDialog::getSaveFilename;
    // The list's names in order, so that a frame draws only the rows in view whatever the
    // library's size; built again when the library's size changes or `rowsStale` is set.
    std::vector<std::string> rowNames;
    bool rowsStale = true;
    // The load under way, if any: "Load library" reads the file off the frame, and the library
    // takes the presets read only when the whole file was read (a refused or cancelled load
    // leaves it as it was).
    std::unique_ptr<PresetLibraryLoad> pendingLoad;
    // Why the last load or save did not happen, shown under the toolbar until the next one.
    std::string libraryMessage;

    // The list's height: part of what the window has left, so that the toolbar and the editor
    // below it show without scrolling at the window's first size; never under four rows.
    static float listHeight();
    // The list child region: one row per preset in name order (its enable box, its selectable
    // name and its buttons, in the name's id scope). True when a box was toggled, Rename pressed
    // or a deletion confirmed. With `scrollToSelected`, the selected row is scrolled to the top
    // once.
    template <typename Preset>
    bool drawList(const char *listId, PresetLibrary<Preset> &library, bool *scrollToSelected = nullptr);
    // Rename and Delete of one row with its confirmation popup; true when Rename was pressed or a
    // deletion confirmed.
    template <typename Preset> bool drawPresetButtons(PresetLibrary<Preset> &library, const std::string &name);
    // The pending deletion, the toolbar, its dialogs and the name popup, which creates a copy of
    // `templatePreset` or renames the selected preset. True when the library was changed, loaded
    // or saved.
    template <typename Preset> bool drawToolbar(PresetLibrary<Preset> &library, const Preset &templatePreset);
    // Starts reading the file for `library` on a thread of its own.
    template <typename Preset> void startLoad(PresetLibrary<Preset> &library, const std::wstring &path);
    // When the load under way has ended: a read file replaces the library's presets (true), a
    // refused or cancelled one leaves them (false) and says why under the toolbar.
    template <typename Preset> bool finishLoad(PresetLibrary<Preset> &library);
};

class PresetDrawCallEditor : public PresetLibraryPanel {
public:
    // A draw call handed on by the debugger: the next `draw` asks for the name of a preset of
    // its key and the full mask; the editor's window is expanded and focused.
    void selectDrawCall(const DrawCallKey &key);
    void draw(PresetDrawCallLibrary &library);
    // The mask switches and key values of the selected preset, its material preset and the
    // presets of the same key. Every change clears the matching cache.
    void drawKeyEditor(PresetDrawCallLibrary &library, const PresetMaterialLibrary &materials);

    char windowName[32] = "Draw call library";
    // What "New preset" copies.
    PresetDrawCall editedPreset;
    bool openNewPresetPopup = false;
    bool scrollToSelected = false;
    // The other presets of the selected one's key, looked for again only when the selection, its
    // key or the library changes: a frame does not walk the whole library.
    std::vector<std::string> duplicateNames;
    std::string duplicatesOf;
    DrawCallKey duplicatesKey;
    size_t duplicatesLibrarySize = 0;
    // The names the "Material preset" combo lists, taken when it opens.
    std::vector<std::string> materialNames;
};

class PresetMaterialEditor : public PresetLibraryPanel {
public:
    void draw(PresetMaterialLibrary &library);
    // True when a value of the selected preset changed in this frame.
    bool drawAttributes(PresetMaterialLibrary &library, const PresetLightsLibrary &lights);

    // The names the "Light preset" combo lists, taken when it opens.
    std::vector<std::string> lightNames;
};

// A combo of a library's names with "Clear" first, drawing only the rows in view: `names` is
// taken from `presets` when the combo opens or the library's size changes. True when `value`
// was changed.
template <typename Preset>
bool presetNameCombo(const char *label, std::string &value, const std::map<std::string, Preset> &presets,
                     std::vector<std::string> &names);

// One attribute row: its enable box, its label, and while enabled its value field ("##value").
void editMaterialAttributeFloat(const char *label, uint32_t mask, float *value, uint32_t *enabledAttributes,
                                bool *changed, float speed, float minimum, float maximum);
void editMaterialAttributeFloat3(const char *label, uint32_t mask, float *value, uint32_t *enabledAttributes,
                                 bool *changed, float maximum);

class PresetSceneEditor : public PresetLibraryPanel {
public:
    bool draw(PresetSceneLibrary &library);
    void drawAttributes(PresetSceneLibrary &library);
};

// Light presets as headers over their lights, with a pick handle for every listed light, and
// the selected light's fields with a translation gizmo and its ranges and spot cone drawn in the
// current gizmo context (between its reset and its end of frame).
class PresetLightsEditor : public PresetLibraryPanel {
public:
    void draw(PresetLightsLibrary &library);
    void drawLightEditor(PresetLightsLibrary &library);
    // A name the map does not hold, derived from `base` (never `base` itself): its trailing
    // number counted up, or "_000", "_001", ... appended.
    static std::string makeUniqueName(const std::map<std::string, LightEntry> &lights, const std::string &base);
    // "New##light", "Duplicate##light" and "Delete##light" of an open preset, on one line.
    void drawLightButtons(PresetLights &preset, const std::string &presetName);

    std::string selectedLightName;
    // Set by a handle pick: the next light editor draws no gizmo.
    bool skipGizmoOnce = false;

    // The list as rows of one height: a preset's header, then while it is open a row for each of
    // its lights and one for its light buttons. Built again when a header opens or closes, a
    // light is added, removed or renamed, or the number of presets or of an open preset's lights
    // changes.
    struct Row {
        enum Kind : uint8_t { Header, Light, Buttons } kind;
        std::string preset, light;
    };
    std::vector<Row> rows;
    // The open presets and how many lights each held when the rows were built.
    std::vector<std::pair<std::string, size_t>> openPresets;
    size_t rowsPresetCount = 0;
};

// The four editors of the State and their windows.
struct PresetEditors {
    PresetDrawCallEditor drawCall;
    PresetMaterialEditor material;
    PresetLightsEditor lights;
    PresetSceneEditor scene;
};

struct PresetLibraries {
    PresetDrawCallLibrary &drawCalls;
    PresetMaterialLibrary &materials;
    PresetLightsLibrary &lights;
    PresetSceneLibrary &scenes;
};

// Where the four windows stand at first use: side by side along the top, collapsed.
struct PresetWindowPlacement {
    float x, y, width, height;
};
PresetWindowPlacement presetWindowPlacement(int index, float displayWidth);
inline constexpr const char *PresetWindowNames[4] = {"Draw call library", "Material library", "Light library",
                                                     "Scene library"};

// "Draw call library", "Material library", "Light library" and "Scene library", each with its
// editor; a changed material preset is refreshed in the draw-call library's cache.
void drawPresetWindows(PresetEditors &editors, const PresetLibraries &libraries);

} // namespace DLR
