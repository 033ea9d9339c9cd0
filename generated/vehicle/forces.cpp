// A vehicle's dynamics for one frame: the side and forward drag factors, the speed and the forces
// and angular accelerations that act on it, the springs of its display bank and pitch, and the
// integration of its velocity and angular velocity.
#include "vehicle/helpers.h"

using namespace kravel::vehicle;
using namespace kravel::vehicle::detail;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace {

// Factors A and B.
constexpr std::uint32_t factor_a_handling = 0x80097B50, factor_a_contact = 0x80097B54, factor_a_type_7 = 0x80097B58;
constexpr std::uint32_t factor_a_grounded = 0x80097B60, factor_a_growth = 0x80097B68, factor_a_decay = 0x80097B70;   // f64
constexpr std::uint32_t factor_b_threshold = 0x80097B78, factor_b_slope_1 = 0x80097B80, factor_b_slope_2 = 0x80097B88;   // f64
constexpr std::uint32_t factor_b_long = 0x80097B90;
constexpr float factor_floor = 0.2f;

// The force step's game data (f64 unless noted).
constexpr std::uint32_t gravity = 0x80097B98;
constexpr std::uint32_t top_factor_type_5 = 0x80097BCC;   // f32
constexpr std::uint32_t top_factor_last = 0x80097BD0, top_factor_first = 0x80097BD8;
constexpr std::uint32_t window_1_high = 0x80097BE0, window_1_low = 0x80097BE8, window_2_high = 0x80097BF0,
                        window_2_low = 0x80097BF8;
// The widths are mixed here: the first is read with f64_at and the other two with f32_at.
constexpr std::uint32_t boost_step = 0x80097C00, speed_step = 0x80097C08, speed_loss = 0x80097C0C;   // f64, f32, f32
constexpr std::uint32_t force_scale = 0x80097C10;
constexpr std::uint32_t push_force = 0x80097C18;   // x, y, z
constexpr std::uint32_t climb_grounded_down = 0x80097C30, climb_grounded_up = 0x80097C38,
                        climb_airborne_handling = 0x80097C40, climb_airborne = 0x80097C48;
constexpr std::uint32_t hover_height = 0x80097C50, hover_height_high = 0x80097C58;   // f64, f32
constexpr std::uint32_t reverse_drag = 0x80097C60, low_speed_yaw = 0x80097C68, steering_speed = 0x80097C70;
constexpr std::uint32_t face_push = 0x80097C78, vehicle_push = 0x80097C7C, plane_push = 0x80097C80;   // f32
constexpr std::uint32_t align_forward_1 = 0x80097C88, align_forward_2 = 0x80097C90, align_backward_1 = 0x80097C98,
                        align_backward_2 = 0x80097CA0, align_torque = 0x80097CA8;
constexpr std::uint32_t bank_coupling = 0x80097CB0, pitch_coupling = 0x80097CB4;   // f32
constexpr std::uint32_t force_to_velocity = 0x80097CB8;   // f32 x3

constexpr std::uint32_t game_option_26 = 0x8013FFAA;

// VehicleParams fields of the force step.
namespace P {
constexpr std::uint32_t speed_limit = 0, top_speed = 8, yaw_limit = 20, yaw_per_level = 24, dash_rise = 32,
                        dash_fall = 36, contact_scale = 44;
} // namespace P

float dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
void add_scaled(Vec3& f, const Vec3& d, float c) {
    f.x = f.x + d.x * c;
    f.y = f.y + d.y * c;
    f.z = f.z + d.z * c;
}

// The contact codes are 3-bit fields of the status word, so they run from 0 to 7, with 0 for no
// contact.
std::uint32_t face_code(std::uint32_t s) { return (s >> status::face_contact_shift) & 7; }
std::uint32_t vehicle_code(std::uint32_t s) { return (s >> status::vehicle_contact_shift) & 7; }
// Code 5 is treated like no contact, so it brings no push, no velocity scaling and no display tilt
// from the face.
bool face_contact_active(std::uint32_t s) { return face_code(s) != 0 && face_code(s) != 5; }

// One damped spring of a display angle: stiffness 30, damping 7, step 1/30.
void spring(std::uint8_t* rdram, std::uint32_t angle_at, std::uint32_t rate_at, float target, bool wraps) {
    float angle = f32_at(rdram, angle_at), rate = f32_at(rdram, rate_at);
    // The spring rests where target equals 30 times the angle, so callers pass 30 times the angle
    // they want. A target of 600 settles at 20 degrees.
    const float acc = (target + angle * -30.0f) + rate * -7.0f;
    // The rate is updated first and the angle then uses the new rate. From rest with target 600
    // the rate becomes 20 and the angle about 0.67. Using the old rate would change the damping.
    rate = float(double(rate) + double(acc) / 30.0);
    angle = float(double(rate) / 30.0 + double(angle));
    // Wrapping keeps the angle in -180 up to but not including 180. It corrects by one turn at
    // most.
    if (wraps) {
        if (angle >= 180.0f) angle = angle - 360.0f;
        if (angle < -180.0f) angle = angle + 360.0f;
    }
    set_f32(rdram, angle_at, angle);
    set_f32(rdram, rate_at, rate);
}

} // namespace

// Sets factor_a, the side drag, and factor_b, the forward drag, which vehicle_apply_forces
// multiplies by the body velocity. For factor_a the first matching state wins: full gauge,
// handling, face contact, node type 7, then the gradual approach.
KRAVEL_FUNC(vehicle_update_factors) {
    const std::uint32_t v = arg(ctx, 0), params = mem_w(rdram, v + Vehicle::params);
    Frame frame(ctx, 0x20);
    std::uint32_t s = status_word(rdram, v);
    if (s & status::gauge_full) {
        call_at(rdram, ctx, fn::f32_approach, v + Vehicle::factor_a, bits_of(factor_floor), 30);
    } else if (mem_b(rdram, v + Vehicle::handling) != 0) {
        mem_w(rdram, v + Vehicle::factor_a) = mem_w(rdram, factor_a_handling);
    } else if (face_code(s) != 0 && face_code(s) != 5) {
        mem_w(rdram, v + Vehicle::factor_a) = mem_w(rdram, factor_a_contact);
    } else if (s & status::node_type_7) {
        mem_w(rdram, v + Vehicle::factor_a) = mem_w(rdram, factor_a_type_7);
    } else {
        const double m = (s & status::grounded) ? f64_at(rdram, factor_a_grounded) : 1.0;
        const float target = float(double(f32_at(rdram, params + VehicleParams::factor_a_base)) * m);
        float x = f32_at(rdram, v + Vehicle::factor_a);
        // The change per frame is a fraction of the current value, and the clamp stops it from
        // crossing the target. With a growth of 0.1, a value of 1.0 and a target of 1.05, the step
        // to 1.1 is cut back to 1.05.
        if (x < target) {
            x = float(double(x) * f64_at(rdram, factor_a_growth) + double(x));
            if (x > target) x = target;
        } else if (x > target) {
            x = float(double(x) - f64_at(rdram, factor_a_decay) * double(x));
            if (x < target) x = target;
        }
        set_f32(rdram, v + Vehicle::factor_a, x);
    }

    s = status_word(rdram, v);
    if (s & status::gauge_full) {
        call_at(rdram, ctx, fn::f32_approach, v + Vehicle::factor_b, bits_of(factor_floor), 30);
        return;
    }
    const std::uint32_t c = mem_b(rdram, v + Vehicle::push_counter);
    const float base = f32_at(rdram, params + VehicleParams::base);
    // factor_b stays at its base while the counter is 0 or the forward speed is at or below the
    // threshold. This return leaves dash_frames alone, unlike the path that ends the function.
    if (c == 0 || !(f64_at(rdram, factor_b_threshold) < double(f32_at(rdram, v + Vehicle::body_velocity + 8)))) {
        set_f32(rdram, v + Vehicle::factor_b, base);
        return;
    }
    float b;
    // The first 19 counts move linearly away from base. From 20 to 29 the line is laid so that it
    // would meet scaled_param at 30, and the cast to signed is needed because c - 30 is negative
    // there. From 30 on the value is constant.
    if (c < 20) {
        b = float(f64_at(rdram, factor_b_slope_1) * double(c) + double(base));
    } else if (c < 30) {
        b = float(f64_at(rdram, factor_b_slope_2) * double(std::int32_t(c) - 30) +
                  double(f32_at(rdram, v + Vehicle::scaled_param)));
    } else {
        b = f32_at(rdram, factor_b_long);
    }
    set_f32(rdram, v + Vehicle::factor_b, b);
    // Reaching this line cancels a dash in progress, so vehicle_apply_forces does not raise the
    // top speed for it.
    mem_b(rdram, v + Vehicle::dash_frames) = 0;
}

// Sums force F and torque T in world axes from the state at the start of the step, then hands them
// to vehicle_integrate_motion, which changes the velocities. Most terms carry the common factor K,
// so a new force term has to be scaled to match.
KRAVEL_FUNC(vehicle_apply_forces) {
    const std::uint32_t v = arg(ctx, 0), params = mem_w(rdram, v + Vehicle::params);
    Frame frame(ctx, 0x60);
    const std::uint32_t force_at = frame.local(0x10), torque_at = frame.local(0x20);
    Vec3 F{0.0f, 0.0f, 0.0f}, T{0.0f, 0.0f, 0.0f};
    set_vec(rdram, force_at, F);
    set_vec(rdram, torque_at, T);

    const std::uint32_t s = status_word(rdram, v);
    const bool grounded = (s & status::grounded) != 0, fast = (s & status::fast) != 0;
    const double K = f64_at(rdram, force_scale);
    const Vec3 R = vec_at(rdram, v + Vehicle::body_axes), U = vec_at(rdram, v + Vehicle::body_axes + 12),
               A = vec_at(rdram, v + Vehicle::body_axes + 24);
    const float v_side = f32_at(rdram, v + Vehicle::body_velocity), v_up = f32_at(rdram, v + Vehicle::body_velocity + 4),
                v_fwd = f32_at(rdram, v + Vehicle::body_velocity + 8);
    const float u = f32_at(rdram, v + Vehicle::steering), w = f32_at(rdram, v + Vehicle::pitch_input);
    const std::uint32_t level = mem_b(rdram, v + Vehicle::handling);
    const bool boost = mem_b(rdram, v + Vehicle::boost) != 0;

    // Gravity.
    if (!(fast && !grounded)) F.y = float(f64_at(rdram, gravity) + 0.0);

    // Top speed and its factor by the game type.
    float top = f32_at(rdram, params + P::top_speed), k = 1.0f;
    const std::uint32_t g = mem_b(rdram, game_type);
    const std::int32_t n = mem_b(rdram, v + Vehicle::setup_number);
    if (g < 11) {
        switch (g) {
        case 1:
        case 3:
        case 7:
        case 8:
            // The first vehicle is exempt, and so are vehicles whose setup number is more than one
            // below its own. For the rest k runs linearly from top_factor_first at n = 1 to
            // top_factor_last at n = 9; n = 5 gives their mean. k scales the thrust, not the top
            // speed or the stored speed.
            if (v != vehicles && n - std::int32_t(mem_b(rdram, vehicles + Vehicle::setup_number)) >= -1) {
                const float x = float(n - 1) / 8.0f;
                k = float(f64_at(rdram, top_factor_first) * (1.0 - double(x)) + f64_at(rdram, top_factor_last) * double(x));
            }
            break;
        case 5:
            if (mem_b(rdram, game_option_26) == 1 && n >= 2) k = f32_at(rdram, top_factor_type_5);
            break;
        case 0:
        case 2:
        case 4:
        case 6:
        case 9:
        case 10: break;
        }
    }
    // The factors multiply: boost on ordinary ground gives 1.5 * 0.75 = 1.125 times the top speed,
    // and a dash makes that 4.5.
    if (boost) top = float(double(top) * 1.5);
    if (grounded) {
        if (s & status::node_type_7) {
            top = float(double(top) * 1.5);
        } else if (s & status::node_type_8) {
            const double ny = f32_at(rdram, v + Vehicle::ground_plane + 4);
            // On node type 8 the slope of the ground plane decides: a normal's y strictly inside
            // either window gives the raised top speed, and other slopes give the ordinary ground
            // value.
            const bool inside = (f64_at(rdram, window_1_low) < ny && ny < f64_at(rdram, window_1_high)) ||
                                (f64_at(rdram, window_2_low) < ny && ny < f64_at(rdram, window_2_high));
            top = float(double(top) * (inside ? 1.5 : 0.75));
        } else {
            top = float(double(top) * 0.75);
        }
    }

    // Dash counter and dash load.
    const std::uint8_t dash = mem_b(rdram, v + Vehicle::dash_frames);
    float load = f32_at(rdram, v + Vehicle::dash_load);
    // The old counter value is tested, so this frame still gets the fourfold top speed when the
    // counter runs out or is cleared below. The speed jumps straight to the new top.
    if (dash > 0) {
        top = float(double(top) * 4.0);
        mem_b(rdram, v + Vehicle::dash_frames) = std::uint8_t(dash - 1);
        set_f32(rdram, v + Vehicle::speed, top);
        load = load + f32_at(rdram, params + P::dash_rise);
        // Going past 80 ends the dash and sets the load to 500, which takes far longer to drain
        // than a load that stayed below the limit.
        if (load > 80.0f) {
            load = 500.0f;
            mem_b(rdram, v + Vehicle::dash_frames) = 0;
        }
        set_f32(rdram, v + Vehicle::dash_load, load);
    } else if (load > 0.0f) {
        // dash_fall is a multiple of dash_rise, not an amount of its own. With a rise of 2 and a
        // fall of 0.5 the load drops 1 per frame, or 4 in a section.
        float fall = f32_at(rdram, params + P::dash_fall);
        if (s & status::section) fall = fall * 4.0f;
        load = load - fall * f32_at(rdram, params + P::dash_rise);
        if (load < 0.0f) load = 0.0f;
        set_f32(rdram, v + Vehicle::dash_load, load);
    }

    // Speed.
    float speed = f32_at(rdram, v + Vehicle::speed);
    // A speed above top, as after a dash, is not cut to top. It takes the else branch and loses
    // speed_loss per frame, even with the throttle held.
    if (mem_b(rdram, v + Vehicle::throttle) != 0 && speed <= top) {
        speed = boost ? float(double(speed) + f64_at(rdram, boost_step)) : speed + f32_at(rdram, speed_step);
        if (speed > top) speed = top;
    } else {
        speed = speed - f32_at(rdram, speed_loss);
        if (speed < 0.0f) speed = 0.0f;
    }
    set_f32(rdram, v + Vehicle::speed, speed);

    // Thrust along the forward axis.
    const double thrust = K * double(speed * k);
    F.x = float(thrust * double(A.x) + double(F.x));
    F.y = float(thrust * double(A.y) + double(F.y));
    F.z = float(thrust * double(A.z) + double(F.z));

    // Push from a standstill.
    if (v_fwd <= 1.0f && mem_b(rdram, v + Vehicle::push_counter) != 0) {
        F.x = float(double(F.x) + f64_at(rdram, push_force) * double(A.x));
        F.y = float(double(F.y) + f64_at(rdram, push_force + 8) * double(A.y));
        F.z = float(double(F.z) + f64_at(rdram, push_force + 16) * double(A.z));
    }

    // Climb force from the stick y value.
    const float c_vert = f32_at(rdram, v + Vehicle::vertical_coefficient);
    // The sign is flipped, so a negative pitch_input gives a positive q. With no input q is 0 and
    // the climb force vanishes whatever m is.
    const float q = float(double(-w) / 20.0);
    float m;
    if (!fast) {
        // The coefficient depends on state: below the fast state it is doubled under input, in
        // fast flight it grows with forward speed, and on the ground it differs for each direction
        // of the stick.
        m = w != 0.0f ? float(double(c_vert) * 2.0) : c_vert;
    } else if (!grounded) {
        const double c = f64_at(rdram, level != 0 ? climb_airborne_handling : climb_airborne);
        m = float(double(v_fwd) * c * 1.0 * double(c_vert));
    } else if (w < 0.0f) {
        m = float(f64_at(rdram, climb_grounded_down) * double(v_fwd) * double(c_vert));
    } else if (w > 0.0f) {
        m = float(f64_at(rdram, climb_grounded_up) * double(c_vert));
    } else {
        m = c_vert;
    }
    add_scaled(F, U, float(double(m) * double(q) * K));

    // Hover spring and damping.
    const Vec3 N = vec_at(rdram, v + Vehicle::ground_plane);
    const Vec3 V = vec_at(rdram, v + Vehicle::velocity);
    if (grounded) {
        const double H = f64_at(rdram, hover_height);
        float h = f32_at(rdram, v + Vehicle::height);
        if (double(h) > H) {
            h = f32_at(rdram, hover_height_high);
        } else if (h < 0.0f) {
            h = 0.0f;
        }
        // The height is clamped first, which bounds the spring. At h equal to hover_offset the
        // lift along the ground normal is K, and it grows as the vehicle sinks. hover_offset must
        // differ from hover_height, or the divisor is 0.
        const float lift = float((H - double(h)) * K);
        add_scaled(F, N, float(double(lift) / (H - double(f32_at(rdram, v + Vehicle::hover_offset)))));
        // The damping opposes the velocity along the ground normal, so motion along the surface is
        // not slowed by it.
        const float d = f32_at(rdram, v + Vehicle::hover_damping) * -dot(V, N);
        add_scaled(F, N, float(double(d) * K));
    }

    // Attitude torques and angular damping.
    const float j = (s & status::node_type_7) ? 200.0f : 100.0f;
    T.x = T.x + f32_at(rdram, v + Vehicle::attitude_side) * j;
    T.y = T.y + f32_at(rdram, v + Vehicle::heading) * j * f32_at(rdram, v + Vehicle::heading_gain);
    T.z = T.z + f32_at(rdram, v + Vehicle::attitude_forward) * j;
    const Vec3 omega = vec_at(rdram, v + Vehicle::angular_velocity);
    // vehicle_integrate_motion adds T / 30, so this term alone removes two thirds of the angular
    // velocity per frame: 3 gives -60, a change of -2, and leaves 1.
    T.x = T.x + omega.x * -20.0f;
    T.y = T.y + omega.y * -20.0f;
    T.z = T.z + omega.z * -20.0f;

    // Side and forward drag.
    const float c_side = f32_at(rdram, v + Vehicle::factor_a);
    add_scaled(F, R, float(double(-c_side * v_side) * K));
    float e = float(double(-f32_at(rdram, v + Vehicle::factor_b) * v_fwd) * K);
    if (v_fwd < 0.0f) e = float(f64_at(rdram, reverse_drag) * double(e));
    add_scaled(F, A, e);

    // Vertical drag in the air.
    if (fast && !grounded) add_scaled(F, U, float(double(-c_vert * v_up) * K));

    // Yaw from the stick x value.
    const float r = float(double(u) / 20.0);
    float yaw;
    // The yaw rate is 3 * v_fwd from speed 8 up, so 24 at 8. Below that it falls from
    // low_speed_yaw at standstill towards 0 near 8, so there is a jump at the boundary.
    if (v_fwd >= 8.0f) {
        yaw = v_fwd * 90.0f / 30.0f;
    } else {
        yaw = float((8.0 - double(v_fwd)) * 3.75 * f64_at(rdram, low_speed_yaw) / 30.0);
    }
    const float yaw_limit = f32_at(rdram, params + P::yaw_limit);
    if (yaw > yaw_limit) yaw = yaw_limit;
    if (yaw < -yaw_limit) yaw = -yaw_limit;
    // The limit applies before this step. The steering value, r * 20, and the handling level
    // multiply the limited rate, so the final torque can exceed yaw_limit.
    yaw = float(double(r) * 20.0 * double(yaw));
    if (level != 0) yaw = float(double(f32_at(rdram, params + P::yaw_per_level)) * double(level) / 10.0 * double(yaw));
    T.y = T.y - yaw;

    // Steering force.
    float a = float(double(v_fwd) * f64_at(rdram, steering_speed));
    if (a > 10.0f) a = 10.0f;
    // Steering saturates at 10 either way, so u = 15 acts like u = 10 and gives b = -1. The force
    // also scales with factor_a, so a vehicle with little side drag gets little steering force.
    float steer = -u;
    if (steer > 10.0f) steer = 10.0f;
    if (steer < -10.0f) steer = -10.0f;
    const double b = double(steer) / 10.0;
    add_scaled(F, R, float(double(c_side * a) * b * K));

    // Contact forces.
    if (face_contact_active(s)) {
        float c = f32_at(rdram, face_push);
        if (s & status::gauge_full) c = float(double(c) * 3.0);
        add_scaled(F, vec_at(rdram, v + Vehicle::face_contact), c);
    } else if (vehicle_code(s) != 0) {
        add_scaled(F, vec_at(rdram, v + Vehicle::vehicle_contact), f32_at(rdram, vehicle_push));
    } else if (s & status::plane_contact) {
        add_scaled(F, vec_at(rdram, v + Vehicle::plane_contact), f32_at(rdram, plane_push));
    }

    // Yaw alignment along a wall.
    if (face_contact_active(s) || (s & status::plane_contact)) {
        const Vec3 G = vec_at(rdram, v + Vehicle::guide);
        const float p = dot(U, G);
        // Alignment needs a guide vector roughly at right angles to the up axis. Their cross
        // product Q then runs along the wall, and its length is checked before dividing.
        if (p < 0.5f && p > -0.5f) {
            Vec3 Q{G.y * U.z - G.z * U.y, G.z * U.x - G.x * U.z, G.x * U.y - G.y * U.x};
            const float l = std::sqrt(dot(Q, Q));
            if (l != 0.0f) {
                Q = {Q.x / l, Q.y / l, Q.z / l};
                const float qa = dot(Q, A);
                float turn;
                if (qa > 0.5f || qa < -0.5f) {
                    float sigma = dot(Q, R);
                    // Rounding can push the dot product of two unit vectors just past 1, outside
                    // the domain of the arc sine.
                    if (sigma > 1.0f) sigma = 1.0f;
                    if (sigma < -1.0f) sigma = -1.0f;
                    const float theta = arc_sine(rdram, ctx, sigma);
                    if (qa > 0.5f) {
                        // The two subtractions cancel the constant and leave theta here and -theta
                        // in the other branch, apart from rounding. The turn thus has the opposite
                        // sense when the vehicle faces against Q.
                        const double d1 = f64_at(rdram, align_forward_1) - double(theta);
                        const float d2 = float(f64_at(rdram, align_forward_1) - d1);
                        turn = float(f64_at(rdram, align_forward_2) * double(d2));
                    } else {
                        const double d1 = f64_at(rdram, align_backward_1) - double(theta);
                        const float d2 = float(d1 - f64_at(rdram, align_backward_1));
                        turn = float(f64_at(rdram, align_backward_2) * double(d2));
                    }
                } else {
                    // When the vehicle is nearly square to the wall neither direction is closer,
                    // so the steering chooses the turn.
                    turn = u / -20.0f;
                }
                if (turn > 1.0f) turn = 1.0f;
                if (turn < -1.0f) turn = -1.0f;
                T.y = float(double(T.y) + f64_at(rdram, align_torque) * (double(turn) * 20.0));
            }
        }
    }

    // The stack copies hold zeros until here, and the integration reads them by address, so the
    // totals must be stored before the call.
    set_vec(rdram, force_at, F);
    set_vec(rdram, torque_at, T);
    call(rdram, ctx, vehicle_update_attitude, v);
    call(rdram, ctx, vehicle_integrate_motion, v, force_at, torque_at);
}

KRAVEL_FUNC(vehicle_update_attitude) {
    const std::uint32_t v = arg(ctx, 0);
    const std::uint32_t s = status_word(rdram, v);
    const bool grounded = (s & status::grounded) != 0, fast = (s & status::fast) != 0;
    const bool level = mem_b(rdram, v + Vehicle::handling) != 0;
    const float u = f32_at(rdram, v + Vehicle::steering), w = f32_at(rdram, v + Vehicle::pitch_input);
    std::uint32_t contact = 0;
    if (face_contact_active(s)) {
        contact = v + Vehicle::face_contact;
    } else if (vehicle_code(s) != 0) {
        contact = v + Vehicle::vehicle_contact;
    }

    // The multiplier is the bank angle in degrees at which the spring rests for a steering value
    // of 20: 20 * 30 / 20 * 20 = 600, and 600 / 30 = 20.
    const float mb = (grounded || !fast) ? (level ? 30.0f : 20.0f) : (level ? 90.0f : 50.0f);
    float bank = float(double(u) * 30.0 / 20.0) * mb;
    // The contact's share along the side axis is subtracted for bank, while its share along the
    // forward axis is added for pitch.
    if (contact != 0) bank = bank - f32_at(rdram, bank_coupling) * dot(vec_at(rdram, contact), vec_at(rdram, v + Vehicle::body_axes));
    spring(rdram, v + Vehicle::bank, v + Vehicle::attitude_rates, bank, true);

    const bool slow = f32_at(rdram, v + Vehicle::body_velocity + 8) < 30.0f;
    const float mp = (grounded || slow) ? (level ? 15.0f : 10.0f) : (level ? 40.0f : 25.0f);
    float pitch = float(double(w) * 1.5) * mp;
    if (contact != 0) {
        pitch = pitch + f32_at(rdram, pitch_coupling) * dot(vec_at(rdram, contact), vec_at(rdram, v + Vehicle::body_axes + 24));
    }
    spring(rdram, v + Vehicle::pitch, v + Vehicle::attitude_rates + 4, pitch, false);

    float jitter = f32_at(rdram, v + Vehicle::jitter);
    if (mem_b(rdram, v + Vehicle::boost) == 0) {
        jitter = 0.0f;
    } else if (jitter == 0.5f || jitter == 0.0f) {
        jitter = -0.5f;
    } else if (jitter == -0.5f) {
        jitter = 0.5f;
    }
    set_f32(rdram, v + Vehicle::jitter, jitter);
}

KRAVEL_FUNC(vehicle_integrate_motion) {
    const std::uint32_t v = arg(ctx, 0), force_at = arg(ctx, 1), torque_at = arg(ctx, 2);
    const std::uint32_t params = mem_w(rdram, v + Vehicle::params);
    const Vec3 F = vec_at(rdram, force_at), T = vec_at(rdram, torque_at);
    Vec3 V = vec_at(rdram, v + Vehicle::velocity);
    V.x = V.x + f32_at(rdram, force_to_velocity) * F.x;
    V.y = V.y + f32_at(rdram, force_to_velocity + 4) * F.y;
    V.z = V.z + f32_at(rdram, force_to_velocity + 8) * F.z;
    const float l = std::sqrt(dot(V, V)), limit = f32_at(rdram, params + P::speed_limit);
    // Scaling the whole vector keeps its direction: with a limit of 50, (60, 0, 80) has length 100
    // and becomes (30, 0, 40).
    if (l > limit) {
        const float c = limit / l;
        V = {V.x * c, V.y * c, V.z * c};
    }
    // The contact scale comes after the limit and applies again on each frame of contact, so its
    // effect compounds.
    if (face_contact_active(status_word(rdram, v))) {
        const float c = f32_at(rdram, params + P::contact_scale);
        V = {V.x * c, V.y * c, V.z * c};
    }
    set_vec(rdram, v + Vehicle::velocity, V);
    Vec3 omega = vec_at(rdram, v + Vehicle::angular_velocity);
    omega = {omega.x + T.x / 30.0f, omega.y + T.y / 30.0f, omega.z + T.z / 30.0f};
    set_vec(rdram, v + Vehicle::angular_velocity, omega);
    // The turn for this frame is taken from the updated angular velocity, so it must follow the
    // line that adds the torque.
    set_vec(rdram, v + Vehicle::turn_side, {omega.x / 30.0f, omega.y / 30.0f, omega.z / 30.0f});
}
