// Screen-space rectangles and RDP triangles as draws of Rectangle and Triangle projections.
#include <algorithm>
#include <cmath>

#include "dlr/gbi/rdp.h"
#include "dlr/gbi/state.h"
#include "dlr/render/workload.h"
#include "dlr/services/renderer_configurations.h"
#include "rdram_access.h"

namespace DLR {

namespace {

// Bit 21 is the upper bit of the two-bit cycle type in the high mode word, so one test covers both
// copy (2) and fill (3).
bool copyOrFill(uint32_t otherModeH) { return (otherModeH & (1u << 21)) != 0; }

// Two triangles that cover clip space from -1 to 1, as x, y, z, w. The corners run upper left,
// upper right, lower left, then lower right, upper right, lower left; the texcoords that drawRect
// appends must keep this same order.
constexpr float Template[6][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1},
                                  {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}};

// ((span x step x 4 + start x 128) >> 7) / 32 in signed 32-bit arithmetic.
float texcoordAt(int32_t span, int16_t step, int16_t start) {
    // The sum is formed unsigned so that large products wrap instead of overflowing a signed type.
    // With span 10, step 1024 (1.0 with ten fraction bits) and start 64 (2.0 with five), 40960 +
    // 8192 = 49152, shifted right by 7 gives 384, and 384 / 32 is 12.0 texels.
    const int32_t sum = int32_t(uint32_t(span) * uint32_t(int32_t(step)) * 4u + uint32_t(int32_t(start)) * 128u);
    return float(sum >> 7) * 0.03125f;
}

} // namespace

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    fillRectAligned(ulx, uly, lrx, lry, rectAlignment);
}

void RDP::fillRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment &alignment) {
    // Inverted input has to go before the rounding below, which could make it look valid: ulx 42
    // with lrx 40 would become 42 to 43. Equal edges pass.
    if (lrx < ulx || lry < uly) {
        return;
    }
    if (copyOrFill(otherMode.H)) {
        // Coordinates are in quarter pixels. Copy and fill cover the pixel that holds the lower
        // right edge in full, so 40 becomes 43; drawRect rounds the upper left down to match.
        lrx |= 3;
        lry |= 3;
    }
    drawRect(ulx, uly, lrx, lry, 0, 0, 0, 0, false, alignment);
}

void RDP::texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                  int16_t dsdx, int16_t dtdy, bool flip) {
    texRectAligned(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlignment);
}

void RDP::texRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                         int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment &alignment) {
    DrawCall &call = state->drawCall;
    // The attribute is marked only when a value differs, so a run of rectangles with one tile
    // causes no extra state change. RSP::drawTriangle compares the same three fields with the
    // RSP's own texture state, so the next triangle puts its values back.
    if (call.textureOn == 0 || call.textureTile != tile || call.textureLevels != 1) {
        call.textureOn = 1;
        call.textureTile = tile;
        call.textureLevels = 1;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    if (cycleType(otherMode.H) == CopyCycle) {
        lrx |= 3;
        lry |= 3;
        // In copy mode the hardware moves four pixels at a time and dsdx counts per group of four,
        // so a step of 4096 becomes 1024 per pixel. dtdy still counts per row and stays as it is.
        dsdx = int16_t(dsdx >> 2);
    }
    drawRect(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, alignment);
}

void RDP::drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t uls, int16_t ult, int16_t dsdx,
                   int16_t dtdy, bool flip, const ExtendedAlignment &a) {
    if (copyOrFill(otherMode.H)) {
        // Clearing the two fraction bits moves the corner down to a whole pixel: 42 (10.5 pixels)
        // becomes 40.
        ulx &= ~3;
        uly &= ~3;
    }
    // Adds in 64 bits and clamps, so an extreme offset sticks at the int32 limit instead of
    // wrapping to the other side.
    const auto add = [](int32_t v, int64_t d) { return saturateToInt32(double(int64_t(v) + d)); };
    ulx = add(ulx, a.ulxOffset);
    uly = add(uly, a.ulyOffset);
    lrx = add(lrx, a.lrxOffset);
    lry = add(lry, a.lryOffset);
    const FixedRect scissor = currentScissor();
    const EnhancementConfiguration *enhancement = state->setupRecord.enhancementConfig;
    // Without a configuration the correction is on.
    const bool fixLR = enhancement == nullptr || enhancement->fixLRWithScissor;
    if (!scissor.isNull() && fixLR) {
        // An edge at most four quarter pixels, or one pixel, from the scissor edge snaps onto it,
        // from either side: with a scissor edge of 1280, both 1276 and 1284 become 1280, while
        // 1275 stays. The second condition keeps the snap from producing an empty or inverted
        // rectangle. It has to run before the origin shifts below, which move the edges by a part
        // of the image width.
        if (std::abs(int64_t(lrx) - scissor.lrx) < 5 && scissor.lrx > ulx) {
            lrx = scissor.lrx;
        }
        if (std::abs(int64_t(lry) - scissor.lry) < 5 && scissor.lry > uly) {
            lry = scissor.lry;
        }
    }
    const uint32_t width = colorImage.width;
    // Origins below 0x800 are a fraction of the image width in 1/1024 steps, and 0x800 or above
    // means no origin. The shift by 8 gives quarter pixels directly: width 320 with origin 512 is
    // 163840 >> 8 = 640, which is 160 pixels or half the width.
    if (a.leftOrigin < 0x800) {
        ulx = add(ulx, int64_t((width * a.leftOrigin) >> 8));
    }
    if (a.rightOrigin < 0x800) {
        lrx = add(lrx, int64_t((width * a.rightOrigin) >> 8));
    }
    const FixedRect r(ulx, uly, lrx, lry);
    // Leaves before the framebuffer pair, the projections or the draw call are touched.
    if (r.isEmpty()) {
        return;
    }
    checkFramebufferPair();
    // Each rectangle flushes what came before, because rect, rectStep and the two origins are
    // single fields of the draw call and can describe one rectangle at a time.
    state->flush();
    Workload *w = state->currentWorkload();
    if (w == nullptr) {
        return;
    }
    FramebufferPair &pair = w->fbPairs[size_t(w->currentFramebufferPairIndex())];
    // Template is already in clip space, so rectangles need no transform of their own and share
    // index 0. Consecutive rectangles reuse the last projection.
    if (!pair.lastProjectionMatches(0, ProjectionType::Rectangle)) {
        pair.addProjection(0, ProjectionType::Rectangle);
    }
    if (!scissor.isNull()) {
        pair.scissorRect.merge(scissor);
        const FixedRect x = scissor.intersection(r);
        if (!x.isNull()) {
            pair.drawColorRect.merge(x);
            // Bit 0x20 of the low mode word is the depth update flag; a draw without it must not
            // enlarge the depth area.
            if ((otherMode.L & 0x20) != 0) {
                pair.drawDepthRect.merge(x);
            }
        }
    }
    const bool changed = state->checkDrawStatus();
    DrawCall &call = state->drawCall;
    call.minWorldIndex = 0;
    call.maxWorldIndex = 0;
    call.rect = r;
    call.rectStep[0] = dsdx;
    call.rectStep[1] = dtdy;
    call.rectLeftOrigin = a.leftOrigin;
    call.rectRightOrigin = a.rightOrigin;
    call.rectMode = rectMode;
    if (changed) {
        state->updateDrawCall();
    }
    DrawData &d = w->drawData;
    // Six vertices add 24 position floats, 24 color floats and 12 texcoord floats. The three
    // arrays are indexed by the same vertex number, so they must grow in step.
    for (const auto &corner : Template) {
        d.rdpPositions.insert(d.rdpPositions.end(), corner, corner + 4);
    }
    d.rdpColors.insert(d.rdpColors.end(), 24, 0.0f);

    int32_t spanS = r.width(true, true);
    int32_t spanT = r.height(true, true);
    // A flipped rectangle runs s down the screen and t across it, so s takes the height and t the
    // width. The swapped corners further down follow from the same rule.
    if (flip) {
        std::swap(spanS, spanT);
    }
    // When the top edge lies inside a pixel row, t moves on by one full row step: uly 42 with dtdy
    // 1024 adds 32 / 32 = 1.0 texel. It is added to both ends, so the range shifts but keeps its
    // length.
    const float tOffset = (uly & 3) != 0 ? float(dtdy >> 5) / 32.0f : 0.0f;
    const float s0 = float(uls) * 0.03125f;
    const float t0 = float(ult) * 0.03125f + tOffset;
    const float s1 = texcoordAt(spanS, dsdx, uls);
    const float t1 = texcoordAt(spanT, dtdy, ult) + tOffset;
    const float upperRight[2] = {flip ? s0 : s1, flip ? t1 : t0};
    const float lowerLeft[2] = {flip ? s1 : s0, flip ? t0 : t1};
    d.rdpTexcoords.insert(d.rdpTexcoords.end(), {s0, t0, upperRight[0], upperRight[1], lowerLeft[0], lowerLeft[1], s1,
                                                 t1, upperRight[0], upperRight[1], lowerLeft[0], lowerLeft[1]});
    call.triangleCount += 2;

    if (call.textureTileCount > 0) {
        // A fully visible rectangle samples between its two corners. A clipped one extends the
        // tile bounds by its visible part alone, so hidden texels don't enlarge them.
        if (scissor.isNull() || scissor.contains(r)) {
            extendTileTexcoordBounds(s0, t0);
            extendTileTexcoordBounds(s1, t1);
        } else {
            const FixedRect x = scissor.intersection(r);
            if (!x.isNull()) {
                // Distances from the rectangle's own upper left to the near and far edges of the
                // visible part. With nS 8, dsdx 1024 and uls 0 the range begins at s 8.0 rather
                // than 0. A negative step needs no special case, since each call below extends
                // both the minimum and the maximum.
                int32_t nS = x.left(true) - r.left(true), nT = x.top(true) - r.top(true);
                int32_t fS = x.right(true) - r.left(true), fT = x.bottom(true) - r.top(true);
                if (flip) {
                    std::swap(nS, nT);
                    std::swap(fS, fT);
                }
                extendTileTexcoordBounds(texcoordAt(nS, dsdx, uls), texcoordAt(nT, dtdy, ult) + tOffset);
                extendTileTexcoordBounds(texcoordAt(fS, dsdx, uls), texcoordAt(fT, dtdy, ult) + tOffset);
            }
        }
    }
}

// Takes count triangles with screen positions in pixels: 12 position floats, 6 texcoord floats and
// 12 color floats for each. The caller must supply arrays of at least that length.
void RDP::drawTris(uint32_t count, const float *positions, const float *texcoords, const float *colors, uint8_t tile,
                   uint8_t levels) {
    DrawCall &call = state->drawCall;
    // levels is the highest level, so the stored count is one more. The cast must match the one on
    // the stored value: for 255 the store holds 0, and an uncast 256 would differ on every call.
    if (call.textureOn == 0 || call.textureTile != tile || call.textureLevels != uint8_t(levels + 1)) {
        call.textureOn = 1;
        call.textureTile = tile;
        call.textureLevels = uint8_t(levels + 1);
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    checkFramebufferPair();
    Workload *w = state->currentWorkload();
    if (w == nullptr) {
        return;
    }
    {
        FramebufferPair &pair = w->fbPairs[size_t(w->currentFramebufferPairIndex())];
        if (!pair.lastProjectionMatches(0, ProjectionType::Triangle)) {
            // Flushing before the new projection is added leaves the pending triangles with the
            // projection they were collected under.
            state->flush();
            pair.addProjection(0, ProjectionType::Triangle);
        }
    }
    const bool changed = state->checkDrawStatus();
    call.minWorldIndex = 0;
    call.maxWorldIndex = 0;
    if (changed) {
        state->updateDrawCall();
    }
    DrawData &d = w->drawData;
    d.rdpPositions.insert(d.rdpPositions.end(), positions, positions + size_t(count) * 12);
    d.rdpTexcoords.insert(d.rdpTexcoords.end(), texcoords, texcoords + size_t(count) * 6);
    d.rdpColors.insert(d.rdpColors.end(), colors, colors + size_t(count) * 12);
    call.triangleCount += count;

    const FixedRect &scissor = currentScissor();
    // With no scissor the triangles stay recorded, but the pair's areas are not extended.
    if (scissor.isNull()) {
        return;
    }
    FramebufferPair &pair = w->fbPairs[size_t(w->currentFramebufferPairIndex())];
    pair.scissorRect.merge(scissor);
    // The loop depends on a default rectangle whose edges start at the opposite extremes, so that
    // the first usable vertex sets all four.
    FixedRect b;
    for (uint32_t v = 0; v < count * 3; v++) {
        const float x = positions[size_t(v) * 4];
        const float y = positions[size_t(v) * 4 + 1];
        // saturateToInt32 turns NaN into 0, which would pull the area towards the screen origin.
        if (std::isnan(x) || std::isnan(y)) {
            continue;
        }
        // The upper left keeps quarter pixels, while the lower right grows to the next whole
        // pixel: x from 10.3 to 20.3 gives 41 and 84.
        b.ulx = std::min(b.ulx, saturateToInt32(std::trunc(double(x) * 4.0)));
        b.uly = std::min(b.uly, saturateToInt32(std::trunc(double(y) * 4.0)));
        b.lrx = std::max(b.lrx, saturateToInt32(std::ceil(double(x)) * 4.0));
        b.lry = std::max(b.lry, saturateToInt32(std::ceil(double(y)) * 4.0));
    }
    const FixedRect x = scissor.intersection(b);
    if (x.isNull()) {
        return;
    }
    pair.drawColorRect.merge(x);
    if ((otherMode.L & 0x20) != 0) {
        pair.drawDepthRect.merge(x);
    }
}

void RDP::extendTileTexcoordBounds(float s, float t) {
    if (state->drawCall.textureTileCount == 0 || std::isnan(s) || std::isnan(t)) {
        return;
    }
    extendTileTexcoordRange(s, t, s, t);
}

// The indices are used without a bounds check; drawTriangle tests them against the texcoord array
// before it calls this.
void RDP::extendTriangleTexcoordBounds(const float *texcoords, const uint32_t index[3]) {
    if (state->drawCall.textureTileCount == 0) {
        return;
    }
    // Truncation and ceiling are monotonic: the extremes of the corners give the same bounds as
    // the corners one by one. A corner with a NaN coordinate extends nothing.
    float minS = 0.0f, minT = 0.0f, maxS = 0.0f, maxT = 0.0f;
    // Tells whether a corner has been taken, so the zeros that initialize the range can't leak
    // into the bounds.
    bool any = false;
    for (uint32_t k = 0; k < 3; k++) {
        const float s = texcoords[size_t(index[k]) * 2], t = texcoords[size_t(index[k]) * 2 + 1];
        if (std::isnan(s) || std::isnan(t)) {
            continue;
        }
        if (!any) {
            minS = maxS = s;
            minT = maxT = t;
            any = true;
            continue;
        }
        minS = std::min(minS, s);
        maxS = std::max(maxS, s);
        minT = std::min(minT, t);
        maxT = std::max(maxT, t);
    }
    if (any) {
        extendTileTexcoordRange(minS, minT, maxS, maxT);
    }
}

void RDP::extendTileTexcoordRange(float minS, float minT, float maxS, float maxT) {
    const DrawCall &call = state->drawCall;
    Workload *w = state->currentWorkload();
    if (w == nullptr) {
        return;
    }
    std::vector<CallTile> &tiles = w->drawData.callTiles;
    // Bounds are whole texels, with the maximum rounded up: s from 1.5 to 6.2 gives 1 and 7.
    const int32_t ts = saturateToInt32(std::trunc(double(minS))), tt = saturateToInt32(std::trunc(double(minT)));
    const int32_t cs = saturateToInt32(std::ceil(double(maxS))), ct = saturateToInt32(std::ceil(double(maxT)));
    // Limits the draw call's tile range to the tiles that exist, so a range that starts past the
    // end runs no iteration.
    const size_t end = std::min<size_t>(tiles.size(), size_t(call.textureTileIndex) + call.textureTileCount);
    for (size_t i = call.textureTileIndex; i < end; i++) {
        CallTile &tile = tiles[i];
        tile.minS = std::min(tile.minS, ts);
        tile.minT = std::min(tile.minT, tt);
        tile.maxS = std::max(tile.maxS, cs);
        tile.maxT = std::max(tile.maxT, ct);
    }
}

} // namespace DLR
