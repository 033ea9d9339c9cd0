// Game mode 8's records screen: the two menu rows, the views of the save image's two records
// with the Controller Pak operation started from them, the screen's images and the record's
// lit model.
#pragma once

#include <cstdint>

#include "mode4/mode4.h"

KRAVEL_FUNC(func_8004EEC0);   // a0 Gfx**, a1 matrix pool word, a2 light pool word: one frame
KRAVEL_FUNC(func_80050E8C);   // initialisation
KRAVEL_FUNC(func_8005065C);   // input; v0 1 stay, 0 leave the position

// Drawers: a0 the address of the display-list pointer.
KRAVEL_FUNC(func_8004F708);   // the two 160x13 intensity images
KRAVEL_FUNC(func_8004F9AC);   // the row boxes
KRAVEL_FUNC(func_8004FAFC);   // a1 active: the record tab and its blinking highlight
KRAVEL_FUNC(func_8004FF24);   // the record frame
KRAVEL_FUNC(func_8005016C);   // the empty-record picture
KRAVEL_FUNC(func_800500B0);   // the record's icons and time
KRAVEL_FUNC(func_80050410);   // a0..a2 the three words: the record's lit model

namespace kravel::mode4::mode8 {
inline constexpr std::uint32_t pak_error = 0x8008F1C4, image_colour = 0x8008F1C8, init_request = 0x8008F1CC,
                               fade_in_done = 0x8008F1D0, input_active = 0x8008F1D4, pak_armed = 0x8008F1D8,
                               pak_timer = 0x8008F1DC, pak_page = 0x8008F1E0, box_blink = 0x8008F1E8,
                               box_colour = 0x8008F1EC, box_rects = 0x8008F1F0, tab_blink = 0x8008F200,
                               side_colour = 0x8008F204, view_return = 0x8008F220;   // u8 unless stated
inline constexpr std::uint32_t cursor = 0x8019E990, shown = 0x8019E991, shown_model = 0x8019E992,
                               shown_variant = 0x8019E993, shown_time = 0x8019E998;
inline constexpr std::uint32_t label_image = 0x8019E9B0, entry_icon = 0x8019E9C8, model_icon = 0x8019E9E0;
// The save image's two records (n = 0, 1).
inline constexpr std::uint32_t saved_model = 0x801A0020, saved_variant = 0x801A0022, saved_entry = 0x801A0024,
                               saved_time = 0x801A0028, saved_held = 0x801A0030;
inline constexpr std::uint32_t pak_phase = 0x8008F090, pak_status = 0x8008F098, pak_init_request = 0x80092DB0;

// Loads record n of the save image into the view's model, variant, time and three descriptors.
void load_record_view(std::uint8_t* rdram, std::uint32_t n);
} // namespace kravel::mode4::mode8
