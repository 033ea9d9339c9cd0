// The two 3D views of the mode's screens: the entry selection's turning preview in its window,
// and the departing-models scene whose models glide in, move off and close the mode with a fade
// that requests the race.
#include "mode4/mode4.h"

#include <cmath>

#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
using namespace kravel::mode4;

namespace {

constexpr std::uint32_t preview_viewport = 0x8008EE60, departing_viewport = 0x8008EE70;
constexpr std::uint32_t preview_position = 0x8008EF1C, preview_second = 0x8008EF28;
constexpr std::uint32_t turn_wrap = 0x800976A0;      // f64
constexpr std::uint32_t preview_scale = 0x800976A8;  // f32
constexpr std::uint32_t model_vectors = 0x80097650;  // f32[2][3]
constexpr std::uint32_t move_off_limit = 0x80097700; // f64
constexpr std::uint32_t music_fade_seconds = 0x80097708;   // f32
constexpr std::uint32_t course_words = 0x80081F30, two_pad_course_words = 0x80081F48;
constexpr std::uint32_t course_records = 0x8008B318;   // 20 bytes a course
constexpr std::uint32_t record_flag = addr::game_options + 25;   // u8

constexpr std::uint32_t full_scissor_w0 = 0xED000020, full_scissor_w1 = 0x004FC39C;   // (0, 8)-(319, 231)

// The local frame of a 3D view: outgoing arguments up to sp+0x28, three matrices, the normaliser.
struct View {
    explicit View(kravel_context* ctx) : frame(ctx, 0x130) {}
    Frame frame;
    // Three consecutive words. Callees get their addresses and advance them in place, so copy_out
    // must run after the last drawing call.
    std::uint32_t head() const { return frame.at(0x30); }   // head, matrix pool, light pool
    std::uint32_t projection() const { return frame.at(0x40); }
    std::uint32_t camera() const { return frame.at(0x80); }
    std::uint32_t product() const { return frame.at(0xC0); }
    std::uint32_t normaliser() const { return frame.at(0x100); }
    std::uint32_t vectors() const { return frame.at(0x108); }   // two f32[3]
};

// guPerspectiveF, guLookAtF (up 0, 1, 0), camera x projection into the matrix pool, then the
// normaliser and the projection load.
void projection(std::uint8_t* rdram, kravel_context* ctx, const View& v, DisplayList& dl, float fovy, float aspect,
                float scale, const float eye[3], const float at[3]) {
    // The stack argument slots are shared: near 5, far 500 and scale are consumed by the
    // perspective call before the loop below overwrites them for look_at.
    v.frame.set_stack_arg(rdram, 0x10, bits_of(5.0f));
    v.frame.set_stack_arg(rdram, 0x14, bits_of(500.0f));
    v.frame.set_stack_arg(rdram, 0x18, bits_of(scale));
    call_at(rdram, ctx, neighbour::perspective, v.projection(), v.normaliser(), bits_of(fovy), bits_of(aspect));
    const float rest[6] = {at[0], at[1], at[2], 0.0f, 1.0f, 0.0f};
    for (std::uint32_t i = 0; i < 6; i++) v.frame.set_stack_arg(rdram, 0x10 + 4 * i, bits_of(rest[i]));
    call_at(rdram, ctx, neighbour::look_at, v.camera(), bits_of(eye[0]), bits_of(eye[1]), bits_of(eye[2]));
    // The camera transform applies first, then the projection. The product is loaded as the
    // projection matrix, so the view is already part of it when models are drawn.
    call_at(rdram, ctx, neighbour::mtx_cat, v.camera(), v.projection(), v.product());
    const std::uint32_t pool = mem_w(rdram, v.head() + 4);
    call_at(rdram, ctx, neighbour::mtx_f2l, v.product(), pool);
    // A fixed-point matrix takes 64 bytes. The pool must move past it because the list refers to
    // it by address and reads it when the list runs; the next matrix would otherwise overwrite it.
    mem_w(rdram, v.head() + 4) = pool + 64;
    dl.put(0xBC00000E, mem_h(rdram, v.normaliser()));
    dl.put(0x01030040, pool);
}

// Apart from entry, which goes in the fourth register, the fields are passed on the stack from
// 0x10 in this order.
struct ModelCall {
    std::uint32_t entry, position, angles, second, flags, second_pass, variant, alpha;
};
void draw_model(std::uint8_t* rdram, kravel_context* ctx, const View& v, const ModelCall& m) {
    const std::uint32_t stack[7] = {m.position, m.angles, m.second, m.flags, m.second_pass, m.variant, m.alpha};
    for (std::uint32_t i = 0; i < 7; i++) v.frame.set_stack_arg(rdram, 0x10 + 4 * i, stack[i]);
    call_at(rdram, ctx, neighbour::lit_model, v.head(), v.head() + 4, v.head() + 8, m.entry);
}

// Reads the argument registers, so it has to run before the first call reuses them. The callers
// save the same three addresses in words for copy_out.
void copy_in(std::uint8_t* rdram, const kravel_context* ctx, const View& v) {
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, v.head() + 4 * i) = mem_w(rdram, arg(ctx, int(i)));
}
void copy_out(std::uint8_t* rdram, const std::uint32_t words[3], const View& v) {
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, words[i]) = mem_w(rdram, v.head() + 4 * i);
}

// Sign-extends the byte as the callee's 32-bit argument: 0xFF becomes 0xFFFFFFFF.
std::uint32_t s8_word(std::uint8_t* rdram, std::uint32_t at) { return std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, at)))); }

} // namespace

KRAVEL_FUNC(func_8003F98C) {
    View v(ctx);
    const std::uint32_t words[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    copy_in(rdram, ctx, v);
    const std::uint32_t y_at = addr::rotation + 4;
    store_float(rdram, y_at, float(double(load_float(rdram, y_at)) + 1.0));
    // An equality test, not a threshold: whole steps of 1.0 from 0 are exact in a float, so the
    // count meets a whole-number limit exactly. A fractional start or step could pass it without
    // wrapping.
    if (double(load_float(rdram, y_at)) == load_double(rdram, turn_wrap)) store_float(rdram, y_at, 0.0f);
    {
        DisplayList dl(rdram, v.head());
        dl.put(0xE7000000, 0);
        dl.put(0xBA001402, 0);
        // Perspective correction is switched on for the 3D view; the flat drawers switch it off
        // for themselves.
        dl.put(0xBA001301, 0x00080000);
        dl.put(0x03800010, preview_viewport);
        dl.put(0xED190020, 0x004FC2B0);   // (100, 8)-(319, 172)
        const float eye[3] = {70.0f, 28.0f, 56.0f}, at[3] = {0.0f, -3.0f, 0.0f};
        projection(rdram, ctx, v, dl, 55.0f, 1.33333337f, load_float(rdram, preview_scale), eye, at);
        // Stored before draw_model, which appends through the same head word. The calls inside
        // projection do not receive the head, so the list may stay open across them.
        dl.store();
    }
    draw_model(rdram, ctx, v,
               {s8_word(rdram, addr::game_options + 5), preview_position, addr::rotation, preview_second, 0, 1,
                s8_word(rdram, addr::game_options + 7), 150});
    DisplayList dl(rdram, v.head());
    // Lifts the preview window's clip for whatever is drawn next.
    dl.put(full_scissor_w0, full_scissor_w1);
    dl.store();
    copy_out(rdram, words, v);
}

KRAVEL_FUNC(func_80041D2C) {
    View v(ctx);
    const std::uint32_t words[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    copy_in(rdram, ctx, v);
    // Plays the sound once per showing; the end of the closing fade sets the flag again for the
    // next one.
    if (mem_b(rdram, addr::first_frame) != 0) {
        sound_request(rdram, Sound::effect, 39);
        mem_b(rdram, addr::first_frame) = 0;
    }
    {
        DisplayList dl(rdram, v.head());
        dl.put(0xE7000000, 0);
        dl.put(0xBA001402, 0);
        dl.put(0xBA001301, 0x00080000);
        dl.put(0x03800010, departing_viewport);
        dl.put(full_scissor_w0, full_scissor_w1);
        const float eye[3] = {45.0f, 30.0f, 45.0f}, at[3] = {0.0f, -8.0f, 0.0f};
        projection(rdram, ctx, v, dl, 55.0f, 1.3333334f, 3.0f, eye, at);
        dl.store();
    }

    const std::uint32_t z0_at = addr::positions + 8, z1_at = addr::positions + 20;
    const std::uint32_t phase = mem_w(rdram, addr::phase);
    float z0 = load_float(rdram, z0_at);
    if (phase == 0) {
        if (z0 >= -0.5f) {
            mem_w(rdram, addr::phase) = 1;
        } else {
            // Covers a fifth of the remaining distance each frame, for example -100, -80, -64, so
            // the glide slows as it nears 0. It would never quite arrive, hence the -0.5
            // threshold, and the frame that meets it changes the phase without moving.
            store_float(rdram, z0_at, z0 + std::fabs(z0) / 5.0f);
        }
    } else if (phase == 1) {
        const double limit = load_double(rdram, move_off_limit);
        const bool below = double(z0) < limit;
        // Moving off adds 10 a frame while z0 is below the limit. z0 is read again afterwards, so
        // the closing test sees the new position.
        if (below) store_float(rdram, z0_at, z0 + 10.0f);
        z0 = load_float(rdram, z0_at);
        // A limit at or below 200.0 would stop the models short of the closing distance: the
        // scene also closes once they no longer move.
        if (double(z0) > 200.0 || !below) mem_b(rdram, addr::closing) = 1;
    }

    // The third vectors: each model's position 10 lower, model 1's depth as it stood before this
    // frame's mirror.
    for (std::uint32_t i = 0; i < 2; i++) {
        const std::uint32_t p = addr::positions + 12 * i, out = v.vectors() + 12 * i;
        store_float(rdram, out, load_float(rdram, p));
        store_float(rdram, out + 4, load_float(rdram, p + 4) - 10.0f);
        store_float(rdram, out + 8, load_float(rdram, p + 8));
    }
    const std::int32_t state = std::int32_t(mem_w(rdram, addr::sub_state));
    const bool two_pad = state == 3, with_record = state == 2 && mem_b(rdram, record_flag) != 0;
    for (std::uint32_t i = 0; i < 2; i++) {
        // Model 1 mirrors model 0 in depth, so the two travel in opposite directions. Its z is
        // derived each frame and is not advanced by the phases.
        if (i == 1) store_float(rdram, z1_at, -load_float(rdram, z0_at));
        // Model 1 has its own entry and variant bytes, 6 and 8, in state 3, or in state 2 with the
        // record flag set. Otherwise it repeats model 0's bytes 5 and 7.
        const bool second_player = i == 1 && (two_pad || with_record);
        ModelCall m{s8_word(rdram, addr::game_options + (second_player ? 6 : 5)), addr::positions + 12 * i,
                    model_vectors + 12 * i, v.vectors() + 12 * i, 0, 1,
                    s8_word(rdram, addr::game_options + (second_player ? 8 : 7)), 150};
        if (i == 1 && with_record) {
            // The record's model differs in its drawing as well: flags 2, no second pass and alpha
            // 128 instead of 150.
            m.flags = 2;
            m.second_pass = 0;
            m.alpha = 128;
        }
        draw_model(rdram, ctx, v, m);
    }

    if (mem_b(rdram, addr::closing) != 0) {
        // The ramp is requested every frame until it returns nonzero, and that result becomes the
        // flag that stops the requests.
        if (mem_b(rdram, addr::music_faded) == 0) {
            // The leading float goes in f12 but still uses up the first argument slot, so the
            // integers start at argument 1.
            set_f12(ctx, load_float(rdram, music_fade_seconds));
            set_arg(ctx, 1, 0);
            set_arg(ctx, 2, 0);
            set_arg(ctx, 3, music_level);
            get_function(neighbour::sound_ramp)(rdram, ctx);
            mem_b(rdram, addr::music_faded) = std::uint8_t(v0(ctx));
        }
        // Nonzero means the fade has finished. Until then leave is held at 0 and the scene keeps
        // drawing under the fade.
        if (call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, bits_of(0.6f), 0) == 0) {
            mem_w(rdram, addr::leave) = 0;
        } else {
            mem_w(rdram, addr::leave) = 1;
            mem_w(rdram, addr::requested_game_mode) = 5;
            // The scene's flags return to their starting values here, ready for the next time it
            // is shown.
            mem_b(rdram, addr::music_faded) = 0;
            mem_b(rdram, addr::closing) = 0;
            mem_b(rdram, addr::first_frame) = 1;
            mem_w(rdram, addr::module) = 0;
            mem_h(rdram, addr::music_channel_0 + 20) = 0;
            const std::uint32_t c = s8_word(rdram, addr::game_options + 11);
            // Writes the first word of the chosen course's 20-byte record, from the two-pad table
            // in state 3 and from the other table in the remaining states.
            mem_w(rdram, course_records + 20 * c) = mem_w(rdram, (two_pad ? two_pad_course_words : course_words) + 4 * c);
        }
        // Filled after the models so that the fade covers them, on the finishing frame too.
        call_at(rdram, ctx, neighbour::fill_rect, v.head(), addr::fade_colour, addr::fade_rect);
    }
    copy_out(rdram, words, v);
}
