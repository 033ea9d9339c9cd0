// The game's vehicle simulation: the start state of a vehicle record, the course nodes and the
// ground under it, its orientation matrices and ground frame, its parts, the course frame at its
// node, its course light, its control handlers and steps, its drag factors and force step, and
// the bearing of a sound position seen from it.
#pragma once

#include <cstdint>
#include <span>

#include "common/translated.h"
#include "kravel/kravel.h"
#include "vehicle/vehicle_record.h"

// Start state: a0 = vehicle unless noted.
KRAVEL_FUNC(vehicle_init);               // a1 handler, a2 params, a3 set-up number; sp+16 type, +20 variant, +24 slot, +28 byte +11
KRAVEL_FUNC(vehicle_init_draw_objects);
KRAVEL_FUNC(vehicle_reset_orientation);
KRAVEL_FUNC(vehicle_reset_state);
KRAVEL_FUNC(vehicle_set_scaled_param);
KRAVEL_FUNC(vehicle_controls_clear);     // a0 = the control word
KRAVEL_FUNC(vehicle_set_start_position);
KRAVEL_FUNC(mtxf_to_axes);               // a0 nine floats out, a1 4x4 matrix
KRAVEL_FUNC(course_light_select);        // a0 course index
KRAVEL_FUNC(vehicle_copy_course_light);

// Course nodes and ground contact.
KRAVEL_FUNC(vehicle_ground_faces);       // v0 = faces taken
KRAVEL_FUNC(vehicle_node_advance);       // v0 = 1 when the node index changed
KRAVEL_FUNC(vehicle_ground_probe);
KRAVEL_FUNC(vehicle_course_frame);

// Orientation, ground frame and body velocity.
KRAVEL_FUNC(vehicle_attitude_angles);
KRAVEL_FUNC(vehicle_ground_frame);
KRAVEL_FUNC(vehicle_rotate_matrices);
KRAVEL_FUNC(vehicle_body_transform);
KRAVEL_FUNC(vehicle_body_velocity);

// Parts.
KRAVEL_FUNC(vehicle_parts_configure);
KRAVEL_FUNC(vehicle_parts_animate);

// Control handlers and the input mapping: a0 = vehicle.
KRAVEL_FUNC(vehicle_control_player1);
KRAVEL_FUNC(vehicle_control_player2);
KRAVEL_FUNC(vehicle_control_replay);
KRAVEL_FUNC(vehicle_map_input);          // a1 buttons, a2 stick x, a3 stick y, sp+16 mapping record
KRAVEL_FUNC(stick_step_toward);          // a0 s32 value, a1 raw reading
KRAVEL_FUNC(func_8005CC48);              // the game's second copy of stick_step_toward

// Control steps.
KRAVEL_FUNC(vehicle_step_launch);
KRAVEL_FUNC(vehicle_step_drive);
KRAVEL_FUNC(vehicle_step_course_reset);
KRAVEL_FUNC(vehicle_step_stop);

// Factors, forces, attitude springs and the motion integration.
KRAVEL_FUNC(vehicle_update_factors);
KRAVEL_FUNC(vehicle_apply_forces);
KRAVEL_FUNC(vehicle_update_attitude);
KRAVEL_FUNC(vehicle_integrate_motion);   // a1 force, a2 angular acceleration (3 x f32 each)

// a0 vehicle, a1 position, a2 angle from the up axis or 0, a3 bearing or 0, sp+16 distance or 0.
KRAVEL_FUNC(func_8005C4C0);

// The frame's update: a0 the word that receives the status word, a1 the vehicle.
KRAVEL_FUNC(vehicle_update);
KRAVEL_FUNC(vehicle_save_position);

// Lighting by course section: a0 = vehicle.
KRAVEL_FUNC(vehicle_light_update);
KRAVEL_FUNC(func_8005D2F4);              // course 0
KRAVEL_FUNC(func_8005D51C);              // course 1
KRAVEL_FUNC(func_8005D64C);              // courses 2 and 4: the game's two copies of one routine
KRAVEL_FUNC(func_8005D720);
KRAVEL_FUNC(func_8005D480);              // course 3
KRAVEL_FUNC(vehicle_light_spin);         // a1, a2, a3 colour
KRAVEL_FUNC(vehicle_light_course_fade);  // a1 f32 factor
KRAVEL_FUNC(vehicle_light_glow);
KRAVEL_FUNC(vehicle_light_warm);
KRAVEL_FUNC(vehicle_light_yellow);
KRAVEL_FUNC(vehicle_light_twin_spin);

// Contacts: a0 = vehicle unless noted.
KRAVEL_FUNC(vehicle_collide_faces);      // v0 contact code 0..5
KRAVEL_FUNC(face_sweep_test);            // a0 face, a1 start, a2 move, a3 f32 radius; v0 1 on contact
KRAVEL_FUNC(plane_through_edge);         // a0 out, a1 S, a2 T, a3 direction
KRAVEL_FUNC(plane_bisector);             // a0 out, a1 P, a2 Q
KRAVEL_FUNC(plane_difference);           // a0 out, a1 P, a2 Q
KRAVEL_FUNC(contact_grade);              // f12 value; v0 1..4
KRAVEL_FUNC(vehicle_collide_node_planes);   // v0 1 when a side plane was touched
KRAVEL_FUNC(sphere_plane_push);          // a0 plane, a1 sphere, a2 velocity, a3 plane value out or 0
KRAVEL_FUNC(vehicle_collide_vehicles);   // v0 contact code 0..4

namespace kravel::vehicle {

// Every function of this folder at its N64 address, for the function lookup.
std::span<const TranslatedFunction> vehicle_functions();

// The routines of other folders that the vehicle code calls through the lookup.
namespace fn {
inline constexpr std::uint32_t intersect_line_plane = 0x80009620;
inline constexpr std::uint32_t edge_distance = 0x8000970C;          // func_8000970C
inline constexpr std::uint32_t edge_side = 0x8000983C;              // func_8000983C
inline constexpr std::uint32_t player_record_update = 0x80010628;   // func_80010628
inline constexpr std::uint32_t linked_object_update = 0x800118B4;   // func_800118B4
inline constexpr std::uint32_t draw_object_setup = 0x80011820;      // func_80011820
inline constexpr std::uint32_t course_driver = 0x800152FC;          // func_800152FC
inline constexpr std::uint32_t reset_orientation = 0x80057F78;      // vehicle_reset_orientation
inline constexpr std::uint32_t reset_state = 0x80057FF8;            // vehicle_reset_state
inline constexpr std::uint32_t effect_updates = 0x80013FA8;         // func_80013FA8
inline constexpr std::uint32_t draw_object_with_model = 0x800204E0; // func_800204E0
inline constexpr std::uint32_t object_matrix = 0x80020B68;          // func_80020B68
inline constexpr std::uint32_t atanf_approx = 0x80023C90;
inline constexpr std::uint32_t atan2f_approx = 0x80023E7C;
inline constexpr std::uint32_t mtxf_copy = 0x800241F0;
inline constexpr std::uint32_t vec3f_normalize = 0x80024240;
inline constexpr std::uint32_t mtxf_mul = 0x80024370;
inline constexpr std::uint32_t mtxf_rotate_axis = 0x80025170;
inline constexpr std::uint32_t vec3f_normalize_xyz = 0x80025320;
inline constexpr std::uint32_t f32_approach = 0x800254F0;
inline constexpr std::uint32_t u8_approach = 0x800256C0;
inline constexpr std::uint32_t s8_approach = 0x80025778;
inline constexpr std::uint32_t sinf = 0x80066D50;
inline constexpr std::uint32_t cosf = 0x8006AC80;
inline constexpr std::uint32_t sins = 0x8006B6E0;
inline constexpr std::uint32_t guRotateF = 0x8006B7F0;
inline constexpr std::uint32_t guNormalize = 0x8006D240;
} // namespace fn

} // namespace kravel::vehicle
