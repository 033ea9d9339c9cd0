#version 450
#extension GL_EXT_samplerless_texture_functions : require
// A texel copy at a scaled and scrolled position; with SAMPLES the average of its samples.
layout(push_constant, std430) uniform TextureCopyCB {
    vec2 uvScroll;
    vec2 uvScale;
} gConstants;
#ifdef SAMPLES
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif
layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;

void main() {
    const ivec2 p = ivec2(inTexcoord * gConstants.uvScale + gConstants.uvScroll);
#ifdef SAMPLES
    vec4 sum = vec4(0.0);
    for (int s = 0; s < SAMPLES; s++) {
        sum += texelFetch(gInput, p, s);
    }
    outColor = sum / float(SAMPLES);
#else
    outColor = texelFetch(gInput, p, 0);
#endif
}
