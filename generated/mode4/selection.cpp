// The one-pad entry-selection screen: its set-up (descriptors and the unlock flags from the
// progress word, repaired when it holds no valid value), the cursor over the unlocked entries,
// the variant step, the confirmation panel, and the fades that hand over to the next module or
// back to game mode 3.
#include "mode4/mode4.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::mode4;

namespace {

constexpr std::uint32_t entry = addr::game_options + 5, variant = addr::game_options + 7;   // s8
constexpr std::uint32_t course_option = addr::game_options + 12;                          // u8
constexpr std::uint32_t ramp_seconds = 0x80097698;                                          // f32
constexpr std::uint32_t hand_over_start = 0x8019E6D8;                                       // f32[2][3]
constexpr std::uint32_t slot_entries = 0x8019E6F0;                                          // u8[6]

// The fields follow the descriptor layout in memory: six halfwords and two words, 20 bytes, which
// is also the stride used by desc.
struct Descriptor {
    std::uint16_t width, height, tile_width, tile_height;
    std::int16_t x, y;
    std::uint32_t pixels, palette;
};
// The index is the descriptor number that func_8003F4A8 passes to desc, so reordering the table
// changes which image each draw call gets.
constexpr Descriptor screen_images[10] = {
    {96, 31, 48, 31, 75, 42, 0x803993F0, 0x80399F98},    {144, 14, 140, 14, 26, 74, 0x8039A010, 0x8039A7F8},
    {96, 78, 48, 78, 26, 111, 0x803A2968, 0x803A3810},   {80, 7, 80, 7, 133, 119, 0x8039E688, 0x8039E7A8},
    {16, 7, 16, 7, 122, 119, 0x8039E7D0, 0x8039E810},    {80, 10, 80, 10, 218, 116, 0x80395F10, 0x803960A8},
    {64, 13, 64, 13, 128, 129, 0x803A0900, 0x803A0AA8},  {128, 50, 64, 50, 176, 128, 0x8039FC60, 0x803A08E8},
    {96, 12, 96, 12, 128, 178, 0x80395CA0, 0x80395EE8},  {64, 4, 64, 4, 130, 172, 0x80399310, 0x803993D8},
};

std::uint32_t desc(std::uint32_t n) { return addr::descriptors + 20 * n; }

bool newly(std::uint8_t* rdram, std::uint16_t buttons) { return (mem_h(rdram, addr::menu_input + 2) & buttons) != 0; }

// The variant step: R with the panel closed; entry 0 has six variants, the others two.
void variant_step(std::uint8_t* rdram) {
    if (mem_b(rdram, addr::panel_copy) != 0 || !newly(rdram, button_r)) return;
    const std::int8_t v = std::int8_t(mem_b(rdram, variant));
    if (std::int8_t(mem_b(rdram, entry)) == 0) {
        mem_b(rdram, variant) = std::uint8_t(v >= 5 ? 0 : v + 1);
    } else {
        mem_b(rdram, variant) = std::uint8_t(v ^ 1);
    }
}

// The values the screen's flags take whenever it hands over.
void reset_flags(std::uint8_t* rdram) {
    mem_b(rdram, addr::setup_request) = 1;
    mem_b(rdram, addr::active) = 1;
    mem_b(rdram, addr::opened) = 0;
    mem_b(rdram, addr::panel) = 0;
    mem_b(rdram, addr::confirmed) = 0;
    mem_b(rdram, addr::ramp_done) = 0;
    mem_b(rdram, addr::panel_copy) = 0;
}

void rest_rotation(std::uint8_t* rdram) {
    store_float(rdram, addr::rotation + 4, 0.0f);
    store_float(rdram, addr::rotation + 8, 0.0f);
}

// Direction 1 is used for opening the screen and 0 for leaving it. The result is nonzero once the
// fade is complete.
std::int32_t fade(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t direction) {
    return call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, bits_of(0.2f), direction);
}

void cover(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g) {
    call_at(rdram, ctx, neighbour::fill_rect, g, addr::fade_colour, addr::fade_rect);
}

// The repair of the progress word: unlock set 62 (entries 1 to 5) and progress count 5.
void repair_progress(std::uint8_t* rdram) {
    // The set fills the top ten bits of the word, bits 15 to 6 of this halfword, so 62 << 6 is
    // 0x0F80. The low six bits are kept.
    mem_h(rdram, addr::progress) = std::uint16_t((mem_h(rdram, addr::progress) & 0x3F) | 0x0F80);
    // The count sits at bits 18 to 21 of the word, bits 2 to 5 of this byte: 5 << 2 is 0x14. The
    // mask 0xC3 keeps the set's two lowest bits, written just above.
    mem_b(rdram, addr::progress + 1) = std::uint8_t((mem_b(rdram, addr::progress + 1) & 0xC3) | 0x14);
    mem_b(rdram, addr::progress_changes) = std::uint8_t(mem_b(rdram, addr::progress_changes) + 1);
}

} // namespace

void kravel::mode4::check_progress(std::uint8_t* rdram, kravel_context* ctx) {
    // The unlock set is valid when entries 1 to 5 are in it: 62, 63, 126, 127, ... 1022, 1023.
    const std::uint32_t word = mem_w(rdram, addr::progress);
    const std::uint32_t set = word >> 22;
    bool valid = false;
    std::uint32_t candidate = 62;
    for (int k = 0; k < 32; k++) {
        if (candidate == set) {
            valid = true;
            break;
        }
        // Alternate steps of 1 and 63 give each multiple of 64 plus 62 and 63, so bit 0 and bits 6
        // to 9 may hold anything. Candidate 32 is 1023, the largest ten-bit value.
        candidate += (k % 2 == 0) ? 1 : 63;
        loop_poll(rdram, ctx);
    }
    if (!valid) {
        repair_progress(rdram);
    } else {
        const std::uint32_t count = (word >> 18) & 0xF;
        // The count must be 5 to 10. A bad count resets the set as well, so entries unlocked
        // beyond 1 to 5 are dropped with it.
        if (count < 5 || count > 10) repair_progress(rdram);
    }
}

KRAVEL_FUNC(func_8003EF88) {
    if (mem_w(rdram, addr::sub_state) == 0) mem_b(rdram, course_option) = 6;
    mem_b(rdram, addr::panel_copy) = 0;
    // Cleared before check_progress, so afterwards it tells whether this set-up made a repair.
    mem_b(rdram, addr::progress_changes) = 0;
    for (std::uint32_t n = 0; n < 10; n++) {
        const Descriptor& d = screen_images[n];
        put_descriptor(rdram, desc(n), d.width, d.height, d.tile_width, d.tile_height, d.x, d.y, d.pixels, d.palette);
    }
    for (std::uint32_t i = 0; i < 3; i++) mem_b(rdram, addr::fade_colour + i) = 0;
    // Black at full opacity, the state from which the opening fade starts.
    mem_b(rdram, addr::fade_colour + 3) = 255;
    put_rect(rdram, addr::fade_rect, 0, 0, 319, 239);
    mem_w(rdram, addr::phase) = 0;
    const float start[6] = {15.0f, 0.0f, -100.0f, -15.0f, 0.0f, -100.0f};
    for (std::uint32_t i = 0; i < 6; i++) store_float(rdram, hand_over_start + 4 * i, start[i]);
    for (std::uint32_t i = 0; i < 6; i++) mem_b(rdram, slot_entries + i) = 0;

    check_progress(rdram, ctx);
    // Read again after the check, since a repair changes it. Bit 22 + i is entry i, so a repaired
    // word unlocks entries 1 to 5 and leaves 0 and 6 to 9 locked unless unlock_all is set.
    const std::uint32_t word = mem_w(rdram, addr::progress);
    for (std::uint32_t i = 0; i < 10; i++) {
        if (mem_b(rdram, addr::unlock_all) != 0) {
            mem_b(rdram, addr::unlock_flags + i) = 1;
        } else {
            mem_b(rdram, addr::unlock_flags + i) = 0;
            if ((word >> (22 + i)) & 1) mem_b(rdram, addr::unlock_flags + i) = 1;
        }
    }
    mem_b(rdram, addr::move_direction) = 0;
}

KRAVEL_FUNC(func_80041AF4) {
    const std::int8_t code = std::int8_t(mem_b(rdram, addr::pad_1_code));
    // A code equal to the byte at menu_input is ignored, so a step needs the two to differ.
    if (code == std::int8_t(mem_b(rdram, addr::menu_input))) return;
    if (code != 1 && code != -1) return;
    const std::int32_t selected = std::int8_t(mem_b(rdram, entry));
    const auto unlocked = [&](std::int32_t e) { return mem_b(rdram, addr::unlock_flags + std::uint32_t(e)) == 1; };
    std::int32_t found = -1;
    if (code == 1) {
        // Code 1 steps to lower entries and -1 to higher ones, skipping locked entries. With 1 to
        // 5 unlocked and 1 selected, code 1 finds 0 locked, wraps to 9 and stops at 5.
        for (std::int32_t e = selected - 1; e >= 0 && found < 0; e--, loop_poll(rdram, ctx)) {
            if (unlocked(e)) found = e;
        }
        // Runs if the first search found nothing. It covers the whole range including the current
        // entry, so a lone unlocked entry finds itself.
        for (std::int32_t e = 9; e >= 0 && found < 0; e--, loop_poll(rdram, ctx)) {
            if (unlocked(e)) found = e;
        }
    } else {
        for (std::int32_t e = selected + 1; e <= 9 && found < 0; e++, loop_poll(rdram, ctx)) {
            if (unlocked(e)) found = e;
        }
        for (std::int32_t e = 0; e <= 9 && found < 0; e++, loop_poll(rdram, ctx)) {
            if (unlocked(e)) found = e;
        }
    }
    if (found >= 0) mem_b(rdram, entry) = std::uint8_t(found);
    // The variant restarts at 0 because the entries have different numbers of variants. This, the
    // sound and the direction also apply when the search comes back to the same entry.
    mem_b(rdram, variant) = 0;
    sound_request(rdram, Sound::effect, 40);
    mem_b(rdram, addr::move_direction) = std::uint8_t(code);
}

KRAVEL_FUNC(func_80041964) {
    (void)ctx;
    variant_step(rdram);
}

KRAVEL_FUNC(func_8003F4A8) {
    Frame frame(ctx, 0x30);
    // The head addresses are saved first, since the calls below reuse the argument registers.
    const std::uint32_t words[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    if (mem_b(rdram, addr::setup_request) != 0) {
        call(rdram, ctx, func_8003EF88);
        mem_b(rdram, addr::setup_request) = 0;
    }
    // The cursor is frozen while the confirmation panel is open and during the advance fade.
    if (mem_b(rdram, addr::confirmed) == 0 && mem_b(rdram, addr::panel) == 0) call(rdram, ctx, func_80041AF4);
    const std::uint32_t g = frame.local(0);
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, g + 4 * i) = mem_w(rdram, words[i]);

    // From here the call order is the layering: each drawer appends to the list through g, and
    // later ones paint over earlier ones.
    call(rdram, ctx, func_80040BBC, g);
    call(rdram, ctx, func_80041278, g);
    call_at(rdram, ctx, neighbour::ci8_image_xlu, g, desc(0));
    call_at(rdram, ctx, neighbour::ci8_sprite_opa, g, desc(1));
    call(rdram, ctx, func_8003FC40, g);
    call(rdram, ctx, func_80041618, g);
    call_at(rdram, ctx, neighbour::ci4_image_xlu, g, desc(2));
    call(rdram, ctx, func_80040010, g);
    for (std::uint32_t n : {4u, 3u, 5u}) call_at(rdram, ctx, neighbour::ci4_image_opa, g, desc(n));
    // While a move is in progress one drawer replaces the other; the direction is set by
    // func_80041AF4 and cleared when the panel opens.
    if (mem_b(rdram, addr::move_direction) != 0) {
        call(rdram, ctx, func_80040698, g);
    } else {
        call(rdram, ctx, func_80040138, g);
    }
    call_at(rdram, ctx, neighbour::ci4_image_xlu, g, desc(7));
    call(rdram, ctx, func_8004149C, g);
    call_at(rdram, ctx, neighbour::ci4_image_xlu, g, desc(6));
    for (std::uint32_t n : {8u, 9u}) call_at(rdram, ctx, neighbour::ci4_image_opa, g, desc(n));
    if (mem_b(rdram, addr::opened) != 0) call(rdram, ctx, func_80040860, g);
    if (mem_b(rdram, addr::panel) != 0) {
        call(rdram, ctx, func_8004184C, g);
    } else {
        call(rdram, ctx, func_80040DEC, g);
    }

    // Stepped before the preview is drawn, so a new variant shows in the same frame.
    variant_step(rdram);
    call(rdram, ctx, func_8003F98C, g, g + 4, g + 8);

    if (mem_b(rdram, addr::confirmed) != 0) {
        // The advance fade towards the next module.
        if (fade(rdram, ctx, 0) != 0) {
            rest_rotation(rdram);
            reset_flags(rdram);
            if (mem_w(rdram, addr::sub_state) == 0) {
                mem_w(rdram, addr::module) = 4;
            } else {
                mem_b(rdram, addr::next_module_bytes) = 0;
                mem_b(rdram, addr::next_module_bytes + 1) = 0;
                mem_w(rdram, addr::module) = 1;
            }
        }
        call(rdram, ctx, func_800419D0, g);
    } else {
        // The first press opens the panel and the second confirms. The fade begins on the next
        // call, because confirmed was tested before this input. A or Z wins over B when both are
        // new.
        if (newly(rdram, button_a | button_z)) {
            if (mem_b(rdram, addr::panel) == 0) {
                mem_b(rdram, addr::panel) = 1;
                mem_b(rdram, addr::panel_copy) = 1;
                mem_b(rdram, addr::move_direction) = 0;
            } else {
                mem_b(rdram, addr::confirmed) = 1;
            }
            sound_request(rdram, Sound::effect, 42);
        } else if (newly(rdram, button_b)) {
            if (mem_b(rdram, addr::panel) != 0) {
                mem_b(rdram, addr::panel) = 0;
                mem_b(rdram, addr::panel_copy) = 0;
            } else {
                // Handled by the leave branch further down in this same call.
                mem_b(rdram, addr::active) = 0;
            }
            sound_request(rdram, Sound::effect, 38);
        }
        if (mem_b(rdram, addr::opened) == 0) {
            // The fade's result is the flag itself, so the opening step repeats until it reports
            // completion. Buttons are already accepted meanwhile.
            mem_b(rdram, addr::opened) = std::uint8_t(fade(rdram, ctx, 1));
            if (mem_b(rdram, addr::content_only) != 0) {
                call(rdram, ctx, func_800419D0, g);
            } else {
                cover(rdram, ctx, g);
            }
            if (mem_b(rdram, addr::opened) != 0) mem_b(rdram, addr::content_only) = 0;
        }
    }

    if (mem_b(rdram, addr::active) == 0) {
        // Requested again on each call until the ramp returns nonzero; reset_flags clears the
        // result for the next visit.
        if (mem_b(rdram, addr::ramp_done) == 0) {
            set_f12(ctx, load_float(rdram, ramp_seconds));
            set_arg(ctx, 1, 0);
            set_arg(ctx, 2, 0);
            set_arg(ctx, 3, music_level);
            get_function(neighbour::sound_ramp)(rdram, ctx);
            mem_b(rdram, addr::ramp_done) = std::uint8_t(v0(ctx));
        }
        if (fade(rdram, ctx, 0) != 0) {
            mem_w(rdram, addr::leave) = 1;
            rest_rotation(rdram);
            reset_flags(rdram);
            mem_w(rdram, addr::requested_game_mode) = 3;
        } else {
            mem_w(rdram, addr::leave) = 0;
        }
        cover(rdram, ctx, g);
    }
    // Hands the three advanced words back to the caller; without this its list would end before
    // everything drawn here.
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, words[i]) = mem_w(rdram, g + 4 * i);
}
