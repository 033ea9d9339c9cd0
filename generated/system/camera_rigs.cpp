// The camera-rig framework: initialisation and reset, the camera parameters, the behaviour
// dispatch and the default behaviour, the frame and orbit solvers, the scenery binding and the
// update tail that every full behaviour ends with.
#include "system/camera_common.h"

using namespace kravel::translated;
using kravel::mem_h;
using kravel::mem_b;
using kravel::mem_w;
using namespace kravel::system::camera;

namespace {

// The game's data: the degree-to-radian factor of the orbit solver.
constexpr std::uint32_t deg_to_rad = 0x800952A0;

// Puts a point on a sphere of radius r around the focus, with a turning about the y axis and b
// lifting towards +y. With r = 10 and both angles 0 the point is the focus plus (0, 0, 10); a at a
// quarter turn gives plus (10, 0, 0).
void place(std::uint8_t* rdram, std::uint32_t out, std::uint32_t focus, float r, float cos_b, float sin_a,
           float sin_b, float cos_a) {
    fset(rdram, out, fget(rdram, focus) + (r * cos_b) * sin_a);
    fset(rdram, out + 4, fget(rdram, focus + 4) + r * sin_b);
    fset(rdram, out + 8, fget(rdram, focus + 8) + (r * cos_b) * cos_a);
}

} // namespace

KRAVEL_FUNC(func_80006090) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    // The rig's place in the array picks its camera id, so r must be the exact start of a record
    // in addr::camera_rigs.
    const std::int32_t index = std::int32_t(r - addr::camera_rigs) / std::int32_t(rig::size);
    mem_w(rdram, r + rig::behaviour) = 0;
    mem_w(rdram, r + rig::vehicle) = 0;
    mem_w(rdram, r + rig::scenery) = 0;
    for (std::uint32_t o : {0x30u, 0x48u, 0x50u, 0x6Cu, 0x74u, 0xA4u}) fset(rdram, r + o, 1.0f);
    fset(rdram, r + 0x18, 9.5f);
    fset(rdram, r + 0x24, 5.5f);
    fset(rdram, r + 0x28, 1.5f);
    fset(rdram, r + 0x90, 100.0f);
    for (std::uint32_t o : {0x1Cu, 0x34u, 0x38u, 0x3Cu, 0x40u, 0x44u, 0x4Cu, 0x54u, 0x64u, 0x68u, 0x70u, 0x78u, 0x88u,
                            0x8Cu, 0x94u, 0x98u, 0x9Cu, 0xA0u, 0xA8u}) {
        fset(rdram, r + o, 0.0f);
    }
    call_at(rdram, ctx, fn::camera_init, r + rig::camera, mem_w(rdram, addr::rig_camera_ids + 4 * std::uint32_t(index)));
}

// Restarts the motion state without unbinding the rig: behaviour, vehicle, scenery and camera stay
// as they are. The vehicle must be set before this runs, because the focus is taken from its
// record, and initialisation leaves that pointer 0.
KRAVEL_FUNC(func_80006214) {
    const std::uint32_t r = arg(ctx, 0);
    copy3(rdram, r + rig::focus, mem_w(rdram, r + rig::vehicle) + 0x98);
    for (std::uint32_t o : {0x40u, 0x44u, 0x54u, 0x4Cu, 0x68u, 0x64u, 0x78u, 0x70u, 0x8Cu, 0x88u, 0x9Cu, 0x98u, 0x94u,
                            0xA8u, 0xA0u}) {
        fset(rdram, r + o, 0.0f);
    }
    for (std::uint32_t o : {0x48u, 0x50u, 0x6Cu, 0x74u, 0xA4u}) fset(rdram, r + o, 1.0f);
    fset(rdram, r + 0x90, 100.0f);
}

KRAVEL_FUNC(func_800061C4) {
    const std::uint32_t n = arg(ctx, 1);
    // The index is unsigned, so a negative one is refused along with 5 and above. The value is
    // stored as a raw word: index 4 lands at 0xC0, and float bits pass unchanged.
    if (n < 5) mem_w(rdram, arg(ctx, 0) + 0xB0 + 4 * n) = arg(ctx, 2);
}

KRAVEL_FUNC(func_80006188) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t behaviour = mem_w(rdram, r + rig::behaviour);
    // Initialisation leaves 0 here, so a rig with no behaviour chosen still gets its camera filled
    // by the default one.
    if (behaviour == 0) {
        call_at(rdram, ctx, fn::default_behaviour, r);
    } else {
        set_arg(ctx, 0, r);
        get_function(behaviour)(rdram, ctx);
    }
}

KRAVEL_FUNC(func_8000908C) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t c = r + rig::camera;
    copy3(rdram, c + 0x30, r + rig::up);
    for (std::uint32_t i = 0; i < 12; i += 4) {
        // The camera works in units five times smaller than the rig's, so a rig eye at x = 12
        // becomes 60. The up vector above is a direction and is copied unscaled.
        fset(rdram, c + 0x18 + i, float(double(fget(rdram, r + rig::eye + i)) * 5.0));
    }
    for (std::uint32_t i = 0; i < 12; i += 4) {
        fset(rdram, c + 0x24 + i, float(double(fget(rdram, r + rig::target + i)) * 5.0));
    }
    call_at(rdram, ctx, fn::camera_update_matrices, c);
}

KRAVEL_FUNC(func_80007A70) {
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, fn::default_behaviour, arg(ctx, 0));
}

// Skips the copy from rig to camera, so the matrices come from whatever eye, target and up the
// camera record already holds.
KRAVEL_FUNC(func_80007A90) {
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, fn::camera_update_matrices, arg(ctx, 0) + rig::camera);
}

KRAVEL_FUNC(func_80009070) {
    const std::uint32_t r = arg(ctx, 0);
    copy3(rdram, r + rig::target, r + rig::focus);
}

KRAVEL_FUNC(func_80008D18) {
    const std::uint32_t r = arg(ctx, 0);
    const auto solve = [&](std::uint32_t out, std::uint32_t offsets, std::uint32_t rows) {
        for (std::uint32_t i = 0; i < 12; i += 4) {
            float v = fget(rdram, r + rig::focus + i);
            // Each offset component weighs one row of the 3x3 frame, and the sum starts from the
            // focus. With unit rows, focus (10, 0, 10) and offset (0, 2, -5) give (10, 2, 5).
            for (std::uint32_t k = 0; k < 3; k++) v = v + fget(rdram, offsets + 4 * k) * fget(rdram, rows + 12 * k + i);
            fset(rdram, out + i, v);
        }
    };
    solve(r + rig::eye, r + rig::eye_offset, r + rig::eye_frame);
    solve(r + rig::target, r + rig::target_offset, r + rig::target_frame);
}

// Here the offsets are not a vector: word 0 is the lift angle and word 1 the turn, both in
// degrees, and word 2 is the distance. An offset of (30, 0, 10) puts the eye about (0, 5, 8.66)
// from the focus.
KRAVEL_FUNC(func_80008ED0) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    const double d = dget(rdram, deg_to_rad);
    const float a = float(double(fget(rdram, r + rig::eye_offset + 4)) * d);
    const float b = float(double(fget(rdram, r + rig::eye_offset)) * d);
    const float dist = fget(rdram, r + rig::eye_offset + 8);
    const float cos_b = call_float(rdram, ctx, fn::cosf, b);
    const float sin_a = call_float(rdram, ctx, fn::sinf, a);
    const float sin_b = call_float(rdram, ctx, fn::sinf, b);
    const float cos_a = call_float(rdram, ctx, fn::cosf, a);
    place(rdram, r + rig::eye, r + rig::focus, dist, cos_b, sin_a, sin_b, cos_a);
    const float ta = float(double(fget(rdram, r + rig::target_offset + 4)) * d);
    const float tb = float(double(fget(rdram, r + rig::target_offset)) * d);
    const float tdist = fget(rdram, r + rig::target_offset + 8);
    const float tcos_b = call_float(rdram, ctx, fn::cosf, tb);
    const float tsin_a = call_float(rdram, ctx, fn::sinf, ta);
    const float tsin_b = call_float(rdram, ctx, fn::sinf, tb);
    const float tcos_a = call_float(rdram, ctx, fn::cosf, ta);
    place(rdram, r + rig::target, r + rig::focus, tdist, tcos_b, tsin_a, tsin_b, tcos_a);
}

KRAVEL_FUNC(func_80008CE4) {
    // The two floats arrive in f12 and f14, which leaves the integer arguments in positions 2 and
    // 3. Both pairs are stored in swapped order, the later argument at the lower address.
    fset(rdram, addr::chase_params + 4, ctx->f12.fl);
    fset(rdram, addr::chase_params, ctx->f14.fl);
    mem_w(rdram, addr::chase_params + 0xC) = arg(ctx, 2);
    mem_w(rdram, addr::chase_params + 8) = arg(ctx, 3);
}

KRAVEL_FUNC(func_800062A0) {
    const std::uint32_t r = arg(ctx, 0), v = arg(ctx, 1);
    Frame frame(ctx, 0x18);
    // A null view detaches the scenery, after which the update tail returns at once for this rig.
    if (v == 0) {
        mem_w(rdram, r + rig::scenery) = 0;
        return;
    }
    // The view must be bound and its node reset to 0 before the steps run, since they find the
    // view through the rig and the list steps look up the area cell by node index.
    mem_w(rdram, r + rig::scenery) = v;
    const std::uint32_t nodes = mem_w(rdram, mem_w(rdram, addr::course_record) + 4);
    mem_w(rdram, v + view::node_array) = nodes;
    mem_h(rdram, v + view::node_index) = 0;
    mem_w(rdram, v + view::current_node) = nodes;
    for (std::uint32_t step : {fn::backdrop_setup, fn::groups_ab_setup, fn::groups_cde_setup, fn::area_lists,
                               fn::object_lists}) {
        call_at(rdram, ctx, step, r);
    }
}

KRAVEL_FUNC(func_8000631C) {
    const std::uint32_t r = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t v = mem_w(rdram, r + rig::scenery);
    if (v == 0) return;
    if (std::int8_t(mem_b(rdram, addr::course)) == 1) call_at(rdram, ctx, fn::course_one_lights, r);
    // Tracking changes only the index, so the node pointer is derived again here: index 3 gives
    // node_array + 420. The area lists depend on nothing else that moves, so they are rebuilt only
    // on a node change.
    if (call_at(rdram, ctx, fn::node_tracking, r) != 0) {
        mem_w(rdram, v + view::current_node) =
            mem_w(rdram, v + view::node_array) + 140 * std::uint32_t(mem_h(rdram, v + view::node_index));
        mem_w(rdram, addr::area_count) = std::uint32_t(call_at(rdram, ctx, fn::area_lists, r));
    }
    // Object entries can have callbacks, so these groups are refilled on every update, after the
    // node is settled.
    mem_w(rdram, addr::object_count) = std::uint32_t(call_at(rdram, ctx, fn::object_lists, r));
    call_at(rdram, ctx, fn::backdrop_place, r);
    call_at(rdram, ctx, fn::visibility, r);
}
