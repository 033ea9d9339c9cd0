// The raster vertex shader: VSMain over RasterVS. RASTER_FLAT adds the flat colour output at
// location 2; RASTER_UBER reads the description from DynamicRenderParams instead of
// specialisation constants.
#include "raster_common.hlsl"

void VSMain([[vk::location(0)]] in float4 iPosition : POSITION, [[vk::location(1)]] in float2 iUV : TEXCOORD,
            [[vk::location(2)]] in float4 iColor : COLOR, out float4 oPosition : SV_POSITION,
            [[vk::location(0)]] out float2 oUV : TEXCOORD, [[vk::location(1)]] out float4 oSmoothColor : COLOR0
#ifdef RASTER_FLAT
            , [[vk::location(2)]] out float4 oFlatColor : COLOR1
#endif
) {
#ifndef RASTER_FLAT
    float4 oFlatColor;
#endif
    RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);
}
