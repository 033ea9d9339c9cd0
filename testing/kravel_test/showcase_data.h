// The game data that game mode 2's screens read, for synthetic ROM images: the sub-mode table
// with the showcase pair as entry 0, the credits pair as entry 1 and the launchers after them
// (no draw of their own), the showcase showing every model and starting after model 9, so that
// its first view shows model 0.
#pragma once

#include <cstdint>

#include "kravel_test/rom_builder.h"

namespace kravel_test::showcase_data {

inline constexpr std::uint32_t submode_table = 0x800820D0;
inline constexpr std::uint32_t showcase_all = 0x8008F29C, showcase_index = 0x8008217C;
inline constexpr std::uint32_t entries[][2] = {
    {0x8000E090, 0x8000E204},   // 0 showcase
    {0x8000FCF0, 0x8000FF38},   // 1 credits
    {0x8000DFD0, 0},            // 2 alternating demo
    {0x8000F920, 0},            // 3 four demos
    {0x8000FA40, 0},            // 4 play mode 9
    {0x8000FC10, 0},            // 5 play mode 10
    {0x8000E090, 0x8000E204},   // 6 the showcase again
};

inline void place(RomBuilder& rom) {
    for (std::uint32_t i = 0; i < sizeof entries / sizeof entries[0]; i++) {
        rom.word(submode_table + 8 * i, entries[i][0]);
        rom.word(submode_table + 8 * i + 4, entries[i][1]);
    }
    rom.byte(showcase_all, 1);
    rom.byte(showcase_index, 9);
}

} // namespace kravel_test::showcase_data
