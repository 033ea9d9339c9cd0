#version 450
// Zeroes the histogram words.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0, std430) buffer Histogram { uint LuminanceHistogram[]; };

void main() {
    const uint groupIndex = gl_WorkGroupID.x + gl_WorkGroupID.y * gl_NumWorkGroups.x;
    const uint first = groupIndex * 256u + gl_LocalInvocationIndex * 4u;
    for (uint i = first; (i < first + 4u) && (i < uint(LuminanceHistogram.length())); i++) {
        LuminanceHistogram[i] = 0u;
    }
}
