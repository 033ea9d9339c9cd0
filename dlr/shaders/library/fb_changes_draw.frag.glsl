#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Draws the pixels a framebuffer change marks: their colour (DEPTH undefined) or their depth.
layout(push_constant, std430) uniform FbChangesDrawCommonCB { uvec2 Resolution; } gConstants;
#ifdef DEPTH
layout(set = 0, binding = 2) uniform texture2D gDepth;
#else
layout(set = 0, binding = 1) uniform texture2D gColor;
#endif
layout(set = 0, binding = 3) uniform utexture2D gBoolean;
layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;

void main() {
    const ivec2 p = ivec2(inTexcoord * vec2(gConstants.Resolution));
    if (texelFetch(gBoolean, p, 0).r == 0u) {
        discard;
    }
#ifdef DEPTH
    gl_FragDepth = texelFetch(gDepth, p, 0).r;
    outColor = vec4(0.0);
#else
    outColor = texelFetch(gColor, p, 0);
#endif
}
