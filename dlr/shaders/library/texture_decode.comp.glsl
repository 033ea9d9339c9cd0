#version 450
#extension GL_EXT_samplerless_texture_functions : require
// One tile of TMEM texels into RGBA, as the RDP lays texels out: swapped 32-bit halves of each
// 64-bit word on odd rows, 32-bit RGBA split across the two TMEM halves, palettes in the upper half.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(push_constant, std430) uniform TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
} gConstants;
layout(set = 0, binding = 1) uniform utexture1D TMEM;
layout(set = 0, binding = 2) writeonly uniform image2D RGBA32;

uint tmemByte(uint address) { return texelFetch(TMEM, int(address & 4095u), 0).r; }

uint byteAddress(uint o, bool oddRow, uint wrapMask, uint base) {
    uint a;
    if (oddRow) {
        const uint stride = gConstants.stride;
        const uint rowStart = (stride != 0u) ? (o / stride) * stride : 0u;
        a = gConstants.address + rowStart + ((((o - rowStart) / 4u) ^ 1u) * 4u) + (o & 3u);
    }
    else {
        a = gConstants.address + o;
    }
    return ((a & wrapMask) | base) & 4095u;
}

vec4 rgba5551(uint c) {
    const uvec3 v = uvec3((c >> 11) & 31u, (c >> 6) & 31u, (c >> 1) & 31u);
    return vec4(vec3((v << 3) | (v >> 2)), ((c & 1u) != 0u) ? 255.0 : 0.0);
}

void main() {
    const uvec2 xy = gl_GlobalInvocationID.xy;
    if ((xy.x >= gConstants.Resolution.x) || (xy.y >= gConstants.Resolution.y)) {
        return;
    }
    const uint fmt = gConstants.fmt;
    const uint siz = gConstants.siz;
    const bool oddRow = (xy.y & 1u) != 0u;
    const bool oddColumn = (xy.x & 1u) != 0u;
    const bool rgba32 = (fmt == 0u) && (siz == 3u);
    const bool hasTLUT = gConstants.tlut != 0u;
    const uint texelSize = rgba32 ? 2u : siz;
    const uint wrapMask = (rgba32 || hasTLUT) ? 2047u : 4095u;
    const uint offset = xy.y * gConstants.stride + uint(int(xy.x << texelSize) >> 1);

    const uint b0 = tmemByte(byteAddress(offset, oddRow, wrapMask, 0u));
    const uint b1 = tmemByte(byteAddress(offset + 1u, oddRow, wrapMask, 0u));
    const uint nibble = oddColumn ? (b0 & 15u) : (b0 >> 4);

    // Byte values 0 to 255.
    vec4 colour = vec4(0.0, 0.0, 0.0, 255.0);
    if (hasTLUT) {
        const uint p = (siz == 0u) ? (2048u + gConstants.palette * 128u + nibble * 8u) : (2048u + b0 * 8u);
        const uint c = tmemByte(p) * 256u + tmemByte(p + 1u);
        if (gConstants.tlut == 0x8000u) {
            colour = rgba5551(c);
        }
        else if (gConstants.tlut == 0xC000u) {
            colour = vec4(vec3(float(c >> 8)), float(c & 255u));
        }
    }
    else {
        const uint o2 = rgba32 ? offset : (offset + 2u);
        const uint base2 = rgba32 ? 2048u : 0u;
        const uint b2 = tmemByte(byteAddress(o2, oddRow, wrapMask, base2));
        const uint b3 = tmemByte(byteAddress(o2 + 1u, oddRow, wrapMask, base2));
        if ((fmt == 1u) || (fmt > 4u) || (siz > 3u)) {
            colour = vec4(0.0, 0.0, 0.0, 255.0);
        }
        else if (siz == 0u) {
            if ((fmt == 0u) || (fmt == 4u)) {
                colour = vec4(float(nibble * 17u));
            }
            else if (fmt == 3u) {
                const uint i = nibble & 14u;
                const float intensity = float((i << 4) | (i << 1) | (i >> 2));
                colour = vec4(vec3(intensity), ((nibble & 1u) != 0u) ? 255.0 : 0.0);
            }
            else {
                colour = vec4(float((gConstants.palette << 4) | nibble));
            }
        }
        else if (siz == 1u) {
            if (fmt == 3u) {
                colour = vec4(vec3(float((b0 >> 4) * 17u)), float((b0 & 15u) * 17u));
            }
            else {
                colour = vec4(float(b0));
            }
        }
        else if (siz == 2u) {
            if (fmt == 0u) {
                colour = rgba5551(b0 * 256u + b1);
            }
            else if (fmt == 3u) {
                colour = vec4(float(b0), float(b0), float(b0), float(b1));
            }
            else {
                colour = vec4(float(b0), float(b1), float(b0), float(b1));
            }
        }
        else {
            if (fmt == 0u) {
                colour = vec4(float(b0), float(b1), float(b2), float(b3));
            }
            else if (oddColumn) {
                colour = vec4(float(b0), float(b1), float(b0), float(b1));
            }
            else {
                colour = vec4(float(b2), float(b3), float(b2), float(b3));
            }
        }
    }
    imageStore(RGBA32, ivec2(xy), colour * uintBitsToFloat(0x3B808081u));
}
