// Screen 5, the times of a two-player race: two panels one above the other, each with five lap
// rows and the player's total; the panel of the player the race record names is lit and gets the
// yellow name plate. The screen reads no input.
#include "front_end/front_end.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;

namespace kravel::front_end {
namespace {

namespace two_player {
// Descriptor addresses, filled by func_8003B9A8 before anything on the screen is drawn from them.
constexpr std::uint32_t title = 0x8019E400, title_right = 0x8019E414, emblem = 0x8019E43C, plate_1 = 0x8019E450,
                        plate_2 = 0x8019E464, last_lap_2 = 0x8019E478, last_lap_1 = 0x8019E48C;
// Table of five image addresses, one word per lap row, shared by both panels.
constexpr std::uint32_t labels = 0x8008EDB0;
constexpr std::uint32_t label_colour = 0x8008EE30, bar_colour = 0x8008EE34;
constexpr std::uint32_t prompt_counter = 0x8008EE38, prompt_colour = 0x8008EE3C;
constexpr std::uint32_t font = 0x8008C6A0;
// String addresses: two formats that take a time (lap, total) and two texts for times that do not
// exist.
struct PlayerTexts {
    std::uint32_t lap, lap_untimed, total, untimed_total;
};
constexpr PlayerTexts texts[2] = {{0x800975C0, 0x800975D0, 0x800975DC, 0x800975EC},
                                  {0x800975F8, 0x80097608, 0x80097614, 0x80097624}};
constexpr std::uint32_t lit = 0xFFC800FF, dim = 0x646464FF, grey = 0x969696FF;
} // namespace two_player

// 0 names neither player and 1 names the first; the code here treats any other value as the
// second.
std::uint8_t highlight(std::uint8_t* rdram) { return mem_b(rdram, addr::player_race_times + 3); }

} // namespace
} // namespace kravel::front_end

using namespace kravel::front_end;

KRAVEL_FUNC(func_8003A190) {
    LocalList list(rdram, ctx, 0x20);
    const std::uint32_t g = list.g();
    // Has to come first, since the image calls below read the descriptors it fills. The panels
    // follow, so that titles, plates, labels and times are drawn over them.
    call(rdram, ctx, func_8003B9A8);
    call(rdram, ctx, func_8003A280, g);
    call(rdram, ctx, gfx_draw_ci4_image_opa, g, two_player::title);
    call(rdram, ctx, gfx_draw_ci4_image_opa, g, two_player::title_right);
    call(rdram, ctx, gfx_draw_ci4_image_opa, g, two_player::emblem);
    call(rdram, ctx, gfx_draw_ci4_sprite_opa, g, two_player::plate_1);
    call(rdram, ctx, gfx_draw_ci4_sprite_opa, g, two_player::plate_2);
    call(rdram, ctx, func_8003A7C4, g);
    call(rdram, ctx, gfx_draw_ci4_image_xlu, g, two_player::last_lap_1);
    call(rdram, ctx, gfx_draw_ci4_image_xlu, g, two_player::last_lap_2);
    // Skipped at 0, because func_8003B5C4 takes everything other than 1 as the second player and
    // would light a name plate with neither player named.
    if (highlight(rdram) != 0) call(rdram, ctx, func_8003B5C4, g);
    call(rdram, ctx, func_80038FD0, g);
    call(rdram, ctx, func_8003ADA8, g);
    call(rdram, ctx, func_8003B398, g);
}

KRAVEL_FUNC(func_8003B9A8) {
    (void)ctx;
    put_image_descriptor(rdram, two_player::title, 96, 4, 96, 4, 46, 22, 0x80360268, 0x80360330);
    put_image_descriptor(rdram, two_player::title_right, 80, 6, 80, 6, 191, 22, 0x80364CA8, 0x80364DA0);
    put_image_descriptor(rdram, two_player::emblem, 32, 21, 32, 21, 40, 198, 0x803960D0, 0x80396228);
    put_image_descriptor(rdram, two_player::plate_1, 48, 18, 44, 18, 29, 56, 0x803A0AD0, 0x803A0C88);
    put_image_descriptor(rdram, two_player::plate_2, 48, 18, 44, 18, 29, 152, 0x803A0CB0, 0x803A0E68);
    const std::uint8_t laps = mem_b(rdram, addr::player_race_times);
    if (laps == 2 || laps == 3 || laps == 5) {
        // Places the image on the row of the final lap, 12 pixels a row. With 3 laps y1 = 41 + 24
        // = 65 and y2 = 137 + 24 = 161, each 3 pixels below the top of its label row (62 and 158).
        // Other lap counts leave both descriptors unchanged.
        const std::int16_t y1 = std::int16_t(41 + 12 * (laps - 1)), y2 = std::int16_t(137 + 12 * (laps - 1));
        put_image_descriptor(rdram, two_player::last_lap_2, 64, 6, 64, 6, 87, y2, 0x803609C8, 0x80360A90);
        put_image_descriptor(rdram, two_player::last_lap_1, 64, 6, 64, 6, 87, y1, 0x803609C8, 0x80360A90);
    }
}

KRAVEL_FUNC(func_8003A280) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    call(rdram, ctx, gfx_set_mask_mode_xlu, head);
    const std::uint8_t h = highlight(rdram);
    // With neither player named both panels are grey; otherwise one is lit and the other dim.
    const std::uint32_t p1 = h == 0 ? two_player::grey : h == 1 ? two_player::lit : two_player::dim;
    const std::uint32_t p2 = h == 0 ? two_player::grey : h == 1 ? two_player::dim : two_player::lit;
    DisplayList dl(rdram, head);
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x0F0A4000);
    dl.put(0xFC11FE23, 0xFFFFF7FB);
    dl.put(0xBA001301, 0);
    dl.put(0xBA001001, 0);
    dl.put(0xBA000C02, 0x00002000);
    dl.put(0xBA000903, 0x00000C00);
    dl.put(0xBA000E02, 0);
    // The I4 panel, 96 x 16 texels, stretched over both panels from t = -48.
    dl.put(0xFD88002F, 0x803567D0);
    dl.put(0xF5880C00, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x070BE03C);
    dl.put(0xE7000000, 0);
    dl.put(0xF5800C00, 0x00080200);
    dl.put(0xF2000000, 0x0017C03C);
    // Rectangle corners are in quarter pixels: 0x218 / 4 = 134 and 0x194 / 4 = 101. The upper
    // panel spans x 41 to 134 and y 37 to 101, and the lower one is the same 96 lines further
    // down. Since t starts at -48 and is clamped, the first 48 lines repeat the top texel row and
    // the 16 image rows fill the last 16 lines.
    const std::uint32_t panels[2][2] = {{0xE4218194, 0x000A4094}, {0xE4218314, 0x000A4214}};
    const std::uint32_t colours[2] = {p1, p2};
    for (std::uint32_t i = 0; i < 2; i++) {
        dl.put(0xFA000000, colours[i]);
        dl.put(panels[i][0], panels[i][1]);
        dl.put(0xB4000000, 0x0000FA00);
        dl.put(0xB3000000, 0x04000400);
    }
    // The I8 frame, 96 x 42, mirrored in s, in the primitive colour P2.
    dl.put(0xFD88005F, 0x803B8920);
    dl.put(0xF5881800, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x0717C0A4);
    dl.put(0xE7000000, 0);
    dl.put(0xF5881800, 0x00080200);
    dl.put(0xF2000000, 0x0017C0A4);
    // Both frames span x 37 to 133. The s start of 0x0BE0 is 3040 / 32 = 95 and the step is -1.0,
    // so the 96 columns are read from right to left. No colour is set in this loop, so swapping
    // the panel order above would change the colour of the frames.
    const std::uint32_t frames[2][2] = {{0xE4214194, 0x00094094}, {0xE4214314, 0x00094214}};
    for (const auto& r : frames) {
        dl.put(r[0], r[1]);
        dl.put(0xB4000000, 0x0BE00000);
        dl.put(0xB3000000, 0xFC000400);
    }
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_8003A7C4) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    // Tops of the first label row in each panel. The lower panel repeats the upper one 96 pixels
    // down, as the total rows at 103 and 199 do.
    for (std::int32_t top : {38, 134}) {
        for (std::int32_t k = 0; k < 5; k++) {
            call(rdram, ctx, gfx_set_intensity_mode_xlu, head, two_player::label_colour);
            // Opened after the mode call and stored before the next one, because both append at
            // the same list head and must take turns.
            DisplayList dl(rdram, head);
            put_image_block(dl, {mem_w(rdram, two_player::labels + 4 * std::uint32_t(k)), 3, false, 32, 4, 0, 0, 31,
                                 8, 142, top + 12 * k, 174, top + 9 + 12 * k, 0, 0});
            dl.store();
        }
    }
    for (std::int32_t y : {103, 199}) {
        call(rdram, ctx, gfx_set_intensity_mode_xlu, head, two_player::label_colour);
        DisplayList dl(rdram, head);
        put_image_block(dl, {0x8035CAF8, 3, false, 80, 10, 0, 0, 79, 9, 87, y, 167, y + 10, 0, 0});
        dl.store();
    }
}

KRAVEL_FUNC(func_8003B5C4) {
    (void)ctx;
    const std::uint32_t head = arg(ctx, 0);
    // Sets the lit colour for the first plate. It works on the list head itself, so it has to run
    // before the local DisplayList is opened.
    put_picture_state(rdram, head, two_player::lit);
    const bool first = highlight(rdram) == 1;
    const std::uint32_t upper[2] = {0xE41500DC, 0x00064088}, lower[2] = {0xE415C25C, 0x00064204};
    // The first image, in the lit colour, goes to the named player's panel, and the second image,
    // in grey, to the other. Only the rectangles trade places; images and colours stay in order.
    const std::uint32_t* a = first ? upper : lower;
    const std::uint32_t* b = first ? lower : upper;
    DisplayList dl(rdram, head);
    const auto plate = [&](std::uint32_t image, std::uint32_t load, const std::uint32_t* rect) {
        dl.put(0xFD68003F, image);
        dl.put(0xF5681000, 0x07080200);
        dl.put(0xE6000000, 0);
        dl.put(0xF4000000, load);
        dl.put(0xE7000000, 0);
        dl.put(0xF5681000, 0x00080200);
        // The load word names tile 7 in its top byte. Masking that off gives the same extent for
        // tile 0, the one drawn: 0x070FC050 becomes 0x000FC050.
        dl.put(0xF2000000, load & 0x00FFFFFF);
        dl.put(rect[0], rect[1]);
        dl.put(0xB4000000, 0);
        dl.put(0xB3000000, 0x04000400);
    };
    plate(0x8035CE20, 0x070FC050, a);
    dl.put(0xFA000000, two_player::grey);
    plate(0x8035C570, 0x070FC054, b);
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_8003ADA8) {
    LocalList list(rdram, ctx, 0x50);
    const std::uint32_t g = list.g(), buffer = list.local(0);
    const Frame& frame = list.frame();
    set_text_colour(rdram, 255, 255, 255, 255);
    const std::uint32_t race = addr::player_race_times;
    const std::uint32_t laps = mem_b(rdram, race);
    for (std::uint32_t p = 0; p < 2; p++) {
        const two_player::PlayerTexts& text = two_player::texts[p];
        // n is compared with the lap number: lap k has a time while k < n, and the total is valid
        // once n exceeds the lap count. With 3 laps and n = 2, lap 1 shows its time, laps 2 and 3
        // the untimed text, and the total is untimed too.
        const std::uint32_t n = mem_b(rdram, race + 1 + p);
        // Lap k is read at times + 4 * k with k starting at 1, so the first lap lies one word past
        // this base: race + 8 for the first player, race + 0x24 for the second.
        const std::uint32_t times = race + (p == 0 ? 4 : 0x20), total = mem_w(rdram, race + (p == 0 ? 0x3C : 0x40));
        // Row position in units of 16 pixels, less one. The first player's first row is (1.25 + 1)
        // * 16 = 36, and each step of 0.75 adds 12, giving 36, 48, 60, 72, 84. The second player
        // starts at 132. Quarters are exact in a float, so the truncation loses nothing.
        float f = p == 0 ? 1.25f : 7.25f;
        for (std::uint32_t k = 1; k <= 5; k++) {
            // Rows beyond the race's lap count get a bar instead of a time, 5 pixels below where
            // the text pen would be.
            if (k > laps) {
                call(rdram, ctx, func_8003B1F0, g, (p == 0 ? 41 : 137) + 12 * (k - 1));
            } else {
                if (k >= n) format_text(rdram, ctx, buffer, text.lap_untimed);
                else format_time(rdram, ctx, frame, buffer, text.lap, mem_w(rdram, times + 4 * k));
                set_pen(rdram, 180, kravel::trunc_w(float((f + 1.0f) * 16.0f)));
                call(rdram, ctx, gfx_print_string, g, buffer, two_player::font);
            }
            // Advances for bar rows as well, to keep f in step with k.
            f = float(double(f) + 0.75);
            loop_poll(rdram, ctx);
        }
        const std::int32_t y = p == 0 ? 102 : 198;
        if (laps < n) {
            format_time(rdram, ctx, frame, buffer, text.total, total);
            // Totals of 600000000 and above start 16 pixels further left.
            set_pen(rdram, total < 600000000 ? 180 : 164, y);
            call(rdram, ctx, gfx_print_string, g, buffer, two_player::font);
        } else {
            set_pen(rdram, 164, y);
            // Printed straight from its address, as this text has no time to fill in.
            call(rdram, ctx, gfx_print_string, g, text.untimed_total, two_player::font);
        }
    }
}

KRAVEL_FUNC(func_8003B1F0) {
    const std::uint32_t head = arg(ctx, 0);
    const std::int32_t y = arg_s(ctx, 1);
    Frame frame(ctx, 0x18);
    draw_row_bar(rdram, ctx, head, two_player::bar_colour, y);
}

KRAVEL_FUNC(func_8003B398) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    std::uint8_t c = mem_b(rdram, two_player::prompt_counter);
    // References into memory, so the colour is changed in place and carries over to the next call.
    // The mode call below takes its address and therefore has to follow the update.
    std::uint8_t& r = mem_b(rdram, two_player::prompt_colour);
    std::uint8_t& gr = mem_b(rdram, two_player::prompt_colour + 1);
    // Over 15 calls red rises by 45 and green falls by 165, then the next 15 calls undo it. The
    // bytes wrap modulo 256, so the colour is back at its starting value after 30 calls whatever
    // that was.
    if (c < 15) {
        r = std::uint8_t(r + 3);
        gr = std::uint8_t(gr - 11);
    } else if (c < 30) {
        r = std::uint8_t(r - 3);
        gr = std::uint8_t(gr + 11);
    }
    call(rdram, ctx, gfx_set_intensity_mode_opa, head, two_player::prompt_colour);
    DisplayList dl(rdram, head);
    // Drawn at y 117 to 127, in the gap between the upper panel's end at 101 and the lower one's
    // start at 133.
    put_image_block(dl, {0x80356548, 4, true, 64, 8, 0, 0, 127, 9, 103, 117, 217, 127, 0, 0});
    dl.put(0xE7000000, 0);
    dl.store();
    c = std::uint8_t(c + 1);
    // Keeps the counter in 0 to 29. Skipping the reset would leave the colour unchanged from 30
    // until the byte wrapped to 0.
    if (c == 30) c = 0;
    mem_b(rdram, two_player::prompt_counter) = c;
}
