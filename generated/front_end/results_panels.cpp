// The results pages after a race and their panels: the three page routines, the background,
// headings, labels, grid boxes and car pictures of the starting grid, the row strips with the
// qualifying line, the finishing times, the time panel, the colour-cycling emblem, the race time
// with its 3D car view, and the series standings table with its sliding points and names panels.
#include "common/convert.h"
#include "front_end/front_end.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
namespace image = kravel::scene::image;

namespace kravel::front_end {
namespace {

// The neighbours, called through the function lookup as the game's calls reach them.
namespace at {
// Entry points of the drawers. The image and sprite variants take a list and a descriptor, so
// picture() can use any of them; the fill and text routines have other arguments.
constexpr std::uint32_t ci8_image_opa = 0x80053394, ci8_sprite_opa_copy = 0x8004A584, ci4_image_opa = 0x80053E7C,
                        ci4_image_xlu = 0x80054290, ci4_sprite_opa = 0x80054AB8, ci4_sprite_xlu = 0x80054DC8,
                        image_mode_opa = 0x800555B4, fill_rect = 0x80055A04, fill_rect_blink = 0x80053318,
                        print_string = 0x8001F790, lit_model = 0x80021B38;
} // namespace at

constexpr std::uint32_t sprintf_at = 0x8006BA04;
constexpr std::uint32_t gu_perspective_f = 0x8006BA60, gu_look_at_f = 0x8006BCF0, gu_mtx_cat_f = 0x8006C0C0,
                        gu_mtx_f2l = 0x8006C230;

constexpr std::uint32_t page_images = 0x8019E100;
// Valid for 0 to 10. A page's fill routine must have written the record in the same pass before it
// is drawn.
constexpr std::uint32_t record(std::uint32_t r) { return page_images + 20 * r; }
// The address results.cpp fills as the cars by place; 0xE8 bytes further lie the matching times.
constexpr std::uint32_t race_results = 0x8019EC20;   // cars by place, +0xE8 the times
constexpr std::uint32_t standings = 0x8019ED50;      // cars, +8 rank index, +16 movement, +24 total, +32 last
constexpr std::uint32_t seed = 0x8019E040;
constexpr std::uint32_t font = 0x8008C6A0, time_font = 0x8008C5F0;
constexpr std::uint32_t qualifying = 0x80097988;
constexpr std::uint32_t no_lap_time = 181000000;

std::uint8_t player_car(std::uint8_t* rdram) { return mem_b(rdram, addr::game_options + 5); }
std::int32_t race_index(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, addr::game_options + 11)); }
std::int32_t player_place(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, addr::game_options + 9)); }
// Indexed by the race itself, whereas func_8002DF78 looks one entry further when it judges the
// player.
std::uint8_t qualifying_total(std::uint8_t* rdram) {
    return mem_b(rdram, qualifying + std::uint32_t(race_index(rdram)));
}
std::uint8_t standing_car(std::uint8_t* rdram, std::uint32_t k) { return mem_b(rdram, standings + k); }

// Shares its state with the generator in results.cpp, so a draw made while a page is on screen
// also moves the sequence for the next race.
std::uint32_t draw(std::uint8_t* rdram) {
    const std::uint32_t s = mem_w(rdram, seed) * 1103515245u + 12345u;
    mem_w(rdram, seed) = s;
    return (s >> 16) & 0x7FFF;
}

// A picture through one of the drawers, from a descriptor at `d` (in the caller's frame).
void picture(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t drawer, std::uint32_t g, std::uint32_t d,
             std::uint16_t w, std::uint16_t h, std::uint16_t tw, std::uint16_t th, std::int32_t x, std::int32_t y,
             std::uint32_t pixels, std::uint32_t palette) {
    put_image_descriptor(rdram, d, w, h, tw, th, std::int16_t(x), std::int16_t(y), pixels, palette);
    call_at(rdram, ctx, drawer, g, d);
}

// The pulse of two colour bytes over 30 frames: +3 red and -11 green for 15 frames, then back.
void pulse(std::uint8_t* rdram, std::uint32_t red, std::uint32_t green, std::uint32_t counter, int sign) {
    const std::uint8_t c = mem_b(rdram, counter);
    if (c < 15) {
        mem_b(rdram, red) = std::uint8_t(mem_b(rdram, red) + 3 * sign);
        mem_b(rdram, green) = std::uint8_t(mem_b(rdram, green) - 11 * sign);
    } else if (c < 30) {
        mem_b(rdram, red) = std::uint8_t(mem_b(rdram, red) - 3 * sign);
        mem_b(rdram, green) = std::uint8_t(mem_b(rdram, green) + 11 * sign);
    }
}
// Keeps the counter in 0 to wrap - 1. Callers advance it after drawing, so pulse() and the picture
// of one frame see the same value.
void count(std::uint8_t* rdram, std::uint32_t counter, std::uint8_t wrap) {
    const std::uint8_t c = std::uint8_t(mem_b(rdram, counter) + 1);
    mem_b(rdram, counter) = c == wrap ? 0 : c;
}

// The texture state of the strips and the emblem: one cycle, translucent, its combiner and colour.
void texture_state(DisplayList& dl, std::uint32_t combine, std::uint32_t primitive) {
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x00504240);
    dl.put(0xFC11FE23, combine);
    dl.put(0xFA000000, primitive);
    dl.put(0xBA001301, 0);
    dl.put(0xBA001001, 0);
    dl.put(0xBA000C02, 0x00002000);
    dl.put(0xBA000903, 0x00000C00);
    dl.put(0xBA000E02, 0);
}

// Grid slot i of a panel: even slots at the left, odd ones at the right and lower.
struct Grid {
    std::int32_t left, right, first, step, correction;
    std::int32_t x(std::uint32_t i) const { return i % 2 == 0 ? left : right; }
    // Adds the full step before each odd slot and the shortened one before each even slot. The
    // labels grid, with 41, 20 and 2, gives 41, 61, 79, 99, so each pair of slots is 38 pixels
    // below the last.
    std::int32_t y(std::uint32_t i) const {
        std::int32_t y = first;
        for (std::uint32_t k = 1; k <= i; k++) y += k % 2 == 0 ? step - correction : step;
        return y;
    }
};
constexpr Grid labels_grid{28, 67, 41, 20, 2}, boxes_grid{48, 88, 35, 17, 1}, cars_grid{45, 85, 33, 20, 2};

// The rectangles come from func_8002D2A8, which the page's fill routine calls, so that must have
// run first. Pages call this last, on top of the rest.
void option_boxes(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g) {
    call_at(rdram, ctx, at::fill_rect_blink, g, addr::choice_box_colour, addr::choice_box_rect);
    call_at(rdram, ctx, at::fill_rect, g, addr::choice_dim_colour, addr::choice_dim_rect);
}

// The three list words a routine copies from a0..a2 into its frame and stores back at its end.
class LocalLists {
public:
    LocalLists(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t size)
        : rdram_(rdram), frame_(ctx, size), from_{arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)} {
        // The addresses in `from_` are remembered here because the argument registers are loaded
        // afresh by the calls that follow.
        for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, g(i)) = mem_w(rdram, from_[i]);
    }
    // Runs before the frame member is released, so the copies are still valid when they are
    // written back, on every way out of the routine.
    ~LocalLists() {
        for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram_, from_[i]) = mem_w(rdram_, g(i));
    }
    // A copy would write the three words back a second time and release the frame twice.
    LocalLists(const LocalLists&) = delete;
    LocalLists& operator=(const LocalLists&) = delete;
    std::uint32_t g(std::uint32_t i) const { return frame_.at(0x30 + 4 * i); }
    // Room after the three words.
    std::uint32_t local(std::uint32_t offset) const { return frame_.at(0x40 + offset); }
    const Frame& frame() const { return frame_; }

private:
    std::uint8_t* rdram_;
    Frame frame_;
    std::uint32_t from_[3];
};

namespace standings_table {
// The view and slide variables live in game memory and keep their values between frames;
// func_8002AD2C moves them by one step per call.
constexpr std::uint32_t view = 0x8019E1F3;           // u8: 0 points, 1 names
constexpr std::uint32_t points_x = 0x8019E1F6;       // s16
constexpr std::uint32_t names_x = 0x8019E1F8;        // s16
constexpr std::uint32_t column = 0x8019E1FC;         // f32
constexpr std::uint32_t slide_step = 0x8008EB90;     // u8
constexpr std::uint32_t points_red = 0x8008EB94, points_green = 0x8008EB98, points_counter = 0x8008EB9C;
constexpr std::uint32_t names_tint = 0x8008EBA4, names_counter = 0x8008EBA0;
constexpr std::uint32_t below_tint = 0x8008EBA8;
constexpr std::uint32_t bar_counter = 0x8008EBAC;
// Two tables of ten words, one entry per car number.
constexpr std::uint32_t name_pixels = 0x8008EF60, name_palettes = 0x8008EF88;
constexpr std::uint32_t last_format = 0x80097384, total_format = 0x8009738C;
constexpr std::uint32_t step_1 = 0x800973B0, step_2 = 0x800973B8;   // f64
} // namespace standings_table

namespace rows {
constexpr std::uint32_t strip_red = 0x8008EB48, strip_green = 0x8008EB4C, strip_counter = 0x8008EB50;
// Set by func_80028DB8 and not cleared there, so once it is 1 the qualifying line stays unlit.
constexpr std::uint32_t latch = 0x8008EB54;
constexpr std::uint32_t time_red = 0x8008EB68, time_green = 0x8008EB6C, time_counter = 0x8008EB70;
constexpr std::uint32_t emblem = 0x8008EB80;         // red, green, blue a word apart
constexpr std::uint32_t emblem_counter = 0x8008EB8C;
// Holds the time worked out for an unfinished race; 0 means that none has been worked out yet.
constexpr std::uint32_t panel_time = 0x8019E1EC;
constexpr std::uint32_t step_a = 0x800973A8, step_b = 0x800973A0;   // f64
constexpr std::uint32_t no_time_text = 0x80097330, time_format = 0x8009733C, panel_format = 0x8009734C;
constexpr std::uint32_t racer_flag = 0x8013FC8E;     // s8
constexpr std::uint32_t third_record = 0x8008B4E8;   // + 96 x race
} // namespace rows

// The model positions of the car view by car number: near (the winner, or the player alone) and
// far (the player beside the winner).
constexpr float near_position[10][3] = {{0, -1, 4}, {0, 0, 0}, {0, -2, 4}, {0, 0, 0}, {0, -1, 0},
                                        {0, -2, 5}, {0, -2, 6}, {0, -2, 8}, {0, -2, 1}, {0, -1, 4}};
constexpr float far_position[10][3] = {{-30, -60, -69}, {-33, -60, -73}, {-33, -62, -72}, {-33, -57, -68},
                                       {-32, -60, -73}, {-32, -60, -73}, {-35, -64, -72}, {-37, -63, -67},
                                       {-32, -59, -69}, {-31, -58, -72}};

} // namespace
} // namespace kravel::front_end

using namespace kravel::front_end;

// ---- Series standings panels ---------------------------------------------------------------

KRAVEL_FUNC(func_8002AD2C) {
    namespace t = standings_table;
    // This routine works on the caller's list word directly and hands the same address on, so
    // every DisplayList opened on it is stored before the next drawer runs.
    const std::uint32_t head = arg(ctx, 0);
    const bool faded_in = (arg(ctx, 1) & 0xFF) != 0, input_on = (arg(ctx, 2) & 0xFF) != 0;
    Frame frame(ctx, 0x40);
    const std::uint32_t d = frame.local(0);
    const std::int8_t code = std::int8_t(mem_b(rdram, addr::pad_1_code));
    // Acts only when the pad code differs from the one kept in `menu_input`, so holding a
    // direction does not restart the slide.
    if (faded_in && input_on && code != std::int8_t(mem_b(rdram, addr::menu_input))) {
        const std::uint8_t view = mem_b(rdram, t::view);
        // Puts both panels at the start of a slide of ten steps. Each start value lies 130 pixels,
        // or 16.25 text columns, from its end: 296 runs down to 166, and 39.25 down to 23.
        const auto start = [&](std::uint8_t to, std::int16_t points, std::int16_t names, float column) {
            mem_b(rdram, t::view) = to;
            mem_h(rdram, t::points_x) = std::uint16_t(points);
            mem_h(rdram, t::names_x) = std::uint16_t(names);
            store_float(rdram, t::column, column);
            mem_b(rdram, t::slide_step) = 0;
            sound_effect_request(rdram, 40, 4);
        };
        if (code == -1 && view == 1) start(0, 296, 164, 39.25f);
        else if (code == 1 && view == 0) start(1, 166, 34, 23.0f);
    }
    // The movement markers stand at x = 142, left of the clip window set next, so they have to be
    // drawn before it.
    call_at(rdram, ctx, 0x8002B128, head);
    {
        DisplayList dl(rdram, head);
        // Clips to x 164 to 294 and y 22 to 182, so that the panel sliding out disappears at the
        // table's edges instead of crossing the page.
        dl.put(0xED290058, 0x004982D8);
        dl.store();
    }
    const auto points_header = [&](std::int32_t x) {
        picture(rdram, ctx, at::ci4_sprite_opa, head, d, 144, 10, 130, 10, x, 22, 0x8035FF68, 0x80360240);
    };
    const auto names_header = [&](std::int32_t x) {
        picture(rdram, ctx, at::ci4_image_opa, head, d, 128, 10, 128, 10, x, 22, 0x8035FCB8, 0x8035FF40);
    };
    // While sliding, both panels are drawn side by side at their moving positions; after ten steps
    // only the chosen one is drawn, at constants equal to the slide's end.
    if (mem_b(rdram, t::slide_step) < 10) {
        const std::int16_t px = std::int16_t(mem_h(rdram, t::points_x)), nx = std::int16_t(mem_h(rdram, t::names_x));
        points_header(px - 1);
        call_at(rdram, ctx, 0x8002B2D8, head, std::uint32_t(std::int32_t(px)), mem_w(rdram, t::column));
        names_header(nx + 1);
        call_at(rdram, ctx, 0x8002B6D0, head, std::uint32_t(std::int32_t(nx)));
        const std::int32_t sign = mem_b(rdram, t::view) == 0 ? -1 : 1;
        mem_h(rdram, t::points_x) = std::uint16_t(mem_h(rdram, t::points_x) + 13 * sign);
        mem_h(rdram, t::names_x) = std::uint16_t(mem_h(rdram, t::names_x) + 13 * sign);
        // A text column is 8 pixels wide, so 1.625 columns match the 13 pixels of the pictures.
        // The value is exact in binary, so ten steps from 39.25 land on exactly 23.
        store_float(rdram, t::column, float(double(load_float(rdram, t::column)) + 1.625 * sign));
        mem_b(rdram, t::slide_step) = std::uint8_t(mem_b(rdram, t::slide_step) + 1);
    } else if (mem_b(rdram, t::view) == 0) {
        points_header(165);
        call_at(rdram, ctx, 0x8002B2D8, head, 166, kravel::translated::bits_of(23.0f));
    } else {
        names_header(165);
        call_at(rdram, ctx, 0x8002B6D0, head, 164);
    }
    // Sets the clip window back to x 0 to 319 and y 8 to 231; without this everything the page
    // draws afterwards would be cut to the table.
    DisplayList dl(rdram, head);
    dl.put(0xED000020, 0x004FC39C);
    dl.store();
}

// Picks the marker by the movement code from func_8002DF78: 0 unchanged, 1 climbed, 2 fallen. A
// row with another code gets no picture. Rows are 19 pixels apart, starting at 37.
KRAVEL_FUNC(func_8002B128) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x40);
    const std::uint32_t d = frame.local(0);
    for (std::uint32_t k = 0; k < 8; k++) {
        const std::uint8_t movement = mem_b(rdram, standings + 16 + k);
        std::uint32_t pixels = 0x803619F8, palette = 0x80361AA0;
        if (movement == 1) pixels = 0x80361D40, palette = 0x80361DE8;
        else if (movement == 2) pixels = 0x80361928, palette = 0x803619D0;
        else if (movement != 0) continue;
        picture(rdram, ctx, at::ci4_sprite_opa, head, d, 32, 10, 19, 10, 142, std::int32_t(37 + 19 * k), pixels,
                palette);
        loop_poll(rdram, ctx);
    }
}

// Draws the points view: for each row the points of the latest race and the total, each with its
// unit picture. Pictures are placed in pixels from `x`, texts from the float `column`, so the
// caller must move both in step.
KRAVEL_FUNC(func_8002B2D8) {
    namespace t = standings_table;
    const std::uint32_t head = arg(ctx, 0);
    const std::int32_t x = std::int16_t(arg(ctx, 1) & 0xFFFF);
    const float column = arg_f(ctx, 2);
    Frame frame(ctx, 0x60);
    const std::uint32_t d = frame.local(0), buffer = frame.local(0x18);
    pulse(rdram, t::points_red, t::points_green, t::points_counter, 1);
    // Column 23 gives pixel 196 for the latest points and 260 for the total.
    const std::int32_t xa = kravel::trunc_w(8.0f * column + 12.0f);
    const std::int32_t xb = kravel::trunc_w(8.0f * (column + 8.0f) + 12.0f);
    const double d1 = load_double(rdram, t::step_1), d2 = load_double(rdram, t::step_2);
    float u = 1.25f;
    for (std::uint32_t k = 0; k < 8; k++) {
        // The text row is a running sum with corrections at rows 0, 1, 4 and 6. Each step is
        // computed in double and narrowed to float, and the pen position is truncated, so a change
        // in this arithmetic can move a text by a pixel.
        if (k == 0) u = float(double(u) + d2);
        else if (k == 1 || k == 4 || k == 6) u = float(double(u) - d2);
        // The player's row is tested first, so it pulses even when its total lies below the
        // threshold; other rows under the threshold turn grey.
        if (standing_car(rdram, k) == player_car(rdram)) {
            set_text_colour(rdram, mem_b(rdram, t::points_red), mem_b(rdram, t::points_green), 0, 255);
        } else if (mem_b(rdram, standings + 24 + k) < qualifying_total(rdram)) {
            set_text_colour(rdram, 150, 150, 150, 255);
        } else {
            set_text_colour(rdram, 255, 255, 255, 255);
        }
        const std::int32_t row_y = std::int32_t(37 + 19 * k);
        picture(rdram, ctx, at::ci4_sprite_xlu, head, d, 32, 10, 25, 10, x, row_y, 0x80360D50, 0x80360DF8);
        const std::int32_t y = kravel::trunc_w((u + 1.0f) * 16.0f);
        // The buffer is shared by both texts, so the first must be printed before the second is
        // formatted.
        call_at(rdram, ctx, sprintf_at, buffer, t::last_format, mem_b(rdram, standings + 32 + k));
        set_pen(rdram, xa, y);
        call_at(rdram, ctx, at::print_string, head, buffer, font);
        picture(rdram, ctx, at::ci4_image_xlu, head, d, 32, 5, 32, 5, x + 66, row_y + 5, 0x80364C28, 0x80364C80);
        call_at(rdram, ctx, sprintf_at, buffer, t::total_format, mem_b(rdram, standings + 24 + k));
        set_pen(rdram, xb, y);
        call_at(rdram, ctx, at::print_string, head, buffer, font);
        u = float(double(u) + d1);
        loop_poll(rdram, ctx);
    }
    // Advanced once per call, after the rows, to stay in step with the single pulse() at the top.
    count(rdram, t::points_counter, 30);
}

// Draws the names view, with a picture and palette looked up by car number. The player's name and
// names below the threshold go through the tinting drawer func_8002B8F0, the others through the
// plain one.
KRAVEL_FUNC(func_8002B6D0) {
    namespace t = standings_table;
    const std::uint32_t head = arg(ctx, 0);
    const std::int32_t x = std::int16_t(arg(ctx, 1) & 0xFFFF);
    Frame frame(ctx, 0x40);
    const std::uint32_t d = frame.local(0);
    // Here the tint is four adjacent bytes, red first, so green is the next byte and not a
    // separate word as in the points view.
    pulse(rdram, t::names_tint, t::names_tint + 1, t::names_counter, 1);
    for (std::uint32_t k = 0; k < 8; k++) {
        const std::uint32_t m = standing_car(rdram, k);
        put_image_descriptor(rdram, d, 128, 8, 127, 8, std::int16_t(x), std::int16_t(38 + 19 * k),
                             mem_w(rdram, t::name_pixels + 4 * m), mem_w(rdram, t::name_palettes + 4 * m));
        if (m == player_car(rdram)) call_at(rdram, ctx, 0x8002B8F0, head, d, t::names_tint);
        else if (mem_b(rdram, standings + 24 + k) < qualifying_total(rdram)) call_at(rdram, ctx, 0x8002B8F0, head, d, t::below_tint);
        else call_at(rdram, ctx, at::ci4_sprite_xlu, head, d);
        loop_poll(rdram, ctx);
    }
    count(rdram, t::names_counter, 30);
}

// Draws a 4-bit picture like the plain drawers but with a primitive colour read from four bytes at
// `rgba`. The descriptor is read in the layout of put_image_descriptor: six halfwords, then the
// pixel and palette addresses.
KRAVEL_FUNC(func_8002B8F0) {
    const std::uint32_t head = arg(ctx, 0), d = arg(ctx, 1), rgba = arg(ctx, 2);
    const std::uint32_t w = mem_h(rdram, d), h = mem_h(rdram, d + 2), tw = mem_h(rdram, d + 4), th = mem_h(rdram, d + 6);
    const std::int32_t x = std::int16_t(mem_h(rdram, d + 8)), y = std::int16_t(mem_h(rdram, d + 10));
    const std::uint32_t pixels = mem_w(rdram, d + 12), palette = mem_w(rdram, d + 16);
    // Assembled byte by byte, so red ends up in the top eight bits whatever the byte order of the
    // host.
    const std::uint32_t colour = std::uint32_t(mem_b(rdram, rgba)) << 24 | std::uint32_t(mem_b(rdram, rgba + 1)) << 16 |
                                 std::uint32_t(mem_b(rdram, rgba + 2)) << 8 | mem_b(rdram, rgba + 3);
    DisplayList dl(rdram, head);
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x00504240);
    dl.put(0xFC11FE23, 0xFFFFF3F9);
    dl.put(0xFA000000, colour);
    dl.put(0xBA001301, 0);
    dl.put(0xBA001001, 0);
    dl.put(0xBA000C02, 0x00002000);
    dl.put(0xBA000903, 0x00000C00);
    // The sixteen palette colours are loaded into the upper half of texture memory before the
    // texels, and palette lookup is switched on only after that load.
    dl.put(0xFD100000, palette);
    dl.put(0xE8000000, 0);
    dl.put(0xF5000100, 0x07000000);
    dl.put(0xE6000000, 0);
    dl.put(0xF0000000, 0x0703C000);
    dl.put(0xE7000000, 0);
    dl.put(0xBA000E02, 0x00008000);
    image::load_and_draw(dl, {image::Texels::ci4, pixels, w, 0, 0, std::int32_t(w), std::int32_t(h), x, y,
                              std::int32_t(tw), std::int32_t(th)});
    dl.put(0xE7000000, 0);
    dl.store();
}

// Blinks a bar on the player's row: drawn for counter values 0 to 9, left out for 10 to 19.
// func_800285B0 calls it after the standings table, so the bar lands on top of that row.
KRAVEL_FUNC(func_8002C1E8) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x40);
    if (mem_b(rdram, standings_table::bar_counter) < 10) {
        for (std::uint32_t k = 0; k < 8; k++) {
            if (standing_car(rdram, k) != player_car(rdram)) continue;
            picture(rdram, ctx, at::ci4_image_opa, head, frame.local(0), 128, 11, 128, 11, 164,
                    std::int32_t(36 + 19 * k), 0x80365BE0, 0x80365EA8);
            break;
        }
    }
    count(rdram, standings_table::bar_counter, 20);
}

// ---- Race time and car view ----------------------------------------------------------------

KRAVEL_FUNC(func_80029F70) {
    LocalLists lists(rdram, ctx, 0x90);
    const std::uint32_t g0 = lists.g(0), d = lists.local(0), buffer = lists.local(0x18);
    picture(rdram, ctx, at::ci4_image_opa, g0, d, 112, 40, 112, 20, 141, 141, 0x80366750, 0x80367018);
    set_text_colour(rdram, 255, 255, 255, 255);
    const std::uint32_t race = addr::player_race_times;
    if (mem_b(rdram, race + 1) > mem_b(rdram, race)) {
        format_time(rdram, ctx, lists.frame(), buffer, 0x80097368, mem_w(rdram, race + 0x3C));
    } else {
        format_text(rdram, ctx, buffer, 0x8009735C);
    }
    set_pen(rdram, 145, 161);
    call_at(rdram, ctx, at::print_string, g0, buffer, time_font);
    // Passes the addresses of the local copies, so the advances made by the car view come back
    // here before the destructor hands them to the caller.
    call_at(rdram, ctx, 0x8002A0D0, g0, lists.g(1), lists.g(2), 1);
}

// Sets up a small 3D view and draws one or two cars in it. Mode 0 shows the player's car alone at
// the near position; any other mode shows the winner near and the player far.
KRAVEL_FUNC(func_8002A0D0) {
    const std::uint8_t mode = std::uint8_t(arg(ctx, 3));
    LocalLists lists(rdram, ctx, 0x160);
    const Frame& frame = lists.frame();
    const std::uint32_t g0 = lists.g(0), g1 = lists.g(1), g2 = lists.g(2);
    const std::uint32_t perspective = lists.local(0), view = lists.local(0x40), product = lists.local(0x80);
    const std::uint32_t normaliser = lists.local(0xC0), position = lists.local(0xC4), second = lists.local(0xD0);
    {
        DisplayList dl(rdram, g0);
        dl.put(0xE7000000, 0);
        dl.put(0xBA001402, 0);
        // Switches on perspective correction for textures, then sets the viewport and a clip
        // window of x 130 to 299 and y 30 to 199, so the models cannot cover the rest of the page.
        dl.put(0xBA001301, 0x00080000);
        dl.put(0x03800010, 0x8008EAE0);
        dl.put(0xED208078, 0x004AC31C);
        dl.store();
    }
    // Near plane 5, far plane 500 and scale 3 go on the stack because only the first four argument
    // words travel in registers. The calls share the slots from 0x10 on, so each set is written
    // just before its own call.
    frame.set_stack_arg(rdram, 0x10, bits_of(5.0f));
    frame.set_stack_arg(rdram, 0x14, bits_of(500.0f));
    frame.set_stack_arg(rdram, 0x18, bits_of(3.0f));
    call_at(rdram, ctx, gu_perspective_f, perspective, normaliser, bits_of(55.0f), bits_of(1.0f));
    // The eye stands at (55, 15, 70), looks at the origin and has y as its up direction.
    const float at_up[6] = {0, 0, 0, 0, 1.0f, 0};
    for (std::uint32_t i = 0; i < 6; i++) frame.set_stack_arg(rdram, 0x10 + 4 * i, bits_of(at_up[i]));
    call_at(rdram, ctx, gu_look_at_f, view, bits_of(55.0f), bits_of(15.0f), bits_of(70.0f));
    // View comes first and perspective second in the product, which is loaded as one projection
    // matrix.
    call_at(rdram, ctx, gu_mtx_cat_f, view, perspective, product);
    // The fixed-point result goes into the matrix area whose next free address is kept in g1.
    call_at(rdram, ctx, gu_mtx_f2l, product, mem_w(rdram, g1));
    {
        DisplayList dl(rdram, g0);
        dl.put(0xBC00000E, mem_h(rdram, normaliser));
        dl.put(0x01030040, mem_w(rdram, g1));
        dl.store();
    }
    // Claims the 64 bytes just used. It has to follow both the conversion and the load command,
    // which read the unadvanced address, and precede the models, which receive g1 as well.
    mem_w(rdram, g1) += 64;
    // One model: the car at `at`, the second pass at `pass` (0 for none).
    const auto model = [&](std::uint32_t car, const float (&at)[10][3], bool second_pass, std::uint32_t palette) {
        // The position tables have ten rows, so a larger car number draws nothing.
        if (car > 9) return;
        for (std::uint32_t i = 0; i < 3; i++) store_float(rdram, position + 4 * i, at[car][i]);
        // The second pass uses the same x and z with y lowered by 5: car 0 at the far position has
        // y -60 and -65.
        if (second_pass) {
            store_float(rdram, second, at[car][0]);
            store_float(rdram, second + 4, float(double(at[car][1]) - 5.0));
            store_float(rdram, second + 8, at[car][2]);
        }
        const std::uint32_t words[8] = {position, 0x80097378, second_pass ? second : 0, 0, second_pass ? 1u : 0u,
                                        palette, 150, 0};
        for (std::uint32_t i = 0; i < 8; i++) frame.set_stack_arg(rdram, 0x10 + 4 * i, words[i]);
        call_at(rdram, ctx, at::lit_model, g0, g1, g2, car);
    };
    const std::uint32_t palette = mem_b(rdram, addr::game_options + 7);
    if (mode == 0) {
        model(player_car(rdram), near_position, false, palette);
    } else {
        // The first entry of the cars by place is the winner.
        model(mem_b(rdram, race_results), near_position, false, 0);
        model(player_car(rdram), far_position, true, palette);
    }
    // Widens the clip window again to x 0 to 319 and y 8 to 231 for what the page draws next.
    DisplayList dl(rdram, g0);
    dl.put(0xED000020, 0x004FC39C);
    dl.store();
}

// ---- Results rows, times and emblem --------------------------------------------------------

KRAVEL_FUNC(func_80028DB8) {
    const bool animate = arg(ctx, 1) != 0;
    LocalList list(rdram, ctx, 0x20);
    DisplayList dl(rdram, list.g());
    texture_state(dl, 0xFFFFF3F9, 0x7171718C);
    // The small texture is loaded once for all strips; the loop changes only the primitive colour
    // and the rectangle.
    dl.put(0xFD680007, 0x8035A000);
    dl.put(0xF5680200, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x0701E010);
    dl.put(0xE7000000, 0);
    dl.put(0xF5600200, 0x00080200);
    dl.put(0xF2000000, 0x0003C010);
    const std::int32_t series_class = std::int8_t(mem_b(rdram, addr::game_options + 4)), race = race_index(rdram);
    // Race 3 of class 0 and race 4 of the other classes set the latch, which switches the line off
    // from this frame on.
    if ((series_class == 0 && race == 3) || (series_class != 0 && race == 4)) mem_b(rdram, rows::latch) = 1;
    if (animate) pulse(rdram, rows::strip_red, rows::strip_green, rows::strip_counter, -1);
    bool highlighted = false;
    for (std::uint32_t i = 0; i < 8; i++) {
        const std::uint32_t y = 46 + 19 * i, x0 = i % 2 == 0 ? 88 : 128;
        std::uint32_t colour = 0x7171718C;
        // Looks at the total of the row below strip i, hence 25 and not 24, and stops at i = 6
        // because row 8 would read the next column. With totals 30, 24, 12, 9 and a threshold of
        // 12, strip 2 lights up. `highlighted` keeps the lower strips plain, which relies on
        // totals in falling order.
        if (animate && i <= 6 && !highlighted && mem_b(rdram, standings + 25 + i) < qualifying_total(rdram) &&
            mem_b(rdram, rows::latch) == 0) {
            colour = std::uint32_t(mem_b(rdram, rows::strip_red)) << 24 | std::uint32_t(mem_b(rdram, rows::strip_green)) << 16 |
                     0x8C;
            highlighted = true;
        }
        dl.put(0xFA000000, colour);
        dl.put(0xE4000000 | (293 * 4) << 12 | (y + 5) * 4, (x0 * 4) << 12 | y * 4);
        dl.put(0xB4000000, 0);
        dl.put(0xB3000000, 0x04000400);
        loop_poll(rdram, ctx);
    }
    dl.put(0xE7000000, 0);
    dl.store();
    if (animate) count(rdram, rows::strip_counter, 30);
}

// Prints the eight times that lie 0xE8 bytes behind the cars, so `results` must be the race
// results and not the standings, which have no times there.
KRAVEL_FUNC(func_80029514) {
    const std::uint32_t results = arg(ctx, 1);
    LocalList list(rdram, ctx, 0x60);
    const std::uint32_t g = list.g(), buffer = list.local(0);
    pulse(rdram, rows::time_red, rows::time_green, rows::time_counter, 1);
    const double a = load_double(rdram, rows::step_a), b = load_double(rdram, rows::step_b);
    float f = 1.25f;
    for (std::uint32_t i = 0; i < 8; i++) {
        // The same scheme of running row positions as in func_8002B2D8, with its own step
        // constants.
        if (i == 0) f = float(double(f) + a);
        else if (i == 1 || i == 4 || i == 6) f = float(double(f) - a);
        if (std::int32_t(i + 1) == player_place(rdram)) {
            set_text_colour(rdram, mem_b(rdram, rows::time_red), mem_b(rdram, rows::time_green), 0, 255);
        } else {
            set_text_colour(rdram, 208, 208, 208, 255);
        }
        const std::uint32_t t = mem_w(rdram, results + 0xE8 + 4 * i);
        // Compared for equality only; a larger time is still printed as a time.
        if (t == no_lap_time) format_text(rdram, ctx, buffer, rows::no_time_text);
        else format_time(rdram, ctx, list.frame(), buffer, rows::time_format, t);
        set_pen(rdram, 178, kravel::trunc_w((f + 1.0f) * 16.0f));
        call_at(rdram, ctx, at::print_string, g, buffer, font);
        f = float(double(f) + b);
        loop_poll(rdram, ctx);
    }
    count(rdram, rows::time_counter, 30);
}

// Draws the time panel of the race page in three layers: coloured bar, mask picture, text. A
// finished race shows a recorded time, an unfinished one an estimate that is worked out once and
// kept.
KRAVEL_FUNC(func_800297DC) {
    LocalList list(rdram, ctx, 0x60);
    const std::uint32_t g = list.g(), colour = list.local(0), rect = list.local(4), buffer = list.local(0x10);
    mem_w(rdram, colour) = 0xFF6308FF;
    const std::int16_t r[4] = {149, 119, 293, 128};
    for (std::uint32_t i = 0; i < 4; i++) mem_h(rdram, rect + 2 * i) = std::uint16_t(r[i]);
    call_at(rdram, ctx, at::fill_rect, g, colour, rect);
    call_at(rdram, ctx, 0x8002BE5C, g);
    set_text_colour(rdram, 255, 255, 255, 255);
    const std::uint32_t race = addr::player_race_times;
    const std::uint8_t laps = mem_b(rdram, race), n = mem_b(rdram, race + 1), how = mem_b(rdram, race + 3);
    std::uint32_t t = 0;
    if (laps < n) {
        // The byte at +3, read as the place in func_8002D4B0, selects which of two recorded times
        // is shown: +0x3C for 1, otherwise +0x40.
        t = mem_w(rdram, race + (how == 1 ? 0x3C : 0x40));
    } else {
        // Two of the estimates contain a random draw. Keeping the result stops the time from
        // changing with each frame and the shared seed from moving; it has to be 0 again before
        // another unfinished race is shown.
        t = mem_w(rdram, rows::panel_time);
        if (t == 0) {
            if (std::int8_t(mem_b(rdram, rows::racer_flag)) != -1) {
                t = mem_w(rdram, race + 0x40);
            } else if (n < 2) {
                const std::uint32_t drawn = draw(rdram);
                t = mem_w(rdram, rows::third_record + std::uint32_t(96 * race_index(rdram))) + drawn;
            } else if (how == 1) {
                // func_8002D8CC takes no arguments and returns its estimate in the result
                // register.
                t = std::uint32_t(call_at(rdram, ctx, 0x8002D8CC));
            } else {
                // A bound above any expected lap time. At least one lap is read, because n is 2 or
                // more here.
                std::uint32_t m = 1000000000;
                for (std::uint32_t k = 1; k < n; k++) {
                    const std::uint32_t lap = mem_w(rdram, race + 4 + 4 * k);
                    if (lap < m) m = lap;
                    loop_poll(rdram, ctx);
                }
                // The best lap multiplied by the number of laps, less 0 to 32767. Laps of 41000000
                // and 40000000 in a race of three give 120000000 before the draw.
                t = m * laps - draw(rdram);
            }
            mem_w(rdram, rows::panel_time) = t;
        }
    }
    format_time(rdram, ctx, list.frame(), buffer, rows::panel_format, t);
    set_pen(rdram, 172, 118);
    call_at(rdram, ctx, at::print_string, g, buffer, font);
}

// Cycles the emblem's colour over 45 frames in three phases of 15. A step of 17 moves a byte by
// 255 per phase, so a start at full red passes through full green and full blue and returns
// exactly.
KRAVEL_FUNC(func_80029B6C) {
    LocalList list(rdram, ctx, 0x20);
    const std::uint32_t red = rows::emblem, green = rows::emblem + 4, blue = rows::emblem + 8;
    const std::uint8_t c = mem_b(rdram, rows::emblem_counter);
    const auto add = [&](std::uint32_t at, int v) { mem_b(rdram, at) = std::uint8_t(mem_b(rdram, at) + v); };
    // Each phase lowers one byte and raises another by the same amount, so the stored bytes must
    // start at matching ends of the range or they wrap.
    if (c < 15) add(red, -17), add(green, 17);
    else if (c < 30) add(green, -17), add(blue, 17);
    else if (c < 45) add(red, 17), add(blue, -17);
    DisplayList dl(rdram, list.g());
    texture_state(dl, 0xFFFFF7FB,
                  std::uint32_t(mem_b(rdram, red)) << 24 | std::uint32_t(mem_b(rdram, green)) << 16 |
                      std::uint32_t(mem_b(rdram, blue)) << 8 | 0xFF);
    dl.put(0xFD88002F, 0x80359608);
    dl.put(0xF5880C00, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x070BE0D0);
    dl.put(0xE7000000, 0);
    dl.put(0xF5800C00, 0x00080200);
    dl.put(0xF2000000, 0x0017C0D0);
    dl.put(0xE44801C4, 0x0033C0E8);
    dl.put(0xB4000000, 0);
    dl.put(0xB3000000, 0x04000400);
    dl.put(0xE7000000, 0);
    dl.store();
    // Advanced after the colour has been used; 45 is also the length of the cycle above, and the
    // two must stay equal.
    count(rdram, rows::emblem_counter, 45);
}

// ---- Results pages ------------------------------------------------------------------------

KRAVEL_FUNC(func_80028298) {
    LocalList list(rdram, ctx, 0x20);
    const std::uint32_t g = list.g();
    call_at(rdram, ctx, 0x8002CBD4);
    call_at(rdram, ctx, 0x80028710, g);
    call_at(rdram, ctx, 0x8002BC28, g);
    if (std::int8_t(mem_b(rdram, addr::game_type)) == 4) call_at(rdram, ctx, 0x8002A8F0, g);
    call_at(rdram, ctx, at::ci4_image_xlu, g, record(0));
    call_at(rdram, ctx, 0x80028950, g);
    call_at(rdram, ctx, 0x80028C9C, g);
    call_at(rdram, ctx, 0x800289D4, g);
    // With 0 the strips stay plain, since the qualifying line belongs to the standings page.
    call_at(rdram, ctx, 0x80028DB8, g, 0);
    call_at(rdram, ctx, 0x80029250, g, race_results);
    call_at(rdram, ctx, 0x80029474, g);
    call_at(rdram, ctx, 0x80029514, g, race_results);
    call_at(rdram, ctx, at::ci4_image_xlu, g, record(1));
    call_at(rdram, ctx, at::ci4_image_opa, g, record(2));
    call_at(rdram, ctx, 0x80029A94, g, 0);
    call_at(rdram, ctx, at::ci4_image_opa, g, record(3));
    call_at(rdram, ctx, at::ci4_image_opa, g, record(5));
    option_boxes(rdram, ctx, g);
}

// The race page for types 1 and 3. It carries three list words and not one, because the car view
// needs the matrix area and a further list besides the display list.
KRAVEL_FUNC(func_800283D4) {
    LocalLists lists(rdram, ctx, 0x40);
    const std::uint32_t g = lists.g(0);
    call_at(rdram, ctx, 0x8002CD88);
    call_at(rdram, ctx, 0x80028710, g);
    call_at(rdram, ctx, 0x8002BC28, g);
    call_at(rdram, ctx, 0x80028C9C, g);
    call_at(rdram, ctx, at::ci4_image_xlu, g, record(0));
    call_at(rdram, ctx, 0x800289D4, g);
    call_at(rdram, ctx, 0x80029250, g, race_results);
    call_at(rdram, ctx, 0x800297DC, g);
    call_at(rdram, ctx, at::ci4_image_xlu, g, record(1));
    call_at(rdram, ctx, at::ci4_image_opa, g, record(2));
    call_at(rdram, ctx, at::ci4_sprite_opa, g, record(4));
    call_at(rdram, ctx, 0x80029A94, g, 0);
    for (std::uint32_t r : {3u, 5u, 6u}) call_at(rdram, ctx, at::ci4_image_opa, g, record(r));
    call_at(rdram, ctx, 0x8002C080, g);
    call_at(rdram, ctx, 0x80029B6C, g);
    call_at(rdram, ctx, at::ci4_sprite_opa, g, record(7));
    call_at(rdram, ctx, at::ci4_sprite_opa, g, record(8));
    // The winner sees the single-car view; in any other place the player's time and the two-car
    // view are drawn.
    if (player_place(rdram) == 1) call_at(rdram, ctx, 0x80029E98, g, lists.g(1), lists.g(2));
    else call_at(rdram, ctx, 0x80029F70, g, lists.g(1), lists.g(2));
    // Record 10 was filled for type 1 only, so this test protects against drawing a picture left
    // by another page.
    if (std::int8_t(mem_b(rdram, addr::game_type)) == 1) call_at(rdram, ctx, at::ci4_image_opa, g, record(10));
    option_boxes(rdram, ctx, g);
}

// The series standings page. It reuses the strips, car pictures and place number of the other
// pages with the standings as their source and adds the table of sliding panels.
KRAVEL_FUNC(func_800285B0) {
    const std::uint32_t faded_in = arg(ctx, 1) & 0xFF, input_on = arg(ctx, 2) & 0xFF;
    LocalList list(rdram, ctx, 0x20);
    const std::uint32_t g = list.g();
    call_at(rdram, ctx, 0x8002D0C4);
    call_at(rdram, ctx, 0x80028710, g);
    call_at(rdram, ctx, 0x8002BC28, g);
    call_at(rdram, ctx, 0x80028C9C, g);
    call_at(rdram, ctx, 0x8002A8F0, g);
    call_at(rdram, ctx, 0x80028DB8, g, 1);
    call_at(rdram, ctx, at::ci4_image_xlu, g, record(0));
    call_at(rdram, ctx, 0x80028B04, g);
    // Works with either address because both blocks begin with eight car bytes in display order.
    call_at(rdram, ctx, 0x80029250, g, standings);
    call_at(rdram, ctx, at::ci4_image_xlu, g, record(1));
    call_at(rdram, ctx, at::ci4_image_opa, g, record(2));
    call_at(rdram, ctx, at::ci4_sprite_opa, g, record(4));
    call_at(rdram, ctx, 0x80029A94, g, 1);
    call_at(rdram, ctx, at::ci4_image_opa, g, record(3));
    call_at(rdram, ctx, at::ci4_image_opa, g, record(5));
    call_at(rdram, ctx, 0x8002AD2C, g, faded_in, input_on);
    // As long as the entry is not done, record 10 and the blinking bar on the player's row are
    // shown as well.
    if (mem_b(rdram, addr::frontend_entry_done) == 0) {
        call_at(rdram, ctx, at::ci4_image_opa, g, record(10));
        call_at(rdram, ctx, 0x8002C1E8, g);
    }
    option_boxes(rdram, ctx, g);
}

// Lays the background from a single 16 by 16 picture over an area of 137 by 189 pixels that starts
// at row 8. The palette is loaded by hand here, in the same sequence as in func_8002B8F0.
KRAVEL_FUNC(func_80028710) {
    LocalList list(rdram, ctx, 0x20);
    call_at(rdram, ctx, at::image_mode_opa, list.g());
    DisplayList dl(rdram, list.g());
    dl.put(0xFD100000, 0x80363E50);
    dl.put(0xE8000000, 0);
    dl.put(0xF5000100, 0x07000000);
    dl.put(0xE6000000, 0);
    dl.put(0xF0000000, 0x0703C000);
    dl.put(0xE7000000, 0);
    dl.put(0xBA000E02, 0x00008000);
    image::load_and_draw(dl, {image::Texels::ci4, 0x80363DC8, 16, 0, 0, 16, 16, 0, 8, 137, 189});
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_80028950) {
    LocalList list(rdram, ctx, 0x40);
    picture(rdram, ctx, at::ci4_image_opa, list.g(), list.local(0), 112, 11, 112, 11, 182, 22, 0x80360AB8, 0x80360D28);
}

// Slot i takes label i from the two tables of eight words, so these labels follow the places
// without regard to ties.
KRAVEL_FUNC(func_800289D4) {
    LocalList list(rdram, ctx, 0x40);
    for (std::uint32_t i = 0; i < 8; i++) {
        picture(rdram, ctx, at::ci4_image_xlu, list.g(), list.local(0), 32, 9, 32, 9, labels_grid.x(i),
                labels_grid.y(i), mem_w(rdram, 0x8008EAF0 + 4 * i), mem_w(rdram, 0x8008EB10 + 4 * i));
        loop_poll(rdram, ctx);
    }
}

// Labels by shared rank: for rank indices 0, 1, 1, 3 the second and third slots show the same
// label and the fourth shows label 3. The first slot has a picture of its own, as its index is 0
// in any case.
KRAVEL_FUNC(func_80028B04) {
    LocalList list(rdram, ctx, 0x40);
    for (std::uint32_t i = 0; i < 8; i++) {
        std::uint32_t pixels = 0x80361258, palette = 0x803612F0;
        if (i != 0) {
            const std::uint32_t label = mem_b(rdram, standings + 8 + i);
            pixels = mem_w(rdram, 0x8008EAF0 + 4 * label);
            palette = mem_w(rdram, 0x8008EB10 + 4 * label);
        }
        picture(rdram, ctx, at::ci4_image_xlu, list.g(), list.local(0), 32, 9, 32, 9, labels_grid.x(i),
                labels_grid.y(i), pixels, palette);
        loop_poll(rdram, ctx);
    }
}

KRAVEL_FUNC(func_80028C9C) {
    LocalList list(rdram, ctx, 0x40);
    for (std::uint32_t i = 0; i < 8; i++) {
        picture(rdram, ctx, at::ci4_sprite_opa, list.g(), list.local(0), 48, 25, 38, 25, boxes_grid.x(i),
                boxes_grid.y(i), 0x80361AC8, 0x80361D28);
        loop_poll(rdram, ctx);
    }
}

// Reveals the car pictures one after another and then keeps all eight. `cars` may point at any
// block that begins with eight car numbers in slot order.
KRAVEL_FUNC(func_80029250) {
    const std::uint32_t cars = arg(ctx, 1);
    LocalList list(rdram, ctx, 0x40);
    constexpr std::uint32_t reveal = 0x8008EAD8;
    const std::uint8_t c = mem_b(rdram, reveal);
    // Nothing shows for counts 0 to 6, then one more car every third frame: 1 at count 7, 2 at 10,
    // 7 at 25 to 27 and 8 from 28 on.
    const std::uint32_t shown = c < 7 ? 0 : c >= 28 ? 8 : 1 + (c - 7) / 3;
    for (std::uint32_t i = 0; i < shown; i++) {
        const std::uint32_t car = mem_b(rdram, cars + i);
        picture(rdram, ctx, at::ci8_sprite_opa_copy, list.g(), list.local(0), 40, 25, 38, 25, cars_grid.x(i), cars_grid.y(i),
                mem_w(rdram, 0x8008EEB0 + 4 * car), mem_w(rdram, 0x8008EED8 + 4 * car));
        loop_poll(rdram, ctx);
    }
    // The counter stops at 28 and is not reset here; it must be set back to 0 for the reveal to
    // play again.
    if (c < 28) mem_b(rdram, reveal) = std::uint8_t(c + 1);
}

// Places the marker beside the player's row, with the height taken from a table of halfwords by
// place. The place counts from 1, so option byte 9 must have been set by func_8002D4B0.
KRAVEL_FUNC(func_80029474) {
    LocalList list(rdram, ctx, 0x40);
    const std::int32_t y = mem_h(rdram, 0x8008EB58 + std::uint32_t(2 * (player_place(rdram) - 1)));
    picture(rdram, ctx, at::ci4_sprite_opa, list.g(), list.local(0), 32, 10, 29, 10, 145, y, 0x80361858, 0x80361900);
}

// Draws the player's place number as one cell of a picture strip: the finishing place of the race,
// or with a nonzero second argument the shared rank in the standings.
KRAVEL_FUNC(func_80029A94) {
    const std::uint32_t head = arg(ctx, 0);
    const bool standing = (arg(ctx, 1) & 0xFF) != 0;
    Frame frame(ctx, 0x20);
    std::int32_t n = player_place(rdram) - 1;
    if (standing) {
        bool found = false;
        for (std::uint32_t k = 0; k < 8; k++) {
            if (standing_car(rdram, k) == player_car(rdram)) n = mem_b(rdram, standings + 8 + k), found = true;
        }
        // Without a row for the player's car there is no rank to show, and nothing is drawn.
        if (!found) return;
    }
    // Cells are 24 columns wide: index 2, the third place, covers columns 48 to 72.
    const std::uint32_t c0 = std::uint32_t(24 * n) & 0xFFFF;
    frame.set_stack_arg(rdram, 0x10, (c0 + 24) & 0xFFFF);
    call_at(rdram, ctx, 0x80037DA0, head, 0x8008EB74, 0x8008EB78, c0);
}

// The winner's variant of the panel: two pictures and the car view in mode 0. Record 9 comes from
// func_8002CD88, so this works only on the page that has called it.
KRAVEL_FUNC(func_80029E98) {
    LocalLists lists(rdram, ctx, 0x60);
    const std::uint32_t g0 = lists.g(0);
    picture(rdram, ctx, at::ci4_sprite_opa, g0, lists.local(0), 48, 47, 35, 47, 146, 135, 0x80364190, 0x80364600);
    call_at(rdram, ctx, at::ci8_image_opa, g0, record(9));
    call_at(rdram, ctx, 0x8002A0D0, g0, lists.g(1), lists.g(2), 0);
}
