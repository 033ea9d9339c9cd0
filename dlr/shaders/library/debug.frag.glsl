#version 450
#extension GL_GOOGLE_include_directive : require
// Shows the frame buffer that visualizationMode selects, at the pixel's position.
#include "raytracing_params.glsl"
layout(set = 0, binding = 25, std140) uniform RaytracingParams { RAYTRACING_PARAMS_MEMBERS } RtParams;
layout(set = 0, binding = 46, rgba32f) readonly uniform image2D gShadingPosition;
layout(set = 0, binding = 47, rgba32f) readonly uniform image2D gShadingNormal;
layout(set = 0, binding = 48, rgba32f) readonly uniform image2D gShadingSpecular;
layout(set = 0, binding = 49, rgba32f) readonly uniform image2D gDiffuse;
layout(set = 0, binding = 50, r32ui) readonly uniform uimage2D gInstanceId;
layout(set = 0, binding = 51, rgba32f) readonly uniform image2D gDirectLightAccum;
layout(set = 0, binding = 52, rgba32f) readonly uniform image2D gIndirectLightAccum;
layout(set = 0, binding = 53, rgba32f) readonly uniform image2D gReflection;
layout(set = 0, binding = 54, rgba32f) readonly uniform image2D gRefraction;
layout(set = 0, binding = 55, rgba32f) readonly uniform image2D gTransparent;
layout(set = 0, binding = 56, rg32f) readonly uniform image2D gFlow;
layout(set = 0, binding = 57, r32f) readonly uniform image2D gReactiveMask;
layout(set = 0, binding = 58, r32f) readonly uniform image2D gLockMask;
layout(set = 0, binding = 60, r32f) readonly uniform image2D gDepth;
layout(set = 0, binding = 65, rgba32f) readonly uniform image2D gFilteredDirectLight;
layout(set = 0, binding = 66, rgba32f) readonly uniform image2D gFilteredIndirectLight;
layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;

// A distinct colour per instance.
vec3 idColour(uint id) {
    const uint h = (id * 0x9E3779B9u) ^ (id >> 16);
    return vec3(float(h & 255u), float((h >> 8) & 255u), float((h >> 16) & 255u)) / 255.0;
}

void main() {
    const ivec2 p = ivec2(gl_FragCoord.xy);
    vec3 colour = vec3(0.0);
    switch (RtParams.visualizationMode) {
    case 1: colour = fract(imageLoad(gShadingPosition, p).xyz / 100.0); break;
    case 2: colour = imageLoad(gShadingNormal, p).xyz * 0.5 + 0.5; break;
    case 3: colour = imageLoad(gShadingSpecular, p).rgb; break;
    case 4: colour = imageLoad(gDiffuse, p).rgb; break;
    case 5: colour = idColour(imageLoad(gInstanceId, p).r); break;
    case 6: colour = imageLoad(gDirectLightAccum, p).rgb; break;
    case 7: colour = imageLoad(gIndirectLightAccum, p).rgb; break;
    case 8: colour = imageLoad(gReflection, p).rgb; break;
    case 9: colour = imageLoad(gRefraction, p).rgb; break;
    case 10: colour = imageLoad(gTransparent, p).rgb; break;
    case 11: colour = vec3(abs(imageLoad(gFlow, p).xy) * 0.1, 0.0); break;
    case 12: colour = vec3(imageLoad(gReactiveMask, p).r); break;
    case 13: colour = vec3(imageLoad(gLockMask, p).r); break;
    case 14: colour = vec3(imageLoad(gDepth, p).r); break;
    case 15: colour = imageLoad(gFilteredDirectLight, p).rgb; break;
    case 16: colour = imageLoad(gFilteredIndirectLight, p).rgb; break;
    default: colour = imageLoad(gDiffuse, p).rgb; break;
    }
    outColor = vec4(colour, 1.0);
}
