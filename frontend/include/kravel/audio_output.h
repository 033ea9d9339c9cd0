// Sound output: the game's finished audio buffers on an SDL audio device queue (the audio
// callbacks of the OS emulation).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kravel::audio {

// Queues `count` 16-bit samples given in RDRAM word order (the right sample of each stereo
// frame first). Dropped while more than six 60 Hz frames of audio are queued.
void queue_samples(std::int16_t* samples, std::size_t count);
// Stereo frames still queued; 0 without a device.
std::size_t get_frames_remaining();
// (Re)opens the default output at `rate` Hz, signed 16-bit stereo; 0 or the current rate
// does nothing.
void set_frequency(std::uint32_t rate);

// The open SDL device (0 when none).
std::uint32_t current_device();

} // namespace kravel::audio
