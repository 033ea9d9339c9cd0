// Rectangles in the RDP's 10.2 fixed point (4 units per pixel) and the s15.16 fixed-point
// matrix elements of the RSP.
#pragma once

#include <algorithm>

#include <cstdint>

#include "dlr/services/matrix.h"

namespace DLR {

struct FixedRect {
    int32_t ulx = INT32_MAX;
    int32_t uly = INT32_MAX;
    int32_t lrx = INT32_MIN;
    int32_t lry = INT32_MIN;

    // The null rectangle: every accumulated bound starts from it.
    FixedRect() = default;
    FixedRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) : ulx(ulx), uly(uly), lrx(lrx), lry(lry) {}

    void reset() { *this = FixedRect(); }
    // Covers no area (a degenerate rectangle is empty but not null).
    bool isEmpty() const { return (uly >= lry) || (ulx >= lrx); }
    // Inverted on either axis.
    bool isNull() const { return (lrx < ulx) || (lry < uly); }

    // Bounding box of both, without a null test: merging into the null rectangle copies.
    void merge(const FixedRect &other) {
        ulx = std::min(ulx, other.ulx);
        uly = std::min(uly, other.uly);
        lrx = std::max(lrx, other.lrx);
        lry = std::max(lry, other.lry);
    }
    // The null rectangle when either is null; otherwise the overlap, itself null when the two
    // do not overlap.
    FixedRect intersection(const FixedRect &other) const {
        if (isNull() || other.isNull()) {
            return FixedRect();
        }
        return FixedRect(std::max(ulx, other.ulx), std::max(uly, other.uly), std::min(lrx, other.lrx),
                         std::min(lry, other.lry));
    }
    // Edges may touch.
    bool contains(const FixedRect &other) const;
    // Inclusive on all four edges; false for a null rectangle.
    bool containsPoint(int32_t x, int32_t y) const;

    // Edges in whole pixels: floor, or ceiling with roundUp (negative edges round toward minus
    // infinity).
    // (In 64 bits, so the null rectangle's edges do not overflow.)
    static int32_t pixel(int32_t edge, bool roundUp) { return int32_t((int64_t(edge) + (roundUp ? 3 : 0)) >> 2); }
    int32_t left(bool roundUp) const { return pixel(ulx, roundUp); }
    int32_t top(bool roundUp) const { return pixel(uly, roundUp); }
    int32_t right(bool roundUp) const { return pixel(lrx, roundUp); }
    int32_t bottom(bool roundUp) const { return pixel(lry, roundUp); }
    int32_t width(bool roundUpLeft, bool roundUpRight) const { return right(roundUpRight) - left(roundUpLeft); }
    int32_t height(bool roundUpTop, bool roundUpBottom) const { return bottom(roundUpBottom) - top(roundUpTop); }

    // Whole pixels of another resolution: the upper-left edge floors, the lower-right edge ceils.
    FixedRect scaled(float scaleX, float scaleY) const;

    bool operator==(const FixedRect &) const = default;
};

// A 64-byte N64 fixed-point matrix as RDRAM holds it (32-bit words in host order): sixteen
// signed 16-bit integer parts row by row, then sixteen unsigned 16-bit fractions.
Matrix4x4 fixedMatrixToFloat(const void *fixedMatrix);

// Replace the integer part (or the 16-bit fraction) of one element, as a 32-bit word written into
// the fixed-point form of the matrix does; returns the new element.
float setFixedMatrixInteger(Matrix4x4 &matrix, int row, int column, int16_t integerPart);
float setFixedMatrixFraction(Matrix4x4 &matrix, int row, int column, uint16_t fraction);

} // namespace DLR
