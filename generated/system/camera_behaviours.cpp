// The camera behaviours: the three race intros that hand over to the chase view, the chase and
// far chase, the in-car view, the turntable, the plain frame view, the two free cameras on player
// 2's controller, and the rigs of the special game modes (orbits and the scripted camera).
#include <cmath>

#include "system/camera_common.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::system::camera;

namespace {

// The game's data.
constexpr std::uint32_t up_default = 0x80095200;
constexpr std::uint32_t rad_to_deg = 0x80095210, turntable_step = 0x80095218, flyby_step = 0x80095230,
                        swoop_yaw_step = 0x80095238, swoop_shift = 0x80095240, swoop_pitch_step = 0x80095248,
                        fly_slow_step = 0x80095298;
constexpr std::uint32_t descent_forward = 0x80095220, flyby_forward = 0x80095224, flyby_height_one = 0x80095228,
                        flyby_height = 0x8009522C, in_car_low = 0x80095250, in_car_high = 0x80095254;
constexpr std::uint32_t orbit_rates = 0x80095258;   // eight doubles
constexpr std::uint32_t scripted_up = 0x80095400;
constexpr std::uint32_t orbit_steps = 0x80095410;   // three doubles

constexpr std::uint16_t button_a = 0x8000, button_b = 0x4000, button_z = 0x2000, dpad_up = 0x0800,
                        dpad_down = 0x0400, dpad_left = 0x0200, dpad_right = 0x0100, c_up = 0x0008, c_down = 0x0004;

std::uint32_t vehicle_of(std::uint8_t* rdram, std::uint32_t r) { return mem_w(rdram, r + rig::vehicle); }

void approach3(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t v, std::uint32_t target, std::int32_t steps) {
    call_at(rdram, ctx, fn::vec3f_approach, v, target, std::uint32_t(steps));
}
void approach(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t at, float target, std::int32_t steps) {
    call_at(rdram, ctx, fn::float_approach, at, bits_of(target), std::uint32_t(steps));
}

void follow(std::uint8_t* rdram, std::uint32_t r) { copy3(rdram, r + rig::focus, vehicle_of(rdram, r) + 0x98); }

void snap_frames(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t r) {
    const std::uint32_t v = vehicle_of(rdram, r);
    approach3(rdram, ctx, r + rig::eye_frame, v + 0x158, 1);
    approach3(rdram, ctx, r + rig::eye_frame + 12, v + 0x1C8, 1);
    approach3(rdram, ctx, r + rig::target_frame, v + 0x158, 1);
    approach3(rdram, ctx, r + rig::target_frame + 12, v + 0x1C8, 1);
    approach3(rdram, ctx, r + rig::up, up_default, 1);
}

void intro_ease(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t r) {
    approach(rdram, ctx, r + rig::eye_offset + 4, 1.5f, 15);
    approach(rdram, ctx, r + rig::eye_offset, -5.5f, 15);
}

void hand_over(std::uint8_t* rdram, std::uint32_t r) {
    mem_w(rdram, r + rig::behaviour) = fn::chase;
    mem_h(rdram, r + rig::flags) |= 1;
}

// The intros' placement on their snap frame.
void intro_snap(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t r, std::uint32_t forward) {
    snap_frames(rdram, ctx, r);
    approach(rdram, ctx, r + rig::tracked_value, fget(rdram, vehicle_of(rdram, r) + 0x1FC), 1);
    fset(rdram, r + rig::eye_offset + 4, 31.5f);
    fset(rdram, r + rig::eye_offset, fget(rdram, forward));
    fset(rdram, r + rig::target_offset + 4, 1.5f);
    fset(rdram, r + rig::target_offset, 50.0f);
}

void finish(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t r) {
    call_at(rdram, ctx, fn::default_behaviour, r);
    call_at(rdram, ctx, fn::update_tail, r);
}
void frame_finish(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t r) {
    call_at(rdram, ctx, fn::frame_solver, r);
    finish(rdram, ctx, r);
}
void orbit_finish(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t r) {
    call_at(rdram, ctx, fn::orbit_solver, r);
    finish(rdram, ctx, r);
}

void chase(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t r, double k_normal, double k_boost) {
    const std::uint32_t v = vehicle_of(rdram, r);
    follow(rdram, r);
    approach3(rdram, ctx, r + rig::eye_frame + 12, v + 0x1C8, 30);
    approach3(rdram, ctx, r + rig::eye_frame, v + 0x158, 5);
    approach3(rdram, ctx, r + rig::target_frame + 12, v + 0x1C8, 30);
    approach3(rdram, ctx, r + rig::target_frame, v + 0x158, 1);
    approach(rdram, ctx, r + rig::eye_offset + 4, fget(rdram, addr::chase_params + 4), 5);
    const double k = mem_b(rdram, v + 0x55) != 0 ? k_boost : k_normal;
    approach(rdram, ctx, r + rig::eye_offset, float(double(fget(rdram, addr::chase_params)) * k), 5);
    approach(rdram, ctx, r + rig::target_offset + 4, fget(rdram, addr::chase_params + 0xC), 5);
    approach(rdram, ctx, r + rig::target_offset, fget(rdram, addr::chase_params + 8), 5);
    approach3(rdram, ctx, r + rig::up, up_default, 10);
    frame_finish(rdram, ctx, r);
}

bool shifted_selection(std::uint8_t* rdram) {
    const std::int8_t s = std::int8_t(mem_b(rdram, addr::vehicle_select_1));
    return s >= 5 && s <= 7;
}

// The free orbit's yaw, pitch and distance into a point: x and y added, z subtracted.
void free_point(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t out, std::uint32_t focus,
                std::uint32_t params) {
    const float yaw = fget(rdram, params), pitch = fget(rdram, params + 4), dist = fget(rdram, params + 8);
    const float cos_p = call_float(rdram, ctx, fn::cosf, pitch);
    const float sin_y = call_float(rdram, ctx, fn::sinf, yaw);
    const float sin_p = call_float(rdram, ctx, fn::sinf, pitch);
    const float cos_y = call_float(rdram, ctx, fn::cosf, yaw);
    fset(rdram, out, fget(rdram, focus) + (dist * cos_p) * sin_y);
    fset(rdram, out + 4, fget(rdram, focus + 4) + dist * sin_p);
    fset(rdram, out + 8, fget(rdram, focus + 8) - (dist * cos_p) * cos_y);
}

// The orbit of the special modes with its two state floats and step.
void special_orbit(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t r, std::uint32_t state, double k) {
    const float a = fget(rdram, state), b = fget(rdram, state + 4);
    set3(rdram, r + rig::eye_offset, 50.0f - b, a, 3.5f);
    set3(rdram, r + rig::target_offset, 0.0f, 0.0f, 0.0f);
    float next_a = float(double(a) - 2.0);
    if (!(next_a > 0.0f)) next_a = 360.0f;
    fset(rdram, state, next_a);
    float next_b = float(k + double(b));
    if (!(next_b > 0.0f)) next_b = 0.0f;
    fset(rdram, state + 4, next_b);
    set3(rdram, r + rig::up, 0.0f, 1.0f, 0.0f);
    follow(rdram, r);
    orbit_finish(rdram, ctx, r);
}

// A snap clears the flags and the behaviour's state floats.
void special_snap(std::uint8_t* rdram, std::uint32_t r, std::uint32_t state) {
    if (mem_h(rdram, r + rig::flags) == 0) return;
    mem_h(rdram, r + rig::flags) = 0;
    fset(rdram, state, 0.0f);
    fset(rdram, state + 4, 0.0f);
}

void gated_orbit(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t r, std::uint32_t state, std::uint32_t step,
                 std::uint32_t gate) {
    Frame frame(ctx, 0x18);
    special_snap(rdram, r, state);
    if (mem_b(rdram, gate) == 1) {
        special_orbit(rdram, ctx, r, state, dget(rdram, step));
        return;
    }
    follow(rdram, r);
    copy3(rdram, r + rig::target, r + rig::focus);
    finish(rdram, ctx, r);
}

} // namespace

KRAVEL_FUNC(func_80007AB0) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t v = vehicle_of(rdram, r);
    follow(rdram, r);
    set3(rdram, r + rig::target_offset, 0.0f, 0.0f, 0.0f);
    fset(rdram, r + rig::eye_offset + 8, 4.0f);
    fset(rdram, r + rig::eye_offset, 25.0f);
    if (mem_h(rdram, r + rig::flags) & 1) {
        mem_h(rdram, r + rig::flags) &= std::uint16_t(~1);
        ctx->f12.fl = fget(rdram, v + 0x158);
        ctx->f14.fl = fget(rdram, v + 0x160);
        get_function(fn::atan2f_approx)(rdram, ctx);
        const float angle = float(dget(rdram, rad_to_deg) * double(ctx->f0.fl));
        fset(rdram, r + rig::eye_offset + 4, angle + 180.0f);
        approach3(rdram, ctx, r + rig::up, up_default, 1);
    } else {
        fset(rdram, r + rig::eye_offset + 4,
             float(double(fget(rdram, r + rig::eye_offset + 4)) - dget(rdram, turntable_step)));
    }
    orbit_finish(rdram, ctx, r);
}

KRAVEL_FUNC(func_80007BB0) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::int32_t f = std::int32_t(mem_w(rdram, addr::race_state));
    if (f == 0) intro_snap(rdram, ctx, r, descent_forward);
    if (f >= 110) {
        hand_over(rdram, r);
    } else {
        intro_ease(rdram, ctx, r);
    }
    follow(rdram, r);
    frame_finish(rdram, ctx, r);
}

KRAVEL_FUNC(func_80007D08) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t f = mem_w(rdram, addr::race_state);
    if (f == 0) {
        fset(rdram, addr::flyby_z, 540.0f);
    } else if (f >= 280 || (mem_h(rdram, addr::race_flags) & 0x4000) != 0) {
        hand_over(rdram, r);
    } else if (f >= 180) {
        intro_ease(rdram, ctx, r);
        follow(rdram, r);
        call_at(rdram, ctx, fn::frame_solver, r);
    } else if (f == 179) {
        intro_snap(rdram, ctx, r, flyby_forward);
        follow(rdram, r);
        call_at(rdram, ctx, fn::frame_solver, r);
    } else {
        const float h = fget(rdram, std::int8_t(mem_b(rdram, addr::course)) == 1 ? flyby_height_one : flyby_height);
        const float z = fget(rdram, addr::flyby_z);
        set3(rdram, r + rig::eye, -139.0f, h, z);
        set3(rdram, r + rig::target, -139.0f, h, z + 10.0f);
        set3(rdram, r + rig::up, 0.0f, 1.0f, 0.0f);
        float next = float(double(z) + dget(rdram, flyby_step));
        if (next >= 700.0f) next = 700.0f;
        fset(rdram, addr::flyby_z, next);
    }
    finish(rdram, ctx, r);
}

KRAVEL_FUNC(func_80007FA0) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t f = mem_w(rdram, addr::race_state);
    if (f == 0) {
        fset(rdram, addr::swoop_pitch, 50.0f);
        fset(rdram, addr::swoop_yaw, 0.0f);
        finish(rdram, ctx, r);
        return;
    }
    if (f >= 151 || (mem_h(rdram, addr::race_flags) & 0x4000) != 0) {
        mem_h(rdram, r + rig::flags) |= 1;
        mem_w(rdram, r + rig::behaviour) = fn::chase;
        follow(rdram, r);
        snap_frames(rdram, ctx, r);
        fset(rdram, r + rig::eye_offset + 8, 0.0f);
        fset(rdram, r + rig::eye_offset, shifted_selection(rdram) ? -4.688f : -3.488f);
        mem_w(rdram, r + rig::eye_offset + 4) = 0x3E89374C;   // 0.268
        fset(rdram, r + rig::target_offset, 0.0f);
        fset(rdram, r + rig::target_offset + 4, 0.0f);
        frame_finish(rdram, ctx, r);
        return;
    }
    double shift;
    if (f < 76) {
        const float p = fget(rdram, addr::swoop_pitch);
        const double step = dget(rdram, swoop_pitch_step);
        fset(rdram, r + rig::eye_offset, p);
        set3(rdram, r + rig::target_offset, 0.0f, 0.0f, 0.0f);
        fset(rdram, r + rig::eye_offset + 8, 3.5f);
        fset(rdram, r + rig::eye_offset + 4, 90.0f);
        float next = float(double(p) - step);
        if (next <= -5.0f) next = -5.0f;
        fset(rdram, addr::swoop_pitch, next);
        shift = step;
    } else {
        fset(rdram, r + rig::eye_offset, fget(rdram, addr::swoop_pitch));
        fset(rdram, r + rig::eye_offset + 8, 3.5f);
        set3(rdram, r + rig::target_offset, 0.0f, 0.0f, 0.0f);
        const float yaw = fget(rdram, addr::swoop_yaw);
        fset(rdram, r + rig::eye_offset + 4, yaw + 90.0f);
        float next = float(double(yaw) - dget(rdram, swoop_yaw_step));
        if (next <= -90.0f) next = -90.0f;
        fset(rdram, addr::swoop_yaw, next);
        shift = dget(rdram, swoop_shift);
    }
    set3(rdram, r + rig::up, 0.0f, 1.0f, 0.0f);
    follow(rdram, r);
    if (shifted_selection(rdram)) fset(rdram, r + rig::focus + 8, float(double(fget(rdram, r + rig::focus + 8)) + shift));
    orbit_finish(rdram, ctx, r);
}

KRAVEL_FUNC(func_80008330) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t v = vehicle_of(rdram, r);
    follow(rdram, r);
    approach3(rdram, ctx, r + rig::eye_frame, v + 0x1BC, 1);
    approach3(rdram, ctx, r + rig::eye_frame + 12, v + 0x1B0, 1);
    approach3(rdram, ctx, r + rig::target_frame, v + 0x1BC, 3);
    approach3(rdram, ctx, r + rig::target_frame + 12, v + 0x1B0, 1);
    approach3(rdram, ctx, r + rig::up, v + 0x1B0, 5);
    const float x = fget(rdram, r + rig::up), y = fget(rdram, r + rig::up + 4), z = fget(rdram, r + rig::up + 8);
    if (std::sqrt((x * x + y * y) + z * z) == 0.0f) copy3(rdram, r + rig::up, v + 0x1B0);
    approach(rdram, ctx, r + rig::eye_offset, 0.0f, 5);
    approach(rdram, ctx, r + rig::eye_offset + 4, 0.0f, 5);
    approach(rdram, ctx, r + rig::target_offset, 1.0f, 5);
    const bool low = std::int16_t(mem_h(rdram, v + 0x36)) < 0;
    approach(rdram, ctx, r + rig::target_offset + 4, fget(rdram, low ? in_car_low : in_car_high), 5);
    frame_finish(rdram, ctx, r);
}

KRAVEL_FUNC(func_800084AC) {
    Frame frame(ctx, 0x18);
    chase(rdram, ctx, arg(ctx, 0), 1.0, 1.5);
}

KRAVEL_FUNC(func_800085F0) {
    Frame frame(ctx, 0x18);
    chase(rdram, ctx, arg(ctx, 0), 1.5, 2.25);
}

KRAVEL_FUNC(func_8000874C) {
    Frame frame(ctx, 0x18);
    frame_finish(rdram, ctx, arg(ctx, 0));
}

KRAVEL_FUNC(func_8000877C) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint16_t b = std::uint16_t(call_at(rdram, ctx, fn::held_buttons, 1));
    const std::int32_t x = call_at(rdram, ctx, fn::stick_x, 1);
    const std::int32_t y = call_at(rdram, ctx, fn::stick_y, 1);
    const std::uint32_t p = addr::free_orbit_params;
    // Target (with Z) or eye parameters: yaw, pitch, distance; and their four rates.
    const std::uint32_t set = (b & button_z) ? p + 12 : p;
    const std::uint32_t rates = (b & button_z) ? orbit_rates : orbit_rates + 32;
    const auto grow = [&](std::uint32_t at, double rate, double by) {
        fset(rdram, at, float(double(fget(rdram, at)) + rate * by));
    };
    if (b & button_a) grow(set + 8, dget(rdram, rates), double(fget(rdram, set + 8)));
    if (b & button_b) grow(set + 8, -dget(rdram, rates + 8), double(fget(rdram, set + 8)));
    fset(rdram, set, float(double(fget(rdram, set)) - dget(rdram, rates + 16) * (double(x) / 20.0)));
    grow(set + 4, dget(rdram, rates + 24), double(y) / 20.0);
    follow(rdram, r);
    set3(rdram, r + rig::up, 0.0f, 1.0f, 0.0f);
    free_point(rdram, ctx, r + rig::eye, r + rig::focus, p);
    free_point(rdram, ctx, r + rig::target, r + rig::focus, p + 12);
    finish(rdram, ctx, r);
}

KRAVEL_FUNC(func_80008AF0) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t eye = addr::fly_camera_eye;
    if (mem_w(rdram, addr::fly_camera_started) == 0) {
        const std::uint32_t pos = vehicle_of(rdram, r) + 0x98;
        set3(rdram, eye, fget(rdram, pos), fget(rdram, pos + 4) + 5.0f, fget(rdram, pos + 8) + 5.0f);
        mem_w(rdram, addr::fly_camera_started) = 1;
    }
    const std::uint16_t b = std::uint16_t(call_at(rdram, ctx, fn::held_buttons, 1));
    const float step = (b & button_a) ? 10.0f : (b & button_b) ? float(dget(rdram, fly_slow_step)) : 1.0f;
    const auto move = [&](std::uint32_t at, float by) { fset(rdram, at, fget(rdram, at) + by); };
    if (b & dpad_left) move(eye, -step);
    if (b & dpad_right) move(eye, step);
    if (b & dpad_up) move(eye + 8, -step);
    if (b & dpad_down) move(eye + 8, step);
    if (b & c_down) move(eye + 4, -step);
    if (b & c_up) move(eye + 4, step);
    follow(rdram, r);
    copy3(rdram, r + rig::target, r + rig::focus);
    set3(rdram, r + rig::up, 0.0f, 1.0f, 0.0f);
    copy3(rdram, r + rig::eye, eye);
    finish(rdram, ctx, r);
}

KRAVEL_FUNC(func_8000CE40) {
    gated_orbit(rdram, ctx, arg(ctx, 0), addr::orbit_state, orbit_steps, addr::race_state + 0x58);
}

KRAVEL_FUNC(func_8000CFC4) {
    gated_orbit(rdram, ctx, arg(ctx, 0), addr::orbit_state + 8, orbit_steps + 8, addr::race_state + 0xAC);
}

KRAVEL_FUNC(func_8000D188) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    special_snap(rdram, r, addr::orbit_state + 16);
    special_orbit(rdram, ctx, r, addr::orbit_state + 16, dget(rdram, orbit_steps + 16));
}

KRAVEL_FUNC(func_8000D148) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, mem_b(rdram, addr::vehicles + 8) == 1 ? fn::scripted : fn::orbit_always, r);
}

KRAVEL_FUNC(func_8000D2B8) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    if (mem_h(rdram, r + rig::flags) != 0) {
        mem_h(rdram, r + rig::flags) = 0;
        fset(rdram, addr::scripted_state, 0.0f);
        fset(rdram, addr::scripted_state + 4, 0.0f);
        fset(rdram, addr::scripted_word, 5.0f);
    }
    approach3(rdram, ctx, r + rig::up, scripted_up, 1);
    copy3(rdram, r + rig::target, vehicle_of(rdram, r) + 0x98);
    const std::int8_t c = std::int8_t(mem_b(rdram, addr::course));
    const std::uint32_t n = mem_h(rdram, addr::vehicles + 0x42);
    const auto F = [&](std::uint32_t a) { return fget(rdram, a); };
    const auto eye = [&](float x, float y, float z) { set3(rdram, r + rig::eye, x, y, z); };
    switch (c) {
    case 0:
        if (n <= 7) eye(F(0x80095428), 10.0f, F(0x8009542C));
        else if (n <= 16) eye(-346.0f, 10.0f, F(0x80095430));
        else eye(F(0x80095434), 32.0f, F(0x80095438));
        break;
    case 1:
        if (n <= 6) eye(F(0x8009543C), F(0x80095440), F(0x80095444));
        else if (n <= 10) eye(F(0x80095448), F(0x8009544C), F(0x80095450));
        else eye(F(0x80095454), F(0x80095458), F(0x8009545C));
        break;
    case 2:
    case 4:
        if (n <= 10) eye(F(0x80095460), 10.0f, F(0x80095464));
        else if (n <= 16) eye(F(0x80095468), 20.0f, 302.0f);
        else eye(F(0x8009546C), 6.0f, F(0x80095470));
        break;
    case 3:
        if (n <= 4) eye(F(0x80095474), 16.0f, F(0x80095478));
        else if (n <= 6) eye(-135.0f, 18.0f, F(0x8009547C));
        else eye(-77.0f, -12.0f, F(0x80095480));
        break;
    case 5:
        if (n <= 4) eye(F(0x80095484), 16.0f, F(0x80095488));
        else if (n <= 105) eye(F(0x8009548C), 20.0f, F(0x80095490));
        else eye(F(0x80095494), 22.0f, 220.0f);
        break;
    default: break;
    }
    finish(rdram, ctx, r);
}
