// The records view's frame, initialisation and stick input.
#include "mode4/records_view.h"

#include "mode4/mode4.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::mode4;
using namespace kravel::mode4::records_view;

namespace kravel::mode4::records_view {

bool row0_available(std::uint8_t* rdram, std::uint32_t value) {
    // These four being available without any check is also what guarantees that the search in
    // row0_neighbour ends.
    if (value < 4) return true;
    if (value > 5) return false;
    if (mem_b(rdram, addr::unlock_all) != 0) return true;
    return (mem_w(rdram, unlock_bits) & (value == 4 ? 1u << 30 : 1u << 31)) != 0;
}

std::optional<std::uint32_t> row0_neighbour(std::uint8_t* rdram, std::uint32_t value, int step) {
    if (value > 5) return std::nullopt;
    std::uint32_t v = value;
    do {
        // Adding 6 keeps the sum from going negative before the remainder: 0 with step -1 gives 5.
        // With 4 and 5 locked, a step of 1 from 3 passes both and stops at 0.
        v = std::uint32_t(int(v) + step + 6) % 6;
    } while (!row0_available(rdram, v));
    return v;
}

} // namespace kravel::mode4::records_view

namespace {

constexpr float fifth_of_a_second = 0.2f;

// Direction 1 fades in and 0 fades out; the callers take a nonzero result to mean the fade has
// finished.
std::int32_t fade(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t direction) {
    return call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, bits_of(fifth_of_a_second), direction);
}

// Clearing input_active both stops the stick and buttons and starts the fade-out, which
// func_8004A890 then carries on frame by frame.
void leave_request(std::uint8_t* rdram) {
    mem_b(rdram, input_active) = 0;
    sound_request(rdram, Sound::effect, 38);
}

} // namespace

KRAVEL_FUNC(func_8004A890) {
    const std::uint32_t gfx = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t g = frame.local(0);
    // Runs ahead of input and drawing, so both see the initial cursor, rows and descriptors in the
    // first frame.
    if (mem_b(rdram, init_request) != 0) {
        call(rdram, ctx, func_8004ECEC);
        mem_b(rdram, init_request) = 0;
    }
    if (mem_b(rdram, input_active) != 0) {
        call(rdram, ctx, func_8004E7C4);
        const std::uint16_t pressed = mem_h(rdram, addr::menu_input + 2);
        if ((pressed & button_b) != 0) leave_request(rdram);
        // The cursor is read after the stick was handled, so a move onto the exit label counts for
        // a button pressed in the same frame.
        if (std::int32_t(mem_w(rdram, cursor)) == 2 && (pressed & (button_a | button_z)) != 0) leave_request(rdram);
    }
    mem_w(rdram, g) = mem_w(rdram, gfx);
    call_at(rdram, ctx, neighbour::ci4_image_opa, g, banner);
    call_at(rdram, ctx, neighbour::ci4_image_opa, g, exit_label);
    // The order is the painting order: later drawers cover earlier ones, and the fade rectangles
    // below go over them all.
    for (kravel_func f : {func_8004AB6C, func_8004AE74, func_8004B0D4, func_8004B5E8, func_8004ACF0, func_8004C20C,
                          func_8004D284, func_8004B744, func_8004D4B4, func_8004D6D4, func_8004D8C8, func_8004DC3C}) {
        call(rdram, ctx, f, g);
    }
    if (mem_b(rdram, fade_in_done) == 0) {
        mem_b(rdram, fade_in_done) = std::uint8_t(fade(rdram, ctx, 1));
        call_at(rdram, ctx, neighbour::fill_rect, g, addr::fade_colour, addr::fade_rect);
    }
    if (mem_b(rdram, input_active) == 0) {
        // The float goes in f12 and takes up the first argument position, so the integer arguments
        // start at index 1.
        set_f12(ctx, load_float(rdram, leave_seconds));
        set_arg(ctx, 1, 0);
        set_arg(ctx, 2, 0);
        set_arg(ctx, 3, music_level);
        get_function(neighbour::sound_ramp)(rdram, ctx);
        if (fade(rdram, ctx, 0) != 0) {
            // Rearms the screen for its next entry: input is on again and the initialisation will
            // run.
            mem_b(rdram, input_active) = 1;
            mem_b(rdram, init_request) = 1;
            mem_w(rdram, addr::requested_game_mode) = 3;
        }
        // Also runs in the frame that finishes the fade, so the screen stays covered while the
        // mode change is pending.
        call_at(rdram, ctx, neighbour::fill_rect, g, addr::fade_colour, addr::fade_rect);
    }
    // Stepped after drawing, so the drawers see timer values 0 to 19, twenty frames in all.
    // Clearing slide_dir then lets the stick start another slide.
    if (mem_b(rdram, slide_dir) != 0) {
        const std::uint8_t t = std::uint8_t(mem_b(rdram, slide_timer) + 1);
        mem_b(rdram, slide_timer) = t;
        if (t == 20) mem_b(rdram, slide_dir) = 0;
    }
    const std::uint8_t c = mem_b(rdram, blink);
    // Fifteen steps of +3 and -11, then fifteen back, so the colour returns to its start every 30
    // frames.
    if (c < 15) {
        mem_b(rdram, pulse + 0) = std::uint8_t(mem_b(rdram, pulse + 0) + 3);
        mem_b(rdram, pulse + 1) = std::uint8_t(mem_b(rdram, pulse + 1) - 11);
    } else if (c < 30) {
        mem_b(rdram, pulse + 0) = std::uint8_t(mem_b(rdram, pulse + 0) - 3);
        mem_b(rdram, pulse + 1) = std::uint8_t(mem_b(rdram, pulse + 1) + 11);
    }
    mem_b(rdram, blink) = c + 1 == 30 ? 0 : std::uint8_t(c + 1);
    mem_w(rdram, gfx) = mem_w(rdram, g);
}

KRAVEL_FUNC(func_8004ECEC) {
    (void)ctx;
    mem_w(rdram, cursor) = 0;
    mem_b(rdram, row0) = 0;
    mem_b(rdram, row1) = 0;
    mem_b(rdram, slide_dir) = 0;
    mem_h(rdram, row0_in_x) = 192;
    // The fade colour starts as opaque black.
    const std::uint8_t fade_colour[4] = {0, 0, 0, 255}, shade[4] = {0, 0, 0, 140};
    for (std::uint32_t i = 0; i < 4; i++) {
        mem_b(rdram, addr::fade_colour + i) = fade_colour[i];
        mem_b(rdram, shade_colour + i) = shade[i];
    }
    put_rect(rdram, addr::fade_rect, 0, 0, 319, 239);
    put_rect(rdram, shade_rect, 120, 180, 200, 192);
    put_descriptor(rdram, banner, 144, 18, 144, 18, 92, 37, 0x80355BD8, 0x803560F0);
    put_descriptor(rdram, exit_label, 80, 12, 80, 12, 120, 180, 0x8034CB58, 0x8034CD40);
    mem_h(rdram, addr::music_channel_0 + 20) = music_level;
    sound_request(rdram, Sound::sequence, 17);
}

KRAVEL_FUNC(func_8004E7C4) {
    (void)ctx;
    mem_b(rdram, y_code) = 0;
    mem_b(rdram, x_code) = 0;
    const std::int32_t ax = std::int32_t(mem_w(rdram, addr::menu_input + 8));
    const std::int32_t ay = std::int32_t(mem_w(rdram, addr::menu_input + 0x10));
    mem_w(rdram, axis_x_copy) = std::uint32_t(ax);
    mem_w(rdram, axis_y_copy) = std::uint32_t(ay);
    // The dead zone is wider vertically: x needs 31 or more either way, y 51.
    std::int8_t y = ay >= 51 ? 2 : ay < -50 ? -2 : 0;
    const std::int8_t x = ax >= 31 ? 1 : ax < -30 ? -1 : 0;
    // Sideways wins over vertical, so a diagonal push changes a row and never the cursor: axes of
    // 40 and 80 give x = 1, y = 0.
    if (x != 0) y = 0;
    mem_b(rdram, y_code) = std::uint8_t(y);
    mem_b(rdram, x_code) = std::uint8_t(x);

    const std::int32_t at = std::int32_t(mem_w(rdram, cursor));
    // Acts only when the code changes, so holding the stick moves one step. The new code is
    // remembered even if a slide is running, so a push made then is dropped and has to be repeated
    // from another position.
    if (x != std::int8_t(mem_b(rdram, prev_x_code))) {
        if (x != 0 && mem_b(rdram, slide_dir) == 0 && (at == 0 || at == 1)) {
            const bool right = x > 0;
            if (at == 0) {
                // The remainder keeps the value within 0 to 5, for which row0_neighbour returns a
                // value, so the optional can be dereferenced.
                mem_b(rdram, row0) = std::uint8_t(*row0_neighbour(rdram, mem_b(rdram, row0) % 6, right ? 1 : -1));
                // The new image starts 240 pixels to either side of the resting x of 64. Row 1
                // does the same with 120 around 127.
                mem_h(rdram, row0_in_x) = std::uint16_t(right ? 304 : -176);
                mem_h(rdram, row0_out_x) = 64;
                // The magnitude of slide_dir tells the row, 1 for row 0 and 2 for row 1, and the
                // sign is negative for a push to the right.
                mem_b(rdram, slide_dir) = std::uint8_t(right ? -1 : 1);
                mem_w(rdram, col_in) = right ? mem_w(rdram, 0x80097890) : 0xC09C0000u;
            } else {
                mem_b(rdram, row1) = mem_b(rdram, row1) ^ 1;
                mem_h(rdram, row1_in_x) = std::uint16_t(right ? 247 : 7);
                mem_h(rdram, row1_out_x) = 127;
                mem_b(rdram, slide_dir) = std::uint8_t(right ? -2 : 2);
                mem_w(rdram, col_in) = right ? mem_w(rdram, 0x80097894) : 0xC09C0000u;
            }
            mem_b(rdram, slide_timer) = 0;
            // The bits of 15.125f; 0xC09C0000 above is -4.875f.
            mem_w(rdram, col_out) = 0x41720000u;
            sound_request(rdram, Sound::effect, 40);
        }
        mem_b(rdram, prev_x_code) = std::uint8_t(x);
    }
    if (y != std::int8_t(mem_b(rdram, prev_y_code))) {
        if (y == 2) {
            // Up moves to the previous position and wraps from 0 to 2; down wraps from 2 to 0. A
            // running slide does not block this.
            mem_w(rdram, cursor) = at == 0 ? 2u : std::uint32_t(at - 1);
            sound_request(rdram, Sound::effect, 40);
        } else if (y == -2) {
            mem_w(rdram, cursor) = at == 2 ? 0u : std::uint32_t(at + 1);
            sound_request(rdram, Sound::effect, 40);
        }
        mem_b(rdram, prev_y_code) = std::uint8_t(y);
    }
}
