#version 450
#extension GL_GOOGLE_include_directive : require
// World-space positions, normals and motion of the frame's vertices.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
#include "rsp_common.glsl"

layout(push_constant, std430) uniform RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} gConstants;

layout(set = 0, binding = 1) uniform textureBuffer srcPos;
layout(set = 0, binding = 2) uniform textureBuffer srcVel;
layout(set = 0, binding = 3) uniform itextureBuffer srcNorm;
layout(set = 0, binding = 4) uniform utextureBuffer srcIndices;
layout(set = 0, binding = 5, std430) readonly buffer WorldMats { RSPMatrix worldMats[]; };
layout(set = 0, binding = 6, std430) readonly buffer InvTWorldMats { RSPMatrix invTWorldMats[]; };
layout(set = 0, binding = 7, std430) readonly buffer PrevWorldMats { RSPMatrix prevWorldMats[]; };
layout(set = 0, binding = 8, std430) writeonly buffer DstPos { vec4 dstPos[]; };
layout(set = 0, binding = 9, std430) writeonly buffer DstNorm { vec4 dstNorm[]; };
layout(set = 0, binding = 10, std430) writeonly buffer DstVel { vec4 dstVel[]; };

vec3 fetch3(textureBuffer data, uint k) {
    const int i = int(k * 3u);
    return vec3(texelFetch(data, i).r, texelFetch(data, i + 1).r, texelFetch(data, i + 2).r);
}

void main() {
    if (gl_GlobalInvocationID.x >= gConstants.vertexCount) {
        return;
    }
    const uint k = gConstants.vertexStart + gl_GlobalInvocationID.x;
    const uint w = texelFetch(srcIndices, int(k)).r;
    const vec3 pos = fetch3(srcPos, k);
    const vec3 vel = fetch3(srcVel, k);
    const vec4 world = rowTimes(vec4(pos - vel * (1.0 - gConstants.curFrameWeight), 1.0), worldMats[w]);
    dstPos[k] = world;

    const int n4 = int(k * 4u);
    const vec3 n = vec3(texelFetch(srcNorm, n4).r, texelFetch(srcNorm, n4 + 1).r, texelFetch(srcNorm, n4 + 2).r);
    if (all(equal(n, vec3(0.0)))) {
        dstNorm[k] = vec4(0.0, 0.0, 0.0, 1.0);
    }
    else {
        dstNorm[k] = vec4(normalizeSafe(rowTimes(vec4(n, 0.0), invTWorldMats[w]).xyz), 1.0);
    }

    const vec4 prev = rowTimes(vec4(pos - vel * (1.0 - gConstants.prevFrameWeight), 1.0), prevWorldMats[w]);
    dstVel[k] = world - prev;
}
