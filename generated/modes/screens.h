// The race HUD's per-frame update and mini-map markers, the race-start ticker and banner strip,
// the attract-demo and race launchers, the showcase screen with its 3D view, and the credits roll.
#pragma once

#include <cstdint>

#include "common/translated.h"

// HUD panel update (a0 panel), the vehicle copy (a0 panel, a1 vehicle) and the elements (a0 panel).
KRAVEL_FUNC(func_80010548);
KRAVEL_FUNC(func_80010628);
KRAVEL_FUNC(func_80010F78);   // bar gauge
KRAVEL_FUNC(func_80010E40);   // needle; v0 1 when it did not move
KRAVEL_FUNC(func_80011214);   // countdown
KRAVEL_FUNC(func_800112B8);   // indicator

// Mini-map: set-up, the per-frame markers, and one marker's position (a0 slot, a1 vehicle index).
KRAVEL_FUNC(func_80010160);
KRAVEL_FUNC(func_8001071C);
KRAVEL_FUNC(func_80010870);

// Race-start ticker, banner strip and messages (a0 Gfx** where drawn).
KRAVEL_FUNC(func_8000D708);   // ticker and banner
KRAVEL_FUNC(func_8000D670);   // v0 bonus
KRAVEL_FUNC(func_8000D97C);   // a1 alpha: the strip at (16, 180), 288 x 24
KRAVEL_FUNC(func_8000DBC0);   // a1 alpha, a2 x, a3 y, sp+0x10 width, sp+0x14 height
KRAVEL_FUNC(func_8000DEDC);   // a1 alpha: the strip's render state
KRAVEL_FUNC(func_8000DE54);   // a1 course, a2 name text
KRAVEL_FUNC(func_8000F990);   // blinking message
KRAVEL_FUNC(func_8000FB10);   // v0 first value for player 1's vehicle, or -1
KRAVEL_FUNC(func_8000FB90);   // v0 second value, or -1

// Launchers and the empty functions of their range.
KRAVEL_FUNC(func_8000DFD0);
KRAVEL_FUNC(func_8000F920);
KRAVEL_FUNC(func_8000FA40);
KRAVEL_FUNC(func_8000FC10);
KRAVEL_FUNC(func_8000FAFC);   // also at 0x8000FCD0
KRAVEL_FUNC(func_8000D658);
KRAVEL_FUNC(func_8000D660);   // also at 0x8000DFBC, 0x8000F904, 0x8000F90C

// Showcase: update, draw (a0 frame context, a1 Gfx**, a2, a3 pool pointer words), the name plate
// (a0 Gfx**, a1 model, a2 x, a3 y), its render state and the 16-colour image drawer (a1 descriptor).
KRAVEL_FUNC(func_8000E090);
KRAVEL_FUNC(func_8000E204);
KRAVEL_FUNC(func_8000F1D8);
KRAVEL_FUNC(func_8000F51C);
KRAVEL_FUNC(func_8000F5F4);
// One frame of a view: a0 Gfx**, a1 matrix pool word, a2 second pool word, a3 frame of the view,
// sp+0x10 model, sp+0x14 camera variant.
KRAVEL_FUNC(func_8000E428);

// Credits: update and draw (a1 Gfx**).
KRAVEL_FUNC(func_8000FCF0);
KRAVEL_FUNC(func_8000FF38);

namespace kravel::modes::screens {

// HUD panel update.
inline constexpr std::uint32_t hud_frame_count = 0x800828B4, needle_translation = 0x800828B8,
                               needle_scale = 0x8013F880, needle_rotation = 0x8013F890;
inline constexpr std::uint32_t race_phase = 0x8013FF38, dial_full_scale = 0x800962A8, pulse_factor = 0x800962B0;
inline constexpr std::uint32_t needle_extra_model = 0x800995C0;
inline constexpr std::uint32_t countdown_3 = 0x80082B78, countdown_2 = 0x80082B60, countdown_1 = 0x80082B6C;

// Mini-map.
inline constexpr std::uint32_t map_header = 0x8013FBE8, map_markers = 0x8013FBF0, colour_table = 0x80082840,
                               course_origins = 0x8008286C, map_entries = 0x80082C38, marker_shapes = 0x80082C98,
                               map_scale = 0x800962A0;

// Ticker.
inline constexpr std::uint32_t ticker_alpha = 0x80082148, ticker_bonus = 0x80082120, ticker_text = 0x8013F830,
                               course_line_text = 0x8013F7E0, blink_counter = 0x800821C4;
inline constexpr std::uint32_t race_start_frame = 0x8013FF48;
inline constexpr std::uint32_t bonus_format = 0x80095510, no_bonus_format = 0x80095524, course_format = 0x80095538,
                               name_mode_3 = 0x80095508, name_mode_4 = 0x80095500, blink_text = 0x80095590;
inline constexpr std::uint32_t ticker_font = 0x8008BEBC, message_font = 0x8008C0EC;
inline constexpr std::uint32_t course_values = 0x80082124, course_ratings = 0x80097988, bonus_table = 0x8008213C,
                               vehicle_ratings = 0x8019ED3A;
inline constexpr std::uint32_t cue_a = 0x8019E035, cue_b = 0x8019E034;
inline constexpr std::uint32_t lookup_keys = 0x8019ED50, lookup_first = 0x8019ED58, lookup_second = 0x8019ED68;
inline constexpr std::uint32_t strip_palette = 0x0100A268, strip_pixels = 0x0100A1A8;

// Launchers.
inline constexpr std::uint32_t demo_flag = 0x8008215C, demo_index = 0x80082150, demo_index_2 = 0x800821C0,
                               launch_flag_9 = 0x800821D0, launch_flag_10 = 0x800821E0;
inline constexpr std::uint32_t demo_courses = 0x80082154, demo_courses_2 = 0x800821B0;
inline constexpr std::uint32_t requested_submode = 0x8013F7A4;

// Showcase.
inline constexpr std::uint32_t showcase_started = 0x80082170, showcase_exit = 0x80082164,
                               showcase_timer = 0x80082168, showcase_counter = 0x8008216C,
                               showcase_total = 0x80082160, showcase_index = 0x8008217C, showcase_view = 0x80082180,
                               showcase_side = 0x80082178, showcase_flip = 0x80082174, showcase_all = 0x8008F29C;
inline constexpr std::uint32_t option_word_a = 0x8008B4A8, pressed_p1 = 0x8010CAB4, held_p1 = 0x8010CAB2;
inline constexpr std::uint32_t music_channel = 0x80109BC8, sequence_bank = 0x80109C18, fade_colour = 0x8019EDDC,
                               front_end_return = 0x8008EAB0;
inline constexpr std::uint32_t plate_images = 0x010063C8;   // model m: pixels + 0x630 m, palette 0x608 on
inline constexpr std::uint32_t camera_distance = 0x80082188, plate_x = 0x800821A0, plate_y = 0x800821A4,
                               plate_spare = 0x80082198, model_position = 0x8013F850, model_offset = 0x8013F860,
                               model_angles = 0x8013F870, showcase_viewport = 0x80082190, zoom_limit = 0x80095560;

// Credits.
inline constexpr std::uint32_t credits_started = 0x80082830, credits_fast = 0x80082818,
                               credits_first_line = 0x8008281C, credits_scroll = 0x80082820,
                               credits_visible = 0x80082814, credits_trail = 0x8008282C,
                               credits_line_count = 0x80082824, credits_font = 0x80082828, credits_lines = 0x800821F0;
inline constexpr std::uint32_t framebuffer_index = 0x8008B860;

} // namespace kravel::modes::screens
