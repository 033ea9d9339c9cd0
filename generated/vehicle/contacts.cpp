// A vehicle's contacts in one frame: the moving sphere against its node's planes (pushed back
// out, the velocity corrected), against the course faces of its node (swept, up to 11 passes,
// the velocity rebuilt from the corrected move), and its distance from the other vehicles.
#include "vehicle/helpers.h"

using namespace kravel::vehicle;
using namespace kravel::vehicle::detail;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace {

// Game data.
constexpr std::uint32_t move_factor = 0x80098700;                         // f32 C0
// move_factor turns the velocity into one frame's move, and push_factor sets how far from a face,
// in radii, the end point is put back. The two thresholds serve the same test, and the sign of one
// of the vehicle's halfwords picks between them.
constexpr std::uint32_t push_factor = 0x80098708, velocity_factor = 0x80098710, threshold_reversed = 0x80098718,
                        threshold = 0x80098720;                           // f64 C1 .. C4
constexpr std::uint32_t plane_margin = 0x80098740, vehicle_distance = 0x80098748;   // f64

// The face test, its plane builders and grade, and the plane push: the steps call them through
// the lookup.
namespace at {
constexpr std::uint32_t face_sweep_test = 0x8005F014, contact_grade = 0x8005F790, plane_through_edge = 0x8005F7FC,
                        plane_bisector = 0x8005F950, plane_difference = 0x8005FA18, sphere_plane_push = 0x800605FC;
}

// Work areas of the face test.
constexpr std::uint32_t hit_list = 0x8019EE70, hit_slots = 20, move = 0x8019EEC0;
// Planes take 16 bytes each, and the three corner planes follow the three edge planes directly.
// The last loop of the face test indexes across that border, so the two must stay adjacent.
constexpr std::uint32_t points = 0x8019EED0, unit_move = 0x8019EF00, end_point = 0x8019EF10, face_plane = 0x8019EF20,
                        edge_planes = 0x8019EF30, corner_planes = 0x8019EF60, slanted_planes = 0x8019EF90,
                        tested_face = 0x8019EFF0;
constexpr std::uint32_t hit_count = 0x8008FA80, move_length = 0x8008FA84, approach = 0x8008FA88,
                        end_distance = 0x8008FA8C, start_distance = 0x8008FA90, depth = 0x8008FA94,
                        edge_values = 0x8008FA98, corner_values = 0x8008FAA4, slanted_values = 0x8008FAB0;

float length_of(const Vec3& v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }

// ((d + nx Qx) + ny Qy) + nz Qz.
float plane_value(std::uint8_t* rdram, std::uint32_t plane, const Vec3& q) {
    const Vec3 n = vec_at(rdram, plane);
    // The offset is added first here, while push_out adds it last. Single-precision sums depend on
    // the order, so merging the two formulas could change the last bits of a distance.
    return ((f32_at(rdram, plane + 12) + n.x * q.x) + n.y * q.y) + n.z * q.z;
}

// Builds the plane that holds the edge from s to t and runs parallel to d; its offset makes the
// value at s zero. With s = (0,0,0), t = (10,0,0) and d = (0,-1,0) the normal is (0,0,-1), so the
// point (5,0,2) gets -2 and lies outside. If s equals t or the edge runs along d, the normal stays
// zero and finite points get the value 0.
void edge_plane(std::uint8_t* rdram, std::uint32_t out, std::uint32_t s_at, std::uint32_t t_at, std::uint32_t d_at) {
    const Vec3 s = vec_at(rdram, s_at), t = vec_at(rdram, t_at), d = vec_at(rdram, d_at);
    const Vec3 e = {t.x - s.x, t.y - s.y, t.z - s.z};
    Vec3 n = {e.y * d.z - e.z * d.y, e.z * d.x - e.x * d.z, e.x * d.y - e.y * d.x};
    const float length = length_of(n);
    if (length != 0.0f) {
        const float k = float(1.0 / double(length));
        n = {n.x * k, n.y * k, n.z * k};
    }
    set_vec(rdram, out, n);
    set_f32(rdram, out + 12, -(n.z * s.z + (n.x * s.x + n.y * s.y)));
}

// s = P + Q (sign +1) or Q - P (sign -1) on all four components, scaled by 1 / |s's normal|
// with no test for zero.
void combined_plane(std::uint8_t* rdram, std::uint32_t out, std::uint32_t p, std::uint32_t q, bool difference) {
    // All four components are gathered before the first write, so out may be the same address as p
    // or q.
    float s[4];
    for (std::uint32_t i = 0; i < 4; i++) {
        const float a = f32_at(rdram, p + 4 * i), b = f32_at(rdram, q + 4 * i);
        s[i] = difference ? b - a : a + b;
    }
    const float k = float(1.0 / double(std::sqrt((s[0] * s[0] + s[1] * s[1]) + s[2] * s[2])));
    for (std::uint32_t i = 0; i < 4; i++) set_f32(rdram, out + 4 * i, s[i] * k);
}

// The limits belong to the upper grade: 28 gives 2, 50 gives 3 and 140 gives 4. Both face contacts
// and vehicle contacts grade speed_before with it.
std::int32_t grade(float x) {
    if (x < 28.0f) return 1;
    if (x < 50.0f) return 2;
    if (x < 140.0f) return 3;
    return 4;
}

std::int32_t graded(std::uint8_t* rdram, kravel_context* ctx, float x) {
    set_f12(ctx, x);
    get_function(at::contact_grade)(rdram, ctx);
    return v0(ctx);
}

// Tests whether a sphere of radius r, moving by v from p, comes to touch face f from its front
// side. It works in units ten times the vehicle's own, matching the integer vertices, so p, v and
// r must arrive already scaled. The results stay in the work areas, and the caller reads
// end_distance from there after a hit.
bool sweep(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t f, std::uint32_t p_at, std::uint32_t v_at, float r) {
    const Vec3 v = vec_at(rdram, v_at);
    set_vec(rdram, unit_move, v);
    const float length = length_of(v);
    set_f32(rdram, move_length, length);
    if (length == 0.0f) return false;
    const float k = float(1.0 / double(length));
    const Vec3 d = {v.x * k, v.y * k, v.z * k};
    set_vec(rdram, unit_move, d);
    const std::uint32_t face = course_faces + CourseFace::size * f;
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, face_plane + 4 * i) = mem_w(rdram, face + 4 * i);
    // Only the offset is scaled by 10; a normal has no length unit and is copied as raw words.
    set_f32(rdram, face_plane + 12, float(double(f32_at(rdram, face + 12)) * 10.0));
    const Vec3 n = vec_at(rdram, face_plane);
    const float s = (n.x * d.x + n.y * d.y) + n.z * d.z;
    set_f32(rdram, approach, s);
    // A move parallel to the face or away from its front cannot hit it.
    if (s >= 0.0f) return false;
    set_f32(rdram, depth, -s * r);
    const Vec3 p = vec_at(rdram, p_at);
    const Vec3 e = {p.x + v.x, p.y + v.y, p.z + v.z};
    set_vec(rdram, end_point, e);
    const float to_end = plane_value(rdram, face_plane, e);
    set_f32(rdram, end_distance, to_end);
    // A hit needs the start farther than r from the plane and the end at r or nearer. With r = 10,
    // a move from distance 25 to 4 goes on to the edge tests, but one that starts at exactly 10 is
    // dropped.
    if (to_end > r) return false;
    const float to_start = plane_value(rdram, face_plane, p);
    set_f32(rdram, start_distance, to_start);
    if (to_start <= r) return false;

    const std::uint32_t vertices = mem_w(rdram, mem_w(rdram, course_record) + CourseRecord::vertices) + FaceVertices::size * f;
    for (std::uint32_t k3 = 0; k3 < 3; k3++) {
        for (std::uint32_t i = 0; i < 3; i++) {
            // The cast to a signed halfword keeps negative coordinates negative before they become
            // floats.
            set_f32(rdram, points + 16 * k3 + 4 * i, float(std::int16_t(mem_h(rdram, vertices + 6 * k3 + 2 * i))));
        }
    }
    // Each plane is built, then E's value for it is stored and tested.
    const auto passes = [&](std::uint32_t plane, std::uint32_t value_at) {
        const float value = plane_value(rdram, plane, e);
        set_f32(rdram, value_at, value);
        // Positive values lie on the face's side, and up to r beyond the plane is still accepted.
        // The negated comparison also lets a NaN pass.
        return !(value < -r);
    };
    for (std::uint32_t k3 = 0; k3 < 3; k3++) {
        const std::uint32_t plane = edge_planes + 16 * k3;
        // The remainder closes the triangle: edges run 0 to 1, 1 to 2 and 2 to 0. The planes
        // follow the direction of the move, so the face is tested as a prism swept along it.
        call_at(rdram, ctx, at::plane_through_edge, plane, points + 16 * k3, points + 16 * ((k3 + 1) % 3), unit_move);
        if (!passes(plane, edge_values + 4 * k3)) return false;
    }
    for (std::uint32_t k3 = 0; k3 < 3; k3++) {
        const std::uint32_t plane = corner_planes + 16 * k3;
        // Edges k and k + 1 meet at vertex k + 1, and the sum of their planes cuts that corner
        // off. For a right angle with r = 10, a point 9 beyond both edges passes each edge test
        // but gets -18 * 0.707 = -12.7 here and is rejected.
        call_at(rdram, ctx, at::plane_bisector, plane, edge_planes + 16 * k3, edge_planes + 16 * ((k3 + 1) % 3));
        if (!passes(plane, corner_values + 4 * k3)) return false;
    }
    for (std::uint32_t k6 = 0; k6 < 6; k6++) {
        const std::uint32_t plane = slanted_planes + 16 * k6;
        // The plane is the edge or corner plane minus the face plane, so height above the face
        // counts against the point. In a move straight into the face with r = 10, a point 8 beyond
        // an edge and 8 above the face gets -16 * 0.707 = -11.3 and is rejected.
        call_at(rdram, ctx, at::plane_difference, plane, face_plane, edge_planes + 16 * k6);   // edges, then corners
        if (!passes(plane, slanted_values + 4 * k6)) return false;
    }
    return true;
}

// Pushes the end point of the sphere's move out of the plane when the sphere reaches over it,
// rewriting the velocity from the corrected move.
bool push_out(std::uint8_t* rdram, std::uint32_t plane, std::uint32_t sphere, std::uint32_t velocity, std::uint32_t out) {
    const Vec3 v = vec_at(rdram, velocity), c = vec_at(rdram, sphere);
    const float r = f32_at(rdram, sphere + 12);
    const Vec3 n = vec_at(rdram, plane);
    const float d = f32_at(rdram, plane + 12);
    // The tested end point is a thirtieth of the velocity away from the centre. The sphere itself
    // is not moved; the correction reaches the vehicle through the velocity alone.
    Vec3 q = {c.x + v.x / 30.0f, c.y + v.y / 30.0f, c.z + v.z / 30.0f};
    const auto value = [&](const Vec3& at) { return d + ((n.z * at.z) + ((n.y * at.y) + (n.x * at.x))); };
    const float dist = value(q);
    if (r > dist) {
        // For the plane y = 0 with r = 3, a centre at y = 5 and a velocity of -90, the end is at y
        // = 2. It is lifted by 1 plus the margin, and the velocity becomes -60 plus 30 times the
        // margin.
        const float p = float(f64_at(rdram, plane_margin) + double(r - dist));
        q = {q.x + n.x * p, q.y + n.y * p, q.z + n.z * p};
        set_vec(rdram, velocity, {(q.x - c.x) * 30.0f, (q.y - c.y) * 30.0f, (q.z - c.z) * 30.0f});
        // out receives the distance after the push, or the untouched distance when there was none;
        // an address of 0 means the caller does not want it.
        if (out != 0) set_f32(rdram, out, value(q));
        return true;
    }
    if (out != 0) set_f32(rdram, out, dist);
    return false;
}

} // namespace

KRAVEL_FUNC(plane_through_edge) { edge_plane(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3)); }

KRAVEL_FUNC(plane_bisector) { combined_plane(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), false); }

KRAVEL_FUNC(plane_difference) { combined_plane(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), true); }

KRAVEL_FUNC(contact_grade) {
    (void)rdram;
    ret(ctx, grade(f12(ctx)));
}

KRAVEL_FUNC(face_sweep_test) {
    ret(ctx, sweep(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg_f(ctx, 3)) ? 1 : 0);
}

// Returns 0 for no contact, 1 to 4 for a contact graded by speed, and 5 when the contact direction
// agrees with the vehicle's own axis up to the threshold. The flagged early return leaves the
// previous face_contact in place, while the later ones leave it zero.
KRAVEL_FUNC(vehicle_collide_faces) {
    const std::uint32_t v = arg(ctx, 0);
    if ((mem_w(rdram, v + Vehicle::flags) & 0x00200000u) != 0) {
        ret(ctx, 0);
        return;
    }
    Frame frame(ctx, 0x48);
    const std::uint32_t start = frame.local(0), end = frame.local(0x10);
    const std::uint32_t contact = v + Vehicle::face_contact;
    set_vec(rdram, contact, {0.0f, 0.0f, 0.0f});
    const float c0 = f32_at(rdram, move_factor);
    for (std::uint32_t i = 0; i < 3; i++) {
        set_f32(rdram, move + 4 * i, float(double(f32_at(rdram, v + Vehicle::velocity + 4 * i) * c0) * 10.0));
    }
    if (length_of(vec_at(rdram, move)) == 0.0f) {
        ret(ctx, 0);
        return;
    }
    for (std::uint32_t i = 0; i < 3; i++) {
        set_f32(rdram, start + 4 * i, float(double(f32_at(rdram, v + Vehicle::position_before + 4 * i)) * 10.0));
    }
    const float r = float(double(f32_at(rdram, v + Vehicle::contact_radius)) * 10.0);
    {
        const Vec3 m = vec_at(rdram, move), p = vec_at(rdram, start);
        set_vec(rdram, end, {m.x + p.x, m.y + p.y, m.z + p.z});
    }
    // A node's faces have consecutive indices, so its list is just a first index and a count.
    const std::uint32_t list = mem_w(rdram, mem_w(rdram, course_record) + CourseRecord::face_lists) +
                               NodeFaceList::size * mem_h(rdram, v + Vehicle::node_index);
    std::int32_t hits = 0;
    // Pushing the end out of one face can carry it into another, so the whole list is tested again
    // until a pass finds nothing or 11 passes are done.
    for (std::int32_t passes = 0;;) {
        std::int32_t pass_hits = 0;
        for (std::uint32_t i = 0; i < mem_h(rdram, list + NodeFaceList::count); i++, loop_poll(rdram, ctx)) {
            const std::uint32_t face = mem_h(rdram, list + NodeFaceList::first) + i;
            mem_w(rdram, tested_face) = face;
            if (call_at(rdram, ctx, at::face_sweep_test, face, start, move, bits_of(r)) == 0) continue;
            // The list keeps the first 20 contacts; the count goes on.
            if (std::uint32_t(hits) < hit_slots) mem_w(rdram, hit_list + 4 * std::uint32_t(hits)) = face;
            hits++;
            pass_hits++;
            const std::uint32_t normal = course_faces + CourseFace::size * face;
            const Vec3 n = vec_at(rdram, normal), a = vec_at(rdram, contact);
            set_vec(rdram, contact, {a.x + n.x, a.y + n.y, a.z + n.z});
            // Normalizing after every addition makes this a running blend: the latest face weighs
            // as much as all the earlier ones together.
            call_at(rdram, ctx, fn::vec3f_normalize, contact);
            // Leaves the end at push_factor * r from the plane. With r = 10 and an end distance of
            // 4 the push is 10 * push_factor - 4. It relies on end_distance still holding this
            // face's value, so no other face test may come in between.
            const float push = float(f64_at(rdram, push_factor) * double(r) - double(f32_at(rdram, end_distance)));
            const Vec3 e = vec_at(rdram, end);
            const Vec3 moved = {e.x + n.x * push, e.y + n.y * push, e.z + n.z * push};
            set_vec(rdram, end, moved);
            const Vec3 p = vec_at(rdram, start);
            // The move is rebuilt from the fixed start, so the next face is tested against the
            // corrected path.
            set_vec(rdram, move, {moved.x - p.x, moved.y - p.y, moved.z - p.z});
            // With no move left, the next pass finds no hits and ends the outer loop, and the
            // velocity below becomes zero.
            if (length_of(vec_at(rdram, move)) == 0.0f) break;
        }
        passes++;
        if (pass_hits == 0 || passes >= 11) break;
        loop_poll(rdram, ctx);
    }
    if (hits == 0) {
        ret(ctx, 0);
        return;
    }
    // Written only when there was a hit, and it can exceed the 20 entries stored in the list.
    mem_w(rdram, hit_count) = std::uint32_t(hits);
    const double c2 = f64_at(rdram, velocity_factor);
    for (std::uint32_t i = 0; i < 3; i++) {
        set_f32(rdram, v + Vehicle::velocity + 4 * i, float(double(f32_at(rdram, move + 4 * i) * 30.0f) * c2));
    }
    const Vec3 a = vec_at(rdram, contact), up = vec_at(rdram, v + Vehicle::display_axes + 12);
    const float dot = (a.x * up.x + a.y * up.y) + a.z * up.z;
    const double t = f64_at(rdram, std::int16_t(mem_h(rdram, v + 54)) < 0 ? threshold_reversed : threshold);
    if (double(dot) < t) {
        // Only a contact below the threshold ends the dash and is graded; result 5 leaves
        // dash_frames alone.
        mem_b(rdram, v + Vehicle::dash_frames) = 0;
        ret(ctx, graded(rdram, ctx, f32_at(rdram, v + Vehicle::speed_before)));
        return;
    }
    ret(ctx, 5);
}

KRAVEL_FUNC(sphere_plane_push) { ret(ctx, push_out(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3)) ? 1 : 0); }

KRAVEL_FUNC(vehicle_collide_node_planes) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x40);
    const std::uint32_t sphere = frame.local(0), out = frame.local(0x10);
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, sphere + 4 * i) = mem_w(rdram, v + Vehicle::position_before + 4 * i);
    // The node's planes are tested with half the contact radius, the faces with all of it.
    set_f32(rdram, sphere + 12, float(double(f32_at(rdram, v + Vehicle::contact_radius)) * 0.5));
    const std::uint32_t sum = v + Vehicle::plane_contact, velocity = v + Vehicle::velocity;
    set_vec(rdram, sum, {0.0f, 0.0f, 0.0f});
    const std::uint32_t node = mem_w(rdram, v + Vehicle::node);
    // This plane corrects the velocity, but its result is ignored: it adds nothing to
    // plane_contact or to the returned value.
    call_at(rdram, ctx, at::sphere_plane_push, node + CourseNode::plane, sphere, velocity, out);
    // Byte offsets of the side planes within the node record, chosen by node type. Types 2 to 5
    // have four sides, the others three.
    static constexpr std::uint32_t branch_sides[] = {72, 88, 104, 120}, far_sides[] = {88, 104, 120, 56},
                                   plain_sides[] = {72, 88, 56};
    const std::uint8_t type = mem_b(rdram, node + CourseNode::type);
    std::span<const std::uint32_t> sides = plain_sides;
    if (type == 2 || type == 3) sides = branch_sides;
    if (type == 4 || type == 5) sides = far_sides;
    std::int32_t contacts = 0;
    for (std::uint32_t side : sides) {
        // Each push starts from the velocity the previous one left, so the order of the offsets
        // affects the result.
        if (call_at(rdram, ctx, at::sphere_plane_push, node + side, sphere, velocity, out) == 0) continue;
        contacts++;
        const Vec3 n = vec_at(rdram, node + side), s = vec_at(rdram, sum);
        Vec3 a = {s.x + n.x, s.y + n.y, s.z + n.z};
        // Component by component, each length taken again from the components so far. Opposite
        // normals sum to zero, which stays zero rather than becoming 0 / 0.
        if (length_of(a) != 0.0f) {
            // A sum of (1,1,0) becomes 0.707 in x, then 1 / 1.225 = 0.816 in y, so the stored
            // vector is about 1.08 long.
            a.x = a.x / length_of(a);
            a.y = a.y / length_of(a);
            a.z = a.z / length_of(a);
        }
        set_vec(rdram, sum, a);
    }
    ret(ctx, contacts > 0 ? 1 : 0);
}

// Adds up unit directions pointing from each near vehicle to this one and grades the contact by
// speed. It writes only vehicle_contact; positions and velocities stay as they are.
KRAVEL_FUNC(vehicle_collide_vehicles) {
    const std::uint32_t v = arg(ctx, 0);
    if ((mem_w(rdram, v + Vehicle::flags) & 0x20000000u) != 0) {
        ret(ctx, 0);
        return;
    }
    Frame frame(ctx, 0x30);
    const std::uint32_t direction = v + Vehicle::vehicle_contact;
    set_vec(rdram, direction, {0.0f, 0.0f, 0.0f});
    const double reach = f64_at(rdram, vehicle_distance);
    std::int32_t near = 0;
    for (std::uint32_t i = 0; i < mem_b(rdram, vehicle_count); i++, loop_poll(rdram, ctx)) {
        const std::uint32_t other = vehicles + vehicle_size * i;
        if (other == v || (mem_w(rdram, other + Vehicle::flags) & 0x20000000u) != 0) continue;
        const Vec3 p = vec_at(rdram, v + Vehicle::position), q = vec_at(rdram, other + Vehicle::position);
        Vec3 d = {p.x - q.x, p.y - q.y, p.z - q.z};
        const float dist = length_of(d);
        // A distance exactly equal to the reach is no contact.
        if (!(reach > double(dist))) continue;
        if (dist != 0.0f) {
            const float k = float(1.0 / double(dist));
            d = {d.x * k, d.y * k, d.z * k};
        } else {
            // Two vehicles at the same position have no direction between them, so straight up
            // stands in and the division by zero is avoided.
            d = {0.0f, 1.0f, 0.0f};
        }
        const Vec3 a = vec_at(rdram, direction);
        set_vec(rdram, direction, {a.x + d.x, a.y + d.y, a.z + d.z});
        call_at(rdram, ctx, fn::vec3f_normalize, direction);
        near++;
    }
    ret(ctx, near == 0 ? 0 : grade(f32_at(rdram, v + Vehicle::speed_before)));
}
