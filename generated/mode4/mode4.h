// Game mode 4: its entry (called by the scene builder every frame), the module dispatcher of its
// selection flows, the header and title descriptors, the content-area fade, the one-pad entry
// selection (set-up, cursor, preview, icon strip, panel images) and the departing-models scene
// that requests the race.
#pragma once

#include <cstdint>
#include <span>

#include "common/translated.h"
#include "kravel/kravel.h"

// Entry, dispatcher, descriptors, fade: a0 Gfx** (a1, a2 the matrix and light pool words).
KRAVEL_FUNC(func_8003ED00);   // one frame of game mode 4
KRAVEL_FUNC(func_8003EDFC);   // the selection flows' module dispatcher
KRAVEL_FUNC(func_80057200);   // header descriptors
KRAVEL_FUNC(func_80057308);   // title descriptors and the game type
KRAVEL_FUNC(func_800419D0);   // a0 Gfx**: the five rectangles of the content-area fade

// The entry-selection screen.
KRAVEL_FUNC(func_8003F4A8);   // one frame (module 0 of sub-states 0..2)
KRAVEL_FUNC(func_80041AF4);   // cursor step
KRAVEL_FUNC(func_80041964);   // variant step
KRAVEL_FUNC(func_8003EF88);   // set-up and the progress word
KRAVEL_FUNC(func_8003F98C);   // the turning preview
KRAVEL_FUNC(func_80040138);   // icon strip at rest
KRAVEL_FUNC(func_80040698);   // icon strip while sliding
KRAVEL_FUNC(func_80040DEC);   // arrows and the end of a slide
KRAVEL_FUNC(func_80040BBC);   // panel pattern
KRAVEL_FUNC(func_80041278);   // shadow of the panel
KRAVEL_FUNC(func_8004149C);   // shadow of the prompt
KRAVEL_FUNC(func_80041618);   // shadow of the strip
KRAVEL_FUNC(func_8003FC40);   // pulsing strip
KRAVEL_FUNC(func_80040010);   // portrait
KRAVEL_FUNC(func_80040860);   // name banner
KRAVEL_FUNC(func_8004184C);   // confirmation prompt

// The departing-models scene (module 4).
KRAVEL_FUNC(func_80041D2C);

namespace kravel::mode4 {

// Every function of this folder at its N64 address, for the function lookup.
std::span<const TranslatedFunction> mode4_functions();

namespace addr {
// The mode's state.
inline constexpr std::uint32_t sub_state = 0x8008F290;        // s32
inline constexpr std::uint32_t module = 0x8008F294;           // s32
inline constexpr std::uint32_t leave = 0x8008EE9C;            // s32
inline constexpr std::uint32_t restart = 0x8008EF00;          // u8
inline constexpr std::uint32_t sub_screen = 0x8008F240;       // s32
inline constexpr std::uint32_t pad_1_code = 0x8008F640, pad_2_code = 0x8008F644;   // s8
inline constexpr std::uint32_t menu_input = 0x8019EE00;
inline constexpr std::uint32_t player_count = 0x80081FD4;     // u8
inline constexpr std::uint32_t requested_game_mode = 0x8013FF84;
inline constexpr std::uint32_t game_options = 0x8013FF90;     // +0 type, +5 entry, +7 variant, +11 course
inline constexpr std::uint32_t fade_colour = 0x8019EDDC;      // u8[4]
inline constexpr std::uint32_t fade_rect = 0x8019EDE8;        // s16[4]
inline constexpr std::uint32_t content_rects = 0x8019E6B0;    // s16[5][4]
inline constexpr std::uint32_t content_only = 0x8008EEA0;     // u8
inline constexpr std::uint32_t unlock_flags = 0x8008EEA4;     // u8[10]
inline constexpr std::uint32_t header_0 = 0x8019ED80, header_1 = 0x8019ED98;
inline constexpr std::uint32_t title_a = 0x8019EDB0, title_b = 0x8019EDC8;

// The entry-selection screen's flags (u8).
inline constexpr std::uint32_t setup_request = 0x8008EF14, active = 0x8008EF08, opened = 0x8008EF04,
                               panel = 0x8008EF10, confirmed = 0x8008EF0C, ramp_done = 0x8008EF18;
inline constexpr std::uint32_t panel_copy = 0x8019E6A8;       // u8
inline constexpr std::uint32_t move_direction = 0x8019E6A9;   // s8
inline constexpr std::uint32_t descriptors = 0x8019E5E0;      // ImageDescriptor[10]
inline constexpr std::uint32_t rotation = 0x8008EE80;         // f32[3]
inline constexpr std::uint32_t next_module_bytes = 0x8019E7E1;   // u8 x 2

// The departing-models scene.
inline constexpr std::uint32_t phase = 0x8019E6AC;            // u32
inline constexpr std::uint32_t positions = 0x8019E6D8;        // f32[2][3]
inline constexpr std::uint32_t closing = 0x8008EF50, music_faded = 0x8008EF54, first_frame = 0x8008EF58;

// The progress word and its change counter.
inline constexpr std::uint32_t progress = 0x8008B4A8;         // u32
inline constexpr std::uint32_t progress_changes = 0x8019E0F6; // u8
inline constexpr std::uint32_t unlock_all = 0x8008F29C;       // u8

// The sound manager's records.
inline constexpr std::uint32_t music_channel_0 = 0x80109BC8;  // +0 u8 number, +4 request, +20 s16 level
inline constexpr std::uint32_t music_bank = 0x80109C18;       // its record: s16 count at +2
inline constexpr std::uint32_t effect_bank = 0x80109C20;      // its record: s16 count at +14
inline constexpr std::uint32_t effect_slots = 0x80109C28;     // 7 x 24: +4 u8 number, +8 request, +12 level, +20 gain
} // namespace addr

inline constexpr std::uint32_t music_level = 28180;
inline constexpr std::uint16_t button_a = 0x8000, button_b = 0x4000, button_z = 0x2000, button_r = 0x0010;

// A sound request written straight into the sound manager's records: effect `number` in slot
// `slot`, or sequence `number` on music channel 0; only below the bank's count (signed).
enum class Sound { effect, sequence };
inline void sound_request(std::uint8_t* rdram, Sound kind, std::int32_t number, std::uint32_t slot = 4) {
    if (kind == Sound::effect) {
        if (number >= std::int16_t(mem_h(rdram, mem_w(rdram, addr::effect_bank) + 14))) return;
        mem_b(rdram, addr::effect_slots + 24 * slot + 4) = std::uint8_t(number);
        mem_w(rdram, addr::effect_slots + 24 * slot + 8) = 2;
    } else {
        if (number >= std::int16_t(mem_h(rdram, mem_w(rdram, addr::music_bank) + 2))) return;
        mem_b(rdram, addr::music_channel_0) = std::uint8_t(number);
        mem_w(rdram, addr::music_channel_0 + 4) = 2;
    }
}

// Shared by the folder's files.
void put_descriptor(std::uint8_t* rdram, std::uint32_t d, std::uint16_t width, std::uint16_t height,
                    std::uint16_t tile_width, std::uint16_t tile_height, std::int16_t x, std::int16_t y,
                    std::uint32_t pixels, std::uint32_t palette);
void put_rect(std::uint8_t* rdram, std::uint32_t at, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);
// The selection screens' check of the progress word: an unlock set without entries 1..5, or else
// a count outside 5..10, is repaired to unlock set 62 and count 5 and counted in the change byte.
void check_progress(std::uint8_t* rdram, kravel_context* ctx);

// The neighbours reached through the function lookup.
namespace neighbour {
inline constexpr std::uint32_t menu_read_stick = 0x80057930;
inline constexpr std::uint32_t fade_step = 0x80052E60;
inline constexpr std::uint32_t fill_rect = 0x80055A04;
inline constexpr std::uint32_t sound_ramp = 0x800048B0;
inline constexpr std::uint32_t lit_model = 0x80021B38;
inline constexpr std::uint32_t image_mode_opa = 0x800555B4, image_mode_xlu = 0x80055674, mask_mode_xlu = 0x80057844;
inline constexpr std::uint32_t ci8_image_opa = 0x80053394, ci8_image_xlu = 0x80053788, ci8_sprite_opa = 0x80053B7C,
                               ci8_icon = 0x8004A584;
inline constexpr std::uint32_t ci4_image_opa = 0x80053E7C, ci4_image_xlu = 0x80054290, ci4_sprite_opa = 0x80054AB8;
inline constexpr std::uint32_t perspective = 0x8006BA60, look_at = 0x8006BCF0, mtx_cat = 0x8006C0C0,
                               mtx_f2l = 0x8006C230;
inline constexpr std::uint32_t header = 0x80049BA0;            // the mode's header images
inline constexpr std::uint32_t sub_screens = 0x80051720;       // sub-state 4
inline constexpr std::uint32_t last_screen = 0x8004A890;       // sub-state 5
inline constexpr std::uint32_t two_pad_selection = 0x80042994;
inline constexpr std::uint32_t record_selection = 0x80032BB0;
inline constexpr std::uint32_t pak_module = 0x800464E0;        // modules 1, 2 and 5
} // namespace neighbour

} // namespace kravel::mode4
