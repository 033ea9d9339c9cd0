#version 450
// A Gaussian along the direction of TexelSize (one texel step, e.g. (1 / width, 0)) from three
// filtered samples: the centre and two samples placed between texels 1 and 2 on each side.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(push_constant, std430) uniform TextureCB {
    uvec2 TextureSize;
    vec2 TexelSize;
} gConstants;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

const float Offsets[2] = float[2](0.0, 1.3846153846);
const float Weights[2] = float[2](0.2270270270, 0.3162162162);

void main() {
    const uvec2 o = gl_GlobalInvocationID.xy;
    if ((o.x >= gConstants.TextureSize.x) || (o.y >= gConstants.TextureSize.y)) {
        return;
    }
    const vec2 uv = (vec2(o) + 0.5) / vec2(gConstants.TextureSize);
    vec4 colour = textureLod(sampler2D(gInput, gSampler), uv, 0.0) * Weights[0];
    colour += textureLod(sampler2D(gInput, gSampler), uv + gConstants.TexelSize * Offsets[1], 0.0) * Weights[1];
    colour += textureLod(sampler2D(gInput, gSampler), uv - gConstants.TexelSize * Offsets[1], 0.0) * Weights[1];
    // The three weights are scaled to sum to 1.
    colour = colour / (Weights[0] + 2.0 * Weights[1]);
    imageStore(gOutput, ivec2(o), colour);
}
