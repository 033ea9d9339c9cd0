#version 450
// Bicubic (cubic B-spline) resampling with four filtered samples per output texel.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(push_constant, std430) uniform BicubicCB {
    uvec2 InputResolution;
    uvec2 OutputResolution;
} gConstants;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

vec4 cubicWeights(float f) {
    const float f2 = f * f;
    const float f3 = f2 * f;
    const float w0 = (1.0 - f) * (1.0 - f) * (1.0 - f) / 6.0;
    const float w1 = (3.0 * f3 - 6.0 * f2 + 4.0) / 6.0;
    const float w2 = (-3.0 * f3 + 3.0 * f2 + 3.0 * f + 1.0) / 6.0;
    const float w3 = f3 / 6.0;
    return vec4(w0, w1, w2, w3);
}

void main() {
    const uvec2 o = gl_GlobalInvocationID.xy;
    if ((o.x >= gConstants.OutputResolution.x) || (o.y >= gConstants.OutputResolution.y)) {
        return;
    }
    const vec2 inputSize = vec2(gConstants.InputResolution);
    const vec2 position = (vec2(o) + 0.5) / vec2(gConstants.OutputResolution) * inputSize - 0.5;
    const vec2 base = floor(position);
    const vec2 f = position - base;
    const vec4 wx = cubicWeights(f.x);
    const vec4 wy = cubicWeights(f.y);
    // Two taps per axis, each placed between two texels by its weights.
    const vec2 s0 = vec2(wx.x + wx.y, wy.x + wy.y);
    const vec2 s1 = vec2(wx.z + wx.w, wy.z + wy.w);
    const vec2 t0 = (base - 0.5 + vec2(wx.y, wy.y) / max(s0, vec2(1e-6)) + 0.5) / inputSize;
    const vec2 t1 = (base + 1.5 + vec2(wx.w, wy.w) / max(s1, vec2(1e-6)) + 0.5) / inputSize;
    const vec4 colour = s0.y * (s0.x * textureLod(sampler2D(gInput, gSampler), vec2(t0.x, t0.y), 0.0) + s1.x * textureLod(sampler2D(gInput, gSampler), vec2(t1.x, t0.y), 0.0)) +
                        s1.y * (s0.x * textureLod(sampler2D(gInput, gSampler), vec2(t0.x, t1.y), 0.0) + s1.x * textureLod(sampler2D(gInput, gSampler), vec2(t1.x, t1.y), 0.0));
    imageStore(gOutput, ivec2(o), colour);
}
