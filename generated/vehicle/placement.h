// The placement of a vehicle at its course's start record, one body for the two state-2 steps
// that carry it (the controller-driven handlers' and the computer-driven ones'): they differ
// only in the address of their scale. A vehicle without a pending placement is handed to the
// course-following autopilot instead.
#pragma once

#include "common/translated.h"
#include "vehicle/vehicle.h"

namespace kravel::vehicle {

// The start record of each course: the word at course_start_records + 4 * course index.
inline constexpr std::uint32_t course_start_records = 0x8008FA08;

// a0 = the vehicle; scale_address = a double of the game's data.
inline void place_at_start_record(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t scale_address) {
    using namespace kravel::translated;
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    if ((mem_b(rdram, v + Vehicle::flags) & 0x80) == 0) {
        call_at(rdram, ctx, fn::course_driver, v);
        return;
    }
    mem_b(rdram, v + Vehicle::flags) &= 0x7F;
    const std::int32_t course = std::int8_t(mem_b(rdram, course_index));
    const std::uint32_t record = mem_w(rdram, course_start_records + 4 * std::uint32_t(course));
    // The three s16 values at +10 are copied as one 6-byte block, at whatever alignment.
    std::int16_t start[3];
    for (std::uint32_t i = 0; i < 3; i++) {
        const std::uint32_t at = record + 10 + 2 * i;
        start[i] = std::int16_t(std::uint16_t(mem_b(rdram, at) << 8 | mem_b(rdram, at + 1)));
    }
    const double scale = load_double(rdram, scale_address);
    for (std::uint32_t i = 0; i < 3; i++) {
        store_float(rdram, v + Vehicle::position + 4 * i, float(double(start[i]) * scale));
    }
    store_float(rdram, v + Vehicle::velocity, 0.0f);
    store_float(rdram, v + Vehicle::velocity + 4, 0.0f);
    store_float(rdram, v + Vehicle::velocity + 8, -125.0f);
    call_at(rdram, ctx, fn::reset_orientation, v);
    call_at(rdram, ctx, fn::reset_state, v);
    mem_w(rdram, v + Vehicle::speed) = mem_w(rdram, mem_w(rdram, v + Vehicle::params) + VehicleParams::speed_start);
}

} // namespace kravel::vehicle
