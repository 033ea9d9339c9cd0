// The two-pad selection screen of game mode 4 (module 0 of sub-state 3): two players each pick
// an entry and a variant side by side, confirm, then start together or back out.
#pragma once

#include <cstdint>

#include "mode4/mode4.h"

// The frame driver and its logic.
KRAVEL_FUNC(func_80042994);   // a0 Gfx**, a1, a2 the matrix and light pool words: one frame
KRAVEL_FUNC(func_80042490);   // set-up: descriptors, fade, strips and entry availability
KRAVEL_FUNC(func_80045E7C);   // the pads: cursors, confirmations and the back request
KRAVEL_FUNC(func_80045BD4);   // R: the variant of the entry under the cursor

// The two 3D models.
KRAVEL_FUNC(func_80042E88);   // a0 Gfx**, a1, a2 the pool words

// The fixed furniture (a0 Gfx** each).
KRAVEL_FUNC(func_8004378C);   // tinted background
KRAVEL_FUNC(func_80043AC8);   // mirrored panels
KRAVEL_FUNC(func_80043E6C);   // entry badges
KRAVEL_FUNC(func_80045014);   // entry labels
KRAVEL_FUNC(func_80045884);   // overlay
KRAVEL_FUNC(func_80045A00);   // blinking confirmation images
KRAVEL_FUNC(func_80045D54);   // five-rectangle fade frame

// The entry strips and markers (a0 Gfx** each).
KRAVEL_FUNC(func_800441C4);   // player 1's strip at rest
KRAVEL_FUNC(func_80044724);   // player 2's strip at rest
KRAVEL_FUNC(func_80044C84);   // player 1's strip sliding
KRAVEL_FUNC(func_80044E4C);   // player 2's strip sliding
KRAVEL_FUNC(func_80045114);   // slide counters, marker bounce and the markers

namespace kravel::mode4::two_pad {

inline constexpr std::uint32_t needs_init = 0x8008F010, active = 0x8008F004, both_confirmed = 0x8008F008,
                               start_accepted = 0x8008F00C, opened = 0x8008F000, ramp_done = 0x8008F014;
inline constexpr std::uint32_t confirmed_1 = 0x8008EFB0, confirmed_2 = 0x8008EFB4, back_request = 0x8008EFB8;
inline constexpr std::uint32_t direction_1 = 0x8019E7D5, direction_2 = 0x8019E7D6;   // s8
inline constexpr std::uint32_t cursor_1 = addr::game_options + 5, cursor_2 = addr::game_options + 6;   // s8
inline constexpr std::uint32_t variant_1 = addr::game_options + 7, variant_2 = addr::game_options + 8; // s8
inline constexpr std::uint32_t descriptors = 0x8019E700;   // ImageDescriptor[10]
inline constexpr std::uint32_t strip_1 = 0x8019E7C8, strip_2 = 0x8019E7D0;   // s8[5]

// An effect request through the sound manager's slot records: below the bank's count (signed)
// and in one of the seven slots.
inline void effect(std::uint8_t* rdram, std::int32_t number, std::uint32_t slot) {
    if (number < std::int16_t(mem_h(rdram, mem_w(rdram, addr::effect_bank) + 14)) && slot < 7) {
        mem_b(rdram, addr::effect_slots + 24 * slot + 4) = std::uint8_t(number);
        mem_w(rdram, addr::effect_slots + 24 * slot + 8) = 2;
    }
}

} // namespace kravel::mode4::two_pad
