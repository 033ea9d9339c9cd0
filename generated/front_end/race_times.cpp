// The race-times screen after a race (page 0 of screens 0 to 4): the record set-up that puts the
// last race's lap and race times into the tables of its race, the three-letter name entry of a
// new record, and the screen itself with its picture, labels, place frame, marks and time rows.
#include "common/convert.h"
#include "front_end/front_end.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;

namespace kravel::front_end {
namespace {

constexpr std::uint32_t sprintf_at = 0x8006BA04;
constexpr std::uint32_t bzero_at = 0x8006C4A0;

namespace records {
// Each table holds five u32 times at +0, five car bytes at +20 and five four-byte names at +25, 45
// bytes in all, so a 48-byte table has three to spare. A race's race table starts 48 bytes after
// its lap table.
constexpr std::uint32_t tables = 0x8008B4B0;   // per race: lap table, then race table, 48 bytes each
constexpr std::uint32_t table_size = 48, race_stride = 96;
constexpr std::uint32_t cars = 20, names = 25;
constexpr std::uint32_t default_name_ptr = 0x8008EDDC;
constexpr std::uint32_t race_index = 0x8013FF9B;   // s8, options +11
constexpr std::uint32_t car = 0x8013FF95;          // options +5
constexpr std::uint32_t place = 0x8013FF99;        // options +9
} // namespace records

namespace entry {
constexpr std::uint32_t stick_repeat = 0x8019E3FA;
constexpr std::uint32_t length = 0x8008EDD4;
// Four bytes, three letters and a zero; the pointer at default_name_ptr begins right behind them,
// so no index above 3 may be written here.
constexpr std::uint32_t name = 0x8008EDD8;
constexpr std::uint32_t char_index = 0x8008EE24;   // s8
// The alphabet index of each typed letter, kept so that deleting a letter can put the cursor back
// on it.
constexpr std::uint32_t history = 0x8008EE28;      // s8[3]
constexpr std::uint32_t save_race = 0x8019FC10;
constexpr std::uint32_t alphabet = 0x80097028;     // 42 characters, the last the end mark
constexpr std::int32_t end_mark = 41;
constexpr std::uint32_t font = 0x8008C0EC;
constexpr std::uint32_t buttons = 0x8019EE02;      // MenuInput: pad 1's newly pressed buttons
} // namespace entry

namespace screen {
constexpr std::uint32_t images = 0x8019E358;   // seven descriptors, 20 bytes apart
constexpr std::uint32_t image(std::uint32_t i) { return images + 20 * i; }
constexpr std::uint32_t font = 0x8008C6A0;
constexpr std::uint32_t labels = 0x8008EDB0, labels_second = 0x8008EDE0;
constexpr std::uint32_t label_colour = 0x8008EE14;
constexpr std::uint32_t place_colour = 0x8008EE18, place_rect = 0x8008EE1C;
constexpr std::uint32_t marks = 0x8008EDF4;
constexpr std::uint32_t bar_colour = 0x8008EE2C;
constexpr std::uint32_t race_format = 0x80097564, lap_format = 0x80097568, lap_untimed = 0x80097578,
                        total_format = 0x80097584, total_untimed = 0x80097594;
constexpr std::uint32_t row_start = 0x800975A0;   // f32
constexpr std::uint32_t row_middle = 0x800975A8, row_step = 0x800975B0, row_outer = 0x800975B8;   // f64
constexpr std::uint32_t progress = 0x8008B4A8;
} // namespace screen

namespace pen {
constexpr std::uint32_t x = 0x8008C8DC, y = 0x8008C8E0;
constexpr std::uint32_t red = 0x8008C8E4, green = 0x8008C8E8, blue = 0x8008C8EC, alpha = 0x8008C8F0;
} // namespace pen

// Times are in microseconds, so this is 10 x 60 x 1000000.
constexpr std::uint32_t ten_minutes = 600000000;

// ---- shared with the two-player screen ----------------------------------------------------

} // namespace

// The pen colour is global state read by later prints, so each group of prints sets it first;
// print_letter sets only the position.
void set_text_colour(std::uint8_t* rdram, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    mem_b(rdram, pen::red) = r;
    mem_b(rdram, pen::green) = g;
    mem_b(rdram, pen::blue) = b;
    mem_b(rdram, pen::alpha) = a;
}

void set_pen(std::uint8_t* rdram, std::int32_t x, std::int32_t y) {
    mem_w(rdram, pen::x) = std::uint32_t(x);
    mem_w(rdram, pen::y) = std::uint32_t(y);
}

// Splits microseconds into minutes, seconds and milliseconds, dropping the rest: 83456789 gives 1,
// 23 and 456. The milliseconds are the fifth argument and go on the stack, since only four fit in
// registers; `frame` must therefore be the caller's open frame.
void format_time(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t buffer,
                 std::uint32_t format, std::uint32_t t) {
    frame.set_stack_arg(rdram, 0x10, (t % 1000000) / 1000);
    call_at(rdram, ctx, sprintf_at, buffer, format, t / 60000000, (t % 60000000) / 1000000);
}

void format_text(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t buffer, std::uint32_t format) {
    call_at(rdram, ctx, sprintf_at, buffer, format);
}

// The row bar: a 112 x 6 IA8 image in (182, y)-(291, y + 6) in `colour`, then a pipe sync.
void draw_row_bar(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g, std::uint32_t colour, std::int32_t y) {
    call(rdram, ctx, gfx_set_intensity_mode_xlu, g, colour);
    DisplayList dl(rdram, g);
    put_image_block(dl, {0x8035BB50, 3, false, 112, 14, 0, 0, 111, 5, 182, y, 291, y + 6, 0, 0});
    dl.put(0xE7000000, 0);
    dl.store();
}

// The picture's render state after a pipe sync: one cycle, translucent, texel x primitive colour,
// no perspective, no LOD, bilinear, filter-only conversion, no palette; the primitive colour, when
// given, between the combiner and the rest.
void put_picture_state(std::uint8_t* rdram, std::uint32_t head, std::optional<std::uint32_t> primitive) {
    DisplayList dl(rdram, head);
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x00504240);
    dl.put(0xFC11FE23, 0xFFFFF3F9);
    // Callers that pass no colour have to send their own primitive colour before drawing, as
    // func_80038BF4 does for each of its two pieces.
    if (primitive) dl.put(0xFA000000, *primitive);
    dl.put(0xBA001301, 0);
    dl.put(0xBA001001, 0);
    dl.put(0xBA000C02, 0x00002000);
    dl.put(0xBA000903, 0x00000C00);
    dl.put(0xBA000E02, 0);
    dl.store();
}

namespace {

// ---- record tables -------------------------------------------------------------------------

struct Row {
    std::uint32_t time;
    std::uint8_t car;
    std::uint8_t name[4];
};

// Takes all four name bytes as they are, without looking for the zero, so a row moved with
// write_row arrives unchanged.
Row read_row(std::uint8_t* rdram, std::uint32_t table, std::uint32_t i) {
    Row r{mem_w(rdram, table + 4 * i), mem_b(rdram, table + records::cars + i), {}};
    for (std::uint32_t k = 0; k < 4; k++) r.name[k] = mem_b(rdram, table + records::names + 4 * i + k);
    return r;
}

void write_row(std::uint8_t* rdram, std::uint32_t table, std::uint32_t i, const Row& r) {
    mem_w(rdram, table + 4 * i) = r.time;
    mem_b(rdram, table + records::cars + i) = r.car;
    for (std::uint32_t k = 0; k < 4; k++) mem_b(rdram, table + records::names + 4 * i + k) = r.name[k];
}

// A name field against a string, byte by byte up to its terminating zero (a field holds at most
// three letters and the zero).
bool name_equals(std::uint8_t* rdram, std::uint32_t field, std::uint32_t text) {
    for (std::uint32_t k = 0; k < 4; k++) {
        const std::uint8_t a = mem_b(rdram, field + k), b = mem_b(rdram, text + k);
        if (a != b) return false;
        if (a == 0) return true;
    }
    // Reached only when four bytes match and none of them is zero; the loop never reads past the
    // field.
    return true;
}

// Copies a string of at most three letters and its zero into a name field.
void copy_name(std::uint8_t* rdram, std::uint32_t field, std::uint32_t text) {
    for (std::uint32_t k = 0; k < 3; k++) {
        const std::uint8_t c = mem_b(rdram, text + k);
        mem_b(rdram, field + k) = c;
        // The bytes after an early zero stay as they were. The field is cleared beforehand
        // wherever that matters: by insert_time for a new row and by store_name for a lap row.
        if (c == 0) return;
    }
    mem_b(rdram, field + 3) = 0;
}

// One pass over the five rows with a carried entry: the new time goes before the first row whose
// time is not below it (unsigned); the rows after move down one and row 4 drops out. The row
// taken, or -1.
std::int32_t insert_time(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t table, std::uint32_t t,
                         std::uint32_t name_source) {
    std::int32_t taken = -1;
    Row carried{};
    for (std::uint32_t i = 0; i < 5; i++) {
        if (taken < 0) {
            // The test is strict, so a new time goes ahead of an equal old one. With 10, 20, 30,
            // 40, 50 and t = 20, row 0 is passed, row 1 is taken, and the table ends as 10, 20
            // (new), 20 (old), 30, 40.
            if (mem_w(rdram, table + 4 * i) < t) continue;
            // The old row must be saved before its time, car and name are overwritten below; it
            // becomes the entry carried to the next row.
            carried = read_row(rdram, table, i);
            mem_w(rdram, table + 4 * i) = t;
            mem_b(rdram, table + records::cars + i) = mem_b(rdram, records::car);
            const std::uint32_t field = table + records::names + 4 * i;
            // With name_source 0 the cleared field stays as an empty name until store_name fills
            // it in.
            call_at(rdram, ctx, bzero_at, field, 4);
            if (name_source != 0) copy_name(rdram, field, name_source);
            taken = std::int32_t(i);
        } else {
            const Row here = read_row(rdram, table, i);
            // Swaps the carried entry with this row. What is still carried after row 4 is the
            // entry that leaves the table.
            write_row(rdram, table, i, carried);
            carried = here;
        }
        loop_poll(rdram, ctx);
    }
    return taken;
}

// The race index is sign-extended before the multiplication, so it has to be 0 or more to stay
// inside the tables. Race 3 gives 0x8008B4B0 + 288 = 0x8008B5D0, with its race table at 0x8008B5E0
// + 32 = 0x8008B600.
std::uint32_t lap_table(std::uint8_t* rdram) {
    return records::tables + records::race_stride * std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, records::race_index))));
}

// When this holds, func_80039868 puts no race time into the tables and func_800390B0 draws a bar
// where the total would be. Both must use the same test, or a record could be set for a time that
// is not shown.
bool race_time_hidden(std::uint8_t* rdram) {
    const std::int8_t type = std::int8_t(mem_b(rdram, addr::game_type));
    return type == 2 || type == 4 || (type == 0 && mem_b(rdram, addr::frontend_flag_7e0) == 1);
}

// ---- name entry ----------------------------------------------------------------------------

void store_name(std::uint8_t* rdram, kravel_context* ctx) {
    const std::uint8_t race = mem_b(rdram, records::race_index);
    const std::uint32_t laps = lap_table(rdram), races = laps + records::table_size;
    const std::uint8_t flags = mem_b(rdram, addr::new_record_flags);
    if ((flags & 1) != 0) {
        const std::uint32_t default_name = mem_w(rdram, records::default_name_ptr);
        for (std::uint32_t i = 0; i < 5; i++) {
            const std::uint32_t field = laps + records::names + 4 * i;
            // Lap rows are found by the default name, not by a stored row number, because one race
            // can take several rows. Any row that still carries the default name matches.
            if (name_equals(rdram, field, default_name)) {
                call_at(rdram, ctx, bzero_at, field, 4);
                copy_name(rdram, field, entry::name);
                mem_b(rdram, entry::save_race) = race;
                // Goes up once for every lap row renamed, while the race branch below sets the
                // next byte to 1.
                mem_b(rdram, addr::frontend_exit_flags) += 1;
            }
            loop_poll(rdram, ctx);
        }
    }
    if ((flags & 2) != 0) {
        // This row number is valid only while bit 1 of the flags is set; otherwise the set-up
        // leaves 6, which is outside the five rows.
        const std::uint32_t row = mem_b(rdram, addr::race_record_row);
        // Needs no clearing first, because insert_time was given no name for this row and left its
        // field all zero.
        copy_name(rdram, races + records::names + 4 * row, entry::name);
        mem_b(rdram, entry::save_race) = race;
        mem_b(rdram, addr::frontend_exit_flags + 1) = 1;
    }
    sound_effect_request(rdram, 42, 4);
    // Ends the entry: the buttons are no longer handled and draw_letters stops drawing the cursor
    // letter.
    mem_b(rdram, addr::name_entry_done) = 1;
}

// Moves the cursor letter once for every four calls in a row with the stick code at -1 or 1. Any
// other code restarts the count, so a shorter push moves nothing.
void name_entry_stick(std::uint8_t* rdram) {
    const std::int8_t d = std::int8_t(mem_b(rdram, addr::pad_1_code));
    std::uint8_t& repeat = mem_b(rdram, entry::stick_repeat);
    if (d != -1 && d != 1) {
        repeat = 0;
        return;
    }
    // The count is shared by both directions; going straight from -1 to 1 carries it on.
    repeat = std::uint8_t(repeat + 1);
    if (repeat != 4) return;
    repeat = 0;
    // With three letters typed the cursor shows the end mark whatever the index is, so the index
    // stays put. The count has already been restarted at this point.
    if (mem_b(rdram, entry::length) >= 3) return;
    std::int32_t index = std::int8_t(mem_b(rdram, entry::char_index));
    if (d == -1) {
        index += 1;
        // The index stays within 0 to 41: forward from 41 comes 0, and below, back from 0 comes
        // 41.
        if (index == 42) index = 0;
    } else {
        index -= 1;
        if (index == -1) index = 41;
    }
    mem_b(rdram, entry::char_index) = std::uint8_t(index);
}

// A and Z accept the letter under the cursor, B deletes; when they arrive together, accepting
// wins. A handled press is zeroed in the shared button halfword, so it is not acted on again until
// a new one is written there.
void name_entry_buttons(std::uint8_t* rdram, kravel_context* ctx) {
    const std::uint16_t b = mem_h(rdram, entry::buttons);
    const std::uint32_t n = mem_b(rdram, entry::length);
    const std::int32_t index = std::int8_t(mem_b(rdram, entry::char_index));
    if ((b & (button::a | button::z)) != 0) {
        mem_h(rdram, entry::buttons) = 0;
        // Accepting the end mark closes the name at its present length. At length 0 this stores an
        // empty name.
        if (index == entry::end_mark) {
            mem_b(rdram, entry::name + n) = 0;
            store_name(rdram, ctx);
        } else if (n < 3) {
            mem_b(rdram, entry::name + n) = mem_b(rdram, entry::alphabet + std::uint32_t(index));
            mem_b(rdram, entry::history + n) = std::uint8_t(index);
            mem_b(rdram, entry::length) = std::uint8_t(n + 1);
            sound_effect_request(rdram, 40, 4);
        } else {
            mem_b(rdram, entry::name + 3) = 0;
            store_name(rdram, ctx);
        }
    } else if ((b & button::b) != 0) {
        mem_h(rdram, entry::buttons) = 0;
        if (n == 0) {
            // With nothing to delete, B jumps to the end mark; the sound plays only if the cursor
            // really moved.
            if (index != entry::end_mark) {
                mem_b(rdram, entry::char_index) = entry::end_mark;
                sound_effect_request(rdram, 38, 4);
            }
        } else {
            // The deleted letter itself, at n - 1, stays in memory but is hidden by the shorter
            // length. It is later overwritten by a new letter or by the closing zero: after ABC, B
            // then the end mark writes the zero at name + 2 and leaves AB.
            mem_b(rdram, entry::name + n) = 0;
            mem_b(rdram, entry::length) = std::uint8_t(n - 1);
            // The cursor returns to the letter just removed, so a wrong letter can be corrected
            // from where it was chosen.
            mem_b(rdram, entry::char_index) = mem_b(rdram, entry::history + n - 1);
            sound_effect_request(rdram, 38, 4);
        }
    }
}

// Fills the descriptor at `d` anew before each draw, so a caller can reuse one scratch descriptor
// for several pictures. `w` and `h` are separate from `tw` and `th`, which lets a picture show
// less than its full width, such as 40 of 120.
void draw_descriptor(std::uint8_t* rdram, kravel_context* ctx, kravel_func drawer, std::uint32_t g, std::uint32_t d,
                     std::uint16_t w, std::uint16_t h, std::uint16_t tw, std::uint16_t th, std::int16_t x,
                     std::int16_t y, std::uint32_t pixels, std::uint32_t palette) {
    put_image_descriptor(rdram, d, w, h, tw, th, x, y, pixels, palette);
    call(rdram, ctx, drawer, g, d);
}

// One letter copied out with str_copy_n and printed at (x, 75).
void print_letter(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g, std::uint32_t buffer,
                  std::uint32_t source, std::int32_t x) {
    call(rdram, ctx, str_copy_n, buffer, source, 1);
    set_pen(rdram, x, 75);
    call(rdram, ctx, gfx_print_string, g, buffer, entry::font);
}

// Typed letters stand in white at x 192, 212 and 232. The cursor letter takes the next place, 192
// + 20n, in the cycling colour.
void draw_letters(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g, std::uint32_t buffer) {
    const std::uint32_t n = mem_b(rdram, entry::length);
    if (n > 3) return;
    for (std::uint32_t i = 0; i < n; i++) {
        set_text_colour(rdram, 255, 255, 255, 255);
        print_letter(rdram, ctx, g, buffer, entry::name + i, 192 + 20 * std::int32_t(i));
        loop_poll(rdram, ctx);
    }
    if (mem_b(rdram, addr::name_entry_done) != 0) return;
    set_text_colour(rdram, mem_b(rdram, addr::cycle_colour_c), mem_b(rdram, addr::cycle_colour_c + 1),
                    mem_b(rdram, addr::cycle_colour_c + 2), 255);
    if (n < 3) {
        const std::int32_t index = std::int8_t(mem_b(rdram, entry::char_index));
        print_letter(rdram, ctx, g, buffer, entry::alphabet + std::uint32_t(index), 192 + 20 * std::int32_t(n));
    } else {
        // The fourth place, 192 + 3 x 20 = 252, shows the end mark and not the indexed character,
        // matching what accepting does at length 3.
        print_letter(rdram, ctx, g, buffer, entry::alphabet + entry::end_mark, 252);
    }
}

// ---- the screen ----------------------------------------------------------------------------

void cycle_colours(std::uint8_t* rdram) {
    std::uint32_t c = mem_b(rdram, addr::cycle_counter);
    const auto add = [&](std::uint32_t at, int v) { mem_b(rdram, at) = std::uint8_t(mem_b(rdram, at) + v); };
    if (c < 15) {
        add(addr::cycle_colour_b, 3);
        add(addr::cycle_colour_b + 1, -11);
        add(addr::cycle_colour_c, -17);
        add(addr::cycle_colour_c + 1, -10);
        add(addr::cycle_colour_c + 2, 11);
    } else if (c < 30) {
        add(addr::cycle_colour_b, -3);
        add(addr::cycle_colour_b + 1, 11);
        add(addr::cycle_colour_c, 17);
        add(addr::cycle_colour_c + 1, 10);
        add(addr::cycle_colour_c + 2, -11);
    }
    if (c < 30) {
        // Colour a only falls: 30 steps of 6 take it from 180 to 0, and it is then set to 180
        // again for the next cycle. Its fourth byte is left alone.
        for (std::uint32_t i = 0; i < 3; i++) add(addr::cycle_colour_a + i, -6);
    }
    c = (c + 1) & 0xFF;
    if (c == 30) {
        for (std::uint32_t i = 0; i < 3; i++) mem_b(rdram, addr::cycle_colour_a + i) = 180;
        c = 0;
    }
    mem_b(rdram, addr::cycle_counter) = std::uint8_t(c);
}

// Acts on a total whose milliseconds end in 64, such as 83464000, where 83464 % 100 is 64. It runs
// at most once per setting of the progress bit, since the bit it tests is the one it sets.
void special_time_check(std::uint8_t* rdram, std::uint32_t total) {
    if ((total / 1000) % 100 != 64) return;
    if ((mem_w(rdram, screen::progress) & (1u << 22)) != 0) return;
    // Bit 6 of the upper halfword is bit 22 of the big-endian word tested above.
    mem_h(rdram, screen::progress) = std::uint16_t(mem_h(rdram, screen::progress) | 0x40);
    std::uint8_t& byte = mem_b(rdram, screen::progress + 1);
    // Adds one to a four-bit counter in bits 2 to 5 of this byte, wrapping from 15 to 0 and
    // keeping the other bits, among them the 0x40 just set. For example 0x44 becomes 0x48.
    byte = std::uint8_t((byte & ~0x3C) | ((((byte >> 2) + 1) & 0xF) << 2));
    mem_b(rdram, addr::frontend_exit_flags + 2) += 1;
}

} // namespace
} // namespace kravel::front_end

using namespace kravel::front_end;

// ---- 14.104 --------------------------------------------------------------------------------

KRAVEL_FUNC(func_80039868) {
    Frame frame(ctx, 0x30);
    // 6 means no race record, as real rows are 0 to 4.
    mem_b(rdram, addr::race_record_row) = 6;
    mem_b(rdram, addr::new_record_flags) = 0;
    mem_b(rdram, addr::name_entry_done) = 0;
    const std::uint32_t race = addr::player_race_times;
    const std::uint32_t n = mem_b(rdram, race + 1), laps_in_race = mem_b(rdram, race);
    const std::uint32_t laps = lap_table(rdram), races = laps + records::table_size;
    const std::uint32_t default_name = mem_w(rdram, records::default_name_ptr);
    // `n` is one above the number of timed laps, so laps 1 to n - 1 have times and 0 or 1 means
    // none. The mask is then left unwritten, which does no harm because it is read only when bit 0
    // of the flags is set.
    if (n >= 2) {
        for (std::uint32_t k = 1; k < n; k++) {
            // New lap rows get the default name, which is how the mask pass below and store_name
            // recognise them.
            if (insert_time(rdram, ctx, laps, mem_w(rdram, race + 4 + 4 * k), default_name) >= 0) {
                mem_b(rdram, addr::new_record_flags) = 1;
            }
        }
        // The mask needs its own pass after all insertions, because a faster later lap can push an
        // earlier one out of the table again.
        std::uint8_t mask = 0;
        for (std::uint32_t k = 1; k < n; k++) {
            const std::uint32_t t = mem_w(rdram, race + 4 + 4 * k);
            for (std::uint32_t i = 0; i < 5; i++) {
                if (mem_w(rdram, laps + 4 * i) == t && name_equals(rdram, laps + records::names + 4 * i, default_name)) {
                    // Lap k sets bit k - 1: laps 1 and 3 in the table give 0b101.
                    mask = std::uint8_t(mask | (1u << (k - 1)));
                }
                loop_poll(rdram, ctx);
            }
        }
        mem_b(rdram, addr::lap_record_mask) = mask;
    }
    // A race time counts only when the race was finished, that is when `n` has gone past the
    // number of laps.
    if (race_time_hidden(rdram) || n <= laps_in_race) return;
    const std::int32_t row = insert_time(rdram, ctx, races, mem_w(rdram, race + 0x3C), 0);
    if (row < 0) return;
    mem_b(rdram, addr::race_record_row) = std::uint8_t(row);
    // 3 stands for lap and race records together, 2 for a race record alone.
    mem_b(rdram, addr::new_record_flags) = mem_b(rdram, addr::new_record_flags) != 0 ? 3 : 2;
}

// ---- 14.105 --------------------------------------------------------------------------------

KRAVEL_FUNC(func_80037FC8) {
    LocalList list(rdram, ctx, 0x60);
    const std::uint32_t g = list.g(), d = list.local(0), buffer = list.local(24);
    const bool intro = mem_b(rdram, addr::name_entry_intro) != 0;
    // No input is taken while the entry pictures are still sliding in.
    if (!intro) name_entry_stick(rdram);
    if (!intro && mem_b(rdram, addr::name_entry_done) == 0) name_entry_buttons(rdram, ctx);

    const std::uint8_t flags = mem_b(rdram, addr::new_record_flags);
    // The record marks blink, shown for 15 calls of the colour cycle and hidden for 15.
    const bool marks_on = mem_b(rdram, addr::cycle_counter) < 15;
    if ((flags & 1) != 0 && marks_on) {
        const std::uint8_t mask = mem_b(rdram, addr::lap_record_mask);
        for (std::uint32_t k = 0; k < 5; k++) {
            if ((mask >> k & 1) == 0) continue;
            // Mark k sits on the row of lap k + 1, at the same 126 + 14k as the labels of
            // func_80037870.
            draw_descriptor(rdram, ctx, gfx_draw_ci4_image_opa, g, d, 112, 9, 112, 9, 33, std::int16_t(126 + 14 * k),
                            0x80363670, 0x80363870);
        }
    }
    if ((flags & 2) != 0 && marks_on) {
        draw_descriptor(rdram, ctx, gfx_draw_ci4_image_opa, g, d, 64, 10, 64, 10, 33, 200, 0x80363898, 0x803639E0);
    }
    if (mem_b(rdram, addr::name_entry_done) != 0) call(rdram, ctx, func_80039670, g);
    draw_descriptor(rdram, ctx, gfx_draw_ci4_sprite_opa, g, d, 112, 19, 109, 19, 147, 73, 0x80361E10, 0x80362240);
    draw_descriptor(rdram, ctx, gfx_draw_ci8_image_opa, g, d, 120, 19, 40, 19, 49, 53, 0x8035D368, 0x8035DC58);
    draw_descriptor(rdram, ctx, gfx_draw_ci8_image_opa, g, d, 120, 19, 40, 19, 165, 53, 0x8035DC90, 0x8035E580);
    call(rdram, ctx, func_80038BF4, g);
    // func_80038BF4 has just advanced this counter. It reaches 31 in the call that ends the slide,
    // so the letters first appear there, and input starts with the call after.
    if (mem_b(rdram, addr::name_entry_frames) >= 31) draw_letters(rdram, ctx, g, buffer);
}

// Slides two pictures into place and draws them. Over 30 calls the first moves right by 60 pixels
// in all and the second left by 120; the call that finds the count at 30 ends the slide.
KRAVEL_FUNC(func_80038BF4) {
    (void)ctx;
    const std::uint32_t head = arg(ctx, 0);
    if (mem_b(rdram, addr::name_entry_intro) != 0) {
        const std::uint8_t c = mem_b(rdram, addr::name_entry_frames);
        if (c < 30) {
            mem_h(rdram, addr::name_entry_slide_x) = std::uint16_t(mem_h(rdram, addr::name_entry_slide_x) + 2);
            mem_h(rdram, addr::name_entry_slide_x + 2) = std::uint16_t(mem_h(rdram, addr::name_entry_slide_x + 2) - 4);
        }
        if (c == 30) mem_b(rdram, addr::name_entry_intro) = 0;
        mem_b(rdram, addr::name_entry_frames) = std::uint8_t(c + 1);
    }
    // Read as signed, so a position left of the screen stays negative.
    const std::int32_t x0 = std::int16_t(mem_h(rdram, addr::name_entry_slide_x));
    const std::int32_t x1 = std::int16_t(mem_h(rdram, addr::name_entry_slide_x + 2));
    put_picture_state(rdram, head, std::nullopt);
    DisplayList dl(rdram, head);
    // Cuts the sliding pieces to their window. The wider scissor must be put back below, or
    // everything drawn afterwards would be cut to this window too.
    dl.put(0xED0DC0D8, 0x0045411C);   // scissor (55, 54)-(277, 71)
    dl.put(0xFA000000, 0x000000FF);
    put_image_block(dl, {0x8035B708, 3, false, 64, 8, 0, 0, 63, 16, x0, 54, x0 + 61, 71, 0, 0});
    dl.put(0xFA000000, 0xFF6308FF);
    put_image_block(dl, {0x8035BDF8, 3, false, 112, 14, 0, 0, 111, 16, x1, 54, x1 + 109, 71, 0, 0});
    dl.put(0xED000020, 0x004FC39C);   // scissor (0, 8)-(319, 231)
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_80039670) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    call(rdram, ctx, gfx_set_intensity_mode_opa, head, addr::cycle_colour_b);
    DisplayList dl(rdram, head);
    // With a new record the same picture goes 22 pixels lower and 1 to the right, clear of the
    // name row at 73 to 92.
    if (mem_b(rdram, addr::new_record_flags) == 0) {
        put_image_block(dl, {0x80356118, 4, true, 56, 7, 0, 0, 111, 18, 146, 71, 253, 90, 0, 0});
    } else {
        put_image_block(dl, {0x80356118, 4, true, 56, 7, 0, 0, 111, 18, 147, 93, 254, 112, 0, 0});
    }
    dl.put(0xE7000000, 0);
    dl.store();
}

// ---- 14.106 --------------------------------------------------------------------------------

KRAVEL_FUNC(func_80036F40) {
    LocalList list(rdram, ctx, 0x48);
    const std::uint32_t g = list.g(), buffer = list.local(0);
    // Must come first, because the image draws below read the descriptors it fills.
    call(rdram, ctx, func_80039D9C);
    call(rdram, ctx, func_80037280, g);
    call(rdram, ctx, func_800375E8, g);
    for (std::uint32_t i = 0; i < 4; i++) call(rdram, ctx, gfx_draw_ci4_image_opa, g, screen::image(i));
    call(rdram, ctx, func_80037870, g);
    const std::int8_t type = std::int8_t(mem_b(rdram, addr::game_type));
    if (!(type == 0 && mem_b(rdram, addr::frontend_flag_7e0) == 1)) {
        call(rdram, ctx, gfx_draw_ci4_image_xlu, g, screen::image(6));
    }
    if (type == 1 || type == 2) {
        if (mem_b(rdram, addr::name_entry_done) == 0) call(rdram, ctx, gfx_draw_ci4_image_xlu, g, screen::image(5));
        call(rdram, ctx, func_80037D30, g);
    } else if (type == 3 || type == 4) {
        call(rdram, ctx, gfx_draw_ci4_image_xlu, g, screen::image(4));
        set_text_colour(rdram, 255, 255, 255, 255);
        call_at(rdram, ctx, sprintf_at, buffer, screen::race_format,
                std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, records::race_index))) + 1));
        // Two pixels lower with a new record, the same shift func_80039D9C gives images 2 and 3.
        set_pen(rdram, 123, mem_b(rdram, addr::new_record_flags) != 0 ? 85 : 83);
        call(rdram, ctx, gfx_print_string, g, buffer, screen::font);
        if (mem_b(rdram, addr::name_entry_done) == 0) call(rdram, ctx, gfx_draw_ci4_image_xlu, g, screen::image(5));
        call(rdram, ctx, func_80037D30, g);
    }
    if (mem_b(rdram, addr::new_record_flags) != 0) call(rdram, ctx, func_80037FC8, g);
    else call(rdram, ctx, func_80039670, g);
    call(rdram, ctx, func_80038FD0, g);
    call(rdram, ctx, func_800390B0, g);
    // Last, so that everything in one frame sees the same counter and colours.
    cycle_colours(rdram);
}

KRAVEL_FUNC(func_80039D9C) {
    (void)ctx;
    const auto put = [&](std::uint32_t i, std::uint16_t w, std::uint16_t h, std::int16_t x, std::int16_t y,
                         std::uint32_t pixels, std::uint32_t palette) {
        put_image_descriptor(rdram, screen::image(i), w, h, w, h, x, y, pixels, palette);
    };
    put(0, 96, 4, 46, 22, 0x80360268, 0x80360330);
    const std::int8_t type = std::int8_t(mem_b(rdram, addr::game_type));
    if (type == 0) {
        put(1, 160, 7, 140, 32, 0x803649C8, 0x80364C00);
    } else if (type == 1 || type == 2) {
        put(1, 160, 7, 140, 32, 0x80362268, 0x803624A0);
        put(5, 144, 6, 142, 104, 0x80363E68, 0x80364020);
    } else if (type == 3 || type == 4) {
        put(1, 160, 7, 140, 32, 0x80360FF8, 0x80361230);
        put(4, 48, 8, 81, 87, 0x80364048, 0x80364110);
        put(5, 144, 6, 142, 104, 0x80363E68, 0x80364020);
    }
    const std::int16_t lower = mem_b(rdram, addr::new_record_flags) != 0 ? 2 : 0;
    put(2, 96, 19, 50, std::int16_t(71 + lower), 0x80363A08, 0x80363DA0);
    put(3, 32, 21, 49, std::int16_t(91 + lower), 0x803960D0, 0x80396228);
    const std::uint8_t laps = mem_b(rdram, addr::player_race_times);
    if (laps == 2 || laps == 3 || laps == 5) {
        // Equal to 129 + 14 x (laps - 1), level with the last lap's row: 3 laps give 129 + 28 =
        // 157.
        const std::int16_t y = laps == 2 ? 143 : laps == 3 ? 157 : 185;
        put(6, 64, 6, 87, y, 0x803609C8, 0x80360A90);
    }
}

// Draws a 128 x 115 picture as two strips of 64 columns. At 4 bits a texel one strip takes 32 x
// 115 = 3680 bytes, which fits the 4 KB texture memory; the whole width would not.
KRAVEL_FUNC(func_80037280) {
    (void)ctx;
    const std::uint32_t head = arg(ctx, 0);
    std::uint32_t primitive = 0xB4B4B4FF;
    // With a new record the picture pulses in cycling colour a; otherwise it keeps a steady grey
    // of 180, the level at which that cycle starts.
    if (mem_b(rdram, addr::new_record_flags) != 0) primitive = mem_w(rdram, addr::cycle_colour_a);
    put_picture_state(rdram, head, primitive);
    DisplayList dl(rdram, head);
    for (std::int32_t k = 0; k < 2; k++) {
        put_image_block(dl, {0x803891D8, 4, true, 64, 4, 64 * k, 0, 64 * k + 63, 114, 24 + 64 * k, 30, 88 + 64 * k,
                             145, 64 * k, 0});
    }
    dl.store();
}

KRAVEL_FUNC(func_800375E8) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    call(rdram, ctx, gfx_set_mask_mode_xlu, head);
    DisplayList dl(rdram, head);
    for (std::int32_t k = 0; k < 5; k++) {
        const std::int32_t top = 30 + 31 * k, bottom = k < 4 ? 61 + 31 * k : 145;
        put_image_block(dl, {0x803B73C8, 4, false, 88, 11, 0, 0, 87, 30, 24, top, 110, bottom, 0, k});
    }
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_80037870) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::int8_t type = std::int8_t(mem_b(rdram, addr::game_type));
    // Either table is a list of five image addresses, one per lap row. The second serves game type
    // 0 with the flag set, the same case in which the race time is hidden.
    const std::uint32_t table =
        type == 0 && mem_b(rdram, addr::frontend_flag_7e0) == 1 ? screen::labels_second : screen::labels;
    for (std::int32_t k = 0; k < 5; k++) {
        call(rdram, ctx, gfx_set_intensity_mode_xlu, head, screen::label_colour);
        DisplayList dl(rdram, head);
        put_image_block(dl, {mem_w(rdram, table + 4 * std::uint32_t(k)), 3, false, 32, 4, 0, 0, 31, 8, 142,
                             126 + 14 * k, 174, 135 + 14 * k, 0, 0});
        dl.store();
    }
    call(rdram, ctx, gfx_set_intensity_mode_xlu, head, screen::label_colour);
    DisplayList dl(rdram, head);
    put_image_block(dl, {0x8035CAF8, 3, false, 80, 10, 0, 0, 79, 9, 87, 200, 167, 210, 0, 0});
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_80037D30) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t n = mem_b(rdram, records::place);
    // The place counts from 1 and picks a 24-column slice: place 2 gives columns 24 to 48. A place
    // of 0 would wrap to 65512.
    const std::uint32_t c0 = (24 * n - 24) & 0xFFFF;
    frame.set_stack_arg(rdram, 0x10, c0 + 24);
    call(rdram, ctx, func_80037DA0, head, screen::place_colour, screen::place_rect, c0);
}

KRAVEL_FUNC(func_80037DA0) {
    const std::uint32_t head = arg(ctx, 0), colour = arg(ctx, 1), rect = arg(ctx, 2);
    // The fifth argument is read from the caller's stack, so this has to happen before the Frame
    // below is opened.
    const std::int32_t c0 = arg_s(ctx, 3), c1 = std::int32_t(stack_arg(rdram, ctx, 0x10));
    Frame frame(ctx, 0x18);
    call(rdram, ctx, gfx_set_intensity_mode_xlu, head, colour);
    // Length of a texel row in 64-bit words, rounded up: 24 columns at 4 bits are 12 bytes, and
    // (12 + 7) >> 3 gives 2.
    const std::uint32_t line = std::uint32_t((((c1 - c0) >> 1) + 7) >> 3);
    // The rectangle is four signed halfwords: left, top, right and bottom.
    const auto at = [&](std::uint32_t i) { return std::int32_t(std::int16_t(mem_h(rdram, rect + 2 * i))); };
    DisplayList dl(rdram, head);
    put_image_block(dl, {0x8035A030, 3, true, 96, line, c0, 0, c1 - 1, 29, at(0), at(1), at(2), at(3), c0, 0});
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_80038FD0) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x30);
    const std::uint32_t d = frame.local(0);
    for (std::uint32_t k = 0; k < 8; k++) {
        // The positions are eight pairs of signed halfwords, x then y, 4 bytes a pair; the same
        // picture is drawn at each.
        const std::int16_t x = std::int16_t(mem_h(rdram, screen::marks + 4 * k));
        const std::int16_t y = std::int16_t(mem_h(rdram, screen::marks + 4 * k + 2));
        draw_descriptor(rdram, ctx, gfx_draw_ci4_image_xlu, head, d, 16, 7, 16, 7, x, y, 0x80364138, 0x80364178);
    }
}

// Fills the five lap rows and the total row. A lap beyond the race's count gets a bar, a lap not
// completed gets the untimed text, and the others get their time.
KRAVEL_FUNC(func_800390B0) {
    LocalList list(rdram, ctx, 0x50);
    const std::uint32_t g = list.g(), buffer = list.local(0);
    const Frame& frame = list.frame();
    set_text_colour(rdram, 255, 255, 255, 255);
    const std::uint32_t race = addr::player_race_times;
    const std::uint32_t laps = mem_b(rdram, race), n = mem_b(rdram, race + 1);
    float f = load_float(rdram, screen::row_start);
    const double middle = load_double(rdram, screen::row_middle), step = load_double(rdram, screen::row_step),
                 outer = load_double(rdram, screen::row_outer);
    for (std::uint32_t k = 1; k <= 5; k++) {
        if (k > laps) {
            call(rdram, ctx, func_800394C8, g, 129 + 14 * (k - 1));
        } else {
            if (k >= n) format_text(rdram, ctx, buffer, screen::lap_untimed);
            else format_time(rdram, ctx, frame, buffer, screen::lap_format, mem_w(rdram, race + 4 + 4 * k));
            // The height is worked out in floating point, with one constant for rows 3 and 4 and
            // another for the rest, and then truncated. Changing the precision or the order of the
            // additions could move a row by a pixel.
            const double y = k == 3 || k == 4 ? 16.0 * (1.0 + (double(f) - middle)) : 16.0 * (1.0 + (outer + double(f)));
            set_pen(rdram, 178, kravel::trunc_w(y));
            call(rdram, ctx, gfx_print_string, g, buffer, screen::font);
        }
        // Runs for rows with a bar as well, so a row's height depends only on k. The sum is
        // rounded to float at every step.
        f = float(double(f) + step);
        loop_poll(rdram, ctx);
    }
    if (race_time_hidden(rdram)) {
        call(rdram, ctx, func_800394C8, g, 203);
    } else if (n > laps) {
        const std::uint32_t total = mem_w(rdram, race + 0x3C);
        format_time(rdram, ctx, frame, buffer, screen::total_format, total);
        // From ten minutes on the minutes value reaches 10, and the text starts 15 pixels further
        // left.
        set_pen(rdram, total < ten_minutes ? 178 : 163, 198);
        call(rdram, ctx, gfx_print_string, g, buffer, screen::font);
        // Called on every frame that shows a total; the progress bit inside keeps it from counting
        // more than once.
        special_time_check(rdram, total);
    } else {
        set_pen(rdram, 162, 198);
        call(rdram, ctx, gfx_print_string, g, screen::total_untimed, screen::font);
    }
}

KRAVEL_FUNC(func_800394C8) {
    const std::uint32_t head = arg(ctx, 0);
    // Only the low 16 bits of the height are used, as an unsigned value.
    const std::int32_t y = std::int32_t(arg(ctx, 1) & 0xFFFF);
    Frame frame(ctx, 0x18);
    draw_row_bar(rdram, ctx, head, screen::bar_colour, y);
}
