// What the front-end screens share: the sound requests and the stick-direction latch.
#include "front_end/front_end.h"

namespace kravel::front_end {

using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

// Writes requests straight into emulated memory for the front-end screens: sounds, songs, pad
// codes and image descriptors. Both sound functions silently drop an id at or above the signed
// count held in the current bank, or a slot or channel out of range. An accepted id is stored as a
// byte before the state word is set to 2.
void sound_effect_request(std::uint8_t* rdram, std::uint32_t id, std::uint32_t slot) {
    const std::uint32_t bank = mem_w(rdram, addr::effect_bank);
    if (std::int32_t(id) >= std::int16_t(mem_h(rdram, bank + 14)) || slot >= 7) return;
    // Records are 24 bytes apart, so slot 4 starts 96 bytes in.
    const std::uint32_t record = addr::effect_slots + 24 * slot;
    mem_b(rdram, record + 4) = std::uint8_t(id);
    mem_w(rdram, record + 8) = 2;
}

void music_request(std::uint8_t* rdram, std::uint32_t song, std::uint32_t channel) {
    const std::uint32_t bank = mem_w(rdram, addr::music_bank);
    if (std::int32_t(song) >= std::int16_t(mem_h(rdram, bank + 2)) || channel != 0) return;
    mem_b(rdram, addr::music_channel_0) = std::uint8_t(song);
    mem_w(rdram, addr::music_channel_0 + 4) = 2;
}

void latch_stick_direction(std::uint8_t* rdram) {
    mem_b(rdram, addr::menu_input) = mem_b(rdram, addr::pad_1_code);
    // With any count other than two, the byte at menu_input + 1 keeps its earlier value.
    if (mem_b(rdram, addr::player_count) == 2) mem_b(rdram, addr::menu_input + 1) = mem_b(rdram, addr::pad_2_code);
}

void put_image_descriptor(std::uint8_t* rdram, std::uint32_t d, std::uint16_t width, std::uint16_t height,
                          std::uint16_t tile_width, std::uint16_t tile_height, std::int16_t x, std::int16_t y,
                          std::uint32_t pixels, std::uint32_t palette) {
    mem_h(rdram, d + 0) = width;
    mem_h(rdram, d + 2) = height;
    mem_h(rdram, d + 4) = tile_width;
    mem_h(rdram, d + 6) = tile_height;
    mem_h(rdram, d + 8) = std::uint16_t(x);
    mem_h(rdram, d + 10) = std::uint16_t(y);
    mem_w(rdram, d + 12) = pixels;
    mem_w(rdram, d + 16) = palette;
}

} // namespace kravel::front_end
