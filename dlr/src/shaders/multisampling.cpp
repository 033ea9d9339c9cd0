/*
 * Chooses fixed sample positions for 2, 4 or 8 samples; with any other count the count is stored
 * but custom locations are not enabled.
 */
#include "dlr/shaders/multisampling.h"

namespace DLR {

Multisampling::Multisampling(uint32_t count, bool sampleLocationsSupported) {
    if (!sampleLocationsSupported) {
        // Returns before the count is stored, so without sample location support the requested
        // count has no effect.
        return;
    }
    sampleCount = count;
    static constexpr Location Two[] = {{2, 2}, {6, 6}};
    static constexpr Location Four[] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
    static constexpr Location Eight[] = {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}};
    auto assign = [this](const Location *locations, uint32_t n) {
        for (uint32_t i = 0; i < n; i++) {
            sampleLocations[i] = locations[i];
        }
        sampleLocationsEnabled = true;
    };
    switch (count) {
    case 2:
        assign(Two, 2);
        break;
    case 4:
        assign(Four, 4);
        break;
    case 8:
        assign(Eight, 8);
        break;
    default:
        break;
    }
}

} // namespace DLR
