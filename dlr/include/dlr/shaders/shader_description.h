// The key of a raster shader: the RDP combiner and other-mode words of a draw call and the
// render flags the draw-call setup derives for it. A description is identified by the hash of
// its 20-byte image; the shaders see the same five words as `RenderParams`.
#pragma once

#include <cstdint>
#include <string>

namespace DLR {

// Bits of ShaderDescription::flags (`RenderFlags` in the shaders).
namespace RenderFlag {
constexpr uint32_t Rect = 1u << 0;                  // the draw is a rectangle
constexpr uint32_t NoDepthClip = 1u << 1;           // depth clamp instead of near/far clipping
constexpr uint32_t Culling = 1u << 2;
constexpr uint32_t SmoothShading = 1u << 3;         // no separate flat colour
constexpr uint32_t NativeBilinear = 1u << 4;        // bilinear instead of three-point filtering
constexpr uint32_t BlenderTranslucent = 1u << 5;    // two-cycle "pixel over memory" blend
constexpr uint32_t BlenderMemoryBlend = 1u << 6;    // two-cycle memory-reading blend
constexpr uint32_t DynamicTiles = 1u << 7;          // tiles are not uniform: the shader reads the records
constexpr uint32_t RawTMEM = 1u << 8;               // a tile has no fast sampling path
constexpr uint32_t Tile0CmsShift = 9;               // two bits each
constexpr uint32_t Tile0CmtShift = 11;
constexpr uint32_t Tile1CmsShift = 13;
constexpr uint32_t Tile1CmtShift = 15;
constexpr uint32_t UsesTexel0 = 1u << 17;
constexpr uint32_t UsesTexel1 = 1u << 18;
constexpr uint32_t Tile0NativeSamplerShift = 19;    // four bits each
constexpr uint32_t Tile1NativeSamplerShift = 23;
constexpr uint32_t Upscale = 1u << 27;
constexpr uint32_t ScaleLOD = 1u << 28;
constexpr uint32_t HDR = 1u << 29;
constexpr uint32_t SampleCountShift = 30;           // two bits: log2 of the sample count
} // namespace RenderFlag

// SpecIds of the description's words in the specialisable SPIR-V raster shaders (the vertex
// shaders declare only the other-mode words and the flags).
namespace RasterSpecId {
constexpr uint32_t OtherModeL = 0;      // rpOtherModeL
constexpr uint32_t OtherModeH = 1;      // rpOtherModeH
constexpr uint32_t ColorCombinerL = 2;  // rpColorCombinerL
constexpr uint32_t ColorCombinerH = 3;  // rpColorCombinerH
constexpr uint32_t FlagsValue = 4;      // rpFlagsValue
} // namespace RasterSpecId

struct ShaderDescription {
    uint32_t ccL = 0;
    uint32_t ccH = 0;
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;

    // XXH3-64 (seed 0) of the 20 bytes ccL, ccH, omL, omH, flags in memory order: the identity of
    // the description. Descriptions are never compared word by word.
    uint64_t hash() const;

    // HLSL statements declaring a local `RenderParams rp` holding the five words.
    std::string toHLSL() const;
};

static_assert(sizeof(ShaderDescription) == 20, "the description's image is five packed words");

// The blender's fast-path approximation of the draw (flags bits 5 and 6) from the other-mode
// words. nonStandard marks a blend with no fast path, which the draw-call setup reports in
// developer mode: "Unable to provide a fast rendering path for blender with non-standard
// behavior. The render mode might not be intentional."
struct BlenderApproximation {
    uint32_t flags = 0;  // 0, RenderFlag::BlenderTranslucent or RenderFlag::BlenderMemoryBlend
    bool nonStandard = false;
};

BlenderApproximation approximateBlender(uint32_t omL, uint32_t omH);

} // namespace DLR
