// The record-selection module of game mode 4 (module 3): the three record slots (the ROM's
// record of the course, the run record, the saved records), the cursor and buttons, the
// Controller Pak preparation and load a saved record needs, and the screen's drawers.
#pragma once

#include <cstdint>

#include "kravel/kravel.h"

KRAVEL_FUNC(func_80032BB0);   // a0..a2 the dispatcher's words: one frame of the module
KRAVEL_FUNC(func_80036A80);   // fills the three slots
KRAVEL_FUNC(func_80036C54);   // slot 1: the ROM's record and its data block
KRAVEL_FUNC(func_80036AF0);   // slot 3: counts the matching saved records
KRAVEL_FUNC(func_80035FA0);   // cursor and buttons; v0 0 on a choice or a back-out

// Drawers: a0 the address of the display-list head word.
KRAVEL_FUNC(func_800335AC);   // the panel and its shadows
KRAVEL_FUNC(func_80033950);   // the two items
KRAVEL_FUNC(func_80033BF4);   // the pulsing cursor
KRAVEL_FUNC(func_80033E9C);   // the slot row's frame
KRAVEL_FUNC(func_80034100);   // the hint line
KRAVEL_FUNC(func_800343B0);   // the three slot images
KRAVEL_FUNC(func_8003476C);   // covers over unavailable slots
KRAVEL_FUNC(func_80035254);   // the choice between two saved records
KRAVEL_FUNC(func_8003561C);   // the details' band
KRAVEL_FUNC(func_80035844);   // a1 an image descriptor: an intensity-alpha image
KRAVEL_FUNC(func_80034D08);   // the dimming rectangles
KRAVEL_FUNC(func_80036D00);   // the details' three descriptors
KRAVEL_FUNC(func_80035A98);   // the details' images and time
KRAVEL_FUNC(func_80035BA4);   // a0..a2 the three words: the details' model

namespace kravel::mode4::records {

inline constexpr std::uint32_t cursor = 0x8008ED00;          // u8
inline constexpr std::uint32_t step_1_failed = 0x8008ED04;   // u8
inline constexpr std::uint32_t reinit = 0x8008ED64, opened = 0x8008ED68, closing_idle = 0x8008ED6C,
                               pak_phase = 0x8008ED70, prompt_state = 0x8008ED74, prompt_counter = 0x8008ED78;
inline constexpr std::uint32_t pak_code = 0x8008F090;        // u8
inline constexpr std::uint32_t pak_status = 0x8008F098;      // u16
inline constexpr std::uint32_t pak_ready = 0x80092DB0;       // u8
inline constexpr std::uint32_t screen_ready = 0x8019E2E0;
inline constexpr std::uint32_t back_out = 0x8019E32C, details = 0x8019E32D, slot_1 = 0x8019E32E, slot_2 = 0x8019E32F,
                               saved_count = 0x8019E330, saved_index = 0x8019E331, choice_open = 0x8019E332,
                               saved_slot = 0x8019E333;
inline constexpr std::uint32_t time_records = 0x8008ED20;    // TimeRecord[4], 12 bytes each
inline constexpr std::uint32_t save_image = 0x8019FFF0;
inline constexpr std::uint32_t data_block = 0x801B5A30;
inline constexpr std::uint32_t details_descriptors = 0x8019E2E8;   // three, 24 bytes apart

// The pak code's routines.
inline constexpr std::uint32_t pak_step = 0x80063990, pak_load = 0x800643E4, pak_read_id = 0x80063D64,
                               dma_read_rom = 0x80065690;

} // namespace kravel::mode4::records
