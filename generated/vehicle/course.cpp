// The course under a vehicle: the ground plane built from its node's faces, the step to the
// previous, next or branch node, the nearest face below it, and the course frame at its node.
#include "vehicle/helpers.h"

using namespace kravel::vehicle;
using namespace kravel::vehicle::detail;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace {

// Game data.
constexpr std::uint32_t steep_alignment_type_7 = 0x80097A78, steep_alignment = 0x80097A7C,
                        steepness_limit = 0x80097A80;                  // f32
constexpr std::uint32_t offset_correction = 0x80097A88, similarity_limit = 0x80097A90,
                        vertex_scale = 0x80097AF0;                     // f64
constexpr std::uint32_t course_points = 0x8008FA08;                    // pointer per course index
constexpr std::uint32_t course_up = 0x8008FA70;                        // f32 x3
constexpr std::uint32_t side_factor = 0x800986F0, third_factor = 0x800986F8;   // f64

// The scratch vectors handed to the edge tests.
constexpr std::uint32_t scratch_direction = 0x8019EE20, scratch_vertex_0 = 0x8019EE30,
                        scratch_vertex_1 = 0x8019EE40, scratch_vertex_2 = 0x8019EE50;

// A slice of the face table: count faces starting at index first, in the half-open range first to
// first + count. With count 0 the loops over it do not run.
struct FaceRange {
    std::uint32_t count, first;
};

// Goes from the course record to its face lists and picks the entry by the vehicle's node_index.
// vehicle_node_advance rewrites that index, so a call made after a step reads the new node's
// faces.
FaceRange node_faces(std::uint8_t* rdram, std::uint32_t v) {
    const std::uint32_t lists = mem_w(rdram, mem_w(rdram, course_record) + CourseRecord::face_lists);
    const std::uint32_t e = lists + NodeFaceList::size * mem_h(rdram, v + Vehicle::node_index);
    return {mem_h(rdram, e + NodeFaceList::count), mem_h(rdram, e + NodeFaceList::first)};
}

std::uint32_t face_vertices(std::uint8_t* rdram, std::uint32_t f) {
    return mem_w(rdram, mem_w(rdram, course_record) + CourseRecord::vertices) + FaceVertices::size * f;
}

// A vertex is three signed 16-bit coordinates, 6 bytes in all, so vertex 2 has its z at byte 16.
// The cast to int16_t must come before the cast to float, or -1 would read as 65535.
float vertex_coordinate(std::uint8_t* rdram, std::uint32_t vertices, std::uint32_t k, std::uint32_t i) {
    return float(std::int16_t(mem_h(rdram, vertices + 6 * k + 2 * i)));
}

// n . P + d < 0 for the plane at `plane`: P lies behind it.
bool behind(std::uint8_t* rdram, std::uint32_t plane, const Vec3& p) {
    // The comparison is strict, so a point exactly on the plane does not count as behind it.
    const Vec3 n = vec_at(rdram, plane);
    return ((n.x * p.x + n.y * p.y) + n.z * p.z) + f32_at(rdram, plane + 12) < 0.0f;
}

} // namespace

// Filters the node's faces by slope, distance, likeness to the plane so far, and outline, then
// blends the survivors into ground_plane. It returns how many were blended. The result depends on
// list order, because each face is tested against and added to the plane left by the faces before
// it.
KRAVEL_FUNC(vehicle_ground_faces) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x48);
    const std::uint32_t q = frame.local(0);
    // These four floats are cleared ahead of the early return below, so they are zero also when
    // the node lists no faces.
    for (std::uint32_t at : {468u, 464u, 460u, 456u}) set_f32(rdram, v + at, 0.0f);
    const bool type_7 = (status_word(rdram, v) & status::node_type_7) != 0;
    // With type_7 a unit normal of any slope passes the p1 test, and p3 = 1 sends it on to the
    // alignment test, so walls and ceilings can count as ground. Otherwise ny must be at least
    // 0.5, and faces flatter than steepness_limit skip the alignment test. p4 is the greatest
    // distance above the plane, in tenths of a position unit.
    const float p1 = type_7 ? -1.0f : 0.5f;
    const float p2 = f32_at(rdram, type_7 ? steep_alignment_type_7 : steep_alignment);
    const float p3 = type_7 ? 1.0f : f32_at(rdram, steepness_limit);
    const float p4 = type_7 ? 160.0f : 45.0f;
    const FaceRange faces = node_faces(rdram, v);
    for (std::uint32_t i = 0; i < 3; i++) {
        // The position is taken times ten because the vertices are used below as stored, and both
        // must be in the same scale for the edge tests.
        set_f32(rdram, q + 4 * i, float(double(f32_at(rdram, v + Vehicle::position + 4 * i)) * 10.0));
    }
    if (faces.count == 0) {
        ret(ctx, 0);
        return;
    }
    std::int32_t taken = 0;
    // The poll sits in the loop's step expression, so it also runs for faces that are left by
    // continue.
    for (std::uint32_t k = 0; k < faces.count; k++, loop_poll(rdram, ctx)) {
        const std::uint32_t f = faces.first + k;
        const std::uint32_t face = course_faces + CourseFace::size * f;
        const float nx = f32_at(rdram, face), ny = f32_at(rdram, face + 4), nz = f32_at(rdram, face + 8),
                    d = f32_at(rdram, face + 12);
        if (ny < p1) continue;
        const Vec3 qv = vec_at(rdram, q);
        // Ten times the signed distance from the plane. With normal (0, 1, 0), d = -2 and a height
        // of 5, s is -20 + 50 = 30, which passes the limit of 45. The lower bound of -5 still
        // accepts a vehicle half a unit below the face.
        const float s = float(double(d) * 10.0 + double((ny * qv.y + nx * qv.x) + nz * qv.z));
        if (s > p4) continue;
        if (s < -5.0f) continue;
        // From the second face on, a normal almost parallel to the blended one is skipped, so that
        // a floor cut into several triangles does not weigh more than a single one.
        if (taken > 0) {
            const Vec3 g = vec_at(rdram, v + Vehicle::ground_plane);
            const float t = (g.y * ny + g.x * nx) + g.z * nz;
            if (double(t) > f64_at(rdram, similarity_limit)) continue;
        }
        // A steep face counts if its normal agrees with the up axis of the display axes by more
        // than p2.
        if (ny <= p3) {
            const Vec3 up = vec_at(rdram, v + Vehicle::display_axes + 12);
            const float a = (nx * up.x + ny * up.y) + nz * up.z;
            if (a <= p2) continue;
        }
        const std::uint32_t vertices = face_vertices(rdram, f);
        for (std::uint32_t i = 0; i < 3; i++) {
            set_f32(rdram, scratch_vertex_0 + 4 * i, vertex_coordinate(rdram, vertices, 0, i));
            set_f32(rdram, scratch_vertex_1 + 4 * i, vertex_coordinate(rdram, vertices, 1, i));
        }
        // The edge tests get the reversed face normal as their direction. The same scratch vectors
        // serve each face, so they must be refilled before the calls that use them.
        set_vec(rdram, scratch_direction, {float(double(nx) * -1.0), float(double(ny) * -1.0), float(double(nz) * -1.0)});
        const float e0 = call_at_f0(rdram, ctx, fn::edge_distance, scratch_vertex_0, scratch_vertex_1, scratch_direction, q);
        // The position may lie up to 5 scaled units outside an edge, half a position unit, before
        // the face is dropped. The third vertex is loaded after this test because the first edge
        // does not need it.
        if (double(e0) < -5.0) continue;
        for (std::uint32_t i = 0; i < 3; i++) set_f32(rdram, scratch_vertex_2 + 4 * i, vertex_coordinate(rdram, vertices, 2, i));
        const float e1 = call_at_f0(rdram, ctx, fn::edge_distance, scratch_vertex_1, scratch_vertex_2, scratch_direction, q);
        if (e1 < -5.0f) continue;
        const float e2 = call_at_f0(rdram, ctx, fn::edge_distance, scratch_vertex_2, scratch_vertex_0, scratch_direction, q);
        if (e2 < -5.0f) continue;
        const std::uint32_t plane = v + Vehicle::ground_plane;
        set_f32(rdram, plane, f32_at(rdram, plane) + nx);
        set_f32(rdram, plane + 4, f32_at(rdram, plane + 4) + ny);
        set_f32(rdram, plane + 8, f32_at(rdram, plane + 8) + nz);
        set_f32(rdram, plane + 12, f32_at(rdram, plane + 12) + d);
        const Vec3 g = vec_at(rdram, plane);
        // d is scaled together with the normal, which keeps the plane in place. Blending (0, 1, 0,
        // -2) with (0.6, 0.8, 0, -3) gives the sum (0.6, 1.8, 0, -5) of length about 1.897, hence
        // about (0.316, 0.949, 0, -2.635). Opposite normals that cancel have length 0, and the
        // division is skipped.
        const float length = std::sqrt((g.x * g.x + g.y * g.y) + g.z * g.z);
        if (length != 0.0f) {
            const float c = float(1.0 / double(length));
            for (std::uint32_t i = 0; i < 4; i++) set_f32(rdram, plane + 4 * i, f32_at(rdram, plane + 4 * i) * c);
        }
        // The correction is taken off once for each face after the first, so a plane made from one
        // face keeps its own d.
        if (taken > 0) set_f32(rdram, plane + 12, float(double(f32_at(rdram, plane + 12)) - f64_at(rdram, offset_correction)));
        taken++;
    }
    ret(ctx, taken);
}

// Tests the back plane first, then the forward plane, then a branch plane, so a point behind
// several of them takes the first link. It rewrites node_index but not the Vehicle::node pointer,
// so a second call before that pointer is refreshed tests the same node again. Returns 1 on a step
// and 0 otherwise.
KRAVEL_FUNC(vehicle_node_advance) {
    const std::uint32_t v = arg(ctx, 0);
    const std::uint32_t node = mem_w(rdram, v + Vehicle::node);
    const Vec3 p = vec_at(rdram, v + Vehicle::position);
    // Offset 0 doubles as "no step", so it cannot be used as a link field.
    std::uint32_t link = 0;
    if (behind(rdram, node + CourseNode::back_plane, p)) {
        link = CourseNode::previous;
    } else if (behind(rdram, node + CourseNode::forward_plane, p)) {
        link = CourseNode::next;
    } else {
        const std::uint8_t type = mem_b(rdram, node + CourseNode::type);
        std::uint32_t plane = 0;
        // The node type selects which of two planes guards the branch, but both lead through the
        // same branch link. Other types have no branch test.
        if (type == 2 || type == 3) plane = CourseNode::branch_plane_1;
        if (type == 4 || type == 5) plane = CourseNode::branch_plane_2;
        if (plane != 0 && behind(rdram, node + plane, p)) link = CourseNode::branch;
    }
    if (link == 0) {
        ret(ctx, 0);
        return;
    }
    mem_h(rdram, v + Vehicle::node_index) = mem_h(rdram, node + link);
    ret(ctx, 1);
}

// Starts with the node's own plane as the best hit and replaces it whenever a face below gives a
// smaller distance. probe_plane, probe_hit and probe_distance must change together, since they
// describe one surface.
KRAVEL_FUNC(vehicle_ground_probe) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x48);
    const std::uint32_t direction = frame.local(0), hit = frame.local(0x10);
    const std::uint32_t node = mem_w(rdram, v + Vehicle::node);
    for (std::uint32_t i = 0; i < 4; i++) {
        mem_w(rdram, v + Vehicle::probe_plane + 4 * i) = mem_w(rdram, node + CourseNode::plane + 4 * i);
    }
    set_vec(rdram, direction, {0.0f, -18.0f, 0.0f});
    const std::uint32_t position = v + Vehicle::position;
    set_f32(rdram, v + Vehicle::probe_distance,
            call_at_f0(rdram, ctx, fn::intersect_line_plane, v + Vehicle::probe_hit, node + CourseNode::plane, position,
                       direction));
    // Outside game type 5 a set flag bit 0x04 ends the probe here, with the node plane as the
    // result.
    if (mem_b(rdram, game_type) != 5 && (mem_b(rdram, v + Vehicle::flags) & 0x04) != 0) return;
    const FaceRange faces = node_faces(rdram, v);
    if (faces.count == 0) return;
    const double scale = f64_at(rdram, vertex_scale);
    for (std::uint32_t k = 0; k < faces.count; k++, loop_poll(rdram, ctx)) {
        const std::uint32_t f = faces.first + k;
        const std::uint32_t face = course_faces + CourseFace::size * f;
        const float nx = f32_at(rdram, face), ny = f32_at(rdram, face + 4), nz = f32_at(rdram, face + 8),
                    d = f32_at(rdram, face + 12);
        if (ny <= 0.0f) continue;
        const Vec3 p = vec_at(rdram, position);
        const float s = ((ny * p.y + nx * p.x) + nz * p.z) + d;
        if (s < 0.0f) continue;
        // s / ny is the vertical drop to the plane, so this keeps faces within 18 units below.
        // With ny = 0.5 and s = 10 the drop is 20, and the face is skipped. The earlier ny test
        // rules out zero and negative values.
        if (s > ny * 18.0f) continue;
        const std::uint32_t held = v + Vehicle::probe_plane;
        // The exact comparison works because the held plane is a copy of the stored values. A face
        // in that same plane could not be nearer, so its edge tests are spared.
        if (nx == f32_at(rdram, held) && ny == f32_at(rdram, held + 4) && nz == f32_at(rdram, held + 8) &&
            d == f32_at(rdram, held + 12)) {
            continue;
        }
        const std::uint32_t vertices = face_vertices(rdram, f);
        // Here the vertices are brought to the scale of the position, unlike in
        // vehicle_ground_faces, where the position is scaled up instead.
        const auto scaled = [&](std::uint32_t vertex, std::uint32_t i) {
            return float(double(std::int16_t(mem_h(rdram, vertices + 6 * vertex + 2 * i))) * scale);
        };
        for (std::uint32_t i = 0; i < 3; i++) {
            set_f32(rdram, scratch_vertex_0 + 4 * i, scaled(0, i));
            set_f32(rdram, scratch_vertex_1 + 4 * i, scaled(1, i));
        }
        if (call_at_f0(rdram, ctx, fn::edge_side, scratch_vertex_0, scratch_vertex_1, direction, position) < 0.0f) continue;
        for (std::uint32_t i = 0; i < 3; i++) set_f32(rdram, scratch_vertex_2 + 4 * i, scaled(2, i));
        if (call_at_f0(rdram, ctx, fn::edge_side, scratch_vertex_1, scratch_vertex_2, direction, position) < 0.0f) continue;
        if (call_at_f0(rdram, ctx, fn::edge_side, scratch_vertex_2, scratch_vertex_0, direction, position) < 0.0f) continue;
        const float t = call_at_f0(rdram, ctx, fn::intersect_line_plane, hit, face, position, direction);
        // The candidate's hit point goes to the stack first, so a farther face leaves probe_hit
        // untouched. On equal distances the earlier surface stays.
        if (f32_at(rdram, v + Vehicle::probe_distance) > t) {
            for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, v + Vehicle::probe_hit + 4 * i) = mem_w(rdram, hit + 4 * i);
            set_vec(rdram, held, {nx, ny, nz});
            set_f32(rdram, v + Vehicle::probe_distance, t);
            set_f32(rdram, held + 12, d);
        }
    }
}

KRAVEL_FUNC(vehicle_course_frame) {
    const std::uint32_t v = arg(ctx, 0);
    const std::int32_t c = std::int8_t(mem_b(rdram, course_index));
    // Each point takes 8 bytes: the index of the following point, then x, y and z as signed
    // halfwords.
    const std::uint32_t table = mem_w(rdram, course_points + 4 * std::uint32_t(c));
    const std::uint32_t r = table + 8 * std::uint32_t(mem_h(rdram, v + Vehicle::node_index));
    const std::uint32_t r2 = table + 8 * std::uint32_t(mem_h(rdram, r));
    const auto coordinate = [&](std::uint32_t point, std::uint32_t i) {
        return std::int32_t(std::int16_t(mem_h(rdram, point + 2 + 2 * i)));
    };
    const std::uint32_t dir = v + Vehicle::course_direction;
    for (std::uint32_t i = 0; i < 3; i++) set_f32(rdram, dir + 4 * i, float(coordinate(r2, i) - coordinate(r, i)));
    Vec3 d = vec_at(rdram, dir);
    const float length = std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
    // If both points coincide the direction stays zero, and the side and third vectors become zero
    // with it.
    if (length != 0.0f) {
        for (std::uint32_t i = 0; i < 3; i++) set_f32(rdram, dir + 4 * i, f32_at(rdram, dir + 4 * i) / length);
    }
    d = vec_at(rdram, dir);
    const Vec3 u = vec_at(rdram, course_up);
    // Side is up x direction and third is direction x side. With up (0, 1, 0) and direction (0, 0,
    // 1) they are (1, 0, 0) and (0, 1, 0). Side is not normalized, so both shrink as the course
    // direction nears up.
    const Vec3 s = {u.y * d.z - u.z * d.y, u.z * d.x - u.x * d.z, u.x * d.y - u.y * d.x};
    set_vec(rdram, v + Vehicle::course_side, s);
    const float rx = float(coordinate(r, 0)), ry = float(coordinate(r, 1)), rz = float(coordinate(r, 2));
    // The offset is the course point projected on the side vector, times a factor. It must be
    // recomputed whenever the node or the vector changes.
    set_f32(rdram, v + Vehicle::side_offset, float(f64_at(rdram, side_factor) * double((rx * s.x + ry * s.y) + rz * s.z)));
    const Vec3 w = {d.y * s.z - d.z * s.y, d.z * s.x - d.x * s.z, d.x * s.y - d.y * s.x};
    set_vec(rdram, v + Vehicle::course_third, w);
    set_f32(rdram, v + Vehicle::third_offset, float(f64_at(rdram, third_factor) * double((rx * w.x + ry * w.y) + rz * w.z)));
}
