// The draw-call, material and scene preset editors over the shared library panel.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>

#include "dlr/tools/preset_editors.h"

namespace DLR {
namespace {

// One switch of a draw-call preset's mask: its box and its label, normal while set, greyed
// while clear. True when toggled.
bool maskSwitch(const char *label, uint64_t bit, uint64_t &attribute, bool &on) {
    // Every switch uses the same checkbox label, so the pushed text is what keeps their ids apart.
    ImGui::PushID(label);
    // on is handed back to the caller, who uses it after a possible toggle, so the fields of a
    // switch appear or vanish in the same frame.
    on = (attribute & bit) != 0;
    const bool toggled = ImGui::Checkbox("##Checkbox", &on);
    if (toggled) {
        // Only this switch's bit changes: clearing 0x80 in 0x180 leaves 0x100.
        attribute = on ? (attribute | bit) : (attribute & ~bit);
    }
    ImGui::SameLine();
    if (on) {
        ImGui::Text("%s", label);
    } else {
        ImGui::TextDisabled("%s", label);
    }
    ImGui::PopID();
    return toggled;
}

bool dragU32(const char *label, uint32_t &value) {
    ImGui::SetNextItemWidth(110.0f);
    // Typed as unsigned 32-bit so that values with the top bit set are shown and edited as they
    // are; no limits are given.
    return ImGui::DragScalar(label, ImGuiDataType_U32, &value, 1.0f);
}

// The label of an attribute row, normal while enabled and greyed while not; true while enabled.
bool attributeRow(const char *label, uint32_t mask, uint32_t *enabledAttributes, bool *changed) {
    // The checkbox below has an empty label, which adds nothing to the id, so it takes the id
    // pushed by the caller. Without a PushID of its own, each row would share one id with the
    // next. The changed flag is only ever raised here, so it can collect results over many rows.
    bool on = (*enabledAttributes & mask) != 0;
    if (ImGui::Checkbox("", &on)) {
        *changed = true;
        *enabledAttributes = on ? (*enabledAttributes | mask) : (*enabledAttributes & ~mask);
    }
    ImGui::SameLine();
    if (on) {
        ImGui::Text("%s", label);
        // Only an enabled row stays on its line, because the caller then adds the value field; a
        // disabled one ends here and the next row starts below.
        ImGui::SameLine();
    } else {
        ImGui::TextDisabled("%s", label);
    }
    return on;
}

} // namespace

template <typename Preset>
bool presetNameCombo(const char *label, std::string &value, const std::map<std::string, Preset> &presets,
                     std::vector<std::string> &names) {
    // The names vector belongs to the caller and lasts between frames, so an open list does not
    // copy every key each time. EndCombo may only follow a BeginCombo that returned true, hence
    // the early return.
    if (!ImGui::BeginCombo(label, value.c_str())) {
        return false;
    }
    bool changed = false;
    // Inside an open combo the current window is its popup, so this is true in the frame in which
    // the list opens.
    const bool appearing = ImGui::IsWindowAppearing();
    // Refilled on opening and whenever the count differs. A rename keeps the count and is caught
    // row by row below.
    if (appearing || names.size() != presets.size()) {
        names.clear();
        names.reserve(presets.size());
        for (const auto &entry : presets) {
            names.push_back(entry.first);
        }
    }
    // Clear reports a change even if the value was already empty. It runs before the search, so no
    // row counts as current once the value is gone.
    if (ImGui::Selectable("Clear")) {
        value.clear();
        changed = true;
    }
    // The names are in the map's order: the current one is found by halving.
    int current = -1;
    if (!value.empty()) {
        auto at = std::lower_bound(names.begin(), names.end(), value);
        // lower_bound returns the first name not below the value, which may be a different one. If
        // the value names a preset that no longer exists, current stays -1 and nothing is
        // highlighted.
        if (at != names.end() && *at == value) {
            current = int(at - names.begin());
        }
    }
    ImGuiListClipper clipper;
    clipper.Begin(int(names.size()));
    if (appearing && current >= 0) {
        // The clipper would skip a current row outside the visible part, and the default focus set
        // below would never reach it. The range must be requested before the first Step.
        clipper.ForceDisplayRangeByIndices(current, current + 1);
    }
    bool stale = false;
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; row++) {
            const std::string &name = names[size_t(row)];
            if (presets.count(name) == 0) {
                // Renamed or removed behind the list: listed again next frame.
                stale = true;
                // Stands in for the missing row so that the rows after it keep their places.
                ImGui::NewLine();
                continue;
            }
            if (ImGui::Selectable(name.c_str(), row == current)) {
                value = name;
                changed = true;
            }
            if (row == current) {
                ImGui::SetItemDefaultFocus();
            }
        }
    }
    if (stale) {
        // Emptied only after the loop, which still indexes into the vector. The size then differs
        // from that of a non-empty map, so the next call fills it again.
        names.clear();
    }
    ImGui::EndCombo();
    return changed;
}

// The template's body is in this source file, so other sources can link only against the preset
// types instantiated here; a further type needs its own line.
template bool presetNameCombo<PresetMaterial>(const char *, std::string &, const std::map<std::string, PresetMaterial> &,
                                              std::vector<std::string> &);
template bool presetNameCombo<PresetLights>(const char *, std::string &, const std::map<std::string, PresetLights> &,
                                            std::vector<std::string> &);

// Prepares a new preset from a picked draw call: the key is copied field by field, the mask is set
// in full, and draw opens the naming popup later.
void PresetDrawCallEditor::selectDrawCall(const DrawCallKey &key) {
    DrawCallKey &edited = editedPreset.key;
    std::memcpy(edited.tmemHashes, key.tmemHashes, sizeof(edited.tmemHashes));
    edited.colorCombiner[0] = key.colorCombiner[0];
    edited.colorCombiner[1] = key.colorCombiner[1];
    edited.otherMode[0] = key.otherMode[0];
    edited.otherMode[1] = key.otherMode[1];
    edited.geometryMode = key.geometryMode;
    // Set to zero rather than copied, so the edited key does not depend on what the caller had in
    // its padding.
    edited.padding = 0;
    editedPreset.mask = DrawCallMask::all();
    // Only a flag, because OpenPopup builds its id from the current window's id stack and so has
    // to run inside draw.
    openNewPresetPopup = true;
    // The window calls need an ImGui context. Without one the key and the flag are still stored
    // and take effect at the next draw.
    if (ImGui::GetCurrentContext() != nullptr) {
        ImGui::SetWindowCollapsed(windowName, false);
        ImGui::SetWindowFocus(windowName);
    }
}

void PresetDrawCallEditor::draw(PresetDrawCallLibrary &library) {
    const bool changed = drawList("##drawCallPresets", library, &scrollToSelected);
    if (openNewPresetPopup) {
        ImGui::OpenPopup(newPresetPopupId);
        // The old selection and name are dropped along with opening the popup, so neither carries
        // over to the new preset. Resetting the flag afterwards makes the popup open once instead
        // of every frame.
        selectedPresetName.clear();
        std::memset(newNameBuffer, 0, sizeof(newNameBuffer));
        openNewPresetPopup = false;
    }
    if (drawToolbar(library, editedPreset)) {
        // Only the key is reset once the toolbar reports true; the mask keeps what selectDrawCall
        // gave it.
        editedPreset.key = DrawCallKey();
        library.clearCache();
    } else if (changed) {
        library.clearCache();
    }
}

void PresetDrawCallEditor::drawKeyEditor(PresetDrawCallLibrary &library, const PresetMaterialLibrary &materials) {
    auto selected = library.presetMap.find(selectedPresetName);
    if (selectedPresetName.empty() || selected == library.presetMap.end()) {
        return;
    }
    PresetDrawCall &preset = selected->second;
    // A copy, because the selection can move to a duplicate at the end of this method while the
    // duplicate check still needs the name being drawn.
    const std::string scope = selected->first;
    ImGui::PushID(scope.c_str(), scope.c_str() + scope.size());
    bool changed = false;
    uint64_t &attribute = preset.mask.attribute;
    bool on = false;

    // The results are joined with |= because it always evaluates the right side; with || the
    // widgets after the first change would not be drawn in that frame. Clearing a switch hides its
    // fields but leaves the key's values, so setting it again brings them back.
    changed |= maskSwitch("Texture hashes", 0x100, attribute, on);
    if (on) {
        ImGui::Indent();
        for (int slot = 0; slot < 2; slot++) {
            // Both fields are labelled "Hash", so the slot number has to tell their ids apart.
            ImGui::PushID(slot);
            changed |= ImGui::DragScalar("Hash", ImGuiDataType_U64, &preset.key.tmemHashes[slot], 1.0f);
            ImGui::PopID();
        }
        ImGui::Unindent();
    }
    changed |= maskSwitch("Combine", 0x80, attribute, on);
    if (on) {
        ImGui::SameLine();
        changed |= dragU32("##colorCombinerL", preset.key.colorCombiner[0]);
        ImGui::SameLine();
        changed |= dragU32("##colorCombinerH", preset.key.colorCombiner[1]);
    }
    changed |= maskSwitch("Other mode", 0x200, attribute, on);
    if (on) {
        ImGui::SameLine();
        changed |= dragU32("##otherModeL", preset.key.otherMode[0]);
        ImGui::SameLine();
        changed |= dragU32("##otherModeH", preset.key.otherMode[1]);
    }
    changed |= maskSwitch("Geometry mode", 0x800, attribute, on);
    if (on) {
        ImGui::SameLine();
        changed |= dragU32("##geometryMode", preset.key.geometryMode);
    }

    changed |= presetNameCombo("Material preset", preset.materialPresetName, materials.presetMap, materialNames);

    // Comparing against the whole library is done only when the selection, its key, the library's
    // size or the rows have changed. While a key field is being dragged that means a new scan at
    // each new value.
    if (rowsStale || duplicatesOf != scope || !(duplicatesKey == preset.key) ||
        duplicatesLibrarySize != library.presetMap.size()) {
        duplicateNames.clear();
        for (const auto &[name, other] : library.presetMap) {
            // Only the keys are compared: presets with equal keys but different masks still count
            // as duplicates of each other.
            if (name != scope && other.key == preset.key) {
                duplicateNames.push_back(name);
            }
        }
        duplicatesOf = scope;
        duplicatesKey = preset.key;
        duplicatesLibrarySize = library.presetMap.size();
    }
    bool listed = false;
    for (const std::string &name : duplicateNames) {
        auto other = library.presetMap.find(name);
        // The cached names are checked again on each call, so a preset that was removed or given
        // another key since the scan drops out at once.
        if (other == library.presetMap.end() || other->second.key != preset.key) {
            continue;
        }
        // The heading waits for the first name that passes the check, so a list with only outdated
        // names shows nothing.
        if (!listed) {
            ImGui::NewLine();
            ImGui::Text("Duplicate calls:");
            ImGui::Indent();
            listed = true;
        }
        if (ImGui::Selectable(name.c_str())) {
            selectedPresetName = name;
            // Picked up by drawList in draw, which receives a pointer to this flag.
            scrollToSelected = true;
            break;
        }
    }
    if (listed) {
        ImGui::Unindent();
    }
    ImGui::PopID();
    // Cleared once after all the fields, since any of them may have altered the preset in place.
    if (changed) {
        library.clearCache();
    }
}

void PresetMaterialEditor::draw(PresetMaterialLibrary &library) {
    drawList("##materialPresets", library);
    drawToolbar(library, PresetMaterial());
}

void editMaterialAttributeFloat(const char *label, uint32_t mask, float *value, uint32_t *enabledAttributes,
                                bool *changed, float speed, float minimum, float maximum) {
    ImGui::PushID(label);
    // The value field exists only while the attribute's bit is set. Disabling the attribute clears
    // the bit alone, so the old value is there when it is enabled again.
    if (attributeRow(label, mask, enabledAttributes, changed)) {
        *changed |= ImGui::DragFloat("##value", value, speed, minimum, maximum, "%.3f");
    }
    ImGui::PopID();
}

void editMaterialAttributeFloat3(const char *label, uint32_t mask, float *value, uint32_t *enabledAttributes,
                                 bool *changed, float maximum) {
    ImGui::PushID(label);
    // The value points at the first of three adjacent floats. The lower limit is fixed at 0 for
    // each of them and the caller sets only the upper one.
    if (attributeRow(label, mask, enabledAttributes, changed)) {
        *changed |= ImGui::DragFloat3("##value", value, 0.01f, 0.0f, maximum, "%.3f");
    }
    ImGui::PopID();
}

// Returns true if anything in the selected material was altered in this call; leaving any cached
// results up to date is up to the caller.
bool PresetMaterialEditor::drawAttributes(PresetMaterialLibrary &library, const PresetLightsLibrary &lights) {
    auto selected = library.presetMap.find(selectedPresetName);
    if (selectedPresetName.empty() || selected == library.presetMap.end()) {
        return false;
    }
    PresetMaterial &preset = selected->second;
    MaterialAttributes &a = preset.attributes;
    // All rows share this one word of enable bits and the changed flag, each touching only its own
    // bit.
    uint32_t *mask = &a.enabledAttributes;
    ImGui::PushID(selectedPresetName.c_str(), selectedPresetName.c_str() + selectedPresetName.size());
    bool changed = false;
    using M = MaterialAttributes;
    // A speed of 1 on a range from 0 to 1 makes a drag jump from end to end, almost like a switch;
    // values in between can be typed.
    editMaterialAttributeFloat("Ignore normal factor", M::IgnoreNormalFactor, &a.ignoreNormalFactor, mask, &changed,
                               1.0f, 0.0f, 1.0f);
    editMaterialAttributeFloat("UV detail scale", M::UVDetailScale, &a.uvDetailScale, mask, &changed, 0.01f, -50.0f,
                               50.0f);
    editMaterialAttributeFloat("Reflection factor", M::ReflectionFactor, &a.reflectionFactor, mask, &changed, 0.01f,
                               0.0f, 1.0f);
    editMaterialAttributeFloat("Reflection fresnel factor", M::ReflectionFresnelFactor, &a.reflectionFresnelFactor,
                               mask, &changed, 0.01f, 0.0f, 1.0f);
    editMaterialAttributeFloat("Roughness factor", M::RoughnessFactor, &a.roughnessFactor, mask, &changed, 0.001f,
                               0.0f, 1.0f);
    editMaterialAttributeFloat("Refraction factor", M::RefractionFactor, &a.refractionFactor, mask, &changed, 0.01f,
                               0.0f, 2.0f);
    editMaterialAttributeFloat("Shadow catcher factor", M::ShadowCatcherFactor, &a.shadowCatcherFactor, mask,
                               &changed, 0.01f, 0.0f, 1.0f);
    editMaterialAttributeFloat3("Specular color", M::SpecularColor, &a.specularColor.x, mask, &changed, 100.0f);
    editMaterialAttributeFloat("Specular exponent", M::SpecularExponent, &a.specularExponent, mask, &changed, 0.1f,
                               0.0f, 1000.0f);
    editMaterialAttributeFloat("Solid alpha multiplier", M::SolidAlphaMultiplier, &a.solidAlphaMultiplier, mask,
                               &changed, 0.01f, 0.0f, 10.0f);
    editMaterialAttributeFloat("Shadow alpha multiplier", M::ShadowAlphaMultiplier, &a.shadowAlphaMultiplier, mask,
                               &changed, 0.01f, 0.0f, 10.0f);
    editMaterialAttributeFloat("Depth order bias", M::DepthOrderBias, &a.depthOrderBias, mask, &changed, 0.01f,
                               -10000.0f, 10000.0f);
    editMaterialAttributeFloat("Depth decal bias", M::DepthDecalBias, &a.depthDecalBias, mask, &changed, 0.01f, 0.0f,
                               1000.0f);
    editMaterialAttributeFloat("Shadow ray bias", M::ShadowRayBias, &a.shadowRayBias, mask, &changed, 1.0f, 0.0f,
                               1000.0f);
    editMaterialAttributeFloat3("Self light", M::SelfLight, &a.selfLight.x, mask, &changed, 10.0f);
    // Four components have no helper of their own, so the row is put together by hand and needs
    // the same PushID before attributeRow.
    ImGui::PushID("Diffuse color mix");
    if (attributeRow("Diffuse color mix", M::DiffuseColorMix, mask, &changed)) {
        changed |= ImGui::DragFloat4("##value", &a.diffuseColorMix.x, 0.01f, 0.0f, 1.0f, "%.3f");
    }
    ImGui::PopID();
    ImGui::PushID("Light group mask bits");
    if (attributeRow("Light group mask bits", M::LightGroupMaskBits, mask, &changed)) {
        // Edited as a signed int, so a mask with every bit set appears as -1; it is written back
        // only when the field reports an edit.
        int bits = int(a.lightGroupMaskBits);
        if (ImGui::InputInt("##value", &bits, 1, 100)) {
            a.lightGroupMaskBits = uint32_t(bits);
            changed = true;
        }
    }
    ImGui::PopID();

    ImGui::NewLine();
    changed |= presetNameCombo("Light preset", preset.lightPresetName, lights.presetMap, lightNames);
    // The test follows the combo, so Clear hides these fields in the same frame while their values
    // stay in the preset. It asks only whether a name is set, not whether such a light preset
    // exists.
    if (!preset.lightPresetName.empty()) {
        // The table is rebuilt on each call because it holds pointers into the selected preset.
        // The ids start with "##" and show no text, so the label is drawn separately in front of
        // the field.
        const struct {
            const char *label;
            const char *id;
            float *value;
            float speed;
            float maximum;
        } factors[] = {
            {"Light scale", "##lightScale", &preset.lightScale, 0.5f, FLT_MAX},
            {"Light prim color tint", "##lightPrimColorTint", &preset.lightPrimColorTint, 0.01f, 1.0f},
            {"Light prim alpha attenuation", "##lightPrimAlphaAttenuation", &preset.lightPrimAlphaAttenuation, 0.01f,
             1.0f},
            {"Light env color tint", "##lightEnvColorTint", &preset.lightEnvColorTint, 0.01f, 1.0f},
            {"Light env alpha attenuation", "##lightEnvAlphaAttenuation", &preset.lightEnvAlphaAttenuation, 0.01f,
             1.0f},
        };
        for (const auto &f : factors) {
            ImGui::Text("%s", f.label);
            ImGui::SameLine();
            changed |= ImGui::DragFloat(f.id, f.value, f.speed, 0.0f, f.maximum, "%.3f");
        }
    }
    ImGui::Text("Interpolation");
    ImGui::SameLine();
    changed |= ImGui::Checkbox("##enabled", &preset.interpolationEnabled);
    ImGui::PopID();
    return changed;
}

bool PresetSceneEditor::draw(PresetSceneLibrary &library) {
    drawList("##scenePresets", library);
    // The result is the toolbar's alone; edits made in drawAttributes are not part of it.
    return drawToolbar(library, PresetScene());
}

void PresetSceneEditor::drawAttributes(PresetSceneLibrary &library) {
    auto selected = library.presetMap.find(selectedPresetName);
    // An empty name means no selection, even if the map should hold an entry under an empty name.
    if (selectedPresetName.empty() || selected == library.presetMap.end()) {
        return;
    }
    PresetScene &s = selected->second;
    // Scoping by preset name gives each preset its own widget ids, so an active field does not
    // carry over when the selection changes.
    ImGui::PushID(selectedPresetName.c_str(), selectedPresetName.c_str() + selectedPresetName.size());
    const auto drag = [](const char *label, float *value, float minimum, float maximum) {
        ImGui::DragFloat(label, value, 0.01f, minimum, maximum, "%.3f");
    };
    const auto drag3 = [](const char *label, float3 &value) {
        ImGui::DragFloat3(label, &value.x, 0.01f, 0.0f, 100.0f, "%.3f");
    };
    ImGui::Checkbox("Estimate Ambient", &s.estimateAmbientLight);
    // The checkbox is drawn first, so the matching fields appear in the same frame. The intensity
    // and the two fixed colours keep their values while hidden.
    if (s.estimateAmbientLight) {
        drag("Ambient Intensity", &s.ambientLightIntensity, 0.0f, FLT_MAX);
    } else {
        drag3("Ambient Base Color", s.ambientBaseColor);
        drag3("Ambient No GI Color", s.ambientNoGIColor);
    }
    drag3("Eye Light Diffuse Color", s.eyeLightDiffuseColor);
    drag3("Eye Light Specular Color", s.eyeLightSpecularColor);
    drag("GI Diffuse Strength", &s.giDiffuseStrength, 0.0f, 100.0f);
    drag("GI Background Strength", &s.giBackgroundStrength, 0.0f, 100.0f);
    drag("Exposure", &s.tonemapExposure, 0.0f, 20.0f);
    drag("White Point", &s.tonemapWhite, 0.0f, 10.0f);
    drag("Black Level", &s.tonemapBlack, 0.0f, 10.0f);
    // This field and the next are the only ones here whose drag range reaches below zero.
    drag("Eye Adaption Minimum", &s.minLuminance, -20.0f, 20.0f);
    drag("Eye Adaption Range", &s.luminanceRange, -20.0f, 20.0f);
    drag("Eye Adaption Update Time", &s.lumaUpdateTime, 0.0f, 4.0f);
    ImGui::PopID();
}

} // namespace DLR
