// The showcase attract screen: its update (music, exit, time-out), its draw with the model and
// view sequencing, the name plate, and the 3D view with its four camera choreographies.
#include "modes/local_head.h"
#include "modes/modes.h"
#include "modes/screens.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::modes::local::Head;
using namespace kravel::modes::screens;
namespace addr = kravel::modes::addr;
namespace fn = kravel::modes::fn;

namespace {

constexpr std::uint32_t load_segment = 0x80015D70, clear_screen = 0x8001EDBC, view_frame = 0x8000E428, draw_model = 0x80021B38,
                        plate = 0x8000F1D8, image_drawer = 0x8000F5F4;
constexpr std::uint32_t perspective = 0x8006BA60, look_at = 0x8006BCF0, mtx_cat = 0x8006C0C0, mtx_f2l = 0x8006C230;

// Reads the word as signed, so the limit tests on the timers and totals below are signed
// comparisons.
std::int32_t word(std::uint8_t* rdram, std::uint32_t a) { return std::int32_t(mem_w(rdram, a)); }

// Music channel 0: stop, or start `sequence` when the bank holds it.
void stop_music(std::uint8_t* rdram) { mem_w(rdram, music_channel + 4) = 1; }
// The word at +4 holds the request, 1 to stop and 2 to start. A sequence at or past the bank's
// count leaves that word alone, though the halfword at +0x14 has already been written.
void start_music(std::uint8_t* rdram, std::int32_t sequence) {
    mem_h(rdram, music_channel + 0x14) = 28180;
    if (sequence < std::int16_t(mem_h(rdram, mem_w(rdram, sequence_bank) + 2))) {
        mem_b(rdram, music_channel) = std::uint8_t(sequence);
        mem_w(rdram, music_channel + 4) = 2;
    }
}

std::int32_t music_fade(std::uint8_t* rdram, kravel_context* ctx, float seconds) {
    set_f12(ctx, seconds);
    set_arg(ctx, 1, 0);
    set_arg(ctx, 2, 0);
    set_arg(ctx, 3, 28180);
    get_function(fn::music_fade)(rdram, ctx);
    return v0(ctx);
}

// The next model from v whose bit of option_word_a is set; the current model when none is.
std::uint32_t next_enabled(std::uint8_t* rdram, std::uint32_t v) {
    // The shift leaves ten bits, one for each model from 0 to 9. With bits 0 and 2 set and v = 3,
    // the search runs 3 to 9, wraps to 0 and returns 0.
    const std::uint32_t m = mem_w(rdram, option_word_a) >> 22;
    // With no bit set the loop below would never end, so this return has to come first.
    if (m == 0) return mem_b(rdram, showcase_index);
    while (((m >> (v & 31)) & 1) == 0) v = v + 1 == 10 ? 0 : v + 1;
    return v;
}
std::uint32_t after(std::uint32_t v) { return v + 1 == 10 ? 0 : v + 1; }

} // namespace

// Runs the screen's state: a one-time setup guarded by showcase_started, then the pass timing,
// then the exit. The timer and total it tests are advanced by func_8000E204, so the two are meant
// to run in step.
KRAVEL_FUNC(func_8000E090) {
    Frame frame(ctx, 0x18);
    if (word(rdram, showcase_started) == 0) {
        stop_music(rdram);
        call_at(rdram, ctx, load_segment);
        for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, fade_colour + i) = i == 3 ? 255 : 0;
        start_music(rdram, 0);
        mem_w(rdram, showcase_exit) = 0;
        mem_w(rdram, showcase_counter) = 0;
        mem_w(rdram, showcase_timer) = 0;
        mem_w(rdram, showcase_total) = 0;
        mem_w(rdram, showcase_started) = 1;
    }
    // The exit flag stays set until the next setup, so a single press is enough even though the
    // fade spans several updates.
    if (mem_h(rdram, pressed_p1) != 0) mem_w(rdram, showcase_exit) = 1;
    // One pass lasts 975 draws. Zeroing the timer makes the next draw pick a new model and restart
    // at view 0.
    if (word(rdram, showcase_timer) == 975) {
        mem_w(rdram, showcase_timer) = 0;
        mem_w(rdram, showcase_counter) = 0;
    }
    // Skips one step of the current view. With one update per draw, the sixth view begins at timer
    // 570, so its counter goes from 80 to 81 here and the later views start one frame earlier.
    if (word(rdram, showcase_timer) == 650) mem_w(rdram, showcase_counter) += 1;
    // The total of 1911 is one pass of 975 plus 936, which falls in the stretch from 897 to 974
    // where no model is drawn.
    if (word(rdram, showcase_exit) == 1 || word(rdram, showcase_total) >= 1911) {
        // Called again on each update until it returns 1; until then the screen keeps running and
        // nothing below is touched.
        if (music_fade(rdram, ctx, 0.5f) == 1) {
            stop_music(rdram);
            mem_w(rdram, requested_submode) = 0;
            // Clearing this makes the next entry run the setup again.
            mem_w(rdram, showcase_started) = 0;
            // A press during the time-out fade also lands here, because the flag is read when the
            // fade ends and not when it began.
            if (word(rdram, showcase_exit) != 0) {
                mem_w(rdram, addr::next_game_mode) = 3;
            } else {
                mem_w(rdram, requested_submode) = 1;
                mem_w(rdram, addr::next_game_mode) = 0;
                mem_b(rdram, front_end_return) = 1;
            }
        }
    }
}

// Works on a local copy of the list head, whose address goes to the callees so that they can
// advance it, and writes it back at the end. The screen is cleared on every call, including those
// that draw no model.
KRAVEL_FUNC(func_8000E204) {
    const std::uint32_t context = arg(ctx, 0), head_word = arg(ctx, 1), pool_a = arg(ctx, 2), pool_b = arg(ctx, 3);
    Frame frame(ctx, 0x28);
    const std::uint32_t dl = frame.at(0x24);
    mem_w(rdram, dl) = mem_w(rdram, head_word);
    call_at(rdram, ctx, clear_screen, context, dl);
    const bool all = mem_b(rdram, showcase_all) != 0;
    // Start of a pass: step to the next model, or the next enabled one when showcase_all is zero,
    // and go back to view 0.
    if (word(rdram, showcase_timer) == 0) {
        std::uint32_t v = after(mem_b(rdram, showcase_index));
        mem_b(rdram, showcase_view) = 0;
        if (!all) v = next_enabled(rdram, v);
        // View 0 flips the side on its first frame, so 1 here means the first four views use side
        // 0 and the following four use side 1.
        mem_b(rdram, showcase_side) = 1;
        mem_b(rdram, showcase_index) = std::uint8_t(v);
    }
    // The flip is reset when the total is 0 and not at each pass, so the toggle made at timer 896
    // carries over into the second pass.
    if (word(rdram, showcase_total) == 0) mem_b(rdram, showcase_flip) = 0;
    if (word(rdram, showcase_timer) < 897) {
        // A view is drawn for counters 0 to 112. The draw that finds 113 changes view and model
        // and shows neither, so a view normally takes 114 draws.
        if (word(rdram, showcase_counter) >= 113) {
            mem_w(rdram, showcase_counter) = 0;
            const std::uint8_t view = std::uint8_t(mem_b(rdram, showcase_view) + 1);
            mem_b(rdram, showcase_view) = view == 4 ? 0 : view;
            std::uint32_t v = after(mem_b(rdram, showcase_index));
            if (!all) v = next_enabled(rdram, v);
            mem_b(rdram, showcase_index) = std::uint8_t(v);
        } else {
            // The fifth and sixth arguments travel on the stack at 0x10 and 0x14, where
            // func_8000E428 reads them back.
            frame.set_stack_arg(rdram, 0x10, mem_b(rdram, showcase_index));
            frame.set_stack_arg(rdram, 0x14, mem_b(rdram, showcase_view));
            call_at(rdram, ctx, view_frame, dl, pool_a, pool_b, mem_w(rdram, showcase_counter));
            mem_w(rdram, showcase_counter) += 1;
        }
    }
    // Both advance even while nothing is shown, which is what brings the timer to 975 and the
    // total to its limit.
    mem_w(rdram, showcase_timer) += 1;
    mem_w(rdram, showcase_total) += 1;
    mem_w(rdram, head_word) = mem_w(rdram, dl);
}

// Fills a descriptor on the stack for the image drawer: source size, drawn size, position, then
// the pixel and palette addresses. A model above 9 draws no plate, but the scissor command below
// is still emitted.
KRAVEL_FUNC(func_8000F1D8) {
    const std::uint32_t head_word = arg(ctx, 0), model = arg(ctx, 1) & 0xFF;
    const std::uint32_t x = arg(ctx, 2) & 0xFFFF, y = arg(ctx, 3) & 0xFFFF;
    Frame frame(ctx, 0x38);
    const std::uint32_t d = frame.at(0x18);
    if (model <= 9) {
        mem_h(rdram, d) = 192;
        mem_h(rdram, d + 2) = 16;
        mem_h(rdram, d + 4) = 192;
        mem_h(rdram, d + 6) = 16;
        mem_h(rdram, d + 8) = std::uint16_t(x);
        mem_h(rdram, d + 0xA) = std::uint16_t(y);
        // Plates are 0x630 bytes apart. The 192 by 16 pixels at four bits take 0x600 bytes, and
        // the palette starts at 0x608. Model 2 therefore has its pixels at +0xC60 and its palette
        // at +0x1268.
        mem_w(rdram, d + 0xC) = plate_images + 0x630 * model;
        mem_w(rdram, d + 0x10) = plate_images + 0x630 * model + 0x608;
        call_at(rdram, ctx, image_drawer, head_word, d);
    }
    kravel::scene::DisplayList dl(rdram, head_word);
    dl.put(0xED000020, 0x004FC39C);
    dl.store();
}

// Emits the fixed render state for func_8000F5F4. The pipe sync comes first so that the mode
// changes do not affect primitives still being drawn.
KRAVEL_FUNC(func_8000F51C) {
    kravel::scene::DisplayList dl(rdram, arg(ctx, 0));
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x00504240);
    dl.put(0xFB000000, 0x0B0A64F0);
    dl.put(0xFC129A25, 0xFF37FFFF);
    dl.put(0xBA001301, 0);
    dl.put(0xBA001001, 0);
    dl.put(0xBA000C02, 0x00002000);
    dl.put(0xBA000903, 0x00000C00);
    dl.store();
}

// Draws a 4-bit palette image from a descriptor: state, palette load, pixel load, render tile,
// then the rectangle. The syncs between the steps keep one load or tile change from disturbing the
// one before it.
KRAVEL_FUNC(func_8000F5F4) {
    const std::uint32_t head_word = arg(ctx, 0), d = arg(ctx, 1);
    Frame frame(ctx, 0x18);
    call(rdram, ctx, func_8000F51C, head_word);
    const std::uint32_t w = mem_h(rdram, d), h = mem_h(rdram, d + 2);
    const std::uint32_t dw = mem_h(rdram, d + 4), dh = mem_h(rdram, d + 6);
    // Sign extension restores negative positions, which the plate code has cut to 16 bits.
    const std::uint32_t x = std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, d + 8))));
    const std::uint32_t y = std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, d + 0xA))));
    // Bytes per row rounded up to 64-bit words: a width of 192 gives 96 bytes and a line of 12.
    const std::uint32_t line = (((w >> 1) + 7) >> 3) & 0x1FF;
    const auto xy = [](std::uint32_t a, std::uint32_t b) { return (a & 0xFFF) << 12 | (b & 0xFFF); };
    kravel::scene::DisplayList dl(rdram, head_word);
    dl.put(0xFD100000, mem_w(rdram, d + 0x10));
    dl.put(0xE8000000, 0);
    // The palette goes to the upper half of texture memory, at word 0x100, clear of the pixels
    // loaded at 0.
    dl.put(0xF5000100, 0x07000000);
    dl.put(0xE6000000, 0);
    dl.put(0xF0000000, 0x0703C000);
    dl.put(0xE7000000, 0);
    dl.put(0xBA000E02, 0x00008000);
    // The 4-bit pixels are loaded as 8-bit texels, two pixels in each, so the image width is
    // halved: 192 becomes 96, stored as 95.
    dl.put(0xFD480000 | (((w >> 1) - 1) & 0xFFF), mem_w(rdram, d + 0xC));
    dl.put(0xF5480000 | line << 9, 0x07080200);
    dl.put(0xE6000000, 0);
    // The load tile counts 8-bit texels, so S is scaled by 2 and not 4, while T keeps the usual
    // two fraction bits. The render tile below goes back to 4-bit texels and scales both by 4.
    dl.put(0xF4000000, 0x07000000 | xy((w - 1) * 2, (h - 1) * 4));
    dl.put(0xE7000000, 0);
    dl.put(0xF5400000 | line << 9, 0x00080200);
    dl.put(0xF2000000, xy((w - 1) * 4, (h - 1) * 4));
    // The lower right corner comes first, then the upper left. A 192 by 16 plate at 60, 180 gives
    // 1008, 784 and 240, 720 in quarter pixels.
    dl.put(0xE4000000 | xy((x + dw) * 4, (y + dh) * 4), xy(x * 4, y * 4));
    dl.put(0xB4000000, 0);
    // The step is one texel per pixel, so the drawn size in the descriptor crops or extends the
    // rectangle and does not scale the image.
    dl.put(0xB3000000, 0x04000400);
    dl.put(0xE7000000, 0);
    dl.store();
}

namespace {

// Shorthand for the choreography's state in emulated memory, where floats hold the model and
// camera and 16-bit values hold the plate position.
struct View {
    std::uint8_t* rdram;
    float get(std::uint32_t a) const { return load_float(rdram, a); }
    void set(std::uint32_t a, float v) const { store_float(rdram, a, v); }
    void vec(std::uint32_t a, float x, float y, float z) const {
        set(a, x);
        set(a + 4, y);
        set(a + 8, z);
    }
    void add(std::uint32_t a, std::int32_t v) const { set(a, get(a) + float(v)); }
    std::int32_t s16(std::uint32_t a) const { return std::int16_t(mem_h(rdram, a)); }
    void set16(std::uint32_t a, std::int32_t v) const { mem_h(rdram, a) = std::uint16_t(v); }
    // A float raised to `lo` (clamped from below) or lowered to `hi`, compared in double.
    void at_least(std::uint32_t a, double lo) const {
        if (double(get(a)) < lo) set(a, float(lo));
    }
    void at_most(std::uint32_t a, double hi) const {
        if (double(get(a)) > hi) set(a, float(hi));
    }
    // A 16-bit value raised by `d` and held at `limit` from below, or lowered and held from above.
    void raise16(std::uint32_t a, std::int32_t d, std::int32_t limit) const {
        // The sum wraps to 16 bits before it is compared with the limit, and lower16 does the
        // same.
        const std::int32_t v = std::int16_t(std::uint16_t(s16(a) + d));
        set16(a, v >= limit ? limit : v);
    }
    void lower16(std::uint32_t a, std::int32_t d, std::int32_t limit) const {
        const std::int32_t v = std::int16_t(std::uint16_t(s16(a) - d));
        set16(a, v <= limit ? limit : v);
    }
};

// Moves the model, camera distance and plate for frame c of a view. Frame 0 sets the start values
// and later frames add to what is stored, so frames must come in order from 0. The steps are
// squares, which makes the motion accelerate, and the clamps stop it at its resting place.
void choreography(std::uint8_t* rdram, std::int32_t c, std::uint32_t model, std::uint32_t variant) {
    const View m{rdram};
    const std::int32_t c2 = c * c, d2 = (c - 56) * (c - 56);
    // Models 5 to 7 get different resting positions in views 0 and 2.
    const bool far = model >= 5 && model <= 7;
    const std::uint32_t x = model_position, y = model_position + 4;
    if (variant == 0) {
        if (c == 0) {
            // The side changes here alone, and views 1 to 3 reuse it, so a group of four views
            // shares one side.
            mem_b(rdram, showcase_side) ^= 1;
            m.set16(plate_spare, 640);
            m.set16(plate_y, 180);
            m.set(camera_distance, 100.0f);
            if (mem_b(rdram, showcase_side) != 0) {
                m.vec(model_position, -100.0f, 0.0f, 0.0f);
                m.vec(model_angles, 0.0f, 90.0f, 0.0f);
                m.set16(plate_x, -100);
            } else {
                m.vec(model_position, 100.0f, 0.0f, 0.0f);
                m.vec(model_angles, 0.0f, -90.0f, 0.0f);
                m.set16(plate_x, 400);
            }
        }
        const bool side = mem_b(rdram, showcase_side) != 0;
        if (c <= 20) {
            if (!side) {
                // From 100 the steps 1, 4, 9, 16, 25 and 36 leave 9 at frame 6; frame 7 overshoots
                // and is held at 0, or at -6 for the far models.
                m.add(x, -c2);
                m.at_least(x, far ? -6.0 : 0.0);
                m.lower16(plate_x, 2 * c2, 60);
            } else {
                m.add(x, c2);
                m.at_most(x, far ? 6.0 : 0.0);
                m.raise16(plate_x, 2 * c2, 60);
            }
        } else if (c >= 56 && c <= 66) {
            // The exit steps run from 0 to 100 over eleven frames and move the model 385 units in
            // total. The plate stays where it is.
            m.add(x, side ? d2 : -d2);
        }
    } else if (variant == 1) {
        const bool side = mem_b(rdram, showcase_side) != 0;
        if (c == 0) {
            m.vec(model_position, 0.0f, 5.0f, 0.0f);
            m.set16(plate_y, 190);
            m.set(camera_distance, 540.0f);
            if (!side) {
                m.set16(plate_spare, 520);
                m.vec(model_angles, 20.0f, 35.0f, 20.0f);
                m.set16(plate_x, -200);
            } else {
                m.set16(plate_spare, 760);
                m.vec(model_angles, 20.0f, -35.0f, -20.0f);
                m.set16(plate_x, 400);
            }
        }
        if (c <= 50) {
            // From 540 the distance reaches 132 at frame 8 and is held at its minimum from frame
            // 9.
            m.add(camera_distance, -2 * c2);
            m.at_least(camera_distance, model == 3 ? 100.0 : 90.0);
            if (!side) {
                m.raise16(plate_x, c2, 100);
            } else {
                m.lower16(plate_x, c2, 20);
            }
        } else if (c >= 56 && c <= 66) {
            m.add(x, side ? -d2 : d2);
            m.set(y, float(double(m.get(y)) - double(d2) / 1.5));
        }
    } else if (variant == 2) {
        const bool side = mem_b(rdram, showcase_side) != 0;
        if (c == 0) {
            m.set(camera_distance, 130.0f);
            m.vec(model_position, 0.0f, -70.0f, 0.0f);
            m.vec(model_angles, -90.0f, 180.0f, 0.0f);
            m.set16(plate_y, -50);
            m.set16(plate_spare, side ? 880 : 400);
            m.set16(plate_x, side ? 20 : 100);
        }
        if (c <= 50) {
            // From -70 the model is at -15 on frame 5 and is held at 6, or 12 for the far models,
            // from frame 6.
            m.add(y, c2);
            m.at_most(y, far ? 12.0 : 6.0);
            m.raise16(plate_y, c2, 190);
        } else if (c >= 56 && c <= 66) {
            m.add(x, side ? -d2 : d2);
        }
    } else if (variant == 3) {
        const bool side = mem_b(rdram, showcase_side) != 0;
        if (c == 0) {
            m.set16(plate_spare, 640);
            m.set(camera_distance, 540.0f);
            m.set16(plate_y, 300);
            m.set16(plate_x, 60);
            if (side) {
                m.vec(model_position, -2.0f, 3.0f, 0.0f);
                m.vec(model_angles, 0.0f, 215.0f, -30.0f);
            } else {
                m.vec(model_position, 2.0f, 3.0f, 0.0f);
                m.vec(model_angles, 0.0f, -215.0f, 30.0f);
            }
        }
        if (c <= 50) {
            // The distance and the plate arrive together: 540 falls to 155 at frame 10 and is
            // clamped at frame 11, when the plate also reaches 180. The division by 4 drops
            // fractions, so frame 1 does not move the plate.
            m.add(camera_distance, -c2);
            m.at_least(camera_distance, model == 3 || model == 6 ? 110.0 : 90.0);
            m.lower16(plate_y, c2 / 4, 180);
        } else if (c >= 56 && c <= 100) {
            m.add(camera_distance, d2);
            // On reaching the limit the distance goes back to 540, and later frames add to it
            // again from there.
            if (double(m.get(camera_distance)) >= load_double(rdram, zoom_limit)) m.set(camera_distance, 540.0f);
            m.add(x, side ? -(d2 / 2) : d2 / 2);
        }
    }
}

} // namespace

// Draws one frame of a view: moves the scene, builds the camera matrix, then draws the model and
// the plate. The display list and both pools are worked on as local copies and written back at the
// end.
KRAVEL_FUNC(func_8000E428) {
    const std::uint32_t head_word = arg(ctx, 0), pool_word = arg(ctx, 1), second_word = arg(ctx, 2);
    const std::int32_t c = arg_s(ctx, 3);
    const std::uint32_t model = stack_arg(rdram, ctx, 0x10) & 0xFF, variant = stack_arg(rdram, ctx, 0x14) & 0xFF;
    Frame frame(ctx, 0x100);
    // The three 64-byte matrices start at 0x30, just above the outgoing stack arguments, which
    // reach 0x2C in the longest call.
    const std::uint32_t projection = frame.at(0x30), view = frame.at(0x70), combined = frame.at(0xB0);
    const std::uint32_t normaliser = frame.at(0xF0), dl = frame.at(0xF4), pool = frame.at(0xF8),
                        second = frame.at(0xFC);
    mem_w(rdram, dl) = mem_w(rdram, head_word);
    mem_w(rdram, pool) = mem_w(rdram, pool_word);
    mem_w(rdram, second) = mem_w(rdram, second_word);

    for (std::uint32_t i = 0; i < 3; i++) store_float(rdram, model_offset + 4 * i, 0.0f);
    // Toggled before f is read, so the last model frame of a pass already uses the new value.
    if (std::int32_t(mem_w(rdram, showcase_timer)) == 896) mem_b(rdram, showcase_flip) ^= 1;
    const std::uint32_t f = mem_b(rdram, showcase_flip) != 0 ? 1 : 0;
    // Must run before the camera distance and plate position are read below, or they would lag one
    // frame behind.
    choreography(rdram, c, model, variant);

    const Head head{rdram, dl};
    head.put(0xE7000000, 0);
    head.put(0xBA001402, 0);
    head.put(0xBA001301, 0x00080000);
    head.put(0x03800010, showcase_viewport);
    frame.set_stack_arg(rdram, 0x10, bits_of(5.0f));
    frame.set_stack_arg(rdram, 0x14, bits_of(500.0f));
    frame.set_stack_arg(rdram, 0x18, bits_of(3.0f));
    // Field of view 55 and an aspect of 4/3, passed as float bits, with near 5, far 500 and scale
    // 3 on the stack.
    call_at(rdram, ctx, perspective, projection, normaliser, bits_of(55.0f), 0x3FAAAAAB);
    const float eye = load_float(rdram, camera_distance);
    // The eye sits on the Z axis at the camera distance and looks at the origin with Y up. These
    // six values reuse the stack slots of the previous call.
    const float at_up[6] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    for (std::uint32_t i = 0; i < 6; i++) frame.set_stack_arg(rdram, 0x10 + 4 * i, bits_of(at_up[i]));
    call_at(rdram, ctx, look_at, view, bits_of(0.0f), bits_of(0.0f), bits_of(eye));
    call_at(rdram, ctx, mtx_cat, view, projection, combined);
    const std::uint32_t p = mem_w(rdram, pool);
    call_at(rdram, ctx, mtx_f2l, combined, p);
    head.put(0xBC00000E, mem_h(rdram, normaliser));
    head.put(0x01030040, p);
    // The matrix stays in the pool because the display list refers to it by address; moving on by
    // its 64 bytes keeps draw_model from overwriting it.
    mem_w(rdram, pool) = p + 64;

    const std::uint32_t stack[7] = {model_position, model_angles, model_offset, 0, 0, f, 255};
    for (std::uint32_t i = 0; i < 7; i++) frame.set_stack_arg(rdram, 0x10 + 4 * i, stack[i]);
    call_at(rdram, ctx, draw_model, dl, pool, second, model);
    call_at(rdram, ctx, plate, dl, model, std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, plate_x)))),
            std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, plate_y)))));

    mem_w(rdram, head_word) = mem_w(rdram, dl);
    mem_w(rdram, pool_word) = mem_w(rdram, pool);
    mem_w(rdram, second_word) = mem_w(rdram, second);
}
