#version 450
// The frame as the VI shows it: sampled for the output, gamma applied, black outside the
// video area. SHARP keeps texel edges sharp: the sample moves across an edge only within one
// screen pixel of it.
layout(push_constant, std430) uniform VideoInterfaceCB {
    vec2 videoResolution;
    vec2 textureResolution;
    float gamma;
} gConstants;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform sampler gSampler;
layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;

void main() {
#ifdef SHARP
    const vec2 p = inTexcoord * gConstants.videoResolution;
    const vec2 c = floor(p + 0.5);
    const vec2 sharp = clamp((p - c) / fwidth(p) + c, c - 0.5, c + 0.5);
    const vec2 uv = sharp / gConstants.textureResolution;
#else
    const vec2 uv = inTexcoord / gConstants.textureResolution * gConstants.videoResolution;
#endif
    const vec2 edge = gConstants.videoResolution / gConstants.textureResolution;
    const vec2 halfTexel = 0.5 / gConstants.textureResolution;
    vec4 colour = textureLod(sampler2D(gInput, gSampler), clamp(uv, halfTexel, edge - halfTexel), 0.0);
    colour = pow(colour, vec4(gConstants.gamma));
    const float inside = max(1.0 - ((uv.x >= edge.x) ? 1.0 : 0.0) - ((uv.y >= edge.y) ? 1.0 : 0.0), 0.0);
    outColor = vec4(colour.rgb * inside, 1.0);
}
