#version 450
#extension GL_GOOGLE_include_directive : require
// The average log luminance of the histogram, adapted towards from the value kept in texel
// (0, 0) of LuminanceOutput. One group of 8 x 8 threads.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "histogram_common.glsl"
layout(push_constant, std430) uniform HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
} gConstants;
layout(set = 0, binding = 1, std430) readonly buffer Histogram { uint LuminanceHistogram[]; };
layout(set = 0, binding = 2, r32f) uniform image2D LuminanceOutput;

void main() {
    const uint local = gl_LocalInvocationIndex;
    // Each bin weighted by its index.
    for (uint i = local; i < HistogramBins; i += 64u) {
        HistogramShared[i] = LuminanceHistogram[i] * i;
    }
    barrier();
    for (uint stride = HistogramBins / 2u; stride > 0u; stride >>= 1) {
        for (uint i = local; i < stride; i += 64u) {
            HistogramShared[i] += HistogramShared[i + stride];
        }
        barrier();
    }
    if (local == 0u) {
        const uint darkCount = LuminanceHistogram[0];
        const float counted = float(max(int(gConstants.pixelCount) - int(darkCount), 1));
        const float averageBin = float(HistogramShared[0]) / counted - 1.0;
        const float averageLuminance = exp2(averageBin / 254.0 * gConstants.luminanceRange + gConstants.minLuminance);
        const float previous = imageLoad(LuminanceOutput, ivec2(0)).r;
        const float adapted = previous + (averageLuminance - previous) * (1.0 - exp(-gConstants.timeDelta * gConstants.tau));
        imageStore(LuminanceOutput, ivec2(0), vec4(adapted));
    }
}
