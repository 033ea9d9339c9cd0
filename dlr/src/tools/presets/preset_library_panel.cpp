// The library panel shared by the preset editors, and the windows that host the four editors.
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dlr/tools/preset_editors.h"
#include "platform/thread.h"

namespace DLR {
namespace {

// A dialog's path as the libraries take it (UTF-8 decoded; a byte that starts no character
// becomes U+FFFD).
std::wstring widePath(const std::filesystem::path &path) {
    // Binding to a narrow string relies on a platform whose native path characters are char, as on
    // POSIX systems.
    const std::string &text = path.native();
    std::wstring wide;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = uint8_t(text[i]);
        // The fallback consumes a single byte, so decoding picks up again at the next one. In E2
        // 82 41 the third byte is no continuation byte: E2 and 82 each give U+FFFD and 41 still
        // comes out as "A".
        uint32_t c = 0xFFFD;
        size_t length = 1;
        if (b < 0x80) {
            c = b;
        } else {
            const size_t n = (b >= 0xF0 && b < 0xF5) ? 4 : (b >= 0xE0) ? 3 : (b >= 0xC2 && b < 0xE0) ? 2 : 0;
            // A sequence cut off by the end of the text is not decoded, which also keeps the reads
            // of text[i + k] within bounds.
            if (n != 0 && i + n <= text.size()) {
                // The mask leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for
                // three, 0x07 for four. E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
                uint32_t v = b & (0x7F >> n);
                bool valid = true;
                for (size_t k = 1; k < n; k++) {
                    const uint8_t t = uint8_t(text[i + k]);
                    valid = valid && (t & 0xC0) == 0x80;
                    v = (v << 6) | (t & 0x3F);
                }
                // The smallest value that needs n bytes. Overlong forms fall below it: E0 80 AF
                // decodes to 0x2F, less than 0x800, and is refused. Surrogates and values above
                // 0x10FFFF are refused too.
                const uint32_t least = (n == 2) ? 0x80 : (n == 3) ? 0x800 : 0x10000;
                if (valid && v >= least && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000)) {
                    c = v;
                    length = n;
                }
            }
        }
        // With a 16-bit wchar_t a character beyond U+FFFF takes two units. For U+1F600 the offset
        // is 0xF600: the high unit 0xD83D is pushed here, and c becomes the low unit 0xDE00 for
        // the push below.
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0x10000) {
                wide.push_back(wchar_t(0xD800 + ((c - 0x10000) >> 10)));
                c = 0xDC00 + ((c - 0x10000) & 0x3FF);
            }
        }
        wide.push_back(wchar_t(c));
        i += length;
    }
    return wide;
}

// The static is built at the first call and lives to the end of the program, so the reference
// stays valid for both dialogs.
const std::vector<FileFilter> &libraryFilters() {
    static const std::vector<FileFilter> filters = {{"JSON", "json"}};
    return filters;
}

} // namespace

// Two fifths of the height left in the window, but at least four rows: with 500 left it is 200,
// with 100 left and rows of 23 it is 92 instead of 40.
float PresetLibraryPanel::listHeight() {
    return std::max(ImGui::GetContentRegionAvail().y * 0.4f, 4.0f * ImGui::GetFrameHeightWithSpacing());
}

// The result is true when a checkbox was toggled or drawPresetButtons reported something; a mere
// change of selection does not count. scrollToSelected may be null, and a request is cleared once
// it is carried out or when the selected name is not in the list.
template <typename Preset>
bool PresetLibraryPanel::drawList(const char *listId, PresetLibrary<Preset> &library, bool *scrollToSelected) {
    bool changed = false;
    // rowNames copies the keys so that the clipper can reach a row by index. The size test notices
    // presets added or removed elsewhere, but a rename or a replacement of equal size passes it,
    // so such changes have to set rowsStale.
    if (rowsStale || rowNames.size() != library.presetMap.size()) {
        rowNames.clear();
        rowNames.reserve(library.presetMap.size());
        for (const auto &entry : library.presetMap) {
            rowNames.push_back(entry.first);
        }
        rowsStale = false;
    }
    ImGui::BeginChild(listId, ImVec2(0.0f, listHeight()));
    // The rows are in the map's order: the selected one is found by halving.
    int scrollRow = -1;
    if (scrollToSelected != nullptr && *scrollToSelected) {
        auto at = std::lower_bound(rowNames.begin(), rowNames.end(), selectedPresetName);
        if (at != rowNames.end() && *at == selectedPresetName) {
            scrollRow = int(at - rowNames.begin());
        } else {
            *scrollToSelected = false;
        }
    }
    ImGuiListClipper clipper;
    clipper.Begin(int(rowNames.size()));
    if (scrollRow >= 0) {
        // The clipper submits only rows in view. Without this the selected row could be skipped,
        // and the scroll call inside the loop would never run for it. The range is half open.
        clipper.ForceDisplayRangeByIndices(scrollRow, scrollRow + 1);
    }
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; row++) {
            auto found = library.presetMap.find(rowNames[size_t(row)]);
            if (found == library.presetMap.end()) {
                // Changed behind the list: a blank row this frame, the rows again next frame.
                rowsStale = true;
                ImGui::NewLine();
                continue;
            }
            // These references point into the map and are used until the end of the row, so
            // nothing called in this loop may erase the entry. That is why a deletion is only
            // noted here and carried out by drawToolbar.
            const std::string &name = found->first;
            Preset &preset = found->second;
            // The name scopes the identical widget and popup labels of the rows. Passing its end
            // as well keeps the whole string in the ID, whatever bytes it holds.
            ImGui::PushID(name.c_str(), name.c_str() + name.size());
            changed |= ImGui::Checkbox("##enabled", &preset.enabled);
            ImGui::SameLine();
            // The selectable spans the whole row; allowing overlap lets the Rename and Delete
            // buttons drawn over it receive their clicks.
            if (ImGui::Selectable(name.c_str(), name == selectedPresetName, ImGuiSelectableFlags_AllowItemOverlap)) {
                selectedPresetName = name;
            }
            if (row == scrollRow) {
                // Puts the row at the top of the list. scrollRow is non-negative only if
                // scrollToSelected was given, so the pointer can be written here.
                ImGui::SetScrollHereY(0.0f);
                *scrollToSelected = false;
            }
            changed |= drawPresetButtons(library, name);
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    return changed;
}

// Neither button changes the map: Rename leaves a request in openRenamePopup and Delete one in
// presetToDelete, both picked up by drawToolbar. The library parameter serves only to deduce
// Preset.
template <typename Preset>
bool PresetLibraryPanel::drawPresetButtons(PresetLibrary<Preset> &, const std::string &name) {
    bool result = false;
    ImGui::SameLine(ImGui::GetWindowWidth() - 130.0f);
    if (ImGui::Button("Rename##preset")) {
        // ImGui derives a popup's ID from the current ID stack. Opened here, inside the row's ID
        // and the child window, the popup would not match the BeginPopupModal in drawToolbar, so
        // only a flag is set.
        openRenamePopup = true;
        selectedPresetName = name;
        // Clearing first removes the rest of a longer earlier name and terminates a shorter copy.
        std::memset(newNameBuffer, 0, 256);
        std::memcpy(newNameBuffer, name.data(), std::min<size_t>(name.size(), 256));
        result = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Delete##preset")) {
        // Opened and begun under the same row ID, so the dialog belongs to this row and its OK
        // applies to this row's name.
        ImGui::OpenPopup(deletePresetPopupId);
    }
    if (ImGui::BeginPopupModal(deletePresetPopupId, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("Are you sure you want to delete this preset?");
        if (ImGui::Button("OK##deletePopup")) {
            ImGui::CloseCurrentPopup();
            presetToDelete = name;
            result = true;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel##deletePopup")) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    return result;
}

// Returns true when the library was changed or a save was attempted. Its popup serves both New and
// Rename and tells them apart by selectedPresetName: empty means a new preset, otherwise that
// preset is renamed.
template <typename Preset>
bool PresetLibraryPanel::drawToolbar(PresetLibrary<Preset> &library, const Preset &templatePreset) {
    bool result = false;
    // Carries out the deletion confirmed in the list, now that no row holds a reference into the
    // map. An empty string stands for no request. The selection is dropped along with the preset
    // it named.
    if (!presetToDelete.empty()) {
        library.presetMap.erase(presetToDelete);
        if (selectedPresetName == presetToDelete) {
            selectedPresetName.clear();
        }
        presetToDelete.clear();
        rowsStale = true;
        result = true;
    }
    ImGui::NewLine();
    const bool newPressed = ImGui::Button("New preset");
    ImGui::SameLine();
    // One load at a time: the button stays disabled until finishLoad has released pendingLoad.
    ImGui::BeginDisabled(pendingLoad != nullptr);
    const bool loadPressed = ImGui::Button("Load library");
    ImGui::EndDisabled();
    ImGui::SameLine();
    const bool savePressed = ImGui::Button("Save library");
    if (newPressed) {
        ImGui::OpenPopup(newPresetPopupId);
        // The empty selection is what makes the popup's OK create a preset instead of renaming the
        // one selected before.
        selectedPresetName.clear();
        std::memset(newNameBuffer, 0, sizeof(newNameBuffer));
    }
    if (openRenamePopup) {
        ImGui::OpenPopup(newPresetPopupId);
        openRenamePopup = false;
    }
    // While a file is read the panel says so; the load ends at the earliest in the next frame,
    // after its Cancel button had its say.
    const auto drawLoading = [this] {
        ImGui::Text("Loading library...");
        ImGui::SameLine();
        if (ImGui::Button("Cancel##load")) {
            pendingLoad->cancel.store(true);
        }
    };
    if (pendingLoad) {
        // This has to precede finishLoad, which may move pendingLoad out, while the Cancel button
        // dereferences it.
        drawLoading();
        result |= finishLoad(library);
    } else if (loadPressed && openFile) {
        libraryPath = widePath(openFile(libraryFilters()));
        if (!libraryPath.empty()) {
            startLoad(library, libraryPath);
            drawLoading();
        }
    }
    if (savePressed && saveFile) {
        libraryPath = widePath(saveFile(libraryFilters()));
        if (!libraryPath.empty()) {
            std::string problem;
            libraryMessage.clear();
            if (!library.save(libraryPath, problem)) {
                std::fprintf(stderr, "%s\n", problem.c_str());
                libraryMessage = "The library was not saved: " + problem;
            }
            result = true;
        }
    }
    if (!libraryMessage.empty()) {
        // The text goes through "%s" because a path or problem in it may contain percent signs.
        ImGui::TextWrapped("%s", libraryMessage.c_str());
    }
    if (ImGui::BeginPopupModal(newPresetPopupId, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::InputText("##newPresetName", newNameBuffer, 256);
        // The length is bounded, so a buffer filled to its last byte is still read within its 256
        // bytes.
        const std::string name(newNameBuffer, strnlen(newNameBuffer, 256));
        // When renaming, the unchanged name is not reported as taken: OK is enabled, neither
        // branch below applies, and the popup just closes. For a new preset the selection is
        // empty, so a non-empty name differs.
        const bool differs = name != selectedPresetName;
        const bool taken = differs && library.presetMap.count(name) != 0;
        const bool valid = !name.empty() && !taken;
        ImGui::BeginDisabled(!valid);
        if (ImGui::Button("OK") && valid) {
            if (differs && !selectedPresetName.empty()) {
                // Extracting the node changes the key without copying the preset. If the selected
                // preset is gone, the node is empty and nothing happens. The insertion relies on
                // the check for a taken name: with a duplicate key the node would not go in, and
                // the preset would be lost with it.
                auto node = library.presetMap.extract(selectedPresetName);
                if (!node.empty()) {
                    node.key() = name;
                    library.presetMap.insert(std::move(node));
                    selectedPresetName = name;
                    rowsStale = true;
                    result = true;
                }
            } else if (selectedPresetName.empty()) {
                // Stores a copy of the template under the new name; the selection stays empty.
                library.presetMap.insert_or_assign(name, templatePreset);
                rowsStale = true;
                result = true;
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) {
            ImGui::CloseCurrentPopup();
        }
        if (name.empty()) {
            ImGui::Text("Please enter a valid name.");
        } else if (taken) {
            ImGui::Text("That name is already being used.");
        }
        ImGui::EndPopup();
    }
    return result;
}

// A load with the presets it reads (the thread is waited for before they go).
template <typename Preset>
struct PresetLibraryLoadOf final : PresetLibraryLoad {
    // This cannot be left to the base destructor: presets is destroyed before that one runs, while
    // the thread may still be writing to it.
    ~PresetLibraryLoadOf() override { stop(); }
    std::map<std::string, Preset> presets;
};

// Reads on a thread of its own into the job's map, so the panel goes on drawing the old library
// meanwhile. The library parameter only selects the type.
template <typename Preset>
void PresetLibraryPanel::startLoad(PresetLibrary<Preset> &, const std::wstring &path) {
    auto load = std::make_unique<PresetLibraryLoadOf<Preset>>();
    PresetLibraryLoadOf<Preset> *job = load.get();
    libraryMessage.clear();
    // The raw pointer stays valid when the unique_ptr is moved, since the job itself does not
    // move. The path is captured by value because the caller passes libraryPath, which a later
    // dialog overwrites.
    job->thread = std::thread([job, path] {
        platform::set_current_thread_name("Library load");
        job->loaded = PresetLibrary<Preset>::read(path, job->presets, job->problem, &job->cancel);
        if (!job->problem.empty()) {
            std::fprintf(stderr, "%s\n", job->problem.c_str());
        }
        // The thread's last write to the job. The release pairs with the acquire in finishLoad, so
        // whoever sees done also sees loaded, problem and presets complete.
        job->done.store(true, std::memory_order_release);
    });
    pendingLoad = std::move(load);
}

// Polled once per frame, it never waits for a running read. It returns true only when the library
// was replaced.
template <typename Preset>
bool PresetLibraryPanel::finishLoad(PresetLibrary<Preset> &library) {
    if (!pendingLoad || !pendingLoad->done.load(std::memory_order_acquire)) {
        return false;
    }
    // Moved out first, so pendingLoad is null on both ways out below and the Load button works
    // again. The join is short because the thread has already set done.
    std::unique_ptr<PresetLibraryLoad> finished = std::move(pendingLoad);
    finished->thread.join();
    // The cast holds only if startLoad ran with the same Preset, so a panel must stay with one
    // preset type while a load is pending.
    auto &job = static_cast<PresetLibraryLoadOf<Preset> &>(*finished);
    // Cancelled, a load that read its whole file is dropped all the same.
    if (!job.loaded || job.cancel.load()) {
        // A cancellation outranks any problem text, and a failure without a text is reported as
        // cancelled as well.
        libraryMessage = job.problem.empty() || job.cancel.load()
                             ? std::string("The load was cancelled; the library is as it was.")
                                             : "The library was not loaded and is as it was: " + job.problem;
        return false;
    }
    // What a load replaces: the presets the file does not hold are dropped.
    library.presetMap = std::move(job.presets);
    // Needed even though drawList compares sizes: a loaded library with as many presets as the old
    // one would otherwise keep the old names.
    rowsStale = true;
    return true;
}

// The templates are defined in this source file, so other sources can link against them only for
// the types instantiated here. A further preset type needs its own line below.
#define DLR_PRESET_PANEL(Preset)                                                                               \
    template void PresetLibraryPanel::startLoad<Preset>(PresetLibrary<Preset> &, const std::wstring &);         \
    template bool PresetLibraryPanel::finishLoad<Preset>(PresetLibrary<Preset> &);                              \
    template bool PresetLibraryPanel::drawList<Preset>(const char *, PresetLibrary<Preset> &, bool *);          \
    template bool PresetLibraryPanel::drawPresetButtons<Preset>(PresetLibrary<Preset> &, const std::string &); \
    template bool PresetLibraryPanel::drawToolbar<Preset>(PresetLibrary<Preset> &, const Preset &);
DLR_PRESET_PANEL(PresetDrawCall)
DLR_PRESET_PANEL(PresetMaterial)
DLR_PRESET_PANEL(PresetLights)
DLR_PRESET_PANEL(PresetScene)
#undef DLR_PRESET_PANEL

PresetWindowPlacement presetWindowPlacement(int index, float displayWidth) {
    // Four windows share the width with gaps of 10, each between 120 and 300 wide. A display of
    // 1280 gives 1220 / 4 - 10 = 295, so the fourth starts at 945 and ends at 1240; 1920 would
    // give 455 and is held to 300.
    const float width = std::max(std::min(300.0f, (displayWidth - 60.0f) / 4.0f - 10.0f), 120.0f);
    return {30.0f + float(index) * (width + 10.0f), 4.0f, width, 450.0f};
}

void drawPresetWindows(PresetEditors &editors, const PresetLibraries &libraries) {
    const float displayWidth = ImGui::GetIO().DisplaySize.x;
    // The placement applies only to a window without saved settings, so one the user moved,
    // resized or opened stays that way. The result is false while the window is collapsed, which
    // skips its contents.
    const auto begin = [displayWidth](int index) {
        const PresetWindowPlacement place = presetWindowPlacement(index, displayWidth);
        ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(place.width, place.height), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowCollapsed(true, ImGuiCond_FirstUseEver);
        return ImGui::Begin(PresetWindowNames[index]);
    };
    if (begin(0)) {
        editors.drawCall.draw(libraries.drawCalls);
        editors.drawCall.drawKeyEditor(libraries.drawCalls, libraries.materials);
    }
    // End is due for each Begin, even one that returned false, so it stands outside the condition.
    ImGui::End();
    if (begin(1)) {
        PresetMaterialEditor &material = editors.material;
        material.draw(libraries.materials);
        if (material.drawAttributes(libraries.materials, libraries.lights)) {
            // Draw calls keep materials in a cache, so an edited material is passed on to it. The
            // lookup can fail, as the selection may be empty or name a preset that no longer
            // exists.
            auto preset = libraries.materials.presetMap.find(material.selectedPresetName);
            if (preset != libraries.materials.presetMap.end()) {
                libraries.drawCalls.updateMaterialInCache(preset->first, preset->second);
            }
        }
    }
    ImGui::End();
    if (begin(2)) {
        editors.lights.draw(libraries.lights);
        editors.lights.drawLightEditor(libraries.lights);
    }
    ImGui::End();
    if (begin(3)) {
        editors.scene.draw(libraries.scenes);
        editors.scene.drawAttributes(libraries.scenes);
    }
    ImGui::End();
}

} // namespace DLR
