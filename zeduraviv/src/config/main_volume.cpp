/*
 * Keeps one process-wide gain in an atomic, set from a percentage and applied in place to 16-bit
 * samples.
 */
#include "kravel/config/main_volume.h"

#include <atomic>
#include <cmath>

namespace kravel::config {

namespace {
std::atomic<float> main_volume_gain{1.0f};
}

void set_main_volume_percent(double percent) noexcept {
    // NaN fails both range comparisons below, so it would reach the stored gain; the previous gain
    // stays instead.
    if (std::isnan(percent)) return;
    double fraction = percent / 100.0;
    if (fraction < 0.0) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    // Squared: 50 percent gives 0.5 * 0.5 = 0.25.
    main_volume_gain.store(static_cast<float>(fraction * fraction), std::memory_order_relaxed);
}

float get_main_volume_gain() noexcept { return main_volume_gain.load(std::memory_order_relaxed); }

void apply_main_volume(int16_t* samples, size_t count) noexcept {
    float gain = get_main_volume_gain();
    if (gain >= 1.0f) return;
    for (size_t i = 0; i < count; i++) {
        // |sample * gain| <= 32768, so only -32768 * 1 could leave the range; gain < 1 here.
        samples[i] = static_cast<int16_t>(std::lrintf(static_cast<float>(samples[i]) * gain));
    }
}

} // namespace kravel::config
