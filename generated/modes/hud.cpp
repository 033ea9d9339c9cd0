// The race HUD: one pass per frame over each player's HUD elements (sprites, speed number,
// gauges, direction warning, race position, list panel, lap-time panel), the finish banner in
// its place, and the two animated boxes.
#include <cstdlib>

#include "modes/drawing.h"
#include "modes/hud_panel.h"
#include "modes/local_head.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::modes::hud;
using kravel::modes::local::Drawer;
namespace views = kravel::modes::views;
namespace panel = kravel::modes::hud_panel;

namespace {

// Draws the race HUD by appending commands to a display list whose head slot is handed from
// function to function. func_80019630 runs the pass: it picks the players and elements from the
// game type and race flags and calls the element functions with the slot, the element's record
// and, where needed, a player or lap record. Those read position, images and values from emulated
// memory and draw through the small helpers below. Text colour, cursor and sprite scale are shared
// state, so they are set before the drawing that depends on them. Elements drawn later cover
// earlier ones.
constexpr std::uint32_t sprintf_at = 0x8006BA04, print = 0x8001F790, set_cursor = 0x8001F6B4, set_colour = 0x8001F75C,
                        box = 0x80021078;
constexpr std::uint32_t scale_s = 0x8008C900, scale_t = 0x8008C908;

// The mirror flag is the fifth argument and so goes on the stack at 0x10, after the four passed in
// registers. It is written on each call even when 0, because the same slot may still hold a bar's
// size from a call to func_8001A9D4.
void sprite(std::uint8_t* rdram, kravel_context* ctx, const Drawer& d, std::uint32_t frame_record, std::uint32_t x,
            std::uint32_t y, std::uint32_t mirror = 0) {
    d.frame.set_stack_arg(rdram, 0x10, mirror);
    call(rdram, ctx, func_80019D0C, d.head.slot, x & 0xFFFF, y & 0xFFFF, frame_record);
}

// Splits a packed colour into four channel arguments, red first: 0xB56014FF becomes 181, 96, 20
// and 255.
void colour(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t rgba) {
    call_at(rdram, ctx, set_colour, rgba >> 24, rgba >> 16 & 0xFF, rgba >> 8 & 0xFF, rgba & 0xFF);
}
// Coordinates are signed because callers subtract offsets; a negative one is passed on as its
// 32-bit two's complement pattern.
void cursor(std::uint8_t* rdram, kravel_context* ctx, std::int32_t x, std::int32_t y) {
    call_at(rdram, ctx, set_cursor, std::uint32_t(x), std::uint32_t(y));
}
// Builds the word from single bytes, first byte on top, so 12 34 56 78 gives 0x12345678 and the
// address need not be word-aligned.
std::uint32_t rgba_at(std::uint8_t* rdram, std::uint32_t a) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < 4; i++) v = v << 8 | mem_b(rdram, a + i);
    return v;
}

constexpr std::uint32_t white = 0xFFFFFFFF;
// Two halves of one colour combiner command, which have to be sent together and in this order.
constexpr std::uint32_t combiner_w0 = 0xFC119623, combiner_w1 = 0xFF2FFFFF;

} // namespace

KRAVEL_FUNC(func_8001AB94) {
    const std::uint32_t e = arg(ctx, 1), f = mem_w(rdram, e + panel::element3::image);
    // A zero image means there is nothing to show. The test comes before the Drawer is made, so no
    // command is added.
    if (f == 0) return;
    Drawer d(rdram, ctx, 0x28);
    // A pipe sync lets the RDP finish earlier primitives before the render settings change under
    // them. The other element functions do the same before their mode changes.
    d.head.put(0xE7000000, 0);
    d.head.mode(0x00504240);
    d.head.put(combiner_w0, combiner_w1);
    d.head.prim(0xFFFFFFC8);
    sprite(rdram, ctx, d, f, mem_h(rdram, e + panel::drawn), mem_h(rdram, e + panel::drawn + 2));
}

// Needs only a Frame and no Drawer, because it adds no commands of its own: the print routine gets
// the head slot directly.
KRAVEL_FUNC(func_8001A750) {
    const std::uint32_t head_word = arg(ctx, 0), e = arg(ctx, 1);
    Frame frame(ctx, 0x30);
    // Leaves room for 11 characters and the terminator; it ends at 0x2C, inside the 0x30-byte
    // frame.
    const std::uint32_t buffer = frame.at(0x20);   // 12 bytes
    colour(rdram, ctx, 0xB56014FF);
    namespace dial = panel::element2;
    cursor(rdram, ctx, std::int32_t(mem_h(rdram, e + dial::drawn)) - 60, std::int32_t(mem_h(rdram, e + dial::drawn + 2)) + 19);
    // The product is formed in double precision and then cut towards zero, not rounded, so 87.9 is
    // shown from the integer 87.
    const double product = load_double(rdram, speed_factor) * double(load_float(rdram, e + dial::dial_target));
    call_at(rdram, ctx, sprintf_at, buffer, speed_format, std::uint32_t(kravel::trunc_w(product)));
    call_at(rdram, ctx, print, head_word, buffer, speed_font);
}

KRAVEL_FUNC(func_8001A7FC) {
    const std::uint32_t e = arg(ctx, 1), h = arg(ctx, 2);
    Drawer d(rdram, ctx, 0x30);
    namespace gauge = panel::element1;
    const std::uint32_t x = mem_h(rdram, e + panel::drawn), y = mem_h(rdram, e + panel::drawn + 2);
    // The offsets are signed halfwords, so they are sign-extended before the sum is cut back to 16
    // bits: x = 10 with offset 0xFFFC gives 6.
    const std::uint32_t bx = (x + std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, e + gauge::first_parameter))))) & 0xFFFF;
    const std::uint32_t by = (y + std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, e + gauge::second_parameter))))) & 0xFFFF;
    const std::int32_t value = std::int16_t(mem_h(rdram, e + gauge::gauge_shown));
    d.head.put(0xE7000000, 0);
    d.head.mode(0x0C084000);
    d.head.prim(white);
    // Painted back to front: this image, then the bar, then the tinted first image over both.
    sprite(rdram, ctx, d, mem_w(rdram, e + gauge::second_image), bx, by);
    for (std::uint32_t i = 0; i < 4; i++) {
        // The four colour bytes are packed in the element but go to places four bytes apart, at
        // offsets 0, 4, 8 and 12. This has to happen before the bar is drawn below.
        mem_b(rdram, kravel::modes::sprites::fill_colour + 4 * i) = mem_b(rdram, e + gauge::colours + i);
    }
    // Scales a percentage to a bar 112 pixels long, dropping fractions: 50 gives 56, and 33 gives
    // 3696 / 100 = 36.
    const std::int32_t width = std::int16_t(std::int32_t(std::uint32_t(value) * 112u) / 100);
    // The bar's height, 6, is the fifth argument; its width goes in the fourth. The upright bar in
    // func_8001B35C swaps the two roles.
    d.frame.set_stack_arg(rdram, 0x10, 6);
    call(rdram, ctx, func_8001A9D4, d.head.slot, bx, by, std::uint32_t(width));
    d.head.put(0xE7000000, 0);
    d.head.mode(0x00504340);
    d.head.prim(rgba_at(rdram, h + panel::colour));
    sprite(rdram, ctx, d, mem_w(rdram, e + gauge::first_image), x, y);
}

KRAVEL_FUNC(func_8001AC64) {
    const std::uint32_t e = arg(ctx, 1);
    Drawer d(rdram, ctx, 0x28);
    namespace indicator = panel::element4;
    // The offset x counts the blinks.
    const std::int32_t c = std::int16_t(mem_h(rdram, e + panel::offset)) % 64;
    // The remainder is 0 for one count in 64, such as 0, 64 or 128, and the text is then drawn at
    // about half alpha; on the other counts it is opaque.
    colour(rdram, ctx, c == 0 ? 0xFFFF007F : 0xFFFF00FF);
    cursor(rdram, ctx, 106, mem_h(rdram, e + panel::drawn + 2));
    call_at(rdram, ctx, print, d.head.slot, warning_text, small_font);
    d.head.put(0xE7000000, 0);
    d.head.prim(0xFFFF0096);
    d.head.mode(0x00404340);
    const std::uint8_t direction = mem_b(rdram, e + indicator::indicator_state);
    // One image serves both directions: 1 draws it as stored and 2 mirrors it. With another value
    // only the text appears.
    if (direction == 1 || direction == 2) {
        sprite(rdram, ctx, d, mem_w(rdram, e + indicator::image), mem_h(rdram, e + panel::drawn),
               mem_h(rdram, e + panel::drawn + 2), direction == 2 ? 1 : 0);
    }
}

KRAVEL_FUNC(func_8001ADC4) {
    const std::uint32_t e = arg(ctx, 1), lap = arg(ctx, 2);
    const std::int32_t type = std::int8_t(mem_b(rdram, views::game_type));
    // No race position is shown in types 2 and 4, nor in type 0 while ghost_selection is 0.
    if (type == 2 || type == 4 || (type == 0 && mem_b(rdram, ghost_selection) == 0)) return;
    Drawer d(rdram, ctx, 0x38);
    // Each buffer holds three characters and a terminator.
    const std::uint32_t rank_text = d.frame.at(0x20), count_text = d.frame.at(0x24);   // 4 bytes each
    namespace position = panel::element6;
    const std::int32_t x = mem_h(rdram, e + panel::drawn), y = mem_h(rdram, e + panel::drawn + 2);
    const std::int32_t b = std::int8_t(mem_b(rdram, lap + 80));
    // The signed byte at lap + 80 carries both blink phase and colour. Even values, 0 included,
    // give white; odd ones give blue when positive and orange when negative. Counting 3, 2, 1, 0
    // therefore shows blue, white, blue, white.
    colour(rdram, ctx, std::abs(b) % 2 == 0 ? white : b > 0 ? 0x0015AEFF : 0xB56014FF);
    cursor(rdram, ctx, x, y);
    call_at(rdram, ctx, sprintf_at, rank_text, position_format, mem_b(rdram, lap + 72));
    call_at(rdram, ctx, print, d.head.slot, rank_text, mem_w(rdram, e + position::first_data));
    colour(rdram, ctx, white);
    cursor(rdram, ctx, x + 42, y + 16);
    call_at(rdram, ctx, sprintf_at, count_text, count_format, mem_b(rdram, views::race + 9));
    call_at(rdram, ctx, print, d.head.slot, count_text, mem_w(rdram, e + position::second_data));
    d.head.put(0xE7000000, 0);
    d.head.prim(white);
    d.head.mode(0x00504240);
    sprite(rdram, ctx, d, mem_w(rdram, e + position::first_image), std::uint32_t(x + 30), std::uint32_t(y + 16));
    const std::uint32_t extra = mem_w(rdram, e + position::second_image);
    // The second image is optional, and zero leaves it out.
    if (extra != 0) sprite(rdram, ctx, d, extra, std::uint32_t(x + 31), std::uint32_t(y + 4));
}

KRAVEL_FUNC(func_8001B004) {
    const std::uint32_t e = arg(ctx, 1);
    Drawer d(rdram, ctx, 0x28);
    namespace list = panel::element7;
    const std::uint32_t x = mem_h(rdram, e + panel::drawn), y = mem_h(rdram, e + panel::drawn + 2);
    // The flag is the highlighted row.
    const std::int32_t r = std::int8_t(mem_b(rdram, e + list::flag));
    d.head.put(0xE7000000, 0);
    d.head.mode(0x0C084000);
    d.head.put(combiner_w0, combiner_w1);
    d.head.prim(white);
    sprite(rdram, ctx, d, mem_w(rdram, e + list::second_image), x + 2, y + 3);
    d.head.put(0xE7000000, 0);
    d.head.put(0xBB000000, 0x08000800);
    d.head.put(0xBA000E02, 0);
    d.head.put(0xBA001301, 0);
    d.head.mode(0x0F0A4000);
    // Makes the combiner output the plain primitive colour, so the highlight bar is a flat fill
    // although it is sent as a texture rectangle.
    d.head.put(0xFCFFFFFF, 0xFFFDF6FB);
    d.head.put(0xB9000002, 0);
    d.head.put(0xBA000402, 0x00000030);
    // The low two bits of the word give 0, 85, 170 or 255 for red and green while blue and alpha
    // stay at 255, so the bar steps from blue to white. For 2 the colour is 0xAAAAFFFF.
    const std::uint32_t k = 85 * (mem_w(rdram, views::race) & 3);
    d.head.prim(k << 24 | k << 16 | 0xFFFF);
    // Rectangle corners are 10.2 fixed point: the pixel is kept to 10 bits and multiplied by 4, so
    // 100 becomes 400.
    const auto fixed = [](std::uint32_t v) { return (v & 0x3FF) << 2; };
    // Rows are 7 pixels apart. With y = 100 and row 2 the edges are 117 and 122.
    const std::uint32_t top = y + 3 + std::uint32_t(7 * r), bottom = y + 8 + std::uint32_t(7 * r);
    // The first word holds the lower right corner and the second the upper left. The two commands
    // after it carry the texture start and step of the same rectangle, so nothing may be put
    // between the three.
    d.head.put(0xE4000000 | fixed(x + 32) << 12 | fixed(bottom), fixed(x + 3) << 12 | fixed(top));
    d.head.put(0xB4000000, 0);
    d.head.put(0xB3000000, 0x04000400);
    d.head.put(0xE7000000, 0);
    d.head.mode(0x00404240);
    // Brings back the image combiner, as the flat fill set above would hide the texture of the
    // next sprite.
    d.head.put(combiner_w0, combiner_w1);
    d.head.prim(white);
    sprite(rdram, ctx, d, mem_w(rdram, e + list::first_image), x, y);
}

KRAVEL_FUNC(func_8001B35C) {
    const std::uint32_t e = arg(ctx, 1), hud = arg(ctx, 2);
    Drawer d(rdram, ctx, 0x28);
    namespace meter = panel::element8;
    const std::uint32_t x = mem_h(rdram, e + meter::second_point), y = mem_h(rdram, e + meter::second_point + 2);
    d.head.put(0xE7000000, 0);
    d.head.mode(0x0C084000);
    d.head.put(combiner_w0, combiner_w1);
    d.head.prim(white);
    sprite(rdram, ctx, d, mem_w(rdram, e + meter::second_image), x, y);
    // Turns the percentage into a height in pixels, cut towards zero; gauge_factor is the height
    // at 100.
    const std::int32_t h =
        kravel::trunc_w(load_double(rdram, gauge_factor) * double(load_float(rdram, e + meter::meter_value)) / 100.0);
    d.frame.set_stack_arg(rdram, 0x10, std::uint32_t(h));
    // The bar grows upwards: its top moves up by h while its lower end stays at y + 43. With y =
    // 100 and h = 20 it runs from 123 to 143.
    call(rdram, ctx, func_8001A9D4, d.head.slot, x, (y - std::uint32_t(h) + 43) & 0xFFFF, 6);
    d.head.put(0xE7000000, 0);
    d.head.prim(white);
    d.head.mode(0x00404340);
    sprite(rdram, ctx, d, mem_w(rdram, e + meter::first_image), mem_h(rdram, e + meter::first_point),
           mem_h(rdram, e + meter::first_point + 2));
    d.head.put(0xE7000000, 0);
    d.head.mode(0x00404340);
    // Only this last image takes the player's HUD colour; the two before it are drawn in white.
    d.head.prim(rgba_at(rdram, hud + panel::colour));
    sprite(rdram, ctx, d, mem_w(rdram, e + meter::third_image), mem_h(rdram, e + meter::third_point),
           mem_h(rdram, e + meter::third_point + 2));
}

// Does nothing, but its address is still in the registration table, so a call to 0x8001AFFC finds
// a target.
KRAVEL_FUNC(func_8001AFFC) {
    (void)rdram;
    (void)ctx;
}

// The element functions are called by address and share one head slot, so each continues the list
// where the one before stopped. The second player's HUD is drawn only in type 5.
KRAVEL_FUNC(func_80019630) {
    Drawer d(rdram, ctx, 0x28);
    const std::uint32_t g = d.head.slot;
    const std::uint32_t p1 = mem_w(rdram, hud_1_word), p2 = mem_w(rdram, hud_2_word);
    const std::int32_t type = std::int8_t(mem_b(rdram, views::game_type));
    const bool two = type == 5;
    call_at(rdram, ctx, 0x8001AB94, g, p1 + panel::element3::at);
    if (two) call_at(rdram, ctx, 0x8001AB94, g, p2 + panel::element3::at);
    colour(rdram, ctx, white);
    // Resets the sprite scale in both directions, so that a scale left by earlier drawing does not
    // carry over into the elements below.
    store_double(rdram, scale_s, 1.0);
    store_double(rdram, scale_t, 1.0);
    const std::uint32_t flags = views::race + 4;
    if ((mem_h(rdram, flags) & 0x0020) != 0) {
        // Bit 0x0020 is a one-time request: it is cleared as it is served, so the word at offset
        // 28 of both boxes is zeroed once and not on every pass.
        mem_h(rdram, flags) &= ~0x0020;
        mem_w(rdram, box_1 + 28) = 0;
        mem_w(rdram, box_2 + 28) = 0;
    }
    if ((mem_h(rdram, flags) & 0x0002) != 0) {
        const auto player = [&](std::uint32_t p, std::uint32_t lap, std::uint32_t result, bool list) {
            namespace indicator = panel::element4;
            call_at(rdram, ctx, 0x8001A020, g, p + panel::element5::at, lap);
            call_at(rdram, ctx, 0x8001A7FC, g, p + panel::element1::at, p);
            call_at(rdram, ctx, 0x8001A750, g, p + panel::element2::at, p);
            // The warning needs a nonzero indicator state and a result word that is still 0 for
            // this player.
            if (mem_b(rdram, p + indicator::at + indicator::indicator_state) != 0 && mem_w(rdram, result) == 0) {
                call_at(rdram, ctx, 0x8001AC64, g, p + indicator::at);
            }
            call_at(rdram, ctx, 0x8001ADC4, g, p + panel::element6::at, lap);
            if (list) call_at(rdram, ctx, 0x8001B004, g, p + panel::element7::at);
            call_at(rdram, ctx, 0x8001B35C, g, p + panel::element8::at, p);
        };
        // The list panel is left out when two players share the screen.
        player(p1, lap_1, result_1, !two);
        if (two) player(p2, lap_2, result_2, false);
    } else if (type == 3) {
        const std::int32_t state = std::int32_t(mem_w(rdram, views::race_state));
        // The banner takes the place of the HUD: it is reached only with bit 0x0002 clear, in type
        // 3 and in race state 0 or 5.
        if (state == 0 || state == 5) call_at(rdram, ctx, 0x8001BB20, g);
    }
    // Both boxes are drawn on every pass, whichever branch ran, and come last so that they lie on
    // top.
    call_at(rdram, ctx, box, g, box_1);
    call_at(rdram, ctx, box, g, box_2);
}
