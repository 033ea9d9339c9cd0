#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Motion blur along the flow, exposure from the average luminance, then a tone curve with the
// white and black points of the parameters.
#include "raytracing_params.glsl"
layout(set = 0, binding = 0, std140) uniform RaytracingParams { RAYTRACING_PARAMS_MEMBERS } RtParams;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform texture2D gFlow;
layout(set = 0, binding = 3) uniform texture2D gLumaAvg;
layout(set = 0, binding = 4) uniform sampler gSampler;
layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec3 colour = texture(sampler2D(gInput, gSampler), inTexcoord).rgb;
    const uint samples = min(RtParams.motionBlurSamples, 64u);
    if ((samples > 1u) && (RtParams.motionBlurStrength > 0.0)) {
        // The flow is in pixels; blur along it, centred on the pixel.
        const vec2 flow = texture(sampler2D(gFlow, gSampler), inTexcoord).xy * RtParams.motionBlurStrength /
                          vec2(textureSize(gInput, 0));
        vec3 sum = vec3(0.0);
        for (uint i = 0u; i < samples; i++) {
            const float t = float(i) / float(samples - 1u) - 0.5;
            sum += texture(sampler2D(gInput, gSampler), inTexcoord + flow * t).rgb;
        }
        colour = sum / float(samples);
    }
    const float averageLuminance = max(texelFetch(gLumaAvg, ivec2(0), 0).r, 0.0001);
    colour *= RtParams.tonemapExposure / averageLuminance;
    const float white = max(RtParams.tonemapWhite, 0.0001);
    colour = colour * (1.0 + colour / (white * white)) / (1.0 + colour);
    const float black = clamp(RtParams.tonemapBlack, 0.0, 0.999);
    colour = max(colour - black, vec3(0.0)) / (1.0 - black);
    outColor = vec4(colour, 1.0);
}
