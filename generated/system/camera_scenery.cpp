// The scenery view of a camera rig: its set-up steps, the tracking of the course node the eye is
// in, the rebuilding of the scenery groups (A, B) and the course-object groups (C, D, E) from the
// lists of the node's area cell, the backdrop at the eye; and the per-rig vehicle visibility.
#include "system/camera_common.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::system::camera;

namespace {

// The game's data.
constexpr std::uint32_t model_backdrop = 0x80095104, model_a = 0x80095108, model_b = 0x80095110,
                        model_c = 0x80095118, model_d = 0x80095120, model_e = 0x80095128;
constexpr std::uint32_t backdrop_matrix = 0x80097130, backdrop_words = 0x80081F80, backdrop_scale = 0x80095188;
constexpr std::uint32_t cull_distance = 0x800951B4;

// Slots of a group lie side by side at this stride, so slot 2 starts 368 bytes into the group.
constexpr std::uint32_t object_size = 184;
constexpr std::uint32_t o_flags = 4, o_render = 6, o_byte8 = 8, o_fog = 9, o_light = 10, o_position = 0x38,
                        o_scale = 0x50, o_matrix = 0x5C, o_first = 0xA0, o_next = 0xA4, o_entry_model = 0xAC;

std::uint16_t& flags(std::uint8_t* rdram, std::uint32_t o) { return mem_h(rdram, o + o_flags); }
std::int8_t course(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, addr::course)); }
std::uint32_t scenery(std::uint8_t* rdram, std::uint32_t r) { return mem_w(rdram, r + rig::scenery); }

// The render word of an entry's kind, with 0x100 for the render variant.
std::uint16_t render_word(std::uint16_t entry_flags) {
    std::uint16_t w = 0;
    switch (entry_flags & 0xF) {
    case 0: w = 0x18D0; break;
    case 1: w = 0x18E2; break;
    case 2: w = 0x18E1; break;
    case 4: w = 0x18E3; break;
    case 8: w = 0x18E4; break;
    default: break;
    }
    // The variant bit is added to any kind: entry flags 0x11 give 0x18E2 with 0x100, which is
    // 0x19E2. A kind outside the cases keeps 0 as its base.
    return std::uint16_t(w | ((entry_flags & 0x10) ? 0x100 : 0));
}

// A group's head slot: scale 0.5 from a local matrix, fog and light bytes 0, flags 2 and 4.
void head(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g, std::uint32_t local, bool link) {
    flags(rdram, g) |= 2;
    call_at(rdram, ctx, fn::mtxf_copy, local, g + o_matrix);
    mem_b(rdram, g + o_fog) = 0;
    // Groups C, D and E keep slot 0 as a pure head whose o_first leads to slot 1. A and B pass
    // false because their slot 0 is itself the first entry; the flags and bytes come out the same
    // either way.
    if (link) {
        flags(rdram, g) |= 4;
        mem_b(rdram, g + o_light) = 0;
        mem_w(rdram, g + o_first) = g + object_size;
    } else {
        mem_b(rdram, g + o_light) = 0;
        flags(rdram, g) |= 4;
    }
}

void half_scale(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t local) {
    // After a pointer argument the calling convention passes floats in integer registers, so the
    // scale goes over as the bits of 0.5 rather than through f12.
    const std::uint32_t half = bits_of(0.5f);
    call_at(rdram, ctx, fn::guScaleF, local, half, half, half);
}

// The cell of the view's node, and the area of its k-th place.
std::uint32_t area_of(std::uint8_t* rdram, std::uint32_t v, std::uint32_t k) {
    // The course's 20-byte record holds a table from node to cell at word 0 and one from cell to
    // three area numbers at word 4. If node 7 maps to cell 4, place k = 1 reads byte 3 * 4 + 1 =
    // 13 of the second table; k must stay below 3.
    const std::uint32_t r = addr::course_area_table + 20 * std::uint32_t(std::int32_t(course(rdram)));
    const std::uint32_t cell = mem_b(rdram, mem_w(rdram, r) + mem_h(rdram, v + view::node_index));
    return mem_b(rdram, mem_w(rdram, r + 4) + 3 * cell + k);
}

// Tests the side of a plane stored as four floats, normal then constant. For (0, 0, 1, -10) a
// point at z = 9.5 gives -0.5 and has crossed, while z = 10 gives 0 and has not.
bool crossed(std::uint8_t* rdram, std::uint32_t plane, float x, float y, float z) {
    const float s = ((fget(rdram, plane) * x + fget(rdram, plane + 4) * y) + fget(rdram, plane + 8) * z) +
                    fget(rdram, plane + 12);
    return s < 0.0f;
}

// Course one's node range: the viewport word of the rig's view, and whether the backdrop shows.
bool backdrop_shown(std::uint8_t* rdram, std::uint32_t r) {
    // Other courses leave here before the viewport word is touched, and before the scenery pointer
    // is needed.
    if (course(rdram) != 1) return true;
    const std::uint16_t n = mem_h(rdram, scenery(rdram, r) + view::node_index);
    // Both ends belong to the hidden stretch: nodes 80 and 92 hide the backdrop, 79 and 93 show
    // it.
    const bool shown = n < 80 || n > 92;
    const std::uint32_t word = addr::viewports + 0x1C + 56 * mem_w(rdram, r + rig::view_index);
    mem_w(rdram, word) = shown ? 0x00010001u : 0x0A150A15u;
    return shown;
}

// Slots a group holds (its head included).
constexpr std::int32_t group_limit = std::int32_t(view::group_slots);

} // namespace

KRAVEL_FUNC(func_800063D0) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t b = scenery(rdram, r) + view::backdrop;
    call_at(rdram, ctx, fn::draw_object_set_model, b, model_backdrop);
    mem_h(rdram, b + o_render) = 0;
    // Together the two steps leave bits 1 and 2 set and the other flags as they were.
    flags(rdram, b) |= 1;
    flags(rdram, b) |= 3;
    call_at(rdram, ctx, fn::mtxf_copy, backdrop_matrix, b + o_matrix);
    mem_w(rdram, b + o_entry_model) = mem_w(rdram, backdrop_words + 4 * std::uint32_t(std::int32_t(course(rdram))));
}

// Models are given to all the slots once at binding, because the list steps later fill slots
// without setting a model on them.
KRAVEL_FUNC(func_8000644C) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x60);
    const std::uint32_t v = scenery(rdram, r), local = frame.local(0);
    for (std::uint32_t i = 0; i < view::group_slots; i++) {
        call_at(rdram, ctx, fn::draw_object_set_model, v + view::group_a + object_size * i, model_a);
        call_at(rdram, ctx, fn::draw_object_set_model, v + view::group_b + object_size * i, model_b);
        loop_poll(rdram, ctx);
    }
    // One matrix in the stack frame serves both heads, since head copies it into the slot; it must
    // be built before the first head call.
    half_scale(rdram, ctx, local);
    head(rdram, ctx, v + view::group_a, local, false);
    head(rdram, ctx, v + view::group_b, local, false);
}

KRAVEL_FUNC(func_80006564) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x60);
    const std::uint32_t v = scenery(rdram, r), local = frame.local(0);
    for (std::uint32_t i = 0; i < view::group_slots; i++) {
        call_at(rdram, ctx, fn::draw_object_set_model, v + view::group_c + object_size * i, model_c);
        call_at(rdram, ctx, fn::draw_object_set_model, v + view::group_d + object_size * i, model_d);
        call_at(rdram, ctx, fn::draw_object_set_model, v + view::group_e + object_size * i, model_e);
        loop_poll(rdram, ctx);
    }
    half_scale(rdram, ctx, local);
    // These heads are linked to slot 1 here, and the object lists rely on it: they start filling
    // at slot 1 and never write the link themselves.
    for (std::uint32_t g : {view::group_c, view::group_d, view::group_e}) head(rdram, ctx, v + g, local, true);
}

// Moves the view at most one node per call, so an eye that passes several nodes at once catches up
// over later calls. It returns 1 when the index was rewritten; the caller must then refresh
// current_node, which this function reads but leaves alone.
KRAVEL_FUNC(func_80006704) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t v = scenery(rdram, r), node = mem_w(rdram, v + view::current_node);
    const float x = fget(rdram, r + rig::eye), y = fget(rdram, r + rig::eye + 4), z = fget(rdram, r + rig::eye + 8);
    // Zero means that no plane was crossed; the real offsets of the next index are all nonzero, so
    // the two cannot be confused.
    std::uint32_t next_at = 0;
    // The order sets the priority: the plane at 0x14 wins over the one at 0x24, and the
    // kind-dependent planes count only when neither was crossed.
    if (crossed(rdram, node + 0x14, x, y, z)) {
        next_at = 0x34;
    } else if (crossed(rdram, node + 0x24, x, y, z)) {
        next_at = 0x36;
    } else {
        const std::uint8_t kind = mem_b(rdram, node);
        // Kinds 2 and 3 test the extra plane at 0x38, kinds 4 and 5 the one at 0x48; both take the
        // new index from 0x88. Other kinds have no third way out.
        if ((kind == 2 || kind == 3) && crossed(rdram, node + 0x38, x, y, z)) next_at = 0x88;
        if ((kind == 4 || kind == 5) && crossed(rdram, node + 0x48, x, y, z)) next_at = 0x88;
    }
    if (next_at == 0) {
        ret(ctx, 0);
        return;
    }
    mem_h(rdram, v + view::node_index) = mem_h(rdram, node + next_at);
    ret(ctx, 1);
}

KRAVEL_FUNC(func_80007150) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    const std::uint32_t v = scenery(rdram, r), count_a = frame.local(0), count_b = frame.local(4);
    const std::uint32_t a = v + view::group_a, b = v + view::group_b;
    const std::uint32_t table = addr::course_area_table + 20 * std::uint32_t(std::int32_t(course(rdram)));
    // The counters live in the emulated stack frame because the placing step receives their
    // address and advances them itself. They start at 0, so the first entry takes slot 0.
    mem_w(rdram, count_a) = 0;
    mem_w(rdram, count_b) = 0;
    for (std::uint32_t k = 0; k < 3; k++) {
        const std::uint32_t area = area_of(rdram, v, k);
        // Entries are 8 bytes long and a zero first word ends the list, so that word, the entry's
        // model, can never be 0 in a live entry.
        for (std::uint32_t e = mem_w(rdram, mem_w(rdram, table + 8) + 4 * area); mem_w(rdram, e) != 0; e += 8) {
            const std::uint32_t kind = mem_h(rdram, e + 4) & 0xF;
            // A full group takes no more entries (the lists of one cell may hold more).
            if ((kind == 0 || kind == 8) && std::int32_t(mem_w(rdram, count_a)) < group_limit) {
                call_at(rdram, ctx, fn::place_area_entry, count_a, a, e);
            } else if (kind == 1 && std::int32_t(mem_w(rdram, count_b)) < group_limit) {
                call_at(rdram, ctx, fn::place_area_entry, count_b, b, e);
            }
            loop_poll(rdram, ctx);
        }
    }
    const std::int32_t n_a = std::int32_t(mem_w(rdram, count_a)), n_b = std::int32_t(mem_w(rdram, count_b));
    // With nothing placed, slot 0 could still carry an entry of the previous node, so it is turned
    // back into a bare head.
    if (n_a == 0) call_at(rdram, ctx, fn::empty_head, a);
    if (n_b == 0) call_at(rdram, ctx, fn::empty_head, b);
    ret(ctx, n_a + n_b);
}

KRAVEL_FUNC(func_80007310) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    const std::uint32_t lists = mem_w(rdram, addr::course_object_lists);
    // A course without object lists returns 0 and leaves the groups as the set-up made them.
    if (lists == 0) {
        ret(ctx, 0);
        return;
    }
    const std::uint32_t v = scenery(rdram, r);
    const std::uint32_t count_c = frame.local(0), count_d = frame.local(4), count_e = frame.local(8);
    const std::uint32_t c = v + view::group_c, d = v + view::group_d, g_e = v + view::group_e;
    // Slot 0 is the head, so counting starts at 1 and an untouched counter still reads 1 at the
    // end.
    mem_w(rdram, count_c) = 1;
    mem_w(rdram, count_d) = 1;
    mem_w(rdram, count_e) = 1;
    for (std::uint32_t k = 0; k < 3; k++) {
        const std::uint32_t list = mem_w(rdram, lists + 4 * area_of(rdram, v, k));
        if (list == 0) continue;
        for (std::uint32_t e = list; mem_w(rdram, e) != 0; e += 40) {
            const std::uint32_t kind = mem_h(rdram, e + 4) & 0xF;
            std::uint32_t count = 0, group = 0;
            // Kinds 0 and 8 go to C, 1 to E, and 2 and 4 to D. For any other kind count stays 0,
            // which serves below as the sign to skip the entry.
            if (kind == 0 || kind == 8) count = count_c, group = c;
            if (kind == 1) count = count_e, group = g_e;
            if (kind == 2 || kind == 4) count = count_d, group = d;
            // A full group takes no more entries, and their callbacks are not run.
            if (count != 0 && std::int32_t(mem_w(rdram, count)) < group_limit) {
                call_at(rdram, ctx, fn::place_object_entry, count, group, e);
            }
            loop_poll(rdram, ctx);
        }
    }
    const std::int32_t n_c = std::int32_t(mem_w(rdram, count_c)), n_d = std::int32_t(mem_w(rdram, count_d)),
                       n_e = std::int32_t(mem_w(rdram, count_e));
    // The head's o_first keeps pointing at slot 1 even when the group is empty, so that slot is
    // initialised again instead of keeping an entry from an earlier fill.
    if (n_c == 1) call_at(rdram, ctx, fn::draw_object_init, c + object_size);
    if (n_d == 1) call_at(rdram, ctx, fn::draw_object_init, d + object_size);
    if (n_e == 1) call_at(rdram, ctx, fn::draw_object_init, g_e + object_size);
    // The three heads are included: no entries at all gives 3, and two in C with one in E gives 6.
    ret(ctx, n_c + n_d + n_e);
}

// Fills the slot that the counter names, links it and advances the counter. There is no limit
// check here; the caller must have compared the count with group_limit.
KRAVEL_FUNC(func_800077B4) {
    const std::uint32_t count_at = arg(ctx, 0), group = arg(ctx, 1), e = arg(ctx, 2);
    const std::int32_t count = std::int32_t(mem_w(rdram, count_at));
    const std::uint32_t o = group + object_size * std::uint32_t(count);
    mem_h(rdram, o + o_render) = render_word(mem_h(rdram, e + 4));
    flags(rdram, o) |= 1;
    flags(rdram, o) |= 4;
    mem_w(rdram, o + o_entry_model) = mem_w(rdram, e);
    mem_b(rdram, o + o_light) = std::uint8_t(mem_w(rdram, addr::light_set_map + 4 * std::uint32_t(mem_h(rdram, e + 6))));
    // Slot 0 has no predecessor to link. Ending the chain at the newest slot below also cuts off
    // higher slots left over from a longer earlier fill.
    if (count > 0) mem_w(rdram, o - object_size + o_next) = o;
    mem_w(rdram, o + o_next) = 0;
    mem_w(rdram, count_at) = std::uint32_t(count + 1);
    ret_u(ctx, o);
}

KRAVEL_FUNC(func_8000791C) {
    const std::uint32_t count_at = arg(ctx, 0), group = arg(ctx, 1), e = arg(ctx, 2);
    Frame frame(ctx, 0x20);
    const std::int32_t count = std::int32_t(mem_w(rdram, count_at));
    const std::uint32_t o = group + object_size * std::uint32_t(count);
    mem_h(rdram, o + o_render) = render_word(mem_h(rdram, e + 4));
    flags(rdram, o) |= 1;
    flags(rdram, o) |= 4;
    mem_w(rdram, o + o_entry_model) = mem_w(rdram, e);
    // Slots are reused on each refill, so bits 0x10 and 0x20 and the byte at 8 are cleared to keep
    // one entry's state from reaching the next.
    flags(rdram, o) &= std::uint16_t(~0x10);
    mem_b(rdram, o + o_byte8) = 0;
    flags(rdram, o) &= std::uint16_t(~0x20);
    mem_b(rdram, o + o_light) = std::uint8_t(mem_w(rdram, addr::light_set_map + 4 * std::uint32_t(mem_h(rdram, e + 0x26))));
    const std::uint32_t callback = mem_w(rdram, e + 0x20);
    // The callback runs once the basic fields are in place, so what it changes in them stands. The
    // link and the counter are written after it.
    if (callback != 0) {
        set_arg(ctx, 0, o);
        set_arg(ctx, 1, e);
        set_arg(ctx, 2, addr::race_state);
        get_function(callback)(rdram, ctx);
    }
    // The counter is read again because the callback ran in between, while the slot address still
    // comes from the first reading.
    const std::int32_t now = std::int32_t(mem_w(rdram, count_at));
    // Slot 1 is reached through the head's o_first, so chaining by o_next begins with slot 2.
    if (now > 1) mem_w(rdram, o - object_size + o_next) = o;
    mem_w(rdram, o + o_next) = 0;
    mem_w(rdram, count_at) = std::uint32_t(now + 1);
}

KRAVEL_FUNC(func_800078A8) {
    const std::uint32_t g = arg(ctx, 0);
    Frame frame(ctx, 0x60);
    const std::uint32_t local = frame.local(0);
    call_at(rdram, ctx, fn::draw_object_init, g);
    half_scale(rdram, ctx, local);
    // Follows the initialisation so that the head's flags, matrix and bytes are the last ones
    // written. No link is asked for, which suits A and B, the groups this is called for.
    head(rdram, ctx, g, local, false);
}

KRAVEL_FUNC(func_80006FE0) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t b = scenery(rdram, r) + view::backdrop;
    if (!backdrop_shown(rdram, r)) {
        flags(rdram, b) |= 0x100;
        return;
    }
    for (std::uint32_t i = 0; i < 12; i += 4) {
        // The backdrop is centred on the eye, in the same fivefold units as the camera, so moving
        // the eye brings no part of it nearer.
        fset(rdram, b + o_position + i, float(double(fget(rdram, r + rig::eye + i)) * 5.0));
    }
    const double far = double(fget(rdram, r + rig::camera + 0x10));
    // The size follows the camera's far value, so changing that distance resizes the backdrop with
    // it.
    const float s = float(dget(rdram, backdrop_scale) * far);
    set3(rdram, b + o_scale, s, s, s);
    // Position and scale have to be stored first, as the matrix call is handed only the record.
    call_at(rdram, ctx, fn::draw_object_matrix, b);
    flags(rdram, b) &= 0xFEFF;
}

// More than a query on course one, where asking also rewrites the viewport word of the rig's view.
KRAVEL_FUNC(func_800070C4) { ret(ctx, backdrop_shown(rdram, arg(ctx, 0)) ? 1 : 0); }

KRAVEL_FUNC(func_80007538) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x40);
    const std::uint32_t d = frame.local(0), view = frame.local(0x10);
    // The eye and look-at point come from the camera record, already multiplied by 5, so the
    // distances below are in those units: 150 here is 30 in rig units.
    const std::uint32_t eye = r + rig::camera + 0x18, at = r + rig::camera + 0x24, slots = r + rig::camera + 0x10C;
    const std::uint32_t count = mem_b(rdram, addr::vehicle_count);
    for (std::uint32_t i = 0; i < count; i++) {
        const std::uint32_t v = addr::vehicles + addr::vehicle_size * i;
        for (std::uint32_t k = 0; k < 12; k += 4) {
            fset(rdram, d + k, fget(rdram, v + 0x4D0 + k) - fget(rdram, eye + k));
        }
        call_at(rdram, ctx, fn::vec3f_normalize, d);
        // Normalising also leaves the vector's former length in f0, which must be read before the
        // next call replaces it.
        const float dist = ctx->f0.fl;
        for (std::uint32_t k = 0; k < 12; k += 4) {
            fset(rdram, view + k, fget(rdram, at + k) - fget(rdram, eye + k));
        }
        call_at(rdram, ctx, fn::vec3f_normalize, view);
        const float cosine = (fget(rdram, d) * fget(rdram, view) + fget(rdram, d + 4) * fget(rdram, view + 4)) +
                             fget(rdram, d + 8) * fget(rdram, view + 8);
        // With both vectors at unit length the cosine test keeps vehicles within 60 degrees of the
        // view direction. Those nearer than 10 or beyond the cull distance are hidden too.
        const bool hidden = dist > fget(rdram, cull_distance) || dist < 10.0f || double(cosine) < 0.5;
        std::uint32_t p1 = 0, p2 = 0;
        if (hidden) {
            mem_b(rdram, v) |= 4;
        } else {
            mem_b(rdram, v) &= std::uint8_t(~4);
            p1 = v + 0x498;
            p2 = v + 0x1E78;
            if (std::int8_t(mem_b(rdram, addr::play_mode)) != 5) {
                const bool far_model = (mem_b(rdram, v) & 1) != 0;
                // Bit 1 remembers the current choice, so 0x80 is raised only when it changes: at
                // 160 the first call sets both, and the next one at 160 does nothing. Exactly 150
                // counts as near.
                if (dist > 150.0f && !far_model) {
                    mem_b(rdram, v) |= 1;
                    mem_b(rdram, v + 1) |= 0x80;
                } else if (dist <= 150.0f && far_model) {
                    mem_b(rdram, v) &= std::uint8_t(~1);
                    mem_b(rdram, v + 1) |= 0x80;
                }
            }
        }
        // Both slots are written for hidden vehicles as well, with 0, so a pointer from an earlier
        // call does not stay in the camera.
        mem_w(rdram, slots + 4 * std::uint32_t(mem_b(rdram, v + 0x0B))) = p1;
        mem_w(rdram, slots + 4 * mem_w(rdram, addr::vehicle_slot_table + 4 * i)) = p2;
        loop_poll(rdram, ctx);
    }
}
