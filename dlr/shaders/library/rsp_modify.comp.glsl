#version 450
// The display list's direct edits of screen-space vertex positions. An edit naming a vertex
// past the end of the buffer is skipped.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
layout(push_constant, std430) uniform RSPModifyCB { uint modifyCount; } gConstants;
layout(set = 0, binding = 1) uniform utextureBuffer srcModifyPos;
layout(set = 0, binding = 2, std430) buffer ScreenPos { vec4 screenPos[]; };

void main() {
    const uint x = gl_GlobalInvocationID.x;
    if (x >= gConstants.modifyCount) {
        return;
    }
    const uint e = texelFetch(srcModifyPos, int(2u * x)).r;
    const uint v = texelFetch(srcModifyPos, int(2u * x + 1u)).r;
    const uint target = e >> 1;
    if (target >= uint(screenPos.length())) {
        return;
    }
    if ((e & 1u) != 0u) {
        screenPos[target].z = float(v) / 65536.0;
    }
    else {
        screenPos[target].x = float(int(v) >> 16) * 0.25;
        screenPos[target].y = float(int(v << 16) >> 16) * 0.25;
    }
}
