#version 450
#extension GL_EXT_samplerless_texture_functions : require
// A depth as the N64 16-bit depth word it becomes, shown as an RGBA5551 colour. With SAMPLES
// the smallest depth among the texel's samples is taken.
#ifdef SAMPLES
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif
layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;

float widen5(uint c) { return float((c << 3) | (c >> 2)) / 255.0; }

void main() {
    const ivec2 p = ivec2(gl_FragCoord.xy);
#ifdef SAMPLES
    float depth = 1.0;
    for (int s = 0; s < SAMPLES; s++) {
        depth = min(depth, texelFetch(gInput, p, s).r);
    }
#else
    const float depth = texelFetch(gInput, p, 0).r;
#endif
    const uint z = uint(roundEven(depth * 262143.0));
    const int highestZero = findMSB(~z & 0x3FFFFu);
    const uint e = uint(clamp(17 - highestZero, 0, 7));
    const uint m = z >> (6u - min(6u, e));
    const uint word = (e << 13) | ((m << 2) & 0x1FFCu);
    outColor = vec4(widen5((word >> 11) & 31u), widen5((word >> 6) & 31u), widen5((word >> 1) & 31u),
                    ((word & 1u) != 0u) ? 1.0 : 0.0);
}
