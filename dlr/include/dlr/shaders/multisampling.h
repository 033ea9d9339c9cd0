// The multisampling record the application builds from the antialiasing setting and hands to
// the shader library, the raster shader cache and the render targets.
#pragma once

#include <array>
#include <cstdint>

namespace DLR {

struct Multisampling {
    struct Location {
        int8_t x = 0;
        int8_t y = 0;
        bool operator==(const Location &) const = default;
    };

    uint32_t sampleCount = 1;
    // Custom positions in sixteenths of a pixel from the pixel centre; the first sampleCount
    // are used.
    std::array<Location, 16> sampleLocations{};
    bool sampleLocationsEnabled = false;

    Multisampling() = default;
    // Multisampling is only used with custom sample positions: without device support the
    // record is single-sampled whatever count is asked for.
    Multisampling(uint32_t sampleCount, bool sampleLocationsSupported);

    bool operator==(const Multisampling &) const = default;
};

} // namespace DLR
