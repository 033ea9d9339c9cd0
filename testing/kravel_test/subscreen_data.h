// The game data the gameplay sub-screen menu reads, for synthetic RDRAM and ROM images: its
// flags' first values (initialisation request and input active) and the f32 duration of the
// music ramp during its fade-out.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "kravel_test/rom_builder.h"

namespace kravel_test::subscreen_data {

inline constexpr float ramp_seconds = 0.4f;   // f32 at 0x800978C0

inline std::vector<RomDatum> values() {
    return {
        {0x8008F254, 1, 1},   // initialisation request
        {0x8008F25C, 1, 1},   // input active
        {0x800978C0, std::bit_cast<std::uint32_t>(ramp_seconds), 4},
    };
}

inline void place(RomBuilder& rom) {
    for (const RomDatum& d : values()) {
        if (d.width == 1) rom.byte(d.address, std::uint8_t(d.value));
        if (d.width == 2) rom.half(d.address, std::uint16_t(d.value));
        if (d.width == 4) rom.word(d.address, d.value);
    }
}

} // namespace kravel_test::subscreen_data
