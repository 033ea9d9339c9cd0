#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Hides a group of faces when their vertex lies behind the depth buffer (an equal depth hides
// them too) by collapsing every index onto the vertex. A vertex outside the depth buffer
// leaves the faces as they are.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
layout(push_constant, std430) uniform RSPVertexTestZCB {
    vec2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
} gConstants;
layout(set = 0, binding = 1, std430) readonly buffer ScreenPos { vec4 screenPos[]; };
layout(set = 0, binding = 2, std430) readonly buffer SrcFaceIndices { uint srcFaceIndices[]; };
layout(set = 0, binding = 3, std430) writeonly buffer DstFaceIndices { uint dstFaceIndices[]; };
#ifdef MULTISAMPLED
layout(set = 1, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 1, binding = 2) uniform texture2D gBackgroundDepth;
#endif

void main() {
    const vec4 s = screenPos[gConstants.vertexIndex];
    const ivec2 p = ivec2(s.xy * gConstants.resolutionScale);
#ifdef MULTISAMPLED
    const ivec2 size = textureSize(gBackgroundDepth);
#else
    const ivec2 size = textureSize(gBackgroundDepth, 0);
#endif
    bool hidden = false;
    if (all(greaterThanEqual(p, ivec2(0))) && all(lessThan(p, size))) {
        hidden = texelFetch(gBackgroundDepth, p, 0).r <= s.z;
    }
    for (uint i = 0u; i < gConstants.indexCount; i++) {
        dstFaceIndices[gConstants.dstIndexStart + i] =
            hidden ? gConstants.vertexIndex : srcFaceIndices[gConstants.srcIndexStart + i];
    }
}
