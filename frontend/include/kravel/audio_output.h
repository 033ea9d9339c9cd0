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

// Sample frames per SDL buffer for the devices opened from now on (1024 unless a test build
// asks for another period: SDL's disk driver sleeps whole milliseconds per buffer, so at
// 22050 Hz 1024 frames take 46 ms where they last 46.4, and 882 frames take exactly 40).
void set_buffer_frames_for_testing(std::uint16_t frames);

} // namespace kravel::audio
