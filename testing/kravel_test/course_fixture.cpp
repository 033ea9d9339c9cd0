#include "kravel_test/course_fixture.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "kravel_test/effect_data.h"

namespace kravel_test::course {

namespace {

constexpr double pi = 3.141592653589793;

struct Plane {
    float nx, ny, nz, d;
};

struct Cell {
    int x, z;
};
constexpr Cell cells[node_count] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {1, 1}};
constexpr std::uint16_t previous[node_count] = {7, 0, 1, 2, 3, 4, 5, 6, 1};
constexpr std::uint16_t next[node_count] = {1, 2, 3, 4, 5, 6, 7, 0, 5};
constexpr std::uint8_t types[node_count] = {0, 2, 3, 4, 7, 5, 0, 8, 0};
// The cells of a variant's nodes (by ring position) with their links.
struct Shape {
    std::vector<Cell> cells;
    std::vector<std::uint16_t> ids, previous, next;
    std::uint32_t size() const { return std::uint32_t(cells.size()); }
};

Shape shape_of(const Variant& v) {
    Shape s;
    if (v.ring_side == 0) {
        for (std::uint32_t n = 0; n < node_count; n++) {
            s.cells.push_back(cells[n]);
            s.ids.push_back(v.ids[n]);
            s.previous.push_back(previous[n]);
            s.next.push_back(next[n]);
        }
        return s;
    }
    const std::uint32_t count = ring_nodes(v);
    for (std::uint32_t k = 0; k < count; k++) {
        const RingCell c = ring_cell(v, k);
        s.cells.push_back({int(c.x), int(c.z)});
        s.ids.push_back(std::uint16_t(k));
        s.previous.push_back(std::uint16_t((k + count - 1) % count));
        s.next.push_back(std::uint16_t((k + 1) % count));
    }
    return s;
}

constexpr Plane always_behind = {0.0f, -1.0f, 0.0f, -1000.0f};
constexpr Plane always_in_front = {0.0f, 1.0f, 0.0f, 1000.0f};
constexpr Plane flat = {0.0f, 1.0f, 0.0f, 0.0f};

// The plane between two neighbouring cells of `size` units with `to` behind it.
Plane boundary(Cell from, Cell to, float size = cell) {
    const float x0 = size * float(from.x), z0 = size * float(from.z);
    if (to.x > from.x) return {-1.0f, 0.0f, 0.0f, x0 + size};
    if (to.x < from.x) return {1.0f, 0.0f, 0.0f, -x0};
    if (to.z > from.z) return {0.0f, 0.0f, -1.0f, z0 + size};
    return {0.0f, 0.0f, 1.0f, -z0};
}

// The planes along a cell's sides that lead to neither of its linked cells, in the order -x, +x,
// -z, +z.
std::vector<Plane> side_walls(Cell c, Cell p, Cell q, float size = cell) {
    std::vector<Plane> wall;
    for (const Cell beyond : {Cell{c.x - 1, c.z}, Cell{c.x + 1, c.z}, Cell{c.x, c.z - 1}, Cell{c.x, c.z + 1}}) {
        if ((beyond.x == p.x && beyond.z == p.z) || (beyond.x == q.x && beyond.z == q.z)) continue;
        wall.push_back(boundary(c, beyond, size));
    }
    return wall;
}

// The plane of a triangle (world units), facing up.
Plane plane_through(const double p[3][3]) {
    const double a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) * (n[1] < 0 ? -1.0 : 1.0);
    for (double& c : n) c /= l;
    return {float(n[0]), float(n[1]), float(n[2]), float(-(n[0] * p[0][0] + n[1] * p[0][1] + n[2] * p[0][2]))};
}

// Big-endian bytes at offsets of one block.
class Bytes {
public:
    explicit Bytes(std::size_t size) : data(size, 0) {}
    void u8(std::size_t at, std::uint8_t v) { data.at(at) = v; }
    void u16(std::size_t at, std::uint16_t v) {
        u8(at, std::uint8_t(v >> 8));
        u8(at + 1, std::uint8_t(v));
    }
    void u32(std::size_t at, std::uint32_t v) {
        u16(at, std::uint16_t(v >> 16));
        u16(at + 2, std::uint16_t(v));
    }
    void f32(std::size_t at, float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, 4);
        u32(at, b);
    }
    void plane(std::size_t at, const Plane& p) {
        f32(at, p.nx);
        f32(at + 4, p.ny);
        f32(at + 8, p.nz);
        f32(at + 12, p.d);
    }
    std::vector<std::uint8_t> data;
};

// Game data, one small block per value or table.
class Data {
public:
    explicit Data(std::vector<Block>& out) : out_(out) {}
    void bytes(std::uint32_t address, std::vector<std::uint8_t> b) { out_.push_back({address, std::move(b), false, 0}); }
    void u8(std::uint32_t address, std::uint8_t v) { bytes(address, {v}); }
    void u16(std::uint32_t address, std::uint16_t v) { bytes(address, {std::uint8_t(v >> 8), std::uint8_t(v)}); }
    void u32(std::uint32_t address, std::uint32_t v) {
        bytes(address, {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    }
    void f32(std::uint32_t address, float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, 4);
        u32(address, b);
    }
    void f64(std::uint32_t address, double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, 8);
        u32(address, std::uint32_t(b >> 32));
        u32(address + 4, std::uint32_t(b));
    }

private:
    std::vector<Block>& out_;
};

void write_game_data(Data& g, const Variant& m, const Shape& shape) {
    // Start state.
    g.f32(0x80097A58, 1.25f);    // body scale of types other than 0
    g.f32(0x80097A5C, 0.75f);    // ... of type 0
    g.f32(0x80097A60, 0.125f);   // start coefficients
    g.f32(0x80097A64, 1.5f);
    g.f32(0x80097A68, 0.0625f);
    g.f64(0x80097A70, 1.0 / 30.0);   // integration step K
    g.f64(0x80097B98, -0.8);         // gravity
    g.f64(0x80097CC8, start_scale);
    // Ground contact.
    g.f32(0x80097A78, 0.3f);
    g.f32(0x80097A7C, 0.7f);
    g.f32(0x80097A80, 0.9f);
    g.f64(0x80097A88, 0.25);
    g.f64(0x80097A90, 0.9999);
    g.f64(0x80097AF0, 0.1);
    // Attitude angles Q1..Q11: about degrees from the arc sines, each term distinct.
    const double q[11] = {pi / 2, pi / 2 + 0.01, 57.3, pi / 2 - 0.01, 57.5, pi / 2 - 0.02, 57.0, pi / 2 - 0.03, 56.5,
                          pi / 2 - 0.04, 58.0};
    for (std::uint32_t i = 0; i < 11; i++) g.f64(0x80097A98 + 8 * i, q[i]);
    // Part animation B1..B6.
    const double b[6] = {30.0, -30.0, 20.0, -20.0, 35.0, -35.0};
    for (std::uint32_t i = 0; i < 6; i++) g.f64(0x80097B20 + 8 * i, b[i]);
    // Sound bearing.
    g.f64(0x80097CD0, pi / 2);
    g.f64(0x80097CD8, 180 / pi);
    g.f64(0x80097CE0, 180 / pi);
    // Contact radius per type.
    for (std::uint32_t t = 0; t <= 10; t++) g.f32(0x80098290 + 16 * t + 12, 1.5f + 0.25f * float(t));
    // Course frame factors and up vector.
    g.f64(0x800986F0, -1.0);
    g.f64(0x800986F8, -1.0);
    g.f32(0x8008FA70, 0.0f);
    g.f32(0x8008FA74, 1.0f);
    g.f32(0x8008FA78, 0.0f);
    // Draw objects: counts {first record, n} per type (type 9 has none, type 10 three), the part
    // tables of both sets, the model words.
    const std::uint8_t counts[11][2] = {{0, 5}, {5, 3}, {8, 3}, {11, 5}, {16, 3}, {19, 3}, {19, 3}, {19, 3}, {19, 1}, {0, 0}, {0, 3}};
    for (std::uint32_t t = 0; t < 11; t++) g.bytes(0x80098618 + 2 * t, {counts[t][0], counts[t][1]});
    for (std::uint32_t r = 0; r < 31; r++) {
        for (std::uint32_t set = 0; set < 2; set++) {
            const std::uint32_t table = set ? 0x800984A4 : 0x80098330;
            const std::int16_t base = std::int16_t(set ? -100 : 100);
            for (std::uint32_t i = 0; i < 6; i++) g.u16(table + 12 * r + 2 * i, std::uint16_t(base + std::int16_t(10 * r + i)));
            const std::uint32_t list = m.model_list ? m.model_list : (set ? 0xB0000000u : 0xA0000000u) + r;
            g.u32((set ? 0x8008F7A4 : 0x8008F728) + 4 * r, list);
        }
    }
    if (m.model_list) {
        const ModelListWords list = model_list_words(m.model_list);
        for (std::uint32_t i = 0; i < 12; i++) g.u32(m.model_list + 4 * i, list.w[i]);
        const std::int16_t corners[model_vertex_count][3] = {{-6, 8, 0}, {0, 18, 0}, {6, 8, 0}, {0, 8, -8}, {0, 8, 8}};
        const std::int8_t normals[model_vertex_count][3] = {{127, 0, 0}, {0, 0, 127}, {0, 127, 0}, {0, 127, 0}, {127, 0, 0}};
        for (std::uint32_t v = 0; v < model_vertex_count; v++) {
            std::vector<std::uint8_t> vertex(16, 0);
            for (std::uint32_t c = 0; c < 3; c++) {
                vertex[2 * c] = std::uint8_t(std::uint16_t(corners[v][c]) >> 8);
                vertex[2 * c + 1] = std::uint8_t(corners[v][c]);
                vertex[12 + c] = std::uint8_t(normals[v][c]);
            }
            vertex[15] = 255;
            g.bytes(m.model_list + model_vertices_offset + 16 * v, vertex);
        }
        for (std::uint32_t i = 0; i < 4; i++) g.f32(0x800971D0 + 4 * i, 1.0f);
    }
    for (std::uint32_t i = 0; i < 60; i++) {
        g.u32(0x8008F820 + 4 * i, 0x07000000u + i);
        g.u32(0x8008F910 + 4 * i, 0x08000000u + i);
    }
    for (std::uint32_t i = 0; i < 8; i++) g.u32(0x8008F6D8 + 4 * i, model_word_base + 0x100 * i);
    // The start matrix (each object's first matrix and the scene roots' parent): on the ring, whose
    // races are drawn, the identity; elsewhere a pattern that shows where it was copied.
    for (std::uint32_t i = 0; i < 16; i++) g.f32(0x80097130 + 4 * i, m.ring_side ? (i % 5 == 0 ? 1.0f : 0.0f) : 0.5f + float(i));
    // Start slots, course points and the course light of the course.
    g.u32(0x8008F6C0 + 4 * m.course, start_slots);
    // Slots 1 to 8 are a grid of eight vehicles on node 0.
    const std::int16_t slots[9][3] = {{start_slot_0[0], start_slot_0[1], start_slot_0[2]}, {300, 20, 100}, {100, 20, 300},
                                      {250, 20, 150}, {80, 20, 80}, {330, 20, 300}, {120, 20, 180}, {200, 20, 320},
                                      {340, 20, 200}};
    for (std::uint32_t s = 0; s < 9; s++) {
        for (std::uint32_t i = 0; i < 3; i++) g.u16(start_slots + 6 * s + 2 * i, std::uint16_t(slots[s][i]));
    }
    g.u32(0x8008FA08 + 4 * m.course, m.course_points);
    for (std::uint32_t n = 0; n < shape.size(); n++) {
        const std::uint32_t p = m.course_points + 8 * shape.ids[n];
        g.u16(p, shape.ids[shape.next[n]]);
        if (m.ring_side) {
            // The cell's centre (the point scale is 0.1).
            g.u16(p + 2, std::uint16_t(std::lround(10.0 * m.ring_cell * (shape.cells[n].x + 0.5))));
            g.u16(p + 4, 0);
            g.u16(p + 6, std::uint16_t(std::lround(10.0 * m.ring_cell * (shape.cells[n].z + 0.5))));
            continue;
        }
        g.u16(p + 2, std::uint16_t(20 + 40 * cells[n].x));
        g.u16(p + 4, std::uint16_t(n == 6 ? 5 : 0));
        g.u16(p + 6, std::uint16_t(20 + 40 * cells[n].z));
    }
    g.bytes(0x8008FA30 + 9 * m.course, std::vector<std::uint8_t>(course_light, course_light + 9));
    // The computer vehicles' course control data: a record number per node and the records.
    g.u32(0x8008B1C0 + 4 * m.course, m.control_nodes);
    g.u32(0x8008B1D8 + 4 * m.course, control_records);
    std::vector<std::uint8_t> records(m.count, 0);
    if (m.ring_side == 0) {
        for (std::uint32_t n = 0; n < node_count; n++) records.at(m.ids[n]) = control_node_records[n];
    }
    g.bytes(m.control_nodes, records);
    for (std::uint32_t k = 0; k < control_record_count; k++) {
        const ControlRecord& r = control_record_values[k];
        g.bytes(control_records + 6 * k, {r.flags, std::uint8_t(r.target), std::uint8_t(r.threshold), std::uint8_t(r.centre),
                                          std::uint8_t(r.half_width), std::uint8_t(r.parameter)});
    }
    // Their start-wait values, start scale, flag-1 factor and control-law threshold.
    g.f32(0x80096990, 0.5f);
    g.f32(0x80096994, 2.0f);
    g.f32(0x80096998, 0.1f);
    g.f32(0x8009699C, 0.0625f);
    g.f64(0x800969A0, computer_start_scale);
    g.f32(0x800969A8, 0.2f);
    g.f64(0x800969B0, law_threshold);
    // Factors A and B.
    g.f32(0x80097B50, 0.9f);
    g.f32(0x80097B54, 0.45f);
    g.f32(0x80097B58, 0.7f);
    g.f64(0x80097B60, 1.5);
    g.f64(0x80097B68, 0.0517);
    g.f64(0x80097B70, 0.0413);
    g.f64(0x80097B78, 2.0);
    g.f64(0x80097B80, 0.01);
    g.f64(0x80097B88, 0.02);
    g.f32(0x80097B90, 0.05f);
    // The force step: top-speed factors, the normal windows, speed steps, force terms, the
    // alignment angles, the contact couplings and the force-to-velocity factors.
    g.f32(0x80097BCC, 0.9f);
    g.f64(0x80097BD0, 0.85);
    g.f64(0x80097BD8, 1.1);
    g.f64(0x80097BE0, 0.95);
    g.f64(0x80097BE8, 0.8);
    g.f64(0x80097BF0, 0.6);
    g.f64(0x80097BF8, 0.4);
    g.f64(0x80097C00, 0.75);
    g.f32(0x80097C08, 0.5f);
    g.f32(0x80097C0C, 0.25f);
    g.f64(0x80097C10, 1.01);
    g.f64(0x80097C18, 2.0);
    g.f64(0x80097C20, 0.5);
    g.f64(0x80097C28, 2.0);
    g.f64(0x80097C30, 0.02);
    g.f64(0x80097C38, 1.5);
    g.f64(0x80097C40, 0.03);
    g.f64(0x80097C48, 0.015);
    g.f64(0x80097C50, 3.0);
    g.f32(0x80097C58, 3.0f);
    g.f64(0x80097C60, 0.5);
    g.f64(0x80097C68, m.ring_side ? ring_machine.low_speed_yaw : 0.4);
    g.f64(0x80097C70, 0.3);
    g.f32(0x80097C78, 2.5f);
    g.f32(0x80097C7C, 1.75f);
    g.f32(0x80097C80, 1.25f);
    g.f64(0x80097C88, pi / 2);
    g.f64(0x80097C90, 180 / pi);
    g.f64(0x80097C98, pi / 2);
    g.f64(0x80097CA0, -180 / pi);
    g.f64(0x80097CA8, 0.05);
    g.f32(0x80097CB0, 4.0f);
    g.f32(0x80097CB4, 3.0f);
    g.f32(0x80097CB8, 1.0f / 30.0f);
    g.f32(0x80097CBC, 1.0f / 32.0f);
    g.f32(0x80097CC0, 1.0f / 30.0f);
    // The control steps' hover constants and course-point scale.
    g.f32(0x80098630, 0.5f);
    g.f32(0x80098634, 2.0f);
    g.f32(0x80098638, 0.1f);
    g.f32(0x8009863C, 0.0625f);
    g.f64(0x80098640, 0.1);
    g.f32(0x80098648, 2.25f);
    g.f32(0x8009864C, 0.2f);
    // The contact steps: move and velocity factors, the push-out factor, the contact thresholds,
    // the node planes' push margin and the vehicles' contact distance.
    g.f32(0x80098700, 1.0f / 30.0f);
    g.f64(0x80098708, 1.01);
    g.f64(0x80098710, 0.1);
    g.f64(0x80098718, -0.5);
    g.f64(0x80098720, 0.5);
    g.f64(0x80098740, 0.01);
    g.f64(0x80098748, contact_distance);
    // The gauge drain per class.
    g.bytes(0x8008FA28, {2, 4, 6, 8});
    // The light effects: course 0's section value, course 1's thresholds, the angle factors of the
    // spin and the glow, the twin spin's phase factors, cosine divisors, angle, x and z factors.
    g.f32(0x80098664, -2.0f);
    g.f64(0x80098668, m.section_height);
    g.f64(0x80098670, 0.9);
    g.f64(0x80098678, 4.0);
    g.f64(0x80098680, pi / 2);
    g.f64(0x80098688, 1.0);
    g.f64(0x80098690, 2 * pi);
    g.f32(0x80098698, 65535.0f);
    g.f64(0x800986A0, 32767.0);
    g.f64(0x800986A8, pi / 180);
    g.f64(0x800986B0, 127.0);
    g.f64(0x800986B8, -90.0);
    g.f32(0x800986C0, 60000.0f);
    g.f64(0x800986C8, 32767.0);
    g.f64(0x800986D0, pi / 90);
    g.f64(0x800986D8, -127.0);
    g.f64(0x800986E0, 60.0);
    // sins' quarter wave.
    std::vector<std::uint8_t> sine(2048);
    for (std::uint32_t i = 0; i < 1024; i++) {
        const auto h = std::uint16_t(std::int16_t(std::lround(32767.0 * std::sin(double(i) * pi / 2048.0))));
        sine[2 * i] = std::uint8_t(h >> 8);
        sine[2 * i + 1] = std::uint8_t(h);
    }
    g.bytes(0x80092E70, sine);
    // The vehicle parameters.
    g.f32(vehicle_params + 0, 6.0f);
    g.f32(vehicle_params + 20, 5.0f);
    g.f32(vehicle_params + 24, 1.5f);
    g.f32(vehicle_params + 32, 20.0f);
    g.f32(vehicle_params + 36, 0.25f);
    g.f32(vehicle_params + 44, 0.8f);
    g.f32(vehicle_params + 4, params_base);
    g.f32(vehicle_params + 8, 12.0f);
    g.f32(vehicle_params + 12, 100.0f);
    g.f32(vehicle_params + 16, 30.0f);
    g.f32(vehicle_params + 28, 0.6f);
    g.u8(vehicle_params + 40, 7);
    // A faster machine: the velocity bound 60, the top speed 100 and the forward-speed threshold 60.
    g.f32(fast_vehicle_params + 0, 60.0f);
    g.f32(fast_vehicle_params + 20, 5.0f);
    g.f32(fast_vehicle_params + 24, 1.5f);
    g.f32(fast_vehicle_params + 32, 20.0f);
    g.f32(fast_vehicle_params + 36, 0.25f);
    g.f32(fast_vehicle_params + 44, 0.8f);
    g.f32(fast_vehicle_params + 4, params_base);
    g.f32(fast_vehicle_params + 8, fast_top_speed);
    g.f32(fast_vehicle_params + 12, m.fast_capacity);
    g.f32(fast_vehicle_params + 16, 60.0f);
    g.f32(fast_vehicle_params + 28, 0.6f);
    g.u8(fast_vehicle_params + 40, 7);
    // The computer vehicles' machine: the velocity bound 60, the top speed 40 and the yaw bound 120,
    // with which the autopilot takes the ring's corners (a lap in about 220 frames).
    g.f32(computer_vehicle_params + 0, 60.0f);
    g.f32(computer_vehicle_params + 20, 120.0f);
    g.f32(computer_vehicle_params + 24, 1.5f);
    g.f32(computer_vehicle_params + 32, 20.0f);
    g.f32(computer_vehicle_params + 36, 0.25f);
    g.f32(computer_vehicle_params + 44, 0.8f);
    g.f32(computer_vehicle_params + 4, params_base);
    g.f32(computer_vehicle_params + 8, 40.0f);
    g.f32(computer_vehicle_params + 12, 100.0f);
    g.f32(computer_vehicle_params + 16, 30.0f);
    g.f32(computer_vehicle_params + 28, 0.6f);
    g.u8(computer_vehicle_params + 40, 7);
    // The scene helpers' and the SDK's constants: arc tangents, the angle factors of the axis
    // rotation, the object matrices and guRotateF, and sine and cosine (Taylor terms, the
    // reduction by pi in two parts).
    g.f64(0x80097220, pi / 2);
    g.f64(0x80097228, -pi / 2);
    g.f32(0x80097230, float(pi / 2));
    g.f32(0x80097234, float(-pi / 2));
    g.f64(0x80097238, pi);
    g.f64(0x80097240, 2 * pi);
    for (std::uint32_t a : {0x8008CE30u, 0x8008C9A0u, 0x8008C9A4u, 0x8008C9A8u, 0x80098D10u}) g.f32(a, float(pi / 180));
    g.f64(0x80098D20, pi / 180);
    std::uint64_t pi_bits;
    std::memcpy(&pi_bits, &pi, 8);
    pi_bits &= ~((1ull << 27) - 1);
    double pihi;
    std::memcpy(&pihi, &pi_bits, 8);
    for (std::uint32_t table : {0x80098960u, 0x80098CC0u}) {
        const double p[4] = {-1.0 / 6, 1.0 / 120, -1.0 / 5040, 1.0 / 362880};
        for (std::uint32_t i = 0; i < 4; i++) g.f64(table + 8 + 8 * i, p[i]);
        g.f64(table + 0x28, 1 / pi);
        g.f64(table + 0x30, pihi);
        g.f64(table + 0x38, pi - pihi);
    }
    g.f32(0x800989A0, 0.0f);
    g.f32(0x80098D00, 1.0f);
    g.u32(0x80098D90, 0x7FBFFFFF);
    // The vehicle effects' data.
    for (const effect_data::Word& w : effect_data::words()) g.u32(w.address, w.value);
}

// Course vertex units (ten times the world's).
std::int16_t cu(double world) { return std::int16_t(std::lround(world * 10.0)); }

// The ring variant's nodes, faces and section tables into its geometry block (at the layout's
// base) and the faces' planes.
void write_ring(const Variant& v, const Layout& layout, const Shape& shape, Bytes& geometry, Bytes& face_block) {
    const auto at = [&](std::uint32_t address) { return std::size_t(address - layout.base); };
    const float size = v.ring_cell;
    const auto [sections, node_sections] = section_tables[v.course];
    for (std::uint32_t n = 0; n < shape.size(); n++) {
        const std::size_t o = at(layout.node(n));
        const Cell c = shape.cells[n], p = shape.cells[shape.previous[n]], q = shape.cells[shape.next[n]];
        geometry.u8(o, 0);
        geometry.plane(o + 4, flat);
        geometry.plane(o + 20, boundary(c, p, size));
        geometry.plane(o + 36, boundary(c, q, size));
        geometry.u16(o + 52, shape.previous[n]);
        geometry.u16(o + 54, shape.next[n]);
        // Type 0 tests +72, +88 and +56: the two walls, and a plane with every position in front.
        const std::vector<Plane> wall = side_walls(c, p, q, size);
        geometry.plane(o + 56, always_in_front);
        geometry.plane(o + 72, wall.at(0));
        geometry.plane(o + 88, wall.at(1));
        geometry.plane(o + 104, always_in_front);
        geometry.plane(o + 120, always_in_front);
        geometry.u16(o + 136, std::uint16_t(n));

        const NodeFaces f = ring_node_faces(n);
        geometry.u16(at(layout.face_lists()) + 4 * n, std::uint16_t(f.count));
        geometry.u16(at(layout.face_lists()) + 4 * n + 2, std::uint16_t(f.first));
        const double x0 = size * c.x, x1 = x0 + size, z0 = size * c.z, z1 = z0 + size;
        // Wound as the fixture's floors, about their up normals.
        const double a[3][3] = {{x0, 0.0, z0}, {x0, 0.0, z1}, {x1, 0.0, z0}};
        const double b[3][3] = {{x1, 0.0, z1}, {x1, 0.0, z0}, {x0, 0.0, z1}};
        for (std::uint32_t k = 0; k < 2; k++) {
            const double(*t)[3] = k ? b : a;
            face_block.plane(16 * (f.first + k), flat);
            for (std::uint32_t vertex = 0; vertex < 3; vertex++) {
                for (std::uint32_t i = 0; i < 3; i++) {
                    geometry.u16(at(layout.vertices()) + 18 * (f.first + k) + 6 * vertex + 2 * i, std::uint16_t(cu(t[vertex][i])));
                }
            }
        }
        // Each node its own section, measured from its forward plane (plane 1).
        geometry.u16(at(sections) + 4 * n, std::uint16_t(n));
        geometry.u8(at(sections) + 4 * n + 2, 1);
        geometry.u8(at(node_sections) + n, std::uint8_t(n));
    }
}

} // namespace

NodeFaces node_faces(std::uint32_t node, bool rail) {
    if (node == 8) return {24, 0};
    return {3 * node, node == 4 || node == 7 || (rail && node == 5) ? 3u : 2u};
}

CourseFixture::CourseFixture(std::uint32_t geometry_base, std::uint32_t rom_offset, Walls walls, const Variant& variant)
    : variant_(variant), layout_(layout_of(variant, geometry_base)) {
    const std::uint16_t* id = variant_.ids;
    Data g(blocks_);
    const Shape shape = shape_of(variant_);
    write_game_data(g, variant_, shape);

    Bytes geometry(variant_.ring_side ? segment_bytes(variant_) : layout_.size());
    Bytes face_block(variant_.ring_side ? 16 * 2 * variant_.count : 16 * 27);
    const auto at = [&](std::uint32_t address) { return std::size_t(address - layout_.base); };
    geometry.u32(at(layout_.record()) + 4, layout_.nodes());
    geometry.u32(at(layout_.record()) + 8, layout_.vertices());
    geometry.u32(at(layout_.record()) + 12, layout_.face_lists());
    geometry.u32(at(layout_.record()) + 16, layout_.node_sounds());
    if (variant_.ring_side) {
        write_ring(variant_, layout_, shape, geometry, face_block);
        blocks_.push_back({layout_.base, geometry.data, true, rom_offset});
        blocks_.push_back({faces, face_block.data, true, rom_offset + Layout::up(std::uint32_t(geometry.data.size()), 0x1000)});
        return;
    }
    const double slope_length = std::sqrt(1.0625);
    const Plane slope = {float(0.25 / slope_length), float(1.0 / slope_length), 0.0f, float(-10.0 / slope_length)};
    for (std::uint32_t n = 0; n < node_count; n++) {
        const std::size_t o = at(layout_.node(id[n]));
        const Cell c = cells[n];
        // Walled, the corner cells are of type 7: a vehicle turns to the course direction there.
        const bool corner = n == 0 || n == 2 || n == 4 || n == 6;
        geometry.u8(o, walls == Walls::on && corner ? 7 : types[n]);
        geometry.plane(o + 4, n == 6 ? slope : flat);
        geometry.plane(o + 20, boundary(c, cells[previous[n]]));
        geometry.plane(o + 36, boundary(c, cells[next[n]]));
        geometry.u16(o + 52, id[previous[n]]);
        geometry.u16(o + 54, id[next[n]]);
        Plane branch_1 = always_behind, branch_2 = always_behind;
        if (n == 1) branch_1 = boundary(c, cells[8]);
        if (n == 2) branch_1 = {-1.0f, 0.0f, 0.0f, 110.0f};
        if (n == 3 || n == 5) branch_2 = boundary(c, cells[8]);
        Plane sides[3] = {always_behind, always_behind, always_behind};
        if (walls == Walls::on) {
            // The cell's two sides without a link, at the planes the node type's contact test
            // takes; every other plane has every position in front of it (no branch).
            const std::vector<Plane> wall = side_walls(c, cells[previous[n]], cells[next[n]]);
            branch_1 = branch_2 = sides[0] = sides[1] = sides[2] = always_in_front;
            if (n != 8) {
                const std::uint8_t t = types[n];
                Plane* first = t == 2 || t == 3 ? &branch_2 : t == 4 || t == 5 ? &sides[0] : &branch_2;
                Plane* second = t == 4 || t == 5 ? &sides[1] : &sides[0];
                *first = wall.at(0);
                *second = wall.at(1);
            }
        }
        geometry.plane(o + 56, branch_1);
        geometry.plane(o + 72, branch_2);
        for (std::size_t side = 0; side < 3; side++) geometry.plane(o + 88 + 16 * side, sides[side]);
        geometry.u16(o + 136, 8);

        const NodeFaces f = node_faces(n, variant_.rail);
        geometry.u16(at(layout_.face_lists()) + 4 * id[n], std::uint16_t(f.count));
        geometry.u16(at(layout_.face_lists()) + 4 * id[n] + 2, std::uint16_t(f.first));
        if (f.count == 0) continue;
        // A face slot no node uses holds a triangle of one point: the course preparation runs on
        // to the zero triangle after the last face and writes no plane for it.
        for (std::uint32_t k = f.count; k < 3; k++) {
            for (std::uint32_t i = 0; i < 9; i++) geometry.u16(at(layout_.vertices()) + 18 * (f.first + k) + 2 * i, 1);
        }
        const double x0 = cell * c.x, x1 = x0 + cell, z0 = cell * c.z, z1 = z0 + cell;
        const auto height = [&](double x, double z, bool far_corner) {
            if (n == 6) return 0.25 * (40.0 - x);
            (void)z;
            return far_corner ? 4.0 : 0.0;
        };
        const double a[3][3] = {{x0, height(x0, z0, false), z0}, {x0, height(x0, z1, false), z1}, {x1, height(x1, z0, false), z0}};
        const double b[3][3] = {{x1, height(x1, z1, true), z1}, {x1, height(x1, z0, false), z0}, {x0, height(x0, z1, false), z1}};
        std::vector<std::pair<const double(*)[3], Plane>> tris = {{a, plane_through(a)}, {b, plane_through(b)}};
        if (n == 6) tris[0].second = tris[1].second = slope;
        if (n != 6) tris[0].second = flat;
        // Wound as the floors are about their normals (the face test's edge planes need it).
        const double wall[3][3] = {{0.0, 0.0, 40.0}, {0.0, 20.0, 40.0}, {0.0, 20.0, 80.0}};
        const double bank_rise = 8.0 * std::sqrt(0.84) / 0.4;
        const double bank[3][3] = {{112.0, 0.0, 80.0}, {112.0, 0.0, 120.0}, {120.0, bank_rise, 80.0}};
        if (n == 7) tris.push_back({wall, {1.0f, 0.0f, 0.0f, 0.0f}});
        if (n == 4) tris.push_back({bank, {float(-std::sqrt(0.84)), 0.4f, 0.0f, float(std::sqrt(0.84) * 112.0)}});
        // The rail: from beyond the outer wall at x = 80 (z = 130) inwards to (40, 110), across the
        // travel (-x); its top corner rises to 200, so that it covers the heights a vehicle
        // reaches where it meets the rail (from x = 65 on).
        const double rail[3][3] = {{80.0, -40.0, 130.0}, {40.0, -40.0, 110.0}, {60.0, 200.0, 120.0}};
        const double rail_n = 1.0 / std::sqrt(5.0);
        if (n == 5 && variant_.rail) {
            tris.push_back({rail, {float(rail_n), 0.0f, float(-2.0 * rail_n), float(180.0 * rail_n)}});
        }
        for (std::uint32_t k = 0; k < tris.size(); k++) {
            const std::uint32_t face = f.first + k;
            face_block.plane(16 * face, tris[k].second);
            for (std::uint32_t v = 0; v < 3; v++) {
                for (std::uint32_t i = 0; i < 3; i++) {
                    geometry.u16(at(layout_.vertices()) + 18 * face + 6 * v + 2 * i, std::uint16_t(cu(tris[k].first[v][i])));
                }
            }
        }
    }
    blocks_.push_back({layout_.base, geometry.data, true, rom_offset});
    blocks_.push_back({faces, face_block.data, true, rom_offset + Layout::up(layout_.size(), 0x1000)});
}

void CourseFixture::write(const Rdram& rdram) const {
    for (const Block& b : blocks_) rdram.put(b.address, b.bytes);
    rdram.w(0x8013FF68) = layout_.record();
    rdram.b(0x8013FF9B) = std::uint8_t(variant_.course);
    rdram.w(0x8019EE60) = 0x8008FA30 + 9 * variant_.course;
}

void CourseFixture::write(RomBuilder& rom) const {
    for (const Block& b : blocks_) {
        if (b.loaded) {
            rom.at_offset(b.rom_offset, b.bytes);
        } else {
            rom.bytes(b.address, b.bytes);
        }
    }
}

namespace {

// Whether a game-data block of the fixture belongs to the variant's course alone (its course
// points, light, control data and their pointers), not to what every course shares.
bool course_block(const Block& b, const Variant& v) {
    const std::uint32_t a = b.address, c = v.course;
    return a == 0x8008FA08 + 4 * c || a == 0x8008FA30 + 9 * c || a == 0x8008B1C0 + 4 * c || a == 0x8008B1D8 + 4 * c ||
           (a >= v.course_points && a < v.course_points + 8 * v.count) || (a >= v.control_nodes && a < v.control_nodes + v.count);
}

// The race tables of the variant's course from `fixture`: its segment entry and descriptor, the
// ring's lights and fog, the hand-over words, the line node, the best laps, the final-lap
// sequence, the start set-ups and the area table (at `tables`).
void place_course_tables(RomBuilder& rom, const Variant& variant, const CourseFixture& fixture, std::uint32_t segment_rom,
                         const RaceTables& tables, bool best_laps) {
    const std::uint32_t course = variant.course;
    const Block& geometry = fixture.blocks()[fixture.blocks().size() - 2];
    rom.word(0x8008B220 + 8 * course, segment_rom);
    rom.word(0x8008B220 + 8 * course + 4, segment_rom + std::uint32_t(geometry.bytes.size()));
    rom.bytes(0x8008B308 + 20 * course, std::vector<std::uint8_t>(geometry.bytes.begin(), geometry.bytes.begin() + 20));
    if (variant.ring_side) {
        // The race set-up's lights and fog of the course: light sets 0 to 2 from its three light
        // entries (a white light from above, the others off), no fog.
        rom.fill(0x8008B3C8 + 27 * course, 27, [](std::uint32_t i) -> std::uint8_t {
            static constexpr std::uint8_t light[9] = {80, 80, 80, 255, 255, 255, 0, 127, 0};
            return i < 9 ? light[i] : 0;
        });
        rom.fill(0x8008B380 + 12 * course, 12, [](std::uint32_t) { return 0; });
    }
    // The entry selection's hand-over words of the course (both set-ups): the descriptor's +16,
    // its node-sound table.
    rom.word(0x80081F30 + 4 * course, fixture.layout().node_sounds());
    rom.word(0x80081F48 + 4 * course, fixture.layout().node_sounds());
    rom.byte(0x8008B474 + course, race_line_node);
    if (best_laps) {
        for (std::uint32_t k = 0; k < 5; k++) rom.word(0x8008B4B0 + 96 * course + 4 * k, 60000000 + 1000000 * k);
    }
    rom.byte(0x8008B820 + course, race_final_lap_sequence);
    // The grid: set-up 1 (player 1's in a race of one) in node 7's cell, facing along the ring
    // (-z, the start heading) just before the line.
    // On the ring, the set-ups lie in node 0, a sixth of a cell inside its back plane (the line is
    // its forward plane).
    rom.word(0x8008F6C0 + 4 * course, tables.start_slots);
    for (std::uint32_t s = 0; s < 4; s++) {
        std::int16_t slot[3] = {std::int16_t(200 + 40 * std::int16_t(s & 1)), 20, std::int16_t(s < 2 ? 600 : 700)};
        if (variant.ring_side) {
            const RingCell c = ring_cell(variant, 0);
            const double x0 = variant.ring_cell * c.x, z1 = variant.ring_cell * (c.z + 1);
            slot[0] = std::int16_t(std::lround(10.0 * (x0 + variant.ring_cell * ((s & 1) ? 0.7 : 0.3))));
            slot[2] = std::int16_t(std::lround(10.0 * (z1 - variant.ring_cell * (s < 2 ? 1.0 / 6 : 2.0 / 6))));
        }
        for (std::uint32_t i = 0; i < 3; i++) rom.half(tables.start_slots + 6 * s + 2 * i, std::uint16_t(slot[i]));
    }
    // The area table: every node in cell 0, whose three areas are area 0, an empty scenery list
    // (the scenery's area lists read the list table whatever it holds; the race takes the same
    // table as its course-object lists).
    rom.word(0x8008B290 + 20 * course, variant.node_cells);
    rom.word(0x8008B290 + 20 * course + 4, tables.cell_areas);
    rom.word(0x8008B290 + 20 * course + 8, tables.area_lists);
    rom.fill(variant.node_cells, variant.count, [](std::uint32_t) { return 0; });
    rom.fill(tables.cell_areas, 3, [](std::uint32_t) { return 0; });
    rom.word(tables.area_lists, variant.area_list ? variant.area_list : tables.empty);
    rom.word(tables.empty, 0);
}

} // namespace

void place_race_course(RomBuilder& rom, const Variant& variant, std::uint32_t segment_rom, const RaceTables& tables,
                       bool best_laps) {
    const CourseFixture fixture(race_segment_area, segment_rom, Walls::on, variant);
    const Block& geometry = fixture.blocks()[fixture.blocks().size() - 2];
    rom.at_offset(segment_rom, geometry.bytes);
    for (const Block& b : fixture.blocks()) {
        if (!b.loaded && course_block(b, variant)) rom.bytes(b.address, b.bytes);
    }
    place_course_tables(rom, variant, fixture, segment_rom, tables, best_laps);
}

void place_race(RomBuilder& rom, const Variant& variant, bool best_laps) {
    const CourseFixture fixture(race_segment_area, race_segment_rom, Walls::on, variant);
    fixture.write(rom);
    if (variant.ring_side) {
        for (std::uint32_t i = 0; i < 3; i++) rom.word(0x8008B494 + 4 * i, i);
    }
    place_course_tables(rom, variant, fixture, race_segment_rom, race_tables, best_laps);
    // Player entry 1 of class 0 (the default options' type 1): the faster machine; on the ring the
    // ring's machine.
    constexpr std::uint32_t player_entry = 0x80097CF0 + 48;
    if (variant.ring_side) {
        const auto f32 = [&](std::uint32_t at, float v) { rom.word(player_entry + at, std::bit_cast<std::uint32_t>(v)); };
        f32(0, ring_machine.speed_limit);
        f32(4, ring_machine.drag);
        f32(8, ring_machine.top_speed);
        f32(12, 100.0f);
        f32(16, ring_machine.fast_threshold);
        f32(20, ring_machine.yaw_limit);
        f32(24, 1.5f);
        f32(28, 0.6f);
        f32(32, 20.0f);
        f32(36, 0.25f);
        rom.fill(player_entry + 40, 4, [](std::uint32_t i) { return i == 0 ? 7 : 0; });
        f32(44, 0.8f);
    } else {
        for (const Block& b : fixture.blocks()) {
            if (!b.loaded && b.address >= fast_vehicle_params && b.address < fast_vehicle_params + 48) {
                rom.bytes(player_entry + (b.address - fast_vehicle_params), b.bytes);
            }
        }
    }
    const auto f64 = [&](std::uint32_t address, double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        rom.word(address, std::uint32_t(bits >> 32)).word(address + 4, std::uint32_t(bits));
    };
    f64(0x80096EE0, 33333.0);    // the frame time's divisor
    f64(0x800952B0, 0.1);        // the course preparation's vertex scale
    // Player 1's button mapping: A accelerates.
    rom.byte(0x8008F620, 1);
    rom.half(0x8008F622, 0x8000);
    rom.half(0x8008F624, 0x4000);
    rom.half(0x8008F626, 0x2000);
}

void place_computer_race(RomBuilder& rom) {
    // Start slots 1 to 8 staggered in two files in node 7's cell, z falling by 4.5 a place: the
    // ranking (its section tables empty, every vehicle measured from node 0's back plane) keeps
    // them in grid order.
    rom.word(0x8008F6C0 + 4 * course_index, computer_race_start_slots);
    for (std::uint32_t s = 0; s < 9; s++) {
        const std::uint32_t k = s == 0 ? 0 : s - 1;
        const std::int16_t slot[3] = {std::int16_t(k % 2 == 0 ? 120 : 280), 20, std::int16_t(775 - 45 * k)};
        for (std::uint32_t i = 0; i < 3; i++) rom.half(computer_race_start_slots + 6 * s + 2 * i, std::uint16_t(slot[i]));
    }
    // Two laps (the course's count of the game types that take it).
    rom.byte(0x8008B46C + course_index, computer_race_laps);
    // The grid: vehicle types 1 to 7 on positions 1 to 7, position 8 free (player 1's).
    for (std::uint32_t g = 0; g < 8; g++) rom.byte(0x8008B6F0 + g, g < 7 ? std::uint8_t(g + 1) : 0xFF);
    // Class 0's computer entries 0 to 7: the computer vehicles' machine.
    const CourseFixture fixture;
    for (const Block& b : fixture.blocks()) {
        if (!b.loaded && b.address >= computer_vehicle_params && b.address < computer_vehicle_params + 48) {
            for (std::uint32_t n = 0; n < 8; n++) rom.bytes(0x80096510 + 48 * n + (b.address - computer_vehicle_params), b.bytes);
        }
    }
}

std::vector<Load> CourseFixture::loads() const {
    std::vector<Load> out;
    for (const Block& b : blocks_) {
        if (b.loaded) out.push_back({b.rom_offset, b.address, std::uint32_t(b.bytes.size())});
    }
    return out;
}

} // namespace kravel_test::course
