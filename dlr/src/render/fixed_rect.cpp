/*
 * Handles 10.2 fixed-point rectangles and converts between s15.16 matrices and floats. Scaling
 * goes through whole pixels and rounds outward, and the two setters change one half of a matrix
 * element by going to fixed point and back.
 */
#include "dlr/render/fixed_rect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DLR {

namespace {

// Pixel edge -> 10.2 units, saturating where a scaled null edge leaves the 32-bit range.
int32_t pixelsToFixed(float pixels) {
    const double fixed = double(pixels) * 4.0;
    // The negated comparison also catches NaN, which gives INT32_MIN.
    if (!(fixed > double(INT32_MIN))) {
        return INT32_MIN;
    }
    if (!(fixed < double(INT32_MAX))) {
        return INT32_MAX;
    }
    return int32_t(fixed);
}

// The element's s15.16 value truncated toward zero (NaN gives 0, out of range saturates).
int32_t fixedValue(float element) {
    const double v = std::trunc(double(element) * 65536.0);
    if (std::isnan(v)) {
        return 0;
    }
    return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

bool FixedRect::contains(const FixedRect &other) const {
    return (other.ulx >= ulx) && (other.uly >= uly) && (other.lrx <= lrx) && (other.lry <= lry);
}

bool FixedRect::containsPoint(int32_t x, int32_t y) const {
    if (isNull()) {
        return false;
    }
    // Coordinates are in quarter pixels like the fields, and all four edges count as inside.
    return (ulx <= x) && (x <= lrx) && (uly <= y) && (y <= lry);
}

FixedRect FixedRect::scaled(float scaleX, float scaleY) const {
    const float left = std::floor(float(ulx >> 2) * scaleX);
    const float top = std::floor(float(uly >> 2) * scaleY);
    // Adding 3 before the shift rounds up to a whole pixel, in 64 bits so that INT32_MAX does not
    // overflow. At scale 1.5, `ulx` 5 becomes pixel 1, then 1, stored as 4; `lrx` 9 becomes pixel
    // 3, then 5, stored as 20.
    const float right = std::ceil(float(int32_t((int64_t(lrx) + 3) >> 2)) * scaleX);
    const float bottom = std::ceil(float(int32_t((int64_t(lry) + 3) >> 2)) * scaleY);
    return FixedRect(pixelsToFixed(left), pixelsToFixed(top), pixelsToFixed(right), pixelsToFixed(bottom));
}

Matrix4x4 fixedMatrixToFloat(const void *fixedMatrix) {
    uint16_t halves[32];
    std::memcpy(halves, fixedMatrix, sizeof(halves));
    Matrix4x4 result;
    for (int k = 0; k < 16; k++) {
        // Sixteen integer halves come first, then sixteen fraction halves, and `^ 1` swaps the two
        // halves of each 32-bit word. Integer 0xFFFF with fraction 0x8000 forms -32768, which is
        // -0.5.
        const uint32_t integer = halves[k ^ 1];
        const uint32_t fraction = halves[(16 + k) ^ 1];
        const int32_t value = int32_t((integer << 16) | fraction);
        result.m[k / 4][k % 4] = float(value) * (1.0f / 65536.0f);
    }
    return result;
}

float setFixedMatrixInteger(Matrix4x4 &matrix, int row, int column, int16_t integerPart) {
    // Keeps the low 16 bits and replaces the high ones: 2.25 is 0x00024000, and integer part 5
    // makes it 0x00054000, or 5.25.
    const uint32_t fixed = (uint32_t(fixedValue(matrix.m[row][column])) & 0xFFFFu) | (uint32_t(uint16_t(integerPart)) << 16);
    matrix.m[row][column] = float(int32_t(fixed)) * (1.0f / 65536.0f);
    return matrix.m[row][column];
}

float setFixedMatrixFraction(Matrix4x4 &matrix, int row, int column, uint16_t fraction) {
    // The counterpart for the low half: 2.25 with fraction 0x8000 becomes 2.5.
    const uint32_t fixed = (uint32_t(fixedValue(matrix.m[row][column])) & 0xFFFF0000u) | fraction;
    matrix.m[row][column] = float(int32_t(fixed)) * (1.0f / 65536.0f);
    return matrix.m[row][column];
}

} // namespace DLR
