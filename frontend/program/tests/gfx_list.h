// The synthetic game's gfx list (a fill rectangle, a Gouraud triangle and a textured rectangle,
// encoded from the public GBI documentation), what it draws, and the workload reports of the
// renderer's test build about it.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "n64_image.h"
#include "support/gbi_encoder.h"

namespace program_test {

namespace enc = dlr_test::gbi;

// The gfx mode's display list, loaded at 0x420000: a fill rectangle, a Gouraud-shaded triangle
// through the RSP and a copy-mode textured rectangle into the 320x240 16-bit image at 0x500000,
// then a full sync. F3DEX2 encodings of the public GBI documentation; records in N64 byte order.
struct GfxList : N64Image {
    static constexpr uint32_t base = 0x420000, viewport = base + 0x400, modelview = base + 0x440,
                              projection = base + 0x480, vertices = base + 0x500, texture = base + 0x600;

    void vertex(uint32_t index, int16_t x, int16_t y, uint32_t rgba) {
        const uint32_t a = vertices + 16 * index;
        half(a, uint16_t(x));
        half(a + 2, uint16_t(y));
        word(a + 12, rgba);
    }

    // RGBA5551 quadrants of 8x8 texels: green, white; blue, yellow.
    static uint16_t texel(uint32_t s, uint32_t t) {
        static constexpr uint16_t quadrants[4] = {0x07C1, 0xFFFF, 0x003F, 0xFFC1};
        return quadrants[(t >= 8 ? 2 : 0) + (s >= 8 ? 1 : 0)];
    }

    // G_CC_SHADE: (0 - 0) * 0 + shade for colour and alpha, both cycles. Words: a0 c0 Aa0 Ac0
    // a1 c1 | b0 b1 Aa1 Ac1 d0 Ab0 Ad0 d1 Ab1 Ad1 (colour "0" is 15, 15, 31, 7; alpha 7).
    static constexpr uint32_t shadeCombineHigh = 0xFFFFFF & (15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u);
    static constexpr uint32_t shadeCombineLow = 15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 4u << 15 | 7u << 12 |
                                                4u << 9 | 4u << 6 | 7u << 3 | 4u;

    // With `renderToRAM`, the list first turns on the extended commands (opcode 0x64) and asks
    // for this frame to be rendered to RAM.
    // With `perspective`, the triangle is seen through a perspective projection from 300 units
    // away (its model matrix moves it to z = -300) that shows it as the orthographic one does.
    // With `clear`, a black fill of the whole image comes first.
    explicit GfxList(bool renderToRAM = false, bool perspective = false, bool clear = false) : N64Image(base, 0x800) {
        // Viewport: scale and translate (x, y in quarter pixels) centring 320x240.
        const int16_t vp[8] = {640, 480, 511, 0, 640, 480, 511, 0};
        for (int i = 0; i < 8; i++) half(viewport + 2 * i, uint16_t(vp[i]));
        if (perspective) {
            matrix(modelview, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -300, 1});
            // x / 160 and y / 120 at 300 ahead; near 10, far 1000.
            matrix(projection, {300.0 / 160, 0, 0, 0, 0, 300.0 / 120, 0, 0, 0, 0, -1010.0 / 990, -1, 0, 0,
                                -20000.0 / 990, 0});
        } else {
            matrix(modelview, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
            // Orthographic: x in [-160, 160] and y in [-120, 120] fill the screen.
            matrix(projection, {1.0 / 160, 0, 0, 0, 0, 1.0 / 120, 0, 0, 0, 0, 1.0 / 1024, 0, 0, 0, 0, 1});
        }
        vertex(0, -60, 60, 0xFF0000FF);
        vertex(1, 40, 60, 0x00FF00FF);
        vertex(2, -10, -40, 0x0000FFFF);
        for (uint32_t t = 0; t < 16; t++) {
            for (uint32_t s = 0; s < 16; s++) half(texture + 2 * (16 * t + s), texel(s, t));
        }

        // Colour and alpha dither off (G_CD_DISABLE, G_AD_DISABLE) in every mode.
        const uint32_t noDither = 3u << 6 | 3u << 4;
        const uint32_t fill = 3u << 20 | noDither, copy = 2u << 20 | noDither;
        const enc::Cmd shadeCombine = enc::rdp::setCombine(shadeCombineHigh, shadeCombineLow);
        std::vector<enc::Cmd> commands;
        if (renderToRAM) {
            commands.push_back(enc::extendedControl(0xE0, 1, 0x64));
            commands.push_back({0x64000012u, 1});
        }
        commands.insert(commands.end(), {
            enc::rdp::setColorImage(0, 2, 320, 0x500000),
            enc::rdp::setScissor(0, 0, 0, 320 << 2, 240 << 2),
            enc::rdp::setOtherMode(fill, 0),
        });
        if (clear) {
            commands.insert(commands.end(), {enc::rdp::setColor(0xF7, 0x00010001), enc::rdp::fillRectangle(0, 0, 319 << 2, 239 << 2),
                                             enc::rdp::pipeSync()});
        }
        commands.insert(commands.end(), {
            enc::rdp::setColor(0xF7, 0xF801F801),
            enc::rdp::fillRectangle(10 << 2, 20 << 2, 100 << 2, 80 << 2),
            enc::rdp::pipeSync(),
            enc::rdp::setOtherMode(noDither, 0),
            shadeCombine,
            enc::f3dex2::geometryMode(0xFFFFFF, 0x200004),  // shade, smooth shading
            enc::f3dex2::moveMemory(16, 8, 0, viewport),
            enc::f3dex2::matrix(enc::f3dex2::MtxLoad | enc::f3dex2::MtxProjection, projection),
            enc::f3dex2::matrix(enc::f3dex2::MtxLoad, modelview),
            enc::f3dex2::vertex(3, 0, vertices),
            enc::f3dex2::triangle(0, 1, 2),
            enc::rdp::pipeSync(),
            enc::rdp::setOtherMode(copy, 0),
            enc::rdp::setTextureImage(0, 2, 16, texture),
            enc::rdp::setTile(0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0),  // the load tile: line 0
            enc::rdp::loadBlock(7, 0, 0, 16 * 16 - 1, 512),
            enc::rdp::setTile(0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            enc::rdp::setTileSize(0, 0, 0, 15 << 2, 15 << 2),
            enc::rdp::textureRectangle(200 << 2, 100 << 2, 215 << 2, 115 << 2, 0),
            enc::f3dex2::rdpHalf1(0),
            enc::f3dex2::rdpHalf2(4u << 10 << 16 | 1u << 10),
            enc::rdp::fullSync(),
            enc::f3dex2::endDisplayList(),
        });
        this->commands(base, commands);
    }
};

// The block of lines the program printed for the first workload whose header contains `part`.
inline std::string workload_block(const std::string& out, const std::string& part) {
    for (size_t at = out.find("[TEST] workload "); at != std::string::npos; at = out.find("[TEST] workload ", at + 1)) {
        const size_t end = out.find('\n', at);
        if (out.substr(at, end - at).find(part) == std::string::npos) continue;
        const size_t next = out.find("[TEST] workload ", end);
        std::string block = out.substr(at, (next == std::string::npos ? out.size() : next) - at);
        // Only the report's own lines.
        std::istringstream in(block);
        std::string kept, line;
        while (std::getline(in, line)) {
            if (line.rfind("[TEST] workload ", 0) == 0 || line.rfind("[TEST] gpu ", 0) == 0 ||
                line.rfind("[TEST] vertex ", 0) == 0 || line.rfind("[TEST] pair ", 0) == 0 ||
                line.rfind("[TEST] projection ", 0) == 0 || line.rfind("[TEST] call ", 0) == 0 ||
                line.rfind("[TEST] material ", 0) == 0 || line.rfind("[TEST] light ", 0) == 0) {
                kept += line + "\n";
            }
        }
        return kept;
    }
    return {};
}

// What the gfx list draws, in N64 pixels of the 320x240 image (continuous coordinates, the
// pixel (x, y) covering [x, x + 1) x [y, y + 1)), from the list's own numbers: the fill and copy
// rectangles keep their lower-right pixel, the triangle's corners are the viewport and matrix
// transform of its vertices. A colour is 8 bits per channel.
struct GfxScene {
    struct Color {
        double r = 0, g = 0, b = 0;
    };
    enum class Part { Background, Fill, Triangle, Texture };
    struct Sample {
        bool nearEdge = false;
        Part part = Part::Background;
        Color color;
    };

    double corner[3][2] = {};
    GfxScene() {
        const double sx = std::lround(65536.0 / 160) / 65536.0, sy = std::lround(65536.0 / 120) / 65536.0;
        const double xy[3][2] = {{-60, 60}, {40, 60}, {-10, -40}};
        for (int v = 0; v < 3; v++) {
            // The raster offsets triangles by half a pixel right and down: a pixel takes the
            // triangle's colour at its upper-left corner.
            corner[v][0] = 160 + 160 * sx * xy[v][0] + 0.5;
            corner[v][1] = 120 - 120 * sy * xy[v][1] + 0.5;
        }
    }
    static Color of5551(uint16_t pixel) {
        const auto c = [](uint32_t five) { return double((five << 3) | (five >> 2)); };
        return {c(pixel >> 11), c((pixel >> 6) & 31), c((pixel >> 1) & 31)};
    }
    // -1 outside by at least `margin`, 1 inside by at least `margin`, 0 near an edge.
    static int box(double x, double y, double left, double top, double right, double bottom, double margin) {
        if (x >= left + margin && x <= right - margin && y >= top + margin && y <= bottom - margin) return 1;
        if (x <= left - margin || x >= right + margin || y <= top - margin || y >= bottom + margin) return -1;
        return 0;
    }
    // Barycentric weights of (x, y), and the distance inside the nearest edge (negative outside).
    double barycentric(double x, double y, double (&w)[3]) const {
        double inside = 1e9;
        const double area = (corner[1][0] - corner[0][0]) * (corner[2][1] - corner[0][1]) -
                            (corner[2][0] - corner[0][0]) * (corner[1][1] - corner[0][1]);
        for (int e = 0; e < 3; e++) {
            const double* a = corner[(e + 1) % 3];
            const double* b = corner[(e + 2) % 3];
            const double cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
            w[e] = cross / area;
            inside = std::min(inside, (area > 0 ? cross : -cross) / std::hypot(b[0] - a[0], b[1] - a[1]));
        }
        return inside;
    }
    // The image at (x, y); `nearEdge` when a primitive's or colour edge is within `margin`.
    Sample at(double x, double y, double margin) const {
        Sample out;
        const int texture = box(x, y, 200, 100, 216, 116, margin);
        const int fill = box(x, y, 10, 20, 101, 81, margin);
        double w[3];
        const double inside = barycentric(x, y, w);
        const int triangle = inside >= margin ? 1 : inside <= -margin ? -1 : 0;
        if (texture == 0 || fill == 0 || triangle == 0) {
            out.nearEdge = true;
        } else if (texture == 1) {
            // Copy mode at one texel per pixel: texel (x - 200, y - 100); quadrant edges too.
            if (std::abs(x - 208) < margin || std::abs(y - 108) < margin) out.nearEdge = true;
            out.part = Part::Texture;
            out.color = of5551(GfxList::texel(uint32_t(x - 200), uint32_t(y - 100)));
        } else if (triangle == 1) {
            out.part = Part::Triangle;
            out.color = {255 * w[0], 255 * w[1], 255 * w[2]};
        } else if (fill == 1) {
            out.part = Part::Fill;
            out.color = of5551(0xF801);
        }
        return out;
    }
};

} // namespace program_test
