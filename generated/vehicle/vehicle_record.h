// The game's vehicle record, the parameter block it points to, its status word and the course
// geometry the vehicle simulation reads: byte offsets as the game's code and data use them. The
// vehicle simulation and the game-mode step (which starts, places and updates the vehicles)
// share this one layout.
#pragma once

#include <cstdint>

namespace kravel::vehicle {

// The vehicle array: record i at vehicles + 8352 * i; the u8 count that the per-frame update
// walks is byte +9 of the frame-counter record.
inline constexpr std::uint32_t vehicles = 0x8013FFB0, vehicle_size = 8352, vehicle_count = 0x8013FC91;
inline constexpr std::uint32_t frame_counter = 0x8013FC88;

// The index of a record: its distance from the array divided by the stride, signed.
inline std::int32_t vehicle_index(std::uint32_t vehicle) {
    return std::int32_t(vehicle - vehicles) / std::int32_t(vehicle_size);
}

// Vehicle (8352 bytes).
namespace Vehicle {
inline constexpr std::uint32_t flags = 0;            // u8: bit 7 placement pending, bit 0 alternative parts,
                                                     // bit 2 no probe face search, bit 4 gauge input off,
                                                     // bit 5 no vehicle contacts
inline constexpr std::uint32_t flags2 = 1;           // u8: bit 7 parts pending, bit 6 node changed
inline constexpr std::uint32_t control_step = 2;     // u8: the handlers' control-step selector
inline constexpr std::uint32_t handler = 4;          // u32: N64 address called once per frame, 0 none
inline constexpr std::uint32_t setup_number = 8;     // u8: start slot and handler set-up
inline constexpr std::uint32_t type = 9;             // u8 0..9
inline constexpr std::uint32_t variant = 10;         // u8 0..5
inline constexpr std::uint32_t caller_byte = 11;     // u8
inline constexpr std::uint32_t publication_slot = 12;   // s32: light set entry 0x8019DF00 + 15 * this
inline constexpr std::uint32_t ambient = 16;         // u8 x3
inline constexpr std::uint32_t light1_colour = 19;   // u8 x3
inline constexpr std::uint32_t light1_direction = 22;   // s8 x3
inline constexpr std::uint32_t light2_colour = 25;   // u8 x3
inline constexpr std::uint32_t light2_direction = 28;   // s8 x3
inline constexpr std::uint32_t params = 32;          // u32: N64 address of the VehicleParams block
inline constexpr std::uint32_t gauge_input = 36, gauge = 40, gauge_percent = 44, speed_before = 48;   // f32
inline constexpr std::uint32_t status = 52;          // u32: the status word (bits in namespace status)
inline constexpr std::uint32_t scaled_param = 56;    // f32: 5 * VehicleParams +4
inline constexpr std::uint32_t control = 64;         // u16: buttons 15..13, boost 12, stick x 11..6, y 5..0
inline constexpr std::uint32_t node_index = 66;      // u16
inline constexpr std::uint32_t nodes = 68;           // u32: the CourseNode array
inline constexpr std::uint32_t node = 72;            // u32: the current CourseNode
inline constexpr std::uint32_t course_error = 76;    // f32: the autopilot's course error of its previous step
inline constexpr std::uint32_t step_counter = 80;    // s32
inline constexpr std::uint32_t reset_84 = 84;        // u8
inline constexpr std::uint32_t dash_frames = 85, slide_countdown = 86, throttle = 87, push_counter = 88,
                               handling = 89, boost = 90;   // u8
inline constexpr std::uint32_t steering = 92, pitch_input = 96, steering_smoothed = 100, heading_gain = 104,
                               steering_latched = 108;      // f32
inline constexpr std::uint32_t body_velocity = 112;  // f32 x3: side, up, forward
inline constexpr std::uint32_t planar_speed = 124;   // f32
inline constexpr std::uint32_t bank = 128, pitch = 132, jitter = 136;   // f32 degrees: display angles
inline constexpr std::uint32_t attitude_rates = 140; // f32 x2
inline constexpr std::uint32_t reset_144 = 144, reset_148 = 148;        // f32
inline constexpr std::uint32_t position = 152, velocity = 164, angular_velocity = 176;   // f32 x3
inline constexpr std::uint32_t turn_side = 188, turn_up = 192, turn_forward = 196;      // f32 degrees
inline constexpr std::uint32_t speed = 200;          // f32
inline constexpr std::uint32_t factor_a = 208, vertical_coefficient = 212, factor_b = 216, hover_offset = 220,
                               hover_damping = 224;  // f32
inline constexpr std::uint32_t ground_side = 232, ground_forward = 244;   // f32 x3
inline constexpr std::uint32_t body_matrix = 256;    // f32[16]
inline constexpr std::uint32_t body_axes = 320;      // f32[9]: side, up (332), forward (344)
inline constexpr std::uint32_t display_matrix = 356; // f32[16]
inline constexpr std::uint32_t display_axes = 420;   // f32[9]: side, up (432), forward (444)
inline constexpr std::uint32_t ground_plane = 456;   // f32 x4: normal, d
inline constexpr std::uint32_t attitude_side = 472, heading = 476, attitude_forward = 480;   // f32
inline constexpr std::uint32_t up_smoothed = 484;    // f32 x3
inline constexpr std::uint32_t ground_point = 496;   // f32 x3
inline constexpr std::uint32_t height = 508;         // f32
inline constexpr std::uint32_t probe_hit = 512;      // f32 x3
inline constexpr std::uint32_t probe_plane = 524;    // f32 x4
inline constexpr std::uint32_t probe_normal_smoothed = 540;   // f32 x3
inline constexpr std::uint32_t probe_distance = 552; // f32
inline constexpr std::uint32_t dash_load = 556, section_value = 560;   // f32
inline constexpr std::uint32_t course_direction = 564, course_side = 576, side_offset = 588, course_third = 592,
                               third_offset = 604;   // f32 x3 / f32
inline constexpr std::uint32_t side_distance = 608, third_distance = 612;   // f32
inline constexpr std::uint32_t position_before = 616;   // f32 x3
inline constexpr std::uint32_t contact_radius = 628;    // f32
inline constexpr std::uint32_t face_contact = 632, vehicle_contact = 644, plane_contact = 656, guide = 668,
                               contact_sum = 680;       // f32 x3
inline constexpr std::uint32_t draw_objects = 1176;  // 8 DrawObjects of 184 bytes
inline constexpr std::uint32_t draw_object_count = 8, draw_object_size = 184;
inline constexpr std::uint32_t draw_object(std::uint32_t k) { return draw_objects + draw_object_size * k; }
// Fields of draw object 0 that the effects read: its position, scale and matrix.
inline constexpr std::uint32_t body_position = 1232, body_scale = 1256, body_object_matrix = 1268;

// The effects' storage: DrawObjects of 184 bytes and item records of 20 bytes (EffectItem).
inline constexpr std::uint32_t ground_object = 2096;     // 1: draw object 5, laid on the ground point
inline constexpr std::uint32_t flame_record = 1156;      // 1 item record, cleared only
inline constexpr std::uint32_t flames = 2280;            // 4: outer, inner, outer, inner
inline constexpr std::uint32_t boost_flames = 3016;      // 2
inline constexpr std::uint32_t pulses = 3384;            // 3
inline constexpr std::uint32_t pulse_glow = 3936;        // 1
inline constexpr std::uint32_t puffs = 4120;             // 10 (the five-sprite burst's five too)
inline constexpr std::uint32_t puff_items = 696;         // 10 item records (the burst's five too)
inline constexpr std::uint32_t trail = 5960;             // 8 of the trail or 10 of the ring
inline constexpr std::uint32_t trail_items = 896;        // 8 or 10 item records
inline constexpr std::uint32_t glow = 7800;              // 3
inline constexpr std::uint32_t effect_object(std::uint32_t block, std::uint32_t i) { return block + draw_object_size * i; }
inline constexpr std::uint32_t effect_item(std::uint32_t block, std::uint32_t i) { return block + 20 * i; }
} // namespace Vehicle

// The effects' 20-byte item records.
namespace EffectItem {
inline constexpr std::uint32_t size = 20;
inline constexpr std::uint32_t state = 0, second = 2, third = 4;   // s16: state or timer, phase or level, value
inline constexpr std::uint32_t vector = 8;                         // f32 x3
} // namespace EffectItem

// Bits of the record's first word (byte +0 is `flags`, bit 31 its top bit), as the effects read it.
namespace record_status {
inline constexpr std::uint32_t placement_pending = 1u << 31;
inline constexpr std::uint32_t ring_layout = 1u << 30;     // the trail's slots hold the ring
inline constexpr std::uint32_t glow_off = 1u << 28;
inline constexpr std::uint32_t puffs_off = 1u << 27;       // also stops the burst's restarts
inline constexpr std::uint32_t effects_hidden = 1u << 26;  // unless the game type is 5
} // namespace record_status

// The effects' meanings of the status word's bits (namespace status below).
namespace effect {
inline constexpr std::uint32_t flame_colour = 1u << 31;    // the outer flames' colour set
inline constexpr std::uint32_t boost_flames = 1u << 29;    // allows the two turning flames
inline constexpr std::uint32_t puff_shift = 26, burst_shift = 26, puff_boost_shift = 23;   // 3-bit codes
inline constexpr std::uint32_t trail = 1u << 20;           // the eight-sprite trail shows
inline constexpr std::uint32_t ring = 1u << 17;            // the ten-sprite ring instead; no glow
inline constexpr std::uint32_t pulse = 1u << 16;           // the pulse effect shows
} // namespace effect

// Bits of the status word (bit 31 is the top bit of byte +52).
namespace status {
inline constexpr std::uint32_t grounded = 1u << 31, grounded_before = 1u << 30, fast = 1u << 29;
inline constexpr std::uint32_t face_contact_shift = 26, vehicle_contact_shift = 23;   // 3-bit codes
inline constexpr std::uint32_t plane_contact = 1u << 22, kept_21 = 1u << 21, section = 1u << 20;
inline constexpr std::uint32_t wrong_way_shift = 18;   // 2-bit code
inline constexpr std::uint32_t gauge_full = 1u << 17, special_light = 1u << 16;
inline constexpr std::uint32_t node_type_7 = 1u << 15, node_type_8 = 1u << 14, sliding = 1u << 13,
                               slide_latch = 1u << 12;
} // namespace status

// VehicleParams (game data).
namespace VehicleParams {
inline constexpr std::uint32_t base = 4, speed_start = 8, capacity = 12, fast_threshold = 16, factor_a_base = 28,
                               dash_frames = 40;
} // namespace VehicleParams

// The course geometry: the current CourseRecord's address is the word at course_record.
inline constexpr std::uint32_t course_record = 0x8013FF68;
inline constexpr std::uint32_t course_faces = 0x8010CAD0;   // CourseFace f at + 16 * f
namespace CourseRecord {
inline constexpr std::uint32_t nodes = 4, vertices = 8, face_lists = 12;
} // namespace CourseRecord
namespace CourseNode {
inline constexpr std::uint32_t size = 140;
inline constexpr std::uint32_t type = 0, plane = 4, back_plane = 20, forward_plane = 36, previous = 52, next = 54,
                               branch_plane_1 = 56, branch_plane_2 = 72, side_planes = 88, branch = 136;
} // namespace CourseNode
namespace NodeFaceList {
inline constexpr std::uint32_t size = 4, count = 0, first = 2;
} // namespace NodeFaceList
namespace CourseFace {
inline constexpr std::uint32_t size = 16;   // f32 nx, ny, nz, d
} // namespace CourseFace
namespace FaceVertices {
inline constexpr std::uint32_t size = 18;   // three vertices of s16 x, y, z
} // namespace FaceVertices

// The game-options record: +0 the game type, +11 the course index.
inline constexpr std::uint32_t game_type = 0x8013FF90, course_index = 0x8013FF9B;

} // namespace kravel::vehicle
