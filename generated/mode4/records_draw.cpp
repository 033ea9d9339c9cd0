// The record-selection screen's drawing: the fixed intensity images through one loader (strips
// where an image exceeds the texture memory, column halves where it is too wide), the pulsing
// cursor, the covers of unavailable slots, the dimming rectangles, and the details view with its
// images, the record's time and the entry's model in its own projection.
#include <cmath>

#include "common/convert.h"
#include "mode4/mode4.h"
#include "mode4/records.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
using namespace kravel::mode4;
using namespace kravel::mode4::records;

namespace {

// The cursor's colour and counter persist between frames and are advanced by func_80033BF4, while
// image_colour is only handed on by address to the mode calls.
constexpr std::uint32_t image_colour = 0x8008ED60, cursor_colour = 0x8008ED80, cursor_counter = 0x8008ED7C;
// dim_rect is one scratch rectangle in RDRAM, rewritten by func_80034D08 before each fill.
constexpr std::uint32_t dim_colour = 0x8008ED84, dim_rect = 0x8019E338;
constexpr std::uint32_t intensity_opa = 0x800557F4, intensity_xlu = 0x800558FC;

// i4 packs two texels into a byte while i8 and ia8 use one byte per texel, which is why load
// halves widths and coordinates for i4 alone.
enum class Texels { i4, i8, ia8 };
// width is the length of a full row in RDRAM, in texels, even when only part of the image is
// loaded, because load derives the source stride from it.
struct Image {
    Texels texels;
    std::uint32_t pixels;
    std::int32_t width, height;
};

// Cuts a 10.2 fixed-point coordinate to its 12-bit command field. Nothing is clipped, so a
// negative value wraps: -4 becomes 0xFFC.
std::uint32_t q(std::int32_t v) { return std::uint32_t(v) & 0xFFF; }

// The load of texels s .. s + w - 1, rows t .. t + h - 1 into render tile 0 (clamped); a 4-bit
// image is loaded as 8-bit texels of half its width.
void load(DisplayList& dl, const Image& im, std::int32_t s, std::int32_t t, std::int32_t w, std::int32_t h) {
    const bool four = im.texels == Texels::i4;
    const std::uint32_t load_format = im.texels == Texels::ia8 ? 0x680000 : 0x880000;
    const std::uint32_t tile_format = four ? 0x800000 : load_format;
    // row_bytes is the stride in RDRAM, line the stride in texture memory in 64-bit words. For an
    // 80-texel half of a 160-wide i4 image they are 80 bytes and (40 + 7) / 8 = 5 words.
    const std::int32_t row_bytes = four ? im.width / 2 : im.width;
    const std::uint32_t line = std::uint32_t(((four ? w / 2 : w) + 7) / 8) & 0x1FF;
    // Two i4 texels make one loaded 8-bit texel, so the 10.2 coordinates are halved: s = 80 gives
    // 320 >> 1 = 160, which is byte 40 of the row. s has to be even for i4, since an odd column
    // starts in the middle of a byte.
    const std::int32_t sl = four ? (4 * s) >> 1 : 4 * s, sh = four ? (4 * (s + w - 1)) >> 1 : 4 * (s + w - 1);
    dl.put(0xFD000000 | load_format | (std::uint32_t(row_bytes - 1) & 0xFFF), im.pixels);
    // Tile 7 serves the load and tile 0 the drawing. Both start at texture memory address 0 with
    // the same line, so i4 data loaded as bytes is read back as 4-bit texels. One part must fit
    // the 4096 bytes there: line * 8 * h.
    dl.put(0xF5000000 | load_format | line << 9, 0x07080200);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000 | q(sl) << 12 | q(4 * t), 0x07000000 | q(sh) << 12 | q(4 * (t + h - 1)));
    // The pipe sync keeps the tile change below from reaching primitives still being drawn.
    dl.put(0xE7000000, 0);
    dl.put(0xF5000000 | tile_format | line << 9, 0x00080200);
    // The tile's bounds are given in whole-image coordinates, which lets rect take the same s and
    // t as the load did.
    dl.put(0xF2000000 | q(4 * s) << 12 | q(4 * t), q(4 * (s + w - 1)) << 12 | q(4 * (t + h - 1)));
}

// A textured rectangle on tile 0 from texel (s, t), 1:1.
void rect(DisplayList& dl, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t s,
          std::int32_t t) {
    // The lower-right corner goes in the first word and the upper-left in the second. The texture
    // follows the screen size at 1:1, so a narrower rectangle cuts the image off and a larger one
    // repeats the clamped edge texels.
    dl.put(0xE4000000 | q(4 * x1) << 12 | q(4 * y1), q(4 * x0) << 12 | q(4 * y0));
    // s and t are 10.5 fixed point, hence the factor 32; the 0x0400 steps in the next command are
    // 1.0 in 5.10.
    dl.put(0xB4000000, (std::uint32_t(32 * s) & 0xFFFF) << 16 | (std::uint32_t(32 * t) & 0xFFFF));
    dl.put(0xB3000000, 0x04000400);
}

// One part of an image: its load, its rectangle and a pipe sync.
void part(DisplayList& dl, const Image& im, std::int32_t s, std::int32_t t, std::int32_t w, std::int32_t h,
          std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    // Each part reuses the same tiles and texture memory, so its rectangle has to follow its own
    // load, and the closing sync has to come before the next part's.
    load(dl, im, s, t, w, h);
    rect(dl, x0, y0, x1, y1, s, t);
    dl.put(0xE7000000, 0);
}
// A whole image in one part.
void whole(DisplayList& dl, const Image& im, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    part(dl, im, 0, 0, im.width, im.height, x0, y0, x1, y1);
}

// The head word copied into a local for the drawer's calls, written back at the end.
struct Local {
    // Callees get the address g() and may advance the copy. The caller's word is stale until the
    // destructor runs, so everything in a drawer must go through g().
    Local(std::uint8_t* rdram, kravel_context* ctx) : rdram(rdram), word(arg(ctx, 0)), frame(ctx, 0x20) {
        mem_w(rdram, g()) = mem_w(rdram, word);
    }
    // The body runs before the frame member is destroyed, so g() still points into the live stack
    // frame here.
    ~Local() { mem_w(rdram, word) = mem_w(rdram, g()); }
    std::uint32_t g() const { return frame.local(0); }
    std::uint8_t* rdram;
    std::uint32_t word;
    Frame frame;
};

// Reads the byte as signed, so 0xFF becomes -1.
std::int32_t s8(std::uint8_t* rdram, std::uint32_t at) { return std::int8_t(mem_b(rdram, at)); }

// The record the details show: its course and entry for the images, its variant and time.
struct Shown {
    std::int32_t course, entry;
    std::uint32_t variant, time;
};
// The cursor byte picks the source: 6 means the saved record numbered by saved_slot, other values
// index the time records from 1. Callers need a state of 1 to 4 for the table, as nothing checks
// it here; state 2 reads the record at offset 12.
Shown shown(std::uint8_t* rdram) {
    const std::uint32_t state = mem_b(rdram, cursor);
    if (state == 6) {
        // Entry, variant and course are byte pairs at 0x30, 0x32 and 0x34, so n has to be 0 or 1.
        // For n = 1 they come from 0x31, 0x33 and 0x35, and the time from 0x3C.
        const std::uint32_t n = mem_b(rdram, saved_slot);
        return {s8(rdram, save_image + 0x34 + n), s8(rdram, save_image + 0x30 + n),
                std::uint32_t(s8(rdram, save_image + 0x32 + n)), mem_w(rdram, save_image + 0x38 + 4 * n)};
    }
    const std::uint32_t record = time_records + 12 * (state - 1);
    // These records supply no course: it comes from the game options, and only entry, variant and
    // time are read from the record.
    return {s8(rdram, addr::game_options + 11), mem_b(rdram, record + 1), mem_b(rdram, record + 2),
            mem_w(rdram, record + 4)};
}

} // namespace

KRAVEL_FUNC(func_800335AC) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_opa, l.g(), image_colour);
    {
        DisplayList dl(rdram, l.g());
        const Image panel{Texels::i4, 0x803320C8, 112, 129};
        // The whole panel would take 56 * 129 = 7224 bytes, more than texture memory holds; a
        // strip of 43 rows takes 2408. The last one, t = 86, lands on rows 137 to 180.
        for (std::int32_t t : {0, 43, 86}) part(dl, panel, 0, t, 112, 43, 184, 51 + t, 296, 94 + t);
        dl.store();
    }
    // The strips' head was stored before this call, and the new DisplayList after it picks up
    // whatever the call appended.
    call_at(rdram, ctx, neighbour::mask_mode_xlu, l.g());
    DisplayList dl(rdram, l.g());
    const Image shadow{Texels::i8, 0x803B8920, 96, 42};
    whole(dl, shadow, 141, 81, 237, 123);
    // The image has 42 rows but this rectangle has 76, so the clamped last row is repeated down
    // the lower 34.
    whole(dl, shadow, 168, 103, 264, 179);
    dl.store();
}

KRAVEL_FUNC(func_80033950) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_opa, l.g(), image_colour);
    DisplayList dl(rdram, l.g());
    whole(dl, {Texels::i4, 0x80336840, 160, 13}, 29, 61, 181, 74);
    whole(dl, {Texels::i4, 0x80336C58, 160, 13}, 29, 76, 181, 89);
    dl.store();
}

KRAVEL_FUNC(func_80033BF4) {
    Local l(rdram, ctx);
    // The colour moves by +3 and -11 for 15 frames, then back by the same steps, so after 30
    // frames the first two bytes have gone +45 and -165 and returned. Steps and frame counts must
    // stay matched or the colour drifts with every cycle.
    const std::uint8_t c = mem_b(rdram, cursor_counter);
    if (c < 15) {
        mem_b(rdram, cursor_colour) = std::uint8_t(mem_b(rdram, cursor_colour) + 3);
        mem_b(rdram, cursor_colour + 1) = std::uint8_t(mem_b(rdram, cursor_colour + 1) - 11);
    } else if (c < 30) {
        mem_b(rdram, cursor_colour) = std::uint8_t(mem_b(rdram, cursor_colour) - 3);
        mem_b(rdram, cursor_colour + 1) = std::uint8_t(mem_b(rdram, cursor_colour + 1) + 11);
    }
    // Comes after the colour update, so the mode call is given this frame's colour.
    call_at(rdram, ctx, intensity_xlu, l.g(), cursor_colour);
    DisplayList dl(rdram, l.g());
    load(dl, {Texels::ia8, 0x80334590, 16, 11}, 0, 0, 16, 11);
    // The marker stands beside the first item for state 0 and beside the second for 1, 2, 5 and 6.
    // In other states the texture is loaded but no rectangle drawn, and the counter still
    // advances.
    switch (mem_b(rdram, cursor)) {
        case 0: rect(dl, 36, 61, 52, 72, 0, 0); break;
        case 1: case 2: case 5: case 6: rect(dl, 36, 76, 52, 87, 0, 0); break;
        default: break;
    }
    dl.put(0xE7000000, 0);
    dl.store();
    const std::uint8_t next = std::uint8_t(c + 1);
    mem_b(rdram, cursor_counter) = next == 30 ? 0 : next;
}

KRAVEL_FUNC(func_80033E9C) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_opa, l.g(), image_colour);
    DisplayList dl(rdram, l.g());
    const Image frame{Texels::i4, 0x80337070, 160, 54};
    // All 160 columns would take 80 * 54 = 4320 bytes, just over the 4096 of texture memory. Each
    // half of 80 columns takes 2160.
    for (std::int32_t s : {0, 80}) part(dl, frame, s, 0, 80, 54, 30 + s, 92, 110 + s, 146);
    dl.store();
}

KRAVEL_FUNC(func_80034100) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_opa, l.g(), image_colour);
    DisplayList dl(rdram, l.g());
    whole(dl, {Texels::i4, 0x80338158, 144, 9}, 30, 184, 174, 193);
    whole(dl, {Texels::i4, 0x803383E8, 32, 16}, 177, 179, 209, 195);
    dl.store();
}

KRAVEL_FUNC(func_800343B0) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_opa, l.g(), image_colour);
    DisplayList dl(rdram, l.g());
    // The images are 48 texels wide but the rectangles 46, 46 and 45, so the last columns are not
    // drawn and the slots adjoin without overlapping. func_80034D08 repeats these rectangles for
    // its dimming.
    whole(dl, {Texels::i4, 0x80331BE0, 48, 52}, 31, 93, 77, 145);
    whole(dl, {Texels::i4, 0x803316F8, 48, 52}, 77, 93, 123, 145);
    whole(dl, {Texels::i4, 0x80331210, 48, 52}, 123, 93, 168, 145);
    dl.store();
}

KRAVEL_FUNC(func_8003476C) {
    Local l(rdram, ctx);
    const Image cover{Texels::ia8, 0x80335ED8, 48, 50};
    const bool unavailable[3] = {mem_b(rdram, slot_1) == 0, mem_b(rdram, slot_2) == 0, mem_b(rdram, saved_count) == 0};
    constexpr std::int32_t x[3] = {32, 78, 124};
    bool mode_set = false;
    for (std::uint32_t i = 0; i < 3; i++) {
        if (!unavailable[i]) continue;
        // Only slot 1's pass sets mode_set. If slot 1 is covered, its mode call also serves the
        // later covers; if it is available, slots 2 and 3 each make their own call.
        if (i == 0 || !mode_set) call_at(rdram, ctx, intensity_xlu, l.g(), image_colour);
        if (i == 0) mode_set = true;
        DisplayList dl(rdram, l.g());
        for (std::int32_t t : {0, 25}) part(dl, cover, 0, t, 48, 25, x[i], 94 + t, x[i] + 43, 119 + t);
        dl.store();
    }
    DisplayList dl(rdram, l.g());
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_80035254) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_opa, l.g(), image_colour);
    DisplayList dl(rdram, l.g());
    whole(dl, {Texels::i4, 0x803340A8, 96, 26}, 51, 147, 147, 173);
    const std::uint8_t index = mem_b(rdram, saved_index);
    // Drawn after the full-width image so that they land on top of it: index 3 covers the left 48
    // columns, 4 the right 48, and other values leave the base image alone.
    if (index == 3) whole(dl, {Texels::i4, 0x80333D08, 48, 19}, 51, 153, 99, 172);
    if (index == 4) whole(dl, {Texels::i4, 0x80333ED8, 48, 19}, 99, 153, 147, 172);
    dl.store();
}

KRAVEL_FUNC(func_8003561C) {
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_xlu, l.g(), image_colour);
    DisplayList dl(rdram, l.g());
    const Image band{Texels::ia8, 0x80330808, 80, 32};
    // The image is 80 texels wide and the rectangle 250, so the clamped last column stretches over
    // the remaining 170 pixels.
    for (std::int32_t t : {0, 16}) part(dl, band, 0, t, 80, 16, 46, 145 + t, 296, 161 + t);
    dl.store();
}

KRAVEL_FUNC(func_80035844) {
    // Read before any call is made, since call_at loads the argument registers anew.
    const std::uint32_t d = arg(ctx, 1);
    Local l(rdram, ctx);
    call_at(rdram, ctx, intensity_xlu, l.g(), image_colour);
    DisplayList dl(rdram, l.g());
    const Image im{Texels::ia8, mem_w(rdram, d + 12), mem_h(rdram, d + 0), mem_h(rdram, d + 2)};
    const std::int32_t x = std::int16_t(mem_h(rdram, d + 8)), y = std::int16_t(mem_h(rdram, d + 10));
    // The image goes in as one load, so its rows, rounded up to 8 bytes, times its height must fit
    // 4096 bytes. The drawn size at +4 and +6 may be smaller than the image, as with 104 texels
    // drawn 101 wide.
    whole(dl, im, x, y, x + mem_h(rdram, d + 4), y + mem_h(rdram, d + 6));
    dl.store();
}

KRAVEL_FUNC(func_80034D08) {
    Local l(rdram, ctx);
    struct Box {
        std::int16_t x0, y0, x1, y1;
    };
    // These match the item rectangles of func_80033950 and the slot rectangles of func_800343B0;
    // move them together.
    constexpr Box first{29, 61, 181, 74}, second{29, 76, 181, 89};
    constexpr Box slots[3] = {{31, 93, 77, 145}, {77, 93, 123, 145}, {123, 93, 168, 145}};
    const auto fill = [&](const Box& r) {
        put_rect(rdram, dim_rect, r.x0, r.y0, r.x1, r.y1);
        call_at(rdram, ctx, neighbour::fill_rect, l.g(), dim_colour, dim_rect);
    };
    const bool available[3] = {mem_b(rdram, slot_1) != 0, mem_b(rdram, slot_2) != 0, mem_b(rdram, saved_count) != 0};
    const bool open = mem_b(rdram, details) != 0;
    // The slots other than `selected` (0 for none) that are available, unless details are open.
    const auto others = [&](std::uint32_t selected) {
        // The details flag matters only when a slot is selected. In states 0 and 5, which pass 0,
        // each available slot is dimmed even with details open.
        if (selected != 0 && open) return;
        for (std::uint32_t i = 0; i < 3; i++) {
            if (i + 1 != selected && available[i]) fill(slots[i]);
        }
    };
    const std::uint32_t state = mem_b(rdram, cursor);
    // State 1 with all slots available dims the first item and slots 2 and 3. States 3, 4 and
    // anything from 7 up dim nothing.
    if (state < 7) {
        switch (state) {
            case 0: fill(second); others(0); break;
            case 5: fill(first); others(0); break;
            case 1: fill(first); others(1); break;
            case 2: fill(first); others(2); break;
            case 6: fill(first); others(3); break;
            case 3: case 4: break;
            default: switch_error("func_80034D08", 0x80034D3C, 0x80097530);
        }
    }
    DisplayList dl(rdram, l.g());
    dl.put(0xE7000000, 0);
    dl.store();
}

KRAVEL_FUNC(func_80036D00) {
    (void)ctx;
    const Shown r = shown(rdram);
    // Byte offsets into tables of words. The paired tables lie 24 and 40 bytes apart, so course
    // has to stay within 0 to 5 and entry within 0 to 9, or a lookup runs into the next table.
    const std::uint32_t c = std::uint32_t(4 * r.course), e = std::uint32_t(4 * r.entry);
    put_descriptor(rdram, details_descriptors, 104, 10, 101, 10, 43, 121, mem_w(rdram, 0x8008ED08 + c), 0);
    put_descriptor(rdram, details_descriptors + 24, 40, 25, 38, 25, 39, 95, mem_w(rdram, 0x8008F09C + c),
                   mem_w(rdram, 0x8008F0B4 + c));
    put_descriptor(rdram, details_descriptors + 48, 40, 25, 38, 25, 122, 152, mem_w(rdram, 0x8008EEB0 + e),
                   mem_w(rdram, 0x8008EED8 + e));
}

KRAVEL_FUNC(func_80035A98) {
    const std::uint32_t word = arg(ctx, 0);
    Frame frame(ctx, 0x48);
    const std::uint32_t g = frame.local(0), text = frame.local(4);   // 28 bytes of text
    mem_w(rdram, g) = mem_w(rdram, word);
    // Needs func_80036D00 to have filled the second and third descriptors; the first is not used
    // here.
    call_at(rdram, ctx, neighbour::ci8_icon, g, details_descriptors + 24);
    call_at(rdram, ctx, neighbour::ci8_icon, g, details_descriptors + 48);
    for (std::uint32_t at : {0x8008C8E4u, 0x8008C8E8u, 0x8008C8ECu, 0x8008C8F0u}) mem_b(rdram, at) = 255;
    const std::uint32_t t = shown(rdram).time;
    // The time is in microseconds, split by truncation: 83456789 gives 1 minute, 23 seconds and
    // 456 milliseconds. A 32-bit time cannot exceed 71 minutes, so the minutes need two digits at
    // most.
    const std::uint32_t m = t / 60000000u;
    std::uint32_t rest = t - m * 60000000u;
    const std::uint32_t s = rest / 1000000u;
    rest -= s * 1000000u;
    const std::uint32_t k = rest / 1000u;
    // k is the fifth argument, and the calling convention passes it on the stack at 0x10, after
    // the four registers.
    frame.set_stack_arg(rdram, 0x10, k);
    call_at(rdram, ctx, 0x8006BA04, text, 0x80097504, m, s);
    mem_w(rdram, 0x8008C8DC) = 44;
    mem_w(rdram, 0x8008C8E0) = 133;
    call_at(rdram, ctx, 0x8001F790, g, text, 0x8008C31C);
    mem_w(rdram, word) = mem_w(rdram, g);
}

KRAVEL_FUNC(func_80035BA4) {
    const std::uint32_t words[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    Frame frame(ctx, 0x130);
    // Three head words, then three 64-byte matrices, then the normaliser. Outgoing stack arguments
    // reach 0x2B in the longest call below, so nothing may be placed under 0x30.
    const std::uint32_t head = frame.at(0x30), projection = frame.at(0x40), camera = frame.at(0x80),
                        product = frame.at(0xC0), normaliser = frame.at(0x100);

    const std::uint8_t p = mem_b(rdram, 0x8008ED88);
    const float angle = float(load_double(rdram, 0x80097550) * double(p) / load_double(rdram, 0x80097558));
    set_f12(ctx, angle);
    get_function(0x80066D50)(rdram, ctx);
    // A result between -1 and 1 gives a level from 28 to 228, which fits the byte. The phase p
    // runs from 0 to 89, so the brightness repeats every 90 calls.
    const float level = ctx->f0.fl * 100.0f + 128.0f;
    const std::uint8_t brightness = std::uint8_t(trunc_u(level));
    mem_b(rdram, 0x8019E340) = brightness;
    const std::uint8_t next = std::uint8_t(p + 1);
    mem_b(rdram, 0x8008ED88) = next == 90 ? 0 : next;

    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, head + 4 * i) = mem_w(rdram, words[i]);
    {
        DisplayList dl(rdram, head);
        dl.put(0xE7000000, 0);
        dl.put(0xBA001402, 0);
        dl.put(0xBA001301, 0x00080000);
        dl.put(0x03800010, 0x8008ED50);
        // Confines the model to its window; the scissor set after the model widens the area again
        // to (0, 8)-(319, 231).
        dl.put(0xED1D00C8, 0x004F434C);   // (116, 50)-(317, 211)
        // Near plane 5, far plane 500 and scale 3. The look-at call reuses these stack slots, so
        // each group is written just before its own call.
        frame.set_stack_arg(rdram, 0x10, bits_of(5.0f));
        frame.set_stack_arg(rdram, 0x14, bits_of(500.0f));
        frame.set_stack_arg(rdram, 0x18, bits_of(3.0f));
        call_at(rdram, ctx, neighbour::perspective, projection, normaliser, bits_of(55.0f), bits_of(1.33333337f));
        // The point looked at is the origin and up is +y; the eye at (50, 45, -65) goes in the
        // registers.
        const float rest[6] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
        for (std::uint32_t i = 0; i < 6; i++) frame.set_stack_arg(rdram, 0x10 + 4 * i, bits_of(rest[i]));
        call_at(rdram, ctx, neighbour::look_at, camera, bits_of(50.0f), bits_of(45.0f), bits_of(-65.0f));
        call_at(rdram, ctx, neighbour::mtx_cat, camera, projection, product);
        const std::uint32_t pool = mem_w(rdram, head + 4);
        call_at(rdram, ctx, neighbour::mtx_f2l, product, pool);
        // Moves the pool past the 64-byte fixed-point matrix. The display list refers to it by
        // address, so the model's own matrices must not overwrite it.
        mem_w(rdram, head + 4) = pool + 64;
        dl.put(0xBC00000E, mem_h(rdram, normaliser));
        dl.put(0x01030040, pool);
        // Must precede the model call, which receives the address of the head and appends there.
        dl.store();
    }
    const Shown r = shown(rdram);
    const std::uint32_t stack[7] = {0x8008ED8C, 0x8008ED98, 0, 2, 0, r.variant, brightness};
    for (std::uint32_t i = 0; i < 7; i++) frame.set_stack_arg(rdram, 0x10 + 4 * i, stack[i]);
    call_at(rdram, ctx, neighbour::lit_model, head, head + 4, head + 8, std::uint32_t(r.entry));
    DisplayList dl(rdram, head);
    dl.put(0xED000020, 0x004FC39C);
    dl.store();
    // All three heads go back to the caller, including the pool word advanced above.
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, words[i]) = mem_w(rdram, head + 4 * i);
}
