// The entry-selection screen of modules 1, 2 and 5 (six entries, a detail view, the two-way choice
// of sub-state 2 and the Controller Pak step before it is left), and the frame that game mode 4
// draws under its screens.
#pragma once

#include <cstdint>

#include "common/translated.h"
#include "kravel/kravel.h"

KRAVEL_FUNC(func_800464E0);   // one frame of the screen: a0 Gfx**, a1 and a2 pool words
KRAVEL_FUNC(func_80048F78);   // the fourteen descriptors, every frame
KRAVEL_FUNC(func_8004998C);   // set-up: colours, the unlock word and the available entries
KRAVEL_FUNC(func_8004882C);   // input of state 1
KRAVEL_FUNC(func_80048D84);   // input of state 2
KRAVEL_FUNC(func_80048EFC);   // input of state 5
// Drawers, a0 Gfx**.
KRAVEL_FUNC(func_80047148);   // glow
KRAVEL_FUNC(func_800484DC);   // shading bands
KRAVEL_FUNC(func_800486B0);   // shadow
KRAVEL_FUNC(func_80047518);   // icon strip
KRAVEL_FUNC(func_80047A78);   // sliding icon strip
KRAVEL_FUNC(func_80048014);   // arrows
KRAVEL_FUNC(func_80047C54);   // choice panel of sub-state 2
KRAVEL_FUNC(func_80047F70);   // choice panel of the other sub-states
// The frame under the screens, a0 Gfx**.
KRAVEL_FUNC(func_80049BA0);
KRAVEL_FUNC(func_80049E34);   // the bar in one piece
KRAVEL_FUNC(func_8004A0E8);   // the bar in two pieces
KRAVEL_FUNC(func_8004A364);   // the sub-state's two images

namespace kravel::mode4::entry_choice {

namespace addr {
inline constexpr std::uint32_t init_request = 0x8008F0F4, fade_in_done = 0x8008F0EC, leave = 0x8008F0F0,
                               back = 0x8008EEA0, blink = 0x8008F0D0, choice_blink = 0x8008F0D4,
                               exit_clear = 0x8008F0F8;
inline constexpr std::uint32_t confirm = 0x8019E916, cancel = 0x8019E917, locked = 0x8019E918;
inline constexpr std::uint32_t detail = 0x8019E7E2, stick_locked = 0x8019E7E1, choice = 0x8019E7E0;
inline constexpr std::uint32_t move_p1 = 0x8019E919, move_p2 = 0x8019E91A;   // s8
inline constexpr std::uint32_t images = 0x8019E7E8;                           // ImageDescriptor[14]
inline constexpr std::uint32_t available = 0x8008F0D8, slots = 0x8019E910;     // u8[6]
inline constexpr std::uint32_t shade_colour = 0x8019E900, shade_rect = 0x8019E908;
inline constexpr std::uint32_t caption_enable = 0x8019E2E0;
inline constexpr std::uint32_t unlock_bits = 0x8008B4AC, settings_dirty = 0x8019E0F6, unlock_all = 0x8008F29C;
inline constexpr std::uint32_t entry = 0x8013FF9B;                            // game_options +11
inline constexpr std::uint32_t choice_mirror = 0x8013FFA8, choice_other = 0x8013FFA9;
inline constexpr std::uint32_t glow_counter = 0x8008F114, glow_colour = 0x8008F118, anim_counter = 0x8008F0CC;
inline constexpr std::uint32_t right_arrow_x = 0x8008F11C, left_arrow_x = 0x8008F124;   // u16[2]
inline constexpr std::uint32_t entry_pixels = 0x8008F09C, entry_palettes = 0x8008F0B4;  // u32[6]
inline constexpr std::uint32_t slot_x = 0x8008F0E0;                                     // s16[6]
// The Controller Pak step.
inline constexpr std::uint32_t pak_phase = 0x8008F090, pak_error_shown = 0x8008F094, pak_status = 0x8008F098,
                               pak_init_request = 0x80092DB0;
inline constexpr std::uint32_t pak_pending = 0x8008F0FC, pak_first = 0x8008F100, error_timer = 0x8008F104,
                               pak_wait = 0x8008F108, pak_page = 0x8008F10C, page_timer = 0x8008F110;
inline constexpr std::uint32_t current_game_mode = 0x8013FF80, mode8_screen = 0x8008F1C0;
} // namespace addr

namespace neighbour {
inline constexpr std::uint32_t sfx_request = 0x800013C0, content_fade = 0x800419D0;
inline constexpr std::uint32_t pak_step = 0x80063990, pak_init = 0x80063C54, pak_read_id = 0x80063D64,
                               save_set_defaults = 0x80064940;
inline constexpr std::uint32_t glyph = 0x80055DE8, glyph_message = 0x800564B0, glyph_value = 0x800569BC;
} // namespace neighbour

// Effects on channel 4 (5 for pad 2).
inline constexpr std::uint8_t effect_confirm = 42, effect_cancel = 38, effect_move = 40;

} // namespace kravel::mode4::entry_choice
