// Conversions shared by presets, texture dumps and frame rendering: vectors and RDP records to
// and from JSON, N64 colours to and from floats, N64 depth words.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "dlr/services/rdp_records.h"
#include "dlr/services/vector_types.h"

namespace DLR {

// Arrays of floating-point numbers (a non-finite component is written as 0). The readers throw the JSON library's errors for something
// that is not an array, a short array or an element that is not a number.
nlohmann::json to_json_float3(const float3 &v);
// A float as the JSON number written for it: widened to double, 0 when not finite (JSON has no
// NaN or infinity, and a file holding null there would not read back).
double finiteJsonNumber(float x);
float3 from_json_float3(const nlohmann::json &json);
nlohmann::json to_json_float4(const float4 &v);
float4 from_json_float4(const nlohmann::json &json);

// The base of the renderer's presets: its "enabled" flag.
class PresetBase {
public:
    virtual ~PresetBase() = default;
    // "enabled" (false when absent); throws the library's type error for a non-boolean.
    virtual bool readJson(const nlohmann::json &json);
    virtual bool writeJson(nlohmann::json &json) const;
    bool operator==(const PresetBase &) const = default;

    bool enabled = true;
};

// The RDP records as texture dumps store them: every field an unsigned number under its name;
// a missing key reads as 0, a number beyond a field's range saturates.
void to_json(nlohmann::json &json, const TileDescriptor &tile);
void from_json(const nlohmann::json &json, TileDescriptor &tile);
void to_json(nlohmann::json &json, const TextureImage &image);
void from_json(const nlohmann::json &json, TextureImage &image);

// RGBA 5-5-5-1 (red in the top bits, alpha in bit 0) and RGBA 8-8-8-8 (red in the top byte).
float4 rgba16ToFloat4(uint16_t color);
uint16_t float4ToRgba16(const float4 &color);
float4 rgba32ToFloat4(uint32_t color);
uint32_t float4ToRgba32(const float4 &color);

// A 16-bit N64 depth-buffer word (3-bit exponent, 11-bit mantissa) as depth in 0..1.
float decodeN64Depth(uint16_t depth);

} // namespace DLR
