#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Bins the log2 luminance of every input texel.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "histogram_common.glsl"
layout(push_constant, std430) uniform LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
} gConstants;
layout(set = 0, binding = 1) uniform texture2D HDRTexture;
layout(set = 0, binding = 2, std430) buffer Histogram { uint LuminanceHistogram[]; };

uint luminanceBin(vec3 colour) {
    const float luminance = dot(colour, vec3(0.2126, 0.7152, 0.0722));
    if (luminance < 0.005) {
        return 0u;
    }
    const float position = clamp((log2(luminance) - gConstants.minLuminance) * gConstants.oneOverLuminanceRange, 0.0, 1.0);
    return uint(position * 254.0 + 1.0);
}

void main() {
    const uint local = gl_LocalInvocationIndex;
    for (uint i = local; i < HistogramBins; i += 64u) {
        HistogramShared[i] = 0u;
    }
    barrier();
    const uvec2 p = gl_GlobalInvocationID.xy;
    if ((p.x < gConstants.inputWidth) && (p.y < gConstants.inputHeight)) {
        atomicAdd(HistogramShared[luminanceBin(texelFetch(HDRTexture, ivec2(p), 0).rgb)], 1u);
    }
    barrier();
    for (uint i = local; i < HistogramBins; i += 64u) {
        if (HistogramShared[i] != 0u) {
            atomicAdd(LuminanceHistogram[i], HistogramShared[i]);
        }
    }
}
