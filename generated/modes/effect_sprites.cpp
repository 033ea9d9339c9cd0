// The vehicles' sprite effects: the five-sprite burst, the eight-sprite trail and ten-sprite ring
// that share one block, the three-sprite glow and the ten-item puffs.
#include "modes/effect_steps.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::modes::effects;
using kravel::modes::random_draw;

namespace {

namespace eff = kravel::vehicle::effect;
namespace rs = kravel::vehicle::record_status;

// Animates small sprites attached to a vehicle block. Set-up functions prepare objects and link
// them as siblings; per-frame functions then start, step, place or hide them. An item beside the
// object holds its countdown or phase and, for some effects, a vector captured at the start, while
// the position is mostly rebuilt from the vehicle. Two areas are shared: the burst uses the first
// five puff objects and items, and the ring uses the trail's objects. Their owners must therefore
// not run in the same pass.
constexpr std::uint32_t burst_size_step = 0x80096420, burst_size_base = 0x80096428;
constexpr std::uint32_t trail_k1 = 0x80096438, trail_k2 = 0x80096440, trail_k3 = 0x80096448, trail_f4 = 0x80096450,
                        trail_k5 = 0x80096458, trail_k6 = 0x80096460, trail_f7 = 0x80096468, trail_k8 = 0x80096470,
                        trail_k9 = 0x80096478, trail_k10 = 0x80096480, trail_k11 = 0x80096488;
constexpr std::uint32_t ring_angle = 0x800964A8, ring_width = 0x800964B0, ring_height = 0x800964B8;
constexpr std::uint32_t glow_scale = 0x8009649C;
constexpr std::uint32_t puff_0_scale = 0x800964C8, puff_1_scale = 0x800964D0, damping = 0x800964D8,
                        lift = 0x800964E0, wobble_x = 0x800964E8, wobble_base = 0x800964F0,
                        wobble_y = 0x800964F8, puff_depth = 0x80096500;
constexpr std::uint32_t burst_texture = 0x010AAF68, trail_texture = 0x010B9288, puff_0_texture = 0x010B8198,
                        puff_1_texture = 0x80082DB8, puff_launch_texture = 0x010B04A8;

// A vector is three consecutive floats, so component 2 lies at +8; put uses the same layout.
float vec(std::uint8_t* rdram, std::uint32_t at, std::uint32_t c) { return load_float(rdram, at + 4 * c); }
void put(std::uint8_t* rdram, std::uint32_t at, std::uint32_t c, float x) { store_float(rdram, at + 4 * c, x); }

// The five-sprite burst's selector: 0 for none.
std::uint32_t burst_selector(std::uint8_t* rdram, std::uint32_t v) {
    if (effects_hidden(rdram, v) || (record_word(rdram, v) & rs::puffs_off) != 0) return 0;
    const std::uint32_t k = (effect_word(rdram, v) >> eff::burst_shift) & 7;
    // The field has three bits, and the value 5 counts as no burst, just as it does for the puffs
    // in func_80014534.
    return k == 5 ? 0 : k;
}

void sprite_common(std::uint8_t* rdram, std::uint32_t o, std::uint16_t surface, std::uint32_t list) {
    mem_h(rdram, o + obj::object_surface) = surface;
    mem_b(rdram, o + obj::object_matrix_type) = 1;
    mem_w(rdram, o + obj::object_lists) = list;
}

// The trail's and the ring's set-up of item i, without the model (the ring keeps it).
void trail_slot(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t v, std::uint32_t i, bool ring) {
    const std::uint32_t o = v + V::effect_object(V::trail, i);
    clear_item(rdram, v + V::effect_item(V::trail_items, i));
    // The trail gives the object its model and leaves it hidden until a pass places it. The ring
    // reinitialises the object with the model it has and does not hide it, because func_8001412C
    // places the sprites in the same pass.
    if (ring) {
        call_at(rdram, ctx, nb::object_init, o);
    } else {
        call_at(rdram, ctx, nb::object_with_model, o, model::trail);
    }
    set_flags(rdram, o, 0x02);
    call_at(rdram, ctx, nb::mtxf_copy, start_matrix, o + obj::object_matrix);
    set_flags(rdram, o, 0x01);
    sprite_common(rdram, o, ring ? 391 : 135, list::trail);
    texture(rdram, o, trail_texture, 128, 32);
    if (!ring) set_flags(rdram, o, hidden);
    // Links each object to the one behind it in memory. The last of the eight or ten gets no link
    // here, since the next address is outside the group.
    if (i < (ring ? 9u : 7u)) mem_w(rdram, o + obj::object_sibling) = o + obj::object_size;
}

void start_trail_item(std::uint8_t* rdram, std::uint32_t r, std::uint32_t i) {
    set_item_h(rdram, r, item::state, 1);
    // Items start in pairs, one for each side: 0 and 1 at phase 0, 2 and 3 at 4, 4 and 5 at 8, 6
    // and 7 at 12.
    set_item_h(rdram, r, item::second, std::int32_t(i / 2) * 4);
}

} // namespace

// Five-sprite burst.

KRAVEL_FUNC(func_80012DA0) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    for (std::uint32_t i = 0; i < 5; i++) {
        const std::uint32_t o = v + V::effect_object(V::puffs, i);
        call(rdram, ctx, func_800114A0, v + V::effect_item(V::puff_items, i));
        object_setup(rdram, ctx, o, model::burst);
        sprite_common(rdram, o, 263, list::burst);
        set_flags(rdram, o, 0x20);
        frame_window(rdram, o, 0, 64);
        texture(rdram, o, burst_texture, 320, 64);
        // Four links join the five objects; the fifth one's sibling is left as the set-up call
        // made it.
        if (i < 4) mem_w(rdram, o + obj::object_sibling) = o + obj::object_size;
    }
}

KRAVEL_FUNC(func_80012EFC) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t k = burst_selector(rdram, v);
    for (std::uint32_t i = 0; i < 5; i++) {
        // While the selector is set, the items are restarted in every pass, so they stay at full
        // life. Once it drops to 0, the state left at 6 gives six more drawn passes, and the pass
        // after those hides the sprite.
        if (k != 0) call(rdram, ctx, func_80012FDC, v, i);
        const std::uint32_t r = v + V::effect_item(V::puff_items, i);
        if (item_h(rdram, r, item::state) != 0) {
            call(rdram, ctx, func_80013020, v, i);
            set_item_h(rdram, r, item::state, item_h(rdram, r, item::state) - 1);
        } else {
            set_flags(rdram, v + V::effect_object(V::puffs, i), hidden);
        }
    }
}

// Starts one burst item: seven passes of life, a level of 10 and a copy of the contact vector. The
// copy lets the sprites keep their direction after the vehicle's contact has changed.
KRAVEL_FUNC(func_80012FDC) {
    const std::uint32_t v = arg(ctx, 0), i = arg(ctx, 1) & 0xFF, r = v + V::effect_item(V::puff_items, i);
    set_item_h(rdram, r, item::state, 7);
    set_item_h(rdram, r, item::second, 10);
    for (std::uint32_t c = 0; c < 3; c++) mem_w(rdram, r + item::vector + 4 * c) = mem_w(rdram, v + V::face_contact + 4 * c);
    // The result register gets an address 20 bytes per item from the vehicle; func_80012EFC
    // ignores it.
    ret_u(ctx, v + 20 * i);
}

// Places one burst sprite near the vehicle. Starting from the body position, it subtracts the
// item's vector six times in total and adds an offset along each of the three display axes. The
// helper calls must keep their order, as that decides which result feeds the colour, the offsets
// and the size.
KRAVEL_FUNC(func_80013020) {
    const std::uint32_t v = arg(ctx, 0), i = arg(ctx, 1) & 0xFF;
    const std::uint32_t r = v + V::effect_item(V::puff_items, i), o = v + V::effect_object(V::puffs, i);
    Frame frame(ctx, 0x38);
    float p[3];
    for (std::uint32_t c = 0; c < 3; c++) p[c] = vec(rdram, v + V::body_position, c);
    // Picks one of four 12-byte rows; a row is three words, and the low byte of each is a colour
    // component.
    const std::uint32_t e = burst_colours + 12 * (std::uint32_t(call(rdram, ctx, func_800113A0)) & 3);
    const std::int32_t r2 = call(rdram, ctx, func_800113A0);
    const std::int32_t g = call(rdram, ctx, func_80011428);
    // For a non-negative result the first factor runs from 1 to 7, and the second helper's value
    // multiplies it.
    const float a = float(double(r2 % 7 + 1) * double(g));
    for (std::uint32_t c = 0; c < 3; c++) {
        p[c] = p[c] + (vec(rdram, r + item::vector, c) * -2.0f + vec(rdram, v + V::display_axes, c) * a);
    }
    const std::int32_t r4 = call(rdram, ctx, func_800113A0);
    const std::int32_t h = call(rdram, ctx, func_80011428);
    const float b = float(double(r4 % 7 + 1) * double(h));
    for (std::uint32_t c = 0; c < 3; c++) {
        p[c] = p[c] + (vec(rdram, r + item::vector, c) * -2.0f + vec(rdram, v + V::display_axes + 12, c) * b);
    }
    // A non-negative result gives -5, -4 or -3; since the term is subtracted below, the sprite
    // moves 3 to 5 units along the third axis.
    const float d = float(call(rdram, ctx, func_800113A0) % 3 - 5);
    for (std::uint32_t c = 0; c < 3; c++) {
        const float drift = vec(rdram, r + item::vector, c);
        p[c] = p[c] - ((drift + drift) + vec(rdram, v + V::display_axes + 24, c) * d);
    }
    for (std::uint32_t c = 0; c < 3; c++) put(rdram, o + obj::object_position, c, p[c]);
    const std::int32_t r7 = call(rdram, ctx, func_800113A0);
    const float s = float(kd(rdram, burst_size_step) * double(r7 % 40) + kd(rdram, burst_size_base));
    put(rdram, o + obj::object_scale, 2, 0.0f);
    set_flags(rdram, o, 0x10);
    put(rdram, o + obj::object_scale, 0, s);
    put(rdram, o + obj::object_scale, 1, s);
    colour(rdram, o, std::uint8_t(mem_w(rdram, e)), std::uint8_t(mem_w(rdram, e + 4)), std::uint8_t(mem_w(rdram, e + 8)), 255);
    // The level falls by 2 per pass and is held at 1: after a restart at 10 it goes 8, 6, 4, 2, 1,
    // 1. The zero and negative values are replaced right after they are stored.
    std::int32_t level = item_h(rdram, r, item::second) - 2;
    set_item_h(rdram, r, item::second, level);
    set_item_h(rdram, r, item::third, kravel::trunc_w(vf(rdram, v + V::gauge_input)));
    if (std::int16_t(level) <= 0) set_item_h(rdram, r, item::second, 1);
    clear_flags(rdram, o, hidden);
}

// Eight-sprite trail and ten-sprite ring.

KRAVEL_FUNC(func_80013460) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    for (std::uint32_t i = 0; i < 8; i++) trail_slot(rdram, ctx, v, i, false);
}

// Steps the trail. An item whose state is not 1 takes its starting phase and is drawn at once
// without a step. Running items go through phases 0 to 16 and back to 0, a cycle of 17 passes,
// which keeps the pairs spread along the trail.
KRAVEL_FUNC(func_800135A0) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    // Without the trail bit, or with effects hidden, the objects and items are put away, so a
    // later start begins from fresh phases.
    if (effects_hidden(rdram, v) || (effect_word(rdram, v) & eff::trail) == 0) {
        call(rdram, ctx, func_80013A98, v);
        return;
    }
    for (std::uint32_t i = 0; i < 8; i++) {
        const std::uint32_t r = v + V::effect_item(V::trail_items, i);
        const std::int16_t phase = item_h(rdram, r, item::second);
        if (item_h(rdram, r, item::state) != 1) {
            start_trail_item(rdram, r, i);
        } else if (phase < 16) {
            set_item_h(rdram, r, item::second, phase + 1);
        } else {
            set_item_h(rdram, r, item::second, 0);
        }
        call(rdram, ctx, func_800136DC, v, i);
    }
}

// Restarts a single trail item; the index is cut to its low byte first.
KRAVEL_FUNC(func_8001369C) {
    const std::uint32_t i = arg(ctx, 1) & 0xFF;
    start_trail_item(rdram, arg(ctx, 0) + V::effect_item(V::trail_items, i), i);
}

// Draws one trail sprite from its phase. A later phase makes the sprite larger, moves it farther
// back along the ground's forward vector and farther out to its side. Speed changes the
// proportions, and height above the ground draws the sprite inwards and fades it.
KRAVEL_FUNC(func_800136DC) {
    const std::uint32_t v = arg(ctx, 0), i = arg(ctx, 1) & 0xFF;
    const std::uint32_t r = v + V::effect_item(V::trail_items, i), o = v + V::effect_object(V::trail, i);
    const std::int32_t c = item_h(rdram, r, item::second), n = c + 1;
    // Speed counts only while the third velocity component is positive; otherwise the sprite keeps
    // its standing proportions.
    const float sv = vf(rdram, v + V::body_velocity + 8) > 0.0f ? vf(rdram, v + V::planar_speed) : 0.0f;
    const double p = double(sv) * kd(rdram, trail_k1);
    // Both speed terms are capped by a double test value and a separate float replacement, so very
    // high speed cannot stretch the sprite further.
    double w1 = p * kd(rdram, trail_k2);
    if (double(float(w1)) > kd(rdram, trail_k3)) w1 = double(vf(rdram, trail_f4));
    double w2 = p * kd(rdram, trail_k5);
    if (w2 > kd(rdram, trail_k6)) w2 = double(vf(rdram, trail_f7));
    // The phase multiplies the size by 1 at phase 0 and by 17 at phase 16.
    scale(rdram, o, float((kd(rdram, trail_k8) - w1) * double(n)), float((kd(rdram, trail_k9) + w2) * double(n)), 1.0f);
    const std::uint32_t a = v + V::probe_hit, e = v + V::ground_forward, hv = v + V::ground_side;
    float pt[3] = {float(double(vec(rdram, a, 0)) * 5.0),
                   float(double(vec(rdram, a, 1)) * 5.0 + double(vf(rdram, v + V::section_value)) * 5.0),
                   float(double(vec(rdram, a, 2)) * 5.0)};
    // At phase 0 the shift is -2.5 units, which puts the sprite just behind the probe point; the
    // phase term adds to it.
    const double k = -5.0 * (kd(rdram, trail_k10) * double(c) + 0.5);
    for (std::uint32_t q = 0; q < 3; q++) pt[q] = float(double(pt[q]) + k * double(vec(rdram, e, q)));
    const float f = vf(rdram, v + V::probe_distance);
    double lim = double(f) * 2.0;
    // The inward shift is twice the probe distance, at most 6, so from distance 3 upwards it stays
    // the same.
    if (lim > 6.0) lim = 6.0;
    const std::int32_t type = std::int8_t(mem_b(rdram, v + V::type));
    const float l = float(5.0 * kd(rdram, trail_k11) * double(c) +
                          (double(vf(rdram, trail_sides + 4 * std::uint32_t(type))) - lim));
    // Even items go to the negative side and odd ones to the positive, which puts the two items of
    // a pair opposite each other.
    const float side = (i & 1) ? 1.0f : -1.0f;
    set_flags(rdram, o, 0x20);
    const float sl = side * l;
    for (std::uint32_t q = 0; q < 3; q++) put(rdram, o + obj::object_position, q, pt[q] + sl * vec(rdram, hv, q));
    // One of four windows at 0, 32, 64 or 96, which just fill the 128-wide texture. A new draw per
    // pass makes the sprite flicker.
    frame_window(rdram, o, std::uint16_t((random_draw(rdram) % 4) * 32), 32);
    // The distance is cut to a whole number first: 2.7 gives 100 and an opacity of 155, while 6
    // gives 300, is capped at 255 and leaves the sprite fully transparent.
    std::int32_t fade = std::int32_t(std::uint32_t(kravel::trunc_w(f)) * 50u);
    if (fade >= 256) fade = 255;
    colour(rdram, o, 255, 255, 255, std::uint8_t(255 - fade));
    set_flags(rdram, o, 0x10);
    clear_flags(rdram, o, hidden);
}

// Puts the trail away: hides the eight objects, drops their fixed matrix together with flag 0x02,
// and clears their items.
KRAVEL_FUNC(func_80013A98) {
    const std::uint32_t v = arg(ctx, 0);
    for (std::uint32_t i = 0; i < 8; i++) {
        const std::uint32_t o = v + V::effect_object(V::trail, i);
        set_flags(rdram, o, hidden);
        clear_flags(rdram, o, 0x02);
        mem_w(rdram, o + obj::object_fixed_matrix) = 0;
        clear_item(rdram, v + V::effect_item(V::trail_items, i));
    }
}

KRAVEL_FUNC(func_80014000) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    for (std::uint32_t i = 0; i < 10; i++) trail_slot(rdram, ctx, v, i, true);
}

KRAVEL_FUNC(func_8001412C) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x30);
    // The layout is done once, because the record bit remembers it. Later passes only move and
    // recolour the sprites.
    if ((record_word(rdram, v) & rs::ring_layout) == 0) {
        call_at(rdram, ctx, 0x80014000, v);
        mem_w(rdram, v) |= rs::ring_layout;
    }
    const std::uint32_t a = v + V::probe_hit, u = v + V::body_axes + 24, w = v + V::body_axes;
    for (std::uint32_t i = 0; i < 10; i++) {
        const std::uint32_t o = v + V::effect_object(V::trail, i);
        // Ten sprites stand 36 degrees apart, and the factor turns the degrees into the angle for
        // cosf and sinf. Item 0 is at 0, item 5 at 180, opposite it.
        const float t = float(kd(rdram, ring_angle) * double(36 * std::int32_t(i)));
        set_flags(rdram, o, 0x20);
        frame_window(rdram, o, std::uint16_t((random_draw(rdram) % 4) * 32), 32);
        // The centre is the ground hit point times 5. The third and first body axes span the
        // circle of radius 12.5, so the ring tilts with the vehicle; item 0 lies on the third
        // axis.
        for (std::uint32_t q = 0; q < 3; q++) {
            float x = float(double(vec(rdram, a, q)) * 5.0);
            const float cs = call_f(rdram, ctx, get_function(nb::cosf), t);
            x = float(double(x) + 12.5 * double(cs) * double(vec(rdram, u, q)));
            const float sn = call_f(rdram, ctx, get_function(nb::sinf), t);
            x = float(double(x) + 12.5 * double(sn) * double(vec(rdram, w, q)));
            put(rdram, o + obj::object_position, q, x);
        }
        const float width = vf(rdram, ring_width);
        // Odd items are twice as tall as even ones, which gives the ring a jagged edge.
        scale(rdram, o, width, float(double(1 + (i & 1)) * kd(rdram, ring_height)), width);
        colour(rdram, o, 255, 255, 255, 127);
        set_flags(rdram, o, 0x10);
        clear_flags(rdram, o, hidden);
    }
}

KRAVEL_FUNC(func_80013428) {
    // The object array is addressed by the fixed offset 3864, so a change to the vehicle layout
    // must be carried over here by hand.
    set_flags(rdram, arg(ctx, 0) + 3864 + obj::object_size * (arg(ctx, 1) & 0xFF), hidden);
}

// Three-sprite glow.

KRAVEL_FUNC(func_80013B20) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    for (std::uint32_t i = 0; i < 3; i++) {
        const std::uint32_t o = v + V::effect_object(V::glow, i);
        object_setup(rdram, ctx, o, model::glow);
        sprite_common(rdram, o, 263, list::glow);
        texture(rdram, o, burst_texture, 320, 64);
        frame_window(rdram, o, 0, 64);
        colour(rdram, o, 100, 240, 250, 255);
        // Chains the three glow objects in memory order; the third gets no link here.
        if (i < 2) mem_w(rdram, o + obj::object_sibling) = o + obj::object_size;
        set_flags(rdram, o, 0x10 | 0x20);
    }
}

KRAVEL_FUNC(func_80013C8C) {
    const std::uint32_t v = arg(ctx, 0);
    // The glow needs a gauge of at least 60 and no ring. The draw is tested last, so a number is
    // used up only when the other conditions allow the glow, and an odd one hides it for this
    // pass.
    const bool hide = effects_hidden(rdram, v) || (effect_word(rdram, v) & eff::ring) != 0 ||
                      (record_word(rdram, v) & rs::glow_off) != 0 || 60.0f > vf(rdram, v + V::gauge_percent) ||
                      (random_draw(rdram) & 1) != 0;
    if (hide) {
        for (std::uint32_t i = 0; i < 3; i++) set_flags(rdram, v + V::effect_object(V::glow, i), hidden);
        return;
    }
    const std::int32_t k = std::int32_t(random_draw(rdram)) % 3;
    // A k of 0, 1 or 2 gives 0, -1.25 or -2.5. It is drawn once before the loop, so the three
    // sprites share one position and differ just in their texture window.
    const float m = -5.0f * float(double(k) * 0.5 * 0.5);
    const std::uint32_t w = v + V::display_axes + 24;
    for (std::uint32_t i = 0; i < 3; i++) {
        const std::uint32_t o = v + V::effect_object(V::glow, i);
        for (std::uint32_t c = 0; c < 3; c++) mem_w(rdram, o + obj::object_position + 4 * c) = mem_w(rdram, v + V::body_position + 4 * c);
        for (std::uint32_t c = 0; c < 2; c++) {
            put(rdram, o + obj::object_position, c, float(double(vec(rdram, o + obj::object_position, c)) + double(m) * double(vec(rdram, w, c))));
        }
        set_flags(rdram, o, 0x20);
        const float s = vf(rdram, glow_scale);
        scale(rdram, o, s, s, 1.0f);
        // The third component is shifted here, apart from the first two, but with the same m and
        // axis.
        put(rdram, o + obj::object_position, 2, float(double(vec(rdram, o + obj::object_position, 2)) + double(m) * double(vec(rdram, w, 2))));
        // Windows start at 0, 64, 128, 192 or 256, the five that fit the 320-wide texture.
        frame_window(rdram, o, std::uint16_t((random_draw(rdram) % 5) * 64), 64);
        clear_flags(rdram, o, hidden);
    }
}

// Ten-item puffs.

KRAVEL_FUNC(func_80014420) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    for (std::uint32_t i = 0; i < 10; i++) {
        const std::uint32_t o = v + V::effect_object(V::puffs, i);
        // Clearing the item gives the first pass no leftover countdown to continue, and the object
        // waits hidden until its handler starts it.
        clear_item(rdram, v + V::effect_item(V::puff_items, i));
        call_at(rdram, ctx, nb::object_with_model, o, model::puff);
        mem_b(rdram, o + obj::object_matrix_type) = 1;
        set_flags(rdram, o, 0x01 | 0x02);
        mem_h(rdram, o + obj::object_surface) = 263;
        call_at(rdram, ctx, nb::mtxf_copy, start_matrix, o + obj::object_matrix);
        colour(rdram, o, 255, 255, 255, 255);
        set_flags(rdram, o, 0x10 | hidden);
        if (i < 9) mem_w(rdram, o + obj::object_sibling) = o + obj::object_size;
    }
}

KRAVEL_FUNC(func_80014534) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    const std::uint32_t s = effect_word(rdram, v);
    std::uint32_t activity;
    if (effects_hidden(rdram, v) || (record_word(rdram, v) & rs::puffs_off) != 0) {
        activity = 0;
    } else {
        activity = (s >> eff::puff_shift) & 7;
    }
    // The order of these tests matters. 5 counts as inactive, but a non-zero boost field is looked
    // at last and sets 6 even when the earlier tests gave 0. The handlers only ask whether the
    // value is zero.
    if (activity == 5) activity = 0;
    if (((s >> eff::puff_boost_shift) & 7) != 0) activity = 6;
    for (std::uint32_t i = 0; i < 10; i++) {
        // The ten items split into three kinds: item 0, items 1 to 3, and items 4 to 9, with a
        // handler for each kind.
        const kravel_func f = i == 0 ? func_80014718 : i < 4 ? func_8001496C : func_80014C78;
        call(rdram, ctx, f, v + V::effect_object(V::puffs, i), v + V::effect_item(V::puff_items, i), v, activity);
    }
}

// A three-pass flash. It starts and draws in the same call, and after the count reaches 0 the next
// call starts it again if the activity lasts, so the flash repeats without a gap.
KRAVEL_FUNC(func_80014718) {
    const std::uint32_t o = arg(ctx, 0), r = arg(ctx, 1), v = arg(ctx, 2), active = arg(ctx, 3);
    if (item_h(rdram, r, item::state) == 0) {
        if (active == 0) {
            set_flags(rdram, o, hidden);
            return;
        }
        set_item_h(rdram, r, item::state, 3);
        // The contact vector is kept from the start, while the body position and axis below are
        // read anew, so the sprite follows the vehicle.
        for (std::uint32_t c = 0; c < 3; c++) mem_w(rdram, r + item::vector + 4 * c) = mem_w(rdram, v + V::contact_sum + 4 * c);
        mem_w(rdram, o + obj::object_lists) = list::puff_0;
        frame_window(rdram, o, 0, 32);
        texture(rdram, o, puff_0_texture, 128, 32);
        set_flags(rdram, o, 0x20);
        clear_flags(rdram, o, hidden);
    }
    const std::int32_t s = item_h(rdram, r, item::state);
    if (s < 1) return;
    const std::uint32_t w = v + V::display_axes + 24;
    for (std::uint32_t c = 0; c < 3; c++) {
        float x = vec(rdram, v + V::body_position, c);
        x = float(double(x) + -5.0 * double(vec(rdram, r + item::vector, c)));
        x = float(double(x) + 5.0 * double(vec(rdram, w, c)));
        put(rdram, o + obj::object_position, c, x);
    }
    // The sprite grows as it fades: states 3, 2 and 1 give a third, two thirds and the whole of
    // the scale, with opacities of 254, 177 and 100.
    const float size = float(double(4 - s) * kd(rdram, puff_0_scale)) / 3.0f;
    colour(rdram, o, 255, 255, 255, std::uint8_t(77 * s + 23));
    set_flags(rdram, o, 0x10);
    scale(rdram, o, size, size, 1.0f);
    set_item_h(rdram, r, item::state, s - 1);
}

KRAVEL_FUNC(func_8001496C) {
    const std::uint32_t o = arg(ctx, 0), r = arg(ctx, 1), v = arg(ctx, 2), active = arg(ctx, 3);
    if (item_h(rdram, r, item::state) == 0) {
        if (active != 0 && vf(rdram, v + V::gauge_input) > 0.0f) {
            // Eight of these passes show the animation; the extra 0 to 7 are a waiting time that
            // keeps the three items out of step.
            set_item_h(rdram, r, item::state, 8 + std::int32_t(random_draw(rdram) % 8));
            set_item_h(rdram, r, item::third, std::int32_t(random_draw(rdram) % 20));
            for (std::uint32_t c = 0; c < 3; c++) mem_w(rdram, r + item::vector + 4 * c) = mem_w(rdram, v + V::contact_sum + 4 * c);
        } else {
            set_flags(rdram, o, hidden);
        }
    }
    const std::int32_t s = item_h(rdram, r, item::state);
    if (s < 1) return;
    if (s > 8) {
        set_item_h(rdram, r, item::state, s - 1);
        return;
    }
    // State 8 is the first drawn pass, so the list and texture are set here once per run.
    if (s == 8) {
        set_flags(rdram, o, 0x20);
        clear_flags(rdram, o, hidden);
        mem_w(rdram, o + obj::object_lists) = list::glow;
        texture(rdram, o, puff_1_texture, 512, 64);
    }
    const std::int32_t j = item_h(rdram, r, item::third);
    const std::uint32_t u = v + V::body_axes + 24;
    for (std::uint32_t c = 0; c < 3; c++) {
        float x = vec(rdram, v + V::body_position, c);
        // The stored number slides the sprite between two directions. 0 puts it about 15.8 units
        // against the contact vector, 19 puts it as far along the third body axis, and values
        // between mix the two.
        x = float(double(x) + (-5.0 * double(19 - j) / 6.0) * double(vec(rdram, r + item::vector, c)));
        x = float(double(x) + (5.0 * double(j) / 6.0) * double(vec(rdram, u, c)));
        put(rdram, o + obj::object_position, c, x);
    }
    const float size = vf(rdram, puff_1_scale);
    scale(rdram, o, size, size, size);
    // The frame rises as the state falls: state 8 shows frame 0 and state 1 frame 7, whose window
    // starts at 448 and ends at the texture's width of 512. The colour table is read with the same
    // frame number.
    const std::uint32_t f = std::uint32_t(8 - s);
    set_flags(rdram, o, 0x10 | 0x20);
    for (std::uint32_t c = 0; c < 4; c++) mem_b(rdram, o + obj::object_colour + c) = mem_b(rdram, puff_frame_colours + 4 * f + c);
    frame_window(rdram, o, std::uint16_t(64 * f), 64);
    set_item_h(rdram, r, item::state, s - 1);
}

// Launches a sprite that then flies on its own. Position and velocity are set at the start, and
// later passes add the velocity without looking at the vehicle again.
KRAVEL_FUNC(func_80014C78) {
    const std::uint32_t o = arg(ctx, 0), r = arg(ctx, 1), v = arg(ctx, 2), active = arg(ctx, 3);
    if (item_h(rdram, r, item::state) == 0) {
        const std::uint32_t d = v + V::contact_sum, p = v + V::body_axes + 12;
        const float dot = (vec(rdram, d, 0) * vec(rdram, p, 0) + vec(rdram, d, 1) * vec(rdram, p, 1)) +
                          vec(rdram, d, 2) * vec(rdram, p, 2);
        // The launch needs a contact vector that does not point far against the second body axis;
        // a dot product of -0.5 or below keeps the item hidden.
        if (active != 0 && double(dot) > -0.5) {
            const std::int32_t n = std::int32_t(mem_w(rdram, launch_counter));
            // The launch counter delays the launch by 0, 3 or 6 passes, giving states 15, 18 and
            // 21, so items started together do not leave together.
            set_item_h(rdram, r, item::state, 15 + 3 * (n % 3));
            const float ax = vf(rdram, puff_axis), ay = vf(rdram, puff_axis + 4), az = vf(rdram, puff_axis + 8);
            const float dx = vec(rdram, d, 0), dy = vec(rdram, d, 1), dz = vec(rdram, d, 2);
            // The cross product of puff_axis and the contact vector, which gives a sideways
            // direction for the velocity.
            const float q[3] = {ay * dz - az * dy, az * dx - ax * dz, ax * dy - ay * dx};
            const std::uint32_t u = v + V::body_axes + 24;
            for (std::uint32_t c = 0; c < 3; c++) {
                put(rdram, o + obj::object_position, c,
                    float(double(vec(rdram, v + V::body_position, c)) + 5.0 * double(vec(rdram, u, c))));
            }
            // A row holds three factors: the first scales the sideways direction, the second is
            // added to the y component, and the third scales the contact vector. The sum is
            // multiplied by 5.
            const std::uint32_t e = puff_launches + 12 * std::uint32_t(n);
            const float ex = vf(rdram, e), ey = vf(rdram, e + 4), ez = vf(rdram, e + 8);
            for (std::uint32_t c = 0; c < 3; c++) put(rdram, r + item::vector, c, float(5.0 * double(ez * vec(rdram, d, c))));
            put(rdram, r + item::vector, 0, float(double(vec(rdram, r + item::vector, 0)) + 5.0 * double(ex * q[0])));
            put(rdram, r + item::vector, 1, float(double(vec(rdram, r + item::vector, 1)) + 5.0 * double(ey + ex * q[1])));
            put(rdram, r + item::vector, 2, float(double(vec(rdram, r + item::vector, 2)) + 5.0 * double(ex * q[2])));
            // The counter stays in 0 to 7, which keeps the row index inside the eight rows in use.
            // One counter in game memory serves the successive launches, so neighbouring items
            // take different rows.
            mem_w(rdram, launch_counter) = std::uint32_t((n + 1) % 8);
        } else {
            set_flags(rdram, o, hidden);
        }
    }
    const std::int32_t s = item_h(rdram, r, item::state);
    if (s < 1) return;
    // While the item waits, its position stays where the vehicle was at the start, and movement
    // begins at state 15.
    if (s > 15) {
        set_item_h(rdram, r, item::state, s - 1);
        return;
    }
    if (s == 15) {
        set_flags(rdram, o, 0x20);
        clear_flags(rdram, o, hidden);
        mem_w(rdram, o + obj::object_lists) = list::puff_launch;
        frame_window(rdram, o, 0, 48);
        texture(rdram, o, puff_launch_texture, 48, 48);
    }
    for (std::uint32_t c = 0; c < 3; c++) {
        // Moves with the present velocity before the damping below changes it, so the first step
        // uses the full launch velocity.
        put(rdram, o + obj::object_position, c, vec(rdram, o + obj::object_position, c) + vec(rdram, r + item::vector, c));
    }
    const double k = kd(rdram, damping);
    const float rx = vec(rdram, r + item::vector, 0), ry = vec(rdram, r + item::vector, 1), rz = vec(rdram, r + item::vector, 2);
    // Removes the fraction k of each component: with k = 0.1 a speed of 10 becomes 9. The y
    // component also loses a constant amount per pass.
    put(rdram, r + item::vector, 0, float(-double(rx) * k + double(rx)));
    put(rdram, r + item::vector, 1, float((-double(ry) * k - kd(rdram, lift)) + double(ry)));
    put(rdram, r + item::vector, 2, float(-double(rz) * k + double(rz)));
    // Opaque down to state 7, then a linear fade: state 3 gives 109 and state 1 gives 36.
    const std::uint8_t alpha = std::uint8_t(s >= 8 ? 255 : (s * 255) / 7);
    // Picks one of three 4-byte colours anew in each pass; the opacity comes from the state, so
    // the fourth byte is not read.
    const std::uint32_t c = puff_colours + 4 * (random_draw(rdram) % 3);
    colour(rdram, o, mem_b(rdram, c), mem_b(rdram, c + 1), mem_b(rdram, c + 2), alpha);
    set_flags(rdram, o, 0x10);
    const double base = kd(rdram, wobble_base);
    // Odd states apply a factor to the width and even states one to the height, so the sprite's
    // shape alternates from pass to pass.
    if (s & 1) {
        put(rdram, o + obj::object_scale, 0, float(base * kd(rdram, wobble_x)));
        put(rdram, o + obj::object_scale, 1, float(base));
    } else {
        put(rdram, o + obj::object_scale, 0, float(base));
        put(rdram, o + obj::object_scale, 1, float(kd(rdram, wobble_y) * base));
    }
    put(rdram, o + obj::object_scale, 2, vf(rdram, puff_depth));
    set_item_h(rdram, r, item::state, s - 1);
}

// Does nothing and leaves the registers as they are, so a call through its address has no effect
// on the caller.
KRAVEL_FUNC(func_80014964) {
    (void)rdram;
    (void)ctx;
}
// Also empty, with memory and context untouched.
KRAVEL_FUNC(func_80017454) {
    (void)rdram;
    (void)ctx;
}
