// The audio interface: buffers and the rate go to the host's audio callbacks; the lengths come
// from what the host still has queued.
#include <algorithm>
#include <cstdio>

#include "kravel/address_space.h"
#include "osemu/audio.h"
#include "osemu/peripherals.h"
#include "shims/shim_args.h"

namespace osemu {
namespace {

// Buffers and the sample rate go straight from the game to the host callbacks, while the lengths
// and the busy status are worked out from the frames the host still has queued and the stored
// rate. The shims at the end only unpack the argument registers and put the result in v0. A frame
// is 4 bytes, so at 48000 Hz a sixtieth of a second is 800 frames or 3200 bytes.
constexpr std::uint32_t max_buffer = 0x40000;
constexpr std::uint32_t rdram_size = 0x800000;
int rejected_buffers = 0;   // touched by one game thread at a time

// Without a frame counter from the host the queue counts as 100 bytes, which at 48000 Hz is under
// both amounts subtracted below, so both lengths come out as 0.
std::uint32_t queued_bytes() {
    const audio_callbacks_t& audio = get_audio_callbacks();
    return audio.get_frames_remaining ? std::uint32_t(4 * audio.get_frames_remaining()) : 100;
}

// The register area exists only in the shared-memory layout of the address space.
void write_length_register(std::uint8_t* rdram) {
    const kravel::AddressSpaceInfo info = kravel::address_space_info();
    if (info.base != rdram || info.section == nullptr) return;
    kravel::mem_w(rdram, ai_length_register) = ai_length_register_value();
}

} // namespace

void osAiSetFrequency(std::uint32_t frequency) {
    const audio_callbacks_t& audio = get_audio_callbacks();
    if (audio.set_frequency) audio.set_frequency(frequency);
    set_audio_frequency(frequency);
}

void osAiSetNextBuffer(std::uint8_t* rdram, std::uint32_t address, std::uint32_t size) {
    const std::uint32_t physical = address & 0x1FFFFFFF;
    // The size is tested first, which keeps physical + size from wrapping around and passing the
    // second test.
    if (size <= max_buffer && physical + size <= rdram_size) {
        const std::uint32_t samples = size / 2;
        const audio_callbacks_t& audio = get_audio_callbacks();
        // The count is in 16-bit samples, two to a frame; a size of 0 or 1 queues nothing but is
        // not reported as bad.
        if (samples >= 1 && audio.queue_samples) {
            audio.queue_samples(reinterpret_cast<std::int16_t*>(rdram + physical), samples);
        }
    } else if (rejected_buffers++ <= 3) {
        std::fprintf(stderr, "[ZORVA] ignoring bad audio buffer 0x%08X size 0x%X\n", physical | 0x80000000u, size);
    }
    write_length_register(rdram);
}

std::uint32_t osAiGetLength() {
    const std::uint32_t queued = queued_bytes();
    const std::uint32_t per_frame = get_audio_frequency() / 60;
    const float factor = 0.5f;
    // The two halves add up to 1, so the offset is per_frame taken as bytes. At 48000 Hz, 3000
    // queued bytes give 3000 - 800 = 2200, and the result is capped at 3200.
    const auto offset = std::uint32_t(float(per_frame) * (factor + factor));
    const std::uint32_t remaining = queued < offset ? 0 : queued - offset;
    return std::min(remaining, 4 * per_frame);
}

bool osAiGetStatus() {
    const audio_callbacks_t& audio = get_audio_callbacks();
    if (!audio.get_frames_remaining) return false;
    // True from two sixtieths of a second queued: 6400 bytes, or 1600 frames, at 48000 Hz.
    return 4 * std::uint32_t(audio.get_frames_remaining()) >= 8 * (get_audio_frequency() / 60);
}

std::uint32_t ai_length_register_value() {
    const std::uint32_t queued = queued_bytes();
    const std::uint32_t frame_bytes = 4 * (get_audio_frequency() / 60);
    const std::uint32_t reserve = 2 * frame_bytes;
    // Two sixtieths are held back and at most one is reported: at 48000 Hz, 8000 queued bytes read
    // as 1600 and 12000 as 3200. The comparison also keeps the unsigned subtraction from wrapping.
    return queued <= reserve ? 0 : std::min(queued - reserve, frame_bytes);
}

} // namespace osemu

using namespace osemu::shim;

OSEMU_SHIM(osAiSetFrequency_kravel) {
    (void)rdram;
    set_v0(ctx, std::int32_t(a0(ctx)));
    osemu::osAiSetFrequency(a0(ctx));
}

OSEMU_SHIM(osAiSetNextBuffer_kravel) {
    osemu::osAiSetNextBuffer(rdram, a0(ctx), a1(ctx));
    set_v0(ctx, 0);
}

OSEMU_SHIM(osAiGetLength_kravel) {
    (void)rdram;
    set_v0_zext(ctx, osemu::osAiGetLength());
}

OSEMU_SHIM(osAiGetStatus_kravel) {
    (void)rdram;
    set_v0(ctx, osemu::osAiGetStatus() ? std::int32_t(0xC0000000u) : 0);
}
