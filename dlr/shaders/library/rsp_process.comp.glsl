#version 450
#extension GL_GOOGLE_include_directive : require
// Transform, fog, texture-coordinate generation, lighting and viewport of the RSP's vertices.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
#include "rsp_common.glsl"

layout(push_constant, std430) uniform RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} gConstants;

layout(set = 0, binding = 1) uniform textureBuffer srcPos;
layout(set = 0, binding = 2) uniform textureBuffer srcVel;
layout(set = 0, binding = 3) uniform textureBuffer srcTc;
layout(set = 0, binding = 4) uniform textureBuffer srcTcVel;
layout(set = 0, binding = 5) uniform utextureBuffer srcCol;
layout(set = 0, binding = 6) uniform itextureBuffer srcNorm;
layout(set = 0, binding = 7) uniform utextureBuffer srcViewProjIndices;
layout(set = 0, binding = 8) uniform utextureBuffer srcWorldIndices;
layout(set = 0, binding = 9) uniform utextureBuffer srcFogIndices;
layout(set = 0, binding = 10) uniform utextureBuffer srcLightIndices;
layout(set = 0, binding = 11) uniform utextureBuffer srcLightCounts;
layout(set = 0, binding = 12) uniform utextureBuffer srcLookAtIndices;
layout(set = 0, binding = 13, std430) readonly buffer ViewportVector { RSPViewport rspViewportVector[]; };
layout(set = 0, binding = 14, std430) readonly buffer FogVector { RSPFog rspFogVector[]; };
layout(set = 0, binding = 15, std430) readonly buffer LightVector { RSPLight rspLightVector[]; };
layout(set = 0, binding = 16, std430) readonly buffer LookAtVector { RSPLookAt rspLookAtVector[]; };
layout(set = 0, binding = 17, std430) readonly buffer ViewProjTransforms { RSPMatrix viewProjTransforms[]; };
layout(set = 0, binding = 18, std430) readonly buffer WorldTransforms { RSPMatrix worldTransforms[]; };
layout(set = 0, binding = 19, std430) writeonly buffer DstPos { vec4 dstPos[]; };
layout(set = 0, binding = 20, std430) writeonly buffer DstTc { vec2 dstTc[]; };
layout(set = 0, binding = 21, std430) writeonly buffer DstCol { vec4 dstCol[]; };

vec3 fetch3(textureBuffer data, uint k) {
    const int i = int(k * 3u);
    return vec3(texelFetch(data, i).r, texelFetch(data, i + 1).r, texelFetch(data, i + 2).r);
}

vec2 fetch2(textureBuffer data, uint k) {
    const int i = int(k * 2u);
    return vec2(texelFetch(data, i).r, texelFetch(data, i + 1).r);
}

void main() {
    if (gl_GlobalInvocationID.x >= gConstants.vertexCount) {
        return;
    }
    const uint k = gConstants.vertexStart + gl_GlobalInvocationID.x;
    const uint viewProjIndex = texelFetch(srcViewProjIndices, int(k)).r;
    const RSPMatrix VP = viewProjTransforms[viewProjIndex];
    const RSPMatrix W = worldTransforms[texelFetch(srcWorldIndices, int(k)).r];
    const int n4 = int(k * 4u);
    const vec3 n = vec3(texelFetch(srcNorm, n4).r, texelFetch(srcNorm, n4 + 1).r, texelFetch(srcNorm, n4 + 2).r) / 127.0;
    const vec3 objectPos = fetch3(srcPos, k);
    const float interpolation = 1.0 - gConstants.curFrameWeight;
    const vec3 p = objectPos - fetch3(srcVel, k) * interpolation;
    vec4 clip = rowTimes(rowTimes(vec4(p, 1.0), W), VP);

    const uvec4 col = uvec4(texelFetch(srcCol, n4).r, texelFetch(srcCol, n4 + 1).r, texelFetch(srcCol, n4 + 2).r,
                            texelFetch(srcCol, n4 + 3).r);
    float alpha;
    const uint fogIndex = texelFetch(srcFogIndices, int(k)).r;
    if (fogIndex > 0u) {
        const RSPFog fog = rspFogVector[fogIndex - 1u];
        alpha = clamp((max(clip.z, 0.0) / clip.w * fog.mul + fog.offset) / 255.0, 0.0, 1.0);
    }
    else {
        alpha = float(col.a) / 255.0;
    }

    vec2 tc = fetch2(srcTc, k);
    const uint lookAtIndex = texelFetch(srcLookAtIndices, int(k)).r;
    if ((lookAtIndex & 1u) == 0u) {
        tc = tc - fetch2(srcTcVel, k) * interpolation;
    }
    else {
        const RSPLookAt lookAt = rspLookAtVector[lookAtIndex >> 2];
        const vec3 X = normalizeSafe(transformDirection(float3(lookAt.x), W));
        const vec3 Y = normalizeSafe(transformDirection(float3(lookAt.y), W));
        const vec2 d = clamp(vec2(dot(n, X), dot(n, Y)), -1.0, 1.0);
        const vec2 g = ((lookAtIndex & 2u) != 0u) ? (vec2(preciseAcos(-d.x), preciseAcos(-d.y)) * 325.949) : ((d + 1.0) * 512.0);
        tc = tc / 65536.0 * g;
    }

    vec3 rgb;
    const uint lightCount = texelFetch(srcLightCounts, int(k)).r;
    if (lightCount == 0u) {
        rgb = vec3(col.rgb) / 255.0;
    }
    else {
        const uint first = texelFetch(srcLightIndices, int(k)).r;
        const uint end = first + lightCount - 1u;
        vec3 sum = float3(rspLightVector[end].col);
        const vec3 q = rowTimes(vec4(objectPos, 1.0), W).xyz;
        // The test at the loop's end: a software device runs the body once more, every lane
        // masked, for a test at its start.
        uint e = first;
        if (e < end) {
            do {
                const RSPLight light = rspLightVector[e];
                if (light.kc == 0u) {
                    const vec3 L = normalizeSafe(transformDirection(float3(light.posDir), W));
                    sum += float3(light.col) * max(dot(n, L), 0.0);
                }
                else {
                    const vec3 v = float3(light.posDir) - q;
                    const float dist = sqrt(v.x * v.x + v.y * v.y + 2.0 * v.z * v.z);
                    const vec3 L = transformDirection((dist > 0.0) ? (v / dist) : v, W);
                    const float c = clamp(dot(n, L) * 4.0, 0.0, 1.0);
                    const float a = 1.0 / (float(light.kc) / 16.0 + 0.5 + float(light.kl) * dist / 32768.0 +
                                           float(light.kq) * dist * dist / 524288.0);
                    sum += float3(light.col) * c * fract(a);
                }
                e++;
            } while (e < end);
        }
        rgb = min(sum, vec3(1.0));
    }

    if (clip.w == 0.0) {
        clip.w = 0.000001;
    }
    const RSPViewport viewport = rspViewportVector[viewProjIndex];
    const vec3 s = vec3(clip.x / clip.w, clip.y / -clip.w, clip.z / clip.w) * float3(viewport.scale) +
                   float3(viewport.translate);
    dstPos[k] = vec4(s, clip.w);
    dstTc[k] = tc;
    dstCol[k] = vec4(rgb, alpha);
}
