// Snapshots of the console's Video Interface registers and a short history of them.
#pragma once

#include <array>
#include <cstdint>

namespace DLR {

// A rectangle in normalised view coordinates.
struct NormalizedRect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 1.0f;
    float bottom = 1.0f;
};

// The fourteen VI registers in hardware order.
struct VI {
    uint32_t status = 0;
    uint32_t origin = 0;
    uint32_t width = 0;
    uint32_t intr = 0;
    uint32_t current = 0;
    uint32_t burst = 0;
    uint32_t vSync = 0;
    uint32_t hSync = 0;
    uint32_t leap = 0;
    uint32_t hStart = 0;
    uint32_t vStart = 0;
    uint32_t vBurst = 0;
    uint32_t xScale = 0;
    uint32_t yScale = 0;

    // The displayed image: its size at the origin.
    struct Rectangle {
        int32_t width = 0;
        int32_t height = 0;
        int32_t x = 0;
        int32_t y = 0;
        bool operator==(const Rectangle &) const = default;
    };

    uint32_t pixelType() const { return status & 3; }
    bool serrated() const { return (status & 0x40) != 0; }
    // 1/2.2 with gamma enabled, else 1.
    float gamma() const;
    bool visible() const;
    // 2 or 3 for 16- and 32-bit images, 0 otherwise.
    uint8_t fbSiz() const;
    // The RDRAM address the image is read from: a line (two for the odd field of a serrated
    // image) before the origin register.
    uint32_t fbAddress() const;
    Rectangle viewRectangle() const;
    // Same width, active area and scale: a page flip (origin) or a mode bit (status) is not a
    // view change.
    bool viewMatches(const VI &other) const;
    float horizontalScale() const;
    float verticalScale() const;
    float horizontalOffset() const;
    float verticalOffset() const;
    NormalizedRect cropRect() const { return NormalizedRect(); }
    NormalizedRect displayRect() const { return NormalizedRect(); }

    bool operator==(const VI &) const = default;
};
static_assert(sizeof(VI) == 56);

// The last three VI snapshots and the last three frame intervals.
class VIHistory {
public:
    struct Entry {
        VI vi;
        uint32_t tag = 0;
    };

    void pushVI(const VI &vi, uint32_t tag);
    // An interval in VI periods between two game frames.
    void pushFrameInterval(uint32_t interval);
    const Entry &current() const { return entries[viIndex]; }
    const Entry &entry(uint32_t index) const { return entries[index % 3]; }
    // 60 / interval once the last three intervals are equal and not 0; else 0.
    uint32_t stableFrameRate() const;

    std::array<Entry, 3> entries = {};
    std::array<uint32_t, 3> frameIntervals = {};
    uint32_t viIndex = 0;
    uint32_t intervalIndex = 0;
};

} // namespace DLR
