/*
 * Draws the player's settings window and carries edits from it to the running game and to disk.
 * The controls write straight into the shared ini record, while flags gather what kind of change
 * was made. Texture pack edits go to the texture cache as soon as the pack controls are drawn; the
 * rest waits until the window is closed off, when the record is applied to the user configuration
 * and written to file once, however many controls changed. The caller learns of it through two
 * flags that are only ever raised here, so it must clear them itself.
 */
#include "dlr/tools/graphics_panel.h"

#include <imgui.h>

#include <algorithm>

#include "dlr/render/render_interfaces.h"
#include "dlr/services/graphics_ini.h"
#include "dlr/services/user_configuration.h"
#include "platform/shell.h"

namespace DLR {
namespace {

namespace renderer = kravelui::renderer;

// ImGui derives the window's identity from this text, so changing it also drops a remembered
// position.
constexpr const char *WindowTitle = "Game Settings   (F1 closes)";

// In these tables the position is the stored value: 2 in the record means "2x (480p)". Reordering
// or inserting entries changes what saved settings mean.
constexpr const char *ResolutionLabels[] = {"Match window (sharpest)", "Original (240p)", "2x (480p)", "3x (720p)",
                                            "4x (960p)", "6x (1440p)", "8x (4K)"};
constexpr const char *SupersampleLabels[] = {"Off", "2x (sharper, slower)", "4x (sharpest, slowest)"};
constexpr const char *AntialiasingLabels[] = {"Off", "MSAA 2x", "MSAA 4x", "MSAA 8x"};
constexpr const char *AspectLabels[] = {"Original (4:3)", "Widescreen (fill the window)"};
constexpr const char *FrameRateLabels[] = {"Original (game speed)", "Match monitor", "60 fps", "120 fps",
                                           "144 fps", "165 fps", "240 fps"};
constexpr const char *UpscaleLabels[] = {"Original", "Scaled 2D only", "All 2D (menus, HUD)"};

// A combo over `labels` whose preview is the stored value's label; items whose bit is clear in
// `offered` are not listed. True when an item was chosen, also the one already stored. A greyed
// combo changes nothing.
template <std::size_t N>
bool choice(const char *label, int &value, const char *const (&labels)[N], uint32_t offered = ~0u,
            bool enabled = true) {
    // An out-of-range value is clamped for display only: 9 with seven labels previews item 6, and
    // `value` stays 9 until the user picks something.
    const int current = std::clamp(value, 0, int(N) - 1);
    bool chosen = false;
    ImGui::BeginDisabled(!enabled);
    if (ImGui::BeginCombo(label, labels[current])) {
        for (int i = 0; i < int(N); i++) {
            // One bit per item, so a table used with a mask can hold at most 32 labels. A stored
            // value whose bit is clear still shows as the preview.
            if ((offered & (1u << i)) == 0) {
                continue;
            }
            ImGui::PushID(i);
            const bool selected = (i == current);
            if (ImGui::Selectable(labels[i], selected) && enabled) {
                value = i;
                chosen = true;
            }
            if (selected) {
                ImGui::SetItemDefaultFocus();
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    return chosen;
}

void heading(const char *text) { ImGui::Text("%s", text); }

} // namespace

// `draw` tests both callbacks before calling them, so a `Files` with either left empty still
// works.
GraphicsSettingsPanel::Files GraphicsSettingsPanel::defaultFiles() {
    Files files;
    files.ini = renderer::graphics_ini_path();
    files.packs = renderer::texture_packs_directory();
    files.listPacks = renderer::list_texture_packs;
    files.openFolder = [](const std::filesystem::path &folder) { platform::open_folder_for_user(folder); };
    return files;
}

// Inside the initialiser's parentheses `files` is the parameter, which hides the member of the
// same name.
GraphicsSettingsPanel::GraphicsSettingsPanel(Files files) : files(std::move(files)) {}

void GraphicsSettingsPanel::draw(UserConfiguration &user, TextureCacheInterface *textureCache,
                                 uint32_t antialiasingMask, bool &changed, bool &sizeChanged) {
    std::lock_guard<std::mutex> lock(mutex);
    // `record` refers into what `ini` gives access to, so `ini` has to stay in scope until the
    // final write.
    renderer::GraphicsIniAccess ini = renderer::load_graphics_ini();
    renderer::GraphicsIniSettings &record = *ini;

    ImGui::SetNextWindowPos(ImVec2(30.0f, 30.0f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(460.0f, 0.0f), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin(WindowTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        // ImGui requires End even when Begin returns false, as it does for a collapsed window.
        ImGui::End();
        return;
    }
    bool any = false;
    bool size = false;
    bool packsChanged = false;

    ImGui::TextDisabled("Changes apply right away and are saved for next time.");
    ImGui::Separator();
    heading("Picture");
    // `|=` does not short-circuit, so the later combos are still drawn after an earlier one
    // reports a change.
    size |= choice("Resolution", record.resolution, ResolutionLabels);
    // Greyed while the resolution is item 0, "Match window". The line above has already stored a
    // new choice, so this follows in the same frame; the supersampling value itself is kept.
    size |= choice("Supersampling", record.supersample, SupersampleLabels, ~0u, record.resolution != 0);
    // Bit 0 is forced on so that "Off" is listed whatever the mask says. A mask of 4 becomes 5 and
    // offers "Off" and "MSAA 4x".
    size |= choice("Anti-aliasing", record.msaa, AntialiasingLabels, antialiasingMask | 1u);
    size |= choice("Aspect ratio", record.aspect, AspectLabels);
    any |= size;

    ImGui::Spacing();
    heading("Motion");
    any |= choice("Frame rate", record.framerate, FrameRateLabels);
    if (record.framerate != 0) {
        ImGui::TextDisabled("Extra frames are generated between the game's own (interpolation).");
    }

    ImGui::Spacing();
    heading("Textures");
    any |= ImGui::Checkbox("N64-style texture filtering (three-point)", &record.threepoint);
    any |= choice("Upscale 2D graphics", record.upscale2d, UpscaleLabels);

    ImGui::Spacing();
    ImGui::Separator();
    heading("HD texture packs");
    packsChanged |= ImGui::Checkbox("Use HD texture packs", &record.texturepacks);

    // Rescans the folder on one in 120 draws that reach this point, not on each frame. The counter
    // is the left operand, so it advances even without a `listPacks` callback.
    if ((frameCounter++ % 120) == 0 && files.listPacks) {
        packList = files.listPacks(files.packs);
    }
    if (packList.empty()) {
        ImGui::TextWrapped("No packs yet. Put .dlz files or pack folders in the texture_packs folder next to the "
                           "game, then they show up here.");
    }
    const bool packsOn = record.texturepacks;
    ImGui::BeginDisabled(!packsOn);
    // Only packs found in the folder are walked, so a ticked pack that is currently absent keeps
    // its entry in the record.
    for (const std::string &name : packList) {
        bool ticked = std::find(record.packs.begin(), record.packs.end(), name) != record.packs.end();
        if (ImGui::Checkbox(name.c_str(), &ticked) && packsOn) {
            if (ticked) {
                // Checkbox has already flipped `ticked`, so it holds the new state here. New packs
                // go to the end, which leaves the list in the order of ticking.
                record.packs.push_back(name);
            } else {
                record.packs.erase(std::remove(record.packs.begin(), record.packs.end(), name), record.packs.end());
            }
            packsChanged = true;
        }
    }
    ImGui::EndDisabled();
    if (ImGui::Button("Open texture_packs folder")) {
        std::error_code ignored;
        // The folder is created first so that there is something to open. The error_code overload
        // keeps a failure from throwing out of the middle of the window.
        std::filesystem::create_directories(files.packs, ignored);
        if (files.openFolder) {
            files.openFolder(files.packs);
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Refresh list") && files.listPacks) {
        packList = files.listPacks(files.packs);
    }

    if (packsChanged) {
        any = true;
        // Without a cache the choice is still saved below. An empty source list means clearing the
        // replacements instead of loading nothing.
        if (textureCache != nullptr) {
            const std::vector<ReplacementSource> sources = renderer::ini_texture_pack_sources(record, files.packs);
            if (sources.empty()) {
                textureCache->clearReplacements();
            } else {
                textureCache->loadReplacementSources(sources);
            }
        }
    }
    ImGui::End();

    if (any) {
        renderer::apply_graphics_ini(record, user);
        renderer::write_graphics_ini(files.ini, record);
        changed = true;
        if (size) {
            sizeChanged = true;
        }
    }
}

void zorva_graphics_panel(UserConfiguration &user, TextureCacheInterface *textureCache, uint32_t antialiasingMask,
                          bool &changed, bool &sizeChanged) {
    // Built on the first call and kept for the rest of the program, so the paths are looked up
    // once and the pack list survives between frames.
    static GraphicsSettingsPanel panel(GraphicsSettingsPanel::defaultFiles());
    panel.draw(user, textureCache, antialiasingMask, changed, sizeChanged);
}

} // namespace DLR
