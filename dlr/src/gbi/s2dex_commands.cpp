// The 2D microcodes S2DEX (id 9) and S2DEX2 (id 10): object texture loads and the copy and
// scaled background commands, drawn as RDP loads and texture rectangles.
#include <algorithm>
#include <cstring>

#include "command_decoders.h"
#include "dlr/gbi/rdp.h"
#include "dlr/gbi/rsp.h"
#include "dlr/services/renderer_configurations.h"
#include "rdram_access.h"

namespace DLR::decoders {

namespace {

RSP &rspOf(State *state) { return *state->rsp; }
RDP &rdpOf(State *state) { return *state->rdp; }

// N64-order fields of a record copied into host-order words.
uint8_t byteAt(const uint8_t *words, uint32_t offset) { return words[offset ^ 3]; }
// Offsets are swizzled relative to the copy, so the copy must start on a word boundary of RDRAM.
uint16_t halfAt(const uint8_t *words, uint32_t offset) {
    return uint16_t((byteAt(words, offset) << 8) | byteAt(words, offset + 1));
}
uint32_t wordAt(const uint8_t *words, uint32_t offset) {
    return (uint32_t(halfAt(words, offset)) << 16) | halfAt(words, offset + 2);
}

// Host-order form of the background record. Frame values and image sizes are in quarter pixels,
// imageX, imageY and imageYorig in 1/32 texel. For the scaled command a scale of 1024 means one
// texel per pixel; the copy command reads scaleH as a load height instead.
struct Background {
    uint16_t imageX, imageW;
    int16_t frameX;
    uint16_t frameW, imageY, imageH;
    int16_t frameY;
    uint16_t frameH;
    uint32_t imagePtr;
    uint16_t imageLoad;
    uint8_t imageFmt, imageSiz;
    uint16_t imagePal, imageFlip, scaleW, scaleH;
    int32_t imageYorig;
};

// On false the record is left unset, so callers must test the result before reading a field.
bool readBackground(State *state, uint32_t segmented, Background &bg) {
    const uint32_t a = rspOf(state).fromSegmentedMasked(segmented);
    if (!rdramInside(state, a, 40)) {
        return false;
    }
    uint8_t r[40];
    std::memcpy(r, state->RDRAM + a, sizeof(r));
    bg.imageX = halfAt(r, 0);
    bg.imageW = halfAt(r, 2);
    bg.frameX = int16_t(halfAt(r, 4));
    bg.frameW = halfAt(r, 6);
    bg.imageY = halfAt(r, 8);
    bg.imageH = halfAt(r, 10);
    bg.frameY = int16_t(halfAt(r, 12));
    bg.frameH = halfAt(r, 14);
    bg.imagePtr = wordAt(r, 16);
    bg.imageLoad = halfAt(r, 20);
    bg.imageFmt = byteAt(r, 22);
    bg.imageSiz = byteAt(r, 23);
    bg.imagePal = halfAt(r, 24);
    bg.imageFlip = halfAt(r, 26);
    bg.scaleW = halfAt(r, 28);
    bg.scaleH = halfAt(r, 30);
    bg.imageYorig = int32_t(wordAt(r, 32));
    return true;
}

// Copies a texture record to objectBuffer, then loads the texture through tile 7 unless the status
// words say it is already there. A copy shorter than the record leaves the buffer's earlier bytes
// in the fields beyond it.
void objectLoad(State *state, DisplayList **command) {
    RSP &rsp = rspOf(state);
    RDP &rdp = rdpOf(state);
    const uint32_t bytes = (field((*command)->w0, 0, 7) + 1) & 0xFF;
    const uint32_t a = rsp.fromSegmentedMasked((*command)->w1);
    if (!rdramInside(state, a, bytes)) {
        return;
    }
    std::memcpy(rsp.objectBuffer, state->RDRAM + a, bytes);
    const uint8_t *r = rsp.objectBuffer;
    const uint32_t type = wordAt(r, 0);
    const uint32_t image = wordAt(r, 4);
    const uint16_t tmem = halfAt(r, 8);
    const uint16_t tsize = halfAt(r, 10);
    const uint16_t tline = halfAt(r, 12);
    const uint16_t sid = halfAt(r, 14);
    const uint32_t flag = wordAt(r, 16);
    const uint32_t mask = wordAt(r, 20);
    // A status slot beyond the four words loads nothing.
    const uint32_t slot = sid >> 2;
    if (slot >= 4) {
        return;
    }
    uint32_t &status = rsp.objectStatus[slot];
    // A match means the texture is already loaded. The flag is compared unmasked, so one with bits
    // outside the mask never matches and loads each time.
    if ((status & mask) == flag) {
        return;
    }
    // Only masked bits change: status 0xA3 with mask 0x0F and flag 0x05 becomes 0xA5.
    status = (flag & mask) | (status & ~mask);
    rsp.objectStatusByte = 0x81;
    rdp.setTextureImage(0, 2, uint16_t(tsize + 1), rsp.fromSegmentedMaskedWord(image));
    // Sign-extended to serve as a mask: 0 removes the tsize term and -1 keeps it whole. With tsize
    // 63 and -1 the term is 64 << 7, which the shift by 9 below turns into a line of 16 words.
    const int32_t t = int8_t(uint8_t(type >> 16));
    const uint32_t f = (uint32_t((int32_t(tsize) + 1) & t) << 7) | tmem;
    // Bits 8 to 15 of type land in bits 16 to 23, from where the next call takes format, size and
    // the top of the line field.
    const uint32_t c = ((type << 8) & 0xFF0000) | f;
    rdp.setTile(7, uint8_t(c >> 21), uint8_t((c >> 19) & 3), uint16_t((c >> 9) & 0x1FF), uint16_t(f & 0x1FF), 0, 0, 0,
                0, 0, 0, 0);
    const uint16_t lrs = uint16_t(((uint32_t(tsize) << 2) & 0xFFF) | (tline >> 12));
    // The low six bits choose the kind of load. The last argument is tline's low 12 bits, a
    // per-word step for the block load and the lower edge for the tile load.
    switch (type & 0x3F) {
    case 0x30: rdp.loadTLUT(7, 0, 0, lrs, 0); break;
    case 0x33: rdp.loadBlock(7, 0, 0, lrs, tline & 0xFFF); break;
    case 0x34: rdp.loadTile(7, 0, 0, lrs, tline & 0xFFF); break;
    default: break;
    }
}

bool fastPath(const State *state) {
    const EnhancementConfiguration *e = state->setupRecord.enhancementConfig;
    // With no configuration the fast path counts as enabled.
    return e == nullptr || e->framebufferFastPath;
}

// Draws an unscaled background. The fast path tries the whole image as one rectangle; failing
// that, the image goes through TMEM in strips of h quarter-rows.
void backgroundCopy(State *state, DisplayList **command) {
    Background bg;
    if (!readBackground(state, (*command)->w1, bg) || bg.imageSiz > 3) {
        return;
    }
    RSP &rsp = rspOf(state);
    RDP &rdp = rdpOf(state);
    rdp.setTextureImage(bg.imageFmt, bg.imageSiz, uint16_t(bg.imageW >> 2), rsp.fromSegmentedMaskedWord(bg.imagePtr));
    const uint16_t line = uint16_t(bg.imageW >> (bg.imageSiz + 1 + (bg.imageSiz != 3 ? 1 : 0)));
    const uint8_t palette = uint8_t(bg.imagePal & 0xFF);
    rdp.setTile(7, bg.imageFmt, bg.imageSiz, line, 0, palette, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, bg.imageSiz, line, 0, palette, 0, 0, 0, 0, 0, 0);
    // Edges are inclusive in quarter units, so the last texel is 4 below the size: 320 texels give
    // 1280 - 4 = 1276.
    const uint16_t b = uint16_t(bg.imageW - 4);
    const int32_t frameRight = bg.frameX + bg.frameW - 4;
    if (fastPath(state)) {
        const uint16_t e = uint16_t(bg.imageH - 4);
        uint64_t hash = 0;
        bool found = rdp.findBackgroundReplacement(7, 0, 0, b, e, bg.imageSiz, bg.imageFmt, bg.imageLoad, bg.imagePal,
                                                   hash);
        if (!found) {
            found = rdp.checkBackgroundTileCopy(7, 0, 0, b, e);
        }
        // Opened before the outcome is known, so the strips below fall into the same group when
        // nothing was found. The early return and the end of the function each close it.
        state->beginCallGroup(hash);
        if (found) {
            rdp.setTileReplacementHash(0, hash);
            rdp.setTileSize(0, 0, 0, b, e);
            rdp.loadTile(7, 0, 0, b, e);
            rdp.texRect(bg.frameX, bg.frameY, frameRight, bg.frameY + bg.frameH - 4, 0, 0, 0, 4096, 1024, false);
            // Cleared right after the rectangle so that later draws with tile 0 do not inherit the
            // replacement.
            rdp.clearTileReplacementHash(0);
            state->endCallGroup();
            return;
        }
    }
    const int32_t h = bg.imageFmt == 2 ? bg.scaleH / 2 : bg.scaleH;  // tmemH, halved for colour-indexed images
    // Fewer than one row per load would divide by zero: nothing is drawn.
    if (h >= 1) {
        const int32_t n = bg.imageH / h;
        rdp.setTileSize(0, 0, 0, b, uint16_t(h - 4));
        // Each pass reuses the same TMEM area, so a load must be drawn before the next one. With h
        // of 24 (six rows), pass 2 loads rows 48 to 68 and draws them 48 below frameY.
        for (int32_t i = 0; i < n; i++) {
            const int32_t l = h * i;
            rdp.loadTile(7, 0, uint16_t(l), b, uint16_t(h + l - 4));
            rdp.texRect(bg.frameX, bg.frameY + l, frameRight, bg.frameY + l + (h - 4), 0, 0, 0, 4096, 1024, false);
        }
    }
    state->endCallGroup();
}

// C++ division rounds towards zero, while the phase arithmetic needs rounding down: -7 / 2 must
// give -4. The divisor must not be 0; the callers pass sh, at least 1, and u after its own check.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        q--;
    }
    return q;
}

int32_t clampPositive(int32_t v) { return v < 0 ? 0 : v; }

// Draws a scaled, optionally flipped background that may wrap around its image. It cuts the frame
// to image and scissor, maps the visible part to texture space, then draws one rectangle if the
// image is known, or else strips sized to TMEM.
void backgroundScaled(State *state, DisplayList **command) {
    Background bg;
    if (!readBackground(state, (*command)->w1, bg) || bg.imageSiz > 3) {
        return;
    }
    RSP &rsp = rspOf(state);
    RDP &rdp = rdpOf(state);
    // A zero scale becomes 1 because both scales are used as divisors below.
    const int32_t sw = bg.scaleW != 0 ? bg.scaleW : 1;
    const int32_t sh = bg.scaleH != 0 ? bg.scaleH : 1;
    const int32_t imageW = bg.imageW, imageH = bg.imageH;
    if (imageW < 1 || imageH < 1) {
        return;
    }

    // 1. The frame cut to what the image covers.
    const int32_t coverW = ((((imageW << 10) / sw) - 1) & ~3);
    const int32_t coverH = ((((imageH << 10) / sh) - 1) & ~3);
    const int32_t excessW = clampPositive(int32_t(bg.frameW) - coverW);
    const int32_t excessH = clampPositive(int32_t(bg.frameH) - coverH);
    const int32_t w0 = bg.frameW - excessW;
    const int32_t h0 = bg.frameH - excessH;
    const bool flip = (bg.imageFlip & 1) != 0;
    // A flipped image loses its excess on the left, so the right edge of the frame stays in place.
    const int32_t x0 = bg.frameX + (flip ? excessW : 0);

    // 2. Scissor.
    const FixedRect &scissor = rdp.currentScissor();
    const int32_t clipL = clampPositive(scissor.ulx - x0);
    const int32_t clipT = clampPositive(scissor.uly - bg.frameY);
    const int32_t clipR = clampPositive(x0 + w0 - scissor.lrx);
    const int32_t clipB = clampPositive(bg.frameY + h0 - scissor.lry);
    const int32_t width = w0 - clipL - clipR;
    const int32_t height = h0 - clipT - clipB;
    if (width < 1 || height < 1) {
        return;
    }

    // 3. Texture window.
    int64_t sx = bg.imageX + ((int64_t(sw) * (flip ? clipR : clipL)) >> 7);
    int64_t ty = bg.imageY + ((int64_t(clipT) * sh) >> 7);
    int64_t oy = bg.imageYorig;
    // Whole image widths and heights at once (the same as subtracting them one by one).
    if (sx >= imageW * 8) {
        const int64_t wraps = sx / (imageW * 8);
        sx -= wraps * imageW * 8;
        ty += 32 * wraps;
        oy += 32 * wraps;
    }
    if (ty >= imageH * 8) {
        const int64_t wraps = ty / (imageH * 8);
        ty -= wraps * imageH * 8;
        oy -= wraps * imageH * 8;
    }
    const int32_t left = x0 + clipL;
    const int32_t right = left + width;
    const int32_t top = bg.frameY + clipT;

    // 4. Bilinear margin.
    int32_t m = (rsp.objRenderMode & 8) != 0 ? 1 : 0;
    const EnhancementConfiguration *enhancement = state->setupRecord.enhancementConfig;
    if ((enhancement == nullptr || enhancement->fixBilerpMismatch) && (rdp.otherMode.H & 0x3000) != 0x2000) {
        m = 0;
    }

    // 5. TMEM geometry; fewer than one row or one phase step per load draws nothing.
    const int32_t n = 0x200 >> bg.imageSiz;
    const int32_t texW = int32_t((int64_t(sw) * width) >> 7);
    // True when the window plus margin reaches the right edge of the image, so a row's tail comes
    // from the start of the next row.
    const bool wrap = sx + texW + 32 * m >= imageW * 8;
    int32_t span, lines;
    if (bg.imageSiz == 3) {
        span = 0x2800;
        lines = 0x1E0;
    } else {
        span = int32_t(std::min<int64_t>(int64_t(bg.frameW) * sw / 128 + 32 * m, int64_t(imageW) * 8));
        // Colour-indexed images get half of TMEM, since the other half holds the palette.
        lines = bg.imageFmt == 2 ? 256 : 512;
    }
    // Rounded up, plus one word because the window may start inside a word. A span of 10240 at 16
    // bits gives 80 + 1 = 81 words, and 512 / 81 leaves 6 rows per load.
    const int32_t tmemW = (span + n - 1) / n + 1;
    const int32_t tmemH = lines / tmemW - m;
    if (n < 1 || tmemH < 1) {
        return;
    }
    // Screen lines covered by one load, in 1/1024 line. Six rows at scale 1024 give 6144, six
    // lines.
    const int64_t u = (int64_t(tmemH) << 20) / sh;
    if (u < 1) {
        return;
    }

    // 6. Vertical phase.
    int64_t q = floorDiv((ty - oy) * 32, sh) * 1024;
    const int64_t v = floorDiv(q, u);
    q -= (u * v) & ~int64_t(0x3FF);
    const int64_t f = sh * (q >> 10);
    const uint16_t t0 = uint16_t((f / 32) & 0x1F);
    const int32_t imageRows = imageH / 4;
    // Image row of the first line: whole loads, origin and rows into the load. In the example
    // above that is 18 + 2 rows past the origin.
    int64_t r = tmemH * v + oy / 32 + (f >> 10);
    if (imageRows > 0) {
        if (r < 0) {
            r += imageRows;
        } else if (r >= imageRows) {
            r -= imageRows;
        }
    }

    // 7. Image addressing.
    const uint32_t base = rsp.fromSegmentedMaskedWord(bg.imagePtr);
    const uint32_t rowBytes = uint32_t(((imageW * 8 / n) & 0x1FFF) * 8);
    const uint32_t col = uint32_t(((sx / n) & 0x1FFF) * 8);
    const uint32_t rowStart = uint32_t(int64_t(base) + r * rowBytes + col);
    // Offset within the first word. For a flip the start is negative: the mirrored tile then reads
    // the texels in reverse while s still steps forward.
    const int32_t s0 = int32_t(flip ? -(sx & (n - 1)) - texW : (sx & (n - 1)));

    // 8. Tiles.
    const uint8_t loadSiz = bg.imageSiz == 3 ? 3 : 2;
    const uint8_t palette = uint8_t(bg.imagePal & 0xFF);
    // Tile 7 loads and tile 0 draws. Smaller formats load as 16-bit texels, which moves whole
    // words whatever the image format.
    rdp.setTile(7, 0, loadSiz, uint16_t(tmemW), 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, bg.imageSiz, uint16_t(tmemW), 0, palette, 1, 1, 15, 15, 0, 0);
    const auto textureImage = [&](uint32_t address) { rdp.setTextureImage(0, loadSiz, uint16_t(rowBytes / 2), address); };

    // 9. One rectangle when the whole image is known.
    if (fastPath(state)) {
        textureImage(rowStart);
        const uint16_t ls = uint16_t(s0), lt = t0, rs = uint16_t(imageW + s0), rt = uint16_t(imageH + t0);
        rdp.setTileSize(0, ls, lt, rs, rt);
        uint64_t hash = 0;
        bool found =
            rdp.findBackgroundReplacement(7, ls, lt, rs, rt, bg.imageSiz, bg.imageFmt, bg.imageLoad, bg.imagePal, hash);
        if (!found) {
            found = rdp.checkBackgroundTileCopy(7, ls, lt, rs, rt);
        }
        state->beginCallGroup(hash);
        if (found) {
            rdp.setTileReplacementHash(0, hash);
            rdp.loadTile(7, ls, lt, rs, rt);
            rdp.texRect(left, top & ~3, right, (top & ~3) + height, 0, int16_t(s0), int16_t(t0), int16_t(sw),
                        int16_t(sh), false);
            rdp.clearTileReplacementHash(0);
            state->endCallGroup();
            return;
        }
    }

    // 10. Strips that fit TMEM.
    const int32_t rows = imageRows;
    const uint16_t lrs = uint16_t(tmemW * 16 - 16);
    const auto lrt = [&](int32_t value) { return uint16_t(bg.imageSiz == 3 ? 0 : value); };
    // Stepping back a row can pass below address 0; only the low 24 bits wrap, and the top byte of
    // base is kept.
    const auto wrapped = [&](int64_t address) { return (base & 0xFF000000u) | (uint32_t(address) & 0xFFFFFFu); };
    rdp.setTileSize(0, 0, 0, 0, 0);
    uint32_t rowAddr = rowStart;
    int32_t rowsLeft = int16_t(rows - int32_t(r));
    int32_t linesLeft = height >> 2;
    int32_t line = top >> 2;
    const int32_t skip = int32_t(f >> 10);
    // Puts k rows plus the margin into TMEM, then advances by k only, so the margin row is loaded
    // again as the next strip's first row. Near the bottom of the image the load is pieced
    // together from several parts.
    const auto loader = [&](int32_t k) {
        const int32_t leftRows = rowsLeft;
        // With horizontal wrapping the last image row is not usable as a plain row, because its
        // tail comes from the top of the image.
        const int32_t d = leftRows - (wrap ? 1 : 0);
        const int32_t need = k + m;
        if (d >= need) {
            textureImage(rowAddr);
            // The lower edge is inclusive: six rows give 23, which lies in row 5.
            rdp.loadTile(7, 0, 0, lrs, lrt((m + k) * 4 - 1));
            rowAddr += uint32_t(k) * rowBytes;
            rowsLeft -= k;
            return;
        }
        // TMEM stores odd rows with their word halves swapped, and a load counts rows from its own
        // start. A part that belongs on an odd row therefore starts one row early, in both TMEM
        // and the image.
        const int32_t odd = leftRows & 1;
        const uint32_t vAddr = base + col;
        // Rows past the bottom come from the top of the image. With 3 rows left and 6 needed, 4
        // rows go to TMEM row 2 onward; the surplus row 2 is overwritten by the loads that follow,
        // so this order must stay.
        if (need - leftRows > 0) {
            rdp.setTile(7, 0, loadSiz, uint16_t(tmemW), uint16_t(tmemW * (leftRows - odd)), 0, 0, 0, 0, 0, 0, 0);
            textureImage(odd ? wrapped(int64_t(vAddr) - rowBytes) : vAddr);
            rdp.loadTile(7, 0, 0, lrs, lrt((need + odd - leftRows) * 4 - 1));
        }
        if (wrap) {
            // Words from the window's left edge to the end of the image row. With 640-byte rows
            // and col 160 that is 60; the other 21 of 81 words come from the image's first row.
            const int32_t e = int32_t(rowBytes - col) >> 3;
            const int32_t odd2 = odd ^ 1;
            const int32_t g = tmemW * (d - odd2);
            rdp.setTile(7, 0, loadSiz, uint16_t(tmemW), uint16_t(e + g), 0, 0, 0, 0, 0, 0, 0);
            textureImage(odd2 ? wrapped(int64_t(base) - rowBytes) : base);
            rdp.loadTile(7, 0, 0, uint16_t((tmemW - e) * 16 - 16), lrt(odd2 ? 7 : 3));
            rdp.setTile(7, 0, loadSiz, uint16_t(tmemW), uint16_t(g), 0, 0, 0, 0, 0, 0, 0);
            textureImage(uint32_t(int64_t(rowAddr) + int64_t(rowBytes) * d - (odd2 ? rowBytes : 0)));
            rdp.loadTile(7, 0, 0, uint16_t(e * 16 - 16), lrt(odd2 ? 7 : 3));
        }
        // Puts tile 7 back at TMEM address 0, which the next plain load relies on.
        rdp.setTile(7, 0, loadSiz, uint16_t(tmemW), 0, 0, 0, 0, 0, 0, 0, 0);
        if (d > 0) {
            textureImage(rowAddr);
            // Comes last so that it replaces the surplus rows the parity steps wrote below row d.
            rdp.loadTile(7, 0, 0, lrs, lrt(d * 4 - 1));
        }
        rowsLeft -= k;
        if (rowsLeft > 0) {
            rowAddr += uint32_t(k) * rowBytes;
        } else {
            // The strip passed the bottom, so counting restarts from the top. With 240 rows, 3
            // left and k of 6, 237 remain and the address is three rows down.
            rowsLeft = rows + leftRows - k;
            rowAddr = uint32_t(int64_t(vAddr) + int64_t(rowBytes) * (k - leftRows));
        }
    };
    const auto strip = [&](int32_t count, uint16_t t) {
        rdp.texRect(left, line * 4, right, (line + count) * 4, 0, int16_t(s0), int16_t(t), int16_t(sw), int16_t(sh),
                    false);
        line += count;
    };
    if (height >= 4) {
        // Whole lines the first, partly skipped load still provides. With u of 6144 and q of 2048
        // this is 4096, four lines, matching 6 - 2 = 4 rows.
        int64_t acc = ((u * v) & 0x3FF) + u - q;
        int32_t count = int32_t(acc >> 10);
        int32_t k = tmemH - skip;
        bool done = false;
        if (count > 0) {
            const int32_t rest = linesLeft - count;
            if (rest < 0) {
                // The last strip needs fewer rows: those for the surplus lines are taken off and
                // one is added back for rounding, up to a full load.
                k = std::min(tmemH, int32_t(k + int64_t(rest) * sh / 1024 + 1));
                count = linesLeft;
            }
            loader(k);
            strip(count, t0);
            if (rest < 1) {
                done = true;
            } else {
                linesLeft = rest;
                acc = (((u * v) & 0x3FF) + u) & 0x3FF;
            }
        } else {
            // Strong shrinking can leave a load with no whole line. Its rows are stepped over
            // without loading, wrapping to the top if needed.
            rowsLeft -= k;
            if (rowsLeft < 1) {
                rowAddr = uint32_t(int64_t(base) + col - int64_t(rowsLeft) * rowBytes);
                rowsLeft += rows;
            } else {
                rowAddr = uint32_t(int64_t(rowStart) + int64_t(k) * rowBytes);
            }
        }
        // Each pass adds at least 1/1024 of a line: bounded by the lines left.
        for (uint32_t guard = 0; !done && guard < (1u << 24); guard++) {
            acc += u;
            count = int32_t(acc >> 10);
            int32_t rest;
            if (count > 0) {
                rest = linesLeft - count;
                k = tmemH;
                if (rest < 0) {
                    k = std::min(tmemH, int32_t(tmemH + 1 + int64_t(rest) * sh / 1024));
                    count = linesLeft;
                }
                loader(k);
                // Later loads start exactly at their first row, hence t of 0. The fraction of a
                // line is carried on: a u of 4194 draws 4 lines and keeps 98.
                strip(count, 0);
                acc &= 0x3FF;
            } else {
                rest = linesLeft;
                rowsLeft -= tmemH;
                if (rowsLeft < 1) {
                    rowAddr = uint32_t(int64_t(base) + col - int64_t(rowsLeft) * rowBytes);
                    rowsLeft += rows;
                } else {
                    rowAddr += uint32_t(tmemH) * rowBytes;
                }
            }
            if (rest < 1) {
                break;
            }
            linesLeft = rest;
        }
    }
    state->endCallGroup();
}

void objRenderMode(State *state, DisplayList **command) { rspOf(state).setObjRenderMode((*command)->w1); }

// The texture rectangle of S2DEX runs only when the next command is the half-word one.
template <uint8_t Next>
void conditionalTextureRectangle(State *state, DisplayList **command) {
    // The follower's opcode is a template argument because the two microcodes number the half-word
    // command differently. At the end of the list there is no follower and nothing is drawn.
    const DisplayList *next = following(state, *command, 1);
    if (next != nullptr && next->opcode() == Next) {
        textureRectangle(state, command);
    }
}

void resetS2DEX(State *state) { rspOf(state).objRenderMode = 0; }

// Clearing the status words makes the next objectLoad compare against 0, not against textures
// recorded earlier.
void resetS2DEX2(State *state) {
    RSP &rsp = rspOf(state);
    rsp.objRenderMode = 0;
    std::memset(rsp.objectBuffer, 0, sizeof(rsp.objectBuffer));
    std::memset(rsp.objectStatus, 0, sizeof(rsp.objectStatus));
    rsp.objectStatusByte = 0x80;
}

} // namespace

void setupS2DEX(GBI &gbi) {
    auto &m = gbi.map;
    m[0x00] = extendedControl;
    m[0x01] = backgroundScaled;
    m[0x02] = backgroundCopy;
    m[0x06] = displayList;
    m[0xAF] = loadMicrocode;
    m[0xB1] = objRenderMode;
    m[0xB3] = rdpHalf2;
    m[0xB4] = rdpHalf1;
    m[0xB8] = endDisplayList;
    m[0xB9] = setOtherModeL;
    m[0xBA] = setOtherModeH;
    m[0xBC] = moveWordWithoutFog;
    // The four opcodes share one handler, which takes the kind of load from the record, not from
    // the opcode.
    for (uint32_t op = 0xC1; op <= 0xC4; op++) {
        m[op] = objectLoad;
    }
    m[0xE4] = conditionalTextureRectangle<0xB4>;
    m[0xFD] = setTextureImage;
    m[0xFE] = setDepthImage;
    m[0xFF] = setColorImage;
    gbi.resetFromTask = resetS2DEX;
}

void setupS2DEX2(GBI &gbi) {
    auto &m = gbi.map;
    for (uint32_t op = 0x05; op <= 0x08; op++) {
        m[op] = objectLoad;
    }
    m[0x09] = backgroundScaled;
    m[0x0A] = backgroundCopy;
    m[0x0B] = objRenderMode;
    m[0xDB] = moveWordF3DEX2WithoutFog;
    m[0xDD] = loadMicrocode;
    m[0xDE] = displayList;
    m[0xDF] = endDisplayList;
    m[0xE0] = extendedControl;
    m[0xE1] = rdpHalf1;
    m[0xE2] = setOtherModeLF3DEX2;
    m[0xE3] = setOtherModeHF3DEX2;
    m[0xE4] = conditionalTextureRectangle<0xE1>;
    m[0xEF] = rspSetOtherMode;
    m[0xF1] = rdpHalf2;
    m[0xFD] = setTextureImage;
    m[0xFE] = setDepthImage;
    m[0xFF] = setColorImage;
    gbi.resetFromTask = resetS2DEX2;
    // Unlike S2DEX, this microcode also resets when it is loaded, so the recorded texture status
    // does not carry over.
    gbi.resetFromLoad = resetS2DEX2;
}

// The decoders of every family, registered before main.
bool registerCommandDecoders() {
    GBIDecoders &d = gbiDecoders();
    d.installRDPCommands = installRDPCommands;
    d.installExtendedCommands = installExtendedCommands;
    d.setupFamily[GBIF3D] = setupF3D;
    d.setupFamily[GBIF3DGE007] = setupF3DGE007;
    d.setupFamily[GBIF3DPD] = setupF3DPD;
    d.setupFamily[GBIF3DWaveRace] = setupF3DWaveRace;
    d.setupFamily[GBIF3DEX] = setupF3DEX;
    d.setupFamily[GBIF3DEX2] = setupF3DEX2;
    d.setupFamily[GBIF3DZEX2] = setupF3DZEX2;
    d.setupFamily[GBIS2DEX] = setupS2DEX;
    d.setupFamily[GBIS2DEX2] = setupS2DEX2;
    d.setupFamily[GBIL3DEX2] = setupL3DEX2;
    return true;
}

} // namespace DLR::decoders

namespace DLR {
// Exists for its initialiser, which runs the registration during start-up; the value itself is
// just true.
const bool commandDecodersRegistered = decoders::registerCommandDecoders();
} // namespace DLR
