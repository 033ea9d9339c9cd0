// The texture replacement panel of the debugger's sprite commands and tiles.
#include <imgui.h>

#include <cinttypes>
#include <cstdio>

#include "dlr/render/render_interfaces.h"
#include "dlr/textures/replacement_database.h"
#include "dlr/tools/debugger.h"

namespace DLR {

// Shows one texture's hash and, if the cache has a replacement for it, that replacement's path and
// settings. Editing needs a pack loaded as a single directory; a refused attempt opens one of
// three modal popups, which are drawn further down on each call.
void TextureReplacementPanel::draw(uint64_t textureHash, int shift) {
    // Sixteen digits and the terminator. Zero padding fixes the width: 0x1f becomes
    // 000000000000001f. "Copy hash" copies these digits without the 0x prefix.
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016" PRIx64, textureHash);
    ImGui::Text("Hash: 0x%s", hex);
    ImGui::SameLine();
    const ReplacementPackState packs =
        (textureCache != nullptr) ? textureCache->replacementPackState() : ReplacementPackState();
    const bool directory = packs.singleDirectory;
    if (ImGui::Button("Replace")) {
        if (!directory) {
            ImGui::OpenPopup(directoryOnlyPopupId.c_str());
        } else if (packs.hashVersion <= 4) {
            ImGui::OpenPopup(outdatedPopupId.c_str());
        } else if (!packs.sources.empty()) {
            const std::filesystem::path chosen = openFile({FileFilter{"Image Files", "dds,png"}});
            // An empty path means no file was chosen, and nothing changes.
            if (!chosen.empty()) {
                std::error_code error;
                // lexically_relative compares path text only, so both sides are first brought to
                // the same canonical form. With the folder /packs/a, the file /packs/a/ui/b.png
                // becomes ui/b.png. The result is empty when no relative path exists, as between
                // two Windows drives.
                const std::filesystem::path folder = std::filesystem::weakly_canonical(packs.sources[0].path, error);
                const std::filesystem::path file = std::filesystem::weakly_canonical(chosen, error);
                const std::filesystem::path relative = file.lexically_relative(folder);
                if (relative.empty()) {
                    ImGui::OpenPopup(errorPopupId.c_str());
                } else {
                    // u8string yields UTF-8 as char8_t, which has to be copied into the
                    // std::string the cache takes.
                    const std::u8string text = relative.u8string();
                    textureCache->assignReplacement(textureHash, std::string(text.begin(), text.end()),
                                                    ReplacementShift(shift));
                }
            }
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Copy hash")) {
        ImGui::SetClipboardText(hex);
    }
    // The ids must be the strings given to OpenPopup above. The part after ## is not displayed but
    // keeps the three "Close" buttons distinct.
    const struct {
        const std::string &id;
        const char *message;
        const char *close;
    } popups[3] = {
        {errorPopupId, "The texture must be relative to the current texture pack's directory.", "Close##replaceError"},
        {outdatedPopupId,
         "The texture database must be upgraded before being able to do manual replacements (use the texture hasher "
         "tool).",
         "Close##replaceOutdated"},
        {directoryOnlyPopupId, "Textures can only be replaced when loading a texture pack as a single directory.",
         "Close##replaceDirectoryOnly"},
    };
    for (const auto &popup : popups) {
        if (ImGui::BeginPopupModal(popup.id.c_str(), nullptr)) {
            ImGui::Text("%s", popup.message);
            if (ImGui::Button(popup.close)) {
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    ReplacementResolvedPath entry;
    // This return comes after the popups so that they also appear for a texture that has no
    // replacement yet.
    if (textureCache == nullptr || !textureCache->findReplacement(textureHash, entry) || entry.hash == 0) {
        return;
    }
    ImGui::BeginDisabled(!directory);
    ImGui::Text("Replacement: %s", entry.relativePath.c_str());
    int shiftItem = int(entry.databaseShift);
    // The item's position is cast straight to the enum, so the order of the names must match
    // `ReplacementShift`. Picking the current item again does not reach the cache.
    if (ImGui::Combo("Shift", &shiftItem, "None\0Half\0Auto\0\0") && shiftItem != int(entry.databaseShift)) {
        textureCache->setReplacementShift(textureHash, ReplacementShift(shiftItem));
    }
    int operation = int(entry.databaseOperation);
    // The same rule ties these names to the order of `ReplacementOperation`.
    if (ImGui::Combo("Operation", &operation, "Preload\0Stream\0Stall\0Auto\0\0") &&
        operation != int(entry.databaseOperation)) {
        textureCache->setReplacementOperation(textureHash, ReplacementOperation(operation));
    }
    ImGui::EndDisabled();
    if (!directory) {
        ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
    }
}

} // namespace DLR
