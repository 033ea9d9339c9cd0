// What the camera-rig sources share: float fields of RDRAM records, the neighbours they call
// through the function lookup, and the calls with float arguments.
#pragma once

#include <cstdint>

#include "common/translated.h"
#include "system/cameras.h"

namespace kravel::system::camera {

namespace fn {
// Each value is a function's address in the game's own address space, to be passed to call_at or
// get_function. Nothing ties an address to a signature, so the caller has to put the arguments in
// the registers that function reads.
inline constexpr std::uint32_t sinf = 0x80066D50;
inline constexpr std::uint32_t cosf = 0x8006AC80;
inline constexpr std::uint32_t guScaleF = 0x8006ABB0;
inline constexpr std::uint32_t camera_init = 0x80020418;
inline constexpr std::uint32_t camera_update_matrices = 0x80020748;
inline constexpr std::uint32_t draw_object_init = 0x80020504;
inline constexpr std::uint32_t draw_object_set_model = 0x800204E0;
inline constexpr std::uint32_t draw_object_matrix = 0x800207F4;
inline constexpr std::uint32_t mtxf_copy = 0x800241F0;
inline constexpr std::uint32_t vec3f_normalize = 0x80024240;
inline constexpr std::uint32_t vec3f_approach = 0x800253C0;
inline constexpr std::uint32_t float_approach = 0x800254F0;
inline constexpr std::uint32_t atan2f_approx = 0x80023E7C;
inline constexpr std::uint32_t stick_x = 0x800093E8;
inline constexpr std::uint32_t stick_y = 0x80009410;
inline constexpr std::uint32_t held_buttons = 0x80009438;
inline constexpr std::uint32_t course_one_lights = 0x80006888;
// This folder's own steps, called through their entries.
inline constexpr std::uint32_t default_behaviour = 0x8000908C;
// The digits match the name of the body, so update_tail at 0x8000631C runs func_8000631C. The
// steps reach one another through the lookup instead of naming the C++ function.
inline constexpr std::uint32_t update_tail = 0x8000631C;
inline constexpr std::uint32_t frame_solver = 0x80008D18;
inline constexpr std::uint32_t orbit_solver = 0x80008ED0;
inline constexpr std::uint32_t backdrop_setup = 0x800063D0;
inline constexpr std::uint32_t groups_ab_setup = 0x8000644C;
inline constexpr std::uint32_t groups_cde_setup = 0x80006564;
inline constexpr std::uint32_t node_tracking = 0x80006704;
inline constexpr std::uint32_t area_lists = 0x80007150;
inline constexpr std::uint32_t object_lists = 0x80007310;
inline constexpr std::uint32_t backdrop_place = 0x80006FE0;
inline constexpr std::uint32_t visibility = 0x80007538;
inline constexpr std::uint32_t place_area_entry = 0x800077B4;
inline constexpr std::uint32_t place_object_entry = 0x8000791C;
inline constexpr std::uint32_t empty_head = 0x800078A8;
inline constexpr std::uint32_t chase = 0x800084AC;
inline constexpr std::uint32_t scripted = 0x8000D2B8;
inline constexpr std::uint32_t orbit_always = 0x8000D188;
} // namespace fn

inline float fget(std::uint8_t* rdram, std::uint32_t a) { return translated::load_float(rdram, a); }
inline void fset(std::uint8_t* rdram, std::uint32_t a, float v) { translated::store_float(rdram, a, v); }
// A constant stored as a double takes eight bytes and must be read here, since fget at the same
// address would take only its first half as a float.
inline double dget(std::uint8_t* rdram, std::uint32_t a) { return translated::load_double(rdram, a); }
// Moves the three floats as raw words, so no value is converted or rounded on the way. Words go in
// rising order, which matters if the ranges overlap with dst above src.
inline void copy3(std::uint8_t* rdram, std::uint32_t dst, std::uint32_t src) {
    for (std::uint32_t i = 0; i < 12; i += 4) kravel::mem_w(rdram, dst + i) = kravel::mem_w(rdram, src + i);
}
inline void set3(std::uint8_t* rdram, std::uint32_t dst, float x, float y, float z) {
    fset(rdram, dst, x);
    fset(rdram, dst + 4, y);
    fset(rdram, dst + 8, z);
}

// f0 of a one-float function (sinf, cosf) at an address.
inline float call_float(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t vram, float x) {
    // The argument travels in f12 and the result comes back in f0, both in the shared context. The
    // next call may overwrite f0, so the value is handed back as a copy.
    ctx->f12.fl = x;
    get_function(vram)(rdram, ctx);
    return ctx->f0.fl;
}

} // namespace kravel::system::camera
