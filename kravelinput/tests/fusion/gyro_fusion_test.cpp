// Gyro bias calibration and gravity fusion.
#include "kravelinput/gyro.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// Counts allocations of this test program.
static std::atomic<long> g_allocations{0};
void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// Not inlined: the compiler would otherwise pair an inlined free() with the new expression of
// the caller and warn about a mismatch that is none (this new allocates with malloc).
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kravelinput {
namespace {

// Deterministic noise in [-1, 1].
struct Noise {
    uint32_t state = 12345;
    float next() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 23) - 1.0f;
    }
};

struct StillPad {
    Vec3 bias{1.5f, -0.8f, 0.3f};
    float gyro_noise = 0.05f;
    float accel_noise = 0.002f;
    Noise noise;

    void step(GyroFusion& f, float dt) {
        update_gyro_fusion(f, bias.x + gyro_noise * noise.next(), bias.y + gyro_noise * noise.next(),
                           bias.z + gyro_noise * noise.next(), accel_noise * noise.next(),
                           -1.0f + accel_noise * noise.next(), accel_noise * noise.next(), dt);
    }
};

TEST(GyroFusion, StillPadLearnsItsBias) {
    GyroFusion f;
    StillPad pad;
    const float dt = 0.01f;
    float t = 0.0f;
    // No correction before the window has held still for 2 seconds.
    while (f.calibration.count == 0 && t < 10.0f) {
        pad.step(f, dt);
        t += dt;
        if (t < 1.99f) {
            ASSERT_EQ(f.calibration.count, 0) << t;
        }
    }
    ASSERT_EQ(f.calibration.count, 1);
    EXPECT_LT(t, 4.0f);
    // The first correction takes the window's mean rate (confidence was 0); across
    // gravity the turning of the noisy acceleration adds a little.
    const Vec3 first = f.calibration.bias();
    EXPECT_NEAR(first.x, pad.bias.x, 0.1f);
    EXPECT_NEAR(first.y, pad.bias.y, 0.02f);   // along gravity: the mean itself
    EXPECT_NEAR(first.z, pad.bias.z, 0.1f);
    EXPECT_NEAR(f.calibration.gravity_length(), 1.0f, 0.01f);
    EXPECT_TRUE(f.auto_calibration.steady);

    for (int i = 0; i < 500; ++i) {
        pad.step(f, dt);
    }
    const Vec3 b = f.calibration.bias();
    EXPECT_NEAR(b.x, pad.bias.x, 0.05f);
    EXPECT_NEAR(b.y, pad.bias.y, 0.01f);
    EXPECT_NEAR(b.z, pad.bias.z, 0.05f);
    EXPECT_FLOAT_EQ(f.auto_calibration.confidence, 1.0f);
    // Calibrated rates are near zero and gravity points along the measurement.
    EXPECT_NEAR(f.gyro.x, 0.0f, 0.1f);
    EXPECT_NEAR(f.motion.gravity.y, 1.0f, 0.02f);   // gravity opposes the measured acceleration
}

TEST(GyroFusion, ShakingRestartsTheWindowAndRaisesTheThreshold) {
    GyroFusion f;
    StillPad pad;
    pad.gyro_noise = 0.02f;
    for (int i = 0; i < 100; ++i) {   // a still second: ranges learned
        pad.step(f, 0.01f);
    }
    const float threshold = f.auto_calibration.threshold;
    // A jolt beyond the learned ranges starts a new window.
    update_gyro_fusion(f, 40.0f, 0.0f, 0.0f, 0.5f, -1.0f, 0.0f, 0.01f);
    EXPECT_EQ(f.auto_calibration.window_samples, 0);
    EXPECT_FALSE(f.auto_calibration.steady);
    // Keep shaking: the threshold climbs by 0.1 per second up to 2.
    Noise n;
    for (int i = 0; i < 3000; ++i) {
        update_gyro_fusion(f, 30.0f * n.next(), 30.0f * n.next(), 0.0f, 0.3f * n.next(), -1.0f, 0.0f, 0.01f);
        ASSERT_LE(f.auto_calibration.threshold, 2.0f);
    }
    EXPECT_GT(f.auto_calibration.threshold, threshold);
    EXPECT_FLOAT_EQ(f.auto_calibration.threshold, 2.0f);
    EXPECT_EQ(f.calibration.count, 0);   // never still: no correction
}

TEST(GyroFusion, ZeroSampleChangesNothing) {
    GyroFusion f;
    StillPad pad;
    for (int i = 0; i < 20; ++i) {
        pad.step(f, 0.01f);
    }
    const GyroFusion before = f;
    update_gyro_fusion(f, 0, 0, 0, 0, 0, 0, 0.5f);
    EXPECT_EQ(std::memcmp(&before.motion.orientation, &f.motion.orientation, sizeof(Quat)), 0);
    EXPECT_EQ(before.auto_calibration.window_samples, f.auto_calibration.window_samples);
    EXPECT_EQ(before.auto_calibration.window_time, f.auto_calibration.window_time);
}

TEST(GyroFusion, WithoutAccelerationGravityOnlyTurns) {
    OrientationState s;
    GyroFusionSettings settings;
    s.settings = &settings;
    s.gravity = {0.0f, 1.0f, 0.0f};
    // 90 degrees about z in one second: gravity, fixed in the world, turns the other
    // way in the sensor frame.
    update_orientation(s, Vec3{0.0f, 0.0f, 90.0f}, Vec3{}, 1.0f, 1.0f);
    EXPECT_NEAR(s.gravity.x, 1.0f, 1e-5);
    EXPECT_NEAR(s.gravity.y, 0.0f, 1e-5);
    EXPECT_EQ(s.accel.x, s.gravity.x);
    EXPECT_EQ(s.accel.y, s.gravity.y);
    EXPECT_EQ(s.accel.z, s.gravity.z);
    const float len = std::sqrt(s.orientation.w * s.orientation.w + s.orientation.z * s.orientation.z);
    EXPECT_NEAR(len, 1.0f, 1e-6);
    EXPECT_NEAR(s.orientation.w, std::cos(3.14159265f / 4), 1e-5);
}

TEST(GyroFusion, SmallGravityGapSnapsToTheMeasurement) {
    OrientationState s;
    GyroFusionSettings settings;
    s.settings = &settings;
    s.gravity = {0.0f, 0.999f, 0.0f};
    update_orientation(s, Vec3{}, Vec3{0.0f, -2.0f, 0.0f}, 1.0f, 0.1f);
    EXPECT_FLOAT_EQ(s.gravity.y, 1.0f);   // the direction of -a times the gravity length
    EXPECT_FLOAT_EQ(s.accel.y, -1.0f);
    // A large gap moves by at most one step.
    s.gravity = {1.0f, 0.0f, 0.0f};
    update_orientation(s, Vec3{}, Vec3{0.0f, -1.0f, 0.0f}, 1.0f, 0.01f);
    EXPECT_LT(s.gravity.y, 0.05f);
    EXPECT_GT(s.gravity.x, 0.95f);
}

TEST(GyroFusion, SensorFusionCalibrationAgreesWithAStillGravity) {
    GyroFusion f;
    f.calibration_mode = calibrate_sensor_fusion;
    StillPad pad;
    pad.gyro_noise = 0.0f;
    for (int i = 0; i < 600; ++i) {
        pad.step(f, 0.01f);
    }
    ASSERT_EQ(f.calibration.count, 1);
    const Vec3 b = f.calibration.bias();
    // Axes across gravity learn the bias; the axis along gravity keeps its old value.
    EXPECT_NEAR(b.x, pad.bias.x, 0.05f);
    EXPECT_NEAR(b.z, pad.bias.z, 0.05f);
    EXPECT_EQ(b.y, 0.0f);
    EXPECT_EQ(f.auto_calibration.window_samples, 0);
}

TEST(GyroFusion, CopiesReferToTheirOwnParts) {
    GyroFusion a;
    GyroFusion b = a;
    EXPECT_EQ(b.motion.settings, &b.settings);
    EXPECT_EQ(b.auto_calibration.calibration, &b.calibration);
    EXPECT_EQ(b.auto_calibration.settings, &b.settings);
    a = b;
    EXPECT_EQ(a.auto_calibration.calibration, &a.calibration);
}

TEST(GyroFusion, StepsDoNotAllocate) {
    GyroFusion f;
    StillPad pad;
    pad.step(f, 0.01f);
    const long before = g_allocations.load();
    for (int i = 0; i < 2000; ++i) {
        pad.step(f, 0.01f);
    }
    f.calibration_mode = calibrate_sensor_fusion;
    for (int i = 0; i < 500; ++i) {
        pad.step(f, 0.01f);
    }
    EXPECT_EQ(g_allocations.load(), before);
}

} // namespace
} // namespace kravelinput
