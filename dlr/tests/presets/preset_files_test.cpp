// The preset library files: the four kinds written byte for byte as python's json module writes
// the same document and read back from python's file, reading defaults and older forms, the
// JSON library's errors reported by `load`, and the faults of missing members, empty light
// presets, non-finite numbers and failed writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "dlr/tools/presets.h"
#include "dlr/render/workload.h"
#include "kravel_test/temp_folder.h"
#include "platform/shell.h"
#include "platform/throw_observer.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using json = nlohmann::json;

// Reads in binary mode, so the comparisons below are of exact bytes. A file that cannot be opened
// gives an empty string instead of an error, so two missing files would compare equal: a caller
// that compares files has to establish that they exist by other means, as the python test does
// with ASSERT_TRUE on each save.
std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The stream is a temporary that is destroyed at the end of the
// statement, so the text is flushed and the file closed before the function returns, and a load
// that follows sees the whole text.
void writeFile(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The second preset of each kind: every member away from the constructor's value.
DLR::PresetDrawCall changedDrawCall() {
    // Each value set here is repeated by hand in preset 'b' of docs['drawcall'] in
    // PythonDocuments, so a change on one side needs the same change on the other. There,
    // key.colorCombiner[0] and [1] appear as combineL and combineH, and otherMode[0] and [1] as
    // otherModeL and otherModeH.
    DLR::PresetDrawCall p;
    p.enabled = false;
    // The third hash is above the largest signed 64-bit integer and has too many significant bits
    // for a double, so it survives only if it is written and read as an unsigned 64-bit number.
    // The 5 in the last slot, after four zeros, shows that the array is stored at its full length
    // and by position.
    const uint64_t hashes[8] = {1, 2, 0xFEDCBA9876543210ull, 0, 0, 0, 0, 5};
    std::copy(std::begin(hashes), std::end(hashes), p.key.tmemHashes);
    p.key.colorCombiner[0] = 0x12345678;
    p.key.colorCombiner[1] = 0xFFFFFFFF;
    p.key.otherMode[0] = 0x0C30;
    p.key.otherMode[1] = 0x00300000;
    p.key.geometryMode = 0x200004;
    p.mask.otherMode[0] = 0x30;
    p.mask.otherMode[1] = 0xFFFFFFFF;
    p.mask.geometryMode = 0x4;
    p.mask.attribute = 0xFFFFFFFFFFFFFFFFull;
    p.materialPresetName = "m\xc3\xa9tal";
    return p;
}

// Mirrors the dictionary `changed` and preset 'b' of docs['material'] in PythonDocuments. Most of
// the floats, such as 0.1f, have no exact binary form, so their text shows the single-precision
// value widened to double; 16.5, 0.25, 0.75 and 3.5 are exact and stay short in the file.
DLR::PresetMaterial changedMaterial() {
    DLR::PresetMaterial p;
    p.enabled = false;
    DLR::MaterialAttributes &a = p.attributes;
    a.rspLightDiffuseMix = 0.1f;
    a.ignoreNormalFactor = 0.2f;
    a.uvDetailScale = 0.3f;
    a.reflectionFactor = 0.4f;
    a.reflectionFresnelFactor = 0.6f;
    a.roughnessFactor = 0.7f;
    a.refractionFactor = 0.8f;
    a.shadowCatcherFactor = 0.9f;
    a.specularColor = {1.1f, 1.2f, 1.3f};
    a.specularExponent = 16.5f;
    a.solidAlphaMultiplier = 0.25f;
    a.shadowAlphaMultiplier = 0.75f;
    a.depthOrderBias = 0.03f;
    a.depthDecalBias = 0.35f;
    a.shadowRayBias = 2.2f;
    a.selfLight = {0.15f, 0.45f, 0.55f};
    // The largest unsigned 32-bit value. Passing through a signed 32-bit integer would turn it
    // into -1, which the text comparison and the read back would both show. The lights' groupBits
    // use the same value for the same reason.
    a.lightGroupMaskBits = 4294967295u;
    a.diffuseColorMix = {0.05f, 0.06f, 0.07f, 0.08f};
    // Just two bits are set, 0x40000 and 0x800, although every attribute above has a changed
    // value. Python's document holds all of those values, so the test also establishes that an
    // attribute is saved whether or not its bit is set.
    a.enabledAttributes = 0x40800;
    p.lightPresetName = "lamps";
    p.lightPrimColorTint = 0.11f;
    p.lightPrimAlphaAttenuation = 0.12f;
    p.lightEnvColorTint = 0.13f;
    p.lightEnvAlphaAttenuation = 0.14f;
    p.lightScale = 3.5f;
    p.interpolationEnabled = false;
    return p;
}

// Mirrors `zeta` and `alpha` in PythonDocuments, where the list of lights has Zeta first. That is
// byte order, in which 'Z' (0x5A) comes before 'a' (0x61); an order that ignored case would swap
// the two and fail the byte comparison.
DLR::PresetLights changedLights() {
    DLR::PresetLights p;
    p.enabled = false;
    DLR::LightEntry zeta;
    DLR::LightAttributes &a = zeta.attributes;
    a.position = {1.5f, -2.25f, 3.1f};
    a.direction = {0.1f, -0.9f, 0.2f};
    a.diffuseColor = {0.9f, 0.8f, 0.7f};
    a.attenuationRadius = 250.5f;
    a.pointRadius = 4.4f;
    a.spotFalloffCosine = 0.95f;
    a.spotMaxCosine = 0.85f;
    a.specularColor = {0.3f, 0.2f, 0.1f};
    a.shadowOffset = 6.6f;
    a.attenuationExponent = 1.7f;
    a.flickerIntensity = 0.05f;
    a.groupBits = 4294967295u;
    p.lights["Zeta"] = zeta;
    // Apart from the two members set below, this light keeps the constructor's zeros. They differ
    // from what a missing member takes on reading: attenuationRadius is 0 here, but would read as
    // 500 if it were left out of the file. The round trip therefore shows that zeros are written
    // and not skipped.
    DLR::LightEntry alpha;
    alpha.enabled = false;
    alpha.attributes.groupBits = 2;
    p.lights["alpha"] = alpha;
    return p;
}

// The fifteen members set here and the preset's name make up the sixteen keys counted in the
// python test. A new member has to be added here, to both scene presets in PythonDocuments and to
// that count.
DLR::PresetScene changedScene() {
    DLR::PresetScene p;
    p.enabled = false;
    p.estimateAmbientLight = false;
    p.ambientLightIntensity = 0.07f;
    p.ambientBaseColor = {0.1f, 0.2f, 0.3f};
    p.ambientNoGIColor = {0.4f, 0.5f, 0.6f};
    p.eyeLightDiffuseColor = {0.01f, 0.02f, 0.03f};
    p.eyeLightSpecularColor = {0.004f, 0.005f, 0.006f};
    p.giDiffuseStrength = 2.5f;
    p.giBackgroundStrength = 0.75f;
    p.tonemapExposure = 0.45f;
    p.tonemapWhite = 1.25f;
    p.tonemapBlack = 0.01f;
    p.minLuminance = 0.2f;
    p.luminanceRange = 0.6f;
    p.lumaUpdateTime = 2.2f;
    return p;
}

// The same four documents built in python, floats narrowed to single precision. Writes
// py_<kind>.json as json.dumps writes them and fails unless json.loads of ours_<kind>.json
// equals its document.
const char *const PythonDocuments = R"PY(
import json, struct, sys
folder = sys.argv[1]
def f(x): return struct.unpack('<f', struct.pack('<f', x))[0]
def v(*xs): return [f(x) for x in xs]
docs = {}
docs['drawcall'] = {'presets': [
    {'name': 'a', 'enabled': True,
     'key': {'tmemHashes': [0] * 8, 'combineL': 0, 'combineH': 0, 'otherModeL': 0, 'otherModeH': 0, 'geometryMode': 0},
     'mask': {'otherModeL': 0, 'otherModeH': 0, 'geometryMode': 0, 'attribute': 0}, 'materialPresetName': ''},
    {'name': 'b', 'enabled': False,
     'key': {'tmemHashes': [1, 2, 0xFEDCBA9876543210, 0, 0, 0, 0, 5], 'combineL': 0x12345678, 'combineH': 0xFFFFFFFF,
             'otherModeL': 0x0C30, 'otherModeH': 0x00300000, 'geometryMode': 0x200004},
     'mask': {'otherModeL': 0x30, 'otherModeH': 0xFFFFFFFF, 'geometryMode': 4, 'attribute': 0xFFFFFFFFFFFFFFFF},
     'materialPresetName': 'm\u00e9tal'}]}
zero = {'rspLightDiffuseMix': 0.0, 'ignoreNormalFactor': 0.0, 'uvDetailScale': 0.0, 'reflectionFactor': 0.0,
        'reflectionFresnelFactor': 0.0, 'roughnessFactor': 0.0, 'refractionFactor': 0.0, 'shadowCatcherFactor': 0.0,
        'specularColor': [0.0] * 3, 'specularExponent': 0.0, 'solidAlphaMultiplier': 0.0, 'shadowAlphaMultiplier': 0.0,
        'depthOrderBias': 0.0, 'depthDecalBias': 0.0, 'shadowRayBias': 0.0, 'selfLight': [0.0] * 3,
        'lightGroupMaskBits': 0, 'diffuseColorMix': [0.0] * 4, 'enabledAttributes': 0}
changed = {'rspLightDiffuseMix': f(0.1), 'ignoreNormalFactor': f(0.2), 'uvDetailScale': f(0.3),
           'reflectionFactor': f(0.4), 'reflectionFresnelFactor': f(0.6), 'roughnessFactor': f(0.7),
           'refractionFactor': f(0.8), 'shadowCatcherFactor': f(0.9), 'specularColor': v(1.1, 1.2, 1.3),
           'specularExponent': 16.5, 'solidAlphaMultiplier': 0.25, 'shadowAlphaMultiplier': 0.75,
           'depthOrderBias': f(0.03), 'depthDecalBias': f(0.35), 'shadowRayBias': f(2.2),
           'selfLight': v(0.15, 0.45, 0.55), 'lightGroupMaskBits': 4294967295,
           'diffuseColorMix': v(0.05, 0.06, 0.07, 0.08), 'enabledAttributes': 0x40800}
docs['material'] = {'presets': [
    {'name': 'a', 'enabled': True, 'description': zero, 'lightPresetName': '', 'lightPrimColorTint': 0.0,
     'lightPrimAlphaAttenuation': 0.0, 'lightEnvColorTint': 0.0, 'lightEnvAlphaAttenuation': 0.0, 'lightScale': 1.0,
     'interpolationEnabled': True},
    {'name': 'b', 'enabled': False, 'description': changed, 'lightPresetName': 'lamps',
     'lightPrimColorTint': f(0.11), 'lightPrimAlphaAttenuation': f(0.12), 'lightEnvColorTint': f(0.13),
     'lightEnvAlphaAttenuation': f(0.14), 'lightScale': 3.5, 'interpolationEnabled': False}]}
zeta = {'position': v(1.5, -2.25, 3.1), 'direction': v(0.1, -0.9, 0.2), 'diffuseColor': v(0.9, 0.8, 0.7),
        'attenuationRadius': 250.5, 'pointRadius': f(4.4), 'spotFalloffCosine': f(0.95), 'spotMaxCosine': f(0.85),
        'specularColor': v(0.3, 0.2, 0.1), 'shadowOffset': f(6.6), 'attenuationExponent': f(1.7),
        'flickerIntensity': f(0.05), 'groupBits': 4294967295}
alpha = {'position': [0.0] * 3, 'direction': [0.0] * 3, 'diffuseColor': [0.0] * 3, 'attenuationRadius': 0.0,
         'pointRadius': 0.0, 'spotFalloffCosine': 0.0, 'spotMaxCosine': 0.0, 'specularColor': [0.0] * 3,
         'shadowOffset': 0.0, 'attenuationExponent': 0.0, 'flickerIntensity': 0.0, 'groupBits': 2}
docs['lights'] = {'presets': [
    {'name': 'a', 'enabled': True, 'lights': []},
    {'name': 'b', 'enabled': False, 'lights': [{'name': 'Zeta', 'description': zeta, 'enabled': True},
                                              {'name': 'alpha', 'description': alpha, 'enabled': False}]}]}
docs['scene'] = {'presets': [
    {'name': 'a', 'enabled': True, 'estimateAmbientLight': True, 'ambientLightIntensity': f(0.03),
     'ambientBaseColor': v(0.03, 0.03, 0.03), 'ambientNoGIColor': v(0.03, 0.03, 0.03),
     'eyeLightDiffuseColor': v(0.008, 0.008, 0.008), 'eyeLightSpecularColor': v(0.004, 0.004, 0.004),
     'giDiffuseStrength': 1.5, 'giBackgroundStrength': 0.5, 'tonemapExposure': f(0.35), 'tonemapWhite': f(1.05),
     'tonemapBlack': 0.0, 'minLuminance': f(0.3), 'luminanceRange': 0.0, 'lumaUpdateTime': f(1.1)},
    {'name': 'b', 'enabled': False, 'estimateAmbientLight': False, 'ambientLightIntensity': f(0.07),
     'ambientBaseColor': v(0.1, 0.2, 0.3), 'ambientNoGIColor': v(0.4, 0.5, 0.6),
     'eyeLightDiffuseColor': v(0.01, 0.02, 0.03), 'eyeLightSpecularColor': v(0.004, 0.005, 0.006),
     'giDiffuseStrength': 2.5, 'giBackgroundStrength': 0.75, 'tonemapExposure': f(0.45), 'tonemapWhite': 1.25,
     'tonemapBlack': f(0.01), 'minLuminance': f(0.2), 'luminanceRange': f(0.6), 'lumaUpdateTime': f(2.2)}]}
docs['empty'] = None
bad = []
for kind, doc in docs.items():
    with open(folder + '/py_' + kind + '.json', 'wb') as out:
        out.write((json.dumps(doc, indent=4, sort_keys=True, ensure_ascii=False) + '\n').encode('utf-8'))
    with open(folder + '/ours_' + kind + '.json', encoding='utf-8') as ours:
        if json.load(ours) != doc:
            bad.append(kind)
print(' '.join(bad))
sys.exit(1 if bad else 0)
)PY";

// Compares the two files byte for byte, then loads python's file into a new library and compares
// the maps. It needs ours_<kind>.json saved and the python script run beforehand. The byte check
// is an EXPECT, so the load is still tried after a mismatch. The ASSERT ends only this helper, and
// the caller goes on to its next kind.
template <typename Library>
void checkAgainstPython(const Library &ours, const kravel_test::TempFolder &folder, const std::string &kind) {
    SCOPED_TRACE(kind);
    const std::filesystem::path py = folder.path() / ("py_" + kind + ".json");
    EXPECT_EQ(readFile(folder.path() / ("ours_" + kind + ".json")), readFile(py));
    Library back;
    ASSERT_TRUE(back.load(py.wstring()));
    EXPECT_EQ(back.presetMap, ours.presetMap);
}

// Each library holds "a" with the constructor's values and "b" with changed ones. The libraries
// are saved first, then python writes its own files and parses ours, and finally the C++ side
// compares the bytes and reads python's files. Both directions are thus checked against a writer
// and a reader independent of the library's code.
TEST(PresetFiles, EachKindIsWrittenAsPythonsJsonModuleWritesItAndReadsPythonsFileBack) {
    kravel_test::TempFolder folder("dlr_presets_python");
    DLR::PresetDrawCallLibrary drawCalls;
    drawCalls.presetMap["a"] = DLR::PresetDrawCall();
    drawCalls.presetMap["b"] = changedDrawCall();
    DLR::PresetMaterialLibrary materials;
    materials.presetMap["a"] = DLR::PresetMaterial();
    materials.presetMap["b"] = changedMaterial();
    DLR::PresetLightsLibrary lights;
    lights.presetMap["a"] = DLR::PresetLights();
    lights.presetMap["b"] = changedLights();
    DLR::PresetSceneLibrary scenes;
    scenes.presetMap["a"] = DLR::PresetScene();
    scenes.presetMap["b"] = changedScene();
    // An empty library is a document of its own: python's counterpart is None, which json.dumps
    // writes as null, and the saved file has to be that word and a newline. DocumentLevelCases
    // shows that such a file is refused when it is loaded.
    const DLR::PresetSceneLibrary empty;
    const auto ours = [&folder](const std::string &kind) { return (folder.path() / ("ours_" + kind + ".json")).wstring(); };
    // All five saves have to come before the python run, because the script opens every ours_ file
    // in turn and would stop at the first one missing. ASSERT_TRUE ends the test here rather than
    // letting that appear as a python error.
    ASSERT_TRUE(drawCalls.save(ours("drawcall")));
    ASSERT_TRUE(materials.save(ours("material")));
    ASSERT_TRUE(lights.save(ours("lights")));
    ASSERT_TRUE(scenes.save(ours("scene")));
    ASSERT_TRUE(empty.save(ours("empty")));

    std::string mismatched;
    // The script exits with 0 only if each of our files parses to a document equal to python's
    // own; otherwise it prints the kinds that differ, which the failure message shows. This
    // compares values, while checkAgainstPython compares the text, so a failure of the second
    // alone points to formatting.
    EXPECT_EQ(platform::run_program({"python3", "-c", PythonDocuments, folder.path().string()}, &mismatched), 0)
        << "json.loads differs for: " << mismatched;
    checkAgainstPython(drawCalls, folder, "drawcall");
    checkAgainstPython(materials, folder, "material");
    checkAgainstPython(lights, folder, "lights");
    checkAgainstPython(scenes, folder, "scene");
    EXPECT_EQ(readFile(folder.path() / "ours_empty.json"), "null\n");

    // Single precision widened: the texts python prints for the narrowed values.
    const std::string material = readFile(folder.path() / "ours_material.json");
    // 0.03f is not 0.03: widened to double it is 0.029999999329447746, and the file has to carry
    // that text. Writing the shorter "0.03" would read back as the same float but would not match
    // python's bytes.
    EXPECT_NE(material.find("\"depthOrderBias\": 0.029999999329447746,"), std::string::npos);
    EXPECT_NE(material.find("\"rspLightDiffuseMix\": 0.10000000149011612,"), std::string::npos);
    EXPECT_NE(material.find("\"lightGroupMaskBits\": 4294967295,"), std::string::npos);
    // From preset "a", whose colour is zero. Whole numbers in float fields keep their ".0", and
    // the array's elements stand one per line at twenty spaces: five levels of four, for the root,
    // the list, the preset, the description and the array.
    EXPECT_NE(material.find("\"specularColor\": [\n                    0.0,\n                    0.0,\n                    0.0\n"),
              std::string::npos);
    const std::string scene = readFile(folder.path() / "ours_scene.json");
    EXPECT_NE(scene.find("\"tonemapExposure\": 0.3499999940395355,"), std::string::npos);
    // A draw-call preset's members, and a scene preset's sixteen, in key order.
    const json drawCallDoc = json::parse(readFile(folder.path() / "ours_drawcall.json"));
    // nlohmann::json keeps an object's members sorted by key, so this loop gives sorted names
    // whatever their order in the text. It checks which members exist; their order in the file is
    // checked by the byte comparison with python's sort_keys=True output.
    std::string keys;
    for (const auto &[key, value] : drawCallDoc["presets"][0].items()) {
        keys += key + " ";
    }
    EXPECT_EQ(keys, "enabled key mask materialPresetName name ");
    const json sceneDoc = json::parse(scene);
    EXPECT_EQ(sceneDoc["presets"][1].size(), 16u);
    EXPECT_EQ(sceneDoc["presets"][1].begin().key(), "ambientBaseColor");
}

// Writes `text` as a library file and loads it into `library`; the messages on standard error.
template <typename Library>
std::string loadText(Library &library, const std::string &text, bool *result = nullptr) {
    // The file name library.json is part of what callers rely on: DocumentLevelCases looks for it
    // in the message about text that is not JSON. The folder is local to this call, so each load
    // starts from a file of its own.
    kravel_test::TempFolder folder("dlr_presets_load");
    const std::filesystem::path path = folder.path() / "library.json";
    writeFile(path, text);
    // The capture spans the load alone. GoogleTest allows one capture of standard error at a time,
    // so a caller must not have one open when it calls this helper.
    testing::internal::CaptureStderr();
    const bool loaded = library.load(path.wstring());
    std::string messages = testing::internal::GetCapturedStderr();
    // The result is optional: the callers that look only at the library or at the message leave it
    // out.
    if (result != nullptr) {
        *result = loaded;
    }
    return messages;
}

// The defaults for reading are a separate set from the constructor's values, and these cases fix
// them. A scene made in code has giDiffuseStrength 1.5 and enabled set, as preset "a" in
// PythonDocuments shows; one read without those members has 0 and is disabled. Reusing the
// constructor's values for missing members would change how existing files load.
TEST(PresetFiles, MissingMembersTakeEachKindsReadingDefaults) {
    DLR::PresetSceneLibrary scenes;
    loadText(scenes, R"({"presets": [{"name": "s", "enabled": true}, {"name": "t", "tonemapWhite": 1}]})");
    ASSERT_EQ(scenes.presetMap.size(), 2u);
    const DLR::PresetScene &s = scenes.presetMap["s"];
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(s.estimateAmbientLight);
    // The intensity keeps the constructor's 0.03 when its member is missing, while
    // ambientBaseColor, also 0.03 in each component by construction, reads as zero. The fallback
    // is thus chosen member by member.
    EXPECT_EQ(s.ambientLightIntensity, 0.03f);
    EXPECT_EQ(s.ambientBaseColor, (DLR::float3{0, 0, 0}));
    EXPECT_EQ(s.eyeLightSpecularColor, (DLR::float3{0, 0, 0}));
    EXPECT_EQ(s.giDiffuseStrength, 0.0f);
    EXPECT_EQ(s.tonemapWhite, 0.0f);
    EXPECT_EQ(s.lumaUpdateTime, 0.0f);
    EXPECT_FALSE(scenes.presetMap["t"].enabled);  // no "enabled": disabled
    // The file holds the integer 1, which a float field accepts.
    EXPECT_EQ(scenes.presetMap["t"].tonemapWhite, 1.0f);

    DLR::PresetMaterialLibrary materials;
    loadText(materials, R"({"presets": [{"name": "m", "description": {}}, {"name": "skipped", "enabled": true}]})");
    // The second element has no "description" and is left out without failing the load. For a
    // material an empty description is enough to be read, but a missing one is not.
    ASSERT_EQ(materials.presetMap.size(), 1u);
    const DLR::PresetMaterial &m = materials.presetMap["m"];
    // Starts from the constructor's zeros and sets the four members whose reading default is 1.
    // Comparing the whole structure also covers the members not named here, among them
    // enabledAttributes, which stays 0.
    DLR::MaterialAttributes expected;
    expected.specularColor = {1, 1, 1};
    expected.specularExponent = 1;
    expected.solidAlphaMultiplier = 1;
    expected.shadowAlphaMultiplier = 1;
    EXPECT_EQ(m.attributes, expected);
    EXPECT_FALSE(m.enabled);
    EXPECT_EQ(m.lightPresetName, "");
    EXPECT_EQ(m.lightPrimColorTint, 0.0f);
    EXPECT_EQ(m.lightScale, 1.0f);
    EXPECT_TRUE(m.interpolationEnabled);

    DLR::PresetLightsLibrary lights;
    // The second "x" replaces the first as a whole: groupBits ends as the default 1, not the
    // earlier 9, so lights of one name are not merged. The light with the empty name is dropped
    // before its other members matter, since neither its description of 5 nor its missing
    // "enabled" causes a complaint.
    loadText(lights, R"({"presets": [{"name": "l", "lights": [
        {"name": "x", "description": {"groupBits": 9}, "enabled": true},
        {"name": "", "description": 5},
        {"name": "x", "description": {}, "enabled": false}]}]})");
    ASSERT_EQ(lights.presetMap["l"].lights.size(), 1u);  // the later "x", the empty name dropped
    const DLR::LightEntry &x = lights.presetMap["l"].lights["x"];
    EXPECT_FALSE(x.enabled);
    EXPECT_EQ(x.attributes.position, (DLR::float3{0, 0, 0}));
    // The default direction has length 10; it is stored as given and not normalised.
    EXPECT_EQ(x.attributes.direction, (DLR::float3{0, -10, 0}));
    EXPECT_EQ(x.attributes.diffuseColor, (DLR::float3{1, 1, 1}));
    EXPECT_EQ(x.attributes.attenuationRadius, 500.0f);
    EXPECT_EQ(x.attributes.pointRadius, 5.0f);
    EXPECT_EQ(x.attributes.spotFalloffCosine, 1.0f);
    EXPECT_EQ(x.attributes.spotMaxCosine, 1.0f);
    EXPECT_EQ(x.attributes.specularColor, (DLR::float3{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(x.attributes.shadowOffset, 5.0f);
    EXPECT_EQ(x.attributes.attenuationExponent, 1.0f);
    EXPECT_EQ(x.attributes.flickerIntensity, 0.0f);
    EXPECT_EQ(x.attributes.groupBits, 1u);
}

// One file mixes seven presets, each showing one rule of the older forms and what wins when old
// and new members stand together. The presets are read independently, so a further form can be
// added as another element, with the count of 7 raised to match.
TEST(PresetFiles, DrawCallPresetsReadTheOlderForms) {
    DLR::PresetDrawCallLibrary library;
    loadText(library, R"({"presets": [
        {"name": "filter", "enabled": true, "filter": {"combineL": 7, "enabledAttributes": 256}, "key": {"combineL": 9}},
        {"name": "minus", "filter": {"enabledAttributes": -1}},
        {"name": "textures", "key": {"textureHashes": 0, "tmemHashes": [1, 2]}},
        {"name": "combine", "key": {"combine": 4294967296, "combineL": 5}},
        {"name": "ten", "key": {"tmemHashes": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], "otherModeH": 3.9}},
        {"name": "three", "key": {"tmemHashes": [1, 2, 3]}, "mask": {"attribute": true}},
        {"name": "bare"}]})");
    ASSERT_EQ(library.presetMap.size(), 7u);
    const DLR::PresetDrawCall &filter = library.presetMap["filter"];
    // "filter" wins over "key" when both are present: combineL is 7, not 9. Its enabledAttributes
    // becomes the attribute mask, 256 here, and the other mask words, for which this form has no
    // member, are filled with ones.
    EXPECT_EQ(filter.key.colorCombiner[0], 7u);
    EXPECT_EQ(filter.mask.otherMode[0], 0xFFFFFFFFu);
    EXPECT_EQ(filter.mask.otherMode[1], 0xFFFFFFFFu);
    EXPECT_EQ(filter.mask.geometryMode, 0xFFFFFFFFu);
    EXPECT_EQ(filter.mask.attribute, 256u);
    // The -1 is taken as a 64-bit pattern and so sets every bit of the mask.
    EXPECT_EQ(library.presetMap["minus"].mask.attribute, 0xFFFFFFFFFFFFFFFFull);
    // The textureHashes member decides here: all eight slots become all ones, and the tmemHashes
    // list beside it is not used.
    for (uint64_t h : library.presetMap["textures"].key.tmemHashes) {
        EXPECT_EQ(h, 0xFFFFFFFFFFFFFFFFull);
    }
    // The older "combine" packs both words into one 64-bit number. 4294967296 is 2 to the power
    // 32, so the low word is 0 and the high word is 1. The combineL of 5 beside it has no effect.
    EXPECT_EQ(library.presetMap["combine"].key.colorCombiner[0], 0u);
    EXPECT_EQ(library.presetMap["combine"].key.colorCombiner[1], 1u);
    const DLR::PresetDrawCall &ten = library.presetMap["ten"];
    // Of ten hashes the first eight are kept and the surplus is ignored without an error; with
    // three, the remaining slots stay zero. Unlike the colours of a material, this array may thus
    // have any of these lengths.
    EXPECT_EQ(ten.key.tmemHashes[7], 8u);
    // A fraction in an integer field is cut off, not rounded: 3.9 gives 3.
    EXPECT_EQ(ten.key.otherMode[1], 3u);
    const DLR::PresetDrawCall &three = library.presetMap["three"];
    EXPECT_EQ(three.key.tmemHashes[2], 3u);
    EXPECT_EQ(three.key.tmemHashes[3], 0u);
    // A boolean is accepted where a number is expected, and true gives 1. The reverse is refused:
    // a number in a boolean field is an error in the next test.
    EXPECT_EQ(three.mask.attribute, 1u);
    EXPECT_FALSE(library.presetMap["bare"].enabled);
    EXPECT_EQ(library.presetMap["bare"].key, DLR::DrawCallKey());
    // Without a "filter" the mask falls back to the constructor's zeros, in contrast to the words
    // of ones that the older form gives.
    EXPECT_EQ(library.presetMap["bare"].mask, DLR::DrawCallMask());

    // A library saved after loading the older forms is in the current form.
    kravel_test::TempFolder folder("dlr_presets_older");
    ASSERT_TRUE(library.save((folder.path() / "saved.json").wstring()));
    const std::string saved = readFile(folder.path() / "saved.json");
    // The closing quote and the colon belong to the search. Without them "combine" would be found
    // in the current combineL, and "filter" in the name of the first preset.
    for (const char *older : {"\"filter\":", "\"enabledAttributes\":", "\"textureHashes\":", "\"combine\":"}) {
        EXPECT_EQ(saved.find(older), std::string::npos) << older;
    }
}

// Each case puts a good preset before the bad one and loads into a library that already holds
// "earlier". Afterwards only "earlier" may be there, which shows both that the good preset was not
// added and that the old content was not cleared before the file had been read to its end.
TEST(PresetFiles, LoadReportsTheJsonLibrarysErrorAndLeavesTheLibraryAsItWas) {
    struct Case {
        const char *body;  // the members of the second preset element
        const char *message;
    };
    // The messages are the JSON library's own wording, so a new version of that library can change
    // them without any change in behaviour here. An array that is too short fails at the first
    // missing index: two values for a colour of three give index 2.
    const Case materialCases[] = {
        {R"("description": {"roughnessFactor": "0.5"})", "type must be number, but is string"},
        {R"("description": {"specularColor": [1, 2]})", "array index 2 is out of range"},
        {R"("description": {"diffuseColorMix": [1, 2, 3]})", "array index 3 is out of range"},
        {R"("description": {}, "interpolationEnabled": 1)", "type must be boolean, but is number"},
        {R"("description": {}, "lightPresetName": 5)", "type must be string, but is number"},
        {R"("description": 4)", "cannot use value() with number"},
    };
    for (const Case &c : materialCases) {
        SCOPED_TRACE(c.body);
        DLR::PresetMaterialLibrary library;
        library.presetMap["earlier"] = DLR::PresetMaterial();
        bool loaded = true;
        const std::string messages = loadText(
            library, std::string(R"({"presets": [{"name": "first", "description": {}}, {"name": "second", )") + c.body + "}]}",
            &loaded);
        EXPECT_FALSE(loaded);
        EXPECT_NE(messages.find("Error when loading file at "), std::string::npos) << messages;
        // The full stop and newline are part of the match, so the library's text has to be the end
        // of the line and not be followed by more detail.
        EXPECT_NE(messages.find(std::string(c.message) + ".\n"), std::string::npos) << messages;
        // Nothing of a refused file: the presets before the bad one are not kept either.
        EXPECT_EQ(library.presetMap.size(), 1u);
        EXPECT_EQ(library.presetMap.count("earlier"), 1u);
    }
    // One library serves two refused loads in a row, and the check at the end of the test that it
    // is empty covers both of them.
    DLR::PresetSceneLibrary scenes;
    EXPECT_NE(loadText(scenes, R"({"presets": [{"name": "s", "ambientBaseColor": 5}]})").find("cannot use at() with number"),
              std::string::npos);
    EXPECT_NE(loadText(scenes, R"({"presets": [{"name": "s", "estimateAmbientLight": 0}]})")
                  .find("type must be boolean, but is number"),
              std::string::npos);
    DLR::PresetDrawCallLibrary drawCalls;
    EXPECT_NE(loadText(drawCalls, R"({"presets": [{"name": "d", "key": {"combineL": "x"}}]})")
                  .find("type must be number, but is string"),
              std::string::npos);
    EXPECT_TRUE(scenes.presetMap.empty());
    EXPECT_TRUE(drawCalls.presetMap.empty());
}

TEST(PresetFiles, DocumentLevelCases) {
    DLR::PresetSceneLibrary library;
    bool loaded = true;
    // "null", as an empty library is saved, is no library.
    std::string messages = loadText(library, "null\n", &loaded);
    // Saving an empty library writes "null", yet loading that text reports a failure. A caller
    // that saves and loads again must therefore expect false for a library without presets.
    EXPECT_FALSE(loaded);
    EXPECT_NE(messages.find("type must be object, but is null"), std::string::npos) << messages;
    EXPECT_TRUE(library.presetMap.empty());
    // Not JSON: the reader's problem after the path.
    messages = loadText(library, "{\"presets\": [", &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_NE(messages.find("library.json is not valid JSON ("), std::string::npos) << messages;
    // An empty name is skipped unread; the later of two names wins; trailing text is ignored.
    messages = loadText(library,
                        R"({"presets": [{"name": "", "tonemapWhite": "bad"}, {"name": "s", "tonemapWhite": 1},
                            {"name": "s", "tonemapWhite": 2}]} trailing [text)",
                        &loaded);
    // The bad value in the element with the empty name would be a type error if it were read, so
    // success shows that the name is looked at first. The text after the closing brace is not
    // valid JSON either, and parsing stops before it.
    EXPECT_TRUE(loaded) << messages;
    ASSERT_EQ(library.presetMap.size(), 1u);
    EXPECT_EQ(library.presetMap["s"].tonemapWhite, 2.0f);
    // Without "presets" nothing is read; an element without "name" is skipped.
    DLR::PresetSceneLibrary other;
    // A document without a "presets" member counts as a successful load and prints nothing, so a
    // true result does not imply that any preset was found.
    EXPECT_EQ(loadText(other, R"({"preset": [{"name": "x"}]})", &loaded), "");
    EXPECT_TRUE(loaded);
    EXPECT_EQ(loadText(other, R"({"presets": [{"tonemapWhite": "bad"}, {"name": "y"}]})", &loaded), "");
    EXPECT_TRUE(loaded);
    ASSERT_EQ(other.presetMap.size(), 1u);
    EXPECT_EQ(other.presetMap.count("y"), 1u);
    // An element that is not an object.
    messages = loadText(other, R"({"presets": [3]})", &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_NE(messages.find("cannot use operator[] with a string argument with number"), std::string::npos) << messages;

    kravel_test::TempFolder folder("dlr_presets_paths");
    // Paths are printed in UTF-8, whatever the locale; a wide unit that is no character as U+FFFD.
    const std::wstring missing = folder.path().wstring() + L"/no dossi\u00e9r \U0001F600/library.json";
    const std::string printed = folder.path().string() + "/no dossi\xc3\xa9r \xf0\x9f\x98\x80/library.json";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(library.save(missing));
    EXPECT_FALSE(library.load(missing));
    // 0xD800 is half of a surrogate pair and stands for no character by itself. The message shows
    // it as the three bytes EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_FALSE(library.load(folder.path().wstring() + L"/" + wchar_t(0xD800) + L".json"));
    messages = testing::internal::GetCapturedStderr();
    // One capture holds the output of the three calls, so the expected text depends on their
    // order: the save first, then the two loads. Only the save adds the system's reason.
    EXPECT_EQ(messages, "Unable to save file to " + printed + ": No such file or directory.\nUnable to open file at " + printed +
                            ".\nUnable to open file at " + folder.path().string() + "/\xef\xbf\xbd.json.\n");
    // A library under such a name saves and loads.
    library.presetMap["s"] = DLR::PresetScene();
    const std::wstring named = folder.path().wstring() + L"/sc\u00e8nes.json";
    ASSERT_TRUE(library.save(named));
    DLR::PresetSceneLibrary back;
    EXPECT_TRUE(back.load(named));
    EXPECT_EQ(back.presetMap.size(), 1u);
    // Looks for the file through a UTF-8 name instead of the wide one used for saving. Loading it
    // back under the same wide name would not reveal a wrong conversion, because save and load
    // would make the same mistake.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / std::filesystem::path(u8"sc\u00e8nes.json")));
}

// A light needs "name", "description" and "enabled", and each case leaves out one of them. The
// preset that holds the light is then dropped with a message, but the load still succeeds and the
// good preset after it is read. This is milder than a member of the wrong type, which refuses the
// whole file, and stricter than a member missing inside "description", which takes a default.
TEST(PresetFiles, LightPresetsRejectLightsWithoutTheirMembersAndKeepAnEmptyList) {
    for (const char *light : {R"({"description": {}, "enabled": true})", R"({"name": "x", "enabled": true})",
                              R"({"name": "x", "description": {}})"}) {
        SCOPED_TRACE(light);
        DLR::PresetLightsLibrary library;
        bool loaded = false;
        const std::string messages = loadText(
            library, std::string(R"({"presets": [{"name": "bad", "lights": [)") + light + R"(]}, {"name": "good", "lights": []}]})",
            &loaded);
        EXPECT_TRUE(loaded);
        EXPECT_NE(messages.find("its light preset is not read"), std::string::npos) << messages;
        EXPECT_EQ(library.presetMap.count("bad"), 0u);
        EXPECT_EQ(library.presetMap.count("good"), 1u);
    }
    // A preset without lights is written with an empty list and read back.
    kravel_test::TempFolder folder("dlr_presets_lights");
    DLR::PresetLightsLibrary library;
    library.presetMap["empty"] = DLR::PresetLights();
    const std::filesystem::path path = folder.path() / "lights.json";
    ASSERT_TRUE(library.save(path.wstring()));
    // The empty list has to be written explicitly; the read back below then finds the preset
    // present with no lights in it.
    EXPECT_NE(readFile(path).find("\"lights\": []"), std::string::npos);
    DLR::PresetLightsLibrary back;
    ASSERT_TRUE(back.load(path.wstring()));
    ASSERT_EQ(back.presetMap.count("empty"), 1u);
    EXPECT_TRUE(back.presetMap["empty"].lights.empty());
}

// JSON has no form for NaN or infinity, and the JSON library writes such a number as null, which a
// float field would refuse on loading. One bad value would then make the whole saved file
// unreadable, so saving puts 0 in its place.
TEST(PresetFiles, NonFiniteNumbersAreWrittenAsZeroAndTheFileLoads) {
    kravel_test::TempFolder folder("dlr_presets_nan");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    DLR::PresetMaterialLibrary materials;
    DLR::PresetMaterial m;
    m.attributes.roughnessFactor = nan;
    m.attributes.specularColor = {inf, 1.0f, -inf};
    m.lightScale = nan;
    materials.presetMap["m"] = m;
    DLR::PresetLightsLibrary lights;
    DLR::PresetLights l;
    // Indexing creates the light with the constructor's values on first use; the next line changes
    // the same entry.
    l.lights["x"].attributes.attenuationRadius = inf;
    l.lights["x"].attributes.position = {nan, 2.0f, 3.0f};
    lights.presetMap["l"] = l;
    DLR::PresetSceneLibrary scenes;
    DLR::PresetScene s;
    s.tonemapWhite = nan;
    s.ambientBaseColor.y = inf;
    scenes.presetMap["s"] = s;
    const std::filesystem::path mp = folder.path() / "m.json", lp = folder.path() / "l.json", sp = folder.path() / "s.json";
    ASSERT_TRUE(materials.save(mp.wstring()));
    ASSERT_TRUE(lights.save(lp.wstring()));
    ASSERT_TRUE(scenes.save(sp.wstring()));
    for (const auto &p : {mp, lp, sp}) {
        // None of the names or values used here contains the word null, so finding it anywhere in
        // the text means that a non-finite number was written as such.
        EXPECT_EQ(readFile(p).find("null"), std::string::npos) << p;
    }
    DLR::PresetMaterialLibrary m2;
    DLR::PresetLightsLibrary l2;
    DLR::PresetSceneLibrary s2;
    ASSERT_TRUE(m2.load(mp.wstring()));
    ASSERT_TRUE(l2.load(lp.wstring()));
    ASSERT_TRUE(s2.load(sp.wstring()));
    EXPECT_EQ(m2.presetMap["m"].attributes.roughnessFactor, 0.0f);
    // The replacement is made per component: {inf, 1, -inf} becomes {0, 1, 0}. Infinity also
    // becomes 0 and is not clamped to the largest float.
    EXPECT_EQ(m2.presetMap["m"].attributes.specularColor, (DLR::float3{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(m2.presetMap["m"].lightScale, 0.0f);
    EXPECT_EQ(l2.presetMap["l"].lights["x"].attributes.attenuationRadius, 0.0f);
    EXPECT_EQ(l2.presetMap["l"].lights["x"].attributes.position, (DLR::float3{0.0f, 2.0f, 3.0f}));
    EXPECT_EQ(s2.presetMap["s"].tonemapWhite, 0.0f);
    EXPECT_EQ(s2.presetMap["s"].ambientBaseColor.y, 0.0f);
}

// Numbers that no field can hold are refused with their key, in one line, and nothing is
// thrown past the load (the process's throw observer sees none of it).
TEST(PresetFiles, NumbersNoFieldCanHoldAreRefusedNamingTheirKey) {
    // `kind` selects the library type that loads `text`, and `key` is the member that the message
    // has to name. Any kind not matched in the chain below is loaded as draw calls.
    struct Case {
        const char *kind;
        std::string text;
        const char *key;
        bool integer = false;  // an integer field, which no float range concerns
    };
    // Two kinds of overflow are mixed. 1e999 is beyond even a double, while 1e300 and 3.5e38 are
    // finite doubles that lie above the largest float, about 3.4028e38. A check for infinity in
    // the parsed double alone would miss the second kind.
    const Case cases[] = {
        {"lights", R"({"presets": [{"name": "l", "lights": [{"name": "a", "enabled": true,
            "description": {"attenuationRadius": 1e999}}]}]})", "attenuationRadius"},
        {"lights", R"({"presets": [{"name": "l", "lights": [{"name": "a", "enabled": true,
            "description": {"position": [0, -1e999, 0]}}]}]})", "position"},
        {"materials", R"({"presets": [{"name": "m", "description": {}, "lightScale": 1e300}]})", "lightScale"},
        {"materials", R"({"presets": [{"name": "m", "description": {"diffuseColorMix": [0, 0, 0, 3.5e38]}}]})",
         "diffuseColorMix"},
        {"scenes", R"({"presets": [{"name": "s", "tonemapWhite": -1e999}]})", "tonemapWhite"},
        {"drawCalls", R"({"presets": [{"name": "d", "key": {"combineL": 1e999}}]})", "combineL", true},
        {"lights", R"({"presets": [{"name": "l", "lights": [{"name": "a", "enabled": true,
            "description": {"groupBits": -1e999}}]}]})", "groupBits", true},
        {"materials", R"({"presets": [{"name": "m", "description": {"lightGroupMaskBits": 1e400}}]})",
         "lightGroupMaskBits", true},
    };
    // Static so that the lambda below can count without capturing anything; a lambda with no
    // captures can be passed as a plain function pointer. It is set back to 0 for each case.
    static int observed = 0;
    platform::set_throw_observer([](const std::type_info &, void *) { observed++; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        observed = 0;
        bool loaded = true;
        std::string messages;
        const std::string kind = c.kind;
        if (kind == "lights") {
            DLR::PresetLightsLibrary library;
            messages = loadText(library, c.text, &loaded);
            EXPECT_TRUE(library.presetMap.empty());
        } else if (kind == "materials") {
            DLR::PresetMaterialLibrary library;
            messages = loadText(library, c.text, &loaded);
            EXPECT_TRUE(library.presetMap.empty());
        } else if (kind == "scenes") {
            DLR::PresetSceneLibrary library;
            messages = loadText(library, c.text, &loaded);
            EXPECT_TRUE(library.presetMap.empty());
        } else {
            DLR::PresetDrawCallLibrary library;
            messages = loadText(library, c.text, &loaded);
            EXPECT_TRUE(library.presetMap.empty());
        }
        EXPECT_FALSE(loaded);
        // Checked although the message carries the text of a JSON library exception: whatever the
        // load does internally, the process-wide observer must not be called for it.
        EXPECT_EQ(observed, 0);
        const std::string tail = std::string(": [json.exception.other_error.501] \"") + c.key +
                                 (c.integer ? "\" holds a number that is not finite, which no integer can hold.\n"
                                            : "\" holds a number that is not finite or lies outside the float range.\n");
        EXPECT_EQ(messages.substr(0, 27), "Error when loading file at ") << messages;
        // Keeps the subtraction in the next line from wrapping around when the message is shorter
        // than the expected ending. The same guard stands before the other comparisons of endings
        // in this file.
        ASSERT_GE(messages.size(), tail.size());
        EXPECT_EQ(messages.substr(messages.size() - tail.size()), tail) << messages;
        // Exactly one newline: the refusal is a single line, with no second report from another
        // layer.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    }
    // The largest float and integers beyond 32 bits still load as before.
    DLR::PresetSceneLibrary scenes;
    bool loaded = false;
    EXPECT_EQ(loadText(scenes, R"({"presets": [{"name": "s", "tonemapWhite": 3.4028234663852886e38}]})", &loaded), "");
    EXPECT_TRUE(loaded);
    // The number in the file is the largest float written out as a double, so the range check must
    // accept its own upper bound.
    EXPECT_EQ(scenes.presetMap["s"].tonemapWhite, std::numeric_limits<float>::max());
    // A throw that the load does not catch is still observed.
    observed = 0;
    try {
        throw std::runtime_error("elsewhere");
    } catch (const std::exception &) {
    }
    // Shows that the observer was still installed and counting, without which the zeros checked in
    // the loop would prove nothing.
    EXPECT_EQ(observed, 1);
    // The observer belongs to the whole process, so it is removed here to keep the throws of later
    // tests from reaching this counter.
    platform::set_throw_observer(nullptr);
}

// A light preset holding more lights than a frame draws is refused with both counts named; one
// at the bound loads.
TEST(PresetFiles, ALightPresetBeyondWhatAFrameDrawsIsRefused) {
    // Builds a file with one preset "many" that holds the given number of lights, l0, l1 and so
    // on. The names are distinct because lights of one name replace each other, and the resulting
    // map would then be smaller than the count asked for.
    const auto library = [](size_t lights) {
        std::string text = R"({"presets": [{"name": "many", "enabled": true, "lights": [)";
        for (size_t i = 0; i < lights; i++) {
            text += (i ? ", " : "") + std::string(R"({"name": "l)") + std::to_string(i) +
                    R"(", "enabled": true, "description": {}})";
        }
        return text + "]}]}";
    };
    // The sizes and messages below are written as plain numbers around this bound. If the constant
    // changes, the test stops here and names the cause, instead of failing in several less obvious
    // places.
    ASSERT_EQ(DLR::MaxSceneLights, 1024u);
    DLR::PresetLightsLibrary atBound;
    bool loaded = false;
    EXPECT_EQ(loadText(atBound, library(1024), &loaded), "");
    EXPECT_TRUE(loaded);
    EXPECT_EQ(atBound.presetMap["many"].lights.size(), 1024u);
    // Refused while the file is scanned, before its document is built; in the object form too.
    DLR::PresetLightsLibrary beyond;
    beyond.presetMap["kept"];
    const std::string messages = loadText(beyond, library(1025), &loaded);
    EXPECT_FALSE(loaded);
    // Only "kept" remains, so the refused file neither added its preset nor emptied the map.
    EXPECT_EQ(beyond.presetMap.size(), 1u);
    const std::string tail = ": a light preset holds 1025 lights, more than the 1024 a frame can draw.\n";
    ASSERT_GE(messages.size(), tail.size()) << messages;
    EXPECT_EQ(messages.substr(0, 27), "Error when loading file at ");
    EXPECT_EQ(messages.substr(messages.size() - tail.size()), tail) << messages;
    std::string asObject = R"({"presets": [{"name": "many", "enabled": true, "lights": {)";
    // Writes the lights as an object with the keys k0 to k1999 instead of a list. The message must
    // name 2000, so the count runs to the end of the object and does not stop at the first light
    // over the bound.
    for (size_t i = 0; i < 2000; i++) {
        asObject += (i ? ", " : "") + std::string(R"("k)") + std::to_string(i) + R"(": {"name": "l)" +
                    std::to_string(i) + R"(", "enabled": true, "description": {}})";
    }
    asObject += "}}]}";
    DLR::PresetLightsLibrary objectForm;
    EXPECT_NE(loadText(objectForm, asObject, &loaded).find(": a light preset holds 2000 lights, more than the 1024"),
              std::string::npos);
    EXPECT_FALSE(loaded);
    // The document's own reading says the same of a document built elsewhere.
    DLR::PresetLightsLibrary fromDocument;
    try {
        // Unlike load, which returns false and prints a line, fromJson reports the excess by
        // throwing, so its callers have to catch the JSON library's exceptions. Reaching the next
        // line means that nothing was thrown.
        fromDocument.fromJson(json::parse(library(1025)));
        ADD_FAILURE() << "read";
    } catch (const json::other_error &e) {
        EXPECT_EQ(std::string(e.what()),
                  "[json.exception.other_error.502] \"lights\" holds 1025 lights, more than the 1024 a frame can draw");
    }
}

// A save replaces only a regular file, through a file beside it: a FIFO or a device is refused
// at once (nothing waits for a reader), and a write that fails leaves the old file as it was.
TEST(PresetFiles, SavesReplaceOnlyRegularFilesAndAFailedWriteKeepsTheOldOne) {
    kravel_test::TempFolder folder("dlr_presets_save");
    DLR::PresetSceneLibrary library;
    library.presetMap["s"] = DLR::PresetScene();
    const std::filesystem::path fifo = folder.path() / "fifo.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // For both paths the message has to be the file's kind, given before any write. Opening a FIFO
    // for writing normally waits until someone reads it, so a save that tried would hang the test
    // instead of failing it.
    for (const std::filesystem::path &path : {fifo, std::filesystem::path("/dev/null")}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.save(path.wstring()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Unable to save file to " + path.string() + ": it is not a regular file.\n");
    }
    // A save that put a new file in place of the path would have turned the FIFO into a regular
    // file.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));

    const std::filesystem::path file = folder.path() / "scenes.json";
    writeFile(file, "old");
    // A file size limit below the document (about 500 bytes) but above the message, which the
    // capture writes to a file too: the write fails (SIGXFSZ ignored, EFBIG instead).
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    // Copies the old limits and lowers only the soft one. The hard limit stays as it was, which is
    // what lets the process raise the soft limit again afterwards without special rights.
    struct rlimit small = before;
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    // The result and the message are stored and checked only after the limit and the signal
    // handler are back. An ASSERT that failed in between would leave the test with both still
    // changed, and every later write of more than 200 bytes in this process would fail.
    const bool saved = library.save(file.wstring());
    const std::string messages = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(messages, "Error when saving file to " + file.string() + ": File too large.\n");
    EXPECT_EQ(readFile(file), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              2) << "the fifo and the old file, no temporary left";

    // With the limit restored, the same library saves over the same path, so the failure above
    // came from the limit and left nothing behind that blocks a later save. The folder still holds
    // two entries afterwards.
    ASSERT_TRUE(library.save(file.wstring()));
    EXPECT_EQ(readFile(file).substr(0, 14), "{\n    \"presets");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              2);
}

// The elements of "presets" are read one by one as the text is parsed: the presets come out as
// the JSON library's own document gives them, a repeated "presets" or one that is an object
// included, and a syntax error after many pages of text is still placed by line and column.
TEST(PresetFiles, AStreamedLoadReadsWhatTheWholeDocumentHolds) {
    // Puts each element on a line of its own, which the position check at the end relies on. The
    // names repeat after 3500, so s0 to s499 occur twice among the 4000 elements; with "last" that
    // leaves 3501 presets. For s10 the elements 10 and 3510 compete, and the later one wins with
    // 3510.
    std::string many = R"({"presets": [)" "\n";
    for (int i = 0; i < 4000; i++) {
        many += R"(  {"name": "s)" + std::to_string(i % 3500) + R"(", "enabled": true, "tonemapWhite": )" +
                std::to_string(i) + "},\n";
    }
    many += R"(  {"name": "last", "tonemapBlack": 0.5}]})";
    // After the long list come the forms where streaming could differ from a parsed document. With
    // "presets" given twice, the document keeps the second. In the object form k2 stands before k1
    // and both hold a preset "c", so the result depends on visiting them in the document's sorted
    // key order, not the order of the text. A "presets" of null, or one nested inside an element,
    // must add nothing.
    const std::string documents[] = {
        many,
        R"({"presets": [{"name": "a", "tonemapWhite": 1}], "presets": [{"name": "b", "tonemapWhite": 2}]})",
        R"({"presets": [{"name": "a", "tonemapWhite": 1}], "presets": {"k2": {"name": "c"}, "k1": {"name": "c", "tonemapWhite": 3}}})",
        R"({"presets": {"k": {"name": "a"}}, "presets": [{"name": "b"}, {"name": "b", "tonemapBlack": 4}]})",
        R"({"other": [{"name": "x"}], "presets": null})",
        R"({"presets": [{"name": "a", "inner": {"presets": [{"name": "z"}]}}], "tail": [1, 2]})",
    };
    for (const std::string &text : documents) {
        SCOPED_TRACE(text.substr(0, 120));
        DLR::PresetSceneLibrary streamed, whole;
        bool loaded = false;
        EXPECT_EQ(loadText(streamed, text, &loaded), "");
        EXPECT_TRUE(loaded);
        // The expected result comes from parsing the whole text and reading the document with
        // fromJson, so the test needs no hand-written presets for any of these forms.
        whole.fromJson(json::parse(text));
        EXPECT_EQ(streamed.presetMap.size(), whole.presetMap.size());
        EXPECT_TRUE(streamed.presetMap == whole.presetMap);
    }
    DLR::PresetSceneLibrary big;
    loadText(big, many);
    ASSERT_EQ(big.presetMap.size(), 3501u);
    EXPECT_EQ(big.presetMap["s10"].tonemapWhite, 3510.0f) << "the later of two of one name";

    // A syntax error on the last line, well past the pages handed back.
    std::string broken = many.substr(0, many.rfind('\n') + 1) + R"(  {"name": "last", "tonemapBlack": tru})";
    // Searches from the end because the "true" on each earlier line also contains "tru".
    const size_t at = broken.rfind("tru");
    // Lines count from 1. One newline follows the opening line and one follows each of the 4000
    // elements, so the broken line is 4002.
    const size_t line = size_t(std::count(broken.begin(), broken.begin() + long(at), '\n')) + 1;
    const size_t column = at - broken.rfind('\n', at);
    DLR::PresetSceneLibrary kept;
    kept.presetMap["kept"].tonemapWhite = 7.0f;
    bool loaded = true;
    const std::string messages = loadText(kept, broken, &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_NE(messages.find(" is not valid JSON (line " + std::to_string(line) + ", column " + std::to_string(column) +
                            ": expected a value).\n"),
              std::string::npos)
        << messages;
    ASSERT_EQ(kept.presetMap.size(), 1u);
    EXPECT_EQ(kept.presetMap["kept"].tonemapWhite, 7.0f);
}

// A load that is refused, for whatever reason, leaves the library as it was: nothing of the file
// is added and nothing that was there is lost.
TEST(PresetFiles, ARefusedLoadLeavesTheLibraryAsItWas) {
    // The first preset is valid and named "a", like one already in the library but with another
    // light. If it were stored before the second preset was refused, it would replace the old "a",
    // and the comparison of the maps would show it.
    std::string overBound = R"({"presets": [{"name": "a", "lights": [{"name": "x", "enabled": true, "description": {}}]},
        {"name": "many", "lights": [)";
    for (int i = 0; i < 1025; i++) {
        overBound += (i ? ", " : "") + std::string(R"({"name": "l)") + std::to_string(i) +
                     R"(", "enabled": true, "description": {}})";
    }
    overBound += "]}]}";
    // The four cases fail at different stages: the count of lights, the range of a number, the
    // type of a member and the syntax of the text. Each has a valid preset "a" before the fault,
    // so something has already been read when the refusal comes.
    const struct {
        std::string text;
        const char *reason;
    } cases[] = {
        {overBound, ": a light preset holds 1025 lights, more than the 1024 a frame can draw.\n"},
        {R"({"presets": [{"name": "a", "lights": [{"name": "x", "enabled": true, "description": {}}]},
            {"name": "b", "lights": [{"name": "y", "enabled": true, "description": {"pointRadius": 1e999}}]}]})",
         "\"pointRadius\" holds a number that is not finite or lies outside the float range.\n"},
        {R"({"presets": [{"name": "a", "lights": [{"name": "x", "enabled": true, "description": {}}]},
            {"name": "b", "lights": [{"name": "y", "enabled": "yes", "description": {}}]}]})",
         "type must be boolean, but is string.\n"},
        {R"({"presets": [{"name": "a", "lights": [{"name": "x", "enabled": true, "description": {}}]}, {"name": })",
         "expected a value).\n"},
    };
    DLR::PresetLights kept;
    kept.lights["lamp"].attributes.position = {1.0f, 2.0f, 3.0f};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        DLR::PresetLightsLibrary library;
        library.presetMap["a"] = kept;
        library.presetMap["other"] = kept;
        // A full copy of the map, so the comparison after the load covers the contents of the
        // presets as well as their names.
        const auto before = library.presetMap;
        bool loaded = true;
        const std::string messages = loadText(library, c.text, &loaded);
        EXPECT_FALSE(loaded);
        ASSERT_GE(messages.size(), std::strlen(c.reason));
        EXPECT_EQ(messages.substr(messages.size() - std::strlen(c.reason)), c.reason) << messages;
        EXPECT_TRUE(library.presetMap == before);
    }
    // Read on its own, a refused file gives no presets and the line `load` prints.
    std::map<std::string, DLR::PresetLights> presets;
    // Put there to show that read empties the map it is given even when it fails. A caller must
    // not pass a map whose content it still needs.
    presets["left over"] = kept;
    std::string problem;
    kravel_test::TempFolder folder("dlr_presets_read");
    const std::filesystem::path path = folder.path() / "lights.json";
    writeFile(path, overBound);
    // Works without a library object: the presets and the problem come back through the arguments.
    // The problem text has no newline at its end, unlike the line that load prints.
    EXPECT_FALSE(DLR::PresetLightsLibrary::read(path.wstring(), presets, problem));
    EXPECT_TRUE(presets.empty());
    EXPECT_EQ(problem, "Error when loading file at " + path.string() +
                           ": a light preset holds 1025 lights, more than the 1024 a frame can draw.");
    // A read whose cancel is set stops with nothing and says nothing.
    writeFile(path, R"({"presets": [{"name": "a", "lights": [{"name": "x", "enabled": true, "description": {}}]}]})");
    // Atomic, so that another thread can set it while a read is running. The argument is optional,
    // as the call above without it shows.
    std::atomic<bool> cancel{false};
    EXPECT_TRUE(DLR::PresetLightsLibrary::read(path.wstring(), presets, problem, &cancel));
    EXPECT_EQ(presets.size(), 1u);
    cancel = true;
    // A cancelled read returns false as a refused one does, and the empty problem text is what
    // tells the two apart. The map filled by the previous read is emptied here as well.
    EXPECT_FALSE(DLR::PresetLightsLibrary::read(path.wstring(), presets, problem, &cancel));
    EXPECT_TRUE(presets.empty());
    EXPECT_EQ(problem, "");
}

// A save onto a link replaces the file the link leads to, in that file's folder, and leaves the
// link; a loop of links is refused, and every refusal names the path and says why.
TEST(PresetFiles, SavesFollowLinksToTheFileTheyName) {
    namespace fs = std::filesystem;
    kravel_test::TempFolder folder("dlr_presets_links");
    const fs::path real = folder.path() / "real", links = folder.path() / "links";
    fs::create_directories(real);
    fs::create_directories(links);
    DLR::PresetSceneLibrary library;
    library.presetMap["s"].tonemapWhite = 2.0f;
    // Saves once and returns the result together with what was printed, so one comparison covers
    // both: a success has to be silent and a refusal has to give its exact line.
    const auto saved = [&](const fs::path &path) {
        testing::internal::CaptureStderr();
        const bool result = library.save(path.wstring());
        return std::make_pair(result, testing::internal::GetCapturedStderr());
    };
    const auto entries = [](const fs::path &dir) {
        std::string names;
        for (const auto &e : fs::directory_iterator(dir)) names += e.path().filename().string() + " ";
        return names;
    };
    // A relative link to a file in another folder, and a link to that link.
    writeFile(real / "lib.json", "old");
    // The target is relative, so it counts from the folder that holds the link and not from the
    // process's working directory. The second link has an absolute target and leads to the first,
    // which makes a chain of two.
    fs::create_symlink("../real/lib.json", links / "lib.json");
    fs::create_symlink(links / "lib.json", links / "again.json");
    for (const char *name : {"lib.json", "again.json"}) {
        SCOPED_TRACE(name);
        // The value changes before each save, to 3 and then to 4. Reading the target back
        // therefore proves that this round's save reached it, and not merely the one before.
        library.presetMap["s"].tonemapWhite += 1.0f;
        EXPECT_EQ(saved(links / name), std::make_pair(true, std::string()));
        // Replacing the path as named would have put a regular file where the link was and left
        // the real file with its old content.
        EXPECT_TRUE(fs::is_symlink(links / name));
        DLR::PresetSceneLibrary back;
        ASSERT_TRUE(back.load((real / "lib.json").wstring()));
        EXPECT_TRUE(back.presetMap == library.presetMap);
    }
    // One name only: the file written beside the target has been renamed or removed, and nothing
    // else stays in the target's folder.
    EXPECT_EQ(entries(real), "lib.json ");
    // A link to a file not yet there makes it.
    fs::create_symlink("../real/new.json", links / "new.json");
    EXPECT_TRUE(saved(links / "new.json").first);
    EXPECT_TRUE(fs::is_symlink(links / "new.json"));
    EXPECT_TRUE(fs::is_regular_file(real / "new.json"));
    // Refusals: a loop, a target in no folder, a target that is a folder.
    fs::create_symlink("loop2.json", links / "loop1.json");
    fs::create_symlink("loop1.json", links / "loop2.json");
    fs::create_symlink("../nowhere/lib.json", links / "lost.json");
    fs::create_symlink("../real", links / "folder.json");
    const std::string l = links.string() + "/";
    // A refusal names the path as the caller gave it and then, if a link was followed, the target
    // in brackets. The target is joined to the link's folder but not simplified, so the ".." stays
    // in the text. The loop has no final target, and its message gives none.
    const std::pair<const char *, std::string> refusals[] = {
        {"loop1.json", "Unable to save file to " + l + "loop1.json: its links lead round in a loop (Too many levels of "
                       "symbolic links).\n"},
        {"lost.json", "Unable to save file to " + l + "lost.json (the link's target " + l +
                          "../nowhere/lib.json): No such file or directory.\n"},
        {"folder.json", "Unable to save file to " + l + "folder.json (the link's target " + l +
                            "../real): it is not a regular file.\n"},
    };
    for (const auto &[name, message] : refusals) {
        EXPECT_EQ(saved(links / name), std::make_pair(false, message));
    }
    // The refused save must not break the loop by replacing either of its links with a file.
    EXPECT_TRUE(fs::is_symlink(links / "loop1.json"));
    EXPECT_TRUE(fs::is_symlink(links / "loop2.json"));
    EXPECT_EQ(entries(real), "lib.json new.json ");
    // A folder that is a file: the system's reason.
    EXPECT_EQ(saved(real / "lib.json" / "x.json"),
              std::make_pair(false, "Unable to save file to " + real.string() + "/lib.json/x.json: Not a directory.\n"));
}

} // namespace
