#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Averages ResolutionScale blocks of the input, shifted by Misalignment, into one texel.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(push_constant, std430) uniform BoxFilterCB {
    ivec2 Resolution;
    ivec2 ResolutionScale;
    ivec2 Misalignment;
} gConstants;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;

void main() {
    const ivec2 o = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(o, imageSize(gOutput)))) {
        return;
    }
    const uvec2 last = uvec2(max(gConstants.Resolution - 1, ivec2(0)));
    vec4 sum = vec4(0.0);
    for (int j = 0; j < gConstants.ResolutionScale.y; j++) {
        for (int i = 0; i < gConstants.ResolutionScale.x; i++) {
            // Coordinates are clamped as unsigned values.
            const uvec2 p = min(uvec2(o * gConstants.ResolutionScale + ivec2(i, j) + gConstants.Misalignment), last);
            sum += texelFetch(gInput, ivec2(p), 0);
        }
    }
    imageStore(gOutput, o, sum / float(gConstants.ResolutionScale.x * gConstants.ResolutionScale.y));
}
