// Rendering presets and the debugger state as the interpreter uses them: material and light
// presets applied to every draw call at submission, the draw-call library that matches calls
// to materials, and the debugger's hold flag and camera copied into each workload. The
// libraries' storage, editors and matching rules live with the presets themselves; until
// they exist the interpreter's libraries are empty and match nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dlr/gpu_records.h"
#include "dlr/matrix.h"
#include "dlr/vector_types.h"

namespace DLR {

// The material values of one draw call, in the layout of its `DrawExtra` record.
struct MaterialValues {
    float rspLightDiffuseMix = 0.0f;
    float reserved = 0.0f;  // no preset sets it
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 1.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 1.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    float3 specularColor = {0.5f, 0.5f, 0.5f};
    float specularExponent = 5.0f;
    float solidAlphaMultiplier = 1.0f;
    float shadowAlphaMultiplier = 1.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 1.0f;
    float3 selfLight = {0.0f, 0.0f, 0.0f};
    uint32_t lightGroupMaskBits = 0xFFFFFFFF;
    float4 diffuseColorMix = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(MaterialValues) <= sizeof(DrawExtra));

class PresetDrawCall {
public:
    virtual ~PresetDrawCall() = default;
};

// A material preset: the values it overrides are selected by `enabledAttributes`.
class PresetMaterial {
public:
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

    virtual ~PresetMaterial() = default;

    float rspLightDiffuseMix = 0.0f;
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 1.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 1.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    float3 specularColor = {0.5f, 0.5f, 0.5f};
    float specularExponent = 5.0f;
    float solidAlphaMultiplier = 1.0f;
    float shadowAlphaMultiplier = 1.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 1.0f;
    float3 selfLight = {0.0f, 0.0f, 0.0f};
    uint32_t lightGroupMaskBits = 0xFFFFFFFF;
    float4 diffuseColorMix = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t enabledAttributes = 0;
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;
};

// A set of named point lights.
class PresetLights {
public:
    struct Light {
        bool enabled = true;
        SceneLight light;
    };

    virtual ~PresetLights() = default;

    bool enabled = true;
    std::map<std::string, Light> lights;
};

// The scene values of a framebuffer pair; its values belong to the scene presets.
class PresetScene {
public:
    PresetScene() = default;
    virtual ~PresetScene() = default;
};

// What a draw call is matched by: the texture references of its tiles that are not tile
// copies (0 for the others), its combiner, other mode and geometry mode.
struct DrawCallKey {
    uint64_t tmemHashes[8] = {};
    uint32_t colorCombiner[2] = {};
    uint32_t otherMode[2] = {};
    uint32_t geometryMode = 0;
    uint32_t padding = 0;
};
static_assert(sizeof(DrawCallKey) == 88);

// The draw-call presets with their material links.
class PresetDrawCallLibrary {
public:
    virtual ~PresetDrawCallLibrary() = default;
    // Fills `materialIndices` with the indices (into the interpreter's material presets) of
    // the materials whose draw-call presets match the key.
    virtual void findMaterials(const DrawCallKey &key, std::vector<uint32_t> &materialIndices) = 0;
};

// The debugger's state inside the interpreter: the hold flag and the camera copied into every
// workload, and two values copied into every present entry.
struct DebuggerState {
    bool hold = false;
    bool cameraEnabled = false;
    Matrix4x4 viewMatrix = Matrix4x4::identity();
    Matrix4x4 projMatrix = Matrix4x4::identity();
    Matrix4x4 viewProjMatrix = Matrix4x4::identity();
    float4 cameraPosition;
    uint64_t cameraParameterA = 0;
    uint64_t cameraParameterB = 0;
    float cameraParameterC = 0.0f;
    uint32_t limitImageAddress = 0;
    bool limitImageValid = false;
};

} // namespace DLR
