// The raster work of every raster pipeline: RasterVS and RasterPS, written once for the uber
// shaders (the description read per draw from DynamicRenderParams) and the specialisable
// modules (the description as specialisation constants), so both draw the same pixels.
//
// The RDP model: the colour and alpha combiner (A - B) * C + D per cycle, two cycles chained
// through COMBINED; alpha compare; the blender (P * A + M * B) / (A + B) in one or two cycles;
// dither; coverage into alpha; tile clamp, mirror, mask and shift with point or bilinear
// texture filtering. Where the blender reads the framebuffer the result is written as
// colour * s + memory * (1 - s) and fixed-function dual-source blending does the final blend.
//
// Records are laid out by std430 rules, so three-component members are float arrays: the
// structured buffers keep the byte sizes of the CPU records (RDPParams 128, RDPTile 64,
// GPUTile 52, RenderIndices 20, RenderParams 20).
//
// No loops (the specialiser takes no loop-carried phi): everything is written out.

struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    uint flags;
};

struct RDPParamsRecord {
    float4 primColor;
    float2 primLOD;
    float2 primDepth;
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float keyCenter[3];
    float keyScale[3];
    int convertK[6];
};

struct RDPTileRecord {
    int fmt;
    int siz;
    int stride;
    int address;
    int palette;
    int masks;
    int maskt;
    float shifts;
    float shiftt;
    float uls;
    float ult;
    float lrs;
    float lrt;
    int cms;
    int cmt;
    uint nativeSampler;
};

struct GPUTileRecord {
    float ulScale[2];
    float tcScale[2];
    uint texelShift[2];
    uint texelMask[2];
    uint textureIndex;
    float textureDimensions[3];
    uint flags;
};

struct RenderIndicesRecord {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor;
};

struct RasterParamsBlock {
    uint renderIndex;
    uint padding0;
    uint padding1;
    uint padding2;
    float2 screenScale;
    float2 screenOffset;
};

struct FrameParamsBlock {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
};

struct FramebufferParamsBlock {
    float2 resolution;
    float2 resolutionScale;
    float horizontalMisalignment;
};

[[vk::push_constant]] ConstantBuffer<RasterParamsBlock> gRasterParams;
[[vk::binding(1, 0)]] ConstantBuffer<FrameParamsBlock> FrParams;
[[vk::binding(2, 0)]] StructuredBuffer<RDPParamsRecord> instanceRDPParams;
[[vk::binding(3, 0)]] StructuredBuffer<RDPTileRecord> RDPTiles;
[[vk::binding(4, 0)]] StructuredBuffer<GPUTileRecord> GPUTiles;
[[vk::binding(5, 0)]] StructuredBuffer<RenderIndicesRecord> instanceRenderIndices;
#ifdef RASTER_UBER
[[vk::binding(6, 0)]] StructuredBuffer<RenderParams> DynamicRenderParams;
#endif
[[vk::binding(0, 3)]] ConstantBuffer<FramebufferParamsBlock> FbParams;
#ifdef RASTER_PIXEL
// The size of the two texture arrays: the layout's count, written into the module as this
// constant's default before the module is used.
[[vk::constant_id(5)]] const uint RasterTextureCount = 1;
[[vk::binding(0, 1)]] Texture2D<float4> gTextures[RasterTextureCount];
[[vk::binding(0, 2)]] Texture1D<uint> gTMEM[RasterTextureCount];
#ifdef RASTER_MULTISAMPLED
[[vk::binding(2, 3)]] Texture2DMS<float> gBackgroundDepth;
#else
[[vk::binding(2, 3)]] Texture2D<float> gBackgroundDepth;
#endif
#endif

// The description of the draw.
#ifdef RASTER_UBER
RenderParams getRenderParams() {
    return DynamicRenderParams[instanceRenderIndices[gRasterParams.renderIndex].instanceIndex];
}
#else
[[vk::constant_id(0)]] const uint rpOtherModeL = 0;
[[vk::constant_id(1)]] const uint rpOtherModeH = 0;
[[vk::constant_id(2)]] const uint rpColorCombinerL = 0;
[[vk::constant_id(3)]] const uint rpColorCombinerH = 0;
[[vk::constant_id(4)]] const uint rpFlagsValue = 0;

// Copied into a local so that code on the words becomes plain operations on OpSpecConstant.
RenderParams getRenderParams() {
    RenderParams rp;
    rp.ccL = rpColorCombinerL;
    rp.ccH = rpColorCombinerH;
    rp.omL = rpOtherModeL;
    rp.omH = rpOtherModeH;
    rp.flags = rpFlagsValue;
    return rp;
}
#endif

// Vertex work: positions to clip space with y up, then the screen transform of the draw (push
// constants); Vulkan's clip space has y down.
void RasterVS(const RenderParams rp, in float4 iPosition, in float2 iUV, in float4 iColor, out float4 oPosition,
              out float2 oUV, out float4 oSmoothColor, out float4 oFlatColor) {
    float4 p = iPosition;
    if ((rp.flags & 1u) == 0u) {
        // Triangles arrive in framebuffer pixels (y down) with depth and w; rectangles as the
        // unit-square template their screen transform places.
        const float2 ndc = float2(p.x * 2.0 / FbParams.resolution.x - 1.0, 1.0 - p.y * 2.0 / FbParams.resolution.y);
        p = float4(ndc * p.w, p.z * p.w, p.w);
    }
    oPosition = float4(p.xy * gRasterParams.screenScale + gRasterParams.screenOffset * p.w, p.z, p.w);
    oPosition.y = -oPosition.y;
    oUV = iUV;
    oSmoothColor = iColor;
    oFlatColor = iColor;
}

// Per-pixel noise bits of a frame.
uint hashNoise(uint x, uint y, uint frame) {
    uint h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ frame * 0xCB1AB31Fu;
    h = (h ^ (h >> 13)) * 0x5BD1E995u;
    h = h ^ (h >> 15);
    return h;
}

#ifdef RASTER_PIXEL

// ---------------------------------------------------------------------------------------
// Textures

// The texture of a draw: its index is the same for the whole draw, so the array is indexed
// dynamically (no descriptor indexing needed).
float4 loadTexture(uint index, int2 coord) {
    return gTextures[(index < RasterTextureCount) ? index : 0u].Load(int3(coord, 0));
}

// One tile coordinate in tile texels: clamp to the tile (cm bit 1), then mask with mirror
// (cm bit 0) when the mask is set (mask = 1 << n).
int wrapTexel(int i, int cm, int mask, int extent) {
    int r = i;
    if ((cm & 2) != 0) {
        r = clamp(r, 0, max(extent, 0));
    }
    if (mask != 0) {
        const int m = r & (mask - 1);
        r = (((cm & 1) != 0) && ((r & mask) != 0)) ? (mask - 1 - m) : m;
    }
    return r;
}

// Raw TMEM: the draw's 4 KB TMEM image (N64 byte order), decoded here by the tile's format.
// The four taps of a sample are decoded together, one tap per vector component, so that the
// decoding is written out once per tile.
uint tmemByte(uint textureIndex, uint address) {
    return gTMEM[(textureIndex < RasterTextureCount) ? textureIndex : 0u].Load(int2(int(address & 4095u), 0));
}

// The uber shaders fetch the four taps in a loop: software rasterisers compile every fetch
// from an indexed texture array at great length, so it is written once. The specialisable
// modules take no loops (their specialiser resolves no loop-carried values).
uint4 tmemBytes(uint textureIndex, uint4 address) {
#ifdef RASTER_UBER
    uint bytes[4] = {0u, 0u, 0u, 0u};
    [loop] for (uint k = 0u; k < 4u; k++) {
        bytes[k] = tmemByte(textureIndex, address[k]);
    }
    return uint4(bytes[0], bytes[1], bytes[2], bytes[3]);
#else
    return uint4(tmemByte(textureIndex, address.x), tmemByte(textureIndex, address.y), tmemByte(textureIndex, address.z),
                 tmemByte(textureIndex, address.w));
#endif
}

// TMEM bytes of tile texel rows t: odd rows have the 32-bit halves of each 64-bit word swapped;
// positions wrap inside the tile's half (RGBA32 and palette tiles) or all of TMEM.
uint4 tmemRowBytes(uint textureIndex, const RDPTileRecord tile, uint4 t, uint4 offsetInRow, uint wrapMask, uint base) {
    uint4 a = uint(tile.address) + t * uint(tile.stride) + offsetInRow;
    a = a ^ ((t & 1u) * 4u);
    return tmemBytes(textureIndex, ((a & wrapMask) | base) & 4095u);
}

float4 expand5(uint4 v) { return float4((v << 3) | (v >> 2)); }

// The four texels of the tile at tile texels (s, t), as rows of byte values 0 to 255. `tlut`
// is other mode H bits 14 and 15. YUV texels come as (Y, U, V, 255), U and V biased by 128.
float4x4 rawTMEMTexels(uint textureIndex, const RDPTileRecord tile, uint4 s, uint4 t, uint tlut) {
    const uint fmt = uint(tile.fmt);
    const uint siz = uint(tile.siz);
    const bool rgba32 = (fmt == 0u) && (siz == 3u);
    const bool yuv = (fmt == 1u) && (siz == 2u);
    const bool hasTLUT = ((tlut & 0x8000u) != 0u) && (siz <= 1u);
    const uint wrapMask = (rgba32 || hasTLUT) ? 2047u : 4095u;
    // YUV16: each pair of texels shares U Y0 V Y1.
    const uint4 offset = yuv ? ((s & ~1u) << 1) : ((s << (rgba32 ? 2u : min(siz, 3u))) >> 1);
    const uint base2 = rgba32 ? 2048u : 0u;
    const uint4 offset2 = rgba32 ? offset : (offset + 2u);
    const uint4 b0 = tmemRowBytes(textureIndex, tile, t, offset, wrapMask, 0u);
    const uint4 b1 = tmemRowBytes(textureIndex, tile, t, offset + 1u, wrapMask, 0u);
    const uint4 b2 = tmemRowBytes(textureIndex, tile, t, offset2, wrapMask, base2);
    const uint4 b3 = tmemRowBytes(textureIndex, tile, t, offset2 + 1u, wrapMask, base2);
    const bool4 odd = (s & 1u) != 0u;
    const uint4 nibble = odd ? (b0 & 15u) : (b0 >> 4);
    uint4 entry = b0 * 256u + b1;
    if (hasTLUT) {
        const uint4 p = 2048u + ((siz == 0u) ? ((uint(tile.palette) << 4) | nibble) : b0) * 8u;
        entry = tmemBytes(textureIndex, p) * 256u + tmemBytes(textureIndex, p + 1u);
    }
    const bool ia16 = hasTLUT ? ((tlut & 0x4000u) != 0u) : (fmt == 3u);

    // I8, and CI8 without a palette.
    float4 r = float4(b0), g = float4(b0), b = float4(b0), a = float4(b0);
    if (yuv) {
        r = float4(odd ? b3 : b1);
        g = float4(b0);
        b = float4(b2);
        a = float4(255.0, 255.0, 255.0, 255.0);
    }
    else if (rgba32) {
        g = float4(b1);
        b = float4(b2);
        a = float4(b3);
    }
    else if ((hasTLUT || (siz == 2u)) && ia16) {
        r = float4(entry >> 8);
        g = r;
        b = r;
        a = float4(entry & 255u);
    }
    else if (hasTLUT || (siz == 2u)) {
        r = expand5((entry >> 11) & 31u);
        g = expand5((entry >> 6) & 31u);
        b = expand5((entry >> 1) & 31u);
        a = float4((entry & 1u) * 255u);
    }
    else if (siz == 0u) {
        const uint4 i = nibble & 14u;
        r = (fmt == 3u) ? float4((i << 4) | (i << 1) | (i >> 2)) : float4(nibble * 17u);
        g = r;
        b = r;
        a = (fmt == 3u) ? float4((nibble & 1u) * 255u) : r;
    }
    else if (fmt == 3u) {
        r = float4((b0 >> 4) * 17u);
        g = r;
        b = r;
        a = float4((b0 & 15u) * 17u);
    }
    return float4x4(float4(r.x, g.x, b.x, a.x), float4(r.y, g.y, b.y, a.y), float4(r.z, g.z, b.z, a.z),
                    float4(r.w, g.w, b.w, a.w));
}

// The texture filter's conversion of YUV texels (rows of bytes) to RGB with K0 to K3 in 1/128.
float4x4 convertYUV(float4x4 yuv, RDPParamsRecord params) {
    const float4 y = float4(yuv[0].x, yuv[1].x, yuv[2].x, yuv[3].x);
    const float4 u = float4(yuv[0].y, yuv[1].y, yuv[2].y, yuv[3].y) - 128.0;
    const float4 v = float4(yuv[0].z, yuv[1].z, yuv[2].z, yuv[3].z) - 128.0;
    precise const float4 r = clamp(y + float(params.convertK[0]) * v / 128.0, 0.0, 255.0);
    precise const float4 g = clamp(y + (float(params.convertK[1]) * u + float(params.convertK[2]) * v) / 128.0, 0.0, 255.0);
    precise const float4 b = clamp(y + float(params.convertK[3]) * u / 128.0, 0.0, 255.0);
    return float4x4(float4(r.x, g.x, b.x, yuv[0].w), float4(r.y, g.y, b.y, yuv[1].w), float4(r.z, g.z, b.z, yuv[2].w),
                    float4(r.w, g.w, b.w, yuv[3].w));
}

float4 textureTexel(const GPUTileRecord gpuTile, int2 tileCoord) {
    const int2 size = int2(int(gpuTile.textureDimensions[0]), int(gpuTile.textureDimensions[1]));
    int2 texel = int2(float2(tileCoord) * float2(gpuTile.tcScale[0], gpuTile.tcScale[1]));
    texel = clamp(texel, int2(0, 0), max(size - 1, int2(0, 0)));
    return loadTexture(gpuTile.textureIndex, texel);
}

// A tile sampled at texture coordinate uv (texels before the tile's shift): point sampling,
// or bilinear for filter 2 (G_TF_BILERP) and 3 (average). Both take four taps (the same four
// for point sampling), from the texture set or, for a tile that can sample more than TMEM
// holds (GPUTile flag bit 3), decoded from raw TMEM.
float4 sampleTile(uint tileIndex, float2 uv, uint filter, uint tlut, bool convert, RDPParamsRecord params) {
    const RDPTileRecord tile = RDPTiles[tileIndex];
    const GPUTileRecord gpuTile = GPUTiles[tileIndex];
    const float2 st = uv * float2(tile.shifts, tile.shiftt) - float2(tile.uls, tile.ult);
    const int2 extent = int2(floor(float2(tile.lrs - tile.uls, tile.lrt - tile.ult)));
    const bool bilinear = filter >= 2;
    const float2 p = bilinear ? (st - 0.5) : st;
    const float2 base = floor(p);
    const float2 f = bilinear ? (p - base) : float2(0.0, 0.0);
    const int2 i0 = int2(base);
    const int step = bilinear ? 1 : 0;
    const int s0 = wrapTexel(i0.x, tile.cms, tile.masks, extent.x);
    const int s1 = wrapTexel(i0.x + step, tile.cms, tile.masks, extent.x);
    const int t0 = wrapTexel(i0.y, tile.cmt, tile.maskt, extent.y);
    const int t1 = wrapTexel(i0.y + step, tile.cmt, tile.maskt, extent.y);
    float4x4 taps;
    if ((gpuTile.flags & 8u) != 0u) {
        taps = rawTMEMTexels(gpuTile.textureIndex, tile, uint4(s0, s1, s0, s1), uint4(t0, t0, t1, t1), tlut);
        if (convert && (tile.fmt == 1)) {
            taps = convertYUV(taps, params);
        }
        taps = taps / 255.0;
    }
    else {
#ifdef RASTER_UBER
        const int2 coords[4] = {int2(s0, t0), int2(s1, t0), int2(s0, t1), int2(s1, t1)};
        float4 texels[4] = {float4(0.0, 0.0, 0.0, 0.0), float4(0.0, 0.0, 0.0, 0.0), float4(0.0, 0.0, 0.0, 0.0),
                            float4(0.0, 0.0, 0.0, 0.0)};
        [loop] for (uint k = 0u; k < 4u; k++) {
            texels[k] = textureTexel(gpuTile, coords[k]);
        }
        taps = float4x4(texels[0], texels[1], texels[2], texels[3]);
#else
        taps = float4x4(textureTexel(gpuTile, int2(s0, t0)), textureTexel(gpuTile, int2(s1, t0)),
                        textureTexel(gpuTile, int2(s0, t1)), textureTexel(gpuTile, int2(s1, t1)));
#endif
    }
    return lerp(lerp(taps[0], taps[1], f.x), lerp(taps[2], taps[3], f.x), f.y);
}

// The LOD fraction of a tile at uv: with L the largest step in tile texels per pixel, the
// fraction of L between its two powers of two (L / 2^floor(log2 L) - 1); 0 when magnified.
float lodFraction(uint tileIndex, float2 uv) {
    const RDPTileRecord tile = RDPTiles[tileIndex];
    const float2 scale = float2(tile.shifts, tile.shiftt);
    const float2 dx = abs(ddx(uv) * scale);
    const float2 dy = abs(ddy(uv) * scale);
    const float l = max(max(dx.x, dx.y), max(dy.x, dy.y));
    float fraction = 0.0;
    if (l >= 1.0) {
        fraction = l / exp2(floor(log2(l))) - 1.0;
    }
    return saturate(fraction);
}

// ---------------------------------------------------------------------------------------
// The combiner

struct CombinerInputs {
    float4 texel0;
    float4 texel1;
    float4 prim;
    float4 shade;
    float4 env;
    float3 keyCenter;
    float3 keyScale;
    float noise;
    float lodFraction;
    float primLODFraction;
    float k4;
    float k5;
};

float3 colorInputA(uint sel, float4 combined, CombinerInputs inputs) {
    float3 v = float3(0.0, 0.0, 0.0);
    switch (sel) {
    case 0: v = combined.rgb; break;
    case 1: v = inputs.texel0.rgb; break;
    case 2: v = inputs.texel1.rgb; break;
    case 3: v = inputs.prim.rgb; break;
    case 4: v = inputs.shade.rgb; break;
    case 5: v = inputs.env.rgb; break;
    case 6: v = float3(1.0, 1.0, 1.0); break;
    case 7: v = float3(inputs.noise, inputs.noise, inputs.noise); break;
    default: break;
    }
    return v;
}

float3 colorInputB(uint sel, float4 combined, CombinerInputs inputs) {
    float3 v = float3(0.0, 0.0, 0.0);
    switch (sel) {
    case 0: v = combined.rgb; break;
    case 1: v = inputs.texel0.rgb; break;
    case 2: v = inputs.texel1.rgb; break;
    case 3: v = inputs.prim.rgb; break;
    case 4: v = inputs.shade.rgb; break;
    case 5: v = inputs.env.rgb; break;
    case 6: v = inputs.keyCenter; break;
    case 7: v = float3(inputs.k4, inputs.k4, inputs.k4); break;
    default: break;
    }
    return v;
}

float3 colorInputC(uint sel, float4 combined, CombinerInputs inputs) {
    float3 v = float3(0.0, 0.0, 0.0);
    switch (sel) {
    case 0: v = combined.rgb; break;
    case 1: v = inputs.texel0.rgb; break;
    case 2: v = inputs.texel1.rgb; break;
    case 3: v = inputs.prim.rgb; break;
    case 4: v = inputs.shade.rgb; break;
    case 5: v = inputs.env.rgb; break;
    case 6: v = inputs.keyScale; break;
    case 7: v = combined.aaa; break;
    case 8: v = inputs.texel0.aaa; break;
    case 9: v = inputs.texel1.aaa; break;
    case 10: v = inputs.prim.aaa; break;
    case 11: v = inputs.shade.aaa; break;
    case 12: v = inputs.env.aaa; break;
    case 13: v = float3(inputs.lodFraction, inputs.lodFraction, inputs.lodFraction); break;
    case 14: v = float3(inputs.primLODFraction, inputs.primLODFraction, inputs.primLODFraction); break;
    case 15: v = float3(inputs.k5, inputs.k5, inputs.k5); break;
    default: break;
    }
    return v;
}

float3 colorInputD(uint sel, float4 combined, CombinerInputs inputs) {
    float3 v = float3(0.0, 0.0, 0.0);
    switch (sel) {
    case 0: v = combined.rgb; break;
    case 1: v = inputs.texel0.rgb; break;
    case 2: v = inputs.texel1.rgb; break;
    case 3: v = inputs.prim.rgb; break;
    case 4: v = inputs.shade.rgb; break;
    case 5: v = inputs.env.rgb; break;
    case 6: v = float3(1.0, 1.0, 1.0); break;
    default: break;
    }
    return v;
}

// Alpha inputs A, B and D.
float alphaInputABD(uint sel, float4 combined, CombinerInputs inputs) {
    float v = 0.0;
    switch (sel) {
    case 0: v = combined.a; break;
    case 1: v = inputs.texel0.a; break;
    case 2: v = inputs.texel1.a; break;
    case 3: v = inputs.prim.a; break;
    case 4: v = inputs.shade.a; break;
    case 5: v = inputs.env.a; break;
    case 6: v = 1.0; break;
    default: break;
    }
    return v;
}

float alphaInputC(uint sel, float4 combined, CombinerInputs inputs) {
    float v = 0.0;
    switch (sel) {
    case 0: v = inputs.lodFraction; break;
    case 1: v = inputs.texel0.a; break;
    case 2: v = inputs.texel1.a; break;
    case 3: v = inputs.prim.a; break;
    case 4: v = inputs.shade.a; break;
    case 5: v = inputs.env.a; break;
    case 6: v = inputs.primLODFraction; break;
    default: break;
    }
    return v;
}

// One combiner cycle with its eight fields.
float4 combineCycle(uint a, uint b, uint c, uint d, uint aa, uint ab, uint ac, uint ad, float4 combined,
                    CombinerInputs inputs) {
    // precise: the same rounding in the uber and the specialised shaders (no fused operations).
    precise float4 r;
    r.rgb = (colorInputA(a, combined, inputs) - colorInputB(b, combined, inputs)) * colorInputC(c, combined, inputs) +
            colorInputD(d, combined, inputs);
    r.a = (alphaInputABD(aa, combined, inputs) - alphaInputABD(ab, combined, inputs)) *
              alphaInputC(ac, combined, inputs) +
          alphaInputABD(ad, combined, inputs);
    return saturate(r);
}

// Cycle 0 of the combine command (the first of two cycles).
float4 combineFirst(const RenderParams rp, float4 combined, CombinerInputs inputs) {
    return combineCycle((rp.ccL >> 20) & 15, (rp.ccH >> 28) & 15, (rp.ccL >> 15) & 31, (rp.ccH >> 15) & 7,
                        (rp.ccL >> 12) & 7, (rp.ccH >> 12) & 7, (rp.ccL >> 9) & 7, (rp.ccH >> 9) & 7, combined, inputs);
}

// Cycle 1 of the combine command: the second of two cycles, and the only one in one-cycle mode.
float4 combineSecond(const RenderParams rp, float4 combined, CombinerInputs inputs) {
    return combineCycle((rp.ccL >> 5) & 15, (rp.ccH >> 24) & 15, rp.ccL & 31, (rp.ccH >> 6) & 7, (rp.ccH >> 21) & 7,
                        (rp.ccH >> 3) & 7, (rp.ccH >> 18) & 7, rp.ccH & 7, combined, inputs);
}

// ---------------------------------------------------------------------------------------
// The blender, on colours written as k + beta * memory (memory itself is (0, 1)).

struct BlendValue {
    float3 k;
    float beta;
};

BlendValue blendColorInput(uint sel, BlendValue pixel, float4 blendColor, float4 fogColor) {
    BlendValue v;
    v.k = pixel.k;
    v.beta = pixel.beta;
    if (sel == 1) {
        v.k = float3(0.0, 0.0, 0.0);
        v.beta = 1.0;
    }
    else if (sel == 2) {
        v.k = blendColor.rgb;
        v.beta = 0.0;
    }
    else if (sel == 3) {
        v.k = fogColor.rgb;
        v.beta = 0.0;
    }
    return v;
}

float blendAlphaA(uint sel, float pixelAlpha, float fogAlpha, float shadeAlpha) {
    float v = 0.0;
    switch (sel) {
    case 0: v = pixelAlpha; break;
    case 1: v = fogAlpha; break;
    case 2: v = shadeAlpha; break;
    default: break;
    }
    return v;
}

// Memory alpha (input 1) reads as full coverage.
float blendAlphaB(uint sel, float a) {
    float v = 0.0;
    switch (sel) {
    case 0: v = 1.0 - a; break;
    case 1: v = 1.0; break;
    case 2: v = 1.0; break;
    default: break;
    }
    return v;
}

// One blender cycle with fields P, A, M, B; without blending it passes P.
BlendValue blendCycle(uint p, uint a, uint m, uint b, bool blend, BlendValue pixel, float pixelAlpha, float shadeAlpha,
                      float4 blendColor, float4 fogColor) {
    const BlendValue pv = blendColorInput(p, pixel, blendColor, fogColor);
    BlendValue result = pv;
    if (blend) {
        const BlendValue mv = blendColorInput(m, pixel, blendColor, fogColor);
        const float av = blendAlphaA(a, pixelAlpha, fogColor.a, shadeAlpha);
        const float bv = blendAlphaB(b, av);
        precise const float sum = av + bv;
        precise const float inv = (sum > 0.0) ? (1.0 / sum) : 0.0;
        precise const float3 k = (pv.k * av + mv.k * bv) * inv;
        precise const float beta = (pv.beta * av + mv.beta * bv) * inv;
        result.k = k;
        result.beta = beta;
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Noise and dither


static const float MagicSquare[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
static const float BayerMatrix[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};

// ---------------------------------------------------------------------------------------
// The pixel

bool RasterPS(const RenderParams rp, float4 vertexPosition, float2 vertexUV, float4 vertexSmoothColor,
              float4 vertexFlatColor, bool outputDepth, out float4 resultColor, out float4 resultAlpha) {
    const RenderIndicesRecord indices = instanceRenderIndices[gRasterParams.renderIndex];
    const RDPParamsRecord params = instanceRDPParams[indices.instanceIndex];
    const uint cycleType = (rp.omH >> 20) & 3;
    const uint2 pixel = uint2(vertexPosition.xy);
    const uint noiseBits = hashNoise(pixel.x, pixel.y, FrParams.frameCount);

    CombinerInputs inputs;
    inputs.texel0 = float4(0.0, 0.0, 0.0, 0.0);
    inputs.texel1 = float4(0.0, 0.0, 0.0, 0.0);
    inputs.prim = params.primColor;
    inputs.shade = ((rp.flags & 8u) != 0) ? vertexSmoothColor : vertexFlatColor;
    inputs.env = params.envColor;
    inputs.keyCenter = float3(params.keyCenter[0], params.keyCenter[1], params.keyCenter[2]);
    inputs.keyScale = float3(params.keyScale[0], params.keyScale[1], params.keyScale[2]);
    inputs.noise = float(noiseBits & 255u) / 255.0;
    inputs.lodFraction = 0.0;
    inputs.primLODFraction = params.primLOD.x;
    inputs.k4 = float(params.convertK[4]) / 255.0;
    inputs.k5 = float(params.convertK[5]) / 255.0;

    const uint filter = (rp.omH >> 12) & 3;
    const bool copyMode = cycleType == 2;
    const bool usesTexel0 = copyMode || ((rp.flags & (1u << 17)) != 0);
    const bool usesTexel1 = !copyMode && ((rp.flags & (1u << 18)) != 0);
    // Texture conversion (other mode H bits 9 to 11): 6 filters only; 5 (filter and convert)
    // converts the second texel; any other converts both. Only YUV tiles convert.
    const uint textureConvert = (rp.omH >> 9) & 7u;
    const uint tlut = rp.omH & 0xC000u;
    if ((usesTexel0 || usesTexel1) && (indices.rdpTileCount > 0)) {
        const uint second = indices.rdpTileIndex + min(indices.rdpTileCount - 1, 1u);
        if (usesTexel0) {
            inputs.texel0 = sampleTile(indices.rdpTileIndex, vertexUV, copyMode ? 0 : filter, tlut,
                                       (textureConvert != 6u) && (textureConvert != 5u), params);
        }
        if (usesTexel1) {
            inputs.texel1 = sampleTile(second, vertexUV, filter, tlut, textureConvert != 6u, params);
        }
        inputs.lodFraction = lodFraction(indices.rdpTileIndex, vertexUV);
    }

    float4 combined = float4(0.0, 0.0, 0.0, 0.0);
    bool keep = true;
    if (cycleType == 3) {
        combined = params.blendColor;
    }
    else if (copyMode) {
        combined = inputs.texel0;
        keep = ((rp.omL & 3) == 0) || (combined.a > 0.0);
    }
    else {
        if (cycleType == 1) {
            combined = combineFirst(rp, combined, inputs);
            // The second cycle's TEXEL0 is the other texel, and its TEXEL1 the first.
            const float4 t0 = inputs.texel0;
            inputs.texel0 = inputs.texel1;
            inputs.texel1 = t0;
        }
        combined = combineSecond(rp, combined, inputs);

        const uint alphaCompare = rp.omL & 3;
        if (alphaCompare == 1) {
            keep = combined.a >= params.blendColor.a;
        }
        else if (alphaCompare == 3) {
            keep = combined.a >= float((noiseBits >> 8) & 255u) / 255.0;
        }
    }

    // Z mode decal: only where the fragment lies on the background depth.
    if (((rp.omL & 16u) != 0) && (((rp.omL >> 10) & 3) == 3) && !copyMode) {
#ifdef RASTER_MULTISAMPLED
        const float background = gBackgroundDepth.Load(int2(pixel), 0);
#else
        const float background = gBackgroundDepth.Load(int3(int2(pixel), 0));
#endif
        keep = keep && (abs(vertexPosition.z - background) <= (1.0 / 1024.0));
    }

    // Dither (RGB dither of other mode H bits 6 and 7): a zero-mean offset of the 8-bit
    // colour by the magic square, the Bayer matrix or noise.
    const uint ditherMode = (rp.omH >> 6) & 3;
    const uint cell = (pixel.y & 3) * 4 + (pixel.x & 3);
    const float pattern = (ditherMode == 1) ? BayerMatrix[cell] : MagicSquare[cell];
    if (!copyMode && (ditherMode != 3)) {
        const float d = (ditherMode == 2) ? float((noiseBits >> 16) & 7u) : pattern;
        combined.rgb = saturate(combined.rgb + (d - 3.5) / 255.0 * FrParams.ditherNoiseStrength);
    }
    // Alpha dither (bits 4 and 5): the colour's pattern, its inverse, noise, or none.
    const uint alphaDitherMode = (rp.omH >> 4) & 3;
    if (!copyMode && (cycleType != 3) && (alphaDitherMode != 3)) {
        const float d = (alphaDitherMode == 0) ? pattern
                      : (alphaDitherMode == 1) ? (7.0 - pattern)
                                               : float((noiseBits >> 24) & 7u);
        combined.a = saturate(combined.a + (d - 3.5) / 255.0 * FrParams.ditherNoiseStrength);
    }

    BlendValue value;
    value.k = combined.rgb;
    value.beta = 0.0;
    if (!copyMode && (cycleType != 3)) {
        const bool forceBlend = (rp.omL & (1u << 14)) != 0;
        if (cycleType == 1) {
            value = blendCycle((rp.omL >> 30) & 3, (rp.omL >> 26) & 3, (rp.omL >> 22) & 3, (rp.omL >> 18) & 3, true,
                               value, combined.a, inputs.shade.a, params.blendColor, params.fogColor);
            value = blendCycle((rp.omL >> 28) & 3, (rp.omL >> 24) & 3, (rp.omL >> 20) & 3, (rp.omL >> 16) & 3,
                               forceBlend, value, combined.a, inputs.shade.a, params.blendColor, params.fogColor);
        }
        else {
            value = blendCycle((rp.omL >> 30) & 3, (rp.omL >> 26) & 3, (rp.omL >> 22) & 3, (rp.omL >> 18) & 3,
                               forceBlend, value, combined.a, inputs.shade.a, params.blendColor, params.fogColor);
        }
    }

    // Coverage into alpha: full coverage inside a primitive.
    float alpha = combined.a;
    if ((rp.omL & (1u << 13)) != 0) {
        alpha = ((rp.omL & (1u << 12)) != 0) ? combined.a : 1.0;
    }

    // colour * s + memory * (1 - s).
    const float s = saturate(1.0 - value.beta);
    resultColor.rgb = (s > 0.0) ? saturate(value.k / s) : float3(0.0, 0.0, 0.0);
    resultColor.a = alpha;
    resultAlpha = float4(0.0, 0.0, 0.0, s);
    if (indices.highlightColor != 0) {
        // The debugger's tint over what the call leaves in memory, at the tint's alpha:
        // (colour * s + memory * (1 - s)) * (1 - a) + tint * a, as one colour and factor.
        const uint h = indices.highlightColor;
        const float4 tint = float4(float(h >> 24), float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0;
        const float tinted = 1.0 - (1.0 - tint.a) * (1.0 - s);
        resultColor.rgb = (tinted > 0.0) ? saturate(((1.0 - tint.a) * s * resultColor.rgb + tint.a * tint.rgb) / tinted)
                                         : tint.rgb;
        resultAlpha = float4(0.0, 0.0, 0.0, tinted);
    }
    return keep;
}

#endif
