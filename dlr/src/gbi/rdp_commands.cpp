// The RDP command set, for display lists (0xC0 | opcode) and raw RDP buffers (opcode & 0x3F,
// with the triangle commands turned back into vertices).
#include <cmath>
#include <cstring>

#include "command_decoders.h"
#include "dlr/gbi/rdp.h"

namespace DLR::decoders {

namespace {

RDP &rdpOf(State *state) { return *state->rdp; }

void fullSync(State *state, DisplayList **) {
    // The interrupt tells the game that the RDP has finished, so it comes after the sync.
    state->fullSync();
    state->dpInterrupt();
}

// The arguments of field are the first and last bit, both included. Centre and scale of green and
// blue share w1, while the two 12-bit widths fill the lower part of w0.
void setKeyGB(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rdpOf(state).setKeyGB(field(c.w1, 24, 31), field(c.w1, 16, 23), field(c.w0, 12, 23), field(c.w1, 8, 15),
                          field(c.w1, 0, 7), field(c.w0, 0, 11));
}

void setKeyR(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rdpOf(state).setKeyR(field(c.w1, 8, 15), field(c.w1, 0, 7), field(c.w1, 16, 27));
}

// Each coefficient has nine bits. The third one straddles the words, with four high bits at the
// bottom of w0 and five low bits at the top of w1: 3 and 2 give (3 << 5) | 2 = 98.
void setConvert(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rdpOf(state).setConvert(int32_t(field(c.w0, 13, 21)), int32_t(field(c.w0, 4, 12)),
                            int32_t((field(c.w0, 0, 3) << 5) | field(c.w1, 27, 31)), int32_t(field(c.w1, 18, 26)),
                            int32_t(field(c.w1, 9, 17)), int32_t(field(c.w1, 0, 8)));
}

// Coordinates are in quarter pixels, so a scissor over 320 by 240 pixels has a lower right corner
// of 1280 and 960.
void setScissor(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rdpOf(state).setScissor(uint8_t(field(c.w1, 24, 25)), int32_t(field(c.w0, 12, 23)), int32_t(field(c.w0, 0, 11)),
                            int32_t(field(c.w1, 12, 23)), int32_t(field(c.w1, 0, 11)));
}

void setPrimDepth(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rdpOf(state).setPrimDepth(uint16_t(field(c.w1, 16, 31)), uint16_t(field(c.w1, 0, 15)));
}

void setOtherMode(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    // Only the lower 24 bits of w0 are mode bits; the top byte is the command itself.
    rdpOf(state).setOtherMode(field(c.w0, 0, 23), c.w1);
}

// The bit layout shared by four tile commands. The meaning of the fields depends on the command:
// in loadBlock the last one is the dxt step and not a coordinate.
struct TileFields {
    uint8_t tile;
    uint16_t uls, ult, lrs, lrt;
};
TileFields tileFields(const DisplayList &c) {
    return {uint8_t(field(c.w1, 24, 26)), uint16_t(field(c.w0, 12, 23)), uint16_t(field(c.w0, 0, 11)),
            uint16_t(field(c.w1, 12, 23)), uint16_t(field(c.w1, 0, 11))};
}

void loadTLUT(State *state, DisplayList **command) {
    const TileFields f = tileFields(**command);
    rdpOf(state).loadTLUT(f.tile, f.uls, f.ult, f.lrs, f.lrt);
}
void setTileSize(State *state, DisplayList **command) {
    const TileFields f = tileFields(**command);
    rdpOf(state).setTileSize(f.tile, f.uls, f.ult, f.lrs, f.lrt);
}
void loadBlock(State *state, DisplayList **command) {
    const TileFields f = tileFields(**command);
    rdpOf(state).loadBlock(f.tile, f.uls, f.ult, f.lrs, f.lrt);
}
void loadTile(State *state, DisplayList **command) {
    const TileFields f = tileFields(**command);
    rdpOf(state).loadTile(f.tile, f.uls, f.ult, f.lrs, f.lrt);
}

// In the arguments, t comes before s for clamp, mask and shift. These are all uint8_t, so swapping
// two of them would still compile.
void setTile(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rdpOf(state).setTile(uint8_t(field(c.w1, 24, 26)), uint8_t(field(c.w0, 21, 23)), uint8_t(field(c.w0, 19, 20)),
                         uint16_t(field(c.w0, 9, 17)), uint16_t(field(c.w0, 0, 8)), uint8_t(field(c.w1, 20, 23)),
                         uint8_t(field(c.w1, 18, 19)), uint8_t(field(c.w1, 8, 9)), uint8_t(field(c.w1, 14, 17)),
                         uint8_t(field(c.w1, 4, 7)), uint8_t(field(c.w1, 10, 13)), uint8_t(field(c.w1, 0, 3)));
}

// The upper left corner is in w1 and the lower right one in w0, so w1 is read first.
void fillRect(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rdpOf(state).fillRect(int32_t(field(c.w1, 12, 23)), int32_t(field(c.w1, 0, 11)), int32_t(field(c.w0, 12, 23)),
                          int32_t(field(c.w0, 0, 11)));
}

void setFillColor(State *state, DisplayList **command) { rdpOf(state).setFillColor((*command)->w1); }
void setFogColor(State *state, DisplayList **command) { rdpOf(state).setFogColor((*command)->w1); }
void setBlendColor(State *state, DisplayList **command) { rdpOf(state).setBlendColor((*command)->w1); }
void setEnvColor(State *state, DisplayList **command) { rdpOf(state).setEnvColor((*command)->w1); }
void setPrimColor(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    // The minimum level has five bits, which matches the division by 32 in RDP::setPrimColor.
    rdpOf(state).setPrimColor(uint8_t(field(c.w0, 0, 7)), uint8_t(field(c.w0, 8, 12)), c.w1);
}
void setCombine(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    // w0 goes in whole, so bits 24 to 31 of the combine value hold the command byte. Code that
    // reads the value has to leave them out.
    rdpOf(state).setCombine((uint64_t(c.w1) << 32) | c.w0);
}
void rdpSetTextureImage(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    // The command stores the width less one: a field of 319 means 320, and 0 means 1.
    rdpOf(state).setTextureImage(uint8_t(field(c.w0, 21, 23)), uint8_t(field(c.w0, 19, 20)),
                                 uint16_t(field(c.w0, 0, 11) + 1), c.w1);
}
void rdpSetDepthImage(State *state, DisplayList **command) { rdpOf(state).setDepthImage((*command)->w1); }
void rdpSetColorImage(State *state, DisplayList **command) {
    const DisplayList &c = **command;
    rdpOf(state).setColorImage(uint8_t(field(c.w0, 21, 23)), uint8_t(field(c.w0, 19, 20)),
                               uint16_t(field(c.w0, 0, 11) + 1), c.w1);
}

// Shared by the display list and raw forms, which differ only in where the last two words come
// from. Second holds the start s and t, third their steps per pixel, each a signed 16-bit half.
void texRect(State *state, const DisplayList &c, uint32_t second, uint32_t third, bool flip) {
    rdpOf(state).texRect(int32_t(field(c.w1, 12, 23)), int32_t(field(c.w1, 0, 11)), int32_t(field(c.w0, 12, 23)),
                         int32_t(field(c.w0, 0, 11)), uint8_t(field(c.w1, 24, 26)), int16_t(second >> 16),
                         int16_t(second & 0xFFFF), int16_t(third >> 16), int16_t(third & 0xFFFF), flip);
}

// One 128-bit command in a raw buffer: the walk has checked its length.
void rawTexRect(State *state, DisplayList **command) {
    const DisplayList *c = *command;
    texRect(state, c[0], c[1].w0, c[1].w1, false);
}
void rawTexRectFlip(State *state, DisplayList **command) {
    const DisplayList *c = *command;
    texRect(state, c[0], c[1].w0, c[1].w1, true);
}

// Triangle edge coefficients back to three vertices.
void triangle(State *state, DisplayList **command) {
    // The command describes edges and slopes, not corners. The corners are found where the edges
    // meet the three y values, and each attribute is then evaluated there from its start value and
    // slopes. The words come in a fixed order: 8 for the edges, then 16 for shade, 16 for texture
    // and 4 for depth, each present only if its opcode bit is set.
    RDP &rdp = rdpOf(state);
    const uint32_t *p = reinterpret_cast<const uint32_t *>(*command);
    const uint32_t opcode = (p[0] >> 24) & 0x3F;
    const bool shade = (p[0] & (1u << 26)) != 0;
    const bool texture = (p[0] & (1u << 25)) != 0;
    const bool depth = (p[0] & (1u << 24)) != 0;
    RDP::TriangleScratch &scratch = rdp.triangleScratch;
    // The scratch buffers live in the RDP and are reused, so the previous triangle's command has
    // to be cleared out.
    scratch.commands.clear();
    scratch.commands.push_back(*command);

    const auto fixed = [](uint32_t v) { return double(int32_t(v)) / 65536.0; };
    const uint8_t tile = uint8_t(field(p[0], 16, 18));
    const uint8_t levels = uint8_t(field(p[0], 19, 21));
    // The y values are signed quarter pixels: 0x0029 is 41 / 4 = 10.25.
    const double yl = double(int16_t(p[0] & 0xFFFF)) / 4.0;
    const double ym = double(int16_t(p[1] >> 16)) / 4.0;
    const double yh = double(int16_t(p[1] & 0xFFFF)) / 4.0;
    const double xl = fixed(p[2]);
    const double xh = fixed(p[4]);
    const double dxhdy = fixed(p[5]);
    // Vertex 0 is the top, 1 the bottom and 2 the middle. The first two lie on the major edge; the
    // middle one is where the lower minor edge starts, so its x is simply xl.
    const double y[3] = {yh, yl, ym};
    // The major edge's x is taken at the whole line at or above the top, so it is carried back to
    // y = 0 from there. With yh = 10.25, xh = 100 and a slope of 2, xh0 is 80 and the top vertex
    // lies at x = 100.5.
    const double f = std::floor(y[0]);
    const double xh0 = xh - dxhdy * f;
    const double x[3] = {dxhdy * y[0] + xh0, dxhdy * y[1] + xh0, xl};
    const double d[3] = {y[0] - f, y[1] - f, y[2] - f};
    // The signed distance along x from the major edge to the middle vertex, negative if that
    // vertex is on the left.
    const double e2 = xl - (dxhdy * y[2] + xh0);

    // Buffers only grow, by half more than needed, so a request for 12 floats allocates 18 and
    // later triangles find the room ready.
    const auto grow = [](std::vector<float> &v, size_t n) {
        if (v.size() < n) {
            v.resize(n + n / 2);
        }
    };
    grow(scratch.positions, 12);
    grow(scratch.texcoords, 6);
    grow(scratch.colors, 12);
    // These pointers are taken after all the growing, since a resize can move the storage.
    float *position = scratch.positions.data();
    float *texcoord = scratch.texcoords.data();
    float *color = scratch.colors.data();

    const uint32_t *next = p + 8;
    // A value whose integer and fraction halves lie in two words (high or low halves).
    const auto split = [](uint32_t integer, uint32_t fraction, bool high) {
        // An integer half of 0x0080 with a fraction half of 0x8000 joins to 0x00808000, which is
        // 128.5. The sign comes from the integer half.
        const uint32_t i = high ? (integer >> 16) : (integer & 0xFFFF);
        const uint32_t fr = high ? (fraction >> 16) : (fraction & 0xFFFF);
        return double(int32_t((i << 16) | fr)) / 65536.0;
    };
    for (int v = 0; v < 3; v++) {
        for (int c = 0; c < 4; c++) {
            color[v * 4 + c] = 0.0f;
        }
    }
    if (shade) {
        const uint32_t *s = next;
        for (int c = 0; c < 4; c++) {
            // Red and green share one word and blue and alpha the next, with red and blue in the
            // high halves. Integer parts come four words before their fractions. The slopes along
            // y are not read, as the slopes along the edge and along x are enough.
            const uint32_t word = uint32_t(c >> 1);
            const bool high = (c & 1) == 0;
            const double base = split(s[0 + word], s[4 + word], high);
            const double dx = split(s[2 + word], s[6 + word], high);
            const double de = split(s[8 + word], s[12 + word], high);
            for (int v = 0; v < 3; v++) {
                // Vertices 0 and 1 lie on the major edge and need only the step along it. Vertex 2
                // also moves sideways by e2.
                const double value = base + d[v] * de + (v == 2 ? e2 * dx : 0.0);
                color[v * 4 + c] = float(value / 255.0);
            }
        }
        next += 16;
    }
    // Without texture, w stays 1 and the texture coordinates stay 0.
    double w[3] = {1.0, 1.0, 1.0};
    for (int v = 0; v < 3; v++) {
        texcoord[v * 2] = 0.0f;
        texcoord[v * 2 + 1] = 0.0f;
    }
    if (texture) {
        const uint32_t *t = next;
        const double s0 = split(t[0], t[4], true), t0 = split(t[0], t[4], false), w0 = split(t[1], t[5], true);
        const double dsdx = split(t[2], t[6], true), dtdx = split(t[2], t[6], false), dwdx = split(t[3], t[7], true);
        const double dsde = split(t[8], t[12], true), dtde = split(t[8], t[12], false), dwde = split(t[9], t[13], true);
        // The perspective bit comes from the current other mode, so the command that sets it must
        // have been run before the triangle.
        const bool perspective = (rdp.otherMode.H & (1u << 19)) != 0;
        for (int v = 0; v < 3; v++) {
            const double extra = v == 2 ? e2 : 0.0;
            const double sv = s0 + d[v] * dsde + extra * dsdx;
            const double tv = t0 + d[v] * dtde + extra * dtdx;
            const double wv = w0 + d[v] * dwde + extra * dwdx;
            if (perspective) {
                // The interpolated value is an inverse depth, so the vertex w is its scaled
                // reciprocal: 32768 gives 2000. The coordinates are divided by the same value, so
                // s = 16384 then gives 512.
                w[v] = 65536000.0 / wv;
                texcoord[v * 2] = float(sv / wv * 1024.0);
                texcoord[v * 2 + 1] = float(tv / wv * 1024.0);
            } else {
                texcoord[v * 2] = float(sv / 16.0);
                texcoord[v * 2 + 1] = float(tv / 16.0);
            }
        }
        next += 16;
    }
    double z[3] = {0.0, 0.0, 0.0};
    if (depth) {
        // Depth values fill whole 32-bit words, unlike the split halves above: 0x40000000 is 0.5.
        // The fourth word of the block, the slope along y, is not read.
        const auto z31 = [](uint32_t v) { return double(int32_t(v)) / 2147483648.0; };
        const double z0 = z31(next[0]), dzdx = z31(next[1]), dzde = z31(next[2]);
        for (int v = 0; v < 3; v++) {
            z[v] = z0 + d[v] * dzde + (v == 2 ? e2 * dzdx : 0.0);
        }
    }
    for (int v = 0; v < 3; v++) {
        position[v * 4 + 0] = float(x[v]);
        position[v * 4 + 1] = float(y[v]);
        position[v * 4 + 2] = float(z[v]);
        position[v * 4 + 3] = float(w[v]);
    }
    // Afterwards the pointer rests on the triangle's last 64-bit word, just as textureRectangle
    // leaves it on its third command.
    rdp.drawTris(1, position, texcoord, color, tile, levels);
    *command += rdp.commandLength(uint8_t(opcode)) - 1;
}

} // namespace

void noOperation(State *, DisplayList **) {}

// In a display list the rectangle spans three commands, and the texture values are in w1 of the
// second and third. If either cannot be had, the list pointer becomes null and nothing is drawn.
void textureRectangle(State *state, DisplayList **command) {
    const DisplayList c = **command;
    DisplayList *second = following(state, *command, 1);
    DisplayList *third = following(state, *command, 2);
    if (second == nullptr || third == nullptr) {
        *command = nullptr;
        return;
    }
    *command = third;
    texRect(state, c, second->w1, third->w1, false);
}

void textureRectangleFlip(State *state, DisplayList **command) {
    const DisplayList c = **command;
    DisplayList *second = following(state, *command, 1);
    DisplayList *third = following(state, *command, 2);
    if (second == nullptr || third == nullptr) {
        *command = nullptr;
        return;
    }
    *command = third;
    texRect(state, c, second->w1, third->w1, true);
}

// The base is only tested against zero: nonzero installs the display list form, zero the raw one.
// So opcode 0x36 lands at 0xF6 or at 0x36. Entries not named here keep what the map already held.
void installRDPCommands(std::array<GBIFunction, 256> &map, uint32_t base) {
    const bool inMicrocode = base != 0;
    const auto put = [&](uint32_t opcode, GBIFunction f) { map[inMicrocode ? (0xC0 | opcode) : (opcode & 0x3F)] = f; };
    map[0] = noOperation;
    put(0x00, noOperation);
    // The two forms of a rectangle differ in length, three commands against two 64-bit words, so
    // each needs its own decoder.
    put(0x24, inMicrocode ? textureRectangle : rawTexRect);
    put(0x25, inMicrocode ? textureRectangleFlip : rawTexRectFlip);
    put(0x26, noOperation);
    put(0x27, noOperation);
    put(0x28, noOperation);
    put(0x29, fullSync);
    put(0x2A, setKeyGB);
    put(0x2B, setKeyR);
    put(0x2C, setConvert);
    put(0x2D, setScissor);
    put(0x2E, setPrimDepth);
    put(0x2F, setOtherMode);
    put(0x30, loadTLUT);
    put(0x32, setTileSize);
    put(0x33, loadBlock);
    put(0x34, loadTile);
    put(0x35, setTile);
    put(0x36, fillRect);
    put(0x37, setFillColor);
    put(0x38, setFogColor);
    put(0x39, setBlendColor);
    put(0x3A, setPrimColor);
    put(0x3B, setEnvColor);
    put(0x3C, setCombine);
    put(0x3D, rdpSetTextureImage);
    put(0x3E, rdpSetDepthImage);
    put(0x3F, rdpSetColorImage);
    // Triangles given as edge coefficients are decoded in raw buffers only; for display lists the
    // entries 0xC8 to 0xCF are left untouched.
    if (!inMicrocode) {
        for (uint32_t op = 0x08; op <= 0x0F; op++) {
            map[op] = triangle;
        }
    }
}

} // namespace DLR::decoders
