/*
 * Maps rectangles from framebuffer pixels to target pixels while correcting the aspect ratio about
 * an origin. The scissor and viewport functions share `originPosition`: an edge is moved relative
 * to its origin, scaled, and, when it has an explicit origin, snapped to the vertical scale. The
 * scissor version yields saturated integers, the viewport version floats.
 */
#include "dlr/render/aspect_rect.h"

#include <cmath>

namespace DLR {

namespace {

// The bounds are tested before the cast because converting a float outside the int32 range is
// undefined. 2147483648.0f is the first float past INT32_MAX.
int32_t saturate(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= -2147483648.0f) {
        return INT32_MIN;
    }
    if (value >= 2147483648.0f) {
        return INT32_MAX;
    }
    return int32_t(value);
}

int32_t roundToInt(float value) { return saturate(std::roundf(value)); }

float originPosition(uint16_t origin, const AspectTransform &t) {
    // Origins count in 1024ths of the width, multiplied in 64 bits to avoid overflow. The weight
    // blends between that point and the centre: width 320, origin 1024 and weight 0.25 give 320 *
    // 0.25 + 160 * 0.75 = 200.
    const int32_t anchored = int32_t((int64_t(t.fbWidth) * origin) / 1024);
    return float(anchored) * t.originWeight + float(t.fbWidth / 2) * (1.0f - t.originWeight);
}

// Anchored edges snap to the vertical scale, with a step of at least one target pixel (scales
// below one are valid settings).
int32_t snapStep(float scaleY) {
    const int32_t step = roundToInt(scaleY);
    return step < 1 ? 1 : step;
}

} // namespace

rhi::RenderRect aspectScissorRect(const FixedRect &rect, const AspectTransform &t, int32_t misalignment,
                                  uint16_t leftOrigin, uint16_t rightOrigin) {
    if (rect.isNull()) {
        return {};
    }
    const auto edge = [&](int32_t pixel, uint16_t origin, bool ceiling) {
        const int32_t oi = (origin < NoOrigin) ? roundToInt(originPosition(origin, t)) : t.fbWidth / 2;
        // With width 320, no origin, aspect scale 0.75 and scale 4, pixel 0 lands at (-160 * 0.75
        // + 160) * 4 = 160. Left edges round down and right edges up, so partly covered pixels
        // stay inside.
        const float x = (float(pixel - oi) * t.aspectScale + float(oi)) * t.scaleX;
        return saturate(ceiling ? std::ceil(x) : std::floor(x));
    };
    rhi::RenderRect result;
    result.left = edge(rect.left(true), leftOrigin, false);
    result.right = edge(rect.right(true), rightOrigin, true);
    result.top = roundToInt(float(rect.top(true)) * t.scaleY);
    result.bottom = roundToInt(float(rect.bottom(true)) * t.scaleY);
    const int32_t step = snapStep(t.scaleY);
    if (leftOrigin < NoOrigin) {
        // With step 4 and misalignment 1, a left edge of 163 becomes 163 - (3 + 1) = 159.
        result.left -= result.left % step + misalignment;
    }
    if (rightOrigin < NoOrigin) {
        result.right -= result.right % step + misalignment;
    }
    return result;
}

rhi::RenderViewport aspectViewportRect(const FixedRect &rect, const AspectTransform &t, float misalignment,
                                       uint16_t leftOrigin, uint16_t rightOrigin) {
    const auto edge = [&](int32_t pixel, uint16_t origin) {
        const float o = (origin < NoOrigin) ? originPosition(origin, t) : float(t.fbWidth) * 0.5f;
        float x = std::roundf(((float(pixel) - o) * t.aspectScale + o) * t.scaleX);
        if (origin < NoOrigin) {
            // The step here is the unrounded scale, at least 1: with scale 2.5 an edge at 163
            // moves to 162.5.
            x = x - std::fmod(x, std::fmax(t.scaleY, 1.0f)) - misalignment;
        }
        return x;
    };
    const float x0 = edge(rect.left(true), leftOrigin);
    const float x1 = edge(rect.right(true), rightOrigin);
    const float y0 = std::roundf(float(rect.top(true)) * t.scaleY);
    const float y1 = std::roundf(float(rect.bottom(true)) * t.scaleY);
    return {x0, y0, x1 - x0, y1 - y0, 0.0f, 1.0f};
}

} // namespace DLR
