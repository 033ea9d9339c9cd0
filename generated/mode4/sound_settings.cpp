// The sound settings screen: its frame driver with the stick codes, cursor, fades and closing
// music, its set-up, the music and effect tests, the two volume sliders and the output mode.
#include "mode4/choice.h"

#include "mode4/screen_frame.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::mode4;
using namespace kravel::mode4::screens;
using namespace kravel::mode4::screens::sound;

namespace {

constexpr std::uint16_t pick = button_a | button_z;
constexpr std::uint32_t player_0_level = addr::music_channel_0 + 20;
// Tested effects use slot 4 and the menu's own sounds slot 5, so neither request names the other's
// slot. A slot is 24 bytes.
constexpr std::uint32_t slot_4 = addr::effect_slots + 24 * 4;
constexpr std::uint32_t music_hold = 0x8019E5D1, effect_hold = 0x8019E5D2;     // u8
constexpr std::uint32_t music_count = 0x8019E5B8, music_length = 0x8019E5BA;   // u16
constexpr std::uint32_t effect_count = 0x8019E5CC, effect_length = 0x8019E5CD; // u8
// Zero means a fade is running and non-zero that it has ended; func_8003C498 steps the fade while
// this is 0.
constexpr std::uint32_t music_fading = 0x8008EE50;                             // s8
// Parallel tables: the number at index i plays for the frame count at index i. A number that is
// not listed gets length 0, which func_8003CC60 takes as untimed.
constexpr std::uint32_t listed_music = 0x8008F5DC, listed_music_frames = 0x8008F5E4;
constexpr std::uint32_t listed_effects = 0x8008F5F0, listed_effect_frames = 0x8008F608;
constexpr std::uint32_t test_fade_seconds = 0x8009764C;
constexpr std::uint32_t music_slider_hold = 0x8019E5D3;    // u8
constexpr std::uint32_t effect_slider_hold = 0x8019E5D4;   // u16
constexpr std::uint32_t last_across = 0x8019E5D6;          // s8

std::uint16_t pressed(std::uint8_t* rdram) { return mem_h(rdram, addr::menu_input + 2); }
std::int8_t across_code(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, across)); }

// The float goes back to 1.0 because an effect test may have left 0.25 or 0.5 there.
void slot_stop(std::uint8_t* rdram) {
    mem_w(rdram, slot_4 + 8) = 1;
    store_float(rdram, slot_4 + 20, 1.0f);
}

// The sound manager's fade of player 0 to `level` over the f32 seconds at `seconds`; its result.
std::uint8_t fade_out_music(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t seconds) {
    // With a float as first argument it travels in f12 and the integer arguments start at register
    // 1, so register 0 is left alone. Callers treat a non-zero result as the fade being finished.
    set_f12(ctx, load_float(rdram, seconds));
    set_arg(ctx, 1, 0);
    set_arg(ctx, 2, 0);
    set_arg(ctx, 3, std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, music_volume)))));
    get_function(neighbour::sound_ramp)(rdram, ctx);
    return std::uint8_t(v0(ctx));
}

// A handler's display-list head is read and written back unchanged.
struct Unchanged {
    Unchanged(std::uint8_t* rdram, const kravel_context* ctx) : rdram(rdram), word(arg(ctx, 0)), head(mem_w(rdram, word)) {}
    ~Unchanged() { mem_w(rdram, word) = head; }
    std::uint8_t* rdram;
    std::uint32_t word, head;
};

// Maps the knob's 100-pixel travel to 0 to 32767: 164 gives 0, 214 gives 50 * 32767 / 100 = 16383,
// and 264 gives 32767. Multiplying first keeps the precision, and the product fits in 32 bits.
std::int32_t level_of(std::uint16_t knob) { return ((std::int32_t(knob) - 164) * 32767) / 100; }

} // namespace

// Run by the driver when needs_setup is set. It resets the cursor, the tests and the selected
// numbers but leaves the volumes, knobs and output setting alone, so those survive leaving the
// screen.
KRAVEL_FUNC(func_8003BC40) {
    (void)ctx;
    mem_w(rdram, cursor) = 0;
    mem_w(rdram, music_idle) = 1;
    mem_w(rdram, effect_idle) = 1;
    // This position is the one for music number 0. The three values are changed together from here
    // on, and func_8003C498 moves the frame relative to where it stands.
    mem_h(rdram, frame_x) = 105;
    mem_h(rdram, frame_y) = 73;
    mem_h(rdram, music_number) = 0;
    mem_h(rdram, effect_number) = 0;
    struct D {
        std::uint16_t w, h;
        std::int16_t x, y;
        std::uint32_t pixels, palette;
    };
    constexpr D ds[9] = {{96, 23, 112, 42, 0x80368670, 0x80368AC8},  {48, 9, 48, 73, 0x80367288, 0x80367368},
                         {112, 16, 48, 110, 0x803681C0, 0x80368548}, {80, 9, 49, 133, 0x80368F00, 0x80369070},
                         {32, 24, 128, 131, 0x80367390, 0x80367518}, {144, 20, 105, 73, 0x80367B28, 0x803680D0},
                         {112, 16, 48, 159, 0x80368AF0, 0x80368E78}, {112, 16, 161, 159, 0x80367778, 0x80367B00},
                         {80, 12, 120, 180, 0x8034CB58, 0x8034CD40}};
    for (std::uint32_t k = 0; k < 9; k++) {
        put_descriptor(rdram, descriptors + 20 * k, ds[k].w, ds[k].h, ds[k].w, ds[k].h, ds[k].x, ds[k].y, ds[k].pixels,
                       ds[k].palette);
    }
    // All three are black and differ in alpha. The fade colour starts at 255, fully opaque, so the
    // screen opens from black.
    const std::uint8_t colours[3][4] = {{0, 0, 0, 160}, {0, 0, 0, 255}, {0, 0, 0, 140}};
    for (std::uint32_t i = 0; i < 4; i++) {
        mem_b(rdram, row_colour + i) = colours[0][i];
        mem_b(rdram, addr::fade_colour + i) = colours[1][i];
        mem_b(rdram, exit_colour + i) = colours[2][i];
    }
    // Rows 0 to 4 are indexed by cursor value; row 5 is the part left of both slider rows, which
    // func_8003E8A0 lights for cursor 2 or 3.
    constexpr std::int16_t row_rects[6][4] = {{47, 71, 273, 109},  {47, 110, 273, 126}, {134, 131, 273, 144},
                                              {134, 144, 273, 155}, {47, 159, 273, 175}, {47, 131, 134, 155}};
    for (std::uint32_t r = 0; r < 6; r++) {
        put_rect(rdram, rows + 8 * r, row_rects[r][0], row_rects[r][1], row_rects[r][2], row_rects[r][3]);
    }
    put_rect(rdram, addr::fade_rect, 0, 0, 319, 239);
    // Covers descriptor 8 exactly: 80 by 12 at 120,180 ends at 200,192.
    put_rect(rdram, exit_rect, 120, 180, 200, 192);
    mem_w(rdram, addr::music_channel_0 + 4) = 1;
}

// Runs once per frame: input, the images under the handlers, the selected row's handler, the
// remaining drawers, then the fades on top. Clearing open does not end the screen; the tail below
// then runs each frame until the fade out completes.
KRAVEL_FUNC(func_8003C040) {
    ScreenFrame l(rdram, ctx);
    const std::uint32_t g = l.head();
    if (mem_b(rdram, needs_setup) != 0) {
        call(rdram, ctx, func_8003BC40);
        mem_b(rdram, needs_setup) = 0;
    }

    std::int8_t v = 0, h = 0;
    const std::int32_t x = std::int32_t(mem_w(rdram, addr::menu_input + 8)), y = std::int32_t(mem_w(rdram, addr::menu_input + 16));
    mem_w(rdram, stick_x) = std::uint32_t(x);
    mem_w(rdram, stick_y) = std::uint32_t(y);
    if (y >= 51) {
        v = 2;
    } else if (y < -50) {
        v = -2;
    }
    // Sideways wins over up and down, so a diagonal push of x 40, y 60 gives across 1 and upright
    // 0 and cannot change row while adjusting a value.
    if (x >= 31) {
        h = 1;
        v = 0;
    } else if (x < -30) {
        h = -1;
        v = 0;
    }
    mem_b(rdram, upright) = std::uint8_t(v);
    mem_b(rdram, across) = std::uint8_t(h);

    if (mem_b(rdram, open) != 0) {
        // The cursor moves only when the code changes, so a held stick gives one step; returning
        // to the middle stores 0 and allows the next. The cursor wraps between 0 and 5.
        if (v != std::int8_t(mem_b(rdram, last_upright))) {
            const std::uint32_t c = mem_w(rdram, cursor);
            if (v == 2) {
                mem_w(rdram, cursor) = c == 0 ? 5 : c - 1;
                request_effect(rdram, 40, 5);
            } else if (v == -2) {
                mem_w(rdram, cursor) = c == 5 ? 0 : c + 1;
                request_effect(rdram, 40, 5);
            }
            mem_b(rdram, last_upright) = std::uint8_t(v);
        }
        if (pressed(rdram) & button_b) {
            const std::uint32_t c = mem_w(rdram, cursor);
            // On the two test rows B first belongs to the running test, which the row's handler
            // stops; it leaves the screen only when that row is idle.
            const bool testing = (c == 0 && mem_w(rdram, music_idle) != 1) || (c == 1 && mem_w(rdram, effect_idle) != 1);
            if (!testing) {
                mem_b(rdram, open) = 0;
                request_effect(rdram, 38, 5);
            }
        }
    }

    // func_8003D5F4 runs before the handler, so a test started or stopped in this frame changes
    // its icon in the next. The knobs and names are drawn after the handler and follow at once.
    call(rdram, ctx, func_8003CDC4, g);
    call(rdram, ctx, func_8003D5F4, g);
    switch (mem_w(rdram, cursor)) {
        case 0: call(rdram, ctx, func_8003C498, g); break;
        case 1: call(rdram, ctx, func_8003C794, g); break;
        case 2: call(rdram, ctx, func_8003C9F8, g); break;
        case 3: call(rdram, ctx, func_8003CAC8, g); break;
        case 4: call(rdram, ctx, func_8003CD08, g); break;
        case 5:
            call(rdram, ctx, func_8003EC6C, g);
            if (pressed(rdram) & pick) {
                mem_b(rdram, open) = 0;
                request_effect(rdram, 38, 5);
            }
            break;
        default: break;
    }

    // Runs after the handler, so the frame that starts a test already counts as its first.
    call(rdram, ctx, func_8003CC60);
    for (kravel_func drawer : {func_8003DC0C, func_8003DDC0, func_8003DE4C, func_8003E02C, func_8003E0FC, func_8003E3C4,
                               func_8003D300, func_8003E8A0}) {
        call(rdram, ctx, drawer, g);
    }

    if (mem_b(rdram, faded_in) == 0) {
        mem_b(rdram, faded_in) = std::uint8_t(call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, fifth_of_a_second, 1));
        call_at(rdram, ctx, neighbour::fill_rect, g, addr::fade_colour, addr::fade_rect);
    }
    if (mem_b(rdram, open) != 0) return;

    // Music still under test is faded over the closing time; once it is marked idle the fade is no
    // longer called.
    if (mem_w(rdram, music_idle) == 0 && fade_out_music(rdram, ctx, closing_seconds) != 0) mem_w(rdram, music_idle) = 1;
    const std::uint8_t done = std::uint8_t(call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, fifth_of_a_second, 0));
    if (done != 0) {
        // The non-zero result doubles as the open flag for the next visit, for which the set-up
        // and fade-in flags are rearmed below.
        mem_b(rdram, open) = done;
        if (mem_w(rdram, effect_idle) == 0) {
            slot_stop(rdram);
            mem_w(rdram, effect_idle) = 1;
        }
        mem_b(rdram, needs_setup) = 1;
        mem_b(rdram, faded_in) = 0;
        // The slider wrote the user's volume straight into the player, so the fixed level is put
        // back before sequence 18 is requested.
        mem_h(rdram, player_0_level) = kravel::mode4::music_level;
        request_sequence(rdram, 18);
        mem_w(rdram, addr::sub_screen) = 0;
    } else {
        mem_b(rdram, open) = 0;
    }
    call_at(rdram, ctx, neighbour::fill_rect, g, addr::fade_colour, addr::fade_rect);
}

KRAVEL_FUNC(func_8003C498) {
    Unchanged keep(rdram, ctx);
    // Counts frames with the stick off zero, and at 4 it steps and restarts, so a held stick moves
    // one number every fourth frame. Inside the dead zone across is 0 and no step is taken.
    const std::uint8_t hold = mem_w(rdram, stick_x) != 0 ? std::uint8_t(mem_b(rdram, music_hold) + 1) : 0;
    mem_b(rdram, music_hold) = hold;
    if (hold == 4) {
        mem_b(rdram, music_hold) = 0;
        std::int32_t n = std::int16_t(mem_h(rdram, music_number));
        std::int32_t fx = std::int16_t(mem_h(rdram, frame_x)), fy = std::int16_t(mem_h(rdram, frame_y));
        const std::int8_t k = across_code(rdram);
        if (k == 1) {
            // The frame walks rows of ten, 13 pixels apart. From 9 to 10 it goes back 9 * 13 = 117
            // and down 6: 222,73 becomes 105,79.
            if (n == 9 || n == 19) {
                fx -= 117;
                fy += 6;
                n++;
            } else if (n == 25) {
                fx = 105;
                fy = 73;
                n = 0;
            } else {
                fx += 13;
                n++;
            }
        } else if (k == -1) {
            // Number 25 is the sixth in the third row, hence 5 * 13 = 65 across and 2 * 6 = 12
            // down from number 0.
            if (n == 0) {
                n = 25;
                fx += 65;
                fy += 12;
            } else if (n == 10 || n == 20) {
                fx += 117;
                fy -= 6;
                n--;
            } else {
                fx -= 13;
                n--;
            }
        }
        mem_h(rdram, music_number) = std::uint16_t(n);
        mem_h(rdram, frame_x) = std::uint16_t(fx);
        mem_h(rdram, frame_y) = std::uint16_t(fy);
    }
    const std::uint16_t b = pressed(rdram);
    if (b & pick) {
        mem_h(rdram, player_0_level) = mem_h(rdram, music_volume);
        // Memory is big-endian, so the byte at +1 is the low half of the 16-bit number.
        const std::uint8_t n = mem_b(rdram, music_number + 1);
        // The test plays only when the request was written (the number is in the bank).
        if (request_sequence(rdram, n)) {
            mem_h(rdram, music_count) = 0;
            mem_h(rdram, music_length) = 0;
            for (std::uint32_t i = 0; i < 5; i++, loop_poll(rdram, ctx)) {
                if (mem_b(rdram, listed_music + i) == n) {
                    mem_h(rdram, music_length) = mem_h(rdram, listed_music_frames + 2 * i);
                    break;
                }
            }
            mem_w(rdram, music_idle) = 0;
        }
    } else if (b & button_b) {
        const std::uint32_t state = mem_w(rdram, addr::music_channel_0 + 8);
        // A non-zero word in the player's state also lets B start the fade when the test is
        // already marked idle.
        if (mem_w(rdram, music_idle) == 0 || mem_w(rdram, state + 44) != 0) mem_b(rdram, music_fading) = 0;
    }
    if (mem_b(rdram, music_fading) == 0) {
        const std::uint8_t r = fade_out_music(rdram, ctx, test_fade_seconds);
        if (r != 0) {
            mem_b(rdram, music_fading) = r;
            mem_w(rdram, music_idle) = 1;
        }
    }
}

KRAVEL_FUNC(func_8003C794) {
    Unchanged keep(rdram, ctx);
    const std::uint8_t hold = mem_w(rdram, stick_x) != 0 ? std::uint8_t(mem_b(rdram, effect_hold) + 1) : 0;
    mem_b(rdram, effect_hold) = hold;
    // Same repeat scheme as the music row, but one step every fifth frame.
    if (hold == 5) {
        mem_b(rdram, effect_hold) = 0;
        std::int32_t n = std::int16_t(mem_h(rdram, effect_number));
        const std::int8_t k = across_code(rdram);
        if (k == 1) {
            n = n == 42 ? 0 : n + 1;
            // Number 3 is skipped both ways: right from 2 gives 4, and left from 4 gives 2. The
            // ends wrap between 0 and 42.
            if (n == 3) n = 4;
        } else if (k == -1) {
            n = n == 0 ? 42 : n - 1;
            if (n == 3) n = 2;
        }
        mem_h(rdram, effect_number) = std::uint16_t(n);
    }
    const std::uint16_t b = pressed(rdram);
    if (b & pick) {
        const std::uint8_t n = mem_b(rdram, effect_number + 1);
        const bool written = request_effect(rdram, n, 4);
        const std::int16_t number = std::int16_t(mem_h(rdram, effect_number));
        // Numbers 2 and 24 get their own factor. Writing 1.0 for the rest clears what an earlier
        // test left in the slot.
        store_float(rdram, slot_4 + 20, number == 2 ? 0.25f : number == 24 ? 0.5f : 1.0f);
        if (written) {
            mem_b(rdram, effect_count) = 0;
            mem_b(rdram, effect_length) = 0;
            for (std::uint32_t i = 0; i < 23; i++, loop_poll(rdram, ctx)) {
                if (mem_b(rdram, listed_effects + i) == n) {
                    mem_b(rdram, effect_length) = mem_b(rdram, listed_effect_frames + i);
                    break;
                }
            }
            mem_w(rdram, effect_idle) = 0;
        }
    } else if (b & button_b) {
        if (mem_w(rdram, effect_idle) == 0) {
            slot_stop(rdram);
            mem_w(rdram, effect_idle) = 1;
        } else {
            // The test is marked idle here, so the slot's player is asked instead: its current
            // 48-byte entry is found from the base at +64 and the index at +60, and the slot is
            // stopped if the word at +40 is non-zero.
            const std::uint32_t player = mem_w(rdram, slot_4);
            const std::uint32_t entry = mem_w(rdram, player + 64) + 48 * mem_w(rdram, player + 60);
            if (mem_w(rdram, entry + 40) != 0) slot_stop(rdram);
        }
    }
}

// Ends timed tests by counting frames up to the listed length. This changes only the idle flag and
// the length; the sound itself is not touched. Length 0 means no limit, so such a test stays
// marked as playing until something else clears it.
KRAVEL_FUNC(func_8003CC60) {
    (void)ctx;
    if (mem_w(rdram, music_idle) == 0 && mem_h(rdram, music_length) != 0) {
        const std::uint16_t k = std::uint16_t(mem_h(rdram, music_count) + 1);
        mem_h(rdram, music_count) = k;
        if (k == mem_h(rdram, music_length)) {
            mem_w(rdram, music_idle) = 1;
            mem_h(rdram, music_length) = 0;
        }
    }
    if (mem_w(rdram, effect_idle) == 0 && mem_b(rdram, effect_length) != 0) {
        const std::uint8_t k = std::uint8_t(mem_b(rdram, effect_count) + 1);
        mem_b(rdram, effect_count) = k;
        if (k == mem_b(rdram, effect_length)) {
            mem_w(rdram, effect_idle) = 1;
            mem_b(rdram, effect_length) = 0;
        }
    }
}

// Moves knob 0 (music) or 1 (effect) by a step that grows with the frames held. From one end, 24
// frames cover 10 + 12 + 16 + 24 = 62 pixels and five more at 8 pass 100, so full travel takes 29
// frames.
KRAVEL_FUNC(func_8003E9B8) {
    const std::uint32_t i = arg(ctx, 0) & 0xFF;
    const std::int32_t h = arg_s(ctx, 1);
    std::int32_t step = 10;
    if (h >= 1 && h <= 10) {
        step = 1;
    } else if (h >= 11 && h <= 16) {
        step = 2;
    } else if (h >= 17 && h <= 20) {
        step = 4;
    } else if (h >= 21 && h <= 24) {
        step = 6;
    } else if (h >= 25 && h <= 29) {
        step = 8;
    }
    const std::int32_t k = across_code(rdram);
    const std::uint32_t knob = music_knob + 2 * i;
    const std::int32_t next = std::int32_t(mem_h(rdram, knob)) + step * k;
    // A step past either end lands on that end: 258 + 8 = 266 is stored as 264. level_of relies on
    // this range.
    mem_h(rdram, knob) = next >= 164 && next <= 264 ? std::uint16_t(next) : k == 1 ? 264 : 164;
}

KRAVEL_FUNC(func_8003C9F8) {
    Unchanged keep(rdram, ctx);
    if (mem_w(rdram, stick_x) != 0) {
        const std::uint8_t hold = std::uint8_t(mem_b(rdram, music_slider_hold) + 1);
        mem_b(rdram, music_slider_hold) = hold;
        call(rdram, ctx, func_8003E9B8, 0, hold);
    } else {
        mem_b(rdram, music_slider_hold) = 0;
    }
    const std::int32_t level = level_of(mem_h(rdram, music_knob));
    // Kept for later tests and fades, and also written to the player so that playing music follows
    // the slider at once.
    mem_h(rdram, music_volume) = std::uint16_t(level);
    mem_h(rdram, player_0_level) = std::uint16_t(level);
}

KRAVEL_FUNC(func_8003CAC8) {
    Unchanged keep(rdram, ctx);
    if (mem_w(rdram, stick_x) != 0) {
        const std::uint16_t hold = std::uint16_t(mem_h(rdram, effect_slider_hold) + 1);
        mem_h(rdram, effect_slider_hold) = hold;
        // Only the low byte is passed, so the 16-bit count gives the same steps as the music
        // slider's 8-bit one.
        call(rdram, ctx, func_8003E9B8, 1, hold & 0xFFu);
    } else {
        mem_h(rdram, effect_slider_hold) = 0;
    }
    const std::int32_t level = std::int16_t(level_of(mem_h(rdram, effect_knob)));
    for (std::uint32_t c = 0; c < 7; c++, loop_poll(rdram, ctx)) {
        // Slots 0 and 1 get nine tenths of the level: a full 32767 becomes 29490.
        const std::int32_t value = c < 2 ? (level * 9) / 10 : level;
        mem_h(rdram, effect_volumes + 2 * c) = std::uint16_t(value);
        // Slot 5 carries the menu sounds and stays at the fixed level, so they remain audible with
        // the slider at zero; its entry in effect_volumes still takes the slider's value.
        mem_h(rdram, addr::effect_slots + 24 * c + 12) = c == 5 ? std::uint16_t(kravel::mode4::music_level) : std::uint16_t(value);
    }
}

KRAVEL_FUNC(func_8003CD08) {
    Unchanged keep(rdram, ctx);
    const std::int8_t k = across_code(rdram);
    // Either direction flips the setting, once per push: the stored code has to change before
    // another flip.
    if (k != std::int8_t(mem_b(rdram, last_across))) {
        if (k == 1 || k == -1) {
            mem_b(rdram, output_setting) = mem_b(rdram, output_setting) ^ 1;
            request_effect(rdram, 40, 5);
        }
        mem_b(rdram, last_across) = std::uint8_t(k);
    }
    // Reduces the setting to exactly 0 or 1, the two values that the marker drawer func_8003E3C4
    // tests for.
    mem_b(rdram, output_mode) = mem_b(rdram, output_setting) != 0 ? 1 : 0;
}
