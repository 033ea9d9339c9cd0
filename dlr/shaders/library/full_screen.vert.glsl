#version 450
// One triangle over the viewport: texture coordinates 0 to 1 across it, 2 at the far corners.
layout(location = 0) out vec2 outTexcoord;

void main() {
    const int i = gl_VertexIndex;
    const float u = (i == 2) ? 2.0 : 0.0;
    const float v = (i == 1) ? 2.0 : 0.0;
    outTexcoord = vec2(u, v);
    gl_Position = vec4(2.0 * u - 1.0, 1.0 - 2.0 * v, 1.0, 1.0);
    // Vulkan's y points down.
    gl_Position.y = -gl_Position.y;
}
