// The JSON forms of the four preset kinds and of the material and light records. Members are
// read with the JSON library's conversions (and its errors), each with a default when missing.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "dlr/tools/presets.h"
#include "services/json_numbers.h"
#include "dlr/render/workload.h"

namespace DLR {
namespace {

using json = nlohmann::json;

// A number that no field can hold (infinite from the reader, or beyond a float's range):
// refused with its key, as the library's own errors are.
[[noreturn]] void refuseNumber(const json &v, const char *key) {
    // Thrown as one of the library's own exceptions, so the handlers for json::exception around
    // the library reading treat it like a type error. The element passed last lets the library
    // tell where the value sits, when its diagnostics are enabled.
    throw json::other_error::create(
        501, std::string("\"") + key + "\" holds a number that is not finite or lies outside the float range", &v);
}

// The same for an integer field, which a float's range does not concern.
[[noreturn]] void refuseInteger(const json &v, const char *key) {
    throw json::other_error::create(
        501, std::string("\"") + key + "\" holds a number that is not finite, which no integer can hold", &v);
}

// Any JSON number or boolean as a float, as the library converts it.
float floatValue(const json &v, const char *key) {
    const double d = v.get<double>();  // the library's type error for anything else
    // The test is made on the double, before narrowing, because converting a value outside the
    // float range is undefined: 1e39 is refused, while 0.1 goes on and is merely rounded.
    if (!std::isfinite(d) || std::fabs(d) > double(FLT_MAX)) {
        refuseNumber(v, key);
    }
    return float(d);
}

// Any JSON number or boolean as an integer, as the library converts it, but without undefined
// conversions: a floating-point number is cut toward zero, one outside the 64-bit range is 0.
uint64_t integerValue(const json &v, const char *key) {
    // The stored type decides the path, so a whole number never passes through a double, which
    // would round it above 2^53 and spoil a 64-bit hash.
    switch (v.type()) {
    case json::value_t::number_unsigned:
        return v.get<uint64_t>();
    case json::value_t::number_integer:
        // A negative number wraps modulo 2^64: -1 becomes 0xFFFFFFFFFFFFFFFF, whose low half
        // uint32Member then returns as 0xFFFFFFFF.
        return uint64_t(v.get<int64_t>());
    case json::value_t::number_float: {
        const double d = v.get<double>();
        // Must come before the range test, which NaN and the infinities also fail and which would
        // turn them into 0 without an error.
        if (!std::isfinite(d)) {
            refuseInteger(v, key);
        }
        // The bounds are -2^63, included, and 2^64, excluded, both exact as doubles. 3e9 passes;
        // 1e20 gives 0.
        if (!(d >= -9223372036854775808.0 && d < 18446744073709551616.0)) {
            return 0;
        }
        // A negative double goes through the signed type first, since converting -1 or below
        // straight to an unsigned type is undefined. -1.5 is cut to -1 and wraps to 2^64 - 1.
        return d < 0.0 ? uint64_t(int64_t(d)) : uint64_t(d);
    }
    case json::value_t::boolean:
        return v.get<bool>() ? 1 : 0;
    default:
        // Reached by null, strings, arrays, objects and binary values. The number and wording
        // follow the library's own type error, so a message reads the same whichever helper
        // refused the value.
        throw json::type_error::create(302, std::string("type must be number, but is ") + v.type_name(), &v);
    }
}

// A null pointer means the member is missing; a member that holds JSON null is present, and the
// conversions below throw for it. The pointer leads into the object, so it lasts only as long as
// that member does.
const json *member(const json &object, const char *key) {
    // Needed because the library's find gives end() for a value that is no object, which would
    // pass for an object with every member missing and quietly yield defaults.
    requireObject(object);
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

float floatMember(const json &object, const char *key, float fallback) {
    const json *v = member(object, key);
    // Only a number from the document goes through the range check; the fallback is returned as it
    // is.
    return v == nullptr ? fallback : floatValue(*v, key);
}

// Elements by index (the library's errors for a non-array or a short one), further ones ignored.
float3 float3Member(const json &object, const char *key, float3 fallback) {
    const json *v = member(object, key);
    if (v == nullptr) {
        return fallback;
    }
    // The fallback stands for the whole vector, never for single components: [1, 2] throws at
    // index 2 instead of being filled up.
    return {floatValue(v->at(0), key), floatValue(v->at(1), key), floatValue(v->at(2), key)};
}

float4 float4Member(const json &object, const char *key, float4 fallback) {
    const json *v = member(object, key);
    if (v == nullptr) {
        return fallback;
    }
    // All four components are required once the member is present, so a three-element array throws
    // at index 3.
    return {floatValue(v->at(0), key), floatValue(v->at(1), key), floatValue(v->at(2), key),
            floatValue(v->at(3), key)};
}

uint64_t integerMember(const json &object, const char *key, uint64_t fallback) {
    const json *v = member(object, key);
    // Keeps the full 64 bits, which the combined combiner word and the attribute mask need;
    // uint32Member narrows the same result for the 32-bit fields.
    return v == nullptr ? fallback : integerValue(*v, key);
}

uint32_t uint32Member(const json &object, const char *key, uint32_t fallback) {
    // Keeps the low 32 bits without an error: 4294967297 (2^32 + 1) reads as 1, and -1 reads as
    // 0xFFFFFFFF.
    return uint32_t(integerMember(object, key, fallback));
}

bool boolMember(const json &object, const char *key, bool fallback) {
    const json *v = member(object, key);
    // Stricter than the number helpers, which accept booleans: here the library takes true or
    // false only, and a 0 or 1 throws.
    return v == nullptr ? fallback : v->get<bool>();
}

std::string stringMember(const json &object, const char *key) {
    const json *v = member(object, key);
    // A missing name reads as an empty string, while null or a number is a type error.
    return v == nullptr ? std::string() : v->get<std::string>();
}

} // namespace

// Overlays this record on `t`: a field is copied only when its bit is set here, and the rest of
// `t` stays. With only RoughnessFactor set, just the roughness changes. The mask of `t` is neither
// consulted nor updated, so overlays can be applied one after another, the later one winning. A
// new attribute needs a line here as well as in both JSON functions below.
void MaterialAttributes::applyTo(MaterialAttributes &t) const {
    const auto on = [this](uint32_t bit) { return (enabledAttributes & bit) != 0; };
    if (on(RSPLightDiffuseMix)) t.rspLightDiffuseMix = rspLightDiffuseMix;
    if (on(IgnoreNormalFactor)) t.ignoreNormalFactor = ignoreNormalFactor;
    if (on(UVDetailScale)) t.uvDetailScale = uvDetailScale;
    if (on(ReflectionFactor)) t.reflectionFactor = reflectionFactor;
    if (on(ReflectionFresnelFactor)) t.reflectionFresnelFactor = reflectionFresnelFactor;
    if (on(RoughnessFactor)) t.roughnessFactor = roughnessFactor;
    if (on(RefractionFactor)) t.refractionFactor = refractionFactor;
    if (on(ShadowCatcherFactor)) t.shadowCatcherFactor = shadowCatcherFactor;
    if (on(SpecularColor)) t.specularColor = specularColor;
    if (on(SpecularExponent)) t.specularExponent = specularExponent;
    if (on(SolidAlphaMultiplier)) t.solidAlphaMultiplier = solidAlphaMultiplier;
    if (on(ShadowAlphaMultiplier)) t.shadowAlphaMultiplier = shadowAlphaMultiplier;
    if (on(DepthOrderBias)) t.depthOrderBias = depthOrderBias;
    if (on(DepthDecalBias)) t.depthDecalBias = depthDecalBias;
    if (on(ShadowRayBias)) t.shadowRayBias = shadowRayBias;
    if (on(SelfLight)) t.selfLight = selfLight;
    if (on(LightGroupMaskBits)) t.lightGroupMaskBits = lightGroupMaskBits;
    if (on(DiffuseColorMix)) t.diffuseColorMix = diffuseColorMix;
}

// Writes every value whether or not its bit is enabled, so a disabled setting survives saving and
// loading. The keys must stay spelled as in the reading function: a mismatch raises no error
// there, the field just falls back to its default.
void to_json_material_attributes(json &j, const MaterialAttributes &a) {
    j = json::object();
    j["rspLightDiffuseMix"] = finiteJsonNumber(a.rspLightDiffuseMix);
    j["ignoreNormalFactor"] = finiteJsonNumber(a.ignoreNormalFactor);
    j["uvDetailScale"] = finiteJsonNumber(a.uvDetailScale);
    j["reflectionFactor"] = finiteJsonNumber(a.reflectionFactor);
    j["reflectionFresnelFactor"] = finiteJsonNumber(a.reflectionFresnelFactor);
    j["roughnessFactor"] = finiteJsonNumber(a.roughnessFactor);
    j["refractionFactor"] = finiteJsonNumber(a.refractionFactor);
    j["shadowCatcherFactor"] = finiteJsonNumber(a.shadowCatcherFactor);
    j["specularColor"] = to_json_float3(a.specularColor);
    j["specularExponent"] = finiteJsonNumber(a.specularExponent);
    j["solidAlphaMultiplier"] = finiteJsonNumber(a.solidAlphaMultiplier);
    j["shadowAlphaMultiplier"] = finiteJsonNumber(a.shadowAlphaMultiplier);
    j["depthOrderBias"] = finiteJsonNumber(a.depthOrderBias);
    j["depthDecalBias"] = finiteJsonNumber(a.depthDecalBias);
    j["shadowRayBias"] = finiteJsonNumber(a.shadowRayBias);
    j["selfLight"] = to_json_float3(a.selfLight);
    // The bit masks are integers, which cannot be infinite or NaN, so they are stored directly and
    // not through the helper for floats.
    j["lightGroupMaskBits"] = a.lightGroupMaskBits;
    j["diffuseColorMix"] = to_json_float4(a.diffuseColorMix);
    j["enabledAttributes"] = a.enabledAttributes;
}

// Fills the record in place and may throw halfway, leaving it partly assigned;
// PresetMaterial::readJson therefore passes a local one. The defaults take effect only where
// enabledAttributes has the field's bit, since applyTo skips the others.
void from_json_material_attributes(const json &j, MaterialAttributes &a) {
    a.rspLightDiffuseMix = floatMember(j, "rspLightDiffuseMix", 0.0f);
    a.ignoreNormalFactor = floatMember(j, "ignoreNormalFactor", 0.0f);
    a.uvDetailScale = floatMember(j, "uvDetailScale", 0.0f);
    a.reflectionFactor = floatMember(j, "reflectionFactor", 0.0f);
    a.reflectionFresnelFactor = floatMember(j, "reflectionFresnelFactor", 0.0f);
    a.roughnessFactor = floatMember(j, "roughnessFactor", 0.0f);
    a.refractionFactor = floatMember(j, "refractionFactor", 0.0f);
    a.shadowCatcherFactor = floatMember(j, "shadowCatcherFactor", 0.0f);
    a.specularColor = float3Member(j, "specularColor", {1.0f, 1.0f, 1.0f});
    a.specularExponent = floatMember(j, "specularExponent", 1.0f);
    a.solidAlphaMultiplier = floatMember(j, "solidAlphaMultiplier", 1.0f);
    a.shadowAlphaMultiplier = floatMember(j, "shadowAlphaMultiplier", 1.0f);
    a.depthOrderBias = floatMember(j, "depthOrderBias", 0.0f);
    a.depthDecalBias = floatMember(j, "depthDecalBias", 0.0f);
    a.shadowRayBias = floatMember(j, "shadowRayBias", 0.0f);
    a.selfLight = float3Member(j, "selfLight", {});
    a.lightGroupMaskBits = uint32Member(j, "lightGroupMaskBits", 0);
    a.diffuseColorMix = float4Member(j, "diffuseColorMix", {});
    // Without a mask the values are still read, but no bit is set and applyTo copies nothing.
    a.enabledAttributes = uint32Member(j, "enabledAttributes", 0);
}

// Holds only the light's own values. Its name and enabled flag sit one level up, beside
// "description", where PresetLights::writeJson puts them.
void to_json_light_attributes(json &j, const LightAttributes &a) {
    j = json::object();
    j["position"] = to_json_float3(a.position);
    j["direction"] = to_json_float3(a.direction);
    j["diffuseColor"] = to_json_float3(a.diffuseColor);
    j["attenuationRadius"] = finiteJsonNumber(a.attenuationRadius);
    j["pointRadius"] = finiteJsonNumber(a.pointRadius);
    j["spotFalloffCosine"] = finiteJsonNumber(a.spotFalloffCosine);
    j["spotMaxCosine"] = finiteJsonNumber(a.spotMaxCosine);
    j["specularColor"] = to_json_float3(a.specularColor);
    j["shadowOffset"] = finiteJsonNumber(a.shadowOffset);
    j["attenuationExponent"] = finiteJsonNumber(a.attenuationExponent);
    j["flickerIntensity"] = finiteJsonNumber(a.flickerIntensity);
    j["groupBits"] = a.groupBits;
}

void from_json_light_attributes(const json &j, LightAttributes &a) {
    a.position = float3Member(j, "position", {});
    // The default has length 10, so code using this field cannot take it for a unit vector.
    a.direction = float3Member(j, "direction", {0.0f, -10.0f, 0.0f});
    a.diffuseColor = float3Member(j, "diffuseColor", {1.0f, 1.0f, 1.0f});
    a.attenuationRadius = floatMember(j, "attenuationRadius", 500.0f);
    a.pointRadius = floatMember(j, "pointRadius", 5.0f);
    a.spotFalloffCosine = floatMember(j, "spotFalloffCosine", 1.0f);
    a.spotMaxCosine = floatMember(j, "spotMaxCosine", 1.0f);
    a.specularColor = float3Member(j, "specularColor", {0.5f, 0.5f, 0.5f});
    a.shadowOffset = floatMember(j, "shadowOffset", 5.0f);
    a.attenuationExponent = floatMember(j, "attenuationExponent", 1.0f);
    a.flickerIntensity = floatMember(j, "flickerIntensity", 0.0f);
    // The default sets the lowest bit, so a light without this member still belongs to one group;
    // 0 would leave it in none.
    a.groupBits = uint32Member(j, "groupBits", 1);
}

json to_json_draw_call_key(const DrawCallKey &key) {
    json hashes = json::array();
    // Every slot is written, unused ones too, so the position in the array is the slot number when
    // the key is read back.
    for (uint64_t h : key.tmemHashes) {
        hashes.push_back(h);
    }
    // Only the present form is written. A key read from an older "combine" or "textureHashes"
    // member is saved with these members instead.
    return json{{"tmemHashes", std::move(hashes)}, {"combineL", key.colorCombiner[0]},
                {"combineH", key.colorCombiner[1]}, {"otherModeL", key.otherMode[0]},
                {"otherModeH", key.otherMode[1]}, {"geometryMode", key.geometryMode}};
}

DrawCallKey from_json_draw_call_key(const json &j) {
    DrawCallKey key;
    requireObject(j);
    // The mere presence of this member decides; its contents are not looked at, and a "tmemHashes"
    // beside it is ignored.
    if (j.contains("textureHashes")) {
        // The older form: any texture.
        for (uint64_t &h : key.tmemHashes) {
            h = UINT64_MAX;
        }
    } else if (const json *hashes = member(j, "tmemHashes")) {
        // Checked here because a JSON null has size 0 and would otherwise pass for an empty list.
        if (!hashes->is_array()) {
            throw json::type_error::create(302, std::string("type must be array, but is ") + hashes->type_name(),
                                           hashes);
        }
        // Bounded by the key's 8 slots as well as the list: further elements are ignored, and with
        // a shorter list the remaining slots keep what the default constructor gave them.
        for (size_t i = 0; i < 8 && i < hashes->size(); i++) {
            key.tmemHashes[i] = integerValue((*hashes)[i], "tmemHashes");
        }
    }
    // One 64-bit number holding both words, low half first: 0x0000000200000001 gives
    // colorCombiner[0] = 1 and colorCombiner[1] = 2. When it is present, "combineL" and "combineH"
    // are not read.
    if (j.contains("combine")) {
        const uint64_t combine = integerMember(j, "combine", 0);
        key.colorCombiner[0] = uint32_t(combine);
        key.colorCombiner[1] = uint32_t(combine >> 32);
    } else {
        key.colorCombiner[0] = uint32Member(j, "combineL", 0);
        key.colorCombiner[1] = uint32Member(j, "combineH", 0);
    }
    key.otherMode[0] = uint32Member(j, "otherModeL", 0);
    key.otherMode[1] = uint32Member(j, "otherModeH", 0);
    key.geometryMode = uint32Member(j, "geometryMode", 0);
    return key;
}

json to_json_draw_call_mask(const DrawCallMask &mask) {
    return json{{"otherModeL", mask.otherMode[0]}, {"otherModeH", mask.otherMode[1]},
                {"geometryMode", mask.geometryMode}, {"attribute", mask.attribute}};
}

// A missing word reads as 0, which makes PresetDrawCall::matches ignore all its bits. With
// "attribute" missing too, no kind is compared and the preset matches every draw call.
DrawCallMask from_json_draw_call_mask(const json &j) {
    DrawCallMask mask;
    mask.otherMode[0] = uint32Member(j, "otherModeL", 0);
    mask.otherMode[1] = uint32Member(j, "otherModeH", 0);
    mask.geometryMode = uint32Member(j, "geometryMode", 0);
    mask.attribute = integerMember(j, "attribute", 0);
    return mask;
}

// Accepts two layouts: an older single "filter" object, and the present "key" and "mask" pair. The
// filter wins when both are there; writeJson produces only the pair.
bool PresetDrawCall::readJson(const json &j) {
    if (!PresetBase::readJson(j)) {
        return false;
    }
    if (const json *filter = member(j, "filter")) {
        // The older form: the whole mode words, and the compared kinds as a signed 32-bit value.
        key = from_json_draw_call_key(*filter);
        // The older form has no masks per bit, so all ones make any differing bit of a mode word
        // count in matches.
        mask.otherMode[0] = mask.otherMode[1] = mask.geometryMode = 0xFFFFFFFF;
        // The casts extend the sign: -1 becomes 64 set bits, the same as DrawCallMask::all, while
        // 256 stays 256 and selects only the kind at bit 8.
        mask.attribute = uint64_t(int64_t(int32_t(uint32Member(*filter, "enabledAttributes", 0))));
    } else {
        const json *k = member(j, "key");
        // A missing object gives a default-constructed value, not an error; an object that is
        // present gets its defaults member by member.
        key = k == nullptr ? DrawCallKey() : from_json_draw_call_key(*k);
        const json *m = member(j, "mask");
        mask = m == nullptr ? DrawCallMask() : from_json_draw_call_mask(*m);
    }
    // Read for both layouts. The name is not checked against the material library here;
    // PresetDrawCallLibrary::findMaterials looks it up and skips a preset whose material it does
    // not find.
    materialPresetName = stringMember(j, "materialPresetName");
    return true;
}

bool PresetDrawCall::writeJson(json &j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    j["key"] = to_json_draw_call_key(key);
    j["mask"] = to_json_draw_call_mask(mask);
    j["materialPresetName"] = materialPresetName;
    return true;
}

bool PresetMaterial::readJson(const json &j) {
    if (!PresetBase::readJson(j)) {
        return false;
    }
    const json *description = member(j, "description");
    // A material without its description is dropped by the caller while the rest of the file is
    // kept. A description of the wrong type throws instead, and that refuses the whole file.
    if (description == nullptr) {
        return false;
    }
    // Read into a local first, so a conversion that throws leaves `attributes` as it was.
    MaterialAttributes read;
    from_json_material_attributes(*description, read);
    attributes = read;
    lightPresetName = stringMember(j, "lightPresetName");
    lightPrimColorTint = floatMember(j, "lightPrimColorTint", 0.0f);
    lightPrimAlphaAttenuation = floatMember(j, "lightPrimAlphaAttenuation", 0.0f);
    lightEnvColorTint = floatMember(j, "lightEnvColorTint", 0.0f);
    lightEnvAlphaAttenuation = floatMember(j, "lightEnvAlphaAttenuation", 0.0f);
    lightScale = floatMember(j, "lightScale", 1.0f);
    // Missing means true, so a file has to say false to switch it off.
    interpolationEnabled = boolMember(j, "interpolationEnabled", true);
    return true;
}

bool PresetMaterial::writeJson(json &j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    // Indexing creates the member as null, and the function then turns it into an object in place.
    to_json_material_attributes(j["description"], attributes);
    j["lightPresetName"] = lightPresetName;
    j["lightPrimColorTint"] = finiteJsonNumber(lightPrimColorTint);
    j["lightPrimAlphaAttenuation"] = finiteJsonNumber(lightPrimAlphaAttenuation);
    j["lightEnvColorTint"] = finiteJsonNumber(lightEnvColorTint);
    j["lightEnvAlphaAttenuation"] = finiteJsonNumber(lightEnvAlphaAttenuation);
    j["lightScale"] = finiteJsonNumber(lightScale);
    j["interpolationEnabled"] = interpolationEnabled;
    return true;
}

bool PresetLights::readJson(const json &j) {
    if (!PresetBase::readJson(j)) {
        return false;
    }
    const json *list = member(j, "lights");
    // The list is required even when it would be empty, which is why writeJson writes it in every
    // case.
    if (list == nullptr) {
        return false;
    }
    // Counts raw elements before any is read, so nameless and repeated lights count towards the
    // limit, and a refused list adds no light. Library files of lights meet the same limit
    // earlier, in a scan of their text; this check also covers documents that arrive already
    // parsed.
    if (list->size() > MaxSceneLights) {
        throw json::other_error::create(502,
                                        "\"lights\" holds " + std::to_string(list->size()) +
                                            " lights, more than the " + std::to_string(MaxSceneLights) +
                                            " a frame can draw",
                                        list);
    }
    for (const json &element : *list) {
        // Without this test an element that is no object would look like a light lacking its name,
        // and the preset would be dropped instead of the document being refused.
        if (!element.is_object()) {
            throw json::type_error::create(
                305, std::string("cannot use operator[] with a string argument with ") + element.type_name(), &element);
        }
        // A light without one of its three members rejects the preset.
        const auto missing = [&element](const char *key) {
            if (element.contains(key)) {
                return false;
            }
            std::fprintf(stderr, "A light without \"%s\": its light preset is not read.\n", key);
            return true;
        };
        // Comes before the indexing below, because operator[] on a constant object requires the
        // key to exist.
        if (missing("name")) {
            return false;
        }
        const std::string name = element["name"].get<std::string>();
        // A light with an empty name is skipped before its other members are asked for, so it
        // cannot reject the preset by lacking them.
        if (name.empty()) {
            continue;
        }
        if (missing("description") || missing("enabled")) {
            return false;
        }
        // A fresh entry for each light, stored only after all its conversions succeeded. When one
        // throws, that light is not in the map, though earlier ones already are.
        LightEntry entry;
        from_json_light_attributes(element["description"], entry.attributes);
        entry.enabled = element["enabled"].get<bool>();
        // The later of two lights of one name replaces the earlier, so the map can end up smaller
        // than the list.
        lights.insert_or_assign(name, entry);
    }
    return true;
}

bool PresetLights::writeJson(json &j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    // Always written, empty or not: a preset without it would not read back.
    json &list = j["lights"] = json::array();
    for (const auto &[name, entry] : lights) {
        json light = json::object();
        light["name"] = name;
        to_json_light_attributes(light["description"], entry.attributes);
        light["enabled"] = entry.enabled;
        list.push_back(std::move(light));
    }
    return true;
}

// Nothing beyond what the base asks for is required: each member has a default, so a scene preset
// is never dropped for a missing setting, only refused for one of the wrong type.
bool PresetScene::readJson(const json &j) {
    if (!PresetBase::readJson(j)) {
        return false;
    }
    estimateAmbientLight = boolMember(j, "estimateAmbientLight", true);
    ambientLightIntensity = floatMember(j, "ambientLightIntensity", 0.03f);
    ambientBaseColor = float3Member(j, "ambientBaseColor", {});
    ambientNoGIColor = float3Member(j, "ambientNoGIColor", {});
    eyeLightDiffuseColor = float3Member(j, "eyeLightDiffuseColor", {});
    eyeLightSpecularColor = float3Member(j, "eyeLightSpecularColor", {});
    giDiffuseStrength = floatMember(j, "giDiffuseStrength", 0.0f);
    giBackgroundStrength = floatMember(j, "giBackgroundStrength", 0.0f);
    tonemapExposure = floatMember(j, "tonemapExposure", 0.0f);
    tonemapWhite = floatMember(j, "tonemapWhite", 0.0f);
    tonemapBlack = floatMember(j, "tonemapBlack", 0.0f);
    minLuminance = floatMember(j, "minLuminance", 0.0f);
    luminanceRange = floatMember(j, "luminanceRange", 0.0f);
    lumaUpdateTime = floatMember(j, "lumaUpdateTime", 0.0f);
    return true;
}

// Each key here has its counterpart in readJson. As missing members are no error there, a key
// changed on one side only would lose the setting without a message.
bool PresetScene::writeJson(json &j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    j["estimateAmbientLight"] = estimateAmbientLight;
    j["ambientLightIntensity"] = finiteJsonNumber(ambientLightIntensity);
    j["ambientBaseColor"] = to_json_float3(ambientBaseColor);
    j["ambientNoGIColor"] = to_json_float3(ambientNoGIColor);
    j["eyeLightDiffuseColor"] = to_json_float3(eyeLightDiffuseColor);
    j["eyeLightSpecularColor"] = to_json_float3(eyeLightSpecularColor);
    j["giDiffuseStrength"] = finiteJsonNumber(giDiffuseStrength);
    j["giBackgroundStrength"] = finiteJsonNumber(giBackgroundStrength);
    j["tonemapExposure"] = finiteJsonNumber(tonemapExposure);
    j["tonemapWhite"] = finiteJsonNumber(tonemapWhite);
    j["tonemapBlack"] = finiteJsonNumber(tonemapBlack);
    j["minLuminance"] = finiteJsonNumber(minLuminance);
    j["luminanceRange"] = finiteJsonNumber(luminanceRange);
    j["lumaUpdateTime"] = finiteJsonNumber(lumaUpdateTime);
    return true;
}

} // namespace DLR
