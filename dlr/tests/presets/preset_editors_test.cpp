// The preset library panel over the four kinds, and the draw-call, material and scene editors,
// on a headless ImGui context with scripted dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <thread>

#include "editor_harness.h"
#include "kravel_test/temp_folder.h"

namespace {

using dlr_test::EditorHarness;
using dlr_test::ScriptedDialogs;
namespace fs = std::filesystem;

// One kind's panel through every toolbar and row action; `sample` differs from the template
// in its values and its `enabled`.
template <typename Editor, typename Library, typename Preset>
void runPanelCases(const char *kind, const char *listId, const Preset &sample,
                   const std::function<Preset(const Editor &)> &templateOf) {
    SCOPED_TRACE(kind);
    kravel_test::TempFolder folder("dlr_preset_panel");
    EditorHarness h;
    Editor editor;
    Library library;
    ScriptedDialogs dialogs;
    dialogs.attach(editor);
    h.body = [&] { editor.draw(library); };
    const auto row = [&](const char *label, const std::string &name) { return h.listItem(listId, label, {name}); };
    const auto names = [&] {
        std::string text;
        for (const auto &entry : library.presetMap) {
            text += entry.first + (entry.second.enabled ? "+" : "-") + " ";
        }
        return text;
    };
    const char *popup = "New preset name";
    library.presetMap["a"] = sample;
    h.frame();

    // "New preset" with "a" selected: the selection is cleared, OK creates and renames nothing.
    editor.selectedPresetName = "a";
    h.activate(h.item("New preset"));
    EXPECT_TRUE(editor.selectedPresetName.empty());
    EXPECT_TRUE(h.popupOpen(popup));
    std::strcpy(editor.newNameBuffer, "b");
    h.activate(EditorHarness::popupItem(popup, "OK"));
    EXPECT_EQ(names(), "a- b+ ");
    EXPECT_TRUE(library.presetMap.at("a") == sample);
    EXPECT_TRUE(library.presetMap.at("b") == templateOf(editor));
    EXPECT_TRUE(editor.selectedPresetName.empty());
    h.frame();
    EXPECT_FALSE(h.popupOpen(popup));

    // Rename to its own name: nothing changes and the popup closes.
    h.activate(row("Rename##preset", "a"));
    EXPECT_EQ(editor.selectedPresetName, "a");
    EXPECT_STREQ(editor.newNameBuffer, "a");
    ASSERT_TRUE(h.popupOpen(popup));
    h.activate(EditorHarness::popupItem(popup, "OK"));
    h.frame();
    EXPECT_FALSE(h.popupOpen(popup));
    EXPECT_EQ(names(), "a- b+ ");

    // A taken name and an empty one: OK does nothing, the popup says why.
    h.activate(row("Rename##preset", "a"));
    for (const char *typed : {"b", ""}) {
        SCOPED_TRACE(typed);
        std::strcpy(editor.newNameBuffer, typed);
        h.frame();
        EXPECT_EQ(h.shows("That name is already being used."), *typed != 0);
        EXPECT_EQ(h.shows("Please enter a valid name."), *typed == 0);
        h.activate(EditorHarness::popupItem(popup, "OK"));
        EXPECT_TRUE(h.popupOpen(popup));
        EXPECT_EQ(names(), "a- b+ ");
    }
    // A rename keeps every value, `enabled` included.
    std::strcpy(editor.newNameBuffer, "c");
    h.activate(EditorHarness::popupItem(popup, "OK"));
    EXPECT_EQ(names(), "b+ c- ");
    EXPECT_TRUE(library.presetMap.at("c") == sample);
    EXPECT_EQ(editor.selectedPresetName, "c");

    // Deleting another preset keeps the selection, deleting the selected one clears it.
    h.activate(row("Delete##preset", "b"));
    ASSERT_TRUE(h.popupOpen("Delete preset"));
    EXPECT_TRUE(h.shows("Are you sure you want to delete this preset?"));
    h.activate(EditorHarness::popupItem("Delete preset", "Cancel##deletePopup"));
    EXPECT_EQ(names(), "b+ c- ");
    h.activate(row("Delete##preset", "b"));
    h.activate(EditorHarness::popupItem("Delete preset", "OK##deletePopup"));
    EXPECT_EQ(names(), "c- ");
    EXPECT_EQ(editor.selectedPresetName, "c");
    h.activate(row("Delete##preset", "c"));
    h.activate(EditorHarness::popupItem("Delete preset", "OK##deletePopup"));
    EXPECT_EQ(names(), "");
    EXPECT_TRUE(editor.selectedPresetName.empty());

    // "Load library" reads the file off the frame: the panel says so until the library takes the
    // file's presets in place of its own, at the earliest in the next frame.
    const auto loadEnds = [&] {
        for (int k = 0; k < 10000 && editor.pendingLoad; k++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            h.frame();
        }
        return !editor.pendingLoad;
    };
    Library file;
    file.presetMap["x"] = sample;
    const fs::path saved = folder.path() / "library.json";
    ASSERT_TRUE(file.save(saved.wstring()));
    library.presetMap["y"] = Preset();
    dialogs.answers = {saved};
    h.activate(h.item("Load library"));
    EXPECT_TRUE(h.shows("Loading library..."));
    EXPECT_EQ(names(), "y+ ") << "not in the frame that starts the load";
    ASSERT_TRUE(loadEnds());
    EXPECT_EQ(names(), "x- ");
    EXPECT_TRUE(library.presetMap.at("x") == sample);
    EXPECT_EQ(editor.libraryPath, saved.wstring());
    h.frame();
    EXPECT_FALSE(h.shows("Loading library..."));
    h.activate(h.item("Load library"));
    EXPECT_FALSE(editor.pendingLoad);
    EXPECT_EQ(names(), "x- ");
    EXPECT_TRUE(editor.libraryPath.empty());
    // A file that fails leaves the library as it was, says why, and the frames go on.
    const fs::path broken = folder.path() / "broken.json";
    std::ofstream(broken) << R"({"presets": [{"name": )";
    dialogs.answers = {broken};
    testing::internal::CaptureStderr();
    h.activate(h.item("Load library"));
    ASSERT_TRUE(loadEnds());
    const std::string refusal = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refusal, broken.string() + " is not valid JSON (line 1, column 23: unexpected end of the text).\n");
    EXPECT_EQ(names(), "x- ");
    EXPECT_TRUE(h.shows("The library was not loaded and is as it was: " + refusal.substr(0, refusal.size() - 1)));
    const int frames = h.imgui.frames;
    h.frame();
    EXPECT_EQ(h.imgui.frames, frames + 1);
    // Cancelled, even a file read whole is dropped.
    dialogs.answers = {saved};
    library.presetMap.clear();
    library.presetMap["z"] = sample;
    h.activate(h.item("Load library"));
    h.activate(h.item("Cancel##load"));
    ASSERT_TRUE(loadEnds());
    EXPECT_EQ(names(), "z- ");
    EXPECT_TRUE(h.shows("The load was cancelled; the library is as it was."));
    library.presetMap.clear();
    library.presetMap["x"] = sample;

    // "Save library" writes what the library holds; cancelled, it writes nothing.
    library.presetMap["x"] = sample;
    const fs::path written = folder.path() / "written.json";
    dialogs.answers = {written};
    h.activate(h.item("Save library"));
    Library back;
    ASSERT_TRUE(back.load(written.wstring()));
    EXPECT_TRUE(back.presetMap == library.presetMap);
    h.activate(h.item("Save library"));
    EXPECT_TRUE(editor.libraryPath.empty());
    // A save that cannot be made says why, on standard error and under the toolbar.
    const fs::path nowhere = folder.path() / "no folder" / "x.json";
    dialogs.answers = {nowhere};
    testing::internal::CaptureStderr();
    h.activate(h.item("Save library"));
    const std::string reason = "Unable to save file to " + nowhere.string() + ": No such file or directory.";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), reason + "\n");
    h.frame();
    EXPECT_TRUE(h.shows("The library was not saved: " + reason));
    EXPECT_EQ(dialogs.shown, std::vector<std::string>({"open JSON:json", "open JSON:json", "open JSON:json",
                                                       "open JSON:json", "save JSON:json", "save JSON:json",
                                                       "save JSON:json"}));
}

TEST(PresetPanel, EveryKindCreatesRenamesDeletesLoadsAndSaves) {
    DLR::PresetDrawCall drawCall;
    drawCall.enabled = false;
    drawCall.key.tmemHashes[0] = 0x1234;
    drawCall.key.geometryMode = 4;
    drawCall.mask.attribute = 0x100;
    drawCall.materialPresetName = "metal";
    runPanelCases<DLR::PresetDrawCallEditor, DLR::PresetDrawCallLibrary, DLR::PresetDrawCall>(
        "draw calls", "##drawCallPresets", drawCall, [](const DLR::PresetDrawCallEditor &e) { return e.editedPreset; });

    DLR::PresetMaterial material;
    material.enabled = false;
    material.attributes.depthOrderBias = 0.5f;
    material.attributes.enabledAttributes = 0x800;
    material.lightPresetName = "lamps";
    material.lightScale = 2.0f;
    runPanelCases<DLR::PresetMaterialEditor, DLR::PresetMaterialLibrary, DLR::PresetMaterial>(
        "materials", "##materialPresets", material, [](const DLR::PresetMaterialEditor &) { return DLR::PresetMaterial(); });

    DLR::PresetLights lights;
    lights.enabled = false;
    DLR::LightEntry lamp;
    lamp.attributes.position = {1.0f, 2.0f, 3.0f};
    lamp.attributes.attenuationRadius = 40.0f;
    lamp.enabled = false;
    lights.lights["lamp"] = lamp;
    runPanelCases<DLR::PresetLightsEditor, DLR::PresetLightsLibrary, DLR::PresetLights>(
        "lights", "##lightPresets", lights, [](const DLR::PresetLightsEditor &) { return DLR::PresetLights(); });

    DLR::PresetScene scene;
    scene.enabled = false;
    scene.tonemapExposure = 2.5f;
    scene.estimateAmbientLight = false;
    runPanelCases<DLR::PresetSceneEditor, DLR::PresetSceneLibrary, DLR::PresetScene>(
        "scenes", "##scenePresets", scene, [](const DLR::PresetSceneEditor &) { return DLR::PresetScene(); });
}

} // namespace

namespace {

DLR::DrawCallKey sampleKey() {
    DLR::DrawCallKey key;
    key.tmemHashes[0] = 0xAAAA0001;
    key.tmemHashes[1] = 0xBBBB0002;
    key.colorCombiner[0] = 0x00FC1234;
    key.colorCombiner[1] = 0x5678ABCD;
    key.otherMode[0] = 0x0C184240;
    key.otherMode[1] = 0x00300000;
    key.geometryMode = 0x00220405;
    return key;
}

struct DrawCallEditorTest : testing::Test {
    DrawCallEditorTest() {
        dialogs.attach(editor);
        materials.presetMap["glow"].attributes.depthOrderBias = 0.5f;
        materials.presetMap["metal"];
        h.body = [this] {
            editor.draw(library);
            editor.drawKeyEditor(library, materials);
        };
    }
    // The selected preset's scope.
    ImGuiID field(const char *label, std::vector<std::string> scopes = {}) {
        scopes.insert(scopes.begin(), editor.selectedPresetName);
        return h.item(label, scopes);
    }
    std::vector<uint32_t> found(const DLR::DrawCallKey &key) {
        const std::span<const uint32_t> range = library.findMaterials(key, materials);
        return std::vector<uint32_t>(range.begin(), range.end());
    }

    EditorHarness h{"Draw call library"};
    DLR::PresetDrawCallEditor editor;
    DLR::PresetDrawCallLibrary library;
    DLR::PresetMaterialLibrary materials;
    ScriptedDialogs dialogs;
};

// The debugger's key becomes a preset: the window opens, the popup asks for a name with nothing
// selected, OK stores the key (its last four bytes zero), the full mask and the edited preset's
// material name, and a key tested before is tested again.
TEST_F(DrawCallEditorTest, SelectDrawCallThenOkStoresAPresetOfTheKey) {
    h.frame();
    ImGui::SetWindowCollapsed("Draw call library", true);
    h.frame();
    ASSERT_TRUE(ImGui::FindWindowByName("Draw call library")->Collapsed);
    DLR::DrawCallKey key = sampleKey();
    key.padding = 0x77;
    EXPECT_TRUE(found(key).empty());
    editor.editedPreset.materialPresetName = "glow";
    editor.selectedPresetName = "old";
    editor.selectDrawCall(key);
    h.frame();
    EXPECT_FALSE(ImGui::FindWindowByName("Draw call library")->Collapsed);
    EXPECT_EQ(GImGui->NavWindow, ImGui::FindWindowByName("New preset name"));
    EXPECT_TRUE(h.popupOpen("New preset name"));
    EXPECT_TRUE(editor.selectedPresetName.empty());
    std::strcpy(editor.newNameBuffer, "kart");
    h.activate(EditorHarness::popupItem("New preset name", "OK"));
    ASSERT_EQ(library.presetMap.size(), 1u);
    const DLR::PresetDrawCall &preset = library.presetMap.at("kart");
    DLR::DrawCallKey stored = sampleKey();
    EXPECT_TRUE(preset.key == stored);
    EXPECT_EQ(preset.key.padding, 0u);
    EXPECT_TRUE(preset.enabled);
    EXPECT_EQ(preset.mask.attribute, UINT64_MAX);
    EXPECT_EQ(preset.mask.otherMode[0], 0xFFFFFFFFu);
    EXPECT_EQ(preset.mask.otherMode[1], 0xFFFFFFFFu);
    EXPECT_EQ(preset.mask.geometryMode, 0xFFFFFFFFu);
    EXPECT_EQ(preset.materialPresetName, "glow");
    EXPECT_TRUE(editor.selectedPresetName.empty());
    // The OK cleared the cache: the key is matched again.
    ASSERT_EQ(found(stored).size(), 1u);
    EXPECT_EQ(library.cachedMaterials[found(stored)[0]].attributes.depthOrderBias, 0.5f);
}

// The key editor's switches, values and material choice each clear the cache.
TEST_F(DrawCallEditorTest, SwitchesValuesAndMaterialChoiceReachTheNextFrame) {
    DLR::PresetDrawCall preset;
    preset.key = sampleKey();
    preset.mask = DLR::DrawCallMask::all();
    preset.materialPresetName = "glow";
    library.presetMap["kart"] = preset;
    editor.selectedPresetName = "kart";
    h.frame();
    DLR::DrawCallKey otherTextures = sampleKey();
    otherTextures.tmemHashes[0] = 0xCCCC0003;
    EXPECT_TRUE(found(otherTextures).empty());
    EXPECT_EQ(found(sampleKey()).size(), 1u);

    // Clearing "Texture hashes" matches other textures from the next frame on.
    h.activate(field("##Checkbox", {"Texture hashes"}));
    EXPECT_EQ(library.presetMap.at("kart").mask.attribute, UINT64_MAX & ~uint64_t(0x100));
    EXPECT_EQ(found(otherTextures).size(), 1u);
    // Set again: the two hash fields come back and edit slots 0 and 1.
    h.activate(field("##Checkbox", {"Texture hashes"}));
    EXPECT_EQ(library.presetMap.at("kart").mask.attribute, UINT64_MAX);
    EXPECT_TRUE(found(otherTextures).empty());
    const int slot = 0;
    h.drag(ImHashStr("Hash", 0, ImHashData(&slot, sizeof(slot), h.item("kart"))), 3.0f);
    EXPECT_EQ(library.presetMap.at("kart").key.tmemHashes[0], 0xAAAA0001u + 3);
    h.drag(field("##geometryMode"), -5.0f);
    EXPECT_EQ(library.presetMap.at("kart").key.geometryMode, 0x00220405u - 5);
    EXPECT_TRUE(library.cachedHashes.empty());

    // "Clear" in "Material preset" empties the name and the cache.
    EXPECT_TRUE(found(library.presetMap.at("kart").key).size() == 1);
    h.activate(field("Material preset"));
    EXPECT_TRUE(h.shows("Clear"));
    EXPECT_TRUE(h.shows("glow"));
    EXPECT_TRUE(h.shows("metal"));
    h.activate(EditorHarness::comboItem("Clear"));
    EXPECT_EQ(library.presetMap.at("kart").materialPresetName, "");
    EXPECT_TRUE(library.cachedHashes.empty());
    EXPECT_TRUE(found(library.presetMap.at("kart").key).empty());
    h.activate(field("Material preset"));
    h.activate(EditorHarness::comboItem("metal"));
    EXPECT_EQ(library.presetMap.at("kart").materialPresetName, "metal");
}

// The "Material preset" combo over a long library draws only the rows in view: opened, it
// scrolls to the current name, a row near it picks its name and a far one cannot be reached,
// and its window holds the vertices of a few rows. (Logging would draw every row: it is off.)
TEST_F(DrawCallEditorTest, TheMaterialComboOverALongLibraryDrawsOnlyTheRowsInView) {
    for (int i = 0; i < 20000; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "m%05d", i);
        materials.presetMap[name];
    }
    DLR::PresetDrawCall preset;
    preset.materialPresetName = "m15000";
    library.presetMap["kart"] = preset;
    editor.selectedPresetName = "kart";
    h.body = [this] {
        ImGui::LogFinish();
        editor.draw(library);
        editor.drawKeyEditor(library, materials);
    };
    h.frame();
    h.activate(field("Material preset"));
    h.frame();
    const ImGuiWindow *combo = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->Active);
    EXPECT_GT(combo->DrawList->VtxBuffer.Size, 0);
    EXPECT_LT(combo->DrawList->VtxBuffer.Size, 10000) << "a few rows' text, not 20,000";
    h.activate(EditorHarness::comboItem("m00500"));
    EXPECT_EQ(library.presetMap.at("kart").materialPresetName, "m15000");
    h.activate(EditorHarness::comboItem("m15001"));
    EXPECT_EQ(library.presetMap.at("kart").materialPresetName, "m15001");
}

// Presets of byte-equal keys list each other; a unique one shows no heading; a click selects.
TEST_F(DrawCallEditorTest, DuplicateCallsListThePresetsOfTheSameKey) {
    DLR::PresetDrawCall preset;
    preset.key = sampleKey();
    library.presetMap["a"] = preset;
    library.presetMap["c"] = preset;
    preset.key.geometryMode ^= 1;
    library.presetMap["b"] = preset;
    editor.selectedPresetName = "a";
    h.frame();
    const auto listed = [&] {
        const size_t at = h.imgui.text.find("Duplicate calls:");
        return at == std::string::npos ? std::string("none") : h.imgui.text.substr(at);
    };
    EXPECT_NE(listed().find("c"), std::string::npos) << h.imgui.text;
    EXPECT_EQ(listed().find("b"), std::string::npos) << h.imgui.text;
    editor.selectedPresetName = "b";
    h.frame();
    EXPECT_EQ(listed(), "none");
    editor.selectedPresetName = "c";
    h.frame();
    EXPECT_NE(listed().find("a"), std::string::npos) << h.imgui.text;
    library.findMaterials(sampleKey(), materials);
    h.activate(field("a"));
    EXPECT_EQ(editor.selectedPresetName, "a");
    EXPECT_FALSE(library.cachedHashes.empty()) << "selecting a duplicate changes nothing";
    h.frame();
    EXPECT_FALSE(editor.scrollToSelected);
}

// Saving zeroes the edited preset's key (its mask and material stay) and clears the cache; a
// later "New preset" without a draw call stores the all-zero key.
TEST_F(DrawCallEditorTest, SavingZeroesTheEditedKey) {
    kravel_test::TempFolder folder("dlr_draw_call_editor");
    library.presetMap["a"].materialPresetName = "glow";
    h.frame();
    editor.selectDrawCall(sampleKey());
    editor.editedPreset.materialPresetName = "metal";
    h.frame();
    h.activate(EditorHarness::popupItem("New preset name", "Cancel"));
    library.findMaterials(sampleKey(), materials);
    dialogs.answers = {folder.path() / "calls.json"};
    h.activate(h.item("Save library"));
    EXPECT_TRUE(editor.editedPreset.key == DLR::DrawCallKey());
    EXPECT_EQ(editor.editedPreset.mask.attribute, UINT64_MAX);
    EXPECT_EQ(editor.editedPreset.materialPresetName, "metal");
    EXPECT_TRUE(library.cachedHashes.empty());
    EXPECT_TRUE(fs::exists(folder.path() / "calls.json"));
    h.activate(h.item("New preset"));
    std::strcpy(editor.newNameBuffer, "zero");
    h.activate(EditorHarness::popupItem("New preset name", "OK"));
    EXPECT_TRUE(library.presetMap.at("zero").key == DLR::DrawCallKey());
    EXPECT_TRUE(library.presetMap.at("zero").mask == DLR::DrawCallMask::all());
}

} // namespace

namespace {

struct MaterialEditorTest : testing::Test {
    MaterialEditorTest() {
        h.body = [this] {
            editor.draw(library);
            changed = editor.drawAttributes(library, lights);
        };
    }
    ImGuiID field(const char *label, std::vector<std::string> scopes = {}) {
        scopes.insert(scopes.begin(), editor.selectedPresetName);
        return h.item(label, scopes);
    }
    DLR::PresetMaterial &preset() { return library.presetMap.at(editor.selectedPresetName); }

    EditorHarness h;
    DLR::PresetMaterialEditor editor;
    DLR::PresetMaterialLibrary library;
    DLR::PresetLightsLibrary lights;
    bool changed = false;
};

// A new preset: every row unticked, "Light preset" offers only "Clear" and no factor fields,
// interpolation ticked; ticking a row shows the kept value and reports a change.
TEST_F(MaterialEditorTest, ANewPresetShowsEveryRowUntickedAndTickingShowsItsValue) {
    h.frame();
    h.activate(h.item("New preset"));
    std::strcpy(editor.newNameBuffer, "fresh");
    h.activate(EditorHarness::popupItem("New preset name", "OK"));
    editor.selectedPresetName = "fresh";
    h.frame();
    EXPECT_FALSE(changed);
    EXPECT_EQ(preset().attributes.enabledAttributes, 0u);
    EXPECT_TRUE(preset().interpolationEnabled);
    EXPECT_TRUE(h.shows("Ignore normal factor")) << h.imgui.text;
    EXPECT_TRUE(h.shows("Light group mask bits"));
    EXPECT_FALSE(h.shows("0.000")) << "no value field while unticked";
    EXPECT_FALSE(h.shows("Light scale"));
    EXPECT_TRUE(h.shows("Interpolation"));

    h.activate(field("", {"Specular color"}));
    EXPECT_TRUE(changed);
    EXPECT_EQ(preset().attributes.enabledAttributes, uint32_t(DLR::MaterialAttributes::SpecularColor));
    h.frame();
    EXPECT_FALSE(changed);
    EXPECT_NE(h.imgui.text.find("[x] Specular color\n{ 0.000 } { 0.000 } { 0.000 }\n"), std::string::npos)
        << h.imgui.text;

    // "Depth decal bias" is bit 0x40000.
    h.activate(field("", {"Depth decal bias"}));
    EXPECT_EQ(preset().attributes.enabledAttributes, 0x40080u);
    h.activate(field("", {"Depth decal bias"}));
    EXPECT_EQ(preset().attributes.enabledAttributes, 0x80u);

    h.activate(field("Light preset"));
    EXPECT_TRUE(h.shows("Clear"));
    h.activate(EditorHarness::comboItem("Clear"));
    EXPECT_TRUE(changed);
    h.activate(field("##enabled"));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(preset().interpolationEnabled);
}

// A value field edits only while its row is ticked, within its limits.
TEST_F(MaterialEditorTest, ValueFieldsKeepTheirLimits) {
    DLR::PresetMaterial material;
    material.attributes.enabledAttributes = DLR::MaterialAttributes::DepthOrderBias | DLR::MaterialAttributes::RoughnessFactor;
    material.attributes.depthOrderBias = 9999.0f;
    library.presetMap["m"] = material;
    editor.selectedPresetName = "m";
    h.frame();
    h.drag(field("##value", {"Depth order bias"}), 500.0f);
    EXPECT_EQ(preset().attributes.depthOrderBias, 10000.0f);
    h.drag(field("##value", {"Roughness factor"}), 300.0f);
    EXPECT_FLOAT_EQ(preset().attributes.roughnessFactor, 0.3f);
}

// Choosing a light preset shows the five factor fields; "Clear" hides them in the same frame.
TEST_F(MaterialEditorTest, ClearingTheLightPresetHidesTheFactorFieldsAtOnce) {
    lights.presetMap["lamps"];
    library.presetMap["m"];
    editor.selectedPresetName = "m";
    h.frame();
    const float without = h.cursorY;
    h.activate(field("Light preset"));
    EXPECT_TRUE(h.shows("lamps"));
    h.activate(EditorHarness::comboItem("lamps"));
    EXPECT_TRUE(changed);
    EXPECT_EQ(preset().lightPresetName, "lamps");
    h.frame();
    EXPECT_FALSE(changed);
    EXPECT_GT(h.cursorY, without + 50.0f);
    for (const char *label : {"Light scale", "Light prim color tint", "Light prim alpha attenuation",
                              "Light env color tint", "Light env alpha attenuation"}) {
        EXPECT_TRUE(h.shows(label)) << label;
    }
    h.drag(field("##lightPrimColorTint"), 1000.0f);
    EXPECT_EQ(preset().lightPrimColorTint, 1.0f);
    h.activate(field("Light preset"));
    h.activate(EditorHarness::comboItem("Clear"));
    EXPECT_TRUE(changed);
    EXPECT_EQ(preset().lightPresetName, "");
    EXPECT_EQ(h.cursorY, without);
}

// Nothing is drawn or reported without a selection or for a name the library lacks.
TEST_F(MaterialEditorTest, NothingWithoutASelection) {
    library.presetMap["m"];
    h.frame();
    const float without = h.cursorY;
    for (const char *selected : {"", "gone"}) {
        editor.selectedPresetName = selected;
        h.frame();
        EXPECT_FALSE(changed);
        EXPECT_EQ(h.cursorY, without);
        EXPECT_FALSE(h.shows("Interpolation"));
    }
}

struct SceneEditorTest : testing::Test {
    SceneEditorTest() {
        h.body = [this] {
            editor.draw(library);
            editor.drawAttributes(library);
        };
    }
    ImGuiID field(const char *label) { return h.item(label, {editor.selectedPresetName}); }
    DLR::PresetScene &preset() { return library.presetMap.at(editor.selectedPresetName); }

    EditorHarness h;
    DLR::PresetSceneEditor editor;
    DLR::PresetSceneLibrary library;
};

TEST_F(SceneEditorTest, ANewPresetShowsTheDefaultsAndTheDragsStopAtTheirLimits) {
    h.frame();
    const float without = h.cursorY;
    h.activate(h.item("New preset"));
    std::strcpy(editor.newNameBuffer, "day");
    h.activate(EditorHarness::popupItem("New preset name", "OK"));
    EXPECT_EQ(h.cursorY, without) << "nothing is drawn without a selection";
    editor.selectedPresetName = "day";
    h.frame();
    for (const char *shown : {"{ 0.030 } Ambient Intensity", "{ 0.350 } Exposure", "{ 1.050 } White Point",
                              "{ 0.000 } Black Level", "{ 0.300 } Eye Adaption Minimum",
                              "{ 0.000 } Eye Adaption Range", "{ 1.100 } Eye Adaption Update Time"}) {
        EXPECT_TRUE(h.shows(shown)) << shown << "\n" << h.imgui.text;
    }
    EXPECT_FALSE(h.shows("Ambient Base Color"));
    EXPECT_TRUE(preset() == DLR::PresetScene());

    const struct {
        const char *label;
        float dx;
        float DLR::PresetScene::*field;
        float limit;
    } drags[] = {
        {"Exposure", 5000.0f, &DLR::PresetScene::tonemapExposure, 20.0f},
        {"Exposure", -5000.0f, &DLR::PresetScene::tonemapExposure, 0.0f},
        {"Eye Adaption Minimum", -5000.0f, &DLR::PresetScene::minLuminance, -20.0f},
        {"Eye Adaption Range", -5000.0f, &DLR::PresetScene::luminanceRange, -20.0f},
        {"Eye Adaption Update Time", 5000.0f, &DLR::PresetScene::lumaUpdateTime, 4.0f},
    };
    for (const auto &d : drags) {
        SCOPED_TRACE(d.label);
        h.drag(field(d.label), d.dx);
        EXPECT_EQ(preset().*d.field, d.limit);
    }

    // Ticking "Estimate Ambient" off shows the two ambient colours in the same frame.
    h.activate(field("Estimate Ambient"));
    EXPECT_FALSE(preset().estimateAmbientLight);
    EXPECT_TRUE(h.shows("Ambient Base Color")) << h.imgui.text;
    EXPECT_FALSE(h.shows("Ambient Intensity"));
}

} // namespace
