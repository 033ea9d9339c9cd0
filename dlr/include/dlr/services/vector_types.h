// Small float vectors.
#pragma once

namespace DLR {

struct float2 {
    float x = 0.0f, y = 0.0f;
    // Compares as floats: -0.0f equals 0.0f, and a NaN member makes a vector unequal to itself.
    bool operator==(const float2 &) const = default;
};

struct float3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    bool operator==(const float3 &) const = default;
};

struct float4 {
    // Initialising only x, y and z leaves w at 0, not 1.
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    bool operator==(const float4 &) const = default;
};

} // namespace DLR
