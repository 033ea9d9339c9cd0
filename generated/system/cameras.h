// The camera rigs: the rig record and its behaviours, the two placement solvers, the scenery
// view that tracks the eye's course node and fills the scenery and course-object groups, and the
// per-rig vehicle visibility.
#pragma once

#include <cstdint>

#include "common/translated.h"
#include "kravel/kravel.h"

// Rig framework: a0 = rig unless noted.
KRAVEL_FUNC(func_80006090);   // initialise
KRAVEL_FUNC(func_80006214);   // reset frames, eye, target, up; focus from the vehicle
KRAVEL_FUNC(func_800061C4);   // a1 camera parameter 0..4, a2 float bits
KRAVEL_FUNC(func_80006188);   // run the behaviour
KRAVEL_FUNC(func_800062A0);   // a1 scenery view or 0: bind
KRAVEL_FUNC(func_8000631C);   // update tail
KRAVEL_FUNC(func_8000908C);   // default behaviour: camera from eye, target, up
KRAVEL_FUNC(func_80007A70);   // behaviour: the default only
KRAVEL_FUNC(func_80007A90);   // behaviour: the camera's matrices only
KRAVEL_FUNC(func_80009070);   // target = focus
KRAVEL_FUNC(func_80008D18);   // frame solver
KRAVEL_FUNC(func_80008ED0);   // orbit solver
KRAVEL_FUNC(func_80008CE4);   // f12, f14, a2, a3: the chase parameters

// Scenery view.
KRAVEL_FUNC(func_800063D0);   // backdrop set-up
KRAVEL_FUNC(func_8000644C);   // groups A and B set-up
KRAVEL_FUNC(func_80006564);   // groups C, D and E set-up
KRAVEL_FUNC(func_80006704);   // node tracking; v0 = 1 when the node changed
KRAVEL_FUNC(func_80007150);   // rebuild A and B; v0 = entries placed
KRAVEL_FUNC(func_80007310);   // rebuild C, D and E; v0 = the counts with their heads
KRAVEL_FUNC(func_80006FE0);   // backdrop placement with course one's node range
KRAVEL_FUNC(func_800070C4);   // course one's node range; v0 = 1 shown
KRAVEL_FUNC(func_800077B4);   // a0 &count, a1 group, a2 area entry; v0 slot
KRAVEL_FUNC(func_8000791C);   // a0 &count, a1 group, a2 course-object entry
KRAVEL_FUNC(func_800078A8);   // a0 group: empty head

// Vehicle visibility.
KRAVEL_FUNC(func_80007538);

// Behaviours.
KRAVEL_FUNC(func_80007AB0);   // turntable
KRAVEL_FUNC(func_80007BB0);   // intro descent
KRAVEL_FUNC(func_80007D08);   // intro fly-by
KRAVEL_FUNC(func_80007FA0);   // intro swoop
KRAVEL_FUNC(func_80008330);   // in-car
KRAVEL_FUNC(func_800084AC);   // chase
KRAVEL_FUNC(func_800085F0);   // far chase
KRAVEL_FUNC(func_8000874C);   // frame view
KRAVEL_FUNC(func_8000877C);   // free orbit on player 2's stick
KRAVEL_FUNC(func_80008AF0);   // free flying on player 2's d-pad

// Behaviours of the special game modes.
KRAVEL_FUNC(func_8000CE40);
KRAVEL_FUNC(func_8000CFC4);
KRAVEL_FUNC(func_8000D148);
KRAVEL_FUNC(func_8000D188);
KRAVEL_FUNC(func_8000D2B8);

namespace kravel::system::camera {

// CameraRig (844 bytes).
namespace rig {
inline constexpr std::uint32_t size = 0x34C, behaviour = 0x00, vehicle = 0x04, scenery = 0x08, view_index = 0x10,
                               flags = 0x14, target_offset = 0x18, eye_offset = 0x24, tracked_value = 0x30,
                               focus = 0x34, target_frame = 0x40, eye_frame = 0x64, eye = 0x88, target = 0x94,
                               up = 0xA0, camera = 0xAC;
}
// SceneryView (55396 bytes).
namespace view {
inline constexpr std::uint32_t size = 0xD864, node_array = 0x00, node_index = 0x04, current_node = 0x08,
                               backdrop = 0x0C, group_a = 0xC4, group_b = 0x2BE4, group_c = 0x5704,
                               group_d = 0x8224, group_e = 0xAD44, group_slots = 60;
}

namespace addr {
inline constexpr std::uint32_t camera_rigs = 0x801504B0;
inline constexpr std::uint32_t scenery_views = 0x801511E0;
inline constexpr std::uint32_t rig_camera_ids = 0x80081F60;
inline constexpr std::uint32_t chase_params = 0x80081FA0;
inline constexpr std::uint32_t free_orbit_params = 0x80081FB0;
inline constexpr std::uint32_t fly_camera_started = 0x80081FC8;
inline constexpr std::uint32_t fly_camera_eye = 0x8010CA58;
inline constexpr std::uint32_t flyby_z = 0x8010CA40;
inline constexpr std::uint32_t swoop_yaw = 0x8010CA4C;
inline constexpr std::uint32_t swoop_pitch = 0x8010CA50;
inline constexpr std::uint32_t area_count = 0x8010CA30;
inline constexpr std::uint32_t object_count = 0x8010CA34;
inline constexpr std::uint32_t race_state = 0x8013FC88;
inline constexpr std::uint32_t race_flags = 0x8013FC8C;
inline constexpr std::uint32_t vehicle_count = 0x8013FC91;
inline constexpr std::uint32_t course_object_lists = 0x8013FF44;
inline constexpr std::uint32_t course_record = 0x8013FF68;
inline constexpr std::uint32_t play_mode = 0x8013FF90;
inline constexpr std::uint32_t vehicle_select_1 = 0x8013FF95;
inline constexpr std::uint32_t course = 0x8013FF9B;
inline constexpr std::uint32_t vehicles = 0x8013FFB0;
inline constexpr std::uint32_t vehicle_size = 8352;
inline constexpr std::uint32_t vehicle_slot_table = 0x8016C450;
inline constexpr std::uint32_t course_area_table = 0x8008B290;
inline constexpr std::uint32_t light_set_map = 0x8008B494;
inline constexpr std::uint32_t viewports = 0x8019DDF0;
inline constexpr std::uint32_t orbit_state = 0x8013F7C0;   // three pairs of yaw, pitch drop
inline constexpr std::uint32_t scripted_state = 0x8013F7D8;
inline constexpr std::uint32_t scripted_word = 0x80082110;
} // namespace addr

} // namespace kravel::system::camera
