// Conversions between N64 framebuffer words and colours or depths.
layout(push_constant, std430) uniform FbCommonCB {
    uvec2 offset;
    uvec2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
} gConstants;

const uint FMT_RGBA = 0u;
const uint FMT_CI = 2u;
const uint FMT_IA = 3u;
const uint FMT_I = 4u;
const uint FMT_DEPTH = 5u;

// The 4 x 4 dither matrices (magic square 0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0 and
// Bayer 0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2), one entry per nibble, entry 0 lowest:
// shifts instead of an indexed constant array, which a software device copies per thread.
const uvec2 DitherPatternMagicSquare = uvec2(0x35247160u, 0x06174253u);
const uvec2 DitherPatternBayer = uvec2(0x15045140u, 0x26376273u);

uint ditherMatrixEntry(uvec2 matrix, uint index) {
    return (((index < 8u) ? matrix.x : matrix.y) >> ((index & 7u) * 4u)) & 15u;
}

uint EndianSwapUINT(uint v, uint siz) {
    if (siz <= 1u) {
        return v;
    }
    if (siz == 2u) {
        return ((v << 8) & 0xFF00u) | ((v >> 8) & 0xFFu);
    }
    if (siz == 3u) {
        return (v << 24) | ((v << 8) & 0xFF0000u) | ((v >> 8) & 0xFF00u) | (v >> 24);
    }
    return 0u;
}

float Depth16ToFloat(uint v) {
    const uint e = (v & 0xE000u) >> 13;
    const uint m = (v & 0x1FFCu) >> 2;
    const uint z = (m << (6u - min(6u, e))) + (0x40000u - (0x40000u >> e));
    return float(z) / float(32768 * 8 - 1);
}

// The N64 16-bit depth word of a depth in 0..1 (two lowest bits 0).
uint FloatToDepth16(float d) {
    const uint z = uint(roundEven(clamp(d, 0.0, 1.0) * 262143.0));
    // Leading one bits from bit 17: the highest zero bit among the 18.
    const int highestZero = findMSB(~z & 0x3FFFFu);
    const uint e = uint(min(17 - highestZero, 7));
    const uint m = z >> (6u - min(6u, e));
    return (e << 13) | ((m << 2) & 0x1FFCu);
}

float widen5(uint c) { return float((c << 3) | (c >> 2)) / 255.0; }

vec4 RGBA16ToFloat4(uint v) {
    return vec4(widen5((v >> 11) & 31u), widen5((v >> 6) & 31u), widen5((v >> 1) & 31u), ((v & 1u) != 0u) ? 1.0 : 0.0);
}

vec4 RGBA32ToFloat4(uint v) {
    return vec4(float((v >> 24) & 255u), float((v >> 16) & 255u), float((v >> 8) & 255u), float(v & 255u)) / 255.0;
}

vec4 UINTToFloat4(uint v, uint siz, uint fmt) {
    if (siz == 1u) {
        return vec4(float(v) / 255.0);
    }
    if ((siz == 2u) && (fmt == FMT_RGBA)) {
        return RGBA16ToFloat4(v);
    }
    if ((siz == 3u) && (fmt == FMT_RGBA)) {
        return RGBA32ToFloat4(v);
    }
    return vec4(0.0);
}

// Values clamped to 0..255 convert through int: a software device emulates the unsigned
// conversion with several instructions.
uint FloatToUINT8(float f) { return uint(int(roundEven(clamp(f, 0.0, 1.0) * 255.0))); }

uint Float4ToRGBA16(vec4 colour, uint dither, bool usesHDR) {
    const uvec3 c8 = uvec3(ivec3(roundEven(clamp(colour.rgb * 255.0, 0.0, 255.0))));
    const float cvgRange = usesHDR ? 65535.0 : 255.0;
    const int cvg = int(roundEven(colour.a * cvgRange));
    const int cvgModulo = cvg - (cvg / 8) * 8;
    const uint alphaBit = ((cvgModulo & 4) != 0) ? 1u : 0u;
    const uvec3 c5 = min(c8 + uvec3(dither), uvec3(255u)) >> 3;
    return (c5.r << 11) | (c5.g << 6) | (c5.b << 1) | alphaBit;
}

uint Float4ToRGBA32(vec4 colour) {
    return (FloatToUINT8(colour.r) << 24) | (FloatToUINT8(colour.g) << 16) | (FloatToUINT8(colour.b) << 8) |
           FloatToUINT8(colour.a);
}

uint Float4ToUINT(vec4 colour, uint siz, uint fmt, bool oddColumn, uint dither, bool usesHDR) {
    if ((siz == 1u) && ((fmt == FMT_I) || (fmt == FMT_CI))) {
        return FloatToUINT8(oddColumn ? colour.g : colour.r);
    }
    if ((siz == 2u) && (fmt == FMT_RGBA)) {
        return Float4ToRGBA16(colour, dither, usesHDR);
    }
    if ((siz == 3u) && (fmt == FMT_RGBA)) {
        return Float4ToRGBA32(colour);
    }
    return 0u;
}

uint DitherPatternValue(uint pattern, uvec2 coordinate, uint seed) {
    const uint index = ((coordinate.y & 3u) * 4u) + (coordinate.x & 3u);
    if (pattern == 0u) {
        return ditherMatrixEntry(DitherPatternMagicSquare, index);
    }
    if (pattern == 1u) {
        return ditherMatrixEntry(DitherPatternBayer, index);
    }
    if (pattern == 2u) {
        return seed & 7u;
    }
    return 0u;
}

// Random numbers from rounds of the tiny encryption algorithm.
uint initRand(uint val0, uint val1, uint rounds) {
    uint a = val0;
    uint b = val1;
    uint s = 0u;
    for (uint n = 0u; n < rounds; n++) {
        s += 0x9E3779B9u;
        a += ((b << 4) + 0xA341316Cu) ^ (b + s) ^ ((b >> 5) + 0xC8013EA4u);
        b += ((a << 4) + 0xAD90777Du) ^ (a + s) ^ ((a >> 5) + 0x7E95761Eu);
    }
    return a;
}
