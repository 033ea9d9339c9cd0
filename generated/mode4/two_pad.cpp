// The two-pad selection screen's frame driver and logic: its set-up, each player's cursor over
// the available entries with the variant rule that keeps the two choices apart, confirm,
// withdraw and back, the variant step with R, and the fades that start the next module or back
// out to game mode 3.
#include "mode4/two_pad.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::mode4;
using namespace kravel::mode4::two_pad;

namespace {

constexpr std::uint32_t both_cleared = 0x8019E7D7;       // u8
constexpr std::uint32_t ramp_seconds = 0x80097714;       // f32
constexpr std::uint32_t vectors = 0x8019E6D8;            // f32[2][3]
// The buttons are 16-bit words at offsets 2 and 4; bytes 0 and 1 of the same block hold the two
// players' last direction codes.
constexpr std::uint32_t buttons_1 = addr::menu_input + 2, buttons_2 = addr::menu_input + 4;

struct Descriptor {
    std::uint16_t width, height, tile_width, tile_height;
    std::int16_t x, y;
    std::uint32_t pixels, palette;
};
// The index is the record number that func_80042994 draws by. Records 4 and 5 share one image at
// two positions, and records 0 and 9 have a tile narrower than the image.
constexpr Descriptor screen_images[10] = {
    {96, 31, 48, 31, 115, 39, 0x803993F0, 0x80399F98},  {96, 14, 96, 14, 112, 70, 0x8039A860, 0x8039ADA8},
    {48, 18, 48, 18, 25, 65, 0x803A0AD0, 0x803A0C88},   {48, 18, 48, 18, 253, 65, 0x803A0CB0, 0x803A0E68},
    {80, 7, 80, 7, 25, 86, 0x8039E688, 0x8039E7A8},     {80, 7, 80, 7, 230, 86, 0x8039E688, 0x8039E7A8},
    {80, 10, 80, 10, 216, 133, 0x80395F10, 0x803960A8}, {64, 13, 64, 13, 134, 146, 0x803A0900, 0x803A0AA8},
    {96, 3, 96, 3, 112, 196, 0x8039E838, 0x8039E8D0},   {32, 21, 26, 21, 147, 181, 0x803960D0, 0x80396228},
};

std::uint32_t desc(std::uint32_t n) { return descriptors + 20 * n; }
std::int32_t s8(std::uint8_t* rdram, std::uint32_t at) { return std::int8_t(mem_b(rdram, at)); }

// The duration is a float passed as its bit pattern, since call_at hands over integer words.
// Direction 1 opens the screen and 0 closes it; a nonzero result means the fade has ended.
std::int32_t fade(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t direction) {
    return call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, bits_of(0.2f), direction);
}
void cover(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g) {
    call_at(rdram, ctx, neighbour::fill_rect, g, addr::fade_colour, addr::fade_rect);
}

// One player's side: its confirmation, cursor, variant, direction code, buttons and slot, and the
// other player's cursor, variant and confirmation.
struct Side {
    // All fields but slot are addresses in rdram, not values, so the same functions serve both
    // players and see the current state at each read.
    std::uint32_t confirmed, cursor, variant, code, last_code, buttons, direction, slot;
    std::uint32_t other_confirmed, other_cursor, other_variant;
};
// The two tables mirror each other: what is confirmed, cursor and variant in one is the other_
// field in the second. Slot is the last argument of the player's sound effects, 4 or 5.
constexpr Side player_1 = {confirmed_1, cursor_1, variant_1, addr::pad_1_code, addr::menu_input,
                           buttons_1,   direction_1, 4,     confirmed_2,     cursor_2,   variant_2};
constexpr Side player_2 = {confirmed_2, cursor_2, variant_2, addr::pad_2_code, addr::menu_input + 1,
                           buttons_2,   direction_2, 5,     confirmed_1,     cursor_1,   variant_1};

bool available(std::uint8_t* rdram, std::int32_t e) { return mem_b(rdram, addr::unlock_flags + std::uint32_t(e)) == 1; }

// The first available entry from `from` towards `to` (inclusive, by `step`), or -1.
std::int32_t search(std::uint8_t* rdram, kravel_context* ctx, std::int32_t from, std::int32_t to, std::int32_t step) {
    // Both ends are tried, so a range of one entry still gets its test. The bounds must lie within
    // 0 to 9, as available does not check its index.
    for (std::int32_t e = from; step < 0 ? e >= to : e <= to; e += step) {
        if (available(rdram, e)) return e;
        loop_poll(rdram, ctx);
    }
    return -1;
}

void move_cursor(std::uint8_t* rdram, kravel_context* ctx, const Side& p, bool first_player) {
    // A confirmed player's cursor is locked until the confirmation is withdrawn.
    if (mem_b(rdram, p.confirmed) != 0) return;
    const std::int32_t d = s8(rdram, p.code);
    // Moves on a change of code only, so a held direction gives one step.
    if (d == s8(rdram, p.last_code)) return;
    const std::int32_t c = s8(rdram, p.cursor);
    std::int32_t found = -1;
    if (d == 1) {
        if (c == 0) {
            found = search(rdram, ctx, 9, 0, -1);
        } else {
            // The second search covers the whole range and so includes c itself. From 3 with 0 to
            // 2 locked and 7 the highest available, the first finds nothing and the second gives
            // 7; if 3 is the only one available, the cursor ends on 3 again.
            found = search(rdram, ctx, c - 1, 0, -1);
            if (found < 0) found = search(rdram, ctx, 9, 0, -1);
        }
    } else if (d == -1) {
        if (c == 9) {
            found = search(rdram, ctx, 0, 9, 1);
        } else {
            found = search(rdram, ctx, c + 1, 9, 1);
            if (found < 0) found = search(rdram, ctx, 0, 9, 1);
        }
    } else {
        // A centred stick leaves here, before the variant rule, so letting go does not undo a
        // variant picked with R.
        return;
    }
    if (found >= 0) mem_b(rdram, p.cursor) = std::uint8_t(found);
    const bool same = s8(rdram, cursor_1) == s8(rdram, cursor_2);
    if (first_player) {
        // Player 1 falls back to variant 0 and player 2 to variant 1, and each gives way if the
        // other already has that variant on the same entry. If player 2 sits on entry 4 with
        // variant 0, player 1 arriving there gets 1.
        mem_b(rdram, variant_1) = (s8(rdram, variant_2) == 0 && same) ? 1 : 0;
    } else {
        mem_b(rdram, variant_2) = (s8(rdram, variant_1) == 1 && same) ? 0 : 1;
    }
    effect(rdram, 40, p.slot);
    // A nonzero direction makes func_80042994 choose the other drawing function for this player's
    // side.
    mem_b(rdram, p.direction) = std::uint8_t(d);
}

void read_buttons(std::uint8_t* rdram, const Side& p) {
    const std::uint16_t b = mem_h(rdram, p.buttons);
    // A or Z wins over B when both arrive in one frame, and a player who has already confirmed
    // gets no second effect.
    if ((b & (button_a | button_z)) != 0) {
        if (mem_b(rdram, p.confirmed) == 0) {
            mem_b(rdram, p.confirmed) = 1;
            effect(rdram, 42, p.slot);
        }
    } else if ((b & button_b) != 0) {
        if (mem_b(rdram, p.confirmed) != 0) {
            mem_b(rdram, p.confirmed) = 0;
            effect(rdram, 38, p.slot);
        } else {
            // The request counts only while neither player has confirmed, as func_80042994 drops
            // it otherwise; the effect is held back by the same test on the other player.
            mem_b(rdram, back_request) = 1;
            if (mem_b(rdram, p.other_confirmed) == 0) effect(rdram, 38, p.slot);
        }
    }
}

// Entry 0 has six variants, the others two; on entry 0 the other player's variant is skipped.
void next_variant(std::uint8_t* rdram, const Side& p) {
    if (mem_b(rdram, p.confirmed) != 0 || (mem_h(rdram, p.buttons) & button_r) == 0) return;
    const std::int32_t c = s8(rdram, p.cursor);
    if (c != 0) {
        // With two variants, a flip on a shared entry would land on the other player's choice, so
        // R does nothing there.
        if (s8(rdram, p.other_cursor) != c) mem_b(rdram, p.variant) = std::uint8_t(s8(rdram, p.variant) ^ 1);
        return;
    }
    const auto advance = [&] {
        const std::int32_t v = s8(rdram, p.variant);
        mem_b(rdram, p.variant) = std::uint8_t(v == 5 ? 0 : v + 1);
    };
    advance();
    // One extra step is enough, as there is just one variant to avoid. With the other player on 0,
    // a press at 5 goes to 0 and then on to 1.
    if (s8(rdram, p.other_cursor) == 0 && s8(rdram, p.other_variant) == s8(rdram, p.variant)) advance();
}

} // namespace

KRAVEL_FUNC(func_80042490) {
    for (std::uint32_t n = 0; n < 10; n++) {
        const Descriptor& d = screen_images[n];
        put_descriptor(rdram, desc(n), d.width, d.height, d.tile_width, d.tile_height, d.x, d.y, d.pixels, d.palette);
    }
    for (std::uint32_t i = 0; i < 3; i++) mem_b(rdram, addr::fade_colour + i) = 0;
    mem_b(rdram, addr::fade_colour + 3) = 255;
    put_rect(rdram, addr::fade_rect, 0, 0, 319, 239);
    mem_w(rdram, addr::phase) = 0;
    // Two vectors of three floats, (15, 0, -100) and (-15, 0, -100), mirrored in the first
    // component.
    const float start[6] = {15.0f, 0.0f, -100.0f, -15.0f, 0.0f, -100.0f};
    for (std::uint32_t i = 0; i < 6; i++) store_float(rdram, vectors + 4 * i, start[i]);
    for (std::uint32_t i = 0; i < 5; i++) mem_b(rdram, strip_1 + i) = 0;
    for (std::uint32_t i = 0; i < 5; i++) mem_b(rdram, strip_2 + i) = 0;
    mem_b(rdram, direction_2) = 0;
    mem_b(rdram, direction_1) = 0;
    // Called before the progress word is read below, so the flags are built from the word as it
    // stands after the check.
    check_progress(rdram, ctx);
    for (std::uint32_t i = 0; i < 10; i++) {
        mem_b(rdram, addr::unlock_flags + i) = 0;
        // Entry i is bit 22 + i of the progress word, so entry 3 is bit 25; a nonzero unlock_all
        // opens all ten whatever the bits say.
        if (mem_b(rdram, addr::unlock_all) != 0 || ((mem_w(rdram, addr::progress) >> 22) >> i & 1) != 0) {
            mem_b(rdram, addr::unlock_flags + i) = 1;
        }
        loop_poll(rdram, ctx);
    }
}

// Player 1 moves first and player 2 then sees the new cursor and variant. If they move from 2 and
// 4 onto 3 together, player 1 takes variant 0 because player 2 is still on 4, and player 2 then
// takes 1.
KRAVEL_FUNC(func_80045E7C) {
    mem_b(rdram, back_request) = 0;
    move_cursor(rdram, ctx, player_1, true);
    move_cursor(rdram, ctx, player_2, false);
    read_buttons(rdram, player_1);
    read_buttons(rdram, player_2);
}

KRAVEL_FUNC(func_80045BD4) {
    (void)ctx;
    // The order counts on entry 0 as well. With variants 0 and 1 and R pressed by both, player 1
    // skips to 2, and player 2 then steps past 2 to 3.
    next_variant(rdram, player_1);
    next_variant(rdram, player_2);
}

KRAVEL_FUNC(func_80042994) {
    Frame frame(ctx, 0x30);
    // The caller passes three addresses. Their words are worked on as copies at g, g + 4 and g + 8
    // and written back by the last line, so an early return would lose all that was drawn.
    const std::uint32_t words[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    const std::uint32_t g = frame.local(0);
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, g + 4 * i) = mem_w(rdram, words[i]);

    if (mem_b(rdram, needs_init) != 0) {
        call(rdram, ctx, func_80042490);
        mem_b(rdram, needs_init) = 0;
    }
    // Input stops once the start is accepted or the screen is closing, so no confirmation can be
    // withdrawn during either fade.
    if (mem_b(rdram, start_accepted) == 0 && mem_b(rdram, active) != 0) call(rdram, ctx, func_80045E7C);

    call(rdram, ctx, func_8004378C, g);
    call(rdram, ctx, mem_b(rdram, direction_1) != 0 ? func_80044C84 : func_800441C4, g);
    call(rdram, ctx, mem_b(rdram, direction_2) != 0 ? func_80044E4C : func_80044724, g);
    call(rdram, ctx, func_80043AC8, g);
    call(rdram, ctx, func_80045884, g);
    call_at(rdram, ctx, neighbour::ci8_image_xlu, g, desc(0));
    call_at(rdram, ctx, neighbour::ci8_sprite_opa, g, desc(1));
    call(rdram, ctx, func_80043E6C, g);
    for (std::uint32_t n = 2; n <= 6; n++) call_at(rdram, ctx, neighbour::ci4_image_opa, g, desc(n));
    call_at(rdram, ctx, neighbour::ci4_image_xlu, g, desc(7));
    call_at(rdram, ctx, neighbour::ci4_image_opa, g, desc(8));
    call_at(rdram, ctx, neighbour::ci4_sprite_opa, g, desc(9));
    // The two tests overlap on purpose: with one player confirmed and the other not, both
    // functions run.
    if (mem_b(rdram, confirmed_1) == 0 || mem_b(rdram, confirmed_2) == 0) call(rdram, ctx, func_80045114, g);
    if (mem_b(rdram, confirmed_1) != 0 || mem_b(rdram, confirmed_2) != 0) call(rdram, ctx, func_80045A00, g);
    if (mem_b(rdram, opened) != 0) call(rdram, ctx, func_80045014, g);

    // R is handled after the calls above, outside the test that guards func_80045E7C.
    call(rdram, ctx, func_80045BD4);
    call(rdram, ctx, func_80042E88, g, g + 4, g + 8);

    if (mem_b(rdram, both_confirmed) == 0) {
        const bool b1 = mem_b(rdram, confirmed_1) != 0, b2 = mem_b(rdram, confirmed_2) != 0;
        if (b1) mem_b(rdram, direction_1) = 0;
        if (b2) mem_b(rdram, direction_2) = 0;
        // Only sets the flag. The start button is looked for in the other branch, from the next
        // frame on, so the press that completes the pair does not start the game as well.
        if (b1 && b2) {
            mem_b(rdram, both_confirmed) = 1;
            mem_b(rdram, both_cleared) = 0;
        }
        if (mem_b(rdram, back_request) != 0) {
            // Uses the confirmations read above: a back request made while either player is
            // confirmed is dropped.
            if (!b1 && !b2) mem_b(rdram, active) = 0;
            mem_b(rdram, back_request) = 0;
        }
        // Opening fade. content_only selects func_80045D54 in place of the full cover for this one
        // fade and is cleared when it ends.
        if (mem_b(rdram, opened) == 0) {
            mem_b(rdram, opened) = std::uint8_t(fade(rdram, ctx, 1));
            if (mem_b(rdram, addr::content_only) != 0) {
                call(rdram, ctx, func_80045D54, g);
            } else {
                cover(rdram, ctx, g);
            }
            if (mem_b(rdram, opened) != 0) mem_b(rdram, addr::content_only) = 0;
        }
    } else {
        const std::uint16_t p1 = mem_h(rdram, buttons_1), p2 = mem_h(rdram, buttons_2);
        if ((p1 & button_a) != 0 || (p1 & button_z) != 0 || (p2 & button_a) != 0 || (p2 & button_z) != 0) {
            if (mem_b(rdram, start_accepted) == 0) {
                mem_b(rdram, start_accepted) = 1;
                effect(rdram, 42, 4);
            }
        }
        // Checked after the start buttons, so if one player withdraws on the frame the other
        // presses A, the withdrawal wins and the screen returns to choosing.
        if (mem_b(rdram, confirmed_1) == 0 || mem_b(rdram, confirmed_2) == 0) {
            mem_b(rdram, start_accepted) = 0;
            mem_b(rdram, both_confirmed) = 0;
        }
        if (mem_b(rdram, start_accepted) != 0) {
            if (fade(rdram, ctx, 0) != 0) {
                // These bytes outlive the screen, so they are reset for the next entry; needs_init
                // and active are set to 1 instead, which repeats the set-up and lets input run
                // again.
                for (std::uint32_t at : {confirmed_2, confirmed_1, ramp_done, start_accepted, both_confirmed, opened}) {
                    mem_b(rdram, at) = 0;
                }
                mem_b(rdram, needs_init) = 1;
                mem_b(rdram, active) = 1;
                mem_w(rdram, addr::module) = 1;
            }
            // Drawn on the last frame too, so the screen does not flash up between the end of the
            // fade and the change of module.
            call(rdram, ctx, func_80045D54, g);
        }
    }

    if (mem_b(rdram, active) == 0) {
        // The ramp is called on each closing frame until it returns nonzero, while the fade alone
        // decides when the screen ends.
        if (mem_b(rdram, ramp_done) == 0) {
            // The float goes in f12 and takes the first argument place, so the integers begin at
            // argument 1.
            set_f12(ctx, load_float(rdram, ramp_seconds));
            set_arg(ctx, 1, 0);
            set_arg(ctx, 2, 0);
            set_arg(ctx, 3, 0x6E14);
            get_function(neighbour::sound_ramp)(rdram, ctx);
            mem_b(rdram, ramp_done) = std::uint8_t(v0(ctx));
        }
        if (fade(rdram, ctx, 0) != 0) {
            mem_w(rdram, addr::leave) = 1;
            mem_b(rdram, both_confirmed) = 0;
            mem_b(rdram, ramp_done) = 0;
            mem_b(rdram, opened) = 0;
            mem_b(rdram, needs_init) = 1;
            mem_b(rdram, active) = 1;
            mem_w(rdram, addr::requested_game_mode) = 3;
        } else {
            // The leave word is written on each closing frame and turns 1 only when the fade has
            // ended, together with the request for game mode 3.
            mem_w(rdram, addr::leave) = 0;
        }
        cover(rdram, ctx, g);
    }
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, words[i]) = mem_w(rdram, g + 4 * i);
}
