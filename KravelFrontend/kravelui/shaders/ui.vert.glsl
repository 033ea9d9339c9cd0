#version 450
// UI vertices: position plus translation as a row vector times the row-major transform; colour
// and texture coordinate pass through.
layout(push_constant) uniform Input {
    layout(row_major) mat4 transform;
    vec2 translation;
} gInput;

layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outTexcoord;

void main() {
    gl_Position = vec4(inPosition + gInput.translation, 0.0, 1.0) * gInput.transform;
    // Vulkan's y points down.
    gl_Position.y = -gl_Position.y;
    outColor = inColor;
    outTexcoord = inTexcoord;
}
