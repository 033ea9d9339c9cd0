// Records of a frame's draw data. Those read by the embedded shaders keep their field order
// and types exactly.
#pragma once

#include <cstdint>

#include "dlr/services/rdp_records.h"
#include "dlr/services/vector_types.h"

namespace DLR {

// A draw call's colours and constants as the raster shaders read them.
struct RDPParams {
    float4 primColor;
    float2 primLOD;    // LOD fraction, minimum level
    float2 primDepth;  // z, dz
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float3 keyCenter;
    float3 keyScale;
    int32_t convertK[6] = {};
};
static_assert(sizeof(RDPParams) == 128);

// The raster shader key of a draw call: combiner words, other mode words and shader flags.
struct RenderParams {
    uint32_t ccL = 0;
    uint32_t ccH = 0;
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;
    bool operator==(const RenderParams &) const = default;
};
static_assert(sizeof(RenderParams) == 20);

struct RDPTile {
    int32_t fmt = 0;
    int32_t siz = 0;
    int32_t stride = 0;
    int32_t address = 0;
    int32_t palette = 0;
    int32_t masks = 0;
    int32_t maskt = 0;
    float shifts = 0.0f;
    float shiftt = 0.0f;
    float uls = 0.0f;
    float ult = 0.0f;
    float lrs = 0.0f;
    float lrt = 0.0f;
    int32_t cms = 0;
    int32_t cmt = 0;
    uint32_t nativeSampler = 0;
};
static_assert(sizeof(RDPTile) == 64);

struct GPUTile {
    float2 ulScale;
    float2 tcScale;
    uint32_t texelShift[2] = {};
    uint32_t texelMask[2] = {};
    uint32_t textureIndex = 0;
    float3 textureDimensions;
    uint32_t flags = 0;
};
static_assert(sizeof(GPUTile) == 52);

// The frame renderer's records of raster draws: per-frame constants (set 0 binding 1), one
// entry per draw (set 0 binding 5), the push constants of every raster draw and the
// framebuffer constants (set 3 binding 0).
struct FrameParams {
    uint32_t frameCount = 0;
    uint32_t viewUbershaders = 0;
    float ditherNoiseStrength = 1.0f;
};
static_assert(sizeof(FrameParams) == 12);

struct RenderIndices {
    uint32_t instanceIndex = 0;
    uint32_t faceIndicesStart = 0;
    uint32_t rdpTileIndex = 0;
    uint32_t rdpTileCount = 0;
    uint32_t highlightColor = 0;
};
static_assert(sizeof(RenderIndices) == 20);

struct RasterParams {
    uint32_t renderIndex = 0;
    uint32_t padding[3] = {};
    float2 screenScale;
    float2 screenOffset;
};
static_assert(sizeof(RasterParams) == 32);

struct FramebufferParams {
    float2 resolution;
    float2 resolutionScale;
    float horizontalMisalignment = 0.0f;
};
static_assert(sizeof(FramebufferParams) == 20);

struct RSPViewport {
    float3 scale;
    float3 translate;
    bool operator==(const RSPViewport &) const = default;
};
static_assert(sizeof(RSPViewport) == 24);

struct RSPFog {
    float mul = 0.0f;
    float offset = 0.0f;
};
static_assert(sizeof(RSPFog) == 8);

struct RSPLight {
    float3 posDir;
    float3 col;
    float3 colc;
    uint32_t kc = 0;
    uint32_t kl = 0;
    uint32_t kq = 0;
};
static_assert(sizeof(RSPLight) == 48);

struct RSPLookAt {
    float3 x;
    float3 y;
};
static_assert(sizeof(RSPLookAt) == 24);

// A matrix group of the extended commands: its id and thirteen mode bytes, in the order of the
// matrix-group command's fields. The default group is the one matrices belong to until a
// display list names another.
struct TransformGroup {
    uint32_t id = 0xFFFFFFFF;
    uint8_t modes[13] = {1, 2, 2, 2, 2, 2, 0, 0, 2, 2, 1, 0, 0};
    uint8_t padding[3] = {};

    bool operator==(const TransformGroup &) const = default;
};
static_assert(sizeof(TransformGroup) == 20);

// A point light of the light presets (field names as in the light files).
struct LightAttributes {
    float3 position;
    float3 direction;
    float3 diffuseColor;
    float attenuationRadius = 0.0f;
    float pointRadius = 0.0f;
    float spotFalloffCosine = 0.0f;
    float spotMaxCosine = 0.0f;
    float3 specularColor;
    float shadowOffset = 0.0f;
    float attenuationExponent = 0.0f;
    float flickerIntensity = 0.0f;
    uint32_t groupBits = 0;

    bool operator==(const LightAttributes &) const = default;
};
static_assert(sizeof(LightAttributes) == 80);
using SceneLight = LightAttributes;

// A TMEM load as recorded when its command was decoded (replayed at submission).
struct LoadOperation {
    enum Type : uint32_t { Tile = 0, Block = 1, TLUT = 2 };
    uint32_t type = Tile;
    TileDescriptor tile;
    TextureImage textureImage;
    uint8_t tileIndex = 0;
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;  // dxt of a block load
};

// The CPU side of a texture tile of a draw call.
struct CallTile {
    TileDescriptor tile;
    uint64_t textureReference = 0;  // texture hash, or tile-copy id when fromTileCopy
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t rowTexels = 0;
    uint32_t tlut = 0;
    int32_t minS = INT32_MAX;
    int32_t minT = INT32_MAX;
    int32_t maxS = INT32_MIN;
    int32_t maxT = INT32_MIN;
    uint8_t framebufferRangeStale = 0;
    uint8_t fromTileCopy = 0;
    uint16_t copyWidth = 0;
    uint16_t copyHeight = 0;
    uint8_t reinterpret = 0;
    uint8_t copySiz = 0;
    uint8_t copyFmt = 0;
    uint8_t exceedsTMEM = 0;
    uint8_t valid = 0;
};

// Per-call material values, filled at submission and uploaded by the framebuffer renderer.
struct DrawExtra {
    uint8_t bytes[108] = {};
};
static_assert(sizeof(DrawExtra) == 108);

} // namespace DLR
