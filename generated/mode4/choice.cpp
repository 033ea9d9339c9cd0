// The choice screen's frame drivers (one and two players), the cursor step, the application of an
// entry to a player's choice record, the layout set-up with its fixed images, and the entry labels.
#include "mode4/choice.h"

#include "mode4/screen_frame.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
using namespace kravel::mode4;
using namespace kravel::mode4::screens;
using namespace kravel::mode4::screens::choice;

namespace kravel::mode4::screens {

// A refused request leaves the slot untouched. The bank's count is the signed halfword at offset
// 14 of the structure effect_bank points to, and a slot takes 24 bytes: for slot 4 the number goes
// to effect_slots + 100 and the word 2 to effect_slots + 104.
bool request_effect(std::uint8_t* rdram, std::int32_t number, std::uint32_t slot) {
    if (number >= std::int16_t(mem_h(rdram, mem_w(rdram, addr::effect_bank) + 14)) || slot >= 7) return false;
    mem_b(rdram, addr::effect_slots + 24 * slot + 4) = std::uint8_t(number);
    mem_w(rdram, addr::effect_slots + 24 * slot + 8) = 2;
    return true;
}

// Here the count is the halfword at offset 2 of the bank, and the target is fixed to channel 0's
// record, with the number in its first byte and the request word 4 bytes on.
bool request_sequence(std::uint8_t* rdram, std::int32_t number) {
    if (number >= std::int16_t(mem_h(rdram, mem_w(rdram, addr::music_bank) + 2))) return false;
    mem_b(rdram, addr::music_channel_0) = std::uint8_t(number);
    mem_w(rdram, addr::music_channel_0 + 4) = 2;
    return true;
}

void load_ci4(DisplayList& dl, std::uint32_t palette, std::uint32_t texels, std::uint32_t w, std::uint32_t h,
              std::uint32_t tiling) {
    // The line length is in 64-bit words of texture memory, 16 four-bit texels each, so 48 texels
    // take 3 words. The division rounds down, so the width has to be a multiple of 16.
    const std::uint32_t line = w / 16;
    // The palette goes first, through load tile 7 into the upper half of texture memory (word
    // 0x100), where colour-index lookups read it. The texels then go in from word 0, and the syncs
    // keep each load apart from the tile changes around it.
    dl.put(0xFD100000, palette);
    dl.put(0xE8000000, 0);
    dl.put(0xF5000100, 0x07000000);
    dl.put(0xE6000000, 0);
    dl.put(0xF0000000, 0x0703C000);
    dl.put(0xE7000000, 0);
    // Four-bit texels loaded as 8-bit ones of half the width.
    dl.put(0xFD480000 | ((w / 2 - 1) & 0xFFF), texels);
    // Tile 7 describes the memory as 8-bit texels for the load, and tile 0 below describes the
    // same words as 4-bit ones for drawing. Both need the same line length, or the rows would
    // shear.
    dl.put(0xF5480000 | line << 9, 0x07000000 | tiling);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x07000000 | ((2 * w - 2) & 0xFFF) << 12 | ((4 * (h - 1)) & 0xFFF));
    dl.put(0xE7000000, 0);
    dl.put(0xF5400000 | line << 9, tiling);
    // Tile sizes are in quarter texels and name the last texel, not the count: a width of 64 gives
    // 4 * 63 = 252.
    dl.put(0xF2000000, ((4 * (w - 1)) & 0xFFF) << 12 | ((4 * (h - 1)) & 0xFFF));
}

void texture_rect(DisplayList& dl, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t s,
                  std::uint32_t t, std::uint32_t dsdx, std::uint32_t dtdy, bool flip) {
    // Screen coordinates are 10.2 fixed point in 12 bits, so pixel 319 becomes 1276.
    const auto q = [](std::int32_t v) { return std::uint32_t(4 * v) & 0xFFF; };
    // The lower right corner goes in the first word and the upper left in the second. The two
    // words put after it carry the texture start and the steps, and must follow directly because
    // they belong to the same rectangle command.
    dl.put((flip ? 0xE5000000 : 0xE4000000) | q(x1) << 12 | q(y1), q(x0) << 12 | q(y0));
    dl.put(0xB4000000, (s & 0xFFFF) << 16 | (t & 0xFFFF));
    dl.put(0xB3000000, (dsdx & 0xFFFF) << 16 | (dtdy & 0xFFFF));
}

} // namespace kravel::mode4::screens

namespace {

// Each label table holds six 12-byte records, one per entry, made of three x, y pairs of signed
// halfwords.
constexpr std::uint32_t labels_1p = 0x8008EBD0, labels_a = 0x8008EC18, labels_b = 0x8008EC60;
constexpr std::uint16_t pick = button_a | button_z;

std::uint32_t descriptor(std::uint32_t k) { return descriptors + 20 * k; }

// Copies byte 0 and the four halfwords at 2 to 8 of the 10-byte entry; byte 1 of the record keeps
// its old value. There is no range check, so n must be 0 to 5. The number is also kept in
// `applied`, from which the layout set-up places the cursor the next time the screen opens.
void apply(std::uint8_t* rdram, std::uint32_t n, std::uint32_t record, std::uint32_t applied) {
    const std::uint32_t e = table + 10 * n;
    mem_b(rdram, record) = mem_b(rdram, e);
    for (std::uint32_t o = 2; o <= 8; o += 2) mem_h(rdram, record + o) = mem_h(rdram, e + o);
    mem_b(rdram, applied) = std::uint8_t(n);
}

void fade(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t head) {
    call_at(rdram, ctx, neighbour::fill_rect, head, addr::fade_colour, addr::fade_rect);
}

// The button halfwords follow the two one-byte pad codes at the start of menu_input: pad 0 at
// offset 2, pad 1 at offset 4.
std::uint16_t buttons(std::uint8_t* rdram, int pad) { return mem_h(rdram, addr::menu_input + 2 + 2 * std::uint32_t(pad)); }

// A held player: B releases (cursor back on the held entry); else A or Z holds the entry under
// the cursor or, on the confirm item, closes.
struct Player {
    // The first three are RDRAM addresses of state bytes, not their values, so one routine can
    // serve both players; slot is the index given to request_effect.
    std::uint32_t cursor, held, held_entry, slot;
    int pad;
};
void held_input(std::uint8_t* rdram, const Player& p, std::uint32_t active) {
    const std::uint16_t b = buttons(rdram, p.pad);
    // B is tested first, so B together with A or Z releases the entry and does not close the
    // screen.
    if (b & button_b) {
        mem_b(rdram, p.cursor) = mem_b(rdram, p.held_entry);
        mem_b(rdram, p.held) = 0;
        request_effect(rdram, 38, p.slot);
    } else if (b & pick) {
        if (mem_b(rdram, p.cursor) != 6) {
            mem_b(rdram, p.held_entry) = mem_b(rdram, p.cursor);
            mem_b(rdram, p.held) = 1;
            mem_b(rdram, p.cursor) = 6;
        } else {
            mem_b(rdram, active) = 0;
        }
        request_effect(rdram, 42, p.slot);
    }
}

} // namespace

KRAVEL_FUNC(func_8002E5E0) {
    Frame f(ctx, 0x28);
    const std::uint32_t locals = f.local(0);
    // The drivers get the addresses of local copies of the three list pointers and advance those;
    // the caller's words are updated once, at the end of the frame.
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, locals + 4 * i) = mem_w(rdram, arg(ctx, int(i)));
    // The argument registers are reused by the calls below, so the caller's addresses are saved
    // here for the write-back.
    const std::uint32_t words[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    const std::uint8_t count = mem_b(rdram, addr::player_count);
    // The count is copied to `players` before the driver runs because the layout set-up and the
    // image drawer choose by it. With any other count no driver runs, but the blink counter still
    // advances.
    if (count == 1) {
        mem_w(rdram, players) = 1;
        call(rdram, ctx, func_8002EB44, locals, locals + 4, locals + 8);
    } else if (count == 2) {
        mem_w(rdram, players) = 2;
        call(rdram, ctx, func_8002EDF8, locals);
    }
    // The counter runs from 0 to 29 and wraps, one step per frame; the blinking drawers split it
    // at 15.
    const std::uint8_t k = std::uint8_t(mem_b(rdram, blink) + 1);
    mem_b(rdram, blink) = k == 30 ? 0 : k;
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, words[i]) = mem_w(rdram, locals + 4 * i);
}

// Moves the cursor only when the pad's code differs from the byte kept for that player at the
// start of menu_input, which this function reads but does not update. Code -2 steps back and 2
// steps forward through seven positions, entries 0 to 5 and the confirm item 6, wrapping both
// ways: 0 goes back to 6, and 6 goes on to 0. Other codes do nothing and make no sound.
KRAVEL_FUNC(func_8002F290) {
    const std::uint32_t p = arg(ctx, 0) & 0xFF;
    if (p != 1 && p != 2) return;
    const std::uint32_t cursor = p == 1 ? cursor_a : cursor_b;
    const std::int8_t code = std::int8_t(mem_b(rdram, p == 1 ? addr::pad_1_code : addr::pad_2_code));
    if (code == std::int8_t(mem_b(rdram, addr::menu_input + (p - 1)))) return;
    const std::uint8_t c = mem_b(rdram, cursor);
    if (code == -2) {
        mem_b(rdram, cursor) = c == 0 ? 6 : std::uint8_t(c - 1);
    } else if (code == 2) {
        mem_b(rdram, cursor) = c == 6 ? 0 : std::uint8_t(c + 1);
    } else {
        return;
    }
    request_effect(rdram, 40, p == 1 ? 4 : 5);
}

// Runs set-up, input, drawing and fades in that order. The fades come last so that their rectangle
// covers everything drawn before it.
KRAVEL_FUNC(func_8002EB44) {
    Frame f(ctx, 0x20);
    const std::uint32_t head = arg(ctx, 0), pool = arg(ctx, 1), lights = arg(ctx, 2);
    // The flag is raised again when the screen closes, so each opening lays the screen out afresh.
    if (mem_b(rdram, needs_init_1) != 0) {
        call(rdram, ctx, func_8002E6A8);
        mem_b(rdram, needs_init_1) = 0;
    }
    // Once active_1 is 0 the screen is fading out and input is ignored, so the choice can't change
    // on the way out.
    if (mem_b(rdram, active_1) != 0) {
        call(rdram, ctx, func_8002F290, 1);
        const std::uint16_t b = buttons(rdram, 0);
        if (b & button_b) {
            // B works in two steps: with an entry held it only releases it and puts the cursor
            // back there. With none held it closes the screen, and the record stays as it was
            // because closing applies only a held entry.
            if (mem_b(rdram, held_1p) != 0) {
                mem_b(rdram, cursor_a) = mem_b(rdram, held_entry_a);
                mem_b(rdram, held_1p) = 0;
            } else {
                mem_b(rdram, active_1) = 0;
            }
            request_effect(rdram, 38, 4);
        } else if (b & pick) {
            // Holding an entry jumps the cursor to the confirm item, so a second press closes the
            // screen. Unlike in the two-player frame the cursor still moves while an entry is
            // held, so another entry can be picked in its place.
            if (mem_b(rdram, cursor_a) != 6) {
                mem_b(rdram, held_entry_a) = mem_b(rdram, cursor_a);
                mem_b(rdram, held_1p) = 1;
                mem_b(rdram, cursor_a) = 6;
            } else {
                mem_b(rdram, active_1) = 0;
            }
            request_effect(rdram, 42, 4);
        }
    }
    call(rdram, ctx, func_8002F3EC, head);
    call(rdram, ctx, func_8002F7D8, head);
    call(rdram, ctx, func_8002F994, head);
    call(rdram, ctx, func_800302E8, head);
    // The labels follow the entry under the cursor, or the held one while the cursor is on the
    // confirm item. With neither, no labels and no blinking image are drawn.
    if (mem_b(rdram, cursor_a) != 6) {
        call(rdram, ctx, func_80030D44, head);
        call(rdram, ctx, func_800313A0, head, mem_b(rdram, cursor_a));
        call(rdram, ctx, func_80031AE8, head);
    } else if (mem_b(rdram, held_1p) != 0) {
        call(rdram, ctx, func_800313A0, head, mem_b(rdram, held_entry_a));
        call(rdram, ctx, func_80031AE8, head);
    }
    call(rdram, ctx, func_80031E34, head, pool, lights);
    // opened_1 takes the fade step's result, so the fade-in repeats each frame until that is
    // nonzero.
    if (mem_b(rdram, opened_1) == 0) {
        mem_b(rdram, opened_1) = std::uint8_t(call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, fifth_of_a_second, 1));
        fade(rdram, ctx, head);
    }
    if (mem_b(rdram, active_1) == 0) {
        const std::uint8_t done = std::uint8_t(call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, fifth_of_a_second, 0));
        // The result goes straight into active_1: 0 keeps the fade-out going on the next frame,
        // while 1 ends it and also leaves the flag set for the next opening.
        mem_b(rdram, active_1) = done;
        if (done == 1) {
            // The entry is applied only here, at the end of the fade-out, and the hold is cleared
            // so that the next opening starts with nothing held.
            if (mem_b(rdram, held_1p) != 0) {
                apply(rdram, mem_b(rdram, held_entry_a), record_a, applied_a);
                mem_b(rdram, held_1p) = 0;
            }
            mem_b(rdram, needs_init_1) = 1;
            mem_b(rdram, opened_1) = 0;
            mem_w(rdram, addr::sub_screen) = 0;
        }
        fade(rdram, ctx, head);
    }
}

// The two players have their own cursors and holds but share active_2, so either one's confirm
// closes the screen for both. Players without a hold are handled before the drawing, those with
// one after it, where their hold frames are drawn too.
KRAVEL_FUNC(func_8002EDF8) {
    Frame f(ctx, 0x20);
    const std::uint32_t head = arg(ctx, 0);
    if (mem_b(rdram, needs_init_2) != 0) {
        call(rdram, ctx, func_8002E6A8);
        mem_b(rdram, needs_init_2) = 0;
    }
    const Player one{cursor_a, held_a, held_entry_a, 4, 0}, two{cursor_b, held_b, held_entry_b, 5, 1};
    for (const Player* p : {&one, &two}) {
        // A held player's cursor is not stepped, so it stays on the confirm item until B releases
        // it.
        if (mem_b(rdram, p->held) != 0) continue;
        call(rdram, ctx, func_8002F290, p == &one ? 1 : 2);
        if (buttons(rdram, p->pad) & pick) {
            if (mem_b(rdram, p->cursor) != 6) {
                // The press is used up here. Otherwise held_input, which runs later in this same
                // frame for the new hold, would find the cursor on 6 with A still down and close
                // the screen at once.
                mem_h(rdram, addr::menu_input + 2 + 2 * std::uint32_t(p->pad)) = 0;
                mem_b(rdram, p->held_entry) = mem_b(rdram, p->cursor);
                mem_b(rdram, p->held) = 1;
                mem_b(rdram, p->cursor) = 6;
            } else {
                mem_b(rdram, active_2) = 0;
            }
            request_effect(rdram, 42, p->slot);
        }
    }
    call(rdram, ctx, func_8002F3EC, head);
    call(rdram, ctx, func_8002F7D8, head);
    call(rdram, ctx, func_800306E0, head);
    call(rdram, ctx, func_80030F70, head);
    call(rdram, ctx, func_8003150C, head, mem_b(rdram, held_a), mem_b(rdram, held_b));
    // The blinking image is left out only when both cursors are on the confirm item and nothing is
    // held, that is, when neither player has an entry to show.
    if (!(mem_b(rdram, cursor_a) == 6 && mem_b(rdram, cursor_b) == 6 && mem_b(rdram, held_a) == 0 &&
          mem_b(rdram, held_b) == 0)) {
        call(rdram, ctx, func_80031AE8, head);
    }
    // B from either pad closes the screen only while nobody holds an entry. If one player does,
    // that player's B releases it and the other player's B has no effect.
    if (mem_b(rdram, held_a) == 0 && mem_b(rdram, held_b) == 0) {
        if ((buttons(rdram, 0) & button_b) || (buttons(rdram, 1) & button_b)) {
            mem_b(rdram, active_2) = 0;
            request_effect(rdram, 38, 4);
        }
    } else {
        if (mem_b(rdram, held_a) != 0) {
            held_input(rdram, one, active_2);
            call(rdram, ctx, func_80032418, head);
        }
        if (mem_b(rdram, held_b) != 0) {
            held_input(rdram, two, active_2);
            call(rdram, ctx, func_80032754, head);
        }
    }
    if (mem_b(rdram, opened_2) == 0) {
        mem_b(rdram, opened_2) = std::uint8_t(call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, fifth_of_a_second, 1));
        fade(rdram, ctx, head);
    }
    if (mem_b(rdram, active_2) == 0) {
        const std::uint8_t done = std::uint8_t(call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, fifth_of_a_second, 0));
        mem_b(rdram, active_2) = done;
        if (done == 1) {
            // Each player is settled separately: one without a held entry keeps the record from
            // before, even if the other's confirm closed the screen.
            if (mem_b(rdram, held_a) != 0) {
                apply(rdram, mem_b(rdram, held_entry_a), record_a, applied_a);
                mem_b(rdram, held_a) = 0;
            }
            if (mem_b(rdram, held_b) != 0) {
                apply(rdram, mem_b(rdram, held_entry_b), record_b, applied_b);
                mem_b(rdram, held_b) = 0;
            }
            mem_b(rdram, needs_init_2) = 1;
            mem_b(rdram, opened_2) = 0;
            mem_w(rdram, addr::sub_screen) = 0;
        }
        fade(rdram, ctx, head);
    }
}

KRAVEL_FUNC(func_80032A90) { apply(rdram, arg(ctx, 0) & 0xFF, record_a, applied_a); }
KRAVEL_FUNC(func_80032AEC) { apply(rdram, arg(ctx, 0) & 0xFF, record_b, applied_b); }

// Fills the rectangles, colours and image descriptors the drawers read, then places the cursors.
// `players` must already be set, since descriptors 1 to 8 depend on it; 0 and 9 are the same for
// both layouts.
KRAVEL_FUNC(func_8002E6A8) {
    (void)ctx;
    put_rect(rdram, addr::fade_rect, 0, 0, 319, 239);
    // This rectangle covers the same 80 by 12 pixels at (120, 180) as descriptor 9, the confirm
    // item, so filling it darkens that image.
    put_rect(rdram, dim_rect, 120, 180, 200, 192);
    // Both colours are black: the fade starts fully opaque, and the dimming one has alpha 140 so
    // that the image under it still shows.
    const std::uint8_t colours[2][4] = {{0, 0, 0, 255}, {0, 0, 0, 140}};
    for (std::uint32_t i = 0; i < 4; i++) {
        mem_b(rdram, addr::fade_colour + i) = colours[0][i];
        mem_b(rdram, dim_colour + i) = colours[1][i];
    }
    put_descriptor(rdram, descriptor(0), 176, 7, 176, 7, 72, 45, 0x803505F8, 0x80350868);
    put_descriptor(rdram, descriptor(9), 80, 12, 80, 12, 120, 180, 0x8034CB58, 0x8034CD40);
    const std::int32_t count = std::int32_t(mem_w(rdram, players));
    if (count == 1) {
        put_descriptor(rdram, descriptor(1), 96, 117, 16, 117, 112, 60, 0x8034CD68, 0x8034F950);
        put_descriptor(rdram, descriptor(3), 48, 36, 48, 36, 225, 58, 0x80350890, 0x80350BF8);
        put_descriptor(rdram, descriptor(4), 48, 28, 48, 28, 229, 60, 0x80350C20, 0x80350EC8);
        put_descriptor(rdram, descriptor(5), 64, 21, 64, 21, 47, 59, 0x8034FCF8, 0x8034FFA0);
        put_descriptor(rdram, descriptor(6), 64, 21, 64, 21, 47, 80, 0x803500E8, 0x80350390);
        put_descriptor(rdram, descriptor(7), 64, 21, 64, 21, 47, 154, 0x80352370, 0x80352618);
        put_descriptor(rdram, descriptor(8), 96, 19, 89, 19, 24, 102, 0x80351818, 0x80351BB0);
    } else if (count == 2) {
        // Player 2's half repeats player 1's 150 pixels to the right: 37 and 187 here, 92 and 242
        // for descriptors 5 and 6, 105 and 255 for 7 and 8.
        put_descriptor(rdram, descriptor(1), 96, 117, 16, 117, 37, 60, 0x8034CD68, 0x8034F950);
        put_descriptor(rdram, descriptor(2), 96, 117, 16, 117, 187, 60, 0x8034CD68, 0x8034F950);
        put_descriptor(rdram, descriptor(3), 48, 36, 48, 36, 136, 58, 0x80350890, 0x80350BF8);
        put_descriptor(rdram, descriptor(4), 48, 28, 48, 28, 140, 60, 0x80350C20, 0x80350EC8);
        put_descriptor(rdram, descriptor(5), 16, 16, 16, 16, 92, 95, 0x8034FB48, 0x8034FC50);
        put_descriptor(rdram, descriptor(6), 16, 16, 16, 16, 242, 95, 0x8034FB48, 0x8034FC50);
        put_descriptor(rdram, descriptor(7), 16, 16, 16, 16, 105, 53, 0x803515D8, 0x80351660);
        put_descriptor(rdram, descriptor(8), 16, 16, 16, 16, 255, 53, 0x80351688, 0x80351710);
    }
    // Each cursor starts on the entry last applied for its player.
    mem_b(rdram, cursor_a) = mem_b(rdram, applied_a);
    mem_b(rdram, cursor_b) = mem_b(rdram, applied_b);
}

// Draws from the descriptors the set-up left. Numbers 5 to 8 hold different images in the two
// layouts, which is why the drawer used for them changes with the player count.
KRAVEL_FUNC(func_8002F7D8) {
    ScreenFrame l(rdram, ctx);
    const auto draw = [&](std::uint32_t drawer, std::uint32_t k) { call_at(rdram, ctx, drawer, l.head(), descriptor(k)); };
    draw(neighbour::ci4_image_opa, 0);
    draw(neighbour::ci8_image_opa, 1);
    draw(neighbour::ci4_image_opa, 3);
    draw(neighbour::ci4_image_opa, 9);
    const std::int32_t count = std::int32_t(mem_w(rdram, players));
    bool blink_item = false;
    if (count == 1) {
        for (std::uint32_t k : {5u, 6u, 7u}) draw(neighbour::ci4_image_opa, k);
        draw(neighbour::ci4_sprite_opa, 8);
        call(rdram, ctx, func_80031B40, l.head());
        blink_item = mem_b(rdram, cursor_a) == 6;
    } else if (count == 2) {
        for (std::uint32_t k : {2u, 5u, 6u}) draw(neighbour::ci8_image_opa, k);
        for (std::uint32_t k : {7u, 8u}) draw(neighbour::ci4_image_opa, k);
        call(rdram, ctx, func_8003D300, l.head());
        blink_item = mem_b(rdram, cursor_a) == 6 || mem_b(rdram, cursor_b) == 6;
    } else {
        return;
    }
    // Away from the cursor the confirm item is dimmed all the time. Under a cursor, either
    // player's when there are two, the dimming comes and goes instead. It has to follow the
    // images, as it is laid over descriptor 9.
    if (blink_item) {
        call(rdram, ctx, func_80032B48, l.head());
    } else {
        call_at(rdram, ctx, neighbour::fill_rect, l.head(), dim_colour, dim_rect);
    }
}

KRAVEL_FUNC(func_80031AE8) {
    ScreenFrame l(rdram, ctx);
    // Shown for counts 0 to 14, the half of the cycle in which the confirm item under a cursor is
    // undimmed.
    if (mem_b(rdram, blink) < 15) call_at(rdram, ctx, neighbour::ci4_image_xlu, l.head(), descriptor(4));
}

KRAVEL_FUNC(func_80032B48) {
    ScreenFrame l(rdram, ctx);
    const std::uint8_t k = mem_b(rdram, blink);
    if (k >= 15 && k <= 29) call_at(rdram, ctx, neighbour::fill_rect, l.head(), dim_colour, dim_rect);
}

KRAVEL_FUNC(func_800313A0) {
    ScreenFrame l(rdram, ctx);
    // The entry must be 0 to 5. For entry 2, the x of the second label is read at 0x8008EBD0 + 24
    // + 4 = 0x8008EBEC.
    const std::uint32_t record = labels_1p + 12 * (arg(ctx, 1) & 0xFF);
    constexpr std::uint32_t images[3][2] = {{0x8034FFC8, 0x803500D0}, {0x803503B8, 0x803504C0}, {0x803504D8, 0x803505E0}};
    for (std::uint32_t i = 0; i < 3; i++) {
        put_descriptor(rdram, l.descriptor(i), 64, 8, 57, 8, std::int16_t(mem_h(rdram, record + 4 * i)),
                       std::int16_t(mem_h(rdram, record + 4 * i + 2)), images[i][0], images[i][1]);
    }
    for (std::uint32_t i = 0; i < 3; i++) call_at(rdram, ctx, neighbour::ci4_sprite_opa, l.head(), l.descriptor(i));
}

KRAVEL_FUNC(func_8003150C) {
    ScreenFrame l(rdram, ctx);
    const std::uint8_t flags[2] = {std::uint8_t(arg(ctx, 1)), std::uint8_t(arg(ctx, 2))};
    constexpr std::uint32_t images[3][2] = {{0x80352130, 0x803521D8}, {0x803521F0, 0x80352298}, {0x803522B0, 0x80352358}};
    constexpr std::int16_t defaults[2][3][2] = {{{94, 111}, {76, 85}, {91, 159}}, {{244, 111}, {226, 85}, {241, 159}}};
    for (std::uint32_t p = 0; p < 2; p++) {
        const std::uint8_t cursor = mem_b(rdram, p == 0 ? cursor_a : cursor_b);
        // -1 stands for no entry to show: the cursor is on the confirm item and the player holds
        // nothing.
        int e = -1;
        if (cursor != 6) {
            e = cursor;
        } else if (flags[p] != 0) {
            e = mem_b(rdram, p == 0 ? held_entry_a : held_entry_b);
        }
        // With e at -1 this address lies outside the player's table; it is read only in the branch
        // where e is at least 0.
        const std::uint32_t record = (p == 0 ? labels_a : labels_b) + 12 * std::uint32_t(e);
        for (std::uint32_t i = 0; i < 3; i++) {
            if (e >= 0) {
                put_descriptor(rdram, l.descriptor(i), 32, 10, 32, 10, std::int16_t(mem_h(rdram, record + 4 * i)),
                               std::int16_t(mem_h(rdram, record + 4 * i + 2)), images[i][0], images[i][1]);
            } else {
                // Without an entry, all three labels use one and the same image at fixed places,
                // player 2's again 150 pixels to the right of player 1's.
                put_descriptor(rdram, l.descriptor(i), 32, 9, 32, 9, defaults[p][i][0], defaults[p][i][1], 0x80352640,
                               0x803526D8);
            }
        }
        // Player 1's labels are drawn before the next pass, because that pass refills the same
        // three local descriptors for player 2.
        for (std::uint32_t i = 0; i < 3; i++) call_at(rdram, ctx, neighbour::ci4_image_opa, l.head(), l.descriptor(i));
    }
}
