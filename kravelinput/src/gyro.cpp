// Gyroscope bias calibration (stillness and sensor fusion) and gravity tracking.
#include "kravelinput/gyro.h"

#include <algorithm>
#include <cmath>

namespace kravelinput {

namespace {

// The gyro rates and the rotation rates derived from acceleration are in degrees per second, while
// the trigonometric functions take radians. These constants bridge the two.
constexpr float pi = 3.14159265358979f;
constexpr float degrees_per_radian = 180.0f / pi;

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length_sq(Vec3 a) { return dot(a, a); }
float length(Vec3 a) { return std::sqrt(length_sq(a)); }
bool is_zero(Vec3 a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }
bool equal(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// A zero vector stays zero.
Vec3 normalised(Vec3 a) {
    const float l = length(a);
    return l > 0.0f ? a * (1.0f / l) : a;
}
float lerp(float a, float b, float t) { return a + (b - a) * t; }
Vec3 lerp(Vec3 a, Vec3 b, float t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t)}; }
float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
Vec3 min3(Vec3 a, Vec3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vec3 max3(Vec3 a, Vec3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
float component(Vec3 v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
// The conditional yields a reference to one of the members, so the assignment writes into v. An
// index other than 0 or 1 means z.
void set_component(Vec3& v, int i, float value) { (i == 0 ? v.x : i == 1 ? v.y : v.z) = value; }

// Hamilton product. The order matters: mul(a, b) and mul(b, a) differ unless the rotations share
// an axis.
Quat mul(Quat a, Quat b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
Quat conjugate(Quat q) { return {q.w, -q.x, -q.y, -q.z}; }
// v turned by the inverse of p: the vector part of p* (0, v) p.
Vec3 turn(Vec3 v, Quat p) {
    const Quat r = mul(mul(conjugate(p), Quat{0.0f, v.x, v.y, v.z}), p);
    return {r.x, r.y, r.z};
}
// The angle is in radians and the axis should have unit length. A zero axis with a zero angle
// gives {1, 0, 0, 0}, the rotation that changes nothing, which is what a motionless step needs.
Quat axis_angle(Vec3 axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    return {std::cos(angle * 0.5f), axis.x * s, axis.y * s, axis.z * s};
}

// Clearing the count is enough to drop the old extremes and means, because add_still_sample
// overwrites them when window_samples is 0.
void reset_still_window(AutoCalibrationState& s) {
    s.window_samples = 0;
    s.window_time = 0.0f;
}

// A zero fusion_prev_accel makes the next calibrate_by_sensor_fusion call store its sample as a
// new starting point rather than compare it with a stale one. The confidence is left as it was.
void reset_sensor_fusion(AutoCalibrationState& s) {
    s.fusion_skipped_time = 0.0f;
    s.fusion_steady_time = 0.0f;
    s.fusion_smooth_gyro = {};
    s.fusion_accel_rotation = {};
    s.fusion_smooth_accel = {};
    s.fusion_prev_accel = {};
}

// The share of the old bias kept by one correction step.
float keep_factor(float half, float ease_in_time, float steady_time, float dt) {
    if (half <= 0.0f) {
        return 0.0f;
    }
    const float e = ease_in_time <= 0.0f ? -1.0f : -steady_time / ease_in_time;
    return std::exp2(e * dt / half);
}

} // namespace

// Manual calibration adds up many samples, while the automatic methods store one finished value
// with count 1, so the same division serves both. Three samples with sum_x = 6 give 2; no samples
// give a zero bias.
Vec3 GyroCalibration::bias() const {
    if (count < 1) {
        return {};
    }
    const float n = float(count);
    return {sum_x / n, sum_y / n, sum_z / n};
}

float GyroCalibration::gravity_length() const { return count < 1 ? 1.0f : sum_accel_magnitude / float(count); }

// These pointers refer to members of this same object. They must be set again whenever the members
// are copied from another GyroFusion.
void GyroFusion::bind() {
    motion.settings = &settings;
    auto_calibration.calibration = &calibration;
    auto_calibration.settings = &settings;
}

// Copying motion and auto_calibration also copies their pointers into other. The closing bind()
// turns them back to this object; without it, calibration here would write into the other object's
// data.
GyroFusion& GyroFusion::operator=(const GyroFusion& other) {
    settings = other.settings;
    gyro = other.gyro;
    raw_accel = other.raw_accel;
    motion = other.motion;
    calibration = other.calibration;
    auto_calibration = other.auto_calibration;
    calibration_mode = other.calibration_mode;
    manual_calibrating = other.manual_calibrating;
    bind();
    return *this;
}

void add_still_sample(AutoCalibrationState& s, Vec3 g, Vec3 a, float dt) {
    if (s.window_samples == 0) {
        s.min_gyro = s.max_gyro = s.mean_gyro = g;
        s.min_accel = s.max_accel = s.mean_accel = a;
        // The first acceleration of the window is kept so that the turn of gravity over the whole
        // window can be measured later.
        s.start_accel = a;
        s.window_samples = 1;
    } else {
        s.min_gyro = min3(s.min_gyro, g);
        s.max_gyro = max3(s.max_gyro, g);
        s.min_accel = min3(s.min_accel, a);
        s.max_accel = max3(s.max_accel, a);
        s.window_samples += 1;
        const float inv = 1.0f / float(s.window_samples);
        // Running mean without a stored sum. For 2, 4 and 6 it goes 2, then 2 + 2/2 = 3, then 3 +
        // 3/3 = 4.
        s.mean_gyro = s.mean_gyro + (g - s.mean_gyro) * inv;
        s.mean_accel = s.mean_accel + (a - s.mean_accel) * inv;
    }
    s.window_time += dt;
}

// Judges whether the controller lies still by comparing the spread of readings in a window with
// the smallest spread learned so far. Returns true only when a new bias was written. The window
// survives the calls that merely need more time and is thrown away as soon as an axis moves too
// much.
bool calibrate_by_stillness(AutoCalibrationState& s, Vec3 g, Vec3 a, float dt, bool use_gravity_rotation) {
    if ((is_zero(g) && is_zero(a)) || !s.calibration || !s.settings) {
        return false;
    }
    const GyroFusionSettings& cfg = *s.settings;
    const float climb = cfg.still_threshold_climb_rate * dt;
    const float growth = cfg.still_delta_growth_rate * dt;
    // Low confidence shortens the half time, so early corrections act fast and later ones slow
    // down. The value is taken before this call raises the confidence.
    const float half = cfg.still_half_time * s.confidence;

    add_still_sample(s, g, a, dt);

    // A range override of zero or more fixes the noise range on each call; a negative one leaves
    // it to be learned. The learned range grows a little per call until confidence reaches 1, so
    // that one unusually quiet window does not set the standard for good.
    if (cfg.still_gyro_range_override >= 0.0f) {
        s.min_gyro_range = {cfg.still_gyro_range_override, cfg.still_gyro_range_override, cfg.still_gyro_range_override};
    } else if (s.confidence < 1.0f) {
        s.min_gyro_range = s.min_gyro_range + Vec3{growth, growth, growth};
    }
    if (cfg.still_accel_range_override >= 0.0f) {
        s.min_accel_range = {cfg.still_accel_range_override, cfg.still_accel_range_override,
                             cfg.still_accel_range_override};
    } else if (s.confidence < 1.0f) {
        s.min_accel_range = s.min_accel_range + Vec3{growth, growth, growth};
    }

    // A short window has a small spread simply because it holds few samples, so it gives no
    // verdict yet.
    if (s.window_samples < cfg.still_min_samples || s.window_time < cfg.still_min_collect_time) {
        s.threshold = std::min(cfg.still_max_threshold, s.threshold + climb);
        return false;
    }

    const Vec3 rg = s.max_gyro - s.min_gyro;
    const Vec3 ra = s.max_accel - s.min_accel;
    // Lowering the learned range comes before the test, so an observed spread is never below it.
    // With a learned range of 0.5 and a threshold of 2, a spread of 0.9 passes and 1.1 fails.
    s.min_gyro_range = min3(s.min_gyro_range, rg);
    s.min_accel_range = min3(s.min_accel_range, ra);

    bool still = true;
    for (int i = 0; i < 3; ++i) {
        if (component(rg, i) > component(s.min_gyro_range, i) * s.threshold ||
            component(ra, i) > component(s.min_accel_range, i) * s.threshold) {
            still = false;
        }
    }
    if (!still) {
        // A positive still_steady_time means corrections ran since the last movement, so the
        // threshold was loose enough and is tightened, though not below 1. Without such
        // corrections it climbs instead, so that a noisy sensor can eventually pass.
        if (s.still_steady_time > 0.0f) {
            s.threshold = std::max(1.0f, s.threshold - cfg.still_threshold_drop);
            s.still_steady_time = 0.0f;
        } else {
            s.threshold = std::min(cfg.still_max_threshold, s.threshold + climb);
        }
        // The extremes can only widen, so a window that contains movement would go on failing if
        // it were kept.
        reset_still_window(s);
        s.steady = false;
        return false;
    }
    if (s.window_time < cfg.still_min_correct_time) {
        s.threshold = std::min(cfg.still_max_threshold, s.threshold + climb);
        s.steady = false;
        return false;
    }

    // The cap keeps the ratio in keep_factor at 1 or less.
    s.still_steady_time = std::min(s.still_steady_time + dt, cfg.still_ease_in_time);
    const Vec3 old = s.calibration->bias();
    const float keep = keep_factor(half, cfg.still_ease_in_time, s.still_steady_time, dt);
    // The third argument is the share of the old bias: 0 gives the window's mean and 1 leaves the
    // bias unchanged.
    Vec3 next = lerp(s.mean_gyro, old, keep);
    s.confidence = std::min(1.0f, s.confidence + dt * cfg.still_confidence_rate);

    // A slow, even turn also looks still, because the readings hardly vary. The change in the
    // direction of gravity since the window began exposes it: 2 degrees over 4 seconds is a rate
    // of 0.5, which is taken off the mean so that it is not learned as bias.
    if (use_gravity_rotation) {
        const Vec3 start = normalised(s.start_accel);
        const Vec3 n = normalised(a);
        Vec3 k = cross(n, start);
        const float k_sq = length_sq(k);
        // Parallel directions give a zero cross product. k then stays zero, and the division by
        // its length is avoided.
        if (k_sq > 0.0f) {
            const float angle = std::acos(std::clamp(dot(start, n), -1.0f, 1.0f)) * degrees_per_radian;
            k = k * (angle / s.window_time / std::sqrt(k_sq));
        }
        for (int i = 0; i < 3; ++i) {
            // Turning about the axis that gravity points along does not change the accelerometer
            // reading. An axis with a component above 0.7 therefore keeps the plain mean blended
            // above.
            if (std::fabs(component(n, i)) <= 0.7f) {
                set_component(next, i, lerp(component(s.mean_gyro, i) - component(k, i), component(old, i), keep));
            }
        }
    }

    GyroCalibration& c = *s.calibration;
    c.sum_x = next.x;
    c.sum_y = next.y;
    c.sum_z = next.z;
    c.sum_accel_magnitude = length(s.mean_accel);
    // A count of 1 makes the sums the values themselves and replaces samples added up by manual
    // calibration.
    c.count = 1;
    s.steady = true;
    return true;
}

// Estimates the bias while the controller moves, as the difference between the smoothed gyro rate
// and the rotation seen in the smoothed acceleration. Returns true only when the bias was written.
bool calibrate_by_sensor_fusion(AutoCalibrationState& s, Vec3 g, Vec3 a, float dt) {
    if (dt <= 0.0f) {
        return false;
    }
    // A zero previous acceleration marks the first sample after a reset. There is no direction to
    // compare with yet, so this call only stores one.
    if ((is_zero(g) && is_zero(a)) || is_zero(s.fusion_prev_accel)) {
        s.fusion_skipped_time = 0.0f;
        s.fusion_steady_time = 0.0f;
        s.fusion_prev_accel = a;
        s.fusion_smooth_accel = a;
        s.fusion_smooth_gyro = {};
        s.fusion_accel_rotation = {};
        return false;
    }
    // An unchanged acceleration shows no rotation to measure. Its time is saved and added to the
    // next changed sample: two skipped steps of 0.004 and a third of 0.004 give t = 0.012.
    if (equal(a, s.fusion_prev_accel)) {
        s.fusion_skipped_time += dt;
        return false;
    }
    if (!s.settings) {
        return false;
    }
    const GyroFusionSettings& cfg = *s.settings;
    const float t = dt + s.fusion_skipped_time;
    s.fusion_skipped_time = 0.0f;
    // The share of the old smoothed value. With a smoothing of 10 and t = 0.1 it is exp2(-1) =
    // 0.5.
    const float f = std::exp2(-cfg.fusion_smoothing * t);
    const float half = cfg.fusion_half_time * s.confidence;

    const Vec3 old_smooth_gyro = s.fusion_smooth_gyro;
    s.fusion_smooth_gyro = lerp(g, old_smooth_gyro, f);
    const Vec3 d = s.fusion_smooth_gyro - old_smooth_gyro;

    const Vec3 start = normalised(s.fusion_smooth_accel);
    const Vec3 m = lerp(a, s.fusion_smooth_accel, f);
    const Vec3 n = normalised(m);
    Vec3 k = cross(n, start);
    const float k_sq = length_sq(k);
    if (k_sq > 0.0f) {
        const float angle = std::acos(std::clamp(dot(start, n), -1.0f, 1.0f)) * degrees_per_radian;
        k = k * (angle / t / std::sqrt(k_sq));
    }
    s.fusion_accel_rotation = k;

    bool result = false;
    // The change of the smoothed gyro per second must stay low. A change of 0.5 within 0.01
    // seconds counts as 50; above the limit the ease-in starts again from zero.
    if (length(d) / t > cfg.fusion_max_angular_accel || !s.calibration) {
        s.fusion_steady_time = 0.0f;
    } else {
        s.fusion_steady_time = std::min(s.fusion_steady_time + t, cfg.fusion_ease_in_time);
        const Vec3 old = s.calibration->bias();
        const float keep = keep_factor(half, cfg.fusion_ease_in_time, s.fusion_steady_time, t);
        // If the gyro reports 5 about an axis and gravity shows a turn of 3, the remaining 2 is
        // taken as bias.
        const Vec3 target = s.fusion_smooth_gyro - k;
        const Vec3 v = lerp(target, old, keep);
        s.confidence = std::min(1.0f, s.confidence + t * cfg.fusion_confidence_rate);
        Vec3 bias;
        for (int i = 0; i < 3; ++i) {
            const float ni = std::fabs(component(n, i));
            // Here w is the extra share of the old bias. An axis across gravity (0) takes the full
            // correction, 0.2 takes four fifths of it, and above 0.7 the old bias stays, since the
            // accelerometer tells too little about that axis.
            const float w = ni > 0.7f ? 1.0f : ni;
            set_component(bias, i, lerp(component(v, i), component(old, i), w));
        }
        GyroCalibration& c = *s.calibration;
        c.sum_x = bias.x;
        c.sum_y = bias.y;
        c.sum_z = bias.z;
        c.sum_accel_magnitude = length(m);
        c.count = 1;
        result = true;
    }
    // Stored even when the correction was refused, so that the next rotation covers one step and
    // not the whole rejected movement.
    s.fusion_smooth_accel = m;
    s.fusion_prev_accel = a;
    s.steady = result;
    return result;
}

// Takes the calibrated rate in degrees per second, turns the orientation by it, then pulls the
// gravity estimate toward the accelerometer and levels the orientation with it. Without settings,
// the defaults apply.
void update_orientation(OrientationState& s, Vec3 c, Vec3 a, float gravity_length, float dt) {
    static const GyroFusionSettings default_settings{};
    const GyroFusionSettings& cfg = s.settings ? *s.settings : default_settings;

    const float rate_len = length(c);
    const float omega = rate_len * pi / 180.0f;
    const Vec3 u = rate_len > 0.0f ? c * (1.0f / rate_len) : c;
    const Quat r = axis_angle(u, omega * dt);
    s.orientation = mul(s.orientation, r);

    const float a_len = length(a);
    if (a_len > 0.0f) {
        // The controller has turned by r, so vectors held in its frame must be turned the opposite
        // way to keep pointing in the same direction in space.
        s.smooth_accel = turn(s.smooth_accel, r);
        const float f = s.short_half_time > 0.0f ? std::exp2(-dt / s.short_half_time) : 0.0f;
        // Holds the peak and lets it decay. With a value of 0.8, f = 0.5 and a new deviation of
        // 0.3, the result is 0.4. The deviation is measured before smoothing moves the average
        // toward the sample.
        s.shakiness = std::max(s.shakiness * f, length(a - s.smooth_accel));
        s.smooth_accel = lerp(a, s.smooth_accel, f);

        s.gravity = turn(s.gravity, r);
        // An accelerometer at rest reads opposite to gravity, hence the minus sign. The length
        // comes from calibration and not from this sample.
        const Vec3 measured = a * (-gravity_length / a_len);
        const Vec3 gap = measured - s.gravity;
        const float gap_len = length(gap);

        float speed;
        // Equal or reversed bounds would make the division below meaningless, so the speed
        // switches at a single point.
        if (cfg.gravity_shakiness_max <= cfg.gravity_shakiness_min) {
            speed = s.shakiness < cfg.gravity_shakiness_max ? cfg.gravity_still_speed : cfg.gravity_shaky_speed;
        } else {
            speed = lerp(cfg.gravity_still_speed, cfg.gravity_shaky_speed,
                         clamp01((s.shakiness - cfg.gravity_shakiness_min) /
                                 (cfg.gravity_shakiness_max - cfg.gravity_shakiness_min)));
        }
        // Slow rotation lowers the permitted correction speed, so that gravity does not visibly
        // drift while the controller is nearly at rest. A wide gap lifts this limit gradually, up
        // to the full speed.
        const float limit = std::max(omega * cfg.gravity_gyro_factor, cfg.gravity_min_speed);
        if (speed > limit) {
            float close;
            if (cfg.gravity_gyro_max <= cfg.gravity_gyro_min) {
                close = gap_len < cfg.gravity_gyro_max ? 0.0f : 1.0f;
            } else {
                close = clamp01((gap_len - cfg.gravity_gyro_min) / (cfg.gravity_gyro_max - cfg.gravity_gyro_min));
            }
            speed = lerp(limit, speed, close);
        }
        const Vec3 step = gap_len > 0.0f ? gap * (speed * dt / gap_len) : Vec3{};
        // A step that would reach or pass the measurement lands exactly on it, so the estimate
        // cannot swing back and forth around the target.
        if (length_sq(step) < gap_len * gap_len) {
            s.gravity = s.gravity + step;
        } else {
            s.gravity = measured;
        }

        const Vec3 down{0.0f, -1.0f, 0.0f};
        const Vec3 d = turn(normalised(s.gravity), s.orientation);
        // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN;
        // the clamp prevents that.
        const float e = std::acos(std::clamp(dot(down, d), -1.0f, 1.0f));
        const Vec3 v = normalised(cross(down, d));
        s.orientation = mul(s.orientation, axis_angle(v, e));

        // At rest the reading and gravity cancel out, leaving only the acceleration caused by
        // movement.
        s.accel = a + s.gravity;
    } else {
        s.gravity = turn(s.gravity, r);
        s.accel = s.gravity;
    }

    // Repeated multiplication lets the length drift from 1 through rounding. A zero or non-finite
    // length cannot be scaled back, so the orientation starts over.
    const float q_len = std::sqrt(s.orientation.w * s.orientation.w + s.orientation.x * s.orientation.x +
                                  s.orientation.y * s.orientation.y + s.orientation.z * s.orientation.z);
    if (q_len > 0.0f && std::isfinite(q_len)) {
        const float inv = 1.0f / q_len;
        s.orientation = {s.orientation.w * inv, s.orientation.x * inv, s.orientation.y * inv, s.orientation.z * inv};
    } else {
        s.orientation = Quat{};
    }
}

// Entry point for one sensor sample. Calibration runs first, so the bias it finds already applies
// to this sample. A sample that is zero throughout is dropped and leaves the previous outputs in
// place.
void update_gyro_fusion(GyroFusion& fusion, float gx, float gy, float gz, float ax, float ay, float az, float dt) {
    const Vec3 g{gx, gy, gz};
    const Vec3 a{ax, ay, az};
    if (is_zero(g) && is_zero(a)) {
        return;
    }
    AutoCalibrationState& ac = fusion.auto_calibration;
    // Manual calibration takes precedence over the automatic modes and clears their progress, so
    // they begin with fresh data afterwards.
    if (fusion.manual_calibrating) {
        GyroCalibration& c = fusion.calibration;
        c.sum_x += g.x;
        c.sum_y += g.y;
        c.sum_z += g.z;
        c.sum_accel_magnitude += length(a);
        c.count += 1;
        reset_still_window(ac);
        reset_sensor_fusion(ac);
    } else if (fusion.calibration_mode & calibrate_stillness) {
        // With both mode flags set, stillness does the work and the fusion flag only turns on its
        // gravity correction; calibrate_by_sensor_fusion is not called.
        calibrate_by_stillness(ac, g, a, dt, (fusion.calibration_mode & calibrate_sensor_fusion) != 0);
        reset_sensor_fusion(ac);
    } else {
        reset_still_window(ac);
        if (fusion.calibration_mode & calibrate_sensor_fusion) {
            calibrate_by_sensor_fusion(ac, g, a, dt);
        } else {
            reset_sensor_fusion(ac);
        }
    }
    const Vec3 bias = fusion.calibration.bias();
    const float gravity_length = fusion.calibration.gravity_length();
    const Vec3 calibrated = g - bias;
    update_orientation(fusion.motion, calibrated, a, gravity_length, dt);
    fusion.gyro = calibrated;
    fusion.raw_accel = a;
}

} // namespace kravelinput
