// A vehicle's draw objects: their placement from the part tables once after the start, and the
// movable parts turned by the smoothed steering input every frame.
#include "vehicle/helpers.h"

using namespace kravel::vehicle;
using namespace kravel::vehicle::detail;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace {

// Game data: the part counts (both sets) and the two sets of placement, per-object and model
// word tables.
constexpr std::uint32_t part_counts = 0x80098618;
// A record is six s16 values, a position and then three angles. The two tables lie 372 bytes
// apart, room for 31 records of 12 bytes, and the same row number serves both sets.
constexpr std::uint32_t placements = 0x80098330, placements_alt = 0x800984A4;
constexpr std::uint32_t object_words = 0x8008F728, object_words_alt = 0x8008F7A4;
constexpr std::uint32_t model_words = 0x8008F820, model_words_alt = 0x8008F910;
// B1..B6 (f64), 8 bytes apart.
constexpr std::uint32_t part_factors = 0x80097B20;

// The vehicle's own bit or game type 5 selects the second set. Placement and the rest angles of
// type 1 both ask here, so a part is turned from the same set it was placed from.
bool alternative_set(std::uint8_t* rdram, std::uint32_t v) {
    return (mem_b(rdram, v + Vehicle::flags) & 0x01) != 0 || mem_b(rdram, game_type) == 5;
}

std::int32_t signed_byte(std::uint8_t* rdram, std::uint32_t address) { return std::int8_t(mem_b(rdram, address)); }

} // namespace

KRAVEL_FUNC(vehicle_parts_configure) {
    const std::uint32_t v = arg(ctx, 0);
    // Bit 7 of flags2 requests the placement and is cleared at the end, so later frames return
    // here and the angles written by vehicle_parts_animate survive.
    if ((mem_b(rdram, v + Vehicle::flags2) & 0x80) == 0) return;
    // Two bytes per type: the first row, then the number of rows. Type 3 reads part_counts + 6 and
    // + 7. The count must not exceed the record's eight draw objects.
    const std::uint32_t p = part_counts + 2 * std::uint32_t(signed_byte(rdram, v + Vehicle::type));
    const std::uint32_t first = mem_b(rdram, p), n = mem_b(rdram, p + 1);
    for (std::uint32_t k = 0; k < n; k++) {
        const bool alt = alternative_set(rdram, v);
        const std::uint32_t o = v + Vehicle::draw_object(k), r = first + k;
        const std::uint32_t record = (alt ? placements_alt : placements) + 12 * r;
        for (std::uint32_t i = 0; i < 3; i++) {
            // The position goes to +56 and the angles to +68, so the third angle lands at +76, the
            // field rot_z addresses below. With first = 4 and k = 2 the row is 6, 72 bytes into
            // the table.
            set_f32(rdram, o + 56 + 4 * i, float(std::int16_t(mem_h(rdram, record + 2 * i))));
            set_f32(rdram, o + 68 + 4 * i, float(std::int16_t(mem_h(rdram, record + 6 + 2 * i))));
        }
        mem_w(rdram, o + 172) = mem_w(rdram, (alt ? object_words_alt : object_words) + 4 * r);
        if (k == 0) {
            mem_w(rdram, o + 12) = 0;
            mem_w(rdram, o + 16) = 3;
            mem_h(rdram, o + 20) = 0;
            mem_h(rdram, o + 22) = 0;
            // Six model words per type, one per variant: type 2, variant 3 gives 48 + 12 = 60
            // bytes.
            const std::int32_t column = 24 * signed_byte(rdram, v + Vehicle::type) + 4 * signed_byte(rdram, v + Vehicle::variant);
            mem_w(rdram, o + 24) = mem_w(rdram, (alt ? model_words_alt : model_words) + std::uint32_t(column));
            mem_b(rdram, o + 33) = 0;
            mem_b(rdram, o + 32) = 0;
            mem_w(rdram, o + 28) = 1;
        }
    }
    mem_b(rdram, v + Vehicle::flags2) &= 0x7F;
}

KRAVEL_FUNC(vehicle_parts_animate) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    call_at(rdram, ctx, fn::f32_approach, v + Vehicle::steering_smoothed, mem_w(rdram, v + Vehicle::steering), 5);
    // The sign is reversed here: a smoothed steering of 10 gives t = -0.5, which type 0 turns into
    // +22.5 degrees.
    const float t = -f32_at(rdram, v + Vehicle::steering_smoothed) / 20.0f;
    const auto b = [&](std::uint32_t n) { return f64_at(rdram, part_factors + 8 * (n - 1)); };
    const auto rot_z = [&](std::uint32_t k) { return v + Vehicle::draw_object(k) + 76; };
    const std::uint8_t type = mem_b(rdram, v + Vehicle::type);
    // In types 1 to 9 the sign of t picks which side's parts move. The other side keeps its last
    // angle, and t = 0 writes nothing.
    switch (type) {
    case 0:
        set_f32(rdram, rot_z(1), t * -45.0f);
        break;
    case 1: {
        // Type 1's parts do not rest at zero, so the third angle of table row 1 (12 + 10 = 22) or
        // row 2 (24 + 10 = 34) is added back.
        const std::uint32_t s = alternative_set(rdram, v) ? placements_alt : placements;
        if (t > 0.0f) set_f32(rdram, rot_z(1), float(b(1) * double(t) + double(std::int16_t(mem_h(rdram, s + 22)))));
        if (t < 0.0f) set_f32(rdram, rot_z(2), float(b(2) * double(t) + double(std::int16_t(mem_h(rdram, s + 34)))));
        break;
    }
    case 2:
        if (t > 0.0f) set_f32(rdram, rot_z(1), float(b(3) * double(t)));
        if (t < 0.0f) set_f32(rdram, rot_z(2), float(b(4) * double(t)));
        break;
    case 3:
        if (t > 0.0f) {
            set_f32(rdram, rot_z(1), float(b(5) * double(t)));
            set_f32(rdram, rot_z(2), float(double(t) * 25.0));
        }
        if (t < 0.0f) {
            set_f32(rdram, rot_z(3), float(b(6) * double(t)));
            set_f32(rdram, rot_z(4), float(double(t) * 25.0));
        }
        break;
    case 4:
        if (t > 0.0f) set_f32(rdram, rot_z(1), float(double(t) * 15.0));
        if (t < 0.0f) set_f32(rdram, rot_z(2), float(double(t) * 15.0));
        break;
    case 5: case 6: case 7: case 8: case 9:
        if (t > 0.0f) set_f32(rdram, rot_z(1), 40.0f * t);
        if (t < 0.0f) set_f32(rdram, rot_z(2), 40.0f * t);
        break;
    default:
        break;
    }
    // These calls follow the switch so that they see this frame's angles. Objects 3 and 4 are
    // moved by type 3 alone.
    call_at(rdram, ctx, fn::object_matrix, v + Vehicle::draw_object(1));
    call_at(rdram, ctx, fn::object_matrix, v + Vehicle::draw_object(2));
    if (type == 3) {
        call_at(rdram, ctx, fn::object_matrix, v + Vehicle::draw_object(3));
        call_at(rdram, ctx, fn::object_matrix, v + Vehicle::draw_object(4));
    }
}
