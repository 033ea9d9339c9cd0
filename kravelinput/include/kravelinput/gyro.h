// Gyroscope bias calibration and gravity fusion, one instance per controller.
// Angles in degrees, rates in degrees per second, acceleration in g, time in seconds,
// vectors in the controller's sensor frame; quaternions are (w, x, y, z).
// No step allocates.
#pragma once

#include <cstdint>

namespace kravelinput {

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Quat {
    float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

struct GyroFusionSettings {
    int32_t still_min_samples = 10;
    float still_min_collect_time = 0.5f;
    float still_min_correct_time = 2.0f;
    float still_max_threshold = 2.0f;
    float still_delta_growth_rate = 0.2f;
    float still_threshold_climb_rate = 0.1f;
    float still_threshold_drop = 0.1f;
    float still_ease_in_time = 3.0f;
    float still_half_time = 0.1f;
    float still_confidence_rate = 1.0f;
    float still_gyro_range_override = -1.0f;
    float still_accel_range_override = -1.0f;
    float fusion_smoothing = 2.0f;
    float fusion_max_angular_accel = 20.0f;
    float fusion_ease_in_time = 3.0f;
    float fusion_half_time = 0.1f;
    float fusion_confidence_rate = 1.0f;
    float gravity_shakiness_max = 0.4f;
    float gravity_shakiness_min = 0.01f;
    float gravity_still_speed = 1.0f;
    float gravity_shaky_speed = 0.1f;
    float gravity_gyro_factor = 0.1f;
    float gravity_gyro_min = 0.05f;
    float gravity_gyro_max = 0.25f;
    float gravity_min_speed = 0.01f;
};

// The bias is the sums / count, the expected gravity length sum_accel_magnitude / count;
// with count below 1 the bias is 0 and the length 1.
struct GyroCalibration {
    float sum_x = 0.0f, sum_y = 0.0f, sum_z = 0.0f, sum_accel_magnitude = 0.0f;
    int32_t count = 0;

    Vec3 bias() const;
    float gravity_length() const;
};

struct OrientationState {
    Quat orientation{};
    Vec3 accel{};          // acceleration without gravity
    Vec3 gravity{};        // gravity estimate in the sensor frame
    Vec3 smooth_accel{};
    float shakiness = 0.0f;
    float short_half_time = 0.25f;
    float long_half_time = 1.0f;
    const GyroFusionSettings* settings = nullptr;
};

struct AutoCalibrationState {
    // still window
    Vec3 min_gyro{}, max_gyro{}, mean_gyro{};
    Vec3 min_accel{}, max_accel{}, mean_accel{};
    Vec3 start_accel{};
    int32_t window_samples = 0;
    float window_time = 0.0f;
    // sensor fusion
    Vec3 fusion_smooth_gyro{};
    Vec3 fusion_accel_rotation{};
    Vec3 fusion_smooth_accel{};
    Vec3 fusion_prev_accel{};
    float confidence = 0.0f;
    Vec3 min_gyro_range{1.0f, 1.0f, 1.0f};
    Vec3 min_accel_range{0.25f, 0.25f, 0.25f};
    float threshold = 1.0f;
    float fusion_skipped_time = 0.0f;
    float fusion_steady_time = 0.0f;
    float still_steady_time = 0.0f;
    bool steady = false;
    GyroCalibration* calibration = nullptr;
    const GyroFusionSettings* settings = nullptr;
};

inline constexpr int32_t calibrate_stillness = 1;
inline constexpr int32_t calibrate_sensor_fusion = 2;

// Copies and moves keep the internal references pointing at the instance's own parts.
struct GyroFusion {
    GyroFusionSettings settings{};
    Vec3 gyro{};           // calibrated rates of the last step
    Vec3 raw_accel{};
    OrientationState motion{};
    GyroCalibration calibration{};
    AutoCalibrationState auto_calibration{};
    int32_t calibration_mode = calibrate_stillness | calibrate_sensor_fusion;
    bool manual_calibrating = false;

    GyroFusion() { bind(); }
    GyroFusion(const GyroFusion& other) { *this = other; }
    GyroFusion& operator=(const GyroFusion& other);

private:
    void bind();
};

void update_gyro_fusion(GyroFusion& fusion, float gx, float gy, float gz,
                        float ax, float ay, float az, float dt);
bool calibrate_by_stillness(AutoCalibrationState& state, Vec3 gyro, Vec3 accel, float dt,
                            bool use_gravity_rotation);
void add_still_sample(AutoCalibrationState& state, Vec3 gyro, Vec3 accel, float dt);
bool calibrate_by_sensor_fusion(AutoCalibrationState& state, Vec3 gyro, Vec3 accel, float dt);
void update_orientation(OrientationState& state, Vec3 gyro, Vec3 accel, float gravity_length, float dt);

} // namespace kravelinput
