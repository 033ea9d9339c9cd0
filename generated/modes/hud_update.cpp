// The race HUD panel's per-frame update (gauge step, shake and pulse, the needle and its matrix,
// countdown digits, indicator, red flicker), the copy of a vehicle's values into its panel, and
// the mini-map markers.
#include <cmath>

#include "common/convert.h"
#include "modes/hud_panel.h"
#include "modes/modes.h"
#include "modes/screens.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::modes::screens;
namespace addr = kravel::modes::addr;
namespace hp = kravel::modes::hud_panel;
namespace gauge = hp::element1;
namespace dial = hp::element2;
namespace countdown = hp::element3;
namespace indicator = hp::element4;
namespace meter = hp::element8;
namespace object = kravel::scene::view;

namespace {

constexpr std::uint32_t sinf_at = 0x80066D50, compose_srt = 0x80020D1C, copy_matrix = 0x800241F0;
// map_function and marker_position are func_8001071C and func_80010870 below, called by address.
constexpr std::uint32_t map_function = 0x8001071C, marker_position = 0x80010870, random_number = 0x800113A0,
                        colour_copy = 0x8001136C;

// Reads with sign, while set16 keeps the low 16 bits, so negative offsets survive a round trip.
// Base positions are read unsigned through mem_h instead.
std::int32_t s16(std::uint8_t* rdram, std::uint32_t a) { return std::int16_t(mem_h(rdram, a)); }
void set16(std::uint8_t* rdram, std::uint32_t a, std::int32_t v) { mem_h(rdram, a) = std::uint16_t(v); }
std::uint16_t race_flags(std::uint8_t* rdram) { return mem_h(rdram, addr::flags); }

void colour(std::uint8_t* rdram, std::uint32_t at, std::uint32_t rgba) {
    // The top byte goes first: 0x00868BFF is stored as 0, 134, 139, 255, the R, G, B, A order of
    // the panel.
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, at + i) = std::uint8_t(rgba >> (24 - 8 * i));
}

} // namespace

// Updates one panel. A null panel, such as func_8001024C returns for an unknown layout, or race
// flag 0x1000 skips everything, including the frame count at the end.
KRAVEL_FUNC(func_80010548) {
    const std::uint32_t panel = arg(ctx, 0);
    if (panel == 0) return;
    if ((race_flags(rdram) & 0x1000) != 0) return;
    Frame frame(ctx, 0x20);
    call(rdram, ctx, func_80010F78, panel);
    call(rdram, ctx, func_80010E40, panel);
    // Both calls depend on bytes that the called functions clear themselves, so a finished
    // countdown or a recentred indicator costs nothing until it is raised again.
    if (mem_b(rdram, panel + countdown::at + countdown::countdown_active) != 0) call(rdram, ctx, func_80011214, panel);
    if (mem_b(rdram, panel + indicator::at + indicator::indicator_pending) != 0) call(rdram, ctx, func_800112B8, panel);
    // Takes no panel: it redoes the markers of all vehicles.
    call_at(rdram, ctx, map_function);
    const std::int32_t q = call_at(rdram, ctx, random_number) >> 8;
    const std::int32_t target = s16(rdram, panel + gauge::at + gauge::gauge_target);
    // The choice is made afresh on each update, which gives the flicker. The higher the target,
    // the more values of q turn it red: with a target of 120, any q below 70 does.
    colour(rdram, panel + hp::colour, q < target - 50 ? 0xFF0000FF : 0x00868BFF);
    mem_w(rdram, hud_frame_count) += 1;
}

KRAVEL_FUNC(func_80010F78) {
    const std::uint32_t e = arg(ctx, 0) + gauge::at;
    Frame frame(ctx, 0x28);
    const std::int32_t target = s16(rdram, e + gauge::gauge_target);
    std::int32_t shown = s16(rdram, e + gauge::gauge_shown);
    // While the gauge rises, the x offset flips between 0 and 2, which shakes it sideways. Level
    // or falling, it is 0. This must come before the step below, as it compares the old shown
    // value.
    set16(rdram, e + hp::offset, target > shown ? s16(rdram, e + hp::offset) ^ 2 : 0);
    // One unit per update at most: a step down can reach the target but not pass it, so the second
    // test cannot then undo it.
    if (target < shown) set16(rdram, e + gauge::gauge_shown, --shown);
    if (shown < target) set16(rdram, e + gauge::gauge_shown, ++shown);
    // The pulse period in frames, 60 - 0.45 * shown: 60 at 0, 15 at 100. It is zero only at
    // 133.33, which a whole number never reaches, so the division by f below is defined.
    const float f = float(double(shown) / 100.0) * -45.0f + 60.0f;
    std::int32_t p = kravel::trunc_w(f);
    // As an unsigned divisor, -1 is 0xFFFFFFFF, so the remainder is practically the frame counter
    // itself. This starts at a shown value of 136, where f is -1.2.
    if (p < 0) p = -1;
    // A period of 0 (a shown value just above 131) takes remainder 0.
    const std::uint32_t rem = p == 0 ? 0 : mem_w(rdram, addr::frame_counter) % std::uint32_t(p);
    const float phase = float(rem) / f;
    const float angle = float(double(phase) * load_double(rdram, pulse_factor));
    const float s = call_f(rdram, ctx, get_function(sinf_at), angle);
    // The sine's absolute value maps to 4..240, which fits the byte: 0 gives 4, 0.5 gives 122 and
    // 1 gives 240.
    mem_b(rdram, e + gauge::pulsed) = std::uint8_t(kravel::trunc_w(std::fabs(s) * 236.0f + 4.0f));
    set16(rdram, e + hp::offset + 2, 0);
    set16(rdram, e + hp::drawn, std::int32_t(mem_h(rdram, e + hp::base)) + s16(rdram, e + hp::offset));
    set16(rdram, e + hp::drawn + 2, std::int32_t(mem_h(rdram, e + hp::base + 2)));
}

// Eases the needle toward its target and rebuilds its matrix. Returns 1 once it has settled and 0
// while it moves.
KRAVEL_FUNC(func_80010E40) {
    const std::uint32_t panel = arg(ctx, 0), e = panel + dial::at, needle = panel + hp::needle;
    Frame frame(ctx, 0x60);
    const std::uint32_t matrix = frame.at(0x18);
    mem_w(rdram, needle + object::object_lists) = (race_flags(rdram) & 0x0002) != 0 ? needle_extra_model : 0;
    const float target = load_float(rdram, e + dial::dial_target);
    float value = load_float(rdram, e + dial::dial_value);
    // A third of the gap is closed on each update: from 0 toward 90 the value goes 30, 50, 63.3.
    // It would never quite arrive, so a step below 2^-16 counts as settled and the value is left
    // alone.
    const float step = (target - value) / 3.0f;
    std::int32_t result = 1;
    if (!(std::fabs(double(step)) < 1.52587890625e-05)) {
        value += step;
        store_float(rdram, e + dial::dial_value, value);
        result = 0;
    }
    // Layout 0 gives x = -160 + 247 + 27 = 114 and y = 120 - 172 - 26 = -78. The drawn y is
    // subtracted, so a dial lower on the screen gets a smaller y.
    store_float(rdram, needle_translation, float(s16(rdram, e + dial::x_bias) + std::int32_t(mem_h(rdram, e + dial::drawn)) + 27));
    store_float(rdram, needle_translation + 4,
                float(s16(rdram, e + dial::y_bias) - std::int32_t(mem_h(rdram, e + dial::drawn + 2)) - 26));
    store_float(rdram, needle_translation + 8, 0.0f);
    // Translation, scale and rotation live at fixed addresses shared by both panels, so all nine
    // values are written again before each compose.
    for (std::uint32_t i = 0; i < 3; i++) store_float(rdram, needle_scale + 4 * i, 1.0f);
    store_float(rdram, needle_rotation, 0.0f);
    store_float(rdram, needle_rotation + 4, 0.0f);
    // The needle sweeps 216 degrees: 37 at zero, -71 at half of the full scale and -179 at full
    // scale.
    store_float(rdram, needle_rotation + 8, 37.0f - 216.0f * value / load_float(rdram, dial_full_scale));
    frame.set_stack_arg(rdram, 0x10, 4);
    call_at(rdram, ctx, compose_srt, matrix, needle_translation, needle_rotation, needle_scale);
    mem_h(rdram, needle + object::object_flags) |= 2;
    call_at(rdram, ctx, copy_matrix, matrix, needle + object::object_matrix);
    ret(ctx, result);
}

KRAVEL_FUNC(func_80011214) {
    const std::uint32_t e = arg(ctx, 0) + countdown::at;
    // Phases 2 and 1 change only the image, so the -8 set in phase 3 stays until the default case:
    // with a base y of 103 all three digits stand at 95.
    switch (std::int32_t(mem_w(rdram, race_phase))) {
    case 3:
        set16(rdram, e + hp::offset + 2, -8);
        mem_w(rdram, e + countdown::image) = countdown_3;
        // Moves the byte from 1, armed, to 2 or more, which marks that the count has begun.
        mem_b(rdram, e + countdown::countdown_active) += 1;
        break;
    case 2: mem_w(rdram, e + countdown::image) = countdown_2; break;
    case 1: mem_w(rdram, e + countdown::image) = countdown_1; break;
    default:
        set16(rdram, e + hp::offset + 2, 0);
        mem_w(rdram, e + countdown::image) = 0;
        // A byte still at 1 means phase 3 has not come yet, so the countdown stays armed. From 2
        // up the count is over, and clearing the byte stops further calls.
        if (mem_b(rdram, e + countdown::countdown_active) >= 2) mem_b(rdram, e + countdown::countdown_active) = 0;
        break;
    }
    set16(rdram, e + hp::drawn, std::int32_t(mem_h(rdram, e + hp::base)) + s16(rdram, e + hp::offset));
    set16(rdram, e + hp::drawn + 2, std::int32_t(mem_h(rdram, e + hp::base + 2)) + s16(rdram, e + hp::offset + 2));
}

KRAVEL_FUNC(func_800112B8) {
    const std::uint32_t e = arg(ctx, 0) + indicator::at;
    const std::uint8_t state = mem_b(rdram, e + indicator::indicator_state);
    // State 1 runs rightward from base 192, drawn at 208, 224, 240, 256 and then 192 again. State
    // 2 mirrors it from 96 down to 32. Only x is touched; the base y remains the layout's.
    if (state == 1) {
        mem_h(rdram, e + hp::base) = 192;
        std::int32_t o = s16(rdram, e + hp::offset) + 16;
        set16(rdram, e + hp::offset, o > 64 ? 0 : o);
    } else if (state == 2) {
        mem_h(rdram, e + hp::base) = 96;
        std::int32_t o = s16(rdram, e + hp::offset) - 16;
        set16(rdram, e + hp::offset, o < -64 ? 0 : o);
    } else if (mem_b(rdram, e + indicator::indicator_pending) != 0) {
        mem_h(rdram, e + hp::base) = 160;
        set16(rdram, e + hp::offset, 0);
        mem_b(rdram, e + indicator::indicator_pending) = 0;
    }
    set16(rdram, e + hp::drawn, std::int32_t(mem_h(rdram, e + hp::base)) + s16(rdram, e + hp::offset));
    set16(rdram, e + hp::drawn + 2, std::int32_t(mem_h(rdram, e + hp::base + 2)) + s16(rdram, e + hp::offset + 2));
}

KRAVEL_FUNC(func_80010628) {
    const std::uint32_t panel = arg(ctx, 0), vehicle = arg(ctx, 1);
    const std::uint32_t meter_value = panel + meter::at + meter::meter_value, e = panel + indicator::at;
    // The fraction is cut off here, while the dial and meter values below are copied as raw float
    // bits.
    set16(rdram, panel + gauge::at + gauge::gauge_target, kravel::trunc_w(load_float(rdram, vehicle + 0x2C)));
    mem_w(rdram, meter_value) = mem_w(rdram, vehicle + 0x22C);
    // Only the upper end is limited; a negative value passes through.
    if (load_float(rdram, meter_value) > 100.0f) store_float(rdram, meter_value, 100.0f);
    mem_w(rdram, panel + dial::at + dial::dial_target) = mem_w(rdram, vehicle + 0x7C);
    // Bits 18 and 19 form the direction: 0x00040000 gives 1 and 0x00080000 gives 2.
    const std::uint8_t l = std::uint8_t((mem_w(rdram, vehicle + 0x34) >> 18) & 3);
    mem_b(rdram, e + indicator::indicator_state) = l;
    // Pending is raised but never dropped here. When the direction returns to 0 it is thus still
    // set, and func_800112B8 gets the one call it needs to recentre the indicator.
    if (l != 0) mem_b(rdram, e + indicator::indicator_pending) = 1;
}

// Writes the map position of vehicle i into marker `slot`; the two numbers may differ. The map
// header must already be filled, since its x and y are added in.
KRAVEL_FUNC(func_80010870) {
    const std::uint32_t slot = arg(ctx, 0), i = arg(ctx, 1);
    const std::int32_t c = std::int8_t(mem_b(rdram, addr::course));
    const std::uint32_t v = addr::vehicle(i), origin = course_origins + 12 * std::uint32_t(c);
    float dx = load_float(rdram, v + 0x98) - load_float(rdram, origin);
    float dz = load_float(rdram, v + 0xA0) - load_float(rdram, origin + 8);
    // Courses 2 and 4 are turned by a quarter: (3, 5) becomes (5, -3). The old dx is saved first
    // because the next line overwrites it.
    if (c == 2 || c == 4) {
        const float t = dx;
        dx = dz;
        dz = -t;
    }
    const double k = load_double(rdram, map_scale);
    // With the header at (20, 70), a vehicle on the course origin maps to (60, 121), and its
    // marker is stored 4 less on each axis, at (56, 117).
    const float mx = float(dx * k) + float(std::int32_t(mem_h(rdram, map_header)) + 40);
    const float my = float(dz * k) + float(std::int32_t(mem_h(rdram, map_header + 2)) + 51);
    const std::uint32_t marker = map_markers + 12 * slot;
    mem_h(rdram, marker) = std::uint16_t(trunc_u(mx - 4.0f));
    mem_h(rdram, marker + 2) = std::uint16_t(trunc_u(my - 4.0f));
}

KRAVEL_FUNC(func_80010160) {
    Frame frame(ctx, 0x28);
    // The header comes before the loop because marker_position reads it. In this first pass slots
    // equal vehicle numbers and all markers get the second shape; func_8001071C reassigns both
    // later.
    mem_h(rdram, map_header) = 20;
    mem_h(rdram, map_header + 2) = 70;
    mem_w(rdram, map_header + 4) = map_entries + 12 * std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, addr::course))));
    for (std::uint32_t i = 0; i < mem_b(rdram, addr::vehicle_count); i++) {
        call_at(rdram, ctx, marker_position, i, i);
        const std::uint32_t marker = map_markers + 12 * i;
        call_at(rdram, ctx, colour_copy, marker + 4, std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, addr::vehicle(i) + 9)))));
        mem_w(rdram, marker + 8) = marker_shapes + 12;
        loop_poll(rdram, ctx);
    }
}

// Gives vehicle 0 slot 0 and the others slots in order of their byte +5, then refreshes shape,
// colour and position.
KRAVEL_FUNC(func_8001071C) {
    Frame frame(ctx, 0x30);
    std::uint32_t s = 0;
    const std::uint8_t p0 = mem_b(rdram, addr::vehicle(0) + 5);
    for (std::uint32_t i = 0; i < mem_b(rdram, addr::vehicle_count); i++) {
        const std::uint32_t v = addr::vehicle(i);
        std::uint32_t k = 0;
        std::int32_t index = std::int8_t(mem_b(rdram, v + 9));
        if (i == 0) {
            s = 0;
            // On odd frames vehicle 0 takes colour 10 instead of its own, so its marker blinks.
            if ((mem_w(rdram, addr::frame_counter) & 1) != 0) index = 10;
        } else {
            const std::uint8_t p = mem_b(rdram, v + 5);
            // Closes the gap that vehicle 0 leaves in the order: if its byte is 3, vehicles with
            // 1, 2 and 4 get slots 1, 2 and 3. This relies on distinct values, since an equal one
            // would keep the slot of the vehicle before.
            if (p < p0) s = p;
            if (p > p0) s = p - 1u;
            // The first shape goes to vehicle 0 and to the vehicle whose byte is 1; the others get
            // the second.
            k = p == 1 ? 0 : 1;
        }
        const std::uint32_t marker = map_markers + 12 * s;
        mem_w(rdram, marker + 8) = marker_shapes + 12 * k;
        call_at(rdram, ctx, colour_copy, marker + 4, std::uint32_t(index));
        call_at(rdram, ctx, marker_position, s, i);
        loop_poll(rdram, ctx);
    }
}
