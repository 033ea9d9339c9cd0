// Post-blend noise: drawn over a call again, the add pipeline adds this output to the target
// and the subtract pipelines subtract it. NOISE_SEED picks the noise of each of the three.
#include "raster_common.hlsl"

// The uber vertex shader's outputs are taken so that the interfaces match; they seed the noise.
float4 PSMain(in float4 vertexPosition : SV_POSITION, [[vk::location(0)]] in float2 vertexUV : TEXCOORD,
              [[vk::location(1)]] in float4 vertexSmoothColor : COLOR0,
              [[vk::location(2)]] nointerpolation in float4 vertexFlatColor : COLOR1) : SV_TARGET0 {
    const uint2 pixel = uint2(vertexPosition.xy);
    const uint seed = asuint(vertexUV.x) ^ asuint(vertexUV.y) ^ asuint(vertexSmoothColor.a) ^ asuint(vertexFlatColor.a);
    const uint bits = hashNoise(pixel.x, pixel.y, FrParams.frameCount + NOISE_SEED + seed);
    const float n = float(bits & 7u) / 255.0;
    return float4(n, n, n, 0.0);
}
