// A vehicle's start state: the record filled from its arguments, its draw objects, the two
// orientation matrices, the cleared state flags and motion values, the control word, the start
// slot on the course, the axis rows of a matrix and the course's light set.
#include "vehicle/helpers.h"

using namespace kravel::vehicle;
using namespace kravel::vehicle::detail;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace {

// Game data.
constexpr std::uint32_t model_words = 0x8008F6D8;        // u32 per vehicle index
// Indexed by twice the type, with the count in the second byte: type 3 has its pair at 0x8009861E
// and its count at 0x8009861F.
constexpr std::uint32_t part_counts = 0x80098618;        // 2 bytes per type: first record, count
constexpr std::uint32_t object_start_matrix = 0x80097130;
// Type 0 takes the second of these words as its body scale; other types share the first.
constexpr std::uint32_t body_scale_typed = 0x80097A58, body_scale_type_0 = 0x80097A5C;
constexpr std::uint32_t start_coefficient = 0x80097A60, start_hover_offset = 0x80097A64,
                        start_hover_damping = 0x80097A68;
// Each pointer leads to 6-byte entries, one per setup number, holding x, y and z as signed 16-bit
// values.
constexpr std::uint32_t start_slots = 0x8008F6C0;        // pointer per course index
constexpr std::uint32_t start_scale = 0x80097CC8;        // f64
// Bytes 0 to 5 feed the six colour bytes from ambient on, and bytes 6 to 8 are the signed
// direction of light 1.
constexpr std::uint32_t course_lights = 0x8008FA30;      // 9 bytes per course index
// Written by course_light_select and read by the copy below and by the lighting routines, so a
// course must be selected before a vehicle is set up.
constexpr std::uint32_t current_light = 0x8019EE60;

} // namespace

// The identity fields and params are stored first because the calls that follow read them back
// from the record: vehicle_reset_state and vehicle_set_scaled_param go through params, and
// vehicle_set_start_position uses the setup number.
KRAVEL_FUNC(vehicle_init) {
    const std::uint32_t v = arg(ctx, 0), handler = arg(ctx, 1), params = arg(ctx, 2), setup = arg(ctx, 3);
    // Arguments five to eight lie on the caller's stack from 0x10 on, above the home space of the
    // four register arguments, and are fetched before this routine opens its own frame.
    const std::uint32_t type = stack_arg(rdram, ctx, 0x10), variant = stack_arg(rdram, ctx, 0x14),
                        slot = stack_arg(rdram, ctx, 0x18), byte11 = stack_arg(rdram, ctx, 0x1C);
    Frame frame(ctx, 0x30);
    mem_b(rdram, v + Vehicle::control_step) = 0;
    // This replaces the whole byte, so bit 0x20, which vehicle_init_draw_objects tests, starts
    // clear. The next line keeps the bits of flags2 outside 0xE0.
    mem_b(rdram, v + Vehicle::flags) = 0x80;
    mem_b(rdram, v + Vehicle::flags2) = std::uint8_t((mem_b(rdram, v + Vehicle::flags2) | 0x80) & ~0x60);
    mem_w(rdram, v + Vehicle::handler) = handler;
    mem_b(rdram, v + Vehicle::setup_number) = std::uint8_t(setup);
    mem_b(rdram, v + Vehicle::type) = std::uint8_t(type);
    mem_b(rdram, v + Vehicle::variant) = std::uint8_t(variant);
    mem_w(rdram, v + Vehicle::params) = params;
    mem_b(rdram, v + Vehicle::caller_byte) = std::uint8_t(byte11);
    call(rdram, ctx, vehicle_reset_state, v);
    call(rdram, ctx, vehicle_set_scaled_param, v);
    call(rdram, ctx, vehicle_controls_clear, v + Vehicle::control);
    mem_h(rdram, v + Vehicle::node_index) = 0;
    // The course record must already hold its node array: both node pointers start at the first
    // node, matching index 0, before vehicle_course_frame runs.
    const std::uint32_t node_array = mem_w(rdram, mem_w(rdram, course_record) + CourseRecord::nodes);
    mem_w(rdram, v + Vehicle::nodes) = node_array;
    mem_w(rdram, v + Vehicle::node) = node_array;
    call(rdram, ctx, vehicle_course_frame, v);
    mem_w(rdram, v + Vehicle::ground_plane) = 0;
    for (std::uint32_t at : {464u, 468u, 472u, 476u, 480u, 484u, 492u, 124u, 36u, 40u, 44u, 48u}) set_f32(rdram, v + at, 0.0f);
    for (std::uint32_t at : {460u, 488u, 508u}) set_f32(rdram, v + at, 1.0f);
    call(rdram, ctx, vehicle_ground_probe, v);
    set_f32(rdram, v + Vehicle::dash_load, 0.0f);
    set_f32(rdram, v + Vehicle::section_value, 0.0f);
    // The plane's three words go over as raw float bits. The last argument, 1, is the one-step
    // form, so the smoothed normal starts on the probed plane instead of drifting toward it.
    for (std::uint32_t i = 0; i < 3; i++) {
        call_at(rdram, ctx, fn::f32_approach, v + Vehicle::probe_normal_smoothed + 4 * i,
                mem_w(rdram, v + Vehicle::probe_plane + 4 * i), 1);
    }
    call(rdram, ctx, vehicle_set_start_position, v);
    for (std::uint32_t i = 0; i < 6; i++) set_f32(rdram, v + Vehicle::velocity + 4 * i, 0.0f);
    for (std::uint32_t i = 0; i < 12; i++) set_f32(rdram, v + Vehicle::face_contact + 4 * i, 0.0f);
    call(rdram, ctx, vehicle_reset_orientation, v);
    const std::uint32_t model = mem_w(rdram, model_words + 4 * std::uint32_t(vehicle_index(v)));
    // Every slot gets the same model word, whatever the type's part count; the count matters only
    // in vehicle_init_draw_objects.
    for (std::uint32_t offset = 0; offset != Vehicle::draw_object_count * Vehicle::draw_object_size;
         offset += Vehicle::draw_object_size) {
        call_at(rdram, ctx, fn::draw_object_with_model, v + Vehicle::draw_objects + offset, model);
        loop_poll(rdram, ctx);
    }
    mem_w(rdram, v + Vehicle::publication_slot) = slot;
    call(rdram, ctx, vehicle_copy_course_light, v);
    const std::uint32_t body = v + Vehicle::draw_object(0);
    mem_b(rdram, body + 10) = std::uint8_t(slot);
    mem_h(rdram, body + 4) |= 0x0004;
    call_at(rdram, ctx, fn::draw_object_setup, v + Vehicle::draw_object(5),
            std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, v + Vehicle::type)))));
    call_at(rdram, ctx, fn::effect_updates, v);
}

// Sets up the objects that the type uses: object 0 is the body with its own scale and colour, the
// rest are parts at scale 1.
KRAVEL_FUNC(vehicle_init_draw_objects) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    const std::int8_t type = std::int8_t(mem_b(rdram, v + Vehicle::type));
    const std::uint32_t n = mem_b(rdram, part_counts + 2 * std::uint32_t(std::int32_t(type)) + 1);
    for (std::uint32_t k = 0; k < n; k++) {
        const std::uint32_t o = v + Vehicle::draw_object(k);
        if (k == 0) {
            const bool faded = (mem_b(rdram, v + Vehicle::flags) & 0x20) != 0;
            mem_h(rdram, o + 6) = faded ? 6290 : 6288;
            mem_h(rdram, o + 4) |= 0x0033;
            for (std::uint32_t i = 0; i < 3; i++) mem_b(rdram, o + 52 + i) = 255;
            mem_b(rdram, o + 55) = faded ? 100 : 255;
            call_at(rdram, ctx, fn::mtxf_copy, object_start_matrix, o + 92);
            const std::uint32_t scale = mem_w(rdram, type != 0 ? body_scale_typed : body_scale_type_0);
            for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, o + 80 + 4 * i) = scale;
        } else {
            mem_h(rdram, o + 4) |= 0x0002;
            call_at(rdram, ctx, fn::mtxf_copy, object_start_matrix, o + 92);
            for (std::uint32_t i = 0; i < 3; i++) set_f32(rdram, o + 80 + 4 * i, 1.0f);
        }
        // Object 0 points to object 1 through +160, and the parts chain through +164. With a count
        // of 4 the links are 0 to 1, 1 to 2, 2 to 3, and object 3 ends the chain with 0.
        mem_w(rdram, o + 160) = k == 0 ? o + Vehicle::draw_object_size : 0;
        mem_w(rdram, o + 164) = k > 0 && k + 1 < n ? o + Vehicle::draw_object_size : 0;
        loop_poll(rdram, ctx);
    }
}

// Both matrices become a half turn about the y axis, which leaves y as it is and flips x and z.
// The axes are then taken from the matrices, so matrix and axes agree from the start.
KRAVEL_FUNC(vehicle_reset_orientation) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    for (const auto& [matrix, axes] : {std::pair{Vehicle::body_matrix, Vehicle::body_axes},
                                      std::pair{Vehicle::display_matrix, Vehicle::display_axes}}) {
        // The fifth argument of guRotateF, the z of the axis, travels on the stack.
        frame.set_stack_arg(rdram, 0x10, bits_of(0.0f));
        call_at(rdram, ctx, fn::guRotateF, v + matrix, bits_of(180.0f), bits_of(0.0f), bits_of(1.0f));
        call(rdram, ctx, mtxf_to_axes, v + axes, v + matrix);
    }
}

KRAVEL_FUNC(vehicle_reset_state) {
    const std::uint32_t v = arg(ctx, 0);
    mem_b(rdram, v + Vehicle::dash_frames) = 0;
    // The two low bits survive this line and are cleared by the halfword mask 0xFC7F below, whose
    // upper byte is byte 52 in big-endian order. Byte 52 therefore ends as exactly 0xC0.
    mem_b(rdram, v + 52) = std::uint8_t((mem_b(rdram, v + 52) | 0xC0) & ~0x3C);
    mem_b(rdram, v + Vehicle::slide_countdown) = 0;
    mem_w(rdram, v + Vehicle::step_counter) = 0;
    mem_h(rdram, v + 52) &= 0xFC7F;
    mem_b(rdram, v + Vehicle::throttle) = 0;
    mem_b(rdram, v + Vehicle::push_counter) = 0;
    // The halfword mask has already cleared bit 0x80 of this byte, so bit 0x20 is the only one
    // that keeps its earlier value.
    mem_b(rdram, v + 53) &= std::uint8_t(~(0x40 | 0x10 | 0x08 | 0x04 | 0x02 | 0x01));
    mem_b(rdram, v + 54) &= std::uint8_t(~(0x80 | 0x40 | 0x20 | 0x10));
    mem_b(rdram, v + Vehicle::handling) = 0;
    mem_b(rdram, v + Vehicle::boost) = 0;
    for (std::uint32_t at : {76u, 92u, 96u, 100u, 104u}) set_f32(rdram, v + at, 0.0f);
    mem_b(rdram, v + Vehicle::reset_84) = 0;
    for (std::uint32_t at : {108u, 112u, 116u, 120u, 128u, 132u, 136u, 140u, 144u, 148u}) set_f32(rdram, v + at, 0.0f);
    mem_w(rdram, v + Vehicle::factor_a) = mem_w(rdram, start_coefficient);
    mem_w(rdram, v + Vehicle::vertical_coefficient) = mem_w(rdram, start_coefficient);
    mem_w(rdram, v + Vehicle::factor_b) = mem_w(rdram, mem_w(rdram, v + Vehicle::params) + VehicleParams::base);
    mem_w(rdram, v + Vehicle::hover_offset) = mem_w(rdram, start_hover_offset);
    set_f32(rdram, v + Vehicle::speed, 0.0f);
    mem_w(rdram, v + Vehicle::hover_damping) = mem_w(rdram, start_hover_damping);
}

KRAVEL_FUNC(vehicle_set_scaled_param) {
    const std::uint32_t v = arg(ctx, 0);
    set_f32(rdram, v + Vehicle::scaled_param, f32_at(rdram, mem_w(rdram, v + Vehicle::params) + VehicleParams::base) * 5.0f);
}

// Three masks together zero the first two bytes: the loop clears the high nibble of byte 0, 0xF03F
// clears its low nibble and the top two bits of byte 1, and the last line clears the other six.
KRAVEL_FUNC(vehicle_controls_clear) {
    const std::uint32_t word = arg(ctx, 0);
    for (std::uint8_t bit : {0x80, 0x40, 0x20, 0x10}) mem_b(rdram, word) &= std::uint8_t(~bit);
    mem_h(rdram, word) &= 0xF03F;
    mem_b(rdram, word + 1) &= 0xC0;
}

KRAVEL_FUNC(vehicle_set_start_position) {
    const std::uint32_t v = arg(ctx, 0);
    const std::uint32_t table = mem_w(rdram, start_slots + 4 * std::uint32_t(mem_b(rdram, course_index)));
    const std::uint32_t e = table + 6 * std::uint32_t(mem_b(rdram, v + Vehicle::setup_number));
    const double scale = f64_at(rdram, start_scale);
    for (std::uint32_t i = 0; i < 3; i++) {
        // The cast restores the sign, so 0xFFFF counts as -1. The product is formed in double and
        // rounded once to float.
        set_f32(rdram, v + Vehicle::position + 4 * i, float(double(std::int16_t(mem_h(rdram, e + 2 * i))) * scale));
    }
}

// Packs the upper 3x3 of a matrix, whose rows are 16 bytes apart, into three rows 12 bytes apart.
// Each row is normalised in place, so any scale in the matrix is dropped from the axes.
KRAVEL_FUNC(mtxf_to_axes) {
    const std::uint32_t out = arg(ctx, 0), matrix = arg(ctx, 1);
    Frame frame(ctx, 0x20);
    for (std::uint32_t k = 0; k < 3; k++) {
        const std::uint32_t row = out + 12 * k;
        for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, row + 4 * i) = mem_w(rdram, matrix + 16 * k + 4 * i);
        call_at(rdram, ctx, fn::guNormalize, row, row + 4, row + 8);
    }
}

KRAVEL_FUNC(course_light_select) {
    mem_w(rdram, current_light) = course_lights + 9 * arg(ctx, 0);
}

// One run of nine bytes fills ambient, light 1's colour and its direction, so those fields must
// stay adjacent and in this order. The second light starts black.
KRAVEL_FUNC(vehicle_copy_course_light) {
    const std::uint32_t v = arg(ctx, 0), light = mem_w(rdram, current_light);
    for (std::uint32_t i = 0; i < 9; i++) mem_b(rdram, v + Vehicle::ambient + i) = mem_b(rdram, light + i);
    for (std::uint32_t i = 0; i < 6; i++) mem_b(rdram, v + Vehicle::light2_colour + i) = 0;
}
