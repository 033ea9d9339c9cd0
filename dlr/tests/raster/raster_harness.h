// Draws through the raster pipelines on the Vulkan device (validation layer on): the GPU
// records at their byte layouts, the raster layout's four descriptor sets, a 4x4 texture,
// three vertex buffers and an RGBA8 target over a known background; and a CPU model of the
// RDP equations (from public RDP documentation) to compare the images with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "dlr/render/gpu_records.h"
#include "dlr/shaders/raster_shader.h"
#include "dlr/shaders/raster_shader_uber.h"
#include "dlr/shaders/shader_descriptor_sets.h"
#include "support/vulkan_test_device.h"

namespace raster_test {

using namespace rhi;

// Side length shared by the attachments, the viewport, the read-back and the model's pixel loop,
// so draw() and compareWithModel() agree on the image size.
constexpr uint32_t TargetSize = 32;

// G_SETCOMBINE fields of one cycle.
struct CombinerCycle {
    // Selector codes, not values: a and b take 4 bits when packed, c takes 5 and d takes 3.
    uint32_t a, b, c, d;      // colour
    // These take 3 bits each when packed.
    uint32_t aa, ab, ac, ad;  // alpha
};

// The combine command's words (low 24 bits of the first, then the second) for cycles 0 and 1.
inline void encodeCombiner(const CombinerCycle &c0, const CombinerCycle &c1, uint32_t &ccL, uint32_t &ccH) {
    // Fields are ORed in without masking, so a selector wider than its field would spill into its
    // neighbour. With c0.a = 1 and c0.c = 4 and the rest zero, ccL is 0x100000 | 0x20000 =
    // 0x120000. cycleFields() undoes this packing, so the shifts in both have to change together.
    ccL = (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c;
    ccH = (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ac << 18) | (c0.d << 15) | (c0.ab << 12) | (c0.ad << 9) |
          (c1.d << 6) | (c1.ab << 3) | c1.ad;
}

// Blender fields P, A, M, B of one cycle.
struct BlenderCycle {
    // Each selector takes 2 bits. Code 0 for p and m is the running colour, and for a it is the
    // combiner's alpha.
    uint32_t p, a, m, b;
};

// The two cycles interleave in the high 16 bits of the other mode L word: p, a, m and b of both
// sit in adjacent 2-bit pairs. With m = 1 in both cycles and the rest zero the result is 0x400000
// | 0x100000 = 0x500000. The low 16 bits stay zero, so a caller can OR in the mode bits that
// modelPixel() tests there, such as bit 14 for blending.
inline uint32_t encodeBlender(const BlenderCycle &c1, const BlenderCycle &c2) {
    return (c1.p << 30) | (c1.a << 26) | (c1.m << 22) | (c1.b << 18) | (c2.p << 28) | (c2.a << 24) | (c2.m << 20) |
           (c2.b << 16);
}

// Channels are nominally 0 to 1 but nothing clamps them here; saturate() does that. The default is
// transparent black, which is also what an untextured pixel has for its texels.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
};

// Positions have y pointing down from the top left of the target, for rectangles too; draw()
// converts those to clip space itself.
struct Vertex {
    float x, y;  // target pixels
    float u, v;  // texels
    Color color;
};

// One draw with its state. The same object goes to draw() and to compareWithModel(), so the device
// and the model work from identical inputs.
struct DrawCase {
    // Not owned; it is printed in failure messages, so the string has to outlive the case.
    const char *what;
    // Supplies the combiner words, the other mode words and the flags, both to the GPU's render
    // parameters and to the model.
    DLR::ShaderDescription description;
    // The convertK values in here are not used: draw() overwrites them with the case's own
    // convertK.
    DLR::RDPParams params;
    std::vector<Vertex> vertices;  // a triangle list
    // When false, draw() announces zero tiles and the model leaves both texels and the LOD
    // fraction at zero.
    bool textured = false;
    // The TMEM image of gTMEM (4096 bytes, N64 byte order); zeros when empty.
    std::vector<uint8_t> tmem;
    // The slot of the texture set that holds the texture; the others hold a black one. Past
    // the set's end: its last slot.
    uint32_t textureIndex = 1;
    // A tile sampled as raw TMEM (GPUTile flag bit 3) with these RDPTile fields.
    bool rawTMEM = false;
    // The model takes stride and address in bytes. The default format and size select 32-bit RGBA.
    // For 4-bit texels, palette supplies the upper four bits of the palette index.
    int32_t fmt = 0, siz = 3, stride = 0, address = 0, palette = 0;
    // All six are uploaded, while the model's conversion reads the first four.
    int32_t convertK[6] = {};
};

// Source of the texture for both sides: draw() uploads these values and the model samples them.
// Red encodes the column and green the row, so no two of the 16 texels are equal and a wrong
// coordinate shows. Texel (3, 3) is 210, 50, 170, 244. Coordinates have to be 0 to 3 for the bytes
// not to wrap.
inline std::array<uint8_t, 4> texelAt(uint32_t x, uint32_t y) {
    return {uint8_t(30 + 60 * x), uint8_t(200 - 50 * y), uint8_t(90 + 40 * ((x + y) & 3)), uint8_t(64 + 60 * y)};
}

// The channels all differ, so a swapped channel in the clear or the read-back is visible. The
// alpha is partial, which lets the alpha accumulation of bit 8 show up.
constexpr Color Background = {0.2f, 0.4f, 0.6f, 0.5f};

// Rounds to the nearest value an 8-bit target can hold: 0.5 becomes 128/255, about 0.502. The
// model needs this because blending reads the stored background, not the clear colour as it was
// given.
inline float unorm8(float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; }

// ---------------------------------------------------------------------------------------
// The CPU model

// The 4x4 dither matrices of public RDP documentation, by (y & 3) * 4 + (x & 3).
constexpr float MagicSquare[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
// Like the magic square, this holds each value from 0 to 7 twice, so the mean is 3.5, the amount
// modelPixel() subtracts.
constexpr float BayerMatrix[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};


// What varies from pixel to pixel. compareWithModel() fills it in, and modelPixel() combines it
// with the state of the draw.
struct PixelInputs {
    Color shade;
    Color texel0;
    Color texel1;
    Color memory;
    float lodFraction = 0.0f;
    uint32_t x = 0, y = 0;
};

// Clamps all four channels, alpha included.
inline Color saturate(Color c) {
    return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
            std::clamp(c.a, 0.0f, 1.0f)};
}

// One combiner cycle from public RDP documentation: (A - B) * C + D per channel.
inline Color combine(const CombinerCycle &f, const Color &combined, const Color &t0, const Color &t1, const Color &shade,
                     const DLR::RDPParams &p, float lodFraction = 0.0f) {
    // RDPParams keeps colours as x, y, z, w vectors; these copies let them share a table with the
    // interpolated inputs.
    const Color prim = {p.primColor.x, p.primColor.y, p.primColor.z, p.primColor.w};
    const Color env = {p.envColor.x, p.envColor.y, p.envColor.z, p.envColor.w};
    // The meaning of a selector depends on its slot: which is 0 for A, 1 for B, 2 for C and 3 for
    // D. Codes 0 to 5 mean the same in all four slots, while the higher ones are decided slot by
    // slot below.
    auto rgb = [&](uint32_t sel, int which, int channel) -> float {
        // The order is the selector encoding itself, so reordering this table would change what
        // the codes mean.
        const Color *sources[] = {&combined, &t0, &t1, &prim, &shade, &env};
        if (sel < 6) {
            const Color &c = *sources[sel];
            return (channel == 0) ? c.r : (channel == 1) ? c.g : c.b;
        }
        // Codes 7 to 12 run through the same table but take the alpha: code 10 reads sources[3],
        // the primitive colour's alpha.
        if (which == 2 && sel >= 7 && sel <= 12) {  // C: alphas
            return sources[sel - 7]->a;
        }
        if (which == 2 && sel == 14) {
            return p.primLOD.x;
        }
        if (which == 2 && sel == 13) {
            return lodFraction;
        }
        // In A and D, code 6 is the constant one. B and C do not have it and fall through to zero.
        if ((which == 0 || which == 3) && sel == 6) {
            return 1.0f;
        }
        // Any code not handled above reads as zero, for example 31 in C, a usual way to switch the
        // product off.
        return 0.0f;
    };
    // Slot C has a table of its own: code 0 is the LOD fraction there, not the combined alpha, and
    // code 6 is the primitive LOD value instead of one.
    auto alpha = [&](uint32_t sel, bool isC) -> float {
        const Color *sources[] = {&combined, &t0, &t1, &prim, &shade, &env};
        if (isC) {
            if (sel == 0) return lodFraction;
            if (sel == 6) return p.primLOD.x;
            return (sel < 6) ? sources[sel]->a : 0.0f;
        }
        if (sel < 6) return sources[sel]->a;
        return (sel == 6) ? 1.0f : 0.0f;
    };
    Color r;
    float *out[] = {&r.r, &r.g, &r.b};
    for (int ch = 0; ch < 3; ch++) {
        *out[ch] = (rgb(f.a, 0, ch) - rgb(f.b, 1, ch)) * rgb(f.c, 2, ch) + rgb(f.d, 3, ch);
    }
    // Same equation as for colour, but with the separate alpha selectors; the isC flag is set for
    // the multiplier alone.
    r.a = (alpha(f.aa, false) - alpha(f.ab, false)) * alpha(f.ac, true) + alpha(f.ad, false);
    // Clamping comes after the whole equation, so intermediate values may leave the range. A
    // second cycle therefore receives a clamped input: 1 * 1 + 0.5 goes on as 1, not 1.5.
    return saturate(r);
}

// A blender value: colour k plus beta times memory.
struct Blend {
    // Keeping memory as an unresolved factor lets two blender cycles run before the framebuffer
    // colour is put in. modelPixel() does that once at the end, with k + beta * memory.
    float k[3];
    float beta;
};

// One blender cycle: (P * A + M * B) / (A + B), B = 1 - A for input 0; without blending, P.
inline Blend blendCycle(const BlenderCycle &f, bool blend, const Blend &in, float inAlpha, float shadeAlpha,
                        const DLR::RDPParams &p) {
    // Selector 0 passes on the running value, which may already contain some memory. Selector 1 is
    // memory itself, written as no constant colour and a factor of one. The blend and fog colours
    // are constants with a factor of zero.
    auto colorInput = [&](uint32_t sel) {
        Blend v = in;
        if (sel == 1) v = {{0, 0, 0}, 1.0f};
        if (sel == 2) v = {{p.blendColor.x, p.blendColor.y, p.blendColor.z}, 0.0f};
        if (sel == 3) v = {{p.fogColor.x, p.fogColor.y, p.fogColor.z}, 0.0f};
        return v;
    };
    const Blend pv = colorInput(f.p);
    // With blending off, A, M and B have no influence and P passes through unscaled.
    if (!blend) {
        return pv;
    }
    const Blend mv = colorInput(f.m);
    // A selector: 0 is the combiner's alpha, 1 the fog alpha, 2 the shade alpha, and 3 zero.
    const float a = (f.a == 0) ? inAlpha : (f.a == 1) ? p.fogColor.w : (f.a == 2) ? shadeAlpha : 0.0f;
    const float b = (f.b == 0) ? 1.0f - a : (f.b == 3) ? 0.0f : 1.0f;  // memory alpha reads as full coverage
    const float sum = a + b;
    // Both weights can be zero, with selector 3 for A and B. The result is then black without
    // memory instead of a division by zero.
    const float inv = (sum > 0.0f) ? 1.0f / sum : 0.0f;
    Blend r;
    for (int ch = 0; ch < 3; ch++) {
        // With a white running colour as P, memory as M, a = 0.25 and b = 1 - a, k becomes 0.25
        // and beta 0.75. When B is one instead, the sum exceeds one and the division brings the
        // weights back to a total of one.
        r.k[ch] = (pv.k[ch] * a + mv.k[ch] * b) * inv;
    }
    // The memory factor follows the same weighting as the colour, so the split into k and beta
    // stays exact across cycles.
    r.beta = (pv.beta * a + mv.beta * b) * inv;
    return r;
}

// Inverse of encodeCombiner(). The initialiser order has to match the members of CombinerCycle: a,
// b, c, d, then the alpha four. For ccL = 0x120000, cycle 0 gives a = 1 and c = 36 & 31 = 4.
inline CombinerCycle cycleFields(uint32_t ccL, uint32_t ccH, int cycle) {
    if (cycle == 0) {
        return {(ccL >> 20) & 15, (ccH >> 28) & 15, (ccL >> 15) & 31, (ccH >> 15) & 7,
                (ccL >> 12) & 7,  (ccH >> 12) & 7,  (ccL >> 9) & 7,   (ccH >> 9) & 7};
    }
    return {(ccL >> 5) & 15, (ccH >> 24) & 15, ccL & 31, (ccH >> 6) & 7, (ccH >> 21) & 7, (ccH >> 3) & 7,
            (ccH >> 18) & 7, ccH & 7};
}

// The colour a pixel ends with (std::nullopt-like: `written` false when it keeps memory).
inline Color modelPixel(const DLR::ShaderDescription &d, const DLR::RDPParams &p, const PixelInputs &in,
                        bool &written) {
    // Bits 20 and 21 of other mode H: 1 is two-cycle and 2 is copy. The other two values take the
    // single-cycle path below.
    const uint32_t cycleType = (d.omH >> 20) & 3;
    written = true;
    Color combined;
    if (cycleType == 2) {
        combined = in.texel0;
        // In copy mode any alpha compare setting rejects texels whose alpha is zero; there is no
        // threshold.
        written = ((d.omL & 3) == 0) || (combined.a > 0.0f);
        return combined;  // copy mode: no blender; memory alpha replaced
    }
    Color t0 = in.texel0, t1 = in.texel1;
    // Cycle 0 runs in two-cycle mode alone, with a zero combined colour as its input.
    if (cycleType == 1) {
        combined = combine(cycleFields(d.ccL, d.ccH, 0), combined, t0, t1, in.shade, p, in.lodFraction);
        std::swap(t0, t1);  // the second cycle sees the texels exchanged
    }
    // The cycle 1 fields are used in both modes, so a single-cycle case has to put its combiner
    // into the second argument of encodeCombiner().
    combined = combine(cycleFields(d.ccL, d.ccH, 1), combined, t0, t1, in.shade, p, in.lodFraction);
    // The threshold is the blend colour's alpha, and an equal alpha passes. The test uses the
    // alpha before dithering. The colour is still computed after a rejection; the caller has to
    // look at written before using it.
    if ((d.omL & 3) == 1) {
        written = combined.a >= p.blendColor.w;
    }
    // Dither: RGB by other mode H bits 6-7 (magic square, Bayer), alpha by bits 4-5 (the
    // colour's pattern or its inverse), as zero-mean offsets of the 8-bit values.
    const uint32_t cell = (in.y & 3) * 4 + (in.x & 3), rgbDither = (d.omH >> 6) & 3, alphaDither = (d.omH >> 4) & 3;
    // The magic square also serves when RGB dither is off, because alpha dither may still need a
    // pattern then.
    const float pattern = (rgbDither == 1) ? BayerMatrix[cell] : MagicSquare[cell];
    if (rgbDither < 2) {
        // Pattern values 0 to 7 move a channel by -3.5 to +3.5 steps of 8 bits. The clamp keeps
        // black and white in range before blending.
        combined.r = std::clamp(combined.r + (pattern - 3.5f) / 255.0f, 0.0f, 1.0f);
        combined.g = std::clamp(combined.g + (pattern - 3.5f) / 255.0f, 0.0f, 1.0f);
        combined.b = std::clamp(combined.b + (pattern - 3.5f) / 255.0f, 0.0f, 1.0f);
    }
    if (alphaDither < 2) {
        // The inverse mirrors the offset: a pattern value of 6 gives +2.5 directly and 7 - 6 = 1,
        // so -2.5, when inverted. The dithered alpha is the one that the blender then uses as a
        // weight.
        const float a = (alphaDither == 0) ? pattern : 7.0f - pattern;
        combined.a = std::clamp(combined.a + (a - 3.5f) / 255.0f, 0.0f, 1.0f);
    }
    const bool forceBlend = (d.omL & (1u << 14)) != 0;
    // Same bit positions as encodeBlender(), with the first cycle in the higher pair of each
    // group.
    const BlenderCycle first = {(d.omL >> 30) & 3, (d.omL >> 26) & 3, (d.omL >> 22) & 3, (d.omL >> 18) & 3};
    const BlenderCycle second = {(d.omL >> 28) & 3, (d.omL >> 24) & 3, (d.omL >> 20) & 3, (d.omL >> 16) & 3};
    // Blending starts from the dithered combiner colour, with no memory in it yet.
    Blend v = {{combined.r, combined.g, combined.b}, 0.0f};
    if (cycleType == 1) {
        // The first of two cycles blends regardless of bit 14, which governs the last cycle. Both
        // cycles take the combiner's alpha, since blending does not produce a new one.
        v = blendCycle(first, true, v, combined.a, in.shade.a, p);
        v = blendCycle(second, forceBlend, v, combined.a, in.shade.a, p);
    }
    else {
        // Single-cycle mode uses the first blender fields, although the combiner above uses its
        // second set. A single-cycle case therefore fills in the first argument of
        // encodeBlender().
        v = blendCycle(first, forceBlend, v, combined.a, in.shade.a, p);
    }
    // Memory enters here. With k = 0.25, beta = 0.75 and a memory value of 0.2 the channel is 0.4.
    // Alpha is not blended; it is the combiner's.
    Color result = {v.k[0] + v.beta * in.memory.r, v.k[1] + v.beta * in.memory.g, v.k[2] + v.beta * in.memory.b,
                    combined.a};
    // Bit 13 replaces the stored alpha with one, unless bit 12 is set as well, which keeps the
    // combiner's alpha.
    if ((d.omL & (1u << 13)) != 0) {
        result.a = ((d.omL & (1u << 12)) != 0) ? combined.a : 1.0f;
    }
    if ((d.omL & (1u << 8)) != 0) {
        result.a = std::min(result.a + in.memory.a, 1.0f);  // coverage add: alpha accumulates
    }
    return saturate(result);
}

// ---------------------------------------------------------------------------------------
// TMEM, as public RDP documentation lays texels out: 64-bit words in N64 byte order, the two
// 32-bit halves of each word exchanged on odd rows; 32-bit RGBA texels with red and green in
// the low 2 KB and blue and alpha at the same offset in the high 2 KB; palettes from 0x800,
// each 16-bit entry in its own 64-bit word.

inline uint32_t tmemRowAddress(const DrawCase &c, uint32_t t, uint32_t offset, uint32_t wrap) {
    // All terms are bytes; the caller has already turned its texel column into a byte offset.
    uint32_t a = uint32_t(c.address) + t * uint32_t(c.stride) + offset;
    if (t & 1) {
        // Flipping bit 2 exchanges the 32-bit halves of a 64-bit word. With a stride of 8, row 1
        // and offset 2, address 10 becomes 14.
        a ^= 4;
    }
    // Wrapping comes last, so tiles that run past the end continue at the start of the region
    // given by the mask.
    return a & wrap;
}

// Byte values of the texel (s, t) of the case's raw TMEM tile; `tlut` is other mode H & 0xC000.
inline std::array<float, 4> tmemTexel(const DrawCase &c, uint32_t s, uint32_t t, uint32_t tlut) {
    // Bytes past the end of the case's image read as zero, matching the zero padding that draw()
    // uploads.
    auto byte = [&](uint32_t a) { return float(a < c.tmem.size() ? c.tmem[a] : 0); };
    // Widens 5 bits to 8 by repeating the top bits below, so that 31 gives 255 and not 248; 16
    // gives 132.
    auto c5 = [](uint32_t v) { return float((v << 3) | (v >> 2)); };
    // Five bits each of red, green and blue from the top down, then one alpha bit that means fully
    // opaque or fully transparent.
    auto rgba16 = [&](uint32_t v) -> std::array<float, 4> {
        return {c5((v >> 11) & 31), c5((v >> 6) & 31), c5((v >> 1) & 31), (v & 1) ? 255.0f : 0.0f};
    };
    const bool rgba32 = c.fmt == 0 && c.siz == 3, palette = (tlut & 0x8000) != 0;
    // Texels stay within the low 2 KB in these two modes, because the high half holds blue and
    // alpha or the palettes.
    const uint32_t wrap = (rgba32 || palette) ? 0x7FF : 0xFFF;
    if (rgba32) {
        // A texel is four bytes, but each half of TMEM holds two of them, hence a step of 2 per
        // column.
        const uint32_t a = tmemRowAddress(c, t, s * 2, wrap);
        return {byte(a), byte(a + 1), byte(a | 0x800), byte((a + 1) | 0x800)};
    }
    if (c.fmt == 1 && c.siz == 2) {  // YUV16: U Y0 V Y1 per texel pair
        // Two neighbouring texels share one four-byte group and its chroma. In row 0 at address 0,
        // s = 3 gives a = 4, with luma at 7, U at 4 and V at 6. The result is ordered Y, U, V, as
        // convertYUV() expects.
        const uint32_t a = tmemRowAddress(c, t, (s & ~1u) * 2, wrap);
        return {byte(a + ((s & 1) ? 3 : 1)), byte(a), byte(a + 2), 255.0f};
    }
    // Computes the column in half-bytes first, so one formula serves all sizes: s = 3 gives byte 1
    // for 4-bit, 3 for 8-bit and 6 for 16-bit texels.
    const uint32_t a = tmemRowAddress(c, t, (s << c.siz) >> 1, wrap);
    if (c.siz == 2) {
        // The high byte comes first, in N64 order. 16-bit texels return here, so they are not
        // looked up in a palette.
        const uint32_t v = uint32_t(byte(a)) * 256 + uint32_t(byte(a + 1));
        // Formats other than 0 are read as an intensity byte followed by an alpha byte.
        return (c.fmt == 0) ? rgba16(v) : std::array<float, 4>{byte(a), byte(a), byte(a), byte(a + 1)};
    }
    // Even columns use the high half of the byte and odd ones the low half. With palette 2 and
    // byte 0xA5, s = 0 gives index 0x2A and s = 1 gives 0x25. 8-bit texels use the whole byte,
    // without the palette number.
    const uint32_t index = (c.siz == 0) ? ((uint32_t(c.palette) << 4) | ((s & 1) ? (uint32_t(byte(a)) & 15) : (uint32_t(byte(a)) >> 4)))
                                        : uint32_t(byte(a));
    if (palette) {
        // An index of 255 ends up at 0xFF8, the last 64-bit word of TMEM, so no index leaves the
        // image.
        const uint32_t entry = 0x800 + index * 8;
        const uint32_t v = uint32_t(byte(entry)) * 256 + uint32_t(byte(entry + 1));
        // Bit 0x4000 selects entries of intensity and alpha over 5-5-5-1 colour.
        return (tlut & 0x4000) ? std::array<float, 4>{float(v >> 8), float(v >> 8), float(v >> 8), float(v & 255)}
                               : rgba16(v);
    }
    return {byte(a), byte(a), byte(a), byte(a)};  // I8
}

// The YUV-to-RGB conversion with K0 to K3 in 1/128, on byte values.
inline std::array<float, 4> convertYUV(const std::array<float, 4> &yuv, const int32_t k[6]) {
    // Chroma bytes are centred on 128, so grey has u = v = 0 and comes out unchanged.
    const float y = yuv[0], u = yuv[1] - 128.0f, v = yuv[2] - 128.0f;
    auto c = [](float x) { return std::clamp(x, 0.0f, 255.0f); };
    // Red depends on V, blue on U and green on both. For the bytes 100, 128, 178 with K0 = 128,
    // red is 100 + 128 * 50 / 128 = 150. Alpha passes through.
    return {c(y + k[0] * v / 128.0f), c(y + (k[1] * u + k[2] * v) / 128.0f), c(y + k[3] * u / 128.0f), yuv[3]};
}

// ---------------------------------------------------------------------------------------
// The device side

inline float edge(const Vertex &a, const Vertex &b, float x, float y) {
    // Twice the signed area of the triangle a, b, (x, y): for (0, 0), (4, 0) and (0, 4) it is 16.
    // The sign depends on the winding, which cancels when compareWithModel() divides by the
    // triangle's own area.
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// A copy of the target in host memory, independent of the device objects that draw() releases on
// return.
struct Image {
    // Rows are packed without padding, top row first, as the read-back footprint in draw() lays
    // them out.
    std::vector<uint8_t> pixels;  // RGBA8, TargetSize x TargetSize
    // Coordinates are not checked and have to be below TargetSize. Pixel (1, 2) starts at byte (2
    // * 32 + 1) * 4 = 260.
    std::array<uint8_t, 4> at(uint32_t x, uint32_t y) const {
        const uint8_t *p = &pixels[(y * TargetSize + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Fixture for the raster tests. A test builds a DrawCase, passes it to draw() with a pipeline, and
// gives the same case and the resulting image to compareWithModel(). No state is kept here between
// draws; each one creates its own resources.
class RasterDeviceTest : public rhi::test::VulkanTest {
protected:
    // Creates an upload buffer filled with size bytes of data. It has at least 256 bytes, with
    // zeros after the data, because draw() binds ranges of up to 256 bytes however small the
    // record is.
    std::unique_ptr<RenderBuffer> hostBuffer(const void *data, size_t size, RenderBufferFlags flags) {
        auto buffer = device()->createBuffer(RenderBufferDesc::UploadBuffer(std::max<size_t>(size, 256), flags));
        void *mapped = buffer->map();
        // A non-fatal check, since the fatal assertions of GoogleTest need a function returning
        // void. The test for null below then avoids the copy.
        EXPECT_NE(mapped, nullptr);
        if (mapped != nullptr) {
            std::memset(mapped, 0, std::max<size_t>(size, 256));
            std::memcpy(mapped, data, size);
            buffer->unmap();
        }
        return buffer;
    }

    // Draws the case with the pipeline (made with `layout` and the sets of `uber`) into a
    // fresh target cleared to Background, with `samples` samples resolved into the image.
    Image draw(const DrawCase &c, const RenderPipeline *pipeline, const DLR::RasterShaderUber &uber,
               uint32_t samples = 1) {
        // The pipeline has to be built for the same number of samples as passed here, because the
        // attachments are created with that count.
        const RenderDeviceCapabilities &caps = device()->getCapabilities();
        const uint32_t textureCount = uber.textureCount;
        // These set objects own the descriptor sets used below as plain pointers, so they stay in
        // scope until both command lists have run.
        DLR::FramebufferRendererDescriptorCommonSet commonSets(*uber.linearSamplers, *uber.nearestSamplers,
                                                              caps.raytracing, device());
        DLR::FramebufferRendererDescriptorTextureSet textureSets(device(), textureCount, textureCount);
        // The TMEM set is of the same type and size as the texture set; the two differ in what is
        // written to their slots.
        DLR::FramebufferRendererDescriptorTextureSet tmemSets(device(), textureCount, textureCount);
        DLR::FramebufferRendererDescriptorFramebufferSet framebufferSets(device());
        RenderDescriptorSet *commonSet = commonSets.descriptorSet.get();
        RenderDescriptorSet *textureSet = textureSets.descriptorSet.get();
        RenderDescriptorSet *tmemSet = tmemSets.descriptorSet.get();
        RenderDescriptorSet *framebufferSet = framebufferSets.descriptorSet.get();

        // The records, at the layouts the shaders read.
        DLR::FrameParams frameParams;
        // Every index is zero because each record buffer holds a single record, at element 0.
        DLR::RenderIndices indices;
        indices.instanceIndex = 0;
        indices.rdpTileIndex = 0;
        indices.rdpTileCount = c.textured ? 1 : 0;
        DLR::RenderParams renderParams = {c.description.ccL, c.description.ccH, c.description.omL,
                                          c.description.omH, c.description.flags};
        // Fields the raw TMEM path needs come straight from the case, the same ones that
        // tmemTexel() reads.
        DLR::RDPTile tile;
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.stride = c.stride;
        tile.address = c.address;
        tile.palette = c.palette;
        tile.masks = 4;  // 1 << mask: the texture repeats every 4 texels
        tile.maskt = 4;
        // Unit shifts, together with the unit scales below, keep the vertex coordinates in texels,
        // as the model assumes.
        tile.shifts = 1.0f;
        tile.shiftt = 1.0f;
        // The last texel of the 4x4 tile, counted from zero.
        tile.lrs = 3.0f;
        tile.lrt = 3.0f;
        DLR::GPUTile gpuTile;
        gpuTile.ulScale = {1.0f, 1.0f};
        gpuTile.tcScale = {1.0f, 1.0f};
        gpuTile.texelMask[0] = gpuTile.texelMask[1] = 0xFFFFFFFF;
        // Keeps an index past the end on the last slot. The loop that fills the set compares with
        // this clamped value, so the texture lands in the slot that the shader is told to read.
        gpuTile.textureIndex = std::min(c.textureIndex, textureCount - 1);
        gpuTile.textureDimensions = {4.0f, 4.0f, 1.0f};
        gpuTile.flags = c.rawTMEM ? 8u : 0u;
        // A copy, so the case stays as the test built it while the conversion factors are put in.
        DLR::RDPParams rdpParams = c.params;
        for (int k = 0; k < 6; k++) {
            rdpParams.convertK[k] = c.convertK[k];
        }
        DLR::FramebufferParams fbParams;
        fbParams.resolution = {float(TargetSize), float(TargetSize)};
        fbParams.resolutionScale = {1.0f, 1.0f};

        // These buffers are referenced by the descriptor sets, so they are locals of draw() that
        // live past the submission.
        auto frameBuffer = hostBuffer(&frameParams, sizeof(frameParams), RenderBufferFlag::CONSTANT);
        auto paramsBuffer = hostBuffer(&rdpParams, sizeof(rdpParams), RenderBufferFlag::STORAGE);
        auto tileBuffer = hostBuffer(&tile, sizeof(tile), RenderBufferFlag::STORAGE);
        auto gpuTileBuffer = hostBuffer(&gpuTile, sizeof(gpuTile), RenderBufferFlag::STORAGE);
        auto indicesBuffer = hostBuffer(&indices, sizeof(indices), RenderBufferFlag::STORAGE);
        auto renderParamsBuffer = hostBuffer(&renderParams, sizeof(renderParams), RenderBufferFlag::STORAGE);
        auto fbParamsBuffer = hostBuffer(&fbParams, sizeof(fbParams), RenderBufferFlag::CONSTANT);
        // Strides of the structured views in bytes; they have to equal the size of the records as
        // the shaders declare them.
        const RenderBufferStructuredView params128 = {128, 0}, tiles64 = {64, 0}, tiles52 = {52, 0},
                                         indices20 = {20, 0}, render20 = {20, 0};
        commonSet->setBuffer(0, frameBuffer.get(), 256);
        commonSet->setBuffer(1, paramsBuffer.get(), 256, &params128);
        commonSet->setBuffer(2, tileBuffer.get(), 256, &tiles64);
        // A bound range is a whole number of records within the 256 bytes: 4 * 52 = 208 here, and
        // 12 * 20 = 240 for the two below.
        commonSet->setBuffer(3, gpuTileBuffer.get(), 208, &tiles52);
        commonSet->setBuffer(4, indicesBuffer.get(), 240, &indices20);
        commonSet->setBuffer(5, renderParamsBuffer.get(), 240, &render20);

        // The texture in every slot the shaders can pick, and a background depth.
        std::vector<uint8_t> texels;
        // Rows outermost, to match the row order of the buffer-to-texture copy.
        for (uint32_t y = 0; y < 4; y++) {
            for (uint32_t x = 0; x < 4; x++) {
                const auto t = texelAt(x, y);
                texels.insert(texels.end(), t.begin(), t.end());
            }
        }
        auto texelUpload = hostBuffer(texels.data(), texels.size(), 0);
        auto texture = device()->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
        std::vector<uint8_t> tmemBytes = c.tmem;
        // Brings the image to exactly the size of the TMEM texture; a shorter one gains zeros and
        // a longer one is cut.
        tmemBytes.resize(4096, 0);
        auto tmemUpload = hostBuffer(tmemBytes.data(), tmemBytes.size(), 0);
        // An integer format, so the shader gets the raw bytes and not values scaled to 0 to 1.
        auto tmemTexture = device()->createTexture(RenderTextureDesc::Texture1D(4096, 1, RenderFormat::R8_UINT));
        const std::vector<uint8_t> zeros(64, 0);
        auto zeroUpload = hostBuffer(zeros.data(), zeros.size(), 0);
        auto black = device()->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
        // Every slot is filled, so whichever index the shader uses has a valid descriptor. Picking
        // the wrong texture slot gives black and fails the comparison, while the TMEM image is the
        // same in all slots.
        for (uint32_t i = 0; i < textureCount; i++) {
            textureSet->setTexture(i, (i == gpuTile.textureIndex) ? texture.get() : black.get(),
                                   RenderTextureLayout::SHADER_READ);
            tmemSet->setTexture(i, tmemTexture.get(), RenderTextureLayout::SHADER_READ);
        }
        RenderMultisampling ms;
        ms.sampleCount = samples;
        // The sample count follows the target's, so this is a multisampled image exactly when the
        // draw is multisampled.
        auto backgroundDepth = device()->createTexture(
            (samples > 1) ? RenderTextureDesc::ColorTarget(TargetSize, TargetSize, RenderFormat::R32_FLOAT, ms)
                          : RenderTextureDesc::Texture2D(TargetSize, TargetSize, 1, RenderFormat::R32_FLOAT));
        framebufferSet->setBuffer(0, fbParamsBuffer.get(), 256);
        framebufferSet->setTexture(1, texture.get(), RenderTextureLayout::SHADER_READ);
        framebufferSet->setTexture(2, backgroundDepth.get(), RenderTextureLayout::SHADER_READ);

        // Vertex buffers: positions as the renderer gives them (triangles in target pixels, a
        // rectangle in clip space with y up), texel coordinates, colours.
        std::vector<float> positions, uvs, colors;
        const bool rect = (c.description.flags & DLR::RenderFlag::Rect) != 0;
        for (const Vertex &v : c.vertices) {
            // For a rectangle, pixel x = 0 maps to -1, 16 to 0 and 32 to 1.
            const float px = rect ? v.x / (TargetSize / 2.0f) - 1.0f : v.x;
            // The same mapping with y flipped: the top row, y = 0, maps to 1.
            const float py = rect ? 1.0f - v.y / (TargetSize / 2.0f) : v.y;
            // A depth of 0.5 lies within the viewport's range and in front of the cleared 1.0.
            // With w at 1 there is no perspective, which is why the model can interpolate
            // linearly.
            positions.insert(positions.end(), {px, py, 0.5f, 1.0f});
            uvs.insert(uvs.end(), {v.u, v.v});
            colors.insert(colors.end(), {v.color.r, v.color.g, v.color.b, v.color.a});
        }
        auto positionBuffer = hostBuffer(positions.data(), positions.size() * 4, RenderBufferFlag::VERTEX);
        auto uvBuffer = hostBuffer(uvs.data(), uvs.size() * 4, RenderBufferFlag::VERTEX);
        auto colorBuffer = hostBuffer(colors.data(), colors.size() * 4, RenderBufferFlag::VERTEX);

        auto target = device()->createTexture(
            RenderTextureDesc::ColorTarget(TargetSize, TargetSize, RenderFormat::R8G8B8A8_UNORM, ms));
        auto depth = device()->createTexture(RenderTextureDesc::DepthTarget(TargetSize, TargetSize, RenderFormat::D32_FLOAT, ms));
        // Single-sampled. It takes part only when samples is above 1; otherwise the target is
        // copied directly.
        auto resolved = device()->createTexture(
            RenderTextureDesc::Texture2D(TargetSize, TargetSize, 1, RenderFormat::R8G8B8A8_UNORM));
        const RenderTexture *targetPointer = target.get();
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = &targetPointer;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = depth.get();
        auto framebuffer = device()->createFramebuffer(framebufferDesc);
        auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(TargetSize * TargetSize * 4));

        DLR::RasterParams rasterParams;
        rasterParams.screenScale = {1.0f, 1.0f};
        rasterParams.screenOffset = {0.0f, 0.0f};
        // Upload, clear and draw. The textures are moved to a copy layout, filled, and moved to a
        // readable one before the draw samples them.
        runCommands([&](RenderCommandList *list) {
            const RenderTextureBarrier copies[] = {
                RenderTextureBarrier(texture.get(), RenderTextureLayout::COPY_DEST),
                RenderTextureBarrier(black.get(), RenderTextureLayout::COPY_DEST),
                RenderTextureBarrier(tmemTexture.get(), RenderTextureLayout::COPY_DEST),
            };
            // Has to come before the copies, which need their destinations in this layout.
            list->barriers(RenderBarrierStage::COPY, nullptr, 0, copies, 3);
            list->copyTextureRegion(RenderTextureCopyLocation::Subresource(black.get()),
                                    RenderTextureCopyLocation::PlacedFootprint(zeroUpload.get(),
                                                                               RenderFormat::R8G8B8A8_UNORM, 4, 4, 1, 4));
            list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                    RenderTextureCopyLocation::PlacedFootprint(texelUpload.get(),
                                                                               RenderFormat::R8G8B8A8_UNORM, 4, 4, 1, 4));
            list->copyTextureRegion(RenderTextureCopyLocation::Subresource(tmemTexture.get()),
                                    RenderTextureCopyLocation::PlacedFootprint(tmemUpload.get(), RenderFormat::R8_UINT,
                                                                               4096, 1, 1, 4096));
            const RenderTextureBarrier before[] = {
                RenderTextureBarrier(tmemTexture.get(), RenderTextureLayout::SHADER_READ),
                RenderTextureBarrier(black.get(), RenderTextureLayout::SHADER_READ),
                RenderTextureBarrier(texture.get(), RenderTextureLayout::SHADER_READ),
                RenderTextureBarrier(backgroundDepth.get(), RenderTextureLayout::SHADER_READ),
                RenderTextureBarrier(target.get(), RenderTextureLayout::COLOR_WRITE),
                RenderTextureBarrier(depth.get(), RenderTextureLayout::DEPTH_WRITE),
            };
            // Ends the copy phase: the sampled textures become readable and both attachments
            // writable before the framebuffer is set.
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, before, 6);
            list->setFramebuffer(framebuffer.get());
            const RenderViewport viewport{0, 0, float(TargetSize), float(TargetSize), 0.0f, 1.0f};
            list->setViewports(&viewport, 1);
            const RenderRect scissor{0, 0, int32_t(TargetSize), int32_t(TargetSize)};
            list->setScissors(&scissor, 1);
            // Pixels that the draw leaves alone keep this colour, and the model expects it there.
            list->clearColor(0, {Background.r, Background.g, Background.b, Background.a});
            list->clearDepth(true, false, 1.0f);
            list->setPipeline(pipeline);
            // The layout is set before the descriptor sets and push constants, which are bound
            // against it.
            list->setGraphicsPipelineLayout(uber.pipelineLayout.get());
            list->setGraphicsDescriptorSet(commonSet, 0);
            list->setGraphicsDescriptorSet(textureSet, 1);
            list->setGraphicsDescriptorSet(tmemSet, 2);
            list->setGraphicsDescriptorSet(framebufferSet, 3);
            list->setGraphicsPushConstants(0, &rasterParams);
            // Positions, texel coordinates, colours: the order has to match the slots in
            // DLR::rasterInputSlots.
            const RenderVertexBufferView views[] = {
                {RenderBufferReference(positionBuffer.get()), uint32_t(positions.size() * 4)},
                {RenderBufferReference(uvBuffer.get()), uint32_t(uvs.size() * 4)},
                {RenderBufferReference(colorBuffer.get()), uint32_t(colors.size() * 4)},
            };
            list->setVertexBuffers(0, views, 3, DLR::rasterInputSlots);
            list->draw(uint32_t(c.vertices.size()), 1, 0, 0);
        });
        // The resolve and read-back in a list of their own.
        runCommands([&](RenderCommandList *list) {
            RenderTexture *source = target.get();
            // Vulkan cannot copy a multisampled image to a buffer, so the samples are first
            // averaged into the single-sampled image.
            if (samples > 1) {
                const RenderTextureBarrier resolve[] = {
                    RenderTextureBarrier(target.get(), RenderTextureLayout::RESOLVE_SOURCE),
                    RenderTextureBarrier(resolved.get(), RenderTextureLayout::RESOLVE_DEST),
                };
                list->barriers(RenderBarrierStage::COPY, nullptr, 0, resolve, 2);
                list->resolveTexture(resolved.get(), target.get());
                source = resolved.get();
            }
            list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(source, RenderTextureLayout::COPY_SOURCE));
            list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM,
                                                                               TargetSize, TargetSize, 1, TargetSize),
                                    RenderTextureCopyLocation::Subresource(source));
        });
        Image image;
        // Sized before mapping, so after a failed map the caller still gets a full image of zeros
        // that at() can index.
        image.pixels.resize(TargetSize * TargetSize * 4);
        const void *mapped = readback->map();
        EXPECT_NE(mapped, nullptr);
        if (mapped != nullptr) {
            std::memcpy(image.pixels.data(), mapped, image.pixels.size());
            readback->unmap();
        }
        return image;
    }

    // The model's image compared pixel by pixel (within 1 per channel) where the pixel centre
    // is clearly inside or outside every triangle; returns the number of pixels compared
    // inside triangles.
    int compareWithModel(const DrawCase &c, const Image &image) {
        // The background as the 8-bit target stores it, used for blending and as the expected
        // colour of untouched pixels.
        const Color memory = {unorm8(Background.r), unorm8(Background.g), unorm8(Background.b), unorm8(Background.a)};
        int inside = 0, mismatches = 0;
        for (uint32_t y = 0; y < TargetSize; y++) {
            for (uint32_t x = 0; x < TargetSize; x++) {
                // Pixels are sampled at their centres, as the rasterizer does with a single
                // sample.
                const float px = x + 0.5f, py = y + 0.5f;
                bool covered = false, ambiguous = false;
                PixelInputs in;
                in.memory = memory;
                in.x = x;
                in.y = y;
                // Inputs of a later triangle replace those of an earlier one, and the model blends
                // once per pixel. Triangles of a case should therefore not overlap. One or two
                // vertices left over at the end are ignored.
                for (size_t t = 0; t + 2 < c.vertices.size(); t += 3) {
                    const Vertex &a = c.vertices[t], &b = c.vertices[t + 1], &v = c.vertices[t + 2];
                    const float area = edge(a, b, v.x, v.y);
                    // Barycentric weights of a, b and v; they sum to one, and dividing by the area
                    // makes them positive inside for either winding. The triangle needs a non-zero
                    // area.
                    const float w0 = edge(b, v, px, py) / area, w1 = edge(v, a, px, py) / area,
                                w2 = edge(a, b, px, py) / area;
                    const float m = std::min({w0, w1, w2});
                    // The smallest weight is close to zero just at the triangle's border. There
                    // rounding and fill rules decide coverage, so the pixel is left out; this
                    // includes the shared diagonal of two triangles forming a rectangle.
                    if (std::fabs(m) < 1e-3f) {
                        ambiguous = true;
                    }
                    if (m <= 0.0f) {
                        continue;
                    }
                    covered = true;
                    const bool smooth = (c.description.flags & DLR::RenderFlag::SmoothShading) != 0;
                    auto lerp3 = [&](float fa, float fb, float fc) { return fa * w0 + fb * w1 + fc * w2; };
                    in.shade = smooth ? Color{lerp3(a.color.r, b.color.r, v.color.r), lerp3(a.color.g, b.color.g, v.color.g),
                                              lerp3(a.color.b, b.color.b, v.color.b), lerp3(a.color.a, b.color.a, v.color.a)}
                                      : a.color;  // the provoking vertex
                    const float u = lerp3(a.u, b.u, v.u), tv = lerp3(a.v, b.v, v.v);
                    // Close to a texel boundary a tiny rounding difference selects another texel.
                    // This matters for textured cases alone, so others keep such pixels.
                    if (std::fabs(u - std::round(u)) < 1e-3f || std::fabs(tv - std::round(tv)) < 1e-3f) {
                        ambiguous = ambiguous || c.textured;
                    }
                    if (c.textured) {
                        auto texel = [&](int32_t si, int32_t ti) -> Color {
                            // The mask wraps negative coordinates too: -1 becomes 3, which
                            // bilinear filtering needs at the left and top edges.
                            const uint32_t s = uint32_t(si) & 3, t = uint32_t(ti) & 3;  // the tile's 4-texel masks
                            if (c.rawTMEM) {
                                std::array<float, 4> b = tmemTexel(c, s, t, c.description.omH & 0xC000);
                                const uint32_t conversion = (c.description.omH >> 9) & 7;
                                // Conversion modes 5 and 6 leave the Y, U, V bytes as they are; in
                                // the others format 1 is converted texel by texel, before any
                                // filtering.
                                if (c.fmt == 1 && conversion != 6 && conversion != 5) {
                                    b = convertYUV(b, c.convertK);
                                }
                                return {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f};
                            }
                            const auto t0 = texelAt(s, t);
                            return {t0[0] / 255.0f, t0[1] / 255.0f, t0[2] / 255.0f, t0[3] / 255.0f};
                        };
                        // Bits 12 and 13 of other mode H choose the filter: values 2 and 3 are
                        // filtered, 0 and 1 take the nearest texel.
                        if (((c.description.omH >> 12) & 3) >= 2) {
                            // Bilinear between the four texels around (u, v) - 0.5.
                            const float pu = u - 0.5f, pv = tv - 0.5f, fu = pu - std::floor(pu), fv = pv - std::floor(pv);
                            // Upper left of the four texels. For u = 1.25, pu is 0.75, so s0 is 0
                            // and texel 1 gets a weight of 0.75.
                            const int32_t s0 = int32_t(std::floor(pu)), t0 = int32_t(std::floor(pv));
                            const Color k[4] = {texel(s0, t0), texel(s0 + 1, t0), texel(s0, t0 + 1), texel(s0 + 1, t0 + 1)};
                            auto mix = [&](float Color::*ch) {
                                const float top = k[0].*ch + (k[1].*ch - k[0].*ch) * fu;
                                const float bottom = k[2].*ch + (k[3].*ch - k[2].*ch) * fu;
                                return top + (bottom - top) * fv;
                            };
                            in.texel0 = {mix(&Color::r), mix(&Color::g), mix(&Color::b), mix(&Color::a)};
                        }
                        else {
                            in.texel0 = texel(int32_t(std::floor(u)), int32_t(std::floor(tv)));
                        }
                        // The case has one tile, so both texels are the same and the exchange
                        // between combiner cycles changes nothing.
                        in.texel1 = in.texel0;
                        // The largest texel step per pixel of the triangle's plane, as a LOD fraction.
                        const float dudx = (a.u * (b.y - v.y) + b.u * (v.y - a.y) + v.u * (a.y - b.y)) / -area;
                        const float dudy = (a.u * (v.x - b.x) + b.u * (a.x - v.x) + v.u * (b.x - a.x)) / -area;
                        const float dvdx = (a.v * (b.y - v.y) + b.v * (v.y - a.y) + v.v * (a.y - b.y)) / -area;
                        const float dvdy = (a.v * (v.x - b.x) + b.v * (a.x - v.x) + v.v * (b.x - a.x)) / -area;
                        const float l = std::max({std::fabs(dudx), std::fabs(dudy), std::fabs(dvdx), std::fabs(dvdy)});
                        // How far the step lies between two powers of two: 3 texels per pixel give
                        // 3 / 2 - 1 = 0.5, and exactly 2 give 0. Magnified textures, with a step
                        // below 1, get 0.
                        in.lodFraction = (l >= 1.0f) ? l / std::exp2(std::floor(std::log2(l))) - 1.0f : 0.0f;
                    }
                }
                // Skipped pixels are neither compared nor counted.
                if (ambiguous) {
                    continue;
                }
                Color expected = memory;
                if (covered) {
                    // Counted before the alpha compare, so a covered pixel that the model rejects
                    // is included; it is compared with the background.
                    inside++;
                    bool written = true;
                    const Color model = modelPixel(c.description, c.params, in, written);
                    if (written) {
                        expected = model;
                    }
                }
                const auto actual = image.at(x, y);
                const float e[4] = {expected.r, expected.g, expected.b, expected.a};
                for (int ch = 0; ch < 4; ch++) {
                    const int want = int(std::round(e[ch] * 255.0f));
                    // One step of tolerance absorbs rounding differences. The counter goes up for
                    // each channel that is off, and the first six are reported in detail, to keep
                    // a wholly wrong image readable.
                    if (std::abs(int(actual[ch]) - want) > 1 && mismatches++ < 6) {
                        ADD_FAILURE() << c.what << ": pixel (" << x << ", " << y << ") channel " << ch << " is "
                                      << int(actual[ch]) << ", the model gives " << want;
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << c.what;
        // A result of zero does not fail by itself, so a test has to check the count to know that
        // its triangles were really compared.
        return inside;
    }
};

} // namespace raster_test
