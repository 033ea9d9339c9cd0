// The main volume of the sound settings, as the audio output reads it: a
// lock-free value that the audio thread can read for every buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kravel::config {

// Sets the main volume from its setting (0 to 100 percent; clamped, NaN ignored).
void set_main_volume_percent(double percent) noexcept;
// The amplitude factor for the output: 1 at 100 percent (and until a volume is
// set), 0 at 0, following the square of the percentage between so that equal
// steps of the slider sound like roughly equal steps of loudness.
float get_main_volume_gain() noexcept;
// Scales interleaved 16-bit samples by the main volume, rounding to nearest.
void apply_main_volume(int16_t* samples, size_t count) noexcept;

} // namespace kravel::config
