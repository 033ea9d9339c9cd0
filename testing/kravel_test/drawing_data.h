// What the program's own renderer needs of a synthetic ROM to draw the game's frames: the two
// segments of microcode 7 (the one the frame driver sends its tasks on), fixed and distinct words
// whose rows a test build registers as an F3D variant; the VI mode record the boot picks on an
// NTSC console (record 2: the public NTSC low-resolution values); and the RCP set-up's static
// lists, each ended at once.
#pragma once

#include <cstdint>
#include <vector>

#include "kravel_test/rom_builder.h"

namespace kravel_test::drawing_data {

inline constexpr std::uint32_t microcode_text = 0x8007D300, microcode_text_size = 4096;
inline constexpr std::uint32_t microcode_data = 0x800C7210, microcode_data_size = 2048;
inline constexpr std::uint32_t vi_mode = 0x800936A0 + 2 * 80;
inline constexpr std::uint32_t static_lists[3] = {0x80099020, 0x80099160, 0x80099108};
// LAN1: 16-bit pixels, gamma and gamma dither on, 320 wide.
inline constexpr std::uint32_t ntsc_lan1[20] = {
    0x02, 0x311E, 320, 0x03E52239, 0x20D, 0xC15, 0x0C150C15, 0x006C02EC, 0x200, 0,
    0x280, 0x400, 0x002501FF, 0x000E0204, 2,
    0x280, 0x400, 0x002501FF, 0x000E0204, 2,
};
// The gamma the VI applies with the mode's gamma bit (a channel c of 0..255 shows as
// 255 * (c / 255)^gamma).
inline constexpr float vi_gamma = 0.45454544f;

// Word i of segment 0 (text) or 1 (data).
inline std::uint32_t microcode_word(std::uint32_t segment, std::uint32_t i) {
    std::uint32_t x = (segment * 0x9E3779B9u + i) * 2654435761u;
    x ^= x >> 13;
    return x * 2246822519u + 0x51ED270Bu * segment + i;
}

// A segment's words in host order, as they lie in RDRAM after the boot copy (for its row's hash).
inline std::vector<std::uint32_t> microcode_words(std::uint32_t segment) {
    std::vector<std::uint32_t> words((segment == 0 ? microcode_text_size : microcode_data_size) / 4);
    for (std::uint32_t i = 0; i < words.size(); i++) words[i] = microcode_word(segment, i);
    return words;
}

inline void place(RomBuilder& rom) {
    for (std::uint32_t i = 0; i < microcode_text_size / 4; i++) rom.word(microcode_text + 4 * i, microcode_word(0, i));
    for (std::uint32_t i = 0; i < microcode_data_size / 4; i++) rom.word(microcode_data + 4 * i, microcode_word(1, i));
    for (std::uint32_t i = 0; i < 20; i++) rom.word(vi_mode + 4 * i, ntsc_lan1[i]);
    for (std::uint32_t list : static_lists) rom.word(list, 0xB8000000).word(list + 4, 0);
}

} // namespace kravel_test::drawing_data
