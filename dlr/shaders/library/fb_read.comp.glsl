#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// RDRAM framebuffer words into colours or depths and changed flags; CHANGES compares them with
// the words the texture holds already and counts the changed pixels.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "fb_common.glsl"

layout(set = 0, binding = 1) uniform utextureBuffer gNewInput;
#ifdef CHANGES
layout(set = 0, binding = 2) uniform utextureBuffer gCurInput;
layout(set = 0, binding = 3, std430) buffer OutputCount { uint gOutputCount[]; };
#endif
layout(set = 1, binding = 0) writeonly uniform image2D gOutputChangeColor;
layout(set = 1, binding = 1) writeonly uniform image2D gOutputChangeDepth;
layout(set = 1, binding = 2) writeonly uniform uimage2D gOutputChangeBoolean;

void main() {
    const uvec2 c = gl_GlobalInvocationID.xy;
    if ((c.x >= gConstants.resolution.x) || (c.y >= gConstants.resolution.y)) {
        return;
    }
    const int k = int(c.y * gConstants.resolution.x + c.x);
    const ivec2 p = ivec2(gConstants.offset + c);
    const uint word = texelFetch(gNewInput, k).r;
#ifdef CHANGES
    if (word == texelFetch(gCurInput, k).r) {
        imageStore(gOutputChangeBoolean, p, uvec4(0u));
        return;
    }
#endif
    const uint v = EndianSwapUINT(word, gConstants.siz);
    if (gConstants.fmt == FMT_DEPTH) {
        imageStore(gOutputChangeDepth, p, vec4(Depth16ToFloat(v)));
    }
    else {
        imageStore(gOutputChangeColor, p, UINTToFloat4(v, gConstants.siz, gConstants.fmt));
    }
    imageStore(gOutputChangeBoolean, p, uvec4(1u));
#ifdef CHANGES
    atomicAdd(gOutputCount[0], 1u);
#endif
}
