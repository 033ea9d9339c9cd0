// The raster pixel shader: PSMain over RasterPS. RASTER_FLAT adds the flat colour input at
// location 2; RASTER_MULTISAMPLED reads a multisampled background depth; RASTER_UBER reads
// the description from DynamicRenderParams instead of specialisation constants. The second
// output is the blend factor of dual-source blending (location 0, index 1 after the build's
// rewrite).
#define RASTER_PIXEL
#include "raster_common.hlsl"

void PSMain(in float4 vertexPosition : SV_POSITION, [[vk::location(0)]] in float2 vertexUV : TEXCOORD,
            [[vk::location(1)]] in float4 vertexSmoothColor : COLOR0,
#ifdef RASTER_FLAT
            [[vk::location(2)]] nointerpolation in float4 vertexFlatColor : COLOR1,
#endif
            [[vk::location(0)]] out float4 pixelColor : SV_TARGET0, [[vk::location(1)]] out float4 pixelAlpha : SV_TARGET1) {
#ifndef RASTER_FLAT
    const float4 vertexFlatColor = vertexSmoothColor;
#endif
    float4 resultColor;
    float4 resultAlpha;
    if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, false, resultColor,
                  resultAlpha)) {
        discard;
    }
    pixelColor = resultColor;
    pixelAlpha = resultAlpha;
}
