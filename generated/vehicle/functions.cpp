// The registration list of this folder: every translated vehicle function at its N64 address.
#include "vehicle/vehicle.h"

namespace kravel::vehicle {

namespace {

// Builds a fixed table that ties an N64 address to the translated function that stands for it and
// to that function's name as text, then hands the table out as a read-only view. Rows are grouped
// by the part they play in a vehicle's work, such as start state, course contact, motion, lighting
// and collisions. They do not run in address order: 0x8005EAB0 comes before 0x8005C354. A reader
// of the table therefore has to scan it or sort a copy, since a binary search on the addresses
// would miss rows. Nothing here calls the functions or changes the rows.
constexpr TranslatedFunction functions[] = {
    // Start state.
    {0x80057B10, vehicle_init, "vehicle_init"},
    {0x80057D94, vehicle_init_draw_objects, "vehicle_init_draw_objects"},
    {0x80057F78, vehicle_reset_orientation, "vehicle_reset_orientation"},
    {0x80057FF8, vehicle_reset_state, "vehicle_reset_state"},
    {0x8005A964, vehicle_set_scaled_param, "vehicle_set_scaled_param"},
    {0x8005EAB0, vehicle_controls_clear, "vehicle_controls_clear"},
    {0x8005C354, vehicle_set_start_position, "vehicle_set_start_position"},
    {0x8005C410, mtxf_to_axes, "mtxf_to_axes"},
    {0x8005D1B0, course_light_select, "course_light_select"},
    {0x8005D1D0, vehicle_copy_course_light, "vehicle_copy_course_light"},
    // Course nodes and ground contact.
    {0x80058CDC, vehicle_ground_faces, "vehicle_ground_faces"},
    {0x8005A6FC, vehicle_node_advance, "vehicle_node_advance"},
    {0x80059878, vehicle_ground_probe, "vehicle_ground_probe"},
    {0x8005E820, vehicle_course_frame, "vehicle_course_frame"},
    // Orientation, ground frame and body velocity.
    {0x80059250, vehicle_attitude_angles, "vehicle_attitude_angles"},
    {0x80059CA0, vehicle_ground_frame, "vehicle_ground_frame"},
    {0x80059ED8, vehicle_rotate_matrices, "vehicle_rotate_matrices"},
    {0x80059DB0, vehicle_body_transform, "vehicle_body_transform"},
    {0x8005A878, vehicle_body_velocity, "vehicle_body_velocity"},
    // Parts.
    {0x8005A034, vehicle_parts_configure, "vehicle_parts_configure"},
    {0x8005A2D4, vehicle_parts_animate, "vehicle_parts_animate"},
    // Control handlers and steps.
    {0x8005C750, vehicle_control_player1, "vehicle_control_player1"},
    {0x8005C878, vehicle_control_player2, "vehicle_control_player2"},
    {0x8005C95C, vehicle_control_replay, "vehicle_control_replay"},
    {0x8005C9E4, vehicle_map_input, "vehicle_map_input"},
    {0x8005CB50, stick_step_toward, "stick_step_toward"},
    {0x8005CC48, func_8005CC48, "func_8005CC48"},
    {0x8005CD40, vehicle_step_launch, "vehicle_step_launch"},
    {0x8005CED4, vehicle_step_drive, "vehicle_step_drive"},
    {0x8005D04C, vehicle_step_course_reset, "vehicle_step_course_reset"},
    {0x8005D14C, vehicle_step_stop, "vehicle_step_stop"},
    // Factors and forces.
    {0x8005A980, vehicle_update_factors, "vehicle_update_factors"},
    {0x8005ABE4, vehicle_apply_forces, "vehicle_apply_forces"},
    {0x8005BDA0, vehicle_update_attitude, "vehicle_update_attitude"},
    {0x8005C1A0, vehicle_integrate_motion, "vehicle_integrate_motion"},
    // Sound bearing.
    {0x8005C4C0, func_8005C4C0, "func_8005C4C0"},
    // The frame's update.
    {0x80058114, vehicle_update, "vehicle_update"},
    {0x8005A92C, vehicle_save_position, "vehicle_save_position"},
    // Lighting by course section.
    {0x8005D260, vehicle_light_update, "vehicle_light_update"},
    {0x8005D2F4, func_8005D2F4, "func_8005D2F4"},
    {0x8005D51C, func_8005D51C, "func_8005D51C"},
    {0x8005D64C, func_8005D64C, "func_8005D64C"},
    {0x8005D720, func_8005D720, "func_8005D720"},
    {0x8005D480, func_8005D480, "func_8005D480"},
    {0x8005D7F4, vehicle_light_spin, "vehicle_light_spin"},
    {0x8005D960, vehicle_light_course_fade, "vehicle_light_course_fade"},
    {0x8005DE48, vehicle_light_glow, "vehicle_light_glow"},
    {0x8005E1DC, vehicle_light_warm, "vehicle_light_warm"},
    {0x8005E2A8, vehicle_light_yellow, "vehicle_light_yellow"},
    {0x8005E380, vehicle_light_twin_spin, "vehicle_light_twin_spin"},
    // Contacts with the course faces, the node planes and the other vehicles.
    {0x8005EAF0, vehicle_collide_faces, "vehicle_collide_faces"},
    {0x8005F014, face_sweep_test, "face_sweep_test"},
    {0x8005F7FC, plane_through_edge, "plane_through_edge"},
    {0x8005F950, plane_bisector, "plane_bisector"},
    {0x8005FA18, plane_difference, "plane_difference"},
    {0x8005F790, contact_grade, "contact_grade"},
    {0x8005FAE0, vehicle_collide_node_planes, "vehicle_collide_node_planes"},
    {0x800605FC, sphere_plane_push, "sphere_plane_push"},
    {0x80060790, vehicle_collide_vehicles, "vehicle_collide_vehicles"},
};

} // namespace

// The array sits in an unnamed namespace, so this function is the one way for other source files
// to reach it. The span copies nothing: it holds a pointer to the array and a length taken from
// the array's type, so a row added above is counted without any further edit. The array has static
// storage, which keeps the span valid for the whole run of the program. Two rows may share one
// body, as func_8005D64C and func_8005D720 do in the lighting code, yet both addresses need their
// own row because code may refer to either one.
std::span<const TranslatedFunction> vehicle_functions() { return functions; }

} // namespace kravel::vehicle
