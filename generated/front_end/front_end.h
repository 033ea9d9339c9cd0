// The game's front end: the start-up screens (game mode 0) and the title menu (game mode 3), their
// shared RDRAM globals, the sound requests they write straight into the sound manager's records,
// the image block several screens append for one texture, and the stick-direction latch.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/translated.h"
#include "kravel/kravel.h"

// Game mode 0: start-up screens.
KRAVEL_FUNC(func_80025A10);   // a0 Gfx**: one frame of mode 0
KRAVEL_FUNC(func_80026000);   // set-up of the current title image
KRAVEL_FUNC(func_80026120);   // a0 Gfx**: the notice text
KRAVEL_FUNC(func_80026384);   // a0 channel; v0 the Controller Pak check's result
KRAVEL_FUNC(func_8002648C);   // a0 pak record; v0 osPfsFindFile's result
KRAVEL_FUNC(func_800264D4);   // a0 pak record; v0 0, 27 or 1
KRAVEL_FUNC(func_80026524);   // a0 pak record; v0 0, 21 or the error
KRAVEL_FUNC(func_80026578);   // a0 code; no effect

// Game mode 3: title menu.
KRAVEL_FUNC(func_800265D0);   // a0 Gfx**: one frame of mode 3
KRAVEL_FUNC(func_80027424);   // set-up
KRAVEL_FUNC(func_80026B34);   // a0 Gfx**, a1 0 up / 1 down: an arrow at rest
KRAVEL_FUNC(func_80026DE8);   // a0 Gfx**; v0 new arrow state: the up arrow's animation
KRAVEL_FUNC(func_80027104);   // a0 Gfx**; v0 new arrow state: the down arrow's animation
KRAVEL_FUNC(func_800275EC);   // the label of the selected option
KRAVEL_FUNC(func_800277E0);   // the hidden pad-2 combination
KRAVEL_FUNC(func_800265A0);   // requests game mode 0 with sub-mode 1

// After a race: the record set-up, the name entry and the race-times screen (a0 Gfx** unless
// stated).
KRAVEL_FUNC(func_80039868);   // no arguments: the last race's times into the record tables
KRAVEL_FUNC(func_80037FC8);   // the name entry
KRAVEL_FUNC(func_80038BF4);   // the name entry's banner
KRAVEL_FUNC(func_80039670);   // the prompt
KRAVEL_FUNC(func_80036F40);   // one frame of the race-times screen
KRAVEL_FUNC(func_80039D9C);   // no arguments: its image descriptors
KRAVEL_FUNC(func_80037280);   // the picture
KRAVEL_FUNC(func_800375E8);   // the overlay strips
KRAVEL_FUNC(func_80037870);   // row and total labels
KRAVEL_FUNC(func_80037D30);   // the finishing-place frame
KRAVEL_FUNC(func_80037DA0);   // a1 colour, a2 rectangle, a3 first column, sp+16 end column: the strip
KRAVEL_FUNC(func_80038FD0);   // the eight marks
KRAVEL_FUNC(func_800390B0);   // lap rows and total row
KRAVEL_FUNC(func_800394C8);   // a1 y: the bar of a row without a lap

// The two-player race-times screen.
KRAVEL_FUNC(func_8003A190);   // one frame
KRAVEL_FUNC(func_8003B9A8);   // no arguments: its image descriptors
KRAVEL_FUNC(func_8003A280);   // the two panels
KRAVEL_FUNC(func_8003A7C4);   // the labels of both panels
KRAVEL_FUNC(func_8003B5C4);   // the name plates
KRAVEL_FUNC(func_8003ADA8);   // both players' rows and totals
KRAVEL_FUNC(func_8003B1F0);   // a1 y: the bar of a row without a lap
KRAVEL_FUNC(func_8003B398);   // the prompt and its colour step

// Race results and series standings (no arguments).
KRAVEL_FUNC(func_8002D4B0);   // the finishing order of the last race
KRAVEL_FUNC(func_8002DA2C);   // the computer cars of a generated race
KRAVEL_FUNC(func_8002DF78);   // the series update after a race
KRAVEL_FUNC(func_8002E510);   // the series reset at its first race
KRAVEL_FUNC(func_8002D8CC);   // v0 the extrapolated time of an unfinished race

// The flow between the screens after a race (no arguments).
KRAVEL_FUNC(func_8002D350);   // set-up before a screen starts
KRAVEL_FUNC(func_8002C300);   // start of leaving: fade time and music ramp
KRAVEL_FUNC(func_8002CB40);   // the results pages' option choice
KRAVEL_FUNC(func_8002C480);   // what follows a completed fade-out

// Game mode 6: a0 the list head, a1 and a2 the frame's two further list pointers.
KRAVEL_FUNC(func_80027870);

// The results pages' image records and choice boxes (no arguments).
KRAVEL_FUNC(func_8002CBD4);   // page 1 of screens 2 and 4
KRAVEL_FUNC(func_8002CD88);   // page 1 of screens 1 and 3
KRAVEL_FUNC(func_8002D0C4);   // page 2 of screen 3
KRAVEL_FUNC(func_8002D2A8);   // the choice boxes by frontend_choice

// The results pages' intensity pictures (a0 Gfx**).
KRAVEL_FUNC(func_8002BC28);   // the 64 x 116 mask picture
KRAVEL_FUNC(func_8002BE5C);   // the 88 x 62 mask picture
KRAVEL_FUNC(func_8002C080);   // the 128 x 16 mask picture, repeated downwards
KRAVEL_FUNC(func_8002A8F0);   // the grey picture and the race-number cell

// The results pages (a0 Gfx**; the pages with the car view take the matrix-pool and light-pool
// words' addresses in a1 and a2).
KRAVEL_FUNC(func_80028298);   // page 1 of screens 2 and 4
KRAVEL_FUNC(func_800283D4);   // page 1 of screens 1 and 3
KRAVEL_FUNC(func_800285B0);   // a1 fade-in done, a2 input on: page 2 of screen 3
KRAVEL_FUNC(func_80028710);   // the background panel
KRAVEL_FUNC(func_80028950);   // the heading of page 1 of screens 2 and 4
KRAVEL_FUNC(func_800289D4);   // the place labels
KRAVEL_FUNC(func_80028B04);   // the standing labels with ties
KRAVEL_FUNC(func_80028C9C);   // the grid boxes
KRAVEL_FUNC(func_80029250);   // a1 eight car numbers: the car pictures, revealed one by one
KRAVEL_FUNC(func_80029474);   // the marker of the player's place
KRAVEL_FUNC(func_80029A94);   // a1 0 place, other standing: the player's place icon
KRAVEL_FUNC(func_80029E98);   // the player's car as the winner, with the car view
KRAVEL_FUNC(func_80028DB8);   // a1 animate: the row strips and the qualifying line
KRAVEL_FUNC(func_80029514);   // a1 race_results: the eight finishing times
KRAVEL_FUNC(func_800297DC);   // the time panel
KRAVEL_FUNC(func_80029B6C);   // the colour-cycling emblem
KRAVEL_FUNC(func_80029F70);   // the race time and the car view of the winner and the player
KRAVEL_FUNC(func_8002A0D0);   // a3 mode: the 3D car view
KRAVEL_FUNC(func_8002AD2C);   // a1 fade-in done, a2 input on: the series standings table
KRAVEL_FUNC(func_8002B128);   // the movement arrows
KRAVEL_FUNC(func_8002B2D8);   // a1 x, a2 f32 text column: the points panel rows
KRAVEL_FUNC(func_8002B6D0);   // a1 x: the names panel rows
KRAVEL_FUNC(func_8002B8F0);   // a1 descriptor, a2 RGBA: a tinted 4-bit picture
KRAVEL_FUNC(func_8002C1E8);   // the blinking bar behind the player's row

namespace kravel::front_end {

// Every function of this folder at its N64 address, for the function lookup.
std::span<const TranslatedFunction> front_end_functions();

// The globals the front-end screens share (N64 addresses).
namespace addr {
inline constexpr std::uint32_t game_type = 0x8013FF90;            // s8, byte 0 of the game options
inline constexpr std::uint32_t game_options = 0x8013FF90;
inline constexpr std::uint32_t frontend_page = 0x8019E0F8;        // s32
inline constexpr std::uint32_t frontend_next_type = 0x8019E1F4;   // s8
inline constexpr std::uint32_t frontend_next_mode = 0x8019E0F0;   // s32
inline constexpr std::uint32_t frontend_exit_flags = 0x8019E0F4;  // u8 x 3
inline constexpr std::uint32_t frontend_leave_sound = 0x8019E1F2; // u8
inline constexpr std::uint32_t frontend_fade_seconds = 0x8019E1E8;// f32
inline constexpr std::uint32_t frontend_entry_done = 0x8019E1F1;  // u8
inline constexpr std::uint32_t frontend_choice = 0x8019E1F0;      // u8: 0 the first option, 1 the second
inline constexpr std::uint32_t fade_colour = 0x8019EDDC;          // u8[4] RGBA
inline constexpr std::uint32_t fade_rect = 0x8019EDE8;            // s16[4]
inline constexpr std::uint32_t player_race_times = 0x8016C2B0;
inline constexpr std::uint32_t new_record_flags = 0x8019E350;     // u8
inline constexpr std::uint32_t name_entry_intro = 0x8019E351;     // u8
inline constexpr std::uint32_t name_entry_frames = 0x8019E352;    // u8
inline constexpr std::uint32_t name_entry_done = 0x8019E353;      // u8
inline constexpr std::uint32_t name_entry_slide_x = 0x8019E354;   // s16 x 2
inline constexpr std::uint32_t lap_record_mask = 0x8019E3F8;      // u8
inline constexpr std::uint32_t race_record_row = 0x8019E3F9;      // u8
inline constexpr std::uint32_t choice_box_colour = 0x8019EDE0;    // u8[4] RGBA
inline constexpr std::uint32_t choice_dim_colour = 0x8019E1DC;    // u8[4] RGBA
inline constexpr std::uint32_t choice_box_rect = 0x8019EDF0;      // s16[4]
inline constexpr std::uint32_t choice_dim_rect = 0x8019E1E0;      // s16[4]
inline constexpr std::uint32_t cycle_colour_a = 0x8008EDC4;
inline constexpr std::uint32_t cycle_colour_b = 0x8008EDC8;
inline constexpr std::uint32_t cycle_colour_c = 0x8008EDCC;
inline constexpr std::uint32_t cycle_counter = 0x8008EDD0;        // u8 0..29

// What the screens read of their neighbours.
inline constexpr std::uint32_t menu_input = 0x8019EE00;           // MenuInput
inline constexpr std::uint32_t pad_1_code = 0x8008F640;           // s8 direction codes
inline constexpr std::uint32_t pad_2_code = 0x8008F644;
inline constexpr std::uint32_t player_count = 0x80081FD4;         // u8
inline constexpr std::uint32_t pad_1 = 0x8010CAB0, pad_2 = 0x8010CAB8;   // +2 held, +4 newly pressed
inline constexpr std::uint32_t current_game_mode = 0x8013FF80;
inline constexpr std::uint32_t requested_game_mode = 0x8013FF84;
inline constexpr std::uint32_t submode_record = 0x8013F7A0;
inline constexpr std::uint32_t submode_request = 0x8013F7A4;
inline constexpr std::uint32_t envelope_counter = 0x8008F298;     // f32
inline constexpr std::uint32_t frontend_flag_7e0 = 0x8019E7E0;    // u8

// The sound manager's records.
inline constexpr std::uint32_t music_channel_0 = 0x80109BC8;      // +0 u8 song, +4 s32 command, +0x14 u16 level
inline constexpr std::uint32_t music_bank = 0x80109C18;           // its record: s16 song count at +2
inline constexpr std::uint32_t effect_bank = 0x80109C20;          // its record: s16 effect count at +14
inline constexpr std::uint32_t effect_slots = 0x80109C28;         // 7 x 24 bytes: +4 u8 id, +8 s32 state
} // namespace addr

// Button bits of the per-pad records.
namespace button {
inline constexpr std::uint16_t a = 0x8000, b = 0x4000, z = 0x2000, start = 0x1000;
inline constexpr std::uint16_t confirm = start | a | z;
} // namespace button

// Sound requests, written straight into the sound manager's records after the bank's count test.
void sound_effect_request(std::uint8_t* rdram, std::uint32_t id, std::uint32_t slot);
void music_request(std::uint8_t* rdram, std::uint32_t song, std::uint32_t channel);

// The last step of every front-end frame: the fresh direction codes become the latched ones
// (pad 2's only with two players).
void latch_stick_direction(std::uint8_t* rdram);

// Fills the first 20 bytes of an image descriptor.
void put_image_descriptor(std::uint8_t* rdram, std::uint32_t descriptor, std::uint16_t width, std::uint16_t height,
                          std::uint16_t tile_width, std::uint16_t tile_height, std::int16_t x, std::int16_t y,
                          std::uint32_t pixels, std::uint32_t palette);

// The image block: one texture of byte width W drawn with tile 0 into a rectangle (ten commands).
struct ImageBlock {
    std::uint32_t image;          // texel address
    std::uint32_t format;         // 3 IA, 4 I
    bool four_bit;                // 4-bit texels, loaded as 8-bit ones of half the width
    std::uint32_t byte_width;     // W
    std::uint32_t line;           // tile line in 64-bit words
    std::int32_t s0, t0, s1, t1;  // texel columns and rows, inclusive
    std::int32_t x0, y0, x1, y1;  // rectangle
    std::int32_t s, t;            // texture start, s10.5
};
template <typename List>
void put_image_block(List& dl, const ImageBlock& b) {
    const std::uint32_t size = b.four_bit ? 0 : 1;
    const auto q = [](std::int32_t v) { return std::uint32_t(v) & 0xFFF; };
    const std::int32_t load_s0 = b.four_bit ? 2 * b.s0 : 4 * b.s0, load_s1 = b.four_bit ? 2 * b.s1 : 4 * b.s1;
    dl.put(0xFD000000u | b.format << 21 | 1u << 19 | (b.byte_width - 1), b.image);
    dl.put(0xF5000000u | b.format << 21 | 1u << 19 | b.line << 9, 0x07080200);
    dl.put(0xE6000000u, 0);
    dl.put(0xF4000000u | q(load_s0) << 12 | q(4 * b.t0), 0x07000000u | q(load_s1) << 12 | q(4 * b.t1));
    dl.put(0xE7000000u, 0);
    dl.put(0xF5000000u | b.format << 21 | size << 19 | b.line << 9, 0x00080200);
    dl.put(0xF2000000u | q(4 * b.s0) << 12 | q(4 * b.t0), q(4 * b.s1) << 12 | q(4 * b.t1));
    dl.put(0xE4000000u | q(4 * b.x1) << 12 | q(4 * b.y1), q(4 * b.x0) << 12 | q(4 * b.y0));
    dl.put(0xB4000000u, std::uint32_t(b.s) << 21 | ((std::uint32_t(b.t) << 5) & 0xFFFF));
    dl.put(0xB3000000u, 0x04000400);
}

// A drawing function's own copy of the list pointer (in its N64 frame), stored back through a0
// when it goes out of scope.
class LocalList {
public:
    LocalList(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t size)
        : rdram_(rdram), head_(translated::arg(ctx, 0)), frame_(ctx, size) {
        mem_w(rdram, g()) = mem_w(rdram, head_);
    }
    ~LocalList() { mem_w(rdram_, head_) = mem_w(rdram_, g()); }
    LocalList(const LocalList&) = delete;
    LocalList& operator=(const LocalList&) = delete;
    std::uint32_t g() const { return frame_.local(0); }
    // Room in the frame after the list pointer.
    std::uint32_t local(std::uint32_t offset) const { return frame_.local(8 + offset); }
    const translated::Frame& frame() const { return frame_; }

private:
    std::uint8_t* rdram_;
    std::uint32_t head_;
    translated::Frame frame_;
};

// What the race-times screens share: the text printer's colour and pen, a time as minutes,
// seconds and milliseconds through sprintf (the fifth argument in `frame`), a text without
// arguments, the row bar (a 112 x 6 image in `colour`), and the picture's render state.
void set_text_colour(std::uint8_t* rdram, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
void set_pen(std::uint8_t* rdram, std::int32_t x, std::int32_t y);
void format_time(std::uint8_t* rdram, kravel_context* ctx, const translated::Frame& frame, std::uint32_t buffer,
                 std::uint32_t format, std::uint32_t t);
void format_text(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t buffer, std::uint32_t format);
void draw_row_bar(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g, std::uint32_t colour, std::int32_t y);
void put_picture_state(std::uint8_t* rdram, std::uint32_t head, std::optional<std::uint32_t> primitive);

} // namespace kravel::front_end
