// The light preset editor: presets as headers over their lights with pick handles in the 3D
// view, and the selected light's fields with a translation gizmo, its ranges and its spot cone.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dlr/tools/gizmo/context.h"
#include "dlr/tools/preset_editors.h"

namespace DLR {
namespace {

namespace gz = gizmo;

gz::Vec3 vec3(const float3 &v) { return {v.x, v.y, v.z}; }
float3 float3Of(const gz::Vec3 &v) { return {v.x, v.y, v.z}; }

// The light's diffuse colour at unit length; white for a black (or unmeasurable) one.
gz::Color handleColor(const float3 &diffuse) {
    // Squares of very large components can overflow to infinity, and the negated comparison is
    // also true for NaN, so both end in white instead of spreading into the handle's colour. A
    // grey of 0.5, 0.5, 0.5 has length 0.866 and becomes 0.577 in each channel, the same as a
    // brighter grey.
    const float length = std::sqrt(diffuse.x * diffuse.x + diffuse.y * diffuse.y + diffuse.z * diffuse.z);
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return gz::Color(1.0f, 1.0f, 1.0f, 1.0f);
    }
    return gz::Color(diffuse.x / length, diffuse.y / length, diffuse.z / length, 1.0f);
}

// Twenty circles along the direction whose radii grow with the cone of the cosine.
void drawCone(const gz::Vec3 &position, const gz::Vec3 &direction, float cosine) {
    // k is how much the radius grows per circle: the tangent of the half-angle acos(-cosine),
    // times the 0.15 step, scaled by the direction's length because the steps scale with it too.
    // With a unit direction and cosine -0.5 the half-angle is 60 degrees and k is about 0.26. The
    // formula only gives a cone for negative cosines, which the callers check; the clamp keeps
    // acos inside its domain.
    const float k = gz::length(direction) * std::tan(std::acos(std::clamp(-cosine, -1.0f, 1.0f))) * 0.15f;
    for (int i = 0; i < 20; i++) {
        // Circle 0 has radius zero at the light itself and circle 19 sits 2.85 direction lengths
        // away, so a longer direction gives a longer cone with the same angle.
        gz::drawCircle(position + direction * (0.15f * float(i)), direction, k * float(i), -1);
    }
}

} // namespace

std::string PresetLightsEditor::makeUniqueName(const std::map<std::string, LightEntry> &lights,
                                               const std::string &base) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // A base ending in a digit has that number counted up; any other base, the empty one included,
    // gets a numbered suffix further down.
    if (!base.empty() && digit(base.back())) {
        std::string candidate = base;
        // The base itself is never returned from this branch, because the number is raised before
        // the first lookup. Each pass yields a higher number and the map is finite, so the loop
        // ends.
        for (;;) {
            // The loop has no condition of its own: i is unsigned and would wrap below zero, so
            // one of the two breaks must end it. Both do, since the carry only moves left onto
            // another digit.
            for (size_t i = candidate.size() - 1;; i--) {
                if (candidate[i] != '9') {
                    candidate[i]++;
                    break;
                }
                candidate[i] = '0';
                // The carry ran out of digits, so the number grows by one place: "spot9" becomes
                // "spot10" and "99" becomes "100", while "a_199" stops earlier at "a_200".
                if (i == 0 || !digit(candidate[i - 1])) {
                    candidate.insert(i, 1, '1');
                    break;
                }
            }
            if (lights.count(candidate) == 0) {
                return candidate;
            }
        }
    }
    for (unsigned i = 0;; i++) {
        char number[16];
        // Three digits are a minimum width, not a limit: "lamp" gives "lamp_000" first and, after
        // "lamp_999", "lamp_1000".
        std::snprintf(number, sizeof(number), "%03u", i);
        std::string candidate = base + "_" + number;
        if (lights.count(candidate) == 0) {
            return candidate;
        }
    }
}

// The library is flattened into rows so that the clipper can address any line by index. Whatever
// changes the structure while the rows are being drawn only sets rowsStale, and the next call
// rebuilds them; the vector must not be altered inside the loop.
void PresetLightsEditor::draw(PresetLightsLibrary &library) {
    gz::Context &context = *gz::currentContext;
    const gz::FrameInputs &inputs = context.inputs;
    context.pushSorting(true);
    ImGui::BeginChild("##lightPresets", ImVec2(0.0f, listHeight()), false, 0);

    // The rows again when the library changed under them.
    bool stale = rowsStale || rowsPresetCount != library.presetMap.size();
    // Only open presets have light rows, so only their light counts are compared. A rename leaves
    // the count as it was and is not seen here, which is why the renaming code sets rowsStale
    // itself.
    for (size_t i = 0; i < openPresets.size() && !stale; i++) {
        auto preset = library.presetMap.find(openPresets[i].first);
        stale = preset == library.presetMap.end() || preset->second.lights.size() != openPresets[i].second;
    }
    if (stale) {
        rows.clear();
        openPresets.clear();
        // The storage belongs to the current window, so this must run between BeginChild and
        // EndChild, where the headers keep their open state.
        ImGuiStorage *storage = ImGui::GetStateStorage();
        for (const auto &[presetName, preset] : library.presetMap) {
            rows.push_back({Row::Header, presetName, {}});
            // The header's open state, under the id it has in the list.
            ImGui::PushID(presetName.c_str(), presetName.c_str() + presetName.size());
            // The id has to be built exactly as in the drawing loop: the preset name pushed, then
            // the same name as the header's label. With any other stack the lookup would miss and
            // return 0, closed.
            const bool open = storage->GetInt(ImGui::GetID(presetName.c_str()), 0) != 0;
            ImGui::PopID();
            if (open) {
                openPresets.emplace_back(presetName, preset.lights.size());
                for (const auto &light : preset.lights) {
                    rows.push_back({Row::Light, presetName, light.first});
                }
                // An open preset gets this row even without lights, so an open header is always
                // followed by a row that is not a header. The drawing loop relies on that to tell
                // whether a preset is listed.
                rows.push_back({Row::Buttons, presetName, {}});
            }
        }
        rowsPresetCount = library.presetMap.size();
        rowsStale = false;
    }

    // Handles for the lights in view and for the selected one: the cursor ray picks among those.
    const gz::Ray ray(inputs.cursorRayOrigin, inputs.cursorRayDirection);
    const auto handle = [&](const std::string &presetName, const std::string &lightName, const LightEntry &entry) {
        const gz::Vec3 position = vec3(entry.attributes.position);
        context.setColor(handleColor(entry.attributes.diffuseColor));
        // One percent of the viewport height, 10.8 pixels at a height of 1080, converted at the
        // light's own position so that near and far handles look alike in size.
        const float radius = context.pixelsToWorldSize(position, inputs.viewportSize.y * 0.01f);
        if (gz::intersects(ray, gz::Sphere(position, radius))) {
            context.setAlpha(1.0f);
            // Every handle under the cursor takes the click, so where handles overlap the last one
            // drawn ends up selected.
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left, false)) {
                selectedPresetName = presetName;
                selectedLightName = lightName;
                // drawLightEditor leaves its gizmo out of its next call, so the click that picked
                // the light does not also act on a gizmo appearing at that spot.
                skipGizmoOnce = true;
            }
        } else {
            context.setAlpha(0.5f);
        }
        gz::drawSphereFilled(position, radius, -1);
        context.setAlpha(1.0f);
    };
    bool selectedShown = false;
    // These are copies because clicks inside the loop change the selection. Compared against the
    // live names, a light picked from its row would count as not shown and get a second handle
    // after the loop.
    const std::string selectedPreset = selectedPresetName, selectedLight = selectedLightName;

    ImGuiListClipper clipper;
    // The clipper places rows by one common height, so each row must submit exactly one line,
    // including those whose preset or light can no longer be found.
    clipper.Begin(int(rows.size()));
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; r++) {
            const Row &row = rows[size_t(r)];
            auto found = library.presetMap.find(row.preset);
            if (found == library.presetMap.end()) {
                rowsStale = true;
                ImGui::NewLine();
                continue;
            }
            const std::string &presetName = found->first;
            PresetLights &preset = found->second;
            ImGui::PushID(presetName.c_str(), presetName.c_str() + presetName.size());
            if (row.kind == Row::Header) {
                ImGui::Checkbox("##enabled", &preset.enabled);
                ImGui::SameLine(0.0f, -1.0f);
                const bool open = ImGui::CollapsingHeader(presetName.c_str(), ImGuiTreeNodeFlags_AllowItemOverlap);
                // presetName and preset refer into the map that this call receives, and nothing in
                // this branch reads them afterwards.
                drawPresetButtons(library, presetName);
                // A header whose lights are listed is followed by a light or button row. When that
                // disagrees with the header's state, the list is rebuilt on the next call, so a
                // toggled preset opens or closes one frame later.
                const bool listed = r + 1 < int(rows.size()) && rows[size_t(r) + 1].kind != Row::Header;
                if (open != listed) {
                    rowsStale = true;
                }
            } else if (row.kind == Row::Light) {
                auto light = preset.lights.find(row.light);
                if (light == preset.lights.end()) {
                    rowsStale = true;
                    ImGui::NewLine();
                    ImGui::PopID();
                    continue;
                }
                const std::string &lightName = light->first;
                LightEntry &entry = light->second;
                ImGui::Indent();
                selectedShown |= presetName == selectedPreset && lightName == selectedLight;
                handle(presetName, lightName, entry);
                ImGui::PushID(lightName.c_str(), lightName.c_str() + lightName.size());
                ImGui::Checkbox("##enabled", &entry.enabled);
                ImGui::SameLine(0.0f, -1.0f);
                // This reads the live selection, unlike the test above, so a light picked through
                // its handle a moment ago is already highlighted in this frame.
                const bool selected = presetName == selectedPresetName && lightName == selectedLightName;
                if (ImGui::Selectable(lightName.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick,
                                      ImVec2(0.0f, 0.0f))) {
                    selectedPresetName = presetName;
                    selectedLightName = lightName;
                }
                ImGui::PopID();
                ImGui::Unindent();
            } else {
                ImGui::Indent();
                drawLightButtons(preset, presetName);
                ImGui::Unindent();
            }
            ImGui::PopID();
        }
    }
    // The selected light keeps its handle while its row is out of view.
    if (!selectedShown) {
        // The lookup goes by the copied names, so a light deleted in the loop is simply not found.
        // It also covers a selected light whose preset is collapsed.
        auto preset = library.presetMap.find(selectedPreset);
        if (preset != library.presetMap.end()) {
            auto light = preset->second.lights.find(selectedLight);
            if (light != preset->second.lights.end()) {
                ImGui::PushID(preset->first.c_str(), preset->first.c_str() + preset->first.size());
                handle(preset->first, light->first, light->second);
                ImGui::PopID();
            }
        }
    }
    ImGui::EndChild();
    context.popSorting();
    if (drawToolbar(library, PresetLights())) {
        rowsStale = true;
    }
}

void PresetLightsEditor::drawLightButtons(PresetLights &preset, const std::string &presetName) {
    const gz::FrameInputs &inputs = gz::currentContext->inputs;
    if (ImGui::Button("New##light")) {
        // The base ends in a digit and is counted up before its first use, so the first light of
        // an empty preset is "point_01".
        const std::string name = makeUniqueName(preset.lights, "point_00");
        LightEntry entry;
        LightAttributes &l = entry.attributes;
        // In front of the camera (the view direction is its forward axis); without a view (no
        // inputs filled) at the origin.
        l.position = float3Of(inputs.viewOrigin + inputs.viewDirection * 150.0f);
        l.direction = {0.0f, -1.0f, 0.0f};
        l.diffuseColor = {1.0f, 1.0f, 1.0f};
        l.attenuationRadius = 500.0f;
        l.pointRadius = 15.0f;
        // With both cosines at 1 the light is not shown as a spot: drawLightEditor draws neither
        // direction line nor cones for it.
        l.spotFalloffCosine = 1.0f;
        l.spotMaxCosine = 1.0f;
        l.specularColor = {0.5f, 0.5f, 0.5f};
        l.shadowOffset = 5.0f;
        l.attenuationExponent = 1.0f;
        l.flickerIntensity = 0.0f;
        l.groupBits = 1;
        entry.enabled = true;
        preset.lights[name] = entry;
        selectedLightName = name;
        selectedPresetName = presetName;
        rowsStale = true;
    }
    // Evaluated after the New button, so a light created in this frame can be duplicated or
    // deleted at once. The preset name is compared too, since another preset may hold a light of
    // the same name.
    const bool disabled = !(presetName == selectedPresetName && preset.lights.count(selectedLightName) != 0);
    ImGui::BeginDisabled(disabled);
    ImGui::SameLine(0.0f, -1.0f);
    if (ImGui::Button("Duplicate##light") && !disabled) {
        const std::string name = makeUniqueName(preset.lights, selectedLightName);
        // at() throws on a missing name; the disabled flag tested above guarantees that the light
        // is there.
        const LightEntry copy = preset.lights.at(selectedLightName);
        preset.lights[name] = copy;
        selectedLightName = name;
        selectedPresetName = presetName;
        rowsStale = true;
    }
    ImGui::SameLine(0.0f, -1.0f);
    // The flag is still right if Duplicate ran in this call, because the selection then names the
    // copy, which exists in this preset.
    if (ImGui::Button("Delete##light") && !disabled) {
        preset.lights.erase(selectedLightName);
        selectedLightName.clear();
        selectedPresetName.clear();
        rowsStale = true;
    }
    ImGui::EndDisabled();
}

// The selection is held as two names and resolved on each call, so a preset or light that has gone
// away just leaves the editor empty.
void PresetLightsEditor::drawLightEditor(PresetLightsLibrary &library) {
    if (selectedPresetName.empty() || selectedLightName.empty()) {
        return;
    }
    auto preset = library.presetMap.find(selectedPresetName);
    if (preset == library.presetMap.end()) {
        return;
    }
    std::map<std::string, LightEntry> &lights = preset->second.lights;
    auto found = lights.find(selectedLightName);
    if (found == lights.end()) {
        return;
    }
    const std::string presetName = preset->first;
    const std::string lightName = found->first;
    // The entry keeps its place in memory when it is renamed.
    LightEntry &entry = found->second;
    LightAttributes &l = entry.attributes;

    // A name that does not fit the field (possible only from a file) stays as it is until the
    // field is edited.
    char buffer[256] = {};
    // At most 255 bytes are copied into the zeroed buffer, so a terminator always remains.
    std::memcpy(buffer, lightName.data(), std::min<size_t>(lightName.size(), sizeof(buffer) - 1));
    const bool edited = ImGui::InputText("Name", buffer, sizeof(buffer));
    bool check = edited;
    std::string text = buffer;
    // The buffer is refilled from the map's name on each call, so a rejected name lives on only in
    // the field's own text. Reading it from there keeps the message visible while the field is
    // active.
    if (!edited && ImGui::IsItemActive()) {
        if (const ImGuiInputTextState *state = ImGui::GetInputTextState(ImGui::GetItemID())) {
            text.assign(state->TextA.Data, strnlen(state->TextA.Data, size_t(state->TextA.Size)));
            check = true;
        }
    }
    if (check && text != lightName) {
        // Tested before any renaming: inserting a node under a taken key fails, and the light
        // would be destroyed together with the node.
        if (lights.count(text) != 0) {
            ImGui::Text("That name is already being used.");
        } else if (text.empty()) {
            ImGui::Text("Please enter a valid name.");
        } else if (edited) {
            // Renaming follows each accepted edit, not the end of typing: adding "12" to "spot"
            // renames the light to "spot1" and then to "spot12".
            auto node = lights.extract(lightName);
            node.key() = text;
            lights.insert(std::move(node));
            selectedLightName = text;
            rowsStale = true;
        }
    }

    // The name field stays outside this scope: its id must not depend on the light's name, or the
    // field would lose focus with the first typed character.
    const std::string scope = presetName + "_" + lightName;
    ImGui::PushID(scope.c_str(), scope.c_str() + scope.size());
    // Equal limits of 0 and 0 mean no limit to ImGui, so the vectors and colours here can take any
    // value, negative ones included.
    ImGui::DragFloat3("Position", &l.position.x, 1.0f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat3("Direction", &l.direction.x, 1.0f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat3("Diffuse color", &l.diffuseColor.x, 0.01f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat("Attenuation radius", &l.attenuationRadius, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Point radius", &l.pointRadius, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Spot maximum cosine", &l.spotMaxCosine, 0.005f, -1.0f, 1.0f, "%.3f");
    ImGui::DragFloat("Spot falloff cosine", &l.spotFalloffCosine, 0.005f, -1.0f, l.spotMaxCosine, "%.3f");
    ImGui::DragFloat3("Specular color", &l.specularColor.x, 0.01f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat("Shadow offset", &l.shadowOffset, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Attenuation exponent", &l.attenuationExponent, 0.01f, 0.0f, 256.0f, "%.3f");
    ImGui::DragFloat("Flicker intensity", &l.flickerIntensity, 0.01f, 0.0f, 1.0f, "%.3f");
    // The field works on a signed int, so a mask with all 32 bits set shows as -1; the cast back
    // restores the same bits.
    int groupBits = int(l.groupBits);
    if (ImGui::InputInt("Group bits", &groupBits, 1, 100)) {
        l.groupBits = uint32_t(groupBits);
    }
    // The drag limit above is not enough: lowering the maximum from 0.9 to 0.5 leaves a falloff of
    // 0.8 behind, and typed values are not clamped by default. After this line the falloff never
    // exceeds the maximum.
    l.spotFalloffCosine = std::min(l.spotMaxCosine, l.spotFalloffCosine);

    gz::Context &context = *gz::currentContext;
    if (skipGizmoOnce) {
        skipGizmoOnce = false;
    } else {
        context.setAlpha(1.0f);
        gz::Vec3 position = vec3(l.position);
        // The gizmo edits a local copy in its own vector type, which is then written back over the
        // value from the drag field.
        gz::gizmoTranslation(gz::makeId("GizmoPosition"), &position, false);
        l.position = float3Of(position);
        if (l.spotFalloffCosine < 1.0f || l.spotMaxCosine < 1.0f) {
            const gz::Vec3 direction = vec3(l.direction);
            const gz::Vec3 end = position + direction;
            const float radius = context.pixelsToWorldSize(end, context.inputs.viewportSize.y * 0.01f);
            gz::drawLine(position, end, 5.0f, gz::Color(0.6f, 0.75f, 0.9f, 1.0f));
            context.setColor(gz::Color(0.9f, 0.75f, 0.6f, 1.0f));
            gz::drawSphereFilled(end, radius, -1);
            // From 0 upwards the angle in drawCone would reach 90 degrees or more, where the
            // tangent blows up or turns negative, so there is no cone to draw.
            if (l.spotMaxCosine < 0.0f) {
                context.setColor(gz::Color(1.0f, 0.6f, 0.6f, 1.0f));
                drawCone(position, direction, l.spotMaxCosine);
            }
            if (l.spotFalloffCosine < 0.0f) {
                context.setColor(gz::Color(0.6f, 1.0f, 0.6f, 1.0f));
                // The falloff is at most the maximum, so this cone lies within the other or
                // matches it: -0.8 gives about 37 degrees against 60 for -0.5.
                drawCone(position, direction, l.spotFalloffCosine);
            }
        }
    }
    // Read again from the light so that the ranges follow a gizmo move in the same frame; they are
    // also drawn when the gizmo was skipped.
    const gz::Vec3 position = vec3(l.position);
    context.setColor(handleColor(l.diffuseColor));
    context.setAlpha(1.0f);
    gz::drawSphere(position, l.attenuationRadius, 64);
    context.setAlpha(0.75f);
    gz::drawSphere(position, l.pointRadius, 64);
    context.setAlpha(0.5f);
    gz::drawSphere(position, l.shadowOffset, 64);
    ImGui::PopID();
}

} // namespace DLR
