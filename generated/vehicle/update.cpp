// One frame of a vehicle: the ground, orientation, control, force and contact steps in their
// order, the position integrated, the slide state, the course node and the wrong-way code, the
// grounded state with its hysteresis, the light set, the parts and the gauge; the status word
// goes back to the caller.
#include "vehicle/helpers.h"

using namespace kravel::vehicle;
using namespace kravel::vehicle::detail;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace {

// Game data.
constexpr std::uint32_t integration_step = 0x80097A70;   // f64
constexpr std::uint32_t type_table = 0x80098290;         // 16-byte entries, the radius at +12
constexpr std::uint32_t drain_class = 0x8013FF94, drain_table = 0x8008FA28;   // s8
constexpr std::uint32_t light_sets = 0x8019DF00;         // 15-byte slots

bool status_bit(std::uint8_t* rdram, std::uint32_t v, std::uint32_t bit) { return (status_word(rdram, v) & bit) != 0; }
// The mask may hold several bits, as slide_state uses it; bits outside the mask are kept.
void set_status_bit(std::uint8_t* rdram, std::uint32_t v, std::uint32_t bit, bool on) {
    std::uint32_t& s = mem_w(rdram, v + Vehicle::status);
    s = on ? s | bit : s & ~bit;
}

// Computed from the index rather than read from Vehicle::node, which vehicle_update refreshes only
// after the index has changed. Index 3 lies 420 bytes into the array.
std::uint32_t node_at(std::uint8_t* rdram, std::uint32_t v) {
    return mem_w(rdram, v + Vehicle::nodes) + CourseNode::size * mem_h(rdram, v + Vehicle::node_index);
}

// The components move independently, so nothing here keeps the result at unit length. The target
// is handed over as the raw bits of the float.
void approach_vector(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t value, std::uint32_t target,
                     std::uint32_t steps) {
    for (std::uint32_t i = 0; i < 3; i++) {
        call_at(rdram, ctx, fn::f32_approach, value + 4 * i, mem_w(rdram, target + 4 * i), steps);
    }
}

void slide_state(std::uint8_t* rdram, std::uint32_t v) {
    const float side = f32_at(rdram, v + Vehicle::body_velocity), forward = f32_at(rdram, v + Vehicle::body_velocity + 8);
    std::uint8_t& countdown = mem_b(rdram, v + Vehicle::slide_countdown);
    // A slide needs more sideways than forward speed, in either direction: side -12 with forward
    // 10 qualifies. A dash load of 80 or more, or a running countdown, rules it out.
    const bool sliding = double(forward) > 1.0 && std::fabs(side) > forward && countdown == 0 &&
                         80.0f > f32_at(rdram, v + Vehicle::dash_load);
    if (!sliding) {
        set_status_bit(rdram, v, status::sliding | status::slide_latch, false);
        // A non-zero countdown itself forces this branch, so it drops by one per frame. Set to 5,
        // it blocks sliding for the next five frames, and the sixth can slide again.
        if (countdown > 0) countdown--;
    } else {
        set_status_bit(rdram, v, status::sliding, true);
        // The latch closes when the throttle is released during a slide while still moving. The
        // steering of that moment is kept once, because the set latch stops later frames from
        // overwriting it.
        if (!status_bit(rdram, v, status::slide_latch) && mem_b(rdram, v + Vehicle::throttle) == 0 &&
            f32_at(rdram, v + Vehicle::speed) > 0.0f) {
            set_status_bit(rdram, v, status::slide_latch, true);
            mem_w(rdram, v + Vehicle::steering_latched) = mem_w(rdram, v + Vehicle::steering);
        }
    }
    if (!status_bit(rdram, v, status::slide_latch)) return;
    if (f32_at(rdram, v + Vehicle::speed) <= 0.0f) {
        // Coming to a stop drops the latch without a reward. Pressing the throttle first instead
        // starts the countdown and loads the dash frames from the parameter block.
        set_status_bit(rdram, v, status::slide_latch, false);
    } else if (mem_b(rdram, v + Vehicle::throttle) != 0) {
        set_status_bit(rdram, v, status::slide_latch, false);
        countdown = 5;
        mem_b(rdram, v + Vehicle::dash_frames) =
            mem_b(rdram, mem_w(rdram, v + Vehicle::params) + VehicleParams::dash_frames);
    }
}

void course_distances(std::uint8_t* rdram, std::uint32_t v) {
    const Vec3 p = vec_at(rdram, v + Vehicle::position);
    const Vec3 s = vec_at(rdram, v + Vehicle::course_side), w = vec_at(rdram, v + Vehicle::course_third);
    // Both distances are signed plane values, the dot product of axis and position plus the
    // plane's offset, so the sign tells the side.
    set_f32(rdram, v + Vehicle::side_distance,
            ((s.x * p.x + s.y * p.y) + s.z * p.z) + f32_at(rdram, v + Vehicle::side_offset));
    set_f32(rdram, v + Vehicle::third_distance,
            ((w.x * p.x + w.y * p.y) + w.z * p.z) + f32_at(rdram, v + Vehicle::third_offset));
    const std::uint8_t type = mem_b(rdram, mem_w(rdram, v + Vehicle::node) + CourseNode::type);
    std::uint32_t code = 0;
    // Node types 2 to 5 report no wrong way, whatever the heading. Elsewhere the limits are
    // exclusive: exactly 100 degrees still gives code 0.
    if (type < 2 || type > 5) {
        const float h = f32_at(rdram, v + Vehicle::heading);
        if (h < -100.0f) code = 1;
        if (h > 100.0f) code = 2;
    }
    // Byte 53 holds bits 23 to 16 of the status word, so 0x0C covers bits 19 and 18, the wrong-way
    // code. Code 2 is stored as 0x08.
    mem_b(rdram, v + 53) = std::uint8_t((mem_b(rdram, v + 53) & ~0x0C) | code << 2);
}

void grounded_state(std::uint8_t* rdram, std::uint32_t v) {
    const bool was = status_bit(rdram, v, status::grounded);
    // The old state is saved before it can change, so a landing or take-off shows as a difference
    // between the two bits for one frame.
    set_status_bit(rdram, v, status::grounded_before, was);
    const bool type_7 = status_bit(rdram, v, status::node_type_7);
    // Between 2.5 and 4.0 the previous state holds: a height of 3 stays grounded or stays
    // airborne. On type 7 nodes both limits are 8, which leaves no such band.
    const float enter = type_7 ? 8.0f : 2.5f, leave = type_7 ? 8.0f : 4.0f;
    const float h = f32_at(rdram, v + Vehicle::height);
    if (!was) {
        if (h < enter) set_status_bit(rdram, v, status::grounded, true);
    } else if (h > leave) {
        set_status_bit(rdram, v, status::grounded, false);
    }
}

void gauge_input(std::uint8_t* rdram, std::uint32_t v) {
    const std::uint32_t input = v + Vehicle::gauge_input;
    if ((mem_b(rdram, v + Vehicle::flags) & 0x10) != 0) {
        set_f32(rdram, input, 0.0f);
        return;
    }
    const std::uint32_t s = status_word(rdram, v);
    const std::uint32_t faces = (s >> status::face_contact_shift) & 7, others = (s >> status::vehicle_contact_shift) & 7;
    std::uint32_t contact = v + Vehicle::face_contact;
    // Face code 5 counts as no contact here. A face contact takes precedence, and the vehicle
    // contact is used only when there is none.
    if (faces == 0 || faces == 5) {
        if (others == 0) {
            set_f32(rdram, input, 0.0f);
            return;
        }
        contact = v + Vehicle::vehicle_contact;
    }
    const Vec3 a = vec_at(rdram, contact), u = vec_at(rdram, v + Vehicle::body_axes + 12);
    // The cross product with the up axis drops the vertical part of the contact. With
    // perpendicular body axes, a contact along the side axis then gives 0 and one along the
    // forward axis gives the full 1. A contact parallel to the up axis has zero length and also
    // gives 0.
    Vec3 c = {a.y * u.z - a.z * u.y, a.z * u.x - a.x * u.z, a.x * u.y - a.y * u.x};
    const float length = std::sqrt((c.x * c.x + c.y * c.y) + c.z * c.z);
    float side = 0.0f;
    if (length != 0.0f) {
        c = {c.x / length, c.y / length, c.z / length};
        const Vec3 f = vec_at(rdram, v + Vehicle::body_axes + 24);
        side = 1.0f - std::fabs((c.x * f.x + c.y * f.y) + c.z * f.z);
    }
    set_f32(rdram, input, float(double(side) * 10.0));
    // This speed was copied before the collision steps ran. Below 28 the input is dropped, below
    // 50 halved, and from 140 doubled, so a full frontal contact gives 10 at speed 100 and 20 at
    // speed 150.
    const float speed = f32_at(rdram, v + Vehicle::speed_before);
    if (speed < 28.0f) {
        set_f32(rdram, input, 0.0f);
    } else if (speed < 50.0f) {
        set_f32(rdram, input, float(double(f32_at(rdram, input)) * 0.5));
    } else if (speed >= 140.0f) {
        set_f32(rdram, input, float(double(f32_at(rdram, input)) * 2.0));
    }
}

void gauge(std::uint8_t* rdram, std::uint32_t v) {
    const std::uint32_t params = mem_w(rdram, v + Vehicle::params);
    const float capacity = f32_at(rdram, params + VehicleParams::capacity);
    const std::uint32_t level = v + Vehicle::gauge, percent = v + Vehicle::gauge_percent;
    // While the special light is on, the gauge drains by a table amount per frame and stops at
    // zero: a level of 2 less 3 becomes 0. Input is still added afterwards in the same frame.
    if (status_bit(rdram, v, status::special_light)) {
        const std::int8_t d = std::int8_t(mem_b(rdram, drain_table + std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, drain_class))))));
        float g = f32_at(rdram, level) - float(d);
        if (g < 0.0f) g = 0.0f;
        set_f32(rdram, level, g);
        set_f32(rdram, percent, float((double(g) * 100.0) / double(capacity)));
    }
    gauge_input(rdram, v);
    const float input = f32_at(rdram, v + Vehicle::gauge_input);
    if (input == 0.0f) return;
    float g = f32_at(rdram, level) + input;
    // Reaching the capacity exactly does not set gauge_full; the sum has to exceed it. This
    // function does not clear the bit, even when the gauge drains.
    if (g > capacity) {
        g = capacity;
        set_status_bit(rdram, v, status::gauge_full, true);
    }
    set_f32(rdram, level, g);
    // The product is stored as f32 before the division, unlike the drain path above, which stays
    // in double until the end. Merging the two formulas could change the last bits of the result.
    set_f32(rdram, percent, g * 100.0f);
    set_f32(rdram, percent, f32_at(rdram, percent) / capacity);
}

} // namespace

KRAVEL_FUNC(vehicle_save_position) {
    const std::uint32_t v = arg(ctx, 0);
    for (std::uint32_t i = 0; i < 3; i++) {
        mem_w(rdram, v + Vehicle::position_before + 4 * i) = mem_w(rdram, v + Vehicle::position + 4 * i);
    }
    // The radius is the word at +12 of the type's 16-byte entry, so type 3 reads type_table + 60.
    const std::int32_t type = std::int8_t(mem_b(rdram, v + Vehicle::type));
    mem_w(rdram, v + Vehicle::contact_radius) = mem_w(rdram, type_table + std::uint32_t(16 * type) + 12);
}

KRAVEL_FUNC(vehicle_update) {
    // Both arguments are taken before anything else, since the nested calls reuse the argument
    // registers.
    const std::uint32_t out = arg(ctx, 0), v = arg(ctx, 1);
    Frame frame(ctx, 0x30);
    // The direction lives in the emulated stack frame because intersect_line_plane takes it by
    // address.
    const std::uint32_t probe_direction = frame.local(0);

    // With no ground face found, the plane of the node at the current index stands in, so the
    // steps below have a ground plane either way.
    if (call(rdram, ctx, vehicle_ground_faces, v) == 0) {
        const std::uint32_t node = node_at(rdram, v);
        for (std::uint32_t i = 0; i < 4; i++) {
            mem_w(rdram, v + Vehicle::ground_plane + 4 * i) = mem_w(rdram, node + CourseNode::plane + 4 * i);
        }
    }
    approach_vector(rdram, ctx, v + Vehicle::up_smoothed, v + Vehicle::ground_plane, 2);
    call(rdram, ctx, vehicle_attitude_angles, v);
    call(rdram, ctx, vehicle_ground_frame, v);
    if (const std::uint32_t handler = mem_w(rdram, v + Vehicle::handler); handler != 0) {
        set_arg(ctx, 0, v);
        get_function(handler)(rdram, ctx);
    }
    call(rdram, ctx, vehicle_update_factors, v);
    call(rdram, ctx, vehicle_apply_forces, v);
    // The speed and position are saved after the forces but before the contact steps; gauge_input
    // relies on this speed for the strength of a hit.
    mem_w(rdram, v + Vehicle::speed_before) = mem_w(rdram, v + Vehicle::planar_speed);
    call(rdram, ctx, vehicle_save_position, v);

    const std::int32_t planes = call(rdram, ctx, vehicle_collide_node_planes, v);
    // The three results are packed into the status word without disturbing neighbouring bits. Here
    // 0x40 of byte 53 is bit 22, plane_contact.
    mem_b(rdram, v + 53) = std::uint8_t((mem_b(rdram, v + 53) & ~0x40) | (planes & 1) << 6);
    const std::int32_t faces = call(rdram, ctx, vehicle_collide_faces, v);
    mem_b(rdram, v + 52) = std::uint8_t((mem_b(rdram, v + 52) & ~0x1C) | (faces & 7) << 2);
    const std::int32_t others = call(rdram, ctx, vehicle_collide_vehicles, v);
    // The vehicle code occupies bits 25 to 23, which straddle bytes 52 and 53, hence the halfword
    // access. Code 4 becomes 0x0200, bit 25 of the word.
    mem_h(rdram, v + 52) = std::uint16_t((mem_h(rdram, v + 52) & 0xFC7F) | (others & 7) << 7);

    const auto sum_into = [&](std::uint32_t to, std::uint32_t a, std::uint32_t b) {
        const Vec3 x = vec_at(rdram, v + a), y = vec_at(rdram, v + b);
        set_vec(rdram, v + to, {x.x + y.x, x.y + y.y, x.z + y.z});
    };
    sum_into(Vehicle::guide, Vehicle::face_contact, Vehicle::plane_contact);
    sum_into(Vehicle::contact_sum, Vehicle::face_contact, Vehicle::vehicle_contact);
    for (std::uint32_t to : {Vehicle::guide, Vehicle::contact_sum}) {
        call_at(rdram, ctx, fn::vec3f_normalize_xyz, v + to, v + to + 4, v + to + 8);
    }

    const double step = f64_at(rdram, integration_step);
    for (std::uint32_t i = 0; i < 3; i++) {
        const std::uint32_t p = v + Vehicle::position + 4 * i;
        // The velocity is the one left by the contact steps. The sum is formed in double and
        // rounded to f32 once.
        set_f32(rdram, p, float(double(f32_at(rdram, v + Vehicle::velocity + 4 * i)) * step + double(f32_at(rdram, p))));
    }
    call(rdram, ctx, vehicle_body_velocity, v);
    set_status_bit(rdram, v, status::fast,
                   f32_at(rdram, v + Vehicle::body_velocity + 8) >
                       f32_at(rdram, mem_w(rdram, v + Vehicle::params) + VehicleParams::fast_threshold));
    slide_state(rdram, v);

    if (call(rdram, ctx, vehicle_node_advance, v) == 0) {
        mem_b(rdram, v + Vehicle::flags2) &= std::uint8_t(~0x40);
    } else {
        mem_b(rdram, v + Vehicle::flags2) |= 0x40;
        // The node pointer has to be replaced before its type is read. Without an index change,
        // the type bits keep their values from the last change.
        mem_w(rdram, v + Vehicle::node) = node_at(rdram, v);
        call(rdram, ctx, vehicle_course_frame, v);
        const std::uint8_t type = mem_b(rdram, mem_w(rdram, v + Vehicle::node) + CourseNode::type);
        set_status_bit(rdram, v, status::node_type_7, type == 7);
        set_status_bit(rdram, v, status::node_type_8, type == 8);
    }
    course_distances(rdram, v);
    call(rdram, ctx, vehicle_ground_probe, v);
    approach_vector(rdram, ctx, v + Vehicle::probe_normal_smoothed, v + Vehicle::probe_plane, 5);

    for (std::uint32_t i = 0; i < 3; i++) {
        // The height is measured from the position against the smoothed up vector to the ground
        // plane, and must be current before grounded_state compares it.
        set_f32(rdram, probe_direction + 4 * i, float(double(f32_at(rdram, v + Vehicle::up_smoothed + 4 * i)) * -1.0));
    }
    set_f32(rdram, v + Vehicle::height,
            call_at_f0(rdram, ctx, fn::intersect_line_plane, v + Vehicle::ground_point, v + Vehicle::ground_plane,
                       v + Vehicle::position, probe_direction));
    grounded_state(rdram, v);

    call(rdram, ctx, vehicle_light_update, v);
    // Placement comes before animation, because it writes the table angles that the steering then
    // replaces.
    call(rdram, ctx, vehicle_parts_configure, v);
    call(rdram, ctx, vehicle_body_transform, v);
    call(rdram, ctx, vehicle_parts_animate, v);
    call_at(rdram, ctx, fn::linked_object_update, v);
    gauge(rdram, v);

    const std::uint32_t slot = light_sets + 15 * mem_w(rdram, v + Vehicle::publication_slot);
    // The fifteen bytes from ambient on are the ambient colour and two lights' colours and
    // directions. They are copied after vehicle_light_update, and slot 2 starts 30 bytes in.
    for (std::uint32_t i = 0; i < 15; i++) mem_b(rdram, slot + i) = mem_b(rdram, v + Vehicle::ambient + i);
    // Read last, so that the caller also sees gauge_full when gauge sets it in this frame.
    mem_w(rdram, out) = status_word(rdram, v);
}
