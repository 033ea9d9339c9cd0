#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Texels into N64 framebuffer words: colours with the RDP's dithering (COLOR), or depths
// (DEPTH; from sample 0 of a multisampled texture with MULTISAMPLED).
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "fb_common.glsl"

layout(set = 0, binding = 1) writeonly uniform uimageBuffer gOutput;
#ifdef MULTISAMPLED
layout(set = 1, binding = 0) uniform texture2DMS gInput;
#else
layout(set = 1, binding = 0) uniform texture2D gInput;
#endif

vec4 fetchInput(ivec2 q) {
#ifdef MULTISAMPLED
    return texelFetch(gInput, q, 0);
#else
    return texelFetch(gInput, q, 0);
#endif
}

void main() {
    const uvec2 c = gl_GlobalInvocationID.xy;
    if ((c.x >= gConstants.resolution.x) || (c.y >= gConstants.resolution.y)) {
        return;
    }
    // The buffer holds the framebuffer from its first row: the offset is part of the index.
    const uvec2 q = gConstants.offset + c;
    const uint k = q.y * gConstants.resolution.x + q.x;
#ifdef DEPTH
    const uint word = FloatToDepth16(fetchInput(ivec2(q)).r);
    imageStore(gOutput, int(k), uvec4(EndianSwapUINT(word, 2u)));
#else
    const vec4 colour = fetchInput(ivec2(q));
    const bool oddColumn = (q.x & 1u) != 0u;
    // The random pattern alone needs the seed's sixteen rounds. A round count rather than a
    // branch: a software device runs both sides of a branch, but leaves a loop once no lane
    // goes on.
    const uint seed = initRand(gConstants.ditherRandomSeed, k, (gConstants.ditherPattern == 2u) ? 16u : 0u);
    const uint dither = DitherPatternValue(gConstants.ditherPattern, q, seed);
    const uint word = Float4ToUINT(colour, gConstants.siz, gConstants.fmt, oddColumn, dither, gConstants.usesHDR != 0u);
    imageStore(gOutput, int(k), uvec4(EndianSwapUINT(word, gConstants.siz)));
#endif
}
