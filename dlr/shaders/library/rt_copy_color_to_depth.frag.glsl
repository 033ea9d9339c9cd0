#version 450
#extension GL_EXT_samplerless_texture_functions : require
// An RGBA5551 colour read as an N64 16-bit depth word, written as depth. With SAMPLES every
// sample is decoded and the smallest depth is written.
layout(push_constant, std430) uniform RenderTargetCopyCB { uint usesHDR; } gConstants;
#ifdef SAMPLES
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif
layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;

float colorToDepth(vec4 colour) {
    const uvec3 c8 = uvec3(roundEven(clamp(colour.rgb * 255.0, 0.0, 255.0)));
    const float alphaRange = (gConstants.usesHDR != 0u) ? 65535.0 : 255.0;
    const uint a = uint(roundEven(max(colour.a, 0.0) * alphaRange)) % 8u;
    const uint alphaBit = ((a & 4u) != 0u) ? 1u : 0u;
    const uint word = ((c8.r >> 3) << 11) | ((c8.g >> 3) << 6) | ((c8.b >> 3) << 1) | alphaBit;
    const uint e = (word & 0xE000u) >> 13;
    const uint m = (word & 0x1FFCu) >> 2;
    const uint z = (m << (6u - min(6u, e))) + (0x40000u - (0x40000u >> e));
    return float(z) * 3.81471e-06;
}

void main() {
    const ivec2 p = ivec2(gl_FragCoord.xy);
#ifdef SAMPLES
    float depth = 1.0;
    for (int s = 0; s < SAMPLES; s++) {
        depth = min(depth, colorToDepth(texelFetch(gInput, p, s)));
    }
#else
    const float depth = colorToDepth(texelFetch(gInput, p, 0));
#endif
    gl_FragDepth = depth;
    outColor = vec4(0.0);
}
