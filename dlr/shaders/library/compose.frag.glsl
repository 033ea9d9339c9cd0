#version 450
// The ray-tracing buffers combined into one colour: lit diffuse plus reflection and
// refraction, under the transparent layer.
layout(set = 0, binding = 0) uniform sampler gSampler;
layout(set = 0, binding = 2) uniform texture2D gDiffuse;
layout(set = 0, binding = 3) uniform texture2D gDirectLight;
layout(set = 0, binding = 4) uniform texture2D gIndirectLight;
layout(set = 0, binding = 5) uniform texture2D gReflection;
layout(set = 0, binding = 6) uniform texture2D gRefraction;
layout(set = 0, binding = 7) uniform texture2D gTransparent;
layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;

void main() {
    const vec4 diffuse = texture(sampler2D(gDiffuse, gSampler), inTexcoord);
    const vec3 direct = texture(sampler2D(gDirectLight, gSampler), inTexcoord).rgb;
    const vec3 indirect = texture(sampler2D(gIndirectLight, gSampler), inTexcoord).rgb;
    const vec3 reflection = texture(sampler2D(gReflection, gSampler), inTexcoord).rgb;
    const vec3 refraction = texture(sampler2D(gRefraction, gSampler), inTexcoord).rgb;
    const vec4 transparent = texture(sampler2D(gTransparent, gSampler), inTexcoord);
    const vec3 lit = diffuse.rgb * (direct + indirect) + reflection + refraction;
    outColor = vec4(mix(lit, transparent.rgb, transparent.a), diffuse.a);
}
