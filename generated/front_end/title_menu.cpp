// Game mode 3, the title menu: a background with a blinking bar until START, A or Z, then the list
// of six options moved through with the stick, its animated arrows and the selected option's
// label; a confirmation fades out into game mode 4, and 200 idle frames fade out into the attract
// sequence (game modes 0 and 2 by turns).
#include "front_end/front_end.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;

namespace kravel::front_end {
namespace {

namespace mode3 {
constexpr std::uint32_t list_shown = 0x8008EAA0;      // u8
// The sign matches arrow_state: up steps are negative and down steps positive, so the counter
// returned by an animation step can be stored straight into arrow_state.
constexpr std::uint32_t up_counter = 0x8008EAA4;      // s8: 0, -1 .. -4
constexpr std::uint32_t down_counter = 0x8008EAA8;    // s8: 0, 1 .. 4
constexpr std::uint32_t idle = 0x8008EAAC;            // s32
constexpr std::uint32_t attract_next = 0x8008EAB0;    // u8: 0 game mode 0, 1 game mode 2
// Both ways out of the menu set this, so the next call of func_800265D0 runs func_80027424 and
// restarts the idle count.
constexpr std::uint32_t setup_pending = 0x8008EAB4;   // u8
constexpr std::uint32_t fade_in_done = 0x8008EAB8;    // u8
// Zero means an option has been confirmed: the list ignores the stick and func_800265D0 runs the
// closing fade, which sets the flag back to 1 when it ends.
constexpr std::uint32_t input_on = 0x8008EABC;        // u8
// Shared by the idle and the confirm fade-outs. Each clears it when its fade reports the end, or
// the next fade-out would start with its sound ramp already marked as done.
constexpr std::uint32_t ramp_done = 0x8008EAC0;       // u8
constexpr std::uint32_t arrow_state = 0x8008EAC4;     // s8
constexpr std::uint32_t cursor = 0x8019E080;          // s8
// Word copy of cursor, written together with it. The label choice and the locked test read this
// copy, while stepping starts from the byte, so the two must stay equal.
constexpr std::uint32_t selected = 0x8008F290;        // s32
constexpr std::uint32_t unlock = 0x8008F29C;          // u8
constexpr std::uint32_t background = 0x8019E088, list_frame = 0x8019E0A0, label = 0x8019E0B8,
                        list_panel = 0x8019E0D0;
// Addresses of the floats, not the values; ramp_sound loads the number of seconds from them.
constexpr std::uint32_t idle_ramp_seconds = 0x80097310, confirm_ramp_seconds = 0x80097314;   // f32
} // namespace mode3

constexpr std::uint32_t sound_ramp = 0x800048B0;
constexpr std::uint32_t level = 0x6E14;
constexpr std::uint32_t options = 6;

// The buttons of the hidden combination on pad 2: three held, then two newly pressed.
constexpr std::uint16_t hidden_held[3] = {0x0020, 0x0010, button::z};   // L, R, Z
constexpr std::uint16_t hidden_pressed[2] = {0x0002, 0x0001};           // C-left, C-right

struct ArrowImage {
    std::uint32_t pixels, palette;
};
constexpr ArrowImage arrow_rest = {0x80385670, 0x803856B8};
// By the animation counter's magnitude before the step.
constexpr ArrowImage arrow_frames[5] = {
    {0x803856D0, 0x80385718}, {0x80385730, 0x80385778}, {0x80385730, 0x80385778},
    {0x803856D0, 0x80385718}, {0x80385670, 0x803856B8}};

void put_colour(std::uint8_t* rdram, std::uint32_t at, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    mem_b(rdram, at) = r;
    mem_b(rdram, at + 1) = g;
    mem_b(rdram, at + 2) = b;
    mem_b(rdram, at + 3) = a;
}

void put_rect(std::uint8_t* rdram, std::uint32_t at, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    const std::int16_t v[4] = {x0, y0, x1, y1};
    for (std::uint32_t i = 0; i < 4; i++) mem_h(rdram, at + 2 * i) = std::uint16_t(v[i]);
}

// A 16 x 8 arrow at x 99: the up arrow at y 181, the down arrow at y 213 mirrored vertically
// (its texture rectangle starts at t = 7.0 and steps by -1.0 a line).
void draw_arrow(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g, bool down, const ArrowImage& image) {
    Frame frame(ctx, 0x38);
    const std::uint32_t d = frame.local(0);
    put_image_descriptor(rdram, d, 16, 8, 16, 8, 99, down ? 213 : 181, image.pixels, image.palette);
    call(rdram, ctx, gfx_draw_ci4_sprite_opa, g, d);
    // The sprite call has moved the list head past its last command. Commands are 8 bytes long, so
    // half 1 starts at end - 24 and half 2 at end - 16, and + 4 reaches the second word of each.
    // 0x00E0 is 224 / 32 = 7.0 for t, and 0xFC00 is -1024 / 1024 = -1.0, so the eight lines read
    // texel rows 7 down to 0. Any change to what the sprite call emits at its end would break
    // these offsets.
    if (down) {
        // The sprite ends with RDP half 1, RDP half 2 and a pipe sync.
        const std::uint32_t end = mem_w(rdram, g);
        mem_w(rdram, end - 24 + 4) = 0x000000E0;
        mem_w(rdram, end - 16 + 4) = 0x0400FC00;
    }
}

// One step of an arrow's animation; the counter after it, which the caller keeps as the arrow state.
std::int32_t animate_arrow(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g, bool down) {
    const std::uint32_t counter = down ? mode3::down_counter : mode3::up_counter;
    const std::int32_t before = std::int8_t(mem_b(rdram, counter));
    const std::int32_t magnitude = down ? before : -before;
    // Keeps the index inside the five arrow_frames entries. A counter with the wrong sign or
    // beyond 4 draws the resting arrow and restarts at 0.
    if (magnitude < 0 || magnitude > 4) {
        draw_arrow(rdram, ctx, g, down, arrow_rest);
        mem_b(rdram, counter) = 0;
        return 0;
    }
    draw_arrow(rdram, ctx, g, down, arrow_frames[magnitude]);
    // Down runs 0, 1, 2, 3, 4, 0 and up runs 0, -1, -2, -3, -4, 0, so an animation lasts five
    // calls. The fifth returns 0, which puts arrow_state back to rest.
    const std::int32_t after = magnitude == 4 ? 0 : (down ? magnitude + 1 : -(magnitude + 1));
    mem_b(rdram, counter) = std::uint8_t(after);
    return after;
}

// The float travels in f12 and takes the place of the first argument, so the integer arguments
// start at index 1. Callers store the result in ramp_done and repeat the call on later frames
// until it is nonzero.
std::int32_t ramp_sound(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t seconds) {
    set_f12(ctx, load_float(rdram, seconds));
    set_arg(ctx, 1, 0);
    set_arg(ctx, 2, 0);
    set_arg(ctx, 3, level);
    get_function(sound_ramp)(rdram, ctx);
    return v0(ctx);
}

// The last argument is 1 for the fade-in and 0 for both fade-outs. The seconds are passed as their
// raw float bits, and callers take a nonzero result as the end of the fade.
std::int32_t fade(std::uint8_t* rdram, kravel_context* ctx, float seconds, std::uint32_t falling) {
    return call(rdram, ctx, fade_step, addr::fade_colour, bits_of(seconds), falling);
}

void draw_fade(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g) {
    call(rdram, ctx, gfx_fill_rect, g, addr::fade_colour, addr::fade_rect);
}

bool confirm_pressed(std::uint8_t* rdram) { return (mem_h(rdram, addr::menu_input + 2) & button::confirm) != 0; }

void option_list(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g) {
    call(rdram, ctx, gfx_draw_ci4_image_opa, g, mode3::list_panel);
    call(rdram, ctx, gfx_draw_ci4_image_opa, g, mode3::list_frame);
    const std::int8_t code = std::int8_t(mem_b(rdram, addr::pad_1_code));
    // A move needs a code of -2 or 2 that differs from the byte at menu_input, so a code equal to
    // that byte does not step the list again. Halving the code gives a step of -1 or 1.
    if (mem_b(rdram, mode3::input_on) != 0 && code != std::int8_t(mem_b(rdram, addr::menu_input)) &&
        (code == -2 || code == 2)) {
        const std::int32_t step = code / 2;
        std::int32_t cursor = std::int8_t(mem_b(rdram, mode3::cursor)) + step;
        // The list wraps at both ends: from 0 a step of -1 gives -1 and then 5, and from 5 a step
        // of 1 gives 6 and then 0.
        if (cursor < 0) cursor = std::int32_t(options) - 1;
        if (cursor >= std::int32_t(options)) cursor = 0;
        mem_b(rdram, mode3::cursor) = std::uint8_t(cursor);
        mem_w(rdram, mode3::selected) = std::uint32_t(cursor);
        // Clearing the opposite counter makes an interrupted arrow begin at its first frame when
        // it is next used. The counter of the chosen direction is left alone, so a second push the
        // same way carries on with the running animation.
        if (step == -1) {
            mem_b(rdram, mode3::arrow_state) = std::uint8_t(-1);
            mem_b(rdram, mode3::down_counter) = 0;
        } else {
            mem_b(rdram, mode3::arrow_state) = 1;
            mem_b(rdram, mode3::up_counter) = 0;
        }
        sound_effect_request(rdram, 0x28, 4);
    }
    // Reads the state after the stick step, so a new push is animated in the same call. One arrow
    // is animated and the other drawn at rest, or both rest at state 0.
    const std::int8_t state = std::int8_t(mem_b(rdram, mode3::arrow_state));
    if (state > 0) {
        call(rdram, ctx, func_80026B34, g, 0);
        mem_b(rdram, mode3::arrow_state) = std::uint8_t(call(rdram, ctx, func_80027104, g));
    } else if (state < 0) {
        mem_b(rdram, mode3::arrow_state) = std::uint8_t(call(rdram, ctx, func_80026DE8, g));
        call(rdram, ctx, func_80026B34, g, 1);
    } else {
        call(rdram, ctx, func_80026B34, g, 0);
        call(rdram, ctx, func_80026B34, g, 1);
    }
    // Refills the label descriptor from the current selection. It has to come before the label is
    // drawn at the end, or the label would lag one call behind the cursor.
    call(rdram, ctx, func_800275EC);
    {
        DisplayList dl(rdram, g);
        // Option 3 needs a player count of 2. Otherwise its label is tinted half grey and a
        // confirmation is ignored.
        const bool locked = mem_w(rdram, mode3::selected) == 3 && mem_b(rdram, addr::player_count) != 2;
        dl.put(0xFA000000, locked ? 0x7F7F7FFF : 0xFFFFFFFF);
        dl.store();
        if (!locked && confirm_pressed(rdram)) {
            // The sound is tied to the old value of input_on, so pressing again during the
            // fade-out stays silent.
            if (mem_b(rdram, mode3::input_on) != 0) sound_effect_request(rdram, 0x2A, 4);
            mem_b(rdram, mode3::input_on) = 0;
        }
    }
    call(rdram, ctx, gfx_draw_ci4_image_tinted, g, mode3::label);
}

void idle_steps(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g) {
    const std::int32_t idle = std::int32_t(mem_w(rdram, mode3::idle));
    // Calls with idle 0 to 199 just count and finish the fade-in. From 200 to 229 the sound ramp
    // and the 1.0 second fade-out run, and at 230 the mode change is requested.
    if (idle < 200) {
        mem_w(rdram, mode3::idle) = std::uint32_t(idle + 1);
        if (mem_b(rdram, mode3::fade_in_done) == 0) {
            mem_b(rdram, mode3::fade_in_done) = std::uint8_t(fade(rdram, ctx, 0.2f, 1));
            draw_fade(rdram, ctx, g);
        }
        return;
    }
    if (idle < 230) {
        if (mem_b(rdram, mode3::ramp_done) == 0) {
            mem_b(rdram, mode3::ramp_done) = std::uint8_t(ramp_sound(rdram, ctx, mode3::idle_ramp_seconds));
        }
    } else {
        // The two attract targets alternate through attract_next: game mode 0 with submode 1, then
        // game mode 2 with submode 2.
        mem_b(rdram, mode3::setup_pending) = 1;
        if (mem_b(rdram, mode3::attract_next) == 0) {
            mem_w(rdram, addr::submode_request) = 1;
            mem_w(rdram, addr::requested_game_mode) = 0;
            mem_b(rdram, mode3::attract_next) = 1;
        } else {
            mem_w(rdram, addr::submode_request) = 2;
            mem_w(rdram, addr::requested_game_mode) = 2;
            mem_b(rdram, mode3::attract_next) = 0;
        }
    }
    if (fade(rdram, ctx, 1.0f, 0) != 0) mem_b(rdram, mode3::ramp_done) = 0;
    draw_fade(rdram, ctx, g);
    mem_w(rdram, mode3::idle) = std::uint32_t(idle + 1);
}

} // namespace
} // namespace kravel::front_end

using namespace kravel::front_end;

// One call is one frame of the menu. The argument is the address of the display list head. The
// head is copied to a local word, every drawing call extends that copy, and it is written back at
// the end.
KRAVEL_FUNC(func_800265D0) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    const std::uint32_t g = frame.local(0);
    // Setup does not touch list_shown, cursor or selected, so it neither closes the list nor moves
    // the selection.
    if (mem_b(rdram, mode3::setup_pending) != 0) {
        call(rdram, ctx, func_80027424);
        mem_b(rdram, mode3::setup_pending) = 0;
        mem_w(rdram, mode3::idle) = 0;
    }
    mem_w(rdram, g) = mem_w(rdram, head);
    // From an idle count of 201 the stick is no longer read, so the attract fade-out continues
    // without a new reading. At 200 a press can still reset the count below.
    if (std::int32_t(mem_w(rdram, mode3::idle)) < 201) call(rdram, ctx, menu_read_stick);
    call(rdram, ctx, gfx_draw_ci8_image_opa, g, mode3::background);
    // The press that opens the list does not also confirm an option, because option_list first
    // runs on the following call.
    if (mem_b(rdram, mode3::list_shown) == 0) {
        call(rdram, ctx, gfx_fill_rect_blink, g, addr::choice_box_colour, addr::choice_box_rect);
        if (confirm_pressed(rdram)) {
            sound_effect_request(rdram, 0x2A, 4);
            mem_b(rdram, mode3::list_shown) = 1;
        }
        // The hidden combination is tested while the list is closed, with two players and the flag
        // not yet set.
        if (mem_b(rdram, addr::player_count) == 2 && mem_b(rdram, mode3::unlock) == 0) call(rdram, ctx, func_800277E0);
    } else {
        option_list(rdram, ctx, g);
    }
    // The reset comes before idle_steps, which adds 1 in the same call, so the count stands at 1
    // after a frame with input.
    if (confirm_pressed(rdram) || mem_b(rdram, addr::pad_1_code) != 0) mem_w(rdram, mode3::idle) = 0;
    idle_steps(rdram, ctx, g);
    if (mem_b(rdram, mode3::input_on) == 0) {
        if (mem_b(rdram, mode3::ramp_done) == 0) {
            mem_b(rdram, mode3::ramp_done) = std::uint8_t(ramp_sound(rdram, ctx, mode3::confirm_ramp_seconds));
        }
        // Clearing fade_in_done makes the menu fade in again on return, and setup_pending has its
        // images and music set up again first.
        if (fade(rdram, ctx, 0.2f, 0) != 0) {
            mem_b(rdram, mode3::input_on) = 1;
            mem_b(rdram, mode3::setup_pending) = 1;
            mem_b(rdram, mode3::ramp_done) = 0;
            mem_b(rdram, mode3::fade_in_done) = 0;
            mem_w(rdram, addr::requested_game_mode) = 4;
        }
        draw_fade(rdram, ctx, g);
    }
    // Comes after option_list, which compares this frame's code with the byte at menu_input;
    // latching earlier would disturb that test.
    latch_stick_direction(rdram);
    mem_w(rdram, head) = mem_w(rdram, g);
}

KRAVEL_FUNC(func_80027424) {
    (void)ctx;
    // Opaque black, the state from which the fade-in starts; fade_rect below covers the whole 320
    // x 240 screen.
    put_colour(rdram, addr::fade_colour, 0, 0, 0, 255);
    put_colour(rdram, addr::choice_box_colour, 255, 0, 0, 70);
    put_rect(rdram, addr::fade_rect, 0, 0, 319, 239);
    put_rect(rdram, addr::choice_box_rect, 70, 201, 163, 211);
    // Size, tile size, position, pixels, palette. The background is cut into 64 x 32 tiles, 5
    // across and 7 down, each 2048 bytes at 8 bits a texel, which is all the texture memory left
    // beside a palette.
    put_image_descriptor(rdram, mode3::background, 320, 224, 64, 32, 0, 8, 0x80373408, 0x80384C10);
    put_image_descriptor(rdram, mode3::list_panel, 208, 16, 208, 16, 56, 173, 0x80386C60, 0x803872E8);
    // Split into two 72-texel tiles: the whole 144 x 29 image at 4 bits a texel takes 2088 bytes,
    // more than the 2048 a palette image can load at once.
    put_image_descriptor(rdram, mode3::list_frame, 144, 29, 72, 29, 30, 190, 0x80384E18, 0x80385648);
    mem_h(rdram, addr::music_channel_0 + 0x14) = level;
    mem_h(rdram, addr::effect_slots + 24 * 4 + 12) = level;
    music_request(rdram, 0x14, 0);
    mem_b(rdram, addr::game_options + 6) = 1;
    mem_b(rdram, addr::game_options + 5) = mem_b(rdram, addr::game_options + 6);
    mem_b(rdram, addr::game_options + 8) = 1;
    mem_b(rdram, addr::game_options + 7) = 0;
    mem_b(rdram, addr::game_options + 11) = 0;
    mem_b(rdram, addr::game_options + 24) = 0;
    mem_b(rdram, addr::frontend_flag_7e0) = 0;
}

// Draws without reading or changing either counter; a nonzero second argument selects the down
// arrow.
KRAVEL_FUNC(func_80026B34) {
    draw_arrow(rdram, ctx, arg(ctx, 0), arg(ctx, 1) != 0, arrow_rest);
}

KRAVEL_FUNC(func_80026DE8) {
    ret(ctx, animate_arrow(rdram, ctx, arg(ctx, 0), false));
}

KRAVEL_FUNC(func_80027104) {
    ret(ctx, animate_arrow(rdram, ctx, arg(ctx, 0), true));
}

KRAVEL_FUNC(func_800275EC) {
    (void)ctx;
    struct Label {
        std::uint32_t pixels, palette;
    };
    // Indexed by the selected option. The entries are not in address order, so sorting them would
    // put the wrong label on an option.
    constexpr Label labels[options] = {{0x80385E80, 0x803861D0}, {0x80385B08, 0x80385E58}, {0x80385790, 0x80385AE0},
                                       {0x803861F8, 0x80386548}, {0x80386570, 0x803868C0}, {0x803868E8, 0x80386C38}};
    const std::uint32_t option = mem_w(rdram, mode3::selected);
    // The comparison is unsigned, so a negative value is rejected too. The descriptor then keeps
    // the previous label.
    if (option >= options) return;
    put_image_descriptor(rdram, mode3::label, 112, 15, 112, 15, 54, 196, labels[option].pixels, labels[option].palette);
}

KRAVEL_FUNC(func_800277E0) {
    (void)ctx;
    const std::uint16_t held = mem_h(rdram, addr::pad_2 + 2), pressed = mem_h(rdram, addr::pad_2 + 4);
    for (std::uint16_t b : hidden_held) {
        if ((held & b) == 0) return;
    }
    // Both bits must be set in the same reading of the newly pressed buttons, while the three
    // others are held. Extra buttons do not matter, since each test looks at one bit.
    for (std::uint16_t b : hidden_pressed) {
        if ((pressed & b) == 0) return;
    }
    mem_b(rdram, mode3::unlock) = 1;
}

// Makes the same request as the first attract branch in idle_steps and sets attract_next, so the
// next idle spell goes on to game mode 2.
KRAVEL_FUNC(func_800265A0) {
    (void)ctx;
    mem_w(rdram, addr::submode_request) = 1;
    mem_w(rdram, addr::requested_game_mode) = 0;
    mem_b(rdram, mode3::attract_next) = 1;
}
