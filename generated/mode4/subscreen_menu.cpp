// The sub-screen dispatcher of sub-state 4 and the menu of sub-screen 0: frame driver, save
// sequence, fades, initialisation, selection records, drawing and the two input handlers.
#include "mode4/subscreen_menu.h"

#include "mode4/choice.h"
#include "mode4/screen_frame.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::mode4;
using namespace kravel::mode4::screens;
using namespace kravel::mode4::screens::menu;

namespace {

constexpr std::uint32_t sfx_request = 0x800013C0, music_request = 0x800005C0, save_write_eeprom = 0x800623E8,
                        intensity_mode_opa = 0x800557F4;
constexpr std::uint16_t pick = button_a | button_z;
// The same value as the effect level worked out in default_sound_levels: 86 x 32767 / 100 =
// 28179.62, cut to 28179.
constexpr std::int16_t music_default = 28179;

void effect(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t number) { call_at(rdram, ctx, sfx_request, number, 5); }

// Records are 20 bytes apart and n is not checked; this file uses 0 to 16.
std::uint32_t image(std::uint32_t n) { return images + 20 * n; }
void draw(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t drawer, std::uint32_t g, std::uint32_t n) {
    call_at(rdram, ctx, drawer, g, image(n));
}
void fill(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g, std::uint32_t colour, std::uint32_t rect) {
    call_at(rdram, ctx, neighbour::fill_rect, g, colour, rect);
}
// For images whose tile covers the whole picture: width and height are passed twice.
void same_size(std::uint8_t* rdram, std::uint32_t n, std::uint16_t w, std::uint16_t h, std::int16_t x, std::int16_t y,
               std::uint32_t pixels, std::uint32_t palette) {
    put_descriptor(rdram, image(n), w, h, w, h, x, y, pixels, palette);
}
void put_colour(std::uint8_t* rdram, std::uint32_t at, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::uint8_t v[4] = {r, g, b, a};
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, at + i) = v[i];
}

// The 160 x 32 4-bit intensity notice at segment 1, loaded as 8-bit texels of half the width.
void save_notice(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g) {
    // The mode call appends to the head itself, so it has to come before the DisplayList below is
    // opened on g.
    call_at(rdram, ctx, intensity_mode_opa, g, notice_colour);
    kravel::scene::DisplayList dl(rdram, g);
    dl.put(0xFD88004F, notice_texture);
    dl.put(0xF5881400, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x0713E07C);
    dl.put(0xE7000000, 0);
    dl.put(0xF5801400, 0x00080200);
    dl.put(0xF2000000, 0x0027C07C);
    // The rectangle runs from (80, 96) to (240, 128) in quarter pixels: 0x3C0 / 4 = 240 and 0x200
    // / 4 = 128. Its 160 x 32 size equals the tile's, so texels map one to one.
    dl.put(0xE43C0200, 0x00140180);
    dl.put(0xB4000000, 0);
    dl.put(0xB3000000, 0x04000400);
    dl.put(0xE7000000, 0);
    dl.store();
}

// (s - 164) x 32767 / 100 for the effect setting s, 9/10 of it for effect channels 0 and 1.
void default_sound_levels(std::uint8_t* rdram) {
    // Both settings go to 250, the same number the effect level below is computed from; changing
    // one without the other would leave the settings and the levels in disagreement.
    mem_h(rdram, sound_settings) = 250;
    mem_h(rdram, sound_settings + 2) = 250;
    mem_h(rdram, sound_levels + 2) = std::uint16_t(music_default);
    mem_h(rdram, addr::music_channel_0 + 20) = std::uint16_t(music_default);
    const std::int32_t level = (250 - 164) * 32767 / 100;
    // Each channel's level goes to two places: the table at sound_levels and the channel's own
    // 24-byte record, at offset 12.
    for (std::uint32_t c = 0; c < 7; c++) {
        std::int32_t own = level, record = level;
        // Channels 0 and 1 get 9 x 28179 / 10 = 25361 in both places.
        if (c < 2) own = record = 9 * level / 10;
        // Channel 5 differs between the two: its table entry keeps the common level while its
        // record takes music_level.
        if (c == 5) record = std::int32_t(music_level);
        mem_h(rdram, sound_levels + 4 + 2 * c) = std::uint16_t(own);
        mem_h(rdram, addr::effect_slots + 24 * c + 12) = std::uint16_t(record);
    }
}

std::int8_t s8(std::uint8_t* rdram, std::uint32_t at) { return std::int8_t(mem_b(rdram, at)); }

} // namespace

// The word is read once per call, so a screen that changes it while running takes effect on the
// next call. The context is passed through untouched, which is how the handlers receive a0. Values
// other than 0, 1 and 2 draw nothing.
KRAVEL_FUNC(func_80051720) {
    switch (std::int32_t(mem_w(rdram, addr::sub_screen))) {
        case 0: func_80051788(rdram, ctx); break;
        case 1: func_8002E5E0(rdram, ctx); break;
        case 2: func_8003C040(rdram, ctx); break;
        default: break;
    }
}

KRAVEL_FUNC(func_80051788) {
    ScreenFrame l(rdram, ctx);
    const std::uint32_t g = l.head();
    // The request is set again when the closing fade ends, so each later entry to the menu goes
    // through the initialisation once.
    if (mem_b(rdram, init_request) != 0) {
        call(rdram, ctx, func_800525A4);
        mem_b(rdram, init_request) = 0;
    }
    // One handler runs per frame, and its return value becomes the state it was chosen by: the
    // dialog handler returns the new dialog number, the menu handler whether input goes on. A
    // dialog opened by the menu handler is therefore first read on the next frame.
    if (mem_b(rdram, input_active) != 0) {
        if (mem_b(rdram, dialog) != 0) {
            mem_b(rdram, dialog) = std::uint8_t(call(rdram, ctx, func_80052294));
        } else {
            mem_b(rdram, input_active) = std::uint8_t(call(rdram, ctx, func_80051F2C));
        }
    }
    // Must come after the input and before the drawing: it moves the highlight records to the new
    // cursor and values, and func_80051CCC then draws from them.
    call(rdram, ctx, func_80052A58);
    call(rdram, ctx, func_80051CCC, g);

    // Runs after the drawing so that the notice lies on top of the menu and the dialog.
    if (mem_b(rdram, input_active) != 0 && mem_b(rdram, dialog) != 0) {
        switch (mem_b(rdram, save_step)) {
            // Steps 1 and 2 draw the notice on two successive frames and the write waits for step
            // 3, so the notice has been drawn before the write begins. Choosing to save sets step
            // 1 early in the frame, so the first notice appears in that same frame.
            case 1:
            case 2:
                save_notice(rdram, ctx, g);
                mem_b(rdram, save_step) = std::uint8_t(mem_b(rdram, save_step) + 1);
                break;
            case 3:
                call_at(rdram, ctx, save_write_eeprom, 0);
                mem_b(rdram, save_step) = 0;
                // Closes the dialog here, because the dialog handler keeps returning 1 while the
                // save is under way.
                mem_b(rdram, dialog) = 0;
                break;
            default: break;
        }
    }

    // The cover is drawn last and its colour is stepped each frame until fade_step reports the
    // end; the menu already takes input meanwhile.
    if (mem_b(rdram, fade_in_done) == 0) {
        mem_b(rdram, fade_in_done) =
            std::uint8_t(call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, fifth_of_a_second, 1));
        fill(rdram, ctx, g, addr::fade_colour, addr::fade_rect);
    }
    // Everything below belongs to leaving: it runs on each frame after a handler has returned 0,
    // until the fade out ends.
    if (mem_b(rdram, input_active) != 0) return;

    const std::int32_t c = std::int32_t(mem_w(rdram, cursor));
    if (c != 0) {
        // The callee takes a float first, which travels in f12 and still uses up the first
        // argument place, so the integers start at argument 1.
        set_f12(ctx, load_float(rdram, ramp_seconds));
        set_arg(ctx, 1, 0);
        set_arg(ctx, 2, 0);
        set_arg(ctx, 3, music_level);
        get_function(neighbour::sound_ramp)(rdram, ctx);
    }
    const std::uint8_t done = std::uint8_t(call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, fifth_of_a_second, 0));
    // While the fade runs this stores 0 and keeps the menu closing. The final 1 also turns input
    // back on for the next time the menu is entered.
    mem_b(rdram, input_active) = done;
    if (done == 1) {
        mem_b(rdram, init_request) = 1;
        mem_b(rdram, fade_in_done) = 0;
        const bool resuming = s8(rdram, resume) != 0;
        if (c == 0 && resuming) {
            mem_w(rdram, addr::sub_screen) = 1;
        } else if (c == 1 && resuming) {
            mem_w(rdram, addr::sub_screen) = 2;
        } else {
            mem_w(rdram, addr::sub_screen) = 0;
            // The cursor goes back to the top only on this way out; after sub-screens 1 and 2 the
            // menu opens on the line that was picked.
            mem_w(rdram, cursor) = 0;
            mem_w(rdram, addr::requested_game_mode) = 3;
        }
    }
    fill(rdram, ctx, g, addr::fade_colour, addr::fade_rect);
}

KRAVEL_FUNC(func_800525A4) {
    // A set flag means the menu was left for sub-screen 1 or 2, so the music request and its level
    // are skipped. The flag is used up here, so the next plain entry makes the request again.
    if (s8(rdram, resume) != 0) {
        mem_b(rdram, resume) = 0;
    } else {
        mem_h(rdram, addr::music_channel_0 + 20) = music_level;
        call_at(rdram, ctx, music_request, 18, 0);
    }
    mem_b(rdram, dialog) = 0;
    put_colour(rdram, panel_colour, 0, 107, 165, 255);
    put_colour(rdram, notice_colour, 255, 255, 255, 255);
    put_colour(rdram, addr::fade_colour, 0, 0, 0, 255);
    put_colour(rdram, shade_colour, 0, 0, 0, 140);
    put_rect(rdram, panel_rect, 35, 101, 97, 175);
    put_rect(rdram, line2_row, 104, 87, 290, 110);
    put_rect(rdram, line3_row, 104, 131, 290, 144);
    put_rect(rdram, addr::fade_rect, 0, 0, 319, 239);
    put_rect(rdram, shade_rect, 120, 180, 200, 192);
    struct R {
        std::uint32_t n;
        std::uint16_t w, h;
        std::int16_t x, y;
        std::uint32_t pixels, palette;
    };
    // Records 5, 9, 14 and 15 are absent because they depend on the state: func_80052A58 fills
    // them before each drawing.
    constexpr R records[] = {
        {0, 64, 39, 34, 62, 0x803C6AC8, 0x803C6FB0},    {1, 176, 11, 103, 51, 0x803C05D8, 0x803C09A8},
        {2, 176, 11, 103, 62, 0x803C8328, 0x803C86F8},  {3, 176, 11, 103, 73, 0x803BF588, 0x803BF958},
        {4, 176, 23, 104, 87, 0x803C09D0, 0x803C11C0},  {6, 176, 11, 103, 118, 0x803C01E0, 0x803C05B0},
        {7, 48, 13, 104, 131, 0x803C0078, 0x803C01B8},  {8, 48, 13, 231, 131, 0x803BFC50, 0x803BFD90},
        {10, 176, 11, 103, 153, 0x803C7B38, 0x803C7F08}, {11, 176, 11, 103, 164, 0x803C7F30, 0x803C8300},
        {12, 128, 16, 93, 89, 0x803C7708, 0x803C7B10},  {13, 128, 28, 93, 108, 0x803C6FD8, 0x803C76E0},
        {16, 80, 12, 120, 180, 0x8034CB58, 0x8034CD40}};
    for (const R& r : records) same_size(rdram, r.n, r.w, r.h, r.x, r.y, r.pixels, r.palette);
}

KRAVEL_FUNC(func_80052A58) {
    (void)ctx;
    // The three positions are 59 pixels apart for a 64-pixel image, so neighbours overlap by 5. A
    // value outside 0 to 2 leaves the last record in place.
    switch (s8(rdram, line2_value)) {
        case 0: same_size(rdram, 5, 64, 23, 104, 87, 0x803C39A8, 0x803C3F70); break;
        case 1: same_size(rdram, 5, 64, 23, 163, 87, 0x803C11E8, 0x803C17B0); break;
        case 2: same_size(rdram, 5, 64, 23, 222, 87, 0x803C2A28, 0x803C2FF0); break;
        default: break;
    }
    // Record 9 lands exactly on record 7 for value 1 and on record 8 for value 0, and so marks the
    // chosen one of the two.
    switch (s8(rdram, line3_value)) {
        case 1: same_size(rdram, 9, 48, 13, 104, 131, 0x803BFDB8, 0x803C0030); break;
        case 0: same_size(rdram, 9, 48, 13, 231, 131, 0x803BF980, 0x803BFBF8); break;
        default: break;
    }
    if (s8(rdram, dialog) != 0) {
        // Record 13 is 128 wide from x = 93, and this one covers its left half for a nonzero
        // choice or its right half, from 157, for zero.
        if (s8(rdram, dialog_choice) != 0) {
            same_size(rdram, 14, 64, 28, 93, 108, 0x803C62C8, 0x803C69D0);
        } else {
            same_size(rdram, 14, 64, 28, 157, 108, 0x803C3FD8, 0x803C46E0);
        }
    }
    struct Line {
        std::int16_t y;
        std::uint32_t pixels, palette;
    };
    // Indexed by the cursor; the heights are those of records 1, 2, 3, 6, 10 and 11, which these
    // images cover.
    constexpr Line lines[6] = {{51, 0x803C3058, 0x803C37F0},  {62, 0x803C59D8, 0x803C6170},  {73, 0x803C1838, 0x803C1FD0},
                               {118, 0x803C2128, 0x803C28C0}, {153, 0x803C47A8, 0x803C4F40}, {164, 0x803C50D8, 0x803C5870}};
    const std::uint32_t c = mem_w(rdram, cursor);
    // Cursor 6 has no entry and leaves record 15 at an older line, which does no harm as
    // func_80051CCC skips that record there.
    if (c <= 5) same_size(rdram, 15, 176, 11, 103, lines[c].y, lines[c].pixels, lines[c].palette);
}

// Draws from back to front, so the order matters: the plain images, the marked values over them,
// the shading, and the dialog last. It also advances the blink counter, so a second call in a
// frame would double the blink rate.
KRAVEL_FUNC(func_80051CCC) {
    ScreenFrame l(rdram, ctx);
    const std::uint32_t g = l.head();
    draw(rdram, ctx, neighbour::ci4_image_opa, g, 0);
    fill(rdram, ctx, g, panel_colour, panel_rect);
    for (std::uint32_t n : {1u, 2u, 3u, 4u, 6u, 7u, 8u, 10u, 11u, 16u}) draw(rdram, ctx, neighbour::ci4_image_opa, g, n);
    draw(rdram, ctx, neighbour::ci8_image_xlu, g, 5);
    draw(rdram, ctx, neighbour::ci8_image_opa, g, 9);
    const std::uint32_t c = mem_w(rdram, cursor);
    // The two value rows are darkened unless the cursor is on them.
    if (c != 2) fill(rdram, ctx, g, shade_colour, line2_row);
    if (c != 3) fill(rdram, ctx, g, shade_colour, line3_row);
    const std::uint8_t b = mem_b(rdram, blink);
    if (c != 6) {
        draw(rdram, ctx, neighbour::ci8_image_opa, g, 15);
        fill(rdram, ctx, g, shade_colour, shade_rect);
    } else if (b >= 15 && b < 30) {
        fill(rdram, ctx, g, shade_colour, shade_rect);
    }
    if (s8(rdram, dialog) != 0) {
        // Darkens the whole screen, menu included, before the dialog's images go on top.
        fill(rdram, ctx, g, shade_colour, addr::fade_rect);
        draw(rdram, ctx, neighbour::ci4_image_opa, g, 12);
        draw(rdram, ctx, neighbour::ci4_image_opa, g, 13);
        draw(rdram, ctx, neighbour::ci8_image_opa, g, 14);
    }
    mem_b(rdram, blink) = std::uint8_t(b + 1 == 30 ? 0 : b + 1);
}

KRAVEL_FUNC(func_80051F2C) {
    mem_b(rdram, x_code) = 0;
    mem_b(rdram, y_code) = 0;
    const std::int32_t x = std::int32_t(mem_w(rdram, addr::menu_input + 8)), y = std::int32_t(mem_w(rdram, addr::menu_input + 16));
    mem_w(rdram, axis_x) = std::uint32_t(x);
    mem_w(rdram, axis_y) = std::uint32_t(y);
    std::uint8_t result = 1;
    std::int8_t v = 0, h = 0;
    // The two tests are symmetric: 51 and above is up, -51 and below is down, and anything between
    // counts as centred.
    if (y >= 51) {
        v = 2;
    } else if (y < -50) {
        v = -2;
    }
    if (x >= 31) {
        h = 1;
    } else if (x < -30) {
        h = -1;
    }
    // Sideways wins on a diagonal, so one frame cannot change both a value and the line. It also
    // lets prev_y fall back to 0, which makes a later vertical push count as new.
    if (h != 0) v = 0;
    mem_b(rdram, x_code) = std::uint8_t(h);
    mem_b(rdram, y_code) = std::uint8_t(v);

    const std::uint32_t line = mem_w(rdram, cursor);
    // Acts on a change of code only. Holding right steps once, since prev_x then equals h;
    // centring the stick sets it back to 0, and going straight from right to left steps again.
    if ((line == 2 || line == 3) && h != s8(rdram, prev_x)) {
        if (h == 0) {
            mem_b(rdram, prev_x) = 0;
        } else if (line == 2) {
            const std::int8_t value = s8(rdram, line2_value);
            // Wraps both ways over 0 to 2: right from 2 gives 0 and left from 0 gives 2.
            const std::int8_t next = h == 1 ? std::int8_t(value == 2 ? 0 : value + 1) : std::int8_t(value == 0 ? 2 : value - 1);
            // The menu's value and the option byte are written together, so the choice applies at
            // once, without a confirmation.
            mem_b(rdram, line2_value) = std::uint8_t(next);
            mem_b(rdram, line2_option) = std::uint8_t(next);
            effect(rdram, ctx, 40);
            mem_b(rdram, prev_x) = std::uint8_t(h);
        } else {
            // With two values, left and right both do the same flip.
            mem_b(rdram, line3_value) = std::uint8_t(mem_b(rdram, line3_value) ^ 1);
            mem_b(rdram, line3_option) = mem_b(rdram, line3_value);
            effect(rdram, ctx, 40);
            mem_b(rdram, prev_x) = std::uint8_t(h);
        }
    }
    if (v != s8(rdram, prev_y)) {
        if (v == 0) {
            mem_b(rdram, prev_y) = 0;
        } else {
            const std::uint32_t c = mem_w(rdram, cursor);
            mem_w(rdram, cursor) = v == 2 ? (c == 0 ? 6 : c - 1) : (c == 6 ? 0 : c + 1);
            effect(rdram, ctx, 40);
            mem_b(rdram, prev_y) = std::uint8_t(v);
        }
    }

    const std::uint16_t pressed = mem_h(rdram, addr::menu_input + 2);
    if (pressed & pick) {
        switch (mem_w(rdram, cursor)) {
            case 0:
            case 1:
                mem_b(rdram, resume) = 1;
                effect(rdram, ctx, 42);
                result = 0;
                break;
            case 4:
            case 5:
                // Dialog 1 asks about saving and 2 about the default sound levels; the choice
                // starts at 0, which declines, so a second press straight away changes nothing.
                mem_b(rdram, dialog) = mem_w(rdram, cursor) == 4 ? 1 : 2;
                mem_b(rdram, dialog_choice) = 0;
                // A save step left by a dialog closed during its notice would write unasked.
                mem_b(rdram, save_step) = 0;
                effect(rdram, ctx, 42);
                break;
            case 6:
                effect(rdram, ctx, 38);
                result = 0;
                break;
            default: break;
        }
    } else if (pressed & button_b) {
        effect(rdram, ctx, 38);
        result = 0;
    }
    ret_u(ctx, result);
}

KRAVEL_FUNC(func_80052294) {
    mem_b(rdram, x_code) = 0;
    const std::int32_t x = std::int32_t(mem_w(rdram, addr::menu_input + 8));
    mem_w(rdram, axis_x) = std::uint32_t(x);
    // Starts from the open dialog's number, so unless a branch below sets 0 the caller stores the
    // same number back and the dialog stays open.
    std::int8_t result = s8(rdram, dialog);
    std::int8_t h = 0;
    if (x >= 41) {
        h = 1;
    } else if (x < -40) {
        h = -1;
    }
    if (h != 0) {
        mem_b(rdram, x_code) = std::uint8_t(h);
        mem_b(rdram, y_code) = 0;
    }
    // The same change test as in the menu, sharing prev_x with it. Either direction flips the
    // choice, as there are just two.
    if (h != s8(rdram, prev_x)) {
        if (h == 0) {
            mem_b(rdram, prev_x) = 0;
        } else {
            mem_b(rdram, dialog_choice) = std::uint8_t(mem_b(rdram, dialog_choice) ^ 1);
            effect(rdram, ctx, 40);
            mem_b(rdram, prev_x) = std::uint8_t(h);
        }
    }
    const std::uint16_t pressed = mem_h(rdram, addr::menu_input + 2);
    if (pressed & pick) {
        if (s8(rdram, dialog_choice) == 0) {
            result = 0;
            effect(rdram, ctx, 38);
        } else if (result == 1) {
            mem_b(rdram, save_step) = 1;
            effect(rdram, ctx, 42);
        } else if (result == 2) {
            default_sound_levels(rdram);
            mem_b(rdram, save_step) = 0;
            mem_b(rdram, dialog) = 0;
            // The caller stores the returned value over the dialog byte, so clearing the byte
            // alone would not close the dialog.
            result = 0;
            effect(rdram, ctx, 42);
        } else {
            effect(rdram, ctx, 42);
        }
    } else if (pressed & button_b) {
        result = 0;
        effect(rdram, ctx, 38);
    }
    ret_u(ctx, std::uint8_t(result));
}
