// Game mode 8's entry and its menu screen: initialisation, input, the blinking item colours,
// the fades with the music ramp, and the exit to the item's game mode.
#include "mode4/mode8_menu.h"

#include "mode4/choice.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::mode4;
using namespace kravel::mode4::mode8;

namespace {

// Each frame enters at func_8004EE50, which reads the stick and passes control to the records
// screen or the menu according to the screen byte. The menu is steered by flag bytes that persist
// between frames: a set-up request, a fade-in that holds input back, input until a confirm clears
// menu_input_active, then a fade-out. The end of the fade-out rearms the flags and writes the
// requested mode, so the next visit begins with set-up again. Drawing goes through a local copy of
// the caller's graphics pointer, which is written back last.
constexpr std::uint32_t sfx_request = 0x800013C0, read_direction = 0x80057AA0, tile_row_header = 0x8004A364,
                        ia8_sprite_xlu = 0x800550D8;
constexpr std::uint32_t effect_slot_5_level = 0x80109C5C;   // s16
constexpr std::uint32_t one_second = 0x3F800000;
constexpr std::uint32_t entry_words = 0x8008B318;          // 20-byte records, word +0
constexpr std::uint32_t entry_course_words = 0x80081F30, entry_course_words_two_pad = 0x80081F48;

// Copies one word from a course table into the 20-byte record numbered by the signed option byte
// at +11; sub-state 3 selects the second table. With option 3 in sub-state 0, the word at
// 0x80081F3C goes to 0x8008B354.
void entry_table_update(std::uint8_t* rdram) {
    const std::int32_t e = std::int8_t(mem_b(rdram, addr::game_options + 11));
    const std::uint32_t table = mem_w(rdram, addr::sub_state) == 3 ? entry_course_words_two_pad : entry_course_words;
    mem_w(rdram, entry_words + std::uint32_t(20 * e)) = mem_w(rdram, table + std::uint32_t(4 * e));
}

} // namespace

KRAVEL_FUNC(func_8004EE50) {
    const std::uint32_t gfx = arg(ctx, 0), pool = arg(ctx, 1), lights = arg(ctx, 2);
    Frame frame(ctx, 0x20);
    call_at(rdram, ctx, neighbour::menu_read_stick);
    switch (mem_b(rdram, screen)) {
        case 0: call_at(rdram, ctx, records_screen, gfx, pool, lights); break;
        case 1: call(rdram, ctx, func_80050EE4, gfx); break;
        default: break;
    }
    call_at(rdram, ctx, read_direction);
}

KRAVEL_FUNC(func_80051304) {
    (void)ctx;
    mem_b(rdram, menu_cursor) = 0;
    constexpr std::uint32_t pixels[4] = {0x803B60F0, 0x803B5CE8, 0x803B54D8, 0x803B58E0};
    for (std::uint32_t i = 0; i < 4; i++) {
        put_descriptor(rdram, menu_items + 24 * i, 128, 16, 120, 16, 100, std::int16_t(64 + 32 * i), pixels[i], 0);
    }
    // Opaque black is the colour the fade-in starts from. The full rectangle serves the fade-out
    // only, as the menu's fade-in draws the content rectangles.
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, addr::fade_colour + i) = i == 3 ? 255 : 0;
    put_rect(rdram, addr::fade_rect, 0, 0, 319, 239);
    mem_h(rdram, effect_slot_5_level) = music_level;
}

KRAVEL_FUNC(func_80051220) {
    std::uint8_t result = 1;
    const std::int8_t code = std::int8_t(mem_b(rdram, addr::pad_1_code));
    // A code equal to the one in menu_input is ignored, so only a change of direction moves the
    // cursor. Code 2 wraps from 3 to 0, code -2 from 0 to 3.
    if (code != std::int8_t(mem_b(rdram, addr::menu_input))) {
        const std::uint8_t c = mem_b(rdram, menu_cursor);
        if (code == 2) {
            mem_b(rdram, menu_cursor) = c == 3 ? 0 : std::uint8_t(c + 1);
            call_at(rdram, ctx, sfx_request, 40, 4);
        } else if (code == -2) {
            mem_b(rdram, menu_cursor) = c == 0 ? 3 : std::uint8_t(c - 1);
            call_at(rdram, ctx, sfx_request, 40, 4);
        }
    }
    // Tested after the cursor step, so a press in the same frame confirms the item just moved to.
    if (mem_h(rdram, addr::menu_input + 2) & (button_a | button_z)) {
        call_at(rdram, ctx, sfx_request, 42, 4);
        result = 0;
    }
    ret_u(ctx, result);
}

KRAVEL_FUNC(func_80051438) {
    (void)ctx;
    const std::uint8_t c = mem_b(rdram, menu_cursor), blink = mem_b(rdram, menu_blink);
    if (c <= 3) {
        for (std::uint32_t i = 0; i < 4; i++) {
            std::uint8_t rgba[4] = {180, 180, 180, 255};
            // Blink counts 0 to 4 give yellow and 5 to 9 light grey, a ten-frame cycle for the
            // selected item.
            if (i == c && blink < 5) {
                rgba[0] = 255, rgba[1] = 255, rgba[2] = 0;
            } else if (i == c) {
                rgba[0] = rgba[1] = rgba[2] = 200;
            }
            for (std::uint32_t k = 0; k < 4; k++) mem_b(rdram, menu_colors + 4 * i + k) = rgba[k];
        }
    }
    mem_b(rdram, menu_blink) = blink + 1 == 10 ? 0 : std::uint8_t(blink + 1);
}

KRAVEL_FUNC(func_80050EE4) {
    const std::uint32_t word = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    const std::uint32_t g = frame.local(0);
    if (mem_b(rdram, menu_init_request) != 0) {
        call(rdram, ctx, func_80051304);
        mem_b(rdram, menu_init_request) = 0;
    }
    mem_w(rdram, g) = mem_w(rdram, word);
    if (mem_b(rdram, menu_fade_in_done) != 0 && mem_b(rdram, menu_input_active) != 0) {
        // The handler's 0 on a confirm closes input and lets the fade-out below start in this same
        // frame.
        mem_b(rdram, menu_input_active) = std::uint8_t(call(rdram, ctx, func_80051220));
    }
    call(rdram, ctx, func_80051438);
    call_at(rdram, ctx, neighbour::header, g);
    call_at(rdram, ctx, tile_row_header, g);
    call(rdram, ctx, func_8003D300, g);
    for (std::uint32_t i = 0; i < 4; i++) call_at(rdram, ctx, ia8_sprite_xlu, g, menu_items + 24 * i, menu_colors + 4 * i);
    if (mem_b(rdram, menu_fade_in_done) == 0) {
        mem_b(rdram, menu_fade_in_done) =
            std::uint8_t(call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, screens::fifth_of_a_second, 1));
        call(rdram, ctx, func_800419D0, g);
    }
    if (mem_b(rdram, menu_input_active) == 0) {
        if (mem_b(rdram, menu_music_done) == 0) {
            // The ramp takes its duration as a float in f12, so its registers are loaded by hand.
            // A nonzero result ends the calls.
            set_f12(ctx, load_float(rdram, menu_ramp_seconds));
            set_arg(ctx, 1, 0);
            set_arg(ctx, 2, 0);
            set_arg(ctx, 3, music_level);
            get_function(neighbour::sound_ramp)(rdram, ctx);
            mem_b(rdram, menu_music_done) = std::uint8_t(v0(ctx));
        }
        const std::int32_t d = call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, one_second, 0);
        // The exit waits for the fade alone, not for the ramp's flag.
        if (d != 0) {
            mem_b(rdram, menu_input_active) = 1;
            mem_b(rdram, menu_init_request) = 1;
            mem_b(rdram, menu_music_done) = 0;
            mem_b(rdram, menu_fade_in_done) = 0;
            switch (mem_b(rdram, menu_cursor)) {
                case 0:
                    mem_b(rdram, screen) = 0;
                    mem_b(rdram, addr::game_options) = 0;
                    mem_w(rdram, addr::requested_game_mode) = 5;
                    entry_table_update(rdram);
                    break;
                case 1:
                    // This item leaves the screen byte as it is, at 1, where the others set it to
                    // 0 and so select the records screen for mode 8's next frame.
                    mem_b(rdram, addr::game_options) = 6;
                    mem_h(rdram, addr::game_options + 2) = 200;
                    mem_w(rdram, addr::requested_game_mode) = 5;
                    entry_table_update(rdram);
                    break;
                case 2:
                    mem_b(rdram, screen) = 0;
                    mem_w(rdram, addr::requested_game_mode) = 4;
                    break;
                case 3:
                    mem_b(rdram, screen) = 0;
                    mem_w(rdram, addr::requested_game_mode) = 3;
                    break;
                default: break;
            }
        }
        // Drawn outside the test above, so the frame that ends the fade is still covered.
        call_at(rdram, ctx, neighbour::fill_rect, g, addr::fade_colour, addr::fade_rect);
    }
    mem_w(rdram, word) = mem_w(rdram, g);
}
