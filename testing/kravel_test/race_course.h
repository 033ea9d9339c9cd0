// The game data the camera rigs read, as a synthetic ROM or RDRAM holds it: the rigs' constants
// (camera ids, chase and free-orbit parameters, the behaviours' steps and heights, the scripted
// eye points, the backdrop and visibility constants), the SDK's sine, cosine and matrix factors
// (Taylor coefficients: any set serves, the references take the same), and a synthetic course:
// eight nodes in a row along +z, 100 units each, with their planes and neighbours, the course
// area table of course 3 (two nodes a cell, four cells of three areas), the area lists, the
// course-object lists (group C models that differ per cell, no callbacks) and the node sound
// table (a kind-1 ambience on every node). Words only, at game addresses inside the ROM's code
// and data copy.
#pragma once

#include <cstdint>
#include <vector>

#include "kravel_test/rdram.h"
#include "kravel_test/rom_builder.h"

namespace kravel_test::race_course {

struct Word {
    std::uint32_t address;
    std::uint32_t value;
};

// The rigs' constants, the SDK's trigonometry and matrix factors, the camera's aspect and far.
const std::vector<Word>& camera_constants();
// The synthetic course (course 3).
const std::vector<Word>& course();

inline constexpr std::int8_t course_number = 3;
inline constexpr std::uint32_t nodes = 0x800B0000, node_count = 8, node_length = 100;
inline constexpr std::uint32_t course_record = 0x800B0500;      // +4 nodes, +0x10 node sounds
// Every node's sound entry: kind 1 (an ambience, not attenuated by distance), this sound, this
// source (x, y, z, near, far).
inline constexpr std::uint32_t ambience_sound = 9, ambience_source = 0x800B0780;
inline constexpr std::uint32_t object_lists = 0x800B0A00;       // the word course_object_lists holds
// The model word of the group-C entry of cell c (one per cell).
inline constexpr std::uint32_t cell_model(std::uint32_t c) { return 0x800B2000 + 0x10 * c; }
inline constexpr std::uint32_t cell_of_node(std::uint32_t n) { return n / 2; }

// Constants the references need as values.
inline constexpr double deg_to_rad = 0.017453292519943295;
inline constexpr float chase_eye_forward = -6.0f, chase_eye_up = 2.0f, chase_target_forward = 10.0f,
                       chase_target_up = 1.0f;

// The scripted vehicle 0 of the race scenario: at (0, 0, z) on race frame f, heading +z.
inline float vehicle_z(std::uint32_t frame) { return 40.0f + 1.5f * float(frame); }

// Course one (course 1) beside it: the same nodes and area cells (its area-table record names
// course 3's lists), its own course-object lists in which each cell's even area also holds one
// entry of every callback below, the callbacks' and the light animation's game data (constants,
// colour table, keyframes, the sine table, the light table and light-set map, the matrix
// builders' angle scale) and a short triangle list named by the course record's word +8.
inline constexpr std::int8_t course_one_number = 1;
inline constexpr std::uint32_t course_one_object_lists = 0x800B3000, course_one_triangles = 0x800B3D00;
inline constexpr std::uint32_t course_one_triangle_count = 6;
struct CourseObject {
    std::uint32_t callback;
    std::int16_t param;
    float position[3], rotation[3];
};
// The callback entries of each cell, in list order; entry k of cell c names model
// course_object_model(c, k).
const std::vector<CourseObject>& course_one_objects();
inline constexpr std::uint32_t course_object_model(std::uint32_t c, std::uint32_t k) { return 0x800B4000 + 0x100 * c + 0x10 * k; }
const std::vector<Word>& course_one();
// Value j (0..2 the translation, 3..5 the angles) of keyframe k, and the matrix builders' angle
// scale, as course_one() writes them.
float course_one_keyframe(std::uint32_t k, std::uint32_t j);
inline constexpr float builder_angle_scale = float(deg_to_rad);

// The SDK's sine and cosine as the console computes them with this kit's constants.
float sdk_sinf(float x);
float sdk_cosf(float x);

void place(const Rdram& rdram, const std::vector<Word>& words);
void place(RomBuilder& rom, const std::vector<Word>& words);

// The sine and cosine constants and the matrix factors as the SDK reference program takes them
// (its requests 1 and 2).
std::vector<std::uint32_t> trig_request();
std::vector<std::uint32_t> matrix_request();

} // namespace kravel_test::race_course
