// A synthetic course for the vehicle simulation, with the game data around it, written into
// synthetic RDRAM or into a ROM image at game addresses.
//
// The course is a ring of eight 40 x 40 cells around a ninth (world units, y up), one node each:
//
//   z 80..120   node 6 (slope)   node 5 (type 5)   node 4 (type 7)
//   z 40..80    node 7 (type 8)  node 8 (branch)   node 3 (type 4)
//   z  0..40    node 0           node 1 (type 2)   node 2 (type 3)
//               x 0..40          x 40..80          x 80..120
//
// Travel runs 0 -> 1 -> 2 -> 3 -> 4 -> 5 -> 6 -> 7 -> 0. Each node's back plane has the previous
// cell behind it and its forward plane the next one. The branch planes of nodes 1, 3 and 5 (plane 1
// for type 2, plane 2 for types 4 and 5) have the middle cell, node 8, behind them; node 2's branch
// plane 1 has x > 110 behind it. Every other branch plane has every position behind it, so a
// branch taken on a wrong type or from the wrong plane shows (unless the fixture is walled, below).
// Node 8 leads back to node 1 and on to node 5 and has no faces.
//
// Faces: each node but node 8 has a two-triangle floor, folded along its diagonal (the triangle at
// the far corner rises 4 units there); node 6's floor is one plane sloping down towards +x
// (y = 0.25 (40 - x)); node 7 has a wall at x = 0 and node 4 a steep bank (ny = 0.4) at its
// outer edge. Course vertices are ten times the world units (the probe's scale is 0.1).
#pragma once

#include <cstdint>
#include <vector>

#include "kravel_test/rdram.h"
#include "kravel_test/rom_builder.h"

namespace kravel_test::course {

inline constexpr std::uint32_t course_index = 3;
inline constexpr std::uint32_t node_count = 9;
inline constexpr float cell = 40.0f;

// Draw objects per type (game data): type 0 has five, types 1, 2 and 4 to 7 three, type 3 five,
// type 8 one, type 9 none and type 10 three.

// Game-data tables placed by the fixture (in the game's data segment).
inline constexpr std::uint32_t vehicle_params = 0x800C3000;
inline constexpr std::uint32_t fast_vehicle_params = 0x800C3100;   // top speed fast_top_speed
inline constexpr float fast_top_speed = 100.0f;
inline constexpr std::uint32_t computer_vehicle_params = 0x800C3200;   // yaw bound 120: takes the corners
inline constexpr std::uint32_t start_slots = 0x800C2000;    // of course_index: {s16 x, y, z} per set-up
inline constexpr std::uint32_t course_points = 0x800C1000;  // of course_index: {u16 next, s16 x, y, z}
inline constexpr std::uint32_t model_word_base = 0x06000000;   // vehicle i: + 0x100 * i
// The computer vehicles' course control data of course_index: a record number per node
// (control_node_records) and 6-byte records {flags, target, threshold, band centre, half-width,
// parameter}.
inline constexpr std::uint32_t control_nodes = 0x800C1200, control_records = 0x800C1210;

// A variant of the course: which course it is, where the nine nodes above stand in its node table
// (node k is record ids[k] of a table of `count` records, the others zero and linked from
// nowhere), the addresses of the tables indexed by node record (the course points, the computer
// vehicles' record numbers, the race's area cells; `count` entries each), the section flag's
// height bound K1 of the vehicle lighting (0x80098668), the faster machine's gauge capacity
// (its parameter +12) and whether ring node 5 has a rail: a wall face from beyond its outer wall
// at x = 80 inwards to (40, 110), that a vehicle driving along the outer wall runs into.
//
// With `ring_side` set the course is instead a flat ring of 4 (ring_side - 1) square cells of
// `ring_cell` units around a square (node k is record k, `count` of them), walled on both sides
// (every node of type 0, two floor faces each); node 0 lies in the middle of the x = 0 column and
// travel runs from it towards -z (the start heading), then along the ring's sides +x, +z and -x. Its segment holds the course's section tables (each node its
// own section, measured from its forward plane) at the addresses the race set-up names for
// `course`.
//
// With `model_list` set, every part list of both draw-object sets (0x8008F728 and 0x8008F7A4, 31
// each) is the one list written there, three triangles that end (model_list_words), and the part
// scales 0x800971D0 to 0x800971DC are 1.0; without it the part lists are the distinct words
// 0xA0000000 + r (set 0) and 0xB0000000 + r (set 1) that tests find again in the draw objects,
// and the scales are left unwritten.
struct Variant {
    std::uint32_t course;
    std::uint32_t count;
    std::uint16_t ids[node_count];
    std::uint32_t course_points, control_nodes, node_cells;
    double section_height;
    float fast_capacity;
    bool rail;
    std::uint32_t ring_side = 0;
    float ring_cell = 0.0f;
    std::uint32_t model_list = 0;
    // With area_list set, the race's area table gives area 0 the list at that address (which the
    // caller writes) instead of an empty one.
    std::uint32_t area_list = 0;
};
// The words of the list at `list` (F3D): the combiner's shade colour (G_CC_SHADE, both cycles),
// G_VTX of five vertices at list + 0x30, G_TRI1 of vertices 0, 1 and 2, of 3, 1 and 4 and of 4,
// 1 and 3, G_ENDDL. The first triangle, (-6, 8, 0), (0, 18, 0), (6, 8, 0), faces +z (where the
// chase camera behind a vehicle is); the other two are one fin across it in the plane x = 0,
// (0, 8, -8), (0, 18, 0), (0, 8, 8), in both windings, seen from either side. The normals differ
// from corner to corner (along x, y and z), so that the light shades each from grey to white.
inline constexpr std::uint32_t model_vertices_offset = 0x30, model_vertex_count = 5;
struct ModelListWords {
    std::uint32_t w[12];
};
inline constexpr ModelListWords model_list_words(std::uint32_t list) {
    return {{0xFCFFFFFF, 0xFFFE793C, 0x04400050, list + model_vertices_offset, 0xBF000000, 0x00000A14, 0xBF000000,
             0x001E0A28, 0xBF000000, 0x00280A1E, 0xB8000000, 0}};
}
// The nodes as records 0 to 8 of course 3.
inline constexpr Variant course_three = {course_index, node_count,    {0, 1, 2, 3, 4, 5, 6, 7, 8}, course_points,
                                         control_nodes, 0x800C4000,   -10.0,                      100.0f,
                                         false};
// Course 1 (course_one_number), 138 records: ring nodes 0 to 5 keep their numbers (within course
// 1's section-flag range 0 to 6), ring node 6 is record 60 (no light effect there), ring node 7
// record 137 (where course 1's spinning light turns, records 137 to 146) and the middle node
// record 7. K1 lies above every height a vehicle reaches (the flag follows the node range and the
// ground's slope, K2 = 0.9, alone); the faster machine's gauge is full at 0.25, so that the first
// run into the rail at speed fills it (status bit 17).
inline constexpr std::uint32_t course_one_number = 1;
inline constexpr Variant course_one = {course_one_number, 138,        {0, 1, 2, 3, 4, 5, 60, 137, 7}, 0x800B8000,
                                       0x800B8800,        0x800B8900, 1000.0,                         0.25f,
                                       true};
// Course 0: a ring of 16 nodes, 5 cells of 30 units a side (480 units a lap along the cells'
// centres), its part lists the one list at course_zero_model_list.
inline constexpr std::uint32_t course_zero_number = 0;
inline constexpr std::uint32_t course_zero_model_list = 0x800BA000;
inline constexpr Variant course_zero = {course_zero_number, 16, {}, 0x800B9000, 0x800B9100, 0x800B9200, 1000.0, 100.0f, false,
                                        5, 30.0f, course_zero_model_list};
// The machine of a race on a ring (player entry 1 of class 0): on the ring's flat nodes the top
// speed is 0.75 x top_speed, and the speed settles where the thrust meets the forward drag, at
// 0.75 x top_speed / drag (75 units a second; with the corners a lap takes 10 to 11 s); the yaw
// rate grows with the speed up to yaw_limit (reached at yaw_limit / 3 units a second), so below
// that the turning radius (about 13 units) is the same at any speed; below fast_threshold the
// vehicle keeps the ground's handling. Its low-speed yaw factor (the game data's 0x80097C68; 0.4
// on the other courses) gives a vehicle at a standstill the stick's yaw term of a forward speed of
// 20 units a second, so that one stopped nose against a wall turns away from it (with 0.4 it
// turned a few degrees in seconds, and the race stalled whenever the autopilot's keys came late at
// a corner).
struct Machine {
    float speed_limit, drag, top_speed, fast_threshold, yaw_limit;
    double low_speed_yaw;
};
inline constexpr Machine ring_machine = {90.0f, 1.0f, 100.0f, 100.0f, 270.0f, 60.0};
inline constexpr std::uint32_t ring_nodes(const Variant& v) { return 4 * (v.ring_side - 1); }
// The cell (column x, row z, each 0 to ring_side - 1) of ring node k.
struct RingCell {
    std::uint32_t x, z;
};
inline constexpr RingCell ring_cell(const Variant& v, std::uint32_t k) {
    const std::uint32_t s = v.ring_side - 1, half = s / 2, i = (k + s - half) % (4 * s);
    if (i < s) return {0, s - i};
    if (i < 2 * s) return {i - s, 0};
    if (i < 3 * s) return {s, i - 2 * s};
    return {s - (i - 3 * s), s};
}
// The race set-up's section tables of courses 0 to 5: the section of each node, and the node and
// plane of each section.
inline constexpr std::uint32_t section_tables[6][2] = {{0x80357284, 0x803573C0}, {0x8034EAF8, 0x8034EC8C},
                                                       {0x8033F8A4, 0x8033FA20}, {0x8035E6A4, 0x8035E7F0},
                                                       {0x8033FB2C, 0x8033FD10}, {0x8035E88C, 0x8035E8CC}};

// The RDRAM layout of the loaded geometry at a base address, for `count` node records.
struct Layout {
    std::uint32_t base;
    std::uint32_t count = node_count;
    std::uint32_t vertex_bytes = 0x200;
    static constexpr std::uint32_t up(std::uint32_t v, std::uint32_t to) { return (v + to - 1) / to * to; }
    constexpr std::uint32_t record() const { return base; }
    constexpr std::uint32_t nodes() const { return base + 0x40; }
    constexpr std::uint32_t node(std::uint32_t i) const { return nodes() + 140 * i; }
    // Record +0x10: one empty 8-byte entry per node.
    constexpr std::uint32_t node_sounds() const { return base + up(0x40 + 140 * count, 0x80); }
    constexpr std::uint32_t face_lists() const { return base + up(node_sounds() - base + 8 * count, 0x100); }
    constexpr std::uint32_t vertices() const { return base + up(face_lists() - base + 4 * count, 0x100); }
    constexpr std::uint32_t size() const { return vertices() - base + vertex_bytes; }
};
inline constexpr std::uint32_t faces = 0x8010CAD0;

// One node's faces: first index and count (faces of node i start at 3 i).
struct NodeFaces {
    std::uint32_t first, count;
};
NodeFaces node_faces(std::uint32_t node, bool rail = false);   // rail: Variant::rail
// A ring node's faces: two a node, in node order; a zero triangle follows the last.
inline constexpr NodeFaces ring_node_faces(std::uint32_t node) { return {2 * node, 2}; }
// The geometry's layout of a variant at `base`.
constexpr Layout layout_of(const Variant& v, std::uint32_t base) {
    if (v.ring_side == 0) return Layout{base, v.count};
    return Layout{base, v.count, Layout::up(18 * (2 * v.count + 1), 0x100)};
}
// The bytes of the course's segment: its geometry, and for a ring the section tables beyond.
constexpr std::uint32_t segment_bytes(const Variant& v) {
    const std::uint32_t geometry = layout_of(v, 0).size();
    if (v.ring_side == 0) return geometry;
    const std::uint32_t tables = section_tables[v.course][1] + v.count - 0x80330800;
    return Layout::up(tables > geometry ? tables : geometry, 16);
}

// A block of bytes in N64 order: game data lies in the ROM at its game address; loaded data at a
// ROM offset of its own, copied to its address by the course set-up (or the test's stand-in).
struct Block {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
    bool loaded;
    std::uint32_t rom_offset;   // for loaded blocks
};

// The ROM range of a loaded block and where it goes.
struct Load {
    std::uint32_t rom, ram, size;
};

// Walls::on: the node planes of the contact test are walls along each cell's sides without a
// link, no branch is taken (the ring only) and the corner cells (nodes 0, 2, 4, 6) are of type 7;
// Walls::off: every unused plane has every position
// behind it, so that a plane tested on a wrong node type shows.
enum class Walls { off, on };

class CourseFixture {
public:
    // The geometry at `geometry_base` (loaded), its loaded blocks from ROM offset `rom_offset` on.
    explicit CourseFixture(std::uint32_t geometry_base = 0x80200000, std::uint32_t rom_offset = 0x180000,
                           Walls walls = Walls::off, const Variant& variant = course_three);

    // Everything in RDRAM, with the current-course pointers set (0x8013FF68, the course index,
    // the CourseLight pointer) as the course set-up leaves them.
    void write(const Rdram& rdram) const;
    // Game data at its game addresses and the loaded blocks at their ROM offsets.
    void write(RomBuilder& rom) const;
    std::vector<Load> loads() const;

    const Layout& layout() const { return layout_; }
    const std::vector<Block>& blocks() const { return blocks_; }

private:
    Variant variant_;
    Layout layout_;
    std::vector<Block> blocks_;
};

// Values of the game data the fixture writes, for expectations.
inline constexpr float params_base = 2.5f;
inline constexpr std::int16_t start_slot_0[3] = {100, 20, 100};
inline constexpr double start_scale = 0.1;
inline constexpr double contact_distance = 6.0;   // the vehicles' contact distance R
inline constexpr std::uint8_t course_light[9] = {90, 100, 110, 200, 190, 180, 40, 90, 0xE2};
struct ControlRecord {
    std::uint8_t flags;
    std::int8_t target, threshold, centre, half_width, parameter;
};
inline constexpr std::uint32_t control_record_count = 5;
inline constexpr ControlRecord control_record_values[control_record_count] = {
    {0, 0, 2, 1, 2, 0}, {1 | 2, 2, 3, 1, 3, 7}, {4, -2, 2, 0, 2, 5}, {8, 0, 1, 1, 2, 3}, {8 | 2, 1, 2, 1, 2, 0},
};
inline constexpr std::uint8_t control_node_records[node_count] = {0, 1, 0, 2, 3, 0, 4, 0, 2};
inline constexpr double computer_start_scale = 0.1, law_threshold = 20.0;

// The fixture course (walled) as a race of the game-mode step finds it in a ROM: the geometry as
// segment course_index (ROM race_segment_rom on, loaded to the segment area), the course
// descriptor at 0x8008B308 + 20 x course (the geometry's record, which the race makes current),
// its area table (every node in cell 0, its areas empty), start slots in node 7's cell, the line
// node 0 (a lap is counted from node 0 into node 1), the best-lap list (60 to 64 s), the
// final-lap sequence, the faster machine as class 0's player entry 1, the frame time's divisor
// 33333.0, the course preparation's vertex scale 0.1 and player 1's button mapping (A
// accelerates); with the fixture's game data. The image must reach race_rom_size (the shared
// data, ROM 0xC88D0 to 0x183B90, lies below it).
inline constexpr std::uint32_t race_segment_area = 0x80330800, race_segment_rom = 0x190000,
                               race_rom_size = race_segment_rom + 0x2000;
inline constexpr std::uint8_t race_line_node = 0, race_final_lap_sequence = 12;
inline constexpr std::uint32_t race_start_slots = 0x800C4100;   // set-ups 0 to 3, all in node 7's cell
// With another variant the tables are its course's, and the image must reach
// race_rom_size_for(variant) (the geometry, then the faces block).
inline constexpr std::uint32_t race_rom_size_for(const Variant& variant) {
    return race_segment_rom + Layout::up(segment_bytes(variant), 0x1000) + 0x1000;
}
static_assert(race_rom_size_for(course_three) == race_rom_size);
// Without `best_laps` the best-lap list is left to other data (the race times' tables).
void place_race(RomBuilder& rom, const Variant& variant = course_three, bool best_laps = true);
// Where a course's own race tables lie in game data: its start set-ups (four), the area table's
// cell areas (three bytes), its area-list table (one word) and the empty area list (one word).
struct RaceTables {
    std::uint32_t start_slots, cell_areas, area_lists, empty;
};
inline constexpr RaceTables race_tables = {race_start_slots, 0x800C4010, 0x800C4020, 0x800C4030};
// Of place_race, what belongs to the variant's course alone, so that several courses share one
// image: its geometry and section tables as segment `variant.course` (ROM `segment_rom` on, no
// faces block: the course preparation builds the planes), its descriptor, course points, course
// light, control data, lights and fog, hand-over words, line node, best laps, final-lap sequence,
// start set-ups and area table (at `tables`). The course points, control records' numbers and
// node cells lie at the variant's addresses, which no other course's may share; the data every
// course reads alike (the machine, the constants, the control records) comes with place_race.
void place_race_course(RomBuilder& rom, const Variant& variant, std::uint32_t segment_rom, const RaceTables& tables,
                       bool best_laps = true);
// With place_race, a race of computer vehicles (game type 1, player 1 on position 8): two laps,
// start slots 0 to 8 (1 to 8 staggered in node 7's cell, in rank order), the grid of vehicle
// types 1 to 7 on positions 1 to 7 (0x8008B6F0) and class 0's computer entries 0 to 7
// (0x80096510) as the computer vehicles' machine; the control records and constants come with
// the fixture's game data.
inline constexpr std::uint32_t computer_race_start_slots = 0x800C4200;
inline constexpr std::uint8_t computer_race_laps = 2;   // 0x8008B46C + course
void place_computer_race(RomBuilder& rom);

} // namespace kravel_test::course
