// Rendering presets: draw-call presets that pick out draw calls by key and name a material
// preset, material presets that override a call's material attributes and add lights, light
// presets, scene presets, their libraries with one shared JSON file format, and the debugger
// state copied into each workload.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "dlr/render/gpu_records.h"
#include "dlr/services/json_helpers.h"
#include "dlr/services/matrix.h"
#include "dlr/services/vector_types.h"

namespace DLR {

struct DrawCall;
struct DrawData;

// The material record of one draw call: 27 words, the layout of its `DrawExtra` record. A
// preset's `enabledAttributes` selects the fields it overrides.
struct MaterialAttributes {
    enum Attribute : uint32_t {
        IgnoreNormalFactor = 0x1,
        UVDetailScale = 0x2,
        ReflectionFactor = 0x4,
        ReflectionFresnelFactor = 0x8,
        RoughnessFactor = 0x10,
        RefractionFactor = 0x20,
        ShadowCatcherFactor = 0x40,
        SpecularColor = 0x80,
        SpecularExponent = 0x100,
        SolidAlphaMultiplier = 0x200,
        ShadowAlphaMultiplier = 0x400,
        DepthOrderBias = 0x800,
        ShadowRayBias = 0x2000,
        SelfLight = 0x4000,
        LightGroupMaskBits = 0x8000,
        DiffuseColorMix = 0x10000,
        RSPLightDiffuseMix = 0x20000,
        DepthDecalBias = 0x40000,
    };

    float rspLightDiffuseMix = 0.0f;
    float reserved = 0.0f;  // never read, written or copied
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 0.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 0.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    float3 specularColor;
    float specularExponent = 0.0f;
    float solidAlphaMultiplier = 0.0f;
    float shadowAlphaMultiplier = 0.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 0.0f;
    float3 selfLight;
    uint32_t lightGroupMaskBits = 0;
    float4 diffuseColorMix;
    uint32_t enabledAttributes = 0;

    // Copies into `target` each field whose bit is set in `enabledAttributes`.
    void applyTo(MaterialAttributes &target) const;
    bool operator==(const MaterialAttributes &) const = default;
};
static_assert(sizeof(MaterialAttributes) == sizeof(DrawExtra));

// The JSON object of the record: 19 keys (not the reserved word); missing keys read as their
// reading defaults. The readers throw the JSON library's errors for values of the wrong type.
void to_json_material_attributes(nlohmann::json &json, const MaterialAttributes &attributes);
void from_json_material_attributes(const nlohmann::json &json, MaterialAttributes &attributes);
void to_json_light_attributes(nlohmann::json &json, const LightAttributes &attributes);
void from_json_light_attributes(const nlohmann::json &json, LightAttributes &attributes);

// What a draw call is matched by: the texture references of its tiles that are not tile
// copies (0 for the others), its combiner, other mode and geometry mode. Compared and hashed
// as its 88 bytes.
struct DrawCallKey {
    uint64_t tmemHashes[8] = {};
    uint32_t colorCombiner[2] = {};  // low, high
    uint32_t otherMode[2] = {};      // L, H
    uint32_t geometryMode = 0;
    uint32_t padding = 0;

    static DrawCallKey fromDrawCall(const DrawCall &call, const DrawData &data);
    bool operator==(const DrawCallKey &other) const;
    bool operator!=(const DrawCallKey &other) const { return !(*this == other); }
    // Every non-zero hash of this key stands among `other`'s leading non-zero slots.
    bool tmemHashesFoundIn(const DrawCallKey &other) const;
    // XXH3-64 of the 88 bytes.
    uint64_t hash() const;
};
static_assert(sizeof(DrawCallKey) == 88);

// What a draw-call preset compares of a key: bit n of `attribute` stands for `DrawAttribute` n
// (Combine 7, Texture 8, OtherMode 9 and GeometryMode 11 have an effect).
struct DrawCallMask {
    uint32_t otherMode[2] = {};
    uint32_t geometryMode = 0;
    uint64_t attribute = 0;

    static DrawCallMask all();
    bool operator==(const DrawCallMask &) const = default;
};

nlohmann::json to_json_draw_call_key(const DrawCallKey &key);
DrawCallKey from_json_draw_call_key(const nlohmann::json &json);
nlohmann::json to_json_draw_call_mask(const DrawCallMask &mask);
DrawCallMask from_json_draw_call_mask(const nlohmann::json &json);

struct PresetDrawCall : PresetBase {
    bool readJson(const nlohmann::json &json) override;
    bool writeJson(nlohmann::json &json) const override;
    bool operator==(const PresetDrawCall &) const = default;
    // The test of the key under the mask; `enabled` is not part of it.
    bool matches(const DrawCallKey &other) const;

    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;
};

struct PresetMaterial : PresetBase {
    bool readJson(const nlohmann::json &json) override;
    bool writeJson(nlohmann::json &json) const override;
    bool operator==(const PresetMaterial &) const = default;

    MaterialAttributes attributes;
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;
};

struct LightEntry {
    LightAttributes attributes;
    bool enabled = true;

    bool operator==(const LightEntry &) const = default;
};

struct PresetLights : PresetBase {
    bool readJson(const nlohmann::json &json) override;
    bool writeJson(nlohmann::json &json) const override;
    bool operator==(const PresetLights &) const = default;

    std::map<std::string, LightEntry> lights;
};

// The scene-wide lighting and tone-mapping values of a frame.
struct PresetScene : PresetBase {
    bool readJson(const nlohmann::json &json) override;
    bool writeJson(nlohmann::json &json) const override;
    bool operator==(const PresetScene &) const = default;

    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    float3 ambientBaseColor = {0.03f, 0.03f, 0.03f};
    float3 ambientNoGIColor = {0.03f, 0.03f, 0.03f};
    float3 eyeLightDiffuseColor = {0.008f, 0.008f, 0.008f};
    float3 eyeLightSpecularColor = {0.004f, 0.004f, 0.004f};
    float giDiffuseStrength = 1.5f;
    float giBackgroundStrength = 0.5f;
    float tonemapExposure = 0.35f;
    float tonemapWhite = 1.05f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.3f;
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 1.1f;
};

// Presets of one kind by unique, non-empty name, and their library file: {"presets": [{"name":
// ..., "enabled": ..., the kind's members}, ...]}, written in name order with sorted keys.
template <typename Preset>
class PresetLibrary {
public:
    // Adds the presets of the file (those it does not name stay). False, with a message on
    // standard error, when the file is missing, does not parse or holds a value of the wrong
    // type; the library is then as it was.
    bool load(const std::wstring &path);
    // Reads the file's presets into `presets` alone, from any thread: false with the line that
    // `load` prints in `problem`, or with an empty `problem` when `cancel` was set meanwhile.
    // The text is parsed as it is read and handed back behind the parse, so a load holds
    // little more than its presets.
    static bool read(const std::wstring &path, std::map<std::string, Preset> &presets, std::string &problem,
                     const std::atomic<bool> *cancel = nullptr);
    // Stores the presets, each replacing the one of its name.
    void merge(std::map<std::string, Preset> &&presets);
    // Replaces the file, or the file a link there leads to, through a file written beside it.
    // False, with the reason on standard error, when it cannot.
    bool save(const std::wstring &path) const;
    // The same with the reason in `problem` instead of on standard error.
    bool save(const std::wstring &path, std::string &problem) const;
    // Throws the JSON library's errors for values of the wrong type.
    void fromJson(const nlohmann::json &root);
    void toJson(nlohmann::json &root) const;

    std::map<std::string, Preset> presetMap;
};

class PresetMaterialLibrary : public PresetLibrary<PresetMaterial> {};
class PresetLightsLibrary : public PresetLibrary<PresetLights> {};
class PresetSceneLibrary : public PresetLibrary<PresetScene> {};

// The draw-call presets, and the cache of their answers by key hash.
class PresetDrawCallLibrary : public PresetLibrary<PresetDrawCall> {
public:
    // The indices into `cachedMaterials` of the material presets that the enabled presets
    // matching the key name, in the name order of those presets. Valid until the next call or
    // `clearCache`.
    std::span<const uint32_t> findMaterials(const DrawCallKey &key, const PresetMaterialLibrary &materials);
    void clearCache();
    // Overwrites the cached copy of the named material preset, when there is one.
    void updateMaterialInCache(const std::string &name, const PresetMaterial &material);

    std::vector<PresetMaterial> cachedMaterials;
    std::unordered_map<std::string, uint32_t> cachedMaterialIndices;
    std::unordered_map<uint64_t, std::vector<uint32_t>> cachedMatches;
    std::unordered_map<uint64_t, bool> cachedHashes;
};

extern template class PresetLibrary<PresetDrawCall>;
extern template class PresetLibrary<PresetMaterial>;
extern template class PresetLibrary<PresetLights>;
extern template class PresetLibrary<PresetScene>;

} // namespace DLR
