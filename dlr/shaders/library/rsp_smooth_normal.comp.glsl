#version 450
// Smoothed vertex normals: each corner sums the face normals of every triangle of the list
// that has a corner within distance 1 of it and of the same colour.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
layout(push_constant, std430) uniform RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
} gConstants;
layout(set = 0, binding = 1, std430) readonly buffer SrcWorldPos { vec4 srcWorldPos[]; };
layout(set = 0, binding = 2, std430) readonly buffer SrcCol { uint srcCol[]; };
layout(set = 0, binding = 3, std430) readonly buffer SrcFaceIndices { uint srcFaceIndices[]; };
layout(set = 0, binding = 4, std430) writeonly buffer DstWorldNorm { vec4 dstWorldNorm[]; };

vec3 normalizeSafe(vec3 v) {
    const float len = length(v);
    return (len > 0.0) ? (v / len) : v;
}

uint faceIndex(uint triangle, uint corner) { return srcFaceIndices[gConstants.indexStart + 3u * triangle + corner]; }

void main() {
    const uint x = gl_GlobalInvocationID.x;
    const uint triangleCount = gConstants.indexCount / 3u;
    // Threads without a triangle still meet the others at the barrier.
    const bool hasTriangle = x < triangleCount;
    uint corners[3] = uint[3](0u, 0u, 0u);
    vec3 normals[3] = vec3[3](vec3(0.0), vec3(0.0), vec3(0.0));
    if (hasTriangle) {
        for (uint j = 0u; j < 3u; j++) {
            corners[j] = faceIndex(x, j);
        }
        for (uint j = 0u; j < 3u; j++) {
            const vec3 a = srcWorldPos[corners[j]].xyz;
            const uint aColour = srcCol[corners[j]];
            vec3 sum = vec3(0.0);
            for (uint t = 0u; t < triangleCount; t++) {
                const vec3 p0 = srcWorldPos[faceIndex(t, 0u)].xyz;
                const vec3 p1 = srcWorldPos[faceIndex(t, 1u)].xyz;
                const vec3 p2 = srcWorldPos[faceIndex(t, 2u)].xyz;
                const vec3 faceNormal = normalizeSafe(cross(p1 - p0, p2 - p0));
                for (uint c = 0u; c < 3u; c++) {
                    const uint b = faceIndex(t, c);
                    const vec3 d = srcWorldPos[b].xyz - a;
                    if ((dot(d, d) <= 1.0) && (srcCol[b] == aColour)) {
                        sum += faceNormal;
                    }
                }
            }
            normals[j] = normalizeSafe(sum);
        }
    }
    barrier();
    if (hasTriangle) {
        for (uint j = 0u; j < 3u; j++) {
            dstWorldNorm[corners[j]] = vec4(normals[j], 1.0);
        }
    }
}
