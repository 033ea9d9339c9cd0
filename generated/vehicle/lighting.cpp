// A vehicle's light set by course section: per course a routine that picks, by the current node,
// a fade to the course light (full or half), one of five light effects, and on courses 0 and 1
// the section flag with its value.
#include "vehicle/helpers.h"
#include "common/convert.h"

using namespace kravel::vehicle;
using namespace kravel::vehicle::detail;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace {

// Steers the light bytes of a vehicle from its place on the course. vehicle_light_update picks one
// routine by course index, and that routine picks an effect from the current node index, in places
// also from the height. Most effects do not write their colours outright but move them toward
// targets through u8_approach, so a change of section blends over several updates. The moving
// effects take their phase from the shared frame counter, while the fades read the record behind
// current_light, which must be set beforehand. Courses 0 and 1 also raise a section bit and store
// a value beside it.
constexpr std::uint32_t current_light = 0x8019EE60;   // u32: the course's CourseLight record
// Game data.
constexpr std::uint32_t section_value_0 = 0x80098664;                                  // f32 K0
// The first limit is held against the vehicle's height, the second against the second float of its
// ground plane.
constexpr std::uint32_t height_limit_1 = 0x80098668, ground_limit_1 = 0x80098670;      // f64 K1, K2
constexpr std::uint32_t spin_factors = 0x80098678, glow_factors = 0x80098688;           // f64 pairs
// The four doubles serve, in order, as the divisor of the cosine, the factor that turns w into an
// angle, and the x and z scales of the direction.
constexpr std::uint32_t twin_phase_1 = 0x80098698, twin_factors_1 = 0x800986A0;         // f32, 4 x f64
constexpr std::uint32_t twin_phase_2 = 0x800986C0, twin_factors_2 = 0x800986C8;

// special_bit is cleared on each update and raised by vehicle_light_spin alone. section_bit is
// cleared only by the routines of courses 0 and 1.
constexpr std::uint8_t section_bit = 0x10, special_bit = 0x01;   // of status byte +53

void fade_u8(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t field, std::uint32_t target) {
    call_at(rdram, ctx, fn::u8_approach, field, target & 0xFF, 3);
}
// The target is cut to a signed byte and widened again, so a stored 0xF6 arrives as -10 and not as
// 246.
void fade_s8(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t field, std::int32_t target, std::int32_t steps = 3) {
    call_at(rdram, ctx, fn::s8_approach, field, std::uint32_t(std::int32_t(std::int8_t(target))), std::uint32_t(steps));
}
// Fields set at once: the same call with one step.
void set_s8(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t field, std::int32_t value) {
    fade_s8(rdram, ctx, field, value, 1);
}
// Moves light 1's direction toward the last three bytes of the course record, so that an effect
// which turned the light lets go of it gradually.
void fade_course_direction(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t v) {
    const std::uint32_t light = mem_w(rdram, current_light);
    for (std::uint32_t i = 0; i < 3; i++) {
        fade_s8(rdram, ctx, v + Vehicle::light1_direction + i, std::int8_t(mem_b(rdram, light + 6 + i)));
    }
}

float sine(std::uint8_t* rdram, kravel_context* ctx, float x) { return call_float(rdram, ctx, fn::sinf, x); }
float cosine(std::uint8_t* rdram, kravel_context* ctx, float x) { return call_float(rdram, ctx, fn::cosf, x); }

// Gives 0 to period - 1: frame 65 with a period of 30 gives 5. The counter is global, so vehicles
// under the same effect swing in step.
std::uint32_t frame_phase(std::uint8_t* rdram, std::uint32_t period) { return mem_w(rdram, frame_counter) % period; }

void course_fade(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t v, float factor) {
    call(rdram, ctx, vehicle_light_course_fade, v, bits_of(factor));
}
void spin(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t v, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    call(rdram, ctx, vehicle_light_spin, v, r, g, b);
}

// Both ends belong to the range.
bool in(std::uint32_t n, std::uint32_t low, std::uint32_t high) { return n >= low && n <= high; }

// One swinging light of the twin spin: its phase over `period` frames, its colour and direction.
void swing(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t colour, std::uint32_t direction, std::uint32_t period,
           std::uint32_t phase_factor, std::uint32_t factors) {
    // p runs from 0 to just under 1 over the period, and the next line turns it into a 16-bit
    // angle in which 0x10000 is a full turn.
    const float p = float(double(float(frame_phase(rdram, period))) / double(period));
    const std::uint32_t a = trunc_u(double(f32_at(rdram, phase_factor) * p)) & 0xFFFF;
    // coss, inline: the sine a quarter turn on.
    const std::int32_t c = call_at(rdram, ctx, fn::sins, (a + 0x4000) & 0xFFFF);
    // Maps the cosine onto a blend weight: c equal to the divisor gives 1, c of 0 gives 0.5, and
    // its negative gives 0.
    const float s = float((double(c) / f64_at(rdram, factors) + 1.0) * 0.5);
    // The weight swings w between 150 and 30, with 90 at the midpoint, so the light sweeps back
    // and forth and does not circle.
    const float w = (1.0f - s) * 150.0f + s * 30.0f;
    const float angle = float(double(w) * f64_at(rdram, factors + 8));
    const float cos_a = cosine(rdram, ctx, angle);
    const std::int32_t x = kravel::trunc_w(double(cos_a) * f64_at(rdram, factors + 16));
    const std::int32_t z = kravel::trunc_w(double(cos_a) * f64_at(rdram, factors + 24));
    const std::int32_t y = kravel::trunc_w(sine(rdram, ctx, angle) * 127.0f);
    // The colour eases in over several updates, but the direction is set in one step because it
    // moves with every frame and would lag behind its phase if it were faded.
    fade_u8(rdram, ctx, colour, 125);
    fade_u8(rdram, ctx, colour + 1, 178);
    fade_u8(rdram, ctx, colour + 2, 255);
    set_s8(rdram, ctx, direction, x);
    set_s8(rdram, ctx, direction + 1, y);
    set_s8(rdram, ctx, direction + 2, z);
}

} // namespace

// The table follows the course index, not the addresses: course 3 uses func_8005D480 and course 4
// uses func_8005D720. For an index of 5 or more the light stays as it was, though special_bit has
// been cleared by then.
KRAVEL_FUNC(vehicle_light_update) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    mem_b(rdram, v + 53) &= std::uint8_t(~special_bit);
    static constexpr kravel_func routines[5] = {func_8005D2F4, func_8005D51C, func_8005D64C, func_8005D480,
                                                func_8005D720};
    const std::uint8_t c = mem_b(rdram, course_index);
    if (c >= 5) return;
    call(rdram, ctx, routines[c], v);
}

KRAVEL_FUNC(func_8005D2F4) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    mem_b(rdram, v + 53) &= std::uint8_t(~section_bit);
    const std::uint32_t n = mem_h(rdram, v + Vehicle::node_index);
    const float height = f32_at(rdram, v + Vehicle::position + 4);
    if (in(n, 144, 150)) {
        spin(rdram, ctx, v, 255, 255, 255);
    } else if (n == 10 || (n == 116 && double(height) < 15.0) || in(n, 74, 77)) {
        // Node 116 takes the half light only below a height of 15; higher up it matches no later
        // range and ends in the full fade.
        course_fade(rdram, ctx, v, 0.5f);
    } else if (in(n, 63, 70)) {
        // In this range and in 80 to 89 no fade is called, so the light bytes stay where the last
        // effect left them. The value is written only together with the bit, so it means something
        // only while the bit is set.
        if (height < -25.0f) {
            mem_b(rdram, v + 53) |= section_bit;
            mem_w(rdram, v + Vehicle::section_value) = mem_w(rdram, section_value_0);
        }
    } else if (in(n, 80, 89)) {
        if (height < -4.0f) {
            mem_b(rdram, v + 53) |= section_bit;
            set_f32(rdram, v + Vehicle::section_value, 1.5f);
        }
    } else if (in(n, 109, 113)) {
        call(rdram, ctx, vehicle_light_glow, v);
    } else {
        course_fade(rdram, ctx, v, 1.0f);
    }
}

KRAVEL_FUNC(func_8005D51C) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    mem_b(rdram, v + 53) &= std::uint8_t(~section_bit);
    const std::uint32_t n = mem_h(rdram, v + Vehicle::node_index);
    if (in(n, 137, 146)) {
        spin(rdram, ctx, v, 255, 255, 255);
    } else if (in(n, 85, 91)) {
        call(rdram, ctx, vehicle_light_twin_spin, v);
    } else {
        course_fade(rdram, ctx, v, 1.0f);
    }
    // This test stands apart from the light choice above. Its ranges share no node with the spin
    // or the twin spin, so a vehicle in the section always has the full course fade as well.
    if (in(n, 0, 6) || in(n, 12, 39) || in(n, 107, 127) || n == 147) {
        if (double(f32_at(rdram, v + Vehicle::position + 4)) <= f64_at(rdram, height_limit_1) &&
            double(f32_at(rdram, v + Vehicle::ground_plane + 4)) > f64_at(rdram, ground_limit_1)) {
            mem_b(rdram, v + 53) |= section_bit;
            set_f32(rdram, v + Vehicle::section_value, -0.5f);
        }
    }
}

namespace {

// The routine of courses 2 and 4, which the game holds twice (func_8005D64C, func_8005D720).
void course_2_and_4(std::uint8_t* rdram, kravel_context* ctx) {
    // Leaves the section bit and its value alone, unlike the routines of courses 0 and 1.
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t n = mem_h(rdram, v + Vehicle::node_index);
    if (in(n, 260, 262)) {
        spin(rdram, ctx, v, 255, 0, 0);
    } else if (in(n, 95, 112) || in(n, 151, 153) || in(n, 161, 170) || n == 258 || n == 259 || n == 263 || n == 264) {
        call(rdram, ctx, vehicle_light_warm, v);
    } else if (in(n, 37, 39)) {
        call(rdram, ctx, vehicle_light_yellow, v);
    } else {
        course_fade(rdram, ctx, v, 1.0f);
    }
}

} // namespace

// Both names are kept because each address has its own row in the function table and its own place
// in the table of vehicle_light_update.
KRAVEL_FUNC(func_8005D64C) { course_2_and_4(rdram, ctx); }

KRAVEL_FUNC(func_8005D720) { course_2_and_4(rdram, ctx); }

KRAVEL_FUNC(func_8005D480) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t n = mem_h(rdram, v + Vehicle::node_index);
    if (n == 111 || n == 112 || in(n, 248, 252)) {
        spin(rdram, ctx, v, 255, 255, 255);
    } else if (n == 243 || n == 244) {
        course_fade(rdram, ctx, v, 0.5f);
    } else {
        course_fade(rdram, ctx, v, 1.0f);
    }
}

// Turns light 1 in the x-y plane with the caller's colour, while ambient goes to a fixed green
// whatever colour was passed.
KRAVEL_FUNC(vehicle_light_spin) {
    const std::uint32_t v = arg(ctx, 0);
    const std::uint32_t colour[3] = {arg(ctx, 1) & 0xFF, arg(ctx, 2) & 0xFF, arg(ctx, 3) & 0xFF};
    Frame frame(ctx, 0x28);
    mem_b(rdram, v + 53) |= special_bit;
    const std::uint32_t k = frame_phase(rdram, 30);
    // k stops at 29 while the divisor is 60, so the angle covers a little under half of the
    // product of the two factors and then jumps back to 0.
    const float angle = float(((double(k) * f64_at(rdram, spin_factors)) / 60.0) * f64_at(rdram, spin_factors + 8));
    const std::int32_t x = kravel::trunc_w(cosine(rdram, ctx, angle) * 127.0f);
    const std::int32_t y = kravel::trunc_w(sine(rdram, ctx, angle) * 127.0f);
    fade_u8(rdram, ctx, v + Vehicle::ambient, 50);
    fade_u8(rdram, ctx, v + Vehicle::ambient + 1, 200);
    fade_u8(rdram, ctx, v + Vehicle::ambient + 2, 50);
    for (std::uint32_t i = 0; i < 3; i++) fade_u8(rdram, ctx, v + Vehicle::light1_colour + i, colour[i]);
    set_s8(rdram, ctx, v + Vehicle::light1_direction, x);
    set_s8(rdram, ctx, v + Vehicle::light1_direction + 1, y);
    set_s8(rdram, ctx, v + Vehicle::light1_direction + 2, 0);
}

// The factor scales the six colour bytes but not the direction. With 0.5 a byte of 255 becomes the
// target 127, as the fraction is cut off; a factor above 1 could pass 255 and wrap in fade_u8.
KRAVEL_FUNC(vehicle_light_course_fade) {
    const std::uint32_t v = arg(ctx, 0);
    const float factor = arg_f(ctx, 1);
    Frame frame(ctx, 0x20);
    const std::uint32_t light = mem_w(rdram, current_light);
    for (std::uint32_t i = 0; i < 6; i++) {
        fade_u8(rdram, ctx, v + Vehicle::ambient + i, trunc_u(double(float(mem_b(rdram, light + i)) * factor)));
    }
    fade_course_direction(rdram, ctx, v);
}

// Writes its bytes directly, without a fade, so the pulse and the distance show at once.
KRAVEL_FUNC(vehicle_light_glow) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t k = frame_phase(rdram, 60);
    const float angle = float(((double(k) * f64_at(rdram, glow_factors)) / 60.0) * f64_at(rdram, glow_factors + 8));
    // The pulse runs between 20 and 200, since the cosine is scaled by 90 about 110.
    const float g = float(trunc_u(cosine(rdram, ctx, angle) * 90.0f + 110.0f));
    // A probe distance of 2 or less gives t = 0 and the full glow of 255, g, 20; 10 or more gives
    // t = 1 and an even grey of 100. At 6, t is 0.5 and the first byte becomes 177.
    float t = (f32_at(rdram, v + Vehicle::probe_distance) - 2.0f) / 8.0f;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    mem_b(rdram, v + Vehicle::ambient) = std::uint8_t(trunc_u((1.0f - t) * 255.0f + t * 100.0f));
    mem_b(rdram, v + Vehicle::ambient + 1) = std::uint8_t(trunc_u((1.0f - t) * g + t * 100.0f));
    mem_b(rdram, v + Vehicle::ambient + 2) = std::uint8_t(trunc_u((1.0f - t) * 20.0f + t * 100.0f));
    for (std::uint32_t i = 0; i < 3; i++) mem_b(rdram, v + Vehicle::light1_colour + i) = 255;
    mem_b(rdram, v + Vehicle::light1_direction) = 0;
    mem_b(rdram, v + Vehicle::light1_direction + 1) = 127;
    mem_b(rdram, v + Vehicle::light1_direction + 2) = 0;
}

KRAVEL_FUNC(vehicle_light_warm) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    static constexpr std::uint32_t targets[6] = {100, 25, 25, 255, 127, 63};
    // The six targets cross from ambient into light 1's colour, which relies on the two fields
    // being adjacent.
    for (std::uint32_t i = 0; i < 6; i++) fade_u8(rdram, ctx, v + Vehicle::ambient + i, targets[i]);
    fade_course_direction(rdram, ctx, v);
}

// Keeps the course's own ambient and direction and replaces only the colour of light 1.
KRAVEL_FUNC(vehicle_light_yellow) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t light = mem_w(rdram, current_light);
    for (std::uint32_t i = 0; i < 3; i++) fade_u8(rdram, ctx, v + Vehicle::ambient + i, mem_b(rdram, light + i));
    static constexpr std::uint32_t targets[3] = {255, 255, 0};
    for (std::uint32_t i = 0; i < 3; i++) fade_u8(rdram, ctx, v + Vehicle::light1_colour + i, targets[i]);
    fade_course_direction(rdram, ctx, v);
}

// The only effect here that drives the second light. The periods of 60 and 50 frames let the two
// swings drift apart and meet again every 300 frames.
KRAVEL_FUNC(vehicle_light_twin_spin) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    swing(rdram, ctx, v + Vehicle::light1_colour, v + Vehicle::light1_direction, 60, twin_phase_1, twin_factors_1);
    swing(rdram, ctx, v + Vehicle::light2_colour, v + Vehicle::light2_direction, 50, twin_phase_2, twin_factors_2);
    for (std::uint32_t i = 0; i < 3; i++) fade_u8(rdram, ctx, v + Vehicle::ambient + i, 100);
}
