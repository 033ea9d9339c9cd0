// Sub-screens 1 and 2 of game mode 4's sub-state 4: the choice screen (one or two players pick an
// entry of the choice table, copied into their choice record on closing) and the sound settings
// screen (music and effect tests, the two volume sliders, the output mode), with their drawers.
#pragma once

#include <cstdint>

#include "mode4/mode4.h"
#include "scene/scene.h"

// The choice screen: frame drivers, cursor, entry application.
KRAVEL_FUNC(func_8002E5E0);   // a0..a2 head, matrix pool, light pool: one frame
KRAVEL_FUNC(func_8002EB44);   // one-player frame
KRAVEL_FUNC(func_8002EDF8);   // a0 head: two-player frame
KRAVEL_FUNC(func_8002F290);   // a0 player 1 or 2: cursor step
KRAVEL_FUNC(func_80032A90);   // a0 entry: applied for player 1
KRAVEL_FUNC(func_80032AEC);   // a0 entry: applied for player 2
// Its layout and drawers (a0 Gfx** unless stated).
KRAVEL_FUNC(func_8002E6A8);   // no arguments: the layout set-up
KRAVEL_FUNC(func_8002F7D8);   // fixed images
KRAVEL_FUNC(func_80031AE8);   // the blinking image
KRAVEL_FUNC(func_80032B48);   // the blinking confirm item
KRAVEL_FUNC(func_8002F3EC);   // column and group boxes
KRAVEL_FUNC(func_800302E8);   // headers and strip, one player
KRAVEL_FUNC(func_800306E0);   // headers and strips, two players
KRAVEL_FUNC(func_80030D44);   // pointer, one player
KRAVEL_FUNC(func_80030F70);   // pointers, two players
KRAVEL_FUNC(func_800313A0);   // a1 entry: labels, one player
KRAVEL_FUNC(func_8003150C);   // a1, a2 held flags: labels, two players
KRAVEL_FUNC(func_8002F994);   // lines and bars
KRAVEL_FUNC(func_80031B40);   // the four table bars
KRAVEL_FUNC(func_80032418);   // player 1's hold frame
KRAVEL_FUNC(func_80032754);   // player 2's hold frame
KRAVEL_FUNC(func_80031E34);   // a0..a2: the preview model

// The sound settings screen.
KRAVEL_FUNC(func_8003C040);   // a0 head: one frame
KRAVEL_FUNC(func_8003BC40);   // set-up
KRAVEL_FUNC(func_8003C498);   // music test
KRAVEL_FUNC(func_8003C794);   // effect test
KRAVEL_FUNC(func_8003CC60);   // test lengths
KRAVEL_FUNC(func_8003C9F8);   // music slider
KRAVEL_FUNC(func_8003CAC8);   // effect slider
KRAVEL_FUNC(func_8003E9B8);   // a0 slider, a1 hold count: knob step
KRAVEL_FUNC(func_8003CD08);   // output mode
// Its drawers (a0 Gfx**).
KRAVEL_FUNC(func_8003CDC4);
KRAVEL_FUNC(func_8003CEC0);
KRAVEL_FUNC(func_8003D5F4);
KRAVEL_FUNC(func_8003DC0C);
KRAVEL_FUNC(func_8003DDC0);
KRAVEL_FUNC(func_8003DE4C);
KRAVEL_FUNC(func_8003E02C);
KRAVEL_FUNC(func_8003E0FC);
KRAVEL_FUNC(func_8003E3C4);
KRAVEL_FUNC(func_8003E8A0);
KRAVEL_FUNC(func_8003EC6C);   // the exit entry's handler
KRAVEL_FUNC(func_8003D300);   // the four-column tiles

namespace kravel::mode4::screens {

namespace choice {
inline constexpr std::uint32_t needs_init_1 = 0x8008ECB8, needs_init_2 = 0x8008ECD0;
inline constexpr std::uint32_t opened_1 = 0x8008ECBC, opened_2 = 0x8008ECD4;
inline constexpr std::uint32_t active_1 = 0x8008ECC0, active_2 = 0x8008ECD8;
inline constexpr std::uint32_t held_1p = 0x8008ECC4, held_a = 0x8008ECC8, held_b = 0x8008ECCC;
inline constexpr std::uint32_t cursor_a = 0x8008EBB0, cursor_b = 0x8008EBB4;
inline constexpr std::uint32_t held_entry_a = 0x8008EBB8, held_entry_b = 0x8008EBBC;
inline constexpr std::uint32_t applied_a = 0x8008EBC0, applied_b = 0x8008EBC4;
inline constexpr std::uint32_t blink = 0x8008EBCC;
inline constexpr std::uint32_t players = 0x8019E210;   // s32
inline constexpr std::uint32_t table = 0x800979B0;     // ChoiceEntry[6], 10 bytes each
inline constexpr std::uint32_t record_a = 0x8008F620, record_b = 0x8008F62C;
inline constexpr std::uint32_t descriptors = 0x8019E218;   // ImageDescriptor[10]
inline constexpr std::uint32_t dim_colour = 0x8019EDE4, dim_rect = 0x8019EDF8;
} // namespace choice

namespace sound {
inline constexpr std::uint32_t needs_setup = 0x8008EE44, faded_in = 0x8008EE48, open = 0x8008EE4C;
inline constexpr std::uint32_t cursor = 0x8019E4B4;                        // u32
inline constexpr std::uint32_t music_idle = 0x8019E4B8, effect_idle = 0x8019E4BC;   // u32
inline constexpr std::uint32_t stick_x = 0x8019E5C4, stick_y = 0x8019E5C8; // s32
inline constexpr std::uint32_t across = 0x8019E5CE, upright = 0x8019E5CF, last_upright = 0x8019E5D0;   // s8
inline constexpr std::uint32_t music_number = 0x8019E5BC, effect_number = 0x8019E5BE;   // s16
inline constexpr std::uint32_t frame_x = 0x8019E4C0, frame_y = 0x8019E4C2;             // s16
inline constexpr std::uint32_t descriptors = 0x8019E4C8;   // ImageDescriptor[9]
inline constexpr std::uint32_t row_colour = 0x8019E57C, rows = 0x8019E580;   // u8[4], s16[6][4]
inline constexpr std::uint32_t exit_colour = 0x8019EDE4, exit_rect = 0x8019EDF8;
inline constexpr std::uint32_t music_knob = 0x8008EE40, effect_knob = 0x8008EE42;   // u16
inline constexpr std::uint32_t music_volume = 0x8019E4A2, effect_volumes = 0x8019E4A4;  // s16 levels
inline constexpr std::uint32_t output_setting = 0x8008EE54, output_mode = 0x8019E4A0;  // u8
inline constexpr std::uint32_t closing_seconds = 0x80097648;   // f32
} // namespace sound

// Sound requests written into the sound manager's records; true when written (the number is
// below its bank's count).
bool request_effect(std::uint8_t* rdram, std::int32_t number, std::uint32_t slot);
bool request_sequence(std::uint8_t* rdram, std::int32_t number);

// The 4-bit colour-index texture `w` x `h` texels at `texels` with its 16-colour RGBA16 palette
// into render tile 0 with the tiling word (cm/mask bits of G_SETTILE's second word).
void load_ci4(scene::DisplayList& dl, std::uint32_t palette, std::uint32_t texels, std::uint32_t w, std::uint32_t h,
              std::uint32_t tiling);
// A texture rectangle on tile 0 from (x0, y0) to (x1, y1) in pixels, s and t in s10.5, the steps
// in s5.10; G_TEXRECTFLIP with `flip`.
void texture_rect(scene::DisplayList& dl, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                  std::uint32_t s = 0, std::uint32_t t = 0, std::uint32_t dsdx = 0x0400, std::uint32_t dtdy = 0x0400,
                  bool flip = false);

// func_8004A3B4: the fixed 16 x 8 tile pattern into render tile 0.
inline constexpr std::uint32_t tile_pattern = 0x8004A3B4;

inline constexpr std::uint32_t clamp_both = 0x00080200, wrap_s_16 = 0x00080040, wrap_t_16 = 0x00010200;
inline constexpr std::uint32_t fifth_of_a_second = 0x3E4CCCCD;   // 0.2f

} // namespace kravel::mode4::screens
