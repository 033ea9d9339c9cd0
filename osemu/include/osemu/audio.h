// The audio interface state that the audio shims build on.
#pragma once

#include <cstdint>

#include "osemu/callbacks.h"

namespace osemu {

// Opens the host output at 48000 Hz (set_frequency, when set) and records that rate.
void init_audio();
// The sample rate last handed to the host.
std::uint32_t get_audio_frequency();
void set_audio_frequency(std::uint32_t frequency);

} // namespace osemu
