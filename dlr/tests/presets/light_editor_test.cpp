// The light preset editor on a headless ImGui context: unique light names, the light buttons,
// handle picks, the spot and range drawings counted in the gizmo context's lists, names that do
// not fit the field, and a saved library against python's json module.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "editor_harness.h"
#include "kravel_test/temp_folder.h"
#include "platform/shell.h"

namespace {

using dlr_test::EditorHarness;
using dlr_test::ScriptedDialogs;
namespace gizmo = DLR::gizmo;

// The number at the end is raised at least once even when nothing is taken, then again until the
// name is free: "x0" with "x1" taken gives "x2". Zero padding survives ("point_00" to "point_01")
// and grows when needed ("point_99" to "point_100"). Digits that are not at the end do not count,
// so "a9b" gets "_000" like a name without a number.
TEST(LightEditor, MakeUniqueNameCountsUpTheTrailingNumberOrAppendsOne) {
    const struct {
        const char *base;
        std::vector<const char *> taken;
        const char *expected;
    } cases[] = {
        {"point_00", {}, "point_01"},
        {"point_00", {"point_00"}, "point_01"},
        {"point_00", {"point_01", "point_02", "point_03", "point_04", "point_05", "point_06", "point_07", "point_08",
                      "point_09"},
         "point_10"},
        {"point_99", {}, "point_100"},
        {"lamp7", {}, "lamp8"},
        {"lamp", {}, "lamp_000"},
        {"lamp", {"lamp_000"}, "lamp_001"},
        {"a9b", {}, "a9b_000"},
        {"", {}, "_000"},
        {"99", {}, "100"},
        {"x0", {"x1"}, "x2"},
    };
    for (const auto &c : cases) {
        std::map<std::string, DLR::LightEntry> lights;
        for (const char *name : c.taken) {
            // Indexing alone inserts a default entry; only the keys matter to the name search.
            lights[name];
        }
        EXPECT_EQ(DLR::PresetLightsEditor::makeUniqueName(lights, c.base), c.expected) << c.base;
    }
}

// Every test here draws through the one global gizmo context, so the frame inputs are put back to
// their defaults both before and after each test. Otherwise a camera or cursor ray set by one test
// would steer picks and new light positions in the next.
struct LightEditorTest : testing::Test {
    LightEditorTest() {
        gizmo::currentContext->inputs = gizmo::FrameInputs();
        dialogs.attach(editor);
        // The list is drawn before the light editor, as a handle pick made in draw() has to reach
        // drawLightEditor() within the same frame.
        h.body = [this] {
            editor.draw(library);
            editor.drawLightEditor(library);
        };
    }
    ~LightEditorTest() override { gizmo::currentContext->inputs = gizmo::FrameInputs(); }
    // The id is looked up through the list's child window, which ImGui creates when it is first
    // drawn. Before that the result is 0 and no row is activated.
    ImGuiID row(const char *label, std::vector<std::string> scopes) { return h.listItem("##lightPresets", label, scopes); }
    // Opens the preset's header.
    void open(const std::string &preset) {
        // Draws once so that the list child exists when row() searches for it; the header's label
        // is also its own id scope, hence the preset name twice.
        h.frame();
        h.activate(row(preset.c_str(), {preset}));
    }
    // Uses at(), so a missing preset or light throws and fails the test instead of being inserted
    // silently.
    DLR::LightEntry &light(const std::string &preset, const std::string &name) {
        return library.presetMap.at(preset).lights.at(name);
    }
    // The vertices of one kind in the gizmo lists of this frame.
    static std::vector<gizmo::Vertex> vertices(gizmo::PrimitiveKind kind) {
        // The lists of a lane repeat in groups of three, one per primitive kind, so list i holds
        // kind i % 3: lists 1, 4 and 7 share a kind. They keep their content until the next
        // frame() resets the context, so this reads the frame drawn last.
        std::vector<gizmo::Vertex> all;
        const gizmo::Context &context = *gizmo::currentContext;
        for (int lane = 0; lane < 2; lane++) {
            for (uint32_t i = 0; i < context.laneLists[lane].size(); i++) {
                const gizmo::Vector<gizmo::Vertex> &list = *context.laneLists[lane][i];
                if (i % 3 == uint32_t(kind)) {
                    all.insert(all.end(), list.data(), list.data() + list.size());
                }
            }
        }
        return all;
    }
    // Counts vertices, not shapes: a single line in the colour counts as 2. The packed colour must
    // match exactly, alpha included.
    static size_t count(gizmo::PrimitiveKind kind, uint32_t colour) {
        size_t n = 0;
        for (const gizmo::Vertex &v : vertices(kind)) {
            n += v.colour.value == colour;
        }
        return n;
    }
    // The sum of line and triangle vertices, used as a measure to compare frames with and without
    // a gizmo.
    static size_t primitives() {
        return vertices(gizmo::PrimitiveKind::Lines).size() + vertices(gizmo::PrimitiveKind::Triangles).size();
    }

    // Declared first and so destroyed last: the harness with its ImGui context outlives the editor
    // and the dialogs.
    EditorHarness h;
    DLR::PresetLightsEditor editor;
    DLR::PresetLightsLibrary library;
    ScriptedDialogs dialogs;
};

// "New##light" counts up from point_00 and selects; "Duplicate##light" copies the selected
// light with its flag; "Delete##light" clears both names; without a selection both are off.
TEST_F(LightEditorTest, NewDuplicateAndDeleteLights) {
    DLR::PresetLights &preset = library.presetMap["lamps"];
    for (const char *name : {"point_01", "point_02", "point_03"}) {
        preset.lights[name];
    }
    DLR::LightEntry lamp;
    // Both this flag and the radius below differ from what a new light gets (enabled, 500), so the
    // duplicate can be told from a fresh light.
    lamp.enabled = false;
    lamp.attributes.attenuationRadius = 77.0f;
    preset.lights["lamp"] = lamp;
    open("lamps");
    h.activate(row("Duplicate##light", {"lamps"}));
    h.activate(row("Delete##light", {"lamps"}));
    EXPECT_EQ(preset.lights.size(), 4u) << "off without a selection";

    // The search starts from point_00 and the names 01 to 03 are taken, so the first free one is
    // point_04, and the next click gives point_05.
    h.activate(row("New##light", {"lamps"}));
    EXPECT_EQ(editor.selectedLightName, "point_04");
    EXPECT_EQ(editor.selectedPresetName, "lamps");
    const DLR::LightAttributes &made = light("lamps", "point_04").attributes;
    EXPECT_EQ(made.pointRadius, 15.0f);
    EXPECT_EQ(made.direction.y, -1.0f);
    EXPECT_EQ(made.attenuationRadius, 500.0f);
    EXPECT_EQ(made.groupBits, 1u);
    EXPECT_TRUE(light("lamps", "point_04").enabled);
    h.activate(row("New##light", {"lamps"}));
    EXPECT_EQ(editor.selectedLightName, "point_05");

    // A light's row sits in a scope of its own name inside the preset's scope.
    h.activate(row("lamp", {"lamps", "lamp"}));
    EXPECT_EQ(editor.selectedLightName, "lamp");
    EXPECT_FALSE(editor.skipGizmoOnce) << "a row click is no handle pick";
    h.activate(row("Duplicate##light", {"lamps"}));
    // "lamp" has no number at its end, so the copy gets "_000" appended.
    EXPECT_EQ(editor.selectedLightName, "lamp_000");
    EXPECT_FALSE(light("lamps", "lamp_000").enabled);
    EXPECT_EQ(light("lamps", "lamp_000").attributes.attenuationRadius, 77.0f);

    h.activate(row("Delete##light", {"lamps"}));
    EXPECT_EQ(preset.lights.count("lamp_000"), 0u);
    EXPECT_TRUE(editor.selectedLightName.empty());
    EXPECT_TRUE(editor.selectedPresetName.empty());
    // One more frame, so that the text searched comes from a frame drawn without a selection from
    // its start.
    h.frame();
    EXPECT_FALSE(h.shows("Attenuation radius"));
}

// "New##light" places the light 150 units along the view direction (the camera's forward axis)
// from the view origin, so that it stands in front of the camera; without a view, at the origin.
TEST_F(LightEditorTest, ANewLightStandsInFrontOfTheCamera) {
    const struct {
        gizmo::Vec3 origin, direction;
        DLR::float3 expected;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        // The issue's camera: near z 452, looking toward -z.
        {{112.4f, 20.1f, 452.5f}, {0.0f, 0.0f, -1.0f}, {112.4f, 20.1f, 302.5f}},
        {{-10.0f, 5.0f, 0.0f}, {0.6f, 0.0f, 0.8f}, {80.0f, 5.0f, 120.0f}},
    };
    library.presetMap["lamps"];
    open("lamps");
    for (const auto &c : cases) {
        // The inputs must be set before the frame that handles the click, and they survive the
        // reset at that frame's start. Each pass adds another light to the same preset, so the new
        // one is found through the selection.
        gizmo::currentContext->inputs.viewOrigin = c.origin;
        gizmo::currentContext->inputs.viewDirection = c.direction;
        h.activate(row("New##light", {"lamps"}));
        const DLR::float3 p = light("lamps", editor.selectedLightName).attributes.position;
        EXPECT_NEAR(p.x, c.expected.x, 1e-3f) << editor.selectedLightName;
        EXPECT_NEAR(p.y, c.expected.y, 1e-3f) << editor.selectedLightName;
        EXPECT_NEAR(p.z, c.expected.z, 1e-3f) << editor.selectedLightName;
    }
}

// The falloff cosine never exceeds the maximum; the direction line, its ball and the two cones
// follow the cosines.
TEST_F(LightEditorTest, SpotCosinesAndTheirDrawings) {
    DLR::LightEntry &entry = library.presetMap["lamps"].lights["spot"];
    entry.attributes.direction = {0.0f, -1.0f, 0.0f};
    entry.attributes.diffuseColor = {1.0f, 1.0f, 1.0f};
    editor.selectedPresetName = "lamps";
    editor.selectedLightName = "spot";
    // A falloff of 0.9 above a maximum of 0.2 is written back into the entry as 0.2 by drawing the
    // editor, without any edit.
    entry.attributes.spotFalloffCosine = 0.9f;
    entry.attributes.spotMaxCosine = 0.2f;
    h.frame();
    EXPECT_EQ(entry.attributes.spotFalloffCosine, 0.2f);

    // Each part of the drawing has its own colour, which is how the counts below tell the line,
    // the ball and the cones apart.
    const uint32_t lineColour = gizmo::Color(0.6f, 0.75f, 0.9f, 1.0f).value;
    const uint32_t ballColour = gizmo::Color(0.9f, 0.75f, 0.6f, 1.0f).value;
    const uint32_t reddish = gizmo::Color(1.0f, 0.6f, 0.6f, 1.0f).value;
    const uint32_t greenish = gizmo::Color(0.6f, 1.0f, 0.6f, 1.0f).value;
    // The circles' planes along the direction (0, -1, 0).
    const auto circles = [](uint32_t colour) {
        // The direction runs along y, so all vertices of one circle share a height and the
        // distinct heights count the circles. Rounding to thousandths keeps float noise from
        // splitting one circle into several.
        std::set<long> heights;
        for (const gizmo::Vertex &v : vertices(gizmo::PrimitiveKind::Lines)) {
            if (v.colour.value == colour) {
                heights.insert(std::lround(v.y * 1000.0f));
            }
        }
        return heights.size();
    };
    // The lines column is in vertices, so 2 means one direction line. In these cases red follows
    // the maximum and green the falloff: 20 circles for a negative cosine, none for a positive
    // one. With both cosines at 1 neither line nor ball is drawn.
    const struct {
        float maximum, falloff;
        size_t lines;
        bool ball;
        size_t red, green;
    } cases[] = {
        {1.0f, 1.0f, 0, false, 0, 0},
        {0.5f, 0.5f, 2, true, 0, 0},
        {-0.5f, -0.5f, 2, true, 20, 20},
        {-0.5f, 0.5f, 2, true, 20, 20},  // the falloff follows the maximum down
        {0.5f, -0.5f, 2, true, 0, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximum << " " << c.falloff);
        // Both cosines are set again on each pass, since the editor may have lowered the falloff
        // in the frame before.
        entry.attributes.spotMaxCosine = c.maximum;
        entry.attributes.spotFalloffCosine = c.falloff;
        h.frame();
        EXPECT_EQ(count(gizmo::PrimitiveKind::Lines, lineColour), c.lines);
        EXPECT_EQ(count(gizmo::PrimitiveKind::Triangles, ballColour) > 0, c.ball);
        EXPECT_EQ(circles(reddish), c.red);
        EXPECT_EQ(circles(greenish), c.green);
    }
}

// A pick of the light's handle selects it and the next light editor draws no gizmo, once.
TEST_F(LightEditorTest, AHandlePickSkipsTheGizmoOnce) {
    // This light keeps its default position, which the cursor ray along z at x = y = 0 has to hit;
    // "far" stands 50 units to the side and is missed.
    library.presetMap["lamps"].lights["near"];
    library.presetMap["lamps"].lights["far"].attributes.position = {50.0f, 0.0f, 0.0f};
    gizmo::FrameInputs &inputs = gizmo::currentContext->inputs;
    inputs.viewportSize = gizmo::Vec2(100.0f, 100.0f);
    inputs.viewOrigin = gizmo::Vec3(0.0f, 0.0f, -10.0f);
    inputs.viewDirection = gizmo::Vec3(0.0f, 0.0f, 1.0f);
    inputs.cursorRayOrigin = gizmo::Vec3(0.0f, 0.0f, -10.0f);
    inputs.cursorRayDirection = gizmo::Vec3(0.0f, 0.0f, 1.0f);
    open("lamps");
    editor.selectedPresetName = "lamps";
    // Selecting "far" first makes the pick a real change of selection and gives a vertex count
    // with the gizmo shown.
    editor.selectedLightName = "far";
    h.frame();
    const size_t withGizmo = primitives();
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(1200.0f, 1900.0f);  // off the window
    io.MouseDown[0] = true;
    // The frame with the button down does it all: draw() picks "near" and raises the flag, then
    // drawLightEditor() consumes it and leaves the gizmo out. That is why the lower count is read
    // before another frame is drawn.
    h.frame();
    io.MouseDown[0] = false;
    EXPECT_EQ(editor.selectedLightName, "near");
    EXPECT_FALSE(editor.skipGizmoOnce) << "the light editor of the same frame used it";
    const size_t skipped = primitives();
    h.frame();
    const size_t next = primitives();
    h.frame();
    EXPECT_LT(skipped, next);
    EXPECT_EQ(primitives(), next);
    // The gizmo is back on "near" with as many vertices as it had on "far".
    EXPECT_EQ(next, withGizmo);
}

// A name longer than the field stays over frames without an edit; an edit renames.
TEST_F(LightEditorTest, ANameLongerThanTheFieldIsKeptUntilEdited) {
    const std::string longName(300, 'x');
    library.presetMap["lamps"].lights[longName];
    library.presetMap["lamps"].lights["other"];
    editor.selectedPresetName = "lamps";
    editor.selectedLightName = longName;
    // The field can hold only part of the 300 characters. Several frames show that this shortened
    // text is not taken for a rename.
    for (int i = 0; i < 3; i++) {
        h.frame();
        EXPECT_EQ(library.presetMap.at("lamps").lights.count(longName), 1u);
        EXPECT_EQ(editor.selectedLightName, longName);
        EXPECT_FALSE(h.shows("That name is already being used."));
        EXPECT_FALSE(h.shows("Please enter a valid name."));
    }
    // ImGui starts text input on a remotely activated field when the navigation source is the
    // keyboard; without this the typed character below would not reach the field.
    GImGui->NavInputSource = ImGuiInputSource_Keyboard;
    h.activate(h.item("Name"));
    h.frame();
    EXPECT_EQ(editor.selectedLightName, longName) << "activated, not edited";
    ImGui::GetIO().AddInputCharacter('y');
    h.frame();
    ASSERT_NE(editor.selectedLightName, longName);
    // A rename moves the entry to a new key: the old name is gone, the new one exists once and the
    // selection follows it. Only the last character is checked, so it does not matter how much of
    // the old text stays in front.
    EXPECT_EQ(library.presetMap.at("lamps").lights.count(longName), 0u);
    EXPECT_EQ(library.presetMap.at("lamps").lights.count(editor.selectedLightName), 1u);
    EXPECT_EQ(editor.selectedLightName.back(), 'y');
}

// A black diffuse colour draws its handle and ranges in white.
TEST_F(LightEditorTest, ABlackLightDrawsWhiteHandleAndRanges) {
    DLR::LightEntry &entry = library.presetMap["lamps"].lights["dark"];
    entry.attributes.diffuseColor = {0.0f, 0.0f, 0.0f};
    entry.attributes.pointRadius = 2.0f;
    entry.attributes.shadowOffset = 1.0f;
    entry.attributes.attenuationRadius = 3.0f;
    gizmo::FrameInputs &inputs = gizmo::currentContext->inputs;
    inputs.viewportSize = gizmo::Vec2(100.0f, 100.0f);
    inputs.viewOrigin = gizmo::Vec3(0.0f, 0.0f, -10.0f);
    // This ray starts away from the light and points away from it, so the handle is drawn without
    // the cursor on it.
    inputs.cursorRayOrigin = gizmo::Vec3(100.0f, 100.0f, 100.0f);
    inputs.cursorRayDirection = gizmo::Vec3(1.0f, 0.0f, 0.0f);
    open("lamps");
    editor.selectedPresetName = "lamps";
    editor.selectedLightName = "dark";
    h.frame();
    EXPECT_GT(count(gizmo::PrimitiveKind::Triangles, 0xFFFFFF7Fu), 0u) << "the handle at half alpha";
    // Colours are packed with red in the top byte and alpha in the lowest, so these are white at
    // full, three quarter (0xBF = 191) and half (0x7F = 127) alpha.
    for (uint32_t range : {0xFFFFFFFFu, 0xFFFFFFBFu, 0xFFFFFF7Fu}) {
        EXPECT_GT(count(gizmo::PrimitiveKind::Lines, range), 0u) << std::hex << range;
    }
    for (gizmo::PrimitiveKind kind : {gizmo::PrimitiveKind::Lines, gizmo::PrimitiveKind::Triangles}) {
        for (const gizmo::Vertex &v : vertices(kind)) {
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            // The shift drops alpha, leaving 0 only for pure black. Being an ASSERT, it stops at
            // the first bad vertex instead of reporting each one.
            ASSERT_NE(v.colour.value >> 8, 0u) << "no black";
        }
    }
}

// A new light in a new preset, saved, is python's json.dumps of the same values; it loads back
// with a finite position.
TEST_F(LightEditorTest, ASavedNewLightIsWhatPythonWritesAndLoadsBack) {
    kravel_test::TempFolder folder("dlr_light_editor");
    h.frame();
    h.activate(h.item("New preset"));
    // The name goes straight into the popup's buffer instead of being typed; it has to be there
    // before OK is activated.
    std::strcpy(editor.newNameBuffer, "lamps");
    h.activate(EditorHarness::popupItem("New preset name", "OK"));
    open("lamps");
    h.activate(row("New##light", {"lamps"}));
    // The expected document below contains this name, so another one would make the comparison
    // pointless. No view is set, so the light's position is the origin.
    ASSERT_EQ(editor.selectedLightName, "point_01");
    const std::filesystem::path saved = folder.path() / "lights.json";
    // The queued path answers one dialog; with the queue empty a dialog returns an empty path.
    dialogs.answers = {saved};
    h.activate(h.item("Save library"));
    // The match is exact to the byte: sorted keys, indents of four spaces, floats with a decimal
    // part, groupBits as an integer and a newline at the end. On a mismatch the script prints the
    // saved text, which then appears in the failure message.
    const char *script = R"(
import json, sys
description = {"position": [0.0, 0.0, 0.0], "direction": [0.0, -1.0, 0.0], "diffuseColor": [1.0, 1.0, 1.0],
               "attenuationRadius": 500.0, "pointRadius": 15.0, "spotFalloffCosine": 1.0, "spotMaxCosine": 1.0,
               "specularColor": [0.5, 0.5, 0.5], "shadowOffset": 5.0, "attenuationExponent": 1.0,
               "flickerIntensity": 0.0, "groupBits": 1}
doc = {"presets": [{"name": "lamps", "enabled": True,
                    "lights": [{"name": "point_01", "enabled": True, "description": description}]}]}
want = json.dumps(doc, indent=4, sort_keys=True) + "\n"
got = open(sys.argv[1], encoding="utf-8").read()
sys.stdout.write(got if got != want else "")
sys.exit(0 if got == want else 1)
)";
    std::string output;
    EXPECT_EQ(platform::run_program({"python3", "-c", script, saved.string()}, &output), 0) << output;
    // Loaded into a fresh library, so the comparison at the end sees only what the file carried.
    DLR::PresetLightsLibrary back;
    ASSERT_TRUE(back.load(saved.wstring()));
    const DLR::float3 p = back.presetMap.at("lamps").lights.at("point_01").attributes.position;
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_TRUE(back.presetMap == library.presetMap);
}

// A preset of thousands of lights lists only the rows in view, and only their lights and the
// selected one get a handle: a frame's work does not grow with the preset.
TEST_F(LightEditorTest, OnlyTheLightsInViewAndTheSelectedOneAreListedWithHandles) {
    // ImGui's list clipper shows every row while a log is being written: none here.
    h.body = [this] {
        ImGui::LogFinish();
        editor.draw(library);
        editor.drawLightEditor(library);
    };
    DLR::PresetLights &preset = library.presetMap["many"];
    for (int i = 0; i < 5000; i++) {
        char name[16];
        // Padding to four digits makes the map's text order the numeric order, which puts l_4999
        // in the last row, far out of view.
        std::snprintf(name, sizeof(name), "l_%04d", i);
        preset.lights[name];
    }
    // Red marks this one light, so its handle can be counted apart from the others.
    preset.lights["l_4999"].attributes.diffuseColor = {1.0f, 0.0f, 0.0f};
    const auto handleVertices = [](bool red) {
        size_t n = 0;
        for (const gizmo::Vertex &v : vertices(gizmo::PrimitiveKind::Triangles)) {
            const uint32_t c = v.colour.value;
            // A vertex is red when its red byte is 0xFF and its green byte 0. Comparing that with
            // the parameter counts the red vertices for true and all the others for false.
            n += red == ((c >> 24) == 0xFF && ((c >> 16) & 0xFF) == 0);
        }
        return n;
    };
    // One light alone: the vertices of one handle.
    library.presetMap["one"].lights["single"];
    open("one");
    h.frame();
    // With one light listed and none selected, the triangles of the frame are a single handle.
    // This gives the unit for the counts below, and the ASSERT keeps it from being a zero divisor.
    const size_t perHandle = handleVertices(false);
    ASSERT_GT(perHandle, 0u);
    // Removed so that its handle does not add to the count of the large preset.
    library.presetMap.erase("one");

    open("many");
    h.frame();
    const size_t listed = handleVertices(false) / perHandle;
    EXPECT_GT(listed, 4u);
    EXPECT_LT(listed, 100u) << "handles for the rows in view only";
    EXPECT_EQ(handleVertices(true), 0u);

    editor.selectedPresetName = "many";
    // Set by name without scrolling, so the row stays out of view and the handle can come only
    // from the selection.
    editor.selectedLightName = "l_4999";
    h.frame();
    EXPECT_EQ(handleVertices(true), perHandle) << "the selected light keeps its handle out of view";
}

} // namespace
