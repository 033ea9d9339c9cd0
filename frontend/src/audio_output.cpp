/*
 * Plays the game's 16-bit stereo samples through one SDL queue device. set_frequency opens the
 * device, queue_samples swaps each pair into a buffer of its own, applies the main volume there
 * and queues the result, and get_frames_remaining tells how much SDL still holds. While no device
 * is open, samples are dropped and the count is 0.
 */
#include "kravel/audio_output.h"

#include "kravel/config/main_volume.h"

#include <SDL.h>

#include <cstdio>
#include <vector>

namespace kravel::audio {
namespace {

// Touched by one game thread at a time.
SDL_AudioDeviceID device = 0;
std::uint32_t current_rate = 0;
std::vector<std::int16_t> sample_buffer;
std::uint16_t buffer_frames = 1024;

} // namespace

void queue_samples(std::int16_t* samples, std::size_t count) {
    if (device == 0) return;
    if (current_rate != 0) {
        // The limit is in bytes: at 4 bytes a frame, 24 stands for six sixtieths of a second, so
        // 32000 Hz gives 533 * 24 = 12792. It is tested before queueing, so the last buffer let in
        // may pass it.
        const std::uint64_t limit = std::uint64_t(current_rate / 60) * 24;
        if (SDL_GetQueuedAudioSize(device) > limit) return;
    }
    // Whole stereo frames only: a lone trailing sample would swap the channels of everything after it.
    count &= ~std::size_t(1);
    sample_buffer.resize(count);
    for (std::size_t k = 0; k < count; k += 2) {
        sample_buffer[k] = samples[k + 1];
        sample_buffer[k + 1] = samples[k];
    }
    kravel::config::apply_main_volume(sample_buffer.data(), count);
    if (count) SDL_QueueAudio(device, sample_buffer.data(), Uint32(count * sizeof(std::int16_t)));
}

std::size_t get_frames_remaining() {
    if (device == 0) return 0;
    return SDL_GetQueuedAudioSize(device) / 4;
}

void set_frequency(std::uint32_t rate) {
    if (rate == 0 || rate == current_rate) return;
    if (device != 0) {
        SDL_CloseAudioDevice(device);
        device = 0;
    }
    SDL_AudioSpec want{};
    want.freq = int(rate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = buffer_frames;
    want.callback = nullptr;
    SDL_AudioSpec have{};
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // Kept even when the open failed: the same rate is then not tried again, while a different one
    // is.
    current_rate = rate;
    if (device != 0) SDL_PauseAudioDevice(device, 0);
    std::fprintf(stderr, "[ZORVA] audio %u Hz -> %s\n", rate, device != 0 ? "opened" : SDL_GetError());
}

std::uint32_t current_device() { return device; }

void set_buffer_frames_for_testing(std::uint16_t frames) {
    if (frames != 0) buffer_frames = frames;
}

} // namespace kravel::audio
