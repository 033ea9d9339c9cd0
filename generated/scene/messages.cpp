// The message pictures of the save, load and Controller Pak screens: 160-texel-wide 4-bit
// intensity pictures tinted by the message colour, stacked at x 80, some with the code as text.
#include <initializer_list>

#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::scene::DisplayList;
namespace image = kravel::scene::image;

namespace {

namespace msg_pictures {
constexpr std::uint32_t colour = 0x8008F270;
// func_80055B80 steps the counter up to the limit and back to 0. A limit of 0 stands for "not
// chosen yet" and is replaced when a code that needs one arrives.
constexpr std::uint32_t counter = 0x8008F280, limit = 0x8008F284;   // u8
constexpr std::uint32_t number_format = 0x800978E0;
constexpr std::uint32_t font = 0x8008C540;
constexpr std::uint32_t save_write_eeprom = 0x800623E8;
constexpr std::uint32_t sprintf = 0x8006BA04;
} // namespace msg_pictures

struct Picture {
    std::uint32_t address;
    std::int32_t rows, y;
};

// The rectangle has the size of the loaded tile, so a picture is drawn unscaled. At x 80 and 160
// wide it ends at 240, which centres it on a 320-pixel screen.
void draw_picture(DisplayList& dl, const Picture& p) {
    image::load_and_draw(dl, {image::Texels::i4, p.address, 160, 0, 0, 160, p.rows, 80, p.y, 160, p.rows});
}

// The message mode at the cursor.
void message_mode(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t head) {
    call(rdram, ctx, gfx_set_intensity_mode_opa, head, msg_pictures::colour);
}

// The pictures, then one pipe sync (when any picture was drawn, or `sync_always`).
void draw_pictures(std::uint8_t* rdram, std::uint32_t head, std::initializer_list<Picture> pictures, bool sync_always) {
    DisplayList dl(rdram, head);
    for (const Picture& p : pictures) draw_picture(dl, p);
    // An empty list with `sync_always` still writes the sync; func_800564B0 uses that to close its
    // printed text.
    if (sync_always || pictures.size() != 0) dl.put(0xE7000000, 0);
    dl.store();
}

} // namespace

// Draws or saves by code, then steps the counter and returns it, so a result of 0 tells the caller
// that the period is over. With limit 75 and the counter at 0, calls return 1, 2 and so on to 74,
// and the 75th returns 0. The limit is set only while it is 0 and is not cleared here.
KRAVEL_FUNC(func_80055B80) {
    const std::uint32_t head = arg(ctx, 0), code = arg(ctx, 1) & 0xFF;
    Frame frame(ctx, 0x18);
    message_mode(rdram, ctx, head);
    std::uint8_t& limit = mem_b(rdram, msg_pictures::limit);
    if (code == 31 || code == 32 || code == 33) {
        if (limit == 0) limit = 75;
        // These are segment 1 addresses (top byte 01), unlike the 0x80 addresses of the other
        // functions, so segment 1 must be set when the list runs.
        draw_pictures(rdram, head, {{code == 33 ? 0x01010768u : 0x01011170u, 32, 96}}, false);
    } else if (code == 34) {
        // With limit 1 and the counter at 0, the step below gives 1, matches and returns 0 in the
        // same call.
        if (limit == 0) limit = 1;
        call_at(rdram, ctx, msg_pictures::save_write_eeprom, 0);
    }
    std::uint8_t& n = mem_b(rdram, msg_pictures::counter);
    n = std::uint8_t(n + 1);
    // The test is for equality: a counter already past the limit runs on to 255 and wraps to 0
    // before it can match.
    if (n == mem_b(rdram, msg_pictures::limit)) n = 0;
    ret(ctx, n);
}

// The result depends on the code alone: 1 for code 8, 2 for code 9, 0 for the rest.
KRAVEL_FUNC(func_80055DE8) {
    const std::uint32_t head = arg(ctx, 0), code = arg(ctx, 1) & 0xFF;
    Frame frame(ctx, 0x18);
    message_mode(rdram, ctx, head);
    // Zero marks a code that has no first picture and selects the last branch below.
    std::uint32_t first = 0;
    switch (code) {
    case 1: case 2: first = 0x80346C10; break;
    case 3: first = 0x80349430; break;
    case 4: first = 0x80347618; break;
    case 5: first = 0x80348020; break;
    case 6: first = 0x80348A28; break;
    case 8: first = 0x8034B248; break;
    case 9: first = 0x8034BC50; break;
    default: break;
    }
    if (code == 8) {
        draw_pictures(rdram, head, {{first, 32, 96}}, false);
        ret(ctx, 1);
    } else if (code == 9) {
        // The first picture is 48 rows high here, so it ends at 80 + 48 = 128, where the second
        // starts.
        draw_pictures(rdram, head, {{first, 48, 80}, {0x8034A840, 32, 128}}, false);
        ret(ctx, 2);
    } else if (first != 0) {
        draw_pictures(rdram, head, {{first, 32, 80}, {0x80346208, 32, 112}}, false);
        ret(ctx, 0);
    } else {
        // A code without a first picture keeps only the second line.
        draw_pictures(rdram, head, {{0x80346208, 32, 112}}, false);
        ret(ctx, 0);
    }
}

// Returns 2 for the codes drawn as a pair of pictures and 0 for the others. Codes 6 and 22 to 24
// also print their number, starting wherever the text pen stands, as no position is set here.
KRAVEL_FUNC(func_800564B0) {
    const std::uint32_t head = arg(ctx, 0), code = arg(ctx, 1) & 0xFF;
    Frame frame(ctx, 0x40);
    const std::uint32_t text = frame.local(0);   // 16 bytes for the number
    message_mode(rdram, ctx, head);
    const auto two = [&](std::uint32_t a, std::uint32_t b) {
        draw_pictures(rdram, head, {{a, 32, 80}, {b, 32, 112}}, false);
        ret(ctx, 2);
    };
    switch (code) {
    case 1: case 2: case 3: case 4: case 5: case 11: case 26: two(0x80342AE0, 0x803434E8); return;
    case 21: two(0x8033C698, 0x80340CC8); return;
    case 25: two(0x80349E38, 0x8034A840); return;
    case 27: two(0x80344DF8, 0x80345800); return;
    default: break;
    }
    if (code == 6 || code == 22 || code == 23 || code == 24) {
        {
            // The picture goes first because gfx_print_string replaces the message mode with its
            // own. The block stores the cursor before that call opens a list on the same head.
            DisplayList dl(rdram, head);
            draw_picture(dl, {code == 24 ? 0x8033BC90u : 0x8033B288u, 32, 96});
            dl.store();
        }
        call_at(rdram, ctx, msg_pictures::sprintf, text, msg_pictures::number_format, code);
        call(rdram, ctx, gfx_print_string, head, text, msg_pictures::font);
        draw_pictures(rdram, head, {}, true);
    } else {
        draw_pictures(rdram, head, {{code == 10 ? 0x8033A880u : 0u, 32, 96}}, false);
    }
    ret(ctx, 0);
}

// The low byte picks the pictures, but the whole argument is returned: 0x101 draws as code 1 and
// returns 0x101.
KRAVEL_FUNC(func_800569BC) {
    const std::uint32_t head = arg(ctx, 0), given = arg(ctx, 1), code = given & 0xFF;
    Frame frame(ctx, 0x18);
    message_mode(rdram, ctx, head);
    if (code == 0) {
        draw_pictures(rdram, head, {{0x8033D0A0, 48, 56}, {0x8033E9B0, 32, 104}, {0x803416D0, 32, 136}}, true);
    } else if (code == 1) {
        draw_pictures(rdram, head, {{0x8033F3B8, 48, 56}, {0x803402C0, 32, 104}, {0x8034A840, 32, 136}}, true);
    } else if (code == 2) {
        draw_pictures(rdram, head, {{0x803420D8, 32, 96}}, true);
    } else {
        draw_pictures(rdram, head, {}, true);
    }
    ret_u(ctx, given);
}
