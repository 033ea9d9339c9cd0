// Rectangles in 10.2 fixed point and the s15.16 matrix element conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "dlr/render/fixed_rect.h"

namespace {

using DLR::FixedRect;

// Empty means no area, null means a lower-right edge that lies before the upper-left one. A
// rectangle of zero width, such as 8 to 8, is empty but not null; an inverted one, such as 10 to
// 2, is both.
TEST(FixedRect, NullAndEmptyAreDifferentTests) {
    struct Case {
        FixedRect rect;
        bool null, empty;
    } cases[] = {
        {FixedRect(), true, true},
        {FixedRect(8, 8, 8, 20), false, true},
        {FixedRect(10, 0, 2, 4), true, true},
        {FixedRect(0, 0, 4, 4), false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.rect.isNull(), c.null) << c.rect.ulx << "," << c.rect.uly << "," << c.rect.lrx << "," << c.rect.lry;
        EXPECT_EQ(c.rect.isEmpty(), c.empty) << c.rect.ulx << "," << c.rect.uly << "," << c.rect.lrx << "," << c.rect.lry;
    }
}

TEST(FixedRect, MergeIntersectionAndContainment) {
    // The default rectangle is the neutral start for a merge: the first real rectangle replaces
    // it, and merging it in later changes nothing.
    FixedRect bound;
    bound.merge(FixedRect(4, 4, 40, 40));
    EXPECT_EQ(bound, FixedRect(4, 4, 40, 40));
    bound.merge(FixedRect());
    EXPECT_EQ(bound, FixedRect(4, 4, 40, 40));

    // Takes the larger upper-left and the smaller lower-right, so rectangles that do not meet give
    // an inverted result, 80 to 40, which reads as null.
    const FixedRect apart = FixedRect(0, 0, 40, 40).intersection(FixedRect(80, 80, 120, 120));
    EXPECT_EQ(apart, FixedRect(80, 80, 40, 40));
    EXPECT_TRUE(apart.isNull());
    EXPECT_EQ(FixedRect(0, 0, 40, 40).intersection(FixedRect(20, 10, 60, 30)), FixedRect(20, 10, 40, 30));
    EXPECT_EQ(FixedRect(0, 0, 40, 40).intersection(FixedRect()), FixedRect());

    const FixedRect r(4, 8, 40, 80);
    EXPECT_TRUE(r.contains(r));
    EXPECT_FALSE(r.contains(FixedRect(3, 8, 40, 80)));
    // Containment includes all four edges: x = 40 is inside and 41, a quarter pixel further, is
    // outside.
    for (auto [x, y] : {std::pair{4, 8}, {40, 8}, {4, 80}, {40, 80}}) {
        EXPECT_TRUE(r.containsPoint(x, y)) << x << "," << y;
    }
    EXPECT_FALSE(r.containsPoint(41, 8));
    EXPECT_FALSE(FixedRect().containsPoint(0, 0));
}

// The flag chooses ceil over floor when quarter pixels become pixels. Negative values must floor
// downwards too: -5 gives -2, where a truncating division would give -1.
TEST(FixedRect, PixelEdgesFloorOrCeil) {
    EXPECT_EQ(FixedRect(-1, 0, 7, 0).left(false), -1);
    EXPECT_EQ(FixedRect(-1, 0, 7, 0).left(true), 0);
    EXPECT_EQ(FixedRect(-1, 0, 7, 0).right(false), 1);
    EXPECT_EQ(FixedRect(-1, 0, 7, 0).right(true), 2);
    EXPECT_EQ(FixedRect(-5, 0, 7, 0).left(false), -2);
    // Each edge is rounded on its own before subtracting: 9 and 1 round up to 3 and 1, while for
    // the height 13 rounds up to 4 and 2 rounds down to 0.
    EXPECT_EQ(FixedRect(1, 2, 9, 13).width(true, true), 3 - 1);
    EXPECT_EQ(FixedRect(1, 2, 9, 13).height(false, true), 4 - 0);
    // The null rectangle's edges do not overflow.
    EXPECT_EQ(FixedRect().left(true), int32_t((int64_t(INT32_MAX) + 3) >> 2));

    // Edges go outward to whole pixels before scaling: 5 quarters become 2 pixels, doubled to 4,
    // which is 16 quarters. Scaling first would give 10, rounded out to only 12.
    EXPECT_EQ(FixedRect(1, 1, 5, 5).scaled(2.0f, 2.0f), FixedRect(0, 0, 16, 16));
    EXPECT_EQ(FixedRect(40, 20, 1280, 960).scaled(1.5f, 3.0f), FixedRect(60, 60, 1920, 2880));
}

// The N64 layout, written as a big-endian byte image and stored as RDRAM keeps it (host-order
// 32-bit words).
void storeFixedMatrix(const double (&values)[4][4], uint8_t *out) {
    // All sixteen integer halves come first, then all sixteen fractions: 1.5 is 0x00018000, stored
    // as 0x0001 at byte 0 and 0x8000 at byte 32.
    uint8_t n64[64];
    for (int k = 0; k < 16; k++) {
        const int32_t fixed = int32_t(values[k / 4][k % 4] * 65536.0);
        n64[2 * k] = uint8_t(uint32_t(fixed) >> 24);
        n64[2 * k + 1] = uint8_t(uint32_t(fixed) >> 16);
        n64[32 + 2 * k] = uint8_t(uint32_t(fixed) >> 8);
        n64[32 + 2 * k + 1] = uint8_t(fixed);
    }
    for (int i = 0; i < 64; i++) {
        // XOR with 3 reverses the bytes within each 32-bit word, as a little-endian host holds
        // them.
        out[i ^ 3] = n64[i];
    }
}

TEST(FixedMatrix, ConversionsFollowTheFixedPointLayout) {
    // Every value is a multiple of 1/65536 within the s15.16 range and exact as a float, so the
    // results can be compared without a tolerance.
    const double values[4][4] = {{1.5, -2.25, 0.0, 100.0},
                                 {-0.5, 3.0, 1.0 / 65536.0, -32768.0},
                                 {7.125, 0.75, -1.0, 2.0},
                                 {-12.5, 0.0, 32767.5, 1.0}};
    uint8_t stored[64];
    storeFixedMatrix(values, stored);
    DLR::Matrix4x4 m = DLR::fixedMatrixToFloat(stored);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(m[r][c], float(values[r][c])) << r << "," << c;
        }
    }

    EXPECT_EQ(DLR::setFixedMatrixInteger(m, 0, 0, 3), 3.5f);
    // Builds on the line before: the integer part 3 stays and 0x4000 / 65536 adds 0.25.
    EXPECT_EQ(DLR::setFixedMatrixFraction(m, 0, 0, 0x4000), 3.25f);
    EXPECT_EQ(DLR::setFixedMatrixInteger(m, 1, 0, 2), 2.5f);  // -0.5 is 0xFFFF8000
    // The fraction always counts upwards from the integer part, so -32768 plus 0.5 is -32767.5.
    EXPECT_EQ(DLR::setFixedMatrixFraction(m, 1, 3, 0x8000), -32767.5f);
    EXPECT_EQ(m[1][3], -32767.5f);
}

} // namespace
