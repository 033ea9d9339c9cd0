#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Re-reads a colour texture as pixels of another N64 size and format. Each source texel is
// encoded as the framebuffer word of srcSiz and srcFmt (dithered), and the bits the
// destination pixel covers in the same row are decoded as dstSiz and dstFmt, through the
// TLUT for colour-indexed destinations (the palette's TMEM bytes as the texture cache holds them).
// Both copies hold the framebuffer at the same resolution scale: native pixel k of either covers
// the texel columns whose centres lie in [k * scale, (k + 1) * scale), and a destination texel
// reads the source texel at the same offset inside the covering source pixel.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(push_constant, std430) uniform FbReinterpretCB {
    uvec2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uvec2 ditherOffset;
    uint usesHDR;
    // The copies' horizontal and vertical resolution scale (two floats: a vec2 would move to 56).
    float resolutionScaleX;
    float resolutionScaleY;
} gReinterpret;
layout(set = 0, binding = 1) uniform texture2D gInputColor;
layout(set = 0, binding = 2) uniform utexture1D gInputTLUT;
layout(set = 0, binding = 3) writeonly uniform image2D gOutput;

const uint DitherPatternMagicSquare[16] = uint[16](0u, 6u, 1u, 7u, 4u, 2u, 5u, 3u, 3u, 5u, 2u, 4u, 7u, 1u, 6u, 0u);
const uint DitherPatternBayer[16] = uint[16](0u, 4u, 1u, 5u, 4u, 0u, 5u, 1u, 3u, 7u, 2u, 6u, 7u, 3u, 6u, 2u);

uint ditherValue(uvec2 coordinate, uint seed) {
    const uint index = ((coordinate.y & 3u) * 4u) + (coordinate.x & 3u);
    switch (gReinterpret.ditherPattern) {
    case 0u: return DitherPatternMagicSquare[index];
    case 1u: return DitherPatternBayer[index];
    case 2u: return seed & 7u;
    default: return 0u;
    }
}

uint initRand(uint val0, uint val1) {
    uint a = val0;
    uint b = val1;
    uint s = 0u;
    for (uint n = 0u; n < 16u; n++) {
        s += 0x9E3779B9u;
        a += ((b << 4) + 0xA341316Cu) ^ (b + s) ^ ((b >> 5) + 0xC8013EA4u);
        b += ((a << 4) + 0xAD90777Du) ^ (a + s) ^ ((a >> 5) + 0x7E95761Eu);
    }
    return a;
}

uint to8(float f) { return uint(roundEven(clamp(f, 0.0, 1.0) * 255.0)); }

// The framebuffer word of the source texel at column x of row y; rows map 1:1.
uint sourceWord(uint x, uint y) {
    const ivec2 size = textureSize(gInputColor, 0);
    const ivec2 t = min(ivec2(x, y), size - 1);
    const vec4 colour = texelFetch(gInputColor, t, 0);
    const uvec2 q = uvec2(x, y) + gReinterpret.ditherOffset;
    const uint dither = ditherValue(q, initRand(gReinterpret.ditherRandomSeed, y * gReinterpret.resolution.x + x));
    const uint siz = gReinterpret.srcSiz;
    const uint fmt = gReinterpret.srcFmt;
    if (siz == 2u && fmt == 0u) {
        const uvec3 c = min(uvec3(roundEven(clamp(colour.rgb * 255.0, 0.0, 255.0))) + dither, uvec3(255u)) >> 3;
        const float range = (gReinterpret.usesHDR != 0u) ? 65535.0 : 255.0;
        const uint cvg = uint(roundEven(max(colour.a, 0.0) * range)) % 8u;
        return (c.r << 11) | (c.g << 6) | (c.b << 1) | (((cvg & 4u) != 0u) ? 1u : 0u);
    }
    if (siz == 3u && fmt == 0u) {
        return (to8(colour.r) << 24) | (to8(colour.g) << 16) | (to8(colour.b) << 8) | to8(colour.a);
    }
    if (siz == 2u && fmt == 3u) {
        return (to8(colour.r) << 8) | to8(colour.a);
    }
    if (siz == 1u) {
        return (fmt == 3u) ? (((to8(colour.r) >> 4) << 4) | (to8(colour.a) >> 4)) : to8(colour.r);
    }
    if (siz == 0u) {
        return (fmt == 3u) ? (((to8(colour.r) >> 5) << 1) | (to8(colour.a) >> 7)) : (to8(colour.r) >> 4);
    }
    return 0u;
}

vec4 rgba5551(uint c) {
    const uvec3 v = uvec3((c >> 11) & 31u, (c >> 6) & 31u, (c >> 1) & 31u);
    return vec4(vec3((v << 3) | (v >> 2)) / 255.0, ((c & 1u) != 0u) ? 1.0 : 0.0);
}

// Palette entry i: bytes 8i and 8i + 1 of the palette's TMEM bytes, high byte first; 0 past
// the bytes held.
uint paletteEntry(uint i) {
    const int p = int(i * 8u);
    if (p + 1 >= textureSize(gInputTLUT, 0)) {
        return 0u;
    }
    return (texelFetch(gInputTLUT, p, 0).r << 8) | texelFetch(gInputTLUT, p + 1, 0).r;
}

vec4 decode(uint v, uint siz, uint fmt) {
    // tlutFormat: the other mode's TLUT bits plus 1 (0x8001 RGBA16, 0xC001 IA16), 0 for none;
    // colour-indexed pixels without a palette read as their index.
    if ((fmt == 2u) && (gReinterpret.tlutFormat != 0u)) {
        const uint entry = paletteEntry(v & 255u);
        if (gReinterpret.tlutFormat == 0xC001u) {
            return vec4(vec3(float(entry >> 8)), float(entry & 255u)) / 255.0;
        }
        return rgba5551(entry);
    }
    if (siz == 3u) {
        return vec4(float(v >> 24), float((v >> 16) & 255u), float((v >> 8) & 255u), float(v & 255u)) / 255.0;
    }
    if (siz == 2u) {
        return (fmt == 3u) ? vec4(vec3(float(v >> 8)), float(v & 255u)) / 255.0 : rgba5551(v);
    }
    if (siz == 1u) {
        return (fmt == 3u) ? vec4(vec3(float((v >> 4) * 17u)), float((v & 15u) * 17u)) / 255.0 : vec4(float(v) / 255.0);
    }
    if (fmt == 3u) {
        const uint i = v & 14u;
        return vec4(vec3(float((i << 4) | (i << 1) | (i >> 2)) / 255.0), float(v & 1u));
    }
    return vec4(float(v * 17u) / 255.0);
}

float columnScale() {
    const float s = gReinterpret.resolutionScaleX;
    return (s > 0.0) ? s : 1.0;
}

// The first texel column of native pixel k: the first whose centre lies at or past k * scale.
uint spanStart(uint k) {
    return uint(max(ceil(float(k) * columnScale() - 0.5), 0.0));
}

// The native pixel whose span holds texel column x.
uint nativePixel(uint x) {
    uint n = uint(floor((float(x) + 0.5) / columnScale()));
    if ((n > 0u) && (spanStart(n) > x)) {
        n--;
    }
    else if (spanStart(n + 1u) <= x) {
        n++;
    }
    return n;
}

// The texel column at offset inside native pixel k's span (its last one past the span's end).
uint spanTexel(uint k, uint offset) {
    const uint start = spanStart(k);
    const uint end = max(spanStart(k + 1u), start + 1u);
    return min(start + offset, end - 1u);
}

void main() {
    const uvec2 c = gl_GlobalInvocationID.xy;
    if ((c.x >= gReinterpret.resolution.x) || (c.y >= gReinterpret.resolution.y) || (gReinterpret.srcSiz > 3u) ||
        (gReinterpret.dstSiz > 3u)) {
        return;
    }
    const uint srcBits = 4u << gReinterpret.srcSiz;
    const uint dstBits = 4u << gReinterpret.dstSiz;
    const uint n = nativePixel(c.x);
    const uint offset = c.x - spanStart(n);
    const uint firstBit = n * dstBits;
    uint v = 0u;
    if (dstBits <= srcBits) {
        const uint word = sourceWord(spanTexel(firstBit / srcBits, offset), c.y);
        const uint shift = srcBits - dstBits - (firstBit % srcBits);
        v = (word >> shift) & ((dstBits == 32u) ? 0xFFFFFFFFu : ((1u << dstBits) - 1u));
    }
    else {
        const uint parts = dstBits / srcBits;
        const uint first = firstBit / srcBits;
        for (uint i = 0u; i < parts; i++) {
            v = (v << srcBits) | sourceWord(spanTexel(first + i, offset), c.y);
        }
    }
    imageStore(gOutput, ivec2(c), decode(v, gReinterpret.dstSiz, gReinterpret.dstFmt));
}
