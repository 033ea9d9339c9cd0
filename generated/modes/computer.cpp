// Computer-driven vehicles: the three control functions, their start-wait, drive, placement and
// stop states, the course-following autopilot with its control law, the simple course follower
// and the flag actions of a course control record.
#include <cmath>

#include "modes/modes.h"
#include "vehicle/placement.h"
#include "vehicle/vehicle_record.h"

namespace kravel::modes {
namespace {

using namespace kravel::translated;
namespace V = kravel::vehicle::Vehicle;
using kravel::vehicle::VehicleParams::speed_start;

// Drives a vehicle without a pad by writing the same control fields on each call: throttle,
// steering and pitch input. A control function picks a handler from the vehicle's state byte; in
// the drive state this leads to either the autopilot or the simpler follower. Both look up the
// control record of the vehicle's current node and steer from it, and they apply the record's flag
// actions when the node has changed.
constexpr std::uint32_t race_phase = 0x8013FF38;
constexpr std::uint32_t node_byte_tables = 0x8008B1C0, control_record_tables = 0x8008B1D8;
constexpr std::uint32_t idle_hover = 0x80096990, start_hover = 0x80096994, countdown_damping = 0x80096998,
                        race_damping = 0x8009699C, start_scale = 0x800969A0, flag_1_factor = 0x800969A8,
                        law_threshold = 0x800969B0;
constexpr std::uint8_t node_changed = 0x40;   // byte +1: bit 22 of the word at +0

namespace flag {
// The bits can be combined, but boost, base and scale all take their parameter from byte 5 of the
// record, so a record that sets several shares one value among them.
constexpr std::uint8_t factor = 1, boost = 2, base = 4, scale = 8;
}

float f32_at(std::uint8_t* rdram, std::uint32_t a) { return load_float(rdram, a); }
void set_f32(std::uint8_t* rdram, std::uint32_t a, float v) { store_float(rdram, a, v); }
// Record bytes are signed, so offsets to either side of the course can be stored.
std::int8_t r_byte(std::uint8_t* rdram, std::uint32_t record, std::uint32_t k) { return std::int8_t(mem_b(rdram, record + k)); }

// The course control record of the vehicle's node.
std::uint32_t control_record(std::uint8_t* rdram, std::uint32_t v) {
    const std::uint32_t course = std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, addr::course))));
    const std::uint32_t nodes = mem_w(rdram, node_byte_tables + 4 * course);
    // The node's byte selects a record, so many nodes can share one; records are 6 bytes long and
    // number 3 starts at offset 18.
    const std::uint32_t k = mem_b(rdram, nodes + mem_h(rdram, v + V::node_index));
    return mem_w(rdram, control_record_tables + 4 * course) + 6 * k;
}

// The second control value from the record's band for the second course offset.
void band(std::uint8_t* rdram, std::uint32_t v, std::uint32_t r) {
    // Byte 3 is the centre of the band and byte 4 its half-width.
    const float c = float(r_byte(rdram, r, 3)), w = float(r_byte(rdram, r, 4));
    const float y = f32_at(rdram, v + V::third_distance);
    const float above = y - (c + w);
    if (above > 0.0f) {
        // Leaving the band adds a fixed 10 to the overshoot. With centre 10 and half-width 5, 18
        // gives 13, 2 gives -13, and anything from 5 to 15 gives 0.
        set_f32(rdram, v + V::pitch_input, 10.0f + above);
        return;
    }
    const float below = y - (c - w);
    set_f32(rdram, v + V::pitch_input, below < 0.0f ? below - 10.0f : 0.0f);
}

void flag_actions(std::uint8_t* rdram, std::uint32_t v, std::uint32_t r) {
    const std::uint8_t flags = mem_b(rdram, r);
    if (flags & flag::factor) {
        // The float is copied as a raw word, without conversion.
        mem_w(rdram, v + V::factor_a) = mem_w(rdram, flag_1_factor);
        set_f32(rdram, v + V::heading_gain, 0.0f);
    }
    if (flags & flag::boost) {
        const std::int8_t p = r_byte(rdram, r, 5);
        // A parameter of 0 or below selects the default of 10 frames.
        mem_b(rdram, v + V::dash_frames) = p >= 1 ? std::uint8_t(p) : 10;
    }
}

// The handlers, called through the lookup.
constexpr std::uint32_t start_wait = 0x80015594, drive_autopilot = 0x8001568C, drive_follower = 0x800156E4,
                        placement = 0x8001573C, stop = 0x8001583C, autopilot = 0x800152FC, follower = 0x80015898;

void drive_entry(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t drive) {
    const std::uint32_t v = arg(ctx, 0);
    // Bit 0x80 asks for a rolling start: the call clears it, sets five times the starting speed
    // and returns, so the drive handler first runs on the next call.
    if (mem_b(rdram, v + V::flags) & 0x80) {
        mem_b(rdram, v + V::flags) &= 0x7F;
        set_f32(rdram, v + V::speed, 5.0f * f32_at(rdram, mem_w(rdram, v + V::params) + speed_start));
        return;
    }
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, drive, v);
}

// The control state +2 selects the handler; above 3 none runs.
void control(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t v, std::uint32_t drive) {
    switch (mem_b(rdram, v + V::control_step)) {
    case 0: call_at(rdram, ctx, start_wait, v); break;
    case 1: call_at(rdram, ctx, drive, v); break;
    case 2: call_at(rdram, ctx, placement, v); break;
    case 3: call_at(rdram, ctx, stop, v); break;
    default: break;
    }
}

} // namespace
} // namespace kravel::modes

using namespace kravel;
using namespace kravel::modes;
using namespace kravel::translated;

// The three control functions share the dispatch and differ in the drive handler; this one uses
// the simple follower.
KRAVEL_FUNC(func_80015160) {
    Frame frame(ctx, 0x18);
    control(rdram, ctx, arg(ctx, 0), drive_follower);
}

KRAVEL_FUNC(func_800151E0) {
    Frame frame(ctx, 0x18);
    control(rdram, ctx, arg(ctx, 0), drive_autopilot);
}

KRAVEL_FUNC(func_80015260) {
    // The vehicle is read before the dispatch, whose calls reuse the argument register, because it
    // is needed again afterwards.
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    control(rdram, ctx, v, drive_autopilot);
    // Copied after the handler has run, so the HUD gets this call's values.
    call_at(rdram, ctx, fn::hud_copy_vehicle, mem_w(rdram, addr::hud_p1), v);
}

KRAVEL_FUNC(func_80015594) {
    (void)ctx;
    const std::uint32_t v = arg(ctx, 0);
    const std::int32_t phase = std::int32_t(mem_w(rdram, race_phase));
    // While idle the counter is held at 0, which the exact comparison in the countdown phase
    // depends on.
    if (phase == 0) {
        mem_w(rdram, v + V::step_counter) = 0;
        mem_w(rdram, v + V::hover_offset) = mem_w(rdram, idle_hover);
        return;
    }
    if (phase == 1) {
        if (f32_at(rdram, v + V::hover_offset) < f32_at(rdram, start_hover)) {
            std::uint32_t& counter = mem_w(rdram, v + V::step_counter);
            // Vehicles lift off one after another: setup number 0 waits 0 calls, 3 waits 11 (90 >>
            // 3) and 7 waits 26 (210 >> 3).
            if (std::int32_t(counter) == (30 * std::int32_t(mem_b(rdram, v + V::setup_number))) >> 3) {
                // Raising the offset to the start value makes the test above fail from now on, so
                // the lift and its -20 pitch input happen once and the next call returns the pitch
                // to 0.
                mem_w(rdram, v + V::hover_offset) = mem_w(rdram, start_hover);
                counter = 0;
                set_f32(rdram, v + V::pitch_input, -20.0f);
            } else {
                counter++;
            }
        } else {
            set_f32(rdram, v + V::pitch_input, 0.0f);
        }
        mem_w(rdram, v + V::hover_damping) = mem_w(rdram, countdown_damping);
        return;
    }
    // Any other phase switches to race damping and clears the inputs, so no pitch from the lift is
    // carried into the race.
    mem_w(rdram, v + V::hover_damping) = mem_w(rdram, race_damping);
    mem_b(rdram, v + V::handling) = 0;
    set_f32(rdram, v + V::pitch_input, 0.0f);
    set_f32(rdram, v + V::steering, 0.0f);
}

KRAVEL_FUNC(func_8001568C) { drive_entry(rdram, ctx, autopilot); }

KRAVEL_FUNC(func_800156E4) { drive_entry(rdram, ctx, follower); }

KRAVEL_FUNC(func_8001573C) { kravel::vehicle::place_at_start_record(rdram, ctx, start_scale); }

KRAVEL_FUNC(func_8001583C) {
    (void)ctx;
    const std::uint32_t v = arg(ctx, 0), object = v + V::draw_objects;
    mem_h(rdram, object + 4) |= 0x0011;
    mem_h(rdram, object + 6) = 6294;
    for (std::uint32_t i = 0; i < 3; i++) mem_b(rdram, object + 0x34 + i) = 255;
    mem_b(rdram, object + 0x37) = 0;
    // Throttle, push counter, speed and both inputs are cleared on each call, so nothing the
    // autopilot wrote earlier keeps acting.
    mem_b(rdram, v + V::throttle) = 0;
    mem_b(rdram, v + V::push_counter) = 0;
    for (std::uint32_t at : {V::speed, V::pitch_input, V::steering}) set_f32(rdram, v + at, 0.0f);
    set_f32(rdram, v + V::factor_a, 0.15625f);
    set_f32(rdram, v + V::factor_b, 0.15625f);
}

// Steers towards a lateral target from the record through the control law in func_80015A8C, then
// lets the record scale the result. The pitch input comes from the record's band, as in the
// follower.
KRAVEL_FUNC(func_800152FC) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    const std::uint32_t r = control_record(rdram, v);
    mem_b(rdram, v + V::throttle) = 1;
    mem_b(rdram, v + V::push_counter) = 0;
    set_f32(rdram, v + V::heading_gain, 0.0f);

    // The lane: beside the vehicle one place ahead in the order when it is on the same node.
    const float r1 = float(r_byte(rdram, r, 1));
    // With no vehicle directly ahead on this node, the record's own offset is the target.
    float target = r1;
    const std::uint32_t node = mem_h(rdram, v + V::node_index);
    // For setup number 0 this is -1, which no unsigned byte equals, so that vehicle keeps the
    // record's line.
    const std::int32_t ahead = std::int32_t(mem_b(rdram, v + V::setup_number)) - 1;
    for (std::uint32_t other = addr::vehicles; other < addr::vehicle(8); other += addr::vehicle_size) {
        if (mem_h(rdram, other + V::node_index) == node && std::int32_t(mem_b(rdram, other + V::setup_number)) == ahead) {
            // The target moves 5 units away from the side the other vehicle is on: with r1 at 0,
            // one further to the positive side gives -5. Equal distances give +5.
            target = f32_at(rdram, other + V::side_distance) > f32_at(rdram, v + V::side_distance) ? r1 - 5.0f : r1 + 5.0f;
            break;
        }
    }
    const std::uint8_t flags = mem_b(rdram, r);
    const float e = f32_at(rdram, v + V::side_distance) - target;
    float b = f32_at(rdram, v + V::heading);
    // The parameter shifts the heading that the law starts from, not the lateral target.
    if (flags & flag::base) b = b + float(r_byte(rdram, r, 5));
    frame.set_stack_arg(rdram, 0x10, mem_w(rdram, v + V::planar_speed));
    // The change of the error since the last call; course_error must therefore be overwritten
    // after this point, not before.
    frame.set_stack_arg(rdram, 0x14, bits_of(e - f32_at(rdram, v + V::course_error)));
    call(rdram, ctx, func_80015A8C, v + V::handling, bits_of(e), bits_of(float(r_byte(rdram, r, 2))), bits_of(b));
    set_f32(rdram, v + V::steering, ctx->f0.fl);
    if (flags & flag::scale) {
        const std::int8_t p = r_byte(rdram, r, 5);
        // The parameter counts tenths: 15 multiplies by 1.5 and -5 by -0.5, while 0 stands for the
        // default 1.5.
        const double factor = p != 0 ? double(p) / 10.0 : 1.5;
        set_f32(rdram, v + V::steering, float(double(f32_at(rdram, v + V::steering)) * factor));
    }
    set_f32(rdram, v + V::course_error, e);
    band(rdram, v, r);
    // Tied to the node change, so a boost is set on arrival and not renewed on each call spent on
    // the same node.
    if (mem_b(rdram, v + V::flags2) & node_changed) flag_actions(rdram, v, r);
}

// Uses a plain dead band instead of the control law: inside the record's lane the steering is 0,
// outside it is the overshoot plus 5. With centre 0 and half-width 4, a distance of 6 gives 7 and
// -6 gives -7.
KRAVEL_FUNC(func_80015898) {
    (void)ctx;
    const std::uint32_t v = arg(ctx, 0);
    const std::uint32_t r = control_record(rdram, v);
    mem_b(rdram, v + V::throttle) = 1;
    mem_b(rdram, v + V::handling) = 0;
    // Set before flag_actions, which may replace it with 0 for this node.
    set_f32(rdram, v + V::heading_gain, 0.5f);
    const float x = f32_at(rdram, v + V::side_distance);
    const float t = float(r_byte(rdram, r, 1)), w = float(r_byte(rdram, r, 2));
    const float right = x - (t + w);
    float steering = 0.0f;
    if (right > 0.0f) {
        steering = 5.0f + right;
    } else {
        const float left = x - (t - w);
        if (left < 0.0f) steering = left - 5.0f;
    }
    set_f32(rdram, v + V::steering, steering);
    band(rdram, v, r);
    if (mem_b(rdram, v + V::flags2) & node_changed) flag_actions(rdram, v, r);
}

KRAVEL_FUNC(func_80015A2C) {
    (void)ctx;
    // Applies the flags of the record passed in, with no check for a node change; that is left to
    // the caller.
    flag_actions(rdram, arg(ctx, 0), arg(ctx, 1));
}

KRAVEL_FUNC(func_80015A8C) {
    const std::uint32_t byte = arg(ctx, 0);
    const float e = arg_f(ctx, 1), h = arg_f(ctx, 2), b = arg_f(ctx, 3);
    const float s = stack_arg_f(rdram, ctx, 0x10), d = stack_arg_f(rdram, ctx, 0x14);
    // The byte is saved here and written back at the end, so the vehicle's handling value leaves
    // this function unchanged.
    const std::uint8_t kept = mem_b(rdram, byte);
    // Above the threshold speed the correction is weaker, 30 instead of 45.
    const float gain = double(s) > load_double(rdram, law_threshold) ? 30.0f : 45.0f;
    float m = std::fabs(e), q = 0.0f;
    if (m > 0.0f) {
        // Errors beyond 10 count as 10, so q stays within 0 to 1; squaring keeps small errors
        // gentle, and an error of 5 gives 0.25.
        if (m > 10.0f) m = 10.0f;
        const float u = m / 10.0f;
        q = u * u;
    }
    const float g = gain * q;
    float r = b;
    // Below the threshold speed, with e 5, h 2 and b 0, g is 11.25 and r becomes -11.25.
    if (e > h) {
        r = b - g;
    } else if (-d > e) {
        r = b + g;
    }
    // Limiting r to 30 either way keeps the scaled value within -1 to 1 and the result within -20
    // to 20.
    if (r < -30.0f) r = -30.0f;
    if (r > 30.0f) r = 30.0f;
    r = r / 30.0f;
    mem_b(rdram, byte) = kept;
    // A square that keeps the sign and then turns it round: r of -11.25 scales to -0.375 and
    // returns 2.8125.
    ret_f(ctx, (-20.0f * r) * std::fabs(r));
}
