/*
 * Decodes raw video interface register values into the size, address, scale and visibility of the
 * displayed image. The getters compute from the register fields on every call and store nothing.
 * VIHistory keeps the last three VIs and frame intervals in small rings.
 */
#include "dlr/render/vi.h"

#include <bit>
#include <cmath>

namespace DLR {

float VI::gamma() const { return (status & 0x8) ? std::bit_cast<float>(0x3EE8BA2Eu) : 1.0f; }

bool VI::visible() const { return (pixelType() != 0) && (((hStart >> 16) & 0x3FF) != 0); }

uint8_t VI::fbSiz() const {
    const uint32_t type = pixelType();
    return (type == 2 || type == 3) ? uint8_t(type) : 0;
}

uint32_t VI::fbAddress() const {
    const uint32_t type = pixelType();
    if ((type & 2) == 0) {
        return origin;
    }
    // Type 2 means 2 bytes per pixel and type 3 means 4, so width 320 in type 2 steps back 640
    // bytes, or 1280 on an odd serrated field. An origin smaller than the step is returned as is,
    // since the unsigned subtraction would wrap.
    const uint32_t bytesPerLine = width << (type - 1);
    const uint32_t lines = (serrated() && (current & 1)) ? 2 : 1;
    const uint32_t n = bytesPerLine * lines;
    return (origin >= n) ? origin - n : origin;
}

VI::Rectangle VI::viewRectangle() const {
    uint32_t outWidth = width;
    if (serrated()) {
        const float hSpan = float(int32_t(hStart & 0x3FF) - int32_t((hStart >> 16) & 0x3FF));
        const float zoom = 1024.0f / float(xScale & 0xFFF);
        // A serrated 640-wide line with span 640 and xScale 512 has zoom 2: 341.3 exceeds 320, so
        // the width is halved to 320.
        if (float(width) / 1.875f > hSpan / zoom) {
            outWidth = width >> 1;
        }
    }
    if (outWidth == 0) {
        return Rectangle();
    }
    const float vSpan = float(int32_t(vStart & 0x3FF) - int32_t((vStart >> 16) & 0x3FF));
    const float yStep = 1024.0f / float(yScale & 0xFFF);
    // Width 320, vertical span 474 and yScale 1024 give 237 lines; the final rounding takes 239 /
    // 4 to 60 and returns height 240.
    const float lines = vSpan / (2.0f * yStep * (float(outWidth) / float(width)));
    // An inverted or degenerate active area shows nothing (rather than a huge unsigned height).
    if (!std::isfinite(lines) || lines < 0.5f) {
        return Rectangle();
    }
    const long height = std::lroundf(lines);
    Rectangle result;
    result.width = int32_t(outWidth);
    result.height = int32_t(4 * std::lroundf(float(height + 2) * 0.25f));
    return result;
}

bool VI::viewMatches(const VI &other) const {
    return (width == other.width) && ((hStart & 0x03FF03FF) == (other.hStart & 0x03FF03FF)) &&
           ((vStart & 0x03FF03FF) == (other.vStart & 0x03FF03FF)) &&
           ((xScale & 0x0FFF0FFF) == (other.xScale & 0x0FFF0FFF)) &&
           ((yScale & 0x0FFF0FFF) == (other.yScale & 0x0FFF0FFF));
}

float VI::horizontalScale() const { return 1024.0f / float(xScale & 0xFFF); }
float VI::verticalScale() const { return 1024.0f / float(yScale & 0xFFF); }
float VI::horizontalOffset() const { return float((xScale >> 16) & 0xFFF) / 1024.0f; }
float VI::verticalOffset() const { return float((yScale >> 16) & 0xFFF) / 1024.0f; }

void VIHistory::pushVI(const VI &vi, uint32_t tag) {
    viIndex = (viIndex + 1) % 3;
    entries[viIndex] = {vi, tag};
}

void VIHistory::pushFrameInterval(uint32_t interval) {
    intervalIndex = (intervalIndex + 1) % 3;
    frameIntervals[intervalIndex] = interval;
}

uint32_t VIHistory::stableFrameRate() const {
    if (frameIntervals[0] == 0 || frameIntervals[0] != frameIntervals[1] || frameIntervals[1] != frameIntervals[2]) {
        return 0;
    }
    // Integer division: interval 2 gives 30.
    return 60 / frameIntervals[0];
}

} // namespace DLR
