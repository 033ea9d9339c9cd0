// Display-list and RDP commands assembled from the public N64 GBI and RDP documentation: the F3D,
// F3DEX, F3DEX2 and S2DEX command layouts, the RDP commands, the S2DEX background and object
// records, and RDP triangle edge coefficients computed from three vertices.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace dlr_test::gbi {

// One 8-byte command as two host-order words. The encoders put the opcode in the top byte of w0,
// and w1 mostly carries an address or further fields.
struct Cmd {
    uint32_t w0 = 0;
    uint32_t w1 = 0;
};

// Masks before shifting, so an oversized value loses its high bits instead of spilling into the
// neighbouring field: bits(0x1FF, 4, 8) is 0xFF0. Width 32 has its own case because shifting a
// 32-bit one by 32 is undefined.
constexpr uint32_t bits(uint32_t value, uint32_t shift, uint32_t width) {
    return (value & ((width >= 32) ? 0xFFFFFFFFu : ((1u << width) - 1))) << shift;
}

// RDP commands (display-list opcodes: 0xC0 | RDP opcode).
namespace rdp {
// The width is stored minus one, so it must be at least 1. Format 0, size 2 and width 320 give w0
// = 0xFF10013F.
inline Cmd setColorImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    return {bits(0xFF, 24, 8) | bits(fmt, 21, 3) | bits(siz, 19, 2) | bits(width - 1, 0, 12), address};
}
inline Cmd setDepthImage(uint32_t address) { return {0xFE000000u, address}; }
inline Cmd setTextureImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    return {bits(0xFD, 24, 8) | bits(fmt, 21, 3) | bits(siz, 19, 2) | bits(width - 1, 0, 12), address};
}
// Coordinates in 10.2 fixed point.
inline Cmd setScissor(uint32_t mode, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    // The upper left corner goes in w0 and the lower right in w1, the reverse of the rectangle
    // commands below. An edge at pixel 320 is passed as 1280.
    return {bits(0xED, 24, 8) | bits(ulx, 12, 12) | bits(uly, 0, 12),
            bits(mode, 24, 2) | bits(lrx, 12, 12) | bits(lry, 0, 12)};
}
inline Cmd fillRectangle(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return {bits(0xF6, 24, 8) | bits(lrx, 12, 12) | bits(lry, 0, 12), bits(ulx, 12, 12) | bits(uly, 0, 12)};
}
// This is only the first half of the command: the start coordinates and gradients of the texture
// have to follow in further words from the caller.
inline Cmd textureRectangle(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t tile, bool flip = false) {
    return {bits(flip ? 0xE5 : 0xE4, 24, 8) | bits(lrx, 12, 12) | bits(lry, 0, 12),
            bits(tile, 24, 3) | bits(ulx, 12, 12) | bits(uly, 0, 12)};
}
inline Cmd setOtherMode(uint32_t high, uint32_t low) { return {bits(0xEF, 24, 8) | bits(high, 0, 24), low}; }
inline Cmd setCombine(uint32_t w0Low24, uint32_t w1) { return {bits(0xFC, 24, 8) | bits(w0Low24, 0, 24), w1}; }
inline Cmd setTile(uint32_t fmt, uint32_t siz, uint32_t line, uint32_t tmem, uint32_t tile, uint32_t palette,
                   uint32_t cmt, uint32_t maskt, uint32_t shiftt, uint32_t cms, uint32_t masks, uint32_t shifts) {
    // The t fields sit above the s fields in w1, matching the parameter order. Line and tmem are
    // counted in 64-bit words of texture memory.
    return {bits(0xF5, 24, 8) | bits(fmt, 21, 3) | bits(siz, 19, 2) | bits(line, 9, 9) | bits(tmem, 0, 9),
            bits(tile, 24, 3) | bits(palette, 20, 4) | bits(cmt, 18, 2) | bits(maskt, 14, 4) | bits(shiftt, 10, 4) |
                bits(cms, 8, 2) | bits(masks, 4, 4) | bits(shifts, 0, 4)};
}
// The load and tile-size commands share this layout and differ in opcode and in what the last two
// fields mean. Values pass through unscaled.
inline Cmd tileCommand(uint32_t opcode, uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return {bits(opcode, 24, 8) | bits(uls, 12, 12) | bits(ult, 0, 12),
            bits(tile, 24, 3) | bits(lrs, 12, 12) | bits(lrt, 0, 12)};
}
inline Cmd loadTile(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return tileCommand(0xF4, tile, uls, ult, lrs, lrt);
}
// The step dxt takes the place of the lower t coordinate. No one is subtracted from lrs here, so
// the caller passes the last texel index, not a count.
inline Cmd loadBlock(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t dxt) {
    return tileCommand(0xF3, tile, uls, ult, lrs, dxt);
}
// The last entry index goes into the s field with two fraction bits: 256 entries give 255 << 2 =
// 0x3FC. The count must be at least 1, or the subtraction wraps.
inline Cmd loadTLUT(uint32_t tile, uint32_t count) { return tileCommand(0xF0, tile, 0, 0, (count - 1) << 2, 0); }
inline Cmd setTileSize(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return tileCommand(0xF2, tile, uls, ult, lrs, lrt);
}
inline Cmd setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t widthG, uint32_t centerB, uint32_t scaleB,
                    uint32_t widthB) {
    return {bits(0xEA, 24, 8) | bits(widthG, 12, 12) | bits(widthB, 0, 12),
            bits(centerG, 24, 8) | bits(scaleG, 16, 8) | bits(centerB, 8, 8) | bits(scaleB, 0, 8)};
}
inline Cmd setKeyR(uint32_t centerR, uint32_t scaleR, uint32_t widthR) {
    return {0xEB000000u, bits(widthR, 16, 12) | bits(centerR, 8, 8) | bits(scaleR, 0, 8)};
}
// The nine bits of k2 straddle the two words, the top four ending w0 and the low five starting w1:
// 341 splits into 10 and 21, as 10 * 32 + 21 = 341. Negative coefficients can be passed as two's
// complement, since each field is cut to its width.
inline Cmd setConvert(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3, uint32_t k4, uint32_t k5) {
    return {bits(0xEC, 24, 8) | bits(k0, 13, 9) | bits(k1, 4, 9) | bits(k2 >> 5, 0, 4),
            bits(k2, 27, 5) | bits(k3, 18, 9) | bits(k4, 9, 9) | bits(k5, 0, 9)};
}
inline Cmd setPrimDepth(uint32_t z, uint32_t dz) { return {0xEE000000u, bits(z, 16, 16) | bits(dz, 0, 16)}; }
// Serves the colour commands that have nothing but an RGBA word; the caller supplies the full
// display-list opcode.
inline Cmd setColor(uint32_t opcode, uint32_t rgba) { return {bits(opcode, 24, 8), rgba}; }
inline Cmd setPrimColor(uint32_t minLevel, uint32_t lodFraction, uint32_t rgba) {
    return {bits(0xFA, 24, 8) | bits(minLevel, 8, 5) | bits(lodFraction, 0, 8), rgba};
}
inline Cmd fullSync() { return {0xE9000000u, 0}; }
inline Cmd pipeSync() { return {0xE7000000u, 0}; }

// The opcode as a raw RDP buffer carries it (two top bits clear).
inline Cmd raw(Cmd c) { return {c.w0 & 0x3FFFFFFFu, c.w1}; }

// An RDP triangle from three screen vertices (x, y in pixels), with optional shade (0..255 per
// channel), texture (s, t in texels and w) and depth (0..1): edge coefficients as the RDP
// documentation defines them (major edge from the top vertex to the bottom one, values at the
// top scanline of the major edge, gradients along that edge and along x).
struct TriangleVertex {
    double x = 0, y = 0;
    double rgba[4] = {};
    double s = 0, t = 0, w = 1;
    double z = 0;
};

// Returns 8 edge words, then 16 for shade, 16 for texture and 4 for depth, each only if asked for
// and in this order, so a triangle with everything has 44 words. The opcode bits announce which
// blocks follow, so both must change together.
inline std::vector<uint32_t> triangle(const TriangleVertex (&input)[3], bool shade, bool texture, bool depth,
                                      bool perspective, uint32_t tile = 0, uint32_t levels = 0) {
    std::array<TriangleVertex, 3> v = {input[0], input[1], input[2]};
    // Sorts a copy by y, so h, m and l below are the top, middle and bottom vertices whatever
    // order the caller used. Vertices at the same height may end up in either order.
    std::sort(v.begin(), v.end(), [](const TriangleVertex &a, const TriangleVertex &b) { return a.y < b.y; });
    const TriangleVertex &h = v[0], &m = v[1], &l = v[2];
    // Signed 16.16 in two's complement: -0.5 becomes 0xFFFF8000. The value has to fit the signed
    // 16-bit integer part.
    const auto fixed16 = [](double value) { return uint32_t(int32_t(std::llround(value * 65536.0))); };
    // A horizontal edge spans no scanlines, so its slope is set to 0 rather than dividing by zero.
    const double dxhdy = (l.y - h.y) != 0 ? (l.x - h.x) / (l.y - h.y) : 0.0;
    const double dxmdy = (m.y - h.y) != 0 ? (m.x - h.x) / (m.y - h.y) : 0.0;
    const double dxldy = (l.y - m.y) != 0 ? (l.x - m.x) / (l.y - m.y) : 0.0;
    // Edge heights are in quarter scanlines, so y = 10.25 becomes 41.
    const int32_t yh = int32_t(std::lround(h.y * 4)), ym = int32_t(std::lround(m.y * 4)),
                  yl = int32_t(std::lround(l.y * 4));
    const double top = std::floor(h.y);
    // The major and middle edges are extended back to the whole scanline at or above the top
    // vertex. With the vertex at (10, 5.5) and a slope of 2, top is 5 and xh is 10 + 2 * -0.5 = 9.
    const double xh = h.x + dxhdy * (top - h.y);
    const double xm = h.x + dxmdy * (top - h.y);
    // The low edge begins at the middle vertex, so its x is taken there without any adjustment.
    const double xl = m.x;
    // Gives 0x08 for a plain triangle up to 0x0F with shade, texture and depth. This is the raw
    // six-bit form, without the two top bits of a display-list opcode.
    uint32_t opcode = 0x08 | (shade ? 4 : 0) | (texture ? 2 : 0) | (depth ? 1 : 0);
    // The major edge lies left or right (bit 23 of the first word).
    const double cross = (m.x - h.x) * (l.y - h.y) - (m.y - h.y) * (l.x - h.x);
    // After the heights come the low, major and middle edges in that order, each as its x and then
    // its slope.
    std::vector<uint32_t> words = {
        bits(opcode, 24, 6) | bits(cross < 0 ? 1 : 0, 23, 1) | bits(levels, 19, 3) | bits(tile, 16, 3) |
            bits(uint32_t(yl), 0, 16),
        bits(uint32_t(ym), 16, 16) | bits(uint32_t(yh), 0, 16),
        fixed16(xl), fixed16(dxldy), fixed16(xh), fixed16(dxhdy), fixed16(xm), fixed16(dxmdy)};
    // Plane gradients of a vertex attribute.
    const auto gradients = [&](double a0, double a1, double a2, double &ddx, double &ddy) {
        // Solves the plane through the three vertices by Cramer's rule. With values 0 at (0, 0),
        // 100 at (10, 0) and 50 at (0, 10), det is 100, ddx is 10 and ddy is 5. The vertices must
        // not lie on one line, as det would then be 0.
        const double x1 = m.x - h.x, y1 = m.y - h.y, x2 = l.x - h.x, y2 = l.y - h.y;
        const double det = x1 * y2 - x2 * y1;
        ddx = ((a1 - a0) * y2 - (a2 - a0) * y1) / det;
        ddy = ((a2 - a0) * x1 - (a1 - a0) * x2) / det;
    };
    struct Coefficients {
        double base, ddx, dde, ddy;
    };
    const auto coefficients = [&](double a0, double a1, double a2) {
        double ddx, ddy;
        gradients(a0, a1, a2, ddx, ddy);
        // One scanline down the major edge also moves x by dxhdy, so the edge step combines both
        // gradients: ddx 10, ddy 5 and a slope of 0.5 give 10. The base is moved back to the top
        // scanline just like xh, which keeps value and position in step.
        const double dde = ddy + ddx * dxhdy;
        return Coefficients{a0 + dde * (top - h.y), ddx, dde, ddy};
    };
    // Sixteen words: integer halves then fraction halves, two values per word (high, low).
    const auto block = [&](const Coefficients (&c)[4]) {
        const auto hi = [](uint32_t v) { return v >> 16; };
        const auto lo = [](uint32_t v) { return v & 0xFFFF; };
        // First index the attribute, second the kind of value, so that the loop below can gather
        // one kind across all four attributes.
        uint32_t f[4][4];
        for (int k = 0; k < 4; k++) {
            f[k][0] = fixed16(c[k].base);
            f[k][1] = fixed16(c[k].ddx);
            f[k][2] = fixed16(c[k].dde);
            f[k][3] = fixed16(c[k].ddy);
        }
        const int order[4] = {0, 1, 2, 3};  // base, dx, de, dy
        std::vector<uint32_t> out(16);
        for (int g = 0; g < 4; g++) {
            const int which = order[g];
            // The integer halves of base, dx, de and dy start at words 0, 2, 8 and 10, and the
            // fraction halves lie four words later, at 4, 6, 12 and 14. A base of 1.5, or
            // 0x00018000, thus puts 0x0001 in the first group and 0x8000 in the second.
            const int slot = (g < 2) ? g * 2 : 8 + (g - 2) * 2;
            out[size_t(slot)] = (hi(f[0][which]) << 16) | hi(f[1][which]);
            out[size_t(slot + 1)] = (hi(f[2][which]) << 16) | hi(f[3][which]);
            out[size_t(slot + 4)] = (lo(f[0][which]) << 16) | lo(f[1][which]);
            out[size_t(slot + 5)] = (lo(f[2][which]) << 16) | lo(f[3][which]);
        }
        return out;
    };
    if (shade) {
        Coefficients c[4];
        for (int k = 0; k < 4; k++) {
            c[k] = coefficients(h.rgba[k], m.rgba[k], l.rgba[k]);
        }
        const std::vector<uint32_t> b = block(c);
        words.insert(words.end(), b.begin(), b.end());
    }
    if (texture) {
        // The RDP interpolates s/w, t/w and 1/w (scaled) with perspective, s and t without.
        const auto sw = [&](const TriangleVertex &p) { return perspective ? p.s * (65536000.0 / p.w) / 1024.0 : p.s * 16; };
        const auto tw = [&](const TriangleVertex &p) { return perspective ? p.t * (65536000.0 / p.w) / 1024.0 : p.t * 16; };
        const auto ww = [&](const TriangleVertex &p) { return perspective ? 65536000.0 / p.w : 1.0; };
        // With perspective, sw / ww is s / 1024 whatever w is: s = 32 and w = 4096 give 500 and
        // 16000. The fourth lane of the block carries no attribute and stays zero.
        Coefficients c[4] = {coefficients(sw(h), sw(m), sw(l)), coefficients(tw(h), tw(m), tw(l)),
                             coefficients(ww(h), ww(m), ww(l)), Coefficients{0, 0, 0, 0}};
        const std::vector<uint32_t> b = block(c);
        words.insert(words.end(), b.begin(), b.end());
    }
    if (depth) {
        // Depth has a scale of its own, 2^31 for 1.0, so 0.5 becomes 0x40000000. Its four values
        // are stored as whole words, not split into halves like shade and texture.
        const auto z31 = [](double value) { return uint32_t(int32_t(std::llround(value * 2147483648.0))); };
        const Coefficients c = coefficients(h.z, m.z, l.z);
        words.insert(words.end(), {z31(c.base), z31(c.ddx), z31(c.dde), z31(c.ddy)});
    }
    return words;
}
} // namespace rdp

namespace f3d {
// The low half of w0 is the matrix size, 64 bytes. The parameter bits go in unchanged, unlike in
// the F3DEX2 form.
inline Cmd matrix(uint32_t params, uint32_t address) { return {bits(0x01, 24, 8) | bits(params, 16, 8) | 64, address}; }
// The count is stored minus one in four bits, so 1 to 16 vertices fit; the low half is their size
// at 16 bytes each. Three vertices from slot 0 give w0 = 0x04200030.
inline Cmd vertex(uint32_t count, uint32_t first, uint32_t address) {
    return {bits(0x04, 24, 8) | bits(count - 1, 20, 4) | bits(first, 16, 4) | bits(count * 16, 0, 16), address};
}
// Vertex indices are stored times 10, so vertices 0, 1 and 2 give 0x00000A14. An index above 25
// would not fit its byte.
inline Cmd triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t flag = 0) {
    return {0xBF000000u, bits(flag, 24, 8) | bits(a * 10, 16, 8) | bits(b * 10, 8, 8) | bits(c * 10, 0, 8)};
}
inline Cmd displayList(uint32_t address, bool branch = false) {
    return {bits(0x06, 24, 8) | bits(branch ? 1 : 0, 16, 8), address};
}
inline Cmd endDisplayList() { return {0xB8000000u, 0}; }
inline Cmd moveWord(uint32_t index, uint32_t offset, uint32_t value) {
    return {bits(0xBC, 24, 8) | bits(offset, 8, 16) | bits(index, 0, 8), value};
}
// The offset is four bytes per segment: segment 6 gives w0 = 0xBC001806.
inline Cmd segment(uint32_t segment, uint32_t base) { return moveWord(0x06, segment * 4, base); }
// One slot of 32 bytes is counted beyond the n lights, for the ambient light, so one light gives
// 0x80000040.
inline Cmd numLights(uint32_t n) { return moveWord(0x02, 0, ((n + 1) * 32) + 0x80000000u); }
inline Cmd moveMemory(uint32_t index, uint32_t size, uint32_t address) {
    return {bits(0x03, 24, 8) | bits(index, 16, 8) | bits(size, 0, 16), address};
}
inline Cmd viewport(uint32_t address) { return moveMemory(0x80, 16, address); }
// Consecutive lights are two indices apart: light 0 uses 0x86 and light 1 uses 0x88.
inline Cmd light(uint32_t n, uint32_t address) { return moveMemory(0x86 + 2 * n, 16, address); }
inline Cmd texture(uint32_t scaleS, uint32_t scaleT, uint32_t level, uint32_t tile, uint32_t on) {
    return {bits(0xBB, 24, 8) | bits(level, 11, 3) | bits(tile, 8, 3) | bits(on, 0, 8),
            bits(scaleS, 16, 16) | bits(scaleT, 0, 16)};
}
inline Cmd setGeometryMode(uint32_t mode) { return {0xB7000000u, mode}; }
inline Cmd clearGeometryMode(uint32_t mode) { return {0xB6000000u, mode}; }
// Shift and length are stored as they are, and the data must already be shifted into place. The
// F3DEX2 versions encode the same arguments differently.
inline Cmd setOtherModeH(uint32_t shift, uint32_t length, uint32_t data) {
    return {bits(0xBA, 24, 8) | bits(shift, 8, 8) | bits(length, 0, 8), data};
}
inline Cmd setOtherModeL(uint32_t shift, uint32_t length, uint32_t data) {
    return {bits(0xB9, 24, 8) | bits(shift, 8, 8) | bits(length, 0, 8), data};
}
inline Cmd rdpHalf1(uint32_t value) { return {0xB4000000u, value}; }
inline Cmd rdpHalf2(uint32_t value) { return {0xB3000000u, value}; }
inline Cmd popMatrix() { return {0xBD000000u, 0}; }
} // namespace f3d

namespace f3dex {
// Here the size is stored minus one and the slot is doubled, which makes room for a six-bit count:
// 32 vertices from slot 0 give w0 = 0x040081FF.
inline Cmd vertex(uint32_t count, uint32_t first, uint32_t address) {
    return {bits(0x04, 24, 8) | bits(first * 2, 16, 8) | bits(count, 10, 6) | bits(count * 16 - 1, 0, 10), address};
}
// Indices are doubled here, where F3D multiplies by 10, so the two encoders cannot be swapped.
inline Cmd triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t flag = 0) {
    return {0xBF000000u, bits(flag, 24, 8) | bits(a * 2, 16, 8) | bits(b * 2, 8, 8) | bits(c * 2, 0, 8)};
}
inline Cmd twoTriangles(uint32_t a0, uint32_t b0, uint32_t c0, uint32_t a1, uint32_t b1, uint32_t c1) {
    return {bits(0xB1, 24, 8) | bits(a0 * 2, 16, 8) | bits(b0 * 2, 8, 8) | bits(c0 * 2, 0, 8),
            bits(a1 * 2, 16, 8) | bits(b1 * 2, 8, 8) | bits(c1 * 2, 0, 8)};
}
// gSPBranchLessZ: the target in RDP half word 1, then the test.
inline Cmd branchZ(uint32_t vertex, uint32_t z) {
    // The same vertex is encoded twice, times 5 and times 2: vertex 3 gives w0 = 0xB000F006.
    return {bits(0xB0, 24, 8) | bits(vertex * 5, 12, 12) | bits(vertex * 2, 0, 12), z};
}
inline Cmd modifyVertex(uint32_t vertex, uint32_t where, uint32_t value) {
    return {bits(0xB2, 24, 8) | bits(where, 16, 8) | bits(vertex * 2, 0, 16), value};
}
} // namespace f3dex

namespace f3dex2 {
constexpr uint32_t MtxPush = 0x01, MtxLoad = 0x02, MtxProjection = 0x04;
// The low byte holds the slot after the last vertex, doubled, and the first slot follows from it
// and the count. Three vertices from slot 0 give w0 = 0x01003006.
inline Cmd vertex(uint32_t count, uint32_t first, uint32_t address) {
    return {bits(0x01, 24, 8) | bits(count, 12, 8) | bits((first + count) * 2, 0, 8), address};
}
inline Cmd triangle(uint32_t a, uint32_t b, uint32_t c) {
    return {bits(0x05, 24, 8) | bits(a * 2, 16, 8) | bits(b * 2, 8, 8) | bits(c * 2, 0, 8), 0};
}
// The push bit is inverted in the encoding, so callers pass MtxPush when they want a push. Load
// with projection, 0x06, is stored as 0x07 and gives w0 = 0xDA380007.
inline Cmd matrix(uint32_t params, uint32_t address) {
    return {bits(0xDA, 24, 8) | bits((64 - 1) / 8, 19, 5) | bits(params ^ MtxPush, 0, 8), address};
}
// Index and offset trade places compared with F3D: the index is in the upper byte and the offset
// in the low half.
inline Cmd moveWord(uint32_t index, uint32_t offset, uint32_t value) {
    return {bits(0xDB, 24, 8) | bits(index, 16, 8) | bits(offset, 0, 16), value};
}
// Size is stored in 8-byte units minus one, so 16 bytes become 1. The offset is also divided by 8
// and should be a multiple of it, since the division drops any remainder.
inline Cmd moveMemory(uint32_t size, uint32_t index, uint32_t offset, uint32_t address) {
    return {bits(0xDC, 24, 8) | bits((size - 1) / 8, 19, 5) | bits(offset / 8, 8, 8) | bits(index, 0, 8), address};
}
// The first word holds the bits to keep, hence the complement: clearing nothing gives 0xD9FFFFFF.
inline Cmd geometryMode(uint32_t clearBits, uint32_t setBits) {
    return {bits(0xD9, 24, 8) | bits(~clearBits, 0, 24), setBits};
}
// The position is counted from the top of the word and the length is stored minus one: shift 20
// and length 2 give 10 and 1, so w0 = 0xE3000A01. The length must be at least 1.
inline Cmd setOtherModeH(uint32_t shift, uint32_t length, uint32_t data) {
    return {bits(0xE3, 24, 8) | bits(32 - shift - length, 8, 8) | bits(length - 1, 0, 8), data};
}
inline Cmd setOtherModeL(uint32_t shift, uint32_t length, uint32_t data) {
    return {bits(0xE2, 24, 8) | bits(32 - shift - length, 8, 8) | bits(length - 1, 0, 8), data};
}
// The on value starts at bit 1 here, not at bit 0 as in F3D.
inline Cmd texture(uint32_t scaleS, uint32_t scaleT, uint32_t level, uint32_t tile, uint32_t on) {
    return {bits(0xD7, 24, 8) | bits(level, 11, 3) | bits(tile, 8, 3) | bits(on, 1, 7),
            bits(scaleS, 16, 16) | bits(scaleT, 0, 16)};
}
inline Cmd displayList(uint32_t address, bool branch = false) {
    return {bits(0xDE, 24, 8) | bits(branch ? 1 : 0, 16, 8), address};
}
inline Cmd endDisplayList() { return {0xDF000000u, 0}; }
inline Cmd rdpHalf1(uint32_t value) { return {0xE1000000u, value}; }
inline Cmd rdpHalf2(uint32_t value) { return {0xF1000000u, value}; }
inline Cmd noOperation(uint32_t w0Low24, uint32_t w1) { return {bits(0xE0, 24, 8) | bits(w0Low24, 0, 24), w1}; }
} // namespace f3dex2

// The extended control command: the marker "RTd" in a no-operation command.
inline Cmd extendedControl(uint8_t noOperationOpcode, uint32_t action, uint32_t argument) {
    // The action takes the top four bits of w1 and the argument the other 28, so action 1 with
    // argument 5 gives 0x10000005; larger arguments are cut.
    return {bits(noOperationOpcode, 24, 8) | 0x525464u, bits(action, 28, 4) | bits(argument, 0, 28)};
}

namespace s2dex {
// The 40-byte background record, in N64 byte order.
struct Background {
    uint16_t imageX = 0, imageW = 0;
    int16_t frameX = 0;
    uint16_t frameW = 0, imageY = 0, imageH = 0;
    int16_t frameY = 0;
    uint16_t frameH = 0;
    uint32_t imagePtr = 0;
    uint16_t imageLoad = 0;
    uint8_t imageFmt = 0, imageSiz = 0;
    uint16_t imagePal = 0, imageFlip = 0, scaleW = 0, scaleH = 0;
    int32_t imageYorig = 0;

    // Each field is written high byte first by shifting, so the result does not depend on the
    // host's byte order. Bytes 36 to 39 have no field and stay zero.
    std::array<uint8_t, 40> bytes() const {
        std::array<uint8_t, 40> b = {};
        const auto half = [&](uint32_t at, uint32_t v) {
            b[at] = uint8_t(v >> 8);
            b[at + 1] = uint8_t(v);
        };
        const auto word = [&](uint32_t at, uint32_t v) {
            half(at, v >> 16);
            half(at + 2, v & 0xFFFF);
        };
        half(0, imageX);
        half(2, imageW);
        half(4, uint16_t(frameX));
        half(6, frameW);
        half(8, imageY);
        half(10, imageH);
        half(12, uint16_t(frameY));
        half(14, frameH);
        word(16, imagePtr);
        half(20, imageLoad);
        b[22] = imageFmt;
        b[23] = imageSiz;
        half(24, imagePal);
        half(26, imageFlip);
        half(28, scaleW);
        half(30, scaleH);
        word(32, uint32_t(imageYorig));
        return b;
    }
};

// The 24-byte object texture record (uObjTxtr's common layout).
struct ObjectTexture {
    uint32_t type = 0, image = 0;
    uint16_t tmem = 0, tsize = 0, tline = 0, sid = 0;
    uint32_t flag = 0, mask = 0;

    std::array<uint8_t, 24> bytes() const {
        std::array<uint8_t, 24> b = {};
        // The 16-bit fields are paired with the first one in the high half, so the loop can treat
        // the record as six big-endian words: tmem 0x100 and tsize 0x7F become 0x0100007F.
        const uint32_t words[6] = {type, image, (uint32_t(tmem) << 16) | tsize, (uint32_t(tline) << 16) | sid, flag,
                                   mask};
        for (int i = 0; i < 6; i++) {
            for (int j = 0; j < 4; j++) {
                b[size_t(i * 4 + j)] = uint8_t(words[i] >> (24 - 8 * j));
            }
        }
        return b;
    }
};

// The low bits carry the record's size minus one, 24 - 1 = 23, so this fits the 24-byte texture
// record above.
inline Cmd objectLoad(uint8_t opcode, uint32_t address) { return {bits(opcode, 24, 8) | 23, address}; }
inline Cmd background(uint8_t opcode, uint32_t address) { return {bits(opcode, 24, 8), address}; }
} // namespace s2dex

} // namespace dlr_test::gbi
