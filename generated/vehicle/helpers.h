// Small helpers of the vehicle code: float fields, the calls of other folders' float routines
// through the lookup, and three-float vectors read from RDRAM.
#pragma once

#include <cmath>

#include "vehicle/vehicle.h"

namespace kravel::vehicle::detail {

using namespace kravel::translated;

struct Vec3 {
    float x, y, z;
};

inline float f32_at(std::uint8_t* rdram, std::uint32_t address) { return load_float(rdram, address); }
inline void set_f32(std::uint8_t* rdram, std::uint32_t address, float v) { store_float(rdram, address, v); }
inline double f64_at(std::uint8_t* rdram, std::uint32_t address) { return load_double(rdram, address); }

inline Vec3 vec_at(std::uint8_t* rdram, std::uint32_t address) {
    return {load_float(rdram, address), load_float(rdram, address + 4), load_float(rdram, address + 8)};
}
inline void set_vec(std::uint8_t* rdram, std::uint32_t address, const Vec3& v) {
    store_float(rdram, address, v.x);
    store_float(rdram, address + 4, v.y);
    store_float(rdram, address + 8, v.z);
}

inline std::uint32_t status_word(std::uint8_t* rdram, std::uint32_t vehicle) {
    return mem_w(rdram, vehicle + Vehicle::status);
}

// f12 in, f0 out, through the lookup.
inline float call_float(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t vram, float x) {
    set_f12(ctx, x);
    get_function(vram)(rdram, ctx);
    return ctx->f0.fl;
}
// A routine of register arguments that answers in f0, through the lookup.
inline float call_at_f0(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t vram, std::uint32_t a0,
                        std::uint32_t a1 = 0, std::uint32_t a2 = 0, std::uint32_t a3 = 0) {
    call_at(rdram, ctx, vram, a0, a1, a2, a3);
    return ctx->f0.fl;
}

// atanf_approx(x / sqrtf(1 - x^2)), x already within [-1, 1]: the arc sine the game composes.
inline float arc_sine(std::uint8_t* rdram, kravel_context* ctx, float x) {
    return call_float(rdram, ctx, fn::atanf_approx, x / std::sqrt(1.0f - x * x));
}

} // namespace kravel::vehicle::detail
